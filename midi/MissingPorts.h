#pragma once
// Output ports a song names that this machine does not have. What a track or channel sends to
// such a port plays on the first open MIDI output instead (the song keeps the port it names), and
// the user is told which ports are missing.

#include <string>
#include <vector>

#include "platform/toolbox/MacTypes.h"

// The port-table entries that some track's own port or some main channel's layer in use names,
// whose device is not open; in table order, each once. None while no MIDI output is open at all
// (there is no port to play on instead).
std::vector<UInt8> MissingOutputPorts();
bool HasMissingOutputPorts();
// Tells the user which ports are missing and that their tracks play on the first MIDI output
// (the caller's code says who asks: 14 start-up, 6 a loaded document). Nothing when none is.
void ReportMissingOutputPorts(SInt16 caller);
// The message shown, for the ports given.
std::string MissingPortsMessage(const std::vector<UInt8>& ports);
extern UInt32 gMissingPortReports;

// Whether an output port the song names is not here: a MIDI port whose device is not open, a
// serial port of older set-ups, an audio output no listed driver has, an instrument the plug-in
// table lacks or has lost, a ReWire device. "Off" and "Movie" are never missing.
bool IsPortMissing(UInt8 kind, UInt8 port);
