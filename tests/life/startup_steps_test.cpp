// The steps of start-up and of a document's reset that carry values of their own: the version
// resource, the Setup record, the audio drivers' probe, the preferences records read at start,
// the port check, the frame's control commands and the new document.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <pthread.h>
#include <thread>
#include <vector>

#include "audio/AudioDriver.h"
#include "audio/PortAudioDriver.h"
#include "audio/RunControl.h"
#include "audio/engine_services.h"
#include "midi/MidiMessages.h"
#include "midi/MissingPorts.h"
#include "midi/PortMenu.h"
#include "editors/ports/ChangePorts.h"
#include "songdb/MixerTable.h"
#include "midi/MixerChannels.h"
#include "songdb/Undo.h"
#include "editors/window_services.h"
#include "shell/SetupRecord.h"
#include "midi/Engine.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinBackend.h"
#include "plugins/PluginDatabase.h"
#include "plugins/host_services.h"
#include "shell/AppGlobals.h"
#include "shell/AppInit.h"
#include "shell/CurrentDocument.h"
#include "shell/DocumentWindow.h"
#include "shell/FrameWindow.h"
#include "shell/Preferences.h"
#include "shell/Startup.h"
#include "shell/WindowKinds.h"
#include "shell/PreferencesDialog.h"
#include "songdb/Conductor.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "tests/support/program_run.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;

