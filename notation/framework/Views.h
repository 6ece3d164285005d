#pragma once
// The view tree of the notation editor: a window encloses panes, panes enclose panes, and a
// panorama is a pane that shows part of a larger scrollable area.
//
// Coordinates. A pane works in 32-bit frame coordinates (LongPoint, LongRect: top, left,
// bottom, right); QuickDraw draws in 16-bit coordinates of the window's port. A pane's origin is
// the frame coordinate shown at the port's (0, 0): a window point is the frame point less the
// origin. After Prepare the port's QuickDraw origin is the pane's origin, so a pane draws in its
// frame coordinates; in large-coordinate mode the QuickDraw origin is the origin modulo 8192 and
// drawing is shifted by the rest (the bounds offset), so frames far beyond 16 bits still draw.

#include "notation/framework/CBureaucrat.h"
#include "notation/framework/CObject.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

#include <vector>

class CList;
class CPaneBorder;
class CPanorama;
class CWindow;
class ThinkCScrollPane;

struct LongPoint {
    SInt32 v = 0;
    SInt32 h = 0;
};

struct LongRect {
    SInt32 top = 0, left = 0, bottom = 0, right = 0;
    bool Contains(LongPoint p) const { return left <= p.h && p.h < right && top <= p.v && p.v < bottom; }
    bool Empty() const { return right <= left || bottom <= top; }
    SInt32 Width() const { return right - left; }
    SInt32 Height() const { return bottom - top; }
};

// ---- Long points and rectangles, where 16-bit coordinates do not suffice
void SetLongPoint(LongPoint* pt, SInt32 v, SInt32 h);
LongPoint LongPointFromPoint(Point p);
// Each coordinate clamped to -32768..32767.
Point LongPointToPoint(const LongPoint& pt);
Rect LongRectToRect(const LongRect& r);
LongRect RectToLongRect(const Rect& r);
bool EqualLongPoint(const LongPoint& a, const LongPoint& b);
bool EqualLongRect(const LongRect& a, const LongRect& b);
void ZeroLongRect(LongRect* r);
void OffsetLongRect(LongRect* r, SInt32 dh, SInt32 dv);
// Left and top one in, right and bottom one in.
void InsetLongRectByOne(LongRect* r);
// The intersection; false (and an empty result) when the two do not meet.
bool SectLongRect(const LongRect& a, const LongRect& b, LongRect* out);
// left <= h < right and top <= v < bottom.
bool LongPtInRect(const LongPoint& pt, const LongRect& r);
// True when top >= bottom or left >= right.
bool EmptyLongRect(const LongRect& r);
// Each coordinate of the point limited to the rectangle's edges.
void PinInLongRect(const LongRect& r, LongPoint* pt);

// A pane template ('ScPn' and the pane resources): words (big-endian in the resource file, in
// the machine's order once loaded), Booleans non-zero.
struct PaneTemplate {
    bool visible = true, active = true, wantsClicks = false;
    SInt16 width = 0, height = 0, hPosition = 0, vPosition = 0;
    SInt16 hSizing = 0, vSizing = 0;
    bool autoRefresh = true;
    SInt16 printClipping = 1;
};
// Reads the view template of that type and id from the open resource files; a missing or short
// one raises the framework failure (-192). `extra` receives the words after the pane's.
PaneTemplate ReadPaneTemplate(ResType type, SInt16 id, std::vector<SInt16>* extra = nullptr);

// Sizing modes: what a pane does when its enclosure's edges move.
constexpr SInt16 kSizeFollowLeft = 0, kSizeFollowRight = 1, kSizeFollowTop = 2, kSizeFollowBottom = 3,
                 kSizeStayOnScreen = 4, kSizeElastic = 5;
// Print clipping: to the aperture, the frame, the page being printed.
constexpr SInt16 kClipToAperture = 0, kClipToFrame = 1, kClipToPage = 2;

// What TrackMouse reports a drag to (frame coordinates).
class ViewMouseTracker {
public:
    virtual ~ViewMouseTracker() = default;
    virtual void BeginTracking(LongPoint start) = 0;
    virtual void KeepTracking(LongPoint current, LongPoint previous, LongPoint start) = 0;
    virtual void EndTracking(LongPoint current, LongPoint previous, LongPoint start) = 0;
};

