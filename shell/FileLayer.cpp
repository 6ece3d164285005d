// The file layer over POSIX files. Windows' sharing rules are kept with advisory locks: a reader
// takes a shared lock, a writer an exclusive one, so a second writer, or a reader beside a
// writer, is refused with a sharing violation.

#include "shell/FileLayer.h"

#include "shell/PStrings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

thread_local UInt32 tLastError = 0;
FileFailureHook gFailureHook;

// The path of an open file, for the failure hook only.
std::string PathOfHandle(FileHandle handle)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", static_cast<int>(handle));
    char path[4096];
    ssize_t n = readlink(link, path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

OSErr FailErrno(int err)
{
    tLastError = PlatformErrorFromErrno(err);
    return MapLastErrorToOSErr();
}

OSErr Fail(UInt32 platformError)
{
    tLastError = platformError;
    return MapLastErrorToOSErr();
}

std::mutex& FileReadLock()
{
    // Made on first use; safe when two threads make their first positioned read together.
    static std::mutex lock;
    return lock;
}

OSErr SpecToPath(const FSSpec* spec, char* path)
{
    if (!spec)
        return Fail(kPlatformInvalidParameter);
    if (FSSpecToNativePathName(spec, path, kMaxNativePath, kFullNativePath) != noErr)
        return Fail(kPlatformFilenameTooLong);
    if (path[0] == 0)
        return Fail(kPlatformPathNotFound);
    return noErr;
}

}  // namespace

UInt32 GetLastPlatformError() { return tLastError; }
void SetLastPlatformError(UInt32 error) { tLastError = error; }

UInt32 PlatformErrorFromErrno(int err)
{
    switch (err) {
    case 0: return 0;
    case ENOENT: return kPlatformFileNotFound;
    case ENOTDIR: return kPlatformPathNotFound;
    case EMFILE:
    case ENFILE: return kPlatformTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR: return kPlatformAccessDenied;
    case EBADF: return kPlatformInvalidHandle;
    case ENOMEM: return kPlatformNotEnoughMemory;
    case EXDEV: return kPlatformNotSameDevice;
    case EROFS: return kPlatformWriteProtect;
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY: return kPlatformSharingViolation;
    case EINVAL: return kPlatformInvalidParameter;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kPlatformDiskFull;
    case ENOTEMPTY: return kPlatformDirNotEmpty;
    case EEXIST: return kPlatformAlreadyExists;
    case ENAMETOOLONG: return kPlatformFilenameTooLong;
    case EIO: return kPlatformIoDevice;
    default: return kPlatformGeneralFailure;
    }
}

OSErr MapPlatformErrorToOSErr(UInt32 error)
{
    switch (error) {
    case 0: return noErr;
    case kPlatformFileNotFound:
    case kPlatformPathNotFound: return fnfErr;
    case kPlatformAccessDenied:
    case kPlatformSharingViolation: return wrPermErr;
    case kPlatformHandleDiskFull:
    case kPlatformDiskFull: return dskFulErr;
    default: return static_cast<OSErr>(static_cast<SInt32>(error) + 500);
    }
}

OSErr MapLastErrorToOSErr() { return MapPlatformErrorToOSErr(tLastError); }

OSErr OpenFileSpec(const FSSpec* spec, SInt16 permission, FileHandle* handle)
{
    if (handle)
        *handle = kInvalidFileHandle;
    char path[kMaxNativePath];
    if (OSErr err = SpecToPath(spec, path))
        return err;
    int flags = O_RDONLY;
    int lockKind = LOCK_SH;
    if (permission == kFileWritePermission) {
        flags = O_WRONLY;
        lockKind = LOCK_EX;
    } else if (permission == kFileReadWritePermission) {
        flags = O_RDWR;
        lockKind = LOCK_EX;
    }
    if (gFailureHook && permission != kFileReadPermission)
        if (UInt32 injected = gFailureHook(FileOperation::OpenForWrite, path, 0))
            return Fail(injected);
    int fd = open(path, flags | O_CLOEXEC);
    if (fd < 0)
        return FailErrno(errno);
    struct stat st{};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return Fail(kPlatformAccessDenied);
    }
    if (flock(fd, lockKind | LOCK_NB) != 0) {
        int err = errno;
        close(fd);
        return FailErrno(err);
    }
    if (handle)
        *handle = fd;
    return noErr;
}

