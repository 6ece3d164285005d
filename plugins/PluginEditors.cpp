#include "plugins/PluginEditors.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/win32/WinBackend.h"
#include "plugins/PluginChooser.h"
#include "plugins/PluginDatabase.h"
#include "plugins/PluginInstance.h"
#include "plugins/PluginTable.h"
#include "shell/AppGlobals.h"
#include "shell/MenuBar.h"
#include "songdb/SongModel.h"

#include "platform/toolbox/MacErrors.h"

std::vector<PluginEditorWindow> gPluginEditors;
UInt32 gEditorIdleCalls = 0;

namespace {

constexpr char kEditorClass[] = "VeltoPluginEditor";
constexpr DWORD kEditorStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr UINT kFirstEditorCommand = 141;  // the Windows menu's ids run from 118, its own items to 140
constexpr SInt16 kFirstEditorItem = 24;
bool gMenuNeedsRebuild = false;

size_t IndexOfWindow(HWND window)
{
    for (size_t i = 0; i < gPluginEditors.size(); ++i)
        if (gPluginEditors[i].window == window) return i;
    return gPluginEditors.size();
}

// The editor's rectangle as the plug-in reports it, from 0, 0; false when it reports none.
bool AskEditorRect(PluginInstance* instance, SInt16 rect[4])
{
    ERect* r = nullptr;
    PluginDispatch(instance, effEditGetRect, 0, 0, &r);
    if (!r || r->right - r->left <= 0 || r->bottom - r->top <= 0) return false;
    rect[0] = 0;
    rect[1] = 0;
    rect[2] = static_cast<SInt16>(r->bottom - r->top);
    rect[3] = static_cast<SInt16>(r->right - r->left);
    return true;
}

// The plug-in's editor closed: once, under the instance's lock, so that no block is processed
// while the plug-in takes its editor down.
void CloseEditorOf(PluginEditorWindow& record)
{
    PluginInstance* p = record.instance;
    if (!p || !record.opened) return;
    record.opened = 0;
    std::lock_guard<PluginLock> hold(p->lock);
    if (p->flags & 0x01) {
        PluginDispatch(p, effEditClose);
        p->flags &= ~0x01;
    }
}

// Forgets the record of a window that goes (its editor closed first).
void ForgetEditorWindow(HWND window)
{
    const size_t i = IndexOfWindow(window);
    if (i == gPluginEditors.size()) return;
    CloseEditorOf(gPluginEditors[i]);
    gPluginEditors.erase(gPluginEditors.begin() + static_cast<std::ptrdiff_t>(i));
    gMenuNeedsRebuild = true;
    RebuildEditorWindowsMenu();
}

LRESULT CALLBACK EditorWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        // The plug-in draws its own window inside this one; ours shows black around it.
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_DESTROY: ForgetEditorWindow(hwnd); return 0;
    default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

bool RegisterEditorClass()
{
    static bool registered = false;
    if (registered) return true;
    WNDCLASSA wc{};
    wc.lpfnWndProc = EditorWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kEditorClass;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    registered = RegisterClassA(&wc) != 0;
    return registered;
}

void ScreenRect(RECT* r)
{
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, r, 0) || r->right <= r->left)
        *r = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

