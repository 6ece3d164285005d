// A bar draws itself on its line: its time signature, a multi-bar rest, its barlines over each
// group of staves, its items, the whole rests of empty bars, its beat chart and number, and the
// key and time signatures that the next bar announces at its end.

#include "notation/framework/CArtist.h"
#include "notation/framework/CZelDoc.h"
#include "notation/framework/NotationAlerts.h"
#include "notation/framework/NotationEnvironment.h"
#include "notation/framework/ScorePrefs.h"
#include "notation/score/Bar.h"
#include "notation/score/BeatChart.h"
#include "notation/score/HeadItems.h"
#include "notation/score/KeySignature.h"
#include "notation/score/Score.h"

#include <algorithm>
#include <array>

namespace {

// Arithmetic on SInt16 operands is carried out in int, so results are narrowed back here; a value
// outside -32768 to 32767 is not kept.
SInt16 ToI16(SInt32 v) { return static_cast<SInt16>(v); }

constexpr UInt8 kRuleGlyph = 187, kThickBarGlyph = 188, kStartRepeatGlyph = 189, kEndRepeatGlyph = 190,
                kRepeatDotsGlyph = 191, kHookTopGlyph = 59, kHookBottomGlyph = 60, kWholeRestGlyph = 97;
constexpr int kEmptyBarRestSwitch = 4;
constexpr UInt8 kBarRepeatSymbolKind = 142;

// False without a current document, and false during printing whatever the cursor's flag says, so
// hidden material shown on screen stays off paper.
bool ShowHidden()
{
    return gCurrentDocument && (gCurrentDocument->cursor.flags & kCursorShowsHidden) && !gPrinting;
}

// The area's bottom edge is exclusive and the tested bottom is inclusive: for an area from 100 to
// 200, a span from 50 to 100 meets it, one from 200 to 260 does not.
bool MeetsVertically(SInt16 top, SInt16 bottom, const Rect& area) { return top < area.bottom && bottom >= area.top; }

// The kinds of item whose drawing exists. The others (clefs, texts, spans, symbols and the
// rest) would show only the stand-in frame of a bar item, so the bar leaves them out until their
// own drawing lands.
bool HasOwnDrawing(const CBarItem& item)
{
    return item.IsNoteOrRest() || item.IsRawNote() || item.IsKeySig() || item.IsBeam() || item.type == kTextType;
}

// The staff of a head: the item's track moved by the head's signed staff offset.
SInt16 HeadTrack(const CBarItem& item, SInt16 head)
{
    // The result is not range-checked: a head on track 0 with offset -1 gives -1. Callers test it
    // before using it as an index.
    const auto& raw = static_cast<const CRawNote&>(item);
    return ToI16(item.GetTrack() + raw.Head(head).StaffOffset());
}

// Whether a note not visible on its own staff has a head on a staff drawn in this update.
bool CrossHeadDrawn(const CBarItem& item, const CLine& line)
{
    const auto& raw = static_cast<const CRawNote&>(item);
    for (SInt16 h = 0; h < raw.HeadCount(); ++h) {
        const SInt16 t = HeadTrack(item, h);
        // The range test has to come before GetStaff, because a head's offset can point above the
        // first or below the last staff of the line.
        if (t >= 0 && t < line.StaffTotal() && (line.GetStaff(t)->lineFlags & kStaffDrawnNow))
            return true;
    }
    return false;
}

// Marks the tracks that have content in the bar, for the whole rests of empty bars.
void MarkContent(const CBarItem& item, std::array<bool, 64>& marks, CBar& bar)
{
    // Notes count for the staves their heads stand on, not for their own track. A note on track 2
    // whose heads all have offset 1 marks only track 3, so track 2 can still receive a whole rest.
    if (item.IsNote() || item.IsRawNote()) {
        const auto& raw = static_cast<const CRawNote&>(item);
        for (SInt16 h = 0; h < raw.HeadCount(); ++h)
            if (const SInt16 t = HeadTrack(item, h); t >= 0 && t < 64)
                marks[static_cast<size_t>(t)] = true;
        return;
    }
    const auto t = static_cast<size_t>(item.GetTrack());
    if (marks[t])
        return;
    const auto* bytes = reinterpret_cast<const UInt8*>(&item);
    if (item.IsRest()) {
        // A rest counts even when it is hidden, because the caller marks content before it tests
        // visibility; no whole rest is then added over it.
        marks[t] = true;
    } else if (item.IsSymbol() && item.length > 20 && (bytes[18] & 0x02)) {
        // The length test in the condition guards the reads of bytes 18 and 20, which lie beyond
        // the end of a shorter record.
        marks[t] = true;
        if (bytes[20] == kBarRepeatSymbolKind)
            bar.barFlags |= kBarRepeatSymbol;
    }
}

// Whether the bar holds a live bar-repeat symbol; its flag is set again from what it holds.
bool RefreshRepeatSymbol(CBar& bar)
{
    // The flag cannot be relied on as it stands: DrawItems clears it at each draw and sets it
    // again only while marking content for empty-bar rests. It is therefore cleared and rebuilt
    // from the live records.
    bar.barFlags &= static_cast<UInt8>(~kBarRepeatSymbol);
    for (CBarItem* item = bar.Items(); item && item->type != kItemEnd; item = item->NextInBar()) {
        const auto* bytes = reinterpret_cast<const UInt8*>(item);
        if (!item->IsDeleted() && item->IsSymbol() && item->length > 20 && (bytes[18] & 0x02) &&
            bytes[20] == kBarRepeatSymbolKind)
            bar.barFlags |= kBarRepeatSymbol;
    }
    return (bar.barFlags & kBarRepeatSymbol) != 0;
}

}  // namespace

