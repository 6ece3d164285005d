#pragma once
// The few kernel calls of the Win32 layer that the preferences use, until that layer is here:
// named mutexes (a lock file held with flock: a mutex "exists" while another process holds it)
// and replacing a file by another. The Win32 layer proper replaces this file; its names and
// meanings are the same.

#include "platform/win32/WinTypes.h"

constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

DWORD GetLastError();
void SetLastError(DWORD error);

// A named mutex. With bInitialOwner the caller owns it at once when it is new; when another
// process has it already, the handle is still given and GetLastError() is ERROR_ALREADY_EXISTS.
HANDLE CreateMutexA(void* attributes, BOOL bInitialOwner, LPCSTR name);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL ReleaseMutex(HANDLE handle);
BOOL CloseHandle(HANDLE handle);

// Renames existing over newName; with MOVEFILE_WRITE_THROUGH the data reaches the disk first.
BOOL MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags);
