// Track loops: the loop list's edits, the mapping of song time through it while playing, and
// writing the loops out as events.

#include "songdb/TrackLoops.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "editors/edit_services.h"
#include "editors/undo_services.h"
#include "midi/Engine.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/EventRuns.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

// Edits a track's loop list, maps song ticks through it for playback and writes repetitions out as
// events. The list is one relocatable block: a header, records sorted by start and a zeroed
// terminator. TrackLoops gives the list with its usable record count, and LoopAt steps through it.
// Pointers into the block can go stale when it is resized, so they are fetched again after an
// insertion. MapTickThroughLoops puts a playing length in the track and parks the real one in
// savedLength; EndLoopPlay puts it back, so ExpandLoops calls that before it measures anything.
UInt32 gLoopBeingEdited = 0;

// A null result means no list, which ExpandLoops tells apart from a list with zero usable records:
// null there can mean a track looped as a whole.
LoopList* TrackLoops(TrackRecord* track, UInt32* records)
{
    *records = 0;
    Handle h = track ? track->loops.get() : nullptr;
    if (!h || !*h) return nullptr;
    const Size size = GetHandleSize(h);
    if (size < static_cast<Size>(sizeof(LoopList))) return nullptr;
    auto* list = reinterpret_cast<LoopList*>(*h);
    const UInt64 room = static_cast<UInt64>(size - sizeof(LoopList)) / sizeof(LoopRecord);
    // The stored count is not taken at its word. A block of 112 bytes has room for (112 - 16) / 48
    // = 2 records, so a count of 5 is read as 2.
    const UInt32 counted = static_cast<UInt32>(std::min<UInt64>(list->count, room));
    auto* r = reinterpret_cast<LoopRecord*>(list + 1);
    UInt32 n = 0;
    while (n < counted && SInt32(r[n].start) > 0 && SInt32(r[n].end) > SInt32(r[n].start)) ++n;
    *records = n;
    return list;
}

// The index is not checked. It may equal the loop count, which gives the terminator, as long as
// the block has room for it.
LoopRecord* LoopAt(LoopList* list, UInt32 index)
{
    return reinterpret_cast<LoopRecord*>(list + 1) + index;
}

void ComputeLoopEnd(LoopRecord* r)
{
    if (SInt32(r->count) <= 0) {
        r->repetitionsEnd = kLoopForever;
        return;
    }
    // The product is formed in 64 bits because length times count can pass the 32-bit range. A
    // region 1..481 played 4 times ends at 1 + 480 * 4 = 1921. The cap is one below kLoopForever,
    // so a very long finite loop is not taken for an endless one.
    const SInt64 end = SInt64(SInt32(r->start)) + SInt64(LoopLength(*r)) * SInt32(r->count);
    r->repetitionsEnd = static_cast<SInt32>(std::min<SInt64>(end, kLoopForever - 1));
}

namespace {

// The records a list has room for, the terminating one not counted.
UInt32 LoopSlots(Handle h)
{
    // A new list of 112 bytes gives 96 / 48 - 1 = 1 slot; a block too small for one record gives 0
    // instead of wrapping below zero.
    const Size size = GetHandleSize(h);
    return size >= static_cast<Size>(sizeof(LoopList) + sizeof(LoopRecord))
               ? static_cast<UInt32>((size - sizeof(LoopList)) / sizeof(LoopRecord) - 1)
               : 0;
}

void FillLoopRecord(LoopRecord* r, SInt32 start, SInt32 end, SInt32 repeats)
{
    // Zeroing first drops the old play state and cursors. The end of repetitions comes last
    // because it is worked out from the three values just set.
    std::memset(r, 0, sizeof *r);
    r->start = start;
    r->end = end;
    r->count = repeats;
    ComputeLoopEnd(r);
}

// After a loop edit: the track loops, its length follows its loops again.
void FinishLoopEdit()
{
    gCurrentTrack->playFlags |= kTrackLooped;
    ClearTrackLengthFlag();
    RedrawTracksWindow();
    RecalcTrackLength(false);
}

}  // namespace

