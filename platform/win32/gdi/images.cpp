// Images of the program: PNG decoding, icons with alpha, the program's icon and bitmap
// resources, LoadImageA and LoadIconA.

#include "platform/win32/Gdi.h"
#include "platform/toolbox/Endian.h"
#include "platform/win32/Internal.h"
#include "platform/win32/WinBackend.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace velto::win32 {

namespace {

// Read cursor over a PNG held in memory, which the caller keeps alive while cairo reads. pos never
// passes size, so size - pos cannot wrap below zero.
struct PngReader {
    const unsigned char* data;
    size_t size, pos = 0;
};

// Callback that cairo's PNG loader calls repeatedly for the next length bytes. A request for more
// than remains fails whole, with nothing copied and pos unmoved, so a truncated PNG ends as a
// decoding error.
cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length)
{
    auto* r = static_cast<PngReader*>(closure);
    if (length > r->size - r->pos)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

// Checks the header before cairo decodes anything. The 24 bytes needed are the signature (8), the
// chunk length (4), "IHDR" (4), the width (4) and the height (4). The 4096 limit per side bounds
// the memory that a small file can make the decoder allocate.
bool LooksLikePng(const unsigned char* d, size_t n)
{
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n < 24 || std::memcmp(d, sig, 8) != 0 || std::memcmp(d + 12, "IHDR", 4) != 0)
        return false;
    unsigned long w = GetBE32(d + 16), h = GetBE32(d + 20);
    return w >= 1 && h >= 1 && w <= 4096 && h <= 4096;
}

// The pixel of an image at (x, y) as premultiplied ARGB.
std::uint32_t ArgbAt(cairo_surface_t* s, int x, int y)
{
    // The pixels are read as 32-bit words, so the surface must be ARGB32 or RGB24; DecodePng
    // converts other formats for this reason. The stride is in bytes, hence the division by 4.
    auto* d = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
    std::uint32_t p = d[y * (cairo_image_surface_get_stride(s) / 4) + x];
    // Cairo leaves the top byte of an RGB24 pixel undefined, so it is forced to 255 to make the
    // pixel count as opaque.
    return cairo_image_surface_get_format(s) == CAIRO_FORMAT_RGB24 ? (p | 0xFF000000u) : p;
}

// A copy of an image scaled (nearest pixel) to width x height, ARGB32.
cairo_surface_t* Scaled(cairo_surface_t* image, int width, int height)
{
    int iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS)
        return out;
    // Cairo wants a flush before its pixels are read directly and a mark_dirty after they are
    // written directly; the other pixel loops here follow the same pattern.
    cairo_surface_flush(image);
    auto* d = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(out));
    int ds = cairo_image_surface_get_stride(out) / 4;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            d[y * ds + x] = ArgbAt(image, static_cast<int>(static_cast<long>(x) * iw / width),
                                   static_cast<int>(static_cast<long>(y) * ih / height));
    cairo_surface_mark_dirty(out);
    return out;
}

// Unpremultiplied colour of a premultiplied pixel.
std::uint32_t Unpremultiply(std::uint32_t p)
{
    unsigned a = p >> 24;
    // With alpha 0 there is no colour to recover, and the early return also avoids dividing by
    // zero.
    if (a == 0)
        return 0;
    if (a == 255)
        return p & 0xFFFFFF;
    // For example, alpha 128 with red 64 gives 64 * 255 / 128 = 127. The min below caps a channel
    // larger than its alpha, which would otherwise spill into the neighbouring byte.
    unsigned r = ((p >> 16) & 0xFF) * 255 / a, g = ((p >> 8) & 0xFF) * 255 / a, b = (p & 0xFF) * 255 / a;
    return (std::min(r, 255u) << 16) | (std::min(g, 255u) << 8) | std::min(b, 255u);
}

// One decoded picture of an icon resource. Copying the struct copies only the pointer; the surface
// belongs to the list in ImageStore::icons and is destroyed when that list is replaced.
struct IconImage {
    int width, height;
    cairo_surface_t* image;
};

// Shared state of the icon functions; lock guards both maps. icons holds the decoded pictures by
// resource id, and shared holds the handles given out for LR_SHARED, keyed by id and requested
// size.
struct ImageStore {
    std::mutex lock;
    std::map<UINT, std::vector<IconImage>> icons;
    std::map<std::tuple<UINT, int, int>, HICON> shared;
};

