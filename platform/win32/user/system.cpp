// System metrics and colours, rectangles, message boxes, strings, cursors and icons, monitors,
// file drops, the choice of display and the layer's own hooks.

#include "platform/win32/Raster.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/OleDragDrop.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace velto::win32 {

// Answers questions about the desktop (sizes, colours, monitor, strings, cursors), does rectangle
// arithmetic and feeds simulated input into the layer. The display backend is chosen once, on the
// first CurrentBackend call, and kept in state shared under gBackendLock; code that must not open
// a display as a side effect asks ExistingBackend instead. The injection calls convert client
// coordinates to offsets in the top-level window and pass them to the Input functions. Session-end
// signals merely set a flag, which RunSessionEnd later turns into messages on a thread that owns
// top-level windows.
std::recursive_mutex& UserLock();
Window* DeepestWindowAt(Window* top, POINT screen);
extern std::atomic<int> gBeepCount;
extern std::atomic<DWORD> gLastBeepDuration;

namespace {

// Reports the same fixed 1920 by 1080 that GetSystemMetrics starts from, so sizes derived from the
// screen are repeatable without a display.
class HeadlessBackend : public Backend {
public:
    const char* name() const override { return "headless"; }
    bool screenSize(int* w, int* h) const override
    {
        *w = 1920;
        *h = 1080;
        return true;
    }
};

std::mutex gBackendLock;
Backend* gBackend = nullptr;
bool gForceHeadless = false;
DisplayKind gKind = DisplayKind::Headless;
// Zero means no preset answer. Any other value is what MessageBoxA returns, and it also keeps the
// real box from opening.
int gAnswer = 0;
std::string gLastBoxText;

std::map<UINT, std::string>& Strings()
{
    // Created on first use and not freed, so it can still be used by code that runs during program
    // exit.
    static auto* m = new std::map<UINT, std::string>;
    return *m;
}

}  // namespace

Backend* MakeHeadlessBackend() { return new HeadlessBackend; }

// The first call decides and later calls return the same object, so changes to the environment or
// to gForceHeadless have no effect after that.
Backend* CurrentBackend()
{
    std::lock_guard<std::mutex> g(gBackendLock);
    if (gBackend)
        return gBackend;
    const char* env = std::getenv("VELTO_HEADLESS");
    // Any non-empty value except "0" turns headless on: "1" does, while "0" and an empty value
    // leave the choice to the display variables.
    bool headless = gForceHeadless || (env && *env && std::strcmp(env, "0") != 0);
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    if (!headless && ((x && *x) || (wl && *wl)))
        gBackend = MakeSdlBackend();
    // gBackend is null here if no display was announced or if MakeSdlBackend gave none; both cases
    // end with the headless backend.
    if (gBackend) {
        gKind = DisplayKind::Sdl;
    } else {
        gBackend = MakeHeadlessBackend();
        gKind = DisplayKind::Headless;
    }
    return gBackend;
}

// Returns null until CurrentBackend has made its choice, so callers have to test the result.
Backend* ExistingBackend()
{
    std::lock_guard<std::mutex> g(gBackendLock);
    return gBackend;
}

DisplayKind CurrentDisplay()
{
    // Forces the choice first, because gKind holds just its initial value before that.
    CurrentBackend();
    return gKind;
}

// Has to run before the first CurrentBackend call; a backend that exists already is kept.
void UseHeadlessDisplay()
{
    std::lock_guard<std::mutex> g(gBackendLock);
    gForceHeadless = true;
}

namespace {
// A signal may arrive between any two instructions, so the handler only writes a volatile
// sig_atomic_t. Sending messages from there would not be allowed; RunSessionEnd does that.
volatile std::sig_atomic_t gSessionEnd = 0;
extern "C" void OnSessionEndSignal(int) { gSessionEnd = 1; }
}  // namespace

