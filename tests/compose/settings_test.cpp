// The generator settings record: byte order, upgrades, the settings file image (and its refusal
// of bad files), pattern presets, and the copies held by the song file and the tracks.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "platform/toolbox/MacAliases.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/PStrings.h"
#include "shell/Startup.h"
#include "shell/UserInterfaceHooks.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "tests/compose/compose_fixture.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> gAlerts;
// The text is a Pascal string: byte 0 is the length and the characters start at byte 1.
void RecordAlert(ConstStr255Param text) { gAlerts.emplace_back(reinterpret_cast<const char*>(text + 1), text[0]); }

std::vector<UInt8> Bytes(Handle h) { return std::vector<UInt8>(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h)); }

Handle TextHandle(const std::string& s)
{
    // The extra byte holds the terminating zero, which lets the tests compare a handle's contents
    // with EXPECT_STREQ.
    Handle h = NewHandle(static_cast<Size>(s.size() + 1));
    std::memcpy(*h, s.c_str(), s.size() + 1);
    return h;
}

// The program's record as bytes, without its two handle slots.
std::vector<UInt8> RecordBytes()
{
    std::vector<UInt8> v(reinterpret_cast<UInt8*>(&gProgramGeneratorSettings),
                         reinterpret_cast<UInt8*>(&gProgramGeneratorSettings) + kGeneratorSettingsSize);
    // These slots hold addresses, which differ after a reload even when the contents are equal.
    // Tests that care about the alias or the log must therefore compare their text separately.
    std::memset(v.data() + 86, 0, 8);
    std::memset(v.data() + 320, 0, 8);
    return v;
}

std::vector<UInt8> Image()
{
    Handle h = nullptr;
    // The writer allocates the handle and the caller disposes of it, so the bytes are copied out
    // first.
    EXPECT_EQ(WriteGeneratorSettingsImage(&h), noErr);
    std::vector<UInt8> v = Bytes(h);
    DisposeHandle(h);
    return v;
}

void PutBE16(std::vector<UInt8>& v, size_t at, UInt16 x)
{
    // The high byte goes first, whatever the host's byte order: 290 is 0x0122 and is stored as 01
    // 22.
    v[at] = static_cast<UInt8>(x >> 8);
    v[at + 1] = static_cast<UInt8>(x);
}

// Sends error messages to gAlerts instead of a dialog, so a test can check both their text and
// their number. The list is global and is emptied before each test.
class SettingsTest : public ComposeTest {
protected:
    void SetUp() override
    {
        ComposeTest::SetUp();
        gAlerts.clear();
        SetErrorDialogProc(RecordAlert);
    }
};

}  // namespace

TEST_F(SettingsTest, InitialRecord)
{
    const GeneratorSettings& s = gProgramGeneratorSettings;
    EXPECT_EQ(s.version, 290);
    // Every bit is set except bit 19.
    EXPECT_EQ(s.algorithmMask, 0xFFF7FFFFu);
    EXPECT_EQ(s.passes, 1);
    EXPECT_EQ(s.noteValueMask, 0xDB60u);
    EXPECT_EQ(s.densityFrom, 40);
    EXPECT_EQ(s.densityTo, 100);
}

TEST_F(SettingsTest, FileImageRoundTripsFieldsAliasAndLog)
{
    GeneratorSettings& s = gProgramGeneratorSettings;
    s.passes = 4;
    s.algorithmMask = 0x12345;
    s.layerRatio = 77;
    s.insertLow = 36;
    s.insertHigh = 84;
    s.storedSelectionStart = 1921;
    s.storedSelectionEnd = 7681;
    s.motifSteps[3] = 0xDEADBEEF;
    s.artistAlias.set(TextHandle("alias bytes"));
    s.logText.set(TextHandle("Seed = 0x1 0x2 0x3 0x4 0x5"));
    // Reading always upgrades; a record already in the current form reads back unchanged.
    UpgradeGeneratorSettings(s.version);
    const std::vector<UInt8> before = RecordBytes();
    const std::vector<UInt8> image = Image();
    // The file is big-endian.
    EXPECT_EQ(image[0], 0x01);
    // The version leads the image: 290 is 0x0122, so bytes 0 and 1 are 01 and 22.
    EXPECT_EQ(image[1], 0x22);
    // The algorithm mask lies at offset 10 as four bytes: 0x12345 becomes 00 01 23 45.
    EXPECT_EQ(image[10], 0x00);
    EXPECT_EQ(image[11], 0x01);
    EXPECT_EQ(image[12], 0x23);
    EXPECT_EQ(image[13], 0x45);
    // Without the reset the comparison below would pass even if the reader did nothing.
    ResetGeneratorSettings();
    ASSERT_EQ(ReadGeneratorSettingsImage(image.data(), static_cast<Size>(image.size()), nullptr), noErr);
    EXPECT_EQ(RecordBytes(), before);
    // RecordBytes blanks the handle slots, so the two blobs need checks of their own.
    ASSERT_NE(s.artistAlias.get(), nullptr);
    EXPECT_STREQ(*s.artistAlias.get(), "alias bytes");
    ASSERT_NE(s.logText.get(), nullptr);
    EXPECT_STREQ(*s.logText.get(), "Seed = 0x1 0x2 0x3 0x4 0x5");
}

