// Program-name sets: lookups, keys, names, bank selection, the program-names file and the single
// names files, a track's initial bank and program, and the Program Names and Bank Selection
// dialogs run headless from the program's own templates.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "midi/MidiMessages.h"
#include "midi/PortMenu.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/win32/CommDlg.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/ErrorReporter.h"
#include "shell/UserInterfaceHooks.h"
#include "songdb/Chase.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/FavoriteControllers.h"
#include "songdb/InstrumentDefinitions.h"
#include "songdb/ProgramNameEditor.h"
#include "songdb/ProgramNames.h"
#include "songdb/ProgramNamesDialog.h"
#include "songdb/SongModel.h"
#include "tests/midi/engine_fixture.h"
#include "tests/shell/shell_test_util.h"
#include "tests/songdb/song_builder.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;

namespace {

// Makes a Pascal string: a length byte, then the text without a terminating zero. Four static
// buffers are used in turn, so a result stays valid through the next three calls and is
// overwritten by the fourth. The text may have at most 255 characters, as the length is one byte.
const UInt8* P(const char* text)
{
    static Str255 buffers[4];
    static int next = 0;
    StringPtr s = buffers[next++ % 4];
    s[0] = static_cast<UInt8>(std::strlen(text));
    std::memcpy(s + 1, text, s[0]);
    return s;
}

// RecordError takes the place of the error dialog, so a report lands here as text instead of
// opening a window. SetUp clears the list, which lets a test count its own reports.
std::vector<std::string> gReported;
void RecordError(ConstStr255Param text) { gReported.emplace_back(reinterpret_cast<const char*>(text + 1), text[0]); }

// The highest byte comes first whatever the host's order: 300 gives 00 00 01 2C.
std::vector<UInt8> BE32(UInt32 v) { return {UInt8(v >> 24), UInt8(v >> 16), UInt8(v >> 8), UInt8(v)}; }

void Append(std::vector<UInt8>* out, const std::vector<UInt8>& more) { out->insert(out->end(), more.begin(), more.end()); }

// A string list with its count in the byte order given.
std::vector<UInt8> NameList(const std::vector<std::string>& names, bool bigEndian)
{
    // The count takes two bytes and each name follows as a length byte and its text. {"One",
    // "Two"} in big-endian order begins 00 02 03 'O' 'n' 'e' 03. A name must stay within 255
    // bytes.
    const UInt16 n = static_cast<UInt16>(names.size());
    std::vector<UInt8> out = bigEndian ? std::vector<UInt8>{UInt8(n >> 8), UInt8(n)} : std::vector<UInt8>{UInt8(n), UInt8(n >> 8)};
    for (const std::string& s : names) {
        out.push_back(static_cast<UInt8>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

std::vector<UInt8> Block(const std::vector<UInt8>& bytes)
{
    // The length word counts the bytes after it, not itself: a body of 30 bytes gives a block of
    // 34.
    std::vector<UInt8> out = BE32(static_cast<UInt32>(bytes.size()));
    Append(&out, bytes);
    return out;
}

// A bank list as a names file stores it: big-endian ticks.
std::vector<UInt8> FileBankList(UInt8 msb, UInt8 lsb)
{
    // Two 8-byte events and 14 zero bytes as the end marker make 30. Byte 3 is the low byte of
    // tick 1, byte 5 the controller status, byte 6 the controller, 0 and then 32, and byte 7 its
    // value. The values 1 and 5 select bank 1 * 128 + 5 = 133.
    std::vector<UInt8> out(30, 0);
    for (int e = 0; e < 2; ++e) {
        out[8 * e + 3] = 1;
        out[8 * e + 5] = 0xB0;
        out[8 * e + 6] = e == 0 ? 0 : 32;
        out[8 * e + 7] = e == 0 ? msb : lsb;
    }
    return out;
}

// Gives a test an empty song, an empty set table and the program's own resources, and takes the
// process-wide hooks down again. The sets live in a global table, so what TearDown left behind
// would reach the next test.
class ProgramNamesTest : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        // A failed ASSERT in SetUp skips the test body, but TearDown still runs. That is why fork_
        // starts as kResFileNotOpened and is compared with it before closing.
        fork_ = OpenProgramForkCopy();
        ASSERT_NE(fork_, kResFileNotOpened);
        gAppResFile = fork_;
        ResetSongForTest();
        // New sets take their port and kind from these two globals. Tests that need a set on
        // another port change them before calling MakeSet.
        gDialogSetPort = 0;
        gDialogSetKind = 22;
        gReported.clear();
        SetErrorDialogProc(RecordError);
    }
    void TearDown() override
    {
        // The hook's data points at an Answer on the test's stack. It has to go before another
        // dialog runs, or the hook would call a function object that no longer exists.
        velto::win32::SetModalDialogHook(nullptr, nullptr);
        SetPluginOfPortSource(nullptr);
        DisposeProgramNameSets(gProgramNameSets, true);
        // The pointer is cleared because the table behind it has just been released; the next set
        // starts a new table.
        gProgramNameSets = nullptr;
        if (fork_ != kResFileNotOpened) CloseResFile(fork_);
    }
    // A set for the dialog's port with the names given.
    SInt32 MakeSet(const char* name, UInt16 mask, const std::vector<std::string>& names)
    {
        // The new set already has a names list, which the loop fills from entry 0. The result is
        // the slot's index, and a cleared slot may be handed out again.
        const SInt32 index = NewProgramNameSet(mask, P(name));
        EXPECT_GE(index, 0);
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(SetNameListEntry(ProgramNameSetAt(index)->names.get(), static_cast<UInt32>(i), names[i]), noErr);
        return index;
    }
    ResFileRefNum fork_ = kResFileNotOpened;
};

// The plug-in behind port 3 is instance 0x500 of the plug-in 'Synt'; port 4 holds instance 0x600
// of the same plug-in.
bool TwoInstances(UInt8 port, UInt32* instance, UInt32* uniqueId)
{
    // For a port other than 3 and 4 the outputs stay untouched and the answer is false, which
    // stands for a port without a plug-in.
    if (port != 3 && port != 4) return false;
    *instance = port == 3 ? 0x500 : 0x600;
    *uniqueId = FourCharCode("Synt");
    return true;
}

}  // namespace

TEST_F(ProgramNamesTest, LookupsFindOnlySetsWithNamesForTheTrackChannelAndPort)
{
    gCurrentTrack->portKind = 22;
    gCurrentTrack->portChannel = 0;
    SetTrackMidiChannel(2);  // channel 3
    // Channels count from 0 here, so channel 3 is number 2 and its mask bit is 1 << 2 = 0x0004.
    const SInt32 a = MakeSet("Piano", 0x0004, {"Grand"});
    const UInt16 key = ProgramNameSetAt(a)->key;
    ASSERT_NE(key, 0);
    struct Case {
        const char* what;
        std::function<void()> change;
        bool found;
    } cases[] = {
        {"the set of the track's port and channel", [] {}, true},
        {"another channel", [] { SetTrackMidiChannel(3); }, false},
        {"another port", [] { gCurrentTrack->portChannel = 1; }, false},
        {"another kind", [] { gCurrentTrack->portKind = 20; }, false},
        {"key 0", [] { gCurrentTrack->programSetKey = 0; }, false},
    };
    for (const Case& c : cases) {
        // The full match is restored before each change, so a case differs from it in one thing
        // and does not inherit the change of the case before.
        SetTrackMidiChannel(2);
        gCurrentTrack->portKind = 22;
        gCurrentTrack->portChannel = 0;
        gCurrentTrack->programSetKey = key;
        c.change();
        EXPECT_EQ(FindTrackProgramSet() >= 0, c.found) << c.what;
    }
    // A cleared set is a free slot: its key finds nothing, and a new set takes the slot.
    gCurrentTrack->programSetKey = key;
    ClearProgramNameSet(ProgramNameSetAt(a));
    EXPECT_LT(FindTrackProgramSet(), 0);
    EXPECT_EQ(ProgramNameSetByKey(key), nullptr);
    EXPECT_EQ(CountNamedSets(), 0u);
    // The index equals the old one and the count stays at 1: the table reuses the free slot before
    // it grows.
    EXPECT_EQ(MakeSet("Strings", 0xFFFF, {}), a);
    EXPECT_EQ(ProgramNameSetCount(), 1u);
}

TEST_F(ProgramNamesTest, SetsWithTheSameNameGetTheirOwnKeys)
{
    const SInt32 a = MakeSet("Piano", 1, {}), b = MakeSet("Piano", 1, {});
    const UInt16 ka = ProgramNameSetAt(a)->key, kb = ProgramNameSetAt(b)->key;
    // The key comes from the name: the first character times 512 plus the others.
    EXPECT_EQ(ka, UInt16('P' * 512 + 'i' + 'a' + 'n' + 'o'));
    EXPECT_EQ(kb, ka + 1);
    EXPECT_EQ(ProgramNameSetAt(MakeSet("", 1, {}))->name[0], 8);  // "Untitled"
}

TEST_F(ProgramNamesTest, PluginSetsServeTheirInstanceOrEveryInstanceOfThePlugin)
{
    SetPluginOfPortSource(TwoInstances);
    const SInt32 any = MakeSet("Any", 0xFFFF, {"x"});
    // A plug-in id without an instance makes the set serve ports 3 and 4 alike. The set added next
    // is tied to instance 0x500, which is behind port 3.
    ProgramNameSetAt(any)->pluginId = FourCharCode("Synt");
    ProgramNameSet* own = ProgramNameSetAt(AddPluginProgramSet(NewEmptyNameList(), 300, P("Bank"), 'M', 0x500));
    ASSERT_NE(own, nullptr);
    // This pointer is fetched after the last set is added, so growth of the table cannot leave it
    // pointing at old storage.
    const ProgramNameSet* byId = ProgramNameSetAt(any);
    EXPECT_TRUE(SetMatchesPort(byId, 3, 20));
    EXPECT_TRUE(SetMatchesPort(byId, 4, 20));
    EXPECT_TRUE(SetMatchesPort(own, 3, 20));
    EXPECT_FALSE(SetMatchesPort(own, 4, 20));
    EXPECT_FALSE(SetMatchesPort(own, 5, 20));  // no plug-in behind the port
    // A plug-in bank set carries its bank as its abbreviation and the standard bank select.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(own->abbreviation + 1), own->abbreviation[0]), "300");
    // The automatic sets of a port go when the host rebuilds them; the others stay.
    own->kind = 20;
    own->port = 3;
    own->origin = 'A';
    RemovePluginSets(0, 'A');
    EXPECT_FALSE(SetHasNames(own));
    EXPECT_TRUE(SetHasNames(byId));
}

TEST_F(ProgramNamesTest, StandardBankSelectAndItsParsing)
{
    ProgramNameSet* s = ProgramNameSetAt(MakeSet("B", 1, {}));
    // Besides returning the list, the call stores the bank in the set. The list is not attached to
    // the set here, so the test releases it itself.
    Handle list = MakeStandardBankSelect(s, 300);
    ASSERT_EQ(GetHandleSize(list), kStandardBankSelectSize);
    EXPECT_EQ(s->bank, 300);
    UInt8 msb = 9, lsb = 9;
    ASSERT_TRUE(ParseBankSelectHandle(list, &msb, &lsb));
    // Bank 300 splits into 2 * 128 + 44. The 9s put in before show that the parser writes both
    // values.
    EXPECT_EQ(msb, 2);
    EXPECT_EQ(lsb, 44);
    // A list that starts with something else selects no bank.
    (*list)[5] = static_cast<char>(0xC0);
    EXPECT_FALSE(ParseBankSelectHandle(list, &msb, &lsb));
    EXPECT_EQ(msb + lsb, 0);
    DisposeHandle(list);
    EXPECT_FALSE(ParseBankSelectHandle(nullptr, &msb, &lsb));
}

TEST_F(ProgramNamesTest, ControllerNamesFallBackToUndefinedOnlyForControllers)
{
    Str255 name;
    // Without a name list controller 7 still needs a text, so it gets "Undefined". Number 130 lies
    // past the last controller, 127, and gets an empty name.
    gControllerNames = nullptr;
    GetControllerNameString(7, name);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Undefined");
    GetControllerNameString(130, name);
    EXPECT_EQ(name[0], 0);
    // The track's set's own list wins over the defaults; an unnamed entry of it is "Undefined".
    gCurrentTrack->portKind = 22;
    SetTrackMidiChannel(0);
    ProgramNameSet* s = ProgramNameSetAt(MakeSet("Ctl", 1, {}));
    Handle controllers = NewEmptyNameList();
    // Only controller 74 has a name in this list. Controller 7 then reads "Undefined" and not its
    // default name: the set's list replaces the defaults as a whole and is not merged with them.
    ASSERT_EQ(SetNameListEntry(controllers, 74, "Cutoff"), noErr);
    s->controllers.set(controllers);
    gCurrentTrack->programSetKey = s->key;
    SelectLaneController(74);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(gLaneControllerName + 1), gLaneControllerName[0]), "Cutoff");
    SelectLaneController(7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(gLaneControllerName + 1), gLaneControllerName[0]), "Undefined");
    // Key 0 means the track has no set, so selecting the lane again goes back to the default list,
    // where 74 is "Brightness".
    gCurrentTrack->programSetKey = 0;
    SelectLaneController(74);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(gLaneControllerName + 1), gLaneControllerName[0]), "Brightness");
    EXPECT_EQ(gControllerNames, gDefaultControllerNames);
    // Clearing the set whose list is in use leaves no stale list behind.
    gCurrentTrack->programSetKey = s->key;
    // Selecting a lane makes gControllerNames refer to the set's own list. ClearProgramNameSet
    // releases that list, so it must reset the global too, or the next lookup would read freed
    // memory.
    SelectLaneController(75);
    ClearProgramNameSet(s);
    EXPECT_EQ(gControllerNames, nullptr);
}

