// Track output routing without a display: the port menu's items and names, channel records made
// for outputs, the controller map, a track's output assignment, and the output dialogs run over
// the program's own templates.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "midi/Engine.h"
#include "midi/MidiDevices.h"
#include "midi/MidiMessages.h"
#include "midi/InputPorts.h"
#include "midi/MixerChannels.h"
#include "midi/OutputDialogs.h"
#include "midi/OutputRouting.h"
#include "midi/PortMenu.h"
#include "plugins/PluginInstance.h"
#include "plugins/PluginTable.h"
#include "midi/Scheduler.h"
#include "midi/ThruRouting.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/WinDialogs.h"
#include "platform/win32/Windows.h"
#include "plugins/MixerOperations.h"
#include "shell/AppGlobals.h"
#include "songdb/MixerTable.h"
#include "songdb/ProgramNames.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/midi/engine_fixture.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;

namespace {

using Answer = std::function<void(HWND, UINT)>;

void Dispatch(HWND dialog, UINT id, void* data) { (*static_cast<Answer*>(data))(dialog, id); }

void Press(HWND dialog, int button) { SendDlgItemMessageA(dialog, button, BM_CLICK, 0, 0); }

// A combo row chosen as the user would: the selection and the notification.
void ChooseComboRow(HWND dialog, int combo, int row)
{
    SendDlgItemMessageA(dialog, combo, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(combo, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dialog, combo)));
}

std::string Name(const MixerChannel* c) { return std::string(reinterpret_cast<const char*>(c->name + 1), c->name[0]); }

class Routing : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        fs::path app = velto::test::TestHome() / "velto";
        { std::FILE* f = std::fopen(app.c_str(), "wb"); if (f) std::fclose(f); }
        fs::copy_file(velto::test::BinDir() / "velto.#res", app.string() + ".#res", fs::copy_options::overwrite_existing);
        FSSpec spec{};
        NativePathNameToFSSpec(app.c_str(), &spec, 0);
        fork_ = FSpOpenResFile(&spec, fsRdPerm);
        ASSERT_NE(fork_, kResFileNotOpened);
        gAppResFile = fork_;
        ASSERT_TRUE(OpenLoopbackMidi(3));
        AllocateMixerTable();
        LockMixerTable();
        RebuildOutputRouting();
        velto::win32::SetModalDialogHook(Dispatch, &answer_);
    }
    void TearDown() override
    {
        velto::win32::SetModalDialogHook(nullptr, nullptr);
        gTransportRunning = 0;
        CloseLoopbackMidi();
        if (fork_ != kResFileNotOpened) CloseResFile(fork_);
    }
    // Runs `run` with `answer` for each modal dialog; the ids of the dialogs shown.
    std::vector<UINT> Run(const std::function<void()>& run, Answer answer)
    {
        std::vector<UINT> shown;
        answer_ = [&](HWND d, UINT id) {
            shown.push_back(id);
            answer(d, id);
        };
        run();
        return shown;
    }
    Answer answer_;
    ResFileRefNum fork_ = kResFileNotOpened;
};

// The plug-in instruments of the song follow the audio ports in the menus that offer them (not
// the metronome's entry); each maps to port kind 20 and its id, and back.
TEST_F(Routing, ThePortMenuOffersThePluginInstruments)
{
    PluginInstance first{}, second{}, metronome{};
    PluginSlotOwner owner;
    SInt32 id = 3;
    ASSERT_EQ(RegisterPluginInstance(&first, &id, owner), noErr);
    id = 7;
    ASSERT_EQ(RegisterPluginInstance(&second, &id, owner), noErr);
    id = kMetronomePluginId;
    ASSERT_EQ(RegisterPluginInstance(&metronome, &id, owner), noErr);
    for (UInt8 options : {kPortMenuMainChannel, kPortMenuLayers}) {
        gPortMenuOptions = options;
        std::vector<int> ids;
        for (int i = 0; i < CountPortMenuItems(); ++i) {
            UInt8 kind = 0, port = 0;
            ASSERT_TRUE(PortMenuItemToPort(i, nullptr, &kind, &port));
            if (kind != kPortKindPlugin) continue;
            ids.push_back(port);
            gChosenPortKind = kind;
            gChosenPort = port;
            EXPECT_EQ(FindPortMenuItem(), i);
        }
        const std::vector<int> expected = (options & kPortMenuPlugins) ? std::vector<int>{3, 7} : std::vector<int>{};
        EXPECT_EQ(ids, expected) << int(options);
    }
    DisposePluginTable();
}

