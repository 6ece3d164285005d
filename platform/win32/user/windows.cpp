// Window classes, the window tree, positions, visibility, properties and window values.

#include "platform/win32/Raster.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace velto::win32 {

// Keeps the window tree in memory and carries out the calls that query or change it. A handle is
// the address of its Window, valid while that address is in the live set; sibling lists run front
// to back. Each rect is relative to the parent's client area, or to the screen for a top-level
// window, and the client area is derived from rect and styles. Moving, sizing, reordering and
// showing go through SetWindowPos. Messages are sent outside the locked blocks here, and a handler
// may destroy the window, so creation and positioning look the handle up again along the way.
std::recursive_mutex& UserLock();
void ForgetWindowInQueues(Window* w);
void SetActiveInternal(Window* w, bool byMouse);
void FocusGone(Window* w);
extern Window* gActive;
extern Window* gFocus;
extern Window* gCapture;

namespace {

// The list lives on the heap and is not freed, so it outlasts static destruction; Live and Tops
// work the same way.
std::vector<WindowClass*>& Classes()
{
    static auto* v = new std::vector<WindowClass*>;
    return *v;
}

// Membership is what makes a handle valid. A stale handle is merely looked up here as a number,
// without touching the memory it points to.
std::unordered_set<Window*>& Live()
{
    static auto* s = new std::unordered_set<Window*>;
    return *s;
}

// Top-level windows, front first.
std::vector<Window*>& Tops()
{
    static auto* v = new std::vector<Window*>;
    return *v;
}

bool SameText(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// Turns a numeric name into text: the number 32770 becomes "#32770", so a class or property is
// found by either spelling. Other names are dereferenced, so null has to be ruled out by the
// caller if it could get past IS_INTRESOURCE.
std::string AtomName(LPCSTR name)
{
    if (IS_INTRESOURCE(name)) {
        std::string atom = "#";
        atom += std::to_string(reinterpret_cast<ULONG_PTR>(name));
        return atom;
    }
    return name;
}

WindowClass* FindClass(LPCSTR name)
{
    if (!name)
        return nullptr;
    std::string n = AtomName(name);
    for (WindowClass* c : Classes())
        if (SameText(c->name, n.c_str()))
            return c;
    return nullptr;
}

// Picks the list by w->parent and returns it by reference. A window must therefore be unlinked
// before its parent is changed, or it would be searched for in the wrong list.
std::vector<Window*>& Siblings(Window* w) { return w->parent ? w->parent->children : Tops(); }

void Unlink(Window* w)
{
    auto& s = Siblings(w);
    s.erase(std::remove(s.begin(), s.end(), w), s.end());
}

// Puts w in its sibling list after `after` (HWND_TOP, HWND_BOTTOM, a sibling), keeping topmost
// top-level windows in front of the others.
void Link(Window* w, HWND after)
{
    // Taken out first, so one routine serves new and moved windows and the positions below are
    // counted without w.
    auto& s = Siblings(w);
    s.erase(std::remove(s.begin(), s.end(), w), s.end());
    size_t pos = 0;
    bool topmost = !w->parent && (w->exStyle & WS_EX_TOPMOST);
    if (after == HWND_BOTTOM) {
        pos = s.size();
    } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        pos = 0;
    } else {
        auto it = std::find(s.begin(), s.end(), WindowOf(after));
        // In [A, B, C], after B gives position 2. A handle that is not among the siblings puts w
        // in front.
        pos = it == s.end() ? 0 : static_cast<size_t>(it - s.begin()) + 1;
    }
    if (!w->parent) {
        // Topmost windows stay above the others.
        size_t firstPlain = 0;
        // Counts the topmost windows at the head of the list. With [T1, T2, P], a plain window
        // asking for the front goes to 2, and a topmost one asking for the back (3) also goes to
        // 2.
        while (firstPlain < s.size() && (s[firstPlain]->exStyle & WS_EX_TOPMOST))
            ++firstPlain;
        if (topmost)
            pos = std::min(pos, firstPlain);
        else
            pos = std::max(pos, firstPlain);
    }
    s.insert(s.begin() + static_cast<long>(std::min(pos, s.size())), w);
    if (!w->parent) {
        // Owned windows stay in front of their owner.
        std::vector<Window*> owned;
        // Applies if neither window is topmost. The order in which the owned windows are collected
        // is their present order, and it is kept when they move.
        for (Window* t : s)
            if (t->owner == w && !(t->exStyle & WS_EX_TOPMOST) && !(w->exStyle & WS_EX_TOPMOST))
                owned.push_back(t);
        if (!owned.empty()) {
            auto it = std::find(s.begin(), s.end(), w);
            size_t at = static_cast<size_t>(it - s.begin());
            bool behind = false;
            // One owned window behind w is enough to move all of them. Linking w at the front of
            // [o, x] first gives [w, o, x], and then [o, w, x].
            for (Window* o : owned)
                behind = behind || static_cast<size_t>(std::find(s.begin(), s.end(), o) - s.begin()) > at;
            if (behind) {
                for (Window* o : owned)
                    s.erase(std::remove(s.begin(), s.end(), o), s.end());
                // The erasures shifted the list, so the position of w has to be found again before
                // inserting in front of it.
                it = std::find(s.begin(), s.end(), w);
                s.insert(it, owned.begin(), owned.end());
            }
        }
    }
}

int Metric(int index) { return GetSystemMetrics(index); }

}  // namespace

Window* WindowOf(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    // The lock is recursive, so callers that already hold it can come here. It covers the lookup
    // only and does not keep the window alive afterwards.
    std::lock_guard<std::recursive_mutex> g(UserLock());
    auto* w = reinterpret_cast<Window*>(hwnd);
    return Live().count(w) ? w : nullptr;
}

Window* TopLevelOf(Window* w)
{
    while (w && w->isChild())
        w = w->parent;
    return w;
}

std::vector<Window*> TopLevelWindows()
{
    // The result is a copy, so a caller's loop is not disturbed when windows are reordered,
    // created or removed meanwhile.
    std::lock_guard<std::recursive_mutex> g(UserLock());
    return Tops();
}

// The result is not a rectangle but four thicknesses, one for each side between window edge and
// client area.
RECT NonClientInsets(DWORD style, DWORD exStyle, bool menu)
{
    RECT r{0, 0, 0, 0};
    bool child = (style & WS_CHILD) != 0;
    int b = 0;
    if (child) {
        // Child windows draw their own frame and caption; a top-level window's frame and caption
        // are the desktop's.
        if (style & WS_THICKFRAME)
            b = Metric(SM_CXFRAME);
        else if (style & WS_DLGFRAME)
            b = Metric(SM_CXDLGFRAME);
        else if (style & WS_BORDER)
            b = Metric(SM_CXBORDER);
        if (exStyle & WS_EX_DLGMODALFRAME)
            b = std::max(b, Metric(SM_CXDLGFRAME));
    }
    if (exStyle & WS_EX_CLIENTEDGE)
        b += Metric(SM_CXEDGE);
    if (exStyle & WS_EX_STATICEDGE)
        b += Metric(SM_CXBORDER);
    // A child with WS_BORDER and WS_EX_CLIENTEDGE gets 1 + 2 = 3 on each side; with WS_VSCROLL the
    // right side then grows to 20.
    r.left = r.right = r.top = r.bottom = b;
    // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME. Both must be set, or a plain
    // border would be taken for a caption.
    if (child && (style & WS_CAPTION) == WS_CAPTION)
        r.top += (exStyle & WS_EX_TOOLWINDOW) ? Metric(SM_CYSMCAPTION) : Metric(SM_CYCAPTION);
    // The menu bar is part of the window's own rectangle, unlike the desktop's caption, so it
    // takes its height from the client area.
    if (menu && !child)
        r.top += Metric(SM_CYMENU);
    if (style & WS_VSCROLL)
        r.right += Metric(SM_CXVSCROLL);
    if (style & WS_HSCROLL)
        r.bottom += Metric(SM_CYHSCROLL);
    return r;
}

