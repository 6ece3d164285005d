#pragma once
// Which files of a folder become jukebox songs, how each is classified, and the tags a song
// without any gets from the folders it lies in.

#include <string>
#include <vector>

#include "media/JukeboxList.h"
#include "media/SampleFormats.h"
#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacTypes.h"

struct JukeboxScan {
    SInt32 insertAt = -1;       // -1 appends; else grows by one per added song
    SInt64 threshold = 0;       // last-write time a file must reach (0: no filter)
    SInt32 added = 0;
    double totalSeconds = 0;    // running total of the list's time
};

// Walks a folder and four levels below it, adding every song not filtered out. Files that no
// reader takes are skipped silently. -43 when the folder is not there.
OSErr LoadJukeboxFolder(JukeboxList& list, const std::string& folder, bool replace, SInt64 threshold);
// Files and folders dropped on the list: a folder is walked as a folder load, a file taken alone,
// the songs inserted together at `position` of the play order (the end for -1 or a position past
// the songs shown). Stops at the first error, keeping the songs added before it; `added` counts
// them.
OSErr AddDroppedItems(JukeboxList& list, const std::vector<std::string>& paths, SInt32 position, SInt32* added);
// The decision about one file: 1 added, 0 skipped, or an error.
SInt32 ScanJukeboxFile(JukeboxList& list, JukeboxScan& scan, const std::string& path);
// Title, album and artist that are empty are taken from the path: the file's name (with its
// extension), its folder's name and the name of the folder above.
void FillTagsFromPath(JukeboxEntry& entry);
// The format, frames and rate of a file the program's own readers take (CAF, AIFF, WAV).
OSErr ProbeSongFormat(const std::string& path, AudioFormatInfo* format, SInt64* frames, float* rate);
// Size and times from the file system; false when the file is not there.
bool RefreshEntryFileInfo(JukeboxEntry& entry);
// The MPEG audio duration from the first frame header (and a Xing header) in the first 16 KB:
// seconds, 0 when no valid header is found; the bit rate in kbit/s in `bitRate`.
SInt32 EstimateMp3Duration(const UInt8* head, size_t headBytes, UInt64 fileSize, SInt32* bitRate);
