/*
 * Edits the tempo, meter and key entries of the current section's conductor list, from two modal
 * dialogs and from the Transport window's popup and tempo field. An edit first opens its undo
 * step, then changes the list between BeginConductorChange and EndConductorChange, and last calls
 * RefreshAfterConductorChange. Ranges run from a start tick up to, but not including, an end tick.
 * gConductorState is the working copy from which SetMeterAt and SetKeySignatureAt take their
 * values. Tap Tempo and the scaled tempo field leave the list alone and change the scaled tempo
 * instead. Tempos are held in tenths, so 1200 is 120.0 beats per minute.
 */
#include "editors/conductor/ConductorDialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "editors/markers/MarkerTempo.h"
#include "editors/sequence/EditorRedraw.h"
#include "media/TrackRegions.h"
#include "midi/Engine.h"
#include "midi/ExternalSync.h"
#include "midi/MidiClock.h"
#include "midi/Scheduler.h"
#include "midi/Transport.h"
#include "midi/transport/TempoControl.h"
#include "midi/transport/TransportDisplays.h"
#include "midi/transport/TransportWindow.h"
#include "notation/framework/NotationBridge.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/AppGlobals.h"
#include "shell/ColorSchemes.h"
#include "shell/DialogHelpers.h"
#include "shell/FieldEntry.h"
#include "shell/IntegerMath.h"
#include "shell/NoteNames.h"
#include "shell/PStrings.h"
#include "shell/PlatformUtilities.h"
#include "shell/PopupMenu.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/KeyByte.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"

namespace {

// These three belong to the change bracket. Only the outermost Begin and End use the saved handle
// state and the lock, so one of each is enough; -1 in gConductorLock means that no lock is held.
SignedByte gSavedListState = 0;
SInt32 gConductorLock = -1;
int gConductorChangeDepth = 0;

// At least 1, even with no section, so that the ranges built from it never end before tick 1.
SInt32 SectionLength() { return gCurrentSection ? std::max<SInt32>(1, gCurrentSection->lengthTicks) : 1; }

// The range of a dialog: the selection, or the whole section when nothing is selected.
void SelectionOrSection(SInt32* start, SInt32* end)
{
    *start = gSelectionStart.tick;
    *end = gSelectionEnd.tick;
    if (*end <= *start) {
        *start = 1;
        *end = SectionLength();
    }
}

// Removes the entries of a type from start up to (not including) end.
void RemoveEntries(UInt8 type, SInt32 start, SInt32 end)
{
    // After a delete `p` stays where it is, because the following entry moves into its place. The
    // list end is asked for on each turn since every delete brings it nearer.
    if (!gCurrentSection || !gCurrentSection->conductor.get()) return;
    ConductorEntry* p = GetConductorList();
    while (p < GetConductorListEnd(gCurrentSection) && !IsEndEntry(p)) {
        const SInt32 t = p->tick;
        if (p->type == type && t >= start && t < end)
            DeleteConductorEntry(p);
        else
            ++p;
    }
}

// With no current section this is a default ConductorState. The result is a separate copy, so
// asking does not disturb gConductorState.
ConductorState StateAt(SInt32 tick)
{
    ConductorState s;
    if (gCurrentSection) GetConductorStateAtIn(tick, gCurrentSection, &s);
    return s;
}

}  // namespace

// ---- The bracket around conductor edits -----------------------------------------------------

void BeginConductorChange()
{
    // The depth is raised even when there is no section, so every Begin needs its End. Nested
    // calls only count; the outermost one does the work.
    if (gConductorChangeDepth++ > 0 || !gCurrentSection) return;
    // Audio regions tied to the tempo remember the ticks they start on.
    SyncAudioRegionsToTempo();
    // The handle's flags are put back by EndConductorChange, whatever the edits in between do to
    // them.
    if (Handle h = gCurrentSection->conductor.get()) gSavedListState = HGetState(h);
    // The scheduler walks the playing section's list: it lets go of it while the list changes.
    if (gTransportRunning && gEnginePlaySection == gCurrentSection) {
        // The wait has a limit and may end without the lock. The result is kept so that
        // EndConductorChange unlocks only when it is not negative.
        gConductorLock = LockEngineBounded(&gEngineLock, 2, kEngineWaitMilliseconds);
        DetachConductorCursor();
    }
}

void EndConductorChange()
{
    // An End without a Begin is ignored instead of taking the depth below zero, which would make
    // the next Begin look like a nested one.
    if (gConductorChangeDepth == 0 || --gConductorChangeDepth > 0 || !gCurrentSection) return;
    if (Handle h = gCurrentSection->conductor.get()) HSetState(h, gSavedListState);
    if (gTransportRunning && gEnginePlaySection == gCurrentSection) {
        // The cursor is placed in the edited list before the lock is released, so the scheduler
        // does not go on with a detached one.
        ReseekConductorCursor(gCurrentSection, gCurrentTick.load() + 1);
        if (gConductorLock >= 0) UnlockEngine(&gEngineLock, gConductorLock);
    }
    gConductorLock = -1;
    // Regions tied to the tempo go back to their ticks.
    ConformAudioToTempo(RegionsTieToTempo());
}

