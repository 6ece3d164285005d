// The artist preset file: the empty file, the image the writer makes and its reading back, the
// upgrade of the previous version, refusals of damaged files that keep the presets in use, and
// the writer's target.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compose/ArtistPresets.h"
#include "compose/GeneratorSettings.h"
#include "compose/MusicCodeTables.h"
#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/FileAliases.h"
#include "shell/PStrings.h"
#include "shell/UserInterfaceHooks.h"
#include "tests/compose/compose_fixture.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;

namespace {

// Receives the text of each error dialog while the fixture's hook is set. Tests count the entries
// to prove that a message came once, or not at all.
std::vector<std::string> gAlerts;

// Copies the bytes because an offset need not be aligned: the second record of 46 bytes starts at
// 142. The value is read in the host's byte order, and the caller keeps at + 4 within the buffer.
UInt32 U32(const std::vector<UInt8>& b, size_t at)
{
    UInt32 v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// These overwrite bytes in place and never grow the buffer, so the space must have been reserved
// before.
void PutU32(std::vector<UInt8>& b, size_t at, UInt32 v) { std::memcpy(b.data() + at, &v, 4); }
void PutU16(std::vector<UInt8>& b, size_t at, UInt16 v) { std::memcpy(b.data() + at, &v, 2); }
void PutF32(std::vector<UInt8>& b, size_t at, float v) { std::memcpy(b.data() + at, &v, 4); }

// Truncation matters where a test writes several images to one path: a shorter one must not keep
// the tail of the last. The stream closes on return, so the file is complete before it is loaded.
void WriteBytes(const fs::path& path, const std::vector<UInt8>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<UInt8> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The whole path goes into the name field as a Pascal string, whose length byte allows at most 255
// characters. The other fields stay zero.
FSSpec SpecOf(const fs::path& path)
{
    FSSpec spec{};
    CToPString(path.string().c_str(), spec.name);
    return spec;
}

// Two presets (3 and 2 members) and two tables, the second with 11 words in all: a block of
// exactly 96 bytes for that table alone.
void MakePresets()
{
    ArtistPresets& p = gArtistPresets;
    p = ArtistPresets{};
    p.header.kept8[0] = 0x11111111;  // reserved fields are written as they stand
    p.header.kept80[3] = 0x22222222;
    for (int k = 0; k < 2; ++k) {
        // Record 0 has three members and preset number 1, which index entry 1 places at byte 0.
        // Record 1 has two members and number 0, placed at byte 16, so it starts with the third
        // member. Using the record's position instead of its preset number would find the wrong
        // members.
        ArtistPresetRecord r{};
        r.memberCount = static_cast<UInt16>(3 - k);
        r.chordMask = 0x091;
        r.flags = 0x40;
        r.tiedMask = 0x1ull << k;
        r.maskA = 0x8000000000000001ull;
        r.presetNumber = static_cast<UInt32>(1 - k);  // stored in the other order
        r.barPosition = static_cast<SInt16>(384 * k);
        p.records.push_back(r);
    }
    p.index = {16, 0};  // preset 0 (2 members) at 0, preset 1 (3 members) at 16
    for (int i = 0; i < 5; ++i) {
        // Pitch, velocity and duration differ in each member, so a reader that starts at the wrong
        // offset is noticed. The record's raw 8 bytes are appended as they lie in memory.
        PatternMember m{static_cast<SInt8>(i - 2), 31, static_cast<UInt8>(90 + i), 80, 1, 2, static_cast<SInt16>(768 * (i + 1))};
        const UInt8* b = reinterpret_cast<const UInt8*>(&m);
        p.data.insert(p.data.end(), b, b + 8);
    }
    // The tables are global and go into the image as well, so any left by an earlier step must be
    // gone before this one is added.
    ClearMusicCodeTables();
    auto t = std::make_unique<MusicCodeTable>();
    t->width = 4;
    t->step = 36;
    // The first word of a list counts its groups, and each group has width words. A lone 0 is an
    // empty list; the list set below has 1 + 1 x 4 = 5 words.
    for (auto& l : t->lists) l.assign(1, 0);
    t->lists[0] = {1, 60, 62, 64, 65};
    gMusicCodeTables.push_back(std::move(t));
}

// Adds a capture of error dialogs and a working folder to the song fixture. The files stay in the
// folder between tests, so each test writes what it reads.
class ArtistPresetFile : public ComposeTest {
protected:
    void SetUp() override
    {
        ComposeTest::SetUp();
        gAlerts.clear();
        // A Pascal string keeps its length in byte 0 and its text from byte 1. The lambda captures
        // nothing, as a plain function pointer requires, which is why the list it fills is global.
        SetErrorDialogProc([](ConstStr255Param text) { gAlerts.emplace_back(reinterpret_cast<const char*>(text + 1), text[0]); });
        dir_ = velto::test::TestHome() / "maf";
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        // The hook is removed before the base class tears down, so a message raised there does not
        // reach the list.
        SetErrorDialogProc(nullptr);
        ComposeTest::TearDown();
    }
    fs::path dir_;
};

TEST_F(ArtistPresetFile, AnEmptyFileIsTheHeaderAloneAndReadsBackEmpty)
{
    const std::vector<UInt8> empty = EmptyArtistPresetImage();
    ASSERT_EQ(empty.size(), 96u);
    for (size_t at = 0; at < 96; at += 4) {
        // With no records, index or data, the offsets at 32, 56 and 72 all point to the end of the
        // 96-byte header.
        const UInt32 expected = at == 0 ? 0x415270F3u : (at == 32 || at == 56 || at == 64 || at == 72) ? 96u : 0u;
        EXPECT_EQ(U32(empty, at), expected) << at;
    }
    EXPECT_EQ(empty[0], 0xF3);  // little-endian
    ArtistPresets p;
    // The outputs start filled, so the checks below prove that the parser clears them and does not
    // add to what was there.
    p.records.resize(3);
    std::vector<std::unique_ptr<MusicCodeTable>> tables;
    tables.push_back(std::make_unique<MusicCodeTable>());
    bool hasTables = true;
    ASSERT_EQ(ParseArtistPresetImage(empty.data(), empty.size(), &p, &tables, &hasTables), noErr);
    EXPECT_TRUE(p.records.empty());
    EXPECT_TRUE(tables.empty());
    EXPECT_FALSE(hasTables);
}

TEST_F(ArtistPresetFile, TheWritersImageReadsBackWithItsTables)
{
    MakePresets();
    // A second table joins the one from MakePresets. Its list has one group of 11 words, hence 12
    // with the count.
    auto t = std::make_unique<MusicCodeTable>();
    t->width = 11;
    t->step = 18;
    for (auto& l : t->lists) l.assign(1, 0);
    t->lists[7].assign(12, 67);
    t->lists[7][0] = 1;
    gMusicCodeTables.push_back(std::move(t));
    const std::vector<UInt8> image = ArtistPresetImage();
    // Header: records at 96, index at 96 + 46N, data at 96 + 50N, the sizes.
    EXPECT_EQ(U32(image, 0), kArtistPresetMagic);
    EXPECT_EQ(U32(image, 4), 2u);
    EXPECT_EQ(U32(image, 8), 0x11111111u);
    EXPECT_EQ(U32(image, 92), 0x22222222u);
    EXPECT_EQ(U32(image, 32), 96u);
    // Two records of 46 bytes end at 96 + 92 = 188, where the index starts. Its two 4-byte entries
    // put the data at 196.
    EXPECT_EQ(U32(image, 56), 96u + 92u);
    EXPECT_EQ(U32(image, 72), 96u + 100u);
    EXPECT_EQ(U32(image, 16), 40u);
    // The last term of each table is its width times 4 bytes: 4 x 4 = 16 and 11 x 4 = 44. The
    // blocks take 68 and 96 bytes, 164 together.
    EXPECT_EQ(U32(image, 64), (4u + 48u + 16u) + (4u + 48u + 44u));
    // Two further bytes belong to the image besides header, records, index, data and tables: 96 +
    // 100 + 40 + 2 + 164 = 402.
    EXPECT_EQ(image.size(), 96u + 100u + 40u + 2u + U32(image, 64));
    EXPECT_EQ(U32(image, 96 + 40), 1u);  // the first record's preset number

    // Read back through a file: the presets and the tables come back as they were.
    const ArtistPresets before = gArtistPresets;
    const fs::path path = dir_ / "Round.maf";
    WriteBytes(path, image);
    // Both globals are emptied, so whatever is found after the load must have come from the file.
    ClearArtistPresets(gArtistPresets);
    ClearMusicCodeTables();
    const FSSpec spec = SpecOf(path);
    ASSERT_EQ(LoadArtistPresetFile(&spec), noErr);
    EXPECT_TRUE(IsLoadedArtistPresetFile(&spec));
    ASSERT_EQ(PresetCount(), 2u);
    // Compares 2 x 46 bytes, which relies on the records lying in memory without padding, just as
    // they do in the file.
    EXPECT_EQ(std::memcmp(gArtistPresets.records.data(), before.records.data(), 92), 0);
    EXPECT_EQ(gArtistPresets.index, before.index);
    EXPECT_EQ(gArtistPresets.data, before.data);
    ASSERT_EQ(gMusicCodeTables.size(), 2u);
    EXPECT_EQ(gMusicCodeTables[0]->lists[0], (MusicCodeList{1, 60, 62, 64, 65}));
    EXPECT_EQ(gMusicCodeTables[1]->lists[7].size(), 12u);  // the 96-byte block is kept
    EXPECT_FALSE(PresetsModified());

    // Members through the index.
    const PatternMember* m = PresetMembers(PresetRecord(0));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m[0].pitch, -2);  // preset number 1: offset 0
    EXPECT_EQ(m[2].duration, 768 * 3);
    // A number past the last record gives the first one. It does not wrap, as 7 % 2 would give
    // record 1.
    EXPECT_EQ(PresetRecord(7), PresetRecord(0));
    const PatternMember* second = PresetMembers(PresetRecord(1));  // offset 16: the third member on
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second[0].pitch, 0);
    EXPECT_EQ(second[1].velocity, 93);
}

TEST_F(ArtistPresetFile, DamagedFilesAreRefusedAndTheLoadedPresetsStay)
{
    MakePresets();
    const std::vector<UInt8> good = ArtistPresetImage();
    // Each case damages a fresh copy of the good image. A nonzero offset overwrites four bytes
    // there. At offset 0 a cut shortens the file, a value replaces the magic, and with neither the
    // last three bytes go.
    struct Case {
        const char* what;
        size_t at;  // 0: truncate instead
        UInt32 value;
        size_t cut;
        // -208 is expected only for the wrong magic; a right magic with sizes, offsets or counts
        // that do not fit gives -206.
        OSErr err;
    } cases[] = {
        {"a wrong magic", 0, 0x12345678, 0, -208},
        {"a cut header", 0, 0, 60, -206},
        {"too many presets for the file", 4, 40, 0, -206},
        {"records past the end", 32, 0xFFFFFFF0, 0, -206},
        {"an index past the end", 56, 100000, 0, -206},
        {"data past the end", 16, 5000, 0, -206},
        {"a preset number past the index", 96 + 40, 2, 0, -206},
        {"65 members", 96, 65, 0, -206},
        {"members past the data", 96 + 46, 0x00910006, 0, -206},
        {"a cut music-code block", 0, 0, 0, -206},
    };
    const fs::path path = dir_ / "Damaged.maf";
    WriteBytes(path, good);
    const FSSpec spec = SpecOf(path);
    // A good file is loaded first, so there are presets in use that a refused file could destroy.
    ASSERT_EQ(LoadArtistPresetFile(&spec), noErr);
    const std::vector<UInt8> loaded = ArtistPresetImage();
    for (const Case& c : cases) {
        // As an example, 0x00910006 at 96 + 46 sets the second record's member count to 6 and
        // leaves its chord mask 0x091. Its members start at byte 16, so they would need 16 + 6 x 8
        // = 64 bytes where the data has 40.
        std::vector<UInt8> bad = good;
        if (c.at) PutU32(bad, c.at, c.value);
        else if (c.cut) bad.resize(c.cut);
        else if (c.value) PutU32(bad, 0, c.value);
        else bad.resize(bad.size() - 3);
        const fs::path other = dir_ / "Other.maf";
        WriteBytes(other, bad);
        const FSSpec otherSpec = SpecOf(other);
        EXPECT_EQ(LoadArtistPresetFile(&otherSpec), c.err) << c.what;
        // Comparing the whole image covers records, index, data and tables at once, so a partly
        // applied file would show.
        EXPECT_EQ(ArtistPresetImage(), loaded) << c.what;
        EXPECT_TRUE(IsLoadedArtistPresetFile(&spec)) << c.what;
    }
    // The wrong-magic message came once ("Other.maf is not ..."), until a read resets it.
    ASSERT_EQ(gAlerts.size(), 1u);
    EXPECT_EQ(gAlerts[0], "Other.maf is not an up to date artist preset file");
    const fs::path junk = dir_ / "Junk.maf";
    // Four bytes are fewer than a header, yet the expected error is -208 and not that of the cut
    // header. The magic is therefore judged before the length.
    WriteBytes(junk, {'j', 'u', 'n', 'k'});
    FileHandle f = kInvalidFileHandle;
    const FSSpec junkSpec = SpecOf(junk);
    ASSERT_EQ(OpenFileSpec(&junkSpec, kFileReadPermission, &f), noErr);
    EXPECT_EQ(ReadArtistPresetFile(&junkSpec, f, true), -208);
    ASSERT_EQ(gAlerts.size(), 2u);
    EXPECT_EQ(gAlerts[1], "Junk.maf is not an up to date artist preset file");
}

// A previous-version image: three presets of which the second points past the index.
std::vector<UInt8> OldImage()
{
    std::vector<UInt8> b(96, 0);
    PutU32(b, 0, kOldArtistPresetMagic);
    // Adds zeroed space and returns its offset. An offset stays valid when a later resize moves
    // the buffer, which a pointer would not.
    auto append = [&](size_t n) {
        const size_t at = b.size();
        b.resize(at + n, 0);
        return at;
    };
    // Declarators are evaluated from left to right, so this line fixes the layout: records at 96,
    // index at 408, data at 416, then the three tables at 442, 506 and 634.
    const size_t records = append(3 * 104), index = append(2 * 4), data = append(2 + 4 + 8 + 2 + 4 + 4 + 2), t1 = append(64),
                 t2 = append(2 * 64), t128 = append(128);
    PutU32(b, 4, 3);
    PutU32(b, 8, 2);
    PutU32(b, 12, 1);
    // The data size counts entry 0 with 2 + 4 + 8 = 14 bytes, entry 1 with 2 + 4 + 4 = 10, and two
    // spare bytes.
    PutU32(b, 16, 26);
    PutU32(b, 20, 1);
    PutU32(b, 24, 2);
    PutU32(b, 28, 0);
    PutU32(b, 32, static_cast<UInt32>(records));
    PutU32(b, 40, static_cast<UInt32>(t1));
    PutU32(b, 48, static_cast<UInt32>(t128));
    PutU32(b, 56, static_cast<UInt32>(index));
    PutU32(b, 72, static_cast<UInt32>(data));
    PutU32(b, 80, static_cast<UInt32>(t2));
    // Old index: entry 0 at offset 0 (kept although 0), entry 1 at offset 14.
    PutU32(b, index, 0);
    PutU32(b, index + 4, 14);
    // Entry 0: two durations, a half and twenty whole notes (beyond a 16-bit count).
    PutU16(b, data, 2);
    // The first float of an entry is the bar position, and the durations follow it.
    PutF32(b, data + 2, 0.25f);
    PutF32(b, data + 6, 0.5f);
    PutF32(b, data + 10, 20.0f);
    // Entry 1: one duration of a quarter.
    PutU16(b, data + 14, 1);
    PutF32(b, data + 16, 0.0f);
    PutF32(b, data + 20, 0.25f);
    for (int i = 0; i < 64; ++i) {
        b[t1 + i] = static_cast<UInt8>(i + 1);
        b[t128 + i] = static_cast<UInt8>(100 + i);
        b[t128 + 64 + i] = static_cast<UInt8>(200 - i);
        // Only the second row of this table is filled. The first stays zero, which the last record
        // uses.
        b[t2 + 64 + i] = static_cast<UInt8>(70 + i);
    }
    // Row numbers count from 1. Record 0 takes row 2 of the second table and so gets velocities
    // from 70 on, while a row of 0 or one past the table gives zeros. The pitches are the last 64
    // bytes of the 104, at offset 40.
    auto record = [&](int k, UInt16 members, UInt16 entry, UInt16 row1, UInt16 row2, UInt16 row128) {
        const size_t r = records + 104 * static_cast<size_t>(k);
        PutU16(b, r, members);
        PutU16(b, r + 2, 0x089);
        PutU32(b, r + 4, 0x5);
        PutU16(b, r + 28, 0x80);
        PutU16(b, r + 30, row1);
        PutU16(b, r + 32, entry);
        PutU16(b, r + 34, row2);
        PutU16(b, r + 38, row128);
        for (int i = 0; i < 64; ++i) b[r + 40 + i] = static_cast<UInt8>(i * 2);
    };
    record(0, 3, 0, 1, 2, 1);
    record(1, 2, 5, 0, 0, 0);  // past the index: dropped
    record(2, 2, 1, 9, 1, 0);  // row 9 of the first table does not exist
    // A music-code block after the 128-byte table.
    const size_t block = append(2);
    PutU16(b, block, 0);
    PutU32(b, 64, 2);
    return b;
}

TEST_F(ArtistPresetFile, ThePreviousVersionIsUpgraded)
{
    const std::vector<UInt8> old = OldImage();
    ArtistPresets p;
    std::vector<std::unique_ptr<MusicCodeTable>> tables;
    bool hasTables = false;
    ASSERT_EQ(ParseArtistPresetImage(old.data(), old.size(), &p, &tables, &hasTables), noErr);
    EXPECT_TRUE(hasTables);
    EXPECT_EQ(p.header.magic, kArtistPresetMagic);
    // Record 1 names entry 5 of an index with two entries, so it is left out and the third record
    // moves up.
    ASSERT_EQ(p.records.size(), 2u);
    EXPECT_EQ(p.header.presetCount, 2u);
    EXPECT_EQ(p.records[0].presetNumber, 0u);
    EXPECT_EQ(p.records[1].presetNumber, 1u);  // renumbered densely
    EXPECT_EQ(p.records[0].memberCount, 3);
    EXPECT_EQ(p.records[0].chordMask, 0x089);
    EXPECT_EQ(p.records[0].flags, 0x80);
    EXPECT_EQ(p.records[0].tiedMask, 0x5u);
    // A quarter of a whole note becomes 0.25 x 3072 = 768 units, the same scale as the durations:
    // a half gives 1536.
    EXPECT_EQ(p.records[0].barPosition, 768);
    EXPECT_EQ(p.records[1].barPosition, 0);
    // The first preset has 3 members of 8 bytes, so the second starts at 24 and the data ends at
    // 24 + 16 = 40.
    EXPECT_EQ(p.index, (std::vector<UInt32>{0, 24}));
    ASSERT_EQ(p.data.size(), 40u);
    EXPECT_EQ(p.header.dataSize, 40u);
    const PatternMember* m = reinterpret_cast<const PatternMember*>(p.data.data());
    struct Expect {
        SInt8 pitch, interval;
        UInt8 velocity, length, a, b;
        SInt16 duration;
    } expect[] = {
        {0, 1, 70, 0, 100, 200, 1536},
        {2, 2, 71, 0, 101, 199, 32767},  // twenty whole notes held to the 16-bit maximum
        {4, 3, 72, 0, 102, 198, 1536},   // the durations repeat from the first
        {0, 0, 0, 0, 0, 0, 768},         // no first-table row 9; second table row 1 is zeros
        {2, 0, 0, 0, 0, 0, 768},
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(m[i].pitch, expect[i].pitch) << i;
        EXPECT_EQ(m[i].chordInterval, expect[i].interval) << i;
        EXPECT_EQ(m[i].velocity, expect[i].velocity) << i;
        EXPECT_EQ(m[i].lengthPercent, expect[i].length) << i;
        EXPECT_EQ(m[i].valueA, expect[i].a) << i;
        EXPECT_EQ(m[i].valueB, expect[i].b) << i;
        EXPECT_EQ(m[i].duration, expect[i].duration) << i;
    }
    // Without the records, the index or the data the upgrade fails.
    for (size_t at : {4u, 8u, 16u}) {
        std::vector<UInt8> bad = old;
        PutU32(bad, at, 0);
        EXPECT_EQ(ParseArtistPresetImage(bad.data(), bad.size(), &p, &tables, &hasTables), -206) << at;
    }
}

TEST_F(ArtistPresetFile, WritingGoesToTheLoadedFileOnly)
{
    MakePresets();
    const fs::path path = dir_ / "Mine.maf", elsewhere = dir_ / "Elsewhere.maf";
    WriteBytes(path, EmptyArtistPresetImage());
    WriteBytes(elsewhere, {'k', 'e', 'e', 'p'});
    // Nothing loaded yet: nowhere to write.
    EXPECT_EQ(WriteArtistPresetFile(), fnfErr);
    const FSSpec spec = SpecOf(path);
    ASSERT_EQ(LoadArtistPresetFile(&spec), noErr);
    Handle alias = gGeneratorSettings->artistAlias.get();
    ASSERT_EQ(RememberArtistPresetFile(&spec, &alias), noErr);
    // RememberArtistPresetFile can change the handle through the pointer it is given, so the
    // result has to go back into the settings.
    gGeneratorSettings->artistAlias.set(alias);
    // Loading the empty file cleared the presets, so they are made again only after it. The
    // modified flag is set so that its clearing by the writer can be seen.
    MakePresets();
    SetPresetsModified(true);
    ASSERT_EQ(WriteArtistPresetFile(), noErr);
    EXPECT_FALSE(PresetsModified());
    EXPECT_EQ(ReadBytes(path), ArtistPresetImage());
    // A shorter image cuts the file.
    ClearArtistPresets(gArtistPresets);
    ASSERT_EQ(WriteArtistPresetFile(), noErr);
    // Without presets only the header, the two bytes and the tables remain. A file not cut to its
    // new length would keep the old records behind them.
    EXPECT_EQ(ReadBytes(path).size(), 96u + 2u + MusicCodeStorageSize());
    // An alias that came from elsewhere (a song) naming another file: nothing is written.
    DisposeHandle(gGeneratorSettings->artistAlias.get());
    gGeneratorSettings->artistAlias.set(NewOwnAliasRecord(elsewhere.string().c_str()));
    const size_t alerts = gAlerts.size();
    EXPECT_EQ(WriteArtistPresetFile(), fnfErr);
    // The refusal is reported by exactly one message, and the other file keeps its four bytes.
    EXPECT_EQ(gAlerts.size(), alerts + 1);
    EXPECT_EQ(ReadBytes(elsewhere), (std::vector<UInt8>{'k', 'e', 'e', 'p'}));
}

}  // namespace

namespace {

// Writes the seeds of the reader's fuzz target (run by hand with --gtest_also_run_disabled_tests).
TEST_F(ArtistPresetFile, DISABLED_WriteTheFuzzSeeds)
{
    // The target is the source tree and not the test home, so an ordinary run must not get here.
    // The three seeds cover the empty, the current and the previous layout.
    const fs::path folder = velto::test::SourceDir() / "tests/fixtures/fuzz/artist_presets";
    fs::create_directories(folder);
    WriteBytes(folder / "empty.maf", EmptyArtistPresetImage());
    MakePresets();
    WriteBytes(folder / "two-presets.maf", ArtistPresetImage());
    WriteBytes(folder / "previous-version.maf", OldImage());
}

}  // namespace
