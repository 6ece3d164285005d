#pragma once
// The least of the audio-file side that the song model needs: the slots of a channel's audio
// state, its disposal and the document's audio-file table. The stored layouts of those records
// are in songdb/SongRecords.h. Audio files proper replace this file.

#include "media/DocumentMovie.h"  // the document's movie, its time base and rate
#include "platform/toolbox/MacTypes.h"
#include "songdb/SongRecords.h"

// The handle in an eight-byte slot of a block, and setting it.
Handle GetBlockSlot(Handle block, Size offset);
void SetBlockSlot(Handle block, Size offset, Handle value);

// Disposes an audio state with its alias, overview, regions and automation.
void DisposeChannelAudioState(Handle state);

// The document's audio-file table.
extern Handle gAudioFiles;
extern UInt32 gAudioFileCount;
void ClearAudioFileTable();   // closes every entry's file, disposes its alias and the table (media/AudioFiles.cpp)
void DisposeAudioFileSlot();  // the saved copy in the header's slot

// The sample rate of the current track's audio data, 0 without.
float CurrentTrackAudioRate();

