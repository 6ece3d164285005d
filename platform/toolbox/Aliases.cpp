// Aliases of this layer: an absolute path, a relative path, the file's identity and its name.

#include "platform/toolbox/MacAliases.h"

#include "platform/toolbox/Endian.h"
#include "platform/toolbox/FileSpecPaths.h"
#include "platform/toolbox/MacMemory.h"

#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Device and inode together name a file independently of its path, so the pair still matches after
// a rename or a move within one volume.
struct Identity {
    UInt64 device = 0;
    UInt64 inode = 0;
};

// The items found in a record. Those that are absent stay empty, and ResolveAlias skips the
// searches that need them.
struct AliasFields {
    std::string absolute;
    std::string relative;
    std::string name;
    std::optional<Identity> identity;
};

// Appends a tag, a size, the data and a zero byte after odd data, so that items start at even
// distances from each other. The size leaves the padding out: a 5-byte name stores 5 and takes 4 +
// 5 + 1 = 10 bytes.
void PutItem(std::vector<UInt8>& out, UInt16 tag, const void* data, size_t size)
{
    AppendBE16(&out, tag);
    AppendBE16(&out, static_cast<UInt16>(size));
    const auto* b = static_cast<const UInt8*>(data);
    out.insert(out.end(), b, b + size);
    if (size & 1)
        out.push_back(0);
}

// Folders get no identity, so their aliases carry none and cannot be searched for by it.
std::optional<Identity> IdentityOf(const std::string& path)
{
    struct stat st{};
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return std::nullopt;
    return Identity{static_cast<UInt64>(st.st_dev), static_cast<UInt64>(st.st_ino)};
}