static void UpdateClient(Window* w)
{
    RECT in = NonClientInsets(w->style, w->exStyle, w->menu != nullptr);
    int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    // The client area never gets a negative size: at width 4 with insets of 3 on both sides, left
    // is 3 and right is max(3, 1) = 3. Code that changes rect, a style or the menu has to bring
    // this up to date.
    w->clientInWindow = {in.left, in.top, std::max<LONG>(in.left, width - in.right),
                         std::max<LONG>(in.top, height - in.bottom)};
}

void RecomputeClient(Window* w) { UpdateClient(w); }

RECT WindowRectInTop(Window* w)
{
    RECT r{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    while (w->isChild()) {
        Window* p = w->parent;
        // A child's rect counts from its parent's client corner, so that corner's offset is added
        // at each step. A child at (10, 10) under a client area starting at (0, 20) lies at (10,
        // 30).
        OffsetRect(&r, w->rect.left + p->clientInWindow.left, w->rect.top + p->clientInWindow.top);
        w = p;
    }
    return r;
}

RECT ClientRectInTop(Window* w)
{
    RECT r = WindowRectInTop(w);
    return {r.left + w->clientInWindow.left, r.top + w->clientInWindow.top, r.left + w->clientInWindow.right,
            r.top + w->clientInWindow.bottom};
}

POINT TopOriginOnScreen(Window* top) { return {top->rect.left, top->rect.top}; }

static cairo_rectangle_int_t CR(const RECT& r)
{
    // cairo takes a size instead of right and bottom edges; a reversed rectangle becomes an empty
    // one.
    return {r.left, r.top, std::max<LONG>(0, r.right - r.left), std::max<LONG>(0, r.bottom - r.top)};
}

cairo_region_t* VisibleRegion(Window* w, bool clientOnly, bool clipChildren)
{
    // The region is in top-level coordinates and belongs to the caller, who must destroy it,
    // including the empty one returned for a hidden window.
    std::lock_guard<std::recursive_mutex> g(UserLock());
    // One hidden or minimized ancestor hides everything below it.
    for (Window* a = w; a; a = a->isChild() ? a->parent : nullptr)
        if (!a->visible() || a->minimized)
            return cairo_region_create();
    RECT start = clientOnly ? ClientRectInTop(w) : WindowRectInTop(w);
    cairo_rectangle_int_t sr = CR(start);
    cairo_region_t* region = cairo_region_create_rectangle(&sr);
    // Inside every parent's client area; outside the siblings in front when clipping siblings.
    for (Window* a = w; a->isChild(); a = a->parent) {
        cairo_rectangle_int_t pr = CR(ClientRectInTop(a->parent));
        cairo_region_intersect_rectangle(region, &pr);
        if (a->style & WS_CLIPSIBLINGS) {
            for (Window* s : a->parent->children) {
                // The list runs front to back, so the siblings before a are those in front of it,
                // and the loop can stop at a.
                if (s == a)
                    break;
                if (s->visible()) {
                    cairo_rectangle_int_t rr = CR(WindowRectInTop(s));
                    cairo_region_subtract_rectangle(region, &rr);
                }
            }
        }
        if ((a->parent->style & WS_CLIPCHILDREN) && a != w) {
            // A parent that clips its children does not matter for the child itself.
        }
    }
    if (clipChildren) {
        // Whole window rectangles of the children are removed, frames included, because children
        // paint those areas themselves.
        for (Window* c : w->children)
            if (c->visible()) {
                cairo_rectangle_int_t rr = CR(WindowRectInTop(c));
                cairo_region_subtract_rectangle(region, &rr);
            }
    }
    // Last clip: drawing must not reach past the surface, which has the size of the top-level
    // window.
    cairo_rectangle_int_t top = CR(WindowRectInTop(TopLevelOf(w)));
    cairo_region_intersect_rectangle(region, &top);
    return region;
}

cairo_surface_t* EnsureSurface(Window* top)
{
    // A window may have zero width or height, but the surface keeps at least one pixel each way.
    int width = std::max<LONG>(1, top->rect.right - top->rect.left);
    int height = std::max<LONG>(1, top->rect.bottom - top->rect.top);
    // The same surface is returned as long as the size fits. After a size change the old pointer
    // is dead, so callers should not keep it across anything that may resize the window.
    if (top->surface && cairo_image_surface_get_width(top->surface) == width &&
        cairo_image_surface_get_height(top->surface) == height)
        return top->surface;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(s);
    // The new surface starts in the button face colour and the old picture is laid over it at the
    // top left. Growing from 200 to 300 pixels leaves columns 200 to 299 in that colour until they
    // are painted.
    DWORD face = GetSysColor(COLOR_BTNFACE);
    cairo_set_source_rgb(cr, GetRValue(face) / 255.0, GetGValue(face) / 255.0, GetBValue(face) / 255.0);
    cairo_paint(cr);
    if (top->surface) {
        cairo_set_source_surface(cr, top->surface, 0, 0);
        cairo_paint(cr);
        // cr still holds its own reference to the old surface as its source, so it may be released
        // here before cr is.
        cairo_surface_destroy(top->surface);
    }
    cairo_destroy(cr);
    top->surface = s;
    return s;
}

// The flag lives on the top-level window, because the whole tree shares its surface. TakePicture
// gives no picture while it is set.
void MarkDirty(Window* w)
{
    if (Window* top = TopLevelOf(w))
        top->dirty = true;
}

// Invalidate the parts of a window tree that a change of `area` (top-level coordinates) uncovers.
void InvalidateAreaInTree(Window* top, const RECT& area);

}  // namespace velto::win32

using namespace velto::win32;

// ---- Classes ----------------------------------------------------------------------------------------

ATOM RegisterClassExA(const WNDCLASSEXA* wc)
{
    // The comma discards what Fail returns; the call records the error and the function answers
    // with atom 0.
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc)
        return Fail(ERROR_INVALID_PARAMETER), 0;
    std::lock_guard<std::recursive_mutex> g(UserLock());
    if (FindClass(wc->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto* c = new WindowClass;
    c->name = AtomName(wc->lpszClassName);
    c->wc = *wc;
    // The caller's strings may vanish after registration. The class keeps its own copies and
    // clears the borrowed pointers, so that nobody reads them later. A menu name that is a number
    // has nothing to copy and stays in wc.
    c->wc.lpszClassName = nullptr;
    if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) {
        c->menuName = wc->lpszMenuName;
        c->wc.lpszMenuName = nullptr;
    }
    // Zero-filled, and a negative count is taken as none.
    c->extra.assign(static_cast<size_t>(std::max(0, wc->cbClsExtra)), 0);
    Classes().push_back(c);
    return static_cast<ATOM>(0xC000 + Classes().size());
}

ATOM RegisterClassA(const WNDCLASSA* wc)
{
    if (!wc)
        return Fail(ERROR_INVALID_PARAMETER), 0;
    // Zeroed first, so hIconSm, which the older structure lacks, is null.
    WNDCLASSEXA ex{};
    ex.cbSize = sizeof ex;
    ex.style = wc->style;
    ex.lpfnWndProc = wc->lpfnWndProc;
    ex.cbClsExtra = wc->cbClsExtra;
    ex.cbWndExtra = wc->cbWndExtra;
    ex.hInstance = wc->hInstance;
    ex.hIcon = wc->hIcon;
    ex.hCursor = wc->hCursor;
    ex.hbrBackground = wc->hbrBackground;
    ex.lpszMenuName = wc->lpszMenuName;
    ex.lpszClassName = wc->lpszClassName;
    return RegisterClassExA(&ex);
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE)
{
    std::lock_guard<std::recursive_mutex> g(UserLock());
    WindowClass* c = FindClass(name);
    if (!c)
        return Fail(ERROR_CLASS_DOES_NOT_EXIST);
    // Windows point to their class through cls, so deleting a class in use would leave them with a
    // dangling pointer.
    for (Window* w : Live())
        if (w->cls == c)
            return Fail(ERROR_ACCESS_DENIED);
    auto& v = Classes();
    v.erase(std::remove(v.begin(), v.end(), c), v.end());
    delete c;
    return TRUE;
}

