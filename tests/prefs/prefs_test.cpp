// The preferences file: it survives a restart, its values are checked as the dialog checks
// them, damaged files are reported and never stop the start, a failed write keeps the old
// file, concurrent writers leave a valid file, and a second copy never changes the fork.

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "editors/conductor/ConductorList.h"
#include "editors/sequence/PlayCursorFollow.h"
#include "midi/prefs_services.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/Preferences.h"
#include "shell/UserInterfaceHooks.h"
#include "songdb/Undo.h"

namespace fs = std::filesystem;

namespace {

int gReports = 0;
void CountReport(ConstStr255Param) { ++gReports; }

std::string PrefsPath()
{
    PreferencesFileSpec();  // makes the folder
    Str255 name;
    PreferencesFileName(name);
    return PreferencesFolderPath() + "/" + std::string(reinterpret_cast<char*>(name + 1), name[0]);
}

std::vector<UInt8> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<UInt8>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<UInt8>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

void PutLE(std::vector<UInt8>& v, size_t offset, UInt32 value, int width) { ::PutLE(&v[offset], width, value); }
UInt32 GetLE(const std::vector<UInt8>& v, size_t offset, int width) { return ::GetLE(&v[offset], width); }

// Runs f in a child process and gives its exit status.
template <typename F>
int InChild(F f)
{
    const pid_t pid = fork();
    if (pid == 0) _exit(f());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

class PrefsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ForgetPreferencesFile();
        ResetPreferenceValues();
        gUndoLevels = 48;
        gMidiInputBufferSize = 1024;
        gReports = 0;
        SetErrorDialogProc(CountReport);
    }
    void TearDown() override
    {
        ForgetPreferencesFile();
        DisposeUndoRing();
        for (Handle* h : {&gPrefsWindowLayoutBlock, &gPrefsMixerBlock, &gPrefsProgramNameBlock, &gStartupBmid200,
                          &gStartupBmid500, &gStartupBmid152, &gStartupBmid160}) {
            DisposeHandle(*h);
            *h = nullptr;
        }
    }

    // Values of one writer, all derived from a seed.
    static void SetValues(UInt32 seed)
    {
        SetPrefU32(4, seed * 3);
        SetPrefU32(kPrefTracksZoom, 7 + seed);
        SetPrefU8(120, static_cast<UInt8>(seed));
        SetPrefU32(kPrefOptionA, 0x01020304u + seed);
        gUndoLevels = static_cast<SInt32>(20 + seed);
        gMidiInputBufferSize = 256u << (seed % 4);
        std::memset(gPrefsColourBlock, static_cast<int>(seed), kPreferencesColourBlockSize);
        DisposeHandle(gPrefsWindowLayoutBlock);
        gPrefsWindowLayoutBlock = NewHandleClear(608);
        std::memset(*gPrefsWindowLayoutBlock, static_cast<int>(seed + 1), 608);
    }
    static bool HasValues(UInt32 seed)
    {
        return PrefU32(4) == seed * 3 && PrefU32(kPrefTracksZoom) == 7 + seed && PrefU8(120) == static_cast<UInt8>(seed) &&
               PrefU32(kPrefOptionA) == 0x01020304u + seed && gUndoLevels == static_cast<SInt32>(20 + seed) &&
               gMidiInputBufferSize == (256u << (seed % 4)) && gPrefsColourBlock[95] == static_cast<UInt8>(seed) &&
               gPrefsWindowLayoutBlock && GetHandleSize(gPrefsWindowLayoutBlock) == 608 &&
               static_cast<UInt8>((*gPrefsWindowLayoutBlock)[607]) == static_cast<UInt8>(seed + 1);
    }
    static void ForgetValues()
    {
        ResetPreferenceValues();
        gUndoLevels = 48;
        gMidiInputBufferSize = 1024;
        DisposeHandle(gPrefsWindowLayoutBlock);
        gPrefsWindowLayoutBlock = nullptr;
    }
};

}  // namespace

