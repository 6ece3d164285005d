// The real-time arpeggiators' step engine (see Arpeggiator.h).

#include "midi/Arpeggiator.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "midi/InputPorts.h"
#include "midi/MidiClock.h"
#include "midi/Scheduler.h"
#include "compose/ChordTable.h"
#include "compose/ScaleLists.h"
#include "midi/ArpPatterns.h"
#include "midi/ArpPresets.h"
#include "midi/Engine.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/remote/RemoteEvents.h"
#include "songdb/EventList.h"
#include "songdb/Conductor.h"
#include "songdb/KeyByte.h"
#include "songdb/SongModel.h"

const UInt8 kArpSyncValues[kArpSyncCount] = {0, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 16, 17};
const char* const kArpSyncNames[kArpSyncCount] = {"Whole ", "Whole Trip", "Half ", "Half Trip", "4th",
                                                  "4th Trip", "8th", "8th Trip", "16th", "16th Trip",
                                                  "32nd", "32nd Trip", "64th "};
const char* const kArpMethodNames[7] = {"Up Down", "Up Down Edges", "Up", "Down", "Chords", "Chords2", "Fixed Note"};

Handle gArpSlots[kArpCount] = {};
Handle gArpeggiatorTriggerTable = nullptr;

std::atomic<bool> gArpeggiatorsOn{false};
std::atomic<bool> gAccompanimentMode{false};
std::atomic<UInt8> gArpReleaseDelay{0};
const char* const kAccompanimentSectionNames[4] = {"Intro", "Verse", "Chorus", "Ending"};
std::atomic<bool> gArpSuspended{false};
std::atomic<UInt8> gKeyboardChannel{0};

namespace {

constexpr SInt32 kNoteValues[18] = {960, 720, 640, 480, 360, 320, 240, 180, 160, 120, 90, 80, 60, 45, 40, 30, 20, 15};

constexpr SInt8 kDiatonic[12][12] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {0, 1, 2, 3, 3, 5, 6, 6, 8, 8, 9, 11},
    {0, 1, 2, 3, 3, 5, 6, 7, 8, 9, 10, 10}, {0, 1, 2, 3, 3, 5, 6, 6, 7, 8, 9, 11},
    {0, 1, 1, 3, 3, 5, 6, 7, 8, 8, 10, 10}, {0, 1, 2, 3, 4, 6, 6, 7, 8, 9, 10, 11},
    {0, 1, 2, 3, 3, 5, 6, 6, 8, 8, 9, 11},  {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10},
    {0, 1, 2, 3, 3, 5, 6, 6, 7, 8, 9, 11},  {0, 1, 2, 3, 3, 5, 6, 7, 8, 8, 10, 10},
    {0, 1, 2, 3, 3, 5, 6, 6, 8, 9, 9, 11},  {0, 1, 1, 3, 3, 5, 6, 6, 7, 8, 10, 10}};

constexpr int kMaxTones = 48;
constexpr int kMaxSounding = 15;
constexpr int kReleaseRing = 64;

// What the input thread and the timer thread share of one arpeggiator, and what the timer
// thread keeps between ticks. Nothing here is allocated on the tick path.
struct RunState {
    // Written by the input thread: the key table, then the trigger (kind and tick first, the
    // request counter last).
    std::atomic<UInt8> held[128]{};
    std::atomic<UInt8> velocity[128]{};
    // Keys kept sounding after their release: by Latch, or by the sustain pedal on the port.
    std::atomic<UInt8> latched[128]{};
    std::atomic<bool> sustain{false};
    std::atomic<SInt32> triggerKind{0};
    std::atomic<SInt32> triggerTick{0};
    std::atomic<SInt32> requests{0};
    // "Between": 1 while the start delay after a chord's first key runs (until betweenStart),
    // 2 when the arpeggio takes over from the keys heard directly.
    std::atomic<UInt8> between{0};
    std::atomic<SInt32> betweenStart{0};
    // Keys released in "Between" mode, for the next step to end their notes: the input thread
    // writes only the write index, the timer thread only the read index.
    UInt8 releaseRing[kReleaseRing]{};
    std::atomic<UInt8> releaseRead{0};
    std::atomic<UInt8> releaseWrite{0};
    // The timer thread's.
    SInt32 handled = 0;
    SInt32 countdown = 0;
    SInt32 startTick = 1;  // the tick the arpeggiator's steps count from
    UInt8 tones[kMaxTones]{};
    UInt8 toneVelocity[kMaxTones]{};
    UInt8 toneSource[kMaxTones]{};  // the key each tone comes from
    int toneCount = 0;
    int next = 0;        // the tone the next single-note step takes
    int direction = 1;
    int fillCursor = 0;
    int fillDirection = 0;
    UInt32 randomIndex = 0;
    bool anyKeyWasHeld = false;
    // The held keys as a chord: its lowest key's pitch class and a scale table of its pitch
    // classes from there (for revolutions that move in chord tones).
    UInt8 chordRoot = 0;
    UInt8 chordTable[kScaleTableSize]{};
    int lastCentre = 0;  // the middle of the arranger's last chord (0 none yet)
    // Each step's place in its revolutions, by pattern and step; `rewound` until the first pass
    // of a pattern after a reset has begun (a pass that begins after it moves every step on).
    UInt8 revolution[32][32]{};
    bool rewound = true;
    // The strummed notes of the step that sounds, waiting for their start.
    struct Pending {
        SInt32 due;
        UInt8 key;
        UInt8 velocity;
        UInt8 source;
        UInt32 length;
    };
    Pending pending[16]{};
    int pendingCount = 0;
    // The swing pair in force: the lengths of an even and an odd step, taken from the playing
    // pattern at even steps only, so that a swing changed between the two steps of a pair
    // keeps the pair's length and the arpeggio stays on the beat. 0 until the next even step.
    UInt16 pairFirst = 0;
    UInt16 pairSecond = 0;
    // The user-interface thread's: the lowest and highest step pitch of the edited pattern's
    // chain, for the step display (low above high when no step counts).
    SInt32 pitchLow = 1;
    SInt32 pitchHigh = 0;
    // Read by the user-interface thread for drawing.
    std::atomic<UInt8> sounding[kMaxSounding]{};
    std::atomic<int> soundingCount{0};
    std::atomic<int> playingStep{0};
};

std::array<RunState, kArpCount> gRun;
std::atomic<bool> gRedraw{false};

// The arranger: the section that plays, the one asked for next (-1 none), and the tick at which
// the one that plays has gone through its chain (0 while none plays).
std::atomic<int> gSection{0};
std::atomic<int> gSectionRequest{-1};
SInt32 gArpWaitTick = 0;

// Precomputed so that the tick path never calls a random generator.
struct RandomTable {
    UInt8 values[256];
    RandomTable()
    {
        UInt32 x = 0x2545F491u;
        for (UInt8& v : values) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            v = static_cast<UInt8>(x >> 11);
        }
    }
};
const RandomTable kRandom;

UInt8 NextRandom(RunState& r) { return kRandom.values[(r.randomIndex++) & 255]; }

bool ValidSlot(int slot) { return slot >= 0 && slot < kArpCount; }

ArpPattern& PlayingPattern(ArpRecord& rec)
{
    const UInt32 count = std::clamp<UInt32>(rec.patternCount, 1, 32);
    return rec.pattern[std::min<UInt32>(rec.playPattern, count - 1)];
}

bool AnyKeyHeld(const RunState& r)
{
    return std::any_of(std::begin(r.held), std::end(r.held), [](const std::atomic<UInt8>& k) { return k.load() != 0; });
}

