// Skin pictures and the port and frame helpers.

#include "shell/SkinPictures.h"

#include "editors/sequence/EditorDrawing.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "shell/AppGlobals.h"
#include "shell/ColorSchemes.h"
#include "shell/DrawingUtilities.h"
#include "shell/PlatformUtilities.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// While this is not 0, ConvertPortPoint leaves points unchanged and IsPortWindowVisible answers
// true for any port that is not null.
SInt16 gWindowOverviewState = 0;

namespace {

constexpr OSType kJpegType = 0x4A504547;  // 'JPEG'
constexpr char kSeparator = '/';
// Image files larger than this are not read.
constexpr LONGLONG kMaxImageFile = 64LL << 20;

// The run-time objects of skin picture records, by slot (1-based) so that a record that moves
// with its handle still finds them. Each slot remembers its record, so that slot numbers read
// from a damaged resource are never taken for live objects.
struct SkinObjects {
    // Null marks a free slot, which NewSlot may hand out again.
    const SkinPictureRecord* record = nullptr;
    IPicture* picture = nullptr;
    HICON icon = nullptr;
};
std::vector<SkinObjects>& Slots()
{
    // The vector is allocated once and not deleted, so it outlasts the destruction of other
    // statics. NewSlot may make it grow, so a pointer from SlotOf must not be kept across that
    // call.
    static auto* slots = new std::vector<SkinObjects>;
    return *slots;
}

SkinObjects* SlotOf(const SkinPictureRecord* record, UInt32 slot)
{
    // Slot 0 means none, and slot 3 is element 2. A slot answers only to the record address stored
    // in it.
    if (!record || slot == 0 || slot > Slots().size()) return nullptr;
    SkinObjects& s = Slots()[slot - 1];
    return s.record == record ? &s : nullptr;
}

UInt32 NewSlot(const SkinPictureRecord* record)
{
    auto& slots = Slots();
    // The lowest free slot is reused before the vector grows: with 1 and 3 taken, the result is 2.
    for (size_t i = 0; i < slots.size(); ++i)
        if (!slots[i].record) {
            slots[i] = SkinObjects{record};
            return static_cast<UInt32>(i + 1);
        }
    slots.push_back(SkinObjects{record});
    return static_cast<UInt32>(slots.size());
}

// Slots that do not belong to this record (a record fresh from the file) are cleared.
void CheckSlots(SkinPictureRecord* record)
{
    if (!SlotOf(record, record->pictureSlot)) record->pictureSlot = 0;
    if (!SlotOf(record, record->iconSlot)) record->iconSlot = 0;
}

void SetPictureObject(SkinPictureRecord* record, IPicture* picture)
{
    // CheckSlots must have run on the record, as a stale slot number would make SlotOf return null
    // below. The old picture is overwritten without a Release, so the caller releases it first.
    // Picture and icon take separate slots.
    if (!record->pictureSlot) record->pictureSlot = NewSlot(record);
    SlotOf(record, record->pictureSlot)->picture = picture;
}

void SetIconObject(SkinPictureRecord* record, HICON icon)
{
    if (!record->iconSlot) record->iconSlot = NewSlot(record);
    SlotOf(record, record->iconSlot)->icon = icon;
}

void FreeSlot(SkinPictureRecord* record, UInt32* slot)
{
    // Only the bookkeeping is cleared; the caller must already have released the picture or
    // destroyed the icon. A slot that is not this record's is left alone and just its number is
    // zeroed.
    if (SkinObjects* s = SlotOf(record, *slot)) *s = SkinObjects{};
    *slot = 0;
}

bool IsSkinRecordHandle(Handle h)
{
    // The size is tested first, so the tag is read only from a block big enough to be a whole
    // record.
    if (!h || !*h || GetHandleSize(h) < kSkinPictureRecordSize) return false;
    UInt32 tag;
    std::memcpy(&tag, *h, 4);
    return tag == kSkinPictureTag;
}

std::string ProgramPath()
{
    // The name is a Pascal string: its first byte is the length, and no terminator is relied on.
    return std::string(reinterpret_cast<const char*>(gProgramFileSpec.name + 1), gProgramFileSpec.name[0]);
}

// A zero divisor gives 0 here, where MulDiv itself would return -1; otherwise the result is
// rounded to the nearest whole number.
int MulDivInt(int a, int b, int c) { return c ? MulDiv(a, b, c) : 0; }

}  // namespace