// The new loop goes after those with the same or an earlier start, which keeps the list sorted and
// lets equal starts stand side by side. On a memory failure the loops already in the list stay as
// they were.
bool AddLoopCallback(const LoopSpec* spec, TrackRecord* track)
{
    Handle h = track->loops.get();
    UInt32 index = 0;
    if (!h) {
        // The cleared block has room for one loop and its terminator, so index 0 can be filled
        // without growing it.
        h = NewHandleClear(kNewLoopListSize);
        if (!h) {
            SongReportError(memFullErr);
            return true;
        }
        track->loops.set(h);
    } else {
        UInt32 n = 0;
        TrackLoops(track, &n);
        LoopList* list = reinterpret_cast<LoopList*>(*h);
        while (index < n && SInt32(LoopAt(list, index)->start) <= spec->start) ++index;
        // A list always keeps a terminating record after its loops.
        const Size at = static_cast<Size>(sizeof(LoopList) + index * sizeof(LoopRecord));
        // Bytes are inserted when there is no free slot or when later records must move up. With 2
        // loops in 160 bytes and index 1, 48 bytes go in at offset 64: the old record 1 becomes
        // record 2 and the terminator record 3. Appending with a free slot just overwrites the old
        // terminator.
        if (n + 1 > LoopSlots(h) || index < n) {
            if (InsertZeroedHandleBytes(h, static_cast<SInt32>(at), sizeof(LoopRecord)) != noErr) {
                SongReportError(memFullErr);
                return true;
            }
        }
        // The count restarts from the usable records, so entries that TrackLoops refused are not
        // counted again.
        reinterpret_cast<LoopList*>(*h)->count = n;
    }
    // Read from the handle again, since the insertion may have moved the block.
    auto* list = reinterpret_cast<LoopList*>(*h);
    list->count = UInt32(list->count) + 1;
    FillLoopRecord(LoopAt(list, index), spec->start, spec->end, spec->repeats);
    // The new record may stand where the terminator was, so one is written behind the last loop
    // again.
    std::memset(LoopAt(list, UInt32(list->count)), 0, sizeof(LoopRecord));
    if (track == gCurrentTrack) FinishLoopEdit();
    else track->playFlags |= kTrackLooped;
    return false;
}

namespace {

// The track's events after the old end of repetitions follow the new one.
SInt32 gLoopShift = 0;

// Runs as the edit callback once the track's snapshot is complete. It names the task;
// SetLoopRecord moves the time after the undo call has returned.
void ShiftAfterRepetitions()
{
    BeginUndoTask(2);
}

}  // namespace

void SetLoopRecord(SInt32 start, SInt32 end, SInt32 repeats, UInt32 index, bool checkChange)
{
    TrackRecord* t = gCurrentTrack;
    UInt32 n = 0;
    LoopList* list = TrackLoops(t, &n);
    Handle h = t->loops.get();
    if (!list || index >= LoopSlots(h)) return;
    LoopRecord* r = LoopAt(list, index);
    bool remembered = false;
    SInt32 oldEnd = 0;
    // The old end of repetitions is worth keeping just for a changed count on an unchanged region;
    // a moved region leaves the rest of the track where it is.
    if (checkChange && SInt32(r->start) == start && SInt32(r->end) == end && SInt32(r->count) != repeats) {
        remembered = true;
        oldEnd = r->repetitionsEnd;
    }
    FillLoopRecord(r, start, end, repeats);
    const SInt32 newEnd = r->repetitionsEnd;
    // Going from 2 to 4 plays of 1..481 moves the end from 961 to 1921, so the shift is 960 over
    // the selection 961..1921. Going back gives -960 over the same selection. An endless loop has
    // no end to measure from, so neither side may be one.
    if (remembered && newEnd != oldEnd && oldEnd != kLoopForever && newEnd != kLoopForever) {
        gLoopShift = newEnd - oldEnd;
        const TimeRecord savedStart = gSelectionStart, savedEnd = gSelectionEnd;
        DoUndoableEditCurrentTrack(ShiftAfterRepetitions);
        // The loop list is set aside so that the time edit leaves the loops as they are.
        t = gCurrentTrack;
        Handle loops = t->loops.get();
        // Until it is set back, the local handle is the one thing here that holds the list; a
        // return in between would lose it. ShiftLoopsForEdit would otherwise find the loops and
        // change them a second time.
        t->loops.clear();
        SetTimeSelection(std::min(oldEnd, newEnd), std::max(oldEnd, newEnd));
        ShiftTrackTime(gLoopShift);
        // Set through gCurrentTrack rather than t, because the time edit may have moved the track
        // record.
        gCurrentTrack->loops.set(loops);
        gSelectionStart = savedStart;
        gSelectionEnd = savedEnd;
    }
    FinishLoopEdit();
}

