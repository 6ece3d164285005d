// Phrase records as small editable sequences: slots and counts, copies and shifts, lengths and
// the grid, repetition and cuts, endings, flags and velocities.

#include <memory>
#include <set>

#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/PhraseOps.h"
#include "midi/MidiClock.h"
#include "shell/RandomNumbers.h"
#include "songdb/SongModel.h"
#include "tests/compose/compose_fixture.h"

namespace {

constexpr SInt16 kQ = 480, kE = 240, kS = 120;

// A phrase of the given durations, pitches 0, 1, 2, ... and velocities 100, 101, ...
std::unique_ptr<PhraseRecord> MakePhrase(std::initializer_list<SInt16> durations)
{
    auto p = std::make_unique<PhraseRecord>();
    int i = 0;
    for (SInt16 d : durations) {
        p->durations[i] = d;
        p->writtenDurations[i] = d;
        p->pitches[i] = static_cast<SInt8>(i);
        p->velocityPattern[i] = static_cast<UInt8>(100 + i);
        p->chordIntervals[i] = kNoChordInterval;
        ++i;
    }
    p->noteCount = static_cast<UInt16>(i);
    p->plannedCount = i;
    p->velocityCount = i;
    p->repeatCount = 1;
    return p;
}

SInt32 Sum(const PhraseRecord& p)
{
    SInt32 s = 0;
    for (int i = 0; i < p.noteCount; ++i) s += p.durations[i];
    return s;
}

}  // namespace

using PhraseOpsTest = ComposeTest;

TEST_F(PhraseOpsTest, TheCountStaysWithin128AndClearsTheNotesPastIt)
{
    auto p = MakePhrase({kQ, kQ, kQ, kQ});
    for (int i = 0; i < 4; ++i) {
        p->noteFlags[i] = kNoteTied;
        p->marks[i] = 7;
    }
    p->pitchFlags = kPitchHasVelocities;
    p->velocityIndex = 3;
    SetNoteCount(*p, 2);
    EXPECT_EQ(p->noteCount, 2);
    EXPECT_EQ(p->noteFlags[1], kNoteTied);
    EXPECT_EQ(p->noteFlags[2], 0);
    EXPECT_EQ(p->marks[3], 0);
    EXPECT_EQ(p->velocityIndex, 0);
    EXPECT_EQ(p->pitchFlags & kPitchHasVelocities, 0);
    SetNoteCount(*p, 300);
    EXPECT_EQ(p->noteCount, 128);

    // A rest is appended only while there is room.
    auto full = MakePhrase({});
    full->noteCount = 127;
    AppendRest(*full, kE);
    EXPECT_EQ(full->noteCount, 128);
    EXPECT_EQ(full->noteFlags[127], kNoteRest);
    EXPECT_EQ(full->durations[127], kE);
    full->durations[127] = 5;
    AppendRest(*full, kE);
    EXPECT_EQ(full->noteCount, 128);
    EXPECT_EQ(full->durations[127], 5);
}

TEST_F(PhraseOpsTest, JoinedRunsAndTheirDurations)
{
    // 0 -> 1 -> 2 tied (2 a chord note), 3 alone, 4 -> 5 tied on one pitch.
    auto p = MakePhrase({100, 200, 300, 400, 500, 600});
    p->noteFlags[0] = kNoteTied;
    p->noteFlags[1] = kNoteTied;
    p->noteFlags[2] = kNoteChord;
    p->noteFlags[4] = kNoteTied;
    p->pitches[5] = p->pitches[4];
    EXPECT_TRUE(IsJoined(*p, 0));
    EXPECT_FALSE(IsJoinedFromPrevious(*p, 0));
    EXPECT_TRUE(IsInJoinedRun(*p, 2));
    EXPECT_FALSE(IsInJoinedRun(*p, 3));
    EXPECT_EQ(JoinedRunLength(*p, 0), 600);
    EXPECT_EQ(JoinedRunDuration(*p, 0), 300);  // stops before the chord note
    EXPECT_EQ(JoinedRunStart(*p, 2), 0);
    EXPECT_EQ(LastPitchRunStart(*p, 5), 4);
    EXPECT_EQ(LastPitchRunStart(*p, 2), 2);  // pitches differ along the chain
    // Slot 127 has no successor to be tied to.
    p->noteFlags[127] = kNoteTied;
    EXPECT_FALSE(IsJoined(*p, 127));
}

