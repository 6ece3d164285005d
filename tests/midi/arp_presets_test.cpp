// Arpeggiator preset files: the fixtures read with their fields in host order, a written file
// reads back the same, damaged files are refused whole, fields from outside are brought into
// range, and a file's records go to the arpeggiators its mask names.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "midi/ArpPresets.h"
#include "midi/transport_services.h"
#include "songdb/SongModel.h"
#include "tests/midi/engine_fixture.h"
#include "tests/support/services.h"

namespace {

std::vector<UInt8> Fixture(const char* name)
{
    std::ifstream in(velto::test::Fixture(std::string("fuzz/arp_preset/") + name), std::ios::binary);
    return std::vector<UInt8>(std::istreambuf_iterator<char>(in), {});
}

void Put16(std::vector<UInt8>& b, size_t at, UInt16 v)
{
    b[at] = static_cast<UInt8>(v >> 8);
    b[at + 1] = static_cast<UInt8>(v);
}
void Put32(std::vector<UInt8>& b, size_t at, UInt32 v)
{
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<UInt8>(v >> (24 - 8 * i));
}

}  // namespace

TEST(ArpPresets, FixturesReadInHostOrderAndWriteBackTheSame)
{
    gPPQ = 384;
    ArpPresetFile one;
    const std::vector<UInt8> bytes = Fixture("rising_eighths.MRT");
    ASSERT_EQ(bytes.size(), sizeof(ArpRecord));
    ASSERT_EQ(ParseArpPreset(bytes.data(), bytes.size(), &one), noErr);
    ASSERT_EQ(one.records.size(), 1u);
    EXPECT_EQ(one.mask, 0);
    const ArpRecord& r = one.records[0];
    EXPECT_STREQ(r.name, "Rising Eighths");
    EXPECT_EQ(r.patternCount, 1u);
    EXPECT_EQ(r.pattern[0].method, kArpUp);
    EXPECT_EQ(r.pattern[0].steps, 8);
    EXPECT_EQ(r.pattern[0].stepLength, 192);
    EXPECT_EQ(r.pattern[0].step[1].pitch, 12);
    EXPECT_EQ(r.pattern[0].step[0].velocity, 100);
    EXPECT_EQ(r.pattern[0].step[3].duration, 12);
    EXPECT_EQ(r.pattern[0].step[3].toneChoice, kArpToneNormal);
    // Written and read again: the same record; at the same resolution the same bytes.
    const std::vector<UInt8> again = BuildArpPreset({&r}, 0);
    EXPECT_EQ(again, bytes);

    ArpPresetFile two;
    const std::vector<UInt8> both = Fixture("two_arpeggiators.MRT");
    ASSERT_EQ(ParseArpPreset(both.data(), both.size(), &two), noErr);
    EXPECT_EQ(two.mask, 3);
    ASSERT_EQ(two.records.size(), 2u);
    EXPECT_STREQ(two.records[1].name, "Down");
    EXPECT_EQ(std::string(two.extra.begin(), two.extra.end()), "learn!");

    // At another resolution the step lengths follow the sync value.
    gPPQ = 960;
    ASSERT_EQ(ParseArpPreset(bytes.data(), bytes.size(), &one), noErr);
    EXPECT_EQ(one.records[0].pattern[0].stepLength, 480);
    gPPQ = 384;
}