// The held keys' pitch classes as a scale table from the lowest key's.
void RebuildChordTable(RunState& r, const bool* keys)
{
    UInt16 mask = 0;
    int lowest = -1;
    for (int key = 0; key < 128; ++key)
        if (keys[key]) {
            if (lowest < 0) lowest = key;
            mask = static_cast<UInt16>(mask | (1u << ((key - lowest) % 12)));
        }
    std::memset(r.chordTable, 0, sizeof r.chordTable);
    if (lowest < 0) return;
    r.chordRoot = static_cast<UInt8>(lowest % 12);
    int count = 0, last = 0;
    for (int pc = 1; pc < 12; ++pc)
        if (mask & (1u << pc)) {
            r.chordTable[1 + count++] = static_cast<UInt8>(pc - last);
            last = pc;
        }
    r.chordTable[1 + count++] = static_cast<UInt8>(12 - last);
    r.chordTable[0] = static_cast<UInt8>(count);
}

// The tones of the held (and latched) keys with their octave copies, lowest first; with "Fixed
// Note", the pattern's fixed-tone table in its own order (tone n is entry n), as many tones as
// keys are held, or all of them with "All Tones".
void RebuildTones(RunState& r, const ArpPattern& p, UInt8 accompanimentLowestRoot, UInt8 voicing = 0, UInt8 outputLow = 0)
{
    bool marked[128] = {};
    bool keys[128] = {};
    UInt8 vel[128] = {};
    UInt8 source[128] = {};
    // The arranger's chord takes its octaves itself: the keys count once.
    const int copies = gAccompanimentMode.load() ? 1 : std::min<int>(p.octaves, 2) + 1;
    bool any = false;
    int count = 0;
    UInt8 firstVelocity = 0, firstKey = 0;
    for (int key = 0; key < 128; ++key) {
        if (!r.held[key].load(std::memory_order_relaxed) && !r.latched[key].load(std::memory_order_relaxed)) continue;
        any = true;
        keys[key] = true;
        const UInt8 v = r.velocity[key].load(std::memory_order_relaxed);
        if (!count++) {
            firstVelocity = v;
            firstKey = static_cast<UInt8>(key);
        }
        for (int c = 0; c < copies; ++c) {
            const int note = key + 12 * c;
            if (note > 127) break;
            marked[note] = true;
            vel[note] = v;
            source[note] = static_cast<UInt8>(key);
        }
    }
    RebuildChordTable(r, keys);
    if (gAccompanimentMode.load() && any && p.method != kArpFixedNote) {
        // The arranger plays the chord the keys make, voiced from its lowest root upward.
        UInt8 list[17] = {};
        for (int key = 0; key < 128 && list[0] < 15; ++key)
            if (keys[key]) list[1 + list[0]++] = static_cast<UInt8>(key);
        const SInt32 lowest = PitchesToSteps(list);
        UInt16 mask = 0;
        SInt32 root = 0;
        if (IdentifyChord(lowest, list, nullptr, true, &mask, &root)) {
            r.chordRoot = static_cast<UInt8>(((root % 12) + 12) % 12);
            const int old = r.toneCount;
            // The inversion chord mode: the inversion nearest the last chord (2), or the first
            // that keeps the chord inside the output range (1).
            const int mode = (voicing >> 5) & 3;
            int inversion = 0;
            if (mode != 0) {
                int best = 1 << 30;
                for (int i = 0; i < 6; ++i) {
                    UInt8 trial[kMaxTones];
                    const int n = VoiceAccompanimentChord(mask, r.chordRoot, accompanimentLowestRoot, 0, i, trial);
                    if (n <= 0) break;
                    int sum = 0;
                    for (int k = 0; k < n; ++k) sum += trial[k];
                    const int centre = sum / n;
                    if (mode == 1) {
                        if (trial[0] >= outputLow) {
                            inversion = i;
                            break;
                        }
                        inversion = i;
                        continue;
                    }
                    const int distance = r.lastCentre ? std::abs(centre - r.lastCentre) : i;
                    if (distance < best) {
                        best = distance;
                        inversion = i;
                    }
                }
            }
            r.toneCount = VoiceAccompanimentChord(mask, r.chordRoot, accompanimentLowestRoot, std::min<int>(p.octaves, 2),
                                                  inversion, r.tones);
            {
                int sum = 0, n = 0;
                for (int t = 0; t < r.toneCount; ++t) sum += r.tones[t], ++n;
                if (n) r.lastCentre = sum / n;
            }
            for (int t = 0; t < r.toneCount; ++t) {
                r.toneVelocity[t] = firstVelocity;
                r.toneSource[t] = firstKey;
            }
            if (r.toneCount != old || !r.anyKeyWasHeld) {
                r.next = p.method == kArpDown ? r.toneCount - 1 : 0;
                r.direction = p.method == kArpDown ? -1 : 1;
            }
            r.fillCursor = 0;
            r.fillDirection = 0;
            r.anyKeyWasHeld = true;
            return;
        }
    }
    if (p.method == kArpFixedNote) {
        const int old = r.toneCount;
        const int wanted = (p.fill & kArpAllTones) ? 12 : std::min(count, 12);
        r.toneCount = 0;
        for (int i = 0; any && i < 12 && r.toneCount < wanted; ++i) {
            if (!p.fixedTones[i] || p.fixedTones[i] > 127) continue;
            r.tones[r.toneCount] = p.fixedTones[i];
            r.toneVelocity[r.toneCount] = firstVelocity;
            r.toneSource[r.toneCount] = firstKey;
            ++r.toneCount;
        }
        if (any && !r.anyKeyWasHeld) {
            r.next = 0;
            r.direction = 1;
        } else if (r.toneCount != old && r.next >= r.toneCount) {
            r.next = 0;
        }
        r.fillCursor = 0;
        r.fillDirection = 0;
        r.anyKeyWasHeld = any;
        return;
    }
    const int old = r.toneCount;
    r.toneCount = 0;
    for (int n = 0; n < 128 && r.toneCount < kMaxTones; ++n)
        if (marked[n]) {
            r.tones[r.toneCount] = static_cast<UInt8>(n);
            r.toneVelocity[r.toneCount] = vel[n];
            r.toneSource[r.toneCount] = source[n];
            ++r.toneCount;
        }
    // The first key after all were released restarts the order (with Retrigger, the pattern).
    if (any && !r.anyKeyWasHeld) {
        // "Up Down" under a flam starts on its second tone.
        r.next = p.method == kArpDown ? r.toneCount - 1 : (p.method == kArpUpDown && p.flam && r.toneCount > 1 ? 1 : 0);
        r.direction = p.method == kArpDown ? -1 : 1;
    } else if (r.toneCount != old && r.next >= r.toneCount) {
        // A shrunk list: "Up Down" comes back down from the top, "Down" and "Up Down Edges"
        // play the top next, the others start again at the bottom.
        if (p.method == kArpUpDown || p.method == kArpUpDownEdges || p.method == kArpDown) {
            r.next = std::max(0, r.toneCount - 1);
            r.direction = -1;
        } else {
            r.next = 0;
            r.direction = 1;
        }
    }
    const UInt8 fillKind = static_cast<UInt8>((p.fill >> 2) & 3);
    r.fillCursor = fillKind == kArpFillUp ? r.toneCount - 1 : 0;
    r.fillDirection = fillKind == kArpFillUp ? -1 : 0;
    r.anyKeyWasHeld = any;
}

// The tone index a single-note step takes, and the order's move to the next.
int TakeNextTone(RunState& r, const ArpPattern& p)
{
    const int n = r.toneCount;
    if (n <= 0) return -1;
    int i = std::clamp(r.next, 0, n - 1);
    switch (p.method) {
    case kArpUp: r.next = (i + 1) % n; break;
    case kArpDown: r.next = i == 0 ? n - 1 : i - 1; break;
    case kArpUpDown:
        if (n == 1) break;
        if (i + r.direction < 0 || i + r.direction >= n) r.direction = -r.direction;
        r.next = i + r.direction;
        break;
    case kArpUpDownEdges:
        // Each end tone twice: at an end the direction turns and the same tone comes again.
        if (i + r.direction < 0 || i + r.direction >= n) r.direction = -r.direction;
        else r.next = i + r.direction;
        break;
    default: r.next = (i + 1) % n; break;
    }
    return i;
}

