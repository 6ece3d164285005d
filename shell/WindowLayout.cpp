// The window layout record: capturing the windows' places into it, placing the windows from it
// and restoring their stacking order and visibility.

#include "shell/WindowLayout.h"

#include <algorithm>
#include <cstring>

#include "editors/menu_services.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/AppGlobals.h"
#include "shell/DrawingUtilities.h"
#include "shell/FieldEntry.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "shell/FloatingWindows.h"
#include "songdb/DocumentBlocks.h"
#include "songdb/SongModel.h"

// Copies the places of the frame and the program windows into a byte record and puts them back
// from one. PlaceWindowsFromRecord first gives each window its rectangle, then hands over to
// ApplyWindowLayout, which places the frame and restores stacking and visibility from front to
// back. The steps pass their state through globals: the visible mask, the depths in gWindowZOrder,
// and the record and document flags being placed, so their order matters. Index k in the record,
// the mask and the depths belongs to window kind k + 1. The last two fields of a LayoutRect are
// bottom and right for the frame, but height and width for windows captured here.
UInt8 gWindowZOrder[kLayoutKinds] = {};
// Bit k stands for kind k: 0x0008 is Transport (3) and 0x0040 is Mixer (6). ApplyWindowLayout sets
// them from the saved depths.
UInt16 gFloatingFrontFlags = 0;
// Holds kRestoringLayout for as long as ApplyWindowLayout runs.
UInt16 gWindowStateWord = 0;

namespace {

// The layout record being applied, which IsSavedFrontKind consults (null otherwise).
const UInt8* gLayoutBeingPlaced = nullptr;
// The document flags the rectangles of the record being placed follow.
UInt8 gPlacementFlags = kDocumentCurrentForm;

// A saved row height outside these limits is ignored, not clamped, so a record holding 0 leaves
// the present height alone.
constexpr SInt16 kTracksRowMin = 11, kTracksRowMax = 150;
// A window always keeps this much of its width and its caption on the area it belongs to.
constexpr int kReachableWidth = 40;

RECT ToRECT(const Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// Falls back to the bounds of the screens when no monitor information can be had.
RECT WorkAreaNearest(const RECT& r)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (HMONITOR m = MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST); m && GetMonitorInfoA(m, &info)) return info.rcWork;
    return ToRECT(gScreenBounds);
}

// The frame goes where the screens are now: on the nearest monitor's work area, smaller when it
// does not fit.
RECT FrameOnScreen(RECT r)
{
    const RECT area = WorkAreaNearest(r);
    const int areaW = area.right - area.left, areaH = area.bottom - area.top;
    // The size is cut before the moves: once the rectangle fits, pulling it in from the right or
    // bottom cannot push it out at the left or top. On an area from 0 to 1920, a frame from 1800
    // to 2600 moves by -680 to 1120 to 1920.
    if (r.right - r.left > areaW) r.right = r.left + areaW;
    if (r.bottom - r.top > areaH) r.bottom = r.top + areaH;
    if (r.left < area.left) OffsetRect(&r, area.left - r.left, 0);
    if (r.top < area.top) OffsetRect(&r, 0, area.top - r.top);
    if (r.right > area.right) OffsetRect(&r, area.right - r.right, 0);
    if (r.bottom > area.bottom) OffsetRect(&r, 0, area.bottom - r.bottom);
    return r;
}

// Moves r (keeping its size where it fits) so that its caption and some of its width lie on
// the area.
void KeepReachable(RECT* r, const RECT& area, int caption)
{
    const int w = r->right - r->left, h = r->bottom - r->top;
    int left = r->left, top = r->top;
    // The bottom limit comes first and the top limit second, so the top wins when the area is
    // lower than a caption.
    if (top > area.bottom - caption) top = area.bottom - caption;
    if (top < area.top) top = area.top;
    if (left > area.right - kReachableWidth) left = area.right - kReachableWidth;
    // With an area starting at 0 and a width of 300, a left of -290 becomes -260, leaving 40 in
    // view. The next line then moves a window that fits the area fully in, to 0, so the 40 remains
    // the rule only for windows wider than the area.
    if (left + w < area.left + kReachableWidth) left = area.left + kReachableWidth - w;
    if (left < area.left && w <= area.right - area.left) left = std::max<int>(left, area.left);
    *r = RECT{left, top, left + w, top + h};
}

bool IsFloatingShownKind(SInt16 kind)
{
    return kind == kTransportKind || kind == kKeyboardKind || kind == kPulsewrightKind;
}

}  // namespace

