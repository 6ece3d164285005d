// Processing an insert chain over one block and delivering the block's MIDI events to its
// instruments. This runs on render threads: nothing here allocates or waits.

#include <algorithm>
#include <atomic>
#include <cstring>

#include "plugins/PluginInstance.h"

namespace {

// A render thread never waits for the user-interface thread: when an instance's lock is taken
// (its editor is being closed), the instance sits this block out.
struct TryHold {
    PluginLock& m;
    bool held;
    explicit TryHold(PluginLock& mutex) : m(mutex), held(mutex.try_lock()) {}
    ~TryHold()
    {
        if (held) m.unlock();
    }
};

// Whether a MIDI-filtered event passes; controllers 0 and 32 also note the bank.
bool PassesFilter(PluginInstance* p, const VstEvent* ev)
{
    if (ev->type == kVstSysExType) return (p->eventClassMask >> 4) & 1;
    if (ev->type != kVstMidiType) return true;
    const auto* m = reinterpret_cast<const VstMidiEvent*>(ev);
    const UInt8 status = static_cast<UInt8>(m->midiData[0]);
    const int cls = status >> 4;
    if (!((p->eventClassMask >> cls) & 1)) return false;
    if (cls == 11) {
        const UInt8 controller = static_cast<UInt8>(m->midiData[1]) & 0x7F;
        if (!((p->controllerMask[controller / 8] >> (controller % 8)) & 1)) return false;
        const UInt32 value = static_cast<UInt8>(m->midiData[2]) & 0x7F;
        if (controller == 0) p->bankSelect = (p->bankSelect & ~(0x7Fu << 14)) | (value << 14);
        if (controller == 32) p->bankSelect = (p->bankSelect & ~(0x7Fu << 7)) | (value << 7);
    }
    // Program changes the instance turns into program selections are not the plug-in's.
    if (cls == 12 && (p->midiFilterFlags & 1)) return false;
    if (status >= 0x80 && status < 0xF0) return (p->channelMask >> (status & 0x0F)) & 1;
    return true;
}

}  // namespace

void ProcessPlugin(PluginInstance* instance, float** inputs, float** outputs, VstInt32 frames, SInt32 outputCount)
{
    AEffect* e = instance ? instance->effect : nullptr;
    if (!e || instance->bypass) return;
    TryHold hold(instance->lock);
    if (!hold.held) {
        for (SInt32 i = 0; i < outputCount; ++i) std::memset(outputs[i], 0, sizeof(float) * static_cast<size_t>(frames));
        return;
    }
    if ((e->flags & effFlagsCanReplacing) && e->processReplacing) {
        e->processReplacing(e, inputs, outputs, frames);
    } else if (e->process) {
        for (SInt32 i = 0; i < outputCount; ++i) std::memset(outputs[i], 0, sizeof(float) * static_cast<size_t>(frames));
        e->process(e, inputs, outputs, frames);
    }
}

void SendEventsToPlugin(PluginInstance* instance, VstEvents* events)
{
    if (!instance || instance->bypass || !instance->effect || !events || events->numEvents <= 0) return;
    TryHold hold(instance->lock);
    if (!hold.held) return;
    PluginDispatch(instance, effProcessEvents, 0, 0, events);
}

void DeliverChainEvents(VstEvents* filtered, VstEvents* events, PluginInstance* head)
{
    if (!events) return;
    for (PluginInstance* p = head; p; p = p->next) {
        if (!p->wantsMidi) continue;
        const SInt16 mask = p->bypass ? 0 : p->eventClassMask;
        if (mask == 0) continue;
        VstEvents* list = events;
        if (mask != -1 && filtered) {
            filtered->numEvents = 0;
            for (VstInt32 i = 0; i < events->numEvents; ++i)
                if (PassesFilter(p, events->events[i])) filtered->events[filtered->numEvents++] = events->events[i];
            list = filtered;
        }
        if (list->numEvents > 0) SendEventsToPlugin(p, list);
    }
}

void ProcessPluginChain(PluginInstance* head, float* pair[2], float** scratch, SInt32 scratchCount, VstInt32 frames,
                        SInt32 sourceChannels, bool* produced)
{
    const bool wasRendering = ThreadRendersAudio();
    SetThreadRendersAudio(true);
    *produced = false;
    SInt32 prevOutputs = 0;
    const size_t bytes = sizeof(float) * static_cast<size_t>(frames);
    // The instances write into the two halves of the scratch buffers in turn, so that each reads
    // what the one before wrote.
    const SInt32 half = std::max<SInt32>(scratchCount / 2, 1);
    float* inputs[130];
    float* outputs[130];
    SInt32 pairBank = -1;  // the scratch half the current pair lies in, -1 the chain's input
    for (PluginInstance* p = head; p; p = p->next) {
        SetCurrentThreadPlugin(p);
        const SInt32 bankIndex = pairBank == 0 && scratchCount >= 2 ? 1 : 0;
        float** bank = scratch + bankIndex * half;
        const SInt32 outCount = std::min<SInt32>(std::max<SInt32>(p->numOutputs, 1), 128);
        const SInt32 even = (outCount + 1) & ~1;
        for (SInt32 i = 0; i < even; ++i) outputs[i] = bank[std::min(i, half - 1)];
        if (sourceChannels <= 1) pair[1] = pair[0];
        const SInt32 inCount = std::min<SInt32>(p->numInputs, 128);
        for (SInt32 i = 0; i < inCount; ++i) inputs[i] = pair[i % 2];
        const bool bypassed = p->bypass != 0;
        if (bypassed) {
            if (p->numInputs > 0 || prevOutputs > 0) {
                *produced = true;
                prevOutputs = 0;
                continue;  // the input passes through as the current pair
            }
            *produced = false;
            std::memset(outputs[0], 0, bytes);
            pair[0] = pair[1] = outputs[0];
            pairBank = bankIndex;
            prevOutputs = 0;
            continue;
        }
        *produced = true;
        ProcessPlugin(p, inputs, outputs, frames, outCount);
        // An instrument after other plug-ins plays over what they made.
        if (prevOutputs > 0 && (p->numInputs == 0 || (p->midiFilterFlags & 2))) {
            const SInt32 n = std::min<SInt32>(std::min<SInt32>(prevOutputs, 2), outCount);
            for (SInt32 c = 0; c < n; ++c)
                for (VstInt32 f = 0; f < frames; ++f) outputs[c][f] += pair[c][f];
        }
        pair[0] = outputs[0];
        pair[1] = outCount > 1 ? outputs[1] : outputs[0];
        pairBank = bankIndex;
        prevOutputs = p->numOutputs;
    }
    SetCurrentThreadPlugin(nullptr);
    SetThreadRendersAudio(wasRendering);
}

void ApplyPluginAutomation(PluginInstance* instance, int index, float value)
{
    AEffect* e = instance ? instance->effect : nullptr;
    if (!e) return;
    if (index == -1) {
        // The processing on this thread reads the switch between blocks.
        std::atomic_ref<UInt8>(instance->bypass).store(value >= 0.5f ? 1 : 0, std::memory_order_relaxed);
        return;
    }
    if (index < 0 || index >= e->numParams || !e->setParameter) return;
    TryHold hold(instance->lock);
    if (!hold.held) return;
    PluginInstance* const caller = CurrentThreadPlugin();
    SetCurrentThreadPlugin(instance);
    e->setParameter(e, index, std::clamp(value, 0.0f, 1.0f));
    SetCurrentThreadPlugin(caller);
}
