#pragma once
// The settings of File > Export As Movie...: the frame rate, size and quality of the frames and
// the rate and channels of the sound, each "Current" (0: the movie's own) unless chosen. They are
// kept in the preferences as 'BMID' 152 "MovExSettings" and set in the Movie Settings dialog,
// which the export shows first while Alt (Option) is held.

#include <vector>

#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacTypes.h"

struct MovieExportSettings {
    SInt32 frameRate = 0;      // frames a second, 0: the movie's own
    SInt32 width = 0, height = 0;  // 0: the movie's own size
    SInt32 quality = 3;        // the frames' quantiser, 1 best to 31 least
    SInt32 soundRate = 0;      // 0: the movie's own
    SInt32 soundChannels = 0;  // 0: the movie's own, else 1 or 2
    bool operator==(const MovieExportSettings&) const = default;
};

constexpr ResID kMovieExportSettingsID = 152;
// The record: 'MExS', then the six values, each a big-endian signed 32-bit number (28 bytes).
constexpr size_t kMovieExportRecordSize = 28;
std::vector<UInt8> EncodeMovieExportSettings(const MovieExportSettings& s);
// Another size or tag, or a value out of its range, gives the defaults for it.
MovieExportSettings DecodeMovieExportSettings(const UInt8* bytes, size_t size);

// The settings in force: the preferences' record read at start-up, or those chosen since.
MovieExportSettings& GetMovieExportSettings();
// The Movie Settings dialog over the settings in force: OK keeps them and writes the record;
// `changed` says whether anything changed. userCanceledErr for Cancel.
OSErr MovieExportSettingsDialog(bool* changed);
