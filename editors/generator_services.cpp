// Least forms of the editors' operations that the rhythm generators run (see generator_services.h).

#include "editors/generator_services.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstring>
#include <vector>

#include "editors/edit_services.h"
#include "editors/menu_services.h"
#include "midi/Transport.h"
#include "midi/undo_services.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/RandomValues.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"

UInt8 gStepVelocity = 100;
UInt8 gSelectedNoteLow = 0;
UInt8 gSelectedNoteHigh = 127;
UInt8 gGrooveSwing = 50;

// The mask drops the channel, so 0x90 to 0x9F all pass. A note-on with velocity 0 is a note-off by
// MIDI convention and is refused, as is a null pointer.
bool IsNoteEvent(const SeqEvent* e) { return e && (e->status & 0xF0) == 0x90 && e->data[1] != 0; }

namespace {

// Copies a list up to its validated length, end marker included; a null handle gives no bytes.
// Working on a copy lets the callers resize the handle later without losing what they read.
std::vector<UInt8> ListBytes(Handle h)
{
    if (!h) return {};
    const UInt32 n = ValidateEventList(reinterpret_cast<UInt8*>(*h), static_cast<UInt32>(GetHandleSize(h)));
    return std::vector<UInt8>(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + n);
}

// Puts a list's bytes into the current track's own handle (the handle stays the same, since the
// generators keep take lists by handle).
void StoreTrackList(const std::vector<UInt8>& bytes)
{
    Handle list = gCurrentTrack->events.get();
    if (!list) return;
    SetHandleSize(list, static_cast<Size>(bytes.size()));
    // The size is read back to see whether the resize took effect. If it did not, the copy below
    // would run past the block, so the track keeps its bytes and the function leaves early.
    if (GetHandleSize(list) != static_cast<Size>(bytes.size())) return;
    std::memcpy(*list, bytes.data(), bytes.size());
    UpdateEventBytes();
}

// One whole event with all its bytes. Events differ in size, so they can't be sorted in place as
// an array; each gets its own buffer and the buffers are reordered instead.
struct Item {
    std::vector<UInt8> bytes;
};

// The events of a list as records, for operations that reorder.
std::vector<Item> Split(const std::vector<UInt8>& list)
{
    std::vector<Item> items;
    size_t o = 0;
    while (o + kEndMarkerSize <= list.size()) {
        const auto* e = reinterpret_cast<const SeqEvent*>(list.data() + o);
        // Tick 0 marks the end of the list, which is why the edits here never let an event's tick
        // fall below 1.
        if (UInt32(e->tick) == 0) break;
        const UInt32 n = EventSize(e);
        // A size of 0 would keep the loop at the same offset for ever, and a size past the end
        // would copy foreign bytes.
        if (n == 0 || o + n > list.size()) break;
        items.push_back(Item{std::vector<UInt8>(list.begin() + static_cast<long>(o), list.begin() + static_cast<long>(o + n))});
        o += n;
    }
    return items;
}

// Packs records back into one list in tick order and closes it with a zeroed end marker. The sort
// is stable: events at the same tick keep the order they had in the vector, so a controller placed
// before a note at that tick still comes before it.
std::vector<UInt8> Join(std::vector<Item>& items)
{
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return UInt32(reinterpret_cast<const SeqEvent*>(a.bytes.data())->tick) <
               UInt32(reinterpret_cast<const SeqEvent*>(b.bytes.data())->tick);
    });
    std::vector<UInt8> out;
    for (const Item& i : items) out.insert(out.end(), i.bytes.begin(), i.bytes.end());
    out.resize(out.size() + kEndMarkerSize, 0);
    return out;
}

// The pointer goes into the item's own buffer: writes through it change the record, and it must
// not be used to reach past that one event.
SeqEvent* Ev(Item& i) { return reinterpret_cast<SeqEvent*>(i.bytes.data()); }

// The range is half open: with a selection from 480 to 960, an event at 480 is in and one at 960
// is out, so adjoining selections never share an event.
bool InSelection(const SeqEvent* e)
{
    const SInt32 t = static_cast<SInt32>(UInt32(e->tick));
    return t >= SInt32(gSelectionStart.tick) && t < SInt32(gSelectionEnd.tick);
}

