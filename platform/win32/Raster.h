#pragma once
// Internals shared by the window manager, GDI, the display backends and QuickDraw: windows,
// their raster (one Cairo image surface per top-level window) and device contexts.

#include "platform/win32/Internal.h"

#include <cairo.h>

#include <cstdint>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velto::win32 {

struct WindowClass {
    std::string name;
    WNDCLASSEXA wc{};
    std::string menuName;
    std::vector<BYTE> extra;
};

struct ScrollState {
    int min = 0, max = 100, page = 0, pos = 0, track = 0;
    bool shown = false, enabled = true;
    bool dragging = false;  // the thumb is being dragged: it shows at `track`
};

// A window's own scroll bar `length` pixels long and `thickness` thick: an arrow box at each
// end (square, or half the bar when it is shorter than two) and the track between them.
void ScrollBarParts(int length, int thickness, int* box, int* track);
// Where a window's own scroll bar puts its thumb along a track `length` pixels long: the offset
// of the thumb from the track's start and its length (both 0 when the track has no room for
// one, or when there is nothing to scroll).
void ScrollThumbSpan(const ScrollState& s, int length, int* start, int* thumbLength);

struct Window {
    WindowClass* cls = nullptr;
    WNDPROC proc = nullptr;
    DWORD style = 0, exStyle = 0;
    std::string text;
    Window* parent = nullptr;  // null for a top-level window
    Window* owner = nullptr;
    std::vector<Window*> children;  // front (top of the z-order) first
    RECT rect{};                    // in the parent's client coordinates (screen for top level)
    RECT clientInWindow{};          // the client area, relative to the window's top-left corner
    HMENU menu = nullptr;           // the menu bar of a top-level window, else null
    LONG_PTR id = 0;                // the control id of a child window
    HINSTANCE instance = nullptr;
    LONG_PTR userData = 0;
    std::vector<BYTE> extra;
    std::vector<std::pair<std::string, HANDLE>> props;
    DWORD threadId = 0;
    cairo_region_t* update = nullptr;  // client coordinates
    bool erase = false;
    bool ncPaint = false;
    bool internalPaint = false;
    bool created = false;
    bool destroying = false;
    bool minimized = false, maximized = false;
    RECT normalRect{};
    ScrollState hscroll, vscroll;
    HICON smallIcon = nullptr, bigIcon = nullptr;
    // Top-level windows only:
    cairo_surface_t* surface = nullptr;
    bool dirty = false;  // drawn since the last present
    void* backendData = nullptr;

    HWND handle() { return reinterpret_cast<HWND>(this); }
    bool visible() const { return (style & WS_VISIBLE) != 0; }
    bool isChild() const { return (style & WS_CHILD) != 0 && parent; }
};

// Live windows of this process (null for a bad or foreign handle).
Window* WindowOf(HWND hwnd);
Window* TopLevelOf(Window* w);
std::vector<Window*> TopLevelWindows();  // front first
// Client and window rectangles in the top-level window's surface coordinates.
RECT ClientRectInTop(Window* w);
RECT WindowRectInTop(Window* w);
POINT TopOriginOnScreen(Window* top);
// Where a window may draw, in its top-level surface's coordinates (a new region).
cairo_region_t* VisibleRegion(Window* w, bool clientOnly, bool clipChildren);
// Creates or resizes the top-level surface to the window's size.
cairo_surface_t* EnsureSurface(Window* top);
void MarkDirty(Window* w);

// A device context drawing on a window (its client area or the whole window) or, for a memory
// context, on the bitmap selected into it.
HDC CreateWindowDC(Window* w, bool clientArea, const cairo_region_t* limit);
void ReleaseWindowDC(HDC hdc);  // deletes a screen DC too
HDC CreateScreenDC();           // GetDC(NULL): a colour memory DC
// The surface a DC draws on and the device offset of its logical origin in it.
cairo_surface_t* SurfaceOfDC(HDC hdc, POINT* offset);
// The clip of a DC in surface coordinates (a new region).
cairo_region_t* DeviceClipOfDC(HDC hdc);
int GdiObjectCount();

