/*
 * Edits the current track's events by copying its packed list into a byte vector, changing or
 * rebuilding that copy, and writing it back. ReadEventBody checks the list and strips the end
 * marker, the engines walk the copy record by record, and StoreCurrent puts the result back
 * between change notifications. The engines take their input from shared state (gCurrentTrack, the
 * time selection, gEditEventFilter and gEditOptionBits), so a caller sets these first. Time edits
 * also change the track's audio, length and notation. InsertTime and DeleteTime start the undo
 * step, then run the per-track engine over the edit tracks.
 */
#include "editors/sequence/RangeEngines.h"

#include <algorithm>
#include <cstring>

#include "editors/edit_services.h"
#include "editors/markers/MarkerList.h"
#include "editors/sequence/AutomationLanes.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/SongRefresh.h"
#include "media/AudioRegions.h"
#include "media/Overviews.h"
#include "media/TrackRegions.h"
#include "media/media_services.h"
#include "notation/framework/NotationBridge.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/win32/Windows.h"
#include "shell/EditorPanes.h"
#include "shell/ErrorReporter.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/SongRecords.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

namespace {

constexpr UInt8 kNote = 0x90;

// The size of an event of a list already checked (the engines' walks run over checked lists).
inline UInt32 SizeOf(const SeqEvent* e)
{
    // Indexed by the high four bits of the status: a note (0x9n) takes 14 bytes, a controller
    // (0xBn) 8, and 255 means that the record holds its own size. Status 0 gives size 0, on which
    // a walk would stand still, so the walks run over bodies without the zeroed end marker.
    static constexpr UInt8 kSizes[16] = {0, 14, 14, 14, 255, 14, 14, 14, 14, 14, 8, 8, 8, 8, 8, 8};
    const UInt8 s = kSizes[e->status >> 4];
    return s != 255 ? s : reinterpret_cast<const SysExEventHeader*>(e)->size;
}

// The pointer is good until the vector next grows; after an append, take it again from the offset.
SeqEvent* At(std::vector<UInt8>& body, size_t offset) { return reinterpret_cast<SeqEvent*>(body.data() + offset); }
const SeqEvent* At(const std::vector<UInt8>& body, size_t offset)
{
    return reinterpret_cast<const SeqEvent*>(body.data() + offset);
}

bool IsNote(const SeqEvent* e) { return (e->status & 0xF0) == kNote; }

// The event must not lie in `out` itself, because the insert may move the vector's storage while
// it is being read.
void Append(std::vector<UInt8>& out, const SeqEvent* e)
{
    const auto* p = reinterpret_cast<const UInt8*>(e);
    out.insert(out.end(), p, p + SizeOf(e));
}

void AppendAt(std::vector<UInt8>& out, const SeqEvent* e, SInt64 tick)
{
    // The offset is kept rather than a pointer, since Append may reallocate. The clamp keeps a
    // shifted tick at 1 or later and inside the signed 32-bit range in which the engines compare
    // ticks.
    const size_t at = out.size();
    Append(out, e);
    At(out, at)->tick = static_cast<UInt32>(std::clamp<SInt64>(tick, 1, 0x7FFFFFFE));
}

bool EditOnlyInSelection() { return (gEditOptionBits & kEditInSelectionOnly) != 0; }

SInt32 SelStart() { return SInt32(gSelectionStart.tick); }
SInt32 SelEnd() { return SInt32(gSelectionEnd.tick); }

bool IsSorted(const std::vector<UInt8>& body)
{
    UInt32 last = 0;
    for (size_t at = 0; at < body.size(); at += SizeOf(At(body, at))) {
        const UInt32 t = At(body, at)->tick;
        if (t < last) return false;
        last = t;
    }
    return true;
}

// The current track's body, with the track's list checked first.
bool CurrentBody(std::vector<UInt8>* body)
{
    // False stands for no current track as well as for a damaged list; the engines answer both
    // with paramErr.
    if (!gCurrentTrack) return false;
    return ReadEventBody(gCurrentTrack->events.get(), body);
}

// Writes the current track's new list; an engine that may have put events out of order asks for
// the stable re-sort.
OSErr StoreCurrent(std::vector<UInt8>& body, bool mayBeOutOfOrder = false)
{
    if (mayBeOutOfOrder) SortEventBody(body);
    // This notification comes before the list's handle is resized and refilled, the next one after
    // it.
    NotifyTrackChangedWhilePlaying();
    const OSErr err = WriteEventBody(gCurrentTrack, body);
    NotifyTrackEventsEdited();
    MarkDocumentDirty();
    return err;
}

}  // namespace

