// QuickDraw on the Win32 layer's raster. Every port owns a device context of the Win32 layer (a
// window's client area or an offscreen world's memory context); a drawing call converts local
// coordinates to that context's pixels, clips to the port's visible and clip regions and
// combines pixels with the port's transfer mode.

#include "platform/toolbox/quickdraw/QTML.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/WinBackend.h"

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace velto::win32;

namespace {

// The Win32 side of a port, reached through its native field. A window port sets hwnd and leaves
// both bitmap fields null; an offscreen world has bitmaps and no hwnd, and a null hwnd is how the
// functions below tell the two apart. The struct must stay where it was allocated, since the
// address of its pixmap serves as a key in PixMapPorts.
struct PortImpl {
    HWND hwnd = nullptr;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    PixMap pixmap{};
    // A PixMapHandle points to a pointer: the port hands out &master, and master points at pixmap.
    // Such a handle is good as long as this struct lives.
    PixMap* master = nullptr;
    // Set between BeginUpdate and EndUpdate, null otherwise.
    RgnHandle savedVis = nullptr;
    void* windowProc = nullptr;
    // The port's own highlight colour (HiliteColor); the program's while none is set.
    RGBColor hilite{};
    bool hiliteSet = false;
};

GrafPtr gPort = nullptr;
// Ports by HWND, entered by CreatePortAssociation and removed by DestroyPortAssociation. The map
// is allocated on first use and not destroyed, so lookups still work while static objects are torn
// down at exit.
std::map<const void*, GrafPtr>& WindowPorts()
{
    static auto* m = new std::map<const void*, GrafPtr>;
    return *m;
}
// Ports by the address of the pixmap inside their PortImpl. CopyBits receives bare BitMap pointers
// and finds the device contexts through this map; FreePort takes the entry out.
std::map<const void*, GrafPtr>& PixMapPorts()
{
    static auto* m = new std::map<const void*, GrafPtr>;
    return *m;
}
RGBColor gHilite{0, 0x7800, 0xD700};
bool gHiliteSet = false;

PortImpl* Impl(GrafPtr p) { return p ? static_cast<PortImpl*>(p->native) : nullptr; }

// ---- Regions -------------------------------------------------------------------------------------

cairo_region_t* Shape(RgnHandle r) { return static_cast<cairo_region_t*>((*r)->shape); }

// Brings a region's record in line with its cairo shape. Code that changes a shape has to end
// here, because GetRegionBounds reads rgnBBox and not the shape. rgnSize is 10 for an empty or
// rectangular region, otherwise 10 plus 8 for each rectangle: three rectangles give 34. It is held
// at 0x7FF0 for very complex shapes.
void Sync(RgnHandle r)
{
    cairo_region_t* s = Shape(r);
    int n = cairo_region_num_rectangles(s);
    cairo_rectangle_int_t e;
    cairo_region_get_extents(s, &e);
    if (n == 0)
        (*r)->rgnBBox = {0, 0, 0, 0};
    else
        (*r)->rgnBBox = {static_cast<SInt16>(e.y), static_cast<SInt16>(e.x), static_cast<SInt16>(e.y + e.height),
                         static_cast<SInt16>(e.x + e.width)};
    (*r)->rgnSize = static_cast<UInt16>(n <= 1 ? 10 : std::min(10 + 8 * n, 0x7FF0));
}

// Takes over s and destroys the shape held before, so s must be a region of its own and not the
// one already in the handle. The caller must not destroy s afterwards.
void SetShape(RgnHandle r, cairo_region_t* s)
{
    cairo_region_destroy(Shape(r));
    (*r)->shape = s;
    Sync(r);
}

// An inverted rectangle gets size 0, not a negative one: left 10 and right 5 become x 10, width 0.
// The subtraction is done in int, so a span wider than 32767 still fits.
cairo_rectangle_int_t CR(const Rect& r)
{
    return {r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top)};
}

cairo_region_t* RectShape(const Rect& r)
{
    cairo_rectangle_int_t c = CR(r);
    return cairo_region_create_rectangle(&c);
}

// The clip of a fresh port: it spans nearly the whole 16-bit range and so holds nothing back until
// SetClip or ClipRect narrows it. The caller owns the region.
RgnHandle WideOpen()
{
    RgnHandle r = NewRgn();
    SetRectRgn(r, -32767, -32767, 32767, 32767);
    return r;
}

// ---- Colours and patterns --------------------------------------------------------------------------

std::uint32_t Pixel(const RGBColor& c)
{
    // Keeps the high byte of each 16-bit component in the layout 0xRRGGBB: {0, 0x7800, 0xD700}
    // gives 0x0078D7.
    return (static_cast<std::uint32_t>(c.red >> 8) << 16) | (static_cast<std::uint32_t>(c.green >> 8) << 8) | (c.blue >> 8);
}

// Repeats each byte so that full intensity stays full: 0xFF becomes 0xFFFF, and 0xD7 becomes
// 0xD7D7. Pixel() turns the result back into the same value.
RGBColor FromPixel24(std::uint32_t p)
{
    auto up = [](std::uint32_t b) { return static_cast<UInt16>((b << 8) | b); };
    return {up((p >> 16) & 0xFF), up((p >> 8) & 0xFF), up(p & 0xFF)};
}

RGBColor Classic(long c)
{
    // Numbers without a case of their own, blackColor among them, give black.
    switch (c) {
    case whiteColor: return {0xFFFF, 0xFFFF, 0xFFFF};
    case redColor: return {0xDD6B, 0x08C2, 0x06A2};
    case greenColor: return {0, 0x8000, 0x11B0};
    case blueColor: return {0, 0, 0xD400};
    case cyanColor: return {0x0241, 0xAB54, 0xEAFF};
    case magentaColor: return {0xF2D7, 0x0856, 0x84EC};
    case yellowColor: return {0xFC00, 0xF37D, 0x052F};
    default: return {0, 0, 0};
    }
}

