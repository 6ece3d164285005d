// The lead generator's small routines: span lengths and turnaround boundaries, trailing rests,
// velocities, the held chord reduced, key switches and list slots; and the octave displacement
// of a re-used phrase.

#include <memory>

#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/GeneratorUtilities.h"
#include "compose/OctaveDisplacement.h"
#include "compose/PhraseFitting.h"
#include "compose/PhraseOps.h"
#include "shell/RandomNumbers.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "tests/compose/compose_fixture.h"

namespace {

std::unique_ptr<PhraseRecord> Notes(std::initializer_list<std::pair<SInt8, SInt16>> notes)
{
    auto p = PhraseOfNotes(notes);
    p->repeatCount = 1;
    return p;
}

std::vector<ChordContext> Spans(std::initializer_list<SInt32> bars, UInt8 chordRoot = 0)
{
    std::vector<ChordContext> spans;
    SInt32 t = 1;
    for (SInt32 b : bars) {
        ChordContext c{};
        c.start = t;
        c.end = t + b;
        c.chordRoot = chordRoot;
        spans.push_back(c);
        t += b;
    }
    return spans;
}

using GeneratorUtilitiesTest = ComposeTest;

}  // namespace

TEST_F(GeneratorUtilitiesTest, SpanLengthsAndTurnaroundBoundaries)
{
    SelectBars(0, 16);
    const SInt32 bar = kBar;
    const struct {
        std::initializer_list<SInt32> lengths;
        SInt32 common;
    } cases[] = {
        {{4 * bar, 4 * bar, 2 * bar, 4 * bar}, 4 * bar},
        {{bar, 2 * bar, 2 * bar, bar}, bar},  // the first length on a tie
        {{2 * bar}, 2 * bar},
        {{}, 0},
    };
    for (const auto& c : cases) {
        auto spans = Spans(c.lengths);
        EXPECT_EQ(MostCommonSpanLength(spans.data(), spans.data() + spans.size()), c.common);
    }

    // Two short spans on the tonic and after it become a boundary when the chance holds.
    gGeneratorSettings->findTurnaround = 100;
    auto spans = Spans({4 * bar, 4 * bar, bar / 2, bar / 2, 4 * bar, 4 * bar});
    EXPECT_EQ(MarkTurnaroundBoundaries(spans.data(), spans.data() + spans.size()), 4 * bar);
    for (size_t k = 0; k < spans.size(); ++k) EXPECT_EQ(bool(spans[k].flags & kContextBoundary), k == 2) << k;
    // Not on a held region, nor off the tonic, nor without the chance.
    for (int variant = 0; variant < 3; ++variant) {
        auto other = Spans({4 * bar, bar / 2, bar / 2, 4 * bar});
        if (variant == 0) other[1].flags = kContextTrackSync;
        if (variant == 1) other[1].chordRoot = 7;
        if (variant == 2) gGeneratorSettings->findTurnaround = 0;
        MarkTurnaroundBoundaries(other.data(), other.data() + other.size());
        EXPECT_FALSE(other[1].flags & kContextBoundary) << variant;
    }
}

TEST_F(GeneratorUtilitiesTest, TheHeldChordIsReducedToASettingsScale)
{
    GeneratorSettings& s = *gGeneratorSettings;
    for (auto& m : s.scaleMasks) m = 0;
    // A phrase held in the chromatic scale whose notes use only C, D and E: reduced to the
    // first listed scale that holds them, the steps renumbered.
    s.scaleMasks[0] = 0x0095;  // C D E G
    auto p = Notes({{0, 240}, {2, 240}, {4, 240}, {14, 240}, {-8, 240}});
    p->heldScale = 0x0FFF;
    p->stepsPerOctave = 12;
    EXPECT_EQ(ReducePhraseChord(*p), 0);
    EXPECT_EQ(p->heldScale, 0x0095);
    EXPECT_EQ(p->stepsPerOctave, 4);
    const SInt8 reduced[5] = {0, 1, 2, 5, -2};  // D an octave up is step 5; E an octave down -2
    for (int i = 0; i < 5; ++i) EXPECT_EQ(p->pitches[i], reduced[i]) << i;

    // A listed scale, or one of fewer than six tones, stays.
    for (UInt16 held : {UInt16(0x0095), UInt16(0x0091)}) {
        auto q = Notes({{0, 240}, {2, 240}});
        q->heldScale = held;
        EXPECT_NE(ReducePhraseChord(*q), 0);
        EXPECT_EQ(q->heldScale, held);
        EXPECT_EQ(q->pitches[1], 2);
    }
}

