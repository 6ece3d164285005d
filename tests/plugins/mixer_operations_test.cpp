// The mixer's channel operations on the start-up table (sixteen MIDI channels and the master):
// the value laws, mute and solo with the controller messages they send, fader groups, strip
// selection and moves, the search for an output's channel and the SysEx template's checksum.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "audio/AudioDriver.h"
#include "editors/sequence/EditTargets.h"
#include "midi/Engine.h"
#include "midi/InputPorts.h"
#include "midi/MidiClock.h"
#include "midi/MidiDevices.h"
#include "midi/MidiMessages.h"
#include "platform/winmm/WinMMControl.h"
#include "songdb/SongRecords.h"
#include "tests/midi/engine_fixture.h"
#include "midi/RecordBuffer.h"
#include "midi/Recording.h"
#include "audio/MixerValues.h"
#include "editors/sequence/AutomationLanes.h"
#include "media/media_services.h"
#include "plugins/PluginChains.h"
#include "shell/GainTable.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "plugins/MixerOperations.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/songdb/song_builder.h"

namespace {

struct Controller {
    UInt8 channel, controller, value;
    bool operator==(const Controller&) const = default;
};
std::vector<Controller> gControllers;

std::vector<std::array<UInt8, 3>> gOther;  // status, data 1 and the message's length

void RecordController(MidiMessage* m, UInt8)
{
    if ((m->data[0] & 0xF0) != 0xB0) gOther.push_back({m->data[0], m->data[1], m->length});
    // A controller goes out whole: status, number and value.
    if ((m->data[0] & 0xF0) == 0xB0 && m->length == 9) gControllers.push_back({UInt8(m->data[0] & 0x0F), m->data[1], m->data[2]});
}

// What channel `midi` received (every channel resends its fader when mutes are applied).
std::vector<Controller> SentOn(UInt8 midi)
{
    std::vector<Controller> out;
    for (const Controller& c : gControllers)
        if (c.channel == midi) out.push_back(c);
    return out;
}

void SetVolume(UInt32 index, SInt16 v) { SetChannelVolume(static_cast<SInt32>(index), v); }

class MixerOps : public testing::Test {
protected:
    void SetUp() override
    {
        ResetSongForTest();
        for (UInt32 i = 0; i < gMainChannelCount; ++i) {
            SetMixerLayerRoutine(i, 0, RecordController);
            MixerChannelAt(i)->faderController = 7;
            MixerChannelAt(i)->knobController = 10;
        }
        SetMasterVolume(127);
        gMixerPage = 0;
        gCurrentChannel = 0;
        gControllers.clear();
    }
    void TearDown() override
    {
        ClearMixerLayerRoutines();
        SetMasterVolume(127);
        DisposeMixerTable();
    }
    static void Click(UInt32 index, bool mute, bool alt = false)
    {
        gCurrentChannel = index;
        if (mute) ClickMute(alt);
        else ClickSolo(alt);
    }
    static bool On(UInt32 index) { return MixerChannelAt(index)->switches & kChannelOn; }
};

}  // namespace

TEST_F(MixerOps, FaderLawAndMasterLevels)
{
    struct Case {
        SInt32 set, stored, gain;
    } cases[] = {{127, 127, 32768}, {1, 1, 2}, {0, 0, 0}, {140, 140, 32768}, {-3, -3, 0}, {64, 64, 8321}};
    for (const Case& c : cases) {
        EXPECT_EQ(SetChannelVolume(4, c.set), std::clamp<SInt32>(c.set, 0, 127)) << c.set;
        EXPECT_EQ(GetChannelVolume(4), c.stored) << c.set;
        EXPECT_EQ(GetChannelGain(4), c.gain) << c.set;
    }
    // A gain goes back to the smallest volume that reaches it; gains beyond unity are clamped.
    SetChannelGain(4, 8321);
    EXPECT_EQ(GetChannelVolume(4), 64);
    SetChannelGain(4, 90000);
    EXPECT_EQ(GetChannelGain(4), 32768);
    EXPECT_EQ(GetChannelVolume(4), 127);

    struct Master {
        SInt16 volume;
        SInt32 level, midi;
    } masters[] = {{127, 4096, 4096}, {64, 1040, 2064}, {0, 0, 0}};
    for (const Master& m : masters) {
        SetMasterVolume(m.volume);
        EXPECT_EQ(gMasterLevel, m.level) << m.volume;
        EXPECT_EQ(gMasterGain, m.midi) << m.volume;
        EXPECT_EQ(GetChannelVolume(-1), m.volume);  // the master's own record holds it
    }
}

