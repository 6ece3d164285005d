/*
 * Draws a tool's small picture at a given top left corner out of music-font glyphs, short texts
 * and plain QuickDraw shapes. DrawToolIcon splits the icon number into a family (its hundreds) and
 * an index (the rest), and the family's own routine draws that index; an index without a picture
 * leaves the place blank. The helpers share no data but the current port's settings: Glyph and
 * Text set font, size and face themselves before each character or string, while lines rely on the
 * pen size DrawToolIcon sets first. Port, colour and background are left to the caller.
 */
#include "notation/framework/ToolIcons.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "notation/framework/NotationEnvironment.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

namespace {

// Music-font codes (the score's own).
constexpr UInt8 kWholeHead = 65, kHalfHead = 124, kBlackHead = 116, kBreveHead = 64, kFirstUpFlag = 73;
// The rest and flag codes start runs of consecutive glyphs, so the code below adds an offset to
// them: rests use 96 to 104, flags 73 to 77.
constexpr UInt8 kFirstRest = 96, kGraceSlash = 111, kTrill = 160;
constexpr UInt8 kShapedHeads[5] = {80, 78, 113, 112, 81};  // slash, cross, diamond, triangle, x in a circle
constexpr SInt16 kIconFontSize = 14;
// Note takes any size below kIconFontSize to mean a grace note, so this must stay the smaller of
// the two.
constexpr SInt16 kGraceFontSize = 10;

void Glyph(int h, int v, UInt8 code, SInt16 size)
{
    TextFont(gMusicFont);
    TextSize(size);
    TextFace(0);
    MoveTo(static_cast<short>(h), static_cast<short>(v));
    DrawChar(code);
}

// `v` is the baseline. A text wider than 16 pixels gets a negative offset and sticks out about
// equally on both sides: a width of 20 starts at h - 2.
void Text(int h, int v, const char* text, SInt16 size, StyleParameter face)
{
    TextFont(gTextFont);
    TextSize(size);
    TextFace(face);
    Str255 s;
    // A Pascal string keeps its length in one byte, hence the limit of 255. Font, size and face
    // are set before this because StringWidth measures with the port's current settings.
    const size_t n = std::min<size_t>(std::strlen(text), 255);
    s[0] = static_cast<UInt8>(n);
    std::memcpy(s + 1, text, n);
    // Centred in the icon's 16 pixels.
    MoveTo(static_cast<short>(h + (16 - StringWidth(s)) / 2), static_cast<short>(v));
    DrawString(s);
    TextFace(0);
}

void Segment(int h0, int v0, int h1, int v1)
{
    MoveTo(static_cast<short>(h0), static_cast<short>(v0));
    LineTo(static_cast<short>(h1), static_cast<short>(v1));
}

// A note of value code 0 (double whole) to 8 (128th) with its stem up, its head's centre at
// (h + 5, v + 12), or in the given head shape.
void Note(SInt16 h, SInt16 v, SInt16 code, UInt8 head, SInt16 size)
{
    const bool grace = size < kIconFontSize;
    const SInt16 headLeft = static_cast<SInt16>(h + (grace ? 5 : 2)), centre = static_cast<SInt16>(v + 12);
    // A head of 0 means the ordinary one for the value; from the quarter note (code 3) on, that is
    // the black head.
    if (!head)
        head = code == 0 ? kBreveHead : code == 1 ? kWholeHead : code == 2 ? kHalfHead : kBlackHead;
    Glyph(headLeft, centre, head, size);
    if (code < 2)
        return;
    // With h and v 0, a full-size stem stands at x 8 and runs from y 11 up to 1; a grace stem
    // stands at x 9 and runs from 11 to 4.
    const SInt16 stem = static_cast<SInt16>(headLeft + (grace ? 4 : 6)), top = static_cast<SInt16>(v + (grace ? 4 : 1));
    Segment(stem, static_cast<SInt16>(centre - 1), stem, top);
    // Flags start at the eighth note: code 4 takes glyph 73, code 8 takes 77. The glyph is placed
    // at the stem's top end.
    if (code >= 4)
        Glyph(stem, top, static_cast<UInt8>(kFirstUpFlag + code - 4), size);
    if (grace)
        Glyph(stem, static_cast<SInt16>(top + 4), kGraceSlash, size);
}

// Dots are 3 pixels wide and 5 apart, the first at h + 2. Callers shift h by 4 for one dot and 2
// for two, which keeps each group roughly in the middle: 6 to 9, 4 to 12, 2 to 15.
void Dots(SInt16 h, SInt16 v, SInt16 count)
{
    for (SInt16 i = 0; i < count; ++i) {
        const Rect dot{static_cast<SInt16>(v + 7), static_cast<SInt16>(h + 2 + 5 * i), static_cast<SInt16>(v + 10),
                       static_cast<SInt16>(h + 5 + 5 * i)};
        PaintOval(&dot);
    }
}

// The tests run in order and most return at once; index 20 matches none and draws nothing. With an
// icon base of 1200, the palette's dot cells 11, 22 and 33 arrive here as 10, 21 and 32.
void NoteIcon(SInt16 n, SInt16 h, SInt16 v)
{
    if (n <= 8)
        return Note(h, v, n, 0, kIconFontSize);
    if (n == 9)
        return Text(h, 12 + v, "3", 11, italic | bold);
    if (n == 10)
        return Dots(static_cast<SInt16>(h + 4), v, 1);
    if (n >= 11 && n <= 13)
        // The longer rests hang from or sit on a line, as on the staff.
        Segment(h + 2, v + 9, h + 13, v + 9);
    // Indexes 11 to 13 come here too, after their line, so this must not become an alternative to
    // the test above.
    if (n >= 11 && n <= 19)
        return Glyph(static_cast<SInt16>(h + 4), static_cast<SInt16>(v + 9), static_cast<UInt8>(kFirstRest + n - 11),
                     kIconFontSize);
    if (n == 21)
        return Dots(static_cast<SInt16>(h + 2), v, 2);
    if (n >= 22 && n <= 26)
        return Note(h, v, 3, kShapedHeads[n - 22], kIconFontSize);
    // Grace notes are flagged eighths. Index 27 takes the ordinary black head instead of the
    // table's slash; 28 to 31 take table entries 1 to 4.
    if (n >= 27 && n <= 31)
        return Note(h, v, 4, n == 27 ? 0 : kShapedHeads[n - 27], kGraceFontSize);
    if (n == 32)
        return Dots(h, v, 3);
    // The rows shrink from both ends, 7, 5, 3 and 1 pixels wide, to a point at h + 7, v + 9.
    if (n == 33) {
        // The quantize box's marker: a triangle pointing down at its pop-up.
        for (SInt16 i = 0; i < 4; ++i)
            Segment(static_cast<SInt16>(h + 4 + i), static_cast<SInt16>(v + 6 + i), static_cast<SInt16>(h + 10 - i),
                    static_cast<SInt16>(v + 6 + i));
    }
}

void OrnamentIcon(SInt16 n, SInt16 h, SInt16 v)
{
    switch (n) {
    case 0:  // accent
        Segment(h + 3, v + 5, h + 12, v + 8);
        Segment(h + 12, v + 8, h + 3, v + 11);
        break;
    case 1: Dots(static_cast<SInt16>(h + 4), v, 1); break;  // staccato
    case 2: Segment(h + 3, v + 8, h + 12, v + 8); break;    // tenuto
    case 3:                                                // marcato
        Segment(h + 4, v + 12, h + 8, v + 3);
        Segment(h + 8, v + 3, h + 12, v + 12);
        break;
    case 4:  // staccatissimo
        // Halving i makes each width last two rows: 6, 6, 4, 4, 2, 2 pixels, a wedge pointing
        // down.
        for (SInt16 i = 0; i < 6; ++i)
            Segment(static_cast<SInt16>(h + 5 + i / 2), static_cast<SInt16>(v + 4 + i), static_cast<SInt16>(h + 10 - i / 2),
                    static_cast<SInt16>(v + 4 + i));
        break;
    case 5: {  // fermata
        const Rect arc{static_cast<SInt16>(v + 3), static_cast<SInt16>(h + 1), static_cast<SInt16>(v + 19),
                       static_cast<SInt16>(h + 15)};
        // QuickDraw angles run clockwise from twelve o'clock, so -90 with a sweep of 180 is the
        // upper half. That is why the rectangle may reach down to v + 19 without the arc leaving
        // the icon.
        FrameArc(&arc, -90, 180);
        const Rect dot{static_cast<SInt16>(v + 9), static_cast<SInt16>(h + 7), static_cast<SInt16>(v + 12),
                       static_cast<SInt16>(h + 10)};
        PaintOval(&dot);
        break;
    }
    case 6: Glyph(static_cast<SInt16>(h + 8), static_cast<SInt16>(v + 12), kTrill, kIconFontSize); break;  // centred on its origin
    case 7:  // mordent
    // Both indexes share the zigzag; only 8 adds the stroke through its middle.
    case 8:  // inverted mordent
        Segment(h + 1, v + 9, h + 4, v + 5);
        Segment(h + 4, v + 5, h + 7, v + 10);
        Segment(h + 7, v + 10, h + 10, v + 5);
        Segment(h + 10, v + 5, h + 13, v + 9);
        if (n == 8)
            Segment(h + 7, v + 2, h + 7, v + 13);
        break;
    case 9: {  // turn
        const Rect left{static_cast<SInt16>(v + 4), static_cast<SInt16>(h + 1), static_cast<SInt16>(v + 11),
                        static_cast<SInt16>(h + 8)};
        const Rect right{static_cast<SInt16>(v + 5), static_cast<SInt16>(h + 7), static_cast<SInt16>(v + 12),
                         static_cast<SInt16>(h + 14)};
        // Each arc leaves a quarter open, the left one at its upper right and the right one at its
        // lower left, so that together they read as an S lying on its side.
        FrameArc(&left, 90, 270);
        FrameArc(&right, -90, 270);
        break;
    }
    case 10:  // up bow
        Segment(h + 4, v + 3, h + 8, v + 13);
        Segment(h + 8, v + 13, h + 12, v + 3);
        break;
    case 11: {  // down bow
        const Rect bow{static_cast<SInt16>(v + 4), static_cast<SInt16>(h + 3), static_cast<SInt16>(v + 8),
                       static_cast<SInt16>(h + 13)};
        PaintRect(&bow);
        Segment(h + 3, v + 4, h + 3, v + 13);
        Segment(h + 12, v + 4, h + 12, v + 13);
        break;
    }
    case 12: {  // harmonic
        const Rect ring{static_cast<SInt16>(v + 4), static_cast<SInt16>(h + 4), static_cast<SInt16>(v + 12),
                        static_cast<SInt16>(h + 12)};
        FrameOval(&ring);
        break;
    }
    case 13:  // arpeggio: a wavy line upward
        // Each pass starts where the last one ended, giving an unbroken line from v + 2 to v + 14.
        for (SInt16 y = 2; y < 14; y += 4) {
            Segment(h + 7, v + y, h + 9, v + y + 2);
            Segment(h + 9, v + y + 2, h + 7, v + y + 4);
        }
        break;
    case 14:  // tremolo
        for (SInt16 i = 0; i < 3; ++i)
            Segment(static_cast<SInt16>(h + 3), static_cast<SInt16>(v + 8 + 3 * i), static_cast<SInt16>(h + 12),
                    static_cast<SInt16>(v + 4 + 3 * i));
        break;
    default: break;
    }
}

// The order is the icon index within family 1600. DrawToolIcon repeats the count as its bound and
// treats 16 and 17, the hairpins, differently, so a new entry needs changes there as well.
constexpr const char* kDynamics[18] = {"pppp", "ppp", "pp", "p", "mp", "mf", "f", "ff", "fff",
                                       "ffff", "fp", "sf", "sfz", "sffz", "fz", "rfz", "<", ">"};

void BarlineIcon(SInt16 n, SInt16 h, SInt16 v)
{
    // `x` is the left edge from h; a thick bar is 3 pixels wide, a thin one 1.
    const auto bar = [&](SInt16 x, bool thick) {
        const Rect r{static_cast<SInt16>(v + 1), static_cast<SInt16>(h + x), static_cast<SInt16>(v + 15),
                     static_cast<SInt16>(h + x + (thick ? 3 : 1))};
        PaintRect(&r);
    };
    // The two repeat dots lie evenly about v + 8, the middle of the bars.
    const auto dots = [&](SInt16 x) {
        for (SInt16 y : {6, 10}) {
            const Rect d{static_cast<SInt16>(v + y - 1), static_cast<SInt16>(h + x), static_cast<SInt16>(v + y + 1),
                         static_cast<SInt16>(h + x + 2)};
            PaintRect(&d);
        }
    };
    switch (n) {
    case 0: bar(7, false); break;  // single
    case 1:                        // double
        bar(5, false);
        bar(9, false);
        break;
    case 2:  // final
        bar(5, false);
        bar(8, true);
        break;
    case 3:  // start repeat
        bar(3, true);
        bar(8, false);
        dots(11);
        break;
    case 4:  // end repeat
        dots(3);
        bar(7, false);
        bar(10, true);
        break;
    case 5:  // both repeats
        dots(1);
        bar(5, false);
        bar(10, false);
        dots(13);
        break;
    case 6:  // dashed
        // Dashes of two pixels with gaps of two, starting at v + 1, 5, 9 and 13.
        for (SInt16 y = 1; y < 15; y += 4)
            Segment(h + 7, static_cast<SInt16>(v + y), h + 7, static_cast<SInt16>(v + y + 1));
        break;
    case 7: bar(6, true); break;  // thick
    case 8:                       // invisible: its place only
        Segment(h + 5, v + 8, h + 10, v + 8);
        break;
    case 9:  // the start bar of a system
        bar(3, true);
        bar(8, false);
        break;
    default: break;
    }
}

// A closed polygon through the points (offsets from h, v), filled or framed.
void Polygon(SInt16 h, SInt16 v, std::initializer_list<std::pair<int, int>> points, bool filled)
{
    // Between OpenPoly and ClosePoly the lines are recorded, not drawn. The list must hold at
    // least one point, since the first is read unchecked.
    PolyHandle poly = OpenPoly();
    const auto first = *points.begin();
    MoveTo(static_cast<short>(h + first.first), static_cast<short>(v + first.second));
    for (const auto& p : points)
        LineTo(static_cast<short>(h + p.first), static_cast<short>(v + p.second));
    // Going back to the first point gives the framed outline its last edge.
    LineTo(static_cast<short>(h + first.first), static_cast<short>(v + first.second));
    ClosePoly();
    if (filled)
        PaintPoly(poly);
    else
        FramePoly(poly);
    // The polygon belongs to this routine and is freed once drawn.
    KillPoly(poly);
}

void ToolIcon(SInt16 n, SInt16 h, SInt16 v)
{
    if (n == 0 || n == 4) {  // the arrow
        Polygon(h, v, {{4, 1}, {4, 13}, {7, 10}, {10, 15}, {12, 14}, {9, 9}, {13, 9}}, true);
    } else if (n == 1) {  // the eraser
        Polygon(h, v, {{2, 10}, {9, 3}, {14, 8}, {7, 15}}, false);
        // This line joins the middles of two opposite edges and so divides the block in two.
        Segment(h + 5, v + 7, h + 10, v + 12);
    } else if (n == 5) {  // the hand
        const Rect palm{static_cast<SInt16>(v + 7), static_cast<SInt16>(h + 3), static_cast<SInt16>(v + 15),
                        static_cast<SInt16>(h + 13)};
        FrameRect(&palm);
        // Three fingers, at x 4, 7 and 10, rising from the palm's top edge.
        for (SInt16 x = 4; x < 13; x += 3)
            Segment(static_cast<SInt16>(h + x), static_cast<SInt16>(v + 7), static_cast<SInt16>(h + x),
                    static_cast<SInt16>(v + 2));
    }
}

}  // namespace

