#include "audio/PortAudioDriver.h"

#include <pa_jack.h>
#include <portaudio.h>
#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "audio/ChannelProcessing.h"
#include "audio/DriverSettings.h"
#include "audio/EngineChannel.h"
#include "audio/RecordInput.h"
#include "audio/RunControl.h"
#include "audio/Workers.h"
#include "midi/MidiClock.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/ErrorReporter.h"

PortAudioSettings gPortAudioSettings;
float gPreferenceSampleRate = 44100.0f;
SInt16 gPreferenceSampleBits = 16;
SInt32 gRecordLeftChannel = 0;
SInt32 gRecordRightChannel = 1;
const char* const kPortAudioJackClientName = "velto-audio";

namespace {

// ---- Run-time state ------------------------------------------------------------------------

PaStream* gStream = nullptr;
PaStreamParameters gOutputParameters{};
PaStreamParameters gInputParameters{};
bool gHasInputParameters = false;
double gRate = 0.0;
std::string gOpenOutputName;
std::string gOpenInputName;
UInt8 gOpenHostApi = 0;
SInt32 gInitCount = 0;
SInt32 gDeviceCount = -1;
SInt32 gInputChannels = 0;
SInt32 gOutputChannels = 0;
SInt32 gInputLatency = 0;
SInt32 gOutputLatency = 0;
bool gFloatOutput = true;    // the device takes float samples, else 16-bit ones
bool gFloatInput = true;
// The bytes of a device frame, published before the stream starts: the callback's acquire of it
// orders the stream's other format fields (channels, sample kinds, rate) before its reads.
std::atomic<UInt32> gDeviceFrameBytes{0};
UInt32 BytesPerDeviceFrame() { return static_cast<UInt32>(gOutputChannels) * (gFloatOutput ? 4u : 2u); }
std::atomic<SInt32> gState{kPaClosed};
std::atomic<EngineChannel*> gHead{nullptr};  // set while the drivers are stopped, read by the callback
RecordStream* gRecordStream = nullptr;   // the first stream reading this driver's inputs
std::atomic<RecordStream*> gMonitorStream{nullptr};
UInt32 gSlicePosition = 0;
std::atomic<SInt32> gCallbackBusy{0};
std::atomic<SInt32> gPasses{1};
// A render that missed its deadline on the core workers: the run is stopped once (error 47) and
// the callback renders nothing more until the next start.
std::atomic<UInt8> gRenderTimedOut{0};
WorkerNode* gCoreNodes = nullptr;
SInt32 gCoreNodeCount = 0;
SInt32 gActiveCores = 0;
std::atomic<UInt64> gWorstNanoseconds{0};
std::atomic<UInt64> gCallbackCount{0};
bool gTestFormat = false;  // a test drives the callback without a device

constexpr float kTryRates[] = {22050, 32000, 44100, 48000, 88200, 96000, 192000};

PaSampleFormat FormatForBits(SInt32 bits)
{
    switch (bits) {
    case 8: return paInt8;
    case 24: return paInt24;
    case 32: return paFloat32;
    default: return paInt16;
    }
}

bool UsableHostApi(PaHostApiTypeId type) { return type == paJACK || type == paALSA; }

void EnsureInitialized()
{
    if (gInitCount > 0) return;
    // The program's ports in the JACK graph are "velto-audio:in_N" and "velto-audio:out_N".
    PaJack_SetClientName(kPortAudioJackClientName);
    if (Pa_Initialize() == paNoError) {
        ++gInitCount;
        gDeviceCount = Pa_GetDeviceCount();
    } else {
        gDeviceCount = -1;
    }
}

PaDeviceIndex FindDevice(UInt8 hostApiType, const std::string& name, bool output)
{
    if (gInitCount == 0) return paNoDevice;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info) continue;
        const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
        if (!api || api->type != hostApiType) continue;
        if ((output ? info->maxOutputChannels : info->maxInputChannels) <= 0) continue;
        if (name == info->name) return i;
    }
    return paNoDevice;
}

void ShowPortAudioError(PaError error, const std::string& device)
{
    if (error == paInvalidDevice || error == paUnanticipatedHostError) return;
    char text[256];
    std::snprintf(text, sizeof text, "PortAudio error: %s\nOn device: %s", Pa_GetErrorText(error), device.c_str());
    Str255 p;
    const size_t n = std::min<size_t>(std::strlen(text), 255);
    p[0] = static_cast<UInt8>(n);
    std::memcpy(p + 1, text, n);
    ShowErrorAlert(p);
}

void ShowText(const char* text)
{
    Str255 p;
    const size_t n = std::min<size_t>(std::strlen(text), 255);
    p[0] = static_cast<UInt8>(n);
    std::memcpy(p + 1, text, n);
    ShowErrorAlert(p);
}

int PaStreamCallback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                     PaStreamCallbackFlags, void*)
{
    PortAudioProcess(input, output, static_cast<UInt32>(frames));
    return paContinue;
}

