// Note names: spelling a pitch with letters and accidentals, and reading a typed name back.

#include "shell/NoteNames.h"

#include "platform/toolbox/MacTextUtils.h"
#include "shell/PStrings.h"
#include "songdb/KeyByte.h"

// Converts between MIDI pitches and note names held as length-prefixed strings. FormatNoteName has
// FormatNoteLetter write the letter and accidentals, then takes the octave that call left in
// gNoteOctave. ParseNoteName goes the other way through ParseNoteLetter. Both use
// MiddleCOctaveOffset, so a name must be read under the same middle C preference it was written
// with.
SInt32 gNoteOctave = 0;
UInt8 gTypedAccidentals = 0;
Boolean gMiddleCIsC4 = false;

namespace {

NoteKeyByteProc gKeyByteProc = nullptr;

// Index 12 repeats C; 0 marks a black key.
constexpr unsigned char kNoteLetters[13] = {'C', 0, 'D', 0, 'E', 'F', 0, 'G', 0, 'A', 0, 'B', 'C'};
// Indexed by spelling mode: the semitones the accidentals add to the letter. Pitch 60 spelled
// sharp looks up 59 and gives B#.
constexpr int kSpellingOffsets[6] = {0, +1, -1, 0, +2, -2};

UInt8 KeyByte() { return gKeyByteProc ? gKeyByteProc() : 0; }

int LetterPitchClass(unsigned char letter)
{
    switch (letter) {
    case 'A': return 9;
    case 'B': return 11;
    case 'C': return 0;
    case 'D': return 2;
    case 'E': return 4;
    case 'F': return 5;
    case 'G': return 7;
    // Letters past G count as C; anything lower, including the 0 of an empty string, counts as A.
    default: return letter > 'G' ? 0 : 9;
    }
}

}  // namespace

void SetNoteKeyByteProc(NoteKeyByteProc proc) { gKeyByteProc = proc; }
NoteKeyByteProc GetNoteKeyByteProc() { return gKeyByteProc; }

int MiddleCOctaveOffset() { return gMiddleCIsC4 ? 1 : 2; }

void FormatNoteLetter(StringPtr out, int pitch, int mode)
{
    out[0] = 0;
    int offset = mode >= 0 && mode < 6 ? kSpellingOffsets[mode] : 0;
    // The second modulo keeps the index in 0 to 11: pitch 0 less offset 1 gives -1, then 11.
    int pc = ((pitch - offset) % 12 + 12) % 12;
    unsigned char letter = kNoteLetters[pc];
    bool black = letter == 0;
    UInt8 key = KeyByte();
    bool flatKey = (key & kKeyFlatBit) != 0;
    int keyNumber = key & kKeyPositionMask;
    // In these flat keys a natural B or E is treated like a black key and takes the letter above:
    // pitch 71 becomes Cb through the extra C at index 12.
    if (flatKey && ((letter == 'B' && keyNumber <= 5) || (letter == 'E' && keyNumber <= 4))) {
        offset = 0;
        black = true;
    }
    int accidentals = 0;
    if (offset == 0 && !black) {
        AppendPStringChar(out, letter);
    } else {
        // A black key borrows its neighbour's letter: pitch 61 is C# on the sharp side and Db on
        // the flat side.
        bool sharpSide = offset > 0 || (offset == 0 && !flatKey);
        if (sharpSide) {
            AppendPStringChar(out, kNoteLetters[pc] ? kNoteLetters[pc] : kNoteLetters[pc - 1]);
            AppendPStringChar(out, '#');
        } else {
            AppendPStringChar(out, kNoteLetters[pc] && !black ? kNoteLetters[pc] : kNoteLetters[pc + 1]);
            AppendPStringChar(out, 'b');
        }
        accidentals = 1;
    }
    if (mode == kSpellDoubleSharp)
        for (int i = accidentals; i < 2; ++i)
            AppendPStringChar(out, '#');
    if (mode == kSpellDoubleFlat)
        for (int i = accidentals; i < 2; ++i)
            AppendPStringChar(out, 'b');
    // Taken from the pitch, not the letter, so 71 spelled Cb keeps the octave of B; ParseNoteName
    // reads it back the same way.
    gNoteOctave = pitch / 12;
}

