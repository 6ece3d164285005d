#pragma once
// Mixer values and mix automation playback: every engine channel plays with the volume, pan and
// aux sends of its mixer channel, taken when the run is built and whenever the mixer pushes a
// change, and with the mix automation points of its audio state: a time-ordered list of 16-byte
// records that ends with a record whose time is kAutomationEnd.

#include <cstddef>

#include "platform/toolbox/MacTypes.h"

struct EngineChannel;

// One mix automation point (in memory in the machine's byte order).
struct AutomationRecord {
    UInt32 time;          // 0: frames of the channel's timeline
    float parameter;      // 4: type 3 only
    UInt16 level;         // 8: types 1 and 4: 0..32768 (the low half of type 3's instance id)
    SInt16 pan;           // 10: types 2 and 5: 0..127 (the high half of type 3's instance id)
    UInt8 type;           // 12: kAutomation...
    UInt8 flags;          // 13: bit 0 ignored on playback
    SInt16 index;         // 14: send number (types 4, 5) or parameter number (type 3)
};
static_assert(sizeof(AutomationRecord) == 16 && offsetof(AutomationRecord, type) == 12);

enum : UInt8 {
    kAutomationVolume = 1,
    kAutomationPan = 2,
    kAutomationPlugin = 3,
    kAutomationSendLevel = 4,
    kAutomationSendPan = 5,
};
constexpr UInt8 kAutomationIgnored = 0x01;

// A plug-in point's plug-in: its place (0 the first) in the insert chain of the list's owner,
// held in the 32 bits of level and pan.
inline UInt32 AutomationPluginSlot(const AutomationRecord& r) { return UInt32(r.level) | (UInt32(UInt16(r.pan)) << 16); }
inline void SetAutomationPluginSlot(AutomationRecord* r, UInt32 slot)
{
    r->level = static_cast<UInt16>(slot & 0xFFFF);
    r->pan = static_cast<SInt16>(slot >> 16);
}
// A time at or above this ends a list (lists written here end with it; the song file's lists
// do too).
constexpr UInt32 kAutomationEnd = 0x7FFFFFFF;

// 0 when the master level is 0; unchanged at 4096 or more; else gain x level / 4096.
SInt32 ApplyMasterLevel(SInt32 gain);
// The pan law: up to 64 the left keeps the gain, above 64 the right does.
void PanGains(SInt32 gain, SInt32 pan, SInt32* left, SInt32* right);

struct MixerReading {
    SInt32 gain = 32768;
    SInt32 pan = 64;
    bool muted = false;
};
// The channel's mixer channel's values (the current track's when the channel has none).
MixerReading ReadMixerValues(const EngineChannel* channel);
// Binds a channel to its mixer channel: volume, pan, gains, output pair (-1: the mixer
// channel's) and sends. The channel is the given one, else the one the audio state points at.
void SyncEngineChannelFromMixer(SInt32 mixerIndex, Handle audioState, SInt32 outputPair, EngineChannel* channel);
// The channel's sends from its mixer channel; `live` (the channel plays) updates only the levels
// and pans of the sends it has.
void ReadMixerSends(EngineChannel* channel, SInt32 mixerIndex, bool live);
// The mixer's push: every engine channel bound to the mixer channel takes its volume, pan and
// send levels again (its output pair and the shape of its sends stay until the next run).
void PushMixerChannelToEngine(SInt32 mixerIndex);

// The first record at or after `time` (a negative time gives the first record, one beyond 32
// bits the terminator). The list must end with a terminator.
const AutomationRecord* FindAutomationRecord(Handle list, SInt64 time);
// The values in force at `time`: volume and pan in/out, send levels and pans (-1 where no record
// set one); the reached record is returned. With a channel that runs a plug-in chain (and the
// points played), each plug-in parameter's last point up to `time` is applied to its plug-in.
const AutomationRecord* ChaseMixAutomation(Handle list, SInt32* volume, SInt64 time, SInt32* pan, SInt32 sendLevels[9],
                                           SInt32 sendPans[9], EngineChannel* channel);
// Applies one record while playing; `framesLeft` frames of the buffer remain.
void ApplyAutomationRecord(EngineChannel* channel, const AutomationRecord* record, UInt32 framesLeft);
// Creates a missing list (the terminator alone) and opens a zeroed record at `position` (a
// negative position: before the terminator); *position advances past it.
OSErr InsertAutomationSlot(Handle* list, AutomationRecord** out, SInt32* position);
OSErr AppendAutomationRecord(Handle* list, SInt32* position, UInt32 time, UInt16 value, SInt16 pan, UInt8 type);
// Waits for the list's lock, then forgets the channel's cursor.
void StopChannelAutomation(EngineChannel* channel);
// The try-lock the audio side takes (never waiting) and its release.
bool TryLockAutomation(EngineChannel* channel);
void UnlockAutomation(EngineChannel* channel);
// Busses and the master: the points up to the end of this buffer apply, no audio moves.
void AdvanceAutomationWithoutAudio(EngineChannel* channel, UInt32 frames);
// The mixer's automation switch: bit 0 plays the points.
bool AutomationPlayed();
