// Platform utilities: the data folder, dates, paths, processors, cursors, window helpers, mouse
// tracking and the drag outline.

#include "shell/PlatformUtilities.h"

#include "midi/Engine.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "shell/AppGlobals.h"
#include "shell/PStrings.h"
#include "shell/Startup.h"
#include "shell/WindowKinds.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr char kSeparator = '/';

void CopyOut(char* out, size_t size, const std::string& text)
{
    if (!out || size == 0) return;
    std::snprintf(out, size, "%s", text.c_str());
}

std::string SpecPath(const FSSpec* spec)
{
    return spec ? std::string(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]) : std::string();
}

}  // namespace

// ---- The data folder -------------------------------------------------------------------------------

void ProgramFolderPath(char* out, size_t size)
{
    std::string path = SpecPath(&gProgramFileSpec);
    const size_t slash = path.rfind(kSeparator);
    path = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
    CopyOut(out, size, path);
}

OSErr MakeAppDataPath(char* out, int folderId, const char* name)
{
    (void)folderId;
    // The folder belongs to this user alone: it is never opened to other users, since what it
    // holds (preferences, colour schemes, caches) is read back and acted on.
    std::string path = AppDataFolder();
    if (path.empty()) {
        char program[260];
        ProgramFolderPath(program, sizeof program);
        path = program;
    }
    if (!path.empty() && path.back() == kSeparator) path.pop_back();
    if (name && *name) {
        if (*name != kSeparator) path += kSeparator;
        path += name;
    } else {
        path += kSeparator;
    }
    if (path.size() >= 260) {
        CopyOut(out, 260, "");
        return bdNamErr;
    }
    CopyOut(out, 260, path);
    return noErr;
}

OSErr MakeAppDataSpec(FSSpec* out, const char* name, int folderId)
{
    char path[260];
    OSErr e = MakeAppDataPath(path, folderId, name);
    if (e != noErr) return e;
    e = NativePathNameToFSSpec(path, out, 0);
    return e == fnfErr ? noErr : e;
}

// ---- Dates -------------------------------------------------------------------------------------------

namespace {

const char* const kWeekdays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

bool LocalSystemTime(const FILETIME* time, SYSTEMTIME* out)
{
    FILETIME local;
    return FileTimeToLocalFileTime(time, &local) && FileTimeToSystemTime(&local, out);
}

FILETIME FromDouble(double v)
{
    const UInt64 u = v > 0 ? static_cast<UInt64>(v) : 0;
    FILETIME t;
    t.dwLowDateTime = static_cast<DWORD>(u);
    t.dwHighDateTime = static_cast<DWORD>(u >> 32);
    return t;
}

char gDateText[128];

}  // namespace

void FormatFileTime(const FILETIME* time, char* out, size_t size, bool weekdayForm, int style)
{
    if (!out || size == 0) return;
    out[0] = 0;
    if (!time || (time->dwLowDateTime == 0 && time->dwHighDateTime == 0)) return;
    SYSTEMTIME st{};
    if (!LocalSystemTime(time, &st)) return;
    if (weekdayForm) {
        std::snprintf(out, size, "%s %d/%d/%d %d:%.2d", kWeekdays[st.wDayOfWeek % 7], st.wMonth, st.wDay, st.wYear,
                      st.wHour, st.wMinute);
        return;
    }
    static const char* const kStyles[3] = {"MM'/'dd'/'yyyy", "MMMM dd',' yyyy", "dddd',' MMMM dd',' yyyy"};
    const char* picture = kStyles[std::clamp(style, 0, 2)];
    if (GetDateFormatA(LOCALE_USER_DEFAULT, 0, &st, picture, out, static_cast<int>(size)) == 0) out[0] = 0;
}

