// Rests.

#include "notation/framework/CArtist.h"
#include "notation/framework/CZelDoc.h"
#include "notation/score/Line.h"
#include "notation/score/Staff.h"
#include "notation/score/Bar.h"
#include "notation/score/BarQueries.h"
#include "notation/score/HeadItems.h"
#include "notation/tasks/DragTask.h"

#include <algorithm>
#include <cstring>

namespace {

SInt16 ToI16(SInt32 v) { return static_cast<SInt16>(v); }

constexpr UInt8 kFirstRestGlyph = 96, kDotGlyph = 199;
constexpr SInt16 kOutlineFace = 8;
// The dot's step above the rest's, by value code.
constexpr SInt16 kRestDotStep[9] = {1, 1, 1, 1, 0, 2, 4, 6, 9};

// The spans, tuplets or beams a rest's drag gathers at a time.
constexpr SInt16 kMostLinked = 256;
// Words of the span and beam records a drag moves: a span's start and end steps; a beam's start
// and end positions (its first segment's).
constexpr SInt32 kSpanStartStep = 16, kSpanEndStep = 18, kBeamStartPosition = 24, kBeamEndPosition = 26;

// The sum is formed in a wider type and cut back to the 16 bits of the record's word.
void AddToWord(CBarItem& item, SInt32 at, SInt16 by) { SetItemWord(item, at, ToI16(ItemWord(item, at) + by)); }

// The rest glyphs follow one another from 96, so value code 2 gives 98. Codes outside 0 to 8 take
// the glyph at the nearer end.
SInt16 RestGlyph(const CRest& rest) { return ToI16(kFirstRestGlyph + std::clamp<SInt16>(rest.ValueCode(), 0, 8)); }

// The rest's own staff on the current line: its track's, moved by its staff offset.
CStaff* RestStaff(const CRest& rest)
{
    if (!gCurrentLine)
        return gCurrentStaff;
    // The staff offset can lead to a staff the line does not have; the current staff then stands
    // in.
    CStaff* staff = gCurrentLine->GetStaff(ToI16(rest.GetTrack() + rest.StaffOffset()));
    return staff ? staff : gCurrentStaff;
}

// Gives rests their placing, drawing, hit testing and dragging. It holds no data of its own, so
// one const object is enough: what differs comes from the item passed in and from the current bar,
// line and staff globals.
class CRestClass final : public CRawHeadClass {
public:
    void PlaceAt(CBarItem& item, const ScoreCursor& cursor) const override
    {
        CBarItemClass::PlaceAt(item, cursor);
        auto& rest = static_cast<CRest&>(item);
        rest.type = kRestType;
        // The palette numbers its rest buttons 11 to 19 for the value codes 0 to 8.
        rest.SetValueCode(ToI16((cursor.noteValue + 5) % 16));
        rest.SetDots(cursor.dots);
        rest.tupletCount = static_cast<UInt8>(cursor.tupletCount);
        rest.tupletNormal = static_cast<UInt8>(cursor.tupletNormal);
        SInt16 step;
        // A cursor with its own step decides the height alone. Otherwise the default for the value
        // is used, with 8 steps added when the cursor stands at 3 or more, and 8 taken away at -4
        // or less; from -3 to 2 the default stays.
        if (cursor.flags2 & kCursorOwnStep) {
            step = cursor.staffPosition;
        } else {
            step = DefaultRestStep(rest.ValueCode());
            if (cursor.staffPosition > 2)
                step = ToI16(step + 8);
            else if (cursor.staffPosition < -3)
                step = ToI16(step - 8);
        }
        // The step is kept in a signed byte. Without the clamp a step of 130 would wrap round to
        // -126.
        rest.step = static_cast<SInt8>(std::clamp<SInt16>(step, -128, 127));
        rest.itemFlags |= kItemPartSelected;
    }
    void MarkDeleted(CBarItem& item) const override
    {
        auto& rest = static_cast<CRest&>(item);
        if (rest.IsBeamed() && gCurrentBar)
            if (CBarItem* beam = gCurrentBar->FindBeamOf(&rest)) {
                // The beam was laid out with this rest in it, so it is marked for a new layout.
                // The rest itself is merely flagged below and stays in the bar's buffer for now.
                beam->trackByte |= kItemRelayout;
                beam->Invalidate();
            }
        rest.itemFlags |= kItemDeleted;
    }
    bool IsCrossStaff(const CBarItem& item) const override { return static_cast<const CRest&>(item).StaffOffset() != 0; }

