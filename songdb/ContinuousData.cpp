// Continuous Data and Pitch Bend (see the header).

#include "songdb/ContinuousData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editors/sequence/DataLanes.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/RangeEngines.h"
#include "editors/sequence/SongRefresh.h"
#include "midi/Transport.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/EditorPanes.h"
#include "shell/ErrorReporter.h"
#include "shell/IntegerMath.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/MixerTable.h"
#include "songdb/ProgramNames.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

namespace {

// Changes controller, aftertouch and pitch bend events inside the time selection, by setting one
// value, adding, scaling or ramping. The two dialog procedures validate the fields and store the
// choices in the remembered globals; the Run functions copy those into gChange, and Apply
// registers the undo before the tracks are edited. ChangeEditTracks then visits the tracks, and
// ChangeContinuousBody rewrites each one's raw event bytes. Bends are handled in cents throughout
// and turned into 14-bit values only when stored, so the bend range must be filled in per track
// before a body is changed.
constexpr SInt16 kContinuousDialog = 515;
constexpr SInt16 kPitchBendDialog = 516;
constexpr OSErr kValueOutOfRange = 27;  // "Value out of range."

// What the dialogs remember while the program runs.
UInt8 gDataChoice = 0;  // 0 Modulation, 1 Aftertouch, 2 Controller #
// The way of change doubles as the index of its radio button (set, add, percent, ramp), so the
// numbering of the modes and the order of the buttons must stay the same.
UInt8 gMidiMode = kContinuousSet, gBendMode = kContinuousSet;
// The percentage and the add amount are shared by both dialogs, while the set, from and to values
// are kept apart for MIDI values and cents.
float gPercent = 100;
SInt32 gAddAmount = 0;
float gMidiSet = 64, gMidiFrom = 64, gMidiTo = 64;
float gBendSet = 200, gBendFrom = -200, gBendTo = 0;

// Compares only the kind of message, so events match on whatever channel their status holds. The
// controller number counts for controllers alone; a type that is neither controller nor aftertouch
// is taken as pitch bend.
bool Matches(const SeqEvent* e, UInt8 type, UInt8 controller)
{
    const UInt8 kind = e->status & 0xF0;
    switch (type) {
    case kContinuousController: return kind == 0xB0 && e->data[0] == controller;
    case kContinuousAftertouch: return kind == 0xD0;
    default: return kind == 0xE0;
    }
}

// The event's value: the controller's or the pressure's, a bend in cents.
SInt32 ValueOf(const SeqEvent* e, UInt8 type, SInt32 range)
{
    if (type == kContinuousController) return e->data[1];
    if (type == kContinuousAftertouch) return e->data[0];
    // The low seven bits come first, then the high seven. With a range of 200 cents, 0 reads as
    // -200, the centre 8192 as 0, and the largest bend 16383 as 199, because the division drops
    // the fraction.
    const SInt32 bend = (e->data[0] & 0x7F) | (e->data[1] & 0x7F) << 7;
    return bend * range / 8192 - range;
}

// Overwrites only the value bytes, leaving tick, status and controller number alone, so the event
// keeps its size and place. Values beyond what MIDI can hold are clamped rather than wrapped,
// which the add, percent and oscillating changes depend on.
void StoreValue(SeqEvent* e, UInt8 type, SInt32 value, SInt32 range)
{
    if (type == kContinuousController) {
        e->data[1] = static_cast<UInt8>(std::clamp<SInt32>(value, 0, 127));
    } else if (type == kContinuousAftertouch) {
        e->data[0] = static_cast<UInt8>(std::clamp<SInt32>(value, 0, 127));
    } else {
        const UInt16 bend = CentsToBend(value, range);
        e->data[0] = static_cast<UInt8>(bend & 127);
        e->data[1] = static_cast<UInt8>(bend >> 7);
    }
}

// Appends a new event at the end of the buffer without regard to order; the caller has to sort
// before the body is written back.
void PutEvent(std::vector<UInt8>* out, SInt32 tick, UInt8 type, UInt8 controller, UInt8 channel, SInt32 value, SInt32 range)
{
    SeqEvent e{};
    // Tick 1 is the start of bar 0, so nothing is placed before it.
    e.tick = static_cast<UInt32>(std::max<SInt32>(1, tick));
    e.status = static_cast<UInt8>((type == kContinuousController ? 0xB0 : type == kContinuousAftertouch ? 0xD0 : 0xE0) | (channel & 0x0F));
    if (type == kContinuousController) e.data[0] = controller;
    StoreValue(&e, type, value, range);
    const auto* bytes = reinterpret_cast<const UInt8*>(&e);
    // Exactly eight bytes are copied, so the tick, the status and both data bytes must lie within
    // the first eight bytes of SeqEvent.
    out->insert(out->end(), bytes, bytes + 8);
}

}  // namespace

