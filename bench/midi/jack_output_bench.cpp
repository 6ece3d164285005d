// MIDI output timing through a JACK server (dummy back end, 48 kHz, 256-frame periods): a
// two-track song of 32nd notes at 120 BPM plays on the real multimedia timer into a JACK MIDI
// output, a JACK client takes each note-on's frame and turns it into a time with the cycle's
// times, and every note is measured (in frames of 48 kHz) against its own ideal time: the
// clock's start plus its tick's time at the tempo, plus the fixed output latency (one period
// and the margin). Measured in time because the dummy back end's frames do not run at exactly
// 48 kHz; jack_rate_hz reports how fast they did. Reports the median and 99th percentile of the
// errors in frames, the drift (the median error of the last tenth of the notes less that of
// the first tenth) and the events sent late. The listener also keeps the gaps between the server's
// cycles (a cycle that began later than the one before it said the next would: the server missed
// its time); a note whose ideal time falls in such a gap could not be heard at it by any client,
// and the own_* figures leave those notes out; late_sends counts the events the timer thread
// sent later than the margin. VELTO_MIDI_JACK_NOTES sets the notes (default 2000; 10,000 take
// about ten minutes), VELTO_MIDI_JACK_MARGIN the margin.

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

#include "midi/MidiClock.h"
#include "midi/MidiDevices.h"
#include "midi/MidiMessages.h"
#include "midi/Scheduler.h"
#include "platform/winmm/WinMMControl.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "bench/midi/bench_jack_server.h"
#include "tests/midi/engine_fixture.h"
#include "tests/midi/jack_sync_devices.h"

namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kPeriod = 256;
constexpr int kPpq = 384;
constexpr int kStep = kPpq / 8;  // a 32nd note

struct Heard {
    std::atomic<size_t> count{0};
    std::array<double, 1 << 15> us{};  // on JACK's clock
    // Gaps between cycles: [end of the cycle before, start of the next) on JACK's clock.
    std::atomic<size_t> gapCount{0};
    std::array<std::array<double, 2>, 1 << 16> gaps{};
    double lastNextUs = 0;
    jack_client_t* client = nullptr;
    jack_port_t* in = nullptr;
};
Heard gHeard;

int Listen(jack_nframes_t n, void*)
{
    // The cycle's start and length on JACK's clock, so that a note's frame turns into its time
    // at the rate the server really runs at (the dummy back end's is not quite 48 kHz).
    jack_nframes_t cycleFrame = 0;
    jack_time_t cycleUs = 0, nextUs = 0;
    float periodUs = 0;
    if (jack_get_cycle_times(gHeard.client, &cycleFrame, &cycleUs, &nextUs, &periodUs) != 0) return 0;
    // Half a period later than foretold: the server missed its time.
    if (gHeard.lastNextUs > 0 && static_cast<double>(cycleUs) > gHeard.lastNextUs + periodUs / 2) {
        const size_t g = gHeard.gapCount.load(std::memory_order_relaxed);
        if (g < gHeard.gaps.size()) {
            gHeard.gaps[g] = {gHeard.lastNextUs, static_cast<double>(cycleUs)};
            gHeard.gapCount.store(g + 1, std::memory_order_release);
        }
    }
    gHeard.lastNextUs = static_cast<double>(nextUs);
    void* buf = jack_port_get_buffer(gHeard.in, n);
    for (jack_nframes_t i = 0, c = jack_midi_get_event_count(buf); i < c; ++i) {
        jack_midi_event_t ev;
        if (jack_midi_event_get(&ev, buf, i) != 0 || ev.size != 3 || (ev.buffer[0] & 0xF0) != 0x90 || !ev.buffer[2]) continue;
        const size_t k = gHeard.count.load(std::memory_order_relaxed);
        if (k < gHeard.us.size()) {
            gHeard.us[k] = static_cast<double>(cycleUs) + static_cast<double>(nextUs - cycleUs) * ev.time / n;
            gHeard.count.store(k + 1, std::memory_order_release);
        }
    }
    return 0;
}

void MakeSong(int notes)
{
    const int perTrack = notes / 2;
    for (UInt32 track = 0; track < 2; ++track) {
        AddTrack(track, 0);
        // The tracks alternate: a note every 32nd between them.
        for (int i = 0; i < perTrack; ++i)
            InsertNote(1 + kStep * (2 * i + static_cast<SInt32>(track)), 0, static_cast<UInt8>(60 + track), 100, 6);
    }
    SetPlaySection(gCurrentSectionHandle);
}