TEST_F(PhraseOpsTest, CopiesReadWrittenLengthsAndVelocitiesCyclically)
{
    auto p = MakePhrase({kQ, kE, kS});
    p->plannedCount = 2;
    p->velocityCount = 3;
    p->writtenDurations[1] = 77;
    p->noteFlags[2] = kNoteStruck | kNoteRest;
    p->marks[2] = 4;
    p->noteValues[2] = 9;
    p->accentRequests[2] = 8;

    struct Case {
        bool keepPitch, keepExtra, keepLength, keepGroup;
        SInt8 pitch;
        SInt16 duration, written;
        UInt8 velocity;
        UInt16 flags;
    } cases[] = {
        // Source note 2 into slot 5: the written length is note 2 mod 2 = note 0's, the velocity note 2's.
        {false, false, false, false, 2, kS, kQ, 102, kNoteStruck | kNoteRest},
        {true, true, true, false, 55, 11, 33, 44, kNoteStruck | kNoteRest},
        {false, false, false, true, 2, kS, kQ, 102, kNoteRest},
    };
    for (const Case& c : cases) {
        auto q = MakePhrase({});
        q->pitches[5] = 55;
        q->durations[5] = 11;
        q->writtenDurations[5] = 33;
        q->velocityPattern[5] = 44;
        CopyNote(*p, 2, *q, 5, c.keepPitch, c.keepExtra, c.keepLength, c.keepGroup);
        EXPECT_EQ(q->pitches[5], c.pitch);
        EXPECT_EQ(q->durations[5], c.duration);
        EXPECT_EQ(q->writtenDurations[5], c.written);
        EXPECT_EQ(q->velocityPattern[5], c.velocity);
        EXPECT_EQ(q->noteFlags[5], c.flags);
        EXPECT_EQ(q->marks[5], 4);  // always copied
        EXPECT_EQ(q->noteValues[5], 9);
        EXPECT_EQ(q->accentRequests[5], 8);
    }

    // A copied anchor anchors the notes it is tied with.
    auto r = MakePhrase({kQ, kQ, kQ, kQ});
    r->noteFlags[1] = kNoteTied;
    r->noteFlags[2] = kNoteTied;
    auto anchor = MakePhrase({kQ});
    anchor->noteFlags[0] = kNoteAnchor | kNoteTied;
    CopyNote(*anchor, 0, *r, 2, false, false, false, false);
    EXPECT_TRUE(r->noteFlags[1] & kNoteAnchor);
    EXPECT_TRUE(r->noteFlags[3] & kNoteAnchor);
    EXPECT_FALSE(r->noteFlags[0] & kNoteAnchor);
}

TEST_F(PhraseOpsTest, ShiftingAndDeletingNotes)
{
    auto p = MakePhrase({10, 20, 30, 40});
    ShiftNotes(*p, 1, 2, false);
    EXPECT_EQ(p->noteCount, 6);
    EXPECT_EQ(p->plannedCount, 6);
    EXPECT_EQ(p->velocityCount, 6);
    const SInt16 shifted[6] = {10, 20, 30, 20, 30, 40};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p->durations[i], shifted[i]) << i;
    EXPECT_EQ(p->velocityPattern[5], 103);

    DeleteNote(*p, 0);
    EXPECT_EQ(p->noteCount, 5);
    EXPECT_EQ(p->plannedCount, 5);
    EXPECT_EQ(p->durations[0], 20);
    EXPECT_EQ(p->durations[4], 40);

    // Notes moved past 128 are dropped and the count stops at 128.
    auto full = MakePhrase({});
    full->noteCount = 127;
    full->durations[126] = 99;
    ShiftNotes(*full, 120, 3, false);
    EXPECT_EQ(full->noteCount, 128);
    EXPECT_EQ(full->durations[123], 0);  // the old note 120
    EXPECT_NE(full->durations[127], 99);
}

