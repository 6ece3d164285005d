// Recording from a MIDI input on the manual timer: notes are injected into a loopback input at
// the virtual time of the tick they should land on, while a recording with a count-off runs;
// the take's ticks, the count-off and punch rules and the thru to the record track's output
// are checked.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "editors/quantize/Quantize.h"
#include "editors/sequence/EditorRedraw.h"
#include "midi/ExternalSync.h"
#include "midi/InputPorts.h"
#include "midi/MidiClock.h"
#include "midi/MidiDevices.h"
#include "midi/PlayProcedures.h"
#include "midi/RecordBuffer.h"
#include "midi/Recording.h"
#include "midi/Scheduler.h"
#include "midi/Transport.h"
#include "midi/transport/TransportWindow.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/winmm/WinMMControl.h"
#include "plugins/MixerOperations.h"
#include "midi/transport/TempoControl.h"
#include "shell/Preferences.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/MixerChannel.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"
#include "tests/midi/engine_fixture.h"

namespace mm = velto::winmm;

namespace {

struct Note {
    SInt32 tick;
    UInt8 key;
    UInt32 duration;
};

constexpr double kTickUs = 60e6 / (384 * 120);  // 120 BPM, 384 ticks a quarter
constexpr SInt32 kBar = 1536;

class Record : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mm::SetTimerManualMode(true));
        // The input is the first pair; the record track plays into the second, so that its
        // output does not come back in.
        ASSERT_TRUE(OpenLoopbackMidi(inputs_ + 1));
        CloseMidiInputs();
        gMidiInputRouter = RouteInputMessage;  // other tests put their own in
        // Opened straight from the slots, whatever setup an earlier test stored.
        for (UInt32 i = 0; i < inputs_; ++i) {
            const std::string name = "Loopback In " + std::to_string(i + 1);
            SetSlot(gMidiSetup.inputs[i], DeviceNameHash(name.c_str(), false), 0, 1, name.c_str());
        }
        ResolveSetupDevices();
        ASSERT_NE(SlotDeviceNumber(gMidiSetup.inputs[0]), 0u);
        ASSERT_EQ(OpenMidiInputs(), 0);
        ResetPlayProcedureStack();
        gLastClockFlags = 0;
        gTransportRunning = 0;
        gClockOutRoutine = SendNothing;
        gCountOffMode = 1;
        gCountOffBarsBeforeRecording = 1;
        gPunchFlags = 0;
        gRecordOptions = 0;
        ASSERT_EQ(SetUndoLevels(4), noErr);
        TrackRecord* t = AddTrack(1, 1);  // the empty document has a track 0 of its own
        // Track 1 is the one armed track (the new document's first track is armed too).
        for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) GetNthTrackRecord(i)->flags &= static_cast<UInt8>(~kTrackArmed);
        t = GetTrackRecordByNumber(1);
        t->flags |= kTrackArmed;
        gCurrentSection->recordTrack = 1;
        gCurrentSection->tempo = 1200;
        UseCurrentSectionForPlayback();
    }
    void TearDown() override
    {
        ShutDownClock();
        CloseMidiInputs();
        CloseLoopbackMidi();
        mm::SetTimerManualMode(false);
        gCountOffMode = 0;
    }

    // Starts the recording; the run's first tick `start` is due after the count-off.
    void StartRecording(SInt32 start, SInt32 countOffBars)
    {
        SelectTrackNumber(1);
        SetTrackSendRoutine(gCurrentTrack, RecordSend);
        gSent.clear();
        origin_ = mm::LayerClockUs();
        start_ = start;
        countOff_ = countOffBars;
        TransportCommand(2, 0);
        TransportIdle();
        ASSERT_TRUE(IsRecording());
        ASSERT_TRUE(IsSequencerRunning());
    }
    // The virtual time of a tick of the run (a tick before `start` lies in the count-off).
    std::int64_t TimeOf(SInt32 tick) const
    {
        return origin_ + static_cast<std::int64_t>(std::ceil((countOff_ * kBar + 1 + tick - start_) * kTickUs));
    }
    // Moves the virtual time to that of `tick` (whole milliseconds, as the timer runs) and plays
    // the message into the input there.
    void PlayAt(SInt32 tick, UInt8 status, UInt8 key, UInt8 velocity, UInt32 length = 3, UINT device = 0)
    {
        const std::int64_t at = (TimeOf(tick) + 999) / 1000 * 1000;
        const std::int64_t now = mm::LayerClockUs();
        if (at > now) mm::AdvanceTimerClock(static_cast<DWORD>((at - now) / 1000));
        const BYTE bytes[3] = {status, key, velocity};
        ASSERT_EQ(mm::LoopbackInject(device, bytes, length), MMSYSERR_NOERROR);
        mm::FlushMidiCallbacks();
        TransportIdle();
    }
    void Play(SInt32 tick, UInt8 key, SInt32 length)
    {
        PlayAt(tick, 0x90, key, 100);
        PlayAt(tick + length, 0x80, key, 64);
    }
    void Stop()
    {
        TransportCommand(1, 0);
        TransportIdle();
        TransportIdle();
        ASSERT_FALSE(IsRecording());
        ASSERT_FALSE(IsSequencerRunning());
    }

    UInt32 inputs_ = 1;  // record inputs, each a loopback pair; the record track plays into the next
    std::int64_t origin_ = 0;
    SInt32 start_ = 1;
    SInt32 countOff_ = 0;
};