constexpr Pattern kBlack{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
// A 0 bit stands for the back colour, so copying this pattern fills with the port's background,
// whatever colour that is.
constexpr Pattern kWhite{{0, 0, 0, 0, 0, 0, 0, 0}};

// The highlight of the port being drawn: its own colour, else the program's, else the system's.
std::uint32_t HilitePixel()
{
    if (const PortImpl* p = Impl(gPort); p && p->hiliteSet)
        return Pixel(p->hilite);
    if (!gHiliteSet)
        return ToPixel(GetSysColor(COLOR_HIGHLIGHT));
    return Pixel(gHilite);
}

// What a fill uses: a plain pattern or a colour pattern.
struct Ink {
    const Pattern* pat = &kBlack;
    PixPat* pix = nullptr;  // a colour pattern (patType 1) when set
};

// The ink points into the port and its pattern, so it is for use at once, before either changes. A
// colour pattern counts only with patType 1; with another type the 8-byte pnPat is drawn.
Ink PenInk(GrafPtr p)
{
    Ink k;
    k.pat = &p->pnPat;
    if (p->pnPixPat && *p->pnPixPat && (*p->pnPixPat)->patType == 1)
        k.pix = *p->pnPixPat;
    return k;
}

Ink BackInk(GrafPtr p)
{
    Ink k;
    k.pat = &p->bkPat;
    if (p->bkPixPat && *p->bkPixPat && (*p->bkPixPat)->patType == 1)
        k.pix = *p->bkPixPat;
    return k;
}

// ---- Drawing on a port ----------------------------------------------------------------------------

void SyncWindowPort(GrafPtr p)
{
    PortImpl* i = Impl(p);
    if (!i || !i->hwnd)
        return;
    RECT c;
    if (!GetClientRect(i->hwnd, &c))
        return;
    // A client rectangle starts at (0, 0), so its right and bottom are the width and height.
    int w = c.right, h = c.bottom;
    if (p->portRect.right - p->portRect.left == w && p->portRect.bottom - p->portRect.top == h)
        return;
    Rect old = p->portRect;
    // The top-left stays because SetOrigin may have moved it: with left 50 and a client width of
    // 300, right becomes 350.
    p->portRect.right = static_cast<SInt16>(p->portRect.left + w);
    p->portRect.bottom = static_cast<SInt16>(p->portRect.top + h);
    i->pixmap.bounds = p->portRect;
    // A visible region that was the whole port follows the new size.
    cairo_region_t* oldShape = RectShape(old);
    if (cairo_region_equal(Shape(p->visRgn), oldShape))
        RectRgn(p->visRgn, &p->portRect);
    cairo_region_destroy(oldShape);
}

// A drawing target for a port: the raster, the clip in surface pixels, and the shift from local
// coordinates to surface pixels.
struct PortTarget {
    explicit PortTarget(GrafPtr port, RgnHandle extraMask = nullptr) : p(port), t(Impl(port) ? Impl(port)->dc : nullptr)
    {
        if (!t.dc)
            return;
        // With offset 0 and a port rectangle starting at 100, dx is -100 and local x 130 falls on
        // surface x 30.
        dx = t.offset.x - p->portRect.left;
        dy = t.offset.y - p->portRect.top;
        // The regions are in local coordinates, so copies are shifted before they narrow t.clip;
        // the port's own regions stay as they are. A null mask is passed over.
        for (RgnHandle r : {p->visRgn, p->clipRgn, extraMask}) {
            if (!r)
                continue;
            cairo_region_t* s = cairo_region_copy(Shape(r));
            cairo_region_translate(s, dx, dy);
            cairo_region_intersect(t.clip, s);
            cairo_region_destroy(s);
        }
        fg = t.mono ? MonoPixel(p->rgbFgColor) : Pixel(p->rgbFgColor);
        bg = t.mono ? MonoPixel(p->rgbBkColor) : Pixel(p->rgbBkColor);
    }
    // Picks white when the average of the components reaches half: pure yellow gives 43690 and is
    // white, pure red gives 21845 and is black.
    static std::uint32_t MonoPixel(const RGBColor& c)
    {
        return (c.red / 3 + c.green / 3 + c.blue / 3) >= 0x8000 ? 0xFFFFFF : 0;
    }
    // False when the port is null or has no device context. The other members, dx, fg and the
    // clip, are set up only when this holds, so callers test it before drawing.
    bool ok() const { return t.dc != nullptr; }

    // Applies a pattern transfer mode over an area (surface pixels).
    void Paint(const cairo_region_t* area, const Ink& ink, int mode)
    {
        cairo_region_t* r = cairo_region_copy(area);
        cairo_region_intersect(r, t.clip);
        int n = cairo_region_num_rectangles(r);
        std::uint32_t hi = HilitePixel();
        if (mode == kProgramHiliteMode)
            mode = hilite;
        // Source modes are accepted as pen modes: srcCopy becomes patCopy and srcOr becomes patOr,
        // and the switch below needs to know just the pattern forms.
        if (mode >= srcCopy && mode <= notSrcBic)
            mode += patCopy;
        // A solid pattern copied or or-ed is the fore colour on every pixel.
        bool solid = !ink.pix && (mode == patCopy || mode == patOr);
        for (int b = 0; b < 8 && solid; ++b)
            solid = ink.pat->pat[b] == 0xFF;
        // The pattern and the old pixels play no part here, so whole runs can be filled.
        if (solid) {
            for (int k = 0; k < n; ++k) {
                cairo_rectangle_int_t rc;
                cairo_region_get_rectangle(r, k, &rc);
                for (int y = rc.y; y < rc.y + rc.height; ++y)
                    std::fill_n(t.data + y * t.stride + rc.x, rc.width, fg);
            }
            cairo_region_destroy(r);
            return;
        }
        for (int k = 0; k < n; ++k) {
            cairo_rectangle_int_t rc;
            cairo_region_get_rectangle(r, k, &rc);
            for (int y = rc.y; y < rc.y + rc.height; ++y) {
                std::uint32_t* row = t.data + y * t.stride;
                // Patterns are aligned to the surface origin and not to the shape, so neighbouring
                // shapes join without a seam. The double modulo keeps the row in 0 to 7 left of or
                // above the origin too: -3 gives 5.
                UInt8 bits = ink.pat->pat[((y - t.origin.y) % 8 + 8) % 8];
                for (int x = rc.x; x < rc.x + rc.width; ++x) {
                    int col = ((x - t.origin.x) % 8 + 8) % 8;
                    // The highest bit of a pattern byte is the leftmost pixel.
                    bool on = (bits >> (7 - col)) & 1;
                    std::uint32_t ink1 = fg;
                    if (ink.pix) {
                        // A colour pattern holds 8 rows of 8 colours, row by row, and has no off
                        // pixels.
                        ink1 = Pixel(ink.pix->colors[(((y - t.origin.y) % 8 + 8) % 8) * 8 + col]);
                        on = true;
                    }
                    std::uint32_t& px = row[x];
                    // Colours are compared and inverted in their low 24 bits; the top byte of a
                    // raster pixel is left out.
                    std::uint32_t d = px & 0xFFFFFF;
                    switch (mode) {
                    case patOr: if (on) px = ink1; break;
                    case patXor: if (on) px = d ^ 0xFFFFFF; break;
                    case patBic: if (on) px = bg; break;
                    case notPatCopy: px = on ? bg : ink1; break;
                    case notPatOr: if (!on) px = ink1; break;
                    case notPatXor: if (!on) px = d ^ 0xFFFFFF; break;
                    case notPatBic: if (!on) px = bg; break;
                    case hilite:
                        if (on) {
                            // Swaps background and highlight and leaves other colours alone, so
                            // text stays readable and a second pass over the same area restores
                            // it.
                            if (d == bg)
                                px = hi;
                            else if (d == hi)
                                px = bg;
                        }
                        break;
                    default: px = on ? ink1 : bg; break;  // patCopy and the arithmetic modes
                    }
                }
            }
        }
        cairo_region_destroy(r);
    }

    // Flips the 24 colour bits within the clip without regard to pen mode or colours. A second
    // call over the same area restores the pixels.
    void Invert(const cairo_region_t* area)
    {
        cairo_region_t* r = cairo_region_copy(area);
        cairo_region_intersect(r, t.clip);
        int n = cairo_region_num_rectangles(r);
        for (int k = 0; k < n; ++k) {
            cairo_rectangle_int_t rc;
            cairo_region_get_rectangle(r, k, &rc);
            for (int y = rc.y; y < rc.y + rc.height; ++y)
                for (int x = rc.x; x < rc.x + rc.width; ++x)
                    t.data[y * t.stride + x] ^= 0xFFFFFF;
        }
        cairo_region_destroy(r);
    }

    // A local shape moved to surface pixels.
    cairo_region_t* ToSurface(const cairo_region_t* local) const
    {
        // The result is a new region that the caller destroys; the local one is untouched.
        cairo_region_t* s = cairo_region_copy(local);
        cairo_region_translate(s, dx, dy);
        return s;
    }

    GrafPtr p;
    Target t;
    int dx = 0, dy = 0;
    std::uint32_t fg = 0, bg = 0xFFFFFF;
};

// The current port, or null. A window port is first fitted to its window's client area, so a call
// that gets its port here sees the size after a resize.
GrafPtr Current()
{
    if (gPort)
        SyncWindowPort(gPort);
    return gPort;
}

// ow and oh are the full width and height of the corner ovals, halved to radii for the path.
// Passing the rectangle's own width and height makes a complete oval. The caller owns the region.
cairo_region_t* OvalShape(const Rect& r, double ow, double oh)
{
    return velto::win32::RegionOfPath(CR(r), [&](cairo_t* cr) {
        double l = r.left, t = r.top, rt = r.right, b = r.bottom;
        velto::win32::RoundedPath(cr, l, t, rt, b, ow / 2, oh / 2);
        cairo_fill(cr);
    });
}

// The frame of a shape: the shape less its inside shrunk by the pen size.
cairo_region_t* FrameOf(const cairo_region_t* shape, int ph, int pv)
{
    // A pixel stays inside only if the shape also covers its neighbours up to the pen size on the
    // four sides. The shifts go up one pixel at a time so that a gap narrower than the pen is
    // noticed too. For a 10 x 10 square at 0 and a pen 2 wide and 1 high, the inside is x 2 to 8,
    // y 1 to 9, and the frame is what remains.
    cairo_region_t* inner = cairo_region_copy(shape);
    for (int k = 1; k <= std::max(ph, pv); ++k)
        for (auto [x, y] : {std::pair{std::min(k, ph), 0}, std::pair{-std::min(k, ph), 0}, std::pair{0, std::min(k, pv)},
                            std::pair{0, -std::min(k, pv)}}) {
            cairo_region_t* s = cairo_region_copy(shape);
            cairo_region_translate(s, x, y);
            cairo_region_intersect(inner, s);
            cairo_region_destroy(s);
        }
    cairo_region_t* f = cairo_region_copy(shape);
    cairo_region_subtract(f, inner);
    cairo_region_destroy(inner);
    return f;
}

enum Verb { kFrame, kPaint, kErase, kInvert, kFill };

// The common end of the shape calls. It takes over `local` and destroys it on each path, so a
// caller with a region to keep passes a copy. The shape is in local coordinates; PortTarget moves
// it to the surface and clips it.
void DoShape(cairo_region_t* local, Verb verb, const Pattern* fill = nullptr)
{
    GrafPtr p = Current();
    if (!p) {
        cairo_region_destroy(local);
        return;
    }
    PortTarget pt(p);
    if (!pt.ok()) {
        cairo_region_destroy(local);
        return;
    }
    // A frame becomes a ring here and is then painted like a solid shape, with the same pen
    // pattern and mode. A pen of size 0 leaves an empty ring.
    if (verb == kFrame) {
        cairo_region_t* f = FrameOf(local, std::max<int>(0, p->pnSize.h), std::max<int>(0, p->pnSize.v));
        cairo_region_destroy(local);
        local = f;
    }
    cairo_region_t* s = pt.ToSurface(local);
    cairo_region_destroy(local);
    switch (verb) {
    case kFrame:
    case kPaint:
        // A hidden pen stops frames and paints. Erasing, inverting and filling do not use the pen
        // and go ahead.
        if (p->pnVis >= 0)
            pt.Paint(s, PenInk(p), p->pnMode);
        break;
    case kErase: pt.Paint(s, BackInk(p), patCopy); break;
    case kInvert: pt.Invert(s); break;
    case kFill: {
        Ink k;
        k.pat = fill ? fill : &kBlack;
        pt.Paint(s, k, patCopy);
        break;
    }
    }
    cairo_region_destroy(s);
}

void InitPort(GrafPtr p, const Rect& r)
{
    // Clears the whole record, native included, so the callers attach their PortImpl after this
    // call. Fields not set below, such as the font number and pnVis, start at 0.
    std::memset(p, 0, sizeof *p);
    // The two top bits mark a colour port; IsPortColor tests for them.
    p->portVersion = static_cast<SInt16>(0xC000);
    p->portRect = r;
    p->visRgn = NewRgn();
    RectRgn(p->visRgn, &r);
    p->clipRgn = WideOpen();
    p->bkPat = kWhite;
    p->pnPat = kBlack;
    p->rgbFgColor = {0, 0, 0};
    p->rgbBkColor = {0xFFFF, 0xFFFF, 0xFFFF};
    p->fgColor = blackColor;
    p->bkColor = whiteColor;
    p->pnSize = {1, 1};
    p->pnMode = patCopy;
    p->txMode = srcOr;
}

// Frees what the two kinds of port have in common. The device context and bitmap are not released
// here: DisposeGWorld and DestroyPortAssociation do that first, while the PortImpl still exists.
void FreePort(GrafPtr p)
{
    PortImpl* i = Impl(p);
    DisposeRgn(p->visRgn);
    DisposeRgn(p->clipRgn);
    if (i) {
        if (i->savedVis)
            DisposeRgn(i->savedVis);
        // Without this CopyBits could find a deleted port under the old pixmap address.
        PixMapPorts().erase(&i->pixmap);
        delete i;
    }
    // Drawing calls after this find no current port and do nothing.
    if (gPort == p)
        gPort = nullptr;
    delete p;
}

// ---- Fonts --------------------------------------------------------------------------------------

std::vector<std::string>& FontNames()
{
    static auto* v = new std::vector<std::string>;
    return *v;
}

std::string FaceOfNumber(short n)
{
    switch (n) {
    case systemFont:
    case applFont: return "Tahoma";
    case newYork:
    case times: return "Times New Roman";
    case geneva: return "Geneva";
    case monaco: return "Monaco";
    case helvetica: return "Helvetica";
    case courier: return "Courier New";
    case symbol: return "Symbol";
    default: break;
    }
    // Numbers from 1024 up index the names that GetFNum has collected: 1025 is the second one.
    // Numbers without a face of their own fall back to Tahoma.
    if (n >= 1024 && static_cast<size_t>(n - 1024) < FontNames().size())
        return FontNames()[static_cast<size_t>(n - 1024)];
    return "Tahoma";
}

FontSpec SpecOf(GrafPtr p)
{
    FontSpec s;
    s.face = FaceOfNumber(p->txFont);
    // A text size of 0, as a fresh port has it, means 12 pixels.
    s.pixelSize = p->txSize > 0 ? p->txSize : 12;
    s.weight = (p->txFace & bold) ? FW_BOLD : FW_NORMAL;
    s.italic = (p->txFace & italic) != 0;
    s.underline = (p->txFace & underline) != 0;
    // Face names are compared in lower case. The prefix test takes in "Wingdings 2" as well as
    // "Wingdings".
    std::string lower = s.face;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A face of glyph numbers takes its bytes as they are, as a symbol font does.
    s.symbol = lower.rfind("wingdings", 0) == 0 || lower == "webdings" || IsGlyphNamedFace(s.face);
    return s;
}

// The characters of a text in the current port's font: Mac Roman, except in a symbol font, whose
// characters are the byte values themselves (the font's own glyph numbers).
std::u32string MacText(const void* text, int count)
{
    if (gPort && SpecOf(gPort).symbol) {
        std::u32string out;
        const auto* b = static_cast<const unsigned char*>(text);
        // A negative count gives an empty text here, as the clamp below does for ordinary fonts.
        for (int i = 0; i < count; ++i) out.push_back(b[i]);
        return out;
    }
    return DecodeText(CP_MACROMAN, static_cast<const char*>(text), std::max(0, count));
}

std::string PString(ConstStr255Param s) { return s ? std::string(reinterpret_cast<const char*>(s + 1), s[0]) : std::string(); }

}  // namespace

// ---- Ports -------------------------------------------------------------------------------------------

void GetPort(GrafPtr* port)
{
    if (port)
        *port = gPort;
}

void SetPort(GrafPtr port) { gPort = port; }

void GetGWorld(CGrafPtr* port, GDHandle* device)
{
    if (port)
        *port = gPort;
    if (device)
        *device = nullptr;
}

void SetGWorld(CGrafPtr port, GDHandle) { gPort = port; }

void SetOrigin(short h, short v)
{
    GrafPtr p = Current();
    if (!p)
        return;
    // The pixels stay where they are and get new local coordinates, so the port rectangle and the
    // visible region move together. The clip region keeps its numbers and so covers other pixels
    // afterwards. After SetOrigin(50, 0) on a port at 0, local x 50 is the leftmost pixel.
    short dh = static_cast<short>(h - p->portRect.left), dv = static_cast<short>(v - p->portRect.top);
    OffsetRect(&p->portRect, dh, dv);
    OffsetRgn(p->visRgn, dh, dv);
    if (PortImpl* i = Impl(p))
        i->pixmap.bounds = p->portRect;
}

