// The plug-in cache: its file with the older names and formats, its backups, and the lookup
// and store of a database record's entry.

#include "plugins/PluginCache.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "platform/toolbox/MacResources.h"
#include "plugins/PluginDatabase.h"
#include "shell/Preferences.h"
#include "songdb/SongModel.h"

// Keeps fixed-size plug-in records in a per-user file and matches database records to them by name
// and type. A load takes the current file, else an older one, else the preferences' legacy list,
// into one handle of records. Lookup and store work on such a handle, and a store that loaded the
// cache itself writes back just the record it changed. The two header words are big-endian, while
// the records keep the machine's byte order. A shared flag set by the permission warning blocks
// later writes until it is reset.
UInt32 gPluginSubmenusStale = 0;

namespace {

// More than a mute for the alert: while it is set, WritePluginCache returns -54 before it touches
// the disk, so a cache file that could not be read is not overwritten.
bool gPermissionWarned = false;

constexpr OSErr kParamErr = -50;
constexpr OSErr kFileNotFound = -43;
constexpr OSErr kPermissionErr = -54;

// Texts of a record are limited to 31 characters whatever the file claims.
void ClampText(UInt8* field)
{
    if (field[0] > 31) field[0] = 31;
}

// Needed on records that come from disk: later code copies a text into a 32-byte buffer by its
// length byte and adds a terminator, which fits only up to 31.
void ClampRecord(PluginCacheRecord* r)
{
    ClampText(r->vendor);
    ClampText(r->name);
    ClampText(r->category);
}

// Clears all 32 bytes first, so a shorter text leaves no remains of a longer one in the record
// that goes to the file. Longer texts are cut to 31.
void SetText(UInt8* field, const UInt8* text, size_t length)
{
    length = std::min<size_t>(length, 31);
    std::memset(field, 0, 32);
    field[0] = static_cast<UInt8>(length);
    std::memcpy(field + 1, text, length);
}

bool TextEquals(const UInt8* a, const UInt8* b) { return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0; }

bool ContainsText(const UInt8* p, const char* needle)
{
    const std::string_view hay(reinterpret_cast<const char*>(p + 1), p[0]);
    return hay.find(needle) != std::string_view::npos;
}

// For the header words only; the records are copied as raw bytes.
UInt32 ReadBig32(const UInt8* p)
{
    return (UInt32{p[0]} << 24) | (UInt32{p[1]} << 16) | (UInt32{p[2]} << 8) | UInt32{p[3]};
}

void PutBig32(UInt8* p, UInt32 v)
{
    p[0] = static_cast<UInt8>(v >> 24);
    p[1] = static_cast<UInt8>(v >> 16);
    p[2] = static_cast<UInt8>(v >> 8);
    p[3] = static_cast<UInt8>(v);
}

// An environment variable that is set but empty counts as unset. With neither variable usable, the
// folder lies under the current directory.
std::string DataFolder()
{
    std::filesystem::path base;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) base = x;
    else if (const char* h = std::getenv("HOME"); h && *h) base = std::filesystem::path(h) / ".local/share";
    else base = ".";
    return (base / "velto").string();
}

// Reads a whole file; 0, -43 when it does not exist, or another error when it cannot be read.
OSErr ReadFile(const std::string& path, std::vector<UInt8>* out)
{
    // Bytes are appended to *out, so a caller that tries several files must clear it between them.
    // An empty file is a success with no bytes.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return errno == ENOENT ? kFileNotFound : kPermissionErr;
    UInt8 buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
    const bool bad = std::ferror(f);
    std::fclose(f);
    return bad ? kPermissionErr : 0;
}

void ShowPermissionWarning()
{
    if (gPermissionWarned) return;
    gPermissionWarned = true;
    SongAlert("Permissions error on OrselTechHost7PluginInfo file");
}

