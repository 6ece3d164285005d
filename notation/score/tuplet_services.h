#pragma once
// The least of tuplet detection that the notator calls: it finds no tuplets in a voice. Tuplet
// detection proper replaces this file.

#include "platform/toolbox/MacTypes.h"

struct CBar;

// Finds the tuplets of a voice's raw notes in the current bar (quantized onsets that a tuplet
// grid fits better than the plain one); false when memory is short.
bool FindTupletsInVoice(CBar* bar, SInt16 track, SInt16 voice, SInt16 grid);
