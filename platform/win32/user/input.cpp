// Activation, focus, capture, the keyboard state and virtual keys, and the routing of the
// display's input to windows as Win32 messages.

#include "platform/win32/Raster.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace velto::win32 {

// Turns raw mouse, key and window events into Win32 messages, and keeps the state that the
// activation, focus, capture and key functions answer from. An event first updates the shared
// cursor and key table, then a target window is chosen from the capture, the hit test, the focus
// or the active window, and the finished message goes to PostInput. Activation comes before focus:
// SetFocus activates the top-level window first, and activating a window gives it the focus when
// none lies inside it. Sent messages run window code that may destroy windows, so handles are
// looked up again after many of the sends. Mouse-leave tracking and the virtual-key table sit
// beside this, the latter serving both scan-code lookup and TranslateMessage.
std::recursive_mutex& UserLock();
Window* DeepestWindowAt(Window* top, POINT screen);
void PostInput(Window* w, UINT message, WPARAM wParam, LPARAM lParam, POINT screen);
void PostInputFirst(Window* w, UINT message, WPARAM wParam, LPARAM lParam, POINT screen);

// A top-level window or null: SetActiveInternal climbs from a child to its top-level window before
// storing it here.
Window* gActive = nullptr;
// The window that InputKey sends keys to. While it is null, keys go to gActive as system keys.
Window* gFocus = nullptr;
// While this is set, InputMouse skips the hit test and sends mouse messages here in client
// coordinates, wherever the pointer is.
Window* gCapture = nullptr;
// The last window that SetActiveInternal made active. It is kept when the application loses the
// activation, unlike gActive.
Window* gForeground = nullptr;

namespace {
// As the devices report them now. Written by the input thread, read from any thread (the MIDI
// timer polls the computer keyboard through GetAsyncKeyState), so each byte is atomic.
std::atomic<BYTE> gKeys[256];
// Set at each press, cleared when GetAsyncKeyState reports it: a key pressed and let go between
// two polls (a quick tap, or both messages taken in one go under load) is still seen once.
std::atomic<BYTE> gPressedSinceAsked[256];
BYTE gSyncKeys[256];  // as of the last input message taken from a queue
// In screen coordinates. InputMouse and SetCursorPos write it, and InputKey passes it along as the
// point of key messages.
POINT gCursor{0, 0};
// Makes WM_ACTIVATEAPP go out once per change: a move of the activation between two windows of the
// application does not send it again.
bool gAppActive = false;

// The last press that could become the first half of a double click. A null window means that the
// next press starts afresh.
struct LastClick {
    Window* w = nullptr;
    UINT message = 0;
    DWORD time = 0;
    POINT at{0, 0};
} gLastClick;

Window* LastMouseWindow = nullptr;

// Tests the high bit of the live table. The index is not checked, so vk must lie in 0 to 255.
bool Down(int vk) { return (gKeys[vk].load(std::memory_order_relaxed) & 0x80) != 0; }

// Mouse-leave tracking: per thread, the window waiting for its WM_MOUSELEAVE.
std::mutex gTrackLock;
// Keyed by the thread that owns the window, so a thread has at most one tracked window. gTrackLock
// guards it.
std::map<DWORD, Window*> gLeaveTrack;

// Whether the mouse is over the client area of the window itself (not a child, not its frame).
bool MouseInClient(Window* w)
{
    if (!IsWindowVisible(w->handle()) || w->minimized)
        return false;
    // A child or another window on top at the cursor makes the deepest window differ from w, which
    // counts as outside.
    if (DeepestWindowAt(TopLevelOf(w), gCursor) != w)
        return false;
    // The client rectangle comes relative to the top-level window, so that window's screen origin
    // is added before it is compared with the screen cursor.
    RECT c = ClientRectInTop(w);
    POINT o = TopOriginOnScreen(TopLevelOf(w));
    OffsetRect(&c, o.x, o.y);
    return PtInRect(&c, gCursor) != FALSE;
}

// Ends the tracking of every window that `gone` says the mouse has left, posting WM_MOUSELEAVE.
template <class F>
void EndTracking(F gone)
{
    // The windows are judged outside the tracking lock: judging takes the window lock, which
    // is held around MouseTrackGone.
    std::vector<std::pair<DWORD, Window*>> tracked;
    {
        std::lock_guard<std::mutex> g(gTrackLock);
        tracked.assign(gLeaveTrack.begin(), gLeaveTrack.end());
    }
    std::vector<HWND> left;
    for (auto& [thread, w] : tracked) {
        // A window that no longer exists is dropped from the tracking without a message, whatever
        // `gone` would say of it.
        bool live = WindowOf(w->handle()) != nullptr;
        if (live && !gone(w))
            continue;
        std::lock_guard<std::mutex> g(gTrackLock);
        // The lock was let go after the copy was taken, so the entry is looked up again and is
        // erased only if it still names the same window.
        auto it = gLeaveTrack.find(thread);
        if (it == gLeaveTrack.end() || it->second != w)
            continue;  // changed meanwhile
        gLeaveTrack.erase(it);
        if (live)
            left.push_back(w->handle());
    }
    // Posted after the lock is released, from handles rather than window pointers.
    for (HWND h : left)
        PostMessageA(h, WM_MOUSELEAVE, 0, 0);
}

void CheckMouseLeave()
{
    // A window that holds the capture keeps its tracking even while the pointer is outside it.
    EndTracking([](Window* w) { return gCapture != w && !MouseInClient(w); });
}

WPARAM MouseKeys()
{
    // Read from the live table after InputMouse has updated it, so WM_LBUTTONDOWN carries
    // MK_LBUTTON and the matching WM_LBUTTONUP does not.
    WPARAM k = 0;
    if (Down(VK_LBUTTON)) k |= MK_LBUTTON;
    if (Down(VK_RBUTTON)) k |= MK_RBUTTON;
    if (Down(VK_MBUTTON)) k |= MK_MBUTTON;
    if (Down(VK_XBUTTON1)) k |= MK_XBUTTON1;
    if (Down(VK_XBUTTON2)) k |= MK_XBUTTON2;
    if (Down(VK_SHIFT)) k |= MK_SHIFT;
    if (Down(VK_CONTROL)) k |= MK_CONTROL;
    return k;
}

void SetKey(int vk, bool down)
{
    if (down) {
        // The toggle bit flips only on the change from up to down, so auto-repeat leaves it alone.
        // Caps Lock from 0x00 goes to 0x81 when pressed, 0x01 when released, 0x80 at the next
        // press and 0x00 at the next release.
        if (!(gKeys[vk].load(std::memory_order_relaxed) & 0x80)) {
            gKeys[vk] ^= 0x01;
            gPressedSinceAsked[vk].store(1, std::memory_order_relaxed);
        }
        gKeys[vk] |= 0x80;
    } else {
        gKeys[vk] &= static_cast<BYTE>(~0x80);
    }
}

bool Disabled(Window* w)
{
    // A disabled ancestor disables its children too. The walk ends at the top-level window, so a
    // disabled owner does not count.
    for (; w; w = w->isChild() ? w->parent : nullptr)
        if (w->style & WS_DISABLED)
            return true;
    return false;
}

}  // namespace