// Every accepted event of the selection of the current track, edited by `edit` (false removes it).
template <typename Edit>
void EditAccepted(Edit edit)
{
    if (!gCurrentTrack || !gCurrentTrack->events.get()) return;
    // Announced before the list is read and rewritten; the matching edited notice follows once the
    // new bytes are stored.
    NotifyTrackChangedWhilePlaying();
    std::vector<Item> items = Split(ListBytes(gCurrentTrack->events.get()));
    std::vector<Item> kept;
    for (Item& i : items) {
        SeqEvent* e = Ev(i);
        // The selection and the filters are tested on the event as it was, before the edit may
        // move it. Events that fail either test skip the edit and are kept unchanged.
        if (InSelection(e) && EditFilterAccepts(e)) {
            if (!edit(e)) continue;
        }
        kept.push_back(std::move(i));
    }
    // The edit may have changed ticks, so the records are sorted again here; an edit callback need
    // not care about order.
    StoreTrackList(Join(kept));
    NotifyTrackEventsEdited();
}

// Rounds a tick to the nearest grid line, counting lines from the start of its bar, so the grid
// begins afresh in each bar even where the bar's length is no multiple of it. The grid must be
// above 0, since it divides.
SInt32 NearestGrid(SInt32 tick, SInt32 grid)
{
    SInt32 bars = 0, into = 0;
    TicksToBarAndRemainder(tick, &bars, &into);
    // Half a step rounds up: with a grid of 120, a remainder of 59 gives n = 0 and one of 60 gives
    // n = 1, which moves the tick 60 later.
    const SInt32 n = (into + grid / 2) / grid;
    return tick - into + n * grid;
}

}  // namespace

// A filter that is not set accepts everything, so with neither set the time selection alone
// decides.
bool EditFilterAccepts(const SeqEvent* e)
{
    return (!gEditEventFilter || gEditEventFilter(e)) && (!gEditNoteFilter || gEditNoteFilter(e));
}

void SeekEventToSelectionStart()
{
    SeqEvent* events = GetTrackEvents();
    gEventCursor = events ? FindEventAtOrAfter(events, gSelectionStart.tick) : nullptr;
}

void ClearSelectionRange(SInt32 end)
{
    const SInt32 stop = end ? end : SInt32(gSelectionEnd.tick);
    // Returning false removes the event, so those before the stop go. Only events in the selection
    // get here: an end beyond the selection's end removes nothing more than the selection holds.
    EditAccepted([stop](SeqEvent* e) { return static_cast<SInt32>(UInt32(e->tick)) >= stop; });
}

void MoveCurrentEvent(SInt32 tick)
{
    Handle list = gCurrentTrack ? gCurrentTrack->events.get() : nullptr;
    // A cursor on the end marker (tick 0) has no event to move, and moving the marker would leave
    // the list without its end.
    if (!list || !gEventCursor || UInt32(gEventCursor->tick) == 0) return;
    if (tick < 1) tick = 1;
    const UInt32 offset = GetEventCursorOffset();
    const UInt32 size = EventSize(gEventCursor);
    // The event is copied out and its offset noted first, because the cursor points into the
    // handle's block, which may move when the list is stored.
    std::vector<UInt8> moved(reinterpret_cast<UInt8*>(gEventCursor), reinterpret_cast<UInt8*>(gEventCursor) + size);
    reinterpret_cast<SeqEvent*>(moved.data())->tick = static_cast<UInt32>(tick);
    std::vector<UInt8> bytes = ListBytes(list);
    bytes.erase(bytes.begin() + offset, bytes.begin() + offset + size);
    // After the events at that tick, as an insertion does.
    size_t at = 0;
    // The event is already out of the bytes, so it can't be counted against itself. The walk stops
    // at the first later event or at the end marker: moving to 480 among events at 240, 480 and
    // 600 inserts before the one at 600.
    while (at + kEndMarkerSize <= bytes.size()) {
        const auto* e = reinterpret_cast<const SeqEvent*>(bytes.data() + at);
        if (UInt32(e->tick) == 0 || static_cast<SInt32>(UInt32(e->tick)) > tick) break;
        at += EventSize(e);
    }
    bytes.insert(bytes.begin() + static_cast<long>(at), moved.begin(), moved.end());
    StoreTrackList(bytes);
    // The cursor stays where the moved event was, so a walk goes on with the event after it.
    SetEventCursorOffset(offset);
}