void BM_JackOutputTiming(benchmark::State& state)
{
    const char* env = std::getenv("VELTO_MIDI_JACK_NOTES");
    const int notes = std::clamp(env ? std::atoi(env) : 2000, 20, 30000);
    BenchJackServer jack("velto-bench-", kRate, kPeriod, "heard");
    gHeard.client = jack.client;
    if (!gHeard.client) {
        state.SkipWithError("no JACK server");
        return;
    }
    gHeard.in = jack_port_register(gHeard.client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_port_register(gHeard.client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(gHeard.client, Listen, nullptr);
    jack_activate(gHeard.client);

    const std::string failed = OpenJackSyncDevices(gHeard.client, "heard");
    if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        gHeard.client = nullptr;
        return;
    }
    MakeSong(notes);
    gClockOutRoutine = SendNothing;
    // VELTO_MIDI_JACK_MARGIN: the output latency beyond one period, in frames (default 256).
    const std::uint32_t savedMargin = velto::winmm::JackOutputMargin();
    if (const char* m = std::getenv("VELTO_MIDI_JACK_MARGIN"))
        velto::winmm::SetJackOutputMargin(static_cast<std::uint32_t>(std::clamp(std::atoi(m), 0, 48000)));
    state.counters["margin_frames"] = velto::winmm::JackOutputMargin();
    const double usPerTick = 60e6 / (kPpq * 120.0);
    const double latencyUs = (kPeriod + velto::winmm::JackOutputMargin()) * 1e6 / kRate;
    std::vector<double> errors, ownErrors;
    double drift = 0;
    size_t inGaps = 0, gaps = 0;
    const std::uint64_t lateBefore = velto::winmm::LateJackEvents();
    const std::uint64_t lateSendsBefore = velto::winmm::LateJackSends();
    for (auto _ : state) {
        gHeard.count.store(0);
        gHeard.gapCount.store(0);
        ResetTrackPlayers(gEnginePlaySection, 1);
        gPlayEndTick = kStep * notes + 8;
        SetTempo(1200);
        // The clock's start on JACK's clock (the same monotonic clock as the layer's).
        const std::int64_t startUs = velto::winmm::LayerClockUs();
        const double jackStartUs = static_cast<double>(jack_get_time());
        const jack_nframes_t startFrame = jack_frame_time(gHeard.client);
        StartPlaybackClock(1, false, false);
        while (IsClockRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ShutDownClock();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        state.counters["jack_rate_hz"] = static_cast<double>(jack_frame_time(gHeard.client) - startFrame) * 1e6 /
                                         static_cast<double>(velto::winmm::LayerClockUs() - startUs);
        const size_t n = std::min(gHeard.count.load(), gHeard.us.size());
        std::vector<double> signedErrors;
        // Each note against the nearest 32nd (half a 32nd is far beyond any error measured), so
        // that a lost note shows in missing_notes rather than moving every later one.
        const double stepUs = kStep * usPerTick;
        for (size_t i = 0; i < n; ++i) {
            const double at = gHeard.us[i] - jackStartUs - latencyUs;
            const double ideal = std::round(at / stepUs) * stepUs;
            signedErrors.push_back((at - ideal) * kRate / 1e6);
        }
        state.counters["missing_notes"] = static_cast<double>(notes - static_cast<int>(n));
        // The clock's first tick is due one timer period after the start: every note shares
        // that offset, which the median takes out.
        std::vector<double> sorted = signedErrors;
        std::sort(sorted.begin(), sorted.end());
        const double offset = sorted.empty() ? 0 : sorted[sorted.size() / 2];
        // The notes due in a gap of the server's cycles.
        const size_t g = std::min(gHeard.gapCount.load(), gHeard.gaps.size());
        gaps += g;
        std::vector<std::array<double, 2>> gapList(gHeard.gaps.begin(), gHeard.gaps.begin() + static_cast<std::ptrdiff_t>(g));
        for (size_t i = 0; i < n; ++i) {
            const double e = std::abs(signedErrors[i] - offset);
            errors.push_back(e);
            const double at = gHeard.us[i] - jackStartUs - latencyUs;
            const double idealUs = jackStartUs + latencyUs + std::round(at / stepUs) * stepUs + offset * 1e6 / kRate;
            const auto gap = std::upper_bound(gapList.begin(), gapList.end(), idealUs,
                                              [](double t, const std::array<double, 2>& r) { return t < r[1]; });
            if (gap != gapList.end() && idealUs >= (*gap)[0]) ++inGaps;
            else ownErrors.push_back(e);
        }
        const size_t tenth = std::max<size_t>(1, n / 10);
        if (n >= 20) {
            // The medians of the first and last tenth: a note held up by a stall is no drift.
            auto median = [](std::vector<double> v) {
                std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
                return v[v.size() / 2];
            };
            const auto tenthAt = [&](size_t from) {
                return std::vector<double>(signedErrors.begin() + static_cast<std::ptrdiff_t>(from),
                                           signedErrors.begin() + static_cast<std::ptrdiff_t>(from + tenth));
            };
            drift = median(tenthAt(n - tenth)) - median(tenthAt(0));
        }
        state.counters["start_offset_frames"] = offset;
    }
    std::sort(errors.begin(), errors.end());
    if (!errors.empty()) {
        state.counters["notes"] = static_cast<double>(errors.size());
        state.counters["median_error_frames"] = errors[errors.size() / 2];
        state.counters["p99_error_frames"] = errors[errors.size() * 99 / 100];
        state.counters["worst_error_frames"] = errors.back();
        state.counters["drift_frames"] = drift;
    }
    std::sort(ownErrors.begin(), ownErrors.end());
    state.counters["server_gaps"] = static_cast<double>(gaps);
    state.counters["notes_in_gaps"] = static_cast<double>(inGaps);
    if (!ownErrors.empty()) {
        state.counters["own_median_error_frames"] = ownErrors[ownErrors.size() / 2];
        state.counters["own_p99_error_frames"] = ownErrors[ownErrors.size() * 99 / 100];
        state.counters["own_worst_error_frames"] = ownErrors.back();
    }
    state.counters["late_events"] = static_cast<double>(velto::winmm::LateJackEvents() - lateBefore);
    // Of those, sent later than the margin after their time: the timer thread ran late.
    state.counters["late_sends"] = static_cast<double>(velto::winmm::LateJackSends() - lateSendsBefore);
    CloseJackSyncDevices();
    velto::winmm::SetJackOutputMargin(savedMargin);
    gHeard.client = nullptr;
}

}  // namespace

BENCHMARK(BM_JackOutputTiming)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