// Maps -range..range onto 0..16383 with 8192 as the centre. With a range of 200, 100 cents give
// 300 * 8192 / 200 = 12288, while 200 cents give 16384 and are clamped to 16383. The product is
// taken in 64 bits so that large scaled values cannot overflow before the clamp.
UInt16 CentsToBend(SInt32 cents, SInt32 range)
{
    // A zero range can express no bend, so the centre is returned, which also avoids the division
    // by zero.
    if (range == 0) return 8192;
    return static_cast<UInt16>(std::clamp<SInt64>((SInt64(cents) + range) * 8192 / range, 0, 16383));
}

// The range runs from start up to but not including end, and the body must be in tick order,
// because the value in force is taken from the last match seen. The channel goes only into newly
// made events. The result is false only when add or percent found nothing to change.
bool ChangeContinuousBody(std::vector<UInt8>* body, UInt8 type, UInt8 controller, UInt8 mode, UInt8 channel,
                          SInt32 start, SInt32 end, const ContinuousSettings& s)
{
    const SInt32 range = s.bendRange;
    bool changed = false;
    // Add and percent edit the values in place. No event changes its size or tick, so the walk
    // stays valid and no sorting is needed; with no matching event in the range the body stays as
    // it was.
    if (mode == kContinuousAdd || mode == kContinuousPercent) {
        for (size_t at = 0; at < body->size(); at += EventSize(reinterpret_cast<SeqEvent*>(body->data() + at))) {
            auto* e = reinterpret_cast<SeqEvent*>(body->data() + at);
            const SInt32 t = SInt32(e->tick);
            if (t < start || t >= end || !Matches(e, type, controller)) continue;
            const SInt32 v = ValueOf(e, type, range);
            // Half is added before the fraction is dropped: a controller value of 65 at 50 percent
            // gives 32.5 and is stored as 33.
            const SInt32 next = mode == kContinuousAdd ? v + s.add : static_cast<SInt32>(v * s.percent * 0.01f + 0.5f);
            StoreValue(e, type, next, range);
            changed = true;
        }
        return changed;
    }
    // Set and ramp: the value in force at the end is kept there once the range is replaced.
    const SInt32 scanEnd = mode == kContinuousRamp ? end + 1 : end;
    // A bend wheel that has sent nothing rests at the centre, so 0 cents can be restored even
    // without an earlier event. A controller or pressure without one has no known value, and then
    // nothing is restored at the end.
    bool haveWorking = type == kContinuousPitchBend;
    // -1 marks that no matching event lies before the start; only the controller and pressure ramp
    // reads it.
    SInt32 working = 0, before = -1;
    std::vector<UInt8> kept;
    kept.reserve(body->size());
    for (size_t at = 0; at < body->size();) {
        const auto* e = reinterpret_cast<const SeqEvent*>(body->data() + at);
        const UInt32 size = EventSize(e);
        const SInt32 t = SInt32(e->tick);
        const bool match = Matches(e, type, controller);
        // Each match replaces the last, leaving the value in force at the end of the range. For a
        // ramp the scan takes in an event lying exactly on end, so that the restoring event
        // repeats its value.
        if (match && t < scanEnd) {
            working = ValueOf(e, type, range);
            haveWorking = true;
            if (t < start) before = working;
        }
        // Matches inside the range are dropped here, and all other events are copied unchanged,
        // including a match exactly on end.
        if (match && t >= start && t < end) {
            changed = true;
        } else {
            kept.insert(kept.end(), body->data() + at, body->data() + at + size);
        }
        at += size;
    }
    std::vector<UInt8> added;
    if (mode == kContinuousSet) {
        PutEvent(&added, start, type, controller, channel, static_cast<SInt32>(s.set), range);
    } else {
        SInt32 h = static_cast<SInt32>(s.from);
        const SInt32 f = static_cast<SInt32>(s.to);
        // For controllers and pressure a negative start value means "carry on from what is in
        // force": the last value before the range, or 127 if there is none. For bends a negative
        // number is an ordinary value in cents.
        if (s.from < 0 && type != kContinuousPitchBend) h = before >= 0 ? before : 127;
        // The spacing is an eighth of gPPQ, a quarter of that for bends, and an eighth again when
        // oscillating. With gPPQ at 480 that gives 60 ticks for a controller, 15 for a bend, and 7
        // or 1 when oscillating. The lower bound of 1 keeps the loop below advancing at small
        // resolutions.
        SInt32 step = std::max<SInt32>(1, gPPQ / 8);
        if (type == kContinuousPitchBend) step = std::max<SInt32>(1, step / 4);
        if (s.oscillate) step = std::max<SInt32>(1, step / 8);
        // The impossible previous value makes sure the first point is always written.
        SInt32 previous = INT32_MIN, depth = h;
        int phase = 0;
        // The last step is cut short so that the end value is reached exactly. From 100 to 220
        // with a step of 60 the points are 100, 160 and 220; a ramp from 0 to 100 gives 0, 50 and
        // 100. If start equals end the loop runs once.
        for (SInt32 t = start;; t = std::min(t + step, end)) {
            // An empty range goes straight to the target value, since there is no length to divide
            // by.
            const SInt32 ramp = end > start ? h + MulDivRound(t - start, f - h, end - start) : f;
            SInt32 value = ramp;
            if (s.oscillate) {
                // The ramp sets the size of a sine swing, advanced 15 degrees per point, so 24
                // points make a cycle. A depth of 100 peaks at 100 at 90 degrees and reaches -100
                // at 270, which StoreValue turns into 0 for a controller.
                value = static_cast<SInt32>(std::sin(phase * M_PI / 180.0) * depth);
                if (phase == 345) {
                    // The depth follows the ramp only at the end of a cycle, so each swing keeps
                    // one size throughout.
                    depth = ramp;
                    phase = 0;
                } else {
                    phase += 15;
                }
            }
            // Repeated values are left out: a ramp from 64 to 64 writes a single event.
            if (value != previous) {
                // The final value goes one tick before end, because end itself belongs to the
                // restored value.
                PutEvent(&added, t >= end && end > start ? end - 1 : t, type, controller, channel, value, range);
                previous = value;
            }
            if (t >= end) break;
        }
    }
    // Keeps the change from lasting beyond the selection. If a controller stood at 90 and the
    // range is set to 64, an event of 90 is written at end. An empty range replaces nothing, so it
    // needs no such event.
    if (haveWorking && end != start) PutEvent(&added, end, type, controller, channel, working, range);
    kept.insert(kept.end(), added.begin(), added.end());
    *body = std::move(kept);
    // The new events were appended after all kept ones, including those later in time, so the body
    // must be sorted again.
    SortEventBody(*body);
    return true;
}

