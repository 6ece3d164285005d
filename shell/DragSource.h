#pragma once
// Dragging items out of the program's windows. A drag offers one format, CF_HDROP: a list of
// paths. Files travel as their real paths; items that are not files (sections, plug-ins, files
// the program promises to write) travel as a private entry in that list: a pseudo path that
// starts with the creator code 'VLTx' and the item's flavour, each as its four bytes in host
// order ("xTLV" and, for a section, "CeSD"), followed by the item's bytes two characters per
// byte. Only drags that this program runs honour private entries (see DropTarget.h).

#include <vector>

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"

constexpr OSType kDragCreator = FourCharCode("VLTx");
constexpr OSType kFileFlavour = FourCharCode("hfs ");
constexpr OSType kPromisedFileFlavour = FourCharCode("phfs");
constexpr OSType kPluginFlavour = FourCharCode("DPlU");
constexpr OSType kSectionFlavour = FourCharCode("DSeC");
// An entry with its terminating zero stays below this many characters.
constexpr size_t kMaxDragPath = 260;
constexpr OSErr kUnknownFlavourErr = -4;

// The program-wide state of the drag that runs (the drop targets read it for their feedback).
struct DragState {
    IDataObject* data = nullptr;  // the source's data object while its drag runs
    Rect area{0, 0, 0, 0};        // the dragged area (screen co-ordinates)
    Rect highlight{0, 0, 0, 0};   // the target's highlight, in the target window
    HWND highlightWindow = nullptr;
    SInt16 hotspotH = 0, hotspotV = 0;  // the mouse inside the dragged area
    UInt16 scrollDelay = 400;
    UInt8 imageShown = 0;
    UInt8 targetRow = 0;      // row + 1 under the mouse, 0 none
    SInt32 insertIndex = -1;
    SInt32 furtherIndex = -1;
    OSType flavour = 0;       // set while the program's own drag runs
    SInt16 sourceKind = 0;    // the window kind the drag came from
    UInt8 feedback = 0;       // kDraggingOverOwnWindow, kHighlightDrawn
    SInt16 mouseOffsetV = 0;
    Point dropPoint{0, 0};    // the last mouse point over the target, in its client area
    // The drag image: a picture of the dragged area that the targets draw under the pointer.
    HDC imageDC = nullptr;
    HBITMAP image = nullptr;
    HGDIOBJ imageOld = nullptr;
    SInt16 imageWidth = 0, imageHeight = 0;
    HWND imageWindow = nullptr;   // where it is drawn now
    RECT imageRect{0, 0, 0, 0};   // in that window's client area
};
constexpr UInt8 kDraggingOverOwnWindow = 0x10, kHighlightDrawn = 0x40;
extern DragState gDragState;

// The data of a drag: one CF_HDROP format with its global block.
struct DragItem {
    FORMATETC format{};
    STGMEDIUM medium{};
};
using DragItems = std::vector<DragItem>;

// A private entry's text: creator, flavour, then each byte as 0x30 | low nibble followed by
// 0x30 plus the high nibble read as a signed 4-bit number. Empty when the text would reach
// kMaxDragPath - 1 characters.
std::string EncodePrivateEntry(OSType flavour, const void* data, size_t length);
// Reads a private entry back: false when the text is not one (it does not start with the
// creator or is cut inside a byte).
bool DecodePrivateEntry(const char* text, OSType* flavour, std::vector<UInt8>* data);

// The fill routine of a drag: adds the item to the list. For 'hfs ' the data is an FSSpec and a
// second file joins the last item's list; the other flavours add a private entry. -4 for a
// flavour the program does not drag, -50 for a text too long, -108 when memory runs out.
using DragFillFn = OSErr (*)(DragItems* items, OSType flavour, const void* data, Size length);
OSErr FillDragItems(DragItems* items, OSType flavour, const void* data, Size length);
void ReleaseDragItems(DragItems* items);

// A data object over copies of the items' formats and mediums: E_INVALIDARG without `out`.
HRESULT NewDataObject(const DragItems& items, IDataObject** out);
// The drop source: Escape cancels, releasing the left button drops.
IDropSource* NewDropSource();

// The drag image: the area of the window (client co-ordinates) as it shows now, the mouse's
// place in it the hotspot; without it (or when it cannot be made) the drag shows none.
void CreateDragImage(HWND window, const Rect& area, Point mouse);
// Takes the image off the window it is drawn in and lets it go.
void EndDragImage();

// Runs one drag of the item with copy as the only effect, from a window of `sourceKind`; `area`
// is the dragged area in screen co-ordinates and `mouse` the press in screen co-ordinates.
// A fill of null takes FillDragItems. Gives the fill's error, -108, or noErr after the drop
// or the cancel.
OSErr StartDrag(DragFillFn fill, OSType flavour, const void* data, Size length, SInt16 sourceKind, const Rect& area,
                Point mouse);
