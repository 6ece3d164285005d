// The rhythm of a phrase from its artist preset pattern: lengths from the pattern's 768ths, the
// off-beat test, the short form, the rest end squared to the grid, the two-bar cut, the
// placement on the bar grid and the catch-up of a pattern that would start too early.

#include <memory>
#include <set>
#include <vector>

#include "compose/ArtistPresetChoice.h"
#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/PhraseOps.h"
#include "compose/PresetRhythm.h"
#include "shell/RandomNumbers.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "tests/compose/compose_fixture.h"
#include "tests/compose/preset_choice_fixture.h"

namespace {

constexpr SInt16 kQ = 768;  // a quarter in the pattern's units

class PresetRhythmTest : public ComposeTest {
protected:
    void SetUp() override
    {
        ComposeTest::SetUp();
        GetConductorStateAt(1);
        ASSERT_EQ(gConductorState.ticksPerBeat, 480u);
        ASSERT_EQ(gConductorState.ticksPerBar, 1920u);
        gGeneratorSettings->scaleFlags2 = 0;
        gGeneratorSettings->noteValueMask = 0;
        phrase_ = std::make_unique<PhraseRecord>();
        span_ = MajorContext();
        gScratchEvent.tick = 1;
    }
    void TearDown() override
    {
        gArtistPresets = ArtistPresets{};
        ComposeTest::TearDown();
    }
    // The phrase carries preset 0; its notes take the preset's ties.
    void UsePreset(const PresetSpec& spec, UInt8 stateFlags)
    {
        LoadPresets({spec});
        *phrase_ = PhraseRecord{};
        phrase_->presetPattern = PresetRecord(0);
        phrase_->stateFlags = stateFlags;
        for (size_t i = 0; i < spec.durations.size(); ++i)
            if (spec.tied >> i & 1) phrase_->noteFlags[i] |= kNoteTied;
    }
    SInt32 Build(int* count = nullptr)
    {
        int n = 0;
        UInt32 mask = 0;
        return BuildPresetRhythm(*phrase_, &span_, count ? count : &n, line_, false, &mask, false, false);
    }
    std::unique_ptr<PhraseRecord> phrase_;
    ChordContext span_{};
    IntervalPattern line_;
};

PresetSpec Pattern(std::vector<SInt16> durations, SInt16 barPosition = 0)
{
    PresetSpec s;
    s.durations = std::move(durations);
    s.barPosition = barPosition;
    return s;
}

SInt32 BarStart(int bar) { return 1 + bar * 1920; }

}  // namespace

TEST_F(PresetRhythmTest, PatternLengthsInTicks)
{
    const struct {
        SInt32 ticks768;
        bool triplet;
        SInt32 ticks;
    } cases[] = {
        {768, false, 480}, {384, false, 240}, {256, false, 160}, {1, false, 1},
        {768, true, 720},  {0, true, 0},      {-384, true, -240},  // only a positive length is stretched
    };
    for (const auto& c : cases) EXPECT_EQ(PresetTicks(c.ticks768, c.triplet), c.ticks) << c.ticks768 << " " << c.triplet;

    LoadPresets({Pattern({768, 1152, 256}, 1536)});
    SInt32 lengths[kMaxPresetMembers]{};
    SInt32 final = 0;
    UInt32 mask = 0;
    gGeneratorSettings->noteValueMask = 0x240;
    EXPECT_EQ(PresetRhythmLengths(lengths, &final, &mask, false, PresetRecord(0)), 1);
    EXPECT_EQ(std::vector<SInt32>(lengths, lengths + 3), (std::vector<SInt32>{480, 720, 160}));
    EXPECT_EQ(final, 960);
    EXPECT_EQ(mask, 0x240u);
}

TEST_F(PresetRhythmTest, OffBeatStarts)
{
    const struct {
        SInt32 offset;
        std::vector<SInt16> durations;
        bool fits;
    } cases[] = {
        {480, {100, 100}, true},        // on a beat
        {0, {}, true},
        {240, {240, 240, 480}, true},   // straight notes of a straight offset are skipped
        {160, {240, 240}, true},        // two eighths close the quarter
        {160, {240, 480, 240}, false},  // past the quarter before closing it
        {240, {160, 160, 160}, true},
        {240, {160, 160, 240}, false},
        {240, {480, 160, 320}, true},   // a quarter is skipped; 160 + 320 closes one
    };
    for (const auto& c : cases) {
        *phrase_ = PhraseRecord{};
        phrase_->noteCount = static_cast<UInt16>(c.durations.size());
        for (size_t i = 0; i < c.durations.size(); ++i) phrase_->durations[i] = c.durations[i];
        EXPECT_EQ(OffBeatFits(c.offset, *phrase_), c.fits) << c.offset;
    }
}

