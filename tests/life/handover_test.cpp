// Two copies of the program: a second start with a path hands it to the running copy and ends;
// a second start without one runs as a copy of its own. Each copy is the real program, run
// headless in this test's home folder.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "platform/toolbox/MacFiles.h"
#include "platform/win32/Windows.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "tests/support/services.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

// The copies started and not yet reaped. A test that gives up early leaves them running: they
// are ended when the test process ends, so that they keep no output pipe of the test open.
struct StartedCopies {
    std::vector<pid_t> pids;
    ~StartedCopies()
    {
        for (pid_t pid : pids) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
} gStarted;

// Starts a copy; with `errors`, its standard error goes to that file.
pid_t Start(const std::vector<std::string>& args, const std::string& errors = {})
{
    std::vector<std::string> all{(velto::test::BinDir() / "velto").string(), "--headless"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errors.empty()) posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int r = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) return -1;
    gStarted.pids.push_back(pid);
    return pid;
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The exit status of a copy, or -1 when it still runs after the time given.
int WaitFor(pid_t pid, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::erase(gStarted.pids, pid);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

void Stop(pid_t pid)
{
    if (pid > 0) kill(pid, SIGTERM);
}

// True once the copy has set its session-end path up (its main thread blocks SIGTERM for the
// thread that takes it); a SIGTERM before that ends a copy that is still starting.
bool WaitForSessionEndPath(pid_t pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/status";
    for (int i = 0; i < 3000; ++i) {
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            char line[256];
            unsigned long long blocked = 0;
            while (std::fgets(line, sizeof line, f))
                if (std::sscanf(line, "SigBlk: %llx", &blocked) == 1) break;
            std::fclose(f);
            if (blocked & (1ull << (SIGTERM - 1))) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The bounds are generous: a loaded machine starts a copy of the sanitizer build slowly.
bool WaitForRunningCopy()
{
    for (int i = 0; i < 3000; ++i) {
        if (FindWindowA("VELTOWIN", nullptr)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

TEST(Handover, SecondStartWithAPathHandsItOverAndEnds)
{
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    NewEmptyDocument();
    fs::path song = fs::absolute("handed over.song");
    FSSpec spec{};
    std::string p = song.string();
    spec.name[0] = static_cast<UInt8>(p.size());
    std::memcpy(spec.name + 1, p.data(), p.size());
    ASSERT_EQ(WriteSongFile(&spec), 0);
    DisposeDocumentData();

    pid_t first = Start({});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitForRunningCopy());

    pid_t second = Start({song.string()});
    ASSERT_GT(second, 0);
    // It ends at once and normally, after the running copy took the path.
    EXPECT_EQ(WaitFor(second, std::chrono::seconds(60)), 0);

    // Without a path a further copy runs.
    pid_t third = Start({});
    EXPECT_EQ(WaitFor(third, std::chrono::milliseconds(1500)), -1);
    EXPECT_TRUE(WaitForSessionEndPath(third));
    Stop(third);
    EXPECT_EQ(WaitFor(third, std::chrono::seconds(60)), 1);

    // The running copy is still there; the end of the session ends it (exit code 1).
    EXPECT_EQ(WaitFor(first, std::chrono::milliseconds(10)), -1);
    Stop(first);
    EXPECT_EQ(WaitFor(first, std::chrono::seconds(60)), 1);
    // Nothing was changed, so nothing was autosaved.
    EXPECT_FALSE(fs::exists(fs::path(std::getenv("HOME")) / ".local/state/velto/shutdown.msd"));
}

TEST(Handover, ASecondStartWithAFileNoCopyCanOpenSaysSoAndFails)
{
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    fs::create_directories("a folder.bysq");
    pid_t first = Start({});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitForRunningCopy());
    struct Case {
        const char* path;
        const char* text;
    };
    for (const Case& c : {Case{"missing.bysq", "File not found"}, Case{"a folder.bysq", "Not a file"}}) {
        SCOPED_TRACE(c.path);
        const std::string errors = fs::absolute("errors.txt").string();
        pid_t second = Start({c.path}, errors);
        ASSERT_GT(second, 0);
        // The running copy refused it; this start says why, naming the file, and fails.
        EXPECT_EQ(WaitFor(second, std::chrono::seconds(60)), 1);
        const std::string said = FileText(errors);
        EXPECT_NE(said.find(c.text), std::string::npos) << said;
        EXPECT_NE(said.find(c.path), std::string::npos) << said;
    }
    // The running copy opened nothing and goes on.
    EXPECT_EQ(WaitFor(first, std::chrono::milliseconds(10)), -1);
    EXPECT_TRUE(WaitForSessionEndPath(first));
    Stop(first);
    EXPECT_EQ(WaitFor(first, std::chrono::seconds(60)), 1);
}
