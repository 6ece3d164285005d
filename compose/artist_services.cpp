// Least form of the artist preset file (see artist_services.h).

#include "compose/artist_services.h"

#include <cstring>

#include "shell/FileAliases.h"
#include "shell/FileLayer.h"

namespace {

FSSpec gLoaded{};
bool gHaveLoaded = false;
constexpr UInt32 kArtistPresetMagic = 0x415270F3;  // little-endian at offset 0

}  // namespace

bool IsLoadedArtistPresetFile(const FSSpec* spec)
{
    return gHaveLoaded && spec && spec->name[0] == gLoaded.name[0] &&
           std::memcmp(spec->name, gLoaded.name, spec->name[0] + 1u) == 0;
}

OSErr LoadArtistPresetFile(const FSSpec* spec)
{
    FileHandle f = kInvalidFileHandle;
    OSErr err = OpenFileSpec(spec, kFileReadPermission, &f);
    if (err != noErr) return err;
    UInt8 head[4] = {};
    SInt32 count = 4;
    err = ReadFileBytes(f, &count, head);
    CloseFileHandle(f);
    const UInt32 magic = static_cast<UInt32>(head[0]) | static_cast<UInt32>(head[1]) << 8 |
                         static_cast<UInt32>(head[2]) << 16 | static_cast<UInt32>(head[3]) << 24;
    if (err != noErr || count != 4 || magic != kArtistPresetMagic) return kNotArtistPresetFileErr;
    gLoaded = *spec;
    gHaveLoaded = true;
    return noErr;
}

OSErr LoadArtistPresetsFromAlias(Handle alias)
{
    FSSpec spec{};
    Boolean changed = false;
    OSErr err = ResolveAliasToSpec(reinterpret_cast<AliasHandle>(alias), &spec, &changed);
    if (err != noErr) return err;
    return LoadArtistPresetFile(&spec);
}

void ForgetArtistPresetFile() { gHaveLoaded = false; }

int LeadPresetCount() { return 9999; }
