// The Setup record's stored form and the default the program carries; the settings the
// preferences hand to their owners when they are read; the port-id and program refreshes.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "midi/MidiClock.h"
#include "midi/prefs_services.h"
#include "shell/SetupRecord.h"
#include "midi/Engine.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "songdb/MixerTable.h"
#include "shell/ColorSchemes.h"
#include "shell/AppGlobals.h"
#include "shell/Preferences.h"
#include "shell/UserInterfaceHooks.h"
#include "shell/FloatingWindows.h"
#include "shell/prefs_services.h"
#include "shell/HelpTags.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "songdb/WindowPlacements.h"
#include "songdb/ProgramNames.h"
#include "tests/songdb/song_builder.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;

namespace {

// Resource type under which the tests look up stored records directly, without going through the
// preferences code.
constexpr OSType kBmid = FourCharCode("BMID");

// Takes the place of the error dialog, so an error raised inside a test is dropped.
void Quiet(ConstStr255Param) {}

// Reads most significant byte first: each step moves the earlier bytes up by eight bits, so 12 34
// gives 0x1234. A width above 4 would push the first bytes out of the result.
UInt32 BE(const UInt8* p, int width)
{
    UInt32 v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
    return v;
}

// Reads least significant byte first: byte i lands at bit 8 * i, so D4 C3 B2 A1 gives 0xA1B2C3D4.
UInt32 LE(const UInt8* p, int width)
{
    UInt32 v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<UInt32>(p[i]) << (8 * i);
    return v;
}

// The settings under test live in globals, so each test starts from a forgotten preferences file,
// reset values and a default gSetupSettings. The song is not reset here; tests that touch it call
// ResetSongForTest themselves.
class SetupTest : public testing::Test {
protected:
    void SetUp() override
    {
        ForgetPreferencesFile();
        ResetPreferenceValues();
        SetErrorDialogProc(Quiet);
        gSetupSettings = SetupSettings{};
    }
    void TearDown() override
    {
        ForgetPreferencesFile();
        // Only tests that called OpenProgramFork hold a fork. gAppResFile is cleared as well, so
        // the next test does not start with a closed reference number.
        if (appFork_ != kResFileNotOpened) CloseResFile(appFork_);
        gAppResFile = kResFileNotOpened;
        DisposeUndoRing();
    }

    // The program's own fork, opened as at start-up (below the preferences fork).
    void OpenProgramFork()
    {
        const fs::path exe = velto::test::TestHome() / "velto";
        // The program itself is a one-byte placeholder; the resources sit beside it in a file of
        // the same name with .#res added.
        std::ofstream(exe).put('x');
        fs::copy_file(velto::test::BinDir() / "velto.#res", exe.string() + ".#res", fs::copy_options::overwrite_existing);
        FSSpec spec{};
        NativePathNameToFSSpec(exe.c_str(), &spec, 0);
        appFork_ = FSpOpenResFile(&spec, fsRdPerm);
        // A failed ASSERT leaves only this helper, not the calling test, so gAppResFile is set
        // only after the check.
        ASSERT_NE(appFork_, kResFileNotOpened);
        gAppResFile = appFork_;
    }

    ResFileRefNum appFork_ = kResFileNotOpened;
};

}  // namespace

