// Quantize over the time selection: the grid, the grooves and a reference track.

#include "editors/quantize/Quantize.h"

#include "editors/sequence/EditTargets.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "editors/generator_services.h"
#include "shell/ErrorReporter.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"
#include "editors/quantize/GrooveStore.h"
#include "editors/quantize/TrackItems.h"

// Moves note starts, ends, durations and velocities inside the time selection toward a
// bar-relative grid, a stored groove or the notes of a reference track. QuantizeSelectedTracks
// walks the selected tracks and calls QuantizeTrack, which picks the method by mode and works on
// the current track. Both methods copy the event list out into separate items, edit notes through
// pointers into that copy, and write the whole list back sorted. The current track, selection and
// edit filter are shared globals, so they must be set before a call, and code that switches them
// puts them back.
std::vector<TrackItem> TrackItems()
{
    std::vector<TrackItem> items;
    Handle h = gCurrentTrack ? gCurrentTrack->events.get() : nullptr;
    if (!h) return items;
    const auto* base = reinterpret_cast<const UInt8*>(*h);
    const UInt32 size = ValidateEventList(base, static_cast<UInt32>(GetHandleSize(h)));
    UInt32 o = 0;
    // Each step needs room for at least an end marker, and the walk ends at tick 0, at an event of
    // unknown size or at one that would run past the validated size, so every copied item is a
    // complete event.
    while (o + kEndMarkerSize <= size) {
        const auto* e = reinterpret_cast<const SeqEvent*>(base + o);
        if (UInt32(e->tick) == 0) break;
        const UInt32 n = EventSize(e);
        if (n == 0 || o + n > size) break;
        items.push_back(TrackItem{std::vector<UInt8>(base + o, base + o + n)});
        o += n;
    }
    return items;
}

// Replaces the current track's event list with the items, which are reordered in place. Pointers
// taken into the vector beforehand no longer point at the same events afterwards.
void StoreTrackItems(std::vector<TrackItem>& items)
{
    Handle h = gCurrentTrack ? gCurrentTrack->events.get() : nullptr;
    if (!h) return;
    // Moved notes may have passed other events, so the list is sorted again. The sort is stable,
    // which keeps events sharing a tick in their earlier order.
    std::stable_sort(items.begin(), items.end(), [](const TrackItem& a, const TrackItem& b) { return a.tick() < b.tick(); });
    Size total = kEndMarkerSize;
    for (const TrackItem& i : items) total += static_cast<Size>(i.bytes.size());
    SetHandleSize(h, total);
    // If the handle did not take the new size, nothing is written and the stored list is left as
    // it was.
    if (GetHandleSize(h) != total) return;
    // The handle is dereferenced only after resizing, because SetHandleSize may move the block.
    auto* out = reinterpret_cast<UInt8*>(*h);
    SInt32 latest = 0;
    for (TrackItem& i : items) {
        std::memcpy(out, i.bytes.data(), i.bytes.size());
        out += i.bytes.size();
        if (IsNoteEvent(i.event())) latest = std::max<SInt32>(latest, i.tick() + static_cast<SInt32>(NoteDuration(i.event())));
    }
    // The zeroed marker has tick 0, which is where TrackItems stops reading.
    std::memset(out, 0, kEndMarkerSize);
    UpdateEventBytes();
    // The track only ever grows here: a note ending past the track's length extends it, while
    // earlier endings leave the length alone.
    if (latest > GetTrackLength()) ExtendTrackLength(latest);
}

QuantizeSettings gQuantizeSettings;
// Greatest distance in ticks from the first note of a chord to its other notes. With 48, starts at
// 100 and 140 group together, but 160 opens a new group even though it is only 20 after 140.
UInt8 gChordWindow = 48;

