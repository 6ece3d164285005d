// The track players' loop records, sub-sections entered at a start inside them, tracks bound
// to mixer channels, the master volume, and fast forward.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

#include "audio/AudioDriver.h"
#include "audio/EngineChannel.h"
#include "audio/engine_services.h"
#include "editors/drums/DrumSets.h"
#include "editors/sequence/EditorRedraw.h"
#include "midi/MidiClock.h"
#include "midi/MidiMessages.h"
#include "midi/OutputDialogs.h"
#include "midi/OutputRouting.h"
#include "midi/PitchLfo.h"
#include "midi/PlayProcedures.h"
#include "midi/Scheduler.h"
#include "midi/Transport.h"
#include "midi/Engine.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/ToolboxTesting.h"
#include "plugins/MixerOperations.h"
#include "songdb/MixerTable.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLoops.h"
#include "tests/midi/engine_fixture.h"

namespace {

class Players : public testing::Test {
protected:
    void SetUp() override { ResetEngineForTest(); }
    void TearDown() override
    {
        DisposeMixerTable();
        SetMasterVolume(127);
        gEngineChannelCount = 0;
    }
};

// Plays the engine's section from `start` until `end` and gives the ticks of the note-ons.
std::vector<SInt32> NoteOnTicks(SInt32 start, SInt32 end)
{
    UseCurrentSectionForPlayback();
    ResetTrackPlayers(gEnginePlaySection, start);
    gSent.clear();
    gCurrentTick.store(start);
    SequencerTick();
    while (gCurrentTick.load() < end) AdvanceClock();
    std::vector<SInt32> ticks;
    for (const Sent& s : gSent)
        if ((s.data[0] & 0xF0) == 0x90 && s.data[2] != 0) ticks.push_back(s.tick);
    return ticks;
}

// A loop list of the given records (start, end, limit) for the current track.
Handle MakeLoops(std::initializer_list<std::array<SInt32, 3>> records, SInt32 total, UInt32 count = ~0u)
{
    const Size size = static_cast<Size>(sizeof(LoopList) + sizeof(LoopRecord) * (records.size() + 1));
    Handle h = NewHandleClear(size);
    auto* header = reinterpret_cast<LoopList*>(*h);
    header->count = count == ~0u ? static_cast<UInt32>(records.size()) : count;
    header->savedLength = total;
    auto* r = reinterpret_cast<LoopRecord*>(header + 1);
    for (const auto& rec : records) {
        r->start = rec[0];
        r->end = rec[1];
        r->count = rec[2];
        ++r;
    }
    return h;
}

TrackRecord* LoopedTrack(Handle loops)
{
    TrackRecord* t = AddTrack(0, 0);
    for (SInt32 tick : {1, 50, 100, 200, 300}) AddNote(tick, 0, static_cast<UInt8>(40 + tick % 80), 100, 5);
    SetTrackSendRoutine(t, RecordSend);
    t->playFlags |= kTrackLooped;
    t->lengthTicks = 1000;
    t->loops.set(loops);
    return t;
}

}  // namespace

TEST_F(Players, LoopRecordsRepeatTheirStretchThenTheTrackGoesOn)
{
    struct Case {
        const char* what;
        SInt32 start, end, limit, total, from;
        std::vector<SInt32> want;
    };
    const std::vector<Case> cases = {
        // Three plays of 1..96: the repeats cover the track's own events at 100 and 200, which
        // stay silent; from the resume tick (289) the track plays its own events again.
        {"three plays", 1, 97, 3, 1000, 1, {1, 50, 97, 146, 193, 242, 300}},
        // A start inside the second repeat finds its place in the loop.
        {"start inside a repeat", 1, 97, 3, 1000, 150, {193, 242, 300}},
        // An endless loop repeats up to the track's length, the last pass cut short there.
        {"endless", 1, 97, 0, 300, 1, {1, 50, 97, 146, 193, 242, 289}},
        // A loop later in the track: its events before the loop play once.
        {"later loop", 50, 150, 2, 1000, 1, {1, 50, 100, 150, 200, 300}},
    };
    for (const Case& c : cases) {
        ResetEngineForTest();
        LoopedTrack(MakeLoops({{c.start, c.end, c.limit}}, c.total));
        EXPECT_EQ(NoteOnTicks(c.from, 400), c.want) << c.what;
    }
}

TEST_F(Players, DamagedLoopListsNeitherOverreadNorHang)
{
    // A count beyond the block is cut to the block: the one record plays, and the track ends at
    // its length. A stretch of no length ends the list, so the track loops as a whole.
    for (int damage = 0; damage < 2; ++damage) {
        ResetEngineForTest();
        Handle loops = damage == 0 ? MakeLoops({{1, 97, 2}}, 251, 1000000) : MakeLoops({{60, 60, 2}}, 251);
        TrackRecord* t = LoopedTrack(loops);
        t->lengthTicks = 251;  // as a whole it repeats 1..250
        const std::vector<SInt32> want = damage == 0 ? std::vector<SInt32>{1, 50, 97, 146, 200}
                                                     : std::vector<SInt32>{1, 50, 100, 200, 251, 300};
        EXPECT_EQ(NoteOnTicks(1, 340), want) << damage;
    }
}

