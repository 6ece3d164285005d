// Program-drawn scroll bars, buttons and picture controls (see SkinnedControls.h).

#include "shell/SkinnedControls.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacRoman.h"
#include "shell/AppGlobals.h"
#include "shell/ColorSchemes.h"
#include "shell/DocumentWindow.h"
#include "shell/DrawingUtilities.h"
#include "shell/EditorPanes.h"
#include "shell/PlatformUtilities.h"
#include "shell/ScrollBars.h"
#include "shell/StyleRecord.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "shell/WindowLayout.h"

namespace {

// Scheme colours of the controls.
constexpr int kTrackColour = 89, kThumbColour = 90, kFrameColour = 91, kBoxColour = 92, kHoverColour = 93,
              kPressedColour = 94, kTickedColour = 95, kPopUpColour = 68, kPopUpTextColour = 70,
              kButtonTextColour = 72, kPictureFrameColour = 73;

// Set while a press is tracked: hover states wait until it ends.
bool gTracking = false;
// Icons by resource id, filled on first use by Icon(). A failed load is stored as null too, so a
// picture the scheme lacks is asked for once and not at each redraw. ReleaseSkinnedIcons() must
// empty the map before another scheme's pictures can appear.
std::map<int, CIconHandle> gIcons;

// The comparison ignores case. If the class name cannot be read, the buffer stays empty and no
// name matches.
bool HasClass(HWND w, const char* name)
{
    char cls[32] = {0};
    GetClassNameA(w, cls, sizeof cls);
    return strcasecmp(cls, name) == 0;
}

// States run from 1 to 28. The two hidden states are refused both plain and with the icon bit
// added, so drawing, hit testing and hover all pass over a hidden control by this one test. State
// 0 fails the lower bound.
bool IsDrawnState(int state)
{
    return state >= 1 && state <= 28 && state != kControlHiddenInactive && state != kControlHiddenNormal &&
           state != kControlHiddenInactive + kControlIconBit && state != kControlHiddenNormal + kControlIconBit;
}

// A child's rectangle in its parent's client coordinates.
RECT RectInParent(HWND child)
{
    RECT r{};
    GetWindowRect(child, &r);
    // The two corners of the rectangle are mapped as two points; the null source window stands for
    // the screen. Without a parent the rectangle stays in screen coordinates.
    if (HWND parent = GetParent(child)) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The parent's local coordinates of a client rectangle (its port's origin may be moved).
Rect LocalRect(GrafPtr port, const RECT& r)
{
    // The port's origin is added to both edges of each axis, so the size is kept. With
    // portRect.left at 40, a client x of 10 becomes local x 50. A null port counts as an origin of
    // 0, 0.
    const short dh = port ? port->portRect.left : 0, dv = port ? port->portRect.top : 0;
    return Rect{static_cast<short>(r.top + dv), static_cast<short>(r.left + dh), static_cast<short>(r.bottom + dv),
                static_cast<short>(r.right + dh)};
}

// When the scheme has no such colour the port keeps the colour it had, so a fill then uses
// whatever was set before. ForeColour() works the same way.
void BackColour(int n)
{
    RGBColor c;
    if (SchemeColor(n, &c)) RGBBackColor(&c);
}

void ForeColour(int n)
{
    RGBColor c;
    if (SchemeColor(n, &c)) RGBForeColor(&c);
}

// The fill comes first because FrameRect draws inside the rectangle, and an erase after it would
// wipe the frame out. Both colours stay set in the port afterwards; InParentPort puts the old ones
// back.
void Box(const Rect& r, int fill, int frame)
{
    BackColour(fill);
    EraseRect(&r);
    ForeColour(frame);
    FrameRect(&r);
}

CIconHandle Icon(int which)
{
    // A base of 0 means the scheme names no control icons. The null returned then makes Glyph()
    // paint its own arrow and makes a button fall back to its text.
    const UInt16 base = StyleWord(style::kControlIcons);
    if (!base) return nullptr;
    const int id = base + which;
    auto it = gIcons.find(id);
    if (it != gIcons.end()) return it->second;
    CIconHandle icon = GetCIcon(static_cast<short>(id));
    gIcons[id] = icon;
    return icon;
}

// Draws the scheme's picture centred in r; false when the scheme has none.
bool PlotIconCentred(int which, const Rect& r)
{
    CIconHandle icon = Icon(which);
    if (!icon) return false;
    Rect b;
    GetColorIconBounds(icon, &b);
    const short w = static_cast<short>(b.right - b.left), h = static_cast<short>(b.bottom - b.top);
    // An icon 10 high in a rectangle from 0 to 16 gets top (0 + 16 - 10) / 2 = 3 and bottom 13. A
    // larger icon sticks out on both sides and is cut at the control's edge by the clip
    // InParentPort set, not at r.
    Rect at{static_cast<short>((r.top + r.bottom - h) / 2), static_cast<short>((r.left + r.right - w) / 2), 0, 0};
    at.bottom = static_cast<short>(at.top + h);
    at.right = static_cast<short>(at.left + w);
    PlotCIcon(&at, icon);
    return true;
}

// An arrow as a filled triangle in the button glyph colour, for schemes without arrow pictures.
void PaintArrow(int which, const Rect& r)
{
    const short cx = static_cast<short>((r.left + r.right) / 2), cy = static_cast<short>((r.top + r.bottom) / 2);
    // s is half the arrow's base: a quarter of the shorter side, but at least 2. In a 16 by 16 box
    // at 0, 0 it is 4, so the up arrow's base runs from x 4 to 12 at y 10 and its tip is at y 5.
    const short s = static_cast<short>(std::max(2, std::min(r.right - r.left, r.bottom - r.top) / 4));
    ForeColour(kButtonTextColour);
    // Until ClosePoly the moves and lines are recorded, not drawn. Two sides are enough, as
    // painting closes the triangle. KillPoly must follow, since the polygon is allocated anew for
    // each arrow.
    PolyHandle poly = OpenPoly();
    switch (which) {
    case kIconArrowUp:
        MoveTo(static_cast<short>(cx - s), static_cast<short>(cy + s / 2));
        LineTo(static_cast<short>(cx + s), static_cast<short>(cy + s / 2));
        LineTo(cx, static_cast<short>(cy - s / 2 - 1));
        break;
    case kIconArrowLeft:
        MoveTo(static_cast<short>(cx + s / 2), static_cast<short>(cy - s));
        LineTo(static_cast<short>(cx + s / 2), static_cast<short>(cy + s));
        LineTo(static_cast<short>(cx - s / 2 - 1), cy);
        break;
    case kIconArrowRight:
        MoveTo(static_cast<short>(cx - s / 2), static_cast<short>(cy - s));
        LineTo(static_cast<short>(cx - s / 2), static_cast<short>(cy + s));
        LineTo(static_cast<short>(cx + s / 2 + 1), cy);
        break;
    default:  // down, and the pop-up arrow
        MoveTo(static_cast<short>(cx - s), static_cast<short>(cy - s / 2));
        LineTo(static_cast<short>(cx + s), static_cast<short>(cy - s / 2));
        LineTo(cx, static_cast<short>(cy + s / 2 + 1));
        break;
    }
    ClosePoly();
    PaintPoly(poly);
    KillPoly(poly);
}

void Glyph(int which, const Rect& r)
{
    if (!PlotIconCentred(which, r)) PaintArrow(which, r);
}

// Drawing happens in the parent's port, with its drawing state and clip kept.
class InParentPort {
public:
    // Order matters here: the control's parent port is made current first, because the state, the
    // clip and the pen calls all act on the current port. The old clip is copied into a region of
    // this object's own before ClipRect replaces it with the control's rectangle.
    explicit InParentPort(HWND control)
    {
        HWND parent = control ? GetParent(control) : nullptr;
        port_ = parent ? GetNativeWindowPort(parent) : nullptr;
        if (!port_) return;
        saved_ = CurrentPort();
        SetPort(port_);
        SaveDrawingState(&state_);
        clip_ = NewRgn();
        GetClip(clip_);
        rect_ = LocalRect(port_, RectInParent(control));
        ClipRect(&rect_);
        PenNormal();
    }
    // Undoes the constructor in reverse: clip and drawing state go back while the parent's port is
    // still current, and the earlier port returns last. The object owns clip_ and disposes it
    // here, so keep it as a local and never copy it.
    ~InParentPort()
    {
        if (!port_) return;
        SetClip(clip_);
        DisposeRgn(clip_);
        RestoreDrawingState(&state_);
        SetPort(saved_);
    }
    // Must be tested before drawing. When it is false no port was switched, rect() is empty, and
    // drawing would land in whatever port the caller had current.
    bool ok() const { return port_ != nullptr; }
    GrafPtr port() const { return port_; }
    const Rect& rect() const { return rect_; }

private:
    GrafPtr port_ = nullptr;
    GrafPtr saved_ = nullptr;
    DrawingState state_{};
    RgnHandle clip_ = nullptr;
    Rect rect_{};
};

// The front window whose bars can be used. The Transport is a panel over the editors even while
// it stands inside the frame: the window in front of the others below it counts.
GrafPtr FrontEditingPort()
{
    if (!gMainWindow) return nullptr;
    // GW_CHILD gives the child at the top of the z-order and GW_HWNDNEXT goes down from there, so
    // the first window that passes the tests is the front one. Child windows without a record or a
    // port are passed over.
    for (HWND w = GetWindow(gMainWindow, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (!IsWindowVisible(w)) continue;
        WindowRecord* r = WindowRecordForWindow(w);
        if (r && r->port && r->kind != kTransportKind) return r->port;
    }
    return nullptr;
}

constexpr char kIconProperty[] = "MSBIcon";
// The property's presence is the whole mark; its value is not looked at beyond being non-null.
bool IsIconButton(HWND button) { return GetPropA(button, kIconProperty) != nullptr; }

// The low bits of a button's style hold its type: BS_PUSHBUTTON is 0 and fails, while BS_CHECKBOX
// (2) and BS_AUTOCHECKBOX (3) pass.
bool IsCheckButton(HWND button) { return (GetWindowLongA(button, GWL_STYLE) & 3) != 0; }
bool IsPushLike(HWND button) { return (GetWindowLongA(button, GWL_STYLE) & BS_PUSHLIKE) != 0; }
// A pop-up button carries its menu handle in the window's user data. IsMenu turns away a value
// that is no longer, or never was, a menu, and the button is then treated as an ordinary one.
HMENU ButtonMenu(HWND button)
{
    HMENU menu = reinterpret_cast<HMENU>(GetWindowLongPtrA(button, GWLP_USERDATA));
    return menu && IsMenu(menu) ? menu : nullptr;
}

// The parent window's program-drawn children (scroll bars, buttons and picture controls), in
// z-order.
template <typename F> void ForEachSkinnedChild(HWND parent, F f)
{
    for (HWND c = parent ? GetWindow(parent, GW_CHILD) : nullptr; c;) {
        // The next sibling is read before f runs, so f may hide, move or destroy the child without
        // breaking the walk.
        HWND next = GetWindow(c, GW_HWNDNEXT);
        if (IsSkinnedControl(c) && (HasClass(c, "ScrollBar") || HasClass(c, "Button") || HasClass(c, "Static")))
            f(c);
        c = next;
    }
}

// A picture control (a window's corner box): its frame, its background by its state and the
// scheme's picture in its middle.
void DrawSkinnedPicture(HWND control)
{
    // The icon bit is taken off first so that the comparisons with the plain pressed and hover
    // states below hold.
    const int state = GetControlState(control) & ~kControlIconBit;
    if (!IsDrawnState(state)) return;
    InParentPort in(control);
    if (!in.ok()) return;
    const Rect& r = in.rect();
    Box(r, state == kControlPressedUp ? kPressedColour : state == kControlHoverUp ? kHoverColour : kBoxColour,
        kPictureFrameColour);
    PlotIconCentred(kIconCornerBox, r);
}

void Draw(HWND control)
{
    if (HasClass(control, "ScrollBar"))
        DrawSkinnedScrollBar(control);
    else if (HasClass(control, "Static"))
        DrawSkinnedPicture(control);
    else
        DrawSkinnedButton(control);
}

void Redraw(HWND control)
{
    Draw(control);
    // GDI batches its calls. Without the flush a pressed or hover look could wait in the batch
    // while a tracking loop runs.
    GdiFlush();
}

void SetStateAndRedraw(HWND control, int state)
{
    // Hover updates and tracking loops call this again and again with an unchanged state;
    // returning early spares the repaint and its flicker.
    if (GetControlState(control) == state) return;
    SetControlState(control, state);
    Redraw(control);
}

// The pane bars of the sequence window and every record's own bars.
template <typename F> void ForEachWindowBar(F f)
{
    for (WindowRecord* r = gWindowListHead; r; r = r->nextWindow) {
        if (r->verticalScrollBar) f(r, r->verticalScrollBar);
        if (r->horizontalScrollBar) f(r, r->horizontalScrollBar);
    }
    for (HWND bar : gPaneScrollBars)
        if (bar) f(gGraphicEditorWindow, bar);
}

// The message a native control bar sends its parent: the code, a thumb's position in the high
// word and the bar itself.
void PostScroll(HWND bar, const SkinnedBarGeometry& g, int code, SInt32 position)
{
    // The high word carries just the low 16 bits: position 70000 arrives as 70000 - 65536 = 4464.
    // The bar itself holds the full value, which TrackScrollBar() sets before it posts a thumb
    // message.
    const WPARAM w = MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(position));
    PostMessageA(GetParent(bar), g.horizontal ? WM_HSCROLL : WM_VSCROLL, w, reinterpret_cast<LPARAM>(bar));
}

// Lets the scroll messages posted to the parent do their work, and its paints show.
void RunPendingScrolls(HWND parent)
{
    // WM_HSCROLL and WM_VSCROLL are neighbouring numbers, so this filter takes those two messages
    // and leaves all other posted input in the queue. The tracking loop runs inside one mouse
    // press, so nothing else would dispatch them meanwhile.
    MSG m;
    while (PeekMessageA(&m, parent, WM_HSCROLL, WM_VSCROLL, PM_REMOVE)) DispatchMessageA(&m);
    UpdateWindow(parent);
}

POINT MouseInParent(HWND parent)
{
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(parent, &p);
    return p;
}

void SetBarPosition(HWND bar, SInt32 position)
{
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    // Position alone is written, so range and page stay as the window set them. The FALSE below
    // keeps the native bar, which is hidden while the program draws it, from redrawing itself.
    si.fMask = SIF_POS;
    si.nPos = position;
    SetScrollInfo(bar, SB_CTL, &si, FALSE);
}

// `press`: where the button went down, in the parent's client coordinates.
bool TrackScrollBar(HWND bar, POINT press)
{
    SkinnedBarGeometry g;
    // False is returned just here, when the bar cannot be read. Every later exit returns true: the
    // click was the bar's, even if it had no effect.
    if (!ReadSkinnedBarGeometry(bar, &g)) return false;
    const int old = GetControlState(bar);
    // An inactive bar takes the click and does nothing with it.
    if (!g.active || old == kControlInactive) return true;
    HWND parent = GetParent(bar);
    POINT mouse = press;
    const SkinnedBarPart part = SkinnedBarPartAt(g, mouse);
    if (part == kBarNoPart) return true;
    // These starting values serve the up (or left) arrow, which the switch leaves to its default
    // case.
    int state = kControlPressedUp, code = SB_LINEUP;
    switch (part) {
    case kBarDownArrow: state = kControlPressedDown, code = SB_LINEDOWN; break;
    case kBarThumb: state = kControlDragging, code = SB_THUMBTRACK; break;
    case kBarPageUp: state = kControlPageUp, code = SB_PAGEUP; break;
    case kBarPageDown: state = kControlPageDown, code = SB_PAGEDOWN; break;
    default: break;
    }
    const auto along = [&](POINT p) { return g.horizontal ? p.x - g.bar.left : p.y - g.bar.top; };
    // The distance from the thumb's start to the pointer, kept for the whole drag so the thumb
    // does not jump. With the thumb at 40 and the press at 46 it is 6. The other parts do not use
    // it.
    const int grab = along(mouse) - g.thumbStart;
    const SInt32 startPosition = g.position;
    // Set before any message is dispatched: RunPendingScrolls() runs window code, and
    // UpdateHoverStates() would otherwise overwrite the pressed state during the drag.
    gTracking = true;
    SetCapture(parent);
    SetControlState(bar, state);
    Redraw(bar);
    SInt32 position = g.position;
    bool inside = true;
    // An arrow or page area acts at once and then waits the longer first interval before it
    // repeats. The thumb posts nothing until its position changes or the pointer leaves its reach.
    if (part != kBarThumb) PostScroll(bar, g, code, position);
    int interval = kFirstRepeatTicks;
    UInt32 due = TickCount() + static_cast<UInt32>(interval);
    // The first turn runs at once: a press let go before it still moves a thumb to the pointer.
    do {
        mouse = MouseInParent(parent);
        SkinnedBarGeometry now;
        // Read anew each turn, because the scroll messages dispatched below may have changed the
        // position, the range or the layout. If the bar can no longer be read the loop ends, and
        // the clean-up after it still runs.
        if (!ReadSkinnedBarGeometry(bar, &now)) break;
        if (part == kBarThumb) {
            const RECT reach{now.bar.left - kThumbDragSlack, now.bar.top - kThumbDragSlack, now.bar.right + kThumbDragSlack,
                         now.bar.bottom + kThumbDragSlack};
            const bool in = PtInRect(&reach, mouse) != FALSE;
            // Outside the reach the thumb snaps back to where the drag began and the bar shows its
            // old state. Coming back inside resumes the drag.
            SInt32 want = startPosition;
            int wantState = old;
            if (in) {
                ScrollBarPartsResult parts;
                parts.trackStart = now.trackStart;
                parts.trackLength = now.trackLength;
                // The highest position that still shows a full page. For 0 to 99 with a page of 10
                // it is 99 - 10 + 1 = 90; a page of 0 counts as 1 and gives 99. The outer max
                // keeps the upper bound from falling below the minimum, which std::clamp requires.
                const SInt32 last = std::max(now.minimum, now.maximum - std::max<SInt32>(now.page, 1) + 1);
                want = std::clamp(ThumbPosition(parts, now.minimum, now.maximum, along(mouse), grab), now.minimum, last);
                wantState = kControlDragging;
            }
            // Crossing the edge of the reach counts as a change even at an equal position. Leaving
            // thus posts SB_THUMBPOSITION with the starting position, which ends the drag for the
            // parent, and returning posts SB_THUMBTRACK again.
            if (want != position || in != inside) {
                position = want;
                SetBarPosition(bar, position);
                SetControlState(bar, wantState);
                PostScroll(bar, now, in ? SB_THUMBTRACK : SB_THUMBPOSITION, position);
                Redraw(bar);
            }
            inside = in;
        } else {
            // The page areas follow the thumb: once it reaches the mouse the repeats stop.
            const bool in = SkinnedBarPartAt(now, mouse) == part;
            if (in != inside) {
                inside = in;
                SetControlState(bar, in ? state : old);
                Redraw(bar);
            }
            // While the pointer is off the part, due stands still, so a return after that time
            // repeats at once. Each repeat shortens the wait through NextRepeatInterval().
            if (in && TickCount() >= due) {
                PostScroll(bar, now, code, now.position);
                interval = NextRepeatInterval(interval);
                due = TickCount() + static_cast<UInt32>(interval);
            }
        }
        RunPendingScrolls(parent);
        // Gives up one tick per turn, so the loop does not keep the processor busy while the
        // button is held.
        Delay(1, nullptr);
    } while (IsMouseStillDown());
    // Capture is let go only if it is still the parent's; window code run during the loop may have
    // moved it elsewhere.
    if (GetCapture() == parent) ReleaseCapture();
    // A thumb let go outside its reach already posted its final position when the pointer left, so
    // this is for a release inside.
    if (part == kBarThumb && inside) PostScroll(bar, g, SB_THUMBPOSITION, position);
    // Compared before the old state is put back; afterwards the difference would be gone.
    // SB_ENDSCROLL is posted after the final position and both are dispatched while gTracking is
    // still set, so the bar is redrawn last, from its settled position.
    const bool changed = GetControlState(bar) != old;
    SetControlState(bar, old);
    PostScroll(bar, g, SB_ENDSCROLL, 0);
    RunPendingScrolls(parent);
    gTracking = false;
    if (changed) Redraw(bar);
    return true;
}

bool TrackButton(HWND button)
{
    HWND parent = GetParent(button);
    const int old = GetControlState(button);
    const int icon = old & kControlIconBit;
    const int id = GetDlgCtrlID(button);
    // A pop-up button's menu is shown by its command, as for a native button.
    if (ButtonMenu(button)) {
        // SendMessage returns after the parent has handled the command, so the button looks
        // pressed for as long as the handler runs, including any menu shown in it.
        SetStateAndRedraw(button, kControlPressedUp | icon);
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
        SetStateAndRedraw(button, old);
        return true;
    }
    gTracking = true;
    SetCapture(parent);
    // Taken once, as the loop below dispatches no messages and works from this one rectangle.
    const RECT r = RectInParent(button);
    bool inside = true;
    const int pressed = kControlPressedUp | icon;
    SetStateAndRedraw(button, pressed);
    while (IsMouseStillDown()) {
        POINT p = MouseInParent(parent);
        const bool in = PtInRect(&r, p) != FALSE;
        if (in != inside) {
            inside = in;
            SetStateAndRedraw(button, in ? pressed : old);
        }
        Delay(1, nullptr);
    }
    if (GetCapture() == parent) ReleaseCapture();
    gTracking = false;
    const POINT p = MouseInParent(parent);
    // Tested again after the release, since the pointer may have moved after the last turn, or the
    // button may have been up before the loop ran at all.
    inside = PtInRect(&r, p) != FALSE;
    if (inside && IsCheckButton(button)) {
        // The value is flipped before the command goes out, so a handler that asks for BM_GETCHECK
        // sees the new value: 0 becomes 1, anything else 0.
        const int value = SendMessageA(button, BM_GETCHECK, 0, 0) ? 0 : 1;
        SendMessageA(button, BM_SETCHECK, static_cast<WPARAM>(value), 0);
    }
    // The look follows the value: a check button that is on stays pressed.
    SetControlState(button, old);
    SetSkinnedButtonState(button, IsCheckButton(button) ? -2 : 0);
    Redraw(button);
    // Sent last, when the tracking has ended and the look is settled. The handler may rebuild the
    // window, and the button is not touched after it returns.
    if (inside)
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return true;
}

}  // namespace

