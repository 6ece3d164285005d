// GDI over Cairo image surfaces: objects, device contexts, clipping, raster operations and
// drawing. Vector shapes are rasterised without antialiasing (as GDI draws them), into a mask
// when a raster operation other than copy applies, so that XOR outlines and the like combine
// with the destination pixel by pixel.

#include "platform/win32/Gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_set>

namespace velto::win32 {

namespace {
// Guards the set of live objects and not the objects themselves.
std::mutex gGdiLock;
// A handle is the address of an object in this set. The set is allocated once and not freed, so it
// can still be used while static objects are being destroyed at exit.
std::unordered_set<GdiObject*>& LiveGdi()
{
    static auto* s = new std::unordered_set<GdiObject*>;
    return *s;
}
}  // namespace

// Turns a finished object into a valid handle. Fill in its fields before the call, since other
// threads can look it up from then on.
GdiObject* Register(GdiObject* o)
{
    std::lock_guard<std::mutex> g(gGdiLock);
    LiveGdi().insert(o);
    return o;
}

// Compares the address without reading through it, so null, a deleted handle or a small integer
// passed as a handle gives null. The lock covers the look-up alone and doesn't keep the object
// alive afterwards.
GdiObject* GdiOf(const void* h)
{
    std::lock_guard<std::mutex> g(gGdiLock);
    auto* o = static_cast<GdiObject*>(const_cast<void*>(h));
    return LiveGdi().count(o) ? o : nullptr;
}

// Goes before the delete, so that no look-up finds an object that is being destroyed.
static void Unregister(GdiObject* o)
{
    std::lock_guard<std::mutex> g(gGdiLock);
    LiveGdi().erase(o);
}

// Stock objects are left out, as they are made on first use and would look like a growing count.
int GdiObjectCount()
{
    std::lock_guard<std::mutex> g(gGdiLock);
    int n = 0;
    for (GdiObject* o : LiveGdi())
        if (!o->stock)
            ++n;
    return n;
}

BitmapObj::~BitmapObj()
{
    // The surface goes first because it may be a view over userBits, as CreateDIBSection makes for
    // 32-bit top-down images.
    if (surface)
        cairo_surface_destroy(surface);
    if (ownsUserBits)
        std::free(userBits);
}

RegionObj::~RegionObj()
{
    if (region)
        cairo_region_destroy(region);
}

BrushObj::~BrushObj()
{
    if (pattern)
        cairo_surface_destroy(pattern);
}

DCObj::~DCObj()
{
    // The DC owns its clip, its limit and the clips of levels that were saved and not restored.
    // The pen, brush and font are borrowed.
    if (clip)
        cairo_region_destroy(clip);
    if (limit)
        cairo_region_destroy(limit);
    for (Saved& s : saved)
        if (s.clip)
            cairo_region_destroy(s.clip);
}

// The region is lent, not copied: it lives as long as the handle, and the caller must not destroy
// it.
cairo_region_t* RegionOf(HRGN h)
{
    auto* r = Get<RegionObj>(h, GdiObject::Region);
    return r ? r->region : nullptr;
}

// A COLORREF has red in the low byte while a Cairo pixel has blue there. RGB(255, 128, 0) is
// 0x0080FF as a COLORREF and becomes 0xFF8000.
std::uint32_t ToPixel(COLORREF c)
{
    return (static_cast<std::uint32_t>(GetRValue(c)) << 16) | (static_cast<std::uint32_t>(GetGValue(c)) << 8) |
           GetBValue(c);
}

COLORREF FromPixel(std::uint32_t p) { return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }

// Weighted brightness out of 255, cut at 128. Pure green gives 255 * 59 / 100 = 150 and turns
// white; pure red gives 76 and turns black.
std::uint32_t MonoOf(COLORREF c)
{
    int lum = (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100;
    return lum >= 128 ? 0xFFFFFF : 0;
}

// ---- Targets ----------------------------------------------------------------------------------

Target::Target(HDC hdc)
{
    // A null dc is the sign of failure, which callers test before they touch the other fields. A
    // Target is meant to live for one drawing call: the constructor fetches the pixels and the
    // destructor hands them back.
    dc = Get<DCObj>(hdc, GdiObject::DC);
    if (!dc)
        return;
    if (dc->window) {
        if (!WindowOf(dc->window->handle())) {
            dc = nullptr;
            return;
        }
        // A child window has no surface of its own. It draws into that of its top-level window,
        // and origin is where its client area or window rectangle starts there.
        Window* top = TopLevelOf(dc->window);
        surface = EnsureSurface(top);
        RECT r = dc->clientArea ? ClientRectInTop(dc->window) : WindowRectInTop(dc->window);
        origin = {r.left, r.top};
        bool clipKids = dc->clientArea && (dc->window->style & WS_CLIPCHILDREN);
        clip = VisibleRegion(dc->window, dc->clientArea, clipKids);
        // The limit is intersected as it is, so it has to be in surface coordinates already,
        // unlike dc->clip further down.
        if (dc->limit)
            cairo_region_intersect(clip, dc->limit);
        mono = false;
    } else {
        BitmapObj* b = dc->bitmap;
        if (!b || !b->surface) {
            dc = nullptr;
            return;
        }
        // The program can write to the bits of a DIB section directly between calls, so the
        // surface is refreshed before it is used.
        if (b->separateBits)
            b->PullUserBits();
        surface = b->surface;
        origin = {0, 0};
        cairo_rectangle_int_t all{0, 0, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)};
        clip = cairo_region_create_rectangle(&all);
        mono = b->bpp == 1;
    }
    if (dc->clip) {
        // The DC keeps its clip relative to its own origin. A copy is moved into surface
        // coordinates, because translating the original would shift it again on each call.
        cairo_region_t* c = cairo_region_copy(dc->clip);
        cairo_region_translate(c, origin.x, origin.y);
        cairo_region_intersect(clip, c);
        cairo_region_destroy(c);
    }
    // Logical to device.
    offset = {origin.x + dc->viewportOrg.x - dc->windowOrg.x, origin.y + dc->viewportOrg.y - dc->windowOrg.y};
    // Cairo may hold drawing back, so it is flushed before the pixels are reached directly; the
    // destructor marks the surface dirty in return. The stride is kept in pixels, hence the
    // division by 4.
    cairo_surface_flush(surface);
    data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface));
    stride = cairo_image_surface_get_stride(surface) / 4;
    width = cairo_image_surface_get_width(surface);
    height = cairo_image_surface_get_height(surface);
}

Target::~Target()
{
    // The constructor gives up before it makes a clip, so a failed Target has nothing to release.
    if (!dc)
        return;
    // The surface is marked before PushUserBits reads it, so that the program finds the drawing in
    // its own bits as soon as the call ends.
    cairo_surface_mark_dirty(surface);
    if (dc->window)
        MarkDirty(dc->window);
    else if (dc->bitmap && dc->bitmap->separateBits)
        dc->bitmap->PushUserBits();
    cairo_region_destroy(clip);
}

std::uint32_t Target::Color(COLORREF c) const { return mono ? MonoOf(c) : ToPixel(c); }

void BitmapObj::PullUserBits()
{
    // Does nothing for a bitmap whose surface is the user's memory itself, or which has no user
    // memory.
    if (!separateBits || !userBits)
        return;
    cairo_surface_flush(surface);
    auto* dst = cairo_image_surface_get_data(surface);
    int s = cairo_image_surface_get_stride(surface);
    auto* src = static_cast<unsigned char*>(userBits);
    // A positive height means that memory starts with the bottom row. In an image 4 rows high,
    // surface row 0 then comes from memory row 3.
    bool bottomUp = dibHeader.biHeight > 0;
    for (int y = 0; y < heightPx; ++y) {
        const unsigned char* row = src + static_cast<size_t>(bottomUp ? heightPx - 1 - y : y) * dibStride;
        // This layout equals Cairo's, so a row is copied whole. The unused top byte comes along,
        // which is why readers mask pixels with 0xFFFFFF.
        if (dibHeader.biBitCount == 32 && dibHeader.biCompression == BI_RGB) {
            std::memcpy(dst + y * s, row, static_cast<size_t>(widthPx) * 4);
            continue;
        }
        auto* out = reinterpret_cast<std::uint32_t*>(dst + y * s);
        for (int x = 0; x < widthPx; ++x)
            out[x] = DibPixel(dibHeader, dibColours.data(), row, x);
    }
    cairo_surface_mark_dirty(surface);
}

namespace {
// The colour table index nearest to a pixel.
unsigned NearestIndex(const std::vector<RGBQUAD>& colours, int count, std::uint32_t p)
{
    // Compares squared distances in red, green and blue, at most 3 * 255 * 255 = 195075. A
    // negative bestD means nothing has been compared yet. Of equally near entries the first wins,
    // and an empty table gives 0.
    unsigned best = 0;
    long bestD = -1;
    for (int i = 0; i < count; ++i) {
        long dr = static_cast<long>((p >> 16) & 0xFF) - colours[static_cast<size_t>(i)].rgbRed;
        long dg = static_cast<long>((p >> 8) & 0xFF) - colours[static_cast<size_t>(i)].rgbGreen;
        long db = static_cast<long>(p & 0xFF) - colours[static_cast<size_t>(i)].rgbBlue;
        long d = dr * dr + dg * dg + db * db;
        if (bestD < 0 || d < bestD) {
            bestD = d;
            best = static_cast<unsigned>(i);
        }
    }
    return best;
}
}  // namespace

void BitmapObj::PushUserBits()
{
    // The reverse of PullUserBits, run after drawing. It rewrites the whole image, so the surface
    // must have been pulled first or the program's own changes would be lost.
    if (!separateBits || !userBits)
        return;
    cairo_surface_flush(surface);
    auto* src = cairo_image_surface_get_data(surface);
    int s = cairo_image_surface_get_stride(surface);
    auto* dst = static_cast<unsigned char*>(userBits);
    bool bottomUp = dibHeader.biHeight > 0;
    int bits = dibHeader.biBitCount;
    int count = DibColourCount(dibHeader);
    for (int y = 0; y < heightPx; ++y) {
        unsigned char* row = dst + static_cast<size_t>(bottomUp ? heightPx - 1 - y : y) * dibStride;
        const auto* in = reinterpret_cast<const std::uint32_t*>(src + y * s);
        for (int x = 0; x < widthPx; ++x) {
            std::uint32_t p = in[x] & 0xFFFFFF;
            unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            switch (bits) {
            case 1:
            case 4:
            case 8: {
                unsigned idx = NearestIndex(dibColours, count, p);
                // The leftmost pixel sits in the highest bits of a byte. At 4 bits, x = 5 is the
                // second pixel of byte 2, with shift 8 - 4 * 2 = 0.
                int per = 8 / bits, shift = 8 - bits * (x % per + 1);
                unsigned char& byte = row[x / per];
                // Clears this pixel's bits before setting them, which keeps its neighbours in the
                // same byte.
                byte = static_cast<unsigned char>((byte & ~(((1u << bits) - 1) << shift)) | (idx << shift));
                break;
            }
            case 16: {
                // The second mask is the green one, and 0x07E0 means 5-6-5; without it the pixel
                // is packed as 5-5-5. In 5-6-5, red 255 with green 128 gives 0xF800 | 0x0400 =
                // 0xFC00.
                unsigned v = dibHeader.biCompression == BI_BITFIELDS && dibColours.size() >= 3 &&
                                     reinterpret_cast<const DWORD*>(dibColours.data())[1] == 0x07E0
                                 ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
                                 : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
                row[x * 2] = static_cast<unsigned char>(v);
                row[x * 2 + 1] = static_cast<unsigned char>(v >> 8);
                break;
            }
            case 24:
                row[x * 3] = static_cast<unsigned char>(b);
                row[x * 3 + 1] = static_cast<unsigned char>(g);
                row[x * 3 + 2] = static_cast<unsigned char>(r);
                break;
            // Plain 32-bit images stored bottom-up come here too. The top byte is written as zero.
            default:  // 32 bits with masks: the common 8-8-8 layout
                std::memcpy(row + x * 4, &p, 4);
                break;
            }
        }
    }
}

