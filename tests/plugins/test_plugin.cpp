// The test suite's own VST 2.x plug-ins, one library per kind (VELTO_TEST_PLUGIN_KIND):
//   1 "Velto Gain": 2 in, 2 out, multiplies by its one parameter (0.5 at start);
//   2 "Velto Synth": 0 in, 2 out, an instrument that plays a square wave while a note is held
//     (at the rate it took while opened and suspended), starting at the note-on's frame, and sends every note it is given back to the host as its
//     MIDI output, an octave higher, at the same frame;
//   3 a shell holding two members;
//   4 crashes in its entry point; 5 never returns from it; 6 exports no entry point;
//   7 "Velto Delay": 2 in, 2 out, plays its input 100 frames late and reports that delay.
// They let the host's tests load, probe and play plug-ins without any plug-in from outside.

#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/vst/VstApi.h"

#define TEST_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kKind = VELTO_TEST_PLUGIN_KIND;

struct TestPlugin {
    AEffect effect{};
    audioMasterCallback host = nullptr;
    float gain = 0.5f;
    // As plug-ins that make their processing when opened and prepare it when resumed: a rate
    // given before the opening, or while resumed, is not taken.
    float sampleRate = 44100.0f;
    bool opened = false;
    bool resumed = false;
    int note = -1;  // the held note, -1 none
    int program = 0;
    // The next block's note changes: frame and note (-1 a note-off), in the order given.
    int pendingCount = 0;
    int pendingFrame[32];
    int pendingNote[32];
    double phase = 0.0;
    // The delay's line: the last kDelay frames of each channel.
    static constexpr int kDelay = 100;
    float line[2][kDelay] = {};
    int lineAt = 0;
};

TestPlugin* Self(AEffect* e) { return static_cast<TestPlugin*>(e->object); }

VstIntPtr Dispatcher(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    TestPlugin* p = Self(e);
    switch (opcode) {
    case effClose:
        delete p;
        return 1;
    case effOpen:
        p->opened = true;
        return 0;
    case effMainsChanged:
        p->resumed = value != 0;
        return 0;
    case effSetSampleRate:
        if (!p->opened || p->resumed) return 0;
        p->sampleRate = opt;
        return 1;
    case effGetPlugCategory:
        return kKind == 3 ? kPlugCategShell : kKind == 2 ? kPlugCategSynth : kPlugCategEffect;
    case effGetVendorString:
        std::snprintf(static_cast<char*>(ptr), kVstMaxVendorStrLen, "Velto Tests");
        return 1;
    case effGetEffectName:
        std::snprintf(static_cast<char*>(ptr), kVstMaxEffectNameLen,
                      kKind == 2 ? "Velto Synth" : kKind == 7 ? "Velto Delay" : "Velto Gain");
        return 1;
    case effGetVendorVersion:
        return 1000;
    case effGetVstVersion:
        return 2400;
    case effCanDo:
        if (kKind != 2 || !ptr) return 0;
        return std::strcmp(static_cast<char*>(ptr), "receiveVstMidiEvent") == 0 ||
                       std::strcmp(static_cast<char*>(ptr), "sendVstMidiEvent") == 0
                   ? 1
                   : 0;
    // The synth has three named programs.
    case effSetProgram:
        if (kKind == 2 && value >= 0 && value < 3) p->program = static_cast<int>(value);
        return 0;
    case effGetProgram:
        return p->program;
    case effGetProgramNameIndexed: {
        static const char* const names[] = {"Warm Pad", "Bright Lead", "Soft pad"};
        if (kKind != 2 || index < 0 || index > 2 || !ptr) return 0;
        std::snprintf(static_cast<char*>(ptr), kVstMaxProgNameLen, "%s", names[index]);
        return 1;
    }
    case effGetParamName:
        std::snprintf(static_cast<char*>(ptr), kVstMaxParamStrLen, "Gain");
        return 1;
    case effGetMidiKeyName: {
        // The synth names a few keys, as a drum instrument would, on every channel but the
        // last: one left empty and one dashed, which a host takes for keys without a drum, and a
        // name that fills the whole buffer without a terminator.
        auto* key = static_cast<MidiKeyName*>(ptr);
        if (kKind != 2 || !key || index == 15) return 0;
        switch (key->thisKeyNumber) {
        case 36: std::snprintf(key->keyName, sizeof key->keyName, "Deep Kick"); return 1;
        case 38: std::snprintf(key->keyName, sizeof key->keyName, "Tight Snare"); return 1;
        case 40: key->keyName[0] = 0; return 1;
        case 42: std::snprintf(key->keyName, sizeof key->keyName, "- spare -"); return 1;
        case 44: std::memset(key->keyName, 'H', sizeof key->keyName); return 1;
        default: return 0;
        }
    }
    case effShellGetNextPlugin: {
        if (kKind != 3) return 0;
        static int next = 0;
        static const char* const names[] = {"Member One", "Member Two"};
        if (next >= 2) return 0;
        std::snprintf(static_cast<char*>(ptr), 64, "%s", names[next]);
        return VstFourCC('V', 't', 'M', static_cast<char>('1' + next++));
    }
    case effProcessEvents: {
        const auto* events = static_cast<const VstEvents*>(ptr);
        for (VstInt32 i = 0; i < events->numEvents; ++i) {
            const VstEvent* ev = events->events[i];
            if (ev->type != kVstMidiType) continue;
            const auto* m = reinterpret_cast<const VstMidiEvent*>(ev);
            const int status = static_cast<unsigned char>(m->midiData[0]) & 0xF0;
            const int velocity = m->midiData[2];
            int note;
            if (status == 0x90 && velocity > 0) note = m->midiData[1];
            else if (status == 0x80 || status == 0x90) note = -1;
            else continue;
            if (p->pendingCount == 32) continue;
            p->pendingFrame[p->pendingCount] = m->deltaFrames;
            p->pendingNote[p->pendingCount++] = note;
        }
        return 1;
    }
    default:
        return 0;
    }
}

