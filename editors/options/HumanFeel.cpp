// Human Feel over the selection, and its dialog (template 519).

#include "editors/options/HumanFeel.h"

#include <algorithm>
#include <cstdio>

#include "editors/conductor/ConductorDialogs.h"
#include "editors/options/PitchFields.h"
#include "editors/options/TrackEdit.h"
#include "editors/sequence/EditTargets.h"
#include "midi/Engine.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/ErrorReporter.h"
#include "shell/RandomValues.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"

// Loosens the selected events by random amounts: start times, note durations and velocities track
// by track, and then optionally the tempo. HumanFeelCommand needs a time selection and an accepted
// dialog before ApplyHumanFeel runs HumanizeTrack over the selected tracks. WalkTempo follows once
// for the section, because tempo belongs to the conductor and not to a track. The dialog edits a
// working copy, with one table of fields driving its display, stepping and range checks.
HumanFeelSettings gHumanFeelSettings;

// Edits the body of the current track in place. An event is tested against the selection before
// its tick is changed, so a move across the selection's edge does not cut short its other changes.
void HumanizeTrack(const HumanFeelSettings& s)
{
    const SInt32 k = s.timeRange, p = s.rush;
    EditTrackBody([&](std::vector<UInt8>& body) {
        ForEachBodyEvent(body, [&](SeqEvent* e) {
            const SInt32 t = SInt32(e->tick);
            if (!InEditSelection(e) || !gEditEventFilter || !gEditEventFilter(e)) return;
            // Events that pass the event filter but not the note filter can still be moved by
            // clocks; the rest of the work needs a note.
            const bool note = (e->status & 0xF0) == 0x90 && gEditNoteFilter && gEditNoteFilter(e);
            if (s.options & kHumanStartTimes) {
                SInt64 moved = t;
                if (!(s.options & kHumanByPercent)) {
                    // Rush shifts the random offset earlier by a percentage of the range: range 10
                    // and rush 50 give RandomIndex(10) - 5.
                    moved = SInt64(t) + RandomIndex(k) - SInt64(k) * p / 100;
                } else if (note) {
                    // Here the range is a share of the note's own length: 10 percent of a 480-tick
                    // note is 48, and rush 50 then takes off 24. Events without a duration stay
                    // where they are.
                    const SInt64 r = SInt64(s.timePercent) * NoteDuration(e) / 100;
                    moved = SInt64(t) + RandomIndex(static_cast<SInt32>(std::min<SInt64>(r, 0x7FFFFFFF))) - p * r / 100;
                }
                // Results below 2 become 1. Without the lower bound, a negative result would turn
                // into a huge unsigned tick.
                e->tick = static_cast<UInt32>(moved < 2 ? 1 : std::min<SInt64>(moved, 0x7FFFFFFE));
            }
            if (!note) return;
            if (s.options & kHumanDurations) {
                const SInt64 d = NoteDuration(e);
                // The spread scales with the note: a range of 25 on a 480-tick note passes 120 to
                // RandomSymmetric. The product is taken in 64 bits so that a long note cannot
                // overflow it.
                const SInt64 changed = d + RandomSymmetric(static_cast<SInt32>(SInt64(s.durationRange) * d / 100));
                // Keeps the duration at 1 tick or more, however far the random change reaches
                // down.
                WriteNoteDuration(e, changed < 2 ? 1 : changed);
            }
            // A velocity of 0 is left alone (it stands for a note-off); none becomes 0.
            if ((s.options & kHumanVelocities) && e->data[1] != 0) {
                const SInt32 v = (e->data[1] & 0x7F) + RandomSymmetric(s.velocityRange);
                // Keeps the top bit and limits the other seven to 1..127: 120 + 20 gives 127, and
                // 5 - 20 gives 1.
                e->data[1] = static_cast<UInt8>((e->data[1] & 0x80) | (v > 0 ? std::min<SInt32>(v, 127) : 1));
            }
        });
    });
}

