#pragma once
// The least of the audio engine that the menu commands call; the engine proper replaces this
// file.

#include "platform/toolbox/MacTypes.h"

// The next audio stop skips its fade.
// RequestImmediateAudioStop is the shell's (shell/SkinPictures.h).
#include "shell/SkinPictures.h"

// Whether a selected track carries audio: an audio or rendered track (kinds 1 and 3).
bool SelectionHasAudio();
// The Edit > Audio items that the audio state offers (bit n - 1 for item n).
extern UInt32 gAudioMenuMask;