IPicture* SkinPictureObject(const SkinPictureRecord* record)
{
    // The pointer is borrowed: no reference is added, and it is good only until the record is
    // reloaded or disposed of.
    const SkinObjects* s = record ? SlotOf(record, record->pictureSlot) : nullptr;
    return s ? s->picture : nullptr;
}

HICON SkinPictureIcon(const SkinPictureRecord* record)
{
    const SkinObjects* s = record ? SlotOf(record, record->iconSlot) : nullptr;
    return s ? s->icon : nullptr;
}

// ---- Folders -------------------------------------------------------------------------------------------

void ResourcesFolderPath(char* out)
{
    std::string path = ProgramPath();
    const size_t slash = path.rfind(kSeparator);
    const size_t dot = path.rfind('.');
    // The dot counts as the start of an extension only after the last slash. "/opt/app.exe"
    // becomes "/opt/appResources/", while "/opt.d/app" keeps its folder name and becomes
    // "/opt.d/appResources/".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
    path += "Resources/";
    // `out` must hold 260 bytes. A path that does not fit becomes an empty string rather than a
    // cut-off name that might match some other file.
    std::snprintf(out, 260, "%s", path.size() < 260 ? path.c_str() : "");
}

void BuildJpegPath(char* out, short id, bool addOnForm)
{
    char folder[260];
    // The flag matters only for ids from kFirstAddOnStyleId up; for lower ids both values give the
    // same path.
    const bool addOn = addOnForm && id >= kFirstAddOnStyleId;
    // Pictures of the schemes a user imported live with the user's data; the program's own lie
    // beside the program.
    if (addOn)
        AddOnFolderPath(folder, sizeof folder);
    else
        ResourcesFolderPath(folder);
    char leaf[64];
    // An id of 12 in the program's own folder gives "jpegs/12.jpg"; in the add-on folder the
    // number follows "jpegs/addons/".
    std::snprintf(leaf, sizeof leaf, "jpegs/%s%d.jpg", addOn ? "addons/" : "", id);
    std::string path = std::string(folder) + leaf;
    // An overlong path comes out empty, which LoadOlePictureFile answers with null, the same
    // result as for a missing file.
    std::snprintf(out, 260, "%s", path.size() < 260 ? path.c_str() : "");
}

// ---- Loading -------------------------------------------------------------------------------------------

IPicture* LoadOlePictureFile(const char* path, HICON* icon)
{
    if (!path || !*path) return nullptr;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER size{};
    HGLOBAL block = nullptr;
    // Empty files are refused, and the upper limit keeps the size well within the DWORD and LONG
    // casts below.
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= kMaxImageFile;
    // CreateStreamOnHGlobal requires a movable block, hence the lock around the read.
    if (ok) block = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(size.QuadPart));
    if (block) {
        DWORD got = 0;
        void* bytes = GlobalLock(block);
        // A short read counts as a failure, so a partly filled block does not reach the decoder.
        ok = ReadFile(file, bytes, static_cast<DWORD>(size.QuadPart), &got, nullptr) &&
             got == static_cast<DWORD>(size.QuadPart);
        GlobalUnlock(block);
    } else {
        ok = false;
    }
    CloseHandle(file);
    if (!ok) {
        if (block) GlobalFree(block);
        return nullptr;
    }
    IStream* stream = nullptr;
    // TRUE gives the block to the stream, which frees it on its last release. From here on
    // GlobalFree would free it twice; only the failure branch may still call it.
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
        GlobalFree(block);
        return nullptr;
    }
    IPicture* picture = nullptr;
    if (FAILED(OleLoadPicture(stream, static_cast<LONG>(size.QuadPart), FALSE, IID_IPicture,
                              reinterpret_cast<void**>(&picture))))
        picture = nullptr;
    // The icon is tried only when the caller asked for one and no picture was made, so one call
    // yields at most one of the two. `*icon` is not cleared here, so the caller must start it at
    // null, and it owns the icon it gets.
    if (!picture && icon) {
        // Images that are not pictures (PNG) still give an icon.
        ULONG_PTR token = 0;
        GdiplusStartupInput input;
        if (GdiplusStartup(&token, &input, nullptr) == Ok) {
            GpBitmap* bitmap = nullptr;
            if (GdipCreateBitmapFromStream(stream, &bitmap) == Ok) {
                GdipCreateHICONFromBitmap(bitmap, icon);
                GdipDisposeImage(bitmap);
            }
            GdiplusShutdown(token);
        }
    }
    stream->Release();
    return picture;
}