std::vector<Note> TrackNotes(UInt32 track = 1)
{
    SelectTrackNumber(track);
    std::vector<Note> notes;
    for (SeqEvent* e = GetTrackEvents(); e && e->tick != 0; e = NextEventPtr(e))
        if ((e->status & 0xF0) == 0x90) notes.push_back({static_cast<SInt32>(e->tick), e->data[0], NoteDuration(e)});
    return notes;
}

void ExpectNotes(const std::vector<Note>& got, const std::vector<Note>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].key, want[i].key) << i;
        // The input's time stamps are whole milliseconds: within a tick.
        EXPECT_NEAR(got[i].tick, want[i].tick, 1) << "note " << i;
        EXPECT_NEAR(static_cast<double>(got[i].duration), want[i].duration, 1) << "note " << i;
    }
}

}  // namespace

// A bar of count-off, then notes at their ticks: a note played early in the count-off is
// dropped, one played just before the downbeat lands on it; the take replaces the track, what
// was played went thru to the track's output, and undo gives the track back.
TEST_F(Record, CountOffThenTheNotesLandOnTheirTicksAndUndoRestoresTheTrack)
{
    AddNote(200, 0, 40, 90, 10);  // replaced: recording without punch re-records the track
    StartRecording(1, 1);
    PlayAt(-800, 0x90, 50, 100);  // half a bar before the downbeat: dropped with its note-off
    PlayAt(-700, 0x80, 50, 0);
    PlayAt(-20, 0x90, 52, 100);   // less than a sixteenth early: on the downbeat
    PlayAt(150, 0x80, 52, 0);
    Play(385, 60, 192);
    Play(1000, 64, 96);
    PlayAt(1700, 0x90, 67, 100);  // still held at the stop: ends there
    Stop();
    const SInt32 stopped = gPlayPosition.tick;
    ExpectNotes(TrackNotes(), {{1, 52, 150}, {385, 60, 192}, {1000, 64, 96}, {1700, 67, static_cast<UInt32>(stopped - 1700)}});
    // The track's length reaches the bar line after the take's last note.
    SelectTrackNumber(1);
    EXPECT_EQ(GetTrackLength(), 1 + ((stopped - 1) / kBar + 1) * kBar);

    // Thru: each note-on went to the track's output once the recording ran.
    int thruOn = 0;
    for (const Sent& m : gSent)
        if ((m.data[0] & 0xF0) == 0x90 && m.data[2] != 0) ++thruOn;
    EXPECT_EQ(thruOn, 5);

    // Undo gives the track back as it was before the take.
    ASSERT_TRUE(CanUndo());
    UndoCommand();
    const std::vector<Note> before = TrackNotes();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].tick, 200);
}

// Punch in and out: the run pre-rolls from the located position, only what is played inside
// the range is recorded, a note held over the punch-out ends there, and the track's events
// outside the range stay.
TEST_F(Record, PunchInAndOutKeepOnlyTheRangeAndTheRestOfTheTrack)
{
    AddNote(50, 0, 40, 90, 10);
    AddNote(600, 0, 41, 90, 10);  // inside the range: replaced
    AddNote(1200, 0, 42, 90, 10);
    ASSERT_EQ(TrackNotes().size(), 3u);
    SetPunchRange(481, 961, 1);
    gLocateTick = 1;
    StartRecording(1, 1);
    EXPECT_EQ(gPlayRangeStart.tick, 481);
    EXPECT_EQ(gPlayRangeEnd.tick, 961);
    Play(100, 60, 50);   // before the punch-in
    Play(500, 62, 100);
    PlayAt(800, 0x90, 64, 100);
    PlayAt(1100, 0x80, 64, 0);  // after the punch-out: the note ends at it
    Play(1150, 65, 20);  // after the punch-out
    Stop();
    ExpectNotes(TrackNotes(), {{50, 40, 10}, {500, 62, 100}, {800, 64, 161}, {1200, 42, 10}});
}

// "Wait": the run holds before its start until the first note is played; that note lands on
// the start and the run's ticks count from it.
TEST_F(Record, WaitModeStartsTheRunWithTheFirstNote)
{
    gCountOffMode = 2;
    StartRecording(1, 0);
    mm::AdvanceTimerClock(3000);
    TransportIdle();
    EXPECT_TRUE(IsWaitingForFirstNote());
    EXPECT_EQ(gCurrentTick.load(), 1);
    const std::int64_t first = mm::LayerClockUs();
    const BYTE on[3] = {0x90, 60, 90}, off[3] = {0x80, 60, 0};
    ASSERT_EQ(mm::LoopbackInject(0, on, 3), MMSYSERR_NOERROR);
    mm::FlushMidiCallbacks();
    EXPECT_FALSE(IsWaitingForFirstNote());
    mm::AdvanceTimerClock(static_cast<DWORD>(std::lround(384 * kTickUs / 1000)));
    ASSERT_EQ(mm::LoopbackInject(0, off, 3), MMSYSERR_NOERROR);
    mm::FlushMidiCallbacks();
    TransportIdle();
    EXPECT_GT(gCurrentTick.load(), 300);
    origin_ = first;  // the second note: a quarter after the first
    start_ = 1;
    countOff_ = 0;
    PlayAt(769, 0x90, 62, 90);
    PlayAt(800, 0x80, 62, 0);
    Stop();
    ExpectNotes(TrackNotes(), {{1, 60, 384}, {769, 62, 31}});
}