TEST_F(PhraseOpsTest, ClearingANoteKeepsOnlyItsLastingFlags)
{
    auto p = MakePhrase({kQ, kQ});
    for (int i = 0; i < 2; ++i) {
        p->noteFlags[i] = 0xFFFF;
        p->chordIntervals[i] = 4;
        p->noteValues[i] = 3;
        p->accentRequests[i] = 2;
        p->marks[i] = 1;
    }
    ClearNote(*p, 0);
    EXPECT_EQ(p->noteFlags[0], kNoteClearKeeps);
    EXPECT_EQ(p->chordIntervals[0], kNoChordInterval);
    EXPECT_EQ(p->noteValues[0], 0);
    EXPECT_EQ(p->marks[0], 1);
    ClearNoteValues(*p, 1);
    EXPECT_EQ(p->noteFlags[1], 0xFFFF & ~0x003E & ~kNoteHeld);
    EXPECT_EQ(p->marks[1], 0);
    EXPECT_EQ(p->accentRequests[1], 0);
}

TEST_F(PhraseOpsTest, TotalLengthAndTheEmptyPhrase)
{
    auto p = MakePhrase({kQ, kQ, 960});
    EXPECT_EQ(TotalLength(*p, 2), 2 * 1920);
    EXPECT_TRUE(p->stateFlags & kStateLongOnly);
    p->durations[1] = kE;
    EXPECT_EQ(TotalLength(*p, 0), 1680);
    EXPECT_FALSE(p->stateFlags & kStateLongOnly);

    auto silent = MakePhrase({0, 0, 0});
    EXPECT_EQ(TotalLength(*silent, 1), 0);
    EXPECT_EQ(silent->noteCount, 0);
}

TEST_F(PhraseOpsTest, NearestAllowedLength)
{
    // At PPQ 480: entry 3 half 960, 6 quarter 480, 8 quarter triplet 320, 9 eighth 240,
    // 11 eighth triplet 160, 12 sixteenth 120.
    const struct {
        SInt32 len;
        UInt32 mask;
        bool triplets;
        SInt32 expected;
    } cases[] = {
        {480, 1u << 6, false, 480},                 // allowed as it is
        {240, (1u << 6) | (1u << 12), false, 480},  // the next longer one first
        {240, 1u << 12, false, 120},                // else the next shorter one
        {240, (1u << 8) | (1u << 12), false, 120},  // a longer triplet only with triplets
        {240, (1u << 8) | (1u << 12), true, 320},
        {300, (1u << 3) | (1u << 9), false, 960},   // not a table length
        {480, 0, false, 120},                       // nothing allowed: a sixteenth
        {480, 0, true, 120},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NearestAllowedLength(c.len, c.mask, c.triplets), c.expected) << c.len << " mask " << c.mask;
    EXPECT_EQ(LengthEntryOf(240, 0, 17), 9);
    EXPECT_EQ(LengthEntryOf(240, 10, 17), 0);
    EXPECT_EQ(LengthEntryOf(241, 0, 17), 0);
}

TEST_F(PhraseOpsTest, GridUnitsFromPositionAndTempo)
{
    const struct {
        SInt32 pos;
        bool triplet;
        SInt32 unit;
    } cases[] = {
        {160, true, 160},   // on the sixteenth-triplet grid of a triplet phrase
        {160, false, 480},  // off the thirty-second grid (60)
        {120, true, 120},
        {90, false, 480},   // off every grid: a beat
        {80, true, 160},
        {0, false, 120},
    };
    for (const auto& c : cases) EXPECT_EQ(GridUnit(c.pos, c.triplet), c.unit) << c.pos;

    const UInt16 tempo = gCurrentTempo;
    SetTempo(1290);
    EXPECT_EQ(GridUnitByTempo(false), 120);
    EXPECT_EQ(GridUnitByTempo(true), 160);
    SetTempo(1300);
    EXPECT_EQ(GridUnitByTempo(false), 240);
    SetTempo(tempo);
}