// The preferences' legacy list of 136-byte records, when the preferences file holds one.
Handle ReadLegacyList(bool filter)
{
    if (gPrefsResFile < 0) return nullptr;
    const ResFileRefNum saved = CurResFile();
    // Get1Resource searches only the current resource file, so the preferences file is made
    // current for the call and the former one is put back at once, also when nothing is found.
    UseResFile(gPrefsResFile);
    Handle list = Get1Resource(FourCharCode("BMID"), 148);
    UseResFile(saved);
    if (!list) return nullptr;
    std::vector<PluginCacheRecord> kept;
    const Size n = GetHandleSize(list) / static_cast<Size>(kCacheRecordSize);
    for (Size i = 0; i < n; ++i) {
        PluginCacheRecord r;
        std::memcpy(&r, *list + i * kCacheRecordSize, kCacheRecordSize);
        ClampRecord(&r);
        // The filter drops a nameless record, and one without channels whose category starts with
        // "(". A record with channels stays whatever its category.
        if (filter && (r.name[0] == 0 || (r.inputs == 0 && r.outputs == 0 && r.category[0] > 0 && r.category[1] == '(')))
            continue;
        // Records taken from the old lists carry no trusted id and are shown in the recent lists.
        r.flags &= ~kPluginFlagNoRecentLists;
        r.uniqueId = 0;
        kept.push_back(r);
    }
    ReleaseResource(list);
    if (kept.empty()) return nullptr;
    Handle h = NewHandle(static_cast<Size>(kept.size() * kCacheRecordSize));
    if (h) std::memcpy(*h, kept.data(), kept.size() * kCacheRecordSize);
    return h;
}

// A record of an identified plug-in that is no shell member.
bool IdentifiedOtherKind(const PluginCacheRecord* r)
{
    return r->typePlusOne != 0 && r->typePlusOne - 1 != kPluginTypeShellMember && r->uniqueId != 0;
}

}  // namespace

const char* PluginCacheName(int version)
{
    static const char* const names[] = {"OrselTechHost751PluginInfo", "OrselTechHost75PluginInfo",
                                        "OrselTechHost7PluginInfo", "OrselTechHostPluginInfo"};
    return names[std::clamp(version, 0, 3)];
}

// A failure to make the folder is not reported here; it shows when a file in it cannot be opened.
std::string PluginDataFolder(bool makeFolder)
{
    const std::string folder = DataFolder();
    if (makeFolder) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
    }
    return folder;
}

std::string PluginCacheSpec(int version, bool makeFolder)
{
    return PluginDataFolder(makeFolder) + "/" + PluginCacheName(version);
}

Handle ParsePluginCache(const UInt8* data, size_t size)
{
    if (!data || size < 8) return nullptr;
    const UInt32 version = ReadBig32(data);
    const size_t claimed = ReadBig32(data + 4);
    size_t recordSize;
    if (version == 2) recordSize = kCacheRecordSize;
    else if (version == 1) recordSize = kOldCacheRecordSize;
    else return nullptr;
    // The smaller of the claimed and the real byte count decides, rounded down to whole records. A
    // format 2 file of 300 bytes that claims 1000 gives 292 / 136 = 2 records, and the last 20
    // bytes are ignored.
    const size_t count = std::min(claimed, size - 8) / recordSize;
    if (count == 0) return nullptr;
    // The cleared handle matters for format 1: only 128 bytes of each 136-byte record are copied,
    // which leaves fileTime, the last field, at 0.
    Handle h = NewHandleClear(static_cast<Size>(count * kCacheRecordSize));
    if (!h) return nullptr;
    for (size_t i = 0; i < count; ++i) {
        auto* r = CacheRecordAt(h, static_cast<SInt32>(i));
        std::memcpy(r, data + 8 + i * recordSize, recordSize);
        ClampRecord(r);
    }
    return h;
}

Handle LoadPluginCache(OSErr* error, bool filterLegacy)
{
    if (error) *error = 0;
    std::vector<UInt8> bytes;
    OSErr err = ReadFile(PluginCacheSpec(0), &bytes);
    if (err == kFileNotFound) {
        // The search goes on only while files are missing. The first name that exists ends it,
        // even when reading it fails, and that error is then reported below.
        for (int v = 1; v <= 3 && err == kFileNotFound; ++v) {
            bytes.clear();
            err = ReadFile(PluginCacheSpec(v), &bytes);
            if (err == 0 && v == 3) {
                // The oldest name is kept aside as ".old"; the next write makes the current file.
                std::error_code ec;
                std::filesystem::rename(PluginCacheSpec(3), PluginCacheSpec(3) + ".old", ec);
            }
        }
        // No file under any name is no error: *error stays 0, and the result is the legacy list or
        // null.
        if (err == kFileNotFound) {
            Handle legacy = ReadLegacyList(filterLegacy);
            if (legacy) WritePluginCache(legacy, -1);
            return legacy;
        }
    }
    if (err != 0) {
        ShowPermissionWarning();
        if (error) *error = err;
        return nullptr;
    }
    // An unknown format or a file too short for its header also gives null with *error 0, so null
    // alone does not mean that reading failed.
    return ParsePluginCache(bytes.data(), bytes.size());
}

