/*
 * Lays out, draws and hit-tests one line of music: its staves, the brackets and names at its left,
 * the clef, key and metre header, and the bars that follow. Lengths are kept in quarter-units and
 * turned into view units through the page, a staff or the line's staffSpace. Layout runs in a
 * fixed order, sides of the frame, header widths, staves, then bars, because the later steps read
 * what the earlier ones stored. Changes to brackets, names or staff sizes end in a full layout,
 * while adding, deleting or hiding staves repeats only the vertical one. Page, score and bars are
 * reached through links that may resolve to null, so most methods check them first.
 */
#include "notation/score/Line.h"

#include "notation/framework/CArtist.h"
#include "notation/framework/NotationAlerts.h"
#include "notation/framework/ScorePrefs.h"
#include "notation/framework/CZelDoc.h"
#include "notation/score/BarQueries.h"
#include "notation/score/BeatChart.h"
#include "notation/score/Page.h"
#include "notation/score/Score.h"
#include "notation/score/layout_services.h"

#include <algorithm>
#include <cstdlib>
#include <new>

// Set by HitTestBrackets together with the staff index it returns; a miss leaves the previous
// value in place.
SInt16 gHitBracketSlot = 0;

namespace {

SInt16 ToI16(SInt32 v) { return static_cast<SInt16>(v); }

// Header spacing by index, in quarter-units. The table stands in until the preferences exist;
// index must be 0 to 8, since neither source is range-checked.
SInt16 Unit(SInt16 index)
{
    static constexpr SInt16 kDefaults[9] = {24, 84, 84, 36, 48, 24, 0, 60, 120};
    return gScorePrefs ? gScorePrefs->staffUnits[index] : kDefaults[index];
}
constexpr SInt16 kHeaderBase = 0, kAfterClef = 1, kAfterKeyBeforeMeter = 3, kAfterMeter = 4, kStartBarline = 5,
                 kAfterKey = 7, kAfterLoneClef = 8;

SInt16 PrefStaffGap() { return gScorePrefs ? gScorePrefs->staffGap : 120; }
SInt16 PrefSystemGap() { return gScorePrefs ? gScorePrefs->systemGap : 168; }

// Half-open like the platform's rectangles: the right and bottom edges are outside, so adjoining
// boxes never both claim a point and an empty box contains none.
bool Contains(const Rect& r, Point p) { return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right; }

}  // namespace

// Gives a new record its defaults. A null page, or a page without a score, just leaves the page
// link at zero. False means the staff array could not be allocated, and the fields after that
// point are then not set.
bool CLine::Init(CPage* page)
{
    SetTypeAndLength(kLineType);
    CScore* score = page ? page->GetScore() : nullptr;
    SetLinkSlot(pageLink, score ? LinkElement(&score->pages, page->index) : 0);
    // An array that is already linked is kept, so calling Init again neither leaks it nor empties
    // it.
    if (!GetStaffArray()) {
        auto* staves = new (std::nothrow) CStaffArray();
        if (!staves)
            return false;
        SetLinkSlot(staffArrayLink, LinkObject(staves));
    }
    barCount = 0;
    staffCount = 0;
    staffFontSize = gStaffSize;
    headerWidth = 6;
    leftIndent = 0;
    rightIndent = 0;
    topOffset = 288;
    return true;
}

CPage* CLine::GetPage() const { return static_cast<CPage*>(LinkedElement(GetLinkSlot(pageLink))); }
CBar* CLine::GetFirstBar() const { return static_cast<CBar*>(LinkedElement(GetLinkSlot(firstBarLink))); }
CStaffArray* CLine::GetStaffArray() const
{
    return static_cast<CStaffArray*>(LinkedObject(GetLinkSlot(staffArrayLink)));
}

void CLine::MakeCurrent()
{
    gCurrentLine = this;
    if (CPage* page = GetPage())
        page->MakeCurrent();
}

// ---- Staves ------------------------------------------------------------------------------------------------

SInt16 CLine::StaffTotal() const
{
    const CStaffArray* staves = GetStaffArray();
    return staves ? ToI16(staves->GetCount()) : SInt16{0};
}

// Resolves an index or one of the two visible-staff selectors. Null comes back only when there are
// no staves; other indexes are clamped, so with three staves 7 gives staff 2 and -5 gives staff 0.
CStaff* CLine::GetStaff(SInt32 n) const
{
    CStaffArray* staves = GetStaffArray();
    if (!staves || staves->GetCount() == 0)
        return nullptr;
    const SInt32 count = staves->GetCount();
    auto at = [&](SInt32 i) { return static_cast<CStaff*>(staves->ElementAt(i)); };
    // The selectors are handled before the range clamp, which would otherwise treat them as plain
    // indexes. The last visible staff is found by the same loop counting from the end; with every
    // staff hidden the answer is staff 0.
    if (n == kFirstVisibleStaff || n == kLastVisibleStaff) {
        for (SInt32 k = 0; k < count; ++k) {
            CStaff* staff = at(n == kFirstVisibleStaff ? k : count - 1 - k);
            if (staff->IsVisible())
                return staff;
        }
        return at(0);
    }
    if (n < 0)
        return at(0);
    return at(n >= count ? count - 1 : n);
}

SInt16 CLine::CountVisibleStaves() const
{
    SInt16 n = 0;
    for (SInt16 i = 0; i < StaffTotal(); ++i)
        n = ToI16(n + (GetStaff(i)->IsVisible() ? 1 : 0));
    return n;
}

// Returns 0 both when staff 0 is the first visible one and when none is visible, so callers that
// care must test visibility themselves.
SInt16 CLine::FirstVisibleStaff() const
{
    for (SInt16 i = 0; i < StaffTotal(); ++i)
        if (GetStaff(i)->IsVisible())
            return i;
    return 0;
}

