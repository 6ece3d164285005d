// The progress window and message pumping.

#include "shell/ProgressWindow.h"

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacResources.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/ErrorReporter.h"
#include "shell/MessageLoop.h"
#include "shell/ModifierKeys.h"
#include "shell/PStrings.h"
#include "shell/PlatformUtilities.h"
#include "shell/WindowKinds.h"

#include <cstdio>
#include <cstring>
#include <string>

// Keeps one progress window's state in gProgress and runs the message pump that lets it respond.
// Opening creates the dialog, disables the windows behind it and sets the range. Position reports
// then redraw the bar and pump, and during that pump ProgressProc turns a press of Stop into
// gProgress.result. The press ends nothing by itself: the operation has to check the code that
// each report returns and call CloseProgressWindow, which enables the windows again. Handlers run
// inside the pump, so program state can change across a report.
bool gProgressBusy = false;

namespace {

// One static instance serves every opening. The modeless list holds the address of its record, so
// the record must leave that list before it is reset.
struct ProgressState {
    WindowRecord record;
    bool up = false;
    // The range and the position in the caller's own units. start equal to total means an
    // indeterminate range, which also keeps the divisions by total - start from dividing by zero.
    SInt64 start = 0, total = 0, done = 0;
    // Stays set after the window closes, until TakeProgressResult or the next opening clears it.
    OSErr result = 0;
    // Ticks (sixtieths of a second) that must be exceeded between two redraws; 15 is a quarter of
    // a second.
    UInt8 step = 15;
    UInt32 lastUpdate = 0;
    double startTime = 0;  // ticks, at the first position report (0 before)
    UInt32 lastTimeDisplay = 0;
    std::string title;
    // Bit n stands for a window of kind n that DisableModelessWindows met, kept so that closing
    // can enable it again.
    UInt32 disabledMask = 0;
    // True only if opening itself disabled the main window, so closing does not enable one that
    // was already disabled.
    bool disabledFrame = false;
    SInt16 templateId = kProgressTemplate;
};
ProgressState gProgress;

HWND ProgressHwnd() { return gProgress.up ? gProgress.record.window : nullptr; }

void SetItemText(int item, const std::string& text)
{
    if (HWND w = ProgressHwnd()) SetDlgItemTextA(w, item, text.c_str());
}

// Rounds to the nearest second before choosing the form, so 3599.6 becomes 3600 and reads
// "1:00:00", while 75.4 reads "1:15".
std::string TimeText(double seconds)
{
    if (seconds < 0) seconds = 0;
    const long total = static_cast<long>(seconds + 0.5);
    char t[32];
    if (total >= 3600)
        std::snprintf(t, sizeof t, "%ld:%02ld:%02ld", total / 3600, (total / 60) % 60, total % 60);
    else
        std::snprintf(t, sizeof t, "%ld:%02ld", total / 60, total % 60);
    return t;
}

// Scales the position to the bar's fixed range, because a 64-bit range need not fit the control's
// 32-bit one. With 16384 done of 0 to 65536 the fraction is 0.25 and pos is 8191; the bar is sent
// 8192, 8190 and then 8191.
void UpdateBar()
{
    HWND w = ProgressHwnd();
    // An indeterminate range shows its marquee instead; it has no position to divide out.
    if (!w || gProgress.total == gProgress.start || gProgress.templateId != kProgressTemplate) return;
    HWND bar = GetDlgItem(w, kProgressBarItem);
    if (!bar) return;
    const double fraction = static_cast<double>(gProgress.done - gProgress.start) /
                            static_cast<double>(gProgress.total - gProgress.start);
    const int pos = static_cast<int>(fraction * kProgressBarRange);
    // Set past the position and back, so the bar shows the new position at once.
    if (gProgress.done < gProgress.total) {
        SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(pos + 1), 0);
        SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(pos > 0 ? pos - 1 : 0), 0);
    }
    SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(pos), 0);
    UpdateWindow(bar);
}

