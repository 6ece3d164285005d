/*
 * Holds both display bytes, zero at first, so no flag is set.
 */
#include "shell/display_services.h"

UInt8 gDisplayFlagByte = 0;
UInt8 gDisplayOptionByte = 0;