double GetNowAsFileTimeDouble()
{
    FILETIME t;
    GetSystemTimeAsFileTime(&t);
    return static_cast<double>((static_cast<UInt64>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

const char* FormatDateForWidth(double fileTime, int width)
{
    gDateText[0] = 0;
    if (fileTime == 0) return gDateText;
    const FILETIME t = FromDouble(fileTime);
    SYSTEMTIME st{};
    if (!LocalSystemTime(&t, &st)) return gDateText;
    if (width < 77)
        std::snprintf(gDateText, sizeof gDateText, "%d/%d/%d", st.wMonth, st.wDay, st.wYear);
    else if (GetDateFormatA(LOCALE_USER_DEFAULT, width < 129 ? DATE_SHORTDATE : 0, &st,
                            width < 129 ? nullptr : "ddd',' MMMM dd yyyy", gDateText, sizeof gDateText) == 0)
        gDateText[0] = 0;
    return gDateText;
}

// ---- Paths -------------------------------------------------------------------------------------------

void GetSpecLongPathName(const FSSpec* spec, char* out)
{
    const std::string stored = SpecPath(spec);
    char longPath[520] = "";
    const DWORD n = GetLongPathNameA(stored.c_str(), longPath, sizeof longPath);
    if (n == 0 || n >= 256 || std::strchr(longPath, '?'))
        CopyOut(out, 260, stored);
    else
        CopyOut(out, 260, longPath);
}

void GetSpecFileName(const FSSpec* spec, StringPtr out, int maxLength, bool stripExtension)
{
    if (!out) return;
    out[0] = 0;
    char path[260];
    const std::string stored = SpecPath(spec);
    // A network path keeps its stored form.
    if (stored.rfind("//", 0) == 0 || stored.rfind("\\\\", 0) == 0)
        CopyOut(path, sizeof path, stored);
    else
        GetSpecLongPathName(spec, path);
    const char* leaf = LastPathComponent(path);
    std::string name = leaf ? leaf : path;
    if (stripExtension) {
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0 && name.size() - dot - 1 <= 4) name.resize(dot);
    }
    const int limit = std::clamp(maxLength, 0, 255);
    if (static_cast<int>(name.size()) > limit) name.resize(static_cast<size_t>(limit));
    out[0] = static_cast<UInt8>(name.size());
    std::memcpy(out + 1, name.data(), name.size());
}

char* LastPathComponent(char* text)
{
    if (!text) return nullptr;
    size_t n = std::strlen(text);
    if (n && text[n - 1] == kSeparator) text[--n] = 0;
    char* slash = std::strrchr(text, kSeparator);
    return slash ? slash + 1 : nullptr;
}

// ---- Processors -------------------------------------------------------------------------------------

int CountBits32(UInt32 value) { return __builtin_popcount(value); }

int CountLogicalProcessors()
{
    using InfoProc = BOOL (*)(SYSTEM_LOGICAL_PROCESSOR_INFORMATION*, DWORD*);
    HMODULE kernel = GetModuleHandleA("kernel32");
    auto info = kernel ? reinterpret_cast<InfoProc>(GetProcAddress(kernel, "GetLogicalProcessorInformation")) : nullptr;
    if (!info) return 0;
    DWORD length = 0;
    std::string buffer;
    for (int attempt = 0; attempt < 4; ++attempt) {
        auto* entries = buffer.empty() ? nullptr : reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION*>(buffer.data());
        if (info(entries, &length)) {
            int count = 0;
            const size_t n = length / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION);
            for (size_t i = 0; i < n; ++i)
                if (entries[i].Relationship == RelationProcessorCore)
                    count += __builtin_popcountll(static_cast<unsigned long long>(entries[i].ProcessorMask));
            return count;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return 0;
        buffer.assign(length + sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION), '\0');
    }
    return 0;
}

// ---- Cursors -----------------------------------------------------------------------------------------

namespace {
SInt16 gCurrentCursorId = kShellArrowCursor;
}  // namespace

SInt16 CurrentCursorId() { return gCurrentCursorId; }

namespace {

// The program's own cursor pictures are not drawn yet: each shows as the system cursor nearest
// to what it says.
LPCSTR StandInForProgramCursor(int id)
{
    switch (id) {
    case 502:                            // the pencil
    case 1053: return IDC_CROSS;         // the spray can
    case 503:                            // a note's end, to drag its velocity or its edge
    case 506:                            // a bar line or a drum-name edge
    case 507: return IDC_SIZEWE;         // a note's length
    case 505: return IDC_SIZENS;         // the border above a row
    case 509: return IDC_SIZEALL;        // a note or section bar to move
    case 510: return IDC_HAND;           // the pencil on a note it takes away
    default: return nullptr;
    }
}

}  // namespace

OSErr SetCursorById(SInt16 id)
{
    gCurrentCursorId = id;
    LPCSTR system = nullptr;
    switch (id) {
    case 0: system = IDC_ARROW; break;
    case 4: system = IDC_IBEAM; break;
    case 5: system = StandInForProgramCursor(502); break;
    case 17: system = StandInForProgramCursor(506); break;
    case 6: system = IDC_NO; break;
    case 9:
    case 10: system = IDC_HAND; break;
    case 13: system = IDC_SIZENWSE; break;
    case 7: system = IDC_WAIT; break;
    default:
        if (id >= 1256 && id <= 1264)
            system = IDC_WAIT;
        else if (id >= 32512)
            system = MAKEINTRESOURCEA(static_cast<UInt16>(id));
        else
            system = StandInForProgramCursor(id);
        break;
    }
    if (!system) {
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        return 213;
    }
    SetCursor(LoadCursorA(nullptr, system));
    return noErr;
}

void ShowArrowCursor()
{
    for (int guard = 0; guard < 64 && ShowCursor(TRUE) < 0; ++guard) {
    }
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
}

// ---- Windows -----------------------------------------------------------------------------------------

void PositionWindowOver(HWND window, HWND over, bool centreVertically)
{
    if (!over) over = gMainWindow;
    RECT w, o;
    if (!window || !GetWindowRect(window, &w)) return;
    if (!over || !GetWindowRect(over, &o)) o = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const int width = w.right - w.left, height = w.bottom - w.top;
    int x = o.left + ((o.right - o.left) - width) / 2;
    int y = centreVertically ? o.top + ((o.bottom - o.top) - height) / 2 : o.bottom - height;
    const int screenBottom = GetSystemMetrics(SM_CYSCREEN);
    y = std::min(y, screenBottom - height);
    y = std::max(y, static_cast<int>(GetSystemMetrics(SM_CYMENU)));
    x = std::max(x, 0);
    // A child window is placed in its parent's client coordinates.
    POINT at{x, y};
    if (HWND parent = GetParent(window); parent && (GetWindowLongA(window, GWL_STYLE) & WS_CHILD))
        ScreenToClient(parent, &at);
    SetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CenterWindow(HWND window, bool overMainWindow)
{
    RECT w;
    if (!window || !GetWindowRect(window, &w)) return;
    const int width = w.right - w.left, height = w.bottom - w.top;
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const bool child = (GetWindowLongA(window, GWL_STYLE) & WS_CHILD) != 0;
    HWND parent = GetParent(window);
    if (child && parent) {
        GetClientRect(parent, &area);
    } else if (overMainWindow && gMainWindow) {
        GetWindowRect(gMainWindow, &area);
    } else {
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        if (GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &mi)) area = mi.rcWork;
    }
    int x = area.left + ((area.right - area.left) - width) / 2;
    int y = area.top + ((area.bottom - area.top) - height) / 2;
    y = std::max(y, static_cast<int>(area.top + GetSystemMetrics(SM_CYCAPTION)));
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetWindowClientSize(HWND window, int width, int height)
{
    if (!window) return;
    RECT outer{0, 0, width, height};
    AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), GetMenu(window) != nullptr,
                       static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)));
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FlushWindowDrawing(WindowRecord* record, const Rect* rect, bool force)
{
    if (!record || !record->window || !IsWindowVisible(record->window)) return;
    if (!force && record->kind == kGraphicEditorKind && gTransportRunning) return;
    if (rect) {
        RECT r{rect->left, rect->top, rect->right, rect->bottom};
        InvalidateRect(record->window, &r, FALSE);
    } else {
        InvalidateRect(record->window, nullptr, FALSE);
    }
    UpdateWindow(record->window);
    GdiFlush();
}

