// JACK MIDI devices: the program is one JACK client with an output port per MIDI output
// device and an input port per MIDI input device.
//
// Nothing of the program runs on JACK's real-time thread. Outgoing messages are stamped with
// the time they are due (the tick's own time when the engine gives it, else the timer
// callback's deadline, else now) on JACK's clock, plus a fixed latency of one period and a
// margin, and pass through a lock-free ring per port, the bytes inside the ring. The process
// callback turns each stamp into a frame of the cycle whose times span it, with the cycle's own
// times (not the frame JACK guessed when the message was sent, which a server that missed
// cycles has got wrong), so the spacing of the messages is kept to the frame and a timer
// callback up to the margin late still places its messages exactly. One later still goes out
// at once, counted. Sending takes no lock and allocates nothing, but for a message too large
// for the ring's inline part. Incoming events pass through a lock-free ring per port to the
// layer's callback thread, which turns them into MIM_DATA and MIM_LONGDATA.

#include "platform/winmm/SpscRing.h"
#include "platform/winmm/WinMMInternal.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace velto::winmm::detail {

namespace {

constexpr size_t kOutRingBytes = 1u << 19;
constexpr size_t kInRingBytes = 1u << 17;
// Messages up to this size travel inside the ring; a larger one in a block of its own that the
// callback thread frees once it has gone out.
constexpr size_t kInlineLimit = 64u << 10;
constexpr size_t kMaxBigBlocks = 4096;

// One outgoing message in the ring: this record, then its bytes unless they are in `big`.
struct OutRecord {
    std::int64_t atUs;  // when it is to be heard, on JACK's clock
    std::uint32_t size;
    BYTE* big;
};

struct InRecord {
    std::uint32_t size;
    std::uint32_t handle;
    std::int64_t timeUs;  // on the layer's clock
};

std::atomic<bool> gQuietJack{false};
// Frames beyond one period that every outgoing event waits, so that a late timer callback
// still finds its events' frames ahead.
std::atomic<std::uint32_t> gJackMargin{256};
std::atomic<std::uint64_t> gLateJackEvents{0};
std::atomic<std::uint64_t> gLateJackSends{0};

void JackErrorToStderr(const char* text)
{
    if (!gQuietJack.load())
        std::fprintf(stderr, "jack: %s\n", text);
}

// The client is set when the backend opens and cleared when it shuts down; neither happens
// while a device of the backend is open, so the senders and the process callback read it
// without a lock.
struct JackShared {
    jack_client_t* client = nullptr;
    std::atomic<bool> dead{false};
};

class JackOut final : public MidiOutputDevice {
public:
    JackOut(std::shared_ptr<JackShared> shared, jack_port_t* port, std::string name)
        : shared_(std::move(shared)), port_(port), name_(std::move(name))
        , ring_(kOutRingBytes), freed_(kMaxBigBlocks * sizeof(BYTE*))
    {
    }
    ~JackOut() override
    {
        OutRecord rec;
        while (ring_.Read(&rec, sizeof rec)) {
            if (rec.big)
                delete[] rec.big;
            else
                ring_.Skip(rec.size);
        }
        DrainFreed();
    }

    const std::string& Name() const override { return name_; }
    const char* Backend() const override { return "jack"; }
    MMRESULT Open() override { return shared_->dead ? MMSYSERR_NODRIVER : MMSYSERR_NOERROR; }
    void Close() override {}

