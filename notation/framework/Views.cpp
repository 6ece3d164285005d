/*
 * Implements a tree of views that share a window's port: hit testing, cursor choice, layout,
 * drawing, printing and scrolling. Window coordinates of a view equal its frame coordinates minus
 * its origin, and nearly all the conversions here follow from that. Clicks go down the tree from
 * the topmost subview, while drawing goes down in list order with an area in window coordinates
 * that shrinks at each pane. Size changes and scrolling pass from an enclosure to its subviews
 * once its own frame, origin and aperture are up to date. All views share one record of which of
 * them last set the port's origin and clip, so a change to any of that geometry has to clear it
 * before the next drawing.
 */
#include "notation/framework/Views.h"
#include "notation/framework/PaneBorder.h"

#include "notation/framework/CWindow.h"
#include "notation/framework/Collections.h"
#include "notation/framework/FrameworkFailure.h"
#include "notation/framework/FrameworkGlobals.h"
#include "notation/framework/NotationGeometry.h"
#include "notation/framework/ScrollPane.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "platform/win32/Windows.h"
#include "shell/PlatformUtilities.h"

#include <algorithm>
#include <cstring>

namespace {

// The view that last set up the port through Prepare, or null. Prepare returns at once on a match,
// so code that changes the origin, clip, frame or aperture has to clear this, or later drawing
// uses the old focus.
ThinkCView* gPrepared = nullptr;

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536 and put
// the edge on the wrong side.
SInt16 Clamp16(SInt32 v) { return static_cast<SInt16>(std::clamp<SInt32>(v, -32768, 32767)); }

// A word of a view template: the resource layer's byte-order filter hands them out in the
// machine's order.
SInt16 Word(const UInt8* p)
{
    SInt16 word;
    // Copied bytewise, so p needs no particular alignment.
    std::memcpy(&word, p, sizeof word);
    return word;
}

template <class F>
void ForEachSubview(CList* list, F f)
{
    if (!list)
        return;
    // List positions count from 1, and the count is read again on each pass. The lambda cannot end
    // the walk early, so the searches below test their own result instead.
    for (SInt32 i = 1; i <= list->GetCount(); ++i)
        f(static_cast<ThinkCView*>(list->NthItem(i)));
}

// Takes window coordinates, not frame coordinates. FALSE leaves the background unerased, so what
// is drawn later has to cover the area. Without a port, a native window or a non-empty rectangle
// nothing happens.
void InvalidateWindowRect(GrafPtr port, const Rect& window)
{
    if (!port || EmptyRect(&window))
        return;
    if (auto hwnd = static_cast<HWND>(GetPortNativeWindow(port))) {
        RECT r{window.left, window.top, window.right, window.bottom};
        InvalidateRect(hwnd, &r, FALSE);
    }
}

// The counterpart of InvalidateWindowRect: takes an area out of the pending update, so it has to
// run after the invalidation it is to reduce.
void ValidateWindowRect(GrafPtr port, const Rect& window)
{
    if (!port || EmptyRect(&window))
        return;
    if (auto hwnd = static_cast<HWND>(GetPortNativeWindow(port))) {
        RECT r{window.left, window.top, window.right, window.bottom};
        ValidateRect(hwnd, &r);
    }
}

}  // namespace

// Edges outside the 16-bit range are pinned to it, so a rectangle wholly beyond the range
// collapses to an empty one at the limit.
Rect LongRectToRect(const LongRect& r) { return {Clamp16(r.top), Clamp16(r.left), Clamp16(r.bottom), Clamp16(r.right)}; }
LongRect RectToLongRect(const Rect& r) { return {r.top, r.left, r.bottom, r.right}; }

void SetLongPoint(LongPoint* pt, SInt32 v, SInt32 h) { *pt = {v, h}; }
LongPoint LongPointFromPoint(Point p) { return {p.v, p.h}; }
Point LongPointToPoint(const LongPoint& pt) { return {Clamp16(pt.v), Clamp16(pt.h)}; }
bool EqualLongPoint(const LongPoint& a, const LongPoint& b) { return a.v == b.v && a.h == b.h; }
bool EqualLongRect(const LongRect& a, const LongRect& b)
{
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
void ZeroLongRect(LongRect* r) { *r = {}; }
void OffsetLongRect(LongRect* r, SInt32 dh, SInt32 dv) { *r = {r->top + dv, r->left + dh, r->bottom + dv, r->right + dh}; }
void InsetLongRectByOne(LongRect* r) { *r = {r->top + 1, r->left + 1, r->bottom - 1, r->right - 1}; }
bool LongPtInRect(const LongPoint& pt, const LongRect& r) { return r.Contains(pt); }
bool EmptyLongRect(const LongRect& r) { return r.top >= r.bottom || r.left >= r.right; }
void PinInLongRect(const LongRect& r, LongPoint* pt)
{
    // std::clamp needs low <= high; the inner max provides that for an inverted rectangle, which
    // pins to its left or top. The right and bottom edges themselves are allowed results here,
    // unlike in TrackMouse, which stops one short.
    pt->h = std::clamp(pt->h, r.left, std::max(r.left, r.right));
    pt->v = std::clamp(pt->v, r.top, std::max(r.top, r.bottom));
}

bool SectLongRect(const LongRect& a, const LongRect& b, LongRect* out)
{
    // Built in a local first, so out may be the same object as a or b. Without an overlap the
    // result is the zero rectangle rather than an inverted one, and out may be null if just the
    // answer is wanted.
    LongRect r{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom), std::min(a.right, b.right)};
    if (r.Empty())
        r = {};
    if (out)
        *out = r;
    return !r.Empty();
}

// Reads a pane's description from a resource: eleven words, 22 bytes, in a fixed order. Words
// after these go to extra for the caller to interpret; a lone odd byte at the end is ignored. A
// missing or shorter resource throws, and that happens before the handle is locked, so there is
// nothing to undo.
PaneTemplate ReadPaneTemplate(ResType type, SInt16 id, std::vector<SInt16>* extra)
{
    Handle h = GetResource(type, id);
    if (!h || GetHandleSize(h) < 22)
        throw FrameworkFailure{-192};
    // p points into the handle's block, which must not move until the last word is read.
    HLock(h);
    const auto* p = reinterpret_cast<const UInt8*>(*h);
    const Size bytes = GetHandleSize(h);
    PaneTemplate t;
    t.visible = Word(p) != 0;
    t.active = Word(p + 2) != 0;
    t.wantsClicks = Word(p + 4) != 0;
    t.width = Word(p + 6);
    t.height = Word(p + 8);
    t.hPosition = Word(p + 10);
    t.vPosition = Word(p + 12);
    t.hSizing = Word(p + 14);
    t.vSizing = Word(p + 16);
    t.autoRefresh = Word(p + 18) != 0;
    t.printClipping = Word(p + 20);
    if (extra) {
        extra->clear();
        for (Size at = 22; at + 2 <= bytes; at += 2)
            extra->push_back(Word(p + at));
    }
    HUnlock(h);
    return t;
}

