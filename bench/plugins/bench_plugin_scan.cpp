// The plug-in search at start-up with a warm cache: 200 plug-in files in a folder tree of
// vendors (a vendor folder of 10 plug-ins each), all of them known to the cache from an earlier
// search. Each iteration walks the folders, builds the database from the cache and writes the
// cache back, as a start of the program does.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "plugins/PluginDatabase.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPlugins = 200;

void SetUpFolders()
{
    static bool ready = false;
    if (ready) return;
    std::string tmpl = (fs::temp_directory_path() / "velto-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    const fs::path home = tmpl;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("VST_PATH", (home / "vst").c_str(), 1);
    setenv("CLAP_PATH", (home / "clap").c_str(), 1);
    for (int i = 0; i < kPlugins; ++i) {
        const fs::path folder = home / "vst" / ("Vendor" + std::to_string(i / 10));
        fs::create_directories(folder);
        std::ofstream(folder / ("Plugin" + std::to_string(i) + ".so")).put('x');
    }
    SearchPlugins(false);  // the cold search that fills the cache
    ready = true;
}

void BM_WarmRescan(benchmark::State& state)
{
    SetUpFolders();
    for (auto _ : state) {
        SearchPlugins(false);
        benchmark::DoNotOptimize(PluginCount());
    }
    if (PluginCount() != kPlugins) state.SkipWithError("not every plug-in was found");
    state.SetItemsProcessed(state.iterations() * kPlugins);
}
BENCHMARK(BM_WarmRescan)->Unit(benchmark::kMillisecond);

}  // namespace
