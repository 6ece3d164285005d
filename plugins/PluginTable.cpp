// The document's plug-in table: registration, ids, lookups, the port menus' names, the live
// input rings and the table's file form.

#include "plugins/PluginTable.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "midi/MidiMessages.h"
#include "midi/PortMenu.h"
#include "midi/Scheduler.h"
#include "platform/toolbox/MacMemory.h"
#include "plugins/MetronomeHost.h"
#include "plugins/PluginChains.h"
#include "plugins/PluginDatabase.h"
#include "plugins/PluginInstance.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"

SInt32 gPluginTableCount = 0;
UInt32 gPluginTableRebuilds = 0;
// While true, counting and numbering include the metronome's entry whatever the caller asked for.
bool gShowMetronomeEntry = false;

namespace {

// Run-time links by id (0..255): the first instance of the entry's slot and its input ring.
PluginInstance* gEntryInstance[256] = {};
// Made on first use and kept when an entry goes or the table is disposed, so a pointer to a ring
// stays valid.
std::unique_ptr<LiveEventRing> gEntryRing[256];

Handle Table() { return gSongHeader.pluginTable.get(); }

// The pointer leads into the handle's block, and resizing the handle may move that block: fetch it
// again after any SetHandleSize.
PluginTableEntry* Entries()
{
    Handle h = Table();
    return h && *h ? reinterpret_cast<PluginTableEntry*>(*h) : nullptr;
}

SInt32 HandleCount()
{
    Handle h = Table();
    // The division drops an incomplete entry at the end of the block.
    return h ? static_cast<SInt32>(GetHandleSize(h) / static_cast<Size>(sizeof(PluginTableEntry))) : 0;
}

// The entries in the table's handle (none once the document that held it went).
SInt32 Count() { return Entries() ? std::min(gPluginTableCount, HandleCount()) : 0; }

// Gone entries hold their ids too, so a new instrument does not silently take over a number that
// tracks may still name.
bool IdTaken(SInt32 id)
{
    PluginTableEntry* e = Entries();
    for (SInt32 i = 0; i < Count(); ++i)
        if (e[i].id == id) return true;
    return false;
}

void SetName(PluginTableEntry* e, const std::string& text)
{
    const size_t n = std::min<size_t>(text.size(), 31);
    // Cleared first, so that no remains of a longer old name stay behind the new one. The name is
    // a length byte followed by up to 31 bytes.
    std::memset(e->name, 0, sizeof e->name);
    e->name[0] = static_cast<UInt8>(n);
    std::memcpy(e->name + 1, text.data(), n);
}

std::string NameOf(const PluginTableEntry* e)
{
    // The length is capped because an entry read from a song can carry a larger length byte.
    return std::string(reinterpret_cast<const char*>(e->name + 1), std::min<UInt8>(e->name[0], 31));
}

// The display name of a chain's entry: its first instrument's database name, else "--".
std::string ChainName(PluginInstance* head)
{
    for (PluginInstance* p = head; p; p = p->next)
        if (const PluginInfo* info = GetPluginInfo(p); info && (info->capabilities & kPluginInstrument))
            return PluginInfoName(info);
    return "--";
}

// The name made unique against every entry's: "Name 2", "Name 3", ...
std::string UniqueName(const std::string& base)
{
    std::string name = base.substr(0, 31);
    for (int n = 2;; ++n) {
        bool clash = false;
        PluginTableEntry* e = Entries();
        for (SInt32 i = 0; i < Count() && !clash; ++i) clash = NameOf(&e[i]) == name;
        if (!clash) return name;
        const std::string suffix = " " + std::to_string(n);
        // The base gives way to the suffix so that the whole fits in 31 bytes: with " 2", a base
        // of 31 characters keeps its first 29.
        name = base.substr(0, 31 - suffix.size()) + suffix;
    }
}

LiveEventRing* RingFor(SInt32 id)
{
    if (id < 0 || id > 255) return nullptr;
    if (!gEntryRing[id]) gEntryRing[id] = std::make_unique<LiveEventRing>();
    return gEntryRing[id].get();
}

// Converts one field in place between the machine's byte order and the file's, high byte first:
// 0x1234 is written as 12 34. Shifts make this right on either kind of machine, and memcpy allows
// for an unaligned field.
void Put16(UInt8* p, bool toFile)
{
    UInt16 v;
    std::memcpy(&v, p, 2);
    if (toFile) {
        p[0] = static_cast<UInt8>(v >> 8);
        p[1] = static_cast<UInt8>(v);
    } else {
        v = static_cast<UInt16>(p[0] << 8 | p[1]);
        std::memcpy(p, &v, 2);
    }
}

void Put32(UInt8* p, bool toFile)
{
    UInt32 v;
    std::memcpy(&v, p, 4);
    if (toFile) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<UInt8>(v >> (24 - 8 * i));
    } else {
        // The bytes are widened before the shift, since a byte of 128 or more shifted by 24 would
        // overflow an int.
        v = static_cast<UInt32>(p[0]) << 24 | static_cast<UInt32>(p[1]) << 16 | static_cast<UInt32>(p[2]) << 8 | p[3];
        std::memcpy(p, &v, 4);
    }
}

}  // namespace

