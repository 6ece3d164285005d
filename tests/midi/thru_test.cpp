// Automatic MIDI Thru without a display: what is played into the input ports is heard on the
// outputs of the record-armed tracks, one port per armed track, through loopback devices.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/InputPorts.h"
#include "midi/MixerChannels.h"
#include "midi/OutputDialogs.h"
#include "midi/MidiMessages.h"
#include "midi/OutputRouting.h"
#include "midi/PitchLfo.h"
#include "midi/PortMenu.h"
#include "midi/ThruRouting.h"
#include "platform/winmm/WinMMControl.h"
#include "songdb/MixerChannel.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"
#include "tests/midi/engine_fixture.h"

namespace mm = velto::winmm;

namespace {

using Bytes = std::vector<BYTE>;

class Thru : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OpenLoopbackMidi(3));
        AllocateMixerTable();
        LockMixerTable();
        RebuildOutputRouting();
        SetAutomaticMidiThru(true);
        EnsureMidiInputPorts();
        ReallocateMidiInputRings(64, 2);
        // The new document's first track is armed: the tests arm their own.
        for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) GetNthTrackRecord(i)->flags &= static_cast<UInt8>(~kTrackArmed);
        Clear();
    }
    void TearDown() override
    {
        ReleaseInputHeldNotes();
        for (MidiInputPort* p = FirstInputPort(); p; p = p->next) p->thru = InputThruState{};
        ReallocateMidiInputRings(64, 1);
        SetAutomaticMidiThru(false);
        CloseLoopbackMidi();
    }
    static void Clear()
    {
        for (UINT d = 0; d < 3; ++d) mm::ClearLoopbackReceived(d);
        gSent.clear();
    }
    static std::vector<Bytes> Received(UINT device)
    {
        mm::FlushMidiCallbacks();
        std::vector<Bytes> out;
        for (const auto& m : mm::LoopbackReceived(device)) out.push_back(m.bytes);
        return out;
    }
    // A MIDI track on loopback port `port`, armed. Track records move as tracks are added:
    // they are found again by number.
    static void Armed(UInt32 number, UInt8 port)
    {
        AddTrack(number, port);
        Track(number)->flags |= kTrackArmed;
    }
    static TrackRecord* Track(UInt32 number) { return GetTrackRecordByNumber(static_cast<UInt16>(number)); }
    // Mixer channel 5 plays on port 2 channel 5 and port 0 channel 10; `t` is bound to it.
    static void BindToLayeredChannel(TrackRecord* t)
    {
        MixerChannel* c = MixerChannelAt(5);
        c->layerPortKind[0] = c->layerPortKind[1] = kPortKindMidiDevice;
        c->layerPort[0] = 2, c->layerChannel[0] = 4;
        c->layerPort[1] = 0, c->layerChannel[1] = 9;
        BindChannelOutputLayers(5, 0x03);
        t->playFlags |= kTrackBound;
        t->layerCount = 1;
        t->outputLayers[0] = 5 << 8;
    }
};

TEST_F(Thru, EachInputPortPlaysOnTheOutputOfTheArmedTrackItFollows)
{
    // Port 1 follows track 1 (its own port, transposed); port 2 the bound track 4; the audio
    // track between them gets no port; the MIDI track after them gets a third port, made for it.
    Armed(1, 1);
    AddTrack(2, 0);
    Armed(3, 0);
    Armed(4, 0);
    Armed(5, 0);
    Track(1)->transpose = 2;
    Track(3)->kind = 1;
    BindToLayeredChannel(Track(4));
    RouteThruToArmedTracks();
    ASSERT_EQ(CountInputPorts(), 3);
    EXPECT_EQ(NthInputPort(0)->thru.followedTrack, 1);
    EXPECT_EQ(NthInputPort(1)->thru.followedTrack, 4);
    EXPECT_EQ(NthInputPort(2)->thru.followedTrack, 5);

    InjectInputMessage(0x92, 60, 100);
    InjectInputMessage(0x82, 60, 0);
    // The own port keeps the channel as played; the channel's layers each play on theirs.
    EXPECT_EQ(Received(1), (std::vector<Bytes>{{0x92, 62, 100}, {0x82, 62, 0}}));
    EXPECT_EQ(Received(2), (std::vector<Bytes>{{0x94, 60, 100}, {0x84, 60, 0}}));
    EXPECT_EQ(Received(0), (std::vector<Bytes>{{0x99, 60, 100}, {0x92, 60, 100}, {0x89, 60, 0}, {0x82, 60, 0}}));

    // A program change goes to the channel's first layer only (device 0 hears track 5's alone).
    Clear();
    InjectInputMessage(0xC0, 7, 255);
    EXPECT_EQ(Received(2).size(), 1u);
    EXPECT_EQ(Received(0).size(), 1u);
    // The channel remembers it once the idle work has been by (the input thread leaves the
    // mixer table alone).
    MixerChannelAt(5)->program = 255;
    MonitorThruTargets();
    EXPECT_EQ(MixerChannelAt(5)->program, 7);
    MixerChannelAt(5)->program = 3;
    MonitorThruTargets();
    EXPECT_EQ(MixerChannelAt(5)->program, 3) << "kept once";
}

