/*
 * Works out where a staff's lines, rows, clef, key and metre fall in view units, draws them, and
 * lets the user drag the staff. UpdateSize derives staffSpace and fontSize from the size and view
 * percentages, and SetPosition then fixes middleY and frame; the conversions, drawing and hit
 * tests read these fields, so both must have run first. Stored distances are layout units, 24 to a
 * staff space, while note heights are positions, two to a space, counted upwards from the middle
 * line. The behaviour object at the end holds no state of its own: it converts units for a staff,
 * and during a drag changes the staff and its line, which DragEnd carries over to later lines.
 */
#include "notation/score/Staff.h"

#include "notation/framework/CArtist.h"
#include "notation/framework/NotationEnvironment.h"
#include "notation/framework/ScorePrefs.h"
#include "notation/framework/CZelDoc.h"
#include "notation/score/Bar.h"
#include "notation/score/KeySignature.h"
#include "notation/score/Line.h"
#include "notation/score/Page.h"
#include "notation/score/PitchSpelling.h"
#include "notation/score/Score.h"
#include "notation/tasks/DragTask.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// The small icon of a row marker: icon 4 of the pop-up triangle's list.
constexpr SInt16 kRowMarkerIcon = 2604;

// Narrows without a range check, so callers must keep their results within 16 bits.
SInt16 ToI16(SInt32 v) { return static_cast<SInt16>(v); }

// Halves go upwards for either sign: 2.5 gives 3 and -2.5 gives -2.
SInt16 RoundHalfUp(double v) { return ToI16(static_cast<SInt32>(std::floor(v + 0.5))); }

// The time-signature text style among the preference's text styles.
constexpr int kTimeSignatureStyle = 11;
// The plus sign between the parts of a composite metre.
constexpr UInt8 kPlusGlyph = 203;

}  // namespace

// Gives a new staff usable values before any layout: the space of 6 is what UpdateSize finds for
// 100 percent in a 100 percent view. The size percentage starts at 0, which HalfScale treats like
// 100.
void CStaff::Init()
{
    SetTypeAndLength(kStaffType);
    sizePercent = 0;
    noteheadWidth = 6;
    lineThickness = 1;
    fontSize = static_cast<UInt8>(gStaffSize);
    staffSpace = 6;
    clef = 0;
    key = 0;
    lineMask = kFiveLineStaff;
    lineFlags = kStaffVisible | kStaffOpeningBarline;
    // The two top bits survive; the lower six are replaced by 0x0F, so the first four are set and
    // the next two cleared.
    displayFlags = static_cast<UInt8>((displayFlags & ~0x3F) | 0x0F);
    // Without preferences this is 120 + 96 = 216 layout units, nine staff spaces.
    distance = ToI16((gScorePrefs ? gScorePrefs->staffGap : 120) + 96);
    for (int v = 0; v < kLyricVerses; ++v)
        lyricRows[v] = ToI16(120 + 48 * v);
    // Layout units grow downwards, so the negative row lies four spaces above the middle line,
    // while the first lyric row at 120 lies five below it.
    chordRow = -96;
}

// Derives the view metrics from both percentages. A staff of 150 percent in a 100 percent view has
// f = 1.5 and a space of 24 * 1.5 / 4 = 9. Call it again whenever either percentage changes, and
// before SetPosition, which builds the frame from staffSpace.
void CStaff::UpdateSize(SInt16 viewPercent)
{
    const double f = static_cast<double>(GetSizePercent()) * viewPercent / 10000.0;
    // The lower limit of 1 keeps later divisions by the space valid at tiny scales; the upper
    // limit is what the byte holds.
    staffSpace = static_cast<UInt8>(std::clamp<SInt16>(RoundHalfUp(24 * f / 4), 1, 255));
    // The font size is rounded to a multiple of 4; the limit of 63 makes the largest 252, which
    // still fits in a byte.
    const SInt16 s = std::clamp<SInt16>(RoundHalfUp(gStaffSize * f / 4), 1, 63);
    fontSize = static_cast<UInt8>(4 * s);
    lineThickness = fontSize <= 71 ? 1 : fontSize <= 135 ? 2 : 3;
}

// Searches the mask from bit 14 downwards. An empty mask gives 7 here and in LowestLine, so
// SetPosition sees equal ends and uses its fallback height.
SInt16 CStaff::HighestLine() const
{
    for (SInt16 n = 14; n >= 0; --n)
        if (lineMask & (1u << n))
            return n;
    return 7;
}

SInt16 CStaff::LowestLine() const
{
    for (SInt16 n = 0; n <= 14; ++n)
        if (lineMask & (1u << n))
            return n;
    return 7;
}