void MeasureIconOpaqueExtent(HICON icon, Rect* out)
{
    *out = Rect{0, 0, 0, 0};
    // GetIconInfo makes new bitmaps for the caller, which is why both are deleted at the end.
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return;
    // In an icon's mask, black pixels are the opaque ones, so the search below looks for zero.
    HBITMAP source = info.hbmMask ? info.hbmMask : info.hbmColor;
    if (!source) return;
    BITMAP bm{};
    GetObjectA(source, sizeof bm, &bm);
    int width = bm.bmWidth, height = bm.bmHeight;
    if (!info.hbmColor && info.hbmMask) height /= 2;  // a monochrome icon: the mask is the top half
    int right = 0, bottom = 0;
    bool read = false;
    if (width > 0 && height > 0) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = width;
        bi.bmiHeader.biHeight = -height;  // top-down
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HDC screen = GetDC(nullptr);
        HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HDC memory = CreateCompatibleDC(screen), from = CreateCompatibleDC(screen);
        if (dib && bits) {
            HGDIOBJ od = SelectObject(memory, dib), of = SelectObject(from, source);
            BitBlt(memory, 0, 0, width, height, from, 0, 0, SRCCOPY);
            // GDI may batch its drawing; the flush makes sure the copy has reached the memory that
            // is then read directly.
            GdiFlush();
            const auto* px = static_cast<const UInt32*>(bits);
            // The extent is exclusive and measured from the top left corner: an opaque pixel in
            // column 30 gives a right edge of 31. Masking with 0xFFFFFF ignores the fourth byte,
            // which holds no colour.
            for (int y = height - 1; y >= 0; --y)
                for (int x = width - 1; x >= 0; --x)
                    if ((px[y * width + x] & 0xFFFFFF) == 0) {
                        right = std::max(right, x + 1);
                        bottom = std::max(bottom, y + 1);
                    }
            SelectObject(memory, od);
            SelectObject(from, of);
            read = true;
        }
        DeleteDC(memory);
        DeleteDC(from);
        if (dib) DeleteObject(dib);
        ReleaseDC(nullptr, screen);
    }
    // If the pixels could not be read, the whole bitmap counts as opaque.
    if (!read) {
        right = width;
        bottom = height;
    }
    out->bottom = static_cast<SInt16>(bottom);
    out->right = static_cast<SInt16>(right);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
}

