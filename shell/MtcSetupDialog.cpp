// The MIDI Time Code Setup dialog (see the header).

#include "shell/MtcSetupDialog.h"

#include <algorithm>

#include "editors/sequence/SongRefresh.h"
#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "platform/win32/WinDialogs.h"
#include "shell/DialogHelpers.h"
#include "shell/IntegerMath.h"
#include "shell/Preferences.h"
#include "songdb/Resolution.h"
#include "songdb/SectionFollow.h"
#include "songdb/SongModel.h"

namespace {

// Edits time code settings in a modal dialog whose controls hold the pending values until it is
// confirmed. FillMtc loads them from the preferences and the current section, MtcSetupProc keeps
// the frame number valid as minute, second or rate change, and StoreMtc clamps the fields and
// writes them back. The limits are worked out afresh from the checked rate button and the time
// fields, so no second copy of the rate has to be kept in step.
constexpr SInt16 kMtcTemplate = 522;
enum : int {
    kItemFirstRate = 5,  // 5..8 by the rate index
    kItemHour = 9,
    kItemMinute = 10,
    kItemSecond = 11,
    kItemFrame = 12,
    kItemBit = 13,
    kItemSpin = 14,
    kItemWait = 15,
    kItemTolerance = 16,
    kItemMessages = 20,
};
constexpr SInt32 kMaxWaitSeconds = 60;
constexpr SInt32 kMaxTolerance = 100;

// The focused item is the field the spin arrows act on. The filling flag is raised while code
// writes the fields, so that the resulting EN_CHANGE messages are not taken for typing.
struct MtcState {
    int focused = kItemHour;
    bool filling = false;
};

int CheckedRate(HWND d)
{
    for (int i = 0; i < 4; ++i)
        if (IsDlgItemChecked(d, kItemFirstRate + i)) return i;
    return 3;
}

// The highest value of a start-time field at the rate checked.
SInt32 TimeFieldLimit(HWND d, int item)
{
    switch (item) {
    case kItemHour: return 31;
    case kItemMinute:
    case kItemSecond: return 59;
    case kItemFrame: return FramesPerSecond(CheckedRate(d)) - 1;
    default: return 79;
    }
}

// Reads the minute and second as they stand in the dialog, so the result changes while they are
// being typed.
SInt32 FrameMinimum(HWND d)
{
    return DropFrameMinimum(CheckedRate(d), GetDlgItemSigned(d, kItemSecond), GetDlgItemSigned(d, kItemMinute));
}

// The spin's range follows the field that has the focus.
void SpinRange(HWND d, int item, SInt32* lo, SInt32* hi)
{
    *lo = item == kItemFrame ? FrameMinimum(d) : 0;
    if (item >= kItemHour && item <= kItemBit) *hi = TimeFieldLimit(d, item);
    else if (item == kItemWait) *hi = 20;
    else if (item == kItemTolerance) *hi = kMaxTolerance;
    else *hi = kMaxWaitSeconds;
}

// A frame number that drop-frame time skips is raised to the first one that exists.
void RaiseDroppedFrame(HWND d, MtcState* st)
{
    // With drop frame checked, minute 1, second 0 and frame 0 become frame 2; at minute 10 the
    // minimum is 0 and the field stays.
    const SInt32 minimum = FrameMinimum(d);
    if (GetDlgItemSigned(d, kItemFrame) >= minimum) return;
    st->filling = true;
    SetDlgItemSigned(d, minimum, kItemFrame);
    st->filling = false;
}

void FillMtc(HWND d, MtcState* st)
{
    // Minute and second are written before the frame. Without the flag their change messages would
    // run the drop-frame check against a frame field not yet filled.
    st->filling = true;
    const int rate = std::clamp<int>(gSmpteRateIndex, 0, 3);
    CheckRadioButton(d, kItemFirstRate, kItemFirstRate + 3, kItemFirstRate + rate);
    // Without a current section the five time fields show 0, and StoreMtc then skips the start
    // time.
    const UInt8* start = gCurrentSection ? gCurrentSection->smpteStart : nullptr;
    for (int i = 0; i < 5; ++i) SetDlgItemSigned(d, start ? start[i] : 0, kItemHour + i);
    SetDlgItemSigned(d, GetMinimumWait() / 60, kItemWait);
    SetDlgItemSigned(d, PrefU16(kPrefMtcTolerance), kItemTolerance);
    SetDlgItemCheck(d, kItemMessages, (PrefU8(kPrefMtcMessages) & 1) != 0);
    SendDlgItemMessageA(d, kItemSpin, UDM_SETRANGE32, 0, 31);
    st->filling = false;
}

void StoreMtc(HWND d)
{
    const UInt8 messages = PrefU8(kPrefMtcMessages);
    // Only bit 0 belongs to this check box; the other bits of the byte are carried over.
    SetPrefU8(kPrefMtcMessages, static_cast<UInt8>(IsDlgItemChecked(d, kItemMessages) ? messages | 1 : messages & ~1));
    const int rate = CheckedRate(d);
    // The rate is set before the start time is applied below, so the section already carries the
    // new rate by then.
    if (rate != gSmpteRateIndex) SetSmpteRate(rate);
    if (gCurrentSection) {
        UInt8* start = gCurrentSection->smpteStart;
        for (int item = kItemHour; item <= kItemBit; ++item) {
            const SInt32 lo = item == kItemFrame ? FrameMinimum(d) : 0;
            // A field typed but never checked is caught here: at 24 frames per second a frame of
            // 29 is stored as 23.
            start[item - kItemHour] = static_cast<UInt8>(ClampWithBeep(lo, TimeFieldLimit(d, item), GetDlgItemSigned(d, item)));
        }
        ApplySectionSmpteStart();
    }
    SetMinimumWait(ClampWithBeep(0, kMaxWaitSeconds, GetDlgItemSigned(d, kItemWait)));
    SetPrefU16(kPrefMtcTolerance, static_cast<UInt16>(ClampWithBeep(0, kMaxTolerance, GetDlgItemSigned(d, kItemTolerance))));
    MarkDocumentDirty();
    RefreshSongViews(false);
}

INT_PTR CALLBACK MtcSetupProc(HWND d, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<MtcState*>(BeginDialogProc(d, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG: FillMtc(d, st); return TRUE;
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.code != UDN_DELTAPOS || nm->hdr.idFrom != static_cast<UINT_PTR>(kItemSpin)) return FALSE;
        SInt32 lo = 0, hi = 0;
        SpinRange(d, st->focused, &lo, &hi);
        // The step is added to the focused field rather than to a position of the spin itself. At
        // 25 frames per second, frame 24 plus 1 stays 24.
        SetDlgItemSigned(d, std::clamp(GetDlgItemSigned(d, st->focused) + nm->iDelta, lo, hi), st->focused);
        SelectAllDlgItemText(d, st->focused);
        // A dialog procedure passes its notification result through DWLP_MSGRESULT; nonzero keeps
        // the spin from moving its own position as well.
        SetWindowLongPtrA(d, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        const int code = HIWORD(wparam);
        if (code == EN_SETFOCUS) {
            st->focused = item;
            SInt32 lo = 0, hi = 0;
            SpinRange(d, item, &lo, &hi);
            SendDlgItemMessageA(d, kItemSpin, UDM_SETRANGE32, static_cast<WPARAM>(lo), hi);
            return TRUE;
        }
        if (code == EN_CHANGE) {
            // The frame field is left out on purpose: in a drop-frame minute, typing 15 begins
            // with 1, which would be raised to 2 at once. It is checked when it loses the focus.
            if (!st->filling && (item == kItemMinute || item == kItemSecond)) RaiseDroppedFrame(d, st);
            return TRUE;
        }
        if (code == EN_KILLFOCUS) {
            if (item == kItemFrame) RaiseDroppedFrame(d, st);
            return TRUE;
        }
        // Switching to drop frame can make the present frame number invalid. A number too high for
        // the new rate is not lowered here; StoreMtc does that.
        if (code == BN_CLICKED && item >= kItemFirstRate && item <= kItemFirstRate + 3) {
            RaiseDroppedFrame(d, st);
            return TRUE;
        }
        return EndOnOkOrCancel(d, wparam, [&] { StoreMtc(d); });
    }
    default: return FALSE;
    }
}

}  // namespace

int FramesPerSecond(int rateIndex) { return rateIndex == 0 ? 24 : rateIndex == 1 ? 25 : 30; }

// Minute 11 at second 0 gives 2 since 11 % 10 is 1; minute 20 gives 0.
int DropFrameMinimum(int rateIndex, int second, int minute)
{
    return rateIndex == 2 && second == 0 && minute % 10 != 0 ? 2 : 0;
}

void SetSmpteRate(SInt32 index)
{
    // The range is tested before narrowing, since 256 cast to a byte would pass as index 0.
    const UInt8 rate = static_cast<UInt8>(index < 0 || index > 3 ? 3 : index);
    gSongHeader.smpteRate = rate;
    if (gCurrentSection) gCurrentSection->smpteRate = rate;
    SetSmpteFrameRate(rate);
}

bool RunMtcSetupDialog()
{
    // The state can live on the stack because the modal call returns only after the dialog has
    // closed.
    MtcState st;
    return RunModalDialog(kMtcTemplate, MtcSetupProc, &st) == IDOK;
}