// Places the middle line at y and builds the frame around it. A five-line staff reaches two spaces
// either way; other masks are measured from their outermost set bits, with bit 8 falling on y.
void CStaff::SetPosition(SInt16 x, SInt16 y, SInt16 width)
{
    middleY = y;
    frame.left = x;
    frame.right = ToI16(x + width);
    const SInt32 space = staffSpace;
    SInt32 top = y - 2 * space, bottom = y + 2 * space;
    if (lineMask != kFiveLineStaff) {
        top = y - space * (HighestLine() - 8);
        bottom = y + space * (8 - LowestLine());
        // One line, or none, would give a frame without height, so such a staff takes the height
        // of five lines.
        if (top == bottom) {
            top = y - 2 * space;
            bottom = y + 2 * space;
        }
    }
    frame.top = ToI16(top);
    frame.bottom = ToI16(bottom);
}

// Takes the first slot that starts a bracket and adds its span to this staff's index. When none
// does, staffIndex is left untouched, so use it only after a true result.
bool CStaff::FirstBracketEnd(SInt16* staffIndex) const
{
    for (const BracketSlot& slot : brackets)
        if (slot.StartsBracket()) {
            *staffIndex = ToI16(index + slot.span);
            return true;
        }
    return false;
}

// With a space of 6, layout unit 120 becomes 120 * 6 / 24 = 30 view units below the middle line.
SInt16 CStaff::LayoutToY(SInt16 n) const { return ToI16(middleY + QuarterToView(n)); }

// Inverse of LayoutToY. Rounding in ViewToQuarter can land one unit too far out, which the
// correction below takes back.
SInt16 CStaff::YToLayout(SInt16 y) const
{
    const SInt32 d = y - middleY;
    SInt16 n = ViewToQuarter(ToI16(d));
    // The unit whose y does not pass y, seen from the middle line.
    if (d >= 0 && QuarterToView(n) > d)
        --n;
    else if (d < 0 && QuarterToView(n) < d)
        ++n;
    return n;
}

// One position is half a space, so an odd product loses half a view unit in the division. With a
// space of 7, position 1 gives middleY - 3, and the artist's halfPixel is set to -1 for the
// missing half upwards; position -1 gives middleY + 3 and 1. Each call overwrites halfPixel, so it
// belongs to the latest conversion only.
SInt16 CStaff::PositionToY(SInt16 p) const
{
    const SInt32 product = static_cast<SInt32>(p) * staffSpace;
    if (gArtist)
        gArtist->halfPixel = static_cast<SInt16>(product % 2 == 0 ? 0 : p <= 0 ? 1 : -1);
    return ToI16(middleY - product / 2);
}

SInt16 CStaff::PositionToYPlus(SInt16 p, SInt16 n) const { return ToI16(PositionToY(p) + QuarterToView(n)); }

// Finds the position under y, letting a line catch points within a fifth of a space and leaving
// the rest to the gap. With a space of 10 the tolerance is 2: 12 below the middle gives -2, the
// line, and 13 below gives -3, the gap beneath it. Both sides are computed separately so that the
// integer division works on positive distances.
SInt16 CStaff::PositionAt(SInt16 y) const
{
    const SInt32 d = std::max<SInt32>(staffSpace, 1), e = d / 5;
    if (y > middleY) {
        const SInt32 g = (y - middleY + e) / d;
        SInt32 position = -2 * g;
        if (y > middleY + g * d + e)
            --position;
        return ToI16(position);
    }
    const SInt32 g = (middleY - y + e) / d;
    SInt32 position = 2 * g;
    if (y < middleY - g * d - e)
        ++position;
    return ToI16(position);
}

// Splits y into the position PositionAt picks and the layout units left over. With a space of 10,
// y 13 below the middle has position -3, whose own y is 15 below; the walk then steps down to -5,
// since -5 * 10 / 24 gives the missing -2.
SInt16 CStaff::PositionAndOffset(SInt16 y, SInt16* offset) const
{
    const SInt16 position = PositionAt(y);
    const SInt32 base = middleY - static_cast<SInt32>(position) * staffSpace / 2;
    SInt16 n = 0;
    // Each step of one layout unit moves at most one view unit, so the walk is bounded by the
    // distance times 24.
    const SInt32 limit = 24 * (std::abs(y - static_cast<SInt32>(base)) + 1);
    if (y >= base)
        while (base + QuarterToView(n) < y && n < limit)
            ++n;
    else
        while (base + QuarterToView(n) > y && -n < limit)
            --n;
    *offset = n;
    return position;
}

SInt16 CStaff::QuarterSpaces(SInt16 n) const { return ToI16(static_cast<SInt32>(n) * staffSpace / 4); }

// Applies only half of the staff's departure from full size: at 60 percent, n = 10 is scaled by 80
// percent to 8. A size of 0 counts as full size.
SInt16 CStaff::HalfScale(SInt16 n) const
{
    const SInt32 size = sizePercent;
    if (size == 0 || size == 100)
        return n;
    return ToI16(static_cast<SInt32>(n) * (100 + (size - 100) / 2) / 100);
}

// Moves n by step until its y really changes, as several layout units can share one view unit.
// With a space of 6, starting at 0 with step 1, units 1 to 3 stay on the same y and 4 is returned.
// The loop limit ends the search if the y never changes.
SInt16 CStaff::StepY(SInt16 n, SInt16 step) const
{
    if (step == 0)
        return n;
    const SInt16 from = LayoutToY(n);
    for (SInt32 k = 0; k < 32767 && LayoutToY(n) == from; ++k)
        n = ToI16(n + step);
    return n;
}

