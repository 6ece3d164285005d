#pragma once
// The least of score layout that the lines call: the room that the cautionary signatures at a
// line's end need, which the least form takes as none. Score layout proper replaces this file.

struct CBar;

#include "platform/toolbox/MacTypes.h"

// Layout units that the cautionary clef, key and time signatures of the bar (the first bar of
// the next line) need at the end of the line before it.
SInt16 CautionaryWidth(CBar& nextLineFirstBar);
