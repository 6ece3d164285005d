// ALSA sequencer devices: every other client's port that can be written to is an output
// device, every port that can be read from an input device, in the order of client and port
// numbers. Opening a device makes a port of the program's own sequencer client and connects
// it to the device's port. A reader thread takes incoming events and hands their bytes to the
// callback thread.

#include "platform/winmm/WinMMInternal.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace velto::winmm::detail {

namespace {

// Microseconds on a monotonic clock, so wall-clock changes never move it. NowUs and the reader
// thread both use it, which lets an input's time stamps be set against NowUs.
std::int64_t SteadyUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

struct SeqAddress {
    int client;
    int port;
    // Client first, then port: {20, 1} sorts before {128, 0}. This order is the map order in
    // Devices and so the order of the device lists.
    bool operator<(const SeqAddress& o) const
    {
        return client != o.client ? client < o.client : port < o.port;
    }
};

class AlsaBackend;

// One writable port of another client. The object costs nothing in the sequencer until Open, which
// makes a port and an encoder; Close gives both back.
class AlsaOut final : public MidiOutputDevice {
public:
    AlsaOut(AlsaBackend* backend, SeqAddress addr, std::string name)
        : backend_(backend), addr_(addr), name_(std::move(name))
    {
    }
    const std::string& Name() const override { return name_; }
    const char* Backend() const override { return "alsa"; }
    MMRESULT Open() override;
    void Close() override;
    MMRESULT Send(const BYTE* bytes, size_t count) override;
    SeqAddress Address() const { return addr_; }

private:
    // Not owned. Open, Close and Send all go through it, so the backend must outlive those calls.
    AlsaBackend* backend_;
    SeqAddress addr_;
    std::string name_;
    // Our own port's number while open, -1 while closed; Send refuses on -1.
    int port_ = -1;
    snd_midi_event_t* encoder_ = nullptr;
};

// One readable port of another client. It handles no events itself: Open ties its port number to a
// handle, and the reader thread looks that handle up for each event.
class AlsaIn final : public MidiInputDevice {
public:
    AlsaIn(AlsaBackend* backend, SeqAddress addr, std::string name)
        : backend_(backend), addr_(addr), name_(std::move(name))
    {
    }
    const std::string& Name() const override { return name_; }
    const char* Backend() const override { return "alsa"; }
    MMRESULT Open(std::uint32_t handleId) override;
    void Close() override;
    // Nothing is held back here: between Open and Close the reader posts events whether or not the
    // device was started.
    void SetStarted(bool) override {}
    std::int64_t NowUs() override { return SteadyUs(); }
    SeqAddress Address() const { return addr_; }

private:
    AlsaBackend* backend_;
    SeqAddress addr_;
    std::string name_;
    int port_ = -1;
};

// Owns the sequencer client and the reader thread. The devices call in from their callers' threads
// while the reader runs, so the sequencer handle and the maps are used under m_.
class AlsaBackend final : public MidiBackendImpl {
public:
    static std::unique_ptr<AlsaBackend> Open()
    {
        snd_seq_t* seq = nullptr;
        // Non-blocking mode matters twice: the reader's input loop ends when the queue is empty
        // instead of hanging with the lock held, and Output sees -EAGAIN and can retry.
        if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
            return nullptr;
        snd_seq_set_client_name(seq, "Velto");
        // The constructor is private, so make_unique cannot reach it.
        auto backend = std::unique_ptr<AlsaBackend>(new AlsaBackend(seq));
        return backend;
    }

    ~AlsaBackend() override { Shutdown(); }

    DeviceSet Devices() override
    {
        std::lock_guard lock(m_);
        DeviceSet set;
        if (!seq_)
            return set;
        const int self = snd_seq_client_id(seq_);
        snd_seq_client_info_t* cinfo;
        snd_seq_port_info_t* pinfo;
        snd_seq_client_info_alloca(&cinfo);
        snd_seq_port_info_alloca(&pinfo);
        std::map<SeqAddress, std::pair<std::string, unsigned>> found;
        // -1 starts the query before the first client; the port query below starts over the same
        // way for each client.
        snd_seq_client_info_set_client(cinfo, -1);
        while (snd_seq_query_next_client(seq_, cinfo) >= 0) {
            const int client = snd_seq_client_info_get_client(cinfo);
            if (client == self || client == SND_SEQ_CLIENT_SYSTEM)
                continue;
            snd_seq_port_info_set_client(pinfo, client);
            snd_seq_port_info_set_port(pinfo, -1);
            while (snd_seq_query_next_port(seq_, pinfo) >= 0) {
                const unsigned caps = snd_seq_port_info_get_capability(pinfo);
                if (caps & SND_SEQ_PORT_CAP_NO_EXPORT)
                    continue;
                // The name and capabilities are gathered first and the devices built afterwards,
                // so the map's sorting decides the order of the lists, not the order of the
                // queries.
                found[{client, snd_seq_port_info_get_port(pinfo)}] = {
                    DeviceNameFromUtf8(snd_seq_port_info_get_name(pinfo)), caps};
            }
        }
        // Devices keep their objects from one listing to the next while they stay present.
        for (auto& [addr, info] : found) {
            const auto& [name, caps] = info;
            const unsigned out = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
            const unsigned in = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
            // Both bits are needed, since MakePort reaches the device by subscription: a port with
            // WRITE but no SUBS_WRITE is not listed. A port that passes both tests appears once as
            // output and once as input, as two objects.
            if ((caps & out) == out) {
                auto& dev = outs_[addr];
                // A new name at a known address counts as another device and gets a new object.
                // Entries of vanished ports stay in the map, so a port that comes back with the
                // same address and name gets its old object.
                if (!dev || dev->Name() != name)
                    dev = std::make_shared<AlsaOut>(this, addr, name);
                set.outputs.push_back(dev);
            }
            if ((caps & in) == in) {
                auto& dev = ins_[addr];
                if (!dev || dev->Name() != name)
                    dev = std::make_shared<AlsaIn>(this, addr, name);
                set.inputs.push_back(dev);
            }
        }
        return set;
    }

