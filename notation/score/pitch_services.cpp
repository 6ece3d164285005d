#include "notation/score/pitch_services.h"

namespace {

// Semitones of the letters C to B above C.
constexpr SInt16 kLetterSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
// The letter of each pitch class with sharps and with flats.
constexpr SInt16 kSharpLetter[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
constexpr SInt16 kFlatLetter[12] = {0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6};
// Sharps fall on F C G D A E B, flats on B E A D G C F (letter indexes).
constexpr SInt16 kSharpOrder[7] = {3, 0, 4, 1, 5, 2, 6};
constexpr SInt16 kFlatOrder[7] = {6, 2, 5, 1, 4, 0, 3};

// The diatonic step of the middle line (letters counted from the C of pitch 0): B 71 in the
// treble clef, D 50 in the bass clef.
SInt16 MiddleLineStep(SInt16 clef) { return clef == 1 ? 4 * 7 + 1 : 5 * 7 + 6; }

SInt16 FloorDiv(SInt16 a, SInt16 b) { return static_cast<SInt16>(a >= 0 ? a / b : -((-a + b - 1) / b)); }

}  // namespace

SInt16 PitchToStaffPosition(SInt16 pitch, SInt16 clef, SInt16 key)
{
    const SInt16 octave = FloorDiv(pitch, 12);
    const SInt16 pc = static_cast<SInt16>(pitch - 12 * octave);
    const SInt16 letter = key >= 1 && key <= 7 ? kFlatLetter[pc] : kSharpLetter[pc];
    return static_cast<SInt16>(octave * 7 + letter - MiddleLineStep(clef));
}

SInt16 StaffPositionToPitch(SInt16 position, SInt16 clef, SInt16 key)
{
    const SInt16 step = static_cast<SInt16>(position + MiddleLineStep(clef));
    const SInt16 octave = FloorDiv(step, 7);
    const SInt16 letter = static_cast<SInt16>(step - 7 * octave);
    SInt16 pitch = static_cast<SInt16>(octave * 12 + kLetterSemitones[letter]);
    if (key >= 8 && key <= 14) {
        for (SInt16 i = 0; i < key - 7; ++i)
            if (kSharpOrder[i] == letter)
                ++pitch;
    } else if (key >= 1 && key <= 7) {
        for (SInt16 i = 0; i < key; ++i)
            if (kFlatOrder[i] == letter)
                --pitch;
    }
    return pitch;
}