    void Draw(CScoreItem& item) const override
    {
        auto& rest = static_cast<CRest&>(item);
        CArtist* artist = gArtist;
        CStaff* staff = RestStaff(rest);
        if (!artist || !staff || !gCurrentBar)
            return;
        // From here to the end gCurrentStaff is the rest's own staff, which can differ from the
        // caller's. A return added between here and the restore would leave the wrong staff
        // current and the text state pushed.
        CStaff* kept = gCurrentStaff;
        gCurrentStaff = staff;
        artist->PushTextState();
        artist->UseMusicFont(staff->fontSize);
        // A size percent of 0 means that the rest keeps the staff's font size, as set just before.
        if (rest.sizePercent != 0)
            artist->TextSizePercent(rest.sizePercent, staff->fontSize);
        const SInt16 x = gCurrentBar->PositionToX(rest.position);
        const SInt16 code = std::clamp<SInt16>(rest.ValueCode(), 0, 8);
        const auto glyph = static_cast<UInt8>(RestGlyph(rest));
        // Selection shows on screen as an outlined glyph and is left out when printing.
        const bool outline = (rest.itemFlags & kItemSelected) && !gPrinting;
        if (outline)
            artist->TextFace(kOutlineFace);
        artist->DrawCharAt(x, staff->PositionToY(rest.step), glyph);
        const SInt16 width = artist->CharWidth(glyph);
        // Whole and half rests outside the staff stand on a ledger line of their own.
        if ((code == 1 || code == 2) && (rest.step > 5 || rest.step < -5) && (staff->displayFlags & kStaffLedgerLines)) {
            const SInt16 s = staff->ScaleToView(2);
            const SInt32 pen = artist->GetMusicMetrics(nullptr, nullptr, rest.IsGrace() ? SInt16{0} : staff->fontSize);
            artist->PenWidth(static_cast<SInt16>(std::max<SInt32>(kOnePixel, pen)));
            // With code 1 the ledger line lies two steps above the rest's step, with code 2 on the
            // step itself. At step 7 that gives lines at 9 and 7.
            const SInt16 y = staff->PositionToY(ToI16(code == 1 ? rest.step + 2 : rest.step));
            artist->Line(ToI16(x - s), y, ToI16(x + width + s), y);
            artist->PenWidth(kOnePixel);
        }
        if (const SInt16 dots = rest.Dots(); dots > 0) {
            // The first dot stands a quarter of a staff space after the glyph, and each further
            // one half a space and a dot's width on. With x 100, glyph width 10, space 8 and dot
            // width 3, the dots stand at 112 and 119.
            SInt16 h = ToI16(x + width + staff->staffSpace / 4);
            const SInt16 y = staff->PositionToY(ToI16(rest.step + kRestDotStep[code]));
            for (SInt16 d = 0; d < dots; ++d) {
                artist->DrawCharAt(h, y, kDotGlyph);
                h = ToI16(h + staff->staffSpace / 2 + artist->CharWidth(kDotGlyph));
            }
        }
        if (outline)
            artist->TextFace(0);
        artist->PopTextState();
        gCurrentStaff = kept;
    }

    void GetPartBounds(CScoreItem& item, Rect* rect, SInt16) const override
    {
        auto& rest = static_cast<CRest&>(item);
        const CStaff* staff = RestStaff(rest);
        // The empty rectangle holds no point, so HitTest misses when there is no staff or bar to
        // measure by.
        if (!staff || !gCurrentBar) {
            *rect = Rect{0, 0, 0, 0};
            return;
        }
        const SInt16 left = gCurrentBar->PositionToX(rest.position);
        const SInt16 space = staff->staffSpace;
        // The box is reckoned from the staff space and not from the glyph: one space above and
        // below the step, one space wide, and one more for each dot. With a space of 8 and two
        // dots it is 16 high and 24 wide.
        const SInt16 y = staff->PositionToY(rest.step);
        *rect = Rect{ToI16(y - space), left, ToI16(y + space), ToI16(left + space + space * rest.Dots())};
    }

    bool HitTest(CScoreItem& item, Point point) const override
    {
        auto& rest = static_cast<CRest&>(item);
        // A hidden rest can be hit only while it is selected.
        if (!rest.IsVisible() && !(rest.itemFlags & kItemSelected))
            return false;
        // The hit globals are set before the point is tested, so they change on a miss too; the
        // return value alone tells whether the rest was hit.
        gHitKind = 4;
        gHitPart = 0;
        Rect bounds;
        GetPartBounds(item, &bounds, kWholeItem);
        return point.v >= bounds.top && point.v < bounds.bottom && point.h >= bounds.left && point.h < bounds.right;
    }