// Anything that exists and is not a folder counts as a file; links are followed.
bool IsFile(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsFolder(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FolderOf(const std::string& path)
{
    return std::filesystem::path(path).parent_path().string();
}

// Lays out a header, then the items, then an end item. The path has to be absolute, but the target
// need not exist: without a file there, the identity item is simply left out.
OSErr BuildRecord(const FSSpec* fromFile, const FSSpec* target, std::vector<UInt8>* out)
{
    std::string path = toolbox::SpecPath(target);
    if (path.empty() || path[0] != '/')
        return paramErr;
    std::vector<UInt8>& rec = *out;
    rec.assign(kAliasItemsOffset, 0);
    rec[6] = 0;
    rec[7] = 2;
    // This is the signature that ParseRecord compares before it reads anything else.
    rec[8] = 'V';
    rec[9] = 'L';
    rec[10] = 'T';
    rec[11] = 'a';
    PutItem(rec, kAliasTagPosixPath, path.data(), path.size());
    std::string base = fromFile ? toolbox::SpecPath(fromFile) : std::string();
    if (!base.empty() && base[0] == '/') {
        // Relative to the folder of the base file, not to the file itself: "/m/clips/a.mov" seen
        // from "/m/show/x" becomes "../clips/a.mov". This lets a base and its target be moved
        // together and still be resolved.
        std::string rel = std::filesystem::path(path).lexically_relative(FolderOf(base)).string();
        if (!rel.empty() && rel.size() < 0x8000)
            PutItem(rec, kAliasTagRelativePath, rel.data(), rel.size());
    }
    if (auto id = IdentityOf(path)) {
        std::vector<UInt8> data;
        AppendBE64(&data, id->device);
        AppendBE64(&data, id->inode);
        PutItem(rec, kAliasTagIdentity, data.data(), data.size());
    }
    std::string name = std::filesystem::path(path).filename().string();
    PutItem(rec, kAliasTagName, name.data(), name.size());
    AppendBE16(&rec, kAliasTagEnd);
    AppendBE16(&rec, 0);
    // The length field has 16 bits. The check also catches an item whose own size was cut to 16
    // bits, since its full data is in the record and makes it longer than 0xFFFF.
    if (rec.size() > 0xFFFF)
        return paramErr;
    // The length is known only now, so its place in the header was kept zero until here.
    PutBE16(&rec[4], static_cast<UInt16>(rec.size()));
    return noErr;
}

// Reads an alias of this layer; false for anything else or a damaged record.
bool ParseRecord(AliasHandle alias, AliasFields* f)
{
    const Size size = GetHandleSize(alias);
    if (!alias || !*alias || size < kAliasItemsOffset + 4)
        return false;
    const auto* b = reinterpret_cast<const UInt8*>(*alias);
    if (std::memcmp(b + 8, "VLTa", 4) != 0)
        return false;
    // Reading stops at the shorter of the handle and the recorded length, so neither a cut handle
    // nor spare bytes after the record are read as items.
    const Size length = std::min<Size>(size, GetBE16(b + 4));
    Size pos = kAliasItemsOffset;
    while (pos + 4 <= length) {
        const UInt16 tag = GetBE16(b + pos);
        const UInt16 n = GetBE16(b + pos + 2);
        if (tag == kAliasTagEnd)
            break;
        // The item's head fits but its data would run past the end, so the whole record is
        // refused.
        if (pos + 4 + n > length)
            return false;
        const char* data = reinterpret_cast<const char*>(b + pos + 4);
        if (tag == kAliasTagPosixPath)
            f->absolute.assign(data, n);
        else if (tag == kAliasTagRelativePath)
            f->relative.assign(data, n);
        else if (tag == kAliasTagName)
            f->name.assign(data, n);
        else if (tag == kAliasTagIdentity && n == 16)
            f->identity = Identity{GetBE64(b + pos + 4), GetBE64(b + pos + 12)};
        // Skips the padding byte too, in step with PutItem. Items with unknown tags are passed
        // over the same way.
        pos += 4 + n + (n & 1);
    }
    // The absolute path is the one item a record must have.
    return !f->absolute.empty();
}

// Looks for the file of an identity below a folder, a few levels deep and a bounded number of
// entries, so that a search never runs long on a big disk.
bool FindByIdentity(const std::string& folder, const Identity& id, int depth, int* budget, std::string* found)
{
    // Compares the files of this folder first and goes into subfolders afterwards, so a near match
    // is found before a deep one. With depth 0 only this folder is read.
    DIR* d = opendir(folder.c_str());
    if (!d)
        return false;
    std::vector<std::string> subfolders;
    bool hit = false;
    while (dirent* e = readdir(d)) {
        // The budget is shared by the whole search, so every entry read at any level counts
        // against it.
        if (--*budget < 0)
            break;
        std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        std::string path = folder == "/" ? "/" + n : folder + "/" + n;
        // lstat does not follow links, so a link to a folder is not entered and cannot lead the
        // search in circles.
        struct stat st{};
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            subfolders.push_back(path);
        } else if (static_cast<UInt64>(st.st_dev) == id.device && static_cast<UInt64>(st.st_ino) == id.inode) {
            *found = path;
            hit = true;
            break;
        }
    }
    // Closed before the recursion, so that the search holds one folder open at a time.
    closedir(d);
    if (hit)
        return true;
    if (depth > 0)
        for (const std::string& sub : subfolders)
            if (*budget > 0 && FindByIdentity(sub, id, depth - 1, budget, found))
                return true;
    return false;
}

}  // namespace

OSErr NewAlias(const FSSpec* fromFile, const FSSpec* target, AliasHandle* alias)
{
    if (!alias)
        return paramErr;
    *alias = nullptr;
    std::vector<UInt8> rec;
    // The record is complete before a handle is allocated, so a failure here leaves nothing to
    // free and *alias stays null.
    if (OSErr err = BuildRecord(fromFile, target, &rec))
        return err;
    Handle h = NewHandle(static_cast<Size>(rec.size()));
    if (!h)
        return memFullErr;
    std::memcpy(*h, rec.data(), rec.size());
    *alias = h;
    return noErr;
}

OSErr UpdateAlias(const FSSpec* fromFile, const FSSpec* target, AliasHandle alias, Boolean* wasChanged)
{
    if (wasChanged)
        *wasChanged = false;
    if (!alias)
        return paramErr;
    std::vector<UInt8> rec;
    if (OSErr err = BuildRecord(fromFile, target, &rec))
        return err;
    const Size old = GetHandleSize(alias);
    // The sizes are compared first, which keeps memcmp from reading past a shorter handle. An
    // equal record is not rewritten.
    bool same = old == static_cast<Size>(rec.size()) && std::memcmp(*alias, rec.data(), rec.size()) == 0;
    if (!same) {
        SetHandleSize(alias, static_cast<Size>(rec.size()));
        // The new size is read back to learn whether the handle could grow; the copy below needs
        // all of it.
        if (GetHandleSize(alias) != static_cast<Size>(rec.size()))
            return memFullErr;
        std::memcpy(*alias, rec.data(), rec.size());
    }
    if (wasChanged)
        *wasChanged = !same;
    return noErr;
}