TEST_F(PresetRhythmTest, WithoutAPatternTheFullFormDoesNothing)
{
    for (int run = 0; run < 20; ++run) {
        *phrase_ = PhraseRecord{};
        phrase_->noteCount = 3;
        phrase_->durations[0] = 123;
        phrase_->startTick = 77;
        phrase_->phraseFlags = kPhrasePresetRhythm | kPhrasePresetCut;
        int count = -1;
        EXPECT_EQ(Build(&count), 0);
        EXPECT_EQ(count, 3);
        EXPECT_EQ(phrase_->noteCount, 3);
        EXPECT_EQ(phrase_->durations[0], 123);
        EXPECT_EQ(phrase_->startTick, 77);
        EXPECT_EQ(phrase_->phraseFlags, kPhrasePresetCut);
    }
}

TEST_F(PresetRhythmTest, TheShortForm)
{
    const struct {
        UInt32 mask;
        std::set<int> outcomes;  // 1 a single note, 4 four notes, 5 a single note of one beat
    } cases[] = {
        {0x200, {1, 4}},  // no quarter note allowed
        {0x240, {1, 4, 5}},
    };
    for (const auto& c : cases) {
        std::set<int> seen;
        for (int run = 0; run < 100; ++run) {
            *phrase_ = PhraseRecord{};
            UInt32 mask = c.mask;
            int count = 0;
            EXPECT_EQ(BuildPresetRhythm(*phrase_, &span_, &count, line_, true, &mask, false, false), 0);
            EXPECT_EQ(count, phrase_->noteCount);
            seen.insert(count == 1 && phrase_->durations[0] == 480 ? 5 : count);
        }
        EXPECT_EQ(seen, c.outcomes) << c.mask;
    }
}

TEST_F(PresetRhythmTest, ThePatternGivesRhythmAndContour)
{
    PresetSpec s = Pattern({384, 384, 768, 1536});
    s.flags = 0x0008;
    UsePreset(s, 0);
    int count = 0;
    Build(&count);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(phrase_->noteCount, 4);
    EXPECT_EQ(phrase_->plannedCount, 4);
    EXPECT_EQ(std::vector<SInt16>(phrase_->durations, phrase_->durations + 4), (std::vector<SInt16>{240, 240, 480, 960}));
    EXPECT_EQ(std::vector<SInt8>(phrase_->pitches, phrase_->pitches + 4), (std::vector<SInt8>{-1, 0, 1, 2}));
    EXPECT_EQ(phrase_->phraseFlags & (kPhrasePresetRhythm | kPhrasePresetCut), kPhrasePresetRhythm | kPhrasePresetCut);
    EXPECT_EQ(phrase_->stateFlags & kStateLongOnly, kStateLongOnly);  // the preset's flag 8

    // A short pattern takes its rhythm only on a coin flip unless the phrase is centred.
    std::set<bool> taken;
    for (int run = 0; run < 40; ++run) {
        UsePreset(Pattern({768, 768}), 0);
        Build();
        taken.insert(phrase_->phraseFlags & kPhrasePresetRhythm);
    }
    EXPECT_EQ(taken, (std::set<bool>{false, true}));
    for (int run = 0; run < 10; ++run) {
        UsePreset(Pattern({768, 768}), kStateCentred);
        Build();
        EXPECT_TRUE(phrase_->phraseFlags & kPhrasePresetRhythm);
    }
}

TEST_F(PresetRhythmTest, ARestEndIsSquaredToTheGrid)
{
    // A sixteenth (120 ticks) grid below 130 BPM.
    ASSERT_EQ(GridUnitByTempo(false), 120);
    const struct {
        SInt16 rest768;
        SInt16 last;
    } cases[] = {
        {480, 360},  // 780: 60 over, as far up as down: up
        {400, 240},  // 730: 10 over, cut down
        {16, 120},   // 490: 10 over, but the rest is too short to cut
        {384, 240},  // on the grid already
    };
    for (const auto& c : cases) {
        UsePreset(Pattern({768, 768, 768, c.rest768}), kStateCentred);
        phrase_->noteFlags[3] = kNoteRest;
        Build();
        EXPECT_EQ(phrase_->durations[3], c.last) << c.rest768;
    }
}