void EnableSessionEndSignals()
{
    // The zeroed flags leave out SA_RESTART, so a blocking system call hit by the signal can
    // return early with EINTR.
    struct sigaction sa {};
    sa.sa_handler = OnSessionEndSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

// Called by the message retrieval of every thread: the thread that owns top-level windows ends
// the session for them.
void RunSessionEnd()
{
    if (!gSessionEnd)
        return;
    // Handles are collected rather than pointers, because a window may be destroyed by the
    // handlers called below; IsWindow checks each handle again before it is used.
    std::vector<HWND> mine;
    for (Window* t : TopLevelWindows())
        if (t->threadId == GetCurrentThreadId())
            mine.push_back(t->handle());
    // The flag stays set, so that a thread which does own top-level windows finds it at its next
    // message retrieval.
    if (mine.empty())
        return;
    // Cleared before anything is sent: a handler that retrieves messages itself would otherwise
    // start the session end a second time.
    gSessionEnd = 0;
    // A refusal does not end the round. Each window still there is asked, and one zero answer
    // makes the later WM_ENDSESSION carry FALSE for all of them.
    bool agreed = true;
    for (HWND h : mine)
        if (IsWindow(h) && !SendMessageA(h, WM_QUERYENDSESSION, 0, 0))
            agreed = false;
    for (HWND h : mine)
        if (IsWindow(h))
            SendMessageA(h, WM_ENDSESSION, agreed ? TRUE : FALSE, 0);
}

void SetMessageBoxAnswer(int answer) { gAnswer = answer; }
std::string LastMessageBoxText() { return gLastBoxText; }
int BeepCount() { return gBeepCount.load(); }
DWORD LastBeepDuration() { return gLastBeepDuration.load(); }
void SetStringResource(UINT id, const std::string& text) { Strings()[id] = text; }
std::string RuntimeFolder() { return UserRuntimeDir(); }

void InjectMouse(HWND hwnd, int x, int y, UINT message, WORD xbutton, int wheelDelta)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return;
    POINT p{x, y};
    // x and y are client coordinates. With the top-level window at (100, 100) and the client
    // origin at (130, 150) on screen, (5, 5) becomes (135, 155) and is passed on as (35, 55).
    ClientToScreen(hwnd, &p);
    Window* top = TopLevelOf(w);
    InputMouse(top, p.x - top->rect.left, p.y - top->rect.top, message, xbutton, wheelDelta);
}

void InjectKey(UINT vk, bool down) { InputKey(vk, 0, down, false); }

void InjectText(const std::string& text)
{
    for (char c : text) {
        // The low byte is the key and bit 0x100 asks for Shift. A result of 0x141 gives Shift
        // down, 0x41 down, 0x41 up, Shift up. Characters without a key are skipped.
        SHORT s = VkKeyScanA(c);
        if (s == -1)
            continue;
        bool shift = (s & 0x100) != 0;
        if (shift)
            InjectKey(VK_LSHIFT, true);
        InjectKey(static_cast<UINT>(s & 0xFF), true);
        InjectKey(static_cast<UINT>(s & 0xFF), false);
        if (shift)
            InjectKey(VK_LSHIFT, false);
    }
}

// ---- File drops ----------------------------------------------------------------------------------------

namespace {
struct DropData {
    std::uint32_t magic = 0x44524F50;
    POINT point{0, 0};
    std::vector<std::string> files;
};
// An HDROP may be a DropData of this layer or a CF_HDROP global block. The leading magic value
// tells them apart, so it has to stay the first field; null means "not ours".
DropData* DropOf(HDROP h)
{
    auto* d = reinterpret_cast<DropData*>(h);
    return (d && d->magic == 0x44524F50) ? d : nullptr;
}
}  // namespace

void InputDropFiles(Window* top, int x, int y, const std::vector<std::string>& files)
{
    if (!top || files.empty())
        return;
    POINT screen{top->rect.left + x, top->rect.top + y};
    // A window with a drop target takes the drop as it takes the program's own drags.
    if (DeliverOutsideDrop(screen, files, std::string()))
        return;
    Window* target = DeepestWindowAt(top, screen);
    // Climbs to the nearest window that accepts files. The search ends at the top-level window, so
    // an owner is not considered.
    while (target && !(target->exStyle & WS_EX_ACCEPTFILES))
        target = target->isChild() ? target->parent : nullptr;
    // A window whose modal dialog is up takes nothing.
    if (!target || !IsWindowEnabled(TopLevelOf(target)->handle()))
        return;
    // Ownership goes with the message: the receiver frees the data by calling DragFinish.
    auto* d = new DropData;
    d->files = files;
    d->point = screen;
    // Stored relative to the target's client area, which is the form DragQueryPoint hands out.
    ScreenToClient(target->handle(), &d->point);
    PostMessageA(target->handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(d), 0);
}

void InputDropText(Window* top, int x, int y, const std::string& text)
{
    if (!top || text.empty())
        return;
    // There is no WM_DROPFILES counterpart for text, so what no drop target takes is dropped
    // silently.
    DeliverOutsideDrop(POINT{top->rect.left + x, top->rect.top + y}, {}, text);
}