// Runs one command on a record: load its image and size, draw it, or dispose of its objects.
// Rectangles are in pixels, while the picture works in hundredths of a millimetre, 2540 to the
// inch, so both ways of conversion go through the context's resolution.
void JpegPictureCommand(HWND window, HDC dc, SkinPictureRecord* record, short id, int command, Rect* source,
                        const Rect* destination)
{
    if (!record) return;
    // Stale slot numbers are zeroed before any command, which the setters below depend on.
    CheckSlots(record);
    switch (command) {
    case kJpegLoad: {
        char path[260];
        HICON icon = nullptr;
        // The add-on folder is tried first and the program's own folder second; DrawJpegFile looks
        // in the opposite order.
        BuildJpegPath(path, id, true);
        IPicture* picture = LoadOlePictureFile(path, &icon);
        if (!picture && !icon) {
            BuildJpegPath(path, id, false);
            picture = LoadOlePictureFile(path, &icon);
        }
        if (icon) {
            // SetIconObject overwrites the slot, so the old icon has to be destroyed before.
            if (HICON old = SkinPictureIcon(record)) DestroyIcon(old);
            SetIconObject(record, icon);
        }
        if (!picture) {
            if (icon) {
                Rect extent;
                // An icon has no size in physical units, so the record takes the extent of its
                // opaque pixels instead.
                MeasureIconOpaqueExtent(icon, &extent);
                record->width = extent.right;
                record->height = extent.bottom;
            }
            return;
        }
        if (IPicture* old = SkinPictureObject(record)) old->Release();
        SetPictureObject(record, picture);
        // Without a context the window's is borrowed just to learn the resolution; with a null
        // window too, that is the screen's.
        HDC use = dc ? dc : GetNativeDC(window);
        OLE_XSIZE_HIMETRIC w = 0;
        OLE_YSIZE_HIMETRIC h = 0;
        picture->get_Width(&w);
        picture->get_Height(&h);
        // A width of 5080 at 96 pixels per inch gives 5080 * 96 / 2540 = 192 pixels.
        record->width = MulDivInt(w, GetDeviceCaps(use, LOGPIXELSX), 2540);
        record->height = MulDivInt(h, GetDeviceCaps(use, LOGPIXELSY), 2540);
        if (!dc) ReleaseNativeDC(window, use);
        return;
    }
    case kJpegDraw: {
        if (IPicture* picture = SkinPictureObject(record)) {
            OLE_XSIZE_HIMETRIC W = 0;
            OLE_YSIZE_HIMETRIC H = 0;
            picture->get_Width(&W);
            picture->get_Height(&H);
            const int rx = GetDeviceCaps(dc, LOGPIXELSX), ry = GetDeviceCaps(dc, LOGPIXELSY);
            const int x = destination ? destination->left : 0, y = destination ? destination->top : 0;
            const int w = destination ? destination->right - destination->left : 0;
            const int h = destination ? destination->bottom - destination->top : 0;
            int drawnW, drawnH, xSrc = 0, ySrc, cxSrc, cySrc;
            // A destination with an area sets the drawn size; otherwise the picture is drawn at
            // its natural size, at the destination's corner or at 0, 0.
            if (w != 0 && h != 0) {
                drawnW = w;
                drawnH = h;
                cxSrc = MulDivInt(w, 2540, rx);
                cySrc = MulDivInt(h, 2540, ry);
                ySrc = cySrc;
            } else {
                drawnW = MulDivInt(W, rx, 2540);
                drawnH = MulDivInt(H, ry, 2540);
                cxSrc = W;
                cySrc = H;
                ySrc = H;
            }
            if (source) {
                // A source part replaces all four values set above. At 96 pixels per inch, a top
                // of 48 is 1270 units, so in a picture 5080 high the origin is 5080 - 1270 = 3810.
                const int sw = source->right - source->left, sh = source->bottom - source->top;
                xSrc = MulDivInt(source->left, 2540, rx);
                cxSrc = MulDivInt(sw, 2540, rx);
                cySrc = MulDivInt(sh, 2540, ry);
                // The vertical origin counts up from the picture's bottom edge: a source part
                // starts that far below the picture's top.
                ySrc = H - MulDivInt(source->top, 2540, ry);
            }
            RECT bounds{0, 0, 0, 0};
            if (window) GetClientRect(window, &bounds);
            // The source height is negative because picture units count upwards and device rows
            // downwards; a positive one would draw the image upside down.
            picture->Render(dc, x, y, drawnW, drawnH, xSrc, ySrc, cxSrc, -cySrc, &bounds);
        } else if (HICON icon = SkinPictureIcon(record)) {
            // An icon is stretched to the destination and ignores `source`; without a destination
            // it is not drawn.
            if (destination)
                DrawIconEx(dc, destination->left, destination->top, icon, destination->right - destination->left,
                           destination->bottom - destination->top, 0, nullptr, DI_NORMAL);
        }
        return;
    }
    case kJpegDispose:
        // Release comes before FreeSlot, which forgets the pointer. The same order holds for the
        // icon below.
        if (IPicture* picture = SkinPictureObject(record)) picture->Release();
        FreeSlot(record, &record->pictureSlot);
        if (HICON icon = SkinPictureIcon(record)) DestroyIcon(icon);
        FreeSlot(record, &record->iconSlot);
        // With 0 here, a later DrawJpegPicture that asks for a reload finds a different id and
        // loads again, unless that id is 0 itself.
        record->loadedId = 0;
        return;
    default: return;
    }
}