BOOL GetClassInfoA(HINSTANCE, LPCSTR name, WNDCLASSA* wc)
{
    std::lock_guard<std::recursive_mutex> g(UserLock());
    WindowClass* c = FindClass(name);
    if (!c || !wc)
        return Fail(ERROR_CLASS_DOES_NOT_EXIST);
    wc->style = c->wc.style;
    wc->lpfnWndProc = c->wc.lpfnWndProc;
    wc->cbClsExtra = c->wc.cbClsExtra;
    wc->cbWndExtra = c->wc.cbWndExtra;
    wc->hInstance = c->wc.hInstance;
    wc->hIcon = c->wc.hIcon;
    wc->hCursor = c->wc.hCursor;
    wc->hbrBackground = c->wc.hbrBackground;
    // The two names point into the class record itself and are valid only until the class is
    // unregistered.
    wc->lpszMenuName = c->menuName.empty() ? c->wc.lpszMenuName : c->menuName.c_str();
    wc->lpszClassName = c->name.c_str();
    return TRUE;
}

int GetClassNameA(HWND hwnd, LPSTR name, int size)
{
    Window* w = WindowOf(hwnd);
    if (!w || !name || size <= 0)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    int n = std::min<int>(size - 1, static_cast<int>(w->cls->name.size()));
    std::memcpy(name, w->cls->name.data(), static_cast<size_t>(n));
    name[n] = 0;
    return n;
}

ULONG_PTR GetClassLongPtrA(HWND hwnd, int index)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    const WNDCLASSEXA& c = w->cls->wc;
    switch (index) {
    case GCL_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(c.hbrBackground);
    case GCL_HCURSOR: return reinterpret_cast<ULONG_PTR>(c.hCursor);
    case GCL_HICON: return reinterpret_cast<ULONG_PTR>(c.hIcon);
    case GCL_HICONSM: return reinterpret_cast<ULONG_PTR>(c.hIconSm);
    case GCL_HMODULE: return reinterpret_cast<ULONG_PTR>(c.hInstance);
    case GCL_WNDPROC: return reinterpret_cast<ULONG_PTR>(c.lpfnWndProc);
    case GCL_STYLE: return c.style;
    case GCL_CBWNDEXTRA: return static_cast<ULONG_PTR>(c.cbWndExtra);
    case GCL_CBCLSEXTRA: return static_cast<ULONG_PTR>(c.cbClsExtra);
    default:
        // Negative indexes name the fields above; others are byte offsets into the extra memory,
        // and the whole value has to fit. With 16 extra bytes and 8-byte values, offset 8 is the
        // last one accepted. memcpy is used because the offset need not be aligned.
        if (index >= 0 && static_cast<size_t>(index) + sizeof(ULONG_PTR) <= w->cls->extra.size()) {
            ULONG_PTR v;
            std::memcpy(&v, w->cls->extra.data() + index, sizeof v);
            return v;
        }
        return Fail(ERROR_INVALID_PARAMETER);
    }
}

ULONG_PTR SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    // Read through the getter first, so that the previous value can be returned after the change.
    ULONG_PTR old = GetClassLongPtrA(hwnd, index);
    // A reference to the shared class record: a change made through one window applies to the
    // class, not just to hwnd.
    WNDCLASSEXA& c = w->cls->wc;
    switch (index) {
    case GCL_HBRBACKGROUND: c.hbrBackground = reinterpret_cast<HBRUSH>(value); break;
    case GCL_HCURSOR: c.hCursor = reinterpret_cast<HCURSOR>(value); break;
    case GCL_HICON: c.hIcon = reinterpret_cast<HICON>(value); break;
    case GCL_HICONSM: c.hIconSm = reinterpret_cast<HICON>(value); break;
    // Existing windows keep their procedure, because CreateWindowExA copied it into w->proc; this
    // affects windows created later.
    case GCL_WNDPROC: c.lpfnWndProc = reinterpret_cast<WNDPROC>(value); break;
    case GCL_STYLE: c.style = static_cast<UINT>(value); break;
    default:
        if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->cls->extra.size())
            std::memcpy(w->cls->extra.data() + index, &value, sizeof value);
        else
            return Fail(ERROR_INVALID_PARAMETER);
    }
    return old;
}

// ---- Creation and destruction --------------------------------------------------------------------------

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parentHandle, HMENU menu, HINSTANCE instance, LPVOID param)
{
    WindowClass* cls;
    Window* parent = nullptr;
    Window* owner = nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(UserLock());
        cls = FindClass(className);
        if (!cls) {
            // The standard controls and the dialog class are registered on first need.
            RegisterStandardControls();
            cls = FindClass(className);
        }
        if (!cls) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return nullptr;
        }
        // HWND_MESSAGE gives a window with neither parent nor owner. Together with WS_CHILD it is
        // refused, just like a missing parent.
        if (parentHandle && parentHandle != HWND_MESSAGE) {
            Window* p = WindowOf(parentHandle);
            if (!p) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            // One argument has two meanings: the parent of a child window, or the owner of any
            // other. An owner has to be a top-level window, so a control passed here is replaced
            // by the window it sits in.
            if (style & WS_CHILD)
                parent = p;
            else
                owner = TopLevelOf(p);
        } else if (style & WS_CHILD) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    auto* w = new Window;
    w->cls = cls;
    w->proc = cls->wc.lpfnWndProc;
    // Visibility is held back, so the window stays hidden while its creation messages run.
    // ShowWindow at the end does the showing and with it the activation and painting.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->text = windowName ? windowName : "";
    w->parent = parent;
    w->owner = owner;
    w->instance = instance;
    w->threadId = GetCurrentThreadId();
    w->extra.assign(static_cast<size_t>(std::max(0, cls->wc.cbWndExtra)), 0);
    // The menu argument carries the control id for a child window and a menu handle for the rest.
    if (parent)
        w->id = reinterpret_cast<LONG_PTR>(menu);
    else
        w->menu = menu;
    // Windows clips the siblings of overlapped and pop-up windows always.
    if (!(style & WS_CHILD))
        w->style |= WS_CLIPSIBLINGS;
    // Neither child nor pop-up means an overlapped window, which gets a caption even if the caller
    // did not ask for one.
    if (!(style & (WS_CHILD | WS_POPUP)))
        w->style |= WS_CAPTION;
    // Default positions step diagonally by 24 from 40 to 208 and start over after eight windows.
    // The y argument is ignored in this case. A default size is three quarters of the screen: 1440
    // by 810 on 1920 by 1080.
    if (x == CW_USEDEFAULT) {
        static int cascade = 0;
        x = y = 40 + 24 * (cascade++ % 8);
        if (width == CW_USEDEFAULT) {
            int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
            width = sw * 3 / 4;
            height = sh * 3 / 4;
        }
    }
    if (width == CW_USEDEFAULT) {
        width = GetSystemMetrics(SM_CXSCREEN) * 3 / 4;
        height = GetSystemMetrics(SM_CYSCREEN) * 3 / 4;
    }
    if (width < 0)
        width = 0;
    if (height < 0)
        height = 0;
    w->rect = {x, y, x + width, y + height};
    w->normalRect = w->rect;
    UpdateClient(w);
    {
        std::lock_guard<std::recursive_mutex> g(UserLock());
        // The window has to be live and linked before the first message, because its handler will
        // use the handle, and WindowOf knows only live windows.
        Live().insert(w);
        Link(w, HWND_TOP);
    }
    HWND h = w->handle();
    // Carries the caller's own style, still with WS_VISIBLE, but the position and size after the
    // defaults have been filled in.
    CREATESTRUCTA cs{param, instance, menu, parentHandle, height, width, y, x, static_cast<LONG>(style),
                     windowName, className, exStyle};
    // A zero answer refuses the window, which is then destroyed. WM_CREATE refuses with -1
    // instead.
    if (!SendMessageA(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        DestroyWindow(h);
        return nullptr;
    }
    // The handler may have destroyed the window even though it agreed, and w would then point to
    // freed memory.
    if (!WindowOf(h))
        return nullptr;
    if (SendMessageA(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(h);
        SetLastError(ERROR_INVALID_FUNCTION);
        return nullptr;
    }
    if (!WindowOf(h))
        return nullptr;
    w->created = true;
    // Announced only after both creation messages were accepted; child windows draw on their
    // top-level window's surface and need no announcement.
    if (!w->parent) {
        if (Backend* b = CurrentBackend())
            b->windowCreated(w);
        IpcWindowCreated(w);
    }
    // WM_SIZE carries the client size and WM_MOVE the client corner, not those of the whole
    // window.
    SendMessageA(h, WM_SIZE, SIZE_RESTORED,
                 MAKELPARAM(static_cast<WORD>(w->clientInWindow.right - w->clientInWindow.left),
                            static_cast<WORD>(w->clientInWindow.bottom - w->clientInWindow.top)));
    SendMessageA(h, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(w->rect.left + w->clientInWindow.left),
                                           static_cast<WORD>(w->rect.top + w->clientInWindow.top)));
    if (parent && !(exStyle & WS_EX_NOPARENTNOTIFY))
        SendMessageA(parent->handle(), WM_PARENTNOTIFY, MAKEWPARAM(static_cast<WORD>(WM_CREATE), static_cast<WORD>(w->id)),
                     reinterpret_cast<LPARAM>(h));
    // Tests the style argument, because w->style had WS_VISIBLE removed above.
    if (WindowOf(h) && (style & WS_VISIBLE)) {
        if (style & WS_MAXIMIZE)
            ShowWindow(h, SW_SHOWMAXIMIZED);
        else if (style & WS_MINIMIZE)
            ShowWindow(h, SW_SHOWMINIMIZED);
        else
            ShowWindow(h, SW_SHOW);
    }
    return WindowOf(h) ? h : nullptr;
}