PluginTableEntry* PluginTableEntryAt(SInt32 index)
{
    return index >= 0 && index < gPluginTableCount ? &Entries()[index] : nullptr;
}

// Finds or makes the entry for a chain, writes the owner into it and links the chain to it. The id
// goes both ways: the caller passes the one it would like, or 0, and gets back the one in use.
OSErr RegisterPluginInstance(PluginInstance* head, SInt32* id, const PluginSlotOwner& owner)
{
    if (!head || !id) return paramErr;
    Handle h = Table();
    if (!h) {
        h = NewHandleClear(0);
        if (!h) return memFullErr;
        gSongHeader.pluginTable.set(h);
    }
    gPluginTableCount = HandleCount();
    PluginTableEntry* e = nullptr;
    // The metronome keeps its entry: a gone one is revived under the same id.
    if (*id == kMetronomePluginId) {
        // Excluding no flags lets the search find a gone entry as well.
        if ((e = FindPluginTableEntryById(kMetronomePluginId, 0))) {
            SetName(e, ChainName(head));
            e->flags &= static_cast<UInt16>(~kPluginEntryGone);
        }
    } else if (*id > 0 && *id < kMetronomePluginId && IdTaken(*id)) {
        // A gone entry with the id is revived, the chain's own is updated; another chain's live
        // entry keeps its id, and a new one is chosen.
        e = FindPluginTableEntryById(*id, 0);
        // IdTaken has just found the id, so there is an entry here. If a chain asks for 3 while 3
        // is live for another chain, the id is reset to 0 and the search below chooses.
        if ((e->flags & kPluginEntryGone) || gEntryInstance[*id] == head) e->flags &= static_cast<UInt16>(~kPluginEntryGone);
        else e = nullptr, *id = 0;
    }
    if (!e) {
        SInt32 want = *id;
        // A wanted id that nobody holds is granted as it stands. Otherwise the lowest free one is
        // taken: with 1, 2 and 4 in use, 3.
        if (want <= 0 || want > kMetronomePluginId) {
            want = 1;
            while (IdTaken(want)) ++want;
            if (want >= kMetronomePluginId) return -108;  // every id is in use
        }
        // Inserted in front of the first free entry, or at the end.
        SInt32 at = gPluginTableCount;
        // An entry with an id of 0 or less is free and is overwritten in place, so the table grows
        // only when there is none.
        for (SInt32 i = 0; i < Count(); ++i)
            if (Entries()[i].id <= 0) {
                at = i;
                break;
            }
        if (at == gPluginTableCount) {
            SetHandleSize(h, static_cast<Size>(sizeof(PluginTableEntry)) * (gPluginTableCount + 1));
            if (MemError() != noErr) return memFullErr;
            ++gPluginTableCount;
        }
        // Fetched after the resize, because growing the handle may have moved the entries.
        e = &Entries()[at];
        // Clearing comes before naming, so that the old name in this place cannot clash with the
        // new one.
        std::memset(e, 0, sizeof *e);
        SetName(e, UniqueName(ChainName(head)));
        e->id = want;
        *id = want;
    }
    e->portKind = kPluginPortKind;
    e->useCount = 1;
    // Channels are counted from the first one past the main channels: with 32 of those, channel 35
    // gives owner 3.
    e->owner = owner.channelIndex >= 0 ? owner.channelIndex - static_cast<SInt32>(gMainChannelCount) : -1;
    e->sectionId = owner.sectionId;
    e->trackIndex = owner.trackIndex;
    // Stored one-based so that 0 can mean none: channel 5 is kept as 6.
    e->mainChannel = owner.channelIndex >= 0 && owner.channelIndex < static_cast<SInt32>(gMainChannelCount)
                         ? static_cast<UInt8>(owner.channelIndex + 1)
                         : 0;
    // Every member of the chain learns the id, but only the head is linked to the entry, so a
    // lookup by instance answers for the head alone.
    for (PluginInstance* p = head; p; p = p->next) p->instanceId = static_cast<UInt8>(*id);
    gEntryInstance[*id] = head;
    // The ring has to exist before events arrive, since QueueLiveEvent drops those for an id
    // without one.
    RingFor(*id);
    return noErr;
}

