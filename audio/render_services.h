#pragma once
// The least of the engine's run control that the section follow-up needs: the channel mode.

#include "platform/toolbox/MacTypes.h"

extern SInt16 gEngineChannelMode;
