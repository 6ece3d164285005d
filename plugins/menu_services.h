#pragma once
// The least of the plug-in host and mixer that the menu commands call; the host proper
// replaces this file.

#include "platform/toolbox/MacTypes.h"

void ReWireMenuCommand(SInt16 item);
// Applies the plug-in with a database index offline to the time selection; negative on failure.
SInt16 ApplyPluginOffline(SInt32 index);
// The number of plug-ins that the database offers in the Plugins menu (0 while there is none).
SInt32 PluginMenuEntryCount();
void SelectPlugInEditorWindow(SInt16 index);
// The name under which the database lists a plug-in (empty when there is none).
void PluginMenuName(SInt32 index, char* name, int size);