void ForgetPreparedView() { gPrepared = nullptr; }
ThinkCView* PreparedView() { return gPrepared; }
void SetPreparedView(ThinkCView* view) { gPrepared = view; }

// ---- ThinkCView ---------------------------------------------------------------------------------------

ThinkCView::ThinkCView(ThinkCView* enclosure, CBureaucrat* supervisor) : CBureaucrat(supervisor), enclosure_(enclosure)
{
    // Joins the enclosure's list at the end, which makes the new view the topmost for clicks, and
    // takes over its port. A view without an enclosure starts with no port from here.
    if (enclosure_) {
        enclosure_->AddSubview(this);
        port_ = enclosure_->port_;
    }
}

ThinkCView::~ThinkCView() = default;

// Subviews go first, while this view is still whole. Then the view leaves its enclosure's list and
// the globals that may point to it, so that neither drawing nor click handling finds it
// afterwards; the base class comes last.
void ThinkCView::Dispose()
{
    DisposeListed(subviews_);
    if (enclosure_)
        enclosure_->RemoveSubview(this);
    enclosure_ = nullptr;
    if (gLastViewClicked == this)
        gLastViewClicked = nullptr;
    if (gPrepared == this)
        gPrepared = nullptr;
    CBureaucrat::Dispose();
}

bool ThinkCView::IsMemberOf(std::string_view className) const
{
    return className == "ThinkCView" || CBureaucrat::IsMemberOf(className);
}

// A view counts as active or visible just when its own flag and those of its whole chain of
// enclosures are set. Hiding an enclosure thus hides its contents without touching their flags.
bool ThinkCView::IsTrulyActive() const { return active_ && (!enclosure_ || enclosure_->IsTrulyActive()); }
bool ThinkCView::IsTrulyVisible() const { return visible_ && (!enclosure_ || enclosure_->IsTrulyVisible()); }

void ThinkCView::GetOrigin(SInt32* h, SInt32* v) const
{
    *h = 0;
    *v = 0;
}

bool ThinkCView::Contains(Point windowPoint) const { return GetVisibleArea().Contains(WindowToFrame(windowPoint)); }

void ThinkCView::SetLargeCoordinates(bool on)
{
    largeCoordinates_ = on;
    ForgetPreparedView();
}

void ThinkCView::Show()
{
    if (visible_)
        return;
    visible_ = true;
    ForgetPreparedView();
}

void ThinkCView::Hide()
{
    if (!visible_)
        return;
    visible_ = false;
    ForgetPreparedView();
    // A hidden view must not go on receiving commands, so the role of target passes to its
    // supervisor. This tests the view itself, not the views inside it.
    if (gCommandTarget == this && GetSupervisor())
        GetSupervisor()->BecomeTarget(true);
}

void ThinkCView::Activate()
{
    active_ = true;
    ForgetPreparedView();
    // Only subviews whose own flag is still set are activated. Deactivate keeps those flags, so
    // with A active and B inactive, a Deactivate and Activate of the enclosure brings back A and
    // leaves B alone.
    ForEachSubview(subviews_.get(), [](ThinkCView* v) {
        if (v->IsVisible() && v->active_)
            v->Activate();
    });
}

void ThinkCView::Deactivate()
{
    active_ = false;
    ForgetPreparedView();
    ForEachSubview(subviews_.get(), [](ThinkCView* v) {
        if (!v->IsVisible())
            return;
        // The subview has to run its Deactivate, which clears its flag, but the flag is put back
        // as the memory of its own state. It still reads as inactive through IsTrulyActive,
        // because the enclosure's flag is now off.
        const bool kept = v->active_;
        v->Deactivate();
        v->active_ = kept;
    });
    if (gCommandTarget == this && GetSupervisor())
        GetSupervisor()->BecomeTarget(true);
}

// Passes the click down to the deepest view that takes it. That view counts the click, becomes the
// command target if it can be one, and gets the point in its frame coordinates with the port
// already focused. If BecomeTarget refuses, the click is dropped.
void ThinkCView::DispatchClick(const EventRecord& event)
{
    if (ThinkCView* sub = FindSubviewAt(event.where)) {
        sub->DispatchClick(event);
        return;
    }
    // A click over a subview that does not take clicks ends here, in no view.
    for (SInt32 i = subviews_ ? subviews_->GetCount() : 0; i >= 1; --i) {
        auto* v = static_cast<ThinkCView*>(subviews_->NthItem(i));
        if (v->IsVisible() && v->Contains(event.where))
            return;
    }
    CountClick(this, event);
    if (canBeGopher_ && gCommandTarget != this && !BecomeTarget(true))
        return;
    // Must precede DoClick, so that a handler can draw or track at once in its own coordinates.
    Prepare();
    DoClick(WindowToFrame(event.where), event.modifiers, event.when);
}

void ThinkCView::DoClick(LongPoint, UInt16, UInt32) {}
bool ThinkCView::IsNearLastClick(Point, Point) { return true; }
void ThinkCView::DoMouseUp(const EventRecord&) {}

// Lets the deepest view under the mouse choose the cursor. If a region is given, it is set to the
// global area in which that choice holds: the view's visible area minus its visible subviews that
// take clicks. Subviews that take none stay in the region, since over them this view's cursor
// applies too.
void ThinkCView::AdjustCursor(Point windowPoint, RgnHandle mouseRegion)
{
    if (ThinkCView* sub = FindSubviewAt(windowPoint)) {
        sub->AdjustCursor(windowPoint, mouseRegion);
        return;
    }
    if (mouseRegion) {
        const Point global = GetGlobalOrigin();
        Rect area;
        FrameToGlobalRect(GetVisibleArea(), &area);
        RectRgn(mouseRegion, &area);
        // One scratch region serves all the subviews and is disposed of after the walk.
        RgnHandle other = NewRgn();
        ForEachSubview(subviews_.get(), [&](ThinkCView* v) {
            if (!v->IsVisible() || !v->WantsClicks())
                return;
            Rect r;
            v->FrameToGlobalRect(v->GetVisibleArea(), &r);
            RectRgn(other, &r);
            DiffRgn(mouseRegion, other, mouseRegion);
        });
        DisposeRgn(other);
        (void)global;
    }
    SetViewCursor(windowPoint, mouseRegion);
}

void ThinkCView::SetViewCursor(Point, RgnHandle) { ShowArrowCursor(); }