namespace {

// Tick lengths at 240 a quarter, longest first; NoteValueTicks scales them to other resolutions.
constexpr SInt32 kNoteValues[kNoteValueCount] = {960, 720, 640, 480, 360, 320, 240, 180, 160,
                                                 120, 90,  80,  60,  45,  40,  30,  20,  15};
// Note durations are 24 bits wide.
constexpr SInt32 kLongestDuration = 0xFFFFFF;

// The range is half open: a note exactly on the selection's end is left out.
bool InSelection(SInt32 t) { return t >= SInt32(gSelectionStart.tick) && t < SInt32(gSelectionEnd.tick); }

// The notes of the selection that the edit filters accept, in time order.
std::vector<TrackItem*> SelectedNotes(std::vector<TrackItem>& items)
{
    // The pointers refer into the caller's vector, so it must not be resized or sorted while they
    // are in use.
    std::vector<TrackItem*> notes;
    for (TrackItem& i : items)
        if (IsNoteEvent(i.event()) && InSelection(i.tick()) && EditFilterAccepts(i.event())) notes.push_back(&i);
    return notes;
}

// Goes the given percentage of the way to the target: from 100 toward 120 at strength 50 gives
// 110.
SInt32 ApplyStrength(SInt32 t, SInt32 target, SInt16 strength)
{
    if (strength == 100) return target;
    return t + RoundDiv(SInt64(target - t) * strength, 100);
}

// Starts are held at 1 or later, since an event with tick 0 would read as the end marker and cut
// off the rest of the list.
void SetStart(TrackItem& i, SInt32 tick) { i.event()->tick = static_cast<UInt32>(std::max<SInt32>(1, tick)); }

// Groups of notes whose starts lie within the chord window of the group's first note.
template <typename Fn>
void ForEachChord(std::vector<TrackItem*>& notes, Fn fn)
{
    // Needs the notes in time order. The callback may move notes a to b - 1, because grouping
    // continues with notes it has not touched yet.
    for (size_t a = 0; a < notes.size();) {
        size_t b = a + 1;
        while (b < notes.size() && notes[b]->tick() - notes[a]->tick() <= gChordWindow) ++b;
        fn(a, b);
        a = b;
    }
}

}  // namespace

// Rounds to the nearest integer with halves away from zero, so 5 / 2 gives 3 and -5 / 2 gives -3.
// The divisor must be positive.
SInt32 RoundDiv(SInt64 n, SInt64 d)
{
    const SInt64 q = (std::llabs(n) * 2 + d) / (2 * d);
    return static_cast<SInt32>(n < 0 ? -q : q);
}

SInt32 NoteValueTicks(int index, SInt32 ppq)
{
    if (index < 0 || index >= kNoteValueCount || ppq <= 0) return 0;
    // The division drops fractions: 15 at 120 a quarter becomes 7. A bad index or resolution gives
    // 0.
    return static_cast<SInt32>(SInt64(kNoteValues[index]) * ppq / 240);
}

int NoteValueIndexOf(SInt32 ticks, SInt32 ppq)
{
    // At low resolutions two values can share a tick count, and the first, longer one wins: at 12
    // a quarter, 45 and 40 both come to 2 ticks and index 13 is returned.
    for (int i = 0; i < kNoteValueCount; ++i)
        if (NoteValueTicks(i, ppq) == ticks) return i;
    return -1;
}

// Swing is the percentage of a pair of grid steps that the first step takes. For a grid of 120, 50
// gives no offset and 66 gives 158 - 120 = 38 ticks; below 50 the offset is negative.
SInt32 SwingOffset(SInt32 grid, SInt32 swing) { return RoundDiv(SInt64(grid) * swing * 2, 100) - grid; }

// Finds where tick t should go, measuring from the start of its bar. With grid 120, triplets on
// and t 170 ticks into the bar, the straight candidate is 120 and the triplet one 160, so 160 wins
// before swing and strength are applied.
SInt32 GridTarget(const QuantizeSettings& s, SInt32 t, SInt32 w)
{
    const SInt32 grid = std::max<SInt32>(1, s.grid);
    SInt32 bars = 0, r = 0;
    TicksToBarAndRemainder(t, &bars, &r);
    const SInt32 barLength = static_cast<SInt32>(gConductorState.ticksPerBar);
    const SInt32 barStart = t - r;
    const SInt32 n = RoundDiv(r, grid);
    SInt32 best = 32767;
    SInt32 choice = r;
    const auto consider = [&](SInt32 candidate) {
        const SInt32 distance = std::abs(candidate - r);
        // A tie goes to the candidate tried later, so a triplet position beats a straight one and
        // the bar's end beats both.
        if (distance <= best) {
            best = distance;
            choice = candidate;
        }
    };
    consider(n * grid);
    if (s.flags2 & kQuantizeTriplets) {
        const SInt32 g3 = (2 * grid) / 3;
        if (g3 > 0) consider(RoundDiv(r, g3) * g3);
    }
    // Lets notes snap to the next bar line when the grid does not divide the bar. In a bar of 840
    // with grid 240, a remainder of 800 goes to 840 rather than 720.
    if (barLength > 0) consider(barLength);
    // Swing falls on the odd grid positions, whichever candidate won.
    if (n & 1) choice += w;
    return ApplyStrength(t, barStart + choice, s.strength);
}