// A tone of a mask bit beyond the held tones, by the pattern's fill kind; -1 for none.
int FillTone(RunState& r, const ArpPattern& p)
{
    const int n = r.toneCount;
    if (n <= 0) return -1;
    switch ((p.fill >> 2) & 3) {
    case kArpFillHighest: return n - 1;
    case kArpFillUp:
    case kArpFillUpDown: {
        if (r.fillCursor >= n || r.fillCursor < 0) r.fillCursor = 0;
        const int t = r.fillCursor;
        const bool bounce = ((p.fill >> 2) & 3) == kArpFillUpDown && n >= 2;
        if (bounce && r.fillDirection == 0) r.fillDirection = 1;
        r.fillCursor += r.fillDirection;
        if (r.fillCursor < 0 || r.fillCursor >= n) {
            if (bounce) {
                r.fillCursor = r.fillCursor < 0 ? 1 : n - 2;
                r.fillDirection = -r.fillDirection;
            } else {
                r.fillCursor = 0;
            }
        }
        return t;
    }
    default: return -1;
    }
}

// A tone a step sounds: its index in the tone list and whether it goes an octave up.
struct ChosenTone {
    int tone;
    bool octaveUp;
};

// "Inversions...": the tones in rising order, those marked "Do not play" never, those marked
// "8va" on a second pass an octave up; at most as many notes as tones, within two octaves.
int ChooseInversion(const RunState& r, const ArpStep& s, ChosenTone* out)
{
    const int n = std::min(r.toneCount, 16);
    int count = 0;
    int low = 128;
    for (int pass = 0; pass < 2 && count < n; ++pass)
        for (int t = 0; t < n && count < n; ++t) {
            const bool skip = t < 8 && (s.inversionSkip & (1u << t));
            const bool up = t < 8 && (s.inversionOctave & (1u << t));
            if (skip || up != (pass == 1)) continue;
            const int note = r.tones[t] + (up ? 12 : 0);
            low = std::min(low, note);
            if (note - low >= 24) return count;
            out[count++] = ChosenTone{t, up};
        }
    return count;
}

// The tones a step sounds, in order; the count.
int ChooseTones(RunState& r, const ArpPattern& p, const ArpStep& s, ChosenTone* out)
{
    const int n = std::min(r.toneCount, 16);
    if (n <= 0) return 0;
    int count = 0;
    const auto add = [&](int t) {
        if (t < 0 || t >= r.toneCount) return;
        for (int k = 0; k < count; ++k)
            if (out[k].tone == t) return;
        if (count < 16) out[count++] = ChosenTone{t, false};
    };
    const bool chords = p.method == kArpChords || p.method == kArpChords2;
    switch (s.toneChoice) {
    case kArpToneNormal:
        if (p.method == kArpFixedNote && s.toneMask) {
            // The step's tone mask picks among the fixed tones.
            for (int bit = 0; bit < 16; ++bit)
                if (s.toneMask & (1u << bit)) add(bit);
        } else if (chords) {
            for (int t = 0; t < n; ++t) add(t);
        } else {
            add(TakeNextTone(r, p));
        }
        return count;
    case kArpToneChord:
        for (int t = 0; t < n; ++t) add(t);
        return count;
    case kArpToneInversions: return ChooseInversion(r, s, out);
    case kArpToneLow: add(0); break;
    case kArpToneHigh: add(n - 1); break;
    case kArpToneRandom:
        if (NextRandom(r) & 1) {
            const UInt8 mask = static_cast<UInt8>(NextRandom(r) & 0x7F);
            for (int t = 0; t < std::min(n, 7); ++t)
                if (mask & (1u << t)) add(t);
            if (!count) add(NextRandom(r) % n);
        } else {
            add(NextRandom(r) % n);
        }
        break;
    case kArpToneRandomNoChords: add(NextRandom(r) % n); break;
    default:
        for (int bit = 0; bit < 16; ++bit) {
            if (!(s.toneMask & (1u << bit))) continue;
            if (bit < n) add(bit);
            else add(FillTone(r, p));
        }
        break;
    }
    // Outside the chord methods every further note of a step moves the order on once more.
    if (!chords)
        for (int k = 1; k < count; ++k) TakeNextTone(r, p);
    return count;
}

int RevolutionCount(const ArpStep& s) { return ArpRevolutionCount(s); }
SInt32 RevolutionPitch(const ArpStep& s, int k) { return ArpRevolutionPitch(s, k); }

// The root the step pitches count from: the held chord's (with the record's chord bit), else the
// key signature's tonic.
int ArpRoot(const RunState& r, const ArpRecord& rec)
{
    if (rec.options & kArpRootFromChord) return r.chordRoot;
    return KeyByteTonic(gConductorState.key);
}

// A tone moved by p degrees of a scale (a table of fewer than 12 degrees): the tone's distance
// above the root is found in the scale (an off-scale tone counts from the degree below it and
// keeps its offset), p degrees are added, whole octaves of the scale's degrees at a time.
SInt32 MoveInScale(SInt32 tone, SInt32 p, int root, const UInt8* scale)
{
    const int degrees = scale[0];
    const int distance = ((tone - root) % 12 + 12) % 12;
    int degree = 0, sum = 0;
    while (degree < degrees - 1 && sum + scale[1 + degree] <= distance) sum += scale[1 + degree++];
    const SInt32 target = degree + p;
    const SInt32 octaves = target >= 0 ? target / degrees : -((-target + degrees - 1) / degrees);
    const int rest = static_cast<int>(target - octaves * degrees);
    int semitones = 0;
    for (int k = 0; k < rest; ++k) semitones += scale[1 + k];
    return tone + semitones + 12 * octaves - sum;
}

// The note a step makes of a tone: the step pitch p (a revolution's entry when the step has
// them) counts scale degrees when a scale of fewer than 12 degrees is in effect, else
// semitones (diatonically in the key with the pattern's Diatonic flag); an absolute pitch is the
// note itself.
SInt32 StepNote(const RunState& r, const ArpRecord& rec, const ArpPattern& p, const ArpStep& s, int revolution,
                SInt32 tone)
{
    const SInt32 pitch = revolution >= 0 ? RevolutionPitch(s, revolution) : s.pitch;
    if (s.flags & kArpStepAbsolute) return pitch;
    if (pitch == 0) return tone;
    UInt8 table[kScaleTableSize];
    const UInt8* scale = nullptr;
    if (revolution >= 0) {
        const bool a = revolution < std::max<int>(s.revCountA, 1);
        if (s.flags & (a ? kArpStepRevAChord : kArpStepRevBChord)) scale = r.chordTable;
        else if (ScaleTableOfId(a ? s.revScaleA : s.revScaleB, table)) scale = table;
    } else if (p.scale && ScaleTableOfId(p.scale, table)) {
        scale = table;
    }
    const int root = ArpRoot(r, rec);
    if (scale && scale[0] > 0 && scale[0] < 12) return MoveInScale(tone, pitch, root, scale);
    if (p.flags & kArpDiatonic) {
        const SInt32 distance = ((tone - root) % 12 + 12) % 12;
        const SInt32 octaves = pitch >= 0 ? pitch / 12 : -((-pitch + 11) / 12);
        const SInt32 rest = pitch - octaves * 12;
        return tone + DiatonicInterval(distance, rest) + 12 * octaves;
    }
    return tone + pitch;
}

