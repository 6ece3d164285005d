/*
 * Keeps two window lists and their front pointers in step with the native window order and with
 * activation. A click goes through gFindWindow, which turns the screen point into a part and a
 * framework window; DispatchClick then selects the window, passes the click on or drops it with a
 * beep. SelectWindow, ShowWindow and HideWindow change the native window first, then the order or
 * the front pointers, and then hand activation from the old front window to the new one. The lists
 * count from 1 and may be null, and modal-style windows at the front of the regular list hold the
 * other regular ones back.
 */
#include "notation/framework/CZelDesktop.h"

#include "notation/framework/CDirector.h"
#include "notation/framework/CSwitchboard.h"
#include "notation/framework/CWindow.h"
#include "notation/framework/CZelApp.h"
#include "notation/framework/Collections.h"
#include "notation/framework/FrameworkGlobals.h"
#include "notation/framework/NotationGeometry.h"
#include "notation/framework/NotationAlerts.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/WindowKinds.h"

#include <cstdlib>

namespace {

// The part of the native window under a global point, as the Mac names it.
SInt16 NativeFindWindow(Point where, CWindow** window)
{
    *window = nullptr;
    // A Point holds v before h, a POINT x before y: v 40, h 100 becomes x 100, y 40.
    const POINT at{where.h, where.v};
    HWND native = WindowFromPoint(at);
    if (!native)
        return kInDesk;
    // A child control of a framework window belongs to it.
    for (HWND w = native; w; w = GetParent(w))
        if (CWindow* found = FindWindowObject(w)) {
            *window = found;
            // The hit test below must ask the framework window itself, not the child control found
            // under the point.
            native = w;
            break;
        }
    if (!*window)
        return kInDesk;
    // WM_NCHITTEST takes screen coordinates, so the point goes in unconverted. Codes not listed,
    // such as HTCLIENT or a plain side border, count as content.
    switch (SendMessageA(native, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y))) {
    case HTCAPTION: return kInDrag;
    case HTBOTTOMRIGHT:
    case HTGROWBOX: return kInGrow;
    case HTMENU: return kInMenuBar;
    case HTSYSMENU: return kInSysWindow;
    default: return kInContent;
    }
}

CDesktop::FindWindowRoutine gFindWindow = NativeFindWindow;

bool IsNotationNative(HWND native)
{
    CWindow* window = native ? FindWindowObject(native) : nullptr;
    return window && window->IsMemberOf("CZelWindow");
}

// The shell's front program window.
HWND GetTopNativeWindow()
{
    const WindowRecord* front = FrontWindowRecord();
    return front ? front->window : nullptr;
}