void InjectDropFiles(HWND hwnd, int x, int y, const std::vector<std::string>& files)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return;
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    Window* top = TopLevelOf(w);
    InputDropFiles(top, p.x - top->rect.left, p.y - top->rect.top, files);
}

}  // namespace velto::win32

using namespace velto::win32;

namespace {
// The paths of a CF_HDROP global block (a DROPFILES header and ANSI paths); empty for anything
// else, and a list that runs past the block's end stops there.
std::vector<std::string> DropFilesPaths(HDROP drop)
{
    std::vector<std::string> paths;
    const SIZE_T size = GlobalSize(reinterpret_cast<HGLOBAL>(drop));
    // A block too small for the header cannot be a file list, and the memcpy below would read past
    // its end.
    if (size < sizeof(DROPFILES))
        return paths;
    const auto* bytes = static_cast<const char*>(GlobalLock(reinterpret_cast<HGLOBAL>(drop)));
    if (!bytes)
        return paths;
    DROPFILES header;
    std::memcpy(&header, bytes, sizeof header);
    // Wide-character lists are not read, and an offset pointing inside the header is refused; both
    // give an empty result.
    if (!header.fWide && header.pFiles >= sizeof header) {
        SIZE_T at = header.pFiles;
        // Each path ends with a zero byte and an empty path ends the list. With pFiles = 20 and
        // "a.txt" first, n is 5 and the next path starts at 26.
        while (at < size && bytes[at]) {
            // The search is bounded by the block, so a last path without its zero byte is left out
            // instead of being read beyond the end.
            const void* end = std::memchr(bytes + at, 0, size - at);
            if (!end)
                break;
            const auto n = static_cast<SIZE_T>(static_cast<const char*>(end) - (bytes + at));
            paths.emplace_back(bytes + at, n);
            at += n + 1;
        }
    }
    GlobalUnlock(reinterpret_cast<HGLOBAL>(drop));
    return paths;
}
}  // namespace

UINT DragQueryFileA(HDROP drop, UINT index, LPSTR file, UINT size)
{
    DropData* d = DropOf(drop);
    std::vector<std::string> block;
    if (!d)
        block = DropFilesPaths(drop);
    const std::vector<std::string>& files = d ? d->files : block;
    // This index asks for the number of files. With a valid index and no buffer the result is the
    // length, without the terminating zero.
    if (index == 0xFFFFFFFF)
        return static_cast<UINT>(files.size());
    if (index >= files.size())
        return 0;
    const std::string& f = files[index];
    if (!file)
        return static_cast<UINT>(f.size());
    if (size == 0)
        return 0;
    // One byte is reserved for the zero: a 4-byte buffer gets "a.t" of "a.txt", and 3 is returned.
    UINT n = std::min<UINT>(size - 1, static_cast<UINT>(f.size()));
    std::memcpy(file, f.data(), n);
    file[n] = 0;
    return n;
}

BOOL DragQueryPoint(HDROP drop, LPPOINT point)
{
    DropData* d = DropOf(drop);
    if (!d || !point)
        return FALSE;
    *point = d->point;
    return TRUE;
}

void DragFinish(HDROP drop)
{
    // A handle that is not a DropData is left alone; its global block stays with whoever allocated
    // it.
    if (DropData* d = DropOf(drop)) {
        d->magic = 0;
        delete d;
    }
}

void DragAcceptFiles(HWND hwnd, BOOL accept)
{
    if (Window* w = WindowOf(hwnd)) {
        if (accept)
            w->exStyle |= WS_EX_ACCEPTFILES;
        else
            w->exStyle &= ~WS_EX_ACCEPTFILES;
    }
}

// ---- Metrics and colours ----------------------------------------------------------------------------------

int GetSystemMetrics(int index)
{
    // These values stand when no backend changes them.
    int sw = 1920, sh = 1080;
    if (Backend* b = CurrentBackend())
        b->screenSize(&sw, &sh);
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXVIRTUALSCREEN:
    case SM_CXMAXIMIZED:
    case SM_CXMAXTRACK: return sw;
    case SM_CYSCREEN:
    case SM_CYFULLSCREEN:
    case SM_CYVIRTUALSCREEN:
    case SM_CYMAXIMIZED:
    case SM_CYMAXTRACK: return sh;
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN: return 0;
    // NonClientInsets builds on the scroll bar, caption, frame, edge and menu sizes given here, so
    // changing one of them moves client areas and everything laid out in them.
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 17;
    case SM_CYCAPTION: return 23;
    case SM_CYSMCAPTION: return 17;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYMENU: return 20;
    case SM_CXSIZE:
    case SM_CYSIZE: return 22;
    case SM_CXMIN:
    case SM_CXMINTRACK: return 136;
    case SM_CYMIN:
    case SM_CYMINTRACK: return 39;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    case SM_CMONITORS: return 1;
    case SM_CXPADDEDBORDER: return 0;
    default: return 0;
    }
}

