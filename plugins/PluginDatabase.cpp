// The plug-in database: the folder walk, the per-file decision, adding records from what the
// cache knows, and the texts of a record (kind, version, category).

#include "plugins/PluginDatabase.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>

#include "platform/toolbox/FileSpecPaths.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "plugins/PluginCache.h"
#include "plugins/PluginProbe.h"
#include "shell/FileAliases.h"
#include "shell/Preferences.h"

namespace fs = std::filesystem;

// The handle holds a packed array of PluginInfo with no stored count: PluginCount divides the
// handle's size by the record size. Null means no database yet. Each record owns its fileAlias
// handle, which has to be disposed before the record goes.
Handle gPluginDatabase = nullptr;
// Set by LoadPluginDatabase after its search, whatever that search returned; SearchPlugins on its
// own leaves it alone.
bool gPluginDatabaseLoaded = false;

namespace {

// The alias records hold paths of at most 255 bytes.
constexpr size_t kPathLimit = 255;
// Returned by ScanFolder for a subfolder whose path exceeds the limit. It passes up through all
// levels and ends the walk of that root, while ScanPluginFolders still goes on to the next root.
constexpr SInt32 kPathTooLong = -2110;
// The one result that makes ScanPluginFolders give up the remaining roots and that SearchPlugins
// reports to its caller.
constexpr SInt32 kCancelled = -128;
// The longest name text in bytes, without the length byte in front of it. A vendor prefix is added
// only if prefix, dash and name fit together, so that SetName does not cut the name's end.
constexpr size_t kNameLimit = 57;

bool ContainsNoCase(std::string_view hay, std::string_view needle)
{
    // An empty needle counts as contained. The casts to unsigned char below are needed because
    // tolower is undefined for negative char values, which bytes of accented letters can be.
    if (needle.empty()) return true;
    auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                      std::tolower(static_cast<unsigned char>(b)); });
    return it != hay.end();
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // With equal lengths, containing the other text can only mean being the same text.
    return a.size() == b.size() && ContainsNoCase(a, b);
}

bool EndsWithNoCase(std::string_view s, std::string_view tail)
{
    // The length test must come first: without it the unsigned subtraction would wrap for a tail
    // longer than the text.
    return s.size() >= tail.size() && EqualsNoCase(s.substr(s.size() - tail.size()), tail);
}

// Pascal strings carry their length in the first byte and need no closing zero.
std::string PascalText(const UInt8* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Cuts the text at kNameLimit bytes and clears the whole field first, so nothing of a longer
// earlier name stays behind the new one. prefixLength is not touched; callers that add a vendor
// set it themselves.
void SetName(PluginInfo* r, const std::string& text)
{
    const size_t n = std::min(text.size(), kNameLimit);
    std::memset(r->name, 0, sizeof r->name);
    r->name[0] = static_cast<UInt8>(n);
    std::memcpy(r->name + 1, text.data(), n);
}

// A file name without its extension: a dot within the last five characters, not the first.
std::string StemOf(const std::string& name)
{
    // "Synth.clap" has 10 bytes and its dot at 5, so 10 - 5 = 5 passes and "Synth" remains.
    // "Synth.plugin" gives 7 and is kept whole, as is ".so", whose dot is the first character.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && name.size() - dot <= 5) return name.substr(0, dot);
    return name;
}

// The vendor prefix a plug-in's folders give it (without the "-"), or empty. With a folder
// whose name contains "vst" (or "clap") in the path, the folder directly below it names the
// vendor; the plug-in's own name, or a name containing "vst" or "clap", gives none.
std::string VendorFromFolder(const std::string& folder, const std::string& stem)
{
    std::string lowered(folder);
    // Lowering byte by byte keeps the length, so a position found in the copy is valid in the
    // original too.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    // The plug-in folders of this system are named "vst" or "clap".
    int d = 0;
    size_t at = lowered.find("vst");
    if (at == std::string::npos) at = lowered.find("clap");
    // Counts the slashes from the matched folder to the end, which relies on the closing slash
    // ScanFolder leaves on the folder. "/usr/lib/vst/Acme/Synth/" gives 3: "Synth" brings d to 2
    // and is passed over, "Acme" brings it to 1 and is the vendor. Without a match d starts at 0,
    // so the innermost folder not named like the plug-in is taken.
    if (at != std::string::npos) d = static_cast<int>(std::count(folder.begin() + static_cast<long>(at), folder.end(), '/'));
    // Folder names from the innermost outward.
    std::string_view rest(folder);
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    while (!rest.empty()) {
        const size_t slash = rest.rfind('/');
        const std::string_view part = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash);
        --d;
        // With its dash, such a name would leave at most one of the 57 bytes for the plug-in. The
        // search ends here instead of trying a folder further out.
        if (part.size() >= 55) return {};
        if (d <= 1 && !part.empty() && !EqualsNoCase(part, stem)) {
            if (ContainsNoCase(part, "vst") || ContainsNoCase(part, "clap")) return {};
            return std::string(part);
        }
    }
    return {};
}

