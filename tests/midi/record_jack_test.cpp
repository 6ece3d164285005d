// Recording through a JACK server: a JACK client hears the program's MIDI start message, plays
// notes into the program's input at the frames of chosen ticks counted from it, and the
// recorded track must hold them at those ticks, after a count-off and within a punch range.

#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "midi/InputPorts.h"
#include "midi/MidiClock.h"
#include "midi/MidiDevices.h"
#include "midi/PlayProcedures.h"
#include "midi/Recording.h"
#include "midi/Scheduler.h"
#include "midi/Transport.h"
#include "midi/transport/TransportWindow.h"
#include "platform/winmm/WinMMControl.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "tests/midi/engine_fixture.h"
#include "tests/support/services.h"

namespace mm = velto::winmm;

namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kPeriod = 256;
constexpr double kFramesPerTick = kRate * 60.0 / (384.0 * 120.0);

struct Played {
    SInt32 tick;  // of the run, counted from its start tick
    UInt8 bytes[3];
};

// Hears the program's output and, from the start message on, plays its list into the
// program's input, each message at the frame of its tick. Hearing and playing are two clients,
// so that the graph has no loop and JACK runs the player before the program and the listener
// after it in every cycle.
class Player {
public:
    Player()
    {
        listener_ = jack_client_open("listener", JackNoStartServer, nullptr);
        player_ = jack_client_open("player", JackNoStartServer, nullptr);
        if (!listener_ || !player_) return;
        in_ = jack_port_register(listener_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        out_ = jack_port_register(player_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(listener_, &Player::Listen, this);
        jack_set_process_callback(player_, &Player::Play, this);
        jack_activate(listener_);
        jack_activate(player_);
    }
    ~Player()
    {
        if (player_) jack_client_close(player_);
        if (listener_) jack_client_close(listener_);
    }
    bool ok() const { return listener_ && player_ && in_ && out_; }
    jack_client_t* client() const { return listener_; }

    // Set before the run starts; `startTick` is the tick the start message goes out at.
    void Prepare(std::vector<Played> list, SInt32 startTick)
    {
        list_ = std::move(list);
        std::stable_sort(list_.begin(), list_.end(), [](const Played& a, const Played& b) { return a.tick < b.tick; });
        startTick_ = startTick;
        next_.store(0);
        startFrame_.store(0);
        started_.store(false);
    }
    bool Done() const { return next_.load() >= list_.size(); }
    // Messages that could not go out at their frame (their frame had passed).
    unsigned Late() const { return late_.load(); }

private:
    static int Listen(jack_nframes_t n, void* arg)
    {
        auto* self = static_cast<Player*>(arg);
        const jack_nframes_t cycle = jack_last_frame_time(self->listener_);
        void* in = jack_port_get_buffer(self->in_, n);
        if (self->started_.load()) return 0;
        for (jack_nframes_t i = 0, c = jack_midi_get_event_count(in); i < c; ++i) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, in, i) != 0 || ev.size != 1 || ev.buffer[0] != 0xFA) continue;
            self->startFrame_.store(cycle + ev.time);
            self->started_.store(true);
            break;
        }
        return 0;
    }

    static int Play(jack_nframes_t n, void* arg)
    {
        auto* self = static_cast<Player*>(arg);
        const jack_nframes_t cycle = jack_last_frame_time(self->player_);
        void* out = jack_port_get_buffer(self->out_, n);
        jack_midi_clear_buffer(out);
        if (!self->started_.load()) return 0;
        const jack_nframes_t start = self->startFrame_.load();
        // The program hears what arrives in a cycle as played one period earlier, and its start
        // message reached us one period after it was due: the two cancel.
        for (size_t k = self->next_.load(); k < self->list_.size(); k = self->next_.load()) {
            const Played& p = self->list_[k];
            const double at = start + (p.tick - self->startTick_) * kFramesPerTick;
            const std::int64_t off = static_cast<std::int64_t>(at + 0.5) - static_cast<std::int64_t>(cycle);
            if (off >= static_cast<std::int64_t>(n)) break;
            if (off < 0) self->late_.fetch_add(1);
            const size_t size = (p.bytes[0] & 0xF0) == 0xC0 ? 2 : 3;
            jack_midi_event_write(out, static_cast<jack_nframes_t>(std::max<std::int64_t>(0, off)), p.bytes, size);
            self->next_.store(k + 1);
        }
        return 0;
    }

    jack_client_t* listener_ = nullptr;
    jack_client_t* player_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    std::vector<Played> list_;
    SInt32 startTick_ = 1;
    std::atomic<size_t> next_{0};
    std::atomic<bool> started_{false};
    std::atomic<jack_nframes_t> startFrame_{0};
    std::atomic<unsigned> late_{0};
};