TEST_F(MixerOps, MutingAMidiChannelSendsItsFaderValue)
{
    SetVolume(2, 100);
    MixerChannelAt(3)->faderController = 11;
    SetVolume(3, 90);

    Click(2, true);
    EXPECT_FALSE(On(2));
    EXPECT_TRUE(MixerChannelAt(2)->options & kChannelMute);
    EXPECT_EQ(SentOn(2), (std::vector<Controller>{{2, 7, 0}}));
    gControllers.clear();
    Click(2, true);
    EXPECT_TRUE(On(2));
    EXPECT_EQ(SentOn(2), (std::vector<Controller>{{2, 7, 100}}));

    // A fader on another controller sends its value unchanged, muted or not.
    gControllers.clear();
    Click(3, true);
    EXPECT_FALSE(On(3));
    EXPECT_EQ(SentOn(3), (std::vector<Controller>{{3, 11, 90}}));

    // The master's volume scales what controller 7 sends.
    Click(3, true);
    gControllers.clear();
    gCurrentChannel = MasterChannelIndex();
    SetChannelLevel(64);
    EXPECT_EQ(SentOn(2), (std::vector<Controller>{{2, 7, 50}}));
}

TEST_F(MixerOps, SoloSilencesTheOthersAndAMuteClickThenSolos)
{
    Click(1, false);
    for (UInt32 i = 0; i < gMainChannelCount; ++i) EXPECT_EQ(On(i), i == 1) << i;
    EXPECT_EQ(SentOn(5), (std::vector<Controller>{{5, 7, 0}}));

    // While a channel is soloed a mute click solos the clicked channel instead.
    Click(4, true);
    EXPECT_FALSE(MixerChannelAt(4)->options & kChannelMute);
    EXPECT_TRUE(MixerChannelAt(4)->options & kChannelSolo);
    EXPECT_TRUE(On(4));
    EXPECT_TRUE(On(1));
    EXPECT_FALSE(On(5));

    // Alt with a solo click takes every solo off; a muted channel stays off.
    MixerChannelAt(6)->options |= kChannelMute;
    Click(0, false, true);
    EXPECT_EQ(CountSoloedChannels(), 0);
    for (UInt32 i = 0; i < gMainChannelCount; ++i) EXPECT_EQ(On(i), i != 6) << i;

    // The master's mute is mirrored in the automation switches and never soloes.
    Click(MasterChannelIndex(), true);
    EXPECT_TRUE(gMixerAutomationSwitches & 0x04);
    EXPECT_FALSE(On(MasterChannelIndex()));
    Click(MasterChannelIndex(), true);
    EXPECT_FALSE(gMixerAutomationSwitches & 0x04);
}

TEST_F(MixerOps, SendPagesAddressTheSends)
{
    gMixerPage = 2;
    gCurrentChannel = 3;
    MixerChannelAt(3)->sends[1].switches = kSendOn;
    SetChannelLevel(70);
    EXPECT_EQ(SInt16(MixerChannelAt(3)->sends[1].level), 70);
    EXPECT_EQ(SInt16(MixerChannelAt(3)->volume), 127);
    EXPECT_EQ(GetCurrentChannelVolume(true), 70);
    ClickMute(false);
    EXPECT_TRUE(MixerChannelAt(3)->sends[1].switches & kSendMute);
    EXPECT_FALSE(MixerChannelAt(3)->sends[1].switches & kSendOn);
    EXPECT_EQ(GetCurrentChannelVolume(true), 0);
    EXPECT_TRUE(On(3));  // the channel itself still plays
    const UInt8 pan = MixerChannelAt(3)->pan;
    SetChannelPan(20, false);
    EXPECT_EQ(MixerChannelAt(3)->sends[1].pan, 20);
    EXPECT_EQ(MixerChannelAt(3)->pan, pan);
}