SInt16 CLine::LastVisibleStaff() const
{
    for (SInt16 i = ToI16(StaffTotal() - 1); i >= 0; --i)
        if (GetStaff(i)->IsVisible())
            return i;
    return 0;
}

SInt16 CLine::CountShownBars() const
{
    CPage* page = GetPage();
    CScore* score = page ? page->GetScore() : nullptr;
    if (!score)
        return 0;
    SInt16 n = 0;
    // The second bound guards against a line whose bar range reaches past the bars the score
    // currently has.
    for (SInt32 b = firstBar; b < firstBar + barCount && b < score->bars.GetCount(); ++b)
        n = ToI16(n + ((score->GetBar(b)->barFlags & kBarHiddenInRest) ? 0 : 1));
    return n;
}

void CLine::GetClefAndKey(SInt16 staffIndex, UInt8* clef, UInt8* key) const
{
    const CStaff* staff = GetStaff(staffIndex);
    *clef = staff ? staff->clef : 0;
    *key = staff ? staff->key : 0;
}

// An index equal to the staff count appends. False means a bad index, no array or no memory, and
// the line is then unchanged.
bool CLine::InsertStaff(SInt16 staffIndex)
{
    CStaffArray* staves = GetStaffArray();
    if (!staves || staffIndex < 0 || staffIndex > staves->GetCount())
        return false;
    auto* staff = static_cast<CStaff*>(staves->InsertAt(staffIndex));
    if (!staff)
        return false;
    staff->Init();
    staffCount = ToI16(staffCount + 1);
    // The top staff has nothing above it, so its distance is 0. The staff it pushed down to index
    // 1 held that 0 until now and needs a real distance: 120 + 96 = 216 with the default gap.
    if (staffIndex == 0) {
        staff->distance = 0;
        if (staves->GetCount() > 1)
            static_cast<CStaff*>(staves->ElementAt(1))->distance = ToI16(PrefStaffGap() + 96);
    }
    // Renumbering comes first so that bracket spans fit the new staff count before anything is
    // placed.
    RenumberStaves();
    LayoutStaves();
    return true;
}

// A missing array or an index out of range counts as nothing to delete and still returns true.
bool CLine::DeleteStaff(SInt16 staffIndex)
{
    CStaffArray* staves = GetStaffArray();
    if (!staves || staffIndex < 0 || staffIndex >= staves->GetCount())
        return true;
    staves->DeleteAt(staffIndex);
    staffCount = ToI16(staffCount - 1);
    RenumberStaves();
    LayoutStaves();
    return true;
}

// Renews the staff indexes and trims brackets that would reach past the last staff. With staves 0
// to 3 and a bracket on staff 1 of span 2, deleting one staff makes last 2, and the span becomes
// 1.
void CLine::RenumberStaves()
{
    CStaffArray* staves = GetStaffArray();
    if (!staves)
        return;
    staves->Renumber();
    const SInt32 last = staves->GetCount() - 1;
    for (SInt32 i = 0; i <= last; ++i)
        for (BracketSlot& slot : static_cast<CStaff*>(staves->ElementAt(i))->brackets)
            if (slot.kind != kNoBracket && i + slot.span > last)
                slot.span = static_cast<UInt8>(last - i);
}

// Leaves the drawn-now mark on one track's staff and clears it on the others; a negative track
// marks every staff. Draw sets the same flag anew on each pass.
void CLine::MarkTrackStaves(SInt16 track)
{
    for (SInt16 i = 0; i < StaffTotal(); ++i) {
        CStaff* staff = GetStaff(i);
        if (track < 0 || i == track)
            staff->lineFlags |= kStaffDrawnNow;
        else
            staff->lineFlags &= static_cast<UInt8>(~kStaffDrawnNow);
    }
}

// Adds a bracket from staff first to staff end, end included, or joins the bar lines of that
// range. False when first is not a staff or its bracket slots are full.
bool CLine::SetBracket(UInt8 kind, SInt16 first, SInt16 end)
{
    const SInt16 total = StaffTotal();
    if (first < 0 || first >= total)
        return false;
    // An end before first collapses to a one-staff bracket, and one past the last staff is pulled
    // back to it.
    end = std::clamp<SInt16>(end, first, ToI16(total - 1));
    // Joining is a flag on each staff but the last of the range, meaning it connects to the one
    // below. The staff above the range loses its flag so the new group does not run on upwards.
    if (kind == kJoinBarlines) {
        for (SInt16 s = first; s < end; ++s)
            GetStaff(s)->lineFlags |= kStaffJoinsNext;
        if (first > 0)
            GetStaff(ToI16(first - 1))->lineFlags &= static_cast<UInt8>(~kStaffJoinsNext);
        return true;
    }
    CStaff* staff = GetStaff(first);
    SInt16 slot = 0;
    while (slot < kBracketSlots && staff->brackets[slot].kind != kNoBracket)
        ++slot;
    // A staff holds four brackets; a fifth is refused rather than written past them.
    if (slot == kBracketSlots)
        return false;
    // Offsets are negative and grow to the left. The new bracket starts from the slot before it on
    // this staff or, in slot 0, from the outermost bracket that covers this staff. A brace inside
    // a bracket at -20 therefore lands at -20 - 28 = -48.
    SInt16 base = 0;
    if (slot > 0) {
        base = staff->brackets[slot - 1].offset;
    } else {
        for (SInt16 s = 0; s <= first; ++s)
            for (const BracketSlot& other : GetStaff(s)->brackets)
                if (other.kind != kNoBracket && s + other.span >= first)
                    base = std::min<SInt16>(base, other.offset);
    }
    const UInt8 width = kind == kBraceBracket ? 28 : 20;
    const SInt16 offset = ToI16(base - width);
    auto make = [&](UInt8 k, SInt16 span) {
        BracketSlot b{};
        b.kind = k;
        b.span = static_cast<UInt8>(span);
        b.width = width;
        b.offset = offset;
        return b;
    };
    staff->brackets[slot] = make(kind, ToI16(end - first));
    // Staves strictly inside the range get a placeholder in the same slot, which keeps later
    // brackets on them further out. The end staff gets none; the span alone says that the bracket
    // reaches it.
    for (SInt16 s = ToI16(first + 1); s < end; ++s)
        GetStaff(s)->brackets[slot] = make(kContinuedBracket, 0);
    // The new bracket can reach further left than before, so the indent is worked out again, and
    // that also lays out the whole line.
    ComputeNameMargin();
    return true;
}

