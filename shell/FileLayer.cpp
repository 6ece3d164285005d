// The file layer over the Win32 layer's file calls, which keep Windows' sharing rules (within
// the process and, with advisory locks, between processes) and turn POSIX errors into Win32
// error numbers. This layer adds file specs, Mac-style positioning and counts, the resource
// fork on renames, and the one mapping from Win32 errors to result codes.

#include "shell/FileLayer.h"

#include "platform/win32/WinKernel.h"
#include "shell/PStrings.h"

#include <cstring>
#include <mutex>
#include <string>

// Opens, reads, writes, positions, renames, links and flushes files by turning a file spec into a
// native path and calling the Win32 file functions on it. Calls that take a spec go through
// SpecToPath first; calls that take a handle use it directly. Failures found here go through Fail,
// which stores the platform error before mapping it, so that the result code and the thread's last
// error agree. Two pieces of state are shared across the process: the failure hook, asked before
// certain operations, and the lock that ties a seek to its read.
static_assert(kPlatformFileNotFound == ERROR_FILE_NOT_FOUND && kPlatformPathNotFound == ERROR_PATH_NOT_FOUND &&
              kPlatformTooManyOpenFiles == ERROR_TOO_MANY_OPEN_FILES && kPlatformAccessDenied == ERROR_ACCESS_DENIED &&
              kPlatformInvalidHandle == ERROR_INVALID_HANDLE && kPlatformNotEnoughMemory == ERROR_NOT_ENOUGH_MEMORY &&
              kPlatformNotSameDevice == ERROR_NOT_SAME_DEVICE && kPlatformWriteProtect == ERROR_WRITE_PROTECT &&
              kPlatformGeneralFailure == ERROR_GEN_FAILURE && kPlatformSharingViolation == ERROR_SHARING_VIOLATION &&
              kPlatformHandleDiskFull == ERROR_HANDLE_DISK_FULL && kPlatformInvalidParameter == ERROR_INVALID_PARAMETER &&
              kPlatformDiskFull == ERROR_DISK_FULL && kPlatformNegativeSeek == ERROR_NEGATIVE_SEEK &&
              kPlatformDirNotEmpty == ERROR_DIR_NOT_EMPTY && kPlatformAlreadyExists == ERROR_ALREADY_EXISTS &&
              kPlatformFilenameTooLong == ERROR_FILENAME_EXCED_RANGE && kPlatformIoDevice == ERROR_IO_DEVICE &&
              kPlatformFileCorrupt == ERROR_FILE_CORRUPT,
              "the layer's error numbers are the Win32 layer's");

namespace {

// Empty until SetFileFailureHook installs one; an empty function tests false, so the calls below
// then skip both the hook and the path lookup made for it.
FileFailureHook gFailureHook;

// The path of an open file, for the failure hook only.
std::string PathOfHandle(FileHandle handle)
{
    char path[4096];
    DWORD n = GetFinalPathNameByHandleA(handle, path, sizeof path, 0);
    // GetFinalPathNameByHandleA gives 0 on failure and the size it needs when the buffer is too
    // small; both end as an empty path, not a cut one.
    return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
}

// Stores the error first because the mapping reads it back from the thread:
// kPlatformInvalidParameter (87) comes out as 587, and GetLastPlatformError then gives 87.
OSErr Fail(UInt32 platformError)
{
    SetLastError(platformError);
    return MapLastErrorToOSErr();
}

// The result of a Win32 call that set the thread's last error when it failed.
OSErr Checked(BOOL ok) { return ok ? noErr : MapLastErrorToOSErr(); }

std::mutex& FileReadLock()
{
    // Made on first use; safe when two threads make their first positioned read together.
    static std::mutex lock;
    return lock;
}

// path must have room for kMaxNativePath bytes. A null spec, a path that cannot be built and an
// empty path each get their own platform error, so after noErr the caller holds a non-empty path.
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

// A Pascal-string path as a C string; false when it is empty or holds a NUL.
bool PathOf(ConstStr255Param newPath, char (&to)[257])
{
    if (!newPath || newPath[0] == 0)
        return false;
    PToCString(newPath, to);
    // A NUL inside the text would silently shorten the path: with length 5 and a NUL as the third
    // byte, strlen gives 2 and the path is refused.
    return std::strlen(to) == newPath[0];
}

// Writes the entries of the folder holding path to the disk.
void SyncFolderOf(const char* path)
{
    char folder[kMaxNativePath];
    std::strncpy(folder, path, sizeof folder - 1);
    folder[sizeof folder - 1] = 0;
    char* slash = std::strrchr(folder, '/');
    if (!slash)
        return;
    // Cuts the file name off: "/a/b" leaves "/a", while for "/b" the slash itself is kept, so the
    // folder is "/" and not an empty string.
    slash[slash == folder ? 1 : 0] = 0;
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileA open a folder. This is a best effort: a
    // folder that cannot be opened or flushed is not reported to the caller.
    HANDLE dir = CreateFileA(folder, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir != INVALID_HANDLE_VALUE) {
        FlushFileBuffers(dir);
        CloseHandle(dir);
    }
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

UInt32 GetLastPlatformError() { return GetLastError(); }
void SetLastPlatformError(UInt32 error) { SetLastError(error); }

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
    // Keeps the platform number recognisable: 183 (already exists) becomes 683.
    default: return static_cast<OSErr>(static_cast<SInt32>(error) + 500);
    }
}