void SetLoop(SInt32 start, SInt32 end, SInt32 repeats, bool allSelected, bool checkChange)
{
    if (allSelected) {
        // Loops that start inside the region go first, even when they end beyond it, so the new
        // loop does not stand beside those it replaces. This also stops the transport.
        RemoveLoops(start, end);
        static LoopSpec spec;
        spec = {start, end, repeats};
        ForEachSelectedTrack([](void* arg) { AddLoopCallback(static_cast<LoopSpec*>(arg), gCurrentTrack); }, &spec);
        return;
    }
    SetLoopRecord(start, end, repeats, gLoopBeingEdited, checkChange);
}

void DisposeLoops()
{
    DisposeHandle(gCurrentTrack->loops.get());
    gCurrentTrack->loops.clear();
    gCurrentTrack->playFlags &= static_cast<UInt8>(~kTrackLooped);
}

void RemoveLoopsInRange(void* arg)
{
    const auto* range = static_cast<const LoopRange*>(arg);
    TrackRecord* t = gCurrentTrack;
    UInt32 n = 0;
    LoopList* list = TrackLoops(t, &n);
    if (!list) return;
    Handle h = t->loops.get();
    UInt32 kept = 0;
    for (UInt32 i = 0; i < n; ++i) {
        LoopRecord* r = LoopAt(list, i);
        // The start test leaves out the range's end, but the end test includes it: a loop 1..481
        // lies wholly inside the range 1..481, since its last tick is 480.
        const bool startIn = SInt32(r->start) >= range->start && SInt32(r->start) < range->end;
        const bool endIn = SInt32(r->end) >= range->start && SInt32(r->end) <= range->end;
        if (startIn && (range->removeAll || endIn)) continue;
        // Kept records close up in place and in order. If the second of three goes, the third is
        // copied to index 1, index 2 becomes the terminator, and the block shrinks to 16 + 3 * 48
        // = 160 bytes.
        if (kept != i) std::memcpy(LoopAt(list, kept), r, sizeof *r);
        ++kept;
    }
    if (kept == n) return;
    if (kept == 0) {
        DisposeLoops();
    } else {
        std::memset(LoopAt(list, kept), 0, sizeof(LoopRecord));
        list->count = kept;
        SetHandleSize(h, static_cast<Size>(sizeof(LoopList) + (kept + 1) * sizeof(LoopRecord)));
    }
    RecalcTrackLength(false);
    RedrawSequenceWindow();
    RedrawTracksWindow();
}

void RemoveLoops(SInt32 start, SInt32 end)
{
    StopTransport();
    LoopRange range{start, end, true};
    ForEachSelectedTrack(RemoveLoopsInRange, &range);
}

void RemoveLoopsUndoable(SInt32 start, SInt32 end)
{
    // The snapshot must exist before any loop goes; if it fails, nothing is removed.
    if (!DoUndoableTrackEdit(BeginClearUndo)) return;
    RemoveLoops(start, end);
    MarkDocumentDirty();
}

void ClearLoopsInSelection()
{
    RemoveLoopsUndoable(static_cast<SInt32>(gSelectionStart.tick), static_cast<SInt32>(gSelectionEnd.tick));
}

void PasteLoops(Handle source, SInt32 pasteTick, SInt32 pastedLength)
{
    if (!source || GetHandleSize(source) < static_cast<Size>(sizeof(LoopList))) return;
    // The source may be the list of another track: read it from a copy.
    std::vector<LoopRecord> records;
    {
        const auto* list = reinterpret_cast<const LoopList*>(*source);
        const Size room = (GetHandleSize(source) - static_cast<Size>(sizeof(LoopList))) / sizeof(LoopRecord);
        const UInt32 n = std::min<UInt32>(list->count, static_cast<UInt32>(room));
        const auto* r = reinterpret_cast<const LoopRecord*>(list + 1);
        records.assign(r, r + n);
    }
    for (const LoopRecord& r : records) {
        if (SInt32(r.start) <= 0 || SInt32(r.start) > pastedLength) continue;
        const SInt32 length = std::max<SInt32>(LoopLength(r), 1);
        SInt32 repeats = pastedLength / length;
        if (SInt32(r.count) != 0) repeats = std::min<SInt32>(repeats, r.count);
        // Ticks in the copied list count from 1. Pasting an endless 1..481 at 1921 with a pasted
        // length of 960 gives 1921..2401 played 960 / 480 = 2 times. A finite count can lower that
        // number but not raise it.
        const LoopSpec spec{SInt32(r.start) - 1 + pasteTick, SInt32(r.end) - 1 + pasteTick, repeats};
        if (AddLoopCallback(&spec, gCurrentTrack)) return;
    }
}

