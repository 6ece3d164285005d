// The pattern generators (see PatternGenerators.h).

#include "compose/PatternGenerators.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "compose/GeneratorRecord.h"
#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/RhythmActions.h"
#include "compose/TakeGeneration.h"
#include "midi/MidiClock.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/IntegerMath.h"
#include "shell/ModifierKeys.h"
#include "shell/RandomValues.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"

// Writes rhythm patterns into the selection, either by regrooving the notes already there or by
// adding new drum hits. PatternAction picks the way: without a drum map it goes straight to
// MelodicPattern, otherwise it builds a whole kit pattern, a pattern over the chosen lanes, or one
// melodic pass per lane. The melodic path builds a list of grid steps and applies it as a groove,
// while the drum paths walk cell tables in which 0 is a rest. Both draw velocities from
// gPatternVelocities, one shared pattern with a running index, so a generator must clear or
// rebuild it before its first draw.
VelocityPattern gPatternVelocities;

namespace {

// Both bounds are cut to 16 bits before the draw, which suits the densities and velocities passed
// here but not tick positions.
SInt32 Rb(SInt32 a, SInt32 b) { return RandomBetween(static_cast<SInt16>(a), static_cast<SInt16>(b)); }
SInt32 Clamp7(SInt32 v) { return std::clamp<SInt32>(v, 0, 127); }

// Returns -1 when no pattern has been built, and callers then draw a velocity between their own
// low and high. Otherwise the index steps on and wraps: with four values, index 3 is followed by
// 0.
SInt32 NextPatternVelocity()
{
    VelocityPattern& p = gPatternVelocities;
    if (p.count <= 0) return -1;
    const SInt32 v = p.values[p.index % p.count];
    p.index = (p.index + 1) % p.count;
    return v;
}

OSErr AddHit(UInt8 key, SInt32 tick, SInt32 duration, SInt32 velocity, UInt8 channel)
{
    SeqEvent e{};
    // Tick 0 marks the end of an event list (HasNoteInRange stops on it), so a hit jittered to or
    // below 0 is moved to tick 1.
    e.tick = static_cast<UInt32>(std::max<SInt32>(1, tick));
    e.flags = kEventSelected;
    e.status = static_cast<UInt8>(0x90 | (channel & 0x0F));
    e.data[0] = key;
    // A MIDI note-on with velocity 0 counts as a note-off, so scaled-down velocities are held at 1
    // or more.
    e.data[1] = static_cast<UInt8>(std::clamp<SInt32>(velocity, 1, 127));
    e.data[2] = 64;
    e.data[5] = 1;
    SetNoteDuration(&e, static_cast<UInt32>(std::max<SInt32>(1, duration)));
    return AddGeneratedEvent(14, &e);
}

// Falls back to channel 0 without a current track or when the stored channel is not in 0..15.
UInt8 TrackChannel() { return gCurrentTrack && gCurrentTrack->midiChannel < 16 ? gCurrentTrack->midiChannel : 0; }

// The drum-lane filter: the notes of the lanes marked alone when any is, else every note.
bool DrumLaneFilter(const SeqEvent* e)
{
    if (!IsNoteEvent(e)) return false;
    const DrumMapState* map = CurrentDrumMap(false);
    if (!map) return true;
    // The map's flags are read afresh on each call, so PatternAction can change which notes pass
    // just by rewriting keyFlags while this filter stays installed.
    bool anyMarked = false;
    for (UInt8 f : map->keyFlags) anyMarked = anyMarked || (f & 8);
    return !anyMarked || (map->keyFlags[e->data[0] & 0x7F] & 8);
}

void SetResultFlag(UInt8 bit)
{
    if (gCurrentLogEntry) gCurrentLogEntry->resultFlags |= bit;
}

// Replaces the accepted notes of the selection by a grooved list (when there is one).
bool ReplaceWithGrooved(Handle grooved)
{
    // With no grooved list the track is left untouched. MelodicPattern relies on this false to
    // fall back from a partner track to its own list.
    if (!grooved) return false;
    // The old notes must go before the merge; deleting afterwards could take the newly merged
    // notes with them. The handle is owned here and is disposed of whether or not the merge
    // succeeds.
    DeleteFilteredEvents();
    const OSErr err = MergeEventListIntoTrack(grooved);
    DisposeHandle(grooved);
    return err == noErr;
}

}  // namespace

// Converts 7 ms into ticks at the current tempo. The constant 6e8 is ten times the microseconds in
// a minute, so the tempo counts in tenths of a beat per minute: with 480 ticks per beat and a
// tempo of 1200, a tick lasts about 1042 microseconds and the result is 6.
SInt32 JitterTicks()
{
    const float ticksPerMinute = static_cast<float>(gPPQ) * static_cast<float>(std::max<UInt16>(1, GetScaledTempo()));
    const float microsPerTick = 6e8f / ticksPerMinute;
    return static_cast<SInt32>(7000.0f / microsPerTick);
}

// The end is exclusive: a note exactly on it does not count. The walk relies on events being in
// tick order and stops at the tick 0 terminator.
bool HasNoteInRange(SInt32 start, SInt32 end)
{
    SeqEvent* events = GetTrackEvents();
    if (!events) return false;
    for (SeqEvent* e = FindEventAtOrAfter(events, start); e && UInt32(e->tick) != 0 && static_cast<SInt32>(UInt32(e->tick)) < end;
         e = NextEventPtr(e))
        if (IsNoteEvent(e)) return true;
    return false;
}

bool HasNoteInSelection() { return HasNoteInRange(gSelectionStart.tick, gSelectionEnd.tick); }

SInt32 FilteredEventCount() { return static_cast<SInt32>(AcceptedNoteOffsets().size()); }

