#pragma once
// GDI objects and the drawing target of a device context (internal to the layer and to the
// QuickDraw layer that shares its raster).

#include "platform/win32/Raster.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velto::win32 {

struct GdiObject {
    enum Kind { Pen = 1, Brush = 2, DC = 3, Font = 6, Bitmap = 7, Region = 8, Icon = 100 };
    explicit GdiObject(Kind k) : kind(k) {}
    virtual ~GdiObject() = default;
    Kind kind;
    bool stock = false;
    int selections = 0;  // device contexts (and saved states) that hold it
};

GdiObject* Register(GdiObject* o);
GdiObject* GdiOf(const void* h);
template <class T>
T* Get(const void* h, GdiObject::Kind kind)
{
    GdiObject* o = GdiOf(h);
    return (o && o->kind == kind) ? static_cast<T*>(o) : nullptr;
}

struct PenObj : GdiObject {
    PenObj(int s, int w, COLORREF c) : GdiObject(Pen), style(s), width(w), color(c) {}
    int style;
    int width;
    COLORREF color;
    bool isDCPen = false;
};

struct BrushObj : GdiObject {
    BrushObj(UINT s, COLORREF c) : GdiObject(Brush), style(s), color(c) {}
    ~BrushObj() override;
    UINT style;
    COLORREF color;
    int hatch = 0;
    cairo_surface_t* pattern = nullptr;  // 8 x 8 RGB24
    bool monoPattern = false;
    bool isDCBrush = false;
};

struct FontObj : GdiObject {
    FontObj() : GdiObject(Font) {}
    LOGFONTA lf{};
    FontSpec spec;
};
FontObj* MakeFontObj(int height, int weight, bool italic, const char* face);
// The installed family that draws a face: Windows faces map to the ones that stand in for them.
std::string FamilyFor(const std::string& face);

struct DCObj;
struct BitmapObj : GdiObject {
    BitmapObj() : GdiObject(Bitmap) {}
    ~BitmapObj() override;
    cairo_surface_t* surface = nullptr;  // RGB24; a 1-bit bitmap holds only black and white
    int widthPx = 0, heightPx = 0;
    int bpp = 32;
    bool dib = false;
    // The caller's pixels are a buffer of their own (a bottom-up DIB section, or one of another
    // depth than 32 bits), converted in before and out after each drawing call.
    bool separateBits = false;
    BITMAPINFOHEADER dibHeader{};
    std::vector<RGBQUAD> dibColours;  // the colour table, or three masks for BI_BITFIELDS
    int dibStride = 0;
    void* userBits = nullptr;
    bool ownsUserBits = false;
    DCObj* selectedIn = nullptr;
    void PullUserBits();
    void PushUserBits();
};

struct RegionObj : GdiObject {
    RegionObj() : GdiObject(Region), region(cairo_region_create()) {}
    ~RegionObj() override;
    cairo_region_t* region;
};

struct IconObj : GdiObject {
    IconObj() : GdiObject(Icon) {}
    ~IconObj() override;
    HBITMAP mask = nullptr, color = nullptr;
    cairo_surface_t* argb = nullptr;  // the image with its alpha, when it came from an image file
    BOOL isIcon = TRUE;
    DWORD hotX = 0, hotY = 0;
};

struct DCObj : GdiObject {
    DCObj() : GdiObject(DC) {}
    ~DCObj() override;
    Window* window = nullptr;
    bool clientArea = true;
    cairo_region_t* limit = nullptr;  // surface coordinates (BeginPaint's update region)
    bool memory = false;
    BitmapObj* bitmap = nullptr;
    BitmapObj* defaultBitmap = nullptr;
    PenObj* pen = nullptr;
    BrushObj* brush = nullptr;
    FontObj* font = nullptr;
    COLORREF text = RGB(0, 0, 0), bk = RGB(255, 255, 255);
    COLORREF dcBrush = RGB(255, 255, 255), dcPen = RGB(0, 0, 0);
    int bkMode = OPAQUE, rop2 = R2_COPYPEN, stretchMode = BLACKONWHITE;
    UINT align = TA_LEFT | TA_TOP;
    POINT pos{0, 0}, viewportOrg{0, 0}, windowOrg{0, 0}, brushOrg{0, 0};
    cairo_region_t* clip = nullptr;  // device coordinates relative to the DC's origin
    struct Saved {
        PenObj* pen;
        BrushObj* brush;
        FontObj* font;
        COLORREF text, bk;
        int bkMode, rop2, stretchMode;
        UINT align;
        POINT pos, viewportOrg, windowOrg, brushOrg;
        cairo_region_t* clip;
    };
    std::vector<Saved> saved;
};