// Entries are 8 bytes each from the start of the record, so Tracks (kind 5, index 4) lies at byte
// 32. The bytes are copied because the record promises no alignment; the index is not checked.
LayoutRect LayoutEntry(const UInt8* record, int index)
{
    LayoutRect r;
    std::memcpy(&r, record + 8 * index, sizeof r);
    return r;
}

void SetLayoutEntry(UInt8* record, int index, const LayoutRect& rect) { std::memcpy(record + 8 * index, &rect, sizeof rect); }

bool EnsureWindowLayoutRecord()
{
    if (gWindowLayout && GetHandleSize(gWindowLayout) >= kLayoutRecordSize) return true;
    Handle h = NewHandleClear(kLayoutRecordSize);
    if (!h) return false;
    (*h)[kLayoutTimeColumn] = 1;
    // The old record is released only once the new one exists, so a failed allocation leaves it in
    // place. Its contents are not carried over.
    DisposeHandle(gWindowLayout);
    gWindowLayout = h;
    return true;
}

// Tells what the settings ask for, while IsFloatingWindow tells what the existing window is.
bool IsFloatingKind(SInt16 kind)
{
    if (kind == kTransportKind) return gTransportFloating;
    if (kind == kMixerKind) return gMixerFloating;
    return false;
}

bool IsFloatingWindow(const WindowRecord* record)
{
    // A pop-up of its own (its owner, the frame, is not its parent).
    return record && record->window && (GetWindowLongA(record->window, GWL_STYLE) & WS_POPUP) != 0;
}

// 0 for a window standing above the frame, or when the port has no window; otherwise 1 plus the
// visible program windows above it inside the frame, so a window under two others has depth 3. A
// null port means the current one.
SInt16 GetWindowZOrderDepth(GrafPtr port)
{
    if (!port) port = CurrentPort();
    HWND target = PortWindow(port);
    if (!target) return 0;
    // Floating windows that stand above the first program window inside the frame.
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
        WindowRecord* r = WindowRecordForWindow(w);
        if (w == gMainWindow) break;
        if (!r || !r->port) continue;
        if (w == target) return 0;
    }
    SInt16 depth = 1;
    if (!gMainWindow) return depth;
    for (HWND w = GetTopWindow(gMainWindow); w && w != target; w = GetWindow(w, GW_HWNDNEXT)) {
        WindowRecord* r = WindowRecordForWindow(w);
        if (r && r->port && IsWindowVisible(w)) ++depth;
    }
    return depth;
}

// Changes the window, its bit in the visible mask and the floating state together, so that they
// agree. It does not change the stacking order.
void ShowAppWindow(WindowRecord* record, bool show)
{
    if (!record || !record->window) return;
    ShowWindow(record->window, show ? SW_SHOWNA : SW_HIDE);
    if (show)
        gVisibleWindowMask |= KindBit(record->kind);
    else
        gVisibleWindowMask &= ~KindBit(record->kind);
    NoteFloatingShown(record->port, show);
}

// Leaves the window's port current, with its clip opened to the full bounds, besides showing the
// window and bringing it forward.
void SelectAppWindow(WindowRecord* record)
{
    if (!record || !record->port) return;
    SetPort(record->port);
    Rect bounds;
    GetPortBounds(record->port, &bounds);
    ClipRect(&bounds);
    ShowWindowRecord(record->port);
    BringWindowToFront(record->port);
}

void RecordWindowPlacement(WindowRecord* record, LayoutRect* rect, int index)
{
    // Cleared before anything can fail, so a window that is missing or cannot be read counts as
    // hidden. In those cases rect is left alone and the caller's old entry survives.
    gVisibleWindowMask &= ~(1u << index);
    if (!record || !record->window) return;
    WINDOWPLACEMENT p{};
    p.length = sizeof p;
    if (!GetWindowPlacement(record->window, &p)) return;
    // The normal position is the one a window returns to, so a maximized or minimized window is
    // recorded with its restored place. Top 50 and bottom 350 are stored as top 50 and height 300.
    const RECT& n = p.rcNormalPosition;
    *rect = LayoutRect{static_cast<SInt16>(n.top), static_cast<SInt16>(n.left), static_cast<SInt16>(n.bottom - n.top),
                       static_cast<SInt16>(n.right - n.left)};
    // Capped at 126 because ApplyWindowLayout uses 127 to mark depths it has dealt with.
    gWindowZOrder[index] = static_cast<UInt8>(std::min<SInt16>(GetWindowZOrderDepth(record->port), 126));
    if (IsWindowVisible(record->window)) gVisibleWindowMask |= 1u << index;
}