// WM_DESTROY goes from the parent down, while the windows still exist; FreeTree afterwards works
// from the children up. The flag is set first, so a DestroyWindow call from a handler returns at
// once.
static void SendDestroy(Window* w)
{
    w->destroying = true;
    SendMessageA(w->handle(), WM_DESTROY, 0, 0);
    std::vector<Window*> kids;
    {
        std::lock_guard<std::recursive_mutex> g(UserLock());
        kids = w->children;
    }
    for (Window* c : kids)
        if (WindowOf(c->handle()))
            SendDestroy(c);
}

static void FreeTree(Window* w)
{
    // A copy, because each child removes itself from w->children while it is being freed. Children
    // go before their parent, since Unlink still needs the parent's list.
    std::vector<Window*> kids = w->children;
    for (Window* c : kids)
        FreeTree(c);
    // The last message the window gets, sent while its handle is still valid.
    SendMessageA(w->handle(), WM_NCDESTROY, 0, 0);
    // From here on every reference kept elsewhere is cleared before the memory is released:
    // capture, focus, mouse tracking, activation, queues, the sibling list and the live set.
    std::lock_guard<std::recursive_mutex> g(UserLock());
    if (gCapture == w)
        gCapture = nullptr;
    FocusGone(w);
    MouseTrackGone(w);
    if (gActive == w)
        gActive = nullptr;
    ForgetWindowInQueues(w);
    Unlink(w);
    Live().erase(w);
    if (w->update)
        cairo_region_destroy(w->update);
    // Only a top-level window has a counterpart in the backend and a surface of its own.
    if (!w->parent) {
        if (Backend* b = CurrentBackend())
            b->windowDestroyed(w);
        if (w->surface)
            cairo_surface_destroy(w->surface);
    }
    delete w;
}

BOOL DestroyWindow(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    // The destruction is already under way further up the call stack, so a nested call counts as
    // done.
    if (w->destroying)
        return TRUE;
    // Owned pop-ups go first.
    std::vector<Window*> owned;
    for (Window* t : TopLevelWindows())
        if (t->owner == w)
            owned.push_back(t);
    for (Window* o : owned)
        DestroyWindow(o->handle());
    if (w->parent && !(w->exStyle & WS_EX_NOPARENTNOTIFY))
        SendMessageA(w->parent->handle(), WM_PARENTNOTIFY,
                     MAKEWPARAM(static_cast<WORD>(WM_DESTROY), static_cast<WORD>(w->id)), reinterpret_cast<LPARAM>(hwnd));
    // Hiding through SetWindowPos first repaints what lay beneath and moves focus and activation
    // on, while the tree is still whole.
    if (w->visible())
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (!WindowOf(hwnd))
        return TRUE;
    // Noted before the teardown, since FreeTree clears gActive if the active window goes with it.
    Window* activeBefore = gActive;
    SendDestroy(w);
    // Read now, because w no longer exists after FreeTree.
    Window* owner = w->owner;
    FreeTree(w);
    if (activeBefore && !WindowOf(activeBefore->handle())) {
        // Activation passes to the owner or the next top-level window.
        Window* next = owner && WindowOf(owner->handle()) ? owner : nullptr;
        if (!next)
            for (Window* t : TopLevelWindows())
                if (t->visible() && !(t->style & WS_DISABLED)) {
                    next = t;
                    break;
                }
        // Without a visible, enabled candidate no window is activated.
        if (next)
            SetActiveInternal(next, false);
    }
    return TRUE;
}

// Also true for a handle that IpcIsRemote accepts. WindowOf does not know such a handle, so a true
// result is no promise that the other calls here will work on it.
BOOL IsWindow(HWND hwnd) { return WindowOf(hwnd) != nullptr || IpcIsRemote(hwnd); }

BOOL IsWindowVisible(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    // The whole chain up to the top-level window has to be visible. For an unknown handle the loop
    // does not run and the last line answers FALSE.
    for (; w; w = w->isChild() ? w->parent : nullptr)
        if (!w->visible())
            return FALSE;
    return WindowOf(hwnd) != nullptr;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    // Looks at the window's own flag only; a disabled parent does not make its children count as
    // disabled.
    return w && !(w->style & WS_DISABLED);
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return FALSE;
    // The result tells whether the window was disabled before, not whether the call succeeded. If
    // the state does not change, no message is sent.
    BOOL wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable && wasDisabled) {
        w->style &= ~WS_DISABLED;
        SendMessageA(hwnd, WM_ENABLE, TRUE, 0);
    } else if (!enable && !wasDisabled) {
        // Sent while the window is still enabled, so it can end a drag or a menu before input is
        // cut off.
        SendMessageA(hwnd, WM_CANCELMODE, 0, 0);
        w->style |= WS_DISABLED;
        // A disabled window must not keep the keyboard, neither itself nor through a child that
        // has the focus.
        if (gFocus && (gFocus == w || IsChild(hwnd, gFocus->handle())))
            SetFocus(nullptr);
        if (gCapture == w)
            ReleaseCapture();
        SendMessageA(hwnd, WM_ENABLE, FALSE, 0);
    }
    return wasDisabled;
}

BOOL IsChild(HWND parent, HWND hwnd)
{
    Window* p = WindowOf(parent);
    Window* w = WindowOf(hwnd);
    if (!p || !w)
        return FALSE;
    // Starts at the parent, so a window is not its own child. Ownership does not count.
    for (w = w->isChild() ? w->parent : nullptr; w; w = w->isChild() ? w->parent : nullptr)
        if (w == p)
            return TRUE;
    return FALSE;
}