// Held to the ports there are (as while a recording runs), the armed tracks past them get none.
TEST_F(Thru, TracksPastTheHeldPortsGetNone)
{
    Armed(1, 1);
    Armed(2, 2);
    Armed(3, 0);
    const UInt8 tracks[] = {1, 2, 3};
    EXPECT_EQ(BindInputPortsToTracks(tracks, 3, true), 2);
    EXPECT_EQ(CountInputPorts(), 2);
    EXPECT_EQ(InputPortOfTrack(3), -1);
}

TEST_F(Thru, ArmingAnotherTrackMovesTheHeldNotesAndTheNextNotesThere)
{
    Armed(1, 1);
    AddTrack(2, 2);
    RouteThruToArmedTracks();
    InjectInputMessage(0x90, 64, 90);
    // The second track is armed alone: the key still held ends on the first track's port.
    Track(1)->flags &= static_cast<UInt8>(~kTrackArmed);
    Track(2)->flags |= kTrackArmed;
    RouteThruToArmedTracks();
    const auto ends = Received(1);
    ASSERT_EQ(ends.size(), 17u);  // the note-on, then a note-off on each channel
    for (size_t c = 1; c < ends.size(); ++c) EXPECT_EQ(ends[c], (Bytes{static_cast<BYTE>(0x90 | (c - 1)), 64, 0}));
    InjectInputMessage(0x90, 65, 90);
    EXPECT_EQ(Received(2), (std::vector<Bytes>{{0x90, 65, 90}}));
    EXPECT_EQ(Received(1).size(), 17u);
}

TEST_F(Thru, RemovingAChannelBeforeTheArmedTracksChannelKeepsItsThruOnThatChannel)
{
    Armed(1, 0);
    BindToLayeredChannel(Track(1));
    RouteThruToArmedTracks();
    ASSERT_EQ(NthInputPort(0)->thru.mixerChannel, 5);
    for (UInt32 i = 0; i < gMainChannelCount; ++i) MixerChannelAt(i)->switches &= static_cast<UInt8>(~0x80);
    MixerChannelAt(2)->switches |= 0x80;
    RefreshMixerRouting(7);
    EXPECT_EQ(Track(1)->outputLayers[0] >> 8, 4);
    EXPECT_EQ(NthInputPort(0)->thru.mixerChannel, 4);
    Clear();
    InjectInputMessage(0x90, 60, 100);
    EXPECT_EQ(Received(2), (std::vector<Bytes>{{0x94, 60, 100}}));
}

// A song read from a MIDI file has an armed track but no record track: when that track is
// given another output, what is played in goes there too.
TEST_F(Thru, AnArmedTracksNewOutputTakesTheThru)
{
    Armed(1, 1);
    gCurrentSection->recordTrack = -1;
    RouteThruToArmedTracks();
    SelectTrackNumber(1);
    BindToLayeredChannel(Track(1));
    AssignTrackOutput(5, false);
    Clear();
    InjectInputMessage(0x90, 60, 100);
    EXPECT_EQ(Received(2), (std::vector<Bytes>{{0x94, 60, 100}}));
    EXPECT_TRUE(Received(1).empty());
}

TEST_F(Thru, WithNoArmedTrackOrTheOptionOffNothingIsHeard)
{
    Armed(1, 1);
    TrackRecord* t = Track(1);
    RouteThruToArmedTracks();
    t->flags &= static_cast<UInt8>(~kTrackArmed);
    RouteThruToArmedTracks();
    InjectInputMessage(0x90, 60, 100);
    for (UINT d = 0; d < 3; ++d) EXPECT_TRUE(Received(d).empty()) << d;
    for (MidiInputPort* p = FirstInputPort(); p; p = p->next) EXPECT_EQ(p->thru.followedTrack, 255);

    // Turned off, the ports stop following; armed again, nothing changes until it is on.
    t->flags |= kTrackArmed;
    ToggleAutomaticMidiThru();
    EXPECT_FALSE(AutomaticMidiThruOn());
    RouteThruToArmedTracks();
    InjectInputMessage(0x90, 61, 100);
    EXPECT_TRUE(Received(1).empty());
    ToggleAutomaticMidiThru();
    InjectInputMessage(0x90, 62, 100);
    EXPECT_EQ(Received(1), (std::vector<Bytes>{{0x90, 62, 100}}));
}