UInt8 StepVelocity(const ArpPattern& p, const ArpStep& velocityStep, int noteIndex, UInt8 keyVelocity)
{
    SInt32 v = velocityStep.velocity;
    if (noteIndex >= 1 && noteIndex <= 4 && velocityStep.noteVelocity[noteIndex - 1]) v = velocityStep.noteVelocity[noteIndex - 1];
    SInt32 out = keyVelocity;
    if (v != 0) {
        switch (p.velocityMode) {
        case kArpAbsolute: out = v; break;
        case kArpKeyVelocity: out = keyVelocity; break;
        default: out = (v + keyVelocity) / 2; break;
        }
    }
    return static_cast<UInt8>(std::clamp<SInt32>(out, 1, 127));
}

// The note-off queue's owner of the notes an arpeggiator sends for a source key, so that the
// release of that key can end them early.
std::uintptr_t NoteOwner(int slot, UInt8 source) { return (std::uintptr_t(slot + 1) << 8) | source; }

// Sends one note through the thru path of every port that uses the arpeggiator.
void SendArpNote(int slot, UInt8 key, UInt8 velocity, UInt32 duration, UInt8 source)
{
    SeqEvent e{};
    e.status = static_cast<UInt8>(0x90 | (gKeyboardChannel.load() & 0x0F));
    e.data[0] = key;
    e.data[1] = velocity;
    SetNoteDuration(&e, std::max<UInt32>(1, duration));
    for (MidiInputPort* port = FirstInputPort(); port; port = port->next) {
        if (port->arpeggiator.load() != slot) continue;
        // The thru target is only tried: a user-interface change of it skips the note rather
        // than holding up the timer.
        std::unique_lock hold(port->thruLock, std::try_to_lock);
        if (!hold.owns_lock() || !port->thru.routine) continue;
        const PortSendRoutine routine = port->thru.routine;
        const UInt8 out = port->thru.port;
        hold.unlock();
        PlayNoteWithAutoOff(port, &e, routine, out, NoteOwner(slot, source), false);
    }
}

// The pattern that follows the playing one in its chain, or -1.
int ChainedPattern(const ArpPattern& p)
{
    if (p.next == 0 || p.next > 32) return -1;
    return p.next - 1;
}

// A "Legato" note lasts to the end of the pattern and on through the whole patterns chained
// after it (at most eight; none with bit 7 of the pattern's flags), less a tick.
SInt32 LegatoLength(const ArpRecord& rec, const ArpPattern& p, int position, UInt16 base)
{
    SInt32 length = SInt32(base) * (p.steps - position);
    const ArpPattern* q = &p;
    for (int k = 0; k < 8 && !(p.flags & 0x80); ++k) {
        const int following = ChainedPattern(*q);
        if (following < 0) break;
        q = &rec.pattern[following];
        length += SInt32(q->steps) * q->stepLength;
    }
    return length > 0 ? length - 1 : 0;
}

// The ticks between the starts of a step's notes: the step's own flam when it overrides the
// pattern's, else the pattern's, turned round on odd steps with Alt Flam. Negative strums
// upwards.
SInt32 StepFlamOffset(const ArpPattern& p, const ArpStep& s, int position)
{
    if (s.flags & kArpStepFlamOverride) return ArpFlamOffset(p.stepLength, std::clamp<SInt32>(s.flamOverride, -99, 99));
    SInt32 offset = ArpFlamOffset(p.stepLength, p.flam);
    if ((p.flags & kArpAltFlam) && (position & 1)) offset = -offset;
    return offset;
}

// The strummed notes whose start has come.
void SendDueFlamNotes(int slot, RunState& r, SInt32 tick)
{
    int kept = 0;
    for (int i = 0; i < r.pendingCount; ++i) {
        const RunState::Pending& n = r.pending[i];
        if (tick - n.due >= 0) SendArpNote(slot, n.key, n.velocity, n.length, n.source);
        else r.pending[kept++] = n;
    }
    r.pendingCount = kept;
}

int PatternIndex(const ArpRecord& rec, const ArpPattern& p) { return static_cast<int>(&p - rec.pattern); }

void PlayStep(int slot, RunState& r, ArpRecord& rec, ArpPattern& p, UInt16 base, SInt32 tick)
{
    const int position = rec.stepPosition % std::max<int>(1, p.steps);
    const ArpStep& s = p.step[position];
    r.playingStep.store(position);
    gRedraw.store(true);
    // The strum of the step before ends with it: what has not started yet is not played.
    r.pendingCount = 0;
    if (s.duration == kArpRest) return;
    ChosenTone chosen[16];
    const int count = ChooseTones(r, p, s, chosen);
    int additional = -1;
    if (s.addTone >= 1 && s.addTone <= 16 && s.addTone <= r.toneCount) additional = s.addTone - 1;
    const ArpStep& velocityStep =
        p.velocitySteps ? p.step[rec.velocityPosition % std::min<int>(p.velocitySteps, 32)] : s;
    UInt8 outLow = rec.outputLow, outHigh = rec.outputHigh;
    if (outLow == 0 && outHigh == 0) outHigh = 127;
    // A step with revolutions plays the entry of this pass of the pattern.
    const int revolutions = RevolutionCount(s);
    const int revolution = revolutions ? r.revolution[PatternIndex(rec, p)][position] % revolutions : -1;
    // Ties let the note sound on through the following tied steps.
    UInt32 tied = 0;
    if (s.duration == kArpTie)
        for (int k = 1; k < p.steps && p.step[(position + k) % p.steps].duration == kArpTie; ++k) tied += base;
    struct Note {
        UInt8 key, velocity, source;
        UInt32 length;
    };
    Note notes[17];
    int made = 0;
    const int total = count + (additional >= 0 ? 1 : 0);
    for (int k = 0; k < total; ++k) {
        const bool extra = k == count;
        const int t = extra ? additional : chosen[k].tone;
        SInt32 note = extra ? r.tones[t] + s.addInterval
                            : StepNote(r, rec, p, s, revolution, r.tones[t] + (chosen[k].octaveUp ? 12 : 0));
        note = std::clamp<SInt32>(FoldIntoRange(note, outLow, outHigh), 0, 127);
        if (note == 0 && s.duration != kArpTie) continue;
        SInt32 length = base;
        if (p.method == kArpChords2) length -= k;
        if (s.duration >= 1 && s.duration <= 20) length = (length * s.duration + 8) / 16;
        else if (s.duration == kArpLegato) length = LegatoLength(rec, p, position, base);
        length += static_cast<SInt32>(tied);
        notes[made++] = Note{static_cast<UInt8>(note), StepVelocity(p, velocityStep, k, r.toneVelocity[t]), r.toneSource[t],
                             static_cast<UInt32>(std::max<SInt32>(1, length))};
    }
    // A flam strums the notes one offset apart, downwards, or upwards (the order turned round)
    // when negative. Each strummed note keeps its length from its own start.
    const SInt32 flam = made > 1 ? StepFlamOffset(p, s, position) : 0;
    if (flam < 0) std::reverse(notes, notes + made);
    int sounded = 0;
    r.soundingCount.store(0);
    for (int k = 0; k < made; ++k) {
        const Note& n = notes[k];
        if (flam == 0 || k == 0) {
            SendArpNote(slot, n.key, n.velocity, n.length, n.source);
        } else if (r.pendingCount < 16) {
            r.pending[r.pendingCount++] = RunState::Pending{tick + k * std::abs(flam), n.key, n.velocity, n.source, n.length};
        }
        if (sounded < kMaxSounding) r.sounding[sounded++].store(n.key);
    }
    r.soundingCount.store(sounded);
}

