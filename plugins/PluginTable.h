#pragma once
// The document's table of live plug-in instruments: one 80-byte entry per instrument slot, so that
// the tracks that play into an instrument (output port kind 20, port = the entry's id) keep
// naming it while slots move, so that songs can name the instruments their tracks play into and
// so that port menus can list them. Ids run from 1 to 253; 254 is the metronome's.
//
// The table lives in the song header's plug-in table slot, in machine order; the song file holds
// it big-endian (SwapPluginTable). The run-time links of an entry (its first instance and its
// live input ring) are kept beside the table, by id, never in the stored bytes.

#include <atomic>

#include "platform/toolbox/MacTypes.h"
#include "platform/vst/VstApi.h"

struct PluginInstance;
struct TrackRecord;

struct PluginTableEntry {
    UInt8 name[32];       // 0: length-prefixed, at most 31 characters
    UInt32 portKind;      // 32: always 20
    SInt32 id;            // 36: 1..253, 254 the metronome; 0 or less a free entry
    SInt32 owner;         // 40: mixer channel - main channel count (0 or more), negative a main channel or track
    UInt16 flags;         // 44: bit 0 gone
    UInt16 trackIndex;    // 46: the owning track record's index in its section
    UInt32 reserved48;    // 48
    UInt16 useCount;      // 52
    UInt16 subSection;    // 54
    UInt32 reserved56;    // 56
    UInt16 sectionId;     // 60: 0xFFFF when none
    UInt8 subReference;   // 62
    UInt8 mainChannel;    // 63: the owning main mixer channel + 1, 0 a track's own instrument or a bus
    UInt32 runRing;       // 64: run time (0 in the file)
    UInt32 reserved68;    // 68
    UInt32 runInstance;   // 72: run time (0 in the file)
    UInt32 reserved76;    // 76
};
static_assert(sizeof(PluginTableEntry) == 80);

constexpr UInt16 kPluginEntryGone = 0x0001;
constexpr SInt32 kMetronomePluginId = 254;
constexpr UInt32 kPluginPortKind = 20;

extern SInt32 gPluginTableCount;
// Whether port menus list the metronome's entry.
extern bool gShowMetronomeEntry;

// The live input ring of an instrument: events put by the user-interface and MIDI threads, taken
// by the render thread, each side under the interlocked lock word.
struct LiveEventRing {
    std::atomic<SInt32> lock{0};
    VstMidiEvent events[256]{};
    UInt32 ticks[256]{};   // the tick each event was played at while the transport ran; 0 live
    UInt64 stamps[256]{};  // when each event was put, on the steady clock (nanoseconds)
    UInt8 write = 0;
    UInt8 read = 0;
};

// The steady clock in nanoseconds, as the rings stamp their events.
UInt64 LiveEventClockNs();

// What owns a slot being registered: a track's own instrument (track set, channelIndex -1) or a
// mixer channel's chain.
struct PluginSlotOwner {
    TrackRecord* track = nullptr;
    SInt32 channelIndex = -1;
    UInt16 sectionId = 0xFFFF;
    UInt16 trackIndex = 0;
};

// Adds or updates the entry of a chain (head = its first instance). *id: the id asked for (0 or
// less: any); the id given. -50 for a null chain, a memory error when the table cannot grow.
OSErr RegisterPluginInstance(PluginInstance* head, SInt32* id, const PluginSlotOwner& owner);
// Marks every entry gone and registers every live track instrument of the song again.
void RebuildPluginTable();
extern UInt32 gPluginTableRebuilds;

PluginTableEntry* PluginTableEntryAt(SInt32 index);
PluginTableEntry* FindPluginTableEntry(const PluginInstance* instance);
PluginTableEntry* FindPluginTableEntryById(SInt32 id, UInt16 excludedFlags);
PluginInstance* FindPluginInstanceById(SInt32 id);
LiveEventRing* FindPluginRingById(SInt32 id);
PluginTableEntry* FindPluginTableEntryByOwner(SInt32 owner);

void MarkEntriesOfInstanceGone(const PluginInstance* instance);
void MarkUnusedEntriesGone();
void ClearEntryRings();

// The port menus' view of the table: the number of entries, the id of the n-th (0-based), the
// name of port (20, id) as a C text ("[name]" when the entry is gone, empty when there is none),
// and the id of a live entry named as entry `id` (0 none).
SInt32 CountPluginTableEntries(bool includeMetronome);
SInt32 NthPluginTableId(SInt32 n, bool includeMetronome);
void PluginPortName(UInt8 kind, SInt32 id, char* out, size_t size);
SInt32 SameNameEntryId(SInt32 id);

// Puts an event into one instrument's ring (id 0: into every live instrument's); a full ring
// drops it. The render thread's side: takes the waiting events (at most max) without waiting for
// the lock; the number taken.
// `tick` is the tick the event was played at (0: a live event, placed in the next block by when
// it came); `stampNs` when it came (0: now, LiveEventClockNs).
void QueueLiveEvent(SInt32 id, UInt8 status, UInt8 data1, UInt8 data2, bool realtime, UInt32 tick = 0,
                    UInt64 stampNs = 0);
SInt32 TakeLiveEvents(LiveEventRing* ring, VstMidiEvent* out, SInt32 max);
// The render thread's side with the ticks: takes, in order, the events that are live or due
// before `dueBefore` (and those played so far ahead of it, at or after `staleFrom`, that the
// play must have jumped back since); it stops at the first event still to come. *ticks gets each
// one's tick and *stamps (when given) when it came.
SInt32 TakeDueLiveEvents(LiveEventRing* ring, VstMidiEvent* out, UInt32* ticks, UInt64* stamps, SInt32 max,
                         double dueBefore, double staleFrom);

// The send routine of port kind 20: the message goes into the ring of the instrument whose id
// is the port, stamped with the tick the transport plays while it runs.
struct MidiMessage;
void SendToPluginPort(MidiMessage* message, UInt8 port);

// After the table was rebuilt without some instruments (their tracks or sections went, an undo
// took them back): a track of the current section that plays into an id the table no longer
// has (on its own port or through its first mixer layer) plays nowhere ("Off") until it is
// given an output, rather than into whatever instrument takes that id next.
void UpdatePluginOutputRouting();

// The table in file order and back (big-endian fields, run-time words cleared); `count` entries.
void SwapPluginTable(UInt8* bytes, Size size, bool toFile);
// After a document was read: the run-time links cleared and the count taken from the handle.
void ReadPluginTable();
// After a song's plug-ins were made: the entries whose plug-in is not there are gone.
void MarkEntriesWithoutInstanceGone();
void DisposePluginTable();
