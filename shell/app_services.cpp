/*
 * Defines two start-up globals; the name's first byte holds its length, 5.
 */
#include "shell/app_services.h"

Str255 gAppName = "\x05Velto";
ResFileRefNum gAppResFile = kResFileNotOpened;
