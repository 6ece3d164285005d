/*
 * Turns the per-row settings kept in a drum map into note events on the current track.
 * GeneratePolyrhythms asks PolyrhythmLength how far to go, has GeneratePolyrhythmNotes walk each
 * unlocked row through its four accent levels, and merges the sorted result with the events it
 * keeps. Rows are worked from the top down, because a row's exclusion group looks at what earlier
 * rows have already placed. Locked rows produce nothing and keep the notes they have in the track.
 * DefaultPolyrhythm fills a row's settings from the drum's name and the shared triplet feel.
 */
#include "editors/drums/Polyrhythms.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "compose/GeneratorToolbox.h"
#include "editors/drums/DrumSets.h"
#include "editors/menu_services.h"
#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/SongRefresh.h"
#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/IntegerMath.h"
#include "shell/RandomValues.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"

// Chooses between the straight and the triplet patterns in DefaultPolyrhythm; the pulse pop-up
// sets it.
bool gPolyTripletFeel = false;

namespace {

constexpr int kEveryAt[4] = {kPolyEvery1, kPolyEvery2, kPolyEvery3, kPolyEvery4};
constexpr int kMinimumBars = 36;

int Every(const UInt8* s, int level) { return s[kEveryAt[level]]; }
int AccentCount(const UInt8* s, int level)
{
    const UInt8 b = s[level < 2 ? kPolyCounts12 : kPolyCounts34];
    return level % 2 == 0 ? b & 0x0F : b >> 4;
}
int GradualMode(const UInt8* s, int level) { return (s[kPolyGradual] >> (2 * level)) & 3; }
bool Locked(const UInt8* s) { return (s[kPolyAlternate] & kPolyLockBit) != 0; }

// The next level after `level`: levels whose Accents Every is 0 are skipped, except the first.
int NextLevel(const UInt8* s, int level)
{
    for (int i = 1; i <= 4; ++i) {
        const int l = (level + i) % 4;
        if (l == 0 || Every(s, l) != 0)
            return l;
    }
    return 0;
}

// Whether the track's list holds a note of `key` at exactly `tick`.
bool ListHasNoteAt(Handle list, UInt8 key, SInt32 tick)
{
    if (!list || !*list)
        return false;
    const Size size = GetHandleSize(list);
    // An event takes at least 14 bytes, and a tick of 0 marks the end of the list. The list is in
    // tick order, so the search can also stop at the first event past `tick`.
    for (Size at = 0; at + 14 <= size;) {
        const auto* e = reinterpret_cast<const SeqEvent*>(*list + at);
        if (e->tick == 0u)
            break;
        const UInt32 step = EventSize(e);
        if (step == 0 || at + step > size || static_cast<SInt32>(e->tick) > tick)
            break;
        if ((e->status >> 4) == 9 && e->data[0] == key && static_cast<SInt32>(e->tick) == tick)
            return true;
        at += step;
    }
    return false;
}

}  // namespace

UInt8* PolyrhythmOf(Handle map, int row)
{
    if (!map || !*map || row < 0 || row >= 128)
        return nullptr;
    return DrumBytes(map) + kDrumMapPolyrhythms + row * kPolyRecordSize;
}

// DefaultPolyrhythm gives each row a numerator of 1, so a zero in row 0 means that the defaults
// were never written.
bool PolyrhythmsInitialised(Handle map)
{
    const UInt8* s = PolyrhythmOf(map, 0);
    return s && s[kPolyNumerator] != 0;
}

SInt16 PolyShift(const UInt8* s)
{
    // The two bytes form a signed 16-bit number: high 0xFF and low 0x10 give 0xFF10, which is
    // -240.
    return static_cast<SInt16>(static_cast<UInt16>(s[kPolyShiftHigh] << 8 | s[kPolyShiftLow]));
}

void SetPolyShift(UInt8* s, SInt16 ticks)
{
    s[kPolyShiftLow] = static_cast<UInt8>(ticks & 0xFF);
    s[kPolyShiftHigh] = static_cast<UInt8>((static_cast<UInt16>(ticks) >> 8) & 0xFF);
}

double PolyStepLength(const UInt8* s)
{
    // A length of 0 marks a row that cannot be played; the generator skips it and its cycle is 0.
    if (s[kPolyNumerator] == 0 || s[kPolyDenominator] == 0 || s[kPolyPulse] >= kNoteValueCount)
        return 0;
    // The step is kept as a fraction where needed: a value of 480 ticks with numerator 2 and
    // denominator 3 gives 320, with denominator 7 about 137.14.
    return static_cast<double>(NoteValueTicks(s[kPolyPulse])) * s[kPolyNumerator] / s[kPolyDenominator];
}

