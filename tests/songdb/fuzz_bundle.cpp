// Fuzz target: a bundle's song and embedded files over any bytes. The song must read or fail
// cleanly, and unpacking must make only whole files in the audio folder (or none); nothing may
// crash, hang or leak.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "media/AudioFileNames.h"
#include "media/media_services.h"
#include "platform/toolbox/MacFiles.h"
#include "songdb/Bundles.h"
#include "songdb/DocumentFile.h"
#include "songdb/MixerTable.h"
#include "songdb/Resolution.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fs::path folder;
    if (folder.empty()) {
        DerivePpqLengths();
        NewEmptyDocument();
        folder = fs::temp_directory_path() / ("velto-fuzz-bundle-" + std::to_string(getpid()));
        std::atexit([] {
            ClearAudioFileTable();
            DisposeDocumentData();
            DisposeMixerTable();
            std::error_code ec;
            fs::remove_all(folder, ec);
        });
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    NativePathNameToFSSpec(folder.string().c_str(), &gDocAudioFolder, 0);
    gAudioFolder = gDocAudioFolder;
    gReadingBundle = true;
    OpenDocumentMemoryForRead(data, static_cast<Size>(size));
    if (ReadSongBody() == noErr) {
        std::string title;
        ExtractBundle(&title);
        ClearAudioFileTable();
        DisposeDocumentData();
        NewEmptyDocument();
    }
    CloseDocumentFile();
    gReadingBundle = false;
    for (const auto& f : fs::directory_iterator(folder, ec)) fs::remove(f.path(), ec);
    return 0;
}