TEST_F(SettingsTest, OlderVersionsUpgrade)
{
    // Version 256 (a 20-byte record): the note-value mask comes from +14 and the articulation is 50.
    std::vector<UInt8> v256(20, 0);
    // Both fields are written big-endian, as in a file; everything else in this short record is
    // zero.
    PutBE16(v256, 0, 256);
    PutBE16(v256, 14, 0x0F0F);
    ASSERT_EQ(ReadGeneratorSettingsImage(v256.data(), 20, nullptr), noErr);
    EXPECT_EQ(gProgramGeneratorSettings.noteValueMask, 0x0F0Fu);
    EXPECT_EQ(gProgramGeneratorSettings.articulation, 50);
    EXPECT_EQ(gProgramGeneratorSettings.version, 290);
    // An empty derivation range becomes 0..100 (stored plus one).
    EXPECT_EQ(gProgramGeneratorSettings.derivationTo, 101);

    // Version 281 turns the old algorithm number into a mask; 282 keeps what it has.
    for (UInt16 version : {281, 282}) {
        ResetGeneratorSettings();
        std::vector<UInt8> image = Image();
        // Records of these two versions are read from 278 bytes, shorter than the current form, so
        // the image is cut to that length before its version is changed.
        image.resize(278);
        PutBE16(image, 0, version);
        // For 281 this byte is an algorithm number, and 5 becomes the mask 1 << 5 = 32. For 282
        // the mask is kept as stored, and bytes 208 and 209 make it 0.
        image[207] = 5;
        image[208] = image[209] = 0;
        // The same stored 60 tells the versions apart again: 281 converts it to 48, while 282
        // leaves it at 60.
        image[174] = 60;
        ASSERT_EQ(ReadGeneratorSettingsImage(image.data(), static_cast<Size>(image.size()), nullptr), noErr);
        EXPECT_EQ(gProgramGeneratorSettings.spiralAlgorithms, version == 281 ? 32 : 0) << version;
        EXPECT_EQ(gProgramGeneratorSettings.value174, version == 281 ? 48 : 60) << version;
    }
}