TEST_F(MixerOps, GroupMovesKeepTheirSpacingThroughTheEnds)
{
    for (UInt32 i : {0u, 1u, 2u}) {
        gCurrentChannel = i;
        SelectCurrentChannel(true, false);
    }
    GroupSelectedChannels(false);
    RebuildGroupLinks();
    for (UInt32 i : {0u, 1u, 2u}) EXPECT_EQ(MixerChannelAt(i)->group, 1) << i;
    EXPECT_EQ(MixerChannelAt(0)->groupNext, 2);
    EXPECT_EQ(MixerChannelAt(1)->groupPrev, 1);
    EXPECT_EQ(MixerChannelAt(2)->groupNext, 0);
    EXPECT_EQ(FindFreeGroupNumber(), 2);

    SetVolume(0, 100);
    SetVolume(1, 80);
    SetVolume(2, 20);
    gCurrentChannel = 1;
    SetChannelLevel(10);  // delta -70: channel 2 goes to -50
    EXPECT_EQ(GetChannelVolume(0), 30);
    EXPECT_EQ(GetChannelVolume(2), -50);
    EXPECT_EQ(GetChannelGain(2), 0);
    EXPECT_EQ(SentOn(2).back(), (Controller{2, 7, 0}));
    SetChannelLevel(80);
    EXPECT_EQ(GetChannelVolume(0), 100);
    EXPECT_EQ(GetChannelVolume(2), 20);

    // An inverted member moves the other way; one linked by its output takes the value itself.
    MixerChannelAt(0)->switches |= kChannelGroupInverted;
    MixerChannelAt(2)->options |= kChannelLinkedByOutput;
    SetChannelLevel(90);
    EXPECT_EQ(GetChannelVolume(0), 90);
    EXPECT_EQ(GetChannelVolume(2), 90);
    // Pan is never shared.
    SetChannelPan(30, true);
    EXPECT_EQ(MixerChannelAt(1)->pan, 30);
    EXPECT_NE(MixerChannelAt(0)->pan, 30);
    EXPECT_EQ(SentOn(1).back(), (Controller{1, 10, 30}));

    // Leaving the group splices the chain; a last member alone is no group.
    gCurrentChannel = 1;
    UnlinkChannelFromGroup();
    EXPECT_EQ(MixerChannelAt(0)->groupNext, 3);
    EXPECT_EQ(MixerChannelAt(2)->groupPrev, 1);
    gCurrentChannel = 2;
    UnlinkChannelFromGroup();
    EXPECT_EQ(MixerChannelAt(0)->group, 0);

    for (UInt32 i = 0; i < 15; ++i) MixerChannelAt(i)->group = static_cast<UInt8>(i + 1);
    MixerChannelAt(15)->group = 0;
    EXPECT_EQ(FindFreeGroupNumber(), 16);
    for (UInt32 i = 0; i < 16; ++i) MixerChannelAt(i)->group = static_cast<UInt8>(i + 16);
    EXPECT_EQ(FindFreeGroupNumber(), 1);
    ASSERT_EQ(ResizeMixerTable(31), noErr);
    for (UInt32 i = 0; i < 31; ++i) MixerChannelAt(i)->group = static_cast<UInt8>(i + 1);
    EXPECT_EQ(FindFreeGroupNumber(), 32);
}

