// Files, folders, named mutexes, processes and modules, libraries, memory status, the
// environment and the registry store.

#include "platform/win32/Internal.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <map>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velto::win32 {

// Carries out Windows file, mutex, process, module and system calls with POSIX and Linux means
// such as open, flock, dlopen and /proc. File calls such as CreateFileA first turn their path into
// a native one with NativePath, where a null path becomes an empty one. Objects derived from
// KObject reach the caller as handles through RegisterObject, and later calls find them again with
// Lookup. Open files also have an entry in the list behind Shares, guarded by gShareLock, which
// ends with the KFile. Named mutexes are lock files in the folder from UserRuntimeDir, where the
// processes of one user meet.
std::string NativePath(LPCSTR path)
{
    std::string s = path ? path : "";
    // Backslashes separate folders in a Windows-style path; an absolute POSIX path is taken as
    // it is, so a file whose name holds a backslash still opens.
    if (s.empty() || s[0] != '/')
        std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// True only for a real folder that this user owns and nobody else can enter. The result of mkdir
// is not looked at, since the folder is often there already; the checks after it decide.
static bool SafePrivateDir(const std::string& dir)
{
    mkdir(dir.c_str(), 0700);
    struct stat st;
    // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test. As for
    // the mode, 0700 & 077 is 0 and passes, while 0755 & 077 is 055 and is refused.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0)
        return false;
    return true;
}

// Tries up to three places and returns the first that passes SafePrivateDir, or an empty string if
// none does. Callers must handle the empty result.
std::string UserRuntimeDir()
{
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg) {
        struct stat st;
        if (stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0) {
            std::string dir = std::string(xdg) + "/velto";
            if (SafePrivateDir(dir))
                return dir;
        }
    }
    // The shared temporary folder's name can be taken first by another user; then the folder
    // in the user's own cache folder serves. Every copy tries them in the same order, so all
    // copies of one user meet in the same folder.
    const char* tmp = std::getenv("TMPDIR");
    // The user id in the name keeps users apart in a temporary folder they share.
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/velto-" + std::to_string(geteuid());
    if (SafePrivateDir(dir))
        return dir;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    std::string base;
    if (cache && cache[0] == '/')
        base = cache;
    else if (home && home[0] == '/')
        base = std::string(home) + "/.cache";
    else
        return std::string();
    // Makes the cache folder if it is not there yet. If that fails, the check of the folder inside
    // it fails too.
    mkdir(base.c_str(), 0700);
    dir = base + "/velto-run";
    return SafePrivateDir(dir) ? dir : std::string();
}

// A relative XDG_CONFIG_HOME is ignored, as the result would change with the current folder. The
// path is returned whether or not mkdir worked, so a caller learns of a problem when it opens a
// file there.
std::string UserConfigDir()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && *xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : "/tmp") + "/.config";
        mkdir(base.c_str(), 0700);
    }
    std::string dir = base + "/velto";
    mkdir(dir.c_str(), 0700);
    return dir;
}

// ---- File objects ------------------------------------------------------------------------------

// Share modes of the files this process has open, by device and inode: an open is refused
// when it asks for access that an open handle does not share, or shares less than an open
// handle uses (as Windows does; between processes nothing is enforced).
struct ShareEntry {
    dev_t dev;
    ino_t ino;
    // The access and share flags exactly as CreateFileA got them.
    DWORD access, share;
    // The KFile this entry belongs to, used only for comparing and never read through.
    const void* owner;
};
// Guards the list behind Shares. A check with ShareConflicts and the entry added after it must
// happen under one hold of this lock, or two clashing opens could both pass.
std::mutex gShareLock;
std::vector<ShareEntry>& Shares()
{
    // Never destroyed, so a KFile deleted while the process is exiting can still take its entry
    // out.
    static auto* v = new std::vector<ShareEntry>;
    return *v;
}

// The caller must hold gShareLock.
bool ShareConflicts(dev_t dev, ino_t ino, DWORD access, DWORD share)
{
    bool r = access & GENERIC_READ, w = access & GENERIC_WRITE;
    if (!r && !w)
        return false;  // an open for attributes only shares with everything
    for (const ShareEntry& e : Shares()) {
        if (e.dev != dev || e.ino != ino || !(e.access & (GENERIC_READ | GENERIC_WRITE)))
            continue;
        bool er = e.access & GENERIC_READ, ew = e.access & GENERIC_WRITE;
        // The first two tests ask whether the open handle allows the new one, the last two whether
        // the new one allows the open handle. With a reader open that shares only FILE_SHARE_READ,
        // a second reader sharing the same passes, but a writer meets the second test and is
        // refused.
        if ((r && !(e.share & FILE_SHARE_READ)) || (w && !(e.share & FILE_SHARE_WRITE)) ||
            (er && !(share & FILE_SHARE_READ)) || (ew && !(share & FILE_SHARE_WRITE)))
            return true;
    }
    return false;
}

// An open file or folder; deleting it closes the descriptor and gives up its share entry and any
// flock on it. A folder has no entry, so there the removal finds nothing.
struct KFile : KObject {
    KFile() : KObject(File) {}
    int fd = -1;
    ~KFile() override
    {
        {
            std::lock_guard<std::mutex> g(gShareLock);
            auto& v = Shares();
            // Matched by owner, not by inode, because other handles to the same file keep their
            // own entries.
            v.erase(std::remove_if(v.begin(), v.end(), [&](const ShareEntry& e) { return e.owner == this; }), v.end());
        }
        if (fd >= 0)
            close(fd);
    }
};