// Gives -1 for a lane taking part by its mark, 1 for one taking part by the selected key range,
// and 0 for one left out. The flags come as a parameter because PatternAction overwrites the map's
// own flags while it works and passes its saved copy.
SInt32 LaneTakesPart(const DrumMapState* map, int lane, UInt8 mode, const UInt8* flags)
{
    const UInt8 key = map->lanes[lane].key;
    if (mode & 4) return (flags[key] & 8) ? -1 : 0;
    return key >= gSelectedNoteLow && key <= gSelectedNoteHigh ? 1 : 0;
}

// Both ends are scaled before the draw and both can come out: 40 to 60 at 110 percent gives 44 to
// 66.
SInt32 ScaledRandomRange(SInt32 a, SInt32 b, SInt32 pct)
{
    const SInt32 lo = MulDivRound(a, pct, 100), hi = MulDivRound(b, pct, 100);
    return lo + RandomIndex(hi - lo + 1);
}

// Counts whole bars by the current bar length; a part bar at the end is dropped, so a selection
// shorter than a bar gives 0.
SInt32 SelectionBars()
{
    const SInt32 bar = static_cast<SInt32>(std::max<UInt32>(1, gConductorState.ticksPerBar));
    return (SInt32(gSelectionEnd.tick) - SInt32(gSelectionStart.tick)) / bar;
}

// ---- The dispatcher -----------------------------------------------------------------------------

bool PatternAction(SInt32 first, SInt32 second, SInt32 length, bool velocityOnly)
{
    // The three lengths serve as divisors and loop steps further on, where 0 would divide by zero
    // or keep a loop from advancing.
    first = std::max<SInt32>(1, first);
    second = std::max<SInt32>(1, second);
    length = std::max<SInt32>(1, length);
    const SInt32 w = JitterTicks();
    GeneratorSettings& s = *gGeneratorSettings;
    DrumMapState* map = TrackType() == 4 ? CurrentDrumMap(true) : nullptr;
    if (!map) return MelodicPattern(first, second, length, velocityOnly, s.densityFrom, s.densityTo, w);

    const UInt16 savedFrom = s.densityFrom;
    const bool noted = HasNoteInSelection();
    // The jitter limit for a drum track is drawn once, from 0 to w, and shared by the whole take;
    // the melodic route above uses w in full.
    const SInt32 j = RandomIndex(w + 1);
    const UInt8 savedMode = map->mode;
    UInt8 savedFlags[128];
    std::memcpy(savedFlags, map->keyFlags, sizeof savedFlags);
    const EventPredicate savedFilter = gEditNoteFilter;
    // From here the map and the edit filter are borrowed: marks decide which notes are accepted
    // until the saved values are put back at the end. An early return in between would leave the
    // user's lane marks and mode changed.
    map->mode = static_cast<UInt8>(map->mode | 4);
    gEditNoteFilter = DrumLaneFilter;
    const SInt32 filtered = FilteredEventCount();
    std::vector<int> taking;
    bool marked = false;
    for (int lane = 0; lane < map->laneCount; ++lane) {
        // The saved mode is used, not the map's, whose bit 4 is now forced on and would hide lanes
        // chosen by key range.
        const SInt32 part = LaneTakesPart(map, lane, savedMode, savedFlags);
        if (part) taking.push_back(lane);
        if (part < 0) marked = true;
    }
    bool result = false;
    // A full kit pattern is made only for a selection without notes and without marked lanes. With
    // notes or marks, a new lane pattern is certain if no accepted note exists to regroove and
    // likely otherwise, but a velocity-only run never takes it.
    if (!noted && !marked) {
        result = DrumPattern(first, second, length, s.densityFrom, s.densityTo, j);
    } else if (!velocityOnly && (filtered == 0 || ThreeIn4())) {
        result = DrumLanePattern(first, second, length, map, savedMode, savedFlags, s.densityFrom, s.densityTo, j);
    } else if (!taking.empty()) {
        // The lower density is shared out among the lanes so that together they do not crowd the
        // bar: 60 over four lanes becomes 15. The upper bound stays as it is.
        const SInt32 from = s.densityFrom / static_cast<SInt32>(taking.size());
        for (int lane : taking) {
            const UInt8 key = map->lanes[lane].key;
            // Just one key may be marked during a pass, so the filter accepts that lane alone.
            // With no mark at all it would accept every note.
            std::memset(map->keyFlags, 0, sizeof map->keyFlags);
            map->keyFlags[key] |= 8;
            // The call stands left of the || so that each lane is processed; the other way round,
            // the first success would skip the lanes after it.
            result = MelodicPattern(first, second, length, velocityOnly, from, s.densityTo, j) || result;
            map->keyFlags[key] &= static_cast<UInt8>(~8);
        }
    }
    std::memcpy(map->keyFlags, savedFlags, sizeof savedFlags);
    map->mode = savedMode;
    gEditNoteFilter = savedFilter;
    s.densityFrom = savedFrom;
    return result;
}

// ---- Melodic pattern ----------------------------------------------------------------------------

