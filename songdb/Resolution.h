#pragma once
// The program's resolution (ticks per quarter note), the note lengths derived from it, and the
// rescaling of a song from one resolution to another.

#include "platform/toolbox/MacTypes.h"

extern SInt32 gOldPPQ;
extern UInt32 gTicksPerWholeNote;
extern UInt16 gTicksPerSixteenth;
extern UInt16 gTicksPerEighth;
extern UInt32 gTicksPerEighthTriplet;
extern UInt32 gTicksPerMidiClock;
extern UInt16 gNoteLengthTable[18];

// The lowest and highest resolutions a song may have.
constexpr SInt32 kMinPPQ = 24;
constexpr SInt32 kMaxPPQ = 15360;

void DerivePpqLengths();
void InitConductorDefaults();
void ChangeTicksPerQuarter();
void AdaptLoadedSongToPPQ(bool* changed);
void RescaleSection(void* arg = nullptr);
void RescaleAllSections();
SInt32 Rescale(SInt32 x);
void RescaleU16(UInt16* x);
void RescaleTick(SInt32* tick);
SInt32 ClockDivisorForPPQ();

UInt16 GetSyncMode();
bool IsChannelMessage(UInt8 status);
SInt32 GetMinimumWait();
void SetMinimumWait(SInt32 seconds);
// The default output kind of new tracks: 6 with the port-id option on, else 22; rebuilds the
// blank track record.
void ResetMidiDefaults(bool portIdOption);
