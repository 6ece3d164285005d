// Pitch spelling and note values: where a pitch is written under a clef and key and what a staff
// position means, moving keys, naming pitches, and the note value table.

#include "notation/score/NoteValues.h"
#include "notation/score/PitchSpelling.h"
#include "tests/notation/notation_test_util.h"
#include "tests/score/score_test_util.h"

#include <string>

namespace {

using PitchSpelling = ScoreTest;

TEST_F(PitchSpelling, PitchesLieWhereTheClefAndKeyPutThem)
{
    struct Row {
        SInt16 pitch, clef, key, position, accidental;
    };
    // clef 0 treble, 1 bass; key 0 C, 1 F, 7 C flat, 8 G, 9 D, 10 A, 3 E flat.
    for (const Row& r : {Row{60, 0, 0, -6, kNoAccidental}, Row{71, 0, 0, 0, kNoAccidental},
                         Row{60, 1, 0, 6, kNoAccidental}, Row{66, 0, 0, -3, kSharp}, Row{66, 0, 8, -3, kNoAccidental},
                         Row{71, 0, 1, 0, kNatural}, Row{70, 0, 0, 0, kFlat}, Row{59, 0, 7, -6, kNoAccidental},
                         Row{65, 0, 9, -3, kNatural}, Row{63, 0, 3, -4, kNoAccidental}, Row{64, 0, 3, -4, kNatural},
                         Row{80, 0, 10, 5, kNoAccidental}, Row{43, 1, 8, -4, kNoAccidental}}) {
        SCOPED_TRACE(testing::Message() << "pitch " << r.pitch << " clef " << r.clef << " key " << r.key);
        EXPECT_EQ(StaffPositionOfPitch(r.pitch, r.clef, r.key), r.position);
        EXPECT_EQ(SpellPitchInKey(r.pitch, r.key), r.accidental);
    }
}

TEST_F(PitchSpelling, EveryPitchReadsBackFromItsPositionAndAccidentalInEveryKeyAndClef)
{
    for (SInt16 clef = 0; clef < kClefCount; ++clef)
        for (SInt16 key = 0; key < kKeyCount; ++key)
            for (SInt16 pitch = 12; pitch <= 115; ++pitch) {
                SCOPED_TRACE(testing::Message() << "pitch " << pitch << " clef " << clef << " key " << key);
                const SInt16 position = StaffPositionOfPitch(pitch, clef, key);
                const SInt16 accidental = SpellPitchInKey(pitch, key);
                SInt16 meant = 0, signature = 0;
                KeyPitchAt(position, clef, key, &meant, &signature);
                // The written note: the key's pitch at the position, or its letter moved by the
                // accidental that the spelling asks for.
                const SInt16 written =
                    accidental == kNoAccidental ? meant : meant - kAccidentalShift[signature] + kAccidentalShift[accidental];
                ASSERT_EQ(written, pitch);
                ASSERT_EQ(PitchForStaffPosition(position, clef, key), meant);
                // No accidental repeats the signature's.
                ASSERT_TRUE(accidental == kNoAccidental || accidental != signature);
            }
}

TEST_F(PitchSpelling, KeysMoveByTheirTonicAndCountTheSignsOfAChange)
{
    struct Move {
        SInt16 key, semitones, result;
    };
    // C up 6 is G flat (the flat side first), D up 4 is F sharp, C up 7 is G; F down 5 is C; E
    // flat up 2 is F.
    for (const Move& m : {Move{0, 6, 6}, Move{9, 4, 13}, Move{0, 7, 8}, Move{1, -5, 0}, Move{3, 2, 1}, Move{11, 12, 11}}) {
        SCOPED_TRACE(testing::Message() << "key " << m.key << " by " << m.semitones);
        EXPECT_EQ(TransposeKey(m.key, m.semitones), m.result);
    }
    struct Change {
        SInt16 newKey, oldKey, signs;
    };
    // Three sharps to two flats: five; C to four sharps: four; two flats to three flats: three;
    // back to C from three sharps: three.
    for (const Change& c : {Change{2, 10, 5}, Change{11, 0, 4}, Change{3, 2, 3}, Change{0, 10, 3}}) {
        SCOPED_TRACE(testing::Message() << "from " << c.oldKey << " to " << c.newKey);
        EXPECT_EQ(KeyChangeSignCount(c.newKey, c.oldKey), c.signs);
    }
}

TEST_F(PitchSpelling, WrittenNotesMoveBetweenKeys)
{
    // An F sharp (treble position -3) written in C, respelled for B flat major: G flat there
    // (position -2 with a flat).
    SInt16 position = -3, accidental = kSharp;
    EXPECT_EQ(TransposeSpelling(&position, &accidental, 0, 0, 2, 0), 0);
    EXPECT_EQ(position, -3);
    EXPECT_EQ(accidental, kSharp);
    // Carried from C up to D major by degree: E (position -5) becomes F sharp, which D major's
    // signature gives, so no accidental; the tonic rose 2 semitones.
    position = -5;
    accidental = kNoAccidental;
    EXPECT_EQ(TransposeSpelling(&position, &accidental, 0, 0, 9, 1), 2);
    EXPECT_EQ(position, -4);
    EXPECT_EQ(accidental, kNoAccidental);
    // Down instead: the note moves an octave lower and the result counts down.
    position = -5;
    EXPECT_EQ(TransposeSpelling(&position, &accidental, 0, 0, 9, -1), -10);
    EXPECT_EQ(position, -11);
    // A letter by intervals: C up a major third is E; E up a minor third (index of 3 semitones,
    // 2 steps) is G; C down a major second is B flat.
    SInt16 letter = 0;
    accidental = kNoAccidental;
    SInt16 third = -1, minorThird = -1, second = -1;
    for (SInt16 i = 0; i < kIntervalCount; ++i) {
        if (kIntervalTable[i].steps == 2 && kIntervalTable[i].semitones == 4 && third < 0)
            third = i;
        if (kIntervalTable[i].steps == 2 && kIntervalTable[i].semitones == 3 && minorThird < 0)
            minorThird = i;
        if (kIntervalTable[i].steps == 1 && kIntervalTable[i].semitones == 2 && second < 0)
            second = i;
    }
    ASSERT_GE(third, 0);
    ASSERT_GE(minorThird, 0);
    ASSERT_GE(second, 0);
    EXPECT_EQ(TransposeByInterval(&letter, &accidental, third), 4);
    EXPECT_EQ(letter, 2);
    EXPECT_EQ(accidental, kNatural);
    EXPECT_EQ(TransposeByInterval(&letter, &accidental, minorThird), 3);
    EXPECT_EQ(letter, 4);
    letter = 0;
    accidental = kNoAccidental;
    EXPECT_EQ(TransposeByInterval(&letter, &accidental, static_cast<SInt16>(-second)), -2);
    EXPECT_EQ(letter, -1);
    EXPECT_EQ(accidental, kFlat);
}

TEST_F(PitchSpelling, PitchesAreNamedInLettersGermanOrSolfege)
{
    struct Row {
        SInt16 pitch, naming;
        bool octaveNumbering;
        const char* name;
    };
    ProgramResources resources;
    ASSERT_TRUE(resources.Open());
    for (const Row& r : {Row{60, 0, false, "C3"}, Row{60, 0, true, "C4"}, Row{61, 0, true, "C#4"}, Row{70, 0, true, "Bb4"},
                         Row{12, 0, false, "C-1"}, Row{0, 0, false, "C-2"}, Row{70, 1, true, "B4"}, Row{71, 1, true, "H4"},
                         Row{67, 2, true, "sol4"}}) {
        SCOPED_TRACE(r.name);
        prefs.notationSwitches[8] = r.octaveNumbering ? 1 : 0;
        char name[16] = {};
        FormatPitchName(r.pitch, r.naming, name);
        EXPECT_EQ(std::string(name), r.name);
    }
}

TEST_F(PitchSpelling, TicksBecomeNoteValues)
{
    struct Row {
        SInt32 ticks;
        SInt16 code, dotted;
    };
    // The longest value that fits, and a dot when the ticks are one and a half of it; 15 ticks
    // are a 128th.
    for (const Row& r : {Row{3840, 0, 0}, Row{1920, 1, 0}, Row{2880, 1, 1}, Row{1440, 2, 1}, Row{480, 3, 0}, Row{720, 3, 1},
                         Row{600, 3, 0}, Row{360, 4, 1}, Row{120, 5, 0}, Row{30, 7, 0}, Row{15, 8, 0}, Row{10, 8, 0}}) {
        SCOPED_TRACE(r.ticks);
        SInt16 code = -1, dotted = -1;
        NoteValueAndDot(r.ticks, &code, &dotted);
        EXPECT_EQ(code, r.code);
        EXPECT_EQ(dotted, r.dotted);
    }
    // Dots add halves; a tuplet scales by its normal count over its count.
    EXPECT_EQ(NoteDuration(3, 0, 0, 0), 480);
    EXPECT_EQ(NoteDuration(3, 1, 0, 0), 720);
    EXPECT_EQ(NoteDuration(3, 2, 0, 0), 840);
    EXPECT_EQ(NoteDuration(4, 0, 3, 2), 160);
    EXPECT_EQ(NoteValueTicks(-3), NoteValueTicks(0));
    EXPECT_EQ(NoteValueTicks(20), NoteValueTicks(8));
}

}  // namespace
