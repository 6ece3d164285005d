/*
 * Carries out the operations of items stored as records in a bar's byte buffer. A call on a record
 * goes through a forwarder to the class object for its class id, and the default behaviour here
 * calls back through the record, so a class's override is reached from shared code as well. Much
 * of it reads shared globals for the current bar, line, staff and page, which have to fit the
 * record before a call. Drawing, invalidating and hit testing of items that end in a later bar
 * share one walk over the lines, which moves bars for a while and puts them back. A finished drag
 * turns the item's corners into two cursors and may copy the record into another bar's buffer, so
 * callers must go on with the returned pointer.
 */
#include "notation/score/BarItem.h"

#include "notation/framework/NotationGeometry.h"
#include "notation/framework/CZelDoc.h"
#include "notation/score/Bar.h"
#include "notation/score/Score.h"
#include "notation/tasks/DragTask.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// Keeps the low 16 bits, so 32768 becomes -32768; sums are worked out in the wider type and
// narrowed here at the end.
SInt16 ToI16(SInt32 v) { return static_cast<SInt16>(v); }

// The first rectangle is taken by value so that swapped edges can be put in order; the second must
// already be ordered. Edges that merely touch do not meet: a right edge of 10 against a left edge
// of 10 gives false.
bool Meets(Rect a, const Rect& b)
{
    if (a.top > a.bottom)
        std::swap(a.top, a.bottom);
    if (a.left > a.right)
        std::swap(a.left, a.right);
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The top and left edges belong to the rectangle, the bottom and right edges do not. A rectangle
// with swapped edges contains no point, since nothing is reordered here.
bool InRect(Point p, const Rect& r) { return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right; }

// Items of these classes stay on their track when dragged; MoveTo searches for a new staff for
// them only while gOptionKey is set.
bool KeepsTrack(ItemClassId id)
{
    using enum ItemClassId;
    switch (id) {
    case Chord: case Cresc: case Dynamic: case Expression: case Glissando: case Text: case PageText: case Slur:
    case Tie: case Tuplet: case Bend: case Barre: case Group: case Pedal:
        return true;
    default:
        return false;
    }
}

// A gap anywhere in the chain from bar to page to score falls back to the current score, which may
// itself be null, so callers still test the result.
CScore* CurrentScoreOf(const CBar* bar)
{
    if (bar)
        if (CPage* page = bar->GetPage())
            if (CScore* score = page->GetScore())
                return score;
    return gCurrentScore;
}

// Adds nothing to the base class; it gives ids without a bar item class the default behaviour, so
// a lookup always has an object to return.
class CBareBarItemClass final : public CBarItemClass {};
const CBareBarItemClass kBareBarItemClass;

}  // namespace

const CBarItemClass& BareBarItemClassObject() { return kBareBarItemClass; }

// Null until the first call of BarClassOf, which points it at a function static that stays in
// place for the rest of the run.
const CBarItemClass* const* gBarClassTable = nullptr;

const CBarItemClass& BarClassOf(ItemClassId id)
{
    // Every operation of an item asks for its class, and the answer depends on the class id
    // alone, so it is worked out once per id (and read inline by BarClass from then on).
    static const auto kResolved = [] {
        std::array<const CBarItemClass*, static_cast<size_t>(ItemClassId::Count)> table{};
        for (size_t i = 0; i < table.size(); ++i) {
            const CScoreItemClass& behaviour = ClassObjectOf(static_cast<ItemClassId>(i));
            // The downcast is valid only because IsBarItemClass has been asked first. The bare
            // class fills the other slots, so no entry is left null.
            table[i] = behaviour.IsBarItemClass() ? &static_cast<const CBarItemClass&>(behaviour) : &kBareBarItemClass;
        }
        return table;
    }();
    gBarClassTable = kResolved.data();
    const auto index = static_cast<size_t>(id);
    // An id outside the table has the score item's class, which is no bar item's.
    return index < kResolved.size() ? *kResolved[index] : kBareBarItemClass;
}

