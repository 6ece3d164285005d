#include "tests/support/services.h"

#include <jack/jack.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace velto::test {

namespace {

std::filesystem::path EnvPath(const char* name, const char* fallback)
{
    const char* v = std::getenv(name);
    return (v && *v) ? std::filesystem::path(v) : std::filesystem::path(fallback);
}

pid_t Spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ) != 0)
        return -1;
    return pid;
}

// Starts a server that ends with the test process, so that a test killed at its time-out
// leaves no server behind, and that holds none of the test's descriptors but `keep` (its
// output goes to /dev/null or to `output`: a server that kept the test's output open would hold
// up whoever reads it). The server ends when the thread that started it ends: tests start servers on
// their own thread.
pid_t SpawnServer(const std::vector<std::string>& argv, int keep = -1, int output = -1)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // The child of a threaded process: only calls that are safe after fork until exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(output >= 0 ? output : null, STDOUT_FILENO);
        dup2(output >= 0 ? output : null, STDERR_FILENO);
    }
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keep)
            close(fd);
    execvp(args[0], args.data());
    _exit(127);
}

// Ends a child by its own process id: SIGTERM, a grace period, then SIGKILL.
void Stop(pid_t pid, int graceMs = 2000)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < graceMs / 10; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

bool Exited(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

std::filesystem::path TestHome() { return EnvPath("HOME", "/tmp"); }
std::filesystem::path SourceDir() { return EnvPath("VELTO_SOURCE_DIR", VELTO_SOURCE_DIR); }
std::filesystem::path BinDir() { return EnvPath("VELTO_BIN_DIR", VELTO_BIN_DIR); }
std::filesystem::path Fixture(const std::string& relative)
{
    return SourceDir() / "tests" / "fixtures" / relative;
}

std::filesystem::path WriteOneTrackMidiFile(const std::string& name, int ppq, const std::vector<unsigned char>& track)
{
    std::vector<unsigned char> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1,
                                       static_cast<unsigned char>(ppq >> 8), static_cast<unsigned char>(ppq & 0xFF),
                                       'M', 'T', 'r', 'k'};
    const size_t n = track.size();
    file.insert(file.end(), {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                             static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
    file.insert(file.end(), track.begin(), track.end());
    const std::filesystem::path path = TestHome() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));
    return path;
}

int RunCommand(const std::vector<std::string>& argv, std::string* out)
{
    int pipefd[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out) {
        if (pipe(pipefd) != 0)
            return -1;
        posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    }
    pid_t pid = Spawn(argv, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        close(pipefd[1]);
        char buf[4096];
        ssize_t n;
        while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
            out->append(buf, static_cast<size_t>(n));
        close(pipefd[0]);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A JACK server that is killed keeps its slot in JACK's machine-wide table of servers, which
// holds eight and is reclaimed only by a server of the same name. So the test servers take their
// names from a small set, each held by a lock for the server's life: a name whose server was
// killed is taken again by the next test, which reclaims the stale slot. A server also gets all
// the time a loaded machine needs to end by itself.
constexpr int kJackGraceMs = 30000;
constexpr int kJackNames = 6;

namespace {

bool JackServerAnswers(const std::string& name)
{
    jack_status_t status;
    jack_client_t* c = jack_client_open("velto-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                        &status, name.c_str());
    if (!c) return false;
    jack_client_close(c);
    return true;
}

// Takes the first free name of the set from `first` on; its lock is released when the
// descriptor closes (or the process ends). A name whose lock is free but under which a server
// still answers (one that outlived the test that started it) is passed over: a client of this
// test would find that server instead of its own. Falls back to a name of the process's own.
std::string ClaimJackName(int first, int* lockFd, int* index)
{
    for (int n = first; n < kJackNames; ++n) {
        const std::string path = (std::filesystem::temp_directory_path() / ("velto-jack-name-" + std::to_string(n) + ".lock")).string();
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            const std::string name = "velto-test-" + std::to_string(n);
            if (!JackServerAnswers(name)) {
                *lockFd = fd;
                *index = n;
                return name;
            }
        }
        close(fd);
    }
    *lockFd = -1;
    *index = kJackNames;
    return "velto-test-" + std::to_string(getpid());
}

std::string FileText(const std::filesystem::path& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

}  // namespace

JackServer::JackServer(unsigned sampleRate, unsigned period)
    : sampleRate_(sampleRate), period_(period)
{
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    // A server that fails to start (its name taken after all) leaves the next name to try.
    for (int first = 0; first <= kJackNames && pid_ < 0; ++first) {
        int index = 0;
        name_ = ClaimJackName(first, &nameLock_, &index);
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        const std::filesystem::path log = TestHome() / ("jackd-" + name_ + ".log");
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // Clients that miss a cycle on a loaded machine are given seconds, not JACK's half a
        // second, before the server drops them.
        pid_ = SpawnServer({"jackd", "--no-realtime", "-t", "5000", "-n", name_, "-d", "dummy", "-r",
                            std::to_string(sampleRate), "-p", std::to_string(period)}, -1, out);
        if (out >= 0) close(out);
        if (pid_ < 0) {
            failure_ = "jackd could not be started";
            break;
        }
        // Ready when a client can connect and the server that answers is this one; give up
        // after ten seconds.
        bool ready = false, gone = false;
        for (int i = 0; i < 200 && !ready && !gone; ++i) {
            if ((gone = Exited(pid_))) break;
            jack_status_t status;
            // The probe stays connected while the server runs: a client that left just before
            // the test's own clients arrive can make the server fail to announce them ("Cannot
            // create new client", a broken pipe to the one that left).
            probe_ = jack_client_open("velto-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                      &status, name_.c_str());
            if (probe_) {
                gone = Exited(pid_);
                ready = !gone;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (ready) {
            failure_.clear();
            return;
        }
        if (probe_) jack_client_close(probe_);
        probe_ = nullptr;
        if (!gone) Stop(pid_, kJackGraceMs);
        pid_ = -1;
        failure_ = "jackd -n " + name_ + " did not start: " + FileText(log);
        if (nameLock_ >= 0) close(nameLock_);
        nameLock_ = -1;
        first = index;
    }
}

JackServer::~JackServer()
{
    if (probe_) jack_client_close(probe_);
    Stop(pid_, kJackGraceMs);
    if (nameLock_ >= 0) close(nameLock_);
}

XvfbDisplay::XvfbDisplay(int width, int height)
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid_ = SpawnServer(
        {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, fds[1]);
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return;
    }
    // Xvfb writes its display number to the descriptor once it accepts clients.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        Stop(pid_);
        pid_ = -1;
        return;
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
}

XvfbDisplay::~XvfbDisplay() { Stop(pid_); }

HeldInChild::HeldInChild(const std::function<bool()>& hold)
{
    int ready[2];
    if (pipe(ready) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        close(ready[0]);
        char ok = hold() ? 1 : 0;
        (void)!write(ready[1], &ok, 1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char ok = 0;
    succeeded_ = pid_ > 0 && read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);
}

HeldInChild::~HeldInChild() { End(); }

void HeldInChild::End()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

FSSpec SpecOf(const std::filesystem::path& path)
{
    FSSpec s{};
    const std::string t = path.string();
    const size_t n = std::min<size_t>(t.size(), 255);
    s.name[0] = static_cast<UInt8>(n);
    std::memcpy(s.name + 1, t.data(), n);
    return s;
}

}  // namespace velto::test