double NowDays() { return DaysOfUnixTime(static_cast<double>(std::time(nullptr))); }

// The category list, read once from the program's resources.
const std::vector<std::string>& Categories()
{
    // A position in this list is what a record's category holds. An empty list is not remembered
    // as read: the next call tries the resources again.
    static std::vector<std::string> list;
    if (list.empty()) {
        // Reading starts at string 2, so list position 0 is string 2 of the resource, and it ends
        // at the first empty string, which GetIndString also gives past the last one.
        for (SInt16 i = 2;; ++i) {
            Str255 s{};
            GetIndString(s, 211, i);
            if (s[0] == 0) break;
            list.push_back(PascalText(s));
        }
    }
    return list;
}

// Compares whole path components, so "/usr/lib/vst2" does not count as inside "/usr/lib/vst", as a
// plain text comparison would have it. The root itself counts as inside. Both paths must be
// canonical, since ".." is not resolved here.
bool InsideRoot(const fs::path& target, const fs::path& root)
{
    auto t = target.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++t) {
        if (t == target.end() || *t != *r) return false;
    }
    return true;
}

// Files that another user may change are never loaded.
bool SafeToLoad(const struct stat& st)
{
    if (st.st_mode & S_IWOTH) return false;
    return st.st_uid == getuid() || st.st_uid == 0;
}

// Frees the record's alias, then closes the gap, so later records move down by one and pointers or
// indexes to them no longer fit. Removing the sole record leaves a handle of size 0, not a null
// one, and AddPluginRecord then grows that handle.
void RemoveRecord(SInt32 index)
{
    const SInt32 count = PluginCount();
    PluginInfo* base = PluginInfoAt(0);
    DisposeHandle(base[index].fileAlias);
    std::memmove(base + index, base + index + 1, static_cast<size_t>(count - index - 1) * sizeof(PluginInfo));
    SetHandleSize(gPluginDatabase, static_cast<Size>((count - 1) * sizeof(PluginInfo)));
}

// A variable that is set and not empty replaces the home and system folders altogether. Empty
// parts are dropped: ":/a::/b" gives "/a" and "/b".
void AddFolders(std::vector<std::string>* out, const char* variable, const char* homeFolder,
                std::initializer_list<const char*> system)
{
    if (const char* list = std::getenv(variable); list && *list) {
        std::string_view rest(list);
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            const std::string_view part = rest.substr(0, colon);
            if (!part.empty()) out->emplace_back(part);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        return;
    }
    if (const char* home = std::getenv("HOME"); home && *home) out->push_back(std::string(home) + "/" + homeFolder);
    for (const char* s : system) out->emplace_back(s);
}

}  // namespace

// CLAP plug-ins are not included; AddPluginRecord names them and shell members separately where
// they share the treatment.
bool IsVstLikeType(UInt8 type)
{
    return type == 0 || type == 2 || type == 10 || type == kPluginTypeBridgedVst || type == kPluginTypeBridgedVsti;
}

SInt32 PluginCount()
{
    return gPluginDatabase ? static_cast<SInt32>(GetHandleSize(gPluginDatabase) / static_cast<Size>(sizeof(PluginInfo)))
                           : 0;
}

// No range check: the database must exist and the index be below PluginCount. The pointer holds
// only until the database is next resized, as resizing may move the block.
PluginInfo* PluginInfoAt(SInt32 index) { return reinterpret_cast<PluginInfo*>(*gPluginDatabase) + index; }

// The aliases go first, while the records that hold them can still be read. Setting the global to
// null makes PluginCount return 0 and the next AddPluginRecord start a new handle.
void DisposePluginDatabase()
{
    for (SInt32 i = 0; i < PluginCount(); ++i) DisposeHandle(PluginInfoAt(i)->fileAlias);
    DisposeHandle(gPluginDatabase);
    gPluginDatabase = nullptr;
}

// Days, with fractions, since the classic Mac epoch of 1 January 1904; Unix time 0 gives 24107.0.
// File times and last-use times share this unit, so they can be compared directly.
double DaysOfUnixTime(double seconds) { return (seconds + 2082844800.0) / 86400.0; }

std::string PluginInfoName(const PluginInfo* record) { return PascalText(record->name); }

// ---- The folder walk -------------------------------------------------------------------------