// The list pointer and count are taken once, so fn may change a record but must not resize the
// list, add to it or dispose it.
SInt32 ForEachLoopRecord(SInt32 (*fn)(void* arg, LoopRecord* record), void* arg)
{
    UInt32 n = 0;
    LoopList* list = TrackLoops(gCurrentTrack, &n);
    for (UInt32 i = 0; list && i < n; ++i)
        if (const SInt32 r = fn(arg, LoopAt(list, i))) return r;
    return 0;
}

void ScaleLoopsInSelection(double factor)
{
    static const double* f;
    // The function pointer type rules out a capturing lambda, so the factor is reached through a
    // static pointer. It points at a parameter and is good until this call returns.
    f = &factor;
    ForEachLoopRecord(
        [](void*, LoopRecord* r) -> SInt32 {
            const SInt32 s = gSelectionStart.tick, e = gSelectionEnd.tick;
            if (SInt32(r->start) < s || SInt32(r->start) >= e) return 0;
            // With the selection starting at 1 and a factor of 2, a loop 481..961 becomes
            // 961..1921. The end is scaled even when it lies past the selection, and the count
            // stays.
            auto scale = [s](SInt32 t) { return s + static_cast<SInt32>((t - s) * *f); };
            r->start = scale(r->start);
            r->end = scale(r->end);
            ComputeLoopEnd(r);
            return 0;
        },
        nullptr);
}

void ShiftLoopsForEdit(SInt32 delta)
{
    const SInt32 S = gSelectionStart.tick, E = gSelectionEnd.tick;
    if (delta < 0) {
        // Loops wholly inside the deleted time go first. This can dispose the list, so the list is
        // fetched after it.
        LoopRange inside{S, E, false};
        RemoveLoopsInRange(&inside);
    }
    const SInt32 limit = delta < 0 ? E : S;
    UInt32 n = 0;
    LoopList* list = TrackLoops(gCurrentTrack, &n);
    for (UInt32 i = 0; list && i < n; ++i) {
        LoopRecord* r = LoopAt(list, i);
        const SInt32 start = r->start, end = r->end, reps = r->repetitionsEnd;
        const SInt32 length = std::max<SInt32>(end - start, 1);
        if (start >= limit) {
            r->start = start + delta;
            r->end = end + delta;
        } else if (delta > 0) {
            // Time inserted inside the region lengthens the region. Inserted among the repetitions
            // it changes the count: 480 ticks at 700 in a loop 1..481 ending at 961 give (960 +
            // 480) / 480 = 3 plays. A partial repetition is dropped by the division.
            if (S < end)
                r->end = end + delta;
            else if (S < reps && reps != kLoopForever)
                r->count = (reps - start + delta) / length;
        } else {
            // The deletion cuts into the region. Deleting 601..721 from a loop 481..961 pulls its
            // end to 841; deleting 721..1201 runs past the end, so the loop ends at 721.
            if (S < end) {
                if (S < start) r->start = S;
                r->end = E > end ? S : end + delta;
            } else if (S < reps && reps != kLoopForever) {
                // Just the deleted part before the end of repetitions counts: deleting 961..1441
                // from four plays of 1..481 leaves (1920 - 480) / 480 = 3. As S is not before the
                // region's end here, at least one play remains, and the count cannot become 0,
                // which would mean forever.
                r->count = (reps - start + (S - std::min(E, reps))) / length;
            }
        }
        // A start of 0 would end the list at this record and hide the loops after it.
        if (SInt32(r->start) < 1) r->start = 1;
        ComputeLoopEnd(r);
    }
}

// ---------------------------------------------------------------------------------------------
// Writing the loops out.