SInt32 PolyCycle(const UInt8* s)
{
    const int sum = Every(s, 0) + Every(s, 1) + Every(s, 2) + Every(s, 3);
    return static_cast<SInt32>(PolyStepLength(s) * sum);
}

bool CurrentLaneIsPolyrhythm() { return gCurrentLaneKind == kLaneDrumPolyrhythms; }

void SetShiftSteps(Handle map, int row, SInt32 value, bool inSteps)
{
    UInt8* s = PolyrhythmOf(map, row);
    if (!s)
        return;
    SInt32 ticks = value;
    if (inSteps && s[kPolyDenominator] != 0)
        ticks = value * (s[kPolyNumerator] * NoteValueTicks(s[kPolyPulse]) / s[kPolyDenominator]);
    // The step above is cut to whole ticks before it is multiplied, as the Shift menu does when it
    // reads the shift back. With 480 ticks over 7 the step is 68, so 3 steps store 204, and 204 /
    // 68 ticks item 3 again.
    SetPolyShift(s, static_cast<SInt16>(std::clamp<SInt32>(ticks, -32768, 32767)));
}

void DefaultPolyrhythm(Handle set, Handle map, int row)
{
    UInt8* s = PolyrhythmOf(map, row);
    if (!s)
        return;
    // The tests run in sequence and a later match overrides an earlier one, so a name that fits
    // both SNARE and RIDE is treated as a ride. Without a set, or for a row past the map's end,
    // the class stays 0.
    int cls = 0;
    if (set && row < DrumMapRowCount(map)) {
        const int key = DrumMapKeyOfRow(map, row + 1);
        if (DrumNameMatches(set, key, "SNARE", "SD", nullptr, nullptr))
            cls = 2;
        if (DrumNameMatches(set, key, "BASS DRUM", "KICK", nullptr, nullptr))
            cls = 1;
        if (DrumNameMatches(set, key, "HAT", "H.HAT", nullptr, nullptr) ||
            DrumNameMatches(set, key, "HH", nullptr, nullptr, nullptr))
            cls = 3;
        if (DrumNameMatches(set, key, "RIDE", "CUP", nullptr, nullptr))
            cls = 4;
    }
    // Fields not written in this function keep what the record held. The shift is set for snares
    // only and the exclusion group for hats and rides only; the alternate velocity with its Lock
    // bit and the gradual modes are not touched.
    s[kPolyNumerator] = 1;
    s[kPolyDenominator] = 1;
    s[kPolyPulse] = 6;
    s[kPolyAccentVelocity] = 100;
    s[kPolyPlainVelocity] = 32;
    s[kPolyCounts12] = 0x11;
    s[kPolyEvery2] = 0;
    s[kPolyCounts34] = 0x11;
    s[kPolyEvery3] = 0;
    s[kPolyEvery4] = 0;
    const bool triplets = gPolyTripletFeel;
    switch (cls) {
    case 0:
        s[kPolyEvery1] = 4;
        break;
    case 1:
        // With silent non-accents only the accents are heard. The straight pattern is eight
        // eighths with 1 accent in the first four and 2 in the second: steps 0, 4 and 5. The
        // triplet pattern has twelve steps and sounds on 0, 6 and 8.
        s[kPolyPlainVelocity] = 0;
        if (!triplets) {
            s[kPolyPulse] = 9;
            s[kPolyCounts12] = 0x21;
            s[kPolyEvery1] = 4;
            s[kPolyEvery2] = 4;
        } else {
            s[kPolyPulse] = 11;
            s[kPolyEvery1] = 6;
            s[kPolyEvery2] = 2;
            s[kPolyEvery3] = 4;
        }
        break;
    case 2:
        s[kPolyPlainVelocity] = 0;
        if (!triplets) {
            // One quarter of shift starts the two-step cycle on its silent step, so the accent
            // falls on every second quarter.
            SetShiftSteps(map, row, 1, true);
            s[kPolyEvery1] = 2;
        } else {
            // This must run while the pulse is still the quarter: the shift is then three
            // quarters, or nine eighth triplets. The twelve-step cycle so starts at its step 3,
            // and the accents sound on steps 3, 5 and 9.
            SetShiftSteps(map, row, 3, true);
            s[kPolyPulse] = 11;
            s[kPolyEvery1] = 6;
            s[kPolyEvery2] = 2;
            s[kPolyEvery3] = 4;
        }
        break;
    default: {
        const bool heads = RandomIndex(2) == 0;
        s[kPolyPulse] = triplets ? (heads ? 11 : 14) : (heads ? 9 : 12);
        s[kPolyPlainVelocity] = 64;
        // Hats share group 3 and rides group 4, so within each kind a lower row gives way to a
        // higher one on the same tick.
        s[kPolyExclusion] = static_cast<UInt8>(cls);
        s[kPolyEvery1] = static_cast<UInt8>(2 + RandomIndex(3));
        break;
    }
    }
}

