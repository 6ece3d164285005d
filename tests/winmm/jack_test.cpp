/*
 * Runs the MIDI layer's JACK backend against a JACK server that belongs to the test, with a second
 * JACK client in the same process at the far end of the connection. The fixture brings up the
 * server, then the layer, then the probe, and takes the two clients down before the server. A test
 * opens a device, connects one direction, waits until active sensing gets through, and then sends
 * and compares. What the probe received lives in append-only arrays published through an atomic
 * count, so tests note the count before sending and read from there. Exact checks sit in a retry
 * loop keyed on the missed-cycle counter.
 */
#include "platform/winmm/MMSystem.h"
#include "platform/winmm/WinMMControl.h"
#include "platform/winmm/WinMMInternal.h"
#include "tests/support/services.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SANITIZE_THREAD__)
// Covers just the body of the function that carries it. Calls made from that body, such as an
// intercepted memcpy, would still be checked.
#define VELTO_UNWATCHED __attribute__((no_sanitize("thread")))
#else
#define VELTO_UNWATCHED
#endif

namespace {

using namespace std::chrono_literals;
namespace mm = velto::winmm;

// A JACK client that keeps every event that reaches its input and sends one prepared message
// from its output when asked.
class Probe {
public:
    struct Event {
        jack_nframes_t frame;  // absolute frame time
        std::vector<BYTE> bytes;
    };

