/*
 * Draws the rule, then hands drawing and clicks to the supervisor if it is a HeaderOwner; with any
 * other supervisor only the rule appears and clicks do nothing.
 */
#include "notation/framework/HeaderPane.h"

bool CStdHeaderPane::IsMemberOf(std::string_view className) const
{
    return className == "CStdHeaderPane" || CQDPane::IsMemberOf(className);
}

HeaderOwner* CStdHeaderPane::Owner() const { return dynamic_cast<HeaderOwner*>(GetSupervisor()); }

void CStdHeaderPane::DrawContent(const Rect& area)
{
    const Rect frame = FrameToLocalRect(frame_);
    const auto rule = static_cast<SInt16>(frame.bottom - 2);
    MoveTo(std::max(area.left, frame.left), rule);
    // LineTo draws its end point, so it stops one pixel inside the right edge.
    LineTo(static_cast<SInt16>(std::min(area.right, frame.right) - 1), rule);
    if (HeaderOwner* owner = Owner())
        owner->DrawHeader(area);
}

void CStdHeaderPane::ClickContent(LongPoint where)
{
    if (HeaderOwner* owner = Owner())
        owner->ClickHeader(where);
}
