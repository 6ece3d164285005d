// Scheduling error of the MIDI engine on the real multimedia timer at 120 BPM: 10,000 note-ons
// of a two-track song (a note every 4 ticks at 384 a quarter, the tracks taking turns) are sent
// through a recording port, and each send is compared with its own ideal time: the clock's start
// plus its tick's time at the tempo. Every note shares the offset of the clock's first tick (one
// timer period after the start), which the median takes out; what is left is each note's own
// error. Reports the median, 99th percentile and worst error in microseconds, that offset, and
// the drift (the mean error of the last tenth of the notes less that of the first tenth).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "midi/MidiClock.h"
#include "midi/MidiMessages.h"
#include "midi/Scheduler.h"
#include "platform/winmm/WinMMControl.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"

namespace {

constexpr int kNotes = 10000;
constexpr int kNotesPerTrack = kNotes / 2;
constexpr int kStep = 4;  // ticks between two notes of the song
constexpr UInt16 kTempo = 1200;

struct Stamp {
    SInt32 tick;
    std::int64_t us;
};
std::vector<Stamp> gStamps;

void Record(MidiMessage* m, UInt8)
{
    if ((m->data[0] & 0xF0) == 0x90 && m->data[2] && gStamps.size() < gStamps.capacity())
        gStamps.push_back({gCurrentTick.load(), velto::winmm::LayerClockUs()});
}

void MakeSong()
{
    gPPQ = 384;
    gConductorState = ConductorState{};
    DisposeDocumentData();
    NewEmptyDocument();
    for (UInt32 track = 0; track < 2; ++track) {
        gCurrentTrackNumber = track;
        CreateTrackRecord();
        RegisterTrackNumber();
        for (int i = 0; i < kNotesPerTrack; ++i)
            InsertNote(1 + kStep * (2 * i + static_cast<SInt32>(track)), static_cast<UInt8>(track), 60, 100, 2);
        gCurrentTrack->playFlags |= kTrackAudible;
        gCurrentTrack->lengthTicks = 0x7FFFFFF0;
        SetTrackSendRoutine(gCurrentTrack, Record);
    }
    SetPlaySection(gCurrentSectionHandle);
}

void BM_SchedulingError(benchmark::State& state)
{
    MakeSong();
    InitNoteOffPool();
    gClockOutRoutine = SendNothing;
    const double usPerTick = 60e6 / (384.0 * kTempo / 10.0);
    std::vector<double> errors;
    double offset = 0, drift = 0;
    for (auto _ : state) {
        gStamps.clear();
        gStamps.reserve(kNotes + 16);
        ResetTrackPlayers(gEnginePlaySection, 1);
        gPlayEndTick = kStep * kNotes + 8;
        SetTempo(kTempo);
        const std::int64_t startUs = velto::winmm::LayerClockUs();
        StartPlaybackClock(1, false, false);
        while (IsClockRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ShutDownClock();
        std::vector<double> signedErrors;
        for (const Stamp& s : gStamps)
            signedErrors.push_back(static_cast<double>(s.us - startUs) - (s.tick - 1) * usPerTick);
        if (signedErrors.empty()) continue;
        std::vector<double> sorted = signedErrors;
        std::sort(sorted.begin(), sorted.end());
        offset = sorted[sorted.size() / 2];
        for (double e : signedErrors) errors.push_back(std::abs(e - offset));
        const size_t n = signedErrors.size(), tenth = std::max<size_t>(1, n / 10);
        double first = 0, last = 0;
        for (size_t i = 0; i < tenth; ++i) first += signedErrors[i], last += signedErrors[n - 1 - i];
        drift = (last - first) / static_cast<double>(tenth);
    }
    std::sort(errors.begin(), errors.end());
    if (errors.empty()) return;
    state.counters["notes"] = static_cast<double>(errors.size() / state.iterations());
    state.counters["median_error_us"] = errors[errors.size() / 2];
    state.counters["p99_error_us"] = errors[errors.size() * 99 / 100];
    state.counters["worst_error_us"] = errors.back();
    state.counters["start_offset_us"] = offset;
    state.counters["drift_us"] = drift;
    DisposeDocumentData();
}

}  // namespace

BENCHMARK(BM_SchedulingError)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