StringPtr FormatNoteName(StringPtr out, int pitch, int mode)
{
    if (!out)
        out = gScratchString;
    FormatNoteLetter(out, pitch, mode);
    // Pitch 60 gives 5 - 2 = 3, or 4 when middle C is C4. For pitches 0 to 127 the octave lies
    // between -2 and 9, so one digit is enough.
    int octave = gNoteOctave - MiddleCOctaveOffset();
    if (octave < 0) {
        AppendPStringChar(out, '-');
        octave = -octave;
    }
    AppendPStringChar(out, static_cast<unsigned char>('0' + octave));
    return out;
}

int ParseNoteLetter(ConstStringPtr string, const unsigned char** rest, int* kind)
{
    int len = string[0];
    int pc = LetterPitchClass(UpperChar(len >= 1 ? string[1] : 0));
    int k = kAccidentalNone;
    int next = 2;  // the index behind the letter
    if (len >= 2) {
        if (string[2] == '#') {
            pc += 1;
            gTypedAccidentals |= 2;
            k = kAccidentalSharp;
            next = 3;
            if (len >= 3 && string[3] == '#') {
                pc += 1;
                k = kAccidentalDoubleSharp;
                next = 4;
            }
        } else if (string[2] == 'b') {
            pc -= 1;
            gTypedAccidentals |= 1;
            k = kAccidentalFlat;
            next = 3;
            if (len >= 3 && string[3] == 'b') {
                pc -= 1;
                k = kAccidentalDoubleFlat;
                next = 4;
            }
            if (pc < 0)
                pc += 12;
        }
    }
    // With at most one character, rest is the string's own start, which ParseNoteName takes as no
    // octave given.
    if (rest)
        *rest = len <= 1 ? string : string + next;
    if (kind)
        *kind = k;
    // Brings B# back from 12 to 0; flats below C were already wrapped above.
    return pc % 12;
}

int ParseNoteName(ConstStringPtr string, int* kind)
{
    int len = string[0];
    if (len == 0)
        return 0;
    // A plain number is the pitch itself and is returned without folding. Here, as for an empty
    // string, kind is left unwritten.
    if (IsAllDigits(string)) {
        long value = 0;
        StringToNum(string, &value);
        return static_cast<int>(value);
    }
    const unsigned char* rest = nullptr;
    int pc = ParseNoteLetter(string, &rest, kind);
    const unsigned char* end = string + len + 1;
    // Without a typed octave this stays 0, so a bare C gives 24, or 12 when middle C is C4.
    long octave = 0;
    if (rest > string && rest < end && (*rest == '-' || IsDigitChar(*rest))) {
        const unsigned char* p = rest;
        while (p < end && *p == ' ')
            ++p;
        bool negative = false;
        if (p < end && *p == '-') {
            negative = true;
            ++p;
        }
        // Further digits are consumed but no longer added once the value reaches 100000, which
        // keeps the sum below from overflowing.
        for (; p < end && IsDigitChar(*p); ++p)
            if (octave < 100000)
                octave = octave * 10 + (*p - '0');
        if (negative)
            octave = -octave;
    }
    long note = (octave + MiddleCOctaveOffset()) * 12 + pc;
    // Out-of-range notes move by whole octaves, rounded up, so the pitch class survives: 128
    // becomes 116 and -5 becomes 7.
    if (note < 0)
        note += ((-note + 11) / 12) * 12;
    if (note > 127)
        note -= ((note - 127 + 11) / 12) * 12;
    return static_cast<int>(note);
}
