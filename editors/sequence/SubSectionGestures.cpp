/*
 * Draws the geometry of section-play bars in a lane, finds the one under the pointer and runs the
 * drags that move or resize it. A click goes through the hit test to a handle drag, a body drag
 * or, on a double click, the dialog. While the button is down each step builds a new list from the
 * original and writes it straight to the track as a preview, outside undo. At the end the original
 * is put back before the undoable edit starts, so that undo returns to the state before the press.
 * The helpers for the bar offset and the played section are shared with the dialog.
 */
#include "editors/sequence/SubSectionGestures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editors/sequence/DragReadout.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/RangeEngines.h"
#include "editors/sequence/SongRefresh.h"
#include "editors/sequence/SubSectionDialog.h"
#include "midi/Engine.h"
#include "midi/Scheduler.h"
#include "platform/win32/Windows.h"
#include "shell/EditorPanes.h"
#include "shell/MenuCommands.h"
#include "shell/PlatformUtilities.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

namespace {

// Pixels from one slot to the next; a bar's slot number is kept in its section's header, in
// kept47.
constexpr int kSlotHeight = 16;

bool IsSectionPlay(const SeqEvent* e) { return (e->status & 0xF0) == 0x50; }
SeqEvent* At(std::vector<UInt8>& b, size_t o) { return reinterpret_cast<SeqEvent*>(b.data() + o); }

int BarHeight() { return 2 + gEditorLineHeight; }

// The track tick at which the played section's first bar would fall. An event at 5761 that skips 2
// bars of 1920 has its origin at 1921; with a large offset the origin can be below 1.
SInt32 OriginOf(const SeqEvent* e, const SectionHeader* played)
{
    return SInt32(e->tick) - static_cast<SInt32>(SectionPlayOffsetBars(e)) * SectionTicksPerBar(played);
}

void BeginDurationUndo() { BeginUndoTask(8); }

// Puts the original list back and, when the result differs, writes it as one undoable edit of
// the track. The played section's slot is set inside the same edit.
void CommitSubSectionEdit(TrackRecord* track, const std::vector<UInt8>& original, std::vector<UInt8> result,
                          void (*begin)(), SectionHeader* played, int slot)
{
    // The track still holds the last preview here, so the original is written back first;
    // otherwise the undo snapshot would keep the dragged state. A slot below 0 means that the slot
    // is not part of the edit.
    const unsigned number = track->number;
    WriteEventBody(track, original);
    const bool slotChanged = played && slot >= 0 && slot != played->kept47;
    if (result == original && !slotChanged) return;
    TrackSet set{};
    TrackSetAdd(set, number);
    set.first = set.last = static_cast<UInt8>(number);
    SelectEditTrack(number);
    if (!DoUndoableTrackEditWithSet(begin, set)) return;
    SelectEditTrack(number);
    SortEventBody(result);
    NotifyTrackChangedWhilePlaying();
    WriteEventBody(gCurrentTrack, result);
    if (slotChanged) played->kept47 = static_cast<UInt8>(std::clamp(slot, 0, 255));
    NotifyTrackEventsEdited();
    // The latest end among notes and section plays, so that a bar dragged past the track's end
    // makes the track longer.
    SInt64 last = 0;
    for (size_t at = 0; at < result.size(); at += EventSize(At(result, at))) {
        const SeqEvent* e = At(result, at);
        if ((e->status & 0xF0) == 0x90 || IsSectionPlay(e)) last = std::max<SInt64>(last, SInt64(e->tick) + NoteDuration(e));
    }
    if (last > 0) ExtendTrackLength(static_cast<SInt32>(std::min<SInt64>(last, 0x7FFFFFFE)));
    RecalcSectionLength();
    MarkDocumentDirty();
    RefreshSongViews(false);
}

// Sorts its own copy. The caller's list stays unsorted, which keeps the hit offset pointing at the
// dragged event.
void Preview(TrackRecord* track, std::vector<UInt8> body)
{
    SortEventBody(body);
    WriteEventBody(track, body);
    RepaintSequenceWindow();
}

}  // namespace