// An item that uses its own staff is looked up by track on the current line, so the answer changes
// as gCurrentLine changes. Without a current line it gets the current staff like the rest, and
// that may be null.
CStaff* StaffOfItem(const CBarItem& item)
{
    if (item.UsesOwnStaff() && gCurrentLine)
        return gCurrentLine->GetStaff(item.GetTrack());
    return gCurrentStaff;
}

// ---- Forwarders ---------------------------------------------------------------------------------------------

void CBarItem::Place(SInt16 track, SInt16 voice, SInt16 newTime, SInt16 newPosition)
{
    // The fields go through the forwarders, not straight into the record, so a class that
    // overrides a setter also takes part in placing.
    SetTrack(track);
    SetVoice(voice);
    SetTime(newTime);
    SetPosition(newPosition);
    // The length is the record's size in bytes, and MoveToBar copies exactly that many.
    length = GetNeededItemLength(this);
}

void CBarItem::PlaceAt(const ScoreCursor& cursor) { BarClass().PlaceAt(*this, cursor); }

void CBarItemClass::PlaceAt(CBarItem& item, const ScoreCursor& cursor) const
{
    item.Place(cursor.trackIndex, cursor.voice, ToI16(static_cast<SInt32>(cursor.time)), cursor.position);
}

// The class methods are const and receive the record as an argument, so one class object serves
// all items of its id.
void CBarItem::PrepareDraw() { BarClass().PrepareDraw(*this); }
void CBarItem::DrawShape() { BarClass().DrawShape(*this); }
void CBarItem::DeleteSelected() { BarClass().DeleteSelected(*this); }
void CBarItem::MarkDeleted() { BarClass().MarkDeleted(*this); }
bool CBarItem::HitTestInLine(Point point) { return BarClass().HitTestInLine(*this, point); }
bool CBarItem::PartsInRect(const Rect& rect) { return BarClass().PartsInRect(*this, rect); }
SInt16 CBarItem::GetPartCount() const { return BarClass().GetPartCount(*this); }
SInt16 CBarItem::GetNeededLength() const { return BarClass().GetNeededLength(*this); }
SInt16 CBarItem::GetPartTime(SInt16 part) const { return BarClass().GetPartTime(*this, part); }
SInt16 CBarItem::GetPartEndTime(SInt16 part) const { return BarClass().GetPartEndTime(*this, part); }
void CBarItem::GetBarRange(SInt16* first, SInt16* last, const CBar* bar) const { BarClass().GetBarRange(*this, first, last, bar); }
SInt16 CBarItem::GetEndPosition() const { return BarClass().GetEndPosition(*this); }
SInt16 CBarItem::GetStep(SInt16 part) const { return BarClass().GetStep(*this, part); }
SInt16 CBarItem::GetReferenceStep() const { return BarClass().GetReferenceStep(*this); }
SInt16 CBarItem::GetKind() const { return BarClass().GetKind(*this); }
SInt16 CBarItem::GetStartDX() const { return BarClass().GetStartDX(*this); }
SInt16 CBarItem::GetStartDY() const { return BarClass().GetStartDY(*this); }
SInt16 CBarItem::GetEndBarOffset() const { return BarClass().GetEndBarOffset(*this); }
SInt16 CBarItem::GetStaffOffset(SInt16 part) const { return BarClass().GetStaffOffset(*this, part); }
void CBarItem::SetTime(SInt16 t) { BarClass().SetTime(*this, t); }
void CBarItem::SetEndPosition(SInt16 p) { BarClass().SetEndPosition(*this, p); }
void CBarItem::SetPosition(SInt16 p) { BarClass().SetPosition(*this, p); }
void CBarItem::SetTrack(SInt16 n) { BarClass().SetTrack(*this, n); }
void CBarItem::SetVoice(SInt16 v) { BarClass().SetVoice(*this, v); }
void CBarItem::SetKind(SInt16 k) { BarClass().SetKind(*this, k); }
void CBarItem::SetStartDX(SInt16 n) { BarClass().SetStartDX(*this, n); }
void CBarItem::SetStartDY(SInt16 n) { BarClass().SetStartDY(*this, n); }
void CBarItem::SetEndDX(SInt16 n) { BarClass().SetEndDX(*this, n); }
void CBarItem::SetEndDY(SInt16 n) { BarClass().SetEndDY(*this, n); }
void CBarItem::SetEnd(SInt16 barOffset, SInt16 endPosition) { BarClass().SetEnd(*this, barOffset, endPosition); }
bool CBarItem::HasEndMark(CBarItem* note, SInt16 head) const { return BarClass().HasEndMark(*this, note, head); }
bool CBarItem::HasStartMark(CBarItem* note, SInt16 head) const { return BarClass().HasStartMark(*this, note, head); }
void CBarItem::SetEndMark(CBarItem* note, bool on, SInt16 head) { BarClass().SetEndMark(*this, note, on, head); }
void CBarItem::SetStartMark(CBarItem* note, bool on, SInt16 head) { BarClass().SetStartMark(*this, note, on, head); }
void CBarItem::UpdateLayout() { BarClass().UpdateLayout(*this); }
void CBarItem::Flip() { BarClass().Flip(*this); }
void CBarItem::Respell() { BarClass().Respell(*this); }
void CBarItem::Transpose(SInt16 amount, SInt16 mode) { BarClass().Transpose(*this, amount, mode); }
void CBarItem::TransposeDiatonic(SInt16 steps, SInt16 mode) { BarClass().TransposeDiatonic(*this, steps, mode); }
void CBarItem::GetCorners(Point* topLeft, Point* bottomRight) { BarClass().GetCorners(*this, topLeft, bottomRight); }
bool CBarItem::IsCrossStaff() const { return BarClass().IsCrossStaff(*this); }
bool CBarItem::IsStaffFree() const { return BarClass().IsStaffFree(*this); }
bool CBarItem::UsesOwnStaff() const { return BarClass().UsesOwnStaff(*this); }
bool CBarItem::KeepsTrackOnMove() const { return BarClass().KeepsTrackOnMove(*this); }
bool CBarItem::IsVisible() const { return BarClass().IsVisible(*this); }
CBarItem* CBarItem::MoveToBar(const ScoreCursor& cursor) { return BarClass().MoveToBar(*this, cursor); }
CBarItem* CBarItem::MoveTo(ScoreCursor& from, ScoreCursor& to) { return BarClass().MoveTo(*this, from, to); }
void CBarItem::SetPositionWithLinks(SInt16 p) { BarClass().SetPositionWithLinks(*this, p); }

