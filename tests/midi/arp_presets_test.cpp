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
#include "midi/Arpeggiator.h"
#include "platform/toolbox/MacMemory.h"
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
    auto unknown = good;
    Put16(unknown, 0, 2);
    cases.push_back({"a version too old to read", unknown});
    auto newer = good;
    Put16(newer, 0, 13);
    cases.push_back({"a version not known yet", newer});
    auto nine = good;
    Put16(nine, 0, 8);
    Put32(nine, 2, 9);
    cases.push_back({"a version 8 record of nine patterns", nine});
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

// A record of an older version, as such a file holds it: a 30-byte header, then the pattern count's
// (or eight) patterns of the version's size.
static std::vector<UInt8> OlderRecord(UInt16 version, UInt32 patterns, size_t patternSize, int stored)
{
    std::vector<UInt8> b(30 + patternSize * static_cast<size_t>(stored), 0);
    Put16(b, 0, version);
    Put32(b, 2, patterns);
    Put32(b, 10, 240);
    b[17] = 1;  // the second pattern is edited
    for (int i = 0; i < stored; ++i) {
        const size_t p = 30 + patternSize * static_cast<size_t>(i);
        Put16(b, p, 120);
        b[p + 2] = 9;         // eighths
        b[p + 3] = 4;         // steps
        b[p + 4] = kArpUp;
        b[p + 7] = 66;        // swing
    }
    return b;
}