    // Can be called again: the destructor calls it too, and a null seq_ ends the second call at
    // once. The lock is released before the join because the reader needs it to see quit_.
    void Shutdown() override
    {
        {
            std::lock_guard lock(m_);
            if (!seq_)
                return;
            quit_ = true;
        }
        const std::uint64_t one = 1;
        // Wakes the reader from poll at once; without it the reader would notice quit_ only after
        // the 500 ms timeout.
        [[maybe_unused]] ssize_t w = write(wakeFd_, &one, sizeof one);
        if (reader_.joinable())
            reader_.join();
        std::lock_guard lock(m_);
        snd_seq_close(seq_);
        // Null marks the backend as shut down. Devices, MakePort, DropPort and Output test it
        // under the lock and do nothing more.
        seq_ = nullptr;
        close(wakeFd_);
        wakeFd_ = -1;
    }

    // Makes a port of our own client connected to `addr`; -1 on failure.
    int MakePort(SeqAddress addr, bool output)
    {
        std::lock_guard lock(m_);
        if (!seq_)
            return -1;
        // The capabilities are the reverse of the device's: for an output device our port is the
        // source, so it must be readable, and for an input device it is written to.
        const unsigned caps = output ? SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ
                                     : SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
        const int port = snd_seq_create_simple_port(
            seq_, output ? "out" : "in", caps,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0)
            return -1;
        const int rc = output ? snd_seq_connect_to(seq_, port, addr.client, addr.port)
                              : snd_seq_connect_from(seq_, port, addr.client, addr.port);
        if (rc < 0) {
            // A port that could not be connected is removed again, so a failed Open leaves nothing
            // behind.
            snd_seq_delete_simple_port(seq_, port);
            return -1;
        }
        return port;
    }

    void DropPort(int port)
    {
        std::lock_guard lock(m_);
        if (seq_ && port >= 0)
            snd_seq_delete_simple_port(seq_, port);
    }

    // Handle 0 removes the binding. Events for a port with no binding are read and dropped by the
    // reader.
    void BindInput(int port, std::uint32_t handle)
    {
        std::lock_guard lock(m_);
        if (handle)
            inputHandles_[port] = handle;
        else
            inputHandles_.erase(port);
    }

    MMRESULT Output(int port, snd_seq_event_t* ev)
    {
        std::lock_guard lock(m_);
        if (!seq_)
            return MMSYSERR_NODRIVER;
        snd_seq_ev_set_source(ev, port);
        // Addressed to the port's subscribers, which MakePort set up with the connection, and sent
        // directly, with no queue to schedule it.
        snd_seq_ev_set_subs(ev);
        snd_seq_ev_set_direct(ev);
        // Only a full buffer is retried: 100 tries with 200 µs pauses wait at least 20 ms before
        // MIDIERR_NOTREADY. Other errors return at once.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const int rc = snd_seq_event_output_direct(seq_, ev);
            if (rc >= 0)
                return MMSYSERR_NOERROR;
            if (rc != -EAGAIN)
                return MMSYSERR_ERROR;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return MIDIERR_NOTREADY;
    }

private:
    explicit AlsaBackend(snd_seq_t* seq) : seq_(seq)
    {
        wakeFd_ = eventfd(0, EFD_NONBLOCK);
        // Started last, in the constructor's body, when the eventfd and all members exist for the
        // thread to use.
        reader_ = std::thread([this] { Reader(); });
    }