OSErr CloseFileHandle(FileHandle handle)
{
    if (handle < 0)
        return Fail(kPlatformInvalidHandle);
    if (close(handle) != 0)
        return FailErrno(errno);
    return noErr;
}

OSErr ReadFileBytes(FileHandle handle, SInt32* count, void* buffer)
{
    if (!count)
        return Fail(kPlatformInvalidParameter);
    SInt32 wanted = *count;
    *count = 0;
    if (gFailureHook)
        if (UInt32 injected = gFailureHook(FileOperation::Write, PathOfHandle(handle), wanted))
            return Fail(injected);
    if (wanted <= 0)
        return noErr;
    char* out = static_cast<char*>(buffer);
    SInt32 got = 0;
    while (got < wanted) {
        ssize_t n = read(handle, out + got, static_cast<size_t>(wanted - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            *count = got;
            // A failure after some bytes still hands those over; the next call reports it.
            return got > 0 ? noErr : FailErrno(err);
        }
        if (n == 0)
            break;
        got += static_cast<SInt32>(n);
    }
    *count = got;
    return got > 0 ? noErr : eofErr;
}

OSErr WriteFileBytes(FileHandle handle, SInt32* count, const void* buffer)
{
    if (!count)
        return Fail(kPlatformInvalidParameter);
    SInt32 wanted = *count;
    *count = 0;
    if (gFailureHook)
        if (UInt32 injected = gFailureHook(FileOperation::Write, PathOfHandle(handle), wanted))
            return Fail(injected);
    const char* in = static_cast<const char*>(buffer);
    SInt32 done = 0;
    while (done < wanted) {
        ssize_t n = write(handle, in + done, static_cast<size_t>(wanted - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            *count = done;
            return FailErrno(err);
        }
        if (n == 0) {
            *count = done;
            return Fail(kPlatformDiskFull);
        }
        done += static_cast<SInt32>(n);
    }
    *count = done;
    return noErr;
}

OSErr SetFilePos64(FileHandle handle, SInt16 mode, SInt64 offset)
{
    if (mode == kFromCurrent && offset == 0)
        return noErr;
    int whence = mode == kFromCurrent ? SEEK_CUR : mode == kFromEnd ? SEEK_END : SEEK_SET;
    if (lseek(handle, static_cast<off_t>(offset), whence) < 0) {
        int err = errno;
        return Fail(err == EINVAL ? kPlatformNegativeSeek : PlatformErrorFromErrno(err));
    }
    return noErr;
}

OSErr SetFilePos(FileHandle handle, SInt16 mode, SInt32 offset) { return SetFilePos64(handle, mode, offset); }

OSErr GetFilePos64(FileHandle handle, SInt64* position)
{
    off_t pos = lseek(handle, 0, SEEK_CUR);
    if (pos < 0)
        return FailErrno(errno);
    if (position)
        *position = pos;
    return noErr;
}

OSErr GetFilePos(FileHandle handle, SInt32* position)
{
    SInt64 pos = 0;
    OSErr err = GetFilePos64(handle, &pos);
    if (err == noErr && position)
        *position = static_cast<SInt32>(static_cast<UInt32>(pos));
    return err;
}

OSErr GetFileEOF64(FileHandle handle, SInt64* size)
{
    struct stat st{};
    if (fstat(handle, &st) != 0)
        return FailErrno(errno);
    if (size)
        *size = st.st_size;
    return noErr;
}

OSErr GetFileEOF(FileHandle handle, SInt32* size)
{
    SInt64 s = 0;
    OSErr err = GetFileEOF64(handle, &s);
    if (err == noErr && size)
        *size = static_cast<SInt32>(static_cast<UInt32>(s));
    return err;
}

OSErr SetFileEOF64(FileHandle handle, SInt64 size)
{
    if (OSErr err = SetFilePos64(handle, kFromStart, size))
        return err;
    if (ftruncate(handle, static_cast<off_t>(size)) != 0)
        return FailErrno(errno);
    return noErr;
}

namespace {

// A rename that never replaces an existing file.
int RenameNoReplace(const char* from, const char* to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // File systems without that flag: a hard link fails on an existing name.
    if (link(from, to) != 0)
        return -1;
    return unlink(from);
}

void SyncFolderOf(const char* path)
{
    char folder[kMaxNativePath];
    std::snprintf(folder, sizeof folder, "%s", path);
    char* slash = std::strrchr(folder, '/');
    if (!slash)
        return;
    if (slash == folder)
        slash[1] = 0;
    else
        *slash = 0;
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

OSErr RenameFileSpec(const FSSpec* spec, ConstStr255Param newPath)
{
    char from[kMaxNativePath];
    if (OSErr err = SpecToPath(spec, from))
        return err;
    if (!newPath || newPath[0] == 0)
        return Fail(kPlatformPathNotFound);
    char to[257];
    PToCString(newPath, to);
    if (std::strlen(to) != newPath[0])
        return Fail(kPlatformInvalidParameter);
    // The resource fork goes along; a fork already at the new name stops the rename before
    // anything moves.
    std::string forkFrom = std::string(from) + ".#res";
    std::string forkTo = std::string(to) + ".#res";
    struct stat st{};
    bool hasFork = lstat(forkFrom.c_str(), &st) == 0;
    if (hasFork && lstat(forkTo.c_str(), &st) == 0)
        return Fail(kPlatformAlreadyExists);
    if (RenameNoReplace(from, to) != 0)
        return FailErrno(errno);
    if (hasFork && RenameNoReplace(forkFrom.c_str(), forkTo.c_str()) != 0) {
        int err = errno;
        RenameNoReplace(to, from);
        return FailErrno(err);
    }
    SyncFolderOf(to);
    SyncFolderOf(from);
    return noErr;
}

OSErr ReadFileBytesAt(FileHandle handle, SInt64 offset, SInt32* count, void* buffer)
{
    std::lock_guard<std::mutex> lock(FileReadLock());
    if (OSErr err = SetFilePos64(handle, kFromStart, offset)) {
        if (count)
            *count = 0;
        return err;
    }
    return ReadFileBytes(handle, count, buffer);
}

void SetFileFailureHook(FileFailureHook hook) { gFailureHook = std::move(hook); }

OSErr SyncFileSpec(const FSSpec* spec)
{
    char path[kMaxNativePath];
    if (OSErr err = SpecToPath(spec, path))
        return err;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FailErrno(errno);
    int rc = fsync(fd);
    int err = errno;
    close(fd);
    if (rc != 0)
        return FailErrno(err);
    SyncFolderOf(path);
    return noErr;
}

OSErr ReplaceFileSpec(const FSSpec* from, const FSSpec* target)
{
    char a[kMaxNativePath];
    char b[kMaxNativePath];
    if (OSErr err = SpecToPath(from, a))
        return err;
    if (OSErr err = SpecToPath(target, b))
        return err;
    if (gFailureHook)
        if (UInt32 injected = gFailureHook(FileOperation::Replace, b, 0))
            return Fail(injected);
    if (rename(a, b) != 0)
        return FailErrno(errno);
    SyncFolderOf(b);
    return noErr;
}

OSErr LinkFileSpec(const FSSpec* spec, ConstStr255Param newPath)
{
    char from[kMaxNativePath];
    if (OSErr err = SpecToPath(spec, from))
        return err;
    if (!newPath || newPath[0] == 0)
        return Fail(kPlatformPathNotFound);
    char to[257];
    PToCString(newPath, to);
    if (link(from, to) != 0)
        return FailErrno(errno);
    SyncFolderOf(to);
    return noErr;
}