// ---- Lines spanned ------------------------------------------------------------------------------------------

bool CBarItem::DrawOnce(CBarItem& item, void*)
{
    item.Draw();
    // False means "not finished", which lets the walk go on to the next line instead of stopping
    // at the first.
    return false;
}

// Asking the score item's class directly also prevents endless recursion, because
// CBarItemClass::Invalidate is what starts the walk with this operation.
bool CBarItem::InvalidateOnce(CBarItem& item, void*)
{
    // The plain invalidation of the bounds on this line, whatever the class overrides.
    ClassObjectOf(ItemClassId::ScoreItem).Invalidate(item);
    return false;
}

// The argument is the address of the point held by HitTest, valid for the length of the walk. A
// hit returns true and ends the walk.
bool CBarItem::HitTestOnce(CBarItem& item, void* argument) { return item.HitTestInLine(*static_cast<Point*>(argument)); }

// Runs the operation on the item's own line, then on each following line up to the one holding its
// end bar, and stops early once the operation returns true. The current bar must be the bar
// holding this record, because the record's offset is measured from that bar's buffer.
bool CBarItem::ForEachLineSpanned(LineOperation operation, void* argument)
{
    CBar* ownBar = gCurrentBar;
    CScore* score = CurrentScoreOf(ownBar);
    if (!ownBar || !score)
        return false;
    const SInt16 pageNumber = gCurrentDocument ? gCurrentDocument->currentPage : 0;
    const bool allPages = gCurrentDocument && gCurrentDocument->ShowsAllPages();
    // Kept before PrepareDraw, which overwrites the current staff.
    CStaff* keptStaff = gCurrentStaff;
    PrepareDraw();
    if (gCurrentPage)
        gCurrentPage->MakeCurrent();
    // The record may not outlive a walk that changes nothing in its bar; it is found again by
    // its offset in the bar's buffer.
    const SInt32 offset = static_cast<SInt32>(reinterpret_cast<UInt8*>(this) - ownBar->BufferBytes());
    auto self = [&]() -> CBarItem& { return *reinterpret_cast<CBarItem*>(ownBar->BufferBytes() + offset); };
    bool answer = operation(self(), argument);
    // No bar has been moved yet, so putting back the staff and the bar is enough here.
    if (answer) {
        gCurrentStaff = keptStaff;
        MakeBarCurrent(ownBar);
        return true;
    }
    // A negative offset counts as 0 and a large one is capped, then the end bar is held to the
    // last bar of the score. Bar 5 with offset 3 in a score of 7 bars gives min(8, 6) = 6.
    const SInt32 reach = std::min<SInt32>(std::max<SInt16>(self().GetEndBarOffset(), 0), kLargestSpanReach);
    const SInt32 endBar = std::min<SInt32>(ownBar->index + reach, score->bars.GetCount() - 1);
    CLine* ownLine = ownBar->GetLine();
    // The last bar of a line is firstBar + barCount - 1: a line starting at bar 4 with 4 bars ends
    // at bar 7. An end bar up to there needs no further line.
    if (!ownLine || endBar <= ownLine->firstBar + ownLine->barCount - 1) {
        gCurrentStaff = keptStaff;
        MakeBarCurrent(ownBar);
        return answer;
    }
    // The bars from the item's own up to the end bar are moved, one line at a time, onto the
    // following lines, so that x positions worked out in the item's own bar continue there.
    struct Kept {
        SInt16 left;
        RecordLink line;
    };
    const SInt32 first = ownBar->index;
    // Holds the left edge and line link of each bar from first to endBar, the same range the
    // shifting below is limited to, so the layout can be restored exactly.
    std::vector<Kept> kept;
    for (SInt32 b = first; b <= endBar; ++b) {
        CBar* bar = score->GetBar(b);
        kept.push_back({bar->left, GetLinkSlot(bar->lineLink)});
    }
    SInt32 accumulated = ownLine->frame.right;
    for (SInt32 j = ownLine->index + 1; j < score->lines.GetCount() && !answer; ++j) {
        CLine* next = score->GetLine(j);
        // The index is clamped because a line's first bar may lie past the last bar of the score.
        CBar* nextFirst = score->GetBar(std::min<SInt32>(next->firstBar, score->bars.GetCount() - 1));
        for (SInt32 b = first; b < next->firstBar && b <= endBar; ++b) {
            CBar* bar = score->GetBar(b);
            // The right edge of the previous line is mapped onto the left edge of the next line's
            // first bar. With a right edge of 500, a bar at 400 and a next first bar at 50, the
            // bar goes to 400 - 500 + 50 = -50, still 100 before the point where the item
            // continues.
            bar->left = ToI16(bar->left - accumulated + nextFirst->left);
            bar->SetLine(next);
        }
        accumulated = next->frame.right;
        gCurrentLine = next;
        next->MakeCurrent();
        // Lines on other pages are skipped unless all pages are shown, but the bars have been
        // shifted for them too, so positions on later lines stay right.
        if (gCurrentPage && (gCurrentPage->index == pageNumber || allPages)) {
            // Prepared again for each line, since an item with its own staff finds it through the
            // current line.
            PrepareDraw();
            answer = operation(self(), argument);
        }
        if (endBar <= next->firstBar + next->barCount - 1)
            break;
    }
    // Reached after an early answer as well, since that ends the loop above rather than returning;
    // leaving sooner would keep the bars on the wrong line.
    for (SInt32 b = first; b <= endBar; ++b) {
        CBar* bar = score->GetBar(b);
        bar->left = kept[static_cast<size_t>(b - first)].left;
        SetLinkSlot(bar->lineLink, kept[static_cast<size_t>(b - first)].line);
    }
    gCurrentStaff = keptStaff;
    MakeBarCurrent(ownBar);
    return answer;
}

