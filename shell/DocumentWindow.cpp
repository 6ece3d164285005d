// The document window procedure.

#include "shell/DropTarget.h"
#include "shell/DocumentWindow.h"

#include "shell/remote/RemoteKeys.h"
#include "shell/ScrollBars.h"

#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/ClickDispatch.h"
#include "editors/sequence/ControlStrip.h"
#include "editors/window_services.h"
#include "notation/framework/NotationBridge.h"
#include "plugins/PluginsWindow.h"
#include "shell/EditorPanes.h"
#include "platform/toolbox/MacEvents.h"
#include "shell/AppGlobals.h"
#include "shell/FrameWindow.h"
#include "shell/MessageLoop.h"

#include <algorithm>

// Stays 0 outside a move or size drag, becomes 1 at WM_ENTERSIZEMOVE and 2 at each WM_SIZING;
// WM_EXITSIZEMOVE puts it back to 0.
UInt8 gSizingState = 0;
// 1 for a left press or double click, 2 for a right press. It is set before the click is
// dispatched and keeps its value afterwards.
UInt8 gClickedButton = 0;

// The tick count of the last wheel turn, thumb movement or end of scrolling; 0 is reserved for
// "nothing pending".
UInt32 gScrollStamp = 0;

// With a stamp of 1000 this holds through tick 1239 and ends at 1240. The test for 0 comes first,
// or a cleared stamp would count as recent while the tick count is still below 240.
bool ScrollSettlePending() { return gScrollStamp != 0 && TickCount() - gScrollStamp < 240; }

void FinishDeferredScroll() { gScrollStamp = 0; }

namespace {

LRESULT DocumentClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DocumentWindowProc(hwnd, message, wParam, lParam, true);
}

// WM_CREATE already needs the kind to choose its port flags, hence the second lookup by control
// id. Any other id gives 0.
SInt16 KindOf(HWND hwnd)
{
    SInt16 kind = GetWindowKindOfWindow(hwnd);
    if (!kind) {
        // Before its kind is set, a window is known by its template (its control id).
        switch (GetDlgCtrlID(hwnd)) {
        case 358: return kNotePadKind;
        case 363: return kMovieKind;
        case 364: return kPluginsKind;
        default: return 0;
        }
    }
    return kind;
}

// The old window is deactivated while gActiveWindowPort still names it, and the global changes
// only after the new one is activated. A window without a port, or one already active, is left as
// it is, so repeated calls do nothing.
void Activate(HWND hwnd)
{
    GrafPtr port = GetNativeWindowPort(hwnd);
    if (!port || port == gActiveWindowPort) return;
    if (gActiveWindowPort) DeactivateWindowByKind(nullptr, gActiveWindowPort);
    ActivateWindowByKind(nullptr, port);
    gActiveWindowPort = port;
}

}  // namespace

ATOM RegisterDocumentWindowClass(HINSTANCE instance)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = 0;
    wc.lpfnWndProc = DocumentClassProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // No background brush goes with the WM_ERASEBKGND answer of 1: the drawing code must cover the
    // whole area itself.
    wc.hbrBackground = nullptr;
    wc.lpszMenuName = MAKEINTRESOURCEA(109);
    wc.lpszClassName = gDocumentClassName;
    wc.hIconSm = LoadIconA(instance, MAKEINTRESOURCEA(5129));
    return RegisterClassExA(&wc);
}

// Walks the main window's children in z-order from hwnd, wrapping from the last to the first and
// passing over windows without a port. Given the main window itself, it starts at the first child.
// Null means that no other window qualifies.
HWND NextProgramWindow(HWND hwnd)
{
    if (!hwnd || !gMainWindow) return nullptr;
    HWND w = hwnd == gMainWindow ? GetWindow(gMainWindow, GW_CHILD) : GetWindow(hwnd, GW_HWNDNEXT);
    // The count is needed when the walk starts from the main window: that is not among its own
    // children, so `w == hwnd` could not end a search in which no child has a port.
    for (int guard = 0; guard < 1024; ++guard) {
        if (!w) w = GetWindow(gMainWindow, GW_CHILD);
        if (!w || w == hwnd) return nullptr;
        if (GetNativeWindowPort(w)) return w;
        w = GetWindow(w, GW_HWNDNEXT);
    }
    return nullptr;
}