TEST_F(Players, AdvanceTrackLoopMovesToTheNextRecord)
{
    TrackRecord* t = LoopedTrack(MakeLoops({{10, 20, 2}, {100, 150, 1}}, 1000));
    MapTickThroughLoops(t, 1);
    EXPECT_EQ(t->lengthTicks, 20);
    auto* loops = reinterpret_cast<LoopList*>(*t->loops.get());
    SInt32 counter = -1;
    // The second play of the first stretch starts at its start, from its first event.
    SeqEvent* cursor = AdvanceTrackLoop(loops, t, &counter);
    EXPECT_EQ(counter, 10);
    EXPECT_EQ(cursor ? SInt32(cursor->tick) : -1, 50);
    // Its last play done: on at its resume tick (30), up to the next record's end.
    cursor = AdvanceTrackLoop(loops, t, &counter);
    EXPECT_EQ(counter, 30);
    EXPECT_EQ(cursor ? SInt32(cursor->tick) : -1, 50);
    EXPECT_EQ(t->lengthTicks, 150);
    EXPECT_EQ(UInt32(loops->current), 1u);
    // After the last record the track plays to its whole length.
    AdvanceTrackLoop(loops, t, &counter);
    EXPECT_EQ(counter, 150);
    EXPECT_EQ(t->lengthTicks, 1000);
    // Frozen loops stay where they are.
    t->playFlags |= kTrackSilenced;
    EXPECT_EQ(AdvanceTrackLoop(loops, t, &counter), nullptr);
    EXPECT_EQ(counter, 0);
}

namespace {

// A sub-section of one track with notes at its ticks 1 and 30, played by a section-play event
// of the main track at tick 10 for 40 ticks, `bars` bars into the sub-section.
struct SubSectionSong {
    Handle sub = nullptr;
    Handle events = nullptr;
    TrackRecord* subTrack = nullptr;

    explicit SubSectionSong(UInt8 bars)
    {
        sub = NewHandleClear(kSectionHeaderSize + kTrackRecordSize);
        auto* sh = reinterpret_cast<SectionHeader*>(*sub);
        sh->trackCount = 1;
        sh->ticksPerBeat = 384;
        sh->beatsPerBar = 4;
        subTrack = reinterpret_cast<TrackRecord*>(*sub + kSectionHeaderSize);
        subTrack->length = static_cast<SInt16>(kTrackRecordSize);
        subTrack->playFlags = kTrackAudible;
        subTrack->lengthTicks = 0x7FFFFFF0;
        events = NewHandleClear(2 * sizeof(SeqEvent) + 4);
        auto* ev = reinterpret_cast<SeqEvent*>(*events);
        for (int i = 0; i < 2; ++i) {
            ev[i].tick = i == 0 ? 1u : 30u;
            ev[i].status = 0x92;
            ev[i].data[0] = static_cast<UInt8>(70 + i);
            ev[i].data[1] = 90;
            ev[i].data[5] = 1;
            SetNoteDuration(&ev[i], 5);
        }
        subTrack->events.set(events);
        SetTrackSendRoutine(subTrack, RecordSend);

        AddTrack(0, 0);
        SetSubSectionCount(1);
        TrackRecord* t = gCurrentTrack;
        TrackSubSections(t)[0].section.set(sub);
        AddNote(10, 0, 60, 100, 40);
        SeqEvent* e = reinterpret_cast<SeqEvent*>(*t->events.get());
        e->status = 0x50;
        e->data[0] = e->data[1] = 0;  // sub-section 0, shifted left by 2
        e->data[2] = bars;            // the start offset into it, in bars
        e->data[4] = 0;
        SetTrackSendRoutine(t, RecordSend);
    }
    ~SubSectionSong()
    {
        ClearPlayingSubSections();
        TrackSubSections(gCurrentTrack)[0].section.clear();  // the test owns the sub-section
        subTrack->events.clear();
        DisposeHandle(events);
        DisposeHandle(sub);
    }
};

}  // namespace

