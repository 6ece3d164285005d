#pragma once
// The sequencer's half of the bridge to the notation editor: it starts the editor over the
// sequencer's Notation and Lyrics windows, decides which tracks become staves, converts the
// song's ticks to the score's 480 to a quarter, hands each track's notes to the notator, rebuilds
// the score when the song changed under it (never on a keystroke: at the Notation window's next
// paint), and hands the window's messages to the editor's window.

#include "notation/framework/SequencerNotes.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/WinTypes.h"

#include <functional>
#include <string>
#include <vector>

struct SectionHeader;
struct TrackRecord;

// The score no longer matches the song: 1 after a section change, 2 after an undo, a length
// change, new tracks or a track's edit. The next paint of the Notation window rebuilds it.
void InvalidateScoreWindows(UInt8 reason);
// After the conductor's tempo, metre, key or markers changed: the score is built again at the
// Notation window's next paint (its bars, and the notes in them, follow the new metre and key).
void ScoreConductorChanged();
// How often the score was invalidated.
extern UInt32 gScoreInvalidations;
// 0 the score matches the song, else the reason of the rebuild that is due.
extern UInt8 gScoreStale;
// Set after a successful rebuild, cleared by an invalidation.
extern bool gScoreBuilt;
// Rebuilds run so far (the cost is measured in bench/, the count shows when they run).
extern UInt32 gScoreRebuilds;

// The notation module's document data, kept for the song file (null when there is none).
extern Handle gNotationDocumentData;