void GridQuantizeTrack(const QuantizeSettings& s, SInt32 w)
{
    std::vector<TrackItem> items = TrackItems();
    std::vector<TrackItem*> notes = SelectedNotes(items);
    if (notes.empty()) return;
    NotifyTrackChangedWhilePlaying();
    if (s.flags & kQuantizeChords) {
        ForEachChord(notes, [&](size_t a, size_t b) {
            SInt64 sum = 0;
            for (size_t k = a; k < b; ++k) sum += notes[k]->tick();
            const SInt32 average = static_cast<SInt32>(sum / SInt64(b - a));
            // The whole chord shifts by one amount, which keeps its spread. Starts 100, 110 and
            // 121 average 110; a target of 120 moves them to 110, 120 and 131.
            const SInt32 delta = GridTarget(s, average, w) - average;
            for (size_t k = a; k < b; ++k) SetStart(*notes[k], notes[k]->tick() + delta);
        });
    } else {
        for (TrackItem* i : notes) {
            const SInt32 start = i->tick();
            const SInt32 end = start + static_cast<SInt32>(NoteDuration(i->event()));
            SInt32 newStart = start;
            if (s.flags & kQuantizeAttacks) newStart = GridTarget(s, start, w);
            SetStart(*i, newStart);
            if (s.flags & kQuantizeReleases) {
                // The duration runs from the start as it now stands to the quantized end, so
                // starts must be set first. An end landing on or before the start leaves a
                // duration of 1.
                const SInt32 d = GridTarget(s, end, w) - i->tick();
                SetNoteDuration(i->event(), static_cast<UInt32>(std::clamp<SInt32>(d, 1, kLongestDuration)));
            }
        }
    }
    StoreTrackItems(items);
    NotifyTrackEventsEdited();
}