TEST_F(Players, SubSectionsActiveAtTheStartAreEntered)
{
    SubSectionSong song(0);
    struct Case {
        SInt32 start;
        std::vector<SInt32> want;
        UInt32 playingAtStart;
    };
    for (const Case& c : std::vector<Case>{{1, {10, 39}, 0}, {20, {39}, 1}, {39, {39}, 1}, {45, {}, 1}, {50, {}, 0}}) {
        UseCurrentSectionForPlayback();
        ResetTrackPlayers(gEnginePlaySection, c.start);
        EXPECT_EQ(CountPlayingSubSections(), c.playingAtStart) << c.start;
        EXPECT_EQ(NoteOnTicks(c.start, 80), c.want) << c.start;
        EXPECT_EQ(CountPlayingSubSections(), 0u) << c.start;  // gone at tick 50
    }
    // Entered late or triggered, it plays up to tick 49 and is gone at tick 50.
    for (SInt32 start : {1, 20}) {
        UseCurrentSectionForPlayback();
        ResetTrackPlayers(gEnginePlaySection, start);
        gCurrentTick.store(start);
        SequencerTick();
        while (gCurrentTick.load() < 49) AdvanceClock();
        EXPECT_EQ(CountPlayingSubSections(), 1u) << start;
        AdvanceClock();
        EXPECT_EQ(CountPlayingSubSections(), 0u) << start;
    }
}

TEST_F(Players, AnOffsetOfWholeLoopsIntoALoopedSubSectionStartsAtItsTop)
{
    // The sub-section's track loops every bar (length 1537): one bar into it is its tick 1 again,
    // as it would be had it played that bar.
    SubSectionSong song(1);
    song.subTrack->playFlags |= kTrackLooped;
    song.subTrack->lengthTicks = 1537;
    EXPECT_EQ(NoteOnTicks(1, 80), (std::vector<SInt32>{10, 39}));
}

namespace {

// A mixer of `main` main channels and the master.
MixerChannel* MakeMixer(UInt32 main)
{
    DisposeMixerTable();
    gMixerTable = NewHandleClear(static_cast<Size>((main + 1) * kMixerChannelSize));
    CountMixerChannels();
    return MixerChannelAt(0);
}

void SetLayer(UInt32 channel, int layer, UInt8 kind, UInt8 port, UInt8 midiChannel)
{
    MixerChannel* rec = MixerChannelAt(channel);
    rec->layerMask |= static_cast<UInt8>(1u << layer);
    rec->layerPortKind[layer] = kind;
    rec->layerPort[layer] = port;
    rec->layerChannel[layer] = midiChannel;
    SetMixerLayerRoutine(channel, layer, RecordSend);
}

void AppendEvent(std::vector<unsigned char>& list, SInt32 tick, UInt8 status, UInt8 d1, UInt8 d2)
{
    SeqEvent e{};
    e.tick = static_cast<UInt32>(tick);
    e.status = status;
    e.data[0] = d1;
    e.data[1] = d2;
    if ((status & 0xF0) == 0x90) {
        e.data[5] = 1;
        SetNoteDuration(&e, 3);
    }
    const size_t size = (status & 0xF0) < 0xA0 ? 14 : 8;
    const auto* p = reinterpret_cast<const unsigned char*>(&e);
    list.insert(list.end(), p, p + size);
}

}  // namespace

TEST_F(Players, BoundTracksPlayOnTheLayersOfTheirChannels)
{
    MakeMixer(2);
    SetLayer(1, 0, kPortKindMidiDevice, 4, 3);
    SetLayer(1, 2, kPortKindMidiDevice, 6, 5);
    MixerChannelAt(1)->layerPortKind[1] = kPortKindMidiDevice;  // layer 1 is set up but not in use

    TrackRecord* t = AddTrack(0, 9);
    SetTrackSendRoutine(t, RecordSend);
    t->playFlags |= kTrackBound;
    t->layerCount = 2;
    t->outputLayers[0] = 1 << 8;
    t->outputLayers[1] = 0xFFFF;
    std::vector<unsigned char> list;
    AppendEvent(list, 1, 0x90, 60, 100);
    AppendEvent(list, 2, 0xC0, 12, 0);
    AppendEvent(list, 3, 0xB0, 0, 1);
    AppendEvent(list, 3, 0xB0, 32, 5);
    list.insert(list.end(), 4, 0);
    Handle events = NewHandle(static_cast<Size>(list.size()));
    std::memcpy(*events, list.data(), list.size());
    DisposeHandle(t->events.get());
    t->events.set(events);

    NoteOnTicks(1, 10);
    std::vector<std::array<int, 4>> got;  // port, status, data 1, tick
    for (const Sent& s : gSent) got.push_back({s.port, s.data[0], s.data[1], s.tick});
    const std::vector<std::array<int, 4>> want = {
        {4, 0x93, 60, 1}, {6, 0x95, 60, 1},  // the note on both layers in use, on their channels
        {4, 0xC3, 12, 2},                    // the program change on layer 0 only
        {4, 0xB3, 0, 3},  {6, 0xB5, 0, 3},  {4, 0xB3, 32, 3}, {6, 0xB5, 32, 3},
        {6, 0x85, 60, 4}, {4, 0x83, 60, 4},  // the note-offs, the later one first
    };
    EXPECT_EQ(got, want);
    const MixerChannel* rec = MixerChannelAt(1);
    EXPECT_EQ(rec->program, 12);
    EXPECT_EQ(SInt16(rec->bankReceived), (1 << 7) | 5);
    EXPECT_EQ(rec->controlSwitches & (kChannelBankLsbReceived | kChannelBankMsbReceived),
              kChannelBankLsbReceived | kChannelBankMsbReceived);
}