void InitAllPolyrhythms(Handle map)
{
    Handle set = GetTrackDrumSet();
    // All 128 records are filled, not just the rows in use, so a row added to the map later
    // already has settings.
    for (int r = 0; r < 128; ++r)
        DefaultPolyrhythm(set, map, r);
}

// Tries multiples of the longest cycle until one ends on a bar line and is a multiple of each
// unlocked row's cycle. With bars of 1920 ticks and cycles of 1440 and 960, the search passes
// 1440, 2880 and 4320 and stops at 5760, three bars. If nothing fits, it stops at the first
// multiple that reaches kMinimumBars bars.
SInt32 PolyrhythmLength(Handle map, UInt32 ticksPerBar)
{
    const int rows = DrumMapRowCount(map);
    SInt32 longest = 0;
    for (int r = 0; r < rows; ++r)
        longest = std::max(longest, PolyCycle(PolyrhythmOf(map, r)));
    if (longest <= 0 || ticksPerBar == 0)
        return 0;
    const SInt64 limit = static_cast<SInt64>(kMinimumBars) * ticksPerBar;
    SInt64 n = 0;
    for (;;) {
        n += longest;
        if (n >= limit)
            break;
        if (n % ticksPerBar != 0)
            continue;
        bool meets = true;
        for (int r = 0; r < rows && meets; ++r) {
            const UInt8* s = PolyrhythmOf(map, r);
            const SInt32 cycle = PolyCycle(s);
            // A row whose cycle comes to no whole tick cannot be met; it does not hold the search.
            if (!Locked(s) && cycle > 0 && n % cycle != 0)
                meets = false;
        }
        if (meets)
            break;
    }
    return static_cast<SInt32>(n);
}

