#pragma once
// A JACK client for the audio tests: it plays a sine into the program's inputs (the right
// channel at its own gain) and keeps what comes out of the program's outputs in a ring; and the
// small measures the tests take of what it heard.

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioDriver.h"
#include "audio/PortAudioDriver.h"
#include "midi/Transport.h"
#include "platform/toolbox/MacTypes.h"

namespace velto::test::audio {

inline constexpr unsigned kRate = 48000;
inline constexpr unsigned kPeriod = 256;
inline constexpr float kAmplitude = 0.25f;    // -12 dBFS, well below the clip watch
inline constexpr double kFrequency = 1000.0;  // 48 samples a period

// A JACK client that plays a sine into the program's inputs (left and right in phase, the right
// at rightGain) and keeps what comes out of the program's outputs in a preallocated ring.
class Probe {
public:
    explicit Probe(float rightGain = 1.0f) : rightGain_(rightGain), heardLeft_(kRing), heardRight_(kRing)
    {
        client_ = jack_client_open("probe", JackNoStartServer, nullptr);
        if (!client_) return;
        srcLeft_ = jack_port_register(client_, "src_L", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        srcRight_ = jack_port_register(client_, "src_R", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        sinkLeft_ = jack_port_register(client_, "sink_L", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        sinkRight_ = jack_port_register(client_, "sink_R", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &Probe::Process, this);
        jack_set_xrun_callback(client_, &Probe::Xrun, this);
        jack_activate(client_);
    }
    ~Probe()
    {
        if (client_) jack_client_close(client_);
    }
    bool ok() const { return client_ && srcLeft_ && srcRight_ && sinkLeft_ && sinkRight_; }
    jack_client_t* client() const { return client_; }
    bool Connect(const char* from, const char* to) { return jack_connect(client_, from, to) == 0; }

    // The frames heard so far, and the server's xruns so far.
    UInt64 Written() const { return written_.load(std::memory_order_acquire); }
    UInt64 Xruns() const { return xruns_.load(std::memory_order_acquire); }
    // Waits until `count` more frames are heard; false when the server had an xrun meanwhile
    // (a late client's period is not the program's output) or the frames do not come.
    bool Next(size_t count, std::vector<float>* left, std::vector<float>* right) const
    {
        const UInt64 xruns = Xruns();
        const UInt64 from = Written();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Written() < from + count + kPeriod)
            if (std::chrono::steady_clock::now() > deadline) return false;
            else std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The xrun notice comes on another thread, after the period.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        left->resize(count);
        right->resize(count);
        for (size_t i = 0; i < count; ++i) {
            const size_t at = static_cast<size_t>((from + i) % kRing);
            (*left)[i] = heardLeft_[at];
            (*right)[i] = heardRight_[at];
        }
        return Xruns() == xruns;
    }

private:
    static constexpr size_t kRing = kRate * 4;

    static int Process(jack_nframes_t frames, void* arg)
    {
        auto* self = static_cast<Probe*>(arg);
        auto* l = static_cast<float*>(jack_port_get_buffer(self->srcLeft_, frames));
        auto* r = static_cast<float*>(jack_port_get_buffer(self->srcRight_, frames));
        const auto* hl = static_cast<const float*>(jack_port_get_buffer(self->sinkLeft_, frames));
        const auto* hr = static_cast<const float*>(jack_port_get_buffer(self->sinkRight_, frames));
        UInt64 w = self->written_.load(std::memory_order_relaxed);
        for (jack_nframes_t i = 0; i < frames; ++i) {
            const double phase = 2.0 * M_PI * kFrequency * static_cast<double>(self->played_++) / kRate;
            l[i] = static_cast<float>(kAmplitude * std::sin(phase));
            r[i] = self->rightGain_ * l[i];
            self->heardLeft_[static_cast<size_t>(w % kRing)] = hl[i];
            self->heardRight_[static_cast<size_t>(w % kRing)] = hr[i];
            ++w;
        }
        self->written_.store(w, std::memory_order_release);
        return 0;
    }
    static int Xrun(void* arg)
    {
        static_cast<Probe*>(arg)->xruns_.fetch_add(1, std::memory_order_acq_rel);
        return 0;
    }

    float rightGain_ = 1.0f;
    jack_client_t* client_ = nullptr;
    jack_port_t* srcLeft_ = nullptr;
    jack_port_t* srcRight_ = nullptr;
    jack_port_t* sinkLeft_ = nullptr;
    jack_port_t* sinkRight_ = nullptr;
    UInt64 played_ = 0;
    std::atomic<UInt64> written_{0};
    std::atomic<UInt64> xruns_{0};
    std::vector<float> heardLeft_;
    std::vector<float> heardRight_;
};

inline double Rms(const std::vector<float>& v)
{
    double sum = 0.0;
    for (float x : v) sum += static_cast<double>(x) * x;
    return std::sqrt(sum / static_cast<double>(v.size()));
}

inline double Decibels(double ratio) { return 20.0 * std::log10(ratio); }

inline std::vector<std::string> PortsOf(jack_client_t* client, const char* pattern)
{
    std::vector<std::string> names;
    if (const char** ports = jack_get_ports(client, pattern, nullptr, 0)) {
        for (const char** p = ports; *p; ++p) names.emplace_back(*p);
        jack_free(ports);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the transport's idle work for a while, as the program's idle loop does.
inline void IdleFor(std::chrono::milliseconds span)
{
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        TransportIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Start-up finds PortAudio's JACK device and Audio Setup opens it, at the tests' rate: the
// device's label in the Audio Setup list, or empty when the device is not there or did not open.
inline std::string OpenJackDevice()
{
    gPreferenceSampleRate = kRate;
    gAudioDriverId = 0;
    gAudioDriverList = nullptr;
    ProbeAudioDrivers();
    const std::vector<PortAudioDeviceChoice> devices = ListPortAudioOutputDevices();
    auto jack = std::find_if(devices.begin(), devices.end(), [](const PortAudioDeviceChoice& d) { return d.hostApiType == kHostApiJack; });
    if (jack == devices.end() || OpenPortAudioDevice(jack->name, jack->name, kHostApiJack) != noErr) return {};
    gAudioDriverId = kPortAudioDriverId;
    return jack->label;
}

// The probe plays into the program's inputs in place of the server's capture ports and hears
// its outputs.
inline bool WireProbe(Probe& probe)
{
    // The port names are appended piece by piece: the optimised build's bounds check misreads a
    // chain of temporary strings here.
    const auto port = [](const char* part) {
        std::string full;
        full.reserve(64);
        full.append(kPortAudioJackClientName).append(":").append(part);
        return full;
    };
    jack_disconnect(probe.client(), "system:capture_1", port("in_0").c_str());
    jack_disconnect(probe.client(), "system:capture_2", port("in_1").c_str());
    return probe.Connect("probe:src_L", port("in_0").c_str()) && probe.Connect("probe:src_R", port("in_1").c_str()) &&
           probe.Connect(port("out_0").c_str(), "probe:sink_L") && probe.Connect(port("out_1").c_str(), "probe:sink_R");
}

}  // namespace velto::test::audio