// Works on two levels: owner and count settle the matter between threads that use this handle, and
// the flock on fd settles it between handles and processes. The flock is held exactly while count
// is above 0.
struct KMutex : KObject {
    KMutex() : KObject(Mutex) {}
    int fd = -1;
    int presenceFd = -1;  // a shared lock held for as long as this handle is open
    std::mutex lock;      // guards owner and count
    DWORD owner = 0;
    int count = 0;
    ~KMutex() override
    {
        if (fd >= 0)
            close(fd);  // drops the flock as well
        if (presenceFd >= 0)
            close(presenceFd);
    }
};

// Only remembers a process id; it keeps nothing of the process itself open.
struct KProcess : KObject {
    KProcess() : KObject(Process) {}
    pid_t pid = 0;
};

BOOL CloseFileObject(KObject* o)
{
    // The virtual destructor does what each kind of object needs, such as closing descriptors.
    delete o;
    return TRUE;
}

bool IsNamedMutex(HANDLE h) { return Lookup<KMutex>(h, KObject::Mutex) != nullptr; }

// Takes the mutex or polls for it about every 2 ms, since flock has no form with a time limit.
// With 0 milliseconds it makes one attempt and then returns WAIT_TIMEOUT.
DWORD WaitForNamedMutex(HANDLE h, DWORD milliseconds)
{
    auto* m = Lookup<KMutex>(h, KObject::Mutex);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    DWORD me = GetCurrentThreadId();
    {
        std::lock_guard<std::mutex> g(m->lock);
        // A thread that already owns the mutex gets it again at once and must call ReleaseMutex
        // once more for it.
        if (m->count > 0 && m->owner == me) {
            ++m->count;
            return WAIT_OBJECT_0;
        }
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        {
            std::lock_guard<std::mutex> g(m->lock);
            // The count must be tested first. A flock belongs to the open descriptor, so taking it
            // again through the same handle succeeds, and a second thread would get a mutex that
            // the first still holds.
            if (m->count == 0 && flock(m->fd, LOCK_EX | LOCK_NB) == 0) {
                m->owner = me;
                m->count = 1;
                return WAIT_OBJECT_0;
            }
        }
        if (milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline)
            return WAIT_TIMEOUT;
        // Sleeps with m->lock free, so that the owner can get into ReleaseMutex meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace velto::win32

using namespace velto::win32;

// ---- Files ---------------------------------------------------------------------------------------

// The lock that carries a handle's share mode to other processes: one that writes without
// sharing writing holds an exclusive lock, one that only reads without sharing writing a shared
// one, so two such handles refuse each other as Windows would (never more strictly than it).
static int CrossProcessLock(DWORD access, DWORD share)
{
    // The result 0 means that no lock is taken. A writer that shares only reading gets LOCK_EX and
    // a reader that shares only reading gets LOCK_SH, so they exclude each other, while two such
    // readers get along.
    if (share & FILE_SHARE_WRITE)
        return 0;
    if (access & GENERIC_WRITE)
        return LOCK_EX;
    return (access & GENERIC_READ) ? LOCK_SH : 0;
}

// Opens in a fixed order: open without truncating, check the share modes in this process, take the
// lock seen by other processes, and only then truncate. From the point where the KFile exists, a
// failure has to delete it, which undoes the steps before.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD attributes,
                   HANDLE)
{
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string p = NativePath(path);
    int flags = O_CLOEXEC;
    bool r = access & GENERIC_READ, w = access & GENERIC_WRITE;
    flags |= (r && w) ? O_RDWR : w ? O_WRONLY : O_RDONLY;
    struct stat st;
    // Noted before the open, because O_CREAT does not tell afterwards whether the file was there.
    bool existed = stat(p.c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode)) {
        // A folder opens only for its entries to be flushed.
        if (!(attributes & FILE_FLAG_BACKUP_SEMANTICS) || w || disposition != OPEN_EXISTING) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            SetLastError(ErrorFromErrno(errno));
            return INVALID_HANDLE_VALUE;
        }
        auto* f = new KFile;
        // A folder handle gets neither a share entry nor a lock, so it never stands in the way of
        // another open.
        f->fd = fd;
        SetLastError(ERROR_SUCCESS);
        return RegisterObject(f);
    }
    switch (disposition) {
    // O_EXCL makes the open fail with EEXIST on an existing name, which becomes ERROR_FILE_EXISTS
    // below.
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    // ftruncate needs a descriptor opened for writing, so the combination is turned down before
    // anything is opened or created.
    if ((flags & O_TRUNC) && !w) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The file is truncated only once the share check has passed, so a refused open leaves
    // the file as it was.
    bool truncate = flags & O_TRUNC;
    int fd = open(p.c_str(), flags & ~O_TRUNC, 0666);
    if (fd < 0) {
        SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat opened;
    // Device and inode come from the descriptor, not from the earlier stat, because the name may
    // lead to another file by now.
    fstat(fd, &opened);
    if (S_ISDIR(opened.st_mode)) {  // made a folder since the first look
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Made before the check, since its address is the owner noted in the share entry.
    auto* f = new KFile;
    bool refused;
    {
        std::lock_guard<std::mutex> g(gShareLock);
        refused = ShareConflicts(opened.st_dev, opened.st_ino, access, share);
        if (!refused)
            Shares().push_back({opened.st_dev, opened.st_ino, access, share, f});
    }
    f->fd = fd;
    if (!refused)
        if (int lock = CrossProcessLock(access, share))
            refused = flock(fd, lock | LOCK_NB) != 0;
    if (refused) {
        // Must stay outside the block above: the destructor takes gShareLock, which the same
        // thread cannot lock twice.
        delete f;  // closes the file
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    if (truncate && ftruncate(fd, 0) != 0) {
        // Read before the delete, whose close could change errno.
        DWORD e = ErrorFromErrno(errno);
        delete f;
        SetLastError(e);
        return INVALID_HANDLE_VALUE;
    }
    // ERROR_ALREADY_EXISTS comes with a valid handle here; it only tells the caller that the file
    // was there before.
    SetLastError((existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)) ? ERROR_ALREADY_EXISTS
                                                                                           : ERROR_SUCCESS);
    return RegisterObject(f);
}

static KFile* FileOf(HANDLE h)
{
    auto* f = Lookup<KFile>(h, KObject::File);
    if (!f)
        SetLastError(ERROR_INVALID_HANDLE);
    return f;
}

// Goes on reading until the buffer is full or the file ends, because one read may return less than
// asked. The end of the file is a success with a smaller count: asking for 100 bytes with 30 left
// gives TRUE and 30.
BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD bytes, LPDWORD bytesRead, OVERLAPPED*)
{
    if (bytesRead)
        *bytesRead = 0;
    KFile* f = FileOf(h);
    if (!f)
        return FALSE;
    DWORD done = 0;
    while (done < bytes) {
        ssize_t n = read(f->fd, static_cast<char*>(buffer) + done, bytes - done);
        if (n < 0) {
            // A signal interrupted the call before it read anything, so it is simply repeated.
            if (errno == EINTR)
                continue;
            // Bytes that arrived before the error are still reported, as the file position has
            // moved past them.
            if (bytesRead)
                *bytesRead = done;
            return FailErrno();
        }
        if (n == 0)
            break;
        done += static_cast<DWORD>(n);
    }
    if (bytesRead)
        *bytesRead = done;
    return TRUE;
}

BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD bytes, LPDWORD bytesWritten, OVERLAPPED*)
{
    if (bytesWritten)
        *bytesWritten = 0;
    KFile* f = FileOf(h);
    if (!f)
        return FALSE;
    DWORD done = 0;
    while (done < bytes) {
        ssize_t n = write(f->fd, static_cast<const char*>(buffer) + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (bytesWritten)
                *bytesWritten = done;
            return FailErrno();
        }
        // Without this exit a write that accepts nothing would keep the loop running forever.
        if (n == 0) {
            if (bytesWritten)
                *bytesWritten = done;
            return Fail(ERROR_DISK_FULL);
        }
        done += static_cast<DWORD>(n);
    }
    if (bytesWritten)
        *bytesWritten = done;
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method)
{
    KFile* f = FileOf(h);
    if (!f)
        return FALSE;
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
    if (whence < 0)
        return Fail(ERROR_INVALID_PARAMETER);
    off_t r = lseek(f->fd, distance.QuadPart, whence);
    // lseek gives EINVAL for a position before the start of the file, once the method has been
    // checked above.
    if (r < 0)
        return errno == EINVAL ? Fail(ERROR_NEGATIVE_SEEK) : FailErrno();
    if (newPosition)
        newPosition->QuadPart = r;
    return TRUE;
}

