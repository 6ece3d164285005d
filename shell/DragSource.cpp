// Dragging items out of the program's windows: the CF_HDROP list, private entries, the data
// object and the drop source, and one drag from start to end.

#include "shell/DragSource.h"

#include <cstring>
#include <new>
#include <string>

// Packs dragged items into global memory blocks laid out as DROPFILES lists, offers them through
// COM objects and runs the modal OLE drag. StartDrag drives it: the fill routine builds the item
// list, NewDataObject copies that list, and DoDragDrop works on the copy. The items, the data
// object and the drop source therefore have separate lifetimes, and StartDrag releases all three.
// gDragState is the shared channel: its data, flavour and source kind are set just around
// DoDragDrop. A drag image is optional and has to be made with CreateDragImage before StartDrag,
// which ends it on every return.
DragState gDragState;

namespace {

constexpr OSErr kMemoryErr = -108, kTooLongErr = -50;

void AppendCode(std::string& out, OSType code)
{
    char bytes[4];
    std::memcpy(bytes, &code, sizeof bytes);  // host order: 'VLTx' reads "xTLV" here
    out.append(bytes, sizeof bytes);
}

FORMATETC HdropFormat()
{
    // The index -1 asks for the whole content, and the null device pointer means the data depends
    // on no device.
    return FORMATETC{static_cast<CLIPFORMAT>(CF_HDROP), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

// A new global block of the DROPFILES header and the paths of `old` (when given) plus `text`,
// then the list's final zero.
HGLOBAL DropFilesWith(HGLOBAL old, const std::string& text)
{
    // Worked example: the header takes 20 bytes, so a first path of 4 characters needs 20 + 4 + 2
    // = 26. Adding one of 5 characters gives 26 + 5 + 1 = 32: the text lands at offsets 25 to 29,
    // and offsets 30 and 31 stay zero.
    SIZE_T oldSize = 0;
    if (old) oldSize = GlobalSize(old);
    // Without an old block: header, text, its zero and the final zero. With one: the old list
    // keeps its bytes; the text goes over the old final zero, and a final zero follows it.
    const SIZE_T size = old ? oldSize + text.size() + 1 : sizeof(DROPFILES) + text.size() + 2;
    // GMEM_ZEROINIT supplies the terminating zeros; the copies below write none of their own after
    // the new text.
    HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
    if (!block) return nullptr;
    auto* bytes = static_cast<char*>(GlobalLock(block));
    // The old block is only read here. Freeing it stays with the caller, so a failed allocation
    // leaves the earlier list usable.
    if (old) {
        const auto* from = static_cast<const char*>(GlobalLock(old));
        std::memcpy(bytes, from, oldSize);
        GlobalUnlock(old);
        std::memcpy(bytes + oldSize - 1, text.data(), text.size());
    } else {
        // The first field is the offset from the block's start to the list, and the last FALSE
        // marks the paths as single-byte characters rather than wide ones.
        DROPFILES header{sizeof(DROPFILES), {0, 0}, FALSE, FALSE};
        std::memcpy(bytes, &header, sizeof header);
        std::memcpy(bytes + sizeof header, text.data(), text.size());
    }
    GlobalUnlock(block);
    return block;
}

class DataObject final : public IDataObject {
public:
    explicit DataObject(const DragItems& items)
    {
        for (const DragItem& item : items) {
            STGMEDIUM copy = item.medium;
            // With no release object, ReleaseStgMedium frees the handle itself, which is right for
            // a block this object owns.
            copy.pUnkForRelease = nullptr;
            if (item.medium.tymed == TYMED_HGLOBAL && item.medium.hGlobal) {
                copy.hGlobal = Duplicate(item.medium.hGlobal);
                if (!copy.hGlobal) {
                    // A constructor has no result to return, so the failure is remembered and
                    // NewDataObject checks it before handing the object out.
                    failed_ = true;
                    continue;
                }
            }
            // The two vectors grow together, because Find returns one index that serves both.
            formats_.push_back(item.format);
            mediums_.push_back(copy);
        }
    }
    bool failed() const { return failed_; }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object) return E_INVALIDARG;
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDataObject)) return E_NOINTERFACE;
        *object = static_cast<IDataObject*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG Release() override
    {
        // The count is kept in a local because refs_ is gone once the object deletes itself.
        const LONG n = --refs_;
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        if (!format || !medium) return E_INVALIDARG;
        const int i = Find(*format);
        if (i < 0 || mediums_[static_cast<size_t>(i)].tymed != TYMED_HGLOBAL) return DV_E_FORMATETC;
        // Each request gets its own block, which the receiver must release; the stored one stays
        // valid for further requests.
        HGLOBAL copy = Duplicate(mediums_[static_cast<size_t>(i)].hGlobal);
        if (!copy) return E_OUTOFMEMORY;
        *medium = STGMEDIUM{TYMED_HGLOBAL, copy, nullptr};
        return S_OK;
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    HRESULT QueryGetData(FORMATETC* format) override
    {
        return format && Find(*format) >= 0 ? S_OK : DV_E_FORMATETC;
    }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override
    {
        // COM expects the device pointer to be nulled even when the call reports that it is not
        // implemented.
        if (out) out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override
    {
        if (direction != DATADIR_GET) return E_NOTIMPL;
        return SHCreateStdEnumFmtEtc(static_cast<UINT>(formats_.size()), formats_.data(), out);
    }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    // Private, so the object can't be put on the stack or deleted from outside; Release is the way
    // to end it.
    ~DataObject()
    {
        for (STGMEDIUM& m : mediums_) ReleaseStgMedium(&m);
    }
    static HGLOBAL Duplicate(HGLOBAL from)
    {
        const SIZE_T size = GlobalSize(from);
        HGLOBAL to = GlobalAlloc(GMEM_FIXED, size);
        if (!to) return nullptr;
        std::memcpy(GlobalLock(to), GlobalLock(from), size);
        GlobalUnlock(from);
        GlobalUnlock(to);
        return to;
    }
    // A request matches a stored format with a medium type in common, the same clipboard
    // format and the same aspect.
    int Find(const FORMATETC& f) const
    {
        // The first match wins. The index and target device of the request are not compared.
        for (size_t i = 0; i < formats_.size(); ++i)
            if ((f.tymed & formats_[i].tymed) && f.cfFormat == formats_[i].cfFormat && f.dwAspect == formats_[i].dwAspect)
                return static_cast<int>(i);
        return -1;
    }
    // Starts at 1: the creator owns that reference and gives it up with Release.
    LONG refs_ = 1;  // the objects live on the user-interface thread
    std::vector<FORMATETC> formats_;
    std::vector<STGMEDIUM> mediums_;
    bool failed_ = false;
};

class DropSource final : public IDropSource {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object) return E_INVALIDARG;
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDropSource)) return E_NOINTERFACE;
        *object = static_cast<IDropSource*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG Release() override
    {
        const LONG n = --refs_;
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }
    HRESULT QueryContinueDrag(BOOL escape, DWORD keys) override
    {
        // Escape is tested first, so it cancels even if the button comes up at the same moment.
        if (escape) return DRAGDROP_S_CANCEL;
        if (!(keys & MK_LBUTTON)) return DRAGDROP_S_DROP;
        return S_OK;
    }
    // Leaves the choice of pointer to OLE's standard drag cursors.
    HRESULT GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