// The store is created on first use and deliberately never deleted, so it stays usable while other
// static objects are being destroyed at exit.
ImageStore& Images()
{
    static auto* s = new ImageStore;
    return *s;
}

}  // namespace

// Returns a surface that the caller must destroy, in ARGB32 or RGB24 format, or null if the data
// is missing, fails the header check or does not decode.
cairo_surface_t* DecodePng(const void* data, size_t size)
{
    auto* d = static_cast<const unsigned char*>(data);
    if (!d || !LooksLikePng(d, size))
        return nullptr;
    PngReader r{d, size};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadPng, &r);
    // On failure cairo returns an error surface rather than null, so the status has to be tested
    // and that surface still released.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_format_t f = cairo_image_surface_get_format(s);
    if (f != CAIRO_FORMAT_ARGB32 && f != CAIRO_FORMAT_RGB24) {
        // Grey or 1-bit PNGs come as A8 or A1: redraw them as ARGB32.
        cairo_surface_t* c = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(s),
                                                        cairo_image_surface_get_height(s));
        cairo_t* cr = cairo_create(c);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        s = c;
    }
    return s;
}

cairo_surface_t* DecodePngFile(const char* path)
{
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return nullptr;
    LARGE_INTEGER size{};
    std::vector<unsigned char> bytes;
    // An empty file or one of 64 MiB or more is not read. The limit also keeps the size within the
    // DWORD that ReadFile takes.
    if (GetFileSizeEx(f, &size) && size.QuadPart > 0 && size.QuadPart < (64 << 20)) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        // A short read counts as a failure: clearing the buffer makes the return below give null
        // instead of decoding part of a file.
        if (!ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) || got != bytes.size())
            bytes.clear();
    }
    CloseHandle(f);
    return bytes.empty() ? nullptr : DecodePng(bytes.data(), bytes.size());
}

// Makes a new 32-bit bitmap of the image at the given size, flattened onto white because the
// result carries no alpha. The image stays the caller's.
HBITMAP BitmapFromSurface(cairo_surface_t* image, int width, int height)
{
    if (!image || width <= 0 || height <= 0)
        return nullptr;
    HBITMAP bm = CreateBitmap(width, height, 1, 32, nullptr);
    auto* b = Get<BitmapObj>(bm, GdiObject::Bitmap);
    if (!b)
        return nullptr;
    cairo_surface_t* s = Scaled(image, width, height);
    cairo_surface_flush(b->surface);
    auto* d = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(b->surface));
    int ds = cairo_image_surface_get_stride(b->surface) / 4;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t p = ArgbAt(s, x, y);
            unsigned a = p >> 24;
            // Premultiplied over white.
            auto over = [&](unsigned c) { return c + (255 - a); };
            // Premultiplied channels do not exceed alpha, so adding 255 - a stays within a byte.
            // Half-transparent red 0x80800000 has a = 128: red becomes 128 + 127 = 255, green and
            // blue 0 + 127, giving 0xFF7F7F.
            d[y * ds + x] = (over((p >> 16) & 0xFF) << 16) | (over((p >> 8) & 0xFF) << 8) | over(p & 0xFF);
        }
    cairo_surface_mark_dirty(b->surface);
    cairo_surface_destroy(s);
    return bm;
}

// Builds an icon in two forms: a mask and colour bitmap pair with hard edges, and the scaled ARGB
// surface that keeps the soft ones. The caller keeps ownership of image.
HICON IconFromSurface(cairo_surface_t* image, int width, int height)
{
    if (!image || width <= 0 || height <= 0)
        return nullptr;
    cairo_surface_t* s = Scaled(image, width, height);
    HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
    HBITMAP colour = CreateBitmap(width, height, 1, 32, nullptr);
    auto* m = Get<BitmapObj>(mask, GdiObject::Bitmap);
    auto* c = Get<BitmapObj>(colour, GdiObject::Bitmap);
    if (!m || !c) {
        DeleteObject(mask);
        DeleteObject(colour);
        cairo_surface_destroy(s);
        return nullptr;
    }
    auto* md = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(m->surface));
    auto* cd = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(c->surface));
    int ms = cairo_image_surface_get_stride(m->surface) / 4, cs = cairo_image_surface_get_stride(c->surface) / 4;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t p = ArgbAt(s, x, y);
            // The mask has one bit per pixel, so alpha is cut at the middle: 127 becomes
            // transparent and 128 opaque. Transparent pixels get colour 0 to go with their white
            // mask.
            bool opaque = (p >> 24) >= 128;
            md[y * ms + x] = opaque ? 0 : 0xFFFFFF;  // 1 (white) keeps the screen
            cd[y * cs + x] = opaque ? Unpremultiply(p) : 0;
        }
    cairo_surface_mark_dirty(m->surface);
    cairo_surface_mark_dirty(c->surface);
    ICONINFO info{TRUE, 0, 0, mask, colour};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(colour);
    // On success the icon takes over s, so it must not be destroyed here; without an icon object
    // nobody else holds it and it is released.
    if (auto* i = Get<IconObj>(icon, GdiObject::Icon))
        i->argb = s;
    else
        cairo_surface_destroy(s);
    return icon;
}

