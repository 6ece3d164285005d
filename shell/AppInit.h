#pragma once
#include "platform/toolbox/MacTypes.h"

// The application half of start-up: the program windows, the empty document, the layout of the
// first windows, and the end of start-up.

void AppInitialize();
void ApplySetupRecord();
void LayoutInitialWindows();

// Whether the chosen audio driver is missing from the working ones (the probe is the audio
// engine's ProbeAudioDrivers).
bool HasNoWorkingAudioDriver();

extern bool gAnyAudioProbeWorked;    // some probe gave 0 at this start
extern bool gPreferencesRecordRead;  // the preferences file gave its option record
extern UInt32 gStartTicks;
extern SInt32 gMidiOpenResult;     // what opening the MIDI devices gave (-1: as set up, none)