OSErr MapLastErrorToOSErr() { return MapPlatformErrorToOSErr(GetLastError()); }

OSErr OpenFileSpec(const FSSpec* spec, SInt16 permission, FileHandle* handle)
{
    // Set before anything can fail, so the caller finds kInvalidFileHandle after an error.
    if (handle)
        *handle = kInvalidFileHandle;
    char path[kMaxNativePath];
    if (OSErr err = SpecToPath(spec, path))
        return err;
    // Readers share with readers; a writer shares with no other writer and is seen by no reader.
    DWORD access = GENERIC_READ;
    DWORD share = FILE_SHARE_READ;
    if (permission == kFileWritePermission) {
        access = GENERIC_WRITE;
        share = 0;
    } else if (permission == kFileReadWritePermission) {
        access = GENERIC_READ | GENERIC_WRITE;
    }
    // Asked before the file is opened, so an injected error leaves no handle behind.
    if (gFailureHook && permission != kFileReadPermission)
        if (UInt32 injected = gFailureHook(FileOperation::OpenForWrite, path, 0))
            return Fail(injected);
    HANDLE file = CreateFileA(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return MapLastErrorToOSErr();
    // With no place to put the handle, the call only tests whether the file opens with this
    // permission.
    if (handle)
        *handle = file;
    else
        CloseHandle(file);
    return noErr;
}

OSErr CloseFileHandle(FileHandle handle) { return Checked(CloseHandle(handle)); }

OSErr ReadFileBytes(FileHandle handle, SInt32* count, void* buffer)
{
    if (!count)
        return Fail(kPlatformInvalidParameter);
    // The request is taken out and the count cleared first, so the early returns report 0 bytes.
    SInt32 wanted = *count;
    *count = 0;
    if (gFailureHook)
        if (UInt32 injected = gFailureHook(FileOperation::Write, PathOfHandle(handle), wanted))
            return Fail(injected);
    if (wanted <= 0)
        return noErr;
    DWORD got = 0;
    BOOL ok = ReadFile(handle, buffer, static_cast<DWORD>(wanted), &got, nullptr);
    *count = static_cast<SInt32>(got);
    // A failure after some bytes still hands those over; the next call reports it.
    if (got > 0)
        return noErr;
    // ReadFile succeeds with 0 bytes at the end of the file, which becomes eofErr; a call that
    // failed is mapped from its own error.
    return ok ? eofErr : MapLastErrorToOSErr();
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
    if (wanted <= 0)
        return noErr;
    DWORD done = 0;
    BOOL ok = WriteFile(handle, buffer, static_cast<DWORD>(wanted), &done, nullptr);
    *count = static_cast<SInt32>(done);
    // *count is already set, so after a write that fails part way the caller can still see how
    // many bytes were reported written.
    return Checked(ok);
}

OSErr SetFilePos64(FileHandle handle, SInt16 mode, SInt64 offset)
{
    // A move by nothing succeeds without touching the handle, so noErr here does not show that the
    // handle is valid.
    if (mode == kFromCurrent && offset == 0)
        return noErr;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    // A mode other than kFromCurrent and kFromEnd counts from the start.
    DWORD method = mode == kFromCurrent ? FILE_CURRENT : mode == kFromEnd ? FILE_END : FILE_BEGIN;
    return Checked(SetFilePointerEx(handle, distance, nullptr, method));
}

OSErr SetFilePos(FileHandle handle, SInt16 mode, SInt32 offset) { return SetFilePos64(handle, mode, offset); }

OSErr GetFilePos64(FileHandle handle, SInt64* position)
{
    LARGE_INTEGER zero, at;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(handle, zero, &at, FILE_CURRENT))
        return MapLastErrorToOSErr();
    if (position)
        *position = at.QuadPart;
    return noErr;
}

