#pragma once
// A pane's border: which edges are drawn (or a whole frame with an optional shadow, an oval, a
// rounded rectangle), with what pen and pattern, and how far outside the pane's frame it lies.
// The enclosure draws it around the pane before the pane draws itself.

#include "notation/framework/CObject.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

// Sides: bits 0 left, 1 top, 2 right, 3 bottom; the whole frame, an oval, a rounded rectangle.
constexpr SInt32 kBorderLeft = 1, kBorderTop = 2, kBorderRight = 4, kBorderBottom = 8;
constexpr SInt32 kBorderFrame = 15, kBorderOval = 16, kBorderRoundRect = 32;

class CPaneBorder : public CObject {
public:
    // A whole frame of a 1 x 1 black pen, no shadow (its offsets 2), no margin.
    explicit CPaneBorder(SInt32 sides = kBorderFrame);
    bool IsMemberOf(std::string_view className) const override;

    void SetPattern(const Pattern& pattern) { pattern_ = pattern; }
    void GetPattern(Pattern* pattern) const { *pattern = pattern_; }
    // Any sides but the whole frame take the shadow away.
    void SetSides(SInt32 sides);
    SInt32 GetSides() const { return sides_; }
    void SetPenSize(SInt16 width, SInt16 height);
    void GetPenSize(SInt16* width, SInt16* height) const;
    // A whole frame with a shadow of these offsets.
    void SetShadow(SInt16 left, SInt16 top, SInt16 right, SInt16 bottom);
    void GetShadow(SInt16* left, SInt16* top, SInt16* right, SInt16* bottom) const;
    bool HasShadow() const { return hasShadow_; }
    // A rounded rectangle of that corner size.
    void SetOval(SInt16 width, SInt16 height);
    void GetOval(SInt16* width, SInt16* height) const;
    // How far the border lies outside the frame, each edge's offset added to it.
    void SetMargin(const Rect& margin) { margin_ = margin; }
    void GetMargin(Rect* margin) const { *margin = margin_; }

    // A border description of a 'PBrd' resource: big-endian 16-bit values in this order: the
    // pattern's resource id (0 the default black), the sides, the pen width and height, the
    // shadow's four offsets (taken when the last two are positive), the oval's size (taken with
    // the rounded-rectangle side) and the margin (top, left, bottom, right). A missing resource,
    // or one too short for all of it, leaves the border as it is.
    void LoadBorder(ResID id);
    void TakeBorderDescription(const UInt8* bytes, size_t size);

    // The frame grows to the rectangle the border covers: the margin, then the pen outside it
    // on the edges drawn, and the shadow below and right of a framed one.
    void CalcBorderRect(Rect* rect) const;
    // Draws the border around the frame (current port, local coordinates); the pen is normal
    // afterwards.
    void DrawBorder(const Rect& frame) const;

protected:
    ~CPaneBorder() override = default;

private:
    SInt32 sides_ = kBorderFrame;
    SInt16 penWidth_ = 1, penHeight_ = 1;
    SInt16 shadowLeft_ = 2, shadowTop_ = 2, shadowRight_ = 2, shadowBottom_ = 2;
    bool hasShadow_ = false;
    SInt16 ovalWidth_ = 16, ovalHeight_ = 16;
    Pattern pattern_{};
    Rect margin_{0, 0, 0, 0};
};
