#pragma once
// The "Audio Setup" dialog (140): the user picks the audio driver and its device, the sample
// rate and the recording sample size; OK makes the choice current, saves the driver's settings
// and lets the engine monitor armed inputs on the new device.

#include "platform/win32/WinTypes.h"

void RunAudioSetupDialog(HWND owner);

// After the sound devices changed: once the rescan deadline has passed, and while nothing plays
// (unless forced), the devices are looked at again and the chosen device reopened; when it is
// gone, "Audio Setup" opens so that the user picks another.
void PollDeviceRescan(bool forced);
// Starts or stops the watch on the sound devices, whose changes set the rescan deadline.
void StartSoundDeviceWatch();
void StopSoundDeviceWatch();
