// Phrases played into the generated-event buffer: repeats, velocity patterns, ties and rests,
// the selection end, harmony contexts, chord stacks and strums, and the bend chance and run
// note writer.

#include <cstdlib>
#include <memory>
#include <set>

#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/GeneratorUtilities.h"
#include "compose/PhraseFitting.h"
#include "compose/PhraseOps.h"
#include "compose/PhrasePerformer.h"
#include "shell/RandomNumbers.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "tests/compose/compose_fixture.h"

namespace {

// One hand-written note. The pitch is a scale step, not a key: step 0 sounds as key 60 in the
// slide test below. The duration is in ticks, and a negative one makes a pick-up. The flags
// default to 0, so a plain note needs just two numbers.
struct N {
    SInt8 pitch;
    SInt16 duration;
    UInt16 flags = 0;
};

// Builds a phrase that PerformPhrase can play at once. The velocity list is a pattern of its own
// length, not one value per note, and it may be empty. Both lists must fit the record's arrays.
std::unique_ptr<PhraseRecord> Phrase(std::initializer_list<N> notes, std::initializer_list<UInt8> velocities = {90})
{
    auto p = std::make_unique<PhraseRecord>();
    int i = 0;
    for (const N& n : notes) {
        p->pitches[i] = n.pitch;
        // Played and written lengths start equal, so a later difference between them comes from
        // the code under test.
        p->durations[i] = p->writtenDurations[i] = n.duration;
        p->noteFlags[i] = n.flags;
        // Marks the note as having no chord interval. The timing push test overwrites this with 4
        // to get harmony notes.
        p->chordIntervals[i] = kNoChordInterval;
        ++i;
    }
    int v = 0;
    for (UInt8 x : velocities) p->velocityPattern[v++] = x;
    p->velocityCount = v;
    p->noteCount = static_cast<UInt16>(i);
    p->plannedCount = i;
    p->repeatCount = 1;
    p->stepsPerOctave = 7;
    p->splitCount = 1;  // no avoid-note pass unless a test asks for it
    p->method = kMethodNormal;
    return p;
}

// Builds a C major context. Scale mask 0xAB5 has bits 0, 2, 4, 5, 7, 9 and 11 set (C D E F G A B)
// and chord mask 0x091 has bits 0, 4 and 7 (C E G). The root fields stay 0.
ChordContext CMajor(SInt32 start, SInt32 end)
{
    ChordContext c{};
    c.start = start;
    c.end = end;
    c.scaleMask = c.savedScaleMask = 0xAB5;
    c.chordMask = 0x091;
    // Called last, once the masks are in place. The avoid-note test changes the scale mask and has
    // to call it again.
    CountChordNotes(&c);
    return c;
}

// Holds what a performance needs: settings, harmony contexts, the PerformState and an open event
// buffer. A test adjusts these, builds a phrase and calls Perform. The position travels in the
// global gScratchEvent, which starts at tick 1 and is left where the phrase ended, so many tests
// read it back as a result.
class PhrasePerformerTest : public ComposeTest {
protected:
    void SetUp() override
    {
        ComposeTest::SetUp();
        // Reset runs SetUp again on the same object, so the counters of the previous case have to
        // be cleared here.
        state = PerformState{};
        PutNotes({});
        GeneratorSettings& s = *gGeneratorSettings;
        s.reduceVelocitiesAbove = 0;
        s.insertLow = 48;
        s.insertHigh = 84;
        s.fullChordLow = 40;
        s.fullChordHigh = 84;
        s.velocityLow = 40;
        s.velocityHigh = 120;
        // Clears bit 0x8000, which the first test sets to get lead mode. With it set, a phrase
        // would play once whatever its repeat count.
        s.scaleFlags2 = static_cast<UInt16>(UInt16(s.scaleFlags2) & 0x7FFF);
        // The selection starts at tick 1, not 0, because a tick of 0 ends an event list, as the
        // loop in SlideAmounts shows.
        contexts[0] = CMajor(1, 1 + 4 * kBar);
        // The end of the contexts is kept twice, here and in state.contextsEnd. A test that adds a
        // context must move both.
        gContextsEnd = contexts + 1;
        gScratchEvent = SeqEvent{};
        gScratchEvent.status = 0x90;
        gScratchEvent.tick = 1;
        state.context = contexts;
        state.contextsEnd = contexts + 1;
        state.selectionLength = 4 * kBar;
        // The same range as in the settings above. Its middle, 80, is what an empty velocity
        // pattern plays.
        state.velocityLow = 40;
        state.velocityHigh = 120;
        ASSERT_EQ(BeginGeneratedEvents(), noErr);
    }
    void TearDown() override
    {
        // A buffer is still open here when a test ends without a flush, as the method log test
        // does.
        if (HasGeneratedEventBuffer()) DiscardGeneratedEvents();
        // gContextsEnd points into this fixture and gMethodLog at a test's local variable, so
        // neither pointer may outlive the test.
        gContextsEnd = nullptr;
        gMethodLog = nullptr;
        ComposeTest::TearDown();
    }
    // Gives each case of a table a fresh start. Changes to settings, contexts or gScratchEvent
    // must come after this call, since SetUp overwrites them.
    void Reset()
    {
        TearDown();
        SetUp();
    }
    // Plays the phrase from the current gScratchEvent tick and returns the notes that reached the
    // track. The flush must come before the reading. Another performance in the same test needs
    // BeginGeneratedEvents first.
    std::vector<NoteOf> Perform(PhraseRecord& p, int* result = nullptr)
    {
        const int r = PerformPhrase(p, state);
        if (result) *result = r;
        FlushGeneratedEvents();
        return TrackNotes();
    }

