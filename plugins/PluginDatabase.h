#pragma once
// The plug-in database: one record per plug-in file found in the plug-in folders, built at
// start-up by walking the folders and completed from the plug-in cache.

#include <string>
#include <vector>

#include "platform/toolbox/MacTypes.h"

struct PluginCacheRecord;

struct PluginInfo {
    Handle fileAlias;   // alias record of the plug-in file
    SInt16 resFile;     // -1 when none
    UInt8 capabilities;
    UInt8 type;
    SInt32 loadCount;
    void* module;       // the loaded module, null when not loaded
    void* entry;
    SInt32 cacheIndex;  // 1 + index of the matching cache record, 0 when none
    UInt32 uniqueId;
    UInt8 name[58];     // length-prefixed, at most 57 characters
    double lastUse;     // days of the Toolbox clock, 0 never
    UInt32 flags;
    SInt32 category;
    UInt8 rackColour;
    SInt16 inputs;
    SInt16 outputs;
    SInt32 version;
    UInt32 useCount;
    UInt8 prefixLength;  // length of the vendor prefix in name, with its "-"; 0 none
    UInt8 versionMinor;
};

// capabilities
constexpr UInt8 kPluginUserMark = 0x01;
constexpr UInt8 kPluginHasEditor = 0x02;
constexpr UInt8 kPluginNormal = 0x04;
constexpr UInt8 kPluginInstrument = 0x20;
constexpr UInt8 kPluginNoEntry = 0x40;
constexpr UInt8 kPluginSendsMidi = 0x80;

// type
enum : UInt8 {
    kPluginTypeVst = 0,
    kPluginTypeAsio = 3,
    kPluginTypeVstInstrument = 4,
    kPluginTypeInvalid = 13,
    kPluginTypeBridgedVst = 14,
    kPluginTypeBridgedVsti = 15,
    kPluginTypeClap = 16,
    kPluginTypeShellMember = 17,
};

// flags
constexpr UInt32 kPluginFlagNoRecentLists = 0x8;
constexpr UInt32 kPluginFlagNoChannels = 0x12;
// The file crashed, hung or gave no plug-in when it was probed (kept in the cache, so that an
// unchanged file is not loaded again).
constexpr UInt32 kPluginFlagProbeFailed = 0x1000;
constexpr UInt32 kPluginFlagInstrument = 0x40;
constexpr UInt32 kPluginFlagShell = 0x4000;
constexpr UInt32 kPluginFlagVendorPrefix = 0x200000;
constexpr UInt32 kPluginFlagBridged = 0x2000000;
constexpr UInt32 kPluginFlagVersionKnown = 0x4000000;
constexpr UInt32 kPluginFlagNew = 0x20000000;
constexpr UInt32 kPluginFlagDisabled = 0x40000000;

// The database handle (consecutive records) and its count.
extern Handle gPluginDatabase;
SInt32 PluginCount();
PluginInfo* PluginInfoAt(SInt32 index);
// Disposes every record and the handle.
void DisposePluginDatabase();

// VST-like types share a cache record kind: 0, 2, 10, 14 and 15.
bool IsVstLikeType(UInt8 type);

// What a folder walk hands the per-file decision.
struct ScanFileRecord {
    std::string path;    // the file
    std::string folder;  // its folder, ending in "/"
    std::string name;    // the file's name
    double fileTime;     // modification time in days of the Toolbox clock
    Handle cache;        // the cache in memory the walk fills
    bool showDisabled;   // list plug-ins the user disabled (Option/Alt held at the scan)
    SInt32 filesSeen;
};
using ScanCallback = SInt32 (*)(ScanFileRecord* record);

// Walks one folder to maxDepth, calling back for each file whose name ends in one of the
// extensions (all files when none are given). Symbolic links are followed only to targets
// inside `root`; files that other users may write are skipped. 0 when the walk ended, -2110 for
// a path that grew too long, or the callback's answer that ended it.
SInt32 ScanFolder(const std::string& path, ScanFileRecord* record, ScanCallback callback, int depth, int maxDepth,
                  const std::vector<std::string>& extensions, const std::string& root);
// The folders walked for plug-ins: VST_PATH (colon-separated) when set, else the folder saved in
// the preferences, ~/.vst, /usr/local/lib/vst and /usr/lib/vst; then CLAP_PATH or ~/.clap,
// /usr/local/lib/clap and /usr/lib/clap.
std::vector<std::string> VstPluginFolders();
std::vector<std::string> ClapPluginFolders();
SInt32 ScanPluginFolders(ScanFileRecord* record);
SInt32 ScanFileCallback(ScanFileRecord* record);

// Adds a database record (the type, the file and what the cache knows of it); the record may be
// removed again (a disabled plug-in). 0, -4 for a refused type, or a memory error.
OSErr AddPluginRecord(UInt8 type, const std::string& path, const std::string& folder, const std::string& name,
                      UInt32 uniqueId, Handle cache, const PluginInfo* source, double fileTime, bool showDisabled);

// Learns a new or changed file's facts through the probe process (type 13 when it fails).
struct PluginProbeResult;
bool ProbePluginModule(PluginInfo* record, const std::string& path, PluginProbeResult* probe);
// Adds a shell's plug-ins, each as a record of type 17 of the same file.
void EnumerateShellPlugins(const PluginInfo* container, const std::string& path, const std::string& folder,
                           const PluginProbeResult& probe, Handle cache, double fileTime, bool showDisabled);
// A plug-in's vendor version as the database keeps it.
SInt32 NormaliseVendorVersion(const std::string& name, SInt32 version);
// The category index for a VST plug-in category (2 to 8, 10 the shell); -1 none.
SInt32 CategoryFromPlugCategory(SInt32 plugCategory);

// "Search": builds the database from the folders and the cache and writes the cache back; with
// dropMissing, cache records of plug-ins no longer found are removed (but disabled ones).
OSErr SearchPlugins(bool dropMissing, bool showDisabled = false);
// The database at start-up (a search that keeps what the cache knows of missing plug-ins).
void LoadPluginDatabase();
extern bool gPluginDatabaseLoaded;
// Stores every record's knowledge in the cache file and keeps a backup (at quit).
void WritePluginInfoCache();

// The path of a record's file (empty when its alias cannot be decoded).
std::string GetPluginFileSpec(const PluginInfo* record);
// Types as shown: an instrument of type 0 as 4, of type 14 as 15.
UInt8 PluginTypeForDisplay(const PluginInfo* record);
void PluginTypeName(char* buffer, size_t size, const PluginInfo* record);
void PluginVersionText(char* buffer, size_t size, char separator, const PluginInfo* record);
// Category names and indexes (0 "(Other)"); -1 for an unknown name.
void CategoryName(char* buffer, size_t size, SInt32 index);
SInt32 CategoryIndexOfName(const char* name);
SInt32 CategoryOfName(const PluginInfo* record);
bool IsShellRecord(const PluginInfo* record);
// The first record with the id, else `record`; *index gets its index + 1 (0 when none).
PluginInfo* FindRecordByUniqueId(SInt32* index, PluginInfo* record, UInt32 id);
SInt32 FindRecordOfFile(const std::string& path);

// The database record's name as a C text.
std::string PluginInfoName(const PluginInfo* record);

// The Toolbox clock in days (1904 epoch) for a time in seconds since 1970.
double DaysOfUnixTime(double seconds);
