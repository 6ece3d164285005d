// A bank dump of arpeggiator patterns as presets: unpacking the 7-bit form, the records' steps,
// methods, gates and strums, the split of a long record into chained patterns, and where the
// conversion stops.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "midi/ArpBankDump.h"

namespace {

// The 7-bit form of bytes: each 7 bytes behind a byte of their high bits.
std::vector<UInt8> Pack(const std::vector<UInt8>& bytes)
{
    std::vector<UInt8> out;
    for (size_t at = 0; at < bytes.size(); at += 7) {
        UInt8 high = 0;
        for (size_t j = 0; j < 7 && at + j < bytes.size(); ++j) high = static_cast<UInt8>(high | ((bytes[at + j] >> 7) << j));
        out.push_back(high);
        for (size_t j = 0; j < 7 && at + j < bytes.size(); ++j) out.push_back(bytes[at + j] & 0x7F);
    }
    return out;
}

struct Step {
    int pitch, gate, velocity, strum;
    UInt16 mask;
};

std::vector<UInt8> Record(const std::string& name, UInt8 kind, int steps, const std::vector<Step>& given = {})
{
    std::vector<UInt8> r(320, 0);
    std::memset(r.data(), ' ', 16);
    std::memcpy(r.data(), name.data(), name.size());
    r[16] = kind;
    r[17] = static_cast<UInt8>(steps);
    for (int i = 0; i < 16; ++i) r[20 + i] = static_cast<UInt8>(60 + i);
    for (int s = 0; s < 48; ++s) {
        const Step st = s < int(given.size()) ? given[size_t(s)] : Step{s, 50, 100, 0, 0x001};
        UInt8* b = r.data() + 32 + s * 6;
        b[0] = static_cast<UInt8>(st.pitch);
        b[1] = static_cast<UInt8>(st.gate);
        b[2] = static_cast<UInt8>(st.velocity);
        b[3] = static_cast<UInt8>(st.strum);
        b[4] = static_cast<UInt8>(st.mask >> 8);
        b[5] = static_cast<UInt8>(st.mask);
    }
    return r;
}

std::vector<UInt8> Dump(const std::vector<std::vector<UInt8>>& records)
{
    std::vector<UInt8> data;
    for (const auto& r : records) data.insert(data.end(), r.begin(), r.end());
    // F0, then a first group of 8 bytes (the header) and the records in 7-bit form.
    std::vector<UInt8> m = {0xF0, 0x42, 0x30, 0x50, 0x69, 0, 0, 0, 0};
    const std::vector<UInt8> packed = Pack(data);
    m.insert(m.end(), packed.begin(), packed.end());
    m.push_back(0xF7);
    return m;
}

}  // namespace

TEST(ArpBankDump, UnpackingTakesEachGroupsHighBits)
{
    EXPECT_EQ(UnpackMidiBytes(std::vector<UInt8>{0x05, 1, 2, 3, 4, 5, 6, 7, 0x01, 9}.data(), 10),
              (std::vector<UInt8>{0x81, 2, 0x83, 4, 5, 6, 7, 0x89}));
    const std::vector<UInt8> bytes = {0xFF, 0x00, 0x80, 0x7F, 0x12, 0x9A, 0xC3, 0x44};
    const std::vector<UInt8> packed = Pack(bytes);
    EXPECT_EQ(UnpackMidiBytes(packed.data(), packed.size()), bytes);
}

TEST(ArpBankDump, RecordsBecomePresetsAndALongOneChainedPatterns)
{
    const std::vector<Step> steps = {{-5, 101, 0x80, 0, 0x003}, {7, 0, 90, 0, 0x001}, {0, 50, 100, 0, 0x000},
                                     {12, 100, 64, 9, 0x007}, {3, 50, 64, -1, 0x00F}};
    const std::vector<UInt8> m = Dump({Record("Bass Run", 0x01, 40), Record("Empty", 0x00, 0), Record("Fixed", 0x10, 5, steps),
                                       Record("Too Long", 0x00, 49), Record("After", 0x00, 4)});
    ASSERT_TRUE(IsArpBankDump(m));
    EXPECT_FALSE(IsArpBankDump(std::vector<UInt8>(m.begin(), m.begin() + 300)));
    const std::vector<ArpDumpPreset> presets = ConvertArpBankDump(m, 480);
    // The empty record is passed over; the one of 49 steps ends the conversion.
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[0].name, "Bass Run.MRT");
    EXPECT_EQ(presets[1].name, "Fixed.MRT");

    // 40 steps: three patterns of 16, chained 1 > 2 > 3 > 1, each from its own 16th step.
    const ArpRecord& run = presets[0].record;
    ASSERT_EQ(run.patternCount, 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(run.pattern[k].steps, 16) << k;
        EXPECT_EQ(run.pattern[k].next, (k + 1) % 3 + 1) << k;
        EXPECT_EQ(run.pattern[k].method, kArpDown) << k;
        EXPECT_EQ(run.pattern[k].step[0].pitch, 16 * k) << k;
        EXPECT_EQ(run.pattern[k].fixedTones[0], 60) << k;
    }

    // Gates, velocities, rests and strums of a short record; bit 4 of its kind: Fixed Note.
    const ArpPattern& p = presets[1].record.pattern[0];
    EXPECT_EQ(presets[1].record.patternCount, 1u);
    EXPECT_EQ(p.method, kArpFixedNote);
    EXPECT_EQ(p.steps, 5);
    struct Want {
        int pitch, duration, velocity;
        UInt16 mask;
        int flam;
    };
    const Want want[] = {{-5, kArpLegato, 0, 0x003, 0},  // velocity 0x80 keeps the step's own
                         {7, kArpRest, 90, 0x001, 0},     // a gate of 0 with tones rests
                         {0, kArpRest, 100, 0x000, 0},    // no tones: a rest
                         {12, 14, 64, 0x007, 3},          // strum 9 over three tones
                         {3, 7, 64, 0x00F, -1}};          // -1 over four tones rounds to 0: -1
    for (int s = 0; s < 5; ++s) {
        const ArpStep& st = p.step[s];
        EXPECT_EQ(st.pitch, want[s].pitch) << s;
        EXPECT_EQ(st.duration, want[s].duration) << s;
        EXPECT_EQ(st.velocity, want[s].velocity) << s;
        if (want[s].mask) {
            EXPECT_EQ(st.toneMask, want[s].mask) << s;
        }
        EXPECT_EQ(st.flamOverride, want[s].flam) << s;
        EXPECT_EQ((st.flags & kArpStepFlamOverride) != 0, want[s].flam != 0) << s;
    }

    // A dump cut short ends with the last whole record.
    std::vector<UInt8> cut(m.begin(), m.begin() + 9 + 360);
    cut.push_back(0xF7);
    EXPECT_TRUE(ConvertArpBankDump(cut, 480).empty());
}
