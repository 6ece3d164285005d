#pragma once
// The plug-in side of the VST 2.4 interface: a base class that owns the AEffect record, turns
// the host's dispatcher requests into virtual calls and answers what a plug-in does not
// override with the interface's neutral answers (0: not supported). A plug-in derives from it,
// sets its counts and flags in its constructor and returns getAeffect() from its entry point.
//
// Header-only on purpose: each plug-in library compiles its own copy, with hidden visibility,
// so two plug-ins (or a plug-in and the host) never share these symbols.

#include "platform/vst/VstApi.h"

#include <cstring>

class AudioEffectX {
public:
    AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
        : audioMaster_(audioMaster), numPrograms_(numPrograms), numParams_(numParams)
    {
        std::memset(&cEffect_, 0, sizeof cEffect_);
        cEffect_.magic = kEffectMagic;
        cEffect_.dispatcher = &DispatchThunk;
        cEffect_.process = &ProcessThunk;
        cEffect_.setParameter = &SetParameterThunk;
        cEffect_.getParameter = &GetParameterThunk;
        cEffect_.numPrograms = numPrograms;
        cEffect_.numParams = numParams;
        cEffect_.numInputs = 1;
        cEffect_.numOutputs = 2;
        cEffect_.ioRatio = 1.0f;
        cEffect_.object = this;
        cEffect_.uniqueID = VstFourCC('N', 'o', 'E', 'f');
        cEffect_.version = 1;
        cEffect_.processReplacing = &ProcessReplacingThunk;
    }
    virtual ~AudioEffectX() = default;
    AudioEffectX(const AudioEffectX&) = delete;
    AudioEffectX& operator=(const AudioEffectX&) = delete;

    AEffect* getAeffect() { return &cEffect_; }

    // ---- Set-up, from the plug-in's constructor ----
    void setNumInputs(VstInt32 n) { cEffect_.numInputs = n; }
    void setNumOutputs(VstInt32 n) { cEffect_.numOutputs = n; }
    void setUniqueID(VstInt32 id) { cEffect_.uniqueID = id; }
    void canProcessReplacing(bool state = true) { SetFlag(effFlagsCanReplacing, state); }
    void isSynth(bool state = true) { SetFlag(effFlagsIsSynth, state); }
    void noTail(bool state = true) { SetFlag(effFlagsNoSoundInStop, state); }

    // ---- Calls to the host ----
    audioMasterCallback getAudioMaster() const { return audioMaster_; }
    VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f)
    {
        return audioMaster_ ? audioMaster_(&cEffect_, opcode, index, value, ptr, opt) : 0;
    }
    // The folder of the plug-in's library as the host reports it, or null.
    const char* getDirectory()
    {
        return reinterpret_cast<const char*>(callHost(audioMasterGetDirectory));
    }
    float getSampleRate() const { return sampleRate_; }
    VstInt32 getBlockSize() const { return blockSize_; }

    // ---- Requests from the host; override what the plug-in supports ----
    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setSampleRate(float sampleRate) { sampleRate_ = sampleRate; }
    virtual void setBlockSize(VstInt32 blockSize) { blockSize_ = blockSize; }
    virtual void setProgram(VstInt32 program) { curProgram_ = program; }
    virtual VstInt32 getProgram() { return curProgram_; }
    virtual void setProgramName(const char* name) {}
    virtual void getProgramName(char* name) { name[0] = 0; }
    virtual bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text)
    {
        return false;
    }
    virtual void setParameter(VstInt32 index, float value) {}
    virtual float getParameter(VstInt32 index) { return 0.0f; }
    virtual void getParameterLabel(VstInt32 index, char* label) { label[0] = 0; }
    virtual void getParameterDisplay(VstInt32 index, char* text) { text[0] = 0; }
    virtual void getParameterName(VstInt32 index, char* text) { text[0] = 0; }
    virtual VstInt32 processEvents(VstEvents* events) { return 0; }
    virtual void process(float** inputs, float** outputs, VstInt32 sampleFrames) {}
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {}
    virtual bool getInputProperties(VstInt32 index, VstPinProperties* properties)
    {
        return false;
    }
    virtual bool getOutputProperties(VstInt32 index, VstPinProperties* properties)
    {
        return false;
    }
    virtual VstPlugCategory getPlugCategory() { return kPlugCategUnknown; }
    virtual bool getEffectName(char* name) { return false; }
    virtual bool getVendorString(char* text) { return false; }
    virtual bool getProductString(char* text) { return false; }
    virtual VstInt32 getVendorVersion() { return 0; }
    virtual VstInt32 canDo(const char* text) { return 0; }
    virtual VstInt32 getVstVersion() { return kVstVersion; }

    // Copies text into a buffer of `size` bytes of the host's, cut to fit, always terminated.
    static void CopyText(char* dest, const char* text, std::size_t size)
    {
        if (!dest || size == 0)
            return;
        std::size_t n = text ? std::strlen(text) : 0;
        if (n >= size)
            n = size - 1;
        if (n)
            std::memcpy(dest, text, n);
        dest[n] = 0;
    }