TEST(ArpPresets, OlderVersionsAreConvertedToTheCurrentLayout)
{
    gPPQ = 480;
    // Version 8: 32-byte pattern fields and 32-byte steps, eight patterns stored.
    std::vector<UInt8> v8 = OlderRecord(8, 2, 1056, 8);
    const size_t step = 30 + 1056 + 32;  // the second pattern's first step
    Put16(v8, step, 7);                  // pitch
    Put16(v8, step + 2, 90);             // velocity
    v8[step + 4] = kArpToneHigh;         // the stored word: tone choice, then duration
    v8[step + 5] = kArpLegato;
    v8[30 + 1056 + 31] = 0x08;           // fill "Up" (a field the version has)
    ArpPresetFile f;
    ASSERT_EQ(ParseArpPreset(v8.data(), v8.size(), &f), noErr);
    ASSERT_EQ(f.records.size(), 1u);
    const ArpRecord& r = f.records[0];
    EXPECT_EQ(r.version, kArpRecordVersion);
    EXPECT_EQ(r.patternCount, 2u);
    EXPECT_EQ(r.editPattern, 1);
    EXPECT_EQ(r.ppq, 480u);
    EXPECT_EQ(r.outputHigh, 127);
    EXPECT_EQ(r.lowestRoot, 38);
    const ArpPattern& p = r.pattern[1];
    // The song's resolution is twice the record's: the step follows the sync value.
    EXPECT_EQ(p.stepLength, 240);
    EXPECT_EQ(p.steps, 4);
    EXPECT_EQ(p.method, kArpUp);
    EXPECT_EQ(p.swing, 66);
    EXPECT_EQ(p.fill, 0x08);
    EXPECT_EQ(p.step[0].pitch, 7);
    EXPECT_EQ(p.step[0].velocity, 90);
    EXPECT_EQ(p.step[0].toneChoice, kArpToneHigh);
    EXPECT_EQ(p.step[0].duration, kArpLegato);
    // Patterns past the stored ones are a new pattern's.
    EXPECT_EQ(r.pattern[8].steps, 16);

    // Version 4: 16 three-byte steps, as many patterns as counted; its own codes of rest and tie,
    // and tone choices past "Random" that were absolute pitches.
    std::vector<UInt8> v4 = OlderRecord(4, 1, 76, 1);
    const size_t s4 = 30 + 28;
    v4[s4] = static_cast<UInt8>(-5);
    v4[s4 + 1] = 80;
    v4[s4 + 2] = 16;                               // rest
    v4[s4 + 3 + 2] = static_cast<UInt8>(17 | 6 << 5);  // tie, tone choice 6
    v4[s4 + 6 + 2] = static_cast<UInt8>(10 | kArpToneLow << 5);
    v4[30 + 3] = 20;                               // more steps than the version holds
    ASSERT_EQ(ParseArpPreset(v4.data(), v4.size(), &f), noErr);
    const ArpPattern& q = f.records[0].pattern[0];
    EXPECT_EQ(q.steps, 16);
    EXPECT_EQ(q.step[0].pitch, -5);
    EXPECT_EQ(q.step[0].velocity, 80);
    EXPECT_EQ(q.step[0].duration, kArpRest);
    EXPECT_EQ(q.step[1].duration, kArpTie);
    EXPECT_EQ(q.step[1].toneChoice, kArpToneRandom);
    EXPECT_TRUE(q.step[1].flags & kArpStepAbsolute);
    EXPECT_EQ(q.step[2].duration, 10);
    EXPECT_EQ(q.step[2].toneChoice, kArpToneLow);
    EXPECT_FALSE(q.step[2].flags & kArpStepAbsolute);

    // Version 6: eight-byte steps with the tone choice and mask a byte each.
    std::vector<UInt8> v6 = OlderRecord(6, 1, 156, 1);
    v6[s4 + 3] = kArpToneMask;
    v6[s4 + 4] = 0x05;
    ASSERT_EQ(ParseArpPreset(v6.data(), v6.size(), &f), noErr);
    EXPECT_EQ(f.records[0].pattern[0].step[0].toneChoice, kArpToneMask);
    EXPECT_EQ(f.records[0].pattern[0].step[0].toneMask, 0x05);
    // A record cut inside its patterns is refused.
    v6.pop_back();
    EXPECT_EQ(ParseArpPreset(v6.data(), v6.size(), &f), kArpPresetDamagedErr);
    gPPQ = 384;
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

TEST(ArpPresets, SongRecordsOfOlderVersionsAreConvertedWhenInstalled)
{
    ResetEngineForTest();
    DisposeArpeggiators();
    // As the song reader hands it over: host order, the size of its version.
    std::vector<UInt8> v7(static_cast<size_t>(ArpeggiatorRecordSize(7)), 0);
    const UInt16 version = 7;
    const UInt32 patterns = 1;
    std::memcpy(v7.data(), &version, 2);
    std::memcpy(v7.data() + 2, &patterns, 4);
    v7[30 + 3] = 8;  // steps
    v7[30 + 4] = kArpDown;
    v7[30 + 2] = 12;  // sixteenths
    Handle h = nullptr;
    ASSERT_EQ(PtrToHand(v7.data(), &h, static_cast<long>(v7.size())), noErr);
    ApplyArpeggiatorRecord(2, h);
    const ArpRecord* r = ArpeggiatorRecord(2);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->version, kArpRecordVersion);
    EXPECT_EQ(r->pattern[0].method, kArpDown);
    EXPECT_EQ(r->pattern[0].steps, 8);
    EXPECT_EQ(r->pattern[0].stepLength, ArpStepLength(12, gPPQ));
    // A version that cannot be read still makes the arpeggiator, with a new one's settings.
    std::vector<UInt8> v1(1278, 0xAB);
    v1[0] = 1;
    v1[1] = 0;
    ASSERT_EQ(PtrToHand(v1.data(), &h, static_cast<long>(v1.size())), noErr);
    ApplyArpeggiatorRecord(3, h);
    ASSERT_NE(ArpeggiatorRecord(3), nullptr);
    EXPECT_EQ(ArpeggiatorRecord(3)->pattern[0].steps, 16);
    EXPECT_EQ(ArpeggiatorSlotMask(), 0x0C);
    DisposeArpeggiators();
    EXPECT_EQ(ArpeggiatorSlotMask(), 0);
}