// Encodes distinct values, checks the raw bytes at fixed offsets, then decodes the same bytes. The
// raw check matters because a matching mistake in encoder and decoder would survive a round trip
// alone.
TEST_F(SetupTest, EveryFieldTakesItsPlaceWidthAndByteOrder)
{
    SetupSettings v;
    v.kept0[2] = 0x12;
    // Bits 1 and 5 are 0x02 + 0x20, hence the 0x22 expected at offset 3 and again after decoding.
    v.keptBits3 = 0xFF;   // only bits 1 and 5 travel
    // Bit 3 is 0x08 and bit 1 is 0x02, which makes the 0x0A expected at offset 5.
    v.setupFlags = 0x50;  // bits 4 and 6 become bits 3 and 1 of byte 5
    v.kept22 = 0x1234;
    // Bits 1 to 4 add up to 0x1E, the value expected at offset 25.
    v.keptBits25 = 0xFF;  // bits 1 to 4
    v.kept32 = 0xA1B2C3D4;
    // The record holds the channel plus one: 9 is stored as 10 at offset 36 and decodes to 9
    // again.
    v.midiChannel = 9;
    // Two-byte entries from offset 38 put entry 3 at 38 + 3 * 2 = 44.
    v.kept38[3] = 0xBEEF;
    v.kept48 = 0x0102;
    // Entries take four bytes in the record, so entry 7 lies at 50 + 7 * 4 = 78. The negative
    // value shows that the sign is extended: -2 becomes FF FF FF FE.
    v.widened50[0] = -2;
    v.widened50[7] = 300;
    v.transportOptions = 0x00000120;  // bit 5 and bit 8
    v.listFontSize = 0x0A0B;
    // A length byte and five characters, six bytes in all. The literal is split because C is a hex
    // digit and would otherwise be read as part of the \x05 escape.
    std::memcpy(v.listFontName, "\x05" "Click", 6);
    v.kept120 = 0x01020304;
    std::memcpy(v.setupText, "\x04Text", 5);
    // Stored twice: at 384 as a fixed-point number, 1.5 * 65536 = 98304, and at 392 as the float's
    // bits, 0x3FC00000.
    v.timingFactor = 1.5f;
    v.timingValues[0] = 7;
    // Expected at 398 in two bytes and again at 402 in four, both least significant byte first.
    v.tempoSetting = 1200;
    v.kept406 = 0x4455;
    v.kept413 = 9;
    v.pluginMenuChecks[15] = 0x80;
    v.kept434 = 2.0f;
    // The encoder takes these three values from the globals, not from its settings argument; the
    // decoder hands them back as fields of the settings.
    gDefaultOutputKind = 20;
    gConductorState.ticksPerBeat = 480;
    gConductorState.beatsPerBar = 3;

    std::vector<UInt8> r(kSetupRecordSize, 0);
    // Marks bytes that the encoder must leave as it finds them. They have to be set before the
    // call, since encoding works on top of the existing record.
    for (int kept : {29, 37, 380, 411, 412}) r[static_cast<size_t>(kept)] = 0x5A;
    EncodeSetupRecord(v, r.data());

    // A row gives a span of the record, the byte order to read it in and the value expected. For
    // one-byte rows the order makes no difference.
    struct Case {
        int offset;
        int width;
        bool bigEndian;
        UInt32 expected;
    } const cases[] = {
        {2, 1, true, 0x12},          {3, 1, true, 0x22},          {5, 1, true, 0x0A},
        {22, 2, true, 0x1234},       {25, 1, true, 0x1E},         {31, 1, true, 20},
        {32, 4, false, 0xA1B2C3D4},  {36, 1, true, 10},           {44, 2, true, 0xBEEF},
        {48, 2, true, 0x0102},       {50, 4, true, 0xFFFFFFFE},   {78, 4, true, 300},
        {82, 1, true, 0x04},         {83, 1, true, 0x80},         {86, 2, true, 0x0A0B},
        {88, 1, true, 5},            {120, 4, true, 0x01020304},  {124, 1, true, 4},
        {384, 4, true, 98304},       {388, 2, true, 7},           {392, 4, true, 0x3FC00000},
        {398, 2, false, 1200},       {400, 2, false, GetScaledTempo()},
        {402, 4, false, 1200},       {406, 2, false, 0x4455},     {408, 2, false, 480},
        {410, 1, true, 3},           {413, 1, true, 9},           {429, 1, true, 0x80},
        {434, 4, false, 0x40000000},
        // Bytes kept from the stored record.
        {29, 1, true, 0x5A},         {37, 1, true, 0x5A},
        {380, 1, true, 0x5A},        {411, 1, true, 0x5A},        {412, 1, true, 0x5A},
    };
    for (const Case& c : cases) {
        const UInt8* p = r.data() + c.offset;
        EXPECT_EQ(c.bigEndian ? BE(p, c.width) : LE(p, c.width), c.expected) << "offset " << c.offset;
    }
    EXPECT_EQ(std::memcmp(r.data() + 89, "Click", 5), 0);

    // And back: the decoded settings are the ones written.
    SetupSettings back;
    DecodeSetupRecord(r.data(), kSetupRecordSize, &back);
    EXPECT_EQ(back.keptBits3, 0x22);
    // Only bits 4 to 6 are compared; bit 5 was clear in the input and must stay clear.
    EXPECT_EQ(back.setupFlags & 0x70, 0x50);
    EXPECT_EQ(back.kept32, 0xA1B2C3D4u);
    EXPECT_EQ(back.midiChannel, 9);
    EXPECT_EQ(back.widened50[0], -2);
    EXPECT_EQ(back.widened50[7], 300);
    EXPECT_EQ(back.transportOptions, 0x120u);
    EXPECT_EQ(std::memcmp(back.listFontName, v.listFontName, 6), 0);
    EXPECT_EQ(std::memcmp(back.setupText, v.setupText, 5), 0);
    EXPECT_FLOAT_EQ(back.timingFactor, 1.5f);
    EXPECT_EQ(back.tempoSetting, 1200);
    EXPECT_EQ(back.defaultOutputKind, 20);
    EXPECT_EQ(back.ticksPerBeat, 480);
    EXPECT_EQ(back.beatsPerBar, 3);
    EXPECT_FLOAT_EQ(back.kept434, 2.0f);
}