// ---- Base behaviour ---------------------------------------------------------------------------------------------

SInt16 CBarItemClass::ScaleToView(const CScoreItem& item, SInt16 n) const
{
    if (gCurrentStaff)
        return gCurrentStaff->ScaleToView(n);
    return CScoreItemClass::ScaleToView(item, n);
}

// Sets the current staff as a side effect, even to null, and the drawing that follows relies on
// it.
void CBarItemClass::PrepareDraw(CBarItem& item) const
{
    CStaff* staff = StaffOfItem(item);
    gCurrentStaff = staff;
    if (!staff || !gArtist)
        return;
    SInt16 size = staff->fontSize;
    // A percentage of 0 means the staff's own size. Otherwise the product is formed in 32 bits and
    // the division drops the fraction: size 24 at 75 percent gives 18.
    if (item.sizePercent != 0)
        size = ToI16(static_cast<SInt32>(size) * item.sizePercent / 100);
    gArtist->UseMusicFont(size);
}

// The default shape is a crossed box filling the staff's height less 2 at top and bottom. It
// appears on screen only, as nothing is drawn while printing.
void CBarItemClass::DrawShape(CBarItem& item) const
{
    if (gPrinting || !gArtist || !gCurrentBar || !gCurrentStaff)
        return;
    const SInt16 x = gCurrentBar->PositionToX(item.position);
    const SInt16 right = ToI16(x + item.QuarterToView(72));
    const SInt16 top = ToI16(gCurrentStaff->frame.top + 2);
    const SInt16 bottom = ToI16(gCurrentStaff->frame.bottom - 2);
    gArtist->FrameRect(Rect{top, x, bottom, right});
    gArtist->Line(x, top, right, bottom);
    gArtist->Line(x, bottom, right, top);
}

