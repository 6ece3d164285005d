/*
 * Drives external machines with MIDI Machine Control while the sync mode is
 * kMachineControlSyncMode, and follows incoming commands in the other modes. Outgoing commands are
 * built by Begin, closed and spaced in time by Send, and leave through gMmcSend. The static flags
 * remember whether the reset, the master assignment and a record strobe have gone out, which
 * decides what later calls send. Incoming stop and play act at once through the engine's request
 * and flags, while a locate is parked in gPendingLocate until FollowMachineControl finds the
 * transport stopped.
 */
#include "midi/MachineControl.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "midi/Engine.h"
#include "midi/ExternalSync.h"
#include "midi/MidiClock.h"
#include "midi/MidiDevices.h"
#include "midi/TimeCodeOut.h"
#include "midi/Transport.h"
#include "midi/transport/TransportWindow.h"
#include "songdb/Conductor.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"

MachineControlSettings gMachineControl;
MmcSendRoutine gMmcSend = SendMmcToPorts;

namespace {

struct MmcBuffer {
    UInt8 bytes[kMmcBufferBytes];
    UInt32 length = 0;
    void Add(UInt8 b)
    {
        // A message that would pass the buffer is cut.
        if (length < kMmcBufferBytes) bytes[length++] = b;
    }
    void Add(const UInt8* b, UInt32 n)
    {
        for (UInt32 i = 0; i < n; ++i) Add(b[i]);
    }
};

using Clock = std::chrono::steady_clock;
Clock::time_point gLastSent{};
// gLastSent means something only while this is true; the first command therefore goes out without
// a wait.
bool gAnySent = false;
// Set while the last record command sent was 06, so that MmcStop knows to send 07 first.
bool gStrobed = false;
bool gResetSent = false;
bool gMasterAssigned = false;

bool Active() { return gCurrentSection && GetSyncMode() == kMachineControlSyncMode; }

MmcBuffer Begin(bool toAll)
{
    MmcBuffer b;
    b.Add(0xF0);
    b.Add(0x7F);
    // 7F addresses every device, so a master id above 126 gives the same header as toAll.
    b.Add(toAll || gMachineControl.masterId > 126 ? 0x7F : gMachineControl.masterId);
    b.Add(0x06);
    return b;
}

void Send(MmcBuffer& b)
{
    // A full buffer gives up its last byte, so even a cut message ends in F7.
    if (b.length < kMmcBufferBytes) b.Add(0xF7);
    else b.bytes[kMmcBufferBytes - 1] = 0xF7;
    // Commands are kept apart by the setup's delay; the wait sleeps rather than spins.
    if (gMachineControl.commandDelay && gAnySent) {
        const auto due = gLastSent + std::chrono::milliseconds(gMachineControl.commandDelay);
        // The gap runs from the previous send. With a delay of 20 ms and a send at 100, a call at
        // 105 sleeps until 120 and one at 130 goes at once. The calling thread is the one that
        // waits.
        std::this_thread::sleep_until(due);
    }
    gLastSent = Clock::now();
    gAnySent = true;
    if (gMmcSend) gMmcSend(b.bytes, b.length);
}

void SendCommand(bool toAll, std::initializer_list<UInt8> data)
{
    MmcBuffer b = Begin(toAll);
    for (UInt8 d : data) b.Add(d);
    Send(b);
}

// The locate and event registers' time code of a tick.
void AddTime(MmcBuffer& b, SInt32 tick, bool lessPreRoll)
{
    UInt8 t[5];
    MmcTimeOfTick(tick, lessPreRoll, t);
    b.Add(t, 5);
}

// Receiving.
std::atomic<SInt64> gPendingLocate{-1};

}  // namespace

