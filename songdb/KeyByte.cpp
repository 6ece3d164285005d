// Key-signature bytes.

#include "songdb/KeyByte.h"

// Packs a tonic and mode into one byte and reads them back. A minor key is stored at its relative
// major's position, three semitones up: C minor (0 + 3) gets position 9, which reads back as 9 * 7
// % 12 = 3, then (3 + 9) % 12 = 0.
UInt8 MakeKeyByte(int tonic, bool minor, int prefer)
{
    static const UInt8 kFifths[12] = {0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5};
    // The second modulo brings negative tonics into 0..11: -1 becomes 11.
    const int t = ((tonic % 12) + 12) % 12;
    UInt8 n = kFifths[(t + (minor ? 3 : 0)) % 12];
    UInt8 key = n;
    if (n > 7) key |= kKeyFlatBit;
    // Position 0 has no accidentals, so forcing flats leaves it alone.
    if (prefer == 1 && n != 0) key |= kKeyFlatBit;
    if (prefer == 2) key &= static_cast<UInt8>(~kKeyFlatBit);
    if (minor) key |= kKeyMinorBit;
    return key;
}

int KeyByteTonic(UInt8 keyByte)
{
    const int n = (keyByte & kKeyPositionMask) % 12;
    const int major = (n * 7) % 12;
    return (keyByte & kKeyMinorBit) ? (major + 9) % 12 : major;
}

const char* KeyTonicName(UInt8 keyByte)
{
    static const char* const kSharpNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    static const char* const kFlatNames[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
    const int tonic = KeyByteTonic(keyByte);
    return (keyByte & kKeyFlatBit) ? kFlatNames[tonic] : kSharpNames[tonic];
}