// Builds the marker's box just left of the staff, one staff space above and below the row. Any row
// that is neither chord nor position row is taken as a lyric row, and its verse is clamped to the
// array.
Rect CStaff::RowRect(SInt16 row) const
{
    SInt16 y = 0;
    if (row == kChordRow)
        y = LayoutToY(chordRow);
    else if (row == kPositionRow)
        y = PositionToY(static_cast<SInt8>(positionRow));
    else
        y = LayoutToY(lyricRows[std::clamp<SInt16>(ToI16(row - kFirstLyricRow), 0, kLyricVerses - 1)]);
    const SInt16 half = QuarterToView(24);
    return Rect{ToI16(y - half), ToI16(frame.left - 8), ToI16(y + half), ToI16(frame.left - 3)};
}

void CStaff::DrawRowMarkers(SInt16 entryMode)
{
    if (!gArtist)
        return;
    auto marker = [this](SInt16 row) {
        const Rect r = RowRect(row);
        gArtist->DrawSicn(kRowMarkerIcon, r.left, ToI16((r.top + r.bottom) / 2 - 5), srcOr);
    };
    if (entryMode == kLyricRowEntry) {
        // The document's verse count is cut to the rows a staff has; without a document one row is
        // marked.
        const SInt16 verses = gCurrentDocument ? gCurrentDocument->verseCount : SInt16{1};
        for (SInt16 v = 0; v < std::min(verses, kLyricVerses); ++v)
            marker(ToI16(kFirstLyricRow + v));
    } else if (entryMode == kChordRowEntry) {
        marker(kChordRow);
    } else if (entryMode == kPositionRowEntry) {
        marker(kPositionRow);
    }
}

// Tests a fixed height of 10 around the row's middle, matching where DrawRowMarkers puts the icon,
// rather than the whole RowRect, whose height varies with the staff.
bool CStaff::HitTestRow(Point point, SInt16 row) const
{
    const Rect r = RowRect(row);
    const SInt16 y = ToI16((r.top + r.bottom) / 2);
    return point.h >= r.left && point.h < r.right && point.v >= y - 5 && point.v < y + 5;
}

// Assumes the outer lines at positions 4 and -4, whatever the line mask. Position 9 needs (9 - 4)
// / 2 = 2 lines, at 6 and 8; a note at 5 or -5 needs none. For a count of 0, firstPosition is 0.
SInt16 CStaff::LedgerLineCount(SInt16 p, SInt16* firstPosition)
{
    if (p >= 6) {
        *firstPosition = 6;
        return ToI16((p - 4) / 2);
    }
    if (p <= -6) {
        *firstPosition = -6;
        return ToI16(-p / 2 - 2);
    }
    *firstPosition = 0;
    return 0;
}

// ---- Key signatures -----------------------------------------------------------------------------------

SInt16 KeyAccidentals(UInt8 key)
{
    if (key >= 1 && key <= 7)
        return ToI16(-key);
    if (key >= 8 && key <= 14)
        return ToI16(key - 7);
    return 0;
}

// Plans signs without drawing, with x in staff spaces. Naturals come from comparing the signed
// counts of both keys; a key that adds signs of the same kind, or stays the same, cancels nothing.
// The result counts planned signs even beyond room, so a caller with a smaller array must not read
// that many.
SInt16 PlanKeySignature(UInt8 newKey, UInt8 previousKey, SInt16 cancelMode, SInt16 drawMode, bool naturalsFirst,
                        KeySignatureSign* out, SInt16 room)
{
    const SInt16 now = KeyAccidentals(newKey), before = KeyAccidentals(previousKey);
    // The previous key's signs that get a natural: [from, to) in the sharp or flat order.
    SInt16 from = 0, to = 0;
    bool ofSharp = before > 0;
    if (cancelMode != 0) {
        const SInt16 count = ToI16(std::abs(before));
        if (now == 0) {
            to = count;
        } else if (now < 0 && before >= 0) {
            to = before;
        } else if (now < 0 && before < 0 && -now < -before) {
            // Going from four flats to two, mode 1 cancels all four, while other nonzero modes
            // cancel only the third and fourth, orders 2 and 3. The sharp case below works alike.
            from = cancelMode == 1 ? SInt16{0} : ToI16(-now);
            to = count;
        } else if (now > 0 && before > now) {
            from = cancelMode == 1 ? SInt16{0} : now;
            to = before;
        } else if (now > 0 && before < 0) {
            to = count;
        }
    }
    const SInt16 naturals = ToI16(to - from);
    SInt16 n = 0;
    // Writes only while there is room but always counts.
    auto put = [&](UInt8 glyph, SInt16 order, bool sharp, double x) {
        if (n < room)
            out[n] = KeySignatureSign{glyph, order, sharp, x};
        ++n;
    };
    // Draw mode 1 leaves out the naturals, and mode 0 below leaves out the new key's signs.
    const bool drawNaturals = drawMode != 1;
    // Naturals placed before the key's origin have negative x: two of them stand at -2.5 and -1.5,
    // with the key starting at 0. With naturalsFirst they start at 0 and the key follows at 2.5.
    for (SInt16 i = 0; i < naturals && drawNaturals; ++i)
        put(kNaturalGlyph, ToI16(from + i), ofSharp, naturalsFirst ? i : i - naturals - 0.5);
    if (drawMode != 0) {
        const double start = naturalsFirst && naturals > 0 ? naturals + 0.5 : 0;
        for (SInt16 j = 0; j < std::abs(now); ++j)
            put(now > 0 ? kSharpGlyph : kFlatGlyph, j, now > 0, start + j);
    }
    return n;
}