// The output starts with values that differ from the record's, so a field that was decoded can be
// told from one left alone.
TEST_F(SetupTest, AShortRecordDecodesOnlyTheFieldsItHolds)
{
    std::vector<UInt8> r(kSetupRecordSize, 0);
    SetupSettings v;
    v.timingFactor = 3.0f;
    v.tempoSetting = 900;
    v.kept434 = 4.0f;
    EncodeSetupRecord(v, r.data());
    SetupSettings out;
    out.timingFactor = 9.0f;
    out.tempoSetting = 1;
    out.kept434 = 8.0f;
    // Both forms of timingFactor, at 384 and 392, end within 396 bytes. The tempo at 398 and
    // kept434 at 434 lie beyond, so they keep 1 and 8.
    DecodeSetupRecord(r.data(), 396, &out);  // the shortest record the resource filter accepts
    EXPECT_FLOAT_EQ(out.timingFactor, 3.0f);
    EXPECT_EQ(out.tempoSetting, 1);
    EXPECT_FLOAT_EQ(out.kept434, 8.0f);
    // A widened value beyond 16 bits is cut to the 16-bit range.
    r[50] = 0x00;
    // The four bytes from offset 50 now read 00 01 00 00, which is 65536 and too large for 16
    // bits; 32767 is the result.
    r[51] = 0x01;
    r[52] = 0x00;
    r[53] = 0x00;
    DecodeSetupRecord(r.data(), kSetupRecordSize, &out);
    EXPECT_EQ(out.widened50[0], 32767);
}

TEST_F(SetupTest, TheProgramsDefaultRecordIsReadAndSavedIntoThePreferences)
{
    OpenProgramFork();
    SetupSettings read;
    ASSERT_EQ(ReadSetupRecord(&read), kSetupRecordSize);
    EXPECT_EQ(read.defaultOutputKind, 22);
    EXPECT_EQ(read.midiChannel, 0);
    EXPECT_FLOAT_EQ(read.timingFactor, 1.0f);
    EXPECT_EQ(read.beatsPerBar, 4);
    EXPECT_EQ(read.listFontName[0], 11);

    // The first save at quit writes the record into the preferences fork; the program's own
    // fork is left alone.
    gSetupSettings = read;
    // A marker that tells the two copies apart: the program's own record has 0 in this byte.
    gSetupSettings.kept0[0] = 77;
    gSetupOptionByte = kSetupChanged;
    ASSERT_EQ(SaveSetupResource(), noErr);
    ASSERT_TRUE(UsePrefsResFile());
    // Get1Resource searches only the current resource file, so the file selected just before
    // decides which fork each lookup answers for.
    Handle mine = Get1Resource(kBmid, kSetupResourceId);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(static_cast<UInt8>((*mine)[0]), 77);
    UseResFile(appFork_);
    Handle original = Get1Resource(kBmid, kSetupResourceId);
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(static_cast<UInt8>((*original)[0]), 0);

    // After a restart the preferences' own record is the one read.
    ForgetPreferencesFile();
    SetupSettings again;
    // Both forks now hold the record, so reading 77 shows that the preferences' copy is found
    // first.
    ASSERT_EQ(ReadSetupRecord(&again), kSetupRecordSize);
    EXPECT_EQ(again.kept0[0], 77);
}