class ThinkCView : public CBureaucrat {
public:
    // A view of the enclosure (joining its subviews; the enclosure disposes it), visible,
    // active, not taking clicks.
    ThinkCView(ThinkCView* enclosure, CBureaucrat* supervisor);
    // Disposes the subviews, leaves the enclosure, and is forgotten as the last view clicked.
    void Dispose() override;
    bool IsMemberOf(std::string_view className) const override;

    virtual bool IsVisible() const { return visible_; }
    virtual bool IsTrulyActive() const;
    virtual bool IsTrulyVisible() const;
    GrafPtr GetViewPort() const { return port_; }
    virtual void GetOrigin(SInt32* h, SInt32* v) const;
    virtual LongRect GetFrame() const { return {}; }
    virtual LongRect GetInterior() const { return GetFrame(); }
    virtual LongRect GetVisibleArea() const { return GetFrame(); }
    // True when the port point, in frame coordinates, lies in the aperture.
    virtual bool Contains(Point windowPoint) const;
    void SetWantsClicks(bool wants) { wantsClicks_ = wants; }
    bool WantsClicks() const { return wantsClicks_; }
    void SetCanBeGopher(bool can) { canBeGopher_ = can; }
    bool CanBeGopher() const { return canBeGopher_ && IsTrulyVisible(); }
    void SetId(SInt32 id) { id_ = id; }
    SInt32 GetId() const { return id_; }
    void SetLargeCoordinates(bool on);
    bool LargeCoordinates() const { return largeCoordinates_; }
    virtual void Show();
    virtual void Hide();
    virtual void Activate();
    virtual void Deactivate();
    bool IsActiveFlag() const { return active_; }
    // Sends the click to the subview under it, else takes it itself (see DoClick).
    virtual void DispatchClick(const EventRecord& event);
    // A click in frame coordinates.
    virtual void DoClick(LongPoint where, UInt16 modifiers, UInt32 when);
    // True in the base: the view accepts the distance between two clicks as a double click.
    virtual bool IsNearLastClick(Point previous, Point current);
    virtual void DoMouseUp(const EventRecord& event);
    virtual void AdjustCursor(Point windowPoint, RgnHandle mouseRegion);
    virtual void SetViewCursor(Point windowPoint, RgnHandle mouseRegion);
    virtual SInt16 GetWindowWord() const;
    void AddSubview(ThinkCView* view);
    void RemoveSubview(ThinkCView* view);
    CList* GetSubviews() const { return subviews_.get(); }
    // The last added visible subview that contains the point, when it wants clicks; else null.
    virtual ThinkCView* FindSubviewAt(Point windowPoint) const;
    virtual void EnclosureToLocal(SInt32 h, SInt32 v, SInt32* outH, SInt32* outV) const;
    // The first view with that id, this one included, depth first.
    ThinkCView* FindViewById(SInt32 id);
    ThinkCView* FindView(bool (*predicate)(ThinkCView*, void*), void* data);
    // Makes the port current, with this view's origin and clip (once until the focus changes).
    virtual void Prepare();
    virtual void FrameToGlobalRect(const LongRect& frame, Rect* global) const;
    virtual Point GetGlobalOrigin() const;
    // The window that encloses the view (itself for a window).
    virtual CWindow* GetWindow();
    ThinkCView* GetEnclosure() const { return enclosure_; }
    // Converts a window (port) point to frame coordinates and back.
    virtual LongPoint WindowToFrame(Point windowPoint) const;
    virtual Point FrameToWindow(LongPoint frame) const;
    // A view's drawing: the base draws nothing; DrawAll draws it and its subviews, each
    // subview's border first.
    virtual void DrawAll(const Rect& area);
    // Draws the view's border where it meets the area (window coordinates); none in the base.
    virtual void DrawBorderIn(const Rect& area);
    virtual void EnclosureChanged(const LongRect& delta);
    // The enclosing panorama scrolled by (h, v) pixels.
    virtual void PanoramaScrolled(SInt32 h, SInt32 v);
    virtual void Offset(SInt32 h, SInt32 v, bool redraw);
    virtual void CalcAperture();

protected:
    ~ThinkCView() override;
    ThinkCView* enclosure_;
    GrafPtr port_ = nullptr;
    bool visible_ = true;
    bool active_ = true;
    bool wantsClicks_ = false;
    bool canBeGopher_ = false;
    bool largeCoordinates_ = false;

private:
    Owned<CList> subviews_;
    SInt32 id_ = 0;
};