// Halves the wait and stops at one tick: 8, 4, 2, 1, 1. The floor keeps the repeats from running
// with no wait between them.
int NextRepeatInterval(int interval) { return std::max(1, interval / 2); }

// Builds the geometry from the native bar's own scroll data at each call, so the hidden native bar
// stays the one place where range, page and position are kept. On false, out is left untouched.
// The arrow, track and thumb offsets count from the bar's start; g.bar is in the parent's client
// coordinates.
bool ReadSkinnedBarGeometry(HWND bar, SkinnedBarGeometry* out)
{
    if (!bar || !out) return false;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    if (!GetScrollInfo(bar, SB_CTL, &si)) return false;
    SkinnedBarGeometry g;
    g.bar = RectInParent(bar);
    g.horizontal = (GetWindowLongA(bar, GWL_STYLE) & SBS_VERT) == 0;
    g.minimum = si.nMin;
    g.maximum = si.nMax;
    g.page = static_cast<SInt32>(si.nPage);
    g.position = si.nPos;
    const int length = g.horizontal ? g.bar.right - g.bar.left : g.bar.bottom - g.bar.top;
    const int box = g.horizontal ? GetSystemMetrics(SM_CYHSCROLL) : GetSystemMetrics(SM_CXVSCROLL);
    const ScrollBarPartsResult p = ScrollBarParts(length, box, g.minimum, g.maximum, g.page, g.position);
    g.arrow = p.arrow;
    g.trackStart = p.trackStart;
    g.trackLength = p.trackLength;
    g.thumbStart = p.thumbStart;
    g.thumbLength = p.thumbLength;
    // Only the front window's bars (and a floating window's) can be used.
    HWND parent = GetParent(bar);
    WindowRecord* r = WindowRecordForWindow(parent);
    // A parent without a window record counts as front, so bars in such a window stay usable.
    const bool front = !r || IsFloatingWindow(r) || (r->port && FrontEditingPort() == r->port);
    // The difference is taken in 64 bits because a wide range could overflow 32. For 0 to 99, a
    // page of 99 leaves something to scroll (99 >= 99), while a page of 100 shows everything and
    // makes the bar inactive.
    g.active = front && static_cast<long long>(g.maximum) - g.minimum >= g.page && g.thumbLength > 0;
    *out = g;
    return true;
}