SInt16 ThinkCView::GetWindowWord() const
{
    auto* self = const_cast<ThinkCView*>(this);
    CWindow* window = self->GetWindow();
    // The comparison with this keeps a window that reaches this version from calling itself
    // without end. 128 is the answer when there is no other window to ask.
    return window && window != this ? window->GetWindowWord() : SInt16{128};
}

void ThinkCView::AddSubview(ThinkCView* view) { AddToList(subviews_, view); }
void ThinkCView::RemoveSubview(ThinkCView* view) { RemoveFromList(subviews_, view); }

// Searches from the end of the list, so the view drawn last is hit first. The first visible hit
// decides: if it takes no clicks the result is null, and the views beneath it are not considered.
ThinkCView* ThinkCView::FindSubviewAt(Point windowPoint) const
{
    for (SInt32 i = subviews_ ? subviews_->GetCount() : 0; i >= 1; --i) {
        auto* v = static_cast<ThinkCView*>(subviews_->NthItem(i));
        if (v->IsVisible() && v->Contains(windowPoint))
            return v->WantsClicks() ? v : nullptr;
    }
    return nullptr;
}

void ThinkCView::EnclosureToLocal(SInt32 h, SInt32 v, SInt32* outH, SInt32* outV) const
{
    SInt32 oh = 0, ov = 0;
    GetOrigin(&oh, &ov);
    *outH = h - oh;
    *outV = v - ov;
}

// Depth first, starting with this view. If an id occurs twice, the first in list order wins, and
// null means there is no match.
ThinkCView* ThinkCView::FindViewById(SInt32 id)
{
    if (id_ == id)
        return this;
    ThinkCView* found = nullptr;
    ForEachSubview(subviews_.get(), [&](ThinkCView* v) {
        if (!found)
            found = v->FindViewById(id);
    });
    return found;
}

ThinkCView* ThinkCView::FindView(bool (*predicate)(ThinkCView*, void*), void* data)
{
    if (predicate(this, data))
        return this;
    ThinkCView* found = nullptr;
    ForEachSubview(subviews_.get(), [&](ThinkCView* v) {
        if (!found)
            found = v->FindView(predicate, data);
    });
    return found;
}

void ThinkCView::Prepare()
{
    if (gPrepared == this || !port_)
        return;
    // A plain view draws in window coordinates, hence origin 0, 0. It leaves the clip alone,
    // whereas CPane's version sets one.
    SetPort(port_);
    ::SetOrigin(0, 0);
    gPrepared = this;
}

// Goes through window coordinates: subtract the origin, then add the window's global position.
// With origin 100 and the window at 300, a frame edge of 150 becomes 50 in the window and 350 on
// the screen.
void ThinkCView::FrameToGlobalRect(const LongRect& frame, Rect* global) const
{
    SInt32 oh = 0, ov = 0;
    GetOrigin(&oh, &ov);
    const Point at = GetGlobalOrigin();
    *global = LongRectToRect({frame.top - ov + at.v, frame.left - oh + at.h, frame.bottom - ov + at.v, frame.right - oh + at.h});
}

Point ThinkCView::GetGlobalOrigin() const
{
    auto* self = const_cast<ThinkCView*>(this);
    CWindow* window = self->GetWindow();
    return window && window != this ? window->GetGlobalOrigin() : Point{0, 0};
}

CWindow* ThinkCView::GetWindow() { return enclosure_ ? enclosure_->GetWindow() : nullptr; }

LongPoint ThinkCView::WindowToFrame(Point windowPoint) const
{
    SInt32 oh = 0, ov = 0;
    GetOrigin(&oh, &ov);
    return {windowPoint.v + ov, windowPoint.h + oh};
}

Point ThinkCView::FrameToWindow(LongPoint frame) const
{
    SInt32 oh = 0, ov = 0;
    GetOrigin(&oh, &ov);
    return {Clamp16(frame.v - ov), Clamp16(frame.h - oh)};
}

void ThinkCView::DrawAll(const Rect& area)
{
    // List order puts later subviews on top, in agreement with the backward search in
    // FindSubviewAt.
    ForEachSubview(subviews_.get(), [&](ThinkCView* v) {
        if (!v->IsTrulyVisible())
            return;
        // Comes before the overlap test, because a border can reach outside the frame and need
        // drawing even when the pane's interior lies outside the area.
        v->DrawBorderIn(area);
        Rect visible = LongRectToRect(v->GetVisibleArea());
        SInt32 oh = 0, ov = 0;
        v->GetOrigin(&oh, &ov);
        OffsetRect(&visible, Clamp16(-oh), Clamp16(-ov));
        Rect part;
        if (SectRect(&area, &visible, &part))
            v->DrawAll(part);
    });
}

void ThinkCView::DrawBorderIn(const Rect&) {}

void ThinkCView::EnclosureChanged(const LongRect&) {}
void ThinkCView::PanoramaScrolled(SInt32, SInt32) {}

void ThinkCView::Offset(SInt32 h, SInt32 v, bool)
{
    // Subviews move without redrawing, since the pane where the move began invalidates its old and
    // new places itself.
    ForEachSubview(subviews_.get(), [&](ThinkCView* sub) { sub->Offset(h, v, false); });
}

void ThinkCView::CalcAperture()
{
    ForEachSubview(subviews_.get(), [](ThinkCView* sub) { sub->CalcAperture(); });
}

// ---- CPane ---------------------------------------------------------------------------------------------------

CPane::CPane(ThinkCView* enclosure, CBureaucrat* supervisor, SInt16 width, SInt16 height, SInt16 hPosition,
             SInt16 vPosition, SInt16 hSizing, SInt16 vSizing)
    : ThinkCView(enclosure, supervisor), width_(width), height_(height), hEncl_(hPosition), vEncl_(vPosition),
      hSizing_(hSizing), vSizing_(vSizing)
{
    InitPane();
}

CPane::CPane(ThinkCView* enclosure, CBureaucrat* supervisor, const PaneTemplate& pane)
    : ThinkCView(enclosure, supervisor), width_(pane.width), height_(pane.height), hEncl_(pane.hPosition),
      vEncl_(pane.vPosition), hSizing_(pane.hSizing), vSizing_(pane.vSizing), autoRefresh_(pane.autoRefresh),
      printClipping_(pane.printClipping)
{
    visible_ = pane.visible;
    active_ = pane.active;
    wantsClicks_ = pane.wantsClicks;
    InitPane();
}

CPane::~CPane() = default;

void CPane::InitPane()
{
    printing_ = false;
    if (enclosure_)
        port_ = enclosure_->GetViewPort();
    // The frame and origin come first, because the aperture is worked out from them. During
    // construction these are CPane's own versions, so CPanorama repeats both steps in its
    // constructors.
    CPane::CalcFrame();
    CPane::CalcAperture();
}

