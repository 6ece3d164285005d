#pragma once
// Arpeggiator preset files ('MRT '): one or more arpeggiator records, big-endian, the first
// record's byte 18 naming the arpeggiators saved (0: one record, for the shown arpeggiator),
// then, when the first record says so, a block of extra data. Records of the current version are
// 34,900 bytes; older versions (3 to 11) are smaller and are converted on reading. Everything
// read from a file is checked: a record of an unknown version, a pattern count above the
// version's limit (-208), a mask that names more records than the file holds or an extra block
// that runs past its end is refused; every byte field used as a count or an index is brought
// into its range.

#include <vector>

#include "midi/Arpeggiator.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"

struct SaveChoiceContext;

constexpr OSType kArpPresetFileType = FourCharCode("MRT ");
constexpr OSErr kArpPresetDamagedErr = -208;

struct ArpPresetFile {
    UInt8 mask = 0;                    // the arpeggiators the records are for (0: the shown one)
    std::vector<ArpRecord> records;    // in host order, checked
    std::vector<UInt8> extra;          // the extra block (kept, not applied)
};

// The stored layout of a record version: the header's bytes, each pattern's bytes, and the
// patterns a file holds (0: as many as the record's pattern count). False for a version that
// cannot be read (below 3 or above 12).
struct ArpRecordLayout {
    Size header = 0;
    Size pattern = 0;
    int stored = 0;
};
bool ArpLayoutOfVersion(UInt16 version, ArpRecordLayout* out);
// A record of any readable version, in host order (as the song reader's byte-order filter leaves
// it), in the current layout; not yet brought into range (NormalizeArpRecord does that).
// kArpPresetDamagedErr for an unknown version or a record cut short.
OSErr UpgradeArpRecord(const UInt8* bytes, Size size, ArpRecord* out);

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

// Writes the bytes a save dialog's context holds (a std::vector<UInt8>) as an arpeggiator preset
// file at the spec, replacing a file of that name.
OSErr WriteArpPresetBytes(FSSpec* spec, SaveChoiceContext* context);
