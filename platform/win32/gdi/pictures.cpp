// OLE pictures and GDI+ bitmaps over our decoders: JPEG through libjpeg-turbo, BMP by hand, PNG
// through Cairo's reader (GDI+ only). Every decoder works on the bytes of a stream and refuses
// damaged or oversized images without reading past them.

#include "platform/win32/Gdi.h"
#include "platform/toolbox/Endian.h"
#include "platform/win32/Internal.h"
#include "platform/win32/OlePictures.h"
#include "platform/win32/WinGdi.h"

#include <cairo.h>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <vector>

using namespace velto::win32;

namespace {

// The largest image side accepted (larger images are refused rather than decoded).
constexpr int kMaxSide = 16384;
// HIMETRIC counts hundredths of a millimetre, 2540 to the inch, so this density alone fixes the
// physical size a picture reports. A density stored in the image is not read.
constexpr int kPixelsPerInch = 96;

class GlobalStream : public IStream {
public:
    // The count starts at 1 for the creator, so a stream that is made and then released once is
    // gone. With `owns` false the block outlives the stream and the caller still has to free it.
    GlobalStream(HGLOBAL block, bool owns) : block_(block), owns_(owns) {}
    ~GlobalStream() override
    {
        if (owns_ && block_) GlobalFree(block_);
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    const BYTE* Data() const override { return block_ ? static_cast<const BYTE*>(GlobalLock(block_)) : nullptr; }
    SIZE_T Size() const override { return block_ ? GlobalSize(block_) : 0; }

private:
    HGLOBAL block_;
    bool owns_;
    ULONG refs_ = 1;
};

// ---- JPEG ---------------------------------------------------------------------------------------------

struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return. The jump unwinds to the setjmp in DecodeJpeg,
// which does the cleanup, so that frame must still be active whenever the library is called.
void JpegFail(j_common_ptr info)
{
    auto* e = reinterpret_cast<JpegError*>(info->err);
    std::longjmp(e->jump, 1);
}

// Warnings arrive here and are dropped, so decoding goes on after problems libjpeg can recover
// from. Only error_exit ends it.
void JpegSilence(j_common_ptr, int) {}
void JpegNoOutput(j_common_ptr) {}

bool LooksLikeJpeg(const BYTE* d, SIZE_T n) { return n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF; }

// Decodes a JPEG into an RGB24 surface (null on any error).
cairo_surface_t* DecodeJpeg(const BYTE* data, SIZE_T size)
{
    // The cap of 1 GiB keeps the size within unsigned long even where that type has 32 bits, as
    // jpeg_mem_src needs.
    if (!data || !LooksLikeJpeg(data, size) || size > (SIZE_T{1} << 30)) return nullptr;
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = JpegFail;
    error.base.emit_message = JpegSilence;
    error.base.output_message = JpegNoOutput;
    // Volatile because it is assigned after setjmp and read again after a longjmp. Without it the
    // error branch could see an old value and miss the surface.
    cairo_surface_t* volatile surface = nullptr;
    std::vector<JSAMPLE> row;
    // Set before the first library call that can fail. Every later libjpeg error comes back here
    // with a nonzero result and ends in a null return.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        if (surface) cairo_surface_destroy(surface);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    // The source manager reads straight from `data` without copying it, so the bytes must stay in
    // place until decoding ends.
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    // Checked on the header alone, before libjpeg or Cairo allocates anything in proportion to the
    // image.
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > kMaxSide ||
        info.image_height > kMaxSide) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    // Must be set between reading the header and starting decompression. Grey and YCbCr files are
    // converted to RGB; a colour space libjpeg cannot convert, such as CMYK, raises an error and
    // ends in the setjmp branch.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const int w = static_cast<int>(info.output_width), h = static_cast<int>(info.output_height);
    if (info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    row.resize(static_cast<size_t>(w) * 3);
    auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface));
    // Cairo gives the stride in bytes, while `pixels` is indexed in 32-bit units, hence the
    // division by 4.
    const int stride = cairo_image_surface_get_stride(surface) / 4;
    while (info.output_scanline < info.output_height) {
        JSAMPROW r = row.data();
        const int y = static_cast<int>(info.output_scanline);
        // Leaving the loop early still ends in a null result: jpeg_finish_decompress raises an
        // error when scanlines are missing.
        if (jpeg_read_scanlines(&info, &r, 1) != 1) break;
        for (int x = 0; x < w; ++x)
            pixels[y * stride + x] = (static_cast<std::uint32_t>(row[x * 3]) << 16) |
                                     (static_cast<std::uint32_t>(row[x * 3 + 1]) << 8) | row[x * 3 + 2];
    }
    // Cairo has to be told that the pixels were written behind its back, or it may go on using
    // cached contents.
    cairo_surface_mark_dirty(surface);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return surface;
}

// ---- BMP (uncompressed 24 and 32 bits) -------------------------------------------------------------------

