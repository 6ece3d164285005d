/*
 * Works out screen positions for windows and the size of document windows. PlaceNewWindow uses the
 * stored cascade place and then advances it, so the fields always describe the next window, not
 * the last one. CentreWindow computes its place from the window's own frame and leaves the cascade
 * alone.
 */
#include "notation/framework/CDecorator.h"

#include "notation/framework/FrameworkGlobals.h"
#include "notation/framework/NotationGeometry.h"
#include "notation/framework/CWindow.h"
#include "notation/framework/CZelDesktop.h"

namespace {
constexpr SInt16 kCascadeLeft = 4;
constexpr SInt16 kCascadeTopAllowance = 22;
constexpr SInt16 kCascadeLength = 5;
}  // namespace

CDecorator::CDecorator()
{
    RestartCascade();
    Rect screen;
    GetMainScreenRect(&screen);
    // On a 1024 by 768 screen with a menu bar of 20 this gives 1024 - 40 = 984 across and 768 - 42
    // - 68 = 658 down.
    standardWidth_ = static_cast<SInt16>(screen.right - screen.left - 4 - 36);
    standardHeight_ = static_cast<SInt16>(screen.bottom - screen.top - (kCascadeTopAllowance + GetMenuBarHeight()) - 68);
}

bool CDecorator::IsMemberOf(std::string_view className) const
{
    return className == "CDecorator" || CObject::IsMemberOf(className);
}

void CDecorator::RestartCascade()
{
    cascadeStep_ = 1;
    nextLeft_ = kCascadeLeft;
    nextTop_ = static_cast<SInt16>(kCascadeTopAllowance + GetMenuBarHeight());
}

void CDecorator::PlaceAndSize(CWindow* window)
{
    PlaceNewWindow(window);
    window->ChangeSize(standardWidth_, standardHeight_, 0);
}

void CDecorator::PlaceNewWindow(CWindow* window)
{
    auto* desktop = static_cast<CDesktop*>(gScoreDesktop);
    if (!desktop || desktop->CountWindows() <= 2)
        RestartCascade();
    window->Move(nextLeft_, nextTop_);
    ++windowsPlaced_;
    // With a menu bar of 20 the five places, left then top, are (4, 42), (12, 58), (20, 74), (28,
    // 90) and (36, 106); the fifth is placed at step 5, which resets the cascade.
    if (cascadeStep_ >= kCascadeLength) {
        RestartCascade();
    } else {
        nextLeft_ = static_cast<SInt16>(nextLeft_ + 8);
        nextTop_ = static_cast<SInt16>(nextTop_ + 16);
        ++cascadeStep_;
    }
}

void CDecorator::CentreWindow(CWindow* window)
{
    Rect frame = window->GetStructureRect();
    Rect content = window->GetContentRect();
    Rect screen;
    GetMainScreenRect(&screen);
    SInt16 menuBar = GetMenuBarHeight();
    SInt32 width = frame.right - frame.left, height = frame.bottom - frame.top;
    SInt32 left = screen.left + (screen.right - screen.left - width) / 2;
    SInt32 free = screen.bottom - screen.top - menuBar - height;
    // With a menu bar of 20 and 400 pixels free on a screen whose top is 0, a modal-style frame
    // starts at 20 + 133 = 153 and any other at 220.
    SInt32 top = screen.top + menuBar + free / (window->IsModalStyle() ? 3 : 2);
    // The place was computed for the whole frame, so the content's offset within the frame is
    // added to get the corner that Move is given.
    window->Move(static_cast<SInt16>(left + (content.left - frame.left)),
                 static_cast<SInt16>(top + (content.top - frame.top)));
}
