#pragma once
// The score's stream form: one score part (the score's own record, its page texts, lyric lines,
// fonts and lines) and one part per notation track (the track record, its staff record on every
// line, for track 0 the bars with their bar numbers, beat charts and jumpers, and the track's
// items of every bar). (The song keeps its notation in the record layout of
// notation/framework/NotationData.h, which stores its records one at a time through the
// converter below.)
//
// The parts are big-endian and canonical: no binding, link or address is stored, transient
// selection state is not, and records come in a fixed order, so the same score always gives the
// same bytes. Notes, rests, raw notes, ties, beams and tuplets are not stored: the notator makes
// them again from the track's notes. Every other kind is.
//
// Part layout:
//   0  tag ('NSCO' score part, 'NTRK' track part)   4  format version (1)
//   6  score part: 0; track part: the track's number
//   8  body length       12  CRC-32 of the body
//  16  body: the score part starts with the 84-byte score record; then records, each an i32 time
//      (ticks from the start of the score to the start of the item's bar; 0 outside bars) and the
//      record's image (binding 0, its length, type, fields).
//
// Reading checks every length, count and index against its record and part and refuses a damaged
// score with a result code, building nothing: -39 for damaged data, 103 for a newer format, 100
// when memory runs out.

#include "platform/toolbox/MacTypes.h"
#include "songdb/ByteOrder.h"

#include <memory>
#include <vector>

class CScore;
class CZelDoc;

constexpr OSType kScorePartTag = FourCharCode("NSCO");
constexpr OSType kTrackPartTag = FourCharCode("NTRK");
constexpr UInt16 kStoredScoreVersion = 1;
constexpr SInt32 kStoredPartHeader = 16;
// Result codes of reading.
constexpr OSErr kDamagedScoreErr = -39;
constexpr OSErr kNewerScoreErr = 103;

struct StoredScore {
    std::vector<UInt8> score;
    std::vector<std::vector<UInt8>> tracks;
};

// Writes the score's parts (after remapping its fonts with compaction).
OSErr WriteStoredScore(CScore& score, StoredScore* out);
// A new score for the document from stored parts; the parts are only read.
OSErr ReadStoredScore(CZelDoc* owner, const StoredScore& stored, std::unique_ptr<CScore>* out);

// The CRC-32 (IEEE) of bytes; the parts carry it over their bodies.
UInt32 ScorePartChecksum(const UInt8* bytes, size_t size);
// Puts the part's body length and checksum into its header (for parts made or changed by hand).
void SealStoredPart(std::vector<UInt8>* part);

// ---- Records one at a time (the notation data of the song's tracks and sections uses them too)
// Turns a record image between the machine's order and the stored big-endian order, checking that
// the record has the length its kind needs and that every field and counted part (texts, style
// runs, syllables, chart entries, bend points) lies inside it. False for a record that fails.
bool ConvertStoredRecord(UInt8* image, SInt32 length, Direction dir);
// The bar items that are stored (every kind the notator does not make again from the notes).
bool IsStoredItemType(UInt8 type);
// The image loses its transient state and gets its texts terminated.
void PrepareStoredRecord(std::vector<UInt8>* image);
// A span's end stays inside the score: its end bar offset is cut to the bars after its own.
void ClampStoredSpanEnd(std::vector<UInt8>* image, SInt32 barIndex, SInt32 barTotal);
// The start of every bar in score ticks as stored records give them: the first at 0, each next
// one after the ticks its bar holds (a pick-up bar counts what it holds).
std::vector<SInt32> StoredBarStarts(const CScore& score);
