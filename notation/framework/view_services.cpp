/*
 * Keeps the list of open windows for the desktop and finds the frontmost visible one, while
 * clicks, preparation and the clipboard's display do nothing. Windows are added and removed
 * through the desktop, whose list may be null, so readers test it first.
 */
#include "notation/framework/view_services.h"

#include "notation/framework/CSwitchboard.h"
#include "notation/framework/CZelApp.h"
#include "notation/framework/Collections.h"
#include "notation/framework/FrameworkGlobals.h"
#include "shell/PlatformUtilities.h"
#include "shell/UserInterfaceHooks.h"

#include <cstdlib>

// ---- CDesktop ------------------------------------------------------------------------------------------------

CDesktop::CDesktop() : ThinkCView(nullptr, gScoreApplication) {}
// Defined here because the header merely declares CList, whose full type is needed to release the
// list.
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
    // The list counts from 1 and runs front first, so the first visible window found is the top
    // one.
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
    // Both distances must be below 5: a click at 10, 10 is near 14, 14 but not 15, 10.
    return std::abs(previous.h - current.h) < 5 && std::abs(previous.v - current.v) < 5;
}

// ---- CZelClipboard ----------------------------------------------------------------------------------------

CZelClipboard::CZelClipboard(CDirectorOwner* supervisor) : CDirector(supervisor) {}

bool CZelClipboard::IsMemberOf(std::string_view className) const
{
    return className == "CZelClipboard" || CDirector::IsMemberOf(className);
}

// Answers true, so a quitting sequence is not held up, though nothing is closed.
bool CZelClipboard::Close(bool) { return true; }

void CZelClipboard::Show() {}

void ToolBarKeyDown(UInt8, UInt8, const EventRecord&) {}