namespace {

void RegisterSectionTracks(void*)
{
    if (!gCurrentSection) return;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        PluginInstance* head = t ? GetLiveChain(t->audio.get()) : nullptr;
        // The table holds instruments: an audio track's inserts and a chain of effects alone
        // take no entry.
        if (!head || t->kind == 1) continue;
        bool instrument = false;
        for (const PluginInstance* p = head; p && !instrument; p = p->next)
            if (const PluginInfo* r = GetPluginInfo(p)) instrument = (r->capabilities & kPluginInstrument) != 0;
        if (!instrument) continue;
        // A track that plays into a plug-in port asks for that id first, so after a rebuild it
        // finds its instrument under the same number.
        SInt32 id = t->portKind == kPluginPortKind && t->portChannel > 0 ? t->portChannel : head->instanceId;
        if (id <= 0) id = 1;
        PluginSlotOwner owner;
        owner.track = t;
        owner.sectionId = gCurrentSection->sectionId;
        owner.trackIndex = i;
        // Registering may have chosen another id, and the track's port has to follow it or it
        // would play into a different instrument.
        if (RegisterPluginInstance(head, &id, owner) == noErr && t->portKind == kPluginPortKind)
            t->portChannel = static_cast<UInt8>(id);
    }
}

}  // namespace

void RebuildPluginTable()
{
    // Gone entries keep their ids and names, so that tracks still name what they played into;
    // the live slots claim their ids again.
    ++gPluginTableRebuilds;
    gPluginTableCount = HandleCount();
    for (SInt32 i = 0; i < Count(); ++i) {
        PluginTableEntry& e = Entries()[i];
        if (e.id == kMetronomePluginId) continue;
        // With the link cleared and the entry marked gone, the first chain that asks for the id
        // gets it back.
        if (e.id > 0 && e.id < 256) gEntryInstance[e.id] = nullptr;
        e.flags |= kPluginEntryGone;
    }
    ForEachSection(RegisterSectionTracks, nullptr);
    RegisterMetronomeEntry();
}

PluginTableEntry* FindPluginTableEntry(const PluginInstance* instance)
{
    if (!instance) return nullptr;
    PluginTableEntry* e = Entries();
    // The id is checked before it serves as an index, since an entry read from a song can hold a
    // number outside the 256 links.
    for (SInt32 i = 0; i < Count(); ++i)
        if (e[i].id > 0 && e[i].id < 256 && !(e[i].flags & kPluginEntryGone) && gEntryInstance[e[i].id] == instance)
            return &e[i];
    return nullptr;
}

// With 0 for the excluded flags gone entries are found too; with kPluginEntryGone only live ones.
PluginTableEntry* FindPluginTableEntryById(SInt32 id, UInt16 excludedFlags)
{
    if (id <= 0) return nullptr;
    PluginTableEntry* e = Entries();
    for (SInt32 i = 0; i < Count(); ++i)
        if (e[i].id == id && !(e[i].flags & excludedFlags)) return &e[i];
    return nullptr;
}

PluginInstance* FindPluginInstanceById(SInt32 id)
{
    const PluginTableEntry* e = FindPluginTableEntryById(id, kPluginEntryGone);
    // The result can be null even for a live entry, as reading a table clears the links before any
    // chain has registered.
    return e && id < 256 ? gEntryInstance[id] : nullptr;
}