OSErr RevalidateTrackEvents()
{
    Handle list = gCurrentTrack ? gCurrentTrack->events.get() : nullptr;
    if (!list) return noErr;
    const UInt32 n = ValidateEventList(reinterpret_cast<UInt8*>(*list), static_cast<UInt32>(GetHandleSize(list)));
    // A validated length of 0 means no usable list was found; the handle is then left at its size
    // and the error returned.
    if (n == 0) return paramErr;
    // Bytes beyond the validated length are cut off, so that the handle's size and the list's
    // length agree.
    if (static_cast<Size>(n) != GetHandleSize(list)) SetHandleSize(list, n);
    UpdateEventBytes();
    return noErr;
}

// Both lists are read into copies before dest is resized, so src and dest may be the same handle.
// Dest need not belong to the current track, and no track state is refreshed here; a caller that
// passes a track's list has to do that.
OSErr CopyEventRange(Handle dest, Handle src, SInt32 start, SInt32 end, SInt32 offset)
{
    if (!dest || !src) return paramErr;
    // The events taken, in the source's order; appended as they are when they come in order
    // after the destination's last event (as a splice of consecutive ranges does), else merged.
    const std::vector<UInt8> from = ListBytes(src);
    std::vector<UInt8> taken;
    bool ordered = true;
    UInt32 last = 0;
    for (size_t o = 0; o + kEndMarkerSize <= from.size();) {
        const auto* e = reinterpret_cast<const SeqEvent*>(from.data() + o);
        const UInt32 n = EventSize(e);
        if (UInt32(e->tick) == 0 || n == 0 || o + n > from.size()) break;
        const SInt32 t = static_cast<SInt32>(UInt32(e->tick));
        if (t >= start && t < end) {
            // A shift to before the start is held at tick 1, since 0 would read as the end marker:
            // an event at 100 with an offset of -240 lands on 1.
            const UInt32 at = static_cast<UInt32>(std::max(1, t + offset));
            ordered = ordered && at >= last;
            last = at;
            taken.insert(taken.end(), from.begin() + static_cast<long>(o), from.begin() + static_cast<long>(o + n));
            reinterpret_cast<SeqEvent*>(taken.data() + taken.size() - n)->tick = at;
        }
        o += n;
    }
    std::vector<UInt8> bytes = ListBytes(dest);
    UInt32 destLast = 0;
    size_t used = 0;
    for (size_t o = 0; o + kEndMarkerSize <= bytes.size();) {
        const auto* e = reinterpret_cast<const SeqEvent*>(bytes.data() + o);
        const UInt32 n = EventSize(e);
        if (UInt32(e->tick) == 0 || n == 0 || o + n > bytes.size()) break;
        // Disorder already present in dest also clears the flag, which sends the whole list
        // through the sorting path.
        ordered = ordered && UInt32(e->tick) >= destLast;
        destLast = UInt32(e->tick);
        o += n;
        used = o;
    }
    // With nothing taken, the last tick of dest stands in, so the test below passes and dest gets
    // its own events back.
    const UInt32 firstTaken = taken.empty() ? destLast : UInt32(reinterpret_cast<const SeqEvent*>(taken.data())->tick);
    if (ordered && firstTaken >= destLast) {
        // Cutting to the used length drops the old end marker; left in place, it would hide the
        // events appended after it. A new one closes the list.
        bytes.resize(used);
        bytes.insert(bytes.end(), taken.begin(), taken.end());
        bytes.resize(bytes.size() + kEndMarkerSize, 0);
    } else {
        std::vector<Item> out = Split(bytes);
        // The taken events go in after those of dest, so the stable sort puts them last among
        // events at the same tick.
        for (Item& i : Split(taken)) out.push_back(std::move(i));
        bytes = Join(out);
    }
    SetHandleSize(dest, static_cast<Size>(bytes.size()));
    if (MemError() != noErr) return MemError();
    std::memcpy(*dest, bytes.data(), bytes.size());
    return noErr;
}