private:
    ~DropSource() = default;
    LONG refs_ = 1;
};

}  // namespace

std::string EncodePrivateEntry(OSType flavour, const void* data, size_t length)
{
    std::string text;
    // Allows at most 125 bytes of data: 8 + 250 = 258 passes, while 126 bytes give 260 and an
    // empty result.
    if (8 + 2 * length >= kMaxDragPath - 1) return text;
    AppendCode(text, kDragCreator);
    AppendCode(text, flavour);
    const auto* bytes = static_cast<const UInt8*>(data);
    for (size_t i = 0; i < length; ++i) {
        const UInt8 b = bytes[i];
        // Byte 0xA7 becomes "7*": the low nibble gives 0x37, and the high nibble 10 reads as -6,
        // giving 0x2A. The characters stay between 0x28 and 0x3F, so none is a zero that would end
        // the path early.
        const int high = (b >> 4) < 8 ? (b >> 4) : (b >> 4) - 16;
        text.push_back(static_cast<char>(0x30 | (b & 0x0F)));
        text.push_back(static_cast<char>(0x30 + high));
    }
    return text;
}

bool DecodePrivateEntry(const char* text, OSType* flavour, std::vector<UInt8>* data)
{
    if (!text) return false;
    const size_t n = std::strlen(text);
    OSType creator = 0;
    if (n < 8) return false;
    // Copied as raw bytes to mirror AppendCode, so the comparison holds in the same host order.
    // Exactly 8 characters is a valid entry with no data.
    std::memcpy(&creator, text, 4);
    if (creator != kDragCreator || (n - 8) % 2 != 0) return false;
    if (flavour) std::memcpy(flavour, text + 4, 4);
    if (data) {
        data->clear();
        // Masking with 0x0F undoes both forms: 0x37 gives 7 and 0x2A gives 10, which shifted and
        // combined make 0xA7 again.
        for (size_t i = 8; i + 1 < n; i += 2)
            data->push_back(static_cast<UInt8>((text[i] & 0x0F) | ((text[i + 1] & 0x0F) << 4)));
    }
    return true;
}