// A negative index writes through a temporary file; an index from 0 up changes the existing file
// in place. The record count is checked first, so an empty handle never replaces a cache.
OSErr WritePluginCache(Handle records, SInt32 index)
{
    if (gPermissionWarned) return kPermissionErr;
    const SInt32 count = CacheRecordCount(records);
    if (count == 0) return kParamErr;
    if (index >= count) return kParamErr;
    const std::string path = PluginCacheSpec(0, true);
    if (index < 0) {
        // The whole file is written beside the old one and put in its place, so that a failed
        // write never leaves half a cache.
        const std::string temp = path + ".new";
        std::FILE* f = std::fopen(temp.c_str(), "wb");
        // This failure also shows the warning and thereby blocks the writes that follow; a failed
        // write or rename further down only returns the error.
        if (!f) {
            ShowPermissionWarning();
            return kPermissionErr;
        }
        UInt8 header[8];
        PutBig32(header, kPluginCacheVersion);
        PutBig32(header + 4, static_cast<UInt32>(count * kCacheRecordSize));
        bool ok = std::fwrite(header, 1, 8, f) == 8 &&
                  std::fwrite(*records, kCacheRecordSize, static_cast<size_t>(count), f) == static_cast<size_t>(count);
        // fclose stands first so that the file is closed even after a failed write. Its result
        // counts too, because buffered bytes may fail only at this point.
        ok = std::fclose(f) == 0 && ok;
        std::error_code ec;
        if (ok) std::filesystem::rename(temp, path, ec);
        if (!ok || ec) {
            std::filesystem::remove(temp, ec);
            return kPermissionErr;
        }
        return 0;
    }
    // One record at its place. A record appended past the header's byte count also moves the
    // count on, so that the reader sees it before the next whole write.
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    // "r+b" opens only an existing file, and keeps its contents; "w+b" makes a new one.
    if (!f) f = std::fopen(path.c_str(), "w+b");
    if (!f) return kPermissionErr;
    UInt8 header[8] = {};
    bool ok = true;
    if (std::fread(header, 1, 8, f) != 8 || ReadBig32(header) != kPluginCacheVersion) {
        // A missing or other-format file is started anew with the version word.
        PutBig32(header, kPluginCacheVersion);
        PutBig32(header + 4, 0);
    }
    // Index 2 needs a byte count of at least 3 * 136 = 408, and its record starts at 8 + 272 =
    // 280. A larger count in the header is kept, so rewriting an early record does not hide later
    // ones.
    const UInt32 end = static_cast<UInt32>((index + 1) * kCacheRecordSize);
    if (ReadBig32(header + 4) < end) PutBig32(header + 4, end);
    // The seek is required as well as useful: C allows a write after a read on the same stream
    // only with a repositioning between them.
    ok = std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(header, 1, 8, f) == 8;
    ok = ok && std::fseek(f, static_cast<long>(8 + index * kCacheRecordSize), SEEK_SET) == 0 &&
         std::fwrite(CacheRecordAt(records, index), kCacheRecordSize, 1, f) == 1;
    ok = std::fclose(f) == 0 && ok;
    return ok ? 0 : kPermissionErr;
}