// Works along the bar first and turns to x or y at the end. With length 200, arrows of 16, a track
// of 16 to 184 and a thumb of 50 to 80, page up is 16 to 50 and page down 80 to 184. A part
// without length gives an empty rectangle, which no point hits.
RECT SkinnedBarPartRect(const SkinnedBarGeometry& g, SkinnedBarPart part)
{
    int from = 0, to = 0;
    const int length = g.horizontal ? g.bar.right - g.bar.left : g.bar.bottom - g.bar.top;
    switch (part) {
    case kBarUpArrow: from = 0, to = g.arrow; break;
    case kBarDownArrow: from = length - g.arrow, to = length; break;
    case kBarThumb: from = g.thumbStart, to = g.thumbStart + g.thumbLength; break;
    case kBarPageUp: from = g.trackStart, to = g.thumbStart; break;
    case kBarPageDown: from = g.thumbStart + g.thumbLength, to = g.trackStart + g.trackLength; break;
    default: return RECT{0, 0, 0, 0};
    }
    if (to <= from) return RECT{0, 0, 0, 0};
    if (g.horizontal) return RECT{g.bar.left + from, g.bar.top, g.bar.left + to, g.bar.bottom};
    return RECT{g.bar.left, g.bar.top + from, g.bar.right, g.bar.top + to};
}

