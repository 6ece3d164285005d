// The rhythm algorithms of the take generator (see RhythmActions.h).

#include "compose/RhythmActions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "compose/Arpeggiator.h"
#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/PatternGenerators.h"
#include "editors/generator_services.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/DrawingUtilities.h"
#include "shell/IntegerMath.h"
#include "shell/RandomValues.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"

namespace {

// Gives each rhythm slot a function without arguments, so the small wrappers here only bind a mode
// or a length to a shared worker. The workers gather the accepted notes as byte offsets into the
// current track's list, then edit events in place or add copies through AddNote, between
// BeginGeneratedEvents and FlushGeneratedEvents. Sorting or deleting events makes gathered offsets
// stale, so a worker finishes its decisions and in-place edits first, and actions that run one
// after another gather anew.
bool Reserved() { return false; }
bool LeadGenerator() { return gLeadGeneratorEntry ? gLeadGeneratorEntry() : false; }
bool Split0() { return SplitAction(0); }
bool Split1() { return SplitAction(1); }
bool Delete() { return ThinOrShiftNotes(0); }
bool Delete16ths() { return ThinOrShiftNotes(1); }
bool Shift() { return ThinOrShiftNotes(2); }
bool Pat8ths() { return SwingPattern(EighthTicks()); }
bool Pat16ths() { return SwingPattern(SixteenthTicks()); }
bool PatTrips() { return SwingPattern(EighthTripletTicks()); }
// The second length is whatever the first leaves of a quarter, so the pair fills the quarter
// however the first one is jittered. With a quarter of 480 and a first length of 165, the second
// is 315.
bool PatSwing()
{
    const SInt32 first = EighthTripletTicks() + RandomSymmetric(HundredTwentyEighthTicks());
    return PatternAction(first, QuarterTicks() - first, EighthTripletTicks(), false);
}
bool VelOnlyPat() { return PatternAction(ThirtySecondTicks(), ThirtySecondTicks(), ThirtySecondTicks(), true); }

Handle List() { return gCurrentTrack ? gCurrentTrack->events.get() : nullptr; }
// Dereferences the handle anew on each call, so keep the offset rather than the pointer across
// anything that may move the block. The list must exist, as there is no null check.
SeqEvent* At(UInt32 offset) { return reinterpret_cast<SeqEvent*>(*List() + offset); }
SInt32 TickOf(const SeqEvent* e) { return static_cast<SInt32>(UInt32(e->tick)); }
SInt32 Duration(const SeqEvent* e) { return static_cast<SInt32>(NoteDuration(e)); }
UInt8 Velocity(const SeqEvent* e) { return e->data[1] & 0x7F; }

// Builds the new note from a template, keeping its pitch and the top bit of its velocity byte.
// Tick is held at 1 or more because the walk in AcceptedNoteOffsets takes tick 0 as the end of the
// list, and velocity at 1 or more because a MIDI note-on with velocity 0 means note-off.
OSErr AddNote(const SeqEvent* like, SInt32 tick, SInt32 duration, SInt32 velocity)
{
    SeqEvent e = *like;
    e.tick = static_cast<UInt32>(std::max(1, tick));
    e.flags = kEventSelected;
    e.data[1] = static_cast<UInt8>((like->data[1] & 0x80) | std::clamp<SInt32>(velocity, 1, 127));
    e.data[5] = 1;
    SetNoteDuration(&e, static_cast<UInt32>(std::max(1, duration)));
    return AddGeneratedEvent(14, &e);
}

}  // namespace

// While this is null, slot 20 answers false and changes nothing.
bool (*gLeadGeneratorEntry)() = nullptr;

// The position in the table is the slot number, so the order has to agree with kReservedAction
// (19), kLeadGeneratorAction (20) and the string list.
const RhythmAction kRhythmActionTable[kRhythmActionCount] = {
    {ArpeggiateMode0, 0, 153, 0},     {ArpeggiateMode1to4, 0, 239, 0},  {ArpeggiateMode5to9, 128, 223, 96},
    {SplitThenQuantize, 255, 102, 102}, {Split0, 239, 0, 48},          {Split1, 242, 104, 32},
    {GrooveAction, 255, 216, 102},    {DurationAction, 255, 255, 0},   {TrillAction, 143, 255, 192},
    {FlamAction, 16, 255, 255},       {Delete, 128, 143, 175},         {Delete16ths, 88, 72, 120},
    {Shift, 192, 192, 224},           {Pat8ths, 112, 80, 208},         {Pat16ths, 128, 48, 160},
    {PatTrips, 104, 16, 104},         {PatSwing, 82, 64, 136},         {VelOnlyPat, 146, 64, 104},
    {UserPattern, 120, 80, 84},       {Reserved, 255, 98, 8},          {LeadGenerator, 255, 210, 24},
};

