// A second process hands its command line to the first through WM_COPYDATA; a process of
// another user can neither find the window nor talk to its server.

#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string gReceived;
ULONG_PTR gTag = 0;
DWORD gSize = 0;

LRESULT CALLBACK FrameProc(HWND hwnd, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_COPYDATA) {
        auto* cds = reinterpret_cast<COPYDATASTRUCT*>(l);
        gTag = cds->dwData;
        gSize = cds->cbData;
        gReceived.assign(static_cast<const char*>(cds->lpData), cds->cbData ? cds->cbData - 1 : 0);
        PostQuitMessage(0);
        return 1;
    }
    return DefWindowProcA(hwnd, m, w, l);
}

HWND MakeFrame()
{
    velto::win32::UseHeadlessDisplay();
    WNDCLASSA wc{};
    wc.lpfnWndProc = FrameProc;
    wc.lpszClassName = "VELTOWIN";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "VELTOWIN", "Velto", 0x06FF0000, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           nullptr, nullptr, nullptr, nullptr);
}

// Forks a child that waits for a byte on a pipe before it runs `body`; its exit status is the result.
template <class F>
pid_t Child(int* goFd, F body)
{
    int p[2];
    if (pipe(p) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(p[1]);
        char c;
        if (read(p[0], &c, 1) != 1)
            _exit(90);
        _exit(body());
    }
    close(p[0]);
    *goFd = p[1];
    return pid;
}

