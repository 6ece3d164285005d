/*
 * Ties native scroll bar controls to a scrolled panorama. A scroll message reaches
 * DispatchScrollBarMessage, which finds the bar through the control's user data, turns the message
 * into a part code and hands it to the bar's action and then to the pane supervising the bar. The
 * pane scrolls the panorama and, except while the thumb is dragged, writes the new position back
 * to the bars. Bar values are 16 bits wide, so long content is scaled down by a divisor for each
 * direction. AdjustScrollMax works out these divisors and must run before Calibrate uses them.
 */
#include "notation/framework/ScrollPane.h"

#include "notation/framework/CWindow.h"
#include "notation/framework/Collections.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "platform/win32/Windows.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr DWORD kSizeGripStyle = SBS_SIZEGRIP | SBS_SIZEBOXBOTTOMRIGHTALIGN;
constexpr SInt32 kValueChanged = 3;

int VerticalThumb() { return GetSystemMetrics(SM_CYVTHUMB); }
int HorizontalThumb() { return GetSystemMetrics(SM_CXHTHUMB); }


// Moves a child control only when its place changes: a move repaints the window under it, and
// controls are placed again whenever the window draws.
void PlaceChild(HWND child, int x, int y, int width, int height)
{
    RECT now{};
    GetWindowRect(child, &now);
    // GetWindowRect answers in screen coordinates, while MoveWindow takes a child's place relative
    // to its parent, so the corner is converted before the two are compared.
    POINT at{now.left, now.top};
    ScreenToClient(GetParent(child), &at);
    if (at.x != x || at.y != y || now.right - now.left != width || now.bottom - now.top != height)
        MoveWindow(child, x, y, width, height, TRUE);
    if (!IsWindowVisible(child))
        ShowWindow(child, SW_SHOWNA);
}

// Gives null for a control whose user data is 0, such as the size grip or a bar that has been
// disposed of.
ThinkCScrollBar* BarOfControl(HWND control)
{
    return control ? reinterpret_cast<ThinkCScrollBar*>(GetWindowLongPtrA(control, GWLP_USERDATA)) : nullptr;
}

// The grip's procedure: double clicks of the left button go nowhere.
WNDPROC gGripProcedure = nullptr;
LRESULT CALLBACK GripProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_LBUTTONDBLCLK)
        return 0;
    return CallWindowProcA(gGripProcedure, hwnd, message, wParam, lParam);
}

}  // namespace

// ---- ThinkCScrollPane ---------------------------------------------------------------------------------

ThinkCScrollPane::ThinkCScrollPane(ThinkCView* enclosure, CBureaucrat* supervisor, SInt16 templateId)
    : CPane(enclosure, supervisor, [&] {
          std::vector<SInt16> extra;
          PaneTemplate t = ReadPaneTemplate(kScrollPaneTemplateType, templateId, &extra);
          return t;
      }())
{
    // The base class had to be built from the template before this body could run, and the extra
    // words read there are gone, so they are read again. Words the template lacks count as 0,
    // which means steps of 1, no overlap and no bars.
    std::vector<SInt16> extra;
    ReadPaneTemplate(kScrollPaneTemplateType, templateId, &extra);
    extra.resize(7, 0);
    hStep_ = std::max<SInt16>(1, extra[0]);
    vStep_ = std::max<SInt16>(1, extra[1]);
    hOverlap_ = extra[2];
    vOverlap_ = extra[3];
    MakeBars(extra[4] != 0, extra[5] != 0, extra[6] != 0);
}

ThinkCScrollPane::ThinkCScrollPane(ThinkCView* enclosure, CBureaucrat* supervisor, SInt16 height, SInt16 vPosition,
                                   SInt16 vSizing, bool hasHorizontal, bool hasVertical, bool hasSizeBox)
    : CPane(enclosure, supervisor, 0, height, 0, vPosition, kSizeElastic, vSizing)
{
    MakeBars(hasHorizontal, hasVertical, hasSizeBox);
}

bool ThinkCScrollPane::IsMemberOf(std::string_view className) const
{
    return className == "ThinkCScrollPane" || CPane::IsMemberOf(className);
}