// ---- DIB pixels --------------------------------------------------------------------------------------

bool DibReadable(const BITMAPINFOHEADER& h)
{
    int b = h.biBitCount;
    // The limits keep the stride arithmetic within an int. A negative height is accepted, as it
    // marks a top-down image.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > 32767 || std::abs(h.biHeight) > 32767)
        return false;
    // Masks make sense for 16 and 32 bits alone; compressed formats are refused by the test that
    // follows.
    if (h.biCompression == BI_BITFIELDS)
        return b == 16 || b == 32;
    return h.biCompression == BI_RGB && (b == 1 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32);
}

// Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so 16
// bytes.
int DibStride(const BITMAPINFOHEADER& h) { return ((h.biWidth * h.biBitCount + 31) / 32) * 4; }

// Counts the entries that follow the header. Above 8 bits these are the three colour masks or
// nothing. At 8 bits and below, a biClrUsed of 0 or one above the maximum means a full table: 300
// at 8 bits counts as 256.
int DibColourCount(const BITMAPINFOHEADER& h)
{
    if (h.biBitCount > 8)
        return h.biCompression == BI_BITFIELDS ? 3 : 0;
    int full = 1 << h.biBitCount;
    return h.biClrUsed == 0 || h.biClrUsed > static_cast<DWORD>(full) ? full : static_cast<int>(h.biClrUsed);
}

std::uint32_t DibPixel(const BITMAPINFOHEADER& h, const RGBQUAD* colours, const unsigned char* row, int x)
{
    auto quad = [](const RGBQUAD& q) {
        return (static_cast<std::uint32_t>(q.rgbRed) << 16) | (q.rgbGreen << 8) | q.rgbBlue;
    };
    // Moves a masked field down and stretches it to 0 to 255. With mask 0x7C00 the maximum is 31,
    // so a field of 16 gives 16 * 255 / 31 = 131. An empty mask returns early, as the search for
    // its lowest bit would not end.
    auto fromMask = [](std::uint32_t v, DWORD mask) -> std::uint32_t {
        if (!mask)
            return 0;
        int shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        std::uint32_t max = mask >> shift, c = (v & mask) >> shift;
        return max ? c * 255 / max : 0;
    };
    switch (h.biBitCount) {
    case 1:
    case 4:
    case 8: {
        int per = 8 / h.biBitCount;
        // The same order of bits as PushUserBits writes, with the leftmost pixel highest.
        unsigned idx = (row[x / per] >> (8 - h.biBitCount * (x % per + 1))) & ((1u << h.biBitCount) - 1);
        // Only the entries the DIB brings are read; an index past them is black.
        return static_cast<int>(idx) < DibColourCount(h) ? quad(colours[idx]) : 0;
    }
    case 16: {
        std::uint32_t v = row[x * 2] | (row[x * 2 + 1] << 8);
        DWORD m[3] = {0x7C00, 0x03E0, 0x001F};
        // With BI_BITFIELDS the place of the colour table holds three masks, in the order red,
        // green, blue. They replace the 5-5-5 defaults.
        if (h.biCompression == BI_BITFIELDS)
            std::memcpy(m, colours, sizeof m);
        return (fromMask(v, m[0]) << 16) | (fromMask(v, m[1]) << 8) | fromMask(v, m[2]);
    }
    case 24: return (static_cast<std::uint32_t>(row[x * 3 + 2]) << 16) | (row[x * 3 + 1] << 8) | row[x * 3];
    default: {
        std::uint32_t v;
        // Copied byte by byte because the caller's row need not be aligned for a 32-bit read.
        std::memcpy(&v, row + x * 4, 4);
        if (h.biCompression != BI_BITFIELDS)
            return v & 0xFFFFFF;
        DWORD m[3];
        std::memcpy(m, colours, sizeof m);
        return (fromMask(v, m[0]) << 16) | (fromMask(v, m[1]) << 8) | fromMask(v, m[2]);
    }
    }
}

// ---- Raster operations --------------------------------------------------------------------------

std::uint32_t Rop2(int rop, std::uint32_t p, std::uint32_t d)
{
    // p is the pen or brush colour and d the pixel already there. R2_COPYPEN has no case of its
    // own and takes the default along with unknown codes.
    std::uint32_t r;
    switch (rop) {
    case R2_BLACK: r = 0; break;
    case R2_NOTMERGEPEN: r = ~(d | p); break;
    case R2_MASKNOTPEN: r = d & ~p; break;
    case R2_NOTCOPYPEN: r = ~p; break;
    case R2_MASKPENNOT: r = p & ~d; break;
    case R2_NOT: r = ~d; break;
    case R2_XORPEN: r = d ^ p; break;
    case R2_NOTMASKPEN: r = ~(d & p); break;
    case R2_MASKPEN: r = d & p; break;
    case R2_NOTXORPEN: r = ~(d ^ p); break;
    case R2_NOP: r = d; break;
    case R2_MERGENOTPEN: r = d | ~p; break;
    case R2_MERGEPENNOT: r = p | ~d; break;
    case R2_MERGEPEN: r = d | p; break;
    case R2_WHITE: r = 0xFFFFFF; break;
    default: r = p; break;
    }
    // The inversions set the top byte. It is cleared so that results stay plain 24-bit colours
    // that compare equal.
    return r & 0xFFFFFF;
}

std::uint32_t Rop3(DWORD rop, std::uint32_t p, std::uint32_t s, std::uint32_t d)
{
    // The common codes are matched whole as a shortcut; the rest are worked out from the table
    // inside the code.
    switch (rop) {
    case SRCCOPY: return s;
    case PATCOPY: return p;
    case SRCAND: return s & d;
    case SRCPAINT: return s | d;
    case SRCINVERT: return s ^ d;
    case DSTINVERT: return ~d & 0xFFFFFF;
    case BLACKNESS: return 0;
    case WHITENESS: return 0xFFFFFF;
    case PATINVERT: return p ^ d;
    case NOTSRCCOPY: return ~s & 0xFFFFFF;
    default: break;
    }
    // This byte is a truth table: bit b holds the result when the pattern, source and destination
    // bits are bits 2, 1 and 0 of b. Every set bit adds one term. For 0x88, bits 3 and 7 are set;
    // both need source and destination, with either pattern, so the result is s & d.
    unsigned code = (rop >> 16) & 0xFF;
    std::uint32_t r = 0;
    for (int b = 0; b < 8; ++b) {
        if (!(code & (1u << b)))
            continue;
        std::uint32_t term = (((0xF0 >> b) & 1) ? p : ~p) & (((0xCC >> b) & 1) ? s : ~s) & (((0xAA >> b) & 1) ? d : ~d);
        r |= term;
    }
    return r & 0xFFFFFF;
}

bool RopUsesSource(DWORD rop)
{
    // Compares the table entries that differ in the source bit alone, two places apart. For 0xCC
    // the test leaves 0x33, so the source matters; for 0x5A it leaves 0 and no source is needed.
    unsigned code = (rop >> 16) & 0xFF;
    return ((code >> 2) ^ code) & 0x33;
}

bool RopUsesPattern(DWORD rop)
{
    // The same test for the pattern bit, whose entries lie four places apart. 0xCC leaves 0, so a
    // plain source copy needs no brush.
    unsigned code = (rop >> 16) & 0xFF;
    return ((code >> 4) ^ code) & 0x0F;
}

// The pattern colour of a brush at a surface pixel.
std::uint32_t BrushPixel(const Target& t, BrushObj* b, int x, int y)
{
    if (!b)
        return 0;
    if (b->pattern) {
        // The second modulo makes the remainder non-negative: for a distance of -3, -3 % 8 is -3,
        // then (-3 + 8) % 8 = 5. The 8 by 8 tile thus continues left of and above the brush
        // origin.
        int px = ((x - t.dc->brushOrg.x) % 8 + 8) % 8, py = ((y - t.dc->brushOrg.y) % 8 + 8) % 8;
        auto* d = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(b->pattern));
        int s = cairo_image_surface_get_stride(b->pattern) / 4;
        std::uint32_t v = d[py * s + px] & 0xFFFFFF;
        // A monochrome pattern has no colours of its own: its 0 bits take the DC's text colour and
        // its 1 bits the background colour, as they are at the time of drawing.
        if (b->monoPattern)
            return t.Color(v ? t.dc->bk : t.dc->text);
        return t.mono ? MonoOf(FromPixel(v)) : v;
    }
    if (b->style == BS_HATCHED) {
        bool ink = false;
        int px = ((x - t.dc->brushOrg.x) % 8 + 8) % 8, py = ((y - t.dc->brushOrg.y) % 8 + 8) % 8;
        switch (b->hatch) {
        case HS_HORIZONTAL: ink = py == 7; break;
        case HS_VERTICAL: ink = px == 7; break;
        case HS_FDIAGONAL: ink = px == py; break;
        case HS_BDIAGONAL: ink = px == 7 - py; break;
        case HS_CROSS: ink = px == 7 || py == 7; break;
        default: ink = px == py || px == 7 - py; break;
        }
        // The marker has a bit above the 24 bits of a colour, so no real pixel equals it. Callers
        // have to test for it before they use the value.
        if (!ink)
            return t.dc->bkMode == OPAQUE ? t.Color(t.dc->bk) : 0x1000000;  // 0x1000000: leave as is
        return t.Color(b->color);
    }
    return t.Color(b->isDCBrush ? t.dc->dcBrush : b->color);
}

// Fills the part of `area` (surface coordinates) inside the clip with a brush and a ROP3.
void FillArea(Target& t, const cairo_region_t* area, BrushObj* brush, DWORD rop)
{
    // A null brush draws nothing. A missing brush is accepted when the raster operation doesn't
    // look at the pattern, as in InvertRect.
    if (!t.dc || (!brush && RopUsesPattern(rop)) || (brush && brush->style == BS_NULL))
        return;
    // The intersection changes a region in place, so it works on a copy of the caller's area.
    cairo_region_t* r = cairo_region_copy(area);
    cairo_region_intersect(r, t.clip);
    int n = cairo_region_num_rectangles(r);
    // A solid brush copied is one colour on every pixel.
    if (rop == PATCOPY && brush && !brush->pattern && brush->style != BS_HATCHED) {
        // The coordinates don't matter here, since neither a pattern nor a hatch is involved. One
        // look-up serves the whole area.
        const std::uint32_t p = BrushPixel(t, brush, 0, 0);
        for (int i = 0; i < n; ++i) {
            cairo_rectangle_int_t rc;
            cairo_region_get_rectangle(r, i, &rc);
            for (int y = rc.y; y < rc.y + rc.height; ++y)
                std::fill_n(t.data + y * t.stride + rc.x, rc.width, p);
        }
        cairo_region_destroy(r);
        return;
    }
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t rc;
        cairo_region_get_rectangle(r, i, &rc);
        // Pixels are written without a further bounds check, so the clip must lie within the
        // surface.
        for (int y = rc.y; y < rc.y + rc.height; ++y) {
            std::uint32_t* row = t.data + y * t.stride;
            for (int x = rc.x; x < rc.x + rc.width; ++x) {
                std::uint32_t p = RopUsesPattern(rop) ? BrushPixel(t, brush, x, y) : 0;
                if (p == 0x1000000)
                    continue;
                row[x] = Rop3(rop, p, 0, row[x] & 0xFFFFFF);
            }
        }
    }
    cairo_region_destroy(r);
}

