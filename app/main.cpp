// The program's entry point: the display is chosen, then WinMain runs with the command line.

#include <cstring>
#include <string>

#include "platform/win32/WinBackend.h"
#include "shell/AppGlobals.h"
#include "shell/Startup.h"

int main(int argc, char** argv)
{
    bool headless = false;
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            headless = true;
            continue;
        }
        if (!commandLine.empty()) commandLine += ' ';
        // A document path travels quoted, so that blanks in it survive.
        commandLine += '"';
        commandLine += argv[i];
        commandLine += '"';
    }
    if (headless) velto::win32::UseHeadlessDisplay();
    gHeadlessRun = velto::win32::CurrentDisplay() == velto::win32::DisplayKind::Headless;
    return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
}