bool MelodicPattern(SInt32 first, SInt32 second, SInt32 length, bool velocityOnly, SInt32 from, SInt32 to, SInt32 jitter)
{
    const GeneratorSettings& s = *gGeneratorSettings;
    const bool bass = IsBassTrackType();
    const bool guitar = !bass && TrackType() == 3;
    SInt32 a = s.articulation;
    // An articulation of 0 leaves the choice open: guitar tracks get 60 to 94, other tracks do so
    // one time in four and otherwise keep 0.
    if (a == 0 && (guitar || OneIn4())) a = 60 + RandomIndex(35);
    SoundingLengths lengths;
    ArticulationPass(first, second, a, &lengths, 0);

    // Clears what an earlier pass left behind, since a stale pattern would be played wherever this
    // pass does not build its own.
    gPatternVelocities = VelocityPattern{};
    // The draw sets the velocity style. 0 uses random values from 20 to 127, 5 random values from
    // the selection's own range, and 1 to 4 a repeating pattern in that range, which 1 to 3 also
    // restart at bar lines.
    const SInt32 v = RandomIndex(6);
    SInt32 low = 20, high = 127;
    if (v == 5) {
        // A failed query puts the full range back, whatever it may have left in low and high.
        if (SelectionVelocityRange(&low, &high, 20, 15) != noErr) low = 20, high = 127;
    } else if (v >= 1) {
        if (SelectionVelocityRange(&low, &high, 25, 25) != noErr) low = 20, high = 127;
        BuildVelocityPattern(&gPatternVelocities, low, high, 0, 0);
    }
    const SInt32 shortest = std::max<SInt32>(1, std::min(first, second));

    SInt32 density = 0;
    bool doubling = false;
    if (!velocityOnly) {
        density = std::max<SInt32>(1, Rb(from, to));
        if (s.durationVariability != 0) doubling = OneIn8();
        SplitAction(std::max<SInt32>(2, second), first);
    }
    SInt32 velocityBase = 0, velocityRange = 120;
    SInt32 partner = -1;
    // Holding Option makes the search for a partner track certain; otherwise it happens 13 percent
    // of the time. A negative partner means none.
    if (Chance(IsOptionKeyDown() ? 100 : 13)) partner = PickPartnerTrack(0);
    if (partner >= 0) {
        velocityBase = 85;
        velocityRange = 15;
    }
    if (!velocityOnly) {
        // Bass notes are always thinned, guitar about five times in eight (one half, then a
        // quarter of the rest), and other tracks one time in four.
        bool thin = bass;
        if (!thin && guitar) thin = RandomBit();
        if (!thin) thin = OneIn4();
        if (thin) ThinPatternChords(length, guitar, bass);
    }

    // The table weights the pattern length: one and two bars come up twice as often as four.
    static const SInt32 kBars[5] = {1, 1, 2, 2, 4};
    const SInt32 bars = kBars[RandomIndex(5)];
    const SInt32 bar = static_cast<SInt32>(std::max<UInt32>(1, gConductorState.ticksPerBar));
    const SInt32 P = bars * bar;
    SInt32 remainder = 0;
    // Limits the list to one note per shortest step plus one: a 1920-tick pattern on 120-tick
    // steps holds at most 17. Both places that append check it.
    const SInt32 capacity = DivRoundSigned(P, shortest, &remainder) + 1;
    std::vector<GrooveNote> list;
    list.reserve(static_cast<size_t>(std::max<SInt32>(1, capacity)));
    const double span = static_cast<double>(std::max<SInt32>(1, P - 1));
    // A low density can leave every step silent, so the whole pattern is drawn again until it has
    // a note or the tries run out.
    for (int attempt = 0; list.empty() && attempt < 1000; ++attempt) {
        double covered = 0;
        SInt32 r = Percent();
        SInt32 t = 1;
        int k = 0, step = 0;
        bool copied = false;
        while (t < P) {
            const double q = (t - 1) * 100.0 / span;
            SInt32 c = density;
            // The chance is corrected to steer towards the wanted density over the whole pattern.
            // With density 50 at the halfway point, 40 percent already covered lowers it to 20,
            // while 10 percent covered raises it to 80.
            if (q > 0 && q < 100) c = static_cast<SInt32>((density - covered * 100.0 / span) * 100.0 / (100.0 - q));
            if (bars == 4) {
                // t counts from 1, so this first holds on the opening step of the third bar.
                if (!copied && t > 2 * bar) {
                    // The first bar comes back two bars later; writing goes on in the fourth.
                    copied = true;
                    // The count is fixed before the loop because the loop appends to the same
                    // list.
                    const size_t n = list.size();
                    for (size_t i = 0; i < n && static_cast<SInt32>(list.size()) < capacity; ++i)
                        if (list[i].tick < bar) list.push_back(GrooveNote{list[i].tick + 2 * bar, list[i].velocity, list[i].duration});
                    t += bar;
                    if (t >= P) break;
                }
                // The fourth bar ignores the running correction and uses the upper density, so it
                // tends to be the busiest.
                if (t > 3 * bar) c = to;
            }
            // Steps alternate, second before first, which gives swing when they differ: with
            // second 160 and first 80 the steps fall at 1, 161, 241 and 401.
            const SInt32 L = (step & 1) ? first : second;
            // This is the next step's draw, made one step early. When it exceeds the present
            // chance the next step is probably a rest, and doubling may then stretch this note
            // across it.
            const SInt32 r2 = Percent();
            if (v >= 1 && v <= 3 && t % bar == 1) gPatternVelocities.index = 0;
            if (r <= c || velocityOnly) {
                covered += L;
                SInt32 velocity = NextPatternVelocity();
                if (velocity < 0) velocity = Rb(low, high);
                const SInt32 time = std::max<SInt32>(1, t + RandomSymmetric(jitter));
                SInt32 duration = lengths.count > 0 ? lengths.lengths[k % lengths.count] : L;
                if (doubling && r2 > c) duration *= 2;
                if (static_cast<SInt32>(list.size()) < capacity)
                    list.push_back(GrooveNote{time - 1, static_cast<UInt8>(std::clamp<SInt32>(velocity, 1, 127)), duration});
            }
            // The articulation lengths advance on rests too, which keeps them tied to grid steps
            // and not to the notes played.
            k = lengths.count > 0 ? (k + 1) % lengths.count : 0;
            ++step;
            t += L;
            r = r2;
        }
    }

    GrooveRecord record;
    // Sets how far the timing value may fall below 100; longer steps and unequal steps narrow it.
    // 26 gives 75 to 100, while a length of two beats halves it to 13 and gives 88 to 100.
    SInt32 strength = 26;
    if (length > gPPQ) strength = 26 / std::max<SInt32>(1, length / gPPQ);
    if (first != second) strength /= 2;
    strength = std::max<SInt32>(1, strength);
    record.timing = static_cast<SInt16>(101 - strength + RandomIndex(strength));
    record.velocity = static_cast<SInt16>(velocityOnly ? 10 + RandomIndex(110) : velocityBase + RandomIndex(velocityRange));
    // A built velocity pattern is given the fixed value 100 in place of the random one, which
    // could be as low as 0.
    if (partner < 0 && gPatternVelocities.count > 0 && !velocityOnly) record.velocity = 100;
    const SInt32 dv = s.durationVariability;
    // Each unit of variability widens the range downwards by 30: 1 gives 70 to 99, 2 gives 40 to
    // 99.
    record.duration = static_cast<SInt16>(100 - 30 * dv + RandomIndex(30 * dv));
    if (velocityOnly) record.timing = record.duration = 0;
    record.unit = shortest;

    bool grooved = false;
    // With a partner the list goes on first with timing and velocity at 100, and the partner's
    // groove is then applied to the result, its duration value lowered by 30 but not below 0.
    if (partner >= 0) {
        GrooveRecord full = record;
        full.timing = full.velocity = 100;
        grooved = ReplaceWithGrooved(ApplyGroovePattern(list.data(), static_cast<int>(list.size()), P + 1, full));
        GrooveRecord withPartner = record;
        withPartner.duration = static_cast<SInt16>(std::max(0, record.duration - 30));
        if (!ReplaceWithGrooved(ApplyTrackGroove(static_cast<UInt8>(partner), withPartner))) partner = -1;
    }
    // This is a fresh test and not an else, because a partner groove that could not be applied has
    // just set partner to -1 and the list must serve instead.
    if (partner < 0) {
        record.flags |= 8;
        grooved = ReplaceWithGrooved(ApplyGroovePattern(list.data(), static_cast<int>(list.size()), P + 1, record)) || grooved;
    }
    if (grooved) {
        // Notes moved by the groove can land on one another. The window is half a step, capped at
        // 255 to fit its byte: a step of 480 gives 240, one of 1920 gives 255.
        RemoveDuplicateNotes(static_cast<UInt8>(std::min<SInt32>(shortest / 2, 255)));
        if (guitar) {
            const SInt32 index = RandomIndex(SixteenthTicks() / 2);
            const bool bit = RandomBit();
            FlamChords(3 + bit, std::min<SInt32>(2 + index, 20), false);
        }
    } else {
        // The return value stays true even when no groove was applied; this flag is what tells the
        // two outcomes apart.
        gGeneratorError = true;
    }
    return true;
}

