// Writes the seed files of the preferences fuzz target (run by hand with --gtest_also_run_disabled_tests
// and VELTO_SEED_DIR set): a current file, a version 900 file and a file newer than the program.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/toolbox/MacMemory.h"
#include "shell/Preferences.h"

TEST(PrefsSeeds, DISABLED_WriteFuzzSeeds)
{
    const char* dir = std::getenv("VELTO_SEED_DIR");
    ASSERT_NE(dir, nullptr);
    ResetPreferenceValues();
    gPrefsWindowLayoutBlock = NewHandleClear(608);
    std::vector<UInt8> bytes = BuildPreferencesBytes();
    DisposeHandle(gPrefsWindowLayoutBlock);
    gPrefsWindowLayoutBlock = nullptr;
    auto write = [&](const std::string& name, const std::vector<UInt8>& b) {
        std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    };
    write("current.prefs", bytes);
    std::vector<UInt8> old(bytes.begin(), bytes.begin() + 209);
    old[0] = 900 & 0xFF;
    old[1] = 900 >> 8;
    old.insert(old.end(), bytes.begin() + kPreferencesRecordSize, bytes.end());
    write("v900.prefs", old);
    std::vector<UInt8> newer(bytes.begin(), bytes.begin() + kPreferencesRecordSize);
    newer[0] = 934 & 0xFF;
    newer[1] = 934 >> 8;
    write("v934.prefs", newer);
}