// The synth's MIDI output: the block's notes an octave up, sent from inside the processing call
// as instruments send theirs.
void SendNotesBack(TestPlugin* p)
{
    if (kKind != 2 || !p->host || p->pendingCount == 0) return;
    VstMidiEvent out[32]{};
    struct {
        VstInt32 numEvents;
        VstIntPtr reserved;
        VstEvent* events[32];
    } list{};
    int held = p->note;
    for (int i = 0; i < p->pendingCount; ++i) {
        VstMidiEvent& m = out[i];
        m.type = kVstMidiType;
        m.byteSize = sizeof m;
        m.deltaFrames = p->pendingFrame[i];
        if (p->pendingNote[i] >= 0) held = p->pendingNote[i];
        const int key = held;
        m.midiData[0] = static_cast<char>(p->pendingNote[i] >= 0 ? 0x90 : 0x80);
        m.midiData[1] = static_cast<char>(key >= 0 && key + 12 < 128 ? key + 12 : 127);
        m.midiData[2] = static_cast<char>(p->pendingNote[i] >= 0 ? 100 : 0);
        list.events[list.numEvents++] = reinterpret_cast<VstEvent*>(&m);
    }
    p->host(&p->effect, audioMasterProcessEvents, 0, 0, &list, 0.0f);
}

void Process(AEffect* e, float** in, float** out, VstInt32 frames)
{
    TestPlugin* p = Self(e);
    SendNotesBack(p);
    for (VstInt32 f = 0; f < frames; ++f) {
        if (kKind == 2) {
            for (int i = 0; i < p->pendingCount; ++i)
                if (p->pendingFrame[i] == f) p->note = p->pendingNote[i];
            float v = 0.0f;
            if (p->note >= 0) {
                const double hz = 440.0 * std::pow(2.0, (p->note - 69) / 12.0);
                p->phase += hz / p->sampleRate;
                if (p->phase >= 1.0) p->phase -= 1.0;
                v = p->phase < 0.5 ? 0.25f : -0.25f;
            }
            out[0][f] = out[1][f] = v;
        } else if (kKind == 7) {
            for (int c = 0; c < 2; ++c) {
                const float late = p->line[c][p->lineAt];
                p->line[c][p->lineAt] = in[c][f];
                out[c][f] = late;
            }
            p->lineAt = (p->lineAt + 1) % TestPlugin::kDelay;
        } else {
            out[0][f] = in[0][f] * p->gain;
            out[1][f] = in[1][f] * p->gain;
        }
    }
    // A note event past the block's end is kept for no later block.
    p->pendingCount = 0;
}

void SetParameter(AEffect* e, VstInt32, float v) { Self(e)->gain = v; }
float GetParameter(AEffect* e, VstInt32) { return Self(e)->gain; }

}  // namespace

// Kind 6 exports the same function under a name no host looks for.
#if VELTO_TEST_PLUGIN_KIND != 6
#define TEST_PLUGIN_ENTRY VSTPluginMain
#else
#define TEST_PLUGIN_ENTRY VeltoNotAnEntry
#endif
TEST_PLUGIN_EXPORT AEffect* TEST_PLUGIN_ENTRY(audioMasterCallback host)
{
    if (kKind == 4) std::raise(SIGSEGV);
    if (kKind == 5)
        for (;;) pause();
    auto* p = new TestPlugin;
    p->host = host;
    AEffect& e = p->effect;
    e.magic = kEffectMagic;
    e.dispatcher = Dispatcher;
    e.setParameter = SetParameter;
    e.getParameter = GetParameter;
    e.processReplacing = Process;
    e.numPrograms = kKind == 2 ? 3 : 1;
    e.numParams = kKind == 1 ? 1 : 0;
    e.numInputs = kKind == 2 ? 0 : 2;
    e.numOutputs = 2;
    e.flags = effFlagsCanReplacing | (kKind == 2 ? effFlagsIsSynth : 0);
    e.object = p;
    e.uniqueID = kKind == 2 ? VstFourCC('V', 't', 'S', 'y') : kKind == 3 ? VstFourCC('V', 't', 'S', 'h')
                                                                         : VstFourCC('V', 't', 'G', 'n');
    e.version = 1000;
    if (kKind == 7) {
        e.uniqueID = VstFourCC('V', 't', 'D', 'l');
        e.initialDelay = TestPlugin::kDelay;
    }
    // A shell's members are made by the entry once the host names one as current.
    if (kKind == 3 && host) {
        const VstIntPtr current = host(nullptr, audioMasterCurrentId, 0, 0, nullptr, 0.0f);
        if (current) e.uniqueID = static_cast<VstInt32>(current);
    }
    return &e;
}