void SnapshotKeys(std::array<BYTE, 256>* out)
{
    // Each byte is read atomically but the table as a whole is not, so a key that changes during
    // the copy may show either state.
    for (size_t i = 0; i < 256; ++i) (*out)[i] = gKeys[i].load(std::memory_order_relaxed);
}
// Replaces the table that GetKeyState, GetKeyboardState and TranslateMessage read, so that they
// agree with the message being handled and not with the keys at this instant.
void SetSyncKeys(const std::array<BYTE, 256>& keys) { std::memcpy(gSyncKeys, keys.data(), 256); }

void FocusGone(Window* w)
{
    // The pointers are cleared without any message being sent, since the window they name is going
    // away.
    if (gFocus == w)
        gFocus = nullptr;
    if (LastMouseWindow == w)
        LastMouseWindow = nullptr;
    if (gLastClick.w == w)
        gLastClick.w = nullptr;
    if (gForeground == w)
        gForeground = nullptr;
}

void SetActiveInternal(Window* w, bool byMouse)
{
    if (w)
        w = TopLevelOf(w);
    // Ends the call when nothing changes. This also stops a repeat when SetFocus, called at the
    // end of this function, looks at the active window again.
    if (w == gActive)
        return;
    Window* old = gActive;
    // The handles are taken before any message is sent: the handlers may destroy either window,
    // and a handle can still be checked with WindowOf.
    HWND oldH = old ? old->handle() : nullptr;
    HWND newH = w ? w->handle() : nullptr;
    // The old window hears of its loss while gActive still names it.
    if (old && WindowOf(oldH)) {
        SendMessageA(oldH, WM_NCACTIVATE, FALSE, 0);
        SendMessageA(oldH, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(newH));
    }
    if (!gAppActive && w) {
        // Set before the sends, so that a handler which activates another window does not start a
        // second round of WM_ACTIVATEAPP.
        gAppActive = true;
        for (Window* t : TopLevelWindows())
            SendMessageA(t->handle(), WM_ACTIVATEAPP, TRUE, 0);
    }
    // Stored before WM_ACTIVATE goes out, so that a handler calling GetActiveWindow or SetFocus
    // sees the new window.
    gActive = w;
    if (w) {
        gForeground = w;
        SendMessageA(newH, WM_NCACTIVATE, TRUE, 0);
        // The low word tells a click from other activation and the high word is 1 for a minimized
        // window. lParam names the window that lost the activation.
        SendMessageA(newH, WM_ACTIVATE, MAKEWPARAM(byMouse ? WA_CLICKACTIVE : WA_ACTIVE, w->minimized ? 1 : 0),
                     reinterpret_cast<LPARAM>(oldH));
        // Windows gives the focus to the activated window when it has none inside.
        if (WindowOf(newH) && (!gFocus || TopLevelOf(gFocus) != w))
            SetFocus(newH);
    }
}

