// The host callback every VST 2.x plug-in is given: answers about the host, time information,
// and the requests a plug-in records in its instance.

#include <cstring>
#include <string>

#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "plugins/MixerOperations.h"
#include "plugins/ParameterAutomation.h"
#include "plugins/PluginEditors.h"
#include "plugins/PluginDatabase.h"
#include "plugins/PluginInstance.h"
#include "plugins/PluginMidiOutput.h"
#include "plugins/PluginParameters.h"

VstTimeInfo gGlobalTimeInfo{};
double gTimeInfoPpq = 480.0;

namespace {

const char* const kCanDoTexts[] = {"sendVstEvents",      "sendVstMidiEvent", "sendVstTimeInfo",
                                   "receiveVstEvents",   "receiveVstMidiEvent", "acceptIOChanges",
                                   "sizeWindow",         "supplyIdle",       "sendVstMidiEventFlagIsRealtime",
                                   "shellCategory"};

// Instances the callback may be asked about from threads that are not calling them.
PluginInstance* InstanceOf(AEffect* effect)
{
    PluginInstance* p = FindPluginOfEffect(effect);
    return p;
}

VstIntPtr PinConnected(PluginInstance* p, VstInt32 index)
{
    if (!p || (p->flags2 & 0x20) || p->outputBusCount == 0) return 1;
    SInt32 n = 0;
    for (SInt32 bus = 0; bus < p->outputBusCount && bus < 32; ++bus) {
        UInt8 driver = 11;
        GetPluginOutputRouting(p, bus, &driver, true);
        if (driver != 11) n = bus + 1;
    }
    // With no bus routed every bus counts as routed.
    if (n == 0) n = p->outputBusCount;
    SInt32 pins = 0;
    for (SInt32 bus = 0; bus < n; ++bus) pins += (p->outputStereoMask >> bus) & 1 ? 2 : 1;
    return index < pins ? 0 : 1;
}

}  // namespace

PluginInstance* FindPluginOfEffect(AEffect* effect)
{
    PluginInstance* current = CurrentThreadPlugin();
    if (current == kEntryRunning || !effect) return nullptr;
    if (current && current->effect == effect) return current;
    // A plug-in calling from a thread of its own: the effect's host field leads back to its
    // instance (set when the instance was made).
    auto* owner = reinterpret_cast<PluginInstance*>(effect->resvd1);
    return owner && owner->effect == effect ? owner : nullptr;
}

VstTimeInfo* FillPluginTimeInfo(VstInt32 request, PluginInstance* instance)
{
    VstTimeInfo* t = instance ? &instance->timeInfo : &gGlobalTimeInfo;
    const double rate = instance && instance->lastSampleRate > 0 ? instance->lastSampleRate : 44100.0;
    t->sampleRate = rate;
    request &= ~0x100;  // nanoseconds are never supplied
    const double bpm = GetScaledTempo() / 10.0;
    if (request & 0x400) t->tempo = bpm > 0 ? bpm : 120.0;
    t->ppqPos = bpm > 0 ? t->samplePos / rate * (bpm / 60.0) : 0.0;
    t->barStartPos = 0;
    if (t->timeSigNumerator == 0) t->timeSigNumerator = 4;
    if (t->timeSigDenominator == 0) t->timeSigDenominator = 4;
    VstInt32 flags = t->flags & ~(0x2 | 0x4 | 0x8 | 0x40 | 0x80 | 0x1);
    const UInt16 state = gTransportRunning ? 1 : 0;
    if (instance && (request & 0x1)) {
        if (state != instance->lastTransportState) flags |= kVstTransportChanged;
        instance->lastTransportState = state;
    }
    if (gTransportRunning) flags |= kVstTransportPlaying;
    t->flags = flags | (request & (0x200 | 0x400 | 0x800 | 0x2000));
    return t;
}