// Later steps draw over earlier ones. The time signature comes first because it erases a strip of
// its staff, then the barlines, the items, and the beat chart and number; the next bar's
// signatures come last. Without an artist or a line nothing is drawn and nothing is made current.
void CBar::DrawBar()
{
    CArtist* artist = gArtist;
    CLine* line = GetLine();
    if (!artist || !line)
        return;
    MakeBarCurrent(this);
    // Both modes add ink without clearing what lies beneath, so overlapping staff lines, glyphs
    // and strokes keep each other intact.
    artist->PenMode(patOr);
    artist->TextMode(srcOr);
    if (barFlags & kBarDrawsTimeSignature) {
        const SInt16 x = TimeSignatureX();
        for (SInt16 t = 0; t < line->StaffTotal(); ++t) {
            CStaff* staff = line->GetStaff(t);
            if (!(staff->lineFlags & kStaffDrawnNow) || (staff->displayFlags & kStaffNoMeterHere))
                continue;
            // The signature stands on a cleared piece of its staff, whose lines are drawn again.
            const Rect kept = staff->frame.Get();
            Rect narrowed = kept;
            // The strip leaves 12 quarter-units free on both sides of the signature. With
            // signatureWidth 4 the signature takes 48 units, and the strip runs 72 units from 12
            // left of x.
            narrowed.left = ToI16(x - staff->QuarterToView(12));
            narrowed.right = ToI16(narrowed.left + staff->QuarterToView(ToI16(signatureWidth * 12 + 24)));
            staff->frame.Set(narrowed);
            artist->EraseRect(narrowed);
            artist->MusicFont(std::max<SInt16>(1, staff->fontSize));
            staff->DrawTimeSignature(x, *this);
            staff->DrawLines(t > 0 ? line->GetStaff(ToI16(t - 1)) : nullptr);
            // The frame belongs to the staff, which the other bars of the line share, so the
            // narrowed frame must not outlive this pass of the loop.
            staff->frame.Set(kept);
        }
    }
    artist->MusicFont(std::max<SInt16>(1, line->staffFontSize));
    CScore* score = GetPage() ? GetPage()->GetScore() : nullptr;
    if (multiRestCount > 0 && score) {
        DrawMultiBarRest();
        // The rest ends with the barline of the last bar it covers, since the bars hidden in it
        // draw no right barline of their own. Index 7 with a count of 4 gives bar 10; in a score
        // of 9 bars the result is held at 8.
        const SInt32 last = std::min<SInt32>(index + multiRestCount - 1, score->bars.GetCount() - 1);
        DrawBarline(GetRight(), static_cast<UInt8>(score->GetBar(last)->barlines & 0x0F));
    } else if (!(barFlags & kBarHiddenInRest)) {
        DrawBarline(GetRight(), static_cast<UInt8>(barlines & 0x0F));
    }
    // A left kind of 0 means no left barline, so a single left barline cannot be expressed. 0x23
    // draws kind 2 at the left and kind 3 at the right; 0x03 draws only the right one.
    if (barlines > 15)
        DrawBarline(GetLeft(), static_cast<UInt8>(barlines >> 4));
    DrawItems();
    DrawMarks();
    if (barFlags & kBarCourtesySignatures)
        DrawCourtesyKeys();
}

