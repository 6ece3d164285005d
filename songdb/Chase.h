#pragma once
// MIDI data chasing: before playback starts inside a song, the programs, controllers, pitch
// bend, aftertouch and (optionally) SysEx messages that the tracks hold before the start are
// collected, the last value of each kind per output, and sent in time order, so the
// instruments are in the state the song would have left them in.

#include "platform/toolbox/MacTypes.h"
#include "songdb/SongRecords.h"

struct MidiMessage;
using PortSendRoutine = void (*)(MidiMessage* message, UInt8 port);

// The option word: bit 0 chasing on; bit 1 every program change is sent, not only the last;
// bit 2 on play; bit 3 on record; bit 4 always set by the dialog; bits 10 to 14 the channel
// event kinds 0xA0 to 0xE0 (a kind s is chased when bit s >> 4 is set); bit 15 SysEx.
extern UInt16 gChaseFlags;
// Sixtieths of a second added per SysEx message to its sending time.
extern UInt16 gChaseSysexDelay;
// While SysEx is chased, every controller event in this range is sent, not only the last.
extern UInt8 gChaseAllLow;
extern UInt8 gChaseAllHigh;
// Added to event times while chasing (the offset of a sub-section being chased), and the time
// no chased event reaches.
extern SInt32 gChaseTickOffset;
extern SInt32 gChaseLimit;

constexpr UInt16 kChaseDefaultFlags = 0xFC1D;
constexpr UInt16 kChaseOn = 0x0001;
constexpr UInt16 kChaseAllPrograms = 0x0002;
constexpr UInt16 kChaseOnPlay = 0x0004;
constexpr UInt16 kChaseOnRecord = 0x0008;
constexpr UInt16 kChaseSet = 0x0010;
constexpr UInt16 kChaseSysEx = 0x8000;

// Chase modes: on play, on record (forced while the clock records), always.
constexpr int kChasePlay = 0;
constexpr int kChaseRecord = 1;
constexpr int kChaseAlways = 2;

// Collects what the current track holds before `time` for its output (or each output layer of
// its mixer channel). Gives the first event at or after the time, where playback goes on.
SeqEvent* ChaseTrack(SeqEvent* events, SInt32 time, int mode);
// Sends what was collected since the last call, bucket by bucket in time order, then waits
// `delay` sixtieths of a second when anything was sent. resetMixer also resets the mixer
// channels' chased state (not kept by the mixer yet).
void SendChasedEvents(UInt16 delay, bool resetMixer);
// The chase of a playback start: every track of the section chased up to `start`, then sent.
// Nothing happens at the section's start or when chasing is off.
void ChaseSectionAt(SectionHeader* section, SInt32 start);

// The wait after a SysEx message of `length` bytes, in milliseconds.
UInt32 ChaseSysExWait(UInt32 length);

// The MIDI Data Chasing dialog (Setup menu).
void OpenChaseOptions();
// The option word the dialog's OK makes of its boxes: bit 4 always, the kinds, on play and on
// record, all program changes, and chasing on when a kind and on play or on record are ticked.
UInt16 ChaseFlagsFromChoices(bool onPlay, bool onRecord, const bool kinds[6], bool allPrograms);
// The options in the preferences record (the flags and the SysEx delay).
void LoadChaseOptions();
void StoreChaseOptions();
