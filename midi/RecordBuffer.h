#pragma once
// The record buffer of a MIDI input port and its byte-stream parser: bytes with their ticks
// (a Standard MIDI File track's data, or what an input port receives while recording) become
// recorded events, running status and SysEx included, note-ons held until their note-off pairs
// them into notes; at the end the buffer becomes a plain event list.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/toolbox/MacTypes.h"

// The record criteria (bit n lets class n in): 0 notes, 1 poly pressure, 2 controllers,
// 3 program changes, 4 channel aftertouch, 5 pitch bend, 6 tempo changes, 7 modulation wheel,
// 8 system exclusive.
extern UInt32 gRecordFlags;
constexpr UInt32 kRecordAllClasses = 0x1FF;

constexpr OSErr kRecordBufferInUseErr = -209;

// Gives the port an empty record buffer, with room for about `expected` bytes of events; -209
// when it has one, or the memory error.
OSErr AllocateRecordBuffer(UInt32 port, UInt32 expected = 0);
// Resets the port's parser (no running status, no open SysEx) and empties its buffer.
void StartRecordBuffer(UInt32 port);
// Feeds one byte with its tick. True when the byte completed a channel or system common
// message (a SysEx message completes at its F7). A full buffer drops what does not fit and
// flags the port's overflow.
bool ParseMidiInputBytes(UInt8 byte, UInt32 port, SInt32 tick);
// Feeds bytes in order, each with the tick, until one completes a message (as
// ParseMidiInputBytes would say) or they run out; gives how many it took.
size_t ParseMidiInputRun(const UInt8* bytes, size_t count, UInt32 port, SInt32 tick);
// The parser's running status (0 when none), and whether a SysEx message is open.
UInt8 ParserRunningStatus(UInt32 port);
bool IsSysExOpen(UInt32 port);
// Closes the buffer: an open SysEx message is closed, held notes become notes that end at
// endTick (release velocity 64), and the events become a plain event list closed by its end
// marker, handed to the caller in *list. The port keeps no buffer afterwards.
OSErr FinishRecordBuffer(UInt32 port, SInt32 endTick, Handle* list);
// The notes held in the buffer now (note-ons still waiting for their note-off).
struct HeldRecordNote {
    SInt32 tick;
    UInt8 channel;
    UInt8 key;
};
std::vector<HeldRecordNote> HeldRecordNotes(UInt32 port);
bool IsRecordNoteHeld(UInt32 port, UInt8 channel, UInt8 key);
// Drops the port's buffer without a result.
void ReleaseRecordBuffer(UInt32 port);
// Whether the port's buffer ran out of memory since it was allocated.
bool RecordBufferOverflowed(UInt32 port);


// ---- SysEx of a record input ------------------------------------------------------------------
// A record input's SysEx arrives in the device layer's long buffers, apart from its other
// messages; while a recording takes SysEx, the input's port collects each complete message with
// the tick it began at, for the take to pick up.

struct RecordedSysEx {
    SInt32 tick = 0;
    std::vector<UInt8> data;  // the message after its F0, through its F7
    std::string name;         // the event's name (a mixer control's move names the control)
};

// Opened by the recording for the port of record input `slot`: complete messages of up to
// `capacity` bytes together are kept. 0 closes it and drops what was not taken.
void SetSysExRecordCapacity(UInt32 slot, UInt32 capacity);
// 0 when the port of this record input collects no SysEx now.
UInt32 SysExRecordCapacity(UInt32 slot);
// A message that did not fit: flagged until the port is opened again.
void FlagSysExOverflow(UInt32 slot);
bool SysExOverflowed(UInt32 slot);
// Called by the device layer's input thread for each complete message.
void RecordSysExMessage(UInt32 slot, SInt32 tick, const UInt8* data, UInt32 length);
// The messages recorded since the last call, in order.
std::vector<RecordedSysEx> TakeRecordedSysEx(UInt32 slot);