    // The drag remembers where the rest stood: its position and its step.
    void DragBegin(CScoreItem& item, DragState& drag) const override
    {
        auto& rest = static_cast<CRest&>(item);
        drag.startPos = rest.position;
        // timeUnits carries the starting step for a rest's drag, and DragEnd subtracts it to find
        // the rise.
        drag.timeUnits = rest.step;
    }
    void DragTrack(CScoreItem& item, DragState& drag) const override
    {
        auto& rest = static_cast<CRest&>(item);
        // Only the rest itself moves while the drag runs. Tuplets, beams and slurs are still at
        // the old position, which is how DragEnd can find them.
        if (drag.horizontal) {
            rest.position = ToI16(rest.position + drag.deltaPos);
        } else if (drag.deltaStep != 0) {
            // One step a call, whatever the pointer's jump: the rest follows visibly.
            rest.step = static_cast<SInt8>(std::clamp<SInt32>(rest.step + (drag.deltaStep < 0 ? 1 : -1), -128, 127));
        }
    }
    void DragEnd(CScoreItem& item, DragState& drag) const override;

    void Offset(CScoreItem& item, SInt16 dx, SInt16 dy) const override
    {
        auto& rest = static_cast<CRest&>(item);
        // dy is added as it stands, so a positive dy raises the step, whereas in DragTrack a
        // positive deltaStep lowers it.
        rest.step = static_cast<SInt8>(std::clamp<SInt32>(rest.step + dy, -128, 127));
        if (dx != 0 && gCurrentBar)
            rest.SetPositionWithLinks(gCurrentBar->StepPosition(rest.position, dx));
        if (gCurrentBar)
            gCurrentBar->CheckHeadLinks(&rest);
    }
};

// The rest stands at its old position while what is linked to it is found, and what started or
// ended there follows it to the new one.
void CRestClass::DragEnd(CScoreItem& item, DragState& drag) const
{
    auto& rest = static_cast<CRest&>(item);
    CBar* bar = gCurrentBar;
    if (!bar)
        return;
    const SInt16 moved = rest.position, old = drag.startPos;
    const bool horizontal = drag.horizontal != 0;
    // A drag from step -1 to step 3 gives a rise of 4, which is added to the tuplet ends that
    // stand on this rest.
    const SInt16 rise = ToI16(drag.step - drag.timeUnits);
    rest.position = old;
    CBarItem* linked[kMostLinked];
    if (rest.InTuplet()) {
        const SInt16 n = bar->CollectLinkedSpans(&rest, linked, kTupletsAt, kMostLinked);
        for (SInt16 i = ToI16(n - 1); i >= 0; --i) {
            CBarItem& tuplet = *linked[i];
            // Invalidated here and again after the change, so that both the area it leaves and the
            // area it takes are redrawn.
            tuplet.Invalidate();
            // Each end is compared on its own. A tuplet that merely runs across the rest matches
            // at neither end and keeps its place; a vertical drag changes the end's step instead
            // of its position.
            if (tuplet.position == old) {
                if (horizontal)
                    tuplet.SetPosition(moved);
                else
                    AddToWord(tuplet, kSpanStartStep, rise);
            }
            if (SpanView(tuplet).EndPosition() == old) {
                if (horizontal)
                    tuplet.SetEndPosition(moved);
                else
                    AddToWord(tuplet, kSpanEndStep, rise);
            }
            tuplet.Invalidate();
        }
    }
    if (rest.IsBeamed())
        if (CBarItem* beam = bar->FindBeamOf(&rest)) {
            beam->Invalidate();
            // A beam follows a horizontal drag only, and only when the rest is its first or last
            // member; a rest in the middle leaves both ends as they are.
            if (horizontal) {
                if (BeamView(*beam).StartPosition() == old) {
                    beam->SetPosition(moved);
                    // The start is held twice, in the item's position and in the beam's first
                    // segment, and both must move together.
                    SetItemWord(*beam, kBeamStartPosition, moved);
                } else if (BeamView(*beam).EndPosition() == old) {
                    beam->SetEndPosition(moved);
                    SetItemWord(*beam, kBeamEndPosition, moved);
                }
            }
            beam->Invalidate();
        }
    if (rest.HasSlurEnd() || rest.HasBendEnd()) {
        // After a vertical drag moved equals old, so the ends are set to the value they had and
        // the spans are just redrawn.
        const SInt16 n = bar->CollectLinkedSpans(&rest, linked, kSpansEndingAt, kMostLinked);
        for (SInt16 i = 0; i < n; ++i) {
            linked[i]->SetEndPosition(moved);
            linked[i]->Invalidate();
        }
    }
    if (rest.HasSlurStart() || rest.HasBendStart()) {
        const SInt16 n = bar->CollectLinkedSpans(&rest, linked, kSpansStartingAt, kMostLinked);
        for (SInt16 i = 0; i < n; ++i) {
            linked[i]->SetPosition(moved);
            linked[i]->Invalidate();
        }
    }
    // The new position goes back in after the last lookup by the old one, and before
    // CheckHeadLinks looks at the rest where it now stands.
    rest.position = moved;
    bar->CheckHeadLinks(&rest);
}

const CRestClass kRestClass;

}  // namespace

const CBarItemClass& RestClassObject() { return kRestClass; }