void FillRectDevice(Target& t, const RECT& rect, BrushObj* brush, DWORD rop)
{
    // A rectangle with its edges reversed becomes an empty one and paints nothing.
    cairo_rectangle_int_t rc{rect.left, rect.top, std::max<LONG>(0, rect.right - rect.left),
                             std::max<LONG>(0, rect.bottom - rect.top)};
    cairo_region_t* r = cairo_region_create_rectangle(&rc);
    FillArea(t, r, brush, rop);
    cairo_region_destroy(r);
}

// Applies a colour with a ROP2 wherever an A8 mask (covering `bounds` in surface coordinates)
// is set.
void ApplyMask(Target& t, cairo_surface_t* mask, const cairo_rectangle_int_t& bounds, std::uint32_t color, int rop2,
               BrushObj* brush)
{
    // The mask's pixel (0, 0) stands for the corner of bounds, so both the row and the column are
    // taken relative to it. The mask is borrowed and stays with the caller.
    cairo_surface_flush(mask);
    auto* m = cairo_image_surface_get_data(mask);
    int ms = cairo_image_surface_get_stride(mask);
    cairo_region_t* r = cairo_region_create_rectangle(&bounds);
    cairo_region_intersect(r, t.clip);
    int n = cairo_region_num_rectangles(r);
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t rc;
        cairo_region_get_rectangle(r, i, &rc);
        for (int y = rc.y; y < rc.y + rc.height; ++y) {
            std::uint32_t* row = t.data + y * t.stride;
            const unsigned char* mrow = m + (y - bounds.y) * ms;
            for (int x = rc.x; x < rc.x + rc.width; ++x) {
                // Half coverage is the limit, so a pixel is either drawn fully or left alone.
                if (mrow[x - bounds.x] < 128)
                    continue;
                // With a brush the colour argument is unused; callers pass 0 for it.
                std::uint32_t p = brush ? BrushPixel(t, brush, x, y) : color;
                if (p == 0x1000000)
                    continue;
                row[x] = Rop2(rop2, p, row[x] & 0xFFFFFF);
            }
        }
    }
    cairo_region_destroy(r);
}

// Rasterises a path made by `draw` (in device coordinates of the target) into a mask and
// applies it.
template <class F>
void DrawShape(Target& t, const cairo_rectangle_int_t& bounds, std::uint32_t color, int rop2, BrushObj* brush, F draw)
{
    // The whole shape goes into the mask first, so a pixel that its path crosses twice is still
    // combined once. Under R2_XORPEN a second pass would undo the first.
    cairo_surface_t* mask = MaskOfPath(bounds, draw);
    if (!mask)
        return;
    ApplyMask(t, mask, bounds, color, rop2, brush);
    cairo_surface_destroy(mask);
}

void PlotPixel(Target& t, int x, int y, std::uint32_t color, int rop2)
{
    // Checks the surface and the clip for itself, so callers may pass points that lie anywhere.
    if (x < 0 || y < 0 || x >= t.width || y >= t.height || !cairo_region_contains_point(t.clip, x, y))
        return;
    std::uint32_t& px = t.data[y * t.stride + x];
    px = Rop2(rop2, color, px & 0xFFFFFF);
}

// A line of a one-pixel pen from (x0, y0) to (x1, y1), the last point excluded, with the dash
// pattern of the pen style.
void PlotLine(Target& t, int x0, int y0, int x1, int y1, std::uint32_t color, int rop2, int style)
{
    // Lengths in pixels, alternately drawn and skipped, starting with drawn. The gaps are left
    // untouched, not filled with the background colour.
    static const int dash[] = {18, 6}, dot[] = {3, 3}, dashdot[] = {9, 6, 3, 6}, dashdotdot[] = {9, 3, 3, 3, 3, 3};
    const int* pat = nullptr;
    int patLen = 0;
    switch (style) {
    case PS_DASH: pat = dash; patLen = 2; break;
    case PS_DOT: pat = dot; patLen = 2; break;
    case PS_DASHDOT: pat = dashdot; patLen = 4; break;
    case PS_DASHDOTDOT: pat = dashdotdot; patLen = 6; break;
    default: break;
    }
    int total = 0;
    for (int i = 0; i < patLen; ++i)
        total += pat[i];
    // Counts the pixels along the line whether or not they are drawn, so clipping doesn't shift
    // the dashes.
    int step = 0;
    ForEachLinePixel(x0, y0, x1, y1, false, [&](int x, int y) {
        bool on = true;
        if (pat) {
            // Finds the part of the pattern this step falls in. For a dotted line step 4 passes
            // the first 3 and lands in part 1, a gap; step 7 is 1 after the wrap at 6, back in
            // part 0 and drawn.
            int pos = step % total, seg = 0;
            while (pos >= pat[seg]) {
                pos -= pat[seg];
                ++seg;
            }
            on = (seg % 2) == 0;
        }
        if (on)
            PlotPixel(t, x, y, color, rop2);
        ++step;
    });
}

// Expects a pen to be selected; callers test for null before. The DC pen takes its colour from the
// DC at the time of drawing.
std::uint32_t PenColor(const Target& t)
{
    PenObj* p = t.dc->pen;
    return t.Color(p->isDCPen ? t.dc->dcPen : p->color);
}

void StrokeSegment(Target& t, int x0, int y0, int x1, int y1)
{
    PenObj* p = t.dc->pen;
    if (!p || p->style == PS_NULL)
        return;
    std::uint32_t c = PenColor(t);
    // The end points come in logical coordinates and turn into surface coordinates here, so
    // callers must not add the offset themselves.
    int ax = x0 + t.offset.x, ay = y0 + t.offset.y, bx = x1 + t.offset.x, by = y1 + t.offset.y;
    // Thin pens are plotted pixel by pixel, which also gives them their dash styles. Wider ones
    // are drawn solid with round ends.
    if (p->width <= 1) {
        PlotLine(t, ax, ay, bx, by, c, t.dc->rop2, p->style);
        return;
    }
    int w = p->width;
    // The box grows by the pen width on each side to hold the round ends. From x 10 to 20 with
    // width 3 it starts at 7 and is 17 wide.
    cairo_rectangle_int_t b{std::min(ax, bx) - w, std::min(ay, by) - w, std::abs(bx - ax) + 2 * w + 1,
                            std::abs(by - ay) + 2 * w + 1};
    DrawShape(t, b, c, t.dc->rop2, nullptr, [&](cairo_t* cr) {
        cairo_set_line_width(cr, w);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        // Adding a half aims at pixel centres, as whole numbers in Cairo are the lines between
        // pixels.
        cairo_move_to(cr, ax + 0.5, ay + 0.5);
        cairo_line_to(cr, bx + 0.5, by + 0.5);
        cairo_stroke(cr);
    });
}

}  // namespace velto::win32

using namespace velto::win32;

// ---- Stock objects and creation -------------------------------------------------------------------------

static HGDIOBJ MakeStock(int index)
{
    GdiObject* o = nullptr;
    switch (index) {
    case WHITE_BRUSH: o = new BrushObj(BS_SOLID, RGB(255, 255, 255)); break;
    case LTGRAY_BRUSH: o = new BrushObj(BS_SOLID, RGB(192, 192, 192)); break;
    case GRAY_BRUSH: o = new BrushObj(BS_SOLID, RGB(128, 128, 128)); break;
    case DKGRAY_BRUSH: o = new BrushObj(BS_SOLID, RGB(64, 64, 64)); break;
    case BLACK_BRUSH: o = new BrushObj(BS_SOLID, RGB(0, 0, 0)); break;
    case NULL_BRUSH: o = new BrushObj(BS_NULL, 0); break;
    // The colour given here is not used for painting: isDCBrush makes BrushPixel read the DC's own
    // brush colour.
    case DC_BRUSH: {
        auto* b = new BrushObj(BS_SOLID, RGB(255, 255, 255));
        b->isDCBrush = true;
        o = b;
        break;
    }
    case WHITE_PEN: o = new PenObj(PS_SOLID, 1, RGB(255, 255, 255)); break;
    case BLACK_PEN: o = new PenObj(PS_SOLID, 1, RGB(0, 0, 0)); break;
    case NULL_PEN: o = new PenObj(PS_NULL, 1, 0); break;
    case DC_PEN: {
        auto* p = new PenObj(PS_SOLID, 1, RGB(0, 0, 0));
        p->isDCPen = true;
        o = p;
        break;
    }
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT: o = MakeFontObj(-13, FW_NORMAL, false, "Courier New"); break;
    case ANSI_VAR_FONT:
    case DEFAULT_GUI_FONT: o = MakeFontObj(-11, FW_NORMAL, false, "MS Shell Dlg"); break;
    case SYSTEM_FONT: o = MakeFontObj(-13, FW_BOLD, false, "System"); break;
    default: return nullptr;
    }
    // Set before the object can be looked up. The flag makes DeleteObject answer TRUE without
    // deleting and keeps the object out of GdiObjectCount.
    o->stock = true;
    return Register(o);
}

HGDIOBJ GetStockObject(int index)
{
    // Each object is made on first request and then kept, so repeated calls return the same
    // handle. This lock is separate from gGdiLock, which Register takes while this one is held;
    // taking them the other way round could deadlock.
    static std::mutex m;
    static HGDIOBJ stock[20];
    if (index < 0 || index >= 20)
        return nullptr;
    std::lock_guard<std::mutex> g(m);
    if (!stock[index])
        stock[index] = MakeStock(index);
    return stock[index];
}

HPEN CreatePen(int style, int width, COLORREF color)
{
    // Bits above the line style are dropped, and a width of 0 or less becomes the one-pixel pen.
    return static_cast<HPEN>(static_cast<void*>(Register(new PenObj(style & 0xF, std::max(1, width), color))));
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    return static_cast<HBRUSH>(static_cast<void*>(Register(new BrushObj(BS_SOLID, color))));
}

HBRUSH CreateHatchBrush(int style, COLORREF color)
{
    auto* b = new BrushObj(BS_HATCHED, color);
    b->hatch = style;
    return static_cast<HBRUSH>(static_cast<void*>(Register(b)));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap)
{
    auto* src = Get<BitmapObj>(bitmap, GdiObject::Bitmap);
    if (!src)
        return nullptr;
    auto* b = new BrushObj(BS_PATTERN, 0);
    b->pattern = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
    cairo_t* cr = cairo_create(b->pattern);
    // A bitmap smaller than 8 by 8 is repeated to fill the tile: one 4 wide is painted at x 0 and
    // 4. From a larger one just the top left 8 by 8 is kept. The brush has its own copy, so the
    // bitmap may be deleted afterwards.
    for (int y = 0; y < 8; y += src->heightPx)
        for (int x = 0; x < 8; x += src->widthPx) {
            cairo_set_source_surface(cr, src->surface, x, y);
            cairo_paint(cr);
        }
    cairo_destroy(cr);
    b->monoPattern = src->bpp == 1;
    return static_cast<HBRUSH>(static_cast<void*>(Register(b)));
}

