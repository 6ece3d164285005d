// The MIDI device layer: the device list built from the backends, open handles, the callback
// thread and the WinMM MIDI functions over them.
//
// Handles are small numbers (from 0x10000 up, never reused), not addresses, so that a handle
// survives being kept in a 32-bit field and a stale handle is refused instead of followed.

#include "platform/winmm/MMSystem.h"
#include "platform/winmm/SpscRing.h"
#include "platform/winmm/WinMMControl.h"
#include "platform/winmm/WinMMInternal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <semaphore.h>
#include <set>
#include <thread>
#include <time.h>

namespace velto::winmm {
namespace detail {

namespace {

// ---- The callback thread ------------------------------------------------------------------

class CallbackThreadImpl final : public CallbackThread {
public:
    CallbackThreadImpl()
    {
        sem_init(&sem_, 0, 0);
        thread_ = std::thread([this] { Main(); });
        id_ = thread_.get_id();
    }

    void Post(std::function<void()> work) override
    {
        {
            std::lock_guard lock(queueMutex_);
            queue_.push_back(std::move(work));
        }
        sem_post(&sem_);
    }

    void Wake() override { sem_post(&sem_); }

    // The poll pass holds pollMutex_ only between pollers, never while one runs: a poller takes
    // the device registry's lock, under which a backend is built and adds its poller.
    int AddPoller(std::function<void()> poller) override
    {
        std::lock_guard lock(pollMutex_);
        const int id = ++nextPoller_;
        pollers_[id] = std::move(poller);
        return id;
    }

    // Once it returns the poller no longer runs (from the poller itself: once it has returned).
    void RemovePoller(int id) override
    {
        std::unique_lock lock(pollMutex_);
        if (OnThread() && runningPoller_ == id) {
            removeRunning_ = true;
            return;
        }
        pollDone_.wait(lock, [&] { return runningPoller_ != id; });
        pollers_.erase(id);
    }

    bool OnThread() const override { return std::this_thread::get_id() == id_; }

    void RunAndWait(std::function<void()> work) override
    {
        if (OnThread()) {
            work();
            return;
        }
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        Post([&] {
            work();
            std::lock_guard lock(m);
            done = true;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
    }

    bool RunSoon(std::function<void()> work, int limitMs) override
    {
        if (OnThread()) {
            work();
            return true;
        }
        struct Job {
            std::function<void()> work;
            std::atomic<bool> claimed{false};
            std::mutex m;
            std::condition_variable cv;
            bool done = false;
            void Run()
            {
                if (claimed.exchange(true))
                    return;
                work();
                std::lock_guard lock(m);
                done = true;
                cv.notify_all();
            }
        };
        auto job = std::make_shared<Job>();
        job->work = std::move(work);
        Post([job] { job->Run(); });
        std::unique_lock lock(job->m);
        if (job->cv.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return job->done; }))
            return true;
        lock.unlock();
        if (!job->claimed.exchange(true)) {
            job->work();
            return true;
        }
        lock.lock();
        return job->cv.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return job->done; });
    }

private:
    void Main()
    {
        for (;;) {
            // A timed wait, so that a lost wake-up can delay a notice but never keep it.
            timespec until{};
            clock_gettime(CLOCK_REALTIME, &until);
            until.tv_nsec += 50'000'000;
            if (until.tv_nsec >= 1'000'000'000) {
                until.tv_nsec -= 1'000'000'000;
                ++until.tv_sec;
            }
            while (sem_timedwait(&sem_, &until) != 0 && errno == EINTR) {
            }
            while (sem_trywait(&sem_) == 0) {
            }
            {
                std::unique_lock lock(pollMutex_);
                // A node of the map stays put while others come and go, and RemovePoller leaves
                // the running one alone.
                for (auto it = pollers_.begin(); it != pollers_.end();) {
                    runningPoller_ = it->first;
                    std::function<void()>& poller = it->second;
                    lock.unlock();
                    poller();
                    lock.lock();
                    const int id = runningPoller_;
                    runningPoller_ = 0;
                    it = pollers_.upper_bound(id);
                    if (removeRunning_) {
                        removeRunning_ = false;
                        pollers_.erase(id);
                    }
                    pollDone_.notify_all();
                }
            }
            for (;;) {
                std::function<void()> work;
                {
                    std::lock_guard lock(queueMutex_);
                    if (queue_.empty())
                        break;
                    work = std::move(queue_.front());
                    queue_.pop_front();
                }
                work();
            }
        }
    }

    sem_t sem_;
    std::mutex queueMutex_;
    std::deque<std::function<void()>> queue_;
    std::mutex pollMutex_;
    std::map<int, std::function<void()>> pollers_;
    int nextPoller_ = 0;
    int runningPoller_ = 0;  // the poller the pass runs now, 0 between pollers
    bool removeRunning_ = false;
    std::condition_variable pollDone_;
    std::thread thread_;
    std::thread::id id_;
};

// ---- Handles ------------------------------------------------------------------------------

constexpr std::uint32_t kFirstHandle = 0x10000;
// A SysEx message sent in pieces is gathered whole before it goes out; beyond this it is
// dropped. Room for kSysExReserve bytes is made when a handle opens, so that gathering a
// message of up to that size allocates nothing.
constexpr size_t kMaxSysExOut = 16u << 20;
constexpr size_t kSysExReserve = 64u << 10;
// How long closing and resetting wait for the callback thread. A callback that waits for a
// lock the closing thread holds would otherwise hang both; after this the call goes on.
constexpr int kCallbackWaitMs = 2000;

PostMessageHook gPostMessageHook = nullptr;
SignalEventHook gSignalEventHook = nullptr;
std::mutex gHookMutex;

DWORD AtomicFlags(MIDIHDR* hdr) { return std::atomic_ref<DWORD>(hdr->dwFlags).load(); }
void SetFlags(MIDIHDR* hdr, DWORD set, DWORD clear)
{
    std::atomic_ref<DWORD> flags(hdr->dwFlags);
    DWORD old = flags.load();
    while (!flags.compare_exchange_weak(old, (old & ~clear) | set)) {
    }
}

struct HandleBase {
    std::uint32_t id = 0;
    DWORD kind = CALLBACK_NULL;
    DWORD_PTR callback = 0;
    DWORD_PTR instance = 0;
    std::mutex m;
    std::condition_variable cv;
    int inCallback = 0;
    bool closing = false;