// Walks the staves from top to bottom, gathers each run whose barlines join into a group from p to
// q, and draws the kind once over the group's height. The music font is left at the line's staff
// size, whatever sizes the groups used.
void CBar::DrawBarline(SInt16 x, UInt8 kind)
{
    CArtist* artist = gArtist;
    CLine* line = GetLine();
    CPage* page = GetPage();
    CScore* score = page ? page->GetScore() : nullptr;
    if (!artist || !line || line->StaffTotal() <= 0)
        return;
    const SInt16 lineSize = std::max<SInt16>(1, line->staffFontSize);
    const SInt16 weight = gScorePrefs ? gScorePrefs->thinLineWeight : 172;
    // Scales the thin line weight by the staff size relative to gStaffSize and converts it to
    // pixels, never below 1, so a small staff still gets a visible stroke.
    const auto unitAt = [&](SInt16 size) {
        return ToI16(std::max<SInt32>(1, static_cast<SInt32>(weight) * size / std::max<SInt16>(1, gStaffSize) / kOnePixel));
    };
    // At the line's right end the strokes are aligned to the right, so that they end with the
    // staff lines instead of standing out beyond them.
    const bool rightEdge = x == line->frame.right;
    const SInt16 space = std::max<SInt16>(1, line->staffSpace);
    // A start repeat closes up on the bar line before it when that one ends a repeat or stands
    // on the same line.
    SInt16 w = 0;
    // The shift is half a staff space to the left: a space of 9 gives -4. At the start of a line w
    // stays 0 unless the previous bar's right kind is 4.
    if (kind == 2 || kind == 7) {
        if (score && index > 0) {
            const CBar* previous = score->GetBar(index - 1);
            if ((previous->barlines & 0x0F) == 4 || previous->GetLine() == line)
                w = ToI16(-(space / 2));
        }
    }
    // The x where the selection handle goes. It follows the stroke drawn last, which for kinds 1
    // and 6 may lie left of x.
    SInt16 lastStroke = x;
    const SInt16 total = line->StaffTotal();
    const auto flags = [&](SInt16 s) { return line->GetStaff(s)->lineFlags; };
    const auto has = [&](SInt16 s, UInt8 bits) { return (flags(s) & bits) == bits; };
    // Example with four visible staves that all open barlines, where 0 and 2 join the next: from s
    // = 0, r stops at 1 and the group is 0 to 1; s becomes 2 and the second group is 2 to 3.
    SInt16 s = 0;
    while (s < total) {
        // Skips staves that are invisible or open no barline. The search stops at the last staff
        // whether or not that one qualifies, which is why the last staff is tested again below.
        SInt16 p = s;
        while (p < total - 1 && !has(p, kStaffVisible | kStaffOpeningBarline))
            ++p;
        if (p == total - 1 && !line->GetStaff(p)->IsVisible())
            break;
        // Follows the joins downwards without looking at visibility, so a hidden staff in the
        // middle does not cut a group in two.
        SInt16 r = p;
        if (p != total - 1)
            while (r < total - 1 && has(r, kStaffJoinsNext | kStaffOpeningBarline))
                ++r;
        // Steps back to the last staff that is visible and opens a barline, so the stroke does not
        // run down to a hidden staff. Staves given up here are looked at again as the start of the
        // next group.
        SInt16 q = r;
        while (q > 0 && q > p && !(line->GetStaff(q)->IsVisible() && (flags(q) & kStaffOpeningBarline)))
            --q;
        if (q == p && !(flags(p) & kStaffOpeningBarline))
            break;
        CStaff* first = line->GetStaff(p);
        const SInt16 top = first->frame.top;
        const SInt16 bottom = line->GetStaff(q)->frame.bottom;
        if (MeetsVertically(top, bottom, gCurrentDrawArea)) {
            // A group of one staff takes that staff's own size; a group of several has to share
            // one size and takes the line's.
            SInt16 size = lineSize;
            if (q == p && first->fontSize != lineSize)
                size = std::max<SInt16>(1, first->fontSize);
            const SInt16 f = unitAt(size);
            // Must precede the switch: the repeat kinds place their glyphs and dots by CharWidth,
            // which depends on the font size.
            artist->MusicFont(size);
            const auto column = [&](SInt16 h, UInt8 glyph, bool alignRight) {
                artist->DrawGlyphColumn(h, top, bottom, glyph, 0, alignRight);
            };
            SInt16 dotsX = 0;
            bool dots = false;
            switch (kind) {
            case 0: column(x, kRuleGlyph, rightEdge); break;
            case 1: {
                column(x, kRuleGlyph, rightEdge);
                // The second stroke stands a third of a staff space to the left, at least 2 pixels
                // so that the two do not merge: a space of 12 gives 4, a space of 5 gives 2.
                lastStroke = ToI16(x - std::max<SInt16>(2, ToI16(first->staffSpace / 3)));
                column(lastStroke, kRuleGlyph, false);
                break;
            }
            case 2:
            case 7:
                column(ToI16(x + w), kStartRepeatGlyph, false);
                dots = kind == 2;
                // Leaves one dot width between sign and dots. With x = 100, w = 0, a sign 6 wide
                // and dots 3 wide, the dots start at 109.
                dotsX = ToI16(x + w + artist->CharWidth(kStartRepeatGlyph) + artist->CharWidth(kRepeatDotsGlyph));
                break;
            case 3:
            case 4:
                // The added 1 puts the sign's last pixel on x itself. With x = 100, a sign 6 wide
                // and dots 3 wide, the sign starts at 95 and the dots at 88.
                column(ToI16(x - artist->CharWidth(kEndRepeatGlyph) + 1), kEndRepeatGlyph, false);
                dots = kind == 3;
                dotsX = ToI16(x - 2 * artist->CharWidth(kRepeatDotsGlyph) - artist->CharWidth(kEndRepeatGlyph));
                break;
            case 5: artist->StyledLine(x, top, x, bottom, 1); break;
            case 6:
                // An invisible barline shows only as a patterned line on screen while hidden items
                // are shown. The pattern goes back to 0 at once, because the following drawing
                // uses the same pen.
                if (ShowHidden()) {
                    lastStroke = rightEdge ? ToI16(x - f + 1) : x;
                    artist->PenPattern(2);
                    artist->Line(lastStroke, top, lastStroke, bottom);
                    artist->PenPattern(0);
                }
                break;
            case 8: column(x, kThickBarGlyph, rightEdge); break;
            case 255:
                column(x, kThickBarGlyph, rightEdge);
                artist->DrawCharAt(x, top, kHookTopGlyph);
                artist->DrawCharAt(x, bottom, kHookBottomGlyph);
                break;
            default: break;
            }
            if (dots)
                for (SInt16 k = p; k <= q; ++k) {
                    CStaff* staff = line->GetStaff(k);
                    if (!staff->IsVisible())
                        continue;
                    artist->MusicFont(std::max<SInt16>(1, staff->fontSize));
                    artist->DrawCharAt(dotsX, ToI16(staff->PositionToY(0) + 2 * staff->staffSpace), kRepeatDotsGlyph);
                }
        }
        // Runs for groups outside the draw area too. As q is never less than s, every pass moves
        // on and the loop ends.
        s = ToI16(q + 1);
    }
    artist->MusicFont(lineSize);
    if (gShowHandles)
        artist->DrawSelectionHandle(lastStroke, ToI16(line->frame.top - 1), (barFlags & kBarMarkerDrawn) != 0);
}

