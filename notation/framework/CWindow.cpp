/*
 * Ties a native window to the root of a view tree and translates between screen positions and the
 * window's own coordinates, which start at the top left of the client area. SetNativeWindow binds
 * the handle, the drawing port and the registry entry through which events find this object.
 * Clicks and cursor positions come in as global points and are made local before the base class
 * hands them on; Update walks the subviews to draw them. The port set up by Prepare is remembered
 * globally, so code that moves, sizes, shows or redraws the window forgets it to force a fresh
 * setup. Windows work with or without a desktop object, which takes over showing, hiding and
 * selecting when present.
 */
#include "notation/framework/CWindow.h"

#include "notation/framework/CDecorator.h"
#include "notation/framework/CDirector.h"
#include "notation/framework/Collections.h"
#include "notation/framework/NativeWindow.h"
#include "notation/framework/CSwitchboard.h"
#include "notation/framework/CZelApp.h"
#include "notation/framework/FrameworkFailure.h"
#include "notation/framework/FrameworkGlobals.h"
#include "notation/framework/NotationGeometry.h"
#include "notation/framework/CZelDesktop.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "platform/win32/Windows.h"

#include <algorithm>
#include <cstring>

namespace {

// Set while a ChangeSize runs.
bool gInChangeSize = false;

// Resource data holds its high byte first: 0x01 0x2C gives 300 on any machine.
SInt16 BE16(const UInt8* p) { return static_cast<SInt16>(p[0] << 8 | p[1]); }

// The outer rectangle of a native window in its parent's client coordinates (the screen for a
// top-level window), and the client area's offset inside it.
void OuterAndInset(HWND hwnd, RECT* outer, POINT* inset)
{
    GetWindowRect(hwnd, outer);
    POINT client{0, 0};
    ClientToScreen(hwnd, &client);
    inset->x = client.x - outer->left;
    inset->y = client.y - outer->top;
    // A child window is placed in its parent's client coordinates; a floating window (whose
    // "parent" is its owner) on the screen.
    HWND parent = GetParent(hwnd);
    if (parent && (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD)) {
        POINT a{outer->left, outer->top}, b{outer->right, outer->bottom};
        ScreenToClient(parent, &a);
        ScreenToClient(parent, &b);
        *outer = RECT{a.x, a.y, b.x, b.y};
    }
}

}  // namespace

// The native window comes later, through CreateFromTemplate or SetNativeWindow. The enclosure is
// null because a window is the top of its view tree.
CWindow::CWindow(CDirector* director, bool floating, SInt16 frameKind)
    : ThinkCView(nullptr, director), floating_(floating), frameKind_(frameKind)
{
    enclosure_ = nullptr;
    wantsClicks_ = true;
    visible_ = false;
    if (gScoreApplication)
        floatingWanted_ = (gScoreApplication->Flag1() & 0x02) != 0;
    Rect screen;
    GetMainScreenRect(&screen);
    // This rectangle is not a place: top and left hold the least height and width, bottom and
    // right the greatest. ChangeSize and SetSizeLimits read it that way.
    sizeLimits_ = {100, 100, static_cast<SInt16>(screen.bottom - screen.top), static_cast<SInt16>(screen.right - screen.left)};
    if (auto* desktop = gScoreDesktop)
        desktop->AddWindow(this);
}

CWindow::~CWindow() = default;

void CWindow::CreateFromTemplate(SInt16 templateId)
{
    // The template's visible flag is cleared for the creation and honoured afterwards.
    bool visibleTemplate = false;
    if (Handle wind = GetResource(FourCharCode("WIND"), templateId)) {
        const auto* p = reinterpret_cast<const UInt8*>(*wind);
        // A window template starts with its bounds, 8 bytes, followed by the frame kind and the
        // visible flag as words at 8 and 10. Twelve bytes are therefore the least that can be
        // read.
        if (GetHandleSize(wind) >= 12) {
            frameKind_ = BE16(p + 8);
            visibleTemplate = BE16(p + 10) != 0;
        }
    }
    MakeNativeWindow(templateId);
    visible_ = false;
    // 32767 in both coordinates means that no place is held. The floating position starts with a
    // real place, so the first RestoreFloatingPosition has somewhere to move the window.
    rememberedLocation_ = {32767, 32767};
    savedFloatingPosition_ = {40, 40};
    windowWord_ = 128;
    wantsClicks_ = true;
    ReadClientSize();
    if (visibleTemplate)
        ShowNow();
}