    void Reader()
    {
        snd_midi_event_t* decoder = nullptr;
        snd_midi_event_new(1 << 16, &decoder);
        // Turns running status off, so that every decoded message carries its own status byte.
        snd_midi_event_no_status(decoder, 1);
        std::vector<BYTE> bytes(1 << 16);
        std::vector<pollfd> fds;
        for (;;) {
            {
                std::lock_guard lock(m_);
                if (quit_)
                    break;
                const int n = snd_seq_poll_descriptors_count(seq_, POLLIN);
                fds.resize(static_cast<size_t>(n) + 1);
                snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(n), POLLIN);
                // The wake descriptor takes the extra slot after the sequencer's n. It is never
                // read back, as the loop ends once it has been signalled.
                fds[static_cast<size_t>(n)] = {wakeFd_, POLLIN, 0};
            }
            // Polls without the lock, so that devices can open, close and send meanwhile. A
            // timeout or an interrupted call goes round again and tests quit_.
            if (poll(fds.data(), fds.size(), 500) <= 0)
                continue;
            std::lock_guard lock(m_);
            if (quit_)
                break;
            snd_seq_event_t* ev = nullptr;
            while (snd_seq_event_input(seq_, &ev) >= 0 && ev) {
                auto it = inputHandles_.find(ev->dest.port);
                if (it == inputHandles_.end())
                    continue;
                snd_midi_event_reset_decode(decoder);
                const long n = snd_midi_event_decode(decoder, bytes.data(),
                                                     static_cast<long>(bytes.size()), ev);
                // An event with no MIDI byte form gives an error here and is skipped.
                if (n <= 0)
                    continue;
                // The next event overwrites `bytes`, so the posted call owns a copy. It carries
                // the handle and the time of reading, not the device, so a delay on the callback
                // thread does not shift the time stamp.
                std::vector<BYTE> copy(bytes.begin(), bytes.begin() + n);
                const std::uint32_t handle = it->second;
                const std::int64_t now = SteadyUs();
                CallbackThread::Get().Post([handle, now, copy = std::move(copy)] {
                    DeliverInput(handle, now, copy.data(), copy.size());
                });
            }
        }
        snd_midi_event_free(decoder);
    }

    std::mutex m_;
    snd_seq_t* seq_ = nullptr;
    bool quit_ = false;
    int wakeFd_ = -1;
    std::thread reader_;
    std::map<SeqAddress, std::shared_ptr<AlsaOut>> outs_;
    std::map<SeqAddress, std::shared_ptr<AlsaIn>> ins_;
    std::map<int, std::uint32_t> inputHandles_;
};

MMRESULT AlsaOut::Open()
{
    port_ = backend_->MakePort(addr_, true);
    if (port_ < 0)
        return MMSYSERR_NODRIVER;
    // The encoder serves short messages only, as Send passes SysEx around it. If it cannot be
    // made, the port is dropped and the device is closed again.
    if (snd_midi_event_new(256, &encoder_) < 0) {
        backend_->DropPort(port_);
        port_ = -1;
        return MMSYSERR_NOMEM;
    }
    return MMSYSERR_NOERROR;
}

void AlsaOut::Close()
{
    backend_->DropPort(port_);
    port_ = -1;
    if (encoder_)
        snd_midi_event_free(encoder_);
    encoder_ = nullptr;
}

MMRESULT AlsaOut::Send(const BYTE* bytes, size_t count)
{
    if (port_ < 0)
        return MMSYSERR_INVALHANDLE;
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    if (count > 0 && bytes[0] == 0xF0) {
        // A SysEx message goes as one variable-length event.
        snd_seq_ev_set_sysex(&ev, static_cast<unsigned>(count), const_cast<BYTE*>(bytes));
        return backend_->Output(port_, &ev);
    }
    // Forgets any unfinished message of an earlier Send, so each call must begin with a status
    // byte of its own.
    snd_midi_event_reset_encode(encoder_);
    for (size_t i = 0; i < count; ++i) {
        // Returns 1 when a byte completes an event: for 90 3C 40 the first two bytes give 0 and
        // the third sends the note. One call may carry several messages.
        if (snd_midi_event_encode_byte(encoder_, bytes[i], &ev) == 1) {
            if (MMRESULT rc = backend_->Output(port_, &ev))
                return rc;
            snd_seq_ev_clear(&ev);
        }
    }
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaIn::Open(std::uint32_t handleId)
{
    port_ = backend_->MakePort(addr_, false);
    if (port_ < 0)
        return MMSYSERR_NODRIVER;
    // The port number is known only now, so events that the reader takes before this line find no
    // handle and are dropped.
    backend_->BindInput(port_, handleId);
    return MMSYSERR_NOERROR;
}

void AlsaIn::Close()
{
    // Unbound before the port is deleted, so that a later port given the same number cannot
    // deliver to this handle. On a closed device, port -1, both calls do nothing.
    backend_->BindInput(port_, 0);
    backend_->DropPort(port_);
    port_ = -1;
}

}  // namespace

bool AlsaSequencerPresent() { return access("/dev/snd/seq", R_OK | W_OK) == 0; }

std::unique_ptr<MidiBackendImpl> MakeAlsaBackend()
{
    // Tests that the device node can be read and written before ALSA is asked to open anything.
    // The result is null here as well as when the open fails.
    if (!AlsaSequencerPresent())
        return nullptr;
    return AlsaBackend::Open();
}

}  // namespace velto::winmm::detail
