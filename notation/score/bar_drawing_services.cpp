/*
 * Draws one bar staff by staff, with lines and signatures before notes and rests, then the bar's
 * number and beat chart once at the end. It reaches the score through the bar's line and page and
 * draws through the shared gArtist; if any of these is missing, nothing is drawn.
 */
#include "notation/score/bar_drawing_services.h"

#include "notation/framework/CArtist.h"
#include "notation/score/BeatChart.h"
#include "notation/score/HeadItems.h"
#include "notation/score/KeySignature.h"
#include "notation/score/Line.h"
#include "notation/score/Page.h"
#include "notation/score/Score.h"

#include <algorithm>

namespace {

SInt16 ToI16(SInt32 v) { return static_cast<SInt16>(v); }

// The key signatures of a track that change the key inside a line, at the start of their bar
// (those at a line's start are drawn by its header).
void DrawKeyChanges(CStaff& staff, const CBar& bar, SInt16 track)
{
    if (!(staff.displayFlags & kStaffShowsKey))
        return;
    for (CBarItem* item = bar.Items(); item && item->type != kItemEnd; item = item->NextInBar()) {
        if (item->IsDeleted() || !item->IsKeySig() || item->GetTrack() != track)
            continue;
        const auto& key = *static_cast<const CKeySig*>(item);
        if (key.displayFlags & kKeySigInHeader)
            continue;
        // The high four bits of barlines choose the left bar line, whose width plus 24 sets the
        // signature's distance from the bar's left edge. The record's own dx is converted
        // separately and added as a shift.
        const SInt16 x = ToI16(bar.left + staff.QuarterToView(ToI16(LeftBarlineWidth(bar.barlines >> 4) + 24)) +
                               staff.QuarterToView(key.dx));
        const bool naturalsFirst = (key.displayFlags & kKeySigNaturalsFirst) != 0;
        staff.DrawKeySignature(x, key.newKey, key.previousKey, key.CancelMode(), naturalsFirst ? 1 : 2, naturalsFirst);
    }
}

}  // namespace

void DrawBarLeastForm(CBar& bar)
{
    CArtist* artist = gArtist;
    CLine* line = bar.GetLine();
    CPage* page = line ? line->GetPage() : nullptr;
    CScore* score = page ? page->GetScore() : nullptr;
    if (!artist || !score)
        return;
    MakeBarCurrent(&bar);
    const bool firstOnLine = bar.index == line->firstBar;
    const bool lastOfScore = bar.index == score->bars.GetCount() - 1;
    const SInt16 end = bar.GetRight();
    for (SInt16 t = 0; t < line->StaffTotal(); ++t) {
        CStaff* staff = line->GetStaff(t);
        // Only the staves that the line drew in this update carry their bars' music.
        if (!staff->IsVisible() || !(staff->lineFlags & kStaffDrawnNow))
            continue;
        const SInt16 space = std::max<SInt16>(2, staff->staffSpace);
        const SInt16 top = staff->PositionToY(4), bottom = staff->PositionToY(-4);
        artist->MusicFont(std::max<SInt16>(4, staff->fontSize));
        artist->PenSize(kOnePixel, kOnePixel);
        // Each bar draws only its right-hand line, which also serves as the left line of the next
        // bar. The first bar on a line has no such neighbour, so it draws the left edge itself.
        if (firstOnLine)
            artist->Line(line->frame.left, top, line->frame.left, bottom);
        DrawKeyChanges(*staff, bar, t);
        if (!firstOnLine && (bar.barFlags & kBarDrawsTimeSignature))
            staff->DrawTimeSignature(bar.TimeSignatureX(), bar);
        artist->PenSize(kOnePixel, kOnePixel);
        if (lastOfScore) {
            artist->Line(ToI16(end - space), top, ToI16(end - space), bottom);
            // The score's last bar ends with a thin line one staff space before a thick one. A
            // staff space of 9 gives a thickness factor of 3; small staves keep at least 2, so the
            // line stays visibly thicker.
            artist->ThickLine(end, top, end, bottom, ToI16(kOnePixel * std::max(2, space / 3)));
        } else {
            artist->Line(end, top, end, bottom);
        }
        // Set again so that the notes do not depend on whatever font the signature drawing leaves
        // behind.
        artist->MusicFont(std::max<SInt16>(4, staff->fontSize));
        MakeBarCurrent(&bar);
        for (CBarItem* item = bar.Items(); item && item->type != kItemEnd; item = item->NextInBar())
            if (!item->IsDeleted() && item->GetTrack() == t && item->IsNoteOrRest())
                item->Draw();
    }
    // This stands outside the staff loop, so it runs once per bar even when every staff was
    // skipped.
    DrawBarNumber(&bar);
    if (bar.barFlags & kBarShowsBeatChart)
        DrawBeatChart(&bar);
}