std::vector<GeneratedNote> GeneratePolyrhythmNotes(Handle map, Handle existing, SInt32 start, SInt32 length,
                                                   int swing)
{
    std::vector<GeneratedNote> out;
    const int rows = DrumMapRowCount(map);
    const UInt32 duration = static_cast<UInt32>(std::max<SInt32>(1, gPPQ / 4));
    const double eighth = static_cast<double>(NoteValueTicks(9));
    for (int r = 0; r < rows; ++r) {
        const UInt8* s = PolyrhythmOf(map, r);
        const double step = PolyStepLength(s);
        if (Locked(s) || step <= 0)
            continue;
        const UInt8 key = static_cast<UInt8>(DrumMapKeyOfRow(map, r + 1));
        double stepA = step, stepB = step;
        // Swing applies only to steps of exactly an eighth, and the pair keeps its total length:
        // with an eighth of 240 ticks and a swing of 60, the steps are 288 and 192.
        if (swing != 50 && step == eighth) {
            stepA = 2 * step * swing / 100.0;
            stepB = 2 * step - stepA;
        }
        const int cumulative[5] = {0, Every(s, 0), Every(s, 0) + Every(s, 1), Every(s, 0) + Every(s, 1) + Every(s, 2),
                                   Every(s, 0) + Every(s, 1) + Every(s, 2) + Every(s, 3)};
        const int total = cumulative[4];
        if (total <= 0)
            continue;
        int level = 0, w = 0;
        // The shift: whole steps start the row that many steps back in its cycle.
        double h = PolyShift(s);
        // With levels of 4, 4, 0 and 0 steps, a shift of two steps takes w back to 7 and then 6,
        // and the level drops from 3 to 1, where step 6 belongs. Less than a step left in h delays
        // the start; a negative shift skips the loop and starts early.
        while (h >= stepA) {
            if (--w < 0) {
                w = total - 1;
                level = 3;
            }
            while (cumulative[level] > w)
                level = (level + 3) % 4;
            h = std::trunc(h - stepA);
        }
        // From here w counts within the level, no longer within the whole cycle.
        w -= cumulative[level];

        // The first step falls on start + 1, since tick 0 would read as the end of the event list.
        double position = 1.0 + h;
        SInt32 tick = static_cast<SInt32>(std::trunc(position + start));
        const UInt8 accentVelocity = s[kPolyAccentVelocity] & 0x7F;
        int leadIn = 0;
        if ((s[kPolyPlainVelocity] & 0x7F) == 0)
            leadIn = 1 + RandomIndex(std::max(1, accentVelocity * 3 / 4));
        // Zero means not drawn yet: the first crescendo note picks the exponent, and the row keeps
        // it so that its rises share one curve.
        int exponent = 0;
        bool useA = true;
        while (tick - start < length) {
            const int K = AccentCount(s, level);
            const bool accent = w < K;
            const UInt8 v = accent ? s[kPolyAccentVelocity] : s[kPolyPlainVelocity];
            bool silenced = false;
            const UInt8 group = s[kPolyExclusion];
            if (group != 0) {
                // Only rows above this one are looked at, so the higher row wins. A locked row has
                // no generated notes, so its notes are looked up in the track's present list.
                for (int e = 0; e < r && !silenced; ++e) {
                    const UInt8* o = PolyrhythmOf(map, e);
                    if (group != kPolyExcludeAll && o[kPolyExclusion] != group)
                        continue;
                    const UInt8 otherKey = static_cast<UInt8>(DrumMapKeyOfRow(map, e + 1));
                    if (Locked(o)) {
                        silenced = ListHasNoteAt(existing, otherKey, tick);
                        continue;
                    }
                    for (const GeneratedNote& g : out)
                        if (g.tick == tick && g.row == e) {
                            silenced = true;
                            break;
                        }
                }
                // The rows above have been checked by now, so this can only match the row's own
                // notes, when two of its steps fall on one tick.
                if (!silenced && group == kPolyExcludeAll)
                    for (const GeneratedNote& g : out)
                        if (g.tick == tick) {
                            silenced = true;
                            break;
                        }
            }
            int velocity = v & 0x7F;
            bool sounds = !silenced;
            // A zero velocity is a rest. The exception is Lead In, which sounds on the last step
            // of a level when accents follow.
            if (sounds && velocity == 0) {
                const int next = (level + 1) % 4;
                sounds = v == kPolyLeadIn && w == Every(s, level) - 1 && AccentCount(s, next) != 0;
            }
            if (sounds && (v & 0x80)) {
                if (accent) {
                    velocity = RandomBetween(static_cast<SInt16>(std::clamp(velocity - 8, 0, 127)),
                                             static_cast<SInt16>(std::clamp(velocity + 8, 0, 127)));
                } else if (velocity == 0) {
                    velocity = leadIn;
                } else {
                    if (exponent == 0)
                        exponent = 1 + RandomIndex(6);
                    // With velocity 40, accent 100 and step 2 of 4, exponent 1 gives 40 + 30 = 70
                    // and exponent 2 gives 40 + 15 = 55. Higher exponents hold the rise back until
                    // late in the level.
                    const double ratio = static_cast<double>(w) / Every(s, level);
                    const double rise = std::pow(ratio, exponent) * (accentVelocity - velocity);
                    velocity = static_cast<int>(std::round(rise) + velocity);
                }
            }
            if (sounds) {
                // The gradual modes spread the accents between two velocities. With alternate 40,
                // accent 100 and 4 accents, mode 1 gives 40, 60, 80, 100 and mode 2 the reverse. A
                // single accent is handled apart, as K - 1 would be a zero divisor.
                const int mode = GradualMode(s, level);
                const int alternate = s[kPolyAlternate] & 0x7F;
                if (mode == 3) {
                    sounds = false;
                } else if (accent && K > 0 && mode == 1) {
                    velocity = K == 1 ? alternate : alternate + MulDivRound(velocity - alternate, w, K - 1);
                } else if (accent && K > 1 && mode == 2) {
                    velocity = velocity + MulDivRound(alternate - velocity, w, K - 1);
                }
            }
            velocity = std::clamp(velocity, 0, 127);
            // Zero velocity is dropped because a note-on with velocity 0 means note-off in MIDI.
            if (sounds && tick > 0 && velocity != 0) {
                const SInt64 end = static_cast<SInt64>(start) + length;
                const UInt32 d = static_cast<UInt32>(std::min<SInt64>(duration, std::max<SInt64>(1, end - tick)));
                out.push_back({tick, key, static_cast<UInt8>(velocity), d, r});
            }
            position += useA ? stepA : stepB;
            useA = !useA;
            // Only the tick is cut to a whole number; position keeps its fraction, so uneven steps
            // do not drift.
            tick = static_cast<SInt32>(std::trunc(position + start));
            if (++w >= Every(s, level)) {
                w = 0;
                level = NextLevel(s, level);
            }
        }
    }
    // Notes were added row by row, but the merge in GeneratePolyrhythms needs them in tick order.
    std::stable_sort(out.begin(), out.end(), [](const GeneratedNote& a, const GeneratedNote& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.row < b.row;
    });
    return out;
}