BOOL IsIconic(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    return w && w->minimized;
}

BOOL IsZoomed(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    return w && w->maximized;
}

HWND GetParent(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return nullptr;
    // A child reports its parent, any other window its owner, which may be null.
    if (w->isChild())
        return w->parent->handle();
    return w->owner ? w->owner->handle() : nullptr;
}

HWND SetParent(HWND hwnd, HWND newParent)
{
    Window* w = WindowOf(hwnd);
    Window* p = newParent ? WindowOf(newParent) : nullptr;
    if (!w || (newParent && !p))
        return Fail(ERROR_INVALID_WINDOW_HANDLE), nullptr;
    Window* old = w->isChild() ? w->parent : nullptr;
    bool wasVisible = w->visible();
    // Hidden while it moves, so the old surroundings are repainted and the window appears at its
    // new place only when everything fits together.
    if (wasVisible)
        ShowWindow(hwnd, SW_HIDE);
    // Keep the window at the same place on screen.
    RECT screen;
    // Taken before the relinking, because rect changes its meaning from parent-relative to
    // screen-relative or back.
    GetWindowRect(hwnd, &screen);
    {
        std::lock_guard<std::recursive_mutex> g(UserLock());
        // Has to come before w->parent changes, since the sibling list is chosen by that field.
        Unlink(w);
        // A top-level window that turns into a child gives up its surface and its backend window;
        // it will draw on the new parent's surface.
        if (!w->parent && w->surface) {
            if (Backend* b = CurrentBackend())
                b->windowDestroyed(w);
            cairo_surface_destroy(w->surface);
            w->surface = nullptr;
        }
        w->parent = p;
        if (p) {
            w->style |= WS_CHILD;
            w->style &= ~WS_POPUP;
            POINT o{screen.left, screen.top};
            ScreenToClient(newParent, &o);
            // For a window at (300, 200) on screen and a new client origin at (100, 50), rect
            // starts at (200, 150).
            w->rect = {o.x, o.y, o.x + screen.right - screen.left, o.y + screen.bottom - screen.top};
        } else {
            w->style &= ~WS_CHILD;
            w->style |= WS_POPUP;
            w->rect = screen;
        }
        // Now uses the new parent's list. The client area follows, since frame and menu depend on
        // WS_CHILD.
        Link(w, HWND_TOP);
        UpdateClient(w);
    }
    if (!p)
        if (Backend* b = CurrentBackend())
            b->windowCreated(w);
    if (wasVisible)
        ShowWindow(hwnd, SW_SHOWNA);
    // A window that had no parent reports the desktop as its old one, which keeps null for
    // failure.
    return old ? old->handle() : GetDesktopWindow();
}

HWND GetDesktopWindow()
{
    // A fixed marker: the desktop is no window of ours.
    return reinterpret_cast<HWND>(static_cast<LONG_PTR>(0x10010));
}

HWND GetTopWindow(HWND hwnd)
{
    std::lock_guard<std::recursive_mutex> g(UserLock());
    // Null and the desktop marker both ask for the frontmost top-level window.
    if (!hwnd || hwnd == GetDesktopWindow())
        return Tops().empty() ? nullptr : Tops().front()->handle();
    Window* w = WindowOf(hwnd);
    return (w && !w->children.empty()) ? w->children.front()->handle() : nullptr;
}

HWND GetWindow(HWND hwnd, UINT command)
{
    std::lock_guard<std::recursive_mutex> g(UserLock());
    Window* w = WindowOf(hwnd);
    if (!w)
        return Fail(ERROR_INVALID_WINDOW_HANDLE), nullptr;
    // A live window is in its sibling list whenever the lock is free, so the iterator is not the
    // end and front() and back() have something to return.
    auto& s = Siblings(w);
    auto it = std::find(s.begin(), s.end(), w);
    switch (command) {
    case GW_HWNDFIRST: return s.front()->handle();
    case GW_HWNDLAST: return s.back()->handle();
    case GW_HWNDNEXT: return (it + 1) != s.end() ? (*(it + 1))->handle() : nullptr;
    // "Previous" means nearer to the front, as the list runs front to back.
    case GW_HWNDPREV: return it != s.begin() ? (*(it - 1))->handle() : nullptr;
    case GW_OWNER: return w->owner ? w->owner->handle() : nullptr;
    case GW_CHILD: return w->children.empty() ? nullptr : w->children.front()->handle();
    // Gives the frontmost owned window that is visible and enabled, and null if there is none.
    case GW_ENABLEDPOPUP:
        for (Window* t : Tops())
            if (t->owner == w && t->visible() && !(t->style & WS_DISABLED))
                return t->handle();
        return nullptr;
    default: return nullptr;
    }
}

HWND GetAncestor(HWND hwnd, UINT flags)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return nullptr;
    switch (flags) {
    case GA_PARENT: return w->isChild() ? w->parent->handle() : GetDesktopWindow();
    case GA_ROOT: return TopLevelOf(w)->handle();
    // Follows owners after parents: for a button in a dialog owned by a main window, GA_ROOT gives
    // the dialog and GA_ROOTOWNER the main window.
    case GA_ROOTOWNER: {
        Window* t = TopLevelOf(w);
        while (t->owner)
            t = t->owner;
        return t->handle();
    }
    default: return nullptr;
    }
}

// Visits each child before its own children. False means the callback asked to stop, and it is
// passed up so that the outer levels stop too.
static bool EnumTree(Window* w, WNDENUMPROC proc, LPARAM lParam)
{
    // Handles are copied first because the callback may destroy or reorder windows; those gone by
    // the time their turn comes are skipped.
    std::vector<HWND> kids;
    for (Window* c : w->children)
        kids.push_back(c->handle());
    for (HWND k : kids) {
        Window* c = WindowOf(k);
        if (!c)
            continue;
        if (!proc(k, lParam))
            return false;
        // Checked again, since the callback may have destroyed the very window it was shown.
        if (WindowOf(k) && !EnumTree(c, proc, lParam))
            return false;
    }
    return true;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam)
{
    Window* p = WindowOf(parent);
    if (!p)
        return FALSE;
    // Stopping early is not a failure, so the result of the walk is dropped.
    EnumTree(p, proc, lParam);
    return TRUE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam)
{
    // The list is fixed before the first call: windows created by the callback are not visited,
    // and destroyed ones are skipped.
    std::vector<HWND> all;
    for (Window* t : TopLevelWindows())
        all.push_back(t->handle());
    for (HWND h : all)
        if (WindowOf(h) && !proc(h, lParam))
            break;
    return TRUE;
}

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam)
{
    std::vector<HWND> all;
    for (Window* t : TopLevelWindows())
        if (t->threadId == threadId)
            all.push_back(t->handle());
    for (HWND h : all)
        if (WindowOf(h) && !proc(h, lParam))
            break;
    return TRUE;
}

static bool Matches(Window* w, LPCSTR className, LPCSTR windowName)
{
    // A null filter matches anything. Class names are compared without regard to case, titles
    // exactly.
    if (className && !SameText(w->cls->name, AtomName(className).c_str()))
        return false;
    if (windowName && w->text != windowName)
        return false;
    return true;
}