// The record criteria limit what a take keeps: each kind of message is played once, and only
// the kinds the criteria let in are recorded (controller 1, the modulation wheel, is a kind of
// its own; with notes off, the note-offs of held notes go too).
TEST_F(Record, TheCriteriaLimitWhatATakeKeeps)
{
    struct Case {
        UInt32 criteria;
        std::vector<UInt8> kept;  // status kinds, with 0xB1 for the modulation wheel
    };
    const Case cases[] = {
        {kRecordAllClasses, {0x90, 0xA0, 0xB0, 0xB1, 0xC0, 0xD0, 0xE0}},
        {kRecordAllClasses & ~0x1u, {0xA0, 0xB0, 0xB1, 0xC0, 0xD0, 0xE0}},
        {0x1u | 0x80, {0x90, 0xB1}},       // notes and the modulation wheel
        {0x4u | 0x8 | 0x20, {0xB0, 0xC0, 0xE0}},  // controllers, program changes, pitchbend
        {0x2u | 0x10, {0xA0, 0xD0}},       // poly and channel pressure
    };
    const UInt32 saved = gRecordFlags;
    for (const Case& c : cases) {
        gRecordFlags = c.criteria;
        StartRecording(1, 1);
        PlayAt(10, 0x90, 60, 100);
        PlayAt(20, 0xA0, 60, 30);
        PlayAt(30, 0xB0, 7, 90);
        PlayAt(40, 0xB0, 1, 64);
        PlayAt(50, 0xC0, 5, 0, 2);
        PlayAt(60, 0xD0, 40, 0, 2);
        PlayAt(70, 0xE0, 0, 80);
        PlayAt(80, 0x80, 60, 64);
        Stop();
        std::vector<UInt8> kinds;
        SelectTrackNumber(1);
        for (SeqEvent* e = GetTrackEvents(); e && e->tick != 0; e = NextEventPtr(e)) {
            const UInt8 kind = e->status & 0xF0;
            kinds.push_back(kind == 0xB0 && e->data[0] == 1 ? 0xB1 : kind);
        }
        EXPECT_EQ(kinds, c.kept) << "criteria " << std::hex << c.criteria;
    }
    gRecordFlags = saved;
}

// SysEx comes in the input's long buffers: with its criterion on, a message played inside the
// punch range is taken into the track whole, one played before the punch-in is not; with the
// criterion off none is taken, and the notes are recorded either way.
TEST_F(Record, SysExIsTakenInsideTheRangeWhenItsCriterionIsOn)
{
    SetPrefU32(kPrefSysExSize, 4096);
    const UInt32 saved = gRecordFlags;
    const std::vector<BYTE> message = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    auto sysExAt = [&](SInt32 tick) {
        const std::int64_t at = (TimeOf(tick) + 999) / 1000 * 1000;
        const std::int64_t now = mm::LayerClockUs();
        if (at > now) mm::AdvanceTimerClock(static_cast<DWORD>((at - now) / 1000));
        ASSERT_EQ(mm::LoopbackInject(0, message.data(), message.size()), MMSYSERR_NOERROR);
        mm::FlushMidiCallbacks();
        TransportIdle();
    };
    for (const bool criterion : {true, false}) {
        gRecordFlags = criterion ? kRecordAllClasses : (kRecordAllClasses & ~0x100u);
        SetPunchRange(481, 961, 1);
        gLocateTick = 1;
        StartRecording(1, 1);
        sysExAt(100);
        sysExAt(600);
        Play(700, 60, 50);
        Stop();
        std::vector<std::pair<SInt32, std::vector<UInt8>>> sysex;
        SelectTrackNumber(1);
        for (SeqEvent* e = GetTrackEvents(); e && e->tick != 0; e = NextEventPtr(e)) {
            if (e->status != 0x40) continue;
            const auto* x = reinterpret_cast<const SysExEventHeader*>(e);
            const auto* data = reinterpret_cast<const UInt8*>(e) + sizeof(SysExEventHeader);
            sysex.emplace_back(SInt32(UInt32(x->tick)), std::vector<UInt8>(data, data + UInt32(x->dataLength)));
        }
        ExpectNotes(TrackNotes(), {{700, 60, 50}});
        if (!criterion) {
            EXPECT_TRUE(sysex.empty());
            continue;
        }
        ASSERT_EQ(sysex.size(), 1u);
        EXPECT_NEAR(sysex[0].first, 600, 1);
        EXPECT_EQ(sysex[0].second, std::vector<UInt8>(message.begin() + 1, message.end()));
    }
    gRecordFlags = saved;
    gPunchFlags = 0;
}