TEST_F(PrefsTest, LivesInThePrivateConfigurationFolder)
{
    const std::string path = PrefsPath();
    EXPECT_EQ(path, std::string(std::getenv("XDG_CONFIG_HOME")) + "/velto/Velto 7w Preferences");
    ASSERT_EQ(WritePreferences(3), noErr);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::status(PreferencesFolderPath()).permissions() & fs::perms::all, fs::perms::owner_all);
    FInfo info{};
    ASSERT_EQ(FSpGetFInfo(PreferencesFileSpec(), &info), noErr);
    EXPECT_EQ(info.fdType, kPreferencesFileType);
    EXPECT_EQ(info.fdCreator, kPreferencesCreator);
    // The default-outputs file beside it: the name minus its last character, then "outputs".
    EXPECT_TRUE(fs::exists(PreferencesFolderPath() + "/Velto 7w Preferenceoutputs"));
    const std::vector<UInt8> outputs = FileBytes(PreferencesFolderPath() + "/Velto 7w Preferenceoutputs");
    ASSERT_GE(outputs.size(), 8u);
    // The code 'VLTx' as a word in the machine's (little-endian) order.
    EXPECT_EQ(std::string(outputs.begin(), outputs.begin() + 4), "xTLV");
    EXPECT_EQ(GetLE(outputs, 4, 4), 1u);
}

TEST_F(PrefsTest, SurvivesARestart)
{
    SetValues(5);
    ASSERT_EQ(WritePreferences(3), noErr);
    const std::vector<UInt8> written = FileBytes(PrefsPath());
    EXPECT_EQ(GetLE(written, 0, 2), kPreferencesVersion);
    EXPECT_EQ(GetLE(written, kPrefUndoLevels, 4), 25u);

    // The globals reset and read again.
    ForgetValues();
    EXPECT_FALSE(HasValues(5));
    EXPECT_EQ(ReadPreferences(), 1);
    EXPECT_TRUE(HasValues(5));
    EXPECT_EQ(gReports, 0);

    // A second process that starts with defaults reads the same.
    EXPECT_EQ(InChild([] {
                  ForgetPreferencesFile();
                  ForgetValues();
                  return ReadPreferences() == 1 && HasValues(5) ? 0 : 1;
              }),
              0);
}

// Switches > SMPTE Display and Playback Scrolling keep their choices in the record: a file that
// says SMPTE and All brings them back; a new file says bars and the front window.
TEST_F(PrefsTest, TheDisplayAndScrollingSwitchesComeBackFromTheFile)
{
    ResetPreferenceValues();
    EXPECT_EQ(PrefU8(kPrefDisplayMode), 1);
    EXPECT_EQ(PrefU8(kPrefScrollMode), 1);
    ToggleSmpteDisplay();
    DoPlaybackScrollingCommand(3);
    EXPECT_EQ(PrefU8(kPrefDisplayMode), 0);
    EXPECT_EQ(PrefU8(kPrefScrollMode), 2);
    ASSERT_EQ(WritePreferences(3), noErr);
    ForgetValues();
    gSmpteDisplay = false;
    gPlaybackScrollOption = 1;
    EXPECT_EQ(ReadPreferences(), 1);
    EXPECT_TRUE(gSmpteDisplay);
    EXPECT_EQ(gPlaybackScrollOption, 2);
    ToggleSmpteDisplay();
    EXPECT_EQ(PrefU8(kPrefDisplayMode), 1);
}