HWND FindWindowExA(HWND parent, HWND childAfter, LPCSTR className, LPCSTR windowName)
{
    std::lock_guard<std::recursive_mutex> g(UserLock());
    std::vector<Window*> list;
    if (!parent || parent == GetDesktopWindow())
        list = Tops();
    else if (Window* p = WindowOf(parent))
        list = p->children;
    // The search begins behind childAfter, so passing the last result finds the next match. If
    // childAfter is not in the list, nothing is found.
    bool started = childAfter == nullptr;
    for (Window* w : list) {
        if (!started) {
            started = w->handle() == childAfter;
            continue;
        }
        if (Matches(w, className, windowName))
            return w->handle();
    }
    return nullptr;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName)
{
    // The process's own windows take precedence; IpcFindWindow is asked only when none of them
    // matches.
    if (HWND h = FindWindowExA(nullptr, nullptr, className, windowName))
        return h;
    return IpcFindWindow(className, windowName);
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId)
{
    Window* w = WindowOf(hwnd);
    // Zero marks an unknown handle; the snapshot functions rely on that to give up early.
    if (!w)
        return 0;
    if (processId)
        *processId = GetCurrentProcessId();
    return w->threadId;
}

HWND GetDlgItem(HWND dialog, int id)
{
    std::lock_guard<std::recursive_mutex> g(UserLock());
    Window* d = WindowOf(dialog);
    if (!d)
        return nullptr;
    // Searches direct children only; with duplicate ids the frontmost child wins.
    for (Window* c : d->children)
        if (c->id == id)
            return c->handle();
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    return w && w->isChild() ? static_cast<int>(w->id) : 0;
}

int GetWindowTextA(HWND hwnd, LPSTR text, int size)
{
    if (!text || size <= 0)
        return 0;
    // Set up front, so the caller has a valid empty string even if the window is unknown or its
    // handler writes nothing.
    text[0] = 0;
    if (!WindowOf(hwnd))
        return 0;
    return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLengthA(HWND hwnd)
{
    return WindowOf(hwnd) ? static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0)) : 0;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text)
{
    if (!WindowOf(hwnd))
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    // Text goes through messages and not straight to w->text, so a window procedure can keep or
    // alter it in its own way.
    return static_cast<BOOL>(SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

// ---- Properties and window values ------------------------------------------------------------------------

static std::string PropName(LPCSTR name) { return AtomName(name); }

BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE data)
{
    Window* w = WindowOf(hwnd);
    if (!w || !name)
        return FALSE;
    std::string n = PropName(name);
    // An existing entry is replaced, so a name occurs once, whatever its case.
    for (auto& p : w->props)
        if (SameText(p.first, n.c_str())) {
            p.second = data;
            return TRUE;
        }
    w->props.emplace_back(n, data);
    return TRUE;
}

HANDLE GetPropA(HWND hwnd, LPCSTR name)
{
    Window* w = WindowOf(hwnd);
    if (!w || !name)
        return nullptr;
    std::string n = PropName(name);
    for (auto& p : w->props)
        if (SameText(p.first, n.c_str()))
            return p.second;
    return nullptr;
}

HANDLE RemovePropA(HWND hwnd, LPCSTR name)
{
    Window* w = WindowOf(hwnd);
    if (!w || !name)
        return nullptr;
    std::string n = PropName(name);
    for (auto it = w->props.begin(); it != w->props.end(); ++it)
        if (SameText(it->first, n.c_str())) {
            HANDLE h = it->second;
            // Only the entry is removed. The data handle goes back to the caller, and this code
            // does not free it.
            w->props.erase(it);
            return h;
        }
    return nullptr;
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    switch (index) {
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWL_HWNDPARENT: return reinterpret_cast<LONG_PTR>(GetParent(hwnd));
    case GWL_ID: return w->isChild() ? w->id : reinterpret_cast<LONG_PTR>(w->menu);
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWL_USERDATA: return w->userData;
    default:
        // Takes a full value where one fits and otherwise a 32-bit one at the tail. With 12 extra
        // bytes and an 8-byte LONG_PTR, index 4 reads 8 bytes and index 8 reads 4, sign-extended.
        if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
            LONG_PTR v;
            std::memcpy(&v, w->extra.data() + index, sizeof v);
            return v;
        }
        if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG) <= w->extra.size()) {
            LONG v;
            std::memcpy(&v, w->extra.data() + index, sizeof v);
            return v;
        }
        return Fail(ERROR_INVALID_PARAMETER);
    }
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    LONG_PTR old = GetWindowLongPtrA(hwnd, index);
    // Cleared after the old value is read, so a caller can tell a previous value of 0 from a
    // failure.
    SetLastError(0);
    switch (index) {
    case GWL_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); break;
    case GWL_HINSTANCE: w->instance = reinterpret_cast<HINSTANCE>(value); break;
    case GWL_HWNDPARENT:
        // Sets the owner, not the parent: a child window ignores it, and an unknown handle clears
        // the owner.
        if (!w->isChild())
            w->owner = WindowOf(reinterpret_cast<HWND>(value));
        break;
    case GWL_ID:
        if (w->isChild())
            w->id = value;
        break;
    case GWL_STYLE:
    case GWL_EXSTYLE: {
        // The handler of WM_STYLECHANGING gets a pointer to this pair and may change newStyle; the
        // value it leaves is the one applied.
        struct {
            DWORD oldStyle, newStyle;
        } ss{static_cast<DWORD>(old), static_cast<DWORD>(value)};
        SendMessageA(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
        // WS_VISIBLE keeps its current state. Visibility changes through SetWindowPos, which also
        // tells the backend and moves focus and activation.
        if (index == GWL_STYLE)
            w->style = (ss.newStyle & ~WS_VISIBLE) | (w->style & WS_VISIBLE);
        else
            w->exStyle = ss.newStyle;
        // Border, caption and scroll bar bits decide the insets, so the client area is recomputed
        // before the window hears of the change.
        UpdateClient(w);
        SendMessageA(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
        break;
    }
    case GWL_USERDATA: w->userData = value; break;
    default:
        if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size())
            std::memcpy(w->extra.data() + index, &value, sizeof value);
        else if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG) <= w->extra.size()) {
            LONG v = static_cast<LONG>(value);
            std::memcpy(w->extra.data() + index, &v, sizeof v);
        } else
            return Fail(ERROR_INVALID_PARAMETER);
    }
    return old;
}

// ---- Position and visibility --------------------------------------------------------------------------------

BOOL GetWindowRect(HWND hwnd, LPRECT rect)
{
    Window* w = WindowOf(hwnd);
    if (!w || !rect)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    RECT r = WindowRectInTop(w);
    POINT o = TopOriginOnScreen(TopLevelOf(w));
    // From coordinates within the top-level window to the screen, by adding that window's corner.
    OffsetRect(&r, o.x, o.y);
    *rect = r;
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect)
{
    Window* w = WindowOf(hwnd);
    if (!w || !rect)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    *rect = {0, 0, w->clientInWindow.right - w->clientInWindow.left, w->clientInWindow.bottom - w->clientInWindow.top};
    return TRUE;
}