void ShowTimes()
{
    if (!ProgressHwnd() || gProgress.total == gProgress.start) return;
    const UInt32 now = TickCount();
    // Zero marks "not started", so a tick count that happens to be 0 is stored as 1.
    if (gProgress.startTime == 0) gProgress.startTime = now ? now : 1;
    // Refreshes the texts at most twice a second; the unsigned difference stays right when the
    // tick count wraps.
    if (now - gProgress.lastTimeDisplay < 30) return;
    gProgress.lastTimeDisplay = now;
    const double elapsed = (now - gProgress.startTime) / 60.0;
    const double f = static_cast<double>(gProgress.done - gProgress.start) /
                     static_cast<double>(gProgress.total - gProgress.start);
    // Estimates from the average speed so far: 10 seconds for a quarter of the range gives 10 /
    // 0.25 - 10, or 30 seconds left. The first half second is skipped, and f must be above 0
    // because it is the divisor.
    if (elapsed > 0.5 && f > 0) {
        SetItemText(kProgressRemainingItem, TimeText(elapsed / f - elapsed));
        SetItemText(kProgressElapsedItem, TimeText(elapsed));
    }
}

void DispatchOneProgressMessage()
{
    HWND w = ProgressHwnd();
    if (!w) return;
    MSG m;
    // The window filter takes messages of the dialog and its children only, so this step cannot
    // run input meant for other windows.
    if (PeekMessageA(&m, w, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessageA(w, &m)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
}

INT_PTR CALLBACK ProgressProc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND:
        // Stop and the Escape key's IDCANCEL only record a result. The window stays up until the
        // operation notices and closes it.
        if (LOWORD(wparam) == kProgressStopItem || LOWORD(wparam) == IDCANCEL) {
            SetProgressResult(2);
            return TRUE;
        }
        if (LOWORD(wparam) == IDOK) {
            SetProgressResult(8);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        SetProgressResult(2);
        return TRUE;
    case WM_DESTROY:
        // Covers destruction from outside CloseProgressWindow too: the record leaves the modeless
        // list while its window handle is still set. The comparison ignores a dialog that is not
        // the recorded one.
        if (gProgress.record.window == dialog) {
            RemoveModelessRecord(&gProgress.record);
            gProgress.up = false;
            gProgressWindowUp = false;
            gProgress.record.window = nullptr;
        }
        return FALSE;
    default: return FALSE;
    }
}

HWND CreateProgressDialog(SInt16 templateId, HWND owner)
{
    // The earlier value is put back rather than 0, since the caller may already be busy.
    const UInt8 busy = gBusyFlag;
    gBusyFlag = 1;
    HWND w = CreateDialogParamA(gAppInstance, MAKEINTRESOURCEA(templateId), owner ? owner : gMainWindow, ProgressProc,
                                0);
    gBusyFlag = busy;
    if (!w) return nullptr;
    gProgress.record = WindowRecord{};
    gProgress.record.window = w;
    gProgress.record.kind = kProgressKind;
    SetPropA(w, "MWID", reinterpret_cast<HANDLE>(static_cast<intptr_t>(kProgressKind)));
    AddModelessRecord(&gProgress.record);
    gProgress.up = true;
    gProgress.templateId = templateId;
    gProgressWindowUp = true;
    return w;
}

// The first visible standard dialog after the frame that is not one of the program's windows.
HWND FrontStandardDialog()
{
    // Walks the top-level windows from the top of the z-order, so the first match is the frontmost
    // one. "#32770" is the class Windows gives its dialogs.
    for (HWND w = gMainWindow ? GetWindow(gMainWindow, GW_HWNDFIRST) : nullptr; w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (w == gMainWindow || !IsWindowVisible(w)) continue;
        char cls[32] = "";
        GetClassNameA(w, cls, sizeof cls);
        const SInt16 kind = GetWindowKindOfWindow(w);
        if (std::strcmp(cls, "#32770") == 0 && !(kind >= 3 && kind <= 23) && w != ProgressHwnd()) return w;
    }
    return nullptr;
}

}  // namespace

// ---- Opening and closing ------------------------------------------------------------------------------