int Wait(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(CopyData, SecondProcessHandsItsCommandLineToTheFirst)
{
    int go = -1;
    // The child is made before this process has windows or threads.
    pid_t pid = Child(&go, [] {
        HWND other = FindWindowA("VELTOWIN", nullptr);
        if (!other)
            return 1;
        const char* line = "\"/home/user/Songs/My Song.msd\"";
        COPYDATASTRUCT cds{0x5A5A, static_cast<DWORD>(std::strlen(line) + 1), const_cast<char*>(line)};
        LRESULT r = SendMessageA(other, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
        if (r != 1)
            return 2;
        if (!SetForegroundWindow(other))
            return 3;
        return 0;
    });
    ASSERT_GT(pid, 0);
    HWND frame = MakeFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(write(go, "g", 1), 1);
    close(go);
    MSG msg;
    DWORD start = GetTickCount();
    while (GetMessageA(&msg, nullptr, 0, 0) && GetTickCount() - start < 20000)
        DispatchMessageA(&msg);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(gTag, 0x5A5Au);
    EXPECT_EQ(gReceived, "\"/home/user/Songs/My Song.msd\"");
    EXPECT_EQ(gSize, gReceived.size() + 1);

    std::string socket = velto::win32::WindowServerPath();
    ASSERT_FALSE(socket.empty());
    struct stat st;
    ASSERT_EQ(stat(socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(velto::win32::RuntimeFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(velto::win32::ProbeWindowServer(socket));  // this user is answered
    DestroyWindow(frame);
}

TEST(CopyData, AProcessOfAnotherUserCannotReachTheWindow)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a process as another user";
    int go = -1;
    int pathPipe[2];
    ASSERT_EQ(pipe(pathPipe), 0);
    pid_t pid = Child(&go, [&] {
        char path[256] = {};
        if (read(pathPipe[0], path, sizeof path - 1) <= 0)
            return 80;
        constexpr uid_t nobody = 65534;
        if (setresgid(nobody, nobody, nobody) != 0 || setresuid(nobody, nobody, 0) != 0)
            return 81;
        // As nobody: the window cannot be found, the socket cannot be reached.
        if (FindWindowA("VELTOWIN", nullptr))
            return 1;
        if (velto::win32::ProbeWindowServer(path))
            return 2;
        // Even with the file checks passed (file system id root), the server sees the peer's
        // user id and does not answer.
        setfsuid(0);
        if (velto::win32::ProbeWindowServer(path))
            return 3;
        return 0;
    });
    ASSERT_GT(pid, 0);
    HWND frame = MakeFrame();
    ASSERT_NE(frame, nullptr);
    std::string socket = velto::win32::WindowServerPath();
    ASSERT_FALSE(socket.empty());
    ASSERT_EQ(write(pathPipe[1], socket.c_str(), socket.size()), static_cast<ssize_t>(socket.size()));
    close(pathPipe[1]);
    ASSERT_EQ(write(go, "g", 1), 1);
    close(go);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(gReceived, "");
    DestroyWindow(frame);
}

TEST(CopyData, AClientThatSaysNothingHoldsUpNoOther)
{
    int go = -1;
    pid_t pid = Child(&go, [] {
        HWND other = FindWindowA("VELTOWIN", nullptr);
        if (!other)
            return 1;
        const char* line = "\"/home/user/Songs/Second.bysq\"";
        COPYDATASTRUCT cds{0x5A5A, static_cast<DWORD>(std::strlen(line) + 1), const_cast<char*>(line)};
        return SendMessageA(other, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)) == 1 ? 0 : 2;
    });
    ASSERT_GT(pid, 0);
    HWND frame = MakeFrame();
    ASSERT_NE(frame, nullptr);
    // A client of this user that connects first and then sends its request a byte at a time,
    // slower than anyone waits, and never finishes it.
    const std::string socket = velto::win32::WindowServerPath();
    ASSERT_FALSE(socket.empty());
    int slow = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(slow, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socket.c_str(), socket.size() + 1);
    ASSERT_EQ(connect(slow, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        const unsigned char request[] = {1, 0, 0, 0, 0xA0, 0x0F, 0, 0};  // a find with a long class name
        for (size_t i = 0; !stop; ++i) {
            const unsigned char byte = i < sizeof request ? request[i] : 'x';
            if (send(slow, &byte, 1, MSG_NOSIGNAL) != 1)
                break;
            for (int t = 0; t < 50 && !stop; ++t)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // The second process is answered while the slow client is still at it.
    ASSERT_EQ(write(go, "g", 1), 1);
    close(go);
    int status = 0;
    bool exited = false;
    while (gReceived.empty() && !exited) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        exited = waitpid(pid, &status, WNOHANG) == pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!exited)
        waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(gReceived, "\"/home/user/Songs/Second.bysq\"");
    stop = true;
    trickle.join();
    close(slow);
    DestroyWindow(frame);
}

TEST(CopyData, ARuntimeFolderOthersCouldEnterIsNotUsed)
{
    const std::string base = ::testing::TempDir() + "runtime-" + std::to_string(getpid());
    std::filesystem::create_directories(base + "/tmp");
    std::filesystem::create_directories(base + "/cache");
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", (base + "/tmp").c_str(), 1);
    setenv("XDG_CACHE_HOME", (base + "/cache").c_str(), 1);
    const std::string shared = base + "/tmp/velto-" + std::to_string(geteuid());
    // Made first with rights for everyone, as another user would leave it; then one of another
    // user (only root can make that here).
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    chmod(shared.c_str(), 0777);
    struct Case {
        const char* what;
        bool otherOwner;
    };
    for (const Case& c : {Case{"open to everyone", false}, Case{"another user's", true}}) {
        SCOPED_TRACE(c.what);
        if (c.otherOwner) {
            if (geteuid() != 0)
                continue;
            chmod(shared.c_str(), 0700);
            ASSERT_EQ(chown(shared.c_str(), 65534, 65534), 0);
        }
        const std::string folder = velto::win32::RuntimeFolder();
        EXPECT_EQ(folder, base + "/cache/velto-run");
        struct stat st;
        ASSERT_EQ(lstat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // Once the shared name is this user's own and closed to others, it serves again.
    chown(shared.c_str(), geteuid(), getegid());
    chmod(shared.c_str(), 0700);
    EXPECT_EQ(velto::win32::RuntimeFolder(), shared);
}

}  // namespace
