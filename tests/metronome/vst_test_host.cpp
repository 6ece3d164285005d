/*
 * Runs one plug-in library from dlopen to dlclose and records what the plug-in asks of its host.
 * The constructor finds an entry point, Instantiate calls it, and Start, SendEvents and Process
 * then drive the effect until Close. Calls in the other direction arrive at the static Callback,
 * which finds the right host through a global map, logs the request and lets Answer reply. A
 * block's events have to be sent before the Process call that should play them.
 */
#include "tests/metronome/vst_test_host.h"

#include <cstring>
#include <dlfcn.h>
#include <map>

namespace velto::test {

namespace {

// Plug-ins call back with their effect; during the entry call the effect is not known yet.
std::mutex gHostsMutex;
// Guarded by gHostsMutex; an entry lasts from a successful Instantiate to the end of Close.
std::map<const AEffect*, VstTestHost*> gHosts;
// Per thread, so hosts instantiating on different threads don't receive each other's callbacks.
thread_local VstTestHost* gInstantiating = nullptr;

}  // namespace

VstTestHost::VstTestHost(const std::filesystem::path& library, std::vector<std::string> entryNames)
{
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a test; RTLD_LOCAL
    // keeps names such as "main" from serving libraries loaded later.
    library_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        const char* e = dlerror();
        error_ = e ? e : "dlopen failed";
        return;
    }
    for (const std::string& name : entryNames) {
        if (void* p = dlsym(library_, name.c_str())) {
            entry_ = reinterpret_cast<VstPluginMainProc>(p);
            entryName_ = name;
            break;
        }
    }
    // The library stays open in this case, so symbol() still works while loaded() is false.
    if (!entry_)
        error_ = "no entry point";
    directory = library.parent_path().string() + "/";
}

VstTestHost::~VstTestHost()
{
    // Has to come before dlclose, since the dispatcher's code lives in the library. After an
    // explicit Close this does nothing.
    Close();
    if (library_)
        dlclose(library_);
}

void* VstTestHost::symbol(const char* name) const
{
    return library_ ? dlsym(library_, name) : nullptr;
}

AEffect* VstTestHost::Instantiate()
{
    if (!entry_)
        return nullptr;
    gInstantiating = this;
    AEffect* effect = entry_(&Callback);
    gInstantiating = nullptr;
    if (effect) {
        // Taken only after the entry call has returned: Callback locks the same mutex, so holding
        // it across that call would deadlock.
        std::lock_guard<std::mutex> lock(gHostsMutex);
        gHosts[effect] = this;
    }
    effect_ = effect;
    return effect;
}

VstIntPtr VstTestHost::Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt)
{
    return effect_ ? effect_->dispatcher(effect_, opcode, index, value, ptr, opt) : 0;
}

void VstTestHost::Start(float sampleRate, VstInt32 blockSize)
{
    sampleRate_ = sampleRate;
    blockSize_ = blockSize;
    Dispatch(effOpen);
    Dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
    Dispatch(effSetBlockSize, 0, blockSize);
    Dispatch(effMainsChanged, 0, 1);
    Dispatch(effStartProcess);
}

VstIntPtr VstTestHost::SendEvents(const std::vector<TimedMidiEvent>& events)
{
    // Events and list are members, so the pointers given to the plug-in stay valid after this
    // call, until the next SendEvents.
    eventStore_.assign(events.size(), VstMidiEvent{});
    eventList_.assign(sizeof(VstEvents) + events.size() * sizeof(VstEvent*), 0);
    auto* list = reinterpret_cast<VstEvents*>(eventList_.data());
    list->numEvents = static_cast<VstInt32>(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        VstMidiEvent& e = eventStore_[i];
        e.type = kVstMidiType;
        // The size leaves out the two leading 32-bit fields, type and byteSize, hence the 8.
        e.byteSize = sizeof(VstMidiEvent) - 8;
        e.deltaFrames = events[i].deltaFrames;
        e.midiData[0] = static_cast<char>(events[i].status);
        e.midiData[1] = static_cast<char>(events[i].data1);
        e.midiData[2] = static_cast<char>(events[i].data2);
        list->events[i] = reinterpret_cast<VstEvent*>(&e);
    }
    return Dispatch(effProcessEvents, 0, 0, list);
}