static POINT ClientOriginOnScreen(Window* w)
{
    RECT c = ClientRectInTop(w);
    POINT o = TopOriginOnScreen(TopLevelOf(w));
    return {c.left + o.x, c.top + o.y};
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point)
{
    Window* w = WindowOf(hwnd);
    if (!w || !point)
        return FALSE;
    POINT o = ClientOriginOnScreen(w);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point)
{
    Window* w = WindowOf(hwnd);
    if (!w || !point)
        return FALSE;
    POINT o = ClientOriginOnScreen(w);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count)
{
    POINT a{0, 0}, b{0, 0};
    if (from && from != GetDesktopWindow()) {
        Window* w = WindowOf(from);
        if (!w)
            return 0;
        a = ClientOriginOnScreen(w);
    }
    if (to && to != GetDesktopWindow()) {
        Window* w = WindowOf(to);
        if (!w)
            return 0;
        b = ClientOriginOnScreen(w);
    }
    // The shift is the distance between the two client origins; null or the desktop counts as (0,
    // 0). From an origin of (100, 50) to one of (30, 20) each point moves by (70, 30).
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    SetLastError(0);
    // The low word holds the horizontal shift and the high word the vertical one.
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

static Window* ChildAt(Window* parent, POINT clientPt, UINT flags)
{
    for (Window* c : parent->children) {
        if ((flags & CWP_SKIPINVISIBLE) && !c->visible())
            continue;
        if (!c->visible() && flags == CWP_ALL) {
            // ChildWindowFromPoint finds hidden windows too.
        } else if (!c->visible()) {
            continue;
        }
        if ((flags & CWP_SKIPDISABLED) && (c->style & WS_DISABLED))
            continue;
        if ((flags & CWP_SKIPTRANSPARENT) && (c->exStyle & WS_EX_TRANSPARENT))
            continue;
        // Child rects and the point are both in the parent's client coordinates, and the first hit
        // is the frontmost child.
        if (PtInRect(&c->rect, clientPt))
            return c;
    }
    return nullptr;
}

HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags)
{
    std::lock_guard<std::recursive_mutex> g(UserLock());
    Window* p = WindowOf(parent);
    if (!p)
        return nullptr;
    RECT client{0, 0, p->clientInWindow.right - p->clientInWindow.left, p->clientInWindow.bottom - p->clientInWindow.top};
    // Three outcomes: null outside the client area, the child that was hit, or the parent itself
    // where no child lies.
    if (!PtInRect(&client, point))
        return nullptr;
    Window* c = ChildAt(p, point, flags);
    return c ? c->handle() : parent;
}

HWND ChildWindowFromPoint(HWND parent, POINT point) { return ChildWindowFromPointEx(parent, point, CWP_ALL); }

static bool IsGroupBox(const Window* w)
{
    // The low four bits of a button's style hold its kind, a number and not separate flags, so
    // they are compared as a whole.
    return w->cls && SameText(w->cls->name, "Button") && (w->style & 0x0F) == BS_GROUPBOX;
}

namespace velto::win32 {
// The deepest visible window at a screen point (within the given top-level window when one is given).
Window* DeepestWindowAt(Window* top, POINT screen)
{
    std::lock_guard<std::recursive_mutex> g(UserLock());
    std::vector<Window*> tops = top ? std::vector<Window*>{top} : Tops();
    for (Window* t : tops) {
        if (!t->visible() || t->minimized || !PtInRect(&t->rect, screen))
            continue;
        Window* w = t;
        // Goes down one level at a time. The point is converted anew for each window, because its
        // children's rects count from its client corner.
        for (;;) {
            POINT c = screen;
            POINT o = ClientOriginOnScreen(w);
            c.x -= o.x;
            c.y -= o.y;
            RECT client{0, 0, w->clientInWindow.right - w->clientInWindow.left,
                        w->clientInWindow.bottom - w->clientInWindow.top};
            // A hit on the frame, caption, menu or scroll bars belongs to w itself, so its
            // children are not searched.
            if (!PtInRect(&client, c))
                break;
            Window* k = nullptr;
            for (Window* child : w->children) {
                if (!child->visible() || (child->exStyle & WS_EX_TRANSPARENT) || !PtInRect(&child->rect, c))
                    continue;
                // A group box is transparent to the mouse, as Windows makes it: the controls it
                // frames take the clicks.
                if (IsGroupBox(child))
                    continue;
                k = child;
                break;
            }
            if (!k)
                break;
            w = k;
        }
        // The frontmost top-level window containing the point decides, even if none of its
        // children was hit. A disabled window is found too.
        return w;
    }
    return nullptr;
}
}  // namespace velto::win32

