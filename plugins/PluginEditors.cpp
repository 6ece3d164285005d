/*
 * Gives each plug-in editor a window of its own and keeps one record per window in gPluginEditors,
 * whose order is also the order of the Windows menu items. CreateEditorWindow makes the window and
 * its record, ShowEditorWindow has the plug-in open its editor inside, and OpenPluginEditor joins
 * the two or leaves a stacking number for OpenPendingEditors. Destroying a window leads through
 * WM_DESTROY to ForgetEditorWindow, which closes the editor, erases the record and rebuilds the
 * menu. The list is a vector, so a pointer to a record holds only until a record is added or
 * erased.
 */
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
#include "platform/toolbox/MacMemory.h"
#include "shell/AppGlobals.h"
#include "shell/MenuBar.h"
#include "songdb/SongModel.h"

#include "platform/toolbox/MacErrors.h"

std::vector<PluginEditorWindow> gPluginEditors;
UInt32 gEditorIdleCalls = 0;

namespace {

constexpr char kEditorClass[] = "VeltoPluginEditor";
// There is no sizing border, so the user cannot drag the window to a size the plug-in does not
// draw. New sizes come from the editor's rectangle or from ResizePluginEditor.
constexpr DWORD kEditorStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// The first editor is item 24, the 23 items before it taking ids 118 to 140, so its id is 118 + 23
// = 141.
constexpr UINT kFirstEditorCommand = 141;  // the Windows menu's ids run from 118, its own items to 140
// Items are counted from 1 here, while the menu calls count positions from 0: item 24 is position
// 23.
constexpr SInt16 kFirstEditorItem = 24;
// Set when a record is added or erased. It stays set while the Windows menu cannot be found, so
// the rebuild is made up for on a later call.
bool gMenuNeedsRebuild = false;

// False also for an instance that has no database record.
bool IsFloatingEditor(const PluginInstance* instance)
{
    const PluginInfo* r = GetPluginInfo(instance);
    return r && (r->flags & kFloatingEditorOption);
}

// Gives the list's size when no record has the window; callers compare with that before indexing.
size_t IndexOfWindow(HWND window)
{
    for (size_t i = 0; i < gPluginEditors.size(); ++i)
        if (gPluginEditors[i].window == window) return i;
    return gPluginEditors.size();
}

// The editor's rectangle as the plug-in reports it, from 0, 0; false when it reports none.
bool AskEditorRect(PluginInstance* instance, SInt16 rect[4])
{
    // The plug-in points r at a rectangle of its own, so its numbers are taken over at once and
    // the pointer is not kept. A plug-in that leaves r null has reported nothing.
    ERect* r = nullptr;
    PluginDispatch(instance, effEditGetRect, 0, 0, &r);
    if (!r || r->right - r->left <= 0 || r->bottom - r->top <= 0) return false;
    rect[0] = 0;
    rect[1] = 0;
    // Moves the rectangle to the origin: top 10, left 20, bottom 310, right 420 becomes 0, 0, 300,
    // 400.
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
    // Cleared before the plug-in is called, so that a second call reaching this record while the
    // editor is closing returns at the test above.
    record.opened = 0;
    std::lock_guard<PluginLock> hold(p->lock);
    if (p->flags & 0x01) {
        PluginDispatch(p, effEditClose);
        // The flag tells that the plug-in has its editor open. With it cleared,
        // ReleasePluginInstance sends no second effEditClose and PluginEditKey passes on no more
        // keys.
        p->flags &= ~0x01;
        velto::win32::ForeignContextUsed();
    }
}

// Forgets the record of a window that goes (its editor closed first).
void ForgetEditorWindow(HWND window)
{
    const size_t i = IndexOfWindow(window);
    // A window without a record needs nothing done.
    if (i == gPluginEditors.size()) return;
    CloseEditorOf(gPluginEditors[i]);
    // The records behind this one move down a place. Menu items find their editor by that place,
    // so the menu is rebuilt at once; otherwise an item would open its neighbour's editor.
    gPluginEditors.erase(gPluginEditors.begin() + static_cast<std::ptrdiff_t>(i));
    gMenuNeedsRebuild = true;
    RebuildEditorWindowsMenu();
}

// The character a key with a virtual key of its own sends as well (it comes again as WM_CHAR).
SInt32 CharacterOfVirtualKey(SInt32 vk)
{
    // For these five keys the virtual key code and the character code are the same number, for
    // example 13 for Return, so the code can be given back as the character.
    switch (vk) {
    case VK_BACK: case VK_TAB: case VK_RETURN: case VK_ESCAPE: case VK_SPACE: return vk;
    default: return 0;
    }
}

UInt8 CurrentEditorModifiers()
{
    // GetKeyState is negative while a key is down. Shift and Ctrl together give 1 + 8 = 9.
    UInt8 m = 0;
    if (GetKeyState(VK_SHIFT) < 0) m |= 1;
    if (GetKeyState(VK_CONTROL) < 0) m |= 8;
    if (GetKeyState(VK_MENU) < 0) m |= 2;
    return m;
}

LRESULT CALLBACK EditorWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // Says the background is dealt with, so the system does not erase before WM_PAINT fills the
    // window.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        // The plug-in draws its own window inside this one; ours shows black around it.
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint also mark the area as painted; without them Windows would go on
        // sending WM_PAINT.
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_KEYDOWN:
    case WM_CHAR: {
        // Keys typed into an editor's window are the plug-in's: a key with a virtual key of its
        // own (arrows, function keys, Return) when it goes down, any other by its character.
        PluginInstance* p = nullptr;
        FindPluginEditorWindow(hwnd, &p);
        const SInt32 w = static_cast<SInt32>(wParam);
        if (!p) break;
        if (message == WM_KEYDOWN) {
            // Return (13) has a VST key, 4, and goes out here with character 13; its WM_CHAR is
            // then held back by the test below. The A key (0x41) has none, so it waits for its
            // WM_CHAR.
            if (VstVirtualKeyOf(w) && PluginEditKey(p, CharacterOfVirtualKey(w), w, CurrentEditorModifiers()) == noErr) return 0;
        } else if (!CharacterOfVirtualKey(w) && w > 0 && PluginEditKey(p, w, 0, CurrentEditorModifiers()) == noErr) {
            return 0;
        }
        // A key the plug-in did not take gets the default handling.
        break;
    }
    // DestroyWindow sends WM_DESTROY before it returns, and the record is forgotten there. Closing
    // by the user and DestroyWindow calls elsewhere thus end in the same place.
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_DESTROY: ForgetEditorWindow(hwnd); return 0;
    default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

bool RegisterEditorClass()
{
    // Only success is remembered: after a failed registration the next editor tries again.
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
    // The work area leaves out the taskbar. The full screen stands in when the call fails or gives
    // an area without width.
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, r, 0) || r->right <= r->left)
        *r = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// Over the main window, or over the screen for a floating editor.
