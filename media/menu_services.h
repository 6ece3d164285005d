#pragma once
// The least of the audio files and media that the menu commands call; the media subsystem
// proper replaces this file.

#include "platform/toolbox/MacTypes.h"

void ImportAudioCommand();
void ImportMovieCommand();
// The Edit > Audio operations by item (1 Normalize ... 15 Create Gaps).
void AudioMenuOperation(SInt16 item);
void MovieEffectsCommand();
void RenderMovieCommand();
