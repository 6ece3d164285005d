#pragma once
// The JACK server of the MIDI timing benchmarks: its own jackd (dummy back end, not real-time)
// under a name of this process, and the benchmark's client on it.

#include <jack/jack.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

struct BenchJackServer {
    pid_t pid = -1;
    jack_client_t* client = nullptr;

    // Starts the server at `rate` and `period` and opens `clientName` on it; client stays null
    // when the server did not come up (it is then stopped again).
    BenchJackServer(const char* prefix, unsigned rate, unsigned period, const char* clientName)
    {
        const std::string server = std::string(prefix) + std::to_string(getpid());
        setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        const std::string r = std::to_string(rate), p = std::to_string(period);
        const char* argv[] = {"jackd", "--no-realtime", "-n", server.c_str(), "-d", "dummy", "-r", r.c_str(), "-p", p.c_str(), nullptr};
        posix_spawnp(&pid, "jackd", nullptr, nullptr, const_cast<char**>(argv), environ);
        for (int i = 0; i < 200 && !client; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            client = jack_client_open(clientName, JackNoStartServer, nullptr);
        }
        if (!client) Stop();
    }
    ~BenchJackServer() { Stop(); }
    void Stop()
    {
        if (client) jack_client_close(client);
        client = nullptr;
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
};