// ---- Behaviour ----------------------------------------------------------------------------------------

namespace {

class CStaffClass final : public CArrayItemClass {
public:
    // Combines staff and view percentages in one division, so nothing is rounded twice: 50 percent
    // in a 200 percent view returns n unchanged.
    SInt16 ScaleToView(const CScoreItem& item, SInt16 n) const override
    {
        const SInt32 size = item.GetSizePercent();
        const SInt32 view = gCurrentDocument ? gCurrentDocument->scale : 100;
        if (size == 100 && view == 100)
            return n;
        if (size != 100)
            return ToI16(static_cast<SInt32>(n) * size * view / 10000);
        return CArrayItemClass::ScaleToView(item, n);
    }
    // Uses the rounded staffSpace instead of the percentages, so distances agree with the drawn
    // lines. The division cuts towards zero.
    SInt16 QuarterToView(const CScoreItem& item, SInt16 n) const override
    {
        return ToI16(static_cast<SInt32>(n) * static_cast<const CStaff&>(item).staffSpace / 24);
    }
    SInt16 ViewToQuarter(const CScoreItem& item, SInt16 v) const override
    {
        const SInt32 space = static_cast<const CStaff&>(item).staffSpace;
        // A staff without a space cannot be divided by, so the distance passes through unchanged.
        if (space <= 0)
            return v;
        return ToI16((static_cast<SInt32>(v) * 24 + space / 2 - 1) / space);
    }
    void GetPartBounds(CScoreItem& item, Rect* rect, SInt16) const override { *rect = static_cast<CStaff&>(item).frame.Get(); }
    // A visible staff is hit near either end of its middle line.
    bool HitTest(CScoreItem& item, Point point) const override
    {
        const auto& staff = static_cast<const CStaff&>(item);
        if (!staff.IsVisible())
            return false;
        // The reach is three quarters of a space, but at least 2 so that tiny staves can still be
        // grabbed.
        const SInt32 h = staff.staffSpace < 3 ? 2 : staff.staffSpace * 3 / 4;
        const auto near = [&](SInt32 x) { return std::abs(point.h - x) <= h && std::abs(point.v - staff.middleY) <= h; };
        return near(staff.frame.left) || near(staff.frame.right);
    }
    void SetSizePercent(CScoreItem& item, UInt8 percent) const override
    {
        CArrayItemClass::SetSizePercent(item, percent);
        // The space and font size depend on the percentage just stored and would otherwise keep
        // the old size. The frame is not rebuilt here.
        static_cast<CStaff&>(item).UpdateSize(gCurrentDocument ? gCurrentDocument->scale : 100);
    }
    void DragBegin(CScoreItem& item, DragState& drag) const override;
    void DragTrack(CScoreItem& item, DragState& drag) const override;
    void DragEnd(CScoreItem& item, DragState& drag) const override;
    void DragDraw(CScoreItem& item) const override
    {
        if (gArtist)
            gArtist->FrameRect(static_cast<CStaff&>(item).frame.Get());
    }
};

// Which end a drag moves (drag.horizontal): none (the staff moves up or down), the left or the
// right end; drag.hookWord keeps the staff's top at the press.
constexpr UInt8 kDragsStaff = 0, kDragsLeftEnd = 1, kDragsRightEnd = 2;

// The layout units whose view distance is exactly v, found by stepping.
SInt16 ExactLayout(const CScoreItem& by, SInt16 v)
{
    SInt16 n = by.ViewToQuarter(v);
    for (int i = 0; i < 64 && by.QuarterToView(n) < v; ++i)
        ++n;
    for (int i = 0; i < 64 && by.QuarterToView(n) > v; ++i)
        --n;
    return n;
}

// The visible staff above the staff: on its line, or the last visible staff of the line above
// when the staff is its line's first and the line is not the first of its page.
const CStaff* StaffAbove(const CLine& line, const CStaff& staff)
{
    for (SInt16 s = ToI16(staff.index - 1); s >= 0; --s)
        if (const CStaff* above = line.GetStaff(s); above->IsVisible())
            return above;
    const CPage* page = line.GetPage();
    const CScore* score = page ? page->GetScore() : nullptr;
    if (!score || line.index <= page->firstLine || line.index - 1 >= score->lines.GetCount())
        return nullptr;
    const CLine* previous = score->GetLine(line.index - 1);
    const SInt16 last = previous->LastVisibleStaff();
    return previous->GetStaff(last)->IsVisible() ? previous->GetStaff(last) : nullptr;
}

void CStaffClass::DragBegin(CScoreItem& item, DragState& drag) const
{
    CArrayItemClass::DragBegin(item, drag);
    auto& staff = static_cast<CStaff&>(item);
    drag.horizontal = kDragsStaff;
    // A press that misses both ends keeps the vertical drag; a hit goes to the end on the same
    // side of the staff's centre.
    if (HitTest(item, drag.start))
        drag.horizontal = drag.start.h < (staff.frame.left + staff.frame.right) / 2 ? kDragsLeftEnd : kDragsRightEnd;
    drag.hookWord = staff.frame.top;
    drag.moved = 0;
}

// Applies one movement step at a time to the live line and staff, so that the outline follows the
// pointer. A refused step leaves the values of the last accepted one, and moved stays set once any
// step has counted.
void CStaffClass::DragTrack(CScoreItem& item, DragState& drag) const
{
    auto& staff = static_cast<CStaff&>(item);
    CLine* line = gCurrentLine;
    CPage* page = line ? line->GetPage() : nullptr;
    if (!line || !page)
        return;
    if (drag.horizontal != kDragsStaff) {
        const bool left = drag.horizontal == kDragsLeftEnd;
        const SInt16 keptIndent = left ? line->leftIndent : line->rightIndent;
        const SInt16 keptEdge = left ? staff.frame.left : staff.frame.right;
        const SInt16 moved = ToI16(keptIndent + page->ViewToQuarter(drag.deltaH));
        if (left) {
            // A left indent is never negative and a right indent never positive, so neither end
            // can pass the printable edge.
            line->leftIndent = std::max<SInt16>(0, moved);
            staff.frame.left = ToI16(page->printable.left + page->QuarterToView(line->leftIndent));
        } else {
            line->rightIndent = std::min<SInt16>(0, moved);
            staff.frame.right = ToI16(page->printable.right + page->QuarterToView(line->rightIndent) - 1);
        }
        // An end may not come within a staff space of the other.
        if (staff.frame.right - staff.frame.left <= 2 * staff.staffSpace) {
            (left ? line->leftIndent : line->rightIndent) = keptIndent;
            (left ? staff.frame.left : staff.frame.right) = keptEdge;
            return;
        }
        drag.moved = drag.moved || keptIndent != (left ? line->leftIndent : line->rightIndent);
        return;
    }
    const Rect kept = staff.frame.Get();
    Rect moved = kept;
    OffsetRect(&moved, 0, drag.deltaV);
    // The staff may not reach into (or past) the staff above it.
    if (const CStaff* above = StaffAbove(*line, staff); above && moved.top < above->frame.bottom)
        return;
    staff.frame.Set(moved);
    // The middle line must travel with the frame, because positions and rows are measured from it.
    staff.middleY = ToI16(staff.middleY + drag.deltaV);
    drag.moved = drag.moved || drag.deltaV != 0;
}

// Turns the finished drag into stored layout values, lays the line out again and repeats the
// change on the following lines of the chosen range. Horizontal drags copy indents; vertical ones
// change the line's top for its first visible staff, or the staff's distance for a lower one.
void CStaffClass::DragEnd(CScoreItem& item, DragState& drag) const
{
    auto& staff = static_cast<CStaff&>(item);
    CLine* line = gCurrentLine;
    CPage* page = line ? line->GetPage() : nullptr;
    CScore* score = page ? page->GetScore() : nullptr;
    if (!line || !page || !score)
        return;
    if (!drag.moved) {
        line->LayoutStaves();
        return;
    }
    // The lines the drag applies to: with Ctrl every line from here to the end of the score;
    // a vertical drag or one with Alt the lines from here to the end of the page; else this one.
    SInt32 last = line->index;
    if (drag.modifiers & kDragCommandKey)
        last = score->lines.GetCount() - 1;
    else if (drag.horizontal == kDragsStaff || (drag.modifiers & kDragOptionKey))
        last = std::min<SInt32>(page->firstLine + page->lineCount - 1, score->lines.GetCount() - 1);
    if (drag.horizontal != kDragsStaff) {
        // The indents were already changed while tracking, so this line only needs its layout; the
        // others receive copies first.
        line->Layout();
        for (SInt32 j = line->index + 1; j <= last; ++j) {
            CLine* other = score->GetLine(j);
            other->leftIndent = line->leftIndent;
            other->rightIndent = line->rightIndent;
            other->Layout();
        }
        return;
    }
    // The whole vertical movement, measured from the top that DragBegin saved.
    const SInt16 offset = ToI16(staff.frame.top - static_cast<SInt16>(drag.hookWord));
    const bool first = staff.index == line->FirstVisibleStaff();
    const CStaff* above = nullptr;
    for (SInt16 s = ToI16(staff.index - 1); s >= 0 && !above; --s)
        if (line->GetStaff(s)->IsVisible())
            above = line->GetStaff(s);
    // A line's top is converted at the page's scale, a staff's distance at that of the staff above
    // it, so a smaller upper staff yields more units for the same movement.
    const SInt16 n = ExactLayout(first || !above ? static_cast<const CScoreItem&>(*page) : *above, offset);
    bool shifted = true;
    if (first) {
        const SInt16 top = ToI16(line->topOffset + n);
        const bool firstOfPage = line->index <= page->firstLine;
        // A line stays where it was rather than come within 96 units of the line above.
        if (!firstOfPage && top < score->GetLine(line->index - 1)->topOffset + 96)
            shifted = false;
        else
            line->topOffset = top;
    } else {
        // Staves keep at least 192 layout units, eight spaces, of distance.
        staff.distance = std::max<SInt16>(192, ToI16(staff.distance + n));
    }
    if (shifted)
        line->spaceAbove = ToI16(line->spaceAbove + n);
    line->LayoutStaves();
    const bool pageStart = line->index <= page->firstLine;
    // Lower staves receive the same final distance on each line, but first staves normally move by
    // the same amount n, which keeps differing line tops apart.
    for (SInt32 j = line->index + 1; j <= last; ++j) {
        CLine* other = score->GetLine(j);
        if (!first) {
            if (CStaff* same = other->GetStaff(staff.index))
                same->distance = staff.distance;
        } else if (shifted) {
            const CPage* its = other->GetPage();
            // With a modifier held and the drag made on a page's first line, the first lines of
            // later pages take the same top instead of a shift.
            if (drag.modifiers && pageStart && its && other->index == its->firstLine)
                other->topOffset = line->topOffset;
            else
                other->topOffset = ToI16(other->topOffset + n);
        }
        other->LayoutStaves();
    }
}

const CStaffClass kStaffClass;

// Staff-relative distances of the preferences, layout units.
constexpr SInt16 kHeaderBaseUnit = 0, kAfterClefUnit = 1;
// The index must be from 0 to 8, as neither table is checked; the defaults serve when no
// preferences are loaded.
SInt16 StaffUnit(SInt16 index)
{
    static constexpr SInt16 kDefaults[9] = {24, 84, 84, 36, 48, 24, 0, 60, 120};
    return gScorePrefs ? gScorePrefs->staffUnits[index] : kDefaults[index];
}

constexpr UInt8 kNoteheadGlyph = 116;

}  // namespace