// Draws the records in buffer order and notes which tracks have content on the way; only after the
// walk can the empty tracks be known and given their whole rests.
void CBar::DrawItems()
{
    CArtist* artist = gArtist;
    CLine* line = GetLine();
    if (!artist || !line)
        return;
    // When the bar is drawn outside a page pass, it starts with an empty deferred list and calls
    // the page's DrawContinuedItems itself at the end. During a page pass both are left to that
    // pass.
    if (!gPageDrawing.underWay)
        gPageDrawing.deferred.clear();
    const bool showHidden = ShowHidden();
    const bool startsRest = multiRestCount > 0;
    const bool hiddenInRest = (barFlags & kBarHiddenInRest) != 0;
    const bool normal = !startsRest && !hiddenInRest;
    barFlags &= static_cast<UInt8>(~kBarRepeatSymbol);
    std::array<bool, 64> content{};
    const bool emptyBarRests = normal && gScorePrefs && gScorePrefs->notationSwitches[kEmptyBarRestSwitch] != 0;
    CScore* score = GetPage() ? GetPage()->GetScore() : nullptr;
    // MakeBarCurrent supplies the first record. The walk relies on the end record to stop, and
    // deleted records are stepped over, not removed.
    for (CBarItem* item = MakeBarCurrent(this); item && item->type != kItemEnd; item = item->NextInBar()) {
        if (item->IsDeleted())
            continue;
        if (item->IsData()) {
            if (normal && HasOwnDrawing(*item))
                item->Draw();
            continue;
        }
        // Updated before the visibility tests, so hidden items and those without a drawing count
        // too, even in a bar hidden in a rest. The value only grows here and is capped at
        // kLargestSpanReach.
        spanReach = std::max<SInt16>(spanReach, std::min<SInt16>(item->GetEndBarOffset(), kLargestSpanReach));
        if (emptyBarRests)
            MarkContent(*item, content, *this);
        const bool selected = (item->itemFlags & kItemSelected) != 0;
        const bool hidden = (item->itemFlags & kItemHidden) != 0;
        // A selected hidden item is still drawn, so that the user can see what is selected.
        if (hidden && !selected && !showHidden)
            continue;
        if (hiddenInRest)
            continue;
        if (startsRest && !item->IsTempo() && !item->IsText() && !item->IsKeySig())
            continue;
        if (!HasOwnDrawing(*item))
            continue;
        item->PrepareDraw();
        CStaff* staff = StaffOfItem(*item);
        const bool ownStaffDrawn = staff && (staff->lineFlags & kStaffDrawnNow);
        // An item that does not use its own staff passes even when that staff is not part of this
        // update.
        const bool visible = ownStaffDrawn || !item->UsesOwnStaff();
        if (item->IsNoteOrRest() || item->IsRawNote()) {
            if (!staff || !staff->IsVisible())
                continue;
            const SInt16 x = PositionToX(item->position);
            // Only notes, rests and raw notes are left out by their x. Beams and other items can
            // extend far from their position, so they are not tested this way.
            if (x < gCurrentDrawArea.left || x > gCurrentDrawArea.right)
                continue;
            // A note whose own staff is not drawn now is still needed when one of its heads stands
            // on a staff that is.
            if (!visible && !(item->IsNote() && CrossHeadDrawn(*item, *line)))
                continue;
        } else if (!staff || !staff->IsVisible() || !visible) {
            continue;
        }
        // Sizes below 40 percent are not drawn: the record is mended and the user told.
        if (item->sizePercent >= 1 && item->sizePercent < 40) {
            item->sizePercent = 40;
            ScoreBeep();
            item->PrepareDraw();
        }
        // On screen, grey marks items of voices that are not shown, and hidden items visible only
        // because hidden items are shown. A selected hidden item keeps its normal look, and print
        // is never grey.
        const bool grey = !gPrinting && ((score && item->IsVoiceItem() && !score->IsVoiceShown(item->GetVoice())) ||
                                         (hidden && !selected));
        if (grey) {
            artist->PushForeColor();
            artist->TextFont(gGrayMusicFont);
            artist->PenPattern(2);
            artist->SetForeColorIndex(kArtistGrey);
        }
        item->Draw();
        // Undoes the colour, font and pattern set above; otherwise every following item would come
        // out grey.
        if (grey) {
            artist->PopForeColor();
            artist->TextFont(gMusicFont);
            artist->PenPattern(0);
        }
    }
    if (emptyBarRests && score) {
        // The content marks hold 64 tracks, so staves beyond the 64th receive no automatic rest.
        const SInt16 tracks = std::min<SInt16>(64, line->StaffTotal());
        for (SInt16 t = 0; t < tracks; ++t) {
            const CTrack* track = score->GetTrack(t);
            if (content[static_cast<size_t>(t)] || !track || !(track->displayFlags & kTrackFilledRests))
                continue;
            // A bar-repeat symbol in the previous bar keeps the whole rests out of this bar. It is
            // looked up from the records, since the previous bar may not have been drawn in this
            // update.
            if (index > 0 && RefreshRepeatSymbol(*score->GetBar(index - 1)))
                continue;
            CStaff* staff = line->GetStaff(t);
            if (!staff->IsVisible() || !(staff->lineFlags & kStaffDrawnNow))
                continue;
            artist->MusicFont(std::max<SInt16>(1, staff->fontSize));
            const SInt16 width = artist->CharWidth(kWholeRestGlyph);
            // Centres the glyph in the note area: a centre of 200 and a width of 10 give x = 195.
            artist->DrawCharAt(ToI16(NoteAreaCentre() - width / 2), staff->PositionToY(0), kWholeRestGlyph);
        }
    }
    artist->SetForeColorIndex(kArtistBlack);
    if (!gPrinting)
        artist->PenPattern(0);
    if (!gPageDrawing.underWay && GetPage())
        GetPage()->DrawContinuedItems();
    if (gCurrentStaff)
        artist->TextSize(gCurrentStaff->fontSize);
    // Comes last because it makes other bars current while it works. Bar 0 has no earlier bars
    // that could reach it.
    if (index > 0 && IsFirstOnLine())
        DrawCarriedSpans();
}

