/*
 * Works out and draws the border around a pane from its side bits, pen, pattern, margin and
 * optional shadow. The values come from the setters or from a resource that LoadBorder hands to
 * TakeBorderDescription, which applies them through those same setters. DrawBorder first calls
 * CalcBorderRect and then draws inside the rectangle it returns, so the two must agree on where
 * the pen and the shadow lie. A shadow exists only together with the whole frame, a rule that
 * SetSides and SetShadow keep between them.
 */
#include "notation/framework/PaneBorder.h"

#include <cstring>

#include "notation/framework/FrameworkHelpers.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"

CPaneBorder::CPaneBorder(SInt32 sides)
{
    SetSides(sides);
    Pattern black;
    GetQDGlobalsBlack(&black);
    SetPattern(black);
}

void CPaneBorder::LoadBorder(ResID id)
{
    Handle h = GetResource(FourCharCode("PBrd"), id);
    if (!h || !*h) return;
    TakeBorderDescription(reinterpret_cast<const UInt8*>(*h), static_cast<size_t>(GetHandleSize(h)));
    ReleaseResource(h);
}

void CPaneBorder::TakeBorderDescription(const UInt8* bytes, size_t size)
{
    // All fourteen values must be present, 28 bytes in all; shorter data changes nothing.
    constexpr size_t kValues = 14;
    if (!bytes || size < kValues * 2) return;
    SInt16 v[kValues];
    // Each value is put together high byte first whatever the machine's byte order, and the cast
    // restores the sign: the bytes FF FE give -2. All are copied before the pattern is loaded, so
    // the source bytes are not read again after that call.
    for (size_t i = 0; i < kValues; ++i) v[i] = static_cast<SInt16>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    if (v[0] != 0) {
        // The pattern's handle is detached and so is disposed here; one smaller than a Pattern
        // leaves the present pattern.
        if (Handle pattern = GetDetachedPattern(v[0])) {
            if (GetHandleSize(pattern) >= static_cast<Size>(sizeof(Pattern))) std::memcpy(&pattern_, *pattern, sizeof(Pattern));
            DisposeHandle(pattern);
        }
    }
    SetSides(v[1]);
    SetPenSize(v[2], v[3]);
    // SetShadow turns the sides into the whole frame, so a description with a shadow overrides its
    // own side bits and the oval size below is then skipped.
    if (v[6] > 0 && v[7] > 0) SetShadow(v[4], v[5], v[6], v[7]);
    if (sides_ & kBorderRoundRect) {
        ovalWidth_ = v[8];
        ovalHeight_ = v[9];
    }
    margin_ = Rect{v[10], v[11], v[12], v[13]};
}

bool CPaneBorder::IsMemberOf(std::string_view className) const
{
    return className == "CPaneBorder" || CObject::IsMemberOf(className);
}

void CPaneBorder::SetSides(SInt32 sides)
{
    sides_ = sides;
    // Choosing the whole frame keeps a shadow that is already set but does not bring back one that
    // was dropped.
    if (sides != kBorderFrame)
        hasShadow_ = false;
}

void CPaneBorder::SetPenSize(SInt16 width, SInt16 height)
{
    penWidth_ = width;
    penHeight_ = height;
}

void CPaneBorder::GetPenSize(SInt16* width, SInt16* height) const
{
    *width = penWidth_;
    *height = penHeight_;
}

void CPaneBorder::SetShadow(SInt16 left, SInt16 top, SInt16 right, SInt16 bottom)
{
    sides_ = kBorderFrame;
    hasShadow_ = true;
    shadowLeft_ = left;
    shadowTop_ = top;
    shadowRight_ = right;
    shadowBottom_ = bottom;
}

void CPaneBorder::GetShadow(SInt16* left, SInt16* top, SInt16* right, SInt16* bottom) const
{
    *left = shadowLeft_;
    *top = shadowTop_;
    *right = shadowRight_;
    *bottom = shadowBottom_;
}