OSErr FillDragItems(DragItems* items, OSType flavour, const void* data, Size length)
{
    if (!items || length < 0) return paramErr;
    if (flavour != kFileFlavour && flavour != kPromisedFileFlavour && flavour != kPluginFlavour &&
        flavour != kSectionFlavour)
        return kUnknownFlavourErr;
    std::string text;
    if (flavour == kFileFlavour) {
        char path[kMaxNativePath + 1] = "";
        // Missing data or any failure to make the path is also reported as -50.
        if (!data || FSSpecToNativePathName(static_cast<const FSSpec*>(data), path, sizeof path, 0) != noErr)
            return kTooLongErr;
        text = path;
    } else {
        text = EncodePrivateEntry(flavour, data, static_cast<size_t>(length));
        if (text.empty()) return kTooLongErr;
    }
    if (text.size() >= kMaxDragPath - 1) return kTooLongErr;
    // Several files make one list: a file joins the last item.
    const bool join = flavour == kFileFlavour && !items->empty();
    if (!join) {
        DragItem item;
        item.format = HdropFormat();
        item.medium = STGMEDIUM{TYMED_HGLOBAL, nullptr, nullptr};
        items->push_back(item);
    }
    DragItem& item = items->back();
    HGLOBAL block = DropFilesWith(item.medium.hGlobal, text);
    if (!block) {
        // Removes the empty item just added, so a failure leaves the list as it was before the
        // call.
        if (!join) items->pop_back();
        return kMemoryErr;
    }
    // Freed only now, since DropFilesWith had to read the old list to build the new one.
    if (item.medium.hGlobal) GlobalFree(item.medium.hGlobal);
    item.medium.hGlobal = block;
    return noErr;
}

void ReleaseDragItems(DragItems* items)
{
    if (!items) return;
    for (DragItem& item : *items) ReleaseStgMedium(&item.medium);
    items->clear();
}