// lbHatch is read according to the style: a hatch number for BS_HATCHED, a bitmap handle for
// BS_PATTERN.
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb)
{
    if (!lb)
        return nullptr;
    switch (lb->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(lb->lbColor);
    case BS_NULL: return static_cast<HBRUSH>(static_cast<void*>(Register(new BrushObj(BS_NULL, 0))));
    case BS_HATCHED: return CreateHatchBrush(static_cast<int>(lb->lbHatch), lb->lbColor);
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
    default: return nullptr;
    }
}

// The result is not registered and so is not yet a handle. Callers register it or keep it as the
// private default bitmap of a DC.
static BitmapObj* NewBitmap(int width, int height, int bpp)
{
    auto* b = new BitmapObj;
    b->widthPx = std::max(1, width);
    b->heightPx = std::max(1, height);
    b->bpp = bpp;
    b->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, b->widthPx, b->heightPx);
    // Cairo reports failure through the status of the surface it returns, not through null. The
    // pointer is cleared before the delete so that the destructor doesn't release the surface
    // again.
    if (cairo_surface_status(b->surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(b->surface);
        b->surface = nullptr;
        delete b;
        return nullptr;
    }
    // New bitmaps are black, as on Windows.
    cairo_t* cr = cairo_create(b->surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return b;
}

HBITMAP CreateBitmap(int width, int height, UINT, UINT bpp, const void* bits)
{
    // Just two formats are kept, monochrome and 32 bits. Both use a 32-bit surface, and bpp
    // decides whether colours are cut to black and white.
    if (width <= 0 || height <= 0 || (bpp != 1 && bpp != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    BitmapObj* b = NewBitmap(width, height, static_cast<int>(bpp));
    if (!b)
        return nullptr;
    if (bits) {
        auto* d = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(b->surface));
        int s = cairo_image_surface_get_stride(b->surface) / 4;
        auto* src = static_cast<const unsigned char*>(bits);
        if (bpp == 1) {
            // Rows of such a bitmap are padded to 2 bytes, not to 4 as in a DIB: 17 pixels take 4
            // bytes. The leftmost pixel is the highest bit.
            int rowBytes = ((width + 15) / 16) * 2;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    d[y * s + x] = (src[y * rowBytes + x / 8] & (0x80 >> (x % 8))) ? 0xFFFFFF : 0;
        } else {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // The bytes are blue, green, red and one unused, in rows from the top without
                    // padding.
                    const unsigned char* p = src + (y * width + x) * 4;
                    d[y * s + x] = (static_cast<std::uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
                }
        }
        cairo_surface_mark_dirty(b->surface);
    }
    return static_cast<HBITMAP>(static_cast<void*>(Register(b)));
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height)
{
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    // A fresh memory DC holds a monochrome bitmap, so a bitmap compatible with it is monochrome as
    // well. To get colour, the caller passes a window DC; an unknown DC also gives 32 bits.
    int bpp = (dc && !dc->window && dc->bitmap && dc->bitmap->bpp == 1) ? 1 : 32;
    // A size of zero or less is not an error here but yields a monochrome bitmap of one pixel.
    if (width <= 0 || height <= 0) {
        width = height = 1;
        bpp = 1;
    }
    BitmapObj* b = NewBitmap(width, height, bpp);
    return b ? static_cast<HBITMAP>(static_cast<void*>(Register(b))) : nullptr;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD)
{
    if (!info || !DibReadable(info->bmiHeader)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    int width = h.biWidth;
    int height = std::abs(h.biHeight);
    auto* b = new BitmapObj;
    b->widthPx = width;
    b->heightPx = height;
    // The depth of the surface and not of the user's bits; dibHeader keeps the real format for the
    // conversions.
    b->bpp = 32;
    b->dib = true;
    b->dibHeader = h;
    b->dibStride = DibStride(h);
    // With BI_BITFIELDS these entries are the three masks and not colours, stored the same way for
    // DibPixel to read.
    b->dibColours.assign(info->bmiColors, info->bmiColors + DibColourCount(h));
    size_t bytes = static_cast<size_t>(b->dibStride) * height;
    b->userBits = std::calloc(1, bytes);
    b->ownsUserBits = true;
    if (h.biHeight > 0 || h.biBitCount != 32 || h.biCompression != BI_RGB) {
        // Cairo rows run top-down at 32 bits: other pixels are a separate buffer, converted in
        // before and out after each drawing call.
        b->separateBits = true;
        b->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    } else {
        // The surface lies directly over the user's memory, so drawing and direct writes meet
        // without conversion. The bits must therefore outlive the surface.
        b->surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(b->userBits), CAIRO_FORMAT_RGB24,
                                                         width, height, width * 4);
    }
    // Both allocations are checked together; the destructor frees whichever of them succeeded.
    if (!b->userBits || cairo_surface_status(b->surface) != CAIRO_STATUS_SUCCESS) {
        delete b;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (b->separateBits)
        b->PullUserBits();  // index 0 (or black) everywhere
    if (bits)
        *bits = b->userBits;
    return static_cast<HBITMAP>(static_cast<void*>(Register(b)));
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage)
{
    if (!header || header->biWidth <= 0 || header->biHeight == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The size comes from the header argument, while the format of the pixels is described by
    // info.
    HBITMAP bm = CreateCompatibleBitmap(hdc, header->biWidth, std::abs(header->biHeight));
    // Without CBM_INIT the bitmap is returned black. If pixels were asked for and no row could be
    // copied, the bitmap is deleted again so that the caller doesn't get a blank one.
    if (bm && (init & CBM_INIT) && bits && info &&
        SetDIBits(hdc, bm, 0, static_cast<UINT>(std::abs(info->bmiHeader.biHeight)), bits, info, usage) == 0) {
        DeleteObject(bm);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return bm;
}

// ---- Device contexts -----------------------------------------------------------------------------------

namespace velto::win32 {
static void InitDC(DCObj* dc)
{
    // The selection counts are not raised here, as these are stock objects, and DeleteObject
    // answers for those before it looks at the count.
    dc->pen = Get<PenObj>(GetStockObject(BLACK_PEN), GdiObject::Pen);
    dc->brush = Get<BrushObj>(GetStockObject(WHITE_BRUSH), GdiObject::Brush);
    dc->font = Get<FontObj>(GetStockObject(SYSTEM_FONT), GdiObject::Font);
}

HDC CreateWindowDC(Window* w, bool clientArea, const cairo_region_t* limit)
{
    auto* dc = new DCObj;
    InitDC(dc);
    dc->window = w;
    dc->clientArea = clientArea;
    // Copied, so the caller keeps its own region and may destroy it. The window itself is
    // borrowed.
    if (limit)
        dc->limit = cairo_region_copy(limit);
    return static_cast<HDC>(static_cast<void*>(Register(dc)));
}

HDC CreateScreenDC()
{
    HDC hdc = CreateCompatibleDC(nullptr);
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    // A memory DC starts with a monochrome bitmap. It is replaced by a 32-bit one, so that bitmaps
    // created to match the screen come out in colour.
    delete dc->defaultBitmap;
    dc->defaultBitmap = NewBitmap(1, 1, 32);
    dc->defaultBitmap->stock = true;
    dc->bitmap = dc->defaultBitmap;
    return hdc;
}

void ReleaseWindowDC(HDC hdc)
{
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    // A DC without a window was made as a memory DC and owns a default bitmap, which DeleteDC
    // frees.
    if (dc && !dc->window) {
        DeleteDC(hdc);
        return;
    }
    if (!dc)
        return;
    Unregister(dc);
    delete dc;
}

cairo_surface_t* SurfaceOfDC(HDC hdc, POINT* offset)
{
    // The surface is borrowed from the window or bitmap behind the DC and must not be destroyed by
    // the caller. The offset is what to add to logical coordinates to reach its pixels.
    Target t(hdc);
    if (!t.dc)
        return nullptr;
    if (offset)
        *offset = t.offset;
    return t.surface;
}

cairo_region_t* DeviceClipOfDC(HDC hdc)
{
    Target t(hdc);
    // The caller owns the region in both cases. The copy is needed because the Target destroys its
    // own clip on return.
    return t.dc ? cairo_region_copy(t.clip) : cairo_region_create();
}
}  // namespace velto::win32

HDC CreateCompatibleDC(HDC)
{
    auto* dc = new DCObj;
    InitDC(dc);
    dc->memory = true;
    // A memory DC can be drawn on before a bitmap is selected, and this single monochrome pixel is
    // what it draws on. It belongs to the DC and is never registered.
    dc->defaultBitmap = NewBitmap(1, 1, 1);
    dc->defaultBitmap->stock = true;
    dc->bitmap = dc->defaultBitmap;
    return static_cast<HDC>(static_cast<void*>(Register(dc)));
}

BOOL DeleteDC(HDC hdc)
{
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    if (!dc)
        return FALSE;
    // Unties a bitmap that is still selected; otherwise DeleteObject would go on refusing it after
    // the DC is gone.
    if (dc->bitmap && dc->bitmap != dc->defaultBitmap)
        dc->bitmap->selectedIn = nullptr;
    // Gives back the holds that SelectObject placed on these objects, so that their owners can
    // delete them.
    for (GdiObject* o : {static_cast<GdiObject*>(dc->pen), static_cast<GdiObject*>(dc->brush), static_cast<GdiObject*>(dc->font)})
        if (o)
            --o->selections;
    delete dc->defaultBitmap;
    Unregister(dc);
    delete dc;
    return TRUE;
}

int SaveDC(HDC hdc)
{
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    if (!dc)
        return 0;
    DCObj::Saved s;
    s.pen = dc->pen;
    s.brush = dc->brush;
    s.font = dc->font;
    s.text = dc->text;
    s.bk = dc->bk;
    s.bkMode = dc->bkMode;
    s.rop2 = dc->rop2;
    s.stretchMode = dc->stretchMode;
    s.align = dc->align;
    s.pos = dc->pos;
    s.viewportOrg = dc->viewportOrg;
    s.windowOrg = dc->windowOrg;
    s.brushOrg = dc->brushOrg;
    // A copy, because the DC's own clip can be changed or freed before the state is restored.
    s.clip = dc->clip ? cairo_region_copy(dc->clip) : nullptr;
    // The saved state counts as one more selection, so a pen that was replaced after SaveDC still
    // can't be deleted while RestoreDC would bring it back.
    for (GdiObject* o : {static_cast<GdiObject*>(s.pen), static_cast<GdiObject*>(s.brush), static_cast<GdiObject*>(s.font)})
        if (o)
            ++o->selections;
    dc->saved.push_back(s);
    // The number of the new level, counted from 1, which RestoreDC takes as a positive level.
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int level)
{
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    if (!dc || dc->saved.empty())
        return FALSE;
    int n = static_cast<int>(dc->saved.size());
    // Negative levels count back from the newest: with 3 saved, -1 means level 3 and -2 means
    // level 2. Zero works out as n + 1 or as 0 and is refused below, as is any level that was not
    // saved.
    int target = level < 0 ? n + level + 1 : level;
    if (target < 1 || target > n)
        return FALSE;
    // Levels above the target are thrown away with their holds and clips, without being applied.
    while (static_cast<int>(dc->saved.size()) > target) {
        DCObj::Saved& s = dc->saved.back();
        for (GdiObject* o : {static_cast<GdiObject*>(s.pen), static_cast<GdiObject*>(s.brush), static_cast<GdiObject*>(s.font)})
            if (o)
                --o->selections;
        if (s.clip)
            cairo_region_destroy(s.clip);
        dc->saved.pop_back();
    }
    // Copied out before pop_back, as a reference into the vector would dangle.
    DCObj::Saved s = dc->saved.back();
    dc->saved.pop_back();
    // Just the outgoing objects lose a hold. Those coming back bring the one taken by SaveDC, so
    // their count must not be raised again.
    for (GdiObject* o : {static_cast<GdiObject*>(dc->pen), static_cast<GdiObject*>(dc->brush), static_cast<GdiObject*>(dc->font)})
        if (o)
            --o->selections;
    dc->pen = s.pen;
    dc->brush = s.brush;
    dc->font = s.font;
    dc->text = s.text;
    dc->bk = s.bk;
    dc->bkMode = s.bkMode;
    dc->rop2 = s.rop2;
    dc->stretchMode = s.stretchMode;
    dc->align = s.align;
    dc->pos = s.pos;
    dc->viewportOrg = s.viewportOrg;
    dc->windowOrg = s.windowOrg;
    dc->brushOrg = s.brushOrg;
    if (dc->clip)
        cairo_region_destroy(dc->clip);
    // The saved region passes to the DC as it is, which is why the old clip is destroyed first and
    // the saved one is not.
    dc->clip = s.clip;
    return TRUE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object)
{
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    GdiObject* o = GdiOf(object);
    if (!dc || !o)
        return nullptr;
    // Puts the object in its slot, moves the selection count from the old one to the new and
    // returns the old one. Selecting the object that is already there leaves its count the same.
    auto swap = [](auto*& slot, auto* value) -> HGDIOBJ {
        auto* old = slot;
        if (old)
            --old->selections;
        slot = value;
        ++value->selections;
        return old;
    };
    switch (o->kind) {
    case GdiObject::Pen: return swap(dc->pen, static_cast<PenObj*>(o));
    case GdiObject::Brush: return swap(dc->brush, static_cast<BrushObj*>(o));
    case GdiObject::Font: return swap(dc->font, static_cast<FontObj*>(o));
    case GdiObject::Bitmap: {
        auto* b = static_cast<BitmapObj*>(o);
        // Bitmaps fit memory DCs alone and can be in one DC at a time. Selecting the bitmap into
        // the DC that holds it already is allowed.
        if (!dc->memory || (b->selectedIn && b->selectedIn != dc))
            return nullptr;
        BitmapObj* old = dc->bitmap;
        if (old && old != dc->defaultBitmap)
            old->selectedIn = nullptr;
        dc->bitmap = b;
        b->selectedIn = dc;
        // A clip set for the previous bitmap doesn't carry over to one that may have another size.
        if (dc->clip) {
            cairo_region_destroy(dc->clip);
            dc->clip = nullptr;
        }
        return old == dc->defaultBitmap ? static_cast<HGDIOBJ>(static_cast<void*>(old)) : old;
    }
    // For a region the answer is the result code of SelectClipRgn dressed up as a handle, not a
    // previous object.
    case GdiObject::Region: return reinterpret_cast<HGDIOBJ>(static_cast<LONG_PTR>(SelectClipRgn(hdc, static_cast<HRGN>(object))));
    default: return nullptr;
    }
}

BOOL DeleteObject(HGDIOBJ object)
{
    GdiObject* o = GdiOf(object);
    if (!o)
        return FALSE;
    // Programs may delete stock objects without harm: the call succeeds and the object stays.
    if (o->stock)
        return TRUE;
    if (o->kind == GdiObject::DC)
        return FALSE;
    // An object still selected into a device context is not deleted.
    if (o->selections > 0)
        return FALSE;
    // Bitmaps record the DC that holds them instead of a count, so they need a test of their own.
    if (o->kind == GdiObject::Bitmap && static_cast<BitmapObj*>(o)->selectedIn)
        return FALSE;
    Unregister(o);
    delete o;
    return TRUE;
}

DWORD GetObjectType(HGDIOBJ object)
{
    GdiObject* o = GdiOf(object);
    if (!o)
        return 0;
    if (o->kind == GdiObject::DC)
        return static_cast<DCObj*>(o)->memory ? OBJ_MEMDC : OBJ_DC;
    // The kind is returned as it is, so the values of GdiObject's kinds have to equal the OBJ_
    // constants.
    return static_cast<DWORD>(o->kind);
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type)
{
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    if (!dc)
        return nullptr;
    switch (type) {
    case OBJ_PEN: return dc->pen;
    case OBJ_BRUSH: return dc->brush;
    case OBJ_FONT: return dc->font;
    case OBJ_BITMAP: return dc->bitmap;
    default: return nullptr;
    }
}

BOOL GdiFlush() { return TRUE; }

int GetDeviceCaps(HDC hdc, int index)
{
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    switch (index) {
    // An unknown or null DC is answered as a 32-bit display; the other values don't depend on the
    // DC at all.
    case BITSPIXEL: return (dc && dc->memory && dc->bitmap && dc->bitmap->bpp == 1) ? 1 : 32;
    case PLANES: return 1;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case HORZRES: return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES: return GetSystemMetrics(SM_CYSCREEN);
    case NUMCOLORS: return -1;
    case RASTERCAPS: return 0x0001 | 0x0008 | 0x0800 | 0x7E99;
    case TECHNOLOGY: return 1;
    default: return 0;
    }
}

// Forms the whole body of a setter: it declares locals and ends in a return, so nothing can follow
// it. A parameter of the setter must not be called dc or old. An invalid DC returns 0.
#define DC_FIELD(hdc, field, value)                    \
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);         \
    if (!dc)                                           \
        return 0;                                      \
    auto old = dc->field;                              \
    dc->field = value;                                 \
    return old

COLORREF SetTextColor(HDC hdc, COLORREF c) { DC_FIELD(hdc, text, c); }
COLORREF SetBkColor(HDC hdc, COLORREF c) { DC_FIELD(hdc, bk, c); }
int SetBkMode(HDC hdc, int m) { DC_FIELD(hdc, bkMode, m); }
int SetROP2(HDC hdc, int m) { DC_FIELD(hdc, rop2, m); }
int SetStretchBltMode(HDC hdc, int m) { DC_FIELD(hdc, stretchMode, m); }
UINT SetTextAlign(HDC hdc, UINT a) { DC_FIELD(hdc, align, a); }
COLORREF SetDCBrushColor(HDC hdc, COLORREF c) { DC_FIELD(hdc, dcBrush, c); }
COLORREF SetDCPenColor(HDC hdc, COLORREF c) { DC_FIELD(hdc, dcPen, c); }

#define DC_GET(hdc, field, bad)                \
    auto* dc = Get<DCObj>(hdc, GdiObject::DC); \
    return dc ? dc->field : bad

COLORREF GetTextColor(HDC hdc) { DC_GET(hdc, text, CLR_INVALID); }
COLORREF GetBkColor(HDC hdc) { DC_GET(hdc, bk, CLR_INVALID); }
int GetBkMode(HDC hdc) { DC_GET(hdc, bkMode, 0); }
int GetROP2(HDC hdc) { DC_GET(hdc, rop2, 0); }
int GetStretchBltMode(HDC hdc) { DC_GET(hdc, stretchMode, 0); }
UINT GetTextAlign(HDC hdc) { DC_GET(hdc, align, GDI_ERROR); }

static BOOL GetPointField(HDC hdc, POINT DCObj::*field, LPPOINT p)
{
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    if (!dc || !p)
        return FALSE;
    *p = dc->*field;
    return TRUE;
}

// One body for the origins and the current position, chosen by a pointer to the member. The old
// value is written out before the new one is stored, and old may be null.
static BOOL SetPointField(HDC hdc, POINT DCObj::*field, int x, int y, LPPOINT old, bool relative)
{
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    if (!dc)
        return FALSE;
    if (old)
        *old = dc->*field;
    if (relative)
        dc->*field = {(dc->*field).x + x, (dc->*field).y + y};
    else
        dc->*field = {x, y};
    return TRUE;
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) { return SetPointField(hdc, &DCObj::viewportOrg, x, y, old, false); }
BOOL OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) { return SetPointField(hdc, &DCObj::viewportOrg, x, y, old, true); }
BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old) { return SetPointField(hdc, &DCObj::windowOrg, x, y, old, false); }
BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old) { return SetPointField(hdc, &DCObj::brushOrg, x, y, old, false); }

BOOL GetViewportOrgEx(HDC hdc, LPPOINT p) { return GetPointField(hdc, &DCObj::viewportOrg, p); }

BOOL GetWindowOrgEx(HDC hdc, LPPOINT p) { return GetPointField(hdc, &DCObj::windowOrg, p); }

BOOL LPtoDP(HDC hdc, LPPOINT points, int count)
{
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    if (!dc)
        return FALSE;
    for (int i = 0; i < count; ++i) {
        // There is no scaling, just the two origins: with viewport origin 10 and window origin 4,
        // x = 1 becomes 7. The result is relative to the DC's own corner; the place of the window
        // within its surface is added in Target.
        points[i].x += dc->viewportOrg.x - dc->windowOrg.x;
        points[i].y += dc->viewportOrg.y - dc->windowOrg.y;
    }
    return TRUE;
}

BOOL DPtoLP(HDC hdc, LPPOINT points, int count)
{
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    if (!dc)
        return FALSE;
    for (int i = 0; i < count; ++i) {
        // The exact inverse of LPtoDP, so a point sent through both comes back unchanged.
        points[i].x -= dc->viewportOrg.x - dc->windowOrg.x;
        points[i].y -= dc->viewportOrg.y - dc->windowOrg.y;
    }
    return TRUE;
}

// ---- Bitmap access ---------------------------------------------------------------------------------------

int GetObjectA(HGDIOBJ object, int size, LPVOID out)
{
    GdiObject* o = GdiOf(object);
    if (!o)
        return 0;
    switch (o->kind) {
    case GdiObject::Bitmap: {
        auto* b = static_cast<BitmapObj*>(o);
        // A monochrome row is padded to 2 bytes, so 20 pixels take 4 bytes. The address of the
        // bits is given for DIB sections alone.
        BITMAP bm{0, b->widthPx, b->heightPx, b->bpp == 1 ? ((b->widthPx + 15) / 16) * 2 : b->widthPx * 4, 1,
                  static_cast<WORD>(b->bpp), b->dib ? b->userBits : nullptr};
        // A DIB section reports the format of the program's own bits, not that of the 32-bit
        // surface behind them.
        if (b->dib) {
            bm.bmWidthBytes = b->dibStride;
            bm.bmBitsPixel = b->dibHeader.biBitCount;
        }
        // Without a buffer the answer is the size one would need.
        if (!out)
            return sizeof bm;
        std::memcpy(out, &bm, std::min<size_t>(static_cast<size_t>(size), sizeof bm));
        return std::min<int>(size, sizeof bm);
    }
    case GdiObject::Font: {
        auto* f = static_cast<FontObj*>(o);
        if (!out)
            return sizeof(LOGFONTA);
        std::memcpy(out, &f->lf, std::min<size_t>(static_cast<size_t>(size), sizeof(LOGFONTA)));
        return std::min<int>(size, sizeof(LOGFONTA));
    }
    case GdiObject::Brush: {
        auto* b = static_cast<BrushObj*>(o);
        LOGBRUSH lb{b->style, b->color, static_cast<ULONG_PTR>(b->hatch)};
        if (!out)
            return sizeof lb;
        std::memcpy(out, &lb, std::min<size_t>(static_cast<size_t>(size), sizeof lb));
        return std::min<int>(size, sizeof lb);
    }
    default: return 0;
    }
}

int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT)
{
    auto* b = Get<BitmapObj>(bitmap, GdiObject::Bitmap);
    if (!b || !info)
        return 0;
    BITMAPINFOHEADER& h = info->bmiHeader;
    // A call without a buffer is a question: the header is filled in with the bitmap's own size
    // and depth, ready for a second call.
    if (!bits) {
        h.biWidth = b->widthPx;
        h.biHeight = b->heightPx;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(b->bpp);
        h.biCompression = BI_RGB;
        h.biSizeImage = static_cast<DWORD>(((b->widthPx * b->bpp + 31) / 32) * 4 * b->heightPx);
        return b->heightPx;
    }
    // The width has to match because rows are copied without scaling or cropping. Other depths are
    // refused.
    if (h.biWidth != b->widthPx || (h.biBitCount != 32 && h.biBitCount != 24 && h.biBitCount != 1))
        return 0;
    if (b->separateBits)
        b->PullUserBits();
    cairo_surface_flush(b->surface);
    auto* src = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(b->surface));
    int ss = cairo_image_surface_get_stride(b->surface) / 4;
    bool topDown = h.biHeight < 0;
    int rows = std::abs(h.biHeight);
    int rowBytes = ((b->widthPx * h.biBitCount + 31) / 32) * 4;
    auto* out = static_cast<unsigned char*>(bits);
    UINT copied = 0;
    for (UINT i = 0; i < lines; ++i) {
        int scan = static_cast<int>(start + i);  // scan 0 is the bottom row of a bottom-up image
        if (scan >= rows || scan >= b->heightPx)
            break;
        // In a bitmap 10 rows high, scan 0 is row 9 for a bottom-up request and row 0 for a
        // top-down one.
        int y = topDown ? scan : b->heightPx - 1 - scan;
        // The first scan asked for goes to the start of the buffer, whatever its number is.
        unsigned char* row = out + i * rowBytes;
        // The pixels are merged into the bytes with OR, so old contents of the buffer have to be
        // cleared first. Pixels that aren't black become 1.
        if (h.biBitCount == 1)
            std::memset(row, 0, static_cast<size_t>(rowBytes));
        for (int x = 0; x < b->widthPx; ++x) {
            std::uint32_t p = src[y * ss + x];
            if (h.biBitCount == 32) {
                row[x * 4] = p & 0xFF;
                row[x * 4 + 1] = (p >> 8) & 0xFF;
                row[x * 4 + 2] = (p >> 16) & 0xFF;
                row[x * 4 + 3] = 0;
            } else if (h.biBitCount == 24) {
                row[x * 3] = p & 0xFF;
                row[x * 3 + 1] = (p >> 8) & 0xFF;
                row[x * 3 + 2] = (p >> 16) & 0xFF;
            } else if ((p & 0xFFFFFF) != 0) {
                row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
            }
        }
        ++copied;
    }
    if (h.biBitCount == 1) {
        info->bmiColors[0] = {0, 0, 0, 0};
    }
    return static_cast<int>(copied);
}

int SetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT)
{
    auto* b = Get<BitmapObj>(bitmap, GdiObject::Bitmap);
    if (!b || !info || !bits)
        return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (!DibReadable(h))
        return 0;
    // Just part of the image may be replaced here, while PushUserBits writes back all of it. The
    // rest must therefore be current before the copy.
    if (b->separateBits)
        b->PullUserBits();
    cairo_surface_flush(b->surface);
    auto* dst = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(b->surface));
    int ds = cairo_image_surface_get_stride(b->surface) / 4;
    bool topDown = h.biHeight < 0;
    int rowBytes = DibStride(h);
    // A DIB wider than the bitmap is cropped on the right; a narrower one leaves the remaining
    // columns as they were.
    int width = std::min<int>(h.biWidth, b->widthPx);
    auto* in = static_cast<const unsigned char*>(bits);
    UINT copied = 0;
    for (UINT i = 0; i < lines; ++i) {
        int scan = static_cast<int>(start + i);
        if (scan >= b->heightPx || scan >= std::abs(h.biHeight))
            break;
        // A bottom-up image is lined up with the bottom of the bitmap: 4 rows put into a bitmap of
        // 10 fill rows 9 up to 6. A top-down one fills rows 0 to 3.
        int y = topDown ? scan : b->heightPx - 1 - scan;
        const unsigned char* row = in + static_cast<size_t>(i) * rowBytes;
        for (int x = 0; x < width; ++x) {
            std::uint32_t p = DibPixel(h, info->bmiColors, row, x);
            dst[y * ds + x] = b->bpp == 1 ? MonoOf(FromPixel(p)) : p;
        }
        ++copied;
    }
    cairo_surface_mark_dirty(b->surface);
    if (b->separateBits)
        b->PushUserBits();
    return static_cast<int>(copied);
}

