#pragma once
// Recording of MIDI: a transport run during which the first input port's ring is drained into
// its record buffer (filtered by the record criteria, cut to the punch range, the count-off's
// early notes moved onto the downbeat), its SysEx collected beside it when the criteria take
// SysEx, and at its end the take is merged into the record track as one undoable edit. The punch range, the count-off and the record range that a
// recording start computes from them live here too.

#include "platform/toolbox/MacTypes.h"

// The punch range (ticks) and its flags.
extern SInt32 gPunchIn;
extern SInt32 gPunchOut;
extern UInt8 gPunchFlags;
constexpr UInt8 kPunchOn = 0x01;
constexpr UInt8 kPunchStopAtOut = 0x02;  // "Stop playing at punch out time"
constexpr UInt8 kPunchLightSteady = 0x08;
constexpr UInt8 kPunchHold = 0x10;
constexpr UInt8 kPunchPartial = 0x20;    // "Partial Track Recording"

// Record options: bit 4 overdub, bit 5 "Record Enables Automation Record". The count-off mode
// is the Transport window's gCountOffMode (0 "No CountOff", 1 "CountOff", 2 "Wait").
extern UInt32 gRecordOptions;
constexpr UInt32 kRecordOverdub = 0x10;
constexpr UInt32 kRecordEnablesAutomation = 0x20;
// Bars of count-off (0..15) before a recording starts and, in "CountOff" mode, before playback.
extern SInt32 gCountOffBarsBeforeRecording;
extern SInt32 gCountOffBarsBeforePlayback;
constexpr SInt32 kMaxCountOffBars = 15;

// Input quantize: each take, once merged, is quantized over the record range with these
// settings (the Record Play Setup's "Input Quantize...").
struct QuantizeSettings;
extern bool gInputQuantize;
QuantizeSettings& InputQuantizeSettings();

// Bits of gRecordFlags beside the criteria (midi/RecordBuffer.h).
constexpr UInt32 kRecordTempoCriterion = 1u << 6;
constexpr UInt32 kRecordStartedBit = 0x8000;
constexpr UInt32 kRecordPausedBit = 0x800;  // the Record Loop window's "Pause Recording"

// Record Loop (the Transport's switch, bit 0 of gTransportSwitches): the run cycles over the
// record range and each pass becomes a take on a track of its own ("Multiple take mode"), or
// is merged on top of the passes before it in the record track ("Song building mode", bit 7 of
// gTransportSwitches, or Overdub).
constexpr UInt8 kSwitchSongBuilding = 0x80;
// "tracks maximum when loop recording": takes in all, the record track the first.
extern UInt32 gMaxLoopRecordTracks;
bool IsRecordLoopOn();
// A recording with Record Loop runs: the transport cycles over its range.
bool IsLoopRecording();
// The take tracks of the loop recording running or last run, in take order.
UInt32 LoopTakeCount();
SInt32 LoopTakeTrack(UInt32 take);
// The take the pass now running records into (0 the record track).
UInt32 LoopTakeIndex();
// The take tracks still to be filled, the one recording now included (at least 0).
UInt32 RemainingLoopTakes();
// The last take: the one the pass before filled, or the one recording now once it holds events.
// -1 when there is none.
SInt32 LastLoopTakeTrack();
// The Record Loop window's commands: the last take plays or falls silent; the last take is
// rejected (its events go and the next pass records into its track again); recording pauses
// (what is played meanwhile is not kept) or goes on.
void ToggleLastTakeMute();
bool IsLastTakeMuted();
void RejectLastTake();
void SetRecordPaused(bool paused);
bool IsRecordPaused();

void SetPunchRange(SInt32 in, SInt32 out, UInt8 enabled);
// The punch range, punch on, "Stop playing at punch out time", "Partial Track Recording" and the
// record options word (the count-off mode in its bits 0..2, overdub) are kept in the
// preferences record: taken from it at start-up, written to it when they change.
void LoadRecordSettings();
// Switches > "Partial Track Recording": a recording without punch starts at the play position
// and, replacing, replaces only what it ran over.
void TogglePartialTrackRecording();
void MarkPartialTrackRecordingItem();
void StoreRecordSettings();
// The record criteria ("Record Criteria..."), kept in the preferences file beside the record.
void StoreRecordCriteria();
void LoadRecordCriteria();
bool IsPunchActive();
bool IsPunchRangeUsed();
bool IsOverdub();
// 0..2; 0 while the engine follows an external source.
SInt32 GetCountOffMode();
// Sets gPlayRangeStart, gPlayRangeEnd and gPlayPosition for a recording start; gives the tick
// the run starts from and the tick where it stops (0x7FFFFFFF: none).
void ComputeRecordRange(SInt32* start, SInt32* end);

// The Record request of the transport: starts a recording onto the current section's record
// track. Errors 7 (no record track) and 56 (archived track) stop it with their messages.
SInt32 BeginRecording();
bool IsRecording();
bool IsRecordingStarted();
// A tempo change made while a recording runs (the Transport's tempo slider and arrows): with
// the "Tempo Changes" criterion it is kept with the take and written into the conductor list
// when the take is finished.
void RecordTempoChange(SInt32 tick, UInt16 tempo);
// The same for the tempo followed from an external MIDI clock; called by the sync input's
// thread, handed to the take on the user-interface thread.
void RecordExternalTempoChange(SInt32 tick, UInt16 tempo);
// A SysEx message the program itself sends while a recording runs (a mixer control's template,
// the bytes after F0 through F7, named by the control): with the "SysEx" criterion it goes with
// the take of armed track `track` as if played in, at `tick` when that lies in the record range.
void RecordSysExMove(UInt8 track, SInt32 tick, const UInt8* data, UInt32 length, const char* name);
// Moves what the first input port queued into the record buffer (the record idle task).
void DrainInputToRecordBuffer();

// The play procedures of a recording.
void RecordDoneProc();
void RecordingProc();

constexpr SInt16 kNoRecordTrackError = 7;     // "No record track selected."
constexpr SInt16 kArchivedTrackError = 56;    // "Cannot perform that operation on an archived track."
constexpr SInt16 kNoRecordMemoryError = 6;    // "Not enough memory to record."
constexpr SInt16 kLoopRangeError = 109;       // "Please make a selection and try Loop Recording again."
