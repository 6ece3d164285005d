// Least forms of the plug-in host's menu commands (see menu_services.h).

#include "plugins/menu_services.h"

void ReWireMenuCommand(SInt16) {}
SInt16 ApplyPluginOffline(SInt32) { return -1; }
SInt32 PluginMenuEntryCount() { return 0; }
void PluginMenuName(SInt32, char* name, int size)
{
    if (name && size > 0) name[0] = 0;
}

ReWireMenuFacts gReWireMenuFacts;
