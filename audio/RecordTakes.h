#pragma once
// Recorded takes: while the transport records, every record-armed audio track's stream writes
// its input into a new file in the audio folder (the device callback fills block buffers, the
// engine worker writes them); when the run ends each file gets its final header and becomes a
// region of its track, placed where the recording started, in one undoable step.

#include "audio/RecordInput.h"
#include "platform/toolbox/MacTypes.h"
#include "shell/FileLayer.h"

// The record options: block buffers per stream (2 to 8) and the bytes of one (4 KB to 512 KB).
extern UInt32 gRecordBufferCount;
extern UInt32 gRecordBlockBytes;

constexpr OSErr kRecordNoTakeErr = -128;  // nothing was captured

// Before a recording starts: the folder the takes go to (the song's own folder for a saved
// song), asking the user for one when none can be written. False when none was chosen.
bool ChooseRecordFolder();

// The record-armed audio tracks of the current section.
SInt32 CountArmedAudioTracks();

// The range of the recording the transport starts: the run's start tick (where the count-off,
// if any, ends), and the ticks the take covers [rangeStart, rangeEnd) (rangeEnd 0x7FFFFFFF for
// no end).
void SetAudioRecordRange(SInt32 runStartTick, SInt32 rangeStart, SInt32 rangeEnd, bool countOff);

// Before the recording run starts its drivers: every stream of the run gets its file (the
// track's name in the audio folder, never over an existing file), the header with no samples,
// its block buffers and its punch window. 56 for an archived track, 49 when the track's audio
// has another rate, sample size or channel count than the input.
OSErr PrepareAudioRecording();

// After the recording run's drivers stopped: each stream's file is completed and becomes a take
// of its track (one undoable step for all of them); a stream that captured nothing leaves no
// file. The tracks that got a take are counted in *takes when given.
OSErr FinishRecording(SInt32* takes = nullptr);

// The active stream of a track of the current section, else its last stream; null when none.
RecordStream* FindRecordStreamForTrack(SInt16 trackNumber);

// Closes the stream's file. ReleaseRecordFile also frees its block buffers and, with
// deleteFile, deletes a file that did not become a take.
void CloseRecordFile(RecordStream* stream);
void ReleaseRecordFile(RecordStream* stream, bool deleteFile);

// Writes the header of a record file at the file's start: CAF, for `sampleBytes` of samples
// (0: the samples run to the end of the file).
OSErr CreateRecordAudioFile(FileHandle file, SInt16 channels, SInt16 bits, OSType code, UInt64 sampleBytes, float rate);