// ---- Drum pattern -------------------------------------------------------------------------------

void AddRepeats(const SeqEvent* event, SInt32 span, SInt32 start, SInt32 count)
{
    const bool half = RandomBit();
    SInt32 velocity = event->data[1] & 0x7F;
    const SInt32 end = gSelectionEnd.tick;
    for (SInt32 i = 1; i <= count; ++i) {
        const SInt32 at = start + MulDivRound(span, i, count + 1);
        if (at >= end) break;
        velocity = half ? velocity / 2 : MulDivRound32(velocity, 2, 3);
        SeqEvent e = *event;
        e.tick = static_cast<UInt32>(std::max<SInt32>(1, at));
        e.data[1] = static_cast<UInt8>(std::clamp<SInt32>(velocity, 1, 127));
        const SInt32 d = static_cast<SInt32>(NoteDuration(event));
        SetNoteDuration(&e, static_cast<UInt32>(std::max<SInt32>(1, std::min(d, end - at))));
        if (AddGeneratedEvent(14, &e) != noErr) break;
    }
}

bool DrumPattern(SInt32 first, SInt32 second, SInt32 length, SInt32 from, SInt32 to, SInt32 jitter)
{
    if (length <= 0 || BeginGeneratedEvents() != noErr) return false;
    const bool fill = OneIn4();
    // -1 means a lane is drawn afresh for each hit. With two lanes found, slightly more than half
    // the takes settle on one of them throughout.
    SInt32 snarePick = -1, kickPick = -1;
    const bool swap = Percent() == 0;
    SInt32 accentA = 100, accentB = 100;
    bool taken[128] = {};
    UInt8 snares[2] = {}, kicks[2] = {}, hats[2] = {}, open[1] = {}, rides[3] = {};
    const int nSnares = FindDrumLanesByName(2, "SNARE", "SD", nullptr, nullptr, taken, snares);
    if (nSnares == 2 && Chance(55)) snarePick = RandomBit();
    int nKicks = FindDrumLanesByName(2, "BASS DRUM", "BD", nullptr, nullptr, taken, kicks);
    if (nKicks == 0) nKicks = FindDrumLanesByName(2, "KICK", nullptr, nullptr, nullptr, taken, kicks);
    if (nKicks == 2 && Chance(55)) kickPick = RandomBit();
    const int nHats = FindDrumLanesByName(2, "HAT", "H.HAT", "CL", "FOOT", taken, hats);
    const int nOpen = FindDrumLanesByName(1, "HAT", "H.HAT", "OP", nullptr, taken, open);
    const int wantRides = ThreeIn4() ? 3 : 2;
    int nRides = FindDrumLanesByName(wantRides, "RIDE", "CUP", nullptr, nullptr, taken, rides);
    const SInt32 rideMode = RandomIndex(7);
    if (rideMode == 0) SetResultFlag(4);
    if (nRides >= 2) {
        DrumMapState* map = CurrentDrumMap(false);
        for (int i = 0; map && i < map->laneCount; ++i)
            if (map->lanes[i].key == rides[0] && std::strstr(map->lanes[i].name, "Bell")) std::swap(rides[0], rides[1]);
    }
    // Later draws take one of three places, so the first ride is entered twice and comes up two
    // times in three. With a single ride the middle place stays 0, which makes a third of the
    // draws rests.
    if (nRides > 0 && nRides < 3) rides[2] = rides[0];
    if (nRides > 0) nRides = 3;

    const SInt32 density = Rb(from, to);
    const SInt32 low = gGeneratorSettings->velocityLow, high = std::max(gGeneratorSettings->velocityLow, gGeneratorSettings->velocityHigh);
    // These are percentages applied to hat velocities, A for steps inside a group and B for the
    // step that opens it. A low velocity of 60 gives 35 to 94; left at 100 they change nothing.
    if (ThreeIn4()) accentA = 95 - low + RandomIndex(low);
    if (RandomBit()) accentB = 95 - low + RandomIndex(low);
    BuildVelocityPattern(&gPatternVelocities, low, high, 0, 0);
    // The meter is read once, near the start, and holds for the whole selection.
    ConductorState state;
    GetConductorStateAtIn(gSelectionStart.tick + 1, gCurrentSection, &state);
    const SInt32 ticksPerBeat = static_cast<SInt32>(std::max<UInt32>(1, state.ticksPerBeat));
    const SInt32 ticksPerBar = static_cast<SInt32>(std::max<UInt32>(1, state.ticksPerBar));
    // Hits end a tick before the next step: with 480 ticks per beat and both lengths 120, a hit
    // lasts 119.
    const SInt32 noteLength = std::max<SInt32>(1, std::min(length, gPPQ - second) - 1);
    const UInt8 channel = TrackChannel();

    // Fill cells.
    std::vector<UInt8> fills;
    bool rollMode = false, halfVelocityMode = false;
    SInt32 roll = 0, threshold = 0;
    if (fill) {
        SInt32 steps = ticksPerBar / length;
        SetResultFlag(2);
        SInt32 cells;
        if (RandomIndex(10) == 1) {
            rollMode = true;
            // Coarser grids get fewer roll hits: 16 steps a bar leave the density as it is, 8
            // steps take 16 off.
            threshold = density + 2 * steps - 32;
            if (steps < 3) steps = 4;
            cells = RandomIndex(steps);
            if (cells < 3) cells = steps / 2;
        } else {
            if (RandomBit()) {
                roll = RandomBit();
                if (roll == 1) {
                    const SInt32 p = Percent();
                    // After the increment below, roll is the number of softer repeats added to a
                    // hit, 1 to 5, with high counts rare. A draw of 96 gives 1 + 1 + 1, then 4 in
                    // the end.
                    roll += (p > 60) + (p > 95) + (p > 97);
                }
                halfVelocityMode = RandomBit();
                roll += 1;
            }
            cells = 2 * steps - 8;
        }
        // A count outside 0..31 falls back to 16: 16 steps make 24 cells, but 20 steps would make
        // 32 and so get 16.
        if (cells < 0 || cells > 31) cells = 16;
        auto anySnareOrKick = [&]() -> UInt8 {
            const int n = nSnares + nKicks;
            if (n == 0) return 0;
            const SInt32 i = RandomIndex(n);
            return i < nSnares ? snares[i] : kicks[i - nSnares];
        };
        for (SInt32 c = 0; c < cells; ++c) {
            UInt8 key = 0;
            if (rollMode) {
                if (Percent() <= threshold) key = RandomBit() ? anySnareOrKick() : (nSnares ? snares[RandomIndex(nSnares)] : 0);
            } else if (OneIn8()) {
                key = anySnareOrKick();
                if (roll && nKicks && std::find(kicks, kicks + nKicks, key) != kicks + nKicks && RandomBit())
                    key = nSnares ? snares[RandomIndex(nSnares)] : key;
            }
            fills.push_back(key);
        }
        // Repeats need a hit to hang on, so a table that came out all rests receives one snare.
        if (roll && !fills.empty() && std::all_of(fills.begin(), fills.end(), [](UInt8 k) { return k == 0; }) && nSnares) {
            const SInt32 at = RandomIndex(static_cast<SInt32>(fills.size()));
            fills[static_cast<size_t>(at)] = snares[RandomIndex(nSnares)];
            SetResultFlag(1);
        }
    }

    // Hat cells.
    SInt32 n = RandomIndex(2 * 4 * gPPQ / length);
    SInt32 hatReset = 0;
    // Too short or too long a cycle becomes 128 cells with a restart rule. Other lengths run on
    // freely, so a cycle of 7 shifts against the bar.
    if (n < 4 || n > 128) {
        n = 128;
        hatReset = 1 + RandomIndex(5);
    }
    std::vector<UInt8> hatCells(static_cast<size_t>(n), 0);
    for (SInt32 c = 0; c < n; ++c) {
        if (Percent() > density) continue;
        if (rideMode == 0 && nRides) {
            hatCells[static_cast<size_t>(c)] = rides[RandomIndex(3)];
        } else if (SevenIn8()) {
            const SInt32 which = RandomIndex(2);
            hatCells[static_cast<size_t>(c)] = nHats ? hats[which < nHats ? which : 0] : 0;
        } else {
            hatCells[static_cast<size_t>(c)] = nOpen ? open[0] : 0;
        }
    }

    // Bars whose beat count divides by three move in groups of three beats. In six beats the
    // groups start at 0 and 3, and since 3 is odd the second takes the snare.
    const SInt32 group = (state.beatsPerBar % 3 == 0) ? 3 : 1;
    size_t hatIndex = 0;
    for (SInt32 barStart = gSelectionStart.tick; barStart < SInt32(gSelectionEnd.tick); barStart += ticksPerBar) {
        // The velocity pattern and the fill cells start over in each bar, whereas hatIndex runs on
        // unless a restart rule applies.
        gPatternVelocities.index = 0;
        size_t fillIndex = 0;
        bool refused = false;
        SInt32 lastVelocity = 0;
        UInt8 lastLane = 0;
        for (SInt32 b = 0; b < static_cast<SInt32>(state.beatsPerBar) && !refused; b += group) {
            const SInt32 groupStart = barStart + b * ticksPerBeat;
            if (groupStart >= SInt32(gSelectionEnd.tick)) break;
            bool kicked = false;
            if (RandomIndex(250) != 0) {
                const SInt32 time = std::max<SInt32>(1, groupStart + RandomSymmetric(jitter));
                const bool snare = ((b & 1) != 0) != swap;
                UInt8 key = 0;
                if (snare && nSnares) key = snares[snarePick >= 0 ? snarePick : RandomIndex(nSnares)];
                if (!snare && nKicks) key = kicks[kickPick >= 0 ? kickPick : RandomIndex(nKicks)];
                kicked = !snare;
                const SInt32 velocity = Rb(low, high);
                if (key) {
                    if (AddHit(key, time, noteLength, velocity, channel) != noErr) break;
                    lastVelocity = velocity;
                    lastLane = key;
                    if (roll && !fills.empty()) {
                        // With repeats on, the main hit uses up a fill cell too; a non-zero cell
                        // only triggers the repeats, which stay on the main hit's own lane.
                        const UInt8 cell = fills[fillIndex++ % fills.size()];
                        if (cell) {
                            SInt32 repeatSpan = first + second;
                            if (snare && RandomBit()) repeatSpan /= 2;
                            // A roll of 2 gives both repeats on beats 0, 3, 6 and so on, and one
                            // repeat elsewhere.
                            const SInt32 count = (roll == 2 && b % 3 != 0) ? 1 : roll;
                            SeqEvent hit{};
                            hit.status = static_cast<UInt8>(0x90 | channel);
                            hit.data[0] = key;
                            hit.data[1] = static_cast<UInt8>(velocity);
                            SetNoteDuration(&hit, static_cast<UInt32>(noteLength));
                            AddRepeats(&hit, repeatSpan, time, count);
                        }
                    }
                }
            }
            if (n == 128) {
                // Rule 1 restarts the hats on groups that opened with a kick, rule 2 on every
                // group, and the remaining values on the first beat of the bar.
                if ((hatReset == 1 && kicked) || hatReset == 2 || (hatReset != 1 && hatReset != 2 && b == 0)) hatIndex = 0;
            }
            int step = 0;
            // The offset advances at the foot of the body, so a continue added here would repeat
            // the same step forever.
            for (SInt32 o = 0; o < group * ticksPerBeat && !refused; ++step) {
                bool skipHat = false;
                // The opening step of a group belongs to the main hit, so fills start from the
                // second step.
                if (fill && o > 0 && !fills.empty()) {
                    const UInt8 cell = fills[fillIndex++ % fills.size()];
                    if (cell) {
                        const SInt32 time = std::max<SInt32>(1, groupStart + o + RandomSymmetric(jitter));
                        SInt32 velocity;
                        SInt32 skip = 1;
                        bool halfRepeat = false;
                        if (rollMode) {
                            velocity = Rb(Clamp7(low - 10), Clamp7(high - 10));
                        } else if (halfVelocityMode && cell == lastLane) {
                            velocity = lastVelocity / 2;
                            halfRepeat = true;
                        } else {
                            velocity = Rb(low, high);
                            // A 0 drops the hat under this fill hit: one chance in three when a
                            // restart rule is set, otherwise one in two.
                            skip = RandomIndex(hatReset ? 3 : 2);
                        }
                        if (AddHit(cell, time, noteLength, velocity, channel) != noErr) {
                            refused = true;
                            break;
                        }
                        if (roll) {
                            SeqEvent hit{};
                            hit.status = static_cast<UInt8>(0x90 | channel);
                            hit.data[0] = cell;
                            hit.data[1] = static_cast<UInt8>(std::clamp<SInt32>(velocity, 1, 127));
                            SetNoteDuration(&hit, static_cast<UInt32>(noteLength));
                            AddRepeats(&hit, (first + second) / 2, time, roll);
                        }
                        skipHat = rollMode || halfRepeat || skip == 0;
                    }
                }
                if (!skipHat && !hatCells.empty()) {
                    // A skipped hat does not use up its cell, so the cycle resumes where it
                    // stopped and shifts later.
                    const UInt8 key = hatCells[hatIndex++ % hatCells.size()];
                    if (key) {
                        SInt32 velocity = NextPatternVelocity();
                        if (velocity < 0) velocity = Rb(low, high);
                        velocity = velocity * (o > 0 ? accentA : accentB) / 100;
                        const SInt32 time = std::max<SInt32>(1, groupStart + o + RandomSymmetric(jitter));
                        if (AddHit(key, time, noteLength, velocity, channel) != noErr) {
                            refused = true;
                            break;
                        }
                    }
                }
                o += (step & 1) ? first : second;
            }
        }
    }
    FlushGeneratedEvents();
    return true;
}