namespace {

// Passed through the void pointer of ForEachLineSpanned to tell the callback which line is being
// drawn.
struct CarriedTarget {
    SInt32 line;
    bool drawn;
};

// Relies on gCurrentLine being the line whose piece is at hand. For any other line it returns
// false and draws nothing, so one call of ForEachLineSpanned draws the item on the target line
// alone.
bool DrawOnTargetLine(CBarItem& item, void* argument)
{
    auto& target = *static_cast<CarriedTarget*>(argument);
    if (!gCurrentLine || gCurrentLine->index != target.line)
        return false;
    item.Draw();
    target.drawn = true;
    return true;
}

}  // namespace

void CBar::DrawCarriedSpans()
{
    CScore* score = GetPage() ? GetPage()->GetScore() : nullptr;
    CLine* line = GetLine();
    if (!score || !line)
        return;
    CLine* keptLine = gCurrentLine;
    CStaff* keptStaff = gCurrentStaff;
    // The score's reach index lists the records of earlier bars that reach this bar, so a line
    // far into a long score finds them without a walk back through every earlier bar. Ties come
    // from the previous bar only and are drawn with the bar's own items.
    const std::vector<ReachIndex::Entry> entries = score->reach.ReachingInto(*score, index);
    for (const ReachIndex::Entry& entry : entries) {
        CBar* from = score->GetBar(entry.bar);
        CBarItem* item = ReachIndex::Record(*score, entry);
        if (!item || item->IsDeleted() || item->IsTie() || !HasOwnDrawing(*item))
            continue;
        const CLine* itemLine = from->GetLine();
        // A span that starts on this same line has been drawn whole by its own bar; drawing it
        // here would double it.
        if (!itemLine || itemLine == line)
            continue;
        // The item's positions count from its own bar, so that bar must be current while the item
        // is drawn.
        MakeBarCurrent(from);
        CarriedTarget target{line->index, false};
        item->ForEachLineSpanned(&DrawOnTargetLine, &target);
    }
    // The loop leaves another bar, line and staff current. The line is put back first, then the
    // staff, and this bar last.
    if (keptLine)
        keptLine->MakeCurrent();
    gCurrentStaff = keptStaff;
    MakeBarCurrent(this);
}