DWORD SetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD method)
{
    LARGE_INTEGER d, out;
    // With a high part, the low part must be widened without its sign, or a low part of 0x80000000
    // would fill the upper half with ones. High 1 and low 0 give 4294967296. Without a high part
    // the distance keeps its sign, so -10 moves back.
    d.QuadPart = distanceHigh ? ((static_cast<LONGLONG>(*distanceHigh) << 32) | static_cast<DWORD>(distance)) : distance;
    if (!SetFilePointerEx(h, d, &out, method))
        return INVALID_SET_FILE_POINTER;
    if (distanceHigh)
        *distanceHigh = out.u.HighPart;
    // A valid low part can equal INVALID_SET_FILE_POINTER; the cleared last error lets the caller
    // tell the two apart.
    SetLastError(ERROR_SUCCESS);
    return out.u.LowPart;
}

BOOL GetFileSizeEx(HANDLE h, PLARGE_INTEGER size)
{
    KFile* f = FileOf(h);
    if (!f)
        return FALSE;
    struct stat st;
    if (fstat(f->fd, &st) != 0)
        return FailErrno();
    size->QuadPart = st.st_size;
    return TRUE;
}

// Splits the size into two halves: 5368709120 bytes give 1 in sizeHigh and return 1073741824.
DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh)
{
    LARGE_INTEGER s;
    if (!GetFileSizeEx(h, &s))
        return INVALID_FILE_SIZE;
    if (sizeHigh)
        *sizeHigh = static_cast<DWORD>(s.u.HighPart);
    return s.u.LowPart;
}

BOOL SetEndOfFile(HANDLE h)
{
    KFile* f = FileOf(h);
    if (!f)
        return FALSE;
    off_t pos = lseek(f->fd, 0, SEEK_CUR);
    // The current position becomes the length. A file that was longer is cut, and one that was
    // shorter grows with zero bytes.
    if (pos < 0 || ftruncate(f->fd, pos) != 0)
        return FailErrno();
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE h)
{
    KFile* f = FileOf(h);
    if (!f)
        return FALSE;
    return fsync(f->fd) == 0 ? TRUE : FailErrno();
}

static void ToFileTime(const timespec& ts, LPFILETIME out)
{
    // A FILETIME counts steps of 100 ns from 1601, and the constant is its value at the Unix
    // epoch. One second is 10000000 steps, so 1 s and 250 ns after the epoch give
    // 116444736010000002.
    ULONGLONG v = 116444736000000000ULL + static_cast<ULONGLONG>(ts.tv_sec) * 10000000ULL + ts.tv_nsec / 100;
    out->dwLowDateTime = static_cast<DWORD>(v);
    out->dwHighDateTime = static_cast<DWORD>(v >> 32);
}