bool CBarItemClass::HitTestInLine(CBarItem& item, Point point) const
{
    // The default treats the item as a single part, and the part number is reset even when the
    // point misses.
    gHitPart = 0;
    Rect bounds;
    item.GetBounds(&bounds);
    return InRect(point, bounds);
}

// With several parts this selects as well as tests: each part that meets the rectangle is
// selected, so the loop does not stop at the first match. An item with one part or none is only
// tested, and selecting it is left to the caller.
bool CBarItemClass::PartsInRect(CBarItem& item, const Rect& rect) const
{
    const SInt16 parts = item.GetPartCount();
    if (parts <= 1) {
        Rect bounds;
        item.GetBounds(&bounds);
        return Meets(bounds, rect);
    }
    bool any = false;
    for (SInt16 part = 0; part < parts; ++part) {
        Rect bounds;
        item.GetPartBounds(&bounds, part);
        if (Meets(bounds, rect)) {
            item.SelectPart(part);
            any = true;
        }
    }
    return any;
}

// Bar 12 with an end offset of 2 gives 12 to 14; without a bar the range counts from 0.
void CBarItemClass::GetBarRange(const CBarItem& item, SInt16* first, SInt16* last, const CBar* bar) const
{
    *first = bar ? bar->index : SInt16{0};
    *last = ToI16(*first + item.GetEndBarOffset());
}

void CBarItemClass::SetTrack(CBarItem& item, SInt16 n) const
{
    // Only the track bits are replaced; a number too large for the mask loses its upper bits
    // instead of spilling into the rest of the byte.
    item.trackByte = static_cast<UInt8>((item.trackByte & ~kItemTrackMask) | (n & kItemTrackMask));
}

void CBarItemClass::SetVoice(CBarItem& item, SInt16 v) const
{
    // The voice shares this byte with the selected, hidden and deleted flags, so those bits must
    // survive the change.
    item.itemFlags = static_cast<UInt8>((item.itemFlags & ~kItemVoiceMask) | (v & kItemVoiceMask));
}

void CBarItemClass::GetCorners(CBarItem& item, Point* topLeft, Point* bottomRight) const
{
    Rect bounds;
    item.GetBounds(&bounds);
    *topLeft = Point{bounds.top, bounds.left};
    *bottomRight = Point{bounds.bottom, bounds.right};
}

bool CBarItemClass::KeepsTrackOnMove(const CBarItem& item) const { return KeepsTrack(item.ClassId()); }