bool ReadEventBody(Handle list, std::vector<UInt8>* body)
{
    body->clear();
    // A track without a list counts as an empty one, not as an error.
    if (!list) return true;
    const auto* bytes = reinterpret_cast<const UInt8*>(*list);
    const UInt32 used = ValidateEventList(bytes, static_cast<UInt32>(GetHandleSize(list)));
    if (used < kEndMarkerSize) return false;
    // Bytes of the handle beyond the checked length are not copied, so a later write also drops
    // them.
    body->assign(bytes, bytes + (used - kEndMarkerSize));
    return true;
}

OSErr WriteEventBody(TrackRecord* track, const std::vector<UInt8>& body)
{
    const Size total = static_cast<Size>(body.size() + kEndMarkerSize);
    Handle list = track->events.get();
    if (!list) {
        list = NewHandleClear(total);
        if (!list) return memFullErr;
        track->events.set(list);
    } else {
        const SignedByte state = HGetState(list);
        // A locked block cannot move, which could keep it from growing; the saved state puts the
        // lock back afterwards.
        HUnlock(list);
        SetHandleSize(list, total);
        HSetState(list, state);
        if (MemError() != noErr) return MemError();
    }
    // The handle is dereferenced here, after the resize, because the block may have moved.
    if (!body.empty()) std::memcpy(*list, body.data(), body.size());
    std::memset(*list + body.size(), 0, kEndMarkerSize);
    // The stored byte count includes the end marker, unlike body.size().
    track->eventBytes = static_cast<SInt32>(total);
    return noErr;
}

void SortEventBody(std::vector<UInt8>& body)
{
    if (IsSorted(body)) return;
    struct Item {
        UInt32 tick, offset, size;
    };
    // Records differ in size and cannot be swapped in place, so a small index is sorted and the
    // bytes are then copied in its order. A 14-byte note at tick 50 followed by an 8-byte
    // controller at tick 30 gives {50, 0, 14} and {30, 14, 8}; sorted, the controller is copied
    // first.
    std::vector<Item> items;
    for (size_t at = 0; at < body.size();) {
        const SeqEvent* e = At(body, at);
        const UInt32 size = SizeOf(e);
        items.push_back({e->tick, static_cast<UInt32>(at), size});
        at += size;
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.tick < b.tick; });
    std::vector<UInt8> out;
    out.reserve(body.size());
    for (const Item& i : items) out.insert(out.end(), body.begin() + i.offset, body.begin() + i.offset + i.size);
    body.swap(out);
}

OSErr DeleteEventsInRange(SInt32 start, SInt32 end, EventFilter accept)
{
    std::vector<UInt8> body;
    if (!CurrentBody(&body)) return paramErr;
    // Closes up the body in place: `write` trails `at` and kept records slide down to it. An event
    // is judged by its own tick alone, so a note that starts before the range and sounds into it
    // stays at full length.
    size_t write = 0;
    bool removed = false;
    for (size_t at = 0; at < body.size();) {
        const SeqEvent* e = At(body, at);
        const UInt32 size = SizeOf(e);
        const SInt32 t = SInt32(e->tick);
        const bool drop = t >= start && t < end && accept(e);
        if (!drop) {
            // Source and target can overlap: after an 8-byte record is dropped, a 14-byte one
            // moves down by just 8 bytes.
            if (write != at) std::memmove(body.data() + write, body.data() + at, size);
            write += size;
        }
        removed = removed || drop;
        at += size;
    }
    // Nothing matched, so the list is not rewritten and the document is not marked dirty.
    if (!removed) return noErr;
    body.resize(write);
    return StoreCurrent(body);
}

