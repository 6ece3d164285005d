#pragma once
// The least of the audio-file side that the song model needs: the layout of a channel's audio
// state (158 bytes) and the document's audio-file table (64-byte entries). Audio files proper
// replace this file.

#include "platform/toolbox/MacTypes.h"

constexpr Size kChannelAudioStateSize = 158;
constexpr int kAudioStateRate = 32;       // f32 sample rate
constexpr int kAudioStateFlags = 37;      // flag byte, the bits below
constexpr int kAudioStateOld40 = 40;
constexpr int kAudioStateSampleCount = 82;
constexpr int kAudioStateOverviewAlias = 110;
constexpr int kAudioStateOverview = 118;
constexpr int kAudioStateRegions = 126;
constexpr int kAudioStatePluginChain = 134;
constexpr int kAudioStateStream = 142;
constexpr int kAudioStateAutomation = 150;

// Bits of the audio state's flag byte.
constexpr UInt8 kAudioStateRendered = 0x08;    // the audio is rendered by a plug-in
constexpr UInt8 kAudioChainDuplicated = 0x10;  // the chain at +134 is stored data still to be made
constexpr UInt8 kAudioChainStashed = 0x20;
constexpr UInt8 kAudioStateTransient = 0x40;   // not kept across a read
constexpr UInt8 kAudioStateOwnedByCopy = 0x80; // owned by a linked copy, freed with it

constexpr Size kAudioRegionSize = 256;
constexpr Size kAudioFileEntrySize = 64;
constexpr int kAudioFileAlias = 40;

// The handle in an eight-byte slot of a block, and setting it.
Handle GetBlockSlot(Handle block, Size offset);
void SetBlockSlot(Handle block, Size offset, Handle value);

// Disposes an audio state with its alias, overview, regions and automation.
void DisposeChannelAudioState(Handle state);

// The document's audio-file table.
extern Handle gAudioFiles;
extern UInt32 gAudioFileCount;
void ClearAudioFileTable();   // disposes every entry's alias and the table
void DisposeAudioFileSlot();  // the saved copy in the header's slot

// The sample rate of the current track's audio data, 0 without.
float CurrentTrackAudioRate();

// The document's movie time base at scale 65536000 (1/65536 ms); false without a movie.
bool GetMovieTimeBase(SInt64* time);

// The document's movie playback rate in 16.16 (0x10000 normal); nothing without a movie.
void SetMovieRate(SInt32 rate);
extern SInt32 gMovieRate;

// The current movie track's duration in ticks (0 without a movie).
SInt32 MovieDurationTicks();