TEST_F(Thru, APortWithAFixedTargetKeepsItAndTheNextPortTakesTheTrack)
{
    MidiInputPort* fixed = NthInputPort(0);
    fixed->thru.routine = RecordSend;
    fixed->thru.kind = kPortKindMidiDevice;
    fixed->thru.fixedTarget = 1;
    Armed(1, 1);
    Armed(2, 2);
    RouteThruToArmedTracks();
    InjectInputMessage(0x90, 60, 100);
    EXPECT_EQ(gSent.size(), 1u);
    EXPECT_EQ(Received(1), (std::vector<Bytes>{{0x90, 60, 100}}));
    EXPECT_TRUE(Received(2).empty());
}

}  // namespace

TEST_F(Thru, TheThruFieldsChoicesSetTheFirstPortsTargetAndChannel)
{
    // Port 2, channel 5: what is played comes out there on channel 5.
    ChooseThruPort(kPortKindMidiDevice, 2);
    ChooseThruChannel(5);
    InjectInputMessage(0x90, 60, 100);
    EXPECT_EQ(Received(2), (std::vector<Bytes>{{0x94, 60, 100}}));
    std::string text = ThruFieldText();
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(text.size() - 3), "-05");
    EXPECT_EQ(ThruFieldChannelStart(), static_cast<int>(text.size()) - 2);
    EXPECT_EQ(CurrentThruChannel(), 5);
    UInt8 kind = 0, port = 0;
    CurrentThruPort(&kind, &port);
    EXPECT_EQ(kind, kPortKindMidiDevice);
    EXPECT_EQ(port, 2);

    // "All": the held key ends where it was played, and the channels then pass as played.
    Clear();
    ChooseThruChannel(17);
    const std::vector<Bytes> released = Received(2);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0][0] & 0x0F, 4);
    EXPECT_EQ(released[0][1], 60);
    Clear();
    InjectInputMessage(0x92, 61, 90);
    InjectInputMessage(0x82, 61, 0);
    EXPECT_EQ(Received(2), (std::vector<Bytes>{{0x92, 61, 90}, {0x82, 61, 0}}));
    EXPECT_EQ(CurrentThruChannel(), 17);

    // Off: nothing goes through, and the field names no channel.
    Clear();
    ChooseThruPort(kPortKindOff, 0);
    InjectInputMessage(0x90, 62, 80);
    for (UINT d = 0; d < 3; ++d) EXPECT_TRUE(Received(d).empty()) << d;
    EXPECT_EQ(ThruFieldText(), "");
    EXPECT_EQ(ThruFieldChannelStart(), -1);
    CurrentThruPort(&kind, &port);
    EXPECT_EQ(kind, kPortKindOff);
}

// The modulation wheel played thru to a channel with a vibrato steers the vibrato instead of
// reaching the channel's layers; its 0 brings the pitch back to the centre with the next step.
// Other controllers, and the wheel of a channel without one, pass as played.
TEST_F(Thru, TheWheelPlayedThruSteersTheChannelsVibrato)
{
    Armed(1, 0);
    BindToLayeredChannel(Track(1));
    MixerChannel* c = MixerChannelAt(5);
    c->bendRange = 2;
    SetChannelVibrato(c, ChannelVibrato{200, 16, 0, 1, 0x90});  // the whole range: 8192 steps
    RebuildMixerChannelMap();
    RouteThruToArmedTracks();
    ASSERT_TRUE(ChannelVibratoOn(5));
    Clear();
    InjectInputMessage(0xB0, 1, 127);
    InjectInputMessage(0xB0, 7, 90);
    EXPECT_EQ(ChannelVibratoDepth(5), 8192);
    for (int i = 0; i < 5; ++i) RunPitchLfos();
    // Four steps up to the top (the first, at the centre, is not sent), on the first layer only.
    EXPECT_EQ(Received(2), (std::vector<Bytes>{{0xB4, 7, 90}, {0xE4, 0x00, 0x50}, {0xE4, 0x00, 0x60}, {0xE4, 0x00, 0x70}, {0xE4, 0x7F, 0x7F}}));
    EXPECT_EQ(Received(0), (std::vector<Bytes>{{0xB9, 7, 90}}));
    Clear();
    InjectInputMessage(0xB0, 1, 0);
    EXPECT_EQ(ChannelVibratoDepth(5), 0);
    RunPitchLfos();
    RunPitchLfos();
    EXPECT_EQ(Received(2), (std::vector<Bytes>{{0xE4, 0x00, 0x40}}));
    EXPECT_TRUE(Received(0).empty());

    SetChannelVibrato(c, ChannelVibrato{200, 16, 0, 1, 0x80});
    RebuildMixerChannelMap();
    EXPECT_FALSE(ChannelVibratoOn(5));
    Clear();
    InjectInputMessage(0xB0, 1, 100);
    EXPECT_EQ(Received(2), (std::vector<Bytes>{{0xB4, 1, 100}}));
}