SInt32 ScanFolder(const std::string& path, ScanFileRecord* record, ScanCallback callback, int depth, int maxDepth,
                  const std::vector<std::string>& extensions, const std::string& root)
{
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The error-code forms keep the file system calls from throwing. A folder that cannot be
    // opened yields no names and the scan returns 0, as for an empty one.
    std::error_code ec;
    const fs::path canonicalRoot = fs::weakly_canonical(root, ec);
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // Listed in a stable order, so that the database's order does not depend on the disk's.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name.empty() || name[0] == '.') continue;
        std::string full = folder + "/" + name;
        struct stat st;
        // lstat describes the link itself; stat would follow it at once, and the check of where it
        // leads would not run.
        if (lstat(full.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            // A link is followed only to a target inside the folder being scanned.
            const fs::path target = fs::canonical(full, ec);
            // The stat call replaces the link's data with the target's, so the folder, file and
            // ownership tests below judge the target. The name tests still use the link's own
            // name.
            if (ec || !InsideRoot(target, canonicalRoot) || stat(target.c_str(), &st) != 0) continue;
            full = target.string();
        }
        if (S_ISDIR(st.st_mode)) {
            // The root is depth 0, so with a maxDepth of 3 files are found up to three folders
            // below it. The limit also ends a link that leads back to a parent folder.
            if (depth >= maxDepth || ContainsNoCase(name, "disable") || EqualsNoCase(name, "windows")) continue;
            if (full.size() > kPathLimit) return kPathTooLong;
            SInt32 r = ScanFolder(full, record, callback, depth + 1, maxDepth, extensions, root);
            // A result of 123 from the callback leaves just the folder it was given in; the parent
            // carries on with its next entry. Other nonzero results end the walk at every level.
            if (r == 123) r = 0;
            if (r != 0) return r;
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;
        // An empty extension list lets every regular file through.
        if (!extensions.empty() &&
            std::none_of(extensions.begin(), extensions.end(),
                         [&](const std::string& e) { return EndsWithNoCase(name, "." + e); }))
            continue;
        if (full.size() > kPathLimit || !SafeToLoad(st)) continue;
        const size_t slash = full.rfind('/');
        record->path = full;
        // The closing slash is kept on purpose: VendorFromFolder counts slashes to tell how deep
        // the folder lies.
        record->folder = full.substr(0, slash + 1);
        record->name = full.substr(slash + 1);
        record->fileTime = DaysOfUnixTime(static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
        if (const SInt32 r = callback(record); r != 0) return r;
    }
    return 0;
}

std::vector<std::string> VstPluginFolders()
{
    std::vector<std::string> folders;
    // A folder the user chose in the preferences comes first.
    if (gPrefsResFile >= 0) {
        // Get1Resource looks in the current resource file only, so the preferences are made
        // current for the read and the earlier file is put back afterwards for other code.
        const ResFileRefNum saved = CurResFile();
        UseResFile(gPrefsResFile);
        if (Handle h = Get1Resource(FourCharCode("BMID"), 146)) {
            const Size n = GetHandleSize(h);
            std::string p(*h, static_cast<size_t>(n));
            // Cuts the text at its first zero byte; data without one is kept whole, as c_str
            // supplies the terminator. The text has been copied by now, so the resource can be
            // released below.
            p.resize(std::strlen(p.c_str()));
            if (!p.empty()) folders.push_back(p);
            ReleaseResource(h);
        }
        UseResFile(saved);
    }
    AddFolders(&folders, "VST_PATH", ".vst", {"/usr/local/lib/vst", "/usr/lib/vst"});
    return folders;
}

std::vector<std::string> ClapPluginFolders()
{
    std::vector<std::string> folders;
    AddFolders(&folders, "CLAP_PATH", ".clap", {"/usr/local/lib/clap", "/usr/lib/clap"});
    return folders;
}

SInt32 ScanPluginFolders(ScanFileRecord* record)
{
    // Holds the canonical roots already walked, so a folder listed twice, or reached under another
    // name through a link, is scanned once. The first mention decides its place in the order.
    std::vector<fs::path> seen;
    auto walk = [&](const std::string& folder, const std::vector<std::string>& extensions) -> bool {
        std::error_code ec;
        const fs::path real = fs::canonical(folder, ec);
        // A missing folder is no error; the default folders need not exist.
        if (ec || !fs::is_directory(real, ec)) return true;
        if (std::find(seen.begin(), seen.end(), real) != seen.end()) return true;
        seen.push_back(real);
        return ScanFolder(real.string(), record, ScanFileCallback, 0, 3, extensions, real.string()) != kCancelled;
    };
    for (const std::string& f : VstPluginFolders())
        if (!walk(f, {"so"})) return kCancelled;
    for (const std::string& f : ClapPluginFolders())
        if (!walk(f, {"clap"})) return kCancelled;
    return 0;
}

SInt32 ScanFileCallback(ScanFileRecord* record)
{
    UInt8 type;
    if (EndsWithNoCase(record->name, ".so")) type = kPluginTypeVst;
    else if (EndsWithNoCase(record->name, ".clap")) type = kPluginTypeClap;
    else return 0;
    // Counts every file with a known extension, also those that AddPluginRecord then refuses or
    // hides.
    ++record->filesSeen;
    const OSErr err = AddPluginRecord(type, record->path, record->folder, record->name, 0, record->cache, nullptr,
                                      record->fileTime, record->showDisabled);
    // Only running out of memory ends the walk; a refused file is simply not listed.
    return err == memFullErr ? err : 0;
}

// Appends a cleared record and fills it in a fixed order: name, cached knowledge, a probe if the
// file is new or changed, type and category, and last the cache entry. `source` is the container
// when a shell member is added, else null. noErr does not mean that a record was added, as a
// disabled plug-in is taken out again.
OSErr AddPluginRecord(UInt8 type, const std::string& path, const std::string& folder, const std::string& name,
                      UInt32 uniqueId, Handle cache, const PluginInfo* source, double fileTime, bool showDisabled)
{
    if (type == kPluginTypeAsio) return -4;
    // The present count is the index the new record gets.
    const SInt32 index = PluginCount();
    if (!gPluginDatabase) {
        gPluginDatabase = NewHandleClear(sizeof(PluginInfo));
        if (!gPluginDatabase) return memFullErr;
    } else {
        SetHandleSize(gPluginDatabase, static_cast<Size>((index + 1) * sizeof(PluginInfo)));
        if (MemError() != noErr) return memFullErr;
    }
    PluginInfo* r = PluginInfoAt(index);
    std::memset(r, 0, sizeof *r);
    r->fileAlias = path.empty() ? nullptr : NewOwnAliasRecord(path.c_str());
    r->type = type;
    r->resFile = -1;
    // An id passed in wins, then the container's; 0 means not known yet.
    r->uniqueId = uniqueId ? uniqueId : (source ? source->uniqueId : 0);
    const std::string stem = StemOf(name);
    if (!source) {
        std::string vendor;
        if (!ContainsNoCase(name, "Metronome")) vendor = VendorFromFolder(folder, stem);
        if (!vendor.empty() && vendor.size() + 1 + stem.size() <= kNameLimit) {
            SetName(r, vendor + "-" + stem);
            // The prefix length includes the dash: "Acme-Synth" stores 5, and substr(5) gives the
            // bare "Synth" that later steps rely on.
            r->prefixLength = static_cast<UInt8>(vendor.size() + 1);
            r->flags |= kPluginFlagVendorPrefix;
        } else {
            SetName(r, stem);
        }
    } else {
        // A shell member keeps the name its container reports; no extension is cut from it and no
        // folder is consulted.
        SetName(r, name);
    }
    if (type != 1) r->capabilities = kPluginNormal;

    PluginCacheRecord cached;
    const SInt32 found = GetCachedPluginData(cache, r, &cached, nullptr);
    // Stored one-based, so a lookup result of -1 becomes 0, meaning no cache record. Users of the
    // field subtract 1 again.
    r->cacheIndex = found + 1;
    const UInt32 pathFlags = r->flags & kPluginFlagVendorPrefix;
    if (found < 0) r->flags = pathFlags;
    // The built-in name ends here: no probe is run and nothing is stored in the cache.
    if (stem == "Metronome") {
        r->category = std::max<SInt32>(CategoryIndexOfName("Utility"), 0);
        return noErr;
    }
    bool update = false;
    bool fileChanged = false;
    if (found >= 0) {
        r->useCount = cached.useCount;
        r->lastUse = cached.lastUse;
        // The record had to exist for the cache lookup, so it is taken out again here. Its cache
        // entry stays, and SearchPlugins keeps disabled entries even when it drops unused ones.
        if ((cached.flags & kPluginFlagDisabled) && !showDisabled) {
            RemoveRecord(index);
            return noErr;
        }
        // Shell members share their container's file, so a newer file is dealt with at the
        // container, not once more for each member.
        if (fileTime > cached.fileTime && type != kPluginTypeShellMember) fileChanged = update = true;
    }
    const bool vstLike = IsVstLikeType(type) || type == kPluginTypeClap || type == kPluginTypeShellMember;
    PluginProbeResult probe;
    bool probed = false;
    if (found >= 0 && (r->flags & kPluginFlagProbeFailed) && !fileChanged) {
        // Failed before and unchanged since: listed, not loaded again.
        r->type = kPluginTypeInvalid;
    }
    if (vstLike) {
        if (found >= 0) {
            // An id given by the caller stays; for a shell member it is what tells it from its
            // siblings.
            if (!uniqueId) r->uniqueId = cached.uniqueId;
            r->version = cached.version;
            r->flags |= pathFlags;
            const std::string vendor = PascalText(cached.vendor);
            // The cached vendor fills in a missing prefix; for CLAP it also replaces the folder's.
            // "Foo-Synth" with the cached vendor "Acme" is reduced to "Synth" and becomes
            // "Acme-Synth", its prefix length going from 4 to 5.
            if (!vendor.empty() && (r->prefixLength == 0 || type == kPluginTypeClap)) {
                const std::string bare = PluginInfoName(r).substr(r->prefixLength);
                if (vendor.size() + 1 + bare.size() <= kNameLimit) {
                    SetName(r, vendor + "-" + bare);
                    r->prefixLength = static_cast<UInt8>(vendor.size() + 1);
                    r->flags |= kPluginFlagVendorPrefix;
                }
            }
            // The cache counts unsigned and the record signed, so 40000 is held at 32767 instead
            // of turning negative.
            r->inputs = static_cast<SInt16>(std::min<UInt16>(cached.inputs, 0x7FFF));
            r->outputs = static_cast<SInt16>(std::min<UInt16>(cached.outputs, 0x7FFF));
        }
        // Loading a plug-in to question it is costly, so an unchanged file with a cache record is
        // not probed. The test uses the parameter `type`, as r->type may already say invalid.
        if (type == kPluginTypeVst && !path.empty() && (found < 0 || fileChanged)) {
            probed = true;
            ProbePluginModule(r, path, &probe);
            fileChanged = false;  // the probe learned the file as it is now
            update = true;
        }
        // Has to follow both the cache and the probe, since either may supply the channel counts.
        // No inputs but some outputs is taken as an instrument even when the plug-in does not say
        // so.
        if ((r->flags & kPluginFlagInstrument) || (r->inputs == 0 && r->outputs > 0))
            r->capabilities |= kPluginInstrument;
        if (r->inputs == 0 && r->outputs == 0) r->flags |= kPluginFlagNoChannels;
    }
    if (type == 6 || type == 8 || type == 12) r->capabilities |= kPluginInstrument;
    if (r->capabilities & kPluginInstrument) r->flags |= kPluginFlagInstrument;
    if (fileChanged) {
        // A changed file's version is learned again at its next load.
        r->flags &= ~kPluginFlagVersionKnown;
        r->version = 0;
    }
    // Category 0 doubles as "not set", so a category from the cache or the probe is kept and the
    // name is consulted only without one.
    if (r->category == 0) r->category = CategoryOfName(r);
    // A last use of 0 means the plug-in is met for the first time. The stamp must reach the cache,
    // hence the update, or the plug-in would count as new at every search.
    if (r->lastUse == 0) {
        r->lastUse = NowDays();
        if (IsVstLikeType(type)) r->flags |= kPluginFlagNew;
        update = true;
    }
    if (update && cache) {
        // A stored time of 0.0 lies before any real file time, so the next search finds the file
        // newer than its record and probes it.
        PluginCacheRecord fileRecord{};
        // Without the probe program the file is taken as unprobed, to be probed at a later search.
        fileRecord.fileTime = probed && probe.error == "no probe" ? 0.0 : fileTime;
        // A failed file is stored under its file's kind, so that the next search finds the
        // record and skips the file.
        const UInt8 shownType = r->type;
        if (r->flags & kPluginFlagProbeFailed) r->type = type;
        const SInt32 stored = StoreCachedPluginData(r, 'S', &fileRecord, cache);
        r->type = shownType;
        if (stored >= 0) r->cacheIndex = stored + 1;
    }
    if (IsVstLikeType(r->type) && (r->flags & kPluginFlagShell) && IsShellRecord(r)) {
        // The member list comes from the probe alone. When the cache spared the file a probe
        // above, one is run now.
        if (!probed) RunPluginProbe(path, &probe);
        // Adding members resizes the database and may move it, leaving r dangling. The copy shares
        // the alias handle with the database record, which remains its owner.
        const PluginInfo container = *r;  // the database grows below
        EnumerateShellPlugins(&container, path, folder, probe, cache, fileTime, showDisabled);
    }
    return noErr;
}

SInt32 NormaliseVendorVersion(const std::string& name, SInt32 version)
{
    if (version < 0x1000000) {
        // Scales 256ths to thousandths: 0x0180 is 384 and becomes 1500, which PluginVersionText
        // shows as "1.5". The product is formed in 64 bits because it can exceed 32.
        if (name.rfind("GForce", 0) != 0) version = static_cast<SInt32>(static_cast<long long>(version) * 1000 / 256);
        if (version > 10000 && name.rfind("KV", 0) == 0) version /= 10;
        return version;
    }
    // Drops the lowest byte: 0x01020300 becomes 0x010203. The result is above 0xFFFF, by which
    // PluginVersionText recognises the packed form and shows "1.2.3".
    return version >> 8;
}

SInt32 CategoryFromPlugCategory(SInt32 plugCategory)
{
    static const char* const texts[] = {"synth", "util", "Dynamics", "Spatial", "Reverb", "surround", "Noise"};
    if (plugCategory == 10) return CategoryIndexOfName("Shell");
    // The texts stand for the values 2 to 8, so 6 picks entry 4, "Reverb". With -1 the caller
    // leaves the category as it is.
    if (plugCategory < 2 || plugCategory > 8) return -1;
    const auto& list = Categories();
    for (size_t i = 0; i < list.size(); ++i)
        if (ContainsNoCase(list[i], texts[plugCategory - 2])) return static_cast<SInt32>(i);
    return -1;
}

// Returns true only when the record was filled from a probe result. False covers a record already
// invalid or loaded, a missing probe program, which leaves the record untouched, and a failed
// probe, which marks it invalid.
bool ProbePluginModule(PluginInfo* r, const std::string& path, PluginProbeResult* probe)
{
    if (r->type == kPluginTypeInvalid || r->module) return false;
    if (!RunPluginProbe(path, probe)) {
        if (probe->error == "no probe") return false;  // not the plug-in's fault: learned later
        // No bridge for plug-ins of other machines is installed here: the file stays listed
        // as not loadable.
        r->type = kPluginTypeInvalid;
        r->flags = (r->flags | kPluginFlagProbeFailed) & ~kPluginFlagVersionKnown;
        r->version = 0;
        return false;
    }
    // Clears what an earlier failure left in the flags, so that a repaired file is listed normally
    // again.
    r->flags &= ~(kPluginFlagProbeFailed | kPluginFlagNoChannels);
    if (probe->uniqueId) r->uniqueId = probe->uniqueId;
    r->inputs = static_cast<SInt16>(std::clamp<SInt32>(probe->inputs, 0, 0x7FFF));
    r->outputs = static_cast<SInt16>(std::clamp<SInt32>(probe->outputs, 0, 0x7FFF));
    if (probe->effectFlags & 0x1) r->capabilities |= kPluginHasEditor;
    if (probe->effectFlags & 0x100) r->capabilities |= kPluginInstrument;
    if (probe->replacing) r->flags |= 0x10;
    // The version rules look at how the name begins, so the vendor prefix has to be off first.
    const std::string bare = PluginInfoName(r).substr(r->prefixLength);
    r->version = NormaliseVendorVersion(bare, probe->vendorVersion);
    r->flags |= kPluginFlagVersionKnown;
    if (!probe->vendor.empty() && r->prefixLength == 0 && probe->vendor.size() <= 31 &&
        probe->vendor.size() + 1 + bare.size() <= kNameLimit) {
        SetName(r, probe->vendor + "-" + bare);
        r->prefixLength = static_cast<UInt8>(probe->vendor.size() + 1);
        r->flags |= kPluginFlagVendorPrefix;
    }
    const SInt32 category = CategoryFromPlugCategory(probe->category);
    // For a shell the probed category replaces any other, because IsShellRecord tests the category
    // and AddPluginRecord lists members only if flag and category agree. Other plug-ins take the
    // probed category only when they have none.
    if (probe->category == 10) {
        r->flags |= kPluginFlagShell;
        if (category >= 0) r->category = category;
    } else if (r->category == 0 && category >= 0) {
        r->category = category;
    }
    return true;
}

void EnumerateShellPlugins(const PluginInfo* container, const std::string& path, const std::string& folder,
                           const PluginProbeResult& probe, Handle cache, double fileTime, bool showDisabled)
{
    // A member without a name is listed under its id as a number. The first error ends the
    // listing; a disabled member returns noErr and does not.
    for (const auto& [id, name] : probe.members) {
        if (AddPluginRecord(kPluginTypeShellMember, path, folder, name.empty() ? std::to_string(id) : name, id, cache,
                            container, fileTime, showDisabled) != noErr)
            break;
    }
}

OSErr SearchPlugins(bool dropMissing, bool showDisabled)
{
    DisposePluginDatabase();
    OSErr readError = 0;
    Handle cache = LoadPluginCache(&readError, showDisabled);
    // Without a cache an empty one is started, so the scan has somewhere to store what it learns.
    if (!cache) cache = NewEmptyHandle();
    ScanFileRecord record{};
    record.cache = cache;
    record.showDisabled = showDisabled;
    const SInt32 scan = ScanPluginFolders(&record);
    // After a read error the cache file is not written, so a file that could not be read is not
    // replaced by this search's partial knowledge.
    if (readError == 0 && cache) {
        if (dropMissing) {
            const SInt32 count = CacheRecordCount(cache);
            // Maps old cache positions to new ones, -1 for dropped. With three records and the
            // second unused it becomes 0, -1, 1, and a database record holding cacheIndex 3 gets 1
            // + 1 = 2.
            std::vector<SInt32> newIndex(static_cast<size_t>(count), -1);
            std::vector<bool> used(static_cast<size_t>(count), false);
            for (SInt32 i = 0; i < PluginCount(); ++i) {
                const SInt32 c = PluginInfoAt(i)->cacheIndex - 1;
                if (c >= 0 && c < count) used[static_cast<size_t>(c)] = true;
            }
            SInt32 kept = 0;
            for (SInt32 i = 0; i < count; ++i) {
                // Disabled plug-ins may be absent from the database because AddPluginRecord hides
                // them. Dropping their entries would forget that they are disabled.
                if (!used[static_cast<size_t>(i)] && !(CacheRecordAt(cache, i)->flags & kPluginFlagDisabled)) continue;
                if (kept != i) std::memcpy(CacheRecordAt(cache, kept), CacheRecordAt(cache, i), kCacheRecordSize);
                newIndex[static_cast<size_t>(i)] = kept++;
            }
            SetHandleSize(cache, static_cast<Size>(kept * kCacheRecordSize));
            // The renumbering is needed because WritePluginInfoCache later applies these indexes
            // to a cache read anew.
            for (SInt32 i = 0; i < PluginCount(); ++i) {
                PluginInfo* r = PluginInfoAt(i);
                if (r->cacheIndex > 0 && r->cacheIndex <= count)
                    r->cacheIndex = newIndex[static_cast<size_t>(r->cacheIndex - 1)] + 1;
            }
        }
        if (CacheRecordCount(cache) > 0) WritePluginCache(cache, -1);
    }
    DisposeHandle(cache);
    return scan == kCancelled ? kCancelled : noErr;
}

void LoadPluginDatabase()
{
    SearchPlugins(false);
    gPluginDatabaseLoaded = true;
}

void WritePluginInfoCache()
{
    if (!gPluginDatabase) return;
    OSErr err = 0;
    Handle cache = LoadPluginCache(&err, false);
    // An unreadable cache is left as it is, not overwritten.
    if (err != 0) return;
    if (!cache) cache = NewEmptyHandle();
    for (SInt32 i = 0; i < PluginCount(); ++i) {
        PluginInfo* r = PluginInfoAt(i);
        if (r->name[0] == 0) continue;
        // StoreCachedPluginData gets the file time through this record. Left at 0, it would make
        // the next search take the file as changed.
        PluginCacheRecord fileRecord{};
        const SInt32 c = r->cacheIndex - 1;
        // The file time learned at the scan stays with the record.
        if (c >= 0 && c < CacheRecordCount(cache)) fileRecord.fileTime = CacheRecordAt(cache, c)->fileTime;
        const SInt32 stored = StoreCachedPluginData(r, 'S', &fileRecord, cache);
        if (stored >= 0) r->cacheIndex = stored + 1;
    }
    // The backup is made only after a successful write, so a failed one does not replace the last
    // good copy.
    if (CacheRecordCount(cache) > 0 && WritePluginCache(cache, -1) == 0) BackupPluginCache();
    DisposeHandle(cache);
}

// ---- Texts of a record -----------------------------------------------------------------------

std::string GetPluginFileSpec(const PluginInfo* record)
{
    // An empty string stands for no record, no alias or a file that cannot be found.
    if (!record || !record->fileAlias) return {};
    FSSpec spec;
    if (DecodeAliasRecord(record->fileAlias, nullptr, 0, nullptr, nullptr, &spec, true) != noErr) return {};
    return toolbox::SpecPath(&spec);
}

UInt8 PluginTypeForDisplay(const PluginInfo* record)
{
    // Only the shown type changes; the record keeps its own, which loading and the cache use.
    if (record->capabilities & kPluginInstrument) {
        if (record->type == kPluginTypeVst) return kPluginTypeVstInstrument;
        if (record->type == kPluginTypeBridgedVst) return kPluginTypeBridgedVsti;
    }
    return record->type;
}

void PluginTypeName(char* buffer, size_t size, const PluginInfo* record)
{
    if (!buffer || size == 0) return;
    Str255 s{};
    // Types count from 0 and the strings of a list from 1.
    GetIndString(s, 184, static_cast<SInt16>(PluginTypeForDisplay(record) + 1));
    std::snprintf(buffer, size, "%s", PascalText(s).c_str());
}

void PluginVersionText(char* buffer, size_t size, char separator, const PluginInfo* record)
{
    if (!buffer || size == 0) return;
    const SInt32 v = record->version;
    char text[48];
    if (!(record->flags & kPluginFlagVersionKnown) && record->type != kPluginTypeClap) {
        // Without a known version the value is read as four-bit digits: 0x0123 gives "1.2.3". A
        // minor digit of 15 refers to versionMinor instead, and a nonzero third byte is put in
        // front, so 0x00020130 gives "2.1.3".
        const int high = (v >> 16) & 0xFF, major = (v >> 8) & 0xF, patch = v & 0xF;
        const int minor = ((v >> 4) & 0xF) == 15 ? record->versionMinor : (v >> 4) & 0xF;
        int n = high ? std::snprintf(text, sizeof text, "%d.", high) : 0;
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "%d.%d", major, minor);
        if (patch) std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ".%d", patch);
    } else {
        int major, minor, patch;
        // Compared as unsigned, so a value with the top bit set also takes the packed form.
        if (static_cast<UInt32>(v) > 0xFFFF || record->type == kPluginTypeClap) {
            major = static_cast<int>(static_cast<UInt32>(v) >> 16);
            minor = (v >> 8) & 0xFF;
            patch = v & 0xFF;
        } else {
            // Decimal form in thousandths: 1234 gives 1, 2 and 34, shown as "1.2.34".
            major = v / 1000;
            minor = (v / 100) % 10;
            patch = v % 100;
        }
        if (patch) std::snprintf(text, sizeof text, "%d.%d.%d", major, minor, patch);
        else std::snprintf(text, sizeof text, "%d.%d", major, minor);
    }
    if (separator) std::snprintf(buffer, size, "%c%s", separator, text);
    else std::snprintf(buffer, size, "%s", text);
}