// Draws a record's image clipped to the current port and returns 1, or 0 when there is no record,
// no context or nothing loaded. With `reload`, a changed id is loaded first.
int DrawJpegPicture(HWND window, SkinPictureRecord* record, short id, const Rect* destination, HDC dc, Rect* source,
                    bool reload)
{
    if (!record) return 0;
    CheckSlots(record);
    GrafPtr port = nullptr;
    const bool tookDC = dc == nullptr;
    // `port` is filled only when the context is taken here. For a caller's own context it stays
    // null, and the visible region and the port's origin are left out below.
    if (tookDC) dc = GetCurrentPortHDC(&port);
    if (!dc) return 0;
    if (reload && record->loadedId != static_cast<UInt16>(id)) {
        if (SkinPictureObject(record)) JpegPictureCommand(window, dc, record, static_cast<short>(record->loadedId), kJpegDispose, nullptr, nullptr);
        JpegPictureCommand(window, dc, record, id, kJpegLoad, nullptr, nullptr);
        // The id is noted even if nothing was loaded, so a missing file is not looked for again at
        // each redraw.
        record->loadedId = static_cast<UInt16>(id);
    }
    if (!SkinPictureObject(record) && !SkinPictureIcon(record)) {
        if (tookDC) ReleasePortHDC(port, dc, nullptr);
        return 0;
    }
    RgnHandle clip = NewRgn();
    GetClip(clip);
    Rect portRect{0, 0, 0, 0};
    if (port) {
        GetPortBounds(port, &portRect);
        RgnHandle vis = NewRgn();
        GetPortVisibleRegion(port, vis);
        // An empty visible region is not intersected, as that would clip away everything.
        if (!EmptyRgn(vis)) SectRgn(clip, vis, clip);
        DisposeRgn(vis);
        // The clip is in port coordinates and the context counts from 0, 0: with a port whose left
        // edge is 20, a clip edge at 30 moves to 10.
        OffsetRgn(clip, static_cast<short>(-portRect.left), static_cast<short>(-portRect.top));
    }
    HRGN native = static_cast<HRGN>(MacRegionToNativeRegion(clip));
    DisposeRgn(clip);
    // Selecting a clip region copies it, so `native` remains ours to delete after drawing.
    SelectClipRgn(dc, native);
    // This shifts the caller's own rectangle, so it cannot be reused unchanged for another draw.
    if (port && source) OffsetRect(source, portRect.left, portRect.top);
    JpegPictureCommand(window, dc, record, id, kJpegDraw, source, destination);
    DeleteObject(native);
    SelectClipRgn(dc, nullptr);
    if (tookDC) ReleasePortHDC(port, dc, nullptr);
    return 1;
}

// Finds a picture by id. Add-on ids are first looked up as skin records in the add-on resource
// file; lower ids, and add-on ids without a valid record, go to GetPicture. A skin record is
// returned as a PicHandle, so callers must test it with IsSkinPicture before treating it as a real
// picture, as DrawPictureInRect does.
PicHandle LoadPictureOrJpeg(short id)
{
    if (id >= kFirstAddOnStyleId) {
        const ResFileRefNum saved = CurResFile();
        if (gAddOnResFile != kResFileNotOpened) UseResFile(gAddOnResFile);
        Handle h = GetResource(kJpegType, id);
        // The current resource file is shared state, so it is put back at once, whether or not the
        // resource was found.
        UseResFile(saved);
        if (IsSkinRecordHandle(h)) {
            auto* record = reinterpret_cast<SkinPictureRecord*>(*h);
            CheckSlots(record);
            // A zero size means the image has not been measured yet; loading it fills in the size
            // that callers read. Later calls skip the load.
            if (record->width == 0 || record->height == 0) {
                GrafPtr port = nullptr;
                GetPort(&port);
                JpegPictureCommand(port ? static_cast<HWND>(GetPortNativeWindow(port)) : nullptr, nullptr, record, id,
                                   kJpegLoad, nullptr, nullptr);
            }
            return reinterpret_cast<PicHandle>(h);
        }
    }
    return GetPicture(id);
}