void InputActivateApp(Window* top, bool active)
{
    if (active) {
        // A window that never takes the activation (a menu, a drop-down list) may still get
        // the desktop's focus for a moment: its owner is the one that is active.
        while (top && (top->exStyle & WS_EX_NOACTIVATE))
            top = top->owner;
        // With no visible window left after the climb to the owners, the activation stays as it
        // was.
        if (top && top->visible())
            SetActiveInternal(top, false);
        return;
    }
    // A second report of the loss does nothing, so the windows get their deactivation messages
    // once.
    if (!gAppActive)
        return;
    if (gActive && WindowOf(gActive->handle())) {
        SendMessageA(gActive->handle(), WM_NCACTIVATE, FALSE, 0);
        SendMessageA(gActive->handle(), WM_ACTIVATE, WA_INACTIVE, 0);
    }
    if (gFocus && WindowOf(gFocus->handle())) {
        Window* f = gFocus;
        // Cleared before WM_KILLFOCUS, so GetFocus gives null inside the handler.
        gFocus = nullptr;
        SendMessageA(f->handle(), WM_KILLFOCUS, 0, 0);
    }
    gActive = nullptr;
    gAppActive = false;
    for (Window* t : TopLevelWindows())
        SendMessageA(t->handle(), WM_ACTIVATEAPP, FALSE, 0);
}

// The window argument is read only when activating, so null will do here.
void InputFocusLost() { InputActivateApp(nullptr, false); }

void NoteMenuKeyTaken();

void InputMouse(Window* top, int x, int y, UINT message, WORD xbutton, int wheel)
{
    if (!top)
        return;
    // x and y are relative to the top-level window's corner, while hit tests and message points
    // use screen coordinates.
    POINT screen{top->rect.left + x, top->rect.top + y};
    gCursor = screen;
    // Done as soon as the cursor has its new place, and before a target is chosen, so a window
    // that the pointer left is told even if the event then reaches nobody.
    CheckMouseLeave();
    // A press while Alt is held makes the Alt an Alt-click: its release no longer opens the menu.
    if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN || message == WM_XBUTTONDOWN)
        NoteMenuKeyTaken();
    // The key table is updated before the target is known. A release over a disabled window, or
    // over none, still clears its button.
    switch (message) {
    case WM_LBUTTONDOWN: SetKey(VK_LBUTTON, true); break;
    case WM_LBUTTONUP: SetKey(VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN: SetKey(VK_RBUTTON, true); break;
    case WM_RBUTTONUP: SetKey(VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN: SetKey(VK_MBUTTON, true); break;
    case WM_MBUTTONUP: SetKey(VK_MBUTTON, false); break;
    case WM_XBUTTONDOWN: SetKey(xbutton == XBUTTON1 ? VK_XBUTTON1 : VK_XBUTTON2, true); break;
    case WM_XBUTTONUP: SetKey(xbutton == XBUTTON1 ? VK_XBUTTON1 : VK_XBUTTON2, false); break;
    default: break;
    }
    // With a capture the hit code stays HTCLIENT and no WM_NCHITTEST is sent.
    Window* target = gCapture;
    LRESULT hit = HTCLIENT;
    if (!target) {
        target = DeepestWindowAt(top, screen);
        if (!target)
            return;
        hit = SendMessageA(target->handle(), WM_NCHITTEST, 0,
                           MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
        // A child that answers HTTRANSPARENT passes the point to its parent, which is asked in
        // turn. The climb ends at a top-level window, whatever it answers.
        while (hit == HTTRANSPARENT && target->isChild()) {
            target = target->parent;
            hit = SendMessageA(target->handle(), WM_NCHITTEST, 0,
                               MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
        }
    }
    // Kept as a handle because the messages sent below can destroy the target. WindowOf tells
    // whether it is still there.
    HWND th = target->handle();
    if (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) {
        // Wheel messages go to the window under the mouse (as Windows 10 does), with screen
        // coordinates.
        Window* f = target;
        // The signed wheel distance travels as a word in the high half: -120 becomes 0xFF88.
        PostInput(f, message, MAKEWPARAM(static_cast<WORD>(MouseKeys()), static_cast<WORD>(wheel)),
                  MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)), screen);
        return;
    }
    bool press = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
                 message == WM_XBUTTONDOWN;
    // The event ends here, with a beep for a press and silently for a move or a release.
    if (Disabled(target)) {
        if (press)
            MessageBeep(0);
        return;
    }
    if (press && !gCapture) {
        Window* t = TopLevelOf(target);
        // A press on a child asks even when its top-level window is already active, so the child
        // can still eat the click.
        if (t != gActive || target->isChild()) {
            LRESULT ma = SendMessageA(th, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(t->handle()),
                                      MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(message)));
            // An answer of 0 counts as MA_ACTIVATE. WS_EX_NOACTIVATE overrides the answer, which
            // is how menu panels take clicks without becoming active.
            if ((ma == MA_ACTIVATE || ma == MA_ACTIVATEANDEAT || ma == 0) && t != gActive &&
                !(t->exStyle & WS_EX_NOACTIVATE))
                SetActiveInternal(t, true);
            // The press is dropped before it reaches gLastClick, so an eaten click cannot be the
            // first half of a double click.
            if (ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT)
                return;
        }
        if (!WindowOf(th))
            return;
    }
    // Sent for moves and buttons alike, but not under capture, where the cursor shape is left to
    // the capturing window.
    if (!gCapture)
        SendMessageA(th, WM_SETCURSOR, reinterpret_cast<WPARAM>(th), MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(message)));
    if (!WindowOf(th))
        return;
    UINT msg = message;
    // A double click needs the same window, the same button message, at most GetDoubleClickTime
    // milliseconds and at most half the system's double-click size on each axis. The class must
    // also ask for it with CS_DBLCLKS.
    if (press && (target->cls->wc.style & CS_DBLCLKS) && gLastClick.w == target && gLastClick.message == message &&
        GetTickCount() - gLastClick.time <= GetDoubleClickTime() &&
        std::abs(gLastClick.at.x - screen.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
        std::abs(gLastClick.at.y - screen.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2) {
        // Each button's double-click message lies two above its press: WM_LBUTTONDOWN 0x0201 gives
        // 0x0203.
        msg = message + 2;  // WM_xBUTTONDBLCLK
        // Forgotten, so that a third quick press is a plain press again and not a second double
        // click.
        gLastClick.w = nullptr;
    } else if (press) {
        gLastClick = {target, message, GetTickCount(), screen};
    }
    WPARAM wp = MouseKeys();
    if (message == WM_XBUTTONDOWN || message == WM_XBUTTONUP)
        wp = MAKEWPARAM(static_cast<WORD>(wp), xbutton);
    // Client messages carry client coordinates. Non-client ones carry screen coordinates, with the
    // hit code in wParam in place of the key flags.
    if (hit == HTCLIENT || gCapture) {
        POINT c = screen;
        ScreenToClient(th, &c);
        PostInput(target, msg, wp, MAKELPARAM(static_cast<WORD>(c.x), static_cast<WORD>(c.y)), screen);
    } else {
        // Non-client messages: WM_NCxxx = WM_xxx - (WM_MOUSEMOVE - WM_NCMOUSEMOVE).
        UINT nc = msg - (WM_MOUSEMOVE - WM_NCMOUSEMOVE);
        if (msg >= WM_XBUTTONDOWN)
            nc = 0x00AB + (msg - WM_XBUTTONDOWN);
        PostInput(target, nc, static_cast<WPARAM>(hit), MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)), screen);
    }
    LastMouseWindow = target;
}

