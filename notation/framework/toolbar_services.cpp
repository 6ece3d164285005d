/*
 * Draws a grey strip across the top of the window, with a black line along its lower edge, and
 * ignores key presses.
 */
#include "notation/framework/toolbar_services.h"

#include "notation/framework/CZelWindow.h"

// ---- CToolBar -------------------------------------------------------------------------------------------

CToolBar::CToolBar(ThinkCView* window, CBureaucrat* supervisor)
    : CQDPane(window, supervisor, 1, kToolBarHeight, 0, 0, kSizeElastic, kSizeFollowTop)
{
    // Fits the width alone, so the strip keeps kToolBarHeight.
    FitToEnclosureFrame(true, false);
}

bool CToolBar::IsMemberOf(std::string_view className) const
{
    return className == "CToolBar" || CQDPane::IsMemberOf(className);
}

void CToolBar::DrawContent(const Rect&)
{
    const Rect r = FrameToLocalRect(frame_);
    const RGBColor face{0xE000, 0xE000, 0xE000}, black{0, 0, 0};
    RGBForeColor(&face);
    PaintRect(&r);
    RGBForeColor(&black);
    // The line lies on the strip's last pixel row, inside its own frame.
    MoveTo(r.left, static_cast<SInt16>(r.bottom - 1));
    LineTo(static_cast<SInt16>(r.right - 1), static_cast<SInt16>(r.bottom - 1));
}

void ToolBarKeyDown(UInt8, UInt8, const EventRecord&) {}