// Starts the notation editor on its first use: the application over the Lyrics window's port,
// then the document with its window over the Notation window's port, then the score from the
// current section. Later calls do nothing. False when the editor is not (or could not be)
// started; a failed start leaves nothing behind, and the next call tries again.
bool OpenScoreWindows(GrafPtr lyricsPort, GrafPtr notationPort);
// True once the document and its window exist.
bool IsScoreReady();
// Ends the document and the application (quitting).
void CloseScore();
// A message of the Notation window that the editor's window takes (paint, scroll bars, size,
// the page keys); true when it was taken, false when the sequencer's own handling runs.
bool HandleScoreWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The messages of a floating tool palette window (its paint, its clicks and its closing); false
// for any other window.
bool HandlePaletteWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The cursor for the pointer at a client point of the Notation window (a notation cursor id, by
// the current tool and what lies under the pointer), or -1 when the point is not over the pages;
// the second form also sets it (false when it did not).
SInt16 ScoreWindowCursorAt(HWND window, Point at, bool shift, bool option);
bool SetScoreWindowCursor(HWND window, Point at, bool shift, bool option);
// A press at a client point of the notation window: its tool bar's buttons take it; false when
// the point is not on the bar.
bool ClickToolBarAt(HWND window, Point at, UInt16 modifiers);
// Runs a sequencer command in the score: 1 to 5 beam, transcribe, slur, tie, justify; 100
// Page Setup, 101 Print, 102 select all, 103 Clear, 104 set up the current track's staff, 105
// to 107 cut, copy, paste, 108 to 110 text alignment. Any other command does nothing.
SInt16 DoScoreCommand(SInt16 command);
// A notation command to the current document (text alignment to the command target).
void SendScoreCommand(SInt32 command);
// Idle time while the Notation window is in front: the caret blinks.
void ScoreIdle();
// One zoom step of the document's scale, in or out.
void ScoreZoom(bool in);
// The notes of a staff chosen in the score become the sequencer's selection: mode 0 replaces
// the selection, 1 adds to it, 2 adds without clearing the track's events. The track of the
// staff becomes current and selected; each record's note (its start and key, found within two
// song ticks after the record's tick) is selected; with bar1 at 0 or more the time selection
// takes the range (bar, time pairs in score ticks) and the notes, and the play position moves to
// its start. False when no track has the staff.
bool SelectTrackNotesFromScore(SInt16 mode, SInt16 staff, const SequencerNoteRecord* records, SInt32 count, SInt32 bar1,
                               SInt32 time1, SInt32 bar2, SInt32 time2);
// The score's edit of notes goes back to the staff's track, as one undoable track edit: each
// match record names a note of the track (its start and key, found within two song ticks after
// the record's tick). Modify (new records given): a matching note that is selected takes the new
// record's key, duration and spelling and is deselected; the score already shows the change, so
// it is not notated again. Delete (no new records): the first matching note goes, and the score
// follows from the song at its next paint. False when nothing was done (no records, no track
// with the staff, or a track without events).
bool EditTrackNotesFromScore(SInt16 staff, const SequencerNoteRecord* match, const SequencerNoteRecord* replacement,
                             SInt32 count, bool modify);
// The notes of one staff that a deletion takes from its track.
struct ScoreStaffNotes {
    SInt16 staff = 0;
    std::vector<SequencerNoteRecord> notes;
};
// A deletion in the score as one undoable edit of the song over the staves' tracks: the song
// keeps the tracks with the score's notation as they stand, the notes go from the tracks, then
// scoreEdit changes the score's own items, and the score is stored in the song again. The song's
// Undo gives both back. False when the score is not ready or the song could not keep the edit
// (nothing changed).
bool DeleteFromScoreAsSongEdit(const std::vector<ScoreStaffNotes>& staves, const std::function<void()>& scoreEdit);
// A drag or a tool of the score changed notes: on each staff the notes of `before` (each found
// by its start and key) go from the staff's track and those of `after` come in their place
// (lists of one length are pairs: a note not found keeps its replacement out), on the channel of
// the first note taken (else the track's), as one undoable edit of the song over the tracks; the
// staves are notated again from the song. With `before` empty it is an insertion. False when
// nothing was done.
struct ScoreStaffReplacement {
    SInt16 staff = 0;
    std::vector<SequencerNoteRecord> before, after;
};
bool ReplaceTrackNotesFromScore(const std::vector<ScoreStaffReplacement>& staves);
// Modify mode with both lists sorted by start.
bool ModifyTrackNotesFromScore(SInt16 staff, const SequencerNoteRecord* before, const SequencerNoteRecord* after,
                               SInt32 count);
// Sounds a pitch on the song track of a staff, on the track's channel and output, until the same
// call with velocity 0 stops it; a velocity of 128 or more takes the sequencer's default
// velocity. Nothing when no track has the staff.
void AuditionSequencerNote(SInt16 staff, SInt16 pitch, SInt16 velocity);
// After a sequencer edit of a track: the selected tracks (and the current one) are notated again
// at the Notation window's next paint; a current track without a staff makes the whole score
// stale. Always true.
bool NotifyScoreTrackEdited();
// 2 while tracks wait to be notated again.
extern UInt8 gScoreTracksEdited;
// Re-notations of edited tracks so far (a full rebuild is counted in gScoreRebuilds).
extern UInt32 gScoreTrackRenotations;
// Notates the tracks that NotifyScoreTrackEdited marked (the Notation window's paint runs it);
// 0 on success.
SInt32 NotateEditedTracks();

// After the sequencer's selection changed: the notes selected on its selected tracks become the
// score's selection (nothing while the score is stale: its rebuild selects them).
void SyncScoreSelection();
// The sequencer's play position goes to a bar and time (score ticks) of the score.
void LocateSequencerAtScoreBar(SInt16 bar, SInt32 time);
// ---- Following the playback
// A song tick as a bar (from 0) and a time in it at 480 to the quarter; on a looped current
// track the tick is first folded into the track's loop.
void TickToScoreBarTime(SInt32 tick, SInt32* bar, SInt32* time);
// While the song plays: the play marker stands on the beat that plays, and the page that holds
// it is shown (unless following is switched off). True when the marker or the page moved.
bool FollowScorePlayback();
// The marker goes (the transport stopped or another window follows).
void ResetScorePlayback();
// The sequencer located to a song tick: the score shows the page of that bar and the cursor
// goes to the bar (the sequencer is not located again). Nothing while the score is stale.
void ShowScoreAtTick(SInt32 tick);

// The document, once the editor is ready (else none).
class CZelDoc* CurrentScoreDocument();

// ---- Rebuilding
// The whole score from the current section: one staff for every notatable track (the others
// get no staff), its key and metre, every track's notes notated, all pages laid out. 0 on
// success, -108 when memory ran out or the notator failed.
SInt32 RebuildScore();
// The same for the current document, window or none (RebuildScore also draws it again).
SInt32 BuildScoreFromSection();

// The score's layout into the song, before it is saved: the section's notation slot gets the
// score's page texts, lyric verses, fonts and lines, the track of each staff that staff's
// notation (NotationData.h), and the section header the grid, page arrangement and staff size.
// Nothing while the score is stale (the song keeps what it stored before) or when its staves no
// longer match the song's tracks; memFullErr, the song unchanged, when a block cannot be made.
OSErr StoreScoreInSong();

// ---- The notation data of the song
// Whether the current section's notation data, or the whole song's, is of the old layout.
bool IsNotationOldLayout();
void ClearNotationOldLayoutFlag();
// Turns a stored notation block between the file's order (direction 1 to it, 0 from it) and
// the machine's; from the file a block of the old layout also takes the current one. noErr, or
// kBadNotationDataErr for a damaged block.
OSErr SwapNotationData(Handle data, SInt16 direction);
// A notation block just read from the song file made ready for memory (a track's block of an
// old form may start with a zero word, which goes). False for a damaged block: its owner drops it.
bool ReadStoredNotation(Handle data, bool trackBlock);
// The score's notation data of a staff (-1 the whole section); none without a score.
Handle ExtractNotationData(SInt16 staff, bool selectedOnly);
// Insert Time (a positive delta) or Delete Time (negative) in song ticks at the time
// selection's start: the track's stored notation follows, and the score is built again.
void ShiftScoreNotation(Handle data, SInt32 songTickDelta);

// The song header's notation slot holds the document's print record. Saving: a copy of the
// record while the score is built (none otherwise, and the song keeps the record it brought).
// Loading: a copy of the song's record becomes the document's (an unreadable one is refused and
// the document keeps its own), and the pages are laid out on its paper. Gives the copy, or none.
Handle ScoreSongSlot(Handle record, bool saving);

// A chord symbol of the song (a chord marker's name at its tick) as a text over the score's
// staves at the tick's bar and time; false when the tick lies beyond the score.
bool AddScoreChordText(const std::string& name, SInt32 songTick);
// The song's chords become the score's chord symbols: those it had go, one text for each chord
// comes in, and the score is stored in the song. Gives how many were placed, -1 when the score
// is not open.
struct ScoreChord {
    std::string name;
    SInt32 tick = 1;
};
SInt32 SynchronizeScoreChords(const std::vector<ScoreChord>& chords);

// The current track's name goes to its staff (the status bar shows it), while the score is
// built and the track has a staff.
void UpdateScoreTrackName();

// The section's part of the score (page texts, lyric verses, fonts, lines) into the song, while
// the score is built (a score waiting to be built again leaves what the song holds).
void StoreSectionNotation();
// A notice from the notation side. 1: the song is marked changed and the sequence windows are
// drawn again; 3: the song is marked changed and takes the section's part of the score; 7: the
// song takes the section's part of the score; 4: the score's layout goes into the song, the
// windows are built again and the song is marked changed; 5: the layout goes into the song;
// 6: the Graphic Editor comes to the front showing the current track at the play position.
// Any other code does nothing.
void ScoreNotify(SInt16 code);

// The song's undo of a notation edit: the document's undo of its kept task (the runs are
// counted).
void RunNotationUndo();
extern UInt32 gNotationUndoRuns;
// The editor's score goes into the song before an undo snapshot or an exchange.
void StoreNotationScore();

// Song ticks (tick 1 the start) to score time and song durations to score durations, at the
// song's resolution, rounded half away from zero.
SInt32 SongTickToScoreTime(SInt32 tick, SInt32 ppq);
SInt32 SongDurationToScoreTime(SInt32 duration, SInt32 ppq);
// The section's key byte as sharps (positive) or flats (negative).
SInt16 SectionKeyAccidentals(UInt8 keyByte);
// The clef of a track from its notes: bass (1) when their average key is below 58, else treble
// (0); percussion (11) for a track shown in a drum lane.
UInt8 ChooseTrackClef(const TrackRecord& track, const std::vector<SequencerNoteRecord>& notes);
// The note head and staff position of a master drum kind on a percussion staff (0 and the
// middle line for a kind the tables do not know).
void DrumStaffPlace(UInt8 kind, UInt8* head, SInt8* position);
// The drum map of the staff's track (at most its first 16 rows) becomes the staff's percussion
// map: each key with its drum's head, staff position and name.
void SendDrumNamesToScore(SInt16 staff);
// Whether a track gets a staff: never an audio track; one with events always; one without only
// when the section has more than one track record, it has no name and it is not rendered audio.
bool IsTrackNotatable(const TrackRecord& track, UInt16 recordCount);
// The note records of a track's notes that start before the end (score ticks), in list order.
std::vector<SequencerNoteRecord> TrackNoteRecords(const TrackRecord& track, SInt32 ppq, SInt32 endScoreTime);