void ThinkCScrollPane::MakeBars(bool horizontal, bool vertical, bool sizeBox)
{
    // Where two parts meet in the corner, both bars stop short of it. With a thumb metric of 17
    // and a width of 300, the horizontal bar is 284 long and the vertical one starts at 283, so
    // their borders share a pixel.
    const SInt16 shorten = (sizeBox || (horizontal && vertical)) ? static_cast<SInt16>(VerticalThumb() - 1) : SInt16{0};
    if (horizontal) {
        const auto thick = static_cast<SInt16>(HorizontalThumb());
        hBar_ = MakeAttached<ThinkCScrollBar>(this, this, false, static_cast<SInt16>(width_ - shorten), thick, SInt16{0},
                                              static_cast<SInt16>(height_ - thick), kSizeElastic, kSizeFollowBottom);
    }
    if (vertical) {
        const auto thick = static_cast<SInt16>(VerticalThumb());
        vBar_ = MakeAttached<ThinkCScrollBar>(this, this, true, static_cast<SInt16>(height_ - shorten), thick,
                                              static_cast<SInt16>(width_ - thick), SInt16{0}, kSizeFollowRight,
                                              kSizeElastic);
    }
    if (sizeBox)
        sizeBox_ = MakeAttached<CSizeBox>(this, this, static_cast<SInt16>(frame_.right - 16),
                                          static_cast<SInt16>(frame_.bottom - 16));
}

// The frame's one pixel border is taken off first, so each bar costs one pixel less than its
// thickness. With a right edge of 300 and a metric of 17, the interior ends at 299 - 16 = 283,
// where the vertical bar starts.
LongRect ThinkCScrollPane::GetInterior() const
{
    LongRect r{frame_.top + 1, frame_.left + 1, frame_.bottom - 1, frame_.right - 1};
    if (hBar_)
        r.bottom -= VerticalThumb() - 1;
    if (vBar_)
        r.right -= VerticalThumb() - 1;
    return r;
}

void ThinkCScrollPane::ChangeSize(const LongRect& delta, bool redraw)
{
    // The resize goes first, because the maxima are worked out from the span the panorama has
    // afterwards.
    CPane::ChangeSize(delta, redraw);
    AdjustScrollMax();
    Calibrate();
}

// With null the pane lets go of its panorama: both calls below then return at once and the bars
// keep their last range and value.
void ThinkCScrollPane::InstallPanorama(CPanorama* panorama)
{
    panorama_ = panorama;
    if (panorama_)
        panorama_->SetScrollPane(this);
    AdjustScrollMax();
    Calibrate();
}

// Stored as given. The next AdjustScrollMax raises a step that is smaller than its divisor and
// passes it to the bar as the page size.
void ThinkCScrollPane::SetSteps(SInt16 h, SInt16 v)
{
    hStep_ = h;
    vStep_ = v;
}

void ThinkCScrollPane::GetSteps(SInt16* h, SInt16* v) const
{
    *h = hStep_;
    *v = vStep_;
}

void ThinkCScrollPane::SetOverlap(SInt16 h, SInt16 v)
{
    hOverlap_ = h;
    vOverlap_ = v;
}

void ThinkCScrollPane::AdjustScrollMax()
{
    if (!panorama_)
        return;
    SInt32 hSpan = 0, vSpan = 0;
    panorama_->GetExtent(&hContent_, &vContent_);
    panorama_->GetFrameSpan(&hSpan, &vSpan);
    hSpan_ = static_cast<SInt16>(std::min<SInt32>(hSpan, 32767));
    vSpan_ = static_cast<SInt16>(std::min<SInt32>(vSpan, 32767));
    // Content of 100000 gives 100000 / 32767 + 1 = 4, so one bar unit stands for 4 content units;
    // content below 32767 gives 1. The divisor is never 0.
    hDivisor_ = static_cast<SInt16>(hContent_ / 32767 + 1);
    vDivisor_ = static_cast<SInt16>(vContent_ / 32767 + 1);
    // A line step smaller than the divisor could move the content without moving the bar. The
    // raised step stays, even if the content shrinks later.
    hStep_ = std::max(hStep_, hDivisor_);
    vStep_ = std::max(vStep_, vDivisor_);
    const LongPoint relative = panorama_->GetRelativePosition();
    // A position already beyond the content's end, as after the content shrank, still counts
    // towards the maximum, so the bar can show it. With content 100000, span 800 and divisor 4 the
    // maximum is 99200 / 4 = 24800.
    if (hBar_)
        hBar_->SetMaxAndPage(static_cast<SInt16>(std::max<SInt32>(relative.h, hContent_ - hSpan) / hDivisor_), hStep_);
    if (vBar_)
        vBar_->SetMaxAndPage(static_cast<SInt16>(std::max<SInt32>(relative.v, vContent_ - vSpan) / vDivisor_), vStep_);
}