// Slot 0 reads item 2 and slot 20 item 22. The bound also lets slot 21 through, the log index one
// past the table. The name is left empty for a slot out of range or when the list is not found.
void RhythmActionName(int slot, char* name, int size)
{
    if (size <= 0) return;
    name[0] = 0;
    if (slot < 0 || slot > kRhythmActionCount) return;
    Str255 text{};
    // The leading byte is the Pascal length, 10. The literal is split because the A of the name is
    // a hex digit and would otherwise be read as part of the escape.
    static const unsigned char kListName[] = "\x0A" "Algorithms";
    if (Handle list = GetNamedResource(FourCharCode("STR#"), kListName)) {
        SInt16 id = 0;
        ResType type = 0;
        Str255 ignored;
        GetResInfo(list, &id, &type, ignored);
        GetIndString(text, id, static_cast<SInt16>(slot + 2));
    }
    std::snprintf(name, static_cast<size_t>(size), "%.*s", text[0], reinterpret_cast<const char*>(text + 1));
}

std::vector<UInt32> AcceptedNoteOffsets()
{
    std::vector<UInt32> out;
    Handle list = List();
    if (!list) return out;
    // The end is exclusive: a note starting exactly on the selection end is left out.
    const SInt32 end = gSelectionEnd.tick;
    for (SeqEvent* e = FindEventAtOrAfter(reinterpret_cast<SeqEvent*>(*list), gSelectionStart.tick);
         e && UInt32(e->tick) != 0 && TickOf(e) < end; e = NextEventPtr(e))
        if ((e->status & 0xF0) == 0x90 && EditFilterAccepts(e))
            out.push_back(static_cast<UInt32>(reinterpret_cast<char*>(e) - *list));
    return out;
}

// ---- Splits -------------------------------------------------------------------------------------

bool SplitAction(SInt32 mode, SInt32 second)
{
    // The snapshot is put back at the bottom whether or not events could be generated, so a new
    // early return in between would skip that step.
    RandomSnapshot snapshot;
    TakeRandomSnapshot(&snapshot);
    bool changed = false;
    if (BeginGeneratedEvents() == noErr) {
        const SInt32 p = 10 + Percent();
        // The velocity drop runs from -10 to 49, so a copy can also come out up to 10 louder. It
        // is drawn again after each copy, and a copy never falls below velocity 3.
        SInt32 d = RandomIndex(60) - 10;
        const SInt32 shortest = HundredTwentyEighthTicks();
        // Modes 0 and 1 are fixed splits; a larger mode is itself a length in ticks, alternating
        // with the second length when one is given.
        const SInt32 a = mode, b = second > 0 ? second : mode;
        bool refused = false;
        for (UInt32 offset : AcceptedNoteOffsets()) {
            if (refused) break;
            SeqEvent* e = At(offset);
            const SInt32 t = TickOf(e), D = Duration(e);
            if (D < shortest) continue;
            // The template is a local copy, so the copies don't depend on a pointer into the list
            // while events are being added.
            const SeqEvent source = *e;
            auto copy = [&](SInt32 at, SInt32 length) {
                if (AddNote(&source, at, length, std::max<SInt32>(3, Velocity(&source) - d)) != noErr) refused = true;
                d = RandomIndex(60) - 10;
            };
            // Splits in half. A note of 480 with p at 50 becomes 240, and its copy starts 240
            // later and lasts 120.
            if (mode == 0) {
                SetNoteDuration(e, static_cast<UInt32>(std::max(1, D / 2)));
                copy(t + D / 2, std::max(1, D / 2 * p / 100));
            } else if (mode == 1) {
                // Rounded two thirds: a note of 100 keeps 67, and the copy starts at 67 with p
                // percent of the remaining 33.
                const SInt32 keep = (2 * D + 1) / 3;
                SetNoteDuration(e, static_cast<UInt32>(std::max(1, keep)));
                copy(t + keep, std::max(1, (D - keep) * p / 100));
            } else {
                // Fills the old length with alternating steps; a note shorter than one step is
                // left alone. With D 480, a 160 and b 80, copies start at 160, 240 and 400. Only
                // the start is tested against the old end, so the last copy may ring past it.
                if (D < a) continue;
                SetNoteDuration(e, static_cast<UInt32>(std::max(1, a * p / 100)));
                SInt32 at = t + a;
                for (int k = 1; at < t + D && !refused; ++k) {
                    const SInt32 step = (k & 1) ? b : a;
                    copy(at, std::max(1, step * p / 100));
                    at += step;
                }
            }
            // Set even if a copy was refused, since the note's own duration has already been cut.
            changed = true;
        }
        FlushGeneratedEvents();
    }
    PutRandomSnapshot(&snapshot);
    return changed;
}