TEST_F(PhraseOpsTest, ClosingAPhraseOnItsGrid)
{
    struct Case {
        std::initializer_list<SInt16> durations;
        bool lastIsRest;
        SInt32 unit;
        int count;
        SInt16 lastDuration;
        bool lastRest, lastLong;
    } cases[] = {
        {{kQ, kQ}, false, kQ, 2, kQ, false, false},           // already on the grid
        {{kQ, 400}, false, kQ, 2, kQ, false, true},           // a short gap lengthens the last note
        {{kQ, kS}, false, kQ, 3, 360, true, false},            // a long gap becomes a rest
        {{kQ, kE, kS}, true, kQ, 3, 240, true, false},         // a trailing rest grows
        {{kE, 100}, false, kS, 2, 120, false, false},
    };
    for (const Case& c : cases) {
        auto p = MakePhrase(c.durations);
        if (c.lastIsRest) p->noteFlags[p->noteCount - 1] = kNoteRest;
        const int n = FillToGrid(*p, p->noteCount, Sum(*p), c.unit);
        EXPECT_EQ(n, c.count);
        EXPECT_EQ(p->noteCount, c.count);
        EXPECT_EQ(Sum(*p) % c.unit, 0);
        EXPECT_EQ(p->durations[n - 1], c.lastDuration);
        EXPECT_EQ(bool(p->noteFlags[n - 1] & kNoteRest), c.lastRest);
        EXPECT_EQ(bool(p->noteFlags[n - 1] & kNoteLong), c.lastLong);
    }

    // More than 115 notes on a beat grid: the trailing notes go first.
    auto longPhrase = MakePhrase({});
    for (int i = 0; i < 120; ++i) longPhrase->durations[i] = kS;
    longPhrase->noteCount = 120;
    FillToGrid(*longPhrase, 120, 120 * kS, kQ);
    EXPECT_LE(longPhrase->noteCount, 116);
    EXPECT_EQ(Sum(*longPhrase) % kQ, 0);

    // CloseOnGrid picks the grid of the total: 880 ticks are off the thirty-second grid, so
    // the phrase closes on the beat.
    auto p = MakePhrase({kQ, 400});
    EXPECT_EQ(CloseOnGrid(*p, false), 960);
    auto q = MakePhrase({kQ, 100});  // 580: on no grid either
    EXPECT_EQ(CloseOnGrid(*q, false), 960);
    auto r = MakePhrase({kQ, 60});  // 540: on the thirty-second grid, closed on the sixteenth
    EXPECT_EQ(CloseOnGrid(*r, false), 600);
}

TEST_F(PhraseOpsTest, RepeatingAPhrase)
{
    // One note without a given length: 8, 12 or 16 copies, or 6, 10 or 14 one time in 16.
    std::set<int> counts;
    for (UInt32 seed = 1; seed <= 400; ++seed) {
        SeedRandom(seed);
        ResetRandomBits();
        auto p = MakePhrase({kQ});
        EXPECT_EQ(RepeatPhrase(*p, false, 0), 1);
        counts.insert(p->noteCount);
    }
    EXPECT_EQ(counts, (std::set<int>{6, 8, 10, 12, 14, 16}));

    // A given length; a negative one raises m x f by multiples of m.
    auto p = MakePhrase({kQ, kQ, kQ});
    p->noteFlags[0] = kNotePreset | kNoteSlide;
    p->noteFlags[2] = kNoteTied;
    EXPECT_EQ(RepeatPhrase(*p, false, 7), 3);
    EXPECT_EQ(p->noteCount, 7);
    EXPECT_EQ(p->velocityCount, 7);
    EXPECT_EQ(p->plannedCount, 7);
    EXPECT_EQ(p->pitches[6], 0);
    EXPECT_EQ(p->noteFlags[3], kNotePreset);
    EXPECT_EQ(p->noteFlags[5], kNoteTied);
    EXPECT_EQ(p->noteFlags[6] & kNoteTied, 0);  // the last note loses its tie

    for (UInt32 seed = 1; seed <= 50; ++seed) {
        SeedRandom(seed);
        auto q = MakePhrase({kQ, kQ, kQ});
        RepeatPhrase(*q, false, -100);
        EXPECT_GE(q->noteCount, 100);
        EXPECT_EQ(q->noteCount % 3, 0);
        auto r = MakePhrase({kE, kE, kE, kE, kE, kE, kE, kE});
        RepeatPhrase(*r, false, -200);
        EXPECT_EQ(r->noteCount, 128);
    }
}