// Sums the distances in quarter-units on top of the system gap and 96. It is not a pure query: the
// first staff and hidden staves have their stored distance set to 0 on the way.
SInt16 CLine::GetHeight()
{
    SInt32 height = PrefSystemGap() + 96;
    for (SInt16 i = 0; i < StaffTotal(); ++i) {
        CStaff* staff = GetStaff(i);
        if (i == 0 || !staff->IsVisible())
            staff->distance = 0;
        height += staff->distance;
    }
    return ToI16(height);
}

// ---- Layout ----------------------------------------------------------------------------------------------------

void CLine::ComputeHeaderWidths()
{
    // Staves share one header width, so the widest key counts for all of them. The sums d and e
    // are in quarter-units, 24 to a staff space, and become view units only at the end.
    SInt32 widestKey = 0;
    bool clefShown = false, onlyDrumClefs = true, meterShown = false;
    for (SInt16 i = 0; i < StaffTotal(); ++i) {
        const CStaff* staff = GetStaff(i);
        if (staff->displayFlags & kStaffShowsKey)
            widestKey = std::max<SInt32>(widestKey, std::abs(KeyAccidentals(staff->key)));
        if (staff->displayFlags & kStaffShowsClef) {
            clefShown = true;
            // Stays true only while each clef shown is code 11 or 12; the header is then 36 units
            // narrower.
            onlyDrumClefs = onlyDrumClefs && (staff->clef == 11 || staff->clef == 12);
        }
        meterShown = meterShown || (staff->displayFlags & kStaffShowsMeter) != 0;
    }
    // With the default units, a clef, three sharps and a metre give 24 + 84 + 3 * 24 + 36 = 216,
    // or 72 view units at a staffSpace of 8. A clef standing alone gives 24 + 120 = 144.
    SInt32 d = Unit(kHeaderBase);
    if (clefShown)
        d = d - (onlyDrumClefs ? 36 : 0) + ((meterShown || widestKey > 0) ? Unit(kAfterClef) : Unit(kAfterLoneClef));
    if (widestKey > 0)
        d += 24 * widestKey + (meterShown ? Unit(kAfterKeyBeforeMeter) : Unit(kAfterKey));
    SInt32 e = 0;
    const CBar* bar = GetFirstBar();
    if (meterShown)
        e = (bar ? bar->GetSignatureUnits() : 36) + Unit(kAfterMeter);
    // The high four bits of barlines hold the kind at the bar's left side. With none there the
    // first bar moves closer; without a metre e is then negative, so timeSignatureWidth can be
    // below zero.
    if (bar && (bar->barlines >> 4) == 0)
        e -= Unit(kStartBarline);
    clefKeyWidth = ToI16(ToI16(d) * staffSpace / 24);
    timeSignatureWidth = ToI16(ToI16(e) * staffSpace / 24);
    headerWidth = ToI16(clefKeyWidth + timeSignatureWidth);
    // JustifyBars starts its bars here, and the value rests on frame.left, so the frame's sides
    // must be set beforehand.
    firstBarX = ToI16(frame.left + headerWidth);
}

// Places the visible staves from topOffset downwards and derives the line's top, bottom,
// staffSpace and font size from them. Hidden staves get a fresh index but keep their old frame.
void CLine::LayoutStaves()
{
    CStaffArray* staves = GetStaffArray();
    CPage* page = GetPage();
    if (!staves || !page)
        return;
    staffSpace = 0;
    SInt16 y = page->LayoutToViewY(topOffset);
    const SInt16 width = ToI16(frame.right - frame.left);
    bool first = true;
    SInt16 top = 0, bottom = 0;
    for (SInt32 i = 0; i < staves->GetCount(); ++i) {
        auto* staff = static_cast<CStaff*>(staves->ElementAt(i));
        staff->index = ToI16(i);
        if (!staff->IsVisible())
            continue;
        // Distances run from one staff's reference height to the next: y never grows by the height
        // of a staff. The first visible staff ignores its own distance, so hiding the staves above
        // it leaves no gap.
        if (!first)
            y = ToI16(y + page->QuarterToView(staff->distance));
        staff->SetPosition(frame.left, ToI16(y + 2 * staff->staffSpace), width);
        SInt16 staffTop = staff->frame.top, staffBottom = staff->frame.bottom;
        // When the highest and lowest line coincide, the staff's frame still spans two spaces
        // either side. The line's frame uses the tightened edges, so its end falls on that single
        // line.
        if (staff->HighestLine() == staff->LowestLine()) {
            staffTop = ToI16(staffTop + 2 * staff->staffSpace);
            staffBottom = ToI16(staffBottom - 2 * staff->staffSpace);
        }
        if (first)
            top = staffTop;
        bottom = staffBottom;
        first = false;
        // The largest visible staff that is not tablature sets the line's scale; with only
        // tablature showing, staffSpace stays 0.
        if (!staff->IsTablature() && staff->staffSpace > staffSpace) {
            staffSpace = staff->staffSpace;
            staffFontSize = staff->fontSize;
        }
    }
    frame.top = top;
    // A line holding just a one-line staff would have no height; one unit keeps the frame from
    // being empty.
    frame.bottom = bottom == top ? ToI16(top + 1) : bottom;
    CScore* score = page->GetScore();
    // Bit 0 suppresses the opening bar line in Draw. It is cleared here as soon as the score has a
    // second track, and this method never sets it.
    if (score && score->tracks.GetCount() > 1)
        score->singleTrack &= static_cast<UInt8>(~0x01);
}

