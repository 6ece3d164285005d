#pragma once
// OLE drag and drop between the program's own windows: the data object, drop source and drop
// target interfaces in their slot order, clipboard formats by FORMATETC, global-memory mediums,
// DoDragDrop's modal loop and the drop-target registry. A drag runs on the thread that started
// it: the loop takes the pointer and key state as input arrives, finds the registered target
// of the window under the pointer (or of its nearest ancestor that has one) and calls
// DragEnter, DragOver (at each move and key change, and every 50 ms while the pointer rests),
// DragLeave and Drop on it, while paints and timers go on being
// dispatched and mouse and key messages are swallowed, as OLE does.
//
// Over a window of another program (XDND under X) the drag offers the files of its CF_HDROP
// list that exist, as text/uri-list; nothing else of the list leaves the process. Files
// dropped from other programs come as WM_DROPFILES (see DragAcceptFiles).

#include "platform/win32/OlePictures.h"
#include "platform/win32/WinKernel.h"
#include "platform/win32/WinTypes.h"
#include "platform/win32/WinUser.h"

constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064u);
constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = static_cast<HRESULT>(0x80040003u);
constexpr HRESULT DRAGDROP_S_DROP = 0x00040100;
constexpr HRESULT DRAGDROP_S_CANCEL = 0x00040101;
constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = 0x00040102;
constexpr HRESULT DRAGDROP_E_NOTREGISTERED = static_cast<HRESULT>(0x80040100u);
constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = static_cast<HRESULT>(0x80040101u);
constexpr HRESULT DRAGDROP_E_INVALIDHWND = static_cast<HRESULT>(0x80040102u);

// The Alt key in a drag's key state (beside the MK_ flags of mouse messages).
constexpr DWORD MK_ALT = 0x0020;

using DROPEFFECT = DWORD;
constexpr DROPEFFECT DROPEFFECT_NONE = 0, DROPEFFECT_COPY = 1, DROPEFFECT_MOVE = 2, DROPEFFECT_LINK = 4;

inline constexpr IID IID_IUnknown{0x00000000u};
inline constexpr IID IID_IDataObject{0x0000010Eu};
inline constexpr IID IID_IDropSource{0x00000121u};
inline constexpr IID IID_IDropTarget{0x00000122u};
inline bool IsEqualIID(REFIID a, REFIID b) { return a.data == b.data; }

using CLIPFORMAT = WORD;
constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD TYMED_NULL = 0, TYMED_HGLOBAL = 1, TYMED_FILE = 2, TYMED_ISTREAM = 4;
constexpr DWORD DATADIR_GET = 1, DATADIR_SET = 2;

struct DVTARGETDEVICE;
struct FORMATETC {
    CLIPFORMAT cfFormat;
    DVTARGETDEVICE* ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};
struct STGMEDIUM {
    DWORD tymed;
    HGLOBAL hGlobal;
    IUnknown* pUnkForRelease;
};
// Frees the medium's memory (its release object instead, when it has one).
void ReleaseStgMedium(STGMEDIUM* medium);

struct IEnumFORMATETC : IUnknown {
    virtual HRESULT Next(ULONG count, FORMATETC* out, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFORMATETC** out) = 0;

protected:
    ~IEnumFORMATETC() = default;
};
// An enumerator over a copy of the formats.
HRESULT SHCreateStdEnumFmtEtc(UINT count, const FORMATETC* formats, IEnumFORMATETC** out);

struct IAdviseSink;
struct IEnumSTATDATA;
struct IDataObject : IUnknown {
    virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT QueryGetData(FORMATETC* format) = 0;
    virtual HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
    virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
    virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) = 0;
    virtual HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) = 0;
    virtual HRESULT DUnadvise(DWORD connection) = 0;
    virtual HRESULT EnumDAdvise(IEnumSTATDATA** out) = 0;

protected:
    ~IDataObject() = default;
};
struct IDropSource : IUnknown {
    virtual HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) = 0;
    virtual HRESULT GiveFeedback(DWORD effect) = 0;

protected:
    ~IDropSource() = default;
};
// POINTL: screen co-ordinates.
struct POINTL {
    LONG x;
    LONG y;
};
struct IDropTarget : IUnknown {
    virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) = 0;
    virtual HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) = 0;

protected:
    ~IDropTarget() = default;
};

HRESULT OleInitialize(void* reserved);
void OleUninitialize();
// Keeps the object alive while it is locked (an AddRef), and lets it go at the unlock.
HRESULT CoLockObjectExternal(IUnknown* object, BOOL lock, BOOL lastUnlockReleases);
// One target per window; the registry holds a reference until the revoke or the window's end.
HRESULT RegisterDragDrop(HWND window, IDropTarget* target);
HRESULT RevokeDragDrop(HWND window);
// Runs the drag until the source says drop or cancel: DRAGDROP_S_DROP (with the effect the
// target chose, DROPEFFECT_NONE when no target took it) or DRAGDROP_S_CANCEL.
HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect);
// True while a DoDragDrop of this process runs.
bool IsDragDropActive();
// After a press at pt (screen co-ordinates): TRUE once the pointer moves more than the drag
// distance (4 pixels) away with the left button held, FALSE when the button goes up first or
// Escape is pressed. Mouse messages meanwhile are taken from the queue.
BOOL DragDetect(HWND window, POINT pt);

// DROPFILES: the header of a CF_HDROP block; the paths follow at pFiles, each zero-terminated,
// then one more zero. DragQueryFileA reads such a block as well as a WM_DROPFILES handle.
struct DROPFILES {
    DWORD pFiles;
    POINT pt;
    BOOL fNC;
    BOOL fWide;
};
static_assert(sizeof(DROPFILES) == 20);
