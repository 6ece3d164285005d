#pragma once
// A small VST 2.x host for the tests: loads a plug-in library with dlopen, creates an instance
// through its entry point with a host callback of its own, and drives it through the dispatcher,
// event delivery and processReplacing, as the program's plug-in host will.

#include "platform/vst/VstApi.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace velto::test {

struct TimedMidiEvent {
    VstInt32 deltaFrames;
    unsigned char status;
    unsigned char data1;
    unsigned char data2;
};

// One call the plug-in made to the host.
struct HostRequest {
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    bool hadPtr;
    bool hadEffect;
};

class VstTestHost {
public:
    // Looks for the entry points in the order given (the names hosts look for by default).
    explicit VstTestHost(const std::filesystem::path& library,
                         std::vector<std::string> entryNames = {"VSTPluginMain", "main"});
    ~VstTestHost();
    VstTestHost(const VstTestHost&) = delete;
    VstTestHost& operator=(const VstTestHost&) = delete;

    bool loaded() const { return entry_ != nullptr; }
    const std::string& error() const { return error_; }
    const std::string& entryName() const { return entryName_; }
    void* symbol(const char* name) const;

    // Calls the entry point; the effect (or null) is kept until Close.
    AEffect* Instantiate();
    AEffect* effect() const { return effect_; }

    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f);
    // effOpen, the sample rate, the block size, then resume and start processing.
    void Start(float sampleRate, VstInt32 blockSize);
    // Hands the plug-in one block's events (effProcessEvents); answers the plug-in's reply.
    VstIntPtr SendEvents(const std::vector<TimedMidiEvent>& events);
    // One processReplacing call; answers each output's frames. The buffers are filled with a
    // marker value first, so frames the plug-in leaves alone show.
    std::vector<std::vector<float>> Process(VstInt32 frames);
    // effClose; the plug-in deletes itself.
    void Close();

    // What the host answers.
    VstIntPtr versionAnswer = kVstVersion;
    bool answerDirectory = true;
    std::string directory;  // the library's folder with a trailing "/" unless changed

    std::vector<HostRequest> requests() const;
    int CountRequests(VstInt32 opcode) const;

    static constexpr float kUntouched = 12345.0f;

private:
    static VstIntPtr Callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                              void* ptr, float opt);
    VstIntPtr Answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    void* library_ = nullptr;
    VstPluginMainProc entry_ = nullptr;
    std::string entryName_;
    std::string error_;
    AEffect* effect_ = nullptr;
    float sampleRate_ = 44100.0f;
    VstInt32 blockSize_ = 512;
    double samplePosition_ = 0;
    VstTimeInfo timeInfo_{};
    char directoryBuffer_[260] = {};
    mutable std::mutex mutex_;
    std::vector<HostRequest> requests_;
    std::vector<VstMidiEvent> eventStore_;
    std::vector<unsigned char> eventList_;
};

}  // namespace velto::test