// ---- Drawing ----------------------------------------------------------------------------------------------

void CStaff::Draw(const CLine& line)
{
    CArtist* artist = gArtist;
    if (!artist)
        return;
    artist->MusicFont(std::max<SInt16>(1, fontSize));
    noteheadWidth = artist->CharWidth(kNoteheadGlyph);
    const CStaff* previous = index > 0 ? line.GetStaff(index - 1) : nullptr;
    DrawLines(previous);
    // A staff smaller than its line starts further in: spaces of 6 and 4 add 2 * 2 = 4 view units.
    SInt32 x = frame.left + 2 * (line.staffSpace - staffSpace) + QuarterToView(StaffUnit(kHeaderBaseUnit));
    if (displayFlags & kStaffShowsClef) {
        DrawClef(ToI16(x));
        // With the default units and a space of 6, the clef starts 6 from the left and the key
        // signature 84 * 6 / 24 = 21 after it.
        x += QuarterToView(StaffUnit(kAfterClefUnit));
    }
    if (key != 0 && (displayFlags & kStaffShowsKey))
        DrawKeySignature(ToI16(x), key, 0, 0, 2, false);
    // Row markers are editing aids, so they are left out of print. The first matching mode wins,
    // so at most one kind is shown.
    if (gCurrentDocument && !gPrinting) {
        const ScoreCursor& cursor = gCurrentDocument->cursor;
        if (cursor.flags & kCursorLyricEntry)
            DrawRowMarkers(kLyricRowEntry);
        else if (cursor.flags & kCursorChordEntry)
            DrawRowMarkers(kChordRowEntry);
        else if (cursor.flags2 & kCursorPositionEntry)
            DrawRowMarkers(kPositionRowEntry);
    }
}

