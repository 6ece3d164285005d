// Least form of the artist preset file (see artist_services.h).

#include "compose/artist_services.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "compose/GeneratorSettings.h"
#include "platform/toolbox/MacAliases.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/ErrorReporter.h"
#include "shell/FileAliases.h"
#include "shell/FileLayer.h"
#include "shell/PStrings.h"
#include "songdb/KnownFiles.h"

namespace {

// Keeps track of which artist preset file is loaded and checks a candidate before accepting it.
// Loading by spec, by alias or through the Open dialog all ends in the same four-byte check, which
// sets the shared spec and its flag only on success. The dialog path then also stores an alias to
// the file in the current settings.
FSSpec gLoaded{};
bool gHaveLoaded = false;
constexpr UInt32 kArtistPresetMagic = 0x415270F3;  // little-endian at offset 0

}  // namespace

bool IsLoadedArtistPresetFile(const FSSpec* spec)
{
    // Compares names only, length byte included; volume and directory play no part.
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
    // Assembled byte by byte, so the host's byte order does not matter: a file starting F3 70 52
    // 41 gives 0x415270F3.
    const UInt32 magic = static_cast<UInt32>(head[0]) | static_cast<UInt32>(head[1]) << 8 |
                         static_cast<UInt32>(head[2]) << 16 | static_cast<UInt32>(head[3]) << 24;
    // Read errors and files under four bytes also end as -208; only a failed open keeps its own
    // code.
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

// The old spec stays in place, since its readers test the flag first.
void ForgetArtistPresetFile() { gHaveLoaded = false; }

bool ChooseArtistPresetFile()
{
    FSSpec spec = gHaveLoaded ? gLoaded : FSSpec{};
    const OSType types[] = {FourCharCode("MAF ")};
    OSErr err = ChooseFileToOpen(1, types, &spec, kKnownArtistPresets);
    if (err == userCanceledErr) return false;
    if (err == noErr) err = LoadArtistPresetFile(&spec);
    AliasHandle alias = nullptr;
    if (err == noErr) err = NewAliasWithShortPath(&spec, &alias);
    if (err == kNotArtistPresetFileErr) {
        // The error table's text for this code is the sound manager's, not ours.
        const std::string path(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]);
        char text[400];
        // Cutting the name to 200 characters keeps the message within 232, which fits a Str255.
        std::snprintf(text, sizeof text, "\"%s\" is not an artist preset file.",
                      std::filesystem::path(path).filename().string().substr(0, 200).c_str());
        Str255 message;
        CToPString(text, message);
        ShowErrorAlert(message);
        return false;
    }
    if (err != noErr) {
        ReportErrorNamingFile(err, spec.name);
        return false;
    }
    GeneratorSettings& s = *gGeneratorSettings;
    // Reached only once the new alias exists, so a failure above leaves the settings' old alias
    // untouched.
    DisposeHandle(s.artistAlias.get());
    s.artistAlias.set(reinterpret_cast<Handle>(alias));
    s.flags94 = static_cast<UInt8>(s.flags94 & ~1u);
    return true;
}

int LeadPresetCount() { return 9999; }
