/*
 * Lays out the lines of one score page from top to bottom and draws them. A page holds no lines
 * itself: firstLine and lineCount select a run in the score's line list, and the score is reached
 * through a link. StackLines computes line offsets and staff distances, while SpreadStaves and
 * AvoidCollisions adjust the values they find; all three end in LayoutStaves, which has to follow
 * any such change. DrawPage sets the current page, score and document, then draws lines and bars,
 * deferred items and page texts in that order.
 */
#include "notation/score/Page.h"

#include "notation/framework/CArtist.h"
#include "notation/framework/ScorePrefs.h"
#include "notation/framework/CZelDoc.h"
#include "notation/score/Bar.h"
#include "notation/score/Line.h"
#include "notation/score/Score.h"

#include <algorithm>
#include <cstring>

namespace {

SInt16 ToI16(SInt32 v) { return static_cast<SInt16>(v); }

// Reads two bytes at an offset counted from the start of the record, or 0 when the record ends
// before them: offset 36 needs a length of at least 38. The memcpy works at odd addresses too.
SInt16 FieldI16(const CScoreItem& record, SInt32 offset)
{
    SInt16 v = 0;
    if (record.length >= offset + 2)
        std::memcpy(&v, reinterpret_cast<const UInt8*>(&record) + offset, 2);
    return v;
}

UInt8 FieldU8(const CScoreItem& record, SInt32 offset)
{
    return record.length > offset ? reinterpret_cast<const UInt8*>(&record)[offset] : UInt8{0};
}

// The comparisons are strict, so rectangles that merely share an edge do not intersect.
bool Intersect(const Rect& a, const Rect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Sets the document's view percent for as long as it lives.
class ViewPercentAt100 {
public:
    ViewPercentAt100() : kept_(gCurrentDocument ? gCurrentDocument->scale : 100)
    {
        if (gCurrentDocument)
            gCurrentDocument->scale = 100;
    }
    // Restores the percent on every way out of the scope. The current document must stay the same
    // meanwhile, because the kept value goes to whichever document is current at this point.
    ~ViewPercentAt100()
    {
        if (gCurrentDocument)
            gCurrentDocument->scale = kept_;
    }
    // A copy would write the kept percent back a second time when it ended.
    ViewPercentAt100(const ViewPercentAt100&) = delete;
    ViewPercentAt100& operator=(const ViewPercentAt100&) = delete;

private:
    SInt16 kept_;
};

}  // namespace

void CPage::Init(CScore* score)
{
    SetTypeAndLength(kPageType);
    lineCount = 0;
    // A null score is allowed and leaves link 0. The two rectangles below are written only when
    // the score has an owner.
    SetLinkSlot(scoreLink, score ? score->GetLink() : 0);
    if (score && score->owner) {
        paper.Set(score->owner->paperRect);
        printable.Set(score->owner->printableRect);
    }
    groupGap = gScorePrefs ? gScorePrefs->groupGap : 120;
    systemGap = gScorePrefs ? gScorePrefs->systemGap : 168;
    staffGap = gScorePrefs ? gScorePrefs->staffGap : 120;
}

CScore* CPage::GetScore() const { return static_cast<CScore*>(LinkedObject(GetLinkSlot(scoreLink))); }

// Each global is derived from the one before it, so the order matters. Without a score the
// document becomes null and the artist scale falls back to 100.
void CPage::MakeCurrent()
{
    gCurrentPage = this;
    gCurrentScore = GetScore();
    gCurrentDocument = gCurrentScore ? gCurrentScore->owner : nullptr;
    SetArtistScale(gCurrentDocument ? gCurrentDocument->scale : 100);
}

// The printable top is added after scaling, so the inverse below has to subtract it before scaling
// back.
SInt16 CPage::LayoutToViewY(SInt16 n) const { return ToI16(QuarterToView(n) + printable.top); }
SInt16 CPage::ViewYToLayout(SInt16 y) const { return ViewToQuarter(ToI16(y - printable.top)); }

// Several layout values can fall on one view position, so n is stepped until the position really
// changes. A step of 0 would never get there and returns n at once; the loop limit ends the search
// where no change comes.
SInt16 CPage::StepView(SInt16 n, SInt16 step) const
{
    if (step == 0)
        return n;
    const SInt16 from = QuarterToView(n);
    for (SInt32 k = 0; k < 32767 && QuarterToView(n) == from; ++k)
        n = ToI16(n + step);
    return n;
}

// Finds the smallest layout value whose view position is not before v. It first walks down until
// it is below v, then up to the first value that reaches it: if 7, 8 and 9 all show at 3, the
// answer for 3 is 7.
SInt16 CPage::SnapToLayout(SInt16 v) const
{
    SInt16 b = ViewToQuarter(v);
    for (SInt32 k = 0; k < 32767 && QuarterToView(b) >= v; ++k)
        b = ToI16(b - 1);
    for (SInt32 k = 0; k < 32767 && QuarterToView(b) < v; ++k)
        b = ToI16(b + 1);
    return b;
}

SInt16 CPage::CountVisibleStaves() const
{
    const CScore* score = GetScore();
    SInt16 n = 0;
    // The second bound keeps the loop inside the score's list when lineCount reaches beyond its
    // end.
    for (SInt32 j = firstLine; score && j < firstLine + lineCount && j < score->lines.GetCount(); ++j)
        n = ToI16(n + score->GetLine(j)->CountVisibleStaves());
    return n;
}

void CPage::SetStaffSizes(SInt16 viewPercent)
{
    CScore* score = GetScore();
    for (SInt32 j = firstLine; score && j < firstLine + lineCount && j < score->lines.GetCount(); ++j)
        score->GetLine(j)->SetStaffSizes(viewPercent);
}

// Measured from the origin of topOffset, so printable.top is not included. The result is 0 unless
// the page's whole run of lines exists.
SInt16 CPage::UsedHeight() const
{
    CScore* score = GetScore();
    if (!score || lineCount <= 0 || firstLine < 0 || firstLine + lineCount > score->lines.GetCount())
        return 0;
    CLine* last = score->GetLine(firstLine + lineCount - 1);
    return QuarterToView(ToI16(last->topOffset + last->GetHeight()));
}

// Reads the frame of the last visible staff, so the staves must have been laid out before. Unlike
// UsedHeight this is a position, not a height; 0 also stands for a last line with no visible
// staff.
SInt16 CPage::ContentBottom() const
{
    CScore* score = GetScore();
    if (!score || lineCount <= 0 || firstLine < 0 || firstLine + lineCount > score->lines.GetCount())
        return 0;
    const CLine* last = score->GetLine(firstLine + lineCount - 1);
    const CStaff* staff = last->GetStaff(kLastVisibleStaff);
    return staff ? ToI16(staff->frame.bottom + QuarterToView(96)) : SInt16{0};
}

bool PageTextShownOn(const CScoreItem& text, SInt16 pageIndex)
{
    const SInt16 first = FieldI16(text, 36);
    // Only the low three bits choose the rule; PageTextRect takes the alignment from the high bits
    // of the same byte. The values 5 to 7 show the text on no page.
    switch (FieldU8(text, 15) & 0x07) {
    case 0: return pageIndex == first;
    case 1: return true;
    case 2: return pageIndex % 2 == 1;
    case 3: return pageIndex % 2 == 0;
    case 4: return pageIndex >= first;
    default: return false;
    }
}

void CPage::PageTextRect(const CScoreItem& text, Rect* rect) const
{
    const SInt32 m = ScaleToView(5);
    const SInt32 w = QuarterToView(FieldI16(text, 16)) + 2 * m;
    const UInt8 alignment = FieldU8(text, 15);
    SInt32 x;
    // The ranges depend on the top two bits alone, so the low bits cannot disturb them. A byte of
    // 129 is right aligned and, with low bits 1, shown on every page; 64 to 127 and 192 to 255 are
    // centred.
    if (alignment <= 63)
        x = printable.left;
    else if (alignment >= 128 && alignment <= 191)
        x = printable.right - w;
    else
        x = (printable.left + printable.right - w) / 2;
    x += QuarterToView(FieldI16(text, 32));
    // The vertical offset counts from the bottom edge when the low three bits are 2, otherwise
    // from the top edge.
    const SInt32 edge = (FieldU8(text, 14) & 0x07) == 2 ? printable.bottom : printable.top;
    const SInt32 top = edge + QuarterToView(FieldI16(text, 34)) - m;
    const SInt32 bottom = top + QuarterToView(FieldI16(text, 18)) + 2 * m;
    *rect = Rect{ToI16(top), ToI16(x), ToI16(bottom), ToI16(x + w)};
}

// Appends to the collector, which may be null, and returns the lowest bottom among the texts that
// begin above the first line, or 0 when there are none.
SInt16 CPage::CollectPageTextRects(std::vector<Rect>* collector) const
{
    CScore* score = GetScore();
    if (!score)
        return 0;
    // On a page without lines the whole printable height counts as above the first line.
    const SInt16 lineTop = lineCount > 0 && firstLine < score->lines.GetCount() ? score->GetLine(firstLine)->frame.top
                                                                               : printable.bottom;
    SInt16 lowest = 0;
    for (SInt32 i = 0; i < score->CountPageTexts(); ++i) {
        const CScoreItem* text = score->GetPageText(i);
        if (!PageTextShownOn(*text, index))
            continue;
        Rect r;
        PageTextRect(*text, &r);
        if (r.top >= lineTop)
            continue;
        if (collector)
            collector->push_back(r);
        lowest = std::max(lowest, r.bottom);
    }
    return lowest;
}

// ---- Vertical layout -------------------------------------------------------------------------------------

void CPage::StackLines(bool keepDistances)
{
    CScore* score = GetScore();
    if (!score || lineCount <= 0 || firstLine >= score->lines.GetCount())
        return;
    // A group gap of 0 is taken to mean that the gaps are not set, and all three are loaded from
    // the preferences together.
    if (groupGap == 0 && gScorePrefs) {
        groupGap = gScorePrefs->groupGap;
        systemGap = gScorePrefs->systemGap;
        staffGap = gScorePrefs->staffGap;
    }
    // Neither the group gap nor the system gap may be narrower than the staff gap: with 120, 168
    // and a staff gap of 200, both become 200.
    const SInt32 s = staffGap, g = std::max(groupGap, staffGap), below = std::max(systemGap, staffGap);
    // The distances stored below come from ScaleToView, so they are computed with the document at
    // 100 percent, not at its present view scale.
    const ViewPercentAt100 atFullSize;
    // The first line's topOffset is input as well as output: its spaceAbove is added to it, so it
    // must hold the starting height at each call.
    SInt32 y = score->GetLine(firstLine)->topOffset;
    for (SInt32 j = firstLine; j < firstLine + lineCount && j < score->lines.GetCount(); ++j) {
        CLine* line = score->GetLine(j);
        y += line->spaceAbove;
        line->topOffset = ToI16(y);
        const SInt16 total = line->StaffTotal();
        if (!keepDistances) {
            // The staves at which a bracket group begins, and those that follow a group's end.
            std::vector<bool> groupStart(static_cast<size_t>(total), false), afterGroup(static_cast<size_t>(total), false);
            for (SInt16 i = 0; i < total; ++i)
                for (const BracketSlot& slot : line->GetStaff(i)->brackets)
                    if (slot.StartsBracket()) {
                        groupStart[static_cast<size_t>(i)] = true;
                        // A bracket at staff 1 with span 2 covers staves 1 to 3, so staff 4
                        // follows the group.
                        if (i + slot.span + 1 < total)
                            afterGroup[static_cast<size_t>(i + slot.span + 1)] = true;
                    }
            const CStaff* previousShown = nullptr;
            for (SInt16 i = 0; i < total; ++i) {
                CStaff* staff = line->GetStaff(i);
                staff->distance = 0;
                if (!staff->IsVisible())
                    continue;
                // The last staff of a line takes the plain staff gap, even where a group begins or
                // ends. With a group gap of 180 and a staff gap of 120, the gaps below come to 276
                // and 216.
                const bool wide = i != total - 1 && (groupStart[static_cast<size_t>(i)] || afterGroup[static_cast<size_t>(i)]);
                const SInt16 gap = ToI16((wide ? g : s) + 96);
                // The distance is scaled by the shown staff above, as it is measured from there;
                // hidden staves in between add nothing.
                if (i != 0 && previousShown)
                    staff->distance = previousShown->ScaleToView(gap);
                previousShown = staff;
            }
        }
        // The line's topOffset already places its first shown staff. With kept distances that
        // staff may still carry one from when another stood above it.
        CStaff* firstShown = line->GetStaff(kFirstVisibleStaff);
        if (firstShown)
            firstShown->distance = 0;
        // Carries y past the shown staves and the system gap, so that it is the next line's start
        // before its spaceAbove.
        for (SInt16 i = 0; i < total; ++i)
            if (CStaff* staff = line->GetStaff(i); staff->IsVisible() && staff != firstShown)
                y += staff->distance;
        if (CStaff* lastShown = line->GetStaff(kLastVisibleStaff))
            y += lastShown->ScaleToView(ToI16(below + 96));
        line->LayoutStaves();
    }
}

void CPage::SpreadStaves()
{
    CScore* score = GetScore();
    if (!score || lineCount <= 0 || firstLine + lineCount > score->lines.GetCount())
        return;
    CLine* last = score->GetLine(firstLine + lineCount - 1);
    // Room is what remains in layout units between the last staff's extent and the printable
    // bottom, less 288. A negative room means the page is too full.
    SInt32 room = ViewYToLayout(printable.bottom) - ViewYToLayout(last->GetItemExtent(kLastVisibleStaff, nullptr)) - 288;
    const SInt32 staves = CountVisibleStaves();
    // A small surplus or a page of few staves is left alone, but a shortage goes on to be
    // squeezed.
    if (room >= 0 && (room <= 24 || staves <= 6))
        return;
    // Sets aside 24 for each gap between lines, to be handed out at the end of the loop. Room 600
    // with 4 lines and 20 staves leaves 528, so each staff gets 26.
    if (room >= 1)
        room = std::max<SInt32>(room + 24 - 24 * lineCount, 0);
    if (staves <= 0)
        return;
    // Growth is limited to 144 a staff. A shortage has no such limit here; the test on each
    // distance bounds it.
    const SInt32 d = room / staves, m = std::min<SInt32>(d, 144);
    SInt32 shift = 0;
    for (SInt32 j = firstLine; j < firstLine + lineCount; ++j) {
        CLine* line = score->GetLine(j);
        line->topOffset = ToI16(line->topOffset + shift);
        for (SInt16 i = 1; i < line->StaffTotal(); ++i) {
            CStaff* staff = line->GetStaff(i);
            const SInt32 distance = staff->distance;
            // No distance may shrink below the staff gap plus 96. With a staff gap of 120 and m at
            // -5, a distance of 216 stays, while 264 becomes 259.
            if (staff->IsVisible() && distance > 0 && distance + m - 96 >= staffGap) {
                staff->distance = ToI16(distance + m);
                shift += m;
            }
        }
        line->LayoutStaves();
        // The line's first staff has no distance to change, so its share goes into the gap below
        // the line, with the 24 set aside when there is room.
        shift += d < 0 ? m : m + 24;
    }
}

// Works in two passes: the overlaps are all measured on the unmoved layout and only then applied,
// so that one correction does not distort the measuring of the next.
void CPage::AvoidCollisions()
{
    CScore* score = GetScore();
    if (!score || lineCount <= 0 || firstLine + lineCount > score->lines.GetCount())
        return;
    struct Overlap {
        SInt32 line;
        SInt16 staff;
        SInt32 amount;
    };
    std::vector<Overlap> overlaps;
    std::vector<Rect> previous, current;
    // Starting with the page texts makes the first visible staff give way to a heading above it.
    CollectPageTextRects(&previous);
    for (SInt32 j = firstLine; j < firstLine + lineCount; ++j) {
        CLine* line = score->GetLine(j);
        for (SInt16 i = 0; i < line->StaffTotal(); ++i) {
            // Skipping hidden staves lets each shown staff be compared with the shown one before
            // it, across line ends too.
            if (!line->GetStaff(i)->IsVisible())
                continue;
            line->GetItemExtent(i, &current);
            SInt32 amount = 0;
            for (const Rect& p : previous)
                for (const Rect& c : current)
                    if (Intersect(p, c))
                        amount = std::max<SInt32>(amount, p.bottom - c.top);
            if (amount > 0)
                overlaps.push_back({j, i, amount});
            previous.swap(current);
        }
    }
    for (const Overlap& o : overlaps) {
        CLine* line = score->GetLine(o.line);
        CStaff* staff = line->GetStaff(o.staff);
        const SInt16 units = staff->ViewToQuarter(ToI16(o.amount));
        // The first visible staff has no distance above it, so the whole line moves down instead.
        if (o.staff == line->FirstVisibleStaff())
            line->topOffset = ToI16(line->topOffset + units);
        else
            staff->distance = ToI16(staff->distance + units);
        // Following lines move by the same amount, which keeps the gaps between them. Lines above
        // the overlap need no new layout.
        for (SInt32 k = o.line + 1; k < firstLine + lineCount; ++k)
            score->GetLine(k)->topOffset = ToI16(score->GetLine(k)->topOffset + units);
        for (SInt32 k = o.line; k < firstLine + lineCount; ++k)
            score->GetLine(k)->LayoutStaves();
    }
}

// ---- Behaviour ----------------------------------------------------------------------------------------------

namespace {

class CPageClass final : public CArrayItemClass {
public:
    // The link is set to 0 in the copy alone, so the page being copied keeps its score.
    void StoreLinks(CScoreItem& copy) const override { SetLinkSlot(static_cast<CPage&>(copy).scoreLink, 0); }
    void DropLinks(CScoreItem& record) const override { SetLinkSlot(static_cast<CPage&>(record).scoreLink, 0); }
    void Draw(CScoreItem& item) const override { static_cast<CPage&>(item).DrawPage(); }
    // The part number is ignored: whatever part is asked for, the bounds are the whole paper.
    void GetPartBounds(CScoreItem& item, Rect* rect, SInt16) const override { *rect = static_cast<CPage&>(item).paper.Get(); }
    void Invalidate(CScoreItem& item) const override
    {
        auto& page = static_cast<CPage&>(item);
        InvalidateScoreRect(page.paper.Get(), page.index);
    }
};

const CPageClass kPageClass;

}  // namespace

// ---- Drawing ----------------------------------------------------------------------------------------------

constexpr UInt8 kScoreSeparators = 0x40, kScoreSeparatorsBothSides = 0x80;

// Draws the mark in the gap above line j, counted within the page, so the first line has none.
void CPage::DrawSeparator(SInt16 j)
{
    CArtist* artist = gArtist;
    CScore* score = GetScore();
    if (!artist || !score || j <= 0 || j >= lineCount || !(score->scoreFlags & (kScoreSeparators | kScoreSeparatorsBothSides)))
        return;
    const CLine* line = score->GetLine(firstLine + j);
    const CLine* previous = score->GetLine(firstLine + j - 1);
    const CStaff* staff = line ? line->GetStaff(0x8000) : nullptr;
    if (!line || !previous || !staff)
        return;
    const SInt32 y = (previous->frame.bottom + line->frame.top) / 2;
    if (y == 0)
        return;
    // Two parallel rising strokes, the second l lower. A staff space of 12 gives l = 8, hence
    // strokes 16 wide.
    const SInt32 l = 2 * staff->staffSpace / 3;
    const SInt32 half = l - staff->ScaleToView(2);
    const auto pair = [&](SInt32 x) {
        for (int k = 0; k < 2; ++k) {
            const SInt32 dy = k * l;
            artist->Line(ToI16(x - l), ToI16(y + half + dy), ToI16(x + l), ToI16(y - half + dy));
        }
    };
    artist->PenNormal();
    artist->PenWidth(std::max<SInt16>(kOnePixel, ScaleToView(576)));
    // A stroke reaches l to the left of x, so this lower limit keeps it inside the printable area.
    pair(std::max<SInt32>(line->frame.left, printable.left + l));
    // The right pair needs kScoreSeparatorsBothSides without the other flag; with both set only
    // the left pair is drawn.
    if ((score->scoreFlags & kScoreSeparatorsBothSides) && !(score->scoreFlags & kScoreSeparators))
        pair(line->frame.right + l < printable.right ? printable.right - l : line->frame.right);
    artist->PenNormal();
}

void CPage::DrawFrame()
{
    CArtist* artist = gArtist;
    CScore* score = GetScore();
    // The frame and the sheet joins are aids on the screen and are left out of print.
    if (!artist || !score || gPrinting)
        return;
    const Rect area = printable.Get();
    // Pattern-or in grey over whatever the page shows.
    artist->PenNormal();
    artist->PenMode(patOr);
    artist->PenPattern(5);
    if (score->scoreFlags & kScoreFramesPages) {
        artist->PenWidth(2 * kOnePixel);
        artist->FrameRect(area);
    }
    // A page larger than a printer sheet shows where the sheets it prints on meet.
    if (const CZelDoc* doc = score->owner; doc && (doc->pagesAcross > 1 || doc->pagesDown > 1)) {
        const Rect sheet = doc->ScaleRect(doc->printableRect);
        const SInt32 w = sheet.right - sheet.left, h = sheet.bottom - sheet.top;
        artist->PenWidth(kOnePixel);
        // Counting from 1 draws the inner joins only: three sheets down give lines at h and 2 * h.
        for (SInt32 r = 1; h > 0 && r < doc->pagesDown; ++r) {
            const SInt16 y = ToI16(area.top + r * h);
            artist->Line(area.left, y, area.right, y);
        }
        for (SInt32 c = 1; w > 0 && c < doc->pagesAcross; ++c) {
            const SInt16 x = ToI16(area.left + c * w);
            artist->Line(x, area.top, x, area.bottom);
        }
    }
    artist->PenNormal();
}

PageDrawing gPageDrawing;

void CPage::Refresh()
{
    SetDrawArea(paper.Get());
    InvalidateScoreRect(paper.Get(), index);
}

void CPage::DrawContinuedItems()
{
    // An item's drawing may defer nothing more, but the list is taken whole first all the same.
    std::vector<DeferredDraw> items;
    items.swap(gPageDrawing.deferred);
    for (const DeferredDraw& d : items) {
        if (!d.bar || !d.item)
            continue;
        // Deferred items can belong to different bars, so each one's bar is made current before
        // the item is prepared and drawn.
        MakeBarCurrent(d.bar);
        d.item->PrepareDraw();
        d.item->Draw();
    }
}

void CPage::DrawPageTexts()
{
    CScore* score = GetScore();
    if (!score)
        return;
    for (SInt32 i = 0; i < score->CountPageTexts(); ++i)
        if (CScoreItem* text = score->GetPageText(i); text && PageTextShownOn(*text, index)) {
            // Bars and items drawn earlier may have left another context current, so the page's is
            // set again before each text.
            MakeCurrent();
            text->Draw();
        }
}

void CPage::DrawPage()
{
    CArtist* artist = gArtist;
    CScore* score = GetScore();
    if (!artist || !score)
        return;
    MakeCurrent();
    gPageDrawing.underWay = true;
    // Entries left from an earlier drawing must not be drawn with this page.
    gPageDrawing.deferred.clear();
    artist->PenNormal();
    artist->MusicFont(gStaffSize);
    const SInt32 lastLine = std::min<SInt32>(firstLine + lineCount, score->lines.GetCount());
    if (firstLine < lastLine) {
        CLine* first = score->GetLine(firstLine);
        first->MakeCurrent();
        if (first->firstBar >= 0 && first->firstBar < score->bars.GetCount())
            MakeBarCurrent(score->GetBar(first->firstBar));
        // Sets the page, its score, document and artist scale again after the line and bar were
        // made current.
        MakeCurrent();
    }
    const Rect kept = gCurrentDrawArea;
    // The wider area takes in items that reach slightly over its edge; the kept area is put back
    // at the end.
    const SInt16 margin = ScaleToView(6);
    const Rect area{ToI16(kept.top - margin), ToI16(kept.left - margin), ToI16(kept.bottom + margin), ToI16(kept.right + margin)};
    SetDrawArea(area);
    // Its grey is or-ed into the page, so drawn first it leaves whatever the lines draw over it.
    DrawFrame();
    for (SInt32 j = firstLine; j < lastLine; ++j) {
        CLine* line = score->GetLine(j);
        DrawSeparator(ToI16(j - firstLine));
        const Rect frame = line->frame.Get();
        if (Intersect(frame, area) || frame.right <= area.left) {
            line->Draw(area);
        } else {
            // Only the staves next to the gaps above and below the line can reach into the area.
            for (SInt16 s = 0; s < line->StaffTotal(); ++s)
                line->GetStaff(s)->lineFlags &= static_cast<UInt8>(~kStaffDrawnNow);
            const CLine* above = j > firstLine ? score->GetLine(j - 1) : nullptr;
            const CLine* below = j + 1 < lastLine ? score->GetLine(j + 1) : nullptr;
            // Draws a staff of a line outside the area if its stretched reach touches the area.
            // The flag, cleared above, stops a line's only visible staff, which is both first and
            // last, from being drawn twice.
            const auto drawOnItsOwn = [&](SInt16 s, SInt16 top, SInt16 bottom) {
                CStaff* staff = line->GetStaff(s);
                if (!staff->IsVisible() || (staff->lineFlags & kStaffDrawnNow))
                    return;
                Rect reach = staff->frame.Get();
                reach.top = std::min(reach.top, top);
                reach.bottom = std::max(reach.bottom, bottom);
                if (!Intersect(reach, area))
                    return;
                staff->lineFlags |= kStaffDrawnNow;
                staff->Draw(*line);
            };
            // The reach extends to the neighbouring line's frame, or to the paper's edge at the
            // first and last lines of the page.
            drawOnItsOwn(line->FirstVisibleStaff(), above ? above->frame.bottom : paper.top, line->frame.top);
            drawOnItsOwn(line->LastVisibleStaff(), line->frame.bottom, below ? below->frame.top : paper.bottom);
        }
        // Bars are drawn even when their line's frame lies outside the area.
        for (SInt32 b = line->firstBar; b < line->firstBar + line->barCount && b < score->bars.GetCount(); ++b)
            score->GetBar(b)->Draw();
    }
    // These wait until every line and bar is drawn, so that no later line paints over them.
    DrawContinuedItems();
    DrawPageTexts();
    gPageDrawing.underWay = false;
    SetDrawArea(kept);
    artist->PenNormal();
}

const CScoreItemClass& PageClassObject() { return kPageClass; }