// At the start of each pass of a pattern (not its first after a reset) every step with
// revolutions moves on to its next entry.
void AdvanceRevolutions(RunState& r, const ArpRecord& rec, const ArpPattern& p)
{
    if (r.rewound) {
        r.rewound = false;
        return;
    }
    const int index = PatternIndex(rec, p);
    for (int k = 0; k < 32; ++k)
        if (const int n = RevolutionCount(p.step[k])) r.revolution[index][k] = static_cast<UInt8>((r.revolution[index][k] + 1) % n);
}

void RewindRevolutions(RunState& r)
{
    std::memset(r.revolution, 0, sizeof r.revolution);
    r.rewound = true;
}

// The keys released in "Between" mode: the notes made of them end now.
void DrainReleases(int slot, RunState& r)
{
    UInt8 read = r.releaseRead.load(std::memory_order_relaxed);
    const UInt8 write = r.releaseWrite.load(std::memory_order_acquire);
    while (read != write) {
        ReleaseNotesOfOwner(NoteOwner(slot, r.releaseRing[read % kReleaseRing]));
        read = static_cast<UInt8>((read + 1) % kReleaseRing);
    }
    r.releaseRead.store(read, std::memory_order_release);
}

void RunOne(int slot, ArpRecord& rec, SInt32 tick)
{
    RunState& r = gRun[static_cast<size_t>(slot)];
    ArpPattern* p = &PlayingPattern(rec);
    if (p->steps == 0 || p->stepLength == 0) return;
    // "Between": the start delay after a chord's first key has run out; on the next tick the
    // keys heard directly give way to the arpeggio.
    if (r.between.load() == 2) {
        for (MidiInputPort* port = FirstInputPort(); port; port = port->next)
            if (port->arpeggiator.load() == slot) TryReleasePortThruNotes(port);
        r.between.store(0);
        TriggerArpeggiator(slot, 2);
    } else if (r.between.load() == 1 && tick - r.betweenStart.load() >= 0) {
        r.between.store(2);
    }
    const SInt32 requests = r.requests.load(std::memory_order_acquire);
    if (requests != r.handled && tick - r.triggerTick.load() >= 0) {
        const SInt32 kind = r.triggerKind.exchange(0);
        r.handled = requests;
        RebuildTones(r, *p, rec.lowestRoot, rec.options, rec.outputLow);
        // A key going down (or a change of settings) sounds a step now; with Retrigger the
        // first key after all were released starts the pattern again.
        if (kind >= 2) {
            r.countdown = 0;
            if ((p->flags & kArpRetrigger) && r.toneCount && kind == 2) rec.stepPosition = 0;
        }
        if (kind == 3) RewindRevolutions(r);
    }
    if (r.toneCount == 0) {
        r.soundingCount.store(0);
        r.pendingCount = 0;
        DrainReleases(slot, r);
        return;
    }
    SendDueFlamNotes(slot, r, tick);
    for (int guard = 0; r.countdown <= 0 && guard < 32; ++guard) {
        if (rec.stepPosition >= p->steps) rec.stepPosition = 0;
        if (rec.stepPosition == 0) AdvanceRevolutions(r, rec, *p);
        DrainReleases(slot, r);
        if (!(rec.stepPosition & 1) || !r.pairFirst) ArpSwingPair(*p, &r.pairFirst, &r.pairSecond);
        const UInt16 first = r.pairFirst, second = r.pairSecond;
        const UInt16 length = (rec.stepPosition & 1) ? second : first;
        PlayStep(slot, r, rec, *p, length, tick);
        SInt32 interval = length;
        // A tie's following steps are covered by the tied note.
        const int position = rec.stepPosition;
        rec.stepPosition = static_cast<UInt8>((rec.stepPosition + 1) % p->steps);
        if (p->velocitySteps) rec.velocityPosition = static_cast<UInt8>((rec.velocityPosition + 1) % std::min<int>(p->velocitySteps, 32));
        if (p->step[position].duration == kArpTie) {
            while (rec.stepPosition != position && p->step[rec.stepPosition].duration == kArpTie) {
                interval += (rec.stepPosition & 1) ? second : first;
                rec.stepPosition = static_cast<UInt8>((rec.stepPosition + 1) % p->steps);
            }
        }
        r.countdown = interval;
        // At its end a pattern hands over to the next of its chain, which starts at its first
        // step with its own swing and flam; a different octave count rebuilds the tones.
        const int following = rec.stepPosition == 0 ? ChainedPattern(*p) : -1;
        if (following >= 0 && following != rec.playPattern && rec.pattern[following].steps && rec.pattern[following].stepLength) {
            const UInt8 octaves = p->octaves;
            const bool fixed = p->method == kArpFixedNote;
            rec.playPattern = static_cast<UInt8>(following);
            if (rec.patternCount < static_cast<UInt32>(following + 1)) rec.patternCount = static_cast<UInt32>(following + 1);
            p = &rec.pattern[following];
            rec.velocityPosition = 0;
            if (p->octaves != octaves || fixed != (p->method == kArpFixedNote)) RebuildTones(r, *p, rec.lowestRoot, rec.options, rec.outputLow);
            if (r.toneCount == 0) break;
        }
    }
    --r.countdown;
}

// The pattern of a chain and the ticks into it that `elapsed` ticks from the chain's start
// reach: each pattern lasts its steps times its step length; the last one of a chain repeats,
// and a chain that comes round to a pattern again goes round whole.
int LocateInChain(const ArpRecord& rec, int first, SInt64* elapsed)
{
    int order[33];
    SInt64 length[33];
    int n = 0, loopsTo = -1;
    for (int at = first; n < 32;) {
        const ArpPattern& p = rec.pattern[at];
        order[n] = at;
        length[n] = SInt64(p.steps) * p.stepLength;
        ++n;
        const int following = ChainedPattern(p);
        if (following < 0 || !rec.pattern[following].steps || !rec.pattern[following].stepLength) break;
        const int* again = std::find(order, order + n, following);
        if (again != order + n) {
            loopsTo = static_cast<int>(again - order);
            break;
        }
        at = following;
    }
    SInt64 before = 0;
    for (int k = 0; k < n; ++k) {
        if (length[k] <= 0) return order[k];
        if (*elapsed < before + length[k]) {
            *elapsed -= before;
            return order[k];
        }
        before += length[k];
    }
    if (loopsTo >= 0) {
        SInt64 prefix = 0, round = 0;
        for (int k = 0; k < n; ++k) (k < loopsTo ? prefix : round) += length[k];
        SInt64 into = (*elapsed - prefix) % round;
        for (int k = loopsTo; k < n; ++k) {
            if (into < length[k]) {
                *elapsed = into;
                return order[k];
            }
            into -= length[k];
        }
    }
    // The last pattern of the chain repeats.
    *elapsed = (*elapsed - (before - length[n - 1])) % length[n - 1];
    return order[n - 1];
}

}  // namespace

UInt16 ArpStepLength(UInt8 sync, SInt32 ppq)
{
    if (sync >= 18 || ppq <= 0) return 0;
    return static_cast<UInt16>(std::min<SInt64>(65535, SInt64(kNoteValues[sync]) * ppq / 240));
}

void InitializeArpPattern(ArpPattern* p, SInt32 ppq)
{
    std::memset(p, 0, sizeof *p);
    p->steps = 16;
    p->method = kArpUpDown;
    p->octaves = 0;
    p->sync = 9;
    p->stepLength = ArpStepLength(p->sync, ppq);
    p->scale = 3;
    p->playMode = kArpDontPlay;
    p->velocityMode = kArpRelative;
    p->swing = 50;
}

void InitializeArpRecord(ArpRecord* r, SInt32 ppq)
{
    std::memset(r, 0, sizeof *r);
    r->version = kArpRecordVersion;
    r->patternCount = 1;
    r->direction = 1;
    r->ppq = static_cast<UInt32>(ppq);
    r->outputHigh = 127;
    static constexpr UInt8 kTable[7] = {1, 2, 6, 3, 7, 4, 0};
    std::memcpy(r->table, kTable, sizeof kTable);
    r->lowestRoot = 38;
    for (ArpPattern& p : r->pattern) InitializeArpPattern(&p, ppq);
}

