// Fuzz target: selection filter presets ('RSFd' resources of the preferences fork) over any
// bytes, through the preset list, the preset loader and the filter's tests on a note. The input
// is a run of presets, each a name (a length byte and the bytes), a big-endian u16 length and
// the record's bytes as the file holds them. What is left after them is the stored name of the
// preset last used, as raw bytes, which start-up reads back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/ErrorReporter.h"
#include "shell/Preferences.h"
#include "shell/ResourceAccess.h"
#include "shell/UserInterfaceHooks.h"
#include "tests/support/fuzz_prefs.h"
#include "songdb/SelectionFilter.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velto::test::UseScratchPreferencesFolder("fuzz_filter_presets");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ResFileRefNum fork = velto::test::FreshPreferencesFork();
    if (fork == kResFileNotOpened) return 0;
    ResID id = 128;
    size_t at = 0;
    while (at < size && id < 160) {
        Str255 name;
        name[0] = static_cast<UInt8>(std::min<size_t>(data[at], size - at - 1));
        std::memcpy(name + 1, data + at + 1, name[0]);
        at += 1 + name[0];
        if (at + 2 > size) break;
        size_t length = static_cast<size_t>(data[at] << 8 | data[at + 1]);
        at += 2;
        if (length > size - at) length = size - at;
        if (Handle h = NewHandle(static_cast<Size>(length))) {
            if (length) std::memcpy(*h, data + at, length);
            AddResource(h, FourCharCode("RSFd"), id++, name);
        }
        at += length;
    }
    if (at < size)
        if (Handle last = NewHandle(static_cast<Size>(size - at))) {
            std::memcpy(*last, data + at, size - at);
            AddResource(last, FourCharCode("STR "), 523, nullptr);
        }
    CloseResFile(fork);
    LoadLastFilterPreset();

    for (const std::string& name : FilterPresetNames()) {
        if (!ChooseFilterPreset(name)) continue;
        SeqEvent note{};
        note.tick = 1 + static_cast<UInt32>(size);
        note.status = 0x90;
        note.data[0] = 60;
        note.data[1] = 64;
        SelectionFilterAccepts(&note);
        PatternMarkAt(static_cast<SInt32>(size));
    }
    ClosePrefsFiles();
    if (gSelectionFilterPattern) DisposeHandle(gSelectionFilterPattern);
    gSelectionFilterPattern = nullptr;
    gLastFilterPreset.clear();
    return 0;
}