class JackRecord : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.running()) << server.failure();
        mm::MidiConfig config;
        config.backend = mm::MidiBackend::Jack;
        config.jackOutputs = 1;
        config.jackInputs = 1;
        ASSERT_EQ(mm::ConfigureMidi(config), MMSYSERR_NOERROR);
        ResetEngineForTest();
        ASSERT_TRUE(player.ok());
        MIDIOUTCAPSA oc{};
        midiOutGetDevCapsA(0, &oc, sizeof oc);
        MIDIINCAPSA ic{};
        midiInGetDevCapsA(0, &ic, sizeof ic);
        SetSlot(gMidiSetup.syncOutputs[0], DeviceNameHash(oc.szPname, false), 0, 0, oc.szPname);
        SetSlot(gMidiSetup.inputs[0], DeviceNameHash(ic.szPname, false), 0, 1, ic.szPname);
        ASSERT_EQ(InitMidiDevices(), 0);
        const char** outs = jack_get_ports(player.client(), "velto.*:out_1", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
        const char** ins = jack_get_ports(player.client(), "velto.*:in_1", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
        ASSERT_TRUE(outs && ins);
        ASSERT_EQ(jack_connect(player.client(), outs[0], "listener:in"), 0);
        ASSERT_EQ(jack_connect(player.client(), "player:out", ins[0]), 0);
        jack_free(outs);
        jack_free(ins);
        ResetPlayProcedureStack();
        gLastClockFlags = 0;
        gTransportRunning = 0;
        gCountOffMode = 1;
        gCountOffBarsBeforeRecording = 1;
        gPunchFlags = 0;
        gRecordOptions = 0;
        TrackRecord* t = AddTrack(1, 0);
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
        CloseMidiOutputs();
        mm::ShutdownMidi();
        gCountOffMode = 0;
    }

    // Records while the player plays `list`, then stops.
    void RecordWhilePlaying(std::vector<Played> list, SInt32 startTick)
    {
        player.Prepare(std::move(list), startTick);
        TransportCommand(2, 0);
        TransportIdle();
        ASSERT_TRUE(IsRecording());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!player.Done() && std::chrono::steady_clock::now() < until) {
            TransportIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(player.Done());
        EXPECT_EQ(player.Late(), 0u);
        // The last messages reach the program one period later.
        const SInt32 last = gCurrentTick.load();
        while (gCurrentTick.load() < last + 200 && std::chrono::steady_clock::now() < until) {
            TransportIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        TransportCommand(1, 0);
        while (IsRecording() && std::chrono::steady_clock::now() < until) TransportIdle();
        ASSERT_FALSE(IsRecording());
    }

    velto::test::JackServer server{kRate, kPeriod};
    Player player;
};

struct Got {
    SInt32 tick;
    UInt8 key;
    UInt32 duration;
    SInt32 endsAt = 0;  // a note cut at a fixed tick (the punch-out) instead of lasting `duration`
};

std::vector<Got> RecordedNotes()
{
    SelectTrackNumber(1);
    std::vector<Got> notes;
    for (SeqEvent* e = GetTrackEvents(); e && e->tick != 0; e = NextEventPtr(e))
        if ((e->status & 0xF0) == 0x90) notes.push_back({static_cast<SInt32>(e->tick), e->data[0], NoteDuration(e)});
    return notes;
}

// The notes are counted from the start message as the listener heard it. The program places
// an outgoing message a period after its stamp and stamps an incoming one a period before it
// was heard, but both sides go through JACK's estimate of the time of a frame, and the dummy
// driver's frames fall behind the wall clock on a loaded machine: quiet, the origin the notes
// share came out within a period and each note within 3 ticks of its place; under load the
// origin has been 35 ticks off and a note 18. The bounds are those of a loaded machine; which
// notes are taken, their keys and the punch range's cuts are exact.
constexpr double kOriginTolerance = 48;
constexpr SInt32 kTickTolerance = 24;

void ExpectNotes(const std::vector<Got>& got, const std::vector<Got>& want)
{
    ASSERT_EQ(got.size(), want.size());
    std::vector<SInt32> offsets;
    for (size_t i = 0; i < want.size(); ++i) offsets.push_back(got[i].tick - want[i].tick);
    std::vector<SInt32> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const SInt32 origin = sorted[sorted.size() / 2];
    EXPECT_LE(std::abs(origin), kOriginTolerance);
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].key, want[i].key) << i;
        EXPECT_NEAR(got[i].tick, want[i].tick + origin, kTickTolerance) << "note " << i;
        const double duration = want[i].endsAt ? want[i].endsAt - got[i].tick : want[i].duration;
        EXPECT_NEAR(static_cast<double>(got[i].duration), duration, kTickTolerance) << "note " << i;
    }
}

}  // namespace

TEST_F(JackRecord, NotesPlayedAfterTheCountOffAreRecordedAtTheirTicks)
{
    std::vector<Played> list;
    std::vector<Got> want;
    for (int i = 0; i < 8; ++i) {
        const SInt32 tick = 97 * (i + 1) + (i % 3) * 11;
        const UInt8 key = static_cast<UInt8>(60 + i);
        list.push_back({tick, {0x90, key, 100}});
        list.push_back({tick + 50, {0x80, key, 64}});
        want.push_back({tick, key, 50});
    }
    RecordWhilePlaying(list, 1);
    ExpectNotes(RecordedNotes(), want);
}

TEST_F(JackRecord, PunchInAndOutRecordOnlyInsideTheRange)
{
    SetPunchRange(385, 769, 1);
    gLocateTick = 1;
    std::vector<Played> list = {
        {100, {0x90, 60, 100}}, {150, {0x80, 60, 0}},   // before the punch-in
        {400, {0x90, 62, 100}}, {500, {0x80, 62, 0}},
        {700, {0x90, 64, 100}}, {900, {0x80, 64, 0}},   // held over the punch-out
        {800, {0x90, 65, 100}}, {850, {0x80, 65, 0}},   // after it
    };
    RecordWhilePlaying(list, 1);
    ExpectNotes(RecordedNotes(), {{400, 62, 100}, {700, 64, 0, 769}});
}