    // A callback from the callback thread runs only while the handle is not being closed,
    // and closing waits for it.
    bool Enter()
    {
        std::lock_guard lock(m);
        if (closing)
            return false;
        ++inCallback;
        return true;
    }
    void Leave()
    {
        std::lock_guard lock(m);
        --inCallback;
        cv.notify_all();
    }
};

template <typename H>
void Notify(HandleBase& h, H handle, UINT msg, DWORD_PTR p1, DWORD_PTR p2)
{
    switch (h.kind) {
    case CALLBACK_FUNCTION:
        if (h.callback) {
            auto fn = reinterpret_cast<void (*)(H, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR)>(
                h.callback);
            fn(handle, msg, h.instance, p1, p2);
        }
        break;
    case CALLBACK_WINDOW: {
        PostMessageHook hook;
        {
            std::lock_guard lock(gHookMutex);
            hook = gPostMessageHook;
        }
        if (hook && h.callback)
            hook(reinterpret_cast<HWND>(h.callback), msg, reinterpret_cast<WPARAM>(handle),
                 static_cast<LPARAM>(p1));
        break;
    }
    case CALLBACK_EVENT: {
        SignalEventHook hook;
        {
            std::lock_guard lock(gHookMutex);
            hook = gSignalEventHook;
        }
        if (hook && h.callback)
            hook(reinterpret_cast<HANDLE>(h.callback));
        break;
    }
    default:
        break;
    }
}

// How often a send found another send of its handle under way and waited for it (see SendLock).
std::atomic<std::uint64_t> gSendWaits{0};

// An output handle. What a send touches (running status, sounding notes, SysEx gathering, the
// long messages taken) is held under the handle's send flag rather than a mutex, and nothing on
// the way out allocates: a send from the multimedia timer's thread never waits for a thread
// that holds a lock, unless two threads send on one handle at the same moment.
struct OutHandle : HandleBase {
    // The long messages that may be out at once.
    static constexpr size_t kMaxTaken = 64;

    std::shared_ptr<MidiOutputDevice> device;
    std::atomic_flag sending = ATOMIC_FLAG_INIT;  // the send state below (SendLock)
    BYTE runningStatus = 0;
    std::uint16_t sounding[16][8] = {};
    MidiStreamSplitter splitter;
    std::vector<BYTE> sysex;  // room for kSysExReserve bytes is made at open
    bool sysexDropped = false;
    // Headers taken and not yet returned by MOM_DONE: a table that reset and close read, and a
    // ring in sending order that the callback thread empties. Senders add, the callback thread
    // removes.
    std::atomic<MIDIHDR*> taken[kMaxTaken] = {};
    SpscRing done{kMaxTaken * sizeof(MIDIHDR*)};
    std::vector<MIDIHDR*> handedBack;  // of those, the ones midiOutReset marked done (under m)

    HMIDIOUT Handle() const { return reinterpret_cast<HMIDIOUT>(static_cast<std::uintptr_t>(id)); }

    // Sender, under the send flag.
    bool RoomToTake() const
    {
        if (done.WriteSpace() < sizeof(MIDIHDR*))
            return false;
        for (const auto& t : taken)
            if (!t.load(std::memory_order_acquire))
                return true;
        return false;
    }
    void Take(MIDIHDR* hdr)
    {
        for (auto& t : taken) {
            MIDIHDR* none = nullptr;
            if (t.compare_exchange_strong(none, hdr, std::memory_order_acq_rel))
                break;
        }
        done.Write(&hdr, sizeof hdr);
    }
    // Callback thread.
    void Untake(MIDIHDR* hdr)
    {
        for (auto& t : taken) {
            MIDIHDR* expected = hdr;
            if (t.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel))
                return;
        }
    }
    bool AnyTaken() const
    {
        for (const auto& t : taken)
            if (t.load(std::memory_order_acquire))
                return true;
        return false;
    }
    std::vector<MIDIHDR*> Taken() const
    {
        std::vector<MIDIHDR*> out;
        for (const auto& t : taken)
            if (MIDIHDR* hdr = t.load(std::memory_order_acquire))
                out.push_back(hdr);
        return out;
    }

    void Track(const BYTE* b, size_t n)
    {
        if (n < 3)
            return;
        const int ch = b[0] & 0x0F;
        const int key = b[1] & 0x7F;
        auto& word = sounding[ch][key >> 4];
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << (key & 15));
        if ((b[0] & 0xF0) == 0x90 && b[2] != 0)
            word |= bit;
        else if ((b[0] & 0xF0) == 0x80 || (b[0] & 0xF0) == 0x90)
            word &= static_cast<std::uint16_t>(~bit);
    }

    MMRESULT SendMessageLocked(const BYTE* b, size_t n)
    {
        Track(b, n);
        return device->Send(b, n);
    }
};