OSErr GeneratePolyrhythms(Handle map)
{
    TrackRecord* t = gCurrentTrack;
    if (!t || !map || !*map || DrumMapRowCount(map) == 0)
        return noErr;
    const SInt32 start = std::max<SInt32>(0, t->generationStart);
    const SInt32 end = t->generationEnd;
    Handle events = t->events.get();
    if (!events || !*events)
        return noErr;
    const ConductorState* state = &gConductorState;
    GetConductorStateAt(1);
    SInt32 length = PolyrhythmLength(map, state->ticksPerBar);
    // An end at or before the start leaves no length. No notes are then generated, yet the old
    // notes of unlocked rows are still taken out.
    if (end > 0)
        length = std::min(length, end - start);
    const std::vector<GeneratedNote> notes = GeneratePolyrhythmNotes(map, events, start, std::max<SInt32>(length, 0),
                                                                     StripSwing());
    // The notes take the channel the pencil gives the track's new notes.
    const UInt8 channel = t->midiChannel < 16 ? t->midiChannel : 0;

    // Which keys the generation owns: the notes of unlocked rows are replaced as a whole.
    bool owned[128] = {};
    // DrumMapKeyOfRow counts rows from 1, PolyrhythmOf from 0.
    for (int r = 1; r <= DrumMapRowCount(map); ++r)
        if (!Locked(PolyrhythmOf(map, r - 1)))
            owned[DrumMapKeyOfRow(map, r)] = true;

    // The new list: the events kept, merged with the generated notes in tick order.
    std::vector<UInt8> list;
    const Size size = GetHandleSize(events);
    list.reserve(static_cast<size_t>(size) + notes.size() * 14);
    size_t next = 0;
    const auto emit = [&](const GeneratedNote& g) {
        SeqEvent e{};
        e.tick = static_cast<UInt32>(g.tick);
        e.status = static_cast<UInt8>(0x90 | channel);
        e.data[0] = g.key;
        e.data[1] = g.velocity;
        SetNoteDuration(&e, g.duration);
        const auto* b = reinterpret_cast<const UInt8*>(&e);
        list.insert(list.end(), b, b + 14);
    };
    for (Size at = 0; at + 14 <= size;) {
        const auto* e = reinterpret_cast<const SeqEvent*>(*events + at);
        if (e->tick == 0u)
            break;
        const UInt32 step = EventSize(e);
        if (step == 0 || at + step > size)
            break;
        // The strict comparison puts a kept event before a generated note on the same tick.
        while (next < notes.size() && notes[next].tick < static_cast<SInt32>(e->tick))
            emit(notes[next++]);
        const bool generated = (e->status >> 4) == 9 && owned[e->data[0] & 0x7F];
        if (!generated)
            list.insert(list.end(), reinterpret_cast<const UInt8*>(e), reinterpret_cast<const UInt8*>(e) + step);
        at += step;
    }
    while (next < notes.size())
        emit(notes[next++]);
    // The copy stopped at the old end marker without taking it, so a new one of zeros is added;
    // readers stop at its tick of 0.
    list.insert(list.end(), kEndMarkerSize, 0);

    // The new block is allocated before the track is touched, so running out of memory leaves the
    // old list in place.
    Handle fresh = NewHandle(static_cast<Size>(list.size()));
    if (!fresh)
        return memFullErr;
    std::memcpy(*fresh, list.data(), list.size());
    NotifyTrackChangedWhilePlaying();
    t->events.set(fresh);
    UpdateEventBytes();
    NotifyTrackEventsEdited();
    DisposeHandle(events);
    // The track's length follows its new notes (the players stop a track at its length), and
    // the section's follows the track's.
    RecalcTrackLength(true);
    DeselectAllEventsInPanes();
    RefreshSongViews(true);
    return noErr;
}

// The row only decides whether to run. All unlocked rows are then generated again, since a change
// in one can silence notes in others through the exclusion groups.
OSErr RegenerateIfUnlocked(Handle map, int row)
{
    const UInt8* s = PolyrhythmOf(map, row);
    if (!s || Locked(s))
        return noErr;
    return GeneratePolyrhythms(map);
}
