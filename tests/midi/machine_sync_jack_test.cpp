// Time code and machine control through a JACK server: a second JACK client, a deck, reads the
// MIDI Time Code the program sends and keeps a transport that MMC locates, starts and stops,
// sending its own time code back while it plays; and it sends MMC that the program follows.

#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "midi/ExternalSync.h"
#include "midi/MachineControl.h"
#include "midi/MidiClock.h"
#include "midi/MidiDevices.h"
#include "midi/PlayProcedures.h"
#include "midi/Transport.h"
#include "platform/winmm/WinMMControl.h"
#include "songdb/SongModel.h"
#include "tests/midi/engine_fixture.h"
#include "tests/midi/jack_sync_devices.h"
#include "tests/support/services.h"

namespace mm = velto::winmm;

namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kPeriod = 1024;

struct Message {
    jack_nframes_t frame = 0;
    UInt8 size = 0;
    UInt8 bytes[16] = {};
};

// The deck: records what reaches its input, follows MMC as a 30 frames a second machine (and
// then sends quarter frames of its position), and sends the messages queued for it.
class Deck {
public:
    Deck()
    {
        client_ = jack_client_open("deck", JackNoStartServer, nullptr);
        if (!client_) return;
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &Deck::Process, this);
        jack_activate(client_);
    }
    ~Deck()
    {
        if (client_) jack_client_close(client_);
    }
    bool ok() const { return client_ && in_ && out_; }
    jack_client_t* client() const { return client_; }

    std::vector<Message> Take()
    {
        const size_t n = std::min(count_.load(), heard_.size());
        std::vector<Message> v(heard_.begin(), heard_.begin() + static_cast<std::ptrdiff_t>(n));
        count_.store(0);
        return v;
    }
    bool HasHeard(UInt8 status) const
    {
        const size_t n = std::min(count_.load(), heard_.size());
        for (size_t i = 0; i < n; ++i)
            if (heard_[i].bytes[0] == status) return true;
        return false;
    }
    // Sent in the next cycle (from the test thread, one at a time).
    void Send(std::initializer_list<UInt8> bytes)
    {
        const int k = queued_.load();
        auto& m = queue_[static_cast<size_t>(k) % queue_.size()];
        m.size = static_cast<UInt8>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), m.bytes);
        queued_.store(k + 1);
    }
    bool playing() const { return playing_.load(); }
    SInt64 located() const { return located_.load(); }  // in frames, -1 before a locate
    int locates() const { return locates_.load(); }

private:
    void Follow(const UInt8* m, size_t n)
    {
        if (n < 6 || m[0] != 0xF0 || m[1] != 0x7F || m[3] != 0x06) return;
        for (size_t i = 4; i + 1 < n;) {
            const UInt8 c = m[i];
            if (c == 0x01) playing_.store(false);
            if (c == 0x02 || c == 0x03) {
                playing_.store(true);
                qfPiece_ = 0;
                qfNext_ = 0;
            }
            if (c == 0x44 && i + 7 < n && m[i + 2] == 0x01) {
                const SInt64 f = ((m[i + 3] & 0x1F) * 3600 + m[i + 4] * 60 + m[i + 5]) * 30 + m[i + 6];
                located_.store(f);
                locates_.fetch_add(1);
            }
            i += c >= 0x40 && c <= 0x77 ? 2 + m[i + 1] : 1;
        }
    }

    static int Process(jack_nframes_t n, void* arg)
    {
        auto* self = static_cast<Deck*>(arg);
        const jack_nframes_t start = jack_last_frame_time(self->client_);
        void* in = jack_port_get_buffer(self->in_, n);
        for (jack_nframes_t i = 0, c = jack_midi_get_event_count(in); i < c; ++i) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, in, i) != 0) continue;
            self->Follow(ev.buffer, ev.size);
            const size_t k = self->count_.load();
            if (k >= self->heard_.size()) continue;
            Message& h = self->heard_[k];
            h.frame = start + ev.time;
            h.size = static_cast<UInt8>(std::min<size_t>(ev.size, sizeof h.bytes));
            std::copy(ev.buffer, ev.buffer + h.size, h.bytes);
            self->count_.store(k + 1);
        }
        void* out = jack_port_get_buffer(self->out_, n);
        jack_midi_clear_buffer(out);
        for (int q = self->queued_.load(); self->sent_ < q; ++self->sent_) {
            const Message& m = self->queue_[static_cast<size_t>(self->sent_) % self->queue_.size()];
            jack_midi_event_write(out, 0, m.bytes, m.size);
        }
        if (self->playing_.load()) {
            // Quarter frames of 30 frames a second from the located frame pair, from now on.
            if (self->qfNext_ == 0) self->qfNext_ = start;
            const jack_nframes_t step = kRate / 120;
            while (static_cast<std::int32_t>(self->qfNext_ - (start + n)) < 0) {
                const unsigned q = self->qfPiece_++;
                const SInt64 frame = (std::max<SInt64>(0, self->located_.load()) & ~SInt64(1)) + (q / 8) * 2;
                const unsigned ff = unsigned(frame % 30), ss = unsigned(frame / 30 % 60), mm = unsigned(frame / 1800 % 60);
                const unsigned v[8] = {ff & 15, ff >> 4, ss & 15, ss >> 4, mm & 15, mm >> 4, 0, 3 << 1};
                const unsigned piece = q % 8;
                const UInt8 msg[2] = {0xF1, static_cast<UInt8>((piece << 4) | v[piece])};
                jack_midi_event_write(out, self->qfNext_ - start, msg, 2);
                self->qfNext_ += step;
            }
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    std::array<Message, 8192> heard_{};
    std::atomic<size_t> count_{0};
    std::array<Message, 8> queue_{};
    std::atomic<int> queued_{0};
    int sent_ = 0;
    std::atomic<bool> playing_{false};
    std::atomic<SInt64> located_{-1};
    std::atomic<int> locates_{0};
    unsigned qfPiece_ = 0;
    jack_nframes_t qfNext_ = 0;
};

