// The Punch In/Out and Record Criteria dialogs (see the header).

#include "midi/RecordDialogs.h"

#include <algorithm>

#include "editors/quantize/Quantize.h"
#include "midi/RecordBuffer.h"
#include "midi/Recording.h"
#include "midi/Scheduler.h"
#include "midi/Transport.h"
#include "midi/transport/TransportWindow.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/IntegerMath.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"

namespace {

// ---- Punch In/Out ---------------------------------------------------------------------------------

constexpr SInt16 kPunchDialog = 505;
// FieldRange and ReadPosition reach a row's beat and clock as its bar item plus 1 and plus 2, so
// the three ids of a row must stay consecutive, and the out row must stay above the in row for
// RowOf.
enum : int {
    kItemInBar = 4,   // bar, beat, clock
    kItemOutBar = 7,  // bar, beat, clock
    kItemStopAtOut = 10,
    kItemReplace = 11,
    kItemOverdub = 12,
    kItemPunchSpin = 13,
};
constexpr SInt32 kMaxPunchBar = 9999;

// Lives on RunPunchDialog's stack while the dialog runs. One spin control serves all six fields,
// so the field that last took the focus is kept here; the in bar stands in until one has.
struct PunchState {
    int focused = kItemInBar;
};

// Gives the bar item of the row a field belongs to: 5 and 6 give 4, 8 and 9 give 7. It does not
// check that the item is a position field at all.
int RowOf(int item) { return item >= kItemOutBar ? kItemOutBar : kItemInBar; }

// The range of the bar, beat or clock field `item`: bars 1..9999, beats and clocks those of the
// meter at the bar its row shows.
void FieldRange(HWND dialog, int item, SInt32* lo, SInt32* hi)
{
    const int first = RowOf(item);
    if (item == first) {
        *lo = 1;
        *hi = kMaxPunchBar;
        return;
    }
    // The box may hold any number while the user types, so the bar is clamped before the meter
    // lookup. BarToTicks counts bars from 0, hence bar 1 is passed as 0.
    const SInt32 bar = std::clamp<SInt32>(GetDlgItemSigned(dialog, first), 1, kMaxPunchBar);
    ConductorState meter;
    FindMeterAtTick(BarToTicks(bar - 1), &meter);
    // Beats count from 1 and clocks from 0: a meter of 4 beats of 384 ticks gives 1..4 and 0..383.
    // The std::max calls keep hi from falling below lo, which std::clamp in StepPunchField
    // requires.
    if (item == first + 1) {
        *lo = 1;
        *hi = std::max<SInt32>(1, static_cast<SInt32>(meter.beatsPerBar));
    } else {
        *lo = 0;
        *hi = std::max<SInt32>(0, static_cast<SInt32>(meter.ticksPerBeat) - 1);
    }
}

// The position of a row, each part clamped into its range (with a beep when it was outside).
SInt32 ReadPosition(HWND dialog, int first)
{
    SInt32 parts[3];
    for (int i = 0; i < 3; ++i) {
        SInt32 lo = 0, hi = 0;
        FieldRange(dialog, first + i, &lo, &hi);
        parts[i] = ClampWithBeep(lo, hi, GetDlgItemSigned(dialog, first + i));
        // The corrected bar goes back into its box before the beat and clock are read, because
        // FieldRange takes their meter from that box. Corrections to the beat and clock go only
        // into the returned position.
        if (i == 0) SetDlgItemSigned(dialog, parts[0], first);
    }
    // Bars and beats are shown from 1 but converted from 0, while clocks are 0-based in both: 3,
    // 2, 10 is passed as 2, 1, 10.
    return BarBeatTickToTicks(parts[0] - 1, parts[1] - 1, parts[2]);
}

// A step stops at the end of the field's range and does not carry into the next field: beat 4 of 4
// stepped up stays 4. The range is looked up at each step, since the row's bar may have changed
// the meter.
void StepPunchField(HWND dialog, int item, int delta)
{
    SInt32 lo = 0, hi = 0;
    FieldRange(dialog, item, &lo, &hi);
    SetDlgItemSigned(dialog, std::clamp(GetDlgItemSigned(dialog, item) + delta, lo, hi), item);
    SelectAllDlgItemText(dialog, item);
}

void FillPunch(HWND dialog)
{
    SInt32 in = gPunchIn, out = gPunchOut;
    // A time selection that is not empty takes the place of the stored punch range in the fields;
    // the globals change only on OK.
    if (gSelectionStart.tick < gSelectionEnd.tick) {
        in = static_cast<SInt32>(gSelectionStart.tick);
        out = static_cast<SInt32>(gSelectionEnd.tick);
    }
    in = std::max<SInt32>(1, in);
    // An out point before the in point falls back to the section's end, but never below the in
    // point. With in at 5000 and out at 0, a section of 20000 ticks gives 20000 and one of 3000
    // gives 5000.
    if (out < in) out = gCurrentSection ? std::max<SInt32>(in, gCurrentSection->lengthTicks) : in;
    SetDlgItemsBarBeatClock(dialog, in, kItemInBar);
    SetDlgItemsBarBeatClock(dialog, out, kItemOutBar);
    SetDlgItemCheck(dialog, kItemStopAtOut, (gPunchFlags & kPunchStopAtOut) != 0);
    CheckRadioButton(dialog, kItemReplace, kItemOverdub, IsOverdub() ? kItemOverdub : kItemReplace);
    // This range does not limit the fields; StepPunchField does that with the range of the focused
    // field.
    SendDlgItemMessageA(dialog, kItemPunchSpin, UDM_SETRANGE32, static_cast<WPARAM>(-0x7FFF), 0x7FFF);
}

INT_PTR CALLBACK PunchDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<PunchState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG: FillPunch(dialog); return TRUE;
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.idFrom != static_cast<UINT_PTR>(kItemPunchSpin) || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        StepPunchField(dialog, st->focused, nm->iDelta);
        // A dialog procedure's own return value only says that the message was handled; the answer
        // to the notification goes through DWLP_MSGRESULT. TRUE refuses the control's own position
        // change, as the step was already applied to the field.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        // Accepts items 4 to 9 only. Focus moving to a button leaves the remembered field alone,
        // so the spin goes on stepping the last position field used.
        if (HIWORD(wparam) == EN_SETFOCUS && item >= kItemInBar && item < kItemOutBar + 3) {
            st->focused = item;
            return TRUE;
        }
        if (item == IDOK) {
            // Both rows are read before any setting is changed. ReadPosition also writes the bar
            // box, so the dialog must still be open here.
            const SInt32 in = ReadPosition(dialog, kItemInBar);
            const SInt32 out = ReadPosition(dialog, kItemOutBar);
            SetPunchRange(in, out, 1);
            // Built from the flags SetPunchRange has just updated, so the punch-on bit it set is
            // kept.
            gPunchFlags = static_cast<UInt8>(IsDlgItemChecked(dialog, kItemStopAtOut) ? (gPunchFlags | kPunchStopAtOut)
                                                                                      : (gPunchFlags & ~kPunchStopAtOut));
            // Replace has no bit of its own: it is the absence of kRecordOverdub.
            if (IsDlgButtonChecked(dialog, kItemOverdub) == BST_CHECKED)
                gRecordOptions |= kRecordOverdub;
            else
                gRecordOptions &= ~kRecordOverdub;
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

// ---- Record Criteria ------------------------------------------------------------------------------

constexpr SInt16 kCriteriaDialog = 580;
constexpr int kItemFirstCriterion = 3;  // items 3..11: criteria 0..8
constexpr int kCriteria = 9;
constexpr int kItemRecordAudio = 12;
constexpr int kItemRecordVideo = 13;

// Carries the checked boxes out to RunRecordCriteriaDialog. It is filled only on OK, so the caller
// must not use it after a cancel.
struct CriteriaState {
    UInt32 flags = 0;
};

INT_PTR CALLBACK CriteriaDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<CriteriaState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        // Criterion i is bit i of gRecordFlags and item 3 + i: item 11 is bit 8, or 0x100. Audio
        // and video lie outside this run of bits and are handled one by one.
        for (int i = 0; i < kCriteria; ++i) SetDlgItemCheck(dialog, kItemFirstCriterion + i, (gRecordFlags & (1u << i)) != 0);
        SetDlgItemCheck(dialog, kItemRecordAudio, (gRecordFlags & kRecordAudioBit) != 0);
        SetDlgItemCheck(dialog, kItemRecordVideo, (gRecordFlags & kRecordVideoBit) != 0);
        return TRUE;
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        if (item == IDOK) {
            // Starts from zero, so a cleared box ends up as a cleared bit once the caller merges
            // the result.
            UInt32 shown = 0;
            for (int i = 0; i < kCriteria; ++i)
                if (IsDlgItemChecked(dialog, kItemFirstCriterion + i)) shown |= 1u << i;
            if (IsDlgItemChecked(dialog, kItemRecordAudio)) shown |= kRecordAudioBit;
            if (IsDlgItemChecked(dialog, kItemRecordVideo)) shown |= kRecordVideoBit;
            st->flags = shown;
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

bool RunPunchDialog()
{
    PunchState st;
    const bool ok = RunModalDialog(kPunchDialog, PunchDialogProc, &st) == IDOK;
    // OK has already changed the globals; this copies them into the preferences record. The two
    // redraws below run after a cancel as well.
    if (ok) StoreRecordSettings();
    RedrawTransportControl(kTransportPunch);
    RedrawTransportControl(kTransportSongPosition);
    return ok;
}

bool RunRecordCriteriaDialog()
{
    CriteriaState st;
    if (RunModalDialog(kCriteriaDialog, CriteriaDialogProc, &st) != IDOK) return false;
    constexpr UInt32 kShownBits = kRecordAllClasses | kRecordAudioBit | kRecordVideoBit;
    // The shown bits are cleared before the new ones are merged in; a plain OR could never switch
    // a criterion off. The recorder keeps its started and paused bits in the same word, and these
    // must survive.
    gRecordFlags = (gRecordFlags & ~kShownBits) | st.flags;
    StoreRecordCriteria();
    return true;
}

// ---- Record Play Setup -------------------------------------------------------------------------

namespace {

constexpr SInt16 kPlaySetupDialog = 507;
// Items 3 to 5 stand in the order of count-off modes 0 to 2, because FillPlaySetup adds the mode
// to the first id. CheckRadioButton also needs the ids of each radio group to be consecutive.
enum : int {
    kItemNoCountOff = 3,  // .. 5 "Wait for first note before recording"
    kItemCountOff = 4,
    kItemWaitForNote = 5,
    kItemRecordBars = 6,
    kItemPlaybackBars = 7,
    kItemRecordBarsSpin = 8,
    kItemMaxTakes = 14,
    kItemMaxTakesSpin = 15,
    kItemMultipleTakes = 16,
    kItemSongBuilding = 17,
    kItemSetupReplace = 21,
    kItemSetupOverdub = 22,
    kItemInputQuantize = 23,
    kItemInputQuantizeButton = 24,
    kItemAutomation = 25,
};

struct PlaySetupState {
    // A working copy that the quantize dialog edits; it reaches the shared settings only when this
    // dialog is closed with OK.
    QuantizeSettings quantize;
    // True while the program itself writes the fields, so that their change notifications are not
    // taken for typing.
    bool filling = false;
    bool loopChanged = false;
};

// Take tracks share the 99 track numbers with the section's tracks: 20 tracks leave 79, and 99
// tracks would leave 0, which is raised to 1 so that the range 1..limit stays valid for clamping.
SInt32 MaxTakesLimit()
{
    const SInt32 tracks = gCurrentSection ? gCurrentSection->trackCount : 0;
    return std::max<SInt32>(1, 99 - tracks);
}

void StepField(HWND dialog, int item, int delta, SInt32 lo, SInt32 hi)
{
    SetDlgItemSigned(dialog, std::clamp(GetDlgItemSigned(dialog, item) + delta, lo, hi), item);
    SelectAllDlgItemText(dialog, item);
}

void FillPlaySetup(HWND dialog, PlaySetupState* st)
{
    // Setting an edit's text sends EN_CHANGE at once, before the call returns. Without this flag,
    // filling the bars would select the count-off button and filling the take count would mark the
    // loop settings as changed.
    st->filling = true;
    CheckRadioButton(dialog, kItemNoCountOff, kItemWaitForNote, kItemNoCountOff + std::clamp<int>(gCountOffMode, 0, 2));
    SetDlgItemSigned(dialog, gCountOffBarsBeforeRecording, kItemRecordBars);
    SetDlgItemSigned(dialog, gCountOffBarsBeforePlayback, kItemPlaybackBars);
    CheckRadioButton(dialog, kItemMultipleTakes, kItemSongBuilding,
                     (gTransportSwitches & kSwitchSongBuilding) ? kItemSongBuilding : kItemMultipleTakes);
    // The section may have gained tracks since the count was stored, so it is fitted to today's
    // limit before it is shown.
    SetDlgItemSigned(dialog, std::clamp<SInt32>(SInt32(gMaxLoopRecordTracks), 1, MaxTakesLimit()), kItemMaxTakes);
    CheckRadioButton(dialog, kItemSetupReplace, kItemSetupOverdub, IsOverdub() ? kItemSetupOverdub : kItemSetupReplace);
    SetDlgItemCheck(dialog, kItemInputQuantize, gInputQuantize);
    SetDlgItemCheck(dialog, kItemAutomation, (gRecordOptions & kRecordEnablesAutomation) != 0);
    SendDlgItemMessageA(dialog, kItemRecordBarsSpin, UDM_SETRANGE32, 0, kMaxCountOffBars);
    SendDlgItemMessageA(dialog, kItemMaxTakesSpin, UDM_SETRANGE32, 1, static_cast<LPARAM>(MaxTakesLimit()));
    st->filling = false;
}

void StorePlaySetup(HWND dialog, const PlaySetupState& st)
{
    // Buttons are tested from mode 2 down; with neither of the two checked, the mode is 0, no
    // count-off.
    const int mode = IsDlgItemChecked(dialog, kItemWaitForNote) ? 2 : IsDlgItemChecked(dialog, kItemCountOff) ? 1 : 0;
    gCountOffMode = static_cast<UInt8>(mode);
    gCountOffBarsBeforeRecording = ClampWithBeep(0, kMaxCountOffBars, GetDlgItemSigned(dialog, kItemRecordBars));
    gCountOffBarsBeforePlayback = ClampWithBeep(0, kMaxCountOffBars, GetDlgItemSigned(dialog, kItemPlaybackBars));
    gMaxLoopRecordTracks = static_cast<UInt32>(ClampWithBeep(1, MaxTakesLimit(), GetDlgItemSigned(dialog, kItemMaxTakes)));
    // Both bits are cleared first, so the two tests below only have to set them; the other option
    // bits stay.
    gRecordOptions &= ~(kRecordOverdub | kRecordEnablesAutomation);
    if (IsDlgItemChecked(dialog, kItemSetupOverdub)) gRecordOptions |= kRecordOverdub;
    if (IsDlgItemChecked(dialog, kItemAutomation)) gRecordOptions |= kRecordEnablesAutomation;
    const bool building = IsDlgItemChecked(dialog, kItemSongBuilding);
    gTransportSwitches = static_cast<UInt8>(building ? (gTransportSwitches | kSwitchSongBuilding)
                                                     : (gTransportSwitches & ~kSwitchSongBuilding));
    gInputQuantize = IsDlgItemChecked(dialog, kItemInputQuantize);
    InputQuantizeSettings() = st.quantize;
    // A change to how Record Loop takes its passes switches it on.
    if (st.loopChanged && !IsRecording()) {
        gTransportSwitches = static_cast<UInt8>(gTransportSwitches | kSwitchRecordLoop);
        UpdateLoopActive();
    }
}

INT_PTR CALLBACK PlaySetupDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<PlaySetupState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG: FillPlaySetup(dialog, st); return TRUE;
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        if (nm->hdr.idFrom == static_cast<UINT_PTR>(kItemRecordBarsSpin)) {
            StepField(dialog, kItemRecordBars, nm->iDelta, 0, kMaxCountOffBars);
        } else if (nm->hdr.idFrom == static_cast<UINT_PTR>(kItemMaxTakesSpin)) {
            StepField(dialog, kItemMaxTakes, nm->iDelta, 1, MaxTakesLimit());
        } else {
            return FALSE;
        }
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        const int code = HIWORD(wparam);
        if (code == EN_CHANGE) {
            // Handled without effect: the text came from FillPlaySetup, not from the user.
            if (st->filling) return TRUE;
            // Bars typed in mean a count-off.
            if (item == kItemRecordBars || item == kItemPlaybackBars)
                CheckRadioButton(dialog, kItemNoCountOff, kItemWaitForNote, kItemCountOff);
            if (item == kItemMaxTakes) st->loopChanged = true;
            return TRUE;
        }
        // Return and Escape reach a dialog as IDOK and IDCANCEL with a code of 0, which equals
        // BN_CLICKED, so they pass this test too.
        if (code != BN_CLICKED) return FALSE;
        if (item == kItemMultipleTakes || item == kItemSongBuilding) {
            // Any click counts, even on the button already chosen, so OK can then switch Record
            // Loop on with the mode unchanged.
            st->loopChanged = true;
            return TRUE;
        }
        if (item == kItemInputQuantizeButton) {
            // Keeps this dialog from taking input while the quantize dialog works on its state; it
            // must be enabled again whether that ends in OK or cancel.
            EnableWindow(dialog, FALSE);
            const bool ok = RunQuantizeDialog(&st->quantize, false);
            EnableWindow(dialog, TRUE);
            // Accepting quantize settings also ticks the input quantize box, which the user can
            // still clear before OK.
            if (ok) SetDlgItemCheck(dialog, kItemInputQuantize, true);
            return TRUE;
        }
        if (item == IDOK) {
            StorePlaySetup(dialog, *st);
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

bool RunRecordPlaySetupDialog()
{
    PlaySetupState st;
    // The dialog starts from a copy of the current settings, so a cancel drops any quantize edits
    // with it.
    st.quantize = InputQuantizeSettings();
    if (RunModalDialog(kPlaySetupDialog, PlaySetupDialogProc, &st) != IDOK) return false;
    StoreRecordSettings();
    RedrawTransportControl(kTransportCountOff);
    RedrawTransportControl(kTransportRecordLoop);
    return true;
}