std::vector<std::vector<float>> VstTestHost::Process(VstInt32 frames)
{
    if (!effect_)
        return {};
    // A negative channel count is treated as none.
    const int inputs = effect_->numInputs > 0 ? effect_->numInputs : 0;
    const int outputs = effect_->numOutputs > 0 ? effect_->numOutputs : 0;
    std::vector<std::vector<float>> in(inputs, std::vector<float>(frames, 0.0f));
    std::vector<std::vector<float>> out(outputs, std::vector<float>(frames, kUntouched));
    std::vector<float*> inPtrs, outPtrs;
    for (auto& b : in)
        inPtrs.push_back(b.data());
    for (auto& b : out)
        outPtrs.push_back(b.data());
    // Some plug-ins index their input array even when they have no inputs.
    std::vector<float> spare(frames, 0.0f);
    if (inPtrs.empty())
        inPtrs.push_back(spare.data());
    if (outPtrs.empty())
        outPtrs.push_back(spare.data());
    effect_->processReplacing(effect_, inPtrs.data(), outPtrs.data(), frames);
    // Advanced after the call, so a time request made during the block gets the position of its
    // first frame.
    samplePosition_ += frames;
    return out;
}

void VstTestHost::Close()
{
    if (!effect_)
        return;
    // Kept as the map key only; the effect must not be dereferenced once effClose has run. The map
    // entry goes last so that callbacks made while closing still reach this host.
    AEffect* effect = effect_;
    Dispatch(effStopProcess);
    Dispatch(effMainsChanged, 0, 0);
    Dispatch(effClose);
    effect_ = nullptr;
    std::lock_guard<std::mutex> lock(gHostsMutex);
    gHosts.erase(effect);
}

std::vector<HostRequest> VstTestHost::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

int VstTestHost::CountRequests(VstInt32 opcode) const
{
    int n = 0;
    for (const HostRequest& r : requests())
        n += r.opcode == opcode;
    return n;
}

VstIntPtr VstTestHost::Callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                void* ptr, float opt)
{
    VstTestHost* host = nullptr;
    {
        std::lock_guard<std::mutex> lock(gHostsMutex);
        auto it = gHosts.find(effect);
        if (it != gHosts.end())
            host = it->second;
    }
    // Covers a null effect as well as one that is not in the map yet.
    if (!host)
        host = gInstantiating;
    if (!host)
        return opcode == audioMasterVersion ? kVstVersion : 0;
    {
        std::lock_guard<std::mutex> lock(host->mutex_);
        // Only the presence of the pointers is stored, as what they point to may be gone when a
        // test reads the log.
        host->requests_.push_back({opcode, index, value, ptr != nullptr, effect != nullptr});
    }
    return host->Answer(opcode, index, value, ptr, opt);
}

VstIntPtr VstTestHost::Answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                              float opt)
{
    switch (opcode) {
    case audioMasterVersion: return versionAnswer;
    case audioMasterGetDirectory:
        if (!answerDirectory)
            return 0;
        // strncpy adds no terminator when it fills its limit, so the last byte stays zero from
        // here; paths are cut at 259 characters.
        std::memset(directoryBuffer_, 0, sizeof directoryBuffer_);
        std::strncpy(directoryBuffer_, directory.c_str(), sizeof directoryBuffer_ - 1);
        return reinterpret_cast<VstIntPtr>(directoryBuffer_);
    case audioMasterGetTime:
        timeInfo_ = VstTimeInfo{};
        timeInfo_.samplePos = samplePosition_;
        timeInfo_.sampleRate = sampleRate_;
        timeInfo_.tempo = 120.0;
        // 120 beats a minute are 2 quarter notes a second: sample 22050 at 44100 Hz is 0.5 s, so
        // position 1.0.
        timeInfo_.ppqPos = samplePosition_ / sampleRate_ * 2.0;
        timeInfo_.timeSigNumerator = 4;
        timeInfo_.timeSigDenominator = 4;
        timeInfo_.flags = kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid |
                          kVstTimeSigValid;
        return reinterpret_cast<VstIntPtr>(&timeInfo_);
    case audioMasterGetSampleRate: return static_cast<VstIntPtr>(sampleRate_);
    case audioMasterGetBlockSize: return blockSize_;
    case audioMasterGetCurrentProcessLevel: return kVstProcessLevelRealtime;
    case audioMasterGetVendorString:
        if (ptr)
            std::strcpy(static_cast<char*>(ptr), "Velto tests");
        return 1;
    case audioMasterGetProductString:
        if (ptr)
            std::strcpy(static_cast<char*>(ptr), "VstTestHost");
        return 1;
    case audioMasterGetVendorVersion: return 1;
    case audioMasterWantMidi: return 1;
    default: return 0;
    }
}

}  // namespace velto::test
