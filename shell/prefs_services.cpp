#include "shell/prefs_services.h"

#include "plugins/mixer/MixerWindow.h"
#include "shell/FloatingWindows.h"

bool gTransportSavedFloating = false;
bool gMixerSavedFloating = false;
bool gTransportFloating = false;
bool gMixerFloating = false;
UInt8 gNoteColour[3] = {0, 0, 0};
UInt8 gSelectedNoteColour[3] = {0, 0, 0};
UInt32 gTransportSizeSyncs = 0;

void ChooseSwitchesItem(SInt16 item)
{
    if (item == 16) ToggleTransportFloating();
    if (item == 17) ToggleMixerFloating();
}

void SyncTransportSizeMode() { ++gTransportSizeSyncs; }

UInt8 gOverviewInvokeMask = 0;
UInt8 gImageScalingQuality = 0;
UInt16 gLiveUpdateWord = 0;
Handle gAlternateAudioPath = nullptr;