bool CBarItemClass::IsVisible(const CBarItem& item) const
{
    const CStaff* staff = StaffOfItem(item);
    const bool showHidden = gCurrentDocument && (gCurrentDocument->cursor.flags & kCursorShowsHidden);
    // A hidden item counts as visible while the document's cursor shows hidden items, but its
    // staff must still exist and be visible.
    if ((item.itemFlags & kItemHidden) && !showHidden)
        return false;
    return staff && staff->IsVisible();
}

// Copies the record into the bar of the cursor and returns the new record, or null if there is no
// target or no room.
CBarItem* CBarItemClass::MoveToBar(CBarItem& item, const ScoreCursor& cursor) const
{
    if (gCurrentDocument)
        gCurrentDocument->RefreshStatus();
    CBar* target = cursor.bar;
    if (!target)
        return nullptr;
    target->Invalidate();
    // The copy is taken first: the target may be the item's own bar, whose buffer moves.
    // The item stays behind marked deleted; after the insertion it is not touched again, since
    // the room may have moved the buffer it lies in.
    item.itemFlags |= kItemDeleted;
    std::vector<UInt8> copy(reinterpret_cast<UInt8*>(&item), reinterpret_cast<UInt8*>(&item) + item.length);
    CBarItem* room = target->InsertSpace(ToI16(static_cast<SInt32>(cursor.time)), static_cast<SInt16>(copy.size()));
    // Without room the original is revived by clearing its flag, so a failed move does not lose
    // the item.
    if (!room) {
        item.itemFlags &= static_cast<UInt8>(~kItemDeleted);
        return nullptr;
    }
    std::memcpy(room, copy.data(), copy.size());
    // The copy was taken after the original was marked, so it carries the deleted flag too and has
    // to be cleared.
    room->itemFlags &= static_cast<UInt8>(~kItemDeleted);
    room->SetTime(ToI16(static_cast<SInt32>(cursor.time)));
    room->SetPosition(cursor.position);
    room->SetTrack(cursor.trackIndex);
    return room;
}

// Works out bar, position and offsets for both end points, fills them into the two cursors, and
// then changes the item in place or moves it to another bar. Returns the record to go on with, or
// null when the move failed.
CBarItem* CBarItemClass::MoveTo(CBarItem& item, ScoreCursor& from, ScoreCursor& to) const
{
    CBar* bar = gHitBar ? gHitBar : gCurrentBar;
    if (!bar)
        return &item;
    CScore* score = CurrentScoreOf(bar);
    from.voice = item.GetVoice();
    from.pageIndex = bar->GetPageIndex();
    // A relocated item takes the staff and bar found under its start point; otherwise it keeps its
    // track and bar, and only position, time and offsets are worked out again.
    const bool relocate = gOptionKey || !item.KeepsTrackOnMove();
    if (relocate && score) {
        score->HitTestStaff(from.point, from);
    } else {
        from.trackIndex = item.GetTrack();
        from.bar = bar;
        from.barIndex = bar->index;
        from.page = bar->GetPage();
        from.staff = bar->GetStaff(from.trackIndex);
        from.position = bar->XToPosition(from.point.h);
        // The time is derived from the position just found, so the two agree.
        from.time = bar->PositionToTicks(from.position);
        if (from.staff)
            from.layoutOffset = from.staff->ViewToQuarter(ToI16(from.point.v - from.staff->frame.top));
    }
    // The search may leave the cursor without a bar; the item then stays in the bar it came from.
    if (!from.bar)
        from.bar = bar;
    // Clamped before the offset is taken, because the horizontal offset is measured against this
    // position.
    if (from.position < 0)
        from.position = 0;
    // A staff-free item passes no staff to the offset conversion, here and for the end point
    // below.
    const CStaff* fromStaff = item.IsStaffFree() ? nullptr : from.staff;
    from.offsetX = from.bar->XToOffsetUnits(from.point.h, from.position, fromStaff);

    CBar* toBar = from.bar;
    SInt16 h = to.point.h;
    // The end point is carried forward bar by bar until it lies before a bar's right edge or the
    // last bar is reached. Without a score it stays in the start bar.
    if (score)
        while (h >= toBar->GetRight() && toBar->index < score->bars.GetCount() - 1) {
            h = ToI16(h - toBar->totalWidth);
            toBar = score->GetBar(toBar->index + 1);
        }
    to.bar = toBar;
    to.barIndex = toBar->index;
    to.position = toBar->XToPosition(h);
    // The end takes the staff of the start, so both vertical offsets are measured on the same
    // staff.
    to.staff = from.staff;
    if (to.staff)
        to.layoutOffset = to.staff->ViewToQuarter(ToI16(to.point.v - to.staff->frame.top));
    to.offsetX = toBar->XToOffsetUnits(h, to.position, fromStaff);

    CBarItem* moved = &item;
    if (from.bar == bar) {
        item.SetTime(ToI16(static_cast<SInt32>(from.time)));
        item.SetPosition(from.position);
        item.SetTrack(from.trackIndex);
    } else {
        // From here on the result must be used instead of the item, whose buffer may have moved.
        // The current bar follows the cursor even if the move fails.
        moved = item.MoveToBar(from);
        MakeBarCurrent(from.bar);
        if (!moved)
            return nullptr;
    }
    moved->SetStartDX(from.offsetX);
    moved->SetStartDY(from.layoutOffset);
    // The end is stored relative to the start: from bar 12 to bar 14 gives an offset of 2.
    moved->SetEnd(ToI16(to.barIndex - from.barIndex), to.position);
    moved->SetEndDX(to.offsetX);
    moved->SetEndDY(to.layoutOffset);
    return moved;
}

