// Windows of the user's other processes: FindWindowA, WM_COPYDATA and SetForegroundWindow across
// processes. Each process with a top-level window listens on a Unix socket "win-PID.sock" in the
// user's private runtime folder (0700), the socket itself 0600. Both ends check the peer's user
// id (SO_PEERCRED): a process of another user is refused even where the file modes would let it
// connect. Only WM_COPYDATA (and WM_NULL) crosses processes; its data is bounded and copied.

#include "platform/win32/Raster.h"
#include "platform/win32/WinBackend.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <system_error>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velto::win32 {

void RequestRaise(Window* w);

namespace {

constexpr std::uint32_t kFind = 1, kSend = 2, kRaise = 3;
constexpr std::uint32_t kMaxText = 4096;
constexpr std::uint32_t kMaxData = 1 << 20;
// A client that connects and then sends nothing holds only its own connection, and only this
// long; the answer to a request may take longer (the window's thread may be busy), so a sender
// waits for it with the longer time-out.
constexpr int kRequestTimeoutMs = 5000;
constexpr int kReplyTimeoutMs = 30000;
// Connections served at once; a further one is closed at once.
constexpr int kMaxConnections = 16;

struct RemoteWindow {
    std::uint32_t magic = 0x52454D57;
    std::string socket;
    std::uint64_t handle = 0;
};

std::mutex gLock;
std::map<std::pair<std::string, std::uint64_t>, RemoteWindow*>& Remotes()
{
    static auto* m = new std::map<std::pair<std::string, std::uint64_t>, RemoteWindow*>;
    return *m;
}
std::string gServerPath;

bool WaitFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    int r;
    do {
        r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & events);
}

// The time-out of the calling thread's reads and writes: the server's threads use the short one.
thread_local int tTimeoutMs = kReplyTimeoutMs;

bool WriteAll(int fd, const void* data, size_t n)
{
    auto* p = static_cast<const char*>(data);
    while (n > 0) {
        if (!WaitFor(fd, POLLOUT, tTimeoutMs))
            return false;
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t n)
{
    auto* p = static_cast<char*>(data);
    while (n > 0) {
        if (!WaitFor(fd, POLLIN, tTimeoutMs))
            return false;
        ssize_t r = recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

template <class T>
bool Put(int fd, T v)
{
    return WriteAll(fd, &v, sizeof v);
}
template <class T>
bool Take(int fd, T* v)
{
    return ReadAll(fd, v, sizeof *v);
}

// A text that may be absent: u32 length, 0xFFFFFFFF for none.
bool PutText(int fd, LPCSTR s)
{
    if (!s)
        return Put<std::uint32_t>(fd, 0xFFFFFFFF);
    std::uint32_t n = static_cast<std::uint32_t>(std::min<size_t>(std::strlen(s), kMaxText));
    return Put(fd, n) && WriteAll(fd, s, n);
}

bool TakeText(int fd, std::string* s, bool* present)
{
    std::uint32_t n;
    if (!Take(fd, &n))
        return false;
    *present = n != 0xFFFFFFFF;
    if (!*present)
        return true;
    if (n > kMaxText)
        return false;
    s->resize(n);
    return n == 0 || ReadAll(fd, s->data(), n);
}

bool PeerIsMe(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == geteuid();
}

void Serve(int fd)
{
    std::uint32_t kind;
    if (!PeerIsMe(fd) || !Take(fd, &kind))
        return;
    if (kind == kFind) {
        std::string cls, title;
        bool hasCls, hasTitle;
        if (!TakeText(fd, &cls, &hasCls) || !TakeText(fd, &title, &hasTitle))
            return;
        HWND h = FindWindowExA(nullptr, nullptr, hasCls ? cls.c_str() : nullptr, hasTitle ? title.c_str() : nullptr);
        Put<std::uint64_t>(fd, reinterpret_cast<std::uint64_t>(h));
        return;
    }
    std::uint64_t handle;
    if (!Take(fd, &handle))
        return;
    Window* w = WindowOf(reinterpret_cast<HWND>(handle));
    if (kind == kRaise) {
        if (w)
            RequestRaise(w);
        Put<std::int64_t>(fd, w ? 1 : 0);
        return;
    }
    if (kind != kSend)
        return;
    std::uint32_t message;
    std::uint64_t wParam, dwData;
    std::uint32_t size;
    if (!Take(fd, &message) || !Take(fd, &wParam))
        return;
    if (message == WM_NULL) {
        Put<std::int64_t>(fd, 0);
        return;
    }
    if (message != WM_COPYDATA || !Take(fd, &dwData) || !Take(fd, &size) || size > kMaxData)
        return;
    // One byte more than sent, always zero: a receiver that reads the data as a string stops
    // inside the buffer.
    std::vector<char> data(size + 1, 0);
    if (size && !ReadAll(fd, data.data(), size))
        return;
    LRESULT r = 0;
    if (w) {
        COPYDATASTRUCT cds{static_cast<ULONG_PTR>(dwData), size, size ? data.data() : nullptr};
        r = SendToWindow(w, WM_COPYDATA, static_cast<WPARAM>(wParam), reinterpret_cast<LPARAM>(&cds));
    }
    Put<std::int64_t>(fd, r);
}

std::atomic<int> gConnections{0};

void ServerLoop(int listener)
{
    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors for a moment: the waiting clients are served once some close.
                poll(nullptr, 0, 50);
                continue;
            }
            return;
        }
        // Each connection on a thread of its own, so that a client that says nothing delays no
        // other one.
        if (gConnections.fetch_add(1) >= kMaxConnections) {
            gConnections.fetch_sub(1);
            close(fd);
            continue;
        }
        try {
            std::thread([fd] {
                tTimeoutMs = kRequestTimeoutMs;
                Serve(fd);
                close(fd);
                gConnections.fetch_sub(1);
            }).detach();
        } catch (const std::system_error&) {
            close(fd);
            gConnections.fetch_sub(1);
        }
    }
}

