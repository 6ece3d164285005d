/*
 * Draws a harmony interval from a table ending in the octave, so excluding the octave just
 * shortens the draw.
 */
#include "compose/MelodicLine.h"

#include "shell/RandomValues.h"

SInt8 RandomHarmonyInterval(bool noOctave, int base)
{
    static const SInt8 kIntervals[4] = {4, 7, 9, 12};
    return static_cast<SInt8>(base + kIntervals[RandomIndex(noOctave ? 3 : 4)]);
}