void CBar::DrawMultiBarRest()
{
    CArtist* artist = gArtist;
    CLine* line = GetLine();
    CScore* score = GetPage() ? GetPage()->GetScore() : nullptr;
    if (!artist || !line || !score || multiRestCount <= 0)
        return;
    const SInt32 lastIndex = std::min<SInt32>(index + multiRestCount - 1, score->bars.GetCount() - 1);
    const CBar* last = score->GetBar(lastIndex);
    const SInt16 u = std::max<SInt16>(1, line->staffSpace);
    // Keeps the sign clear of the barlines: four staff spaces if the closing barline is other than
    // a single one, otherwise three. With a space of 8 that is 32 or 24.
    const SInt16 m = ToI16((last->barlines & 0x0F) != 0 ? 4 * u : 3 * u);
    SInt32 x1 = keyArea != 0 ? left + keyArea : left + m;
    if (barFlags & kBarDrawsTimeSignature)
        x1 = x1 - u + signatureArea;
    const SInt16 x2 = ToI16(GetRight() - m);
    artist->PushTextState();
    artist->PushForeColor();
    for (SInt16 t = 0; t < line->StaffTotal(); ++t) {
        CStaff* staff = line->GetStaff(t);
        if (!staff->IsVisible())
            continue;
        artist->PenWeight(ScaleToView(288));
        artist->Line(ToI16(x1), staff->PositionToY(2), ToI16(x1), staff->PositionToY(-2));
        artist->Line(x2, staff->PositionToY(2), x2, staff->PositionToY(-2));
        artist->PenWeight(288);
        const SInt16 e = staff->QuarterToView(8);
        const SInt16 middle = staff->PositionToY(0);
        // The thick beam is built from 2e + 1 horizontal lines around the staff's middle: e = 3
        // gives seven, from middle - 3 to middle + 3.
        for (SInt16 k = 0; k <= 2 * e; ++k)
            artist->Line(ToI16(x1), ToI16(middle - e + k), x2, ToI16(middle - e + k));
        const ScoreTextStyle style = gScorePrefs ? gScorePrefs->textStyles[12] : ScoreTextStyle{gMusicFont, 12, 0};
        const bool musicNumbers = style.font == gMusicFont;
        artist->SetTextState(style.font, std::max<SInt16>(1, ScaleToView(style.size)), style.face);
        // Digits in the music font are raised one staff space above the staff; text fonts use the
        // top of the staff as it is.
        const SInt16 y = ToI16(staff->frame.top - (musicNumbers ? staff->staffSpace : 0));
        artist->DrawNumberCentered(ToI16(x1 - 1 + (x2 - x1) / 2), y, multiRestCount);
    }
    artist->PopForeColor();
    artist->PopTextState();
}