void CentreWindow(HWND window)
{
    RECT w, over;
    GetWindowRect(window, &w);
    if (!gMainWindow || !GetWindowRect(gMainWindow, &over)) ScreenRect(&over);
    const int x = over.left + ((over.right - over.left) - (w.right - w.left)) / 2;
    const int y = over.top + ((over.bottom - over.top) - (w.bottom - w.top)) / 2;
    SetWindowPos(window, nullptr, std::max(0, x), std::max(0, y), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The window's size for the editor's content (the window is all content: the desktop draws its
// frame and title).
void SizeWindowToRect(HWND window, const SInt16 rect[4])
{
    SetWindowPos(window, nullptr, 0, 0, rect[3] - rect[1], rect[2] - rect[0],
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

PluginEditorWindow* FindPluginEditorWindow(HWND window, PluginInstance** instance)
{
    const size_t i = window ? IndexOfWindow(window) : gPluginEditors.size();
    PluginEditorWindow* r = i < gPluginEditors.size() ? &gPluginEditors[i] : nullptr;
    if (instance) *instance = r ? r->instance : nullptr;
    return r;
}

PluginEditorWindow* EditorRecordOfInstance(const PluginInstance* instance)
{
    for (PluginEditorWindow& r : gPluginEditors)
        if (r.instance == instance) return &r;
    return nullptr;
}

std::string EditorWindowTitle(const PluginEditorWindow& record)
{
    const PluginInstance* p = record.instance;
    if (p && p->instanceId > 0 && p->instanceId < kMetronomePluginId) {
        char port[128] = "";
        PluginPortName(20, p->instanceId, port, sizeof port);
        if (port[0]) return port;
    }
    return PluginInstanceName(p);
}

OSErr CreateEditorWindow(PluginInstance* instance, const SInt16* position, const SInt16* size)
{
    if (!instance || !(instance->flags & 0x04)) return noErr;
    if (!RegisterEditorClass()) return memFullErr;
    PluginEditorWindow record;
    record.instance = instance;
    if (!AskEditorRect(instance, record.rect)) {
        record.rect[0] = record.rect[1] = 0;
        record.rect[2] = kDefaultEditorHeight;
        record.rect[3] = kDefaultEditorWidth;
        record.resizePending = 1;
    }
    const std::string title = EditorWindowTitle(record);
    HWND w = CreateWindowExA(0, kEditorClass, title.c_str(), kEditorStyle, 0, 0, record.rect[3] - record.rect[1],
                             record.rect[2] - record.rect[0], gMainWindow, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!w) return memFullErr;
    record.window = w;
    RECT screen;
    ScreenRect(&screen);
    if (position && (position[0] || position[1])) {
        SInt16 v = std::max<SInt16>(0, position[0]), h = position[1];
        if (v >= screen.bottom || h >= screen.right || h < screen.left)
            v = static_cast<SInt16>((screen.top + screen.bottom) / 2), h = 25;
        record.position[0] = v;
        record.position[1] = h;
        if (size) {
            record.size[0] = size[0];
            record.size[1] = size[1];
        }
        const int height = record.size[0] > 0 ? record.size[0] : record.rect[2] - record.rect[0];
        const int width = record.size[1] > 0 ? record.size[1] : record.rect[3] - record.rect[1];
        SetWindowPos(w, nullptr, h, v, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        CentreWindow(w);
    }
    gPluginEditors.push_back(record);
    gMenuNeedsRebuild = true;
    return noErr;
}

OSErr ShowEditorWindow(PluginEditorWindow* record, bool show)
{
    if (!record || !record->window || !record->instance) return paramErr;
    PluginInstance* p = record->instance;
    HWND w = record->window;
    if (!record->opened) {
        // The plug-in makes its window inside ours, so ours must be on the desktop first.
        if (!IsWindowVisible(w)) ShowWindow(w, show ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
        const std::uintptr_t native = velto::win32::NativeWindowId(w);
        if (!native) return kPluginLoadFailed;
        PluginDispatch(p, effEditOpen, 0, 0, reinterpret_cast<void*>(native));
        p->flags |= 0x01;
        record->opened = 1;
        SInt16 rect[4];
        if (AskEditorRect(p, rect) &&
            (rect[2] - rect[0] != record->rect[2] - record->rect[0] || rect[3] - rect[1] != record->rect[3] - record->rect[1])) {
            std::memcpy(record->rect, rect, sizeof rect);
            record->resizePending = 1;
        }
        if (record->resizePending) {
            record->resizePending = 0;
            SizeWindowToRect(w, record->rect);
            if (!record->position[0] && !record->position[1]) CentreWindow(w);
        }
    }
    if (show) {
        ShowWindow(w, SW_SHOWNORMAL);
        SetForegroundWindow(w);
    }
    return noErr;
}

OSErr OpenPluginEditor(PluginInstance* instance, const SInt16* position, const SInt16* size, SInt16 stacking, bool show,
                       bool report)
{
    if (!instance || !(instance->flags & 0x04)) return noErr;
    PluginEditorWindow* record = EditorRecordOfInstance(instance);
    OSErr e = noErr;
    if (!record) {
        e = CreateEditorWindow(instance, position, size);
        record = EditorRecordOfInstance(instance);
    }
    if (record) {
        record->stacking = stacking;
        if (stacking <= 0) {
            if (!record->opened) e = ShowEditorWindow(record, show);
            else if (show) {
                ShowWindow(record->window, SW_SHOWNORMAL);
                SetForegroundWindow(record->window);
            }
        }
    }
    RebuildEditorWindowsMenu();
    if (e != noErr && report) SongReportError(e);
    return e;
}

HWND OpenPendingEditors()
{
    HWND front = nullptr;
    for (;;) {
        PluginEditorWindow* next = nullptr;
        for (PluginEditorWindow& r : gPluginEditors)
            if (r.stacking >= 1 && r.stacking <= 254 && (!next || r.stacking < next->stacking)) next = &r;
        if (!next) break;
        const SInt16 place = next->stacking;
        next->stacking = -1;
        HWND window = next->window;
        if (ShowEditorWindow(next, place <= 1) != noErr) continue;
        // Each later editor goes behind the ones before it, so that the first ends in front.
        if (place <= 1) front = window;
        else if (front) SetWindowPos(window, front, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (!front) front = window;
    }
    if (front) SetForegroundWindow(front);
    return front;
}

void ClosePluginEditor(PluginInstance* instance)
{
    for (size_t i = 0; i < gPluginEditors.size(); ++i) {
        if (gPluginEditors[i].instance != instance) continue;
        CloseEditorOf(gPluginEditors[i]);
        HWND w = gPluginEditors[i].window;
        gPluginEditors[i].instance = nullptr;
        if (w) DestroyWindow(w);  // forgets the record
        else gPluginEditors.erase(gPluginEditors.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

bool GetEditorPlacement(const PluginInstance* instance, SInt16 position[2], SInt16 size[2], UInt16* stacking)
{
    const PluginEditorWindow* r = EditorRecordOfInstance(instance);
    if (!r || !r->window) return false;
    RECT b;
    GetWindowRect(r->window, &b);
    position[0] = static_cast<SInt16>(std::max<LONG>(1, b.top));  // 0, 0 means no window
    position[1] = static_cast<SInt16>(b.left);
    size[0] = static_cast<SInt16>(b.bottom - b.top);
    size[1] = static_cast<SInt16>(b.right - b.left);
    UInt16 rank = 255;
    if (IsWindowVisible(r->window)) {
        UInt16 n = 0;
        for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
            if (!IsWindowVisible(w)) continue;
            ++n;
            if (w == r->window) {
                rank = n;
                break;
            }
        }
        if (rank == 255) rank = 1;
    }
    *stacking = rank;
    return true;
}

void IdlePluginEditors()
{
    // A copy: an editor's idle may close its own window.
    std::vector<PluginInstance*> open;
    for (const PluginEditorWindow& r : gPluginEditors)
        if (r.opened && r.instance) open.push_back(r.instance);
    for (PluginInstance* p : open) {
        if (!EditorRecordOfInstance(p)) continue;
        ++gEditorIdleCalls;
        PluginDispatch(p, effEditIdle);
        if (p->flags & 0x02) {
            if (PluginDispatch(p, effIdle) != 1) p->flags &= ~0x02;
        }
    }
}

bool ResizePluginEditor(PluginInstance* instance, SInt32 width, SInt32 height)
{
    PluginEditorWindow* r = EditorRecordOfInstance(instance);
    if (!r || !r->window || width <= 0 || height <= 0 || width > 8192 || height > 8192) return false;
    r->rect[0] = r->rect[1] = 0;
    r->rect[2] = static_cast<SInt16>(height);
    r->rect[3] = static_cast<SInt16>(width);
    SizeWindowToRect(r->window, r->rect);
    return true;
}

void RebuildEditorWindowsMenu()
{
    if (!gMenuNeedsRebuild) return;
    HMENU windows = MenuHandleForId(kWindowsMenuId);
    if (!windows) return;
    gMenuNeedsRebuild = false;
    while (GetMenuItemCount(windows) >= kFirstEditorItem) DeleteMenu(windows, kFirstEditorItem - 1, MF_BYPOSITION);
    for (size_t i = 0; i < gPluginEditors.size(); ++i) {
        const std::string title = EditorWindowTitle(gPluginEditors[i]);
        if (gPluginEditors[i].window) SetWindowTextA(gPluginEditors[i].window, title.c_str());
        AppendMenuA(windows, MF_STRING, kFirstEditorCommand + i, title.c_str());
    }
}

bool PluginEditorActivation(HWND window, bool)
{
    return FindPluginEditorWindow(window, nullptr) != nullptr;
}

OSErr EditorWindowsMenuCommand(SInt16 item)
{
    const SInt32 index = item - kFirstEditorItem;
    if (index < 0 || static_cast<size_t>(index) >= gPluginEditors.size()) return paramErr;
    PluginEditorWindow& r = gPluginEditors[static_cast<size_t>(index)];
    if (!r.window) return paramErr;
    return OpenPluginEditor(r.instance, r.position, r.size, -1, true);
}