void CWindow::MakeNativeWindow(SInt16 templateId)
{
    GrafPtr port = MakeNotationNativeWindow(templateId, kNotationObjectWindowKind, &record_);
    if (!port || !record_.window)
        throw FrameworkFailure{-109};
    // The port is stored before SetNativeWindow runs, which looks one up only when port_ is still
    // null.
    port_ = port;
    SetNativeWindow(record_.window, true);
}

// Hiding comes first, while the native window and the desktop entry still exist, so that the
// window can give up the command target and be taken off the screen in the usual way.
void CWindow::Dispose()
{
    Hide();
    if (auto* desktop = gScoreDesktop)
        desktop->RemoveWindow(this);
    // The handle, its ownership and the port are copied to locals so that the steps after
    // ThinkCView::Dispose need nothing from the object.
    HWND native = native_;
    const bool owned = ownsNative_;
    if (native_)
        UnregisterWindowObject(native_);
    native_ = nullptr;
    if (PreparedView() == this)
        ForgetPreparedView();
    GrafPtr port = port_;
    ThinkCView::Dispose();
    // A native window that was only lent through SetNativeWindow is left alone. For an owned one
    // the port association ends before the window it refers to is destroyed.
    if (owned && native) {
        if (port)
            DestroyPortAssociation(port);
        DestroyWindow(native);
    }
}

bool CWindow::IsMemberOf(std::string_view className) const
{
    return className == "CWindow" || ThinkCView::IsMemberOf(className);
}

bool CWindow::IsTrulyVisible() const { return visible_; }

void CWindow::GetOrigin(SInt32* h, SInt32* v) const
{
    *h = 0;
    *v = 0;
}

// One unit larger than the interior on each side: a window 300 wide and 200 high gives {-1, -1,
// 201, 301}.
LongRect CWindow::GetFrame() const { return {-1, -1, height_ + 1, width_ + 1}; }
LongRect CWindow::GetInterior() const { return {0, 0, height_, width_}; }
LongRect CWindow::GetVisibleArea() const { return {0, 0, height_, width_}; }

// The right and bottom edges lie outside: at a width of 300, h runs from 0 to 299.
bool CWindow::Contains(Point windowPoint) const
{
    return windowPoint.h >= 0 && windowPoint.v >= 0 && windowPoint.h < width_ && windowPoint.v < height_;
}

void CWindow::ShowNative(bool show)
{
    if (native_)
        ShowWindow(native_, show ? SW_SHOWNA : SW_HIDE);
}

void CWindow::Show()
{
    if (visible_)
        return;
    visible_ = true;
    if (gScoreDesktop)
        gScoreDesktop->ShowWindow(this);
    else
        ShowNative(true);
    ForgetPreparedView();
}

void CWindow::Hide()
{
    if (!visible_)
        return;
    visible_ = false;
    // A hidden window must not go on receiving keys, so its supervisor becomes the command target.
    if (gCommandTarget == this && GetSupervisor())
        GetSupervisor()->BecomeTarget(true);
    ForgetPreparedView();
    if (gScoreDesktop) {
        gScoreDesktop->HideWindow(this);
    } else {
        // Without a desktop the window has to hide its native window and deactivate itself.
        ShowNative(false);
        Deactivate();
    }
}

void CWindow::Activate()
{
    // A repeated call does nothing, so the director hears of each change once. The views are
    // activated before the director is told; Deactivate tells the director first.
    if (windowActive_)
        return;
    windowActive_ = true;
    if (native_)
        InvalidateRect(native_, nullptr, FALSE);
    ThinkCView::Activate();
    if (auto* director = dynamic_cast<CDirector*>(GetSupervisor()))
        director->WindowActivated(this);
}

void CWindow::Deactivate()
{
    if (!windowActive_)
        return;
    windowActive_ = false;
    if (auto* director = dynamic_cast<CDirector*>(GetSupervisor()))
        director->WindowDeactivated(this);
    ThinkCView::Deactivate();
}

void CWindow::DispatchClick(const EventRecord& event)
{
    Prepare();
    // The caller's event stays global; only this copy is made local. With the client corner at h
    // 100, v 50, a click at h 130, v 70 becomes h 30, v 20. Point lists v first, hence p.y before
    // p.x.
    EventRecord local = event;
    if (native_) {
        POINT p{event.where.h, event.where.v};
        ScreenToClient(native_, &p);
        local.where = {static_cast<SInt16>(p.y), static_cast<SInt16>(p.x)};
    }
    ThinkCView::DispatchClick(local);
}

void CWindow::AdjustCursor(Point globalPoint, RgnHandle mouseRegion)
{
    const Point at = GetGlobalOrigin();
    ThinkCView::AdjustCursor({static_cast<SInt16>(globalPoint.v - at.v), static_cast<SInt16>(globalPoint.h - at.h)},
                             mouseRegion);
}

