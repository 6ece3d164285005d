/*
 * Carries plug-in MIDI from the thread that makes it to the MIDI input layer through one fixed
 * ring. QueuePluginMidiOutput filters the events, stamps them with ticks and writes them;
 * DispatchPluginMidiOutput, run from PluginHostIdle, takes them out in batches and passes each on
 * under its instrument's source identity. Both ends share the ring and its two counters, which are
 * touched only while a QueueHold exists.
 */
#include "plugins/PluginMidiOutput.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "midi/InputPorts.h"
#include "midi/MidiClock.h"
#include "plugins/ParameterAutomation.h"
#include "plugins/PluginEditors.h"
#include "plugins/PluginInstance.h"
#include "plugins/PluginTable.h"
#include "plugins/host_services.h"
#include "songdb/Conductor.h"

namespace {

constexpr UInt32 kQueueSize = 1024;
PluginOutputEvent gQueue[kQueueSize];
// Both counters run on without being reset, and gWrite - gRead is the fill even after they wrap,
// because the size 1024 divides 2^32.
UInt32 gWrite = 0, gRead = 0;
std::atomic<bool> gQueueLock{false};

// Held only to copy a few records in or out: several render threads may queue at once.
struct QueueHold {
    QueueHold()
    {
        while (gQueueLock.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    }
    ~QueueHold() { gQueueLock.store(false, std::memory_order_release); }
};

// The tick of a frame offset in the block being rendered: the tick now plus the offset at the
// current tempo, rounded.
UInt32 TickOfFrame(const PluginInstance* p, VstInt32 frames)
{
    // If a tick lasts 0.001 s, frame 441 at 44100 Hz lies 10 ticks on, so tick 480 becomes 490.
    // Outside a rendering thread the offset is ignored.
    const double now = static_cast<double>(gCurrentTick.load(std::memory_order_relaxed));
    const double rate = p->lastSampleRate > 0 ? p->lastSampleRate : 44100.0;
    const UInt16 tempo = GetScaledTempo();
    const double perTick = SecondsPerTick(tempo ? tempo : 1200);
    double tick = now;
    if (ThreadRendersAudio() && perTick > 0 && frames > 0) tick += frames / rate / perTick;
    return static_cast<UInt32>(std::max(1.0, tick + 0.5));
}

bool Put(const PluginOutputEvent& e)
{
    if (gWrite - gRead >= kQueueSize) return false;
    gQueue[gWrite % kQueueSize] = e;
    ++gWrite;
    return true;
}

}  // namespace

SInt32 QueuePluginMidiOutput(PluginInstance* instance, const VstEvents* events)
{
    if (!instance || !events || events->numEvents <= 0) return 0;
    // The output enters as the source of the instrument whose chain the plug-in is in.
    const SInt32 id = instance->instanceId;
    if (id <= 0) return 0;
    SInt32 queued = 0;
    QueueHold hold;
    for (VstInt32 i = 0; i < events->numEvents; ++i) {
        const VstEvent* ev = events->events[i];
        if (!ev || ev->type != kVstMidiType) continue;
        const auto* m = reinterpret_cast<const VstMidiEvent*>(ev);
        PluginOutputEvent e;
        e.id = static_cast<UInt8>(id);
        e.status = static_cast<UInt8>(m->midiData[0]);
        // Only channel messages pass; stray data bytes and system messages are skipped.
        if (e.status < 0x80 || e.status >= 0xF0) continue;
        e.data1 = static_cast<UInt8>(m->midiData[1]) & 0x7F;
        const UInt8 kind = e.status & 0xF0;
        e.data2 = kind == 0xC0 || kind == 0xD0 ? 255 : static_cast<UInt8>(m->midiData[2]) & 0x7F;
        e.tick = TickOfFrame(instance, m->deltaFrames);
        // A full ring ends the whole list, since nothing can drain it while this hold lasts.
        if (!Put(e)) break;
        ++queued;
        // A note that says how long it lasts ends by itself.
        if (kind <= 0x90 && m->noteLength > 0 && ThreadRendersAudio()) {
            PluginOutputEvent off = e;
            // The channel is kept: 0x93 gives 0x83.
            off.status = static_cast<UInt8>(0x80 | (e.status & 0x0F));
            off.tick = TickOfFrame(instance, m->deltaFrames + m->noteLength);
            if (!Put(off)) break;
            ++queued;
        }
    }
    return queued;
}

SInt32 TakePluginMidiOutput(PluginOutputEvent* out, SInt32 max)
{
    QueueHold hold;
    SInt32 n = 0;
    while (gRead != gWrite && n < max) out[n++] = gQueue[gRead++ % kQueueSize];
    return n;
}

void DispatchPluginMidiOutput()
{
    PluginOutputEvent got[64];
    for (;;) {
        // The lock is free again once the batch is copied, so dispatching never runs under it.
        const SInt32 n = TakePluginMidiOutput(got, 64);
        for (SInt32 i = 0; i < n; ++i) {
            InputEvent e;
            e.tick = got[i].tick;
            e.status = got[i].status;
            e.data1 = got[i].data1;
            e.data2 = got[i].data2;
            DispatchInputEvent(PluginSourceIdentity(got[i].id), e);
        }
        // A short batch means the ring was empty.
        if (n < 64) return;
    }
}

void PluginHostIdle()
{
    DispatchPluginMidiOutput();
    FlushPluginAutomation();
    IdlePluginEditors();
}