void SendMmcToPorts(const UInt8* message, UInt32 length)
{
    MidiOutPort* table = GetMidiPortTable();
    if (!table || length < 2) return;
    for (UInt32 i = 0; i < gValidMidiPorts && i < kMidiPortTableEntries; ++i) {
        // Only open ports whose channel mask has bit 0 set get the message.
        if (!PortIsOpen(table[i]) || !(PortChannelMask(table[i]) & 1)) continue;
        // The device layer's SysEx data follows the F0.
        SendSysExBytes(message + 1, length - 1, static_cast<UInt8>(i));
    }
}

void MmcTimeOfTick(SInt32 tick, bool lessPreRoll, UInt8 out[5])
{
    SectionHeader* s = gEnginePlaySection ? gEnginePlaySection : gCurrentSection;
    // Ticks below 1 are taken as 1, and without any section the time is the start of the song.
    SInt64 subframes = static_cast<SInt64>(s ? SectionTicksToSubframes(s, std::max<SInt32>(1, tick)) : 0.0);
    // The pre-roll comes off the time code, which never goes before 00:00:00:00.
    if (lessPreRoll)
        subframes = std::max<SInt64>(-SInt64(gSmpteStart), subframes - 80 * SInt64(gMachineControl.preRollFrames));
    SmpteTime t;
    SplitSmpteTime(subframes, &t);
    // The hours keep the low five bits; the frame rate shares the byte above them.
    out[0] = static_cast<UInt8>((t.hours & 0x1F) | TimeCodeRateBits(gSmpteRateIndex));
    out[1] = t.minutes;
    out[2] = t.seconds;
    out[3] = t.frames;
    // The subframe byte is sent as 0, so a position is cut to its whole frame.
    out[4] = 0;
}

void MmcReset()
{
    if (!Active()) return;
    SendCommand(true, {0x0D});
    gResetSent = true;
}

void MmcAssignMaster()
{
    if (!Active()) return;
    SendCommand(true, {0x49, 0x01, gMachineControl.masterId});
    // Id 127 names every device, so the two messages meant for the master alone are left out.
    if (gMachineControl.masterId != 127) {
        SendCommand(false, {0x40, 0x04, 0x5F, 0x02, 0x00, 0x01});
        SendCommand(false, {0x4B, 0x01, 0x02});
    }
    gMasterAssigned = true;
}

// The reset goes before the assignment. Each is sent once, so repeated calls send nothing until a
// flag is cleared.
void MmcEnsureMasterAssigned()
{
    if (!Active()) return;
    if (!gResetSent) MmcReset();
    if (!gMasterAssigned) MmcAssignMaster();
}

// Leaves gResetSent alone: the next MmcEnsureMasterAssigned assigns again without a second reset.
void MmcForgetMasterAssigned() { gMasterAssigned = false; }

void MmcLocate(SInt32 tick)
{
    if (!Active()) return;
    MmcBuffer b = Begin(true);
    b.Add(0x44);
    // The count of 6 covers the 01 and the five time bytes.
    b.Add(0x06);
    b.Add(0x01);
    AddTime(b, tick, true);
    Send(b);
}

void MmcSetPunch(bool range, SInt32 in, SInt32 out)
{
    if (!Active()) return;
    if (range) {
        MmcBuffer b = Begin(true);
        b.Add(0x40);
        // Twelve data bytes: 09 and 0A, each followed by a five-byte time. These times carry no
        // pre-roll.
        b.Add(0x0C);
        b.Add(0x09);
        AddTime(b, in, false);
        b.Add(0x0A);
        AddTime(b, out, false);
        Send(b);
        // Ties the in time (09) to command 06 and the out time (0A) to 07, the same codes
        // MmcRecord sends.
        SendCommand(true, {0x51, 0x06, 0x00, 0x01, 0x00, 0x01, 0x09, 0x06});
        SendCommand(true, {0x51, 0x06, 0x00, 0x02, 0x00, 0x01, 0x0A, 0x07});
    } else {
        SendCommand(true, {0x51, 0x02, 0x01, 0x01, 0x51, 0x02, 0x01, 0x02});
    }
}