void CentreWindow(HWND window, bool overScreen)
{
    RECT w, over;
    GetWindowRect(window, &w);
    // Without a main window, or when its rectangle cannot be read, the screen is used as for a
    // floating editor.
    if (overScreen || !gMainWindow || !GetWindowRect(gMainWindow, &over)) ScreenRect(&over);
    // A window 800 wide over an area from 0 to 1920 starts at (1920 - 800) / 2 = 560. One larger
    // than the area would come out negative; it is held at 0 below, so that its title bar stays
    // within reach.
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
    // A null window finds nothing. *instance is set in either case, so a caller may test it alone.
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
        // Starts empty, so that a port without a name falls through to the plug-in's own name.
        char port[128] = "";
        PluginPortName(20, p->instanceId, port, sizeof port);
        if (port[0]) return port;
    }
    return PluginInstanceName(p);
}

OSErr CreateEditorWindow(PluginInstance* instance, const SInt16* position, const SInt16* size)
{
    // InstantiatePlugin sets 0x04 for an effect that has an editor. Without it there is no error
    // but no record either, so callers must look the record up and not go by noErr.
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
    // "Open Edit Window In Floating Window": the editor stays over the program's windows.
    const bool floating = IsFloatingEditor(instance);
    // The window is made hidden, and the main window owns it, which keeps it in front of the main
    // window and destroys it along with that one.
    HWND w = CreateWindowExA(floating ? WS_EX_TOOLWINDOW | WS_EX_TOPMOST : 0, kEditorClass, title.c_str(), kEditorStyle, 0, 0,
                             record.rect[3] - record.rect[1], record.rect[2] - record.rect[0], gMainWindow, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    if (!w) return memFullErr;
    record.window = w;
    RECT screen;
    ScreenRect(&screen);
    // Only 0, 0 counts as no position; 0, 300 is taken as stored.
    if (position && (position[0] || position[1])) {
        SInt16 v = std::max<SInt16>(0, position[0]), h = position[1];
        // On a screen from 0, 0 to 1920 by 1040, a stored position of 500 down and 2500 across
        // becomes 520 and 25: both numbers are replaced even when only one is outside.
        if (v >= screen.bottom || h >= screen.right || h < screen.left)
            v = static_cast<SInt16>((screen.top + screen.bottom) / 2), h = 25;
        // The corrected position is kept in the record, where a value other than 0, 0 also stops
        // ShowEditorWindow from centring the window again.
        record.position[0] = v;
        record.position[1] = h;
        if (size) {
            record.size[0] = size[0];
            record.size[1] = size[1];
        }
        // Shift held keeps the editor's own size in place of a stored one that differs from it.
        const bool own = GetKeyState(VK_SHIFT) < 0;
        // A stored height of 0 counts as none. With 400 stored and an editor 300 high the window
        // gets 400, or 300 while Shift is held.
        const int height = record.size[0] > 0 && !own ? record.size[0] : record.rect[2] - record.rect[0];
        const int width = record.size[1] > 0 && !own ? record.size[1] : record.rect[3] - record.rect[1];
        SetWindowPos(w, nullptr, h, v, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        CentreWindow(w, floating);
    }
    gPluginEditors.push_back(record);
    // The menu itself is not rebuilt here: OpenPluginEditor does that afterwards, and another
    // caller has to call RebuildEditorWindowsMenu.
    gMenuNeedsRebuild = true;
    return noErr;
}

// The plug-in's editor is opened on the first successful call only. Later calls just bring the
// window forward, and only with show.
OSErr ShowEditorWindow(PluginEditorWindow* record, bool show)
{
    if (!record || !record->window || !record->instance) return paramErr;
    PluginInstance* p = record->instance;
    HWND w = record->window;
    if (!record->opened) {
        // Checked before anything is shown, so that a lack of memory leaves the window as it was.
        if (const OSErr e = ReserveEditorMemory(); e != noErr) return e;
        // The plug-in makes its window inside ours, so ours must be on the desktop first.
        if (!IsWindowVisible(w)) ShowWindow(w, show ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
        const std::uintptr_t native = velto::win32::NativeWindowId(w);
        if (!native) return kPluginLoadFailed;
        PluginDispatch(p, effEditOpen, 0, 0, reinterpret_cast<void*>(native));
        velto::win32::ForeignContextUsed();
        p->flags |= 0x01;
        record->opened = 1;
        // The rectangle is asked for again because a plug-in may know its real size only once its
        // editor is open.
        SInt16 rect[4];
        if (AskEditorRect(p, rect) &&
            (rect[2] - rect[0] != record->rect[2] - record->rect[0] || rect[3] - rect[1] != record->rect[3] - record->rect[1])) {
            std::memcpy(record->rect, rect, sizeof rect);
            record->resizePending = 1;
        }
        if (record->resizePending) {
            record->resizePending = 0;
            SizeWindowToRect(w, record->rect);
            // A window centred for its old size is off centre after the change. One with a stored
            // position stays where the user had it.
            if (!record->position[0] && !record->position[1]) CentreWindow(w, IsFloatingEditor(p));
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
        // Looked up again because CreateEditorWindow hands back no pointer. It is still null after
        // a failure, and e then carries the error to the report below.
        record = EditorRecordOfInstance(instance);
    }
    if (record) {
        record->stacking = stacking;
        // A number above 0 leaves the window hidden and the editor unopened until
        // OpenPendingEditors comes to it.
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
        // Each turn searches the whole list afresh for the lowest number, so records with 3, 1 and
        // 2 are opened as 1, 2, 3. The 255 that GetEditorPlacement gives a hidden window is above
        // the range, so such an editor stays closed.
        for (PluginEditorWindow& r : gPluginEditors)
            if (r.stacking >= 1 && r.stacking <= 254 && (!next || r.stacking < next->stacking)) next = &r;
        if (!next) break;
        if (const OSErr e = ReserveEditorMemory(); e != noErr) {
            SongReportError(e);
            break;
        }
        const SInt16 place = next->stacking;
        // Taken out of the waiting ones before it is opened: an editor that fails is not picked
        // again, and the loop comes to an end.
        next->stacking = -1;
        // Shift and Ctrl held while a song opens leave the rest of its editors closed (listed in
        // the Windows menu, opened when chosen there).
        if (GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_CONTROL) < 0) break;
        // Kept apart from the record, since the list may change while the plug-in opens its
        // editor.
        HWND window = next->window;
        if (ShowEditorWindow(next, place <= 1) != noErr) continue;
        // Each later editor goes behind the ones before it, so that the first ends in front.
        if (place <= 1) front = window;
        else if (front) SetWindowPos(window, front, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        // When no editor had place 1, or that one failed, the first that did open counts as the
        // front one.
        if (!front) front = window;
    }
    if (front) SetForegroundWindow(front);
    return front;
}

void ClosePluginEditor(PluginInstance* instance)
{
    for (size_t i = 0; i < gPluginEditors.size(); ++i) {
        if (gPluginEditors[i].instance != instance) continue;
        // The editor is closed while its window still exists, as the plug-in's own window lies
        // inside it.
        CloseEditorOf(gPluginEditors[i]);
        HWND w = gPluginEditors[i].window;
        // With no instance in the record, ForgetEditorWindow has no editor left to close and only
        // erases the record and rebuilds the menu.
        gPluginEditors[i].instance = nullptr;
        if (w) DestroyWindow(w);  // forgets the record
        else gPluginEditors.erase(gPluginEditors.begin() + static_cast<std::ptrdiff_t>(i));
        // The erasure has moved the records, so i must not be used any further.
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
        // Walks the top-level windows from the front and counts the visible ones: with two shown
        // windows ahead of it the editor gets 3.
        for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
            if (!IsWindowVisible(w)) continue;
            ++n;
            if (w == r->window) {
                rank = n;
                break;
            }
        }
        // A shown window that the walk did not meet must not be stored as 255, which stands for
        // hidden.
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
        // Looks for the pointer in the records without following it, so an instance released by an
        // earlier editor's idle call is passed over.
        if (!EditorRecordOfInstance(p)) continue;
        ++gEditorIdleCalls;
        PluginDispatch(p, effEditIdle);
        // InstantiatePlugin sets 0x02. The plug-in gets effIdle on each pass until it answers
        // something other than 1.
        if (p->flags & 0x02) {
            if (PluginDispatch(p, effIdle) != 1) p->flags &= ~0x02;
        }
    }
    // Once for the whole pass, not after each editor.
    if (!open.empty()) velto::win32::ForeignContextUsed();
}

bool ResizePluginEditor(PluginInstance* instance, SInt32 width, SInt32 height)
{
    PluginEditorWindow* r = EditorRecordOfInstance(instance);
    // The limit of 8192 also keeps both numbers within the SInt16 fields below.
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
    // Returns with the request still noted, so nothing is lost when no menu exists yet.
    if (!windows) return;
    gMenuNeedsRebuild = false;
    while (GetMenuItemCount(windows) >= kFirstEditorItem) DeleteMenu(windows, kFirstEditorItem - 1, MF_BYPOSITION);
    for (size_t i = 0; i < gPluginEditors.size(); ++i) {
        const std::string title = EditorWindowTitle(gPluginEditors[i]);
        // Window and menu item take the same fresh title, which may have changed with a port's
        // name.
        if (gPluginEditors[i].window) SetWindowTextA(gPluginEditors[i].window, title.c_str());
        // The third editor, i = 2, gets id 143 and is item 26.
        AppendMenuA(windows, MF_STRING, kFirstEditorCommand + i, title.c_str());
    }
}

bool PluginEditorActivation(HWND window, bool)
{
    return FindPluginEditorWindow(window, nullptr) != nullptr;
}

OSErr EditorWindowsMenuCommand(SInt16 item)
{
    // Item 26 gives index 2. This holds only while the menu was rebuilt after the last change to
    // the list.
    const SInt32 index = item - kFirstEditorItem;
    if (index < 0 || static_cast<size_t>(index) >= gPluginEditors.size()) return paramErr;
    PluginEditorWindow& r = gPluginEditors[static_cast<size_t>(index)];
    if (!r.window) return paramErr;
    // The stacking of -1 has the editor opened at once and not left waiting.
    return OpenPluginEditor(r.instance, r.position, r.size, -1, true);
}

OSErr ReserveEditorMemory()
{
    // An editor's window and the plug-in's drawing want room; below 64 KB none opens.
    CompactMem(128L * 1024 * 1024);
    // Counts the largest single free block; a larger sum in smaller pieces is not enough.
    return MaxBlock() < 64L * 1024 ? memFullErr : noErr;
}

unsigned char VstVirtualKeyOf(SInt32 vk)
{
    static const struct {
        SInt32 vk;
        unsigned char virt;
    } kKeys[] = {{VK_BACK, 1},  {VK_TAB, 2},   {0x0C, 3},      {VK_RETURN, 4}, {VK_PAUSE, 5},   {VK_ESCAPE, 6},
                 {VK_SPACE, 7}, {VK_NEXT, 8},  {VK_END, 9},    {VK_HOME, 10},  {VK_LEFT, 11},   {VK_UP, 12},
                 {VK_RIGHT, 13}, {VK_DOWN, 14}, {VK_PRIOR, 15}, {0x90, 52},     {0x91, 53},      {VK_SHIFT, 54},
                 {VK_CONTROL, 55}, {VK_MENU, 56}};
    for (const auto& k : kKeys)
        if (k.vk == vk) return k.virt;
    // Select to Help (Delete among them), then the number pad and the function keys.
    if (vk >= 0x29 && vk <= 0x2F) return static_cast<unsigned char>(17 + vk - 0x29);
    // Number pad 0 (0x60) gives 24 and F1 (0x70) gives 40. In the range before it, Delete (0x2E)
    // gives 17 + 5 = 22.
    if (vk >= 0x60 && vk <= 0x7B) return static_cast<unsigned char>(24 + vk - 0x60);
    return 0;
}

VstKeyCode MakeVstKeyCode(SInt32 character, SInt32 virtualKey, UInt8 modifiers)
{
    VstKeyCode code{};
    // Only A to Z change, so 65 becomes 97. Shift still shows in the modifiers.
    code.character = character >= 'A' && character <= 'Z' ? character - 'A' + 'a' : character;
    code.virt = VstVirtualKeyOf(virtualKey);
    code.modifier = modifiers;
    return code;
}

OSErr PluginEditKey(PluginInstance* instance, SInt32 character, SInt32 virtualKey, UInt8 modifiers)
{
    // 0x01 is set only while the editor is open, so keys do not reach a plug-in whose editor was
    // closed.
    if (!instance || !(instance->flags & 0x01)) return kEditorKeyNotTaken;
    const VstKeyCode code = MakeVstKeyCode(character, virtualKey, modifiers);
    // The newer request first; the older one only when the plug-in does not answer it.
    bool taken = PluginDispatch(instance, effEditKeyDown, code.character, code.virt, nullptr, static_cast<float>(code.modifier)) == 1;
    // The two requests take their numbers the other way round: effEditKeyDown has the character
    // first and then the virtual key, effEditKey the virtual key first, and no modifiers.
    if (!taken) taken = PluginDispatch(instance, effEditKey, code.virt, code.character) == 1;
    velto::win32::ForeignContextUsed();
    return taken ? noErr : kEditorKeyNotTaken;
}

namespace {

// One entry of an editor snapshot: the window and whether it was shown.
struct EditorSnapshotEntry {
    HWND window;
    UInt8 visible;
    UInt8 reserved[7];
};
// The number of entries is worked out from the handle's size, so the entry size must not shift: 48
// bytes are three windows.
static_assert(sizeof(EditorSnapshotEntry) == 16);

}  // namespace

Handle SnapshotEditorWindows(Handle snapshot)
{
    if (!snapshot) {
        Handle h = NewHandleClear(static_cast<Size>(gPluginEditors.size() * sizeof(EditorSnapshotEntry)));
        if (!h) return nullptr;
        auto* e = reinterpret_cast<EditorSnapshotEntry*>(*h);
        for (const PluginEditorWindow& r : gPluginEditors) {
            e->window = r.window;
            // A window that is visible but has no editor opened in it counts as not shown.
            e->visible = r.window && r.opened && IsWindowVisible(r.window) ? 1 : 0;
            ++e;
        }
        return h;
    }
    const size_t n = static_cast<size_t>(GetHandleSize(snapshot)) / sizeof(EditorSnapshotEntry);
    std::vector<EditorSnapshotEntry> entries(n);
    // Copied out so that nothing below holds a pointer into the handle's block, which memory calls
    // may move.
    if (n) std::memcpy(entries.data(), *snapshot, n * sizeof(EditorSnapshotEntry));
    // A copy of the instances: showing or disposing a window changes the records.
    std::vector<std::pair<PluginInstance*, bool>> changes;
    // Goes by the windows there are now. One made after the snapshot is left alone, and one
    // destroyed since is not brought back.
    for (const PluginEditorWindow& r : gPluginEditors) {
        if (!r.window) continue;
        for (const EditorSnapshotEntry& e : entries) {
            if (e.window != r.window) continue;
            const bool shown = r.opened && IsWindowVisible(r.window);
            if (shown != (e.visible != 0)) changes.emplace_back(r.instance, e.visible != 0);
            break;
        }
    }
    for (const auto& [instance, visible] : changes) {
        // An earlier change in this loop may have erased or moved records, so each one is found
        // anew by its instance.
        PluginEditorWindow* r = EditorRecordOfInstance(instance);
        if (!r) continue;
        if (visible) {
            if (!r->opened) OpenPluginEditor(instance, r->position, r->size, -1, true);
            else ShowWindow(r->window, SW_SHOWNORMAL);
        } else {
            DestroyWindow(r->window);  // closes the editor and forgets the record
        }
    }
    // The snapshot passed in is not disposed of here; it remains the caller's.
    return nullptr;
}