// A fader and a knob whose moves send SysEx templates, moved while the recording runs (before
// anything was played), go into the take of the armed track that plays on their channel as the
// filled messages, named by the control, at the ticks of the moves; a move in the count-off or
// past the punch-out is not taken.
TEST_F(Record, AControlsSysExTemplateMovedWhileRecordingGoesIntoTheTake)
{
    SetPrefU32(kPrefSysExSize, 4096);
    const UInt32 saved = gRecordFlags;
    gRecordFlags = kRecordAllClasses;
    AllocateMixerTable();
    ASSERT_GT(MixerRecordCount(), 4u);
    MixerChannel* c = MixerChannelAt(4);
    c->layerMask |= 1;
    c->layerChannel[0] = 2;
    auto templ = [](const std::vector<UInt8>& message, SInt32 valueAt, SInt32 channelAt, SInt32 checksumAt) {
        const UInt32 n = static_cast<UInt32>(message.size());
        Handle h = NewHandleClear(static_cast<Size>(SysExEventSize(n)));
        auto* e = reinterpret_cast<SysExEventHeader*>(*h);
        e->status = 0x40;
        e->size = SysExEventSize(n);
        e->dataLength = n;
        UInt8* p = reinterpret_cast<UInt8*>(*h);
        p[15] = 127;  // the scale 0..127
        const SInt32 at[3] = {valueAt, channelAt, checksumAt};
        std::memcpy(p + 16, at, sizeof at);
        std::memcpy(p + sizeof(SysExEventHeader), message.data(), n);
        return h;
    };
    c->faderSysEx.set(templ({0x41, 0x00, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x00, 0xF7}, 8, 2, 9));
    c->knobSysEx.set(templ({0x43, 0x10, 0x4C, 0x00, 0xF7}, 4, 0, 0));
    c->controlSwitches |= 0x08 | 0x04;
    // The channel's first output is the record track's (the second pair: nothing comes back in).
    TrackRecord* t = GetTrackRecordByNumber(1);
    t->playFlags &= static_cast<UInt8>(~kTrackBound);
    c->layerPortKind[0] = t->portKind;
    c->layerPort[0] = t->portChannel;
    gCurrentChannel = 4;
    gMixerPage = 0;
    auto at = [&](SInt32 tick) {
        const std::int64_t when = (TimeOf(tick) + 999) / 1000 * 1000;
        const std::int64_t now = mm::LayerClockUs();
        if (when > now) mm::AdvanceTimerClock(static_cast<DWORD>((when - now) / 1000));
        TransportIdle();
    };
    SetPunchRange(1, 1201, 1);
    gLocateTick = 1;
    StartRecording(1, 1);
    at(-700);
    SetChannelLevel(60);  // in the count-off
    at(600);
    const SInt32 faderAt = gCurrentTick.load();
    SetChannelLevel(100);
    at(900);
    const SInt32 knobAt = gCurrentTick.load();
    SetChannelPan(30, true);
    Play(1000, 60, 50);
    at(1300);
    SetChannelLevel(20);  // past the punch-out
    Stop();
    struct Got {
        SInt32 tick;
        std::string name;
        std::vector<UInt8> data;
    };
    std::vector<Got> got;
    SelectTrackNumber(1);
    for (SeqEvent* e = GetTrackEvents(); e && e->tick != 0; e = NextEventPtr(e)) {
        if (e->status != 0x40) continue;
        const auto* x = reinterpret_cast<const SysExEventHeader*>(e);
        const auto* data = reinterpret_cast<const UInt8*>(e) + sizeof(SysExEventHeader);
        got.push_back({SInt32(UInt32(x->tick)), std::string(reinterpret_cast<const char*>(x->name + 1), x->name[0]),
                       std::vector<UInt8>(data, data + UInt32(x->dataLength))});
    }
    ExpectNotes(TrackNotes(), {{1000, 60, 50}});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].tick, faderAt);
    EXPECT_EQ(got[0].name, "Vertical Slide") << "as much of the control's name as an event holds";
    EXPECT_EQ(got[0].data, (std::vector<UInt8>{0x41, 0x02, 0x42, 0x12, 0x40, 0x00, 0x7F, 100, 93, 0xF7}));
    EXPECT_EQ(got[1].tick, knobAt);
    EXPECT_EQ(got[1].name, "Rotary Knob");
    EXPECT_EQ(got[1].data, (std::vector<UInt8>{0x43, 0x10, 0x4C, 30, 0xF7}));
    DisposeMixerTable();
    gRecordFlags = saved;
    gPunchFlags = 0;
}

// "Partial Track Recording" without punch: the run starts at the located position and the take
// replaces only what the run went over, up to the stop; the rest of the track stays.
TEST_F(Record, PartialTrackRecordingReplacesOnlyWhatTheRunWentOver)
{
    AddNote(100, 0, 40, 90, 10);
    AddNote(900, 0, 41, 90, 10);   // run over: replaced
    AddNote(3000, 0, 42, 90, 10);  // after the stop: kept
    gPunchFlags = kPunchPartial;
    LocatePlayPosition(601);
    StartRecording(601, 1);
    EXPECT_EQ(gPlayRangeStart.tick, 601);
    Play(700, 60, 100);
    PlayAt(1500, 0xB0, 7, 1);
    Stop();
    ExpectNotes(TrackNotes(), {{100, 40, 10}, {700, 60, 100}, {3000, 42, 10}});
    gPunchFlags = 0;
}