OSErr ClearSelectionInTrack(SInt32 shift)
{
    // Example for the selection 100..200 and a note at 50 lasting 200 ticks, so ending at 250.
    // With shift 0 it becomes two notes, 50..100 and 200..250. With shift -100 the gap closes
    // under it and it stays one note of 100 ticks, 50..150. A note that ends at 150 is cut to
    // 50..100 in both cases.
    const SInt32 start = SelStart(), end = SelEnd();
    if (start >= end || !gCurrentTrack || !gCurrentTrack->events.get()) return noErr;
    std::vector<UInt8> body;
    if (!CurrentBody(&body)) return paramErr;
    const bool onlyInside = EditOnlyInSelection();
    // The list in three parts: before the selection, inside it, after it. The outer parts are
    // copied whole and then adjusted in place; only the inside is taken event by event.
    size_t first = 0;
    while (first < body.size() && SInt32(At(body, first)->tick) < start) first += SizeOf(At(body, first));
    // `first` and `last` are byte offsets, found by walking in time order; the body must therefore
    // be sorted by tick.
    size_t last = first;
    while (last < body.size() && SInt32(At(body, last)->tick) < end) last += SizeOf(At(body, last));
    std::vector<UInt8> out, placed;  // placed: trimmed notes and split-off tails, at end + shift
    out.reserve(body.size());
    out.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(first));
    bool changed = false;
    // At this point `out` holds just the events before the selection, so this pass looks for notes
    // that reach into it from the left. When edits are confined to the selection, those notes are
    // left alone.
    if (!onlyInside) {
        for (size_t at = 0; at < out.size(); at += SizeOf(At(out, at))) {
            SeqEvent* e = At(out, at);
            if (!IsNote(e)) continue;
            const SInt32 t = SInt32(e->tick);
            const SInt64 noteEnd = SInt64(t) + NoteDuration(e);
            // A note ending exactly at the selection start does not reach into it.
            if (noteEnd <= start || !gEditEventFilter(e)) continue;
            changed = true;
            if (noteEnd <= end) {
                WriteNoteDuration(e, start - t);
            } else if (shift != 0) {
                WriteNoteDuration(e, SInt64(NoteDuration(e)) + shift);
            } else {
                // Split: the part after the selection becomes a note of its own.
                const size_t q = placed.size();
                // This branch runs with shift 0, so `end` is also end + shift. Appending to
                // `placed` leaves `e`, which points into `out`, valid.
                AppendAt(placed, e, end);
                SeqEvent* tail = At(placed, q);
                // The copy would otherwise inherit the selected flag of the note it was split
                // from.
                tail->flags &= static_cast<UInt8>(~kEventSelected);
                WriteNoteDuration(tail, noteEnd - end);
                WriteNoteDuration(e, start - t);
            }
        }
    }
    bool keptInside = false;
    for (size_t at = first; at < last; at += SizeOf(At(body, at))) {
        const SeqEvent* e = At(body, at);
        const SInt32 t = SInt32(e->tick);
        if (!gEditEventFilter(e)) {
            Append(out, e);
            keptInside = true;
        } else if (IsNote(e) && !onlyInside && SInt64(t) + NoteDuration(e) > end) {
            // The part after the selection stays, moved to where the selection ends.
            const size_t q = placed.size();
            AppendAt(placed, e, SInt64(end) + shift);
            // For the selection 100..200, a note at 150 lasting 100 ticks leaves 50 ticks: at 200
            // with shift 0, at 100 with shift -100.
            WriteNoteDuration(At(placed, q), SInt64(t) + NoteDuration(e) - end);
            changed = true;
        } else {
            changed = true;
        }
    }
    // The offset in `out` where the events after the selection will begin. The `placed` events lie
    // before it because their ticks already include the shift; moving them again in the loop below
    // would put them too early.
    const size_t tail = out.size() + placed.size();
    out.insert(out.end(), placed.begin(), placed.end());
    out.insert(out.end(), body.begin() + static_cast<std::ptrdiff_t>(last), body.end());
    if (shift != 0 && last < body.size()) {
        changed = true;
        for (size_t at = tail; at < out.size(); at += SizeOf(At(out, at))) {
            SeqEvent* e = At(out, at);
            e->tick = static_cast<UInt32>(std::clamp<SInt64>(SInt64(e->tick) + shift, 1, 0x7FFFFFFE));
        }
    }
    if (!changed) return noErr;
    // An unaccepted event that stayed inside a closed gap may now lie after later ones.
    return StoreCurrent(out, shift != 0 && keptInside);
}