TEST_F(MixerOps, SelectionClicksAndShiftRanges)
{
    auto selected = [] {
        std::vector<UInt32> s;
        for (UInt32 i = 0; i < MixerRecordCount(); ++i)
            if (IsChannelSelected(i)) s.push_back(i);
        return s;
    };
    gCurrentChannel = 3;
    SelectCurrentChannel(false, false);
    gCurrentChannel = 5;
    SelectCurrentChannel(true, false);
    EXPECT_EQ(selected(), (std::vector<UInt32>{3, 5}));
    gCurrentChannel = 9;
    SelectCurrentChannel(false, false);
    EXPECT_EQ(selected(), (std::vector<UInt32>{9}));
    gCurrentChannel = 6;
    ExtendChannelSelection();
    EXPECT_EQ(selected(), (std::vector<UInt32>{6, 7, 8, 9}));
    gCurrentChannel = 500;  // beyond the master
    SelectCurrentChannel(true, false);
    EXPECT_EQ(gCurrentChannel, MasterChannelIndex());
    EXPECT_FALSE(DeselectAllChannels(true, false));
    EXPECT_TRUE(DeselectAllChannels(false, false));
    EXPECT_FALSE(DeselectAllChannels(false, false));

    gCurrentChannel = 2;
    SelectCurrentChannel(false, false);
    SetStripVisibility(5, true);
    EXPECT_TRUE(MixerChannelAt(2)->hidden);
    EXPECT_EQ(SInt32(UInt16(MixerChannelAt(3)->stripPosition)), 2);
    SetStripVisibility(1, false);
    EXPECT_FALSE(MixerChannelAt(2)->hidden);
}

TEST_F(MixerOps, AMovedStripTakesItsTracksAlong)
{
    SelectTrackRecord(0);
    BindTrackToMixerChannel(5);
    gCurrentTrackNumber = 1;
    ASSERT_TRUE(CreateTrackRecord());
    RegisterTrackNumber();
    BindTrackToMixerChannel(2);
    SetVolume(5, 55);
    auto channelOf = [](UInt16 n) { return GetTrackMixerChannelForLayer(GetNthTrackRecord(n), 0); };

    MoveChannelStrip(5, 1, true);
    EXPECT_EQ(GetChannelVolume(1), 55);
    EXPECT_EQ(MixerChannelAt(1)->layerChannel[0], 5);
    EXPECT_EQ(MixerChannelAt(2)->layerChannel[0], 1);
    EXPECT_EQ(channelOf(0), 1);
    EXPECT_EQ(channelOf(1), 3);
    // Its send routine moved with it.
    gControllers.clear();
    gCurrentChannel = 1;
    SendFaderMove();
    EXPECT_EQ(gControllers, (std::vector<Controller>{{5, 7, 55}}));

    // Without renumbering the tracks keep their indexes.
    MoveChannelStrip(1, 5, false);
    EXPECT_EQ(GetChannelVolume(5), 55);
    EXPECT_EQ(channelOf(0), 1);
}

TEST_F(MixerOps, MirroredTrackMutesSilenceTheirChannel)
{
    SelectTrackRecord(0);
    BindTrackToMixerChannel(5);
    SetVolume(5, 100);
    TrackRecord* t = GetNthTrackRecord(0);
    EXPECT_FALSE(MirrorTrackSwitchesOnMixer());  // nothing changed
    t->playFlags |= kTrackMute;
    EXPECT_TRUE(MirrorTrackSwitchesOnMixer());
    EXPECT_FALSE(On(5));
    EXPECT_EQ(SentOn(5), (std::vector<Controller>{{5, 7, 0}}));
    t->playFlags &= static_cast<UInt8>(~kTrackMute);
    t->playFlags |= kTrackSolo;
    gControllers.clear();
    EXPECT_TRUE(MirrorTrackSwitchesOnMixer());
    EXPECT_TRUE(On(5));
    EXPECT_FALSE(On(4));  // the soloed track's channel is the only one on
    EXPECT_EQ(SentOn(5), (std::vector<Controller>{{5, 7, 100}}));
}