std::uint16_t LE16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Reads the fields at fixed offsets, checks that all rows lie inside the buffer, then copies pixel
// by pixel. The result is always top down, whatever the order in the file, and belongs to the
// caller.
cairo_surface_t* DecodeBmp(const BYTE* d, SIZE_T n)
{
    // 54 bytes are the 14-byte file header plus the 40-byte info header. This test covers all the
    // fixed offsets read below.
    if (n < 54 || d[0] != 'B' || d[1] != 'M') return nullptr;
    const std::uint32_t offset = GetLE32(d + 10);
    const std::int32_t w = static_cast<std::int32_t>(GetLE32(d + 18));
    // A negative height means rows stored top down; taken as 64 bits, since the most negative
    // one has no positive 32-bit counterpart.
    const std::int64_t storedHeight = static_cast<std::int32_t>(GetLE32(d + 22));
    const std::uint16_t bpp = LE16(d + 28);
    const std::uint32_t compression = GetLE32(d + 30);
    const bool topDown = storedHeight < 0;
    const std::int64_t rows = topDown ? -storedHeight : storedHeight;
    if (w <= 0 || rows <= 0 || w > kMaxSide || rows > kMaxSide || (bpp != 24 && bpp != 32) || compression != 0)
        return nullptr;
    const int h = static_cast<int>(rows);
    // Rows are padded to a multiple of four bytes. A width of 5 at 24 bits gives 15 bytes, and (15
    // + 3) & ~3 makes 16.
    const SIZE_T rowBytes = ((static_cast<SIZE_T>(w) * bpp / 8) + 3) & ~SIZE_T{3};
    // The offset is compared first so that `n - offset` cannot wrap around. The product stays at
    // or below 65536 * 16384, which is 2^30, so it does not overflow a 32-bit SIZE_T either.
    if (offset > n || rowBytes * static_cast<SIZE_T>(h) > n - offset) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    auto* px = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
    const int stride = cairo_image_surface_get_stride(s) / 4;
    for (int y = 0; y < h; ++y) {
        // In a bottom-up file of 3 rows, output row 0 comes from stored row 2.
        const BYTE* row = d + offset + rowBytes * static_cast<SIZE_T>(topDown ? y : h - 1 - y);
        for (int x = 0; x < w; ++x) {
            const BYTE* p = row + x * (bpp / 8);
            // BMP stores blue, green, red, and the surface wants 0x00RRGGBB. The fourth byte of a
            // 32-bit pixel is ignored, so any alpha is lost.
            px[y * stride + x] = (static_cast<std::uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

// ---- The picture object ---------------------------------------------------------------------------------

LONG HimetricOf(int pixels) { return static_cast<LONG>((static_cast<long long>(pixels) * 2540 + kPixelsPerInch / 2) / kPixelsPerInch); }

class Picture : public IPicture {
public:
    // Takes over the surface, which the destructor frees. The count starts at 1, and that
    // reference goes to whoever receives the picture.
    explicit Picture(cairo_surface_t* image) : image_(image) {}
    ~Picture() override { cairo_surface_destroy(image_); }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT get_Width(OLE_XSIZE_HIMETRIC* width) override
    {
        if (!width) return E_INVALIDARG;
        *width = HimetricOf(cairo_image_surface_get_width(image_));
        return S_OK;
    }
    HRESULT get_Height(OLE_YSIZE_HIMETRIC* height) override
    {
        if (!height) return E_INVALIDARG;
        *height = HimetricOf(cairo_image_surface_get_height(image_));
        return S_OK;
    }
    // Turns the source rectangle from HIMETRIC into pixels, puts the image into a temporary bitmap
    // and stretches that onto the DC. The bitmap is built anew for each call.
    HRESULT Render(HDC dc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc, OLE_YPOS_HIMETRIC ySrc,
                   OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc, const RECT*) override
    {
        if (!dc || cx == 0 || cy == 0 || cxSrc == 0 || cySrc == 0) return E_INVALIDARG;
        const int iw = cairo_image_surface_get_width(image_), ih = cairo_image_surface_get_height(image_);
        LONG hw = 0, hh = 0;
        get_Width(&hw);
        get_Height(&hh);
        // HIMETRIC runs upwards from the picture's bottom edge.
        auto px = [&](long long v, long long full, int pixels) {
            // Half the divisor is added with the sign of `v`, so values round to nearest on both
            // sides of zero. `full` is never zero here, because the decoders refuse empty images
            // and even one pixel measures 26.
            return static_cast<int>((v * pixels + (v >= 0 ? full / 2 : -full / 2)) / full);
        };
        int sx = px(xSrc, hw, iw), sw = px(cxSrc, hw, iw);
        // Callers usually pass the full height as ySrc and its negative as cySrc. For 96 pixels,
        // 2540 high, that gives top = 96 - 96 = 0 and sh = 96, the whole image from its first row.
        int top = ih - px(ySrc, hh, ih), sh = -px(cySrc, hh, ih);
        // A negative extent is turned into the same rectangle with a positive size. sx = 50 with
        // sw = -20 becomes sx = 30 with sw = 20.
        if (sw < 0) {
            sx += sw;
            sw = -sw;
        }
        if (sh < 0) {
            top += sh;
            sh = -sh;
        }
        // A nonzero HIMETRIC extent can still round to no pixels at all: 10 units on an image at
        // 96 per inch are less than half a pixel.
        if (sw == 0 || sh == 0) return E_INVALIDARG;
        HBITMAP bitmap = BitmapFromSurface(image_, iw, ih);
        if (!bitmap) return E_OUTOFMEMORY;
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, bitmap);
        const int oldMode = SetStretchBltMode(dc, HALFTONE);
        const BOOL ok = StretchBlt(dc, x, y, cx, cy, memory, sx, top, sw, sh, SRCCOPY);
        SetStretchBltMode(dc, oldMode);
        // The old bitmap goes back in first, since a bitmap should not be deleted while a DC still
        // has it selected.
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(bitmap);
        return ok ? S_OK : E_FAIL;
    }

private:
    cairo_surface_t* image_;
    ULONG refs_ = 1;
};

}  // namespace

// Owns the surface but has no destructor, so GdipDisposeImage is what frees it. A plain delete
// would leak the pixels.
struct GpBitmap {
    cairo_surface_t* image = nullptr;
};

HRESULT CreateStreamOnHGlobal(HGLOBAL global, BOOL deleteOnRelease, IStream** stream)
{
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    if (!global) {
        global = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (!global) return E_OUTOFMEMORY;
        // The caller never learns the handle of a block made here, so the stream has to free it
        // whatever flag was passed.
        deleteOnRelease = TRUE;
    }
    *stream = new GlobalStream(global, deleteOnRelease != FALSE);
    return S_OK;
}

HRESULT OleLoadPicture(IStream* stream, LONG size, BOOL, REFIID riid, void** picture)
{
    if (!picture) return E_INVALIDARG;
    *picture = nullptr;
    if (!stream || riid.data != IID_IPicture.data || size <= 0) return E_INVALIDARG;
    // `size` is only an upper limit; reading never goes beyond what the stream holds. Data() gives
    // the start of the bytes, so no read position is involved.
    const SIZE_T n = std::min<SIZE_T>(static_cast<SIZE_T>(size), stream->Size());
    const BYTE* d = stream->Data();
    // Anything that does not start like a JPEG goes to DecodeBmp, which makes its own signature
    // check. The pixels are copied out, so the picture does not depend on the stream afterwards.
    cairo_surface_t* image = LooksLikeJpeg(d, n) ? DecodeJpeg(d, n) : DecodeBmp(d, n);
    if (!image) return CTL_E_INVALIDPICTURE;
    *picture = static_cast<IPicture*>(new Picture(image));
    return S_OK;
}

// There is no library state to set up. The token is just a nonzero value, and the startup input is
// ignored.
GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput*, void*)
{
    if (!token) return InvalidParameter;
    *token = 1;
    return Ok;
}

void GdiplusShutdown(ULONG_PTR) {}

// Chooses the decoder by the leading bytes. On success the caller owns the GpBitmap and must pass
// it to GdipDisposeImage; on a decoding failure `*bitmap` is left null.
GpStatus GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap)
{
    if (!stream || !bitmap) return InvalidParameter;
    *bitmap = nullptr;
    const BYTE* d = stream->Data();
    const SIZE_T n = stream->Size();
    cairo_surface_t* image = nullptr;
    if (LooksLikeJpeg(d, n))
        image = DecodeJpeg(d, n);
    else if (n >= 2 && d[0] == 'B' && d[1] == 'M')
        image = DecodeBmp(d, n);
    else
        image = DecodePng(d, n);
    if (!image) return GenericError;
    const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    // The JPEG and BMP decoders have already applied this limit, so it matters for what DecodePng
    // returns.
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
        cairo_surface_destroy(image);
        return GenericError;
    }
    *bitmap = new GpBitmap{image};
    return Ok;
}

GpStatus GdipGetImageWidth(GpImage* image, UINT* width)
{
    if (!image || !width) return InvalidParameter;
    *width = static_cast<UINT>(cairo_image_surface_get_width(image->image));
    return Ok;
}

GpStatus GdipGetImageHeight(GpImage* image, UINT* height)
{
    if (!image || !height) return InvalidParameter;
    *height = static_cast<UINT>(cairo_image_surface_get_height(image->image));
    return Ok;
}

// The bitmap remains the caller's and still needs disposing. On failure `*icon` is null.
GpStatus GdipCreateHICONFromBitmap(GpBitmap* bitmap, HICON* icon)
{
    if (!bitmap || !icon) return InvalidParameter;
    *icon = IconFromSurface(bitmap->image, cairo_image_surface_get_width(bitmap->image),
                            cairo_image_surface_get_height(bitmap->image));
    return *icon ? Ok : OutOfMemory;
}

GpStatus GdipDisposeImage(GpImage* image)
{
    if (!image) return InvalidParameter;
    cairo_surface_destroy(image->image);
    delete image;
    return Ok;
}