// Shares the room between the header and the line's end among the shown bars in proportion to
// their natural widths. It needs firstBarX, frame.right and staffSpace to be current.
void CLine::JustifyBars()
{
    CPage* page = GetPage();
    CScore* score = page ? page->GetScore() : nullptr;
    if (!score)
        return;
    const SInt32 from = firstBar, to = std::min<SInt32>(firstBar + barCount, score->bars.GetCount());
    SInt32 natural = 0, lastShown = -1;
    for (SInt32 b = from; b < to; ++b) {
        const CBar* bar = score->GetBar(b);
        if (bar->barFlags & kBarHiddenInRest)
            continue;
        natural += bar->naturalWidth;
        lastShown = b;
    }
    // Nothing to share out, and the total is the divisor below, so stop here. The beep sounds only
    // if the line does have bars.
    if (natural <= 0) {
        if (to > from)
            ScoreBeep();
        return;
    }
    SInt32 reserve = 0;
    // Room for the signatures announced at the line's end is held back only if both a following
    // bar and a following line exist. The extra 24 units are added only when there is something to
    // announce.
    if (score->GetBar(to - 1)->barFlags & kBarCourtesySignatures) {
        if (to < score->bars.GetCount() && index + 1 < score->lines.GetCount())
            reserve = CautionaryWidth(*score->GetBar(to));
        if (reserve != 0)
            reserve += 24;
    }
    const SInt32 space = staffSpace;
    const SInt32 width = frame.right - (reserve + endAllowance) * space / 24 - firstBarX;
    SInt32 x = firstBarX;
    for (SInt32 b = from; b < to; ++b) {
        CBar* bar = score->GetBar(b);
        bar->SetLeft(ToI16(x));
        if (bar->barFlags & kBarHiddenInRest) {
            bar->SetTotalWidth(1);
        } else {
            // Integer division drops remainders, so the last shown bar takes whatever is left.
            // Three equal bars in a width of 100 get 33, 33 and 34, and the line ends exactly at
            // its edge.
            const SInt32 w = b == lastShown ? firstBarX + width - x : static_cast<SInt32>(bar->naturalWidth) * width / natural;
            bar->SetTotalWidth(ToI16(w));
            x += w;
        }
        bar->LayoutWidths();
    }
    // Hidden bars after the last shown one stand just inside the line's end, counting back.
    for (SInt32 b = to - 1, k = 1; b > lastShown; --b, ++k) {
        CBar* bar = score->GetBar(b);
        // Counting back keeps the bars in order: with the edge at 500 and two hidden bars, the
        // last stands at 499 and the one before it at 498.
        bar->SetLeft(ToI16(firstBarX + width - k));
        bar->LayoutWidths();
    }
}

// Recomputes the whole line. Without a page the frame's sides stay as they were, and the staff and
// bar steps return early.
void CLine::Layout()
{
    if (CPage* page = GetPage()) {
        frame.left = ToI16(page->printable.left + page->QuarterToView(leftIndent));
        // The right indent is added, so a negative value shortens the line.
        frame.right = ToI16(page->printable.right + page->QuarterToView(rightIndent) - 1);
    }
    // This step reads the staffSpace left by an earlier LayoutStaves or SetStaffSizes, since
    // LayoutStaves only refreshes it afterwards.
    ComputeHeaderWidths();
    LayoutStaves();
    JustifyBars();
}

// Finds how far brackets and track names reach left of the visible staves, sets the left indent to
// fit, and lays the line out again.
void CLine::ComputeNameMargin()
{
    CPage* page = GetPage();
    CScore* score = page ? page->GetScore() : nullptr;
    SInt32 reach = 0, names = 0;
    const bool firstLine = index == 0;
    for (SInt16 i = 0; i < StaffTotal(); ++i) {
        const CStaff* staff = GetStaff(i);
        if (!staff->IsVisible())
            continue;
        // Bracket offsets are negative, so the largest negated offset is the outermost edge.
        for (const BracketSlot& slot : staff->brackets)
            if (slot.kind != kNoBracket)
                reach = std::max<SInt32>(reach, -slot.offset);
        const CTrack* track = score && i < score->tracks.GetCount() ? score->GetTrack(i) : nullptr;
        if (!track || !gArtist || !track->ShowsNameOn(firstLine))
            continue;
        const char* rows[8];
        SInt16 lengths[8];
        // A name may have several rows and the widest one counts. Both arrays hold eight entries,
        // which is the limit passed to the splitter.
        const SInt16 n = SplitNameRows(track->GetLineName(firstLine), rows, lengths, 8);
        SInt32 width = 0;
        for (SInt16 r = 0; r < n; ++r)
            width = std::max<SInt32>(width, gArtist->TextWidth(rows[r], lengths[r]) * 4);
        if (width > 0)
            names = std::max<SInt32>(names, width + 12 - track->GetNameXOffset(firstLine));
    }
    nameCentre = ToI16(reach + names / 2);
    // Halving before doubling keeps nameCentre midway in the name column despite odd widths: a
    // reach of 28 and names of 101 give a centre of 78 and an indent of 128.
    const SInt32 indent = reach + 2 * (names / 2);
    leftIndent = ToI16(indent > 0 ? indent : 0);
    Layout();
}