namespace {

enum class AudioTimeEdit { Insert, Remove, Silence };

// A time edit of the current track changes its audio too: Insert opens a silent gap over the
// ticks [from, to) (what follows moves later), Remove takes the range out (what follows moves
// back), Silence leaves the range silent. A track that plays hears the change at once.
OSErr EditTrackAudioTime(SInt32 from, SInt32 to, AudioTimeEdit how)
{
    TrackRecord* t = gCurrentTrack;
    Handle audio = t && t->kind != 2 ? t->audio.get() : nullptr;
    if (!audio || to <= from || GetHandleSize(audio) < kChannelAudioStateSize || !GetBlockSlot(audio, kAudioStateRegions))
        return noErr;
    float rate = 0;
    // The rate is a float at a byte offset inside the block, so it is copied out rather than read
    // through a cast pointer.
    std::memcpy(&rate, *audio + kAudioStateRate, sizeof rate);
    // Written as a negated comparison so that a NaN rate is turned away along with zero and
    // negative ones.
    if (!(rate > 0)) return noErr;
    NotifyAudioTrackChanged();
    // Taken after the notification: a playing track's list may have been merged back from the
    // pieces its pass was cut into.
    Handle list = GetBlockSlot(audio, kAudioStateRegions);
    const SInt64 a = RegionFrameOfTick(from, rate), b = RegionFrameOfTick(to, rate);
    SInt64 last = 0, total = 0;
    // Asked with the largest possible time; of the results, the total length is what counts. An
    // edit that starts at or beyond it leaves the region list as it is.
    FindRegionAtTime(list, 0x7fffffffffffffff, &last, &total);
    OSErr err = noErr;
    if (list && a < total) {
        if (how == AudioTimeEdit::Insert) {
            err = InsertRegionGap(list, a, b);
        } else {
            // 1 closes the gap after the removal, 0 leaves the later regions where they are.
            SInt32 closeUp = how == AudioTimeEdit::Remove ? 1 : 0;
            err = RemoveRegionRange(list, &closeUp, a, b, true);
        }
        // A playing track keeps its (possibly empty) list for the stream to follow.
        Handle rebuilt = RebuildRegionList(list, !gTransportRunning);
        // The rebuild may hand back another handle, and the audio block's slot must then refer to
        // that one.
        if (rebuilt != list) SetBlockSlot(audio, kAudioStateRegions, rebuilt);
        MarkDocumentDirty();
        // The overview is adjusted when the edited audio is that of the active track, and not
        // after a failed region edit.
        if (err == noErr && audio == GetActiveTrackAudioData()) {
            if (how == AudioTimeEdit::Insert) InsertOverviewTicks(from, to - from);
            else if (how == AudioTimeEdit::Remove) DeleteOverviewTicks(from, to - from);
            else RebuildTrackOverview(from, to + 1);
        }
    }
    NotifyTrackEventsEditedAudio(9);
    if (err != noErr) ReportError(err);
    return err;
}

}  // namespace

OSErr ClearTrackRange(SInt32 shift, bool keepLength, bool keepName)
{
    // The audio goes first, while the selection still describes the range. A failure there has
    // already been reported by EditTrackAudioTime and does not stop the clearing of the events.
    EditTrackAudioTime(SelStart(), SelEnd(), shift != 0 ? AudioTimeEdit::Remove : AudioTimeEdit::Silence);
    const OSErr err = ClearSelectionInTrack(shift);
    if (err != noErr) return err;
    if (!keepLength) {
        ClearTrackLengthFlag();
        RecalcTrackLength(true);
    }
    // The name field is filled with spaces over its whole fixed size; no terminator is written.
    if (!keepName && IsTrackDataless()) std::memset(gCurrentTrack->name, ' ', sizeof gCurrentTrack->name);
    return noErr;
}