void CPane::Dispose()
{
    border_.reset();
    ThinkCView::Dispose();
}

// The frame extended by the border, in frame coordinates. If CalcBorderRect turns the zero
// rectangle into -1, -1, 1, 1, a frame from 0 to 100 gives an area from -1 to 101.
LongRect CPane::BorderArea() const
{
    if (!border_)
        return frame_;
    // How far the border reaches beyond each edge does not depend on the frame's size.
    Rect grown{0, 0, 0, 0};
    border_->CalcBorderRect(&grown);
    return {frame_.top + grown.top, frame_.left + grown.left, frame_.bottom + grown.bottom, frame_.right + grown.right};
}

void CPane::SetBorder(Owned<CPaneBorder> border)
{
    // Called on both sides of the exchange: first for the area the old border leaves behind, then
    // for that of the new one. Either border may be null.
    RefreshBorder();
    border_ = std::move(border);
    RefreshBorder();
}

void CPane::MakeBorder(SInt32 sides) { SetBorder(MakeObject<CPaneBorder>(sides)); }

void CPane::RefreshBorder()
{
    if (border_ && IsTrulyVisible())
        InvalidateWindowRect(port_, FrameToWindowRect(BorderArea()));
}

void CPane::DrawBorderIn(const Rect& area)
{
    if (!border_ || printing_ || !port_)
        return;
    const Rect outer = FrameToWindowRect(BorderArea());
    Rect part;
    if (!SectRect(&area, &outer, &part))
        return;
    // Drawn in the window's coordinates, clipped to the area; the next drawing focuses afresh.
    SetPort(port_);
    ::SetOrigin(0, 0);
    ::ClipRect(&part);
    // The port now has the window's origin and a narrow clip, which match no pane's focus.
    ForgetPreparedView();
    border_->DrawBorder(FrameToWindowRect(frame_));
}

bool CPane::IsMemberOf(std::string_view className) const
{
    return className == "CPane" || ThinkCView::IsMemberOf(className);
}

bool CPane::IsTrulyVisible() const
{
    if (!ThinkCView::IsTrulyVisible())
        return false;
    if (largeCoordinates_)
        return true;
    // Without large coordinates a pane must fit the 16-bit range of the window entirely. One that
    // is scrolled so that its left edge falls at -40000 counts as invisible and is neither drawn
    // nor invalidated.
    return frame_.left - hOrigin_ >= -32768 && frame_.top - vOrigin_ >= -32768 && frame_.right - hOrigin_ <= 32767 &&
           frame_.bottom - vOrigin_ <= 32767;
}

void CPane::GetOrigin(SInt32* h, SInt32* v) const
{
    *h = hOrigin_;
    *v = vOrigin_;
}

void CPane::Show()
{
    if (visible_)
        return;
    // The flag has to be set before Refresh, which ignores invisible panes.
    ThinkCView::Show();
    Refresh();
    RefreshBorder();
}

void CPane::Hide()
{
    if (!visible_)
        return;
    // Invalidated while the pane still counts as visible; after the flag is cleared both calls
    // would do nothing and the old image would remain.
    Refresh();
    RefreshBorder();
    ThinkCView::Hide();
}

void CPane::Activate()
{
    ThinkCView::Activate();
}

void CPane::Deactivate()
{
    ThinkCView::Deactivate();
}

// The part of the origin taken out of drawing coordinates, so that they stay within 16 bits far
// down a large frame. It is the origin cut to a multiple of 8192 towards zero: for 20000 the
// offset is 16384, the port's origin 3616, and frame position 20100 is drawn at 3716, which is 100
// in the window.
LongPoint CPane::GetBoundsOffset() const
{
    if (!largeCoordinates_)
        return {};
    return {vOrigin_ - vOrigin_ % 8192, hOrigin_ - hOrigin_ % 8192};
}

// Sets up the port so that drawing coordinates are frame coordinates minus GetBoundsOffset,
// clipped to the aperture. The origin must be set before the clip, since the clip is given in the
// coordinates that the origin defines.
void CPane::Prepare()
{
    if (gPrepared == this || !port_)
        return;
    if (printing_) {
        SetPrintFocus();
        gPrepared = this;
        return;
    }
    SetPort(port_);
    const LongPoint offset = GetBoundsOffset();
    ::SetOrigin(Clamp16(hOrigin_ - offset.h), Clamp16(vOrigin_ - offset.v));
    const Rect clip = FrameToLocalRect(aperture_);
    ::ClipRect(&clip);
    gPrepared = this;
}

Rect CPane::FrameToLocalRect(const LongRect& frame) const
{
    const LongPoint offset = GetBoundsOffset();
    return LongRectToRect({frame.top - offset.v, frame.left - offset.h, frame.bottom - offset.v, frame.right - offset.h});
}

LongPoint CPane::WindowToFrame(Point windowPoint) const { return PortToFrame(windowPoint); }
Point CPane::FrameToWindow(LongPoint frame) const { return FrameToPort(frame); }

// Sets the frame alone; origin, place in the enclosure and aperture are left as they were.
void CPane::PlaceFrame(SInt32 h, SInt32 v)
{
    frame_ = {v, h, v + height_, h + width_};
    ForgetPreparedView();
}

void CPane::GetSize(SInt16* width, SInt16* height) const
{
    *width = width_;
    *height = height_;
}

void CPane::GetContentSize(SInt32* width, SInt32* height) const
{
    *width = width_;
    *height = height_;
}

CWindow* CPane::GetWindowObject() { return GetWindow(); }

// h and v are a place in the enclosure's coordinates, turned here into a distance for Offset.
void CPane::Place(SInt32 h, SInt32 v, bool redraw) { Offset(h - hEncl_, v - vEncl_, redraw); }

void CPane::InvalidateFrame()
{
    if (!IsTrulyVisible())
        return;
    InvalidateWindowRect(port_, FrameToWindowRect(aperture_));
    RefreshBorder();
}

void CPane::ValidateRectOfWindow(const LongRect& frame) { ValidateWindowRect(port_, FrameToWindowRect(frame)); }

// Moves the pane in its window. The frame keeps its coordinates, and the origin changes by the
// opposite amount: with frame left 0 and origin -10, a move by 5 gives origin -15 and, in an
// enclosure with origin 0, place 15. With redraw set, both the old and the new position are
// invalidated.
void CPane::Offset(SInt32 h, SInt32 v, bool redraw)
{
    if (redraw)
        InvalidateFrame();
    hOrigin_ -= h;
    vOrigin_ -= v;
    SInt32 eh = 0, ev = 0;
    if (enclosure_)
        enclosure_->GetOrigin(&eh, &ev);
    hEncl_ = frame_.left - hOrigin_ + eh;
    vEncl_ = frame_.top - vOrigin_ + ev;
    ForgetPreparedView();
    CPane::CalcAperture();
    if (redraw)
        InvalidateFrame();
    // Has to follow the change of this pane's origin, because subviews work out their place from
    // it. A subview at place 3 then shifts its own origin by the same amount and still ends at 3.
    ThinkCView::Offset(h, v, false);
}