bool IsMouseStillDown()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE)) {
    }
    if (PeekMessageA(&m, nullptr, WM_LBUTTONUP, WM_LBUTTONUP, PM_REMOVE)) return false;
    return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
}

void GetMessageMousePos(HWND window, Point* out)
{
    if (!out) return;
    const DWORD pos = GetMessagePos();
    POINT p{static_cast<SInt16>(LOWORD(pos)), static_cast<SInt16>(HIWORD(pos))};
    if (window) ScreenToClient(window, &p);
    out->h = static_cast<SInt16>(p.x);
    out->v = static_cast<SInt16>(p.y);
}

// ---- XOR outline -------------------------------------------------------------------------------------

namespace {
RgnHandle gDragOutline = nullptr;
GrafPtr gDragOutlinePort = nullptr;
}  // namespace

void DrawDragOutline(const Rect* rect)
{
    if (!rect) return;
    EraseDragOutline();
    RgnHandle outer = NewRgn(), inner = NewRgn();
    RectRgn(outer, rect);
    Rect in = *rect;
    InsetRect(&in, 1, 1);
    RectRgn(inner, &in);
    DiffRgn(outer, inner, outer);
    DisposeRgn(inner);
    InvertRgn(outer);
    gDragOutline = outer;
    GetPort(&gDragOutlinePort);
}

