// Scheduling error of the MIDI engine on the real multimedia timer: 10,000 note events of a
// two-track song are sent through a recording port, and each send time is compared with the
// time of its tick at the tempo. Reports the median and the 99th percentile in microseconds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "midi/MidiClock.h"
#include "midi/MidiMessages.h"
#include "midi/Scheduler.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kEvents = 10000;
constexpr int kNotesPerTrack = kEvents / 4;  // every note gives a note-on and a note-off

struct Stamp {
    SInt32 tick;
    Clock::time_point at;
};
std::vector<Stamp> gStamps;

void Record(MidiMessage* m, UInt8)
{
    if ((m->data[0] & 0xF0) == 0x90 && gStamps.size() < gStamps.capacity())
        gStamps.push_back({gCurrentTick.load(), Clock::now()});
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
            InsertNote(1 + 4 * i + static_cast<SInt32>(track) * 2, static_cast<UInt8>(track), 60, 100, 3);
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
    const UInt16 tempo = 4500;  // 2880 ticks a second: the 10,000 events take about 3.5 s
    std::vector<double> errors;
    for (auto _ : state) {
        gStamps.clear();
        gStamps.reserve(kEvents + 16);
        ResetTrackPlayers(gEnginePlaySection, 1);
        gPlayEndTick = 4 * kNotesPerTrack + 8;
        SetTempo(tempo);
        StartPlaybackClock(1, false, false);
        while (IsClockRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ShutDownClock();
        const double usPerTick = 60e6 / (384.0 * tempo / 10.0);
        const Clock::time_point origin = gStamps.front().at;
        const SInt32 first = gStamps.front().tick;
        for (const Stamp& s : gStamps) {
            const double actual = std::chrono::duration<double, std::micro>(s.at - origin).count();
            errors.push_back(std::abs(actual - (s.tick - first) * usPerTick));
        }
    }
    std::sort(errors.begin(), errors.end());
    if (errors.empty()) return;
    state.counters["events"] = static_cast<double>(errors.size() / state.iterations());
    state.counters["median_error_us"] = errors[errors.size() / 2];
    state.counters["p99_error_us"] = errors[errors.size() * 99 / 100];
    DisposeDocumentData();
}

}  // namespace

BENCHMARK(BM_SchedulingError)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