// Record Loop over a punch range of one bar, after a count-off: each pass that holds something becomes a take on
// a track of its own (the record track the first), a note held over the loop's end is closed by
// its note-off in the next pass with a duration through the loop's start, the takes play again
// afterwards and the take tracks left empty are gone.
TEST_F(Record, RecordLoopKeepsEachPassAsATakeOfItsOwn)
{
    SetPunchRange(1, 1 + kBar, 1);
    gLocateTick = 1;
    gTransportSwitches |= kSwitchRecordLoop;
    const UInt16 tracksBefore = gCurrentSection->trackCount;
    StartRecording(1, 1);  // after a bar of count-off, which only the first pass has
    ASSERT_TRUE(IsLoopRecording());
    ASSERT_EQ(LoopTakeCount(), gMaxLoopRecordTracks);
    const auto at = [](SInt32 pass, SInt32 tick) { return pass * kBar + tick; };
    Play(at(0, 100), 60, 50);
    Play(at(0, 800), 62, 50);
    Play(at(1, 200), 64, 50);
    SelectTrackNumber(1);
    EXPECT_EQ(gCurrentTrack->playFlags & kTrackAudible, 0) << "the first take is silent while the second records";
    PlayAt(at(1, 1400), 0x90, 65, 100);  // held over the loop's end
    PlayAt(at(2, 100), 0x80, 65, 0);
    Play(at(2, 500), 67, 50);
    PlayAt(at(2, 900), 0xB0, 7, 10);     // the pass is cut short by the stop
    Stop();
    const SInt32 take2 = LoopTakeTrack(1), take3 = LoopTakeTrack(2);
    ASSERT_EQ(LoopTakeCount(), 3u);
    ExpectNotes(TrackNotes(1), {{100, 60, 50}, {800, 62, 50}});
    ExpectNotes(TrackNotes(static_cast<UInt32>(take2)), {{200, 64, 50}, {1400, 65, kBar - 1400 + 1 + 100 - 1}});
    ExpectNotes(TrackNotes(static_cast<UInt32>(take3)), {{500, 67, 50}});
    EXPECT_EQ(gCurrentSection->trackCount, tracksBefore + 2);
    for (const SInt32 n : {1, take2, take3}) {
        const TrackRecord* t = GetTrackRecordByNumber(static_cast<UInt16>(n));
        ASSERT_NE(t, nullptr);
        EXPECT_NE(t->playFlags & kTrackAudible, 0) << "take on track " << n;
        if (n != 1) {
            EXPECT_EQ(std::string(t->name, 22), "..Loop Record Track.. ");
        }
    }
    gTransportSwitches &= static_cast<UInt8>(~kSwitchRecordLoop);
    gPunchFlags = 0;
}

// Once the last take track holds a pass the recording ends by itself; with Overdub (or song
// building) every pass goes on top of the ones before in the record track, with no takes made.
TEST_F(Record, RecordLoopEndsWithItsLastTakeAndOverdubStacksThePasses)
{
    gCountOffMode = 0;
    SetPunchRange(1, 1 + kBar, 1);
    gLocateTick = 1;
    gTransportSwitches |= kSwitchRecordLoop;
    const UInt32 savedMax = gMaxLoopRecordTracks;
    gMaxLoopRecordTracks = 2;
    StartRecording(1, 0);
    Play(100, 60, 50);
    Play(kBar + 300, 62, 50);
    mm::AdvanceTimerClock(static_cast<DWORD>(std::lround(kBar * kTickUs / 1000)));
    TransportIdle();
    TransportIdle();
    EXPECT_FALSE(IsRecording());
    EXPECT_FALSE(IsSequencerRunning());
    ASSERT_EQ(LoopTakeCount(), 2u);
    ExpectNotes(TrackNotes(static_cast<UInt32>(LoopTakeTrack(1))), {{300, 62, 50}});
    gMaxLoopRecordTracks = savedMax;

    gRecordOptions = kRecordOverdub;
    const UInt16 tracks = gCurrentSection->trackCount;
    StartRecording(1, 0);
    EXPECT_EQ(LoopTakeCount(), 1u);
    Play(400, 64, 50);
    Play(kBar + 500, 65, 50);
    Play(2 * kBar + 600, 67, 50);
    Stop();
    ExpectNotes(TrackNotes(1), {{100, 60, 50}, {400, 64, 50}, {500, 65, 50}, {600, 67, 50}});
    EXPECT_EQ(gCurrentSection->trackCount, tracks);
    gTransportSwitches &= static_cast<UInt8>(~kSwitchRecordLoop);
    gPunchFlags = 0;
}

// Record Loop needs a range: with no punch range, an empty section and no time selection it
// does not start.
TEST_F(Record, RecordLoopWithoutARangeIsRefused)
{
    gTransportSwitches |= kSwitchRecordLoop;
    gCurrentSection->lengthTicks = 1;
    InitTimeRecord(&gSelectionStart, 0);
    InitTimeRecord(&gSelectionEnd, 0);
    TransportCommand(2, 0);
    TransportIdle();
    EXPECT_FALSE(IsRecording());
    EXPECT_FALSE(IsSequencerRunning());
    gTransportSwitches &= static_cast<UInt8>(~kSwitchRecordLoop);
}