void CleanUpSeam(SInt32 start, SInt32 end)
{
    Handle list = gCurrentTrack ? gCurrentTrack->events.get() : nullptr;
    if (!list) return;
    // The splice point is taken as the middle of the range, so callers give a range centred on it:
    // 400 to 560 puts the seam at 480.
    const SInt32 seam = start + (end - start) / 2;
    // The notes still sounding at the seam, and those that start from it to the end of the range.
    std::vector<SeqEvent*> sounding, starting;
    const UInt32 size = ValidateEventList(reinterpret_cast<UInt8*>(*list), static_cast<UInt32>(GetHandleSize(list)));
    for (UInt32 o = 0; o + kEndMarkerSize <= size;) {
        auto* e = reinterpret_cast<SeqEvent*>(*list + o);
        if (UInt32(e->tick) == 0) break;
        o += EventSize(e);
        if (!IsNoteEvent(e)) continue;
        const SInt32 t = static_cast<SInt32>(UInt32(e->tick));
        // A note that ends exactly on the seam is not sounding there: one at 400 lasting 80 is
        // left alone with the seam at 480, one lasting 100 is taken.
        if (t < seam && t + static_cast<SInt32>(NoteDuration(e)) > seam) sounding.push_back(e);
        if (t >= seam && t < end) starting.push_back(e);
    }
    // A sounding note ends where the last note of its key that starts before its end begins.
    for (SeqEvent* a : sounding) {
        const SInt32 ta = static_cast<SInt32>(UInt32(a->tick));
        // The end is worked out once, before any cut, so each later note is compared with the
        // original length. For a note from 400 to 520 and notes of its key at 480 and 500, the
        // length becomes 80, then 100.
        const SInt32 ends = ta + static_cast<SInt32>(NoteDuration(a));
        for (const SeqEvent* b : starting) {
            const SInt32 tb = static_cast<SInt32>(UInt32(b->tick));
            if (b->data[0] == a->data[0] && tb < ends) SetNoteDuration(a, static_cast<UInt32>(std::max(1, tb - ta)));
        }
    }
}

void RemoveDuplicateNotes(UInt8 window)
{
    SInt32 last[128];
    // Far enough before the first tick that the first note of each key is always kept, whatever
    // the window.
    std::fill(std::begin(last), std::end(last), -100000);
    EditAccepted([&](SeqEvent* e) {
        const SInt32 t = static_cast<SInt32>(UInt32(e->tick));
        const UInt8 key = e->data[0] & 0x7F;
        // The distance is measured from the last note kept, not the last one seen. With a window
        // of 6, notes at 100, 105 and 110 lose only the one at 105: the third is 10 from the
        // first. A window of 0 removes only notes at the same tick.
        if (t - last[key] <= window) return false;
        last[key] = t;
        return true;
    });
}

void HumanFeelEdit(const HumanFeelRecord& r)
{
    // At least 1, because the grid divides in NearestGrid.
    const SInt32 grid = std::max<SInt32>(1, r.noteValue);
    EditAccepted([&](SeqEvent* e) {
        const SInt32 t = static_cast<SInt32>(UInt32(e->tick));
        const SInt32 target = NearestGrid(t, grid);
        // At 50 percent a note at 100 with its grid line at 120 goes to 110; at 100 percent it
        // lands on the line before the random spread is added.
        SInt32 moved = t + (target - t) * r.percentage / 100;
        moved += RandomSymmetric(grid * r.spread / 1000 + 1);
        e->tick = static_cast<UInt32>(std::max(1, moved));
        const SInt32 v = e->data[1] & 0x7F;
        // With a spread of 300 and a centre of 100, a velocity of 60 gains 40 * 300 / 1200 = 10.
        // The lower bound is 1 because velocity 0 would turn the note into a note-off.
        e->data[1] = static_cast<UInt8>(std::clamp<SInt32>(v + (r.centre - v) * r.spread / 1200, 1, 127));
        const SInt32 d = static_cast<SInt32>(NoteDuration(e));
        // Capped so that a length reaches the grid at most and never overshoots it: at 50 percent
        // a length of 60 on a grid of 120 becomes 90.
        const SInt32 pull = std::min<SInt32>(r.durationPercent, 100);
        SetNoteDuration(e, static_cast<UInt32>(std::max(1, d + (grid - d) * pull / 100)));
        return true;
    });
}

