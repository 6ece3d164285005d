/*
 * Draws music notation into the current QuickDraw port: text, glyphs, lines, boxes, beams, slurs,
 * braces, arrows and icons. The larger shapes are built from small wrappers that pass pen, text
 * and colour settings to the port and remember some of them. PenSize turns line widths into whole
 * pixels, and shapes that widen the pen set it back to one pixel afterwards. Clip, text state and
 * colours are saved on fixed-size stacks whose pushes and pops must pair. Glyph bounds and rotated
 * fonts are cached per artist; gArtist is the shared instance.
 */
#include "notation/framework/CArtist.h"

#include "notation/framework/CZelApp.h"
#include "notation/framework/NotationEnvironment.h"
#include "notation/framework/NotationGeometry.h"
#include "notation/framework/ScorePrefs.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "platform/win32/Windows.h"
#include "shell/SkinPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

CArtist* gArtist = nullptr;
// Follows the percent of gArtist while there is one, and holds the value by itself while there is
// none.
SInt16 gArtistScale = 100;
SInt16 gSmallTextFont = 0;
// The rule, connector, stem and staff-line widths are in units of which kOnePixel make one pixel.
// gHeadWidth and gStemPixels are added straight to coordinates, so they are whole pixels.
SInt16 gRuleWidth = 172;
SInt16 gConnectorWidth = 144;
SInt16 gStemWidth = 144;
SInt16 gStaffLineWidth = 144;
SInt16 gHeadWidth = 0;
SInt16 gStemPixels = 1;
bool gPrinting = false;
bool gDragFeedback = false;

namespace {

constexpr ResType kPatternListType = FourCharCode("PAT#");
constexpr ResType kSmallIconType = FourCharCode("SICN");
constexpr ResType kIconType = FourCharCode("ICON");
constexpr ResType kPictureType = FourCharCode("PICT");
constexpr SInt16 kPatternList = 400;
constexpr SInt16 kBracePicture = 1128;
constexpr SInt16 kPopupTriangleIcon = 2600;

// Music-font glyphs that the artist itself draws or measures.
constexpr UInt8 kHeadGlyph = 't';          // the note head; its width is gHeadWidth
constexpr UInt8 kChordSharpGlyph = 33, kChordFlatGlyph = 34;
constexpr UInt8 kBraceTopGlyph = 62, kBraceBottomGlyph = 63;
constexpr UInt8 kTrillGlyph = 162, kTrillColumnGlyph = 172;
constexpr UInt8 kRuleGlyph = 187;          // always drawn as a line
// The barline glyphs the music font lacks, drawn as filled bars: a thick line, thick then thin
// (a start repeat), thin then thick (an end repeat), and the two repeat dots.
constexpr UInt8 kThickBarGlyph = 188, kStartRepeatGlyph = 189, kEndRepeatGlyph = 190, kRepeatDotsGlyph = 191;
constexpr UInt8 kDotGlyph = 199;


GrafPtr CurrentPort()
{
    GrafPtr port = nullptr;
    GetPort(&port);
    return port;
}

// The codes 188 to 191 stand for drawn barlines just in the music font; in another font they are
// ordinary characters, so callers test the font as well as the code.
bool MusicFontCurrent()
{
    GrafPtr port = CurrentPort();
    return port && port->txFont == gMusicFont;
}

bool IsDrawnBarGlyph(UInt8 ch) { return ch >= kThickBarGlyph && ch <= kRepeatDotsGlyph; }

// The parts of the drawn barline glyphs at the port's text size (a staff space is 3/8 of it).
struct BarGlyphForm {
    SInt16 thick, thin, gap, dot, space;
};
BarGlyphForm BarGlyphFormNow()
{
    GrafPtr port = CurrentPort();
    // Without a port or a set text size, 12 is assumed. At size 24 a space is 24 * 3 / 8 = 9,
    // which makes the thick bar 4, the gap 3 and the dot 3 pixels; the minimum of 2 keeps the
    // parts visible at small sizes.
    const SInt32 size = port && port->txSize > 0 ? port->txSize : 12;
    const SInt32 space = std::max<SInt32>(2, size * 3 / 8);
    return {static_cast<SInt16>(std::max<SInt32>(2, space / 2)), static_cast<SInt16>(std::max(1, gRuleWidth / kOnePixel)),
            static_cast<SInt16>(std::max<SInt32>(2, space / 3)), static_cast<SInt16>(std::max<SInt32>(2, space * 2 / 5)),
            static_cast<SInt16>(space)};
}

// The widths must add up to what PaintBarGlyph paints, since DrawGlyphColumn subtracts them to
// align a glyph on its right edge.
SInt16 BarGlyphWidth(UInt8 ch)
{
    const BarGlyphForm f = BarGlyphFormNow();
    switch (ch) {
    case kThickBarGlyph: return f.thick;
    case kStartRepeatGlyph:
    case kEndRepeatGlyph: return static_cast<SInt16>(f.thick + f.gap + f.thin);
    default: return f.dot;
    }
}

// The two repeat dots of glyph 191 lie in the spaces beside the middle line of a staff whose
// bottom line is at the baseline v.
void PaintRepeatDots(SInt16 h, SInt16 v)
{
    const BarGlyphForm f = BarGlyphFormNow();
    // Counted in half spaces, so the dots are centred 1.5 and 2.5 spaces above the baseline,
    // either side of the middle line at 2. With a space of 9 the centres are v - 13 and v - 22.
    for (const SInt32 spaces2 : {3, 5}) {
        const SInt32 centre = v - f.space * spaces2 / 2;
        const Rect dot{static_cast<SInt16>(centre - f.dot / 2), h, static_cast<SInt16>(centre - f.dot / 2 + f.dot),
                       static_cast<SInt16>(h + f.dot)};
        ::PaintOval(&dot);
    }
}

// A drawn barline glyph from top to bottom with its left edge at h.
void PaintBarGlyph(SInt16 h, SInt16 top, SInt16 bottom, UInt8 ch)
{
    const BarGlyphForm f = BarGlyphFormNow();
    // A Rect leaves out its bottom row, hence bottom + 1 to make the bar reach the row at bottom.
    const auto bar = [&](SInt32 left, SInt32 width) {
        const Rect r{top, static_cast<SInt16>(left), static_cast<SInt16>(bottom + 1), static_cast<SInt16>(left + width)};
        ::PaintRect(&r);
    };
    switch (ch) {
    case kThickBarGlyph: bar(h, f.thick); break;
    case kStartRepeatGlyph:
        bar(h, f.thick);
        bar(h + f.thick + f.gap, f.thin);
        break;
    case kEndRepeatGlyph:
        bar(h, f.thin);
        bar(h + f.thin + f.gap, f.thick);
        break;
    default: PaintRepeatDots(h, bottom); break;
    }
}

// Rounds down but never below 1, so that a line thinner than a pixel still shows.
SInt16 Pixels(SInt16 width) { return static_cast<SInt16>(std::max(1, width / kOnePixel)); }

// QuickDraw leaves out a rectangle's right column and bottom row, while callers of FrameBox mean
// them to be covered. A right of 20 becomes 21, so column 20 is drawn.
Rect Inclusive(const Rect& r)
{
    return {r.top, r.left, static_cast<SInt16>(r.bottom + 1), static_cast<SInt16>(r.right + 1)};
}

// The pixels of a 1-bit image (rows of rowBytes bytes, most significant bit first) that are set,
// as a region at (h, v).
RgnHandle BitsRegion(const UInt8* bits, int rowBytes, int width, int height, SInt16 h, SInt16 v)
{
    RgnHandle all = NewRgn();
    RgnHandle run = NewRgn();
    // Each row is cut into runs of set pixels, and every run is joined to the region as a
    // rectangle one pixel high. This takes far fewer unions than going pixel by pixel.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width;) {
            // Column 10, for example, is in byte 1 of its row at shift 7 - 2 = 5.
            auto set = [&](int col) { return (bits[y * rowBytes + col / 8] >> (7 - col % 8)) & 1; };
            while (x < width && !set(x))
                ++x;
            const int start = x;
            while (x < width && set(x))
                ++x;
            // Clear pixels at the end of a row leave start equal to x, which is no run.
            if (x > start) {
                SetRectRgn(run, static_cast<short>(h + start), static_cast<short>(v + y), static_cast<short>(h + x),
                           static_cast<short>(v + y + 1));
                UnionRgn(all, run, all);
            }
        }
    DisposeRgn(run);
    // The caller owns the region and must dispose it.
    return all;
}