void EraseDragOutline()
{
    if (!gDragOutline) return;
    GrafPtr saved = nullptr;
    GetPort(&saved);
    if (gDragOutlinePort) SetPort(gDragOutlinePort);
    InvertRgn(gDragOutline);
    SetPort(saved);
    DisposeRgn(gDragOutline);
    gDragOutline = nullptr;
    gDragOutlinePort = nullptr;
}

// ---- Mechanical helpers -------------------------------------------------------------------------------

void ClearBytes(void* block, long length)
{
    if (block && length > 0) std::memset(block, 0, static_cast<size_t>(length));
}

void InvalidateRectOfPort(GrafPtr port, const Rect* rect)
{
    HWND window = port ? static_cast<HWND>(GetPortNativeWindow(port)) : nullptr;
    if (!window) return;
    if (!rect) {
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    Rect bounds;
    GetPortBounds(port, &bounds);
    RECT r{rect->left - bounds.left, rect->top - bounds.top, rect->right - bounds.left, rect->bottom - bounds.top};
    InvalidateRect(window, &r, FALSE);
}

void InvalidateRgnOfPort(GrafPtr port, RgnHandle region)
{
    HWND window = port ? static_cast<HWND>(GetPortNativeWindow(port)) : nullptr;
    if (!window || !region) return;
    Rect bounds;
    GetPortBounds(port, &bounds);
    RgnHandle moved = NewRgn();
    CopyRgn(region, moved);
    OffsetRgn(moved, static_cast<short>(-bounds.left), static_cast<short>(-bounds.top));
    HRGN native = static_cast<HRGN>(MacRegionToNativeRegion(moved));
    InvalidateRgn(window, native, FALSE);
    DeleteObject(native);
    DisposeRgn(moved);
}

OSErr DrawIconClipped(const Rect* rect, HICON icon)
{
    GrafPtr port = nullptr;
    GetPort(&port);
    HDC dc = port ? static_cast<HDC>(GetPortHDC(port)) : nullptr;
    if (!dc || !rect || !icon) return paramErr;
    Rect bounds;
    GetPortBounds(port, &bounds);
    RgnHandle clip = NewRgn();
    GetClip(clip);
    RgnHandle vis = NewRgn();
    GetPortVisibleRegion(port, vis);
    SectRgn(clip, vis, clip);
    DisposeRgn(vis);
    OffsetRgn(clip, static_cast<short>(-bounds.left), static_cast<short>(-bounds.top));
    HRGN native = static_cast<HRGN>(MacRegionToNativeRegion(clip));
    DisposeRgn(clip);
    const int saved = SaveDC(dc);
    SelectClipRgn(dc, native);
    const BOOL ok = DrawIconEx(dc, rect->left - bounds.left, rect->top - bounds.top, icon, rect->right - rect->left,
                               rect->bottom - rect->top, 0, nullptr, DI_NORMAL);
    RestoreDC(dc, saved);
    DeleteObject(native);
    return ok ? noErr : paramErr;
}

void GetSystemHiliteRGB(RGBColor* out)
{
    if (!out) return;
    const COLORREF c = GetSysColor(COLOR_HIGHLIGHT);
    out->red = static_cast<UInt16>(GetRValue(c) * 257);
    out->green = static_cast<UInt16>(GetGValue(c) * 257);
    out->blue = static_cast<UInt16>(GetBValue(c) * 257);
}

void UpperCasePString(StringPtr text)
{
    if (!text) return;
    for (int i = 1; i <= text[0]; ++i) text[i] = static_cast<UInt8>(std::toupper(text[i]));
}

PixMapHandle GetPortPixMapPtr(GrafPtr port) { return port && IsPortColor(port) ? port->portPixMap : nullptr; }

void SetWindowUserData(HWND window, LONG_PTR value)
{
    if (window) SetWindowLongPtrA(window, GWLP_USERDATA, value);
}

LONG_PTR GetWindowUserData(HWND window) { return window ? GetWindowLongPtrA(window, GWLP_USERDATA) : 0; }

void EnableControl(HWND control)
{
    if (control) EnableWindow(control, TRUE);
}

void DisableControl(HWND control)
{
    if (control) EnableWindow(control, FALSE);
}

void SoundBeep(int count)
{
    if (count > 0) Beep(1000, static_cast<DWORD>(count) * 16);
}

OSErr UnsupportedOperation() { return -4; }
