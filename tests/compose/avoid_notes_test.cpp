// Avoid notes of semitone phrases cut short, their time given away, and close harmony of low
// long notes widened.

#include <memory>
#include <set>

#include "compose/AvoidNotes.h"
#include "compose/GeneratorSettings.h"
#include "compose/PhraseFitting.h"
#include "compose/PhraseOps.h"
#include "shell/RandomNumbers.h"
#include "tests/compose/compose_fixture.h"

namespace {

ChordContext Chromatic()
{
    ChordContext c{};
    c.start = 1;
    c.end = 1 + 16 * 480;
    c.scaleMask = c.savedScaleMask = 0xFFF;
    c.chordMask = 0x091;
    CountChordNotes(&c);
    return c;
}

// Semitone steps, each note's velocity its own.
std::unique_ptr<PhraseRecord> Notes(std::initializer_list<std::pair<SInt8, SInt16>> notes)
{
    auto p = PhraseOfNotes(notes);
    for (int i = 0; i < p->noteCount; ++i) p->velocityPattern[i] = static_cast<UInt8>(90 + i);
    p->stepsPerOctave = 12;
    return p;
}

SInt32 Total(const PhraseRecord& p) { return PhraseTotal(p); }

class AvoidNotesTest : public ComposeTest {
protected:
    void SetUp() override
    {
        ComposeTest::SetUp();
        GeneratorSettings& s = *gGeneratorSettings;
        s.scaleFlags1 = 0x0142;
        s.scaleFlags2 = 0x0102;
        s.noteValueMask = 0;  // all values
        for (int k = 13; k <= 17; ++k) s.noteWeights[k] = 0;
        s.noteWeights[15] = 10;  // the thirty-second: 60 ticks
        gContextsEnd = nullptr;
    }
};

}  // namespace

TEST_F(AvoidNotesTest, AnAvoidNoteKeepsAShortValueAndGivesItsTimeAway)
{
    const ChordContext span = Chromatic();
    std::set<int> counts;
    for (UInt32 seed = 1; seed <= 80; ++seed) {
        SeedRandom(seed);
        // C, Db (an avoid degree), E, each an eighth.
        auto p = Notes({{0, 240}, {1, 240}, {4, 240}});
        int count = 3;
        ResolveAvoidNotes(*p, &span, &count, 0, 1);
        EXPECT_EQ(count, p->noteCount);
        EXPECT_EQ(Total(*p), 720) << "seed " << seed;  // the phrase keeps its length
        counts.insert(count);
        // The avoid note sounds for a thirty-second at most, or became the middle of a triplet
        // or part of a turn.
        bool shortened = false;
        for (int i = 0; i < count; ++i)
            if (p->pitches[i] == 1) shortened |= p->durations[i] <= 160;
        EXPECT_TRUE(shortened) << "seed " << seed;
    }
    // Give away (3 notes), resolve and rest (4), triplet (4), turn (6 or 7).
    EXPECT_TRUE(counts.count(3));
    EXPECT_TRUE(counts.count(4));
    EXPECT_TRUE(counts.count(6) || counts.count(7));
}

TEST_F(AvoidNotesTest, NotesThatAreLeftAlone)
{
    const ChordContext span = Chromatic();
    struct Case {
        const char* what;
        std::initializer_list<std::pair<SInt8, SInt16>> notes;
        UInt16 flags;  // of note 1
    } cases[] = {
        {"a sixteenth triplet", {{0, 240}, {1, 80}, {4, 240}}, 0},
        {"a chord tone", {{0, 240}, {4, 240}, {7, 240}}, 0},
        {"a rest", {{0, 240}, {1, 240}, {4, 240}}, kNoteRest},
        {"a chord note", {{0, 240}, {1, 240}, {4, 240}}, kNoteChord},
        {"a walking note", {{0, 240}, {1, 240}, {4, 240}}, kNoteLong},
    };
    for (const Case& c : cases) {
        SeedRandom(4);
        auto p = Notes(c.notes);
        p->noteFlags[1] = c.flags;
        int count = 3;
        ResolveAvoidNotes(*p, &span, &count, 0, 1);
        EXPECT_EQ(count, 3) << c.what;
        EXPECT_EQ(p->durations[1], c.notes.begin()[1].second) << c.what;
    }
    // Over a span of seven steps the first pass does nothing.
    ChordContext seven = Chromatic();
    seven.scaleMask = 0xAB5;
    CountChordNotes(&seven);
    auto p = Notes({{0, 240}, {1, 240}, {4, 240}});
    int count = 3;
    ResolveAvoidNotes(*p, &seven, &count, 0, 1);
    EXPECT_EQ(p->durations[1], 240);
    // Nor does it without an allowed short value of weight: the sixty-fourth has no bit.
    gGeneratorSettings->noteValueMask = 1u << 17 | 1u << 6;
    for (UInt32 seed = 1; seed <= 10; ++seed) {
        SeedRandom(seed);
        auto q = Notes({{0, 240}, {1, 240}, {4, 240}});
        int n = 3;
        ResolveAvoidNotes(*q, &span, &n, 0, 1);
        EXPECT_EQ(n, 3);
        EXPECT_EQ(q->durations[1], 240);
    }
}

TEST_F(AvoidNotesTest, LongPhrasesOnlyGiveTimeAway)
{
    const ChordContext span = Chromatic();
    for (UInt32 seed = 1; seed <= 30; ++seed) {
        SeedRandom(seed);
        auto p = Notes({});
        for (int i = 0; i < 126; ++i) {
            p->pitches[i] = 0;
            p->durations[i] = p->writtenDurations[i] = 240;
            p->chordIntervals[i] = kNoChordInterval;
        }
        p->pitches[5] = 1;
        p->noteCount = 126;
        int count = 126;
        ResolveAvoidNotes(*p, &span, &count, 0, 1);
        EXPECT_EQ(count, 126);
        EXPECT_EQ(p->durations[5], 60);
        EXPECT_EQ(p->durations[4], 240 + 180);
    }
}

TEST_F(AvoidNotesTest, CloseHarmonyOfLowLongNotesOpensByAnOctave)
{
    const ChordContext span = Chromatic();
    const struct {
        SInt8 interval;
        SInt8 pitch;
        SInt16 duration;
        UInt16 flags;
        SInt8 result;
    } cases[] = {
        {-3, 0, 480, 0, 9},
        {3, 0, 480, 0, 15},
        {4, 0, 480, 0, 4},                  // not close
        {-3, 5, 480, 0, -3},                // not low: floor 3 + 2
        {-3, 0, 160, 0, -3},                // not long
        {-3, 0, 480, kNoteChord, -3},
        {3, 0, 480, kNoteKeepsScale, 3},    // transposed notes: only up to 2
        {2, 0, 480, kNoteKeepsScale, 14},
        {kNoChordInterval, 0, 480, 0, kNoChordInterval},
    };
    for (const auto& c : cases) {
        auto p = Notes({{c.pitch, c.duration}});
        p->chordIntervals[0] = c.interval;
        p->noteFlags[0] = c.flags;
        int count = 1;
        ResolveAvoidNotes(*p, &span, &count, 3, 1);
        EXPECT_EQ(p->chordIntervals[0], c.result) << int(c.interval) << " on " << int(c.pitch);
    }
}