// The first match wins, arrows before the thumb and the page areas. PtInRect leaves out the right
// and bottom edges, so touching parts share no pixel: if the thumb starts at 50, offset 50 is the
// thumb's. On an inactive bar the arrows alone can be found.
SkinnedBarPart SkinnedBarPartAt(const SkinnedBarGeometry& g, POINT p)
{
    if (!PtInRect(&g.bar, p)) return kBarNoPart;
    for (SkinnedBarPart part : {kBarUpArrow, kBarDownArrow, kBarThumb, kBarPageUp, kBarPageDown}) {
        if (!g.active && part != kBarUpArrow && part != kBarDownArrow) continue;
        const RECT r = SkinnedBarPartRect(g, part);
        if (PtInRect(&r, p)) return part;
    }
    return kBarNoPart;
}

void DrawSkinnedScrollBar(HWND bar)
{
    const int state = GetControlState(bar);
    if (!IsDrawnState(state)) return;
    SkinnedBarGeometry g;
    if (!ReadSkinnedBarGeometry(bar, &g)) return;
    InParentPort in(bar);
    if (!in.ok()) return;
    GrafPtr port = in.port();
    auto local = [&](SkinnedBarPart part) { return LocalRect(port, SkinnedBarPartRect(g, part)); };
    // The track lies between the arrow boxes; an inactive bar shows only its track.
    RECT trackRect = g.bar;
    if (g.horizontal) {
        trackRect.left += g.arrow;
        trackRect.right -= g.arrow;
    } else {
        trackRect.top += g.arrow;
        trackRect.bottom -= g.arrow;
    }
    // Either sign is enough. A bar whose window is no longer in front is drawn as a bare track by
    // the geometry alone, without its stored state being changed.
    if (state == kControlInactive || !g.active) {
        Box(in.rect(), kTrackColour, kFrameColour);
        return;
    }
    if (g.arrow) {
        const bool upPressed = state == kControlPressedUp, downPressed = state == kControlPressedDown;
        const Rect up = local(kBarUpArrow), down = local(kBarDownArrow);
        Box(up, upPressed ? kPressedColour : state == kControlHoverUp ? kHoverColour : kBoxColour, kFrameColour);
        Glyph(g.horizontal ? kIconArrowLeft : kIconArrowUp, up);
        Box(down, downPressed ? kPressedColour : state == kControlHoverDown ? kHoverColour : kBoxColour, kFrameColour);
        Glyph(g.horizontal ? kIconArrowRight : kIconArrowDown, down);
    }
    const Rect track = LocalRect(port, trackRect);
    Box(track, kTrackColour, kFrameColour);
    // A pressed page area shows darker up to the thumb.
    if (state == kControlPageUp || state == kControlPageDown) {
        Rect page = local(state == kControlPageUp ? kBarPageUp : kBarPageDown);
        // Shrunk by one pixel so the darker fill leaves the track's frame standing. The thumb is
        // drawn after it and covers the shared edge.
        InsetRect(&page, 1, 1);
        BackColour(kPressedColour);
        EraseRect(&page);
    }
    if (g.thumbLength > 0) {
        const Rect thumb = local(kBarThumb);
        Box(thumb,
            state == kControlHoverThumb ? kHoverColour : state == kControlDragging ? kPressedColour : kThumbColour,
            kFrameColour);
    }
    BackColour(kTrackColour);
}