void PortSize(short width, short height)
{
    GrafPtr p = Current();
    if (!p)
        return;
    p->portRect.right = static_cast<SInt16>(p->portRect.left + width);
    p->portRect.bottom = static_cast<SInt16>(p->portRect.top + height);
}

void GetPortBounds(CGrafPtr port, Rect* bounds)
{
    if (port && bounds) {
        SyncWindowPort(port);
        *bounds = port->portRect;
    }
}

RgnHandle GetPortVisibleRegion(CGrafPtr port, RgnHandle out)
{
    // The region getters and setters copy shapes; the port and the caller each keep their own
    // handle.
    if (port && out)
        CopyRgn(port->visRgn, out);
    return out;
}

void SetPortVisibleRegion(CGrafPtr port, RgnHandle region)
{
    if (port && region)
        CopyRgn(region, port->visRgn);
}

RgnHandle GetPortClipRegion(CGrafPtr port, RgnHandle out)
{
    if (port && out)
        CopyRgn(port->clipRgn, out);
    return out;
}

void SetPortClipRegion(CGrafPtr port, RgnHandle region)
{
    if (port && region)
        CopyRgn(region, port->clipRgn);
}

Boolean IsPortColor(CGrafPtr port) { return port && (port->portVersion & 0xC000) == 0xC000; }
CGrafPtr GetWindowPort(WindowRef window) { return window; }

// The pointer is the key for CopyBits, not a description to be copied: it leads to the port only
// as this exact address, and only while the port lives.
const BitMap* GetPortBitMapForCopyBits(CGrafPtr port)
{
    PortImpl* i = Impl(port);
    if (!i)
        return nullptr;
    SyncWindowPort(port);
    return reinterpret_cast<const BitMap*>(&i->pixmap);
}

// An offscreen world has no place on the screen, so its origin is (0, 0) and global coordinates
// equal its pixel coordinates.
static POINT ClientOrigin(GrafPtr p)
{
    POINT o{0, 0};
    if (PortImpl* i = Impl(p); i && i->hwnd)
        ClientToScreen(i->hwnd, &o);
    return o;
}

void LocalToGlobal(Point* pt)
{
    GrafPtr p = Current();
    if (!p || !pt)
        return;
    POINT o = ClientOrigin(p);
    // With the client area at screen x 200 and a port rectangle starting at 50, local x 60 becomes
    // 60 - 50 + 200 = 210. GlobalToLocal undoes the same sum.
    pt->h = static_cast<SInt16>(pt->h - p->portRect.left + o.x);
    pt->v = static_cast<SInt16>(pt->v - p->portRect.top + o.y);
}

void GlobalToLocal(Point* pt)
{
    GrafPtr p = Current();
    if (!p || !pt)
        return;
    POINT o = ClientOrigin(p);
    pt->h = static_cast<SInt16>(pt->h + p->portRect.left - o.x);
    pt->v = static_cast<SInt16>(pt->v + p->portRect.top - o.y);
}

void GetMouse(Point* mouse)
{
    if (!mouse)
        return;
    POINT c;
    GetCursorPos(&c);
    mouse->h = static_cast<SInt16>(c.x);
    mouse->v = static_cast<SInt16>(c.y);
    // The cursor position is in screen coordinates; without a current port it is left that way.
    GlobalToLocal(mouse);
}

void BeginUpdate(WindowRef window)
{
    PortImpl* i = Impl(window);
    if (!i)
        return;
    // The handle is made on the first call and used again if another BeginUpdate comes before
    // EndUpdate.
    if (!i->savedVis)
        i->savedVis = NewRgn();
    CopyRgn(window->visRgn, i->savedVis);
}

void EndUpdate(WindowRef window)
{
    PortImpl* i = Impl(window);
    if (!i || !i->savedVis)
        return;
    // Brings back the visible region saved by BeginUpdate, dropping changes made in between.
    // Without a matching BeginUpdate the function returns before this.
    CopyRgn(i->savedVis, window->visRgn);
    DisposeRgn(i->savedVis);
    i->savedVis = nullptr;
    // The update is done: the window has nothing left to paint.
    if (i->hwnd)
        ValidateRect(i->hwnd, nullptr);
}

// ---- Colours -------------------------------------------------------------------------------------------

void RGBForeColor(const RGBColor* c)
{
    if (GrafPtr p = Current(); p && c)
        p->rgbFgColor = *c;
}

void RGBBackColor(const RGBColor* c)
{
    if (GrafPtr p = Current(); p && c)
        p->rgbBkColor = *c;
}

void GetForeColor(RGBColor* c)
{
    if (GrafPtr p = Current(); p && c)
        *c = p->rgbFgColor;
}

void GetBackColor(RGBColor* c)
{
    if (GrafPtr p = Current(); p && c)
        *c = p->rgbBkColor;
}

void ForeColor(long color)
{
    // Both forms are stored, but drawing reads just rgbFgColor. RGBForeColor in turn leaves
    // fgColor as it was.
    if (GrafPtr p = Current()) {
        p->fgColor = static_cast<SInt32>(color);
        p->rgbFgColor = Classic(color);
    }
}

void BackColor(long color)
{
    if (GrafPtr p = Current()) {
        p->bkColor = static_cast<SInt32>(color);
        p->rgbBkColor = Classic(color);
    }
}

void HiliteColor(const RGBColor* color)
{
    if (!color)
        return;
    // With a current port the colour belongs to that port alone; without one it becomes the
    // default for ports that have set none.
    if (PortImpl* p = Impl(gPort)) {
        p->hilite = *color;
        p->hiliteSet = true;
    } else {
        gHilite = *color;
        gHiliteSet = true;
    }
}

void GetPortHiliteColor(GrafPtr port, RGBColor* color)
{
    if (!color)
        return;
    if (const PortImpl* p = Impl(port); p && p->hiliteSet)
        *color = p->hilite;
    else
        LMGetHiliteRGB(color);
}

void ClearPortHiliteColor(GrafPtr port)
{
    if (PortImpl* p = Impl(port))
        p->hiliteSet = false;
}

void LMGetHiliteRGB(RGBColor* color)
{
    if (color)
        *color = gHiliteSet ? gHilite : FromPixel24(ToPixel(GetSysColor(COLOR_HIGHLIGHT)));
}

// ---- Pen ------------------------------------------------------------------------------------------------

// The polygon being recorded (between OpenPoly and ClosePoly), or none.
namespace {
// While this is set, LineTo records points and draws nothing, and the polygon drawing calls return
// at once. The handle stays the caller's, who frees it with KillPoly.
PolyHandle gOpenPoly = nullptr;
std::vector<Point>& PolyPoints(PolyHandle poly) { return *static_cast<std::vector<Point>*>((*poly)->points); }
}  // namespace

void MoveTo(short h, short v)
{
    if (GrafPtr p = Current()) {
        p->pnLoc = {v, h};
        // A move counts only as the starting point. Later moves while recording shift the pen but
        // add no point.
        if (gOpenPoly && PolyPoints(gOpenPoly).empty())
            PolyPoints(gOpenPoly).push_back(p->pnLoc);
    }
}

void Move(short dh, short dv)
{
    if (GrafPtr p = Current())
        p->pnLoc = {static_cast<SInt16>(p->pnLoc.v + dv), static_cast<SInt16>(p->pnLoc.h + dh)};
}

void LineTo(short h, short v)
{
    GrafPtr p = Current();
    if (!p)
        return;
    if (gOpenPoly) {
        auto& points = PolyPoints(gOpenPoly);
        // Lines recorded without a MoveTo start at the pen: with the pen at (0, 0), LineTo(10, 0)
        // records two points.
        if (points.empty())
            points.push_back(p->pnLoc);
        points.push_back({v, h});
        p->pnLoc = {v, h};
        return;
    }
    int x0 = p->pnLoc.h, y0 = p->pnLoc.v, x1 = h, y1 = v;
    int pw = std::max<int>(0, p->pnSize.h), ph = std::max<int>(0, p->pnSize.v);
    // The pen moves even when its size is 0 and nothing is drawn.
    p->pnLoc = {v, h};
    if (pw == 0 || ph == 0)
        return;
    // The pen is a pw x ph rectangle hanging below and right of each point of the line, both
    // ends included; the line is painted as one region, so that XOR modes touch each pixel once.
    cairo_region_t* line = cairo_region_create();
    // A pen 3 wide and 2 high going from (0, 0) to (4, 0) covers x 0 to 6 and y 0 to 1. DoShape
    // takes over the region.
    velto::win32::ForEachLinePixel(x0, y0, x1, y1, true, [&](int x, int y) {
        cairo_rectangle_int_t r{x, y, pw, ph};
        cairo_region_union_rectangle(line, &r);
    });
    DoShape(line, kPaint);
}

void Line(short dh, short dv)
{
    if (GrafPtr p = Current())
        LineTo(static_cast<short>(p->pnLoc.h + dh), static_cast<short>(p->pnLoc.v + dv));
}

void GetPen(Point* pt)
{
    if (GrafPtr p = Current(); p && pt)
        *pt = p->pnLoc;
}

void PenSize(short width, short height)
{
    // The point is stored with the vertical part first, hence height before width.
    if (GrafPtr p = Current())
        p->pnSize = {height, width};
}

void PenMode(short mode)
{
    if (GrafPtr p = Current())
        p->pnMode = mode;
}

void PenPat(const Pattern* pat)
{
    if (GrafPtr p = Current(); p && pat) {
        p->pnPat = *pat;
        // PenInk prefers a colour pattern, so the old one has to go for the plain pattern to show.
        p->pnPixPat = nullptr;
    }
}

void PenPixPat(PixPatHandle pattern)
{
    if (GrafPtr p = Current(); p && pattern) {
        // The port keeps the handle and not a copy, so the pattern must live as long as it is the
        // pen, and later changes to it show in drawing. pnPat serves while the pattern is not of
        // type 1.
        p->pnPixPat = pattern;
        p->pnPat = (*pattern)->pat1Data;
    }
}

void PenNormal()
{
    if (GrafPtr p = Current()) {
        p->pnSize = {1, 1};
        p->pnMode = patCopy;
        p->pnPat = kBlack;
        p->pnPixPat = nullptr;
    }
}

void HidePen()
{
    // Calls are counted: two HidePen calls need two ShowPen calls before the pen draws again. It
    // draws at 0 and above.
    if (GrafPtr p = Current())
        --p->pnVis;
}

void ShowPen()
{
    if (GrafPtr p = Current())
        ++p->pnVis;
}

void GetPenState(PenState* s)
{
    if (GrafPtr p = Current(); p && s)
        *s = {p->pnLoc, p->pnSize, p->pnMode, p->pnPat};
}

void SetPenState(const PenState* s)
{
    if (GrafPtr p = Current(); p && s) {
        p->pnLoc = s->pnLoc;
        p->pnSize = s->pnSize;
        p->pnMode = s->pnMode;
        p->pnPat = s->pnPat;
        // A PenState carries only the 8-byte pattern, so setting one ends the use of a colour
        // pattern.
        p->pnPixPat = nullptr;
    }
}

void BackPat(const Pattern* pat)
{
    if (GrafPtr p = Current(); p && pat) {
        p->bkPat = *pat;
        p->bkPixPat = nullptr;
    }
}

void BackPixPat(PixPatHandle pattern)
{
    if (GrafPtr p = Current(); p && pattern) {
        p->bkPixPat = pattern;
        p->bkPat = (*pattern)->pat1Data;
    }
}

void GetQDGlobalsBlack(Pattern* pat) { *pat = kBlack; }
void GetQDGlobalsWhite(Pattern* pat) { *pat = kWhite; }
// 0xAA and 0x55 alternate to a checkerboard with half the pixels on. The light gray below sets 2
// of 8 bits in a row, the dark one 6 of 8.
void GetQDGlobalsGray(Pattern* pat) { *pat = {{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}}; }
void GetQDGlobalsLightGray(Pattern* pat) { *pat = {{0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}}; }
void GetQDGlobalsDarkGray(Pattern* pat) { *pat = {{0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD}}; }

