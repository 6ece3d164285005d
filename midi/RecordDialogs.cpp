// The Punch In/Out and Record Criteria dialogs (see the header).

#include "midi/RecordDialogs.h"

#include <algorithm>

#include "midi/RecordBuffer.h"
#include "midi/Recording.h"
#include "midi/transport/TransportWindow.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/IntegerMath.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"

namespace {

// ---- Punch In/Out ---------------------------------------------------------------------------------

constexpr SInt16 kPunchDialog = 505;
enum : int {
    kItemInBar = 4,   // bar, beat, clock
    kItemOutBar = 7,  // bar, beat, clock
    kItemStopAtOut = 10,
    kItemReplace = 11,
    kItemOverdub = 12,
    kItemPunchSpin = 13,
};
constexpr SInt32 kMaxPunchBar = 9999;

struct PunchState {
    int focused = kItemInBar;
};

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
    const SInt32 bar = std::clamp<SInt32>(GetDlgItemSigned(dialog, first), 1, kMaxPunchBar);
    ConductorState meter;
    FindMeterAtTick(BarToTicks(bar - 1), &meter);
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
        if (i == 0) SetDlgItemSigned(dialog, parts[0], first);
    }
    return BarBeatTickToTicks(parts[0] - 1, parts[1] - 1, parts[2]);
}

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
    if (gSelectionStart.tick < gSelectionEnd.tick) {
        in = static_cast<SInt32>(gSelectionStart.tick);
        out = static_cast<SInt32>(gSelectionEnd.tick);
    }
    in = std::max<SInt32>(1, in);
    if (out < in) out = gCurrentSection ? std::max<SInt32>(in, gCurrentSection->lengthTicks) : in;
    SetDlgItemsBarBeatClock(dialog, in, kItemInBar);
    SetDlgItemsBarBeatClock(dialog, out, kItemOutBar);
    SetDlgItemCheck(dialog, kItemStopAtOut, (gPunchFlags & kPunchStopAtOut) != 0);
    CheckRadioButton(dialog, kItemReplace, kItemOverdub, IsOverdub() ? kItemOverdub : kItemReplace);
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
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        if (HIWORD(wparam) == EN_SETFOCUS && item >= kItemInBar && item < kItemOutBar + 3) {
            st->focused = item;
            return TRUE;
        }
        if (item == IDOK) {
            const SInt32 in = ReadPosition(dialog, kItemInBar);
            const SInt32 out = ReadPosition(dialog, kItemOutBar);
            SetPunchRange(in, out, 1);
            gPunchFlags = static_cast<UInt8>(IsDlgItemChecked(dialog, kItemStopAtOut) ? (gPunchFlags | kPunchStopAtOut)
                                                                                      : (gPunchFlags & ~kPunchStopAtOut));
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

struct CriteriaState {
    UInt32 flags = 0;
};

INT_PTR CALLBACK CriteriaDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<CriteriaState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        for (int i = 0; i < kCriteria; ++i) SetDlgItemCheck(dialog, kItemFirstCriterion + i, (gRecordFlags & (1u << i)) != 0);
        SetDlgItemCheck(dialog, kItemRecordAudio, (gRecordFlags & kRecordAudioBit) != 0);
        SetDlgItemCheck(dialog, kItemRecordVideo, (gRecordFlags & kRecordVideoBit) != 0);
        return TRUE;
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        if (item == IDOK) {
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
    gRecordFlags = (gRecordFlags & ~kShownBits) | st.flags;
    return true;
}
