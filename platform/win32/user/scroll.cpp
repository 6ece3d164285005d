// The standard scroll bars of windows, accelerators and resource counts.

#include "platform/win32/Raster.h"
#include "platform/win32/WinBackend.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace velto::win32 {

// Keeps the scroll state of a window's two bars, runs the modal thumb drag, and implements the
// Win32 calls for scroll bars, accelerator tables, window menus and resource counts. Scroll calls
// find their state through StateOf, change it, pass it through Clamp and may ask for a frame
// redraw. ScrollBarParts and ScrollThumbSpan turn that state into pixels, and TrackScrollThumb
// uses the same two to turn the mouse back into a position. Accelerator entries go from
// SetAcceleratorResource through LoadAcceleratorsA into a table that TranslateAcceleratorA
// searches. Handlers run inside many of these calls and may destroy the window, so handles are
// looked up again after messages are sent.
std::recursive_mutex& UserLock();
void RecomputeClient(Window* w);

namespace {

// Points into the Window itself, so the result is good only while the window lives. Any bar value
// other than SB_VERT, SB_CTL included, lands on hscroll.
ScrollState* StateOf(HWND hwnd, int bar)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return nullptr;
    return bar == SB_VERT ? &w->vscroll : &w->hscroll;  // a scroll-bar control keeps its one state
}

// The last reachable position leaves one full page in view: with max 100 and page 10 it is 91, so
// 95 becomes 91. A page of 0 or 1 allows max itself. When the page is larger than the range, top
// falls below min, and the inner std::max keeps std::clamp's bounds in order and pins the position
// to min.
void Clamp(ScrollState* s)
{
    int top = s->max - std::max(s->page - 1, 0);
    s->pos = std::clamp(s->pos, s->min, std::max(s->min, top));
}

void RedrawBar(HWND hwnd) { RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN); }

struct AccelTable {
    std::uint32_t magic = 0x4143434C;
    std::vector<ACCEL> entries;
};

// The magic is read through the handle, so a non-null handle must point to readable memory. A
// mismatch gives null, which callers treat as a table that does not exist.
AccelTable* TableOf(HACCEL h)
{
    auto* t = reinterpret_cast<AccelTable*>(h);
    return (t && t->magic == 0x4143434C) ? t : nullptr;
}

// Built on first use and not freed, so it can be used from static initialisers and during exit,
// whatever the order of construction.
std::map<UINT, std::vector<ACCEL>>& AccelResources()
{
    static auto* m = new std::map<UINT, std::vector<ACCEL>>;
    return *m;
}

}  // namespace

// A second call with the same id replaces the earlier entries. Tables already loaded hold their
// own copy and do not change.
void SetAcceleratorResource(UINT id, const std::vector<ACCEL>& entries) { AccelResources()[id] = entries; }

// Splits a bar into two end boxes and the track between them. Length 200 and thickness 17 give
// boxes of 17 and a track of 166; on a bar of length 20 the boxes shrink to 10 each and the track
// is 0.
void ScrollBarParts(int length, int thickness, int* box, int* track)
{
    *box = std::max(0, std::min(thickness, length / 2));
    *track = std::max(0, length - 2 * *box);
}

// Gives the thumb's offset and length within the track, both 0 when there is no thumb to show. For
// 0 to 99, page 10 and track length 166, the thumb is 16 and travel is 90, so position 45 starts
// at 150 * 45 / 90 = 75.
void ScrollThumbSpan(const ScrollState& s, int length, int* start, int* thumbLength)
{
    *start = *thumbLength = 0;
    // 64-bit: a bar may reach from 0 to the largest int.
    const long long range = static_cast<long long>(s.max) - s.min + 1;
    // No thumb when the page covers the whole range, since nothing can scroll, or when the track
    // is no longer than the minimum thumb of 8 pixels.
    if (range <= 0 || length <= 8 || std::max(s.page, 1) >= range)
        return;
    const long long page = std::max(s.page, 1);
    int thumb = static_cast<int>(std::min<long long>(length, std::max<long long>(8, length * std::min(page, range) / range)));
    int travel = s.max - std::max(s.page - 1, 0) - s.min;
    // During a drag the thumb follows the mouse, even if the owner has not yet moved pos.
    int pos = s.dragging ? s.track : s.pos;
    int at = travel > 0 ? MulDiv(length - thumb, pos - s.min, travel) : 0;
    *start = std::clamp(at, 0, length - thumb);
    *thumbLength = thumb;
}