TEST_F(PrefsTest, ValuesAreCheckedAsTheDialogChecksThem)
{
    struct Case {
        size_t offset;
        int width;
        UInt32 stored;
        UInt32 loaded;
    } cases[] = {
        {kPrefMidiInputBuffer, 2, 100, 64},         {kPrefMidiInputBuffer, 2, 40000, 32768},
        {kPrefMidiInputBuffer, 2, 0, 64},           {kPrefMidiInputBuffer, 2, 3000, 2048},
        {kPrefMidiInputBuffer, 2, 4096, 4096},      {kPrefTracksZoom, 4, 0, 6},
        {kPrefPlaybackBuffer, 4, 0, 61440},         {kPrefRecordBuffer, 4, 0, 131072},
        {kPrefMaxLoopTracks, 4, 99, 1},             {kPrefMaxLoopTracks, 4, 98, 98},
        {kPrefUndoLevels, 4, 0x7FFFFFFF, 2048},     {kPrefPriorityClass, 1, 9, 3},
        {kPrefRecordBufferCount, 4, 50, 8},         {kPrefPlaybackBuffer, 4, 0x7FFFFFFF, 512 * 1024},
    };
    for (const Case& c : cases) {
        ResetPreferenceValues();
        std::vector<UInt8> bytes = BuildPreferencesBytes();
        PutLE(bytes, c.offset, c.stored, c.width);
        SInt32 read = 0;
        ASSERT_EQ(ParsePreferencesBytes(bytes.data(), static_cast<Size>(bytes.size()), &read), noErr);
        ASSERT_EQ(read, 1);
        const UInt32 got = c.width == 1 ? PrefU8(c.offset) : c.width == 2 ? PrefU16(c.offset) : PrefU32(c.offset);
        EXPECT_EQ(got, c.loaded) << "offset " << c.offset << " stored " << c.stored;
    }
    // A SysEx buffer count of 0 loads as 4 buffers of 8,192 bytes.
    ResetPreferenceValues();
    std::vector<UInt8> bytes = BuildPreferencesBytes();
    PutLE(bytes, kPrefSysExCount, 0, 2);
    PutLE(bytes, kPrefSysExSize, 100, 4);
    SInt32 read = 0;
    ASSERT_EQ(ParsePreferencesBytes(bytes.data(), static_cast<Size>(bytes.size()), &read), noErr);
    EXPECT_EQ(PrefU16(kPrefSysExCount), 4);
    EXPECT_EQ(PrefU32(kPrefSysExSize), 8192u);
    // The ring size reaches the MIDI layer as checked.
    PutLE(bytes, kPrefMidiInputBuffer, 1000, 2);
    WriteFile(PrefsPath(), bytes);
    EXPECT_EQ(ReadPreferences(), 1);
    EXPECT_EQ(gMidiInputBufferSize, 512u);
}

TEST_F(PrefsTest, VersionGates)
{
    // A version 900 file: the 12 bytes at 193 are skipped and the record ends before 209; the
    // trailing blocks follow there.
    std::vector<UInt8> bytes = BuildPreferencesBytes();
    bytes.resize(209);
    PutLE(bytes, 0, 900, 2);
    std::memset(bytes.data() + 193, 0x55, 12);
    bytes[2] = 7;  // a grid value before 922 becomes 1 or 2
    bytes[3] = 0;
    PutLE(bytes, 97, 0, 2);
    bytes[102] = 0;
    const std::vector<UInt8> layout(608, 0xAB);
    for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<UInt8>(608 >> s));
    bytes.insert(bytes.end(), layout.begin(), layout.end());
    bytes.insert(bytes.end(), 96, 0x33);
    bytes.insert(bytes.end(), 8, 0);  // empty mixer and program-name blobs
    SInt32 read = 0;
    ASSERT_EQ(ParsePreferencesBytes(bytes.data(), static_cast<Size>(bytes.size()), &read), noErr);
    EXPECT_EQ(read, 1);
    EXPECT_EQ(PrefU8(204), 0);  // zero crossing keeps its default
    EXPECT_EQ(PrefU8(233), 0);
    EXPECT_EQ(PrefU8(kPrefNoteGrid), 2);
    EXPECT_EQ(PrefU16(kPrefOptionG) & 0x0400, 0);  // only below 789
    EXPECT_EQ(PrefU8(kPrefScrollMode), 1);         // bit 0 inverted below 916
    EXPECT_EQ(PrefU8(kPrefMovieSyncMode), 1);
    EXPECT_EQ(gPrefsColourBlock[0], 0x33);
    ASSERT_NE(gPrefsWindowLayoutBlock, nullptr);
    EXPECT_EQ(static_cast<UInt8>((*gPrefsWindowLayoutBlock)[0]), 0xAB);

    // A version 934 file: every gated field, none of the trailing blocks.
    ResetPreferenceValues();
    std::memset(gPrefsColourBlock, 0x11, sizeof gPrefsColourBlock);
    bytes = BuildPreferencesBytes();
    PutLE(bytes, 0, 934, 2);
    PutLE(bytes, kPrefUndoLevels, 77, 4);
    std::memset(bytes.data() + kPreferencesRecordSize + 4 + 608, 0x99, 96);
    ASSERT_EQ(ParsePreferencesBytes(bytes.data(), static_cast<Size>(bytes.size()), &read), noErr);
    EXPECT_EQ(PrefU32(kPrefUndoLevels), 77u);
    EXPECT_EQ(gPrefsColourBlock[0], 0x11);

    // Older than 585: ignored.
    ResetPreferenceValues();
    PutLE(bytes, 0, 584, 2);
    ASSERT_EQ(ParsePreferencesBytes(bytes.data(), static_cast<Size>(bytes.size()), &read), noErr);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(PrefU32(kPrefUndoLevels), 48u);
}