void SetMeter(SInt32 numerator, SInt32 denominator)
{
    // Only gConductorState changes here; a caller that wants an entry in the list follows with
    // SetMeterAt. 6/8 at 384 ticks per quarter gives k = 3, 1536 >> 3 = 192 ticks per beat and
    // 1152 per bar.
    numerator = ClampWithBeep(1, 64, numerator);
    int k = 0;
    while ((1 << k) < denominator && k < 7) ++k;
    // k is the power of two at or above the denominator, so 6 is taken as 8. The loop can reach 7,
    // which lets a denominator above 64 show up here as out of range before it is held to 64.
    k = ClampWithBeep(0, 6, k);
    const int ppq = gPPQ > 0 ? gPPQ : 384;
    gConductorState.beatsPerBar = static_cast<UInt32>(numerator);
    gConductorState.ticksPerBeat = static_cast<UInt32>(4 * ppq >> k);
    gConductorState.ticksPerBar = gConductorState.beatsPerBar * gConductorState.ticksPerBeat;
}

void RefreshAfterConductorChange(SInt32 tick)
{
    // Call this after EndConductorChange: it reads the finished list, and the markers, score and
    // counter are brought up to date from it.
    MarkDocumentDirty();
    // The section reaches at least past its last conductor entry.
    if (gCurrentSection) {
        ConductorEntry* end = GetConductorListEnd(gCurrentSection);
        SInt32 last = 1;
        for (ConductorEntry* p = GetConductorList(); p && p < end && !IsEndEntry(p); ++p) last = std::max<SInt32>(last, p->tick);
        // minLength is only ever raised here. Removing late entries does not shorten the section.
        if (last + 1 > SInt32(gCurrentSection->minLength)) gCurrentSection->minLength = last + 1;
    }
    // The edits leave gConductorState holding whatever meter or key they wrote last, so the state
    // at the play position is fetched again.
    GetConductorStateAt(std::max<SInt32>(1, gPlayPosition.tick));
    if (!gTransportRunning) ResetClockTempo();
    ForgetDrawnDisplays();
    RefreshTransportCounter(tick);
    // Markers locked to a time keep it under the new tempo map.
    SyncMarkersToTempo(true);
    ScoreConductorChanged();
    if (gMainWindow) RedrawWindow(gMainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// ---- Tempo ramps ---------------------------------------------------------------------------------

int RampTempos(SInt32 start, SInt32 end, SInt32 step, UInt16 from, UInt16 to, TempoPoint* out, int capacity)
{
    // With no room nothing is written. Otherwise at least one point is returned, and the last one
    // carries exactly the tempo `to`.
    if (capacity <= 0) return 0;
    if (end <= start || from == to) {
        // A ramp over a single tick is its end tempo at once.
        out[0] = TempoPoint{start, to};
        return 1;
    }
    step = std::max<SInt32>(1, step);
    // The span is one larger than the difference because the division below drops fractions;
    // without it the end tempo would get no share of the ramp. From 1200 to 1240 over 384 ticks in
    // steps of 96, the span of 41 gives 1200, 1210, 1220, 1230 and then the end point 1240.
    const SInt32 span = static_cast<SInt32>(to) - from + (to > from ? 1 : -1);
    int n = 0;
    // One slot is kept free for the end point, so a short buffer cuts the middle of the ramp and
    // not its end.
    for (SInt32 v = 0; start + v < end && n < capacity - 1; v += step) {
        // The product is taken in 64 bits because ticks times tempo can pass the 32-bit range in a
        // long section.
        const SInt64 t = from + static_cast<SInt64>(v) * span / (end - start);
        out[n++] = TempoPoint{start + v, static_cast<UInt16>(std::clamp<SInt64>(t, kMinTempo, kMaxTempo))};
    }
    out[n++] = TempoPoint{end, to};
    return n;
}

// ---- The Tempo dialog (524) ----------------------------------------------------------------------

namespace {

// The code counts on runs of neighbouring ids: the mode is the radio button's id minus kTempoTo,
// and the five time fields are 10 to 14, from hours down to subframes.
enum : int { kTempoTo = 3, kTempoRamp = 4, kTempoFit = 5, kTempoValue = 6, kRampFrom = 7, kRampTo = 8, kTempoSpin = 9,
             kSmpteFirst = 10, kEndsAt = 15, kFitsTo = 16 };

// `after` is the tempo in force at `end`, read before the dialog opens, since the edit may remove
// the entry it came from. `focused` is the tempo field that the spin arrows change.
struct TempoDialogState {
    SInt32 start = 1, end = 1;
    UInt16 after = 1200;
    int focused = kTempoValue;
};
// Mode 0 sets one tempo, 1 makes a ramp and 2 fits the range to a time. The mode and the kind of
// time outlive the dialog, so it opens again the way it was left.
int gTempoMode = 0;
bool gTempoFitsTo = false;

void ShowSmpte(HWND dialog, const TempoDialogState& st, bool fitsTo)
{
    SInt64 sub = static_cast<SInt64>(SectionTicksToSubframes(gCurrentSection, st.end));
    // The same five fields show either the time at which the range ends or, with `fitsTo`, how
    // long it lasts.
    if (fitsTo) sub -= static_cast<SInt64>(SectionTicksToSubframes(gCurrentSection, st.start));
    SmpteTime t;
    SplitSmpteTime(std::max<SInt64>(0, sub) + (fitsTo ? -gSmpteStart : 0), &t);
    const int values[5] = {t.hours & 0x1F, t.minutes, t.seconds, t.frames, t.subframes};
    for (int i = 0; i < 5; ++i) SetDlgItemInt(dialog, kSmpteFirst + i, static_cast<UINT>(std::max(0, values[i])), FALSE);
}

void SelectTempoMode(HWND dialog, int mode)
{
    gTempoMode = mode;
    CheckRadioButton(dialog, kTempoTo, kTempoFit, kTempoTo + mode);
}

UInt16 DialogTempo(HWND dialog, int item)
{
    return static_cast<UInt16>(ClampWithBeep(kMinTempo, kMaxTempo, static_cast<SInt32>(GetDlgItemTenths(dialog, item))));
}

void ApplyTempoDialog(HWND dialog, const TempoDialogState& st)
{
    // The undo step comes before any change. If it is refused, the list, the tempo scale and the
    // display stay as they were.
    if (!DoUndoableEditNoTracks(BeginTempoUndo)) return;
    BeginConductorChange();
    const SInt32 start = st.start, end = st.end;
    if (gTempoMode == 0) {
        RemoveEntries(kConductorTempo, start, end);
        const UInt16 tempo = DialogTempo(dialog, kTempoValue);
        // With the range emptied, StateAt(start) gives the tempo that runs in from before it. An
        // entry is written only when the new tempo differs from that.
        if (StateAt(start).tempo != tempo) SetTempoAt(tempo, start);
    } else if (gTempoMode == 1) {
        RemoveEntries(kConductorTempo, start, end);
        const UInt16 from = DialogTempo(dialog, kRampFrom), to = DialogTempo(dialog, kRampTo);
        // The ramp reaches its final tempo on the last tick of the range, not on `end`, which is
        // where the following tempo is restored.
        const SInt32 rampEnd = std::max(start, std::min(SectionLength(), end) - 1);
        const int ppq = gPPQ > 0 ? gPPQ : 384;
        // Room for one point per started step plus the end point. The step is held to at least 1
        // just as RampTempos does, so the two agree even at a very low resolution.
        std::vector<TempoPoint> points(static_cast<size_t>((rampEnd - start) / std::max(1, ppq / 4) + 2));
        const int n = RampTempos(start, rampEnd, ppq / 4, from, to, points.data(), static_cast<int>(points.size()));
        for (int i = 0; i < n; ++i) SetTempoAt(points[static_cast<size_t>(i)].tempo, points[static_cast<size_t>(i)].tick);
    } else {
        // The range's tempos scaled so that it lasts the time given.
        SmpteTime t;
        t.hours = static_cast<UInt8>(GetDlgItemSigned(dialog, kSmpteFirst));
        t.minutes = static_cast<UInt8>(GetDlgItemSigned(dialog, kSmpteFirst + 1));
        t.seconds = static_cast<UInt8>(GetDlgItemSigned(dialog, kSmpteFirst + 2));
        t.frames = static_cast<UInt8>(GetDlgItemSigned(dialog, kSmpteFirst + 3));
        t.subframes = static_cast<UInt8>(GetDlgItemSigned(dialog, kSmpteFirst + 4));
        double target = static_cast<double>(SmpteToSubframes(t));
        const double startTime = SectionTicksToSubframes(gCurrentSection, start);
        if (!gTempoFitsTo) target -= startTime - gSmpteStart;
        const double now = SectionTicksToSubframes(gCurrentSection, end) - startTime;
        // A time of zero, or one that ends before the range starts, scales nothing.
        if (target > 0 && now > 0) {
            // Tempo and duration are inversely related: a range of 10 seconds that should last 8
            // gets the factor 1.25, and 1200 becomes 1500. Where a tempo is held at a limit, the
            // range misses the time asked for.
            const double factor = now / target;
            // Read before the loop, which may rescale the very entry this tempo comes from. It is
            // written at `start` afterwards so that the stretch before the first entry in the
            // range is scaled too.
            const UInt16 first = StateAt(start).tempo;
            ConductorEntry* last = GetConductorListEnd(gCurrentSection);
            for (ConductorEntry* p = GetConductorList(); p && p < last && !IsEndEntry(p); ++p)
                if (p->type == kConductorTempo && SInt32(p->tick) >= start && SInt32(p->tick) < end)
                    p->value = static_cast<UInt16>(std::clamp<long>(std::lround(UInt16(p->value) * factor), kMinTempo, kMaxTempo));
            SetTempoAt(static_cast<UInt16>(std::clamp<long>(std::lround(first * factor), kMinTempo, kMaxTempo)), start);
        }
    }
    // The rest of the song keeps its tempo.
    if (end < SectionLength()) SetTempoAt(st.after, end);
    EndConductorChange();
    // The tempo fields were filled with scaled tempos, so what the user confirms already includes
    // the scale. Leaving the scale on would apply it twice.
    SetTempoScale(kUnityTempoScale);
    RefreshAfterConductorChange(start);
}

INT_PTR CALLBACK TempoDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<TempoDialogState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        const UInt16 scale = gTempoScale;
        auto scaled = [scale](UInt32 t) { return ScaleTempo(static_cast<SInt16>(t), scale); };
        SetDlgItemTenths(dialog, scaled(StateAt(st->start).tempo), kTempoValue);
        SetDlgItemTenths(dialog, scaled(StateAt(st->start).tempo), kRampFrom);
        // Takes the last tick inside the range, because at `end` the tempo of what follows may
        // already apply.
        SetDlgItemTenths(dialog, scaled(StateAt(std::max(st->start, st->end - 1)).tempo), kRampTo);
        SelectTempoMode(dialog, gTempoMode);
        CheckRadioButton(dialog, kEndsAt, kFitsTo, gTempoFitsTo ? kFitsTo : kEndsAt);
        ShowSmpte(dialog, *st, gTempoFitsTo);
        return TRUE;
    }
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.idFrom != static_cast<UINT_PTR>(kTempoSpin) || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        // One click of the arrows is ten tenths, a whole beat per minute: 1200 goes to 1210 or
        // 1190.
        const long v = std::clamp<long>(GetDlgItemTenths(dialog, st->focused) + 10 * nm->iDelta, kMinTempo, kMaxTempo);
        SetDlgItemTenths(dialog, v, st->focused);
        // A dialog procedure hands back the result of a notification through DWLP_MSGRESULT. A
        // nonzero result to UDN_DELTAPOS stops the control from moving its own position, since the
        // field holds the value.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        const int code = HIWORD(wparam);
        if (code == EN_SETFOCUS && (item == kTempoValue || item == kRampFrom || item == kRampTo)) st->focused = item;
        // Setting a field's text from code also sends EN_CHANGE. The focus test lets only a change
        // in the field being edited switch the mode, so filling the fields at the start does not.
        if (code == EN_CHANGE && GetFocus() == GetDlgItem(dialog, item)) {
            if (item == kTempoValue) SelectTempoMode(dialog, 0);
            if (item == kRampFrom || item == kRampTo) SelectTempoMode(dialog, 1);
            if (item >= kSmpteFirst && item < kSmpteFirst + 5) SelectTempoMode(dialog, 2);
            return TRUE;
        }
        if (item >= kTempoTo && item <= kTempoFit && code == BN_CLICKED) {
            SelectTempoMode(dialog, item - kTempoTo);
            return TRUE;
        }
        if ((item == kEndsAt || item == kFitsTo) && code == BN_CLICKED) {
            gTempoFitsTo = item == kFitsTo;
            ShowSmpte(dialog, *st, gTempoFitsTo);
            return TRUE;
        }
        if (item == IDOK) {
            // The edit reads its values from the controls, so it has to run before the dialog is
            // closed.
            ApplyTempoDialog(dialog, *st);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (item == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    default: return FALSE;
    }
}

}  // namespace

bool RunTempoDialog()
{
    if (!gCurrentSection) return false;
    TempoDialogState st;
    SelectionOrSection(&st.start, &st.end);
    // Has to be read before the dialog applies anything; this is what lets the rest of the song
    // keep its tempo.
    st.after = static_cast<UInt16>(StateAt(st.end).tempo);
    return RunModalDialog(524, TempoDialogProc, &st) == IDOK;
}

// ---- The Time & Key Signatures dialog (502) --------------------------------------------------------

namespace {

// The seven pattern fields are 17 to 23, and the code reaches them as kPatternFirst + i.
enum : int { kFromBar = 3, kToBar = 4, kSetMeter = 5, kNumerator = 6, kDenominator = 7, kMeterSpin = 8, kSetKey = 9,
             kTonic = 10, kKeySpin = 11, kKeyMode = 12, kUsePattern = 16, kPatternFirst = 17 };

struct SignatureDialogState {
    bool minor = false;
    int focused = kNumerator;
};
UInt8 gSignatureChecks = 0x01;  // bit 0 time signature, bit 1 pattern, bit 2 key
// The beat groups of a compound bar, such as 3, 2, 2 for seven beats. They are kept between
// openings of the dialog.
UInt8 gPattern[7] = {0, 0, 0, 0, 0, 0, 0};

void ShowKeyMode(HWND dialog, bool minor) { SetDlgItemTextA(dialog, kKeyMode, minor ? "Minor" : "Major"); }

// Keeps the pattern summing to the numerator: a sum above it beeps, a sum below puts the rest in
// the first empty field (or the last).
void BalancePattern(HWND dialog, int changed)
{
    const SInt32 numerator = GetDlgItemSigned(dialog, kNumerator);
    SInt32 sum = 0;
    for (int i = 0; i < 7; ++i) sum += std::max<SInt32>(0, GetDlgItemSigned(dialog, kPatternFirst + i));
    if (sum > numerator) {
        SoundBeep(5);
        return;
    }
    if (sum == numerator) return;
    int target = kPatternFirst + 6;
    // The field just left is passed over, so one that the user has emptied is not refilled at
    // once. With a numerator of 7 and 4 typed in the first field, the second gets 3.
    for (int i = 0; i < 7; ++i)
        if (kPatternFirst + i != changed && GetDlgItemSigned(dialog, kPatternFirst + i) <= 0) {
            target = kPatternFirst + i;
            break;
        }
    SetDlgItemInt(dialog, target, static_cast<UINT>(std::max<SInt32>(0, GetDlgItemSigned(dialog, target)) + numerator - sum), FALSE);
}

void ApplySignatureDialog(HWND dialog, SignatureDialogState* st)
{
    const SInt32 fromBar = GetDlgItemSigned(dialog, kFromBar), toBar = GetDlgItemSigned(dialog, kToBar);
    // A range that runs backward or starts before bar 1 changes nothing, and no undo step is
    // opened.
    if (toBar < fromBar || fromBar < 1) return;
    // Bars are counted from 1 in the dialog and from 0 in BarToTicks. BarToTicks(toBar) is
    // therefore the first tick after the last bar chosen, which makes the end exclusive.
    const SInt32 start = BarToTicks(fromBar - 1) + 0;
    const bool open = BarToTicks(toBar) >= SectionLength();
    // A range that reaches the section's end is open: entries beyond the section's length are
    // removed as well, and nothing has to be restored after it.
    SInt32 end = open ? 0x7FFFFFFE : BarToTicks(toBar);
    if (!DoUndoableEditNoTracks(BeginSignaturesUndo)) return;
    BeginConductorChange();
    // Taken before any entry is removed, since it holds the meter and key that must return at the
    // end of the range.
    const ConductorState after = StateAt(end);
    gSignatureChecks = static_cast<UInt8>((IsDlgButtonChecked(dialog, kSetMeter) == BST_CHECKED ? 1 : 0) |
                                          (IsDlgButtonChecked(dialog, kUsePattern) == BST_CHECKED ? 2 : 0) |
                                          (IsDlgButtonChecked(dialog, kSetKey) == BST_CHECKED ? 4 : 0));
    bool changed = false;
    if (gSignatureChecks & 1) {
        const ConductorState before = StateAt(start);
        SetMeter(GetDlgItemSigned(dialog, kNumerator), GetDlgItemSigned(dialog, kDenominator));
        // SetMeter leaves the limited values in gConductorState. They are copied because the
        // pattern loop and the restoring step below overwrite that state.
        const ConductorState chosen = gConductorState;
        if (!open) {
            // Rounds the range up to whole bars of the new meter so that the old one returns on a
            // bar line. Two 4/4 bars at 384 ticks per quarter are 3072 ticks; in 3/4 with 1152 per
            // bar that becomes 3 bars, or 3456 ticks.
            const SInt32 bars = (end - start + static_cast<SInt32>(chosen.ticksPerBar) - 1) / static_cast<SInt32>(chosen.ticksPerBar);
            end = start + bars * static_cast<SInt32>(chosen.ticksPerBar);
        }
        RemoveEntries(kConductorMeter, start, end);
        std::vector<SInt32> pattern;
        if (gSignatureChecks & 2)
            for (int i = 0; i < 7; ++i) {
                const SInt32 v = GetDlgItemSigned(dialog, kPatternFirst + i);
                gPattern[i] = static_cast<UInt8>(std::clamp<SInt32>(v, 0, 64));
                // The first empty or zero field ends the pattern, so later fields do not count. It
                // also keeps zero-length bars out of the loop below, which would not move on.
                if (v <= 0) break;
                pattern.push_back(std::min<SInt32>(v, 64));
            }
        if (pattern.empty()) gSignatureChecks = static_cast<UInt8>(gSignatureChecks & ~2);
        if (!pattern.empty()) {
            const SInt32 limit = open ? SectionLength() : end;
            size_t i = 0;
            // Each group becomes a bar of its own. A 7/8 with the pattern 3, 2, 2 and 192 ticks
            // per beat gets entries at 0, 576 and 960 ticks from the start, and begins again at
            // 1344.
            for (SInt32 t = start; t < limit; ++i) {
                gConductorState.beatsPerBar = static_cast<UInt32>(pattern[i % pattern.size()]);
                gConductorState.ticksPerBeat = chosen.ticksPerBeat;
                gConductorState.ticksPerBar = gConductorState.beatsPerBar * chosen.ticksPerBeat;
                SetMeterAt(t);
                t += static_cast<SInt32>(gConductorState.ticksPerBar);
            }
        } else if (before.beatsPerBar != chosen.beatsPerBar || before.ticksPerBeat != chosen.ticksPerBeat) {
            SetMeterAt(start);
        }
        if (!open && (after.beatsPerBar != chosen.beatsPerBar || after.ticksPerBeat != chosen.ticksPerBeat)) {
            // Only the meter is copied back, because the key in gConductorState is not part of
            // this step.
            gConductorState.beatsPerBar = after.beatsPerBar;
            gConductorState.ticksPerBeat = after.ticksPerBeat;
            gConductorState.ticksPerBar = after.ticksPerBar;
            SetMeterAt(end);
        }
        changed = true;
    }
    if (gSignatureChecks & 4) {
        Str255 text;
        GetDlgItemPString(dialog, kTonic);
        CopyPString(text, gScratchString);
        int kind = 0;
        const int pitch = ParseNoteName(text, &kind);
        // `%` keeps the sign in C++, so the extra 12 brings a negative pitch into 0..11: -1
        // becomes 11.
        const UInt8 key = MakeKeyByte(((pitch % 12) + 12) % 12, st->minor);
        RemoveEntries(kConductorKey, start, open ? 0x7FFFFFFF : end);
        // The range has just been cleared of key entries, so this compares with the key that runs
        // in from before it; an entry repeating that key is not written.
        if (StateAt(start).key != key) {
            gConductorState.key = key;
            SetKeySignatureAt(start);
        }
        if (!open && after.key != key) {
            gConductorState.key = after.key;
            SetKeySignatureAt(end);
        }
        changed = true;
    }
    EndConductorChange();
    if (changed) RefreshAfterConductorChange(start);
    else RefreshTransportCounter(start);
}

INT_PTR CALLBACK SignatureDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<SignatureDialogState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        SInt32 start = 1, end = 1;
        SelectionOrSection(&start, &end);
        SInt32 firstBar = 0, lastBar = 0, rest = 0;
        TicksToBarAndRemainder(start, &firstBar, &rest);
        // Looks at the last tick inside the range. A selection that ends exactly on a bar line
        // would otherwise take in the bar after it.
        TicksToBarAndRemainder(std::max(start, end - 1), &lastBar, &rest);
        SetDlgItemInt(dialog, kFromBar, static_cast<UINT>(firstBar + 1), FALSE);
        SetDlgItemInt(dialog, kToBar, static_cast<UINT>(lastBar + 1), FALSE);
        const ConductorState s = StateAt(start);
        const int ppq = gPPQ > 0 ? gPPQ : 384;
        SInt32 numerator = static_cast<SInt32>(s.beatsPerBar);
        // With a pattern in use, the meter at the start may be just one of its groups, such as 3/8
        // out of 7/8, so the numerator comes from the sum of the groups.
        if ((gSignatureChecks & 2) && gPattern[0]) {
            numerator = 0;
            for (UInt8 v : gPattern) numerator += v;
        }
        SetDlgItemInt(dialog, kNumerator, static_cast<UINT>(numerator), FALSE);
        // The reverse of SetMeter: at 384 ticks per quarter, 1536 / 192 gives 8. The lower limit
        // of 1 prevents a division by zero.
        SetDlgItemInt(dialog, kDenominator, static_cast<UINT>(4 * ppq / std::max<UInt32>(1, s.ticksPerBeat)), FALSE);
        for (int i = 0; i < 7; ++i)
            if (gPattern[i]) SetDlgItemInt(dialog, kPatternFirst + i, gPattern[i], FALSE);
        CheckDlgButton(dialog, kSetMeter, (gSignatureChecks & 1) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dialog, kUsePattern, (gSignatureChecks & 2) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dialog, kSetKey, (gSignatureChecks & 4) ? BST_CHECKED : BST_UNCHECKED);
        st->minor = (s.key & kKeyMinorBit) != 0;
        Str255 name;
        FormatNoteLetter(name, KeyByteTonic(s.key), (s.key & kKeyFlatBit) ? 1 : 0);
        SetDlgItemPString(dialog, name, kTonic);
        ShowKeyMode(dialog, st->minor);
        return TRUE;
    }
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        if (nm->hdr.idFrom == static_cast<UINT_PTR>(kKeySpin)) {
            int kind = 0;
            GetDlgItemPString(dialog, kTonic);
            // Wraps around the octave in both directions, so one step down from C (0) is B (11).
            const int pitch = (((ParseNoteName(gScratchString, &kind) + nm->iDelta) % 12) + 12) % 12;
            Str255 name;
            FormatNoteLetter(name, pitch, 0);
            SetDlgItemPString(dialog, name, kTonic);
            // Changing the tonic or the mode ticks the key box, since the key is applied only when
            // that box is checked.
            CheckDlgButton(dialog, kSetKey, BST_CHECKED);
        } else if (nm->hdr.idFrom == static_cast<UINT_PTR>(kMeterSpin)) {
            if (st->focused == kDenominator) {
                const SInt32 d = GetDlgItemSigned(dialog, kDenominator);
                // Denominators move by doubling and halving within 1..64, so from 8 the arrows go
                // to 16 or 4.
                const SInt32 next = nm->iDelta > 0 ? std::min<SInt32>(64, std::max<SInt32>(1, d) * 2) : std::max<SInt32>(1, d / 2);
                SetDlgItemInt(dialog, kDenominator, static_cast<UINT>(next), FALSE);
            } else {
                const SInt32 v = std::clamp<SInt32>(GetDlgItemSigned(dialog, st->focused) + nm->iDelta, st->focused == kNumerator ? 1 : 1,
                                                    st->focused == kNumerator ? 64 : 9999);
                SetDlgItemInt(dialog, st->focused, static_cast<UINT>(v), FALSE);
            }
        } else {
            return FALSE;
        }
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        const int code = HIWORD(wparam);
        if (code == EN_SETFOCUS && (item == kFromBar || item == kToBar || item == kNumerator || item == kDenominator))
            st->focused = item;
        // The pattern is balanced when a field is left, not while typing, so a half-typed number
        // does not fill the other fields.
        if (code == EN_KILLFOCUS && item >= kPatternFirst && item < kPatternFirst + 7) BalancePattern(dialog, item);
        if (item == kKeyMode && code == BN_CLICKED) {
            st->minor = !st->minor;
            ShowKeyMode(dialog, st->minor);
            CheckDlgButton(dialog, kSetKey, BST_CHECKED);
            return TRUE;
        }
        if (item == IDOK) {
            ApplySignatureDialog(dialog, st);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (item == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    default: return FALSE;
    }
}

}  // namespace