void DrawSkinnedButton(HWND button)
{
    const int state = GetControlState(button);
    if (!IsDrawnState(state)) return;
    InParentPort in(button);
    if (!in.ok()) return;
    const Rect& r = in.rect();
    const int look = state & ~kControlIconBit;
    const bool popUp = ButtonMenu(button) != nullptr;
    const bool on = IsCheckButton(button) && SendMessageA(button, BM_GETCHECK, 0, 0) != 0;
    // The first case that fits decides: a check button that is on keeps its ticked or pressed
    // colour even under the pointer, and a pop-up button keeps its own colour whether pressed or
    // not.
    int fill = kBoxColour;
    if (on)
        fill = IsPushLike(button) ? kPressedColour : kTickedColour;
    else if (popUp)
        fill = kPopUpColour;
    else if (look == kControlPressedUp)
        fill = kPressedColour;
    else if (look == kControlHoverUp)
        fill = kHoverColour;
    Box(r, fill, kFrameColour);
    Rect content = r;
    if (popUp) {
        Rect arrow = r;
        // The arrow gets a square at the right end. A button 80 wide and 20 high has it from 60 to
        // 80 and centres its text in 0 to 60. If the button is narrower than it is high, the arrow
        // takes the full width and no room is left for text.
        arrow.left = static_cast<short>(std::max<int>(r.left, r.right - (r.bottom - r.top)));
        Glyph(kIconPopUp, arrow);
        content.right = arrow.left;
    }
    if (state & kControlIconBit) {
        // If the scheme lacks the picture for this state, the button's text is drawn instead.
        if (PlotIconCentred(look == kControlPressedUp ? kIconButtonPressed : kIconButton, content)) return;
    }
    char text[256] = {0};
    GetWindowTextA(button, text, sizeof text);
    const std::string mac = Utf8ToMacRoman(text);
    if (mac.empty()) return;
    ForeColour(popUp ? kPopUpTextColour : kButtonTextColour);
    // With srcOr just the strokes of the letters are painted and the fill drawn by Box() shows
    // between them.
    TextMode(srcOr);
    const short width = TextWidth(mac.data(), 0, static_cast<short>(mac.size()));
    FontInfo fi;
    GetFontInfo(&fi);
    const short h = static_cast<short>((content.left + content.right - width) / 2);
    // Centres the line from ascent to descent and gives its baseline. In content from 0 to 20 with
    // ascent 11 and descent 3 it is (20 + 11 - 3) / 2 = 14, so the text spans 3 to 17.
    const short v = static_cast<short>((content.top + content.bottom + fi.ascent - fi.descent) / 2);
    MoveTo(h, v);
    DrawText(mac.data(), 0, static_cast<short>(mac.size()));
}