void CategoryName(char* buffer, size_t size, SInt32 index)
{
    if (!buffer || size == 0) return;
    const auto& list = Categories();
    // An index outside the list, such as -1, shows as "(Other)".
    const std::string& name = index >= 0 && static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)]
                                                                                     : std::string("(Other)");
    std::snprintf(buffer, size, "%s", name.c_str());
}

SInt32 CategoryIndexOfName(const char* name)
{
    const auto& list = Categories();
    for (size_t i = 0; i < list.size(); ++i)
        if (EqualsNoCase(list[i], name)) return static_cast<SInt32>(i);
    return -1;
}

SInt32 CategoryOfName(const PluginInfo* record)
{
    const std::string name = PluginInfoName(record);
    const auto& list = Categories();
    // Position 0 is skipped because it is also the answer for no match. The first category in list
    // order whose name occurs in the plug-in's name wins.
    for (size_t i = 1; i < list.size(); ++i)
        if (ContainsNoCase(name, list[i])) return static_cast<SInt32>(i);
    if (ContainsNoCase(name, "instrument")) return std::max<SInt32>(CategoryIndexOfName("Synthesizer"), 0);
    return 0;
}

bool IsShellRecord(const PluginInfo* record)
{
    return IsVstLikeType(record->type) && record->category == CategoryIndexOfName("Shell");
}

PluginInfo* FindRecordByUniqueId(SInt32* index, PluginInfo* record, UInt32 id)
{
    // The index handed back is one-based, with 0 for no match; the return value is then the
    // caller's own `record` as a fallback. Of several records with the same id the first is taken.
    if (index) *index = 0;
    for (SInt32 i = 0; i < PluginCount(); ++i) {
        if (PluginInfoAt(i)->uniqueId == id) {
            if (index) *index = i + 1;
            return PluginInfoAt(i);
        }
    }
    return record;
}

SInt32 FindRecordOfFile(const std::string& path)
{
    // Unlike FindRecordByUniqueId this gives a zero-based index, or -1. Shell members share their
    // container's file, and the container, added before them, is the one found. Each comparison
    // resolves an alias, so the search is slow on a long list.
    for (SInt32 i = 0; i < PluginCount(); ++i)
        if (GetPluginFileSpec(PluginInfoAt(i)) == path) return i;
    return -1;
}