TEST_F(ProgramNamesTest, TheTableRoundTripsWithItsListsAndSavesTheSameBytes)
{
    ProgramNameSet* a = ProgramNameSetAt(MakeSet("Piano", 0x00FF, {"Grand", "Bright"}));
    // Bank 129 is 1 * 128 + 1, so both halves are non-zero and swapping them would not go
    // unnoticed when a larger bank is read back.
    a->bankSelect.set(MakeStandardBankSelect(a, 129));
    MakeSet("Empty", 0x0100, {});
    ProgramNameSet* c = ProgramNameSetAt(MakeSet("Drums", 0x0200, {"Kit"}));
    Handle controllers = NewEmptyNameList();
    SetNameListEntry(controllers, 1, "Mod");
    c->controllers.set(controllers);
    ClearProgramNameSet(ProgramNameSetAt(1));  // a free slot in the middle
    std::vector<UInt8> body, again;
    WriteNameTable(&body);
    // The second write must give the same bytes, which shows that writing leaves the live table
    // unchanged.
    WriteNameTable(&again);
    EXPECT_EQ(body, again);

    Handle table = nullptr;
    ASSERT_EQ(ReadNameTable(body.data(), static_cast<Size>(body.size()), kProgramNamesVersion, &table), noErr);
    InstallProgramNameSets(table);
    // The free slot is written and read like the others, so "Drums" keeps index 2 after loading.
    ASSERT_EQ(ProgramNameSetCount(), 3u);
    EXPECT_EQ(ProgramNameOf(ProgramNameSetAt(0), 1), "Bright");
    EXPECT_FALSE(SetHasNames(ProgramNameSetAt(1)));
    EXPECT_EQ(ProgramNameOf(ProgramNameSetAt(2), 0), "Kit");
    EXPECT_EQ(NameListEntry(ProgramNameSetAt(2)->controllers.get(), 1), "Mod");
    UInt8 msb = 0, lsb = 0;
    ASSERT_TRUE(ParseBankSelectHandle(ProgramNameSetAt(0)->bankSelect.get(), &msb, &lsb));
    EXPECT_EQ(msb * 128 + lsb, 129);
    EXPECT_EQ(ProgramNameSetAt(0)->channelMask, 0x00FF);
}

TEST_F(ProgramNamesTest, ADamagedBodyKeepsTheSetsReadBeforeTheDamage)
{
    MakeSet("One", 1, {"a"});
    MakeSet("Two", 2, {"b"});
    std::vector<UInt8> body;
    WriteNameTable(&body);
    // Cuts inside the second set's names block, inside the table block, and a length word
    // that claims more than the file holds.
    std::vector<UInt8> cut(body.begin(), body.end() - 3);
    Handle table = nullptr;
    EXPECT_EQ(ReadNameTable(cut.data(), static_cast<Size>(cut.size()), kProgramNamesVersion, &table), kProgramNamesDamagedErr);
    ASSERT_NE(table, nullptr);
    InstallProgramNameSets(table);
    EXPECT_EQ(ProgramNameOf(ProgramNameSetAt(0), 0), "a");
    EXPECT_FALSE(SetHasNames(ProgramNameSetAt(1)));

    // Two bytes are less than the length word itself, and 100 bytes end inside the table block. No
    // set can be built in either case, so there is no table to hand out.
    for (Size keep : {Size(2), Size(100)}) {
        table = nullptr;
        EXPECT_EQ(ReadNameTable(body.data(), keep, kProgramNamesVersion, &table), kProgramNamesDamagedErr) << keep;
        EXPECT_EQ(table, nullptr) << keep;
    }
    // The length word agrees with its data here, yet 100 zero bytes are refused as a table, and
    // the pointer stays null.
    std::vector<UInt8> odd = Block(std::vector<UInt8>(100, 0));
    EXPECT_EQ(ReadNameTable(odd.data(), static_cast<Size>(odd.size()), kProgramNamesVersion, &table), kProgramNamesDamagedErr);
    EXPECT_EQ(table, nullptr);
}

