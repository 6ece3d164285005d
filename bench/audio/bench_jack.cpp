/*
 * Joins a 48 kHz JACK server as a client, counts its xruns and opens the PortAudio driver on its
 * device.
 */
#include "bench/audio/bench_jack.h"

#include <string>

#include "audio/AudioDriver.h"
#include "audio/PortAudioDriver.h"

BenchAudioJack::BenchAudioJack(unsigned period) : server_("velto-bench-", 48000, period, "xrun-watch")
{
    if (!server_.client) return;
    // JACK accepts callbacks only while the client is inactive, so this precedes jack_activate.
    jack_set_xrun_callback(server_.client, CountXrun, this);
    jack_activate(server_.client);
}

int BenchAudioJack::CountXrun(void* self)
{
    static_cast<BenchAudioJack*>(self)->xruns_.fetch_add(1);
    return 0;
}

bool BenchAudioJack::OpenDriver(unsigned period)
{
    gPreferenceSampleRate = 48000.0f;
    gAudioDriverList = nullptr;
    ProbeAudioDrivers();
    gPortAudioSettings.bufferFrames = static_cast<SInt32>(period);
    std::string device;
    // The last JACK device listed wins; with none, the name stays empty and the open is not tried.
    for (const PortAudioDeviceChoice& d : ListPortAudioOutputDevices())
        if (d.hostApiType == kHostApiJack) device = d.name;
    return !device.empty() && OpenPortAudioDevice(device, "", kHostApiJack) == noErr;
}