// Of seven equal draws, two give the half and two-thirds splits (modes 0 and 1), three give
// eighths and two give sixteenths. The split's answer is dropped, because the groove pass that
// follows answers true in any case.
bool SplitThenQuantize()
{
    const SInt32 r = RandomIndex(7);
    const SInt32 s = r <= 1 ? r : r <= 4 ? EighthTicks() : SixteenthTicks();
    SplitAction(s);
    return GrooveAction();
}

// ---- Quantize and duration ----------------------------------------------------------------------

bool GrooveAction()
{
    HumanFeelRecord record;
    record.noteValue = PickNoteValue(kAllNoteValues);
    record.percentage = static_cast<SInt16>(50 + RandomIndex(10));
    record.spread = static_cast<SInt16>(RandomIndex(120));
    record.centre = static_cast<SInt16>(80 + RandomIndex(40));
    record.durationPercent = static_cast<SInt16>(10 + Percent());
    if (ThreeIn4()) {
        const SInt16 grooves = CountResources(FourCharCode("GRVE"));
        // The draw starts at 0 while resource indexes start at 1, hence the added one below. The
        // record keeps the resource ID, not the index.
        const SInt32 index = RandomIndex(grooves);
        if (grooves > 0)
            if (Handle h = GetIndResource(FourCharCode("GRVE"), static_cast<SInt16>(index + 1))) {
                SInt16 id = 0;
                ResType type = 0;
                Str255 name;
                GetResInfo(h, &id, &type, name);
                record.grooveMode = true;
                record.grooveId = id;
            }
    }
    // Quantizing can bring equal notes together, so the search for duplicates has to come after
    // it. Its window is a quarter of the note value: 120 ticks give 30.
    HumanFeelEdit(record);
    // The window is kept in one byte: a window of 256 ticks or more is held at 255 instead of
    // wrapping to a small one.
    RemoveDuplicateNotes(static_cast<UInt8>(std::min<SInt32>(record.noteValue / 4, 255)));
    return true;
}

bool DurationAction()
{
    static const SInt16 kPercents[5] = {25, 50, 75, 125, 150};
    DurationRecord record;
    record.percent = kPercents[RandomIndex(5)];
    record.mode = static_cast<UInt16>(RandomBit() + 1);
    // The limit is stored in one byte, so the clamp keeps a long note value from wrapping and a
    // tiny one from becoming 0.
    record.limit = static_cast<UInt8>(std::clamp<SInt32>(NoteValueTicks(17), 1, 255));
    DurationEdit(record);
    return true;
}

// ---- Trill and flam -----------------------------------------------------------------------------