LONG GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits)
{
    auto* b = Get<BitmapObj>(bitmap, GdiObject::Bitmap);
    if (!b || !bits)
        return 0;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = b->widthPx;
    // Negative for top-down, as this function hands out rows from the top.
    info.bmiHeader.biHeight = -b->heightPx;
    info.bmiHeader.biBitCount = static_cast<WORD>(b->bpp);
    // GetDIBits pads rows to 4 bytes and this function to 2, so rows are repacked through tmp. A
    // monochrome row of 10 pixels takes 4 bytes there and 2 here.
    int rowBytes = b->bpp == 1 ? ((b->widthPx + 15) / 16) * 2 : b->widthPx * 4;
    std::vector<unsigned char> tmp(static_cast<size_t>(((b->widthPx * b->bpp + 31) / 32) * 4 * b->heightPx));
    GetDIBits(nullptr, bitmap, 0, static_cast<UINT>(b->heightPx), tmp.data(), &info, DIB_RGB_COLORS);
    int dibRow = ((b->widthPx * b->bpp + 31) / 32) * 4;
    LONG n = 0;
    // Stops before a row that would not fit completely, so the result is a whole number of rows
    // and may be less than size.
    for (int y = 0; y < b->heightPx && n + rowBytes <= size; ++y, n += rowBytes)
        std::memcpy(static_cast<unsigned char*>(bits) + n, tmp.data() + y * dibRow, static_cast<size_t>(rowBytes));
    return n;
}

namespace velto::win32 {
std::map<UINT, HBITMAP>& BitmapResources()
{
    static auto* m = new std::map<UINT, HBITMAP>;
    return *m;
}
// A second bitmap for the same id takes the place of the first, whose handle is not deleted here.
void SetBitmapResource(UINT id, HBITMAP bitmap) { BitmapResources()[id] = bitmap; }
}  // namespace velto::win32

HBITMAP LoadBitmapA(HINSTANCE, LPCSTR name)
{
    // The program's bitmaps come with its compiled resources, installed by id.
    auto it = IS_INTRESOURCE(name) ? BitmapResources().find(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)))
                                   : BitmapResources().end();
    // A name given as text is not found, since the table knows numeric ids alone. The handle is
    // looked up again in case the bitmap has been deleted since.
    auto* b = it == BitmapResources().end() ? nullptr : Get<BitmapObj>(it->second, GdiObject::Bitmap);
    if (!b) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // The caller gets a bitmap of its own and can delete it without harming the one in the table.
    HBITMAP copy = CreateBitmap(b->widthPx, b->heightPx, 1, static_cast<UINT>(b->bpp), nullptr);
    auto* c = Get<BitmapObj>(copy, GdiObject::Bitmap);
    if (b->separateBits)
        b->PullUserBits();
    cairo_t* cr = cairo_create(c->surface);
    cairo_set_source_surface(cr, b->surface, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    return copy;
}

// ---- Blits ------------------------------------------------------------------------------------------------

namespace {

// The source pixel at (sx, sy) of a source target, converted for the destination.
struct SourceReader {
    // The Target is borrowed from Blit and must outlive the reader. Coordinates are surface
    // pixels, and a point outside the source reads as false, which leaves the destination pixel as
    // it is.
    Target* src = nullptr;
    std::vector<std::uint32_t> copy;  // a copy when source and destination share a surface
    int copyX = 0, copyY = 0, copyW = 0, copyH = 0;
    // From monochrome to colour, 0 takes the destination's text colour and 1 its background
    // colour. The other way, pixels equal to the source DC's background colour become white and
    // the rest black.
    bool convertMonoToColour = false, convertColourToMono = false;
    std::uint32_t monoZero = 0, monoOne = 0xFFFFFF, srcBk = 0;

