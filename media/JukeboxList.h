#pragma once
// The jukebox's song list: one record per song, the play order (a permutation of the records in
// which the songs the search hides come last), and the saved order the search rebuilds it from.
// There is one jukebox per process; its list lives on the user-interface thread.

#include <string>
#include <vector>

#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacTypes.h"

// How a song is played.
enum : UInt8 {
    kJukeboxKindMovie = 1,     // opened through the movie layer when it was added
    kJukeboxKindPcm = 2,       // CAF, AIFF/AIFC or WAV read by the program's own readers
    kJukeboxKindOgg = 3,
    kJukeboxKindMp3Movie = 4,  // only lists of presets hold it
    kJukeboxKindWav = 5,
    kJukeboxKindFlac = 6,
    kJukeboxKindDecoder = 7,   // MP3 by its frame headers
};

// Bits of JukeboxEntry::flags.
enum : UInt8 {
    kJukeboxMarked = 0x01,
    kJukeboxHidden = 0x02,    // hidden by the search
    kJukeboxDisabled = 0x04,  // being moved to "Disabled" (never played)
};

// Longest title, artist and album (a length-prefixed 64-byte field in the preset file).
constexpr size_t kJukeboxTagChars = 63;
// Entry indexes are 16-bit: the list stops growing here.
constexpr SInt32 kJukeboxMaxEntries = 32767;

struct JukeboxEntry {
    std::string path;   // the full path (at most 255 bytes)
    UInt8 kind = 0;
    UInt8 flags = 0;
    UInt8 minutes = 0;
    UInt8 seconds = 0;  // 0:00: the duration is not settled
    std::string title, artist, album;
    SInt32 year = 0;
    SInt64 modified = 0;  // Windows file times (100 ns since 1601)
    SInt64 created = 0;
    SInt32 size = 0;      // -1 for a file of 4 GiB or more
    SInt32 bitRate = 0;   // kbit/s
    OSType fileType = 0;
};

struct JukeboxList {
    std::vector<JukeboxEntry> entries;
    std::vector<SInt16> order;  // the play order; its first `visible` values are shown and played
    std::vector<SInt16> saved;  // the play order after the last reordering
    SInt32 current = -1;        // play-order position of the current song
    SInt32 visible = 0;
    SInt32 sortColumn = 0;      // 0 plain list order, 1..10 a column
    bool changed = false;       // since it was last saved
};

// The sort columns.
enum : SInt32 {
    kJukeboxColumnNumber = 0,
    kJukeboxColumnTitle = 1,
    kJukeboxColumnArtist = 2,
    kJukeboxColumnTime = 3,
    kJukeboxColumnAlbum = 4,
    kJukeboxColumnCreated = 5,
    kJukeboxColumnModified = 6,
    kJukeboxColumnYear = 7,
    kJukeboxColumnSize = 8,
    kJukeboxColumnBitRate = 9,
    kJukeboxColumnFileType = 10,
    kJukeboxColumnCount = 11,
};

extern JukeboxList gJukebox;

SInt32 EntryCount(const JukeboxList& list);
// Appends the record and puts its index at `position` of the play order (-1: the end of it, or
// of its visible part when songs are hidden). The current position follows a song inserted
// before it. -108 when the list is full.
OSErr AddJukeboxEntry(JukeboxList& list, SInt32 position, JukeboxEntry entry);
// Removes one record; indexes above it come down by one.
void DeleteJukeboxEntry(JukeboxList& list, SInt32 index);
// Removes every marked record, last to first.
void RemoveMarkedEntries(JukeboxList& list);
void ClearJukeboxList(JukeboxList& list);

void BuildPlayOrder(JukeboxList& list);
void ShufflePlayOrder(JukeboxList& list);
// Sorts the visible songs by the sort column (`shuffle`: shuffles instead, sort column 0); the
// current song keeps being the current one.
void SortPlayOrder(JukeboxList& list, bool shuffle, bool reverse);
void ReversePlayOrder(JukeboxList& list);
// Mends an order read from a file into a permutation; false when it was not one.
bool ValidatePlayOrder(JukeboxList& list);

SInt32 EntryOfPosition(const JukeboxList& list, SInt32 position);
SInt32 PositionOfEntry(const JukeboxList& list, SInt32 index);
void SetCurrentPosition(JukeboxList& list, SInt32 position);

// Hides every song in which some word of `text` (blank-separated, any case) is found in none of
// title, artist and album; an empty text shows all. The play order keeps the saved order.
void FilterJukeboxList(JukeboxList& list, const std::string& text);

void MarkOnlyPosition(JukeboxList& list, SInt32 position);
void MarkRangeTo(JukeboxList& list, SInt32 position);
void MarkAllVisible(JukeboxList& list);
// Whether the song shown at a position is marked, and flipping its mark.
bool IsPositionMarked(const JukeboxList& list, SInt32 position);
void ToggleMarkAt(JukeboxList& list, SInt32 position);
SInt32 FirstMarkedPosition(const JukeboxList& list);
SInt32 SelectedOrCurrentPosition(const JukeboxList& list);

// Moves the marked songs to `position` of the play order (and next to the same neighbour in the
// saved order), together and in index order.
void MoveMarkedEntries(JukeboxList& list, SInt32 position);

// Type-ahead: the first song shown (in list order) whose title (its artist when the list is
// sorted by Artist, its album when sorted by Album) begins with `text`, in any case; its
// play-order position, or -1.
SInt32 FindTypeAhead(const JukeboxList& list, const std::string& text);

SInt32 TotalListSeconds(const JukeboxList& list);
SInt64 NewestModifiedTime(const JukeboxList& list);
// "3 of 12": the current position plus one (capped at the visible count; 0 with no current
// song) and the visible count.
std::string FormatPositionText(const JukeboxList& list);
// Stores a duration: whole minutes, and the rest rounded (never 0, so a song of two minutes
// shows 2:01 and 0:00 keeps meaning "not settled"). Nothing for a duration that is not positive.
void SetEntryDuration(JukeboxEntry& entry, double seconds);
// Minutes and two-digit seconds (3:07), or with `hours` two-digit hours first (00:03:07).
// `round` adds half a second first, and shows 1 for seconds that come out as 0 while more than
// half a second is left over the whole minutes.
std::string FormatJukeboxTime(double seconds, bool hours, bool round);