    // The device layer calls Send for one open handle at a time (under the handle's send flag),
    // and never once the backend shuts down: a device's handles are all closed first. So the
    // ring has one writer and the client stays while Send runs, without a lock.
    MMRESULT Send(const BYTE* bytes, size_t count) override
    {
        if (count == 0)
            return MMSYSERR_NOERROR;
        if (shared_->dead || !shared_->client)
            return MMSYSERR_NODRIVER;
        const bool inline_ = count <= kInlineLimit;
        if (ring_.WriteSpace() < sizeof(OutRecord) + (inline_ ? count : 0))
            return MIDIERR_NOTREADY;
        if (!inline_ && bigBlocks_.load(std::memory_order_relaxed) >= kMaxBigBlocks)
            return MIDIERR_NOTREADY;
        OutRecord rec{};
        // Placed at the time the message is due (the tick's own time, else the timer
        // callback's deadline), not when the timer ran: late wake-ups and the ticks of one
        // timer period keep their spacing.
        const std::int64_t now = LayerNowUs();
        std::int64_t due = CurrentSendDueUs();
        if (due < 0)
            due = CurrentTimerDeadlineUs();
        if (due < 0)
            due = now;
        const std::int64_t rate = std::max<std::int64_t>(1, jack_get_sample_rate(shared_->client));
        const std::int64_t latency = static_cast<std::int64_t>(jack_get_buffer_size(shared_->client)) +
                                     gJackMargin.load(std::memory_order_relaxed);
        const std::int64_t margin = (static_cast<std::int64_t>(gJackMargin.load(std::memory_order_relaxed)) * 1000000 + rate / 2) / rate;
        if (now - due > margin)
            gLateJackSends.fetch_add(1, std::memory_order_relaxed);
        std::int64_t at = due - now + static_cast<std::int64_t>(jack_get_time()) + (latency * 1000000 + rate / 2) / rate;
        if (haveStamp_ && at < lastAtUs_)
            at = lastAtUs_;
        lastAtUs_ = at;
        haveStamp_ = true;
        rec.atUs = at;
        rec.size = static_cast<std::uint32_t>(count);
        if (inline_) {
            ring_.WriteTwo(&rec, sizeof rec, bytes, count);
        } else {
            rec.big = new BYTE[count];
            std::memcpy(rec.big, bytes, count);
            bigBlocks_.fetch_add(1, std::memory_order_relaxed);
            ring_.Write(&rec, sizeof rec);
        }
        return MMSYSERR_NOERROR;
    }

    // Real-time thread: the cycle of `n` frames spans [cycleUs, nextUs) on JACK's clock.
    void Process(jack_nframes_t n, std::int64_t cycleUs, std::int64_t nextUs, bool& wake)
    {
        void* buf = jack_port_get_buffer(port_, n);
        jack_midi_clear_buffer(buf);
        const size_t emptyRoom = jack_midi_max_event_size(buf);
        const std::int64_t span = std::max<std::int64_t>(1, nextUs - cycleUs);
        jack_nframes_t lastOff = 0;
        for (;;) {
            OutRecord rec;
            if (!ring_.Peek(&rec, sizeof rec))
                break;
            if (rec.atUs >= nextUs)
                break;  // belongs to a later cycle
            // Its frame, by this cycle's own times.
            std::int64_t diff = ((rec.atUs - cycleUs) * static_cast<std::int64_t>(n) + span / 2) / span;
            if (diff < 0) {
                // Its time passed before this cycle began (by more than the rounding of a
                // frame, which the cycles' predicted and real starts may differ by).
                if (rec.atUs < cycleUs - span / static_cast<std::int64_t>(n))
                    gLateJackEvents.fetch_add(1, std::memory_order_relaxed);
                diff = 0;
            }
            diff = std::min<std::int64_t>(diff, static_cast<std::int64_t>(n) - 1);
            jack_nframes_t off = diff < 0 ? 0 : static_cast<jack_nframes_t>(diff);
            off = std::max(off, lastOff);
            if (sent_ == 0 && rec.size <= emptyRoom) {
                // Whole, in this cycle or, when the buffer is too full, first in the next.
                if (!CopyOut(buf, off, rec, 0, rec.size))
                    break;
            } else {
                // Larger than a port buffer can ever carry: consecutive pieces, one a cycle.
                const size_t room = jack_midi_max_event_size(buf);
                const size_t chunk = std::min<size_t>(room, rec.size - sent_);
                if (chunk == 0 || !CopyOut(buf, off, rec, sent_, chunk))
                    break;
                sent_ += chunk;
                lastOff = off;
                if (sent_ < rec.size)
                    break;
                sent_ = 0;
            }
            lastOff = off;
            ring_.Skip(sizeof rec + (rec.big ? 0 : rec.size));
            if (rec.big) {
                // The ring has room for every block out (kMaxBigBlocks).
                freed_.Write(&rec.big, sizeof rec.big);
                wake = true;
            }
        }
    }

