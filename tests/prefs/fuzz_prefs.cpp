// Fuzz target: the preferences data fork over any bytes. Reading must take the record or leave
// the defaults; nothing may crash, hang or leak, and a record that was taken holds only values
// the Preferences dialog would accept.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/toolbox/MacMemory.h"
#include "shell/MenuCommands.h"
#include "shell/Preferences.h"
#include "shell/SwitchesMenu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ResetPreferenceValues();
    SInt32 read = 0;
    ParsePreferencesBytes(data, static_cast<Size>(size), &read);
    if (read) {
        const UInt32 ring = PrefU16(kPrefMidiInputBuffer);
        if (ring < 64 || ring > 32768 || (ring & (ring - 1)) != 0) std::abort();
        if (PrefU32(kPrefMaxLoopTracks) > 98 || PrefU32(kPrefTracksZoom) == 0) std::abort();
        if (PrefU32(kPrefUndoLevels) < 1 || PrefU32(kPrefUndoLevels) > 2048) std::abort();
        // The switch values taken from the record stay within their menus' choices.
        LoadSwitchOptions();
        if (gQuantizeMode < 1 || gQuantizeMode > 4 || gNoteEditorQuantize > 4 || gZeroCrossingMode > 3) std::abort();
    }
    for (Handle* h : {&gPrefsWindowLayoutBlock, &gPrefsMixerBlock, &gPrefsProgramNameBlock}) {
        DisposeHandle(*h);
        *h = nullptr;
    }
    return 0;
}
