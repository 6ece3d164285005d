// Writing and reading a song file of 100,000 events, in memory and through a file: bytes per
// second each way.

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "editors/edit_services.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/Resolution.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"

namespace {

// Each track gets kEvents / kTracks = 6,250 events. The division must stay exact, because the
// "events" counter reports kEvents and not what was laid down.
constexpr int kEvents = 100000;
constexpr int kTracks = 16;

// A song of 16 tracks holding 100,000 events in all: notes with controllers and pitch bend
// between them, and a SysEx message now and then. The events are laid into each list directly,
// in time order, as a recording would leave them.
void BuildSong()
{
    // DerivePpqLengths takes no argument and works from gPPQ, so the resolution has to be set
    // first.
    gPPQ = 384;
    DerivePpqLengths();
    NewEmptyDocument();
    // The loop starts at 1 although track 0 is filled below as well: track 0 has to come with the
    // empty document.
    for (UInt32 n = 1; n < kTracks; ++n) {
        gCurrentTrackNumber = n;
        CreateTrackRecord();
    }
    RebuildTrackNumberMap();
    for (int t = 0; t < kTracks; ++t) {
        SelectTrackRecord(static_cast<UInt16>(t));
        std::vector<UInt8> list;
        const int count = kEvents / kTracks;
        for (int i = 0; i < count; ++i) {
            const UInt32 tick = 1 + static_cast<UInt32>(i) * 24;
            // Tested before the note case, so i = 999, which divides by three, still becomes a
            // SysEx. With 6,250 events this holds for i = 499, 999 up to 5,999: 12 messages a
            // track.
            if (i % 500 == 499) {
                const UInt32 n = 12, size = SysExEventSize(n);
                std::vector<UInt8> x(size, 0);
                std::memcpy(x.data(), &tick, 4);
                x[5] = 0x40;
                // The total size stands twice, at byte 6 and again right behind the 12 data bytes
                // that start at byte 30, so both copies must agree. The fields are copied with
                // memcpy because offsets such as 6 are not aligned for a 32-bit write.
                std::memcpy(x.data() + 6, &size, 4);
                std::memcpy(x.data() + 10, &n, 4);
                std::memcpy(x.data() + 30 + 12, &size, 4);
                list.insert(list.end(), x.begin(), x.end());
            } else if (i % 3 == 0) {
                SeqEvent e{};
                e.tick = tick;
                e.status = static_cast<UInt8>(0x90 | (t & 15));
                e.data[0] = static_cast<UInt8>(36 + i % 48);
                e.data[1] = 100;
                e.data[5] = 1;
                // Notes come every third event, 72 ticks apart, and last 96, so neighbours overlap
                // by 24 ticks.
                SetNoteDuration(&e, 96);
                const auto* b = reinterpret_cast<const UInt8*>(&e);
                // Events lie packed at their own lengths: a note takes 14 bytes of the SeqEvent, a
                // controller or pitch bend only 8.
                list.insert(list.end(), b, b + 14);
            } else {
                SeqEvent e{};
                e.tick = tick;
                e.status = static_cast<UInt8>((i % 3 == 1 ? 0xB0 : 0xE0) | (t & 15));
                e.data[0] = static_cast<UInt8>(i % 128);
                e.data[1] = 64;
                const auto* b = reinterpret_cast<const UInt8*>(&e);
                list.insert(list.end(), b, b + 8);
            }
        }
        // The zeroed end marker closes the list and has to come after the last event, before the
        // handle is sized from the whole list.
        list.insert(list.end(), kEndMarkerSize, 0);
        Handle h = NewHandle(static_cast<Size>(list.size()));
        std::memcpy(*h, list.data(), list.size());
        gCurrentTrack->events.set(h);
        // Has to follow the set above, since it is given no list and works on the current track.
        UpdateEventBytes();
    }
    SetTempoAt(1300, 3073);
}

void BM_WriteSongFile(benchmark::State& state)
{
    BuildSong();
    std::vector<UInt8> bytes;
    for (auto _ : state) {
        SaveSongToMemory(&bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    // The size is read after the loop, when the buffer holds the last save. Every pass saves the
    // same song, so one size stands for all.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    state.counters["events"] = kEvents;
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    // An iteration-invariant rate is multiplied by the iterations and divided by the time, so the
    // size of one file is enough here.
    state.counters["write_bytes_per_second"] =
        benchmark::Counter(static_cast<double>(bytes.size()), benchmark::Counter::kIsIterationInvariantRate);
    // The song is global and BuildSong does not dispose of an earlier one, so each benchmark has
    // to clear it at its end.
    DisposeDocumentData();
}
BENCHMARK(BM_WriteSongFile)->Unit(benchmark::kMillisecond);

void BM_ReadSongFile(benchmark::State& state)
{
    BuildSong();
    std::vector<UInt8> bytes;
    SaveSongToMemory(&bytes);
    // The song is not disposed of between passes and the clock is not paused, so whatever it costs
    // to replace the previous song counts as reading time.
    for (auto _ : state) {
        if (ReadSongFromMemory(bytes.data(), static_cast<Size>(bytes.size())) != noErr) {
            state.SkipWithError("the song did not read back");
            // SkipWithError marks the run but does not leave the loop. After the break the lines
            // below still run, so the song is disposed of.
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    state.counters["events"] = kEvents;
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    state.counters["read_bytes_per_second"] =
        benchmark::Counter(static_cast<double>(bytes.size()), benchmark::Counter::kIsIterationInvariantRate);
    DisposeDocumentData();
}
BENCHMARK(BM_ReadSongFile)->Unit(benchmark::kMillisecond);

// The same through a file of the file layer.
FSSpec BenchFileSpec()
{
    // The process id keeps two runs at the same time off each other's file. Within one process the
    // path is the same on every call, so each disk benchmark deletes the file when done.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("velto-bench-" + std::to_string(getpid()) + ".bysq")).string();
    FSSpec spec{};
    NativePathNameToFSSpec(path.c_str(), &spec, 0);
    return spec;
}

void BM_WriteSongFileToDisk(benchmark::State& state)
{
    BuildSong();
    const FSSpec spec = BenchFileSpec();
    for (auto _ : state) {
        if (WriteSongFile(&spec) != noErr) {
            state.SkipWithError("the song could not be written");
            break;
        }
    }
    SInt64 size = 0;
    std::vector<UInt8> bytes;
    // The byte count comes from a save to memory outside the timed loop, not from the file on
    // disk.
    SaveSongToMemory(&bytes);
    size = static_cast<SInt64>(bytes.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    state.counters["write_bytes_per_second"] =
        benchmark::Counter(static_cast<double>(size), benchmark::Counter::kIsIterationInvariantRate);
    FSpDelete(&spec);
    DisposeDocumentData();
}
BENCHMARK(BM_WriteSongFileToDisk)->Unit(benchmark::kMillisecond);

void BM_ReadSongFileFromDisk(benchmark::State& state)
{
    BuildSong();
    const FSSpec spec = BenchFileSpec();
    // The file is written just before it is read, so the reads are usually served from the
    // system's file cache and not from the disk itself.
    WriteSongFile(&spec);
    std::vector<UInt8> bytes;
    SaveSongToMemory(&bytes);
    for (auto _ : state) {
        if (ReadSongFile(&spec) != noErr) {
            state.SkipWithError("the song did not read back");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    state.counters["read_bytes_per_second"] =
        benchmark::Counter(static_cast<double>(bytes.size()), benchmark::Counter::kIsIterationInvariantRate);
    FSpDelete(&spec);
    DisposeDocumentData();
}
BENCHMARK(BM_ReadSongFileFromDisk)->Unit(benchmark::kMillisecond);

}  // namespace