TEST_F(GeneratorUtilitiesTest, VelocitiesAndTheirOffset)
{
    const struct {
        SInt8 offset;
        std::initializer_list<UInt8> velocities;
        std::initializer_list<UInt8> result;
        SInt8 stored;
    } cases[] = {
        {10, {50, 60}, {60, 70}, 10},
        {30, {50, 100}, {80, 110}, -30},  // over the top: the offset turns negative
        {-30, {40, 90}, {21, 60}, 30},    // at or under the bottom: positive
        {30, {0, 100}, {30, 110}, -30},
    };
    for (const auto& c : cases) {
        auto p = Notes({{0, 240}, {0, 240}});
        int k = 0;
        for (UInt8 v : c.velocities) p->velocityPattern[k++] = v;
        p->velocityOffset = c.offset;
        ApplyVelocityOffset(*p, 20, 110);
        k = 0;
        for (UInt8 v : c.result) EXPECT_EQ(p->velocityPattern[k++], v) << int(c.offset);
        EXPECT_EQ(p->velocityOffset, c.stored);
    }
    // One entry over the top and one under the bottom: the offset is halved.
    auto both = Notes({{0, 240}, {0, 240}, {0, 240}});
    both->velocityPattern[0] = 105;
    both->velocityPattern[1] = 5;
    both->velocityOffset = 10;
    ApplyVelocityOffset(*both, 20, 110);
    EXPECT_EQ(both->velocityPattern[0], 110);
    EXPECT_EQ(both->velocityPattern[1], 21);
    EXPECT_EQ(both->velocityOffset, 5);
    // A switch row in velocity mode keeps its velocity.
    gGeneratorSettings->switchModes = 0x02;
    auto marked = Notes({{0, 240}});
    marked->marks[0] = 2;
    marked->velocityPattern[0] = 77;
    marked->velocityOffset = 10;
    ApplyVelocityOffset(*marked, 20, 110);
    EXPECT_EQ(marked->velocityPattern[0], 77);

    // A note's event velocity is shaped towards the wanted one.
    SeqEvent e{};
    e.data[1] = 40;
    auto p = Notes({{0, 240}});
    ShapeNoteVelocity(*p, 0, &e, 60, 0, 60);  // on the root: 65
    EXPECT_EQ(e.data[1], 65);
    for (int i = 0; i < 20; ++i) {
        e.data[1] = 100;
        ShapeNoteVelocity(*p, 0, &e, 60, 0, -1);
        EXPECT_GE(e.data[1], 60);
        EXPECT_LE(e.data[1], 100);
    }
    p->marks[0] = 1;
    e.data[1] = 10;
    ShapeNoteVelocity(*p, 0, &e, 60, 0, -1);
    EXPECT_EQ(e.data[1], 10);
}

TEST_F(GeneratorUtilitiesTest, KeySwitchesAndTiedEvents)
{
    ASSERT_EQ(BeginGeneratedEvents(), noErr);
    gScratchEvent = SeqEvent{};
    gScratchEvent.tick = 1 + 960;
    gScratchEvent.status = 0x90;
    gScratchEvent.data[0] = 64;
    gScratchEvent.data[1] = 90;
    SetNoteDuration(&gScratchEvent, 240);
    auto p = Notes({{0, 240}});
    SInt32 end = 0;
    // A row without a key sends nothing.
    gGeneratorSettings->switchLow[3] = 0;
    EmitKeySwitch(5, 0, *p, 3, &end);
    EXPECT_EQ(GeneratedNoteCount(), 0u);
    gGeneratorSettings->switchLow[3] = 25;  // key 24
    EmitKeySwitch(5, 0, *p, 3, &end);
    EXPECT_EQ(GeneratedNoteCount(), 1u);
    EXPECT_EQ(end, 1 + 960 - 6 + 230);
    // The scratch note is as it was.
    EXPECT_EQ(gScratchEvent.data[0], 64);
    EXPECT_EQ(UInt32(gScratchEvent.tick), 1u + 960);
    EXPECT_EQ(NoteDuration(&gScratchEvent), 240u);
    EmitKeySwitch(5, 0, *p, 8, &end);  // no such row
    EXPECT_EQ(GeneratedNoteCount(), 1u);

    // Notes of a tie that the next note continues are taken back.
    SeqEvent tied = gScratchEvent;
    tied.flags = kEventMarked;
    EmitAndExtend(&end, &tied);
    EmitAndExtend(&end, &tied);
    EXPECT_EQ(GeneratedNoteCount(), 3u);
    auto chain = Notes({{0, 240}, {0, 240}});
    chain->noteFlags[0] = kNoteTied;
    DropTiedNoteEvents(*chain, 0);  // note 0 continues nothing
    EXPECT_EQ(GeneratedNoteCount(), 3u);
    DropTiedNoteEvents(*chain, 1);
    EXPECT_EQ(GeneratedNoteCount(), 1u);  // the key switch is not marked
    DiscardGeneratedEvents();
}