void CStaff::DrawLines(const CStaff* previous)
{
    CArtist* artist = gArtist;
    if (!artist)
        return;
    UInt16 mask = lineMask;
    // Below a space of 2 the lines would run together, so only the odd bits of the mask are drawn.
    if (staffSpace < 2)
        mask &= 0xAAAA;
    // A tablature staff under another takes the pen of three quarters of that staff's size.
    const SInt16 size = IsTablature() && previous ? ToI16(previous->fontSize * 3 / 4) : SInt16(fontSize);
    artist->PenNormal();
    // The pen scales with the staff but never gets thinner than one pixel; the divisor is kept at
    // 1 or more.
    artist->PenWidth(ToI16(std::max<SInt32>(kOnePixel, static_cast<SInt32>(gStaffLineWidth) * size / std::max<SInt16>(1, gStaffSize))));
    artist->DrawStaffLines(frame.left, middleY, frame.right, mask, staffSpace);
    artist->PenNormal();
}

// An ordinary clef sits on its own position in the current music font. A tablature sign is instead
// sized from the staff's height and centred on the frame.
void CStaff::DrawClef(SInt16 x)
{
    CArtist* artist = gArtist;
    if (!artist)
        return;
    const ClefEntry& entry = ClefOf(clef);
    if (!IsTablature()) {
        artist->DrawCharAt(x, PositionToY(entry.signLine), entry.glyph);
        return;
    }
    const SInt32 height = frame.bottom - frame.top;
    SInt32 size = height - staffSpace;
    SInt32 y = (frame.top + frame.bottom) / 2 + staffSpace / 2;
    if (lineMask == kSixLineStaff) {
        size = 4 * staffSpace;
    } else if (lineMask == kFourLineStaff) {
        size = height - staffSpace / 2;
        y -= ScaleToView(1);
    }
    // The changed font size must not leak out, because Draw goes on to the key signature in the
    // staff's own size.
    artist->PushTextState();
    artist->MusicFont(ToI16(std::max<SInt32>(1, size)));
    artist->DrawCharAt(ToI16(x + staffSpace / 2), ToI16(y), entry.glyph);
    artist->PopTextState();
}