// Shows the staves that carry an item in this line's bars and hides the others. It also brings
// back staves hidden earlier that have gained items.
void CLine::HideEmptyStaves()
{
    CPage* page = GetPage();
    CScore* score = page ? page->GetScore() : nullptr;
    const SInt16 total = StaffTotal();
    if (!score || total == 0)
        return;
    std::vector<bool> used(static_cast<size_t>(total), false);
    // Items are variable-length records laid end to end, so each step goes forward by the record's
    // own length until the end marker. Data, deleted and hidden records do not make a staff count
    // as used.
    for (SInt32 b = firstBar; b < firstBar + barCount && b < score->bars.GetCount(); ++b)
        for (const CBarItem* item = score->GetBar(b)->Items(); item && item->type != kItemEnd;
             item = reinterpret_cast<const CBarItem*>(reinterpret_cast<const UInt8*>(item) + item->length))
            if (!item->IsData() && !item->IsDeleted() && !(item->itemFlags & kItemHidden) && item->GetTrack() < total)
                used[static_cast<size_t>(item->GetTrack())] = true;
    // Two neighbouring staves with a brace in the upper one's first slot and clef codes 0 and 1
    // stay together: if either is used, both are shown.
    for (SInt16 i = 0; i + 1 < total; ++i) {
        const CStaff* upper = GetStaff(i);
        const CStaff* lower = GetStaff(ToI16(i + 1));
        if (upper->brackets[0].kind == kBraceBracket && upper->clef == 0 && lower->clef == 1 &&
            (used[static_cast<size_t>(i)] || used[static_cast<size_t>(i + 1)]))
            used[static_cast<size_t>(i)] = used[static_cast<size_t>(i + 1)] = true;
    }
    bool any = false;
    for (SInt16 i = 0; i < total; ++i) {
        CStaff* staff = GetStaff(i);
        staff->lineFlags = static_cast<UInt8>(used[static_cast<size_t>(i)] ? staff->lineFlags | kStaffVisible
                                                                           : staff->lineFlags & ~kStaffVisible);
        any = any || used[static_cast<size_t>(i)];
    }
    // A line never loses all its staves; with nothing used, staff 0 stays visible.
    if (!any)
        GetStaff(0)->lineFlags |= kStaffVisible;
    LayoutStaves();
}

// Rescales each staff for the view percentage. Hidden staves count towards staffSpace here, but
// LayoutStaves settles it again from the visible ones.
void CLine::SetStaffSizes(SInt16 viewPercent)
{
    // staffSpace must be renewed before Layout, whose first step already scales the header by it.
    staffSpace = 0;
    for (SInt16 i = 0; i < StaffTotal(); ++i) {
        CStaff* staff = GetStaff(i);
        staff->UpdateSize(viewPercent);
        if (!staff->IsTablature() && staff->staffSpace > staffSpace) {
            staffSpace = staff->staffSpace;
            staffFontSize = staff->fontSize;
        }
    }
    Layout();
}

// Measures how far the chosen staff and its items reach: the smallest top for the first-visible
// selector, the largest bottom for any other. A collector is emptied first and then receives each
// rectangle that was counted. With no staff or score the result is 0.
SInt16 CLine::GetItemExtent(SInt32 selector, std::vector<Rect>* collector)
{
    const bool wantTop = selector == kFirstVisibleStaff;
    if (collector)
        collector->clear();
    CStaff* staff = GetStaff(selector);
    CPage* page = GetPage();
    CScore* score = page ? page->GetScore() : nullptr;
    if (!staff || !score)
        return 0;
    // The measure starts from the staff plus half the page's staff gap on both sides, so even an
    // empty staff claims some room.
    const SInt16 half = staff->QuarterToView(ToI16(page->staffGap / 2));
    Rect band = staff->frame.Get();
    band.top = ToI16(band.top - half);
    band.bottom = ToI16(band.bottom + half);
    SInt32 extent = wantTop ? band.top : band.bottom;
    if (collector)
        collector->push_back(Rect{band.top, frame.left, band.bottom, frame.right});
    auto take = [&](Rect r, bool text) {
        // Text has a negative grow and so shrinks by 5 quarter-units on all four sides; other
        // items gain one staff space above and below and keep their width.
        const SInt16 grow = text ? ToI16(-staff->QuarterToView(5)) : staff->staffSpace;
        r.top = ToI16(r.top - grow);
        r.bottom = ToI16(r.bottom + grow);
        if (text) {
            r.left = ToI16(r.left - grow);
            r.right = ToI16(r.right + grow);
        }
        extent = wantTop ? std::min<SInt32>(extent, r.top) : std::max<SInt32>(extent, r.bottom);
        if (collector)
            collector->push_back(r);
    };
    const SInt16 track = staff->index;
    for (SInt32 b = firstBar; b < firstBar + barCount && b < score->bars.GetCount(); ++b) {
        CBar* bar = score->GetBar(b);
        MakeBarCurrent(bar);
        if (CScoreItem* number = bar->GetBarNumberItem(false))
            if (static_cast<CBarNumber*>(number)->staff == track) {
                Rect r;
                number->GetBounds(&r);
                take(r, false);
            }
        for (CBarItem* item = bar->Items(); item && item->type != kItemEnd; item = item->NextInBar()) {
            if (item->IsDeleted() || (item->itemFlags & kItemHidden) || item->GetTrack() != track || !item->IsVisible())
                continue;
            const bool together = item->IsBeam() || item->IsBend() || item->IsBarre() || item->IsGlissando() ||
                                  item->IsGroup() || item->IsPedal();
            // Only these kinds claim room. For expressions, byte 14 is read only after the length
            // shows that the record is long enough to hold it.
            const bool counted = item->IsVoiceItem() || item->type == kTextType || item->IsDynamic() || item->IsTempo() ||
                                 item->IsChord() || item->IsOttava() ||
                                 (item->IsExpression() && item->length > 15 && (reinterpret_cast<UInt8*>(item)[14] & 0x40));
            if (together || !counted)
                continue;
            Rect r;
            item->GetBounds(&r);
            take(r, item->type == kTextType);
        }
    }
    return ToI16(extent);
}

