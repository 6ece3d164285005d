#pragma once
// A small song and the engine's state for the engine tests: loopback MIDI devices, the manual
// timer, and a section whose tracks play into the port table.

#include <cstdint>
#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "songdb/SongRecords.h"

struct Sent {
    UInt8 port;
    UInt8 length;
    UInt8 data[3];
    SInt32 tick;
};

// A send routine that records what it gets, stamped with gCurrentTick.
extern std::vector<Sent> gSent;
struct MidiMessage;
void RecordSend(MidiMessage* message, UInt8 port);

// Resets the engine globals and makes an empty document at 384 ticks per quarter.
void ResetEngineForTest();
// That, with an empty audio file table and a new mixer table (the strips an earlier test's
// imports made go, as at a start of the program).
void ResetAudioForTest();

// Adds a MIDI track that plays on port `port` of the port table (or through `routine`).
TrackRecord* AddTrack(UInt32 number, UInt8 port);
void AddNote(SInt32 tick, UInt8 channel, UInt8 key, UInt8 velocity, UInt32 duration);
// Makes the current section the one the engine plays.
void UseCurrentSectionForPlayback();

// A sub-section of one track with notes at its ticks 1, 400 and 1600 (the second bar), added to
// the owner (the current track); its track plays through `routine`, or its port when null.
// Gives the sub-section's index.
using PortSendRoutine = void (*)(MidiMessage* message, UInt8 port);
UInt32 MakeSubSection(TrackRecord* owner, const char* name, PortSendRoutine routine);
// A section-play event of sub-section `index` at `tick` for `length` ticks, `bars` into it.
void AddSectionPlay(SInt32 tick, UInt32 index, UInt32 length, UInt16 bars);

// MIDI through `pairs` loopback devices (no real back end), the engine reset and the devices
// opened; and closing them again.
bool OpenLoopbackMidi(UInt32 pairs);
void CloseLoopbackMidi();