TEST_F(MixerOps, MatchingAnOutputScoresKindPortAndChannel)
{
    // Channels 0..4 on chosen outputs; the rest have no output in use.
    struct Out {
        UInt8 kind, port, channel, mask;
    } outs[] = {{22, 0, 0, 1}, {22, 1, 3, 1}, {22, 1, 4, 1}, {22, 2, 5, 0}, {23, 2, 5, 1}};
    for (UInt32 i = 0; i < gMainChannelCount; ++i) MixerChannelAt(i)->layerMask = 0;
    for (UInt32 i = 0; i < std::size(outs); ++i) {
        MixerChannel* c = MixerChannelAt(i);
        c->layerPortKind[0] = outs[i].kind;
        c->layerPort[0] = outs[i].port;
        c->layerChannel[0] = outs[i].channel;
        c->layerMask = outs[i].mask;
    }
    struct Case {
        UInt8 kind, port, channel, bit;
        bool exact;
        SInt32 want;
    } cases[] = {
        {22, 1, 4, 0, false, 2},   // exactly channel 2
        {22, 1, 4, 0, true, 2},
        {22, 1, 9, 0, false, 1},   // same port: the earlier of two equal scores
        {22, 1, 9, 0, true, -1},   // no exact match
        {22, 2, 5, 0, false, 0},   // channel 3's layer is off; the same kind beats port and channel
        {23, 2, 5, 0, true, 4},
        {23, 0, 0, 0, false, 4},   // same kind 8 beats related kind, port and channel 4+2+1
        {17, 2, 5, 0, false, 4},   // related kinds: port and channel decide
        {kPortAudioDriverId, 2, 5, 0, false, -1},  // an audio driver's output: no MIDI channel
        {11, 2, 5, 0, false, -1},  // "no output" matches only itself
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchMixerChannel(c.kind, c.port, c.channel, c.bit, c.exact, false), c.want)
            << int(c.kind) << "/" << int(c.port) << "/" << int(c.channel) << (c.exact ? " exact" : "");
    // A switch bit other than 0 passes the channels that have it over.
    MixerChannelAt(2)->switches |= kChannelRemovalMark;
    EXPECT_EQ(FindMixerChannelExcluding(22, 1, 4, 4), 1);
    EXPECT_EQ(FindMixerChannelForOutput(22, 1, 4, 0), 2);
}

TEST_F(MixerOps, UndoingAMixerChangeBringsTheMasterLevelsBack)
{
    ResetUndoTask();
    ASSERT_TRUE(DoUndoableTimeEdit(BeginInsertUndo));  // keeps the mixer as it was
    gCurrentChannel = MasterChannelIndex();
    SetChannelLevel(64);
    ASSERT_EQ(gMasterLevel, 1040);
    UndoCommand();
    EXPECT_EQ(GetChannelVolume(-1), 127);
    EXPECT_EQ(gMasterVolume, 127);
    EXPECT_EQ(gMasterLevel, 4096);
    EXPECT_EQ(gMasterGain, 4096);
    ResetUndoTask();
}

