#pragma once
// The least of the shell's owners that the preferences hand their values to on reading: the
// colour record and the transport's size mode. The owners proper replace this file.

#include "platform/toolbox/MacTypes.h"

// The colour record's note and selected-note colours (r, g, b).
extern UInt8 gNoteColour[3];
extern UInt8 gSelectedNoteColour[3];

void SyncTransportSizeMode();
extern UInt32 gTransportSizeSyncs;
