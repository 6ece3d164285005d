#include "notation/framework/view_services.h"

#include "notation/framework/CSwitchboard.h"
#include "notation/framework/CZelApp.h"
#include "notation/framework/Collections.h"
#include "notation/framework/FrameworkGlobals.h"
#include "shell/PlatformUtilities.h"
#include "shell/UserInterfaceHooks.h"

#include <cstdlib>

// ---- ThinkCView ---------------------------------------------------------------------------------------

ThinkCView::ThinkCView(ThinkCView* enclosure, CBureaucrat* supervisor) : CBureaucrat(supervisor), enclosure_(enclosure)
{
    if (enclosure_)
        enclosure_->AddSubview(this);
}

ThinkCView::~ThinkCView() = default;

void ThinkCView::Dispose()
{
    DisposeListed(subviews_);
    if (enclosure_)
        enclosure_->RemoveSubview(this);
    enclosure_ = nullptr;
    if (gLastViewClicked == this)
        gLastViewClicked = nullptr;
    CBureaucrat::Dispose();
}

bool ThinkCView::IsMemberOf(std::string_view className) const
{
    return className == "ThinkCView" || CBureaucrat::IsMemberOf(className);
}

CWindow* ThinkCView::GetWindow() { return enclosure_ ? enclosure_->GetWindow() : nullptr; }

bool ThinkCView::IsNearLastClick(Point, Point) { return true; }

void ThinkCView::DoMouseUp(const EventRecord&) {}

ThinkCView* ThinkCView::FindSubview(SInt32 id)
{
    if (id_ == id)
        return this;
    if (subviews_)
        for (SInt32 i = 1; i <= subviews_->GetCount(); ++i)
            if (ThinkCView* found = static_cast<ThinkCView*>(subviews_->NthItem(i))->FindSubview(id))
                return found;
    return nullptr;
}

void ThinkCView::AddSubview(ThinkCView* view) { AddToList(subviews_, view); }
void ThinkCView::RemoveSubview(ThinkCView* view) { RemoveFromList(subviews_, view); }

bool CPane::IsMemberOf(std::string_view className) const
{
    return className == "CPane" || ThinkCView::IsMemberOf(className);
}

// ---- CWindow ----------------------------------------------------------------------------------------------

CWindow::CWindow(CDirector* director, bool floating, SInt16 frameKind)
    : ThinkCView(nullptr, director), floating_(floating), frameKind_(frameKind)
{
    if (auto* desktop = static_cast<CDesktop*>(gScoreDesktop))
        desktop->AddWindow(this);
}

CWindow::~CWindow() = default;

void CWindow::Dispose()
{
    Hide();
    if (native_)
        UnregisterWindowObject(native_);
    if (auto* desktop = static_cast<CDesktop*>(gScoreDesktop))
        desktop->RemoveWindow(this);
    ThinkCView::Dispose();
}

bool CWindow::IsMemberOf(std::string_view className) const
{
    return className == "CWindow" || ThinkCView::IsMemberOf(className);
}

void CWindow::Activate()
{
    if (active_)
        return;
    active_ = true;
    if (auto* director = dynamic_cast<CDirector*>(GetSupervisor()))
        director->WindowActivated(this);
}

void CWindow::Deactivate()
{
    if (!active_)
        return;
    active_ = false;
    if (auto* director = dynamic_cast<CDirector*>(GetSupervisor()))
        director->WindowDeactivated(this);
}

void CWindow::Update() {}

void CWindow::Show() { visible_ = true; }

void CWindow::Hide()
{
    if (!visible_)
        return;
    visible_ = false;
    Deactivate();
}

void CWindow::Move(SInt16 h, SInt16 v)
{
    SInt16 width = static_cast<SInt16>(content_.right - content_.left);
    SInt16 height = static_cast<SInt16>(content_.bottom - content_.top);
    content_ = {v, h, static_cast<SInt16>(v + height), static_cast<SInt16>(h + width)};
}

void CWindow::ChangeSize(SInt16 width, SInt16 height, SInt16)
{
    content_.right = static_cast<SInt16>(content_.left + width);
    content_.bottom = static_cast<SInt16>(content_.top + height);
}

Rect CWindow::GetStructureRect() const
{
    return {static_cast<SInt16>(content_.top - 20), static_cast<SInt16>(content_.left - 1),
            static_cast<SInt16>(content_.bottom + 1), static_cast<SInt16>(content_.right + 1)};
}

void CWindow::SetNativeWindow(HWND native)
{
    if (native_)
        UnregisterWindowObject(native_);
    native_ = native;
    if (native_)
        RegisterWindowObject(native_, this);
}

// ---- CDesktop ------------------------------------------------------------------------------------------------

CDesktop::CDesktop() : ThinkCView(nullptr, gScoreApplication) {}
CDesktop::~CDesktop() = default;

bool CDesktop::IsMemberOf(std::string_view className) const
{
    return className == "CDesktop" || ThinkCView::IsMemberOf(className);
}

void CDesktop::Prepare() {}

void CDesktop::AdjustCursor(Point, RgnHandle) { ShowArrowCursor(); }

void CDesktop::DispatchClick(const EventRecord&) {}

void CDesktop::AddWindow(CWindow* window) { AddToList(windows_, window); }
void CDesktop::RemoveWindow(CWindow* window) { RemoveFromList(windows_, window); }

CWindow* CDesktop::GetTopWindow() const
{
    if (windows_)
        for (SInt32 i = 1; i <= windows_->GetCount(); ++i)
            if (auto* window = static_cast<CWindow*>(windows_->NthItem(i)); window->IsVisible())
                return window;
    return nullptr;
}

SInt32 CDesktop::CountWindows() const { return windows_ ? windows_->GetCount() : 0; }

bool CZelDesktop::IsMemberOf(std::string_view className) const
{
    return className == "CZelDesktop" || CDesktop::IsMemberOf(className);
}

bool CZelDesktop::IsNearLastClick(Point previous, Point current)
{
    return std::abs(previous.h - current.h) < 5 && std::abs(previous.v - current.v) < 5;
}

// ---- CZelClipboard ----------------------------------------------------------------------------------------

CZelClipboard::CZelClipboard(CDirectorOwner* supervisor) : CDirector(supervisor) {}

bool CZelClipboard::IsMemberOf(std::string_view className) const
{
    return className == "CZelClipboard" || CDirector::IsMemberOf(className);
}

bool CZelClipboard::Close(bool) { return true; }

void CZelClipboard::Show() {}

void ToolBarKeyDown(UInt8, UInt8, const EventRecord&) {}

void ForgetPreparedView() {}