    // Real-time thread: `n` bytes of the message from `from` into the port buffer at `off`.
    bool CopyOut(void* buf, jack_nframes_t off, const OutRecord& rec, size_t from, size_t n)
    {
        jack_midi_data_t* to = jack_midi_event_reserve(buf, off, n);
        if (!to)
            return false;
        if (rec.big)
            std::memcpy(to, rec.big + from, n);
        else
            ring_.PeekAt(sizeof rec + from, to, n);
        return true;
    }

    // Callback thread.
    void DrainFreed()
    {
        BYTE* p;
        while (freed_.Read(&p, sizeof p)) {
            delete[] p;
            bigBlocks_.fetch_sub(1, std::memory_order_relaxed);
        }
    }

private:
    std::shared_ptr<JackShared> shared_;
    jack_port_t* port_;
    std::string name_;
    SpscRing ring_;
    SpscRing freed_;
    std::atomic<size_t> bigBlocks_{0};  // blocks sent and not yet freed
    std::int64_t lastAtUs_ = 0;
    bool haveStamp_ = false;
    size_t sent_ = 0;  // real-time thread: bytes of the first record already out
};

class JackIn final : public MidiInputDevice {
public:
    JackIn(std::shared_ptr<JackShared> shared, jack_port_t* port, std::string name)
        : shared_(std::move(shared)), port_(port), name_(std::move(name)), ring_(kInRingBytes)
    {
    }

    const std::string& Name() const override { return name_; }
    const char* Backend() const override { return "jack"; }
    MMRESULT Open(std::uint32_t handleId) override
    {
        if (shared_->dead)
            return MMSYSERR_NODRIVER;
        handle_.store(handleId);
        return MMSYSERR_NOERROR;
    }
    void Close() override
    {
        started_.store(false);
        handle_.store(0);
    }
    void SetStarted(bool started) override { started_.store(started); }
    // Time stamps are on the layer's clock, as the timers are, so that an input's time can be
    // set against the MIDI clock.
    std::int64_t NowUs() override { return LayerNowUs(); }

    // Real-time thread.
    void Process(jack_nframes_t n, jack_nframes_t cycleStart, bool& wake)
    {
        void* buf = jack_port_get_buffer(port_, n);
        const std::uint32_t handle = handle_.load();
        if (handle == 0 || !started_.load())
            return;
        const jack_nframes_t count = jack_midi_get_event_count(buf);
        const std::int64_t toLayer =
            count ? LayerNowUs() - static_cast<std::int64_t>(jack_get_time()) : 0;
        for (jack_nframes_t i = 0; i < count; ++i) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, buf, i) != 0)
                continue;
            // The events of this cycle arrived during the last one.
            const std::int64_t at =
                static_cast<std::int64_t>(jack_frames_to_time(shared_->client, cycleStart - n + ev.time));
            InRecord rec{static_cast<std::uint32_t>(ev.size), handle, at + toLayer};
            if (!ring_.WriteTwo(&rec, sizeof rec, ev.buffer, ev.size)) {
                overflows_.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            wake = true;
        }
    }

    // Callback thread. A record and its bytes are published together.
    void Drain()
    {
        for (;;) {
            InRecord rec;
            if (!ring_.Read(&rec, sizeof rec))
                return;
            scratch_.resize(rec.size);
            ring_.Read(scratch_.data(), rec.size);
            DeliverInput(rec.handle, static_cast<std::int64_t>(rec.timeUs), scratch_.data(),
                         scratch_.size());
        }
    }

private:
    std::shared_ptr<JackShared> shared_;
    jack_port_t* port_;
    std::string name_;
    SpscRing ring_;
    std::atomic<std::uint32_t> handle_{0};
    std::atomic<bool> started_{false};
    std::atomic<std::uint64_t> overflows_{0};
    std::vector<BYTE> scratch_;
};

class JackBackend final : public MidiBackendImpl {
public:
    static std::unique_ptr<JackBackend> Open(const MidiConfig& config)
    {
        jack_set_error_function(JackErrorToStderr);
        gQuietJack = true;
        jack_status_t status;
        jack_client_t* client = jack_client_open(config.jackClientName.c_str(),
                                                 JackNoStartServer, &status);
        gQuietJack = false;
        if (!client)
            return nullptr;
        auto backend = std::unique_ptr<JackBackend>(new JackBackend);
        backend->shared_->client = client;
        if (!backend->Build(config)) {
            backend->Shutdown();
            return nullptr;
        }
        return backend;
    }

