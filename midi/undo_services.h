#pragma once
// The least of the MIDI engine and transport that edit notifications, the undo history and the
// current-section follow-up need. The engine proper replaces this file.

#include "midi/MidiClock.h"
#include "platform/toolbox/MacTypes.h"
#include "songdb/SongRecords.h"

// The clock flags are the engine's (midi/MidiClock.h): bits 2 and 6 recording, bit 4 cueing,
// bit 7 halted for an edit, when the play range does not follow the selection.
// Sync modes: 0 internal, 5 movie, 6 audio, 7 ADAT.
extern UInt8 gSyncMode;
extern bool gExternalSyncChasing;
extern SInt32 gPlayEnd;             // subframes
extern SInt32 gSmpteOffset;         // subframes
extern TimeRecord gLocatePoints[8];
extern UInt32 gPlayEndRecomputes;

void SetPlayRangeFromSelection();
void RecomputePlayEndAndLocate();
void RecomputeTrackLoopPosition(TrackRecord* track);
// The players are told that the current track's play flags changed.
void TellPlayersTrackFlagsChanged();
extern UInt32 gPlayFlagNotices;
SInt32 SmpteToSubframes(const UInt8 smpte[5]);

// MIDI input ports and the mixer channel each is bound to.
struct MidiInputPortBinding {
    bool open = false;
    UInt16 mixerChannel = 0;
    UInt8 storedByte = 0;
};
constexpr int kMidiInputBindingCount = 16;
extern MidiInputPortBinding gMidiInputPorts[kMidiInputBindingCount];