OSErr ResetVelocitiesInRange(SInt32 start, SInt32 end)
{
    std::vector<UInt8> body;
    if (!CurrentBody(&body)) return paramErr;
    bool changed = false;
    for (size_t at = 0; at < body.size(); at += SizeOf(At(body, at))) {
        SeqEvent* e = At(body, at);
        const SInt32 t = SInt32(e->tick);
        // The note test comes before the write because data[1] is a velocity in notes alone; other
        // events keep other data there.
        if (t < start || t >= end || !IsNote(e) || !gEditEventFilter(e)) continue;
        e->data[1] = 64;
        changed = true;
    }
    return changed ? StoreCurrent(body) : noErr;
}

OSErr ClearLaneRange(int index, SInt16 controller)
{
    const SInt32 start = SelStart(), end = SelEnd();
    // The filters below are lambdas without captures, so they reach the controller number and the
    // caller's filter through these statics. They are assigned in separate statements because a
    // static's initialiser would run on the first call alone.
    static SInt16 laneNumber;
    laneNumber = controller;
    static EventFilter outer;
    outer = gEditEventFilter;
    // Lanes are told apart by the high four bits of the status, so events of any channel match. In
    // case 1 with controller 7, status 0xB3 with data[0] = 7 goes and data[0] = 10 stays; case 5
    // compares the key in the same way.
    switch (index) {
    case 0: return DeleteEventsInRange(start, end, [](const SeqEvent* e) { return (e->status & 0xF0) == 0xE0 && outer(e); });
    case 1:
        return DeleteEventsInRange(start, end, [](const SeqEvent* e) {
            return (e->status & 0xF0) == 0xB0 && e->data[0] == laneNumber && outer(e);
        });
    case 2: return ResetVelocitiesInRange(start, end);
    case 3: return DeleteEventsInRange(start, end, [](const SeqEvent* e) { return (e->status & 0xF0) == 0xD0 && outer(e); });
    case 4: return DeleteEventsInRange(start, end, [](const SeqEvent* e) { return (e->status & 0xF0) == 0xC0 && outer(e); });
    case 5:
        return DeleteEventsInRange(start, end, [](const SeqEvent* e) {
            return (e->status & 0xF0) == 0xA0 && e->data[0] == laneNumber && outer(e);
        });
    case 8:
    case 9:
    case 11:
    case 12: ClearTrackAutomationRange(index, controller, start, end); return noErr;
    default: return noErr;  // the tempo and audio lanes belong to their own layers
    }
}

OSErr InsertTimeInTrack(SInt32 length)
{
    const SInt32 start = SelStart();
    // Done before the test for an event list, so that a track holding nothing but audio gets its
    // gap too.
    if (length > 0) EditTrackAudioTime(start, start + length, AudioTimeEdit::Insert);
    if (length <= 0 || !gCurrentTrack || !gCurrentTrack->events.get()) return noErr;
    std::vector<UInt8> body;
    if (!CurrentBody(&body)) return paramErr;
    const bool onlyInside = EditOnlyInSelection();
    std::vector<UInt8> out, tails;
    out.reserve(body.size() + 64);
    for (size_t at = 0; at < body.size(); at += SizeOf(At(body, at))) {
        const SeqEvent* e = At(body, at);
        const SInt32 t = SInt32(e->tick);
        if (t >= start) {
            if (IsEventEditable(e))
                AppendAt(out, e, SInt64(t) + length);
            else
                Append(out, e);  // a locked or hidden event keeps its place
        } else if (IsNote(e) && !onlyInside && SInt64(t) + NoteDuration(e) > start && IsEventEditable(e)) {
            // With start 100 and length 50, a note at 80 lasting 60 ticks becomes 80..100 and
            // 150..190: 20 ticks before the gap and the remaining 40 after it.
            const SInt64 noteEnd = SInt64(t) + NoteDuration(e);
            const size_t p = out.size();
            Append(out, e);
            WriteNoteDuration(At(out, p), start - t);
            const size_t q = tails.size();
            AppendAt(tails, e, SInt64(start) + length);
            At(tails, q)->flags &= static_cast<UInt8>(~kEventSelected);
            WriteNoteDuration(At(tails, q), noteEnd - start);
        } else {
            Append(out, e);
        }
    }
    // The tails go to the end of the body out of order, and uneditable events may now lie before
    // shifted ones, hence the re-sort in StoreCurrent. As that sort is stable, a tail comes after
    // the track's moved events at the same tick.
    out.insert(out.end(), tails.begin(), tails.end());
    const OSErr err = StoreCurrent(out, true);
    if (err == noErr) {
        const SInt32 old = GetTrackLength();
        // The length grows when the gap opens inside the track; an insertion at or past its end
        // leaves the length alone.
        if (old > 1 && start < old) SetTrackLengthRounded(old + length, false);
        // The track's notation layout moves with its notes.
        ShiftScoreNotation(gCurrentTrack->notation.get(), length);
    }
    return err;
}