// Copies a 1-bit image to the port with a source transfer mode, in the fore colour on the back
// colour.
void CopyBitsWithMode(const UInt8* bits, int rowBytes, int width, int height, SInt16 h, SInt16 v, SInt16 mode)
{
    RgnHandle set = BitsRegion(bits, rowBytes, width, height, h, v);
    const Rect box{v, h, static_cast<SInt16>(v + height), static_cast<SInt16>(h + width)};
    PenState pen;
    GetPenState(&pen);
    // PaintRgn and PaintRect use the pen's own pattern and mode, so a pattern left in the pen
    // would show in the image. The caller's pen is put back at the end.
    PenNormal();
    // The low three bits alone decide, so a pattern mode such as patCopy (8) acts as its source
    // counterpart srcCopy (0).
    switch (mode & 7) {
    case srcCopy:
        EraseRect(&box);
        PaintRgn(set);
        break;
    case srcXor: InvertRgn(set); break;
    case srcBic: EraseRgn(set); break;
    case notSrcCopy: {
        // The inverse image is made by painting the whole box and then erasing the set pixels out
        // of it.
        PaintRect(&box);
        EraseRgn(set);
        break;
    }
    default: PaintRgn(set); break;  // srcOr and the rest
    }
    SetPenState(&pen);
    DisposeRgn(set);
}

}  // namespace

// ---- Construction -------------------------------------------------------------------------------------

