#pragma once
// Spelling of MIDI pitches as note names and parsing of typed note names.

#include "platform/toolbox/MacTypes.h"

extern SInt32 gNoteOctave;        // pitch / 12 of the last note spelled by FormatNoteLetter
extern UInt8 gTypedAccidentals;   // bit 0 a flat was typed, bit 1 a sharp (callers clear it)
extern Boolean gMiddleCIsC4;      // the preference: middle C (pitch 60) is C4, else C3

// The key byte of the conductor state in force (bit 6 flat spelling, bits 0 to 5 the key
// number). The song model sets the source; without one the key byte is 0.
using NoteKeyByteProc = UInt8 (*)();
void SetNoteKeyByteProc(NoteKeyByteProc proc);
NoteKeyByteProc GetNoteKeyByteProc();

// Spelling modes.
enum : int {
    kSpellByKey = 0,
    kSpellSharp = 1,
    kSpellFlat = 2,
    kSpellByKey2 = 3,
    kSpellDoubleSharp = 4,
    kSpellDoubleFlat = 5,
};

// Accidental kinds given by ParseNoteLetter.
enum : int {
    kAccidentalNone = 0,
    kAccidentalSharp = 1,
    kAccidentalFlat = 2,
    kAccidentalDoubleSharp = 4,
    kAccidentalDoubleFlat = 5,
};

void FormatNoteLetter(StringPtr out, int pitch, int mode);
StringPtr FormatNoteName(StringPtr out, int pitch, int mode);  // out null: gScratchString
int MiddleCOctaveOffset();
int ParseNoteLetter(ConstStringPtr string, const unsigned char** rest, int* kind);
int ParseNoteName(ConstStringPtr string, int* kind);