// The cache file itself stays where it is; its bytes are read first and copied to "bu1" last. Any
// failure to read it, not just a missing file, is returned as -43.
OSErr BackupPluginCache()
{
    std::vector<UInt8> bytes;
    const std::string path = PluginCacheSpec(0);
    if (ReadFile(path, &bytes) != 0) return kFileNotFound;
    std::error_code ec;
    std::filesystem::remove(path + "bu4", ec);
    // Runs from the oldest down, so each rename moves into a name already vacated: 3 to 4, 2 to 3,
    // then 1 to 2. A missing generation is skipped.
    for (int n = 3; n >= 1; --n) {
        const std::string from = path + "bu" + std::to_string(n);
        if (!std::filesystem::exists(from, ec)) continue;
        std::filesystem::rename(from, path + "bu" + std::to_string(n + 1), ec);
        if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) {
            // Returns before "bu1" is written, so a newest backup that could not be moved is not
            // overwritten.
            SongAlert("Permission set wrong on Orseltechnology folder");
            return kPermissionErr;
        }
    }
    std::ofstream out(path + "bu1", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : kPermissionErr;
}

bool PluginCachePermissionWarned() { return gPermissionWarned; }
void ResetPluginCacheWarnings() { gPermissionWarned = false; }

// ---- Lookup and store ------------------------------------------------------------------------

void CacheKeyName(ConstStr255Param name, Str255 out, UInt8 prefixLength)
{
    const size_t length = name[0];
    const size_t skip = std::min<size_t>(prefixLength, length);
    const size_t n = std::min<size_t>(length - skip, 31);
    out[0] = static_cast<UInt8>(n);
    std::memcpy(out + 1, name + 1 + skip, n);
}

bool CacheRecordTypeMatches(const PluginCacheRecord* record, const PluginInfo* info)
{
    // A record without a type fits every type but a shell member.
    if (record->typePlusOne == 0) return info->type != kPluginTypeShellMember;
    const UInt32 stored = record->typePlusOne - 1;
    // The bound keeps the cast from cutting a larger stored number down to a valid-looking type:
    // 0x101 would become 1. Two VST-like types match even when they differ.
    if (stored <= 0xFF && IsVstLikeType(static_cast<UInt8>(stored)) && IsVstLikeType(info->type)) return true;
    return stored == info->type;
}

// *out is zeroed before the search, so after a miss it holds an empty record, while the category
// and flags of info are left alone. `scratch`, when given, receives the key.
SInt32 GetCachedPluginData(Handle cache, PluginInfo* info, PluginCacheRecord* out, Str255 scratch)
{
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    const SInt32 count = CacheRecordCount(cache);
    if (count == 0) return -1;
    Str255 local;
    UInt8* key = scratch ? scratch : local;
    CacheKeyName(info->name, key, info->prefixLength);
    SInt32 match = -1, variant = -1;
    for (SInt32 i = 0; i < count; ++i) {
        const PluginCacheRecord* r = CacheRecordAt(cache, i);
        // Remembers a fallback: for the key "Reverb" a record "Reverb64" qualifies, since it
        // begins with the key and contains "64". Its type is not compared, and the last such
        // record seen is kept. An exact match ends the loop and takes precedence.
        if (ContainsText(r->name, "64") && r->name[0] >= key[0] && std::memcmp(r->name + 1, key + 1, key[0]) == 0)
            variant = i;
        if (TextEquals(r->name, key) && CacheRecordTypeMatches(r, info)) {
            match = i;
            break;
        }
    }
    const SInt32 used = match >= 0 ? match : variant;
    if (used < 0) return -1;
    const PluginCacheRecord* r = CacheRecordAt(cache, used);
    char category[32];
    std::memcpy(category, r->category + 1, r->category[0]);
    category[r->category[0]] = 0;
    // A category name that is not known gives a negative index, which becomes 0.
    info->category = std::max<SInt32>(CategoryIndexOfName(category), 0);
    info->flags = r->flags;
    std::memcpy(out, r, sizeof *out);
    return used;
}

