/*
 * Paints a bar into a window and takes it away again by keeping one strip of saved pixels per row.
 * DrawPlayCursor asks the row's span hook where the bar may stand, copies the pixels there into
 * the slot's bitmap and then fills the bar; ErasePlayCursor copies them back. A shown bar must be
 * erased or forgotten before its row is drawn again, because drawing replaces the slot's rectangle
 * and saved pixels. An x of 0 in a slot means that the row shows nothing.
 */
#include "midi/transport/PlayCursor.h"

#include <algorithm>

#include "platform/toolbox/quickdraw/QTML.h"
#include "shell/ColorSchemes.h"
#include "shell/DrawingUtilities.h"
#include "shell/Preferences.h"

PlayCursorSpanRoutine gPlayCursorSpan[kPlayCursorSlots] = {};
UInt8 gPlayCursorWidth = 2;

namespace {

// The scheme's colour of the play cursor.
constexpr int kPlayCursorColour = 58;

// The rectangle and window are those of the last draw, so erasing needs no new span. Width and
// height are the bitmap's own size, which may be wider than the rectangle.
struct Slot {
    SInt16 x = 0;
    Rect rect{0, 0, 0, 0};
    HWND window = nullptr;
    HBITMAP bitmap = nullptr;
    int width = 0, height = 0;
};
Slot gSlots[kPlayCursorSlots];
// Shared by the slots: a bitmap is selected into it just for one copy and then swapped out, since
// GDI will not delete a bitmap that is still selected.
HDC gMemoryDC = nullptr;

bool ValidRow(int row) { return row >= 0 && row < kPlayCursorSlots; }

HDC WindowDC(HWND window)
{
    GrafPtr port = window ? GetNativeWindowPort(window) : nullptr;
    return port ? static_cast<HDC>(GetPortHDC(port)) : nullptr;
}

// The cursor's rectangle in its row at x, or an empty one.
bool CursorRect(int row, SInt16 x, Rect* out, HWND* window)
{
    PlayCursorSpan span;
    if (!gPlayCursorSpan[row] || !gPlayCursorSpan[row](row, &span) || !span.window) return false;
    if (x < span.left || x >= span.right || span.bottom <= span.top) return false;
    // The bar is cut at the editing area's right edge: with width 4, x 98 and right edge 100 it
    // covers 98 and 99.
    const SInt16 right = std::min<SInt16>(static_cast<SInt16>(x + gPlayCursorWidth), span.right);
    *out = Rect{span.top, x, span.bottom, right};
    *window = span.window;
    return !EmptyRect(out);
}

bool SaveBackground(Slot& s, HDC dc)
{
    const int w = s.rect.right - s.rect.left, h = s.rect.bottom - s.rect.top;
    // A bitmap that is too wide is kept, so narrowing the cursor reuses it; a different height
    // makes a new one.
    if (s.bitmap && (s.width < w || s.height != h)) {
        DeleteObject(s.bitmap);
        s.bitmap = nullptr;
        if (gMemoryDC) DeleteDC(gMemoryDC);
        gMemoryDC = nullptr;
    }
    if (!s.bitmap) {
        s.bitmap = CreateCompatibleBitmap(dc, w, h);
        s.width = w;
        s.height = h;
    }
    if (!gMemoryDC) gMemoryDC = CreateCompatibleDC(dc);
    if (!s.bitmap || !gMemoryDC) return false;
    HGDIOBJ old = SelectObject(gMemoryDC, s.bitmap);
    BitBlt(gMemoryDC, 0, 0, w, h, dc, s.rect.left, s.rect.top, SRCCOPY);
    SelectObject(gMemoryDC, old);
    return true;
}

}  // namespace

void UpdatePlayCursorWidth(SInt8 zoomLevel)
{
    static const UInt8 kWidths[6] = {4, 3, 3, 2, 2, 1};
    gPlayCursorWidth = kWidths[std::clamp<int>(zoomLevel, 0, 5)];
}

SInt16 PlayCursorX(int row) { return ValidRow(row) ? gSlots[row].x : 0; }

void DrawPlayCursor(int row, SInt16 x)
{
    if (!ValidRow(row)) return;
    Slot& s = gSlots[row];
    s.x = x;
    if (x == 0) return;
    Rect r;
    HWND window = nullptr;
    if (!CursorRect(row, x, &r, &window)) {
        s.x = 0;
        return;
    }
    HDC dc = WindowDC(window);
    if (!dc) {
        s.x = 0;
        return;
    }
    s.rect = r;
    s.window = window;
    if (!SaveBackground(s, dc)) {
        // Without a saved background the cursor could not be taken away again: none is drawn.
        s.x = 0;
        return;
    }
    HBRUSH brush = CreateSolidBrush(PlayCursorColour());
    RECT rr{r.left, r.top, r.right, r.bottom};
    FillRect(dc, &rr, brush);
    DeleteObject(brush);
}

COLORREF PlayCursorColour()
{
    // The mask drops the top byte. A stored 0 counts as no choice, so black falls through to the
    // scheme's colour.
    if (const UInt32 chosen = PrefU32(kPrefPlayBarColour) & 0xFFFFFF) return chosen;
    RGBColor c{0xE000, 0x3000, 0x2000};
    SchemeColor(kPlayCursorColour, &c);
    return RGB(c.red >> 8, c.green >> 8, c.blue >> 8);
}

void ErasePlayCursor(int row)
{
    if (!ValidRow(row)) return;
    Slot& s = gSlots[row];
    // The window may have been destroyed since the bar was drawn; then just the slot's x is
    // cleared.
    if (s.x != 0 && s.window && s.bitmap && gMemoryDC && IsWindow(s.window)) {
        if (HDC dc = WindowDC(s.window)) {
            HGDIOBJ old = SelectObject(gMemoryDC, s.bitmap);
            BitBlt(dc, s.rect.left, s.rect.top, s.rect.right - s.rect.left, s.rect.bottom - s.rect.top, gMemoryDC, 0, 0,
                   SRCCOPY);
            SelectObject(gMemoryDC, old);
        }
    }
    s.x = 0;
}

void ForgetPlayCursor(int row)
{
    if (ValidRow(row)) gSlots[row].x = 0;
}

void EraseAllPlayCursors()
{
    for (int row = 0; row < kPlayCursorSlots; ++row) ErasePlayCursor(row);
}

void GetPlayCursorsBounds()
{
    Rect bounds{0, 0, 0, 0};
    for (const Slot& s : gSlots) {
        if (s.x <= 1) continue;
        if (EmptyRect(&bounds))
            bounds = s.rect;
        else
            UnionRect(&bounds, &s.rect, &bounds);
    }
    SetScratchRect(&bounds);
}

void ReleaseCursorBitmap(int row)
{
    // Leaves x alone. An erase after this finds no bitmap and restores nothing, so a shown bar has
    // to be erased first.
    if (!ValidRow(row)) return;
    if (gSlots[row].bitmap) DeleteObject(gSlots[row].bitmap);
    gSlots[row].bitmap = nullptr;
    gSlots[row].width = gSlots[row].height = 0;
}
