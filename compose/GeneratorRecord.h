#pragma once
// The record a generated track carries (TrackRecord +272): the event list its takes were made
// from, up to nine take lists, the random states of every take and pass, a log entry per pass,
// and what auditioning, keeping, transposing and recording takes need.

#include "platform/toolbox/MacTypes.h"
#include "shell/RandomNumbers.h"
#include "songdb/SongRecords.h"

constexpr int kTakeCount = 8;
constexpr int kTakeSlots = 9;
constexpr int kMaxPasses = 6;
constexpr int kSilenceTake = 8;

struct GeneratorLogEntry {
    Handle text;          // zero-terminated text, owned by the entry
    UInt16 length;        // with the terminator
    UInt8 algorithm;      // slot of the algorithm table, 21 the lead generator's track log, 255 none
    UInt8 resultFlags;    // bit 0 ghost notes, bit 1 extra hits, bit 2 rides; bits 3-5 arpeggio rhythm
};
constexpr UInt8 kNoAlgorithm = 255;
constexpr UInt8 kTrackLogAlgorithm = 21;

struct TakeSeedBlock {
    RandomState take;
    RandomState passes[kMaxPasses];
};
static_assert(sizeof(TakeSeedBlock) == 140);

// One switch of a take recording.
struct TakeSwitch {
    SInt32 take;           // 0..7, 8 the source list, -1 silence
    SInt32 tick;
    SInt32 cycle;
    SInt32 transposition;  // semitones applied at the switch, 0 for a plain switch
};

struct TrackGeneratorRecord {
    Handle sourceList;
    SInt32 currentTake;     // 0..7 a take, 8 silence, -1 none
    SInt32 appliedTake;     // -1 none
    SInt32 trackLength;
    SInt32 trackNumber;     // -1 none
    SInt32 recordLoopStart;
    SInt32 recordLoopEnd;
    SInt32 lastSelectionStart;
    SInt32 lastSelectionEnd;
    SInt32 savedRecordValue;
    Handle takes[kTakeSlots];
    TakeSeedBlock takeSeeds[kTakeCount];
    GeneratorLogEntry passLogs[kTakeCount * kMaxPasses];
    UInt8 layeredTakes[kTakeCount];
    UInt8 drumNotes[16];
    UInt8 generating;
    SInt8 transposition;
    UInt8 takeInProgress;
    UInt8 restoreTakeZero;
    UInt8 requestedTakes;
    // Take recording: the copy of the source list it started from and its switch log.
    Handle recordingSource;
    Handle switchLog;
    // The seed blocks of earlier Generates (Previous 8).
    Handle seedHistory;
};

// The window's track (whose takes the window shows) and the Jam track; -1 none.
extern SInt32 gWindowTrack;
extern SInt32 gJamTrack;
// Set while a take recording runs (on the record of that track).
extern TrackGeneratorRecord* gRecordingRecord;
extern SInt32 gLoopCycleCount;

TrackGeneratorRecord* GeneratorRecordOf(TrackRecord* track);
TrackGeneratorRecord* CurrentGeneratorRecord();
TrackGeneratorRecord* GetOrCreateGeneratorRecord();
void ResetGeneratorRecord(TrackGeneratorRecord* record);
// Disposes a record handle with its take lists, logs and recording data (not the source list).
void DisposeGeneratorRecord(Handle record);
// With the track itself: the track keeps its source list, the record goes with its takes.
void DisposeTrackGeneratorRecord(TrackRecord* track);
// Before Undo or Redo exchanges a track with its kept copy: the takes in hand are given up (they
// share the track's lists, which move into the copy; the track plays its source list again) and
// the record, with its seeds and logs, is handed over to stay with the track that comes back.
Handle DetachGeneratorRecordForUndo(TrackRecord* track);
// A log entry of take t, pass p.
GeneratorLogEntry* PassLog(TrackGeneratorRecord* record, int take, int pass);
void AppendPassLog(GeneratorLogEntry* entry, const char* text);
const char* LogText(const GeneratorLogEntry* entry);

SInt32 FindGeneratedTake(Handle list);
void SetGeneratedTake(Handle list, SInt32 index);
void SetCurrentTake(TrackGeneratorRecord* record, SInt32 take);

// Flags of SelectTake.
constexpr UInt32 kSelectSetsPlayRange = 1, kSelectSkipRegeneration = 2, kSelectSkipTransport = 4,
                 kSelectPlayFromStart = 8;
void SelectTake(TrackGeneratorRecord* record, Handle* slots, SInt32 take, SInt32 tick, UInt32 flags);
void KeepTake(TrackGeneratorRecord* record, bool undoable, bool refresh);
void RestoreSourceList(TrackGeneratorRecord* record);
void ReleaseTakes(TrackGeneratorRecord* record);
// Before the current track changes or tracks are disposed: asks whether to keep the take in
// use. False when the user cancelled (nothing changed then).
bool ConfirmGeneratorTrackChange();
// Answers alert 510 in tests (1 OK, 2 Cancel, 3 Don't Save); null shows the alert.
using GeneratorConfirmAnswer = SInt16 (*)();
extern GeneratorConfirmAnswer gGeneratorConfirmAnswer;

void TransposeTakes(TrackGeneratorRecord* record, SInt32 semitones);
void OctaveCommand(SInt16 buttonId);

void SetRecordMode(bool on);
void LogTakeSwitch(SInt32 take, SInt32 transposition, SInt32 tick);
void FinishTakeRecording();

void RestoreTakeSeed(SInt32 take, TrackGeneratorRecord* record);
bool ParseSeedFromLog(Handle log, RandomState* out);

// Runs `step` with the record's track current, then restores the current track.
void WithRecordTrack(TrackGeneratorRecord* record, void (*step)(TrackGeneratorRecord*, void*), void* argument);
// Makes a list the current track's list, with the edit notifications.
void SetCurrentTrackList(Handle list);
