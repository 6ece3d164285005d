/*
 * Turns the playing position into MIDI Time Code. A locate converts the tick to subframes, sends
 * that time whole and sets the running flag; each clock tick then advances the position and sends
 * the quarter frames it has passed. Both sides share plain variables guarded only by that flag, so
 * a locate must come before the ticks, and stopping just clears the flag.
 */
#include "midi/TimeCodeOut.h"

#include <algorithm>
#include <cmath>

#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "midi/MidiDevices.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"

namespace {

// Written on the user-interface thread only while the flag is clear (before the clock runs),
// read and advanced on the timer thread only while it is set.
std::atomic<bool> gRunning{false};
UInt64 gPosition = 0;      // 16.16 subframes from the section start
SInt64 gNextQuarter = 0;   // subframe of the next quarter frame
int gPiece = 0;
SmpteTime gFrameTime;      // the time the pieces of this frame pair carry
UInt8 gRateBits = 0x60;

void SendFullFrameToSyncOutputs(const UInt8 message[10])
{
    // The device layer's SysEx data follows the F0.
    for (int i = 0; i < kSyncOutputSlots; ++i)
        if (HMIDIOUT h = GetSyncOutputHandle(i)) SendSysExToHandle(message + 1, 9, h);
}

}  // namespace

UInt8 TimeCodeRateBits(UInt8 frameRateCode)
{
    // Codes above 3 count as 3, so the result stays within bits 5 and 6 and leaves the five hour
    // bits free.
    return static_cast<UInt8>(std::min<UInt8>(frameRateCode, 3) << 5);
}

void MakeFullFrame(const SmpteTime& t, UInt8 rateBits, UInt8 out[10])
{
    const UInt8 m[10] = {0xF0, 0x7F, 0x7F, 0x01, 0x01, static_cast<UInt8>((t.hours & 0x1F) | rateBits),
                         t.minutes, t.seconds, t.frames, 0xF7};
    std::copy(m, m + 10, out);
}

UInt8 QuarterFrameData(const SmpteTime& t, UInt8 rateBits, int piece)
{
    // Hour 17 with rate bits 0x60 makes 0x71: piece 6 then returns 0x61 and piece 7 returns 0x77.
    const UInt8 hours = static_cast<UInt8>((t.hours & 0x1F) | rateBits);
    UInt8 v = 0;
    switch (piece & 7) {
    case 0: v = t.frames & 0x0F; break;
    case 1: v = (t.frames >> 4) & 0x01; break;
    case 2: v = t.seconds & 0x0F; break;
    case 3: v = (t.seconds >> 4) & 0x03; break;
    case 4: v = t.minutes & 0x0F; break;
    case 5: v = (t.minutes >> 4) & 0x03; break;
    case 6: v = hours & 0x0F; break;
    case 7: v = (hours >> 4) & 0x07; break;
    }
    return static_cast<UInt8>(((piece & 7) << 4) | v);
}

void LocateTimeCodeOut(SInt32 tick)
{
    gRunning.store(false);
    SectionHeader* s = gEnginePlaySection ? gEnginePlaySection : gCurrentSection;
    const double at = s ? std::max(0.0, SectionTicksToSubframes(s, std::max<SInt32>(1, tick))) : 0.0;
    gPosition = static_cast<UInt64>(std::llround(at * 65536.0));
    const SInt64 whole = static_cast<SInt64>(gPosition >> 16);
    // Rounds up to a whole frame of 80 subframes: 81 becomes 160, while 80 stays 80.
    gNextQuarter = (whole + 79) / 80 * 80;
    gPiece = 0;
    gRateBits = TimeCodeRateBits(gSmpteRateIndex);
    SmpteTime t;
    SplitSmpteTime(whole, &t);
    UInt8 message[10];
    MakeFullFrame(t, gRateBits, message);
    SendFullFrameToSyncOutputs(message);
    // Set last, so that a tick that sees the flag also sees the position and rate written above.
    gRunning.store(true);
}

void TimeCodeOutTick()
{
    if (!gRunning.load(std::memory_order_acquire)) return;
    gPosition += gMidiClock.subframeStep.load(std::memory_order_relaxed);
    while (static_cast<SInt64>(gPosition >> 16) >= gNextQuarter) {
        // Latched only at piece 0: the eight pieces span two frames, 160 subframes, and must all
        // describe one time.
        if (gPiece == 0) SplitSmpteTime(gNextQuarter, &gFrameTime);
        MidiMessage m;
        m.length = 8;
        m.data[0] = 0xF1;
        m.data[1] = QuarterFrameData(gFrameTime, gRateBits, gPiece);
        CallSendRoutine(&m, gClockOutRoutine, 0);
        gPiece = (gPiece + 1) & 7;
        gNextQuarter += 20;
    }
}

void StopTimeCodeOut() { gRunning.store(false); }

bool IsTimeCodeOutRunning() { return gRunning.load(); }