// The pair of every item maps back to the item, under every option set the dialogs use.
TEST_F(Routing, EveryPortMenuItemMapsToItsPortAndBack)
{
    for (UInt8 options : {kPortMenuLayers, kPortMenuOutputRows, kPortMenuAudioOnly, kPortMenuMainChannel, kPortMenuWithMovie}) {
        gPortMenuOptions = options;
        const int n = CountPortMenuItems();
        for (int i = 0; i < n; ++i) {
            UInt8 kind = 0, port = 0;
            std::string name;
            ASSERT_TRUE(PortMenuItemToPort(i, &name, &kind, &port)) << int(options) << " item " << i;
            gChosenPortKind = kind;
            gChosenPort = port;
            EXPECT_EQ(FindPortMenuItem(), i) << int(options) << " " << name;
        }
        UInt8 kind = 9, port = 9;
        std::string name;
        EXPECT_FALSE(PortMenuItemToPort(n, &name, &kind, &port));
        EXPECT_EQ(name, "Error");
        EXPECT_EQ(kind, 0);
    }
    // Off first, then the three MIDI ports by name; "Movie" after them.
    gPortMenuOptions = kPortMenuWithMovie;
    std::string name;
    UInt8 kind, port;
    PortMenuItemToPort(0, &name, &kind, &port);
    EXPECT_EQ(name, "Off");
    PortMenuItemToPort(2, &name, &kind, &port);
    EXPECT_EQ(kind, kPortKindMidiDevice);
    EXPECT_EQ(port, 1);
    EXPECT_EQ(name, GetPortName(kPortKindMidiDevice, 1, true));
    EXPECT_FALSE(name.empty());
    gChosenPortKind = kPortKindMovie;
    PortMenuItemToPort(FindPortMenuItem(), &name, &kind, &port);
    EXPECT_EQ(name, "Movie");
}

TEST_F(Routing, AMissingMidiPortIsListedOnlyWhenAskedFor)
{
    MidiOutPort* table = GetMidiPortTable();
    ASSERT_NE(table, nullptr);
    // The second device went away: the table keeps its entry, closed.
    std::memset(table[1].handle, 0xFF, 4);
    gPortMenuOptions = kPortMenuLayers;
    EXPECT_EQ(CountPortMenuItems(), 1 + 2);
    gPortMenuOptions = kPortMenuLayers | kPortMenuMissing;
    EXPECT_EQ(CountPortMenuItems(), 1 + 3);
}

TEST_F(Routing, PortNames)
{
    struct Case {
        UInt8 kind, port;
        bool longForm;
        const char* name;
    };
    for (const Case& c : {Case{12, 0, true, "SampleCell"}, Case{12, 0, false, "SC"}, Case{12, 2, true, "SampleCell3"},
                          Case{2, 3, true, "[Modem C3]"}, Case{2, 3, false, "[M C3]"}, Case{5, 0, true, "[Internal]"},
                          Case{15, 1, true, "Digidesign2"}, Case{23, 1, true, "Audio2"}, Case{127, 0, true, "Movie"},
                          Case{11, 0, true, "Off"}, Case{99, 0, true, "Off"}})
        EXPECT_EQ(GetPortName(c.kind, c.port, c.longForm), c.name) << int(c.kind) << "/" << int(c.port);
}

TEST_F(Routing, ChannelRecordsAreNamedAfterTheirOutputAndChannel)
{
    MixerChannel c;
    InitMixerChannel(&c, 2, kPortKindMidiDevice, 1, "My Synth Module", 0);
    EXPECT_EQ(Name(&c), "My Synth Mod-3");
    InitMixerChannel(&c, 0, kPortKindMidiDevice, 1, "Bass--  ", 0);
    EXPECT_EQ(Name(&c), "Bass-1");
    // A plug-in's long name keeps its first and last six characters.
    InitMixerChannel(&c, 4, kPortKindPlugin, 3, "Abcdefghijklmnopqrstuvwxyz", 0);
    EXPECT_EQ(Name(&c), "Abcdefuvwxyz-5");
    // Without a name, the port's short name.
    InitMixerChannel(&c, 17, kPortKindMidiDevice, 2, nullptr, 0);
    EXPECT_EQ(c.layerChannel[0], 1);
    EXPECT_EQ(Name(&c), GetPortShortName(kPortKindMidiDevice, 2).substr(0, 12) + "-2");
    EXPECT_EQ(c.layerMask, 1);
    InitMixerChannel(&c, 0, kPortKindOff, 0, "Silent", 0);
    EXPECT_EQ(c.layerMask, 0);
    // Program numbers count from 1 when the names in use count them so.
    EXPECT_FALSE(c.options & kChannelProgramsFromOne);
    gCurrentSetOptions = kSetNumbersFrom1;
    InitMixerChannel(&c, 0, kPortKindMidiDevice, 0, nullptr, 0);
    EXPECT_TRUE(c.options & kChannelProgramsFromOne);
    gCurrentSetOptions = 0;
}

