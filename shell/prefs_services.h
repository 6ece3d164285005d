#pragma once
// The least of the shell's owners that the preferences hand their values to on reading: the
// Switches menu (the floating Transport and Mixer windows), the colour record, the transport's
// size mode. The owners proper replace this file.

#include "platform/toolbox/MacTypes.h"

// The saved kinds of the Transport and Mixer windows are floating ones.
extern bool gTransportSavedFloating;
extern bool gMixerSavedFloating;
// Switches items 16 (floating Transport) and 17 (floating Mixer) toggle these.
extern bool gTransportFloating;
extern bool gMixerFloating;
void ChooseSwitchesItem(SInt16 item);

// The colour record's note and selected-note colours (r, g, b).
extern UInt8 gNoteColour[3];
extern UInt8 gSelectedNoteColour[3];

void SyncTransportSizeMode();
extern UInt32 gTransportSizeSyncs;

// The three values of 'BMID' 150 and the handle of 'BMID' 153, edited by the Preferences
// dialog: the window overview's invoke mask, the image scaling quality, the live-update word,
// and the alternate audio-file search path (null when none was stored).
extern UInt8 gOverviewInvokeMask;
extern UInt8 gImageScalingQuality;
extern UInt16 gLiveUpdateWord;
extern Handle gAlternateAudioPath;
