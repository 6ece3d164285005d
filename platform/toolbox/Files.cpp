// Files by file spec over POSIX paths.

#include "platform/toolbox/FileSpecPaths.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Implements file specs as absolute POSIX paths: the whole path sits in a spec's name as a
// length-prefixed string, and parID carries a number for its parent directory. The FSp calls take
// the path back out through SpecPath, use plain POSIX calls, and turn errno into Toolbox codes. A
// file's type and creator go into an extended attribute, or into a per-user text table where the
// file system refuses attributes. The directory ids and the table each have their own lock.
constexpr const char* kInfoAttribute = "user.velto.finfo";
constexpr size_t kInfoBytes = 16;

// Directory ids: the root is fsRtDirID; other directories get ids as they are first named.
std::mutex gDirLock;
// The two maps are inverses of each other, and gDirLock guards both along with the counter, so an
// entry must go into both under one lock.
std::map<std::string, SInt32> gDirIds;
std::map<SInt32, std::string> gDirPaths;
SInt32 gNextDirId = 100;

// An id belongs to a path string, not to a directory on disk: nothing here checks that the
// directory exists, and entries are never removed. The first directory named gets 100, the next
// 101, so ids depend on the order of calls and mean nothing in another run.
SInt32 DirIdFor(const std::string& dir)
{
    if (dir == "/")
        return fsRtDirID;
    std::lock_guard<std::mutex> lock(gDirLock);
    auto it = gDirIds.find(dir);
    if (it != gDirIds.end())
        return it->second;
    SInt32 id = gNextDirId++;
    gDirIds[dir] = id;
    gDirPaths[id] = dir;
    return id;
}

bool DirPathFor(SInt32 id, std::string* out)
{
    if (id == fsRtDirID) {
        out->assign(1, '/');  // (g++ 12 takes `*out = "/"` here for an overlapping copy at -O2)
        return true;
    }
    // Id 0 stands for the process's current directory, looked up at each call, so its path can
    // differ between calls.
    if (id == 0) {
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        if (ec)
            return false;
        *out = cwd.string();
        return true;
    }
    std::lock_guard<std::mutex> lock(gDirLock);
    auto it = gDirPaths.find(id);
    if (it == gDirPaths.end())
        return false;
    *out = it->second;
    return true;
}

// An absolute path without "." and ".." components, doubled or trailing slashes.
std::string Normalise(const std::string& path, const std::string& base)
{
    fs::path p(path);
    if (p.is_relative())
        p = fs::path(base) / p;
    // The cleanup works on the text alone and does not follow links: "/a/link/../b" becomes "/a/b"
    // wherever link points. It can leave a trailing slash ("/a/b/." gives "/a/b/"), which the loop
    // strips while keeping a lone "/".
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// "/a/b" gives "/a"; both "/a" and "/" give "/", so the root is its own parent.
std::string ParentOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Tells a missing file in an existing folder (fnfErr, so it could be created) from a missing
// folder (dirNFErr). stat follows links, so a link whose target is gone counts as missing.
OSErr ExistenceResult(const std::string& path)
{
    struct stat st{};
    if (stat(path.c_str(), &st) == 0)
        return noErr;
    struct stat pst{};
    std::string parent = ParentOf(path);
    if (stat(parent.c_str(), &pst) == 0 && S_ISDIR(pst.st_mode))
        return fnfErr;
    return dirNFErr;
}

// The 16 stored bytes of a file's information, big-endian as on the Mac.
void EncodeInfo(const FInfo& info, unsigned char* out)
{
    PutBE32(out, info.fdType);
    PutBE32(out + 4, info.fdCreator);
    PutBE16(out + 8, info.fdFlags);
    // The vertical coordinate comes before the horizontal one; DecodeInfo must read the same
    // offsets.
    PutBE16(out + 10, static_cast<UInt16>(info.fdLocation.v));
    PutBE16(out + 12, static_cast<UInt16>(info.fdLocation.h));
    PutBE16(out + 14, static_cast<UInt16>(info.fdFldr));
}

FInfo DecodeInfo(const unsigned char* in)
{
    FInfo info{};
    info.fdType = GetBE32(in);
    info.fdCreator = GetBE32(in + 4);
    info.fdFlags = GetBE16(in + 8);
    // The cast back to signed restores negative values: stored 0xFFFF reads as -1.
    info.fdLocation.v = static_cast<SInt16>(GetBE16(in + 10));
    info.fdLocation.h = static_cast<SInt16>(GetBE16(in + 12));
    info.fdFldr = static_cast<SInt16>(GetBE16(in + 14));
    return info;
}

// The per-user table for file systems without extended attributes: one line per file, the 16
// bytes in hex, a blank, the path.
std::mutex gTableLock;

fs::path TablePath()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    fs::path base;
    // A relative XDG_DATA_HOME is ignored, since the table's place would otherwise vary with the
    // current directory.
    if (data && *data == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : "/tmp") / ".local/share";
    }
    return base / "velto" / "file-info";
}

