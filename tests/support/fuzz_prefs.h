#pragma once
// For fuzz targets over the preferences fork: a scratch preferences folder for the run, and a
// fresh, empty preferences fork for each input.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacResources.h"
#include "shell/Preferences.h"
#include "shell/ResourceAccess.h"
#include "shell/UserInterfaceHooks.h"

namespace velto::test {

// Makes /tmp/NAME-XXXXXX the configuration folder (removed at exit), registers the resource
// flippers and silences error dialogs. Call once, from LLVMFuzzerInitialize.
inline void UseScratchPreferencesFolder(const char* name)
{
    static std::string folder;
    std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    std::atexit([] {
        ClosePrefsFiles();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    });
    std::filesystem::create_directories(PreferencesFolderPath());
    RegisterResourceFlippers();
    SetErrorDialogProc([](ConstStr255Param) {});
}

// Closes the preferences files, makes the preferences file again with an empty resource fork
// and makes that fork current; kResFileNotOpened when it could not be opened.
inline ResFileRefNum FreshPreferencesFork()
{
    ClosePrefsFiles();
    const FSSpec* spec = PreferencesFileSpec();
    FSpDelete(spec);
    FSpCreateResFile(spec, FourCharCode("VLTx"), FourCharCode("pref"), 0);
    const ResFileRefNum fork = FSpOpenResFile(spec, fsRdWrPerm);
    if (fork != kResFileNotOpened) UseResFile(fork);
    return fork;
}

}  // namespace velto::test