// WM_CLOSE comes here instead of going to the default handler, which would destroy the window;
// this one is deactivated and hidden.
void CloseDocumentWindow(HWND hwnd, bool activateNext)
{
    GrafPtr port = GetNativeWindowPort(hwnd);
    if (!port) return;
    // Must be read before the hiding below, which can change which window is in front.
    bool wasFront = FrontWindowPort() == port;
    DeactivateWindowByKind(nullptr, port);
    HideWindowByKind(port, false);
    // Cleared so that a later Activate does not deactivate this port a second time.
    if (gActiveWindowPort == port) gActiveWindowPort = nullptr;
    if (!wasFront) return;
    // Selects the first visible window with a record and stops when the walk comes round to hwnd
    // again. With activateNext false the window is selected, but not activated from here.
    for (HWND w = NextProgramWindow(hwnd); w && w != hwnd; w = NextProgramWindow(w)) {
        if (!IsWindowVisible(w)) continue;
        WindowRecord* r = WindowRecordForWindow(w);
        if (!r) continue;
        SelectWindowRecord(r);
        if (activateNext) {
            ActivateWindowByKind(nullptr, r->port);
            gActiveWindowPort = r->port;
        }
        break;
    }
}

namespace {

// Moves a window's scroll bar (its own, or the record's scroll bar control) by `by` and hands
// the window the matching scroll message with the new thumb position.
bool MoveScrollBarBy(HWND hwnd, HWND control, int bar, int by)
{
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    HWND owner = control ? control : hwnd;
    const int which = control ? SB_CTL : bar;
    // False means there is no such scroll bar to read; ScrollWindowByWheel turns that into its
    // result 1.
    if (!GetScrollInfo(owner, which, &si)) return false;
    // The last position that still shows a full page: a range of 0 to 99 with a page of 10 gives
    // 90. The outer max keeps the upper bound from falling below nMin when the page is larger than
    // the range, as std::clamp requires.
    const int maxPos = std::max(si.nMin, si.nMax - std::max(0, static_cast<int>(si.nPage) - 1));
    const int pos = std::clamp(si.nPos + by, si.nMin, maxPos);
    // At the end of the range the scroll still counts as handled, but no message is sent and
    // nothing is redrawn.
    if (pos == si.nPos) return true;
    si.fMask = SIF_POS;
    si.nPos = pos;
    SetScrollInfo(owner, which, &si, TRUE);
    const UINT message = bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL;
    // The bar is already moved when the message arrives. The position travels in 16 bits, and a
    // null control tells the receiver that the window's own bar is meant.
    SendMessageA(hwnd, message, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(pos)),
                 reinterpret_cast<LPARAM>(control));
    return true;
}

// The snapped height of a window whose content is a fixed header above whole rows.
int SnapToRows(int height, int header, int row, bool nearest)
{
    if (row <= 0) return height;
    // With a header of 20, rows of 16 and a height of 62, rounding down gives 2 rows (52), while
    // rounding to the nearest gives 3 (68). At least one row is kept, even for a height smaller
    // than the header.
    int rows = (height - header + (nearest ? row / 2 : 0)) / row;
    if (rows < 1) rows = 1;
    return header + rows * row;
}

}  // namespace

// Amount is in whole wheel notches, and a positive one lowers the scroll position. Gives 0 when
// the wheel was used or there was nothing to do, 1 when no window or scroll bar could take it.
SInt16 ScrollWindowByWheel(HWND target, int direction, POINT point, int amount)
{
    (void)point;
    // Stamped before the amount is tested, so a turn too small for a whole notch also keeps
    // ScrollSettlePending true.
    gScrollStamp = TickCount();
    if (!amount) return 0;
    // The vertical wheel over the Mixer scrolls the desktop.
    if (direction == SB_VERT && gMixerWindow && target == gMixerWindow->window) target = gMainWindow;
    if (!target || target == gMainWindow) {
        if (gMainWindow) ScrollDesktop(gMainWindow, direction, -1, -8 * amount);
        return 0;
    }
    // The front window takes the wheel; a window of its own that floats would keep it.
    WindowRecord* record = WindowRecordForWindow(target);
    const bool floating = record && !GetParent(target) && IsWindowVisible(target);
    if (!floating) {
        if (WindowRecord* front = FrontWindowRecord()) record = front;
    }
    if (!record || !record->window) return 1;
    HWND window = record->window;
    switch (record->kind) {
    case kPluginsKind: SetFocus(window); return 0;
    case kJukeboxKind:
        if (HWND list = GetDlgItem(window, 10))
            SendMessageA(list, WM_MOUSEHWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA * amount)), 0);
        return 0;
    default: break;
    }
    HWND control = direction == SB_HORZ ? record->horizontalScrollBar : record->verticalScrollBar;
    // The sequence window's rows scroll their keys with the vertical wheel.
    if (record->kind == kGraphicEditorKind && direction == SB_VERT) control = PaneScrollBar(gCurrentLaneRow);
    // A null control makes the move fall back to the window's own bar in that direction.
    return MoveScrollBarBy(window, control, direction, -amount) ? 0 : 1;
}