TEST_F(ProgramNamesTest, OlderFilesAreWidenedFromSmallRecords)
{
    // A 64-byte record of the old layout: its names slot at 0, the name at 12, an old port
    // identity in two halves (low at 8, high at 60 after widening: absent in 64-byte records).
    std::vector<UInt8> rec(64, 0);
    rec[0] = 1;
    rec[4] = 0x01;
    rec[7] = 22;
    rec[12] = 3;
    std::memcpy(&rec[13], "Old", 3);
    // The two bytes 34 12 are the set's key with the low byte first, which reads back as 0x1234.
    rec[50] = 0x34;
    rec[51] = 0x12;
    // In this file the count of a name list is little-endian. The single names files store theirs
    // big-endian, so the two readers cannot share the count as it stands.
    const std::vector<UInt8> names = NameList({"First"}, false);

    std::vector<UInt8> v923 = Block(rec);
    Append(&v923, Block(names));
    Handle table = nullptr;
    ASSERT_EQ(ReadNameTable(v923.data(), static_cast<Size>(v923.size()), 923, &table), noErr);
    InstallProgramNameSets(table);
    ASSERT_EQ(ProgramNameSetCount(), 1u);
    EXPECT_EQ(ProgramNameOf(ProgramNameSetAt(0), 0), "First");
    EXPECT_EQ(ProgramNameSetAt(0)->key, 0x1234);
    EXPECT_EQ(std::memcmp(ProgramNameSetAt(0)->legacyNames, "\0\0\0\0", 4), 0);

    // Version 787 and older: 96 records of 64 bytes without a length word.
    std::vector<UInt8> v787(96 * 64, 0);
    std::copy(rec.begin(), rec.end(), v787.begin());
    Append(&v787, Block(names));
    table = nullptr;
    ASSERT_EQ(ReadNameTable(v787.data(), static_cast<Size>(v787.size()), 787, &table), noErr);
    InstallProgramNameSets(table);
    // All 96 slots are kept, used or not, and just one of them has names. Code that wants the real
    // sets must use CountNamedSets or SetHasNames.
    EXPECT_EQ(ProgramNameSetCount(), 96u);
    EXPECT_EQ(ProgramNameOf(ProgramNameSetAt(0), 0), "First");
    EXPECT_EQ(CountNamedSets(), 1u);
}

TEST_F(ProgramNamesTest, SingleNamesFiles)
{
    const std::vector<UInt8> names = NameList({"One", "Two"}, true);
    // Puts a file together as a two-byte version, the names block and, if wanted, the bank block.
    // The cases with a cut or without a version are slices of such a file.
    auto mpn2 = [&](UInt16 version, bool withBank) {
        std::vector<UInt8> f{UInt8(version >> 8), UInt8(version)};
        Append(&f, Block(names));
        if (withBank) Append(&f, Block(FileBankList(1, 5)));
        return f;
    };
    const std::vector<UInt8> full = mpn2(933, true), bare = mpn2(933, false);
    struct Case {
        const char* what;
        std::vector<UInt8> bytes;
        bool withVersion;
        OSErr result;
        bool names, bank;
    } cases[] = {
        {"with a bank block", mpn2(933, true), true, noErr, true, true},
        // The file ends after the names: nothing past its end is read.
        {"without a bank block", mpn2(933, false), true, noErr, true, false},
        {"too old for its bank block", mpn2(783, true), true, kProgramNamesTooOldErr, true, false},
        {"the old kind without a version", std::vector<UInt8>(full.begin() + 2, full.end()), false, kProgramNamesTooOldErr,
         true, false},
        {"a bank block cut short", std::vector<UInt8>(full.begin(), full.end() - 4), true, kProgramNamesDamagedErr, true,
         false},
        {"a names block cut short", std::vector<UInt8>(bare.begin(), bare.end() - 1), true, kProgramNamesDamagedErr, false,
         false},
    };
    // An error does not mean an empty result. Files too old for the bank block, or with that block
    // cut short, still hand out their names, so the handles are tested one by one and released
    // after an error too.
    for (const Case& c : cases) {
        SingleNamesFile file;
        EXPECT_EQ(ParseSingleNamesFile(c.bytes.data(), static_cast<Size>(c.bytes.size()), c.withVersion, &file), c.result)
            << c.what;
        EXPECT_EQ(file.names != nullptr, c.names) << c.what;
        EXPECT_EQ(file.bankSelect != nullptr, c.bank) << c.what;
        if (file.names) {
            EXPECT_EQ(NameListEntry(file.names, 1), "Two") << c.what;
        }
        UInt8 msb = 0, lsb = 0;
        if (file.bankSelect) {
            EXPECT_TRUE(ParseBankSelectHandle(file.bankSelect, &msb, &lsb)) << c.what;
            // The file's values 1 and 5 give 1 * 128 + 5 = 133, which also shows that the
            // big-endian ticks of the list were converted, since the parser accepts it.
            EXPECT_EQ(msb * 128 + lsb, 133) << c.what;
        }
        DisposeHandle(file.names);
        DisposeHandle(file.bankSelect);
    }
}

TEST_F(ProgramNamesTest, OpeningANamesFileMakesASetNamedAfterTheFile)
{
    // The two bytes are version 0x03A5 = 933, new enough for the bank block that follows the
    // names.
    std::vector<UInt8> f{0x03, 0xA5};
    Append(&f, Block(NameList({"Warm Pad", "Choir"}, true)));
    Append(&f, Block(FileBankList(0, 3)));
    const fs::path path = velto::test::TestHome() / "Strings.mpn2";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    FSSpec spec{};
    ASSERT_EQ(NativePathNameToFSSpec(path.c_str(), &spec, 0), noErr);
    SInt32 index = -1;
    ASSERT_EQ(OpenProgramNamesFile(&spec, 0x0001, &index), noErr);
    const ProgramNameSet* s = ProgramNameSetAt(static_cast<UInt32>(index));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->name + 1), s->name[0]), "Strings.mpn2");
    // The abbreviation is the first five characters of the file name. The name itself keeps its
    // extension.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->abbreviation + 1), s->abbreviation[0]), "Strin");
    EXPECT_EQ(ProgramNameOf(s, 1), "Choir");
    EXPECT_EQ(s->bank, 3);
    EXPECT_EQ(s->channelMask, 0x0001);

    // A file of another kind is read as an instrument definition file: these bytes hold none.
    const fs::path other = velto::test::TestHome() / "Strings.ins";
    // The bytes are the same and just the extension differs, so the extension decides which reader
    // runs. Finding no definitions is no error: the call succeeds, sets the index to -1 and adds
    // no set.
    fs::copy_file(path, other);
    ASSERT_EQ(NativePathNameToFSSpec(other.c_str(), &spec, 0), noErr);
    EXPECT_EQ(OpenProgramNamesFile(&spec, 1, &index), noErr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(CountNamedSets(), 1u);
}

TEST_F(ProgramNamesTest, TheProgramNamesFileSavesAndLoadsAndADamagedOneIsKept)
{
    MakeSet("Saved", 0xFFFF, {"Organ"});
    MakeSet("Second", 0xFFFF, {"Flute"});
    ASSERT_EQ(SaveProgramNameSets(), noErr);
    // The table is emptied first, so the sets checked below can come from nowhere but the file.
    DisposeProgramNameSets(gProgramNameSets, true);
    gProgramNameSets = nullptr;
    ASSERT_EQ(LoadProgramNameSets(), noErr);
    ASSERT_EQ(ProgramNameSetCount(), 2u);
    EXPECT_EQ(ProgramNameOf(ProgramNameSetAt(0), 0), "Organ");
    EXPECT_EQ(ProgramNameOf(ProgramNameSetAt(1), 0), "Flute");

    // A file cut short: the error is reported, the sets read before the damage stay, and the
    // damaged file is kept beside so that the next save loses none of it.
    const fs::path file = ProgramNamesPath();
    const auto size = fs::file_size(file);
    // Two bytes less cut into the names of "Second", the last block of the file. "Saved" lies in
    // front of the cut and survives.
    fs::resize_file(file, size - 2);
    EXPECT_EQ(LoadProgramNameSets(), kProgramNamesDamagedErr);
    EXPECT_EQ(gReported.size(), 1u);
    EXPECT_EQ(ProgramNameOf(ProgramNameSetAt(0), 0), "Organ");
    EXPECT_FALSE(SetHasNames(ProgramNameSetAt(1)));
    EXPECT_TRUE(fs::exists(file.string() + ".damaged"));
    // The kept copy has the shortened size, so it is the damaged file itself and not a repaired
    // one.
    EXPECT_EQ(fs::file_size(file.string() + ".damaged"), size - 2);

    // No file at all leaves the table as it is, without a word.
    fs::remove(file);
    MakeSet("Kept", 1, {"x"});
    const UInt32 before = CountNamedSets();
    EXPECT_EQ(LoadProgramNameSets(), noErr);
    EXPECT_EQ(CountNamedSets(), before);
}