// ---- Lane pattern -------------------------------------------------------------------------------

int VaryCellPattern(UInt8* cells, int len, const UInt8* keys, int m, SInt32 stepsPerBar)
{
    SInt32 e = RandomBit();
    const SInt32 g = RandomIndex(6);
    if (len <= 1) return len;
    struct Segment {
        SInt32 start, end, count;
    } seg[2];
    for (Segment& s : seg) {
        do s.start = RandomIndex(len - 1);
        while (len - s.start < 2);
        // A segment has at least two cells and stays inside the table: with 8 cells and a start of
        // 3 it ends between 5 and 8.
        s.end = s.start + 2 + RandomIndex(len - s.start - 1);
        s.end = std::min<SInt32>(s.end, len);
        s.count = 1 + RandomIndex(5);
    }
    SInt32 lead = seg[0].start;
    if (lead > 8) {
        lead = RandomIndex(14);
        if (lead > 8) lead = 0;
    }
    SInt32 T = stepsPerBar;
    if (g > 2) T *= 2;
    auto total = [&] { return seg[0].count * (seg[0].end - seg[0].start) + seg[1].count * (seg[1].end - seg[1].start); };
    if (stepsPerBar > 2 && g != 0 && T - lead > 0) {
        // Shrinks the material until one round fits after the lead, taking away repeats first and
        // then cells from a segment's end.
        for (int guard = 0; e + total() > T - lead && guard < 256; ++guard) {
            Segment& s = seg[RandomIndex(2)];
            if (s.end == s.start) continue;
            if (s.count > 1)
                --s.count;
            else
                --s.end;
        }
        const SInt32 sum = std::max<SInt32>(1, total());
        // Fresh cells fill the gap the segments leave. For 16 steps, a lead of 2, segments
        // totalling 10 and e at 0, 14 % 10 adds 4, and 2 + 4 + 10 is exactly 16.
        e = e + (T - lead) % sum;
    }
    // The source is copied first because the result is written over the same array.
    std::vector<UInt8> old(cells, cells + len);
    std::vector<UInt8> out(old.begin(), old.begin() + std::min<SInt32>(lead, len));
    size_t copyIndex = 0;
    for (int guard = 0; static_cast<SInt32>(out.size()) < T && out.size() < 128 && guard < 64; ++guard) {
        for (SInt32 i = 0; i < e && out.size() < 128; ++i) {
            // The first fresh cell of a round is a newly drawn key; the others go on reading the
            // old cells in order across rounds.
            if (i == 0 && m > 0) out.push_back(keys[RandomIndex(m)]);
            else out.push_back(old[copyIndex++ % old.size()]);
        }
        for (const Segment& s : seg)
            for (SInt32 c = 0; c < s.count; ++c)
                for (SInt32 k = s.start; k < s.end && out.size() < 128; ++k) out.push_back(old[static_cast<size_t>(k)]);
        if (total() == 0 && e == 0) break;
    }
    const int n = static_cast<int>(std::min<size_t>(out.size(), 128));
    std::memcpy(cells, out.data(), static_cast<size_t>(n));
    return n;
}