CArtist::CArtist()
{
    const RGBColor table[7] = {{0xFFFF, 0xFFFF, 0xFFFF}, {0xEEBC, 0xEEBC, 0xEEBC}, {0xDDDD, 0xDDDD, 0xDDDD},
                               {0xBBBB, 0xBBBB, 0xBBBB}, {0, 0, 0},             {0x8000, 0x8000, 0x8000},
                               {0x3333, 0xCD44, 0xFFFF}};
    // As many bytes as the member array holds are copied, so the table must have as many entries
    // as that array. SetForeColorIndex and SetBackColorIndex pick colours by their place in it.
    std::memcpy(colors, table, sizeof colors);
    std::memset(backColorStack, 0, sizeof backColorStack);
    std::memset(foreColorStack, 0, sizeof foreColorStack);
    std::memset(clipStack, 0, sizeof clipStack);
    std::memset(textStateStack, 0, sizeof textStateStack);
    std::memset(deviceRects, 0, sizeof deviceRects);
    std::memset(patterns, 0, sizeof patterns);
    const Pattern fixed[5] = {{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                              {{0, 0, 0, 0, 0, 0, 0, 0}},
                              {{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}},
                              {{0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}},
                              {{0x80, 0x20, 0x80, 0x20, 0x80, 0x20, 0x80, 0x20}}};
    std::memcpy(patterns, fixed, sizeof fixed);
    // Entries 5 to 9 from the pattern list's second pattern on, as far as the list reaches.
    if (Handle list = GetResource(kPatternListType, kPatternList)) {
        const Size bytes = GetHandleSize(list);
        const auto* p = reinterpret_cast<const UInt8*>(*list);
        // The list starts with a big-endian 16-bit count, followed by eight bytes for each
        // pattern.
        const int count = bytes >= 2 ? (p[0] << 8 | p[1]) : 0;
        for (int k = 0; k < 5; ++k) {
            const int index = k + 1;  // the list's pattern k + 2, counted from 1
            // For k = 0 the pattern starts at byte 10 and the list must hold 18 bytes. When the
            // list ends early, the remaining entries stay zero from the memset above.
            if (index >= count || 2 + 8 * (index + 1) > bytes)
                break;
            std::memcpy(patterns[5 + k].pat, p + 2 + 8 * index, 8);
        }
    }
}

CArtist::~CArtist()
{
    // DrawRotatedText puts the old font back into the device context after each use, so none of
    // these is still selected there when it is deleted.
    for (auto& [key, fontHandle] : rotatedFonts_)
        DeleteObject(static_cast<HFONT>(fontHandle));
}

// A Point holds v before h, so the corners go in as top, left and bottom, right.
bool CArtist::IsMono(const Rect& rect) { return IsMonochromeScreen({rect.top, rect.left}, {rect.bottom, rect.right}); }

// ---- State ---------------------------------------------------------------------------------------------

void CArtist::SetDeviceRects(const Rect& a, const Rect& b)
{
    deviceRects[0] = a;
    deviceRects[1] = b;
}

void CArtist::Flush() {}

void CArtist::PushClip()
{
    // All four state stacks work this way: a push on a full stack or a pop on an empty one leaves
    // the array and the port alone and counts a fault. The depth is the index of the next free
    // entry, so the last pushed value is at depth - 1.
    if (clipDepth >= kArtistStackDepth) {
        ++stackFaults_;
        return;
    }
    // What is kept is the bounding rectangle of the clip region, not its shape. DrawGlyphColumn
    // saves the region itself instead.
    GetClipRect(&clipStack[clipDepth++]);
}

void CArtist::PopClip()
{
    if (clipDepth <= 0) {
        ++stackFaults_;
        return;
    }
    ClipRect(clipStack[--clipDepth]);
}

void CArtist::PushTextState()
{
    if (textStateDepth >= kArtistStackDepth) {
        ++stackFaults_;
        return;
    }
    GetTextState(&textStateStack[textStateDepth++]);
}

void CArtist::PopTextState()
{
    if (textStateDepth <= 0) {
        ++stackFaults_;
        return;
    }
    // Going through the setters also brings the font, size and face fields back in step with the
    // port.
    SetTextStateRec(textStateStack[--textStateDepth]);
}

void CArtist::PushBackColor()
{
    if (backColorDepth >= kArtistStackDepth) {
        ++stackFaults_;
        return;
    }
    GetBackColor(&backColorStack[backColorDepth++]);
}

void CArtist::PopBackColor()
{
    if (backColorDepth <= 0) {
        ++stackFaults_;
        return;
    }
    RGBBackColor(&backColorStack[--backColorDepth]);
}

void CArtist::PushForeColor()
{
    if (foreColorDepth >= kArtistStackDepth) {
        ++stackFaults_;
        return;
    }
    GetForeColor(&foreColorStack[foreColorDepth++]);
}

void CArtist::PopForeColor()
{
    if (foreColorDepth <= 0) {
        ++stackFaults_;
        return;
    }
    RGBForeColor(&foreColorStack[--foreColorDepth]);
}

// ---- Text ----------------------------------------------------------------------------------------------

void CArtist::DrawChar(UInt8 ch)
{
    // The repeat dots can be painted from the pen position alone, taken as the left edge and the
    // staff's bottom line. The other drawn barlines need a top and a bottom, which DrawGlyphColumn
    // gives them.
    if (ch == kRepeatDotsGlyph && MusicFontCurrent()) {
        Point pen;
        ::GetPen(&pen);
        PaintRepeatDots(pen.h, pen.v);
        return;
    }
    DrawCharOutlined(ch);
}

void CArtist::DrawCharAt(SInt16 h, SInt16 v, UInt8 ch)
{
    MoveTo(h, v);
    DrawChar(ch);
}

void CArtist::DrawString(const char* text)
{
    if (!text)
        return;
    // A Str255 keeps its length in one byte, so text beyond 255 characters is not drawn.
    const size_t length = std::min<size_t>(std::strlen(text), 255);
    GrafPtr port = CurrentPort();
    // The cast matters where char is signed, since a negative value would never compare as 0x80 or
    // more. Music-font text with such a byte is handed to DrawText as it stands, without the
    // Pascal copy made below.
    const bool high = std::any_of(text, text + length, [](char c) { return static_cast<UInt8>(c) >= 0x80; });
    if (port && port->txFont == gMusicFont && high) {
        ::DrawText(text, 0, static_cast<short>(length));
        return;
    }
    Str255 copy;
    copy[0] = static_cast<UInt8>(length);
    std::memcpy(copy + 1, text, length);
    ::DrawString(copy);
}

void CArtist::DrawStringAt(SInt16 h, SInt16 v, const char* text)
{
    MoveTo(h, v);
    DrawString(text);
}

void CArtist::DrawStringCentered(SInt16 h, SInt16 v, const char* text)
{
    // Text 21 pixels wide starts at h - 10 and so covers ten pixels on either side of h.
    DrawStringAt(static_cast<SInt16>(h - (StringWidth(text) - 1) / 2), v, text);
}

void CArtist::DrawStringRight(SInt16 h, SInt16 v, const char* text)
{
    // The + 1 puts the last pixel column on h itself: text 21 pixels wide starts at h - 20.
    DrawStringAt(static_cast<SInt16>(h - StringWidth(text) + 1), v, text);
}

void CArtist::DrawNumberAt(SInt16 h, SInt16 v, SInt16 n)
{
    // The longest 16-bit number, -32768, takes six characters and the terminator, so eight bytes
    // are enough.
    char text[8];
    std::snprintf(text, sizeof text, "%d", n);
    DrawStringAt(h, v, text);
}

void CArtist::DrawNumberCentered(SInt16 h, SInt16 v, SInt16 n)
{
    char text[8];
    std::snprintf(text, sizeof text, "%d", n);
    DrawStringCentered(h, v, text);
}

void CArtist::DrawNumberRight(SInt16 h, SInt16 v, SInt16 n)
{
    char text[8];
    std::snprintf(text, sizeof text, "%d", n);
    DrawStringRight(h, v, text);
}

// ---- Lines and shapes -------------------------------------------------------------------------------------

void CArtist::Move(SInt16 dh, SInt16 dv) { ::Move(dh, dv); }
void CArtist::MoveTo(SInt16 h, SInt16 v) { ::MoveTo(h, v); }
void CArtist::LineTo(SInt16 h, SInt16 v) { ::LineTo(h, v); }

void CArtist::ThickLine(SInt16 fromH, SInt16 fromV, SInt16 toH, SInt16 toV, SInt16 width)
{
    PenWidth(width);
    Line(fromH, fromV, toH, toV);
    // One pixel is the resting pen width that other methods count on. The width the caller had
    // before is not restored.
    PenWidth(kOnePixel);
}

void CArtist::Line(SInt16 fromH, SInt16 fromV, SInt16 toH, SInt16 toV)
{
    MoveTo(fromH, fromV);
    LineTo(toH, toV);
}

void CArtist::StyledLine(SInt16 fromH, SInt16 fromV, SInt16 toH, SInt16 toV, SInt16 style)
{
    if (style == 1)
        PenPattern(5);
    else if (style == 2) {
        PenPattern(3);
        // Clearing the low bit ends the line on an even column, so 37 becomes 36.
        toH = static_cast<SInt16>(toH & ~1);
    }
    Line(fromH, fromV, toH, toV);
    PenPattern(0);
}

void CArtist::GrayLine(SInt16 fromH, SInt16 fromV, SInt16 toH, SInt16 toV)
{
    // The line may run in any direction, so the ends are sorted first to give IsMono a proper
    // rectangle.
    const Rect span{std::min(fromV, toV), std::min(fromH, toH), std::max(fromV, toV), std::max(fromH, toH)};
    if (IsMono(span)) {
        PenPattern(2);
        Line(fromH, fromV, toH, toV);
        PenPattern(0);
        return;
    }
    SetForeColorIndex(kArtistGrey);
    Line(fromH, fromV, toH, toV);
    // Black is set whatever colour was there before; a caller that draws in another colour must
    // set it again.
    SetForeColorIndex(kArtistBlack);
}

void CArtist::GrayFrame(const Rect& rect)
{
    PenPattern(2);
    FrameBox(rect);
    PenPattern(0);
}

void CArtist::FrameBox(const Rect& rect) { FrameRect(Inclusive(rect)); }
void CArtist::EraseRect(const Rect& rect) { ::EraseRect(&rect); }
void CArtist::FillOval(const Rect& rect, SInt16 pattern) { ::FillOval(&rect, &PatternAt(pattern)); }
void CArtist::FillRect(const Rect& rect, SInt16 pattern) { ::FillRect(&rect, &PatternAt(pattern)); }

void CArtist::FillRoundRect(const Rect& rect, SInt16 ovalWidth, SInt16 ovalHeight, SInt16 pattern)
{
    ::FillRoundRect(&rect, ovalWidth, ovalHeight, &PatternAt(pattern));
}

void CArtist::EraseGray(const Rect& rect)
{
    if (IsMono(rect)) {
        FillRect(rect, 2);
        return;
    }
    // Erasing fills with the back colour, so the grey is made the back colour for just this one
    // call.
    PushBackColor();
    SetBackColorIndex(kArtistGrey);
    EraseRect(rect);
    PopBackColor();
}

void CArtist::EraseWhite(const Rect& rect)
{
    if (IsMono(rect)) {
        FillRect(rect, 1);
        return;
    }
    PushBackColor();
    SetBackColorIndex(kArtistWhite);
    EraseRect(rect);
    PopBackColor();
}

void CArtist::DimRect(const Rect& rect)
{
    PenState pen;
    GetPenState(&pen);
    // The pattern is set directly, not through PenPattern, so patternIndex does not change.
    // SetPenState then returns the pen to the pattern that patternIndex still names.
    PenPat(&patterns[2]);
    ::PenMode(patBic);
    PaintRect(&rect);
    SetPenState(&pen);
}

void CArtist::FrameRect(const Rect& rect) { ::FrameRect(&rect); }
void CArtist::FrameRoundRect(const Rect& rect, SInt16 w, SInt16 h) { ::FrameRoundRect(&rect, w, h); }
void CArtist::FrameOval(const Rect& rect) { ::FrameOval(&rect); }
void CArtist::InvertRect(const Rect& rect) { ::InvertRect(&rect); }
void CArtist::InvertRoundRect(const Rect& rect, SInt16 w, SInt16 h) { ::InvertRoundRect(&rect, w, h); }

// Moves a highlight from one rectangle to another by treating just the strips where they differ.
// If the old one covers columns 0 to 10 and the new one 5 to 15 on the same rows, HiliteRect is
// called for 0 to 5 and for 10 to 15. Columns 5 to 10 stay lit without flicker.
void CArtist::HiliteChange(const Rect& oldRect, const Rect& newRect)
{
    Rect both;
    // Rectangles with nothing in common have no part to spare, so each is treated whole.
    if (!SectRect(&oldRect, &newRect, &both)) {
        HiliteRect(oldRect);
        HiliteRect(newRect);
        return;
    }
    Rect old = oldRect, now = newRect;
    if (old.left < now.left)
        HiliteRect({old.top, old.left, old.bottom, now.left});
    else if (old.right > now.right)
        HiliteRect({old.top, now.right, old.bottom, old.right});
    // The side strip is done, so the old rectangle is cut to the shared columns. Otherwise the
    // strip above or below would treat the corner a second time and undo it.
    old.left = both.left;
    old.right = both.right;
    if (old.top < now.top)
        HiliteRect({old.top, old.left, now.top, old.right});
    else if (old.bottom > now.bottom)
        HiliteRect({now.bottom, old.left, old.bottom, old.right});
    if (now.left < both.left)
        HiliteRect({now.top, now.left, now.bottom, both.left});
    else if (now.right > both.right)
        HiliteRect({now.top, both.right, now.bottom, now.right});
    now.left = both.left;
    now.right = both.right;
    if (now.top < both.top)
        HiliteRect({now.top, now.left, both.top, now.right});
    else if (now.bottom > both.bottom)
        HiliteRect({both.bottom, now.left, now.bottom, now.right});
}

void CArtist::HiliteRect(const Rect& rect)
{
    if (EmptyRect(&rect))
        return;
    PenState pen;
    GetPenState(&pen);
    ::PenMode(kProgramHiliteMode);
    PaintRect(&rect);
    SetPenState(&pen);
}

// Fills with the highlight colour, unlike HiliteRect, which paints in the highlight mode and so
// depends on what is already there. It covers whatever the rectangle held, so it belongs before
// the content.
void CArtist::HiliteFill(const Rect& rect)
{
    if (IsMono(rect)) {
        FillRect(rect, 0);
        return;
    }
    RGBColor hilite;
    LMGetHiliteRGB(&hilite);
    PushBackColor();
    RGBBackColor(&hilite);
    EraseRect(rect);
    PopBackColor();
}

void CArtist::FrameArc(const Rect& rect, SInt16 startAngle, SInt16 arcAngle) { ::FrameArc(&rect, startAngle, arcAngle); }

void CArtist::DrawPictureData(const void* bytes, SInt32 length, const Rect& rect, bool erase)
{
    // The picture reader checks the header and the image it carries; data that is neither
    // draws nothing. The copy has room beyond the data, as the picture form expects.
    if (!bytes || length <= 0)
        return;
    // DrawPicture takes a handle, so the caller's bytes are copied into one. The caller keeps its
    // own data, and the copy is gone on return.
    Handle copy = NewHandle(length + 10);
    if (!copy)
        return;
    std::memcpy(*copy, bytes, static_cast<size_t>(length));
    std::memset(*copy + length, 0, 10);
    if (erase)
        EraseRect(rect);
    DrawPicture(reinterpret_cast<PicHandle>(copy), &rect);
    DisposeHandle(copy);
}

void CArtist::ClipRect(const Rect& rect) { ::ClipRect(&rect); }

void CArtist::GetClipRect(Rect* rect)
{
    if (!rect)
        return;
    RgnHandle clip = NewRgn();
    GetClip(clip);
    GetRegionBounds(clip, rect);
    DisposeRgn(clip);
}

void CArtist::SetResolution(SInt16, SInt16) {}
void CArtist::SetOrigin(SInt16 h, SInt16 v) { ::SetOrigin(h, v); }

// ---- Text state ---------------------------------------------------------------------------------------------

void CArtist::TextFont(SInt16 fontNumber)
{
    ::TextFont(fontNumber);
    // The font, size and face fields repeat what was last set through this class; GetTextState
    // falls back on them when there is no port.
    font = fontNumber;
}

void CArtist::TextSize(SInt16 textSize)
{
    // A scaled-down size can come out as 0, which would not mean a tiny size to QuickDraw but its
    // default one.
    textSize = std::max<SInt16>(textSize, 1);
    ::TextSize(textSize);
    size = textSize;
}

void CArtist::TextFace(SInt16 textFace)
{
    ::TextFace(textFace);
    face = textFace;
}

void CArtist::TextMode(SInt16 mode) { ::TextMode(mode); }
void CArtist::GetPen(Point* point) { ::GetPen(point); }
void CArtist::PenMode(SInt16 mode) { ::PenMode(mode); }

void CArtist::PenNormal()
{
    ::PenNormal();
    // The port's pen is solid again, and the index must say so. With the old index kept, a later
    // PenPattern for that pattern would be skipped although the pen no longer has it.
    patternIndex = 0;
}

void CArtist::PenPattern(SInt16 index)
{
    // Indexes outside 0 to 9 are ignored, and so is the pattern already in the pen. The second
    // test holds as long as pen patterns are changed through here or put back after a direct
    // change.
    if (index < 0 || index > 9 || index == patternIndex)
        return;
    PenPat(&patterns[index]);
    patternIndex = index;
}

void CArtist::PenSize(SInt16 width, SInt16 height) { ::PenSize(Pixels(width), Pixels(height)); }

void CArtist::PenShade(SInt16 shade)
{
    // The pattern index kept is the pattern set, so that a later PenPattern is not skipped
    // for a pattern that is not in the pen.
    switch (shade) {
    case 0: PenPattern(0); break;
    case 1: PenPattern(5); break;
    case 2: PenPattern(3); break;
    default: break;
    }
}

void CArtist::PenWidth(SInt16 width) { PenSize(width, width); }

void CArtist::GetTextState(ArtistTextState* state)
{
    if (!state)
        return;
    // The port's values come first, because code that sets them without this class does not update
    // the fields.
    GrafPtr port = CurrentPort();
    *state = port ? ArtistTextState{port->txFont, port->txSize, port->txFace} : ArtistTextState{font, size, face};
}

void CArtist::SetTextState(SInt16 fontNumber, SInt16 textSize, SInt16 textFace)
{
    TextFont(fontNumber);
    TextSize(textSize);
    TextFace(textFace);
}

void CArtist::SetTextStateRec(const ArtistTextState& state) { SetTextState(state.font, state.size, state.face); }

void CArtist::SetTextStateScaled(const ArtistTextState& state)
{
    // The size alone is scaled: 24 at 75 percent becomes 18.
    SetTextState(state.font, Scale(state.size), state.face);
}

void CArtist::TextSizePercent(SInt16 percent, SInt16 textSize)
{
    // Zero stands for no percentage given and means full size. The result is cut to a whole
    // number, so 80 percent of 24 is 19.
    if (percent == 0)
        percent = 100;
    TextSize(static_cast<SInt16>(static_cast<SInt32>(textSize) * percent / 100));
}

void CArtist::MusicFont(SInt16 textSize) { SetTextState(gMusicFont, textSize, 0); }
void CArtist::SmallTextFont() { SetTextState(gSmallTextFont, 7, 0); }

void CArtist::ApplyTextStyle()
{
    TextFont(gCurrentTextFont.font);
    TextSize(gCurrentTextFont.size);
}

SInt16 CArtist::CharWidth(UInt8 ch)
{
    // These glyphs are painted and not taken from the font, so the width has to come from the
    // painted form for alignment to be right.
    if (IsDrawnBarGlyph(ch) && MusicFontCurrent())
        return BarGlyphWidth(ch);
    return ::CharWidth(ch);
}

SInt16 CArtist::TextWidth(const char* bytes, SInt16 length)
{
    if (!bytes || length <= 0 || length >= 256)
        return 0;
    return ::TextWidth(bytes, 0, length);
}

SInt16 CArtist::StringWidth(const char* text)
{
    if (!text)
        return 0;
    // Cut at 255 like the text in DrawString, so the width measured is that of the part drawn.
    return TextWidth(text, static_cast<SInt16>(std::min<size_t>(std::strlen(text), 255)));
}

SInt32 CArtist::GetMusicMetrics(SInt16* glyphWidth, SInt16* secondMetric, SInt16 measureSize)
{
    GrafPtr port = CurrentPort();
    const SInt16 current = port ? port->txSize : size;
    // A measureSize of 0, or the size already set, measures without touching the port. Otherwise
    // the size is switched for the measurement and put back before returning.
    const bool change = measureSize != 0 && measureSize != current;
    if (change)
        TextSize(measureSize);
    const SInt16 used = change ? measureSize : current;
    const SInt16 width = CharWidth(kHeadGlyph);
    const SInt32 stem = gScorePrefs ? gScorePrefs->stemThickness : 172;
    const SInt32 staff = gStaffSize > 0 ? gStaffSize : 16;
    // The stem thickness grows with the text size against the staff size: 172 at size 24 on a
    // staff of 16 gives (4128 + 11) / 16 = 258. This is in kOnePixel units, and secondMetric
    // receives the same width in whole pixels, at least 1.
    const SInt32 result = (stem * used + 11) / staff;
    if (change)
        TextSize(current);
    if (glyphWidth)
        *glyphWidth = width;
    if (secondMetric)
        *secondMetric = static_cast<SInt16>(std::max<SInt32>(1, result / kOnePixel));
    return result;
}

SInt16 CArtist::Distance(Point p1, Point p2) { return static_cast<SInt16>(::Distance(p1, p2)); }
void CArtist::GetFontInfo(FontInfo* info) { ::GetFontInfo(info); }

// ---- Music-font constructs ----------------------------------------------------------------------------------

void CArtist::DrawGlyphColumn(SInt16 h, SInt16 top, SInt16 bottom, UInt8 glyph, SInt16 step, bool alignRight)
{
    if (glyph == kRuleGlyph) {
        PenWidth(gRuleWidth);
        // The pen hangs to the right of its position, so a rule two pixels wide starts at h - 1 to
        // end on h.
        if (alignRight)
            h = static_cast<SInt16>(h + 1 - Pixels(gRuleWidth));
        // The pen also hangs below its position; the line stops short by the rule's height so that
        // it does not run past bottom.
        Line(h, top, h, static_cast<SInt16>(bottom - gRuleWidth / kOnePixel));
        PenWidth(kOnePixel);
        return;
    }
    if (alignRight)
        h = static_cast<SInt16>(h + 1 - CharWidth(glyph));
    if (IsDrawnBarGlyph(glyph) && MusicFontCurrent()) {
        PaintBarGlyph(h, top, bottom, glyph);
        return;
    }
    Rect clip;
    GetClipRect(&clip);
    RgnHandle kept = NewRgn();
    GetClip(kept);
    // The clip cuts off whatever part of the glyphs would stick out above top, left of h or below
    // bottom.
    Rect narrowed{top, h, bottom, clip.right};
    ClipRect(narrowed);
    // Glyphs go at each step below top, and one more exactly at bottom, even if it overlaps the
    // one before. From 100 to 130 by 12 they are at 112, 124 and 130. A step of zero would never
    // reach bottom, so then the last glyph alone is drawn.
    if (step > 0)
        for (SInt32 y = top + step; y < bottom; y += step)
            DrawCharAt(h, static_cast<SInt16>(y), glyph);
    DrawCharAt(h, bottom, glyph);
    SetClip(kept);
    DisposeRgn(kept);
}

void CArtist::DrawLedgerLines(SInt16 h, SInt16 v, SInt16 position, SInt16 spacing, SInt16 headWidth)
{
    // Positions count half spaces from the middle line at v. The outer staff lines are at 4 and -4
    // and the notes next to them at 5 and -5, so ledger lines start at 6 and -6.
    if (position > -6 && position < 6)
        return;
    PenWidth(gStaffLineWidth);
    const SInt16 w = static_cast<SInt16>(gPrinting ? headWidth : headWidth - gStemPixels);
    // The line sticks out by about a third of the head on both sides. On screen, a w of 9 gives x
    // = 3, so the line runs from h - 3 to h + 11.
    const SInt16 x = static_cast<SInt16>((w + 1) / 3);
    const SInt16 left = static_cast<SInt16>(h - x);
    const SInt16 right = static_cast<SInt16>(h + x + w - (gPrinting ? 0 : 1));
    if (position >= 6) {
        // Position 6 or 7 needs one line and 8 needs two, the first of them three spaces above the
        // middle line.
        const int lines = (position - 4) / 2;
        for (int k = 0; k < lines; ++k) {
            const auto y = static_cast<SInt16>(v - 3 * spacing - k * spacing);
            Line(left, y, right, y);
        }
    } else {
        // Mirrors the case above: -6 and -7 give one line, -8 gives two.
        const int lines = (-6 - position) / 2 + 1;
        for (int k = 0; k < lines; ++k) {
            const auto y = static_cast<SInt16>(v + 3 * spacing + k * spacing);
            Line(left, y, right, y);
        }
    }
    PenWidth(kOnePixel);
}

void CArtist::DrawStem(SInt16 h, SInt16 top, SInt16 bottom, bool)
{
    // The pen is widened but kept one pixel high, as a taller one would make the stem run past
    // bottom.
    PenSize(gStemWidth, kOnePixel);
    Line(h, top, h, bottom);
    PenSize(kOnePixel, kOnePixel);
}

void CArtist::FillBeam(Point p1, Point p2, Point q1, Point q2, SInt16 thickness, bool, bool)
{
    // Between OpenPoly and ClosePoly the moves are recorded and not drawn. The outline spans p1.h
    // to p2.h with the heights of q1 and q2, and the v values of p1 and p2 are not used.
    PolyHandle poly = OpenPoly();
    MoveTo(p1.h, q1.v);
    LineTo(p2.h, q2.v);
    LineTo(p2.h, static_cast<SInt16>(q2.v + thickness));
    LineTo(p1.h, static_cast<SInt16>(q1.v + thickness));
    LineTo(p1.h, q1.v);
    ClosePoly();
    // If q1 and q2 cover less than the full width, the clip cuts the beam to their columns,
    // leaving its slope unchanged. With p from 100 to 200 and q from 100 to 130, the first 30
    // columns are painted.
    const bool partial = q1.h != p1.h || q2.h != p2.h;
    if (partial) {
        PushClip();
        // PushClip has just stored the current clip on top of the stack, so it is read from there
        // and narrowed.
        Rect clip = clipStack[std::max(0, clipDepth - 1)];
        clip.left = std::max(clip.left, q1.h);
        clip.right = std::min(clip.right, q2.h);
        ClipRect(clip);
    }
    PaintPoly(poly);
    if (partial)
        PopClip();
    KillPoly(poly);
}

void CArtist::DrawArrowHead(Point from, Point to, SInt16 headSize)
{
    const SInt32 dh = to.h - from.h, dv = to.v - from.v;
    const SInt32 length = ::Distance(from, to);
    // Two equal points give no direction, and the length is a divisor below.
    if (length == 0)
        return;
    const SInt32 half = headSize / 2;
    GrafPtr port = CurrentPort();
    const SInt32 halfPen = port ? port->pnSize.h / 2 : 0;
    // The pen hangs below and to the right of the line's path, so the head is moved by half a pen
    // across the line to sit in the middle of the stroke.
    Point start{static_cast<SInt16>(from.v + halfPen * std::abs(dh) / length),
                static_cast<SInt16>(from.h + halfPen * std::abs(dv) / length)};
    // The base lies 2.5 half-sizes behind the tip. For a level arrow 100 long with headSize 12,
    // half is 6 and the corners are at 85 along the line, 6 above and 6 below it.
    const double along = length - 2.5 * half;
    const auto corner = [&](int side) {
        return Point{static_cast<SInt16>(start.v + static_cast<SInt32>((dv * along + side * dh * half) / length)),
                     static_cast<SInt16>(start.h + static_cast<SInt32>((dh * along - side * dv * half) / length))};
    };
    const Point tip{static_cast<SInt16>(start.v + dv), static_cast<SInt16>(start.h + dh)};
    const Point a = corner(1), b = corner(-1);
    PenPattern(0);
    PolyHandle poly = OpenPoly();
    MoveTo(tip.h, tip.v);
    LineTo(a.h, a.v);
    LineTo(b.h, b.v);
    LineTo(tip.h, tip.v);
    ClosePoly();
    PaintPoly(poly);
    KillPoly(poly);
}

void CArtist::DrawArrow(Point from, Point to, bool straight)
{
    const auto headSize = static_cast<SInt16>(3 * CharWidth(' ') / 5);
    const SInt16 dh = static_cast<SInt16>(to.h - from.h), dv = static_cast<SInt16>(to.v - from.v);
    const bool curved = !straight && dh != 0 && dv != 0;
    // A curved shaft meets its end at another angle than the straight line between the points. The
    // head is therefore aimed from a point near the end: going from (0, 0) to h 60, v 40, that is
    // h 50, v 20.
    const Point start = curved ? Point{static_cast<SInt16>((from.v + to.v) / 2), static_cast<SInt16>(to.h - dh / 6)} : from;
    DrawArrowHead(start, to, headSize);
    if (straight || dh == 0) {
        Line(from.h, from.v, to.h, to.v);
        return;
    }
    // Reflecting the points gives an oval centred on from.h and to.v. The start is then at its top
    // or bottom and the tip at its side, a quarter turn apart.
    const SInt16 h1 = static_cast<SInt16>(2 * from.h - to.h), v1 = static_cast<SInt16>(2 * to.v - from.v);
    const Rect oval{std::min(v1, from.v), std::min(h1, to.h), std::max(v1, from.v), std::max(h1, to.h)};
    // QuickDraw angles run clockwise from the top. Rising to the right, the start is at 180
    // degrees and the tip at 90, so the arc covers 95 to 185 and stops five degrees short of the
    // tip, under the head.
    const bool rising = to.v < from.v, leftward = to.h < from.h;
    if (rising && leftward)
        FrameArc(oval, 175, 90);
    else if (rising)
        FrameArc(oval, 95, 90);
    else if (leftward)
        FrameArc(oval, 275, 90);
    else
        FrameArc(oval, 0, 85);
}

void CArtist::DrawRotatedText(const char* text, Point point, SInt16 angle)
{
    GrafPtr port = CurrentPort();
    if (!port || !text || !*text)
        return;
    HDC dc = static_cast<HDC>(GetPortHDC(port));
    if (!dc)
        return;
    Str255 name;
    GetFontName(port->txFont, name);
    std::string faceName(reinterpret_cast<const char*>(name + 1), name[0]);
    // A negative height asks Windows for the character height without the leading. Size 12 at 96
    // dots per inch gives -16.
    const int height = -(port->txSize * GetDeviceCaps(dc, LOGPIXELSY) / 72);
    const int weight = (port->txFace & bold) ? 900 : 400;
    const bool italicFace = (port->txFace & italic) != 0;
    // Windows takes the angle in tenths of a degree, so 90 becomes 900.
    const int escapement = (angle % 360) * 10;
    // One native font per face, size, weight, slant and angle, made on first use and kept.
    auto key = std::make_tuple(faceName, height, weight, italicFace, escapement);
    auto found = rotatedFonts_.find(key);
    if (found == rotatedFonts_.end()) {
        HFONT made = CreateFontA(height, 0, escapement, escapement, weight, italicFace, FALSE, FALSE, DEFAULT_CHARSET,
                                 OUT_OUTLINE_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, VARIABLE_PITCH,
                                 faceName.c_str());
        found = rotatedFonts_.emplace(key, made).first;
    }
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(dc, static_cast<HFONT>(found->second));
    const UINT oldAlign = SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    // The device context counts from the port's top left corner, so the local origin is
    // subtracted. The text goes out through Windows and does not move the QuickDraw pen.
    TextOutA(dc, point.h - port->portRect.left, point.v - port->portRect.top, text, static_cast<int>(std::strlen(text)));
    SetTextAlign(dc, oldAlign);
    SelectObject(dc, oldFont);
    SetBkMode(dc, oldMode);
}

void CArtist::DrawGlyphRight(SInt16 h, SInt16 v, UInt8 glyph)
{
    // The glyph ends just before h: one 8 pixels wide at 100 covers 92 to 99.
    DrawCharAt(static_cast<SInt16>(h - CharWidth(glyph)), static_cast<SInt16>(v + (halfPixel == 1 ? 1 : 0)), glyph);
}

void CArtist::DrawBrace(const Rect& rect)
{
    const SInt16 height = static_cast<SInt16>(rect.bottom - rect.top);
    const SInt16 q = static_cast<SInt16>((height + 1) / 4);
    // On screen below full scale a picture stretched to the rectangle replaces the two glyphs;
    // printing uses the glyphs at any scale.
    if (scalePercent < 100 && !gPrinting) {
        if (PicHandle picture = reinterpret_cast<PicHandle>(GetResource(kPictureType, kBracePicture)))
            DrawPicture(picture, &rect);
        return;
    }
    TextSize(q);
    SInt16 middle = static_cast<SInt16>(rect.top + 2 * q);
    // Makes up for the rounding of q. A height of 82 gives q = 20, and 80 is short of 82, so the
    // middle moves from 40 to 41 and the glyphs go at 21 and 61 below the top. The text size is
    // left at q.
    if (4 * q < height)
        ++middle;
    DrawCharAt(rect.left, static_cast<SInt16>(middle - q), kBraceTopGlyph);
    DrawCharAt(rect.left, static_cast<SInt16>(middle + q), kBraceBottomGlyph);
}

void CArtist::DrawHeadGlyph(SInt16 h, SInt16 v, UInt8 glyph, SInt16 align)
{
    // With a head width of 10, a stem of 1 pixel, a glyph of 8 and h = 100, align 0 draws at 93 to
    // end with the stem, 2 at 102 to end with the head, and 3 at 109, where a stem on the right
    // begins. Other values draw at h.
    switch (align) {
    case 0: h = static_cast<SInt16>(h + gStemPixels - CharWidth(glyph)); break;
    case 2: h = static_cast<SInt16>(h + gHeadWidth - CharWidth(glyph)); break;
    case 3: h = static_cast<SInt16>(h + gHeadWidth - gStemPixels); break;
    default: break;
    }
    if (halfPixel == 1)
        ++v;
    DrawCharAt(h, v, glyph);
}

void CArtist::DrawGlyphShifted(SInt16 h, SInt16 v, UInt8 glyph, bool shift)
{
    // The shift is the difference between the stored head width and the head at the current text
    // size. If these are 10 and 7, the glyph moves 3 to the right; at equal sizes it stays.
    if (shift)
        h = static_cast<SInt16>(h + gHeadWidth - CharWidth(kHeadGlyph));
    DrawCharAt(h, v, glyph);
}

void CArtist::DrawGlyphLine(Point from, Point to, UInt8 glyph)
{
    if (glyph == 0) {
        ThickLine(from.h, from.v, to.h, to.v, Scale(gConnectorWidth));
        return;
    }
    char run[256];
    if (from.v == to.v) {
        FillGlyphRun(run, sizeof run, static_cast<SInt16>(std::abs(to.h - from.h)), glyph);
        // A run to the left is drawn so that it ends at the starting point, since text cannot run
        // backwards.
        if (from.h < to.h)
            DrawStringAt(from.h, from.v, run);
        else
            DrawStringRight(from.h, from.v, run);
        return;
    }
    if (from.h == to.h && glyph == kTrillGlyph) {
        const SInt16 e = CharWidth(kTrillGlyph);
        // The width of the trill glyph serves as the vertical step, and a step of zero would never
        // end the loops.
        if (e <= 0)
            return;
        const SInt16 upper = std::min(from.v, to.v), lower = std::max(from.v, to.v);
        // Stacking starts from the given end, so leftover space falls at the other one. With a
        // step of 10, going from 100 down to 150 draws at 114, 124, 134 and 144, while going up
        // draws at 150, 140, 130 and 120.
        if (from.v < to.v) {
            for (SInt32 y = upper + 4 + e; y <= lower; y += e)
                DrawCharAt(from.h, static_cast<SInt16>(y), kTrillColumnGlyph);
        } else {
            for (SInt32 y = lower; y >= upper + 4 + e; y -= e)
                DrawCharAt(from.h, static_cast<SInt16>(y), kTrillColumnGlyph);
        }
        return;
    }
    FillGlyphRun(run, sizeof run, Distance(from, to), glyph);
    // The run follows the line: its baseline's angle on screen, counterclockwise.
    const double degrees = std::atan2(-(to.v - from.v), to.h - from.h) * 180.0 / M_PI;
    // v grows downwards, so its difference is negated: a line going 100 right and 100 up gives 45
    // degrees.
    DrawRotatedText(run, from, static_cast<SInt16>(std::lround(degrees)));
}

void CArtist::DrawCurve(const Point points[4], SInt16 thickness, bool layered, SInt16 style)
{
    // A copy, because the layered passes below move the inner points and the caller's must stay as
    // they are.
    Point control[4] = {points[0], points[1], points[2], points[3]};
    Point flat[21];
    const SInt16 count = BezierPoints(control, 20, flat);
    if (style == 2) {
        PushTextState();
        ArtistTextState state;
        GetTextState(&state);
        // A thickness of 864 keeps the current text size and smaller ones reduce it in proportion,
        // but not below 12.
        TextSize(static_cast<SInt16>(std::max<SInt32>(12, static_cast<SInt32>(thickness) * state.size / 864)));
        const SInt16 dot = CharWidth(kDotGlyph);
        const SInt32 average = count > 1 ? std::abs(flat[count - 1].h - flat[0].h) / (count - 1) : 0;
        // When the curve's points are on average no farther apart than a dot is wide, every second
        // one is skipped so that the dots do not merge. 21 points over 100 pixels are 5 apart, so
        // a dot of 6 causes skipping.
        const int every = average <= dot ? 2 : 1;
        for (int i = 0; i < count; i += every)
            DrawCharAt(flat[i].h, flat[i].v, kDotGlyph);
        PopTextState();
        return;
    }
    if (style == 1)
        PenShade(1);
    const auto polyline = [&](const Point* p, SInt16 n) {
        MoveTo(p[0].h, p[0].v);
        for (int i = 1; i < n; ++i)
            LineTo(p[i].h, p[i].v);
    };
    if (!layered) {
        PenSize(thickness, thickness);
        polyline(flat, count);
        PenSize(kOnePixel, kOnePixel);
    } else {
        // Thin passes, the inner control points one pixel nearer the ends' line each time,
        // build the thick middle of a slur: thickness / 288 passes (at least one).
        PenSize(kOnePixel, kOnePixel);
        // If both ends share the same h, the slur bulges sideways, and its inner points have to
        // move in h instead of v.
        const bool alongH = control[0].h == control[3].h;
        SInt32 left = thickness;
        do {
            // BezierPoints refills flat while the arguments are evaluated, so polyline already
            // sees the points of this pass.
            polyline(flat, BezierPoints(control, 20, flat));
            for (int i : {1, 2}) {
                if (alongH)
                    control[i].h = static_cast<SInt16>(control[i].h + (control[i].h < control[0].h ? 1 : -1));
                else
                    control[i].v = static_cast<SInt16>(control[i].v + (control[i].v < control[0].v ? 1 : -1));
            }
            left -= kOnePixel;
        } while (left > 0);
    }
    if (style == 1)
        PenShade(0);
}

void CArtist::DrawStaffLines(SInt16 h1, SInt16 v, SInt16 h2, UInt16 mask, SInt16 spacing)
{
    PenSize(kOnePixel, gStaffLineWidth);
    for (int i = 0; i < 16; ++i)
        if (mask & (1u << i)) {
            // Bit 8 is the line at v, higher bits lie above it and lower ones below. The mask
            // 0x7C0 has bits 6 to 10 and so draws five lines, from two spacings below v to two
            // above.
            const auto y = static_cast<SInt16>(v + (8 - i) * spacing);
            Line(h1, y, h2, y);
        }
    PenSize(kOnePixel, kOnePixel);
}

void CArtist::DrawArcThrough(const Point points[3], SInt16 thickness, bool dotted)
{
    const Point p0 = points[0], p1 = points[1], p2 = points[2];
    if (dotted) {
        // The outer points give the half width r, and the middle point gives the height w,
        // negative for an arc that bulges upwards.
        const SInt32 r = (p2.h - p0.h) / 2, w = p1.v - p0.v;
        if (r == 0)
            return;
        PushTextState();
        ArtistTextState state;
        GetTextState(&state);
        TextSize(static_cast<SInt16>(state.size / 2));
        const SInt32 step = 2 * CharWidth(kDotGlyph);
        for (SInt32 k = -std::abs(r); k <= std::abs(r); k += std::max<SInt32>(1, step)) {
            // Height on a half ellipse: with r = 50, w = -20 and k = 30, s is 40 and the dot lies
            // 16 above the ends. At k = 0 the offset is the full w.
            const double s = std::sqrt(static_cast<double>(r * r - k * k));
            DrawCharAt(static_cast<SInt16>(p1.h + k), static_cast<SInt16>(p0.v + static_cast<SInt32>(s * w / r)),
                       kDotGlyph);
        }
        PopTextState();
        return;
    }
    PenSize(kOnePixel, thickness);
    // The middle point is one edge of the oval, and its mirror image across the ends is the other.
    // Ends at 100 and a middle at 80 give an oval from 80 to 120, of which one half is drawn.
    Rect oval{p1.v, p0.h, static_cast<SInt16>(p0.v + p2.v - p1.v), p2.h};
    if (p1.v < p0.v) {
        FrameArc(oval, -90, 180);
    } else {
        // A middle point below the ends turns the rectangle upside down, so its edges are swapped
        // and the arc runs the other way round, through the bottom.
        std::swap(oval.top, oval.bottom);
        FrameArc(oval, -90, -180);
    }
    PenSize(kOnePixel, kOnePixel);
}

// ---- Helpers ----------------------------------------------------------------------------------------------------

void CArtist::SetBackColorIndex(SInt16 n) { RGBBackColor(&ColorAt(n)); }
void CArtist::SetForeColorIndex(SInt16 n) { RGBForeColor(&ColorAt(n)); }

SInt16 CArtist::Scale(SInt16 value) const { return static_cast<SInt16>(static_cast<SInt32>(value) * scalePercent / 100); }

void CArtist::SetScalePercent(SInt16 percent)
{
    scalePercent = percent;
    // An artist other than the shared one can change its own scale without affecting the global.
    if (this == gArtist)
        gArtistScale = percent;
}

void CArtist::DrawSicn(SInt16 id, SInt16 h, SInt16 v, SInt16 mode)
{
    // The last two digits of the id choose the icon within a list whose id ends in 00. Id 2603 is
    // the fourth icon of list 2600, at byte 96, and needs a list of at least 128 bytes.
    const SInt16 index = static_cast<SInt16>(id % 100);
    Handle list = GetResource(kSmallIconType, static_cast<ResID>(id - index));
    if (!list || index < 0 || GetHandleSize(list) < 32 * (index + 1))
        return;
    PushForeColor();
    PushBackColor();
    SetForeColorIndex(kArtistBlack);
    SetBackColorIndex(kArtistWhite);
    CopyBitsWithMode(reinterpret_cast<const UInt8*>(*list) + 32 * index, 2, 16, 16, h, v, mode);
    PopBackColor();
    PopForeColor();
}

void CArtist::DrawIconInRect(SInt16 id, const Rect& rect)
{
    // In colour the icon is stretched to the rectangle. In black and white it keeps its 32 by 32
    // pixels and is cut off at the rectangle's edge.
    if (!IsMono(rect)) {
        if (CIconHandle icon = GetCIcon(id)) {
            PlotCIcon(&rect, icon);
            DisposeCIcon(icon);
        }
        return;
    }
    Handle icon = GetResource(kIconType, id);
    if (!icon || GetHandleSize(icon) < 128)
        return;
    PushClip();
    Rect clip = clipStack[std::max(0, clipDepth - 1)];
    Rect inside;
    // Intersecting with the clip in force keeps the icon from showing outside the area the caller
    // may draw in.
    SectRect(&clip, &rect, &inside);
    ClipRect(inside);
    CopyBitsWithMode(reinterpret_cast<const UInt8*>(*icon), 4, 32, 32, rect.left, rect.top, srcOr);
    PopClip();
}

void CArtist::DrawShadowBox(const Rect& rect)
{
    FrameBox(rect);
    Line(rect.right, static_cast<SInt16>(rect.top + 1), rect.right, rect.bottom);
    Line(static_cast<SInt16>(rect.left + 1), rect.bottom, rect.right, rect.bottom);
}

void CArtist::DrawPopupBox(const Rect& rect, const char* label)
{
    DrawSicn(kPopupTriangleIcon, static_cast<SInt16>(rect.right - 13), static_cast<SInt16>(rect.top + 6), srcOr);
    DrawShadowBox(rect);
    DrawStringAt(static_cast<SInt16>(rect.left + 4), static_cast<SInt16>(rect.bottom - 4), label);
}

void CArtist::DrawSunkenBox(const Rect& rect)
{
    if (IsMono(rect)) {
        FrameBox(rect);
        return;
    }
    const SInt16 right = static_cast<SInt16>(rect.right - 1), bottom = static_cast<SInt16>(rect.bottom - 1);
    Line(rect.left, rect.top, right, rect.top);
    Line(rect.left, rect.top, rect.left, bottom);
    SetForeColorIndex(kArtistWhite);
    Line(right, static_cast<SInt16>(rect.top + 1), right, bottom);
    Line(static_cast<SInt16>(rect.left + 1), bottom, right, bottom);
    // The top and left edges use the fore colour found on entry, but black is what remains set
    // afterwards.
    SetForeColorIndex(kArtistBlack);
}

void CArtist::DrawTickMark(SInt16 h, SInt16 v)
{
    Line(static_cast<SInt16>(h - 1), static_cast<SInt16>(v - 5), static_cast<SInt16>(h + 1), static_cast<SInt16>(v - 5));
    Line(static_cast<SInt16>(h - 1), static_cast<SInt16>(v - 4), static_cast<SInt16>(h + 1), static_cast<SInt16>(v - 4));
}

void CArtist::DrawSelectionHandle(SInt16 h, SInt16 v, bool filled)
{
    // Handles are a screen aid and must not appear on paper.
    if (gPrinting)
        return;
    // At 100 percent the square covers five pixels each way, h - 2 to h + 2; at 50 percent it
    // covers three.
    const SInt16 reach = Scale(2);
    const Rect square{static_cast<SInt16>(v - reach), static_cast<SInt16>(h - reach), static_cast<SInt16>(v + reach),
                      static_cast<SInt16>(h + reach)};
    if (!gDragFeedback)
        EraseRect(Inclusive(square));
    if (filled)
        FillRect(Inclusive(square), 0);
    else
        FrameBox(square);
}

void CArtist::DrawChordName(SInt16 h, SInt16 v, const char* text)
{
    if (!text)
        return;
    MoveTo(h, v);
    char accidental = 0;
    Point at{};
    for (const char* c = text; *c; ++c) {
        if (*c == '#' || *c == 'b') {
            accidental = *c;
            GetPen(&at);
            // A gap is left for the sign, which is drawn after the loop so that the letters need
            // no font change in between. For Bb7 the B and the 7 are drawn first, with the gap
            // between them.
            Move(static_cast<SInt16>(CharWidth(' ') + 1), 0);
            continue;
        }
        DrawChar(static_cast<UInt8>(*c));
    }
    if (!accidental)
        return;
    ArtistTextState saved;
    GetTextState(&saved);
    // Text of 12 or more gets signs of size 16, raised by 4 for a sharp and 3 for a flat; smaller
    // text gets size 12.
    const SInt16 musicSize = saved.size >= 12 ? 16 : 12;
    MusicFont(musicSize);
    if (accidental == '#')
        DrawCharAt(at.h, static_cast<SInt16>(v - musicSize / 4), kChordSharpGlyph);
    else
        DrawCharAt(at.h, static_cast<SInt16>(v - musicSize / 5), kChordFlatGlyph);
    SetTextStateRec(saved);
}

void CArtist::FillGlyphRun(char* buffer, size_t bufferSize, SInt16 width, UInt8 glyph)
{
    if (!buffer || bufferSize < 2)
        return;
    const SInt16 half = static_cast<SInt16>(CharWidth(glyph) / 2);
    size_t n = 0;
    buffer[n++] = static_cast<char>(glyph);
    buffer[n] = 0;
    if (half <= 0)
        return;
    // The run stops at the length nearest to the wanted width. With a glyph of 10, a width of 34
    // gives three and 36 gives four. One glyph is there in any case, even for a width of 0.
    while (n + 1 < bufferSize && n < 255 && StringWidth(buffer) + half < width) {
        buffer[n++] = static_cast<char>(glyph);
        buffer[n] = 0;
    }
}

bool CArtist::GetGlyphInfo(GlyphInfo* info, UInt8 glyph)
{
    ArtistTextState state;
    GetTextState(&state);
    // The port's font, size and face are part of the key, so the same glyph is measured again
    // after any of them changes.
    const auto key = std::make_tuple(state.font, state.size, state.face, glyph);
    auto found = glyphInfo_.find(key);
    if (found == glyphInfo_.end()) {
        Rect box{};
        // The marker 0x7FFF is cached too, so a glyph whose bounds cannot be had is not measured
        // over and over.
        GlyphInfo measured{0x7FFF, 0, 0, 0};
        if (GetCharGlyphBounds(glyph, &box) == 0)
            measured = {box.bottom, static_cast<SInt16>(-box.top), box.right, box.left};
        found = glyphInfo_.emplace(key, measured).first;
    }
    if (found->second.ascent == 0x7FFF)
        return false;
    if (info)
        *info = found->second;
    return true;
}

// ---- The current artist --------------------------------------------------------------------------------------------

SInt16 SetArtistScale(SInt16 percent)
{
    // The former value is returned so that a caller can change the scale for a while and set it
    // back. This also works before an artist exists.
    const SInt16 previous = gArtist ? gArtist->GetScalePercent() : gArtistScale;
    if (gArtist)
        gArtist->SetScalePercent(percent);
    gArtistScale = percent;
    return previous;
}

SInt16 GetArtistScale() { return gArtist ? gArtist->GetScalePercent() : gArtistScale; }

void MakeScreenArtist()
{
    // A second call keeps the present artist along with its caches and stacks.
    if (!gArtist)
        gArtist = new CArtist;
    gArtistScale = gArtist->GetScalePercent();
}

void DisposeScreenArtist()
{
    delete gArtist;
    // With the pointer cleared, a repeated call does nothing, and MakeScreenArtist can build a new
    // artist later.
    gArtist = nullptr;
}