std::map<std::string, std::string> ReadTableFrom(std::istream& in)
{
    std::map<std::string, std::string> table;
    std::string line;
    while (std::getline(in, line)) {
        // The 32 hex digits fill columns 0 to 31 and the blank is column 32, so a line needs at
        // least 34 characters to hold a path. The path runs to the end of the line and may contain
        // blanks itself. For a path listed twice the later line wins.
        if (line.size() > 33 && line[32] == ' ')
            table[line.substr(33)] = line.substr(0, 32);
    }
    return table;
}

std::map<std::string, std::string> ReadTable()
{
    std::ifstream in(TablePath());
    return ReadTableFrom(in);
}

void WriteTable(const std::map<std::string, std::string>& table)
{
    fs::path path = TablePath();
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    chmod(path.parent_path().c_str(), 0700);
    // The new text goes to a neighbouring file that is then renamed over the table, so a reader
    // sees either the old table or the new one. Both lie in one directory because rename cannot
    // cross file systems.
    fs::path tmp = path;
    tmp += ".new";
    {
        std::ofstream out(tmp, std::ios::trunc);
        // A path with a line break is left out, as it would split into two lines and spoil the
        // format.
        for (const auto& [p, hex] : table)
            if (p.find('\n') == std::string::npos)
                out << hex << ' ' << p << '\n';
        if (!out)
            return;
    }
    // The inner scope has closed the stream by now, so its buffered text is written out before the
    // rename.
    chmod(tmp.c_str(), 0600);
    std::rename(tmp.c_str(), path.c_str());
}

std::string ToHex(const unsigned char* bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < kInfoBytes; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

// Accepts exactly what ToHex writes: 32 lower-case digits, high half first, so "a5" becomes 10 *
// 16 + 5 = 165. On a bad digit the bytes before it are already overwritten, so the output counts
// only when the result is true.
bool FromHex(const std::string& hex, unsigned char* bytes)
{
    if (hex.size() != 2 * kInfoBytes)
        return false;
    for (size_t i = 0; i < kInfoBytes; ++i) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            char c = hex[2 * i + k];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0)
                return false;
            v = v * 16 + d;
        }
        bytes[i] = static_cast<unsigned char>(v);
    }
    return true;
}

// Null bytes remove the entry. The lock spans reading, changing and writing, or two threads could
// each write back a table lacking the other's change.
void TableSet(const std::string& path, const unsigned char* bytes)
{
    std::lock_guard<std::mutex> lock(gTableLock);
    auto table = ReadTable();
    if (bytes)
        table[path] = ToHex(bytes);
    else if (!table.erase(path))
        return;
    WriteTable(table);
}

bool TableGet(const std::string& path, unsigned char* bytes)
{
    std::lock_guard<std::mutex> lock(gTableLock);
    auto table = ReadTable();
    auto it = table.find(path);
    return it != table.end() && FromHex(it->second, bytes);
}

// EPERM counts as lack of support here, so SetFileInfo falls back to the table before
// OSErrFromErrno could make it wrPermErr.
bool NoAttributes(int err) { return err == ENOTSUP || err == EOPNOTSUPP || err == EPERM; }

}  // namespace

OSErr OSErrFromErrno(int err)
{
    switch (err) {
    case 0:
        return noErr;
    case ENOENT:
        return fnfErr;
    case ENOTDIR:
        return dirNFErr;
    case EEXIST:
        return dupFNErr;
    case EACCES:
    case EPERM:
        return wrPermErr;
    case EROFS:
        return vLckdErr;
    // ENOTSUP and EOPNOTSUPP must not both become cases here: on Linux they are the same number.
    case ENOSPC:
    case EDQUOT:
        return dskFulErr;
    case ENAMETOOLONG:
        return bdNamErr;
    case EMFILE:
    case ENFILE:
        return tmfoErr;
    case EBUSY:
    case ENOTEMPTY:
        return fBsyErr;
    case EINVAL:
        return paramErr;
    case ENOMEM:
        return memFullErr;
    default:
        return ioErr;
    }
}

