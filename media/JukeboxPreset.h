#pragma once
// Jukebox preset files (type 'MJP '): a whole song list with its play order, sort, column,
// colour and font settings, so that a list comes back without scanning its folders again. The
// jukebox's state between runs is kept in a file of the same format.

#include <string>
#include <vector>

#include "media/JukeboxList.h"
#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacTypes.h"

constexpr OSType kJukeboxPresetType = 0x4D4A5020;  // 'MJP '

// The jukebox option bits of the preferences word (byte 1 the low byte, byte 2 the high one).
enum : UInt16 {
    kJukeboxFastScan = 0x0001,
    kJukeboxAutoSize = 0x0002,
    kJukeboxReshuffle = 0x0004,
    kJukeboxRememberFolder = 0x0008,
    kJukeboxReverseSort = 0x0010,
    kJukeboxListChanged = 0x0040,
    kJukeboxOverallLoop = 0x0080,
    kJukeboxStateLoaded = 0x0100,
    kJukeboxHighlightPlaying = 0x0200,
    kJukeboxSleepTimer = 0x0400,
    kJukeboxUseDecoderForMp3 = 0x1000,
};
// The options a preset brings with it; every other bit stays as it is.
constexpr UInt16 kJukeboxPresetOptionsV4 = kJukeboxAutoSize | kJukeboxReverseSort;
constexpr UInt16 kJukeboxPresetOptionsV5 = kJukeboxPresetOptionsV4 | kJukeboxOverallLoop | kJukeboxHighlightPlaying;

struct JukeboxSettings {
    SInt32 sortColumn = 0;
    bool shuffled = false;
    SInt32 current = -1;
    SInt32 columnWidths[12] = {};
    UInt16 options = 0;
    UInt8 colours[4][3] = {};  // normal text, normal background, now-playing text, now-playing background
    std::string searchText;
    std::string fontName;      // empty: the list font stays
    SInt16 fontSize = 0;
    SInt16 fontStyle = 0;      // bit 0 bold, bit 1 italic
};

struct JukeboxPreset {
    SInt32 version = 6;
    JukeboxSettings settings;
    bool hasEntries = false;
    std::vector<JukeboxEntry> entries;
    bool hasOrder = false;
    std::vector<SInt16> order;
};

// The file's bytes, version 6.
std::vector<UInt8> EncodeJukeboxPreset(const JukeboxPreset& preset);
// Reads versions 3 to 6. Errors: -1 for a version outside 3 to 6 (the caller beeps), -39 for a
// file that ends inside its header, -36 for a damaged block (a count that does not fit the file
// or the records). After a damaged block, the entries read before it are kept in `out` and
// `hasOrder` is false.
OSErr DecodeJukeboxPreset(const UInt8* data, size_t size, JukeboxPreset* out);

// Saves the list and its settings to a file, replacing it; the file is removed again when the
// write fails.
OSErr WriteJukeboxPresetFile(const std::string& path, const JukeboxList& list, const JukeboxSettings& settings);
// Reads a file into `list` (replacing it when the file holds songs) and `settings`; a file that
// cannot be read leaves both as they were. The options the file may change are merged into
// `settings.options` from `currentOptions`.
OSErr ReadJukeboxPresetFile(const std::string& path, JukeboxList* list, JukeboxSettings* settings, UInt16 currentOptions);
