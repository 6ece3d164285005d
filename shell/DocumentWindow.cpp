// The document window procedure.

#include "shell/DocumentWindow.h"

#include "editors/window_services.h"
#include "platform/toolbox/MacEvents.h"
#include "shell/AppGlobals.h"
#include "shell/FrameWindow.h"
#include "shell/MessageLoop.h"

UInt8 gSizingState = 0;
UInt8 gClickedButton = 0;

UInt32 gScrollStamp = 0;

namespace {

LRESULT DocumentClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DocumentWindowProc(hwnd, message, wParam, lParam, true);
}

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

void Activate(HWND hwnd)
{
    ShellPortPtr port = PortOfWindow(hwnd);
    if (!port || port == gActiveWindowPort) return;
    if (gActiveWindowPort) DeactivateWindowByKind(nullptr, gActiveWindowPort);
    ActivateWindowByKind(nullptr, port);
    gActiveWindowPort = port;
}

}  // namespace

ATOM RegisterDocumentWindowClass(HINSTANCE instance)
{
    WNDCLASSA wc{};
    wc.style = 0;
    wc.lpfnWndProc = DocumentClassProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = nullptr;
    wc.lpszMenuName = MAKEINTRESOURCEA(109);
    wc.lpszClassName = gDocumentClassName;
    return RegisterClassA(&wc);
}

HWND NextProgramWindow(HWND hwnd)
{
    if (!hwnd || !gMainWindow) return nullptr;
    HWND w = hwnd == gMainWindow ? GetWindow(gMainWindow, GW_CHILD) : GetWindow(hwnd, GW_HWNDNEXT);
    for (int guard = 0; guard < 1024; ++guard) {
        if (!w) w = GetWindow(gMainWindow, GW_CHILD);
        if (!w || w == hwnd) return nullptr;
        if (PortOfWindow(w)) return w;
        w = GetWindow(w, GW_HWNDNEXT);
    }
    return nullptr;
}

void CloseDocumentWindow(HWND hwnd, bool activateNext)
{
    ShellPortPtr port = PortOfWindow(hwnd);
    if (!port) return;
    bool wasFront = FrontWindowPort() == port;
    DeactivateWindowByKind(nullptr, port);
    HideWindowByKind(port, false);
    if (gActiveWindowPort == port) gActiveWindowPort = nullptr;
    if (!wasFront) return;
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

LRESULT DocumentWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool allowDefault)
{
    SInt16 kind = KindOf(hwnd);
    auto fallback = [&]() -> LRESULT { return allowDefault ? DefWindowProcA(hwnd, message, wParam, lParam) : 0; };
    switch (message) {
    case WM_CREATE: {
        ShellPortPtr port = AssociatePort(hwnd, IsNativelyPaintedKind(kind) ? 4 : 0);
        SetCurrentPort(port);
        return 0;
    }
    case WM_DESTROY: {
        ShellPortPtr port = PortOfWindow(hwnd);
        if (port && port == gActiveWindowPort) gActiveWindowPort = nullptr;
        RemovePortAssociation(hwnd);
        return 0;
    }
    case WM_SIZE:
        if (WindowRecord* r = WindowRecordForWindow(hwnd)) RelayoutWindowByKind(r);
        if (IsWindowVisible(hwnd)) InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_KILLFOCUS: return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        ShellPortPtr port = PortOfWindow(hwnd);
        bool allowed = IsNativelyPaintedKind(kind) || gSizingState != 1;
        if (port && allowed && !gQuitting && (!gFatalInProgress || kind == kTransportKind)) {
            ShellPortPtr saved = GetCurrentPort();
            port->dc = dc;
            SetCurrentPort(port);
            DrawWindowByKind(port, kind);
            port->dc = nullptr;
            SetCurrentPort(saved);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_CLOSE: CloseDocumentWindow(hwnd, true); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_CHILDACTIVATE:
        if (!gQuitting && !gFatalInProgress) {
            ShellPortPtr port = PortOfWindow(hwnd);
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
            GetWindowSizeLimits(WindowRecordForWindow(hwnd), &limits);
            mmi->ptMinTrackSize = POINT{limits.left, limits.top};
            mmi->ptMaxTrackSize = POINT{limits.right, limits.bottom};
        }
        return 0;
    }
    case WM_KEYDOWN: {
        lParam &= ~(1 << 24);
        UInt8 ch = KeyToCharacter(static_cast<UINT>(wParam));
        if (ch) return DocumentWindowProc(hwnd, WM_CHAR, ch, lParam, allowDefault);
        return 0;
    }
    case WM_KEYUP: return 0;
    case WM_CHAR: {
        if (gModalLevel == 1) {
            MessageBeep(0);
            return 0;
        }
        UInt8 ch = static_cast<UInt8>(wParam);
        MakeEventFromMessage(hwnd, message, wParam, lParam, &gCurrentEvent);
        UInt32 keyBits = ch == 8 ? 0 : (static_cast<UInt32>(lParam >> 8) & 0x1FF00);
        gCurrentEvent.message = ch | keyBits;
        if (lParam & 0x20000000) gCurrentEvent.modifiers |= kOptionModifier;
        if (!gCurrentEvent.what) gCurrentEvent.what = kKeyDownEvent;
        if (ch) EditorKeyboardHandler(&gCurrentEvent);
        return 0;
    }
    case WM_COMMAND:
        if (gModalLevel) return 0;
        return gMainWindow ? SendMessageA(gMainWindow, WM_COMMAND, wParam, lParam) : 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: {
        gResumeStamp = 0;
        gRepositionStamp = 0;
        if (gModalLevel) return fallback();
        UInt8 busy = gBusyFlag;
        gBusyFlag = 1;
        bool right = message == WM_RBUTTONDOWN;
        gClickedButton = right ? 2 : 1;
        MakeEventFromMessage(hwnd, message, wParam, lParam, &gCurrentEvent);
        gCurrentEvent.what = kMouseDownEvent;
        if (right) gCurrentEvent.modifiers |= kControlModifier;
        if (GetKeyState(VK_MENU) < 0) gCurrentEvent.modifiers |= kOptionModifier;
        ShellPortPtr port = PortOfWindow(hwnd);
        SInt16 taken = DispatchContentClick(port, &gCurrentEvent);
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
    case WM_MOUSEHWHEEL: return 1;
    case WM_ENTERSIZEMOVE:
        BringWindowToTop(hwnd);
        SetFocus(hwnd);
        gSizingState = 1;
        return 0;
    case WM_SIZING: gSizingState = 2; return fallback();
    case WM_EXITSIZEMOVE:
        gSizingState = 0;
        UpdateDesktopScrollRange();
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        return 0;
    case WM_CAPTURECHANGED:
        StopAutoRepeat(1);
        StopAutoRepeat(2);
        return 0;
    default: break;
    }
    return fallback();
}
