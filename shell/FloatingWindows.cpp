#include "shell/FloatingWindows.h"

#include "shell/AppGlobals.h"
#include "shell/DocumentWindow.h"
#include "shell/DropTarget.h"
#include "shell/FieldEntry.h"
#include "shell/FrameWindow.h"
#include "shell/WindowLayout.h"

bool gTransportFloating = false;
bool gMixerFloating = false;
bool gTransportSavedFloating = false;
bool gMixerSavedFloating = false;

namespace {

constexpr SInt16 kTransportTemplate = 350;
WNDPROC gTransportPreviousProc = nullptr;

// The floating Transport is clicked without being activated, so the document window in front
// stays the front one; an activation by other means is taken as a child window's.
LRESULT CALLBACK FloatingTransportProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_CLICKACTIVE) return 0;
        if (LOWORD(wParam) != WA_INACTIVE) return CallWindowProcA(gTransportPreviousProc, hwnd, WM_CHILDACTIVATE, 0, 0);
        break;
    default: break;
    }
    return CallWindowProcA(gTransportPreviousProc, hwnd, message, wParam, lParam);
}

}  // namespace

bool ToggleWindowFloating(WindowRecord* record, SInt16 templateId, SInt16 kind)
{
    if (!record || !record->window || !gMainWindow) return false;
    HWND old = record->window;
    const bool visible = IsWindowVisible(old) != FALSE;
    const bool floating = IsFloatingWindow(record);
    RECT outer{}, client{};
    GetWindowRect(old, &outer);
    GetClientRect(old, &client);
    // A value being typed into the window is taken before the window goes.
    if (IsFieldEntryActive() && gFieldEntry.port == record->port) CommitFieldEntry();
    if (GetCapture() == old) ReleaseCapture();
    DestroyWindow(old);
    record->window = nullptr;
    record->port = nullptr;
    POINT at{outer.left, outer.top};
    if (floating) ScreenToClient(gMainWindow, &at);  // a child again: the frame's coordinates
    const Rect bounds{static_cast<SInt16>(at.y), static_cast<SInt16>(at.x), static_cast<SInt16>(at.y + client.bottom),
                      static_cast<SInt16>(at.x + client.right)};
    if (!CreateWindowFromTemplate(templateId, kind, &bounds, record, nullptr, !floating)) return false;
    if (kind != kEventEditorKind && !record->dropTarget) record->dropTarget = RegisterDropTarget(record->window);
    if (visible) {
        ShowAppWindow(record, true);
        if (floating) BringWindowToTop(record->window);
    }
    InvalidateRect(record->window, nullptr, FALSE);
    return !floating;
}

void ToggleTransportFloating()
{
    if (!gTransportWindow || !gTransportWindow->window) {
        gTransportFloating = !gTransportFloating;
        return;
    }
    // The flag is the one the window's shown state is counted by: it follows before the window
    // is shown again.
    gTransportFloating = !IsFloatingWindow(gTransportWindow);
    const bool floats = ToggleWindowFloating(gTransportWindow, kTransportTemplate, kTransportKind);
    gTransportFloating = floats;
    if (floats && gTransportWindow->window)
        gTransportPreviousProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
            gTransportWindow->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FloatingTransportProc)));
}

bool IsTransportFloating() { return IsFloatingWindow(gTransportWindow); }