    bool Read(int sx, int sy, std::uint32_t* out) const
    {
        std::uint32_t p;
        if (!copy.empty()) {
            if (sx < copyX || sy < copyY || sx >= copyX + copyW || sy >= copyY + copyH)
                return false;
            p = copy[static_cast<size_t>((sy - copyY) * copyW + (sx - copyX))];
        } else {
            if (sx < 0 || sy < 0 || sx >= src->width || sy >= src->height)
                return false;
            p = src->data[sy * src->stride + sx] & 0xFFFFFF;
        }
        if (convertMonoToColour)
            p = p ? monoOne : monoZero;
        else if (convertColourToMono)
            p = p == srcBk ? 0xFFFFFF : 0;
        *out = p;
        return true;
    }
};

BOOL Blit(HDC dest, int x, int y, int width, int height, HDC source, int srcX, int srcY, int srcWidth, int srcHeight,
          DWORD rop, int transparentRgb = -1)
{
    // These two flags are not part of the raster operation and would keep Rop3 from matching the
    // common codes.
    rop &= ~(NOMIRRORBITMAP | CAPTUREBLT);
    // A transparent copy reads the source whatever the operation says. When no source is needed,
    // the source DC may be null.
    bool useSrc = RopUsesSource(rop) || transparentRgb >= 0;
    Target d(dest);
    if (!d.dc)
        return FALSE;
    std::unique_ptr<Target> s;
    SourceReader reader;
    if (useSrc) {
        if (!source)
            return FALSE;
        s = std::make_unique<Target>(source);
        if (!s->dc)
            return FALSE;
        reader.src = s.get();
        reader.convertMonoToColour = s->mono && !d.mono;
        reader.convertColourToMono = !s->mono && d.mono;
        reader.monoZero = ToPixel(d.dc->text);
        reader.monoOne = ToPixel(d.dc->bk);
        reader.srcBk = ToPixel(s->dc->bk);
        int ax = srcX + s->offset.x, ay = srcY + s->offset.y;
        // Pixels written early in the loop could be read again as source, as when scrolling. The
        // source rectangle is therefore copied first. Two windows under one top-level window share
        // a surface too.
        if (s->surface == d.surface) {
            // A negative source size runs left or up from the start, so the corners are sorted
            // before they are cut to the surface.
            int x0 = std::max(0, std::min(ax, ax + srcWidth)), y0 = std::max(0, std::min(ay, ay + srcHeight));
            int x1 = std::min(s->width, std::max(ax, ax + srcWidth)), y1 = std::min(s->height, std::max(ay, ay + srcHeight));
            reader.copyX = x0;
            reader.copyY = y0;
            reader.copyW = std::max(0, x1 - x0);
            reader.copyH = std::max(0, y1 - y0);
            reader.copy.resize(static_cast<size_t>(reader.copyW) * reader.copyH);
            for (int yy = 0; yy < reader.copyH; ++yy)
                for (int xx = 0; xx < reader.copyW; ++xx)
                    reader.copy[static_cast<size_t>(yy * reader.copyW + xx)] = s->data[(y0 + yy) * s->stride + x0 + xx] & 0xFFFFFF;
            // An empty copy tells Read to use the live surface. One dummy pixel with a size of 0
            // by 0 makes the reads fail instead, as is right for a source wholly outside.
            if (reader.copy.empty())
                reader.copy.push_back(0), reader.copyW = reader.copyH = 0;
        }
        // From here on the source position is in surface coordinates, as Read expects.
        srcX = ax;
        srcY = ay;
    }
    int dx0 = x + d.offset.x, dy0 = y + d.offset.y;
    bool mirrorX = width < 0, mirrorY = height < 0;
    // A negative width extends to the left: x = 50 with width -20 covers 30 to 49. The rectangle
    // is made positive and the read order is reversed further down, so the leftmost pixel reads
    // offset 19.
    if (mirrorX) {
        dx0 += width;
        width = -width;
    }
    if (mirrorY) {
        dy0 += height;
        height = -height;
    }
    cairo_rectangle_int_t rc{dx0, dy0, width, height};
    cairo_region_t* r = cairo_region_create_rectangle(&rc);
    cairo_region_intersect(r, d.clip);
    int n = cairo_region_num_rectangles(r);
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t c;
        cairo_region_get_rectangle(r, i, &c);
        for (int yy = c.y; yy < c.y + c.height; ++yy) {
            std::uint32_t* row = d.data + yy * d.stride;
            int ry = yy - dy0;
            if (mirrorY)
                ry = height - 1 - ry;
            // Samples the source at the centre of each destination row, in whole numbers.
            // Stretching 2 rows to 4 reads rows 0, 0, 1, 1; shrinking 4 to 2 reads rows 1 and 3.
            int sy = srcY + static_cast<int>((static_cast<long long>(ry) * 2 + 1) * srcHeight / (2LL * height));
            // Integer division rounds towards zero, which is the wrong way for a source that runs
            // upwards. With -4 rows onto 4, the first is floor(-0.5) = -1, the row just above the
            // start.
            if (srcHeight < 0)
                sy = srcY + static_cast<int>(std::floor((ry + 0.5) * srcHeight / static_cast<double>(height)));
            for (int xx = c.x; xx < c.x + c.width; ++xx) {
                int rx = xx - dx0;
                if (mirrorX)
                    rx = width - 1 - rx;
                std::uint32_t sp = 0;
                if (useSrc) {
                    int sx = srcX + static_cast<int>((static_cast<long long>(rx) * 2 + 1) * srcWidth / (2LL * width));
                    if (srcWidth < 0)
                        sx = srcX + static_cast<int>(std::floor((rx + 0.5) * srcWidth / static_cast<double>(width)));
                    if (!reader.Read(sx, sy, &sp))
                        continue;
                    // The comparison comes after any conversion, so the key has to match the
                    // colour as the destination would receive it.
                    if (transparentRgb >= 0 && sp == static_cast<std::uint32_t>(transparentRgb))
                        continue;
                }
                std::uint32_t pp = RopUsesPattern(rop) ? BrushPixel(d, d.dc->brush, xx, yy) : 0;
                // In the gaps of a transparent hatch the existing pixel stands in for the pattern,
                // so the source still takes part in the operation.
                if (pp == 0x1000000)
                    pp = row[xx] & 0xFFFFFF;
                row[xx] = transparentRgb >= 0 ? sp : Rop3(rop, pp, sp, row[xx] & 0xFFFFFF);
            }
        }
    }
    cairo_region_destroy(r);
    return TRUE;
}

}  // namespace

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop)
{
    return Blit(dest, x, y, width, height, src, srcX, srcY, width, height, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight,
                DWORD rop)
{
    if (width == 0 || height == 0 || srcWidth == 0 || srcHeight == 0)
        return TRUE;
    return Blit(dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, rop);
}

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop)
{
    // There is no source DC to read from, so operations that need one are refused.
    if (RopUsesSource(rop))
        return FALSE;
    return Blit(hdc, x, y, width, height, nullptr, 0, 0, width, height, rop);
}

BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                    int srcHeight, UINT transparent)
{
    // ToPixel yields at most 24 bits, so the cast can't produce a negative number, which would
    // mean no transparent colour.
    return Blit(dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, SRCCOPY,
                static_cast<int>(ToPixel(transparent)));
}

BOOL MaskBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, HBITMAP mask, int maskX,
             int maskY, DWORD rop)
{
    if (!mask)
        return BitBlt(dest, x, y, width, height, src, srcX, srcY, rop & 0xFFFFFF);
    // Foreground ROP where the mask is 1, background ROP (the high byte) where it is 0.
    auto* m = Get<BitmapObj>(mask, GdiObject::Bitmap);
    if (!m)
        return FALSE;
    // The background code keeps the low word of the foreground. For 0xAACC0020 fore is 0xCC0020
    // and back is 0xAA0020, which matches no named code. Rop3 then uses the 0xAA byte, which keeps
    // the destination.
    DWORD fore = rop & 0x00FFFFFF, back = ((rop >> 8) & 0x00FF0000) | (rop & 0xFFFF);
    HDC mdc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mdc, mask);
    // Each pixel is a separate blit with its own operation and its own pair of Targets, so the
    // cost grows quickly with the area.
    for (int yy = 0; yy < height; ++yy)
        for (int xx = 0; xx < width; ++xx) {
            bool one = GetPixel(mdc, maskX + xx, maskY + yy) != 0;
            Blit(dest, x + xx, y + yy, 1, 1, src, srcX + xx, srcY + yy, 1, 1, one ? fore : back);
        }
    SelectObject(mdc, old);
    DeleteDC(mdc);
    return TRUE;
}

static HBITMAP BitmapFromDIB(const void* bits, const BITMAPINFO* info)
{
    if (!DibReadable(info->bmiHeader))
        return nullptr;
    // Converted to 32 bits whatever the depth of the image. The caller owns the bitmap and has to
    // delete it.
    HBITMAP bm = CreateBitmap(info->bmiHeader.biWidth, std::abs(info->bmiHeader.biHeight), 1, 32, nullptr);
    if (bm)
        SetDIBits(nullptr, bm, 0, static_cast<UINT>(std::abs(info->bmiHeader.biHeight)), bits, info, DIB_RGB_COLORS);
    return bm;
}

int StretchDIBits(HDC hdc, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                  const void* bits, const BITMAPINFO* info, UINT, DWORD rop)
{
    if (!info || !bits)
        return 0;
    HBITMAP bm = BitmapFromDIB(bits, info);
    if (!bm)
        return 0;
    HDC mdc = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(mdc, bm);
    // DIB source coordinates count from the bottom for a bottom-up image.
    int h = std::abs(info->bmiHeader.biHeight);
    // Turns the bottom-based source position into a top-based one. In an image 100 rows high, 20
    // rows from srcY 10 start at row 100 - 10 - 20 = 70.
    int sy = info->bmiHeader.biHeight > 0 ? h - srcY - srcHeight : srcY;
    StretchBlt(hdc, x, y, width, height, mdc, srcX, sy, srcWidth, srcHeight, rop);
    SelectObject(mdc, old);
    // The DC goes before the bitmap, because DeleteObject refuses a bitmap that is still selected.
    DeleteDC(mdc);
    DeleteObject(bm);
    return height;
}

int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD width, DWORD height, int srcX, int srcY, UINT, UINT scanLines,
                      const void* bits, const BITMAPINFO* info, UINT usage)
{
    if (StretchDIBits(hdc, x, y, static_cast<int>(width), static_cast<int>(height), srcX, srcY, static_cast<int>(width),
                      static_cast<int>(height), bits, info, usage, SRCCOPY) == 0)
        return 0;
    return static_cast<int>(scanLines);
}

// ---- Lines and shapes --------------------------------------------------------------------------------------

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old) { return SetPointField(hdc, &DCObj::pos, x, y, old, false); }

BOOL GetCurrentPositionEx(HDC hdc, LPPOINT p) { return GetPointField(hdc, &DCObj::pos, p); }

BOOL LineTo(HDC hdc, int x, int y)
{
    Target t(hdc);
    if (!t.dc)
        return FALSE;
    // The end point is not plotted by a thin pen. The next LineTo starts there and draws it, so
    // joined lines touch that pixel once, which matters for XOR drawing.
    StrokeSegment(t, t.dc->pos.x, t.dc->pos.y, x, y);
    t.dc->pos = {x, y};
    return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count)
{
    Target t(hdc);
    if (!t.dc || count < 2)
        return FALSE;
    // Works from the points alone and neither uses nor moves the current position, unlike LineTo.
    for (int i = 1; i < count; ++i)
        StrokeSegment(t, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
    return TRUE;
}

static cairo_rectangle_int_t BoundsOf(const Target& t, int l, int tp, int r, int b, int extra)
{
    // Accepts corners in either order and counts both edges as inside. From 10 to 20 with extra 1
    // the box starts at 9 and is 13 wide.
    int x0 = std::min(l, r) + t.offset.x - extra, y0 = std::min(tp, b) + t.offset.y - extra;
    int x1 = std::max(l, r) + t.offset.x + extra, y1 = std::max(tp, b) + t.offset.y + extra;
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

BOOL Polygon(HDC hdc, const POINT* points, int count)
{
    Target t(hdc);
    if (!t.dc || count < 2)
        return FALSE;
    // The extent of the points sizes the mask for the interior.
    int l = points[0].x, r = l, tp = points[0].y, b = tp;
    for (int i = 1; i < count; ++i) {
        l = std::min<int>(l, points[i].x);
        r = std::max<int>(r, points[i].x);
        tp = std::min<int>(tp, points[i].y);
        b = std::max<int>(b, points[i].y);
    }
    if (t.dc->brush && t.dc->brush->style != BS_NULL)
        DrawShape(t, BoundsOf(t, l, tp, r, b, 1), 0, R2_COPYPEN == t.dc->rop2 ? R2_COPYPEN : t.dc->rop2, t.dc->brush,
                  [&](cairo_t* cr) {
                      cairo_move_to(cr, points[0].x + t.offset.x, points[0].y + t.offset.y);
                      for (int i = 1; i < count; ++i)
                          cairo_line_to(cr, points[i].x + t.offset.x, points[i].y + t.offset.y);
                      cairo_close_path(cr);
                      cairo_fill(cr);
                  });
    // The remainder leads the last point back to the first, which closes the outline. It is drawn
    // after the interior and lies on top of it.
    for (int i = 0; i < count; ++i)
        StrokeSegment(t, points[i].x, points[i].y, points[(i + 1) % count].x, points[(i + 1) % count].y);
    return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom)
{
    Target t(hdc);
    if (!t.dc)
        return FALSE;
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    PenObj* p = t.dc->pen;
    bool pen = p && p->style != PS_NULL;
    // The interior starts inside the outline, so the two don't combine on the same pixel under an
    // XOR operation. From 10 to 20 with a one-pixel pen, the outline is at 10 and 19 and the
    // interior runs from 11 to 18.
    int w = pen ? p->width : 0;
    // The interior (right and bottom edges excluded, as GDI does).
    RECT inner{left + t.offset.x + w, top + t.offset.y + w, right + t.offset.x - w, bottom + t.offset.y - w};
    // Without a pen the interior also takes in the left and top edges, but stops one pixel earlier
    // at the right and bottom.
    if (!pen)
        inner = {left + t.offset.x, top + t.offset.y, right + t.offset.x - 1, bottom + t.offset.y - 1};
    if (t.dc->brush && t.dc->brush->style != BS_NULL && inner.right > inner.left && inner.bottom > inner.top) {
        cairo_rectangle_int_t rc{inner.left, inner.top, inner.right - inner.left, inner.bottom - inner.top};
        // A completely filled mask sends the rectangle through ApplyMask, which honours the DC's
        // ROP2; FillArea takes a ROP3 instead.
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, rc.width, rc.height);
        cairo_t* cr = cairo_create(mask);
        cairo_paint(cr);
        cairo_destroy(cr);
        ApplyMask(t, mask, rc, 0, t.dc->rop2, t.dc->brush);
        cairo_surface_destroy(mask);
    }
    if (pen) {
        std::uint32_t c = PenColor(t);
        // A thick pen is drawn as nested one-pixel rings going inwards, until the width is used up
        // or the rings meet in the middle.
        for (int i = 0; i < w; ++i) {
            int l = left + i, tp = top + i, r = right - 1 - i, b = bottom - 1 - i;
            if (r < l || b < tp)
                break;
            int ox = t.offset.x, oy = t.offset.y;
            // The sides run clockwise, and each leaves its last pixel to the next one. In a ring
            // at least two pixels wide and high the corners are thus drawn once.
            PlotLine(t, l + ox, tp + oy, r + ox, tp + oy, c, t.dc->rop2, p->style);
            PlotLine(t, r + ox, tp + oy, r + ox, b + oy, c, t.dc->rop2, p->style);
            if (b > tp)
                PlotLine(t, r + ox, b + oy, l + ox, b + oy, c, t.dc->rop2, p->style);
            if (r > l)
                PlotLine(t, l + ox, b + oy, l + ox, tp + oy, c, t.dc->rop2, p->style);
            // A ring of a single pixel has four sides of no length, so the pixel is plotted by
            // itself.
            if (r == l && b == tp)
                PlotPixel(t, l + ox, tp + oy, c, t.dc->rop2);
        }
    }
    return TRUE;
}

void velto::win32::RoundedPath(cairo_t* cr, double l, double t, double r, double b, double rw, double rh)
{
    // Radii beyond half the side would make the corners overlap. If either one is not positive,
    // the shape is a plain rectangle.
    rw = std::min(rw, (r - l) / 2);
    rh = std::min(rh, (b - t) / 2);
    if (rw <= 0 || rh <= 0) {
        cairo_rectangle(cr, l, t, r - l, b - t);
        return;
    }
    cairo_save(cr);
    // Keeps Cairo from joining the current point to the first corner with a line.
    cairo_new_sub_path(cr);
    auto corner = [&](double cx, double cy, double a0) {
        // A unit quarter circle scaled to rw by rh gives an elliptical corner. The scale is undone
        // straight away so that it doesn't distort the width of a later stroke.
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rw, rh);
        cairo_arc(cr, 0, 0, 1, a0, a0 + M_PI / 2);
        cairo_restore(cr);
    };
    // Clockwise from the top right. Cairo joins the end of one arc to the start of the next, which
    // makes the straight sides.
    corner(r - rw, t + rh, -M_PI / 2);
    corner(r - rw, b - rh, 0);
    corner(l + rw, b - rh, M_PI / 2);
    corner(l + rw, t + rh, M_PI);
    cairo_close_path(cr);
    cairo_restore(cr);
}