// Tempo changes made on the Transport while recording go into the conductor list with the
// "Tempo Changes" criterion (the tempo the take began at holds from its start, the scale goes
// back to 1 so that the song plays them as they were heard), and not without it.
TEST_F(Record, TempoChangesMadeWhileRecordingAreTakenWithTheirCriterion)
{
    const UInt32 saved = gRecordFlags;
    for (const bool criterion : {true, false}) {
        gRecordFlags = criterion ? kRecordAllClasses : (kRecordAllClasses & ~kRecordTempoCriterion);
        gCountOffMode = 0;
        for (ConductorEntry* p = GetConductorList(); p && p < GetConductorListEnd(gCurrentSection) && !IsEndEntry(p);)
            if (p->type == kConductorTempo) DeleteConductorEntry(p);
            else ++p;
        StartRecording(1, 0);
        Play(100, 60, 50);
        Play(400, 62, 50);
        PlayAt(600, 0xB0, 7, 1);
        const SInt32 changedAt = gCurrentTick.load();
        SetScaledTempo(1500, false);
        Stop();
        std::vector<std::pair<SInt32, UInt16>> tempos;
        ConductorEntry* end = GetConductorListEnd(gCurrentSection);
        for (ConductorEntry* p = GetConductorList(); p && p < end && !IsEndEntry(p); ++p)
            if (p->type == kConductorTempo) tempos.emplace_back(SInt32(p->tick), UInt16(p->value));
        if (criterion) {
            ASSERT_EQ(tempos.size(), 1u);
            EXPECT_EQ(tempos[0].first, changedAt);
            EXPECT_EQ(tempos[0].second, 1500);
            EXPECT_EQ(gCurrentSection->tempo, 1200);
            EXPECT_EQ(gTempoScale, kUnityTempoScale);
        } else {
            EXPECT_TRUE(tempos.empty());
            ApplyTempoScale(kUnityTempoScale);
        }
        ExpectNotes(TrackNotes(), {{100, 60, 50}, {400, 62, 50}});
    }
    gRecordFlags = saved;
}

// Following an external MIDI clock, each tempo the follower takes from the clock is written
// into the conductor list at the tick it changed, the last one the tempo followed at the stop.
TEST_F(Record, TheTempoOfAnExternalClockIsRecorded)
{
    gSongHeader.syncMode = 1;
    SelectTrackNumber(1);
    SetTrackSendRoutine(gCurrentTrack, RecordSend);
    TransportCommand(2, 0);
    TransportIdle();
    ASSERT_TRUE(IsRecording());
    ReceiveMidiClock(0xFA);
    // A clock (16 ticks) every 25 ms.
    for (int i = 0; i < 240; ++i) {
        ReceiveMidiClock(0xF8);
        mm::AdvanceTimerClock(25);
        if (i % 12 == 0) TransportIdle();
    }
    const SInt32 reached = gCurrentTick.load();
    const UInt16 followed = gMidiClock.followedTempo.load();
    Stop();
    gSongHeader.syncMode = 0;
    // Back on the internal clock, the next recording counts off again.
    EXPECT_EQ(GetCountOffMode(), 1);
    std::vector<std::pair<SInt32, UInt16>> tempos;
    ConductorEntry* end = GetConductorListEnd(gCurrentSection);
    for (ConductorEntry* p = GetConductorList(); p && p < end && !IsEndEntry(p); ++p)
        if (p->type == kConductorTempo) tempos.emplace_back(SInt32(p->tick), UInt16(p->value));
    ASSERT_FALSE(tempos.empty());
    EXPECT_GE(tempos.size(), 2u);
    EXPECT_EQ(tempos.back().second, followed);
    for (const auto& [tick, tempo] : tempos) {
        EXPECT_GT(tick, 1);
        EXPECT_LE(tick, reached + 16);
    }
}

TEST_F(Record, RefusedWithoutARecordTrack)
{
    gCurrentSection->recordTrack = -1;
    TransportCommand(2, 0);
    TransportIdle();
    EXPECT_FALSE(IsRecording());
    EXPECT_FALSE(IsSequencerRunning());
    EXPECT_EQ(gClockFlags.load() & kClockRecordBit, 0);
}

TEST(PunchRange, InBelowTwoIsOne)
{
    for (SInt32 in : {0, 1, -5}) {
        SetPunchRange(in, 100, 1);
        EXPECT_EQ(gPunchIn, 1);
    }
    SetPunchRange(7, 100, 0);
    EXPECT_EQ(gPunchIn, 7);
    EXPECT_EQ(gPunchFlags & kPunchOn, 0);
}

namespace {

// Two record inputs (loopback inputs 1 and 2) and two armed tracks, each with its own input
// choice; the tracks play (and hear their thru) on ports 5 and 6 of a routine of the test.
class RecordInputs : public Record {
protected:
    void SetUp() override
    {
        inputs_ = 2;
        Record::SetUp();
        ASSERT_NE(SlotDeviceNumber(gMidiSetup.inputs[1]), 0u);
        AddTrack(2, 6);
        GetTrackRecordByNumber(2)->flags |= kTrackArmed;
        GetTrackRecordByNumber(1)->portChannel = 5;
        for (UInt32 n : {1u, 2u}) {
            SelectTrackNumber(n);
            SetTrackSendRoutine(gCurrentTrack, RecordSend);
            AddNote(1400, 0, 40, 90, 10);  // replaced by a take, kept without one
        }
    }
    void TearDown() override
    {
        std::memset(&gMidiSetup.inputs[1], 0, sizeof gMidiSetup.inputs[1]);
        Record::TearDown();
    }
    static void SetInput(UInt32 track, UInt8 source, UInt8 channel)
    {
        TrackRecord* t = GetTrackRecordByNumber(static_cast<UInt16>(track));
        t->input = source;
        t->input2 = channel;
    }
    static std::vector<UInt8> Keys(UInt32 track)
    {
        std::vector<UInt8> keys;
        for (const Note& n : TrackNotes(track)) keys.push_back(n.key);
        return keys;
    }
};

constexpr UInt8 kAll = 0, kNone = 255, kFromTrack3 = 101 + 3;

}  // namespace

