#pragma once
// The JACK server of the audio benchmarks (the benchmarks' own server, bench/midi), with its
// client counting the server's xruns, and the program's PortAudio driver opened on it.

#include <atomic>

#include "bench/midi/bench_jack_server.h"

class BenchAudioJack {
public:
    // The server at 48 kHz with `period` frames; running() tells whether it answered.
    explicit BenchAudioJack(unsigned period);
    bool running() const { return server_.client != nullptr; }
    // The xruns counted since the last call.
    unsigned TakeXruns() { return xruns_.exchange(0); }
    // The program's PortAudio driver on the server's device, at 48 kHz with `period` frames.
    bool OpenDriver(unsigned period);

private:
    static int CountXrun(void* self);
    BenchJackServer server_;
    std::atomic<unsigned> xruns_{0};
};