bool RunSignatureDialog()
{
    if (!gCurrentSection) return false;
    // The range is not part of the state: the bar fields are filled from the selection when the
    // dialog opens, and read again on OK.
    SignatureDialogState st;
    return RunModalDialog(502, SignatureDialogProc, &st) == IDOK;
}

// ---- The Transport window's conductor shortcuts -----------------------------------------------------

void SetCommonMeter(SInt32 numerator, SInt32 denominator)
{
    if (!gCurrentSection || !DoUndoableEditNoTracks(BeginSignaturesUndo)) return;
    SInt32 start = gSelectionStart.tick, end = gSelectionEnd.tick;
    start = std::max<SInt32>(1, start);
    BeginConductorChange();
    // Without a selection only the entry at `start` is set. No earlier meter is put back at `end`,
    // so the new one runs on to the next meter entry that is left.
    if (end > start) RemoveEntries(kConductorMeter, start, end);
    SetMeter(numerator, denominator);
    SetMeterAt(start);
    EndConductorChange();
    RefreshAfterConductorChange(start);
}

void MeterPopup(Point where)
{
    static const SInt32 kMeters[9][2] = {{1, 4}, {2, 4}, {3, 4}, {3, 8}, {4, 4}, {5, 4}, {6, 8}, {7, 8}, {12, 8}};
    const ConductorState s = StateAt(std::max<SInt32>(1, gSelectionStart.tick));
    const int ppq = gPPQ > 0 ? gPPQ : 384;
    const SInt32 denominator = 4 * ppq / static_cast<SInt32>(std::max<UInt32>(1, s.ticksPerBeat));
    BeginPopupMenu();
    // Row 4 is 4/4, the item offered first when the meter in force is not in the table.
    int current = 4;
    for (int i = 0; i < 9; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "%d/%d", static_cast<int>(kMeters[i][0]), static_cast<int>(kMeters[i][1]));
        AppendPopupItemC(text);
        if (kMeters[i][0] == static_cast<SInt32>(s.beatsPerBar) && kMeters[i][1] == denominator) {
            CheckPopupItem(i);
            current = i;
        }
    }
    POINT screen{where.h, where.v};
    // `where` is in the Transport window's own coordinates, while the popup is placed on the
    // screen.
    if (gTransportWindow && gTransportWindow->window) ClientToScreen(gTransportWindow->window, &screen);
    if (!PopUpChoice(static_cast<short>(screen.x), static_cast<short>(screen.y), current)) return;
    // The choice indexes kMeters, so it is held to the table's nine rows.
    const int chosen = std::clamp(gPopupChoice, 0, 8);
    SetCommonMeter(kMeters[chosen][0], kMeters[chosen][1]);
}

