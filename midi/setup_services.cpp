#include "midi/setup_services.h"

SetupSettings gSetupSettings;

bool ReassignMissingPortId(UInt16*) { return false; }
