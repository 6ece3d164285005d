#include "audio/engine_services.h"

SInt16 gEngineMode = 0;