// Drags the thumb of a window's own scroll bar until the left button goes up (or the capture is
// taken away): SB_THUMBTRACK with each new position, then SB_THUMBPOSITION and SB_ENDSCROLL.
// `grab` is where in the thumb the press was. The position itself is the window's to set: the
// thumb shows at the track position meanwhile.
void TrackScrollThumb(Window* w, bool vertical, int grab)
{
    HWND h = w->handle();
    ScrollState* s = vertical ? &w->vscroll : &w->hscroll;
    UINT message = vertical ? WM_VSCROLL : WM_HSCROLL;
    // The message has room for 16 bits of position, so 70000 arrives as 4464. A handler that needs
    // the full value can read nTrackPos through GetScrollInfo, which returns track while dragging
    // is set.
    auto send = [&](WORD code, int pos) {
        SendMessageA(h, message, MAKEWPARAM(code, static_cast<WORD>(pos)), 0);
    };
    // Set before dragging is turned on, so the first redraw shows the thumb where it already was.
    s->track = s->pos;
    s->dragging = true;
    RedrawBar(h);
    SetCapture(h);
    MSG msg;
    for (;;) {
        // s and w point into the window, and handlers run by the previous pass may have destroyed
        // it. Nothing may be read through them before this check.
        if (!WindowOf(h))
            return;
        if (GetCapture() != h)
            break;
        // WM_QUIT is posted again so that the outer message loop sees it too. The drag then ends
        // through the normal closing messages.
        if (!GetMessageA(&msg, nullptr, 0, 0)) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!WindowOf(h))
            return;
        bool up = msg.message == WM_LBUTTONUP || msg.message == WM_NCLBUTTONUP;
        bool move = msg.message == WM_MOUSEMOVE || msg.message == WM_NCMOUSEMOVE;
        if (!up && !move) {
            // Other mouse input is swallowed while dragging; everything else runs as usual.
            bool mouse = (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) ||
                         (msg.message >= WM_NCMOUSEMOVE && msg.message <= WM_NCXBUTTONDBLCLK);
            if (!mouse) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            continue;
        }
        // Client-area messages carry client coordinates of their window; non-client ones screen
        // coordinates.
        POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
        if (msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP) {
            // If the message's window is gone its client coordinates cannot be converted, so the
            // screen point stored in the message is used.
            if (!WindowOf(msg.hwnd))
                p = msg.pt;
            else
                ClientToScreen(msg.hwnd, &p);
        }
        // Bar geometry and range are worked out afresh for each mouse message, because a handler
        // may have resized the window or changed its range since the last one.
        RECT wr;
        GetWindowRect(h, &wr);
        const RECT& c = w->clientInWindow;
        int box, len;
        ScrollBarParts(vertical ? c.bottom - c.top : c.right - c.left,
                       GetSystemMetrics(vertical ? SM_CXVSCROLL : SM_CYHSCROLL), &box, &len);
        int start, thumb;
        ScrollThumbSpan(*s, len, &start, &thumb);
        int travel = s->max - std::max(s->page - 1, 0) - s->min;
        if (thumb > 0 && len > thumb && travel > 0) {
            // The inverse of ScrollThumbSpan. Subtracting grab keeps the pressed spot of the thumb
            // under the mouse. With a track of 166, a thumb of 16 and travel 90, an offset of 75
            // gives 75 * 90 / 150 = 45. Clamping the offset holds the position in range when the
            // mouse leaves the bar.
            int at = (vertical ? p.y - wr.top - c.top : p.x - wr.left - c.left) - box - grab;
            int pos = s->min + MulDiv(std::clamp(at, 0, len - thumb), travel, len - thumb);
            // Moves within the same position send nothing, so handlers see each change once.
            if (pos != s->track) {
                s->track = pos;
                RedrawBar(h);
                send(SB_THUMBTRACK, pos);
                if (!WindowOf(h))
                    return;
            }
        }
        // Tested after the position is updated, so the point of release counts as the last move.
        if (up)
            break;
    }
    // Sent while dragging is still set, so GetScrollInfo still reports the track position to the
    // handler. Once the flag is cleared the thumb is drawn at pos, and goes back to the old place
    // if the handler did not set it.
    send(SB_THUMBPOSITION, s->track);
    if (!WindowOf(h))
        return;
    s->dragging = false;
    RedrawBar(h);
    if (GetCapture() == h)
        ReleaseCapture();
    if (WindowOf(h))
        send(SB_ENDSCROLL, 0);
}

