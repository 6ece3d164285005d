// End to end through a JACK server: a song of two tracks plays into a JACK MIDI client that
// checks every note against its scheduled time; clock and song position are read back; and the
// engine follows time code and MIDI clock fed into it from JACK.

#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "midi/ExternalSync.h"
#include "midi/MidiClock.h"
#include "midi/MidiDevices.h"
#include "midi/OutputDialogs.h"
#include "midi/OutputRouting.h"
#include "midi/PitchLfo.h"
#include "midi/Scheduler.h"
#include "platform/winmm/WinMMControl.h"
#include "midi/MidiMessages.h"
#include "songdb/EventList.h"
#include "songdb/MixerChannel.h"
#include "songdb/MixerTable.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLoops.h"
#include "tests/midi/engine_fixture.h"
#include "tests/midi/jack_sync_devices.h"
#include "tests/midi/timer_thread_counts.h"
#include "tests/support/services.h"

namespace mm = velto::winmm;

namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kPeriod = 1024;
// Every event goes out a fixed latency after the time it is due, so that one period's slip (or
// a timer callback's late wake-up) shows; the output benchmark gives the median and tail.
constexpr double kTimingError = 16;
const std::uint32_t kDefaultMargin = mm::JackOutputMargin();

struct Heard {
    jack_nframes_t frame;
    // When it was heard, on JACK's clock, in frames at the nominal rate: the dummy back end's
    // frames run a little off 48 kHz (0.1 % is common), which over a second is more than the
    // error these tests allow.
    double at;
    UInt8 bytes[3];
    UInt8 size;
    UInt32 length;  // of the whole message
};

// A JACK client with a MIDI input that records what the program sends, and a MIDI output that
// feeds time code or MIDI clock into the program.
class Sink {
public:
    enum class Feed { None, TimeCode, Clock };

    Sink()
    {
        client_ = jack_client_open("sink", JackNoStartServer, nullptr);
        if (!client_) return;
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &Sink::Process, this);
        jack_activate(client_);
    }
    ~Sink()
    {
        if (client_) jack_client_close(client_);
    }
    bool ok() const { return client_ && in_ && out_; }
    jack_client_t* client() const { return client_; }

    void Start(Feed feed) { feed_.store(feed); }
    bool HasHeard(UInt8 status) const
    {
        const size_t n = std::min<size_t>(count_.load(), heard_.size());
        for (size_t i = 0; i < n; ++i)
            if (heard_[i].bytes[0] == status) return true;
        return false;
    }
    std::vector<Heard> Take()
    {
        const size_t n = std::min<size_t>(count_.load(), heard_.size());
        std::vector<Heard> v(heard_.begin(), heard_.begin() + static_cast<std::ptrdiff_t>(n));
        count_.store(0);
        return v;
    }

private:
    static int Process(jack_nframes_t n, void* arg)
    {
        auto* self = static_cast<Sink*>(arg);
        const jack_nframes_t start = jack_last_frame_time(self->client_);
        jack_nframes_t cycleFrame = 0;
        jack_time_t cycleUs = 0, nextUs = 0;
        float periodUs = 0;
        jack_get_cycle_times(self->client_, &cycleFrame, &cycleUs, &nextUs, &periodUs);
        void* in = jack_port_get_buffer(self->in_, n);
        for (jack_nframes_t i = 0, c = jack_midi_get_event_count(in); i < c; ++i) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, in, i) != 0) continue;
            const size_t k = self->count_.load();
            if (k >= self->heard_.size()) break;
            Heard& h = self->heard_[k];
            h.frame = start + ev.time;
            h.at = (static_cast<double>(cycleUs) + static_cast<double>(nextUs - cycleUs) * ev.time / n) * kRate / 1e6;
            h.size = static_cast<UInt8>(std::min<size_t>(ev.size, 3));
            h.length = static_cast<UInt32>(ev.size);
            std::copy(ev.buffer, ev.buffer + h.size, h.bytes);
            self->count_.store(k + 1);
        }
        void* out = jack_port_get_buffer(self->out_, n);
        jack_midi_clear_buffer(out);
        const Feed feed = self->feed_.load();
        if (feed == Feed::None) return 0;
        if (!self->feeding_) {
            self->feeding_ = true;
            self->next_ = start;
            self->count2_ = 0;
            if (feed == Feed::Clock) {
                const UInt8 b = 0xFA;
                jack_midi_event_write(out, 0, &b, 1);
            }
        }
        const jack_nframes_t step = feed == Feed::TimeCode ? kRate / 120 : kRate * 60 / 120 / 24;  // 120 BPM
        while (static_cast<std::int32_t>(self->next_ - (start + n)) < 0) {
            const jack_nframes_t at = self->next_ - start;
            if (feed == Feed::TimeCode) {
                // Quarter frames of 30 fps time code from 00:00:00:00, eight per frame pair.
                const unsigned q = self->count2_;
                const unsigned frame = (q / 8) * 2;
                const unsigned ff = frame % 30, ss = (frame / 30) % 60, piece = q % 8;
                const unsigned v[8] = {ff & 15, ff >> 4, ss & 15, ss >> 4, 0, 0, 0, 3 << 1};
                const UInt8 msg[2] = {0xF1, static_cast<UInt8>((piece << 4) | v[piece])};
                jack_midi_event_write(out, at, msg, 2);
            } else {
                const UInt8 b = 0xF8;
                jack_midi_event_write(out, at, &b, 1);
            }
            ++self->count2_;
            self->next_ += step;
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    std::array<Heard, 16384> heard_{};
    std::atomic<size_t> count_{0};
    std::atomic<Feed> feed_{Feed::None};
    bool feeding_ = false;
    jack_nframes_t next_ = 0;
    unsigned count2_ = 0;
};