// Gives the icon's pixels as unpremultiplied ARGB, top row first and without row padding. It
// prefers the alpha surface set by IconFromSurface and otherwise combines the two bitmaps. On
// false the outputs are untouched.
bool IconArgbPixels(HICON icon, int* width, int* height, std::vector<std::uint32_t>* pixels)
{
    auto* i = Get<IconObj>(icon, GdiObject::Icon);
    if (!i || !width || !height || !pixels)
        return false;
    if (i->argb) {
        cairo_surface_flush(i->argb);
        *width = cairo_image_surface_get_width(i->argb);
        *height = cairo_image_surface_get_height(i->argb);
        pixels->resize(static_cast<size_t>(*width) * static_cast<size_t>(*height));
        for (int y = 0; y < *height; ++y)
            for (int x = 0; x < *width; ++x) {
                std::uint32_t p = ArgbAt(i->argb, x, y);
                (*pixels)[static_cast<size_t>(y * *width + x)] = (p & 0xFF000000u) | Unpremultiply(p);
            }
        return true;
    }
    // An icon of a colour bitmap and a mask: white in the mask is transparent.
    auto* colour = Get<BitmapObj>(i->color, GdiObject::Bitmap);
    auto* mask = Get<BitmapObj>(i->mask, GdiObject::Bitmap);
    if (!colour || !colour->surface)
        return false;
    cairo_surface_flush(colour->surface);
    if (mask && mask->surface)
        cairo_surface_flush(mask->surface);
    *width = colour->widthPx;
    *height = colour->heightPx;
    pixels->resize(static_cast<size_t>(*width) * static_cast<size_t>(*height));
    for (int y = 0; y < *height; ++y)
        for (int x = 0; x < *width; ++x) {
            // Without a mask, or on rows below its end, pixels count as opaque.
            bool clear = mask && mask->surface && y < mask->heightPx && (ArgbAt(mask->surface, x, y) & 0xFFFFFF) != 0;
            std::uint32_t p = ArgbAt(colour->surface, x, y) & 0xFFFFFF;
            (*pixels)[static_cast<size_t>(y * *width + x)] = clear ? 0 : (0xFF000000u | p);
        }
    return true;
}