void SetScrollTrackPosition(HWND scrollBar, int position)
{
    // The control is being dragged: SIF_TRACKPOS gives this until its position is set.
    if (ScrollState* s = StateOf(scrollBar, SB_CTL)) {
        // Stored without clamping; ScrollThumbSpan limits where the thumb is drawn.
        s->track = position;
        s->dragging = true;
    }
}

}  // namespace velto::win32

using namespace velto::win32;

// Range is applied first because the page is capped by it, and position last. Clamp runs whatever
// the mask, so shrinking the range alone can move the position. The result is the position after
// clamping, or 0 without a window or info.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw)
{
    ScrollState* s = StateOf(hwnd, bar);
    if (!s || !info)
        return 0;
    if (info->fMask & SIF_RANGE) {
        s->min = info->nMin;
        // A maximum below the minimum collapses the range to the single value nMin.
        s->max = std::max(info->nMin, info->nMax);
    }
    // The page is capped at the number of positions: 500 on a range of 0 to 99 becomes 100. The
    // count is taken in 64 bits and limited to the largest int, as page is stored in one.
    if (info->fMask & SIF_PAGE)
        s->page = static_cast<int>(std::min<UINT>(info->nPage, static_cast<UINT>(std::min<long long>(static_cast<long long>(s->max) - s->min + 1, 0x7FFFFFFF))));
    if (info->fMask & SIF_POS) {
        s->pos = info->nPos;
        // Window bars keep their flag here, so a handler may set the position on SB_THUMBTRACK
        // without ending the drag that TrackScrollThumb is running.
        if (bar == SB_CTL)
            s->dragging = false;
    }
    Clamp(s);
    if (redraw)
        RedrawBar(hwnd);
    return s->pos;
}

// Fields not asked for in fMask are left as the caller had them.
BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info)
{
    ScrollState* s = StateOf(hwnd, bar);
    if (!s || !info)
        return FALSE;
    if (info->fMask & SIF_RANGE) {
        info->nMin = s->min;
        info->nMax = s->max;
    }
    if (info->fMask & SIF_PAGE)
        info->nPage = static_cast<UINT>(s->page);
    if (info->fMask & SIF_POS)
        info->nPos = s->pos;
    if (info->fMask & SIF_TRACKPOS)
        info->nTrackPos = s->dragging ? s->track : s->pos;
    return TRUE;
}

// Returns the position before the change, unlike SetScrollInfo, which returns the new one.
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw)
{
    ScrollState* s = StateOf(hwnd, bar);
    if (!s)
        return 0;
    int old = s->pos;
    s->pos = pos;
    if (bar == SB_CTL)
        s->dragging = false;  // a control's drag ends where its owner puts it
    Clamp(s);
    if (redraw)
        RedrawBar(hwnd);
    return old;
}

int GetScrollPos(HWND hwnd, int bar)
{
    ScrollState* s = StateOf(hwnd, bar);
    return s ? s->pos : 0;
}

// Page is kept, and the position is clamped to the new range by SetScrollInfo.
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw)
{
    SCROLLINFO si{sizeof si, SIF_RANGE, minPos, maxPos, 0, 0, 0};
    return StateOf(hwnd, bar) ? (SetScrollInfo(hwnd, bar, &si, redraw), TRUE) : FALSE;
}