// Sets the bars from the panorama's position: 10000 with a divisor of 4 shows as 2500. The
// division drops the remainder, so a bar value alone does not give back the exact position.
void ThinkCScrollPane::Calibrate()
{
    if (!panorama_)
        return;
    const LongPoint relative = panorama_->GetRelativePosition();
    if (hBar_)
        hBar_->SetValue(static_cast<SInt16>(relative.h / hDivisor_));
    if (vBar_)
        vBar_->SetValue(static_cast<SInt16>(relative.v / vDivisor_));
}

void ThinkCScrollPane::DoHorizScroll(SInt16 part) { DoScroll(false, part); }
void ThinkCScrollPane::DoVertScroll(SInt16 part) { DoScroll(true, part); }

// Line and page parts become a distance in content units that is cut off at the ends. The thumb
// part instead takes the bar's own movement and returns early, without Calibrate, so the thumb
// stays where the user holds it.
void ThinkCScrollPane::DoScroll(bool vertical, SInt16 part)
{
    ThinkCScrollBar* bar = vertical ? vBar_ : hBar_;
    if (!panorama_)
        return;
    const SInt32 step = vertical ? vStep_ : hStep_;
    const SInt32 span = vertical ? vSpan_ : hSpan_;
    const SInt32 overlap = vertical ? vOverlap_ : hOverlap_;
    SInt32 distance = 0;
    switch (part) {
    case kScrollLineUp: distance = -step; break;
    case kScrollLineDown: distance = step; break;
    case kScrollPageUp:
        // Ten Toolbox ticks, about a sixth of a second, pace the paging while the button is held.
        Delay(10, nullptr);
        // A span of 400 with an overlap of 20 moves by -380. The limit of -1 keeps the direction
        // right when the overlap is as large as the span or larger.
        distance = std::min<SInt32>(overlap - span, -1);
        break;
    case kScrollPageDown:
        Delay(10, nullptr);
        distance = std::max<SInt32>(span - overlap, 1);
        break;
    case kScrollThumb:
        if (bar) {
            const SInt32 now = bar->GetValue();
            // The dispatcher has already stored the thumb's new place as the bar's value, so the
            // movement is measured from the last place handled. That place is updated before
            // scrolling, so the next tracking message counts only what is new.
            const SInt32 moved = now - bar->LastThumb();
            bar->SetLastThumb(now);
            if (vertical)
                DoThumbScroll(0, moved);
            else
                DoThumbScroll(moved, 0);
            bar->Refresh();
        }
        return;
    default: return;
    }
    // Never beyond either end.
    const LongPoint relative = panorama_->GetRelativePosition();
    const SInt32 content = vertical ? vContent_ : hContent_;
    const SInt32 at = vertical ? relative.v : relative.h;
    // With content 1000, span 400 and position 550, a step of 100 is cut to 50. The inner limit of
    // 0 covers content shorter than the span; without it the upper bound could fall below the
    // lower one, which std::clamp does not allow.
    distance = std::clamp(distance, -at, std::max<SInt32>(0, content - span - at));
    if (distance != 0) {
        if (vertical)
            ScrollBy(0, distance);
        else
            ScrollBy(distance, 0);
        AdjustScrollMax();
        Calibrate();
        if (bar) {
            bar->Refresh();
            // Taken after Calibrate, so that a later thumb drag starts from the value now shown
            // and does not repeat this scroll.
            bar->SetLastThumb(bar->GetValue());
        }
    }
}

