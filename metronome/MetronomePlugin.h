#pragma once
// The metronome: a one-voice VST 2.4 instrument that plays a bar click or a beat click on each
// note from the host, at the note's velocity, from the note's frame in the block.

#include "metronome/ClickFile.h"
#include "platform/vst/AudioEffectX.h"

namespace metronome {

constexpr int kBeatClick = 0;  // "MBeat.aif", played for notes 85 and above
constexpr int kBarClick = 1;   // "MBar.aif", played for notes below 85
constexpr int kBarNoteLimit = 85;
constexpr std::size_t kPathBufferSize = 260;
constexpr VstInt32 kMetronomeId = VstFourCC('O', 't', 'M', 'e');

struct MetronomeProgram {
    char name[kVstMaxProgNameLen];
};

class MetronomePlugin : public AudioEffectX {
public:
    explicit MetronomePlugin(audioMasterCallback audioMaster);
    ~MetronomePlugin() override;

    void resume() override;
    void setSampleRate(float sampleRate) override;
    void setProgramName(const char* name) override;
    void getProgramName(char* name) override;
    VstInt32 processEvents(VstEvents* events) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;

    VstPlugCategory getPlugCategory() override { return kPlugCategSynth; }
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override { return 1; }
    VstInt32 canDo(const char* text) override;

    // Reads both clicks from the host's folder for the plug-in (result for diagnostics only).
    OSErr LoadClicks();

private:
    void ResetClicks();
    void FreeClicks();
    OSErr LoadClick(int index, ClickFile& file);

    const float* currentClickData_ = nullptr;
    UInt32 currentClickLength_ = 0;
    UInt32 clickFrames_[2] = {};
    UInt64 clickDataOffsets_[2] = {};
    float* clickSamples_[2] = {};
    SInt32 playPosition_ = 0;
    MetronomeProgram* programs_ = nullptr;
    SInt32 currentNote_ = 0;
    float gain_ = 0;
    float fileSampleRate_ = 0;
    float convertedRate_ = 44100.0f;
    SInt32 pendingOffset_ = 0;
    bool playing_ = false;
};

}  // namespace metronome