void CStaff::DrawKeySignature(SInt16 x, UInt8 newKey, UInt8 previousKey, SInt16 cancelMode, SInt16 drawMode, bool naturalsFirst)
{
    CArtist* artist = gArtist;
    if (!artist)
        return;
    // Sixteen places are enough: at most seven naturals and seven key signs can be planned, so the
    // loop stays inside the array.
    KeySignatureSign signs[16];
    const SInt16 n = PlanKeySignature(newKey, previousKey, cancelMode, drawMode, naturalsFirst, signs, 16);
    for (SInt16 i = 0; i < n; ++i) {
        const KeySignatureSign& sign = signs[i];
        // Sharps and flats follow different position tables, and a natural uses the table of the
        // sign it cancels.
        const SInt16 position = sign.ofSharp ? ClefSharpPosition(clef, sign.order) : ClefFlatPosition(clef, sign.order);
        const SInt32 h = x + static_cast<SInt32>(std::lround(sign.x * staffSpace));
        artist->DrawCharAt(ToI16(h), PositionToY(position), sign.glyph);
    }
}

// Must take the same fonts and widths as DrawMusicText, or stacked figures will no longer be
// centred. The plus sign comes from another font, which is set only for that glyph; without an
// artist the width is 0.
SInt16 CStaff::MeasureMusicText(const char* text)
{
    CArtist* artist = gArtist;
    SInt32 width = 0;
    for (const char* c = text; artist && *c; ++c) {
        if (*c == '+') {
            artist->PushTextState();
            artist->TextFont(gGrayMusicFont);
            width += artist->CharWidth(kPlusGlyph);
            artist->PopTextState();
        } else {
            width += artist->CharWidth(static_cast<UInt8>(*c));
        }
    }
    return ToI16(width);
}

SInt16 CStaff::DrawMusicText(SInt16 x, SInt16 y, const char* text)
{
    CArtist* artist = gArtist;
    for (const char* c = text; artist && *c; ++c) {
        if (*c == '+') {
            artist->PushTextState();
            artist->TextFont(gGrayMusicFont);
            artist->DrawCharAt(x, y, kPlusGlyph);
            x = ToI16(x + artist->CharWidth(kPlusGlyph));
            artist->PopTextState();
        } else {
            artist->DrawCharAt(x, y, static_cast<UInt8>(*c));
            x = ToI16(x + artist->CharWidth(static_cast<UInt8>(*c)));
        }
    }
    return x;
}

namespace {

// Two rows of figures at x, the narrower centred over the wider; gives the x after them.
SInt16 DrawStackedRows(CStaff& staff, SInt16 x, const SInt16 ys[2], const char* upper, const char* lower)
{
    const SInt16 widths[2] = {staff.MeasureMusicText(upper), staff.MeasureMusicText(lower)};
    const SInt16 widest = std::max(widths[0], widths[1]);
    staff.DrawMusicText(ToI16(x + (widest - widths[0]) / 2), ys[0], upper);
    staff.DrawMusicText(ToI16(x + (widest - widths[1]) / 2), ys[1], lower);
    return ToI16(x + widest);
}

// The figures of a list that ends at its first zero, joined by plus signs.
std::string JoinedFigures(const UInt8* figures)
{
    std::string row;
    for (int i = 0; i < 3 && figures[i] != 0; ++i) {
        if (i > 0)
            row += '+';
        row += std::to_string(figures[i]);
    }
    return row;
}

}  // namespace