void CWindow::Prepare()
{
    // Returns at once when this window is already the prepared view, so whoever changes the port,
    // its origin or the window's size must call ForgetPreparedView, or drawing goes on with the
    // old setup.
    if (PreparedView() == this || !port_)
        return;
    SetPort(port_);
    ::SetOrigin(0, 0);
    const Rect all{0, 0, height_, width_};
    ::ClipRect(&all);
    SetPreparedView(this);
}

// With the client corner at h 100, v 50, the frame {10, 20, 30, 60} becomes {60, 120, 80, 160}.
void CWindow::FrameToGlobalRect(const LongRect& frame, Rect* global) const
{
    const Point at = GetGlobalOrigin();
    *global = LongRectToRect({frame.top + at.v, frame.left + at.h, frame.bottom + at.v, frame.right + at.h});
}

Point CWindow::GetGlobalOrigin() const
{
    // Without a native window the place last given to Move stands in for the origin.
    if (!native_)
        return place_;
    POINT p{0, 0};
    ClientToScreen(native_, &p);
    return {static_cast<SInt16>(p.y), static_cast<SInt16>(p.x)};
}

void CWindow::TellDirector()
{
    if (auto* director = dynamic_cast<CDirector*>(GetSupervisor()))
        director->WindowHook(this);
}

void CWindow::SetTitle(ConstStr255Param title)
{
    if (!native_ || !title)
        return;
    // The title is a Pascal string: its first byte is the length and there is no closing zero, so
    // it is copied by length before going to Windows.
    std::string text(reinterpret_cast<const char*>(title + 1), title[0]);
    SetWindowTextA(native_, text.c_str());
}

void CWindow::GetTitle(Str255 title) const
{
    if (!title)
        return;
    char text[256] = "";
    if (native_)
        GetWindowTextA(native_, text, sizeof text);
    // The length has to fit into the one byte at title[0], so 255 characters are the most that can
    // be handed back.
    const size_t length = std::min<size_t>(std::strlen(text), 255);
    title[0] = static_cast<UInt8>(length);
    std::memcpy(title + 1, text, length);
}

void CWindow::SetSizeLimits(const Rect& limits)
{
    // The limits apply to the zoomed state at once, but the window's present size stays until the
    // next ChangeSize. A zoomed state from 10 to 1010 with a greatest width of 800 ends at 810.
    sizeLimits_ = limits;
    // The zoomed state never exceeds the maximum size.
    if (standardState_.right - standardState_.left > limits.right)
        standardState_.right = static_cast<SInt16>(standardState_.left + limits.right);
    if (standardState_.bottom - standardState_.top > limits.bottom)
        standardState_.bottom = static_cast<SInt16>(standardState_.top + limits.bottom);
}

// Differs from Show in not testing visible_, so the show request goes out even when the window
// already counts as visible.
void CWindow::ShowNow()
{
    visible_ = true;
    if (gScoreDesktop)
        gScoreDesktop->ShowWindow(this);
    else
        ShowNative(true);
    ForgetPreparedView();
}

void CWindow::ShowAtRememberedLocation()
{
    if (rememberedLocation_.h == 32767 && rememberedLocation_.v == 32767)
        return;
    if (visible_)
        return;
    visible_ = true;
    // Moved while still hidden, so the window does not appear at its old place first. The native
    // window is shown directly, without the desktop; HideRememberingLocation hides it the same
    // way.
    Move(rememberedLocation_.h, rememberedLocation_.v);
    if (native_)
        ShowWindow(native_, SW_SHOWNA);
    // The place is used up, so another call does nothing until HideRememberingLocation has stored
    // a new one.
    rememberedLocation_ = {32767, 32767};
}

void CWindow::HideRememberingLocation()
{
    if (!visible_)
        return;
    visible_ = false;
    rememberedLocation_ = GetGlobalOrigin();
    if (native_)
        ShowWindow(native_, SW_HIDE);
}

void CWindow::SetShown(bool shown)
{
    if (native_)
        ShowWindow(native_, shown ? SW_SHOWNA : SW_HIDE);
    visible_ = shown;
    ForgetPreparedView();
}

void CWindow::RestoreFloatingPosition()
{
    // Works in turn with SaveFloatingPosition: restoring needs a held place and uses it up, saving
    // needs none to be held. Two saves in a row therefore cannot overwrite the first place.
    // Restoring moves the window but does not show it.
    if (!floating_ || (savedFloatingPosition_.h == 32767 && savedFloatingPosition_.v == 32767))
        return;
    Move(savedFloatingPosition_.h, savedFloatingPosition_.v);
    savedFloatingPosition_ = {32767, 32767};
}

