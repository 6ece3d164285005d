// Skin picture files, which users copy beside the program and scheme files bring along: whatever
// the bytes, loading them as a picture or an image gives one of a sane size or nothing, and a
// loaded picture draws.

#include "platform/win32/Windows.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return 0;
    if (size) std::memcpy(GlobalLock(block), data, size);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
        GlobalFree(block);
        return 0;
    }
    IPicture* picture = nullptr;
    if (SUCCEEDED(OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture,
                                 reinterpret_cast<void**>(&picture)))) {
        OLE_XSIZE_HIMETRIC w = 0;
        OLE_YSIZE_HIMETRIC h = 0;
        picture->get_Width(&w);
        picture->get_Height(&h);
        if (w <= 0 || h <= 0) std::abort();
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateBitmap(16, 16, 1, 32, nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        picture->Render(dc, 0, 0, 16, 16, 0, h, w, -h, nullptr);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        picture->Release();
    }
    GpBitmap* image = nullptr;
    if (GdipCreateBitmapFromStream(stream, &image) == Ok) {
        UINT w = 0, h = 0;
        GdipGetImageWidth(image, &w);
        GdipGetImageHeight(image, &h);
        if (w == 0 || h == 0 || w > 16384 || h > 16384) std::abort();
        HICON icon = nullptr;
        if (w <= 512 && h <= 512 && GdipCreateHICONFromBitmap(image, &icon) == Ok) DestroyIcon(icon);
        GdipDisposeImage(image);
    }
    stream->Release();
    return 0;
}