LiveEventRing* FindPluginRingById(SInt32 id)
{
    return FindPluginTableEntryById(id, kPluginEntryGone) && id < 256 ? gEntryRing[id].get() : nullptr;
}

PluginTableEntry* FindPluginTableEntryByOwner(SInt32 owner)
{
    PluginTableEntry* e = Entries();
    for (SInt32 i = 0; i < Count(); ++i)
        if (e[i].id > 0 && e[i].owner == owner && !(e[i].flags & kPluginEntryGone)) return &e[i];
    return nullptr;
}

void MarkEntriesOfInstanceGone(const PluginInstance* instance)
{
    PluginTableEntry* e = Entries();
    for (SInt32 i = 0; i < Count(); ++i) {
        // Only heads are linked, so passing a later member of a chain changes nothing.
        if (e[i].id <= 0 || e[i].id > 255 || gEntryInstance[e[i].id] != instance) continue;
        e[i].flags |= kPluginEntryGone;
        // Cleared so that no lookup hands out the instance once it has gone.
        gEntryInstance[e[i].id] = nullptr;
    }
}

void MarkUnusedEntriesGone()
{
    PluginTableEntry* e = Entries();
    for (SInt32 i = 0; i < Count(); ++i)
        if (e[i].useCount == 0 && e[i].id != kMetronomePluginId) e[i].flags |= kPluginEntryGone;
}

void ClearEntryRings()
{
    for (auto& r : gEntryRing)
        if (r) {
            // Equal positions mean an empty ring; the old events stay in memory until they are
            // overwritten.
            r->write = r->read = 0;
        }
}

SInt32 CountPluginTableEntries(bool includeMetronome)
{
    includeMetronome = includeMetronome || gShowMetronomeEntry;
    SInt32 n = 0;
    PluginTableEntry* e = Entries();
    // Gone entries count as well. The test has to agree with the one in NthPluginTableId, so that
    // each number from 0 up to the count finds an id.
    for (SInt32 i = 0; i < Count(); ++i)
        if (e[i].id > 0 && (includeMetronome || e[i].id != kMetronomePluginId)) ++n;
    return n;
}

SInt32 NthPluginTableId(SInt32 n, bool includeMetronome)
{
    includeMetronome = includeMetronome || gShowMetronomeEntry;
    PluginTableEntry* e = Entries();
    for (SInt32 i = 0; i < Count(); ++i) {
        if (e[i].id <= 0 || (!includeMetronome && e[i].id == kMetronomePluginId)) continue;
        // n counts down over the entries that pass: with ids 4, 0 and 7, n = 1 skips 4, ignores
        // the free entry and returns 7.
        if (n-- == 0) return e[i].id;
    }
    return 0;
}

void PluginPortName(UInt8 kind, SInt32 id, char* out, size_t size)
{
    if (!out || size == 0) return;
    out[0] = 0;
    const PluginTableEntry* e = kind == kPluginPortKind ? FindPluginTableEntryById(id, 0) : nullptr;
    if (!e) return;
    const std::string name = NameOf(e);
    // A gone entry shows in brackets, as in "[Piano]", and a name too long for the buffer is cut.
    std::snprintf(out, size, (e->flags & kPluginEntryGone) ? "[%s]" : "%s", name.c_str());
}

// The entry asked about may itself be gone, but the one returned is live. Returns 0 when there is
// none.
SInt32 SameNameEntryId(SInt32 id)
{
    const PluginTableEntry* of = FindPluginTableEntryById(id, 0);
    if (!of) return 0;
    PluginTableEntry* e = Entries();
    for (SInt32 i = 0; i < Count(); ++i)
        if (&e[i] != of && e[i].id > 0 && !(e[i].flags & kPluginEntryGone) && NameOf(&e[i]) == NameOf(of)) return e[i].id;
    return 0;
}