// Returns the show command, or 0 with rect untouched when there is no frame or its placement
// cannot be read.
UINT GetFramePlacement(LayoutRect* rect)
{
    WINDOWPLACEMENT p{};
    p.length = sizeof p;
    if (!gMainWindow || !GetWindowPlacement(gMainWindow, &p)) return 0;
    const RECT& n = p.rcNormalPosition;
    *rect = LayoutRect{static_cast<SInt16>(n.top), static_cast<SInt16>(n.left), static_cast<SInt16>(n.bottom),
                       static_cast<SInt16>(n.right)};
    return p.showCmd;
}

void SetFramePlacement(const LayoutRect& rect, UINT command)
{
    if (!gMainWindow) return;
    // An empty rectangle means no saved place: the frame is maximized for SW_SHOWDEFAULT and
    // otherwise just shown where it is.
    if (rect.third <= rect.top || rect.fourth <= rect.left) {
        ShowWindow(gMainWindow, command == SW_SHOWDEFAULT ? SW_MAXIMIZE : SW_SHOWNA);
        return;
    }
    WINDOWPLACEMENT p{};
    p.length = sizeof p;
    GetWindowPlacement(gMainWindow, &p);
    RECT r = FrameOnScreen(RECT{rect.left, rect.top, rect.fourth, rect.third});
    const RECT area = WorkAreaNearest(r);
    UINT current = p.showCmd;
    // When a maximized frame has a different normal rectangle, it gets the work area as its normal
    // one. Setting current to 0 makes the comparison below fail, so the placement is applied even
    // if the frame is already maximized.
    if (command == SW_SHOWMAXIMIZED && !EqualRect(&r, &p.rcNormalPosition)) {
        r = area;
        current = 0;
    }
    if (command == current && EqualRect(&r, &p.rcNormalPosition)) return;
    p.rcNormalPosition = r;
    // A command of 0 keeps the present state; passed on as it is, it would be SW_HIDE and hide the
    // frame.
    p.showCmd = command ? command : p.showCmd;
    p.flags = 0;
    SetWindowPlacement(gMainWindow, &p);
}

// Writes the rectangles and the frame's show command into the record, but leaves depths and
// visibility in gWindowZOrder and gVisibleWindowMask. Both are overwritten, so a caller that needs
// the old values must save them first.
void CaptureWindowLayout()
{
    // Without a frame there are no windows to capture: the record keeps what it holds.
    if (!gMainWindow || !gWindowLayout || GetHandleSize(gWindowLayout) < kLayoutRecordSize) return;
    // The raw pointer is used across many calls, so the block must not move until the loop is
    // done.
    HLock(gWindowLayout);
    UInt8* record = reinterpret_cast<UInt8*>(*gWindowLayout);
    LayoutRect frame;
    const UINT show = GetFramePlacement(&frame);
    std::memcpy(record + kLayoutFrameRect, &frame, sizeof frame);
    record[kLayoutFrameShow] = static_cast<UInt8>(show);
    for (int k = 1; k <= kLayoutKinds; ++k) {
        // Starting from the stored entry means that a kind without a window writes its old
        // rectangle back unchanged.
        LayoutRect r = LayoutEntry(record, k - 1);
        RecordWindowPlacement(WindowForKind(static_cast<SInt16>(k)), &r, k - 1);
        SetLayoutEntry(record, k - 1, r);
    }
    HUnlock(gWindowLayout);
}

// Depth 0 in the record being placed means the window stood above the frame. Outside
// PlaceWindowsFromRecord there is no such record and the caller's default is returned.
bool IsSavedFrontKind(SInt16 kind, bool byDefault)
{
    if (!gLayoutBeingPlaced || kind < 1 || kind > kLayoutKinds) return byDefault;
    return gLayoutBeingPlaced[kLayoutDepths + kind - 1] == 0;
}

