/*
 * Plays one of two preloaded clicks as a single mono voice. Clicks are loaded on resume or when
 * the sample rate changes; processEvents then only sets the shared voice state, and
 * processReplacing consumes it, so a block's events have to arrive before the block is rendered.
 * The voice points into the loaded samples without owning them, so freeing them must also clear
 * the voice. A click that could not be loaded leaves its slot null with length 0, and its notes
 * are silent.
 */
#include "metronome/MetronomePlugin.h"

#include <cstring>
#include <new>

namespace metronome {

namespace {

const char* const kClickNames[2] = {"MBeat.aif", "MBar.aif"};

}  // namespace

MetronomePlugin::MetronomePlugin(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, 1, 0)
{
    // The base class is told of one program and no parameters. The array must exist before a name
    // call, as those index it with curProgram_.
    programs_ = new MetronomeProgram[1];
    CopyText(programs_[0].name, "None", sizeof programs_[0].name);
    setProgram(0);
    if (audioMaster) {
        setNumInputs(0);
        setNumOutputs(1);
        canProcessReplacing();
        isSynth();
        setUniqueID(kMetronomeId);
    }
    ResetClicks();
}

MetronomePlugin::~MetronomePlugin()
{
    FreeClicks();
    delete[] programs_;
}

// Clears the pointers without freeing them, so it suits only the constructor. Once clicks are
// loaded, FreeClicks has to be used or their blocks leak.
void MetronomePlugin::ResetClicks()
{
    convertedRate_ = 44100.0f;
    playing_ = false;
    pendingOffset_ = 0;
    playPosition_ = 0;
    currentClickData_ = nullptr;
    currentClickLength_ = 0;
    for (int i = 0; i < 2; ++i) {
        clickSamples_[i] = nullptr;
        clickFrames_[i] = 0;
        clickDataOffsets_[i] = 0;
    }
}

void MetronomePlugin::FreeClicks()
{
    // This pointer may refer to one of the blocks deleted below. With the length at 0, rendering
    // ends the voice before it reads the pointer.
    currentClickData_ = nullptr;
    currentClickLength_ = 0;
    for (int i = 0; i < 2; ++i) {
        delete[] clickSamples_[i];
        clickSamples_[i] = nullptr;
        clickFrames_[i] = 0;
    }
}

// ---- Requests ----

void MetronomePlugin::resume()
{
    // Repeated resumes cost little: LoadClicks returns at once while the beat click is loaded.
    LoadClicks();
}

void MetronomePlugin::setSampleRate(float sampleRate)
{
    // The base class must have the new rate first, because LoadClick converts to what
    // getSampleRate returns.
    AudioEffectX::setSampleRate(sampleRate);
    // convertedRate_ starts at 44100, so a first call with that rate loads nothing and leaves the
    // loading to resume.
    if (sampleRate != convertedRate_) {
        playing_ = false;
        FreeClicks();
        LoadClicks();
    }
}

void MetronomePlugin::setProgramName(const char* name)
{
    CopyText(programs_[curProgram_].name, name, sizeof programs_[curProgram_].name);
}

void MetronomePlugin::getProgramName(char* name)
{
    CopyText(name, programs_[curProgram_].name, kVstMaxProgNameLen);
}

bool MetronomePlugin::getEffectName(char* name)
{
    CopyText(name, "Metronome", kVstMaxEffectNameLen);
    return true;
}

bool MetronomePlugin::getVendorString(char* text)
{
    CopyText(text, "Orsel Technology", kVstMaxVendorStrLen);
    return true;
}

bool MetronomePlugin::getProductString(char* text)
{
    CopyText(text, "Metronome", kVstMaxProductStrLen);
    return true;
}

VstInt32 MetronomePlugin::canDo(const char* text)
{
    // By VST convention 1 means yes and -1 means no; null and unknown questions get the no.
    if (text && (std::strcmp(text, "receiveVstEvents") == 0 ||
                 std::strcmp(text, "receiveVstMidiEvent") == 0))
        return 1;
    return -1;
}

// ---- Loading the clicks ----

OSErr MetronomePlugin::LoadClicks()
{
    // A loaded beat click stands for the whole set, so a second call leaves alone blocks that the
    // voice may be playing.
    if (clickSamples_[kBeatClick])
        return kFileNotFoundErr;
    const char* folder = getDirectory();
    if (!folder || !folder[0])
        return kFileNotFoundErr;
    // The bounded count stops at 260, and a folder that long then fails the fit test below.
    const std::size_t folderLength = strnlen(folder, kPathBufferSize);
    const bool addSeparator = folder[folderLength - 1] != '/';

    OSErr err = noErr;
    for (int index = 0; index < 2; ++index) {
        // A path that does not fit the buffer is refused, never cut to some other file's name.
        char path[kPathBufferSize];
        const std::size_t nameLength = std::strlen(kClickNames[index]);
        // Equality is refused to leave room for the terminator. "MBeat.aif" has 9 characters, so
        // with a separator a folder of 249 fits (259 in all) and one of 250 does not.
        if (folderLength + (addSeparator ? 1 : 0) + nameLength >= sizeof path)
            return kBadNameErr;
        std::memcpy(path, folder, folderLength);
        std::size_t at = folderLength;
        if (addSeparator)
            path[at++] = '/';
        std::memcpy(path + at, kClickNames[index], nameLength + 1);

        // Without the beat click the bar click is not tried either.
        ClickFile file;
        err = file.Open(path);
        if (err != noErr)
            return err;
        err = LoadClick(index, file);
        // Only lack of memory ends the loop here. A beat click of the wrong format still lets the
        // bar click load, and the result is then that of the last click tried.
        if (err == kMemFullErr)
            return err;
    }
    return err;
}

OSErr MetronomePlugin::LoadClick(int index, ClickFile& file)
{
    ClickFormat format;
    OSErr err = ReadClickChunks(file, format);
    // A filled slot is kept, since overwriting its pointer would lose the block.
    if (err != noErr || clickSamples_[index])
        return err;
    // Only what the conversion can read is loaded: one channel of 16-bit samples, every one of
    // them inside the file. Anything else is refused rather than read past its end.
    err = CheckClickFormat(format, file.Size());
    if (err != noErr)
        return err;
    fileSampleRate_ = static_cast<float>(format.sampleRate);
    clickDataOffsets_[index] = format.dataOffset;

    const std::size_t bytes = std::size_t{format.frames} * 2;
    unsigned char* raw = new (std::nothrow) unsigned char[bytes]();
    if (!raw)
        return kMemFullErr;
    err = file.SetPos(format.dataOffset);
    if (err == noErr)
        err = file.Read(raw, bytes);
    if (err == noErr) {
        // Records the rate these samples are made for, which setSampleRate compares to decide on a
        // reload.
        convertedRate_ = getSampleRate();
        UInt32 frames = 0;
        clickSamples_[index] = ConvertClick(raw, format.frames, fileSampleRate_, convertedRate_,
                                            &frames);
        clickFrames_[index] = clickSamples_[index] ? frames : 0;
    }
    delete[] raw;
    return err;
}

// ---- Events and rendering ----

VstInt32 MetronomePlugin::processEvents(VstEvents* events)
{
    if (!events)
        return 1;
    for (VstInt32 i = 0; i < events->numEvents; ++i) {
        const VstEvent* event = events->events[i];
        // The type has to be tested before the cast below, as other event types have a different
        // layout.
        if (!event || event->type != kVstMidiType)
            continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        const auto* data = reinterpret_cast<const unsigned char*>(midi->midiData);
        const int status = data[0] & 0xF0;
        if (status == 0x90 || status == 0x80) {
            const int note = data[1] & 0x7F;
            // A note-on with velocity 0 counts as a note-off, as MIDI has it.
            const int velocity = status == 0x90 ? data[2] & 0x7F : 0;
            // The release of the sounding note is ignored, so a click rings to its end however
            // short the note is.
            if (velocity == 0 && note == currentNote_)
                continue;
            // Any other note starts its click; a note-off of another note starts it at gain 0,
            // which silences the click that sounds. A click that is not loaded plays as silence.
            playPosition_ = 0;
            const int index = note < kBarNoteLimit ? kBarClick : kBeatClick;
            currentClickData_ = clickSamples_[index];
            currentClickLength_ = clickSamples_[index] ? clickFrames_[index] : 0;
            currentNote_ = note;
            // There is one voice and one offset, so of several notes in a block the last replaces
            // the earlier ones.
            pendingOffset_ = midi->deltaFrames;
            gain_ = static_cast<float>(velocity) / 127.0f;
            playing_ = true;
        } else if (status == 0xB0 && (data[1] & 0x7F) == 126) {
            // Controller 126 is the Mono On mode message, which in MIDI also turns all notes off.
            playing_ = false;
        }
    }
    return 1;
}

void MetronomePlugin::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames)
{
    if (!outputs || !outputs[0] || sampleFrames <= 0)
        return;
    float* out = outputs[0];
    VstInt32 frame = 0;
    if (playing_ && pendingOffset_ >= 0) {
        // In a 64-frame block, offset 10 gives ten silent frames before the click, while offset 64
        // or more starts it at frame 0.
        const VstInt32 offset = pendingOffset_ >= sampleFrames ? 0 : pendingOffset_;
        for (; frame < offset; ++frame)
            out[frame] = 0;
        // Without this, each following block would open with the same silence in the middle of the
        // click.
        pendingOffset_ = 0;
    }
    while (frame < sampleFrames && playing_) {
        // Testing the length before the read keeps a null click from being touched. This branch
        // writes no frame; the loop ends and the silence below fills the rest.
        if (static_cast<UInt32>(playPosition_) >= currentClickLength_) {
            playing_ = false;
            playPosition_ = 0;
        } else {
            out[frame++] = currentClickData_[playPosition_++] * gain_;
        }
    }
    for (; frame < sampleFrames; ++frame)
        out[frame] = 0;
}

}  // namespace metronome