void CBar::DrawMarks()
{
    if (barFlags & kBarHiddenInRest)
        return;
    // The beat chart appears on screen only and not on a bar that starts a multi-bar rest; the bar
    // number below is also drawn in print.
    if ((barFlags & kBarShowsBeatChart) && GetBeatChart() && !gPrinting && multiRestCount <= 0)
        DrawBeatChart(this);
    DrawBarNumber(this);
}

// Reads the next bar's key signatures but draws them with this bar current. It also measures the
// widest of them, so that a time signature after them lines up on all staves.
void CBar::DrawCourtesyKeys()
{
    CArtist* artist = gArtist;
    CLine* line = GetLine();
    CScore* score = GetPage() ? GetPage()->GetScore() : nullptr;
    if (!artist || !line || !score || index + 1 >= score->bars.GetCount())
        return;
    CBar* next = score->GetBar(index + 1);
    // When the next bar starts a line, its signatures stand after this bar's right barline;
    // otherwise they stand before it.
    const bool last = next->IsFirstOnLine();
    if ((barFlags & kBarHiddenInRest) && !last)
        return;
    CBar* kept = gCurrentBar;
    const SInt16 u = std::max<SInt16>(1, line->staffSpace);
    SInt16 n = 1;
    SInt16 lastX = GetRight();
    for (CBarItem* item = next->Items(); item && item->type != kItemEnd; item = item->NextInBar()) {
        if (item->IsDeleted() || !item->IsKeySig())
            continue;
        auto& key = *static_cast<CKeySig*>(item);
        const UInt8 flags = key.displayFlags;
        if (!(flags & kKeySigCourtesy))
            continue;
        // Inside a line, a signature is announced here only if its naturals come first and it is
        // not in the header.
        if (!last && !((flags & kKeySigNaturalsFirst) && !(flags & kKeySigInHeader)))
            continue;
        const CTrack* track = score->GetTrack(key.GetTrack());
        if (!track || !(track->displayFlags & kTrackKeySignatures) || key.GetTrack() >= line->StaffTotal())
            continue;
        // The signature is drawn on this bar's line, in this bar's place.
        MakeBarCurrent(this);
        CStaff* staff = line->GetStaff(key.GetTrack());
        gCurrentStaff = staff;
        artist->MusicFont(std::max<SInt16>(1, staff->fontSize));
        if (!staff->IsVisible())
            continue;
        const SInt16 x = last ? ToI16(GetRight() + staff->staffSpace)
                              : ToI16(GetRight() - staff->QuarterToView(LeftBarlineWidth(barlines & 0x0F)));
        staff->DrawKeySignature(x, key.newKey, key.previousKey, key.CancelMode(), last ? 2 : 0, !last);
        SInt16 count = ToI16(key.signWidth + 1);
        if (flags & kKeySigNaturalsFirst)
            count = ToI16(count + KeySigCancelCount(key));
        // The widest signature over all staves counts, as number of signs plus one, with the
        // cancelling naturals added when they come first.
        n = std::max(n, count);
        lastX = x;
    }
    if (last && (next->beamFlags & kBarAnnouncedMetre)) {
        MakeBarCurrent(this);
        // A key of width 3 without naturals gives n = 4: with lastX = 508 and u = 8 the time
        // signature stands at 508 + 32 + 4 = 544. Without a key, n stays 1 and lastX is the bar's
        // right edge, so 500 gives 508.
        const SInt16 x = ToI16(lastX + n * u + (n > 1 ? u / 2 : 0));
        for (SInt16 t = 0; t < line->StaffTotal(); ++t) {
            CStaff* staff = line->GetStaff(t);
            if (!staff->IsVisible() || (staff->displayFlags & kStaffNoMeterHere))
                continue;
            artist->MusicFont(std::max<SInt16>(1, staff->fontSize));
            staff->DrawTimeSignature(x, *next);
        }
    }
    // Gives the caller back the bar that was current on entry; if there was none, this bar may
    // stay current.
    if (kept)
        MakeBarCurrent(kept);
}
