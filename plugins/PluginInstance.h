#pragma once
// Plug-in instances: the host's record of one loaded VST 2.x plug-in, the insert chains that hold
// them, loading from the database, the dispatcher calls at open, resume, suspend and close, the
// host callback the plug-ins call, and processing with the block's MIDI events.

#include <atomic>
#include <thread>
#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "platform/vst/VstApi.h"
#include "plugins/ProgramBank.h"

struct PluginInfo;

// The lock around an instance's processing, event delivery and editor close. Render threads only
// try it; the user-interface thread waits for the block in progress.
class PluginLock {
public:
    bool try_lock() { return !taken_.exchange(true, std::memory_order_acquire); }
    void lock()
    {
        while (!try_lock()) std::this_thread::yield();
    }
    void unlock() { taken_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> taken_{false};
};

struct PluginInstance {
    SInt32 infoIndex = -1;       // the plug-in's database record
    SInt32 sourceInfoIndex = 0;  // 1 + the shell member's record it was made from, 0 none
    UInt32 options = 1;
    SInt32 refCount = 0;
    SInt32 undoRefs = 0;
    SInt32 currentProgram = -1;  // in the merged program list (PluginPrograms.h), -1 none
    ProgramBank factoryPrograms;
    ProgramBank additionalPrograms;
    bool factoryProgramsBuilt = false;
    bool presetsScanned = false;
    AEffect* effect = nullptr;
    void* module = nullptr;  // the library, freed with the instance
    SInt32 numInputs = 0, numOutputs = 0, numParams = 0, numPrograms = 0;
    SInt32 initialDelay = 0;
    SInt32 blockSize = 0;
    float lastSampleRate = 0.0f;
    SInt32 chainPosition = 0;
    SInt32 chainValue = 0;
    void* ownerSlot = nullptr;
    SInt32 vstVersion = 0;
    UInt32 shellPluginId = 0;
    char label[64] = {};
    UInt8 outputBusCount = 0;
    UInt32 outputStereoMask = 0;
    UInt8 outputDriver[32];
    UInt8 bypass = 0;
    UInt8 wantsMidi = 0;
    UInt8 flags = 0;         // bit 0 editor open, bit 1 needs idle, bit 2 has an editor, bit 5 no program reports
    UInt8 programReport = 0; // bits 6-7 a report pending; bit 0, bit 2 from the database; bit 3 resumed once
    UInt8 resumed = 0;       // resumed (effMainsChanged 1) and not suspended since
    UInt8 flags2 = 0;        // bit 0 state in chunks, bit 1 integer parameters truncated, bit 4 parameters take
                             // text, bit 5 no pin reports, bit 6 editors list used parameters
    // The user's range table of the plug-in's parameters (PluginParameters.h): one entry per
    // parameter in each, all three present or all empty.
    std::vector<float> paramMin, paramMax;
    std::vector<UInt32> paramKind;
    SInt16 eventClassMask = -1;
    SInt16 channelMask = -1;
    SInt16 midiFilterFlags = 0;
    UInt8 controllerMask[16];
    UInt32 bankSelect = 0;
    UInt16 lastTransportState = 0;
    UInt8 instanceId = 0;
    PluginLock lock;
    VstTimeInfo timeInfo{};
    char directory[4096] = {};  // the answer to the directory request, one per instance
    PluginInstance* next = nullptr;

