#pragma once
// The least of the tool bar that the notation window is built with: a strip along the window's
// top. The tool palette proper replaces this file.

#include "notation/framework/Views.h"

class CToolBar : public CQDPane {
public:
    CToolBar(ThinkCView* window, CBureaucrat* supervisor);
    bool IsMemberOf(std::string_view className) const override;
    void DrawContent(const Rect& area) override;
};
