#pragma once
// Playlists: the jukebox's song list saved as and loaded from a Windows Media playlist (a WPL
// file, an XML form of SMIL). The writer produces one fixed text layout; the reader only looks
// for the media entries, so it also reads playlists that other programs wrote, and resolves
// relative paths against the playlist's own folder.
//
// All text is UTF-8. Nothing is ever cut short: a text that does not fit its limit, or that no
// XML file can hold, fails the write, and a damaged or oversized file fails the read before the
// jukebox list is touched.

#include <string>
#include <string_view>
#include <vector>

#include "media/JukeboxList.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"

constexpr OSType kPlaylistFileType = 0x57504C20;  // 'WPL '

constexpr OSErr kPlaylistDamagedErr = -9603;   // a media entry that never ends, or a path that is not UTF-8
constexpr OSErr kPlaylistTooLargeErr = -9602;  // more bytes or songs than the jukebox takes
constexpr OSErr kPlaylistPathErr = -9601;      // a text no playlist can hold (not UTF-8, control characters)

// A playlist file is read whole; a larger one is refused.
constexpr UInt64 kMaxPlaylistBytes = 32u << 20;
// The longest title and path, in UTF-8 bytes.
constexpr size_t kPlaylistTitleLimit = 255;
constexpr size_t kPlaylistPathLimit = 259;

// Whether the text is valid UTF-8 without the control characters that XML cannot hold (tab,
// line feed and carriage return are allowed).
bool IsPlaylistText(std::string_view text);
// Ampersand, less-than, greater-than, double quote and apostrophe as decimal references of two
// digits ("&#38;", "&#60;", "&#62;", "&#34;", "&#39;"); everything else as it is.
std::string EscapeXmlText(std::string_view text);
// Writes prefix, the escaped text and suffix to the document file. kPlaylistPathErr for a text
// that IsPlaylistText refuses, kPathTooLongErr for one longer than `limit` bytes; nothing is
// written then.
OSErr WriteXmlTextItem(std::string_view prefix, std::string_view text, std::string_view suffix, size_t limit);
// Writes the playlist of the first `count` songs of the list's play order to the open document
// file, titled with the file's name without its extension.
OSErr WritePlaylist(const FSSpec* spec, const JukeboxList& list, SInt32 count);
// The Save dialog for a playlist (".wpl" is added to a name without it), then the file written
// beside its target and moved over it. -128 when cancelled; a failure is reported and leaves an
// older file of that name as it was.
OSErr SavePlaylistAs(const JukeboxList& list, const std::string& defaultName);

// Character references decoded: "&#" with decimal digits or "&#x"/"&#X" with hexadecimal ones,
// up to a semicolon, become that character in UTF-8; "&amp;", "&apos;", "&lt;", "&gt;" and
// "&quot;" their characters. A reference to 0 or to no character, an unknown name and an
// ampersand without its semicolon stay as written.
std::string DecodeXmlReferences(std::string_view value);
// The decoded value of every `<media src="...">` entry, in the file's order. Errors:
// kPlaylistDamagedErr for an entry without its closing quote, a value that is not UTF-8 or holds
// a zero byte, or a text with neither an entry nor a "<smil" element; kPlaylistTooLargeErr for
// more entries than a jukebox list holds. `sources` is empty after an error.
OSErr ReadPlaylistEntries(std::string_view text, std::vector<std::string>* sources);
// The path an entry names: an absolute one as it is, a relative one inside the playlist's
// folder; a path written with backslashes (another system's) is read with slashes when the file
// is not there as written. Dots are resolved by name.
std::string ResolvePlaylistPath(const std::string& folder, const std::string& source);

// The Open dialog for a playlist, the file read whole and its entries resolved to paths.
// -128 when cancelled; nothing is returned after any error.
OSErr ChoosePlaylistSongs(std::vector<std::string>* paths);
// Reads a playlist file: its entries resolved against its folder.
OSErr ReadPlaylistFile(const FSSpec* spec, std::vector<std::string>* paths);
// Adds the songs at the paths to the end of the list as the folder scan adds files; files that
// no reader takes are skipped. Goes on past a song that cannot be added and gives the first
// error with that song's path in `failedPath` (fnfErr for a file that is not there); stops when
// the list is full.
OSErr AddPlaylistSongs(JukeboxList& list, const std::vector<std::string>& paths, std::string* failedPath);
