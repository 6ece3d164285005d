// Kernel services: threads and synchronisation, files, the registry store, named mutexes
// across processes, processes and libraries.

#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Only builds a name and creates nothing. It adds no separator because the folder from
// GetTempPathA already ends in one, and the process id keeps runs at the same time apart.
std::string Temp(const char* name)
{
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    return std::string(dir) + "velto-kernel-" + std::to_string(getpid()) + "-" + name;
}

TEST(Kernel, ThreadsEventsAndCriticalSections)
{
    // Lives on the test's stack and is reached by the workers through a pointer, so the test has
    // to wait for all of them before it returns.
    struct Shared {
        CRITICAL_SECTION cs;
        HANDLE go;
        LONG counter = 0;
        int plain = 0;
    } s;
    ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&s.cs, 4000));
    // Manual reset, not signalled at first: a single SetEvent then releases all four workers,
    // where an auto-reset event would let only one through.
    s.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The counter is protected by the interlocked call and plain only by the critical section, so
    // each total tests one mechanism. Four threads of 1000 rounds must give 4000 in both; a lost
    // update would show as less.
    auto worker = [](LPVOID p) -> DWORD {
        auto* sh = static_cast<Shared*>(p);
        WaitForSingleObject(sh->go, INFINITE);
        for (int i = 0; i < 1000; ++i) {
            InterlockedIncrement(&sh->counter);
            EnterCriticalSection(&sh->cs);
            EnterCriticalSection(&sh->cs);  // recursive
            ++sh->plain;
            // The section is free for others only after as many leaves as enters, hence the pair.
            LeaveCriticalSection(&sh->cs);
            LeaveCriticalSection(&sh->cs);
        }
        return 17;
    };
    HANDLE threads[4];
    for (HANDLE& t : threads) {
        DWORD id = 0;
        t = CreateThread(nullptr, 0, worker, &s, 0, &id);
        ASSERT_NE(t, nullptr);
        EXPECT_NE(id, GetCurrentThreadId());
    }
    EXPECT_EQ(WaitForMultipleObjects(4, threads, TRUE, 50), WAIT_TIMEOUT);  // they wait for the event
    SetEvent(s.go);
    // Waits until all four have ended, so the two totals can then be read without a lock.
    EXPECT_EQ(WaitForMultipleObjects(4, threads, TRUE, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(s.counter, 4000);
    EXPECT_EQ(s.plain, 4000);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(threads[0], &code));
    EXPECT_EQ(code, 17u);
    for (HANDLE t : threads)
        EXPECT_TRUE(CloseHandle(t));
    // The handle was closed in the loop above, so a second close must fail and not touch another
    // object.
    EXPECT_FALSE(CloseHandle(threads[0]));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // An auto-reset event wakes one waiter and resets itself.
    HANDLE autoEvent = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    // The event is created signalled. The first wait takes that signal and the second, with a
    // timeout of 0, finds none.
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);
    CloseHandle(autoEvent);
    CloseHandle(s.go);
    DeleteCriticalSection(&s.cs);

    LONG v = 5;
    // The call returns the old value whether or not it stores. Here 5 matches, so 9 goes in; the
    // next call compares 9 with 5 and changes nothing; the exchange then returns 9 and leaves 2.
    EXPECT_EQ(InterlockedCompareExchange(&v, 9, 5), 5);
    EXPECT_EQ(v, 9);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 5), 9);
    EXPECT_EQ(InterlockedExchange(&v, 2), 9);
}