// The position and punch points go out before play, so the machine has them when it starts. With a
// punch range that makes five messages, so a delay of 20 ms holds the caller for at least 80 ms.
void MmcStartPlay(SInt32 tick)
{
    if (!Active()) return;
    MmcLocate(tick);
    if (gMachineControl.eventCommand) {
        const bool range = (gPunchFlags & 1) && gPunchOut > gPunchIn;
        MmcSetPunch(range, gPunchIn, gPunchOut);
    }
    SendCommand(true, {0x03});
}

void MmcRecord(bool on)
{
    if (!Active()) return;
    SendCommand(true, {static_cast<UInt8>(on ? 0x06 : 0x07)});
    gStrobed = on;
}

void MmcStop()
{
    if (!Active()) return;
    // Recording is ended before the machine is told to stop.
    if (gStrobed) {
        SendCommand(true, {0x07});
        gStrobed = false;
    }
    SendCommand(true, {0x01});
    if (gMachineControl.eventCommand) MmcSetPunch(false, 0, 0);
}

bool MmcRecordStrobed() { return gStrobed; }

// ---- Following --------------------------------------------------------------------------------

void ReceiveMachineControl(const UInt8* m, int length)
{
    // The shortest message taken has one command byte between the four-byte header and F7. The
    // device id in m[2] is not compared.
    if (length < 6 || m[0] != 0xF0 || m[1] != 0x7F || m[3] != 0x06 || m[length - 1] != 0xF7) return;
    // As the master the program sends these commands; what comes back is not followed.
    if (GetSyncMode() == kMachineControlSyncMode) return;
    for (int i = 4; i < length - 1;) {
        const UInt8 command = m[i];
        if (command == 0x01) {
            RequestPlaybackStop();
        } else if (command == 0x02 || command == 0x03) {
            gClockFlags.fetch_or(kClockPlayBit);
        } else if (command == 0x44 && i + 7 < length && m[i + 1] == 0x06 && m[i + 2] == 0x01) {
            SmpteTime t;
            // The mask drops the frame rate bits that share the hours byte.
            t.hours = m[i + 3] & 0x1F;
            t.minutes = m[i + 4];
            t.seconds = m[i + 5];
            t.frames = m[i + 6];
            t.subframes = std::min<UInt8>(m[i + 7], 79);
            // Stored relative to the song's start; a time before it becomes 0. A newer locate
            // replaces one still waiting.
            gPendingLocate.store(std::max<SInt64>(0, SmpteToSubframes(t) - gSmpteStart));
        }
        // Commands 40 to 77 carry a count of data bytes; the others stand alone.
        if (command >= 0x40 && command <= 0x77) {
            if (i + 1 >= length - 1) break;
            // A locate with count 6 moves i from 4 to 12, past the command, the count and the
            // data.
            i += 2 + m[i + 1];
        } else {
            ++i;
        }
    }
}

// Subframes from the song's start, or -1 when no locate waits; 0 is a real position.
SInt64 PendingMachineControlLocate() { return gPendingLocate.load(); }

void FollowMachineControl()
{
    if (gPendingLocate.load() < 0) return;
    if (gTransportRunning) {
        // The run stops first; the locate waits for the next idle pass after it.
        if (!(gClockFlags.load() & kClockStopBit)) TransportCommand(1, 0);
        return;
    }
    // Taking and clearing in one step keeps a locate that arrives afterwards for the next pass.
    // Without a current section the value taken is dropped.
    const SInt64 subframes = gPendingLocate.exchange(-1);
    if (subframes < 0 || !gCurrentSection) return;
    const SInt32 tick = SubframesToTicks(static_cast<SInt32>(std::min<SInt64>(subframes, 0x7FFFFFFF)));
    LocatePlayPosition(std::max<SInt32>(1, tick));
}

// Sends nothing itself. The next MmcEnsureMasterAssigned sends both the reset and the assignment
// again, and the next command skips the delay.
void ResetMachineControl()
{
    gPendingLocate.store(-1);
    gStrobed = false;
    gResetSent = false;
    gMasterAssigned = false;
    gAnySent = false;
}
