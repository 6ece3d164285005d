// Music-code words and tables: fields, lookups, lengths, word matching, labels, the storage
// block, extension candidates and call sequences.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "compose/GeneratorSettings.h"
#include "compose/MusicCodeTables.h"
#include "shell/RandomNumbers.h"
#include "songdb/SongModel.h"
#include "tests/compose/compose_fixture.h"

namespace {

// A word with just its code set; the other fields stay zero, which the cases here treat as no
// bend, no repeat, no quantize change and kind 0.
MusicCodeWord Note(UInt32 code) { return WithCode(0, code); }

// Arguments run code, amount, velocity, bend, repeat, quantize, kind, so a late field needs zeros
// before it: Word(60, 0, 0, 0, 6, 15, 3) is code 60 with repeat 6, quantize 15 and kind 3.
MusicCodeWord Word(UInt32 code, SInt32 amount = 0, UInt32 velocity = 0, UInt32 bend = 0, UInt32 repeat = 0,
                   UInt32 quantize = 0, UInt32 kind = 0)
{
    return WithKind(WithQuantize(WithRepeat(WithBend(WithVelocity(WithAmount(WithCode(0, code), amount), velocity), bend), repeat), quantize), kind);
}

// A table whose list `pc` holds the given entries.
MusicCodeTable* AddTable(UInt16 width, SInt16 step, int pc, const std::vector<std::vector<UInt32>>& entries)
{
    // The table is owned by gMusicCodeTables once it is moved in. The returned raw pointer
    // survives later AddTable calls, since growing the vector moves the unique_ptr and not the
    // table, but it dangles after ClearMusicCodeTables.
    auto t = std::make_unique<MusicCodeTable>();
    t->width = width;
    t->step = step;
    // Element 0 of a list is its entry count and the words follow it, so an empty list is a single
    // 0 and not an empty vector.
    for (MusicCodeList& l : t->lists) l.assign(1, 0);
    for (const auto& e : entries) {
        t->lists[pc][0] += 1;
        // Exactly `width` words are stored per entry, because entry n is found by its position: a
        // short entry is filled up with ties and a long one is cut. The width 0 table used below
        // therefore counts its entries but stores no words.
        for (int i = 0; i < width; ++i) t->lists[pc].push_back(i < static_cast<int>(e.size()) ? e[i] : kCodeTie);
    }
    gMusicCodeTables.push_back(std::move(t));
    return gMusicCodeTables.back().get();
}

// Starts each test with no tables, so the first AddTable gets code 145, the second 146, and so on;
// the literal table codes in the tests rest on this. The clearing runs after the base setup and
// before the base teardown.
class MusicCode : public ComposeTest {
protected:
    void SetUp() override
    {
        ComposeTest::SetUp();
        ClearMusicCodeTables();
    }
    void TearDown() override
    {
        ClearMusicCodeTables();
        ComposeTest::TearDown();
    }
};

// The fields are given distinct values near their limits, so a field that spills into its
// neighbour changes another getter's result. Amount is a signed six-bit number: -32 is stored as
// 0x20, and 31 is the largest positive value tried.
TEST_F(MusicCode, WordFieldsTakeTheirBitsAndSignedAmount)
{
    const MusicCodeWord w = Word(60, -32, 3, 9, 6, 15, 30);
    EXPECT_EQ(MusicCodeCode(w), 60);
    EXPECT_EQ(MusicCodeAmount(w), -32);
    EXPECT_EQ((w >> 8) & 0x3F, 0x20u);  // crescendo in bits 8..13
    EXPECT_EQ(MusicCodeVelocityField(w), 3);
    EXPECT_EQ(MusicCodeBend(w), 9);
    EXPECT_EQ(MusicCodeRepeat(w), 6);
    EXPECT_EQ(MusicCodeQuantize(w), 15);
    EXPECT_EQ(MusicCodeKind(w), 30);
    EXPECT_EQ(MusicCodeAmount(WithAmount(0, 31)), 31);
    // Clearing the kind has to empty all the bits from 27 up, so the old value 30 must not be
    // merely combined with the new one.
    EXPECT_EQ(WithKind(w, 0) >> 27, 0u);
}

TEST_F(MusicCode, EntryLookupStopsAtTheListCount)
{
    // List 2 holds a count of 2 followed by six words, so entry 1 starts at element 1 + 1 x 3 = 4,
    // the word 62. The other lists hold just the count 0.
    MusicCodeTable* t = AddTable(3, 36, 2, {{60, 62, 64}, {62, 64, 65}});
    UInt8 status = 0;
    EXPECT_EQ(MusicCodeEntryAt(t->lists[0], 3, 0, &status), nullptr);  // count 0
    // A failed lookup reports 145 through the status pointer, while the successful one below
    // leaves the 0 it was given. The pointer may also be null, as the lookup of index -1 shows.
    EXPECT_EQ(status, 145);
    status = 0;
    const UInt32* e = MusicCodeEntryAt(t->lists[2], 3, 1, &status);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(MusicCodeCode(e[0]), 62);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(MusicCodeEntryAt(t->lists[2], 3, 2, &status), nullptr);
    EXPECT_EQ(MusicCodeEntryAt(t->lists[2], 3, -1, nullptr), nullptr);
    // Codes from 145 up name tables by their position in gMusicCodeTables. With one table present,
    // 146 names nothing and 60 is an ordinary note, so both give null.
    EXPECT_EQ(TableOfCode(145), t);
    EXPECT_EQ(TableOfCode(146), nullptr);
    EXPECT_EQ(TableOfCode(60), nullptr);
    EXPECT_EQ(CodeOfTable(t), 145);
    // This table is not in gMusicCodeTables, so it has no code and the answer is 0.
    MusicCodeTable other;
    EXPECT_EQ(CodeOfTable(&other), 0);
}

// A step counts 72 to the quarter note, and the part of a tick that does not fit is returned in
// 1/1800 ticks. For example 480 x 25 / 72 = 166 2/3, which gives 166 ticks and 2/3 x 1800 = 1200.
TEST_F(MusicCode, StepTicksAndRemainders)
{
    struct Case {
        SInt32 ppq;
        SInt16 step;
        SInt32 ticks, remainder;
    } cases[] = {
        {480, 36, 240, 0},
        {480, 25, 166, 1200},
        {480, static_cast<SInt16>(36 | 0x8000), 240, 0},  // the shuffle bit is no length
        {96, 24, 32, 0},
        {96, 25, 33, 600},
    };
    for (const Case& c : cases) {
        gPPQ = c.ppq;
        MusicCodeTable t;
        t.step = c.step;
        // Starts at -1 so that an exact step is seen to write its zero remainder instead of
        // leaving the variable alone.
        SInt32 r = -1;
        EXPECT_EQ(TableStepTicks(t, &r), c.ticks) << c.step << " at " << c.ppq;
        EXPECT_EQ(r, c.remainder) << c.step << " at " << c.ppq;
    }
    // The resolution is global. Other tests here count an eighth note as 240 ticks, which holds at
    // 480 per quarter.
    gPPQ = 480;
}

// Dropping the fraction at each step would make the music drift early. Carried along, three steps
// last 166 + 167 + 167 = 500 ticks, exactly 3 x 25/72 of a quarter at 480.
TEST_F(MusicCode, CarriedFractionsLengthenTwoNotesOfThree)
{
    // A step of 25/72 quarter at 480: 166 ticks and 1200/1800 carried per step.
    MusicCodeTable t;
    t.step = 25;
    SInt32 remainder = 0;
    const SInt32 ticks = TableStepTicks(t, &remainder);
    SInt32 carry = 0;
    std::vector<SInt32> lengths;
    for (int i = 0; i < 6; ++i) {
        carry += remainder;
        SInt32 n = ticks;
        // The carry goes 1200, then 2400 (one tick paid out, 600 left), then 1800 (one tick paid
        // out, 0 left), so the pattern repeats after three steps.
        while (carry >= 1800) {
            carry -= 1800;
            ++n;
        }
        lengths.push_back(n);
    }
    EXPECT_EQ(lengths, (std::vector<SInt32>{166, 167, 167, 166, 167, 167}));
    // The same carry through a ratio: 240 x 2/3 is exact, 166 x 1/2 leaves half a tick.
    carry = 0;
    EXPECT_EQ(ScaleByQuantizeCore(240, 0, 1200, &carry), 160);
    EXPECT_EQ(carry, 0);
    // 167 x 900 / 1800 is 83 and a half: the half stays in the carry as 900. The next equal call
    // adds it to its own half and returns 84, so the pair lasts the full 167 ticks.
    EXPECT_EQ(ScaleByQuantizeCore(167, 0, 900, &carry), 83);
    EXPECT_EQ(carry, 900);
    EXPECT_EQ(ScaleByQuantizeCore(167, 0, 900, &carry), 84);
    EXPECT_EQ(carry, 0);
}

// The quantize number picks a ratio from one of four lists, and the word's other fields pick the
// list: repeat 6 gives list 1, kind 11 gives list 2, both together list 3, neither list 0. The
// same number can thus mean different lengths: number 1 is 1/8 in list 1 and 1/12 in list 2.
TEST_F(MusicCode, QuantizeRatiosByTheWordsList)
{
    struct Case {
        MusicCodeWord word;
        int index;
        int list;
        // Ratios are themselves in 1/1800, so scaling 1800 ticks returns the ratio: 900 is one
        // half, 10800 is six times the length.
        SInt32 result;  // of 1800 ticks
        const char* label;
    } cases[] = {
        {Word(60, 0, 0, 0, 0, 4), 4, 0, 900, "1/2"},
        {Word(60, 0, 0, 0, 6, 1), 1, 1, 225, "1/8"},
        {Word(60, 0, 0, 0, 6, 15, 3), 15, 1, 10800, "6"},
        {Word(60, 0, 0, 0, 0, 1, 11), 1, 2, 150, "1/12"},
        {Word(60, 0, 0, 0, 6, 2, 11), 2, 3, 450, "1/4"},  // both: the standard list
        {Word(60, 0, 0, 0, 0, 15), 15, 0, 300, ""},
        {Word(60), 0, 0, 1800, "No Quantize Change"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QuantizeListOf(c.word), c.list);
        SInt32 carry = 0;
        EXPECT_EQ(ScaleByQuantize(1800, 0, c.word, c.index, &carry), c.result) << c.label;
        EXPECT_EQ(QuantizeLabel(c.word), c.label);
    }
    // A word's quantize number here goes up to 15, so 16 tests the end of a list. List 0 answers
    // with the unchanged ratio 1800 and list 1 with 0; that 0 must not shrink a note to nothing,
    // hence the 500 ticks that come back whole below.
    EXPECT_EQ(QuantizeRatio(0, 16), 1800);
    EXPECT_EQ(QuantizeRatio(1, 16), 0);
    SInt32 carry = 0;
    EXPECT_EQ(ScaleByQuantize(500, 0, Word(60, 0, 0, 0, 6), 16, &carry), 500);  // past the list: unchanged
}

// Ties (129 and up) and rests (138 and up) are passed over when looking for the first note. An
// entry without a note reads as a rest, code 138, and its offset is 0.
TEST_F(MusicCode, FirstNotesAndEntryEndings)
{
    const UInt32 ties[] = {Note(129), Note(133), Note(138), Note(140)};
    EXPECT_EQ(FirstNoteCode(ties, 4), 138);
    EXPECT_EQ(FirstNoteOffset(ties, 60, 4), 0u);
    const UInt32 notes[] = {Note(138), Word(64, 3, 1), Note(67)};
    EXPECT_EQ(FirstNoteCode(notes, 3), 64);
    // The offset is the first note minus the given code, with the note's other fields kept: 64 -
    // 60 = 4, and the amount 3 stays.
    const MusicCodeWord off = FirstNoteOffset(notes, 60, 3);
    EXPECT_EQ(MusicCodeCode(off), 4);
    EXPECT_EQ(MusicCodeAmount(off), 3);
    // A negative difference wraps inside the code byte, so it must not borrow from the amount
    // stored just above it.
    EXPECT_EQ(MusicCodeCode(FirstNoteOffset(notes, 66, 3)), 254);  // -2 in the low byte

    // The result mixes numbers from different fields: 129 is a code, 9 and 23 are kinds, 1 is a
    // bend, and 14 in the eighth case is a bend. With stopAtContinue, kind 14 is reported as 9. In
    // the sixth case bend 2 on the first word gives 0 despite the kinds after it; giving the
    // second word bend 1 turns the result into 1.
    struct Case {
        std::vector<UInt32> words;
        bool stopAtContinue, skipTie;
        int result;
    } cases[] = {
        {{Note(129), Note(60)}, false, false, 129},
        {{Note(129), Note(60)}, false, true, 0},
        {{Note(60), Word(62, 0, 0, 0, 0, 0, 9)}, false, false, 9},
        {{Note(60), Word(62, 0, 0, 0, 0, 0, 14)}, true, false, 9},
        {{Note(60), Word(62, 0, 0, 0, 0, 0, 23), Word(64, 0, 0, 0, 0, 0, 9)}, false, false, 23},
        {{Word(60, 0, 0, 2), Word(62, 0, 0, 0, 0, 0, 23), Word(64, 0, 0, 0, 0, 0, 9)}, true, false, 0},
        {{Word(60, 0, 0, 2), Word(62, 0, 0, 1, 0, 0, 23), Word(64, 0, 0, 0, 0, 0, 9)}, true, false, 1},
        {{Note(60), Word(62, 0, 0, 14), Note(138)}, false, false, 14},
        {{Note(60), Word(62, 0, 0, 5)}, false, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EntryEndsWith(c.words.data(), static_cast<int>(c.words.size()), c.stopAtContinue, c.skipTie), c.result);
}

// A call takes three words: a table code, a word whose code is the pitch class of the list, and a
// plain entry number. Those last two words must not be read as notes, so the walk has to step over
// them.
TEST_F(MusicCode, CallsAreFollowedForTheLastNote)
{
    MusicCodeTable* callee = AddTable(3, 36, 7, {{67, 71, 74}, {67, 69, 138}});
    (void)callee;
    // Table 145, list 7, entry 1 is 67, 69, rest. The rest that closes the callee and the one that
    // closes this entry are both ignored, which leaves 69 as the last note.
    const UInt32 entry[] = {Note(60), Note(145), Note(7), 1, Note(138)};
    EXPECT_EQ(NoteAfterCalls(entry, 5), 69);
    EXPECT_EQ(MusicCodeCode(LastNoteWord(5, entry)), 69);
    EXPECT_EQ(MusicCodeCode(LastNoteWord(1, entry)), 60);
    // Velocity 1 on the second word of a call asks for a random entry, so the called notes cannot
    // be known in advance and the 60 before the call stands.
    const UInt32 random[] = {Note(60), Note(145), WithVelocity(Note(7), 1), 0};
    EXPECT_EQ(NoteAfterCalls(random, 4), 60);  // a random-entry call ends the walk
    const UInt32 none[] = {Note(129), Note(138)};
    EXPECT_EQ(NoteAfterCalls(none, 2), 138);
    EXPECT_EQ(LastNoteWord(2, none), 129u);
    // A call of itself stops after eight levels.
    MusicCodeTable* loop = AddTable(3, 36, 0, {{Note(145 + 1), Note(0), 0}});
    (void)loop;
    const UInt32 deep[] = {Note(146), Note(0), 0};
    EXPECT_EQ(NoteAfterCalls(deep, 3), 138);
    EXPECT_EQ(LastNoteWord(3, deep), 129u);
}

// Equality of raw words would be too narrow: some fields are dropped or merged first, and the
// second word is moved by the transposition, so 60 with +2 matches 62. A word of kind 26 does not
// match even its own copy. In the loose comparison bend 12 is ignored together with its amount.
TEST_F(MusicCode, WordsMatchAfterNormalising)
{
    struct Case {
        MusicCodeWord a, b;
        SInt32 transposition;
        bool strict, match;
    } cases[] = {
        {Word(60, 0, 0, 3), Word(60, 0, 0, 5), 0, true, true},         // bend 3 reads as 5
        {Word(60, -32), Word(60), 0, true, true},                       // crescendo
        {Word(60, -31), Word(60, 5), 0, true, false},
        {Word(60, 0, 0, 0, 0, 0, 26), Word(60, 0, 0, 0, 0, 0, 26), 0, false, false},
        {Word(60, 0, 0, 0, 0, 0, 7), Word(60), 0, true, true},          // chord note kind dropped
        {Word(60, 0, 0, 0, 0, 0, 3), Word(60), 0, true, false},         // full chord kept
        {Word(62), Word(60), 2, true, true},                            // other transposed
        {Word(62), Word(60), 0, true, false},
        {Note(129), Note(129), 5, true, true},                          // a tie is not transposed
        {Word(60, 0, 0, 10), Word(60), 0, false, true},                 // hammer-on ignored when loose
        {Word(60, 0, 0, 10), Word(60), 0, true, false},
        {Word(60, 0, 0, 11), Word(60), 0, true, true},                  // end hammer-on always
        {Word(60, 4, 0, 12), Word(60), 0, false, true},
        {Word(60, 0, 0, 0, 2), Word(60, 0, 0, 0, 5), 0, true, true},    // repeat modes dropped
        {Word(60, 0, 0, 0, 6), Word(60), 0, true, false},               // but not Alternate
    };
    for (const Case& c : cases)
        EXPECT_EQ(WordsMatch(c.a, c.b, c.transposition, c.strict), c.match) << std::hex << c.a << " " << c.b;
}

// In a scale mask bit n stands for the pitch class n semitones above the root: 0x4A9 has bits 0,
// 3, 5, 7 and 10, the minor pentatonic, and 0xAB5 is the major scale.
TEST_F(MusicCode, RepeatScalesAndBeatGrouping)
{
    gGeneratorSettings->scaleFlags2 = 0x0002;
    struct Mask {
        int mode;
        // Modes 2 to 5 and 7 bring their own scale, so mask 0 does no harm there. Modes 1 and 6
        // return the fallback even when given a full mask. Mode 8 uses the given mask, but one of
        // just two notes, 0x0003, gives way to the fallback.
        UInt16 mask, fallback, result;
    } masks[] = {{2, 0, 1, 0x4A9}, {3, 0, 1, 0x4E9}, {4, 0, 1, 0x295}, {5, 0, 1, 0xAB5}, {7, 0, 1, 0x29D},
                 {1, 0xFFF, 7, 7},  {6, 0xFFF, 7, 7},  {8, 0x0AB5, 7, 0x0AB5}, {8, 0x0003, 7, 7}};
    for (const Mask& m : masks) EXPECT_EQ(ScaleMaskOfRepeat(m.mode, m.mask, m.fallback), m.result) << m.mode;
    struct Group {
        UInt16 width;
        SInt16 step;
        SInt32 result;
    } groups[] = {{2, 36, 2}, {3, 9, 3}, {8, 18, 4}, {16, 6, 4}, {16, 0, 3}, {12, 6, 3}, {16, 8, 4}, {10, 6, 5}, {14, 6, 4}, {8, 144, 3}};
    for (const Group& g : groups) {
        MusicCodeTable t;
        t.width = g.width;
        t.step = g.step;
        EXPECT_EQ(TableBeatGrouping(t), g.result) << g.width << "/" << g.step;
    }
}

// Choosing a table needs a fitting step and something to play: the first three tables fail for an
// eighth step by having an empty list, another step, or width 0. The result is an index into
// gMusicCodeTables, or -1 when none qualifies.
TEST_F(MusicCode, TablesArePickedByTheirEntriesForTheStep)
{
    EXPECT_EQ(PickTableForStep(240, 0, false), -1);  // no table
    AddTable(3, 36, 0, {});                           // an eighth with nothing for C
    AddTable(3, 18, 0, {{60, 62, 64}});               // a sixteenth
    AddTable(0, 36, 0, {});
    EXPECT_EQ(PickTableForStep(240, 0, false), -1);
    AddTable(4, 36, 0, {{60, 62, 64, 65}, {60, 64, 67, 72}});
    for (int i = 0; i < 20; ++i) EXPECT_EQ(PickTableForStep(240, 12, false), 3);
    // With divides, the sixteenth table also qualifies for an eighth step.
    int sixteenth = 0;
    // The sixteenth table has one entry and the eighth table two. If each entry has an equal
    // chance, the sixteenth is drawn about 100 times in 300; the limits leave room for random
    // scatter and still tell this from an even split of 150.
    for (int i = 0; i < 300; ++i) sixteenth += PickTableForStep(240, 0, true) == 1;
    EXPECT_GT(sixteenth, 60);
    EXPECT_LT(sixteenth, 150);
    int width = 0;
    // 120 ticks is a sixteenth at 480 per quarter, so table 1 fits directly, without divides.
    // PickTable returns the table itself and also hands back its width.
    EXPECT_EQ(PickTable(120, 0, false, &width), gMusicCodeTables[1].get());
    EXPECT_EQ(width, 3);
}

// Both ends report failure by returning false. The refused ninth push must not overwrite a frame,
// so the next pop still finds 7 and not 99.
TEST_F(MusicCode, CallStackHoldsEightFrames)
{
    MusicCodeCallStack stack;
    MusicCodeCallFrame f;
    EXPECT_FALSE(PopMusicCodeCall(stack, &f));
    for (int i = 0; i < 8; ++i) {
        f.resume = i;
        EXPECT_TRUE(PushMusicCodeCall(stack, f));
    }
    f.resume = 99;
    EXPECT_FALSE(PushMusicCodeCall(stack, f));
    EXPECT_EQ(stack.depth, 8);
    ASSERT_TRUE(PopMusicCodeCall(stack, &f));
    EXPECT_EQ(f.resume, 7);
}

// The block is a two-byte table count, then per table a two-byte width, a two-byte step, and
// twelve lists of four-byte words, each led by its count. An empty list still costs four bytes,
// which is the 12 x 4 in the sizes.
TEST_F(MusicCode, StorageBlockSizeAndRoundTrip)
{
    AddTable(3, static_cast<SInt16>(36 | 0x8000), 2, {{60, 62, 64}, {62, 64, 65}});
    AddTable(11, 18, 5, {{65}});
    // 4 + 12 x 4 + 3 x 2 x 4, and 4 + 12 x 4 + 11 x 4.
    EXPECT_EQ(MusicCodeStorageSize(), 76u + 96u);
    std::vector<UInt8> block;
    AppendMusicCodeBlock(block);
    ASSERT_EQ(block.size(), 2 + MusicCodeStorageSize());
    EXPECT_EQ(block[0], 2);
    EXPECT_EQ(block[4], 0x24);  // the step, little-endian, with the shuffle bit
    EXPECT_EQ(block[5], 0x80);
    std::vector<std::unique_ptr<MusicCodeTable>> back;
    size_t used = 0;
    ASSERT_EQ(ParseMusicCodeBlock(block.data(), block.size(), &back, &used), noErr);
    EXPECT_EQ(used, block.size());
    ASSERT_EQ(back.size(), 2u);
    // Whole lists are compared, so the leading count is checked along with the words.
    EXPECT_EQ(back[0]->lists[2], gMusicCodeTables[0]->lists[2]);
    EXPECT_EQ(back[1]->lists[5], gMusicCodeTables[1]->lists[5]);
    EXPECT_EQ(back[0]->step, gMusicCodeTables[0]->step);
    // Every cut of the block is refused and leaves the output as it was.
    for (size_t n = 0; n < block.size(); ++n) {
        std::vector<std::unique_ptr<MusicCodeTable>> out;
        // One table is placed in the output beforehand, to show that a block failing halfway adds
        // nothing, not even the tables already read completely.
        out.push_back(std::make_unique<MusicCodeTable>());
        EXPECT_EQ(ParseMusicCodeBlock(block.data(), n, &out, nullptr), -206) << n;
        EXPECT_EQ(out.size(), 1u);
    }
    std::vector<UInt8> wide = block;
    // Byte 2 is the low byte of the first table's width, right after the two-byte count.
    wide[2] = 17;  // a width past 16
    EXPECT_EQ(ParseMusicCodeBlock(wide.data(), wide.size(), &back, nullptr), -206);
}

// Steps with a name of their own are written out. Others fall back to quarter notes with the
// whole-number divisor 72 / step, so 25 reads "/ 2" and 144 reads "/ 0". The shuffle bit is left
// out of the length and shown as "(s)".
TEST_F(MusicCode, TableDescriptionsAndLengthLabels)
{
    struct Case {
        UInt16 width;
        // Unsigned here so that 18 | 0x8000 fits the braces without narrowing; it is cast to the
        // signed step below.
        UInt16 step;
        const char* line;
    } cases[] = {
        {4, 72, "4 Quarter Notes"},
        {3, 48, "3 Quarter Note Triplets"},
        {8, 36, "8 8th Notes"},
        {6, 24, "6 8th Note Triplets"},
        {16, 18, "16 16th Notes"},
        {4, 18 | 0x8000, "4 16th Notes(s)"},
        {12, 12, "12 16th Note Triplets"},
        {8, 9, "8 32nd Notes"},
        {5, 25, "5 Quarter Notes / 2"},
        {2, 144, "2 Quarter Notes / 0"},
    };
    for (const Case& c : cases) {
        MusicCodeTable t;
        t.width = c.width;
        t.step = static_cast<SInt16>(c.step);
        EXPECT_EQ(TableDescription(t), c.line);
    }
    MusicCodeTable t;
    t.width = 4;
    t.step = 36;
    EXPECT_EQ(TableDescription(t, false), " (8th Note)");
    // Quantize number 4 in list 0 is one half, so the eighth note step is labelled as a sixteenth.
    EXPECT_EQ(WordLengthLabel(t, Word(60, 0, 0, 0, 0, 4), 1), " (16th Note)");  // 1/2
    t.step = static_cast<SInt16>(36 | 0x8000);
    // The last argument is the position in the entry. Shuffle pairs a long note with a short one,
    // so even positions show the longer value and odd ones the shorter.
    EXPECT_EQ(WordLengthLabel(t, Word(60), 0), " (Quarter Note)");  // even step of a shuffle table
    EXPECT_EQ(WordLengthLabel(t, Word(60), 1), " (8th Note)");
}

// The same number reads differently depending on its neighbours, so the label functions also take
// the repeat mode, the previous word, or whether the word follows a call.
TEST_F(MusicCode, WordLabels)
{
    AddTable(4, 36, 0, {});
    struct Code {
        UInt8 code;
        const char* label;
    } codes[] = {{0, "0"}, {36, "36"}, {128, "Other..."}, {129, "Tie"}, {130, "Tie 2"}, {137, "Tie 9"},
                 {138, "Rest"}, {139, "Rest 2"}, {144, "Rest 7"}, {145, "4 8th Notes"}, {146, "146"}};
    for (const Code& c : codes) EXPECT_EQ(CodeLabel(c.code), c.label);
    struct Amount {
        MusicCodeWord word;
        bool afterCall;
        const char* label;
    } amounts[] = {
        {Word(60, -32), false, "Crescendo"},
        {Word(60, -31), false, "Decrescendo "},
        {Word(60, 31), false, "End Harmonies"},
        {Word(60), false, "No Harmony"},
        {Word(60), true, "No Repeats"},
        {Word(60, 4), false, "4"},
        {Word(60, -5), false, "-5"},
        {Word(60, 4, 0, 0, 1), false, "Rep. +4 Trans."},
        {Word(60, -3, 0, 0, 2), false, "Rep. -3 Trans."},
        {Word(60, 12, 0, 0, 1, 0, 2), false, "Rep. +1 Octave"},
        {Word(60, -12, 0, 0, 1, 0, 2), false, "Rep. -1 Octave"},
        {Word(60, 4, 0, 0, 1, 0, 3), false, "4"},    // full chord: a harmony
        {Word(60, 4, 0, 9, 1), false, "4"},          // quarter-step bend
        {Word(60, 3, 0, 9, 6), false, "75 Cent Bend"},
        {Word(60, -2, 0, 9, 6), false, "-50 Cent Bend"},
    };
    for (const Amount& a : amounts) EXPECT_EQ(AmountLabel(a.word, a.afterCall), a.label);
    EXPECT_EQ(VelocityLabel(Word(60, 0, 2), false, 0), "Mute (K/V #1)");
    EXPECT_EQ(VelocityLabel(Word(7, 0, 1), true, Note(145)), "Call Random");
    // Repeat 6 on the call word turns the call into a goto, and velocity 1 on the word after it
    // still means a random entry.
    EXPECT_EQ(VelocityLabel(Word(7, 0, 0), true, Word(145, 0, 0, 0, 6)), "Goto");
    EXPECT_EQ(VelocityLabel(Word(7, 0, 1), true, Word(145, 0, 0, 0, 6)), "Goto Random");
    EXPECT_EQ(RepeatLabel(7), "Rep. With Major Blues Transpose");
    EXPECT_EQ(RepeatLabel(6), "Alternate");
    EXPECT_EQ(BendLabel(9, 0), "1/4 Step Bend");
    EXPECT_EQ(BendLabel(9, 6), "MicroBend");
    EXPECT_EQ(BendLabel(6, 6), "Tail Bend");
    EXPECT_EQ(BendLabel(15, 6), "Grad. Harm. Head & Tail Bend");
    EXPECT_EQ(KindLabel(2, 0), "Diddlyize2");
    EXPECT_EQ(KindLabel(2, 3), "Repeat Harmony Transpose");
    EXPECT_EQ(KindLabel(2, 6), "Diddlyize2");
    EXPECT_EQ(KindLabel(22, 6), "Accent Off Beat");
    EXPECT_EQ(KindLabel(30, 0), "Let Ring");
    EXPECT_EQ(KindLabel(14, 6), "Infrequent");
}

// A candidate is an entry that begins with the words already played and has words left to continue
// with. Its table must have the same step and, as the narrow table shows, be wide enough.
TEST_F(MusicCode, CandidatesMatchThePlayedWordsTransposed)
{
    MusicCodeTable* t = AddTable(4, 36, 0, {{60, 62, 64, 65}, {60, 62, 67, 69}, {60, 64, 67, 72}, {kDeletedEntry, 62, 0, 0}});
    AddTable(4, 36, 2, {});
    MusicCodeTable* u = gMusicCodeTables[1].get();
    // The list is written directly, so the leading 1 is its entry count and the four words after
    // it are the entry.
    u->lists[2] = {1, 62, 64, 66, 67};  // D E F# G
    AddTable(2, 36, 2, {{62, 64}});     // too narrow
    AddTable(4, 18, 2, {{62, 64, 66, 67}});  // another step
    const UInt32 played[] = {Note(62), Note(64)};  // D E: the C entries a tone up, and the D entry
    CandidateArea area;
    CollectAllCandidates(*t, played, 2, area);
    ASSERT_EQ(area.count, 1);
    // D E matches the D list only: the C list is not searched for a played D.
    EXPECT_EQ(area.items[0].code, 146);
    EXPECT_EQ(area.items[0].pitchClass, 2);
    EXPECT_EQ(area.items[0].transposition, 0);
    // Reset by hand, so that the counts checked next come from the next search alone.
    area.count = 0;
    const UInt32 fromC[] = {Note(60), Note(62)};
    CollectAllCandidates(*t, fromC, 2, area);
    ASSERT_EQ(area.count, 2);
    EXPECT_EQ(area.items[0].entry, 0);
    EXPECT_EQ(area.items[1].entry, 1);
    area.count = 0;
    const UInt32 whole[] = {Note(60), Note(62), Note(64), Note(65)};
    // All four words of an entry have been played, so nothing remains to extend with.
    CollectCandidates(*t, whole, 4, area);  // the whole width played: nothing
    EXPECT_EQ(area.count, 0);
    // Without a note every list is searched.
    const UInt32 rest[] = {Note(138)};
    AddTable(3, 9, 0, {{138, 60, 62}});
    AddTable(3, 9, 5, {{138, 65, 67}, {138, 129, 67}});
    area.count = 0;
    CollectCandidates(*gMusicCodeTables[4], rest, 1, area);
    EXPECT_EQ(area.count, 1);
    // The other table of that step is searched only when its list for C is not empty.
    area.count = 0;
    CollectAllCandidates(*gMusicCodeTables[4], rest, 1, area);
    EXPECT_EQ(area.count, 1);
    // Filling the list for C opens the whole table: its own new entry and the two in list 5 all
    // start with a rest, which adds three to the one from table 4.
    gMusicCodeTables[5]->lists[0] = {1, 138, 60, 64};
    area.count = 0;
    CollectAllCandidates(*gMusicCodeTables[4], rest, 1, area);
    EXPECT_EQ(area.count, 1 + 3);
}

// All 400 entries begin with 60, 62 and so match, which is more than the area can hold. The last
// word is kept below 128 so that it stays a note and is not read as a tie, rest or call.
TEST_F(MusicCode, AtMost255CandidatesAreHeld)
{
    std::vector<std::vector<UInt32>> entries;
    for (int i = 0; i < 400; ++i) entries.push_back({60, 62, static_cast<UInt32>(i % 128)});
    MusicCodeTable* t = AddTable(3, 36, 0, entries);
    const UInt32 played[] = {Note(60), Note(62)};
    CandidateArea area;
    CollectCandidates(*t, played, 2, area);
    EXPECT_EQ(area.count, 255);
    // Later entries took random places among the first.
    int late = 0;
    // The first 255 matches fill the area in order, so an entry numbered 255 or higher can be
    // there only by having replaced one of them.
    for (int i = 0; i < area.count; ++i) late += area.items[i].entry >= 255;
    EXPECT_GT(late, 0);
}

// ChooseExtension writes just the words after the played ones: for 60, 62 it gives 64, 67 from the
// first table or 65, 69 from the second. The request holds pointers to the played words and the
// context, so these must outlive the call.
TEST_F(MusicCode, AnExtensionContinuesAMatchingEntry)
{
    MusicCodeTable* t = AddTable(4, 36, 0, {{60, 62, 64, 67}});
    AddTable(4, 36, 0, {{60, 62, 65, 69}});
    ChordContext ctx{};
    ctx.end = 100000;
    ctx.chordMask = 0x091;  // C major
    ctx.scaleMask = 0xAB5;
    ExtensionRequest r;
    r.table = t;
    const UInt32 played[] = {Note(60), Note(62)};
    r.played = played;
    r.playedCount = 2;
    r.context = &ctx;
    r.stepTicks = 240;
    r.scaleMask = 0xAB5;
    CandidateArea area;
    UInt32 out[128];
    int seenFirst = 0, seenSecond = 0;
    for (int i = 0; i < 40; ++i) {
        // The table is both input and output: a call may replace it with the table of the chosen
        // entry, so it is set again before each run.
        r.table = t;
        const int n = ChooseExtension(r, area, out, 128);
        ASSERT_EQ(n, 2);
        if (MusicCodeCode(out[0]) == 64) {
            EXPECT_EQ(MusicCodeCode(out[1]), 67);
            EXPECT_EQ(r.table, t);
            ++seenFirst;
        } else {
            EXPECT_EQ(MusicCodeCode(out[0]), 65);
            EXPECT_EQ(r.table, gMusicCodeTables[1].get());
            ++seenSecond;
        }
    }
    EXPECT_GT(seenFirst, 0);
    EXPECT_GT(seenSecond, 0);
    // The call stack is global, so anything left on it would take up frames that later calls need.
    EXPECT_EQ(gMusicCodeCallStack.depth, 0);
    // A call class that is not permitted rejects the candidate.
    AddTable(3, 36, 0, {{60, 62, 64}});
    // Table 147 is the three-note table just added. Just the caller's entries begin with 60, 61,
    // and both continue with the same call, so refusing that call leaves no candidate and the
    // result is 0.
    MusicCodeTable* caller = AddTable(5, 36, 0, {{60, 61, Note(147), Note(0), 0}, {60, 61, Note(147), Note(0), 0}});
    const UInt32 chromatic[] = {Note(60), Note(61)};
    r.played = chromatic;
    UInt8 permissions[15] = {};
    r.table = caller;
    r.permissions = permissions;
    EXPECT_EQ(ChooseExtension(r, area, out, 128), 0);
    permissions[11] = 1;  // the class of table 2
    r.table = caller;
    EXPECT_EQ(ChooseExtension(r, area, out, 128), 3);
}

// Feeds generated words through ChooseExtension to check that bad list numbers, entry numbers and
// calls between tables neither overrun the output nor leave the call stack unbalanced.
TEST_F(MusicCode, ExtensionsOfAnyWordsStayInTheirBounds)
{
    UInt32 seed = 99;
    auto next = [&]() {
        // A fixed seed instead of the shared random source; the low eight bits are shifted away
        // because in such a generator they repeat after a short cycle.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int slot = 0; slot < 4; ++slot) {
        std::vector<std::vector<UInt32>> entries;
        const int width = 2 + slot * 2;
        for (int e = 0; e < 6; ++e) {
            std::vector<UInt32> words;
            // About a quarter of the words become calls to the first five tables. The mask on the
            // others clears bit 7, which keeps their code below 128.
            for (int i = 0; i < width; ++i) words.push_back(next() % 4 == 0 ? WithCode(next(), 145 + next() % 5) : next() & 0x7FFFFF7Fu);
            words[0] = WithCode(words[0], 60 + next() % 3);
            entries.push_back(words);
        }
        AddTable(static_cast<UInt16>(width), 36, static_cast<int>(next() % 12), entries);
        AddTable(static_cast<UInt16>(width), 36, 0, entries);
    }
    ChordContext ctx{};
    ctx.end = 100000;
    ctx.chordMask = 0x091;
    CandidateArea area;
    UInt32 out[16];
    for (int run = 0; run < 500; ++run) {
        ExtensionRequest r;
        r.table = gMusicCodeTables[static_cast<size_t>(run) % gMusicCodeTables.size()].get();
        const int p = 1 + run % 5;
        UInt32 played[8];
        const MusicCodeList& list = r.table->lists[0];
        const UInt32* e = MusicCodeEntryAt(list, r.table->width, 0, nullptr);
        // Playing the start of a real entry makes matches likely. Tables without an entry for C,
        // and positions beyond the width, get generated words instead.
        for (int i = 0; i < p; ++i) played[i] = e && i < r.table->width ? e[i] : next();
        r.played = played;
        r.playedCount = p;
        r.context = &ctx;
        r.stepTicks = 240;
        r.scaleMask = 0xAB5;
        const int n = ChooseExtension(r, area, out, 16);
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 16);
        ASSERT_LE(area.count, kMaxCandidates);
        ASSERT_EQ(gMusicCodeCallStack.depth, 0);
        ASSERT_NE(r.table, nullptr);
    }
}

// Each result must be whole three-word calls: a table code, a pitch class and an entry number that
// exists in that list.
TEST_F(MusicCode, CallSequencesAreMadeOfValidCalls)
{
    const UInt32 played[] = {0};
    (void)played;
    CallSequenceRequest q;
    ChordContext ctx{};
    ctx.chordMask = 0x091;
    ctx.scaleMask = 0xAB5;
    q.context = &ctx;
    q.scaleMask = 0xAB5;
    q.stepsPerOctave = 7;
    q.stepTicks = 240;
    UInt32 out[64];
    AddTable(4, 36, 0, {{60, 62, 64, 67}});
    EXPECT_EQ(BuildCallSequence(q, out, 64), 0);  // a single table
    for (int pc = 0; pc < 12; ++pc) {
        // All twelve lists are filled in both tables, so a call to any pitch class can find an
        // entry.
        gMusicCodeTables[0]->lists[pc] = {1, static_cast<UInt32>(pc), static_cast<UInt32>(pc + 2), static_cast<UInt32>(pc + 4), 129};
    }
    AddTable(3, 36, 0, {});
    for (int pc = 0; pc < 12; ++pc)
        gMusicCodeTables[1]->lists[pc] = {2, static_cast<UInt32>(pc), 129, static_cast<UInt32>(pc + 7), static_cast<UInt32>(pc),
                                          static_cast<UInt32>(pc + 5), 129};
    for (int form = 1; form <= 6; ++form) {
        // The setting picks the form of the sequence; the six values are run ten times each
        // because the choices inside may vary from run to run.
        gGeneratorSettings->kept179 = static_cast<UInt8>(form);
        for (int run = 0; run < 10; ++run) {
            const int n = BuildCallSequence(q, out, 64);
            ASSERT_GT(n, 0) << form;
            ASSERT_EQ(n % 3, 0) << form;
            for (int i = 0; i < n; i += 3) {
                MusicCodeTable* t = TableOfCode(out[i]);
                ASSERT_NE(t, nullptr) << form << " word " << i;
                EXPECT_GE(MusicCodeAmount(out[i]), 0);
                // The pitch word is reduced modulo 12 to find its list, while the entry number is
                // the plain third word and carries no packed fields.
                EXPECT_NE(MusicCodeEntryAt(t->lists[MusicCodeCode(out[i + 1]) % 12], t->width, static_cast<SInt32>(out[i + 2]), nullptr), nullptr);
            }
        }
    }
    gGeneratorSettings->kept179 = 0;
}

}  // namespace
