/*
 * Holds the channel mode, a plain global that starts at 0.
 */
#include "audio/render_services.h"

SInt16 gEngineChannelMode = 0;