    ChordContext contexts[4]{};
    PerformState state;
};

// Three notes played three times give nine. The two-entry pattern runs on across the repeats
// instead of restarting: the passes take 100 70 100, then 70 100 70, then 100 70 100.
TEST_F(PhrasePerformerTest, RepeatsCycleTheVelocityPatternAndLeadModePlaysOnce)
{
    struct Case {
        bool leadMode;
        std::vector<UInt8> velocities;
    };
    for (const Case& c : {Case{false, {100, 70, 100, 70, 100, 70, 100, 70, 100}}, Case{true, {100, 70, 100}}}) {
        SCOPED_TRACE(c.leadMode);
        Reset();
        if (c.leadMode) gGeneratorSettings->scaleFlags2 = static_cast<UInt16>(UInt16(gGeneratorSettings->scaleFlags2) | 0x8000);
        auto p = Phrase({{0, 120}, {2, 120}, {4, 120}}, {100, 70});
        p->repeatCount = 3;
        int result = -1;
        const auto notes = Perform(*p, &result);
        EXPECT_EQ(result, 0);
        ASSERT_EQ(notes.size(), c.velocities.size()) << DumpNotes(notes);
        for (size_t k = 0; k < notes.size(); ++k) {
            EXPECT_EQ(notes[k].velocity, c.velocities[k]) << k;
            EXPECT_EQ(notes[k].tick, SInt32(1 + 120 * k));
            EXPECT_EQ(notes[k].duration, 120);
        }
        // The position ends just after the last note: 1 + 9 x 120 = 1081 with repeats, 361 in lead
        // mode.
        EXPECT_EQ(UInt32(gScratchEvent.tick), UInt32(1 + 120 * notes.size()));
        EXPECT_EQ(state.noteCount, SInt32(notes.size()));
        EXPECT_EQ(state.lengthSum, SInt64(120 * notes.size()));
        // Coverage is the sounding time as a percentage of the selection length.
        EXPECT_NEAR(state.coverage, 100.0 * 120 * notes.size() / (4 * kBar), 1e-9);
    }
}

TEST_F(PhrasePerformerTest, TiesJoinRestsAndSilentVelocitiesLeaveGaps)
{
    // A tie of one pitch sounds as one note; a rest and a zero pattern velocity sound nothing
    // but take their time; a zero velocity after a soft-start note takes the low velocity.
    auto p = Phrase({{0, 240, kNoteTied}, {0, 240}, {1, 240, kNoteRest}, {2, 240}, {3, 240, 0x0004}, {4, 240}},
                    {80, 0, 0, 0});
    const auto notes = Perform(*p);
    // Six written notes leave three. Notes 0 and 1 join into 480 ticks, note 2 is a rest and note
    // 3 has velocity zero, so the next sound comes after 4 x 240 ticks.
    ASSERT_EQ(notes.size(), 3u) << DumpNotes(notes);
    EXPECT_EQ(notes[0].tick, 1);
    EXPECT_EQ(notes[0].duration, 480);
    EXPECT_EQ(notes[0].velocity, 80);
    EXPECT_EQ(notes[1].tick, 1 + 4 * 240);
    EXPECT_EQ(notes[1].velocity, 40);  // the soft-start note itself
    EXPECT_EQ(notes[2].tick, 1 + 5 * 240);
    EXPECT_EQ(notes[2].velocity, 40);  // the note after it
    EXPECT_EQ(UInt32(gScratchEvent.tick), UInt32(1 + 6 * 240));
}

TEST_F(PhrasePerformerTest, AnEmptyVelocityPatternPlaysTheMiddleVelocity)
{
    // The explicit empty list replaces the helper's default pattern of one 90.
    auto p = Phrase({{0, 240}, {1, 240}}, {});
    ASSERT_EQ(p->velocityCount, 0);
    const auto notes = Perform(*p);
    ASSERT_EQ(notes.size(), 2u);
    for (const NoteOf& n : notes) EXPECT_EQ(n.velocity, (40 + 120) / 2);
}

// With a bar of 1920 ticks the selection holds 7680. One pass of the phrase takes 5760, so the
// second pass has room for its first 1920-tick note and the run stops at five notes.
TEST_F(PhrasePerformerTest, TheSelectionEndEndsTheRun)
{
    struct Case {
        SInt32 startTick;
        int repeats;
        int result;
        size_t notes;
    };
    const SInt32 end = 1 + 4 * kBar;
    for (const Case& c : {Case{1, 2, kPerformReachedEnd, 5},                          // the repeat reaches the end
                          Case{1 + kBar, 1, 0, 3},                                     // it fits
                          Case{end, 1, kPerformReachedEnd | kPerformStoppedEarly, 0}}) { // nothing fits
        SCOPED_TRACE(c.startTick);
        Reset();
        gScratchEvent.tick = static_cast<UInt32>(c.startTick);
        auto p = Phrase({{0, 1920}, {1, 1920}, {2, 960}, {3, 960}});
        p->repeatCount = static_cast<UInt8>(c.repeats);
        // All four notes from the second bar would take 1920 + 5760 = 7680 ticks and land exactly
        // on the end. Without the last one the phrase stops at 6720 and the result stays 0.
        if (c.startTick == 1 + kBar) p->noteCount = 3;
        int result = -1;
        const auto notes = Perform(*p, &result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(notes.size(), c.notes) << DumpNotes(notes);
        if (c.result & kPerformReachedEnd) {
            // When the end is reached, the position is left exactly on it, not beyond.
            EXPECT_EQ(SInt32(UInt32(gScratchEvent.tick)), end);
        }
    }
}

TEST_F(PhrasePerformerTest, TheMethodLogGetsOneEntryPerPerformance)
{
    MethodLog log{};
    gMethodLog = &log;
    gScratchEvent.tick = 1 + 480;
    auto p = Phrase({{0, 120}, {1, 120}});
    p->repeatCount = 3;
    p->method = kMethodAlternate;
    Perform(*p);
    // Three repeats still make one entry, and its tick is where the performance began, not where
    // it ended.
    ASSERT_EQ(log.count, 1);
    EXPECT_EQ(log.entries[0].tick, 1 + 480);
    EXPECT_EQ(log.entries[0].method, kMethodAlternate);

    // A full log takes nothing more.
    log.count = kMethodLogEntries;
    // Perform has flushed the first buffer, so the second performance needs a new one. Nothing
    // flushes it, and TearDown discards it.
    ASSERT_EQ(BeginGeneratedEvents(), noErr);
    PerformPhrase(*p, state);
    EXPECT_EQ(log.count, kMethodLogEntries);
}

TEST_F(PhrasePerformerTest, RepeatedStepsWithRrpSoundAnOctaveApart)
{
    for (bool rrp : {false, true}) {
        SCOPED_TRACE(rrp);
        Reset();
        auto p = Phrase({{2, 60}, {2, 60}});
        if (rrp) p->pitchFlags |= kPitchRrp;
        const auto notes = Perform(*p);
        ASSERT_EQ(notes.size(), 2u);
        // The octave may go up or down, so just the distance is compared.
        EXPECT_EQ(std::abs(notes[1].key - notes[0].key), rrp ? 12 : 0) << DumpNotes(notes);
    }
}

// Five 400-tick notes start at tick 1, and the third runs from 801 to 1201, across the context
// change at 961. A boundary flag on the second context cuts it to 961 - 801 = 160. The phrase-end
// and track-sync flags let it keep its 400 ticks but end the phrase there, with kEndArrival set
// and noteCount shortened to 3.
TEST_F(PhrasePerformerTest, ContextsEndOrCutTheNotesThatCrossThem)
{
    struct Case {
        UInt16 firstFlags;
        UInt16 secondFlags;
        size_t notes;
        SInt32 thirdLength;
        bool arrival;
    };
    for (const Case& c : {Case{0, 0, 5, 400, false}, Case{0, kContextBoundary, 5, 160, false},
                          Case{kContextPhraseEnds, 0, 3, 400, true}, Case{0, kContextTrackSync, 3, 400, true}}) {
        SCOPED_TRACE(testing::Message() << c.firstFlags << '/' << c.secondFlags);
        Reset();
        // The contexts meet without a gap: the end of one is the start of the next.
        contexts[0] = CMajor(1, 961);
        contexts[1] = CMajor(961, 1 + 4 * kBar);
        contexts[0].flags = c.firstFlags;
        contexts[1].flags = c.secondFlags;
        state.contextsEnd = gContextsEnd = contexts + 2;
        auto p = Phrase({{0, 400}, {1, 400}, {2, 400}, {3, 400}, {4, 400}});
        const auto notes = Perform(*p);
        ASSERT_EQ(notes.size(), c.notes) << DumpNotes(notes);
        EXPECT_EQ(notes[2].duration, c.thirdLength);
        EXPECT_EQ((p->endFlags & kEndArrival) != 0, c.arrival);
        if (c.arrival) {
            EXPECT_EQ(p->noteCount, 3);
        }
        // Playing moves state.context on to the context in force. A phrase that stops at the
        // arrival leaves it on the first one.
        EXPECT_EQ(state.context, contexts + (c.notes == 5 ? 1 : 0));
    }
}

TEST_F(PhrasePerformerTest, TimingPushStartsHarmonyNotesEarlierButNotBeforeTheSelection)
{
    auto p = Phrase({{0, 240}, {1, 240}});
    // An interval other than kNoChordInterval makes these harmony notes, which the push applies
    // to.
    p->chordIntervals[0] = p->chordIntervals[1] = 4;
    p->timingPush = 40;
    const auto notes = Perform(*p);
    ASSERT_EQ(notes.size(), 2u);
    // Half the push would put this note at 1 - 20 = -19, so it is held at the selection start. The
    // second note has room and moves from 241 to 221.
    EXPECT_EQ(notes[0].tick, 1);        // the selection start holds it
    EXPECT_EQ(notes[1].tick, 241 - 20); // half the push earlier
}

// One written note sounds as three at the same tick. The melody is the highest key, and the others
// are chord tones of different pitch classes below it.
TEST_F(PhrasePerformerTest, ChordNotesStackChordTonesBelowTheMelody)
{
    auto p = Phrase({{4, 480, kNoteChord}});
    p->poolSize = 3;
    const auto notes = Perform(*p);
    ASSERT_EQ(notes.size(), 3u) << DumpNotes(notes);
    std::set<int> classes;
    int melody = 0;
    for (const NoteOf& n : notes) melody = std::max<int>(melody, n.key);
    for (const NoteOf& n : notes) {
        EXPECT_EQ(n.tick, 1);
        EXPECT_TRUE(0x091 >> (n.key % 12) & 1) << int(n.key);  // C major chord tones
        // 40 is fullChordLow. The stack may go below insertLow, which is 48 here.
        EXPECT_GE(n.key, 40);
        classes.insert(n.key % 12);
    }
    EXPECT_EQ(classes.size(), 3u);  // no doubled class
    // After the stack, the scratch event must hold the melody key again, not that of a lower chord
    // tone, and a zero slide byte.
    EXPECT_EQ(gScratchEvent.data[0], melody);
    EXPECT_EQ(gScratchEvent.data[2], 0);
}

TEST_F(PhrasePerformerTest, StrumsSpreadTheirNotesInTheStrumDirection)
{
    for (UInt8 mark : {UInt8(254), UInt8(255)}) {
        SCOPED_TRACE(int(mark));
        Reset();
        // Three strum notes in either direction, so that the mark alone decides the order: 254
        // rises and 255 falls.
        gGeneratorSettings->strumUp = 3;
        gGeneratorSettings->strumDown = 3;
        auto p = Phrase({{7, 960}});
        p->method = kMethodChordal;
        p->marks[0] = mark;
        const auto notes = Perform(*p);
        ASSERT_EQ(notes.size(), 3u) << DumpNotes(notes);
        EXPECT_EQ(notes[1].velocity + 10, notes[0].velocity);  // the velocity alternates
        for (size_t k = 1; k < notes.size(); ++k) {
            EXPECT_GT(notes[k].tick, notes[k - 1].tick);
            if (mark == 254)
                EXPECT_GT(notes[k].key, notes[k - 1].key);
            else
                EXPECT_LT(notes[k].key, notes[k - 1].key);
        }
    }
}

TEST_F(PhrasePerformerTest, AvoidNotesAreResolvedBeforeASemitonePhraseIsPlayed)
{
    // F over a C major chord is an avoid degree of a semitone phrase: it is cut short and its
    // time goes elsewhere, so the played lengths differ from the written ones but the total
    // stays.
    GeneratorSettings& s = *gGeneratorSettings;
    s.scaleFlags1 = 0x0020;
    s.scaleFlags2 = 0x0020;
    // All twelve semitones belong to the scale while the chord stays C E G. Pitches 0, 5 and 4 are
    // then semitones: C, F and E.
    contexts[0].scaleMask = contexts[0].savedScaleMask = 0xFFF;
    CountChordNotes(&contexts[0]);
    auto p = Phrase({{0, 480}, {5, 960}, {4, 480}});
    p->stepsPerOctave = 12;
    // The helper's 1 switches the avoid-note pass off, and 0 lets it run.
    p->splitCount = 0;
    Perform(*p);
    EXPECT_EQ(UInt32(gScratchEvent.tick), UInt32(1 + 1920));
    SInt32 total = 0;
    // Lengths are summed without their sign because a negative one marks a pick-up. The note count
    // is read after playing, as the pass may change it.
    for (int i = 0; i < p->noteCount; ++i) total += std::abs(p->durations[i]);
    EXPECT_EQ(total, 1920);
    EXPECT_LT(p->durations[1], 960);
}

// ---- Bend chance and run notes --------------------------------------------------------------

TEST_F(PhrasePerformerTest, BendChanceFollowsTheDurationBands)
{
    // The bounds leave room for chance. At 320 ticks the share should be 160 x 40 / 320 + 60 = 80
    // percent, and over 2000 trials its standard deviation is about 0.9, so 75 to 85 is a wide
    // window.
    struct Case {
        UInt8 chance;
        SInt32 duration;
        bool preset;
        double low;   // the share of notes bent, in percent
        double high;
    };
    // d is the triplet eighth, 160 ticks.
    for (const Case& c : {Case{0, 1920, false, 0, 0}, Case{100, 320, false, 75, 85},  // (160 x 40 / 320 + 60)%
                          Case{100, 600, false, 100, 100}, Case{50, 1000, false, 100, 100},
                          Case{100, 100, false, 0, 4}, Case{100, 1920, true, 0, 4}}) {
        SCOPED_TRACE(testing::Message() << int(c.chance) << '/' << c.duration << '/' << c.preset);
        gGeneratorSettings->pitchbendChance = c.chance;
        int bent = 0;
        const int trials = 2000;
        for (int t = 0; t < trials; ++t) {
            // A new phrase for each trial, since a bend changes the note's flags. Note 2 starts as
            // a chord note to show that a bend takes that flag away.
            auto p = Phrase({{0, 240}, {1, 240}, {2, 240, kNoteChord}});
            if (c.preset) p->presetPattern = p.get();
            MarkBendNote(*p, 2, c.duration, false);
            if (p->noteFlags[2] & kNoteGesture) {
                ++bent;
                EXPECT_FALSE(p->noteFlags[2] & kNoteChord);  // a bent note is no chord
            }
        }
        const double share = 100.0 * bent / trials;
        EXPECT_GE(share, c.low);
        EXPECT_LE(share, c.high);
    }
}

TEST_F(PhrasePerformerTest, NoBendOnTiedPhrasesOrAHalvedChanceWithOneSoundingNote)
{
    gGeneratorSettings->pitchbendChance = 100;
    auto tied = Phrase({{0, 240, kNoteTied}, {0, 1920}});
    auto lonely = Phrase({{0, 1920}, {1, 240, kNoteRest}});
    // The choice is random, so a single try without a bend would prove little. In the test above,
    // a 600-tick note at chance 100 bends every time.
    for (int t = 0; t < 50; ++t) {
        MarkBendNote(*tied, 1, 1920, false);
        MarkBendNote(*lonely, 0, 1920, true);
    }
    EXPECT_FALSE(tied->noteFlags[1] & kNoteGesture);
    EXPECT_FALSE(lonely->noteFlags[0] & kNoteGesture);
}

TEST_F(PhrasePerformerTest, RunNotesTakeTheirStepAndLengthAndMayEndLong)
{
    // With no bends, changes to flags and lengths come from the run note code alone.
    gGeneratorSettings->pitchbendChance = 0;
    const SInt32 longest = LongestValueInMask(AllowedNoteValues());
    bool grew = false, stayed = false;
    for (int seed = 1; seed <= 60; ++seed) {
        SeedRandom(static_cast<UInt32>(seed));
        ResetRandomBits();
        auto p = Phrase({{0, 240}, {0, 240}, {0, 240}, {0, 240}});
        // These leftovers are planted to show that SetRunNote clears both for the note it writes.
        p->noteValues[3] = 5;
        p->accentRequests[3] = 9;
        p->phraseFlags = kPhraseSingleAfter;
        const SInt32 left = SetRunNote(*p, 3, 4, 120, true, 1000, 5, &contexts[0], false);
        EXPECT_EQ(p->pitches[3], 5);
        EXPECT_EQ(p->noteValues[3], 0);
        EXPECT_EQ(p->accentRequests[3], 0);
        // The return value is the time left after the length actually written, so a grown note
        // uses up more of the 1000 ticks.
        EXPECT_EQ(left, 1000 - p->durations[3]);
        if (p->durations[3] == 120) {
            stayed = true;
            EXPECT_FALSE(p->noteFlags[3] & kNoteLong);
        } else {
            grew = true;
            EXPECT_EQ(p->durations[3] % 120, 0);
            // The bound is never below 120, so a note that keeps its length fits it even if the
            // allowed values are shorter.
            EXPECT_LE(p->durations[3], std::max<SInt32>(longest, 120));
            EXPECT_TRUE(p->noteFlags[3] & kNoteLong);
            EXPECT_FALSE(p->phraseFlags & kPhraseSingleAfter);
        }
    }
    // Both outcomes must turn up within the 60 seeds, otherwise one branch above was never
    // checked.
    EXPECT_TRUE(grew);
    EXPECT_TRUE(stayed);

    // Not the last note, or no long end: the length stands; kind two marks a long step.
    auto p = Phrase({{0, 240}, {0, 240}, {0, 240}, {0, 240}});
    EXPECT_EQ(SetRunNote(*p, 1, 4, 120, true, 500, 2, &contexts[0], false), 380);
    EXPECT_EQ(p->durations[1], 120);
    // The time left is not clamped at zero: 500 - 2000 = -1500. The final argument sets kNoteLong
    // here although the note does not grow.
    EXPECT_EQ(SetRunNote(*p, 3, 4, 2000, false, 500, 2, nullptr, true), -1500);
    EXPECT_EQ(p->durations[3], 2000);
    EXPECT_TRUE(p->noteFlags[3] & kNoteLong);
}

}  // namespace

namespace {

// The off-velocity bytes (the slide amounts) of the current track's notes.
std::vector<SInt8> SlideAmounts()
{
    std::vector<SInt8> out;
    // The list is a handle, a pointer to a pointer. The event pointer taken from it holds only
    // while the block stays put, so the loop does nothing to the track.
    Handle list = gCurrentTrack->events.get();
    for (SeqEvent* e = reinterpret_cast<SeqEvent*>(*list); UInt32(e->tick) != 0; e = NextEventPtr(e))
        if ((e->status & 0xF0) == 0x90) out.push_back(static_cast<SInt8>(e->data[2]));
    return out;
}

// A semitone is 100 cents, or four units: C up to D gives 8 and C down to B gives -4. C to G is 7
// semitones, beyond the range, so no slide is written.
TEST_F(PhrasePerformerTest, TiedPitchChangesSlideWithinTheBendRange)
{
    struct Case {
        SInt8 next;
        std::vector<SInt8> amounts;  // 25-cent units on the note that slides
    };
    // C to D is 2 semitones, within the default bend range of 2; C to G is not.
    for (const Case& c : {Case{1, {8, 0}}, Case{-1, {-4, 0}}, Case{4, {0, 0}}}) {
        SCOPED_TRACE(int(c.next));
        Reset();
        auto p = Phrase({{0, 240, kNoteTied}, {c.next, 240}});
        const auto notes = Perform(*p);
        // A tie between different pitches stays two notes, unlike a tie of one pitch, which joins
        // them.
        ASSERT_EQ(notes.size(), 2u) << DumpNotes(notes);
        EXPECT_EQ(notes[0].key, 60);
        EXPECT_EQ(notes[1].tick, 241);
        EXPECT_EQ(SlideAmounts(), c.amounts);
    }
}

TEST_F(PhrasePerformerTest, APickUpSoundsBeforeItsBeat)
{
    gScratchEvent.tick = 1 + 480;
    auto p = Phrase({{0, -120}, {2, 480}});
    // The pick-up is placed 120 ticks before the position, at 361, and takes no time from the
    // phrase. The second note starts at 481 and the phrase ends at 481 + 480 = 961.
    const auto notes = Perform(*p);
    ASSERT_EQ(notes.size(), 2u) << DumpNotes(notes);
    EXPECT_EQ(notes[0].tick, 1 + 360);
    EXPECT_EQ(notes[0].duration, 120);
    EXPECT_EQ(notes[1].tick, 1 + 480);
    EXPECT_EQ(UInt32(gScratchEvent.tick), UInt32(1 + 960));
}

TEST_F(PhrasePerformerTest, PatternMarksAreNoVelocity)
{
    // The top bit is a mark, not part of the value: 0x80 | 100 is stored as 228 and must play as
    // 100.
    auto p = Phrase({{0, 240}, {1, 240}}, {0x80 | 100, 70});
    const auto notes = Perform(*p);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].velocity, 100);
    EXPECT_EQ(notes[1].velocity, 70);
}

}  // namespace
