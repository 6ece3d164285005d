#pragma once
// The plain entry functions through which the sequencer reaches the notation editor: they work
// on the one current document and its score and take plain numbers, strings and arrays of note
// records. Times are score ticks, 480 to a quarter; bars and staves count from 0.

#include "notation/framework/SequencerNotes.h"
#include "platform/toolbox/MacTypes.h"

#include <memory>
#include <string_view>
#include <vector>

struct CBarItem;
class CScore;
class CZelDoc;

// The current document and its score (none before the document is made).
extern CZelDoc* gScoreDoc;
extern CScore* gScore;

// The layout values a score is set up with and hands back for the song.
struct ScoreLayoutValues {
    SInt16 tempoMarkX = 0, tempoMarkY = 0;
    // The notation grid's duration code (0 whole ... 8 128th); 0 takes the default 5.
    SInt16 gridCode = 0;
    SInt16 layoutWords[3] = {0, 0, 0};
    SInt16 pageSetting = 0;
    // (staff size in points - 12) / 4 + 1; 0 keeps the preference.
    SInt16 staffSizeIndex = 0;
};

// The document becomes current (or none).
void SetCurrentScoreDocument(CZelDoc* doc);

// ---- Score set-up
// A fresh score of that many staves (at least 1) and bars (at least 1), empty, in 4/4 without
// key, the cursor on bar 0. False when memory ran out (the document then has no score).
bool SetUpScore(SInt16 tracks, SInt16 bars, const ScoreLayoutValues& values);
// The document's score goes (the document closes).
void EndScore();
// Negative n is n flats, positive n sharps: the key of the score at bar 0, else a key change at
// the bar's start on every track but a percussion track.
bool SetScoreKey(SInt16 bar, SInt16 key);
// The metre of the bar and the bars after it up to the next bar whose metre differed (every
// bar to the end from bar 0).
bool SetScoreMeter(SInt16 bar, SInt16 beats, SInt16 unit);
constexpr UInt8 kPercussionClef = 11;
// 0 treble, 1 bass, 11 percussion: the track's clef and its staff's on every line. The
// percussion clef makes it a percussion track (its notes placed by its drum map, its range up to
// 127); any other clef makes a percussion track a normal one again.
bool SetScoreClef(SInt16 staff, UInt8 clef);
void SetScoreTrackName(SInt16 staff, const char* name);

// An entry of a percussion staff's map: the note, its note head and staff position, and the
// drum's name.
struct ScoreDrumEntry {
    UInt8 note;
    UInt8 head;
    SInt8 position;
    UInt8 unused;
    char name[32];
};
constexpr SInt16 kMostScoreDrums = 16;
// The staff's percussion map becomes these notes (at most 16) with their heads and positions,
// and its notes follow the map.
bool SetScoreDrumMap(const ScoreDrumEntry* entries, SInt16 count, SInt16 staff);
// Deletes every visible chord symbol text (texts of the chord kind) of the score; gives how many.
SInt32 RemoveScoreChordTexts();
// A chord symbol text at a score time (ticks from the start of bar 0): it stands over the
// staves in the bar that holds the time, at that time, and the cursor goes there. False when the
// time lies beyond the score or the bar could not take it.
bool AddScoreText(std::string_view text, SInt32 scoreTime);
// Lays out every page; the score's layout is drawn afresh.
bool LayOutScore();

// The grid of a duration code (0 to 8: 3840 down to 15 ticks).
SInt16 GridTicks(SInt16 code);

// ---- Notes
// The staff's notes become those of the records (sorted by start): its notes and rests of before
// go (key changes, tempo marks and stored decorations stay), the records become raw notes in the
// bars that hold their starts, notated. False when a note starts at or after the end of the last bar or
// the notator fails; the staff then keeps the notes added so far.
bool NotateScoreTrack(SInt16 staff, const SequencerNoteRecord* records, SInt32 count, SInt16 mode);

// ---- Selected notes
// A note record's flag that the sequencer selected the note.
constexpr UInt8 kNoteRecordSelected = 0x80;
// Marks selected the heads of the staff that the records play (start, pitch and velocity; a
// head that continues a tie goes with the record it continues) and their notes; without keep,
// every earlier selection of the score is cleared first. Gives the heads selected.
SInt32 SelectScoreNotes(SInt16 staff, bool keep, const SequencerNoteRecord* records, SInt32 count);
// Clears every selected note and head of the score.
void ClearScoreSelection();
// The note records of a note's heads (bar start plus the item's time plus each head's onset).
std::vector<SequencerNoteRecord> NoteRecordsOfItem(const CScore& score, SInt32 bar, const CBarItem& note);