// Runs in three stages: write known values, clear them from memory, then read and check the
// globals of each owner.
TEST_F(SetupTest, ReadingHandsTheSettingsToTheirOwners)
{
    ResetSongForTest();
    // A preferences file with colours, a program-name table and the help word, and a fork with
    // window placements that name colour scheme 140, a row height and the Tracks columns.
    SetPrefU16(kPrefHelpOptions, 0x0102);
    // Entries 0 and 2 are expected in the same places of gNoteColour, while entry 6 becomes entry
    // 0 of gSelectedNoteColour.
    gPrefsColourBlock[0] = 10;
    gPrefsColourBlock[2] = 30;
    gPrefsColourBlock[6] = 60;
    const SInt32 set = NewProgramNameSet(0xFFFF, reinterpret_cast<ConstStr255Param>("\x05Piano"));
    ASSERT_GE(set, 0);
    ASSERT_EQ(SetNameListEntry(ProgramNameSetAt(set)->names.get(), 4, "Grand"), noErr);
    // Written while the Transport floats: it floats again when the preferences are read.
    gTransportFloating = true;
    ASSERT_EQ(WritePreferences(3), noErr);
    gTransportFloating = false;
    // Emptied only after the write, so the single set found at the end must have come from the
    // file.
    DisposeProgramNameSets(gProgramNameSets, true);
    gProgramNameSets = nullptr;
    Handle placements = NewHandleClear(kWindowPlacementsSize);
    const SInt16 scheme = 140;
    const UInt16 rowHeight = 20;
    // The scheme is at offset 576, the row height at 578, and the columns begin at 592.
    std::memcpy(*placements + 576, &scheme, 2);
    std::memcpy(*placements + 578, &rowHeight, 2);
    (*placements)[592] = 44;
    ASSERT_EQ(WriteBmidResource(placements, kWindowPlacementsId, reinterpret_cast<ConstStr255Param>("\x07Windows"),
                                true),
              noErr);
    DisposeHandle(placements);

    ForgetPreferencesFile();
    ResetPreferenceValues();
    // The saved name block is dropped too, so the read cannot use what the write left in memory.
    DisposeHandle(gPrefsProgramNameBlock);
    gPrefsProgramNameBlock = nullptr;
    ASSERT_EQ(ReadPreferences(), 1);
    EXPECT_EQ(gNoteColour[0], 10);
    EXPECT_EQ(gNoteColour[2], 30);
    EXPECT_EQ(gSelectedNoteColour[0], 60);
    // The table comes back with its lists; with no program-names file it stands.
    ASSERT_EQ(ProgramNameSetCount(), 1u);
    EXPECT_EQ(ProgramNameOf(ProgramNameSetAt(0), 4), "Grand");
    EXPECT_EQ(ProgramNameSetAt(0)->name[0], 5);
    EXPECT_TRUE(gTransportFloating);
    EXPECT_FALSE(gMixerFloating);
    EXPECT_EQ(gCurrentSchemeId, 140);
    EXPECT_EQ(gEditorRowHeight, 20);
    EXPECT_EQ(reinterpret_cast<UInt8*>(gCurrentSection->columns)[0], 44);
    EXPECT_EQ(gHelpOptions, 0x0102);
    EXPECT_EQ(gTransportSizeSyncs, 1u);
}

