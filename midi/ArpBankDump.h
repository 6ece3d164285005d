#pragma once
// A received bank dump of real-time arpeggiator patterns (a System Exclusive message) turned
// into arpeggiator presets: one preset per pattern record of the dump, a record longer than 32
// steps split into chained patterns of 16 steps.

#include <string>
#include <vector>

#include "midi/Arpeggiator.h"
#include "platform/toolbox/MacTypes.h"

// Whether a message (F0 ... F7) is such a dump: more than 373 bytes, and after F0 the bytes
// 0x42, 0x3n, 0x50, 0x69.
bool IsArpBankDump(const std::vector<UInt8>& message);

// Bytes in 7-bit MIDI form unpacked: each group of 8 bytes gives 7, the first byte of the group
// holding the high bit of the following ones (bit j for byte j).
std::vector<UInt8> UnpackMidiBytes(const UInt8* bytes, size_t count);

struct ArpDumpPreset {
    std::string name;  // the record's name, trailing spaces removed, with ".MRT"
    ArpRecord record;
};
// The presets of a dump message (F0 ... F7) for a song at `ppq`: records without steps are
// passed over, and a record of more than 48 steps (or one cut short) ends the list.
std::vector<ArpDumpPreset> ConvertArpBankDump(const std::vector<UInt8>& message, SInt32 ppq);

// Writes the presets: the first through the Save dialog under its name, the others into the
// same folder under a progress window whose Stop ends the run. The result of the first failed
// or cancelled write, else noErr.
OSErr SaveArpBankDump(const std::vector<ArpDumpPreset>& presets);