// Turns bar units into content units. At either end of the bar the distance runs to the exact end
// of the content, because the scaled value may fall short: content 100001, span 800 and divisor 4
// give a maximum of 24800, which stands for 99200, while the far end is 99201.
void ThinkCScrollPane::DoThumbScroll(SInt32 hBarUnits, SInt32 vBarUnits)
{
    if (!panorama_)
        return;
    const LongPoint relative = panorama_->GetRelativePosition();
    const auto distanceOf = [](ThinkCScrollBar* bar, SInt32 units, SInt32 divisor, SInt32 at, SInt32 farEnd) -> SInt32 {
        if (!bar || units == 0)
            return 0;
        const SInt32 value = bar->GetValue();
        if (value >= bar->GetMaxValue())
            return farEnd - at;
        if (value <= bar->GetMinValue())
            return -at;
        return units * divisor;
    };
    const SInt32 h = distanceOf(hBar_, hBarUnits, hDivisor_, relative.h, std::max<SInt32>(0, hContent_ - hSpan_));
    const SInt32 v = distanceOf(vBar_, vBarUnits, vDivisor_, relative.v, std::max<SInt32>(0, vContent_ - vSpan_));
    if (h || v)
        ScrollBy(h, v);
}

// Applies no limit of its own; DoScroll has cut its distance to the content before calling.
void ThinkCScrollPane::ScrollBy(SInt32 h, SInt32 v)
{
    if (panorama_)
        panorama_->Scroll(h, v, true);
}

// ---- ThinkCControl, ThinkCScrollBar --------------------------------------------------------------------

bool ThinkCControl::IsMemberOf(std::string_view className) const
{
    return className == "ThinkCControl" || CPane::IsMemberOf(className);
}