void ApplySongTempo(UInt16 tempo)
{
    if (!gCurrentSection) return;
    tempo = static_cast<UInt16>(std::clamp<int>(tempo, kMinTempo, kMaxTempo));
    SInt32 start = 1, end = 1;
    SelectionOrSection(&start, &end);
    if (!DoUndoableEditNoTracks(BeginTempoUndo)) return;
    BeginConductorChange();
    // Read before RemoveEntries, which may delete the entry that sets it.
    const UInt16 after = static_cast<UInt16>(StateAt(end).tempo);
    RemoveEntries(kConductorTempo, start, end);
    SetTempoAt(tempo, start);
    // The old tempo returns only if the range ends inside the section and the tempo really
    // differs, which avoids a needless entry.
    if (end < SectionLength() && after != tempo) SetTempoAt(after, end);
    EndConductorChange();
    gCurrentTempo = tempo;
    RefreshAfterConductorChange(start);
}

namespace {

void CommitSongTempo(FieldEntry* e)
{
    ApplySongTempo(static_cast<UInt16>(e->value));
    DrawTempoControlInWindow();
}

void CommitScaledTempo(FieldEntry* e)
{
    const UInt32 conductor = std::max<UInt32>(1, gCurrentTempo);
    const UInt32 tempo = static_cast<UInt32>(std::clamp<SInt32>(e->value, kMinTempo, kMaxTempo));
    // The scale is the ratio of the wanted tempo to the conductor's, with half the divisor added
    // to round to nearest. A wanted 600 against 1200 gives half of kUnityTempoScale. The result is
    // capped because it has to fit 16 bits.
    SetTempoScale(static_cast<UInt16>(std::min<UInt32>(0xFFFF, (tempo * kUnityTempoScale + conductor / 2) / conductor)));
    SetScaledTempo(static_cast<UInt16>(tempo), true);
}

void BeginTempoEntry(int control, UInt16 value, void (*commit)(FieldEntry*))
{
    if (!gTransportWindow || !gTransportWindow->port) return;
    const Rect r = TransportControlRect(control);
    // The entry runs on after this function returns; `commit` is the function that receives the
    // value, and it differs between the song tempo and the scaled tempo.
    BeginNumberField(gTransportWindow->port, r, kFieldTenths | 1, value, kMinTempo, kMaxTempo, 5, kNumberCentred, commit,
                     &gTransportWindow);
    RGBColor fore{0xFFFF, 0xFFFF, 0xFFFF}, back{0, 0, 0};
    SchemeColor(22, &fore);
    SchemeColor(3, &back);
    gFieldEntry.fore = fore;
    gFieldEntry.back = back;
    short font = 0;
    // A Pascal string starts with its length, here 11. The literal is split because D is also a
    // hexadecimal digit and would otherwise be read as part of the \x escape.
    GetFNum(reinterpret_cast<ConstStr255Param>("\x0B" "DejaVu Sans"), &font);
    gFieldEntry.font = font;
    gFieldEntry.size = 11;
    DrawFieldEntry();
    SetFocus(gTransportWindow->window);
}

}  // namespace

