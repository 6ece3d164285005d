/*
 * Checks the conversion between note numbers and names in both directions. Spelling depends on a
 * mode and, in by-key mode, on a key byte fetched through an installed callback; octave numbers
 * depend on gMiddleCIsC4. These are globals, so each test sets what it needs and puts it back at
 * the end.
 */
#include "shell/NoteNames.h"
#include "shell/PStrings.h"
#include "tests/shell/shell_test_util.h"

#include <gtest/gtest.h>

namespace {

UInt8 gKey = 0;
UInt8 TestKey() { return gKey; }

std::string Letter(int pitch, int mode)
{
    PStr out;
    FormatNoteLetter(out, pitch, mode);
    return out.str();
}

TEST(NoteNames, SpellingByModeAndKey)
{
    SetNoteKeyByteProc(TestKey);
    gKey = 0;
    EXPECT_EQ(Letter(61, kSpellByKey), "C#");
    EXPECT_EQ(Letter(60, kSpellByKey), "C");
    // A forced mode respells natural notes too: 62 is two semitones above C, hence C##, and 60 is
    // two below D, hence Dbb.
    EXPECT_EQ(Letter(62, kSpellDoubleSharp), "C##");
    EXPECT_EQ(Letter(64, kSpellFlat), "Fb");
    EXPECT_EQ(Letter(61, kSpellFlat), "Db");
    EXPECT_EQ(Letter(60, kSpellSharp), "B#");
    EXPECT_EQ(Letter(60, kSpellDoubleFlat), "Dbb");
    EXPECT_EQ(Letter(61, 9), "C#");  // modes beyond 5 spell by key
    // Left behind by the call just made: 61 / 12 = 5, the raw octave before the middle C setting
    // shifts it.
    EXPECT_EQ(gNoteOctave, 5);
    gKey = 0x40 | 2;                 // flat spelling, key number 2
    EXPECT_EQ(Letter(61, kSpellByKey), "Db");
    EXPECT_EQ(Letter(71, kSpellByKey), "Cb");
    EXPECT_EQ(Letter(64, kSpellByKey), "Fb");
    gKey = 0x40 | 5;                 // E is spelled Fb only up to key number 4
    EXPECT_EQ(Letter(64, kSpellByKey), "E");
    EXPECT_EQ(Letter(71, kSpellByKey), "Cb");
    SetNoteKeyByteProc(nullptr);
}

TEST(NoteNames, NamesWithOctaves)
{
    gMiddleCIsC4 = false;
    PStr out;
    EXPECT_EQ(Text(FormatNoteName(out, 0, kSpellByKey)), "C-2");
    EXPECT_EQ(Text(FormatNoteName(out, 127, kSpellByKey)), "G8");
    EXPECT_EQ(Text(FormatNoteName(out, 60, kSpellByKey)), "C3");
    // With no output buffer the name goes to gScratchString, so a later call of this kind
    // overwrites it.
    EXPECT_EQ(Text(FormatNoteName(nullptr, 61, kSpellByKey)), "C#3");
    EXPECT_EQ(Text(gScratchString), "C#3");
    gMiddleCIsC4 = true;
    EXPECT_EQ(Text(FormatNoteName(out, 60, kSpellByKey)), "C4");
    gMiddleCIsC4 = false;
}

TEST(NoteNames, Parsing)
{
    // A missing octave counts as 0: "C" is (0 + 2) * 12 = 24, or 12 when middle C is C4.
    // Accidentals wrap inside the typed octave, so B#2 is 48, not 60. Numbers out of range keep
    // their letter: G9 would be 139 and ends at 127, while the huge C ends at 120, the highest C.
    struct {
        const char* text;
        bool c4;
        int note;
        int kind;
    } cases[] = {
        {"60", false, 60, 0},   {"C3", false, 60, 0},  {"C", false, 24, 0},   {"C", true, 12, 0},
        {"B#2", false, 48, 1},  {"Cb3", false, 71, 2}, {"G9", false, 127, 0}, {"c#-1", false, 13, 1},
        {"Ebb3", false, 62, 5}, {"F##0", false, 31, 4}, {"C-9", false, 0, 0}, {"", false, 0, 0},
        {"C99999999999", false, 120, 0},
    };
    for (const auto& c : cases) {
        gMiddleCIsC4 = c.c4;
        int kind = -1;
        int note = ParseNoteName(PStr(c.text), &kind);
        EXPECT_EQ(note, c.note) << c.text;
        // Plain numbers and the empty name carry no accidental, so their kind column is not
        // compared.
        if (*c.text && !IsAllDigits(PStr(c.text))) {
            EXPECT_EQ(kind, c.kind) << c.text;
        }
    }
    gMiddleCIsC4 = false;

    gTypedAccidentals = 0;
    const unsigned char* rest = nullptr;
    PStr sharp("F#4");
    EXPECT_EQ(ParseNoteLetter(sharp, &rest, nullptr), 6);
    EXPECT_EQ(rest, sharp.s + 3);
    EXPECT_EQ(gTypedAccidentals, 2);
    PStr one("d");
    EXPECT_EQ(ParseNoteLetter(one, &rest, nullptr), 2);
    EXPECT_EQ(rest, one.s);  // a lone letter: rest is the length byte

    // A 255-character name is read without touching anything beyond its buffer.
    struct {
        unsigned char s[256];
        // Lies directly behind the buffer, so a terminator written after the 255th character would
        // change it.
        unsigned char guard;
    } edge;
    edge.s[0] = 255;
    for (int i = 1; i <= 255; ++i)
        edge.s[i] = '5';
    edge.s[1] = 'A';
    edge.s[2] = '#';
    edge.guard = 0x5A;
    int kind = 0;
    EXPECT_GE(ParseNoteName(edge.s, &kind), 0);
    EXPECT_EQ(edge.guard, 0x5A);
}

}  // namespace
