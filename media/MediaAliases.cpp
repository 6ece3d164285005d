// Alias targets for the generators (see MediaAliases.h).

#include "media/MediaAliases.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/toolbox/MacErrors.h"
#include "shell/FileAliases.h"

namespace {

// A spec holds a whole path in its length-prefixed name. With the error code passed in, a failed
// lookup gives false instead of throwing, and a folder does not count as a file.
bool SpecExists(const FSSpec& spec)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(std::string(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]), ec);
}

}  // namespace

OSErr AliasToFileSpec(AliasHandle alias, FSSpec* spec, bool)
{
    if (!alias || !spec) return fnfErr;
    FSSpec found{};
    Boolean changed = false;
    // Each kind of failure comes back as fnfErr, and the caller's spec is written only after the
    // target was found on disk.
    if (ResolveAliasToSpec(alias, &found, &changed) != noErr || !SpecExists(found)) return fnfErr;
    *spec = found;
    return noErr;
}

void GetFileSpecName(const FSSpec* spec, Str255 name)
{
    // Set first, so a null spec leaves an empty name.
    name[0] = 0;
    if (!spec) return;
    const std::string path(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]);
    const std::string leaf = std::filesystem::path(path).filename().string();
    // The length must fit the single prefix byte.
    const size_t n = std::min<size_t>(leaf.size(), 255);
    name[0] = static_cast<UInt8>(n);
    std::memcpy(name + 1, leaf.data(), n);
}

OSErr ResolveAliasCheckDrive(AliasHandle alias, FSSpec* spec)
{
    if (!alias || !spec) return fnfErr;
    char drive = 0;
    FSSpec decoded{};
    // The root is tested before any resolving. A record that cannot be decoded, or whose path has
    // no root, goes on to the plain lookup below.
    if (DecodeAliasRecord(alias, nullptr, 0, nullptr, &drive, &decoded, true) == noErr && decoded.name[0] > 0) {
        // A record's path names its root first: a missing root is a drive that is not there.
        const std::string path(reinterpret_cast<const char*>(decoded.name + 1), decoded.name[0]);
        std::error_code ec;
        const std::filesystem::path root = std::filesystem::path(path).root_path();
        if (!root.empty() && !std::filesystem::exists(root, ec)) return fnfErr;
    }
    return AliasToFileSpec(alias, spec, false);
}
