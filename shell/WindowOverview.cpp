/*
 * Shrinks the visible document windows of the frame so that all can be seen at once and lets the
 * user pick one by mouse or keyboard. A trigger message posts a command, and RunWindowOverview
 * then collects the windows, lays them out, runs its own message loop, and restores everything
 * before bringing one window forward. In live mode the windows are hidden and pictures of them
 * stand in a buffer; otherwise the real windows are moved and resized to their thumbnails. The
 * paint, selection and help tag functions reach the running overview through gOverview, which is
 * null at other times.
 */
#include "shell/WindowOverview.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "shell/AppGlobals.h"
#include "shell/PreferencesDialog.h"
#include "shell/SkinPictures.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"

namespace {

// Also the room for the choice frame around a real window: that frame is 2 pixels wide and drawn
// outside the rectangle.
constexpr int kGap = 2;
constexpr int kMaxWindows = 128;
constexpr double kScaleStep = 0.05;
constexpr DWORD kTriggerReleaseMs = 1000;

// A run of neighbouring indexes, from first up to but not including first + count, into the same
// list as the sizes and rectangles; height is that of its tallest window.
struct Row {
    size_t first = 0, count = 0;
    int height = 0;
};

// Left to right at the scale, wrapping when a window would pass the right edge. Gives the rows
// and whether everything fits the client area.
bool PlaceAtScale(const std::vector<SIZE>& sizes, SIZE client, double scale, std::vector<RECT>* rects,
                  std::vector<Row>* rows)
{
    rects->assign(sizes.size(), RECT{});
    rows->clear();
    int x = kGap, y = kGap;
    bool fits = true;
    for (size_t i = 0; i < sizes.size(); ++i) {
        // The floor of 1 pixel keeps a very small window from vanishing at the lower scales.
        const int w = std::max(1, static_cast<int>(std::lround(sizes[i].cx * scale)));
        const int h = std::max(1, static_cast<int>(std::lround(sizes[i].cy * scale)));
        // The first window of a row is taken whatever its width, so an oversized one gets a row of
        // its own instead of wrapping without end.
        if (rows->empty() || (rows->back().count > 0 && x + w + kGap > client.cx)) {
            if (!rows->empty()) {
                y += rows->back().height + kGap;
                x = kGap;
            }
            rows->push_back(Row{i, 0, 0});
        }
        Row& row = rows->back();
        (*rects)[i] = RECT{x, y, x + w, y + h};
        ++row.count;
        row.height = std::max(row.height, h);
        x += w + kGap;
        if (x > client.cx) fits = false;  // a window wider than the client area on its own
    }
    // y is still the top of the last row here, so its height and the bottom gap are added before
    // comparing.
    if (!rows->empty() && y + rows->back().height + kGap > client.cy) fits = false;
    return fits;
}

// Spreads each row's free width evenly around its windows and centres each window in its row.
void CenterRows(SIZE client, const std::vector<Row>& rows, std::vector<RECT>* rects)
{
    for (const Row& row : rows) {
        int used = 0;
        for (size_t i = row.first; i < row.first + row.count; ++i) used += (*rects)[i].right - (*rects)[i].left;
        // A row too wide for the client area gives 0, not a negative space that would push its
        // windows off the left edge.
        const int free = std::max(0, static_cast<int>(client.cx) - used);
        // One more space than there are windows, to cover both ends. Two windows of 480 in a width
        // of 1000 leave 40, so each space is 13 and they start at 13 and 506; the odd pixel stays
        // at the right.
        const int space = free / static_cast<int>(row.count + 1);
        int x = space;
        for (size_t i = row.first; i < row.first + row.count; ++i) {
            RECT& r = (*rects)[i];
            const int w = r.right - r.left, h = r.bottom - r.top;
            const int top = r.top + (row.height - h) / 2;
            r = RECT{x, top, x + w, top + h};
            x += w + space;
        }
    }
}

struct Entry {
    HWND window = nullptr;
    WindowRecord* record = nullptr;
    RECT saved{};   // where it stood, in frame-client coordinates
    RECT target{};  // its thumbnail
};

// State of one run. entries and targets share their indexes, and selected is such an index or -1
// for none. The bitmap handles stay null unless the run is live.
struct Overview {
    std::vector<Entry> entries;
    std::vector<RECT> targets;   // the entries' thumbnails, for hit tests
    std::vector<HWND> floating;  // the floating windows hidden for the duration
    int selected = -1;
    bool live = false;
    bool keyboardNavigation = false;
    int mouseMoves = 0;
    HDC bufferDC = nullptr;
    HBITMAP buffer = nullptr;
    HGDIOBJ oldBitmap = nullptr;
};

// Borrowed from RunWindowOverview, which owns the object; set only once the targets are filled in
// and cleared before the windows are restored.
Overview* gOverview = nullptr;
// The message that last started an overview. Its button and time are compared with a later
// release, and it counts only while gTriggerKept is set.
MSG gTriggerMessage{};
bool gTriggerKept = false;

// Maps both corners from screen to frame-client coordinates, the system in which SetWindowPos
// places child windows, so the result can be used for restoring as it is.
RECT RectInFrame(HWND w)
{
    RECT r;
    GetWindowRect(w, &r);
    MapWindowPoints(nullptr, gMainWindow, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The frame's document windows that show, front first.
void CollectWindows(Overview* o)
{
    // GetWindow walks from the top of the stacking order down, so entry 0 is the front window;
    // capturing and restoring rely on this order.
    for (HWND w = GetWindow(gMainWindow, GW_CHILD); w && o->entries.size() < kMaxWindows; w = GetWindow(w, GW_HWNDNEXT)) {
        if (!IsWindowVisible(w)) continue;
        WindowRecord* r = WindowRecordForWindow(w);
        if (!r) continue;
        o->entries.push_back(Entry{w, r, RectInFrame(w), RECT{}});
    }
    // Visible windows that are not children of the frame would stand over the overview, so they
    // are noted here, to be hidden and later shown again.
    for (WindowRecord* r = gWindowListHead; r; r = r->nextWindow)
        if (r->window && IsWindowVisible(r->window) && GetParent(r->window) != gMainWindow) o->floating.push_back(r->window);
}

void InvalidateThumbnail(int index)
{
    if (!gOverview || index < 0 || index >= static_cast<int>(gOverview->entries.size())) return;
    RECT r = gOverview->entries[static_cast<size_t>(index)].target;
    // Grows the area by 3 pixels, enough to cover the frame that PaintOverviewChoice draws 2
    // pixels outside a real window; less would leave traces of the old choice.
    InflateRect(&r, kGap + 1, kGap + 1);
    InvalidateRect(gMainWindow, &r, FALSE);
}

// Takes -1 to clear the choice. Both the old and the new thumbnail are invalidated, so the next
// paint removes one frame and draws the other.
void Select(int index)
{
    if (!gOverview || index == gOverview->selected) return;
    InvalidateThumbnail(gOverview->selected);
    gOverview->selected = index;
    InvalidateThumbnail(index);
}

// Live mode: each window's picture, taken while it is on top so that no other covers it, is
// stretched into the buffer at its thumbnail; then the real windows are hidden.
void CapturePreviews(Overview* o)
{
    RECT client;
    GetClientRect(gMainWindow, &client);
    HDC frameDC = GetDC(gMainWindow);
    o->bufferDC = CreateCompatibleDC(frameDC);
    o->buffer = CreateCompatibleBitmap(frameDC, client.right, client.bottom);
    o->oldBitmap = SelectObject(o->bufferDC, o->buffer);
    FillRect(o->bufferDC, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetStretchBltMode(o->bufferDC, gImageScalingQuality ? HALFTONE : COLORONCOLOR);
    HDC pictureDC = CreateCompatibleDC(frameDC);
    // Goes from back to front, since each window is raised to the top for its picture: the front
    // one is raised last and the stacking order ends as it began.
    for (auto it = o->entries.rbegin(); it != o->entries.rend(); ++it) {
        const int w = it->saved.right - it->saved.left, h = it->saved.bottom - it->saved.top;
        HBITMAP picture = CreateCompatibleBitmap(frameDC, w, h);
        HGDIOBJ old = SelectObject(pictureDC, picture);
        SetWindowPos(it->window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        PrintWindow(it->window, pictureDC, 0);
        const RECT& t = it->target;
        StretchBlt(o->bufferDC, t.left, t.top, t.right - t.left, t.bottom - t.top, pictureDC, 0, 0, w, h, SRCCOPY);
        SelectObject(pictureDC, old);
        DeleteObject(picture);
    }
    DeleteDC(pictureDC);
    ReleaseDC(gMainWindow, frameDC);
    // Hidden only after the last picture is taken, because the pictures come from the windows
    // themselves.
    for (const Entry& e : o->entries) ShowWindow(e.window, SW_HIDE);
}

// Every window back where it stood, shown, in its old order (the front one last).
void RestoreWindows(Overview* o)
{
    // Raising from back to front rebuilds the old order. Size and position are set in both modes,
    // though only the non-live mode has changed them.
    for (auto it = o->entries.rbegin(); it != o->entries.rend(); ++it) {
        const RECT& s = it->saved;
        SetWindowPos(it->window, HWND_TOP, s.left, s.top, s.right - s.left, s.bottom - s.top, SWP_NOACTIVATE);
        ShowWindow(it->window, SW_SHOWNA);
    }
    for (HWND w : o->floating) ShowWindow(w, SW_SHOWNA);
}

void ReleaseOverview(Overview* o)
{
    if (o->bufferDC) {
        // A bitmap cannot be deleted while selected into a device context, so the old one goes
        // back first. Without live mode both handles are null and nothing happens.
        SelectObject(o->bufferDC, o->oldBitmap);
        DeleteDC(o->bufferDC);
    }
    if (o->buffer) DeleteObject(o->buffer);
}

bool IsMouseMessage(UINT m) { return m >= WM_MOUSEFIRST && m <= WM_MOUSELAST; }
bool IsNonClientEnding(UINT m) { return m == WM_NCLBUTTONDOWN || m == WM_NCRBUTTONDOWN || m == WM_NCMBUTTONUP; }
// The middle button and the extra buttons end the overview on release, not on press, as these are
// the buttons that can also start it.
bool IsEndingMouse(UINT m)
{
    return m == WM_LBUTTONUP || m == WM_RBUTTONUP || m == WM_MBUTTONUP || m == WM_LBUTTONDOWN ||
           m == WM_RBUTTONDOWN || m == WM_XBUTTONUP;
}

// The release of the button that started the overview, soon after it: the user only clicked it.
bool IsQuickTriggerRelease(const MSG& m, bool fromTrigger)
{
    if (!fromTrigger || !gTriggerKept) return false;
    const UINT down = gTriggerMessage.message;
    const bool same = (down == WM_MBUTTONDOWN && m.message == WM_MBUTTONUP) ||
                      (down == WM_XBUTTONDOWN && m.message == WM_XBUTTONUP &&
                       GET_XBUTTON_WPARAM(m.wParam) == GET_XBUTTON_WPARAM(gTriggerMessage.wParam));
    // The unsigned difference stays right when the tick count wraps. Pressed at 5000 and released
    // at 5400, the release is ignored and the overview stays open; released at 6200, it picks the
    // window under the pointer.
    return same && m.time - gTriggerMessage.time < kTriggerReleaseMs;
}

POINT FramePoint(const MSG& m)
{
    // The halves are read as signed, since with the mouse captured the pointer can be left of or
    // above the window and give negative coordinates.
    POINT p{static_cast<SInt16>(LOWORD(m.lParam)), static_cast<SInt16>(HIWORD(m.lParam))};
    if (m.hwnd && m.hwnd != gMainWindow) MapWindowPoints(m.hwnd, gMainWindow, &p, 1);
    return p;
}

// The overview's own loop. Gives the index chosen, or -1 when the user left without a choice.
int RunOverviewLoop(Overview* o, bool fromTrigger)
{
    const int count = static_cast<int>(o->entries.size());
    MSG m;
    while (!gQuitting && GetMessageA(&m, nullptr, 0, 0)) {
        const UINT msg = m.message;
        if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) {
            o->keyboardNavigation = true;
            o->mouseMoves = 0;
            const UINT key = static_cast<UINT>(m.wParam);
            if (key == VK_TAB) {
                // A step of count - 1 goes back by one without a negative remainder: with 5
                // windows, from 0 it gives (0 + 4) % 5 = 4.
                const int step = GetKeyState(VK_SHIFT) < 0 ? count - 1 : 1;
                Select(o->selected < 0 ? (step == 1 ? 0 : count - 1) : (o->selected + step) % count);
                continue;
            }
            if (key == VK_ESCAPE) return -1;
            // The modifier keys and the trigger keys themselves leave the overview open.
            if ((key >= 16 && key <= 26) || OverviewTriggerOf(msg == WM_SYSKEYDOWN ? WM_KEYDOWN : msg, m.wParam) >= 0)
                continue;
            // Any other key confirms the current choice, which may be -1; the caller then brings
            // back the window that was in front.
            return o->selected;
        }
        if (msg == WM_CHAR || msg == WM_SYSCHAR || msg == WM_KEYUP || msg == WM_SYSKEYUP) continue;
        if (msg == WM_ACTIVATE || msg == WM_CAPTURECHANGED) return -1;
        if (IsNonClientEnding(msg)) {
            // Posted again so that the click is still handled, once this loop has ended.
            PostMessageA(m.hwnd, m.message, m.wParam, m.lParam);
            return -1;
        }
        if (IsMouseMessage(msg)) {
            const int hit = OverviewHitTest(o->targets, FramePoint(m));
            if (msg == WM_MOUSEMOVE) {
                // After a key press the first three mouse moves are ignored and the fourth hands
                // the choice back to the pointer, so a slight movement does not undo a choice made
                // with Tab.
                if (o->keyboardNavigation && ++o->mouseMoves > 3) o->keyboardNavigation = false;
                if (!o->keyboardNavigation) Select(hit);
                continue;
            }
            // Must come before the ending test, or the release of the starting button would close
            // the overview at once.
            if (IsQuickTriggerRelease(m, fromTrigger)) continue;
            if (IsEndingMouse(msg)) return hit;
            continue;
        }
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return -1;
}

}  // namespace

OverviewLayout LayoutOverview(const std::vector<SIZE>& sizes, SIZE client)
{
    OverviewLayout layout;
    std::vector<Row> rows;
    // Whole steps of 0.05 counted as integers, so that the scale lands on 0.05 exactly.
    for (int step = 20; step >= 1; --step) {
        layout.scale = step * kScaleStep;
        if (PlaceAtScale(sizes, client, layout.scale, &layout.rects, &rows)) break;
    }
    CenterRows(client, rows, &layout.rects);
    return layout;
}

int OverviewHitTest(const std::vector<RECT>& rects, POINT p)
{
    // PtInRect leaves out the right and bottom edges, and a point in the gaps gives -1.
    for (size_t i = 0; i < rects.size(); ++i)
        if (PtInRect(&rects[i], p)) return static_cast<int>(i);
    return -1;
}

// The result is a bit number in gOverviewInvokeMask: 0 to 2 for keys, 3 to 5 for mouse buttons, -1
// for no trigger. A mask of 9 thus allows F10 and the middle button.
int OverviewTriggerOf(UINT message, WPARAM wParam)
{
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:  // F10 comes as a system key
        return wParam == VK_F10 ? 0 : wParam == VK_F11 ? 1 : wParam == VK_F12 ? 2 : -1;
    case WM_MBUTTONDOWN: return 3;
    case WM_XBUTTONDOWN: {
        const WORD button = GET_XBUTTON_WPARAM(wParam);
        return button == XBUTTON1 ? 4 : button == XBUTTON2 ? 5 : -1;
    }
    default: return -1;
    }
}

bool OverviewTriggerFilter(const MSG* msg)
{
    if (!msg || gWindowOverviewState != 0 || !gMainWindow) return false;
    const int trigger = OverviewTriggerOf(msg->message, msg->wParam);
    if (trigger < 0 || !((gOverviewInvokeMask >> trigger) & 1)) return false;
    gTriggerMessage = *msg;
    gTriggerKept = true;
    // The overview is posted as a command, not run from inside the filter. The last parameter is 1
    // for a mouse trigger, whose release is still to come.
    PostMessageA(gMainWindow, WM_COMMAND, kWindowOverviewCommand, trigger >= 3 ? 1 : 0);
    return true;
}

void RunWindowOverview(bool fromTrigger)
{
    // The overview's loop dispatches commands, so a second request can arrive while one is
    // running; it is dropped here.
    if (gWindowOverviewState != 0 || !gMainWindow) return;
    auto o = std::make_unique<Overview>();
    CollectWindows(o.get());
    if (o->entries.empty()) {
        gTriggerKept = false;
        return;
    }
    // The state is 0 when idle, 1 from here on, 2 once live pictures are ready and 3 while the
    // windows are put back. Without live mode it stays 1 during the loop.
    gWindowOverviewState = 1;
    o->live = (gLiveUpdateWord & 1) != 0;
    // Read before windows are hidden or raised, as it is the window to return to when nothing is
    // chosen.
    WindowRecord* front = FrontWindowRecord();

    RECT client;
    GetClientRect(gMainWindow, &client);
    std::vector<SIZE> sizes;
    for (const Entry& e : o->entries) sizes.push_back(SIZE{e.saved.right - e.saved.left, e.saved.bottom - e.saved.top});
    const OverviewLayout layout = LayoutOverview(sizes, SIZE{client.right, client.bottom});
    for (size_t i = 0; i < o->entries.size(); ++i) o->entries[i].target = layout.rects[i];
    o->targets = layout.rects;

    for (HWND w : o->floating) ShowWindow(w, SW_HIDE);
    SetFocus(gMainWindow);
    gOverview = o.get();
    if (o->live) {
        CapturePreviews(o.get());
        gWindowOverviewState = 2;
    } else {
        for (const Entry& e : o->entries) {
            const RECT& t = e.target;
            SetWindowPos(e.window, nullptr, t.left, t.top, t.right - t.left, t.bottom - t.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    RedrawWindow(gMainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);

    // The mouse belongs to the overview, so that a click on a shrunk real window picks it.
    SetCapture(gMainWindow);
    const int chosen = RunOverviewLoop(o.get(), fromTrigger);
    gWindowOverviewState = 3;
    if (GetCapture() == gMainWindow) ReleaseCapture();
    // Cleared before restoring, so that paints during the restore no longer draw the buffer or the
    // choice.
    gOverview = nullptr;
    RestoreWindows(o.get());
    // Comes after RestoreWindows, which sets the old stacking order and would otherwise put the
    // chosen window back behind others.
    WindowRecord* bring = chosen >= 0 ? o->entries[static_cast<size_t>(chosen)].record : front;
    if (bring) {
        SelectWindowRecord(bring);
        BringWindowToFront(bring->port);
    }
    ReleaseOverview(o.get());
    gTriggerKept = false;
    gWindowOverviewState = 0;
    RedrawWindow(gMainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// True only when the live buffer was copied; with real windows as thumbnails there is no buffer
// and the caller gets false.
bool PaintOverviewBuffer(HDC dc, const RECT& client)
{
    if (!gOverview) return false;
    bool painted = false;
    if (gOverview->bufferDC) {
        BitBlt(dc, 0, 0, client.right - client.left, client.bottom - client.top, gOverview->bufferDC, 0, 0, SRCCOPY);
        painted = true;
    }
    return painted;
}

// In live mode this has to be drawn after the buffer is copied, since the frame lies inside the
// thumbnail and the copy would cover it.
void PaintOverviewChoice(HDC dc)
{
    if (!gOverview || gOverview->selected < 0) return;
    RECT r = gOverview->entries[static_cast<size_t>(gOverview->selected)].target;
    // A thumbnail is framed inside in dark grey on the white buffer; a real window, which
    // covers its rectangle, is framed in the gap around it, in the selection colour, since the
    // desktop behind the windows is dark in some colour schemes and black would not show.
    const int width = gOverview->live ? 3 : 2;
    if (!gOverview->live) InflateRect(&r, 2, 2);
    HBRUSH brush = CreateSolidBrush(gOverview->live ? RGB(64, 64, 64) : GetSysColor(COLOR_HIGHLIGHT));
    const RECT sides[4] = {{r.left, r.top, r.right, r.top + width},
                           {r.left, r.bottom - width, r.right, r.bottom},
                           {r.left, r.top, r.left + width, r.bottom},
                           {r.right - width, r.top, r.right, r.bottom}};
    for (const RECT& s : sides) FillRect(dc, &s, brush);
    DeleteObject(brush);
}

// Takes a screen point and gives the tag's item in screen coordinates too, while the hit test
// works in frame-client ones. Without a running overview or a window under the point the tag comes
// back as constructed.
HelpTag OverviewHelpTag(POINT screen)
{
    HelpTag tag;
    if (!gOverview) return tag;
    POINT p = screen;
    ScreenToClient(gMainWindow, &p);
    const int hit = OverviewHitTest(gOverview->targets, p);
    if (hit < 0) return tag;
    const Entry& e = gOverview->entries[static_cast<size_t>(hit)];
    char title[256] = {};
    GetWindowTextA(e.window, title, sizeof title);
    tag.text = title;
    tag.item = e.target;
    MapWindowPoints(gMainWindow, nullptr, reinterpret_cast<POINT*>(&tag.item), 2);
    tag.placement = kTagBelow;
    return tag;
}