TEST_F(ProgramNamesTest, LeadingBankSelectAndProgramChangeGiveTheTrackItsSetAndProgram)
{
    gCurrentTrack->portKind = 22;
    gCurrentTrack->portChannel = 0;
    SetTrackMidiChannel(0);
    ProgramNameSet* s = ProgramNameSetAt(MakeSet("Bank300", 1, {"p"}));
    // Bank 300 is 2 * 128 + 44, the values the first case sends on controllers 0 and 32.
    s->bankSelect.set(MakeStandardBankSelect(s, 300));
    const UInt16 key = s->key;
    struct Case {
        const char* what;
        std::vector<std::vector<UInt8>> events;  // 8-byte events: tick, flags, status, data
        UInt16 key;
        UInt8 program;
        std::vector<UInt8> flags;  // the flags of the events after reading
    } cases[] = {
        {"bank 300 and program 5",
         {{0, 0, 0, 1, 0, 0xB0, 0, 2}, {0, 0, 0, 1, 0, 0xB0, 32, 44}, {0, 0, 0, 2, 0, 0xC0, 5, 0}},
         key,
         5,
         {0x04, 0x04, 0x08}},
        {"a bank no set selects, and two program changes",
         {{0, 0, 0, 1, 0, 0xB0, 0, 1}, {0, 0, 0, 2, 0, 0xC0, 5, 0}, {0, 0, 0, 9, 0, 0xC0, 6, 0}},
         0,
         5,
         {0, 0, 0}},
        {"no program change", {{0, 0, 0, 1, 0, 0xB0, 7, 100}}, key, 255, {0}},
    };
    // The first case finds the set by its bank and takes program 5. In the second, bank 1 * 128
    // matches no set: the key becomes 0, the first program change still counts, and the events
    // stay unmarked. In the third, controller 7 selects no bank, so the key stays and the program
    // is 255.
    for (const Case& c : cases) {
        std::vector<UInt8> bytes;
        for (const auto& e : c.events) {
            std::vector<UInt8> ev = e;
            // The cases write the tick with its high byte first, which is easy to read. The list
            // in memory needs it in host order, so it is put together and copied back over the
            // same four bytes.
            const UInt32 tick = UInt32(ev[0]) << 24 | UInt32(ev[1]) << 16 | UInt32(ev[2]) << 8 | ev[3];
            std::memcpy(ev.data(), &tick, 4);
            Append(&bytes, ev);
        }
        bytes.resize(bytes.size() + 14, 0);
        // The old list is released before the field takes the new one; afterwards get() would
        // return the new list and the old one would be lost.
        DisposeHandle(gCurrentTrack->events.get());
        gCurrentTrack->events.set(HandleOf(bytes));
        gCurrentTrack->programSetKey = key;
        ReadInitialBankAndProgram();
        EXPECT_EQ(UInt16(gCurrentTrack->programSetKey), c.key) << c.what;
        EXPECT_EQ(gCurrentTrack->program, c.program) << c.what;
        const UInt8* after = reinterpret_cast<const UInt8*>(*gCurrentTrack->events.get());
        // An event takes 8 bytes and has its flags in byte 4, so event 2 is checked at byte 20.
        // Marks are expected when a set was found for the bank.
        for (size_t i = 0; i < c.flags.size(); ++i) EXPECT_EQ(after[8 * i + 4], c.flags[i]) << c.what << " event " << i;
    }
}

// ---- The dialogs ---------------------------------------------------------------------------

namespace {

using Answer = std::function<void(HWND, UINT)>;

// The hook takes a plain function and a data pointer, so the pointer carries the test's Answer. It
// refers to the variable: assigning a new lambda to it changes the script without setting the hook
// again.
void Dispatch(HWND dialog, UINT id, void* data) { (*static_cast<Answer*>(data))(dialog, id); }

// The click is sent and not posted, so the dialog has handled it when Press returns and the next
// line can check the effect.
void Press(HWND dialog, int item) { SendDlgItemMessageA(dialog, item, BM_CLICK, 0, 0); }

}  // namespace

TEST_F(ProgramNamesTest, TheDialogMakesASetForThePortAndOkSavesIt)
{
    gCurrentTrack->portKind = 22;
    gCurrentTrack->portChannel = 0;
    SetTrackMidiChannel(4);
    const UInt8 program = gCurrentTrack->program;
    // One script serves two dialogs, because New... opens the names editor (158) while the Program
    // Names dialog (159) is still open. The inner call runs within the Press of item 22.
    Answer answer = [&](HWND dialog, UINT id) {
        // New... opens the names editor; cancelling it keeps the new set as it is.
        if (id == 158u) {
            Press(dialog, IDCANCEL);
            return;
        }
        ASSERT_EQ(id, 159u);
        // The track's channel is ticked at first.
        EXPECT_EQ(IsDlgButtonChecked(dialog, 6 + 4), BST_CHECKED);
        Press(dialog, 36);  // None
        // Items 6 and 8 are channel numbers 0 and 2, so the mask becomes 1 + 4 = 0x0005. The
        // channels are chosen before New..., and the new set takes them.
        Press(dialog, 6);   // channel 1
        Press(dialog, 8);   // channel 3
        Press(dialog, 22);  // New...
        SetDlgItemTextA(dialog, 42, "Pno");
        Press(dialog, 41);  // numbers from 1
        Press(dialog, IDOK);
    };
    velto::win32::SetModalDialogHook(Dispatch, &answer);
    OpenProgramNamesDialog();
    ASSERT_EQ(CountNamedSets(), 1u);
    const ProgramNameSet* s = ProgramNameSetAt(0);
    EXPECT_EQ(s->channelMask, 0x0005);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->name + 1), s->name[0]), "Untitled");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->abbreviation + 1), s->abbreviation[0]), "Pno");
    EXPECT_EQ(s->options & kSetNumbersFrom1, kSetNumbersFrom1);
    EXPECT_EQ(gCurrentTrack->program, program);  // the dialog worked on a copy of the track
    EXPECT_TRUE(fs::exists(ProgramNamesPath()));

    // Cancel puts the table back as it was, whatever was done meanwhile.
    answer = [&](HWND dialog, UINT id) {
        if (id == 158u) {
            Press(dialog, IDCANCEL);
            return;
        }
        // The changes here go to the table at once, including its clearing. Cancel must therefore
        // bring back a copy: afterwards the one set is there again with mask 0x0005.
        Press(dialog, 24);  // Clear All
        Press(dialog, 22);
        Press(dialog, 22);
        Press(dialog, IDCANCEL);
    };
    OpenProgramNamesDialog();
    EXPECT_EQ(CountNamedSets(), 1u);
    EXPECT_EQ(ProgramNameSetAt(0)->channelMask, 0x0005);
}

TEST_F(ProgramNamesTest, BankSelectionMakesTheStandardListOrTakesTheSelectedEvents)
{
    ProgramNameSet* s = ProgramNameSetAt(MakeSet("Bank", 1, {"x"}));
    // The dialog runs twice with the same script, and the counter selects the part to play. The
    // second run starts from the list the first one made.
    int runs = 0;
    Answer answer = [&](HWND dialog, UINT id) {
        ASSERT_EQ(id, 145u);
        ++runs;
        if (runs == 1) {
            // No list yet: the first choice, and nothing to clear.
            EXPECT_EQ(IsDlgButtonChecked(dialog, 3), BST_CHECKED);
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 4)));
            Press(dialog, 5);
            SetDlgItemInt(dialog, 6, 200, FALSE);  // clamped to 127
            SetDlgItemInt(dialog, 7, 44, FALSE);
        } else if (runs == 2) {
            EXPECT_EQ(IsDlgButtonChecked(dialog, 5), BST_CHECKED);
            EXPECT_EQ(GetDlgItemInt(dialog, 6, nullptr, FALSE), 127u);
            // The selected events with nothing selected: the dialog stays open.
            Press(dialog, 3);
            // Equal start and end ticks mean that nothing is selected. OK then reports the error
            // and must leave the dialog open, so that the user can choose again.
            gSelectionStart.tick = 100;
            gSelectionEnd.tick = 100;
            Press(dialog, IDOK);
            EXPECT_TRUE(IsWindow(dialog));
            ASSERT_EQ(gReported.size(), 1u);
            EXPECT_EQ(gReported[0].substr(0, 17), "Nothing Selected!");
            // With the end at 200 the selection covers ticks 100 to 200, and the next OK is
            // accepted.
            gSelectionEnd.tick = 200;
        }
        Press(dialog, IDOK);
    };
    velto::win32::SetModalDialogHook(Dispatch, &answer);
    ASSERT_EQ(RunBankSelectionDialog(s), IDOK);
    UInt8 msb = 0, lsb = 0;
    ASSERT_TRUE(ParseBankSelectHandle(s->bankSelect.get(), &msb, &lsb));
    EXPECT_EQ(msb, 127);
    EXPECT_EQ(lsb, 44);

    // The selection's events, moved to start at tick 1.
    std::vector<UInt8> events;
    // The event at 50 lies before the selection and is left out. Of the two inside it, the one at
    // 120 is controller 0 with the value 9, which later reads back as the bank's high half.
    for (UInt32 tick : {50u, 120u, 150u}) {
        std::vector<UInt8> ev(8, 0);
        std::memcpy(ev.data(), &tick, 4);
        ev[5] = 0xB0;
        ev[6] = tick == 120 ? 0 : 7;
        ev[7] = 9;
        Append(&events, ev);
    }
    events.resize(events.size() + 14, 0);
    DisposeHandle(gCurrentTrack->events.get());
    gCurrentTrack->events.set(HandleOf(events));
    ASSERT_EQ(RunBankSelectionDialog(s), IDOK);
    Handle list = s->bankSelect.get();
    // Two events of 8 bytes and the end marker of 14 make 30 bytes.
    ASSERT_EQ(GetHandleSize(list), 16 + 14);
    UInt32 first = 0;
    std::memcpy(&first, *list, 4);
    // Tick 1 stands for the start of the selection, not for its first event: 120 - 100 + 1 = 21.
    // The gap in front of the first event is kept.
    EXPECT_EQ(first, 21u);
    ASSERT_TRUE(ParseBankSelectHandle(list, &msb, &lsb));
    EXPECT_EQ(msb, 9);
}