BOOL GetFileTime(HANDLE h, LPFILETIME created, LPFILETIME accessed, LPFILETIME written)
{
    KFile* f = FileOf(h);
    if (!f)
        return FALSE;
    struct stat st;
    if (fstat(f->fd, &st) != 0)
        return FailErrno();
    // struct stat holds no creation time, so the time of the last inode change is given in its
    // place.
    if (created)
        ToFileTime(st.st_ctim, created);
    if (accessed)
        ToFileTime(st.st_atim, accessed);
    if (written)
        ToFileTime(st.st_mtim, written);
    return TRUE;
}

BOOL DeleteFileA(LPCSTR path)
{
    std::string p = NativePath(path);
    struct stat st;
    // lstat looks at the name itself, so a symbolic link to a folder is not taken for a folder,
    // and unlink removes just the link.
    if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return Fail(ERROR_ACCESS_DENIED);
    return unlink(p.c_str()) == 0 ? TRUE : FailErrno();
}

// Leaves out MOVEFILE_REPLACE_EXISTING, so an existing target makes the move fail.
BOOL MoveFileA(LPCSTR from, LPCSTR to) { return MoveFileExA(from, to, MOVEFILE_COPY_ALLOWED); }

// Writes a folder's entries to the disk.
static void SyncFolderOf(const std::string& path)
{
    std::string folder = path;
    size_t slash = folder.rfind('/');
    if (slash == std::string::npos)
        return;
    // Keeps the slash of the root: "/a" becomes "/", while "/x/a" becomes "/x".
    folder.resize(slash == 0 ? 1 : slash);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// A rename that never replaces an existing file, with no moment when it could.
static int RenameNoReplace(const char* from, const char* to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // File systems without that flag: a hard link fails on an existing name.
    if (link(from, to) != 0)
        return -1;
    // Until this unlink the file has both names, so its contents can be reached at every moment.
    return unlink(from);
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags)
{
    std::string a = NativePath(from), b = NativePath(to);
    bool replace = flags & MOVEFILE_REPLACE_EXISTING;
    int rc = replace ? rename(a.c_str(), b.c_str()) : RenameNoReplace(a.c_str(), b.c_str());
    // rename cannot cross file systems and reports EXDEV. If the flags allow it, the move becomes
    // a copy followed by removing the source, which stays in place when the copy fails. CopyFileA
    // gets the caller's own paths because it converts them itself.
    if (rc != 0 && errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED)) {
        if (!CopyFileA(from, to, !replace))
            return FALSE;
        if (unlink(a.c_str()) != 0)
            return FailErrno();
        rc = 0;
    }
    if (rc != 0)
        return FailErrno();
    if (flags & MOVEFILE_WRITE_THROUGH) {
        // One folder gained a name and the other lost one, so both are flushed.
        SyncFolderOf(b);
        SyncFolderOf(a);
    }
    return TRUE;
}

BOOL CreateHardLinkA(LPCSTR newName, LPCSTR existing, LPSECURITY_ATTRIBUTES)
{
    std::string a = NativePath(existing), b = NativePath(newName);
    return link(a.c_str(), b.c_str()) == 0 ? TRUE : FailErrno();
}

DWORD GetFinalPathNameByHandleA(HANDLE h, LPSTR buffer, DWORD size, DWORD)
{
    KFile* f = FileOf(h);
    if (!f)
        return 0;
    char link[64];
    // The kernel shows each open descriptor as a link to its file, so this finds the path as it is
    // now, even after a rename.
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", f->fd);
    char path[4096];
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) {
        FailErrno();
        return 0;
    }
    // Returns the size needed with the closing zero and leaves the buffer alone: a path of 10
    // characters with size 10 returns 11.
    if (static_cast<DWORD>(n) >= size)
        return static_cast<DWORD>(n) + 1;
    std::memcpy(buffer, path, static_cast<size_t>(n));
    buffer[n] = 0;
    return static_cast<DWORD>(n);
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists)
{
    std::string a = NativePath(from), b = NativePath(to);
    int in = open(a.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return FailErrno();
    struct stat st;
    fstat(in, &st);
    // The copy takes over the source's permission bits, less those the umask removes. O_EXCL
    // refuses an existing target in the same step that would create it.
    int out = open(b.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC), st.st_mode & 0777);
    if (out < 0) {
        // Saved first, because close may overwrite errno.
        int e = errno;
        close(in);
        return Fail(e == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(e));
    }
    char buf[65536];
    ssize_t n;
    bool ok = true;
    while ((n = read(in, buf, sizeof buf)) > 0)
        if (write(out, buf, static_cast<size_t>(n)) != n) {
            ok = false;
            break;
        }
    if (n < 0)
        ok = false;
    int e = errno;
    close(in);
    if (close(out) != 0)
        ok = false;
    return ok ? TRUE : Fail(ErrorFromErrno(e));
}

