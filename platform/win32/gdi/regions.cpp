// Regions (Cairo rectangle regions), clipping of device contexts, and icons.

#include "platform/win32/Gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velto::win32 {

namespace {

// An empty region counts as NULLREGION. An L shape needs two rectangles and so is COMPLEXREGION.
int TypeOf(const cairo_region_t* r)
{
    int n = cairo_region_num_rectangles(r);
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Accepts edges in either order: (10, 0, 4, 5) becomes x 4, y 0, width 6, height 5. Equal edges
// give a zero width or height, which means empty.
cairo_rectangle_int_t CR(int l, int t, int r, int b)
{
    if (r < l)
        std::swap(l, r);
    if (b < t)
        std::swap(t, b);
    return {l, t, r - l, b - t};
}

// Takes ownership of `r`; the caller must not destroy it. A new RegionObj already holds a region,
// which is freed before being replaced.
HRGN NewRegion(cairo_region_t* r)
{
    auto* o = new RegionObj;
    cairo_region_destroy(o->region);
    o->region = r;
    return static_cast<HRGN>(static_cast<void*>(Register(o)));
}

// A region from the filled pixels of a path drawn by `draw` inside the given bounds.
HRGN RegionFromShape(int l, int t, int r, int b, const std::function<void(cairo_t*)>& draw)
{
    return NewRegion(RegionOfPath(CR(l, t, r, b), draw));
}

}  // namespace

// Draws with the caller's own coordinates, shifted so that the corner of the bounds lands on pixel
// (0, 0). Returns null for empty bounds; otherwise the caller destroys the mask.
cairo_surface_t* MaskOfPath(const cairo_rectangle_int_t& bounds, const std::function<void(cairo_t*)>& draw)
{
    if (bounds.width <= 0 || bounds.height <= 0)
        return nullptr;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, bounds.width, bounds.height);
    cairo_t* cr = cairo_create(mask);
    // Without antialiasing a pixel is either fully in or fully out, which suits regions, as they
    // have no partial coverage.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_translate(cr, -bounds.x, -bounds.y);
    draw(cr);
    cairo_destroy(cr);
    // Pending drawing must be finished before anyone reads the pixel data directly.
    cairo_surface_flush(mask);
    return mask;
}

// Scans the mask row by row and adds each run of set pixels as a rectangle one pixel high. The
// caller owns the result, which is an empty region, not null, when the bounds are empty.
cairo_region_t* RegionOfPath(const cairo_rectangle_int_t& bounds, const std::function<void(cairo_t*)>& draw)
{
    cairo_region_t* out = cairo_region_create();
    cairo_surface_t* mask = MaskOfPath(bounds, draw);
    if (!mask)
        return out;
    const unsigned char* m = cairo_image_surface_get_data(mask);
    int s = cairo_image_surface_get_stride(mask);
    for (int y = 0; y < bounds.height; ++y) {
        const unsigned char* row = m + y * s;
        for (int x = 0; x < bounds.width;) {
            // Skips clear pixels, then measures the set ones. With bounds.x = 10 and a row of 0,
            // 255, 255, 255, 0, start is 1 and x stops at 4, giving a run at 11 of width 3. Both
            // loops also stop at the right edge, so a run touching it is kept.
            while (x < bounds.width && row[x] < 128)
                ++x;
            int start = x;
            while (x < bounds.width && row[x] >= 128)
                ++x;
            if (x > start) {
                cairo_rectangle_int_t run{bounds.x + start, bounds.y + y, x - start, 1};
                cairo_region_union_rectangle(out, &run);
            }
        }
    }
    cairo_surface_destroy(mask);
    return out;
}

// The icon owns its two bitmaps and the surface, which is why the functions that fill or report an
// icon work with copies of bitmaps.
IconObj::~IconObj()
{
    if (mask)
        DeleteObject(mask);
    if (color)
        DeleteObject(color);
    if (argb)
        cairo_surface_destroy(argb);
}

}  // namespace velto::win32

using namespace velto::win32;

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    cairo_rectangle_int_t r = CR(left, top, right, bottom);
    return NewRegion(cairo_region_create_rectangle(&r));
}