namespace {

// Groups of at most 8 accepted notes starting within a 128th of the group's first note; with
// `longOnly`, a note shorter than a sixteenth closes the group and joins none.
std::vector<std::vector<UInt32>> NoteGroups(bool longOnly)
{
    std::vector<std::vector<UInt32>> groups;
    std::vector<UInt32> group;
    const SInt32 window = HundredTwentyEighthTicks(), sixteenth = SixteenthTicks();
    auto close = [&] {
        if (!group.empty()) groups.push_back(group);
        group.clear();
    };
    for (UInt32 o : AcceptedNoteOffsets()) {
        const SeqEvent* e = At(o);
        if (longOnly && Duration(e) < sixteenth) {
            close();
            continue;
        }
        // The distance is measured from the group's first note, not the previous one. With a
        // window of 15, notes at 0, 10 and 16 make two groups, although the last two are only 6
        // apart.
        if (!group.empty() && TickOf(e) - TickOf(At(group.front())) >= window) close();
        group.push_back(o);
        if (group.size() == 8) close();
    }
    close();
    return groups;
}

// Reorders the offsets only; the events stay where they are. Being stable, it keeps notes of equal
// key in time order.
void SortByKey(std::vector<UInt32>& group)
{
    std::stable_sort(group.begin(), group.end(), [](UInt32 a, UInt32 b) { return (At(a)->data[0] & 0x7F) < (At(b)->data[0] & 0x7F); });
}

}  // namespace

// Turns each group into an alternation of its lower and upper keys that lasts until the latest end
// in the group. Three notes at 60, 64 and 67 split into 60 and 64 against 67. A single note has no
// upper half, so it simply repeats every second step.
bool TrillAction()
{
    if (BeginGeneratedEvents() != noErr) return false;
    bool changed = false, refused = false;
    const SInt32 sixteenth = SixteenthTicks(), half128 = HundredTwentyEighthTicks() / 2;
    for (std::vector<UInt32>& group : NoteGroups(true)) {
        if (refused) break;
        SortByKey(group);
        const int n = static_cast<int>(group.size());
        // Read after sorting by key, so this is the tick of the lowest note, which need not be the
        // earliest.
        const SInt32 t = TickOf(At(group.front()));
        SInt32 end = 0;
        for (UInt32 o : group) end = std::max(end, TickOf(At(o)) + Duration(At(o)));
        SInt32 s = PickNoteValue(kAllNoteValues);
        // Each note lasts 50 to 99 percent of the step: a step of 120 gives 60 to 118 ticks.
        SInt32 l = std::max<SInt32>(1, s * (50 + RandomIndex(50)) / 100);
        std::vector<SeqEvent> notes;
        std::vector<SInt32> velocity, delta;
        for (int i = 0; i < n; ++i) {
            SeqEvent* e = At(group[static_cast<size_t>(i)]);
            // Only the upper half is moved, one step after t; the lower notes keep their own
            // ticks. These originals serve as the first round, which is why the added rounds start
            // two steps after t.
            if (i > (n - 1) / 2) e->tick = static_cast<UInt32>(t + s);
            SetNoteDuration(e, static_cast<UInt32>(l));
            notes.push_back(*e);
            velocity.push_back(Velocity(e));
            delta.push_back(-4);
        }
        // Rounds of the lower half, then the upper half a step later, until the group's end.
        for (SInt32 at = t + 2 * s; at < end && !refused;) {
            for (int half = 0; half < 2 && !refused; ++half) {
                // With t 0, a step of 120 and an end of 480, the originals sound at 0 and 120 and
                // the copies at about 240 and 360.
                const SInt32 when = at + half * s;
                if (when >= end) break;
                for (int i = 0; i < n; ++i) {
                    if ((i > (n - 1) / 2) != (half == 1)) continue;
                    SInt32 v = velocity[static_cast<size_t>(i)] + delta[static_cast<size_t>(i)];
                    // The stored velocity drifts by 4 a round and turns round at the limits. From
                    // 6 it goes to 2, then is held at 1 with the direction reversed, then rises to
                    // 5. The random part below is applied to a separate value, so it doesn't build
                    // up.
                    if (v <= 1 || v >= 127) delta[static_cast<size_t>(i)] = -delta[static_cast<size_t>(i)];
                    velocity[static_cast<size_t>(i)] = std::clamp<SInt32>(v, 1, 127);
                    v = velocity[static_cast<size_t>(i)] - RandomSymmetric(20);
                    const SInt32 tick = std::max<SInt32>(1, when + RandomSymmetric(half128));
                    if (AddNote(&notes[static_cast<size_t>(i)], tick, l, v) != noErr) {
                        refused = true;
                        break;
                    }
                }
            }
            at += 2 * s;
            // The position has already advanced by the old step, so the next round begins where
            // this one ended. With a sixteenth of 120, a step of 240 can fall to 120 and then 60,
            // but no further.
            if (s >= sixteenth && OneIn4()) {
                s = std::max<SInt32>(1, s / 2);
                l = std::max<SInt32>(1, l / 2);
            }
        }
        changed = true;
    }
    // Sorting waits until all groups are done: it reorders the list, and the offsets of later
    // groups would then point at other events.
    if (changed) {
        NotifyTrackChangedWhilePlaying();
        SortTrackEvents();
        NotifyTrackEventsEdited();
    }
    FlushGeneratedEvents();
    return changed;
}

