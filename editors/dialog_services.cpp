// Least form (see dialog_services.h).

#include "editors/dialog_services.h"

SInt32 MaxBarNumber() { return 9999; }
