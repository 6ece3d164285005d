#pragma once
// The "Audio Setup" dialog (140): the user picks the audio driver and its device, the sample
// rate and the recording sample size; OK makes the choice current, saves the driver's settings
// and lets the engine monitor armed inputs on the new device.

#include "platform/win32/WinTypes.h"

void RunAudioSetupDialog(HWND owner);