ArpRecord* ArpeggiatorRecord(int slot)
{
    if (!ValidSlot(slot)) return nullptr;
    Handle h = gArpSlots[slot];
    if (!h || !*h || GetHandleSize(h) != static_cast<Size>(sizeof(ArpRecord))) return nullptr;
    auto* r = reinterpret_cast<ArpRecord*>(*h);
    return r->version == kArpRecordVersion ? r : nullptr;
}

namespace {

// A new arpeggiator starts with nothing held and nothing pending.
void ClearRunState(int slot)
{
    RunState& r = gRun[static_cast<size_t>(slot)];
    for (auto& k : r.held) k.store(0);
    for (auto& k : r.latched) k.store(0);
    r.sustain.store(false);
    r.pendingCount = 0;
    r.triggerKind.store(0);
    r.requests.store(0);
    r.handled = 0;
    r.countdown = 0;
    r.toneCount = 0;
    r.anyKeyWasHeld = false;
    r.soundingCount.store(0);
    r.between.store(0);
    r.releaseRead.store(0);
    r.releaseWrite.store(0);
    r.startTick = 1;
    r.lastCentre = 0;
    RewindRevolutions(r);
}

SInt32 SongPpq() { return gPPQ > 0 ? gPPQ : 384; }

// Puts a record handle into a slot under the engine lock (the timer thread reads the slots in
// its ticks); the old record goes.
void InstallSlot(int slot, Handle h)
{
    const SInt32 token = LockEngineBounded(&gEngineLock, 2, kEngineWaitMilliseconds);
    Handle old = gArpSlots[slot];
    gArpSlots[slot] = h;
    ClearRunState(slot);
    if (token >= 0) UnlockEngine(&gEngineLock, token);
    if (old != h) DisposeHandle(old);
}

}  // namespace

ArpRecord* EnsureArpeggiator(int slot)
{
    if (!ValidSlot(slot)) return nullptr;
    if (ArpRecord* r = ArpeggiatorRecord(slot)) return r;
    Handle h = NewHandleClear(sizeof(ArpRecord));
    if (!h) return nullptr;
    InitializeArpRecord(reinterpret_cast<ArpRecord*>(*h), SongPpq());
    InstallSlot(slot, h);
    return ArpeggiatorRecord(slot);
}

void ApplyArpeggiatorRecord(int slot, Handle record)
{
    if (!ValidSlot(slot) || !record || !*record) {
        DisposeHandle(record);
        return;
    }
    ArpRecord converted;
    if (UpgradeArpRecord(reinterpret_cast<const UInt8*>(*record), GetHandleSize(record), &converted) != noErr)
        InitializeArpRecord(&converted, SongPpq());
    NormalizeArpRecord(&converted, SongPpq());
    DisposeHandle(record);
    SetArpeggiatorRecord(slot, converted);
}

void SetArpeggiatorRecord(int slot, const ArpRecord& record)
{
    if (!ValidSlot(slot)) return;
    Handle h = NewHandle(sizeof(ArpRecord));
    if (!h) return;
    std::memcpy(*h, &record, sizeof record);
    InstallSlot(slot, h);
}

UInt8 ArpeggiatorSlotMask()
{
    UInt8 mask = 0;
    for (int i = 0; i < kArpCount; ++i)
        if (gArpSlots[i]) mask = static_cast<UInt8>(mask | (1u << i));
    return mask;
}

Size ArpeggiatorRecordSize(UInt16 version)
{
    if (version < 7) return 1278;
    if (version == 7) return 8446;
    if (version == 8) return 8478;
    if (version == 9) return 8738;
    if (version <= 11) return 8756;
    return static_cast<Size>(sizeof(ArpRecord));
}

void DisposeArpeggiators()
{
    const SInt32 token = LockEngineBounded(&gEngineLock, 2, kEngineWaitMilliseconds);
    Handle old[kArpCount];
    for (int i = 0; i < kArpCount; ++i) {
        old[i] = gArpSlots[i];
        gArpSlots[i] = nullptr;
        ClearRunState(i);
    }
    if (token >= 0) UnlockEngine(&gEngineLock, token);
    gSection.store(0);
    gSectionRequest.store(-1);
    gArpWaitTick = 0;
    for (Handle h : old) DisposeHandle(h);
    {
        // The MIDI input thread matches against the arpeggiator's remote events.
        RemoteListsHold hold;
        DisposeHandle(gArpeggiatorTriggerTable);
        gArpeggiatorTriggerTable = nullptr;
    }
    // The pattern on the arpeggiators' clipboard goes with the song.
    ClearArpClipboard();
}

namespace {

// How long a "Between" chord waits after its first key before the arpeggio takes over: a
// sixteenth note, time enough for the chord's other keys to come.
SInt32 BetweenDelay() { return std::max<SInt32>(1, (gPPQ > 0 ? gPPQ : 384) / 4); }

}  // namespace

bool FeedArpeggiator(int slot, UInt8 key, UInt8 velocity)
{
    ArpRecord* rec = ArpeggiatorRecord(slot);
    if (!rec || key > 127) return true;
    RunState& r = gRun[static_cast<size_t>(slot)];
    const ArpPattern& p = PlayingPattern(*rec);
    const bool ranged = rec->inputLow != 0;
    const bool inside = !ranged || (key >= rec->inputLow && key <= std::max(rec->inputLow, rec->inputHigh));
    bool heard = false;
    switch (p.playMode) {
    case kArpPlay: heard = true; break;
    case kArpInRangeOnly: heard = ranged && inside; break;
    case kArpOutOfRangeOnly: heard = !inside; break;
    default: heard = !inside; break;  // keys outside a set range are never arpeggiated
    }
    if (!inside) return true;
    // The arranger holds a chord until the next one is played.
    const bool latch = (rec->pattern[0].flags & kArpLatch) != 0 || gAccompanimentMode.load();
    const bool sustain = r.sustain.load();
    const bool between = p.playMode == kArpBetween;
    if (velocity) {
        const bool firstOfChord = !AnyKeyHeld(r);
        // With Latch the first key after all were let go starts a new chord.
        if (latch && firstOfChord)
            for (auto& k : r.latched) k.store(0);
        r.velocity[key].store(velocity, std::memory_order_relaxed);
        if (r.held[key].load() < 255) r.held[key].fetch_add(1);
        if (latch || sustain) r.latched[key].store(1);
        if (between && !latch) {
            // "Between": a chord's first key is heard as it is played; the arpeggio takes over
            // once the start delay has run, with the keys played meanwhile.
            if (firstOfChord) {
                r.betweenStart.store(gCurrentTick.load() + BetweenDelay());
                r.between.store(1);
                return true;
            }
            if (r.between.load() != 0) return false;
        }
        TriggerArpeggiator(slot, 2);
    } else {
        if (r.held[key].load()) r.held[key].fetch_sub(1);
        if (between) {
            // The arpeggio's notes of this key end at the next step (a full ring drops it).
            const UInt8 write = r.releaseWrite.load(std::memory_order_relaxed);
            const UInt8 after = static_cast<UInt8>((write + 1) % kReleaseRing);
            if (after != r.releaseRead.load(std::memory_order_acquire)) {
                r.releaseRing[write] = key;
                r.releaseWrite.store(after, std::memory_order_release);
            }
            // A chord let go before its arpeggio began never begins.
            if (!AnyKeyHeld(r) && r.between.load() == 1) r.between.store(0);
            heard = true;  // its note-on may have been heard
        }
        // A latched or sustained key sounds on: its release changes nothing.
        if (!latch && !sustain) TriggerArpeggiator(slot, 1);
    }
    return heard;
}