namespace {

// Works on copies of the track's events and leaves the track as it is; only the accepted ones go
// into the new list. That list belongs to the caller, who must dispose of it. An empty pattern or
// a span of 0 or less gives null.
Handle Grooved(const std::vector<GrooveNote>& pattern, SInt32 span, const GrooveRecord& r)
{
    if (pattern.empty() || span <= 0 || !gCurrentTrack || !gCurrentTrack->events.get()) return nullptr;
    std::vector<Item> out;
    const SInt32 from = gSelectionStart.tick;
    for (Item& i : Split(ListBytes(gCurrentTrack->events.get()))) {
        SeqEvent* e = Ev(i);
        if (!InSelection(e) || !EditFilterAccepts(e)) continue;
        const SInt32 t = static_cast<SInt32>(UInt32(e->tick));
        const SInt32 cycle = (t - from) / span;
        const SInt32 into = (t - from) % span;
        const GrooveNote* best = &pattern.front();
        SInt32 bestDistance = 0x7FFFFFFF, bestTick = 0;
        for (const GrooveNote& g : pattern)
            for (SInt32 c : {cycle - 1, cycle, cycle + 1}) {
                const SInt32 at = c * span + g.tick;
                const SInt32 d = std::abs(at - into);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = &g;
                    bestTick = at;
                }
            }
        const SInt32 target = from + bestTick;
        e->tick = static_cast<UInt32>(std::max(1, t + (target - t) * r.timing / 100));
        const SInt32 v = e->data[1] & 0x7F;
        // A percentage of 0 keeps the note's own velocity and 100 takes the pattern note's; the
        // length below is blended the same way.
        e->data[1] = static_cast<UInt8>(std::clamp<SInt32>(v + (best->velocity - v) * r.velocity / 100, 1, 127));
        const SInt32 d = static_cast<SInt32>(NoteDuration(e));
        SetNoteDuration(e, static_cast<UInt32>(std::max(1, d + (best->duration - d) * r.duration / 100)));
        out.push_back(std::move(i));
    }
    if (out.empty()) return nullptr;
    std::vector<UInt8> bytes = Join(out);
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    if (h) std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

}  // namespace

Handle ApplyGroovePattern(const GrooveNote* notes, int count, SInt32 span, const GrooveRecord& record)
{
    return Grooved(std::vector<GrooveNote>(notes, notes + std::max(0, count)), span, record);
}

Handle ApplyTrackGroove(UInt8 trackNumber, const GrooveRecord& record)
{
    TrackRecord* partner = GetTrackRecordByNumber(trackNumber);
    if (!partner || !partner->events.get()) return nullptr;
    std::vector<GrooveNote> pattern;
    for (Item& i : Split(ListBytes(partner->events.get()))) {
        SeqEvent* e = Ev(i);
        // The edit filters are not asked about the partner's events: they say which notes are
        // changed, while every note of the partner in the selection shapes the groove.
        if (!IsNoteEvent(e) || !InSelection(e)) continue;
        pattern.push_back(GrooveNote{static_cast<SInt32>(UInt32(e->tick)) - SInt32(gSelectionStart.tick), e->data[1],
                                     static_cast<SInt32>(NoteDuration(e))});
    }
    return Grooved(pattern, SInt32(gSelectionEnd.tick) - SInt32(gSelectionStart.tick), record);
}

void DurationEdit(const DurationRecord& r)
{
    if (!gCurrentTrack || !gCurrentTrack->events.get()) return;
    std::vector<Item> items = Split(ListBytes(gCurrentTrack->events.get()));
    for (size_t k = 0; k < items.size(); ++k) {
        SeqEvent* e = Ev(items[k]);
        if (!InSelection(e) || !EditFilterAccepts(e)) continue;
        SInt32 d = static_cast<SInt32>(NoteDuration(e));
        if (r.mode == 2) {
            const SInt32 t = static_cast<SInt32>(UInt32(e->tick));
            for (size_t n = k + 1; n < items.size(); ++n) {
                const SeqEvent* next = Ev(items[n]);
                const SInt32 tn = static_cast<SInt32>(UInt32(next->tick));
                // Only a strictly later start counts, so notes of a chord don't cut each other to
                // nothing: with notes at 100, 100 and 220, the first two both last 120. The next
                // note may lie outside the selection or be refused by the filters; a note with
                // none after it keeps its length.
                if (IsNoteEvent(next) && tn > t) {
                    d = tn - t;
                    break;
                }
            }
        } else {
            d = d * r.percent / 100;
        }
        SetNoteDuration(e, static_cast<UInt32>(std::max<SInt32>({1, r.limit, d})));
    }
    NotifyTrackChangedWhilePlaying();
    StoreTrackList(Join(items));
    NotifyTrackEventsEdited();
}

