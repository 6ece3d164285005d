#pragma once
// Arpeggiator preset files ('MRT '): one or more 34,900-byte arpeggiator records, big-endian,
// the first record's byte 18 naming the arpeggiators saved (0: one record, for the shown
// arpeggiator), then, when the first record says so, a block of extra data. Everything read
// from a file is checked: a record of another size or version, a pattern count above 32, a mask
// that names more records than the file holds or an extra block that runs past its end is
// refused; every byte field used as a count or an index is brought into its range.

#include <vector>

#include "midi/Arpeggiator.h"
#include "platform/toolbox/MacTypes.h"

constexpr OSType kArpPresetFileType = FourCharCode("MRT ");
constexpr OSErr kArpPresetDamagedErr = -208;

struct ArpPresetFile {
    UInt8 mask = 0;                    // the arpeggiators the records are for (0: the shown one)
    std::vector<ArpRecord> records;    // in host order, checked
    std::vector<UInt8> extra;          // the extra block (kept, not applied)
};

// Reads a preset file's bytes. noErr, or kArpPresetDamagedErr with nothing read.
OSErr ParseArpPreset(const UInt8* bytes, size_t size, ArpPresetFile* out);
// The bytes of a preset file holding these records (mask 0 for one record of the shown one).
std::vector<UInt8> BuildArpPreset(const std::vector<const ArpRecord*>& records, UInt8 mask);
// Brings every field of a record read from outside into its range, for a song at `ppq`.
void NormalizeArpRecord(ArpRecord* r, SInt32 ppq);

// Puts what a file holds into the arpeggiators (the shown one for mask 0), under the engine lock.
void InstallArpPreset(const ArpPresetFile& file, int shownSlot);

// The Keyboard window's "Open Preset..." and "Save Preset As..": the file dialogs, then the file.
OSErr OpenArpPresetFile(int shownSlot);
// The Keyboard window's preset arrows: the preset file before (direction < 0) or after the one
// last opened or saved, by name in its folder (round at the ends). noErr and nothing done when
// no preset was opened or saved yet.
OSErr StepArpPresetFile(int shownSlot, int direction);
OSErr SaveArpPresetFile();