// delta holds how far each edge moves, not a new size: a right of 20 with a left of 0 widens the
// pane by 20, and a left of -10 widens it by 10 to the left.
void CPane::ChangeSize(const LongRect& delta, bool redraw)
{
    if (redraw)
        InvalidateFrame();
    const LongRect oldAperture = aperture_;
    const bool wasVisible = IsTrulyVisible();
    ResizeFrame(delta);
    CalcAperture();
    if (redraw)
        InvalidateFrame();
    if (redraw && !autoRefresh_ && wasVisible && IsTrulyVisible()) {
        // Only the parts that were not shown before need drawing.
        LongRect kept;
        // The old aperture in the new frame coordinates. When the left edge moves by -10, what was
        // at 0 is now at 10, hence the subtraction of delta.left and delta.top.
        const LongRect moved{oldAperture.top - delta.top, oldAperture.left - delta.left, oldAperture.bottom - delta.top,
                             oldAperture.right - delta.left};
        if (SectLongRect(moved, aperture_, &kept))
            ValidateRectOfWindow(kept);
    }
    ForgetPreparedView();
    // Left until this pane's frame and aperture are final, as the subviews compute theirs from
    // them.
    ForEachSubview(GetSubviews(), [&](ThinkCView* sub) { sub->EnclosureChanged(delta); });
}

// Splits a change of the enclosure's edges into a move and a stretch. If its right edge goes out
// by 20 and its left stays, a pane following the left does nothing, one following the right moves
// by 20, and an elastic one stretches by 20. Other settings give neither.
void CPane::HorizontalSizing(const LongRect& delta, SInt32* move, SInt32* stretch) const
{
    *move = *stretch = 0;
    switch (hSizing_) {
    case kSizeFollowLeft: *move = delta.left; break;
    case kSizeFollowRight: *move = delta.right; break;
    case kSizeElastic:
        *move = delta.left;
        *stretch = delta.right - delta.left;
        break;
    default: break;
    }
}

void CPane::VerticalSizing(const LongRect& delta, SInt32* move, SInt32* stretch) const
{
    *move = *stretch = 0;
    switch (vSizing_) {
    case kSizeFollowTop: *move = delta.top; break;
    case kSizeFollowBottom: *move = delta.bottom; break;
    case kSizeElastic:
        *move = delta.top;
        *stretch = delta.bottom - delta.top;
        break;
    default: break;
    }
}

void CPane::EnclosureChanged(const LongRect& delta)
{
    SInt32 hMove = 0, hStretch = 0, vMove = 0, vStretch = 0;
    HorizontalSizing(delta, &hMove, &hStretch);
    VerticalSizing(delta, &vMove, &vStretch);
    if (hMove || vMove)
        Offset(hMove, vMove, true);
    // The move has been made already, so just the bottom and right edges change here; the order is
    // top, left, bottom, right.
    if (hStretch || vStretch)
        ChangeSize({0, 0, vStretch, hStretch}, true);
    // Even a pane that stays put may now be cut differently by its enclosure. In the other cases
    // Offset or ChangeSize has already updated the aperture.
    if (!hMove && !vMove && !hStretch && !vStretch)
        CalcAperture();
}

void CPane::PanoramaScrolled(SInt32 h, SInt32 v)
{
    // Staying on screen in one direction is enough to hold the pane in both. The enclosure's
    // origin has already advanced when this runs: a pane at place 10 with origin -10 gets place 60
    // after a scroll by 50.
    if (hSizing_ == kSizeStayOnScreen || vSizing_ == kSizeStayOnScreen) {
        // Stays where it is on screen: only its place in the panorama changes.
        SInt32 eh = 0, ev = 0;
        if (enclosure_)
            enclosure_->GetOrigin(&eh, &ev);
        hEncl_ = frame_.left - hOrigin_ + eh;
        vEncl_ = frame_.top - vOrigin_ + ev;
        CalcAperture();
        return;
    }
    // Moves with the content.
    Offset(-h, -v, false);
}

void CPane::FitToEnclosureInterior(bool horizontally, bool vertically)
{
    if (!enclosure_)
        return;
    const LongRect target = enclosure_->GetInterior();
    const LongRect now{vEncl_, hEncl_, vEncl_ + height_, hEncl_ + width_};
    LongRect delta{};
    if (horizontally) {
        // The distance of each edge from its target. From 10 to 110 into 0 to 200 gives -10 and
        // 90, so ResizeFrame makes the width 100 + 90 + 10 = 200 and the place 0. A direction not
        // asked for keeps zeros and does not change.
        delta.left = target.left - now.left;
        delta.right = target.right - now.right;
    }
    if (vertically) {
        delta.top = target.top - now.top;
        delta.bottom = target.bottom - now.bottom;
    }
    ChangeSize(delta, true);
}

void CPane::FitToEnclosureFrame(bool horizontally, bool vertically)
{
    if (!enclosure_)
        return;
    const LongRect target = enclosure_->GetFrame();
    const LongRect now{vEncl_, hEncl_, vEncl_ + height_, hEncl_ + width_};
    LongRect delta{};
    if (horizontally) {
        delta.left = target.left - now.left;
        delta.right = target.right - now.right;
    }
    if (vertically) {
        delta.top = target.top - now.top;
        delta.bottom = target.bottom - now.bottom;
    }
    ChangeSize(delta, true);
}

void CPane::CentreInEnclosure(bool horizontally, bool vertically)
{
    if (!enclosure_)
        return;
    const LongRect in = enclosure_->GetInterior();
    // The distance from the present place to the centred one. A pane wider than the interior gets
    // a negative margin and hangs over on both sides.
    const SInt32 h = horizontally ? in.left + (in.Width() - width_) / 2 - hEncl_ : 0;
    const SInt32 v = vertically ? in.top + (in.Height() - height_) / 2 - vEncl_ : 0;
    if (h || v)
        Offset(h, v, true);
}

void CPane::Draw(const Rect&) {}