OSErr DeleteTimeInTrack()
{
    // The clearing engine reads its filter from the global, so it is swapped for the call and put
    // back before the result is looked at, on failure too.
    const EventFilter keep = gEditEventFilter;
    gEditEventFilter = IsEventEditable;  // deleting time takes every editable event of the range
    // Start minus end is the negative length: the selection 100..200 gives -100. Being nonzero, it
    // also makes ClearTrackRange remove the audio range rather than silence it. A track left empty
    // keeps its name.
    const OSErr err = ClearTrackRange(SelStart() - SelEnd(), false, true);
    gEditEventFilter = keep;
    if (err == noErr && gCurrentTrack) ShiftScoreNotation(gCurrentTrack->notation.get(), SelStart() - SelEnd());
    return err;
}

namespace {

// The undoable edit takes a starter function without arguments, so the task number is bound here.
void BeginDeleteTimeUndo13() { BeginUndoTask(13); }

// A time edit of every track (or one asked for with Alt) is the section's: its markers move too.
bool EditsWholeSection(const TrackSet& set, bool asked)
{
    if (asked) return true;
    if (!gCurrentSection) return false;
    // Positions without a record and numbers beyond the track set are passed over; they do not
    // count as tracks left out.
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
        if (const TrackRecord* t = GetNthTrackRecord(i); t && t->number < kMaxTrackRecords && !TrackSetContains(set, t->number))
            return false;
    return true;
}

TrackSet EditTrackSet(bool allTracks)
{
    if (!allTracks) return CollectEditTracks();
    TrackSet set{};
    TrackSetFill(set);
    return set;
}

}  // namespace

void InsertTime()
{
    if (!RequireTimeSelection()) return;
    const TrackSet set = CollectEditTracks();
    // The undo step must begin before the first track changes; when it is refused, nothing has
    // been touched.
    if (!DoUndoableTrackEditWithSet(BeginInsertUndo, set)) return;
    const SInt32 length = SelEnd() - SelStart();
    // The engines work on gCurrentTrack, so the walk over the set changes the current track; its
    // number is kept to select it again at the end.
    const UInt32 current = gCurrentTrack->number;
    ForEachEditTrack(set, [&](unsigned) { InsertTimeInTrack(length); });
    // A negative key state means that Alt is held down.
    if (EditsWholeSection(set, GetKeyState(VK_MENU) < 0)) ShiftCurrentMarkersForTimeEdit(SelStart(), length);
    SelectEditTrack(current);
    RecalcSectionLength();
}

void DeleteTime(bool allTracks, SInt32 undoKind)
{
    if (!RequireTimeSelection()) return;
    const TrackSet set = EditTrackSet(allTracks);
    if (!DoUndoableTrackEditWithSet(undoKind == 13 ? BeginDeleteTimeUndo13 : BeginDeleteUndo, set)) return;
    const UInt32 current = gCurrentTrack->number;
    // The selection stays the same during the loop, so every track loses the same ticks and the
    // marker shift below can still use it.
    ForEachEditTrack(set, [&](unsigned) { DeleteTimeInTrack(); });
    if (EditsWholeSection(set, allTracks)) ShiftCurrentMarkersForTimeEdit(SelStart(), SelStart() - SelEnd());
    SelectEditTrack(current);
    RecalcSectionLength();
}