// Holds a handle's send flag. It is free unless another thread sends on the same handle at
// this moment (the engine's output lock rules that out for the program); then the send yields
// until the other is done.
class SendLock {
public:
    explicit SendLock(OutHandle& h) : h_(h)
    {
        if (!h_.sending.test_and_set(std::memory_order_acquire))
            return;
        gSendWaits.fetch_add(1, std::memory_order_relaxed);
        while (h_.sending.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    ~SendLock() { h_.sending.clear(std::memory_order_release); }
    SendLock(const SendLock&) = delete;
    SendLock& operator=(const SendLock&) = delete;

private:
    OutHandle& h_;
};

// The open output handles as the send path sees them: a table that is never changed, replaced
// whole (under the registry's lock) when a handle opens or closes. A send finds its handle in
// it without a lock; the replaced table, and the handles it holds, live on until no send can
// still be reading it.
struct OutTable {
    std::vector<std::shared_ptr<OutHandle>> handles;
};
std::atomic<const OutTable*> gOutTable{nullptr};
std::atomic<int> gOutTableReaders{0};

// A send's hold on an open output handle (null for a handle that is not open).
class OutRef {
public:
    explicit OutRef(HMIDIOUT hmo)
    {
        gOutTableReaders.fetch_add(1, std::memory_order_seq_cst);
        const auto id = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hmo));
        if (const OutTable* t = gOutTable.load(std::memory_order_seq_cst))
            for (const auto& h : t->handles)
                if (h->id == id) {
                    h_ = h.get();
                    break;
                }
    }
    ~OutRef() { gOutTableReaders.fetch_sub(1, std::memory_order_release); }
    OutRef(const OutRef&) = delete;
    OutRef& operator=(const OutRef&) = delete;

    explicit operator bool() const { return h_ != nullptr; }
    OutHandle* operator->() const { return h_; }
    OutHandle& operator*() const { return *h_; }

private:
    OutHandle* h_ = nullptr;
};

struct InHandle : HandleBase {
    std::shared_ptr<MidiInputDevice> device;
    bool started = false;  // under m
    std::int64_t startUs = 0;
    DWORD lastMs = 0;
    std::int64_t lastUs = 0;
    std::deque<MIDIHDR*> buffers;  // under m
    // Used only on the callback thread; midiInReset asks for a fresh start through the flag.
    MidiStreamSplitter splitter;
    std::atomic<bool> resetSplitter{false};

    HMIDIIN Handle() const { return reinterpret_cast<HMIDIIN>(static_cast<std::uintptr_t>(id)); }
};

// ---- The device list ----------------------------------------------------------------------

MidiConfig DefaultConfig()
{
    MidiConfig config;
    if (const char* v = std::getenv("VELTO_MIDI_BACKEND")) {
        const std::string s = v;
        if (s == "jack")
            config.backend = MidiBackend::Jack;
        else if (s == "alsa")
            config.backend = MidiBackend::Alsa;
        else if (s == "none")
            config.backend = MidiBackend::None;
    }
    return config;
}

class Registry {
public:
    static Registry& Get()
    {
        static Registry* registry = new Registry;
        return *registry;
    }

    std::mutex m;
    MidiConfig config = DefaultConfig();
    bool built = false;
    std::vector<std::unique_ptr<MidiBackendImpl>> backends;
    std::vector<std::shared_ptr<MidiOutputDevice>> outputs;
    std::vector<std::shared_ptr<MidiInputDevice>> inputs;
    std::map<std::uint32_t, std::shared_ptr<OutHandle>> outHandles;
    std::map<std::uint32_t, std::shared_ptr<InHandle>> inHandles;
    std::set<const void*> openDevices;
    std::uint32_t nextHandle = kFirstHandle;

    // Under m.
    void BuildLocked()
    {
        if (built)
            return;
        built = true;
        if (config.loopbackPairs > 0)
            backends.push_back(MakeLoopbackBackend(config.loopbackPairs));
        std::unique_ptr<MidiBackendImpl> device;
        switch (config.backend) {
        case MidiBackend::Automatic:
            device = MakeJackBackend(config);
            if (!device)
                device = MakeAlsaBackend();
            break;
        case MidiBackend::Jack:
            device = MakeJackBackend(config);
            break;
        case MidiBackend::Alsa:
            device = MakeAlsaBackend();
            break;
        case MidiBackend::None:
            break;
        }
        if (device)
            backends.push_back(std::move(device));
        RefreshLocked();
    }

    void RefreshLocked()
    {
        outputs.clear();
        inputs.clear();
        for (auto& backend : backends) {
            DeviceSet set = backend->Devices();
            outputs.insert(outputs.end(), set.outputs.begin(), set.outputs.end());
            inputs.insert(inputs.end(), set.inputs.begin(), set.inputs.end());
        }
    }

    void EnsureLocked()
    {
        if (!built)
            BuildLocked();
    }

    // Replaces the send path's table of open output handles by one made from outHandles, and
    // frees the old one once no send reads it (a send holds no lock while it reads, so the wait
    // is short). Under m.
    void PublishOutTableLocked()
    {
        auto* table = new OutTable;
        for (auto& [id, h] : outHandles)
            table->handles.push_back(h);
        const OutTable* old = gOutTable.exchange(table, std::memory_order_seq_cst);
        while (gOutTableReaders.load(std::memory_order_seq_cst) != 0)
            std::this_thread::yield();
        delete old;
        if (!donePoller) {
            donePoller = true;
            CallbackThread::Get().AddPoller(ReturnLongMessages);
        }
    }

    // The callback thread's pass over the output handles: the long messages sent since the
    // last pass go back to their owners with MOM_DONE, in the order they were sent.
    static void ReturnLongMessages();

    bool donePoller = false;

    std::shared_ptr<OutHandle> Out(HMIDIOUT h)
    {
        std::lock_guard lock(m);
        auto it = outHandles.find(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h)));
        return it == outHandles.end() ? nullptr : it->second;
    }

    std::shared_ptr<InHandle> In(HMIDIIN h) { return InById(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h))); }

    std::shared_ptr<InHandle> InById(std::uint32_t id)
    {
        std::lock_guard lock(m);
        auto it = inHandles.find(id);
        return it == inHandles.end() ? nullptr : it->second;
    }
};