// ---- Overrides of the score item operations ------------------------------------------------------------------------

void CBarItemClass::Draw(CScoreItem& record) const
{
    auto& item = static_cast<CBarItem&>(record);
    CBar* bar = gCurrentBar;
    CLine* line = gCurrentLine;
    if (!bar || !line) {
        item.DrawShape();
        return;
    }
    const SInt32 endBar = bar->index + item.GetEndBarOffset();
    // Both halves are needed: during the walk over later lines the current line may begin at bar 8
    // while the item starts in bar 6, and then it has to be clipped although it ends on that line.
    const bool sameLine = endBar <= line->firstBar + line->barCount - 1 && line->firstBar <= bar->index;
    if (sameLine || !gArtist) {
        item.DrawShape();
        return;
    }
    Rect kept;
    gArtist->GetClipRect(&kept);
    // The new clip is narrowed from the existing one and never widened. It lets the shape reach
    // half a staff space left of the line but not past the printable edge, and it hides the
    // portion that belongs to other lines.
    Rect clip = kept;
    SInt16 leftEdge = ToI16(line->frame.left - line->staffSpace / 2);
    if (gCurrentPage)
        leftEdge = std::max<SInt16>(leftEdge, gCurrentPage->printable.left);
    clip.left = std::max<SInt16>(clip.left, leftEdge);
    clip.right = std::min<SInt16>(clip.right, line->frame.right);
    gArtist->ClipRect(clip);
    item.DrawShape();
    gArtist->ClipRect(kept);
}

void CBarItemClass::DrawAll(CScoreItem& record) const
{
    auto& item = static_cast<CBarItem&>(record);
    // An item ending in its own bar is drawn directly and skips the walk, which would also have
    // prepared staff and font; such callers prepare first, as DragDraw does.
    if (item.GetEndBarOffset() == 0)
        item.Draw();
    else
        item.ForEachLineSpanned(&CBarItem::DrawOnce, nullptr);
}

void CBarItemClass::Invalidate(CScoreItem& record) const
{
    auto& item = static_cast<CBarItem&>(record);
    // The qualified call runs the base version itself, so it does not come back to this override.
    if (item.GetEndBarOffset() == 0)
        CScoreItemClass::Invalidate(item);
    else
        item.ForEachLineSpanned(&CBarItem::InvalidateOnce, nullptr);
}

void CBarItemClass::Select(CScoreItem& record) const { static_cast<CBarItem&>(record).itemFlags |= kItemSelected; }

// The part number is ignored and the whole item is marked; classes that track parts need their own
// version.
void CBarItemClass::SelectPart(CScoreItem& record, SInt16) const { static_cast<CBarItem&>(record).itemFlags |= kItemSelected; }