// Staggers the starts of each chord of two or more notes, rolling from the lowest key up or from
// the highest down. The sign of spacing gives the direction, except that types 2 and 4 take it
// from the place in the beat. Types above 2 also ramp the velocities.
bool FlamChords(SInt32 type, SInt32 spacing, bool withChance)
{
    bool changed = false;
    const SInt32 beat = static_cast<SInt32>(gConductorState.ticksPerBeat);
    NotifyTrackChangedWhilePlaying();
    for (std::vector<UInt32>& group : NoteGroups(false)) {
        if (withChance && !ChanceOfPasses()) continue;
        if (group.size() < 2) continue;
        SortByKey(group);
        const SInt32 t = TickOf(At(group.front()));
        bool up = spacing >= 0;
        if (type == 2 || type == 4) {
            SInt32 bars = 0, into = 0;
            TicksToBarAndRemainder(t, &bars, &into);
            const SInt32 halfBeat = std::max<SInt32>(1, beat / 2);
            // Rolls up on or just after a half beat, otherwise down. With a beat of 480, a chord
            // 250 ticks into the bar is 10 past a half beat, within the 60 allowed, and goes up;
            // one at 400 is 160 past and goes down.
            up = into % halfBeat <= beat / 8;
        }
        const SInt32 span = spacing < 0 ? -spacing : spacing;
        const int n = static_cast<int>(group.size());
        const SInt32 first = std::max<SInt32>(1, up ? t - span / 2 : t + span / 2);
        SInt32 ramp = 0;
        for (int i = 0; i < n; ++i) {
            SeqEvent* e = At(group[static_cast<size_t>(up ? i : n - 1 - i)]);
            // The old end is taken before the tick changes, so a note that starts earlier or later
            // still stops where it did, with at least one tick left.
            const SInt32 old = TickOf(e), end = old + Duration(e);
            // An upward roll of four notes at 960 with a span of 40 starts them at 940, 950, 960
            // and 970.
            const SInt32 at = std::max<SInt32>(1, first + static_cast<SInt32>(i) * span / n);
            e->tick = static_cast<UInt32>(at);
            SetNoteDuration(e, static_cast<UInt32>(std::max(1, end - at)));
            if (type > 2) {
                // The ramp grows by 1 to 4 a note and already applies to the first, so upward
                // rolls get softer and downward ones louder.
                ramp += 1 + RandomIndex(4);
                const SInt32 v = Velocity(e) + (up ? -ramp : ramp);
                e->data[1] = static_cast<UInt8>((e->data[1] & 0x80) | std::clamp<SInt32>(v, 1, 127));
            }
        }
        changed = true;
    }
    if (changed) SortTrackEvents();
    NotifyTrackEventsEdited();
    return changed;
}

// The spacing is at least 16 and so positive, which means that only types 2 and 4 can roll
// downwards from here.
bool FlamAction()
{
    const bool typed = OneIn4();
    const SInt32 k = typed ? 1 + RandomIndex(4) : 0;
    const SInt32 spacing = std::max<SInt32>(16, RandomIndex(gPPQ / 2));
    return FlamChords(k, spacing, true);
}

// ---- Pattern entries ----------------------------------------------------------------------------

bool SwingPattern(SInt32 length)
{
    // The swing is the second note's percentage of the pair. A length of 240 at 33 percent gives
    // 158 for the second note and 322 for the first; taking the first as the remainder keeps the
    // sum at 480 despite rounding.
    const SInt32 pair = 2 * length;
    const SInt32 swing = DivRound(pair * CurrentGrooveSwing(), 100);
    return PatternAction(pair - swing, swing, swing, false);
}