class CPane : public ThinkCView {
public:
    // A pane from arguments: visible, active, auto refresh, print clipping to the frame.
    CPane(ThinkCView* enclosure, CBureaucrat* supervisor, SInt16 width, SInt16 height, SInt16 hPosition,
          SInt16 vPosition, SInt16 hSizing, SInt16 vSizing);
    // A pane from a template.
    CPane(ThinkCView* enclosure, CBureaucrat* supervisor, const PaneTemplate& pane);
    void Dispose() override;
    bool IsMemberOf(std::string_view className) const override;

    bool IsTrulyVisible() const override;
    void GetOrigin(SInt32* h, SInt32* v) const override;
    LongRect GetFrame() const override { return frame_; }
    LongRect GetVisibleArea() const override { return aperture_; }
    void Show() override;
    void Hide() override;
    void Activate() override;
    void Deactivate() override;
    void Prepare() override;
    LongPoint WindowToFrame(Point windowPoint) const override;
    Point FrameToWindow(LongPoint frame) const override;

    virtual void PlaceFrame(SInt32 h, SInt32 v);
    void GetSize(SInt16* width, SInt16* height) const;
    virtual void GetContentSize(SInt32* width, SInt32* height) const;
    void SetPrintClipping(SInt16 mode) { printClipping_ = mode; }
    CWindow* GetWindowObject();
    virtual void Place(SInt32 h, SInt32 v, bool redraw);
    void Offset(SInt32 h, SInt32 v, bool redraw) override;
    virtual void ChangeSize(const LongRect& delta, bool redraw);
    void EnclosureChanged(const LongRect& delta) override;
    // The move (change of the left or top edge) and stretch for an enclosure's edge deltas.
    virtual void HorizontalSizing(const LongRect& delta, SInt32* move, SInt32* stretch) const;
    virtual void VerticalSizing(const LongRect& delta, SInt32* move, SInt32* stretch) const;
    void PanoramaScrolled(SInt32 h, SInt32 v) override;
    void FitToEnclosureInterior(bool horizontally, bool vertically);
    void FitToEnclosureFrame(bool horizontally, bool vertically);
    void CentreInEnclosure(bool horizontally, bool vertically);
    // Draws the content (QuickDraw panes call DrawContent); area in window coordinates.
    virtual void Draw(const Rect& area);
    void DrawAll(const Rect& area) override;
    void DrawBorderIn(const Rect& area) override;
    // The border drawn around the frame (none at first): a new one redraws the old one's area
    // and its own.
    void SetBorder(Owned<CPaneBorder> border);
    void MakeBorder(SInt32 sides);
    CPaneBorder* GetBorder() const { return border_.get(); }
    // The border's outer area in frame coordinates (the frame without a border).
    LongRect BorderArea() const;
    void RefreshBorder();
    virtual void Refresh();
    void RefreshRect(const Rect& windowRect);
    virtual void RefreshLongRect(const LongRect& frameRect);
    virtual void AboutToPrint();
    virtual void DonePrinting();
    virtual void SetPrintFocus();
    bool IsPrinting() const { return printing_; }
    virtual void CalcFrame();
    virtual void ResizeFrame(const LongRect& delta);
    void CalcAperture() override;
    // Follows the mouse while the button is down, pinned into the rectangle (frame coordinates).
    virtual void TrackMouse(ViewMouseTracker& tracker, LongPoint start, const LongRect& pin);

    // Window (port) coordinates to frame coordinates and back (the latter clamped to 16 bits).
    LongPoint PortToFrame(Point port) const;
    LongRect PortToFrameRect(const Rect& port) const;
    Point FrameToPort(LongPoint frame) const;
    Rect FrameToPortRect(const LongRect& frame) const;
    LongPoint FrameToEnclosure(LongPoint frame) const;
    LongRect FrameToEnclosureRect(const LongRect& frame) const;
    LongPoint EnclosureToFrame(LongPoint enclosure) const;
    LongRect EnclosureToFrameRect(const LongRect& enclosure) const;
    LongRect WindowToFrameRect(const Rect& window) const;
    Rect FrameToWindowRect(const LongRect& frame) const;
    // Where a frame rectangle draws after Prepare (QuickDraw local coordinates); false when it
    // is outside the aperture.
    bool VisiblePortRect(const LongRect& frame, Rect* out);
    // The part of the origin that Prepare leaves out of the QuickDraw origin: 0 unless in
    // large-coordinate mode.
    LongPoint GetBoundsOffset() const;
    // A frame rectangle as QuickDraw local coordinates after Prepare.
    Rect FrameToLocalRect(const LongRect& frame) const;