void WaitForCallbacks()
{
    // The callback may be inside the engine; the user interface waits until it has left, and
    // until no core worker is inside a render.
    for (;;) {
        bool busy = gCallbackBusy.load(std::memory_order_acquire) != 0;
        for (SInt32 i = 0; i < gCoreNodeCount && !busy; ++i) busy = gCoreNodes[i].busy.load(std::memory_order_acquire) != 0;
        if (!busy) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void CloseStreams()
{
    gState.store(kPaClosed, std::memory_order_release);
    if (gStream) {
        const PaError e = Pa_IsStreamStopped(gStream) == 1 ? paNoError : Pa_StopStream(gStream);
        if (e != paNoError && e != paStreamIsStopped) ShowPortAudioError(e, gOpenOutputName);
        Pa_CloseStream(gStream);
        gStream = nullptr;
    }
    WaitForCallbacks();
    if (gPortAudioSettings.savedBufferFrames) {
        gPortAudioSettings.bufferFrames = gPortAudioSettings.savedBufferFrames;
        gPortAudioSettings.savedBufferFrames = 0;
    }
    gMonitorStream.store(nullptr);
}

OSErr OpenDuplexStream()
{
    if (gStream) return noErr;
    gDeviceFrameBytes.store(BytesPerDeviceFrame(), std::memory_order_release);
    const PaError e = Pa_OpenStream(&gStream, gHasInputParameters ? &gInputParameters : nullptr, &gOutputParameters, gRate,
                                    static_cast<unsigned long>(gPortAudioSettings.bufferFrames), paNoFlag,
                                    PaStreamCallback, nullptr);
    if (e != paNoError) {
        gStream = nullptr;
        return static_cast<OSErr>(e);
    }
    if (const PaStreamInfo* info = Pa_GetStreamInfo(gStream)) {
        gInputLatency = static_cast<SInt32>(info->inputLatency * gRate);
        gOutputLatency = static_cast<SInt32>(info->outputLatency * gRate);
    }
    if (gInputLatency == 0) gInputLatency = gPortAudioSettings.bufferFrames;
    if (gOutputLatency == 0) gOutputLatency = gPortAudioSettings.bufferFrames;
    const PaError s = Pa_StartStream(gStream);
    if (s != paNoError && s != paStreamIsNotStopped) {
        Pa_CloseStream(gStream);
        gStream = nullptr;
        return static_cast<OSErr>(s);
    }
    gState.store(kPaIdle, std::memory_order_release);
    return noErr;
}

// ---- The output routine ------------------------------------------------------------------

struct OutputTarget {
    UInt8* device = nullptr;  // the device frames to add into
    UInt32 start = 0;         // the first frame of the engine buffer to read
    UInt32 frames = 0;        // device frames to write
    SInt32 passes = 1;        // every passes-th engine frame
};

inline float ReadSample(const EngineChannel* c, const void* block, UInt32 index)
{
    return IsFloatPath(c) ? static_cast<const float*>(block)[index]
                          : static_cast<float>(static_cast<const SInt16*>(block)[index]) * (1.0f / 32768.0f);
}

void RaiseMeter(std::atomic<SInt32>& meter, float peak)
{
    const auto v = static_cast<SInt32>(std::min(peak * 32768.0f, 32767.0f));
    if (v > meter.load(std::memory_order_relaxed)) meter.store(v, std::memory_order_relaxed);
}

void OutputRoutine(EngineChannel* c, SInt32 half, void* argument)
{
    auto* t = static_cast<OutputTarget*>(argument);
    if (c->idle.load(std::memory_order_relaxed)) return;
    const SInt32 left = 2 * c->outputPair;
    if (left + 1 >= gOutputChannels) return;
    const void* block = half < 0 ? c->carryOver : c->output[half];
    if (!block) return;
    if (half < 0 ? c->carryFrames == 0 : !c->outputValid[half].load(std::memory_order_relaxed)) return;
    const UInt32 k = static_cast<UInt32>(std::max<SInt32>(t->passes, 1));
    const SInt32 stride = gOutputChannels;
    float peakL = 0.0f, peakR = 0.0f;
    if (gFloatOutput) {
        auto* d = reinterpret_cast<float*>(t->device);
        if (IsFloatPath(c) && k == 1 && stride == 2 && ((reinterpret_cast<uintptr_t>(d) | reinterpret_cast<uintptr_t>(block)) & 15) == 0 &&
            t->start % 2 == 0 && t->frames % 2 == 0) {
            // Two interleaved frames per packed add.
            const float* s = static_cast<const float*>(block) + 2 * t->start;
            __m128 peak = _mm_setzero_ps();
            const __m128 sign = _mm_set1_ps(-0.0f);
            bool clip = false;
            for (UInt32 i = 0; i < t->frames; i += 2) {
                const __m128 sum = _mm_add_ps(_mm_load_ps(d + 2 * i), _mm_load_ps(s + 2 * i));
                _mm_store_ps(d + 2 * i, sum);
                const __m128 magnitude = _mm_andnot_ps(sign, sum);
                peak = _mm_max_ps(peak, magnitude);
            }
            alignas(16) float p[4];
            _mm_store_ps(p, peak);
            peakL = std::max(p[0], p[2]);
            peakR = std::max(p[1], p[3]);
            clip = peakL >= 1.0f || peakR >= 1.0f;
            if (clip) c->clipped = 1;
        } else {
            for (UInt32 i = 0; i < t->frames; ++i) {
                const UInt32 at = 2 * (t->start + i * k);
                float& dl = d[i * stride + left];
                float& dr = d[i * stride + left + 1];
                dl += ReadSample(c, block, at);
                dr += ReadSample(c, block, at + 1);
                peakL = std::max(peakL, std::abs(dl));
                peakR = std::max(peakR, std::abs(dr));
            }
            if (peakL >= 1.0f || peakR >= 1.0f) c->clipped = 1;
        }
    } else {
        auto* d = reinterpret_cast<SInt16*>(t->device);
        for (UInt32 i = 0; i < t->frames; ++i) {
            const UInt32 at = 2 * (t->start + i * k);
            SInt16& dl = d[i * stride + left];
            SInt16& dr = d[i * stride + left + 1];
            const auto l = static_cast<SInt32>(ReadSample(c, block, at) * 32768.0f);
            const auto r = static_cast<SInt32>(ReadSample(c, block, at + 1) * 32768.0f);
            dl = static_cast<SInt16>(std::clamp<SInt32>(dl + l, -32768, 32767));
            dr = static_cast<SInt16>(std::clamp<SInt32>(dr + r, -32768, 32767));
            peakL = std::max(peakL, std::abs(static_cast<float>(dl)) / 32768.0f);
            peakR = std::max(peakR, std::abs(static_cast<float>(dr)) / 32768.0f);
        }
    }
    RaiseMeter(c->peakLeft, peakL);
    RaiseMeter(c->peakRight, peakR);
    RaiseMeter(c->stripPeakLeft, peakL);
    RaiseMeter(c->stripPeakRight, peakR);
    if (half < 0) {
        if (t->start + t->frames >= c->frames) c->carryFrames = 0;
        return;
    }
    const UInt32 consumed = t->frames * k;
    if (t->start == 0 && consumed >= c->frames) {
        c->outputValid[half].store(0, std::memory_order_relaxed);
    } else if (c->carryOver && t->start + consumed < c->frames) {
        // The rest of the buffer waits in the carry-over for the next callback.
        const UInt32 bytesPerFrame = c->bytesPerOutputFrame;
        const UInt32 from = (t->start + consumed) * bytesPerFrame;
        std::memcpy(static_cast<UInt8*>(c->carryOver) + from, static_cast<const UInt8*>(block) + from,
                    c->frames * bytesPerFrame - from);
        c->carryFrames = c->frames - t->start - consumed;
        c->outputValid[half].store(0, std::memory_order_relaxed);
    }
}


// Every non-idle channel's finished output half into the device (the core-worker path, where
// the driver writes while the cores render the other half).
void WriteChannels(EngineChannel* head, OutputTarget* target)
{
    AudioDriver* driver = &gPortAudioDriver;
    const SInt32 o = driver->outputHalf;
    for (EngineChannel* c = head; c; c = c->next) {
        c->silent.store(c->idle.load(std::memory_order_relaxed), std::memory_order_relaxed);
        if (c->recordStream && !c->needsLoop) ProcessRecordInput(c, c->recordStream, o);
        if (!c->silent.load(std::memory_order_relaxed)) OutputRoutine(c, o, target);
    }
    driver->outputHalf = o ^ 1;
}

void ConsumeCarryOver(EngineChannel* head, UInt8* device, UInt32 frames)
{
    OutputTarget t{device, gSlicePosition, frames, 1};
    for (EngineChannel* c = head; c; c = c->next)
        if (c->carryFrames) OutputRoutine(c, -1, &t);
}

void PostRenderJobs(EngineChannel* head)
{
    ResetRenderDone();
    gPendingSlices.store(gActiveCores, std::memory_order_release);
    for (SInt32 i = 0; i < gActiveCores; ++i) PostWorkerJob(head, kJobRender, &gCoreNodes[i]);
}

void RenderSlices(EngineChannel* head, UInt8* device, UInt32 frames)
{
    const SInt32 state = gState.load(std::memory_order_relaxed);
    const SInt32 k = gPasses.load(std::memory_order_relaxed);
    const UInt32 buffer = static_cast<UInt32>(gPortAudioSettings.bufferFrames);
    const UInt32 bytesPerFrame = BytesPerDeviceFrame();
    UInt32 owed = frames;
    if (k > 1 && frames == buffer) {
        const UInt32 step = std::max<UInt32>(buffer / static_cast<UInt32>(k), 1);
        for (SInt32 pass = 0; pass < k && owed > 0; ++pass) {
            OutputTarget t{device, 0, std::min(step, owed), k};
            if (state == kPaRunningOnWorkers) {
                WriteChannels(head, &t);
                if (!WaitRenderDone(1000)) {
                    if (!gRenderTimedOut.exchange(1)) PostEngineError(47);
                    return;
                }
                PostRenderJobs(head);
            } else {
                if (head == gClockChannel) AdvanceClockChannel(head, buffer);
                RenderChannelChain(head, OutputRoutine, &t, &gEngineWorker, 0);
            }
            device += t.frames * bytesPerFrame;
            owed -= t.frames;
        }
        gSlicePosition = 0;
        return;
    }
    if (gSlicePosition > 0) {
        const UInt32 n = std::min(buffer - gSlicePosition, owed);
        ConsumeCarryOver(head, device, n);
        gSlicePosition += n;
        if (gSlicePosition >= buffer) gSlicePosition = 0;
        device += n * bytesPerFrame;
        owed -= n;
    }
    while (owed > 0) {
        const UInt32 n = std::min(buffer, owed);
        OutputTarget t{device, 0, n, 1};
        if (state == kPaRunningOnWorkers) {
            WriteChannels(head, &t);
            if (!WaitRenderDone(1000)) {
                if (!gRenderTimedOut.exchange(1)) PostEngineError(47);
                return;
            }
            PostRenderJobs(head);
        } else {
            if (head == gClockChannel) AdvanceClockChannel(head, buffer);
            RenderChannelChain(head, OutputRoutine, &t, &gEngineWorker, 0);
        }
        gSlicePosition = n >= buffer ? 0 : n;
        device += n * bytesPerFrame;
        owed -= n;
    }
}

void EngineStep(void* output, UInt32 frames, UInt32 frameBytes)
{
    auto* device = static_cast<UInt8*>(output);
    if (device) std::memset(device, 0, frames * frameBytes);
    EngineChannel* head = gHead.load(std::memory_order_acquire);
    switch (gState.load(std::memory_order_acquire)) {
    case kPaIdle:
    case kPaMonitoring: return;
    case kPaStarted: gState.store(kPaWaitingForEngine, std::memory_order_release); return;
    case kPaWaitingForEngine:
        if (!head || !EngineWarmUpStep(head, static_cast<UInt32>(gPortAudioSettings.bufferFrames))) return;
        gState.store(kPaSyncStart, std::memory_order_release);
        return;
    case kPaSyncStart: {
        if (!head || gAudioStartHeld.load(std::memory_order_relaxed)) return;
        gRenderTimedOut.store(0);
        gSlicePosition = 0;
        const UInt32 buffer = static_cast<UInt32>(gPortAudioSettings.bufferFrames);
        const UInt32 n = std::min(buffer, frames);
        OutputTarget t{device, 0, n, 1};
        gPortAudioDriver.outputHalf = 0;
        WriteChannels(head, &t);
        gPortAudioDriver.outputHalf = 1;
        gSlicePosition = n >= buffer ? 0 : n;
        if (gActiveCores > 0) {
            PostRenderJobs(head);
            gState.store(kPaRunningOnWorkers, std::memory_order_release);
        } else {
            gState.store(kPaRunning, std::memory_order_release);
        }
        if (frames > n) RenderSlices(head, device + n * BytesPerDeviceFrame(), frames - n);
        return;
    }
    case kPaRunning:
    case kPaRunningOnWorkers:
        if (gRenderTimedOut.load(std::memory_order_relaxed)) return;
        if (head) RenderSlices(head, device, frames);
        return;
    default: return;
    }
}

void CaptureInput(const void* input, UInt32 frames)
{
    if (!input) return;
    const SInt32 state = gState.load(std::memory_order_acquire);
    // The callback that starts the run (the audio start released) takes its input too, so that
    // the first frame recorded is the one played with the run's first output frame.
    const bool starting = state == kPaSyncStart && gHead.load(std::memory_order_acquire) &&
                          !gAudioStartHeld.load(std::memory_order_relaxed);
    if (state != kPaMonitoring && state != kPaRunning && state != kPaRunningOnWorkers && !starting) return;
    for (RecordStream* s = gRecordStreams; s; s = s->next) {
        if (s->driverId != kPortAudioDriverId || s->masterDirect || !s->active.load(std::memory_order_acquire)) continue;
        if (frames % static_cast<UInt32>(gPortAudioSettings.bufferFrames) != 0) s->monitorPrime = 2;
        // The first callback's refusal is not reported: a device without the input is found out
        // when the run is armed.
        const OSErr e = CaptureInterleavedInput(s, input, gFloatInput, gInputChannels, frames);
        if (e != noErr && s->capturedCallbacks > 0) PostEngineError(e);
        if (s->capturedCallbacks < 2) ++s->capturedCallbacks;
    }
}

// The streams that record the master's output take what this callback wrote to the device: the
// frames they keep are the frames played, with no latency between.
void CaptureOutput(const void* output, UInt32 frames)
{
    if (!output) return;
    const SInt32 state = gState.load(std::memory_order_acquire);
    if (state != kPaRunning && state != kPaRunningOnWorkers) return;
    for (RecordStream* s = gRecordStreams; s; s = s->next) {
        if (s->driverId != kPortAudioDriverId || !s->masterDirect || !s->active.load(std::memory_order_acquire)) continue;
        const OSErr e = CaptureInterleavedInput(s, output, gFloatOutput, gOutputChannels, frames);
        if (e != noErr && s->capturedCallbacks > 0) PostEngineError(e);
        if (s->capturedCallbacks < 2) ++s->capturedCallbacks;
    }
}

// ---- Slots ----------------------------------------------------------------------------------

SInt32 CountDevices() { return gDeviceCount < 0 ? 0 : gDeviceCount; }
SInt32 CountOutputPairs() { return gOutputChannels / 2; }
SInt32 CountInputChannels() { return gInputChannels; }
SInt32 GetBufferFrames() { return gPortAudioSettings.bufferFrames; }

void ReadInputPeaks(RecordStream* stream, SInt16* left, SInt16* right)
{
    if (gState.load() == kPaClosed || !stream) {
        *left = *right = 0;
        return;
    }
    ReadStreamPeaks(stream, left, right);
}

void GetSampleRates(SampleRateList* list)
{
    list->count = 0;
    list->rates = nullptr;
    list->fallback = 22050.0f;
    if (gInitCount == 0 || gOpenOutputName.empty()) return;
    float found[std::size(kTryRates)];
    SInt16 n = 0;
    for (float rate : kTryRates) {
        const PaError e = Pa_IsFormatSupported(gHasInputParameters ? &gInputParameters : nullptr, &gOutputParameters, rate);
        if (e == paInvalidDevice) break;
        if (e == paFormatIsSupported) found[n++] = rate;
    }
    if (n == 0) return;
    Handle h = NewHandle(n * static_cast<Size>(sizeof(float)));
    if (!h) return;
    std::memcpy(*h, found, n * sizeof(float));
    list->rates = h;
    list->count = n;
}

void GetBitDepths(BitDepthList* list)
{
    list->count = 0;
    list->sizes = NewHandleClear(8 * static_cast<Size>(sizeof(SInt16)));
    if (!list->sizes) return;
    auto* sizes = reinterpret_cast<SInt16*>(*list->sizes);
    for (SInt16 bits : {SInt16(16), SInt16(24), SInt16(32)}) {
        if (gHasInputParameters) {
            PaStreamParameters in = gInputParameters;
            in.sampleFormat = FormatForBits(bits);
            if (Pa_IsFormatSupported(&in, nullptr, gRate > 0 ? gRate : 44100.0) != paFormatIsSupported) continue;
        }
        sizes[list->count++] = bits;
    }
}

SInt32 GetLatency() { return gInputLatency + gOutputLatency; }

OSErr AssignInputChannel(RecordStream* stream, SInt32 channel, Boolean stereo)
{
    const SInt32 left = 2 * channel;
    if (left + (stereo ? 1 : 0) >= gInputChannels) return 110;
    AssignStreamChannels(stream, channel, stereo, 0, 0, 0);
    return noErr;
}

void GetOutputName(SInt32 pair, Str255 name)
{
    char text[256];
    std::snprintf(text, sizeof text, "%s %d-%d", gOpenOutputName.c_str(), static_cast<int>(2 * pair + 1), static_cast<int>(2 * pair + 2));
    const size_t n = std::min<size_t>(std::strlen(text), 255);
    name[0] = static_cast<UInt8>(n);
    std::memcpy(name + 1, text, n);
}

void GetInputName(SInt32 channel, SInt32 mode, Str255 name)
{
    char text[256];
    if (mode == 1) std::snprintf(text, sizeof text, "In %d", static_cast<int>(channel + 1));
    else std::snprintf(text, sizeof text, "In %d-%d", static_cast<int>(2 * channel + 1), static_cast<int>(2 * channel + 2));
    const size_t n = std::min<size_t>(std::strlen(text), 255);
    name[0] = static_cast<UInt8>(n);
    std::memcpy(name + 1, text, n);
}

void StopStream(SInt32 keepRunning)
{
    if (keepRunning == 0 && gState.load() >= kPaIdle) gState.store(kPaIdle, std::memory_order_release);
    gMonitorStream.store(nullptr);
    if (keepRunning != 0) return;
    // Once no callback is inside, none touches the streams or the chain until the next start.
    WaitForCallbacks();
    for (RecordStream* s = gRecordStreams; s; s = s->next)
        if (s->driverId == kPortAudioDriverId) s->samplePosition = 0;
    gHead.store(nullptr, std::memory_order_release);
}

OSErr ConfigureStream(SInt32)
{
    StopStream(0);
    if (gPreferenceSampleRate > 0 && !gOpenOutputName.empty() && static_cast<double>(gPreferenceSampleRate) != gRate) {
        const std::string out = gOpenOutputName, in = gOpenInputName;
        const UInt8 api = gOpenHostApi;
        OpenPortAudioDevice("", "", api);
        OpenPortAudioDevice(out, in, api);
        SaveDriverSettings(&gPortAudioSettings, sizeof gPortAudioSettings, kPortAudioDriverId);
    }
    gRecordStream = nullptr;
    for (RecordStream* s = gRecordStreams; s && !gRecordStream; s = s->next)
        if (s->driverId == kPortAudioDriverId) gRecordStream = s;
    return noErr;
}

SInt32 CoreWorkersWanted()
{
    if (!gPortAudioSettings.multicore) return 0;
    const SInt32 cpus = static_cast<SInt32>(std::thread::hardware_concurrency());
    return std::clamp<SInt32>(cpus, 1, 16);
}

OSErr ArmStream(EngineChannel* master)
{
    gActiveCores = 0;
    if (const SInt32 want = CoreWorkersWanted(); want > 0) {
        if (!gCoreNodes) {
            gCoreNodes = new (std::nothrow) WorkerNode[16];
            if (!gCoreNodes) return memFullErr;
        }
        gCoreCount = static_cast<UInt8>(want);
        for (SInt32 i = 0; i < want; ++i)
            if (gCoreNodes[i].threadId.load() == 0) {
                if (const OSErr e = StartCoreWorkers(&gCoreNodes[i], 1, gPortAudioSettings.bufferFrames,
                                                     kThreadPriorityTimeCritical);
                    e != noErr)
                    return e;
                gCoreNodes[i].coreIndex = i + 1;
            }
        gCoreNodeCount = std::max(gCoreNodeCount, want);
        gActiveCores = want;
    }
    gHead.store(master, std::memory_order_release);
    // A device without any inputs arms all the same: its armed tracks simply record nothing.
    for (RecordStream* s = gRecordStreams; s; s = s->next)
        if (s->driverId == kPortAudioDriverId && gInputChannels > 0 && !gRecordStream) gRecordStream = s;
    for (EngineChannel* c = master; c; c = c->next) c->carryFrames = 0;
    return noErr;
}

OSErr StartStream()
{
    if (gState.load() >= kPaWaitingForEngine) return noErr;
    if (!gStream && !gTestFormat) {
        if (const OSErr e = OpenDuplexStream(); e != noErr) {
            ShowPortAudioError(e, gOpenOutputName);
            PostEngineError(e);
            return e;
        }
    }
    if (gHead.load() == gClockChannel && gRate > 0) gEngineSampleRate = gRate;
    gAudioOutputOffsetMs = -static_cast<SInt32>(gOutputLatency * 1000.0 / (gRate > 0 ? gRate : 44100.0));
    gSlicePosition = 0;
    gState.store(kPaStarted, std::memory_order_release);
    return noErr;
}

void SetInputMonitoring(RecordStream* stream)
{
    if (!stream) return;
    if (stream->monitoring) {
        if (!gStream || gState.load() >= kPaMonitoring) return;
        gMonitorStream.store(stream);
        gState.store(kPaMonitoring, std::memory_order_release);
    } else if (gState.load() == kPaMonitoring) {
        StopStream(0);
    }
}

void SetPlaybackSpeed(SInt32 speed1616) { gPasses.store(RenderPassesForSpeed(speed1616), std::memory_order_relaxed); }

void OverrideBufferFrames(SInt32 frames)
{
    if (frames <= 0) return;
    if (!gPortAudioSettings.savedBufferFrames) gPortAudioSettings.savedBufferFrames = gPortAudioSettings.bufferFrames;
    gPortAudioSettings.bufferFrames = frames;
}

void StartIdle() {}

void Shutdown()
{
    CloseStreams();
    gOpenOutputName.clear();
    gOpenInputName.clear();
    gOutputChannels = gInputChannels = 0;
    gPortAudioDriver.flags = 0;
    if (gCoreNodes) {
        StopCoreWorkers(gCoreNodes, gCoreNodeCount);
        delete[] gCoreNodes;
        gCoreNodes = nullptr;
        gCoreNodeCount = 0;
    }
    gCoreCount = 0;
    if (gInitCount > 0) {
        Pa_Terminate();
        gInitCount = 0;
    }
    gDeviceCount = -1;
}

OSErr Initialize(char* errorText)
{
    PortAudioSettings loaded;
    LoadDriverSettings(&loaded, sizeof loaded, kPortAudioDriverId);
    loaded.outputDevice[sizeof loaded.outputDevice - 1] = 0;
    loaded.inputDevice[sizeof loaded.inputDevice - 1] = 0;
    // The record comes from the preferences file: a size the dialog never offers (a damaged or
    // foreign file) would size every buffer of a run, so it falls back to the default.
    if (!IsUsableBufferSize(loaded.bufferFrames)) loaded.bufferFrames = 256;
    if (loaded.sampleBits < 8) loaded.sampleBits = 16;
    if (loaded.renderPriority <= 0 || loaded.renderPriority > 6) loaded.renderPriority = 5;
    loaded.savedBufferFrames = 0;
    gPortAudioSettings = loaded;
    gPortAudioDriver.flags = 0;
    gPortAudioDriver.id = kPortAudioDriverId;
    gPortAudioDriver.defaultPair = static_cast<UInt8>(gRecordLeftChannel / 2);
    EnsureInitialized();
    if (gInitCount == 0) return kAudioDriverUsableOnly;
    const std::string saved = gPortAudioSettings.outputDevice;
    if (saved.empty()) return kAudioDriverUsableOnly;
    if (FindDevice(gPortAudioSettings.hostApiType, saved, true) == paNoDevice) {
        if (errorText) std::snprintf(errorText, 256, "%s", saved.c_str());
        return kAudioDriverUsableOnly;
    }
    gAudioDriverId = kPortAudioDriverId;
    if (OpenPortAudioDevice(saved, gPortAudioSettings.inputDevice, gPortAudioSettings.hostApiType) != noErr)
        return kAudioDriverUsableOnly;
    return noErr;
}

}  // namespace

AudioDriver gPortAudioDriver = [] {
    AudioDriver d;
    d.Initialize = Initialize;
    d.CountDevices = CountDevices;
    d.CountOutputPairs = CountOutputPairs;
    d.ReadInputPeaks = ReadInputPeaks;
    d.GetBufferFrames = GetBufferFrames;
    d.ConfigureStream = ConfigureStream;
    d.ArmStream = ArmStream;
    d.StartStream = StartStream;
    d.StopStream = StopStream;
    d.GetSampleRates = GetSampleRates;
    d.GetBitDepths = GetBitDepths;
    d.GetLatency = GetLatency;
    d.RunSetupDialog = RunPortAudioSetupDialog;
    d.SetInputMonitoring = SetInputMonitoring;
    d.AssignInputChannel = AssignInputChannel;
    d.SetPlaybackSpeed = SetPlaybackSpeed;
    d.Shutdown = Shutdown;
    d.GetOutputName = GetOutputName;
    d.GetInputName = GetInputName;
    d.CountInputChannels = CountInputChannels;
    d.StartIdle = StartIdle;
    d.OverrideBufferFrames = OverrideBufferFrames;
    d.id = kPortAudioDriverId;
    return d;
}();

SInt32 PortAudioState() { return gState.load(); }

void SetPortAudioFormatForTest(SInt32 outputs, SInt32 inputs, bool floatOutput, SInt32 bufferFrames)
{
    gOutputChannels = outputs;
    gInputChannels = inputs;
    gFloatOutput = floatOutput;
    gFloatInput = true;
    gPortAudioSettings.bufferFrames = bufferFrames;
    gTestFormat = true;
    gDeviceFrameBytes.store(BytesPerDeviceFrame(), std::memory_order_release);
    gPortAudioDriver.flags = static_cast<UInt8>((inputs > 0 ? kDriverHasInputs : 0) | (outputs > 0 ? kDriverHasOutputs : 0));
    gState.store(kPaIdle);
}

void PortAudioProcess(const void* input, void* output, UInt32 frames)
{
    const auto start = std::chrono::steady_clock::now();
    EnableFlushToZero();
    const UInt32 frameBytes = gDeviceFrameBytes.load(std::memory_order_acquire);
    // The busy count covers the capture too: the record streams stay while it is raised.
    gCallbackBusy.fetch_add(1, std::memory_order_acq_rel);
    CaptureInput(input, frames);
    EngineStep(output, frames, frameBytes);
    CaptureOutput(output, frames);
    gCallbackBusy.fetch_sub(1, std::memory_order_acq_rel);
    const auto ns = static_cast<UInt64>(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    if (ns > gWorstNanoseconds.load(std::memory_order_relaxed)) gWorstNanoseconds.store(ns, std::memory_order_relaxed);
    gCallbackCount.fetch_add(1, std::memory_order_relaxed);
}

UInt64 PortAudioWorstCallbackNanoseconds() { return gWorstNanoseconds.load(); }
UInt64 PortAudioCallbackCount() { return gCallbackCount.load(); }
void ResetPortAudioCallbackStatistics()
{
    gWorstNanoseconds.store(0);
    gCallbackCount.store(0);
}

std::vector<PortAudioDeviceChoice> ListPortAudioOutputDevices()
{
    std::vector<PortAudioDeviceChoice> list;
    EnsureInitialized();
    if (gInitCount == 0) return list;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info || info->maxOutputChannels <= 0) continue;
        const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
        if (!api || !UsableHostApi(api->type)) continue;
        PortAudioDeviceChoice c;
        char label[300];
        std::snprintf(label, sizeof label, "%s - %s", api->name, info->name);
        c.label = label;
        c.name = info->name;
        c.hostApiType = static_cast<UInt8>(api->type);
        c.inputs = info->maxInputChannels;
        c.outputs = info->maxOutputChannels;
        list.push_back(c);
    }
    return list;
}