TEST_F(GeneratorUtilitiesTest, SmallPhraseAndListRoutines)
{
    auto p = Notes({{0, 480}, {1, 480}, {2, 160}, {3, 480}});
    p->noteFlags[3] = kNoteRest;
    EXPECT_TRUE(HasShortNote(*p, 3));
    EXPECT_FALSE(HasShortNote(*p, 2));
    p->plannedCount = 2;
    EXPECT_FALSE(HasShortNote(*p, 4));  // cycles through the first two
    EXPECT_EQ(LastSoundingIndex(*p, 4), 2);
    EXPECT_EQ(LastSoundingIndex(*p, 2), 1);

    EXPECT_EQ(LongestValueInMask(1u << 6 | 1u << 9), 480);
    EXPECT_EQ(LongestValueInMask(1u << 17), INT_MAX);  // index 17 is past the longest-value scan
    EXPECT_EQ(FitLengthToBeat(240, 0), 240);
    for (int i = 0; i < 20; ++i) {
        const SInt32 length = FitLengthToBeat(480, 120);
        EXPECT_EQ((480 - 120) % length, 0) << length;
    }

    p->poolMask = 0x00FF;
    p->secondPoolMask = 0x0181;
    ShiftPitchPool(*p, 5);
    EXPECT_EQ(p->poolMask, 0x007E);
    EXPECT_EQ(p->secondPoolMask, 0x0100);
    ShiftPitchPool(*p, 6);
    EXPECT_EQ(p->secondPoolMask, 0);

    UInt8 lists[16] = {1, 2, 3, 0, 0, 0, 0, 0, 11, 12, 13, 0, 0, 0, 0, 0};
    int count = 3;
    OpenListSlot(lists, 1, &count);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(lists[2], 2);
    EXPECT_EQ(lists[10], 12);
    CloseListSlot(lists, 1, &count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(lists[1], 2);
    EXPECT_EQ(lists[9], 12);

    // Trailing rests go while the density runs ahead of the coverage.
    SelectBars(0, 4);
    auto r = Notes({{0, 480}, {0, 480}, {0, 480}});
    r->noteFlags[1] = r->noteFlags[2] = kNoteRest;
    r->density = 100;
    TrimTrailingRests(*r, 10.0, 1 + 2 * kBar, 4 * kBar);  // 50 % expected, 10 % covered
    EXPECT_EQ(r->noteCount, 1);
    EXPECT_EQ(r->plannedCount, 1);
    auto kept = Notes({{0, 480}, {0, 480}});
    kept->noteFlags[1] = kNoteRest;
    kept->density = 100;
    TrimTrailingRests(*kept, 48.0, 1 + 2 * kBar, 4 * kBar);
    EXPECT_EQ(kept->noteCount, 2);
}

TEST_F(GeneratorUtilitiesTest, OctaveDisplacementOfARecalledPhrase)
{
    ChordContext span{};
    span.scaleMask = 0xAB5;
    span.scaleSteps = 7;
    gGeneratorSettings->scaleFlags2 = 0;  // no block degrees
    // Four notes or fewer: nothing to choose.
    auto small = Notes({{0, 480}, {9, 480}, {2, 480}, {3, 480}});
    DisplaceOctaves(*small, &span);
    EXPECT_EQ(small->pitches[1], 9);

    for (UInt32 seed = 1; seed <= 60; ++seed) {
        SeedRandom(seed);
        // Long notes high and low around an average of 4: a moved high note goes down an
        // octave, a moved low one up; nothing moves twice; the rhythm stays.
        auto p = Notes({{4, 480}, {10, 480}, {-2, 480}, {11, 480}, {-3, 480}, {4, 480}, {4, 480}, {4, 480}, {4, 480}});
        DisplaceOctaves(*p, &span);
        const SInt8 before[9] = {4, 10, -2, 11, -3, 4, 4, 4, 4};
        for (int i = 0; i < 9; ++i) {
            const int moved = p->pitches[i] - before[i];
            // At or above the average a note can only go down, below it only up.
            const bool allowed = moved == 0 || moved == (before[i] >= 4 ? -7 : 7);
            EXPECT_TRUE(allowed) << "seed " << seed << " note " << i << " moved " << moved;
            EXPECT_EQ(p->durations[i], 480);
        }
        for (int i = 6; i < 9; ++i) EXPECT_EQ(p->pitches[i], 4) << "the last notes stay";
    }
}