// Each armed track records what its input lets in: a record input or every one, one channel or
// every one; a track whose input is None (or another track's output) is not recorded on and
// keeps its events. Key 60 is played on input 1 channel 1, 62 on input 1 channel 2, 64 on input
// 2 channel 1; each note goes thru to the output of every track that took it.
TEST_F(RecordInputs, EachArmedTrackRecordsWhatItsInputLetsIn)
{
    struct Case {
        UInt8 source1, channel1, source2, channel2;
        std::vector<UInt8> keys1, keys2;  // 40: the track kept its own note
    };
    const Case cases[] = {
        {1, 0, 2, 0, {60, 62}, {64}},
        {1, 1, 1, 2, {60}, {62}},
        {kAll, 0, kNone, 0, {60, 62, 64}, {40}},
        {kAll, 1, 2, 2, {60, 64}, {}},
        {kFromTrack3, 0, 1, 0, {40}, {60, 62}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "inputs " << int(c.source1) << "/" << int(c.channel1) << ", "
                                        << int(c.source2) << "/" << int(c.channel2));
        SetInput(1, c.source1, c.channel1);
        SetInput(2, c.source2, c.channel2);
        StartRecording(1, 1);
        for (UInt32 n : {1u, 2u}) {
            SelectTrackNumber(n);
            SetTrackSendRoutine(gCurrentTrack, RecordSend);
        }
        gSent.clear();
        PlayAt(100, 0x90, 60, 100, 3, 0);
        PlayAt(150, 0x80, 60, 0, 3, 0);
        PlayAt(200, 0x91, 62, 100, 3, 0);
        PlayAt(250, 0x81, 62, 0, 3, 0);
        PlayAt(300, 0x90, 64, 100, 3, 1);
        PlayAt(350, 0x80, 64, 0, 3, 1);
        Stop();
        EXPECT_EQ(Keys(1), c.keys1);
        EXPECT_EQ(Keys(2), c.keys2);
        // Thru: the note-ons each track's output got are the keys it recorded.
        std::vector<UInt8> thru[2];
        for (const Sent& m : gSent)
            if ((m.data[0] & 0xF0) == 0x90 && m.data[2] != 0 && (m.port == 5 || m.port == 6)) thru[m.port - 5].push_back(m.data[1]);
        for (int i = 0; i < 2; ++i) {
            const std::vector<UInt8>& want = i == 0 ? c.keys1 : c.keys2;
            EXPECT_EQ(thru[i], want == std::vector<UInt8>{40} ? std::vector<UInt8>{} : want) << "track " << i + 1;
        }
        // One Undo gives both tracks back.
        UndoCommand();
        EXPECT_EQ(Keys(1), std::vector<UInt8>{40});
        EXPECT_EQ(Keys(2), std::vector<UInt8>{40});
    }
}

// Input quantize: with it on, a take lands on the input-quantize grid (a quarter here) once it is
// merged; off, the notes stay where they were played. Undo gives the track back either way.
TEST_F(Record, InputQuantizePutsTheTakeOnItsGrid)
{
    struct Case {
        bool on;
        std::vector<Note> want;
    };
    const Case cases[] = {
        {false, {{393, 60, 50}, {760, 62, 50}, {1170, 64, 50}}},
        {true, {{385, 60, 50}, {769, 62, 50}, {1153, 64, 50}}},
    };
    QuantizeSettings& q = InputQuantizeSettings();
    const QuantizeSettings saved = q;
    q = QuantizeSettings{};
    q.noteValueIndex = 6;  // a quarter: 384 ticks here
    q.flags = kQuantizeAttacks;
    SelectTrackNumber(1);
    AddNote(1400, 0, 40, 90, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on ? "input quantize on" : "off");
        gInputQuantize = c.on;
        SetTimeSelection(2000, 2400);
        StartRecording(1, 1);
        Play(393, 60, 50);
        Play(760, 62, 50);
        Play(1170, 64, 50);
        Stop();
        // The take was quantized over its own range; the user's selection is as it was.
        EXPECT_EQ(gSelectionStart.tick, 2000);
        EXPECT_EQ(gSelectionEnd.tick, 2400);
        std::vector<Note> got = TrackNotes();
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].key, c.want[i].key);
            EXPECT_NEAR(got[i].tick, c.want[i].tick, c.on ? 0 : 1) << "note " << i;
        }
        UndoCommand();
        ExpectNotes(TrackNotes(), {{1400, 40, 10}});
    }
    gInputQuantize = false;
    q = saved;
}