// Program-drawn controls are hidden native windows and get no paint messages of their own, so the
// parent's drawing has to call this. Controls in a hidden state are dropped by the drawing
// functions themselves.
void RedrawWindowControls(GrafPtr windowPort)
{
    if (!gSkinnedControls) return;
    ForEachSkinnedChild(PortWindow(windowPort), Draw);
}

// True means the press is used up and the caller must not handle it further. The current port has
// to be the clicked window's, because its children are the ones searched.
bool TrackSkinnedControl()
{
    if (!gSkinnedControls) return false;
    HWND window = PortWindow(CurrentPort());
    if (!window) return false;
    const DWORD pos = GetMessagePos();
    // The position comes from the message, not from the pointer now, which may have moved on
    // since. The signed casts matter on a screen left of or above the main one, where coordinates
    // are negative.
    POINT p{static_cast<SInt16>(LOWORD(pos)), static_cast<SInt16>(HIWORD(pos))};
    ScreenToClient(window, &p);
    HWND hit = nullptr;
    ForEachSkinnedChild(window, [&](HWND c) {
        const RECT r = RectInParent(c);
        // The first hit in z-order is kept. Picture controls are left out, so a press on a corner
        // box returns false and stays with the caller.
        if (!hit && IsDrawnState(GetControlState(c)) && PtInRect(&r, p) && !HasClass(c, "Static")) hit = c;
    });
    if (!hit) return false;
    // The right button on a control does nothing, as on a native one: the press is taken.
    if (gClickedButton == 2) return true;
    return HasClass(hit, "ScrollBar") ? TrackScrollBar(hit, p) : TrackButton(hit);
}