DWORD GetSysColor(int index)
{
    switch (index) {
    case COLOR_SCROLLBAR: return RGB(200, 200, 200);
    case COLOR_BACKGROUND: return RGB(0, 99, 177);
    case COLOR_ACTIVECAPTION: return RGB(153, 180, 209);
    case COLOR_INACTIVECAPTION: return RGB(191, 205, 219);
    case COLOR_MENU: return RGB(252, 252, 253);  // what the layer draws its menus on
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME: return RGB(100, 100, 100);
    case COLOR_MENUTEXT: return RGB(0, 0, 0);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_CAPTIONTEXT: return RGB(0, 0, 0);
    case COLOR_ACTIVEBORDER: return RGB(180, 180, 180);
    case COLOR_INACTIVEBORDER: return RGB(244, 247, 252);
    case COLOR_APPWORKSPACE: return RGB(171, 171, 171);
    case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_GRAYTEXT: return RGB(109, 109, 109);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_INACTIVECAPTIONTEXT: return RGB(0, 0, 0);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW: return RGB(105, 105, 105);
    case COLOR_3DLIGHT: return RGB(227, 227, 227);
    case COLOR_INFOTEXT: return RGB(0, 0, 0);
    case COLOR_INFOBK: return RGB(255, 255, 225);
    case COLOR_HOTLIGHT: return RGB(0, 102, 204);
    case COLOR_GRADIENTACTIVECAPTION: return RGB(185, 209, 234);
    case COLOR_GRADIENTINACTIVECAPTION: return RGB(215, 228, 242);
    case COLOR_MENUHILIGHT: return RGB(0, 120, 215);
    case COLOR_MENUBAR: return RGB(240, 240, 240);
    // Zero is also black, so the result does not tell an unknown index from a black entry.
    default: return 0;
    }
}

HBRUSH GetSysColorBrush(int index)
{
    static std::mutex m;
    // One slot for each index from 0 to 30, filled on first request. Callers asking for the same
    // index share one handle, so nobody may delete it.
    static HBRUSH brushes[31];
    if (index < 0 || index > 30)
        return nullptr;
    std::lock_guard<std::mutex> g(m);
    if (!brushes[index])
        brushes[index] = CreateSolidBrush(GetSysColor(index));
    return brushes[index];
}

BOOL SystemParametersInfoA(UINT action, UINT, PVOID value, UINT)
{
    switch (action) {
    case SPI_GETWORKAREA:
        // The work area is the one query that fails without a buffer; the two other getters skip
        // the write and still report success.
        if (!value)
            return FALSE;
        *static_cast<RECT*>(value) = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        return TRUE;
    case SPI_GETFOREGROUNDLOCKTIMEOUT:
        if (value)
            *static_cast<DWORD*>(value) = 0;
        return TRUE;
    case SPI_GETWHEELSCROLLLINES:
        if (value)
            *static_cast<UINT*>(value) = 3;
        return TRUE;
    case SPI_SETFOREGROUNDLOCKTIMEOUT: return TRUE;
    default: return FALSE;
    }
}

// ---- Monitors: one, the size of the screen --------------------------------------------------------------

static const HMONITOR kMonitor = reinterpret_cast<HMONITOR>(static_cast<ULONG_PTR>(0x10001));

// With a single monitor the arguments do not matter: even a point off the screen, or a flag asking
// for null in that case, yields kMonitor.
HMONITOR MonitorFromRect(LPCRECT, DWORD) { return kMonitor; }
HMONITOR MonitorFromPoint(POINT, DWORD) { return kMonitor; }
HMONITOR MonitorFromWindow(HWND, DWORD) { return kMonitor; }

BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info)
{
    if (monitor != kMonitor || !info)
        return FALSE;
    info->rcMonitor = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // Nothing is set aside for a taskbar, in agreement with SPI_GETWORKAREA above.
    info->rcWork = info->rcMonitor;
    info->dwFlags = MONITORINFOF_PRIMARY;
    return TRUE;
}

