#include "midi/setup_services.h"

SetupSettings gSetupSettings;