TEST_F(Routing, FirstFreeChannelAndChannelsMadeFromTheMidiPorts)
{
    // The start-up table plays the sixteen channels of the first port.
    EXPECT_EQ(FirstFreeChannelOnPort(kPortKindMidiDevice, 0), 16);
    EXPECT_EQ(FirstFreeChannelOnPort(kPortKindMidiDevice, 1), 0);
    ASSERT_EQ(MakeMixerChannelsForMidiPorts(false), noErr);
    ASSERT_EQ(gMainChannelCount, 48u);
    EXPECT_EQ(MixerChannelAt(16)->layerPort[0], 1);
    EXPECT_EQ(MixerChannelAt(16)->layerChannel[0], 0);
    EXPECT_EQ(Name(MixerChannelAt(47)), GetPortShortName(kPortKindMidiDevice, 2).substr(0, 12) + "-16");
    // The master is still last.
    EXPECT_EQ(MasterChannelIndex(), 48u);
}

TEST_F(Routing, IncomingVolumeMovesTheLowestChannelOnItsPortAndChannel)
{
    gMixerAutomationSwitches = 1;
    // Channels 3 and 5 both on port 0, MIDI channel 2.
    MixerChannelAt(5)->layerChannel[0] = 2;
    RebuildMixerChannelMap();
    auto controller = [](UInt8 kind, UInt8 port, UInt8 status, UInt8 number, UInt8 value, bool* send) {
        MidiMessage m;
        m.data[0] = status, m.data[1] = number, m.data[2] = value;
        *send = RouteControllerToMixer(kind, port, status, &m);
        return m.data[2];
    };
    bool send = false;
    controller(kPortKindMidiDevice, 0, 0xB2, 7, 90, &send);
    EXPECT_TRUE(send);
    EXPECT_EQ(MixerChannelAt(2)->pendingVolume, 90);
    EXPECT_TRUE(MixerChannelAt(2)->options & kChannelPendingVolume);
    EXPECT_EQ(MixerChannelAt(5)->pendingVolume, 0);
    // The assigned controller (pan) keeps its value with bit 7 set.
    controller(kPortKindMidiDevice, 0, 0xB2, 10, 30, &send);
    EXPECT_EQ(MixerChannelAt(2)->pendingPan, 128 + 30);
    // Unmapped: a controller nobody answers, another port, kinds beyond the map.
    for (auto [kind, port, status, number] : {std::tuple<UInt8, UInt8, UInt8, UInt8>{kPortKindMidiDevice, 0, 0xB2, 1},
                                              {kPortKindMidiDevice, 1, 0xB0, 7}, {127, 0, 0xB0, 7}, {31, 0, 0xB0, 7}}) {
        EXPECT_EQ(controller(kind, port, status, number, 64, &send), 64);
        EXPECT_TRUE(send);
    }
    // A channel that is off swallows its controllers; so does every mapped one while automation
    // playback is off.
    MixerChannelAt(2)->switches &= static_cast<UInt8>(~kChannelOn);
    controller(kPortKindMidiDevice, 0, 0xB2, 7, 50, &send);
    EXPECT_FALSE(send);
    MixerChannelAt(2)->switches |= kChannelOn;
    gMixerAutomationSwitches = 0;
    controller(kPortKindMidiDevice, 0, 0xB0, 7, 50, &send);
    EXPECT_FALSE(send);
}

TEST_F(Routing, ATrackTakesOneChannelOrAddsAndDropsLayers)
{
    TrackRecord* t = AddTrack(0, 0);
    ASSERT_NE(t, nullptr);
    auto layers = [&] {
        std::vector<int> v;
        for (int n = 0; n < t->layerCount; ++n) v.push_back(t->outputLayers[n] >> 8);
        return v;
    };
    AssignTrackOutput(3, false);
    EXPECT_TRUE(t->playFlags & kTrackBound);
    EXPECT_EQ(layers(), (std::vector<int>{3}));
    AssignTrackOutput(5, true);
    AssignTrackOutput(7, true);
    EXPECT_EQ(layers(), (std::vector<int>{3, 5, 7}));
    // Shift-choosing a layer that is there takes it out; the later ones close up.
    AssignTrackOutput(5, true);
    EXPECT_EQ(layers(), (std::vector<int>{3, 7}));
    for (int c = 8; c < 16; ++c) AssignTrackOutput(c, true);
    EXPECT_EQ(t->layerCount, 8);  // a ninth is ignored
    AssignTrackOutput(2, false);
    AssignTrackOutput(2, true);
    EXPECT_EQ(t->layerCount, 0);
    EXPECT_EQ(t->outputLayers[0] >> 8, 2);  // the channel stays recorded in the first slot
    AssignTrackOutput(-1, false);
    EXPECT_FALSE(t->playFlags & kTrackBound);
    // A layer beyond a table cut down is repaired to the last main channel.
    AssignTrackOutput(12, false);
    ASSERT_EQ(ResizeMixerTable(10), noErr);
    UpdateTrackOutputBinding();
    EXPECT_EQ(t->outputLayers[0] >> 8, 9);
}

