/*
 * Holds two zeroed note colours and counts transport size syncs.
 */
#include "shell/prefs_services.h"

UInt8 gNoteColour[3] = {0, 0, 0};
UInt8 gSelectedNoteColour[3] = {0, 0, 0};
UInt32 gTransportSizeSyncs = 0;

void SyncTransportSizeMode() { ++gTransportSizeSyncs; }