TEST_F(SetupTest, TheColourSchemeFallsBackToTheDefault)
{
    // With a current file, the placed scheme wins, then the scheme already current, then 138. A
    // version 912 file leads to 138 even with 140 placed, whereas with no file the placed 142 is
    // taken.
    struct Case {
        UInt16 version;      // 0: no preferences file
        SInt16 placed;       // scheme of the window placements, 0 without them
        SInt16 current;
        SInt16 expected;
    } const cases[] = {
        {933, 140, 0, 140}, {933, 0, 141, 141}, {933, 0, 0, 138}, {912, 140, 0, 138}, {0, 0, 0, 138}, {0, 142, 0, 142},
    };
    for (const Case& c : cases) {
        ForgetPreferencesFile();
        ResetPreferenceValues();
        const fs::path folder = PreferencesFolderPath();
        // Each case starts without a folder, so no file or placements carry over from the one
        // before.
        fs::remove_all(folder);
        if (c.version) {
            ASSERT_EQ(WritePreferences(3), noErr);
            if (c.version != kPreferencesVersion) {
                // An older file: only the record, with its version.
                Str255 name;
                PreferencesFileName(name);
                const fs::path path = folder / std::string(reinterpret_cast<char*>(name + 1), name[0]);
                std::vector<UInt8> bytes(kPreferencesRecordSize, 0);
                // The version goes in low byte first: 912 is 0x0390, stored as 90 03.
                bytes[0] = static_cast<UInt8>(c.version);
                bytes[1] = static_cast<UInt8>(c.version >> 8);
                std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                             static_cast<std::streamsize>(bytes.size()));
            }
        }
        if (c.placed) {
            Handle h = NewHandleClear(kWindowPlacementsSize);
            std::memcpy(*h + 576, &c.placed, 2);
            ASSERT_EQ(WriteBmidResource(h, kWindowPlacementsId, reinterpret_cast<ConstStr255Param>("\x07Windows"), true),
                      noErr);
            DisposeHandle(h);
            ForgetPreferencesFile();
        }
        // Set after the files are prepared, just before the read that may replace it.
        gCurrentSchemeId = c.current;
        ReadPreferences();
        EXPECT_EQ(gCurrentSchemeId, c.expected) << "version " << c.version << " placed " << c.placed;
    }
}

TEST_F(SetupTest, AnOversizedRowHeightBeepsAndIsIgnored)
{
    ResetSongForTest();
    gEditorRowHeight = 0;
    // 65 is refused, and a stored 0 changes nothing either, so the row height stays at the 0 set
    // above.
    for (UInt16 height : {UInt16(65), UInt16(0)}) {
        Handle h = NewHandleClear(kWindowPlacementsSize);
        std::memcpy(*h + 578, &height, 2);
        ASSERT_EQ(WriteBmidResource(h, kWindowPlacementsId, reinterpret_cast<ConstStr255Param>("\x07Windows"), true),
                  noErr);
        DisposeHandle(h);
        UInt8 frame[8];
        UInt8 layout = 0;
        ReadWindowPlacements(frame, &layout);
        EXPECT_EQ(gEditorRowHeight, 0) << height;
    }
}

TEST_F(SetupTest, ThePortTableIsWrittenWithThePreferences)
{
    ResetSongForTest();
    Handle table = NewHandleClear(64 * 128);
    (*table)[0] = 0x34;
    (*table)[1] = 0x12;
    gSongHeader.portTable.set(table);
    ASSERT_EQ(WritePreferences(3), noErr);
    // Forgetting the file makes the lookup below open it again instead of using the state left by
    // the write.
    ForgetPreferencesFile();
    ASSERT_TRUE(UsePrefsResFile());
    Handle stored = Get1Resource(kBmid, kPortTableResourceId);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(GetHandleSize(stored), 64 * 128);
    // The table's bytes are stored in the order they have in memory.
    EXPECT_EQ(static_cast<UInt8>((*stored)[0]), 0x34);
    Str255 name;
    ResID id;
    ResType type;
    GetResInfo(stored, &id, &type, name);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "OMS");
}

TEST_F(SetupTest, PortIdsAreLookedUpAgainOnlyUnderThePortIdOption)
{
    ResetSongForTest();
    // Port entry 2 has id 0x0777 and channels 0x00FF; a mixer channel plays layer 1 through it.
    Handle table = NewHandleClear(64 * 128);
    gSongHeader.portTable.set(table);
    MidiOutPort* ports = GetMidiPortTable();
    ASSERT_NE(ports, nullptr);
    SetPortId(ports[2], 0x0777);
    SetPortChannelMask(ports[2], 0x00FF);
    DisposeMixerTable();
    // Two channels make index 1 valid; the count is taken again because the table has been
    // replaced.
    gMixerTable = NewHandleClear(2 * kMixerChannelSize);
    CountMixerChannels();
    MixerChannelAt(1)->layerPort[1] = 2;
    MixerChannelAt(1)->layerPortKind[1] = 22;
    // Without the option the refresh leaves the id at 0, although the port entry has one.
    gMidiOptionByte = 0;
    RefreshMixerPortIds();
    EXPECT_EQ(gChannelLayerPorts[1][1].id, 0);
    gMidiOptionByte = kPortIdOption;
    RefreshMixerPortIds();
    EXPECT_EQ(gChannelLayerPorts[1][1].id, 0x0777);
    EXPECT_EQ(gChannelLayerPorts[1][1].channels, 0x00FF);
    EXPECT_EQ(gChannelLayerPorts[1][0].id, 0);  // a layer without a device port
}