TEST_F(PhraseOpsTest, CuttingAPhrase)
{
    for (UInt32 seed = 1; seed <= 200; ++seed) {
        SeedRandom(seed);
        auto p = MakePhrase({kS, kS, kS, kS, kS, kS, kS, kS, kS, kS, kS, kS, kS, kS, kS, kS, kS, kS, kS, kS});
        // A chain 3 -> 4 -> 5 that a cut must not split.
        p->noteFlags[3] = p->noteFlags[4] = kNoteTied;
        const bool boundary = seed % 2;
        if (boundary) p->stateFlags = kStateBoundary;
        const int n = SplitPoint(*p, 20);
        EXPECT_GE(n, boundary ? 5 : 3);
        EXPECT_LE(n, boundary ? 15 : 13);
        EXPECT_EQ(p->noteCount, n);
        EXPECT_NE(n, 4);
        EXPECT_NE(n, 5);
        EXPECT_EQ(p->noteFlags[n - 1] & kNoteTied, 0);
    }
    // Fewer notes than the bound: the count stays.
    SeedRandom(3);
    auto small = MakePhrase({kQ, kQ});
    EXPECT_EQ(SplitPoint(*small, 2), 2);

    // After the last note ending on a quarter boundary, past its tie chain.
    auto q = MakePhrase({kE, kE, kQ, kE, kS, kS, kS});
    EXPECT_EQ(BeatSplitPoint(*q), 6);
    auto tied = MakePhrase({kQ, kE, kE, kS});
    tied->noteFlags[1] = kNoteTied;
    EXPECT_EQ(BeatSplitPoint(*tied), 3);
    tied->noteFlags[2] = kNoteTied;
    EXPECT_EQ(BeatSplitPoint(*tied), 1);
}

TEST_F(PhraseOpsTest, TheNoteThatSustainsAtTheEnd)
{
    struct Case {
        std::initializer_list<SInt16> durations;
        UInt8 method;
        UInt8 stateFlags;
        int longNote;  // -1 none
    } cases[] = {
        // More than nine notes with a first note of a quarter triplet: the first note.
        {{320, kS, kS, kS, kS, kS, kS, kS, kS, kS}, kMethodNormal, 0, 0},
        // The music-code methods, the chordal one and phrases bound to a boundary keep their end.
        {{320, kS, kS, kS, kS, kS, kS, kS, kS, kS}, kMethodMusicCode, 0, -1},
        {{320, kS, kS, kS, kS, kS, kS, kS, kS, kS}, kMethodChordal, 0, -1},
        {{320, kS, kS, kS, kS, kS, kS, kS, kS, kS}, kMethodNormal, kStateBoundary, -1},
        // The last note is a quarter: nothing to choose.
        {{kS, kS, kQ}, kMethodNormal, 0, -1},
        {{kQ}, kMethodNormal, 0, -1},
    };
    for (const Case& c : cases) {
        auto p = MakePhrase(c.durations);
        p->method = c.method;
        p->stateFlags = c.stateFlags;
        ChooseEnding(*p);
        for (int i = 0; i < p->noteCount; ++i)
            EXPECT_EQ(bool(p->noteFlags[i] & kNoteLong), i == c.longNote) << "method " << int(c.method) << " note " << i;
    }
    // A random note of at least an eighth, when the draws find one; never a short one.
    for (UInt32 seed = 1; seed <= 60; ++seed) {
        SeedRandom(seed);
        auto p = MakePhrase({kE, kS, kS, kE, kS});
        p->noteFlags[3] = kNoteChord;
        ChooseEnding(*p);
        for (int i : {1, 2, 4}) EXPECT_EQ(p->noteFlags[i] & kNoteLong, 0);
        if (p->noteFlags[3] & kNoteLong) {
            EXPECT_EQ(p->noteFlags[3] & kNoteChord, 0);
        }
    }
    // Two long notes already: no third.
    auto p = MakePhrase({320, kS, kS, kS, kS, kS, kS, kS, kS, kS});
    p->noteFlags[2] = p->noteFlags[3] = kNoteLong;
    ChooseEnding(*p);
    EXPECT_EQ(p->noteFlags[0] & kNoteLong, 0);
}