BOOL EnumDisplayMonitors(HDC, LPCRECT, MONITORENUMPROC proc, LPARAM data)
{
    RECT r{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // The callback's answer is ignored, since there is no second monitor to stop before. It gets
    // no device context, and the clip rectangle is not applied.
    if (proc)
        proc(kMonitor, nullptr, &r, data);
    return TRUE;
}

// ---- Message boxes -----------------------------------------------------------------------------------------

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    // Recorded before any box opens, so LastMessageBoxText also works with a preset answer or
    // without a display.
    gLastBoxText = text ? text : "";
    UINT kind = type & 0xF;
    int buttons[3] = {IDOK, 0, 0};
    switch (kind) {
    case MB_OKCANCEL: buttons[0] = IDOK; buttons[1] = IDCANCEL; break;
    case MB_ABORTRETRYIGNORE: buttons[0] = IDABORT; buttons[1] = IDRETRY; buttons[2] = IDIGNORE; break;
    case MB_YESNOCANCEL: buttons[0] = IDYES; buttons[1] = IDNO; buttons[2] = IDCANCEL; break;
    case MB_YESNO: buttons[0] = IDYES; buttons[1] = IDNO; break;
    case MB_RETRYCANCEL: buttons[0] = IDRETRY; buttons[1] = IDCANCEL; break;
    default: break;
    }
    // Bits 8 to 11 number the default button. MB_YESNO with MB_DEFBUTTON2 gives index 1 and so
    // IDNO. The limit of 2 keeps the index inside the array, and an unused slot falls back to the
    // first button.
    int def = buttons[std::min<UINT>((type >> 8) & 0xF, 2)];
    if (!def)
        def = buttons[0];
    Backend* b = CurrentBackend();
    // A real box needs the SDL display and no preset answer. If the backend returns 0, the default
    // button is the answer.
    if (b && CurrentDisplay() == DisplayKind::Sdl && gAnswer == 0) {
        int r = b->messageBox(owner, text, caption, type);
        if (r)
            return r;
    }
    return gAnswer ? gAnswer : def;
}

BOOL MessageBeep(UINT)
{
    ++gBeepCount;
    return TRUE;
}

// ---- Strings -------------------------------------------------------------------------------------------------

int LoadStringA(HINSTANCE, UINT id, LPSTR buffer, int size)
{
    auto it = Strings().find(id);
    if (!buffer || size <= 0)
        return 0;
    // A missing string leaves an empty buffer and sets the last error, which tells it apart from a
    // string that is stored empty.
    if (it == Strings().end()) {
        buffer[0] = 0;
        SetLastError(ERROR_NO_MORE_ITEMS);
        return 0;
    }
    int n = std::min<int>(size - 1, static_cast<int>(it->second.size()));
    std::memcpy(buffer, it->second.data(), static_cast<size_t>(n));
    buffer[n] = 0;
    return n;
}

// ---- Cursors and icons -------------------------------------------------------------------------------------------

namespace {
struct CursorData {
    std::uint32_t magic = 0x43555253;
    ULONG_PTR id = 0;
};
HCURSOR gCursorNow = nullptr;
int gCursorCount = 0;
}  // namespace

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name)
{
    static std::mutex m;
    static auto* standard = new std::map<ULONG_PTR, CursorData*>;  // shared for the whole run
    // A name below 0x10000 is a number, not a pointer. Each number gets one CursorData for the
    // whole run, so loading the same cursor twice gives equal handles. The fallback below comes
    // back through this branch, so it recurses once.
    if (!instance && IS_INTRESOURCE(name)) {
        std::lock_guard<std::mutex> g(m);
        ULONG_PTR id = reinterpret_cast<ULONG_PTR>(name);
        auto& c = (*standard)[id];
        if (!c) {
            c = new CursorData;
            c->id = id;
        }
        return reinterpret_cast<HCURSOR>(c);
    }
    // Cursors of the program come with its resources (a later part of the layer).
    return LoadCursorA(nullptr, IDC_ARROW);
}

namespace velto::win32 {
ULONG_PTR StandardCursorId(HCURSOR cursor)
{
    auto* c = reinterpret_cast<CursorData*>(cursor);
    // Zero stands for "not a standard cursor", and that includes null.
    return (c && c->magic == 0x43555253) ? c->id : 0;
}
}  // namespace velto::win32

HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR old = gCursorNow;
    gCursorNow = cursor;
    // ExistingBackend keeps a cursor change from opening a display. The handle is remembered
    // either way, so GetCursor works without one.
    if (Backend* b = ExistingBackend())
        b->setCursor(cursor);
    return old;
}

HCURSOR GetCursor() { return gCursorNow; }

int ShowCursor(BOOL show)
{
    // The pointer shows while the count is 0 or more, as on Windows with a mouse.
    const bool before = gCursorCount >= 0;
    gCursorCount += show ? 1 : -1;
    // The backend is told only when the count crosses between 0 and -1: going from 0 to -1 hides
    // the pointer, going on to -2 changes nothing.
    if (before != (gCursorCount >= 0))
        if (Backend* b = ExistingBackend())
            b->showPointer(gCursorCount >= 0);
    return gCursorCount;
}

BOOL DestroyCursor(HCURSOR) { return TRUE; }

// ---- Rectangles -----------------------------------------------------------------------------------------------------

BOOL SetRect(LPRECT r, int left, int top, int right, int bottom)
{
    if (!r)
        return FALSE;
    *r = {left, top, right, bottom};
    return TRUE;
}

BOOL SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }

BOOL CopyRect(LPRECT to, const RECT* from)
{
    if (!to || !from)
        return FALSE;
    *to = *from;
    return TRUE;
}

// Null counts as empty, as does a rectangle whose edges are equal or reversed.
BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }

BOOL PtInRect(const RECT* r, POINT p)
{
    // The right and bottom edges lie outside: with left 0 and right 10, x = 9 is in and x = 10 is
    // not.
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}

BOOL OffsetRect(LPRECT r, int dx, int dy)
{
    if (!r)
        return FALSE;
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
    return TRUE;
}

BOOL InflateRect(LPRECT r, int dx, int dy)
{
    if (!r)
        return FALSE;
    r->left -= dx;
    r->right += dx;
    r->top -= dy;
    r->bottom += dy;
    return TRUE;
}

BOOL IntersectRect(LPRECT out, const RECT* a, const RECT* b)
{
    if (!out || !a || !b)
        return FALSE;
    // Computed in a local, so out may be the same rectangle as a or b. Rectangles that merely
    // touch, such as 0..10 and 10..20, count as not intersecting.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        SetRectEmpty(out);
        return FALSE;
    }
    *out = r;
    return TRUE;
}

BOOL UnionRect(LPRECT out, const RECT* a, const RECT* b)
{
    if (!out || !a || !b)
        return FALSE;
    // An empty rectangle adds nothing; otherwise its corner would stretch the union towards it.
    if (IsRectEmpty(a)) {
        if (IsRectEmpty(b)) {
            SetRectEmpty(out);
            return FALSE;
        }
        *out = *b;
        return TRUE;
    }
    if (IsRectEmpty(b)) {
        *out = *a;
        return TRUE;
    }
    *out = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
            std::max(a->bottom, b->bottom)};
    return TRUE;
}

BOOL SubtractRect(LPRECT out, const RECT* a, const RECT* b)
{
    if (!out || !a || !b)
        return FALSE;
    RECT r = *a, i;
    // A piece is cut off only if the rest is still one rectangle, so the overlap has to span the
    // full height or width and touch an edge. From {0, 0, 100, 50}, b = {60, 0, 200, 50} leaves
    // {0, 0, 60, 50}; a hole in the middle leaves a whole.
    if (IntersectRect(&i, a, b)) {
        if (i.top == r.top && i.bottom == r.bottom) {
            if (i.left == r.left)
                r.left = i.right;
            else if (i.right == r.right)
                r.right = i.left;
        } else if (i.left == r.left && i.right == r.right) {
            if (i.top == r.top)
                r.top = i.bottom;
            else if (i.bottom == r.bottom)
                r.bottom = i.top;
        }
    }
    *out = r;
    return !IsRectEmpty(&r);
}

BOOL EqualRect(const RECT* a, const RECT* b)
{
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

namespace velto::win32 {
std::uintptr_t NativeWindowId(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    // Child windows have no native window of their own, and a hidden one is reported as 0 too.
    if (!w || w->isChild() || !IsWindowVisible(hwnd))
        return 0;
    Backend* b = ExistingBackend();
    return b ? b->nativeWindow(hwnd) : 0;
}

void ForeignContextUsed()
{
    if (Backend* b = ExistingBackend())
        b->foreignContextUsed();
}
}  // namespace velto::win32
