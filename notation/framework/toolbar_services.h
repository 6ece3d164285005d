#pragma once
// The least of the tool bar that the notation window is built with: a strip along the window's
// top. The tool palette proper replaces this file.

#include "notation/framework/Views.h"
#include "platform/toolbox/MacEvents.h"

class CToolBar : public CQDPane {
public:
    CToolBar(ThinkCView* window, CBureaucrat* supervisor);
    bool IsMemberOf(std::string_view className) const override;
    void DrawContent(const Rect& area) override;
};

// The tool bar's keyboard shortcuts (none until the tool bar's buttons exist).
void ToolBarKeyDown(UInt8 character, UInt8 keyCode, const EventRecord& event);