// Places a window without changing whether it is visible. The document flags choose how rect is
// read, and reference is the saved frame, which gives the area for child windows; without it the
// screens are the area. Entries with no size leave the window where it is.
void PlaceWindow(WindowRecord* record, const LayoutRect& rect, const LayoutRect* reference, UINT command)
{
    if (!record || !record->window) return;
    LayoutRect R = rect;
    const SInt16 kind = record->kind;
    WINDOWPLACEMENT p{};
    p.length = sizeof p;
    GetWindowPlacement(record->window, &p);
    const SInt16 curH = static_cast<SInt16>(p.rcNormalPosition.bottom - p.rcNormalPosition.top);
    const SInt16 curW = static_cast<SInt16>(p.rcNormalPosition.right - p.rcNormalPosition.left);
    // Chooses between size and corner for the last two fields: with left 100 and fourth 400, the
    // right edge is 500 when they are sizes and 400 when they are not.
    const bool sizes = gPlacementFlags & kDocumentPlacementSizes;
    if (kind == kPulsewrightKind || (kind == kKeyboardKind && sizes)) {
        R.third = curH;
        if (kind == kPulsewrightKind || !(gPlacementFlags & kDocumentRtfNotePad)) R.fourth = curW;
    }
    const int caption = GetSystemMetrics(SM_CYCAPTION);
    RECT usable = ToRECT(gScreenBounds);
    usable.bottom -= 2 * caption;
    if (kind == kJukeboxKind) {
        RECT limits;
        GetWindowSizeLimits(record, &limits);
        // The limits for this kind are 63 by 63, so a smaller entry, such as one of zeros, leaves
        // the window as it is.
        if (R.third < limits.top || R.fourth < limits.left) return;
    }
    if (!(gPlacementFlags & kDocumentRtfNotePad)) {
        // Older documents placed their windows freely, in screen coordinates.
        if (R.third == 0 && R.fourth == 0) return;
        R.left = std::max<SInt16>(R.left, 10);
        R.top = std::max<SInt16>(R.top, 20);
        if (R.top > usable.bottom - 10) R.top = static_cast<SInt16>(gScreenBounds.bottom - 50);
        // A corner that is still outside the usable area after the adjustments above sends the
        // window to 30 pixels from the top left of the screens.
        POINT corner{R.left, R.top};
        if (!PtInRect(&usable, corner)) {
            R.top = static_cast<SInt16>(gScreenBounds.top + 30);
            R.left = static_cast<SInt16>(gScreenBounds.left + 30);
        }
        const int w = sizes ? R.fourth : R.fourth - R.left, h = sizes ? R.third : R.third - R.top;
        POINT at{R.left, R.top};
        // SetWindowPos measures a child from the frame's client corner, so the screen position has
        // to be converted; a floating window keeps it.
        if (!IsFloatingWindow(record) && gMainWindow) ScreenToClient(gMainWindow, &at);
        SetWindowPos(record->window, HWND_TOP, at.x, at.y, std::max(w, 1), std::max(h, 1), SWP_NOACTIVATE);
        return;
    }
    if (reference && kind != kKeyboardKind && reference->third > reference->top && reference->fourth > reference->left) {
        // Children are placed in the frame as it is placed, on the screens there are now.
        usable = FrameOnScreen(RECT{reference->left, reference->top, reference->fourth, reference->third});
        if (command == SW_SHOWMAXIMIZED) usable = WorkAreaNearest(usable);
    }
    if (R.third == 0 || R.fourth == 0 || !record->port) return;
    const bool floating = IsFloatingWindow(record);
    RECT r{R.left, R.top, sizes ? R.left + R.fourth : R.fourth, sizes ? R.top + R.third : R.third};
    if (floating) usable = ToRECT(gScreenBounds);
    if (kind == kPulsewrightKind || kind == kKeyboardKind) {
        r.bottom = r.top + curH;
        r.right = r.left + curW;
        if (kind == kKeyboardKind) {
            const int minimum = 2 * GetSystemMetrics(SM_CXFRAME) + curW;
            if (R.fourth < minimum) r.right = r.left + minimum;
        }
    }
    if (kind == kMixerKind || kind == kPulsewrightKind || kind == kTransportKind) {
        POINT corner{r.left, r.top};
        // These windows can be saved in one state and placed in the other, so the corner is
        // converted when the two differ. For a Pulsewright saved in front, the usable area becomes
        // its own rectangle, which keeps the overlap test below from shifting it while it floats.
        if (IsSavedFrontKind(kind, kind == kPulsewrightKind)) {
            // The window stood in front as a floating one: its corner is in screen coordinates.
            if (kind == kPulsewrightKind) usable = r;
            if (!floating && gMainWindow) {
                ScreenToClient(gMainWindow, &corner);
                OffsetRect(&r, corner.x - r.left, corner.y - r.top);
            }
        } else if (kind == kPulsewrightKind && gMainWindow) {
            ClientToScreen(gMainWindow, &corner);
            OffsetRect(&r, corner.x - r.left, corner.y - r.top);
        }
    }
    // No window is larger than the screens together, nor turned inside out.
    const int widest = std::max(1, gScreenBounds.right - gScreenBounds.left);
    const int tallest = std::max(1, gScreenBounds.bottom - gScreenBounds.top);
    r.right = r.left + std::clamp<int>(r.right - r.left, 1, widest);
    r.bottom = r.top + std::clamp<int>(r.bottom - r.top, 1, tallest);
    if (r.top > usable.bottom - 10) OffsetRect(&r, 0, gScreenBounds.bottom - 50 - r.top);
    // Onto the usable area: a child window's rectangle is measured from the frame's client
    // corner, which stands at the usable area's corner.
    const int dx = floating ? 0 : usable.left, dy = floating ? 0 : usable.top;
    // With the usable area starting at x = 200, a child at x = 30 is tested as 230 and moved back
    // to 30 further down. Floating windows are already in screen coordinates and are offset by 0.
    OffsetRect(&r, dx, dy);
    RECT overlap;
    // A window wholly outside the usable area goes to its top left corner; one that overlaps but
    // starts above it only slides down until its caption shows.
    if (!IntersectRect(&overlap, &r, &usable))
        OffsetRect(&r, usable.left - r.left, usable.top - r.top);
    else if (r.top < usable.top)
        OffsetRect(&r, 0, usable.top - r.top);
    if (floating) {
        KeepReachable(&r, WorkAreaNearest(r), caption);
    } else {
        OffsetRect(&r, -dx, -dy);
        // The caption and some of the width stay inside the frame, so that placing a window
        // again where it was placed leaves it there.
        KeepReachable(&r, RECT{0, 0, usable.right - usable.left, usable.bottom - usable.top}, caption);
    }
    p.rcNormalPosition = r;
    // SetWindowPlacement applies a show command as well, so a hidden window has to be given
    // SW_HIDE or placing it would make it appear.
    p.showCmd = IsWindowVisible(record->window) ? SW_SHOWNORMAL : SW_HIDE;
    p.flags = 0;
    SetWindowPlacement(record->window, &p);
}