namespace {

// A track bound to main channel 1 holding the given events (tick, status, data 1, data 2).
void AddBoundTrack(const std::vector<std::array<int, 4>>& events, UInt16 options)
{
    TrackRecord* t = AddTrack(0, 9);
    SetTrackSendRoutine(t, RecordSend);
    t->playFlags |= kTrackBound;
    t->layerCount = 1;
    t->outputLayers[0] = 1 << 8;
    t->outputOptions = options;
    std::vector<unsigned char> list;
    for (const auto& e : events)
        AppendEvent(list, e[0], static_cast<UInt8>(e[1]), static_cast<UInt8>(e[2]), static_cast<UInt8>(e[3]));
    list.insert(list.end(), 4, 0);
    Handle h = NewHandle(static_cast<Size>(list.size()));
    std::memcpy(*h, list.data(), list.size());
    DisposeHandle(t->events.get());
    t->events.set(h);
}

// What the section sends from its start but the note-offs (port, status, data 1, data 2).
std::vector<std::array<int, 4>> PlaySends()
{
    NoteOnTicks(1, 10);
    std::vector<std::array<int, 4>> got;
    for (const Sent& s : gSent)
        if ((s.data[0] & 0xF0) != 0x80) got.push_back({s.port, s.data[0], s.data[1], s.data[2]});
    return got;
}

}  // namespace

// A bound track's volume and its channel's assigned controller move the channel they reach:
// volume goes out scaled by the master volume, the channel keeps what the track sent; with
// automation playback off both stay in the mixer. Other controllers pass as they are.
TEST_F(Players, BoundTracksVolumeAndPanMoveTheirMixerChannel)
{
    MakeMixer(2);
    SetLayer(1, 0, kPortKindMidiDevice, 4, 3);
    MixerChannel* rec = MixerChannelAt(1);
    rec->switches = kChannelOn;
    rec->faderController = 7;
    rec->knobController = 10;
    RebuildMixerChannelMap();
    SetMasterVolume(64);  // gain 2064
    AddBoundTrack({{1, 0xB0, 7, 100}, {2, 0xB0, 10, 20}, {3, 0xB0, 1, 90}}, 0);
    for (UInt8 switches : {UInt8(0x01), UInt8(0x00)}) {
        gMixerAutomationSwitches = switches;
        rec->pendingVolume = 0;
        rec->pendingPan = 0;
        rec->options = 0;
        const auto got = PlaySends();
        const bool plays = switches & 1;
        std::vector<std::array<int, 4>> want;
        if (plays) want = {{4, 0xB3, 7, 50}, {4, 0xB3, 10, 20}};
        want.push_back({4, 0xB3, 1, 90});
        EXPECT_EQ(got, want) << int(switches);
        EXPECT_EQ(rec->pendingVolume, plays ? 100 : 0);
        EXPECT_EQ(rec->pendingPan, plays ? 128 + 20 : 0);
        EXPECT_EQ((rec->options & kChannelPendingVolume) != 0, plays);
    }
    gMixerAutomationSwitches = 0x01;
}