PixPatHandle NewPixPat()
{
    // Two blocks, the record and the pointer to it; DisposePixPat frees both. With patType 0 it
    // acts as a plain black pattern until MakeRGBPat fills in colours.
    auto** h = new PixPat*;
    *h = new PixPat{};
    (*h)->patType = 0;
    (*h)->pat1Data = kBlack;
    return h;
}

void DisposePixPat(PixPatHandle pattern)
{
    if (!pattern)
        return;
    for (GrafPtr p : {gPort})
        if (p) {
            // A current port that still uses the pattern goes back to its plain one, as its next
            // drawing call would otherwise read freed memory.
            if (p->pnPixPat == pattern)
                p->pnPixPat = nullptr;
            if (p->bkPixPat == pattern)
                p->bkPixPat = nullptr;
        }
    delete *pattern;
    delete pattern;
}

void MakeRGBPat(PixPatHandle pattern, const RGBColor* color)
{
    if (!pattern || !color)
        return;
    (*pattern)->patType = 1;
    // One colour in each cell makes the pattern solid, and patType 1 makes the inks use these
    // cells.
    for (RGBColor& c : (*pattern)->colors)
        c = *color;
    (*pattern)->pat1Data = kBlack;
}

// ---- Rectangles --------------------------------------------------------------------------------------------

void SetRect(Rect* r, short left, short top, short right, short bottom)
{
    if (r)
        *r = {top, left, bottom, right};
}

void OffsetRect(Rect* r, short dh, short dv)
{
    if (!r)
        return;
    // Sums are cut back to 16 bits, so coordinates moved past 32767 wrap around.
    r->left = static_cast<SInt16>(r->left + dh);
    r->right = static_cast<SInt16>(r->right + dh);
    r->top = static_cast<SInt16>(r->top + dv);
    r->bottom = static_cast<SInt16>(r->bottom + dv);
}

void InsetRect(Rect* r, short dh, short dv)
{
    if (!r)
        return;
    r->left = static_cast<SInt16>(r->left + dh);
    r->right = static_cast<SInt16>(r->right - dh);
    r->top = static_cast<SInt16>(r->top + dv);
    r->bottom = static_cast<SInt16>(r->bottom - dv);
    // An inset that uses up a side gives the zero rectangle, not an inverted one: 0 to 10 inset by
    // 5 would be 5 to 5 and becomes all zeros. Negative amounts grow the rectangle.
    if (r->right <= r->left || r->bottom <= r->top)
        *r = {0, 0, 0, 0};
}

Boolean EmptyRect(const Rect* r) { return !r || r->right <= r->left || r->bottom <= r->top; }

Boolean SectRect(const Rect* a, const Rect* b, Rect* out)
{
    // Computed apart from `out`, which may therefore be one of the inputs. Rectangles that merely
    // touch have no area in common, so the result is zeros and false.
    Rect r{std::max(a->top, b->top), std::max(a->left, b->left), std::min(a->bottom, b->bottom),
           std::min(a->right, b->right)};
    if (EmptyRect(&r)) {
        *out = {0, 0, 0, 0};
        return false;
    }
    *out = r;
    return true;
}

void UnionRect(const Rect* a, const Rect* b, Rect* out)
{
    *out = {std::min(a->top, b->top), std::min(a->left, b->left), std::max(a->bottom, b->bottom),
            std::max(a->right, b->right)};
}

Boolean PtInRect(Point pt, const Rect* r)
{
    // Left and top edges belong to the rectangle, right and bottom do not: in 0 to 10, 9 is inside
    // and 10 is outside.
    return r && pt.h >= r->left && pt.h < r->right && pt.v >= r->top && pt.v < r->bottom;
}

Boolean EqualRect(const Rect* a, const Rect* b)
{
    return a && b && a->top == b->top && a->left == b->left && a->bottom == b->bottom && a->right == b->right;
}

void Pt2Rect(Point a, Point b, Rect* out)
{
    *out = {std::min(a.v, b.v), std::min(a.h, b.h), std::max(a.v, b.v), std::max(a.h, b.h)};
}

void FrameRect(const Rect* r) { if (r) DoShape(RectShape(*r), kFrame); }
void PaintRect(const Rect* r) { if (r) DoShape(RectShape(*r), kPaint); }

// Paints many rectangles with one PortTarget, where PaintRect would set up a target and clip for
// each. The result is that of painting them in turn with the current pen.
void PaintRectList(const Rect* rects, size_t count)
{
    GrafPtr p = Current();
    if (!p || !rects || count == 0 || p->pnVis < 0)
        return;
    // The same test as in PortTarget::Paint: just a solid pen copied or or-ed can be drawn as
    // plain runs of the fore colour.
    bool solid = !(p->pnPixPat && *p->pnPixPat && (*p->pnPixPat)->patType == 1) &&
                 (p->pnMode == patCopy || p->pnMode == patOr);
    for (int b = 0; b < 8 && solid; ++b)
        solid = p->pnPat.pat[b] == 0xFF;
    PortTarget pt(p);
    if (!pt.ok())
        return;
    // A clip of one rectangle (the usual case) is met by clamping; any other clip goes the
    // general way, rectangle by rectangle.
    if (!solid || cairo_region_num_rectangles(pt.t.clip) != 1) {
        for (size_t i = 0; i < count; ++i) {
            cairo_region_t* local = RectShape(rects[i]);
            cairo_region_t* s = pt.ToSurface(local);
            cairo_region_destroy(local);
            pt.Paint(s, PenInk(p), p->pnMode);
            cairo_region_destroy(s);
        }
        return;
    }
    cairo_rectangle_int_t c;
    cairo_region_get_rectangle(pt.t.clip, 0, &c);
    for (size_t i = 0; i < count; ++i) {
        const Rect& r = rects[i];
        // Clamping in surface coordinates stands in for the region intersection. A rectangle
        // outside the clip ends with left >= right, or with top >= bottom, in which case the row
        // loop does not run.
        const int left = std::max(r.left + pt.dx, c.x), right = std::min(r.right + pt.dx, c.x + c.width);
        const int top = std::max(r.top + pt.dy, c.y), bottom = std::min(r.bottom + pt.dy, c.y + c.height);
        if (left >= right)
            continue;
        for (int y = top; y < bottom; ++y)
            std::fill_n(pt.t.data + static_cast<ptrdiff_t>(y) * pt.t.stride + left, right - left, pt.fg);
    }
}
void EraseRect(const Rect* r) { if (r) DoShape(RectShape(*r), kErase); }
void InvertRect(const Rect* r) { if (r) DoShape(RectShape(*r), kInvert); }
void FillRect(const Rect* r, const Pattern* pat) { if (r) DoShape(RectShape(*r), kFill, pat); }
void FillOval(const Rect* r, const Pattern* pat)
{
    // The rectangle's own width and height as corner ovals make the full oval; the round-rectangle
    // calls below pass the caller's w and h in their place.
    if (r)
        DoShape(OvalShape(*r, r->right - r->left, r->bottom - r->top), kFill, pat);
}
void FillRoundRect(const Rect* r, short w, short h, const Pattern* pat) { if (r) DoShape(OvalShape(*r, w, h), kFill, pat); }
void FrameRoundRect(const Rect* r, short w, short h) { if (r) DoShape(OvalShape(*r, w, h), kFrame); }
void PaintRoundRect(const Rect* r, short w, short h) { if (r) DoShape(OvalShape(*r, w, h), kPaint); }
void EraseRoundRect(const Rect* r, short w, short h) { if (r) DoShape(OvalShape(*r, w, h), kErase); }
void InvertRoundRect(const Rect* r, short w, short h) { if (r) DoShape(OvalShape(*r, w, h), kInvert); }
void FrameOval(const Rect* r) { if (r) DoShape(OvalShape(*r, r->right - r->left, r->bottom - r->top), kFrame); }
void PaintOval(const Rect* r) { if (r) DoShape(OvalShape(*r, r->right - r->left, r->bottom - r->top), kPaint); }
void EraseOval(const Rect* r) { if (r) DoShape(OvalShape(*r, r->right - r->left, r->bottom - r->top), kErase); }
void InvertOval(const Rect* r) { if (r) DoShape(OvalShape(*r, r->right - r->left, r->bottom - r->top), kInvert); }

namespace {

// The wedge of the arc (QuickDraw angles: 0 up, clockwise) around the rectangle's centre, as a
// region reaching past the rectangle.
cairo_region_t* WedgeShape(const Rect& r, short startAngle, short arcAngle)
{
    Rect reach = r;
    // Two pixels of margin keep the edge of the wedge's raster clear of the oval that it will cut.
    InsetRect(&reach, -2, -2);
    return velto::win32::RegionOfPath(CR(reach), [&](cairo_t* cr) {
        const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
        // Longer than the way from the centre to a corner of `reach`, so the outer edge of the
        // wedge stays clear of the oval.
        const double radius = (r.right - r.left) + (r.bottom - r.top) + 4.0;
        double a0 = startAngle, a1 = static_cast<double>(startAngle) + arcAngle;
        // A negative arc runs anticlockwise; swapping gives the same wedge in rising order. Start
        // 90 with arc -90 becomes 0 to 90, the upper right quarter.
        if (a1 < a0)
            std::swap(a0, a1);
        // A full turn or more takes in everything, so a rectangle does in place of a wedge that
        // would overlap itself.
        if (a1 - a0 >= 360) {
            cairo_rectangle(cr, reach.left, reach.top, reach.right - reach.left, reach.bottom - reach.top);
        } else {
            cairo_move_to(cr, cx, cy);
            // The outer edge is made of steps of 5 degrees, the last one cut short to end on a1:
            // an arc from 0 to 12 uses 0, 5, 10 and 12.
            for (double a = a0;; a = std::min(a1, a + 5)) {
                const double rad = a * M_PI / 180.0;
                // Angle 0 gives sin 0 and cos 1, a point straight above the centre, and 90 gives
                // one to its right.
                cairo_line_to(cr, cx + radius * std::sin(rad), cy - radius * std::cos(rad));
                if (a >= a1)
                    break;
            }
            cairo_close_path(cr);
        }
        cairo_fill(cr);
    });
}

cairo_region_t* ArcShape(const Rect& r, short startAngle, short arcAngle, bool frame)
{
    cairo_region_t* oval = OvalShape(r, r.right - r.left, r.bottom - r.top);
    // The ring is cut from the whole oval before the wedge is applied, so the frame follows the
    // curve alone and has no lines to the centre. The pen counts as at least 1 pixel here.
    if (frame) {
        GrafPtr p = Current();
        cairo_region_t* ring = FrameOf(oval, p ? std::max<int>(1, p->pnSize.h) : 1, p ? std::max<int>(1, p->pnSize.v) : 1);
        cairo_region_destroy(oval);
        oval = ring;
    }
    cairo_region_t* wedge = WedgeShape(r, startAngle, arcAngle);
    cairo_region_intersect(oval, wedge);
    cairo_region_destroy(wedge);
    return oval;
}

cairo_region_t* PolyShape(PolyHandle poly)
{
    const auto& points = PolyPoints(poly);
    Rect b = (*poly)->polyBBox;
    // One pixel of room on each side, so that points on the right and bottom edge of the box stay
    // within the raster. The box comes from ClosePoly, so the polygon has to be closed first.
    InsetRect(&b, -1, -1);
    return velto::win32::RegionOfPath(CR(b), [&](cairo_t* cr) {
        for (size_t i = 0; i < points.size(); ++i) {
            if (i == 0)
                cairo_move_to(cr, points[i].h, points[i].v);
            else
                cairo_line_to(cr, points[i].h, points[i].v);
        }
        // Joins the last point to the first, so the area is filled even if the recorded lines did
        // not return to the start.
        cairo_close_path(cr);
        cairo_fill(cr);
    });
}

}  // namespace