TEST(ArpPresets, DamagedFilesAreRefusedWhole)
{
    const std::vector<UInt8> good = Fixture("rising_eighths.MRT");
    const std::vector<UInt8> both = Fixture("two_arpeggiators.MRT");
    struct Case {
        const char* what;
        std::vector<UInt8> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"a record cut short", std::vector<UInt8>(good.begin(), good.end() - 1)});
    auto older = good;
    Put16(older, 0, 11);
    cases.push_back({"an older version's record", older});
    auto many = good;
    Put32(many, 2, 33);
    cases.push_back({"33 patterns", many});
    auto moreMasked = good;
    moreMasked[18] = 0x07;
    cases.push_back({"a mask naming three records in a file of one", moreMasked});
    cases.push_back({"an extra block that runs past the end", std::vector<UInt8>(both.begin(), both.end() - 1)});
    auto hugeExtra = both;
    Put32(hugeExtra, 2 * sizeof(ArpRecord), 0xFFFFFFF0u);
    cases.push_back({"an extra block of four gigabytes", hugeExtra});
    for (const Case& c : cases) {
        ArpPresetFile f;
        f.records.resize(1);
        EXPECT_EQ(ParseArpPreset(c.bytes.data(), c.bytes.size(), &f), kArpPresetDamagedErr) << c.what;
        EXPECT_TRUE(f.records.empty()) << c.what;
    }
}

TEST(ArpPresets, FieldsFromOutsideAreBroughtIntoRange)
{
    std::vector<UInt8> b = Fixture("rising_eighths.MRT");
    b[17] = 40;                 // pattern edited
    b[19] = 200;                // pattern playing
    const size_t p = 84;
    b[p + 2] = 4;               // a sync value the pattern never offers
    b[p + 3] = 200;             // steps
    b[p + 4] = 9;               // method
    b[p + 9] = 99;              // velocity steps
    b[p + 10] = 77;             // next pattern
    b[p + 12] = 8;              // play mode
    b[p + 64 + 24] = 40;        // additional note's tone
    b[p + 64 + 5] = 250;        // a duration beyond "Legato" (the low byte of the stored word)
    ArpPresetFile f;
    ASSERT_EQ(ParseArpPreset(b.data(), b.size(), &f), noErr);
    const ArpRecord& r = f.records[0];
    EXPECT_LT(r.editPattern, 32);
    EXPECT_LT(r.playPattern, 32);
    EXPECT_GE(r.patternCount, r.editPattern + 1u);
    EXPECT_EQ(r.pattern[0].sync, 9);
    EXPECT_EQ(r.pattern[0].stepLength, 192);
    EXPECT_EQ(r.pattern[0].steps, 32);
    EXPECT_EQ(r.pattern[0].method, kArpUpDown);
    EXPECT_EQ(r.pattern[0].velocitySteps, 32);
    EXPECT_EQ(r.pattern[0].next, 32);
    EXPECT_EQ(r.pattern[0].playMode, kArpDontPlay);
    EXPECT_EQ(r.pattern[0].step[0].addTone, 16);
    EXPECT_EQ(r.pattern[0].step[0].duration, 0);
}

TEST(ArpPresets, RecordsGoToTheArpeggiatorsTheMaskNames)
{
    ResetEngineForTest();
    DisposeArpeggiators();
    const std::vector<UInt8> both = Fixture("two_arpeggiators.MRT");
    ArpPresetFile f;
    ASSERT_EQ(ParseArpPreset(both.data(), both.size(), &f), noErr);
    InstallArpPreset(f, 5);
    ASSERT_NE(ArpeggiatorRecord(0), nullptr);
    ASSERT_NE(ArpeggiatorRecord(1), nullptr);
    EXPECT_EQ(ArpeggiatorRecord(5), nullptr);
    EXPECT_STREQ(ArpeggiatorRecord(0)->name, "Chords");
    EXPECT_EQ(ArpeggiatorRecord(1)->pattern[0].method, kArpDown);
    // A file of one record goes to the arpeggiator shown.
    const std::vector<UInt8> one = Fixture("rising_eighths.MRT");
    ASSERT_EQ(ParseArpPreset(one.data(), one.size(), &f), noErr);
    InstallArpPreset(f, 5);
    ASSERT_NE(ArpeggiatorRecord(5), nullptr);
    EXPECT_STREQ(ArpeggiatorRecord(5)->name, "Rising Eighths");
    EXPECT_STREQ(ArpeggiatorRecord(0)->name, "Chords");
    DisposeArpeggiators();
}
