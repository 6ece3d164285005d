#pragma once
// The notation data the song keeps for the notation editor: what cannot be made again from a
// track's notes. A track's block holds its notation track record, its staff record on every line,
// for the first staff the bars whose bar line was changed and the bars' jumpers, and the staff's
// decorations (texts, crescendos, dynamics, expressions, symbols, glissandos); a section's block
// holds the score's page texts, lyric verses, fonts and lines.
//
// A block is a run of records, each a 32-bit time (score ticks of the start of the bar that holds
// the item; 0 for what lies outside bars) followed by the image of one score record: a 4-byte link
// slot (meaningless outside memory, written as 0), the image's 16-bit length, its type byte and
// the record's own fields. The next record follows the image. In the song file a block is
// big-endian; in memory it is in the machine's order.
//
// The old layout carries four more bytes between a record's time and its image, counted in the
// stored length. It is turned into the current layout as the song is read, so that every block in
// memory has one layout (see SwapNotationData in NotationBridge.h).
//
// Record kinds and how they are applied:
//   1 line: its space above (the 16-bit at 56) goes to line n, n counting the line records
//   2 a track's staff on line n (n counting the staff records): bytes 12 to 86 replace the
//     staff's, its clef and key at the line start (17, 18) kept
//   3 notation track: bytes 44 to 292 replace the track's, its clef and starting key kept; every
//     staff of the track takes its size percent (95) and its hidden switch (85); afterwards the
//     track takes the stored clef (92)
//   8 bar, first 46 bytes: the bar of the index at 8 takes the right bar line kind (the low four
//     bits of 13)
//   11 jumper: goes into the bar at its time
//   12 page text, 13 lyric verse, 39 font (number at 8, 32-byte name at 10): appended to the
//     score's arrays
//   any other bar item kind up to 38: a copy goes into the bar at its time, deselected, on the
//     staff being applied; bars are added at the end while the time lies past the last one
//   0 and kinds above 39 are invalid.

#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacTypes.h"

// Returned by SwapNotationRecords for a block that is not sound notation data.
constexpr OSErr kBadNotationDataErr = -4;
// Stored records carry 4 bytes of time before their image; the old layout 4 more.
constexpr SInt32 kNotationTimeBytes = 4;
constexpr SInt32 kOldNotationGap = 4;
// The largest stored record kind.
constexpr UInt8 kLastNotationKind = 39;

// The decorations of a staff that a track's block keeps: texts, crescendos, dynamics,
// expressions, symbols and glissandos (the notation of the notes leaves them in place too).
bool IsStoredDecorationKind(UInt8 type);

// A new block (machine order) of the current document's score: staff -1 the whole section (its
// page texts, lyric verses, fonts and lines), else that staff's data. With selectedOnly only the
// selected page texts and items, and no track, staff, bar or jumper records. None without a score
// or for a staff beyond the score's tracks (with a beep).
Handle ExtractNotationRecords(SInt16 staff, bool selectedOnly);

// Applies a block (machine order) to the current score. For the whole section (staff -1) the
// score's page texts, lyric verses and fonts are emptied first (without a block only the page
// texts and lyric verses are). False, with a beep and nothing applied, for a damaged block; false
// too when memory ran out (the score then holds what was applied up to there).
bool ApplyScoreNotation(Handle data, SInt16 staff);
// The records of the block at their times plus the offset (score ticks), onto the staff (-1 for
// the whole section's records).
bool ApplyNotationRecords(Handle data, SInt16 staff, SInt32 timeOffset);

// Turns a block between the machine's order and the file's big-endian order, in place, checking
// every record against the block and its kind (lengths, counts and texts inside the record). A
// block of the old layout is walked by its layout. noErr, or kBadNotationDataErr for a damaged
// block (which is then left half turned: its owner drops it).
OSErr SwapNotationRecords(Handle data, bool toFile, bool oldLayout);
// A block of the old layout (machine order) in the current layout: each record loses the four
// bytes before its image. False for a damaged block (left as it was).
bool ConvertOldNotationLayout(Handle data);
// Whether a block (machine order, current layout) is sound notation data.
bool NotationRecordsValid(Handle data);

// Moves the records at or after `from` (score ticks) by delta, except those outside bars (lines,
// staves, tracks, bars, page texts, lyric verses, fonts). A negative delta takes out the time
// from `from` to from - delta: the records inside it go, those after it move back.
void ShiftNotationRecords(Handle data, SInt32 from, SInt32 delta);

// The transcription mode a track's block keeps (byte 112 of its notation track record), 0 when
// it keeps none. A damaged block is disposed, the owner's handle cleared, with a beep.
SInt16 GetStoredTrackMode(Handle* data);
// The clef a track's block keeps, -1 when it keeps none (or is damaged).
SInt16 GetStoredTrackClef(Handle data);