void DrawToolIcon(SInt16 id, SInt16 h, SInt16 v)
{
    // For example, 1227 gives n = 27 and family 1200, a grace note. In the families handled below
    // n is 0 to 99, so each still has to deal with indexes beyond its last picture.
    const SInt16 n = static_cast<SInt16>(id % 100);
    PenSize(1, 1);
    switch (id - n) {
    case 1200: NoteIcon(n, h, v); break;
    case 1300: OrnamentIcon(n, h, v); break;
    case 1600:
        // The bound must be tested before kDynamics is read. The hairpins are set larger and
        // plain, the letters in bold italic.
        if (n < 18)
            Text(h, static_cast<SInt16>(v + 12), kDynamics[n], n < 16 ? 10 : 12, n < 16 ? (italic | bold) : 0);
        break;
    case 1700: BarlineIcon(n, h, v); break;
    case 2000: Text(h, static_cast<SInt16>(v + 12), n == 0 ? "T" : "la", 11, n == 0 ? bold : italic); break;
    case 2400: ToolIcon(n, h, v); break;
    case 3100:
        // The expression button's own icon; the palette's cells show the expression library's
        // names instead.
        if (n == 0)
            Text(h, static_cast<SInt16>(v + 12), "Ex", 10, italic | bold);
        break;
    default: break;
    }
    // The face ends up plain for any id, even an unknown one; font, text size and pen size are not
    // restored for the caller.
    TextFace(0);
}