MMRESULT CheckCallback(DWORD fdwOpen)
{
    const DWORD kind = fdwOpen & CALLBACK_TYPEMASK;
    if ((fdwOpen & ~(CALLBACK_TYPEMASK | MIDI_IO_STATUS)) != 0)
        return MMSYSERR_INVALFLAG;
    switch (kind) {
    case CALLBACK_NULL:
    case CALLBACK_FUNCTION:
    case CALLBACK_WINDOW:
    case CALLBACK_EVENT:
        return MMSYSERR_NOERROR;
    case CALLBACK_THREAD:
        return MMSYSERR_NOTSUPPORTED;
    default:
        return MMSYSERR_INVALFLAG;
    }
}

bool HeaderSizeOk(const MIDIHDR* hdr, UINT cb) { return hdr && cb >= offsetof(MIDIHDR, dwOffset); }

void CopyName(CHAR* dest, const std::string& name)
{
    std::memset(dest, 0, MAXPNAMELEN);
    std::memcpy(dest, name.data(), std::min<size_t>(name.size(), MAXPNAMELEN - 1));
}

// Waits until the callback thread has returned every header of an output handle; false
// when some are still out.
bool WaitForDone(OutHandle& h)
{
    std::unique_lock lock(h.m);
    if (CallbackThread::Get().OnThread())
        return !h.AnyTaken();
    return h.cv.wait_for(lock, std::chrono::milliseconds(kCallbackWaitMs), [&] { return !h.AnyTaken(); });
}

// Closing: no callback of the handle starts any more, and one that runs is waited for.
void BeginClose(HandleBase& h)
{
    std::unique_lock lock(h.m);
    h.closing = true;
    if (!CallbackThread::Get().OnThread())
        h.cv.wait_for(lock, std::chrono::milliseconds(kCallbackWaitMs),
                      [&] { return h.inCallback == 0; });
}

// Hands a filled (or emptied) input buffer back to its owner: on the callback thread. A buffer
// that ends a message cut short comes back with MIM_LONGERROR.
void ReturnBuffer(InHandle& h, MIDIHDR* hdr, DWORD ms, UINT msg = MIM_LONGDATA)
{
    SetFlags(hdr, MHDR_DONE, MHDR_INQUEUE);
    if (h.Enter()) {
        Notify(h, h.Handle(), msg, reinterpret_cast<DWORD_PTR>(hdr), ms);
        h.Leave();
    }
}

// Returns every queued input buffer (or only a partly filled first one); callback thread.
void ReturnBuffers(InHandle& h, bool all)
{
    for (;;) {
        MIDIHDR* hdr = nullptr;
        DWORD ms;
        {
            std::lock_guard lock(h.m);
            if (h.buffers.empty())
                return;
            if (!all && h.buffers.front()->dwBytesRecorded == 0)
                return;
            hdr = h.buffers.front();
            h.buffers.pop_front();
            ms = h.lastMs;
        }
        ReturnBuffer(h, hdr, ms);
        if (!all)
            return;
    }
}

class InputSink final : public MidiStreamSplitter::Sink {
public:
    InputSink(InHandle& h, DWORD ms) : h_(h), ms_(ms) {}

    void Message(const BYTE* b, size_t n) override
    {
        DWORD packed = b[0];
        if (n > 1)
            packed |= static_cast<DWORD>(b[1]) << 8;
        if (n > 2)
            packed |= static_cast<DWORD>(b[2]) << 16;
        if (h_.Enter()) {
            Notify(h_, h_.Handle(), MIM_DATA, packed, ms_);
            h_.Leave();
        }
    }

    void SysEx(const BYTE* b, size_t n, bool, bool end) override
    {
        while (n > 0 || end) {
            MIDIHDR* full = nullptr;
            {
                std::lock_guard lock(h_.m);
                if (h_.buffers.empty())
                    return;  // no buffer queued: the bytes are lost, as on a real port
                MIDIHDR* hdr = h_.buffers.front();
                const size_t room = hdr->dwBufferLength - hdr->dwBytesRecorded;
                const size_t take = std::min(room, n);
                std::memcpy(hdr->lpData + hdr->dwBytesRecorded, b, take);
                hdr->dwBytesRecorded += static_cast<DWORD>(take);
                b += take;
                n -= take;
                const bool bufferFull = hdr->dwBytesRecorded == hdr->dwBufferLength;
                if (bufferFull || (n == 0 && end)) {
                    full = hdr;
                    h_.buffers.pop_front();
                }
            }
            if (full) {
                const bool cut = cut_ && n == 0 && end;
                ReturnBuffer(h_, full, ms_, cut ? MIM_LONGERROR : MIM_LONGDATA);
            }
            if (n == 0) {
                if (end)
                    cut_ = false;
                return;
            }
        }
    }

    void SysExCut() override { cut_ = true; }

    void Stray(BYTE byte) override
    {
        if (h_.Enter()) {
            Notify(h_, h_.Handle(), MIM_ERROR, byte, ms_);
            h_.Leave();
        }
    }

private:
    InHandle& h_;
    DWORD ms_;
    bool cut_ = false;
};

class OutputSink final : public MidiStreamSplitter::Sink {
public:
    explicit OutputSink(OutHandle& h) : h_(h) {}
    MMRESULT result = MMSYSERR_NOERROR;

    void Message(const BYTE* b, size_t n) override { Keep(h_.SendMessageLocked(b, n)); }