BOOL GetScrollRange(HWND hwnd, int bar, LPINT minPos, LPINT maxPos)
{
    ScrollState* s = StateOf(hwnd, bar);
    if (!s)
        return FALSE;
    if (minPos)
        *minPos = s->min;
    if (maxPos)
        *maxPos = s->max;
    return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return FALSE;
    DWORD bits = bar == SB_VERT ? WS_VSCROLL : bar == SB_HORZ ? WS_HSCROLL : bar == SB_BOTH ? (WS_VSCROLL | WS_HSCROLL) : 0;
    DWORD style = show ? (w->style | bits) : (w->style & ~bits);
    // Nothing to change means no WM_SIZE and no repaint.
    if (style == w->style)
        return TRUE;
    // A copy, so the client size can be compared across RecomputeClient. WM_SIZE goes out only if
    // width or height differs, and w is not used after it because the handler may destroy the
    // window.
    RECT before = w->clientInWindow;
    w->style = style;
    RecomputeClient(w);
    if (before.right - before.left != w->clientInWindow.right - w->clientInWindow.left ||
        before.bottom - before.top != w->clientInWindow.bottom - w->clientInWindow.top)
        SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED,
                     MAKELPARAM(static_cast<WORD>(w->clientInWindow.right - w->clientInWindow.left),
                                static_cast<WORD>(w->clientInWindow.bottom - w->clientInWindow.top)));
    RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE);
    return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return FALSE;
    // One flag covers the whole bar: disabling a single arrow leaves it enabled.
    bool on = arrows != ESB_DISABLE_BOTH;
    if (bar == SB_VERT || bar == SB_BOTH || bar == SB_CTL)
        w->vscroll.enabled = on;
    if (bar == SB_HORZ || bar == SB_BOTH || bar == SB_CTL)
        w->hscroll.enabled = on;
    RedrawBar(hwnd);
    return TRUE;
}

// Copies the entries, so the caller's array may go away. The table belongs to the caller until
// DestroyAcceleratorTable.
HACCEL CreateAcceleratorTableA(const ACCEL* entries, int count)
{
    if (!entries || count <= 0)
        return nullptr;
    auto* t = new AccelTable;
    t->entries.assign(entries, entries + count);
    return reinterpret_cast<HACCEL>(t);
}

BOOL DestroyAcceleratorTable(HACCEL table)
{
    AccelTable* t = TableOf(table);
    if (!t)
        return FALSE;
    t->magic = 0;
    delete t;
    return TRUE;
}

int CopyAcceleratorTableA(HACCEL table, LPACCEL entries, int count)
{
    AccelTable* t = TableOf(table);
    if (!t)
        return 0;
    // A null buffer asks for the number of entries; otherwise at most count are copied and the
    // number copied is returned.
    if (!entries)
        return static_cast<int>(t->entries.size());
    int n = std::min<int>(count, static_cast<int>(t->entries.size()));
    std::copy(t->entries.begin(), t->entries.begin() + n, entries);
    return n;
}

// Looks up integer ids registered through SetAcceleratorResource. Each successful call makes a new
// table that needs its own DestroyAcceleratorTable.
HACCEL LoadAcceleratorsA(HINSTANCE, LPCSTR name)
{
    if (!IS_INTRESOURCE(name))
        return nullptr;
    auto it = AccelResources().find(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)));
    if (it == AccelResources().end() || it->second.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return CreateAcceleratorTableA(it->second.data(), static_cast<int>(it->second.size()));
}

namespace velto::win32 {
void NoteMenuKeyTaken();
}  // namespace velto::win32

namespace {

// The submenu of `menu` (or `menu` itself) that holds the command, with its position in its
// parent; null when no item of the tree has it.
HMENU MenuHolding(HMENU menu, UINT command, int* position)
{
    const int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
        if (HMENU sub = GetSubMenu(menu, i)) {
            if (HMENU found = MenuHolding(sub, command, position)) {
                // The level that finds the command leaves -1, and its direct parent replaces that
                // with the submenu's index. Higher levels see found differ from sub and leave it
                // alone. A command in the bar's third popup gives 2; one directly on the bar keeps
                // -1.
                if (found == sub && *position < 0)
                    *position = i;
                return found;
            }
        } else if (GetMenuItemID(menu, i) == command) {
            *position = -1;
            return menu;
        }
    }
    return nullptr;
}