bool DrumLanePattern(SInt32 first, SInt32 second, SInt32 length, const DrumMapState* map, UInt8 mode,
                     const UInt8* flags, SInt32 from, SInt32 to, SInt32 jitter)
{
    if (!map || map->laneCount == 0 || length <= 0 || BeginGeneratedEvents() != noErr) return false;
    const SInt32 ticksPerBar = static_cast<SInt32>(std::max<UInt32>(1, gConductorState.ticksPerBar));
    const SInt32 stepsPerBar = std::max<SInt32>(1, ticksPerBar / length);
    const SInt32 bars = SelectionBars();
    std::vector<UInt8> keys;
    for (int lane = 0; lane < map->laneCount; ++lane)
        if (LaneTakesPart(map, lane, mode, flags)) keys.push_back(map->lanes[lane].key);
    const int m = static_cast<int>(keys.size());
    // Even cells get a higher range of chances than odd ones: 50 to 70 becomes 55 to 77 for even
    // and 45 to 63 for odd.
    const SInt32 pEven = ScaledRandomRange(from, to, 110), pOdd = ScaledRandomRange(from, to, 90);
    const SInt32 low = gGeneratorSettings->velocityLow, high = std::max(gGeneratorSettings->velocityLow, gGeneratorSettings->velocityHigh);
    BuildVelocityPattern(&gPatternVelocities, low, high, 0, 0);
    ConductorState state;
    GetConductorStateAtIn(gSelectionStart.tick + 1, gCurrentSection, &state);
    const SInt32 ticksPerBeat = static_cast<SInt32>(std::max<UInt32>(1, state.ticksPerBeat));
    const SInt32 noteLength = std::max<SInt32>(1, std::min(length, gPPQ - second) - 1);
    SInt32 len = RandomIndex(bars > 1 ? 2 * stepsPerBar : stepsPerBar);
    SInt32 reset = 0;
    // With seven or more lanes, a length under 7 or above the lane count becomes the lane count
    // itself and brings a restart rule.
    if (m >= 7 && (len < 7 || len > m)) {
        len = m;
        reset = 1 + RandomIndex(5);
    }
    len = std::clamp<SInt32>(len, 3, 128);
    if (m == 0) {
        // Generation has already begun, so it is closed here as well before leaving; the draws
        // below need at least one key.
        FlushGeneratedEvents();
        return false;
    }
    UInt8 cells[128] = {};
    // Draws the table again, up to eight times, while it holds nothing but rests.
    for (int round = 0; round < 8; ++round) {
        bool hit = false;
        for (SInt32 c = 0; c < len; ++c) {
            const bool on = Percent() <= ((c & 1) ? pOdd : pEven);
            cells[c] = on ? keys[static_cast<size_t>(RandomIndex(m))] : 0;
            hit = hit || on;
        }
        if (hit) break;
    }
    // The minimum of 1 protects the modulo that advances the index.
    if (ThreeIn4()) len = std::max(1, VaryCellPattern(cells, len, keys.data(), m, stepsPerBar));
    const UInt8 channel = TrackChannel();
    SInt32 index = 0;
    for (SInt32 barStart = gSelectionStart.tick; barStart < SInt32(gSelectionEnd.tick); barStart += ticksPerBar) {
        gPatternVelocities.index = 0;
        for (SInt32 b = 0; b < static_cast<SInt32>(state.beatsPerBar); ++b) {
            // Restarts apply only while the table is as long as the lane list: on even beats for
            // 1, on each beat for 2, otherwise at the bar. A varied table of another length runs
            // on across bars.
            if (len == m && ((reset == 1 && (b & 1) == 0) || reset == 2 || (reset != 1 && reset != 2 && b == 0))) index = 0;
            const SInt32 beatStart = barStart + b * ticksPerBeat;
            if (beatStart >= SInt32(gSelectionEnd.tick)) break;
            int step = 0;
            for (SInt32 o = 0; o < ticksPerBeat; ++step) {
                const UInt8 key = cells[index];
                index = (index + 1) % len;
                if (key) {
                    SInt32 velocity = NextPatternVelocity();
                    if (velocity < 0) velocity = Rb(low, high);
                    if (AddHit(key, beatStart + o + RandomSymmetric(jitter), noteLength, velocity, channel) != noErr) break;
                }
                o += (step & 1) ? first : second;
            }
        }
    }
    FlushGeneratedEvents();
    return true;
}

