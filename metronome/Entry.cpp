// The library's entry point. Hosts look for "VSTPluginMain"; older ones look for "main", which
// is the same function under a second name (a C++ function cannot be called main, so the name
// is given to the symbol).

#include "metronome/MetronomePlugin.h"

#include <new>

#define METRONOME_EXPORT extern "C" __attribute__((visibility("default")))

METRONOME_EXPORT AEffect* VSTPluginMain(audioMasterCallback audioMaster)
{
    // A host that does not answer its VST version gets no plug-in.
    if (!audioMaster || audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    try {
        return (new metronome::MetronomePlugin(audioMaster))->getAeffect();
    } catch (...) {
        return nullptr;
    }
}

METRONOME_EXPORT AEffect* MetronomeMainAlias(audioMasterCallback audioMaster)
    __asm__("main") __attribute__((alias("VSTPluginMain")));
