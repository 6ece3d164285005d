// The drop targets of the program's windows: which data a window takes, the effect, the
// highlight of the row under the mouse and what a drop hands to the window.

#include "shell/DropTarget.h"

#include <atomic>
#include <cstring>
#include <string>

#include "editors/sequence/ClickDispatch.h"
#include "editors/tracks/TracksWindow.h"
#include "media/JukeboxWindow.h"
#include "shell/AppGlobals.h"
#include "shell/ColorSchemes.h"
#include "shell/DragSource.h"
#include "shell/EditorPanes.h"
#include "shell/FrameWindow.h"
#include "shell/PendingOpens.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "plugins/PluginDrag.h"
#include "songdb/SectionDrag.h"
#include "songdb/SongModel.h"

namespace {

// Connects OLE drag and drop to the program's windows. RegisterDropTarget gives a window a
// DropTarget, which tests the data once on entry, keeps that answer, and works out effect and
// feedback again on each move. The feedback is painted straight onto the window, and gDragState
// remembers where, so that it can be removed by having the window repaint that rectangle. Old
// feedback must therefore be erased before new feedback is drawn. A drop refreshes the target
// position, then HandleDrop clears the feedback and reads the formats in the order of this table.
constexpr CLIPFORMAT kLookedFor[] = {static_cast<CLIPFORMAT>(CF_TEXT), static_cast<CLIPFORMAT>(CF_HDROP),
                                     kPrivateDropFormat};
constexpr int kHighlightColour = 46;  // the scheme's selection colour
constexpr int kFrameWidth = 2;

// CanAcceptDrop and HandleDrop ask with the same description. Only TYMED_HGLOBAL is requested,
// which is why HandleDrop can read the medium through hGlobal.
FORMATETC FormatOf(CLIPFORMAT format) { return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

bool KindTakes(SInt16 kind, CLIPFORMAT format)
{
    if (kind == kEffectsKind || kind == kJukeboxKind || kind == kKeyboardPanelKind) return format == CF_HDROP;
    if (kind == kGraphicEditorKind) return true;
    return format == CF_TEXT || format == CF_HDROP;
}

// The row under the point and its highlight rectangle in the window: the sequence window's
// pane (from its top to the next pane's top), the Tracks window's track row; 0 for none.
UInt8 RowUnder(SInt16 kind, POINT p, RECT* frame)
{
    RECT client{};
    GetClientRect(gDragState.highlightWindow, &client);
    if (kind == kGraphicEditorKind && gGraphicEditorWindow) {
        const int row = LaneRowAtY(p.y);
        if (row < 0) return 0;
        *frame = RECT{client.left, PaneTop(row), client.right, PaneBottom(row)};
        // Rows are handed on one-based so that 0 can mean no row: pane 2 gives 3. The frame is
        // filled in only when the result is not 0.
        return static_cast<UInt8>(row + 1);
    }
    if (kind == kTracksKind && gTracksWindow && gCurrentSection) {
        const int track = TrackRowAtY(p.y);
        // Only rows now on show count: with first row 10 and 20 visible rows, 10 to 29 pass. Row
        // 98 is the last one taken and gives 99.
        if (p.y < TracksRowsTop() || track < FirstVisibleTrack() || track >= FirstVisibleTrack() + VisibleTrackRows() ||
            track > 98)
            return 0;
        const SInt16 top = static_cast<SInt16>(TrackRowTop(track) - 1);
        *frame = RECT{client.left, top, client.right, static_cast<LONG>(top + TracksRowHeight())};
        return static_cast<UInt8>(track + 1);
    }
    return 0;
}

void DrawHighlight(HWND window, const RECT& r)
{
    RGBColor c{0x3333, 0x6666, 0xCCCC};
    SchemeColor(kHighlightColour, &c);
    HDC dc = GetDC(window);
    if (!dc) return;
    // RGBColor holds 16 bits a channel and RGB takes 8, so the high byte is used: 0x6666 becomes
    // 0x66.
    HBRUSH brush = CreateSolidBrush(RGB(c.red >> 8, c.green >> 8, c.blue >> 8));
    // The four bars lie inside the rectangle, so invalidating that same rectangle later removes
    // all of the frame.
    const RECT sides[] = {{r.left, r.top, r.right, r.top + kFrameWidth},
                          {r.left, r.bottom - kFrameWidth, r.right, r.bottom},
                          {r.left, r.top, r.left + kFrameWidth, r.bottom},
                          {r.right - kFrameWidth, r.top, r.right, r.bottom}};
    for (const RECT& s : sides) FillRect(dc, &s, brush);
    DeleteObject(brush);
    ReleaseDC(window, dc);
}

void HideDragImage()
{
    if (gDragState.imageShown && gDragState.imageWindow && IsWindow(gDragState.imageWindow)) {
        // No pixels were saved from under the image; the window paints them again. UpdateWindow
        // makes that happen at once, as a paint still pending would later wipe out whatever is
        // drawn next.
        InvalidateRect(gDragState.imageWindow, &gDragState.imageRect, FALSE);
        UpdateWindow(gDragState.imageWindow);
    }
    gDragState.imageShown = 0;
}

void DrawDragImage(HWND window, const RECT& r)
{
    if (!gDragState.imageDC) return;
    HDC dc = GetDC(window);
    if (!dc) return;
    BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, gDragState.imageDC, 0, 0, SRCCOPY);
    ReleaseDC(window, dc);
    // Noted only after the copy to the screen, so HideDragImage repaints exactly the area that was
    // covered, in the window that was covered.
    gDragState.imageWindow = window;
    gDragState.imageRect = r;
    gDragState.imageShown = 1;
}

// Shows where a drop at the point (client co-ordinates) would land, and the drag image under
// the pointer (in the sequence window level with the pane's lane under it).
void ShowDropFeedback(SInt16 kind, HWND window, POINT p)
{
    // The toolbox Point and Rect take the vertical value first, hence y before x here and top
    // before left below.
    gDragState.dropPoint = Point{static_cast<SInt16>(p.y), static_cast<SInt16>(p.x)};
    RECT frame{};
    const HWND previous = gDragState.highlightWindow;
    // RowUnder measures highlightWindow, so the new window has to be in place before the call. The
    // previous one is kept for erasing the old frame.
    gDragState.highlightWindow = window;
    const UInt8 row = RowUnder(kind, p, &frame);
    // The Jukebox's list shows its own insertion mark between the rows.
    if (kind == kJukeboxKind) gDragState.insertIndex = JukeboxDropPosition(window, p);
    // The hotspot is the pointer's place within the image: a pointer at (200, 150) with hotspot
    // (10, 5) puts the corner at (190, 145).
    RECT image{p.x - gDragState.hotspotH, p.y - gDragState.hotspotV, 0, 0};
    if (kind == kGraphicEditorKind && row > 0) image.top = PaneTop(row - 1) + kPaneTitleHeight;
    image.right = image.left + gDragState.imageWidth;
    image.bottom = image.top + gDragState.imageHeight;
    // A row counts as changed also when it is the same one but its frame is gone, as after
    // DragOver has brought the window to the front.
    const bool rowChanged = row != gDragState.targetRow || window != previous ||
                            (row != 0 && !(gDragState.feedback & kHighlightDrawn));
    const bool imageMoved = gDragState.imageDC &&
                            (!gDragState.imageShown || gDragState.imageWindow != window ||
                             std::memcmp(&image, &gDragState.imageRect, sizeof image) != 0);
    // OLE calls DragOver again and again even while the mouse rests; without this return the image
    // would be erased and drawn each time and flicker.
    if (!rowChanged && !imageMoved) return;
    HideDragImage();
    if (rowChanged) {
        // The stored highlight rectangle belongs to the previous window, so that window is put
        // back for the erasing. EraseDropHighlight also sets targetRow to 0, so the new row is
        // stored after it.
        gDragState.highlightWindow = previous;
        EraseDropHighlight();
        gDragState.highlightWindow = window;
        gDragState.targetRow = row;
        if (row != 0) {
            gDragState.highlight = Rect{static_cast<SInt16>(frame.top), static_cast<SInt16>(frame.left),
                                        static_cast<SInt16>(frame.bottom), static_cast<SInt16>(frame.right)};
            gDragState.feedback |= kHighlightDrawn;
        }
    }
    // The image's old place was drawn again: the frame goes back over it.
    if (gDragState.feedback & kHighlightDrawn) {
        const Rect& h = gDragState.highlight;
        DrawHighlight(window, RECT{h.left, h.top, h.right, h.bottom});
    }
    // The image comes last so that it lies over the frame.
    DrawDragImage(window, image);
}

// The reference count starts at one, owned by RegisterDropTarget's caller. The destructor is
// private, so the object ends through Release. kind_ and accepted_ are set in DragEnter and hold
// until the next entry.
class DropTarget final : public IDropTarget {
public:
    explicit DropTarget(HWND window) : window_(window) {}

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object) return E_INVALIDARG;
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDropTarget)) return E_NOINTERFACE;
        *object = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG Release() override
    {
        // The count is kept in a local because the members may no longer be touched after the
        // delete.
        const LONG n = --refs_;
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }
    HRESULT DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override
    {
        kind_ = GetWindowKindOfWindow(window_);
        // DragOver gets no data object from OLE, so the answer found here has to serve for the
        // whole visit.
        accepted_ = CanAcceptDrop(data, kind_) != 0;
        if (!accepted_) {
            *effect = DROPEFFECT_NONE;
            return S_OK;
        }
        *effect = ChooseDropEffect(keys, *effect);
        gDragState.feedback |= kDraggingOverOwnWindow;
        SetFocus(window_);
        Feedback(point);
        return S_OK;
    }
    HRESULT DragOver(DWORD keys, POINTL point, DWORD* effect) override
    {
        if (!accepted_) {
            *effect = DROPEFFECT_NONE;
            return S_OK;
        }
        *effect = ChooseDropEffect(keys, *effect);
        // The sequence, Tracks and Jukebox windows come to the front under a drag.
        if (kind_ == kGraphicEditorKind || kind_ == kTracksKind || kind_ == kJukeboxKind) {
            WindowRecord* front = FrontWindowRecord();
            WindowRecord* mine = WindowRecordForWindow(window_);
            // A window stays behind when the front window is of the same kind, so two windows of
            // one kind do not change places under the mouse.
            if (mine && front != mine && (!front || front->kind != kind_)) {
                // The feedback goes before the window order changes, and UpdateWindow finishes the
                // painting before Feedback draws anew; a later paint would cover the new frame and
                // image.
                HideDragImage();
                EraseDropHighlight();
                SelectWindowRecord(mine);
                UpdateWindow(window_);
            }
        }
        Feedback(point);
        return S_OK;
    }
    HRESULT DragLeave() override
    {
        if (kind_ == kJukeboxKind) EndJukeboxDropFeedback();
        HideDragImage();
        EraseDropHighlight();
        gDragState.feedback &= static_cast<UInt8>(~kDraggingOverOwnWindow);
        UpdateWindow(window_);
        return S_OK;
    }
    HRESULT Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override
    {
        // Brings insertIndex up to date for the point of the drop; HandleDrop passes it to
        // JukeboxDrop and does not work it out itself.
        Feedback(point);
        if (accepted_) {
            // OLE gives screen co-ordinates, while HandleDrop expects client ones.
            POINT p{point.x, point.y};
            ScreenToClient(window_, &p);
            HandleDrop(window_, kind_, data, p);
            *effect = ChooseDropEffect(keys, *effect);
        } else {
            *effect = DROPEFFECT_NONE;
        }
        return S_OK;
    }