// With a given handle only memory changes and the caller must write it. Otherwise the cache is
// loaded, changed, written and released within the call.
SInt32 StoreCachedPluginData(PluginInfo* info, char mode, PluginCacheRecord* fileRecord, Handle cache)
{
    if (info->name[0] == 0) return kParamErr;
    const bool given = cache != nullptr;
    Handle own = nullptr;
    OSErr readError = 0;
    if (!cache) {
        own = LoadPluginCache(&readError, false);
        cache = own;
    }
    // Frees the handle made here on each return path; a handle passed in by the caller is never
    // put into it.
    struct Release {
        Handle h;
        ~Release() { DisposeHandle(h); }
    } release{own};
    if (mode != 'S') {
        if (fileRecord) std::memset(fileRecord, 0, sizeof *fileRecord);
        PluginCacheRecord scratch;
        return GetCachedPluginData(cache, info, fileRecord ? fileRecord : &scratch, nullptr);
    }
    // Only a store stops here; a lookup above treats an unreadable cache as empty and gives -1.
    // Going on would build a new cache in place of one that exists but could not be read.
    if (readError) return readError;
    if (!cache) {
        cache = NewEmptyHandle();
        if (!cache) return -1;
        release.h = cache;
    }
    Str255 key;
    CacheKeyName(info->name, key, info->prefixLength);
    SInt32 found = -1;
    const SInt32 count = CacheRecordCount(cache);
    for (SInt32 i = 0; i < count; ++i) {
        const PluginCacheRecord* r = CacheRecordAt(cache, i);
        if (!TextEquals(r->name, key)) continue;
        // A shell member named like an identified plug-in of another kind shares its record, of
        // which it may change only the vendor, the use count and the category (below).
        if (CacheRecordTypeMatches(r, info) || (info->type == kPluginTypeShellMember && IdentifiedOtherKind(r))) {
            found = i;
            break;
        }
        // A record with the same name but another type still lends its category when the plug-in
        // has none. This changes info itself, so the category goes into the stored record below.
        if (info->category == 0) {
            char category[32];
            std::memcpy(category, r->category + 1, r->category[0]);
            category[r->category[0]] = 0;
            info->category = std::max<SInt32>(CategoryIndexOfName(category), 0);
        }
    }
    if (found < 0) {
        // Growing the handle may move its block, so record pointers taken before this are stale;
        // that is why the record is fetched again from its index.
        SetHandleSize(cache, static_cast<Size>((count + 1) * kCacheRecordSize));
        if (MemError() != 0) return -1;
        found = count;
        PluginCacheRecord* r = CacheRecordAt(cache, found);
        std::memset(r, 0, sizeof *r);
        SetText(r->name, key + 1, key[0]);
    }
    PluginCacheRecord* r = CacheRecordAt(cache, found);
    // The prefix includes its "-", which is left off: a length of 4 in "Abc-Reverb" stores "Abc".
    // With no prefix, or one above 31, the vendor already in the record stays.
    if (info->prefixLength >= 1 && info->prefixLength <= 31 && info->prefixLength <= info->name[0])
        SetText(r->vendor, info->name + 1, info->prefixLength - 1u);
    r->useCount = info->useCount;
    // Must be worked out before the fields below change, since it reads the record's own type and
    // id. A new record is all zero and so never keeps an identity.
    const bool keepIdentity = info->type == kPluginTypeShellMember && IdentifiedOtherKind(r);
    if (!keepIdentity) {
        // Compares against the old counts, so it has to come before they are overwritten.
        if (r->inputs == 0 && r->outputs == 0 && (info->inputs > 0 || info->outputs > 0)) ++gPluginSubmenusStale;
        r->uniqueId = info->uniqueId;
        // A negative count would wrap to a large unsigned number, -1 to 65535, so it is stored as
        // 0.
        r->inputs = static_cast<UInt16>(std::max<SInt16>(info->inputs, 0));
        r->outputs = static_cast<UInt16>(std::max<SInt16>(info->outputs, 0));
        r->flags = info->flags;
        r->version = info->version;
        r->lastUse = info->lastUse;
        // Shifted by one so that type 0 is stored as 1 and stays distinct from a record without a
        // type.
        r->typePlusOne = info->type + 1u;
        if (fileRecord) r->fileTime = fileRecord->fileTime;
    }
    char category[64];
    CategoryName(category, sizeof category, info->category);
    SetText(r->category, reinterpret_cast<const UInt8*>(category), std::strlen(category));
    if (!given) {
        // Writes only the changed record, at the index it has in the handle. A failed write is
        // returned as -1, although info may already have taken a category.
        if (WritePluginCache(cache, found) != 0) return -1;
    }
    return found;
}
