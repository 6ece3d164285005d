// The test host against VST 2.x instruments that others built (Debian's amsynth and a DPF
// instrument that only has the older "main" entry): loaded, started, sent a note, they sound.
// This checks the shared VST declarations against plug-ins compiled from other headers.

#include "tests/metronome/vst_test_host.h"
#include "tests/support/leak_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>

namespace velto::test {
namespace {

struct Instrument {
    const char* file;
    const char* entry;  // the entry the library has
};

void PrintTo(const Instrument& instrument, std::ostream* os) { *os << instrument.file; }

class RealInstrument : public testing::TestWithParam<Instrument> {};

float Peak(const std::vector<std::vector<float>>& block)
{
    float peak = 0;
    for (const auto& channel : block)
        for (float v : channel)
            peak = std::max(peak, std::fabs(v));
    return peak;
}

TEST_P(RealInstrument, LoadsAndSoundsANote)
{
    const std::filesystem::path path = std::filesystem::path("/usr/lib/vst") / GetParam().file;
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " (Debian packages amsynth, dpf-plugins-vst)";

    // What these libraries keep allocated for the life of the process is theirs, not ours.
    LeakCheckPause pause;
    {
        VstTestHost host(path);
        ASSERT_TRUE(host.loaded()) << host.error();
        EXPECT_EQ(host.entryName(), GetParam().entry);
        AEffect* e = host.Instantiate();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->magic, kEffectMagic);
        EXPECT_TRUE(e->flags & effFlagsIsSynth);
        EXPECT_TRUE(e->flags & effFlagsCanReplacing);
        ASSERT_NE(e->processReplacing, nullptr);
        EXPECT_GE(e->numOutputs, 1);
        EXPECT_LE(e->numOutputs, 128);
        EXPECT_GE(e->numPrograms, 0);
        EXPECT_EQ(host.Dispatch(effGetPlugCategory), kPlugCategSynth);
        EXPECT_GE(host.Dispatch(effGetVstVersion), 2300);
        char name[kVstMaxEffectNameLen * 4] = {};
        host.Dispatch(effGetEffectName, 0, 0, name);
        EXPECT_GT(std::strlen(name), 0u);

        host.Start(44100.0f, 512);
        // Silent before any note, so what follows is the note's doing.
        float before = 0;
        for (int b = 0; b < 8; ++b)
            before = std::max(before, Peak(host.Process(512)));
        EXPECT_LT(before, 1e-4f);

        host.SendEvents({{64, 0x90, 60, 110}});  // what it answers is the plug-in's choice
        float after = 0;
        for (int b = 0; b < 40; ++b) {
            const auto block = host.Process(512);
            for (const auto& channel : block)
                for (float v : channel)
                    ASSERT_TRUE(std::isfinite(v));
            after = std::max(after, Peak(block));
        }
        EXPECT_GT(after, 0.01f) << name;

        host.SendEvents({{0, 0x80, 60, 0}});
        for (int b = 0; b < 8; ++b)
            host.Process(512);
        host.Close();
    }
}

INSTANTIATE_TEST_SUITE_P(Debian, RealInstrument,
                         testing::Values(Instrument{"amsynth_vst.so", "VSTPluginMain"},
                                         Instrument{"Kars-vst.so", "main"},
                                         Instrument{"Nekobi-vst.so", "main"}),
                         [](const testing::TestParamInfo<Instrument>& info) {
                             std::string n = info.param.file;
                             n = n.substr(0, n.find_first_of("-_."));
                             return n;
                         });

}  // namespace
}  // namespace velto::test
