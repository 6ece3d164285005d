#pragma once
// Inside the multimedia layer: the device interface that every MIDI backend implements, the
// callback thread and the MIDI byte-stream splitter.

#include "platform/winmm/MMSystem.h"
#include "platform/winmm/WinMMControl.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velto::winmm::detail {

// Microseconds of the timer's clock (the virtual clock in manual mode).
std::int64_t LayerNowUs();

// Inside a timer callback: the deadline (in LayerNowUs time) it was due at, which is earlier
// than now when the timer thread woke late or makes up missed periods. -1 elsewhere.
std::int64_t CurrentTimerDeadlineUs();
// What SetMidiSendDueUs gave on this thread (-1 none).
std::int64_t CurrentSendDueUs();

// Where input devices deliver what they receive: called on the callback thread (or posted to
// it), with the id of the open input handle, the time in the device's clock and the bytes.
void DeliverInput(std::uint32_t handleId, std::int64_t timeUs, const BYTE* bytes, size_t count);

// The layer's one callback thread. Post and Wake may be called from any thread; Wake, from a
// real-time thread too (it never blocks or allocates). Pollers run on the callback thread on
// every wake, to drain the backends' lock-free rings.
class CallbackThread {
public:
    static CallbackThread& Get();
    virtual ~CallbackThread() = default;
    virtual void Post(std::function<void()> work) = 0;
    virtual void Wake() = 0;
    virtual int AddPoller(std::function<void()> poller) = 0;
    virtual void RemovePoller(int id) = 0;
    virtual bool OnThread() const = 0;
    // Runs `work` on the callback thread and waits for it (runs it at once when on that thread).
    virtual void RunAndWait(std::function<void()> work) = 0;
    // The same, but when the callback thread has not taken the work up within `limitMs` (it is
    // held up by a callback, perhaps one waiting for a lock of the caller's), the caller runs
    // it itself. False when the callback thread took it up but has not finished it in time.
    virtual bool RunSoon(std::function<void()> work, int limitMs) = 0;
};

class MidiOutputDevice {
public:
    virtual ~MidiOutputDevice() = default;
    virtual const std::string& Name() const = 0;
    virtual const char* Backend() const = 0;
    virtual MMRESULT Open() = 0;
    virtual void Close() = 0;
    // One complete MIDI message: a channel or system message, or a SysEx message F0 ... F7.
    // Short messages allocate nothing on the way out.
    virtual MMRESULT Send(const BYTE* bytes, size_t count) = 0;
};

class MidiInputDevice {
public:
    virtual ~MidiInputDevice() = default;
    virtual const std::string& Name() const = 0;
    virtual const char* Backend() const = 0;
    // Opening binds the device to an input handle; received bytes go to DeliverInput with it.
    virtual MMRESULT Open(std::uint32_t handleId) = 0;
    virtual void Close() = 0;
    virtual void SetStarted(bool started) = 0;
    // Now, in the clock of the time stamps given to DeliverInput.
    virtual std::int64_t NowUs() = 0;
};

// What a backend contributes to the device list.
struct DeviceSet {
    std::vector<std::shared_ptr<MidiOutputDevice>> outputs;
    std::vector<std::shared_ptr<MidiInputDevice>> inputs;
};

class MidiBackendImpl {
public:
    virtual ~MidiBackendImpl() = default;
    // The devices present now (a backend may find new ones on every call).
    virtual DeviceSet Devices() = 0;
    virtual void Shutdown() = 0;
};

std::unique_ptr<MidiBackendImpl> MakeLoopbackBackend(unsigned pairs);
std::unique_ptr<MidiBackendImpl> MakeJackBackend(const MidiConfig& config);  // null: no server
std::unique_ptr<MidiBackendImpl> MakeAlsaBackend();                          // null: no sequencer
bool AlsaSequencerPresent();

// Loopback access for the control functions.
std::vector<LoopbackMessage> LoopbackReceivedFrom(MidiOutputDevice& device);
void LoopbackClear(MidiOutputDevice& device);
MMRESULT LoopbackInjectInto(MidiInputDevice& device, const BYTE* bytes, size_t count);

// Turns a stream of MIDI bytes into messages: running status, real-time bytes between the
// bytes of another message, SysEx passed on in pieces as it comes.
class MidiStreamSplitter {
public:
    struct Sink {
        virtual ~Sink() = default;
        // A channel, system common or real-time message (1 to 3 bytes).
        virtual void Message(const BYTE* bytes, size_t count) = 0;
        // Bytes of a SysEx message; `start` when `bytes` begins with F0, `end` when the
        // message ends with the last of them (F7, or cut short by another status byte, in
        // which case an F7 is added).
        virtual void SysEx(const BYTE* bytes, size_t count, bool start, bool end) = 0;
        // Called just before the F7 that ends a message cut short by another status byte.
        virtual void SysExCut() {}
        // A data byte that belongs to no message.
        virtual void Stray(BYTE byte) = 0;
    };
    void Feed(const BYTE* bytes, size_t count, Sink& sink);
    void Reset();
    bool InSysEx() const { return inSysEx_; }

private:
    BYTE status_ = 0;  // running status (0: none)
    BYTE data_[2] = {0, 0};
    int have_ = 0;
    int need_ = 0;
    bool inSysEx_ = false;
};

// Data bytes that follow a status byte (-1 for F0 and F7, which frame SysEx).
int MidiDataLength(BYTE status);

// A name as the MIDI capability structures carry it: 8-bit (characters that do not fit become
// '?'), at most 31 bytes.
std::string DeviceNameFromUtf8(const std::string& utf8);

}  // namespace velto::winmm::detail