// Draws the image stretched to width x height over the target, blending by alpha and honouring the
// clip region. Source positions are computed from dx and dy, so a partly clipped image keeps its
// alignment.
BOOL BlendSurface(HDC hdc, int x, int y, int width, int height, cairo_surface_t* image)
{
    Target t(hdc);
    if (!t.dc || !image || width <= 0 || height <= 0)
        return FALSE;
    int iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
    cairo_surface_flush(image);
    for (int dy = 0; dy < height; ++dy) {
        // The offset turns the caller's coordinates into positions on the target surface; the
        // bounds and clip tests and the pixel index all use the result.
        int py = y + dy + t.offset.y;
        if (py < 0 || py >= t.height)
            continue;
        for (int dx = 0; dx < width; ++dx) {
            int px = x + dx + t.offset.x;
            if (px < 0 || px >= t.width || !cairo_region_contains_point(t.clip, px, py))
                continue;
            std::uint32_t s = ArgbAt(image, static_cast<int>(static_cast<long>(dx) * iw / width),
                                     static_cast<int>(static_cast<long>(dy) * ih / height));
            unsigned a = s >> 24;
            if (a == 0)
                continue;
            std::uint32_t& d = t.data[py * t.stride + px];
            auto mix = [&](int shift) {
                unsigned sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
                // The source is already multiplied by alpha, so only the destination is weighted:
                // source 128 at alpha 128 over 255 gives 128 + 255 * 127 / 255 = 255.
                return std::min(255u, sc + dc * (255 - a) / 255) << shift;
            };
            std::uint32_t p = mix(16) | mix(8) | mix(0);
            // A monochrome target stores only black or white. The blended channels are summed and
            // split at 384, which is 3 * 128, so a grey of 128 turns white and 127 black.
            d = t.mono ? (((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) >= 384 ? 0xFFFFFF : 0) : p;
        }
    }
    cairo_surface_mark_dirty(t.surface);
    return TRUE;
}

// Registers a bitmap ('B', one PNG) or an icon ('I', a list of PNGs) under an id. It returns false
// if nothing usable was decoded, and a previously installed icon then stays in place.
bool InstallImageResource(char kind, UINT id, const void* data, size_t size)
{
    auto* d = static_cast<const unsigned char*>(data);
    if (kind == 'B') {
        cairo_surface_t* s = DecodePng(d, size);
        if (!s)
            return false;
        HBITMAP bm = BitmapFromSurface(s, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s));
        cairo_surface_destroy(s);
        if (!bm)
            return false;
        SetBitmapResource(id, bm);
        return true;
    }
    if (kind != 'I' || !d || size < 2)
        return false;
    // u16 count, then per image u16 width, u16 height, u32 length and the PNG (big-endian).
    size_t count = GetBE16(d), pos = 2;
    std::vector<IconImage> images;
    for (size_t k = 0; k < count; ++k) {
        // pos never exceeds size, so these subtractions cannot wrap. A cut-off entry ends the loop
        // but keeps the images already decoded. For the first image, the length is at offset 6 and
        // the PNG starts at 10.
        if (size - pos < 8)
            break;
        size_t len = GetBE32(d + pos + 4);
        pos += 8;
        if (len > size - pos)
            break;
        // A picture that fails to decode is skipped. The sizes come from the PNG itself, not from
        // the width and height fields of the entry.
        if (cairo_surface_t* s = DecodePng(d + pos, len))
            images.push_back({cairo_image_surface_get_width(s), cairo_image_surface_get_height(s), s});
        pos += len;
    }
    if (images.empty())
        return false;
    ImageStore& st = Images();
    std::lock_guard<std::mutex> g(st.lock);
    // The old surfaces are freed under the lock, so MakeProgramIcon cannot be scaling from one of
    // them. For a new id, the lookup creates an empty list and the loop does nothing.
    for (auto& old : st.icons[id])
        cairo_surface_destroy(old.image);
    st.icons[id] = std::move(images);
    return true;
}

// A program icon by id at a size (0, 0: the first image's size), or null.
static HICON MakeProgramIcon(UINT id, int cx, int cy)
{
    ImageStore& st = Images();
    // Held until the return, because best points into the stored list and its surface is read by
    // IconFromSurface. The mutex is not recursive, so callers must not hold it.
    std::lock_guard<std::mutex> g(st.lock);
    auto it = st.icons.find(id);
    if (it == st.icons.end() || it->second.empty())
        return nullptr;
    const auto& list = it->second;
    if (cx <= 0 || cy <= 0) {
        cx = list.front().width;
        cy = list.front().height;
    }
    // The exact size, else the smallest larger one, else the largest.
    const IconImage* best = nullptr;
    // With widths 16, 32 and 48 and square pictures, a request for 24 starts at 16, moves to 32
    // because it fits, and stays there as 48 is wider. A request for 64 fits none and ends at 48.
    for (const auto& im : list) {
        bool fits = im.width >= cx && im.height >= cy;
        if (!best || (im.width == cx && im.height == cy)) {
            best = &im;
            if (im.width == cx && im.height == cy)
                break;
            continue;
        }
        bool bestFits = best->width >= cx && best->height >= cy;
        if ((fits && (!bestFits || im.width < best->width)) || (!fits && !bestFits && im.width > best->width))
            best = &im;
    }
    return IconFromSurface(best->image, cx, cy);
}

}  // namespace velto::win32

using namespace velto::win32;