TEST_F(Routing, DefineOutputKeepsItsFieldsInRangeAndCancelChangesNothing)
{
    MixerChannel* c = MixerChannelAt(4);
    auto shown = Run([&] { EXPECT_TRUE(RunDefineOutputDialog(c, 4, true)); }, [](HWND d, UINT) {
        EXPECT_EQ(GetDlgItemInt(d, 10, nullptr, FALSE), 5u);
        char text[16] = {};
        GetDlgItemTextA(d, 11, text, sizeof text);
        EXPECT_STREQ(text, "--");
        // Programs from 1: typing 1 stores program 0. A bend range of 1 holds the depth to 100.
        CheckDlgButton(d, 13, BST_CHECKED);
        SetDlgItemTextA(d, 11, "1");
        SetDlgItemInt(d, 16, 1, FALSE);
        SetDlgItemInt(d, 25, 150, FALSE);
        SetDlgItemInt(d, 10, 17, FALSE);  // beyond a MIDI port's 16 channels
        SetDlgItemTextA(d, 4, "Lead");
        ChooseComboRow(d, 6, 3);           // Off, then the ports: the third port
        Press(d, IDOK);
    });
    EXPECT_EQ(shown, std::vector<UINT>{508});
    EXPECT_EQ(c->program, 0);
    EXPECT_EQ(c->bendRange, 1);
    EXPECT_EQ(GetChannelVibrato(c).depth, 100);
    EXPECT_EQ(GetChannelVibrato(c).resetFlags & 0x83, 0x83);  // the first use's choice
    EXPECT_EQ(c->layerChannel[0], 15);
    EXPECT_EQ(Name(c), "Lead");
    EXPECT_EQ(c->layerPort[0], 2);
    EXPECT_EQ(GetMixerLayerRoutine(4, 0), GetPortSendRoutine(kPortKindMidiDevice));
    // A program field showing "--" is no program; Cancel keeps the record as it was.
    MixerChannel before;
    std::memcpy(&before, c, sizeof before);
    Run([&] { EXPECT_FALSE(RunDefineOutputDialog(c, 4, true)); }, [](HWND d, UINT) {
        SetDlgItemTextA(d, 4, "Other");
        Press(d, IDCANCEL);
    });
    EXPECT_EQ(std::memcmp(&before, c, sizeof before), 0);
    EXPECT_EQ(ParseProgramField("--", true), -1);
    EXPECT_EQ(ParseProgramField("128", true), 127);
    EXPECT_EQ(FormatProgramField(0, true), "1");
}

TEST_F(Routing, EditPortMovesATrackToAnotherPortReleasingSustainWhilePlaying)
{
    TrackRecord* t = AddTrack(0, 0);
    ASSERT_NE(t, nullptr);
    t->midiChannel = 5;
    SetTrackSendRoutine(t, RecordSend);
    gTransportRunning = 1;
    gSent.clear();
    auto shown = Run([&] { EXPECT_TRUE(RunEditPortDialog()); }, [](HWND d, UINT) {
        ChooseComboRow(d, 3, 2);  // Off, port 1, port 2
        Press(d, IDOK);
    });
    gTransportRunning = 0;
    EXPECT_EQ(shown, std::vector<UINT>{529});
    EXPECT_EQ(t->portKind, kPortKindMidiDevice);
    EXPECT_EQ(t->portChannel, 1);
    EXPECT_EQ(t->midiChannel, 0);
    ASSERT_EQ(gSent.size(), 16u);
    for (int ch = 0; ch < 16; ++ch) {
        EXPECT_EQ(gSent[ch].data[0], 0xB0 | ch);
        EXPECT_EQ(gSent[ch].data[1], 64);
        EXPECT_EQ(gSent[ch].data[2], 0);
        EXPECT_EQ(gSent[ch].port, 0);
    }
    // A movie track gets the movie port without the dialog.
    t->kind = 2;
    shown = Run([&] { EXPECT_TRUE(RunEditPortDialog()); }, [](HWND d, UINT) { Press(d, IDCANCEL); });
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(t->portKind, kPortKindMovie);
}