namespace {

// Copies of the events of start..end - 1, `copies` times, each `step` later than the one
// before, those of each copy before `limit` only.
void AppendCopies(const std::vector<EventRun>& source, std::vector<EventRun>* out, SInt32 start, SInt32 end,
                  SInt32 step, SInt32 copies, SInt32 limit)
{
    // Counting starts at 1 because the events already in place are the first play. Source and out
    // must be different vectors, since out grows while source is read. Copies are added at the
    // back, not sorted in.
    for (SInt32 k = 1; k <= copies; ++k) {
        const SInt64 offset = static_cast<SInt64>(step) * k;
        for (const EventRun& r : source) {
            if (r.tick() < start || r.tick() >= end) continue;
            const SInt64 t = r.tick() + offset;
            if (t >= limit) continue;
            EventRun copy = r;
            copy.setTick(static_cast<SInt32>(t));
            copy.event()->flags &= static_cast<UInt8>(~kEventSelected);
            out->push_back(std::move(copy));
        }
    }
}

// A track with a loop list: each region's repetitions take the place of the time they cover.
// The track's own events there were never heard while the loop played, so they go; what
// follows the end of repetitions stays where it is.
bool ExpandLoopList(TrackRecord* t, LoopList* list, UInt32 n)
{
    std::vector<EventRun> runs;
    if (!TakeEventRuns(t->events.get(), &runs)) return false;
    SInt32 total = list->savedLength;
    if (total <= 0) total = t->lengthTicks;
    std::vector<LoopRecord> loops(LoopAt(list, 0), LoopAt(list, 0) + n);
    for (const LoopRecord& r : loops) {
        const SInt32 start = r.start, end = r.end, length = end - start;
        // An endless loop plays up to the track's length; so does one whose repetitions pass it.
        const SInt32 reps = std::min<SInt32>(r.repetitionsEnd, std::max(total, end));
        // An endless loop needs its copies rounded up. For 1..481 in a track of length 2000 that
        // is (2000 - 481 + 479) / 480 = 4, the last one cut off at 2000. A finite count already
        // includes the original play, hence one less.
        const SInt32 copies = SInt32(r.count) > 0 ? SInt32(r.count) - 1 : (reps - end + length - 1) / length;
        std::vector<EventRun> kept;
        for (EventRun& e : runs)
            if (e.tick() < end || e.tick() >= reps) kept.push_back(std::move(e));
        // A copy of its own, because AppendCopies adds to kept while it reads. The result feeds
        // the next loop's pass.
        std::vector<EventRun> region(kept);
        AppendCopies(region, &kept, start, end, length, copies, reps);
        runs = std::move(kept);
    }
    return PutEventRuns(t, runs) == noErr;
}

// A track looped as a whole: its time 1..L-1 repeats with a period of L - 1 up to the
// section's end.
bool ExpandWholeTrackLoop(TrackRecord* t)
{
    const SInt32 L = t->lengthTicks, N = gCurrentSection ? SInt32(gCurrentSection->lengthTicks) : 0;
    if (L <= 1 || N <= L) return false;
    std::vector<EventRun> runs;
    if (!TakeEventRuns(t->events.get(), &runs)) return false;
    std::vector<EventRun> kept;
    for (EventRun& e : runs)
        if (e.tick() < L) kept.push_back(std::move(e));
    // With L = 1921 and N = 7681 this gives 4, one more than fits; the limit N drops that copy's
    // events, which would start at 7681. Rounding the other way would leave a partial last period
    // silent.
    const SInt32 copies = std::max<SInt32>((N - 1) / (L - 1), 1);
    std::vector<EventRun> source;
    for (const EventRun& e : kept)
        if (!(e.event()->flags & kEventNoteMarks)) source.push_back(e);
    AppendCopies(source, &kept, 1, L, L - 1, copies, N);
    return PutEventRuns(t, kept) == noErr;
}

}  // namespace

void ExpandLoops()
{
    TrackRecord* t = gCurrentTrack;
    UInt32 n = 0;
    LoopList* list = TrackLoops(t, &n);
    bool expanded = false;
    if (list && t->events.get()) {
        // What the loops play is written out from the track's own length, not from the
        // playing length of a run that stopped inside them.
        EndLoopPlay(t);
        list = TrackLoops(t, &n);
        expanded = n > 0 && ExpandLoopList(t, list, n);
        // The list goes even when nothing was written out, so an expanded track does not repeat
        // its copies again.
        DisposeLoops();
    } else if (!list && (t->playFlags & kTrackLooped)) {
        expanded = ExpandWholeTrackLoop(t);
    }
    t = gCurrentTrack;
    t->playFlags &= static_cast<UInt8>(~kTrackLooped);
    MarkDocumentDirty();
    if (expanded) {
        ClearTrackLengthFlag();
        RecalcTrackLength(false);
    }
}