TEST_F(PhraseOpsTest, FlagTestsAndAnchors)
{
    auto p = MakePhrase({kQ, kQ, kQ, kQ, kQ});
    p->noteFlags[1] = kNoteTied | kNoteBendTarget;
    p->noteFlags[3] = kNoteTied | kNoteGesture;
    p->noteFlags[4] = kNoteBendTarget;
    EXPECT_EQ(FlagPattern(*p, 1, kNoteTied, 4), 0b0101u);
    EXPECT_EQ(FlagPattern(*p, 0, kNoteTied | kNoteRest, 2), 0b10u);
    EXPECT_EQ(FirstWithFlag(*p, kNoteGesture), 4);
    EXPECT_EQ(FirstWithFlag(*p, kNoteRest), 0);
    EXPECT_EQ(CountWithFlag(*p, kNoteTied), 2);
    MarkIntervalNotes(*p);
    EXPECT_EQ(CountWithFlag(*p, kNoteStruck), 2);
    ReplaceFlag(*p, kNoteGesture, kNoteTied);
    EXPECT_EQ(p->noteFlags[3], kNoteGesture);
    ClearGestureFlags(*p);
    EXPECT_EQ(p->noteFlags[3], 0);

    MarkTiesFromMask(*p, 0b10, 0);  // note 1 tied, bit set: an anchor
    EXPECT_TRUE(p->noteFlags[1] & kNoteAnchor);
    MarkTiesFromMask(*p, 0, 0);
    EXPECT_FALSE(p->noteFlags[1] & kNoteAnchor);

    auto chain = MakePhrase({kQ, kQ, kQ, kQ});
    chain->noteFlags[0] = chain->noteFlags[1] = kNoteTied;
    MarkTieStart(*chain, 2);
    EXPECT_EQ(chain->noteValues[0], 127);
    chain->noteFlags[2] = kNoteTied;
    chain->noteFlags[1] = 0;
    EXPECT_EQ(MiddleStartIndex(*chain), 2);
    EXPECT_EQ(chain->middleIndex, 2);

    EXPECT_TRUE(IsRichChord(0x091 | 0x400));
    EXPECT_FALSE(IsRichChord(0x081));
    EXPECT_FALSE(IsRichChord(0xC01));  // only the lowest ten bits count
}

TEST_F(PhraseOpsTest, SmallSums)
{
    auto p = MakePhrase({100, 300, 200, 600});
    p->noteFlags[3] = kNoteRest;
    EXPECT_EQ(AverageNoteLength(*p), 200);
    EXPECT_EQ(p->averageLength, 200);
    EXPECT_EQ(MeanLength(*p, false), 200);
    EXPECT_EQ(MeanLength(*p, true), 400);
    p->writtenDurations[2] = 999;
    EXPECT_EQ(LongestNote(*p, 4), 2);
    EXPECT_EQ(LongestNote(*p, 2), 1);
    p->pitches[0] = -3;  // -3 mod 7 = 4
    EXPECT_EQ(StepIndexOfPitch(*p, 4, 7), 0);
    EXPECT_EQ(StepIndexOfPitch(*p, 2, 7), 2);
    EXPECT_EQ(StepIndexOfPitch(*p, 6, 7), -1);

    double acc = 10;
    PercentOf(&acc, 1, 4);
    EXPECT_DOUBLE_EQ(acc, 35);

    for (const auto& [offset, clamped] : {std::pair{10, 12}, {12, 12}, {9, 0}, {-9, 0}, {-10, -12}, {-7, 0}}) {
        p->presetOctave = static_cast<SInt8>(offset);
        ClampContour(*p);
        EXPECT_EQ(p->presetOctave, clamped) << offset;
    }
}