class MachineSync : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.running()) << server.failure();
        ASSERT_TRUE(deck.ok());
        ASSERT_EQ(OpenJackSyncDevices(deck.client(), "deck"), "");
        ResetPlayProcedureStack();
        ResetMachineControl();
        gLastClockFlags = 0;
        gTransportRunning = 0;
        gSmpteStart = 0;
        gMachineControl = MachineControlSettings{};
        // The output's wake-up message arrives (or is lost) before a test listens.
        WaitFor([&] { return deck.HasHeard(0xA0); }, 250);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        deck.Take();
        UseCurrentSectionForPlayback();
        // Two minutes at 120 BPM.
        gCurrentSection->tempo = 1200;
        gCurrentSection->lengthTicks = 1 + 768 * 120;
    }
    void TearDown() override
    {
        gSongHeader.syncMode = 0;
        CloseJackSyncDevices();
    }
    static bool WaitFor(const std::function<bool()>& done, int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Idle passes of the transport until `done` or the time is up.
    static bool IdleUntil(const std::function<bool()>& done, int ms)
    {
        return WaitFor([&] {
            TransportIdle();
            return done();
        }, ms);
    }

    velto::test::JackServer server{kRate, kPeriod};
    Deck deck;
};

// A time code's frame count from the start, by the rules of its rate (drop frame leaves out
// frames 0 and 1 of every minute but each tenth).
SInt64 FrameNumber(int h, int m, int s, int f, int rate)
{
    const int nominal = rate == 0 ? 24 : rate == 1 ? 25 : 30;
    SInt64 n = (SInt64(h) * 3600 + m * 60 + s) * nominal + f;
    if (rate == 2) {
        const SInt64 minutes = SInt64(h) * 60 + m;
        n -= 2 * (minutes - minutes / 10);
    }
    return n;
}

double RealFramesPerSecond(int rate) { return rate == 0 ? 24 : rate == 1 ? 25 : rate == 2 ? 29.97 : 30; }

}  // namespace