// Backends.
class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* name() const = 0;
    virtual void windowCreated(Window*) {}
    virtual void windowDestroyed(Window*) {}
    virtual void windowShown(Window*, bool) {}
    virtual void windowMoved(Window*) {}
    virtual void titleChanged(Window*) {}
    virtual void present(Window*) {}
    virtual void setCapture(bool) {}
    virtual void setCursor(HCURSOR) {}
    // The pointer shown or hidden (ShowCursor's count), and moved to a screen point.
    virtual void showPointer(bool) {}
    virtual void warpPointer(int, int) {}
    virtual int messageBox(HWND, LPCSTR, LPCSTR, UINT) { return 0; }
    // True when input must be collected on the calling thread (it then waits in pump()).
    virtual bool pumpsOn(DWORD) const { return false; }
    virtual void pump(int) {}
    virtual void wake() {}
    virtual bool screenSize(int*, int*) const { return false; }
    // The desktop's own id of a top-level window that shows (an X window), 0 when none.
    virtual std::uintptr_t nativeWindow(HWND) { return 0; }
    // Another connection's code (a plug-in's editor) ran on the display's thread and may have
    // made an OpenGL context of its own current behind the backend's back.
    virtual void foreignContextUsed() {}
};
Backend* CurrentBackend();   // chooses the display on first use
Backend* ExistingBackend();  // null until the display is chosen (safe from any thread)
// The standard cursor id (32512 for the arrow ...) of a cursor, 0 for another cursor.
ULONG_PTR StandardCursorId(HCURSOR cursor);
Backend* MakeHeadlessBackend();
Backend* MakeSdlBackend();  // null when no display can be opened

// Input as the display delivers it; the window manager routes it like Windows does.
void InputMouse(Window* top, int x, int y, UINT message, WORD xbutton = 0, int wheel = 0);
void InputKey(UINT vk, UINT scan, bool down, bool extended);
void InputActivateApp(Window* top, bool active);
void InputMovedSized(Window* top, int x, int y, int width, int height, bool sized);
void InputClose(Window* top);
void InputDropFiles(Window* top, int x, int y, const std::vector<std::string>& files);
// A text another program dropped (text/plain): only a window with a drop target takes it.
void InputDropText(Window* top, int x, int y, const std::string& text);
void InputFocusLost();
// The mouse left a top-level desktop window (to the desktop or another program).
void InputMouseLeft(Window* top);
// Mouse-leave tracking (TrackMouseEvent): a window that was hidden, or is being destroyed.
void MouseTrackHidden(Window* w);
void MouseTrackGone(Window* w);

// Cross-process windows (FindWindowA, WM_COPYDATA).
void IpcWindowCreated(Window* top);
HWND IpcFindWindow(LPCSTR className, LPCSTR windowName);
bool IpcIsRemote(HWND hwnd);
LRESULT IpcSendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
bool IpcSetForeground(HWND hwnd);

// Non-client insets of a style (left, top, right, bottom as widths).
RECT NonClientInsets(DWORD style, DWORD exStyle, bool menu);

// Runs work on a thread: at once on that thread itself, else the next time that thread looks at
// its queue (the caller does not wait).
void RunOnThread(DWORD thread, std::function<void()> task);

// Send a message, from any thread, waiting for its result.
LRESULT SendToWindow(Window* w, UINT message, WPARAM wParam, LPARAM lParam);

// Text drawing shared with QuickDraw: draws at (x, baseline y) in surface coordinates.
struct FontSpec {
    std::string face;
    double pixelSize = 12;  // the em size in pixels
    int weight = FW_NORMAL;
    bool italic = false, underline = false, strike = false;
    bool symbol = false;  // Wingdings-style mapping of the low codes
    int escapement = 0;   // the baseline's angle in tenths of a degree, counterclockwise
};
struct FontMetrics {
    double ascent, descent, height, maxAdvance, averageWidth;
};
FontMetrics MeasureFont(const FontSpec& font);
double TextWidth(const FontSpec& font, const std::u32string& text);
void DrawTextRun(cairo_surface_t* surface, const cairo_region_t* clip, const FontSpec& font, double x, double y,
                 const std::u32string& text, COLORREF color);
bool GlyphBox(const FontSpec& font, char32_t ch, double* x, double* y, double* width, double* height,
              double* advance);
std::u32string MapSymbolText(const std::u32string& text);
// Loads fontconfig's configuration once; every use of fontconfig comes after it.
void StartFontconfig();

}  // namespace velto::win32