// Pulls selected notes toward the groove's nearest notes. Returns false for an empty groove or a
// looped one too short to repeat, and true when there was simply nothing selected.
bool GrooveQuantizeTrack(const QuantizeSettings& s, bool looped, const Groove& groove, SInt32 captureWindow)
{
    if (groove.notes.empty()) return false;
    const SInt32 L = groove.length;
    // A looped groove repeats every L - 1 ticks: a groove shorter than 2 ticks repeats nothing.
    if (looped && L < 2) return false;
    const SInt32 period = L - 1;
    const SInt32 selStart = SInt32(gSelectionStart.tick);
    // Groove ticks count from 1 and are added to the origin. Unlooped, it stays 0, so a reference
    // track's notes keep their own song positions.
    SInt32 origin = 0;
    if (looped) {
        if (s.flags & kQuantizeGrooveAtBar) {
            SInt32 bars = 0, r = 0;
            TicksToBarAndRemainder(selStart, &bars, &r);
            // One tick before the bar, so that groove tick 1 falls exactly on the bar's start.
            origin = selStart - r - 1;
        } else {
            // Repetitions are counted from the song's start: a selection at 1921 with period 960
            // gives origin 1920, putting groove tick 1 at 1921.
            origin = selStart - (selStart % period);
        }
    }
    std::vector<TrackItem> items = TrackItems();
    std::vector<TrackItem*> notes = SelectedNotes(items);
    if (notes.empty()) return true;

    // The groove's notes around a tick (the one before, the one after; across repetitions when
    // looped): the nearer wins, the later on a tie.
    const auto nearest = [&](SInt32 t, SInt32* target, size_t* index) {
        bool haveBefore = false, haveAfter = false;
        SInt32 before = 0, after = 0;
        size_t bi = 0, ai = 0;
        const SInt32 rel = t - origin;
        SInt64 cycle = 0;
        // Rounds down for ticks before the origin as well, so -1 belongs to cycle -1 rather than
        // 0. The neighbouring cycles are searched too, as the nearest note may lie across the
        // seam.
        if (looped) cycle = rel >= 0 ? rel / period : -((-rel + period - 1) / period);
        for (SInt64 c = cycle - 1; c <= cycle + 1; ++c) {
            if (!looped && c != 0) continue;
            for (size_t k = 0; k < groove.notes.size(); ++k) {
                const SInt32 at = static_cast<SInt32>(origin + c * period + groove.notes[k].tick);
                if (at <= t && (!haveBefore || at > before)) before = at, bi = k, haveBefore = true;
                if (at >= t && (!haveAfter || at < after)) after = at, ai = k, haveAfter = true;
            }
        }
        if (!haveBefore && !haveAfter) return false;
        if (haveAfter && (!haveBefore || after - t <= t - before)) *target = after, *index = ai;
        else *target = before, *index = bi;
        return true;
    };
    // The reference velocity and duration: the groove notes within PPQ/32 of the winner.
    const SInt32 near = std::max<SInt32>(1, (gCurrentSection ? SInt32(gCurrentSection->ppq) : 240) / 32);
    const auto reference = [&](size_t index, SInt32* velocity, SInt32* duration) {
        SInt64 v = 0, d = 0, n = 0;
        // The winner is within its own window, so n is at least 1 and the averages never divide by
        // zero.
        for (const QuantizeGrooveNote& g : groove.notes)
            if (std::abs(g.tick - groove.notes[index].tick) <= near) v += g.velocity, d += g.duration, ++n;
        *velocity = static_cast<SInt32>(v / n);
        *duration = static_cast<SInt32>(d / n);
    };

    NotifyTrackChangedWhilePlaying();
    for (size_t a = 0; a < notes.size();) {
        size_t b = a + 1;
        if (s.flags & kQuantizeChords)
            while (b < notes.size() && notes[b]->tick() - notes[a]->tick() <= gChordWindow) ++b;
        TrackItem& lead = *notes[a];
        const SInt32 t = lead.tick();
        SInt32 target = t;
        size_t index = 0;
        if (!nearest(t, &target, &index)) {
            a = b;
            continue;
        }
        // The window is a full width: 60 accepts targets up to 30 ticks away on either side.
        // Beyond that the lead note gets velocity 0 and a mark, and the group is not moved. A
        // window of 0, as QuantizeTrack passes, turns the test off.
        if (captureWindow > 0 && std::abs(target - t) * 2 > captureWindow) {
            lead.event()->data[1] = 0;
            lead.event()->flags |= kEventMarked;
            a = b;
            continue;
        }
        target = ApplyStrength(t, target, s.strength);
        SInt32 refVelocity = 0, refDuration = 0;
        reference(index, &refVelocity, &refDuration);
        for (size_t k = a; k < b; ++k) {
            TrackItem& i = *notes[k];
            // Chord notes move by the lead's shift instead of seeking targets of their own.
            if (s.apply) SetStart(i, i.tick() + (target - t));
            SeqEvent* e = i.event();
            if (s.duration) {
                const SInt32 d = static_cast<SInt32>(NoteDuration(e));
                // Duration and velocity are percentages of the way to the reference: a duration of
                // 100 against 60 at 25 becomes 90.
                const SInt32 nd = d - RoundDiv(SInt64(d - refDuration) * s.duration, 100);
                SetNoteDuration(e, static_cast<UInt32>(std::clamp<SInt32>(nd, 1, kLongestDuration)));
            }
            if (s.velocity) {
                const SInt32 v = e->data[1];
                const SInt32 nv = v - RoundDiv(SInt64(v - refVelocity) * s.velocity, 100);
                // A velocity of 0 would make the note a note-off.
                e->data[1] = static_cast<UInt8>(std::clamp<SInt32>(nv, 1, 127));
            }
        }
        a = b;
    }
    StoreTrackItems(items);
    NotifyTrackEventsEdited();
    return true;
}