class JackEngine : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.running()) << server.failure();
        ASSERT_TRUE(sink.ok());
        // The tests check where each event lands, not how short the latency is: a margin of a
        // period keeps a timer thread that a loaded machine holds up that long from making
        // events late.
        mm::SetJackOutputMargin(kPeriod);
        ASSERT_EQ(OpenJackSyncDevices(sink.client(), "sink"), "");
        // Opening the output sends a wake-up message that reaches the sink only if the port was
        // connected before its next cycle; let it arrive (or be lost) before a test listens.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
        while (std::chrono::steady_clock::now() < until && !sink.HasHeard(0xA0))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sink.Take();
    }
    void TearDown() override
    {
        CloseJackSyncDevices();
        mm::SetJackOutputMargin(kDefaultMargin);
    }

    void PlayFor(SInt32 start, int ms)
    {
        SInt32 sixteenth = gPPQ / 4;
        SendSongPosition((start - 1) % sixteenth, (start - 1) / sixteenth);
        ASSERT_EQ(StartPlaybackClock(start, false, false), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        StopPlaybackClock(true);
        ShutDownClock();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    velto::test::JackServer server{kRate, kPeriod};
    Sink sink;
};

double FramesPerTick() { return kRate * 60.0 / (384.0 * 120.0); }

struct Want {
    SInt32 tick;
    UInt8 status, key, velocity;
};

// Every wanted note was heard once, each at its tick's time (within kTimingError) from one origin:
// the median of the notes' offsets from their scheduled times, so that one late note cannot move
// every other.
void ExpectNotesAtTheirTimes(std::vector<Heard> notes, const std::vector<Want>& want)
{
    ASSERT_EQ(notes.size(), want.size());
    SCOPED_TRACE(testing::Message() << mm::LateJackEvents() << " events found their frame passed");
    auto find = [](std::vector<Heard>& in, const Want& w) {
        return std::find_if(in.begin(), in.end(), [&](const Heard& h) {
            return h.bytes[0] == w.status && h.bytes[1] == w.key && h.bytes[2] == w.velocity;
        });
    };
    std::vector<double> offsets;
    {
        std::vector<Heard> left = notes;
        for (const Want& w : want) {
            auto it = find(left, w);
            ASSERT_NE(it, left.end()) << w.tick;
            offsets.push_back(it->at - (w.tick - 1) * FramesPerTick());
            left.erase(it);
        }
    }
    std::nth_element(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(offsets.size() / 2), offsets.end());
    const double origin = offsets[offsets.size() / 2];
    for (const Want& w : want) {
        auto it = find(notes, w);
        const double expected = origin + (w.tick - 1) * FramesPerTick();
        EXPECT_NEAR(it->at, expected, kTimingError) << "tick " << w.tick;
        notes.erase(it);
    }
}

// What was heard but the time code that goes out with the clock (another test's).
std::vector<Heard> WithoutTimeCode(std::vector<Heard> heard)
{
    std::erase_if(heard, [](const Heard& h) { return h.bytes[0] == 0xF0 || h.bytes[0] == 0xF1; });
    return heard;
}

std::vector<Heard> NotesOf(const std::vector<Heard>& heard)
{
    std::vector<Heard> notes;
    for (const Heard& h : heard)
        if ((h.bytes[0] & 0xF0) == 0x90) notes.push_back(h);
    return notes;
}

}  // namespace