void InputMouseLeft(Window* top)
{
    // The pointer left the whole top-level window, so the tracked windows inside it are ended
    // without a hit test. A capturing window is spared, because it still gets the mouse.
    EndTracking([top](Window* w) { return TopLevelOf(w) == top && gCapture != w; });
}

void MouseTrackHidden(Window* hidden)
{
    EndTracking([hidden](Window* w) {
        // Hiding a window hides its children, so a tracked window ends when the hidden one is
        // itself or an ancestor. Capture makes no difference here.
        for (Window* a = w; a; a = a->isChild() ? a->parent : nullptr)
            if (a == hidden)
                return true;
        return false;
    });
}

void MouseTrackGone(Window* w)
{
    // Drops the entries without posting WM_MOUSELEAVE. It takes just the tracking lock, because
    // the caller holds the window lock.
    std::lock_guard<std::mutex> g(gTrackLock);
    for (auto it = gLeaveTrack.begin(); it != gLeaveTrack.end();)
        it = it->second == w ? gLeaveTrack.erase(it) : std::next(it);
}

void InputKey(UINT vk, UINT scan, bool down, bool extended)
{
    // Read before SetKey changes the table, because bit 30 of lParam reports the state before this
    // event.
    bool wasDown = Down(static_cast<int>(vk));
    SetKey(static_cast<int>(vk), down);
    // The left and right forms of Shift, Ctrl and Alt update their common key too.
    if (vk == VK_LSHIFT || vk == VK_RSHIFT)
        SetKey(VK_SHIFT, Down(VK_LSHIFT) || Down(VK_RSHIFT));
    if (vk == VK_LCONTROL || vk == VK_RCONTROL)
        SetKey(VK_CONTROL, Down(VK_LCONTROL) || Down(VK_RCONTROL));
    if (vk == VK_LMENU || vk == VK_RMENU)
        SetKey(VK_MENU, Down(VK_LMENU) || Down(VK_RMENU));
    // Messages carry the common code in wParam. The left and right forms are seen through the key
    // tables.
    UINT general = vk;
    if (vk == VK_LSHIFT || vk == VK_RSHIFT)
        general = VK_SHIFT;
    else if (vk == VK_LCONTROL || vk == VK_RCONTROL)
        general = VK_CONTROL;
    else if (vk == VK_LMENU || vk == VK_RMENU)
        general = VK_MENU;
    if (!scan)
        scan = MapVirtualKeyA(general, MAPVK_VK_TO_VSC);
    // Read after the update, so the release of Alt itself no longer counts as Alt held.
    bool alt = Down(VK_MENU);
    // Ctrl with Alt gives ordinary key messages, so that such combinations can type characters.
    // F10 and Alt itself are system keys whatever else is held.
    bool sys = (alt && !Down(VK_CONTROL)) || general == VK_F10 || general == VK_MENU;
    Window* target = gFocus;
    if (!target) {
        target = gActive;
        sys = true;
    }
    if (!target || Disabled(target))
        return;
    // Bits 0 to 15 hold a repeat count of 1 and bits 16 to 23 the scan code. For A, scan 0x1E, a
    // first press gives 0x001E0001, a repeat 0x401E0001 and the release 0xC01E0001.
    LPARAM lp = 1 | (static_cast<LPARAM>(scan & 0xFF) << 16);
    if (extended)
        lp |= 1 << 24;
    if (alt)
        lp |= 1 << 29;
    // A release reports the key as down before, whatever the table held.
    if (down ? wasDown : true)
        lp |= 1 << 30;
    if (!down)
        lp |= static_cast<LPARAM>(1u << 31);
    // Keeps the value within 32 bits where LPARAM is wider.
    lp &= 0xFFFFFFFF;
    UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    PostInput(target, msg, general, lp, gCursor);
}

