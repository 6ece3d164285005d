#pragma once
// The plug-in cache: what the host learned about each plug-in in earlier runs (unique id,
// vendor, category, channel counts, flags, version, use statistics), one 136-byte record per
// plug-in keyed by its name without the vendor prefix, kept in a per-user file between runs.

#include <cstddef>
#include <string>

#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacTypes.h"

struct PluginInfo;

// One record of the cache file, in the machine's byte order. The three texts are
// length-prefixed (at most 31 characters).
struct PluginCacheRecord {
    UInt8 vendor[32];    // vendor prefix without its "-"
    UInt8 name[32];      // name without the vendor prefix: the lookup key
    UInt8 category[32];  // category name
    UInt32 flags;
    UInt32 uniqueId;
    UInt16 inputs;
    UInt16 outputs;
    SInt32 version;
    UInt32 typePlusOne;  // 0 when no type was stored
    UInt32 useCount;
    double lastUse;      // days of the Toolbox clock, 0 never
    double fileTime;     // modification time of the plug-in file when last probed (days)
};
static_assert(sizeof(PluginCacheRecord) == 136, "the cache file's record is 136 bytes");

constexpr size_t kCacheRecordSize = sizeof(PluginCacheRecord);
constexpr size_t kOldCacheRecordSize = 128;  // format version 1: no file time
constexpr UInt32 kPluginCacheVersion = 2;

// The cache file's name for a format version: 0 the current file, 1 to 3 the older names
// tried in that order when it is missing.
const char* PluginCacheName(int version);
// The file's path (in the per-user data folder "velto"); the folder is made when asked.
std::string PluginCacheSpec(int version, bool makeFolder = false);
// That folder (the plug-ins' range files lie there too).
std::string PluginDataFolder(bool makeFolder = false);

// Reads a cache file's bytes into a handle of records: format 2 as it stands, format 1 with its
// 128-byte records widened, any other version as an empty cache. Byte counts that claim more
// than the file holds are cut to whole records, and every text is limited to 31 characters.
// Null when there are no records.
Handle ParsePluginCache(const UInt8* data, size_t size);

// The cache from its file (or the first older one found; the oldest also gets ".old"). When
// none exists, the preferences' legacy list of records ('BMID' 148, 136-byte records; with
// filterLegacy, records without a name or without channels and with a category beginning with
// "(" are left out) is taken and written out at once as the cache. *error is 0, or the reason
// the file could not be read (a permission warning is shown once per run and the cache is then
// never written in this run). Null when there are no records.
Handle LoadPluginCache(OSErr* error, bool filterLegacy);
// index -1: the whole file (version, byte count, every record); else that one record at its
// place. -50 without records; nothing after the permission warning.
OSErr WritePluginCache(Handle records, SInt32 index);
// Keeps the last four states of the cache file as "bu1" (newest) to "bu4".
OSErr BackupPluginCache();
// True once the permission warning was shown in this run.
bool PluginCachePermissionWarned();
void ResetPluginCacheWarnings();  // for tests

inline SInt32 CacheRecordCount(Handle cache)
{
    return cache ? static_cast<SInt32>(GetHandleSize(cache) / static_cast<Size>(kCacheRecordSize)) : 0;
}
inline PluginCacheRecord* CacheRecordAt(Handle cache, SInt32 index)
{
    return reinterpret_cast<PluginCacheRecord*>(*cache) + index;
}

// The key of a database record: its name without the vendor prefix, at most 31 characters
// (with no prefix, a name of at most 30 characters is its own key). `out` gets a Pascal text.
void CacheKeyName(ConstStr255Param name, Str255 out, UInt8 prefixLength);
// True when a cache record may describe the database record (types compared as kinds).
bool CacheRecordTypeMatches(const PluginCacheRecord* record, const PluginInfo* info);
// Finds the database record's cache entry, copies it to `out` and takes its category and
// flags into the record; the index used, or -1.
SInt32 GetCachedPluginData(Handle cache, PluginInfo* info, PluginCacheRecord* out, Str255 scratch);
// Mode 'S' stores the database record into the cache (the given handle, else the cache file,
// one record written); any other mode looks it up. The record's index, -1 or an error code.
SInt32 StoreCachedPluginData(PluginInfo* info, char mode, PluginCacheRecord* fileRecord, Handle cache);
// Counts the stores that made the chooser's sub-menus stale (a plug-in reporting channels for
// the first time).
extern UInt32 gPluginSubmenusStale;