// ---- The Program Name Editor ---------------------------------------------------------------

TEST_F(ProgramNamesTest, TheEditorKeepsNamesUpToTheLastRealOne)
{
    struct Case {
        std::vector<std::string> names;
        UInt32 kept;  // 0: the list is let go
    } cases[] = {
        {{"A", "", "B", "--", ""}, 3},
        {{"", "--", ""}, 0},
        {{"A"}, 1},
        {{"--", "A", "--"}, 2},
    };
    // Empty names and "--" both count as no name, but those in front of a real name stay, since a
    // program's number is its place in the list. {"A", "", "B", "--", ""} therefore keeps three
    // entries.
    for (const Case& c : cases) {
        const SInt32 index = MakeSet("Trim", 1, {});
        Handle list = ProgramNameSetAt(index)->names.get();
        // The list is cut back to its two-byte count, which is then set to 0, so that the entries
        // come from the case alone.
        SetHandleSize(list, 2);
        const UInt16 zero = 0;
        std::memcpy(*list, &zero, 2);
        for (size_t i = 0; i < c.names.size(); ++i) ASSERT_EQ(SetNameListEntry(list, static_cast<UInt32>(i), c.names[i]), noErr);
        EXPECT_EQ(TrimProgramNameList(index), c.kept);
        const ProgramNameSet* s = ProgramNameSetAt(index);
        if (c.kept == 0) {
            EXPECT_FALSE(SetHasNames(s));
        } else {
            ASSERT_TRUE(SetHasNames(s));
            for (UInt32 i = 0; i < c.kept; ++i) EXPECT_EQ(NameListEntry(s->names.get(), i), c.names[i]);
            // Reading past the shortened list gives an empty string, so a program without an entry
            // needs no check by the caller.
            EXPECT_EQ(NameListEntry(s->names.get(), c.kept), "");
        }
        ClearProgramNameSet(ProgramNameSetAt(index));
    }
}

namespace {

// Drives the editor from its timer: a double-click on the name of row 5, a name typed and Tab,
// another name typed and Escape, then OK.
struct EditorPlan {
    // The step counts timer ticks. A row of -1 means that no edit field was open at that moment.
    int step = 0;
    int editedRows[2] = {-1, -1};
};
// A timer procedure gets no data pointer of its own, so the plan reaches it through this global.
// It must be set before the timer starts.
EditorPlan* gEditorPlan = nullptr;

// Finds the row from the screen: a point two pixels inside the edit field is converted to the
// list's coordinates, and the list tells which row lies there. Without an open field the answer is
// -1.
int InlineEditRow(HWND dialog)
{
    HWND list = GetDlgItem(dialog, kProgramNameEditorList);
    if (!gInlineEdit || !IsWindow(gInlineEdit)) return -1;
    RECT r{};
    GetWindowRect(gInlineEdit, &r);
    POINT p{r.left + 2, r.top + 2};
    ScreenToClient(list, &p);
    LVHITTESTINFO hit{};
    hit.pt = p;
    return static_cast<int>(SendMessageA(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
}

// Does one step per tick. Between ticks the dialog's message loop handles the injected mouse and
// key input, so the next step sees its result.
void CALLBACK DriveEditor(HWND dialog, UINT, UINT_PTR, DWORD)
{
    EditorPlan& plan = *gEditorPlan;
    HWND list = GetDlgItem(dialog, kProgramNameEditorList);
    switch (plan.step++) {
    case 0: {
        RECT cell{};
        // LVM_GETSUBITEMRECT takes its input in the rectangle: top is the number of the column and
        // left the part wanted. The call then overwrites both with the cell's bounds, so they must
        // be set before it.
        cell.top = 1;
        cell.left = LVIR_LABEL;
        SendMessageA(list, LVM_GETSUBITEMRECT, 5, reinterpret_cast<LPARAM>(&cell));
        const int x = (cell.left + cell.right) / 2, y = (cell.top + cell.bottom) / 2;
        for (UINT m : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}) velto::win32::InjectMouse(list, x, y, m);
        break;
    }
    case 1:
        // The row is read before the typing, because Tab closes this field and opens the one
        // below.
        plan.editedRows[0] = InlineEditRow(dialog);
        velto::win32::InjectText("Strings");
        velto::win32::InjectKey(VK_TAB, true);
        velto::win32::InjectKey(VK_TAB, false);
        break;
    case 2:
        plan.editedRows[1] = InlineEditRow(dialog);
        velto::win32::InjectText("Brass");
        velto::win32::InjectKey(VK_ESCAPE, true);
        velto::win32::InjectKey(VK_ESCAPE, false);
        break;
    default:
        // The timer stops before OK is pressed, so a late tick cannot reach a dialog that is
        // closing.
        KillTimer(dialog, 1);
        Press(dialog, IDOK);
        break;
    }
}

}  // namespace

TEST_F(ProgramNamesTest, TheEditorTypesANameInPlaceAndTabMovesToTheNext)
{
    const SInt32 index = MakeSet("Edit", 1, {});
    // A set without a list gets an empty one: every row shows "--".
    ProgramNameSet* s = ProgramNameSetAt(index);
    // The list is released and the field set to null, which gives the editor a set without a list,
    // as an addition to the empty list MakeSet provides.
    DisposeHandle(s->names.get());
    s->names.set(nullptr);
    EditorPlan plan;
    gEditorPlan = &plan;
    Answer answer = [&](HWND dialog, UINT id) {
        ASSERT_EQ(id, 158u);
        HWND list = GetDlgItem(dialog, kProgramNameEditorList);
        EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 128);
        EXPECT_EQ(GetProgramNameText(index, 0), "--");
        EXPECT_EQ(GetProgramNameText(index, 127), "--");
        // The script just starts the timer and returns. The editing has to happen inside the
        // dialog's own message loop, which runs after this call.
        SetTimer(dialog, 1, 20, DriveEditor);
    };
    velto::win32::SetModalDialogHook(Dispatch, &answer);
    EXPECT_TRUE(EditProgramNames(index));
    gEditorPlan = nullptr;
    EXPECT_EQ(plan.editedRows[0], 5);
    EXPECT_EQ(plan.editedRows[1], 6);
    // The set is looked up again after the editor has run, in place of the pointer taken before
    // it.
    s = ProgramNameSetAt(index);
    ASSERT_TRUE(SetHasNames(s));
    EXPECT_EQ(NameListEntry(s->names.get(), 5), "Strings");
    // Escape left name 6 as it was; OK ends the list after the last name.
    EXPECT_EQ(NameListEntry(s->names.get(), 6), "");
    UInt16 count = 0;
    std::memcpy(&count, *s->names.get(), 2);
    // Names 0 to 5 remain, so the count is 6. Rows 0 to 4 are empty entries that keep "Strings" at
    // program 5.
    EXPECT_EQ(count, 6);
}

// ---- Sending a set's bank selection -------------------------------------------------------

namespace {

std::vector<std::vector<UInt8>> gBankSent;
// Stands in for the track's send routine and keeps the MIDI bytes. The message's length counts 6
// more than its data, so a three-byte controller message has length 9.
void RecordBankMessage(MidiMessage* m, UInt8) { gBankSent.emplace_back(m->data, m->data + (m->length - 6)); }

// A list of 8-byte events at tick 1 with the end marker after them.
Handle ShortEventList(const std::vector<std::vector<UInt8>>& messages)
{
    std::vector<UInt8> bytes;
    for (const std::vector<UInt8>& m : messages) {
        std::vector<UInt8> e(8, 0);
        // Byte 0 is the low byte of the tick on a little-endian host. The message follows at byte
        // 5 and may have three bytes at most, since an event ends at byte 8.
        e[0] = 1;  // tick 1, host order
        std::copy(m.begin(), m.end(), e.begin() + 5);
        Append(&bytes, e);
    }
    bytes.resize(bytes.size() + 14, 0);
    return HandleOf(bytes);
}

}  // namespace