namespace {

// Whoever raises the count from 0 owns the ring. The others take their own step back and yield
// before trying again, so this may wait and does not suit the render thread.
void LockRing(LiveEventRing* r)
{
    for (;;) {
        if (r->lock.fetch_add(1, std::memory_order_acquire) == 0) return;
        r->lock.fetch_sub(1, std::memory_order_release);
        std::this_thread::yield();
    }
}

void PutEvent(LiveEventRing* r, UInt8 status, UInt8 data1, UInt8 data2, bool realtime, UInt32 tick, UInt64 stamp)
{
    LockRing(r);
    // One place is always left free, so that equal positions can only mean empty. The positions
    // are bytes and wrap from 255 to 0; with 255 events waiting, a new one is dropped.
    if (static_cast<UInt8>(r->write + 1) != r->read) {
        r->ticks[r->write] = tick;
        r->stamps[r->write] = stamp;
        VstMidiEvent& e = r->events[r->write];
        e = VstMidiEvent{};
        e.type = kVstMidiType;
        e.byteSize = sizeof(VstMidiEvent);
        e.flags = realtime ? kVstMidiEventIsRealtime : 0;
        e.midiData[0] = static_cast<char>(status);
        // MIDI data bytes have seven bits, and a larger one is sent as 0.
        e.midiData[1] = static_cast<char>(data1 > 127 ? 0 : data1);
        e.midiData[2] = static_cast<char>(data2 > 127 ? 0 : data2);
        r->write = static_cast<UInt8>(r->write + 1);
    }
    r->lock.fetch_sub(1, std::memory_order_release);
}

}  // namespace

UInt64 LiveEventClockNs()
{
    // The steady clock does not jump when the system time is set, so the difference of two stamps
    // is real elapsed time.
    return static_cast<UInt64>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

void QueueLiveEvent(SInt32 id, UInt8 status, UInt8 data1, UInt8 data2, bool realtime, UInt32 tick, UInt64 stamp)
{
    // Stamped once before the rings are filled, so an event sent to every instrument carries the
    // same time in each.
    if (stamp == 0) stamp = LiveEventClockNs();
    // Id 0 addresses all live entries that have a ring.
    if (id == 0) {
        PluginTableEntry* e = Entries();
        for (SInt32 i = 0; i < Count(); ++i)
            if (e[i].id > 0 && e[i].id < 256 && !(e[i].flags & kPluginEntryGone) && gEntryRing[e[i].id])
                PutEvent(gEntryRing[e[i].id].get(), status, data1, data2, realtime, tick, stamp);
        return;
    }
    if (id < 0 || id > 255 || !gEntryRing[id]) return;
    PutEvent(gEntryRing[id].get(), status, data1, data2, realtime, tick, stamp);
}

void SendToPluginPort(MidiMessage* message, UInt8 port)
{
    // The length counts six bytes ahead of the data: 7 is a status byte alone, 8 adds the first
    // data byte and 9 the second.
    if (!message || message->length < 7) return;
    // While the transport runs, the tick it is played at places it in the instrument's block.
    const UInt32 tick = gTransportRunning ? static_cast<UInt32>(std::max<SInt32>(1, gCurrentTick.load())) : 0;
    QueueLiveEvent(port, message->data[0], message->length >= 8 ? message->data[1] : 0,
                   message->length >= 9 ? message->data[2] : 0, false, tick);
}

void UpdatePluginOutputRouting()
{
    if (!gCurrentSection) return;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        if (!t || t->kind == 1) continue;
        UInt8 kind = t->portKind, port = t->portChannel;
        const bool bound = (t->playFlags & kTrackBound) && t->layerCount > 0;
        if (bound) {
            // A bound track's port is the one set in its mixer channel's first layer, not the one
            // in the track record.
            const SInt32 index = GetTrackMixerChannelForLayer(t, 0);
            const MixerChannel* c = index >= 0 ? MixerChannelAt(static_cast<UInt32>(index)) : nullptr;
            if (!c) continue;
            kind = c->layerPortKind[0];
            port = c->layerPort[0];
        }
        // A port with a live entry stays as it is, and so does the metronome's.
        if (kind != kPluginPortKind || port == 0 || port == kMetronomePluginId || FindPluginTableEntryById(port, kPluginEntryGone))
            continue;
        t->playFlags &= static_cast<UInt8>(~kTrackBound);
        t->portKind = kPortKindOff;
        t->portChannel = 0;
        if (t->kind == 3) t->kind = 0;
        // The routine has to change along with the port kind, or the track would go on sending to
        // the old port.
        SetTrackSendRoutine(t, GetPortSendRoutine(kPortKindOff));
    }
}

