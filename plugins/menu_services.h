#pragma once
// The least of the plug-in host and mixer that the menu commands call; the host proper
// replaces this file.

#include "platform/toolbox/MacTypes.h"

void ReWireMenuCommand(SInt16 item);
// Applies the plug-in with a database index offline to the time selection; negative on failure.
SInt16 ApplyPluginOffline(SInt32 index);
// The number of plug-ins that the database offers in the Plugins menu (0 while there is none).
SInt32 PluginMenuEntryCount();
// The name under which the database lists a plug-in (empty when there is none).
void PluginMenuName(SInt32 index, char* name, int size);

// What the ReWire host shows in the Special > Rewire marks: ReWire on, the transports connected,
// every ReWire channel shown, a ReWire panel open, and the current device (0-based, -1 none).
struct ReWireMenuFacts {
    bool on = false;
    bool transportsConnected = false;
    bool allChannelsShown = false;
    bool panelOpen = false;
    SInt16 currentDevice = -1;
};
extern ReWireMenuFacts gReWireMenuFacts;

// The mixer's pop-up buttons (ids 7012 to 7018), by button index.
void MixerPopupButtonChosen(SInt16 index);