static BOOL RoundShape(HDC hdc, int left, int top, int right, int bottom, double rw, double rh)
{
    Target t(hdc);
    if (!t.dc)
        return FALSE;
    double l = left + t.offset.x, tp = top + t.offset.y, r = right + t.offset.x, b = bottom + t.offset.y;
    cairo_rectangle_int_t bounds = BoundsOf(t, left, top, right, bottom, 2);
    PenObj* p = t.dc->pen;
    bool pen = p && p->style != PS_NULL;
    if (t.dc->brush && t.dc->brush->style != BS_NULL)
        DrawShape(t, bounds, 0, t.dc->rop2, t.dc->brush, [&](cairo_t* cr) {
            RoundedPath(cr, l + 0.5, tp + 0.5, r - 0.5, b - 0.5, rw, rh);
            cairo_fill(cr);
        });
    if (pen)
        DrawShape(t, bounds, PenColor(t), t.dc->rop2, nullptr, [&](cairo_t* cr) {
            cairo_set_line_width(cr, p->width);
            // A stroke spreads to both sides of its path, so the path is moved in by half the pen.
            // With width 4 and left 10 the path runs at 12 and the line covers 10 to 14.
            double h = p->width / 2.0;
            RoundedPath(cr, l + h, tp + h, r - h, b - h, rw, rh);
            cairo_stroke(cr);
        });
    return TRUE;
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height)
{
    // The arguments are the full width and height of the corner ellipse, so they are halved to
    // radii.
    return RoundShape(hdc, left, top, right, bottom, width / 2.0, height / 2.0);
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom)
{
    // Radii of half the sides leave no straight part between the corners, which turns the rounded
    // rectangle into an ellipse.
    return RoundShape(hdc, left, top, right, bottom, std::abs(right - left) / 2.0, std::abs(bottom - top) / 2.0);
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush)
{
    Target t(hdc);
    if (!t.dc || !rect)
        return 0;
    BrushObj* b;
    // A small number in place of a handle means a system colour index plus one: 6 stands for index
    // 5. Adding one keeps index 0 apart from a null brush.
    if (reinterpret_cast<ULONG_PTR>(brush) <= 31 && brush)
        b = Get<BrushObj>(GetSysColorBrush(static_cast<int>(reinterpret_cast<ULONG_PTR>(brush)) - 1), GdiObject::Brush);
    else
        b = Get<BrushObj>(brush, GdiObject::Brush);
    if (!b)
        return 0;
    RECT r = *rect;
    OffsetRect(&r, t.offset.x, t.offset.y);
    FillRectDevice(t, r, b, PATCOPY);
    return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush)
{
    Target t(hdc);
    auto* b = Get<BrushObj>(brush, GdiObject::Brush);
    if (!t.dc || !rect || !b || rect->right <= rect->left || rect->bottom <= rect->top)
        return 0;
    RECT r = *rect;
    OffsetRect(&r, t.offset.x, t.offset.y);
    // Four strips one pixel thick. The corners are covered twice, which doesn't show as the brush
    // is copied and not combined. The DC's pen and ROP2 have no part in it.
    FillRectDevice(t, {r.left, r.top, r.right, r.top + 1}, b, PATCOPY);
    FillRectDevice(t, {r.left, r.bottom - 1, r.right, r.bottom}, b, PATCOPY);
    FillRectDevice(t, {r.left, r.top, r.left + 1, r.bottom}, b, PATCOPY);
    FillRectDevice(t, {r.right - 1, r.top, r.right, r.bottom}, b, PATCOPY);
    return 1;
}

BOOL InvertRect(HDC hdc, const RECT* rect)
{
    Target t(hdc);
    if (!t.dc || !rect)
        return FALSE;
    RECT r = *rect;
    OffsetRect(&r, t.offset.x, t.offset.y);
    // No brush is needed, as DSTINVERT reads the destination alone. Inverting the same rectangle
    // again restores it.
    FillRectDevice(t, r, nullptr, DSTINVERT);
    return TRUE;
}

BOOL DrawFocusRect(HDC hdc, const RECT* rect)
{
    Target t(hdc);
    if (!t.dc || !rect)
        return FALSE;
    RECT r = *rect;
    OffsetRect(&r, t.offset.x, t.offset.y);
    // One counter runs through all four sides, so the dots alternate evenly round the corners.
    // They are drawn with XOR, so a second call with the same rectangle removes them.
    int i = 0;
    auto dot = [&](int x, int y) {
        if ((i++ & 1) == 0)
            PlotPixel(t, x, y, 0xFFFFFF, R2_XORPEN);
    };
    for (int x = r.left; x < r.right; ++x)
        dot(x, r.top);
    // Each further side starts one pixel on from the corner that was just visited, since XOR would
    // undo a pixel drawn twice.
    for (int y = r.top + 1; y < r.bottom; ++y)
        dot(r.right - 1, y);
    for (int x = r.right - 2; x >= r.left; --x)
        dot(x, r.bottom - 1);
    for (int y = r.bottom - 2; y > r.top; --y)
        dot(r.left, y);
    return TRUE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color)
{
    Target t(hdc);
    if (!t.dc)
        return CLR_INVALID;
    int px = x + t.offset.x, py = y + t.offset.y;
    if (px < 0 || py < 0 || px >= t.width || py >= t.height || !cairo_region_contains_point(t.clip, px, py))
        return CLR_INVALID;
    t.data[py * t.stride + px] = t.Color(color);
    // Read back from the surface, so on a monochrome bitmap the caller learns that its colour
    // became black or white. The DC's ROP2 is not applied.
    return FromPixel(t.data[py * t.stride + px]);
}

COLORREF GetPixel(HDC hdc, int x, int y)
{
    Target t(hdc);
    if (!t.dc)
        return CLR_INVALID;
    int px = x + t.offset.x, py = y + t.offset.y;
    // A point hidden by the clip is refused like one outside the surface, since it may belong to
    // another window.
    if (px < 0 || py < 0 || px >= t.width || py >= t.height || !cairo_region_contains_point(t.clip, px, py))
        return CLR_INVALID;
    return FromPixel(t.data[py * t.stride + px]);
}

BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags)
{
    if (!rect)
        return FALSE;
    RECT r = *rect;
    // Draws one ring, tl on the top and left and br on the bottom and right, then shrinks r by a
    // pixel so that the next call lands inside it. The bottom and right strips come later and so
    // take the corners they share with the others.
    auto line = [&](COLORREF tl, COLORREF br) {
        HBRUSH a = CreateSolidBrush(tl), b = CreateSolidBrush(br);
        if (flags & BF_TOP) {
            RECT e{r.left, r.top, r.right, r.top + 1};
            FillRect(hdc, &e, a);
        }
        if (flags & BF_LEFT) {
            RECT e{r.left, r.top, r.left + 1, r.bottom};
            FillRect(hdc, &e, a);
        }
        if (flags & BF_BOTTOM) {
            RECT e{r.left, r.bottom - 1, r.right, r.bottom};
            FillRect(hdc, &e, b);
        }
        if (flags & BF_RIGHT) {
            RECT e{r.right - 1, r.top, r.right, r.bottom};
            FillRect(hdc, &e, b);
        }
        DeleteObject(a);
        DeleteObject(b);
        InflateRect(&r, -1, -1);
    };
    COLORREF hi = GetSysColor(COLOR_BTNHIGHLIGHT), light = GetSysColor(COLOR_3DLIGHT),
             shadow = GetSysColor(COLOR_BTNSHADOW), dark = GetSysColor(COLOR_3DDKSHADOW);
    // The outer ring has to come first, since the rectangle shrinks with each ring drawn. If
    // neither outer flag is set, the inner ring lies on the edge itself.
    if (edge & BDR_RAISEDOUTER)
        line(light, dark);
    else if (edge & BDR_SUNKENOUTER)
        line(shadow, hi);
    if (edge & BDR_RAISEDINNER)
        line(hi, shadow);
    else if (edge & BDR_SUNKENINNER)
        line(dark, light);
    // Hands back what is left inside the rings, for the caller to draw its content in.
    if (flags & BF_ADJUST)
        *rect = r;
    return TRUE;
}
