// Fuzz target: the records of the preferences fork that start-up reads, over any bytes, through
// the readers start-up runs: the Setup record ('BMID' 128), the MIDI setup (144), the two values
// of the Preferences dialog (150 and 153), the known files (161), the window placements (193) and
// the Keyboard window's settings (23), the MP3 export's tag texts (154) and the movie export's
// settings (152).
// The input is a run of records, each a selector byte (the record's id by its place in that
// list), a big-endian u16 length and the bytes; the target writes them into a preferences fork
// in a scratch folder and starts the readers on it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "media/MovieExportSettings.h"
#include "midi/MidiDevices.h"
#include "midi/keyboard/KeyboardSettings.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/AppInit.h"
#include "shell/ExportTags.h"
#include "shell/Preferences.h"
#include "shell/ResourceAccess.h"
#include "shell/Startup.h"
#include "shell/UserInterfaceHooks.h"
#include "tests/support/fuzz_prefs.h"
#include "shell/PreferencesDialog.h"
#include "songdb/KnownFiles.h"
#include "songdb/WindowPlacements.h"

namespace {

constexpr ResID kRecords[] = {128, 144, 150, 153, 161, 193, 23, 154, 152};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velto::test::UseScratchPreferencesFolder("fuzz_prefs_records");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ResFileRefNum fork = velto::test::FreshPreferencesFork();
    if (fork == kResFileNotOpened) return 0;
    bool added[sizeof kRecords / sizeof kRecords[0]] = {};
    for (size_t at = 0; at + 3 <= size;) {
        const size_t which = data[at] % (sizeof kRecords / sizeof kRecords[0]);
        size_t length = static_cast<size_t>(data[at + 1] << 8 | data[at + 2]);
        at += 3;
        if (length > size - at) length = size - at;
        if (!added[which]) {
            Handle h = NewHandle(static_cast<Size>(length));
            if (h) {
                if (length) std::memcpy(*h, data + at, length);
                AddResource(h, FourCharCode("BMID"), kRecords[which], nullptr);
                added[which] = true;
            }
        }
        at += length;
    }
    CloseResFile(fork);

    ApplySetupRecord();
    ReadMidiSetupResource();
    UInt8 placement[8];
    UInt8 layout = 0;
    ReadWindowPlacements(placement, &layout);
    ReadStartupPreferenceRecords();
    // Settings taken in are in range: written out and read back, they stay the same.
    KeyboardSettings keyboard;
    if (ReadKeyboardSettings(&keyboard)) {
        const std::vector<UInt8> bytes = EncodeKeyboardSettings(keyboard);
        KeyboardSettings again;
        if (!DecodeKeyboardSettings(bytes.data(), bytes.size(), &again) || !(again == keyboard)) std::abort();
    }
    // The movie export's settings taken in are in range: written out they read back the same.
    if (gStartupBmid152 && *gStartupBmid152) {
        const MovieExportSettings m = DecodeMovieExportSettings(reinterpret_cast<const UInt8*>(*gStartupBmid152),
                                                                static_cast<size_t>(GetHandleSize(gStartupBmid152)));
        const std::vector<UInt8> movieBytes = EncodeMovieExportSettings(m);
        if (!(DecodeMovieExportSettings(movieBytes.data(), movieBytes.size()) == m)) std::abort();
    }
    // The tag texts read are the texts written again.
    const ExportTagTexts tags = ReadExportTags();
    const std::vector<UInt8> tagBytes = EncodeExportTags(tags);
    if (!(DecodeExportTags(tagBytes.data(), tagBytes.size()) == tags)) std::abort();
    ClosePrefsFiles();
    ForgetKnownFiles();
    DisposeHandle(gAlternateAudioPath);
    gAlternateAudioPath = nullptr;
    return 0;
}
