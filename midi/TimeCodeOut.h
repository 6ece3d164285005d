#pragma once
// MIDI Time Code sent to the "Send Sync To" outputs while the program plays on its own clock: a
// full-frame message of the start position as a run starts, then a quarter frame every quarter
// of a frame, each eight of them carrying the time of the frame the first of them fell on.

#include <atomic>

#include "midi/ExternalSync.h"
#include "platform/toolbox/MacTypes.h"

// The rate bits of the hours byte for a frame-rate code (0x00 24, 0x20 25, 0x40 30 drop-frame,
// 0x60 30 frames per second).
UInt8 TimeCodeRateBits(UInt8 frameRateCode);
// A full-frame message F0 7F 7F 01 01 hh mm ss ff F7 of a time (its subframes are dropped).
void MakeFullFrame(const SmpteTime& time, UInt8 rateBits, UInt8 out[10]);
// The data byte of quarter frame `piece` (0..7) of a time.
UInt8 QuarterFrameData(const SmpteTime& time, UInt8 rateBits, int piece);

// User-interface thread, before the clock runs: places the time code at `tick` of the section
// that plays and sends the full frame of that position. Quarter frames follow from the first
// frame boundary at or after it.
void LocateTimeCodeOut(SInt32 tick);
// Timer thread, once for each tick played: the quarter frames that fell due.
void TimeCodeOutTick();
// No more quarter frames until the next locate.
void StopTimeCodeOut();
bool IsTimeCodeOutRunning();
