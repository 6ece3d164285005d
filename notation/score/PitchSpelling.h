#pragma once
// Pitch spelling: how a MIDI pitch is written under a clef and a key (its staff position and the
// accidental it needs), which pitch a staff position means, how written notes and keys are moved
// between keys and by intervals, and how pitches are named in text. Two constant tables, the
// keys and the clefs, and free functions over them.
//
// Keys are indexes of the key table: 0 C major, 1 to 7 the keys of 1 to 7 flats, 8 to 14 the keys
// of 1 to 7 sharps. Clefs are indexes of the clef table. Staff positions count steps (lines and
// spaces) from the middle line, up positive; letters and scale degrees count 0 to 6 (0 is C or
// the tonic). Accidental codes: 0 none, 1 sharp, 2 flat, 3 natural, 4 double sharp, 5 double flat.
// Arguments out of range are brought into the tables: a key beyond 14 reads C major, a clef
// beyond 13 the treble clef.

#include "platform/toolbox/MacTypes.h"

constexpr SInt16 kKeyCount = 15;
constexpr SInt16 kClefCount = 14;

constexpr UInt8 kNoAccidental = 0, kSharp = 1, kFlat = 2, kNatural = 3, kDoubleSharp = 4, kDoubleFlat = 5;

struct KeyEntry {
    UInt8 tonicPitch;          // 0: a MIDI pitch between 59 and 71
    UInt8 signCount;           // 1: sharps or flats in the signature
    UInt8 tonicLetter;         // 2: 0 = C ... 6 = B
    UInt8 degreeSign[7];       // 3: signature accidental of each degree from the tonic (0, 1, 2)
    UInt8 semitoneDegree[12];  // 10: scale degree of each semitone above the tonic
    UInt8 semitoneSpelling[12];// 22: accidental needed by each semitone above the tonic
};
static_assert(sizeof(KeyEntry) == 34);

struct ClefEntry {
    UInt8 glyph;               // 0: the clef's glyph in the music font
    UInt8 zero1;               // 1
    SInt8 signLine;            // 2: staff position of the clef sign's reference line
    SInt8 middleC;             // 3: staff position of pitch 60
    SInt8 flats[7];            // 4: positions of the flats of a signature, in signature order
    UInt8 zero11;              // 11
    SInt8 sharps[7];           // 12: positions of the sharps
    UInt8 zero19;              // 19
};
static_assert(sizeof(ClefEntry) == 20);

extern const KeyEntry kKeyTable[kKeyCount];
extern const ClefEntry kClefTable[kClefCount];
// Semitones of the major scale's degrees; semitone shift of each accidental code.
extern const SInt16 kLetterSemitones[7];
extern const SInt16 kAccidentalShift[6];
// Intervals by index: letter steps and semitones (unison, augmented unison ... octave).
struct Interval {
    SInt16 steps;
    SInt16 semitones;
};
constexpr SInt16 kIntervalCount = 20;
extern const Interval kIntervalTable[kIntervalCount];

const KeyEntry& KeyOf(SInt16 key);
const ClefEntry& ClefOf(SInt16 clef);

SInt16 SpellPitchInKey(SInt16 pitch, SInt16 key);
SInt16 KeyLetterOfPitch(SInt16 pitch, SInt16 key);
SInt16 StaffPositionOfPitch(SInt16 pitch, SInt16 clef, SInt16 key);
// The pitch a staff position means in the key (its signature accidental included) and that
// accidental (0, 1 or 2).
void KeyPitchAt(SInt16 position, SInt16 clef, SInt16 key, SInt16* pitch, SInt16* signature);
SInt16 PitchForStaffPosition(SInt16 position, SInt16 clef, SInt16 key);
SInt16 StaffDegree(SInt16 position, SInt16 clef, SInt16 key);
// The position relative to the clef's middle C and the tonic letter, and the semitone shift that
// an explicit accidental at the position makes against the key.
void AccidentalShiftAt(SInt16 position, SInt16 accidental, SInt16 clef, SInt16 key, SInt16* relative, SInt16* shift);
// The inverse: the absolute position and the accidental that makes the shift in the key.
void AccidentalForShift(SInt16 relative, SInt16 shift, SInt16 clef, SInt16 key, SInt16* position, SInt16* accidental);
// Moves a written note from one key to another. Direction 0 respells the pitch the note means
// for the new key (result 0); +1 and -1 carry it by scale degree up or down to the new tonic and
// give the semitones it moved.
SInt16 TransposeSpelling(SInt16* position, SInt16* accidental, SInt16 clef, SInt16 fromKey, SInt16 toKey, SInt16 direction);
SInt16 TransposeKey(SInt16 key, SInt16 semitones);
SInt16 KeyChangeSignCount(SInt16 newKey, SInt16 oldKey);
SInt16 KeyAccidentalCount(SInt16 key);
// A letter and accidental moved by interval i of the table (a negative index goes down); gives
// the semitones moved. The letter may end outside 0 to 6.
SInt16 TransposeByInterval(SInt16* letter, SInt16* accidental, SInt16 interval);
void TransposeLetterBetweenKeys(SInt16* letter, SInt16* accidental, SInt16 fromKey, SInt16 toKey);
void EnharmonicNeighbour(SInt16* letter, SInt16* accidental);
SInt16 AccidentalDirection(SInt16 code);
SInt16 ClefGlyph(SInt16 clef);
SInt16 ClefSignLine(SInt16 clef);
SInt16 ClefMiddleC(SInt16 clef);
SInt16 ClefFlatPosition(SInt16 clef, SInt16 k);
SInt16 ClefSharpPosition(SInt16 clef, SInt16 k);
SInt16 ClefOffsetBetween(SInt16 a, SInt16 b);

// Note names. Naming 0 letters, 1 German (B flat "B", B natural "H"), 2 solfege. `out` takes at
// most 15 characters and a terminating zero.
void FormatNoteName(SInt16 letter, SInt16 accidental, SInt16 naming, char* out);
void SpellPitchPlain(SInt16 pitch, SInt16* letter, SInt16* accidental);
SInt16 PlainKeyAccidental(SInt16 letter);
void PitchName(SInt16 pitch, SInt16 naming, char* out);
// The name and the octave: pitch 60 is "C3", or "C4" with the octave-numbering preference.
void FormatPitchName(SInt16 pitch, SInt16 naming, char* out);