// Draws the metres the bar marks as shown, advancing h past each piece. Font and row heights are
// settled first because both metres share them; the text state is restored at the end.
void CStaff::DrawTimeSignature(SInt16 x, const CBar& bar)
{
    CArtist* artist = gArtist;
    if (!artist || !(bar.beamFlags & (kMeterFirstShown | kMeterSecondShown)))
        return;
    // On screen the figures sit a line's thickness lower, clear of the line they stand on.
    const SInt16 drop = gPrinting ? SInt16{0} : SInt16(lineThickness);
    // Tablature rows sit halfway between the middle line and the frame's edges, as its line count
    // may differ; other staves use positions 2 and -2.
    SInt16 ys[2] = {ToI16(IsTablature() ? (frame.top + middleY) / 2 : PositionToY(2) + drop),
                    ToI16(IsTablature() ? (middleY + frame.bottom) / 2 : PositionToY(-2) + drop)};
    artist->PushTextState();
    const UInt8 symbol = bar.MeterSymbol();
    if (!symbol && (bar.byte26 & kMeterTextStyle) && gScorePrefs) {
        // The figures in the preference's time-signature style, sized with the staff.
        const ScoreTextStyle& style = gScorePrefs->textStyles[kTimeSignatureStyle];
        // A style size of 24 on a staff whose font is 16 against a standard of 24 is drawn at 16.
        const SInt16 size = ToI16(gStaffSize > 0 ? style.size * fontSize / gStaffSize : style.size);
        artist->SetTextState(style.font, std::max<SInt16>(1, size), style.face);
        if (style.font == gMusicFont) {
            // Larger music figures are spread by a quarter of the excess: size 32 on a font of 24
            // moves each row 2 away from the middle.
            const SInt16 apart = ToI16((size - fontSize) / 4);
            ys[0] = ToI16(ys[0] - apart);
            ys[1] = ToI16(ys[1] + apart);
        } else {
            // A text font has its own proportions, so the upper row stands just above the middle
            // line and the lower one an ascent beneath it. The metrics are valid only after the
            // style has been set.
            FontInfo info{};
            artist->GetFontInfo(&info);
            ys[0] = ToI16(middleY - 1);
            ys[1] = ToI16(ys[0] + info.ascent);
        }
    }
    const SInt16 top = PositionToY(4), bottom = PositionToY(-4);
    SInt16 h = x;
    if (bar.beamFlags & kMeterFirstShown) {
        const bool parentheses = (bar.beamFlags & kMeterFirstInParentheses) != 0;
        if (parentheses)
            h = DrawParenthesis(h, top, bottom, true);
        // A metre symbol replaces both figures and is set on the middle line.
        if (symbol) {
            artist->DrawCharAt(h, middleY, symbol);
            h = ToI16(h + artist->CharWidth(symbol));
        } else {
            h = DrawStackedRows(*this, h, ys, std::to_string(bar.numerator).c_str(), std::to_string(bar.denominator).c_str());
        }
        if (parentheses)
            h = DrawParenthesis(h, top, bottom, false);
        // Half a space keeps a second metre clear of the first.
        h = ToI16(h + staffSpace / 2);
    }
    if (bar.beamFlags & kMeterSecondShown) {
        // The composite metre: its numerators at bytes 28 to 30, its denominators at 31 to 33.
        const UInt8* numerators = bar.metreBytes28;
        const UInt8* denominators = bar.metreBytes28 + 3;
        const bool parentheses = (bar.beamFlags & kMeterSecondInParentheses) != 0;
        if (parentheses)
            h = DrawParenthesis(h, top, bottom, true);
        if (bar.IsCompoundMeter() || numerators[1] == 0) {
            // Fractions side by side: 3/8 + 2/4.
            for (int i = 0; i < 3 && numerators[i] != 0 && denominators[i] != 0; ++i) {
                if (i > 0)
                    h = DrawMusicText(h, middleY, "+");
                h = DrawStackedRows(*this, h, ys, std::to_string(numerators[i]).c_str(), std::to_string(denominators[i]).c_str());
            }
        } else {
            // One fraction of sums: 3+2+2 over 8.
            h = DrawStackedRows(*this, h, ys, JoinedFigures(numerators).c_str(), JoinedFigures(denominators).c_str());
        }
        if (parentheses)
            DrawParenthesis(h, top, bottom, false);
    }
    artist->PopTextState();
}

// Draws outwards from the first ledger position, two positions per line: p = -9 gives lines at -6
// and -8. With a space of 6 the reach is 2, so each line runs from x - 2 to x + 8.
void CStaff::DrawLedgerLines(SInt16 x, SInt16 p)
{
    CArtist* artist = gArtist;
    SInt16 first = 0;
    const SInt16 count = LedgerLineCount(p, &first);
    if (!artist || count <= 0)
        return;
    const SInt16 reach = ToI16((staffSpace + 1) / 3);
    artist->PenNormal();
    artist->PenWidth(std::max<SInt16>(kOnePixel, gStaffLineWidth));
    const SInt16 step = p > 0 ? SInt16{2} : SInt16{-2};
    for (SInt16 i = 0; i < count; ++i) {
        const SInt16 y = PositionToY(ToI16(first + i * step));
        artist->Line(ToI16(x - reach), y, ToI16(x + reach + staffSpace), y);
    }
    artist->PenNormal();
}

// One constant object can serve all staves, since its methods receive the staff they work on.
const CScoreItemClass& StaffClassObject() { return kStaffClass; }