void SustainArpeggiator(int slot, bool down)
{
    if (!ValidSlot(slot)) return;
    RunState& r = gRun[static_cast<size_t>(slot)];
    if (down) {
        // The pedal keeps the keys held now, and those played while it is down.
        for (int key = 0; key < 128; ++key)
            if (r.held[key].load()) r.latched[key].store(1);
        r.sustain.store(true);
        return;
    }
    r.sustain.store(false);
    for (auto& k : r.latched) k.store(0);
    TriggerArpeggiator(slot, 1);
}

void SendArpeggiatorSustain(int slot, bool down)
{
    // Into the input path of the ports that feed the arpeggiator, as a pedal played there.
    for (MidiInputPort* port = FirstInputPort(); port; port = port->next) {
        if (port->arpeggiator.load() != slot) continue;
        InputEvent e;
        e.tick = static_cast<UInt32>(gCurrentTick.load());
        e.status = static_cast<UInt8>(0xB0 | (gKeyboardChannel.load() & 0x0F));
        e.data1 = 64;
        e.data2 = down ? 127 : 0;
        DispatchMidiInput(port, e);
    }
}

void ReleaseLatchedSustain()
{
    for (int slot = 0; slot < kArpCount; ++slot)
        if (const ArpRecord* rec = ArpeggiatorRecord(slot))
            if (rec->pattern[0].flags & kArpLatch) {
                // Straight to the ports and the arpeggiator: a take that ends with the run
                // keeps no pedal nobody played.
                for (MidiInputPort* port = FirstInputPort(); port; port = port->next)
                    if (port->arpeggiator.load() == slot) {
                        std::unique_lock hold(port->thruLock, std::try_to_lock);
                        if (hold.owns_lock()) port->thru.sustain = false;
                    }
                SustainArpeggiator(slot, false);
            }
}

void TriggerArpeggiator(int slot, SInt32 kind)
{
    if (!ValidSlot(slot)) return;
    RunState& r = gRun[static_cast<size_t>(slot)];
    const bool pending = r.requests.load() != r.handled;
    SInt32 was = r.triggerKind.load();
    if (!pending || kind > was) r.triggerKind.store(kind);
    r.triggerTick.store(gCurrentTick.load() + (kind == 1 ? gArpReleaseDelay.load() : 0));
    r.requests.fetch_add(1, std::memory_order_release);
}

namespace {

// The ticks a chain of patterns lasts from a pattern: to the end of the chain, or once round when
// it comes back (at most 32 patterns).
SInt64 ChainLength(const ArpRecord& rec, int first)
{
    SInt64 length = 0;
    bool seen[32] = {};
    for (int at = first; at >= 0 && at < 32 && !seen[at];) {
        seen[at] = true;
        const ArpPattern& p = rec.pattern[at];
        if (!p.steps || !p.stepLength) break;
        length += SInt64(p.steps) * p.stepLength;
        at = ChainedPattern(p);
    }
    return length;
}

// A section begins: every arpeggiator plays its pattern from its first step, and the next change
// of section waits for the longest of their chains.
void StartSection(int section, SInt32 tick)
{
    gSection.store(section);
    const int pattern = std::clamp(2 * section - 2, 0, 31);
    SInt64 longest = 0;
    for (int slot = 0; slot < kArpCount; ++slot) {
        ArpRecord* rec = ArpeggiatorRecord(slot);
        if (!rec) continue;
        RunState& r = gRun[static_cast<size_t>(slot)];
        rec->playPattern = static_cast<UInt8>(pattern);
        if (rec->patternCount < static_cast<UInt32>(pattern + 1)) rec->patternCount = static_cast<UInt32>(pattern + 1);
        rec->stepPosition = 0;
        rec->velocityPosition = 0;
        r.countdown = 0;
        r.pendingCount = 0;
        r.startTick = tick;
        RewindRevolutions(r);
        // The section's order starts where its method does.
        const bool down = rec->pattern[pattern].method == kArpDown;
        r.next = down ? std::max(0, r.toneCount - 1) : 0;
        r.direction = down ? -1 : 1;
        longest = std::max(longest, ChainLength(*rec, pattern));
    }
    gArpWaitTick = tick + static_cast<SInt32>(std::clamp<SInt64>(longest, 1, 0x3FFFFFFF));
    gRedraw.store(true);
}

// The arranger stops (an ending has played, or it was asked to): the chords held are let go.
void StopSections()
{
    gSection.store(0);
    gArpWaitTick = 0;
    for (int slot = 0; slot < kArpCount; ++slot) {
        RunState& r = gRun[static_cast<size_t>(slot)];
        for (auto& k : r.latched) k.store(0);
        r.toneCount = 0;
        r.anyKeyWasHeld = false;
        r.soundingCount.store(0);
    }
    gRedraw.store(true);
}

// Once a tick on the timer thread: a section asked for while none plays begins with the first
// chord played; one asked for while another plays begins when that one's chains have gone round,
// where an intro goes on to its verse and an ending stops the arranger.
void AdvanceSections(SInt32 tick)
{
    if (gSection.load() == 0) {
        // A section asked for while none plays waits for the first chord played, and begins
        // with it.
        if (gSectionRequest.load() <= 0) return;
        bool held = false;
        for (int slot = 0; slot < kArpCount && !held; ++slot)
            if (ArpeggiatorRecord(slot)) held = AnyKeyHeld(gRun[static_cast<size_t>(slot)]);
        if (!held) return;
        const int asked = gSectionRequest.exchange(-1);
        if (asked > 0) StartSection(asked, tick);
        return;
    }
    if (tick - gArpWaitTick < 0) return;
    const int asked = gSectionRequest.exchange(-1);
    const int playing = gSection.load();
    int next = asked;
    if (asked < 0) next = playing % 4 == 1 ? playing + 1 : playing % 4 == 0 ? 0 : playing;
    if (next <= 0) StopSections();
    else StartSection(next, tick);
}

}  // namespace

std::string AccompanimentSectionName(int section)
{
    if (section < 1 || section > kAccompanimentSections) return {};
    const int set = (section - 1) / 4;
    std::string name = kAccompanimentSectionNames[(section - 1) % 4];
    return set ? name + " " + std::to_string(set + 1) : name;
}

int AccompanimentSection() { return gSection.load(); }

void RequestAccompanimentSection(int section) { gSectionRequest.store(std::clamp(section, 0, kAccompanimentSections)); }

UInt8 AccompanimentReleaseDelay(UInt32 tempoTenths, SInt32 ppq)
{
    const SInt64 per = SInt64(tempoTenths) * std::max<SInt32>(ppq, 1) / 600;
    if (per <= 0) return 255;
    return static_cast<UInt8>(std::min<SInt64>(50000 / per, 255));
}

int VoiceAccompanimentChord(UInt16 chordMask, int rootClass, UInt8 lowestRoot, int octaves, int inversion, UInt8* out)
{
    int base = 36 + (((rootClass % 12) + 12) % 12);
    if (base < (lowestRoot ? lowestRoot : 38)) base += 12;
    UInt8 chord[24];
    int n = 0;
    for (int k = 0; k < 12; ++k)
        if ((chordMask | 1) & (1u << k)) chord[n++] = static_cast<UInt8>(base + k);
    // At least three notes: the chord's own an octave up.
    for (int k = 0; n < 3 && k < n; ++k) chord[n++] = static_cast<UInt8>(chord[k] + 12);
    // An inversion takes its lowest notes an octave up.
    for (int k = 0; k < std::clamp(inversion, 0, n - 1); ++k) chord[k] = static_cast<UInt8>(chord[k] + 12);
    std::sort(chord, chord + n);
    int count = 0;
    for (int c = 0; c <= std::clamp(octaves, 0, 2); ++c)
        for (int k = 0; k < n && count < 48; ++k)
            if (chord[k] + 12 * c <= 127) out[count++] = static_cast<UInt8>(chord[k] + 12 * c);
    std::sort(out, out + count);
    return count;
}