void FrameArc(const Rect* r, short startAngle, short arcAngle)
{
    // ArcShape has already made the ring, so it is painted; kFrame would frame the ring once more.
    if (r && !EmptyRect(r))
        DoShape(ArcShape(*r, startAngle, arcAngle, true), kPaint);
}

void PaintArc(const Rect* r, short startAngle, short arcAngle)
{
    if (r && !EmptyRect(r))
        DoShape(ArcShape(*r, startAngle, arcAngle, false), kPaint);
}

PolyHandle OpenPoly()
{
    // Only one polygon can be recorded at a time. The earlier one is completed, not freed, and its
    // handle stays valid.
    if (gOpenPoly)
        ClosePoly();
    auto* poly = new MacPolygon{10, {}, new std::vector<Point>};
    gOpenPoly = new PolyPtr(poly);
    return gOpenPoly;
}

void ClosePoly()
{
    if (!gOpenPoly)
        return;
    auto& points = PolyPoints(gOpenPoly);
    Rect b{};
    // The first point sets all four sides, because a box starting at zero would pull the origin
    // in. Without points the box stays all zeros.
    for (size_t i = 0; i < points.size(); ++i) {
        const Point q = points[i];
        if (i == 0)
            b = {q.v, q.h, q.v, q.h};
        b.top = std::min(b.top, q.v);
        b.left = std::min(b.left, q.h);
        b.bottom = std::max(b.bottom, q.v);
        b.right = std::max(b.right, q.h);
    }
    (*gOpenPoly)->polyBBox = b;
    (*gOpenPoly)->polySize = static_cast<SInt16>(10 + 4 * std::min<size_t>(points.size(), 8000));
    gOpenPoly = nullptr;
}

void KillPoly(PolyHandle poly)
{
    if (!poly)
        return;
    // Killing the polygon being recorded ends the recording; LineTo would otherwise add to freed
    // memory.
    if (gOpenPoly == poly)
        gOpenPoly = nullptr;
    delete static_cast<std::vector<Point>*>((*poly)->points);
    delete *poly;
    delete poly;
}

void OffsetPoly(PolyHandle poly, short dh, short dv)
{
    if (!poly)
        return;
    // Points and box move together, since PolyShape uses the box to bound its raster.
    for (Point& q : PolyPoints(poly))
        q = {static_cast<SInt16>(q.v + dv), static_cast<SInt16>(q.h + dh)};
    OffsetRect(&(*poly)->polyBBox, dh, dv);
}

void FramePoly(PolyHandle poly)
{
    GrafPtr p = Current();
    if (!poly || !p || gOpenPoly)
        return;
    const auto points = PolyPoints(poly);
    const Point kept = p->pnLoc;
    // Draws the recorded lines with the pen and nothing more: a closing side appears only if the
    // last recorded line went back to the start. The painted forms close the shape themselves.
    for (size_t i = 0; i < points.size(); ++i) {
        if (i == 0)
            MoveTo(points[i].h, points[i].v);
        else
            LineTo(points[i].h, points[i].v);
    }
    p->pnLoc = points.empty() ? kept : points.back();
}

// The four area calls build the shape from the points and let DoShape consume it. They do nothing
// while a polygon is being recorded.
void PaintPoly(PolyHandle poly) { if (poly && !gOpenPoly) DoShape(PolyShape(poly), kPaint); }
void FillPoly(PolyHandle poly, const Pattern* pat) { if (poly && !gOpenPoly) DoShape(PolyShape(poly), kFill, pat); }
void ErasePoly(PolyHandle poly) { if (poly && !gOpenPoly) DoShape(PolyShape(poly), kErase); }
void InvertPoly(PolyHandle poly) { if (poly && !gOpenPoly) DoShape(PolyShape(poly), kInvert); }

void ScrollRect(const Rect* r, short dh, short dv, RgnHandle updateRgn)
{
    // Emptied first, so that the early returns below report nothing to update.
    if (updateRgn)
        SetEmptyRgn(updateRgn);
    GrafPtr p = Current();
    if (!p || !r || EmptyRect(r))
        return;
    PortTarget pt(p);
    if (!pt.ok())
        return;
    // The area that moves: the rectangle within the port's visible and clip regions.
    cairo_region_t* local = RectShape(*r);
    cairo_region_t* area = pt.ToSurface(local);
    cairo_region_destroy(local);
    cairo_region_intersect(area, pt.t.clip);
    cairo_region_t* moved = cairo_region_copy(area);
    // Pixels that would leave the area are dropped. For rows 0 to 100 and dv -10 the pixels land
    // on rows 0 to 90, and rows 90 to 100 are exposed. What is left in `moved` has its source
    // inside the area too.
    cairo_region_translate(moved, dh, dv);
    cairo_region_intersect(moved, area);
    // Copy through a snapshot of the pixels, so that overlapping rows read what was there.
    const int stride = pt.t.stride;
    std::vector<std::uint32_t> before(pt.t.data, pt.t.data + static_cast<size_t>(stride) * pt.t.height);
    const int n = cairo_region_num_rectangles(moved);
    for (int k = 0; k < n; ++k) {
        cairo_rectangle_int_t rc;
        cairo_region_get_rectangle(moved, k, &rc);
        for (int y = rc.y; y < rc.y + rc.height; ++y)
            for (int x = rc.x; x < rc.x + rc.width; ++x)
                pt.t.data[y * stride + x] = before[static_cast<size_t>((y - dv) * stride + (x - dh))];
    }
    // What no moved pixel covers gets the background pattern and is what the caller has to redraw.
    cairo_region_t* exposed = cairo_region_copy(area);
    cairo_region_subtract(exposed, moved);
    pt.Paint(exposed, BackInk(p), patCopy);
    // The loop above wrote to the pixels directly, and cairo has to be told before it uses the
    // surface again.
    cairo_surface_mark_dirty(pt.t.surface);
    if (updateRgn) {
        // The update region is wanted in local coordinates. SetShape then takes over `exposed`, so
        // it is destroyed here only in the other branch.
        cairo_region_translate(exposed, -pt.dx, -pt.dy);
        SetShape(updateRgn, exposed);
    } else {
        cairo_region_destroy(exposed);
    }
    cairo_region_destroy(moved);
    cairo_region_destroy(area);
}

namespace {

// The current port's window and the shift from local coordinates to its client area.
HWND PortWindow(POINT* shift)
{
    GrafPtr p = Current();
    PortImpl* i = Impl(p);
    if (!i || !i->hwnd)
        return nullptr;
    // Client coordinates start at 0, so the port's origin is taken off. `shift` is written only
    // when a window is returned, and an offscreen world gives null.
    shift->x = -p->portRect.left;
    shift->y = -p->portRect.top;
    return i->hwnd;
}

void ChangeUpdate(const cairo_region_t* local, bool add)
{
    POINT shift;
    HWND hwnd = PortWindow(&shift);
    if (!hwnd)
        return;
    const int n = cairo_region_num_rectangles(local);
    for (int k = 0; k < n; ++k) {
        cairo_rectangle_int_t rc;
        cairo_region_get_rectangle(local, k, &rc);
        // The window calls take one rectangle at a time, so a region goes over piece by piece in
        // client coordinates. FALSE asks for no erase of the background.
        RECT c{rc.x + shift.x, rc.y + shift.y, rc.x + rc.width + shift.x, rc.y + rc.height + shift.y};
        if (add)
            InvalidateRect(hwnd, &c, FALSE);
        else
            ValidateRect(hwnd, &c);
    }
}

}  // namespace

void InvalRect(const Rect* r)
{
    if (!r || EmptyRect(r))
        return;
    cairo_region_t* s = RectShape(*r);
    ChangeUpdate(s, true);
    cairo_region_destroy(s);
}

void ValidRect(const Rect* r)
{
    if (!r || EmptyRect(r))
        return;
    cairo_region_t* s = RectShape(*r);
    ChangeUpdate(s, false);
    cairo_region_destroy(s);
}

void InvalRgn(RgnHandle rgn) { if (rgn) ChangeUpdate(Shape(rgn), true); }
void ValidRgn(RgnHandle rgn) { if (rgn) ChangeUpdate(Shape(rgn), false); }

// Reads a pixel of the current port by local coordinates. The limits are those of the raster, not
// the clip, so a clipped pixel can still be read. False means that neither output was written.
static bool ReadPixel(short h, short v, std::uint32_t* out, std::uint32_t* bg)
{
    GrafPtr p = Current();
    if (!p)
        return false;
    PortTarget pt(p);
    int x = h + pt.dx, y = v + pt.dy;
    if (!pt.ok() || x < 0 || y < 0 || x >= pt.t.width || y >= pt.t.height)
        return false;
    *out = pt.t.data[y * pt.t.stride + x] & 0xFFFFFF;
    *bg = pt.bg;
    return true;
}

Boolean GetPixel(short h, short v)
{
    std::uint32_t px, bg;
    // True for a pixel that differs from the port's background; a point off the raster counts as
    // background.
    return ReadPixel(h, v, &px, &bg) && px != bg;
}

void GetCPixel(short h, short v, RGBColor* color)
{
    std::uint32_t px, bg;
    // The caller's colour stays as it was when the point is off the raster.
    if (color && ReadPixel(h, v, &px, &bg))
        *color = FromPixel24(px);
}

void SetCPixel(short h, short v, const RGBColor* color)
{
    GrafPtr p = Current();
    if (!p || !color)
        return;
    PortTarget pt(p);
    int x = h + pt.dx, y = v + pt.dy;
    // Writing obeys the clip as well as the raster limits. The pen mode and pattern are not used.
    if (pt.ok() && x >= 0 && y >= 0 && x < pt.t.width && y < pt.t.height && cairo_region_contains_point(pt.t.clip, x, y))
        pt.t.data[y * pt.t.stride + x] = Pixel(*color);
}

// ---- Regions ------------------------------------------------------------------------------------------------

RgnHandle NewRgn()
{
    // Regions are the layer's own blocks (not Memory Manager handles): they are made and freed
    // only through NewRgn and DisposeRgn.
    auto r = new MacRegion*;
    *r = new MacRegion{};
    (*r)->shape = cairo_region_create();
    Sync(r);
    return r;
}

void DisposeRgn(RgnHandle rgn)
{
    if (!rgn)
        return;
    // The shape goes first, while the record that points to it still exists.
    cairo_region_destroy(Shape(rgn));
    delete *rgn;
    delete rgn;
}

void CopyRgn(RgnHandle from, RgnHandle to)
{
    // Copying a region to itself is left out as there is nothing to do.
    if (from && to && from != to)
        SetShape(to, cairo_region_copy(Shape(from)));
}

void SetEmptyRgn(RgnHandle rgn)
{
    if (rgn)
        SetShape(rgn, cairo_region_create());
}

void SetRectRgn(RgnHandle rgn, short left, short top, short right, short bottom)
{
    Rect r{top, left, bottom, right};
    RectRgn(rgn, &r);
}

void RectRgn(RgnHandle rgn, const Rect* r)
{
    if (rgn && r)
        SetShape(rgn, EmptyRect(r) ? cairo_region_create() : RectShape(*r));
}

void OffsetRgn(RgnHandle rgn, short dh, short dv)
{
    if (!rgn)
        return;
    // The shape is moved in place and not replaced, so the record has to be brought up to date by
    // hand.
    cairo_region_translate(Shape(rgn), dh, dv);
    Sync(rgn);
}