SInt32 CurrentGrooveSwing() { return gGrooveSwing; }

namespace {

// The General MIDI percussion names, keys 35..81.
const char* const kDrumNames[] = {
    "Acoustic Bass Drum", "Bass Drum 1", "Side Stick", "Acoustic Snare", "Hand Clap", "Electric Snare",
    "Low Floor Tom", "Closed Hi-Hat", "High Floor Tom", "Pedal Hi-Hat Foot", "Low Tom", "Open Hi-Hat",
    "Low-Mid Tom", "Hi-Mid Tom", "Crash Cymbal 1", "High Tom", "Ride Cymbal 1", "Chinese Cymbal",
    "Ride Bell", "Tambourine", "Splash Cymbal", "Cowbell", "Crash Cymbal 2", "Vibraslap",
    "Ride Cymbal 2", "Hi Bongo", "Low Bongo", "Mute Hi Conga", "Open Hi Conga", "Low Conga",
    "High Timbale", "Low Timbale", "High Agogo", "Low Agogo", "Cabasa", "Maracas",
    "Short Whistle", "Long Whistle", "Short Guiro", "Long Guiro", "Claves", "Hi Wood Block",
    "Low Wood Block", "Mute Cuica", "Open Cuica", "Mute Triangle", "Open Triangle",
};

// One map serves every drum track. It is built once and then kept, with its mode and key flags,
// when the current track changes.
DrumMapState gDrumMap;
bool gDrumMapBuilt = false;

// Only the name is put in upper case, so the words must be given in upper case to match. A null
// word matches nothing, which lets callers leave out the second word or a qualifier.
bool Contains(const char* name, const char* word)
{
    if (!word || !*word) return false;
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find(word) != std::string::npos;
}

}  // namespace

DrumMapState* CurrentDrumMap(bool build)
{
    if (!gCurrentTrack || gCurrentTrack->generatorType != 4) return nullptr;
    if (!gDrumMapBuilt && build) {
        gDrumMap = DrumMapState{};
        for (int k = 0; k < static_cast<int>(std::size(kDrumNames)); ++k) {
            DrumLane& lane = gDrumMap.lanes[gDrumMap.laneCount++];
            lane.key = static_cast<UInt8>(35 + k);
            std::snprintf(lane.name, sizeof lane.name, "%s", kDrumNames[k]);
        }
        gDrumMapBuilt = true;
    }
    return gDrumMapBuilt ? &gDrumMap : nullptr;
}

int FindDrumLanesByName(int wanted, const char* word1, const char* word2, const char* qualifier1,
                        const char* qualifier2, bool taken[128], UInt8* keys)
{
    DrumMapState* map = CurrentDrumMap(true);
    if (!map) return 0;
    std::vector<UInt8> matches;
    for (int i = 0; i < map->laneCount; ++i) {
        const DrumLane& lane = map->lanes[i];
        if (taken[lane.key]) continue;
        if (!Contains(lane.name, word1) && !Contains(lane.name, word2)) continue;
        // The qualifiers narrow the matches only when at least one is given; with both null, the
        // name words alone decide.
        if ((qualifier1 || qualifier2) && !Contains(lane.name, qualifier1) && !Contains(lane.name, qualifier2)) continue;
        matches.push_back(lane.key);
    }
    int found = 0;
    // Each drawn key leaves the matches, so no lane comes twice, and the loop ends early when they
    // run out: with 4 wanted and 2 matches the result is 2. The keys array needs room for the
    // wanted number.
    while (found < wanted && !matches.empty()) {
        const SInt32 i = RandomIndex(static_cast<SInt32>(matches.size()));
        keys[found++] = matches[static_cast<size_t>(i)];
        taken[matches[static_cast<size_t>(i)]] = true;
        matches.erase(matches.begin() + i);
    }
    return found;
}

void SetPlayRangeToSelection()
{
    gPlayRangeStart = gSelectionStart;
    gPlayRangeEnd = gSelectionEnd;
    SetPlayRangeFromSelection();
}

void ReconcileTransportRequests() { ReconcileTransport(); }