private:
    ~DropTarget() = default;
    void Feedback(POINTL point)
    {
        POINT p{point.x, point.y};
        ScreenToClient(window_, &p);
        ShowDropFeedback(kind_, window_, p);
    }
    std::atomic<LONG> refs_{1};
    HWND window_;
    bool accepted_ = false;
    SInt16 kind_ = 0;
};

// The paths of a CF_HDROP medium.
std::vector<std::string> DroppedPaths(HGLOBAL block)
{
    std::vector<std::string> paths;
    // The global handle serves directly as the HDROP. It stays the property of the medium, which
    // HandleDrop releases, so DragFinish is not called here.
    const auto drop = reinterpret_cast<HDROP>(block);
    const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        char path[kMaxDragPath] = "";
        // The length comes without the terminating zero, so a path as long as the buffer does not
        // fit. Such a path is left out, since a shortened one could name a different file.
        if (DragQueryFileA(drop, i, nullptr, 0) >= sizeof path) continue;
        if (DragQueryFileA(drop, i, path, sizeof path) == 0) continue;
        paths.emplace_back(path);
    }
    return paths;
}

// A private entry of this program's own drag: a section dropped on the sequence window.
void DropPrivateEntry(SInt16 kind, OSType flavour, const std::vector<UInt8>& data)
{
    // The size must match exactly before the copy into index; an entry of another length is
    // ignored.
    if (flavour == kSectionFlavour && kind == kGraphicEditorKind && data.size() == sizeof(SInt32)) {
        SInt32 index = 0;
        std::memcpy(&index, data.data(), sizeof index);
        // Alt at the drop makes a copy of its own instead of a linked copy.
        DropSectionOnGraphicEditor(index, gDragState.dropPoint, (GetAsyncKeyState(VK_MENU) & 0x8000) != 0);
    }
    if (flavour == kPluginFlavour) DropPluginOnWindow(kind, data, gDragState.dropPoint);
    // Promised files have no window that drags them yet.
}

}  // namespace