namespace toolbox {

// The first byte of name is the length and the text follows without relying on a terminator. The
// empty result for a null spec is what callers turn into paramErr.
std::string SpecPath(const FSSpec* spec)
{
    if (!spec)
        return std::string();
    return std::string(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]);
}

std::string ResourceForkPath(const std::string& path) { return path + ".#res"; }

OSErr SpecFromPath(const std::string& path, FSSpec* spec)
{
    // The length has to fit one byte, hence 255 bytes for the whole path, not per component. A
    // zero byte is refused because POSIX calls would stop at it and reach another file. The spec
    // is untouched on failure.
    if (path.size() > 255 || path.find('\0') != std::string::npos)
        return bdNamErr;
    spec->vRefNum = kVeltoVolumeRefNum;
    spec->parID = DirIdFor(ParentOf(path));
    // Clearing the rest of the name leaves no remains of a longer earlier path.
    std::memset(spec->name, 0, sizeof spec->name);
    spec->name[0] = static_cast<unsigned char>(path.size());
    std::memcpy(spec->name + 1, path.data(), path.size());
    return noErr;
}

std::map<std::string, FInfo> ParseFileInfoTable(const std::string& text)
{
    std::istringstream in(text);
    std::map<std::string, FInfo> out;
    for (const auto& [path, hex] : ReadTableFrom(in)) {
        unsigned char bytes[kInfoBytes];
        if (FromHex(hex, bytes))
            out[path] = DecodeInfo(bytes);
    }
    return out;
}

OSErr SetFileInfo(const std::string& path, const FInfo& info)
{
    unsigned char bytes[kInfoBytes];
    EncodeInfo(info, bytes);
    if (setxattr(path.c_str(), kInfoAttribute, bytes, kInfoBytes, 0) == 0)
        return noErr;
    // errno is saved at once, before later calls can change it.
    int err = errno;
    if (!NoAttributes(err))
        return OSErrFromErrno(err);
    TableSet(path, bytes);
    return noErr;
}

}  // namespace toolbox

// An empty name gives the directory itself, a relative one is joined to dirID's path, and an
// absolute one ignores dirID. vRefNum is not used. On fnfErr or dirNFErr from the final check the
// spec is already filled in, which lets a caller pass it on to FSpCreate after fnfErr.
OSErr FSMakeFSSpec(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, FSSpec* spec)
{
    if (!spec)
        return paramErr;
    std::string name = fileName ? std::string(reinterpret_cast<const char*>(fileName + 1),
                                              fileName[0])
                                : std::string();
    if (name.find('\0') != std::string::npos)
        return bdNamErr;
    std::string base;
    if (name.empty() || name[0] != '/') {
        if (!DirPathFor(dirID, &base))
            return dirNFErr;
    }
    std::string path = name.empty() ? base : Normalise(name, base);
    OSErr err = toolbox::SpecFromPath(path, spec);
    if (err != noErr)
        return err;
    return ExistenceResult(path);
}

OSErr NativePathNameToFSSpec(const char* inName, FSSpec* outFile, long flags)
{
    if (!inName || !outFile || !*inName)
        return paramErr;
    std::string base;
    if (inName[0] != '/' && !DirPathFor(0, &base))
        return dirNFErr;
    std::string path = Normalise(inName, base);
    OSErr err = toolbox::SpecFromPath(path, outFile);
    if (err != noErr)
        return err;
    return ExistenceResult(path);
}

OSErr FSSpecToNativePathName(const FSSpec* inFile, char* outName, long outLen, long flags)
{
    if (!inFile || !outName || outLen <= 0)
        return paramErr;
    std::string path = toolbox::SpecPath(inFile);
    if (flags & kFileNameOnly) {
        size_t slash = path.rfind('/');
        // The root is only a slash, so it is kept whole instead of becoming an empty name.
        if (slash != std::string::npos && path.size() > 1)
            path = path.substr(slash + 1);
    }
    // outLen includes the terminating zero: a path of 4 bytes needs outLen of at least 5. When it
    // does not fit, the caller gets an empty string, not a cut-off path.
    if (static_cast<long>(path.size()) >= outLen) {
        outName[0] = 0;
        return bdNamErr;
    }
    std::memcpy(outName, path.c_str(), path.size() + 1);
    return noErr;
}