// Pushes this line down when its highest item reaches above the lowest one before it. The lines
// after it on the page must already have their offsets, as they move along with it.
void CLine::AvoidCollisions()
{
    CPage* page = GetPage();
    CScore* score = page ? page->GetScore() : nullptr;
    if (!score)
        return;
    std::vector<Rect> previous, current;
    // The first line on a page is compared with the page's own text instead of the line before.
    // This also keeps index - 1 from being used at index 0.
    if ((lineFlags & kFirstLineOfPage) || index == 0 || index <= page->firstLine)
        page->CollectPageTextRects(&previous);
    else
        score->GetLine(index - 1)->GetItemExtent(kLastVisibleStaff, &previous);
    GetItemExtent(kFirstVisibleStaff, &current);
    SInt32 overlap = 0;
    // The largest difference comes from the lowest bottom above and the highest top here: a bottom
    // at 410 against a top at 398 gives an overlap of 12. Rectangles that only touch give 0 and
    // move nothing.
    for (const Rect& p : previous)
        for (const Rect& c : current)
            overlap = std::max<SInt32>(overlap, p.bottom - c.top);
    if (overlap <= 0)
        return;
    const SInt16 units = page->ViewToQuarter(ToI16(overlap));
    // Every later line on the page gets the same shift, so the gaps between them are kept. Only
    // the vertical placement is redone.
    for (SInt32 j = index; j < page->firstLine + page->lineCount && j < score->lines.GetCount(); ++j) {
        CLine* line = score->GetLine(j);
        line->topOffset = ToI16(line->topOffset + units);
        line->LayoutStaves();
    }
}

// ---- Brackets and hit tests --------------------------------------------------------------------------------

Rect CLine::BracketRect(SInt16 staffIndex, SInt16 slot) const
{
    // Gives the bracket's box in view units, shared by drawing and hit testing. A bad staff or
    // slot, or a bracket whose staves are all hidden, gives an empty box that is neither drawn nor
    // hit.
    const CStaff* own = GetStaff(staffIndex);
    if (!own || slot < 0 || slot >= kBracketSlots)
        return Rect{0, 0, 0, 0};
    const BracketSlot& bracket = own->brackets[slot];
    const SInt16 last = std::min<SInt16>(ToI16(staffIndex + bracket.span), ToI16(StaffTotal() - 1));
    const CStaff* firstShown = nullptr;
    const CStaff* lastShown = nullptr;
    // The box runs from the first to the last visible staff in the span, so a bracket shrinks when
    // staves at its ends are hidden.
    for (SInt16 s = staffIndex; s <= last; ++s)
        if (const CStaff* staff = GetStaff(s); staff->IsVisible()) {
            firstShown = firstShown ? firstShown : staff;
            lastShown = staff;
        }
    if (!firstShown)
        return Rect{0, 0, 0, 0};
    const SInt32 top = firstShown->frame.top + firstShown->QuarterToView(static_cast<SInt8>(bracket.above));
    // On the line's last staff the line's own bottom is used, which LayoutStaves has already
    // tightened for a one-line staff.
    const SInt32 bottomEdge = lastShown->index == StaffTotal() - 1 ? frame.bottom : lastShown->frame.bottom;
    const SInt32 bottom = bottomEdge + firstShown->QuarterToView(static_cast<SInt8>(bracket.below));
    const bool brace = bracket.kind == kBraceBracket;
    const SInt16 size = brace ? ToI16((bottom - top + 1) / 4) : static_cast<SInt16>(own->fontSize);
    SInt16 glyphWidth = 0;
    if (gArtist) {
        // Measuring the glyph needs the music font, so the text state is saved around it and the
        // caller's font survives.
        gArtist->PushTextState();
        gArtist->MusicFont(size);
        glyphWidth = gArtist->CharWidth(brace ? 62 : 188);
        gArtist->PopTextState();
    }
    // The offset gives the left edge and the width brings it back to the right one: a first brace
    // ends at -28 - 4 + 28 = -4 units from the staff, a first bracket at -6. The box then extends
    // left by the glyph's width.
    const SInt32 right = firstShown->frame.left + own->QuarterToView(ToI16(bracket.offset - (brace ? 4 : 6) + bracket.width));
    return Rect{ToI16(top), ToI16(right - glyphWidth - 1), ToI16(bottom), ToI16(right)};
}

// ---- Drawing ----------------------------------------------------------------------------------------------

namespace {

constexpr UInt8 kBarlineGlyph = 187, kBracketGlyph = 188, kBraceGlyph = 62, kHookTopGlyph = 59, kHookBottomGlyph = 60;

// Strict comparisons: rectangles that merely share an edge do not meet.
bool Meets(const Rect& a, const Rect& b) { return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom; }

}  // namespace

// Draws one bracket on the staff where it begins. Placeholder slots fail StartsBracket, so a
// bracket over several staves is drawn once.
void CLine::DrawBracket(SInt16 staffIndex, SInt16 slot)
{
    CArtist* artist = gArtist;
    const CStaff* own = GetStaff(staffIndex);
    if (!artist || !own || slot < 0 || slot >= kBracketSlots)
        return;
    const BracketSlot& bracket = own->brackets[slot];
    if (!bracket.StartsBracket())
        return;
    const Rect r = BracketRect(staffIndex, slot);
    if (r.bottom <= r.top)
        return;
    const SInt16 thickness = std::max<SInt16>(1, own->lineThickness);
    // All early returns lie above this push, so it is always matched by the pop at the end.
    artist->PushTextState();
    if (bracket.kind == kBraceBracket) {
        Rect brace = r;
        brace.bottom = ToI16(brace.bottom + thickness - 1);
        artist->DrawBrace(brace);
    } else {
        artist->MusicFont(std::max<SInt16>(1, own->fontSize));
        artist->DrawGlyphColumn(r.left, r.top, r.bottom, kBracketGlyph, 0, false);
        if (bracket.kind == kHookedBracket) {
            artist->DrawCharAt(r.left, r.top, kHookTopGlyph);
            artist->DrawCharAt(r.left, ToI16(r.bottom + thickness), kHookBottomGlyph);
        }
    }
    artist->PopTextState();
}

