#pragma once
// A JACK server of the dummy backend for the benchmarks that play through JACK, with a client
// that counts its xruns, and the PortAudio driver opened on it.

#include <atomic>
#include <string>

#include <sys/types.h>

#include <jack/jack.h>

class BenchJackServer {
public:
    // Starts the server at 48 kHz with `period` frames; running() tells whether it answered.
    explicit BenchJackServer(unsigned period);
    ~BenchJackServer();
    bool running() const { return watcher_ != nullptr; }
    // The xruns counted since the last call.
    unsigned TakeXruns() { return xruns_.exchange(0); }
    // The program's PortAudio driver on the server's device, at 48 kHz with `period` frames.
    bool OpenDriver(unsigned period);

private:
    static int CountXrun(void* self);
    pid_t server_ = -1;
    jack_client_t* watcher_ = nullptr;
    std::atomic<unsigned> xruns_{0};
};
