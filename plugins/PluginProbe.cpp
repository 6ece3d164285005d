// The plug-in probe: spawning the probe program, waiting for it and reading its answer.

#include "plugins/PluginProbe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>

// Runs the probe program as a child with its standard output on a pipe, collects the text until
// end of file, the size limit or the deadline, and reaps the child. The text is then parsed as
// lines of a key, a space and a value. Success takes both a complete answer and a child that was
// not ended by a signal, so the exit status is checked after parsing.
extern char** environ;

int gPluginProbeTimeoutMs = 10000;
UInt32 gPluginProbeRuns = 0;

namespace {

constexpr size_t kOutputLimit = 64 * 1024;
constexpr size_t kMembersLimit = 256;

bool ParseNumber(std::string_view s, long long* out)
{
    // Twenty characters hold the longest 64-bit value with its sign, and the buffer leaves room
    // for the terminating zero strtoll needs, which a string_view lacks. Text after the digits is
    // ignored: "12x" gives 12.
    if (s.empty() || s.size() > 20) return false;
    char buffer[24];
    std::memcpy(buffer, s.data(), s.size());
    buffer[s.size()] = 0;
    char* end = nullptr;
    const long long v = std::strtoll(buffer, &end, 10);
    if (end == buffer) return false;
    *out = v;
    return true;
}

SInt32 Clamp32(long long v)
{
    if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
    if (v < -0x7FFFFFFF) return -0x7FFFFFFF;
    return static_cast<SInt32>(v);
}

}  // namespace

bool ParseProbeOutput(const char* text, size_t size, PluginProbeResult* out)
{
    *out = PluginProbeResult{};
    std::string_view rest(text, size);
    bool ended = false;
    while (!rest.empty() && !ended) {
        // The last line may lack its newline. "inputs 2" splits into key "inputs" and value "2"; a
        // line without a space has an empty value.
        const size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        const size_t sp = line.find(' ');
        const std::string_view key = line.substr(0, sp);
        const std::string_view value = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
        long long n = 0;
        if (key == "end") ended = true;
        else if (key == "error") out->error = std::string(value.substr(0, 32));
        else if (key == "vendor") out->vendor = std::string(value.substr(0, 63));
        else if (key == "name") out->name = std::string(value.substr(0, 63));
        else if (key == "member") {
            // The id runs to the first space and the rest is the name, spaces included. A member
            // with an id outside 1 to 0xFFFFFFFF, or beyond the limit, is dropped without failing
            // the probe.
            const size_t s2 = value.find(' ');
            if (out->members.size() < kMembersLimit && ParseNumber(value.substr(0, s2), &n) && n > 0 &&
                n <= 0xFFFFFFFFll)
                out->members.emplace_back(static_cast<UInt32>(n), s2 == std::string_view::npos
                                                                      ? std::string()
                                                                      : std::string(value.substr(s2 + 1, 63)));
        } else if (ParseNumber(value, &n)) {
            // The cast keeps the low 32 bits, so an id printed as -1 or as 4294967295 is the same.
            if (key == "id") out->uniqueId = static_cast<UInt32>(n);
            else if (key == "inputs") out->inputs = Clamp32(n);
            else if (key == "outputs") out->outputs = Clamp32(n);
            else if (key == "flags") out->effectFlags = Clamp32(n);
            else if (key == "params") out->params = Clamp32(n);
            else if (key == "programs") out->programs = Clamp32(n);
            else if (key == "replacing") out->replacing = n != 0;
            else if (key == "category") out->category = Clamp32(n);
            else if (key == "vendorVersion") out->vendorVersion = Clamp32(n);
            else if (key == "vstVersion") out->vstVersion = Clamp32(n);
            else if (key == "midi") out->midi = Clamp32(n);
        }
    }
    // Without "end" the output broke off partway; an error the probe managed to report is kept in
    // preference to "crashed".
    if (!ended && out->error.empty()) out->error = "crashed";
    out->ok = ended && out->error.empty() && out->inputs >= 0 && out->outputs >= 0;
    if (!out->ok && out->error.empty()) out->error = "effect";
    return out->ok;
}

std::string PluginProbeProgram()
{
    if (const char* p = std::getenv("VELTO_PLUGIN_PROBE"); p && *p) return p;
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    // readlink writes no terminating zero, so the length has to come from its result.
    std::string path(exe, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + "velto-plugin-probe";
}

bool RunPluginProbe(const std::string& path, PluginProbeResult* out)
{
    *out = PluginProbeResult{};
    const std::string program = PluginProbeProgram();
    if (program.empty() || access(program.c_str(), X_OK) != 0) {
        out->error = "no probe";
        return false;
    }
    ++gPluginProbeRuns;
    int fds[2];
    // Close-on-exec keeps both pipe ends out of other programs started meanwhile; a stray copy of
    // the write end would hold back end of file. The child's duplicate on standard output does not
    // carry the flag and survives.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        out->error = "no pipe";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const char* argv[] = {program.c_str(), path.c_str(), nullptr};
    pid_t pid = 0;
    // The path is passed as an argument without a shell, so spaces in it need no quoting. The
    // result is itself the error number; errno is not used.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's own write end must be closed, or the read below would never see end of file.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        out->error = "no probe";
        return false;
    }
    std::string text;
    // One deadline covers the whole answer, so output trickling in does not extend it, and the
    // steady clock ignores changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(gPluginProbeTimeoutMs);
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            // Only a zero result is a timeout; any other poll failure ends the reading and leaves
            // the verdict to the text received so far.
            timedOut = r == 0;
            break;
        }
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > kOutputLimit) break;
    }
    close(fds[0]);
    // The child has not been reaped yet, so its pid cannot have passed to another process.
    if (timedOut) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        out->error = "timeout";
        return false;
    }
    ParseProbeOutput(text.data(), text.size(), out);
    // A plug-in may print everything and still crash while closing. Its facts stay in the result,
    // but the probe fails, and "crashed" replaces whatever error the parser set.
    if (WIFSIGNALED(status) && out->ok) out->ok = false;
    if (WIFSIGNALED(status)) out->error = "crashed";
    return out->ok;
}