void UpdateHoverStates()
{
    if (!gSkinnedControls || gTracking) return;
    POINT screen;
    GetCursorPos(&screen);
    for (WindowRecord* r = gWindowListHead; r; r = r->nextWindow) {
        if (!r->window || !IsWindowVisible(r->window)) continue;
        POINT p = screen;
        ScreenToClient(r->window, &p);
        ForEachSkinnedChild(r->window, [&](HWND c) {
            const int state = GetControlState(c);
            const int look = state & ~kControlIconBit;
            // An inactive control keeps its look under the pointer, and picture controls have no
            // hover state set here.
            if (!IsDrawnState(state) || look == kControlInactive || HasClass(c, "Static")) return;
            if (HasClass(c, "ScrollBar")) {
                SkinnedBarGeometry g;
                if (!ReadSkinnedBarGeometry(c, &g)) return;
                // The page areas have no hover look, so over them, as off the bar, the bar goes
                // back to normal.
                int want = kControlNormal;
                switch (SkinnedBarPartAt(g, p)) {
                case kBarUpArrow: want = kControlHoverUp; break;
                case kBarDownArrow: want = kControlHoverDown; break;
                case kBarThumb: want = kControlHoverThumb; break;
                default: break;
                }
                SetStateAndRedraw(c, want);
            } else {
                // A check button that is on keeps its pressed look.
                if (look == kControlPressedUp) return;
                const RECT br = RectInParent(c);
                // The icon bit is carried over; without it the button would change from its
                // picture to its text at the first hover.
                SetStateAndRedraw(c, (PtInRect(&br, p) ? kControlHoverUp : kControlNormal) | (state & kControlIconBit));
            }
        });
    }
}

