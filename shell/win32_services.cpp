/*
 * Named mutexes here are lock files: a handle points to an object with an open descriptor and an
 * ownership count, and the flock on that descriptor is what other processes see. CreateMutexA may
 * take the lock, WaitForSingleObject retries until it gets it, ReleaseMutex gives it up once the
 * count is back at zero, and CloseHandle frees the object, after which the handle must not be
 * used. File replacement is separate and rests on rename, with fsync around it on request. Error
 * codes travel in a per-thread value.
 */
#include "shell/win32_services.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <chrono>

namespace {

thread_local DWORD tLastError = 0;

struct MutexObject {
    int fd = -1;
    int owners = 0;  // recursive ownership by this process
};

DWORD ErrorFromErrno(int e)
{
    switch (e) {
    case ENOENT: return 2;
    case EACCES:
    case EPERM: return 5;
    case ENOSPC: return 112;
    case EEXIST: return 183;
    default: return 31;
    }
}

std::string LockFolder()
{
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) return run;
    return "/tmp";
}

std::string LockPath(LPCSTR name)
{
    std::string leaf = "velto-mutex-";
    for (const char* p = name; *p; ++p) {
        // isalnum is undefined for negative values, which a plain char above 127 can give. With
        // the folder /tmp and user 1000, the name My/App becomes
        // /tmp/velto-mutex-My_App-1000.lock.
        const unsigned char c = static_cast<unsigned char>(*p);
        leaf += (std::isalnum(c) || c == '-' || c == '_') ? static_cast<char>(c) : '_';
    }
    return LockFolder() + "/" + leaf + "-" + std::to_string(getuid()) + ".lock";
}

}  // namespace

DWORD GetLastError()
{
    return tLastError;
}

void SetLastError(DWORD error)
{
    tLastError = error;
}

HANDLE CreateMutexA(void* attributes, BOOL bInitialOwner, LPCSTR name)
{
    (void)attributes;
    if (!name) {
        SetLastError(87);
        return nullptr;
    }
    const std::string path = LockPath(name);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    auto* m = new MutexObject;
    m->fd = fd;
    // Held by another process: the mutex exists already.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return m;
    }
    if (bInitialOwner) {
        m->owners = 1;
    } else {
        // The trial lock only told whether there is another holder; keeping it would block others
        // while this handle's count is zero.
        flock(fd, LOCK_UN);
    }
    SetLastError(0);
    return m;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    auto* m = static_cast<MutexObject*>(handle);
    if (!m || m->fd < 0) return WAIT_FAILED;
    if (m->owners > 0) {
        ++m->owners;
        return WAIT_OBJECT_0;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // The attempt comes before the deadline test, so a wait of 0 ms still tries once.
        if (flock(m->fd, LOCK_EX | LOCK_NB) == 0) {
            m->owners = 1;
            return WAIT_OBJECT_0;
        }
        if (milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

BOOL ReleaseMutex(HANDLE handle)
{
    auto* m = static_cast<MutexObject*>(handle);
    if (!m || m->owners <= 0) {
        SetLastError(288);
        return FALSE;
    }
    if (--m->owners == 0) flock(m->fd, LOCK_UN);
    return TRUE;
}

BOOL CloseHandle(HANDLE handle)
{
    auto* m = static_cast<MutexObject*>(handle);
    if (!m) return FALSE;
    // Closing also drops a flock that is still owned.
    if (m->fd >= 0) close(m->fd);
    delete m;
    return TRUE;
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags)
{
    if (!existing || !newName) {
        SetLastError(87);
        return FALSE;
    }
    if (!(flags & MOVEFILE_REPLACE_EXISTING) && access(newName, F_OK) == 0) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (flags & MOVEFILE_WRITE_THROUGH) {
        const int fd = open(existing, O_RDONLY | O_CLOEXEC);
        if (fd < 0 || fsync(fd) != 0) {
            // Stored before close, which can change errno.
            SetLastError(ErrorFromErrno(errno));
            if (fd >= 0) close(fd);
            return FALSE;
        }
        close(fd);
    }
    if (rename(existing, newName) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    // The new name is an entry of its folder, so the folder is flushed too; a failure here goes
    // unreported, the file being replaced already.
    if (flags & MOVEFILE_WRITE_THROUGH) {
        std::string folder = newName;
        const size_t slash = folder.find_last_of('/');
        // /a gives /, d/a gives d, and a gives the current folder.
        folder = slash == std::string::npos ? "." : folder.substr(0, slash ? slash : 1);
        const int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            fsync(dfd);
            close(dfd);
        }
    }
    return TRUE;
}