void InsetRgn(RgnHandle rgn, short dh, short dv)
{
    if (!rgn)
        return;
    cairo_region_t* s = Shape(rgn);
    cairo_region_t* out;
    if (dh >= 0 && dv >= 0) {
        out = cairo_region_copy(s);
        // Keeps what the region shares with its copies shifted to the four sides. For x 0 to 10
        // and dh 3 the copies cover 3 to 13 and -3 to 7, which leaves 3 to 7.
        for (auto [x, y] : {std::pair<int, int>{dh, 0}, {-dh, 0}, {0, dv}, {0, -dv}}) {
            cairo_region_t* m = cairo_region_copy(s);
            cairo_region_translate(m, x, y);
            cairo_region_intersect(out, m);
            cairo_region_destroy(m);
        }
    } else {
        out = cairo_region_copy(s);
        for (auto [x, y] : {std::pair<int, int>{-dh, 0}, {dh, 0}, {0, -dv}, {0, dv}}) {
            cairo_region_t* m = cairo_region_copy(s);
            cairo_region_translate(m, x, y);
            cairo_region_union(out, m);
            cairo_region_destroy(m);
        }
    }
    SetShape(rgn, out);
}

static void Combine(RgnHandle a, RgnHandle b, RgnHandle out, int op)
{
    if (!a || !b || !out)
        return;
    // The result is built in a copy and stored last, so `out` may be the same region as a or b.
    cairo_region_t* r = cairo_region_copy(Shape(a));
    switch (op) {
    case 0: cairo_region_intersect(r, Shape(b)); break;
    case 1: cairo_region_union(r, Shape(b)); break;
    case 2: cairo_region_subtract(r, Shape(b)); break;
    default: cairo_region_xor(r, Shape(b)); break;
    }
    SetShape(out, r);
}

void SectRgn(RgnHandle a, RgnHandle b, RgnHandle out) { Combine(a, b, out, 0); }
void UnionRgn(RgnHandle a, RgnHandle b, RgnHandle out) { Combine(a, b, out, 1); }
void DiffRgn(RgnHandle a, RgnHandle b, RgnHandle out) { Combine(a, b, out, 2); }
void XorRgn(RgnHandle a, RgnHandle b, RgnHandle out) { Combine(a, b, out, 3); }

Boolean PtInRgn(Point pt, RgnHandle rgn) { return rgn && cairo_region_contains_point(Shape(rgn), pt.h, pt.v); }

Boolean RectInRgn(const Rect* r, RgnHandle rgn)
{
    if (!r || !rgn)
        return false;
    cairo_rectangle_int_t c = CR(*r);
    // One pixel in common is enough; the rectangle need not lie wholly inside.
    return cairo_region_contains_rectangle(Shape(rgn), &c) != CAIRO_REGION_OVERLAP_OUT;
}

Boolean EqualRgn(RgnHandle a, RgnHandle b) { return a && b && cairo_region_equal(Shape(a), Shape(b)); }
// A null region counts as empty here, while EqualRgn gives false for one, even against another
// null.
Boolean EmptyRgn(RgnHandle rgn) { return !rgn || cairo_region_is_empty(Shape(rgn)); }

Rect* GetRegionBounds(RgnHandle rgn, Rect* bounds)
{
    if (rgn && bounds)
        *bounds = (*rgn)->rgnBBox;
    return bounds;
}

// An empty region counts as rectangular, since it has no more than one rectangle.
Boolean IsRegionRectangular(RgnHandle rgn) { return rgn && cairo_region_num_rectangles(Shape(rgn)) <= 1; }

// DoShape destroys the region it is given, so these calls pass copies.
void FrameRgn(RgnHandle rgn) { if (rgn) DoShape(cairo_region_copy(Shape(rgn)), kFrame); }
void PaintRgn(RgnHandle rgn) { if (rgn) DoShape(cairo_region_copy(Shape(rgn)), kPaint); }
void EraseRgn(RgnHandle rgn) { if (rgn) DoShape(cairo_region_copy(Shape(rgn)), kErase); }
void InvertRgn(RgnHandle rgn) { if (rgn) DoShape(cairo_region_copy(Shape(rgn)), kInvert); }
void FillRgn(RgnHandle rgn, const Pattern* pat) { if (rgn) DoShape(cairo_region_copy(Shape(rgn)), kFill, pat); }

void GetClip(RgnHandle rgn)
{
    if (GrafPtr p = Current(); p && rgn)
        CopyRgn(p->clipRgn, rgn);
}

void SetClip(RgnHandle rgn)
{
    // The port takes a copy, so the caller may change or dispose of the region afterwards.
    if (GrafPtr p = Current(); p && rgn)
        CopyRgn(rgn, p->clipRgn);
}

void ClipRect(const Rect* r)
{
    if (GrafPtr p = Current(); p && r)
        RectRgn(p->clipRgn, r);
}

// ---- Offscreen worlds ------------------------------------------------------------------------------------------

QDErr NewGWorld(GWorldPtr* world, short depth, const Rect* bounds, CTabHandle, GDHandle, GWorldFlags)
{
    if (!world || !bounds || EmptyRect(bounds) || (depth != 0 && depth != 1 && depth != 2 && depth != 4 &&
                                                   depth != 8 && depth != 16 && depth != 24 && depth != 32))
        return -50;
    int w = bounds->right - bounds->left, h = bounds->bottom - bounds->top;
    auto* i = new PortImpl;
    i->dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    // Depth 1 gets a monochrome bitmap, the other depths a 32-bit one, and `bits` stays null for
    // depth 1. The pixmap below reports the depth really used, so a request for 8 shows 32.
    if (depth == 1) {
        i->bitmap = CreateBitmap(w, h, 1, 1, nullptr);
    } else {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        // A negative height asks for rows from the top down, so that baseAddr is the top row as
        // QuickDraw expects.
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        i->bitmap = CreateDIBSection(i->dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    }
    // Whichever of the two was made is freed again, and `world` is not written.
    if (!i->dc || !i->bitmap) {
        if (i->bitmap)
            DeleteObject(i->bitmap);
        if (i->dc)
            DeleteDC(i->dc);
        delete i;
        return -108;
    }
    // The bitmap that came with the context is kept, because DisposeGWorld has to select it again
    // before it can delete ours.
    i->oldBitmap = SelectObject(i->dc, i->bitmap);
    auto* p = new GrafPort;
    InitPort(p, *bounds);
    p->native = i;
    i->pixmap.baseAddr = static_cast<Ptr>(bits);
    // The top bit marks a pixmap rather than a bitmap, and GetPixRowBytes masks it off. At depth 1
    // rows are padded to 16 bits: width 20 gives 4 bytes. A 32-bit row of 640 pixels has 2560.
    i->pixmap.rowBytes = static_cast<SInt16>(depth == 1 ? (((w + 15) / 16) * 2) | 0x8000 : ((w * 4) & 0x3FFF) | 0x8000);
    i->pixmap.bounds = *bounds;
    i->pixmap.pixelSize = static_cast<SInt16>(depth == 1 ? 1 : 32);
    i->pixmap.cmpCount = depth == 1 ? 1 : 3;
    i->pixmap.cmpSize = depth == 1 ? 1 : 8;
    i->pixmap.pixelType = depth == 1 ? 0 : 16;
    // Resolution is a 16.16 fixed-point number, here 72.0.
    i->pixmap.hRes = i->pixmap.vRes = 72 << 16;
    i->master = &i->pixmap;
    p->portPixMap = &i->master;
    PixMapPorts()[&i->pixmap] = p;
    // A new world is white, as the erase of a fresh port leaves it.
    GrafPtr saved = gPort;
    // EraseRect works on the current port, so the world takes that place for the one call and the
    // caller's port is put back.
    gPort = p;
    EraseRect(bounds);
    gPort = saved;
    *world = p;
    return 0;
}

void DisposeGWorld(GWorldPtr world)
{
    PortImpl* i = Impl(world);
    if (!i)
        return;
    // GDI does not delete a bitmap that is selected into a context, so the old one goes back in
    // first. FreePort comes last because it deletes i.
    SelectObject(i->dc, i->oldBitmap);
    DeleteObject(i->bitmap);
    DeleteDC(i->dc);
    FreePort(world);
}

PixMapHandle GetGWorldPixMap(GWorldPtr world) { return world ? world->portPixMap : nullptr; }
// The pixels of a world keep their address, so there is nothing to lock; a handle is all that is
// asked for.
Boolean LockPixels(PixMapHandle pixels) { return pixels != nullptr; }
void UnlockPixels(PixMapHandle) {}
Ptr GetPixBaseAddr(PixMapHandle pixels) { return pixels ? (*pixels)->baseAddr : nullptr; }
long GetPixRowBytes(PixMapHandle pixels) { return pixels ? ((*pixels)->rowBytes & 0x3FFF) : 0; }

void CopyBits(const BitMap* src, const BitMap* dst, const Rect* srcRect, const Rect* dstRect, short mode,
              RgnHandle mask)
{
    if (!src || !dst || !srcRect || !dstRect || EmptyRect(srcRect) || EmptyRect(dstRect))
        return;
    // Both pointers must be pixmaps of living ports, from GetPortBitMapForCopyBits or a
    // dereferenced GetGWorldPixMap handle. A BitMap filled in by the caller is not found and
    // nothing is copied.
    auto sp = PixMapPorts().find(src), dp = PixMapPorts().find(dst);
    if (sp == PixMapPorts().end() || dp == PixMapPorts().end())
        return;
    GrafPtr s = sp->second, d = dp->second;
    SyncWindowPort(s);
    SyncWindowPort(d);
    PortTarget from(s);
    // The mask is in the destination's local coordinates, as the regions of its port are.
    PortTarget to(d, mask);
    if (!from.ok() || !to.ok())
        return;
    int sw = srcRect->right - srcRect->left, sh = srcRect->bottom - srcRect->top;
    int dw = dstRect->right - dstRect->left, dh = dstRect->bottom - dstRect->top;
    int sx0 = srcRect->left + from.dx, sy0 = srcRect->top + from.dy;
    // A copy of the source pixels, so that an overlapping copy within one raster reads the
    // pixels as they were.
    std::vector<std::uint32_t> pixels(static_cast<size_t>(sw) * sh, 0xFFFFFF);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            // Parts of the source rectangle that lie off its raster keep the white the vector was
            // filled with.
            int px = sx0 + x, py = sy0 + y;
            if (px >= 0 && py >= 0 && px < from.t.width && py < from.t.height)
                pixels[static_cast<size_t>(y) * sw + x] = from.t.data[py * from.t.stride + px] & 0xFFFFFF;
        }
    std::uint32_t fg = to.fg, bg = to.bg, hi = HilitePixel();
    // With black on white the colouring below would give back the source pixel, so it is skipped.
    bool plain = fg == 0 && bg == 0xFFFFFF;
    // Stays unclipped, as the scaling is measured from its corner: a clip hides pixels without
    // shifting the rest.
    cairo_rectangle_int_t area{dstRect->left + to.dx, dstRect->top + to.dy, dw, dh};
    cairo_region_t* r = cairo_region_create_rectangle(&area);
    cairo_region_intersect(r, to.t.clip);
    int n = cairo_region_num_rectangles(r);
    for (int k = 0; k < n; ++k) {
        cairo_rectangle_int_t c;
        cairo_region_get_rectangle(r, k, &c);
        for (int y = c.y; y < c.y + c.height; ++y) {
            // Takes the source row under the middle of the destination row. Shrinking 4 rows to 2
            // reads rows 1 and 3, and growing 2 rows to 4 reads 0, 0, 1, 1. The result stays below
            // sh, and long long keeps the product from overflowing.
            int syy = static_cast<int>((static_cast<long long>(y - area.y) * 2 + 1) * sh / (2LL * dh));
            std::uint32_t* row = to.t.data + y * to.t.stride;
            for (int x = c.x; x < c.x + c.width; ++x) {
                int sxx = static_cast<int>((static_cast<long long>(x - area.x) * 2 + 1) * sw / (2LL * dw));
                std::uint32_t sv = pixels[static_cast<size_t>(syy) * sw + sxx];
                std::uint32_t& px = row[x];
                std::uint32_t dv = px & 0xFFFFFF;
                int m = mode;
                // The four notSrc modes are the plain ones on an inverted source, so the pixel is
                // flipped and the mode brought down to its srcCopy to srcBic form.
                bool inverted = m >= notSrcCopy && m <= notSrcBic;
                if (inverted) {
                    sv ^= 0xFFFFFF;
                    m -= notSrcCopy;
                }
                // Black source pixels take the foreground colour, white ones the background.
                std::uint32_t colorized = plain ? sv : (((~sv) & fg) | (sv & bg)) & 0xFFFFFF;
                switch (m) {
                // White source pixels leave the destination alone; the same holds for srcXor and
                // srcBic.
                case srcOr: if (sv != 0xFFFFFF) px = colorized; break;
                case srcXor: px = dv ^ (~sv & 0xFFFFFF); break;
                case srcBic: if (sv != 0xFFFFFF) px = bg; break;
                // Here the port's background colour is what lets the destination through, and the
                // source is not coloured.
                case transparent: if (sv != bg) px = sv; break;
                case hilite:
                case kProgramHiliteMode:
                    if (sv != 0xFFFFFF) {
                        // The swap that Paint does for hilite, at non-white source pixels.
                        if (dv == bg)
                            px = hi;
                        else if (dv == hi)
                            px = bg;
                    }
                    break;
                default: px = colorized; break;  // srcCopy, ditherCopy, blend and the rest
                }
            }
        }
    }
    cairo_region_destroy(r);
}

