#pragma once
// The least of the real-time arpeggiators and the MIDI input ports that the song files need.
// The arpeggiators and the input ports proper replace this file.

#include "platform/toolbox/MacTypes.h"

// The real-time arpeggiators' records, one per slot 0..7 (null for a slot that does not exist;
// each record keeps the layout of its own version, u16 at +0), and the second remote-control
// trigger table that travels with them.
constexpr int kArpeggiatorSlots = 8;
extern Handle gArpeggiatorRecords[kArpeggiatorSlots];
extern Handle gArpeggiatorTriggerTable;
// Takes a record read from a song file into a slot (the slot's old record goes).
void ApplyArpeggiatorRecord(int slot, Handle record);
// The bit set of the slots that exist.
UInt8 ArpeggiatorSlotMask();
// The byte size of an arpeggiator record of a version.
Size ArpeggiatorRecordSize(UInt16 version);
void DisposeArpeggiators();

// The flag byte of each MIDI input port (bits 0 and 1 let input in).
constexpr int kMidiInputPortCount = 16;
extern UInt8 gMidiInputPortFlags[kMidiInputPortCount];