    void SysEx(const BYTE* b, size_t n, bool start, bool end) override
    {
        if (start) {
            h_.sysex.clear();
            h_.sysexDropped = false;
        }
        if (!h_.sysexDropped) {
            if (h_.sysex.size() + n > kMaxSysExOut) {
                h_.sysexDropped = true;
                std::vector<BYTE> room;
                room.reserve(kSysExReserve);
                h_.sysex.swap(room);
            } else {
                h_.sysex.insert(h_.sysex.end(), b, b + n);
            }
        }
        if (end) {
            if (!h_.sysexDropped && !h_.sysex.empty())
                Keep(h_.device->Send(h_.sysex.data(), h_.sysex.size()));
            h_.sysex.clear();
            h_.sysexDropped = false;
        }
    }

    void Stray(BYTE) override {}

private:
    void Keep(MMRESULT r)
    {
        if (result == MMSYSERR_NOERROR)
            result = r;
    }
    OutHandle& h_;
};

// One long message back to its owner: marked done (unless midiOutReset did so already and its
// owner may be using it again) and announced with MOM_DONE.
void ReturnLongMessage(OutHandle& h, MIDIHDR* pmh)
{
    {
        std::lock_guard lock(h.m);
        auto back = std::find(h.handedBack.begin(), h.handedBack.end(), pmh);
        if (back != h.handedBack.end())
            h.handedBack.erase(back);
        else
            SetFlags(pmh, MHDR_DONE, MHDR_INQUEUE);
    }
    if (h.Enter()) {
        Notify(h, h.Handle(), MOM_DONE, reinterpret_cast<DWORD_PTR>(pmh), 0);
        h.Leave();
    }
    h.Untake(pmh);
    std::lock_guard lock(h.m);
    h.cv.notify_all();
}

void Registry::ReturnLongMessages()
{
    // The handles are taken out of the table first: a MOM_DONE callback may lock what it likes
    // (the engine's output lock, which a thread that closes a handle may hold).
    std::vector<std::shared_ptr<OutHandle>> ready;
    {
        gOutTableReaders.fetch_add(1, std::memory_order_seq_cst);
        if (const OutTable* t = gOutTable.load(std::memory_order_seq_cst))
            for (const auto& h : t->handles)
                if (h->done.ReadSpace() >= sizeof(MIDIHDR*))
                    ready.push_back(h);
        gOutTableReaders.fetch_sub(1, std::memory_order_release);
    }
    for (auto& h : ready) {
        MIDIHDR* pmh;
        while (h->done.Read(&pmh, sizeof pmh))
            ReturnLongMessage(*h, pmh);
    }
}

}  // namespace

CallbackThread& CallbackThread::Get()
{
    static CallbackThreadImpl* thread = new CallbackThreadImpl;
    return *thread;
}

namespace {
// Inside a handle's MIM_DATA callback: the message's time in microseconds (-1 elsewhere).
thread_local std::int64_t tInputTimeUs = -1;
}  // namespace

void DeliverInput(std::uint32_t handleId, std::int64_t timeUs, const BYTE* bytes, size_t count)
{
    std::shared_ptr<InHandle> h = Registry::Get().InById(handleId);
    if (!h)
        return;
    DWORD ms;
    {
        std::lock_guard lock(h->m);
        if (!h->started || h->closing)
            return;
        const std::int64_t rel = (std::max<std::int64_t>(0, timeUs - h->startUs) + 500) / 1000;
        ms = std::max(h->lastMs, static_cast<DWORD>(rel));
        h->lastMs = ms;
        // The same time unrounded, never before the last message's.
        h->lastUs = std::max({h->lastUs, timeUs, h->startUs});
        tInputTimeUs = h->lastUs;
    }
    if (h->resetSplitter.exchange(false))
        h->splitter.Reset();
    InputSink sink(*h, ms);
    h->splitter.Feed(bytes, count, sink);
    tInputTimeUs = -1;
}

}  // namespace detail

using namespace detail;

MidiConfig CurrentMidiConfig()
{
    Registry& r = Registry::Get();
    std::lock_guard lock(r.m);
    return r.config;
}

MMRESULT ConfigureMidi(const MidiConfig& config)
{
    Registry& r = Registry::Get();
    std::vector<std::unique_ptr<MidiBackendImpl>> old;
    {
        std::lock_guard lock(r.m);
        if (!r.outHandles.empty() || !r.inHandles.empty())
            return MMSYSERR_ALLOCATED;
        old.swap(r.backends);
        r.outputs.clear();
        r.inputs.clear();
        r.built = false;
        r.config = config;
    }
    for (auto& backend : old)
        backend->Shutdown();
    return MMSYSERR_NOERROR;
}

void ShutdownMidi()
{
    Registry& r = Registry::Get();
    std::vector<std::shared_ptr<InHandle>> ins;
    std::vector<std::shared_ptr<OutHandle>> outs;
    {
        std::lock_guard lock(r.m);
        for (auto& [id, h] : r.inHandles)
            ins.push_back(h);
        for (auto& [id, h] : r.outHandles)
            outs.push_back(h);
    }
    for (auto& h : ins) {
        midiInReset(h->Handle());
        midiInClose(h->Handle());
    }
    for (auto& h : outs) {
        midiOutReset(h->Handle());
        midiOutClose(h->Handle());
    }
    std::vector<std::unique_ptr<MidiBackendImpl>> old;
    {
        std::lock_guard lock(r.m);
        old.swap(r.backends);
        r.outputs.clear();
        r.inputs.clear();
        r.built = false;
    }
    for (auto& backend : old)
        backend->Shutdown();
}

std::string MidiOutDeviceBackend(UINT device)
{
    Registry& r = Registry::Get();
    std::lock_guard lock(r.m);
    r.EnsureLocked();
    return device < r.outputs.size() ? r.outputs[device]->Backend() : "";
}

std::string MidiInDeviceBackend(UINT device)
{
    Registry& r = Registry::Get();
    std::lock_guard lock(r.m);
    r.EnsureLocked();
    return device < r.inputs.size() ? r.inputs[device]->Backend() : "";
}