namespace {

// A temporary mark in the top bit of a play's 16-bit reference. PasteEventList sets it, and
// DropBadPastedPlays clears it from the plays it keeps before the list is stored.
constexpr UInt16 kPastedPlayMark = 0x8000;
constexpr SInt32 kOverlappingSubSectionErr = 18;

bool IsSectionPlay(const SeqEvent* e) { return (e->status & 0xF0) == 0x50; }
UInt16 PlayReference(const SeqEvent* e)
{
    UInt16 r;
    // Copied bytewise, since the two data bytes need not be aligned for a 16-bit read.
    std::memcpy(&r, &e->data[0], sizeof r);
    return r;
}
void SetPlayReference(SeqEvent* e, UInt16 r) { std::memcpy(&e->data[0], &r, sizeof r); }

// Sub-sections belong to their track: a pasted play of one must name a filled slot of this
// track's table and must not overlap another play of the same sub-section. The pasted plays
// (marked) that fail go; the marks are cleared. True when any went.
bool DropBadPastedPlays(std::vector<UInt8>& body)
{
    TrackRecord* t = gCurrentTrack;
    SubSectionEntry* subs = TrackSubSections(t);
    // The slot number sits above the two lowest bits: reference 0x000D gives 3, and so does 0x800D
    // with the paste mark.
    auto index = [](const SeqEvent* e) { return unsigned(PlayReference(e) & ~kPastedPlayMark) >> 2; };
    // Plays are half-open ranges: one ending at 200 and another starting at 200 do not overlap.
    auto overlaps = [](const SeqEvent* x, const SeqEvent* y) {
        const SInt64 xs = x->tick, xe = xs + NoteDuration(x), ys = y->tick, ye = ys + NoteDuration(y);
        return xs < ye && ys < xe;
    };
    std::vector<size_t> plays;
    for (size_t off = 0; off < body.size(); off += SizeOf(At(body, off)))
        if (IsSectionPlay(At(body, off))) plays.push_back(off);
    if (plays.empty()) return false;
    std::vector<bool> drop(plays.size(), false);
    // Unmarked plays are the track's own and are not dropped. Plays already dropped no longer
    // count, so of two pasted plays of one sub-section at 0..100 and 50..150 the first goes,
    // because it meets the second, and the second stays.
    for (size_t i = 0; i < plays.size(); ++i) {
        const SeqEvent* e = At(body, plays[i]);
        if (!(PlayReference(e) & kPastedPlayMark)) continue;
        const unsigned n = index(e);
        bool bad = n >= t->subCount || !subs[n].section.get();
        for (size_t j = 0; j < plays.size() && !bad; ++j)
            bad = j != i && !drop[j] && index(At(body, plays[j])) == n && overlaps(e, At(body, plays[j]));
        drop[i] = bad;
    }
    std::vector<UInt8> kept;
    kept.reserve(body.size());
    bool any = false;
    size_t p = 0;
    for (size_t off = 0; off < body.size();) {
        const UInt32 size = SizeOf(At(body, off));
        // `plays` holds ascending offsets, so a single index `p` keeps step with the walk over the
        // body.
        const bool isPlay = p < plays.size() && plays[p] == off;
        if (isPlay && drop[p]) {
            any = true;
        } else {
            const size_t at = kept.size();
            kept.insert(kept.end(), body.begin() + off, body.begin() + off + size);
            if (isPlay) {
                auto* e = reinterpret_cast<SeqEvent*>(kept.data() + at);
                SetPlayReference(e, PlayReference(e) & ~kPastedPlayMark);
            }
        }
        if (isPlay) ++p;
        off += size;
    }
    body = std::move(kept);
    return any;
}

}  // namespace