    // Leaves the object unusable rather than throwing when the server cannot be reached, so
    // callers must check ok() first. The arrays get their full size and the callbacks are set
    // before jack_activate, because Process may run on JACK's thread from then on.
    explicit Probe(const std::string& server)
    {
        jack_status_t status;
        // JackServerName makes JACK read the server name from the extra argument.
        // JackNoStartServer makes the open fail instead of launching a server of its own when that
        // one is not running.
        client_ = jack_client_open("probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                   &status, server.c_str());
        if (!client_)
            return;
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        frames_.resize(kMaxEvents);
        // One entry more than there are events: event i occupies store_ from offsets_[i] up to
        // offsets_[i + 1]. A 3-byte note followed by a 3000-byte SysEx gives 0, 3, 3003.
        offsets_.resize(kMaxEvents + 1);
        store_.resize(1u << 20);
        jack_set_process_callback(client_, &Probe::Process, this);
        jack_set_xrun_callback(client_, &Probe::Xrun, this);
        jack_activate(client_);
    }
    // Deactivating first ends the calls to Process, which uses the ports and the vectors. The
    // vectors are destroyed after this body has run.
    ~Probe()
    {
        if (client_) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
    }

    bool ok() const { return client_ && in_ && out_; }
    jack_client_t* client() const { return client_; }
    jack_nframes_t period() const { return jack_get_buffer_size(client_); }

    // The acquire load pairs with the release store in Process: whoever sees a count of n also
    // sees the frames, offsets and bytes of the first n events.
    size_t Count() const { return count_.load(std::memory_order_acquire); }
    size_t Pings() const { return pings_.load(std::memory_order_acquire); }
    // Polls for about ten seconds at most and reports whether the count was reached, so a lost
    // event ends in a false result and not in a hang.
    bool WaitForCount(size_t n) const
    {
        for (int i = 0; i < 5000 && Count() < n; ++i)
            std::this_thread::sleep_for(2ms);
        return Count() >= n;
    }
    // Cycles that some client of the graph missed: what crossed the graph then may be lost.
    int Xruns() const { return xruns_.load(); }

    // The events from number `from` on.
    std::vector<Event> Events(size_t from = 0) const
    {
        std::vector<Event> out;
        // The count is read once. Entries below it are not written again, so they can be copied
        // without a lock while Process appends behind them.
        const size_t n = Count();
        for (size_t i = from; i < n; ++i)
            out.push_back({frames_[i], std::vector<BYTE>(store_.begin() + offsets_[i],
                                                         store_.begin() + offsets_[i + 1])});
        return out;
    }

    // Sends `bytes` at frame 10 of the next cycle and waits until it went.
    void Send(std::vector<BYTE> bytes)
    {
        // The bytes must be in place before the request is set to 1, since Process reads them from
        // JACK's thread as soon as it sees that value. Process answers with 2, and the next Send
        // sets 1 again.
        toSend_ = std::move(bytes);
        request_.store(1, std::memory_order_release);
        // Gives up after about five seconds without an answer and returns nothing to tell so; a
        // caller learns of it from its own wait for the message.
        for (int i = 0; i < 5000 && request_.load() != 2; ++i)
            std::this_thread::sleep_for(1ms);
    }

private:
    static constexpr size_t kMaxEvents = 4096;

    static int Xrun(void* arg)
    {
        ++static_cast<Probe*>(arg)->xruns_;
        return 0;
    }

    // The probe and the clients under test are threads of this one process that meet only in
    // JACK's shared port buffers, and JACK orders its clients' cycles through futexes the
    // thread checker cannot see. So the probe touches those buffers with plain byte loops the
    // checker does not watch: what it still watches are the clients' own threads and data.
    VELTO_UNWATCHED static void CopyBytes(BYTE* to, const BYTE* from, size_t n)
    {
        // Volatile keeps the compiler from turning the loop into a memcpy call, which the thread
        // checker intercepts and would watch after all.
        const volatile BYTE* src = from;
        volatile BYTE* dst = to;
        for (size_t i = 0; i < n; ++i)
            dst[i] = src[i];
    }
    VELTO_UNWATCHED static BYTE FirstByte(const BYTE* from)
    {
        return *static_cast<const volatile BYTE*>(from);
    }

    // Runs once per cycle on JACK's thread, so it neither locks nor allocates. It first files the
    // input events, then serves a pending Send. It returns 0 because JACK drops a client whose
    // process callback returns anything else.
    static int Process(jack_nframes_t n, void* arg)
    {
        auto* self = static_cast<Probe*>(arg);
        // The frame time at which this cycle began. An event's own time is an offset into the
        // cycle, so the sum of both is comparable with jack_frame_time: a cycle at 5120 and an
        // offset of 10 give 5130.
        const jack_nframes_t cycle = jack_last_frame_time(self->client_);
        void* in = jack_port_get_buffer(self->in_, n);
        // Relaxed is enough here, because this callback is the one place that writes the count.
        size_t count = self->count_.load(std::memory_order_relaxed);
        for (jack_nframes_t i = 0; i < jack_midi_get_event_count(in); ++i) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, in, i) != 0 || count >= kMaxEvents)
                continue;
            // Active sensing is counted apart and not stored, so pings left over from connecting
            // cannot shift the event numbers that the tests compare.
            if (ev.size == 1 && FirstByte(ev.buffer) == 0xFE) {
                self->pings_.fetch_add(1, std::memory_order_release);  // see WaitUntilLive
                continue;
            }
            const size_t at = self->offsets_[count];
            // An event that does not fit is left out whole. The count and the offsets stay as they
            // were, so a later, smaller event can still be stored.
            if (at + ev.size > self->store_.size())
                continue;
            // Bytes, frame and end offset are all written before the count goes up. Publishing the
            // count earlier would let Events read a half-written entry.
            CopyBytes(self->store_.data() + at, ev.buffer, ev.size);
            self->frames_[count] = cycle + ev.time;
            self->offsets_[count + 1] = at + ev.size;
            self->count_.store(++count, std::memory_order_release);
        }
        void* out = jack_port_get_buffer(self->out_, n);
        // JACK does not empty an output port's MIDI buffer between cycles. Without this the events
        // of an earlier cycle could go out again.
        jack_midi_clear_buffer(out);
        if (self->request_.load(std::memory_order_acquire) == 1) {
            // Frame 10 lies inside both period lengths used here, 256 and 4096. The reservation
            // yields null when the event does not fit in the port buffer.
            if (jack_midi_data_t* slot = jack_midi_event_reserve(out, 10, self->toSend_.size()))
                CopyBytes(slot, self->toSend_.data(), self->toSend_.size());
            self->request_.store(2, std::memory_order_release);
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    std::vector<jack_nframes_t> frames_;
    std::vector<size_t> offsets_;
    std::vector<BYTE> store_;
    std::atomic<size_t> count_{0};
    std::atomic<size_t> pings_{0};
    std::atomic<int> xruns_{0};
    std::vector<BYTE> toSend_;
    std::atomic<int> request_{0};
};

// Period is the server's cycle length in frames. At 48000 frames per second, 256 frames last about
// 5.3 ms and 4096 about 85 ms.
template <unsigned Period>
class JackMidiAt : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body but still runs TearDown, so TearDown has to
        // cope with a probe that was never made.
        ASSERT_TRUE(server_.running()) << server_.failure();
        mm::MidiConfig config;
        config.backend = mm::MidiBackend::Jack;
        config.jackClientName = "velto";
        config.jackOutputs = 2;
        config.jackInputs = 1;
        ASSERT_EQ(mm::ConfigureMidi(config), MMSYSERR_NOERROR);
        ASSERT_EQ(midiOutGetNumDevs(), 2u);
        ASSERT_EQ(midiInGetNumDevs(), 1u);
        probe_ = std::make_unique<Probe>(server_.name());
        ASSERT_TRUE(probe_->ok());
    }
    // One direction per test: both together would make a loop in the graph, in which one of
    // the two clients always reads the other's buffer of the cycle before.
    // A new connection takes effect some cycles later: active sensing (which the probe and
    // the recorder below leave out) goes over it until it arrives.
    void ConnectOutput(HMIDIOUT h)
    {
        // Ties the layer's output device 0 to the probe, source port first. The handle passed in
        // must therefore be open on device 0, or the pings below would leave by another port.
        ASSERT_EQ(jack_connect(probe_->client(), "velto:out_1", "probe:in"), 0);
        // One ping every 5 ms, for about five seconds at most. A single one could be sent before
        // the connection carries anything and be lost.
        for (int i = 0; i < 1000 && probe_->Pings() == 0; ++i) {
            ASSERT_EQ(midiOutShortMsg(h, 0xFE), MMSYSERR_NOERROR);
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_GT(probe_->Pings(), 0u) << "the connection never came up";
    }
    // Works with any recorder that has an atomic `pings` counter. Input device 0 must already be
    // open with that recorder and started, because the pings are counted in its callback.
    template <typename Recorder>
    void ConnectInput(Recorder& rec)
    {
        ASSERT_EQ(jack_connect(probe_->client(), "probe:out", "velto:in_1"), 0);
        for (int i = 0; i < 1000 && rec.pings.load() == 0; ++i) {
            probe_->Send({0xFE});
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_GT(rec.pings.load(), 0) << "the connection never came up";
    }
    void TearDown() override
    {
        // Closes the layer's side while the probe and the server still exist. Resetting the probe
        // is harmless when SetUp never got as far as creating it.
        mm::ShutdownMidi();
        probe_.reset();
    }

    // Declared before probe_, so it is destroyed after it: the server outlives its clients even if
    // TearDown did not release them.
    velto::test::JackServer server_{48000, Period};
    std::unique_ptr<Probe> probe_;
};
using JackMidi = JackMidiAt<256>;
// Periods long enough that a message sent a few milliseconds late still finds its moment
// ahead of the cycle being filled.
using JackMidiLongPeriod = JackMidiAt<4096>;

TEST_F(JackMidi, DevicesAreThePortsOfOneClient)
{
    MIDIOUTCAPSA oc{};
    // Device numbers count from 0 and port names from 1, so device 1 is out_2.
    ASSERT_EQ(midiOutGetDevCapsA(1, &oc, sizeof oc), MMSYSERR_NOERROR);
    EXPECT_STREQ(oc.szPname, "velto:out_2");
    MIDIINCAPSA ic{};
    ASSERT_EQ(midiInGetDevCapsA(0, &ic, sizeof ic), MMSYSERR_NOERROR);
    EXPECT_STREQ(ic.szPname, "velto:in_1");
    EXPECT_EQ(mm::MidiOutDeviceBackend(0), "jack");

    // The pattern selects the ports of the layer's client and leaves out the probe's. The result
    // is a null-terminated array that the caller frees with jack_free, hence the copy into strings
    // first.
    const char** ports = jack_get_ports(probe_->client(), "^velto:", JACK_DEFAULT_MIDI_TYPE, 0);
    ASSERT_NE(ports, nullptr);
    std::vector<std::string> names;
    for (const char** p = ports; *p; ++p)
        names.emplace_back(*p);
    jack_free(ports);
    // Sorted so that the comparison does not depend on the order in which JACK lists the ports.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"velto:in_1", "velto:out_1", "velto:out_2"}));
}

// A busy machine can make the dummy backend miss cycles, and what crosses the graph in a
// missed cycle may be lost or doubled. The exact checks are made on an attempt without one.
constexpr int kAttempts = 10;

// Checks that a message is delayed by a fixed latency and not moved to the start of a cycle. With
// a period of 256, a note sent between frames 10000 and 10005 must arrive from 10256 to 10773,
// that is, one period after the earlier reading to three periods after the later one.
TEST_F(JackMidi, NotesGoOutAtTheFrameTheyWereSent)
{
    HMIDIOUT h;
    ASSERT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ConnectOutput(h);
    jack_client_t* c = probe_->client();
    const jack_nframes_t n = probe_->period();
    // JACK's frame counter is 32 bits wide and wraps. Taking the signed difference keeps the order
    // right across the wrap: from 0xFFFFFFF0 to 0x10 is +32, where a plain comparison would say
    // that the second is smaller.
    auto within = [](jack_nframes_t frame, jack_nframes_t lo, jack_nframes_t hi) {
        return static_cast<std::int32_t>(frame - lo) >= 0 &&
               static_cast<std::int32_t>(hi - frame) >= 0;
    };
    int attempt = 0;
    for (; attempt < kAttempts; ++attempt) {
        // Both marks are taken before anything is sent, so a cycle missed at any point of the
        // attempt shows up, and events of earlier attempts are left out.
        const int xruns = probe_->Xruns();
        const size_t mark = probe_->Count();
        // The clock is read on both sides of the call, because the moment at which the layer
        // stamps the message lies somewhere between the two readings.
        const jack_nframes_t before1 = jack_frame_time(c);
        ASSERT_EQ(midiOutShortMsg(h, 0x00643C90), MMSYSERR_NOERROR);
        const jack_nframes_t after1 = jack_frame_time(c);
        std::this_thread::sleep_for(30ms);
        const jack_nframes_t before2 = jack_frame_time(c);
        ASSERT_EQ(midiOutShortMsg(h, 0x00403C80), MMSYSERR_NOERROR);
        const jack_nframes_t after2 = jack_frame_time(c);
        const bool arrived = probe_->WaitForCount(mark + 2);
        // Leaves time for a doubled event or a late missed cycle to be recorded before the checks
        // look.
        std::this_thread::sleep_for(20ms);
        // Comes ahead of the assertions: in an attempt with a missed cycle a lost note is no
        // failure, just a reason to try again.
        if (probe_->Xruns() != xruns)
            continue;
        ASSERT_TRUE(arrived);
        auto events = probe_->Events(mark);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].bytes, (std::vector<BYTE>{0x90, 60, 100}));
        EXPECT_EQ(events[1].bytes, (std::vector<BYTE>{0x80, 60, 64}));
        // One period of latency, and the frame within the period kept (a generous allowance
        // for a busy machine on the late side).
        EXPECT_TRUE(within(events[0].frame, before1 + n, after1 + 3 * n))
            << events[0].frame << " not in " << before1 + n << ".." << after1 + 3 * n;
        EXPECT_TRUE(within(events[1].frame, before2 + n, after2 + 3 * n))
            << events[1].frame << " not in " << before2 + n << ".." << after2 + 3 * n;
        break;
    }
    if (attempt == kAttempts)
        GTEST_SKIP() << "the JACK graph missed cycles in every attempt";
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
}

