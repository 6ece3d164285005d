#pragma once
// Set-up of the multimedia layer that has no Windows counterpart: which MIDI backends supply
// the devices, the loopback devices and the manual-tick timer used by tests, the hooks through
// which the Win32 layer receives window and event callbacks, and the layer's statistics.

#include "platform/winmm/MMSystem.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velto::winmm {

// ---- MIDI devices -------------------------------------------------------------------------

enum class MidiBackend {
    Automatic,  // JACK when a server answers, else the ALSA sequencer when the kernel has one
    Jack,
    Alsa,
    None,       // loopback devices only
};

struct MidiConfig {
    MidiBackend backend = MidiBackend::Automatic;
    // Loopback device pairs, listed before every other device: "Loopback Out n" plays into
    // "Loopback In n".
    unsigned loopbackPairs = 0;
    // The JACK client and its ports: one output port per output device, one input port per
    // input device.
    std::string jackClientName = "velto";
    unsigned jackOutputs = 4;
    unsigned jackInputs = 2;
};

// The configuration in use. Before anything configures the layer it is the default one, with
// the backend taken from VELTO_MIDI_BACKEND (jack, alsa, none; anything else: automatic).
MidiConfig CurrentMidiConfig();

// Replaces the device list. Refused with MMSYSERR_ALLOCATED while a MIDI device is open.
MMRESULT ConfigureMidi(const MidiConfig& config);

// Closes every MIDI device handle and backend (the JACK client, the sequencer client) and
// forgets the device list; the next MIDI call builds it again.
void ShutdownMidi();

// Which backend supplies the output or input device with this number ("loopback", "jack",
// "alsa"), or "" for a number that names no device.
std::string MidiOutDeviceBackend(UINT device);
std::string MidiInDeviceBackend(UINT device);

// What a loopback output device has received, in order: one entry per MIDI message (a SysEx
// message whole, F0 to F7), with the timeGetTime() of its arrival.
struct LoopbackMessage {
    DWORD time;
    std::vector<BYTE> bytes;
};
std::vector<LoopbackMessage> LoopbackReceived(UINT outputDevice);
void ClearLoopbackReceived(UINT outputDevice);

// Feeds MIDI bytes (any stream: running status, real-time bytes, SysEx in pieces) into a
// loopback input device, as if they had come from outside.
MMRESULT LoopbackInject(UINT inputDevice, const BYTE* bytes, size_t count);

// The layer's clock, the time base of the timers and of input time stamps, in microseconds.
std::int64_t LayerClockUs();
// Inside a timer callback: the time on that clock the callback was due at; -1 elsewhere.
std::int64_t TimerCallbackDueUs();
// The time on that clock the messages this thread sends next are due at (-1: the timer
// callback's deadline, or now). The engine gives each tick's own time before it plays it, so
// that the ticks of one timer period go out at their own frames.
void SetMidiSendDueUs(std::int64_t us);
// JACK output: every event goes out one period and this many frames after the frame of its
// time, so that a timer callback that late still places it exactly (default 256).
void SetJackOutputMargin(std::uint32_t frames);
std::uint32_t JackOutputMargin();
// JACK events whose frame had already passed when their cycle came: sent at once, counted.
std::uint64_t LateJackEvents();
// Of those, the messages sent later than the margin after their time was due (the sender ran
// late, not the server): they could not make their frame.
std::uint64_t LateJackSends();
// The time on that clock at which an input handle was started: its time stamps (milliseconds,
// rounded) count from it. -1 for a handle that is not started.
std::int64_t MidiInStartedAtUs(HMIDIIN handle);
// Inside an input handle's MIM_DATA callback: the time of that message on the layer's clock in
// microseconds, as its millisecond stamp is rounded from (never before the last message's);
// -1 elsewhere.
std::int64_t MidiInMessageTimeUs();

// Waits until the callback thread has delivered everything queued before the call.
void FlushMidiCallbacks();

// How many sends found another send of the same output handle under way and had to wait for it
// (a send takes no lock of the layer; two threads sending on one handle at once is the only
// wait there is).
std::uint64_t MidiSendWaits();

// ---- Sound device changes ------------------------------------------------------------------

// Watches the system's sound devices (the device nodes in `folder`, /dev/snd unless another is
// given) on a thread of its own: `changed` runs on that thread each time a PCM device node
// appears or goes. A new watch replaces the one before; a null callback stops watching and
// returns once the thread has ended. False when the folder cannot be watched.
using SoundDevicesChanged = void (*)();
bool WatchSoundDevices(SoundDevicesChanged changed, const char* folder = nullptr);

// ---- Callback targets of the Win32 layer ---------------------------------------------------

// CALLBACK_WINDOW posts the MM_MIM_* / MM_MOM_* message to the window through this hook;
// CALLBACK_EVENT signals the event through the other. Unset hooks drop the notice.
using PostMessageHook = BOOL (*)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
using SignalEventHook = BOOL (*)(HANDLE event);
void SetPostMessageHook(PostMessageHook hook);
void SetSignalEventHook(SignalEventHook hook);

// ---- The multimedia timer ------------------------------------------------------------------

// In manual mode no timer thread runs and the time stands still: timeGetTime() reads a
// virtual clock that only AdvanceTimerClock moves, and AdvanceTimerClock runs every callback
// that falls due, in deadline order, on the calling thread. Switching is refused (false)
// while a timer event exists.
bool SetTimerManualMode(bool manual);
bool TimerManualMode();
void AdvanceTimerClock(DWORD milliseconds);

struct TimerStats {
    std::uint64_t callbacks = 0;      // callbacks run
    std::uint64_t latePeriods = 0;    // periodic callbacks run one period or more after their deadline
    std::uint64_t skippedPeriods = 0; // periods given up after a stall longer than the catch-up limit
};
TimerStats GetTimerStats();

// The number of timeBeginPeriod calls not yet matched by timeEndPeriod.
unsigned TimerPeriodsBegun();

// A periodic event that falls this far behind (a suspended machine, a stopped process) gives
// up the missed periods instead of running them all at once.
constexpr DWORD kTimerCatchUpLimitMs = 2000;

}  // namespace velto::winmm