TEST_F(MixerOps, ASnapshotPutsTheChannelsValuesIntoTheSelectedTracks)
{
    // Track 1 bound to channel 5; track 2 unbound on the first port, where channels 0..15 play.
    SelectTrackRecord(0);
    BindTrackToMixerChannel(5);
    gCurrentTrackNumber = 1;
    ASSERT_TRUE(CreateTrackRecord());
    RegisterTrackNumber();
    TrackRecord* second = gCurrentTrack;
    second->portKind = MixerChannelAt(0)->layerPortKind[0];
    second->portChannel = MixerChannelAt(0)->layerPort[0];
    SetVolume(5, 90);
    MixerChannelAt(5)->pan = 20;
    auto controllersOf = [](UInt16 n) {
        std::vector<std::array<int, 4>> out;  // tick, channel, controller, value
        SelectTrackRecord(n);
        for (SeqEvent* e = GetTrackEvents(); e && EventSize(e) && UInt32(e->tick) != 0; e = NextEventPtr(e))
            if ((e->status & 0xF0) == 0xB0) out.push_back({int(UInt32(e->tick)), e->status & 15, e->data[0], e->data[1]});
        return out;
    };
    const size_t before = controllersOf(1).size();
    auto selectOnly = [](UInt8 number) {
        TrackSetClear(gTrackSelection);
        TrackSetAdd(gTrackSelection, number);
        gTrackSelection.first = gTrackSelection.last = number;
    };
    selectOnly(GetNthTrackRecord(0)->number);
    SetTimeSelection(480, 960);
    gControllers.clear();
    ASSERT_TRUE(SnapshotMixerChannels());
    EXPECT_EQ(controllersOf(0), (std::vector<std::array<int, 4>>{{480, 5, 7, 90}, {480, 5, 10, 20}}));
    EXPECT_EQ(controllersOf(1).size(), before);  // not selected
    EXPECT_EQ(SentOn(5), (std::vector<Controller>{{5, 7, 90}, {5, 10, 20}}));
    UndoCommand();
    EXPECT_TRUE(controllersOf(0).empty());

    // The unbound track takes every channel on its port: sixteen volumes and pans.
    selectOnly(GetNthTrackRecord(1)->number);
    ASSERT_TRUE(SnapshotMixerChannels());
    EXPECT_EQ(controllersOf(1).size(), before + 32);
    ResetUndoTask();

    // An audio track on its strip takes the strip's volume and pan as mix automation points at
    // the selection start.
    SelectTrackRecord(1);
    TrackRecord* audio = gCurrentTrack;
    audio->kind = 1;
    BindTrackToMixerChannel(5);
    ASSERT_NE(EnsureTrackAudioState(audio), nullptr);
    selectOnly(audio->number);
    ASSERT_TRUE(SnapshotMixerChannels());
    SelectTrackRecord(1);
    Handle list = GetBlockSlot(gCurrentTrack->audio.get(), kAudioStateAutomation);
    ASSERT_NE(list, nullptr);
    const auto* points = reinterpret_cast<const AutomationRecord*>(*list);
    const UInt32 at = static_cast<UInt32>(TickToAutomationFrame(480, AutomationRate(gCurrentTrack->audio.get())));
    ASSERT_GE(GetHandleSize(list), static_cast<Size>(3 * sizeof(AutomationRecord)));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(points[i].time, at);
        EXPECT_EQ(points[i].level, GainTable[90]);
        EXPECT_EQ(points[i].pan, 20);
    }
    EXPECT_EQ(points[0].type + points[1].type, kAutomationVolume + kAutomationPan);
    ResetUndoTask();
}

// A fader click links the channels that play on the very same output and controller: they move
// with the clicked one to its value. With Ctrl a channel joins (or leaves) the group of the
// channel clicked before it.
TEST_F(MixerOps, AFaderClickLinksTheChannelsOnItsOutput)
{
    MixerChannel* two = MixerChannelAt(2);
    for (UInt32 i : {3u, 6u, 7u}) {
        MixerChannelAt(i)->layerChannel[0] = two->layerChannel[0];
        MixerChannelAt(i)->layerPort[0] = two->layerPort[0];
        MixerChannelAt(i)->layerPortKind[0] = two->layerPortKind[0];
    }
    MixerChannelAt(6)->faderController = 11;       // another controller
    MixerChannelAt(7)->controlSwitches |= 0x08;    // a fader that sends SysEx
    MixerChannelAt(7)->faderSysEx.set(NewHandleClear(64));
    gCurrentChannel = 2;
    LinkSameOutputChannels(false);
    EXPECT_NE(two->group, 0);
    EXPECT_EQ(MixerChannelAt(3)->group, two->group);
    EXPECT_EQ(MixerChannelAt(6)->group, 0);
    EXPECT_EQ(MixerChannelAt(7)->group, 0);
    EXPECT_TRUE(two->options & kChannelLinkedByOutput);
    EXPECT_TRUE(MixerChannelAt(3)->options & kChannelLinkedByOutput);
    SetVolume(2, 50);
    SetVolume(3, 80);
    gCurrentChannel = 2;
    SetChannelLevel(100);
    EXPECT_EQ(GetChannelVolume(3), 100) << "a member on the same output takes the value";

    // Ctrl: channel 11 joins the group of channel 9, clicked before it; again, it leaves.
    for (bool joins : {true, false}) {
        gCurrentChannel = 9;
        LinkSameOutputChannels(false);
        gCurrentChannel = 11;
        LinkSameOutputChannels(true);
        EXPECT_EQ(MixerChannelAt(11)->group != 0 && MixerChannelAt(11)->group == MixerChannelAt(9)->group, joins);
    }
    EXPECT_FALSE(MixerChannelAt(11)->options & kChannelLinkedByOutput);
}