TEST_F(PresetRhythmTest, TheTwoBarCut)
{
    const SInt16 half = 2 * kQ;
    PresetSpec s = Pattern(std::vector<SInt16>(10, half));
    const struct {
        UInt8 stateFlags;
        UInt64 tied;
        UInt32 beatsPerBar;
        int notes;
    } cases[] = {
        {kStateBoundary, 0, 4, 4},
        {kStateBoundary, 1u << 3, 4, 5},  // the note reaching two bars is tied on
        {0, 0, 4, 10},                    // not a boundary phrase
        {kStateBoundary, 0, 6, 10},       // compound meter
    };
    for (const auto& c : cases) {
        s.tied = c.tied;
        UsePreset(s, c.stateFlags);
        gConductorState.beatsPerBar = c.beatsPerBar;
        Build();
        EXPECT_EQ(phrase_->noteCount, c.notes) << int(c.stateFlags) << " " << c.tied << " " << c.beatsPerBar;
        GetConductorStateAt(1);
    }
}

TEST_F(PresetRhythmTest, PlacementOnTheBarGrid)
{
    const struct {
        SInt16 final768;
        UInt8 stateFlags;
        SInt32 cursor;
        SInt32 spanStart;
        UInt16 scaleFlags;
        SInt32 result;
    } cases[] = {
        // One and a half bars at a boundary: half a bar into the bar.
        {6 * kQ, kStateBoundary, BarStart(0), 1, 0, BarStart(0) + 960},
        {6 * kQ, kStateBoundary, BarStart(1) + 1440, 1, 0, BarStart(1) + 960},
        {6 * kQ, kStateBoundary, BarStart(1) + 1440, 4000, 0, BarStart(2) + 960},   // before the span: next bar
        {6 * kQ, kStateBoundary, BarStart(1) + 1440, 4000, 0x8000, BarStart(1) + 960},  // lead mode
        // Without a boundary the position is taken as it stands.
        {kQ, 0, BarStart(1), 1, 0, BarStart(1) + 480},
        {kQ, 0, BarStart(1) + 960, 1, 0, BarStart(2) + 480},
        // A boundary phrase of no position on the last beat goes to the next bar.
        {0, kStateBoundary, BarStart(0) + 960, 1, 0, BarStart(0)},
        {0, kStateBoundary, BarStart(0) + 1440, 1, 0, BarStart(1)},
        // A misfit start: 160 ticks after a beat, with straight eighths past a quarter.
        {0, 0, BarStart(0) + 160, 1, 0, BarStart(1)},
    };
    for (const auto& c : cases) {
        UsePreset(Pattern({384, 768, 384, 768}, c.final768), kStateCentred | c.stateFlags);
        gScratchEvent.tick = static_cast<UInt32>(c.cursor);
        span_.start = c.spanStart;
        gGeneratorSettings->scaleFlags2 = c.scaleFlags;
        EXPECT_EQ(Build(), c.result) << c.final768 << " " << c.cursor;
        EXPECT_EQ(phrase_->startTick, c.result);
    }
}

TEST_F(PresetRhythmTest, ACursorOnABeatIsNoMisfit)
{
    for (SInt32 beat = 0; beat < 8; ++beat) {
        UsePreset(Pattern({384, 768, 384, 768}), kStateCentred);
        gScratchEvent.tick = static_cast<UInt32>(1 + beat * 480);
        EXPECT_EQ(Build(), 0) << beat;
    }
}

TEST_F(PresetRhythmTest, ALongPatternCatchesUpWithTheCursor)
{
    const struct {
        SInt32 cursor;
        int notes;
        SInt32 start;
    } cases[] = {
        {BarStart(1) + 960, 6, BarStart(1) + 960},  // two quarters dropped
        {BarStart(1) + 700, 6, BarStart(1) + 960},  // dropped until the start passes the cursor
        {BarStart(1), 8, BarStart(1)},              // on its bar: nothing dropped
    };
    for (const auto& c : cases) {
        UsePreset(Pattern(std::vector<SInt16>(8, kQ)), kStateBoundary);
        gScratchEvent.tick = static_cast<UInt32>(c.cursor);
        EXPECT_EQ(Build(), c.start) << c.cursor;
        EXPECT_EQ(phrase_->noteCount, c.notes);
        EXPECT_EQ(phrase_->startTick, c.start);
    }
}