void CWindow::SaveFloatingPosition()
{
    if (!floating_ || !(savedFloatingPosition_.h == 32767 && savedFloatingPosition_.v == 32767))
        return;
    savedFloatingPosition_ = GetGlobalOrigin();
    SetShown(false);
}

void CWindow::SetSavedPosition(Point position)
{
    if (floating_)
        savedFloatingPosition_ = position;
}

void CWindow::Select()
{
    if (gScoreDesktop)
        gScoreDesktop->SelectWindow(this);
    else if (native_)
        BringWindowToTop(native_);
}

void CWindow::Zoom(SInt16 part)
{
    Prepare();
    const Rect all{0, 0, height_, width_};
    EraseRect(&all);
    if (part == kZoomOutPart) {
        userState_ = GetContentRect();
        if (!EmptyRect(&standardState_)) {
            Move(standardState_.left, standardState_.top);
            ChangeSize(static_cast<SInt16>(standardState_.right - standardState_.left),
                       static_cast<SInt16>(standardState_.bottom - standardState_.top), 0);
        }
    } else if (!EmptyRect(&userState_)) {
        Move(userState_.left, userState_.top);
        ChangeSize(static_cast<SInt16>(userState_.right - userState_.left),
                   static_cast<SInt16>(userState_.bottom - userState_.top), 0);
    }
}