TEST_F(SettingsTest, BadFilesAreRefusedAndChangeNothing)
{
    GeneratorSettings& s = gProgramGeneratorSettings;
    s.passes = 3;
    // The log lives outside the record's bytes, so it is given a known text to show that a refused
    // file does not replace it either.
    s.logText.set(TextHandle("kept log"));
    UpgradeGeneratorSettings(s.version);
    const std::vector<UInt8> before = RecordBytes();
    const std::vector<UInt8> good = Image();
    struct Case {
        const char* what;
        std::vector<UInt8> bytes;
        OSErr result;
    };
    std::vector<Case> cases;
    // Starts from a good image and changes only the two version bytes, so a refusal can come from
    // nothing else. 255 and 291 lie just outside the range 256 to 290; 256 and 290 are both read
    // in the tests above.
    auto withVersion = [&](UInt16 v) {
        std::vector<UInt8> b = good;
        PutBE16(b, 0, v);
        return b;
    };
    cases.push_back({"version 255", withVersion(255), -9860});
    cases.push_back({"version 291", withVersion(291), -9860});
    cases.push_back({"version 0", withVersion(0), -9860});
    // Twelve bytes end inside the algorithm mask, which occupies bytes 10 to 13.
    cases.push_back({"short header", std::vector<UInt8>(good.begin(), good.begin() + 12), eofErr});
    cases.push_back({"record cut short", std::vector<UInt8>(good.begin(), good.begin() + 300), eofErr});
    {
        // Only the fixed-size record is kept; the stored log that followed it in the good image is
        // cut off.
        std::vector<UInt8> b(good.begin(), good.begin() + kGeneratorSettingsSize);
        b[323] = 1;  // a log is stored, but its blob is missing
        cases.push_back({"missing blob", b, eofErr});
        // The blob's length comes first, as four big-endian bytes: here 0x7FFFFFFF, with a single
        // byte behind it. This gives -9860, whereas a blob with no length at all gives eofErr.
        b.insert(b.end(), {0x7F, 0xFF, 0xFF, 0xFF, 'x'});
        cases.push_back({"blob larger than the file", b, -9860});
        b.resize(kGeneratorSettingsSize);
        b.insert(b.end(), {0x00, 0x20, 0x00, 0x00});  // 2 MB: over the log's cap
        // All 0x200000 bytes really are present, so the file is long enough and only the cap can
        // refuse it.
        b.resize(b.size() + 0x200000, 'y');
        cases.push_back({"blob over its cap", b, -9860});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(ReadGeneratorSettingsImage(c.bytes.data(), static_cast<Size>(c.bytes.size()), nullptr), c.result) << c.what;
        // The reader must leave the live record alone until the whole image has been accepted. A
        // blob that fails comes after a complete, valid record, so copying the record early would
        // show up here.
        EXPECT_EQ(RecordBytes(), before) << c.what;
        ASSERT_NE(s.logText.get(), nullptr) << c.what;
        EXPECT_STREQ(*s.logText.get(), "kept log") << c.what;
    }
}

TEST_F(SettingsTest, PatternPresetLoadsBackTheSameButKeepsTheWindowState)
{
    GeneratorSettings& s = gProgramGeneratorSettings;
    s.passes = 5;
    s.algorithmMask = (1u << 4) | (1u << 9);
    s.layerRatio = 10;
    s.useScale = 3;
    const std::vector<UInt8> image = Image();
    const fs::path folder = fs::path(AppDataFolder()) / "Presets" / PresetsFolderName();
    // The folder is shared with the other preset tests of this executable: list this one alone.
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path file = folder / "Tight Split.mpw";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    ResetGeneratorSettings();
    // These four fields get values that differ from the preset's, so the checks after the load
    // show that they were kept and not read from the file.
    s.windowFlags = 1;
    s.regenerate = 1;
    s.storedSelectionStart = 11;
    s.storedSelectionEnd = 22;
    FSSpec list[8];
    // The count is exact because the folder was emptied first; an unrelated preset left there
    // would make it 2.
    ASSERT_EQ(ListPatternPresets(list, 8), 1);
    ASSERT_EQ(LoadPatternPreset(&list[0]), noErr);
    EXPECT_EQ(s.passes, 5);
    EXPECT_EQ(s.algorithmMask, (1u << 4) | (1u << 9));
    EXPECT_EQ(s.layerRatio, 10);
    // The preset was saved with useScale 3, yet the field is 0 after loading: it does not come
    // from the file.
    EXPECT_EQ(s.useScale, 0);
    EXPECT_EQ(s.windowFlags, 1);
    EXPECT_EQ(s.regenerate, 1);
    EXPECT_EQ(s.storedSelectionStart, 11);
    EXPECT_EQ(s.storedSelectionEnd, 22);
    // The remembered name is the file's name without its extension.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(gLastPatternPresetName + 1), gLastPatternPresetName[0]), "Tight Split");

    // Something else with the extension: refused with the program's message, nothing changed.
    const fs::path other = folder / "notes.mpw";
    std::ofstream(other) << "not a settings file at all";
    FSSpec spec{};
    // The spec's name holds the full path here, while the message expected below shows only the
    // last part of it.
    CToPString(other.c_str(), spec.name);
    const std::vector<UInt8> before = RecordBytes();
    EXPECT_NE(LoadPatternPreset(&spec), noErr);
    EXPECT_EQ(RecordBytes(), before);
    // Exactly one alert also shows that the successful load before it raised none.
    ASSERT_EQ(gAlerts.size(), 1u);
    EXPECT_EQ(gAlerts[0], "\"notes.mpw\" is not a Pulsewright settings file.");
    fs::remove_all(folder);
}