void PlaceWindowAndRedraw(WindowRecord* record, const LayoutRect& rect)
{
    // Without a reference the usable area is the screens, less two caption heights at the bottom.
    PlaceWindow(record, rect, nullptr, 0);
    RelayoutWindowByKind(record);
}

void PlaceWindowIfShown(WindowRecord* record, const LayoutRect& rect, int index, const LayoutRect* reference,
                        UINT command)
{
    if (!record || !record->window) return;
    // Hiding comes before placing, because PlaceWindow takes its show command from the present
    // visibility. A hidden window is still placed, so it appears at its saved position when shown
    // later. Windows that should be visible are not shown here; ApplyWindowLayout does that.
    if (!(gVisibleWindowMask & (1u << index))) HideWindowByKind(record->port, false);
    PlaceWindow(record, rect, reference, command);
    RelayoutWindowByKind(record);
}

void ApplyWindowLayout(bool atStartup, const LayoutRect& frame, UINT command)
{
    CommitFieldEntry();
    // CaptureWindowLayout below replaces the mask with what is on screen now, so the wanted set is
    // kept here.
    const UInt32 savedVisible = gVisibleWindowMask;
    const bool transportFloats = IsFloatingKind(kTransportKind);
    gFloatingFrontFlags = 0x0008;
    gWindowStateWord |= kRestoringLayout;
    SetFramePlacement(frame, command);
    if (gWindowLayout && GetHandleSize(gWindowLayout) >= kLayoutRecordSize && gMainWindow) {
        UInt8 saved[kLayoutKinds];
        // The wanted depths come from gWindowLayout. The capture that follows fills gWindowZOrder
        // with the present ones, and the stacking is touched only if depths or visibility differ.
        // It also updates the rectangles in gWindowLayout to where the windows now stand.
        std::memcpy(saved, *gWindowLayout + kLayoutDepths, kLayoutKinds);
        CaptureWindowLayout();
        if (std::memcmp(saved, gWindowZOrder, kLayoutKinds) != 0 || savedVisible != gVisibleWindowMask) {
            std::memcpy(gWindowZOrder, saved, kLayoutKinds);
            WindowRecord* reference = nullptr;
            // Goes from front to back: each pass takes the smallest depth left and marks it 127,
            // so depths 2, 0, 1 are handled as the second, third and first entry. Equal depths go
            // to the lower kind. The marks stay in gWindowZOrder until the next capture.
            for (int pass = 0; pass < kLayoutKinds; ++pass) {
                int pick = -1;
                for (int k = 0; k < kLayoutKinds; ++k)
                    if (gWindowZOrder[k] < 127 && (pick < 0 || gWindowZOrder[k] < gWindowZOrder[pick])) pick = k;
                if (pick < 0) break;
                const UInt8 depth = gWindowZOrder[pick];
                gWindowZOrder[pick] = 127;
                const SInt16 kind = static_cast<SInt16>(pick + 1);
                WindowRecord* r = WindowForKind(kind);
                if (!r || !r->window) continue;
                const bool visible = savedVisible & (1u << pick);
                const bool floatingShown = IsFloatingShownKind(kind);
                NoteFloatingShown(r->port, visible);
                if (!visible) {
                    ShowAppWindow(r, false);
                    continue;
                }
                // Transport, Keyboard and Pulsewright are not selected or ordered like the others,
                // but a saved layout that shows them brings them back.
                if (floatingShown) ShowAppWindow(r, true);
                if (kind == kTransportKind && depth != 0) gFloatingFrontFlags &= ~0x0008;
                if (kind == kMixerKind) {
                    if (depth == 0)
                        gFloatingFrontFlags |= 0x0040;
                    else
                        gFloatingFrontFlags &= ~0x0040;
                }
                // The first visible window is brought to the front; each later one is put directly
                // behind the window before it, which rebuilds the saved order.
                if (!reference) {
                    // A floating Transport is no child of the frame, and stacking order holds only
                    // among siblings, so the children are not ordered behind it. At startup it may
                    // still be the first reference.
                    if (!atStartup && transportFloats && kind == kTransportKind) continue;
                    reference = r;
                    if (!floatingShown) SelectAppWindow(r);
                } else {
                    if (kind != kPulsewrightKind)
                        SetWindowPos(r->window, reference->window, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                    if (!(kind == kTransportKind && transportFloats)) reference = r;
                    if (!floatingShown) ShowAppWindow(r, true);
                }
            }
        }
        // The handle is dereferenced again, because the block may have moved during the calls
        // above.
        const UInt8* record = reinterpret_cast<const UInt8*>(*gWindowLayout);
        UInt16 rowHeight;
        std::memcpy(&rowHeight, record + kLayoutTracksRow, 2);
        if (rowHeight >= kTracksRowMin && rowHeight <= kTracksRowMax && rowHeight != static_cast<UInt16>(gTracksRowHeight)) {
            gTracksRowHeight = static_cast<SInt16>(rowHeight);
            RelayoutWindowByKind(gTracksWindow);
        }
    }
    gWindowStateWord &= static_cast<UInt16>(~kRestoringLayout);
    if (gPluginsWindow && gPluginsWindow->window) InvalidateRect(gPluginsWindow->window, nullptr, FALSE);
    if (gMainWindow) SetForegroundWindow(gMainWindow);
}

void PlaceWindowsFromRecord(const UInt8* record, UInt8 documentFlags, bool atStartup)
{
    if (!record || !gMainWindow) return;
    // Set for the whole placement, ApplyWindowLayout included, and cleared at the end so that no
    // pointer to the caller's record remains.
    gLayoutBeingPlaced = record;
    gPlacementFlags = documentFlags;
    UInt32 visible;
    std::memcpy(&visible, record + kLayoutVisibleSet, 4);
    // Must be in place before the loop, since PlaceWindowIfShown reads it to decide which windows
    // to hide.
    gVisibleWindowMask = visible;
    LayoutRect frame;
    std::memcpy(&frame, record + kLayoutFrameRect, sizeof frame);
    const UINT command = record[kLayoutFrameShow];
    for (int k = 1; k <= kLayoutKinds; ++k)
        PlaceWindowIfShown(WindowForKind(static_cast<SInt16>(k)), LayoutEntry(record, k - 1), k - 1, &frame, command);
    // Back to the current form as soon as the rectangles are placed, so that later calls of
    // PlaceWindow do not read theirs in this document's form.
    gPlacementFlags = kDocumentCurrentForm;
    ApplyWindowLayout(atStartup, frame, command);
    gLayoutBeingPlaced = nullptr;
}
