#pragma once
// The key-signature byte of the conductor and the key fields: bits 0..5 a position n on the
// circle of fifths (0 to 11), bit 6 spelled with flats (12 - n flats, else n sharps), bit 7 minor.

#include "platform/toolbox/MacTypes.h"

constexpr UInt8 kKeyMinorBit = 0x80, kKeyFlatBit = 0x40, kKeyPositionMask = 0x3F;

// The key byte of a tonic pitch class (0 is C) in the major or minor mode; flats when the
// position lies past 7 (prefer: 0 as it falls, 1 force flats, 2 force sharps).
UInt8 MakeKeyByte(int tonic, bool minor, int prefer = 0);
// The tonic pitch class of a key byte: the major key's tonic, or its relative minor's.
int KeyByteTonic(UInt8 keyByte);
// The tonic's name ("Eb", "F#"): spelled with flats when the byte says so.
const char* KeyTonicName(UInt8 keyByte);
