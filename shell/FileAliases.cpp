// Decoding, resolving and creating the aliases that documents hold.

#include "shell/FileAliases.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/OpenSave.h"

namespace {

constexpr int kMaxStandardItems = 20;

bool IsOwnRecord(const UInt8* b, Size size)
{
    // The size is tested first, so the signature bytes are read only from a block at least as
    // large as NewOwnAliasRecord makes.
    return size >= kOwnAliasRecordSize && b[0] == 'x' && b[1] == 'T' && b[2] == 'L' && b[3] == 'V';
}

bool FileExists(const std::string& path)
{
    struct stat st{};
    // stat succeeds for folders too, so a folder at the path counts as existing.
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// The text after the last separator of either kind.
std::string LeafOf(const std::string& path, char separator)
{
    // Both slashes always separate; the argument adds a third character, so "Disk:Songs:Take" with
    // ':' gives "Take". A path that ends in a separator gives an empty leaf.
    size_t at = path.find_last_of(std::string("/\\") + separator);
    return at == std::string::npos ? path : path.substr(at + 1);
}

OSErr PutName(const std::string& leaf, char* name, long nameSize, long* nameLength)
{
    if (!name)
        return noErr;
    // The terminator needs a place of its own: a buffer of 5 takes 4 characters. A longer leaf is
    // refused with nothing written, not cut.
    if (static_cast<long>(leaf.size()) >= nameSize)
        return paramErr;
    std::memcpy(name, leaf.data(), leaf.size());
    name[leaf.size()] = 0;
    if (nameLength)
        *nameLength = static_cast<long>(leaf.size()) + 1;
    return noErr;
}

// Reads back the layout NewOwnAliasRecord writes. The file is looked for only when a spec is
// wanted; the spec is filled before that test, so after fnfErr the caller still has the path, but
// no name.
OSErr DecodeOwn(const UInt8* b, char* name, long nameSize, long* nameLength, char* drive, FSSpec* spec, bool noCheck)
{
    const UInt8 length = b[kOwnAliasPathOffset];
    std::string path(reinterpret_cast<const char*>(b + kOwnAliasPathOffset + 1), length);
    if (drive)
        *drive = length ? static_cast<char>(b[kOwnAliasPathOffset + 1]) : 0;
    if (spec) {
        FSSpec s{};
        // Volume and parent are in the machine's own byte order, unlike the big-endian numbers of
        // a standard record.
        std::memcpy(&s.vRefNum, b + kOwnAliasSpecOffset, 2);
        std::memcpy(&s.parID, b + kOwnAliasSpecOffset + 2, 4);
        s.name[0] = length;
        std::memcpy(s.name + 1, path.data(), length);
        *spec = s;
        if (!noCheck && !FileExists(path))
            return fnfErr;
    }
    return PutName(LeafOf(path, '\\'), name, nameSize, nameLength);
}

// A path of an item as this system names files: POSIX paths stay; a ':'-separated path becomes
// a '/'-separated one from the root.
std::string NativePathOf(UInt16 tag, std::string data)
{
    // "Disk:Songs:Take" becomes "/Disk/Songs/Take".
    if (tag == 2) {
        std::replace(data.begin(), data.end(), ':', '/');
        if (!data.empty() && data[0] != '/')
            data.insert(data.begin(), '/');
    } else {
        std::replace(data.begin(), data.end(), '\\', '/');
    }
    return data;
}

// Walks the tagged items of a standard record. With a spec wanted, the first path that exists ends
// the walk; a missing one is remembered as kAliasPathNotFound while later items are tried. With
// only a name wanted, no file is looked for. A record that yields nothing usable gives paramErr.
OSErr DecodeStandard(const UInt8* b, Size size, char* name, long nameSize, long* nameLength, char* drive, FSSpec* spec)
{
    // The record states its own length; the smaller of that and the handle's size bounds the walk.
    const Size length = std::min<Size>(size, GetBE16(b + 4));
    OSErr held = noErr;
    bool found = false;
    if (drive)
        *drive = 0;
    Size pos = kAliasItemsOffset;
    for (int item = 0; item < kMaxStandardItems && pos + 4 <= length; ++item) {
        const UInt16 tag = GetBE16(b + pos);
        const UInt16 n = GetBE16(b + pos + 2);
        if (tag == kAliasTagEnd || pos + 4 + n > length)
            break;
        const UInt8* data = b + pos + 4;
        // Items are padded to an even length: 5 bytes of data advance by 4 + 5 + 1 = 10.
        pos += 4 + n + (n & 1);
        if (tag == 11) {
            if (drive && n > 4)
                *drive = static_cast<char>(data[4]);
            if (!name && !spec)
                return noErr;
            continue;
        }
        if (tag != 2 && tag != 18)
            continue;
        std::string raw(reinterpret_cast<const char*>(data), n);
        if (spec) {
            std::string path = NativePathOf(tag, raw);
            // The path has to fit behind the single length byte of the spec's name.
            if (path.size() > 255)
                path.resize(255);
            FSSpec s{};
            s.vRefNum = kVeltoVolumeRefNum;
            s.parID = fsRtDirID;
            s.name[0] = static_cast<UInt8>(path.size());
            std::memcpy(s.name + 1, path.data(), path.size());
            *spec = s;
            if (FileExists(path)) {
                // The file is found: the name, when asked for, is this path's.
                if (name)
                    return PutName(LeafOf(raw, tag == 2 ? ':' : '/'), name, nameSize, nameLength);
                return noErr;
            } else {
                held = kAliasPathNotFound;
            }
        }
        if (name) {
            // A name from tag 2 is provisional: the walk goes on, and a later tag 18 overwrites it
            // and ends the search. When a spec was wanted too, the held error is returned although
            // the name has been filled in.
            if (OSErr err = PutName(LeafOf(raw, tag == 2 ? ':' : '/'), name, nameSize, nameLength))
                return err;
            found = found || !spec;
            if (tag == 18)
                return spec ? held : noErr;
            if (!spec)
                held = noErr;
        }
    }
    if (found && held == noErr)
        return noErr;
    return held != noErr ? held : paramErr;
}

}  // namespace

// Picks the decoder by the record's signature. The noExistenceCheck argument affects own records
// only; a standard record with a spec wanted is always checked against the disk.
OSErr DecodeAliasRecord(AliasHandle alias, char* name, long nameSize, long* nameLength, char* drive, FSSpec* spec,
                        bool noExistenceCheck)
{
    if (!alias || !*alias)
        return paramErr;
    const Size size = GetHandleSize(alias);
    const auto* b = reinterpret_cast<const UInt8*>(*alias);
    if (IsOwnRecord(b, size))
        return DecodeOwn(b, name, nameSize, nameLength, drive, spec, noExistenceCheck);
    // The size test comes first because it keeps the read of the length field inside the handle.
    if (size >= kAliasItemsOffset + 4 && GetBE16(b + 4) >= kAliasItemsOffset)
        return DecodeStandard(b, size, name, nameSize, nameLength, drive, spec);
    return paramErr;
}

OSErr ResolveAliasToSpec(AliasHandle alias, FSSpec* spec, Boolean* changed)
{
    if (changed)
        *changed = false;
    if (!alias || !*alias || !spec)
        return paramErr;
    // Own records are decoded here and do not go to ResolveAlias; for them a missing file gives
    // fnfErr and changed stays false.
    if (IsOwnRecord(reinterpret_cast<const UInt8*>(*alias), GetHandleSize(alias)))
        return DecodeAliasRecord(alias, nullptr, 0, nullptr, nullptr, spec, false);
    // A named document serves as the starting point for a relative search; without a name there is
    // none.
    const FSSpec* base = HasDocumentName() ? &gDocumentFile.spec : nullptr;
    return ResolveAlias(base, alias, spec, changed);
}

OSErr NewAliasWithShortPath(const FSSpec* spec, AliasHandle* alias)
{
    // Paths are never too long for the alias layer here, so there is no shorter form to retry.
    const FSSpec* base = HasDocumentName() ? &gDocumentFile.spec : nullptr;
    return NewAlias(base, spec, alias);
}

// Gives the last part of the target's path, not the whole path. The name stored in the record is
// preferred; with resolve set, the resolved file's name comes next, then the leaf of whatever path
// was decoded. On failure out is an empty string.
OSErr GetAliasTargetPath(AliasHandle alias, char* out, long size, bool resolve)
{
    if (!out || size <= 0)
        return paramErr;
    out[0] = 0;
    char name[256];
    long length = 0;
    FSSpec decoded{};
    OSErr err = DecodeAliasRecord(alias, name, sizeof name, &length, nullptr, &decoded, true);
    std::string leaf;
    // The file need not exist for its name to be known, so a missing path counts as success once a
    // name was decoded.
    if (err == noErr || (err == kAliasPathNotFound && name[0])) {
        leaf = name;
        err = noErr;
    } else if (resolve) {
        FSSpec found{};
        Boolean changed = false;
        if (ResolveAliasToSpec(alias, &found, &changed) == noErr) {
            leaf = LeafOf(std::string(reinterpret_cast<const char*>(found.name + 1), found.name[0]), '/');
            err = noErr;
        } else if (decoded.name[0]) {
            leaf = LeafOf(std::string(reinterpret_cast<const char*>(decoded.name + 1), decoded.name[0]), '\\');
            err = noErr;
        }
    }
    // Unlike PutName, this cuts a long leaf to size - 1 characters without an error.
    size_t n = std::min<size_t>(leaf.size(), static_cast<size_t>(size - 1));
    std::memcpy(out, leaf.data(), n);
    out[n] = 0;
    return err;
}

OSErr GetAliasPathName(AliasHandle alias, char* out, long size) { return GetAliasTargetPath(alias, out, size, true); }

// Builds a record that IsOwnRecord accepts, and hands the new handle over to the caller. Null
// means a path of more than 255 characters, which the length byte cannot count, or no memory.
Handle NewOwnAliasRecord(const char* path)
{
    size_t n = std::strlen(path);
    if (n > 255)
        return nullptr;
    // Allocated cleared, so the bytes not written below, such as those after a short path, are
    // zero.
    Handle h = NewHandleClear(kOwnAliasRecordSize);
    if (!h)
        return nullptr;
    auto* b = reinterpret_cast<UInt8*>(*h);
    b[0] = 'x';
    b[1] = 'T';
    b[2] = 'L';
    b[3] = 'V';
    SInt16 volume = kVeltoVolumeRefNum;
    SInt32 parent = fsRtDirID;
    std::memcpy(b + kOwnAliasSpecOffset, &volume, 2);
    std::memcpy(b + kOwnAliasSpecOffset + 2, &parent, 4);
    b[kOwnAliasPathOffset] = static_cast<UInt8>(n);
    std::memcpy(b + kOwnAliasPathOffset + 1, path, n);
    return h;
}
