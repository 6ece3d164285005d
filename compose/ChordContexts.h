#pragma once
// The harmony of a generation run: one ChordContext per chord marker reaching into the time
// selection, each with the scale its notes follow (the marker's own, a default, the blues scale
// of a I-IV-V song, or one chosen from the scale list), the lead generator's instructions of the
// markers (density, source track, method, music code), and a readable summary of it in the
// details log. Also the details log's append routine and the small context routines the master
// generator uses.

#include "compose/GeneratorRecord.h"
#include "compose/GeneratorState.h"
#include "platform/toolbox/MacTypes.h"
#include "songdb/SongRecords.h"

// The run's contexts in time order (null when there is no harmony); gContextsEnd (PhraseFitting.h)
// is one past the last of them.
extern ChordContext* gChordContexts;
// How many contexts gChordContexts holds.
extern SInt32 gChordContextCount;

// ChordContext::flags written by the builder (some of them are read under other names by the
// fitting and the generator: see PhraseFitting.h and GeneratorState.h).
constexpr UInt16 kContextDefaultScale = 0x0001;  // the default scale was applied
constexpr UInt16 kContextMarkerScale = 0x0002;   // the scale comes from the marker
constexpr UInt16 kContextSourceTrack = 0x0004;   // a source track is set (a track-sync region)
constexpr UInt16 kContextMusicRegion = 0x0008;   // the marker asks for the music-code motif
constexpr UInt16 kContextFindTaken = 0x0010;     // the "Find" chance was taken
constexpr UInt16 kContextAvoidRegion = 0x0020;   // the marker begins a turnaround
constexpr UInt16 kContextBluesScale = 0x0040;    // the blues scale of a I-IV-V song
constexpr UInt16 kContextChordAsScale = 0x0100;  // the scale was replaced by the chord itself
constexpr UInt16 kContextMarkerBit0 = 0x0200;    // the marker's "Transpose To Chord"

// ChordContext::scaleId when the scale has no entry in the scale list.
constexpr UInt8 kNoScaleId = 0x80;
constexpr UInt16 kBluesScaleMask = 0x4E9;
constexpr UInt16 kNoDefaultScale = 0xFFF;

// Builds gChordContexts for the time selection from the current section's markers (any earlier
// contexts are freed first). measureGaps > 0 measures the first-note gap of every context with a
// source track, keeping gaps longer than measureGaps; log non-null receives the summary;
// defaultScaleMask kNoDefaultScale gives no default scale; tweak allows the random replacement
// of a chosen scale by its chord; followKeyChanges takes each context's key from the conductor.
// Gives the number of contexts (0: no harmony, nothing to generate).
SInt32 BuildChordContexts(SInt32 measureGaps, GeneratorLogEntry* log, UInt16 defaultScaleMask, bool tweak,
                          bool followKeyChanges);
void FreeChordContexts();

// Moves *cursor forward to the context that holds tick: the first whose end lies after tick and
// where tick lies before its start or in its first half (tick - start <= end - tick), so a tick
// in the second half of a context already selects the next one. Never moves backwards nor past
// the last context.
void AdvanceChordContext(ChordContext** cursor, SInt32 tick);

// Appends text to a details log (gCurrentLogEntry for the one-argument form): the text handle
// starts at 4096 bytes and grows by 2048; 0 without a log, memFullErr (the old text kept) when
// it cannot grow.
OSErr AppendToDetailsLog(GeneratorLogEntry* log, const char* text);
OSErr AppendToDetailsLog(const char* text);

// The track a source-track context follows (0-based): its stored track, or one picked among the
// drum tracks and stored; -1 when there is none.
SInt32 ChordContextSourceTrack(ChordContext* ctx);
// The distance from the context's start to the first note of its source track before its end,
// kept in firstLength when it exceeds minimumGap, else firstLength 0.
void MeasureFirstNoteGap(ChordContext* ctx, SInt32 minimumGap);
// Makes track (0-based; -1 the drums) the context's source when it has none yet, is no
// music-code region and the track is not the current one; measures the first-note gap when
// measureGap > 0. Then stores method (a marker's method byte: 0 none, else the method + 1; the
// Track Sync method only when the track was set). True when the track was set.
bool SetContextSource(ChordContext* ctx, SInt32 track, SInt32 measureGap, UInt8 method);

// PhraseRecord::runFlags bits that say which music-code part the phrase may stand in.
constexpr UInt8 kRunPartFlags = 0x18;
// Whether a context refuses a phrase: see the .cpp for the order of the rules.
bool ContextRefusesPhrase(const PhraseRecord& phrase, const ChordContext& ctx, bool strict);

// The slot (0..7) of mask among the eight override masks, -1 when none holds it.
int OverrideMaskIndex(const FU16 masks[8], UInt16 mask);
// pitch moved by octaves into the settings' part range, then kept within 0..127.
SInt32 ClampToPartRange(SInt32 pitch);
// The share of each override mask in the context's scale (seen from the chord root) as eight
// percentages summing to 100 (all 0 when no mask shares anything).
void WeighOverrideMasks(const PhraseRecord& phrase, const ChordContext& ctx, UInt8 result[8]);