// Loads from a PNG file with LR_LOADFROMFILE, otherwise from the program's resources by number;
// string resource names are refused. Cursors are passed on to LoadCursorA.
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags)
{
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (flags & LR_LOADFROMFILE) {
        if (IS_INTRESOURCE(name) || (type != IMAGE_BITMAP && type != IMAGE_ICON)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        cairo_surface_t* s = DecodePngFile(name);
        if (!s) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        // Width and height default separately to the image's own, so giving only one of them
        // changes the proportions.
        int w = cx > 0 ? cx : cairo_image_surface_get_width(s), h = cy > 0 ? cy : cairo_image_surface_get_height(s);
        HANDLE out = type == IMAGE_BITMAP ? static_cast<HANDLE>(BitmapFromSurface(s, w, h))
                                          : static_cast<HANDLE>(IconFromSurface(s, w, h));
        cairo_surface_destroy(s);
        return out;
    }
    if (!IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    UINT id = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
    if (type == IMAGE_BITMAP) {
        HBITMAP bm = LoadBitmapA(instance, name);
        if (!bm || cx <= 0 || cy <= 0)
            return bm;
        BITMAP info{};
        GetObjectA(bm, sizeof info, &info);
        if (info.bmWidth == cx && info.bmHeight == cy)
            return bm;
        // The resized copy keeps the bit depth of the original. It replaces bm, which is deleted
        // once the stretch is done.
        HBITMAP scaled = CreateBitmap(cx, cy, 1, static_cast<UINT>(info.bmBitsPixel), nullptr);
        HDC s = CreateCompatibleDC(nullptr), d = CreateCompatibleDC(nullptr);
        HGDIOBJ os = SelectObject(s, bm), od = SelectObject(d, scaled);
        StretchBlt(d, 0, 0, cx, cy, s, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
        // The previous objects go back first, since GDI does not delete a bitmap that is still
        // selected into a device context.
        SelectObject(s, os);
        SelectObject(d, od);
        DeleteDC(s);
        DeleteDC(d);
        DeleteObject(bm);
        return scaled;
    }
    if (type == IMAGE_CURSOR)
        return LoadCursorA(instance, name);
    if (type != IMAGE_ICON) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Only a dimension that was not given is filled in. This happens before the shared lookup, so
    // a default request and an explicit one of the same size find the same handle.
    if ((flags & LR_DEFAULTSIZE) && cx <= 0)
        cx = GetSystemMetrics(SM_CXICON);
    if ((flags & LR_DEFAULTSIZE) && cy <= 0)
        cy = GetSystemMetrics(SM_CYICON);
    if (flags & LR_SHARED) {
        ImageStore& st = Images();
        {
            // The inner scope releases the lock before MakeProgramIcon takes the same mutex;
            // holding it across that call would deadlock.
            std::lock_guard<std::mutex> g(st.lock);
            auto it = st.shared.find({id, cx, cy});
            if (it != st.shared.end())
                return it->second;
        }
        HICON icon = MakeProgramIcon(id, cx, cy);
        if (!icon) {
            // The program's own icon with this number is tried first; the standard one is used
            // only when there is none and no instance was given. Its handle is not entered in the
            // shared map.
            if (!instance && id >= 32512)
                return LoadCursorA(nullptr, name);  // a standard icon
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        std::lock_guard<std::mutex> g(st.lock);
        st.shared[{id, cx, cy}] = icon;
        return icon;
    }
    // Without LR_SHARED, a program icon is built anew on each call and is not recorded in the
    // store.
    HICON icon = MakeProgramIcon(id, cx, cy);
    if (!icon && !instance && id >= 32512)
        return LoadCursorA(nullptr, name);
    if (!icon)
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return icon;
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name)
{
    // The program's icons by id at the standard size; the standard icons of the system (no
    // instance and a number of the IDI_ range) are shared handles.
    if (IS_INTRESOURCE(name)) {
        UINT id = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
        if (instance || id < 32512) {
            if (HANDLE h = LoadImageA(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED))
                return static_cast<HICON>(h);
        }
    }
    // Reached for standard numbers without an instance, for ids that LoadImageA could not load,
    // and for string names, which get the arrow.
    return reinterpret_cast<HICON>(LoadCursorA(nullptr, IS_INTRESOURCE(name) ? name : IDC_ARROW));
}