TEST_F(SettingsTest, SongFileCarriesTheSettingsAndTheTrackCopies)
{
    GeneratorSettings& s = gProgramGeneratorSettings;
    s.passes = 2;
    s.algorithmMask = 0x1F;
    UpgradeGeneratorSettings(s.version);
    s.logText.set(TextHandle("the document's log"));
    // The track's own copy, with other values.
    SyncTrackGeneratorSettings(false);
    GeneratorSettings* copy = TrackSettingsCopy();
    ASSERT_NE(copy, nullptr);
    copy->passes = 6;
    copy->layerRatio = 3;
    copy->logText.set(TextHandle("the track's log"));
    // Taken after the copy was edited: passes is 2 here and 6 in the track's copy, so a mix-up of
    // the two records would be noticed.
    const std::vector<UInt8> own = RecordBytes();

    std::vector<UInt8> song;
    ASSERT_EQ(SaveSongToMemory(&song), noErr);
    // The program's record is cleared so that its values can only return from the song. Reading
    // the song, selecting the track and applying the document's settings then follow in that
    // order.
    ResetGeneratorSettings();
    ASSERT_EQ(ReadSongFromMemory(song.data(), static_cast<Size>(song.size())), noErr);
    SelectTrackRecord(0);
    ApplyDocumentGeneratorSettings();
    EXPECT_EQ(RecordBytes(), own);
    ASSERT_NE(s.logText.get(), nullptr);
    EXPECT_STREQ(*s.logText.get(), "the document's log");
    // The pointer is fetched again because the song, and the track's copy with it, has been read
    // anew.
    copy = TrackSettingsCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->passes, 6);
    EXPECT_EQ(copy->layerRatio, 3);
    EXPECT_EQ(copy->algorithmMask, 0x1Fu);
    ASSERT_NE(copy->logText.get(), nullptr);
    EXPECT_STREQ(*copy->logText.get(), "the track's log");
}

// Not a test: writes the settings reader's fuzz seeds: the initial record, one with a small
// alias and log, and one of a user's size (an artist preset's alias and a lead generator's log
// of several kilobytes). Run it after a change of the file form:
//   test_compose --gtest_also_run_disabled_tests --gtest_filter='*WriteTheFuzzSeeds'
TEST_F(SettingsTest, DISABLED_WriteTheFuzzSeeds)
{
    const fs::path folder = velto::test::SourceDir() / "tests/fixtures/fuzz/generator_settings";
    // Each call writes the record as it stands at that moment, so the order of the edits and calls
    // below decides what each seed holds. The stream is a temporary, closed at the end of the
    // statement, so the file is complete when its size is checked.
    auto write = [&](const char* name) {
        const std::vector<UInt8> image = Image();
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    };
    GeneratorSettings& s = gProgramGeneratorSettings;
    write("initial.mpw");
    s.artistAlias.set(TextHandle("alias bytes"));
    s.logText.set(TextHandle("Seed = 0x1 0x2 0x3 0x4 0x5\r\nArpeggiator1"));
    write("alias-and-log.mpw");

    ResetGeneratorSettings();
    s.passes = 3;
    s.algorithmMask = (1u << 20) | 0x3F;
    s.storedSelectionStart = 1;
    // Ticks count from 1, so this selection covers the first 16 bars.
    s.storedSelectionEnd = 1 + 16 * kBar;
    const fs::path artist = fs::path(velto::test::TestHome()) / "Smooth Tenor.art";
    // The file is created first so that the alias has a real target to describe.
    std::ofstream(artist) << "artist";
    FSSpec target{};
    NativePathNameToFSSpec(artist.c_str(), &target, 0);
    AliasHandle alias = nullptr;
    ASSERT_EQ(NewAlias(nullptr, &target, &alias), noErr);
    s.artistAlias.set(reinterpret_cast<Handle>(alias));
    std::string log = "Seed = 0x6C3A91F2 0x1D5B7E04 0x93A0C4D1 0x0F2E8B67 0x5A4C1E39\r\n";
    // Each line is a little over 90 characters, so 64 of them come to nearly 6000 bytes, above the
    // 5000 checked at the end.
    for (int bar = 1; bar <= 64; ++bar)
        log += "Bar " + std::to_string(bar) + ": phrase " + std::to_string(bar % 7) +
               " from motif, rhythm 8ths with ghost notes, chord Cmaj7 over G, range 48..79\r\n";
    s.logText.set(TextHandle(log));
    write("lead-log.mpw");
    EXPECT_GT(fs::file_size(folder / "lead-log.mpw"), 5000u);
}