// Leaves a mark that SwitchSkinnedControls() reads when it turns the button to the drawn look. It
// neither changes the present state nor redraws.
void SetIconButton(HWND button)
{
    if (button) SetPropA(button, kIconProperty, reinterpret_cast<HANDLE>(1));
}

// Acts on buttons and pictures; any other kind is left alone, as SwitchSkinnedControls() turns
// scroll bars back itself. SW_SHOWNA shows the control without activating it.
void UseNativeControl(HWND control, int kind)
{
    if (!control) return;
    if (kind == kSkinnedButtonKind || kind == kSkinnedPictureKind) {
        RemovePropA(control, "MSBID");
        ShowWindow(control, SW_SHOWNA);
    }
}

void UseSkinnedControl(HWND control, int kind, bool icon)
{
    if (!control) return;
    if (kind == kSkinnedButtonKind) {
        // Hidden so that the native look cannot paint over the drawn one. The window lives on and
        // still supplies the text, check value, id and rectangle that drawing and tracking use.
        ShowWindow(control, SW_HIDE);
        const bool on = IsCheckButton(control) && SendMessageA(control, BM_GETCHECK, 0, 0) != 0;
        SetControlState(control, (on ? kControlPressedUp : kControlNormal) | (icon ? kControlIconBit : 0));
    } else if (kind == kSkinnedPictureKind) {
        // The parent draws the picture with its other controls.
        ShowWindow(control, SW_HIDE);
        SetControlState(control, kControlNormal);
    }
}

// Keeps the drawn state and the native check value together, since DrawSkinnedButton() asks the
// native button whether it is on. Any non-zero value checks it; a pop-up button gets no check
// value.
void SetButtonValueAndState(HWND button, int value)
{
    SetSkinnedButtonState(button, value);
    if (!ButtonMenu(button) && IsCheckButton(button)) SendMessageA(button, BM_SETCHECK, value ? 1 : 0, 0);
}

void ReleaseSkinnedIcons()
{
    // Null entries mark failed loads and have nothing to dispose. The map must be cleared as well,
    // or Icon() would hand out disposed handles.
    for (auto& [id, icon] : gIcons)
        if (icon) DisposeCIcon(icon);
    gIcons.clear();
}

void SwitchSkinnedControls(bool previous)
{
    // A new scheme brings its own pictures, whether or not the look changes.
    ReleaseSkinnedIcons();
    // Here previous is the look before the change, and gSkinnedControls must already hold the new
    // one: the branches below go by it.
    if (gSkinnedControls == previous) return;
    ForEachWindowBar([](WindowRecord*, HWND bar) {
        if (gSkinnedControls) {
            // The bar's own show state: a hidden window's bars are not hidden for that.
            const bool enabled = IsWindowEnabled(bar) != FALSE;
            // Read before the ShowWindow below, which clears WS_VISIBLE. Shown and enabled
            // together pick one of four states, so a hidden, disabled bar becomes
            // kControlHiddenInactive and both facts can be restored later.
            const bool shown = (GetWindowLongA(bar, GWL_STYLE) & WS_VISIBLE) != 0;
            ShowWindow(bar, SW_HIDE);
            SetControlState(bar, shown ? (enabled ? kControlNormal : kControlInactive)
                                       : (enabled ? kControlHiddenNormal : kControlHiddenInactive));
        } else {
            // Read before the property is removed, as the two calls that follow go by it. A bar
            // whose state lies outside 1 to 10 is enabled or disabled as needed but not shown.
            const int state = GetControlState(bar);
            RemovePropA(bar, "MSBID");
            EnableWindow(bar, state != kControlInactive && state != kControlHiddenInactive);
            if (state >= 1 && state <= 10) ShowWindow(bar, SW_SHOWNA);
        }
    });
    // The buttons the scheme draws: the Tracks window's zoom buttons (a window's other buttons
    // keep their own look); and the corner boxes.
    for (HWND button : gTracksZoomButtons) {
        if (!button) continue;
        if (gSkinnedControls)
            UseSkinnedControl(button, kSkinnedButtonKind, IsIconButton(button));
        else
            UseNativeControl(button, kSkinnedButtonKind);
    }
    for (WindowRecord* r = gWindowListHead; r; r = r->nextWindow) {
        if (!r->window) continue;
        if (r->sizeGrip) {
            if (gSkinnedControls)
                UseSkinnedControl(r->sizeGrip, kSkinnedPictureKind, false);
            else
                UseNativeControl(r->sizeGrip, kSkinnedPictureKind);
        }
        // One pixel of each bar moves with the look: lay the window out again.
        RelayoutWindowScrollBars(r);
        // Hidden controls do not repaint themselves, so the whole window is marked for drawing in
        // either direction. FALSE leaves out the background erase.
        InvalidateRect(r->window, nullptr, FALSE);
    }
}