// Clears both marks whichever part is named, so no partial selection is left behind.
void CBarItemClass::DeselectPart(CScoreItem& record, SInt16) const
{
    static_cast<CBarItem&>(record).itemFlags &= static_cast<UInt8>(~(kItemSelected | kItemPartSelected));
}

bool CBarItemClass::HitTest(CScoreItem& record, Point point) const
{
    auto& item = static_cast<CBarItem&>(record);
    // A selected item can still be hit while it is not visible.
    if (!item.IsVisible() && !(item.itemFlags & kItemSelected))
        return false;
    const CBar* bar = gCurrentBar;
    const CLine* line = gCurrentLine;
    // The sum is compared with the first bar of the next line: for a line starting at bar 4 with 4
    // bars, an item ending before bar 8 needs only the simple test.
    if (!bar || !line || item.GetEndBarOffset() + bar->index < line->firstBar + line->barCount)
        return item.HitTestInLine(point);
    return item.ForEachLineSpanned(&CBarItem::HitTestOnce, &point);
}

void CBarItemClass::DragBegin(CScoreItem&, DragState&) const { gDrawScratch = Point{0, 0}; }

void CBarItemClass::DragTrack(CScoreItem& record, DragState& drag) const
{
    auto& item = static_cast<CBarItem&>(record);
    // The step is added to the position the item has now, so repeated calls add up.
    item.SetPosition(ToI16(item.GetPosition() + drag.deltaPos));
}

void CBarItemClass::DragDraw(CScoreItem& record) const
{
    auto& item = static_cast<CBarItem&>(record);
    // DrawAll does not prepare an item that ends in its own bar, so staff and font are set here.
    item.PrepareDraw();
    item.DrawAll();
}

void CBarItemClass::DragEnd(CScoreItem& record, DragState& drag) const
{
    auto& item = static_cast<CBarItem&>(record);
    // Done before the early returns, so the item also comes back when the drag ends without a
    // move.
    item.itemFlags &= static_cast<UInt8>(~kItemDeleted);
    if (!drag.moved)
        return;
    // An item that cannot normally be moved by dragging needs both gOptionKey and its class's
    // consent.
    if (!item.CanDragMove() && !(gOptionKey && item.CanDragWithOption()))
        return;
    if (!gCurrentDocument || !gHitBar)
        return;
    ScoreCursor from = gCurrentDocument->cursor;
    from.bar = gHitBar;
    from.barIndex = gHitBar->index;
    MakeBarCurrent(gHitBar);
    ScoreCursor to = from;
    Point bottomRight;
    // The top left corner becomes the start point and the bottom right corner the end point that
    // MoveTo converts.
    item.GetCorners(&from.point, &bottomRight);
    to.point = bottomRight;
    CBarItem* moved = item.MoveTo(from, to);
    // MoveTo has filled this cursor with the new place, and the document takes it over even if no
    // record came back.
    gCurrentDocument->cursor = from;
    if (moved)
        moved->Invalidate();
}

void CBarItemClass::Offset(CScoreItem& record, SInt16 dx, SInt16 dy) const
{
    auto& item = static_cast<CBarItem&>(record);
    if (item.IsData())
        return;
    if (dx != 0 && gCurrentBar)
        item.SetPosition(gCurrentBar->StepPosition(item.GetPosition(), dx));
    if (dy != 0) {
        const SInt16 from = item.GetStartDY();
        // The current staff's scale is used when there is one, otherwise the item's own.
        const CScoreItem* scale = gCurrentStaff ? static_cast<const CScoreItem*>(gCurrentStaff) : &item;
        const SInt16 view = scale->QuarterToView(from);
        // The stored offset is finer than what the view shows, so dy is subtracted until the view
        // value changes. If four units made one view unit, an offset of 8 with dy -1 would pass 9,
        // 10 and 11 and stop at 12.
        SInt32 n = from;
        // The limit ends the search when the view value does not change; the offset reached by
        // then is stored all the same.
        for (int guard = 0; guard < 4096; ++guard) {
            n -= dy;
            if (scale->QuarterToView(ToI16(n)) != view)
                break;
        }
        item.SetStartDY(ToI16(n));
    }
}