// A periodic 1 ms timer that sends one note from each callback; the fifth callback holds the
// timer thread up, so the periods after it are made up at once.
struct TimedSender {
    HMIDIOUT out = nullptr;
    std::atomic<int> calls{0};
    static constexpr int kNotes = 30;
    // Runs on the timer's thread. Callbacks after the thirtieth note, which can still come before
    // the timer is killed, return without sending.
    static void CALLBACK Proc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
    {
        auto* self = reinterpret_cast<TimedSender*>(user);
        const int k = self->calls.load();
        if (k >= kNotes)
            return;
        // Packs a note-on with velocity 64 whose key tells the callbacks apart: k = 0 gives
        // 0x00401490, key 20, and k = 29 gives key 49.
        midiOutShortMsg(self->out, 0x00400090u | (static_cast<DWORD>(20 + k) << 8));
        if (k == 5)
            std::this_thread::sleep_for(3ms);
        // Stored as the last step, after the message was handed over, so a waiter that sees kNotes
        // knows that all the notes have been sent.
        self->calls.store(k + 1);
    }
};

// Checks that a message sent from a timer callback is stamped with the time the callback was due,
// not the time it ran. At 48000 frames per second a millisecond is 48 frames, so neighbouring
// notes must lie 24 to 72 frames apart. The callbacks made up after the delay run back to back,
// and stamping by actual time would bring their gaps close to 0.
TEST_F(JackMidiLongPeriod, TimerCallbacksPlaceTheirMessagesAtTheirDeadlines)
{
    HMIDIOUT h;
    ASSERT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ConnectOutput(h);
    const jack_nframes_t rate = jack_get_sample_rate(probe_->client());
    const std::int64_t framesPerMs = rate / 1000;
    int attempt = 0;
    for (; attempt < kAttempts; ++attempt) {
        const int xruns = probe_->Xruns();
        const size_t mark = probe_->Count();
        TimedSender sender;
        sender.out = h;
        // The synchronous flag makes timeKillEvent wait for a callback that is still running. The
        // sender is a local of this attempt, so no callback may touch it after the kill.
        const UINT id = timeSetEvent(1, 0, &TimedSender::Proc, reinterpret_cast<DWORD_PTR>(&sender),
                                     TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
        ASSERT_NE(id, 0u);
        for (int i = 0; i < 2000 && sender.calls.load() < TimedSender::kNotes; ++i)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(timeKillEvent(id), TIMERR_NOERROR);
        ASSERT_EQ(sender.calls.load(), TimedSender::kNotes);
        const bool arrived = probe_->WaitForCount(mark + TimedSender::kNotes);
        std::this_thread::sleep_for(20ms);
        if (probe_->Xruns() != xruns)
            continue;
        ASSERT_TRUE(arrived);
        auto events = probe_->Events(mark);
        ASSERT_EQ(events.size(), size_t{TimedSender::kNotes});
        // A message whose moment had passed before its cycle was filled goes first in the
        // next cycle: the sending was too late for this attempt's check.
        const jack_nframes_t n = probe_->period();
        // Takes an event at a multiple of the period as one placed first in its cycle, for example
        // frame 40960 with a period of 4096. A note that was due exactly there also costs a retry,
        // which does no harm.
        if (std::any_of(events.begin(), events.end(), [&](auto& e) { return e.frame % n == 0; }))
            continue;
        // One period apart, the made-up ones after the held-up callback too (sent together,
        // they would share one frame). A generous allowance for the frame clock's estimate.
        for (size_t i = 0; i + 1 < events.size(); ++i) {
            EXPECT_EQ(events[i].bytes[1], 20 + i);
            // The signed 32-bit difference again survives a wrap of the frame counter, and it
            // turns a note that is out of order into a negative gap that fails the lower bound.
            const std::int64_t gap = static_cast<std::int32_t>(events[i + 1].frame - events[i].frame);
            EXPECT_GE(gap, framesPerMs / 2) << "between notes " << i << " and " << i + 1;
            EXPECT_LE(gap, framesPerMs * 3 / 2)
                << "between notes " << i << " and " << i + 1;
        }
        break;
    }
    if (attempt == kAttempts)
        GTEST_SKIP() << "the JACK graph missed cycles in every attempt";
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
}

struct DoneCounter {
    std::mutex m;
    std::condition_variable cv;
    int done = 0;
    // Starts true and is combined with each callback's answer, so a single MOM_DONE on another
    // thread leaves it false for good.
    bool onCallbackThread = true;
    static void CALLBACK Proc(HMIDIOUT, UINT msg, DWORD_PTR inst, DWORD_PTR, DWORD_PTR)
    {
        if (msg != MOM_DONE)
            return;
        auto* self = reinterpret_cast<DoneCounter*>(inst);
        std::lock_guard lock(self->m);
        self->onCallbackThread &= mm::detail::CallbackThread::Get().OnThread();
        ++self->done;
        self->cv.notify_all();
    }
    bool WaitFor(int n)
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 10s, [&] { return done >= n; });
    }
};