// ---- Chord thinning -----------------------------------------------------------------------------

void ThinPatternChords(SInt32 length, bool guitar, bool bass)
{
    static const SInt32 kVoices[7] = {1, 2, 2, 2, 3, 3, 4};
    bool keep = OneIn4();
    SInt32 k = kVoices[RandomIndex(7)];
    bool root = false;
    if (bass) {
        // Bass keeps a single voice, drawn by chance and not necessarily the lowest.
        keep = false;
        k = 1;
    } else {
        if (guitar) root = OneIn4();
        // A single voice is drawn again, so it stays rare: guitar then gets 1 to 6 voices and
        // other tracks a second pick from the table.
        if (!keep && k == 1) k = guitar ? 1 + RandomIndex(6) : kVoices[RandomIndex(7)];
    }
    Handle list = gCurrentTrack ? gCurrentTrack->events.get() : nullptr;
    if (!list) return;
    // Offsets are kept in place of pointers because the block behind a handle can move; each use
    // adds them to the current *list.
    const std::vector<UInt32> offsets = AcceptedNoteOffsets();
    std::vector<UInt32> removals;
    // The voices kept per position in the bar (32 slots): chords at one position keep the same.
    struct Remembered {
        SInt32 position;
        std::vector<int> ranks;
    };
    std::vector<Remembered> remembered;
    const SInt32 half = std::max<SInt32>(1, length / 2);
    auto process = [&](std::vector<UInt32>& chord) {
        // A chord that already has k notes or fewer is left whole.
        if (static_cast<SInt32>(chord.size()) <= k) return;
        // Sorting by pitch makes a rank the place counted from the lowest note, so the same ranks
        // can be applied to other chords.
        std::stable_sort(chord.begin(), chord.end(), [&](UInt32 a, UInt32 b) {
            return (reinterpret_cast<SeqEvent*>(*list + a)->data[0] & 0x7F) < (reinterpret_cast<SeqEvent*>(*list + b)->data[0] & 0x7F);
        });
        SInt32 bars = 0, position = 0;
        TicksToBarAndRemainder(static_cast<SInt32>(UInt32(reinterpret_cast<SeqEvent*>(*list + chord[0])->tick)), &bars, &position);
        Remembered* slot = nullptr;
        for (Remembered& r : remembered)
            if (std::abs(r.position - position) < half) slot = &r;
        // Once 32 positions are stored, chords at new positions still get thinned, but their draw
        // is not remembered.
        if (!slot && remembered.size() < 32) {
            remembered.push_back(Remembered{position, {}});
            slot = &remembered.back();
        }
        std::vector<int> ranks = slot ? slot->ranks : std::vector<int>{};
        if (ranks.empty()) {
            const int n = static_cast<int>(chord.size());
            int avoid = -1;
            // Picks one of the notes sharing the lowest note's pitch class as a voice to avoid,
            // such as one of two Cs in C E G C.
            if (root) {
                const int lowestClass = reinterpret_cast<SeqEvent*>(*list + chord[0])->data[0] % 12;
                std::vector<int> same;
                for (int i = 0; i < n; ++i)
                    if (reinterpret_cast<SeqEvent*>(*list + chord[static_cast<size_t>(i)])->data[0] % 12 == lowestClass) same.push_back(i);
                avoid = same[static_cast<size_t>(RandomIndex(static_cast<SInt32>(same.size())))];
            }
            if (keep) {
                for (int i = 0; i < k; ++i) ranks.push_back(i);
            } else {
                while (static_cast<SInt32>(ranks.size()) < k) {
                    int pick = static_cast<int>(RandomIndex(n));
                    // After eight redraws a repeated pick gives way to the lowest free rank, which
                    // ends the search. The voice to avoid is therefore unlikely but not ruled out.
                    for (int redraw = 0; redraw < 8 && (pick == avoid || std::find(ranks.begin(), ranks.end(), pick) != ranks.end()); ++redraw)
                        pick = static_cast<int>(RandomIndex(n));
                    if (std::find(ranks.begin(), ranks.end(), pick) != ranks.end()) {
                        for (pick = 0; std::find(ranks.begin(), ranks.end(), pick) != ranks.end(); ++pick) {}
                    }
                    ranks.push_back(pick);
                }
            }
            if (slot) slot->ranks = ranks;
        }
        for (size_t i = 0; i < chord.size(); ++i)
            if (std::find(ranks.begin(), ranks.end(), static_cast<int>(i)) == ranks.end()) removals.push_back(chord[i]);
    };
    std::vector<UInt32> chord;
    std::vector<UInt8> keysSeen;
    for (UInt32 o : offsets) {
        const SeqEvent* e = reinterpret_cast<SeqEvent*>(*list + o);
        if (!chord.empty()) {
            const SInt32 first = static_cast<SInt32>(UInt32(reinterpret_cast<SeqEvent*>(*list + chord[0])->tick));
            // Distance is measured from the chord's first note, so a chord cannot creep along:
            // with half at 60, notes at 0 and 50 belong together and one at 70 opens the next.
            // Sixteen different keys also close it.
            if (static_cast<SInt32>(UInt32(e->tick)) - first > half || keysSeen.size() >= 16) {
                process(chord);
                chord.clear();
                keysSeen.clear();
            }
        }
        chord.push_back(o);
        if (std::find(keysSeen.begin(), keysSeen.end(), e->data[0]) == keysSeen.end()) keysSeen.push_back(e->data[0]);
    }
    if (!chord.empty()) process(chord);
    if (removals.empty()) return;
    std::sort(removals.begin(), removals.end());
    Size removed = 0;
    // Deleting from the back leaves the offsets still to come valid.
    for (auto it = removals.rbegin(); it != removals.rend(); ++it) {
        SeqEvent* e = reinterpret_cast<SeqEvent*>(*list + *it);
        // The size has to be read before the event is deleted.
        removed += EventSize(e);
        DeleteEvent(e, list);
    }
    ShrinkHandle(list, static_cast<SInt32>(removed));
    RevalidateTrackEvents();
}