OSErr PasteEventList(const std::vector<UInt8>& source, SInt32 a, SInt32 b, bool replace)
{
    const SInt32 at = SelStart();
    if (b <= a) return noErr;
    if (EnsureTrackEventList() != noErr) return memFullErr;
    if (replace) {
        // ClearSelectionInTrack works on the global selection and filter. Both are borrowed for
        // the destination range and restored before the error is tested, so a failed clear leaves
        // the user's selection as it was.
        const TimeRecord keepStart = gSelectionStart, keepEnd = gSelectionEnd;
        const EventFilter keep = gEditEventFilter;
        gEditEventFilter = IsEventEditable;
        SetTimeSelection(at, at + (b - a));
        const OSErr err = ClearSelectionInTrack(0);
        gEditEventFilter = keep;
        gSelectionStart = keepStart;
        gSelectionEnd = keepEnd;
        if (err != noErr) return err;
    }
    std::vector<UInt8> body;
    if (!CurrentBody(&body)) return paramErr;
    // With a = 480 and the selection at 1920, delta is 1440, and a source event at 500 lands at
    // 1940.
    const SInt64 delta = SInt64(at) - a;
    std::vector<UInt8> inserted;
    inserted.reserve(source.size());
    SInt64 last = 0;
    // 8 bytes is the smallest record, so a shorter remainder at the end of the source is not read.
    for (size_t off = 0; off + 8 <= source.size(); off += SizeOf(At(source, off))) {
        const SeqEvent* e = At(source, off);
        const SInt32 t = SInt32(e->tick);
        if (t < a || t >= b) continue;
        AppendAt(inserted, e, SInt64(t) + delta);
        auto* n = reinterpret_cast<SeqEvent*>(inserted.data() + inserted.size() - SizeOf(e));
        if (IsSectionPlay(n)) SetPlayReference(n, PlayReference(n) | kPastedPlayMark);
        // For notes and sub-section plays the end counts, not the start, so that the track will
        // cover their whole duration.
        last = std::max<SInt64>(last, SInt64(n->tick) + (IsNote(n) || (n->status & 0xF0) == 0x50 ? NoteDuration(n) : 0));
    }
    if (inserted.empty()) return noErr;
    // Both lists are in time order; only the pasted range interleaves, pasted events after the
    // track's own at one tick.
    const UInt32 lowTick = At(inserted, 0)->tick;
    UInt32 highTick = 0;
    for (size_t off = 0; off < inserted.size(); off += SizeOf(At(inserted, off)))
        highTick = std::max<UInt32>(highTick, At(inserted, off)->tick);
    // With pasted events from tick 100 to 200, the track's events up to and including 100 are
    // copied in one block, as are those after 200. The record-by-record merge handles what lies
    // between.
    size_t i = 0;
    while (i < body.size() && At(body, i)->tick <= lowTick) i += SizeOf(At(body, i));
    size_t stop = i;
    while (stop < body.size() && At(body, stop)->tick <= highTick) stop += SizeOf(At(body, stop));
    std::vector<UInt8> merged;
    merged.reserve(body.size() + inserted.size());
    merged.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(i));
    size_t j = 0;
    while (i < stop || j < inserted.size()) {
        // The `<=` puts the track's own event first at equal ticks.
        const bool takeOwn = j >= inserted.size() || (i < stop && At(body, i)->tick <= At(inserted, j)->tick);
        if (takeOwn) {
            const UInt32 size = SizeOf(At(body, i));
            merged.insert(merged.end(), body.begin() + i, body.begin() + i + size);
            i += size;
        } else {
            const UInt32 size = SizeOf(At(inserted, j));
            merged.insert(merged.end(), inserted.begin() + j, inserted.begin() + j + size);
            j += size;
        }
    }
    merged.insert(merged.end(), body.begin() + static_cast<std::ptrdiff_t>(stop), body.end());
    // A refused play is reported, but the rest of the paste is still stored.
    if (DropBadPastedPlays(merged)) ReportError(kOverlappingSubSectionErr);
    const OSErr err = StoreCurrent(merged);
    if (err == noErr) ExtendTrackLength(static_cast<SInt32>(std::min<SInt64>(last, 0x7FFFFFFE)));
    return err;
}

SInt32 LaneValueToTempo(SInt32 value)
{
    // Adding 8192, half the divisor, rounds to nearest, and the 64-bit product cannot overflow. A
    // value of 8192 gives 1200 (120.0 BPM) and 16383 gives 2400; 0 is raised to the minimum of 120
    // (12.0 BPM).
    const SInt32 tempo = static_cast<SInt32>((SInt64(value) * 2400 + 8192) / 16384);
    return std::clamp<SInt32>(tempo, 120, 4500);
}