bool UserPattern()
{
    const int v = std::min<int>(gGeneratorSettings->userPattern, kNoteValueCount - 1);
    const SInt32 L = NoteValueTicks(v);
    // In a meter that is not compound, indexes 1, 4, 7, 10 and 13 pair their length with that of
    // the entry five places on, or of entry 4 when that would pass the end of the table. Other
    // values go through the swing pattern.
    if ((0x2492u >> v & 1u) && !IsCompoundMeter()) {
        const int shorter = v + 5 > kNoteValueCount - 1 ? 4 : v + 5;
        const SInt32 s = NoteValueTicks(shorter);
        return PatternAction(s, L, s, false);
    }
    return SwingPattern(L);
}

// ---- Delete and shift ---------------------------------------------------------------------------

bool ThinOrShiftNotes(SInt32 mode)
{
    // Mode 0 deletes notes by chance, mode 1 deletes those near drawn places in the bar, and mode
    // 2 moves notes by chance. The shift is one eighth triplet in one case of five, and an eighth
    // or a sixteenth in two each, in either direction.
    const SInt32 sixteenth = SixteenthTicks();
    SInt32 d = sixteenth;
    const SInt32 r = RandomIndex(5);
    if (r == 0) d = EighthTripletTicks();
    else if (r <= 2) d = EighthTicks();
    if (RandomBit()) d = -d;
    std::vector<SInt32> positions;
    if (mode == 1 || mode == 2) {
        const SInt32 n = RandomIndex(4) + 1;
        for (SInt32 i = 0; i < n; ++i) positions.push_back(RandomIndex(16) * sixteenth);
    }
    Handle list = List();
    if (!list) return false;
    NotifyTrackChangedWhilePlaying();
    // Decisions are made in walk order on the list as it stands; moves and removals follow.
    std::vector<UInt32> offsets;
    for (UInt32 o : AcceptedNoteOffsets()) offsets.push_back(o);
    std::vector<UInt32> removals;
    std::vector<std::pair<UInt32, SInt32>> moves;
    for (UInt32 o : offsets) {
        SpinWaitCursorIfDue();
        const SeqEvent* e = At(o);
        if (mode == 1) {
            SInt32 bars = 0, into = 0;
            TicksToBarAndRemainder(TickOf(e), &bars, &into);
            for (SInt32 p : positions)
                if (std::abs(into - p) < sixteenth) {
                    removals.push_back(o);
                    // Two drawn positions can match the same note. Stopping at the first keeps its
                    // offset from being listed twice, which would delete a second event at that
                    // place.
                    break;
                }
        } else if (Percent() < 33) {
            if (mode == 0)
                removals.push_back(o);
            else
                moves.emplace_back(o, TickOf(e) + d);
        }
    }
    for (auto& [o, tick] : moves) {
        SeqEvent* e = At(o);
        // Keeps the note's end in place: a note of 480 moved 240 later becomes 240 long, and one
        // moved earlier grows. If less than a sixteenth would remain, the duration is left alone
        // and the end moves along.
        const SInt32 shorter = Duration(e) - d;
        if (shorter > 0 && shorter >= sixteenth) SetNoteDuration(e, static_cast<UInt32>(shorter));
        e->tick = static_cast<UInt32>(std::max<SInt32>(1, tick));
    }
    Size removed = 0;
    std::sort(removals.begin(), removals.end());
    // Works from the highest offset down, so that a deletion doesn't disturb the offsets still to
    // be handled. The size is read before the event goes, and the block is shrunk once by the
    // total.
    for (auto it = removals.rbegin(); it != removals.rend(); ++it) {
        SeqEvent* e = At(*it);
        const UInt32 n = EventSize(e);
        DeleteEvent(e, list);
        removed += n;
    }
    if (removed) ShrinkHandle(list, static_cast<SInt32>(removed));
    const bool changed = removed || !moves.empty();
    // Deleting leaves the remaining events in order, so only moves call for a sort.
    if (!moves.empty()) SortTrackEvents();
    if (changed) RevalidateTrackEvents();
    NotifyTrackEventsEdited();
    return changed;
}

// ---- Arpeggiator entries ------------------------------------------------------------------------

bool ArpeggiateMode0() { return ArpeggiateSelection(0); }
bool ArpeggiateMode1to4() { return ArpeggiateSelection(1 + RandomIndex(4)); }
bool ArpeggiateMode5to9() { return ArpeggiateSelection(5 + RandomIndex(5)); }