// Length runs along the bar and thickness across it, so the two swap places as width and height
// for a vertical bar. If the port has no window, no native control is made, and the value and
// range getters answer 0.
ThinkCScrollBar::ThinkCScrollBar(ThinkCView* enclosure, CBureaucrat* supervisor, bool vertical, SInt16 length,
                                 SInt16 thickness, SInt16 hPosition, SInt16 vPosition, SInt16 hSizing, SInt16 vSizing)
    : ThinkCControl(enclosure, supervisor, vertical ? thickness : length, vertical ? length : thickness, hPosition,
                    vPosition, hSizing, vSizing),
      vertical_(vertical ? 1 : 0)
{
    wantsClicks_ = true;
    if (HWND parent = PortWindow(port_)) {
        const Rect r = FrameToWindowRect(frame_);
        control_ = CreateWindowExA(0, "ScrollBar", "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | (vertical ? SBS_VERT : SBS_HORZ),
                                   r.left, r.top, r.right - r.left, r.bottom - r.top, parent, nullptr, nullptr, nullptr);
        if (control_)
            SetWindowLongPtrA(control_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
}

void ThinkCScrollBar::Dispose()
{
    if (control_) {
        // The link back goes first, so a message that arrives while the control is being destroyed
        // finds no bar.
        SetWindowLongPtrA(control_, GWLP_USERDATA, 0);
        DestroyWindow(control_);
        control_ = nullptr;
    }
    ThinkCControl::Dispose();
}

bool ThinkCScrollBar::IsMemberOf(std::string_view className) const
{
    return className == "ThinkCScrollBar" || ThinkCControl::IsMemberOf(className);
}

void ThinkCScrollBar::Activate()
{
    RefreshLongRect(frame_);
    ThinkCControl::Activate();
    if (control_)
        EnableWindow(control_, TRUE);
}

void ThinkCScrollBar::Deactivate()
{
    if (control_)
        EnableWindow(control_, FALSE);
    ThinkCControl::Deactivate();
    // Paints the disabled look at once instead of waiting for the next paint message.
    if (control_)
        UpdateWindow(control_);
}

// Only brings the range up to date before the user scrolls; the movement itself arrives through
// DispatchScrollBarMessage.
void ThinkCScrollBar::DoClick(LongPoint, UInt16, UInt32)
{
    // The native control takes the click itself.
    if (auto* pane = dynamic_cast<ThinkCScrollPane*>(enclosure_))
        pane->AdjustScrollMax();
}

// Show and Hide change only the flag. The native control follows when PlaceControl next runs.
void ThinkCScrollBar::Show() { visible_ = true; }
void ThinkCScrollBar::Hide() { visible_ = false; }

// Sets port, origin and clip for drawing in window coordinates, and does nothing if this bar is
// already the prepared view.
void ThinkCScrollBar::Prepare()
{
    if (PreparedView() == this || !port_)
        return;
    if (printing_) {
        SetPrintFocus();
        SetPreparedView(this);
        return;
    }
    SetPort(port_);
    ::SetOrigin(0, 0);
    const Rect r = FrameToWindowRect(frame_);
    ::ClipRect(&r);
    SetPreparedView(this);
}

void ThinkCScrollBar::PlaceControl()
{
    if (!control_)
        return;
    const Rect r = FrameToWindowRect(frame_);
    if (visible_)
        PlaceChild(control_, r.left, r.top, r.right - r.left, r.bottom - r.top);
    else
        ShowWindow(control_, SW_HIDE);
}

void ThinkCScrollBar::Offset(SInt32 h, SInt32 v, bool redraw)
{
    // The old rectangle is kept before the move, so that the area the bar leaves can be redrawn
    // afterwards.
    const Rect before = FrameToWindowRect(frame_);
    ThinkCControl::Offset(h, v, redraw);
    PlaceControl();
    RefreshRect(before);
}

void ThinkCScrollBar::ChangeSize(const LongRect& delta, bool redraw)
{
    const Rect before = FrameToWindowRect(frame_);
    ThinkCControl::ChangeSize(delta, redraw);
    PlaceControl();
    RefreshRect(before);
}

void ThinkCScrollBar::Draw(const Rect&)
{
    // An active bar's visible control paints itself and is only put in place. Otherwise an empty
    // framed box is drawn for it.
    if (IsTrulyActive() && control_ && IsWindowVisible(control_)) {
        PlaceControl();
        return;
    }
    Rect r = FrameToWindowRect(frame_);
    PenNormal();
    FrameRect(&r);
    InsetRect(&r, 1, 1);
    EraseRect(&r);
}

void ThinkCScrollBar::DrawAll(const Rect& area)
{
    // Without this, Prepare would return early if this bar were still the prepared view, and the
    // port would keep whatever origin and clip it has now.
    ForgetPreparedView();
    Prepare();
    Draw(area);
}

void ThinkCScrollBar::SetPrintFocus()
{
    if (!port_)
        return;
    SetPort(port_);
    ::SetOrigin(0, 0);
    const Rect r = FrameToWindowRect(printClipping_ == kClipToAperture ? aperture_ : frame_);
    ::ClipRect(&r);
}

// Dependents are told even when there is no control, and they get the value asked for, not the one
// the control settled on. The pointer is to a local, so it is good only during the call.
void ThinkCScrollBar::SetValue(SInt16 value)
{
    if (control_)
        SetScrollPos(control_, SB_CTL, value, TRUE);
    SInt16 told = value;
    NotifyDependents(kValueChanged, &told);
}

SInt16 ThinkCScrollBar::GetValue() const { return control_ ? static_cast<SInt16>(GetScrollPos(control_, SB_CTL)) : SInt16{0}; }

void ThinkCScrollBar::SetMaxAndPage(SInt16 maximum, SInt16 page)
{
    if (!control_)
        return;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE;
    si.nMin = GetMinValue();
    si.nPage = static_cast<UINT>(std::max<SInt16>(page, 0));
    // Windows lets a bar's position reach only nMax - nPage + 1, so the page is added to the
    // range: maximum 200 with page 10 gives nMax 209, and the highest position is again 200.
    si.nMax = page == 0 ? maximum : maximum + page - 1;
    SetScrollInfo(control_, SB_CTL, &si, TRUE);
}

SInt16 ThinkCScrollBar::GetMaxValue() const
{
    if (!control_)
        return 0;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE;
    GetScrollInfo(control_, SB_CTL, &si);
    // Reverses the sum in SetMaxAndPage for a page of 1 or more: 209 - 10 + 1 = 200.
    return static_cast<SInt16>(si.nMax - static_cast<int>(si.nPage) + 1);
}

void ThinkCScrollBar::SetMinValue(SInt16 minimum)
{
    if (!control_)
        return;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE;
    // SIF_RANGE sets both ends at once, so the present maximum is read first and written back with
    // the new minimum.
    GetScrollInfo(control_, SB_CTL, &si);
    si.nMin = minimum;
    SetScrollInfo(control_, SB_CTL, &si, TRUE);
}

SInt16 ThinkCScrollBar::GetMinValue() const
{
    if (!control_)
        return 0;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE;
    GetScrollInfo(control_, SB_CTL, &si);
    return static_cast<SInt16>(si.nMin);
}

void ThinkCScrollBar::CallAction(SInt16 part)
{
    if (action_)
        action_(this, part);
}

// Answers true when the message belonged to one of these bars, even for a scroll code it does
// nothing with, such as SB_ENDSCROLL. A window's own scroll bars send no control handle, so they
// give false.
bool DispatchScrollBarMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_HSCROLL && message != WM_VSCROLL)
        return false;
    ThinkCScrollBar* bar = BarOfControl(reinterpret_cast<HWND>(lParam));
    if (!bar)
        return false;
    // A bar whose supervisor is not a scroll pane still gets its action called, but nothing is
    // scrolled here.
    auto* pane = dynamic_cast<ThinkCScrollPane*>(bar->GetSupervisor());
    SInt16 part = 0;
    switch (LOWORD(wParam)) {
    case SB_LINEUP: part = kScrollLineUp; break;
    case SB_LINEDOWN: part = kScrollLineDown; break;
    case SB_PAGEUP: part = kScrollPageUp; break;
    case SB_PAGEDOWN: part = kScrollPageDown; break;
    // The message carries the thumb's place in 16 bits. SetScrollPos must come before DoScroll,
    // which reads the bar's value and not the message.
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        // The thumb's place becomes the bar's value, which the thumb part then reads.
        SetScrollPos(bar->GetNativeControl(), SB_CTL, static_cast<SInt16>(HIWORD(wParam)), TRUE);
        part = kScrollThumb;
        break;
    default: return true;
    }
    bar->CallAction(part);
    if (pane) {
        if (bar->IsVertical())
            pane->DoVertScroll(part);
        else
            pane->DoHorizScroll(part);
    }
    return true;
}