TEST_F(Routing, ModifyOutputsAddsChannelsOnAPortOrRemakesThemFromTheMidiSetup)
{
    TrackRecord* t = AddTrack(0, 0);
    ASSERT_NE(t, nullptr);
    BindTrackToMixerChannel(3);
    SInt32 result = 0;
    auto shown = Run([&] { result = RunModifyOutputsDialog(kPortKindMidiDevice, 1); }, [](HWND d, UINT) {
        // Opened with a port: "Add", the first row on that port from its first free channel.
        EXPECT_EQ(IsDlgButtonChecked(d, 7), BST_CHECKED);
        EXPECT_EQ(GetDlgItemInt(d, 14, nullptr, FALSE), 1u);
        SetDlgItemInt(d, 12, 2, FALSE);
        SetDlgItemInt(d, 14, 5, FALSE);
        SetDlgItemTextA(d, 13, "Pads");
        Press(d, IDOK);
    });
    EXPECT_EQ(shown, std::vector<UINT>{137});
    EXPECT_EQ(result, 17);
    ASSERT_EQ(gMainChannelCount, 18u);
    EXPECT_EQ(Name(MixerChannelAt(16)), "Pads-5");
    EXPECT_EQ(Name(MixerChannelAt(17)), "Pads-6");
    EXPECT_EQ(MixerChannelAt(17)->layerPort[0], 1);
    EXPECT_EQ(MixerChannelAt(17)->layerChannel[0], 5);

    // From the MIDI setup: a channel for each channel of the three ports; the track keeps its
    // port and channel.
    Run([&] { RunModifyOutputsDialog(kPortKindOff, 0); }, [](HWND d, UINT) {
        CheckDlgButton(d, 7, BST_UNCHECKED);
        CheckDlgButton(d, 8, BST_CHECKED);
        Press(d, IDOK);
    });
    EXPECT_EQ(gMainChannelCount, 48u);
    const MixerChannel* bound = MixerChannelAt(static_cast<UInt32>(GetTrackMixerChannelForLayer(t, 0)));
    EXPECT_EQ(bound->layerPort[0], 0);
    EXPECT_EQ(bound->layerChannel[0], 3);
}

// What the dialog keeps lives in the master's record (and two globals for the first row's
// port): shown again as stored, also above what a masked field would show, and left as it was
// by Cancel.
TEST_F(Routing, ModifyOutputsKeepsItsRowsInTheMastersRecord)
{
    Run([&] { RunModifyOutputsDialog(kPortKindOff, 0); }, [](HWND d, UINT) {
        ChooseComboRow(d, 4, 2);  // row 2 on the third port
        SetDlgItemInt(d, 12, 0, FALSE);
        SetDlgItemInt(d, 15, 33, FALSE);
        SetDlgItemInt(d, 17, 10, FALSE);
        CheckDlgButton(d, 9, BST_UNCHECKED);
        Press(d, IDOK);
    });
    ASSERT_EQ(gMainChannelCount, 16u + 33u);
    EXPECT_EQ(MixerChannelAt(16)->layerPort[0], 2);
    EXPECT_EQ(MixerChannelAt(16)->layerChannel[0], 9);
    const MixerChannel* master = MixerChannelAt(MasterChannelIndex());
    EXPECT_EQ(master->layerPortKind[1], kPortKindMidiDevice);
    EXPECT_EQ(master->layerPort[1], 2);
    EXPECT_EQ(master->layerChannel[2], 33);
    EXPECT_EQ(master->layerChannel[3], 9);
    EXPECT_EQ(gModifyOutputsFlags, 0x20);  // "Add", only row 2 on
    EXPECT_EQ(Name(master), "Master");

    MixerChannel before;
    std::memcpy(&before, master, sizeof before);
    Run([&] { RunModifyOutputsDialog(kPortKindOff, 0); }, [](HWND d, UINT) {
        EXPECT_EQ(IsDlgButtonChecked(d, 10), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(d, 9), BST_UNCHECKED);
        EXPECT_EQ(GetDlgItemInt(d, 15, nullptr, FALSE), 33u);
        EXPECT_EQ(GetDlgItemInt(d, 17, nullptr, FALSE), 10u);
        EXPECT_EQ(SendDlgItemMessageA(d, 4, CB_GETCURSEL, 0, 0), 2);  // the rows list no "Off"
        SetDlgItemInt(d, 15, 5, FALSE);
        Press(d, IDCANCEL);
    });
    EXPECT_EQ(std::memcmp(&before, MixerChannelAt(MasterChannelIndex()), sizeof before), 0);
    EXPECT_EQ(gMainChannelCount, 49u);
}