// On a multichannel output each event keeps its own channel, counted from the layer's channel
// (the start channel) and wrapping within sixteen; the channel remembers only its start
// channel's program.
TEST_F(Players, AMultichannelOutputKeepsTheEventsChannelsFromItsStart)
{
    MakeMixer(2);
    SetLayer(1, 0, kPortKindMidiDevice, 4, 3);
    AddBoundTrack({{1, 0x90, 60, 100}, {2, 0x92, 62, 100}, {3, 0x9F, 64, 100}, {4, 0xC2, 7, 0}, {5, 0xC0, 9, 0}, {6, 0xC1, 11, 0}},
                  kTrackMultichannel);
    const auto got = PlaySends();
    const std::vector<std::array<int, 4>> want = {
        {4, 0x93, 60, 100}, {4, 0x95, 62, 100}, {4, 0x92, 64, 100}, {4, 0xC5, 7, 0}, {4, 0xC3, 9, 0}, {4, 0xC4, 11, 0}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(MixerChannelAt(1)->program, 9);
}

TEST_F(Players, MasterVolumeGoesToTheMidiChannelsThatTakeIt)
{
    // Channel 0 takes it; each of the others lacks one condition.
    MakeMixer(6);
    for (UInt32 ch = 0; ch < 6; ++ch) {
        SetLayer(ch, 0, kPortKindMidiDevice, static_cast<UInt8>(ch), 2);
        MixerChannel* rec = MixerChannelAt(ch);
        rec->switches = kChannelOn;
        rec->options = kChannelPendingVolume;
        rec->volume = 100;
    }
    MixerChannelAt(1)->switches = 0;                          // off
    MixerChannelAt(2)->options = 0;                           // no MIDI volume
    MixerChannelAt(3)->layerPortKind[0] = kPortKindPlugin;    // a plug-in keeps its own level
    MixerChannelAt(4)->layerPortKind[0] = kPortKindReWire;
    MixerChannelAt(5)->layerPortKind[0] = 17;                 // an audio driver's port
    SetMixerLayerRoutine(6, 0, RecordSend);                   // the master is not a MIDI channel
    MixerChannelAt(6)->layerMask = 1;

    // Three channels in the run and an empty slot.
    gEngineChannelCount = 4;
    const std::array<SInt16, 3> pans = {64, 0, 127};
    std::array<EngineChannel, 3> channels;
    for (UInt32 i = 0; i < 3; ++i) {
        channels[i].pan.store(pans[i]);
        channels[i].gainLeft.store(0);
        channels[i].gainRight.store(0);
        gEngineChannels[i] = &channels[i];
    }
    gEngineChannels[3] = nullptr;

    SetMasterVolumeFromConductor(64, true);  // gain 2064: 100 becomes 50
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].port, 0);
    EXPECT_EQ(gSent[0].data[0], 0xB2);
    EXPECT_EQ(gSent[0].data[1], 7);
    EXPECT_EQ(gSent[0].data[2], 50);
    // The same volume again changes nothing and sends nothing.
    SetMasterVolumeFromConductor(64, true);
    EXPECT_EQ(gSent.size(), 1u);
    // Not sending: the MIDI channels keep their volume, the engine gains still follow.
    gSent.clear();
    SetMasterVolumeFromConductor(127, false);
    EXPECT_TRUE(gSent.empty());
    const SInt32 a = 32768;
    EXPECT_EQ(channels[0].gainLeft.load(), a);
    EXPECT_EQ(channels[0].gainRight.load(), a);
    EXPECT_EQ(channels[1].gainLeft.load(), a);
    EXPECT_EQ(channels[1].gainRight.load(), 0);
    EXPECT_EQ(channels[2].gainLeft.load(), 0);
    EXPECT_EQ(channels[2].gainRight.load(), a);
    SetMasterVolume(0);
    UpdateEngineChannelGains();
    EXPECT_EQ(channels[0].gainLeft.load(), 0);
    EXPECT_EQ(channels[0].gainRight.load(), 0);
    for (EngineChannel*& c : gEngineChannels) c = nullptr;
    gEngineChannelCount = 0;
}

TEST(EngineState, ResetForgetsTheConductorPositionOfTheOldSong)
{
    ResetEngineForTest();
    AddTrack(0, 0);
    ASSERT_EQ(InsertMasterVolumeEntry(64, 5), noErr);
    UseCurrentSectionForPlayback();
    ResetTrackPlayers(gEnginePlaySection, 1);
    // The next song: ticking it before its players are set up must not touch the old list.
    ResetEngineForTest();
    UseCurrentSectionForPlayback();
    gCurrentTick.store(1);
    SequencerTick();
    AdvanceClock();
    SUCCEED();
}

// ---- Fast forward ---------------------------------------------------------------------------

TEST(FastForward, SpeedFollowsTheModifierKeys)
{
    struct Case {
        bool ctrl, alt, shift;
        SInt32 want;
    };
    for (const Case& c : std::vector<Case>{{false, false, false, 0x20000},
                                           {true, false, false, 0x4000},
                                           {false, true, false, 0x40000},
                                           {true, true, false, 0x8000},
                                           {false, false, true, 0},
                                           {true, true, true, 0}})
        EXPECT_EQ(FastForwardSpeed(0x10000, c.ctrl, c.alt, c.shift), c.want) << c.ctrl << c.alt << c.shift;
    EXPECT_EQ(FastForwardSpeed(3, true, false, false), 0);  // rounds toward zero
}

namespace {

std::vector<SInt32> gSpeeds;
void RecordSpeed(SInt32 speed) { gSpeeds.push_back(speed); }
EngineChannel gPlayingHead;  // the driver plays a chain
int gHeldPolls = 0;
bool HeldForPolls() { return gHeldPolls-- > 0; }
UInt32 gHoldUntil = 0;
bool HeldUntilTick() { return TickCount() < gHoldUntil; }

class FastForwardRun : public testing::Test {
protected:
    void SetUp() override
    {
        ResetEngineForTest();
        ResetPlayProcedureStack();
        driver.id = 17;
        driver.masterChannel = &gPlayingHead;
        driver.SetPlaybackSpeed = RecordSpeed;
        gAudioDriverList = &driver;
        gSpeeds.clear();
        gFastForwardSpeed = 0x10000;
        gLastClockFlags = 0;
        gMidiClock.mode.store(kClockInternal);  // the sequencer runs
    }
    void TearDown() override
    {
        gMidiClock.mode.store(kClockOff);
        gAudioDriverList = nullptr;
        gFastForwardHeld = nullptr;
        ToolboxTestReleaseTicks();
    }
    AudioDriver driver;
};

}  // namespace

