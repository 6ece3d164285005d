#pragma once
// The tag texts an MP3 export writes into its files, kept in the preferences as 'BMID' 154: a
// string list whose items 47, 58, 29 and 59 hold the title, the artist, the album and the year.
// A title of "%title" stands for the exported file's own name; an empty title means that no
// tags are written; an empty year, the year of the export.

#include <string>
#include <vector>

#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacTypes.h"

constexpr ResID kExportTagsResID = 154;
constexpr const char* kFileNameIsTitle = "%title";

struct ExportTagTexts {
    std::string title, artist, album, year;  // each at most 63 characters
    bool operator==(const ExportTagTexts&) const = default;
};

// The list: a big-endian item count, then each item as a length-prefixed string (items not
// named above are empty). Reading takes what a damaged list holds before the damage.
std::vector<UInt8> EncodeExportTags(const ExportTagTexts& tags);
ExportTagTexts DecodeExportTags(const UInt8* bytes, size_t size);
// This year's number as text: what an empty year stands for.
std::string CurrentYearText();
// The texts in force: those kept for this run (OK in the Preferences dialog), else the
// preferences resource fork's (empty texts when it has none). Writing keeps them too.
ExportTagTexts ReadExportTags();
void KeepExportTags(const ExportTagTexts& tags);
OSErr WriteExportTags(const ExportTagTexts& tags);
