// Fuzz target: the Standard MIDI File reader over any bytes. A file that reads is placed in the
// song, exported again and imported once more into a track, and made into an arpeggiator pattern
// as a drop on the Keyboard window makes it; nothing may crash, hang, leak or read outside its
// chunk, and the pattern keeps to its ranges.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "midi/ArpPatterns.h"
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
    {
        MidiImportOptions options;
        options.ppq = gPPQ;
        MidiImport import;
        static ArpRecord rec;
        InitializeArpRecord(&rec, gPPQ);
        if (ParseMidiFile(data, size, options, &import) == noErr && ArpPatternFromMidiImport(&rec, import)) {
            const ArpPattern& p = rec.pattern[0];
            if (p.steps < 1 || p.steps > 32 || p.stepLength == 0 || p.swing < 1 || p.swing > 99) std::abort();
            for (const ArpStep& s : p.step)
                if (s.duration == 0 || s.duration == kArpTie || s.duration > kArpLegato) std::abort();
        }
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