// As on Windows, a key whose command is an item of the window's menu first lets the window
// bring its menu up to date (WM_INITMENU, then WM_INITMENUPOPUP for the item's submenu), and
// gives no command when the item is then grey or the window is minimized; the key is taken
// either way. A command that is no menu item is always given.
bool AcceleratedItemOffered(HWND hwnd, UINT command)
{
    const bool child = (GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_CHILD) != 0;
    HMENU bar = child ? nullptr : GetMenu(hwnd);
    int position = -1;
    HMENU holder = bar ? MenuHolding(bar, command, &position) : nullptr;
    if (!holder)
        return true;
    SendMessageA(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
    if (holder != bar)
        SendMessageA(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(holder), MAKELPARAM(position, FALSE));
    // The handlers just called may have destroyed or minimized the window.
    if (IsIconic(hwnd) || !IsWindow(hwnd))
        return false;
    // Read after the init messages, so it reflects what the handlers enabled or greyed. A value of
    // -1 means they removed the item, and no command is given.
    const UINT state = GetMenuState(bar, command, MF_BYCOMMAND);
    return state != static_cast<UINT>(-1) && !(state & (MF_GRAYED | MF_DISABLED));
}

}  // namespace

int TranslateAcceleratorA(HWND hwnd, HACCEL table, LPMSG msg)
{
    AccelTable* t = TableOf(table);
    if (!t || !msg || !WindowOf(hwnd))
        return 0;
    bool keyDown = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
    bool charMsg = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
    if (!keyDown && !charMsg)
        return 0;
    bool shift = GetKeyState(VK_SHIFT) & 0x8000, ctrl = GetKeyState(VK_CONTROL) & 0x8000,
         alt = GetKeyState(VK_MENU) & 0x8000;
    for (const ACCEL& a : t->entries) {
        bool match;
        // Virtual-key entries need exactly the listed modifiers, so one for Ctrl+S does not match
        // Ctrl+Shift+S. Character entries compare Alt alone, since Shift and Ctrl have already
        // shaped the character.
        if (a.fVirt & FVIRTKEY)
            match = keyDown && a.key == msg->wParam && shift == ((a.fVirt & FSHIFT) != 0) &&
                    ctrl == ((a.fVirt & FCONTROL) != 0) && alt == ((a.fVirt & FALT) != 0);
        else
            match = charMsg && a.key == (msg->wParam & 0xFF) && alt == ((a.fVirt & FALT) != 0);
        // The first matching entry wins. Returning 1 even when the command is withheld tells the
        // caller not to process the key further.
        if (match) {
            NoteMenuKeyTaken();
            if (AcceleratedItemOffered(hwnd, a.cmd))
                SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
            return 1;
        }
    }
    return 0;
}

DWORD GetGuiResources(HANDLE, DWORD flags)
{
    if (flags == GR_GDIOBJECTS)
        return static_cast<DWORD>(GdiObjectCount());
    // Counts windows by walking down from the top-level ones with an explicit stack instead of
    // recursion.
    if (flags == GR_USEROBJECTS) {
        DWORD n = 0;
        std::vector<Window*> stack = TopLevelWindows();
        while (!stack.empty()) {
            Window* w = stack.back();
            stack.pop_back();
            ++n;
            stack.insert(stack.end(), w->children.begin(), w->children.end());
        }
        return n;
    }
    return 0;
}

HMENU GetMenu(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    return (w && !w->isChild()) ? w->menu : nullptr;
}

// The previous menu is detached but not destroyed, so it remains the caller's to free. As in
// ShowScrollBar, WM_SIZE follows only a real change of client size.
BOOL SetMenu(HWND hwnd, HMENU menu)
{
    Window* w = WindowOf(hwnd);
    if (!w || w->isChild())
        return FALSE;
    RECT before = w->clientInWindow;
    w->menu = menu;
    RecomputeClient(w);
    if (before.right - before.left != w->clientInWindow.right - w->clientInWindow.left ||
        before.bottom - before.top != w->clientInWindow.bottom - w->clientInWindow.top)
        SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED,
                     MAKELPARAM(static_cast<WORD>(w->clientInWindow.right - w->clientInWindow.left),
                                static_cast<WORD>(w->clientInWindow.bottom - w->clientInWindow.top)));
    RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    return TRUE;
}

BOOL DrawMenuBar(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    if (!w || w->isChild())
        return FALSE;
    // Marks the frame for painting; nothing is drawn during this call.
    w->ncPaint = true;
    return TRUE;
}
