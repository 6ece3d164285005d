#pragma once
// The least of the MIDI engine and transport that the shell's start-up, idle routine and quit
// call: the Transport window, the idle-task stack, the periodic work and the clock's start and
// shutdown. The engine proper replaces this file.

#include "platform/toolbox/MacEvents.h"
#include "platform/win32/Windows.h"

void DrawTransportWindow(HDC dc, const RECT* client);
SInt16 TransportClick(EventRecord* event);

// The idle-task stack: eight slots, the top one runs from idle until it pops itself.
using IdleTaskProc = void (*)();
OSErr PushIdleTask(IdleTaskProc task);
void PopIdleTask();
void RunTopIdleTask();
void EmptyIdleTaskStack();
int IdleTaskDepth();

void TransportIdle();
void MidiHousekeeping();
void RescanMidiDevices();
void StopAudioEngine();
void InitMidiClock();
void StartMidiClockIdle();
void ShutdownMidiClock();
void CloseMidiOutputs();
extern UInt32 gIdlePassCount;  // idle routine passes, for the shell's checks
