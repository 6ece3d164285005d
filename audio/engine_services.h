#pragma once
// The least of the audio engine that the song model reads: the engine's mode word.

#include "platform/toolbox/MacTypes.h"

extern SInt16 gEngineMode;  // 0 = off