// The target is the top left of the client area, not of the frame.
void CWindow::Move(SInt16 h, SInt16 v)
{
    const Point was = GetGlobalOrigin();
    if (native_) {
        RECT outer;
        POINT inset;
        OuterAndInset(native_, &outer, &inset);
        // Windows places a window by its outer frame, so the frame is shifted by the distance the
        // client corner has to go. With the corner at 100, the frame at 92 and a target of 140,
        // the frame goes to 132.
        const int dh = h - was.h, dv = v - was.v;
        SetWindowPos(native_, nullptr, outer.left + dh, outer.top + dv, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        place_ = {v, h};
    }
    // The user state moves with the window.
    if (!EmptyRect(&userState_))
        OffsetRect(&userState_, static_cast<short>(h - was.h), static_cast<short>(v - was.v));
    ForgetPreparedView();
}

void CWindow::ChangeSize(SInt16 width, SInt16 height, SInt16 flags)
{
    // Sizing the native window announces the new size (WM_SIZE) while this call runs; the
    // views follow once, below, so that announcement is not taken again.
    if (gInChangeSize)
        return;
    gInChangeSize = true;
    // Bit 0 of the flags skips the size limits; bit 1 leaves the native window as it is and
    // updates only the views.
    if (!(flags & 1)) {
        // std::clamp needs its upper bound to be no less than the lower one, so the maximum is
        // raised to the minimum when the limits cross.
        width = std::clamp(width, sizeLimits_.left, std::max(sizeLimits_.left, sizeLimits_.right));
        height = std::clamp(height, sizeLimits_.top, std::max(sizeLimits_.top, sizeLimits_.bottom));
    }
    if (!(flags & 2) && native_) {
        RECT outer;
        POINT inset;
        OuterAndInset(native_, &outer, &inset);
        RECT client;
        GetClientRect(native_, &client);
        // SetWindowPos takes the outer size, so the borders and title are added: with an outer
        // width of 316 around a client width of 300, a wanted width of 400 is passed as 416.
        const int extraW = (outer.right - outer.left) - client.right, extraH = (outer.bottom - outer.top) - client.bottom;
        SetWindowPos(native_, nullptr, 0, 0, width + extraW, height + extraH, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Worked out before the fields change. Going from 300 to 400 wide at the same height gives {0,
    // 0, 0, 100}. The views hear of it after the new size is stored, so they can ask the window
    // for it.
    const LongRect delta{0, 0, height - height_, width - width_};
    width_ = width;
    height_ = height;
    ForgetPreparedView();
    if (delta.right || delta.bottom)
        if (CList* views = GetSubviews())
            for (SInt32 i = 1; i <= views->GetCount(); ++i)
                static_cast<ThinkCView*>(views->NthItem(i))->EnclosureChanged(delta);
    ForgetPreparedView();
    gInChangeSize = false;
    // Called after the flag is cleared, so drawing that leads to another size change is not
    // ignored.
    Update();
}

void CWindow::MoveToDesktopPlace()
{
    if (gDecorator)
        gDecorator->PlaceNewWindow(this);
}

void CWindow::Update()
{
    GrafPtr saved = nullptr;
    GetPort(&saved);
    // Forces Prepare to set the port, origin and clip again even if this window was the prepared
    // view.
    ForgetPreparedView();
    Prepare();
    if (visible_ && port_) {
        Rect area{0, 0, height_, width_};
        if (native_) {
            RECT invalid;
            // Asked before BeginUpdate, which clears the pending update region. When nothing is
            // invalid the area is empty and drawing is skipped, but BeginUpdate and EndUpdate
            // still run as a pair.
            if (GetUpdateRect(native_, &invalid, FALSE))
                area = {static_cast<SInt16>(invalid.top), static_cast<SInt16>(invalid.left),
                        static_cast<SInt16>(invalid.bottom), static_cast<SInt16>(invalid.right)};
            else
                area = {0, 0, 0, 0};
            BeginUpdate(port_);
        }
        if (!EmptyRect(&area)) {
            ::ClipRect(&area);
            RGBColor white{0xFFFF, 0xFFFF, 0xFFFF}, black{0, 0, 0};
            // EraseRect fills with the background colour, so white must be set first or the colour
            // left by earlier drawing would show.
            RGBBackColor(&white);
            RGBForeColor(&black);
            EraseRect(&area);
            if (CList* views = GetSubviews())
                for (SInt32 i = 1; i <= views->GetCount(); ++i) {
                    auto* view = static_cast<ThinkCView*>(views->NthItem(i));
                    if (!view->IsTrulyVisible())
                        continue;
                    view->DrawBorderIn(area);
                    SInt32 oh = 0, ov = 0;
                    view->GetOrigin(&oh, &ov);
                    const LongRect visible = view->GetVisibleArea();
                    // A view's visible area is in its own coordinates; taking off its origin gives
                    // window coordinates. A view scrolled to v 100 that shows 100 to 300 lies at 0
                    // to 200. Views that do not meet the area are not drawn.
                    Rect inWindow = LongRectToRect({visible.top - ov, visible.left - oh, visible.bottom - ov, visible.right - oh});
                    Rect part;
                    if (SectRect(&inWindow, &area, &part))
                        view->DrawAll(part);
                }
        }
        if (native_) {
            // The views leave the port at their own origins; the visible region kept by
            // BeginUpdate belongs to the window's origin, so the update ends there. Ended at a
            // view's origin, the region would be put back shifted, and the port would keep that
            // region for good (it no longer follows the window when the window grows).
            SetPort(port_);
            ::SetOrigin(0, 0);
            EndUpdate(port_);
        }
    }
    // The caller's port is current again, so the window no longer counts as prepared.
    SetPort(saved);
    ForgetPreparedView();
}

Rect CWindow::GetContentRect() const
{
    const Point at = GetGlobalOrigin();
    return {at.v, at.h, static_cast<SInt16>(at.v + height_), static_cast<SInt16>(at.h + width_)};
}

Rect CWindow::GetStructureRect() const
{
    if (native_) {
        RECT outer;
        GetWindowRect(native_, &outer);
        return {static_cast<SInt16>(outer.top), static_cast<SInt16>(outer.left), static_cast<SInt16>(outer.bottom),
                static_cast<SInt16>(outer.right)};
    }
    // Without a native window the frame is estimated as 20 above the content and 1 on the other
    // sides: {50, 100, 250, 400} gives {30, 99, 251, 401}.
    const Rect content = GetContentRect();
    return {static_cast<SInt16>(content.top - 20), static_cast<SInt16>(content.left - 1),
            static_cast<SInt16>(content.bottom + 1), static_cast<SInt16>(content.right + 1)};
}

void CWindow::SetNativeWindow(HWND native, bool owned)
{
    // The old handle leaves the registry first; otherwise its events would still reach this
    // object. It is not destroyed here, even if it was owned. A null handle just detaches the
    // window.
    if (native_)
        UnregisterWindowObject(native_);
    native_ = native;
    ownsNative_ = owned && native;
    if (native_) {
        RegisterWindowObject(native_, this);
        // An existing port is kept, so a caller that has made its own port must store it before
        // this call.
        if (!port_)
            port_ = GetNativeWindowPort(native_);
        ReadClientSize();
    }
}

void CWindow::ReadClientSize()
{
    if (!native_)
        return;
    RECT client;
    if (GetClientRect(native_, &client)) {
        // A client rectangle starts at 0, 0, so its right and bottom are the width and height. If
        // the call fails, the last known size stays.
        width_ = static_cast<SInt16>(client.right);
        height_ = static_cast<SInt16>(client.bottom);
    }
}
