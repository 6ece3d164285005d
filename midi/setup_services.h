#pragma once
// The least of the MIDI setup that start-up calls. The MIDI setup proper replaces this file.

#include "platform/toolbox/MacTypes.h"

// Start-up's port reassignment for a MIDI device port that is missing: replaces the id in place
// with the id of the port chosen for it and gives true, or leaves it and gives false. No port is
// chosen for another yet.
bool ReassignMissingPortId(UInt16* id);

// The MIDI engine's periodic turn and the device rescan after a device change. The device layer
// opens the ports it finds at start-up; nothing is rescanned or tidied yet.
void MidiHousekeeping();
void RescanMidiDevices();
