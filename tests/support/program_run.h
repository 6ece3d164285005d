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

}  // namespace velto::test