TEST_F(PrefsTest, DamagedFileIsReportedAndNeverStopsTheStart)
{
    SetValues(2);
    const std::vector<UInt8> good = BuildPreferencesBytes();
    // Every truncation: reported, and a cut record leaves the defaults.
    for (size_t n = 1; n < good.size(); n += 7) {
        ForgetPreferencesFile();
        ForgetValues();
        WriteFile(PrefsPath(), std::vector<UInt8>(good.begin(), good.begin() + static_cast<long>(n)));
        gReports = 0;
        const SInt32 read = ReadPreferences();
        EXPECT_EQ(gReports, 1) << n;
        if (n < static_cast<size_t>(kPreferencesRecordSize)) {
            EXPECT_EQ(read, 0) << n;
            EXPECT_EQ(gUndoLevels, 48) << n;
        } else {
            EXPECT_EQ(read, 1) << n;  // the record was whole; the blocks after it were not
        }
    }
    // A blob count far past the end.
    std::vector<UInt8> bad = good;
    bad[kPreferencesRecordSize] = 0x7F;
    WriteFile(PrefsPath(), bad);
    ForgetPreferencesFile();
    ForgetValues();
    gReports = 0;
    EXPECT_EQ(ReadPreferences(), 1);
    EXPECT_EQ(gReports, 1);
    // A missing file is no error, and leaves every setting at its default (a first start).
    fs::remove(PrefsPath());
    ForgetPreferencesFile();
    ForgetValues();
    std::memset(gPreferencesRecord, 0, sizeof gPreferencesRecord);
    gReports = 0;
    EXPECT_EQ(ReadPreferences(), 0);
    EXPECT_EQ(gReports, 0);
    EXPECT_EQ(PrefU32(kPrefSysExSize), 8192u);
    EXPECT_EQ(PrefU32(kPrefUndoLevels), 48u);
    EXPECT_EQ(PrefU16(kPrefMidiInputBuffer), 1024u);
}