// ---------------------------------------------------------------------------------------------
// Playback.

void RefreshLoopEventPositions(TrackRecord* track, UInt32 index)
{
    UInt32 n = 0;
    LoopList* list = TrackLoops(track, &n);
    Handle events = track->events.get();
    SeqEvent* first = events && *events ? reinterpret_cast<SeqEvent*>(*events) : nullptr;
    // Loops before index are already over at the play position. The cursors point into the event
    // block, so they must be set again once that block moves or changes.
    for (UInt32 i = index; list && i < n; ++i) {
        LoopRecord* r = LoopAt(list, i);
        r->loopCursor.setPtr(first ? FindEventAtOrAfter(first, r->start) : nullptr);
        r->resumeCursor.setPtr(first && SInt32(r->repetitionsEnd) != kLoopForever
                                   ? FindEventAtOrAfter(first, r->repetitionsEnd)
                                   : nullptr);
    }
}

SInt32 MapTickThroughLoops(TrackRecord* track, SInt32 tick)
{
    UInt32 n = 0;
    LoopList* list = TrackLoops(track, &n);
    if (!list) return tick;
    // While it plays with its loops the track's own length waits in the list.
    if (SInt32(list->savedLength) <= 0) list->savedLength = SInt32(track->lengthTicks);
    track->flags |= kTrackPlaysLoops;
    const SInt32 saved = list->savedLength;
    for (UInt32 i = 0; i < n; ++i) {
        LoopRecord* r = LoopAt(list, i);
        r->repetition = 0;
        r->repetitionStart = SInt32(r->start);
        ComputeLoopEnd(r);
    }
    // The record holding the tick: the first whose repetitions have not ended there.
    UInt32 i = 0;
    while (i < n && tick >= SInt32(LoopAt(list, i)->repetitionsEnd)) ++i;
    list->current = i;
    if (i == n) {
        track->lengthTicks = saved;
        return tick;
    }
    LoopRecord* r = LoopAt(list, i);
    const SInt32 start = r->start, length = LoopLength(*r);
    SInt32 mapped = tick;
    if (tick > start && length > 0) {
        // For a loop 1..481 played 4 times, tick 1000 is in repetition 999 / 480 = 2, which began
        // at 961, and maps to 1 + 999 % 480 = 40.
        const SInt32 repetition = (tick - start) / length;
        r->repetition = repetition;
        r->repetitionStart = start + repetition * length;
        mapped = start + (tick - start) % length;
    }
    if (track->playFlags & kTrackLooped) {
        // The playing length is normally the region's end, where the jump back falls. If the track
        // ends sooner it is cut: with a saved length of 1201 and a repetition begun at 961, 240
        // ticks remain, so a loop starting at 1 plays up to 241.
        const SInt32 remaining = saved - SInt32(r->repetitionStart);
        if (remaining < 0) return tick;
        SInt32 playing = std::min<SInt32>(r->end, saved);
        if (length >= remaining) playing = start + remaining;
        track->lengthTicks = playing;
        if (track->events.get()) RefreshLoopEventPositions(track, i);
    }
    return mapped;
}

SInt32 MapTickForTrack(SInt32 tick)
{
    TrackRecord* t = gCurrentTrack;
    if (t->loops.get()) return MapTickThroughLoops(t, tick);
    // Without a list the period is the length less one: at length 1921, tick 2000 maps to 2000 %
    // 1920 = 80. A length of 1 or less has no period and gives 0 in place of a division by zero.
    const SInt32 L = SInt32(t->lengthTicks) - 1;
    if (tick < L) return tick;
    return L > 0 ? tick % L : 0;
}

void EndLoopPlay(TrackRecord* track)
{
    // The flag makes a second call do nothing. Zeroing savedLength lets the next run store the
    // length afresh.
    if (!(track->flags & kTrackPlaysLoops)) return;
    track->flags &= static_cast<UInt8>(~kTrackPlaysLoops);
    UInt32 n = 0;
    if (LoopList* list = TrackLoops(track, &n)) {
        if (SInt32(list->savedLength) > 0) track->lengthTicks = list->savedLength;
        list->savedLength = 0;
    }
}
