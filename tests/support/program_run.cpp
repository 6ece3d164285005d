#include "tests/support/program_run.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <thread>

#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/MessageLoop.h"
#include "shell/Startup.h"
#include "songdb/OpenSave.h"
#include "tests/support/services.h"

namespace velto::test {

namespace {
SInt16 DontSave(ConstStr255Param, ConstStr255Param) { return 3; }
}  // namespace

int RunProgram(const std::string& commandLine, const std::function<void()>& during, bool headless, int graceMs)
{
    if (headless) velto::win32::UseHeadlessDisplay();
    gProgramPathOverride = (BinDir() / "velto").string();
    // The session signals go to the program's own signal thread, never to the helper.
    BlockSessionEndSignals();
    const UInt32 loopsBefore = gMessageLoopRuns;
    std::atomic<bool> ended{false};
    std::thread helper([&] {
        // Start-up is over once the program runs its message loop (the steps after the start-up
        // flag, the known files among them, are done then), or it ended without one.
        while (gMessageLoopRuns == loopsBefore && !ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        during();
        // A check that gave up early leaves the program running: it is closed after a while.
        for (int i = 0; i < graceMs / 10 && gMainWindow; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (gMainWindow) {
            SetSaveChangesAnswerProc(DontSave);
            PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
        }
    });
    std::string line = commandLine;
    const int rc = WinMain(nullptr, nullptr, line.data(), SW_SHOWDEFAULT);
    ended = true;
    helper.join();
    // What the helper posted after the program ended must not reach the next run in this thread.
    // (Bounded: a window left invalid would give WM_PAINT for ever.)
    MSG leftover;
    for (int i = 0; i < 1000 && PeekMessageA(&leftover, nullptr, 0, 0, PM_REMOVE); ++i) {
    }
    return rc;
}

void BlockSessionEndSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void OnProgramThread(const std::function<void()>& step)
{
    static const std::function<void()>* pending = nullptr;
    static std::atomic<bool> done{false};
    pending = &step;
    done = false;
    SetTimer(gMainWindow, 0x7E57, 1, [](HWND hwnd, UINT, UINT_PTR id, DWORD) {
        KillTimer(hwnd, id);
        (*pending)();
        done = true;
    });
    for (int waited = 0; waited < 20000 && !done; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace velto::test