void DrawPictureInRect(PicHandle picture, const Rect* rect)
{
    if (!picture || !rect) return;
    if (!IsSkinPicture(picture)) {
        // Under the lock that movie audio extraction shares, once start-up has made it.
        const bool locked = gQuickTimeLock.impl != nullptr;
        if (locked) EnterCriticalSection(&gQuickTimeLock);
        DrawPicture(picture, rect);
        if (locked) LeaveCriticalSection(&gQuickTimeLock);
        return;
    }
    // A zero width or height has to stop here, because kJpegDraw would take it as a request for
    // the natural size.
    if (EmptyRect(rect)) return;
    auto* record = reinterpret_cast<SkinPictureRecord*>(*reinterpret_cast<Handle>(picture));
    Rect source;
    GetPictureBounds(picture, &source);
    Rect destination = *rect;
    GrafPtr port = nullptr;
    HDC dc = GetCurrentPortHDC(&port);
    // The id passed is the record's own, so the reload test sees no change and the object already
    // held is drawn, its whole bounds scaled to the rectangle.
    DrawJpegPicture(nullptr, record, static_cast<short>(record->loadedId), &destination, dc, &source, true);
}

void DrawJpegFile(HWND window, HDC dc, short id, int x, int y)
{
    char path[260];
    BuildJpegPath(path, id, false);
    // No icon is asked for, so an image that OleLoadPicture cannot read is not drawn. Nothing is
    // cached: the file is read and the picture released on each call.
    IPicture* picture = LoadOlePictureFile(path, nullptr);
    if (!picture) {
        BuildJpegPath(path, id, true);
        picture = LoadOlePictureFile(path, nullptr);
    }
    if (!picture || !dc) {
        if (picture) picture->Release();
        return;
    }
    OLE_XSIZE_HIMETRIC W = 0;
    OLE_YSIZE_HIMETRIC H = 0;
    picture->get_Width(&W);
    picture->get_Height(&H);
    const int rx = GetDeviceCaps(dc, LOGPIXELSX), ry = GetDeviceCaps(dc, LOGPIXELSY);
    RECT bounds{0, 0, 0, 0};
    if (window) GetClientRect(window, &bounds);
    // The source starts at the bottom edge and runs by -H, which takes in the whole picture the
    // right way up.
    picture->Render(dc, x, y, MulDivInt(W, rx, 2540), MulDivInt(H, ry, 2540), 0, H, W, -H, &bounds);
    picture->Release();
}

// ---- Files ---------------------------------------------------------------------------------------------

OSErr DeleteFileWithSidecar(const FSSpec* spec)
{
    if (!spec) return paramErr;
    // The main file goes first; if it cannot be deleted, the sidecar stays with it.
    const OSErr e = FSpDelete(spec);
    if (e != noErr) return e;
    std::string sidecar(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]);
    // The sidecar's name is the full name plus a suffix: "a.mid" has "a.mid.#res".
    sidecar += ".#res";
    FSSpec side{};
    const OSErr made = NativePathNameToFSSpec(sidecar.c_str(), &side, 0);
    // A sidecar that does not exist is no error, here or when the delete itself reports it
    // missing.
    if (made == fnfErr) return noErr;
    if (made != noErr) return made;
    const OSErr gone = FSpDelete(&side);
    return gone == fnfErr ? noErr : gone;
}

OSErr PathToSpec(const char* path, FSSpec* spec)
{
    if (!path || !spec) return paramErr;
    const size_t n = std::strlen(path);
    // Up to 255 bytes fit the Pascal string, whose length is one byte, and are stored without
    // looking at the disk. Longer paths are left to NativePathNameToFSSpec.
    if (n < 256) {
        std::memset(spec, 0, sizeof *spec);
        spec->name[0] = static_cast<UInt8>(n);
        std::memcpy(spec->name + 1, path, n);
        return noErr;
    }
    return NativePathNameToFSSpec(path, spec, 0);
}

