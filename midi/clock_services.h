#pragma once
// The least of the MIDI engine and transport that the shell's start-up, idle routine and quit
// call: the Transport window, the periodic work and the clock's start and shutdown. The engine
// proper replaces this file; the idle-task stack, TransportIdle and closing the outputs are the
// engine's own already.

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"
#include "midi/MidiDevices.h"
#include "midi/PlayProcedures.h"
#include "midi/Transport.h"

// Draws the Transport window on its port (the current port).
void DrawTransportWindow(GrafPtr port);
SInt16 TransportClick(EventRecord* event);

void MidiHousekeeping();
void RescanMidiDevices();
void InitMidiClock();
void StartMidiClockIdle();
void ShutdownMidiClock();