OSErr FSpCreate(const FSSpec* spec, OSType creator, OSType fileType, ScriptCode scriptTag)
{
    std::string path = toolbox::SpecPath(spec);
    if (path.empty())
        return paramErr;
    // O_EXCL makes an existing file fail with dupFNErr instead of being opened.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        int err = errno;
        // With O_CREAT, ENOENT points to a missing folder on the way, not to the file, so the
        // general mapping to fnfErr would mislead.
        return err == ENOENT ? dirNFErr : OSErrFromErrno(err);
    }
    close(fd);
    FInfo info{};
    info.fdType = fileType;
    info.fdCreator = creator;
    // A file created afresh must not inherit the information of an earlier file of that name.
    return toolbox::SetFileInfo(path, info);
}

OSErr FSpDelete(const FSSpec* spec)
{
    std::string path = toolbox::SpecPath(spec);
    if (path.empty())
        return paramErr;
    struct stat st{};
    // lstat looks at a link itself, so deleting one removes the link and leaves its target alone.
    if (lstat(path.c_str(), &st) != 0)
        return ExistenceResult(path) == dirNFErr ? dirNFErr : fnfErr;
    if (S_ISDIR(st.st_mode)) {
        // rmdir takes only empty directories; a full one yields fBsyErr through ENOTEMPTY.
        if (rmdir(path.c_str()) != 0)
            return OSErrFromErrno(errno);
        return noErr;
    }
    if (unlink(path.c_str()) != 0)
        return OSErrFromErrno(errno);
    // The resource fork's sidecar and the table entry go only after the file itself is gone, so a
    // failed deletion keeps them. A missing sidecar is no error.
    unlink(toolbox::ResourceForkPath(path).c_str());
    TableSet(path, nullptr);
    return noErr;
}

OSErr FSpGetFInfo(const FSSpec* spec, FInfo* fndrInfo)
{
    std::string path = toolbox::SpecPath(spec);
    if (path.empty() || !fndrInfo)
        return paramErr;
    struct stat st{};
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return fnfErr;
    unsigned char bytes[kInfoBytes] = {};
    ssize_t n = getxattr(path.c_str(), kInfoAttribute, bytes, kInfoBytes);
    // The attribute takes precedence; the table is read only when the attribute does not come back
    // as exactly 16 bytes. A file with neither is still a success, with all fields zero.
    if (n == static_cast<ssize_t>(kInfoBytes) || TableGet(path, bytes)) {
        *fndrInfo = DecodeInfo(bytes);
        return noErr;
    }
    *fndrInfo = FInfo{};
    return noErr;
}

OSErr FSpSetFInfo(const FSSpec* spec, const FInfo* fndrInfo)
{
    std::string path = toolbox::SpecPath(spec);
    if (path.empty() || !fndrInfo)
        return paramErr;
    struct stat st{};
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return fnfErr;
    return toolbox::SetFileInfo(path, *fndrInfo);
}

OSErr FSpDirCreate(const FSSpec* spec, ScriptCode scriptTag, SInt32* createdDirID)
{
    std::string path = toolbox::SpecPath(spec);
    if (path.empty())
        return paramErr;
    if (mkdir(path.c_str(), 0777) != 0) {
        int err = errno;
        return err == ENOENT ? dirNFErr : OSErrFromErrno(err);
    }
    // createdDirID may be null; the directory then gets its number when it is first asked for.
    if (createdDirID)
        *createdDirID = DirIdFor(path);
    return noErr;
}

// Gives the number of the directory the spec names, not of its parent, which is what parID holds.
// The result can be passed as dirID to FSMakeFSSpec to name files inside it.
OSErr FSpGetDirectoryID(const FSSpec* spec, SInt32* theDirID)
{
    std::string path = toolbox::SpecPath(spec);
    if (path.empty() || !theDirID)
        return paramErr;
    struct stat st{};
    if (stat(path.c_str(), &st) != 0)
        return fnfErr;
    if (!S_ISDIR(st.st_mode))
        return dirNFErr;
    *theDirID = DirIdFor(path);
    return noErr;
}