// Copies the readable name of a four-character file type into `out`, which must hold 64 bytes, and
// returns it. An unknown type returns null and leaves `out` untouched.
char* FileKindDisplayName(OSType type, char* out)
{
    struct Kind {
        const char* codes[3];
        const char* name;
    };
    static const Kind kKinds[] = {
        {{"AIF ", "AIFF"}, "Audio Interchange File Format"},
        {{"BNDL"}, "Velto Bundle File"},
        {{"BSEQ", "BYSQ"}, "Velto File"},
        {{"CAF ", "caff"}, "Core Audio File Format"},
        {{"DLL "}, "Dynamic Library"},
        {{"FLA ", "FLAC"}, "Free Lossless Audio Codec"},
        {{"MDRM"}, "Velto Drum Set"},
        {{"MJP "}, "Jukebox File"},
        {{"MP3 ", "mp3 "}, "MP3 Audio File"},
        {{"MRC "}, "Remote Control File"},
        {{"MPW "}, "Pulsewright File"},
        {{"MRT "}, "Arpeggiator File"},
        {{"Midi"}, "Velto MIDI File"},
        {{"MooV", "mov "}, "QuickTime Movie"},
        {{"WAV ", "WAVE"}, "Wave Audio File"},
        {{"WMFT"}, "Windows Media Foundation"},
        {{"fxb "}, "EFX Bank"},
        {{"fxp "}, "EFX Preset"},
        {{"mPiP"}, "Velto EFX Preset"},
        {{"OGG ", "OggV", "UNKN"}, "Ogg Vorbis Audio File"},
    };
    if (!out) return nullptr;
    // The first character goes into the top byte, so "WAV " becomes 0x57415620. Case counts, which
    // is why some kinds list two spellings; unused code places are null and skipped.
    for (const Kind& k : kKinds)
        for (const char* code : k.codes)
            if (code && (static_cast<OSType>(static_cast<UInt8>(code[0])) << 24 |
                         static_cast<OSType>(static_cast<UInt8>(code[1])) << 16 |
                         static_cast<OSType>(static_cast<UInt8>(code[2])) << 8 | static_cast<UInt8>(code[3])) == type) {
                std::snprintf(out, 64, "%s", k.name);
                return out;
            }
    return nullptr;
}

// ---- Ports and windows -----------------------------------------------------------------------------------

void ConvertPortPoint(Point* point, bool toScreen)
{
    if (!point || gWindowOverviewState != 0) return;
    GrafPtr port = nullptr;
    GetPort(&port);
    HWND window = port ? static_cast<HWND>(GetPortNativeWindow(port)) : nullptr;
    if (!window) return;
    Rect bounds;
    GetPortBounds(port, &bounds);
    POINT p{point->h, point->v};
    // Port coordinates start at the bounds' corner, window coordinates at 0. With a left edge of
    // 20, a point at 50 is 30 in the window before it is mapped to the screen; the other direction
    // maps first and adds the 20 afterwards.
    if (toScreen) {
        p.x -= bounds.left;
        p.y -= bounds.top;
        MapWindowPoints(window, nullptr, &p, 1);
    } else {
        MapWindowPoints(nullptr, window, &p, 1);
        p.x += bounds.left;
        p.y += bounds.top;
    }
    point->h = static_cast<SInt16>(p.x);
    point->v = static_cast<SInt16>(p.y);
}

void LocalToGlobalPoint(Point* point) { ConvertPortPoint(point, true); }
void GlobalToLocalPoint(Point* point) { ConvertPortPoint(point, false); }

bool IsPortWindowVisible(GrafPtr port)
{
    if (!port) return false;
    if (gWindowOverviewState != 0) return true;
    HWND window = static_cast<HWND>(GetPortNativeWindow(port));
    return window && IsWindowVisible(window);
}

void GetPortBoundsRect(GrafPtr port, Rect* rect)
{
    // With a null port the rectangle keeps its old contents, so callers should not count on it
    // being set.
    if (port && rect) GetPortBounds(port, rect);
}

void GetClipBounds(Rect* rect)
{
    if (!rect) return;
    RgnHandle clip = NewRgn();
    GetClip(clip);
    GetRegionBounds(clip, rect);
    DisposeRgn(clip);
}