// The 16-bit count is split over two bytes that are not neighbours: 300 bars is 0x12C, so data[2]
// holds 0x2C and data[4] holds 1.
UInt32 SectionPlayOffsetBars(const SeqEvent* e) { return e->data[2] | (static_cast<UInt32>(e->data[4]) << 8); }

void SetSectionPlayOffsetBars(SeqEvent* e, UInt32 bars)
{
    bars = std::min<UInt32>(bars, 0xFFFF);
    e->data[2] = static_cast<UInt8>(bars);
    e->data[4] = static_cast<UInt8>(bars >> 8);
}

// The pointer leads into the handle's block and holds only while that block stays where it is.
// Null comes back for another kind of event, an index past the track's subsections, or a block too
// small for a header.
SectionHeader* PlayedSection(TrackRecord* track, const SeqEvent* e)
{
    if (!track || !IsSectionPlay(e)) return nullptr;
    UInt16 reference;
    std::memcpy(&reference, &e->data[0], sizeof reference);
    const UInt32 index = reference >> 2;
    if (index >= track->subCount) return nullptr;
    Handle h = TrackSubSections(track)[index].section.get();
    if (!h || !*h || GetHandleSize(h) < static_cast<Size>(sizeof(SectionHeader))) return nullptr;
    return reinterpret_cast<SectionHeader*>(*h);
}

// At least 1, because callers divide by it; without a section it is four quarter notes.
SInt32 SectionTicksPerBar(const SectionHeader* s)
{
    if (!s) return std::max<SInt32>(1, gPPQ * 4);
    return std::max<SInt32>(1, SInt32(UInt16(s->ticksPerBeat)) * std::max<SInt32>(1, s->beatsPerBar));
}

// The left handle is tested first and so wins on a narrow bar. For a bar from 100 to 200, x 100 to
// 111 is the left handle, 112 to 188 the body and 189 to 202 the right handle, which reaches 2
// pixels past the edge.
int SubSectionHitCode(int left, int right, int x)
{
    if (x < left || x > right + 2) return kSubSectionNone;
    if (x <= left + 11) return kSubSectionLeft;
    if (x >= right - 11) return kSubSectionRight;
    return x < right ? kSubSectionBody : kSubSectionNone;
}

SInt32 SubSectionStartFor(SInt32 snapped, SInt32 origin, SInt32 ticksPerBar)
{
    if (snapped < origin || ticksPerBar <= 0) return origin;
    // Rounds to the nearest bar, a half going up. With origin 1 and 1920 ticks to the bar, 2800
    // gives 7518 / 3840 = 1 bar and tick 1921, while 2900 gives 7718 / 3840 = 2 bars and tick
    // 3841.
    const SInt64 bars = (SInt64(snapped - origin) * 2 + ticksPerBar) / (2 * SInt64(ticksPerBar));
    return static_cast<SInt32>(std::min<SInt64>(origin + bars * ticksPerBar, 0x7FFFFFFE));
}

// A start scrolled off to the left is drawn from the lane's edge, and even the shortest event is 2
// pixels wide. The sides are limited to 32000 either way, since a Rect holds 16-bit values.
Rect SubSectionBarRect(int row, const SeqEvent* e, const SectionHeader* played)
{
    const Rect lane = RowLaneRect(row);
    const SInt32 tick = SInt32(e->tick);
    const SInt32 end = static_cast<SInt32>(std::min<SInt64>(SInt64(tick) + NoteDuration(e), 0x7FFFFFFE));
    const int left = std::max<int>(TickToViewX(tick), lane.left);
    const int right = std::max(left + 2, TickToViewX(end));
    const int top = lane.top + (played ? played->kept47 : 0) * kSlotHeight;
    return Rect{static_cast<SInt16>(top - 1), static_cast<SInt16>(std::clamp(left, -32000, 32000)),
                static_cast<SInt16>(top + BarHeight() + 1), static_cast<SInt16>(std::clamp(right, -32000, 32000))};
}

