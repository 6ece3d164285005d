// Least forms of the audio engine's menu commands (see menu_services.h).

#include "audio/menu_services.h"

void RequestImmediateAudioStop() {}
void RunMixOrRenderDialog() {}
void NormalizeMixerFaders() {}