VstIntPtr PluginHostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    (void)opt;
    switch (opcode) {
    case audioMasterAutomate:
        // The plug-in changed a parameter itself (its editor, a learned controller).
        if (IsMixAutomationRecording()) RecordPluginAutomation(InstanceOf(effect), index, opt, false);
        return 1;
    case audioMasterBeginEdit:
        if (PluginInstance* p = InstanceOf(effect); p && IsMixAutomationRecording())
            RecordPluginAutomation(p, index, GetPluginParameterChecked(p, index), true);
        return 1;
    case audioMasterEndEdit:
        if (PluginInstance* p = InstanceOf(effect)) EndParameterTouch(p);
        return 1;
    case audioMasterVendorSpecific: {
        // A plug-in whose parameter count changed: its range table is read again for the new count.
        PluginInstance* p = InstanceOf(effect);
        if (!p || static_cast<UInt32>(index) != 0xDEADBEEF || value != 0 || !ptr) return 0;
        if (effect->numParams != p->numParams) {
            p->numParams = effect->numParams;
            FreeRangeTables(p);
            AccessRangeFile(p, p->numParams, false);
        }
        return 1;
    }
    case audioMasterVersion:
        return 2400;
    case audioMasterCurrentId:
        return static_cast<VstIntPtr>(gCurrentShellPluginId);
    case audioMasterIdle:
        return 1;
    case audioMasterPinConnected:
        return PinConnected(InstanceOf(effect), index);
    case audioMasterWantMidi:
        if (PluginInstance* p = InstanceOf(effect)) p->wantsMidi = 1;
        return 1;
    case audioMasterGetTime:
        return reinterpret_cast<VstIntPtr>(FillPluginTimeInfo(static_cast<VstInt32>(value), InstanceOf(effect)));
    case audioMasterProcessEvents: {
        // The plug-in's MIDI output, taken while it is enabled (or relayed by the host, 666).
        PluginInstance* p = InstanceOf(effect);
        if (!p) return 0;
        if (index == 666 || (p->options & 0x10)) QueuePluginMidiOutput(p, static_cast<const VstEvents*>(ptr));
        return 1;
    }
    case audioMasterTempoAt: {
        // Tenths of BPM times 1000 (BPM x 10000); 100.0 BPM while nothing plays.
        const UInt16 tempo = GetScaledTempo();
        return static_cast<VstIntPtr>(tempo ? tempo : 1000) * 1000;
    }
    case audioMasterGetNumAutomatableParameters:
        return 65536;
    case audioMasterIOChanged: {
        PluginInstance* p = InstanceOf(effect);
        if (!p) return 0;
        if (p->numInputs != effect->numInputs || p->numOutputs != effect->numOutputs) {
            p->numInputs = effect->numInputs;
            p->numOutputs = effect->numOutputs;
            p->outputBusCount = 1;
            p->outputStereoMask = p->numOutputs > 1 ? 1 : 0;
        }
        return 1;
    }
    case audioMasterNeedIdle:
        if (PluginInstance* p = InstanceOf(effect)) p->flags |= 0x02;
        else gInstantiatePhase = 2;
        return 1;
    case audioMasterSizeWindow: {
        PluginInstance* p = InstanceOf(effect);
        // Without an open editor a resize is refused.
        if (!p || !(p->flags & 0x01)) return -1;
        return ResizePluginEditor(p, index, static_cast<SInt32>(value)) ? 1 : 0;
    }
    case audioMasterGetCurrentProcessLevel:
        return ThreadRendersAudio() ? kVstProcessLevelRealtime : kVstProcessLevelUser;
    case audioMasterGetAutomationState:
        return (gMixerAutomationSwitches & 0x01) + (IsMixAutomationRecording() ? 2 : 0);
    case audioMasterGetVendorString:
        if (ptr) std::memcpy(ptr, "OrselTechnology", 16);
        return 1;
    case audioMasterGetProductString:
        if (ptr) std::memcpy(ptr, "Velto\xE2\x84\xA2", 9);
        return 1;
    case audioMasterGetVendorVersion:
        return 1792;
    case audioMasterCanDo:
        if (!ptr) return 0;
        for (const char* text : kCanDoTexts)
            if (std::strcmp(static_cast<const char*>(ptr), text) == 0) return 1;
        return 0;
    case audioMasterGetDirectory: {
        PluginInstance* p = InstanceOf(effect);
        if (!p) return 0;
        const std::string path = GetPluginFileSpec(GetPluginInfo(p));
        if (path.empty()) return 0;
        std::string folder = path.substr(0, path.rfind('/') + 1);
        // Each instance has its own answer, long enough for any path the database holds.
        if (folder.size() + 1 > sizeof p->directory) return 0;
        std::memcpy(p->directory, folder.c_str(), folder.size() + 1);
        return reinterpret_cast<VstIntPtr>(p->directory);
    }
    case audioMasterUpdateDisplay:
        if (PluginInstance* p = InstanceOf(effect); p && !(p->flags & 0x20))
            p->programReport = static_cast<UInt8>((p->programReport & 0x3F) | 0x80);
        return 1;
    default:
        return 0;
    }
}