TEST(Kernel, ThreadLocalStorageIsPerThread)
{
    DWORD a = TlsAlloc(), b = TlsAlloc();
    ASSERT_NE(a, TLS_OUT_OF_INDEXES);
    ASSERT_NE(b, a);
    TlsSetValue(a, reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(11)));
    // Static because the thread function is a lambda turned into a plain function pointer, which
    // can't capture a local.
    static DWORD slot;
    slot = a;
    HANDLE t = CreateThread(nullptr, 0, [](LPVOID) -> DWORD {
        // A slot starts out null in a new thread, so this reads 0 and not the 11 stored by the
        // creating thread. The 22 written next must not reach that thread either.
        DWORD seen = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(TlsGetValue(slot)));
        TlsSetValue(slot, reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(22)));
        return seen;
    }, nullptr, 0, nullptr);
    WaitForSingleObject(t, INFINITE);
    // Starts at 99 so that a failed GetExitCodeThread can't pass for the expected 0.
    DWORD seen = 99;
    GetExitCodeThread(t, &seen);
    CloseHandle(t);
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(TlsGetValue(a)), 11u);
    EXPECT_TRUE(TlsFree(a));
    EXPECT_TRUE(TlsFree(b));
    EXPECT_FALSE(TlsFree(b));
}

TEST(Kernel, FilesReadWriteSeekAndReportErrors)
{
    std::string path = Temp("file");
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(f, "hello world", 11, &n, nullptr));
    EXPECT_EQ(n, 11u);
    LARGE_INTEGER pos, size;
    // Offset 6 is the "w" of the 11 bytes written, so a read of 16 gets only 5. The zeroed buffer
    // ends them as a string.
    pos.QuadPart = 6;
    EXPECT_TRUE(SetFilePointerEx(f, pos, nullptr, FILE_BEGIN));
    char buf[16] = {};
    EXPECT_TRUE(ReadFile(f, buf, 16, &n, nullptr));
    EXPECT_EQ(n, 5u);
    EXPECT_STREQ(buf, "world");
    EXPECT_TRUE(ReadFile(f, buf, 16, &n, nullptr));  // end of file: success, nothing read
    EXPECT_EQ(n, 0u);
    // SetEndOfFile cuts at the file pointer, so moving it to 5 first leaves just "hello".
    pos.QuadPart = 5;
    SetFilePointerEx(f, pos, nullptr, FILE_BEGIN);
    EXPECT_TRUE(SetEndOfFile(f));
    EXPECT_TRUE(GetFileSizeEx(f, &size));
    EXPECT_EQ(size.QuadPart, 5);
    pos.QuadPart = -10;
    EXPECT_FALSE(SetFilePointerEx(f, pos, nullptr, FILE_BEGIN));
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    char where[MAX_PATH];
    // On success the result is the length without the NUL. With a buffer of 4 it is the size
    // needed, NUL included, so one more.
    EXPECT_EQ(GetFinalPathNameByHandleA(f, where, sizeof where, 0), path.size());
    EXPECT_EQ(where, path);
    EXPECT_EQ(GetFinalPathNameByHandleA(f, where, 4, 0), path.size() + 1);  // the size needed
    CloseHandle(f);

    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    // OPEN_ALWAYS succeeds on an existing file and reports that only through the last error, which
    // has to be read before another call can change it.
    f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(f);
    std::string moved = path + ".moved";
    EXPECT_TRUE(CreateHardLinkA(moved.c_str(), path.c_str(), nullptr));
    EXPECT_FALSE(CreateHardLinkA(moved.c_str(), path.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(MoveFileExA(path.c_str(), moved.c_str(), MOVEFILE_WRITE_THROUGH));  // never replaces
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // The link goes before the next move because POSIX rename does nothing when both names belong
    // to one file. The old name could then remain and fail the attribute check below.
    EXPECT_TRUE(DeleteFileA(moved.c_str()));
    EXPECT_TRUE(MoveFileExA(path.c_str(), moved.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    // A folder opens only for flushing its entries.
    std::string folder = Temp("folder");
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder is refused with access denied, even for reading.
    EXPECT_EQ(CreateFileA(folder.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE dir = CreateFileA(folder.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(dir, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(FlushFileBuffers(dir));
    CloseHandle(dir);
    // In an absolute POSIX path a backslash is part of the name; elsewhere it separates folders.
    std::string odd = folder + "/a\\b";
    HANDLE named = CreateFileA(odd.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(named, INVALID_HANDLE_VALUE);
    CloseHandle(named);
    struct stat st;
    // Calls the system's stat directly, past the layer under test, to prove that the name on disk
    // holds a real backslash and that no file "b" was made in a folder "a".
    EXPECT_EQ(stat((folder + "/a\\b").c_str(), &st), 0);
    EXPECT_NE(stat((folder + "/a/b").c_str(), &st), 0);
    // The file has to go first, since only an empty folder can be removed.
    EXPECT_TRUE(DeleteFileA(odd.c_str()));
    EXPECT_TRUE(RemoveDirectoryA(folder.c_str()));
    EXPECT_TRUE(DeleteFileA(moved.c_str()));
    EXPECT_FALSE(DeleteFileA(moved.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A missing folder on the way gives the same error here as a missing file.
    EXPECT_EQ(CreateFileA("/no/such/folder/x", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    char text[128];
    // The system text ends in a carriage return and line feed, which callers that show it have to
    // expect.
    EXPECT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_ACCESS_DENIED, 0,
                             text, sizeof text, nullptr), 0u);
    EXPECT_STREQ(text, "Access is denied.\r\n");
    char tmp[MAX_PATH];
    DWORD len = GetTempPathA(MAX_PATH, tmp);
    ASSERT_GT(len, 0u);
    // Temp depends on this trailing slash when it appends a file name.
    EXPECT_EQ(tmp[len - 1], '/');
}

TEST(Kernel, RegistryIsAPrivatePerUserStore)
{
    HKEY key;
    DWORD disposition = 0;
    // The key must not exist yet, or the disposition would be that of an opened key. The test
    // therefore needs a store without it at the start.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\VST", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    const char* path = "/usr/lib/vst";
    // The size of a REG_SZ value counts its NUL, so the 12 characters of the path are stored as 13
    // bytes.
    ASSERT_EQ(RegSetValueExA(key, "VSTPluginsPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                             static_cast<DWORD>(std::strlen(path) + 1)), ERROR_SUCCESS);
    DWORD one = 1;
    ASSERT_EQ(RegSetValueExA(key, "Flag", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
    RegCloseKey(key);

    // Another open (as another process would) reads the same values; names ignore case.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\vst", 0, KEY_READ, &key), ERROR_SUCCESS);
    char buf[64];
    // The size is both input and output. With room for 4 bytes the query fails and sets it to the
    // 13 needed, so it is set again before each query that passes a buffer.
    DWORD type = 0, size = 4;
    EXPECT_EQ(RegQueryValueExA(key, "vstpluginspath", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, std::strlen(path) + 1);
    size = sizeof buf;
    EXPECT_EQ(RegQueryValueExA(key, "VSTPluginsPath", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_STREQ(buf, path);
    DWORD flag = 0;
    size = 4;
    EXPECT_EQ(RegQueryValueExA(key, "Flag", nullptr, &type, reinterpret_cast<BYTE*>(&flag), &size), ERROR_SUCCESS);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\None", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);

    // Needs XDG_CONFIG_HOME in the environment, as getenv gives null for an unset variable and a
    // string can't be built from that.
    std::string store = std::string(std::getenv("XDG_CONFIG_HOME")) + "/velto/registry";
    struct stat st;
    ASSERT_EQ(stat(store.c_str(), &st), 0);
    // Only the owner may read or write the store.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Kernel, NamedMutexExcludesAnotherProcess)
{
    HANDLE m = CreateMutexA(nullptr, FALSE, "Global\\VeltoPRFMTX");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    // Each successful wait by the owner adds a level, so two releases are needed below and a third
    // fails with ERROR_NOT_OWNER.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // the owner may take it again
    // One pipe for each direction. They fix the order of steps between the two processes without
    // relying on sleeps.
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child opens the mutex by name, as an unrelated process would, instead of using the
        // handle it got through fork.
        HANDLE c = CreateMutexA(nullptr, FALSE, "Global\\VeltoPRFMTX");
        char r = WaitForSingleObject(c, 50) == WAIT_TIMEOUT ? 'T' : 'x';
        (void)!write(fromChild[1], &r, 1);
        // Blocks until the parent has given the mutex up completely, so the next wait must succeed
        // well within its 5 seconds.
        char go;
        (void)!read(toChild[0], &go, 1);
        r = WaitForSingleObject(c, 5000) == WAIT_OBJECT_0 ? 'O' : 'x';
        (void)!write(fromChild[1], &r, 1);
        // Ends the child without running the exit handlers and stream flushes it inherited from
        // the test program.
        _exit(0);
    }
    char r = 0;
    // Returns only after the child's first wait is over, so the release below can't come early and
    // let that wait succeed.
    ASSERT_EQ(read(fromChild[0], &r, 1), 1);
    EXPECT_EQ(r, 'T');  // held here, so the other process waits in vain
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    ASSERT_EQ(write(toChild[1], "g", 1), 1);
    ASSERT_EQ(read(fromChild[0], &r, 1), 1);
    EXPECT_EQ(r, 'O');
    int status = 0;
    waitpid(pid, &status, 0);
    CloseHandle(m);
}

TEST(Kernel, ProcessesModulesAndLibraries)
{
    // EnumProcesses reports bytes, not a count, hence the division in the loop.
    DWORD ids[4096], bytes = 0;
    ASSERT_TRUE(EnumProcesses(ids, sizeof ids, &bytes));
    bool found = false;
    for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i)
        found = found || ids[i] == GetCurrentProcessId();
    EXPECT_TRUE(found);
    HANDLE p = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, GetCurrentProcessId());
    ASSERT_NE(p, nullptr);
    HMODULE module;
    DWORD needed;
    // There is room for a single module. The first one is the program itself, which the name check
    // below confirms.
    ASSERT_TRUE(EnumProcessModules(p, &module, sizeof module, &needed));
    char name[MAX_PATH];
    ASSERT_GT(GetModuleBaseNameA(p, module, name, MAX_PATH), 0u);
    // Ties the test to the name of its executable; renaming the build target breaks this check and
    // the path check below.
    EXPECT_STREQ(name, "test_win32_kernel");
    CloseHandle(p);

    char self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
    EXPECT_NE(std::strstr(self, "/test_win32_kernel"), nullptr);

    // A Windows system library loads by its Windows name, and its functions are then found by name
    // like those of a real one.
    HMODULE k32 = LoadLibraryA("Kernel32.dll");
    ASSERT_NE(k32, nullptr);
    using QueryName = BOOL (*)(HANDLE, DWORD, LPSTR, PDWORD);
    auto query = reinterpret_cast<QueryName>(GetProcAddress(k32, "QueryFullProcessImageNameA"));
    ASSERT_NE(query, nullptr);
    char full[MAX_PATH];
    DWORD size = MAX_PATH;
    EXPECT_TRUE(query(GetCurrentProcess(), 0, full, &size));
    EXPECT_STREQ(full, self);
    FreeLibrary(k32);
    // A native shared library goes through the same calls, and its reported path must be absolute
    // even though it was loaded by bare name.
    HMODULE libm = LoadLibraryA("libm.so.6");
    ASSERT_NE(libm, nullptr);
    EXPECT_NE(GetProcAddress(libm, "cos"), nullptr);
    char libPath[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(libm, libPath, MAX_PATH), 0u);
    EXPECT_NE(std::strstr(libPath, "libm"), nullptr);
    EXPECT_EQ(libPath[0], '/');
    EXPECT_EQ(GetProcAddress(libm, "no_such_function"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    FreeLibrary(libm);
    EXPECT_EQ(LoadLibraryA("no-such-library.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    MEMORYSTATUSEX ms{};
    // Win32 structures of this kind carry their own size, which has to be set before the call; the
    // version query below needs the same.
    ms.dwLength = sizeof ms;
    ASSERT_TRUE(GlobalMemoryStatusEx(&ms));
    EXPECT_GT(ms.ullTotalPhys, 0u);
    EXPECT_LE(ms.ullAvailPhys, ms.ullTotalPhys);
    PROCESS_MEMORY_COUNTERS pmc{};
    ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc));
    EXPECT_GT(pmc.PagefileUsage, 0u);
    EXPECT_LT(pmc.PagefileUsage, 2700000000u);  // the sanitizers' reserved memory is not counted
    EXPECT_TRUE(SetProcessWorkingSetSize(GetCurrentProcess(), 0x400000, 0x400000));
    EXPECT_TRUE(SetProcessShutdownParameters(0x3FE, 0));
    OSVERSIONINFOA vi{};
    vi.dwOSVersionInfoSize = sizeof vi;
    ASSERT_TRUE(GetVersionExA(&vi));
    // Packs the major version above a four-bit minor one, so 10.0 gives 0xA0 and 6.1 would give
    // 0x61, which is too low.
    EXPECT_GE((vi.dwMajorVersion << 4) | vi.dwMinorVersion, 0xA0u);
}

TEST(Kernel, TextConversionAndMulDiv)
{
    WCHAR w[16];
    // A length of -1 converts up to and including the NUL: "a", one accented letter from two
    // bytes, and the NUL make 3.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "a\xC3\xA9", -1, w, 16), 3);  // UTF-8, NUL included
    EXPECT_EQ(w[1], 0xE9);
    // An explicit length adds no NUL, so the 3 here are all letters.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xE9t\xE9", 3, w, 16), 3);  // not UTF-8: read as Windows-1252
    EXPECT_EQ(w[0], 0xE9);
    char back[16];
    // Uses the three letters left in w by the call above. Each accented one takes two bytes in
    // UTF-8 and the "t" one, so 5 in all.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, w, 3, back, 16, nullptr, nullptr), 5);
    // 480 / 2540 is about 0.19 and rounds to 0, while 121920 / 2540 is exactly 48. A divisor of
    // zero gives -1 instead of a fault.
    EXPECT_EQ(MulDiv(5, 96, 2540), 0);
    EXPECT_EQ(MulDiv(1270, 96, 2540), 48);
    EXPECT_EQ(MulDiv(-3, 1, 2), -2);  // halves round away from zero
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

}  // namespace

TEST(Kernel, NamedMutexExistsOnlyWhileAHandleIsOpen)
{
    // A copy that created the mutex and ended leaves its lock file behind; the mutex is gone.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Takes ownership at creation and then exits without releasing or closing, as a crashed
        // program would. Exit code 0 also confirms that the mutex was new to the child.
        HANDLE c = CreateMutexA(nullptr, TRUE, "Global\\VeltoStaleProbe");
        _exit(c && GetLastError() == ERROR_SUCCESS ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Success without ERROR_ALREADY_EXISTS means the mutex was created anew, so what the child
    // left behind didn't count as a live one.
    HANDLE first = CreateMutexA(nullptr, FALSE, "Global\\VeltoStaleProbe");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE second = CreateMutexA(nullptr, FALSE, "Global\\VeltoStaleProbe");
    ASSERT_NE(second, nullptr);
    // Both creating and opening return a valid handle, so the last error alone tells them apart
    // and is read straight after the call.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(second);
    CloseHandle(first);
    // With both handles closed the name is free again, so this call creates the mutex instead of
    // opening it.
    HANDLE again = CreateMutexA(nullptr, FALSE, "Global\\VeltoStaleProbe");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(again);
}
