#pragma once
// The least of the audio engine that the menu commands call; the engine proper replaces this
// file.

#include "platform/toolbox/MacTypes.h"

// The next audio stop skips its fade.
void RequestImmediateAudioStop();
void RunMixOrRenderDialog();
void NormalizeMixerFaders();
