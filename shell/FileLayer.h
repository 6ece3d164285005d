#pragma once
// Mac-style file calls over the Win32 file calls: files named by file specs, a byte count passed
// by address, positioning modes, and Mac-style result codes. Platform errors are the Win32 layer's
// error numbers (GetLastError); one without a Mac-style equivalent comes back as its number plus 500.

#include <functional>
#include <string>

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/win32/WinTypes.h"

// A Win32 file handle; kInvalidFileHandle (INVALID_HANDLE_VALUE) marks a failed open.
using FileHandle = HANDLE;
inline const FileHandle kInvalidFileHandle = INVALID_HANDLE_VALUE;

// Open permissions.
enum : SInt16 {
    kFileReadPermission = 1,       // others may read too
    kFileWritePermission = 2,      // no sharing
    kFileReadWritePermission = 3,  // others may read; no other writer
};

// Positioning modes.
enum : SInt16 {
    kFromCurrent = 0,
    kFromStart = 1,
    kFromEnd = 2,
};

// Win32 error numbers that the layer produces (the same as the Win32 layer's ERROR_ names).
enum : UInt32 {
    kPlatformFileNotFound = 2,
    kPlatformPathNotFound = 3,
    kPlatformTooManyOpenFiles = 4,
    kPlatformAccessDenied = 5,
    kPlatformInvalidHandle = 6,
    kPlatformNotEnoughMemory = 8,
    kPlatformNotSameDevice = 17,
    kPlatformWriteProtect = 19,
    kPlatformGeneralFailure = 31,
    kPlatformSharingViolation = 32,
    kPlatformHandleDiskFull = 39,
    kPlatformInvalidParameter = 87,
    kPlatformDiskFull = 112,
    kPlatformNegativeSeek = 131,
    kPlatformDirNotEmpty = 145,
    kPlatformAlreadyExists = 183,
    kPlatformFilenameTooLong = 206,
    kPlatformIoDevice = 1117,
    kPlatformFileCorrupt = 1392,
};

// The platform error of the calling thread's last failed file call (GetLastError).
UInt32 GetLastPlatformError();
void SetLastPlatformError(UInt32 error);

// The result code of a platform error, and of the thread's last one.
OSErr MapPlatformErrorToOSErr(UInt32 error);
OSErr MapLastErrorToOSErr();

OSErr OpenFileSpec(const FSSpec* spec, SInt16 permission, FileHandle* handle);
OSErr CloseFileHandle(FileHandle handle);
// Reads up to *count bytes; *count becomes the number read. eofErr only when the end of the
// file was reached before any byte; a short read that got a byte gives noErr.
OSErr ReadFileBytes(FileHandle handle, SInt32* count, void* buffer);
OSErr WriteFileBytes(FileHandle handle, SInt32* count, const void* buffer);
OSErr SetFilePos64(FileHandle handle, SInt16 mode, SInt64 offset);
OSErr SetFilePos(FileHandle handle, SInt16 mode, SInt32 offset);
OSErr GetFilePos64(FileHandle handle, SInt64* position);
OSErr GetFilePos(FileHandle handle, SInt32* position);
OSErr GetFileEOF64(FileHandle handle, SInt64* size);
OSErr GetFileEOF(FileHandle handle, SInt32* size);
OSErr SetFileEOF64(FileHandle handle, SInt64 size);
// Renames or moves the file (with its resource fork) to newPath; never replaces a file there.
OSErr RenameFileSpec(const FSSpec* spec, ConstStr255Param newPath);
// Seeks and reads under one process-wide lock, so threads sharing a handle never interleave.
OSErr ReadFileBytesAt(FileHandle handle, SInt64 offset, SInt32* count, void* buffer);

// Forces a file's bytes and its folder entry to the disk.
OSErr SyncFileSpec(const FSSpec* spec);
// Renames `from` over `target` in one step, replacing the file there; both in one folder.
OSErr ReplaceFileSpec(const FSSpec* from, const FSSpec* target);
// Gives the file a second name (a hard link); never replaces a file there.
OSErr LinkFileSpec(const FSSpec* spec, ConstStr255Param newPath);

// Test hook: asked before each open for writing, each write (with its byte count) and each
// replacing rename; a non-zero platform error makes the call fail with it. Null removes it.
enum class FileOperation { OpenForWrite, Write, Replace };
using FileFailureHook = std::function<UInt32(FileOperation op, const std::string& path, SInt32 count)>;
void SetFileFailureHook(FileFailureHook hook);