OSErr GetCharGlyphBounds(short character, Rect* rect)
{
    GrafPtr port = nullptr;
    GetPort(&port);
    HDC dc = port ? static_cast<HDC>(GetPortHDC(port)) : nullptr;
    if (!dc) return -4;
    HFONT font = static_cast<HFONT>(CreateNativeFontForPort(port));
    HGDIOBJ old = SelectObject(dc, font);
    GLYPHMETRICS gm{};
    // Each entry is a fixed-point number written as fraction, then whole part, so {0, 1} is 1.0
    // and the glyph is measured unscaled.
    MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    const DWORD r = GetGlyphOutlineA(dc, static_cast<UINT>(static_cast<UInt8>(character)), GGO_METRICS, &gm, 0,
                                     nullptr, &identity);
    // The font made for this call must be out of the context before it is deleted.
    SelectObject(dc, old);
    DeleteObject(font);
    if (r == GDI_ERROR) return paramErr;
    if (rect) {
        // Glyph metrics count upwards from the baseline, so `top` holds the lower edge: an origin
        // of 10 and a height of 12 give a top of -2 and a bottom of 10.
        rect->top = static_cast<SInt16>(gm.gmptGlyphOrigin.y - static_cast<int>(gm.gmBlackBoxY));
        rect->left = static_cast<SInt16>(gm.gmptGlyphOrigin.x);
        rect->bottom = static_cast<SInt16>(gm.gmptGlyphOrigin.y);
        rect->right = static_cast<SInt16>(gm.gmBlackBoxX);
    }
    return noErr;
}

// Draws an outlined character by hand: four copies in the fore colour, each one pixel off, then
// one in the back colour in the middle, which leaves a one-pixel rim. Without the outline style it
// is a plain DrawChar.
void DrawCharOutlined(short character)
{
    GrafPtr port = nullptr;
    GetPort(&port);
    if (!port || !(port->txFace & outline)) {
        DrawChar(character);
        return;
    }
    const Style face = port->txFace;
    // The outline bit is taken off so that the five copies are drawn solid; the full style is put
    // back at the end.
    TextFace(static_cast<StyleParameter>(face & ~outline));
    Point pen;
    GetPen(&pen);
    RGBColor fore, back;
    GetForeColor(&fore);
    GetBackColor(&back);
    const short offsets[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    for (const auto& o : offsets) {
        // DrawChar moves the pen on, so each copy starts again from the saved position. After the
        // last one the pen stands where the plain character leaves it.
        MoveTo(static_cast<short>(pen.h + o[0]), static_cast<short>(pen.v + o[1]));
        DrawChar(character);
    }
    RGBForeColor(&back);
    MoveTo(pen.h, pen.v);
    DrawChar(character);
    TextFace(face);
    RGBForeColor(&fore);
}

void RedrawAllWindows()
{
    // RDW_UPDATENOW makes the windows repaint before the call returns. The beep tells of a missing
    // main window or a failed redraw.
    if (!gMainWindow || !RedrawWindow(gMainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW))
        SoundBeep(5);
}

namespace {
// Kept here because the window class goes on using the brush after SetFrameBackgroundBrush
// returns.
HBRUSH gFrameBackgroundBrush = nullptr;
bool gImmediateAudioStop = false;
}  // namespace

void SetFrameBackgroundBrush()
{
    if (gFrameBackgroundBrush) DeleteObject(gFrameBackgroundBrush);
    gFrameBackgroundBrush = nullptr;
    // The desktop behind the windows takes scheme colour 27, set as the current port's back
    // colour like every scheme background.
    RGBColor colour{0xC8C8, 0xCCCC, 0xD0D0};
    RGBColor scheme;
    // The grey above stands unless the scheme supplies a colour.
    if (SchemeColor(27, &scheme)) colour = scheme;
    if (GrafPtr port = nullptr; (GetPort(&port), port)) SetSchemeBackColor(27);
    // Colour channels have 16 bits and RGB takes 8, so the high byte is used: 0xC8C8 becomes 0xC8,
    // or 200.
    gFrameBackgroundBrush = CreateSolidBrush(RGB(colour.red >> 8, colour.green >> 8, colour.blue >> 8));
    if (gMainWindow) SetClassLongA(gMainWindow, GCL_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(gFrameBackgroundBrush));
}

void RequestImmediateAudioStop() { gImmediateAudioStop = true; }

bool TakeImmediateAudioStop()
{
    // Reading clears the request, so it is acted on once; several requests made before this call
    // count as one.
    const bool was = gImmediateAudioStop;
    gImmediateAudioStop = false;
    return was;
}

// A null window gives the screen's context. Each context taken here must go back through
// ReleaseNativeDC with the same window.
HDC GetNativeDC(HWND window) { return GetDC(window); }
void ReleaseNativeDC(HWND window, HDC dc) { ReleaseDC(window, dc); }