OSErr OpenProgressWindow(SInt16 message, SInt64 start, SInt64 total, const Point* position, UInt8 step,
                         SInt16 templateId, HWND owner)
{
    // There is one state for all openings, so a window still up is closed first, before its result
    // and disabled-window mask are overwritten.
    if (ProgressHwnd()) CloseProgressWindow();
    gProgress.result = 0;
    gProgress.step = step;
    const SInt16 id = templateId ? templateId : kProgressTemplate;
    HWND w = CreateProgressDialog(id, owner);
    if (!w) return resNotFound;
    if (position && !(position->h == -1 && position->v == -1)) {
        SetWindowPos(w, nullptr, position->h, position->v, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (owner) {
        PositionWindowOver(w, owner, true);
    } else if (HWND dialog = FrontStandardDialog()) {
        PositionWindowOver(w, dialog, true);
    }
    const bool indeterminate = total == start;
    if (id == kProgressTemplate) {
        if (indeterminate) {
            ShowWindow(GetDlgItem(w, kProgressBarItem), SW_HIDE);
            HWND marquee = GetDlgItem(w, kProgressMarqueeItem);
            ShowWindow(marquee, SW_SHOW);
            SendMessageA(marquee, PBM_SETMARQUEE, TRUE, 30);
            for (int item : {kProgressElapsedLabelItem, kProgressElapsedItem, kProgressRemainingLabelItem,
                             kProgressRemainingItem})
                ShowWindow(GetDlgItem(w, item), SW_HIDE);
            ShowWindow(GetDlgItem(w, kProgressIndeterminateItem), SW_SHOW);
        } else {
            ShowWindow(GetDlgItem(w, kProgressMarqueeItem), SW_HIDE);
            ShowWindow(GetDlgItem(w, kProgressIndeterminateItem), SW_HIDE);
            SendMessageA(GetDlgItem(w, kProgressBarItem), PBM_SETRANGE32, 0, kProgressBarRange);
        }
    }
    // Under a modal dialog the windows stay as they are: the dialog has them disabled already.
    gProgress.disabledFrame = false;
    gProgress.disabledMask = 0;
    // The frame and the modeless windows are disabled so that input dispatched by later pumps
    // cannot start other work in them while the operation is on the stack.
    if (gModalDialogState == 0 && gMainWindow) {
        if (IsWindowEnabled(gMainWindow)) {
            EnableWindow(gMainWindow, FALSE);
            gProgress.disabledFrame = true;
        }
        gProgress.disabledMask = DisableModelessWindows(gMainWindow, 0, false);
    }
    if (message >= 1 && message <= 39 && id == kProgressTemplate) {
        // GetProgressString fills gScratchString, the title is appended there and
        // SetProgressMessageItem shows it, so nothing in between may use that buffer. Message 26
        // with a file reads like "Exporting Audio: name". The "\x02" is the Pascal length byte of
        // ": ".
        GetProgressString(message);
        if (!gProgress.title.empty()) {
            AppendPString(gScratchString, reinterpret_cast<ConstStr255Param>("\x02: "));
            Str255 t;
            CToPString(gProgress.title.c_str(), t);
            AppendPString(gScratchString, t);
        }
        SetProgressMessageItem(true);
    }
    gProgress.start = gProgress.done = start;
    gProgress.total = total;
    gProgress.startTime = 0;
    gProgress.lastTimeDisplay = 0;
    gProgress.lastUpdate = TickCount();
    ShowWindow(w, SW_SHOW);
    UpdateBar();
    // Lets the new dialog handle up to 16 waiting messages before the work starts; a Stop pressed
    // this early is already in the returned result.
    for (int i = 0; i < 16; ++i) DispatchOneProgressMessage();
    UpdateWindow(w);
    return gProgress.result;
}

OSErr BeginProgress(SInt16 message, SInt64 start, SInt64 total, SInt16 templateId)
{
    return OpenProgressWindow(message, start, total, nullptr, 15, templateId, nullptr);
}

void ProgressCommand(int kind, SInt64 value, SInt16 message, const FSSpec* file)
{
    switch (kind) {
    case 0:
        // Set before opening and cleared only after closing, because both dispatch messages and
        // handlers run then should see the flag.
        gProgressBusy = true;
        if (file) {
            SetProgressTitleFromSpec(file);
            // Kind 0 always uses the range 0 to 65536, so a later kind 1 with value 32768 means
            // half done.
            OpenProgressWindow(26, 0, 65536, nullptr, 15, 0, nullptr);
        } else {
            OpenProgressWindow(message, 0, 65536, nullptr, 15, 0, nullptr);
        }
        break;
    case 1: SetProgressPosition(value); break;
    case 2:
        CloseProgressWindow();
        gProgressBusy = false;
        break;
    default: break;
    }
}

// Must run before the window opens, since the title is read only there. It outlives the window;
// passing null is what clears it.
void SetProgressTitleFromSpec(const FSSpec* spec)
{
    if (!spec) {
        gProgress.title.clear();
        gProgress.title.shrink_to_fit();
        return;
    }
    Str255 name;
    GetSpecFileName(spec, name, 255, false);
    gProgress.title.assign(reinterpret_cast<const char*>(name + 1), name[0]);
    if (gProgress.title.empty()) gProgress.title.assign(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]);
}

// Takes effect at the next report. The choice between bar and marquee was made at opening and is
// not revisited.
void SetProgressTotal(SInt64 total) { gProgress.total = total; }
bool IsProgressIndeterminate() { return gProgress.total == gProgress.start; }

StringPtr GetProgressString(SInt16 n)
{
    GetIndString(gScratchString, kProgressStrings, n);
    // Returns the shared buffer itself, so the text lasts only until gScratchString is next
    // written.
    return gScratchString;
}

void SetProgressMessageItem(bool main)
{
    HWND w = ProgressHwnd();
    if (!w) return;
    // Room for the 255 characters a Pascal string can hold, plus the terminator.
    char text[257];
    PToCString(gScratchString, text);
    SetDlgItemTextA(w, main ? kProgressMessageItem : kProgressIndeterminateItem, text);
}

// Reads and clears in one step, so a stop is not seen again by the next operation.
OSErr TakeProgressResult()
{
    const OSErr r = gProgress.result;
    gProgress.result = 0;
    return r;
}

// Maps the dialog's end codes 2 and 8 to their constants; another value is stored as the error
// code itself, and 0 clears the result.
void SetProgressResult(int code)
{
    if (code == 2) gProgress.result = kProgressStopped;
    else if (code == 8) gProgress.result = kProgressOtherEnd;
    else gProgress.result = static_cast<OSErr>(code);
}

WindowRecord* GetProgressWindow() { return gProgress.up ? &gProgress.record : nullptr; }

bool IsProgressWindow(GrafPtr port)
{
    return port && gProgress.up && PortWindow(port) == gProgress.record.window;
}

OSErr SetProgressPosition(SInt64 done)
{
    if (!ProgressHwnd() || gProgress.result == memFullErr) return gProgress.result;
    if (done < gProgress.start) done = gProgress.start;
    // A total below start sets no upper limit. In an indeterminate range both limits meet and done
    // stays at start.
    if (done > gProgress.total && gProgress.total >= gProgress.start) done = gProgress.total;
    gProgress.done = done;
    ShowTimes();
    const UInt32 now = TickCount();
    // Cheap to call often: between redraws a report only stores the position and checks the time
    // texts.
    if (now - gProgress.lastUpdate > gProgress.step) {
        // Stored before pumping, so a report made by a handler inside the pump is held back by the
        // step instead of pumping again at once.
        gProgress.lastUpdate = now;
        UpdateBar();
        DispatchOneProgressMessage();
        // 0xFFBF is everything but the paint bit, so no paint messages are fetched while drawing
        // is suspended.
        PumpPendingMessages(gDrawingSuspended ? 0xFFBF : 0xFFFF);
    }
    // Read after the pump, so a Stop pressed during this very report is returned at once.
    return gProgress.result;
}

OSErr AdvanceProgress(SInt64 delta) { return SetProgressPosition(gProgress.done + delta); }

void CloseProgressWindow()
{
    HWND w = ProgressHwnd();
    if (!w || gProgress.result == memFullErr) return;
    UpdateBar();
    for (int i = 0; i < 2; ++i) {
        // Zero makes the time since the last update exceed the step, so AdvanceProgress(0) redraws
        // and pumps both times.
        gProgress.lastUpdate = 0;
        AdvanceProgress(0);
        Sleep(2);
    }
    // Windows are enabled before the dialog is destroyed; otherwise Windows would find the owner
    // disabled and could activate another program's window.
    DisableModelessWindows(nullptr, gProgress.disabledMask, true);
    gProgress.disabledMask = 0;
    if (gProgress.disabledFrame && gMainWindow) EnableWindow(gMainWindow, TRUE);
    gProgress.disabledFrame = false;
    // The pumping above may already have destroyed the dialog, hence the test. DestroyWindow runs
    // the WM_DESTROY case at once, which takes the record off the modeless list.
    if (IsWindow(w)) DestroyWindow(w);
    gProgress.up = false;
    gProgressWindowUp = false;
    gProgress.record.window = nullptr;
}

// Uses the shared state but disables no windows. Its template is not kProgressTemplate, so
// UpdateBar leaves this bar alone and the caller moves it through *bar.
HWND OpenPluginLoadingWindow(int range, HWND* bar)
{
    if (ProgressHwnd()) CloseProgressWindow();
    gProgress.result = 0;
    HWND w = CreateProgressDialog(kPluginLoadingTemplate, nullptr);
    if (!w) return nullptr;
    HWND b = GetDlgItem(w, 3);
    SendMessageA(b, PBM_SETRANGE32, 0, range);
    SendMessageA(b, PBM_SETMARQUEE, FALSE, 0);
    if (bar) *bar = b;
    PositionWindowOver(w, gMainWindow, true);
    ShowWindow(w, SW_SHOW);
    UpdateWindow(w);
    return w;
}

// The mask records window kinds, not handles: kinds 5 and 7 give 0xA0. Restoring looks each kind
// up again, so one whose window has gone is skipped.
UInt32 DisableModelessWindows(HWND after, UInt32 mask, bool restore)
{
    if (restore) {
        for (int kind = 3; kind <= 23; ++kind)
            if (mask & (1u << kind))
                if (WindowRecord* r = WindowForKind(static_cast<SInt16>(kind)); r && r->window) EnableWindow(r->window, TRUE);
        return mask;
    }
    if (!after) return mask;
    for (HWND w = GetWindow(after, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (!IsWindowVisible(w)) continue;
        const bool popupOfFrame = (GetWindowLongA(w, GWL_STYLE) & WS_POPUP) && GetWindow(w, GW_OWNER) == gMainWindow;
        // The progress window is passed over so that Stop stays usable; any other visible window
        // that is not a popup owned by the frame ends the walk.
        if (!popupOfFrame || w == ProgressHwnd()) {
            if (w == ProgressHwnd()) continue;
            break;
        }
        const SInt16 kind = GetWindowKindOfWindow(w);
        if (kind >= 0 && kind <= 23) mask |= 1u << kind;
        if (kind != kSplashKind) EnableWindow(w, FALSE);
    }
    return mask;
}

// ---- Pumping -------------------------------------------------------------------------------------------------

void PumpPendingMessages(UInt32 mask)
{
    const UInt8 busy = gBusyFlag;
    gBusyFlag = 1;
    for (int round = 0; round < 6 && !gQuitting; ++round) {
        MSG m;
        if (mask == 0xFFFF) {
            if (!PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) break;
            DispatchAppMessage(&m);
            // The dispatched message may have destroyed the frame. The process then ends here
            // instead of returning into an operation whose windows are gone.
            if (gMainWindow && !IsWindow(gMainWindow)) ExitProcess(2);
            // The filter is a numeric range, so it also lets through messages between the keyboard
            // and mouse ones, such as WM_TIMER.
            if (PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_MOUSELAST, PM_REMOVE)) DispatchAppMessage(&m);
            // PeekMessage does not remove a WM_PAINT until its window is validated, so the limit
            // of 8 stops an endless loop.
            for (int i = 0; i < 8 && PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); ++i) DispatchAppMessage(&m);
            continue;
        }
        if (mask & 0x40) {
            if (PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
                DispatchAppMessage(&m);
            else
                mask &= ~0x40u;
        }
        if (mask & 0x100) {
            if (PeekMessageA(&m, nullptr, WM_ACTIVATE, WM_ACTIVATE, PM_REMOVE) ||
                PeekMessageA(&m, nullptr, WM_CHILDACTIVATE, WM_CHILDACTIVATE, PM_REMOVE))
                DispatchAppMessage(&m);
            else
                mask &= ~0x100u;
        }
        if (mask & 0x1E) {
            if (PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_MOUSELAST, PM_REMOVE))
                DispatchAppMessage(&m);
            else if (!(mask & 0x140))
                break;
        } else if (!(mask & 0x140)) {
            break;
        }
    }
    gBusyFlag = busy;
}

// Handlers run by the pump may replace gCurrentEvent, so a caller still working on an event gets
// its own back.
void PumpMessagesKeepEvent(UInt32 mask)
{
    const EventRecord saved = gCurrentEvent;
    PumpPendingMessages(mask);
    gCurrentEvent = saved;
}

// 0x140 joins paints (0x40) and activations (0x100), leaving keyboard and mouse input in the
// queue.
void PumpUpdateAndActivate() { PumpPendingMessages(0x140); }