namespace {

// Hands the settings to the callback in ApplyHumanFeel, which captures nothing. It is set only for
// the length of that run, so HumanizeTrack must not be reached through it at other times.
const HumanFeelSettings* gRunSettings = nullptr;

// The tempo in force at the selection start, then a random walk over the selection in place of
// its tempo changes; every tempo is kept within what the clock plays.
void WalkTempo(const HumanFeelSettings& s)
{
    if (!gCurrentSection) return;
    const SInt32 start = SInt32(gSelectionStart.tick), end = SInt32(gSelectionEnd.tick);
    BeginConductorChange();
    ConductorState state;
    // Read before the tempo entries are deleted, because the walk starts from this tempo.
    GetConductorStateAtIn(start, gCurrentSection, &state);
    SInt32 tempo = static_cast<SInt32>(state.tempo);
    const SInt32 barTicks = static_cast<SInt32>(state.ticksPerBar & 0x7FFF);
    // The deletion works through the shared edit range, so the caller's range is saved here and
    // put back straight afterwards.
    const SInt32 heldStart = gEditRangeStart, heldEnd = gEditRangeEnd;
    gEditRangeStart = start;
    // Ends one tick early so that a tempo change exactly at the selection end is kept: a selection
    // of 0 to 1920 uses 0 to 1919.
    gEditRangeEnd = end - 1;
    DeleteConductorEntriesOfType(kConductorTempo);
    gEditRangeStart = heldStart;
    gEditRangeEnd = heldEnd;
    if (s.tempoRange != 0) {
        for (SInt32 at = start; at < end;) {
            const SInt32 d = RandomSymmetric(s.tempoRange);
            if (d != 0) {
                // Each step starts from the last limited value, so the tempo drifts instead of
                // scattering around the original: 1200 with a step of -35 gives 1165, and the next
                // step starts there. Limiting comes before the narrowing to 16 bits.
                tempo = std::clamp<SInt32>(tempo + d, kMinTempo, kMaxTempo);
                SetTempoAt(static_cast<UInt16>(tempo), at);
            }
            // The gap is random, drawn from a span of two bars. The floor of 8 ticks guarantees
            // progress; a gap of 0 would repeat the same tick.
            at += std::max<SInt32>(RandomIndex(2 * barTicks), 8);
        }
    }
    EndConductorChange();
    RefreshAfterConductorChange(start);
}

}  // namespace

void ApplyHumanFeel(const HumanFeelSettings& s)
{
    gRunSettings = &s;
    // The callback needs no context pointer, as the settings travel in gRunSettings.
    const bool done = RunOverSelectedTracks(kUndoKindHumanFeel, [](void*) { HumanizeTrack(*gRunSettings); }, nullptr, true);
    gRunSettings = nullptr;
    // The tempo is left alone when the run over the tracks did not go through.
    if (done && (s.options & kHumanTempo)) WalkTempo(s);
}

// ---- The dialog (519) ------------------------------------------------------------------------