SInt32 TakeLiveEvents(LiveEventRing* r, VstMidiEvent* out, SInt32 max)
{
    if (!r) return 0;
    // The render thread never waits: a ring being written is read at the next block.
    if (r->lock.fetch_add(1, std::memory_order_acquire) != 0) {
        // The failed attempt raised the count too, so it must be lowered again or the ring would
        // stay locked.
        r->lock.fetch_sub(1, std::memory_order_release);
        return 0;
    }
    SInt32 n = 0;
    // Events beyond max stay in the ring for the next call.
    while (r->read != r->write && n < max) {
        out[n++] = r->events[r->read];
        r->read = static_cast<UInt8>(r->read + 1);
    }
    r->lock.fetch_sub(1, std::memory_order_release);
    return n;
}

SInt32 TakeDueLiveEvents(LiveEventRing* r, VstMidiEvent* out, UInt32* ticks, UInt64* stamps, SInt32 max,
                         double dueBefore, double staleFrom)
{
    if (!r) return 0;
    if (r->lock.fetch_add(1, std::memory_order_acquire) != 0) {
        r->lock.fetch_sub(1, std::memory_order_release);
        return 0;
    }
    SInt32 n = 0;
    while (r->read != r->write && n < max) {
        const UInt32 t = r->ticks[r->read];
        // Tick 0 means no set time and is taken at once. With dueBefore 960 and staleFrom 5000,
        // tick 500 is taken, 1000 waits and 6000 is taken as stale. The first event that waits
        // ends the loop, which keeps the order.
        if (t != 0 && t >= dueBefore && t < staleFrom) break;
        ticks[n] = t;
        // The stamps may be left out by passing null; the ticks and events need room for max
        // entries.
        if (stamps) stamps[n] = r->stamps[r->read];
        out[n++] = r->events[r->read];
        r->read = static_cast<UInt8>(r->read + 1);
    }
    r->lock.fetch_sub(1, std::memory_order_release);
    return n;
}

// Works in place, so bytes converted for a file cannot serve as the table in memory until they are
// converted back. An incomplete entry at the end is left alone.
void SwapPluginTable(UInt8* bytes, Size size, bool toFile)
{
    for (Size at = 0; at + static_cast<Size>(sizeof(PluginTableEntry)) <= size; at += sizeof(PluginTableEntry)) {
        UInt8* p = bytes + at;
        // These 16 bytes are not carried through a song: they are cleared on the way out and again
        // on the way in.
        if (toFile) std::memset(p + 64, 0, 16);
        for (int off : {32, 36, 40, 56}) Put32(p + off, toFile);
        for (int off : {44, 46, 52, 54, 60}) Put16(p + off, toFile);
        if (!toFile) std::memset(p + 64, 0, 16);
    }
}

void ReadPluginTable()
{
    Handle h = Table();
    if (h) {
        const Size whole = GetHandleSize(h) / static_cast<Size>(sizeof(PluginTableEntry));
        SetHandleSize(h, whole * static_cast<Size>(sizeof(PluginTableEntry)));
        // May run only once on freshly read bytes, since a second pass would reverse the fields
        // again.
        SwapPluginTable(reinterpret_cast<UInt8*>(*h), GetHandleSize(h), false);
    }
    gPluginTableCount = HandleCount();
    // Entries keep their bytes as read (a name longer than 31 characters reads as its first 31,
    // and ids outside 1..254 name no instrument), so that the song saves as it was read.
    for (auto& p : gEntryInstance) p = nullptr;
    RegisterMetronomeEntry();
}

// Belongs after the chains have registered; straight after reading, the links are still empty and
// entries about to be claimed would be marked gone.
void MarkEntriesWithoutInstanceGone()
{
    PluginTableEntry* e = Entries();
    for (SInt32 i = 0; i < Count(); ++i)
        if (e[i].id > 0 && e[i].id < 256 && !gEntryInstance[e[i].id]) e[i].flags |= kPluginEntryGone;
}

void DisposePluginTable()
{
    DisposeHandle(Table());
    // Dropping the reference makes Table() return null, so later lookups see an empty table and
    // not freed memory.
    gSongHeader.pluginTable.clear();
    gPluginTableCount = 0;
    for (auto& p : gEntryInstance) p = nullptr;
}