TEST_F(FastForwardRun, AudioSyncRunsTheDriversFasterWhileHeld)
{
    gSongHeader.syncMode = 6;
    gHeldPolls = 3;
    gFastForwardHeld = HeldForPolls;
    gClockFlags.store(kClockTempoHoldBit);
    StartFastForward(0);
    EXPECT_EQ(gSpeeds, (std::vector<SInt32>{0x20000, 0x10000}));  // faster, then the stored speed
    EXPECT_EQ(gClockFlags.load() & kClockTempoHoldBit, 0);
    EXPECT_EQ(gFastForwardSpeed, 0x10000);
    EXPECT_EQ(gCurrentTempo, 1200);  // the tempo is not touched
}

TEST_F(FastForwardRun, LatchedAudioSyncEndsAtOnceAtNormalOrAboveDoubleSpeed)
{
    gSongHeader.syncMode = 5;
    struct Case {
        SInt32 stored;
        bool ends;
    };
    for (const Case& c : std::vector<Case>{{0x10000, false}, {0x20000, true}, {0x8000, true}, {0x4000, false}}) {
        gSpeeds.clear();
        gFastForwardSpeed = c.stored;
        gClockFlags.store(kClockTempoHoldBit);
        gLastClockFlags = 0;
        StartFastForward(2);
        EXPECT_EQ(gSpeeds.empty(), c.ends) << c.stored;
        EXPECT_EQ(gFastForwardSpeed, c.ends ? 0x10000 : 2 * c.stored) << c.stored;
        EXPECT_EQ((gClockFlags.load() & kClockTempoHoldBit) != 0, !c.ends) << c.stored;
        EXPECT_EQ(gLastClockFlags & kClockTempoHoldBit, gClockFlags.load() & kClockTempoHoldBit) << c.stored;
    }
}

TEST_F(FastForwardRun, InternalSyncHoldsTheTempoAndASecondPressEndsIt)
{
    gSongHeader.syncMode = 0;
    gClockFlags.store(kClockTempoHoldBit);
    StartFastForward(2);
    EXPECT_NE(gClockFlags.load() & kClockTempoHoldBit, 0);
    EXPECT_EQ(gTempoHold, 4000);
    EXPECT_EQ(gFastForwardSpeed, 0x20000);
    EXPECT_TRUE(gSpeeds.empty());
    StartFastForward(2);
    EXPECT_EQ(gClockFlags.load() & kClockTempoHoldBit, 0);
    EXPECT_EQ(gFastForwardSpeed, 0x10000);
}

TEST_F(FastForwardRun, StoppedStepsBarsFasterTheLongerItIsHeld)
{
    gMidiClock.mode.store(kClockOff);
    gCurrentSection->lengthTicks = 1 + 1536 * 20;
    struct Case {
        UInt32 hold;  // ticks of 1/60 second
        SInt32 bars;
    };
    // A press steps once; then after 30, 25, 20, 15, 10 and 5 ticks held, then every tick.
    for (const Case& c : std::vector<Case>{{0, 1}, {30, 1}, {31, 2}, {56, 3}, {105, 6}, {106, 7}, {108, 9}, {500, 20}}) {
        ToolboxTestSetTicks(1000);
        gHoldUntil = 1000 + c.hold;
        gFastForwardHeld = HeldUntilTick;
        SetPlayPosition(1);
        gLastManualLocate = 0;
        StartFastForward(0);
        EXPECT_EQ(SInt32(gPlayPosition.tick), 1 + 1536 * c.bars) << c.hold;  // never past the section's end
        EXPECT_NE(gLastManualLocate, 0u) << c.hold;  // the editors were brought to the position
    }
}

TEST_F(Players, AuditionNotesPlayOnTheTracksFirstOutputLayerUntilStopped)
{
    MakeMixer(2);
    SetLayer(1, 0, kPortKindMidiDevice, 4, 3);
    SetLayer(1, 1, kPortKindMidiDevice, 6, 5);  // a second layer: auditions use the first only
    TrackRecord* t = AddTrack(0, 9);
    SetTrackSendRoutine(t, RecordSend);
    t->portChannel = 2;
    gCurrentTrack = t;
    gScratchEvent = SeqEvent{};
    gScratchEvent.tick = 1;
    gScratchEvent.status = 0x97;
    gScratchEvent.data[0] = 61;
    gScratchEvent.data[1] = 90;
    gScratchEvent.data[2] = 64;  // the release velocity
    SetNoteDuration(&gScratchEvent, 0xFFFFFF);

    struct Case {
        bool bound;
        std::array<int, 4> on, off;  // port, status, key, velocity (release 64: a note-on of 0)
    };
    const Case cases[] = {
        {false, {2, 0x97, 61, 90}, {2, 0x97, 61, 0}},  // the track's own port, the event's channel
        {true, {4, 0x93, 61, 90}, {4, 0x93, 61, 0}},   // the bound channel's first layer
    };
    for (const Case& c : cases) {
        if (c.bound) {
            t->playFlags |= kTrackBound;
            t->layerCount = 1;
            t->outputLayers[0] = 1 << 8;
        }
        gSent.clear();
        SetNoteOnStatusForTrack();
        EXPECT_EQ(gScratchEvent.status, 0x97);  // the scratch event is left as it was
        // A held note stays while the note-off queue runs on ...
        for (int i = 0; i < 1000; ++i) ServiceNoteOffQueue();
        ASSERT_EQ(gSent.size(), 1u) << "bound " << c.bound;
        EXPECT_EQ((std::array<int, 4>{gSent[0].port, gSent[0].data[0], gSent[0].data[1], gSent[0].data[2]}), c.on);
        // ... and ends when the previews are stopped.
        EXPECT_EQ(StopPreviewNotes(), noErr);
        ASSERT_EQ(gSent.size(), 2u);
        EXPECT_EQ((std::array<int, 4>{gSent[1].port, gSent[1].data[0], gSent[1].data[1], gSent[1].data[2]}), c.off);
    }
    gCurrentTrack = nullptr;
}

