#pragma once
// The melodic line of a phrase: once a phrase has its rhythm, each note gets a pitch in scale
// steps from a short interval pattern that repeats along the phrase, inside a pitch window
// that wanders (gPitchPosts, shared by the phrases of one pass) and the phrase's lowest and
// highest step, with the harmony interval of each note.

#include "compose/GeneratorState.h"
#include "platform/toolbox/MacTypes.h"

// base + one of 4, 7, 9 semitones (4, 7, 9, 12 when an octave is allowed), drawn uniformly.
SInt8 RandomHarmonyInterval(bool noOctave, int base);