    ~JackBackend() override { Shutdown(); }

    DeviceSet Devices() override
    {
        DeviceSet set;
        set.outputs.assign(outs_.begin(), outs_.end());
        set.inputs.assign(ins_.begin(), ins_.end());
        return set;
    }

    void Shutdown() override
    {
        if (!shared_->client)
            return;
        // The process callback stops before the client goes.
        jack_deactivate(shared_->client);
        if (poller_)
            CallbackThread::Get().RemovePoller(poller_);
        poller_ = 0;
        shared_->dead = true;
        jack_client_close(shared_->client);
        shared_->client = nullptr;
        for (auto& out : outs_)
            out->DrainFreed();
    }

private:
    JackBackend() : shared_(std::make_shared<JackShared>()) {}

    bool Build(const MidiConfig& config)
    {
        jack_client_t* client = shared_->client;
        for (unsigned i = 1; i <= config.jackOutputs; ++i) {
            const std::string shortName = "out_" + std::to_string(i);
            jack_port_t* port = jack_port_register(client, shortName.c_str(),
                                                   JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
            if (!port)
                return false;
            outs_.push_back(std::make_shared<JackOut>(
                shared_, port, DeviceNameFromUtf8(config.jackClientName + ":" + shortName)));
        }
        for (unsigned i = 1; i <= config.jackInputs; ++i) {
            const std::string shortName = "in_" + std::to_string(i);
            jack_port_t* port = jack_port_register(client, shortName.c_str(),
                                                   JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
            if (!port)
                return false;
            ins_.push_back(std::make_shared<JackIn>(
                shared_, port, DeviceNameFromUtf8(config.jackClientName + ":" + shortName)));
        }
        jack_set_process_callback(client, &JackBackend::ProcessThunk, this);
        jack_on_shutdown(client, &JackBackend::ShutdownThunk, this);
        poller_ = CallbackThread::Get().AddPoller([this] {
            for (auto& in : ins_)
                in->Drain();
            for (auto& out : outs_)
                out->DrainFreed();
        });
        return jack_activate(client) == 0;
    }

    static int ProcessThunk(jack_nframes_t n, void* arg)
    {
        auto* self = static_cast<JackBackend*>(arg);
        jack_client_t* client = self->shared_->client;
        const jack_nframes_t cycleStart = jack_last_frame_time(client);
        jack_nframes_t frames = 0;
        jack_time_t cycleUs = 0, nextUs = 0;
        float periodUs = 0;
        if (jack_get_cycle_times(client, &frames, &cycleUs, &nextUs, &periodUs) != 0 || nextUs <= cycleUs) {
            cycleUs = jack_frames_to_time(client, cycleStart);
            nextUs = jack_frames_to_time(client, cycleStart + n);
        }
        bool wake = false;
        for (auto& out : self->outs_)
            out->Process(n, static_cast<std::int64_t>(cycleUs), static_cast<std::int64_t>(nextUs), wake);
        for (auto& in : self->ins_)
            in->Process(n, cycleStart, wake);
        if (wake)
            CallbackThread::Get().Wake();
        return 0;
    }

    static void ShutdownThunk(void* arg)
    {
        // The server went away: the devices stay listed but refuse to open and to send.
        static_cast<JackBackend*>(arg)->shared_->dead = true;
    }

    std::shared_ptr<JackShared> shared_;
    std::vector<std::shared_ptr<JackOut>> outs_;
    std::vector<std::shared_ptr<JackIn>> ins_;
    int poller_ = 0;
};

}  // namespace

std::unique_ptr<MidiBackendImpl> MakeJackBackend(const MidiConfig& config)
{
    return JackBackend::Open(config);
}

}  // namespace velto::winmm::detail

namespace velto::winmm {

void SetJackOutputMargin(std::uint32_t frames) { detail::gJackMargin.store(std::min<std::uint32_t>(frames, 48000)); }
std::uint32_t JackOutputMargin() { return detail::gJackMargin.load(); }
std::uint64_t LateJackEvents() { return detail::gLateJackEvents.load(); }
std::uint64_t LateJackSends() { return detail::gLateJackSends.load(); }

}  // namespace velto::winmm