CLIPFORMAT CanAcceptDrop(IDataObject* data, SInt16 kind)
{
    if (!data) return 0;
    // The order of kLookedFor decides: data with both text and files gives CF_TEXT for the Tracks
    // window, but CF_HDROP for the Jukebox, which takes no text.
    for (CLIPFORMAT f : kLookedFor) {
        FORMATETC format = FormatOf(f);
        if (data->QueryGetData(&format) == S_OK && KindTakes(kind, f)) return f;
    }
    return 0;
}

DWORD ChooseDropEffect(DWORD keys, DWORD allowed)
{
    DWORD wanted = DROPEFFECT_NONE;
    if (keys & MK_CONTROL)
        wanted = DROPEFFECT_COPY;
    else if (keys & MK_SHIFT)
        wanted = DROPEFFECT_MOVE;
    // A wish that is not allowed falls through: Ctrl with only a move allowed gives 1 & 2 = 0, and
    // so a move. With Ctrl and Shift together, Ctrl wins.
    if (wanted & allowed) return wanted;
    if (allowed & DROPEFFECT_MOVE) return DROPEFFECT_MOVE;
    if (allowed & DROPEFFECT_COPY) return DROPEFFECT_COPY;
    return DROPEFFECT_NONE;
}

IDropTarget* RegisterDropTarget(HWND window)
{
    auto* target = new (std::nothrow) DropTarget(window);
    if (!target) return nullptr;
    // The strong external lock keeps the object alive while it is registered. Each way out has to
    // undo it, as the failure path below does before it releases the first reference.
    CoLockObjectExternal(target, TRUE, FALSE);
    if (RegisterDragDrop(window, target) != S_OK) {
        CoLockObjectExternal(target, FALSE, TRUE);
        target->Release();
        return nullptr;
    }
    return target;
}