    PluginInstance()
    {
        for (auto& d : outputDriver) d = 11;
        for (auto& m : controllerMask) m = 0xFF;
    }
};

// Load results.
constexpr OSErr kPluginLoadFailed = 77;   // "Error: Unable to Load Plug-In."
constexpr OSErr kPluginTooManyOutputs = 78;
constexpr OSErr kPluginNoInputsInChain = 103;

// LoadPlugin flags
constexpr UInt32 kLoadNoPrograms = 0x02;
constexpr UInt32 kLoadSilent = 0x04;
constexpr UInt32 kLoadNoBridge = 0x08;
constexpr UInt32 kLoadNoVendorData = 0x20;

// Loads database record infoIndex (by its file's absolute path) and appends a new instance to
// the chain. 0, 103 (a warning: the instance stays), 77 or 78.
OSErr LoadPlugin(PluginInstance** chainHead, SInt32 infoIndex, UInt32 shellId, double sampleRate, UInt32 flags);
// The unique id of the plug-in made (0 on failure with *error set).
UInt32 InstantiatePlugin(UInt32 shellId, VstPluginMainProc entry, double sampleRate, PluginInstance** chainHead,
                         SInt32 infoIndex, PluginInfo* info, UInt32 flags, AEffect* givenEffect, OSErr* error);
PluginInstance* NewPluginInstance(AEffect* effect, SInt32 infoIndex, SInt32 blockSize, double sampleRate);
// Calls fn for every instance made by NewPluginInstance that is not released yet (on the
// user-interface thread).
void ForEachPluginInstance(void (*fn)(PluginInstance* instance, void* arg), void* arg);
// 1 when the last reference went and the instance was closed and freed.
SInt32 ReleasePluginInstance(PluginInstance* instance);
SInt32 GetPluginInfoIndex(const PluginInstance* instance, bool preferSource);
PluginInfo* GetPluginInfo(const PluginInstance* instance);

void SetPluginSampleRate(PluginInstance* instance, double rate);
void ResumePlugin(PluginInstance* instance);
void SuspendPlugin(PluginInstance* instance);
// how 2 also marks the change for the Effects window.
void SetPluginBypass(PluginInstance* instance, bool bypass, SInt32 how);
void PrepareChain(PluginInstance* head, double sampleRate, SInt32 blockSize);
SInt32 SumChainLatency(PluginInstance* head, bool refresh, bool firstOnly);

SInt32 CountPluginChain(const PluginInstance* head);
PluginInstance* GetPluginChainItem(PluginInstance* head, SInt32 n);
void AppendToChain(PluginInstance* instance, PluginInstance** head);
SInt32 ChainIndexOfEffect(const PluginInstance* head, const AEffect* effect);
SInt32 StampChain(PluginInstance* head, SInt32 value, void* owner);
// Removes (or, keepForUndo, only unreferences) the n-th instance and releases it; the new head.
PluginInstance* RemoveChainItem(PluginInstance* head, SInt32 n, SInt32* freed, bool keepForUndo);
// 103 when an instance other than the first then has no inputs.
OSErr MoveChainItems(PluginInstance** head, SInt32 from, SInt32 to);
// -50 for a bus above 31; with check, an unassigned or absent driver reads as 11.
OSErr GetPluginOutputRouting(const PluginInstance* instance, SInt32 bus, UInt8* driver, bool check);

// Dispatcher wrappers: each call runs with the instance as the calling thread's plug-in.
VstIntPtr PluginDispatch(PluginInstance* instance, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                         void* ptr = nullptr, float opt = 0.0f);
VstIntPtr PluginCanDo(PluginInstance* instance, const char* text);
// effBeginSetProgram, effSetProgram, effEndSetProgram.
void PluginSetProgram(PluginInstance* instance, SInt32 program);
VstIntPtr PluginGetPlugCategory(PluginInstance* instance);
// The instrument's name for a key on a MIDI channel in its current program (length-prefixed);
// false when the plug-in names no such key.
bool GetPluginKeyName(PluginInstance* instance, int channel, int key, Str255 out);

// ---- The host callback ----
VstIntPtr PluginHostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
// The instance of an effect: the calling thread's when it matches, else the live instances'.
PluginInstance* FindPluginOfEffect(AEffect* effect);
VstTimeInfo* FillPluginTimeInfo(VstInt32 requestFlags, PluginInstance* instance);
extern UInt32 gCurrentShellPluginId;
extern UInt8 gInstantiatePhase;
extern VstTimeInfo gGlobalTimeInfo;
extern double gTimeInfoPpq;
// The instance being called on this thread; kEntryRunning while an entry point runs.
PluginInstance* CurrentThreadPlugin();
void SetCurrentThreadPlugin(PluginInstance* instance);
extern PluginInstance* const kEntryRunning;
// Whether the calling thread renders audio (its processing calls mark it).
bool ThreadRendersAudio();
void SetThreadRendersAudio(bool rendering);

// ---- Processing ----
// One instance over one block, under its lock.
void ProcessPlugin(PluginInstance* instance, float** inputs, float** outputs, VstInt32 frames, SInt32 outputCount);
// Gives a block's events to every instrument of a chain, through each instance's MIDI filter;
// `filtered` is room for the filtered list (as many entries as `events`).
void DeliverChainEvents(VstEvents* filtered, VstEvents* events, PluginInstance* head);
void SendEventsToPlugin(PluginInstance* instance, VstEvents* events);
// Runs a chain over one block: `pair` holds the chain's input pair and receives its output
// pair; `scratch` is at least 2 x max(outputs) buffers of `frames` samples the instances write
// into. *produced is whether the chain made sound of its own.
void ProcessPluginChain(PluginInstance* head, float* pair[2], float** scratch, SInt32 scratchCount, VstInt32 frames,
                        SInt32 sourceChannels, bool* produced);
// A mix automation point reaching an insert while the song plays: a parameter of its own (0 and
// up) takes the normalised value, Bypass (-1) is on from 0.5. The insert's Send, Dry and Wet
// levels (-4..-2) belong to the mixer's plug-in slots, which have none yet: those points change
// nothing. Render-thread safe: an instance whose lock is taken keeps its value.
void ApplyPluginAutomation(PluginInstance* instance, int index, float value);