TEST_F(PrefsTest, FailedWriteKeepsTheOldFile)
{
    SetValues(1);
    ASSERT_EQ(WritePreferences(3), noErr);
    const std::vector<UInt8> before = FileBytes(PrefsPath());
    // In a child that may write only 100 bytes to any file.
    const int status = InChild([] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        SetValues(2);
        return WritePreferences(3) != noErr ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(FileBytes(PrefsPath()), before);
    for (const auto& entry : fs::directory_iterator(PreferencesFolderPath()))
        EXPECT_EQ(entry.path().string().find(".new-"), std::string::npos) << entry.path();
}

TEST_F(PrefsTest, TwoWritersAtOnceLeaveAValidFile)
{
    pid_t children[2];
    for (UInt32 i = 0; i < 2; ++i) {
        children[i] = fork();
        if (children[i] == 0) {
            SetValues(10 + i);
            int failures = 0;
            for (int k = 0; k < 40; ++k)
                if (WritePreferences(3) != noErr) ++failures;
            _exit(failures);
        }
    }
    // Meanwhile every read finds a whole file of one writer or the other (or none yet).
    int statuses[2] = {0, 0};
    bool done[2] = {false, false};
    while (!done[0] || !done[1]) {
        for (int i = 0; i < 2; ++i)
            if (!done[i] && waitpid(children[i], &statuses[i], WNOHANG) == children[i]) done[i] = true;
        ForgetValues();
        gReports = 0;
        const SInt32 read = ReadPreferences();
        ASSERT_EQ(gReports, 0);
        if (read) {
            ASSERT_TRUE(HasValues(10) || HasValues(11));
        }
    }
    for (int status : statuses) {
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    ForgetValues();
    EXPECT_EQ(ReadPreferences(), 1);
    EXPECT_EQ(gReports, 0);
    EXPECT_TRUE(HasValues(10) || HasValues(11));
}

TEST_F(PrefsTest, ASecondCopyOnlyReadsTheFork)
{
    // The first copy creates the fork and writes a record.
    ASSERT_TRUE(UsePrefsResFile());
    EXPECT_FALSE(gPrefsForkReadOnly);
    Handle h = NewHandleClear(16);
    (*h)[0] = 1;
    ASSERT_EQ(WriteBmidResource(h, 200, reinterpret_cast<ConstStr255Param>("\x04" "FAVC"), true), noErr);
    DisposeHandle(h);
    ClosePrefsFiles();
    const std::string fork = PrefsPath() + ".#res";
    const std::vector<UInt8> before = FileBytes(fork);

    // A second copy while the first keeps the mutex.
    const int status = InChild([] {
        ForgetPreferencesFile();
        if (!UsePrefsResFile()) return 1;
        if (!gPrefsForkReadOnly) return 2;
        Handle r = Get1Resource(FourCharCode("BMID"), 200);
        if (!r || (*r)[0] != 1) return 3;
        Handle h2 = NewHandleClear(16);
        const OSErr err = WriteBmidResource(h2, 200, reinterpret_cast<ConstStr255Param>("\x04" "FAVC"), true);
        DisposeHandle(h2);
        return err == wrPermErr ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(FileBytes(fork), before);
}

TEST_F(PrefsTest, AForkThatCannotBeOpenedIsNeverReplaced)
{
    ASSERT_EQ(WritePreferences(3), noErr);
    const std::string fork = PrefsPath() + ".#res";
    const std::vector<UInt8> damaged(300, 0xEE);
    WriteFile(fork, damaged);
    gReports = 0;
    EXPECT_FALSE(UsePrefsResFile());
    EXPECT_EQ(gReports, 1);
    EXPECT_EQ(FileBytes(fork), damaged);
    // The start goes on: the record is still read.
    EXPECT_EQ(ReadPreferences(), 1);
}

TEST_F(PrefsTest, SetupRecordIsWrittenOnlyWhenChangedAndPresent)
{
    ASSERT_TRUE(UsePrefsResFile());
    gSetupOptionByte = kSetupChanged;
    EXPECT_EQ(SaveSetupResource(), noErr);  // no stored record: nothing written
    ASSERT_TRUE(UsePrefsResFile());
    EXPECT_EQ(Get1Resource(FourCharCode("BMID"), kSetupResourceId), nullptr);

    Handle stored = NewHandleClear(kSetupRecordSize);
    ASSERT_EQ(WriteBmidResource(stored, kSetupResourceId, reinterpret_cast<ConstStr255Param>("\x05Setup"), true),
              noErr);
    DisposeHandle(stored);
    gSetupOptionByte = kSetupChanged;
    EXPECT_EQ(SaveSetupResource(), noErr);
    EXPECT_EQ(gSetupOptionByte & kSetupChanged, 0);
    ASSERT_TRUE(UsePrefsResFile());
    Handle r = Get1Resource(FourCharCode("BMID"), kSetupResourceId);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(GetHandleSize(r), kSetupRecordSize);
}

TEST_F(PrefsTest, AMutexLeftByAnEndedCopyIsTakenOver)
{
    // A copy that owned the fork has ended: the next one may write again.
    EXPECT_EQ(InChild([] {
                  ForgetPreferencesFile();
                  return UsePrefsResFile() && !gPrefsForkReadOnly ? 0 : 1;
              }),
              0);
    ForgetPreferencesFile();
    ASSERT_TRUE(UsePrefsResFile());
    EXPECT_FALSE(gPrefsForkReadOnly);
    Handle h = NewHandleClear(4);
    EXPECT_EQ(WriteBmidResource(h, 150, nullptr, true), noErr);
    DisposeHandle(h);
}