namespace {

enum : int {
    kItemStart = 3,
    kItemDurations = 4,
    kItemVelocities = 5,
    kItemTempo = 6,
    kItemClocks = 7,
    kItemPercent = 8,
    kItemRush = 9,
    kItemDurationRange = 10,
    kItemVelocityRange = 11,
    kItemTempoRange = 12,
    kItemSpin = 13,
    kItemByClocks = 14,
    kItemByPercent = 15,
};

// One row per numeric field. The maximum is inclusive and the minimum is 0 for every field.
struct Field {
    int item;
    SInt32 maximum;
    UInt8 option;  // the check box whose fields they are
};
constexpr Field kFields[] = {
    {kItemClocks, kHumanTimeRangeMax, kHumanStartTimes},    {kItemPercent, kHumanPercentMax, kHumanStartTimes},
    {kItemRush, kHumanRushMax, kHumanStartTimes},           {kItemDurationRange, kHumanPercentMax, kHumanDurations},
    {kItemVelocityRange, kHumanVelocityMax, kHumanVelocities}, {kItemTempoRange, kHumanTempoMax, kHumanTempo},
};

// The caller's settings stay behind a pointer and are written only on acceptance; until then all
// changes go to the working copy.
struct HumanFeelDialogState {
    HumanFeelSettings* settings;
    HumanFeelSettings working;
    int focused = kItemClocks;
};

// The tempo range is held in tenths, so "12.5" reads as 125; the other fields are whole numbers.
SInt32 ReadField(HWND dialog, int item)
{
    return item == kItemTempoRange ? static_cast<SInt32>(GetDlgItemTenths(dialog, item)) : GetDlgItemSigned(dialog, item);
}

void WriteField(HWND dialog, int item, SInt32 value)
{
    if (item == kItemTempoRange) {
        // Tenths of a beat per minute, shown with their one decimal ("0.0", "12.5").
        char text[24];
        std::snprintf(text, sizeof text, "%d.%d", static_cast<int>(value / 10), static_cast<int>(value % 10));
        SetDlgItemTextA(dialog, item, text);
    } else
        SetDlgItemSigned(dialog, value, item);
}

// Links a field's item number to its setting, for both filling and storing. Any item not listed
// falls through to the tempo range, so a new field needs its own case.
UInt16* SettingOf(HumanFeelSettings& s, int item)
{
    switch (item) {
    case kItemClocks: return &s.timeRange;
    case kItemPercent: return &s.timePercent;
    case kItemRush: return &s.rush;
    case kItemDurationRange: return &s.durationRange;
    case kItemVelocityRange: return &s.velocityRange;
    default: return &s.tempoRange;
    }
}

void Fill(HWND dialog, HumanFeelDialogState& st)
{
    HumanFeelSettings& s = st.working;
    CheckDlgButton(dialog, kItemStart, (s.options & kHumanStartTimes) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kItemDurations, (s.options & kHumanDurations) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kItemVelocities, (s.options & kHumanVelocities) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kItemTempo, (s.options & kHumanTempo) ? BST_CHECKED : BST_UNCHECKED);
    CheckRadioButton(dialog, kItemByClocks, kItemByPercent, (s.options & kHumanByPercent) ? kItemByPercent : kItemByClocks);
    for (const Field& f : kFields) WriteField(dialog, f.item, *SettingOf(s, f.item));
}

// The checks and fields into the working settings. False, with "Value out of range." shown and
// the field selected, when a field of an option that is on lies outside its range.
bool Store(HWND dialog, HumanFeelDialogState& st)
{
    HumanFeelSettings& s = st.working;
    UInt8 options = 0;
    if (IsDlgButtonChecked(dialog, kItemStart) == BST_CHECKED) options |= kHumanStartTimes;
    if (IsDlgButtonChecked(dialog, kItemDurations) == BST_CHECKED) options |= kHumanDurations;
    if (IsDlgButtonChecked(dialog, kItemVelocities) == BST_CHECKED) options |= kHumanVelocities;
    if (IsDlgButtonChecked(dialog, kItemTempo) == BST_CHECKED) options |= kHumanTempo;
    if (IsDlgButtonChecked(dialog, kItemByPercent) == BST_CHECKED) options |= kHumanByPercent;
    s.options = options;
    for (const Field& f : kFields) {
        // Fields of an option that is off are not read and keep their earlier values. With start
        // times on, both the clocks and the percent field are checked, whichever of the two is
        // chosen.
        if (!(options & f.option)) continue;
        const SInt32 v = ReadField(dialog, f.item);
        if (v < 0 || v > f.maximum) {
            // Fields stored before the bad one stay in the working copy, which does no harm
            // because it is not handed back until a later OK succeeds.
            ShowErrString(27);  // "Value out of range."
            SetFocus(GetDlgItem(dialog, f.item));
            SelectAllDlgItemText(dialog, f.item);
            return false;
        }
        *SettingOf(s, f.item) = static_cast<UInt16>(v);
    }
    return true;
}

INT_PTR CALLBACK HumanFeelDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<HumanFeelDialogState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG: Fill(dialog, *st); return TRUE;
    case WM_NOTIFY: {
        const int delta = TakeSpinDelta(dialog, message, lparam, kItemSpin);
        if (!delta) return FALSE;
        // The up-down steps the field that has (or last had) the focus within its range.
        for (const Field& f : kFields)
            if (f.item == st->focused) {
                // The tempo range steps by 10 tenths, a whole beat per minute: 12.5 goes to 13.5.
                const SInt32 step = f.item == kItemTempoRange ? 10 : 1;
                WriteField(dialog, f.item, std::clamp<SInt32>(ReadField(dialog, f.item) + (delta > 0 ? step : -step), 0, f.maximum));
            }
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        const int code = HIWORD(wparam);
        if (code == EN_SETFOCUS) {
            // Recorded for any item; one that is not in the field table simply matches nothing
            // when the up-down control is used.
            st->focused = item;
            return TRUE;
        }
        if (code == EN_CHANGE) {
            // Text set by the program also sends this message. Requiring the focus keeps Fill from
            // switching the choice between clocks and percent, while typing in either field
            // selects its own mode.
            if (GetFocus() != GetDlgItem(dialog, item)) return TRUE;
            if (item == kItemClocks) CheckRadioButton(dialog, kItemByClocks, kItemByPercent, kItemByClocks);
            if (item == kItemPercent) CheckRadioButton(dialog, kItemByClocks, kItemByPercent, kItemByPercent);
            return TRUE;
        }
        if (code != BN_CLICKED) return FALSE;
        if (CheckClickedRadio(dialog, item, {{kItemByClocks, kItemByPercent}})) return TRUE;
        // A field out of range keeps the dialog open.
        if (item == IDOK && !Store(dialog, *st)) return TRUE;
        // By now Store has accepted the fields, so the working copy is complete when this action
        // copies it to the caller.
        return EndOnOkOrCancel(dialog, wparam, [&] { *st->settings = st->working; });
    }
    default: return FALSE;
    }
}

}  // namespace

bool RunHumanFeelDialog(HumanFeelSettings* settings)
{
    HumanFeelDialogState st{settings, *settings};
    return RunModalDialog(519, HumanFeelDialogProc, &st) == IDOK;
}

void HumanFeelCommand()
{
    // The dialog updates the global settings, so the accepted values are the starting point the
    // next time it opens.
    if (!RequireTimeSelection() || !RunHumanFeelDialog(&gHumanFeelSettings)) return;
    ApplyHumanFeel(gHumanFeelSettings);
}