// The event is copied into the hit, because the list read here is gone on return. The offset stays
// good only until the track's list is changed or sorted.
SubSectionHit SubSectionAtPoint(int row, Point p)
{
    SubSectionHit hit;
    TrackRecord* t = RowTrackRecord(row);
    if (!t || t->subCount == 0 || !PaneShowsNotes(row)) return hit;
    std::vector<UInt8> body;
    if (!ReadEventBody(t->events.get(), &body)) return hit;
    const Rect lane = RowLaneRect(row);
    if (!PtInRect(p, &lane)) return hit;
    for (size_t at = 0; at < body.size(); at += EventSize(At(body, at))) {
        SeqEvent* e = At(body, at);
        if (!IsSectionPlay(e)) continue;
        const Rect r = SubSectionBarRect(row, e, PlayedSection(t, e));
        if (p.v < r.top || p.v >= r.bottom) continue;
        const int code = SubSectionHitCode(r.left, r.right, p.h);
        if (code == kSubSectionNone) continue;
        // The last bar drawn lies on top.
        hit.code = code;
        hit.offset = static_cast<UInt32>(at);
        std::memcpy(&hit.event, e, sizeof(SeqEvent));
        hit.bar = r;
    }
    return hit;
}

namespace {

// The time of the last single click on a bar's body; 0 means that no first click is waiting.
DWORD gLastBodyClick = 0;

void DragHandle(int row, const SubSectionHit& hit, Point down)
{
    TrackRecord* track = RowTrackRecord(row);
    std::vector<UInt8> original;
    if (!track || !ReadEventBody(track->events.get(), &original)) return;
    SectionHeader* played = PlayedSection(track, &hit.event);
    const SInt32 tpb = SectionTicksPerBar(played);
    const SInt32 tick0 = SInt32(hit.event.tick);
    const SInt64 end0 = SInt64(tick0) + NoteDuration(&hit.event);
    const SInt32 origin = OriginOf(&hit.event, played);
    const bool left = hit.code == kSubSectionLeft;
    // The distance from the pointer to the edge it took hold of; taking it off again keeps the
    // edge from jumping to the pointer when the drag begins.
    const int grabX = down.h - (left ? TickToViewX(tick0) : TickToViewX(static_cast<SInt32>(end0)));
    // Each step starts from the original list, so rounding does not add up and hit.offset stays
    // right.
    auto build = [&](Point p) {
        std::vector<UInt8> body = original;
        SeqEvent* e = At(body, hit.offset);
        if (left) {
            // The start moves over whole bars of the played section; its music keeps its place.
            const SInt32 snapped = SnapTickToGrid(std::max<SInt32>(1, PixelToTick(p.h - grabX)), tpb, false, 50);
            const SInt32 start = std::max<SInt32>(1, SubSectionStartFor(snapped, origin, tpb));
            // The end stays fixed while the start moves. An event at 1 lasting 7680 ends at 7681;
            // dragged to 3841, with bars of 1920, it lasts 3840 and skips 2 bars. A start past the
            // end leaves a length of 1.
            const SInt64 length = std::max<SInt64>(1, end0 - start);
            SetSectionPlayOffsetBars(e, static_cast<UInt32>((start - origin) / tpb));
            e->tick = static_cast<UInt32>(start);
            WriteNoteDuration(e, length);
        } else {
            const SInt32 end = SnapTick(PixelToTick(p.h - grabX), gNoteEditorQuantize, 0, true);
            WriteNoteDuration(e, std::max<SInt64>(1, SInt64(end) - tick0));
        }
        return body;
    };
    SetCapture(gGraphicEditorWindow->window);
    std::vector<UInt8> shown = original;
    auto step = [&](Point p) {
        std::vector<UInt8> body = build(p);
        if (body != shown) {
            shown = body;
            Preview(track, body);
            const SeqEvent* e = At(body, hit.offset);
            ShowDragReadout(SInt32(e->tick), 128, SInt32(e->tick) + static_cast<SInt32>(NoteDuration(e)), -1);
        }
    };
    while (IsMouseStillDown()) {
        step(SequenceMouse());
        Sleep(10);
    }
    ReleaseCapture();
    // One more step after the release, so the final position counts even if the pointer moved
    // during the last sleep.
    step(SequenceMouse());
    // Measured in the unsorted list, where the offset still points at the dragged event.
    const SInt64 grown = SInt64(NoteDuration(At(shown, hit.offset))) - NoteDuration(&hit.event);
    CommitSubSectionEdit(track, original, shown, BeginDurationUndo, played, -1);
    // A section playing at the moment plays on for its new length.
    if (gTransportRunning && played && grown != 0) AdjustPlayingSubSection(played, static_cast<SInt32>(grown));
}

void DragBody(int row, const SubSectionHit& hit, Point down)
{
    TrackRecord* track = RowTrackRecord(row);
    std::vector<UInt8> original;
    if (!track || !ReadEventBody(track->events.get(), &original)) return;
    SectionHeader* played = PlayedSection(track, &hit.event);
    const Rect lane = RowLaneRect(row);
    Rect client{0, 0, 0, 0};
    GetPortBounds(gGraphicEditorWindow->port, &client);
    const int grabX = down.h - TickToViewX(SInt32(hit.event.tick));
    const int grabY = down.v - hit.bar.top;
    const int slot0 = played ? played->kept47 : 0;
    SInt32 tick = SInt32(hit.event.tick);
    int slot = slot0;
    auto place = [&](Point p) {
        tick = SnapTick(PixelToTick(p.h - grabX), gNoteEditorQuantize, 0, true);
        // The bar's new top decides its slot (the nearer one).
        const int top = std::max<int>(lane.top, p.v - grabY);
        // A top 5 pixels below the lane's keeps slot 0 (15 / 16), and 6 pixels gives slot 1 (16 /
        // 16). The result must fit the one byte it is kept in.
        slot = std::clamp((top - lane.top + 10) / kSlotHeight, 0, 255);
    };
    auto build = [&]() {
        std::vector<UInt8> body = original;
        At(body, hit.offset)->tick = static_cast<UInt32>(std::max<SInt32>(1, tick));
        return body;
    };
    SetCapture(gGraphicEditorWindow->window);
    Point last = down;
    bool inside = true;
    auto step = [&](Point p) {
        // A press without any movement previews nothing and leaves the list alone.
        if (p.h == last.h && p.v == last.v) return;
        last = p;
        inside = PtInRect(p, &client);
        if (inside) place(p);
        // Set in the header during the drag because SubSectionBarRect reads the slot there.
        // Outside the window the old slot and the original list are shown, as they would be after
        // a release there.
        if (played) played->kept47 = static_cast<UInt8>(inside ? slot : slot0);
        Preview(track, inside ? build() : original);
        ShowDragReadout(inside ? tick : SInt32(hit.event.tick), 128, 0, -1);
    };
    while (IsMouseStillDown()) {
        step(SequenceMouse());
        Sleep(10);
    }
    ReleaseCapture();
    const Point end = SequenceMouse();
    step(end);
    // The old slot goes back before the commit, which compares the new slot with it and takes its
    // snapshot with the old one in place.
    if (played) played->kept47 = static_cast<UInt8>(slot0);
    // Released outside the window, or where it began: nothing changes.
    if (!PtInRect(end, &client) || (end.h == down.h && end.v == down.v)) {
        WriteEventBody(track, original);
        RepaintSequenceWindow();
        return;
    }
    CommitSubSectionEdit(track, original, build(), BeginDragUndo, played, slot);
    RepaintSequenceWindow();
}

}  // namespace

// With apply false this is a pure hit test that changes nothing.
int SubSectionClick(int row, Point p, bool apply)
{
    const SubSectionHit hit = SubSectionAtPoint(row, p);
    if (!apply || hit.code == kSubSectionNone) return hit.code;
    if (hit.code == kSubSectionBody) {
        // A double click edits the event in its dialog; the event does not move.
        const DWORD now = GetTickCount();
        // The unsigned difference stays right when the tick count wraps round to 0.
        const bool twice = gLastBodyClick && now - gLastBodyClick <= GetDoubleClickTime();
        // Cleared after a double click, so a third quick click counts as a first one again.
        gLastBodyClick = twice ? 0 : now;
        if (twice) {
            if (TrackRecord* track = RowTrackRecord(row)) RunSubSectionDialog(track, hit.offset);
            RepaintSequenceWindow();
            return hit.code;
        }
        DragBody(row, hit, p);
    } else {
        DragHandle(row, hit, p);
    }
    RepaintSequenceWindow();
    return hit.code;
}