// ---- Text -----------------------------------------------------------------------------------------------------

void TextFont(short font)
{
    if (GrafPtr p = Current())
        p->txFont = font;
}

void TextFace(StyleParameter face)
{
    if (GrafPtr p = Current())
        p->txFace = static_cast<StyleField>(face);
}

void TextMode(short mode)
{
    if (GrafPtr p = Current())
        p->txMode = mode;
}

void TextSize(short size)
{
    if (GrafPtr p = Current())
        p->txSize = size;
}

static void DrawRun(const std::u32string& text)
{
    GrafPtr p = Current();
    if (!p)
        return;
    FontSpec spec = SpecOf(p);
    // Kept unrounded until the pen is moved.
    double width = velto::win32::TextWidth(spec, text);
    {
        PortTarget pt(p);
        if (!pt.ok())
            return;
        FontMetrics m = MeasureFont(spec);
        int x = p->pnLoc.h + pt.dx, y = p->pnLoc.v + pt.dy;
        // In srcCopy mode the text covers what is behind it. An all-zero pattern copied over the
        // box from ascent to descent fills it with the background colour; in other modes the
        // glyphs alone are drawn.
        if (p->txMode == srcCopy) {
            Rect box{static_cast<SInt16>(p->pnLoc.v - m.ascent), p->pnLoc.h, static_cast<SInt16>(p->pnLoc.v + m.descent),
                     static_cast<SInt16>(p->pnLoc.h + width)};
            cairo_region_t* s = RectShape(box);
            cairo_region_translate(s, pt.dx, pt.dy);
            Ink k;
            k.pat = &kWhite;
            pt.Paint(s, k, patCopy);
            cairo_region_destroy(s);
        }
        // Earlier calls may have written pixels directly; cairo must know of them before it draws
        // text over them.
        cairo_surface_mark_dirty(pt.t.surface);
        // A COLORREF has red in its lowest byte and the raster has blue there, so the components
        // are taken apart and put together again.
        COLORREF fg = RGB((pt.fg >> 16) & 0xFF, (pt.fg >> 8) & 0xFF, pt.fg & 0xFF);
        COLORREF bg = RGB((pt.bg >> 16) & 0xFF, (pt.bg >> 8) & 0xFF, pt.bg & 0xFF);
        if (p->txFace & (outline | shadow)) {
            // An outlined face: the glyphs in the foreground colour around, the background inside.
            int reach = (p->txFace & shadow) ? 2 : 1;
            // An outline draws 8 copies shifted by one pixel around the text. A shadow reaches one
            // further to the right and down, which makes 15. The background copy on top comes
            // last, as it has to cover the middle.
            for (int oy = -1; oy <= reach; ++oy)
                for (int ox = -1; ox <= reach; ++ox)
                    if (ox || oy)
                        DrawTextRun(pt.t.surface, pt.t.clip, spec, x + ox, y + oy, text, fg);
            DrawTextRun(pt.t.surface, pt.t.clip, spec, x, y, text, bg);
        } else {
            DrawTextRun(pt.t.surface, pt.t.clip, spec, x, y, text, fg);
        }
        // The next drawing call may access the pixels directly, so cairo has to finish its pending
        // work first.
        cairo_surface_flush(pt.t.surface);
    }
    // The next text goes on where this one ends. The pen's place is on the baseline, so only h
    // changes.
    p->pnLoc.h = static_cast<SInt16>(p->pnLoc.h + width);
}

void DrawChar(short ch)
{
    // The low byte of the argument is the character.
    char c = static_cast<char>(ch);
    DrawRun(MacText(&c, 1));
}

void DrawString(ConstStr255Param s)
{
    if (s)
        DrawRun(MacText(s + 1, s[0]));
}

void DrawText(const void* text, short first, short count)
{
    if (text && count > 0)
        DrawRun(MacText(static_cast<const char*>(text) + first, count));
}

short TextWidth(const void* text, short first, short count)
{
    GrafPtr p = Current();
    // No device context is needed to measure, just the port's font settings. Without a port the
    // width is 0.
    if (!p || !text || count <= 0)
        return 0;
    return static_cast<short>(velto::win32::TextWidth(SpecOf(p), MacText(static_cast<const char*>(text) + first, count)));
}

short CharWidth(short ch)
{
    char c = static_cast<char>(ch);
    return TextWidth(&c, 0, 1);
}

short StringWidth(ConstStr255Param s) { return s ? TextWidth(s + 1, 0, s[0]) : 0; }

void GetFontInfo(FontInfo* info)
{
    GrafPtr p = Current();
    if (!p || !info)
        return;
    FontMetrics m = MeasureFont(SpecOf(p));
    info->ascent = static_cast<SInt16>(m.ascent);
    info->descent = static_cast<SInt16>(m.descent);
    info->widMax = static_cast<SInt16>(m.maxAdvance);
    // Leading is what the line height has beyond ascent and descent; a font whose height is
    // smaller than the two gives 0.
    info->leading = static_cast<SInt16>(std::max(0.0, std::round(m.height - m.ascent - m.descent)));
}

// Gives a font name a number, without regard to case. Classic names have fixed numbers; a name not
// met before is added to FontNames, so asking for an unknown font does not fail. FaceOfNumber
// later turns the number back into the name.
void GetFNum(ConstStr255Param name, short* number)
{
    if (!number)
        return;
    std::string n = PString(name), lower = n;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::pair<const char*, short> known[] = {
        {"system", systemFont}, {"chicago", systemFont}, {"new york", newYork}, {"geneva", geneva},
        {"monaco", monaco}, {"venice", venice}, {"london", london}, {"athens", athens}, {"san francisco", sanFran},
        {"toronto", toronto}, {"los angeles", losAngeles}, {"times", times},
        {"helvetica", helvetica}, {"courier", courier}, {"symbol", symbol}, {"mobile", mobile}};
    for (auto& [k, v] : known)
        if (lower == k) {
            *number = v;
            return;
        }
    if (n.empty()) {
        *number = systemFont;
        return;
    }
    auto& names = FontNames();
    for (size_t i = 0; i < names.size(); ++i) {
        std::string l = names[i];
        for (char& c : l)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (l == lower) {
            *number = static_cast<short>(1024 + i);
            return;
        }
    }
    // The first such name gets 1024, the next 1025. Names are not removed, so a number keeps its
    // meaning, and the spelling of the first request is the one kept.
    names.push_back(n);
    *number = static_cast<short>(1024 + names.size() - 1);
}

void GetFontName(short number, Str255 name)
{
    if (!name)
        return;
    std::string n;
    switch (number) {
    case systemFont: n = "Chicago"; break;
    case applFont: n = "Geneva"; break;
    case newYork: n = "New York"; break;
    case geneva: n = "Geneva"; break;
    case monaco: n = "Monaco"; break;
    case times: n = "Times"; break;
    case helvetica: n = "Helvetica"; break;
    case courier: n = "Courier"; break;
    case symbol: n = "Symbol"; break;
    // Numbers given out by GetFNum come back as the name they were asked with.
    default: n = FaceOfNumber(number); break;
    }
    // The length of a Pascal string is one byte, so 255 characters are the limit.
    n = n.substr(0, 255);
    name[0] = static_cast<unsigned char>(n.size());
    std::memcpy(name + 1, n.data(), n.size());
}

// ---- The native bridge -----------------------------------------------------------------------------------------

OSErr InitializeQTML(long) { return 0; }
void TerminateQTML() {}

GrafPtr CreatePortAssociation(void* hwnd, Ptr, long)
{
    HWND h = static_cast<HWND>(hwnd);
    if (!IsWindow(h))
        return nullptr;
    // A second association of the same window gives the port it already has, with its colours and
    // font unchanged.
    auto it = WindowPorts().find(hwnd);
    if (it != WindowPorts().end())
        return it->second;
    RECT c;
    GetClientRect(h, &c);
    auto* i = new PortImpl;
    i->hwnd = h;
    // The port holds this context for as long as it lives; DestroyPortAssociation releases it.
    i->dc = GetDC(h);
    auto* p = new GrafPort;
    Rect r{0, 0, static_cast<SInt16>(c.bottom), static_cast<SInt16>(c.right)};
    InitPort(p, r);
    p->native = i;
    // The flag of a pixmap without a row length. baseAddr stays null as well, so a window's pixels
    // are reached through the drawing calls and not by address.
    i->pixmap.rowBytes = static_cast<SInt16>(0x8000);
    i->pixmap.bounds = r;
    i->pixmap.pixelSize = 32;
    i->pixmap.cmpCount = 3;
    i->pixmap.cmpSize = 8;
    i->pixmap.pixelType = 16;
    i->pixmap.hRes = i->pixmap.vRes = 72 << 16;
    i->master = &i->pixmap;
    p->portPixMap = &i->master;
    PixMapPorts()[&i->pixmap] = p;
    WindowPorts()[hwnd] = p;
    return p;
}

void DestroyPortAssociation(CGrafPtr port)
{
    PortImpl* i = Impl(port);
    if (!i || !i->hwnd)
        return;
    // The window handle and the context are read from i, so both steps come before FreePort
    // deletes it. A port without a window, such as an offscreen world, does not get this far.
    WindowPorts().erase(i->hwnd);
    ReleaseDC(i->hwnd, i->dc);
    FreePort(port);
}

GrafPtr GetNativeWindowPort(const void* hwnd)
{
    auto it = WindowPorts().find(hwnd);
    return it == WindowPorts().end() ? nullptr : it->second;
}

void* GetPortNativeWindow(GrafPtr port)
{
    PortImpl* i = Impl(port);
    return i ? i->hwnd : nullptr;
}

void SetPortWindowProc(GrafPtr port, void* proc)
{
    if (PortImpl* i = Impl(port))
        i->windowProc = proc;
}

void* MacRegionToNativeRegion(RgnHandle rgn)
{
    // Starts empty and gathers the rectangles one by one. A null Toolbox region gives this empty
    // region and not null.
    HRGN out = CreateRectRgn(0, 0, 0, 0);
    if (!rgn)
        return out;
    cairo_region_t* s = Shape(rgn);
    int n = cairo_region_num_rectangles(s);
    for (int k = 0; k < n; ++k) {
        cairo_rectangle_int_t c;
        cairo_region_get_rectangle(s, k, &c);
        HRGN part = CreateRectRgn(c.x, c.y, c.x + c.width, c.y + c.height);
        CombineRgn(out, out, part, RGN_OR);
        // CombineRgn has merged the part into `out`, so the piece itself can go.
        DeleteObject(part);
    }
    return out;
}

