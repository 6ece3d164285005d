// Fuzz target: the Standard MIDI File reader over any bytes. A file that reads is placed in the
// song, exported again and imported once more into a track; nothing may crash, hang, leak or
// read outside its chunk.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "songdb/MidiFile.h"
#include "songdb/Resolution.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        DerivePpqLengths();
        // The start-up mixer, which imported tracks are bound to.
        AllocateMixerTable();
        NewEmptyDocument();
        // The song's lists sit in record slots the leak checker does not scan: dispose them
        // before it runs.
        std::atexit([] {
            DisposeDocumentData();
            DisposeMixerTable();
        });
        ready = true;
    }
    if (ImportMidiBytes(data, size, "fuzz.mid", false, 0) == noErr) {
        std::vector<UInt8> again;
        WriteMidiFileBytes(&again);
        ImportMidiBytes(data, size, "fuzz.mid", true, 385);
        // Each input starts from a new document, without the undo step of the last import.
        DisposeUndoRing();
        DisposeDocumentData();
        NewEmptyDocument();
    }
    return 0;
}