std::vector<LoopbackMessage> LoopbackReceived(UINT outputDevice)
{
    Registry& r = Registry::Get();
    std::shared_ptr<MidiOutputDevice> dev;
    {
        std::lock_guard lock(r.m);
        r.EnsureLocked();
        if (outputDevice < r.outputs.size())
            dev = r.outputs[outputDevice];
    }
    return dev ? LoopbackReceivedFrom(*dev) : std::vector<LoopbackMessage>{};
}

void ClearLoopbackReceived(UINT outputDevice)
{
    Registry& r = Registry::Get();
    std::shared_ptr<MidiOutputDevice> dev;
    {
        std::lock_guard lock(r.m);
        r.EnsureLocked();
        if (outputDevice < r.outputs.size())
            dev = r.outputs[outputDevice];
    }
    if (dev)
        LoopbackClear(*dev);
}

MMRESULT LoopbackInject(UINT inputDevice, const BYTE* bytes, size_t count)
{
    Registry& r = Registry::Get();
    std::shared_ptr<MidiInputDevice> dev;
    {
        std::lock_guard lock(r.m);
        r.EnsureLocked();
        if (inputDevice < r.inputs.size())
            dev = r.inputs[inputDevice];
    }
    if (!dev)
        return MMSYSERR_BADDEVICEID;
    return LoopbackInjectInto(*dev, bytes, count);
}

std::uint64_t MidiSendWaits() { return gSendWaits.load(std::memory_order_relaxed); }

void FlushMidiCallbacks()
{
    // Twice: work posted by the first pass (a backend's ring drained into the queue) runs too.
    CallbackThread::Get().RunAndWait([] {});
    CallbackThread::Get().RunAndWait([] {});
}

void SetPostMessageHook(PostMessageHook hook)
{
    std::lock_guard lock(gHookMutex);
    gPostMessageHook = hook;
}

void SetSignalEventHook(SignalEventHook hook)
{
    std::lock_guard lock(gHookMutex);
    gSignalEventHook = hook;
}

}  // namespace velto::winmm

using namespace velto::winmm;
using namespace velto::winmm::detail;

// ---- Device look-ups shared by both directions ---------------------------------------------