void RunArpeggiators()
{
    if (gArpSuspended.load() || !gArpeggiatorsOn.load()) return;
    if (gMidiClock.countOffBarsLeft || gMidiClock.countOffWait) return;
    const SInt32 tick = gCurrentTick.load();
    if (gAccompanimentMode.load()) {
        AdvanceSections(tick);
        // Without a section the arranger is silent.
        if (gSection.load() == 0) return;
    }
    bool ran[kArpCount] = {};
    for (MidiInputPort* port = FirstInputPort(); port; port = port->next) {
        const int slot = port->arpeggiator.load();
        if (!ValidSlot(slot) || ran[slot]) continue;
        ran[slot] = true;
        if (ArpRecord* rec = ArpeggiatorRecord(slot)) RunOne(slot, *rec, tick);
    }
}

void ResetArpeggiators(SInt32 startTick)
{
    for (int slot = 0; slot < kArpCount; ++slot) {
        RunState& r = gRun[static_cast<size_t>(slot)];
        r.countdown = 0;
        r.pendingCount = 0;
        RewindRevolutions(r);
        ArpRecord* rec = ArpeggiatorRecord(slot);
        if (!rec) continue;
        // The steps fall where they would had the arpeggiator played since the song's start:
        // the pattern of the chain, the step in it and the ticks to the next.
        const UInt32 count = std::clamp<UInt32>(rec->patternCount, 1, 32);
        const int first = static_cast<int>(std::min<UInt32>(rec->playPattern, count - 1));
        SInt64 elapsed = std::max<SInt64>(0, SInt64(startTick) - r.startTick);
        const int pattern = LocateInChain(*rec, first, &elapsed);
        rec->playPattern = static_cast<UInt8>(pattern);
        const ArpPattern& p = rec->pattern[pattern];
        rec->stepPosition = 0;
        rec->velocityPosition = 0;
        if (!p.steps || !p.stepLength) continue;
        UInt16 a = 0, b = 0;
        ArpSwingPair(p, &a, &b);
        r.pairFirst = a;
        r.pairSecond = b;
        const SInt64 pair = std::max<SInt64>(1, SInt64(a) + b);
        const SInt64 pairs = elapsed / pair, rest = elapsed % pair;
        // The step to sound next, and the ticks until it does.
        SInt64 next = 2 * pairs;
        if (rest > 0 && rest <= a) {
            next += 1;
            r.countdown = static_cast<SInt32>(a - rest);
        } else if (rest > a) {
            next += 2;
            r.countdown = static_cast<SInt32>(pair - rest);
        }
        const int following = ChainedPattern(p);
        if (next >= p.steps && following >= 0 && rec->pattern[following].steps && rec->pattern[following].stepLength) {
            // The pattern is over before its next step: the chain's next one begins then.
            rec->playPattern = static_cast<UInt8>(following);
            continue;
        }
        rec->stepPosition = static_cast<UInt8>(next % p.steps);
        if (p.velocitySteps) rec->velocityPosition = static_cast<UInt8>(next % std::min<int>(p.velocitySteps, 32));
    }
}

void ReleaseArpeggiatorKeys(int slot)
{
    if (!ValidSlot(slot)) return;
    RunState& r = gRun[static_cast<size_t>(slot)];
    for (auto& k : r.held) k.store(0);
    for (auto& k : r.latched) k.store(0);
    TriggerArpeggiator(slot, 1);
}

int ArpSoundingNotes(int slot, UInt8* notes)
{
    if (!ValidSlot(slot)) return 0;
    RunState& r = gRun[static_cast<size_t>(slot)];
    const int n = std::clamp(r.soundingCount.load(), 0, kMaxSounding);
    for (int i = 0; i < n; ++i) notes[i] = r.sounding[i].load();
    return n;
}

bool ArpKeyHeld(int slot, int key)
{
    if (!ValidSlot(slot) || key < 0 || key > 127) return false;
    const RunState& r = gRun[static_cast<size_t>(slot)];
    return r.held[key].load() != 0 || r.latched[key].load() != 0;
}

int ArpPlayingStep(int slot) { return ValidSlot(slot) ? gRun[static_cast<size_t>(slot)].playingStep.load() : 0; }

bool TakeArpRedrawRequest() { return gRedraw.exchange(false); }

void UpdateArpPitchRange(int slot)
{
    if (!ValidSlot(slot)) return;
    RunState& r = gRun[static_cast<size_t>(slot)];
    r.pitchLow = 1;
    r.pitchHigh = 0;
    const ArpRecord* rec = ArpeggiatorRecord(slot);
    if (!rec) return;
    bool seen[32] = {};
    for (int at = std::min<int>(rec->editPattern, 31); at >= 0 && !seen[at]; at = ChainedPattern(rec->pattern[at])) {
        seen[at] = true;
        const ArpPattern& p = rec->pattern[at];
        for (int k = 0; k < std::min<int>(p.steps, 32); ++k) {
            const ArpStep& step = p.step[k];
            if (step.duration == kArpRest || step.duration == kArpTie) continue;
            if (r.pitchLow > r.pitchHigh) r.pitchLow = r.pitchHigh = step.pitch;
            r.pitchLow = std::min<SInt32>(r.pitchLow, step.pitch);
            r.pitchHigh = std::max<SInt32>(r.pitchHigh, step.pitch);
        }
    }
}

bool ArpPitchRange(int slot, SInt32* low, SInt32* high)
{
    if (!ValidSlot(slot)) return false;
    const RunState& r = gRun[static_cast<size_t>(slot)];
    *low = r.pitchLow;
    *high = r.pitchHigh;
    return r.pitchLow <= r.pitchHigh;
}

int ArpRevolutionCount(const ArpStep& s) { return s.revCountA + s.revCountB > 1 ? std::max<int>(s.revCountA, 1) + s.revCountB : 0; }

SInt32 ArpRevolutionPitch(const ArpStep& s, int k)
{
    const int a = std::max<int>(s.revCountA, 1);
    const int da = (s.flags & kArpStepRevADown) ? -1 : 1;
    const int db = (s.flags & kArpStepRevBDown) ? -1 : 1;
    const SInt32 start = static_cast<SInt8>(s.revStartPitch);
    if (k < a) return start + k * da;
    return start + (a - 1) * da + (k - a + 1) * db;
}

void ArpSwingPair(const ArpPattern& p, UInt16* first, UInt16* second)
{
    const UInt16 step = p.stepLength;
    if (p.swing >= 1 && p.swing <= 99 && p.swing != 50) {
        const SInt32 a = (SInt32(step) * p.swing * 2 + 50) / 100;
        *first = static_cast<UInt16>(a);
        *second = static_cast<UInt16>(std::max<SInt32>(0, 2 * step - a));
    } else {
        *first = *second = step;
    }
}

SInt32 DiatonicInterval(SInt32 distance, SInt32 r)
{
    return kDiatonic[((distance % 12) + 12) % 12][((r % 12) + 12) % 12];
}

SInt32 ArpFlamOffset(UInt16 stepLength, SInt32 flam)
{
    const SInt32 scaled = SInt32(stepLength) * std::clamp<SInt32>(flam, -99, 99);
    return scaled >= 0 ? (scaled + 50) / 100 : -((-scaled + 50) / 100);
}

SInt32 FoldIntoRange(SInt32 note, UInt8 low, UInt8 high)
{
    if (high < low) return note;
    if (note < low) note += ((low - note + 11) / 12) * 12;
    if (note > high) note -= ((note - high + 11) / 12) * 12;
    return note;
}