// The aux count of the dialog is applied: busses are made before the master, named, and taken
// away again from the last; the master stays last with its volume.
TEST_F(Routing, ModifyOutputsSetsTheAuxBusCount)
{
    SetMasterVolume(100);
    auto withAux = [&](UInt32 n) {
        Run([&] { RunModifyOutputsDialog(kPortKindOff, 0); }, [n](HWND d, UINT) {
            CheckDlgButton(d, 9, BST_UNCHECKED);
            SetDlgItemInt(d, 33, n, FALSE);
            Press(d, IDOK);
        });
    };
    withAux(3);
    ASSERT_EQ(gAuxChannelCount, 3u);
    ASSERT_EQ(gMainChannelCount, 16u);
    for (UInt32 i = 0; i < 3; ++i) {
        const MixerChannel* bus = MixerChannelAt(16 + i);
        EXPECT_EQ(Name(bus), "Aux " + std::to_string(i + 1));
        EXPECT_EQ(bus->switches & (kChannelOn | kChannelAuxBus), kChannelOn | kChannelAuxBus);
        EXPECT_EQ(bus->volume, 0);
        EXPECT_EQ(bus->pan, 64);
    }
    EXPECT_EQ(MasterChannelIndex(), 19u);
    EXPECT_EQ(Name(MixerChannelAt(19)), "Master");
    EXPECT_EQ(GetChannelVolume(-1), 100);
    // A bus that stays keeps its own level; beyond eight the field is held at eight.
    SetChannelVolume(16, 90);
    withAux(1);
    EXPECT_EQ(gAuxChannelCount, 1u);
    EXPECT_EQ(MixerChannelAt(16)->volume, 90);
    EXPECT_EQ(Name(MixerChannelAt(17)), "Master");
    EXPECT_EQ(GetChannelVolume(-1), 100);
    withAux(12);
    EXPECT_EQ(gAuxChannelCount, 8u);
    // The table reads back the same counts from its records; Undo gives back the one bus.
    CountMixerChannels();
    EXPECT_EQ(gAuxChannelCount, 8u);
    EXPECT_EQ(gMainChannelCount, 16u);
    ASSERT_TRUE(CanUndo());
    UndoCommand();
    EXPECT_EQ(gAuxChannelCount, 1u);
    EXPECT_EQ(MixerChannelAt(16)->volume, 90);
    EXPECT_EQ(Name(MixerChannelAt(17)), "Master");
}

// Remaking the outputs from the MIDI setup replaces the MIDI channels only: an instrument's
// channel stays as it was set, and every track stays on its port and channel, thru with it.
TEST_F(Routing, ReflectingTheMidiSetupKeepsTheInstrumentChannels)
{
    PluginInstance plugin{};
    PluginSlotOwner owner;
    SInt32 id = 5;
    ASSERT_EQ(RegisterPluginInstance(&plugin, &id, owner), noErr);
    MixerChannel instrument;
    InitMixerChannel(&instrument, 0, kPortKindPlugin, 5, "Synth", 0);
    ASSERT_EQ(AddMixerChannel(&instrument), noErr);
    const UInt32 synth = gMainChannelCount - 1;
    SetChannelVolume(static_cast<SInt32>(synth), 77);
    ASSERT_NE(AddTrack(0, 0), nullptr);
    ASSERT_NE(AddTrack(1, 0), nullptr);
    SelectTrackNumber(0);
    BindTrackToMixerChannel(3);
    SelectTrackNumber(1);
    BindTrackToMixerChannel(synth);
    // Track 0 is armed: thru follows it onto its channel.
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) GetNthTrackRecord(i)->flags &= static_cast<UInt8>(~kTrackArmed);
    GetTrackRecordByNumber(0)->flags |= kTrackArmed;
    SetAutomaticMidiThru(true);
    EnsureMidiInputPorts();
    RouteThruToArmedTracks();
    ASSERT_EQ(NthInputPort(0)->thru.mixerChannel, 3);
    Run([&] { RunModifyOutputsDialog(kPortKindOff, 0); }, [](HWND d, UINT) {
        CheckDlgButton(d, 7, BST_UNCHECKED);
        CheckDlgButton(d, 8, BST_CHECKED);
        Press(d, IDOK);
    });
    ASSERT_EQ(gMainChannelCount, 1u + 48u);
    EXPECT_EQ(MixerChannelAt(0)->layerPortKind[0], kPortKindPlugin);
    EXPECT_EQ(MixerChannelAt(0)->volume, 77);
    EXPECT_EQ(Name(MixerChannelAt(0)), "Synth-1");
    EXPECT_EQ(MixerChannelAt(1)->layerPortKind[0], kPortKindMidiDevice);
    const TrackRecord* t = GetTrackRecordByNumber(0);
    const TrackRecord* u = GetTrackRecordByNumber(1);
    ASSERT_TRUE(t && u);
    EXPECT_TRUE(t->playFlags & kTrackBound);
    const MixerChannel* a = MixerChannelAt(static_cast<UInt32>(GetTrackMixerChannelForLayer(t, 0)));
    EXPECT_EQ(a->layerPortKind[0], kPortKindMidiDevice);
    EXPECT_EQ(a->layerPort[0], 0);
    EXPECT_EQ(a->layerChannel[0], 3);
    EXPECT_EQ(GetTrackMixerChannelForLayer(u, 0), 0);
    EXPECT_EQ(NthInputPort(0)->thru.mixerChannel, GetTrackMixerChannelForLayer(t, 0));
    EXPECT_EQ(gModifyOutputsFlags & 0x80, 0x80);
    SetAutomaticMidiThru(false);
    DisposePluginTable();
}