std::vector<PortAudioDeviceChoice> ListPortAudioInputDevices(UInt8 hostApiType)
{
    std::vector<PortAudioDeviceChoice> list;
    if (gInitCount == 0) return list;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info || info->maxInputChannels <= 0) continue;
        const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
        if (!api || api->type != hostApiType) continue;
        PortAudioDeviceChoice c;
        c.label = info->name;
        c.name = info->name;
        c.hostApiType = hostApiType;
        c.inputs = info->maxInputChannels;
        c.outputs = info->maxOutputChannels;
        list.push_back(c);
    }
    return list;
}

std::string OpenPortAudioDeviceName() { return gOpenOutputName; }

std::string OpenPortAudioHostApiName()
{
    if (gInitCount == 0 || gOpenOutputName.empty()) return {};
    const PaHostApiIndex i = Pa_HostApiTypeIdToHostApiIndex(static_cast<PaHostApiTypeId>(gOpenHostApi));
    const PaHostApiInfo* api = i >= 0 ? Pa_GetHostApiInfo(i) : nullptr;
    return api ? api->name : "";
}

OSErr OpenPortAudioDevice(const std::string& output, const std::string& input, UInt8 hostApiType)
{
    EnsureInitialized();
    if (!gOpenOutputName.empty() && hostApiType == gOpenHostApi && output == gOpenOutputName && input == gOpenInputName)
        return noErr;
    gPortAudioDriver.flags = 0;
    if (!gOpenOutputName.empty() || gStream) {
        StopStream(0);
        CloseStreams();
    }
    gInputChannels = gOutputChannels = 0;
    gRate = 0;
    gHasInputParameters = false;
    gPortAudioDriver.sampleBits = 16;
    gOpenOutputName = output;
    gOpenInputName.clear();
    gOpenHostApi = hostApiType;
    if (output.empty()) return noErr;
    double rate = gPreferenceSampleRate > 0 ? gPreferenceSampleRate : 44100.0;

    const PaDeviceIndex out = FindDevice(hostApiType, output, true);
    if (out == paNoDevice) {
        gOpenOutputName.clear();
        return static_cast<OSErr>(paInvalidDevice);
    }
    const PaDeviceInfo* outInfo = Pa_GetDeviceInfo(out);
    PaDeviceIndex in = paNoDevice;
    std::string inputName = input;
    if (!input.empty() && !gPortAudioSettings.noInputDevice) {
        if (input == output || input == "None") in = outInfo->maxInputChannels > 0 ? out : paNoDevice;
        else if ((in = FindDevice(hostApiType, input, false)) == paNoDevice && outInfo->maxInputChannels > 0) in = out;
        if (in == paNoDevice) {
            const PaHostApiIndex api = Pa_HostApiTypeIdToHostApiIndex(static_cast<PaHostApiTypeId>(hostApiType));
            const PaHostApiInfo* apiInfo = api >= 0 ? Pa_GetHostApiInfo(api) : nullptr;
            if (apiInfo && apiInfo->defaultInputDevice >= 0) {
                in = apiInfo->defaultInputDevice;
                const PaDeviceInfo* d = Pa_GetDeviceInfo(in);
                if (d && d->defaultSampleRate != outInfo->defaultSampleRate) {
                    in = paNoDevice;
                    for (int j = 0; j < apiInfo->deviceCount && in == paNoDevice; ++j) {
                        const PaDeviceIndex k = Pa_HostApiDeviceIndexToDeviceIndex(api, j);
                        const PaDeviceInfo* e = Pa_GetDeviceInfo(k);
                        if (e && e->maxInputChannels > 0 && e->defaultSampleRate == outInfo->defaultSampleRate) in = k;
                    }
                }
            }
        }
    }
    const PaDeviceInfo* inInfo = in != paNoDevice ? Pa_GetDeviceInfo(in) : nullptr;
    if (!inInfo || inInfo->maxInputChannels <= 0) {
        in = paNoDevice;
        inInfo = nullptr;
        inputName = "None";
    } else {
        inputName = inInfo->name;
    }

    gOutputParameters = PaStreamParameters{out, outInfo->maxOutputChannels, paFloat32, outInfo->defaultLowOutputLatency, nullptr};
    gHasInputParameters = inInfo != nullptr;
    if (inInfo) {
        const SInt32 bits = gPortAudioSettings.sampleBits;
        gInputParameters = PaStreamParameters{in, inInfo->maxInputChannels, bits > 16 ? paFloat32 : paInt16,
                                              inInfo->defaultLowInputLatency, nullptr};
    }
    if (!gPortAudioSettings.floatOutput) gOutputParameters.sampleFormat = paInt16;

    auto check = [&] {
        return Pa_IsFormatSupported(gHasInputParameters ? &gInputParameters : nullptr, &gOutputParameters, rate);
    };
    PaError e = check();
    if (e == paInvalidSampleRate) {
        gRate = rate;
        SampleRateList rates;
        GetSampleRates(&rates);
        if (rates.count > 0) {
            rate = reinterpret_cast<float*>(*rates.rates)[0];
            DisposeHandle(rates.rates);
            e = check();
        } else {
            // No rate suits inputs and outputs together: the outputs alone.
            const bool had = gHasInputParameters;
            gHasInputParameters = false;
            for (float r : kTryRates)
                if (Pa_IsFormatSupported(nullptr, &gOutputParameters, r) == paFormatIsSupported) {
                    rate = r;
                    break;
                }
            gHasInputParameters = had;
            e = check();
        }
        if (e == paInvalidSampleRate && gHasInputParameters) {
            ShowText("Input and output sample rates must match,\nAudio input disabled.");
            gHasInputParameters = false;
            inputName = "None";
            e = check();
        }
    }
    if (e != paFormatIsSupported && gOutputParameters.sampleFormat == paFloat32) {
        gOutputParameters.sampleFormat = paInt16;
        e = check();
    }
    if (e != paFormatIsSupported) {
        ShowPortAudioError(e, output);
        gOpenOutputName.clear();
        gHasInputParameters = false;
        return static_cast<OSErr>(e);
    }
    gFloatOutput = gOutputParameters.sampleFormat == paFloat32;
    gFloatInput = gHasInputParameters && gInputParameters.sampleFormat == paFloat32;
    gOutputChannels = gOutputParameters.channelCount;
    gInputChannels = gHasInputParameters ? gInputParameters.channelCount : 0;
    gPortAudioDriver.sampleBits = static_cast<UInt8>(gFloatInput ? 32 : 16);
    gRate = rate;
    gPortAudioDriver.sampleRate = static_cast<float>(rate);
    gPreferenceSampleRate = static_cast<float>(rate);
    gPortAudioDriver.flags = static_cast<UInt8>((gInputChannels > 0 ? kDriverHasInputs : 0) | (gOutputChannels > 0 ? kDriverHasOutputs : 0));
    gOpenInputName = inputName;
    std::snprintf(gPortAudioSettings.outputDevice, sizeof gPortAudioSettings.outputDevice, "%s", output.c_str());
    std::snprintf(gPortAudioSettings.inputDevice, sizeof gPortAudioSettings.inputDevice, "%s", input.c_str());
    gPortAudioSettings.hostApiType = hostApiType;
    gPortAudioSettings.coreWorkers = static_cast<UInt8>(std::max<SInt32>(CoreWorkersWanted(), 1));
    // The stream opens with the device, so that its ports are in the JACK graph for routing
    // before the first run; between runs it plays silence.
    if (const OSErr s = OpenDuplexStream(); s != noErr) {
        ShowPortAudioError(s, output);
        gOpenOutputName.clear();
        gPortAudioDriver.flags = 0;
        return s;
    }
    return noErr;
}

void RescanPortAudioDevices()
{
    const std::string out = gOpenOutputName, in = gOpenInputName;
    const UInt8 api = gOpenHostApi;
    CloseStreams();
    gOpenOutputName.clear();
    gOpenInputName.clear();
    gPortAudioDriver.flags = 0;
    if (gInitCount > 0) {
        Pa_Terminate();
        gInitCount = 0;
    }
    EnsureInitialized();
    if (!out.empty() && FindDevice(api, out, true) != paNoDevice) OpenPortAudioDevice(out, in == "None" ? "" : in, api);
}
