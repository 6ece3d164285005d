// Fuzz target: the song file reader over any bytes. Reading must fail cleanly or give a song
// that saves again; nothing may crash, hang or leak.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "songdb/Resolution.h"
#include "songdb/SongFile.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        DerivePpqLengths();
        NewEmptyDocument();
        // The song's lists sit in record slots the leak checker does not scan: dispose them
        // before it runs.
        std::atexit([] {
            DisposeDocumentData();
            DisposeMixerTable();
        });
        ready = true;
    }
    if (ReadSongFromMemory(data, static_cast<Size>(size)) == noErr) {
        std::vector<UInt8> again;
        SaveSongToMemory(&again);
        DisposeDocumentData();
        NewEmptyDocument();
    }
    return 0;
}