namespace {

// The notes of a reference track (its events, length and looping).
bool TrackGroove(UInt8 number, Groove* out)
{
    TrackRecord* t = GetTrackRecordByNumber(number);
    if (!t || !t->events.get()) return false;
    // TrackItems and GetTrackLength read the current track, so the reference track is selected for
    // the reading and the earlier one restored before returning.
    const UInt32 saved = gCurrentTrackNumber;
    SelectTrackNumber(number);
    for (TrackItem& i : TrackItems())
        if (IsNoteEvent(i.event()))
            out->notes.push_back(QuantizeGrooveNote{i.tick(), i.event()->data[1], static_cast<SInt32>(NoteDuration(i.event()))});
    out->length = GetTrackLength();
    SelectTrackNumber(saved);
    return !out->notes.empty();
}

}  // namespace

SInt16 QuantizeTrack(const QuantizeSettings& settings)
{
    // Works on a copy so the grid can be raised to at least 1 without touching the caller's
    // settings. Returns 0, or 34 when the groove or reference track cannot be used.
    QuantizeSettings s = settings;
    if (s.grid <= 0) s.grid = 1;
    const SInt32 w = SwingOffset(s.grid, s.swing);
    const SInt32 ppq = gCurrentSection ? SInt32(gCurrentSection->ppq) : 240;
    switch (s.mode) {
    case kQuantizeGrooveMode: {
        Groove g;
        if (!LoadGroove(s.grooveId, ppq, &g) || !GrooveQuantizeTrack(s, true, g, 0)) return 34;
        return 0;
    }
    case kQuantizeTrackMode: {
        Groove g;
        if (!TrackGroove(s.track, &g)) return 34;
        TrackRecord* ref = GetTrackRecordByNumber(s.track);
        const bool looped = ref && (ref->playFlags & kTrackLooped);
        if (!GrooveQuantizeTrack(s, looped, g, 0)) return 34;
        return 0;
    }
    default: GridQuantizeTrack(s, w); return 0;
    }
}

SInt16 QuantizeSelectedTracks(const QuantizeSettings& s)
{
    if (s.mode == kQuantizeGridMode && s.grid == 0) return 0;
    // This check applies in every mode: without attacks or releases chosen, no track is touched.
    if (!(s.flags & (kQuantizeAttacks | kQuantizeReleases))) return 35;
    struct Walk {
        const QuantizeSettings* s;
        SInt16 error;
    } walk{&s, 0};
    gStopFlag = 0;
    ForEachSelectedTrackWithEvents(
        [](void* arg) {
            auto* w = static_cast<Walk*>(arg);
            // An error does not end the walk; the last one reported is what the caller gets.
            if (const SInt16 e = QuantizeTrack(*w->s)) w->error = e;
            // The sections the track plays inside the selection are quantized too.
            if (gCurrentTrack && gCurrentTrack->subCount > 0)
                ApplyToSelectionBySection(
                    [](void* inner) {
                        auto* v = static_cast<Walk*>(inner);
                        if (const SInt16 e = QuantizeTrack(*v->s)) v->error = e;
                    },
                    w);
        },
        &walk);
    MarkDocumentDirty();
    RefreshEventViews();
    return walk.error;
}

// Runs the routine with the given time range, the full key range and a filter chosen by `record`,
// then restores the saved selection, keys and filter.
void WithTemporarySelection(const std::function<void()>& routine, bool record, SInt32 start, SInt32 end)
{
    const TimeRecord heldStart = gSelectionStart, heldEnd = gSelectionEnd;
    const UInt8 heldLow = gSelectionLowKey, heldHigh = gSelectionHighKey;
    const EventFilter heldFilter = gEditEventFilter;
    SetTimeSelection(start, end);
    gSelectionLowKey = 0;
    gSelectionHighKey = 127;
    gEditEventFilter = record ? AcceptAnyEvent : IsEventEditable;
    routine();
    gEditEventFilter = heldFilter;
    gSelectionLowKey = heldLow;
    gSelectionHighKey = heldHigh;
    gSelectionStart = heldStart;
    gSelectionEnd = heldEnd;
}