void SendNativeWindowBehindOthers(HWND native)
{
    if (native)
        SetWindowPos(native, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// To the front, or just behind the given window.
void BringNativeWindowToFront(HWND native, HWND behind)
{
    if (!native)
        return;
    // SetWindowPos puts the window directly below the given one without activating it, whereas
    // BringWindowToTop also activates a top-level window.
    if (behind)
        SetWindowPos(native, behind, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    else
        BringWindowToTop(native);
}

}  // namespace

void CDesktop::SetFindWindowRoutine(FindWindowRoutine routine) { gFindWindow = routine ? routine : NativeFindWindow; }

CDesktop::CDesktop() : ThinkCView(nullptr, gScoreApplication)
{
    // The bounds are read once, so the frame, the point test and the cursor region keep the screen
    // size found here.
    GetMainScreenRect(&bounds_);
    visible_ = true;
    active_ = true;
    wantsClicks_ = true;
}

CDesktop::~CDesktop() = default;

bool CDesktop::IsMemberOf(std::string_view className) const
{
    return className == "CDesktop" || ThinkCView::IsMemberOf(className);
}

void CDesktop::Dispose()
{
    windows_.reset();
    floatingWindows_.reset();
    // The front pointers do not own their windows and are cleared with the lists, so that none is
    // left pointing at a window its director has ended.
    topWindow_ = topFloating_ = nullptr;
    ThinkCView::Dispose();
}

LongRect CDesktop::GetFrame() const { return RectToLongRect(bounds_); }

LongRect CDesktop::GetVisibleArea() const { return RectToLongRect(bounds_); }

bool CDesktop::Contains(Point point) const { return PtInRect(point, &bounds_); }

void CDesktop::Show()
{
    if (visible_)
        return;
    visible_ = true;
    for (CList* list : {floatingWindows_.get(), windows_.get()})
        if (list)
            for (SInt32 i = 1; i <= list->GetCount(); ++i)
                static_cast<CWindow*>(list->NthItem(i))->Show();
}

void CDesktop::Hide()
{
    if (!visible_)
        return;
    visible_ = false;
    for (CList* list : {windows_.get(), floatingWindows_.get()})
        if (list)
            for (SInt32 i = 1; i <= list->GetCount(); ++i)
                static_cast<CWindow*>(list->NthItem(i))->Hide();
}

void CDesktop::Activate()
{
    if (active_)
        return;
    active_ = true;
    // All floating windows become active together, but of the regular ones only the front one:
    // with two floating and three regular windows, at most three are activated.
    if (floatingWindows_)
        for (SInt32 i = 1; i <= floatingWindows_->GetCount(); ++i)
            static_cast<CWindow*>(floatingWindows_->NthItem(i))->Activate();
    if (topWindow_)
        topWindow_->Activate();
}

void CDesktop::Deactivate()
{
    if (!active_)
        return;
    active_ = false;
    if (floatingWindows_)
        for (SInt32 i = 1; i <= floatingWindows_->GetCount(); ++i)
            static_cast<CWindow*>(floatingWindows_->NthItem(i))->Deactivate();
    if (topWindow_)
        topWindow_->Deactivate();
}

void CDesktop::Beep(UInt32 hertz, UInt32 milliseconds)
{
    // The count is what BeepCount answers. The scope operator below picks the Windows function;
    // without it this method would call itself endlessly.
    ++beeps_;
    ::Beep(hertz, milliseconds);
}

void CDesktop::DispatchClick(const EventRecord& event)
{
    CWindow* window = nullptr;
    const SInt16 part = gFindWindow(event.where, &window);
    // A modal-style front window takes clicks on itself and lets menu bar clicks through; a click
    // on any other window, floating ones included, or on the desk is dropped.
    if (topWindow_ && topWindow_ != window && topWindow_->IsModalStyle() && part != kInMenuBar) {
        Beep(800, 100);
        return;
    }
    switch (part) {
    case kInDesk:
        if (topWindow_ && topWindow_->IsModalStyle()) {
            Beep(800, 100);
            return;
        }
        Prepare();
        DoClick(LongPoint{event.where.v, event.where.h}, event.modifiers, event.when);
        return;
    case kInContent: {
        if (!window)
            return;
        // A floating window can be active without being the shell's front window, so its place in
        // the native order is tested as well.
        const bool behind = !window->IsActive() ||
                            (window->IsFloating() && window->GetNativeWindow() != GetTopNativeWindow());
        if (behind) {
            SelectWindow(window);
            // A window that does not take the first click only comes to the front.
            if (!window->TakesFirstClick())
                return;
            // SelectWindow returns early for a window that is already the front one, so activation
            // is asked for here too.
            window->Activate();
        }
        if (window->WantsClicks()) {
            // Pending redraws are done first, so the click is handled against an up-to-date
            // screen.
            UpdateAllWindows();
            window->DispatchClick(event);
        } else {
            DoClick(LongPoint{event.where.v, event.where.h}, event.modifiers, event.when);
        }
        return;
    }
    case kInDrag:
        if (window)
            DragWindow(window, event.where);
        return;
    case kInGrow:
        if (window)
            window->Grow(event.where);
        return;
    default: return;
    }
}

bool CDesktop::IsNearLastClick(Point previous, Point current)
{
    // The limit is exclusive: from (100, 100), a click at (104, 96) is near and one at (105, 100)
    // is not.
    return std::abs(previous.h - current.h) < 5 && std::abs(previous.v - current.v) < 5;
}

void CDesktop::AdjustCursor(Point where, RgnHandle mouseRegion)
{
    if (gModalLevel != 0)
        return;
    CWindow* window = nullptr;
    const SInt16 part = gFindWindow(where, &window);
    if ((part == kInContent || part == kInGrow) && window) {
        // The window sets its own cursor only while its director is active; over an inactive one,
        // or one whose supervisor is no director, the arrow is shown.
        auto* director = dynamic_cast<CDirector*>(window->GetSupervisor());
        if (director && director->IsActive()) {
            window->AdjustCursor(where, mouseRegion);
            return;
        }
        SetViewCursor(where, mouseRegion);
    } else if (part != kInMenuBar) {
        SetViewCursor(where, mouseRegion);
    }
}

void CDesktop::SetViewCursor(Point, RgnHandle mouseRegion)
{
    SetScoreCursor(kScoreArrowCursor);
    if (!mouseRegion)
        return;
    // The cursor stays the arrow over the desk: all of it but the top window's content, with
    // the floating windows' frames in it and their contents out again.
    RectRgn(mouseRegion, &bounds_);
    RgnHandle part = NewRgn();
    if (topWindow_) {
        const Rect content = topWindow_->GetContentRect();
        RectRgn(part, &content);
        DiffRgn(mouseRegion, part, mouseRegion);
    }
    if (topFloating_ && floatingWindows_)
        for (SInt32 i = 1; i <= floatingWindows_->GetCount(); ++i) {
            auto* floating = static_cast<CWindow*>(floatingWindows_->NthItem(i));
            if (!floating->IsVisible())
                continue;
            // The frame is added before the content is taken out, which leaves just the border. A
            // 100 by 60 window with a 96 by 40 content leaves 6000 - 3840 = 2160 pixels. This also
            // restores a border lying over the top window's content, which was removed above.
            const Rect structure = floating->GetStructureRect(), content = floating->GetContentRect();
            RectRgn(part, &structure);
            UnionRgn(mouseRegion, part, mouseRegion);
            RectRgn(part, &content);
            DiffRgn(mouseRegion, part, mouseRegion);
        }
    DisposeRgn(part);
}

void CDesktop::Prepare() { ForgetPreparedView(); }

void CDesktop::AddWindow(CWindow* window)
{
    if (!window)
        return;
    // Adding does not touch the front pointers; a window gets there through ShowWindow or
    // SelectWindow. IsFloating must give the same answer in RemoveWindow, which uses it to choose
    // the list.
    if (window->IsFloating()) {
        if (!floatingWindows_)
            floatingWindows_ = MakeObject<CList>();
        floatingWindows_->Prepend(window);
    } else {
        AddToList(windows_, window);
    }
}

void CDesktop::RemoveWindow(CWindow* window)
{
    if (!window)
        return;
    // Hiding comes while the window is still listed, so HideWindow can hand the front place and
    // activation on. The front pointers are looked up again only after the removal, so this window
    // cannot be found once more.
    if (window->IsVisible())
        HideWindow(window);
    Owned<CList>& list = window->IsFloating() ? floatingWindows_ : windows_;
    RemoveFromList(list, window);
    if (topWindow_ == window)
        topWindow_ = FirstVisible(windows_.get());
    if (topFloating_ == window)
        topFloating_ = FirstVisible(floatingWindows_.get());
}

CWindow* CDesktop::FirstVisible(const CList* list)
{
    if (list)
        for (SInt32 i = 1; i <= list->GetCount(); ++i)
            if (auto* window = static_cast<CWindow*>(list->NthItem(i)); window->IsVisible())
                return window;
    return nullptr;
}

void CDesktop::MoveToFront(CList* list, CWindow* window, SInt32 at)
{
    // Index 0 means the window is not in the list, which is then left as it is.
    if (!list || list->FindIndex(window) == 0)
        return;
    list->MoveToIndex(window, std::max<SInt32>(1, at));
}

CWindow* CDesktop::FindModalWindow(bool* visible) const
{
    CWindow* found = nullptr;
    if (visible)
        *visible = false;
    if (windows_)
        for (SInt32 i = 1; i <= windows_->GetCount(); ++i) {
            auto* window = static_cast<CWindow*>(windows_->NthItem(i));
            // The first window of another style ends the search. With modal A, modal B and plain C
            // in front-first order the answer is B, and the visible flag is B's, even if A
            // differs.
            if (!window->IsModalStyle())
                break;
            found = window;
            if (visible)
                *visible = window->IsVisible();
        }
    return found;
}

void CDesktop::FindTopFloating() { topFloating_ = FirstVisible(floatingWindows_.get()); }

void CDesktop::SelectWindow(CWindow* window)
{
    if (!window)
        return;
    // The notation windows that the shell brought to the front go behind the others again.
    bool notationWasFront = false;
    // Each pass sends one window to the back. The limit of 8 ends the loop even when the shell
    // keeps naming a notation window as its front one.
    for (int guard = 0; guard < 8 && IsNotationNative(GetTopNativeWindow()); ++guard) {
        notationWasFront = true;
        SendNativeWindowBehindOthers(GetTopNativeWindow());
    }
    bool modalVisible = false;
    CWindow* modal = FindModalWindow(&modalVisible);
    if (window->IsFloating()) {
        if (window == topFloating_)
            return;
        // A floating window stays natively below a modal one, though it still moves to the front
        // of its own list.
        BringNativeWindowToFront(window->GetNativeWindow(), modal ? modal->GetNativeWindow() : nullptr);
        MoveToFront(floatingWindows_.get(), window, 1);
        window->Show();
        topFloating_ = window;
        return;
    }
    if (window == topWindow_)
        return;
    BringNativeWindowToFront(window->GetNativeWindow(), nullptr);
    // A plain window goes no further than just behind the modal ones: with modal windows at 1 and
    // 2, one at 5 moves to 3. A modal found here also proves that windows_ exists.
    const bool behindModal = modal && !window->IsModalStyle();
    MoveToFront(windows_.get(), window, behindModal ? windows_->FindIndex(modal) + 1 : 1);
    // The visible modal window keeps the front place and activation; only the order behind it has
    // changed.
    if (behindModal && modalVisible)
        return;
    CWindow* previous = topWindow_;
    topWindow_ = window;
    // After a notation window was in front, only the directors' active marks are switched, without
    // calling Deactivate or Activate.
    if (notationWasFront) {
        if (previous)
            if (auto* director = dynamic_cast<CDirector*>(previous->GetSupervisor()))
                director->MarkActive(false);
        if (auto* director = dynamic_cast<CDirector*>(window->GetSupervisor()))
            director->MarkActive(true);
        return;
    }
    if (previous)
        previous->Deactivate();
    // Inside a modal level the director is activated directly instead of going through the window.
    if (gModalLevel != 0) {
        if (auto* director = dynamic_cast<CDirector*>(window->GetSupervisor()))
            director->Activate();
    } else {
        window->Activate();
    }
}

void CDesktop::ShowWindow(CWindow* window)
{
    if (!window)
        return;
    window->ShowNative(true);
    if (window->IsFloating()) {
        window->Activate();
        topFloating_ = FirstVisible(floatingWindows_.get());
        return;
    }
    CWindow* previous = topWindow_;
    // The front window is looked up after the native showing. A window shown behind another
    // visible one does not become the front window, so activation stays where it is.
    topWindow_ = FirstVisible(windows_.get());
    if (topWindow_ == window) {
        if (previous && previous != window)
            previous->Deactivate();
        window->Activate();
    }
}

void CDesktop::HideWindow(CWindow* window)
{
    if (!window)
        return;
    window->ShowNative(false);
    if (window->IsFloating()) {
        if (window == topFloating_)
            topFloating_ = FirstVisible(floatingWindows_.get());
        return;
    }
    // The window gives up activation even when it is not the front one; only the loss of the front
    // window calls for a successor.
    window->Deactivate();
    if (window != topWindow_)
        return;
    topWindow_ = FirstVisible(windows_.get());
    if (!topWindow_)
        return;
    // When the shell's front window is a notation window, that one comes forward.
    HWND front = GetTopNativeWindow();
    if (IsNotationNative(front)) {
        BringNativeWindowToFront(front, nullptr);
        // IsNotationNative has just found a window object for this native window, so the lookup
        // cannot give null here.
        if (auto* director = dynamic_cast<CDirector*>(FindWindowObject(front)->GetSupervisor()))
            director->MarkActive(true);
    } else {
        topWindow_->Activate();
    }
}

void CDesktop::DragWindow(CWindow*, Point) { Beep(500, 300); }

void CDesktop::UpdateAllWindows()
{
    for (CList* list : {windows_.get(), floatingWindows_.get()})
        if (list)
            for (SInt32 i = 1; i <= list->GetCount(); ++i) {
                auto* window = static_cast<CWindow*>(list->NthItem(i));
                RECT dirty{};
                // Only the answer matters, not the rectangle: it is zero when nothing waits to be
                // redrawn. FALSE keeps the background from being erased by the question, and the
                // waiting area stays for Update.
                if (HWND native = window->GetNativeWindow(); native && GetUpdateRect(native, &dirty, FALSE))
                    window->Update();
            }
}

SInt32 CDesktop::CountWindows() const
{
    // Hidden windows count too, and a list not yet made counts as 0.
    return (windows_ ? windows_->GetCount() : 0) + (floatingWindows_ ? floatingWindows_->GetCount() : 0);
}

bool CFWDesktop::IsMemberOf(std::string_view className) const
{
    return className == "CFWDesktop" || CDesktop::IsMemberOf(className);
}

bool CZelDesktop::IsMemberOf(std::string_view className) const
{
    // Each class tests its own name and then asks its base, so a CZelDesktop answers true to
    // "CZelDesktop", "CFWDesktop" and "CDesktop" alike.
    return className == "CZelDesktop" || CFWDesktop::IsMemberOf(className);
}
