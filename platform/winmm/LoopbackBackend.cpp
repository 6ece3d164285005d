// In-process loopback devices: "Loopback Out n" keeps what it receives and plays it into
// "Loopback In n". They run on the timer's clock, so under the manual-tick timer their time
// stamps are exact.

#include "platform/winmm/WinMMInternal.h"

#include <mutex>

namespace velto::winmm::detail {

namespace {

// Holds only the id of the input handle opened on it, 0 for none, never the handle itself.
// DeliverInput looks that id up again when it runs, so bytes posted just before a close find no
// handle and are dropped.
class LoopbackIn final : public MidiInputDevice {
public:
    explicit LoopbackIn(unsigned n) : name_("Loopback In " + std::to_string(n)) {}
    const std::string& Name() const override { return name_; }
    const char* Backend() const override { return "loopback"; }
    MMRESULT Open(std::uint32_t handleId) override
    {
        std::lock_guard lock(m_);
        handle_ = handleId;
        return MMSYSERR_NOERROR;
    }
    void Close() override
    {
        std::lock_guard lock(m_);
        handle_ = 0;
    }
    // Nothing to switch: bytes that arrive while the handle is stopped are still posted, and
    // DeliverInput drops them by the handle's own started flag.
    void SetStarted(bool) override {}
    // Must stay on the clock that Receive stamps with, because DeliverInput subtracts
    // midiInStart's reading of it from that stamp.
    std::int64_t NowUs() override { return LayerNowUs(); }

    // Received bytes reach the handle on the callback thread.
    MMRESULT Receive(const BYTE* bytes, size_t count)
    {
        std::uint32_t handle;
        {
            std::lock_guard lock(m_);
            handle = handle_;
        }
        if (handle == 0)
            return MMSYSERR_NOERROR;  // nobody listens
        std::vector<BYTE> copy(bytes, bytes + count);
        // Stamped before posting, so time spent in the queue does not shift the message.
        const std::int64_t now = LayerNowUs();
        // A direct call would run the program's callback while the sender still holds its
        // SendLock; a callback sending on that same output would then spin forever.
        CallbackThread::Get().Post([handle, now, copy = std::move(copy)] {
            DeliverInput(handle, now, copy.data(), copy.size());
        });
        return MMSYSERR_NOERROR;
    }

private:
    std::string name_;
    std::mutex m_;
    std::uint32_t handle_ = 0;
};

class LoopbackOut final : public MidiOutputDevice {
public:
    LoopbackOut(unsigned n, std::shared_ptr<LoopbackIn> peer)
        : name_("Loopback Out " + std::to_string(n)), peer_(std::move(peer))
    {
    }
    const std::string& Name() const override { return name_; }
    const char* Backend() const override { return "loopback"; }
    MMRESULT Open() override { return MMSYSERR_NOERROR; }
    void Close() override {}
    MMRESULT Send(const BYTE* bytes, size_t count) override
    {
        {
            std::lock_guard lock(m_);
            // Whole milliseconds, rounded down: 1234567 us is kept as 1234.
            received_.push_back({static_cast<DWORD>(LayerNowUs() / 1000),
                                 std::vector<BYTE>(bytes, bytes + count)});
        }
        return peer_->Receive(bytes, count);
    }

    std::vector<LoopbackMessage> Received()
    {
        std::lock_guard lock(m_);
        return received_;
    }
    void Clear()
    {
        std::lock_guard lock(m_);
        received_.clear();
    }

private:
    std::string name_;
    std::shared_ptr<LoopbackIn> peer_;
    std::mutex m_;
    // Close leaves this alone, so the record outlives the handle until Clear.
    std::vector<LoopbackMessage> received_;
};

class LoopbackBackend final : public MidiBackendImpl {
public:
    explicit LoopbackBackend(unsigned pairs)
    {
        for (unsigned i = 1; i <= pairs; ++i) {
            auto in = std::make_shared<LoopbackIn>(i);
            set_.inputs.push_back(in);
            set_.outputs.push_back(std::make_shared<LoopbackOut>(i, in));
        }
    }
    // Hands out the same device objects each time; the registry recognises an open device by its
    // address.
    DeviceSet Devices() override { return set_; }
    void Shutdown() override {}

private:
    DeviceSet set_;
};

}  // namespace

std::unique_ptr<MidiBackendImpl> MakeLoopbackBackend(unsigned pairs)
{
    return std::make_unique<LoopbackBackend>(pairs);
}

std::vector<LoopbackMessage> LoopbackReceivedFrom(MidiOutputDevice& device)
{
    // A device number may belong to another backend; such a device yields an empty list.
    auto* out = dynamic_cast<LoopbackOut*>(&device);
    return out ? out->Received() : std::vector<LoopbackMessage>{};
}

void LoopbackClear(MidiOutputDevice& device)
{
    if (auto* out = dynamic_cast<LoopbackOut*>(&device))
        out->Clear();
}

MMRESULT LoopbackInjectInto(MidiInputDevice& device, const BYTE* bytes, size_t count)
{
    auto* in = dynamic_cast<LoopbackIn*>(&device);
    if (!in)
        return MMSYSERR_NOTSUPPORTED;
    return in->Receive(bytes, count);
}

}  // namespace velto::winmm::detail