namespace {

constexpr OSType kBmid = FourCharCode("BMID");

FSSpec SpecOf(const std::string& path)
{
    FSSpec spec{};
    spec.name[0] = static_cast<UInt8>(path.size());
    std::memcpy(spec.name + 1, path.data(), path.size());
    return spec;
}

// A file whose fork holds one resource of the given bytes (none when `bytes` is empty).
void WriteForkWith(const std::string& path, OSType type, ResID id, const std::vector<UInt8>& bytes)
{
    FSSpec spec = SpecOf(path);
    FSpCreateResFile(&spec, FourCharCode("VLTx"), FourCharCode("APPL"), 0);
    ResFileRefNum ref = FSpOpenResFile(&spec, 3);
    ASSERT_NE(ref, -1);
    UseResFile(ref);
    if (!bytes.empty()) {
        Handle h = NewHandle(static_cast<Size>(bytes.size()));
        std::memcpy(*h, bytes.data(), bytes.size());
        AddResource(h, type, id, reinterpret_cast<ConstStr255Param>("\0"));
        WriteResource(h);
    }
    CloseResFile(ref);
}

std::vector<UInt8> Words(std::initializer_list<UInt16> words)
{
    std::vector<UInt8> out;
    for (UInt16 w : words) {
        out.push_back(static_cast<UInt8>(w >> 8));
        out.push_back(static_cast<UInt8>(w));
    }
    return out;
}

// Stores a 'BMID' record in the preferences fork.
void StorePreferenceRecord(ResID id, const std::vector<UInt8>& bytes)
{
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    ASSERT_EQ(WriteBmidResource(h, id, nullptr, true), noErr);
    DisposeHandle(h);
}

int RunProgram(const std::string& commandLine, const std::function<void()>& during)
{
    return velto::test::RunProgram(commandLine, during, true, 3000);
}

template <typename Pred>
bool WaitFor(Pred pred)
{
    for (int i = 0; i < 200; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

}  // namespace

TEST(ProgramVersion, WordAndReleaseFromTheVersionResource)
{
    struct Case {
        const char* name;
        std::vector<UInt8> resource;
        OSErr result;
        UInt16 word;
        UInt32 release;
        UInt8 minor;
    };
    const Case cases[] = {
        {"product", Words({7, 1, 2, 345, 9, 9, 9, 9}), noErr, 0x0712, 345, 1},
        // The minor component is cut to 15 in the word, not in the third output.
        {"wide minor", Words({2, 20, 3, 4, 0, 0, 0, 0}), noErr, 0x02F3, 4, 20},
        // A product version that gives a word of 0 falls back to the file version.
        {"file version", Words({0, 0, 0, 12, 3, 4, 5, 0}), noErr, 0x0345, 12, 4},
        {"too short", Words({1, 2, 3}), fnfErr, 0, 0, 0},
        {"missing", {}, fnfErr, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::string path = fs::absolute(std::string("version-") + c.name).string();
        WriteForkWith(path, FourCharCode("W32V"), 1, c.resource);
        UInt16 word = 99;
        UInt32 release = 99;
        UInt8 minor = 99;
        EXPECT_EQ(ReadProgramVersion(path.c_str(), &word, &release, &minor), c.result) << c.name;
        EXPECT_EQ(word, c.word) << c.name;
        EXPECT_EQ(release, c.release) << c.name;
        EXPECT_EQ(minor, c.minor) << c.name;
    }
    UInt16 word = 99;
    UInt32 release = 99;
    EXPECT_EQ(ReadProgramVersion("/no/such/program", &word, &release, nullptr), fnfErr);
    EXPECT_EQ(word, 0);
    EXPECT_EQ(release, 0u);
}

TEST(Startup, WorkingSetIsATwentiethOfTheSmallerMemoryAndAtLeast4MB)
{
    const unsigned long long GB = 1ull << 30;
    EXPECT_EQ(WorkingSetSizeFor(4 * GB, 8 * GB), (4 * GB) / 20);
    EXPECT_EQ(WorkingSetSizeFor(16 * GB, 2 * GB), (2 * GB) / 20);
    EXPECT_EQ(WorkingSetSizeFor(10 * 1024 * 1024, 8 * GB), 0x400000u);
}

// The Setup record's fields are taken only when the record holds them whole; a timing factor
// of 0 comes from the rate word, else 44100; a tempo setting of 0 keeps the current one.
TEST(SetupRecord, AppliedFieldByFieldAndOnlyWhenPresent)
{
    auto record = [](Size size, float factor, UInt32 rateWord, UInt16 tempo) {
        std::vector<UInt8> r(static_cast<size_t>(size), 0);
        auto be32 = [&](size_t at, UInt32 v) {
            if (at + 4 > r.size()) return;
            for (int i = 0; i < 4; ++i) r[at + i] = static_cast<UInt8>(v >> (24 - 8 * i));
        };
        UInt32 bits;
        std::memcpy(&bits, &factor, 4);
        be32(384, rateWord);
        be32(392, bits);
        if (r.size() >= 400) {
            r[398] = static_cast<UInt8>(tempo);
            r[399] = static_cast<UInt8>(tempo >> 8);
        }
        r[0] = 42;
        return r;
    };
    struct Case {
        const char* name;
        Size size;
        float factor;
        UInt32 rateWord;
        UInt16 tempo;
        float wantFactor;
        UInt16 wantTempo;
    };
    const Case cases[] = {
        {"whole", kSetupRecordSize, 2.5f, 0, 900, 2.5f, 900},
        {"rate word", kSetupRecordSize, 0.0f, 48000u << 16, 900, 48000.0f, 900},
        {"nothing stored", kSetupRecordSize, 0.0f, 0, 900, 44100.0f, 900},
        {"tempo 0 keeps", kSetupRecordSize, 2.5f, 0, 0, 2.5f, 1200},
        // The factor's last byte is missing: the current value stays; nothing from 396 on is read.
        {"cut in the factor", 395, 2.5f, 0, 900, 1.0f, 1200},
        {"cut before the tempo", 399, 2.5f, 0, 900, 2.5f, 1200},
    };
    for (const Case& c : cases) {
        ForgetPreferencesFile();
        StorePreferenceRecord(kSetupResourceId, record(c.size, c.factor, c.rateWord, c.tempo));
        gSetupSettings = SetupSettings{};
        ApplySetupRecord();
        EXPECT_TRUE(gSetupRecordPresent) << c.name;
        EXPECT_EQ(gSetupSettings.kept0[0], 42) << c.name;
        EXPECT_FLOAT_EQ(gSetupSettings.timingFactor, c.wantFactor) << c.name;
        EXPECT_EQ(gSetupSettings.tempoSetting, c.wantTempo) << c.name;
    }
    ClosePrefsFiles();
}

TEST(SetupRecord, NoRecordLeavesTheSettingsAndIsNotPresent)
{
    ForgetPreferencesFile();
    gSetupSettings = SetupSettings{};
    gSetupSettings.kept0[0] = 5;
    gSetupRecordPresent = true;
    ApplySetupRecord();  // neither the preferences nor an open program fork holds one
    EXPECT_FALSE(gSetupRecordPresent);
    EXPECT_EQ(gSetupSettings.kept0[0], 5);
}

TEST(SetupRecord, MeterAndTempoFollowTheStoredValues)
{
    ForgetPreferencesFile();
    std::vector<UInt8> r(kSetupRecordSize, 0);
    r[400] = 0x20;  // scaled tempo 800, little-endian
    r[401] = 0x03;
    r[408] = 0xE0;  // 480 ticks per beat
    r[409] = 0x01;
    r[410] = 3;     // three beats per bar
    StorePreferenceRecord(kSetupResourceId, r);
    gConductorState = ConductorState{};
    ApplySetupRecord();
    EXPECT_EQ(gConductorState.tempo, 800u);
    EXPECT_EQ(gConductorState.beatsPerBar, 3u);
    EXPECT_EQ(gConductorState.ticksPerBeat, 480u);
    EXPECT_EQ(gConductorState.ticksPerBar, 1440u);
    ClosePrefsFiles();
}

namespace {

OSErr gProbeAnswers[2];
SInt32 gPairs = 0;
OSErr ProbeFirst(char*) { return gProbeAnswers[0]; }
OSErr ProbeSecond(char*) { return gProbeAnswers[1]; }
SInt32 Pairs() { return gPairs; }

}  // namespace

// Drivers that answer 0 or "usable only" are listed; the saved channel pair is brought within
// the chosen driver's range.
TEST(AudioDrivers, ProbeListsTheAnsweringDriversAndFitsTheChannelPair)
{
    struct Case {
        const char* name;
        OSErr first, second;
        SInt16 chosen;
        SInt32 pairs, defaultPair, savedPair;
        int listed;
        bool anyWorked;
        SInt32 wantPair;
        bool wantSetup;
    };
    const Case cases[] = {
        {"both work", 0, 0, 24, 4, 1, 2, 2, true, 2, false},
        {"pair beyond: default", 0, 0, 24, 4, 1, 4, 2, true, 1, false},
        {"pair and default beyond: 0", 0, 0, 24, 4, 7, 9, 2, true, 0, false},
        {"usable only", kAudioDriverUsableOnly, -1, 17, 2, 0, 1, 1, false, 1, true},
        {"none answer", -1, -2, 17, 2, 0, 1, 0, false, 1, true},
        {"chosen one missing", 0, -1, 24, 2, 0, 1, 1, true, 1, true},
    };
    for (const Case& c : cases) {
        AudioDriver asio{}, portAudio{};
        asio.id = 17;
        asio.Initialize = ProbeFirst;
        asio.CountOutputPairs = Pairs;
        asio.defaultPair = c.defaultPair;
        portAudio.id = 24;
        portAudio.Initialize = ProbeSecond;
        portAudio.CountOutputPairs = Pairs;
        portAudio.defaultPair = c.defaultPair;
        gAudioDriverTable[0] = &asio;
        gAudioDriverTable[1] = &portAudio;
        gAudioDriverList = nullptr;
        gProbeAnswers[0] = c.first;
        gProbeAnswers[1] = c.second;
        gPairs = c.pairs;
        gAudioDriverId = c.chosen;
        gAudioChannelPairIndex = c.savedPair;
        gAnyAudioProbeWorked = ProbeAudioDrivers();
        int listed = 0;
        for (AudioDriver* d = gAudioDriverList; d; d = d->next) ++listed;
        EXPECT_EQ(listed, c.listed) << c.name;
        EXPECT_EQ(gAnyAudioProbeWorked, c.anyWorked) << c.name;
        EXPECT_EQ(gAudioChannelPairIndex, c.wantPair) << c.name;
        EXPECT_EQ(gAudioDriverId, static_cast<UInt32>(c.chosen)) << c.name;
        EXPECT_EQ(!gAnyAudioProbeWorked || HasNoWorkingAudioDriver(), c.wantSetup) << c.name;
        gAudioDriverTable[0] = nullptr;
        gAudioDriverTable[1] = &gPortAudioDriver;
        gAudioDriverList = nullptr;
    }
}

// The transport keys and the Alt arrows are the frame's own commands; the Note Pad's typing
// changes the document; the windows' buttons never reach the menus.
TEST(FrameWindow, ControlCommandsAreTakenBeforeTheMenus)
{
    const UInt8 keys[8] = {169, 189, 202, 141, 167, 181, 168, 169};
    for (WORD id = 93; id <= 100; ++id) EXPECT_EQ(TransportKeyOfCommand(id), keys[id - 93]) << id;
    EXPECT_EQ(TransportKeyOfCommand(92), 0);
    EXPECT_EQ(TransportKeyOfCommand(101), 0);
    // Ctrl+'.' (bar entry) is the frame's own while stopped and while playing; only while stopped
    // does it mark the next key as the shortcut's.
    for (UInt8 running : {0, 1}) {
        gTransportShortcutKey = false;
        gTransportRunning = running;
        EXPECT_TRUE(HandleFrameControlCommand(nullptr, 100, 1, 0));
        EXPECT_EQ(gTransportShortcutKey, running == 0);
    }
    gTransportShortcutKey = false;
    gTransportRunning = 0;

    NewEmptyDocument();
    gDocumentDirty = 0;
    EXPECT_TRUE(HandleFrameControlCommand(nullptr, kNotePadTextId, EN_KILLFOCUS, 0));
    EXPECT_EQ(gDocumentDirty, 0);
    EXPECT_TRUE(HandleFrameControlCommand(nullptr, kNotePadTextId, EN_CHANGE, 0));
    EXPECT_NE(gDocumentDirty, 0);

    for (WORD id : {702, 703, 707, 708, 711, 713, 714, 184, 185, 5050, 5054, 7012, 7018})
        EXPECT_TRUE(HandleFrameControlCommand(nullptr, id, 0, 0)) << id;
    for (WORD id : {1000, 1001, 118, 7019, 5049, 101})
        EXPECT_FALSE(HandleFrameControlCommand(nullptr, id, 0, 0)) << id;
}

TEST(FrameWindow, BackgroundShowCommands)
{
    for (UINT show = 0; show <= 11; ++show) {
        const bool background = show == 0 || show == 2 || show == 6 || show == 7 || show == 11;
        EXPECT_EQ(IsBackgroundShowCommand(show), background) << show;
    }
}

// File > New restores the outputs, starts from a fresh section's view and arms the record track
// once, after the rebuild; the reset at start-up keeps the view block and arms nothing while
// starting. The engine stays off through both.
TEST(CurrentDocument, NewDocumentAndTheStartupReset)
{
    NewEmptyDocument();
    auto* view = reinterpret_cast<UInt8*>(gCurrentSection->columns);
    view[0] = 0x5A;
    view[23] = 0xA5;
    gStartupComplete = false;
    gRecordTrackRearms = 0;
    gEngineMode.store(0);
    ResetToNewDocument(false, false, false);
    view = reinterpret_cast<UInt8*>(gCurrentSection->columns);
    EXPECT_EQ(view[0], 0x5A);
    EXPECT_EQ(view[23], 0xA5);
    EXPECT_EQ(gRecordTrackRearms, 0u);
    EXPECT_EQ(gEngineMode.load(), 0u);

    gStartupComplete = true;
    gDocumentDirty = 1;
    NewDocument(true);
    view = reinterpret_cast<UInt8*>(gCurrentSection->columns);
    EXPECT_NE(view[0], 0x5A);
    EXPECT_EQ(gRecordTrackRearms, 1u);
    EXPECT_EQ(gEngineMode.load(), 0u);
    EXPECT_EQ(gDocumentDirty, 0);
    EXPECT_FALSE(gDocumentHasFile);
    // The rebuild leaves the document in the current form.
    EXPECT_EQ(gSongHeader.documentFlags & (kDocumentCurrentForm | kDocumentOlderForm), kDocumentCurrentForm);
}

namespace {
std::vector<UINT> gShownDialogs;
void CancelEveryDialog(HWND dialog, UINT id, void*)
{
    gShownDialogs.push_back(id);
    EndDialog(dialog, IDCANCEL);
}
}  // namespace

// A port table for the tests of missing ports: each entry is (name, open), in table order.
Handle InstallPortTable(std::initializer_list<std::pair<const char*, bool>> ports)
{
    Handle table = NewHandleClear(kMidiPortTableBytes);
    if (!table) return nullptr;
    if (Handle old = gSongHeader.portTable.get()) DisposeHandle(old);
    gSongHeader.portTable.set(table);
    auto* entries = reinterpret_cast<MidiOutPort*>(*table);
    int i = 0;
    for (const auto& [name, open] : ports) {
        SetPortId(entries[i], static_cast<UInt16>(0x1000 + i));
        std::memset(entries[i].handle, open ? 0 : 0xFF, 4);
        if (open) entries[i].handle[0] = static_cast<UInt8>(i + 1);
        entries[i].name[0] = static_cast<UInt8>(std::strlen(name));
        std::memcpy(entries[i].name + 1, name, std::strlen(name));
        ++i;
    }
    return table;
}

// Three main channels playing on MIDI table entry `port`.
void MakeChannelsOnPort(UInt8 port)
{
    AllocateMixerTable();
    ASSERT_EQ(ResizeMixerTable(3), noErr);
    for (UInt32 i = 0; i < 3; ++i)
        InitMixerChannel(MixerChannelAt(i), static_cast<UInt8>(i), kPortKindMidiDevice, port, nullptr, 0);
}

void RemovePortTable(Handle table)
{
    gSongHeader.portTable.set(nullptr);
    DisposeHandle(table);
}

// Missing output ports: once the plug-in database is loaded, the rebuild after a load moves what
// plays on a missing port to the open port of the closest name; a port without a close name is
// kept and the user is told (the default outputs play on the first port-table entry, whose
// device is gone here).
TEST(CurrentDocument, MissingPortsAreReassignedOrReported)
{
    gShownDialogs.clear();
    velto::win32::SetModalDialogHook(CancelEveryDialog, nullptr);
    {
        NewEmptyDocument();
        Handle table = InstallPortTable({{"[Gone Out]", false}, {"Synth", true}});
        ASSERT_NE(table, nullptr);
        MakeChannelsOnPort(0);
        ASSERT_TRUE(HasMissingOutputPorts());
        EXPECT_EQ(MissingPortsMessage(MissingOutputPorts()),
                  "These output ports are not on this machine: [Gone Out]. What plays on them goes to the first MIDI output.");
        gPluginDatabaseLoaded = false;
        const UInt32 reports = gMissingPortReports;
        RebuildAfterLoad(false);
        EXPECT_EQ(gMissingPortReports, reports);  // only once the plug-in database is loaded
        gPluginDatabaseLoaded = true;
        RebuildAfterLoad(false);
        // "Synth" is not close to "Gone Out": the song keeps its port and the user is told.
        EXPECT_EQ(gMissingPortReports, reports + 1);
        EXPECT_TRUE(HasMissingOutputPorts());
        RemovePortTable(table);
    }
    {
        NewEmptyDocument();
        Handle table = InstallPortTable({{"[Synth 2]", false}, {"Drums", true}, {"Synth 1", true}});
        ASSERT_NE(table, nullptr);
        MakeChannelsOnPort(0);
        ASSERT_TRUE(CheckForMissingPorts(nullptr));
        const UInt32 reports = gMissingPortReports;
        gShownDialogs.clear();
        gPluginDatabaseLoaded = true;
        RebuildAfterLoad(false);
        // Changed without a click and without a message: everything on it plays on "Synth 1".
        EXPECT_TRUE(gShownDialogs.empty());
        EXPECT_EQ(gMissingPortReports, reports);
        EXPECT_FALSE(CheckForMissingPorts(nullptr));
        ASSERT_GT(gMainChannelCount, 0u);
        const MixerChannel* first = MixerChannelAt(0);
        EXPECT_EQ(first->layerPortKind[0], kPortKindMidiDevice);
        EXPECT_EQ(first->layerPort[0], 2);
        EXPECT_EQ(first->layerPortId[0], 0x1002);
        // One Undo step puts the song's ports back.
        UndoCommand();
        EXPECT_EQ(MixerChannelAt(0)->layerPort[0], 0);
        EXPECT_TRUE(CheckForMissingPorts(nullptr));
        RemovePortTable(table);
    }
    velto::win32::SetModalDialogHook(nullptr, nullptr);
}

// The proposal for a missing MIDI port is the open port whose name has the closest character
// counts, when it is closer than the old name's length less one; the first wins a tie.
TEST(ChangePorts, ProposesTheOpenPortOfTheClosestName)
{
    struct Case {
        const char* old;
        std::initializer_list<std::pair<const char*, bool>> ports;
        UInt8 kind, port;
    };
    const Case cases[] = {
        {"[Synth 2]", {{"Drums", true}, {"Synth 1", true}}, kPortKindMidiDevice, 1},
        {"[Synth 2]", {{"Synth 2", false}, {"Synth 3", true}}, kPortKindMidiDevice, 1},  // a closed one is never proposed
        {"[Synth 2]", {{"Synth 1", true}, {"Synth 3", true}}, kPortKindMidiDevice, 0},   // a tie: the first
        {"[Gone Out]", {{"Drums", true}}, kPortKindOff, 0},                              // nothing close
        {"[Gone Out]", {}, kPortKindOff, 0},
    };
    for (const Case& c : cases) {
        Handle table = InstallPortTable(c.ports);
        ASSERT_NE(table, nullptr);
        UInt8 kind = 0, port = 9;
        FindClosestMidiPort(c.old, &kind, &port);
        EXPECT_EQ(kind, c.kind) << c.old;
        EXPECT_EQ(port, c.port) << c.old;
        RemovePortTable(table);
    }
}

// Two channels on one missing MIDI port give one entry; with "Change only selected outputs"
// every selected channel ends on entry 0's new port with only its first layer, whatever it
// played on, and the others stay as they were.
TEST(ChangePorts, EntriesAreListedOnceAndSelectedOutputsTakeTheFirstEntry)
{
    NewEmptyDocument();
    Handle table = InstallPortTable({{"[Synth 2]", false}, {"Synth 1", true}, {"Drums", true}});
    ASSERT_NE(table, nullptr);
    MakeChannelsOnPort(0);
    ASSERT_GE(gMainChannelCount, 3u);
    for (UInt32 i = 0; i < 3; ++i) {
        MixerChannel* c = MixerChannelAt(i);
        c->layerMask = 1;
        c->layerPortKind[0] = kPortKindMidiDevice;
        c->layerPort[0] = i == 2 ? 2 : 0;
        c->switches &= static_cast<UInt8>(~kChannelChanged);
    }
    MixerChannelAt(1)->layerMask = 3;
    MixerChannelAt(1)->layerPortKind[1] = kPortKindMidiDevice;
    MixerChannelAt(1)->layerPort[1] = 2;
    CollectOldPorts();
    ASSERT_EQ(gPortReassignCount, 1);
    EXPECT_EQ(gPortReassignTable.oldKind[0], kPortKindMidiDevice);
    EXPECT_EQ(gPortReassignTable.oldPort[0], 0);
    EXPECT_EQ(gPortReassignTable.newPort[0], 1);

    MixerChannelAt(1)->switches |= kChannelChanged;
    MixerChannelAt(2)->switches |= kChannelChanged;
    const UInt8 saved = gChangePortsOptions;
    gChangePortsOptions = kChangeOnlySelectedOutputs;
    ApplyPortChanges(false, false);
    gChangePortsOptions = saved;
    for (UInt32 i : {1u, 2u}) {
        EXPECT_EQ(MixerChannelAt(i)->layerMask, 1) << i;
        EXPECT_EQ(MixerChannelAt(i)->layerPort[0], 1) << i;
    }
    EXPECT_EQ(MixerChannelAt(0)->layerPort[0], 0);  // not selected: stays
    for (UInt32 i = 0; i < 3; ++i) MixerChannelAt(i)->switches &= static_cast<UInt8>(~kChannelChanged);
    RemovePortTable(table);
}

TEST(Startup, EmptyCommandLineChecksThePortsAndTheAudioSetupRuns)
{
    const UInt32 reports = gMissingPortReports;
    bool devices = false;
    gShownDialogs.clear();
    velto::win32::SetModalDialogHook(CancelEveryDialog, nullptr);
    int rc = RunProgram("", [&] {
        devices = AnyAudioDevices();
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });
    velto::win32::SetModalDialogHook(nullptr, nullptr);
    EXPECT_EQ(rc, 0);
    // A fresh start plays on the ports that are here: nothing is reported missing.
    EXPECT_EQ(gMissingPortReports, reports);
    // No audio device was chosen: Audio Setup (140) is offered once when there is a device to
    // choose, and not at all when PortAudio finds none.
    EXPECT_EQ(std::count(gShownDialogs.begin(), gShownDialogs.end(), 140u), devices ? 1 : 0);
    EXPECT_EQ(gQuitSequenceRuns, 1u);
    EXPECT_EQ(gProgramVersionWord, 0x0100);
}

// 'BMID' 150 gives three values only when it is exactly four bytes; 'BMID' 153 is kept whole.
TEST(Startup, PreferenceRecordsReadAtStart)
{
    struct Case {
        std::vector<UInt8> record150;
        UInt8 mask, quality;
        UInt16 live;
    };
    const Case cases[] = {
        {{3, 2, 0x34, 0x12}, 3, 2, 0x1234},
        {{3, 2, 0x34, 0x12, 0}, 0, 0, 0},
        {{3, 2, 0x34}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ForgetPreferencesFile();
        StorePreferenceRecord(150, c.record150);
        StorePreferenceRecord(153, {'/', 'a', 'u'});
        ClosePrefsFiles();
        ForgetPreferencesFile();
        gOverviewInvokeMask = gImageScalingQuality = 0;
        gLiveUpdateWord = 0;
        int rc = RunProgram("", [] { PostMessageA(gMainWindow, WM_CLOSE, 0, 0); });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(gOverviewInvokeMask, c.mask);
        EXPECT_EQ(gImageScalingQuality, c.quality);
        EXPECT_EQ(gLiveUpdateWord, c.live);
        ASSERT_NE(gAlternateAudioPath, nullptr);
        EXPECT_EQ(GetHandleSize(gAlternateAudioPath), 3);
        EXPECT_EQ((*gAlternateAudioPath)[2], 'u');
        gStartupComplete = false;
        gQuitting = 0;
    }
}

// The wheel over a document window scrolls the front window's bar by minus the amount; Shift
// turns it sideways; a burst of sideways steps is one scroll of their sum; Sections sizing
// keeps whole rows.
TEST(DocumentWindow, WheelScrollsTheFrontWindowAndSizingSnapsToRows)
{
    int afterVertical = -1, afterShift = -1, afterBurst = -1, snappedClient = -1;
    int rc = RunProgram("", [&] {
        PostMessageA(gMainWindow, WM_COMMAND, 122, 0);  // Windows > Sections
        ASSERT_TRUE(WaitFor([] { return FrontWindowRecord() == gSectionsWindow; }));
        HWND w = gSectionsWindow->window;
        // The list scrolls with its scroll bar control; sideways, the window's own bar.
        HWND list = gSectionsWindow->verticalScrollBar;
        auto owner = [w, list](int bar) { return bar == SB_VERT && list ? list : w; };
        auto which = [list](int bar) { return bar == SB_VERT && list ? SB_CTL : bar; };
        for (int bar : {SB_VERT, SB_HORZ}) {
            SCROLLINFO si{};
            si.cbSize = sizeof si;
            si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
            si.nMin = 0;
            si.nMax = 100;
            si.nPage = 10;
            si.nPos = 50;
            SetScrollInfo(owner(bar), which(bar), &si, TRUE);
        }
        RECT wr;
        GetWindowRect(w, &wr);
        const LPARAM at = MAKELPARAM((wr.left + wr.right) / 2, (wr.top + wr.bottom) / 2);
        auto pos = [&](int bar) { return GetScrollPos(owner(bar), which(bar)); };
        PostMessageA(w, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-2 * WHEEL_DELTA)), at);
        WaitFor([&] { return pos(SB_VERT) != 50; });
        afterVertical = pos(SB_VERT);
        PostMessageA(w, WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, static_cast<WORD>(3 * WHEEL_DELTA)), at);
        WaitFor([&] { return pos(SB_HORZ) != 50; });
        afterShift = pos(SB_HORZ);
        for (int i = 0; i < 3; ++i)
            PostMessageA(w, WM_MOUSEHWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), at);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        afterBurst = pos(SB_HORZ);

        RECT outer{0, 0, 0, 0};
        AdjustRectForWindow(w, &outer);
        RECT proposed{10, 10, 300, 10 + (outer.bottom - outer.top) + kSectionsHeaderHeight + 3 * kSectionsRowHeight + 11};
        SendMessageA(w, WM_SIZING, WMSZ_BOTTOM, reinterpret_cast<LPARAM>(&proposed));
        snappedClient = proposed.bottom - proposed.top - (outer.bottom - outer.top);
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(afterVertical, 52);
    EXPECT_EQ(afterShift, 47);
    EXPECT_EQ(afterBurst, 50);
    EXPECT_EQ(snappedClient, kSectionsHeaderHeight + 3 * kSectionsRowHeight);
}


// The frame's close: ignored while a document opens; a cancelled save prompt keeps everything
// running; before start-up is complete an accepted close ends the process with code 1.
TEST(Quit, CloseIsIgnoredWhileOpeningAndCancelKeepsTheProgramRunning)
{
    velto::win32::UseHeadlessDisplay();
    NewEmptyDocument();
    gDocumentOpening = true;
    RequestQuit();
    EXPECT_EQ(gQuitting, 0);
    EXPECT_EQ(gQuitSequenceRuns, 0u);
    gDocumentOpening = false;

    gDocumentDirty = 1;
    SetSaveChangesAnswerProc([](ConstStr255Param, ConstStr255Param) -> SInt16 { return 2; });
    RequestQuit();
    EXPECT_EQ(gQuitting, 0);
    EXPECT_EQ(gQuitSequenceRuns, 0u);
    EXPECT_NE(gDocumentDirty, 0);
}

TEST(Quit, AcceptedCloseBeforeStartupCompleteEndsWithCode1)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            velto::win32::UseHeadlessDisplay();
            NewEmptyDocument();
            gStartupComplete = false;
            gDocumentDirty = 0;
            RequestQuit();
            std::exit(7);
        },
        testing::ExitedWithCode(1), "");
}