TEST_F(ProgramNamesTest, ASetsBankSelectionGoesOutOnTheTracksChannelAndItsProgramChangeStays)
{
    // The recorder replaces the output, and the routine is cleared again at the end so that the
    // track does not keep it.
    gCurrentTrack->sendRoutine.setPtr(reinterpret_cast<const void*>(&RecordBankMessage));
    gCurrentTrack->portKind = kPortKindMidiDevice;
    SetTrackMidiChannel(3);
    gCurrentTrack->program = 9;
    const UInt16 flags = gChaseFlags;
    ProgramNameSet* s = ProgramNameSetAt(MakeSet("Bank", 0xFFFF, {"x"}));
    struct Case {
        const char* what;
        Handle list;
        std::vector<std::vector<UInt8>> sent;
        UInt8 program;
    } cases[] = {
        {"no list", nullptr, {}, 9},
        {"the standard list of bank 300", MakeStandardBankSelect(s, 300), {{0xB3, 0, 2}, {0xB3, 32, 44}}, 9},
        {"a list with a program change", ShortEventList({{0xB0, 0, 1}, {0xC0, 5}}), {{0xB3, 0, 1}, {0xC3, 5}}, 5},
    };
    // The lists hold channel 0 and the track is on channel 3, so 0xB0 goes out as 0xB3 and 0xC0 as
    // 0xC3. A program change in the list also becomes the track's program, 5 instead of 9; the
    // other lists leave the 9 alone. The chase flags must be the same after sending.
    for (Case& c : cases) {
        gBankSent.clear();
        // The list of the case before is released here; the set owns the handle it was given.
        DisposeHandle(s->bankSelect.get());
        s->bankSelect.set(c.list);
        SendBankSelect(s);
        EXPECT_EQ(gBankSent, c.sent) << c.what;
        EXPECT_EQ(gCurrentTrack->program, c.program) << c.what;
        EXPECT_EQ(gChaseFlags, flags) << c.what;
    }
    // A list cut inside an event sends nothing.
    Handle cut = ShortEventList({{0xB0, 0, 1}});
    // Five bytes end just before the status byte, so an event is begun but cannot be read.
    SetHandleSize(cut, 5);
    DisposeHandle(s->bankSelect.get());
    s->bankSelect.set(cut);
    gBankSent.clear();
    SendBankSelect(s);
    EXPECT_TRUE(gBankSent.empty());
    gCurrentTrack->sendRoutine.clear();
}

TEST_F(ProgramNamesTest, ForPortListsTheOutputPortsAndTheChosenPortTakesNewSets)
{
    ASSERT_TRUE(OpenLoopbackMidi(2));
    gCurrentTrack->portKind = kPortKindMidiDevice;
    gCurrentTrack->portChannel = 1;
    Answer answer = [&](HWND dialog, UINT id) {
        if (id == 158u) {
            Press(dialog, IDCANCEL);
            return;
        }
        HWND combo = GetDlgItem(dialog, 58);
        // Off, then the two MIDI ports; the track's port is chosen.
        EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 3);
        // Ports count from 0 and "Off" takes row 0, so the track's port 1 is in row 2. Choosing
        // row 1 below selects port 0.
        EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 2);
        SendMessageA(combo, CB_SETCURSEL, 1, 0);
        // Setting the selection by message does not notify the dialog, as a user's choice would.
        // The notification is sent by hand, and the dialog takes over the port when it arrives.
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(58, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
        EXPECT_EQ(gDialogSetPort, 0);
        Press(dialog, 22);  // New... for the port chosen
        Press(dialog, IDOK);
    };
    velto::win32::SetModalDialogHook(Dispatch, &answer);
    OpenProgramNamesDialog();
    CloseLoopbackMidi();
    ASSERT_EQ(CountNamedSets(), 1u);
    EXPECT_EQ(ProgramNameSetAt(0)->kind, kPortKindMidiDevice);
    EXPECT_EQ(ProgramNameSetAt(0)->port, 0);
}

// ---- Instrument definition files ----------------------------------------------------------

namespace {

// A SysEx event of the packed list at tick 1 with the bytes after F0.
std::vector<UInt8> SysExEvent(const std::vector<UInt8>& afterF0)
{
    // The size covers the whole event with its header, the length just the data. Both are copied
    // bytewise, as offsets 6 and 10 are not aligned for 32-bit values. F0 itself is not stored;
    // status 0x40 marks the event as SysEx.
    const UInt32 size = SysExEventSize(static_cast<UInt32>(afterF0.size()));
    std::vector<UInt8> e(size, 0);
    const UInt32 tick = 1, length = static_cast<UInt32>(afterF0.size());
    std::memcpy(e.data(), &tick, 4);
    e[5] = 0x40;
    std::memcpy(e.data() + 6, &size, 4);
    std::memcpy(e.data() + 10, &length, 4);
    std::copy(afterF0.begin(), afterF0.end(), e.begin() + sizeof(SysExEventHeader));
    return e;
}

std::vector<UInt8> ShortEvent(UInt8 status, UInt8 d1, UInt8 d2)
{
    std::vector<UInt8> e(8, 0);
    e[0] = 1;
    e[5] = status;
    e[6] = d1;
    e[7] = d2;
    return e;
}

// Takes complete events, so SysEx of varying size and 8-byte events can be mixed. The 14 zero
// bytes at the end are what readers stop at.
Handle ListOf(const std::vector<std::vector<UInt8>>& events)
{
    std::vector<UInt8> bytes;
    for (const auto& e : events) Append(&bytes, e);
    bytes.resize(bytes.size() + 14, 0);
    return HandleOf(bytes);
}

}  // namespace

TEST_F(ProgramNamesTest, BankSelectionsBecomeHexUntilAnEventOfAnotherKind)
{
    struct Case {
        const char* what;
        std::vector<std::vector<UInt8>> events;
        size_t limit;
        bool converts;
        const char* hex;
    } cases[] = {
        {"a SysEx and a program change", {SysExEvent({0x41, 0x10, 0x12, 0xF7}), ShortEvent(0xC0, 5, 0x80)}, 250, true, "F0411012F7C005"},
        {"controllers", {ShortEvent(0xB1, 0, 3), ShortEvent(0xB1, 32, 9)}, 250, true, "B10003B12009"},
        {"a note first", {ShortEvent(0x90, 60, 100)}, 250, false, ""},
        {"a text that reaches the limit", {ShortEvent(0xB0, 0, 1)}, 6, false, ""},
    };
    // F0 is put back in front of SysEx data, and a program change adds one data byte, so its
    // second byte 0x80 is not in the text. "B00001" has six characters and fails at limit 6: the
    // text must stay below the limit. A kind of event that cannot be a bank selection refuses the
    // list.
    for (const Case& c : cases) {
        Handle list = ListOf(c.events);
        std::string hex;
        EXPECT_EQ(BankSelectHex(reinterpret_cast<const UInt8*>(*list), GetHandleSize(list), c.limit, &hex), c.converts)
            << c.what;
        if (c.converts) {
            EXPECT_EQ(hex, c.hex) << c.what;
        }
        DisposeHandle(list);
    }
}

TEST_F(ProgramNamesTest, TheSetsOfAPortAreWrittenAsAnInstrumentDefinition)
{
    ProgramNameSet* pianos = ProgramNameSetAt(MakeSet("Pianos", 0xFFFF, {"Grand", "", "Upright"}));
    pianos->bankSelect.set(MakeStandardBankSelect(pianos, 300));
    Handle controllers = NewEmptyNameList();
    for (auto [n, name] : {std::pair{7u, "Volume"}, std::pair{10u, "Pan"}, std::pair{11u, "Expression"}})
        ASSERT_EQ(SetNameListEntry(controllers, n, name), noErr);
    pianos->controllers.set(controllers);
    // Favourites are a bit per controller: byte n / 8, bit n % 8. Controller 7 is bit 7 of byte 0,
    // and controller 10 is bit 2 of byte 1.
    pianos->favorites[0] = 0x80;  // 7
    pianos->favorites[1] = 0x04;  // 10; 11 is no favourite
    ProgramNameSet* fx = ProgramNameSetAt(MakeSet("FX", 0xFFFF, {"Rain"}));
    fx->bankSelect.set(ListOf({SysExEvent({0x41, 0x10, 0x12, 0xF7}), ShortEvent(0xC0, 5, 0x80)}));
    // A set of another port (a plug-in's) stays out.
    gDialogSetPort = 3;
    gDialogSetKind = kPortKindPlugin;
    MakeSet("Elsewhere", 0xFFFF, {"Other"});
    // The unnamed program 1 has no line, and Expression is left out since it is no favourite. The
    // standard list is written as its bank number, Patch[300]; the other list is no plain bank
    // number and goes out as hex in a MIDIS line.
    const std::string expected = ".Patch Names\n[Pianos]\n0=Grand\n2=Upright\n\n[FX]\n0=Rain\n\n"
                                 ".Controller Names\n\n[Pianos Controllers]\n7=Volume\n10=Pan\n\n"
                                 ".Note Names\n\n.Instrument Definitions\n\n[" +
                                 GetPortName(22, 0, true) +
                                 "]\nControl=Pianos Controllers\nPatch[300]=Pianos\nMIDIS[F0411012F7C005]=FX\n";
    EXPECT_EQ(InstrumentDefinitionsText(0, 22), expected);
}