// Draws the opening bar line, brackets, staves with their headers, and names, as far as they can
// touch the area. Drawing goes through the shared artist, and the line is made current first.
void CLine::Draw(const Rect& area)
{
    CArtist* artist = gArtist;
    if (!artist)
        return;
    MakeCurrent();
    CPage* page = GetPage();
    CScore* score = page ? page->GetScore() : gCurrentScore;
    const SInt16 total = StaffTotal();
    if (total <= 0)
        return;
    if (!score || !(score->singleTrack & 0x01)) {
        // The opening bar line starts at the first staff that has lines, unless a staff above
        // it asks for the line to start there.
        artist->MusicFont(std::max<SInt16>(1, staffFontSize));
        SInt16 s = 0;
        // The search stops at the last staff at the latest, so from is never null. The bar line is
        // then drawn only if the staff found has the opening bar line flag.
        while (s < total - 1) {
            const CStaff* staff = GetStaff(s);
            if (staff->lineMask != 0 || (staff->lineFlags & kStaffOpeningBarline))
                break;
            ++s;
        }
        const CStaff* from = GetStaff(s);
        if (from->lineFlags & kStaffOpeningBarline) {
            artist->PenNormal();
            artist->DrawGlyphColumn(frame.left, from->frame.top, frame.bottom, kBarlineGlyph, 0, false);
            artist->PenNormal();
        }
    }
    const bool firstLine = index == 0;
    for (SInt16 i = 0; i < total; ++i) {
        CStaff* staff = GetStaff(i);
        staff->lineFlags &= static_cast<UInt8>(~kStaffDrawnNow);
        // Brackets come before the visibility test because one may begin on a hidden staff and
        // still cover visible ones below it.
        for (SInt16 slot = 0; slot < kBracketSlots; ++slot)
            if (staff->brackets[slot].StartsBracket())
                DrawBracket(i, slot);
        if (!staff->IsVisible())
            continue;
        const Rect own = staff->frame.Get();
        const SInt16 height = ToI16(own.bottom - own.top);
        const SInt16 raise = page ? page->QuarterToView(288) : staff->QuarterToView(288);
        // Notes and names stick out of a staff, so its reach is widened by its own height on both
        // sides plus 288 units above. Only staves whose reach meets the area are marked as drawn
        // now.
        const Rect reach{ToI16(own.top - height - raise), own.left, ToI16(own.bottom + height), own.right};
        if (!Meets(reach, area))
            continue;
        staff->lineFlags |= kStaffDrawnNow;
        // On screen a staff is drawn whenever its reach is touched; in printing its own frame must
        // meet the area. The name below is drawn in either case.
        if (Meets(own, area) || !gPrinting) {
            staff->Draw(*this);
            if (staff->displayFlags & kStaffShowsMeter)
                if (const CBar* bar = score && firstBar >= 0 && firstBar < score->bars.GetCount() ? score->GetBar(firstBar) : nullptr)
                    staff->DrawTimeSignature(GetHeaderRight(), *bar);
        }
        if (const CTrack* track = score && i < score->tracks.GetCount() ? score->GetTrack(i) : nullptr)
            if (track->ShowsNameOn(firstLine) && track->GetLineName(firstLine)[0] != 0)
                track->DrawName(firstLine);
    }
}

// On a hit the staff where the bracket begins is returned and the slot goes to gHitBracketSlot.
// Where boxes overlap, the lowest staff index and then the lowest slot wins.
bool CLine::HitTestBrackets(Point point, SInt16* staffIndex)
{
    for (SInt16 s = 0; s < StaffTotal(); ++s)
        for (SInt16 k = 0; k < kBracketSlots; ++k) {
            const BracketSlot& slot = GetStaff(s)->brackets[k];
            if (!slot.StartsBracket() || !Contains(BracketRect(s, k), point))
                continue;
            *staffIndex = s;
            gHitBracketSlot = k;
            return true;
        }
    return false;
}

bool CLine::HitTestTrackNames(Point point, SInt16* staffIndex)
{
    CPage* page = GetPage();
    CScore* score = page ? page->GetScore() : nullptr;
    if (!score)
        return false;
    MakeCurrent();
    // Track t belongs to staff t, so the loop ends at whichever of the two runs out first.
    for (SInt16 t = 0; t < score->tracks.GetCount() && t < StaffTotal(); ++t) {
        Rect box;
        score->GetTrack(t)->NameBounds(&box, index == 0);
        if (box.right > box.left && Contains(box, point)) {
            *staffIndex = t;
            return true;
        }
    }
    return false;
}

// A visible staff whose frame holds the point wins at once. On equal distances the upper staff is
// kept, and if no staff is visible staff 0 is returned, or null when the line has no staves.
CStaff* CLine::NearestStaff(Point point) const
{
    CStaff* nearest = nullptr;
    SInt32 best = 0;
    for (SInt16 s = 0; s < StaffTotal(); ++s) {
        CStaff* staff = GetStaff(s);
        if (!staff->IsVisible())
            continue;
        if (Contains(staff->frame.Get(), point))
            return staff;
        // The staff whose middle line lies closest to the point, above or below it.
        const SInt32 distance = std::abs(point.v - staff->middleY);
        if (!nearest || distance < best) {
            nearest = staff;
            best = distance;
        }
    }
    return nearest ? nearest : GetStaff(0);
}