TEST_F(JackEngine, TwoTracksPlayEveryNoteAtItsTime)
{
    std::vector<Want> want;
    AddTrack(0, 0);
    for (int i = 0; i < 12; ++i) {
        AddNote(1 + 96 * i, 0, static_cast<UInt8>(60 + i), 100, 48);
        want.push_back({1 + 96 * i, 0x90, static_cast<UInt8>(60 + i), 100});
        want.push_back({1 + 96 * i + 48, 0x90, static_cast<UInt8>(60 + i), 0});
    }
    AddTrack(1, 0);
    for (int i = 0; i < 8; ++i) {
        AddNote(50 + 130 * i, 1, static_cast<UInt8>(40 + i), 80, 200);
        want.push_back({50 + 130 * i, 0x91, static_cast<UInt8>(40 + i), 80});
        want.push_back({250 + 130 * i, 0x91, static_cast<UInt8>(40 + i), 0});
    }
    UseCurrentSectionForPlayback();
    ResetTrackPlayers(gEnginePlaySection, 1);
    sink.Take();
    PlayFor(1, 1700);  // the last note ends at tick 1160, 1.5 s in
    std::vector<Heard> heard = WithoutTimeCode(sink.Take());

    std::vector<Heard> clocks;
    for (const Heard& h : heard)
        if (h.bytes[0] == 0xF8) clocks.push_back(h);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0].bytes[0], 0xFA);
    ExpectNotesAtTheirTimes(NotesOf(heard), want);

    // A timing clock every 16 ticks.
    ASSERT_GT(clocks.size(), 60u);
    for (size_t i = 1; i < clocks.size(); ++i)
        EXPECT_NEAR(clocks[i].at - clocks[i - 1].at, 16 * FramesPerTick(), 2 * kTimingError);
    EXPECT_EQ(heard.back().bytes[0] == 0xFC || std::any_of(heard.begin(), heard.end(), [](const Heard& h) {
                  return h.bytes[0] == 0xFC;
              }),
              true);
}

// A song with a looped track and a track that plays a sub-section, saved and opened again,
// plays the same notes at the same times.
TEST_F(JackEngine, ALoopedSongWithSubSectionsPlaysTheSameAfterItIsSavedAndOpened)
{
    std::vector<Want> want;
    auto note = [&](SInt32 tick, UInt8 channel, UInt8 key, UInt8 velocity, SInt32 length) {
        want.push_back({tick, static_cast<UInt8>(0x90 | channel), key, velocity});
        want.push_back({tick + length, static_cast<UInt8>(0x90 | channel), key, 0});
    };
    // Track 0: three notes in 1..288, played three times by its loop, then one of its own.
    AddTrack(0, 0);
    for (int i = 0; i < 3; ++i) AddNote(1 + 96 * i, 0, static_cast<UInt8>(60 + i), 100, 48);
    AddNote(900, 0, 70, 100, 48);
    const LoopSpec loop{1, 289, 3};
    ASSERT_FALSE(AddLoopCallback(&loop, gCurrentTrack));
    for (int rep = 0; rep < 3; ++rep)
        for (int i = 0; i < 3; ++i) note(1 + 288 * rep + 96 * i, 0, static_cast<UInt8>(60 + i), 100, 48);
    note(900, 0, 70, 100, 48);
    // Track 1 plays 600 ticks of a sub-section from tick 110: its notes at its ticks 1 and 400.
    // No two events share a tick, so both plays hear them in one order.
    AddTrack(1, 0);
    const UInt32 verse = MakeSubSection(gCurrentTrack, "Verse", nullptr);
    AddSectionPlay(110, verse, 600, 0);
    note(110, 4, 70 + 1 % 7, 90, 30);
    note(509, 4, 70 + 400 % 7, 90, 30);

    auto play = [&] {
        UseCurrentSectionForPlayback();
        ResetTrackPlayers(gEnginePlaySection, 1);
        sink.Take();
        PlayFor(1, 1600);  // the last note ends at tick 948, 1.2 s in
        return NotesOf(sink.Take());
    };
    const std::vector<Heard> before = play();
    ExpectNotesAtTheirTimes(before, want);

    const UInt16 tracks = gCurrentSection->trackCount;
    std::vector<UInt8> bytes;
    ASSERT_EQ(SaveSongToMemory(&bytes), noErr);
    ClearTrackPlayers();
    ASSERT_EQ(ReadSongFromMemory(bytes.data(), static_cast<Size>(bytes.size())), noErr);
    SelectSection(0);
    ReselectCurrentTrack();
    ASSERT_EQ(gCurrentSection->trackCount, tracks);
    const std::vector<Heard> after = play();
    ExpectNotesAtTheirTimes(after, want);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_TRUE(std::equal(after[i].bytes, after[i].bytes + 3, before[i].bytes)) << i;
}