TEST_F(ProgramNamesTest, SaveAsWritesTheInstrumentDefinitionToTheFileChosen)
{
    const fs::path file = velto::test::TestHome() / "Synth.ins";
    velto::win32::SetFileDialogHook([](const velto::win32::FileDialogRequest&, std::string* out, DWORD* index) {
        *out = (velto::test::TestHome() / "Synth.ins").string();
        *index = 2;
        return true;
    });
    Answer answer = [&](HWND dialog, UINT id) {
        if (id == 158u) {
            Press(dialog, IDCANCEL);
            return;
        }
        // Saving needs a set to write, so the button is off until New... has made one.
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 38))) << "no set yet";
        Press(dialog, 22);  // New...
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, 38)));
        // Save As writes the file at once. Cancelling the dialog afterwards drops the new set but
        // not the file.
        Press(dialog, 38);  // Save As...
        Press(dialog, IDCANCEL);
    };
    velto::win32::SetModalDialogHook(Dispatch, &answer);
    OpenProgramNamesDialog();
    velto::win32::SetFileDialogHook(nullptr);
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.substr(0, 24), ".Patch Names\n[Untitled]\n");
    EXPECT_NE(text.find(".Instrument Definitions\n"), std::string::npos);
}

namespace {

std::string PName(const UInt8* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Cleared slots are passed over, so an old name left in a free slot is not found. Of several sets
// with the same name the first one is returned, and null if there is none.
const ProgramNameSet* SetNamed(const std::string& name)
{
    for (UInt32 i = 0, n = ProgramNameSetCount(); i < n; ++i)
        if (SetHasNames(ProgramNameSetAt(i)) && PName(ProgramNameSetAt(i)->name) == name) return ProgramNameSetAt(i);
    return nullptr;
}

// The reader gets the bytes and their number, not a terminated string. Without a mask argument the
// sets serve all 16 channels.
OSErr Import(const std::string& text, UInt16 mask = 0xFFFF)
{
    return ImportInstrumentDefinitions(reinterpret_cast<const UInt8*>(text.data()), text.size(), mask, false);
}

// The events of a bank-select list as (status, data1, data2) for channel events and
// (0xF0, data length, 0) for SysEx.
std::vector<std::array<int, 3>> BankEvents(Handle list)
{
    std::vector<std::array<int, 3>> out;
    if (!list) return out;
    const UInt8* p = reinterpret_cast<const UInt8*>(*list);
    const Size size = GetHandleSize(list);
    // The step is the event's own size, as SysEx events are longer than 8 bytes. Reading stops at
    // tick 0, the end marker, or when fewer than 8 bytes are left; a null list gives no events.
    for (Size at = 0; at + 8 <= size;) {
        const auto* e = reinterpret_cast<const SeqEvent*>(p + at);
        if (UInt32(e->tick) == 0) break;
        if (e->status == 0x40) {
            const auto* x = reinterpret_cast<const SysExEventHeader*>(e);
            out.push_back({0xF0, static_cast<int>(UInt32(x->dataLength)), 0});
        } else {
            out.push_back({e->status, e->data[0], e->data[1]});
        }
        at += static_cast<Size>(EventSize(e));
    }
    return out;
}

}  // namespace

// One file with every kind of line: its lists become sets with their names, banks, bank
// selections and controller names, and what the reader must pass over is passed over.
TEST_F(ProgramNamesTest, AnInstrumentDefinitionFileBecomesSetsWithTheirBanksAndControllers)
{
    const std::string longName(40, 'L');
    // The line has 2 + 253 + 45 = 300 characters. A cut at 255 falls exactly between the x and the
    // y, so a limit that is off by one changes the name.
    const std::string longEntry = "7=" + std::string(253, 'x') + std::string(45, 'y');
    const std::string text =
        "; a comment before any section\r\n"
        ".Patch Names\r\n"
        "[Pianos]\r\n"
        "0=Grand\r\n"
        "1=Bright   \r\n"
        "5=\r\n"
        "200=Too High\r\n"
        "; comment\r\n"
        "[Layered]\r\n"
        "BasedOn=Pianos\r\n"
        "1=Own\r\n"
        "[" + longName + "]\r\n"
        "0=Long\r\n" +
        longEntry + "\r\n"
        "[Method1]\n0=A\n[Method2]\n0=B\n[Method3]\n0=C\n[Hex]\n0=D\n[Star]\n0=E\n[Kept]\n0=K\n"
        ".RPN Names\n[Skipped]\n0=Never\n"
        ".Controller Names\n[Ctl]\n7=Volume\n10=Pan\n"
        ".Instrument Definitions\n"
        "[My Synth]\n"
        "Control=Ctl\n"
        "Patch[300]=Pianos\n"
        "Patch[*]=Star\n"
        "Patch[5]=" + longName + "\n"
        "BankSelMethod=1\nPatch[130]=Method1\n"
        "BankSelMethod=4\n"
        "Patch[1]=Unknown List\n"
        "Patch[3]=Kept\n"
        "BankSelMethod=2\nPatch[384]=Method2\n"
        "BankSelMethod=3\nPatch[4]=Method3\n"
        "MIDIS[b0000105B02002f0411012F7]=Hex\n"
        ".Patch Names\n[Last]\n0=No Line End";
    ASSERT_EQ(Import(text, 0x0003), noErr);

    const ProgramNameSet* pianos = SetNamed("Pianos");
    ASSERT_NE(pianos, nullptr);
    EXPECT_EQ(ProgramNameOf(pianos, 0), "Grand");
    // The spaces behind "Bright" in the file are gone: names lose their trailing blanks.
    EXPECT_EQ(ProgramNameOf(pianos, 1), "Bright");
    EXPECT_EQ(ProgramNameOf(pianos, 5), "");
    EXPECT_EQ(pianos->channelMask, 0x0003);
    EXPECT_EQ(PName(pianos->abbreviation), "Piano");
    EXPECT_EQ(pianos->origin, 'C');
    EXPECT_EQ(pianos->bank, 300);
    EXPECT_EQ(BankEvents(pianos->bankSelect.get()), (std::vector<std::array<int, 3>>{{0xB0, 0, 2}, {0xB0, 32, 44}}));
    // The controller list's names go to every list, its named controllers as favourites.
    ASSERT_NE(pianos->controllers.get(), nullptr);
    EXPECT_EQ(NameListEntry(pianos->controllers.get(), 10), "Pan");
    EXPECT_EQ(pianos->favorites[0], 1u << 7);
    EXPECT_EQ(pianos->favorites[1], 1u << 2);
    EXPECT_EQ(SetNamed("Ctl"), nullptr) << "the controller list itself is no set";
    EXPECT_EQ(SetNamed("Skipped"), nullptr);

    const ProgramNameSet* layered = SetNamed("Layered");
    ASSERT_NE(layered, nullptr);
    // BasedOn takes over the names of "Pianos", and the list's own line for program 1 then
    // replaces "Bright".
    EXPECT_EQ(ProgramNameOf(layered, 0), "Grand");
    EXPECT_EQ(ProgramNameOf(layered, 1), "Own");

    // A long name keeps 28 characters, two check letters and its 31st; a later line finds it.
    UInt32 sum = 40 + 40 * 'L';
    const std::string shortName = std::string(28, 'L') + char('A' + (sum & 31)) + char('A' + ((sum >> 5) & 31)) + "L";
    EXPECT_EQ(ShortenDefinitionName(longName), shortName);
    const ProgramNameSet* longSet = SetNamed(shortName);
    ASSERT_NE(longSet, nullptr);
    // The Patch line names the list in its long form, so the reader must shorten that name in the
    // same way before it looks for the set.
    EXPECT_EQ(longSet->bank, 5);
    // A 300-character line is cut at 255; the rest is a line of its own.
    EXPECT_EQ(ProgramNameOf(longSet, 7), std::string(253, 'x'));

    struct Case {
        const char* set;
        SInt16 bank;
        std::vector<std::array<int, 3>> events;
    };
    const Case cases[] = {
        {"Method1", 130, {{0xB0, 0, 2}}},
        {"Method2", 384, {{0xB0, 32, 3}}},
        {"Method3", 4, {{0xC0, 104, 0x80}}},
        {"Hex", 0, {{0xB0, 0, 1}, {0xB0, 0x20, 2}, {0xF0, 4, 0}}},
        {"Kept", 3, {{0xB0, 0, 3}}},  // method 4 is none: method 1 stands
        {"Star", 0, {{0xB0, 0, 0}, {0xB0, 32, 0}}},  // a '*' bank leaves bank 0
    };
    // Method 1 sends one event on controller 0: bank 130 leaves 2 in its low seven bits. Method 2
    // sends one on controller 32: 384 / 128 = 3. Method 3 sends a program change, 104 for bank 4.
    // The hex list keeps its two controllers and the SysEx, while the byte 05 between them belongs
    // to no message and is dropped.
    for (const Case& c : cases) {
        const ProgramNameSet* s = SetNamed(c.set);
        ASSERT_NE(s, nullptr) << c.set;
        EXPECT_EQ(s->bank, c.bank) << c.set;
        EXPECT_EQ(BankEvents(s->bankSelect.get()), c.events) << c.set;
    }
    // The SysEx of a MIDIS line carries the list's name.
    const UInt8* hex = reinterpret_cast<const UInt8*>(*SetNamed("Hex")->bankSelect.get());
    EXPECT_EQ(PName(reinterpret_cast<const SysExEventHeader*>(hex + 16)->name), "Hex");
    // The last line has no line end, so it is not read.
    const ProgramNameSet* last = SetNamed("Last");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(ProgramNameOf(last, 0), "");
}

// Reading the file again replaces its sets and keeps their keys, which tracks refer to; what
// Save As writes reads back as the same sets.
TEST_F(ProgramNamesTest, AnInstrumentDefinitionReadAgainKeepsItsKeysAndSaveAsReadsBack)
{
    const std::string text = ".Patch Names\n[Strings]\n0=Violin\n3=Cello\n[Brass]\n0=Horn\n"
                             ".Instrument Definitions\n[Box]\nPatch[129]=Strings\n";
    ASSERT_EQ(Import(text), noErr);
    const UInt16 key = SetNamed("Strings")->key;
    // The sets are found again by name and replaced in place, so the count stays at 2 where new
    // sets would make it 4.
    ASSERT_EQ(Import(text), noErr);
    EXPECT_EQ(CountNamedSets(), 2u);
    EXPECT_EQ(SetNamed("Strings")->key, key);

    const std::string written = InstrumentDefinitionsText(0, 22);
    DisposeProgramNameSets(gProgramNameSets, true);
    // Emptying the table first makes sure that the sets below are built from the written text
    // alone. Writing them once more has to give the same text, which covers the names, the banks
    // and the order.
    gProgramNameSets = nullptr;
    ASSERT_EQ(Import(written), noErr);
    const ProgramNameSet* strings = SetNamed("Strings");
    ASSERT_NE(strings, nullptr);
    EXPECT_EQ(ProgramNameOf(strings, 3), "Cello");
    EXPECT_EQ(strings->bank, 129);
    EXPECT_EQ(InstrumentDefinitionsText(0, 22), written);
}

// Find Program looks through the names of the sets serving the track's output, case ignored,
// and the chosen row gives the track that set, its bank selection and the program.
TEST_F(ProgramNamesTest, FindProgramSearchesThePortsNamesAndGivesTheTrackTheChosenProgram)
{
    const SInt32 pianos = MakeSet("Pianos", 0xFFFF, {"Grand Piano", "Upright", "E.Grand"});
    const SInt32 organs = MakeSet("Organs", 0xFFFF, {"Drawbar", "grand organ"});
    gDialogSetPort = 1;  // a set of another port is not searched
    MakeSet("Elsewhere", 0xFFFF, {"Grand Elsewhere"});
    gDialogSetPort = 0;
    ProgramNameSetAt(static_cast<UInt32>(organs))->bankSelect.set(MakeStandardBankSelect(ProgramNameSetAt(static_cast<UInt32>(organs)), 130));
    EXPECT_EQ(SearchProgramNames("", 0, 22), 0u);
    // The text may stand anywhere in a name: "Grand Piano", "E.Grand" and "grand organ" match. An
    // empty search text finds nothing, not everything.
    ASSERT_EQ(SearchProgramNames("GrAnD", 0, 22), 3u);
    // The results follow the table, set by set and then by program, both counted from 0.
    // ApplyFindResult refers to them by their place in this order.
    const std::vector<std::pair<SInt32, UInt32>> found = {{pianos, 0}, {pianos, 2}, {organs, 1}};
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(gFindResults[i].set, found[i].first) << i;
        EXPECT_EQ(gFindResults[i].program, found[i].second) << i;
    }