TEST_F(SetupTest, InitialProgramsAreReloadedForEveryTrackOfEverySection)
{
    ResetSongForTest();
    // Two sections of three and two tracks.
    SelectSection(0);
    // The track count applies to the selected section, so each section is selected before its
    // count is set.
    SetTrackRecordCount(3);
    SelectSection(1);
    ASSERT_EQ(CreateSection(SectionBlockSize(0)), noErr);
    SetTrackRecordCount(2);
    // Tracks without a leading program change are left with none.
    for (UInt16 s = 0; s < 2; ++s) {
        SelectSection(s);
        // Starts from 7, so the 255 checked below, meaning no program, must come from the reload,
        // in the unselected section as well.
        for (UInt16 n = 0; n < (s == 0 ? 3 : 2); ++n) GetNthTrackRecord(n)->program = 7;
    }
    ReloadInitialPrograms(1617);
    for (UInt16 s = 0; s < 2; ++s) {
        SelectSection(s);
        for (UInt16 n = 0; n < (s == 0 ? 3 : 2); ++n) EXPECT_EQ(GetNthTrackRecord(n)->program, 255) << s << "/" << n;
    }
}

// On a little-endian machine 40 00 loads directly as 0x0040, while 00 40 would load as 0x4000 and
// has to be swapped to give the same word.
TEST_F(SetupTest, TheFirstWordOfRecord500IsTakenInEitherByteOrder)
{
    struct Case {
        UInt8 stored[2];
        UInt16 loaded;
    } const cases[] = {{{0x40, 0x00}, 0x0040}, {{0x80, 0x00}, 0x0080}, {{0x00, 0x01}, 0x0001}, {{0x00, 0x40}, 0x0040}};
    for (const Case& c : cases) {
        ForgetPreferencesFile();
        Handle h = NewHandleClear(8);
        std::memcpy(*h, c.stored, 2);
        ASSERT_EQ(WriteBmidResource(h, 500, nullptr, true), noErr);
        DisposeHandle(h);
        ForgetPreferencesFile();
        ReadPreferences();
        ASSERT_NE(gStartupBmid500, nullptr);
        UInt16 first;
        std::memcpy(&first, *gStartupBmid500, 2);
        EXPECT_EQ(first, c.loaded);
    }
    // The handle stays allocated after the read, so the test releases it and clears the pointer.
    DisposeHandle(gStartupBmid500);
    gStartupBmid500 = nullptr;
}

TEST_F(SetupTest, AHelpOptionChoiceIsKeptAtOnceAndLeavesTheRestOfTheFileAlone)
{
    ResetSongForTest();
    // No file yet: the whole record is written with the new word.
    ASSERT_EQ(SaveHelpOptions(kHelpTagsOnBit), noErr);
    ForgetPreferencesFile();
    ResetPreferenceValues();
    ASSERT_EQ(ReadPreferences(), 1);
    EXPECT_EQ(gHelpOptions, kHelpTagsOnBit);

    // A saved file: only the word changes, values changed since the last save stay unsaved.
    SetPrefU8(kPrefPriorityClass, 2);
    ASSERT_EQ(WritePreferences(3), noErr);
    // Changed in memory only. Had SaveHelpOptions written the whole record, the 5 would reach the
    // file and the last check would not find 2.
    SetPrefU8(kPrefPriorityClass, 5);
    ASSERT_EQ(SaveHelpOptions(kLocalHelpOnBit), noErr);
    ForgetPreferencesFile();
    ResetPreferenceValues();
    ASSERT_EQ(ReadPreferences(), 1);
    EXPECT_EQ(gHelpOptions, kLocalHelpOnBit);
    EXPECT_EQ(PrefU8(kPrefPriorityClass), 2);
}