// While a recording runs, a MIDI channel's fader, knob and program moves are recorded like
// messages played in, into the armed track that plays on the channel's output; mutes are not,
// and nothing is handed over while no recording runs.
TEST_F(MixerOps, MovesWhileRecordingReachTheArmedTrackThatPlaysOnTheChannel)
{
    EnsureMidiInputPorts();
    MidiInputPort* port = FirstInputPort();
    ASSERT_NE(port, nullptr);
    auto queued = [&] {
        std::vector<std::array<UInt32, 4>> out;  // tick, status, data 1, data 2
        InputEvent e;
        while (port->ring.Read(&e)) out.push_back({e.tick, e.status, e.data1, e.data2});
        return out;
    };
    queued();
    SelectTrackRecord(0);
    TrackRecord* t = gCurrentTrack;
    t->playFlags &= static_cast<UInt8>(~kTrackBound);
    t->portKind = MixerChannelAt(5)->layerPortKind[0];
    t->portChannel = MixerChannelAt(5)->layerPort[0];
    t->flags |= kTrackArmed;
    const UInt8 status = static_cast<UInt8>(0xB0 | MixerChannelAt(5)->layerChannel[0]);
    gCurrentTick.store(500);
    gCurrentChannel = 5;
    SetChannelLevel(90);
    EXPECT_TRUE(queued().empty()) << "no recording runs";

    gRecordFlags |= kRecordStartedBit;
    SetChannelLevel(91);
    SetChannelPan(30, true);
    SendProgramChange(4);
    ClickMute(false);
    t->flags &= static_cast<UInt8>(~kTrackArmed);
    SetChannelLevel(92);  // no armed track plays on it now
    gRecordFlags &= ~kRecordStartedBit;
    EXPECT_EQ(queued(), (std::vector<std::array<UInt32, 4>>{
                            {500, status, 7, 91}, {500, status, 10, 30}, {500, UInt32(0xC0 | (status & 15)), 4, 0}}));
    gCurrentTick.store(0);
}

TEST_F(MixerOps, LayerChannelsAndProgramChanges)
{
    gCurrentChannel = 4;
    SetLayerChannel(0, 9);
    EXPECT_EQ(MixerChannelAt(4)->layerChannel[0], 9);
    EXPECT_TRUE(gControllers.empty());  // stopped: nothing to release
    gTransportRunning = 1;
    SetLayerChannel(0, 40);  // a MIDI port has sixteen channels
    gTransportRunning = 0;
    EXPECT_EQ(MixerChannelAt(4)->layerChannel[0], 15);
    EXPECT_EQ(gControllers, (std::vector<Controller>{{9, 64, 0}}));

    gOther.clear();
    MixerChannelAt(4)->options |= kChannelProgramsFromOne;
    SendProgramChange(1);
    EXPECT_EQ(MixerChannelAt(4)->program, 0);
    EXPECT_EQ(gOther, (std::vector<std::array<UInt8, 3>>{{0xCF, 0, 8}}));
    SendProgramChange(0);  // none: kept, not sent
    EXPECT_EQ(MixerChannelAt(4)->program, 255);
    EXPECT_EQ(gOther.size(), 1u);
}

TEST(MixerSysEx, TemplateIsFilledAndItsChecksumClosesTheSum)
{
    // The bytes after F0 of a message whose checksum covers bytes 4..8.
    UInt8 m[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x00, 0xF7};
    FillSysExTemplate(m, 10, 0, 127, 100, 8, 2, 9, 6);
    EXPECT_EQ(m[7], 100);
    EXPECT_EQ(m[1], 6);
    EXPECT_EQ((m[4] + m[5] + m[6] + m[7] + m[8]) % 128, 0);
    EXPECT_EQ(m[8], 93);
    // Scaled between low and high, rounded; a sum already closed gives checksum 0.
    UInt8 n[] = {0x41, 0x10, 0x42, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF7};
    FillSysExTemplate(n, 10, 10, 20, 64, 6, 0, 9, 0);
    EXPECT_EQ(n[5], 15);
    n[5] = 0;
    FillSysExTemplate(n, 10, 0, 0, 0, 0, 0, 9, 0);
    EXPECT_EQ(n[8], 0);
}