// The Record Loop window's commands over a loop of one bar with eight take tracks: the last take
// is silent while the next records and plays again or falls silent on Mute; Reject empties it
// and the next pass records into its track again; while paused, nothing played is kept.
TEST_F(Record, TheRecordLoopWindowMutesRejectsAndPauses)
{
    gCountOffMode = 0;
    SetPunchRange(1, 1 + kBar, 1);
    gLocateTick = 1;
    gTransportSwitches |= kSwitchRecordLoop;
    SelectTrackNumber(1);
    AddNote(2 * kBar + 100, 0, 40, 90, 10);  // the record track's own, past the loop: stays
    StartRecording(1, 0);
    ASSERT_TRUE(IsLoopRecording());
    EXPECT_EQ(RemainingLoopTakes(), gMaxLoopRecordTracks);
    EXPECT_EQ(LastLoopTakeTrack(), -1) << "no take yet";
    Play(100, 60, 50);
    Play(kBar + 200, 62, 50);  // the second pass: the first is take 1, on the record track
    ASSERT_EQ(LastLoopTakeTrack(), 1);
    EXPECT_EQ(RemainingLoopTakes(), gMaxLoopRecordTracks - 1);
    EXPECT_TRUE(IsLastTakeMuted());
    ToggleLastTakeMute();
    EXPECT_FALSE(IsLastTakeMuted());
    EXPECT_NE(GetTrackRecordByNumber(1)->playFlags & kTrackAudible, 0);
    ToggleLastTakeMute();
    EXPECT_TRUE(IsLastTakeMuted());

    RejectLastTake();
    EXPECT_EQ(LoopTakeIndex(), 0u);
    EXPECT_EQ(LastLoopTakeTrack(), -1);
    ExpectNotes(TrackNotes(1), {{2 * kBar + 100, 40, 10}});
    SetRecordPaused(true);
    Play(kBar + 800, 64, 50);  // not kept
    SetRecordPaused(false);
    Play(kBar + 1000, 65, 50);
    Play(2 * kBar + 300, 67, 50);  // the third pass: the second went into track 1 again
    Stop();
    ExpectNotes(TrackNotes(1), {{200, 62, 50}, {1000, 65, 50}, {2 * kBar + 100, 40, 10}});
    ExpectNotes(TrackNotes(static_cast<UInt32>(LoopTakeTrack(1))), {{300, 67, 50}});
    EXPECT_FALSE(IsRecordPaused());
    gTransportSwitches &= static_cast<UInt8>(~kSwitchRecordLoop);
    gPunchFlags = 0;
}

// Input quantize under Record Loop: each pass's take is quantized as it is merged, while the
// run goes on into the next take.
TEST_F(Record, InputQuantizeQuantizesEachLoopPassAndTheRunGoesOn)
{
    QuantizeSettings& q = InputQuantizeSettings();
    const QuantizeSettings saved = q;
    q = QuantizeSettings{};
    q.noteValueIndex = 6;
    q.flags = kQuantizeAttacks;
    gInputQuantize = true;
    gCountOffMode = 0;
    SetPunchRange(1, 1 + kBar, 1);
    gLocateTick = 1;
    gTransportSwitches |= kSwitchRecordLoop;
    StartRecording(1, 0);
    Play(393, 60, 50);
    Play(kBar + 760, 62, 50);
    EXPECT_TRUE(IsRecording()) << "the first pass's merge ended the run";
    Play(2 * kBar + 1170, 64, 50);
    Stop();
    ExpectNotes(TrackNotes(1), {{385, 60, 50}});
    ExpectNotes(TrackNotes(static_cast<UInt32>(LoopTakeTrack(1))), {{769, 62, 50}});
    ExpectNotes(TrackNotes(static_cast<UInt32>(LoopTakeTrack(2))), {{1153, 64, 50}});
    gInputQuantize = false;
    q = saved;
    gTransportSwitches &= static_cast<UInt8>(~kSwitchRecordLoop);
    gPunchFlags = 0;
}

TEST_F(Record, UnderMidiClockARecordingWaitsForTheMasterAndFollowsItsSongPosition)
{
    gSongHeader.syncMode = 1;
    gSyncState.started.store(false);
    gTimeCodeDropoutTicks = 15;
    // Stopped: the song position the master sends moves the play position.
    for (UInt8 b : {0xF2, 8, 0}) ReceiveMidiClock(b);
    TransportIdle();
    EXPECT_EQ(gPlayPosition.tick, 1 + 8 * 96);  // eight sixteenths at 384 a quarter
    for (UInt8 b : {0xF2, 0, 0}) ReceiveMidiClock(b);
    TransportIdle();
    EXPECT_EQ(gPlayPosition.tick, 1);

    // A recording waits for the master's start: the dropout time-out and two minutes more.
    const UInt32 before = TickCount();
    TransportCommand(2, 0);
    TransportIdle();
    ASSERT_TRUE(IsSequencerRunning());
    EXPECT_GE(gSyncWaitDeadline, before + 15 + 7200);
    EXPECT_LE(gSyncWaitDeadline, TickCount() + 15 + 7200);
    // Its time runs out without a start: the run stops.
    gSyncWaitDeadline = TickCount();
    TransportIdle();
    TransportIdle();
    EXPECT_FALSE(IsSequencerRunning());
    EXPECT_FALSE(IsRecording());

    // The master starts in time: the wait ends and the take goes on.
    TransportCommand(2, 0);
    TransportIdle();
    ASSERT_TRUE(IsSequencerRunning());
    ReceiveMidiClock(0xFA);
    TransportIdle();
    EXPECT_EQ(gSyncWaitDeadline, 0u);
    for (int i = 0; i < 20; ++i) {
        ReceiveMidiClock(0xF8);
        mm::AdvanceTimerClock(20);
        TransportIdle();
    }
    EXPECT_TRUE(IsRecording());
    ReceiveMidiClock(0xFC);
    TransportCommand(1, 0);
    TransportIdle();
    TransportIdle();
    gSongHeader.syncMode = 0;
}