// An edit of a playing track may move its list: the player waits for the edit to end and then
// plays on from the new list, at the tick it had reached (under the address sanitizer a stale
// player reads the old block and fails the test).
TEST_F(Players, ATrackEditedWhilePlayingPlaysOnFromItsNewList)
{
    TrackRecord* t = AddTrack(0, 0);
    for (SInt32 tick : {100, 500, 900}) AddNote(tick, 0, 60, 100, 5);
    SetTrackSendRoutine(t, RecordSend);
    t->lengthTicks = 2000;
    UseCurrentSectionForPlayback();
    ResetTrackPlayers(gEnginePlaySection, 1);
    gSent.clear();
    gCurrentTick.store(1);
    SequencerTick();
    while (gCurrentTick.load() < 300) AdvanceClock();

    gTransportRunning = 1;
    NotifyTrackChangedWhilePlaying();
    // Enough notes that the list cannot stay where it was.
    for (SInt32 tick = 600; tick < 800; tick += 2) AddNote(tick, 0, 62, 90, 1);
    NotifyTrackEventsEdited();
    while (gCurrentTick.load() < 1000) AdvanceClock();
    gTransportRunning = 0;

    std::vector<SInt32> ons;
    int added = 0;
    for (const Sent& s : gSent)
        if ((s.data[0] & 0xF0) == 0x90 && s.data[2] != 0) {
            if (s.data[1] == 62)
                ++added;
            else
                ons.push_back(s.tick);
        }
    EXPECT_EQ(ons, (std::vector<SInt32>{100, 500, 900}));
    EXPECT_EQ(added, 100);
}

// With the drum filter on, the players leave out the notes of drum rows that do not play; with
// it off every note plays.
TEST_F(Players, TheDrumFilterLeavesOutTheNotesOfSilentDrumRows)
{
    TrackRecord* t = AddTrack(0, 0);
    AddNote(10, 9, 36, 100, 5);
    AddNote(20, 9, 38, 100, 5);
    AddNote(30, 9, 42, 100, 5);
    SetTrackSendRoutine(t, RecordSend);
    t->lengthTicks = 1000;
    Handle map = NewHandleClear(kDrumMapBaseSize);
    auto* keys = reinterpret_cast<UInt8*>(*map) + kDrumMapKeyFlags;
    keys[36] = kDrumKeyPlays;
    keys[42] = kDrumKeyPlays | kDrumKeySolo;
    t->drumMap.set(map);
    auto keysPlayed = [] {
        UseCurrentSectionForPlayback();
        ResetTrackPlayers(gEnginePlaySection, 1);
        gSent.clear();
        gCurrentTick.store(1);
        SequencerTick();
        while (gCurrentTick.load() < 100) AdvanceClock();
        std::vector<int> played;
        for (const Sent& s : gSent)
            if ((s.data[0] & 0xF0) == 0x90 && s.data[2] != 0) played.push_back(s.data[1]);
        return played;
    };
    t->flags |= kTrackDrumMap;
    EXPECT_EQ(keysPlayed(), (std::vector<int>{36, 42}));
    t->flags &= static_cast<UInt8>(~kTrackDrumMap);
    EXPECT_EQ(keysPlayed(), (std::vector<int>{36, 38, 42}));
}

