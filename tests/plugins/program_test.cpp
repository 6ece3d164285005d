// The running program and its plug-ins: the search at start-up finds the plug-ins of the user's
// folder (learning the new ones apart), and quitting writes what was learned to the cache, with
// its backup, which the next search uses without loading the plug-ins again.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plugins/PluginCache.h"
#include "plugins/PluginDatabase.h"
#include "plugins/PluginProbe.h"
#include "tests/plugins/plugin_test_util.h"
#include "tests/support/program_run.h"

namespace fs = std::filesystem;
using namespace plugin_test;

TEST(PluginProgram, TheStartFindsTheUsersPluginsAndTheQuitKeepsWhatItLearned)
{
    // The tests' VST_PATH is the home's .vst folder.
    const fs::path vst = Home() / ".vst" / "Velto Tests";
    fs::create_directories(vst);
    for (const char* kind : {"gain", "synth"})
        fs::copy_file(velto::test::BinDir() / "test-plugins" / (std::string("Velto") + kind + ".so"),
                      vst / (std::string("Velto") + kind + ".so"));
    std::vector<std::string> names;
    UInt32 probes = 0;
    velto::test::RunProgram("", [&] {
        velto::test::OnProgramThread([&] {
            for (SInt32 i = 0; i < PluginCount(); ++i) names.push_back(PluginInfoName(PluginInfoAt(i)));
            probes = gPluginProbeRuns;
        });
    });
    EXPECT_EQ(names, (std::vector<std::string>{"Velto Tests-Veltogain", "Velto Tests-Veltosynth"}));
    EXPECT_EQ(probes, 2u);
    EXPECT_TRUE(fs::exists(PluginCacheSpec(0) + "bu1"));
    OSErr err = 0;
    Handle cache = LoadPluginCache(&err, false);
    ASSERT_EQ(CacheRecordCount(cache), 2);
    EXPECT_EQ(PascalOf(CacheRecordAt(cache, 1)->name), "Veltosynth");
    EXPECT_EQ(CacheRecordAt(cache, 1)->outputs, 2u);
    DisposeHandle(cache);

    // The next start's search knows both and loads neither.
    gPluginProbeRuns = 0;
    ASSERT_EQ(SearchPlugins(false), 0);
    EXPECT_EQ(gPluginProbeRuns, 0u);
    EXPECT_EQ(PluginCount(), 2);
    DisposePluginDatabase();
}