void RevokeDropTarget(HWND window, IDropTarget* target)
{
    if (!target) return;
    // Runs in the reverse order of registering: OLE lets go first, then the lock, then the
    // caller's reference. The pointer must not be used after this.
    RevokeDragDrop(window);
    CoLockObjectExternal(target, FALSE, TRUE);
    target->Release();
}

void EraseDropHighlight()
{
    if ((gDragState.feedback & kHighlightDrawn) && gDragState.highlightWindow && IsWindow(gDragState.highlightWindow)) {
        const Rect& h = gDragState.highlight;
        RECT r{h.left, h.top, h.right, h.bottom};
        InvalidateRect(gDragState.highlightWindow, &r, FALSE);
        UpdateWindow(gDragState.highlightWindow);
    }
    // Flag and row are cleared even when the window no longer exists, so a stale frame is not
    // erased again later.
    gDragState.feedback &= static_cast<UInt8>(~kHighlightDrawn);
    gDragState.targetRow = 0;
}

int HandleDrop(HWND window, SInt16 kind, IDataObject* data, POINT point)
{
    // From here on the place of the drop is known only through dropPoint and insertIndex, because
    // erasing the highlight sets targetRow to 0.
    HideDragImage();
    EraseDropHighlight();
    gDragState.feedback &= static_cast<UInt8>(~kDraggingOverOwnWindow);
    gDragState.dropPoint = Point{static_cast<SInt16>(point.y), static_cast<SInt16>(point.x)};
    if (!data) return 0;
    // Private entries count only from the drag this program runs now, with its own data.
    const bool ownDrag = gDragState.flavour != 0 && gDragState.data == data && IsDragDropActive();
    int queued = 0;
    std::vector<std::string> jukeboxPaths;
    for (CLIPFORMAT f : kLookedFor) {
        FORMATETC format = FormatOf(f);
        STGMEDIUM medium{};
        // A format the data cannot supply is passed over; ReleaseStgMedium is reached only for a
        // medium that was really filled.
        if (data->GetData(&format, &medium) != S_OK) continue;
        if (f == CF_TEXT && medium.hGlobal) {
            const SIZE_T size = GlobalSize(medium.hGlobal);
            const auto* text = static_cast<const char*>(GlobalLock(medium.hGlobal));
            // The block need not end in a zero, so strnlen stops at its size and the string adds
            // the terminator that SetWindowTextA needs.
            if (text && size > 0) SetWindowTextA(window, std::string(text, strnlen(text, size)).c_str());
            GlobalUnlock(medium.hGlobal);
        } else if (f == CF_HDROP && medium.hGlobal) {
            for (const std::string& path : DroppedPaths(medium.hGlobal)) {
                OSType flavour = 0;
                std::vector<UInt8> bytes;
                if (DecodePrivateEntry(path.c_str(), &flavour, &bytes)) {
                    if (ownDrag) DropPrivateEntry(kind, flavour, bytes);
                    // A private entry is skipped here even when it was not acted on, so it is
                    // never taken for a file path.
                    continue;
                }
                if (kind == kJukeboxKind) jukeboxPaths.push_back(path);
                if (kind != kGraphicEditorKind && kind != kTracksKind && kind != kRecordLoopKind) continue;
                FSSpec spec{};
                if (NativePathNameToFSSpec(path.c_str(), &spec, 0) != noErr) continue;
                QueuePendingOpen(0, &spec);
                ++queued;
            }
        }
        ReleaseStgMedium(&medium);
    }
    // Rows dragged within the Jukebox move; other files are added where the mark shows.
    if (kind == kJukeboxKind)
        JukeboxDrop(jukeboxPaths, ownDrag && gDragState.sourceKind == kJukeboxKind, gDragState.insertIndex);
    // The command is posted, not sent, so the drop can return to its source before the documents
    // open. Before startup is complete they just stay queued.
    if (queued && gMainWindow) {
        SetForegroundWindow(gMainWindow);
        if (gStartupComplete) PostMessageA(gMainWindow, WM_COMMAND, kOpenPendingCommand, 0);
    }
    return queued;
}
