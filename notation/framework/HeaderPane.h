#pragma once
// A header strip: it draws a rule one pixel above its bottom and leaves the rest of its drawing,
// and its clicks, to the director that owns it.

#include "notation/framework/Views.h"

// What a header's supervisor draws in it and does with a click on it.
class HeaderOwner {
public:
    virtual ~HeaderOwner() = default;
    virtual void DrawHeader(const Rect& area) = 0;
    virtual void ClickHeader(LongPoint where) = 0;
};

class CStdHeaderPane : public CQDPane {
public:
    using CQDPane::CQDPane;
    bool IsMemberOf(std::string_view className) const override;
    void DrawContent(const Rect& area) override;
    void ClickContent(LongPoint where) override;

private:
    HeaderOwner* Owner() const;
};