void EnterSongTempo() { BeginTempoEntry(kTransportTempoField, static_cast<UInt16>(CurrentTransportPosition().tempo), CommitSongTempo); }

void EnterScaledTempo() { BeginTempoEntry(kTransportScaledTempo, GetScaledTempo(), CommitScaledTempo); }

// ---- Tap Tempo (128) -------------------------------------------------------------------------------

UInt16 TapTempoFromInterval(SInt32 ms)
{
    // Two taps in the same message time (the clock's granularity) measure nothing.
    if (ms <= 0) return 0;
    // A minute is 60000 ms, and tempos are in tenths, hence 600000; half the interval is added to
    // round. 500 ms between taps gives 1200, or 120.0.
    const SInt32 tempo = (600000 + ms / 2) / ms;
    // Out of range gives 0, the same answer as for no interval, so callers need one test to drop a
    // tap.
    return tempo >= kMinTempo && tempo <= kMaxTempo ? static_cast<UInt16>(tempo) : 0;
}

namespace {

enum : int { kTapField = 3, kTapButton = 4, kTapSpin = 5 };
constexpr UINT_PTR kTapTimer = 128;

// `opening` is the tempo that Cancel brings back, and `last` is 0 until a valid one is tapped or
// entered. `haveTap` is separate because 0 is a possible message time.
struct TapState {
    UInt16 opening = 1200;
    UInt16 last = 0;
    DWORD lastTap = 0;
    bool haveTap = false;
    WNDPROC fieldProc = nullptr;
    HWND dialog = nullptr;
};
// The field's window procedure is not passed the dialog's state, so it finds it here. It points at
// a local of RunTapTempoDialog and is valid only while that dialog runs.
TapState* gTap = nullptr;

void ShowTempo(HWND dialog, UInt16 tempo)
{
    SetDlgItemTenths(dialog, tempo, kTapField);
    // Selects the whole number so that the next digit typed replaces it.
    SendDlgItemMessageA(dialog, kTapField, EM_SETSEL, 0, -1);
}

void Tap(TapState* st, DWORD time)
{
    if (st->haveTap) {
        // The unsigned subtraction stays right when the system's millisecond counter wraps past
        // zero between two taps.
        const UInt16 tempo = TapTempoFromInterval(static_cast<SInt32>(time - st->lastTap));
        if (tempo) {
            // A running transport follows each valid tap at once. While it is stopped, the tempo
            // waits in `last` for OK.
            if (gTransportRunning) SetScaledTempo(tempo, false);
            ShowTempo(st->dialog, tempo);
            st->last = tempo;
        }
    }
    // The time moves on even when the interval gave no tempo, so after a long pause the next tap
    // measures from this one.
    st->lastTap = time;
    st->haveTap = true;
}

LRESULT CALLBACK TapFieldProc(HWND field, UINT message, WPARAM wparam, LPARAM lparam)
{
    TapState* st = gTap;
    if (!st) return 0;
    if (message == WM_CHAR) {
        const char c = static_cast<char>(wparam);
        // Digits, the point, Backspace (8) and Return (13) go on to the edit control. Other
        // characters count as taps and are swallowed, so they do not appear in the field.
        const bool number = (c >= '0' && c <= '9') || c == 8 || c == 13 || c == '.';
        if (!number) {
            // The message time is when the key was pressed, not when the program got round to it,
            // so a busy moment does not distort the interval.
            Tap(st, GetMessageTime());
            return 0;
        }
    }
    const LRESULT r = CallWindowProcA(st->fieldProc, field, message, wparam, lparam);
    if (message == WM_CHAR) {
        // Read after the original procedure has run, so the text includes the new character. A
        // half-typed number that is out of range leaves `last` as it was.
        const long typed = GetDlgItemTenths(st->dialog, kTapField);
        if (typed >= kMinTempo && typed <= kMaxTempo) st->last = static_cast<UInt16>(typed);
    }
    return r;
}

INT_PTR CALLBACK TapDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<TapState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        st->dialog = dialog;
        ShowTempo(dialog, st->opening);
        // The edit control's own procedure is kept, both to pass messages on and to put it back
        // when the dialog closes.
        st->fieldProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(GetDlgItem(dialog, kTapField), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TapFieldProc)));
        SendDlgItemMessageA(dialog, kTapSpin, UDM_SETRANGE32, 12, 450);
        SetTimer(dialog, kTapTimer, 10, nullptr);
        SetFocus(GetDlgItem(dialog, kTapField));
        // FALSE tells the dialog manager that the focus has already been set. With TRUE it would
        // set the focus itself, and key taps depend on the field having it.
        return FALSE;
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.idFrom != static_cast<UINT_PTR>(kTapSpin) || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        const long v = std::clamp<long>(GetDlgItemTenths(dialog, kTapField) + 10 * nm->iDelta, kMinTempo, kMaxTempo);
        ShowTempo(dialog, static_cast<UInt16>(v));
        st->last = static_cast<UInt16>(v);
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        if (item == kTapButton && HIWORD(wparam) == BN_CLICKED) {
            Tap(st, GetMessageTime());
            // The click took the focus to the button; giving it back lets the user go on tapping
            // with the keys.
            SetFocus(GetDlgItem(dialog, kTapField));
            return TRUE;
        }
        if (item == IDOK || item == IDCANCEL) {
            KillTimer(dialog, kTapTimer);
            // The field gets its own procedure back before the dialog goes away, because
            // TapFieldProc passes nothing on once gTap is null.
            SetWindowLongPtrA(GetDlgItem(dialog, kTapField), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(st->fieldProc));
            EndDialog(dialog, item);
            return TRUE;
        }
        return FALSE;
    }
    default: return FALSE;
    }
}

}  // namespace

void RunTapTempoDialog()
{
    TapState st;
    st.opening = GetScaledTempo();
    // Set before the dialog opens, since the field's procedure needs it from its first message on,
    // and cleared before `st` goes out of scope.
    gTap = &st;
    const INT_PTR result = RunModalDialog(128, TapDialogProc, &st);
    gTap = nullptr;
    if (result == IDOK) {
        // `last` is 0 when nothing valid was tapped or entered, and OK then leaves the tempo
        // alone.
        if (!gTransportRunning && st.last) SetScaledTempo(st.last, true);
    } else if (result == IDCANCEL) {
        // Taps may already have changed the tempo of a running transport, so Cancel has to set the
        // opening one again.
        SetScaledTempo(st.opening, true);
    }
}