void InputMovedSized(Window* top, int x, int y, int width, int height, bool sized)
{
    if (!top || top->isChild())
        return;
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (!sized)
        flags |= SWP_NOSIZE;
    // The window changes on its own thread: that thread draws into its raster.
    HWND h = top->handle();
    // The task carries the handle and not the pointer, because the window may be destroyed before
    // its thread runs it.
    RunOnThread(top->threadId, [h, x, y, width, height, flags] {
        if (WindowOf(h))
            SetWindowPos(h, nullptr, x, y, width, height, flags);
    });
}

void InputClose(Window* top)
{
    // Posted as the system command, so the window can refuse or ask first. A disabled window, such
    // as one behind a modal dialog, ignores the request.
    if (top && !Disabled(top))
        PostMessageA(top->handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
}

}  // namespace velto::win32

using namespace velto::win32;

HWND GetActiveWindow() { return gActive ? gActive->handle() : nullptr; }

HWND SetActiveWindow(HWND hwnd)
{
    HWND old = GetActiveWindow();
    Window* w = WindowOf(hwnd);
    // A handle that names no window fails without changing anything, while a null handle goes on
    // and takes the activation away.
    if (hwnd && !w)
        return nullptr;
    SetActiveInternal(w, false);
    return old;
}

// Answers from gActive and not gForeground, so it gives null after the application has lost the
// activation.
HWND GetForegroundWindow() { return gActive ? gActive->handle() : nullptr; }