namespace {

namespace mm = velto::winmm;

// A SysEx template as a song keeps it: an event of the song's SysEx form whose data is the
// message after F0, with the low and high scale values, then the value's, the channel's and
// the checksum's place (counting F0 as 0) where an event keeps its name.
Handle SysExTemplate(const std::vector<UInt8>& message, UInt8 low, UInt8 high, SInt32 valueAt, SInt32 channelAt,
                     SInt32 checksumAt)
{
    const UInt32 n = static_cast<UInt32>(message.size());
    Handle h = NewHandleClear(static_cast<Size>(SysExEventSize(n)));
    auto* e = reinterpret_cast<SysExEventHeader*>(*h);
    e->tick = 1;
    e->status = 0x40;
    e->size = SysExEventSize(n);
    e->dataLength = n;
    UInt8* p = reinterpret_cast<UInt8*>(*h);
    p[14] = low;
    p[15] = high;
    const SInt32 at[3] = {valueAt, channelAt, checksumAt};
    std::memcpy(p + 16, at, sizeof at);
    std::memcpy(p + sizeof(SysExEventHeader), message.data(), n);
    return h;
}

}  // namespace

// A fader and a knob that send SysEx send their templates, filled for the value with the
// channel and a closing checksum, through the channel's first output, and no controller.
TEST(MixerSysEx, AFaderWithATemplateSendsItFilledInsteadOfItsController)
{
    mm::MidiConfig config;
    config.backend = mm::MidiBackend::None;
    config.loopbackPairs = 1;
    ASSERT_EQ(mm::ConfigureMidi(config), MMSYSERR_NOERROR);
    ASSERT_TRUE(mm::SetTimerManualMode(true));
    ResetEngineForTest();
    ResetSongForTest();
    InitMidiDevices();
    mm::ClearLoopbackReceived(0);
    MixerChannel* c = MixerChannelAt(4);
    SetMixerLayerRoutine(4, 0, SendToMidiPort);
    c->layerPort[0] = 0;
    c->layerChannel[0] = 6;
    // The value at byte 8, the channel at byte 2, the checksum of bytes 5..9 at byte 9.
    c->faderSysEx.set(SysExTemplate({0x41, 0x00, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x00, 0xF7}, 0, 127, 8, 2, 9));
    c->knobSysEx.set(SysExTemplate({0x43, 0x10, 0x4C, 0x00, 0xF7}, 0, 127, 4, 0, 0));
    c->controlSwitches |= 0x08 | 0x04;
    gCurrentChannel = 4;
    gMixerPage = 0;
    SetChannelLevel(100);
    SetChannelPan(30, true);
    mm::FlushMidiCallbacks();
    // The device layer sends a SysEx as its F0 and then the rest.
    std::vector<std::vector<BYTE>> heard;
    for (const auto& m : mm::LoopbackReceived(0)) {
        if (!heard.empty() && heard.back() == std::vector<BYTE>{0xF0}) heard.back().insert(heard.back().end(), m.bytes.begin(), m.bytes.end());
        else heard.push_back(m.bytes);
    }
    ASSERT_EQ(heard.size(), 2u) << "the two templates and no controller";
    EXPECT_EQ(heard[0], (std::vector<BYTE>{0xF0, 0x41, 0x06, 0x42, 0x12, 0x40, 0x00, 0x7F, 100, 93, 0xF7}));
    EXPECT_EQ((heard[0][5] + heard[0][6] + heard[0][7] + heard[0][8] + heard[0][9]) % 128, 0);
    EXPECT_EQ(heard[1], (std::vector<BYTE>{0xF0, 0x43, 0x10, 0x4C, 30, 0xF7}));
    ClearMixerLayerRoutines();
    DisposeMixerTable();
    ShutDownClock();
    CloseMidiOutputs();
    mm::ShutdownMidi();
    mm::SetTimerManualMode(false);
}