namespace {

template <class List>
UINT CountDevices(List Registry::*list)
{
    Registry& r = Registry::Get();
    std::lock_guard lock(r.m);
    if (!r.built)
        r.BuildLocked();
    else
        r.RefreshLocked();
    return static_cast<UINT>((r.*list).size());
}

// The device an id names: an open handle of that direction, or a device number.
template <class Handles, class List>
typename List::value_type DeviceForId(UINT_PTR id, Handles Registry::*handles, List Registry::*list)
{
    Registry& r = Registry::Get();
    std::lock_guard lock(r.m);
    r.EnsureLocked();
    auto it = (r.*handles).find(static_cast<std::uint32_t>(id));
    if (id >= kFirstHandle && it != (r.*handles).end())
        return it->second->device;
    if (id < (r.*list).size())
        return (r.*list)[id];
    return nullptr;
}

// Preparing and unpreparing a header is the same for both directions once the handle is known.
MMRESULT PrepareHeader(bool handleOk, LPMIDIHDR pmh, UINT cbmh)
{
    if (!handleOk)
        return MMSYSERR_INVALHANDLE;
    if (!HeaderSizeOk(pmh, cbmh) || !pmh->lpData)
        return MMSYSERR_INVALPARAM;
    SetFlags(pmh, MHDR_PREPARED, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT UnprepareHeader(bool handleOk, LPMIDIHDR pmh, UINT cbmh)
{
    if (!handleOk)
        return MMSYSERR_INVALHANDLE;
    if (!HeaderSizeOk(pmh, cbmh))
        return MMSYSERR_INVALPARAM;
    if (AtomicFlags(pmh) & MHDR_INQUEUE)
        return MIDIERR_STILLPLAYING;
    SetFlags(pmh, 0, MHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

}  // namespace

// ---- Output -------------------------------------------------------------------------------

UINT WINAPI midiOutGetNumDevs() { return CountDevices(&Registry::outputs); }

MMRESULT WINAPI midiOutGetDevCapsA(UINT_PTR uDeviceID, LPMIDIOUTCAPSA pmoc, UINT cbmoc)
{
    if (!pmoc || cbmoc == 0)
        return MMSYSERR_INVALPARAM;
    std::shared_ptr<MidiOutputDevice> dev = DeviceForId(uDeviceID, &Registry::outHandles, &Registry::outputs);
    if (!dev)
        return MMSYSERR_BADDEVICEID;
    MIDIOUTCAPSA caps{};
    caps.vDriverVersion = 0x0100;
    CopyName(caps.szPname, dev->Name());
    caps.wTechnology = MOD_MIDIPORT;
    caps.wChannelMask = 0xFFFF;
    std::memcpy(pmoc, &caps, std::min<size_t>(cbmoc, sizeof caps));
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI midiOutOpen(LPHMIDIOUT phmo, UINT uDeviceID, DWORD_PTR dwCallback,
                            DWORD_PTR dwInstance, DWORD fdwOpen)
{
    if (!phmo)
        return MMSYSERR_INVALPARAM;
    *phmo = nullptr;
    if (MMRESULT rc = CheckCallback(fdwOpen))
        return rc;
    Registry& r = Registry::Get();
    auto h = std::make_shared<OutHandle>();
    {
        std::lock_guard lock(r.m);
        r.EnsureLocked();
        if (uDeviceID >= r.outputs.size())
            return MMSYSERR_BADDEVICEID;
        h->device = r.outputs[uDeviceID];
        if (r.openDevices.count(h->device.get()))
            return MMSYSERR_ALLOCATED;
        if (MMRESULT rc = h->device->Open())
            return rc;
        r.openDevices.insert(h->device.get());
        h->id = r.nextHandle++;
        h->kind = fdwOpen & CALLBACK_TYPEMASK;
        h->callback = dwCallback;
        h->instance = dwInstance;
        h->sysex.reserve(kSysExReserve);
        r.outHandles[h->id] = h;
        r.PublishOutTableLocked();
    }
    *phmo = h->Handle();
    Notify(*h, h->Handle(), MOM_OPEN, 0, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI midiOutClose(HMIDIOUT hmo)
{
    std::shared_ptr<OutHandle> h = Registry::Get().Out(hmo);
    if (!h)
        return MMSYSERR_INVALHANDLE;
    if (!WaitForDone(*h))
        return MIDIERR_STILLPLAYING;
    Registry& r = Registry::Get();
    {
        std::lock_guard lock(r.m);
        if (!r.outHandles.erase(h->id))
            return MMSYSERR_INVALHANDLE;
        r.openDevices.erase(h->device.get());
        r.PublishOutTableLocked();
    }
    BeginClose(*h);
    {
        SendLock lock(*h);
        h->device->Close();
    }
    Notify(*h, h->Handle(), MOM_CLOSE, 0, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI midiOutShortMsg(HMIDIOUT hmo, DWORD dwMsg)
{
    OutRef h(hmo);
    if (!h)
        return MMSYSERR_INVALHANDLE;
    SendLock lock(*h);
    BYTE b[3] = {static_cast<BYTE>(dwMsg), static_cast<BYTE>(dwMsg >> 8),
                 static_cast<BYTE>(dwMsg >> 16)};
    if (b[0] < 0x80) {
        // Running status: the packed bytes are the data bytes.
        if (h->runningStatus == 0)
            return MMSYSERR_INVALPARAM;
        b[2] = b[1];
        b[1] = b[0];
        b[0] = h->runningStatus;
    }
    const int data = MidiDataLength(b[0]);
    if (data < 0)
        return MMSYSERR_INVALPARAM;  // SysEx goes through midiOutLongMsg
    if (b[0] < 0xF0)
        h->runningStatus = b[0];
    else if (b[0] < 0xF8)
        h->runningStatus = 0;
    b[1] &= 0x7F;
    b[2] &= 0x7F;
    return h->SendMessageLocked(b, static_cast<size_t>(data + 1));
}

MMRESULT WINAPI midiOutPrepareHeader(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh)
{
    return PrepareHeader(static_cast<bool>(OutRef(hmo)), pmh, cbmh);
}

MMRESULT WINAPI midiOutUnprepareHeader(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh)
{
    return UnprepareHeader(static_cast<bool>(OutRef(hmo)), pmh, cbmh);
}

MMRESULT WINAPI midiOutLongMsg(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh)
{
    OutRef h(hmo);
    if (!h)
        return MMSYSERR_INVALHANDLE;
    if (!HeaderSizeOk(pmh, cbmh) || (!pmh->lpData && pmh->dwBufferLength > 0))
        return MMSYSERR_INVALPARAM;
    const DWORD flags = AtomicFlags(pmh);
    if (!(flags & MHDR_PREPARED))
        return MIDIERR_UNPREPARED;
    if (flags & MHDR_INQUEUE)
        return MIDIERR_STILLPLAYING;
    SetFlags(pmh, MHDR_INQUEUE, MHDR_DONE);
    MMRESULT result = MIDIERR_NOTREADY;
    {
        SendLock lock(*h);
        if (h->RoomToTake()) {
            OutputSink sink(*h);
            h->splitter.Feed(reinterpret_cast<const BYTE*>(pmh->lpData), pmh->dwBufferLength, sink);
            result = sink.result;
            // Running status does not survive a long message.
            h->runningStatus = 0;
            // The header has been taken (its bytes are on their way): it comes back with
            // MOM_DONE from the callback thread.
            if (result == MMSYSERR_NOERROR)
                h->Take(pmh);
        }
    }
    if (result != MMSYSERR_NOERROR) {
        // Not taken: the header stays with its owner.
        SetFlags(pmh, 0, MHDR_INQUEUE);
        return result;
    }
    CallbackThread::Get().Wake();
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI midiOutReset(HMIDIOUT hmo)
{
    std::shared_ptr<OutHandle> h = Registry::Get().Out(hmo);
    if (!h)
        return MMSYSERR_INVALHANDLE;
    {
        SendLock lock(*h);
        // Every note still sounding is turned off; a SysEx being gathered is dropped.
        for (int ch = 0; ch < 16; ++ch)
            for (int key = 0; key < 128; ++key)
                if (h->sounding[ch][key >> 4] & (1u << (key & 15))) {
                    const BYTE off[3] = {static_cast<BYTE>(0x80 | ch), static_cast<BYTE>(key), 0};
                    h->SendMessageLocked(off, 3);
                }
        h->splitter.Reset();
        h->sysex.clear();
        h->sysexDropped = false;
        h->runningStatus = 0;
    }
    // Every header still out is marked done now; its MOM_DONE follows from the callback thread.
    const std::vector<MIDIHDR*> taken = h->Taken();
    std::lock_guard lock(h->m);
    for (MIDIHDR* hdr : taken) {
        if (std::count(taken.begin(), taken.end(), hdr) >
            std::count(h->handedBack.begin(), h->handedBack.end(), hdr)) {
            SetFlags(hdr, MHDR_DONE, MHDR_INQUEUE);
            h->handedBack.push_back(hdr);
        }
    }
    return MMSYSERR_NOERROR;
}

// ---- Input --------------------------------------------------------------------------------

UINT WINAPI midiInGetNumDevs() { return CountDevices(&Registry::inputs); }

MMRESULT WINAPI midiInGetDevCapsA(UINT_PTR uDeviceID, LPMIDIINCAPSA pmic, UINT cbmic)
{
    if (!pmic || cbmic == 0)
        return MMSYSERR_INVALPARAM;
    std::shared_ptr<MidiInputDevice> dev = DeviceForId(uDeviceID, &Registry::inHandles, &Registry::inputs);
    if (!dev)
        return MMSYSERR_BADDEVICEID;
    MIDIINCAPSA caps{};
    caps.vDriverVersion = 0x0100;
    CopyName(caps.szPname, dev->Name());
    std::memcpy(pmic, &caps, std::min<size_t>(cbmic, sizeof caps));
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI midiInOpen(LPHMIDIIN phmi, UINT uDeviceID, DWORD_PTR dwCallback,
                           DWORD_PTR dwInstance, DWORD fdwOpen)
{
    if (!phmi)
        return MMSYSERR_INVALPARAM;
    *phmi = nullptr;
    if (MMRESULT rc = CheckCallback(fdwOpen))
        return rc;
    Registry& r = Registry::Get();
    auto h = std::make_shared<InHandle>();
    {
        std::lock_guard lock(r.m);
        r.EnsureLocked();
        if (uDeviceID >= r.inputs.size())
            return MMSYSERR_BADDEVICEID;
        h->device = r.inputs[uDeviceID];
        if (r.openDevices.count(h->device.get()))
            return MMSYSERR_ALLOCATED;
        h->id = r.nextHandle++;
        if (MMRESULT rc = h->device->Open(h->id))
            return rc;
        r.openDevices.insert(h->device.get());
        h->kind = fdwOpen & CALLBACK_TYPEMASK;
        h->callback = dwCallback;
        h->instance = dwInstance;
        r.inHandles[h->id] = h;
    }
    *phmi = h->Handle();
    Notify(*h, h->Handle(), MIM_OPEN, 0, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI midiInClose(HMIDIIN hmi)
{
    std::shared_ptr<InHandle> h = Registry::Get().In(hmi);
    if (!h)
        return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard lock(h->m);
        if (!h->buffers.empty())
            return MIDIERR_STILLPLAYING;
    }
    Registry& r = Registry::Get();
    {
        std::lock_guard lock(r.m);
        if (!r.inHandles.erase(h->id))
            return MMSYSERR_INVALHANDLE;
        r.openDevices.erase(h->device.get());
    }
    h->device->SetStarted(false);
    h->device->Close();
    BeginClose(*h);
    Notify(*h, h->Handle(), MIM_CLOSE, 0, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI midiInPrepareHeader(HMIDIIN hmi, LPMIDIHDR pmh, UINT cbmh)
{
    return PrepareHeader(Registry::Get().In(hmi) != nullptr, pmh, cbmh);
}

MMRESULT WINAPI midiInUnprepareHeader(HMIDIIN hmi, LPMIDIHDR pmh, UINT cbmh)
{
    return UnprepareHeader(Registry::Get().In(hmi) != nullptr, pmh, cbmh);
}

MMRESULT WINAPI midiInAddBuffer(HMIDIIN hmi, LPMIDIHDR pmh, UINT cbmh)
{
    std::shared_ptr<InHandle> h = Registry::Get().In(hmi);
    if (!h)
        return MMSYSERR_INVALHANDLE;
    if (!HeaderSizeOk(pmh, cbmh) || !pmh->lpData || pmh->dwBufferLength == 0)
        return MMSYSERR_INVALPARAM;
    const DWORD flags = AtomicFlags(pmh);
    if (!(flags & MHDR_PREPARED))
        return MIDIERR_UNPREPARED;
    if (flags & MHDR_INQUEUE)
        return MIDIERR_STILLPLAYING;
    std::lock_guard lock(h->m);
    pmh->dwBytesRecorded = 0;
    SetFlags(pmh, MHDR_INQUEUE, MHDR_DONE);
    h->buffers.push_back(pmh);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI midiInStart(HMIDIIN hmi)
{
    std::shared_ptr<InHandle> h = Registry::Get().In(hmi);
    if (!h)
        return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard lock(h->m);
        if (h->started)
            return MMSYSERR_NOERROR;
        h->started = true;
        h->startUs = h->device->NowUs();
        h->lastMs = 0;
        h->lastUs = h->startUs;
    }
    h->device->SetStarted(true);
    return MMSYSERR_NOERROR;
}

namespace velto::winmm {
std::int64_t MidiInMessageTimeUs() { return detail::tInputTimeUs; }

std::int64_t MidiInStartedAtUs(HMIDIIN hmi)
{
    std::shared_ptr<detail::InHandle> h = detail::Registry::Get().In(hmi);
    if (!h)
        return -1;
    std::lock_guard lock(h->m);
    return h->started ? h->startUs : -1;
}
}  // namespace velto::winmm

MMRESULT WINAPI midiInStop(HMIDIIN hmi)
{
    std::shared_ptr<InHandle> h = Registry::Get().In(hmi);
    if (!h)
        return MMSYSERR_INVALHANDLE;
    h->device->SetStarted(false);
    {
        std::lock_guard lock(h->m);
        h->started = false;
    }
    // A buffer that holds part of a message comes back; empty ones stay queued.
    CallbackThread::Get().RunSoon([h] { ReturnBuffers(*h, false); }, kCallbackWaitMs);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI midiInReset(HMIDIIN hmi)
{
    std::shared_ptr<InHandle> h = Registry::Get().In(hmi);
    if (!h)
        return MMSYSERR_INVALHANDLE;
    h->device->SetStarted(false);
    {
        std::lock_guard lock(h->m);
        h->started = false;
    }
    h->resetSplitter = true;
    CallbackThread::Get().RunSoon([h] { ReturnBuffers(*h, true); }, kCallbackWaitMs);
    return MMSYSERR_NOERROR;
}