// "Multichannel Output..." makes a channel for the track's output with the start channel the
// user gives, binds the track to it alone as a multichannel output, and defines that same
// channel again the next time; choosing a channel from the menu makes it a one-channel output.
TEST_F(Routing, AMultichannelOutputIsMadeForTheTrackAndDefinedAgain)
{
    TrackRecord* t = AddTrack(5, 1);
    ASSERT_NE(t, nullptr);
    t->midiChannel = 2;
    std::vector<std::string> titles;
    auto answer = [&](HWND d, UINT) {
        char text[64] = {};
        GetWindowTextA(d, text, sizeof text);
        titles.push_back(text);
        GetDlgItemTextA(d, 30, text, sizeof text);
        EXPECT_STREQ(text, "Start Channel");
        EXPECT_EQ(GetDlgItemInt(d, 10, nullptr, FALSE), titles.size() == 1 ? 3u : 5u);
        SetDlgItemInt(d, 10, 5, FALSE);
        SetDlgItemTextA(d, 4, "Drums");
        Press(d, IDOK);
    };
    Run([&] { EXPECT_TRUE(RunMultichannelOutput()); }, answer);
    ASSERT_EQ(gMainChannelCount, 17u);
    t = GetTrackRecordByNumber(5);
    EXPECT_TRUE(t->playFlags & kTrackBound);
    EXPECT_TRUE(t->outputOptions & kTrackMultichannel);
    EXPECT_EQ(t->layerCount, 1);
    EXPECT_EQ(GetTrackMixerChannelForLayer(t, 0), 16);
    const MixerChannel* c = MixerChannelAt(16);
    EXPECT_EQ(Name(c), "Drums");
    EXPECT_EQ(c->layerPort[0], 1);
    EXPECT_EQ(c->layerChannel[0], 4);
    EXPECT_EQ(GetMixerLayerRoutine(16, 0), GetPortSendRoutine(kPortKindMidiDevice));
    Run([&] { EXPECT_TRUE(RunMultichannelOutput()); }, answer);
    EXPECT_EQ(gMainChannelCount, 17u);
    EXPECT_EQ(titles, (std::vector<std::string>{"Define Multichannel Output", "Define Multichannel Output"}));
    // Cancel changes nothing; a channel from the menu plays on one channel again.
    Run([&] { EXPECT_FALSE(RunMultichannelOutput()); }, [](HWND d, UINT) { Press(d, IDCANCEL); });
    EXPECT_EQ(gMainChannelCount, 17u);
    AssignTrackOutput(3, false);
    t = GetTrackRecordByNumber(5);
    EXPECT_FALSE(t->outputOptions & kTrackMultichannel);
}

// The Layers dialog sets each output layer's port and channel and the channel's name; a typed
// channel beyond sixteen is held there; Cancel puts every layer, the name and the map back. A
// channel on an instrument has no layers to set.
TEST_F(Routing, TheLayersDialogSetsAChannelsLayersAndCancelPutsThemBack)
{
    gCurrentChannel = 4;
    const UInt32 rebuilds = gMixerMapRebuilds;
    auto shown = Run([&] { EXPECT_EQ(RunLayersDialog(), noErr); }, [](HWND d, UINT) {
        char text[32] = {};
        GetDlgItemTextA(d, 33, text, sizeof text);
        EXPECT_EQ(std::string(text), Name(MixerChannelAt(4)));
        EXPECT_EQ(SendDlgItemMessageA(d, 3, CB_GETCURSEL, 0, 0), 1);  // layer 1 on the first port
        EXPECT_EQ(SendDlgItemMessageA(d, 4, CB_GETCURSEL, 0, 0), 0);  // layer 2 "Off"
        EXPECT_EQ(GetDlgItemInt(d, 11, nullptr, FALSE), 5u);
        ChooseComboRow(d, 4, 3);  // Off, then the ports: the third
        SetDlgItemInt(d, 12, 20, FALSE);
        SetDlgItemTextA(d, 33, "Strings");
        Press(d, IDOK);
    });
    EXPECT_EQ(shown, std::vector<UINT>{132});
    const MixerChannel* c = MixerChannelAt(4);
    EXPECT_EQ(c->layerMask, 0x03);
    EXPECT_EQ(c->layerPort[1], 2);
    EXPECT_EQ(c->layerChannel[1], 15);
    EXPECT_EQ(Name(c), "Strings");
    EXPECT_EQ(GetMixerLayerRoutine(4, 1), GetPortSendRoutine(kPortKindMidiDevice));
    EXPECT_GT(gMixerMapRebuilds, rebuilds);

    MixerChannel before;
    std::memcpy(&before, c, sizeof before);
    Run([&] { EXPECT_EQ(RunLayersDialog(), noErr); }, [](HWND d, UINT) {
        ChooseComboRow(d, 3, 0);  // layer 1 "Off"
        ChooseComboRow(d, 5, 1);  // layer 3 on the first port
        SetDlgItemTextA(d, 33, "Other");
        Press(d, IDCANCEL);
    });
    EXPECT_EQ(std::memcmp(&before, MixerChannelAt(4), sizeof before), 0);
    EXPECT_EQ(GetMixerLayerRoutine(4, 2), nullptr);
    EXPECT_EQ(GetMixerLayerRoutine(4, 0), GetPortSendRoutine(kPortKindMidiDevice));

    MixerChannelAt(4)->layerPortKind[0] = kPortKindPlugin;
    shown = Run([&] { EXPECT_EQ(RunLayersDialog(), -9874); }, [](HWND d, UINT) { Press(d, IDOK); });
    EXPECT_TRUE(shown.empty());
}