// While a song of notes and SysEx messages plays, the timer thread's path from the scheduler to
// the JACK port allocates nothing and locks no mutex but the engine's own output lock.
TEST_F(JackEngine, TheTimerThreadSendsWithoutAllocatingOrLocking)
{
    AddTrack(0, 0);
    std::vector<UInt8> dump(300);
    for (size_t i = 0; i < dump.size(); ++i) dump[i] = static_cast<UInt8>(i & 0x7F);
    dump.back() = 0xF7;
    const UInt8 shortSysEx[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
    for (int i = 0; i < 10; ++i) {
        AddNote(1 + 48 * i, 0, static_cast<UInt8>(60 + i), 100, 24);
        ASSERT_EQ(InsertSysEx(10 + 48 * i, shortSysEx, sizeof shortSysEx), noErr);
        ASSERT_EQ(InsertSysEx(30 + 48 * i, dump.data(), static_cast<UInt32>(dump.size())), noErr);
    }
    UseCurrentSectionForPlayback();
    ResetTrackPlayers(gEnginePlaySection, 1);
    sink.Take();
    const std::uint64_t sendWaits = mm::MidiSendWaits();
    velto::test::StartTimerThreadCounts({gMidiOutLock.native_handle()});
    PlayFor(1, 1500);  // the last message goes out at tick 462, 0.6 s in
    const velto::test::TimerThreadCounts counts = velto::test::StopTimerThreadCounts();
    std::vector<Heard> heard = sink.Take();

    EXPECT_GT(counts.allowedLocks, 20u);  // the count sees the timer thread's sends
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.locks, 0u);
    EXPECT_EQ(counts.waits, 0u);
    EXPECT_EQ(mm::MidiSendWaits(), sendWaits);  // no send waited for another on its handle
    // Every message arrived whole.
    size_t notes = 0, shorts = 0, dumps = 0;
    for (const Heard& h : heard) {
        if ((h.bytes[0] & 0xF0) == 0x90 && h.bytes[2] != 0) ++notes;
        if (h.bytes[0] == 0xF0 && h.length == sizeof shortSysEx + 1) ++shorts;
        if (h.bytes[0] == 0xF0 && h.length == dump.size() + 1) ++dumps;
    }
    EXPECT_EQ(notes, 10u);
    EXPECT_EQ(shorts, 10u);
    EXPECT_EQ(dumps, 10u);
}

TEST_F(JackEngine, SongPositionAndContinueFromTheMiddle)
{
    UseCurrentSectionForPlayback();
    sink.Take();
    PlayFor(1 + 96 * 4, 300);
    std::vector<Heard> heard = WithoutTimeCode(sink.Take());
    ASSERT_GE(heard.size(), 3u);
    EXPECT_EQ(heard[0].bytes[0], 0xF2);
    EXPECT_EQ(heard[0].bytes[1], 4);
    EXPECT_EQ(heard[0].bytes[2], 0);
    EXPECT_EQ(heard[1].bytes[0], 0xFB);
    EXPECT_EQ(heard[2].bytes[0], 0xF8);
}

