#pragma once
// Pictures from image files, as OLE and GDI+ offer them: a stream over a global memory block, an
// OLE picture loaded from such a stream (JPEG and BMP images, decoded with libjpeg-turbo; its size
// is in HIMETRIC units, hundredths of a millimetre at 96 pixels per inch), and GDI+ bitmaps made
// from a stream (PNG and JPEG) that become icons. As with OLE, a PNG image is not a picture: it
// loads only through GDI+.
//
// The rich-edit control's mouse filter notification is here too (the Note Pad's text).

#include "platform/win32/WinKernel.h"
#include "platform/win32/WinTypes.h"
#include "platform/win32/WinUser.h"

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT CTL_E_INVALIDPICTURE = static_cast<HRESULT>(0x800A01E1u);
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

using OLE_XSIZE_HIMETRIC = LONG;
using OLE_YSIZE_HIMETRIC = LONG;
using OLE_XPOS_HIMETRIC = LONG;
using OLE_YPOS_HIMETRIC = LONG;

// A read stream over a global memory block.
struct IStream {
    virtual ~IStream() = default;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // The bytes of the stream (the block's contents).
    virtual const BYTE* Data() const = 0;
    virtual SIZE_T Size() const = 0;
};
// With deleteOnRelease the block is freed when the stream is released.
HRESULT CreateStreamOnHGlobal(HGLOBAL global, BOOL deleteOnRelease, IStream** stream);

struct IPicture {
    virtual ~IPicture() = default;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT get_Width(OLE_XSIZE_HIMETRIC* width) = 0;
    virtual HRESULT get_Height(OLE_YSIZE_HIMETRIC* height) = 0;
    // Draws the source part (HIMETRIC; the vertical origin counts from the picture's bottom and a
    // negative extent runs downwards, so (0, H, W, -H) is the whole picture upright) scaled into
    // (x, y, cx, cy) of the device context.
    virtual HRESULT Render(HDC dc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc, OLE_YPOS_HIMETRIC ySrc,
                           OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc, const RECT* bounds) = 0;
};
struct IID {
    UINT data;
};
using REFIID = const IID&;
inline constexpr IID IID_IPicture{0x7BF80980u};
// Loads a picture from the first `size` bytes of the stream; CTL_E_INVALIDPICTURE when they are
// not an image OLE reads (PNG is not).
HRESULT OleLoadPicture(IStream* stream, LONG size, BOOL runMode, REFIID riid, void** picture);

// GDI+.
enum GpStatus { Ok = 0, GenericError = 1, InvalidParameter = 2, OutOfMemory = 3 };
struct GdiplusStartupInput {
    UINT GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};
struct GpBitmap;
using GpImage = GpBitmap;
GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, void* output);
void GdiplusShutdown(ULONG_PTR token);
GpStatus GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap);
GpStatus GdipGetImageWidth(GpImage* image, UINT* width);
GpStatus GdipGetImageHeight(GpImage* image, UINT* height);
GpStatus GdipCreateHICONFromBitmap(GpBitmap* bitmap, HICON* icon);
GpStatus GdipDisposeImage(GpImage* image);

// ---- Rich edit -------------------------------------------------------------------------------------
// The mouse-event filter notification of a rich edit control.
constexpr UINT EN_MSGFILTER = 0x0700;
struct MSGFILTER {
    NMHDR nmhdr;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
