#pragma once
// External sync and time code: MIDI clock, Start, Continue, Stop and song position sent to the
// synced outputs; incoming MIDI clock with song position and MIDI Time Code followed by the
// engine; and the SMPTE arithmetic (subframes, 1/80 of a frame; drop-frame time).

#include <atomic>

#include "midi/MidiClock.h"
#include "midi/MidiMessages.h"
#include "platform/toolbox/MacTypes.h"

struct SyncState {
    std::atomic<bool> started{false};   // Start or Continue received, or the time code locked
    std::atomic<bool> running{false};   // the source has been found running
    std::atomic<bool> playing{false};
    std::atomic<bool> timeCodeSeen{false};
};
extern SyncState gSyncState;

struct SmpteTime {
    UInt8 hours = 0;     // bits 0-4 hours (bits 5-6 the rate as sent in time code)
    UInt8 minutes = 0;
    UInt8 seconds = 0;
    UInt8 frames = 0;
    UInt8 subframes = 0;
};

extern SInt32 gSmpteStart;          // the document's SMPTE start in subframes
extern UInt8 gSendSongPosition;     // "Send Song Position to Synced Devices"
extern UInt8 gMtcLockCount;         // consecutive jumps tolerated before syncing to them
extern UInt8 gFollowTempo;          // incoming clock's tempo is followed

// Conversions. SplitSmpteTime adds the SMPTE start; SmpteToSubframes does not subtract it.
void SplitSmpteTime(SInt64 subframes, SmpteTime* out);
SInt64 SmpteToSubframes(const SmpteTime& time);

// Clock out.
void SendSongPosition(SInt32 ticksPastSixteenth, SInt32 sixteenths);
void SendStartOrContinue();
bool FollowsMidiClock();

// Clock in.
void ReceiveMidiClock(UInt8 byte);
SInt32 SongPositionToTicks();
// The song position last received (sixteenths).
SInt32 ReceivedSongPosition();
bool MidiClockSyncFilter(const MidiMessage& message);

// Time code in.
void ReceiveMTC(UInt8 byte);
bool MtcSyncFilter(const MidiMessage& message);
void MtcSyncToPosition(SInt64 subframes);
void StartMtcLock();
SInt64 LastMtcPosition();
// The frame-rate code (0..3) the incoming time code carries, -1 before any full frame.
int IncomingTimeCodeRate();

// The sync filter of the sync input: true when the message was taken.
bool ExternalSyncFilter(const MidiMessage& message);

// Following a reference time (16.16 milliseconds) from the audio side or a movie: a reference
// that moves backwards is ignored, and twice by more than `limit` milliseconds stops playback.
void FollowReferenceTime(SInt32 limit, SInt64 reference, bool movie);
void ResetReferenceFollowing();
void SetSyncStartTime(SInt64 milliseconds1616);
void BeginAudioSync();
void AudioSyncTick();
void QuickTimeSyncTick();

TickRoutine SelectSyncTickProvider(UInt32 syncMode, bool followAudio = false);
void ResetExternalSync();