TEST_F(JackEngine, FollowsTimeCodeFromJack)
{
    UseCurrentSectionForPlayback();
    gSongHeader.syncMode = 2;
    gSyncState.timeCodeSeen.store(true);
    ASSERT_EQ(StartPlaybackClock(1, false, false), 0);
    sink.Start(Sink::Feed::TimeCode);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const SInt64 mtc = LastMtcPosition();
    const SInt32 tick = gCurrentTick.load();
    StopPlaybackClock(true);
    // The engine's tick matches the time code's position: 3.125 subframes a tick.
    EXPECT_GT(mtc, 2400);
    EXPECT_NEAR(tick, mtc / 3.125, 40);
}

TEST_F(JackEngine, FollowsMidiClockFromJack)
{
    UseCurrentSectionForPlayback();
    gSongHeader.syncMode = 1;
    gClockOutRoutine = SendNothing;
    ASSERT_EQ(StartPlaybackClock(1, false, false), 0);
    const auto t0 = std::chrono::steady_clock::now();
    sink.Start(Sink::Feed::Clock);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const SInt32 tick = gCurrentTick.load();
    StopPlaybackClock(true);
    // 120 BPM at 384 ticks a quarter: 768 ticks a second, give or take two clocks and a period.
    EXPECT_NEAR(tick, seconds * 768, 32 + 768.0 * kPeriod / kRate + 20);
}

// A strip's vibrato reaches the JACK output as pitch bends at its ticks' frames: the bound
// track's modulation wheel starts it at tick 1 (and is not heard), the swing steps every tick
// of a 24-tick triangle, and the wheel's 0 at tick 241 brings the pitch back to the centre.
TEST_F(JackEngine, AStripsVibratoBendsArriveAtTheFramesOfTheirTicks)
{
    gMixerTable = NewHandleClear(static_cast<Size>(3 * kMixerChannelSize));
    CountMixerChannels();
    MixerChannel* rec = MixerChannelAt(1);
    rec->switches = kChannelOn;
    rec->layerMask = 1;
    rec->layerPortKind[0] = kPortKindMidiDevice;
    rec->layerPort[0] = 0;
    rec->layerChannel[0] = 2;
    rec->bendRange = 2;
    SetChannelVibrato(rec, ChannelVibrato{100, 24, 0, 1, 0x90});
    RebuildOutputRouting();
    ASSERT_TRUE(ChannelVibratoOn(1));

    TrackRecord* t = AddTrack(0, 0);
    t->playFlags |= kTrackBound;
    t->layerCount = 1;
    t->outputLayers[0] = 1 << 8;
    const std::array<std::array<UInt8, 3>, 2> wheel = {{{0xB0, 1, 127}, {0xB0, 1, 0}}};
    std::vector<unsigned char> list;
    for (int i = 0; i < 2; ++i) {
        SeqEvent e{};
        e.tick = static_cast<UInt32>(1 + 240 * i);
        e.status = wheel[i][0];
        e.data[0] = wheel[i][1];
        e.data[1] = wheel[i][2];
        const auto* p = reinterpret_cast<const unsigned char*>(&e);
        list.insert(list.end(), p, p + 8);
    }
    list.insert(list.end(), 4, 0);
    Handle h = NewHandle(static_cast<Size>(list.size()));
    std::memcpy(*h, list.data(), list.size());
    DisposeHandle(t->events.get());
    t->events.set(h);

    // The swing: a quarter period up to +4096 steps, down to -4096 at three quarters.
    std::vector<Want> want;
    int last = 8192;
    for (SInt32 tick = 2; tick <= 241; ++tick) {
        const int p = (tick - 1) % 24;
        const double swing = (p < 6 ? p : p < 18 ? 12 - p : p - 24) / 6.0;
        const int v = tick == 241 ? 8192 : 8192 + static_cast<int>(std::lround(swing * 4096));
        if (v == last) continue;
        last = v;
        want.push_back({tick, 0xE2, static_cast<UInt8>(v & 0x7F), static_cast<UInt8>(v >> 7)});
    }
    UseCurrentSectionForPlayback();
    ResetTrackPlayers(gEnginePlaySection, 1);
    sink.Take();
    PlayFor(1, 600);  // tick 241 is 0.31 s in
    std::vector<Heard> bends;
    for (const Heard& h : sink.Take()) {
        EXPECT_FALSE(h.bytes[0] == 0xB2 && h.bytes[1] == 1) << "the wheel is the vibrato's";
        if (h.bytes[0] == 0xE2) bends.push_back(h);
    }
    ExpectNotesAtTheirTimes(bends, want);
    DisposeMixerTable();
    RebuildMixerChannelMap();
}