TEST_F(MachineSync, TimeCodeSentIsReadBackAsThePositionsPlayed)
{
    gSongHeader.syncMode = 0;
    // Starting 20 frames before a minute, so that drop-frame time crosses a dropped minute.
    const SInt32 start = 1 + 768 * 59 + 400;  // 120 BPM, 384 ticks a quarter: 768 a second
    const double startSeconds = (start - 1) / 768.0;
    for (int rate = 0; rate < 4; ++rate) {
        SCOPED_TRACE(rate);
        SetSmpteFrameRate(static_cast<UInt8>(rate));
        gSmpteRateIndex = static_cast<UInt8>(rate);
        auto isFullFrame = [](const Message& m) {
            return m.size == 10 && m.bytes[0] == 0xF0 && m.bytes[1] == 0x7F && m.bytes[3] == 0x01 && m.bytes[4] == 0x01;
        };
        std::vector<Message> heard;
        // The full frame is one message in the run's first cycle: when the loaded machine holds
        // the test's client past that cycle it is lost to the test, and the run is played again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            LoadTempoStep(1200);
            deck.Take();
            ASSERT_EQ(StartPlaybackClock(start, false, false), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            StopPlaybackClock(true);
            ShutDownClock();
            ASSERT_TRUE(WaitFor([&] { return deck.HasHeard(0xFC); }, 2000));
            heard = deck.Take();
            if (std::any_of(heard.begin(), heard.end(), isFullFrame)) break;
        }
        const double fps = RealFramesPerSecond(rate);

        // The full frame names the frame the run starts in.
        auto full = std::find_if(heard.begin(), heard.end(), isFullFrame);
        ASSERT_NE(full, heard.end());
        EXPECT_EQ((full->bytes[5] >> 5) & 3, rate);
        const SInt64 fullFrame = FrameNumber(full->bytes[5] & 0x1F, full->bytes[6], full->bytes[7], full->bytes[8], rate);
        EXPECT_EQ(fullFrame, static_cast<SInt64>(std::floor(startSeconds * fps)));

        // Each run of eight quarter frames names the frame its first piece arrived on.
        struct Read {
            SInt64 frame;
            jack_nframes_t at;
        };
        std::vector<Read> reads;
        unsigned v[8] = {};
        jack_nframes_t firstAt = 0;
        int expected = 0, breaks = 0;
        bool whole = false;
        for (const Message& m : heard) {
            if (m.bytes[0] != 0xF1) continue;
            const int piece = m.bytes[1] >> 4;
            if (piece != expected) {
                ++breaks;
                whole = false;
            }
            expected = (piece + 1) & 7;
            v[piece] = m.bytes[1] & 0x0F;
            if (piece == 0) {
                firstAt = m.frame;
                whole = true;
            }
            if (piece != 7 || !whole) continue;
            EXPECT_EQ(int(v[7] >> 1), rate);
            reads.push_back({FrameNumber(int(v[6] | (v[7] & 1) << 4), int(v[4] | v[5] << 4), int(v[2] | v[3] << 4),
                                         int(v[0] | v[1] << 4), rate),
                             firstAt});
        }
        // A loaded machine may hold up the test's JACK client past a cycle, and what the
        // program sent in that cycle is lost to it: a few frame pairs may go missing, no more.
        ASSERT_FALSE(reads.empty());
        EXPECT_EQ(reads[0].frame, fullFrame + 1);  // the first boundary after the start
        int missing = breaks;
        for (size_t i = 1; i < reads.size(); ++i) {
            const SInt64 step = reads[i].frame - reads[i - 1].frame;
            EXPECT_TRUE(step > 0 && step % 2 == 0) << i << ": " << step;
            missing += static_cast<int>(step / 2 - 1);
        }
        EXPECT_LE(missing, 3);
        EXPECT_NEAR(static_cast<double>(reads.size()), 1.5 * fps / 2, 3.0 + missing);
        // They arrive at the pace of the frames they name: the median rate between pairs of
        // them (which a few held up cannot move). The dummy server's frame clock itself drifts
        // from real time on a loaded machine by a few hundredths; the exact placing of each
        // quarter frame is the engine tests' part.
        std::vector<double> slopes;
        for (size_t i = 0; i < reads.size(); ++i)
            for (size_t j = i + 1; j < reads.size(); ++j)
                if (reads[j].frame - reads[i].frame >= 10)
                    slopes.push_back(double(SInt64(reads[j].at - reads[i].at)) / double(reads[j].frame - reads[i].frame));
        ASSERT_FALSE(slopes.empty());
        std::nth_element(slopes.begin(), slopes.begin() + static_cast<std::ptrdiff_t>(slopes.size() / 2), slopes.end());
        EXPECT_NEAR(slopes[slopes.size() / 2], kRate / fps, kRate / fps * 0.05);
    }
}

TEST_F(MachineSync, MachineControlMovesTheDeckAndItsTimeCodeLeadsTheRun)
{
    gSongHeader.syncMode = kMachineControlSyncMode;
    gMachineControl.commandDelay = 20;
    LocatePlayPosition(1 + 768 * 4);  // 00:00:04:00
    TransportCommand(0, 0);
    ASSERT_TRUE(IdleUntil([&] { return deck.playing(); }, 5000));
    EXPECT_EQ(deck.located(), 4 * 30);
    // The deck's time code comes back and the run follows it from the located position.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(IdleUntil([&] { return gCurrentTick.load() > 1 + 768 * 4 + 768; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    TransportIdle();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(gTransportRunning);
    EXPECT_NEAR(gCurrentTick.load(), 1 + 768 * (4 + seconds), 768 * 0.25);

    TransportCommand(1, 0);
    ASSERT_TRUE(IdleUntil([&] { return !gTransportRunning && !deck.playing(); }, 5000))
        << int(gTransportRunning) << deck.playing() << IsClockRunning() << " flags " << int(gClockFlags.load());
}

TEST_F(MachineSync, TheProgramFollowsMachineControlFromJack)
{
    gSongHeader.syncMode = 0;
    deck.Send({0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x60, 0x00, 0x03, 0x00, 0x00, 0xF7});
    deck.Send({0xF0, 0x7F, 0x7F, 0x06, 0x03, 0xF7});
    ASSERT_TRUE(IdleUntil([&] { return gTransportRunning != 0; }, 5000));
    EXPECT_EQ(gPlayPosition.tick, 1 + 768 * 3);
    ASSERT_TRUE(IdleUntil([&] { return gCurrentTick.load() > 1 + 768 * 3 + 200; }, 5000));
    deck.Send({0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7});
    ASSERT_TRUE(IdleUntil([&] { return !gTransportRunning; }, 5000));
}