// ---- CSizeBox -------------------------------------------------------------------------------------------

CSizeBox::CSizeBox(ThinkCView* enclosure, CBureaucrat* supervisor, SInt16 hPosition, SInt16 vPosition)
    : CPane(enclosure, supervisor, 16, 16, hPosition, vPosition, kSizeFollowRight, kSizeFollowBottom)
{
    if (HWND parent = PortWindow(port_)) {
        const Rect r = FrameToWindowRect(frame_);
        grip_ = CreateWindowExA(0, "ScrollBar", "", WS_CHILD | WS_VISIBLE | kSizeGripStyle, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, parent, nullptr, nullptr, nullptr);
        if (grip_) {
            auto previous = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrA(grip_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&GripProcedure)));
            // The grips share one saved procedure. Storing GripProcedure itself here would make it
            // call itself without end.
            if (previous != &GripProcedure)
                gGripProcedure = previous;
        }
    }
}

void CSizeBox::Dispose()
{
    if (grip_) {
        DestroyWindow(grip_);
        grip_ = nullptr;
    }
    CPane::Dispose();
}

bool CSizeBox::IsMemberOf(std::string_view className) const
{
    return className == "CSizeBox" || CPane::IsMemberOf(className);
}

void CSizeBox::Activate()
{
    active_ = true;
    Refresh();
}

void CSizeBox::Deactivate()
{
    active_ = false;
    if (grip_)
        UpdateWindow(grip_);
}

void CSizeBox::SetViewCursor(Point, RgnHandle) { SetCursor(LoadCursorA(nullptr, IDC_SIZENWSE)); }

void CSizeBox::Draw(const Rect&)
{
    if (!grip_)
        return;
    // In the window's bottom right corner, inside the bars' crossing.
    RECT client;
    // The place follows the window's client area, not frame_. With both metrics 17 and a client
    // area of 800 by 600, the grip goes to 785, 585 and is 16 pixels square.
    GetClientRect(PortWindow(port_), &client);
    const int w = HorizontalThumb() - 1, h = VerticalThumb() - 1;
    PlaceChild(grip_, client.right - VerticalThumb() + 2, client.bottom - HorizontalThumb() + 2, w, h);
}