namespace {

// ---- Applying ---------------------------------------------------------------------------------

struct Change {
    // Carries the confirmed choices from the Run functions to ChangeEditTracks. The bend range in
    // the settings is not final, since it differs from track to track.
    UInt8 type, controller, mode;
    ContinuousSettings settings;
};
Change gChange;

// The work on each track goes through gCurrentTrack, so the current track's number is noted first
// and selected again at the end.
void ChangeEditTracks()
{
    const TrackSet set = CollectEditTracks();
    if (!gCurrentTrack) return;
    const UInt32 current = gCurrentTrack->number;
    const SInt32 start = SInt32(gSelectionStart.tick), end = SInt32(gSelectionEnd.tick);
    ForEachEditTrack(set, [&](unsigned) {
        // Returning here leaves only this track's step; the walk goes on with the next track.
        if (EnsureTrackEventList() != noErr) return;
        std::vector<UInt8> body;
        if (!ReadEventBody(gCurrentTrack->events.get(), &body)) return;
        ContinuousSettings s = gChange.settings;
        // The settings are copied per track, so that one track's bend range, turned from semitones
        // into cents, does not carry over to the next.
        s.bendRange = LaneBendRange(gCurrentTrack) * 100;
        // When add or percent finds no matching event, the track is not rewritten and its length
        // is not recalculated.
        if (!ChangeContinuousBody(&body, gChange.type, gChange.controller, gChange.mode, GetTrackMidiChannel(gCurrentTrack),
                                  start, end, s))
            return;
        NotifyTrackChangedWhilePlaying();
        WriteEventBody(gCurrentTrack, body);
        NotifyTrackEventsEdited();
        ClearTrackLengthFlag();
        RecalcTrackLength(true);
    });
    SelectEditTrack(current);
}

// The undo state is taken before any event changes. If that fails, the tracks stay as they are and
// the document is not marked dirty, but the command is still finished and the windows redrawn.
void Apply(bool bend)
{
    SetEditTarget(true);
    const TrackSet set = CollectEditTracks();
    const bool ok = DoUndoableTrackEditWithSet(bend ? BeginPitchBendUndo : BeginContinuousUndo, set);
    if (ok) {
        ChangeEditTracks();
        MarkDocumentDirty();
    }
    FinishEditCommand();
    RedrawSequenceWindowAndLanes();
}

// The high bit of the key state marks a key held down, which makes the SHORT negative. The Run
// functions ask after the dialog has closed, so Alt must be held while confirming.
bool AltDown() { return GetKeyState(VK_MENU) < 0; }

// A field's value within lo..hi; out of it the error is shown and the field selected.
bool ReadField(HWND dialog, int item, double lo, double hi, double* value)
{
    const double v = GetDlgItemFloat(dialog, item);
    // NaN fails both comparisons, so it needs its own test.
    if (v < lo || v > hi || std::isnan(v)) {
        ReportError(kValueOutOfRange);
        SetFocus(GetDlgItem(dialog, item));
        SelectAllDlgItemText(dialog, item);
        return false;
    }
    *value = v;
    return true;
}

// The value of the chosen way of change, read from its field (the set, add, percent and from/to
// fields in that order) within its range; false, with the field shown, when it is outside.
struct ModeValues {
    // Both dialogs initialise this by position, so the order of the members matters.
    float set, from, to, percent;
    SInt32 add;
};
// Writes only the member of the chosen way. The callers fill the structure with the remembered
// values first, so the other ways keep theirs. The add amount has its own lower limit because a
// MIDI value may be lowered by up to 127 although it cannot itself be negative.
bool ReadModeValues(HWND dialog, UInt8 mode, const int fields[5], double lo, double hi, double addLo, ModeValues* out)
{
    double v = 0, w = 0;
    switch (mode) {
    case kContinuousSet:
        if (!ReadField(dialog, fields[0], lo, hi, &v)) return false;
        out->set = static_cast<float>(v);
        return true;
    case kContinuousAdd:
        if (!ReadField(dialog, fields[1], addLo, hi, &v)) return false;
        out->add = static_cast<SInt32>(v);
        return true;
    case kContinuousPercent:
        if (!ReadField(dialog, fields[2], 0, 5000, &v)) return false;
        out->percent = static_cast<float>(v);
        return true;
    default:
        // The second field is read only if the first is valid, so one error is shown at a time,
        // and neither value is stored unless both pass.
        if (!ReadField(dialog, fields[3], lo, hi, &v) || !ReadField(dialog, fields[4], lo, hi, &w)) return false;
        out->from = static_cast<float>(v);
        out->to = static_cast<float>(w);
        return true;
    }
}

// ---- Continuous Data (515) ----------------------------------------------------------------------
enum : int {
    // The numbers within each group must stay consecutive and in mode order, because buttons and
    // fields are found by adding the mode or choice to the first one.
    kModulation = 3, kAftertouch = 4, kControllerRadio = 5, kControllerField = 6,
    kSetRadio = 7, kAddRadio = 8, kPercentRadio = 9, kRampRadio = 10,
    kSetField = 11, kAddField = 12, kPercentField = 13, kFromField = 14, kToField = 15,
    kControllerName = 16, kDataSpin = 17,
};

// Lives on the stack of RunContinuousDataDialog and is reached by the dialog procedure through
// BeginDialogProc. The spin control acts on the focused field, and the filling flag keeps changes
// made by the program from being taken for the user's.
struct DataState {
    int focused = kSetField;
    UInt8 controller = 1;
    bool filling = false;
};

void ShowControllerName(HWND dialog)
{
    // The default names must be made first, because they stand in when no other name table is set.
    MakeDefaultControllerNames();
    if (!gControllerNames) gControllerNames = gDefaultControllerNames;
    Str255 name;
    // The field may hold any number while it is being typed, so it is clamped before the lookup.
    GetControllerNameString(std::clamp(GetDlgItemSigned(dialog, kControllerField), 0, 127), name);
    // The name is a Pascal string: its length is in the first byte and the text follows without
    // relying on a terminating zero.
    SetDlgItemTextA(dialog, kControllerName, std::string(reinterpret_cast<const char*>(name + 1), name[0]).c_str());
}

// Gives the limits of the spin control for a field of either dialog. Item numbers overlap between
// the dialogs, so the bend flag decides their meaning; with bends, item 9 is the percent field.
void RangeOf(int item, double* lo, double* hi, bool bend, SInt32 cents)
{
    *lo = 0;
    *hi = 127;
    if (bend) {
        *lo = -cents;
        *hi = cents;
    }
    if (item == kAddField && !bend) *lo = -127;
    if ((bend && item == 9) || (!bend && item == kPercentField)) *lo = 0, *hi = 5000;
}

// The remembered globals are written only once OK has passed all checks, so Cancel or a rejected
// value leaves them alone.
INT_PTR CALLBACK DataDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<DataState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        // Setting the controller field sends a change notice, which would otherwise choose
        // "Controller #" over the remembered choice.
        st->filling = true;
        UInt8 choice = gDataChoice;
        if (gCurrentTrack && gCurrentTrack->kind == 1) choice = 2;  // an audio track
        CheckRadioButton(dialog, kModulation, kControllerRadio, kModulation + choice);
        SetDlgItemSigned(dialog, st->controller, kControllerField);
        ShowControllerName(dialog);
        CheckRadioButton(dialog, kSetRadio, kRampRadio, kSetRadio + gMidiMode);
        SetDlgItemSigned(dialog, static_cast<SInt32>(gMidiSet), kSetField);
        SetDlgItemSigned(dialog, gAddAmount, kAddField);
        SetDlgItemFloat(dialog, kPercentField, gPercent);
        SetDlgItemSigned(dialog, static_cast<SInt32>(gMidiFrom), kFromField);
        SetDlgItemSigned(dialog, static_cast<SInt32>(gMidiTo), kToField);
        // Add and percent work on existing events, so they are disabled for a track without an
        // event list.
        const bool events = gCurrentTrack && gCurrentTrack->events.get();
        for (int item : {kAddRadio, kPercentRadio, kAddField, kPercentField}) EnableWindow(GetDlgItem(dialog, item), events);
        st->filling = false;
        // The remembered way's field takes the focus (and so keeps its radio button chosen).
        const int field = gMidiMode == kContinuousRamp ? kFromField : kSetField + gMidiMode;
        SetFocus(GetDlgItem(dialog, field));
        SelectAllDlgItemText(dialog, field);
        // FALSE tells Windows to keep the focus set here instead of moving it to the first
        // control.
        return FALSE;
    }
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.idFrom != static_cast<UINT_PTR>(kDataSpin) || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        double lo, hi;
        RangeOf(st->focused, &lo, &hi, false, 0);
        if (st->focused == kControllerField) lo = 0, hi = 127;
        // The step goes to the field that last had the focus, so one spin control serves them all.
        SetDlgItemSigned(dialog, std::clamp<SInt32>(GetDlgItemSigned(dialog, st->focused) + nm->iDelta, SInt32(lo), SInt32(hi)), st->focused);
        // A dialog procedure passes its answer to a notification through DWLP_MSGRESULT. TRUE
        // stops the control from moving its own position, since the field's number is the one that
        // counts.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        const int code = HIWORD(wparam);
        if (code == EN_SETFOCUS && item >= kControllerField && item <= kToField) {
            st->focused = item;
            // A field chosen chooses its radio button.
            if (item != kControllerField && !st->filling)
                CheckRadioButton(dialog, kSetRadio, kRampRadio, item >= kFromField ? kRampRadio : kSetRadio + (item - kSetField));
            return TRUE;
        }
        if (code == EN_CHANGE && item == kControllerField) {
            ShowControllerName(dialog);
            // Typing a controller number chooses "Controller #".
            if (!st->filling) CheckRadioButton(dialog, kModulation, kControllerRadio, kControllerRadio);
            return TRUE;
        }
        if (item == IDOK) {
            const UInt8 choice = static_cast<UInt8>(GetCheckedRadioIndex(dialog, kModulation, 3));
            const UInt8 mode = static_cast<UInt8>(GetCheckedRadioIndex(dialog, kSetRadio, 4));
            // The controller number is checked only when "Controller #" is chosen, so a bad number
            // there does not block the other two choices.
            if (choice == 2) {
                double v = 0;
                if (!ReadField(dialog, kControllerField, 0, 127, &v)) return TRUE;
                st->controller = static_cast<UInt8>(v);
            }
            static const int kFields[5] = {kSetField, kAddField, kPercentField, kFromField, kToField};
            ModeValues values{gMidiSet, gMidiFrom, gMidiTo, gPercent, gAddAmount};
            // Returning without EndDialog keeps the dialog open on the field that was rejected.
            if (!ReadModeValues(dialog, mode, kFields, 0, 127, -127, &values)) return TRUE;
            gMidiSet = values.set, gMidiFrom = values.from, gMidiTo = values.to, gPercent = values.percent;
            gAddAmount = values.add;
            gDataChoice = choice;
            gMidiMode = mode;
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

// ---- Pitch Bend (516) ---------------------------------------------------------------------------
enum : int {
    // The sensitivity field follows directly on the value fields, so that one range test in the
    // focus handling covers them all.
    kBendSetRadio = 3, kBendAddRadio = 4, kBendPercentRadio = 5, kBendRampRadio = 6,
    kBendSetField = 7, kBendAddField = 8, kBendPercentField = 9, kBendFromField = 10, kBendToField = 11,
    kSensitivityField = 12, kSensitivityBox = 13, kBendSpin = 14,
};

// The requested focus comes from the caller and decides how the dialog opens; the focused field
// changes as the user moves about and is the spin control's target.
struct BendState {
    int focus = 0;
    int focused = kBendSetField;
    bool filling = false;
};

// Clamping to 1..48 semitones gives limits of 100 to 4800 cents, so they are never empty.
SInt32 SensitivityCents(HWND dialog) { return std::clamp(GetDlgItemSigned(dialog, kSensitivityField), 1, 48) * 100; }

INT_PTR CALLBACK BendDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<BendState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        st->filling = true;
        SetDlgItemSigned(dialog, static_cast<SInt32>(gBendSet), kBendSetField);
        SetDlgItemSigned(dialog, gAddAmount, kBendAddField);
        SetDlgItemFloat(dialog, kBendPercentField, gPercent);
        SetDlgItemSigned(dialog, static_cast<SInt32>(gBendFrom), kBendFromField);
        SetDlgItemSigned(dialog, static_cast<SInt32>(gBendTo), kBendToField);
        SetDlgItemSigned(dialog, LaneBendRange(gCurrentTrack), kSensitivityField);
        st->filling = false;
        // Opened for the sensitivity, the dialog ticks its box and chooses add instead of the
        // remembered way, as set or ramp would replace the bends in the selection.
        if (st->focus == kSensitivityField) {
            SetDlgItemCheck(dialog, kSensitivityBox, true);
            CheckRadioButton(dialog, kBendSetRadio, kBendRampRadio, kBendAddRadio);
            SetFocus(GetDlgItem(dialog, kSensitivityField));
            return FALSE;
        }
        CheckRadioButton(dialog, kBendSetRadio, kBendRampRadio, kBendSetRadio + gBendMode);
        const int field = gBendMode == kContinuousRamp ? kBendFromField : kBendSetField + gBendMode;
        SetFocus(GetDlgItem(dialog, field));
        SelectAllDlgItemText(dialog, field);
        return FALSE;
    }
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.idFrom != static_cast<UINT_PTR>(kBendSpin) || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        double lo, hi;
        // The limits follow the sensitivity now in the field: at 2 semitones the set, add, from
        // and to fields run from -200 to 200.
        RangeOf(st->focused, &lo, &hi, true, SensitivityCents(dialog));
        if (st->focused == kSensitivityField) lo = 1, hi = 48;
        SetDlgItemSigned(dialog, std::clamp<SInt32>(GetDlgItemSigned(dialog, st->focused) + nm->iDelta, SInt32(lo), SInt32(hi)), st->focused);
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        if (HIWORD(wparam) == EN_SETFOCUS && item >= kBendSetField && item <= kSensitivityField) {
            st->focused = item;
            // Entering the sensitivity field leaves the chosen way of change as it is.
            if (item <= kBendToField && !st->filling)
                CheckRadioButton(dialog, kBendSetRadio, kBendRampRadio, item >= kBendFromField ? kBendRampRadio : kBendSetRadio + (item - kBendSetField));
            return TRUE;
        }
        if (item == IDOK) {
            if (IsDlgItemChecked(dialog, kSensitivityBox)) {
                const SInt32 semitones = ClampWithBeep(1, 48, GetDlgItemSigned(dialog, kSensitivityField));
                // The corrected number is written back, so the limits computed below use the same
                // value as the channel.
                SetDlgItemSigned(dialog, semitones, kSensitivityField);
                // The range is the bound channel's; an unbound track plays with the default.
                if (gCurrentTrack && (gCurrentTrack->playFlags & kTrackBound))
                    if (MixerChannel* c = MixerChannelAt(static_cast<UInt32>(GetTrackMixerChannelForLayer(gCurrentTrack, 0))))
                        c->bendRange = static_cast<UInt8>(semitones);
            }
            const double cents = SensitivityCents(dialog);
            const UInt8 mode = static_cast<UInt8>(GetCheckedRadioIndex(dialog, kBendSetRadio, 4));
            static const int kFields[5] = {kBendSetField, kBendAddField, kBendPercentField, kBendFromField, kBendToField};
            ModeValues values{gBendSet, gBendFrom, gBendTo, gPercent, gAddAmount};
            if (!ReadModeValues(dialog, mode, kFields, -cents, cents, -cents, &values)) return TRUE;
            gBendSet = values.set, gBendFrom = values.from, gBendTo = values.to, gPercent = values.percent;
            gAddAmount = values.add;
            gBendMode = mode;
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

void RunContinuousDataDialog()
{
    if (!RequireTimeSelection()) return;
    DataState st;
    // The dialog starts with the controller shown in the lane, brought within 0..127.
    st.controller = static_cast<UInt8>(std::clamp<SInt32>(gLaneController, 0, 127));
    if (RunModalDialog(kContinuousDialog, DataDialogProc, &st) == IDOK) {
        gChange.type = gDataChoice == 1 ? kContinuousAftertouch : kContinuousController;
        // Modulation is MIDI controller 1. For aftertouch the number is carried along but Matches
        // does not look at it.
        gChange.controller = gDataChoice == 0 ? 1 : st.controller;
        gChange.mode = gMidiMode;
        // Starting from default settings keeps values of an earlier command, such as the
        // oscillation, from leaking into this one.
        gChange.settings = ContinuousSettings{};
        gChange.settings.add = gAddAmount;
        gChange.settings.percent = gPercent;
        gChange.settings.set = gMidiSet;
        gChange.settings.from = gMidiFrom;
        gChange.settings.to = gMidiTo;
        gChange.settings.oscillate = AltDown();
        Apply(false);
    }
    Str255 scratch;
    GetControllerNameString(gLaneController, scratch);
}

// Passing the sensitivity field's number as focus opens the dialog ready to change the bend range;
// other values open it on the remembered way of change.
void RunPitchBendDialog(int focus)
{
    if (!RequireTimeSelection()) return;
    BendState st;
    st.focus = focus;
    if (RunModalDialog(kPitchBendDialog, BendDialogProc, &st) != IDOK) return;
    gChange.type = kContinuousPitchBend;
    // Bends have no controller number, and neither Matches nor PutEvent reads it for this type.
    gChange.controller = 0;
    gChange.mode = gBendMode;
    gChange.settings = ContinuousSettings{};
    gChange.settings.add = gAddAmount;
    gChange.settings.percent = gPercent;
    gChange.settings.set = gBendSet;
    gChange.settings.from = gBendFrom;
    gChange.settings.to = gBendTo;
    gChange.settings.oscillate = AltDown();
    Apply(true);
}