HRGN CreateRectRgnIndirect(const RECT* r)
{
    return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr;
}

// Scales a unit circle to the bounds. Edges 0, 0, 10, 4 give the centre (5, 2) and the radii 5 and
// 2.
HRGN CreateEllipticRgn(int left, int top, int right, int bottom)
{
    return RegionFromShape(left, top, right, bottom, [&](cairo_t* cr) {
        double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
        double rx = std::abs(right - left) / 2.0, ry = std::abs(bottom - top) / 2.0;
        // A zero scale would put the Cairo context into an error state, so a flat ellipse draws
        // nothing.
        if (rx <= 0 || ry <= 0)
            return;
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        // The scale is undone before filling. The path is unaffected, since Cairo transforms
        // points as they are added.
        cairo_restore(cr);
        cairo_fill(cr);
    });
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height)
{
    return RegionFromShape(left, top, right, bottom, [&](cairo_t* cr) {
        double l = std::min(left, right), t = std::min(top, bottom), r = std::max(left, right), b = std::max(top, bottom);
        // `width` and `height` are the full axes of the corner ellipse, so 10 becomes a radius of
        // 5. The edges were put in order above, because they may arrive reversed.
        RoundedPath(cr, l, t, r, b, width / 2.0, height / 2.0);
        cairo_fill(cr);
    });
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode)
{
    // Too few points give a valid handle to an empty region, not null, so the caller still has to
    // delete it.
    if (!points || count < 3)
        return NewRegion(cairo_region_create());
    // The bounds decide how large a mask is drawn, and whatever falls outside would be cut off, so
    // every point has to be included.
    int l = points[0].x, r = l, t = points[0].y, b = t;
    for (int i = 1; i < count; ++i) {
        l = std::min<int>(l, points[i].x);
        r = std::max<int>(r, points[i].x);
        t = std::min<int>(t, points[i].y);
        b = std::max<int>(b, points[i].y);
    }
    return RegionFromShape(l, t, r, b, [&](cairo_t* cr) {
        // Any mode other than WINDING is treated as even-odd. The two differ only where the
        // outline crosses or overlaps itself, as in the middle of a five-pointed star.
        cairo_set_fill_rule(cr, fillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        cairo_move_to(cr, points[0].x, points[0].y);
        for (int i = 1; i < count; ++i)
            cairo_line_to(cr, points[i].x, points[i].y);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
}

// Replaces the contents behind an existing handle, so everyone who holds the handle sees the new
// rectangle.
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom)
{
    auto* o = Get<RegionObj>(region, GdiObject::Region);
    if (!o)
        return FALSE;
    cairo_region_destroy(o->region);
    cairo_rectangle_int_t r = CR(left, top, right, bottom);
    o->region = cairo_region_create_rectangle(&r);
    return TRUE;
}

// Works on a copy and swaps it in at the end, so `dest` may be the same region as `a` or `b`. `b`
// may be invalid for RGN_COPY, which does not look at it.
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode)
{
    auto* d = Get<RegionObj>(dest, GdiObject::Region);
    auto* ra = Get<RegionObj>(a, GdiObject::Region);
    auto* rb = Get<RegionObj>(b, GdiObject::Region);
    if (!d || !ra || (mode != RGN_COPY && !rb))
        return ERROR;
    cairo_region_t* out = cairo_region_copy(ra->region);
    switch (mode) {
    case RGN_AND: cairo_region_intersect(out, rb->region); break;
    case RGN_OR: cairo_region_union(out, rb->region); break;
    case RGN_XOR: cairo_region_xor(out, rb->region); break;
    case RGN_DIFF: cairo_region_subtract(out, rb->region); break;
    case RGN_COPY: break;
    // An unknown mode leaves `dest` as it was; only the working copy has to be freed.
    default: cairo_region_destroy(out); return ERROR;
    }
    cairo_region_destroy(d->region);
    d->region = out;
    return TypeOf(out);
}

int OffsetRgn(HRGN region, int dx, int dy)
{
    auto* o = Get<RegionObj>(region, GdiObject::Region);
    if (!o)
        return ERROR;
    cairo_region_translate(o->region, dx, dy);
    return TypeOf(o->region);
}

// The right and bottom edges are exclusive: an extent at (2, 3) of 5 by 4 gives 2, 3, 7, 7. An
// empty region gives all zeros.
int GetRgnBox(HRGN region, LPRECT rect)
{
    auto* o = Get<RegionObj>(region, GdiObject::Region);
    if (!o || !rect)
        return ERROR;
    cairo_rectangle_int_t e;
    cairo_region_get_extents(o->region, &e);
    *rect = {e.x, e.y, e.x + e.width, e.y + e.height};
    if (cairo_region_is_empty(o->region))
        *rect = {0, 0, 0, 0};
    return TypeOf(o->region);
}

BOOL PtInRegion(HRGN region, int x, int y)
{
    auto* o = Get<RegionObj>(region, GdiObject::Region);
    return o && cairo_region_contains_point(o->region, x, y);
}

BOOL RectInRegion(HRGN region, const RECT* rect)
{
    auto* o = Get<RegionObj>(region, GdiObject::Region);
    if (!o || !rect)
        return FALSE;
    cairo_rectangle_int_t r = CR(rect->left, rect->top, rect->right, rect->bottom);
    // A partial overlap is enough; the rectangle need not lie wholly inside the region.
    return cairo_region_contains_rectangle(o->region, &r) != CAIRO_REGION_OVERLAP_OUT;
}

BOOL EqualRgn(HRGN a, HRGN b)
{
    auto* ra = Get<RegionObj>(a, GdiObject::Region);
    auto* rb = Get<RegionObj>(b, GdiObject::Region);
    return ra && rb && cairo_region_equal(ra->region, rb->region);
}

// Returns the full count even when `max` is smaller or `rects` is null, so a caller can ask for
// the size first. With 5 rectangles and a `max` of 3, three are written and 5 is returned.
int GetRegionRects(HRGN region, RECT* rects, int max)
{
    auto* o = Get<RegionObj>(region, GdiObject::Region);
    if (!o)
        return 0;
    int n = cairo_region_num_rectangles(o->region);
    for (int i = 0; i < n && i < max && rects; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(o->region, i, &r);
        rects[i] = {r.x, r.y, r.x + r.width, r.y + r.height};
    }
    return n;
}

// Shared by the fill, paint, invert and frame calls. `brush` may be null only for an operation
// that uses no pattern, such as DSTINVERT.
static BOOL PaintRegion(HDC hdc, HRGN region, BrushObj* brush, DWORD rop)
{
    auto* o = Get<RegionObj>(region, GdiObject::Region);
    Target t(hdc);
    if (!o || !t.dc)
        return FALSE;
    // The shift by the target's offset is made on a copy, or the caller's region would move with
    // every painting call.
    cairo_region_t* r = cairo_region_copy(o->region);
    cairo_region_translate(r, t.offset.x, t.offset.y);
    FillArea(t, r, brush, rop);
    cairo_region_destroy(r);
    return TRUE;
}

BOOL FillRgn(HDC hdc, HRGN region, HBRUSH brush)
{
    auto* b = Get<BrushObj>(brush, GdiObject::Brush);
    // Checked here because PaintRegion passes its brush on without testing it.
    return b ? PaintRegion(hdc, region, b, PATCOPY) : FALSE;
}

BOOL PaintRgn(HDC hdc, HRGN region)
{
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    return dc ? PaintRegion(hdc, region, dc->brush, PATCOPY) : FALSE;
}

BOOL InvertRgn(HDC hdc, HRGN region) { return PaintRegion(hdc, region, nullptr, DSTINVERT); }

// Works for any shape, not just rectangles. The brush is checked before any region is built, so
// the early return has nothing to free.
BOOL FrameRgn(HDC hdc, HRGN region, HBRUSH brush, int width, int height)
{
    auto* o = Get<RegionObj>(region, GdiObject::Region);
    auto* b = Get<BrushObj>(brush, GdiObject::Brush);
    if (!o || !b)
        return FALSE;
    // The frame is the region less the region shrunk by the frame's width and height.
    cairo_region_t* inner = cairo_region_copy(o->region);
    // A pixel stays in `inner` only if the region also covers it after each of the four shifts.
    // For a span from 0 to 10 and a width of 1, the shifts give 1 to 11 and -1 to 9, leaving 1 to
    // 9 and a border of one pixel at each end.
    for (auto [dx, dy] : {std::pair{width, 0}, std::pair{-width, 0}, std::pair{0, height}, std::pair{0, -height}}) {
        cairo_region_t* s = cairo_region_copy(o->region);
        cairo_region_translate(s, dx, dy);
        cairo_region_intersect(inner, s);
        cairo_region_destroy(s);
    }
    cairo_region_t* frame = cairo_region_copy(o->region);
    cairo_region_subtract(frame, inner);
    cairo_region_destroy(inner);
    // PaintRegion takes a handle, so the frame gets a temporary one. The handle owns `frame`, and
    // deleting it frees both.
    HRGN f = NewRegion(frame);
    BOOL ok = PaintRegion(hdc, f, b, PATCOPY);
    DeleteObject(f);
    return ok;
}

// ---- Clipping ------------------------------------------------------------------------------------------

static int ClipType(DCObj* dc)
{
    // A null clip means no limit at all, unlike an empty clip region, which hides everything. The
    // two must not be mixed up.
    if (!dc->clip)
        return SIMPLEREGION;
    return TypeOf(dc->clip);
}

// Combines a copy of the region with the DC's clip and returns the type of the result. The caller
// keeps its region and may delete it straight away, as ClipWithRect does.
int ExtSelectClipRgn(HDC hdc, HRGN region, int mode)
{
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    if (!dc)
        return ERROR;
    // A null region is accepted only with RGN_COPY, where it removes the clip.
    if (!region) {
        if (mode != RGN_COPY)
            return ERROR;
        if (dc->clip)
            cairo_region_destroy(dc->clip);
        dc->clip = nullptr;
        return SIMPLEREGION;
    }
    auto* o = Get<RegionObj>(region, GdiObject::Region);
    if (!o)
        return ERROR;
    // The region is in device units; the DC keeps its clip the same way.
    cairo_region_t* r = cairo_region_copy(o->region);
    if (mode == RGN_COPY || !dc->clip) {
        if (mode != RGN_COPY && mode != RGN_AND && mode != RGN_OR) {
            // Combining with "no clip" means combining with everything.
            cairo_rectangle_int_t all{-32768, -32768, 65535, 65535};
            cairo_region_t* e = cairo_region_create_rectangle(&all);
            // `all` is finite and reaches from -32768 to 32766 on both axes. RGN_DIFF leaves that
            // square with a hole where the region lies, which is how ExcludeClipRect works on a DC
            // that has no clip yet.
            if (mode == RGN_DIFF)
                cairo_region_subtract(e, r);
            else
                cairo_region_xor(e, r);
            cairo_region_destroy(r);
            r = e;
        }
        if (dc->clip)
            cairo_region_destroy(dc->clip);
        // The DC owns `r` from here on, so this path must not destroy it. The path below changes
        // the existing clip in place and frees `r` instead.
        dc->clip = r;
        return ClipType(dc);
    }
    switch (mode) {
    case RGN_AND: cairo_region_intersect(dc->clip, r); break;
    case RGN_OR: cairo_region_union(dc->clip, r); break;
    case RGN_XOR: cairo_region_xor(dc->clip, r); break;
    case RGN_DIFF: cairo_region_subtract(dc->clip, r); break;
    // The clip itself is unchanged after an unknown mode.
    default: cairo_region_destroy(r); return ERROR;
    }
    cairo_region_destroy(r);
    return ClipType(dc);
}

int SelectClipRgn(HDC hdc, HRGN region) { return ExtSelectClipRgn(hdc, region, RGN_COPY); }

// Returns -1 for a bad handle, 0 when the DC has no clip, and 1 when the clip was copied. With 0
// the region keeps its former contents, so callers must test the result before using it.
int GetClipRgn(HDC hdc, HRGN region)
{
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    auto* o = Get<RegionObj>(region, GdiObject::Region);
    if (!dc || !o)
        return -1;
    if (!dc->clip)
        return 0;
    cairo_region_destroy(o->region);
    o->region = cairo_region_copy(dc->clip);
    return 1;
}

int GetClipBox(HDC hdc, LPRECT rect)
{
    Target t(hdc);
    if (!t.dc || !rect)
        return ERROR;
    cairo_rectangle_int_t e;
    cairo_region_get_extents(t.clip, &e);
    // Tested on the region rather than on the extents, so that an empty clip gives a zero
    // rectangle without the offset taken off it.
    if (cairo_region_is_empty(t.clip)) {
        *rect = {0, 0, 0, 0};
        return NULLREGION;
    }
    *rect = {e.x - t.offset.x, e.y - t.offset.y, e.x + e.width - t.offset.x, e.y + e.height - t.offset.y};
    return TypeOf(t.clip);
}

// Only the origins are applied, with no scaling. With a viewport origin of 10 and a window origin
// of 3, dx is 7 and a left edge of 5 becomes 12.
static int ClipWithRect(HDC hdc, int left, int top, int right, int bottom, int mode)
{
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    if (!dc)
        return ERROR;
    // Logical to device (relative to the DC's origin).
    int dx = dc->viewportOrg.x - dc->windowOrg.x, dy = dc->viewportOrg.y - dc->windowOrg.y;
    HRGN r = CreateRectRgn(left + dx, top + dy, right + dx, bottom + dy);
    int type = ExtSelectClipRgn(hdc, r, mode);
    DeleteObject(r);
    return type;
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom)
{
    return ClipWithRect(hdc, left, top, right, bottom, RGN_AND);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom)
{
    return ClipWithRect(hdc, left, top, right, bottom, RGN_DIFF);
}

// The distances are used as they are, without the origin shift of ClipWithRect, because a move is
// the same wherever the origin lies. Without a clip there is nothing to move.
int OffsetClipRgn(HDC hdc, int dx, int dy)
{
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    if (!dc)
        return ERROR;
    if (dc->clip)
        cairo_region_translate(dc->clip, dx, dy);
    return ClipType(dc);
}

BOOL PtVisible(HDC hdc, int x, int y)
{
    Target t(hdc);
    // `t.offset` takes the point into the coordinates of `t.clip`; GetClipBox subtracts it to go
    // the other way. An invalid DC counts as not visible.
    return t.dc && cairo_region_contains_point(t.clip, x + t.offset.x, y + t.offset.y);
}

BOOL RectVisible(HDC hdc, const RECT* rect)
{
    Target t(hdc);
    if (!t.dc || !rect)
        return FALSE;
    cairo_rectangle_int_t r = CR(rect->left + t.offset.x, rect->top + t.offset.y, rect->right + t.offset.x,
                                 rect->bottom + t.offset.y);
    return cairo_region_contains_rectangle(t.clip, &r) != CAIRO_REGION_OVERLAP_OUT;
}

// ---- Icons ----------------------------------------------------------------------------------------------

static HBITMAP CopyBitmap(HBITMAP src)
{
    auto* b = Get<BitmapObj>(src, GdiObject::Bitmap);
    if (!b)
        return nullptr;
    HBITMAP copy = CreateBitmap(b->widthPx, b->heightPx, 1, static_cast<UINT>(b->bpp), nullptr);
    HDC s = CreateCompatibleDC(nullptr), d = CreateCompatibleDC(nullptr);
    HGDIOBJ os = SelectObject(s, src), od = SelectObject(d, copy);
    BitBlt(d, 0, 0, b->widthPx, b->heightPx, s, 0, 0, SRCCOPY);
    // Both bitmaps are taken out before the DCs go, so the source is free to be selected elsewhere
    // and the copy can be deleted by its owner.
    SelectObject(s, os);
    SelectObject(d, od);
    DeleteDC(s);
    DeleteDC(d);
    return copy;
}

// Needs at least one of the two bitmaps. It stores copies, so the caller still owns, and has to
// delete, the ones in `info`.
HICON CreateIconIndirect(ICONINFO* info)
{
    if (!info || (!info->hbmMask && !info->hbmColor))
        return nullptr;
    auto* i = new IconObj;
    i->isIcon = info->fIcon;
    i->hotX = info->xHotspot;
    i->hotY = info->yHotspot;
    i->mask = info->hbmMask ? CopyBitmap(info->hbmMask) : nullptr;
    i->color = info->hbmColor ? CopyBitmap(info->hbmColor) : nullptr;
    return static_cast<HICON>(static_cast<void*>(Register(i)));
}

BOOL GetIconInfo(HICON icon, ICONINFO* info)
{
    auto* i = Get<IconObj>(icon, GdiObject::Icon);
    if (!i || !info)
        return FALSE;
    info->fIcon = i->isIcon;
    info->xHotspot = i->hotX;
    info->yHotspot = i->hotY;
    // These are fresh copies on each call, and the caller has to delete them. The icon's own
    // bitmaps are never handed out.
    info->hbmMask = i->mask ? CopyBitmap(i->mask) : nullptr;
    info->hbmColor = i->color ? CopyBitmap(i->color) : nullptr;
    return TRUE;
}

BOOL DestroyIcon(HICON icon)
{
    auto* i = Get<IconObj>(icon, GdiObject::Icon);
    if (!i)
        return TRUE;  // the standard icons and cursors are shared
    // The count is cleared first, so DeleteObject gets an icon that is marked as selected nowhere.
    i->selections = 0;
    return DeleteObject(icon);
}

// Draws in one of two ways: the surface with alpha is blended if there is one, otherwise the mask
// and the image are combined by raster operations. A width or height of 0 means the icon's own
// size.
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int width, int height, UINT, HBRUSH, UINT flags)
{
    auto* i = Get<IconObj>(icon, GdiObject::Icon);
    if (!i)
        return FALSE;
    HBITMAP base = i->color ? i->color : i->mask;
    auto* b = Get<BitmapObj>(base, GdiObject::Bitmap);
    if (!b)
        return FALSE;
    // An icon without a colour bitmap holds two masks stacked in one bitmap, so a 32 by 64 mask
    // describes a 32 by 32 icon.
    int w = b->widthPx, h = i->color ? b->heightPx : b->heightPx / 2;
    if (width == 0)
        width = w;
    if (height == 0)
        height = h;
    // DI_NORMAL is DI_MASK and DI_IMAGE together, so both bits must be set. A request for only one
    // of them takes the path below.
    if (i->argb && (flags & DI_NORMAL) == DI_NORMAL)
        return BlendSurface(hdc, x, y, width, height, i->argb);
    HDC m = CreateCompatibleDC(hdc);
    // When a monochrome bitmap is drawn to a colour DC, 0 bits take the text colour and 1 bits the
    // background colour. Black and white make the mask act as plain zeros and ones; the DC's own
    // colours are put back at the end.
    COLORREF oldText = SetTextColor(hdc, RGB(0, 0, 0)), oldBk = SetBkColor(hdc, RGB(255, 255, 255));
    if ((flags & DI_MASK) && i->mask) {
        HGDIOBJ o = SelectObject(m, i->mask);
        // Black mask pixels clear the destination and white ones keep it. This has to come before
        // the image, which is then XORed into the cleared area.
        StretchBlt(hdc, x, y, width, height, m, 0, 0, w, h, SRCAND);
        SelectObject(m, o);
    }
    if (flags & DI_IMAGE) {
        if (i->color) {
            HGDIOBJ o = SelectObject(m, i->color);
            // XOR onto a cleared pixel gives the image colour, and black image pixels outside the
            // shape leave the background alone. Without a mask nothing was cleared, so the image
            // is copied as it is.
            StretchBlt(hdc, x, y, width, height, m, 0, 0, w, h, i->mask ? SRCINVERT : SRCCOPY);
            SelectObject(m, o);
        } else if (i->mask) {
            HGDIOBJ o = SelectObject(m, i->mask);
            // The source starts at row `h`, the lower half of the stacked mask. Its 1 bits invert
            // whatever the first pass left.
            StretchBlt(hdc, x, y, width, height, m, 0, h, w, h, SRCINVERT);
            SelectObject(m, o);
        }
    }
    SetTextColor(hdc, oldText);
    SetBkColor(hdc, oldBk);
    DeleteDC(m);
    return TRUE;
}
