#include "bench/audio/bench_jack.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "audio/AudioDriver.h"
#include "audio/PortAudioDriver.h"

extern char** environ;

BenchJackServer::BenchJackServer(unsigned period)
{
    const std::string name = "velto-bench-" + std::to_string(getpid());
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    const std::string frames = std::to_string(period);
    const char* argv[] = {"jackd", "-n", name.c_str(), "-d", "dummy", "-r", "48000", "-p", frames.c_str(), nullptr};
    posix_spawnp(&server_, "jackd", nullptr, nullptr, const_cast<char**>(argv), environ);
    for (int i = 0; i < 200 && !watcher_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        watcher_ = jack_client_open("xrun-watch", JackNoStartServer, nullptr);
    }
    if (!watcher_) return;
    jack_set_xrun_callback(watcher_, CountXrun, this);
    jack_activate(watcher_);
}

BenchJackServer::~BenchJackServer()
{
    if (watcher_) jack_client_close(watcher_);
    if (server_ > 0) {
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
    }
}

int BenchJackServer::CountXrun(void* self)
{
    static_cast<BenchJackServer*>(self)->xruns_.fetch_add(1);
    return 0;
}

bool BenchJackServer::OpenDriver(unsigned period)
{
    gPreferenceSampleRate = 48000.0f;
    gAudioDriverList = nullptr;
    ProbeAudioDrivers();
    gPortAudioSettings.bufferFrames = static_cast<SInt32>(period);
    std::string device;
    for (const PortAudioDeviceChoice& d : ListPortAudioOutputDevices())
        if (d.hostApiType == kHostApiJack) device = d.name;
    return !device.empty() && OpenPortAudioDevice(device, "", kHostApiJack) == noErr;
}