namespace {

// The triangle a channel's vibrato swings along: 0 at the start of each period, +1 a quarter
// in, -1 at three quarters.
double Triangle(int phase, int period)
{
    const double p = static_cast<double>(phase % period) / period;
    return p < 0.25 ? 4 * p : p < 0.75 ? 2 - 4 * p : 4 * p - 4;
}

struct Bend {
    SInt32 tick;
    int value;
    bool operator==(const Bend&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Bend& b) { return out << b.tick << ":" << b.value; }

}  // namespace

// A strip's vibrato is heard on its output at the ticks it steps through: its controller sets
// the depth (the controller itself is not sent), 0 stops it with a bend back to the centre, a
// bend played on the channel moves the centre, and channel pressure steers it when the
// controller is 128. The bends are read as the channel's output sends them.
TEST_F(Players, AStripsVibratoSwingsItsOutputAsItsControllerSteersIt)
{
    constexpr int kPeriod = 16;
    struct Case {
        const char* what;
        UInt8 controller;  // 128: channel pressure
        UInt8 flags;       // the vibrato's switch in the reset flags
        std::vector<std::array<int, 4>> events;
        // The controller values and bends (tick, depth value or -1, centre or -1) the model follows.
        std::vector<std::array<int, 3>> steering;
        std::vector<std::array<int, 4>> passed;  // what the output sends but the pitch bends
    };
    const std::vector<Case> cases = {
        {"full depth, then stopped mid-swing", 1, 0x90, {{1, 0xB0, 1, 127}, {31, 0xB0, 1, 0}, {33, 0x90, 60, 90}},
         {{1, 127, -1}, {31, 0, -1}}, {{4, 0x93, 60, 90}}},
        {"half depth around a bend", 1, 0x90, {{1, 0xB0, 1, 64}, {11, 0xE0, 0x20, 0x5D}, {12, 0xB0, 7, 100}},
         {{1, 64, -1}, {11, -1, 0x5D << 7 | 0x20}}, {{4, 0xB3, 7, 100}}},
        {"pressure steers, the modulation wheel passes", 128, 0x90, {{1, 0xD0, 100, 0}, {6, 0xB0, 1, 50}},
         {{1, 100, -1}}, {{4, 0xB3, 1, 50}}},
        {"switched off: nothing swings", 1, 0x80, {{1, 0xB0, 1, 127}}, {}, {{4, 0xB3, 1, 127}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetEngineForTest();
        DisposeMixerTable();
        RebuildMixerChannelMap();  // as a song closes: no strip swings,
        RunPitchLfos();            // the last case's back at its rest
        MakeMixer(2);
        SetLayer(1, 0, kPortKindMidiDevice, 4, 3);
        MixerChannel* rec = MixerChannelAt(1);
        rec->switches = kChannelOn;
        rec->bendRange = 2;
        // 100 cents of a 200-cent bend range: a depth of 4096 steps.
        SetChannelVibrato(rec, ChannelVibrato{100, kPeriod, 0, c.controller, c.flags});
        RebuildMixerChannelMap();
        EXPECT_EQ(ChannelVibratoOn(1), (c.flags & 0x10) != 0);
        AddBoundTrack(c.events, 0);
        UseCurrentSectionForPlayback();
        ResetTrackPlayers(gEnginePlaySection, 1);
        gSent.clear();
        gCurrentTick.store(1);
        SequencerTick();
        RunPitchLfos();
        while (gCurrentTick.load() < 48) InternalClockTick();

        std::vector<Bend> bends;
        std::vector<std::array<int, 4>> passed;
        for (const Sent& s : gSent) {
            if (s.data[0] == 0xF8 || (s.data[0] & 0xF0) == 0x80) continue;
            if (s.data[0] == 0xE3)
                bends.push_back({s.tick, s.data[1] | s.data[2] << 7});
            else
                passed.push_back({s.port, s.data[0], s.data[1], s.data[2]});
        }
        EXPECT_EQ(passed, c.passed);

        // The model: each tick the steering comes first, then one step of the triangle.
        std::vector<Bend> want;
        int depth = 0, centre = 8192, last = 8192, phase = 0;
        for (SInt32 tick = 1; tick <= 48; ++tick) {
            for (const auto& s : c.steering) {
                if (s[0] != tick) continue;
                if (s[2] >= 0) {
                    // The bend is heard as played, and the swing goes on around it.
                    centre = s[2];
                    want.push_back({tick, centre});
                }
                if (s[1] < 0) continue;
                depth = (c.flags & 0x10) ? s[1] * 4096 / 127 : 0;
                if (s[1] == 0) {
                    phase = 0;
                    if (last != centre) want.push_back({tick, centre});
                    last = centre;
                }
            }
            if (depth == 0) continue;
            const int v = std::clamp(centre + static_cast<int>(std::lround(Triangle(phase, kPeriod) * depth)), 0, 16383);
            if (v != last) want.push_back({tick, v});
            last = v;
            ++phase;
        }
        EXPECT_EQ(bends, want);
        if (c.flags & 0x10 && c.events[0][3] == 127) {
            // A quarter period in, the full depth: 100 cents above the centre.
            ASSERT_GE(bends.size(), 4u);
            EXPECT_EQ(bends[3], (Bend{5, 8192 + 4096}));
        }
    }
    DisposeMixerTable();
    RebuildMixerChannelMap();
    EXPECT_FALSE(ChannelVibratoOn(1));
}