// area is in window coordinates. Draw gets the visible part of it in drawing coordinates, and the
// subviews get that part still in window coordinates. When printing, neither the aperture nor the
// area restricts the drawing, and the clip from SetPrintFocus stays in force.
void CPane::DrawAll(const Rect& area)
{
    Prepare();
    Rect part = area;
    if (!printing_) {
        Rect visible = FrameToWindowRect(aperture_);
        if (!SectRect(&area, &visible, &part))
            return;
    }
    // The area in the pane's drawing coordinates.
    const LongRect frameArea = WindowToFrameRect(part);
    const Rect local = FrameToLocalRect(frameArea);
    if (!printing_)
        ::ClipRect(&local);
    Draw(local);
    ThinkCView::DrawAll(part);
}

void CPane::Refresh() { RefreshLongRect(frame_); }

// Takes window coordinates and tests neither visibility nor aperture, unlike RefreshLongRect,
// which takes frame coordinates and does both.
void CPane::RefreshRect(const Rect& windowRect) { InvalidateWindowRect(port_, windowRect); }

void CPane::RefreshLongRect(const LongRect& frameRect)
{
    LongRect visible;
    if (IsTrulyVisible() && SectLongRect(frameRect, aperture_, &visible))
        InvalidateWindowRect(port_, FrameToWindowRect(visible));
}

void CPane::AboutToPrint()
{
    printing_ = true;
    ForgetPreparedView();
    ForEachSubview(GetSubviews(), [](ThinkCView* v) {
        // Printing state belongs to CPane, so a subview of another kind is passed over together
        // with what it contains.
        if (auto* pane = dynamic_cast<CPane*>(v))
            pane->AboutToPrint();
    });
}

void CPane::DonePrinting()
{
    printing_ = false;
    ForgetPreparedView();
    ForEachSubview(GetSubviews(), [](ThinkCView* v) {
        if (auto* pane = dynamic_cast<CPane*>(v))
            pane->DonePrinting();
    });
}

// The same coordinates as on screen, but the clip is the whole frame unless the pane asks for its
// aperture, so parts scrolled or cut off in the window can still be printed.
void CPane::SetPrintFocus()
{
    if (!port_)
        return;
    SetPort(port_);
    const LongPoint offset = GetBoundsOffset();
    ::SetOrigin(Clamp16(hOrigin_ - offset.h), Clamp16(vOrigin_ - offset.v));
    const Rect clip = FrameToLocalRect(printClipping_ == kClipToAperture ? aperture_ : frame_);
    ::ClipRect(&clip);
}

// A plain pane's frame starts at 0, 0. The origin follows from its place: at 30 in an enclosure
// with origin 0 it is -30, so frame position 0 falls at 30 in the window.
void CPane::CalcFrame()
{
    frame_ = {0, 0, height_, width_};
    SInt32 eh = 0, ev = 0;
    if (enclosure_)
        enclosure_->GetOrigin(&eh, &ev);
    hOrigin_ = eh - hEncl_;
    vOrigin_ = ev - vEncl_;
    ForgetPreparedView();
}

// Changes size and place together, then rebuilds frame and origin through the virtual CalcFrame,
// so a panorama keeps its scroll position. The aperture is left to the caller.
void CPane::ResizeFrame(const LongRect& delta)
{
    width_ = Clamp16(width_ + delta.right - delta.left);
    height_ = Clamp16(height_ + delta.bottom - delta.top);
    hEncl_ += delta.left;
    vEncl_ += delta.top;
    CalcFrame();
}

// The aperture is the part of the frame inside the enclosure's visible area, in this pane's frame
// coordinates; with no overlap it is the zero rectangle. Subviews are recomputed just when it
// changed, which ends the descent early.
void CPane::CalcAperture()
{
    const LongRect old = aperture_;
    if (enclosure_) {
        const LongRect outer = EnclosureToFrameRect(enclosure_->GetVisibleArea());
        SectLongRect(frame_, outer, &aperture_);
    } else {
        aperture_ = frame_;
    }
    ForgetPreparedView();
    if (old.top != aperture_.top || old.left != aperture_.left || old.bottom != aperture_.bottom ||
        old.right != aperture_.right)
        ThinkCView::CalcAperture();
}

// Runs its own loop until the button is released. The tracker gets start as passed, while later
// points are pinned to pin, whose right and bottom edges lie outside and so are reduced by one.
// The last point goes to EndTracking, even if the button was up from the beginning.
void CPane::TrackMouse(ViewMouseTracker& tracker, LongPoint start, const LongRect& pin)
{
    const auto pinned = [&](LongPoint p) {
        p.h = std::clamp(p.h, pin.left, std::max(pin.left, pin.right - 1));
        p.v = std::clamp(p.v, pin.top, std::max(pin.top, pin.bottom - 1));
        return p;
    };
    ForgetPreparedView();
    Prepare();
    tracker.BeginTracking(start);
    LongPoint previous = start, current = start;
    while (Button()) {
        // The tracker may have changed the port's focus or scrolled the pane, so the focus is set
        // anew before the mouse is read in the port's local coordinates.
        ForgetPreparedView();
        Prepare();
        Point mouse;
        GetMouse(&mouse);
        // GetMouse returns drawing coordinates; adding the offset gives frame coordinates.
        const LongPoint offset = GetBoundsOffset();
        current = pinned({mouse.v + offset.v, mouse.h + offset.h});
        tracker.KeepTracking(current, previous, start);
        previous = current;
    }
    // The button's release may be waiting in the queue with the true last point.
    if (auto hwnd = static_cast<HWND>(GetPortNativeWindow(port_))) {
        MSG up;
        // PM_NOREMOVE leaves the release in the queue for its normal handling. Its position is in
        // window coordinates, and the signed casts keep points left of or above the window
        // negative.
        if (PeekMessageA(&up, hwnd, WM_LBUTTONUP, WM_LBUTTONUP, PM_NOREMOVE))
            current = pinned(PortToFrame({static_cast<SInt16>(HIWORD(up.lParam)), static_cast<SInt16>(LOWORD(up.lParam))}));
    }
    tracker.EndTracking(current, previous, start);
}

LongPoint CPane::PortToFrame(Point port) const { return {port.v + vOrigin_, port.h + hOrigin_}; }

LongRect CPane::PortToFrameRect(const Rect& port) const
{
    return {port.top + vOrigin_, port.left + hOrigin_, port.bottom + vOrigin_, port.right + hOrigin_};
}

Point CPane::FrameToPort(LongPoint frame) const { return {Clamp16(frame.v - vOrigin_), Clamp16(frame.h - hOrigin_)}; }

Rect CPane::FrameToPortRect(const LongRect& frame) const
{
    return LongRectToRect({frame.top - vOrigin_, frame.left - hOrigin_, frame.bottom - vOrigin_, frame.right - hOrigin_});
}