// Group Outputs over the selected channels: a cross-faded group alternates its members'
// polarity, the options follow the action chosen, and ungrouping or a polarity touches only the
// selected channels. Each choice is kept for the next time.
TEST_F(Routing, GroupOutputsGroupsUngroupsAndSetsThePolarityOfTheSelectedChannels)
{
    for (UInt32 i = 0; i < gMainChannelCount; ++i) MixerChannelAt(i)->switches &= static_cast<UInt8>(~kChannelSelected);
    for (UInt32 i : {2u, 4u, 6u}) MixerChannelAt(i)->switches |= kChannelSelected;
    auto enabled = [](HWND d, int item) { return IsWindowEnabled(GetDlgItem(d, item)) != FALSE; };
    auto shown = Run([&] { RunGroupOutputsDialog(); }, [&](HWND d, UINT) {
        EXPECT_EQ(IsDlgButtonChecked(d, 3), BST_CHECKED);
        EXPECT_TRUE(enabled(d, 6) && enabled(d, 7));
        EXPECT_FALSE(enabled(d, 8) || enabled(d, 9));
        Press(d, 5);
        EXPECT_FALSE(enabled(d, 6) || enabled(d, 7));
        EXPECT_TRUE(enabled(d, 8) && enabled(d, 9));
        Press(d, 3);
        Press(d, 7);
        Press(d, IDOK);
    });
    EXPECT_EQ(shown, std::vector<UINT>{138});
    const UInt8 group = MixerChannelAt(2)->group;
    EXPECT_NE(group, 0);
    std::vector<int> inverted;
    for (UInt32 i = 0; i < 8; ++i) {
        EXPECT_EQ(MixerChannelAt(i)->group, (i == 2 || i == 4 || i == 6) ? group : 0) << i;
        if (MixerChannelAt(i)->switches & kChannelGroupInverted) inverted.push_back(static_cast<int>(i));
    }
    EXPECT_EQ(inverted, std::vector<int>{4});
    EXPECT_EQ(gGroupOutputsFlags, kGroupOutputsPositive);  // Group, Cross Fade

    // Negative polarity on channel 2 alone, then channel 4 leaves the group.
    MixerChannelAt(4)->switches &= static_cast<UInt8>(~kChannelSelected);
    MixerChannelAt(6)->switches &= static_cast<UInt8>(~kChannelSelected);
    Run([&] { RunGroupOutputsDialog(); }, [&](HWND d, UINT) {
        Press(d, 5);
        Press(d, 9);
        Press(d, IDOK);
    });
    EXPECT_TRUE(MixerChannelAt(2)->switches & kChannelGroupInverted);
    EXPECT_FALSE(MixerChannelAt(6)->switches & kChannelGroupInverted);
    MixerChannelAt(2)->switches &= static_cast<UInt8>(~kChannelSelected);
    MixerChannelAt(4)->switches |= kChannelSelected;
    Run([&] { RunGroupOutputsDialog(); }, [&](HWND d, UINT) {
        EXPECT_EQ(IsDlgButtonChecked(d, 5), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(d, 9), BST_CHECKED);
        Press(d, 4);
        Press(d, IDOK);
    });
    EXPECT_EQ(MixerChannelAt(4)->group, 0);
    EXPECT_EQ(MixerChannelAt(2)->group, group);
    EXPECT_EQ(MixerChannelAt(6)->group, group);
    // 2 and 6 are linked to each other now.
    const MixerChannel* a = MixerChannelAt(2);
    const MixerChannel* b = MixerChannelAt(6);
    EXPECT_TRUE((a->groupNext == 7 && b->groupPrev == 3) || (a->groupPrev == 7 && b->groupNext == 3));
}

}  // namespace