// Handles a message by the window's kind. With allowDefault false, messages left over give 0
// instead of going to DefWindowProcA. Key presses and side buttons are turned into WM_CHAR and
// WM_MOUSEHWHEEL by calling this procedure again directly, not through the queue.
LRESULT DocumentWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool allowDefault)
{
    SInt16 kind = KindOf(hwnd);
    auto fallback = [&]() -> LRESULT { return allowDefault ? DefWindowProcA(hwnd, message, wParam, lParam) : 0; };
    // Once the notation editor runs, its window paints the Notation window and answers its
    // scroll bars; a new size reaches both sides.
    if (kind == kNotationKind && HandleScoreWindowMessage(hwnd, message, wParam, lParam) && message != WM_SIZE) return 0;
    // The notation editor's floating palettes are its own windows.
    if (kind == kNotationChildKind && HandlePaletteWindowMessage(hwnd, message, wParam, lParam)) return 0;
    switch (message) {
    case WM_CREATE: {
        // The port is tied to the window here, at creation; painting, clicks and activation later
        // find it with GetNativeWindowPort.
        GrafPtr port = CreatePortAssociation(hwnd, nullptr, IsNativelyPaintedKind(kind) ? 4 : 0);
        SetPort(port);
        return 0;
    }
    case WM_DESTROY: {
        // The drop target is revoked while the window still exists, and the field is cleared so
        // that it cannot be revoked twice.
        if (WindowRecord* record = WindowRecordForWindow(hwnd); record && record->dropTarget) {
            RevokeDropTarget(hwnd, static_cast<IDropTarget*>(record->dropTarget));
            record->dropTarget = nullptr;
        }
        GrafPtr port = GetNativeWindowPort(hwnd);
        // Must come before the port is destroyed, or Activate would later hand a dead port to
        // DeactivateWindowByKind.
        if (port && port == gActiveWindowPort) gActiveWindowPort = nullptr;
        DestroyPortAssociation(GetNativeWindowPort(hwnd));
        return 0;
    }
    case WM_KILLFOCUS: return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint runs even when nothing will be drawn, because it validates the area;
        // otherwise Windows would keep sending WM_PAINT.
        BeginPaint(hwnd, &ps);
        GrafPtr port = GetNativeWindowPort(hwnd);
        // Windows draw while another one is moved over them: nothing copies a moved window's
        // pixels, so the area it uncovers and its own new place are painted here or not at all
        // (a paint refused now would be validated away and leave the old picture behind).
        if (port && !gQuitting && (!gFatalInProgress || kind == kTransportKind)) {
            // A paint can arrive while other code is drawing into its own port, so that port is
            // put back afterwards.
            GrafPtr saved = CurrentPort();
            SetPort(port);
            DrawWindowByKind(port, kind);
            SetPort(saved);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_CLOSE: CloseDocumentWindow(hwnd, true); return 0;
    case WM_DROPFILES:
        // Songs dropped on the sequence or Tracks window are opened; other windows take none.
        if (kind == kGraphicEditorKind || kind == kTracksKind || kind == kRecordLoopKind)
            QueueDroppedFiles(reinterpret_cast<HDROP>(wParam));
        else
            DragFinish(reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_CHILDACTIVATE:
        if (!gQuitting && !gFatalInProgress) {
            GrafPtr port = GetNativeWindowPort(hwnd);
            // The Plug-Ins window passes even when it is already active: Activate then does
            // nothing, but the window still gets the focus. A popup is not activated here.
            if (port && (kind == kPluginsKind || (port != gActiveWindowPort && kind != kPopupKind))) {
                Activate(hwnd);
                SetFocus(hwnd);
            }
        }
        return fallback();
    case WM_GETMINMAXINFO: {
        auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
        if (mmi && !gFatalInProgress) {
            RECT limits;
            // The rectangle holds two sizes rather than an area: left and top are the smallest
            // width and height, right and bottom the largest.
            GetWindowSizeLimits(WindowRecordForWindow(hwnd), &limits);
            mmi->ptMinTrackSize = POINT{limits.left, limits.top};
            mmi->ptMaxTrackSize = POINT{limits.right, limits.bottom};
        }
        return 0;
    }
    // Bit 30 of lParam is set for auto-repeated keys, so holding Control redraws the strip only on
    // the first press.
    case WM_KEYDOWN: {
        // The sequence window's strip shows the quantize duration while Control is held.
        if (wParam == VK_CONTROL && !(lParam & (1 << 30)) && GetWindowKindOfWindow(hwnd) == kGraphicEditorKind) RedrawControlStrip();
        // A remote Keystroke event waiting for its key takes it.
        if (IsKeyCapturePending()) {
            UInt16 modifiers = 0;
            if (GetKeyState(VK_CONTROL) < 0) modifiers |= 0x0100;
            if (GetKeyState(VK_SHIFT) < 0) modifiers |= 0x0200;
            if (GetKeyState(VK_MENU) < 0 || (lParam & (1 << 29))) modifiers |= 0x0800;
            // The scan code is taken from bits 16 to 23 of lParam. A key that the capture does not
            // take goes on as ordinary typing.
            if (CaptureRemoteKey(static_cast<UInt8>(wParam), static_cast<UInt8>((lParam >> 16) & 0xFF), modifiers)) return 0;
        }
        // Clears the extended-key bit. WM_CHAR shifts lParam right by 8, which would turn bit 24
        // into 0x10000, the same bit that marks a key from the play shortcut.
        lParam &= ~(1 << 24);
        UInt8 ch = KeyToCharacter(static_cast<UINT>(wParam));
        if (ch) return DocumentWindowProc(hwnd, WM_CHAR, ch, lParam, allowDefault);
        return 0;
    }
    case WM_KEYUP:
        if (wParam == VK_CONTROL && GetWindowKindOfWindow(hwnd) == kGraphicEditorKind) RedrawControlStrip();
        return 0;
    case WM_CHAR: {
        if (gModalLevel == 1) {
            MessageBeep(0);
            return 0;
        }
        UInt8 ch = static_cast<UInt8>(wParam);
        MakeEventFromMessage(hwnd, message, wParam, lParam, &gCurrentEvent);
        // Puts the scan code above the character: 'a' (0x61) with scan code 0x1E gives 0x1E61.
        // Backspace carries its character alone.
        UInt32 keyBits = ch == 8 ? 0 : (static_cast<UInt32>(lParam >> 8) & 0x1FF00);
        gCurrentEvent.message = ch | keyBits;
        // A key from the transport's play shortcut says so to the editors.
        if (gTransportShortcutKey) {
            // Cleared on first use, so that the next typed key is not marked as well.
            gTransportShortcutKey = false;
            gCurrentEvent.message |= 0x10000;
        }
        if (lParam & 0x20000000) gCurrentEvent.modifiers |= kOptionModifier;
        if (!gCurrentEvent.what) gCurrentEvent.what = kKeyDownEvent;
        if (ch) EditorKeyboardHandler(&gCurrentEvent);
        return 0;
    }
    case WM_COMMAND:
        if (gModalLevel) return 0;
        return gMainWindow ? SendMessageA(gMainWindow, WM_COMMAND, wParam, lParam) : 0;
    case WM_NOTIFY:
        // The Plug-Ins window's list asks for its texts and tells of clicks and keys.
        if (kind == kPluginsKind) return PluginsListNotify(reinterpret_cast<const NMHDR*>(lParam));
        return fallback();
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: {
        gResumeStamp = 0;
        gRepositionStamp = 0;
        if (gModalLevel) return fallback();
        // The earlier value is restored at the end, so a click handled inside another one does not
        // clear the outer busy state.
        UInt8 busy = gBusyFlag;
        gBusyFlag = 1;
        bool right = message == WM_RBUTTONDOWN;
        gClickedButton = right ? 2 : 1;
        MakeEventFromMessage(hwnd, message, wParam, lParam, &gCurrentEvent);
        gCurrentEvent.what = kMouseDownEvent;
        // A right press reaches the editors as a Control-click, the Mac convention.
        if (right) gCurrentEvent.modifiers |= kControlModifier;
        if (GetKeyState(VK_MENU) < 0) gCurrentEvent.modifiers |= kOptionModifier;
        GrafPtr port = GetNativeWindowPort(hwnd);
        SInt16 taken = DispatchContentClick(port, &gCurrentEvent);
        // Holds the outcome of the click before this one: the main window is raised only when that
        // click was not taken and this one is.
        UInt8 before = gClickNotTaken;
        gClickNotTaken = taken == 0 ? 1 : 0;
        if (taken) {
            if (before && gMainWindow) BringWindowToTop(gMainWindow);
            if (GetFocus() != hwnd && kind != kKeyboardKind) SetFocus(hwnd);
        }
        gBusyFlag = busy;
        return 0;
    }
    case WM_NCLBUTTONDOWN:
        gResumeStamp = 0;
        if (kind != kNotePadKind) {
            BringWindowToTop(hwnd);
            Activate(hwnd);
        }
        return fallback();
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
        int delta = GET_WHEEL_DELTA_WPARAM(wParam);
        if (message == WM_MOUSEHWHEEL) {
            // A burst of sideways steps is applied as one scroll of their sum.
            MSG more;
            // The null window takes sideways steps queued for any window of this thread. Three
            // steps of 120 become 360, one scroll by 3 notches.
            while (PeekMessageA(&more, nullptr, WM_MOUSEHWHEEL, WM_MOUSEHWHEEL, PM_REMOVE))
                delta += GET_WHEEL_DELTA_WPARAM(more.wParam);
        }
        POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The side buttons send their wheel message with an lParam of 0, so the pointer's present
        // position is used instead.
        if (!lParam) GetCursorPos(&point);
        int direction = message == WM_MOUSEWHEEL ? SB_VERT : SB_HORZ;
        if (GET_KEYSTATE_WPARAM(wParam) & MK_SHIFT) direction = direction == SB_VERT ? SB_HORZ : SB_VERT;
        HWND target = gMainWindow;
        if (gMainWindow) {
            POINT client = point;
            ScreenToClient(gMainWindow, &client);
            HWND child = ChildWindowFromPointEx(gMainWindow, client,
                                                CWP_SKIPINVISIBLE | CWP_SKIPDISABLED | CWP_SKIPTRANSPARENT);
            if (child) target = child;
        }
        // Integer division drops part notches towards zero: 100 gives 0 and -180 gives -1. The
        // remainder is not carried over to the next message.
        return ScrollWindowByWheel(target, direction, point, delta / WHEEL_DELTA) == 0 ? 0 : 1;
    }
    case WM_HSCROLL:
    case WM_VSCROLL: {
        const int request = LOWORD(wParam);
        if (request == SB_THUMBTRACK || request == SB_THUMBPOSITION || request == SB_ENDSCROLL)
            gScrollStamp = TickCount();
        // The sequence window's lanes scroll by their own units.
        if (kind == kGraphicEditorKind && message == WM_HSCROLL && request != SB_ENDSCROLL) {
            ScrollLanesHorizontally(request, static_cast<SInt16>(HIWORD(wParam)));
            return 0;
        }
        // A note or drum pane's bar steps by keys and octaves.
        if (kind == kGraphicEditorKind && message == WM_VSCROLL && lParam && request != SB_ENDSCROLL)
            for (int pane = 0; pane < gLaneRowCount; ++pane)
                if (PaneScrollBar(pane) == reinterpret_cast<HWND>(lParam)) {
                    // When the lane does not take the request, the general scroll bar handling
                    // below gets it.
                    if (ScrollLaneVertically(pane, request, static_cast<SInt16>(HIWORD(wParam)))) return 0;
                    break;
                }
        if (request == SB_THUMBTRACK || request == SB_THUMBPOSITION) {
            HWND control = reinterpret_cast<HWND>(lParam);
            SCROLLINFO si{};
            si.cbSize = sizeof si;
            si.fMask = SIF_POS;
            // The signed cast keeps negative positions: a high word of 0xFFF6 becomes -10, not
            // 65526.
            si.nPos = static_cast<SInt16>(HIWORD(wParam));
            SetScrollInfo(control ? control : hwnd, control ? SB_CTL : (message == WM_HSCROLL ? SB_HORZ : SB_VERT),
                          &si, TRUE);
        } else if (request != SB_ENDSCROLL) {
            // The arrows and the track step the bar by a row or a page.
            HWND control = reinterpret_cast<HWND>(lParam);
            const WindowRecord* r = WindowRecordForWindow(hwnd);
            const bool horizontal = message == WM_HSCROLL;
            if (r)
                SetScrollBarValue(r, control, horizontal, ScrollRequestPosition(r, control, horizontal, request, 0));
        }
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case WM_XBUTTONDOWN:
    case WM_MBUTTONDOWN: {
        const int button = HIWORD(wParam);
        if (gHorizontalScrollButton >= 0 &&
            (button == gHorizontalScrollButton || button == gHorizontalScrollButton + 1)) {
            // With a setting of 1, button 1 starts repeat 1 with a step of -120 and button 2
            // starts repeat 2 with +120. WM_XBUTTONUP works out the same repeat number to stop it.
            const int n = button == gHorizontalScrollButton ? 1 : 2;
            StartAutoRepeat(hwnd, gHorizontalScrollButton + n - 1);
            const SInt16 step = button == gHorizontalScrollButton ? -WHEEL_DELTA : WHEEL_DELTA;
            DocumentWindowProc(hwnd, WM_MOUSEHWHEEL, static_cast<WPARAM>(static_cast<UInt16>(step)) << 16, 0, false);
            Sleep(200);
            return 0;
        }
        return fallback();
    }
    case WM_XBUTTONUP: {
        const int button = HIWORD(wParam);
        if (gHorizontalScrollButton >= 0 && (button == gHorizontalScrollButton || button == gHorizontalScrollButton + 1))
            StopAutoRepeat(gHorizontalScrollButton + (button == gHorizontalScrollButton ? 0 : 1));
        return fallback();
    }
    case WM_ENTERSIZEMOVE:
        BringWindowToTop(hwnd);
        SetFocus(hwnd);
        gSizingState = 1;
        return 0;
    case WM_SIZING: {
        gSizingState = 2;
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (rect && (kind == kSectionsKind || kind == kTracksKind)) {
            // The Sections and Tracks windows keep whole rows below their header.
            RECT outer{0, 0, 0, 0};
            // Adjusting an empty rectangle leaves just the frame's thickness. With a frame of 39,
            // a dragged height of 300 leaves 261 for the header and rows.
            AdjustRectForWindow(hwnd, &outer);
            const int frameHeight = outer.bottom - outer.top;
            const int clientHeight = rect->bottom - rect->top - frameHeight;
            const int snapped = kind == kSectionsKind
                                    ? SnapToRows(clientHeight, kSectionsHeaderHeight, kSectionsRowHeight, false)
                                    : SnapToRows(clientHeight, kTracksHeaderHeight, kTracksRowHeight, true);
            // Only the edge being dragged is moved to the snapped height; changing the opposite
            // one would make the window creep during the drag.
            if (wParam == WMSZ_TOP || wParam == WMSZ_TOPLEFT || wParam == WMSZ_TOPRIGHT)
                rect->top = rect->bottom - frameHeight - snapped;
            else
                rect->bottom = rect->top + frameHeight + snapped;
        }
        return TRUE;
    }
    case WM_SIZE: {
        if (KindInMask(kind, 0x401070)) {
            // The panes lay themselves out by the keys held now.
            gCurrentEvent.modifiers &= static_cast<EventModifiers>(~(kOptionModifier | kCommandModifier));
            if (GetKeyState(VK_MENU) < 0) gCurrentEvent.modifiers |= kOptionModifier;
            if (GetKeyState(VK_CONTROL) < 0) gCurrentEvent.modifiers |= kCommandModifier;
        }
        if (WindowRecord* r = WindowRecordForWindow(hwnd)) {
            RelayoutWindowByKind(r);
        }
        if (kind != kNotePadKind && kind != kNotationKind && kind != kLyricsKind && IsWindowVisible(hwnd))
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case WM_EXITSIZEMOVE:
        gSizingState = 0;
        // Done here, at the end of the drag, and not at every WM_SIZING step.
        UpdateDesktopScrollRange();
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        return 0;
    case WM_CAPTURECHANGED:
        // When the capture is lost, the button's release may go to another window, so both repeats
        // are stopped here too.
        StopAutoRepeat(1);
        StopAutoRepeat(2);
        return 0;
    default: break;
    }
    return fallback();
}
