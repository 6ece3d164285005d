/*
 * Stubs: no port id is replaced and nothing is rescanned.
 */
#include "midi/setup_services.h"

bool ReassignMissingPortId(UInt16*) { return false; }

void MidiHousekeeping() {}
void RescanMidiDevices() {}
