// The Record Loop window (see the header).

#include "midi/RecordLoopWindow.h"

#include <cstdio>

#include "midi/Recording.h"
#include "shell/AppGlobals.h"
#include "shell/WindowKinds.h"

namespace {

constexpr SInt16 kRecordLoopTemplate = 462;
enum : int {
    kItemMuteLast = 1,
    kItemRejectLast = 2,
    kItemRemaining = 5,
    kItemPause = 6,
};

WindowRecord gRecord;

HWND Dialog() { return gRecordLoopWindow ? gRecordLoopWindow->window : nullptr; }

INT_PTR CALLBACK RecordLoopProc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND: {
        if (HIWORD(wparam) != BN_CLICKED) return FALSE;
        const int item = LOWORD(wparam);
        // Items 1 and 2 are the ids Return and Escape stand for in a dialog: a take is only
        // muted or rejected by its own button, never by a key.
        if ((item == kItemMuteLast || item == kItemRejectLast) && (GetKeyState(VK_RETURN) < 0 || GetKeyState(VK_ESCAPE) < 0))
            return TRUE;
        RecordLoopCommand(item);
        return TRUE;
    }
    case WM_CLOSE:
        ShowWindow(dialog, SW_HIDE);
        gVisibleWindowMask &= ~(1u << (kRecordLoopKind - 1));
        return TRUE;
    case WM_DESTROY:
        if (gRecordLoopWindow == &gRecord) {
            RemoveModelessRecord(&gRecord);
            gRecordLoopWindow = nullptr;
            gRecord.window = nullptr;
        }
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace

void CreateRecordLoopWindow()
{
    if (gRecordLoopWindow) return;
    if (!CreateModelessKindWindow(kRecordLoopTemplate, RecordLoopProc, kRecordLoopKind, &gRecord)) return;
    gRecordLoopWindow = &gRecord;
    UpdateRecordLoopWindow();
}

HWND RecordLoopWindowHandle() { return Dialog(); }

void UpdateRecordLoopWindow()
{
    HWND d = Dialog();
    if (!d) return;
    char count[16];
    std::snprintf(count, sizeof count, "%u", IsLoopRecording() ? RemainingLoopTakes() : 0u);
    SetDlgItemTextA(d, kItemRemaining, count);
    // A static's new text is drawn at the next paint only; without this the
    // count would show the pass before the one just taken.
    InvalidateRect(GetDlgItem(d, kItemRemaining), nullptr, TRUE);
    const bool last = LastLoopTakeTrack() >= 0;
    // The first word says what a click does to the last take.
    SetDlgItemTextA(d, kItemMuteLast, last && IsLastTakeMuted() ? "Play Last Track" : "Mute Last Track");
    EnableWindow(GetDlgItem(d, kItemMuteLast), last);
    EnableWindow(GetDlgItem(d, kItemRejectLast), last);
    SetDlgItemTextA(d, kItemPause, IsRecordPaused() ? "Record" : "Pause Recording");
    EnableWindow(GetDlgItem(d, kItemPause), IsLoopRecording());
}

void ShowRecordLoopWindow()
{
    if (!gRecordLoopWindow) return;
    UpdateRecordLoopWindow();
    SelectWindowRecord(gRecordLoopWindow);
}

void HideRecordLoopWindow()
{
    UpdateRecordLoopWindow();
    HWND d = Dialog();
    if (!d) return;
    ShowWindow(d, SW_HIDE);
    gVisibleWindowMask &= ~(1u << (kRecordLoopKind - 1));
}

void RecordLoopCommand(int item)
{
    switch (item) {
    case kItemMuteLast: ToggleLastTakeMute(); break;
    case kItemRejectLast: RejectLastTake(); break;
    case kItemPause: SetRecordPaused(!IsRecordPaused()); break;
    default: break;
    }
    UpdateRecordLoopWindow();
}
