// The music-code walk: the prescan's refusals and pitch list, the lengths of notes, ties and
// rests (with fractions, swing and ratios), calls, repetitions and the marks of the words.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "compose/GeneratorSettings.h"
#include "compose/MusicCodeTables.h"
#include "compose/MusicCodeWalk.h"
#include "songdb/SongModel.h"
#include "tests/compose/compose_fixture.h"

namespace {

// Packs one motif word from zero by setting its fields one after another. Arguments left out stay
// 0, so W(4) is a bare pitch and W(4, 0, 0, 8) the same pitch with bend 8. The quantize field has
// no argument here; the ratio case sets it with WithQuantize around the result.
MusicCodeWord W(UInt32 code, SInt32 amount = 0, UInt32 velocity = 0, UInt32 bend = 0, UInt32 repeat = 0, UInt32 kind = 0)
{
    return WithKind(WithRepeat(WithBend(WithVelocity(WithAmount(WithCode(0, code), amount), velocity), bend), repeat), kind);
}

// Each list starts as a single 0, the entry count that AddEntry raises later. The global list owns
// the table. The returned pointer stays good when further tables are added, since growing the
// vector moves the unique_ptrs and not the tables, but it dies once its table is cleared from the
// list.
MusicCodeTable* AddTable(UInt16 width, SInt16 step)
{
    auto t = std::make_unique<MusicCodeTable>();
    t->width = width;
    t->step = step;
    for (auto& l : t->lists) l.assign(1, 0);
    gMusicCodeTables.push_back(std::move(t));
    return gMusicCodeTables.back().get();
}

// A list is its count followed by entries of exactly width words, so entry e begins at 1 + e *
// width. Missing words are filled with ties and surplus words are dropped, which keeps that
// arithmetic true for a vector of any length.
void AddEntry(MusicCodeTable* t, int pc, const std::vector<UInt32>& words)
{
    t->lists[pc][0] += 1;
    for (int i = 0; i < t->width; ++i) t->lists[pc].push_back(i < static_cast<int>(words.size()) ? words[i] : W(kCodeTie));
}

// The walk holds raw pointers to phrase_ and span_, so all three live together in the fixture.
// Reset replaces the walk and blanks the other two, but leaves the global tables and generator
// settings alone; tests that loop clear the tables themselves where old ones should not remain.
class MusicCodeWalkTest : public ComposeTest {
protected:
    void SetUp() override
    {
        ComposeTest::SetUp();
        Reset();
    }
    // A fresh phrase and walk over C major.
    void Reset()
    {
        std::memset(&phrase_, 0, sizeof phrase_);
        walk_ = std::make_unique<MusicCodeWalk>();
        walk_->phrase = &phrase_;
        span_ = ChordContext{};
        // Far past the motifs with worked totals below, of which the longest lasts 2880 ticks.
        span_.end = 100000;
        span_.chordMask = 0x091;  // C major over C major
        // Bits are semitones above the root: 0xAB5 sets 0, 2, 4, 5, 7, 9 and 11, and the chord
        // mask above sets 0, 4 and 7.
        span_.scaleMask = 0xAB5;
        walk_->span = &span_;
        // Ticks count from 1 here, so the tests expect the cursor at 1 plus the ticks written.
        walk_->cursor = 1;
    }
    // Prescans and walks the words with a table of the step; gives the notes written.
    int Play(const std::vector<UInt32>& words, SInt16 step)
    {
        // The table is as wide as the motif and is added to the global list on every call. The
        // prescan comes before the walk, and because its check is an EXPECT, a refused motif is
        // reported but still walked.
        MusicCodeTable* t = AddTable(static_cast<UInt16>(words.size()), step);
        SetWalkTable(*walk_, t);
        EXPECT_EQ(PrescanMotif(*walk_, words.data(), static_cast<int>(words.size())), 0);
        return WalkMotif(*walk_, words.data(), static_cast<int>(words.size()));
    }
    std::vector<SInt32> Durations() const
    {
        return std::vector<SInt32>(phrase_.durations, phrase_.durations + phrase_.noteCount);
    }
    PhraseRecord phrase_;
    ChordContext span_;
    std::unique_ptr<MusicCodeWalk> walk_;
};

TEST_F(MusicCodeWalkTest, PitchesBecomeScaleStepsOfTheList)
{
    // Semitones 0, 4, 7 and 12 are steps 0, 2, 4 and 7 of the major scale. The octaveBase of 7
    // lifts them by one octave of steps, to 7, 9, 11 and 14.
    const std::vector<UInt32> words = {W(0), W(4), W(7), W(12)};
    walk_->octaveBase = 7;
    MusicCodeTable* t = AddTable(4, 36);
    SetWalkTable(*walk_, t);
    ASSERT_EQ(PrescanMotif(*walk_, words.data(), 4), 0);
    ASSERT_EQ(walk_->pitchCount, 4);
    EXPECT_EQ(std::vector<SInt8>(walk_->pitchList, walk_->pitchList + 4), (std::vector<SInt8>{7, 9, 11, 14}));
    EXPECT_EQ(WalkMotif(*walk_, words.data(), 4), 4);
    EXPECT_EQ(phrase_.pitches[3], 14);
    // A step is counted in 72nds of a 480-tick quarter, so 36 gives 36 * 480 / 72 = 240 ticks for
    // each word.
    EXPECT_EQ(Durations(), (std::vector<SInt32>{240, 240, 240, 240}));
    EXPECT_EQ(walk_->cursor, 1 + 960);
    EXPECT_EQ(gMusicCodeCallStack.depth, 0);
}

TEST_F(MusicCodeWalkTest, LengthsOfTiesRestsFractionsSwingAndRatios)
{
    // Worked lengths: code 131 is Tie 3, 3 * 240 = 720, and with no note before it becomes a rest.
    // Code 141 is Rest 4, 4 * 120 = 480. Code 130 is Tie 2, which adds 480 to the 240 already
    // written. A step of 25 is 166 2/3 ticks; whole ticks are written and the remainder carried,
    // so every three notes sum to 500. The ratio halves its own word only, 240 to 120.
    struct Case {
        const char* what;
        std::vector<UInt32> words;
        SInt16 step;
        std::vector<SInt32> durations;
        std::vector<UInt16> rests;  // flags & kWalkRest per note
    } cases[] = {
        {"a first Tie 3 is a rest of three values", {W(130 + 1), W(4)}, 36, {720, 240}, {kWalkRest, 0}},
        {"Rest 4 of 120-tick values", {W(0), W(141)}, 18, {120, 480}, {0, kWalkRest}},
        {"a step of 25/72 carries two thirds of a tick", {W(0), W(2), W(4), W(5), W(7), W(9)}, 25,
         {166, 167, 167, 166, 167, 167}, {0, 0, 0, 0, 0, 0}},
        {"Tie 2 lengthens the note", {W(0), W(130), W(4)}, 36, {720, 240}, {0, 0}},
        {"a shuffle table doubles the even steps", {W(0), W(2), W(4), W(5)}, static_cast<SInt16>(36 | 0x8000),
         {480, 240, 480, 240}, {0, 0, 0, 0}},
        {"a ratio of 1/2", {WithQuantize(W(0), 4), W(2)}, 36, {120, 240}, {0, 0}},
    };
    for (const Case& c : cases) {
        Reset();
        Play(c.words, c.step);
        EXPECT_EQ(Durations(), c.durations) << c.what;
        std::vector<UInt16> rests;
        // Keeps the rest bit alone, so other flags on a note cannot fail the comparison.
        for (int i = 0; i < phrase_.noteCount; ++i) rests.push_back(phrase_.noteFlags[i] & kWalkRest);
        EXPECT_EQ(rests, c.rests) << c.what;
        // Play has added a table for this case; clearing here leaves the next case with only its
        // own.
        ClearMusicCodeTables();
    }
}

TEST_F(MusicCodeWalkTest, APlainTieJoinsTheNotes)
{
    // Code 129 writes a note of its own, with the pitch before it, and marks the earlier note as
    // joined. Tie 2 in the test above instead makes one longer note, so three words give three
    // notes here and two there.
    Play({W(0), W(129), W(4)}, 36);
    ASSERT_EQ(phrase_.noteCount, 3);
    EXPECT_TRUE(phrase_.noteFlags[0] & kWalkJoined);
    EXPECT_EQ(phrase_.pitches[1], phrase_.pitches[0]);
    EXPECT_EQ(Durations(), (std::vector<SInt32>{240, 240, 240}));
}

TEST_F(MusicCodeWalkTest, TheWordsMarksReachTheNotes)
{
    gGeneratorSettings->trill = 50;
    // A nonzero low value is what lets the last word through: with 0 in this row the prescan stops
    // an amount of 3 with kStopSwitch.
    gGeneratorSettings->switchLow[2] = 61;  // row 3 in use
    // One word gives one note, so word i is checked at index i. The pitches all differ because the
    // prescan refuses two equal words in a row.
    Play({W(0, 0, 2), W(2, 0, 3), W(4, 0, 1), W(5, 0, 0, 6), W(7, 0, 0, 0, 0, 15), W(9, 0, 0, 0, 0, 27), W(11, 0, 0, 7),
          W(12, 0, 0, 0, 0, 16), W(14, 0, 0, 0, 0, 30), W(16, 3, 0, 0, 0, 6)},
         36);
    ASSERT_EQ(phrase_.noteCount, 10);
    EXPECT_EQ(phrase_.marks[0], 1);  // mute
    EXPECT_EQ(phrase_.marks[1], 2);  // ghost
    EXPECT_TRUE(phrase_.noteFlags[2] & kWalkAccent);
    // From here the flags are compared as a whole, so a stray extra flag on notes 3 to 8 fails
    // too; the accent above is tested as a single bit.
    EXPECT_EQ(phrase_.noteFlags[3], kWalkTailBend);
    EXPECT_EQ(phrase_.noteFlags[4], kWalkTremolo);
    EXPECT_EQ(phrase_.noteFlags[5], kWalkLocked);
    EXPECT_EQ(phrase_.noteFlags[6], kWalkHeadBend | kWalkTailBend);
    EXPECT_EQ(phrase_.noteFlags[7], kWalkTrill);
    EXPECT_EQ(phrase_.noteFlags[8], kWalkToChord | kWalkLetRing);
    EXPECT_EQ(phrase_.marks[9], 3);  // a key/velocity switch of amount 3
}

TEST_F(MusicCodeWalkTest, KindsAndBendsThatWriteSeveralNotes)
{
    gGeneratorSettings->scaleFlags2 = 0;
    gGeneratorSettings->noteValueMask = 1u << 6;  // quarters only
    // At step 72 a plain word lasts 480 ticks. In Scale with amount 3 writes its own step and
    // three more, 0 to 3. Diddlyize1 splits 480 into three of 160 on steps 2, 0, 2, where 2 is the
    // next word's pitch; Diddlyize2 cuts the last third into 159 + 1. Head & Bend takes a quarter,
    // 120, on step 1 and leaves 360 for step 2.
    struct Case {
        const char* what;
        std::vector<UInt32> words;
        std::vector<SInt8> pitches;
        std::vector<SInt32> durations;  // empty: only the sum is checked
        SInt32 total;
    } cases[] = {
        {"In Scale runs three steps up", {W(0, 3, 0, 0, 0, 25), W(7), W(12)}, {0, 1, 2, 3, 4, 7}, {480, 480, 480, 480, 480, 480}, 2880},
        {"Diddlyize1 alternates with the next pitch", {W(0, 0, 0, 0, 0, 1), W(4), W(7)}, {2, 0, 2, 2, 4}, {160, 160, 160, 480, 480}, 1440},
        {"Diddlyize2 joins the parts with a tail", {W(0, 0, 0, 0, 0, 2), W(4), W(7)}, {2, 0, 2, 2, 2, 4}, {160, 160, 159, 1, 480, 480}, 1440},
        {"a zero-duration hammer-on starts on the moved pitch", {W(4, 1, 0, 12), W(7)}, {3, 2, 2, 4}, {}, 960},
        {"Head & Bend starts a step lower for a quarter", {W(4, 0, 0, 8), W(12)}, {1, 2, 7}, {120, 360, 480}, 960},
    };
    for (const Case& c : cases) {
        Reset();
        Play(c.words, 72);
        EXPECT_EQ(std::vector<SInt8>(phrase_.pitches, phrase_.pitches + phrase_.noteCount), c.pitches) << c.what;
        if (!c.durations.empty()) {
            EXPECT_EQ(Durations(), c.durations) << c.what;
        }
        // The sum holds for every case: splitting a word must neither lose nor add ticks, or all
        // that follows would shift.
        SInt32 sum = 0;
        for (SInt32 d : Durations()) sum += d;
        EXPECT_EQ(sum, c.total) << c.what;
        EXPECT_EQ(walk_->cursor, 1 + c.total) << c.what;
        ClearMusicCodeTables();
    }
    Reset();
    Play({W(4, 1, 0, 12), W(7)}, 72);
    EXPECT_EQ(phrase_.noteFlags[0] & (kWalkJoined | kWalkLegato), kWalkJoined | kWalkLegato);
    // The third note is a one-tick tail. The first is bounded, not fixed, so the middle note takes
    // whatever remains of the word's 480 ticks.
    EXPECT_EQ(phrase_.durations[3 - 1], 1);
    EXPECT_LT(phrase_.durations[0], 60);
}

TEST_F(MusicCodeWalkTest, ThePrescanRefusesEntries)
{
    gGeneratorSettings->switchLow[2] = 0;  // row 3 unused
    MusicCodeTable* self = AddTable(3, 36);
    // Filed under pitch class 0, which is also the pitch its own call names, so each level entered
    // finds the same call again until the stack is full.
    AddEntry(self, 0, {W(145), W(0), 0});  // calls itself
    struct Case {
        const char* what;
        std::vector<UInt32> words;
        int stop;
    } cases[] = {
        {"extension only outside a call", {W(0), W(2, 0, 0, 0, 0, 9)}, kStopExtensionOnly},
        {"a switch out of range", {W(0, 9, 0, 0, 0, 6)}, kStopSwitch},
        {"a switch row not used", {W(0, 3, 0, 0, 0, 6)}, kStopSwitch},
        {"two equal words", {W(0), W(4), W(4)}, kStopRepeatedWord},
        {"a long tie on no chord tone", {W(2), W(131)}, kStopLongTie},
        {"a harmony off the scale", {W(0, 1), W(4)}, kStopHarmony},
        {"calls nested past the stack", {W(145), W(0), 0}, kStopNesting},
        {"a kind-25 scale not in the phrase's", {W(0, 0, 0, 0, 3, 25)}, kStopInScale},
    };
    walk_->harmonies = true;
    for (const Case& c : cases) {
        // Sets the starting table anew for each case, so that no case depends on where the refused
        // one before it stopped.
        SetWalkTable(*walk_, self);
        EXPECT_EQ(PrescanMotif(*walk_, c.words.data(), static_cast<int>(c.words.size())), c.stop) << c.what;
        // The call stack is global. A refusal deep inside nested calls must still unwind it, or
        // the next prescan would begin at a false depth.
        EXPECT_EQ(gMusicCodeCallStack.depth, 0) << c.what;
    }
    // A long tie on a chord tone passes, and so does one after a chord-note word.
    EXPECT_EQ(PrescanMotif(*walk_, std::vector<UInt32>{W(4), W(131)}.data(), 2), 0);
    // The same D before a long tie is refused in the table above; here kind 7 makes it a chord
    // note.
    EXPECT_EQ(PrescanMotif(*walk_, std::vector<UInt32>{W(2, 0, 0, 0, 0, 7), W(131)}.data(), 2), 0);
    // More than 128 slots.
    std::vector<UInt32> many;
    // Alternates 4 and 0 so that no two neighbours are equal; otherwise kStopRepeatedWord would
    // come before the list could fill.
    for (int i = 0; i < 130; ++i) many.push_back(W(static_cast<UInt32>(i % 2 ? 0 : 4)));
    EXPECT_EQ(PrescanMotif(*walk_, many.data(), 130), kStopListFull);
}

TEST_F(MusicCodeWalkTest, CallsEnterTheirEntryAndReturn)
{
    MusicCodeTable* callee = AddTable(2, 18);  // sixteenths
    // Filed under pitch class 7 to match the W(7) that follows the call word in the motif below.
    AddEntry(callee, 7, {W(7), W(11)});
    // A random call on a list of one entry always enters that entry.
    const std::vector<UInt32> words = {W(0), W(145), W(7, 0, 1), 5, W(12)};
    MusicCodeTable* t = AddTable(5, 36);
    for (int run = 0; run < 5; ++run) {
        Reset();
        SetWalkTable(*walk_, t);
        ASSERT_EQ(PrescanMotif(*walk_, words.data(), 5), 0);
        // The call takes three of the five slots and its entry supplies two pitches, so 5 - 3 + 2
        // = 4. The called notes last 120 ticks by the callee's step of 18, and the outer step of
        // 36 is back in force for the last note.
        ASSERT_EQ(walk_->pitchCount, 4);
        ASSERT_EQ(WalkMotif(*walk_, words.data(), 5), 4);
        EXPECT_EQ(Durations(), (std::vector<SInt32>{240, 120, 120, 240}));
        EXPECT_EQ(std::vector<SInt8>(phrase_.pitches, phrase_.pitches + 4), (std::vector<SInt8>{0, 4, 6, 7}));
        EXPECT_EQ(gMusicCodeCallStack.depth, 0);
    }
}

TEST_F(MusicCodeWalkTest, RepeatedMotifsRepeatAndShortPairsStartAtThree)
{
    // Two sixteenth-triplet words (at most a third-pulse) with a repeat field: at least three times.
    for (int run = 0; run < 10; ++run) {
        Reset();
        Play({W(0, 0, 0, 0, 1), W(4)}, 12);
        // The number of repetitions is drawn, so only its lower bound is fixed; the note count
        // must then agree with whatever was drawn. Two words at step 12 last 80 ticks each, 160
        // together, a third of 480.
        EXPECT_GE(walk_->repetitions, 3);
        EXPECT_EQ(phrase_.noteCount, 2 * walk_->repetitions);
        EXPECT_EQ(phrase_.pitches[2], phrase_.pitches[0]);
        ClearMusicCodeTables();
    }
    Reset();
    Play({W(0, 0, 0, 0, 1), W(4), W(7)}, 72);
    EXPECT_GE(walk_->repetitions, 2);
    // Without a repeat field, once.
    Reset();
    Play({W(0), W(4)}, 12);
    EXPECT_EQ(walk_->repetitions, 1);
    EXPECT_EQ(phrase_.noteCount, 2);
}

TEST_F(MusicCodeWalkTest, RepetitionsAreTransposedWithinTheirScale)
{
    // C E repeated within the major pentatonic (C D E G A), a step up each time: D G, E A, ...
    Play({W(0, 1, 0, 0, 4), W(4)}, 72);
    ASSERT_GE(walk_->repetitions, 2);
    // The move is counted in the pentatonic but written in major steps: E goes up to G, step 4,
    // and not to F, step 3.
    EXPECT_EQ(std::vector<SInt8>(phrase_.pitches, phrase_.pitches + 4), (std::vector<SInt8>{0, 2, 1, 4}));
    // Held within the range: from G A up the next would pass step 5, so the direction turns.
    Reset();
    // G A is steps 4 and 5. One pentatonic step up would be A C, steps 5 and 7, above the limit;
    // one down is E G, steps 2 and 4.
    phrase_.lowestStep = 0;
    phrase_.highestStep = 5;
    Play({W(7, 1, 0, 0, 4), W(9)}, 72);
    ASSERT_GE(walk_->repetitions, 2);
    EXPECT_EQ(phrase_.pitches[0], 4);
    EXPECT_EQ(phrase_.pitches[2], 2);  // E G: one pentatonic step down
    EXPECT_EQ(phrase_.pitches[3], 4);
}

TEST_F(MusicCodeWalkTest, AnEntryIsContinuedFromAWiderTable)
{
    MusicCodeTable* narrow = AddTable(3, 36);
    MusicCodeTable* wide = AddTable(5, 36);
    // Both wide entries open with the narrow motif's three words and share its step of 36; they
    // differ only in the last two, which are what the walk may add.
    AddEntry(wide, 0, {W(0), W(2), W(4), W(4 + 1), W(7)});
    AddEntry(wide, 0, {W(0), W(2), W(4), W(9), W(11)});
    const std::vector<UInt32> words = {W(0), W(2), W(4)};
    std::vector<SInt8> sixth;
    // The continuation is drawn. If both are equally likely, twelve runs miss one of them about
    // once in 2048 times.
    for (int run = 0; run < 12; ++run) {
        Reset();
        walk_->mayExtend = true;
        SetWalkTable(*walk_, narrow);
        ASSERT_EQ(PrescanMotif(*walk_, words.data(), 3), 0);
        WalkMotif(*walk_, words.data(), 3);
        ASSERT_EQ(phrase_.noteCount, 5);
        // After extending, the walk is left on the table it continued from, not on the one it was
        // given.
        EXPECT_EQ(walk_->table, wide);
        sixth.push_back(phrase_.pitches[3]);
        EXPECT_EQ(walk_->cursor, 1 + 5 * 240);
    }
    // Both continuations come up: F G (steps 3, 4) and A B (steps 5, 6).
    EXPECT_NE(std::find(sixth.begin(), sixth.end(), 3), sixth.end());
    EXPECT_NE(std::find(sixth.begin(), sixth.end(), 5), sixth.end());
    // Not when the motif may not be extended, nor near the end of the phrase.
    Reset();
    SetWalkTable(*walk_, narrow);
    PrescanMotif(*walk_, words.data(), 3);
    WalkMotif(*walk_, words.data(), 3);
    EXPECT_EQ(phrase_.noteCount, 3);
    Reset();
    walk_->mayExtend = true;
    // index and noteCount are set to the same value, as a walk already under way would have them.
    // Three notes from 119 end at 122; with the continuation it would be 124.
    walk_->index = 119;
    phrase_.noteCount = 119;
    SetWalkTable(*walk_, narrow);
    PrescanMotif(*walk_, words.data(), 3);
    WalkMotif(*walk_, words.data(), 3);
    EXPECT_EQ(phrase_.noteCount, 122);
    EXPECT_EQ(walk_->endFlag, 2);
}

TEST_F(MusicCodeWalkTest, AnyWordsStayWithinThePhraseAndLeaveTheStackEmpty)
{
    // Random words of every field over tables that call each other (and themselves).
    UInt32 seed = 12345;
    auto next = [&]() {
        // Unsigned arithmetic wraps, and the fixed seed makes a failing run repeat exactly. The
        // shift drops the lowest bits, which in such a generator cycle quickly and would make
        // next() % 4 follow a short pattern.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int slot = 0; slot < 3; ++slot) {
        // Gives widths 2, 3 and 4 with steps 12, 24 and a shuffled 36.
        MusicCodeTable* t = AddTable(static_cast<UInt16>(2 + slot), static_cast<SInt16>(slot == 2 ? (36 | 0x8000) : 12 + 12 * slot));
        for (int pc = 0; pc < 12; ++pc)
            for (int e = 0; e < 2; ++e) {
                std::vector<UInt32> words;
                for (int i = 0; i < t->width; ++i) words.push_back(next() % 4 == 0 ? W(145 + next() % 4) : next());
                AddEntry(t, pc, words);
            }
    }
    gGeneratorSettings->trill = 50;
    gGeneratorSettings->pitchbendChance = 50;
    int walked = 0;
    for (int run = 0; run < 2000; ++run) {
        Reset();
        walk_->harmonies = run % 2;
        walk_->mayExtend = run % 3 == 0;
        walk_->editorMotif = run % 5 == 0;
        // Starts anywhere from 0 to 127, so many walks meet the limit of 128 notes part-way
        // through a motif.
        walk_->index = static_cast<int>(next() % 128);
        phrase_.noteCount = static_cast<UInt16>(walk_->index);
        std::vector<UInt32> words;
        const int n = 1 + static_cast<int>(next() % 16);
        for (int i = 0; i < n; ++i) words.push_back(next() % 5 == 0 ? W(145 + next() % 3) : next());
        // run % 3 also decides mayExtend, so extension is tried only from the first table, the
        // narrowest, with two wider ones to continue from.
        SetWalkTable(*walk_, gMusicCodeTables[run % 3].get());
        if (PrescanMotif(*walk_, words.data(), n) == 0) {
            WalkMotif(*walk_, words.data(), n);
            ++walked;
        }
        ASSERT_LE(walk_->index, 128) << run;
        ASSERT_LE(phrase_.noteCount, 128) << run;
        ASSERT_LE(walk_->pitchCount, 128) << run;
        // Checked for refused motifs as well as walked ones, since both paths may have entered
        // calls.
        ASSERT_EQ(gMusicCodeCallStack.depth, 0) << run;
    }
    // Guards against a test that passes because nearly everything was refused: at least 201 of the
    // 2000 runs must reach the walk.
    EXPECT_GT(walked, 200) << "most motifs must pass the prescan for this to test the walk";
}

TEST_F(MusicCodeWalkTest, TheWalkStopsAtTheSelectionEndAndNote128)
{
    // Notes of 240 ticks start at 1, 241, 481 and 721. The third starts before the end at 601 and
    // is written; the fourth does not.
    walk_->selectionEnd = 1 + 600;
    Play({W(0), W(2), W(4), W(5)}, 36);
    EXPECT_EQ(phrase_.noteCount, 3);
    Reset();
    // Only two of the four words fit: 126 + 2 = 128.
    walk_->index = 126;
    phrase_.noteCount = 126;
    Play({W(0), W(2), W(4), W(5)}, 36);
    EXPECT_EQ(phrase_.noteCount, 128);
}

}  // namespace