// Fills in the bar, position and time for x; the time is derived from the position, so that comes
// first. If the line shows no bar, location is left untouched.
CBar* CLine::PlaceInBar(SInt16 x, ScoreCursor& location) const
{
    CBar* hit = ShownBarAt(x);
    if (hit) {
        location.bar = hit;
        location.barIndex = hit->index;
        location.position = hit->XToPosition(x);
        location.time = hit->PositionToTicks(location.position);
    }
    return hit;
}

// Finds the first shown bar whose right edge lies beyond x. A point left of the bars gives the
// first shown bar and one past the end the last, so null means that no shown bar could be found.
CBar* CLine::ShownBarAt(SInt16 x) const
{
    CPage* page = GetPage();
    CScore* score = page ? page->GetScore() : nullptr;
    CBar* hit = nullptr;
    for (SInt32 b = firstBar; score && b < firstBar + barCount && b < score->bars.GetCount(); ++b) {
        CBar* bar = score->GetBar(b);
        if (bar->barFlags & kBarHiddenInRest)
            continue;
        hit = bar;
        if (bar->GetRight() > x)
            break;
    }
    return hit;
}

// Returns 0 for no bar, 1 for a bar without an item at the point, and 2 for an item, which is then
// in location.item.
SInt16 CLine::HitTestBars(Point point, ScoreCursor& location)
{
    CBar* hit = barCount > 0 ? PlaceInBar(point.h, location) : nullptr;
    if (!hit)
        return 0;
    // The bar and staff position are stored before FindItemAt, which is handed the same location.
    if (const CStaff* staff = NearestStaff(point))
        location.staffPosition = staff->PositionAt(point.v);
    CBarItem* item = hit->FindItemAt(point, location);
    location.item = item;
    return item ? 2 : 1;
}

// ---- Behaviour ---------------------------------------------------------------------------------------------------

namespace {

class CLineClass final : public CArrayItemClass {
public:
    // A line owns its staff array. The array is deleted while its link still resolves; then the
    // link is released and the slot cleared, so a second call finds nothing to delete.
    void Dispose(CScoreItem& item) const override
    {
        auto& line = static_cast<CLine&>(item);
        delete line.GetStaffArray();
        ReleaseLink(GetLinkSlot(line.staffArrayLink));
        SetLinkSlot(line.staffArrayLink, 0);
    }
    // The record goes over the other line, which keeps its own staff array and takes copies of
    // this line's staff records into it.
    bool CopyTo(const CScoreItem& item, CScoreItem* dest) const override
    {
        if (!dest || dest == &item)
            return true;
        auto& target = static_cast<CLine&>(*dest);
        // Saved before the record is overwritten; otherwise both lines would refer to one staff
        // array, and the target's own would be lost.
        const RecordLink kept = GetLinkSlot(target.staffArrayLink);
        CArrayItemClass::CopyTo(item, dest);
        SetLinkSlot(target.staffArrayLink, kept);
        const CStaffArray* from = static_cast<const CLine&>(item).GetStaffArray();
        CStaffArray* into = target.GetStaffArray();
        // A missing array on either side leaves no staves to copy and counts as success.
        return !from || !into || from->CopyInto(*into);
    }
    void GetPartBounds(CScoreItem& item, Rect* rect, SInt16) const override { *rect = static_cast<CLine&>(item).frame.Get(); }
    // The frame widened to the neighbouring lines (8 staff spaces at a page's ends).
    void Invalidate(CScoreItem& item) const override
    {
        auto& line = static_cast<CLine&>(item);
        CPage* page = line.GetPage();
        CScore* score = page ? page->GetScore() : nullptr;
        if (!score)
            return;
        Rect r = line.frame.Get();
        const SInt16 margin = ToI16(8 * line.staffSpace);
        const bool firstOfPage = line.index <= page->firstLine;
        const bool lastOfPage = line.index >= page->firstLine + page->lineCount - 1;
        // Inside the page the area runs up to the neighbours' frames, which covers items in the
        // gaps; the index tests also keep the neighbour lookups within the page's lines.
        r.top = firstOfPage ? ToI16(r.top - margin) : score->GetLine(line.index - 1)->frame.bottom;
        r.bottom = lastOfPage ? ToI16(r.bottom + margin) : score->GetLine(line.index + 1)->frame.top;
        InvalidateScoreRect(r, line.pageIndex);
    }
    SInt32 GetStorageSize(const CScoreItem& item) const override
    {
        // Counts the staff array along with the record, as the line owns it; a line without one
        // counts its record alone.
        const CStaffArray* staves = static_cast<const CLine&>(item).GetStaffArray();
        return item.length + (staves ? staves->GetStorageSize() : 0);
    }
    // Prepares a copy for storing, where live links mean nothing. Bar and page links become zero,
    // and the staff array slot keeps only whether an array existed.
    void StoreLinks(CScoreItem& copy) const override
    {
        auto& line = static_cast<CLine&>(copy);
        SetLinkSlot(line.firstBarLink, 0);
        SetLinkSlot(line.pageLink, 0);
        SetLinkSlot(line.staffArrayLink, GetLinkSlot(line.staffArrayLink) ? kLinkPresentMarker : 0);
    }
    // Clears the links without deleting what they refer to, unlike Dispose; the staff array must
    // still be owned elsewhere or already be gone.
    void DropLinks(CScoreItem& record) const override
    {
        auto& line = static_cast<CLine&>(record);
        SetLinkSlot(line.firstBarLink, 0);
        SetLinkSlot(line.pageLink, 0);
        SetLinkSlot(line.staffArrayLink, 0);
    }
};

// One shared object is enough, as the class holds no state and each method gets its line as an
// argument.
const CLineClass kLineClass;

}  // namespace

const CScoreItemClass& LineClassObject() { return kLineClass; }
