// velto-plugin-probe PATH: loads one VST 2.x plug-in library in a process of its own and prints
// what the host needs to list it, one "key value" line each, then "end". The program runs it for
// every new or changed plug-in file, so that a plug-in that crashes or hangs while loading takes
// only this process down. It answers the plug-in's calls like a host that is not playing.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/vst/VstApi.h"

namespace {

VstInt32 gCurrentShellId = 0;
// The answer goes to the stream the program reads; what the plug-in prints goes nowhere.
std::FILE* gAnswer = stdout;

VstIntPtr ProbeHostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    switch (opcode) {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterCurrentId:
        return gCurrentShellId;
    case audioMasterGetSampleRate:
        return 44100;
    case audioMasterGetBlockSize:
        return 512;
    case audioMasterGetVendorString:
        if (ptr) std::snprintf(static_cast<char*>(ptr), kVstMaxVendorStrLen, "Velto");
        return 1;
    case audioMasterGetProductString:
        if (ptr) std::snprintf(static_cast<char*>(ptr), kVstMaxProductStrLen, "Velto");
        return 1;
    default:
        return 0;
    }
}

// A text the plug-in wrote, printed on one line of at most `limit` characters.
void PrintText(const char* key, const char* text, size_t limit)
{
    std::fprintf(gAnswer, "%s ", key);
    for (size_t i = 0; i < limit && text[i]; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::fputc(c < 0x20 || c == 0x7F ? ' ' : c, gAnswer);
    }
    std::fputc('\n', gAnswer);
}

VstIntPtr Dispatch(AEffect* e, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr)
{
    return e->dispatcher(e, opcode, index, value, ptr, 0.0f);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: velto-plugin-probe PATH\n");
        return 2;
    }
    const int answer = dup(STDOUT_FILENO);
    const int quiet = open("/dev/null", O_WRONLY);
    if (answer < 0 || quiet < 0 || dup2(quiet, STDOUT_FILENO) < 0 || !(gAnswer = fdopen(answer, "w"))) return 2;
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(gAnswer, "error load\nend\n");
        std::fflush(gAnswer);
        _exit(1);
    }
    auto entry = reinterpret_cast<VstPluginMainProc>(dlsym(module, "VSTPluginMain"));
    if (!entry) entry = reinterpret_cast<VstPluginMainProc>(dlsym(module, "main"));
    if (!entry) {
        std::fprintf(gAnswer, "error entry\nend\n");
        std::fflush(gAnswer);
        _exit(1);
    }
    AEffect* e = entry(ProbeHostCallback);
    if (!e || e->magic != kEffectMagic || !e->dispatcher) {
        std::fprintf(gAnswer, "error effect\nend\n");
        std::fflush(gAnswer);
        _exit(1);
    }
    Dispatch(e, effOpen);
    std::fprintf(gAnswer, "id %u\n", static_cast<unsigned>(e->uniqueID));
    std::fprintf(gAnswer, "inputs %d\noutputs %d\nflags %d\nparams %d\nprograms %d\n", e->numInputs, e->numOutputs, e->flags,
                e->numParams, e->numPrograms);
    std::fprintf(gAnswer, "replacing %d\n", e->processReplacing ? 1 : 0);
    const VstIntPtr category = Dispatch(e, effGetPlugCategory);
    std::fprintf(gAnswer, "category %ld\n", static_cast<long>(category));
    char text[256];
    std::memset(text, 0, sizeof text);
    if (Dispatch(e, effGetVendorString, 0, 0, text)) PrintText("vendor", text, kVstMaxVendorStrLen - 1);
    std::memset(text, 0, sizeof text);
    if (Dispatch(e, effGetEffectName, 0, 0, text)) PrintText("name", text, kVstMaxEffectNameLen - 1);
    std::fprintf(gAnswer, "vendorVersion %ld\n", static_cast<long>(Dispatch(e, effGetVendorVersion)));
    std::fprintf(gAnswer, "vstVersion %ld\n", static_cast<long>(Dispatch(e, effGetVstVersion)));
    char canDo[] = "receiveVstMidiEvent";
    std::fprintf(gAnswer, "midi %ld\n", static_cast<long>(Dispatch(e, effCanDo, 0, 0, canDo)));
    if (category == kPlugCategShell) {
        // A shell names its members one by one; a shell that never stops is cut at 256.
        for (int n = 0; n < 256; ++n) {
            std::memset(text, 0, sizeof text);
            const VstIntPtr id = Dispatch(e, effShellGetNextPlugin, 0, 0, text);
            if (id == 0) break;
            std::fprintf(gAnswer, "member %ld", static_cast<long>(static_cast<std::uint32_t>(id)));
            PrintText("", text, 63);
        }
    }
    std::fprintf(gAnswer, "end\n");
    std::fflush(gAnswer);
    // The plug-in is not closed: a probe learns, and the process ends here without running the
    // library's clean-up, which some plug-ins do not survive outside a host.
    _exit(0);
}
