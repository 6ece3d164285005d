// MIDI input timing through a JACK server (dummy back end, 48 kHz, 256-frame periods): while the
// program's clock runs at 120 BPM, a JACK client plays note-ons into the program's record input
// at frames that fall anywhere in a cycle, and each note the input port takes is measured, as
// the tick it was stamped with, against the time it was played: as from a MIDI device, one period
// before the frame at which it reaches the program. The tick's time is the clock's start plus the
// tick's time at the tempo (where the program plays that tick's events). Reports the median, 99th
// percentile and worst error in milliseconds (signed: a positive error is a note recorded late),
// and the notes lost. At 384 ticks a quarter a tick lasts 1.3 ms, so a note can land up to half a
// tick from where it was played. VELTO_MIDI_JACK_INPUT_NOTES sets the notes (default 1000, one
// every 1,499 frames).

#include <benchmark/benchmark.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "midi/InputPorts.h"
#include "midi/MidiClock.h"
#include "midi/MidiDevices.h"
#include "midi/Scheduler.h"
#include "platform/winmm/WinMMControl.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"
#include "bench/midi/bench_jack_server.h"
#include "tests/midi/engine_fixture.h"

namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kPeriod = 256;
constexpr jack_nframes_t kGap = 1499;  // frames between two notes: never a whole period

struct Feeder {
    jack_client_t* client = nullptr;
    jack_port_t* out = nullptr;
    std::atomic<bool> armed{false};
    std::atomic<size_t> sent{0};
    size_t notes = 0;
    jack_nframes_t next = 0;        // the frame of the next note, set when armed
    std::array<double, 1 << 15> us{};  // when each note was played, on the layer's clock
};
Feeder gFeeder;

int Feed(jack_nframes_t n, void*)
{
    void* buf = jack_port_get_buffer(gFeeder.out, n);
    jack_midi_clear_buffer(buf);
    if (!gFeeder.armed.load(std::memory_order_acquire)) return 0;
    const jack_nframes_t cycle = jack_last_frame_time(gFeeder.client);
    if (gFeeder.next == 0) gFeeder.next = cycle + kPeriod;
    for (size_t k = gFeeder.sent.load(std::memory_order_relaxed); k < gFeeder.notes; ++k) {
        const jack_nframes_t offset = gFeeder.next - cycle;
        if (offset >= n) break;
        const unsigned char on[3] = {0x90, static_cast<unsigned char>(48 + k % 24), 100};
        jack_midi_event_write(buf, offset, on, 3);
        // A device's message reaches a JACK client in the cycle after it came, one period after
        // its frame (as JACK's hardware MIDI drivers deliver it): it was played a period before
        // the frame it is written at. On the layer's clock, which the MIDI clock runs on.
        const double toLayer = static_cast<double>(velto::winmm::LayerClockUs()) - static_cast<double>(jack_get_time());
        gFeeder.us[k] = static_cast<double>(jack_frames_to_time(gFeeder.client, gFeeder.next)) - kPeriod * 1e6 / kRate + toLayer;
        gFeeder.next += kGap;
        gFeeder.sent.store(k + 1, std::memory_order_release);
    }
    return 0;
}

// The program's one JACK input as its record input, fed by the feeder (and nothing fed by the
// program, so that the graph has no loop and the feeder runs first in every cycle).
std::string OpenInput()
{
    velto::winmm::MidiConfig config;
    config.backend = velto::winmm::MidiBackend::Jack;
    config.jackOutputs = 1;
    config.jackInputs = 1;
    if (velto::winmm::ConfigureMidi(config) != MMSYSERR_NOERROR) return "the JACK MIDI back end did not start";
    ResetEngineForTest();
    MIDIINCAPSA ic{};
    midiInGetDevCapsA(0, &ic, sizeof ic);
    SetSlot(gMidiSetup.inputs[0], DeviceNameHash(ic.szPname, false), 0, 1, ic.szPname);
    if (InitMidiDevices() != 0) return "the input did not open";
    const char** ins = jack_get_ports(gFeeder.client, "velto.*:in_1", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    std::string failed;
    if (!ins || jack_connect(gFeeder.client, "feeder:out", ins[0]) != 0) failed = "the input did not connect";
    if (ins) jack_free(ins);
    return failed;
}

void BM_JackInputTiming(benchmark::State& state)
{
    const char* env = std::getenv("VELTO_MIDI_JACK_INPUT_NOTES");
    gFeeder.notes = static_cast<size_t>(std::clamp(env ? std::atoi(env) : 1000, 20, 30000));
    BenchJackServer jack("velto-bench-in-", kRate, kPeriod, "feeder");
    gFeeder.client = jack.client;
    if (!gFeeder.client) {
        state.SkipWithError("no JACK server");
        return;
    }
    gFeeder.out = jack_port_register(gFeeder.client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(gFeeder.client, Feed, nullptr);
    jack_activate(gFeeder.client);
    const std::string failed = OpenInput();
    if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        gFeeder.client = nullptr;
        return;
    }
    SetPlaySection(gCurrentSectionHandle);
    gClockOutRoutine = SendNothing;
    const double usPerTick = 60e6 / (384.0 * 120.0);
    std::vector<double> errors;
    size_t lost = 0;
    for (auto _ : state) {
        gFeeder.sent.store(0);
        gFeeder.next = 0;
        MidiInputPort* port = FirstInputPort();
        InputEvent e;
        while (port && port->ring.Read(&e)) {
        }
        gPlayEndTick = 0x7FFFFFF0;
        SetTempo(1200);
        // Tick t of the run falls due t ticks after the clock's start (the run begins at tick 1:
        // its first tick routine makes it tick 2 one tick later, and plays tick 2's events).
        const std::int64_t startUs = velto::winmm::LayerClockUs();
        StartPlaybackClock(1, false, false);
        gFeeder.armed.store(true, std::memory_order_release);
        std::vector<SInt32> ticks;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5) +
                           std::chrono::microseconds(static_cast<std::int64_t>(gFeeder.notes * kGap * 1e6 / kRate));
        while (ticks.size() < gFeeder.notes && std::chrono::steady_clock::now() < until) {
            while (port && port->ring.Read(&e))
                if ((e.status & 0xF0) == 0x90 && e.data2) ticks.push_back(static_cast<SInt32>(e.tick));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        gFeeder.armed.store(false);
        ShutDownClock();
        lost += gFeeder.notes - std::min(ticks.size(), gFeeder.notes);
        for (size_t i = 0; i < ticks.size() && i < gFeeder.notes; ++i) {
            const double recorded = static_cast<double>(startUs) + ticks[i] * usPerTick;
            errors.push_back((recorded - gFeeder.us[i]) / 1000.0);
        }
    }
    std::vector<double> magnitude(errors.size());
    std::transform(errors.begin(), errors.end(), magnitude.begin(), [](double v) { return std::abs(v); });
    std::sort(errors.begin(), errors.end());
    std::sort(magnitude.begin(), magnitude.end());
    if (!errors.empty()) {
        state.counters["notes"] = static_cast<double>(errors.size());
        state.counters["median_error_ms"] = errors[errors.size() / 2];
        state.counters["p99_abs_error_ms"] = magnitude[magnitude.size() * 99 / 100];
        state.counters["worst_abs_error_ms"] = magnitude.back();
    }
    state.counters["lost_notes"] = static_cast<double>(lost);
    CloseMidiInputs();
    velto::winmm::ShutdownMidi();
    gFeeder.client = nullptr;
}

}  // namespace

BENCHMARK(BM_JackInputTiming)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