HRESULT NewDataObject(const DragItems& items, IDataObject** out)
{
    if (!out) return E_INVALIDARG;
    auto* object = new (std::nothrow) DataObject(items);
    if (!object) return E_OUTOFMEMORY;
    if (object->failed()) {
        // Drops the sole reference, which destroys the object along with the copies that did
        // succeed.
        object->Release();
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
    *out = object;
    return S_OK;
}

IDropSource* NewDropSource() { return new (std::nothrow) DropSource; }

void CreateDragImage(HWND window, const Rect& area, Point mouse)
{
    // Lets go of any earlier image first, as its handles are about to be overwritten.
    EndDragImage();
    const int w = area.right - area.left, h = area.bottom - area.top;
    if (!window || w <= 0 || h <= 0) return;
    HDC dc = GetDC(window);
    if (!dc) return;
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, w, h) : nullptr;
    if (bitmap) {
        // The displaced bitmap is kept because EndDragImage has to select it back before it can
        // delete the image.
        gDragState.imageOld = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, w, h, dc, area.left, area.top, SRCCOPY);
        gDragState.imageDC = memory;
        gDragState.image = bitmap;
        gDragState.imageWidth = static_cast<SInt16>(w);
        gDragState.imageHeight = static_cast<SInt16>(h);
        gDragState.hotspotH = static_cast<SInt16>(mouse.h - area.left);
        gDragState.hotspotV = static_cast<SInt16>(mouse.v - area.top);
    } else if (memory) {
        DeleteDC(memory);
    }
    ReleaseDC(window, dc);
}

void EndDragImage()
{
    // The target window may have been destroyed during the drag, hence IsWindow. UpdateWindow
    // repaints at once instead of waiting for the message queue.
    if (gDragState.imageShown && gDragState.imageWindow && IsWindow(gDragState.imageWindow)) {
        InvalidateRect(gDragState.imageWindow, &gDragState.imageRect, FALSE);
        UpdateWindow(gDragState.imageWindow);
    }
    gDragState.imageShown = 0;
    gDragState.imageWindow = nullptr;
    if (gDragState.imageDC) {
        // GDI does not delete a bitmap that is still selected into a device context, so the order
        // is reselect, delete the context, then delete the bitmap.
        SelectObject(gDragState.imageDC, gDragState.imageOld);
        DeleteDC(gDragState.imageDC);
    }
    if (gDragState.image) DeleteObject(gDragState.image);
    gDragState.imageDC = nullptr;
    gDragState.image = nullptr;
    gDragState.imageOld = nullptr;
}

OSErr StartDrag(DragFillFn fill, OSType flavour, const void* data, Size length, SInt16 sourceKind, const Rect& area,
                Point mouse)
{
    // Clears what an earlier drag left behind. The image handles are left alone, since the caller
    // may just have made them.
    gDragState.area = area;
    gDragState.mouseOffsetV = static_cast<SInt16>(mouse.v - area.top);
    gDragState.targetRow = 0;
    gDragState.insertIndex = -1;
    gDragState.furtherIndex = -1;
    gDragState.imageShown = 0;
    DragItems items;
    OSErr err = (fill ? fill : FillDragItems)(&items, flavour, data, length);
    if (err != noErr) {
        EndDragImage();
        ReleaseDragItems(&items);
        return err;
    }
    IDataObject* object = nullptr;
    IDropSource* source = nullptr;
    // The drop source is created only if the data object succeeded, so a failure here leaves at
    // most the data object to release.
    if (NewDataObject(items, &object) != S_OK || !(source = NewDropSource())) {
        if (object) object->Release();
        EndDragImage();
        ReleaseDragItems(&items);
        return kMemoryErr;
    }
    gDragState.data = object;
    gDragState.flavour = flavour;
    gDragState.sourceKind = sourceKind;
    DWORD effect = DROPEFFECT_NONE;
    // Blocks in OLE's own message loop until the drop or the cancel. Its result and the effect are
    // not examined, so both endings return noErr.
    DoDragDrop(object, source, DROPEFFECT_COPY, &effect);
    // Cleared before the object is released, so the shared state never points at a destroyed
    // object.
    gDragState.data = nullptr;
    gDragState.flavour = 0;
    gDragState.sourceKind = 0;
    EndDragImage();
    object->Release();
    source->Release();
    ReleaseDragItems(&items);
    return noErr;
}