// By way of the window: subtracting this pane's origin gives window coordinates, and adding the
// enclosure's origin gives its frame coordinates. EnclosureToFrame takes the same steps backwards.
LongPoint CPane::FrameToEnclosure(LongPoint frame) const
{
    SInt32 eh = 0, ev = 0;
    if (enclosure_)
        enclosure_->GetOrigin(&eh, &ev);
    return {frame.v - vOrigin_ + ev, frame.h - hOrigin_ + eh};
}

LongRect CPane::FrameToEnclosureRect(const LongRect& frame) const
{
    const LongPoint a = FrameToEnclosure({frame.top, frame.left}), b = FrameToEnclosure({frame.bottom, frame.right});
    return {a.v, a.h, b.v, b.h};
}

LongPoint CPane::EnclosureToFrame(LongPoint enclosure) const
{
    SInt32 eh = 0, ev = 0;
    if (enclosure_)
        enclosure_->GetOrigin(&eh, &ev);
    return {enclosure.v - ev + vOrigin_, enclosure.h - eh + hOrigin_};
}

LongRect CPane::EnclosureToFrameRect(const LongRect& enclosure) const
{
    const LongPoint a = EnclosureToFrame({enclosure.top, enclosure.left});
    const LongPoint b = EnclosureToFrame({enclosure.bottom, enclosure.right});
    return {a.v, a.h, b.v, b.h};
}

LongRect CPane::WindowToFrameRect(const Rect& window) const { return PortToFrameRect(window); }
Rect CPane::FrameToWindowRect(const LongRect& frame) const { return FrameToPortRect(frame); }

// Besides testing visibility this focuses the port, because the rectangle returned is in drawing
// coordinates and means nothing under another origin. FrameToPortRect, in contrast, gives window
// coordinates. out may be null and is set to zeros if nothing is visible.
bool CPane::VisiblePortRect(const LongRect& frame, Rect* out)
{
    Prepare();
    LongRect visible;
    if (!SectLongRect(frame, aperture_, &visible)) {
        if (out)
            *out = Rect{0, 0, 0, 0};
        return false;
    }
    if (out)
        *out = FrameToLocalRect(visible);
    return true;
}

// ---- CQDPane -------------------------------------------------------------------------------------------------

bool CQDPane::IsMemberOf(std::string_view className) const
{
    return className == "CQDPane" || CPane::IsMemberOf(className);
}

void CQDPane::Draw(const Rect& area) { DrawContent(area); }

void CQDPane::DoClick(LongPoint where, UInt16 modifiers, UInt32)
{
    // The modifiers are stored before the call because ClickContent receives just the point.
    SetModifierFlags(modifiers);
    ClickContent(where);
}

// Requires the very same pixel, where ThinkCView accepts any two points.
bool CQDPane::IsNearLastClick(Point previous, Point current) { return previous.h == current.h && previous.v == current.v; }

void CQDPane::DrawContent(const Rect&) {}
void CQDPane::ClickContent(LongPoint) {}

// ---- CPanorama -----------------------------------------------------------------------------------------------

CPanorama::CPanorama(ThinkCView* enclosure, CBureaucrat* supervisor, SInt16 width, SInt16 height, SInt16 hPosition,
                     SInt16 vPosition, SInt16 hSizing, SInt16 vSizing)
    : CQDPane(enclosure, supervisor, width, height, hPosition, vPosition, hSizing, vSizing)
{
    // The base constructor has set the frame at 0, 0 with CPane's version; here position and scale
    // are taken into account, and the aperture has to follow.
    CPanorama::CalcFrame();
    CalcAperture();
}

CPanorama::CPanorama(ThinkCView* enclosure, CBureaucrat* supervisor, const PaneTemplate& pane, const LongRect& bounds,
                     SInt16 hScale, SInt16 vScale, Point position)
    : CQDPane(enclosure, supervisor, pane), bounds_(bounds), hScale_(std::max<SInt16>(1, hScale)),
      vScale_(std::max<SInt16>(1, vScale)), position_{position.v, position.h}
{
    CPanorama::CalcFrame();
    CalcAperture();
}

bool CPanorama::IsMemberOf(std::string_view className) const
{
    return className == "CPanorama" || CQDPane::IsMemberOf(className);
}

void CPanorama::GetExtent(SInt32* h, SInt32* v) const
{
    *h = bounds_.Width();
    *v = bounds_.Height();
}

LongPoint CPanorama::GetRelativePosition() const { return {position_.v - bounds_.top, position_.h - bounds_.left}; }

// Counted in whole scroll units: a frame 105 pixels wide at a scale of 10 spans 10, and the
// partial unit is dropped.
void CPanorama::GetFrameSpan(SInt32* h, SInt32* v) const
{
    *h = frame_.Width() / hScale_;
    *v = frame_.Height() / vScale_;
}

void CPanorama::SetBounds(const LongRect& bounds)
{
    bounds_ = bounds;
    if (scrollPane_)
        scrollPane_->AdjustScrollMax();
}

// Takes v before h, the reverse of Scroll. It sets position and geometry without moving pixels,
// invalidating or calling ScrollHook; ScrollTo does the full job.
void CPanorama::SetPosition(SInt32 v, SInt32 h)
{
    position_ = {v, h};
    CalcFrame();
    CalcAperture();
    if (scrollPane_)
        scrollPane_->Calibrate();
}

void CPanorama::GetPosition(SInt32* v, SInt32* h) const
{
    *v = position_.v;
    *h = position_.h;
}

void CPanorama::SetScales(SInt16 h, SInt16 v)
{
    hScale_ = std::max<SInt16>(1, h);
    vScale_ = std::max<SInt16>(1, v);
    if (scrollPane_)
        scrollPane_->AdjustScrollMax();
}

void CPanorama::GetScales(SInt16* h, SInt16* v) const
{
    *h = hScale_;
    *v = vScale_;
}

void CPanorama::GetScrollUnits(SInt16* h, SInt16* v) const
{
    if (scrollPane_) {
        scrollPane_->GetSteps(h, v);
        return;
    }
    *h = *v = 1;
}

LongPoint CPanorama::GetHomePosition() const { return {bounds_.top, bounds_.left}; }