    SInt16 HorizontalSizingMode() const { return hSizing_; }
    SInt16 VerticalSizingMode() const { return vSizing_; }
    LongPoint PositionInEnclosure() const { return {vEncl_, hEncl_}; }
    LongPoint Origin() const { return {vOrigin_, hOrigin_}; }

protected:
    ~CPane() override;
    // Joins the enclosure's port, places the frame and the aperture.
    void InitPane();
    // The whole frame and border as an invalid area of the window.
    void InvalidateFrame();
    void ValidateRectOfWindow(const LongRect& frame);

    SInt16 width_ = 0, height_ = 0;
    SInt32 hEncl_ = 0, vEncl_ = 0;
    SInt16 hSizing_ = 0, vSizing_ = 0;
    bool autoRefresh_ = true;
    LongRect frame_;
    LongRect aperture_;
    SInt32 hOrigin_ = 0, vOrigin_ = 0;
    SInt16 printClipping_ = kClipToFrame;
    bool printing_ = false;
    Owned<CPaneBorder> border_;
};

// A pane that draws with QuickDraw: DrawContent and ClickContent.
class CQDPane : public CPane {
public:
    using CPane::CPane;
    bool IsMemberOf(std::string_view className) const override;
    void Draw(const Rect& area) override;
    // Records the modifiers of the click in the notation's modifier flags, clicks the content
    // and flushes the window's drawing.
    void DoClick(LongPoint where, UInt16 modifiers, UInt32 when) override;
    // Two clicks are near only on the same point.
    bool IsNearLastClick(Point previous, Point current) override;
    virtual void DrawContent(const Rect& area);
    virtual void ClickContent(LongPoint where);
};

class CPanorama : public CQDPane {
public:
    CPanorama(ThinkCView* enclosure, CBureaucrat* supervisor, SInt16 width, SInt16 height, SInt16 hPosition,
              SInt16 vPosition, SInt16 hSizing, SInt16 vSizing);
    CPanorama(ThinkCView* enclosure, CBureaucrat* supervisor, const PaneTemplate& pane, const LongRect& bounds,
              SInt16 hScale, SInt16 vScale, Point position);
    bool IsMemberOf(std::string_view className) const override;

    // Bounds width and height in units.
    void GetExtent(SInt32* h, SInt32* v) const;
    LongPoint GetRelativePosition() const;
    // Frame width and height in whole units.
    void GetFrameSpan(SInt32* h, SInt32* v) const;
    virtual void SetBounds(const LongRect& bounds);
    LongRect GetBounds() const { return bounds_; }
    void SetPosition(SInt32 v, SInt32 h);
    void GetPosition(SInt32* v, SInt32* h) const;
    void SetScales(SInt16 h, SInt16 v);
    void GetScales(SInt16* h, SInt16* v) const;
    void SetScrollPane(ThinkCScrollPane* scrollPane) { scrollPane_ = scrollPane; }
    ThinkCScrollPane* GetScrollPane() const { return scrollPane_; }
    void GetScrollUnits(SInt16* h, SInt16* v) const;
    LongPoint GetHomePosition() const;
    // Scrolls by units: bits are moved when both distances are smaller than the frame, else
    // the whole frame is drawn again.
    virtual void Scroll(SInt32 h, SInt32 v, bool redraw);
    virtual void ScrollTo(LongPoint position, bool redraw);
    virtual void ScrollHook(SInt32 h, SInt32 v);
    // Scrolls one step toward a point outside the frame, not past the bounds; true when it
    // scrolled.
    virtual bool AutoScroll(LongPoint point);
    void DoKeyDown(UInt8 character, UInt8 keyCode, const EventRecord& event) override;
    void GetContentSize(SInt32* width, SInt32* height) const override;
    void CalcFrame() override;
    void AboutToPrint() override;
    void DonePrinting() override;

protected:
    ~CPanorama() override = default;

private:
    LongRect bounds_;
    SInt16 hScale_ = 1, vScale_ = 1;
    LongPoint position_;
    LongPoint savedPosition_;
    ThinkCScrollPane* scrollPane_ = nullptr;
};

// Forgets the view that drawing was last focused on, so that the next Prepare focuses afresh.
void ForgetPreparedView();
ThinkCView* PreparedView();
void SetPreparedView(ThinkCView* view);