// What one drawing call works on: the surface, the clip (surface coordinates) and the offset
// from logical coordinates to surface pixels.
struct Target {
    explicit Target(HDC hdc);
    ~Target();
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    DCObj* dc = nullptr;
    cairo_surface_t* surface = nullptr;
    cairo_region_t* clip = nullptr;
    POINT origin{0, 0};  // the DC's device origin in the surface
    POINT offset{0, 0};  // logical to surface
    std::uint32_t* data = nullptr;
    int stride = 0, width = 0, height = 0;
    bool mono = false;
    std::uint32_t Color(COLORREF c) const;
};

std::uint32_t ToPixel(COLORREF c);
COLORREF FromPixel(std::uint32_t p);
std::uint32_t Rop2(int rop, std::uint32_t p, std::uint32_t d);
std::uint32_t Rop3(DWORD rop, std::uint32_t p, std::uint32_t s, std::uint32_t d);
void FillRectDevice(Target& t, const RECT& rect, BrushObj* brush, DWORD rop);
void FillArea(Target& t, const cairo_region_t* area, BrushObj* brush, DWORD rop);
cairo_region_t* RegionOf(HRGN h);

// DIB pixels: whether a header describes a DIB this layer reads (1, 4, 8, 16, 24 or 32 bits;
// BI_RGB, or BI_BITFIELDS at 16 and 32), the bytes of one row, and the colour (RGB24) of pixel
// x of a row. An index past the colour table the DIB brings gives black.
bool DibReadable(const BITMAPINFOHEADER& h);
int DibStride(const BITMAPINFOHEADER& h);
int DibColourCount(const BITMAPINFOHEADER& h);
std::uint32_t DibPixel(const BITMAPINFOHEADER& h, const RGBQUAD* colours, const unsigned char* row, int x);

// Image files: a PNG decoded to an ARGB32 (or RGB24) surface, or null when it is not a
// readable PNG of at most 4096 pixels a side.
cairo_surface_t* DecodePng(const void* data, size_t size);
cairo_surface_t* DecodePngFile(const char* path);
// An icon of an image with alpha: the mask is set where alpha is below one half.
HICON IconFromSurface(cairo_surface_t* image, int width, int height);
// The picture of an icon as unpremultiplied ARGB pixels, row after row; false for no icon.
bool IconArgbPixels(HICON icon, int* width, int* height, std::vector<std::uint32_t>* pixels);
// Draws an image with alpha over a device context, scaled (nearest pixel) to width x height.
BOOL BlendSurface(HDC hdc, int x, int y, int width, int height, cairo_surface_t* image);
// An RGB24 bitmap of an image (transparent pixels on white), scaled to width x height.
HBITMAP BitmapFromSurface(cairo_surface_t* image, int width, int height);

// Adds to cr's path a rectangle with elliptical corners of radii rw and rh (clamped to half the
// rectangle; a plain rectangle when either is 0 or less).
void RoundedPath(cairo_t* cr, double l, double t, double r, double b, double rw, double rh);

// Raster shapes shared by GDI and QuickDraw.
// An A8 mask of bounds' size holding the path `draw` adds (in the bounds' coordinates) filled
// without anti-aliasing; the caller destroys it. Null for empty bounds.
cairo_surface_t* MaskOfPath(const cairo_rectangle_int_t& bounds, const std::function<void(cairo_t*)>& draw);
// The region of the pixels inside bounds that the path `draw` adds and fills covers: drawn
// without anti-aliasing, a pixel counts when it is at least half covered.
cairo_region_t* RegionOfPath(const cairo_rectangle_int_t& bounds, const std::function<void(cairo_t*)>& draw);
// Calls plot(x, y) for each pixel of the line from (x0, y0) to (x1, y1) in order (Bresenham);
// the end point only when withEnd.
template <class F>
void ForEachLinePixel(int x0, int y0, int x1, int y1, bool withEnd, F&& plot)
{
    int dx = x1 > x0 ? x1 - x0 : x0 - x1, sx = x0 < x1 ? 1 : -1;
    int dy = -(y1 > y0 ? y1 - y0 : y0 - y1), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    while (x0 != x1 || y0 != y1) {
        plot(x0, y0);
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    if (withEnd)
        plot(x0, y0);
}

}  // namespace velto::win32