void RemoveServerSocket()
{
    if (!gServerPath.empty())
        unlink(gServerPath.c_str());
}

void StartServer()
{
    std::string dir = UserRuntimeDir();
    if (dir.empty())
        return;
    std::string path = dir + "/win-" + std::to_string(getpid()) + ".sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    unlink(path.c_str());
    // The folder is closed to others, so the socket is private from the start; 0600 keeps it so.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || chmod(path.c_str(), 0600) != 0 ||
        listen(fd, 16) != 0) {
        close(fd);
        unlink(path.c_str());
        return;
    }
    gServerPath = path;
    std::atexit(RemoveServerSocket);
    std::thread(ServerLoop, fd).detach();
}

// Connects to a window server of this user; -1 when it is not one.
int Connect(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != geteuid())
        return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int e = errno;
        close(fd);
        // A copy that ended without removing its socket leaves a dead file: clear it away.
        if (e == ECONNREFUSED)
            unlink(path.c_str());
        return -1;
    }
    if (!PeerIsMe(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

RemoteWindow* RemoteOf(HWND h)
{
    std::lock_guard<std::mutex> g(gLock);
    for (auto& [k, r] : Remotes())
        if (reinterpret_cast<HWND>(r) == h)
            return r;
    return nullptr;
}

}  // namespace

void IpcWindowCreated(Window*)
{
    static std::once_flag once;
    std::call_once(once, StartServer);
}

HWND IpcFindWindow(LPCSTR className, LPCSTR windowName)
{
    std::string dir = UserRuntimeDir();
    if (dir.empty())
        return nullptr;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return nullptr;
    std::vector<std::string> sockets;
    std::string mine = "win-" + std::to_string(getpid()) + ".sock";
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.rfind("win-", 0) == 0 && n.size() > 9 && n.compare(n.size() - 5, 5, ".sock") == 0 && n != mine)
            sockets.push_back(dir + "/" + n);
    }
    closedir(d);
    std::sort(sockets.begin(), sockets.end());
    for (const std::string& path : sockets) {
        int fd = Connect(path);
        if (fd < 0)
            continue;
        std::uint64_t handle = 0;
        bool ok = Put(fd, kFind) && PutText(fd, className) && PutText(fd, windowName) && Take(fd, &handle);
        close(fd);
        if (!ok || !handle)
            continue;
        std::lock_guard<std::mutex> g(gLock);
        RemoteWindow*& r = Remotes()[{path, handle}];
        if (!r) {
            r = new RemoteWindow;
            r->socket = path;
            r->handle = handle;
        }
        return reinterpret_cast<HWND>(r);
    }
    return nullptr;
}

bool IpcIsRemote(HWND hwnd) { return RemoteOf(hwnd) != nullptr; }

LRESULT IpcSendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* handled)
{
    *handled = false;
    RemoteWindow* r = RemoteOf(hwnd);
    if (!r)
        return 0;
    if (message != WM_COPYDATA && message != WM_NULL) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (message == WM_COPYDATA && (!cds || cds->cbData > kMaxData || (cds->cbData && !cds->lpData))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int fd = Connect(r->socket);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    bool ok = Put(fd, kSend) && Put<std::uint64_t>(fd, r->handle) && Put<std::uint32_t>(fd, message) &&
              Put<std::uint64_t>(fd, wParam);
    if (ok && message == WM_COPYDATA)
        ok = Put<std::uint64_t>(fd, cds->dwData) && Put<std::uint32_t>(fd, cds->cbData) &&
             (cds->cbData == 0 || WriteAll(fd, cds->lpData, cds->cbData));
    std::int64_t result = 0;
    ok = ok && Take(fd, &result);
    close(fd);
    *handled = ok;
    return ok ? static_cast<LRESULT>(result) : 0;
}

bool IpcSetForeground(HWND hwnd)
{
    RemoteWindow* r = RemoteOf(hwnd);
    if (!r)
        return false;
    int fd = Connect(r->socket);
    if (fd < 0)
        return false;
    std::int64_t result = 0;
    bool ok = Put(fd, kRaise) && Put<std::uint64_t>(fd, r->handle) && Take(fd, &result);
    close(fd);
    return ok && result;
}

std::string WindowServerPath() { return gServerPath; }

bool ProbeWindowServer(const std::string& path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return false;
    }
    std::uint64_t handle = 0;
    bool answered = Put(fd, kFind) && PutText(fd, nullptr) && PutText(fd, nullptr) && Take(fd, &handle);
    close(fd);
    return answered;
}

}  // namespace velto::win32