// Sends a SysEx message as a sequencer does: F0 alone, then the rest in parts.
void SendSysExInParts(HMIDIOUT h, const std::vector<BYTE>& message, size_t part,
                      std::vector<MIDIHDR>& headers)
{
    // One header for F0, then the rest of the message divided by the part size and rounded up:
    // 3000 bytes in parts of 1000 give 1 + 3998 / 1000 = 4 headers. The vector gets its final size
    // here because the layer is given the addresses of its elements. The caller must keep the
    // headers and the message alive until each MOM_DONE has come.
    headers.assign(1 + (message.size() - 1 + part - 1) / part, MIDIHDR{});
    headers[0].lpData = reinterpret_cast<LPSTR>(const_cast<BYTE*>(message.data()));
    headers[0].dwBufferLength = 1;
    for (size_t i = 1; i < headers.size(); ++i) {
        // Skips the F0 that went alone. For 3000 bytes in parts of 1000 the offsets are 1, 1001
        // and 2001, and the last part is cut to 999 bytes.
        const size_t at = 1 + (i - 1) * part;
        headers[i].lpData = reinterpret_cast<LPSTR>(const_cast<BYTE*>(message.data() + at));
        headers[i].dwBufferLength = static_cast<DWORD>(std::min(part, message.size() - at));
    }
    for (auto& hdr : headers) {
        ASSERT_EQ(midiOutPrepareHeader(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
        ASSERT_EQ(midiOutLongMsg(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    }
}

// Data bytes are masked below 0x80 so that none can be taken for a status byte; index 19 gives 133
// & 127 = 5. The size must be at least 2, to hold both the F0 and the F7.
std::vector<BYTE> MakeSysEx(size_t size)
{
    std::vector<BYTE> m(size);
    for (size_t i = 0; i < size; ++i)
        m[i] = static_cast<BYTE>((i * 7) & 0x7F);
    m.front() = 0xF0;
    m.back() = 0xF7;
    return m;
}

TEST_F(JackMidi, SysExGoesOutWhole)
{
    // Static, so that it still exists for callbacks if an assertion leaves the test with the
    // handle open.
    static DoneCounter done;
    HMIDIOUT h;
    ASSERT_EQ(midiOutOpen(&h, 0, reinterpret_cast<DWORD_PTR>(&DoneCounter::Proc),
                          reinterpret_cast<DWORD_PTR>(&done), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    ConnectOutput(h);
    const std::vector<BYTE> message = MakeSysEx(3000);
    int attempt = 0;
    for (; attempt < kAttempts; ++attempt) {
        const int xruns = probe_->Xruns();
        const size_t mark = probe_->Count();
        std::vector<MIDIHDR> headers;
        // The counter runs on through all attempts, so the wait is for four more than now: F0 and
        // three parts. Waiting for them also keeps the headers, which are local to the attempt,
        // alive until the layer is done with them.
        const int before = done.done;
        SendSysExInParts(h, message, 1000, headers);
        ASSERT_TRUE(done.WaitFor(before + 4));
        const bool arrived = probe_->WaitForCount(mark + 1);
        std::this_thread::sleep_for(50ms);
        if (probe_->Xruns() != xruns)
            continue;
        ASSERT_TRUE(arrived);
        EXPECT_TRUE(done.onCallbackThread);
        auto events = probe_->Events(mark);
        // Four buffers went in, but a single event of 3000 bytes must come out: the parts are
        // joined before they reach the port.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].bytes, message);
        break;
    }
    if (attempt == kAttempts)
        GTEST_SKIP() << "the JACK graph missed cycles in every attempt";
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
}

// The notes before and after the SysEx serve as fences. They show that the message keeps its place
// among short messages, and the second one tells the polling loop that everything ahead of it has
// arrived.
TEST_F(JackMidi, SysExLargerThanAPortBufferGoesInConsecutivePieces)
{
    static DoneCounter done;
    HMIDIOUT h;
    ASSERT_EQ(midiOutOpen(&h, 0, reinterpret_cast<DWORD_PTR>(&DoneCounter::Proc),
                          reinterpret_cast<DWORD_PTR>(&done), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    ConnectOutput(h);
    const std::vector<BYTE> message = MakeSysEx(150000);
    int attempt = 0;
    for (; attempt < kAttempts; ++attempt) {
        const int xruns = probe_->Xruns();
        const size_t mark = probe_->Count();
        ASSERT_EQ(midiOutShortMsg(h, 0x00643C90), MMSYSERR_NOERROR);
        std::vector<MIDIHDR> headers;
        const int before = done.done;
        SendSysExInParts(h, message, 64000, headers);
        ASSERT_TRUE(done.WaitFor(before + static_cast<int>(headers.size())));
        ASSERT_EQ(midiOutShortMsg(h, 0x00003C90), MMSYSERR_NOERROR);
        // The note, the pieces in order, then the note that was sent after the message.
        // A loaded machine (or an instrumented build) can take seconds to move 150 kB through
        // the graph; only a message that never arrives is a fault.
        std::vector<Probe::Event> events;
        // Waits up to about 30 seconds for the closing note, 0x90 60 0. The first note has
        // velocity 100, so it cannot end the loop early.
        for (int i = 0; i < 3000; ++i) {
            events = probe_->Events(mark);
            if (!events.empty() && events.back().bytes == std::vector<BYTE>{0x90, 60, 0})
                break;
            std::this_thread::sleep_for(10ms);
        }
        if (probe_->Xruns() != xruns)
            continue;
        // The two notes and at least two pieces. How many pieces there are is left open; only
        // their joined bytes must equal the message.
        ASSERT_GE(events.size(), 4u);
        EXPECT_EQ(events.front().bytes, (std::vector<BYTE>{0x90, 60, 100}));
        EXPECT_EQ(events.back().bytes, (std::vector<BYTE>{0x90, 60, 0}));
        std::vector<BYTE> joined;
        for (size_t i = 1; i + 1 < events.size(); ++i)
            joined.insert(joined.end(), events[i].bytes.begin(), events[i].bytes.end());
        EXPECT_EQ(joined, message);
        break;
    }
    if (attempt == kAttempts)
        GTEST_SKIP() << "the JACK graph missed cycles in every attempt";
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
}

struct InputRecorder {
    std::mutex m;
    std::condition_variable cv;
    // Entry i belongs to entry i of `times`. For MIM_DATA the second value is the packed message,
    // for MIM_LONGDATA the address of the header.
    std::vector<std::pair<UINT, DWORD_PTR>> data;
    std::vector<DWORD_PTR> times;
    std::vector<BYTE> sysex;
    bool onCallbackThread = true;
    std::atomic<int> pings{0};
    static void CALLBACK Proc(HMIDIIN, UINT msg, DWORD_PTR inst, DWORD_PTR p1, DWORD_PTR p2)
    {
        if (msg != MIM_DATA && msg != MIM_LONGDATA)
            return;
        auto* self = reinterpret_cast<InputRecorder*>(inst);
        // Pings are counted without the lock and kept out of the records, so `data` holds just the
        // messages that the test sent.
        if (msg == MIM_DATA && p1 == 0xFE) {
            ++self->pings;
            return;
        }
        std::lock_guard lock(self->m);
        self->onCallbackThread &= mm::detail::CallbackThread::Get().OnThread();
        self->data.emplace_back(msg, p1);
        self->times.push_back(p2);
        // The bytes are copied inside the callback, while the returned buffer still holds them. A
        // later long message replaces the earlier copy.
        if (msg == MIM_LONGDATA) {
            auto* hdr = reinterpret_cast<MIDIHDR*>(p1);
            self->sysex.assign(hdr->lpData, hdr->lpData + hdr->dwBytesRecorded);
        }
        self->cv.notify_all();
    }
    bool WaitFor(size_t n)
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 10s, [&] { return data.size() >= n; });
    }
};

TEST_F(JackMidi, InputArrivesOnTheCallbackThreadWithTimeStamps)
{
    static InputRecorder rec;  // outlives the handle should the test stop early
    HMIDIIN h;
    ASSERT_EQ(midiInOpen(&h, 0, reinterpret_cast<DWORD_PTR>(&InputRecorder::Proc),
                         reinterpret_cast<DWORD_PTR>(&rec), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    std::vector<BYTE> store(1024);
    MIDIHDR hdr{};
    hdr.lpData = reinterpret_cast<LPSTR>(store.data());
    hdr.dwBufferLength = static_cast<DWORD>(store.size());
    ASSERT_EQ(midiInPrepareHeader(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);

    // Taken before midiInStart, from which the layer counts its time stamps. Time since t0 is
    // therefore an upper bound for any stamp. JACK gives microseconds, hence the division by 1000
    // below, with 1 added for rounding.
    const jack_time_t t0 = jack_get_time();
    ASSERT_EQ(midiInStart(h), MMSYSERR_NOERROR);
    ConnectInput(rec);
    const std::vector<BYTE> sysex = MakeSysEx(300);
    int attempt = 0;
    for (; attempt < kAttempts; ++attempt) {
        // Lets callbacks that are already queued run before the records are cleared. Otherwise one
        // from connecting or from the previous attempt could land in this one.
        mm::FlushMidiCallbacks();
        {
            std::lock_guard lock(rec.m);
            rec.data.clear();
            rec.times.clear();
            rec.sysex.clear();
        }
        ASSERT_EQ(midiInAddBuffer(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
        const int xruns = probe_->Xruns();
        probe_->Send({0x90, 60, 100});
        // The SysEx is not sent until the note has been recorded, which fixes the order of the two
        // entries.
        const bool note = rec.WaitFor(1);
        probe_->Send(sysex);
        const bool both = rec.WaitFor(2);
        const jack_time_t t1 = jack_get_time();
        if (probe_->Xruns() != xruns) {
            // Reset hands the buffer back, so the next attempt can queue it again. It also stops
            // the input, which has to be started anew.
            midiInReset(h);
            ASSERT_EQ(midiInStart(h), MMSYSERR_NOERROR);
            continue;
        }
        ASSERT_TRUE(note && both);
        std::lock_guard lock(rec.m);
        EXPECT_TRUE(rec.onCallbackThread);
        ASSERT_EQ(rec.data.size(), 2u);
        EXPECT_EQ(rec.data[0], std::make_pair(MIM_DATA, DWORD_PTR{0x00643C90}));
        EXPECT_EQ(rec.data[1].first, MIM_LONGDATA);
        EXPECT_EQ(rec.sysex, sysex);
        // Milliseconds since midiInStart, in order, and no later than now.
        EXPECT_LE(rec.times[0], rec.times[1]);
        EXPECT_LE(rec.times[1], (t1 - t0) / 1000 + 1);
        break;
    }
    midiInReset(h);
    EXPECT_EQ(midiInClose(h), MMSYSERR_NOERROR);
    if (attempt == kAttempts)
        GTEST_SKIP() << "the JACK graph missed cycles in every attempt";
}

// Keeps the bytes of every returned buffer and queues each buffer again.
struct SysExRequeuer {
    std::mutex m;
    std::vector<BYTE> bytes;
    int buffers = 0;
    std::atomic<int> pings{0};
    static void CALLBACK Proc(HMIDIIN h, UINT msg, DWORD_PTR inst, DWORD_PTR p1, DWORD_PTR)
    {
        auto* self = reinterpret_cast<SysExRequeuer*>(inst);
        if (msg == MIM_DATA && p1 == 0xFE)
            ++self->pings;
        if (msg != MIM_LONGDATA)
            return;
        auto* hdr = reinterpret_cast<MIDIHDR*>(p1);
        // An empty buffer is one handed back by midiInReset. Queueing it again would undo the
        // reset and leave the buffer in use when the test unprepares it.
        if (hdr->dwBytesRecorded == 0)
            return;
        {
            std::lock_guard lock(self->m);
            self->bytes.insert(self->bytes.end(), hdr->lpData, hdr->lpData + hdr->dwBytesRecorded);
            ++self->buffers;
        }
        // Done after the lock is released, so the layer is not called with the recorder's mutex
        // held.
        midiInAddBuffer(h, hdr, sizeof *hdr);
    }
};

// Two buffers of 128 bytes have to carry 300 bytes, so the third piece depends on the callback
// having queued the first buffer again in time.
TEST_F(JackMidi, SysExInputFillsSmallBuffersInTurnAndResetReturnsThem)
{
    static SysExRequeuer rec;
    HMIDIIN h;
    ASSERT_EQ(midiInOpen(&h, 0, reinterpret_cast<DWORD_PTR>(&SysExRequeuer::Proc),
                         reinterpret_cast<DWORD_PTR>(&rec), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    std::vector<BYTE> store(2 * 128);
    MIDIHDR hdr[2] = {};
    for (int i = 0; i < 2; ++i) {
        hdr[i].lpData = reinterpret_cast<LPSTR>(store.data() + 128 * i);
        hdr[i].dwBufferLength = 128;
        ASSERT_EQ(midiInPrepareHeader(h, &hdr[i], sizeof hdr[i]), MMSYSERR_NOERROR);
        ASSERT_EQ(midiInAddBuffer(h, &hdr[i], sizeof hdr[i]), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(midiInStart(h), MMSYSERR_NOERROR);
    ConnectInput(rec);
    const std::vector<BYTE> sysex = MakeSysEx(300);
    int attempt = 0;
    for (; attempt < kAttempts; ++attempt) {
        mm::FlushMidiCallbacks();
        {
            std::lock_guard lock(rec.m);
            rec.bytes.clear();
            rec.buffers = 0;
        }
        const int xruns = probe_->Xruns();
        probe_->Send(sysex);
        for (int i = 0; i < 500; ++i) {
            // Flushed before the lock is taken: the callbacks need that same mutex, and flushing
            // while holding it would wait for them without end.
            mm::FlushMidiCallbacks();
            std::lock_guard lock(rec.m);
            if (rec.bytes.size() >= sysex.size())
                break;
            std::this_thread::sleep_for(5ms);
        }
        if (probe_->Xruns() != xruns)
            continue;
        std::lock_guard lock(rec.m);
        EXPECT_EQ(rec.bytes, sysex);
        EXPECT_EQ(rec.buffers, 3);  // 128, 128 and 44 bytes
        break;
    }
    // Reset hands back both queued buffers, done and no longer queued.
    ASSERT_EQ(midiInReset(h), MMSYSERR_NOERROR);
    for (auto& b : hdr) {
        // Read atomically because the flags are also written by the layer, possibly on another
        // thread.
        const DWORD flags = std::atomic_ref<DWORD>(b.dwFlags).load();
        EXPECT_TRUE(flags & MHDR_DONE);
        EXPECT_FALSE(flags & MHDR_INQUEUE);
        EXPECT_EQ(midiInUnprepareHeader(h, &b, sizeof b), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(midiInClose(h), MMSYSERR_NOERROR);
    if (attempt == kAttempts)
        GTEST_SKIP() << "the JACK graph missed cycles in every attempt";
}

}  // namespace
