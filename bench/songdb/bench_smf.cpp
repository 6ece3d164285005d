// Standard MIDI Files: importing a format-1 file of 200,000 notes on 16 tracks (about 1.5 MB,
// made by the generator below) into the song model, and exporting it again: bytes per second
// each way. The generated file is also left as $TMPDIR/velto_bench_smf.mid, for comparison
// with other readers.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "songdb/MidiFile.h"
#include "platform/toolbox/Endian.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"

namespace {

constexpr int kNotes = 200000;
constexpr int kTracks = 16;

void PutVarLen(std::vector<UInt8>* out, UInt32 v)
{
    UInt8 b[5];
    int n = 0;
    b[n++] = static_cast<UInt8>(v & 0x7F);
    while (v >>= 7) b[n++] = static_cast<UInt8>(0x80 | (v & 0x7F));
    while (n) out->push_back(b[--n]);
}

// The generator: a tempo track with a tempo and a meter, then 16 tracks, one per channel, of
// overlapping notes (note-offs with their release velocity, so running status saves little),
// with a controller now and then, as sequencers write them. Pseudo-random but the same every time.
std::vector<UInt8> MakeFile()
{
    std::vector<UInt8> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    AppendBE(&f, 2, kTracks + 1);
    AppendBE(&f, 2, 480);
    const std::vector<UInt8> tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8,
                                      0x00, 0xFF, 0x2F, 0x00};
    f.insert(f.end(), {'M', 'T', 'r', 'k'});
    AppendBE(&f, 4, static_cast<UInt32>(tempo.size()));
    f.insert(f.end(), tempo.begin(), tempo.end());
    UInt32 seed = 12345;
    auto random = [&seed](UInt32 n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int t = 0; t < kTracks; ++t) {
        std::vector<UInt8> body;
        const UInt8 on = static_cast<UInt8>(0x90 | t);
        const UInt8 off = static_cast<UInt8>(0x80 | t);
        UInt8 running = 0;
        // Each note starts 120 ticks after the last one and lasts 60 to 179: at most two sound
        // at once, and every off comes before the next on but one.
        struct Pending {
            UInt32 time;
            UInt8 key;
        };
        std::vector<Pending> offs;
        UInt32 now = 0;
        auto emit = [&](UInt32 time, UInt8 status, UInt8 a, UInt8 b) {
            PutVarLen(&body, time - now);
            now = time;
            if (status != running) body.push_back(status);
            running = status;
            body.push_back(a);
            body.push_back(b);
        };
        for (int i = 0; i < kNotes / kTracks; ++i) {
            const UInt32 start = static_cast<UInt32>(i) * 120;
            for (size_t k = 0; k < offs.size();) {
                if (offs[k].time <= start) {
                    emit(offs[k].time, off, offs[k].key, 64);
                    offs.erase(offs.begin() + static_cast<long>(k));
                } else {
                    ++k;
                }
            }
            if (i % 64 == 0) emit(start, static_cast<UInt8>(0xB0 | t), 7, static_cast<UInt8>(random(128)));
            const UInt8 key = static_cast<UInt8>(36 + random(60));
            emit(start, on, key, static_cast<UInt8>(1 + random(127)));
            offs.push_back({start + 60 + random(120), key});
        }
        for (const Pending& p : offs) emit(std::max(p.time, now), off, p.key, 64);
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        f.insert(f.end(), {'M', 'T', 'r', 'k'});
        AppendBE(&f, 4, static_cast<UInt32>(body.size()));
        f.insert(f.end(), body.begin(), body.end());
    }
    return f;
}

const std::vector<UInt8>& File()
{
    static const std::vector<UInt8> file = [] {
        std::vector<UInt8> f = MakeFile();
        const char* dir = std::getenv("TMPDIR");
        const std::string path = std::string(dir && *dir ? dir : "/tmp") + "/velto_bench_smf.mid";
        if (FILE* out = std::fopen(path.c_str(), "wb")) {
            std::fwrite(f.data(), 1, f.size(), out);
            std::fclose(out);
        }
        return f;
    }();
    return file;
}

void NewSong()
{
    gPPQ = 480;
    DerivePpqLengths();
    DisposeDocumentData();
    NewEmptyDocument();
}

void BM_ImportSmf(benchmark::State& state)
{
    const std::vector<UInt8>& file = File();
    for (auto _ : state) {
        state.PauseTiming();
        NewSong();
        state.ResumeTiming();
        if (ImportMidiBytes(file.data(), file.size(), "bench.mid", false, 0) != noErr) state.SkipWithError("import failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
    state.counters["file_bytes"] = static_cast<double>(file.size());
    DisposeDocumentData();
}
BENCHMARK(BM_ImportSmf)->Unit(benchmark::kMillisecond);

// The reading alone, without placing the tracks in the song.
void BM_ParseSmf(benchmark::State& state)
{
    const std::vector<UInt8>& file = File();
    NewSong();
    MidiImportOptions options;
    options.ppq = gPPQ;
    for (auto _ : state) {
        MidiImport import;
        if (ParseMidiFile(file.data(), file.size(), options, &import) != noErr) state.SkipWithError("parse failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
    DisposeDocumentData();
}
BENCHMARK(BM_ParseSmf)->Unit(benchmark::kMillisecond);

void BM_ExportSmf(benchmark::State& state)
{
    const std::vector<UInt8>& file = File();
    NewSong();
    if (ImportMidiBytes(file.data(), file.size(), "bench.mid", false, 0) != noErr) state.SkipWithError("import failed");
    std::vector<UInt8> out;
    for (auto _ : state) {
        WriteMidiFileBytes(&out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
    state.counters["file_bytes"] = static_cast<double>(out.size());
    DisposeDocumentData();
}
BENCHMARK(BM_ExportSmf)->Unit(benchmark::kMillisecond);

}  // namespace