OSErr GetFilePos(FileHandle handle, SInt32* position)
{
    SInt64 pos = 0;
    OSErr err = GetFilePos64(handle, &pos);
    // Keeps the low 32 bits: position 3,000,000,000 comes out as -1,294,967,296. Past 2 GB, use
    // GetFilePos64.
    if (err == noErr && position)
        *position = static_cast<SInt32>(static_cast<UInt32>(pos));
    return err;
}

OSErr GetFileEOF64(FileHandle handle, SInt64* size)
{
    LARGE_INTEGER s;
    if (!GetFileSizeEx(handle, &s))
        return MapLastErrorToOSErr();
    if (size)
        *size = s.QuadPart;
    return noErr;
}

OSErr GetFileEOF(FileHandle handle, SInt32* size)
{
    SInt64 s = 0;
    OSErr err = GetFileEOF64(handle, &s);
    // Wraps like GetFilePos for sizes of 2 GB and more.
    if (err == noErr && size)
        *size = static_cast<SInt32>(static_cast<UInt32>(s));
    return err;
}

OSErr SetFileEOF64(FileHandle handle, SInt64 size)
{
    // SetEndOfFile cuts or extends the file at the current position, so the seek must come first;
    // the position stays at the new end.
    if (OSErr err = SetFilePos64(handle, kFromStart, size))
        return err;
    return Checked(SetEndOfFile(handle));
}

OSErr RenameFileSpec(const FSSpec* spec, ConstStr255Param newPath)
{
    char from[kMaxNativePath];
    if (OSErr err = SpecToPath(spec, from))
        return err;
    char to[257];
    // A null or empty name ends as fnfErr, a name with a NUL inside as 587.
    if (!PathOf(newPath, to))
        return Fail(newPath && newPath[0] ? kPlatformInvalidParameter : kPlatformPathNotFound);
    // The resource fork goes along; a fork already at the new name stops the rename before
    // anything moves.
    std::string forkFrom = std::string(from) + ".#res";
    std::string forkTo = std::string(to) + ".#res";
    bool hasFork = Exists(forkFrom);
    if (hasFork && Exists(forkTo))
        return Fail(kPlatformAlreadyExists);
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the new name is taken, which protects
    // the file there.
    if (!MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH))
        return MapLastErrorToOSErr();
    if (hasFork && !MoveFileExA(forkFrom.c_str(), forkTo.c_str(), MOVEFILE_WRITE_THROUGH)) {
        // Saved before the file is moved back, since that move can change the last error and the
        // caller should learn why the fork could not follow.
        DWORD err = GetLastError();
        MoveFileExA(to, from, MOVEFILE_WRITE_THROUGH);
        return Fail(err);
    }
    return noErr;
}

OSErr ReadFileBytesAt(FileHandle handle, SInt64 offset, SInt32* count, void* buffer)
{
    // Guards only reads that come through here; SetFilePos64 and ReadFileBytes called directly on
    // the same handle do not take the lock. The handle's position is moved, not restored.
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
    // A file held open with kFileWritePermission shares nothing, so this open then fails with a
    // sharing violation, returned as wrPermErr.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return MapLastErrorToOSErr();
    BOOL ok = FlushFileBuffers(file);
    // Read before CloseHandle, which may change the last error.
    DWORD err = GetLastError();
    CloseHandle(file);
    if (!ok)
        return Fail(err);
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
    // The hook is given the target's path, not the source's.
    if (gFailureHook)
        if (UInt32 injected = gFailureHook(FileOperation::Replace, b, 0))
            return Fail(injected);
    return Checked(MoveFileExA(a, b, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

OSErr LinkFileSpec(const FSSpec* spec, ConstStr255Param newPath)
{
    char from[kMaxNativePath];
    if (OSErr err = SpecToPath(spec, from))
        return err;
    char to[257];
    if (!PathOf(newPath, to))
        return Fail(kPlatformPathNotFound);
    if (!CreateHardLinkA(to, from, nullptr))
        return MapLastErrorToOSErr();
    // The new entry is in the folder of the new name, so that folder is flushed; the file's own
    // bytes are not.
    SyncFolderOf(to);
    return noErr;
}
