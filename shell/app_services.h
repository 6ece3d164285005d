#pragma once
// The least of start-up that the preferences need: the application name (string table entry
// 103) and the program's own resource file. Start-up proper replaces this file.

#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/MacTypes.h"

extern Str255 gAppName;
extern ResFileRefNum gAppResFile;  // kResFileNotOpened until start-up opens it