    gCurrentTrack->sendRoutine.setPtr(reinterpret_cast<const void*>(&RecordBankMessage));
    gCurrentTrack->portKind = kPortKindMidiDevice;
    gCurrentTrack->portChannel = 0;
    SetTrackMidiChannel(2);
    gBankSent.clear();
    ApplyFindResult(5, 3);  // past the results: nothing
    EXPECT_TRUE(gBankSent.empty());
    // Result 2 is program 1 of "Organs". Bank 130 goes out first as 1 and 2 on controllers 0 and
    // 32, then the program change, all on channel number 2; a synthesizer applies a bank when the
    // program change arrives, so the order matters.
    ApplyFindResult(2, 3);
    EXPECT_EQ(gCurrentTrack->programSetKey, ProgramNameSetAt(static_cast<UInt32>(organs))->key);
    EXPECT_EQ(gCurrentTrack->program, 1);
    EXPECT_EQ(gBankSent, (std::vector<std::vector<UInt8>>{{0xB2, 0, 1}, {0xB2, 32, 2}, {0xC2, 1}}));
    gCurrentTrack->sendRoutine.clear();
}

// The dialog on the real template: Find lists the rows, OK applies the selected one and keeps
// the text for the next time.
TEST_F(ProgramNamesTest, TheFindProgramDialogListsWhatItFindsAndOkAppliesTheRow)
{
    MakeSet("Pianos", 0xFFFF, {"Grand Piano", "Upright"});
    gCurrentTrack->portKind = kPortKindMidiDevice;
    gCurrentTrack->portChannel = 0;
    // The text of an earlier search is cleared, so the value checked at the end comes from this
    // run.
    gLastFindText.clear();
    int rows = -1;
    Answer answer = [&](HWND dialog, UINT) {
        SetDlgItemTextA(dialog, 7, "right");
        Press(dialog, 1);  // Find
        // The rows are counted inside the script, because the list is gone once the dialog has
        // closed.
        rows = static_cast<int>(SendDlgItemMessageA(dialog, 8, LVM_GETITEMCOUNT, 0, 0));
        LVITEMA state{};
        state.stateMask = LVIS_SELECTED;
        state.state = LVIS_SELECTED;
        SendDlgItemMessageA(dialog, 8, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
        // OK is item 3 in this dialog. Item 1, which has the value of IDOK, is Find, so pressing
        // IDOK here would search again.
        Press(dialog, 3);  // OK
    };
    velto::win32::SetModalDialogHook(Dispatch, &answer);
    OpenFindProgram();
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(gCurrentTrack->program, 1);
    EXPECT_EQ(gLastFindText, "right");
}

// Without a program-name set for the track the defaults are edited: a click toggles a mark, a
// second click takes it back; OK keeps them, Cancel does not.
TEST_F(ProgramNamesTest, FavoriteControllersMarkTheDefaultsAndCancelKeepsThem)
{
    MakeDefaultControllerNames();
    std::memset(gDefaultFavorites, 0, 16);
    gCurrentTrack->programSetKey = 0;
    // A static control's click message carries no position, so the handler has to look at the
    // mouse pointer, which is placed here first. The row height comes from the dialog's font, as
    // for the drawn list: with 16 pixels per row, row 2 is hit at 2 * 16 + 8 = 40.
    auto clickRow = [](HWND dialog, int row, WORD code) {
        HWND list = GetDlgItem(dialog, 3);
        HDC dc = GetDC(dialog);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
        TEXTMETRICA tm{};
        GetTextMetricsA(dc, &tm);
        // The old font goes back into the device context before its release, so the dialog's font
        // is not left selected in it.
        SelectObject(dc, old);
        ReleaseDC(dialog, dc);
        const int line = std::max(8, static_cast<int>(tm.tmHeight + tm.tmExternalLeading));
        RECT r{};
        GetWindowRect(list, &r);
        SetCursorPos(r.left + 20, r.top + row * line + line / 2);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(3, code), reinterpret_cast<LPARAM>(list));
    };
    // Cancel is tried first, while the marks are still zero, so a mark that slipped through would
    // show. The OK round then starts from the same state.
    for (bool ok : {false, true}) {
        Answer answer = [&](HWND dialog, UINT) {
            clickRow(dialog, 1, STN_CLICKED);  // controller 1 marked
            clickRow(dialog, 2, STN_CLICKED);  // controller 2 marked ...
            clickRow(dialog, 2, STN_CLICKED);  // ... and unmarked again
            Press(dialog, ok ? IDOK : IDCANCEL);
        };
        velto::win32::SetModalDialogHook(Dispatch, &answer);
        OpenFavoriteControllers();
        // Controller 1 is bit 1 of byte 0, which is 0x02. Controller 2 would add 0x04, and the
        // second click has taken that away.
        EXPECT_EQ(gDefaultFavorites[0], ok ? 0x02 : 0x00) << ok;
    }
    // The favourites in use are the default table itself and not a copy, so a change of the
    // defaults takes effect at once for a track without a set.
    EXPECT_EQ(gFavoriteControllers, gDefaultFavorites);
}