BOOL SetForegroundWindow(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    // A handle that is not one of this process's windows is passed on through IpcSetForeground.
    if (!w)
        return IpcSetForeground(hwnd) ? TRUE : FALSE;
    w = TopLevelOf(w);
    // Raised with SWP_NOACTIVATE, so that the activation happens once, in the call that follows.
    SetWindowPos(w->handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetActiveInternal(w, false);
    if (Backend* b = CurrentBackend())
        b->windowShown(w, w->visible());
    return TRUE;
}

HWND GetFocus() { return gFocus ? gFocus->handle() : nullptr; }

HWND SetFocus(HWND hwnd)
{
    // Read before the activation below, which may itself move the focus. The caller gets the
    // window that had it at the time of the call.
    HWND old = GetFocus();
    Window* w = nullptr;
    if (hwnd) {
        w = WindowOf(hwnd);
        if (!w || Disabled(w))
            return nullptr;
        Window* t = TopLevelOf(w);
        if (t != gActive) {
            SetActiveInternal(t, false);
            // The activation handlers may have destroyed the window that was to get the focus.
            if (!WindowOf(hwnd))
                return nullptr;
        }
    }
    if (w == gFocus)
        return old;
    // Read again after the activation, so WM_KILLFOCUS goes to the window that holds the focus
    // now.
    Window* prev = gFocus;
    gFocus = w;
    if (prev && WindowOf(prev->handle()))
        SendMessageA(prev->handle(), WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // Skipped when the WM_KILLFOCUS handler moved the focus elsewhere or destroyed the window.
    if (w && gFocus == w && WindowOf(hwnd))
        SendMessageA(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetCapture() { return gCapture ? gCapture->handle() : nullptr; }

HWND SetCapture(HWND hwnd)
{
    HWND old = GetCapture();
    Window* w = WindowOf(hwnd);
    // An unknown handle leaves the capture as it is. ReleaseCapture is the way to end it.
    if (!w)
        return old;
    // Sent while gCapture still names the old window, with the new one in lParam. Capturing the
    // same window again sends nothing.
    if (gCapture && gCapture != w)
        SendMessageA(gCapture->handle(), WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    gCapture = w;
    if (Backend* b = CurrentBackend())
        b->setCapture(true);
    // Another window taking the mouse ends the tracking of the others.
    EndTracking([w](Window* t) { return t != w; });
    return old;
}

BOOL ReleaseCapture()
{
    Window* old = gCapture;
    // Cleared before WM_CAPTURECHANGED, so a handler that calls ReleaseCapture again finds no
    // capture and sends nothing.
    gCapture = nullptr;
    if (Backend* b = CurrentBackend())
        b->setCapture(false);
    if (old && WindowOf(old->handle()))
        SendMessageA(old->handle(), WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

SHORT GetKeyState(int vk)
{
    if (vk < 0 || vk > 255)
        return 0;
    BYTE k = gSyncKeys[vk];
    // The down bit moves to the sign bit and the toggle bit stays lowest: a stored 0x81 is
    // returned as 0x8001, which is negative as a SHORT.
    return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

SHORT GetAsyncKeyState(int vk)
{
    if (vk < 0 || vk > 255)
        return 0;
    // Read and cleared in one step, so a press is reported to one caller. A tap between two polls
    // gives 1, then 0, and a held key gives 0x8001, then 0x8000.
    const bool pressed = gPressedSinceAsked[vk].exchange(0, std::memory_order_relaxed) != 0;
    return static_cast<SHORT>(((gKeys[vk].load(std::memory_order_relaxed) & 0x80) ? 0x8000 : 0) | (pressed ? 1 : 0));
}

BOOL GetKeyboardState(BYTE* state)
{
    if (!state)
        return FALSE;
    // Hands out the raw bytes as of the last input message, with 0x80 for down and 0x01 for
    // toggled.
    std::memcpy(state, gSyncKeys, sizeof gSyncKeys);
    return TRUE;
}

BOOL GetCursorPos(LPPOINT point)
{
    if (!point)
        return FALSE;
    *point = gCursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    // Stored at once, so GetCursorPos agrees before the display reports the move.
    gCursor = {x, y};
    if (Backend* b = ExistingBackend())
        b->warpPointer(x, y);
    return TRUE;
}

UINT GetDoubleClickTime() { return 500; }
BOOL SwapMouseButton(BOOL) { return FALSE; }
BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme)
{
    // The size must match exactly, or the call fails with ERROR_INVALID_PARAMETER.
    if (!tme || tme->cbSize != sizeof(TRACKMOUSEEVENT))
        return Fail(ERROR_INVALID_PARAMETER);
    // Answers for the calling thread. Hover time is reported as 0 because hovering is not tracked.
    if (tme->dwFlags & TME_QUERY) {
        std::lock_guard<std::mutex> g(gTrackLock);
        auto it = gLeaveTrack.find(GetCurrentThreadId());
        bool on = it != gLeaveTrack.end() && WindowOf(it->second->handle());
        tme->dwFlags = on ? TME_LEAVE : 0;
        tme->hwndTrack = on ? it->second->handle() : nullptr;
        tme->dwHoverTime = 0;
        return TRUE;
    }
    Window* w = WindowOf(tme->hwndTrack);
    if (!w)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    if (!(tme->dwFlags & TME_LEAVE) || (tme->dwFlags & TME_NONCLIENT))
        return TRUE;  // hover and non-client tracking are not offered
    if (tme->dwFlags & TME_CANCEL) {
        std::lock_guard<std::mutex> g(gTrackLock);
        auto it = gLeaveTrack.find(w->threadId);
        // Cancels only when this window is the one being tracked, so a late cancel cannot end
        // another window's tracking.
        if (it != gLeaveTrack.end() && it->second == w)
            gLeaveTrack.erase(it);
        return TRUE;
    }
    if (gCapture != w && !MouseInClient(w)) {
        // The mouse is not there: the leave comes at once, as on Windows.
        PostMessageA(w->handle(), WM_MOUSELEAVE, 0, 0);
        return TRUE;
    }
    std::lock_guard<std::mutex> g(gTrackLock);
    gLeaveTrack[w->threadId] = w;  // one tracked window per thread: a new one replaces the last
    return TRUE;
}

// ---- Virtual keys (a US layout) ----------------------------------------------------------------------

namespace {
// One key of the layout. A plain character of 0 marks a key that types nothing.
struct KeyInfo {
    UINT vk;
    UINT scan;
    char plain;
    char shifted;
};
// The order matters, because each search takes the first match. Scan 0x2A gives VK_SHIFT and not
// VK_LSHIFT, and 0x47 gives VK_NUMPAD7 and not VK_HOME, so the side and navigation keys must stay
// after the general ones.
const KeyInfo kKeys[] = {
    {VK_ESCAPE, 0x01, 27, 27}, {'1', 0x02, '1', '!'}, {'2', 0x03, '2', '@'}, {'3', 0x04, '3', '#'},
    {'4', 0x05, '4', '$'}, {'5', 0x06, '5', '%'}, {'6', 0x07, '6', '^'}, {'7', 0x08, '7', '&'},
    {'8', 0x09, '8', '*'}, {'9', 0x0A, '9', '('}, {'0', 0x0B, '0', ')'}, {VK_OEM_MINUS, 0x0C, '-', '_'},
    {VK_OEM_PLUS, 0x0D, '=', '+'}, {VK_BACK, 0x0E, 8, 8}, {VK_TAB, 0x0F, 9, 9}, {'Q', 0x10, 'q', 'Q'},
    {'W', 0x11, 'w', 'W'}, {'E', 0x12, 'e', 'E'}, {'R', 0x13, 'r', 'R'}, {'T', 0x14, 't', 'T'},
    {'Y', 0x15, 'y', 'Y'}, {'U', 0x16, 'u', 'U'}, {'I', 0x17, 'i', 'I'}, {'O', 0x18, 'o', 'O'},
    {'P', 0x19, 'p', 'P'}, {VK_OEM_4, 0x1A, '[', '{'}, {VK_OEM_6, 0x1B, ']', '}'}, {VK_RETURN, 0x1C, 13, 13},
    {VK_CONTROL, 0x1D, 0, 0}, {'A', 0x1E, 'a', 'A'}, {'S', 0x1F, 's', 'S'}, {'D', 0x20, 'd', 'D'},
    {'F', 0x21, 'f', 'F'}, {'G', 0x22, 'g', 'G'}, {'H', 0x23, 'h', 'H'}, {'J', 0x24, 'j', 'J'},
    {'K', 0x25, 'k', 'K'}, {'L', 0x26, 'l', 'L'}, {VK_OEM_1, 0x27, ';', ':'}, {VK_OEM_7, 0x28, '\'', '"'},
    {VK_OEM_3, 0x29, '`', '~'}, {VK_SHIFT, 0x2A, 0, 0}, {VK_OEM_5, 0x2B, '\\', '|'}, {'Z', 0x2C, 'z', 'Z'},
    {'X', 0x2D, 'x', 'X'}, {'C', 0x2E, 'c', 'C'}, {'V', 0x2F, 'v', 'V'}, {'B', 0x30, 'b', 'B'},
    {'N', 0x31, 'n', 'N'}, {'M', 0x32, 'm', 'M'}, {VK_OEM_COMMA, 0x33, ',', '<'}, {VK_OEM_PERIOD, 0x34, '.', '>'},
    {VK_OEM_2, 0x35, '/', '?'}, {VK_RSHIFT, 0x36, 0, 0}, {VK_MULTIPLY, 0x37, '*', '*'}, {VK_MENU, 0x38, 0, 0},
    {VK_SPACE, 0x39, ' ', ' '}, {VK_CAPITAL, 0x3A, 0, 0}, {VK_F1, 0x3B, 0, 0}, {VK_F2, 0x3C, 0, 0},
    {VK_F3, 0x3D, 0, 0}, {VK_F4, 0x3E, 0, 0}, {VK_F5, 0x3F, 0, 0}, {VK_F6, 0x40, 0, 0}, {VK_F7, 0x41, 0, 0},
    {VK_F8, 0x42, 0, 0}, {VK_F9, 0x43, 0, 0}, {VK_F10, 0x44, 0, 0}, {VK_NUMLOCK, 0x45, 0, 0},
    {VK_SCROLL, 0x46, 0, 0}, {VK_NUMPAD7, 0x47, '7', '7'}, {VK_NUMPAD8, 0x48, '8', '8'},
    {VK_NUMPAD9, 0x49, '9', '9'}, {VK_SUBTRACT, 0x4A, '-', '-'}, {VK_NUMPAD4, 0x4B, '4', '4'},
    {VK_NUMPAD5, 0x4C, '5', '5'}, {VK_NUMPAD6, 0x4D, '6', '6'}, {VK_ADD, 0x4E, '+', '+'},
    {VK_NUMPAD1, 0x4F, '1', '1'}, {VK_NUMPAD2, 0x50, '2', '2'}, {VK_NUMPAD3, 0x51, '3', '3'},
    {VK_NUMPAD0, 0x52, '0', '0'}, {VK_DECIMAL, 0x53, '.', '.'}, {VK_OEM_102, 0x56, '\\', '|'},
    {VK_F11, 0x57, 0, 0}, {VK_F12, 0x58, 0, 0}, {VK_DIVIDE, 0x35, '/', '/'}, {VK_HOME, 0x47, 0, 0},
    {VK_UP, 0x48, 0, 0}, {VK_PRIOR, 0x49, 0, 0}, {VK_LEFT, 0x4B, 0, 0}, {VK_RIGHT, 0x4D, 0, 0},
    {VK_END, 0x4F, 0, 0}, {VK_DOWN, 0x50, 0, 0}, {VK_NEXT, 0x51, 0, 0}, {VK_INSERT, 0x52, 0, 0},
    {VK_DELETE, 0x53, 0, 0}, {VK_LSHIFT, 0x2A, 0, 0}, {VK_LCONTROL, 0x1D, 0, 0}, {VK_RCONTROL, 0x1D, 0, 0},
    {VK_LMENU, 0x38, 0, 0}, {VK_RMENU, 0x38, 0, 0}, {VK_LWIN, 0x5B, 0, 0}, {VK_RWIN, 0x5C, 0, 0},
    {VK_APPS, 0x5D, 0, 0}, {VK_PAUSE, 0x45, 0, 0},
};

const KeyInfo* ByVk(UINT vk)
{
    for (const KeyInfo& k : kKeys)
        if (k.vk == vk)
            return &k;
    return nullptr;
}
}  // namespace

UINT MapVirtualKeyA(UINT code, UINT type)
{
    switch (type) {
    case MAPVK_VK_TO_VSC: {
        const KeyInfo* k = ByVk(code);
        return k ? k->scan : 0;
    }
    // Both types give the same answer, the common key and not its left or right form.
    case MAPVK_VSC_TO_VK:
    case MAPVK_VSC_TO_VK_EX:
        for (const KeyInfo& k : kKeys)
            if (k.scan == code)
                return k.vk;
        return 0;
    case MAPVK_VK_TO_CHAR: {
        const KeyInfo* k = ByVk(code);
        if (!k || !k->plain)
            return 0;
        // The unshifted character in upper case: the A key gives 'A' and VK_OEM_MINUS gives '-'.
        char c = k->plain;
        return static_cast<UINT>(std::toupper(static_cast<unsigned char>(c)));
    }
    default: return 0;
    }
}

SHORT VkKeyScanA(CHAR ch)
{
    for (const KeyInfo& k : kKeys) {
        // The keypad is passed over so that its characters resolve to the main keys: '*' gives
        // 0x138, Shift with the 8 key.
        bool keypad = k.vk >= static_cast<UINT>(VK_NUMPAD0) && k.vk <= static_cast<UINT>(VK_DIVIDE);
        if (keypad)
            continue;
        if (k.plain == ch)
            return static_cast<SHORT>(k.vk);
        if (k.shifted == ch)
            return static_cast<SHORT>(k.vk | 0x100);
    }
    return -1;
}

namespace velto::win32 {
void NoteMenuKeyTaken();
}  // namespace velto::win32

BOOL TranslateMessage(const MSG* msg)
{
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    // Alt opens the menu bar only when it went up without another key in between.
    if (msg->wParam != VK_MENU)
        NoteMenuKeyTaken();
    const KeyInfo* k = ByVk(static_cast<UINT>(msg->wParam));
    if (!k || !k->plain)
        return FALSE;
    // Uses the key state as of the message, so a Shift released since then still counts for this
    // character.
    auto down = [](int k) { return (gSyncKeys[k] & 0x80) != 0; };
    bool shift = down(VK_SHIFT);
    bool caps = (gSyncKeys[VK_CAPITAL] & 1) != 0;
    char c = shift ? k->shifted : k->plain;
    // Caps Lock swaps the case of letters alone. With Shift held too, the A key gives 'a', while
    // the 1 key still gives '!'.
    if (std::isalpha(static_cast<unsigned char>(c)) && caps)
        c = static_cast<char>(shift ? std::tolower(static_cast<unsigned char>(c)) : std::toupper(static_cast<unsigned char>(c)));
    // Ctrl turns a letter into its control code: Ctrl+C gives 'C' - 'A' + 1 = 3. With Alt held as
    // well the plain or shifted character stands, and a key with no control code, such as a digit,
    // gives no character.
    if (down(VK_CONTROL) && !down(VK_MENU)) {
        if (std::isalpha(static_cast<unsigned char>(k->plain)))
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(k->plain)) - 'A' + 1);
        else if (k->vk == VK_OEM_4)
            c = 27;
        else if (k->vk == VK_OEM_5)
            c = 28;
        else if (k->vk == VK_OEM_6)
            c = 29;
        else if (k->vk == VK_RETURN)
            c = 10;
        else if (k->vk != VK_BACK && k->vk != VK_TAB && k->vk != VK_ESCAPE && k->vk != VK_SPACE)
            return FALSE;
    }
    Window* w = WindowOf(msg->hwnd);
    if (!w)
        return FALSE;
    // The character message keeps the key message's kind, so Alt with a letter arrives as
    // WM_SYSCHAR, from which MenuDefWindowProc opens the menu bar.
    UINT charMsg = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    PostInputFirst(w, charMsg, static_cast<unsigned char>(c), msg->lParam, msg->pt);
    return TRUE;
}
