#pragma once
// The ID3 tags of MP3 songs: title, artist, album and year, read when a song is listed and
// written back when one of them is edited in the Jukebox.

#include <string>
#include <vector>

#include "media/JukeboxList.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"

struct SongTags {
    std::string title, artist, album, year;  // each at most 63 characters; empty when missing
};

// The ID3v1 and ID3v2 tags of a file (a damaged tag gives what was read before the damage);
// missing frames give empty texts. -43 for an empty path or a file that cannot be read.
OSErr ReadId3Tags(const std::string& path, SongTags* tags);
// The same from the bytes at the head of a file (its ID3v2 tag) and its last 128 (an ID3v1 tag).
void ParseId3Bytes(const std::vector<UInt8>& head, const std::vector<UInt8>& tail, SongTags* tags);
// Sets the texts that are not empty (replacing the frames there were) and updates the tags the
// file had, ID3v2 when it had none; a title, artist or album longer than ID3v1 holds goes into
// ID3v2 as well. -61 when nothing could be written.
OSErr WriteId3Tags(const std::string& path, const SongTags& tags);

// The export tags (shell/ExportTags.h) written into an exported MP3: its own name (without the
// extension) as the title, the artist, the album and the year (the current one when none is
// set). Nothing is written while the export tags' title is empty.
OSErr TagExportedFile(const FSSpec* spec);

// Whether a song's tags are ID3 tags the program reads and writes (MP3 songs).
bool HasId3Tags(const JukeboxEntry& entry);
// The entry's title, artist, album and year written into its file's tags.
OSErr WriteEntryId3Tags(const JukeboxEntry& entry);