void CPaneBorder::SetOval(SInt16 width, SInt16 height)
{
    SetSides(kBorderRoundRect);
    ovalWidth_ = width;
    ovalHeight_ = height;
}

void CPaneBorder::GetOval(SInt16* width, SInt16* height) const
{
    *width = ovalWidth_;
    *height = ovalHeight_;
}

namespace {

// Sums are held at the 16-bit limits, so that 32760 + 20 gives 32767 and does not wrap to a
// negative coordinate that would turn the rectangle inside out.
short Add16(SInt32 a, SInt32 b)
{
    const SInt32 sum = a + b;
    return static_cast<short>(sum < -32768 ? -32768 : sum > 32767 ? 32767 : sum);
}

}  // namespace

void CPaneBorder::CalcBorderRect(Rect* r) const
{
    // Margins are added with their sign: a negative top or left moves that edge outward, a
    // positive bottom or right does.
    r->top = Add16(r->top, margin_.top);
    r->left = Add16(r->left, margin_.left);
    r->bottom = Add16(r->bottom, margin_.bottom);
    r->right = Add16(r->right, margin_.right);
    if (sides_ == kBorderFrame || sides_ == kBorderOval || sides_ == kBorderRoundRect) {
        // With a 1 x 1 pen and shadow offsets of 2, a frame of 10, 10, 50, 50 grows to 9, 9, 53,
        // 53.
        r->top = Add16(r->top, -penHeight_);
        r->left = Add16(r->left, -penWidth_);
        r->bottom = Add16(r->bottom, penHeight_ + (hasShadow_ ? shadowBottom_ : 0));
        r->right = Add16(r->right, penWidth_ + (hasShadow_ ? shadowRight_ : 0));
        return;
    }
    if (sides_ & kBorderLeft)
        r->left = Add16(r->left, -penWidth_);
    if (sides_ & kBorderTop)
        r->top = Add16(r->top, -penHeight_);
    if (sides_ & kBorderRight)
        r->right = Add16(r->right, penWidth_);
    if (sides_ & kBorderBottom)
        r->bottom = Add16(r->bottom, penHeight_);
}

void CPaneBorder::DrawBorder(const Rect& frame) const
{
    Rect r = frame;
    CalcBorderRect(&r);
    PenPat(&pattern_);
    PenSize(penWidth_, penHeight_);
    if (sides_ == kBorderFrame) {
        Rect framed = r;
        if (hasShadow_) {
            // The shadow's share is taken off again, so the frame line itself ends at 51 in a
            // rectangle that reaches 53.
            framed.right = Add16(framed.right, -shadowRight_);
            framed.bottom = Add16(framed.bottom, -shadowBottom_);
        }
        FrameRect(&framed);
        if (hasShadow_) {
            // Two thick lines: down the right edge from the shadow's top offset, along the
            // bottom from its left offset.
            const Rect right{Add16(framed.top, shadowTop_), framed.right, r.bottom, r.right};
            const Rect bottom{framed.bottom, Add16(framed.left, shadowLeft_), r.bottom, r.right};
            PaintRect(&right);
            PaintRect(&bottom);
        }
    } else if (sides_ == kBorderRoundRect) {
        FrameRoundRect(&r, ovalWidth_, ovalHeight_);
    } else if (sides_ == kBorderOval) {
        FrameOval(&r);
    } else {
        // The QuickDraw pen hangs below and to the right of its position, so the right and bottom
        // lines start one pen size inside the edge to stay within the rectangle.
        const short right = Add16(r.right, -penWidth_), bottom = Add16(r.bottom, -penHeight_);
        if (sides_ & kBorderLeft) {
            MoveTo(r.left, r.top);
            LineTo(r.left, bottom);
        }
        if (sides_ & kBorderTop) {
            MoveTo(r.left, r.top);
            LineTo(right, r.top);
        }
        if (sides_ & kBorderRight) {
            MoveTo(right, r.top);
            LineTo(right, bottom);
        }
        if (sides_ & kBorderBottom) {
            MoveTo(r.left, bottom);
            LineTo(right, bottom);
        }
    }
    PenNormal();
}