RgnHandle NativeRegionToMacRegion(void* hrgn)
{
    RgnHandle r = NewRgn();
    HRGN h = static_cast<HRGN>(hrgn);
    // The first call, without a buffer, asks for the number of rectangles; the second fetches
    // them.
    int n = GetRegionRects(h, nullptr, 0);
    std::vector<RECT> rects(static_cast<size_t>(std::max(0, n)));
    GetRegionRects(h, rects.data(), n);
    cairo_region_t* s = cairo_region_create();
    for (const RECT& rc : rects) {
        cairo_rectangle_int_t c{rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top};
        cairo_region_union_rectangle(s, &c);
    }
    SetShape(r, s);
    return r;
}

SInt16 NativeEventToMacEvent(void* nativeEvent, EventRecord* e)
{
    auto* msg = static_cast<const MSG*>(nativeEvent);
    if (!msg || !e)
        return 0;
    std::memset(e, 0, sizeof *e);
    // Milliseconds to sixtieths of a second: 2500 ms give 150 ticks. The product is taken in 64
    // bits because time * 60 soon passes 32.
    e->when = static_cast<UInt32>(static_cast<unsigned long long>(msg->time) * 60 / 1000);
    e->where = {static_cast<SInt16>(msg->pt.y), static_cast<SInt16>(msg->pt.x)};
    UInt16 mods = 0;
    // The bit means up, not down, so it is set while the left button is not pressed.
    if (!(GetKeyState(VK_LBUTTON) & 0x8000))
        mods |= 0x0080;  // btnState: the button is up
    if (GetKeyState(VK_CONTROL) & 0x8000)
        mods |= 0x0100;
    if (GetKeyState(VK_SHIFT) & 0x8000)
        mods |= 0x0200;
    // For Caps Lock the low bit counts, which tells whether it is on; the others test the high bit
    // for a key held down.
    if (GetKeyState(VK_CAPITAL) & 1)
        mods |= 0x0400;
    if (GetKeyState(VK_MENU) & 0x8000)
        mods |= 0x0800;
    UInt16 what = 0;
    UInt32 scan = static_cast<UInt32>((msg->lParam >> 16) & 0xFF);
    switch (msg->message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
        what = 1;
        // GetKeyState was asked about the left button only, so a right click would otherwise still
        // say that the button is up.
        mods &= static_cast<UInt16>(~0x0080);
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: what = 2; break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        // Bit 30 of lParam is set when the key was already down before this message.
        what = (msg->lParam & (1 << 30)) ? 5 : 3;  // auto-key for a repeat
        UINT ch = MapVirtualKeyA(static_cast<UINT>(msg->wParam), MAPVK_VK_TO_CHAR);
        // MapVirtualKeyA gives letters in upper case, so without Shift they are lowered. The A key
        // with scan code 0x1E gives 0x1E61: the character in the low byte, the scan code above it.
        if (ch >= 'A' && ch <= 'Z' && !(mods & 0x0200))
            ch = ch - 'A' + 'a';
        e->message = (ch & 0xFF) | (scan << 8);
        break;
    }
    case WM_CHAR:
    case WM_SYSCHAR:
        what = 3;
        e->message = static_cast<UInt32>(msg->wParam & 0xFF) | (scan << 8);
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        what = 4;
        UINT ch = MapVirtualKeyA(static_cast<UINT>(msg->wParam), MAPVK_VK_TO_CHAR);
        e->message = (ch & 0xFF) | (scan << 8);
        break;
    }
    // A 32-bit event message cannot carry a 64-bit port: update and activate events leave it 0,
    // and the caller takes the port of the message's window (GetNativeWindowPort).
    case WM_PAINT: what = 6; break;
    case WM_ACTIVATE:
        what = 8;
        if (LOWORD(msg->wParam) != WA_INACTIVE)
            mods |= 0x0001;  // activeFlag
        break;
    default: break;
    }
    e->what = what;
    e->modifiers = mods;
    return static_cast<SInt16>(what);
}

void* GetPortHDC(GrafPtr port)
{
    PortImpl* i = Impl(port);
    if (!i)
        return nullptr;
    // The port rectangle is fitted to the window first, because the caller converts local
    // coordinates with it.
    SyncWindowPort(port);
    return i->dc;
}

void* CreateNativeFontForPort(GrafPtr port)
{
    if (!port)
        return nullptr;
    FontSpec spec = SpecOf(port);
    // A negative height asks Win32 for the size of the characters themselves, where a positive one
    // would mean the line cell.
    return CreateFontA(-static_cast<int>(std::lround(spec.pixelSize)), 0, 0, 0, spec.weight, spec.italic ? 1 : 0,
                       spec.underline ? 1 : 0, 0, spec.symbol ? SYMBOL_CHARSET : ANSI_CHARSET, 0, 0, 0, 0,
                       spec.face.c_str());
}

// ---- Pictures and colour icons -------------------------------------------------------------------------------

namespace {

constexpr OSType kPictType = 0x50494354;  // 'PICT'
constexpr OSType kCIconType = 0x6369636E; // 'cicn'

// Decodes the PNG behind a 10-byte header (null when there is none).
cairo_surface_t* DecodeAfterHeader(Handle h)
{
    if (!h || !*h)
        return nullptr;
    Size size = GetHandleSize(h);
    // The block must hold at least one byte behind the header. The surface returned is for the
    // caller to destroy.
    if (size <= 10)
        return nullptr;
    return velto::win32::DecodePng(reinterpret_cast<const unsigned char*>(*h) + 10, static_cast<size_t>(size - 10));
}

// Draws an image with alpha over the current port, scaled to a local rectangle.
void BlendIntoPort(cairo_surface_t* image, const Rect& dst)
{
    GrafPtr p = Current();
    if (!p || !image || EmptyRect(&dst))
        return;
    PortTarget pt(p);
    if (!pt.ok())
        return;
    cairo_surface_flush(image);
    int iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
    // The top byte of an RGB24 pixel is undefined in cairo, so such an image counts as opaque
    // throughout.
    bool rgb = cairo_image_surface_get_format(image) == CAIRO_FORMAT_RGB24;
    auto* src = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(image));
    int ss = cairo_image_surface_get_stride(image) / 4;
    int w = dst.right - dst.left, h = dst.bottom - dst.top;
    cairo_region_t* area = RectShape(dst);
    cairo_region_translate(area, pt.dx, pt.dy);
    cairo_region_intersect(area, pt.t.clip);
    int n = cairo_region_num_rectangles(area);
    for (int k = 0; k < n; ++k) {
        cairo_rectangle_int_t rc;
        cairo_region_get_rectangle(area, k, &rc);
        for (int y = rc.y; y < rc.y + rc.height; ++y) {
            // Counted from the top of the unclipped rectangle, so clipping does not shift the
            // image. With 32 image rows drawn 16 high, row 5 shows image row 10.
            int sy = static_cast<int>(static_cast<long>(y - pt.dy - dst.top) * ih / h);
            for (int x = rc.x; x < rc.x + rc.width; ++x) {
                int sx = static_cast<int>(static_cast<long>(x - pt.dx - dst.left) * iw / w);
                std::uint32_t s = src[sy * ss + sx];
                unsigned a = rgb ? 255 : s >> 24;
                if (a == 0)
                    continue;
                std::uint32_t& d = pt.t.data[y * pt.t.stride + x];
                auto mix = [&](int shift) {
                    unsigned sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
                    // Cairo's colours are already multiplied by alpha, so the source is added as
                    // it is and the destination fades by 255 - a. Source 128 at alpha 128 over 255
                    // gives 128 + 127 = 255. The limit keeps a sum from running into the next
                    // component.
                    return std::min(255u, sc + dc * (255 - a) / 255) << shift;
                };
                std::uint32_t px = mix(16) | mix(8) | mix(0);
                // A monochrome raster holds just black and white, so the blended colour is brought
                // to the nearer of them.
                d = pt.t.mono ? PortTarget::MonoPixel(FromPixel24(px)) : px;
            }
        }
    }
    cairo_region_destroy(area);
}

}  // namespace

PicHandle GetPicture(short id) { return reinterpret_cast<PicHandle>(GetResource(kPictType, id)); }

Rect PictureFrame(PicHandle picture)
{
    Rect r{0, 0, 0, 0};
    Handle h = reinterpret_cast<Handle>(picture);
    if (!h || !*h || GetHandleSize(h) < 10)
        return r;
    auto* b = reinterpret_cast<const unsigned char*>(*h);
    // The frame follows a 2-byte field as four big-endian numbers in the order top, left, bottom,
    // right. A null or shorter block gives the zero rectangle.
    r.top = static_cast<SInt16>(GetBE16(b + 2));
    r.left = static_cast<SInt16>(GetBE16(b + 4));
    r.bottom = static_cast<SInt16>(GetBE16(b + 6));
    r.right = static_cast<SInt16>(GetBE16(b + 8));
    return r;
}

void DrawPicture(PicHandle picture, const Rect* dst)
{
    if (!picture || !dst)
        return;
    cairo_surface_t* image = DecodeAfterHeader(reinterpret_cast<Handle>(picture));
    if (!image)
        return;
    BlendIntoPort(image, *dst);
    cairo_surface_destroy(image);
}

void KillPicture(PicHandle picture)
{
    Handle h = reinterpret_cast<Handle>(picture);
    if (!h)
        return;
    // A picture from GetPicture belongs to a resource file and goes back through ReleaseResource;
    // a handle that belongs to none is freed directly.
    if (HomeResFile(h) != -1)
        ReleaseResource(h);
    else
        DisposeHandle(h);
}

CIconHandle GetCIcon(short id)
{
    Handle res = GetResource(kCIconType, id);
    if (!res)
        return nullptr;
    cairo_surface_t* image = DecodeAfterHeader(res);
    if (!image) {
        ReleaseResource(res);
        return nullptr;
    }
    // The image is decoded here to check it and to learn its size. The icon keeps the PNG bytes,
    // and PlotCIcon decodes them anew for each drawing.
    int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    cairo_surface_destroy(image);
    Size pngSize = GetHandleSize(res) - 10;
    Handle data = NewHandle(pngSize);
    auto icon = reinterpret_cast<CIconHandle>(NewHandleClear(sizeof(CIcon)));
    if (!data || !icon) {
        DisposeHandle(data);
        DisposeHandle(reinterpret_cast<Handle>(icon));
        ReleaseResource(res);
        return nullptr;
    }
    // The bytes are copied without the header, and both handles are dereferenced after the
    // allocations, so the addresses hold even if allocating moved a block. After the copy the icon
    // no longer needs the resource.
    std::memcpy(*data, *res + 10, static_cast<size_t>(pngSize));
    ReleaseResource(res);
    CIcon& c = **icon;
    c.iconPMap.rowBytes = static_cast<SInt16>(0x8000 | (w * 4));
    c.iconPMap.bounds = Rect{0, 0, static_cast<short>(h), static_cast<short>(w)};
    c.iconPMap.pixelSize = 32;
    c.iconMask.bounds = c.iconPMap.bounds;
    c.iconBMap.bounds = c.iconPMap.bounds;
    c.iconData = data;
    return icon;
}

void PlotCIcon(const Rect* dst, CIconHandle icon)
{
    if (!dst || !icon || !*icon || !(**icon).iconData)
        return;
    Handle data = (**icon).iconData;
    // iconData begins with the PNG itself, so there is no header to skip as in DecodeAfterHeader.
    cairo_surface_t* image = velto::win32::DecodePng(*data, static_cast<size_t>(GetHandleSize(data)));
    if (!image)
        return;
    BlendIntoPort(image, *dst);
    cairo_surface_destroy(image);
}

void DisposeCIcon(CIconHandle icon)
{
    if (!icon)
        return;
    // The data handle is stored inside the icon, so it has to be freed before the icon's own
    // block.
    if (*icon)
        DisposeHandle((**icon).iconData);
    DisposeHandle(reinterpret_cast<Handle>(icon));
}