// Tries the recorded absolute path, then the path relative to the base file, then the identity,
// and last the plain name. The first hit wins, so a file now standing at the old path is taken
// even if its identity differs.
OSErr ResolveAlias(const FSSpec* fromFile, AliasHandle alias, FSSpec* target, Boolean* wasChanged)
{
    if (wasChanged)
        *wasChanged = false;
    if (!target)
        return paramErr;
    AliasFields f;
    if (!ParseRecord(alias, &f))
        return paramErr;
    std::string base = fromFile ? toolbox::SpecPath(fromFile) : std::string();
    std::string baseFolder = base.empty() || base[0] != '/' ? std::string() : FolderOf(base);
    std::string found;
    // A folder's alias finds the folder where it was; only files are searched for elsewhere.
    if (IsFile(f.absolute) || IsFolder(f.absolute)) {
        found = f.absolute;
    } else if (!f.relative.empty() && !baseFolder.empty() &&
               IsFile((std::filesystem::path(baseFolder) / f.relative).lexically_normal().string())) {
        found = (std::filesystem::path(baseFolder) / f.relative).lexically_normal().string();
    } else {
        // Near where it was (its folder and that folder's renamed siblings), then near the base.
        int budget = 20000;
        std::string oldFolder = FolderOf(f.absolute);
        // For "/m/show/a.mov" the old folder is "/m/show" and the search starts at "/m". It
        // therefore also reaches the file when "show" has been renamed.
        std::string around = FolderOf(oldFolder);
        if (f.identity) {
            for (const std::string& start : {around.empty() ? oldFolder : around, baseFolder}) {
                // Both starting folders draw on the same budget, so a large first search leaves
                // less for the second.
                if (!start.empty() && FindByIdentity(start, *f.identity, 2, &budget, &found))
                    break;
            }
        }
        // A name alone may belong to a different file, so it comes last. It helps when a file was
        // replaced by a new one and its inode no longer matches.
        if (found.empty() && !f.name.empty()) {
            for (const std::string& folder : {baseFolder, oldFolder}) {
                std::string candidate = folder + "/" + f.name;
                if (!folder.empty() && IsFile(candidate)) {
                    found = candidate;
                    break;
                }
            }
        }
    }
    if (found.empty())
        return fnfErr;
    if (OSErr err = toolbox::SpecFromPath(found, target))
        return err;
    // True tells the caller that the stored absolute path is out of date; the alias itself is left
    // as it was.
    if (wasChanged)
        *wasChanged = found != f.absolute;
    return noErr;
}

// Follows symbolic links in the file system; alias records are not read here. The spec is replaced
// only after a link was followed, the end was found to exist and the new path was converted, so a
// failure leaves it unchanged.
OSErr ResolveAliasFile(FSSpec* spec, Boolean resolveChains, Boolean* targetIsFolder, Boolean* wasAliased)
{
    namespace fs = std::filesystem;
    if (targetIsFolder)
        *targetIsFolder = false;
    if (wasAliased)
        *wasAliased = false;
    if (!spec)
        return paramErr;
    fs::path path = toolbox::SpecPath(spec);
    std::error_code ec;
    bool aliased = false;
    // A chain longer than the system follows is a loop.
    for (int links = 0; fs::is_symlink(fs::symlink_status(path, ec)); ++links) {
        // Links 0 to 39 are followed, and a 41st in a row ends the call.
        if (links >= 40)
            return fnfErr;
        fs::path target = fs::read_symlink(path, ec);
        if (ec)
            return fnfErr;
        // A relative target counts from the folder of the link: "/a/b/link" holding "../c" leads
        // to "/a/c".
        path = (target.is_absolute() ? target : path.parent_path() / target).lexically_normal();
        aliased = true;
        if (!resolveChains)
            break;
    }
    // The status follows any links still left. With resolveChains false, the spec can therefore
    // name a second link while the existence check and the folder flag describe the end of the
    // chain.
    fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status))
        return fnfErr;
    if (aliased) {
        FSSpec resolved{};
        if (OSErr err = toolbox::SpecFromPath(path.string(), &resolved); err != noErr)
            return err;
        *spec = resolved;
    }
    if (targetIsFolder)
        *targetIsFolder = fs::is_directory(status);
    if (wasAliased)
        *wasAliased = aliased;
    return noErr;
}