DWORD GetFileAttributesA(LPCSTR path)
{
    struct stat st;
    if (stat(NativePath(path).c_str(), &st) != 0) {
        FailErrno();
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    // Asks whether this process may write, rather than looking at the mode bits alone, so a
    // read-only mount counts as well.
    if (access(NativePath(path).c_str(), W_OK) != 0)
        a |= FILE_ATTRIBUTE_READONLY;
    const char* base = std::strrchr(path, '/');
    base = base ? base + 1 : path;
    if (base[0] == '.')
        a |= FILE_ATTRIBUTE_HIDDEN;
    return a;
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES)
{
    return mkdir(NativePath(path).c_str(), 0777) == 0 ? TRUE : FailErrno();
}

BOOL RemoveDirectoryA(LPCSTR path) { return rmdir(NativePath(path).c_str()) == 0 ? TRUE : FailErrno(); }

// Returns the length without the closing zero on success, or the size needed with it when nothing
// was copied. For "/tmp/" a size of 6 copies and returns 5, and a size of 5 returns 6, so a result
// not below size means the buffer was too small.
static DWORD CopyOut(const std::string& s, LPSTR buffer, DWORD size)
{
    if (!buffer || s.size() + 1 > size)
        return static_cast<DWORD>(s.size() + 1);
    std::memcpy(buffer, s.c_str(), s.size() + 1);
    return static_cast<DWORD>(s.size());
}

DWORD GetTempPathA(DWORD size, LPSTR buffer)
{
    const char* t = std::getenv("TMPDIR");
    std::string s = (t && *t) ? t : "/tmp";
    // Callers append a file name directly, so the path must end in a slash.
    if (s.back() != '/')
        s += '/';
    return CopyOut(s, buffer, size);
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer)
{
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return FailErrno();
    return CopyOut(cwd, buffer, size);
}

BOOL SetCurrentDirectoryA(LPCSTR path)
{
    if (!path || chdir(path) != 0) {
        FailErrno();
        return FALSE;
    }
    return TRUE;
}

// There are no separate long and short names here; a path that exists is returned as the caller
// wrote it.
DWORD GetLongPathNameA(LPCSTR path, LPSTR out, DWORD size)
{
    struct stat st;
    if (!path || stat(NativePath(path).c_str(), &st) != 0)
        return FailErrno();
    return CopyOut(path, out, size);
}

DWORD GetShortPathNameA(LPCSTR path, LPSTR out, DWORD size) { return GetLongPathNameA(path, out, size); }

// Each bit stands for a drive letter from A on, so bit 2 reports C: as the only drive.
DWORD GetLogicalDrives() { return 1u << 2; }

// ---- Named mutexes -----------------------------------------------------------------------------

static std::string MutexFile(LPCSTR name)
{
    std::string n = name;
    // Both prefixes are dropped, so "Global\App" and "App" lead to the same file.
    for (const char* prefix : {"Global\\", "Local\\"})
        if (n.rfind(prefix, 0) == 0)
            n = n.substr(std::strlen(prefix));
    std::string safe;
    // Characters outside this set become '_', so a slash in the name cannot point to another
    // folder. "Global\My App" ends as mutex-My_App.lock.
    for (unsigned char c : n)
        safe.push_back((std::isalnum(c) || c == '-' || c == '_' || c == '.') ? static_cast<char>(c) : '_');
    if (safe.empty() || safe[0] == '.')
        safe = "_" + safe;
    std::string dir = UserRuntimeDir();
    // An empty result means that there is no folder to put the file in.
    return dir.empty() ? std::string() : dir + "/mutex-" + safe + ".lock";
}

// A named mutex uses two files: the .lock file shows who owns it, and the .users file shows that
// some handle to it is open. Both descriptors last as long as the KMutex.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name)
{
    auto* m = new KMutex;
    bool existed = false;
    if (name && *name) {
        std::string file = MutexFile(name);
        if (file.empty()) {
            delete m;
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        // The mutex exists while any handle to it is open, in this process or another. Every
        // handle holds a shared lock on a presence file; a lock file left behind by a copy that
        // has ended does not count.
        std::string presence = file.substr(0, file.size() - 5) + ".users";
        m->presenceFd = open(presence.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m->presenceFd >= 0) {
            // An exclusive lock is granted only if no other handle holds its shared one, so a
            // refusal means that the mutex already exists.
            existed = flock(m->presenceFd, LOCK_EX | LOCK_NB) != 0;
            // Turns the lock into the shared one that later creators run into. It may wait briefly
            // while another creator makes its own exclusive attempt.
            flock(m->presenceFd, LOCK_SH);
        }
        m->fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } else {
        // An unnamed mutex: a private lock file that is unlinked at once.
        std::string dir = UserRuntimeDir();
        std::string tmpl = (dir.empty() ? std::string("/tmp") : dir) + "/mutex-XXXXXX";
        // mkostemp writes the chosen name into the string, which the unlink below then uses. The
        // file lives on without a name until the descriptor closes.
        m->fd = mkostemp(tmpl.data(), O_CLOEXEC);
        if (m->fd >= 0)
            unlink(tmpl.c_str());
    }
    if (m->fd < 0) {
        delete m;
        FailErrno();
        return nullptr;
    }
    HANDLE h = RegisterObject(m);
    // As on Windows, initialOwner counts only for the caller that made the mutex; the others must
    // wait for it themselves.
    if (initialOwner && !existed)
        WaitForNamedMutex(h, INFINITE);
    // Set last, because the calls above may change the last error, and callers rely on it to learn
    // whether the mutex was there.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name)
{
    if (!name)
        return Fail(ERROR_INVALID_PARAMETER), nullptr;
    std::string file = MutexFile(name);
    struct stat st;
    if (file.empty() || lstat(file.c_str(), &st) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return CreateMutexA(nullptr, FALSE, name);
}

BOOL ReleaseMutex(HANDLE h)
{
    auto* m = Lookup<KMutex>(h, KObject::Mutex);
    if (!m)
        return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard<std::mutex> g(m->lock);
    // Only the owning thread may release, and only as often as it has taken the mutex.
    if (m->count == 0 || m->owner != GetCurrentThreadId())
        return Fail(ERROR_NOT_OWNER);
    // After two successful waits by the same thread, the first release lowers count to 1 and keeps
    // the flock; the second frees it for others.
    if (--m->count == 0) {
        m->owner = 0;
        flock(m->fd, LOCK_UN);
    }
    return TRUE;
}

// ---- Processes and modules ---------------------------------------------------------------------

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

// The value from GetCurrentProcess is a constant and not a registered object, so it is tested
// before the lookup. The result 0 stands for a bad handle, as no process here has that id.
static pid_t PidOf(HANDLE h)
{
    if (h == GetCurrentProcess())
        return getpid();
    auto* p = Lookup<KProcess>(h, KObject::Process);
    return p ? p->pid : 0;
}

DWORD GetProcessId(HANDLE h) { return static_cast<DWORD>(PidOf(h)); }

BOOL EnumProcesses(DWORD* ids, DWORD bytes, DWORD* bytesReturned)
{
    DIR* d = opendir("/proc");
    if (!d)
        return FailErrno();
    // Rounds down to whole ids: 10 bytes have room for 2.
    DWORD n = 0, max = bytes / sizeof(DWORD);
    while (dirent* e = readdir(d)) {
        char* end;
        long pid = std::strtol(e->d_name, &end, 10);
        // Only names that are numbers to the end are processes; "1234" passes, while "self" and
        // "meminfo" do not.
        if (*end || pid <= 0)
            continue;
        // Ids beyond the array are dropped, so a caller that gets the array back full should try
        // again with a larger one.
        if (n < max)
            ids[n++] = static_cast<DWORD>(pid);
    }
    closedir(d);
    if (bytesReturned)
        *bytesReturned = n * sizeof(DWORD);
    return TRUE;
}

HANDLE OpenProcess(DWORD, BOOL, DWORD processId)
{
    struct stat st;
    std::string dir = "/proc/" + std::to_string(processId);
    if (processId == 0 || stat(dir.c_str(), &st) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Like Windows, query rights on another user's process are refused.
    if (st.st_uid != geteuid() && geteuid() != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto* p = new KProcess;
    p->pid = static_cast<pid_t>(processId);
    return RegisterObject(p);
}

// The full path of a process's executable (empty when it cannot be read).
static std::string ImagePath(pid_t pid)
{
    char buf[4096];
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // readlink writes no closing zero, so one byte is kept free for it.
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    buf[n] = 0;
    std::string s = buf;
    // Linux adds this ending when the running program's file has been removed or replaced. It is
    // cut off so that the path keeps matching: "/opt/app (deleted)" becomes "/opt/app".
    const char* deleted = " (deleted)";
    if (s.size() > std::strlen(deleted) && s.compare(s.size() - std::strlen(deleted), std::string::npos, deleted) == 0)
        s.resize(s.size() - std::strlen(deleted));
    return s;
}

// A marker for the program itself, only compared and never read through or passed to the dl
// functions.
static const HMODULE kMainModule = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x400000));

// Reports a single module, the executable, for any process whose image path can be read.
BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, LPDWORD bytesNeeded)
{
    pid_t pid = PidOf(process);
    if (!pid || ImagePath(pid).empty())
        return Fail(ERROR_ACCESS_DENIED);
    if (bytesNeeded)
        *bytesNeeded = sizeof(HMODULE);
    if (bytes >= sizeof(HMODULE))
        modules[0] = kMainModule;
    return TRUE;
}

DWORD GetModuleBaseNameA(HANDLE process, HMODULE, LPSTR name, DWORD size)
{
    std::string path = ImagePath(PidOf(process));
    if (path.empty() || size == 0)
        return Fail(ERROR_ACCESS_DENIED);
    std::string base = path.substr(path.find_last_of('/') + 1);
    // Cut to fit with its closing zero: "velto" with size 4 gives "vel" and returns 3.
    base = base.substr(0, size - 1);
    std::memcpy(name, base.c_str(), base.size() + 1);
    return static_cast<DWORD>(base.size());
}

DWORD GetModuleFileNameExA(HANDLE process, HMODULE, LPSTR name, DWORD size)
{
    std::string path = ImagePath(PidOf(process));
    if (path.empty() || size == 0)
        return Fail(ERROR_ACCESS_DENIED);
    path = path.substr(0, size - 1);
    std::memcpy(name, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

BOOL QueryFullProcessImageNameA(HANDLE process, DWORD, LPSTR name, PDWORD size)
{
    std::string path = ImagePath(PidOf(process));
    if (path.empty())
        return Fail(ERROR_ACCESS_DENIED);
    // A path that does not fit is refused, not cut. On entry size is the room including the
    // closing zero, on return the length without it.
    if (path.size() + 1 > *size)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(name, path.c_str(), path.size() + 1);
    *size = static_cast<DWORD>(path.size());
    return TRUE;
}

void ExitProcess(UINT code)
{
    // Runs the normal exit with its atexit handlers and static destructors, unlike
    // TerminateProcess, which leaves through _exit without them.
    std::fflush(nullptr);
    std::exit(static_cast<int>(code));
}

BOOL TerminateProcess(HANDLE process, UINT code)
{
    if (process == GetCurrentProcess())
        _exit(static_cast<int>(code));
    // Ending another process is refused, whatever its handle.
    return Fail(ERROR_ACCESS_DENIED);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR name, DWORD size)
{
    if (size == 0)
        return 0;
    std::string path;
    if (!module || module == kMainModule) {
        path = ImagePath(getpid());
    } else {
        link_map* map = nullptr;
        // Other module handles come from dlopen, so the loader can name the file it loaded. That
        // name may be relative or a link; realpath resolves it, and the loader's own name serves
        // if that fails.
        if (dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name) {
            char real[4096];
            path = realpath(map->l_name, real) ? real : map->l_name;
        }
    }
    if (path.empty())
        return Fail(ERROR_MOD_NOT_FOUND);
    // A short buffer gets the first size - 1 characters and a closing zero, and the return value
    // equals size, which a complete path never does.
    if (path.size() + 1 > size) {
        std::memcpy(name, path.c_str(), size - 1);
        name[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(name, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

// ---- Libraries ---------------------------------------------------------------------------------

namespace {
// Markers for libraries that are not loaded from a file. LoadLibraryA hands them out, and
// FreeLibrary and GetProcAddress must catch them before calling dlclose or dlsym.
const HMODULE kKernel32 = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x7FF00001));
const HMODULE kRichEdit = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x7FF00002));

bool SameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

struct BuiltIn {
    const char* name;
    FARPROC proc;
};
// What GetProcAddress can find in kernel32. A function that callers look up by name at run time
// needs an entry here, and the name must match in case.
const BuiltIn kKernelProcs[] = {
    {"QueryFullProcessImageNameA", reinterpret_cast<FARPROC>(&QueryFullProcessImageNameA)},
    {"IsWow64Process", reinterpret_cast<FARPROC>(&IsWow64Process)},
    {"GetTickCount64", reinterpret_cast<FARPROC>(&GetTickCount64)},
    {"GlobalMemoryStatusEx", reinterpret_cast<FARPROC>(&GlobalMemoryStatusEx)},
    {"GetProcessMemoryInfo", reinterpret_cast<FARPROC>(&GetProcessMemoryInfo)},
    {"GetLogicalProcessorInformation", reinterpret_cast<FARPROC>(&GetLogicalProcessorInformation)},
};
}  // namespace

HMODULE GetModuleHandleA(LPCSTR name)
{
    if (!name)
        return kMainModule;
    if (SameName(name, "kernel32.dll") || SameName(name, "kernel32"))
        return kKernel32;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE LoadLibraryA(LPCSTR name)
{
    if (!name || !*name)
        return Fail(ERROR_INVALID_PARAMETER), nullptr;
    if (SameName(name, "kernel32.dll") || SameName(name, "kernel32"))
        return kKernel32;
    if (SameName(name, "riched20.dll"))
        return kRichEdit;
    std::string path = NativePath(name);
    // RTLD_NOW makes a library with missing symbols fail here and not at a later call; RTLD_LOCAL
    // keeps its symbols from serving libraries loaded after it.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return static_cast<HMODULE>(h);
}

BOOL FreeLibrary(HMODULE module)
{
    // The markers have no loader count behind them, so freeing them does nothing and succeeds.
    if (module == kKernel32 || module == kRichEdit || module == kMainModule)
        return TRUE;
    if (!module || dlclose(module) != 0)
        return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    // Windows allows a small number in place of the name pointer to ask by ordinal. It must be
    // caught before strcmp or dlsym would read it as an address.
    if (!name || IS_INTRESOURCE(name)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (module == kKernel32) {
        for (const BuiltIn& b : kKernelProcs)
            if (std::strcmp(b.name, name) == 0)
                return b.proc;
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (module == kRichEdit || module == kMainModule || !module) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* sym = dlsym(module, name);
    if (!sym) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(sym);
}

// ---- Memory and system information -------------------------------------------------------------

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status)
{
    // The caller fills in dwLength beforehand, which shows that it was built with the same
    // structure.
    if (!status || status->dwLength != sizeof(MEMORYSTATUSEX))
        return Fail(ERROR_INVALID_PARAMETER);
    struct sysinfo si;
    if (sysinfo(&si) != 0)
        return FailErrno();
    // sysinfo counts memory in units of mem_unit bytes; 0 is taken as 1.
    DWORD64 unit = si.mem_unit ? si.mem_unit : 1;
    status->ullTotalPhys = si.totalram * unit;
    DWORD64 avail = (si.freeram + si.bufferram) * unit;
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    DWORD64 value;
    // MemAvailable also counts cache that the kernel can give back, so it replaces the sum of free
    // and buffer memory, which stays as the fallback. The values are in KiB.
    while (meminfo >> key >> value) {
        if (key == "MemAvailable:")
            avail = value * 1024;
        // Skips the rest of the line, such as the unit, so that the next read starts at a key.
        meminfo.ignore(64, '\n');
    }
    status->ullAvailPhys = avail;
    status->ullTotalPageFile = status->ullTotalPhys + si.totalswap * unit;
    status->ullAvailPageFile = avail + si.freeswap * unit;
    // The 47-bit user address space of x86-64, which is 128 TiB. The available figure below is
    // fixed too, not measured.
    status->ullTotalVirtual = 1ULL << 47;
    status->ullAvailVirtual = (1ULL << 47) - (1ULL << 32);
    status->ullAvailExtendedVirtual = 0;
    // With 16 GiB in total and 4 GiB available this is 100 - 25 = 75. The test avoids a division
    // by zero.
    status->dwMemoryLoad =
        status->ullTotalPhys ? static_cast<DWORD>(100 - avail * 100 / status->ullTotalPhys) : 0;
    return TRUE;
}

BOOL GetProcessMemoryInfo(HANDLE process, PPROCESS_MEMORY_COUNTERS c, DWORD size)
{
    if (!c || size < sizeof(PROCESS_MEMORY_COUNTERS))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    // A bad handle gives 0, and as /proc has no entry 0, the open below fails and reports the
    // error.
    pid_t pid = PidOf(process);
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    if (!in)
        return Fail(ERROR_ACCESS_DENIED);
    std::memset(c, 0, sizeof *c);
    c->cb = sizeof *c;
    std::string line;
    SIZE_T anon = 0, swap = 0;
    while (std::getline(in, line)) {
        unsigned long long kb = 0;
        // Matches a field name at the start of the line and reads the number after it into kb; a
        // line without a number counts as no match.
        auto field = [&](const char* k) {
            return line.rfind(k, 0) == 0 && std::sscanf(line.c_str() + std::strlen(k), "%llu", &kb) == 1;
        };
        if (field("VmRSS:"))
            c->WorkingSetSize = kb * 1024;
        else if (field("VmHWM:"))
            c->PeakWorkingSetSize = kb * 1024;
        else if (field("RssAnon:"))
            anon = kb * 1024;
        else if (field("VmSwap:"))
            swap = kb * 1024;
    }
    // Private bytes in use (resident anonymous memory and its swapped-out part): unlike the
    // reserved address space, this does not count what the sanitizers or thread stacks only map.
    c->PagefileUsage = anon + swap;
    // The peak is estimated from the peak resident size, and is never given as less than the
    // current use.
    c->PeakPagefileUsage = std::max(c->PagefileUsage, c->PeakWorkingSetSize);
    return TRUE;
}

// Accepted without effect, so that callers that check the result carry on.
BOOL SetProcessWorkingSetSize(HANDLE, SIZE_T, SIZE_T) { return TRUE; }
BOOL SetProcessShutdownParameters(DWORD, DWORD) { return TRUE; }

BOOL IsWow64Process(HANDLE, PBOOL wow64)
{
    if (wow64)
        *wow64 = FALSE;
    return TRUE;
}

BOOL GetVersionExA(LPOSVERSIONINFOA info)
{
    if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    // Fixed numbers, the same on every host.
    info->dwMajorVersion = 10;
    info->dwMinorVersion = 0;
    info->dwBuildNumber = 19045;
    info->dwPlatformId = 2;
    info->szCSDVersion[0] = 0;
    return TRUE;
}

namespace {

// The logical processors of each core, from the kernel's topology (the first 64 processors);
// one core per processor when the topology cannot be read.
std::vector<ULONG_PTR> CoreMasks()
{
    std::vector<ULONG_PTR> cores;
    // Keeps the count between 1 and 64: a failed sysconf gives -1 and becomes 1, and the masks
    // have 64 bits.
    const long online = std::max(1L, std::min(64L, sysconf(_SC_NPROCESSORS_ONLN)));
    ULONG_PTR seen = 0;
    for (long cpu = 0; cpu < online; ++cpu) {
        // This processor was already listed as a sibling of an earlier one, so its core is in the
        // result.
        if (seen & (ULONG_PTR{1} << cpu)) continue;
        std::string path = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/thread_siblings_list";
        std::ifstream in(path);
        std::string list;
        ULONG_PTR mask = 0;
        if (in && std::getline(in, list)) {
            // "0-1" or "0,4" or "3"
            size_t i = 0;
            // Reads one number or range per turn: "0-1" sets bits 0 and 1 for a mask of 0x3, and
            // "0,4" sets bits 0 and 4 for 0x11.
            while (i < list.size()) {
                char* end = nullptr;
                long a = std::strtol(list.c_str() + i, &end, 10);
                long b = a;
                i = static_cast<size_t>(end - list.c_str());
                if (i < list.size() && list[i] == '-') {
                    b = std::strtol(list.c_str() + i + 1, &end, 10);
                    i = static_cast<size_t>(end - list.c_str());
                }
                // Stops at 63, since a shift by 64 or more is undefined.
                for (long k = a; k <= b && k < 64; ++k)
                    if (k >= 0) mask |= ULONG_PTR{1} << k;
                // Steps over the comma. It also moves on when strtol found no number, so the loop
                // always ends.
                if (i < list.size()) ++i;
                else break;
            }
        }
        // If the list was missing or does not name this processor, the processor counts as a core
        // of its own.
        if (!(mask & (ULONG_PTR{1} << cpu))) mask = ULONG_PTR{1} << cpu;
        seen |= mask;
        cores.push_back(mask);
    }
    return cores;
}

}  // namespace

// Meant to be called twice: with no buffer or a small one it stores the bytes needed in length and
// fails with ERROR_INSUFFICIENT_BUFFER, and with enough room it fills one entry per core.
BOOL GetLogicalProcessorInformation(SYSTEM_LOGICAL_PROCESSOR_INFORMATION* buffer, DWORD* length)
{
    if (!length) return Fail(ERROR_INVALID_PARAMETER);
    const std::vector<ULONG_PTR> cores = CoreMasks();
    const DWORD needed = static_cast<DWORD>(cores.size() * sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
    if (!buffer || *length < needed) {
        *length = needed;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    for (size_t i = 0; i < cores.size(); ++i) {
        SYSTEM_LOGICAL_PROCESSOR_INFORMATION& e = buffer[i];
        std::memset(&e, 0, sizeof e);
        e.ProcessorMask = cores[i];
        e.Relationship = RelationProcessorCore;
        // The flag is 1 when several logical processors share the core: mask 0x11 has two bits set
        // and gives 1, mask 0x8 gives 0.
        e.ProcessorCore.Flags = __builtin_popcountll(cores[i]) > 1 ? 1 : 0;
    }
    *length = needed;
    return TRUE;
}

void GetSystemInfo(SYSTEM_INFO* info)
{
    std::memset(info, 0, sizeof *info);
    info->wProcessorArchitecture = 9;  // x64
    info->dwPageSize = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
    info->dwNumberOfProcessors = static_cast<DWORD>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    // One bit per processor, so 8 processors give 0xFF. 64 or more are handled apart because a
    // shift by the full width is undefined.
    info->dwActiveProcessorMask = info->dwNumberOfProcessors >= 64 ? ~DWORD_PTR{0}
                                                                   : ((DWORD_PTR{1} << info->dwNumberOfProcessors) - 1);
    info->dwAllocationGranularity = 65536;
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(0x10000));
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(0x7FFFFFFEFFFF));
}

// An unset variable returns 0 with ERROR_FILE_NOT_FOUND. Otherwise the result follows CopyOut: the
// length, or the size needed if the buffer is too small.
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size)
{
    const char* v = name ? std::getenv(name) : nullptr;
    if (!v) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    return CopyOut(v, buffer, size);
}

BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value)
{
    if (!name)
        return Fail(ERROR_INVALID_PARAMETER);
    // A null value removes the variable, while an empty string keeps it set with no text.
    int rc = value ? setenv(name, value, 1) : unsetenv(name);
    return rc == 0 ? TRUE : FailErrno();
}
