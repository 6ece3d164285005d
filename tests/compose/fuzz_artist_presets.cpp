// Fuzz target: the artist preset file reader (current and previous version, with its
// music-code block) over any bytes. A file is refused, or gives presets whose members all lie
// in their data block and whose written image reads back the same; nothing may crash, hang or
// leak.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "compose/ArtistPresets.h"
#include "compose/MusicCodeTables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ArtistPresets presets;
    std::vector<std::unique_ptr<MusicCodeTable>> tables;
    bool hasTables = false;
    if (ParseArtistPresetImage(data, size, &presets, &tables, &hasTables) != noErr) return 0;
    gArtistPresets = std::move(presets);
    gMusicCodeTables = std::move(tables);
    for (UInt32 i = 0; i < PresetCount(); ++i)
        if (!PresetMembers(PresetRecord(i))) std::abort();
    const std::vector<UInt8> image = ArtistPresetImage();
    ArtistPresets again;
    std::vector<std::unique_ptr<MusicCodeTable>> againTables;
    if (ParseArtistPresetImage(image.data(), image.size(), &again, &againTables, &hasTables) != noErr || !hasTables)
        std::abort();
    if (again.records.size() != gArtistPresets.records.size() || again.data != gArtistPresets.data ||
        againTables.size() != gMusicCodeTables.size())
        std::abort();
    ClearArtistPresets(gArtistPresets);
    ClearMusicCodeTables();
    return 0;
}