HWND WindowFromPoint(POINT point)
{
    Window* w = DeepestWindowAt(nullptr, point);
    return w ? w->handle() : nullptr;
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle)
{
    if (!rect)
        return FALSE;
    // Scroll bars are left out on purpose of the size asked for, as on Windows. For a top-level
    // style without edges but with a menu, {0, 0, 200, 100} becomes {0, -20, 200, 100}.
    RECT in = NonClientInsets(style & ~(WS_VSCROLL | WS_HSCROLL), exStyle, menu != FALSE);
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

BOOL GetWindowInfo(HWND hwnd, WINDOWINFO* info)
{
    Window* w = WindowOf(hwnd);
    if (!w || !info)
        return FALSE;
    GetWindowRect(hwnd, &info->rcWindow);
    POINT o = ClientOriginOnScreen(w);
    info->rcClient = {o.x, o.y, o.x + w->clientInWindow.right - w->clientInWindow.left,
                      o.y + w->clientInWindow.bottom - w->clientInWindow.top};
    info->dwStyle = w->style;
    info->dwExStyle = w->exStyle;
    info->dwWindowStatus = gActive == w ? 1 : 0;
    RECT in = NonClientInsets(w->style & ~(WS_VSCROLL | WS_HSCROLL | WS_CAPTION), w->exStyle, false);
    info->cxWindowBorders = static_cast<UINT>(in.left);
    info->cyWindowBorders = static_cast<UINT>(in.bottom);
    info->atomWindowType = 0;
    info->wCreatorVersion = 0x0400;
    return TRUE;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* p)
{
    Window* w = WindowOf(hwnd);
    if (!w || !p)
        return FALSE;
    p->length = sizeof *p;
    p->flags = 0;
    // The order matters: hidden wins over minimized, and minimized over maximized, since a window
    // can be both of the latter.
    p->showCmd = !w->visible() ? SW_HIDE : w->minimized ? SW_SHOWMINIMIZED : w->maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    p->ptMinPosition = {-1, -1};
    p->ptMaxPosition = {-1, -1};
    // While minimized or maximized, rect is not the normal place, so the remembered one is
    // reported.
    p->rcNormalPosition = (w->minimized || w->maximized) ? w->normalRect : w->rect;
    return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* p)
{
    Window* w = WindowOf(hwnd);
    if (!w || !p)
        return FALSE;
    w->normalRect = p->rcNormalPosition;
    // Otherwise the new place is only stored, and ShowWindow uses it when a maximized window is
    // restored.
    if (!w->minimized && !w->maximized)
        SetWindowPos(hwnd, nullptr, p->rcNormalPosition.left, p->rcNormalPosition.top,
                     p->rcNormalPosition.right - p->rcNormalPosition.left,
                     p->rcNormalPosition.bottom - p->rcNormalPosition.top, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hwnd, static_cast<int>(p->showCmd));
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    // The handler of WM_WINDOWPOSCHANGING may edit this structure. After that message the code
    // goes by wp and not by the arguments.
    WINDOWPOS wp{hwnd, insertAfter, x, y, cx, cy, flags};
    // Current values are filled in because rect is rebuilt from all four numbers as soon as either
    // the move or the size is wanted.
    if (flags & SWP_NOMOVE) {
        wp.x = w->rect.left;
        wp.y = w->rect.top;
    }
    if (flags & SWP_NOSIZE) {
        wp.cx = w->rect.right - w->rect.left;
        wp.cy = w->rect.bottom - w->rect.top;
    }
    // Showing what is visible, or hiding what is hidden, is taken out of the flags, so it does not
    // count as a change below and causes no repaint.
    if ((flags & SWP_SHOWWINDOW) && w->visible())
        wp.flags &= ~SWP_SHOWWINDOW;
    if ((flags & SWP_HIDEWINDOW) && !w->visible())
        wp.flags &= ~SWP_HIDEWINDOW;
    if (!(flags & SWP_NOSENDCHANGING))
        SendMessageA(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    // The handler may have destroyed the window; w must not be touched before this check.
    if (!WindowOf(hwnd))
        return FALSE;
    if (wp.cx < 0)
        wp.cx = 0;
    if (wp.cy < 0)
        wp.cy = 0;
    // Taken before the change, since the area the window leaves has to be repainted as well.
    RECT before = WindowRectInTop(w);
    bool wasVisible = w->visible();
    Window* top = TopLevelOf(w);
    {
        std::lock_guard<std::recursive_mutex> g(UserLock());
        if (!(wp.flags & SWP_NOMOVE) || !(wp.flags & SWP_NOSIZE)) {
            w->rect = {wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
            UpdateClient(w);
            // What lay to paint beyond a smaller client area is gone with it.
            if (w->update) {
                const RECT& c = w->clientInWindow;
                cairo_rectangle_int_t client = CR({0, 0, c.right - c.left, c.bottom - c.top});
                cairo_region_intersect_rectangle(w->update, &client);
            }
        } else if (wp.flags & SWP_FRAMECHANGED) {
            UpdateClient(w);
        }
        // HWND_TOP is null, so a caller that passes nullptr without wanting to reorder has to set
        // SWP_NOZORDER.
        if (!(wp.flags & SWP_NOZORDER)) {
            // The style bit is set before Link, which reads it to keep topmost windows in front.
            if (!w->parent && wp.hwndInsertAfter == HWND_TOPMOST)
                w->exStyle |= WS_EX_TOPMOST;
            else if (!w->parent && wp.hwndInsertAfter == HWND_NOTOPMOST)
                w->exStyle &= ~WS_EX_TOPMOST;
            Link(w, wp.hwndInsertAfter);
        }
        if (wp.flags & SWP_SHOWWINDOW)
            w->style |= WS_VISIBLE;
        if (wp.flags & SWP_HIDEWINDOW)
            w->style &= ~WS_VISIBLE;
    }
    RECT after = WindowRectInTop(w);
    bool geometry = !(wp.flags & SWP_NOMOVE) || !(wp.flags & SWP_NOSIZE);
    bool changed = geometry || !(wp.flags & SWP_NOZORDER) || (wp.flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)) ||
                   (wp.flags & SWP_FRAMECHANGED);
    if (changed && !(wp.flags & SWP_NOREDRAW)) {
        // A child shares its surface with its surroundings, so both its old and its new area are
        // invalidated there. A top-level window is simply repainted as a whole.
        if (w->parent) {
            InvalidateAreaInTree(top, before);
            InvalidateAreaInTree(top, after);
        } else if (w->visible()) {
            RECT all{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
            RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
            (void)all;
        }
    }
    if (!w->parent) {
        if (Backend* b = CurrentBackend()) {
            if (geometry)
                b->windowMoved(w);
            if (wasVisible != w->visible())
                b->windowShown(w, w->visible());
            // A shown window brought to the front is raised on the display as well.
            else if (w->visible() && !(wp.flags & SWP_NOZORDER) && wp.hwndInsertAfter == HWND_TOP)
                b->windowShown(w, true);
        }
    }
    // A hidden window must not keep focus or activation. Focus goes to the parent; activation goes
    // to a visible owner, else to the frontmost visible, enabled window, else to none.
    if (wasVisible && !w->visible()) {
        MouseTrackHidden(w);
        if (gFocus && (gFocus == w || IsChild(hwnd, gFocus->handle())))
            SetFocus(w->parent ? w->parent->handle() : nullptr);
        if (gActive == w) {
            Window* next = nullptr;
            if (w->owner && w->owner->visible())
                next = w->owner;
            for (Window* t : TopLevelWindows())
                if (!next && t != w && t->visible() && !(t->style & WS_DISABLED))
                    next = t;
            SetActiveInternal(next, false);
        }
    }
    // A top-level window is activated when it becomes visible or when it is reordered while
    // visible, unless SWP_NOACTIVATE is set.
    if (!w->parent && !wasVisible && w->visible() && !(wp.flags & SWP_NOACTIVATE))
        SetActiveInternal(w, false);
    else if (!w->parent && !(wp.flags & SWP_NOACTIVATE) && !(wp.flags & SWP_NOZORDER) && w->visible() &&
             !(wp.flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)))
        SetActiveInternal(w, false);
    // Sent after all state is final, with the flags as filtered above, so the handler sees what
    // really changed.
    SendMessageA(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    // A child window that is moved, sized, raised or shown without SWP_NOACTIVATE is told so.
    if (WindowOf(hwnd) && w->isChild() && !(wp.flags & SWP_NOACTIVATE) && w->visible() && changed)
        SendMessageA(hwnd, WM_CHILDACTIVATE, 0, 0);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    // Order and activation stay as they are; without repaint the area is not invalidated.
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hwnd)
{
    // SWP_NOACTIVATE is left out, so a visible top-level window is activated as well as raised.
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL ShowWindow(HWND hwnd, int command)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return FALSE;
    // The return value is the earlier visibility, not success.
    BOOL wasVisible = w->visible() ? TRUE : FALSE;
    UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER;
    bool show = true;
    switch (command) {
    case SW_HIDE:
        show = false;
        flags |= SWP_HIDEWINDOW | SWP_NOACTIVATE;
        break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
    case SW_SHOWMINNOACTIVE:
        flags |= SWP_SHOWWINDOW | SWP_NOACTIVATE;
        break;
    default: flags |= SWP_SHOWWINDOW; break;
    }
    // Activation belongs to top-level windows, so showing a child does not ask for it.
    if (w->isChild())
        flags |= SWP_NOACTIVATE;
    bool sizeChange = false;
    if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE ||
        command == SW_FORCEMINIMIZE) {
        // The normal place is saved only when coming from the normal state. Minimizing a maximized
        // window thus keeps the place from before it was maximized.
        if (!w->minimized && !w->maximized)
            w->normalRect = w->rect;
        w->minimized = true;
        sizeChange = true;
    } else if (command == SW_MAXIMIZE) {
        if (!w->minimized && !w->maximized)
            w->normalRect = w->rect;
        w->minimized = false;
        w->maximized = true;
        RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        // A child fills its parent's client area instead of the screen.
        if (w->isChild())
            GetClientRect(w->parent->handle(), &area);
        SetWindowPos(hwnd, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        sizeChange = true;
    } else if ((command == SW_RESTORE || command == SW_SHOWNORMAL) && (w->minimized || w->maximized)) {
        bool wasMax = w->maximized;
        w->minimized = w->maximized = false;
        // Minimizing leaves rect unchanged, so only a maximized window has to be moved back.
        if (wasMax)
            SetWindowPos(hwnd, nullptr, w->normalRect.left, w->normalRect.top, w->normalRect.right - w->normalRect.left,
                         w->normalRect.bottom - w->normalRect.top, SWP_NOZORDER | SWP_NOACTIVATE);
        sizeChange = true;
    }
    // Sent only if the visibility is about to change, and before it does.
    if (show != static_cast<bool>(wasVisible))
        SendMessageA(hwnd, WM_SHOWWINDOW, show, 0);
    if (!WindowOf(hwnd))
        return wasVisible;
    // This is where visibility changes; the message above may have destroyed the window, hence the
    // check before it.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, flags);
    // The kind of change has to be told even where rect stayed the same, as when minimizing, so
    // WM_SIZE is sent from here.
    if (sizeChange && WindowOf(hwnd)) {
        WPARAM kind = w->minimized ? SIZE_MINIMIZED : w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
        SendMessageA(hwnd, WM_SIZE, kind,
                     MAKELPARAM(static_cast<WORD>(w->clientInWindow.right - w->clientInWindow.left),
                                static_cast<WORD>(w->clientInWindow.bottom - w->clientInWindow.top)));
    }
    // A shown child is also raised among its siblings, except for the two commands that ask for no
    // activation.
    if (show && w->isChild() && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE && WindowOf(hwnd))
        BringWindowToTop(hwnd);
    return wasVisible;
}

BOOL ShowOwnedPopups(HWND owner, BOOL show)
{
    Window* o = WindowOf(owner);
    if (!o)
        return FALSE;
    // Only windows owned directly by this one are handled, and showing them does not move the
    // activation.
    for (Window* t : TopLevelWindows())
        if (t->owner == o)
            ShowWindow(t->handle(), show ? SW_SHOWNA : SW_HIDE);
    return TRUE;
}