protected:
    // The host's requests, one opcode at a time. Unknown opcodes answer 0.
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                 float opt)
    {
        char* text = static_cast<char*>(ptr);
        switch (opcode) {
        case effOpen: open(); return 0;
        case effClose:
            close();
            delete this;
            return 1;
        case effSetProgram:
            if (value >= 0 && value < numPrograms_)
                setProgram(static_cast<VstInt32>(value));
            return 0;
        case effGetProgram: return getProgram();
        case effSetProgramName:
            if (text)
                setProgramName(text);
            return 0;
        case effGetProgramName:
            if (text)
                getProgramName(text);
            return 0;
        case effGetParamLabel:
            if (text)
                getParameterLabel(index, text);
            return 0;
        case effGetParamDisplay:
            if (text)
                getParameterDisplay(index, text);
            return 0;
        case effGetParamName:
            if (text)
                getParameterName(index, text);
            return 0;
        case effSetSampleRate: setSampleRate(opt); return 0;
        case effSetBlockSize: setBlockSize(static_cast<VstInt32>(value)); return 0;
        case effMainsChanged:
            if (value)
                resume();
            else
                suspend();
            return 0;
        case effIdentify: return VstFourCC('N', 'v', 'E', 'f');  // asked by old hosts
        case effProcessEvents: return processEvents(static_cast<VstEvents*>(ptr));
        case effGetProgramNameIndexed:
            return text && getProgramNameIndexed(static_cast<VstInt32>(value), index, text) ? 1 : 0;
        case effGetInputProperties:
            return ptr && getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
        case effGetOutputProperties:
            return ptr && getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
        case effGetPlugCategory: return getPlugCategory();
        case effGetEffectName: return text && getEffectName(text) ? 1 : 0;
        case effGetVendorString: return text && getVendorString(text) ? 1 : 0;
        case effGetProductString: return text && getProductString(text) ? 1 : 0;
        case effGetVendorVersion: return getVendorVersion();
        case effCanDo: return canDo(text);
        case effGetVstVersion: return getVstVersion();
        default: return 0;
        }
    }

    audioMasterCallback audioMaster_ = nullptr;
    float sampleRate_ = 44100.0f;
    VstInt32 blockSize_ = 1024;
    VstInt32 numPrograms_ = 0;
    VstInt32 numParams_ = 0;
    VstInt32 curProgram_ = 0;
    AEffect cEffect_;

private:
    void SetFlag(VstInt32 flag, bool state)
    {
        if (state)
            cEffect_.flags |= flag;
        else
            cEffect_.flags &= ~flag;
    }
    static AudioEffectX* Self(AEffect* e) { return static_cast<AudioEffectX*>(e->object); }
    static VstIntPtr DispatchThunk(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                   void* ptr, float opt)
    {
        return e && e->object ? Self(e)->dispatcher(opcode, index, value, ptr, opt) : 0;
    }
    static void ProcessThunk(AEffect* e, float** in, float** out, VstInt32 frames)
    {
        Self(e)->process(in, out, frames);
    }
    static void ProcessReplacingThunk(AEffect* e, float** in, float** out, VstInt32 frames)
    {
        Self(e)->processReplacing(in, out, frames);
    }
    static void SetParameterThunk(AEffect* e, VstInt32 index, float value)
    {
        Self(e)->setParameter(index, value);
    }
    static float GetParameterThunk(AEffect* e, VstInt32 index) { return Self(e)->getParameter(index); }
};