// Scrolls by h and v units, which the scales turn into pixels. Screen bits are moved first, under
// the old origin, and only then do the frame, origin and subviews change. The position is not held
// within the bounds here, so callers have to limit the distance.
void CPanorama::Scroll(SInt32 h, SInt32 v, bool redraw)
{
    const SInt32 hp = h * hScale_, vp = v * vScale_;
    if (hp == 0 && vp == 0)
        return;
    if (redraw && IsTrulyVisible()) {
        // Moving bits pays only if some of the old picture stays in view; otherwise all of it is
        // invalidated. The test also keeps the distances small enough for the casts to short.
        if (std::abs(hp) < frame_.Width() && std::abs(vp) < frame_.Height()) {
            ForgetPreparedView();
            Prepare();
            const Rect visible = FrameToLocalRect(aperture_);
            RgnHandle exposed = NewRgn();
            // The picture moves against the scroll: going down by 16 shifts the bits up by 16 and
            // leaves a strip 16 high at the bottom to be drawn.
            ScrollRect(&visible, static_cast<short>(-hp), static_cast<short>(-vp), exposed);
            // Bits that came from a part of the window the screen does not show (below the
            // frame's edge, under another window) had nothing to move: they are drawn again.
            InvalRgn(exposed);
            DisposeRgn(exposed);
            // The strips the moved bits uncovered.
            const auto h16 = static_cast<short>(hp), v16 = static_cast<short>(vp);
            Rect strip = visible;
            if (v16 > 0)
                strip.top = static_cast<short>(visible.bottom - v16);
            else if (v16 < 0)
                strip.bottom = static_cast<short>(visible.top - v16);
            if (v16 != 0)
                InvalRect(&strip);
            strip = visible;
            if (h16 > 0)
                strip.left = static_cast<short>(visible.right - h16);
            else if (h16 < 0)
                strip.right = static_cast<short>(visible.left - h16);
            if (h16 != 0)
                InvalRect(&strip);
        } else {
            Refresh();
        }
    }
    // Frame, aperture and origin advance by the same pixels, so the panorama keeps its place in
    // the window. At scale 8, two units turn a frame of 0 to 200 with origin 0 into 16 to 216 with
    // origin 16.
    frame_ = {frame_.top + vp, frame_.left + hp, frame_.bottom + vp, frame_.right + hp};
    aperture_ = {aperture_.top + vp, aperture_.left + hp, aperture_.bottom + vp, aperture_.right + hp};
    position_ = {position_.v + v, position_.h + h};
    hOrigin_ += hp;
    vOrigin_ += vp;
    ForgetPreparedView();
    // Subviews get pixels and read the enclosure's new origin, so this must follow the lines
    // above. ScrollHook gets units.
    ForEachSubview(GetSubviews(), [&](ThinkCView* sub) { sub->PanoramaScrolled(hp, vp); });
    ScrollHook(h, v);
    // Drawn at once, so that the moved bits and the uncovered strips do not stay out of step until
    // the next update.
    if (redraw)
        if (CWindow* window = GetWindow())
            window->Update();
}

void CPanorama::ScrollTo(LongPoint position, bool redraw)
{
    // Turned into a distance; if that is zero Scroll does nothing, but the scroll pane is still
    // brought up to date.
    Scroll(position.h - position_.h, position.v - position_.v, redraw);
    if (scrollPane_) {
        scrollPane_->AdjustScrollMax();
        scrollPane_->Calibrate();
    }
}

void CPanorama::ScrollHook(SInt32, SInt32) {}

// Scrolls one step towards a point outside the frame, for use while dragging, and returns whether
// anything moved. The step is cut to what is left: with an extent of 100, a span of 20 and a
// relative position of 78, a step of 5 becomes 2. The max with 0 prevents a backward scroll when
// the frame shows more than the extent.
bool CPanorama::AutoScroll(LongPoint point)
{
    SInt16 hStep = 1, vStep = 1;
    GetScrollUnits(&hStep, &vStep);
    SInt32 hSpan = 0, vSpan = 0, hExtent = 0, vExtent = 0;
    GetFrameSpan(&hSpan, &vSpan);
    GetExtent(&hExtent, &vExtent);
    const LongPoint relative = GetRelativePosition();
    SInt32 dh = 0, dv = 0;
    if (point.h < frame_.left)
        dh = -std::min<SInt32>(hStep, relative.h);
    else if (point.h >= frame_.right)
        dh = std::max<SInt32>(0, std::min<SInt32>(hStep, hExtent - hSpan - relative.h));
    if (point.v < frame_.top)
        dv = -std::min<SInt32>(vStep, relative.v);
    else if (point.v >= frame_.bottom)
        dv = std::max<SInt32>(0, std::min<SInt32>(vStep, vExtent - vSpan - relative.v));
    if (dh == 0 && dv == 0)
        return false;
    Scroll(dh, dv, true);
    if (scrollPane_)
        scrollPane_->Calibrate();
    // The origin has changed, so the caller's further drawing needs a new focus.
    ForgetPreparedView();
    Prepare();
    return true;
}

void CPanorama::DoKeyDown(UInt8 character, UInt8 keyCode, const EventRecord& event)
{
    SInt32 hSpan = 0, vSpan = 0;
    GetFrameSpan(&hSpan, &vSpan);
    switch (keyCode) {
    case 0x73: ScrollTo(GetHomePosition(), true); return;
    case 0x77:
        // The last position that still fills the frame. If the content is smaller than the frame,
        // the max keeps it at the top or left instead of going before the start.
        ScrollTo({std::max(bounds_.top, bounds_.bottom - vSpan), std::max(bounds_.left, bounds_.right - hSpan)}, true);
        return;
    case 0x74:
        // Without a scroll pane the page keys do nothing, and they are not passed on either.
        if (scrollPane_)
            scrollPane_->DoVertScroll(kScrollPageUp);
        return;
    case 0x79:
        if (scrollPane_)
            scrollPane_->DoVertScroll(kScrollPageDown);
        return;
    default: CQDPane::DoKeyDown(character, keyCode, event); return;
    }
}

void CPanorama::GetContentSize(SInt32* width, SInt32* height) const
{
    *width = bounds_.Width() * hScale_;
    *height = bounds_.Height() * vScale_;
}

// As in CPane, but the frame starts at the scroll position in pixels, and the origin grows by as
// much. At place 10, position 5 and scale 8, the frame's left is 40 and the origin 30, so 40 still
// falls at 10 in the window.
void CPanorama::CalcFrame()
{
    SInt32 eh = 0, ev = 0;
    if (enclosure_)
        enclosure_->GetOrigin(&eh, &ev);
    const SInt32 left = position_.h * hScale_, top = position_.v * vScale_;
    frame_ = {top, left, top + height_, left + width_};
    hOrigin_ = left - hEncl_ + eh;
    vOrigin_ = top - vEncl_ + ev;
    ForgetPreparedView();
}

void CPanorama::AboutToPrint()
{
    // Saved so that DonePrinting can undo any scrolling done for the printed pages.
    savedPosition_ = position_;
    CQDPane::AboutToPrint();
}

void CPanorama::DonePrinting()
{
    CQDPane::DonePrinting();
    // No redraw is asked for, so the position goes back without moving pixels or updating the
    // window.
    if (savedPosition_.h != position_.h || savedPosition_.v != position_.v)
        ScrollTo(savedPosition_, false);
}
