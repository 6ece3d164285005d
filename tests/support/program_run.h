#pragma once
// Runs the whole program in a test process, on the calling thread, while a second thread talks to
// it by posting messages.

#include <functional>
#include <string>

namespace velto::test {

// Runs the program's entry point with `commandLine` (headless unless asked otherwise); `during`
// runs on a second thread once start-up is complete. When the program is still running after
// `during` returned and `graceMs` more, it is closed, with the save prompt answered Don't Save.
// Gives the entry point's exit code.
int RunProgram(const std::string& commandLine, const std::function<void()>& during, bool headless = true,
               int graceMs = 0);

// Blocks SIGTERM and SIGHUP on the calling thread (and the threads it starts later), so that the
// program's own session-end thread, which waits for them, is the one to take them.
void BlockSessionEndSignals();

// Runs `step` on the program's thread, from a timer of its frame window: between two of its
// messages, where nothing is changing the song. Waits (at most 20 s) for it to have run.
void OnProgramThread(const std::function<void()>& step);

}  // namespace velto::test