TEST_F(PhraseOpsTest, ExtraVoicesAndVelocities)
{
    GeneratorSettings& s = *gGeneratorSettings;
    for (UInt8& c : s.controllerChance) c = 0;
    EXPECT_EQ(CountExtraVoices(), 0);
    EXPECT_EQ(PickExtraVoice(0, 3), -1);
    s.controllerChance[2] = 50;
    s.controllerChance[5] = 1;
    EXPECT_EQ(CountExtraVoices(), 2);
    std::set<int> picked;
    for (int i = 0; i < 200; ++i) picked.insert(PickExtraVoice(2, 2));
    EXPECT_EQ(picked, (std::set<int>{-1, 2, 5}));
    picked.clear();
    for (int i = 0; i < 100; ++i) picked.insert(PickExtraVoice(2, 0));
    EXPECT_EQ(picked, (std::set<int>{2, 5}));

    // Every note that is not tied from its predecessor and carries no struck chord gets a
    // switch mark when the percentage is 100.
    s.vkSwitches = 101;
    auto p = MakePhrase({kE, kE, kE, kE, kE, kE});
    p->noteFlags[1] = kNoteTied;
    p->noteFlags[4] = kNoteStruck;
    p->method = kMethodNormal;
    AssignVelocities(40, *p, 90, 6, false);
    EXPECT_TRUE(p->pitchFlags & kPitchHasVelocities);
    for (int i : {0, 1, 3, 5}) EXPECT_TRUE(p->marks[i] == 3 || p->marks[i] == 6) << i;
    EXPECT_EQ(p->marks[2], 0);
    EXPECT_EQ(p->marks[4], 0);
    EXPECT_EQ(p->velocityCount, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_GE(p->velocityPattern[i], 40);
        EXPECT_LE(p->velocityPattern[i], 90);
    }
    // The chordal method and keep give no marks.
    for (bool keep : {false, true}) {
        auto q = MakePhrase({kE, kE, kE});
        q->method = keep ? kMethodNormal : kMethodChordal;
        AssignVelocities(40, *q, 90, 3, keep);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(q->marks[i], 0);
    }

    auto w = MakePhrase({kE, kE, kE, kE});
    for (UInt32 seed = 1; seed < 30; ++seed) {
        WidenRange(*w, 10, 120);
        for (int i = 0; i < 4; ++i) {
            EXPECT_GE(w->velocityPattern[i], 10);
            EXPECT_LE(w->velocityPattern[i], 120);
        }
    }
}

TEST_F(PhraseOpsTest, TripletFeelOfTheOtherTracks)
{
    // The fixture's track has straight notes; off the bar they count as straight.
    OffBeatCounts counts;
    CountOffBeatNotes(gCurrentTrack->events.get(), &counts);
    EXPECT_EQ(counts.triplet, 0);
    // Every note of a bar but the chord on its downbeat, and the eighth at 1200, which lies
    // half-way between two triplets and counts as neither.
    EXPECT_EQ(counts.straight, 4 * 5);
    PutNotes({{1 + 120, 60, 90, 100}, {1 + 160, 60, 90, 100}, {1 + 320, 62, 90, 100}, {1 + 640, 62, 90, 100}});
    OffBeatCounts triplets;
    CountOffBeatNotes(gCurrentTrack->events.get(), &triplets);
    EXPECT_EQ(triplets.triplet, 3);
    EXPECT_EQ(triplets.straight, 1);
    // Without a triplet among the enabled lengths the question is not asked.
    gGeneratorSettings->noteValueMask = (1u << 6) | (1u << 9);
    EXPECT_FALSE(PreferTriplets());
}
