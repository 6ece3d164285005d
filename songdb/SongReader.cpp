// The song file reader and the up-conversion of older file versions.
//
// The reader trusts nothing it reads: every count, length and size is checked against the
// bytes left in the file and against the block that holds it, handle slots of records are used
// only as presence markers and cleared at once, and a damaged file is refused with a result
// code. The previous document is set aside while the file is read and comes back unchanged when
// reading fails.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compose/GeneratorSettings.h"
#include "editors/sequence/LaneRows.h"
#include "editors/edit_services.h"
#include "editors/import_services.h"
#include "media/AudioFiles.h"
#include "media/Overviews.h"
#include "media/media_services.h"
#include "midi/OutputRouting.h"
#include "midi/Engine.h"
#include "midi/Arpeggiator.h"
#include "notation/framework/NotationBridge.h"
#include "platform/toolbox/MacMemory.h"
#include "plugins/PluginTable.h"
#include "plugins/PluginTable.h"
#include "shell/SwitchesMenu.h"
#include "shell/WindowLayout.h"
#include "songdb/KeyByte.h"
#include "songdb/MixerTable.h"
#include "songdb/ByteOrder.h"
#include "songdb/Conductor.h"
#include "songdb/DocumentBlocks.h"
#include "songdb/DocumentFile.h"
#include "songdb/EventList.h"
#include "songdb/Resolution.h"
#include "songdb/Bundles.h"
#include "songdb/SongFile.h"
#include "media/AudioFileNames.h"
#include "shell/remote/RemoteEvents.h"
#include "shell/remote/RemoteFiles.h"
#include "songdb/SongModel.h"
#include "shell/FileLayer.h"
#include "shell/ModifierKeys.h"
#include "media/AudioFileSweep.h"

// ReadHeader stores the file's version here once version 1911 has been taken as 1847 and the
// version is known not to exceed kProgramVersion. The conversion steps below pick their layout by
// it through Version(). A file refused as too new leaves the former value in place.
UInt16 gReadVersion = 0;

// ReadSongFile raises this before the song body is read and drops it once the bundle's files are
// unpacked or the reading has failed. While it is up, ReadBody accepts bytes behind the last
// section, because a bundle keeps its files there.
bool gReadingBundle = false;
// Cleared at the start of each ReadSongFile and filled, with at most 63 bytes, only after the song
// body of a bundle was read.
std::string gBundleTitle;

namespace {

// Sizes past which a block of the file is taken for damage rather than for a song.
constexpr UInt32 kMaxSectionSlots = 25000;
// An entry takes ten bytes, so this admits a million conductor entries. A block of exactly this
// size still passes.
constexpr UInt32 kMaxConductorBytes = 10 * 1000 * 1000;

// A slot counts as present when one of its eight bytes is not zero. The test therefore does not
// depend on byte order and gives the same answer before and after a conversion. It also works for
// slots of older files, whose four bytes were moved into the first half of a zeroed eight-byte
// slot.
bool SlotPresent(const void* record, Size offset)
{
    const auto* p = static_cast<const unsigned char*>(record) + offset;
    for (int i = 0; i < 8; ++i)
        if (p[i]) return true;
    return false;
}

// The stored value comes from the run that wrote the file. Left in place, it would pass for a live
// handle as soon as the record is used.
void ClearSlot(void* record, Size offset)
{
    std::memset(static_cast<unsigned char*>(record) + offset, 0, 8);
}

// Presence taken from a slot of a block just read, and the slot cleared.
bool TakePresence(Handle block, Size offset)
{
    // Blocks may be shorter than the current layout. A slot at offset 100 needs a block of at
    // least 108 bytes; in a shorter one the marker counts as absent and nothing is written.
    if (!block || GetHandleSize(block) < offset + 8) return false;
    const bool present = SlotPresent(*block, offset);
    ClearSlot(*block, offset);
    return present;
}

// Keeps the first I/O error, since later ones mostly follow from it, and raises the stop flag.
// Running out of memory is signalled differently: those places set gLowMemoryFlag and gStopFlag
// and leave gDocumentIOError alone, which is why ReadBody needs a memory code to fall back on.
void Fail(OSErr err)
{
    if (gDocumentIOError == noErr) gDocumentIOError = err;
    gStopFlag = 1;
}

UInt16 Version()
{
    return gReadVersion;
}

// ---------------------------------------------------------------------------------------------
// Channel audio states.

OSErr ConvertOldRegions(Handle* regions)
{
    const UInt16 v = Version();
    // Records take 64 bytes before version 1568 and 128 from there up to 1616; the caller converts
    // only files before 1617. A remainder shorter than a record is dropped by the division: 200
    // bytes of version 1500 give three records, and eight bytes are lost.
    const Size oldSize = v < 1568 ? 64 : 128;
    const Size count = GetHandleSize(*regions) / oldSize;
    Handle fresh = NewHandleClear(count * kAudioRegionSize);
    if (!fresh) {
        DisposeHandle(*regions);
        *regions = nullptr;
        gLowMemoryFlag = memFullErr;
        gStopFlag = 1;
        return memFullErr;
    }
    for (Size i = 0; i < count; ++i) {
        // Handle blocks may move when memory is allocated. The new block is made before this loop
        // and nothing is allocated inside it, so the pointers hold for each pass.
        char* n = *fresh + i * kAudioRegionSize;
        std::memcpy(n, **regions + i * oldSize, static_cast<size_t>(oldSize));
        if (v < 1568) std::memcpy(n + 64, n + 8, 4);
        // The words at +36, +52 and +56 move to +136, +144 and +152, where each becomes the first
        // half of an eight-byte slot whose second half is still zero from NewHandleClear. The word
        // at +8 is copied and also stays where it was. The bytes keep file order here;
        // ConvertRegionList turns them later, in the new layout.
        std::memcpy(n + 132, n + 8, 4);
        std::memcpy(n + 136, n + 36, 4);
        std::memcpy(n + 144, n + 52, 4);
        std::memcpy(n + 152, n + 56, 4);
        std::memset(n + 128, 0, 4);
        std::memset(n + 36, 0, 4);
        std::memset(n + 52, 0, 4);
        std::memset(n + 56, 0, 4);
    }
    DisposeHandle(*regions);
    *regions = fresh;
    return noErr;
}

// Cuts the run of points at the end whose byte +12 is zero down to a single end point. It walks
// from the last point towards the first, marks each such point as the end and cuts the list behind
// it. With five points of which the last three have a zero byte, indexes 4, 3 and 2 are marked in
// turn, the size goes from 80 to 64 to 48, and point 2 remains as the end. Point 0 is not examined
// or changed.
void TrimAutomationPoints(Handle points)
{
    Size n = GetHandleSize(points) / 16;
    if (n < 1) return;
    for (Size i = n - 1; i >= 1; --i) {
        // The pointer is formed anew in each pass because SetHandleSize below may move the block.
        char* p = *points + i * 16;
        if (p[12] != 0) break;
        const UInt32 end = 0xFFFFFFFF;
        std::memcpy(p, &end, 4);
        SetHandleSize(points, (i + 1) * 16);
    }
}

// Reads an audio state group into `slot`; the record blob comes first.
void ReadChannelAudioState(HandleSlot* slot, UInt8 kind)
{
    // The markers inside the record tell which blobs follow it, in the fixed order alias, regions,
    // plug-in chain, automation. Blobs carry no tag, so one read out of turn would be taken for
    // its neighbour. Nothing is returned: callers look at IsDocumentIOOk afterwards.
    Handle state = ReadHandleBlob();
    slot->clear();
    if (!state) {
        // The caller comes here only when a marker announced a state. A null record while the I/O
        // is still in order is therefore damage, not an empty choice.
        if (IsDocumentIOOk()) Fail(kBadSongFileErr);
        return;
    }
    const UInt16 v = Version();
    Size size = GetHandleSize(state);
    // Two short forms of the record are brought to the current size; the fields are then spread
    // from a copy of the old bytes to their new places. The 68-byte form lacks the last two bytes
    // of the 70-byte one.
    if (size == 68 || size == 70) {
        SetHandleSize(state, kChannelAudioStateSize);
        if (MemError() != noErr) {
            DisposeHandle(state);
            gLowMemoryFlag = memFullErr;
            gStopFlag = 1;
            return;
        }
        char* p = *state;
        std::memset(p + size, 0, static_cast<size_t>(kChannelAudioStateSize - size));
        char old[70];
        std::memcpy(old, p, static_cast<size_t>(size));
        std::memcpy(p + 70, old + 4, 12);
        std::memcpy(p + 86, old + 20, 4);
        // Mixer channels come with kind 1, tracks with their own kind. Both branches bring the
        // four bytes at +16 to +82; the other kinds also carry the words at +24 and +28 to +94 and
        // +102.
        if (kind == 1) {
            std::memcpy(p + 82, old + 16, 4);
        } else {
            std::memcpy(p + 82, old + 16, 2);
            std::memcpy(p + 84, old + 18, 2);
            std::memcpy(p + 94, old + 24, 4);
            std::memcpy(p + 102, old + 28, 4);
        }
        // Six four-byte slots become eight-byte slots: the word at 40 + 4k goes to 110 + 8k, so
        // the one at +52 (k = 3) lands at +134. The upper half of each new slot stays zero, and
        // the old places are cleared afterwards.
        std::memset(p + 110, 0, 48);
        for (auto [from, to] : {std::pair{40, 110}, {44, 118}, {48, 126}, {52, 134}, {56, 142}, {60, 150}})
            if (from + 4 <= size) std::memcpy(p + to, old + from, 4);
        std::memset(p + 40, 0, 24);
        size = kChannelAudioStateSize;
    } else if (size != kChannelAudioStateSize) {
        DisposeHandle(state);
        Fail(-208);
        return;
    }
    // Must come before the rate is looked at below, which is compared and replaced as a float in
    // machine order.
    ConvertChannelAudioState(*state, size, kind);
    const bool hasAlias = TakePresence(state, kAudioStateOverviewAlias);
    const bool hasRegions = TakePresence(state, kAudioStateRegions);
    const bool hasChain = TakePresence(state, kAudioStatePluginChain);
    const bool hasPoints = TakePresence(state, kAudioStateAutomation);
    // No blob follows in the file for the overview and the stream, so their markers are dropped
    // without being asked for.
    ClearSlot(*state, kAudioStateOverview);
    ClearSlot(*state, kAudioStateStream);
    UInt8 flags = static_cast<UInt8>((*state)[kAudioStateFlags]);
    // Transient bits describe the run that wrote the file. Without a chain marker the bits that
    // speak of a duplicated or stashed chain go too, as there is no chain data for them to
    // describe.
    flags &= static_cast<UInt8>(~kAudioStateTransient);
    if (!hasChain) flags &= static_cast<UInt8>(~(kAudioChainDuplicated | kAudioChainStashed | kAudioStateTransient));
    (*state)[kAudioStateFlags] = static_cast<char>(flags);
    float rate;
    std::memcpy(&rate, *state + kAudioStateRate, 4);
    // A stored rate of zero is replaced by 44100, so no state leaves this function with a zero
    // rate.
    if (rate == 0.0f) {
        rate = 44100.0f;
        std::memcpy(*state + kAudioStateRate, &rate, 4);
    }
    // From here on the state belongs to the owner of the slot. The returns below leave it alone
    // and dispose only of a blob that has not been hung into it yet.
    slot->set(state);
    if (hasAlias) SetBlockSlot(state, kAudioStateOverviewAlias, ReadHandleBlob());
    if (!IsDocumentIOOk()) return;
    if (hasRegions) {
        Handle regions = ReadHandleBlob();
        if (regions && v < 1617) ConvertOldRegions(&regions);
        if (regions) {
            // Files before 1617 pass this test because ConvertOldRegions builds whole records. In
            // newer files a remainder means damage, and the loop below would otherwise leave a
            // piece of a region unconverted.
            if (GetHandleSize(regions) % kAudioRegionSize != 0) {
                DisposeHandle(regions);
                Fail(kBadSongFileErr);
                return;
            }
            ConvertRegionList(*regions, GetHandleSize(regions));
            for (Size r = 0; r + kAudioRegionSize <= GetHandleSize(regions); r += kAudioRegionSize) {
                std::memset(*regions + r + kAudioRegionPlayback, 0, 20);
                // Everything from the alias slot to the end of the record is cleared. No blob is
                // read for a region's alias, so a marker left there would be taken for a handle.
                std::memset(*regions + r + kAudioRegionAlias, 0, kAudioRegionSize - kAudioRegionAlias);
                // Audio held in memory is loaded again for each run.
                UInt16 flags;
                std::memcpy(&flags, *regions + r + kAudioRegionFlags, 2);
                flags = static_cast<UInt16>(flags & ~kAudioRegionInMemory);
                std::memcpy(*regions + r + kAudioRegionFlags, &flags, 2);
            }
        }
        SetBlockSlot(state, kAudioStateRegions, regions);
    }
    if (!IsDocumentIOOk()) return;
    if (hasChain) {
        // The chain's stored data: its plug-ins are made once the song is read (DocumentHasPlugins).
        Handle chain = ReadHandleBlob();
        if (!IsDocumentIOOk()) {
            DisposeHandle(chain);
            return;
        }
        // The duplicated bit is set to match what was actually read: up when chain data came in,
        // down when the blob was empty.
        SetBlockSlot(state, kAudioStatePluginChain, chain);
        (*state)[kAudioStateFlags] = static_cast<char>(chain ? ((*state)[kAudioStateFlags] | kAudioChainDuplicated)
                                                             : ((*state)[kAudioStateFlags] & ~kAudioChainDuplicated));
    }
    // In files up to version 888 a set automation marker announces no blob here. It was cleared
    // above, and reading goes on with whatever follows the state.
    if (v > 888 && hasPoints) {
        Handle points = ReadHandleBlob();
        if (points) {
            ConvertAutomationPoints(*points, GetHandleSize(points));
            TrimAutomationPoints(points);
        }
        SetBlockSlot(state, kAudioStateAutomation, points);
    }
}

// ---------------------------------------------------------------------------------------------
// Tracks.

struct TrackPresence {
    bool loops, audio, drumMap, notation, frozen, composition;
    // Holds one entry for each sub-section of the track, the absent ones included, so that the
    // index is the sub-section's own number.
    std::vector<bool> subSections;
};

// The presence markers of every track record of the current section, the record slots cleared.
std::vector<TrackPresence> TakeTrackPresence()
{
    // Runs right after a section image has been copied into its block. All tracks are dealt with
    // in one pass before any track data is read, because code that walks the records meanwhile
    // would take the stored markers for live handles. Events have no marker: the record's
    // eventBytes announces them.
    std::vector<TrackPresence> all;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        TrackPresence p{};
        p.loops = SlotPresent(t, 224);
        p.audio = SlotPresent(t, 232);
        p.drumMap = SlotPresent(t, 240);
        p.notation = SlotPresent(t, 248);
        p.frozen = SlotPresent(t, 256);
        p.composition = SlotPresent(t, 264);
        // Eleven slots, +192 to +272, are cleared although only the six from +224 to +264 serve as
        // markers. The others have no blob in the file.
        for (Size slot = 192; slot < 280; slot += 8) ClearSlot(t, slot);
        SubSectionEntry* e = TrackSubSections(t);
        for (UInt8 n = 0; n < t->subCount; ++n) {
            p.subSections.push_back(!e[n].section.empty());
            e[n].section.clear();
        }
        all.push_back(std::move(p));
    }
    return all;
}

// One buffer shared by the messages about bad events and damaged notation; each message overwrites
// the one before. snprintf cuts at 159 characters, so a long track name shortens the text instead
// of running past the buffer.
char gBadEventsAlert[160];

// The name is a Pascal string: its first byte is the length and the text follows without a closing
// zero. The bytes 3, 'B', 'a', 's' give "Bas".
std::string TrackNameText()
{
    const unsigned char* name = GetTrackNameOrUntitled();
    return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

// Events lie in tick order, and a section-play event names one of its track's sub-sections (its
// u16 at +6 is the sub-section's index shifted left by 2). The reader repairs neither.
bool EventsInOrderAndPlaceable(const UInt8* bytes, UInt32 size, UInt8 subCount)
{
    UInt32 last = 0;
    // A tick of zero ends the list. Equal ticks are allowed, so 1, 5, 5, 0 passes while 5, 4
    // fails. A list that reaches the end of the block without a zero tick also passes, as its
    // extent was settled by ValidateEventList before.
    for (UInt32 offset = 0; offset + kEndMarkerSize <= size;) {
        const auto* e = reinterpret_cast<const SeqEvent*>(bytes + offset);
        const UInt32 tick = e->tick;
        if (tick == 0) return true;
        if (tick < last) return false;
        last = tick;
        if ((e->status & 0xF0) == 0x50) {
            UInt16 reference;
            std::memcpy(&reference, &e->data[0], sizeof reference);
            // With three sub-sections a stored 8 means index 2 and is accepted; 12 means index 3
            // and is refused.
            if ((reference >> 2) >= subCount) return false;
        }
        const UInt32 step = EventSize(e);
        // A step of zero would keep the loop on the same event for ever.
        if (step == 0) return false;
        offset += step;
    }
    return true;
}

// The track record already says how many bytes of events to expect. Each path that gives up sets
// eventBytes back to zero, so the record does not claim events it has no handle for; on success it
// gets the size that ValidateEventList found, which may be smaller than the file's.
void ReadEvents()
{
    TrackRecord* t = gCurrentTrack;
    const SInt32 e = t->eventBytes;
    if (e == 0) return;
    // Tested before the allocation, so that a damaged length cannot ask for memory the file could
    // not fill. A negative length is reported as a bad file, one past the end as an end-of-file
    // error.
    if (e < 0 || static_cast<UInt64>(e) > DocumentBytesLeft()) {
        t->eventBytes = 0;
        Fail(e < 0 ? kBadSongFileErr : eofErr);
        return;
    }
    // The room for one more end marker, zeroed once the bytes are read, lets the second validation
    // below close a list that was stored without one.
    Handle h = NewHandle(e + static_cast<Size>(kEndMarkerSize));
    if (!h) {
        t->eventBytes = 0;
        gLowMemoryFlag = memFullErr;
        gStopFlag = 1;
        return;
    }
    if (ReadDocumentBytes(*h, static_cast<UInt32>(e)) != noErr) {
        DisposeHandle(h);
        t->eventBytes = 0;
        gStopFlag = 1;
        return;
    }
    std::memset(*h + e, 0, kEndMarkerSize);
    UInt32 used = 0;
    // A failed conversion leaves used at zero and so takes the same way out as a list that does
    // not validate. The first validation looks only at the file's own bytes; the zeros appended
    // above count only when that one finds no end.
    if (ConvertEventList(*h, e, Direction::FromFile, Version()) == noErr) {
        // A list that stops without its end marker gets one.
        used = ValidateEventList(reinterpret_cast<UInt8*>(*h), static_cast<UInt32>(e));
        if (used == 0) used = ValidateEventList(reinterpret_cast<UInt8*>(*h), static_cast<UInt32>(e) + kEndMarkerSize);
    }
    if (used != 0 && !EventsInOrderAndPlaceable(reinterpret_cast<const UInt8*>(*h), used, t->subCount)) {
        // Neither fault is one that older versions wrote: the file is damaged.
        DisposeHandle(h);
        t->eventBytes = 0;
        Fail(kBadSongFileErr);
        return;
    }
    if (used == 0) {
        DisposeHandle(h);
        t->eventBytes = 0;
        // For versions 784 to 898 the track simply stays without events and the song loads on. For
        // other versions an invalid list refuses the whole file.
        if (Version() >= 784 && Version() < 899) {
            // Files of those versions may hold bad MIDI data: that list alone goes.
            std::snprintf(gBadEventsAlert, sizeof gBadEventsAlert,
                          "Bad MIDI data found and removed from:\n\nSection %d, Track %d \"%s\"",
                          static_cast<int>(gCurrentSectionIndex + 1), gCurrentTrack->number + 1,
                          TrackNameText().c_str());
            SongAlert(gBadEventsAlert);
            return;
        }
        Fail(kBadSongFileErr);
        return;
    }
    // Cuts off what lies behind the end of the list, including the extra marker room when it was
    // not needed.
    SetHandleSize(h, used);
    gCurrentTrack->events.set(h);
    gCurrentTrack->eventBytes = static_cast<SInt32>(used);
}

// The old block has a 12-byte header and 32-byte records, the new one 16 and 48. Header words 0, 4
// and 8 go to 0, 8 and 12. A block of 76 bytes holds two records and becomes 16 + 2 * 48 = 112
// bytes. A block too short for the old header is disposed of and the handle set to null, so the
// caller tests it again before going on.
void ConvertOldLoops(Handle* loops)
{
    const Size size = GetHandleSize(*loops);
    if (size < 12) {
        DisposeHandle(*loops);
        *loops = nullptr;
        return;
    }
    const Size count = (size - 12) / 32;
    Handle fresh = NewHandleClear(16 + count * 48);
    if (!fresh) {
        DisposeHandle(*loops);
        *loops = nullptr;
        return;
    }
    std::memcpy(*fresh, **loops, 4);
    std::memcpy(*fresh + 8, **loops + 4, 4);
    std::memcpy(*fresh + 12, **loops + 8, 4);
    for (Size i = 0; i < count; ++i) {
        char* r = *fresh + 16 + i * 48;
        std::memcpy(r, **loops + 12 + i * 32, 32);
        std::memset(r + 12, 0, 4);
        std::memset(r + 28, 0, 4);
    }
    DisposeHandle(*loops);
    *loops = fresh;
}

void ReadDrumMap()
{
    Handle map = ReadHandleBlob();
    if (!map) return;
    const UInt16 v = Version();
    OSErr err = noErr;
    // Each map ends up with 2048 bytes at +564, room for 128 entries of 16 bytes. Up to version
    // 1846 the map has no such table and gets an empty one; version 1847 has it with 8-byte
    // entries, which end at 564 + 1024 = 1588 and are spread out. A map too short for its step is
    // left as it is.
    if (v <= 1846) {
        if (GetHandleSize(map) >= 564) err = InsertZeroedHandleBytes(map, 564, 2048);
    } else if (v == 1847) {
        if (GetHandleSize(map) >= 1588 && GetHandleSize(map) >= 564 + 128 * 8) {
            err = InsertZeroedHandleBytes(map, 1588, 1024);
            // Entries are spread from the last to the first because the table grows in place.
            // Entry 127 moves from +1016 to +2032 of the table; entry 1 later lands at +16, where
            // entry 2 was, which by then has moved on. Going upwards would overwrite entries that
            // were not moved yet.
            if (err == noErr)
                for (int i = 127; i >= 0; --i) {
                    char* base = *map + 564;
                    std::memmove(base + 16 * i, base + 8 * i, 8);
                    std::memset(base + 16 * i + 8, 0, 8);
                }
        }
    }
    if (err != noErr) {
        DisposeHandle(map);
        gLowMemoryFlag = err;
        gStopFlag = 1;
        return;
    }
    ConvertDrumMap(*map, GetHandleSize(map), Direction::FromFile, v);
    gCurrentTrack->drumMap.set(map);
    if (v < 1846) gCurrentTrack->kept175 = 2;
}

// The document's composition record names its sub-blocks only when it is long enough to hold
// them (at least 222 bytes for the first, more than 320 for the second); a track's record is
// read by its markers alone.
void ReadCompositionRecord(HandleSlot* slot, bool bySize)
{
    Handle record = ReadHandleBlob();
    if (!record) return;
    // Kept before the record is grown, since the tests with bySize ask for the length in the file.
    // A document record of 300 bytes can announce its first sub-block but not its second, whatever
    // its size is afterwards.
    const Size fileSize = GetHandleSize(record);
    if (GetHandleSize(record) < kCompositionRecordSize) {
        const Size old = GetHandleSize(record);
        SetHandleSize(record, kCompositionRecordSize);
        if (MemError() != noErr) {
            DisposeHandle(record);
            gLowMemoryFlag = memFullErr;
            gStopFlag = 1;
            return;
        }
        std::memset(*record + old, 0, static_cast<size_t>(kCompositionRecordSize - old));
    }
    // TakePresence stands first in each condition so that the slot is cleared even when the length
    // test then denies the sub-block. The other way round, a stale marker could stay in the
    // record.
    const bool first = TakePresence(record, kCompositionSubBlock1) && (!bySize || fileSize >= 222);
    const bool second = TakePresence(record, kCompositionSubBlock2) && (!bySize || fileSize > 320);
    slot->set(record);
    if (first) SetBlockSlot(record, kCompositionSubBlock1, ReadHandleBlob());
    if (second && IsDocumentIOOk()) SetBlockSlot(record, kCompositionSubBlock2, ReadHandleBlob());
}

void FixTrackAfterRead()
{
    TrackRecord* t = gCurrentTrack;
    const UInt16 v = Version();
    if (v < 1025) t->outputOptions = 0;
    if (v <= 1049) t->kept107 = 255;
    if (v < 1121) {
        // Output layers are doubled for files before version 1121, so a stored 5 becomes 10. The
        // count from the file is held to eight before it is used as an index limit.
        const UInt8 count = t->layerCount < 8 ? t->layerCount : 8;
        for (UInt8 i = 0; i < count; ++i) t->outputLayers[i] = static_cast<UInt16>(t->outputLayers[i] * 2);
    }
    if (v < 1845) t->editChannel = 0;
    if (t->subCount && v <= 1833 && t->events.get()) {
        Handle h = t->events.get();
        const UInt32 size = static_cast<UInt32>(GetHandleSize(h));
        // Fourteen bytes are asked for from the start of an event, so that the data cleared below
        // lies inside the block. The list has been through EventsInOrderAndPlaceable, which
        // refuses events of size zero, so the walk moves on.
        for (UInt32 o = 0; o + 14 <= size;) {
            auto* e = reinterpret_cast<SeqEvent*>(*h + o);
            if (e->tick == 0) break;
            if ((e->status & 0xF0) == 0x50) e->data[2] = e->data[4] = 0;
            o += EventSize(e);
        }
    }
}

// Tidies the event flags of versions 784 to 898. Before 896 the events at the start that carry
// note marks keep only those marks; the first event without them ends that run for good. From
// there on, and throughout versions 896 to 898, only the selected bit survives. With marks on
// events 1, 2 and 4, events 1 and 2 keep their marks, while 3 and 4 keep at most the selected bit.
void RepairEventList()
{
    const UInt16 v = Version();
    if (v < 784 || v >= 899) return;
    Handle h = gCurrentTrack->events.get();
    if (!h) return;
    const UInt32 size = static_cast<UInt32>(GetHandleSize(h));
    bool leading = v < 896;
    for (UInt32 o = 0; o + 8 <= size;) {
        auto* e = reinterpret_cast<SeqEvent*>(*h + o);
        if (e->tick == 0) break;
        if (leading && (e->flags & kEventNoteMarks))
            e->flags &= kEventNoteMarks;
        else {
            leading = false;
            e->flags &= kEventSelected;
        }
        o += EventSize(e);
    }
}

// Reads one track's data in the order the file holds it: events, loops, drum map, audio state,
// notation, frozen state, composition. Blobs are told apart by this order alone, so a step must
// not be moved or skipped while its marker is set. Each step is followed by a check, because after
// a failure the place in the file means nothing.
void ReadTrackData(const TrackPresence& p)
{
    ReadEvents();
    if (!IsDocumentIOOk()) return;
    TrackRecord* t = gCurrentTrack;
    if (p.loops) {
        Handle loops = ReadHandleBlob();
        if (loops && Version() < 1617) ConvertOldLoops(&loops);
        // Damaged loops refuse the whole song, unlike damaged notation below. Null is stored in
        // the track rather than a block left half converted.
        if (loops && ConvertLoopBlock(*loops, GetHandleSize(loops), Direction::FromFile) != noErr) {
            DisposeHandle(loops);
            loops = nullptr;
            Fail(kBadSongFileErr);
        }
        t->loops.set(loops);
    }
    if (!IsDocumentIOOk()) return;
    if (p.drumMap) ReadDrumMap();
    if (!IsDocumentIOOk()) return;
    if (p.audio) ReadChannelAudioState(&gCurrentTrack->audio, gCurrentTrack->kind);
    if (!IsDocumentIOOk()) return;
    if (p.notation) {
        // The blob is read even when it is going to be dropped, since the next one starts right
        // behind it.
        Handle n = ReadHandleBlob();
        // Holding Shift while a song loads drops the notation of its tracks.
        if (n && IsShiftKeyDown()) {
            DisposeHandle(n);
            n = nullptr;
        }
        if (n && !ReadStoredNotation(n, true)) {
            // Damaged notation goes; the song itself loads.
            DisposeHandle(n);
            n = nullptr;
            std::snprintf(gBadEventsAlert, sizeof gBadEventsAlert,
                          "The notation of Section %d, Track %d \"%s\" was damaged and is left out.",
                          static_cast<int>(gCurrentSectionIndex + 1), gCurrentTrack->number + 1, TrackNameText().c_str());
            SongAlert(gBadEventsAlert);
        }
        gCurrentTrack->notation.set(n);
    }
    if (!IsDocumentIOOk()) return;
    RepairEventList();
    if (Version() < 1543) gCurrentTrack->kept122 = 65535;
    if (p.frozen) ReadChannelAudioState(&gCurrentTrack->frozen, gCurrentTrack->kind);
    if (!IsDocumentIOOk()) return;
    if (p.composition) {
        ReadCompositionRecord(&gCurrentTrack->composition, false);
        // Despite its name, copy is the very handle the track holds, so the bytes are turned in
        // place.
        if (Handle copy = gCurrentTrack->composition.get())
            SwapGeneratorSettingsBytes(reinterpret_cast<UInt8*>(*copy), GetHandleSize(copy), false);
    }
    if (!IsDocumentIOOk()) return;
    UpdateTrackOutputKind();
    FixTrackAfterRead();
}

// ---------------------------------------------------------------------------------------------
// Sections.

UInt32 MinimumSectionSize(UInt16 v)
{
    // A first gate on the size word alone, before a section is made. ConvertSectionOnRead checks
    // again with SectionHeaderSizeFor: a version 600 section of 100 bytes passes the 96 asked for
    // here and is refused there, where 154 are needed.
    if (v <= 657) return 96;
    if (v <= 1025) return 154;
    if (v <= 1574) return 218;
    if (v <= 1616) return 348;
    return kSectionHeaderSize;
}

UInt32 SectionHeaderSizeFor(UInt16 v)
{
    if (v <= 1033) return 154;
    if (v <= 1574) return 218;
    if (v < 1617) return 348;
    return kSectionHeaderSize;
}

UInt32 TrackFixedSizeFor(UInt16 v)
{
    // The size of a record without its sub-section references. Those follow with four bytes each
    // before version 1617 and eight after, so a version 1500 record with three of them takes 144 +
    // 12 = 156 bytes.
    if (v <= 1033) return 108;
    if (v < 1586) return 144;
    if (v < 1617) return 192;
    if (v < 1856) return 264;
    return kTrackRecordSize;
}

// Copies before clearing, so the two places must not overlap. Only four bytes are written: the
// upper half of an eight-byte target has to be zero already, as it is in the bytes inserted behind
// an old header.
void MoveWord(UInt8* p, Size from, Size to)
{
    std::memcpy(p + to, p + from, 4);
    std::memset(p + from, 0, 4);
}

// Brings a section block just read (in file byte order) to the current layout and host order,
// checking its record walk against the block. The image grows as older layouts widen.
OSErr ConvertSectionOnRead(std::vector<UInt8>& img)
{
    const UInt16 v = Version();
    const UInt32 headerSize = SectionHeaderSizeFor(v);
    if (img.size() < headerSize) return kBadSongFileErr;
    // Before version 835 the word at +38 was a quarter of today's value: 48 becomes 192. It is
    // handled as a big-endian word because the header is still in file order here.
    if (v < 835) PutBE16(img.data() + 38, static_cast<UInt16>(GetBE16(img.data() + 38) * 4));
    if (headerSize < kSectionHeaderSize) {
        // The zeros go in behind the old header, which also moves the track records to where the
        // current layout expects them. The insertion may move the whole image, so the pointer is
        // taken afterwards. The two size tests further down keep words that the 154-byte header
        // never had from being moved.
        img.insert(img.begin() + headerSize, kSectionHeaderSize - headerSize, 0);
        UInt8* p = img.data();
        MoveWord(p, 2, 348);
        MoveWord(p, 18, 356);
        MoveWord(p, 22, 364);
        MoveWord(p, 40, 372);
        MoveWord(p, 96, 380);
        if (headerSize > 214) MoveWord(p, 214, 396);
        if (headerSize > 190) {
            float f;
            const UInt32 raw = GetBE32(p + 190);
            std::memcpy(&f, &raw, 4);
            // The old field was a float. Its fraction is cut, so 3.7 becomes 3, and negative,
            // not-a-number or too large values become 0, since converting them directly would be
            // undefined. ReadSectionBody later uses the result only as the marker for notation.
            const UInt32 asInt = f > 0 && f < 4294967296.0f ? static_cast<UInt32>(f) : 0;
            PutBE32(p + 388, asInt);
            std::memset(p + 190, 0, 4);
        }
    }
    // Has to run before trackCount is read, which would otherwise still be in file order.
    ConvertSectionHeader(reinterpret_cast<SectionHeader*>(img.data()));
    const UInt16 count = reinterpret_cast<SectionHeader*>(img.data())->trackCount;
    if (count > kMaxTrackRecords) return kBadSongFileErr;
    // The walk below needs each record's length in machine order. The remaining fields keep file
    // order until ConvertTrackRecord runs in the last loop, so the widening in between moves raw
    // bytes.
    if (ConvertTrackRecordLengths(img.data(), static_cast<Size>(img.size()), count, Direction::FromFile) != noErr)
        return kBadSongFileErr;
    const UInt32 fixed = TrackFixedSizeFor(v);
    const UInt32 refSize = v >= 1617 ? 8 : 4;
    Size offset = kSectionHeaderSize;
    for (UInt16 i = 0; i < count; ++i) {
        if (offset + 4 > static_cast<Size>(img.size())) return kBadSongFileErr;
        auto* t = reinterpret_cast<TrackRecord*>(img.data() + offset);
        const SInt32 length = t->length;
        const UInt8 subs = t->subCount;
        // The length must match exactly: a version 1600 record with two sub-sections has to say
        // 192 + 2 * 4 = 200. A looser test would let a wrong length shift each record behind it.
        if (subs > kMaxSubSections || length != static_cast<SInt32>(fixed + refSize * subs) ||
            offset + length > static_cast<Size>(img.size()))
            return kBadSongFileErr;
        if (fixed < kTrackRecordSize || refSize != 8) {
            const Size newLength = kTrackRecordSize + 8 * subs;
            // Widening overwrites parts of the record it still reads from, so the old bytes are
            // kept aside. The gap is opened behind the record, which pushes the following ones
            // back unharmed.
            std::vector<UInt8> old(img.begin() + offset, img.begin() + offset + length);
            img.insert(img.begin() + offset + length, static_cast<size_t>(newLength - length), 0);
            UInt8* r = img.data() + offset;
            std::memset(r + fixed, 0, static_cast<size_t>(newLength - fixed));
            // The references move behind the fixed part; old ones widen to eight bytes.
            for (UInt8 n = 0; n < subs; ++n)
                std::memcpy(r + kTrackRecordSize + 8 * n, old.data() + fixed + refSize * n, refSize);
            if (v < 1617) {
                for (auto [from, to] : {std::pair{4, 192}, {132, 200}, {8, 208}, {64, 216}, {72, 224}, {100, 240},
                                        {112, 248}, {140, 256}}) {
                    // Skips words the older record did not have. With the 108-byte fixed part,
                    // those at +112, +132 and +140 would lie in the references or beyond.
                    if (static_cast<UInt32>(from) + 4 <= fixed) {
                        std::memcpy(r + to, old.data() + from, 4);
                        std::memset(r + from, 0, 4);
                    }
                }
                if (fixed >= 84) {
                    std::memcpy(r + 232, old.data() + 76, 8);
                    std::memset(r + 76, 0, 8);
                }
                if (fixed >= 132) std::memset(r + 124, 0, 8);
            }
            t = reinterpret_cast<TrackRecord*>(r);
            // The new length lets the step at the end of this loop, and the later walks over the
            // records, pass over the widened one.
            t->length = static_cast<SInt16>(newLength);
        } else if (v == 1618 && !IsDerivedTrackColour(t->colour)) {
            std::memset(img.data() + offset + 124, 0, 8);
        }
        offset += reinterpret_cast<TrackRecord*>(img.data() + offset)->length;
    }
    // The records must fill the image to the last byte. Bytes left over mean that the count or a
    // length is wrong.
    if (offset != static_cast<Size>(img.size())) return kBadSongFileErr;
    // Taken again because the insertions above may have moved the image.
    auto* s = reinterpret_cast<SectionHeader*>(img.data());
    if (v <= 1568) {
        // A column was put in at position 8: the old column 8 goes to 9 first, then 8 takes a copy
        // of column 7. In the other order the old value would be lost.
        s->columns[9] = UInt16(s->columns[8]);
        s->columns[8] = UInt16(s->columns[7]);
    }
    if (s->oldFileByte) {
        s->kept18 = s->oldFileByte;
        s->oldFileByte = 0;
    }
    if (UInt16(s->columns[0]) == 0) InitSectionViewDefaults(s);
    offset = kSectionHeaderSize;
    for (UInt16 i = 0; i < count; ++i) {
        auto* t = reinterpret_cast<TrackRecord*>(img.data() + offset);
        ConvertTrackRecord(t);
        // The length was brought to machine order before the first walk, and this step counts on
        // ConvertTrackRecord leaving it so.
        offset += t->length;
    }
    return noErr;
}

// Takes the conductor list in place of the one the section was created with. The entries are
// repaired and checked one by one up to the first end entry, and a fresh end entry is written
// behind the last one kept.
void ReadConductorBlock()
{
    SectionHeader* s = gCurrentSection;
    UInt32 size = 0;
    if (ReadBE32FromDocument(&size) != noErr) return;
    if (size > kMaxConductorBytes || size > DocumentBytesLeft()) {
        Fail(size > kMaxConductorBytes ? kBadSongFileErr : eofErr);
        return;
    }
    DisposeConductorList();
    // Ten bytes more than the file's block leave room for the end entry, and the list is never
    // smaller than 200 bytes: 45 bytes from the file give a block of 200.
    const UInt32 bytes = size + 10 > 200 ? size + 10 : 200;
    if (NewConductorList(bytes) != noErr) {
        // Without memory for the list the section gets a default one and the song loads on. The
        // bytes still have to be skipped, or the markers block would be read from the middle of
        // this one.
        SkipDocumentBytes(size);
        InitConductorList();
        return;
    }
    // Taken again after the list calls, so that no pointer from before them is used.
    s = gCurrentSection;
    Handle h = s->conductor.get();
    if (size && ReadDocumentBytes(*h, size) != noErr) return;
    // A remainder shorter than an entry is read but ignored: 45 bytes make four entries.
    const UInt32 entries = size / 10;
    ConvertConductorList(*h, entries * 10);
    auto* first = reinterpret_cast<ConductorEntry*>(*h);
    UInt32 n = 0;
    const UInt16 v = Version();
    for (; n < entries; ++n) {
        ConductorEntry* e = first + n;
        if (e->type == kConductorEnd || UInt32(SInt32(e->tick)) == 0xFFFFFFFF) break;
        if (e->type > kConductorVolume) {
            Fail(kBadSongFileErr);
            return;
        }
        if (SInt32(e->tick) < 1) e->tick = 1;  // ticks count from 1
        // A meter without beats, value or bar length cannot place a bar line, and arithmetic on
        // bars would meet a zero. Such an entry refuses the file instead of being guessed at.
        if (e->type == kConductorMeter &&
            ((e->flags & kMeterBeatsMask) == 0 || UInt16(e->value) == 0 || UInt16(e->ticksPerBar) == 0)) {
            Fail(kBadSongFileErr);
            return;
        }
        // Before version 659 key numbers from 7 up could come without the bit 0x40, which is added
        // here. The section's own key gets its bit in the same way below.
        if (e->type == kConductorKey && v < 659 && (UInt16(e->value) & 0x7F) >= 7) e->value |= 0x40;
        if (e->type == kConductorTempo) {
            // Tempos before version 565 were stored at a tenth of today's scale: 120 becomes 1200.
            // The product is kept in 32 bits because 7000 * 10 would no longer fit into 16; the
            // limits then bring it back into range. The section's own tempo is treated alike at
            // the end.
            UInt32 tempo = UInt16(e->value);
            if (v < 565) tempo *= 10;
            if (tempo < kMinTempo) tempo = kMinTempo;
            if (tempo > kMaxTempo) tempo = kMaxTempo;
            e->value = static_cast<UInt16>(tempo);
        }
    }
    // The count of bytes leaves out the end entry that is written right behind them.
    s->conductorBytes = n * 10;
    ConductorEntry* end = first + n;
    std::memset(end, 0, 10);
    end->tick = kConductorEndTick;
    if (v < 659 && (s->key & ~kKeyMinorBit) >= 7) s->key |= kKeyFlatBit;
    UInt32 tempo = UInt16(s->tempo);
    if (v < 565) tempo *= 10;
    if (tempo < kMinTempo) tempo = kMinTempo;
    if (tempo > kMaxTempo) tempo = kMaxTempo;
    s->tempo = static_cast<UInt16>(tempo);
}

void ReadMarkersBlock()
{
    Handle m = ReadHandleBlob();
    if (!m) return;
    // The section was created with a marker list of its own, which has to go before the slot is
    // given the one from the file. An empty blob returns above and keeps that first list.
    DisposeHandle(gCurrentSection->markers.get());
    gCurrentSection->markers.set(m);
    if (GetHandleSize(m) < 42) {
        InitMarkerList();
        return;
    }
    // A count of more markers than the block holds would send every reader of the list past it.
    if (!MarkerListIsWhole(reinterpret_cast<const UInt8*>(*m), GetHandleSize(m))) Fail(kBadSongFileErr);
}

// Lane rows: 16 rows of 44 bytes. Shorter blocks of 32-byte rows are widened (their words at
// +2, +32, +36 and +40 cleared, rows past the old count zero); every row whose byte +15 is not
// negative gives it up (for files before 1616 into its word at +22) and the byte becomes 255.
// Gives null for a block that is no lane-row table.
Handle ReadLaneRowsBlock(Handle rows)
{
    // Takes over the handle: the result is either the same handle, resized and converted, or null
    // with the handle disposed of. A table of the wrong shape does not refuse the song, which then
    // loads without it.
    if (!rows) return nullptr;
    const Size size = GetHandleSize(rows);
    if (size != kLaneRowTableSize) {
        // The rows are widened into a separate buffer, because longer rows written in place would
        // run over shorter ones not read yet.
        UInt8 wide[kLaneRowTableSize];
        if (!WidenLaneRowBlock(reinterpret_cast<const UInt8*>(*rows), size, wide)) {
            DisposeHandle(rows);
            return nullptr;
        }
        SetHandleSize(rows, kLaneRowTableSize);
        if (MemError() != noErr) {
            DisposeHandle(rows);
            gLowMemoryFlag = memFullErr;
            return nullptr;
        }
        std::memcpy(*rows, wide, kLaneRowTableSize);
    }
    ConvertLaneRows(*rows, kLaneRowTableSize);
    for (Size r = 0; r < 16; ++r) {
        char* row = *rows + r * 44;
        // A negative byte, such as the 255 written below, marks a row that has already given up
        // its value.
        if (static_cast<SInt8>(row[15]) < 0) continue;
        if (Version() < 1616) {
            const UInt16 value = static_cast<UInt8>(row[15]);
            std::memcpy(row + 22, &value, 2);
        }
        row[15] = static_cast<char>(255);
    }
    return rows;
}

void ReadSectionBody(bool isSubSection, Size size);

// Expects the caller to have pushed the song context and named the place the sub-section goes to,
// since making the detached section changes what is current.
void ReadSubSection()
{
    UInt16 size = 0;
    if (ReadBE16FromDocument(&size) != noErr) return;
    if (size < MinimumSectionSize(Version())) {
        Fail(kBadSongFileErr);
        return;
    }
    const UInt32 blockSize = size > 788 ? size : 788;
    if (CreateDetachedSection(true, blockSize) != noErr) {
        gLowMemoryFlag = memFullErr;
        gStopFlag = 1;
        return;
    }
    ReadSectionBody(true, size);
}

// Reads a track of a top-level section and then its sub-sections, which the file holds right
// behind the track. Tracks of a sub-section go through ReadTrackData alone, so the nesting stops
// at one level.
void ReadTopLevelTrack(const TrackPresence& p)
{
    ReadTrackData(p);
    for (size_t n = 0; n < p.subSections.size() && IsDocumentIOOk(); ++n) {
        if (!p.subSections[n]) continue;
        // Reading a sub-section makes another section and track current. The push and the pop
        // around it bring back the parent, also when the reading fails, so that the loop and the
        // caller go on with the right track.
        if (PushSongContext() != noErr) {
            Fail(kContextStackFullErr);
            return;
        }
        SetSubSectionPlace(static_cast<UInt32>(n));
        gSubSectionParentTrack = gCurrentTrack->number;
        ReadSubSection();
        PopSongContext();
    }
}

// Reads one section, whose size word the caller has taken already. The records are converted in an
// image outside the section and copied in only once they are sound. The data follows in file
// order: the tracks, the conductor list, the markers, the notation and the lane rows. A linked
// sub-section has only its records in the file.
void ReadSectionBody(bool isSubSection, Size size)
{
    std::vector<UInt8> img(static_cast<size_t>(size));
    if (ReadDocumentBytes(img.data(), static_cast<UInt32>(size)) != noErr) return;
    const OSErr err = ConvertSectionOnRead(img);
    if (err != noErr) {
        Fail(err);  // the block keeps its clean header and no records
        return;
    }
    // The header's slots hold file markers: keep what they say, then clear them.
    const bool laneRows = SlotPresent(img.data(), 380);
    const bool notation = SlotPresent(img.data(), 388);
    for (Size slot : {348, 356, 364, 372, 380, 388, 396}) ClearSlot(img.data(), slot);
    Handle h = gCurrentSectionHandle;
    // The section was created with these two lists. The image copied over the header below has
    // zeros in their slots, so the handles are kept aside and put back afterwards.
    Handle conductor = gCurrentSection->conductor.get();
    Handle markers = gCurrentSection->markers.get();
    // The block has to be unlocked to grow and may move while it does. MemError is asked at once,
    // before relocking, because another memory call could replace the result.
    UnlockCurrentSection();
    SetHandleSize(h, static_cast<Size>(img.size()));
    const OSErr memErr = MemError();
    RelockCurrentSection();
    if (memErr != noErr) {
        gLowMemoryFlag = memErr;
        gStopFlag = 1;
        return;
    }
    std::memcpy(*h, img.data(), img.size());
    gCurrentSection->conductor.set(conductor);
    gCurrentSection->markers.set(markers);
    std::vector<TrackPresence> presence = TakeTrackPresence();
    const bool linked = IsSectionLinked();
    // The loop selects one track after another, so the index stored in the file is kept aside. One
    // past the last track becomes 0.
    const UInt16 currentIndex = gCurrentSection->currentTrackIndex;
    if (!(isSubSection && linked)) {
        for (UInt16 i = 0; i < presence.size() && IsDocumentIOOk(); ++i) {
            SelectTrackRecord(i);
            if (isSubSection)
                ReadTrackData(presence[i]);
            else
                ReadTopLevelTrack(presence[i]);
        }
    }
    gCurrentSection->currentTrackIndex = currentIndex < gCurrentSection->trackCount ? currentIndex : 0;
    if (!IsDocumentIOOk()) return;
    // The tracks are finished as after a write: no looped state, no playing length.
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        t->flags &= static_cast<UInt8>(~kTrackPlaysLoops);
        if (Handle loops = t->loops.get(); loops && GetHandleSize(loops) >= 16) std::memset(*loops + 12, 0, 4);
    }
    if (isSubSection && linked) {
        DisposeSectionAux();
        return;
    }
    ReadConductorBlock();
    if (!IsDocumentIOOk()) return;
    ReadMarkersBlock();
    if (!IsDocumentIOOk()) return;
    if (notation) {
        Handle n = ReadHandleBlob();
        if (n && !ReadStoredNotation(n, false)) {
            DisposeHandle(n);
            n = nullptr;
            std::snprintf(gBadEventsAlert, sizeof gBadEventsAlert, "The notation of Section %d was damaged and is left out.",
                          static_cast<int>(gCurrentSectionIndex + 1));
            SongAlert(gBadEventsAlert);
        }
        gCurrentSection->notation.set(n);
    }
    // The section's notation blocks now have the current layout.
    ClearNotationOldLayoutFlag();
    if (!IsDocumentIOOk()) return;
    if (laneRows) gCurrentSection->laneRows.set(ReadLaneRowsBlock(ReadHandleBlob()));
    if (!IsDocumentIOOk()) return;
    gCurrentSection->options &= static_cast<UInt8>(~kSectionFollowsPlay);
    SectionHeader* s = gCurrentSection;
    // An unset step is taken from the low four bits of the zoom byte, read as a signed number in
    // which 0 to 9 stay positive: 3 stays 3, while 12 becomes -4 and is stored as 252. The zoom
    // byte then keeps only its upper half.
    if (s->zoomStep == 0) {
        const SInt32 nibble = s->zoom & 0x0F;
        s->zoomStep = static_cast<UInt8>(nibble <= 9 ? nibble : nibble - 16);
    }
    s->zoom = static_cast<SInt8>(s->zoom & 0xF0);
}

void ReadSection()
{
    UInt16 size = 0;
    if (ReadBE16FromDocument(&size) != noErr) return;
    if (size < MinimumSectionSize(Version())) {
        Fail(kBadSongFileErr);
        return;
    }
    // The slot to fill was chosen by SelectSection in ReadBody. The block has at least the size of
    // a current header, even when an older file gives a smaller section.
    if (CreateSection(size > kSectionHeaderSize ? size : kSectionHeaderSize, false) != noErr) {
        gLowMemoryFlag = memFullErr;
        gStopFlag = 1;
        return;
    }
    ReadSectionBody(false, size);
}

// ---------------------------------------------------------------------------------------------
// Mixer and audio files.

}  // namespace

// Reads the mixer table and then the blobs its records announce. With convert off, the records and
// the SysEx blocks are taken as being in machine order already. Audio states go through
// ReadChannelAudioState, which follows the version of the file being read and not the argument v.
void ReadMixerChannels(UInt16 v, bool convert)
{
    Handle table = ReadHandleBlob();
    if (!table) {
        if (IsDocumentIOOk()) Fail(kBadSongFileErr);
        return;
    }
    Size size = GetHandleSize(table);
    if (v < 1121) {
        if (size % 128 != 0) {
            DisposeHandle(table);
            Fail(kBadSongFileErr);
            return;
        }
        // The old records were half as long: their upper halves start empty.
        const Size n = size / 128;
        Handle wide = NewHandleClear(n * kMixerChannelSize);
        if (!wide) {
            DisposeHandle(table);
            gLowMemoryFlag = memFullErr;
            gStopFlag = 1;
            return;
        }
        for (Size i = 0; i < n; ++i) std::memcpy(*wide + i * kMixerChannelSize, *table + i * 128, 128);
        DisposeHandle(table);
        table = wide;
        size = GetHandleSize(table);
    } else if (size % kMixerChannelSize != 0) {
        DisposeHandle(table);
        Fail(kBadSongFileErr);
        return;
    }
    const UInt32 n = static_cast<UInt32>(size / kMixerChannelSize);
    std::vector<UInt8> hasState(n), hasKnobSysEx(n), hasFaderSysEx(n);
    for (UInt32 i = 0; i < n; ++i) {
        char* raw = *table + i * kMixerChannelSize;
        if (v < 1617) {
            for (auto [from, to] : {std::pair{160, 244}, {108, 34}, {112, 42}, {172, 50}}) {
                // The targets are not sources of a later pair, and the old places are cleared only
                // when all four words have moved. Before version 1121 the words at +160 and +172
                // lie in the empty upper half, so the markers made from them are absent.
                std::memmove(raw + to, raw + from, 4);
                std::memset(raw + to + 4, 0, 4);
            }
            for (int o : {38, 46, 54, 108, 112, 160, 172, 248}) std::memset(raw + o, 0, 4);
        }
        if (convert) ConvertMixerChannel(raw);
        auto* c = reinterpret_cast<MixerChannel*>(raw);
        // The markers are noted for all channels before the first blob is read, because the blobs
        // follow the whole table. The slots are cleared in the same pass, so that the table can be
        // installed without false handles.
        hasState[i] = !c->audioState.empty();
        hasKnobSysEx[i] = !c->knobSysEx.empty();
        hasFaderSysEx[i] = !c->faderSysEx.empty();
        for (HandleSlot* slot : {&c->knobSysEx, &c->faderSysEx, &c->markers, &c->audioState}) slot->clear();
        std::memset(c->layerSendRoutine, 0, sizeof c->layerSendRoutine);
        c->meterPeakLeft = 0;
        c->meterPeakRight = 0;
        if (v < 1121)
            for (MixerSend& send : c->sends) {
                send.pan = 64;
                send.switches = 0x50;
            }
    }
    // The old table goes only after the new one has been checked and converted. The new one must
    // be installed before the blobs are read, since MixerChannelAt stores them into it.
    DisposeMixerTable();
    gMixerTable = table;
    // A table always ends with its master; an empty block (written by an older program that
    // had no mixer yet) gets one.
    if (n == 0 && EnsureMasterChannel() != noErr) {
        gLowMemoryFlag = memFullErr;
        gStopFlag = 1;
        return;
    }
    CountMixerChannels();
    PrepareMasterChannel(false);
    for (UInt32 i = 0; i < MixerRecordCount(); ++i) RebindChannelOutputLayers(i);
    // Runs over the records that came from the file. A master added above has no blobs.
    for (UInt32 i = 0; i < n && IsDocumentIOOk(); ++i) {
        if (hasState[i]) {
            // Only from version 1136 on is a state read for its marker. A channel with a state
            // marker also has its SysEx markers passed over.
            if (v >= 1136) {
                // The state is read into a slot outside the table and the record is looked up
                // afterwards, so no pointer into the table is held while the blobs are read.
                HandleSlot slot;
                slot.clear();
                ReadChannelAudioState(&slot, 1);
                MixerChannelAt(i)->audioState = slot;
            }
            continue;
        }
        for (auto [present, field] : {std::pair{hasKnobSysEx[i] != 0, &MixerChannel::knobSysEx},
                                      {hasFaderSysEx[i] != 0, &MixerChannel::faderSysEx}}) {
            if (!present || !IsDocumentIOOk()) continue;
            Handle x = ReadHandleBlob();
            if (x && convert && ConvertSysExRecord(*x, GetHandleSize(x), Direction::FromFile) != noErr) {
                DisposeHandle(x);
                x = nullptr;
                Fail(kBadSongFileErr);
            }
            (MixerChannelAt(i)->*field).set(x);
        }
    }
}

namespace {

// Tables of older files, still in file byte order: up to version 1608 the entries were 32 bytes
// long (the 16-bit file word at +0 becomes the 32-bit word at +32); up to 1616 the alias marker
// sat at +4 and the movie word at +16. False when the wider table could not be had: the
// document then opens without audio files.
bool ConvertOldAudioFileEntries(Handle* table)
{
    if (Version() <= 1608) {
        const Size n = GetHandleSize(*table) / 32;
        Handle wide = NewHandleClear(n * kAudioFileEntrySize);
        if (!wide) {
            DisposeHandle(*table);
            *table = nullptr;
            return false;
        }
        for (Size i = 0; i < n; ++i) {
            UInt8* to = reinterpret_cast<UInt8*>(*wide) + i * kAudioFileEntrySize;
            std::memcpy(to, **table + i * 32, 32);
            // Widens the signed 16-bit file number while it is still in big-endian order: FF FE
            // (-2) becomes FF FF FF FE, and 00 05 becomes 00 00 00 05.
            const UInt8 fill = (to[0] & 0x80) ? 0xFF : 0x00;
            to[32] = fill;
            to[33] = fill;
            to[34] = to[0];
            to[35] = to[1];
            to[0] = to[1] = 0;
        }
        DisposeHandle(*table);
        *table = wide;
    }
    const Size n = GetHandleSize(*table) / kAudioFileEntrySize;
    for (Size i = 0; i < n; ++i) {
        UInt8* e = reinterpret_cast<UInt8*>(**table) + i * kAudioFileEntrySize;
        // Runs for all tables up to version 1616, also for those just widened. The alias marker
        // moves, while the word at +16 is copied and stays. A remainder is ignored here; the
        // caller refuses it.
        std::memcpy(e + 40, e + 4, 4);
        std::memset(e + 4, 0, 4);
        std::memcpy(e + 48, e + 16, 4);
    }
    return true;
}

void ReadAudioFileTable()
{
    Handle table = ReadHandleBlob();
    if (!table) return;
    if (Version() <= 1616 && !ConvertOldAudioFileEntries(&table)) return;
    const Size size = GetHandleSize(table);
    if (size % kAudioFileEntrySize != 0) {
        DisposeHandle(table);
        Fail(kBadSongFileErr);
        return;
    }
    ClearAudioFileTable();
    const UInt32 n = static_cast<UInt32>(size / kAudioFileEntrySize);
    ConvertAudioFileTable(*table, size);
    std::vector<UInt8> alias(n);
    for (UInt32 i = 0; i < n; ++i) {
        // Noted and cleared for each entry before the table becomes the document's, as is the slot
        // for an open file, which no blob in the file fills.
        alias[i] = TakePresence(table, i * kAudioFileEntrySize + kAudioFileAlias);
        std::memset(*table + i * kAudioFileEntrySize + kAudioFileOpenFile, 0, 8);
        // Only files this program made in this session are ever deleted with their entry: a
        // document cannot mark a file of its choosing (a movie's entry included) as one to delete.
        auto* entry = reinterpret_cast<AudioFileEntry*>(*table + i * kAudioFileEntrySize);
        entry->flags = static_cast<UInt16>(entry->flags & ~kAudioFileTemporary);
    }
    // Installed before the aliases are read, so that an alias already read belongs to the document
    // if a later one fails. The alias blobs follow in the order of the entries.
    gAudioFiles = table;
    gAudioFileCount = n;
    for (UInt32 i = 0; i < n && IsDocumentIOOk(); ++i)
        if (alias[i]) SetBlockSlot(gAudioFiles, i * kAudioFileEntrySize + kAudioFileAlias, ReadHandleBlob());
}

// ---------------------------------------------------------------------------------------------
// The header and the document blocks.

struct HeaderPresence {
    bool slots[kSongHeaderSlotCount];
};

HeaderPresence TakeHeaderPresence()
{
    HeaderPresence presence{};
    for (int i = 0; i < kSongHeaderSlotCount; ++i) {
        const Size offset = kSongHeaderFirstSlot + 8 * i;
        presence.slots[i] = SlotPresent(&gSongHeader, offset);
        ClearSlot(&gSongHeader, offset);
    }
    return presence;
}

// The header grew in steps, and the version in its first 20 bytes tells how many of them the file
// holds. Version 900 has 20 + 16 + 82 = 118 bytes, version 1617 all 352. Fields an older file
// lacks stay zero from the memset. The presence markers are filled in on each return, failures
// included.
OSErr ReadHeader(HeaderPresence* presence)
{
    SongHeader& h = gSongHeader;
    std::memset(&h, 0, sizeof h);
    *presence = HeaderPresence{};
    auto* p = reinterpret_cast<UInt8*>(&h);
    // Whatever was read, the slots hold no live handles afterwards.
    struct Clean {
        HeaderPresence* presence;
        ~Clean() { *presence = TakeHeaderPresence(); }
    } clean{presence};
    if (ReadDocumentBytes(p, 20) != noErr) return GetDocumentIOError();
    UInt16 v = GetBE16(p + 2);
    // Version 1911 is read as 1847, in the header as well, so that the later steps see one number.
    // This has to come before the test for files that are too new.
    if (v == 1911) {
        v = 1847;
        PutBE16(p + 2, v);
    }
    if (v > kProgramVersion) return kSongFileTooNewErr;
    gReadVersion = v;
    if (v >= 546 && ReadDocumentBytes(p + 20, 16) != noErr) return GetDocumentIOError();
    if (v >= 833 && ReadDocumentBytes(p + 36, 82) != noErr) return GetDocumentIOError();
    if (v >= 1552 && ReadDocumentBytes(p + 118, 138) != noErr) return GetDocumentIOError();
    if (v >= 1617 && ReadDocumentBytes(p + 256, 96) != noErr) return GetDocumentIOError();
    if (v < 1617) {
        // The handle slots of older headers were scattered.
        for (auto [from, to] : {std::pair{4, 256}, {14, 264}, {20, 272}, {24, 280}, {28, 288}, {32, 296}, {106, 304},
                                {110, 312}, {114, 320}, {120, 328}, {124, 336}, {132, 344}}) {
            // All targets lie from +256 up, behind what a header before 1617 holds, and all
            // sources lie below it, so no move touches a word that is still to be moved.
            std::memcpy(p + to, p + from, 4);
            std::memset(p + from, 0, 4);
        }
        std::memset(p + 248, 0, 8);
    }
    ConvertSongHeader(&h);
    if (h.ppq < kMinPPQ || h.ppq > kMaxPPQ) return kBadSongFileErr;
    if (v < 1541 || h.slotCount < 32) {
        // The file's own count tells how many table words follow.
    }
    return noErr;
}

// The values are the positions of the slots in the header, so their order must follow its layout.
// It is not the order of the blobs in the file, which ReadDocumentBlocks keeps.
enum HeaderSlot {
    kComposition = 0, kNotePad, kRemote, kComposer, kPorts, kKept, kLayout, kMovie, kAudio, kPlugins, kNotation,
    kDriverNames, kArpeggiators
};

// Set when the document carried a window layout, which places the windows once it is read.
bool gLayoutWasRead = false;

void ReadWindowLayout(bool present)
{
    if (!present) return;
    gLayoutWasRead = true;
    Handle layout = ReadHandleBlob();
    if (!layout) return;
    Size size = GetHandleSize(layout);
    bool rows = false;
    if (Version() < 1408) {
        // The older record is rebuilt in the 600-byte form.
        if (size < 162) {
            DisposeHandle(layout);
            return;
        }
        Handle rebuilt = NewHandleClear(600);
        if (!rebuilt) {
            DisposeHandle(layout);
            gLowMemoryFlag = memFullErr;
            gStopFlag = 1;
            return;
        }
        const auto* old = reinterpret_cast<const UInt8*>(*layout);
        std::memcpy(*rebuilt, old, 128);
        std::memcpy(*rebuilt + 512, old + 128, 16);
        std::memcpy(*rebuilt + 584, old + 146, 16);
        // Widened from 16 to 32 bits but left in file order, because ConvertWindowLayout turns the
        // rebuilt record like one read from a file.
        PutBE32(*rebuilt + 576, GetBE16(old + 144));
        DisposeHandle(layout);
        layout = rebuilt;
        size = 600;
    }
    if (size == 600) {
        // In the 600-byte form the marker for the lane rows sits at +584, which is also where the
        // rebuilt older record has it. It must be noted before the place is cleared and the record
        // grows to its current size.
        rows = SlotPresent(*layout, 584);
        ClearSlot(*layout, 584);
        SetHandleSize(layout, kWindowLayoutSize);
        if (MemError() != noErr) {
            DisposeHandle(layout);
            gLowMemoryFlag = memFullErr;
            gStopFlag = 1;
            return;
        }
        std::memset(*layout + 600, 0, 8);
        size = kWindowLayoutSize;
    } else if (size >= kWindowLayoutSize) {
        rows = SlotPresent(*layout, kWindowLayoutLaneRows);
    }
    if (size >= kWindowLayoutSize) ClearSlot(*layout, kWindowLayoutLaneRows);
    ConvertWindowLayout(*layout, size);
    DisposeHandle(gWindowLayout);
    gWindowLayout = layout;
    if (rows && IsDocumentIOOk()) {
        Handle laneRows = ReadLaneRowsBlock(ReadHandleBlob());
        if (laneRows) {
            std::memcpy(gLaneRows, *laneRows, sizeof gLaneRows);
            DisposeHandle(laneRows);
        }
    }
}

// Older note pads hold plain text; the Note Pad keeps RTF.
Handle PlainTextToRtf(Handle text)
{
    // Copies the text up to its first zero byte, puts a backslash before the three characters RTF
    // gives a meaning, and turns line ends into paragraph marks: "a{b" becomes "a\{b". The text
    // handle is disposed of in either case, and the result is null when memory runs out.
    std::string rtf = "{\\rtf1\\ansi ";
    const Size n = GetHandleSize(text);
    for (Size i = 0; i < n; ++i) {
        const char c = (*text)[i];
        if (c == 0) break;
        if (c == '\\' || c == '{' || c == '}') rtf += '\\';
        if (c == '\r' || c == '\n') {
            rtf += "\\par ";
            continue;
        }
        rtf += c;
    }
    rtf += "}";
    DisposeHandle(text);
    Handle h = nullptr;
    if (PtrToHand(rtf.data(), &h, static_cast<long>(rtf.size())) != noErr) {
        gLowMemoryFlag = memFullErr;
        return nullptr;
    }
    return h;
}

// The arpeggiator block: the records of the slots named by the first record's byte +18 (0 means
// slot 0 alone), each of the size of its own version; from version 9 on the first record's
// u32 at +20 counts the trigger-table bytes that follow the records.
void ReadArpeggiatorBlock(Handle block, UInt16 fileVersion)
{
    if (!block) return;
    const Size size = GetHandleSize(block);
    const auto* b = reinterpret_cast<const UInt8*>(*block);
    // The trigger count at +20 takes four bytes, so the first record must have at least 24 before
    // a field is read.
    if (size < 24) {
        DisposeHandle(block);
        Fail(kBadSongFileErr);
        return;
    }
    UInt8 mask = b[18];
    if (!mask) mask = 1;
    const UInt16 firstVersion = GetBE16(b);
    const UInt32 triggers = firstVersion >= 9 ? GetBE32(b + 20) : 0;
    Size pos = 0;
    for (int slot = 0; slot < kArpCount && IsDocumentIOOk(); ++slot) {
        // Records lie one behind the other without gaps for slots not named. A mask of 5 means
        // that the first record belongs to slot 0 and the second to slot 2.
        if (!(mask & (1u << slot))) continue;
        if (pos + 2 > size) {
            Fail(kBadSongFileErr);
            break;
        }
        const UInt16 version = GetBE16(b + pos);
        const Size length = ArpeggiatorRecordSize(version);
        // The version decides the length, so each record is checked against the block on its own
        // before it is copied.
        if (pos + length > size) {
            Fail(kBadSongFileErr);
            break;
        }
        Handle record = nullptr;
        if (PtrToHand(b + pos, &record, static_cast<long>(length)) != noErr) {
            gLowMemoryFlag = memFullErr;
            gStopFlag = 1;
            break;
        }
        // Only the copy is converted. The block itself stays in file order, which the next GetBE16
        // and the trigger table rely on.
        if (ConvertArpeggiatorRecord(*record, length, Direction::FromFile) != noErr) {
            DisposeHandle(record);
            Fail(kBadSongFileErr);
            break;
        }
        // Records of version 0 and 1 are not applied, but their length still counts, so the next
        // record is found.
        if (version >= 2)
            ApplyArpeggiatorRecord(slot, record);
        else
            DisposeHandle(record);
        pos += length;
    }
    if (IsDocumentIOOk() && triggers) {
        // The position has not passed the size at this point, so the difference cannot be negative
        // when it is made unsigned.
        if (triggers > static_cast<UInt64>(size - pos)) {
            Fail(kBadSongFileErr);
        } else {
            // The arpeggiator's remote events, in the current record size and machine order.
            const std::vector<UInt8> records = ConvertRemoteBlock(b + pos, triggers, fileVersion);
            Handle table = nullptr;
            if (!records.empty() && PtrToHand(records.data(), &table, static_cast<long>(records.size())) != noErr) {
                table = nullptr;
                gLowMemoryFlag = memFullErr;
                gStopFlag = 1;
            }
            RemoteListsHold hold;
            DisposeHandle(gArpeggiatorTriggerTable);
            gArpeggiatorTriggerTable = table;
        }
    }
    // Disposed of last, because b points into it up to the conversion of the triggers.
    DisposeHandle(block);
}

// Reads the blobs the header announced, in file order: window layout, arpeggiators, composer,
// ports, notation, driver names, composition, note pad, remote, kept block, movie, plug-ins. As
// with tracks, the order is what tells them apart, and reading stops at the first failure.
void ReadDocumentBlocks(const HeaderPresence& p)
{
    const UInt16 v = Version();
    // Before version 579 the layout is read and thrown away, so that the next blob is found.
    if (v >= 579)
        ReadWindowLayout(p.slots[kLayout]);
    else if (p.slots[kLayout])
        DisposeHandle(ReadHandleBlob());
    if (!IsDocumentIOOk()) return;
    if (p.slots[kArpeggiators]) ReadArpeggiatorBlock(ReadHandleBlob(), v);
    if (!IsDocumentIOOk()) return;
    if (p.slots[kComposer]) gSongHeader.composerBlock.set(ReadHandleBlob());
    if (!IsDocumentIOOk()) return;
    if (p.slots[kPorts]) {
        Handle ports = ReadHandleBlob();
        if (ports) {
            // Whole entries of 64 bytes are kept, at most 128. A table of 10 entries grows from
            // 640 to 8192 bytes; if the memory for that is lacking, it stays at 10 and the song
            // loads on. With this limit the count fits the byte that holds it.
            UInt32 count = static_cast<UInt32>(GetHandleSize(ports) / 64);
            if (count > 128) count = 128;
            SetHandleSize(ports, count * 64);
            ConvertPortTable(*ports, GetHandleSize(ports), count);
            if (count < 128) {
                // A shorter table is padded with empty entries to the full 128.
                SetHandleSize(ports, 128 * 64);
                if (MemError() == noErr) {
                    std::memset(*ports + count * 64, 0, (128 - count) * 64);
                    count = 128;
                } else {
                    gLowMemoryFlag = memFullErr;
                }
            }
            gSongHeader.portCount = static_cast<UInt8>(count);
            LockHandleHigh(ports);
        }
        gSongHeader.portTable.set(ports);
    }
    if (!IsDocumentIOOk()) return;
    if (p.slots[kNotation]) gNotationDocumentData = ReadHandleBlob();
    if (!IsDocumentIOOk()) return;
    if (p.slots[kDriverNames]) {
        Handle names = ReadHandleBlob();
        // Driver names that do not convert are dropped without refusing the song.
        if (names && ConvertCountWord(*names, GetHandleSize(names)) != noErr) {
            DisposeHandle(names);
            names = nullptr;
        }
        gSongHeader.driverNames.set(names);
    }
    if (!IsDocumentIOOk()) return;
    if (v < 563) gSongHeader.smpteRate = gSmpteRateIndex;
    if (p.slots[kComposition]) {
        HandleSlot slot;
        slot.clear();
        ReadCompositionRecord(&slot, true);
        gCompositionRecord = slot.get();
    }
    if (!IsDocumentIOOk()) return;
    if (p.slots[kNotePad]) {
        gNotePadText = ReadHandleBlob();
        if (gNotePadText && !(gSongHeader.documentFlags & kDocumentRtfNotePad) && v <= 1617) gNotePadText = PlainTextToRtf(gNotePadText);
        // From version 1376 on a style blob follows the text, and it is read even if the text was
        // empty. A style of zero length counts as none.
        if (IsDocumentIOOk() && v >= 1376) {
            Handle style = ReadHandleBlob();
            if (style && GetHandleSize(style) == 0) {
                DisposeHandle(style);
                style = nullptr;
            }
            gNotePadStyle = style;
        }
    }
    if (!IsDocumentIOOk()) return;
    if (p.slots[kRemote]) InstallDocumentRemoteBlock(ReadHandleBlob(), v);
    if (!IsDocumentIOOk()) return;
    if (p.slots[kKept]) gSongHeader.keptBlock.set(ReadHandleBlob());
    if (!IsDocumentIOOk()) return;
    if (p.slots[kMovie]) gSongHeader.movieAlias.set(ReadHandleBlob());
    if (!IsDocumentIOOk()) return;
    if (p.slots[kPlugins]) {
        Handle table = ReadHandleBlob();
        if (table && v < 1617) {
            // Entries grow from 64 to 80 bytes, with the added end zero. Without memory the song
            // goes on with no stored table.
            const Size n = GetHandleSize(table) / 64;
            Handle wide = NewHandleClear(n * 80);
            if (wide)
                for (Size i = 0; i < n; ++i) std::memcpy(*wide + i * 80, *table + i * 64, 64);
            DisposeHandle(table);
            table = wide;
        }
        gSongHeader.pluginTable.set(table);
    }
    // Called whether or not the file had a table, and only after the slot has been set.
    ReadPluginTable();
}

// Reads the whole song in file order: header, document blocks, section table, mixer, audio files,
// sections. It does not tidy up after a failure; ReadSongBody throws away what was read so far.
OSErr ReadBody()
{
    HeaderPresence presence;
    OSErr err = ReadHeader(&presence);
    if (err != noErr) return err;
    ReadDocumentBlocks(presence);
    // Reading can stop without an I/O error when memory ran out, and that must not be returned as
    // success.
    if (!IsDocumentIOOk()) return GetDocumentIOError() != noErr ? GetDocumentIOError() : memFullErr;

    // The section table: the file's own count of words, then at least 32 slots.
    const UInt32 fileSlots = gSongHeader.slotCount;
    if (fileSlots == 0 || fileSlots > kMaxSectionSlots) return kBadSongFileErr;
    // Checked before the table is allocated. The product is taken in 64 bits so that it cannot
    // wrap.
    if (static_cast<UInt64>(fileSlots) * 4 > DocumentBytesLeft()) return eofErr;
    std::vector<UInt8> words(fileSlots * 4);
    if (ReadDocumentBytes(words.data(), static_cast<UInt32>(words.size())) != noErr) return GetDocumentIOError();
    // Tested only here, so an old file that is damaged further up is reported with that damage.
    if (Version() < kOldestReadableVersion) return kSongFileTooOldErr;
    std::vector<bool> present(fileSlots);
    // A word in the table serves only as a marker: anything but zero means that a section follows
    // for this slot.
    for (UInt32 i = 0; i < fileSlots; ++i) present[i] = GetBE32(words.data() + 4 * i) != 0;
    present[0] = true;  // section 0 is always read
    SetSectionSlotCount(fileSlots < 32 ? 32 : fileSlots);

    ReadMixerChannels(Version(), true);
    if (!IsDocumentIOOk()) return GetDocumentIOError() != noErr ? GetDocumentIOError() : memFullErr;
    if (presence.slots[kAudio]) ReadAudioFileTable();
    if (!IsDocumentIOOk()) return GetDocumentIOError() != noErr ? GetDocumentIOError() : memFullErr;

    for (UInt32 i = 0; i < fileSlots && IsDocumentIOOk(); ++i) {
        // Makes the slot current before the section is created in it. Slots without a section are
        // selected too, but nothing is read for them.
        SelectSection(static_cast<SInt32>(i));
        if (present[i]) ReadSection();
    }
    if (!IsDocumentIOOk()) {
        err = GetDocumentIOError();
        // The most telling cause goes first: the I/O error, then the shortage of memory, and a bad
        // file when neither was recorded.
        return err != noErr ? err : (gLowMemoryFlag != noErr ? gLowMemoryFlag : kBadSongFileErr);
    }
    // A song ends with its last section. Bytes after it are sections the section table does not
    // name (a table that was cleared), which reading them would lose without a word.
    if (!gReadingBundle && DocumentBytesLeft() != 0) return kBadSongFileErr;
    // Every notation block read has the current layout now.
    gSongHeader.documentFlags = static_cast<UInt8>((gSongHeader.documentFlags | kDocumentRead) & ~kDocumentOldNotation);
    return noErr;
}

}  // namespace

// Reads a song from the document opened by the caller, all or nothing. The previous document is
// freed only after the new one has been read whole; on a failure the new data goes and the old
// comes back. After a success the song is fitted to the program: resolution, track numbers,
// current track and windows.
OSErr ReadSongBody()
{
    // The MIDI inputs rest while the document is being exchanged. The destructor below lets them
    // run again on both ways out.
    const UInt8 inputFlags = PauseMidiInputPorts();
    struct Resume {
        UInt8 flags;
        ~Resume() { RestoreMidiInputPorts(flags); }
    } resume{inputFlags};
    DocumentState previous;
    TakeDocumentState(&previous);
    // The reader uses the stop flag to signal its own failures, so it starts from zero, and the
    // caller's value is put back afterwards.
    const UInt8 savedStop = gStopFlag;
    gStopFlag = 0;
    gLowMemoryFlag = noErr;
    // Contexts still stacked when the reading ends belong to the song being read. They are
    // discarded down to this depth, not restored.
    const int depth = SongContextDepth();
    gLayoutWasRead = false;
    OSErr err = ReadBody();
    while (SongContextDepth() > depth) DiscardSongContext();
    gStopFlag = savedStop;
    gSubSectionPlace = SubSectionPlace{};
    if (err != noErr) {
        // The part that was read has to go before the old state returns, because both use the same
        // globals. The mixer table is freed separately and its pointer set to null, so nothing
        // refers to freed memory in between.
        DisposeDocumentData();
        DisposeDetachedMixerTable(gMixerTable);
        gMixerTable = nullptr;
        RestoreDocumentState(&previous);
        gLowMemoryFlag = noErr;
        // Shortage of memory and refusals from ReadHeader or ReadBody may come only as a return
        // value. They are recorded here so that a later report finds a cause.
        if (gDocumentIOError == noErr) gDocumentIOError = err;
        return err;
    }
    DisposeDocumentState(&previous);
    // The print record the song keeps goes to the notation editor when it runs.
    ScoreSongSlot(gNotationDocumentData, false);
    // Bring the read document in line.
    Handle* slot = GetSectionSlot(gSongHeader.currentSection);
    // A stored section number that names an empty slot falls back to section 0, which ReadBody
    // reads in every song.
    SelectSection(slot && *slot ? static_cast<SInt32>(UInt16(gSongHeader.currentSection)) : 0);
    ReselectCurrentTrack();
    // Kept across the steps below, since deleting empty tracks can shorten the list. If the index
    // no longer fits, the first track is selected.
    const UInt16 currentIndex = GetCurrentRecordIndex();
    RebuildTrackNumberMap();
    bool changed = false;
    AdaptLoadedSongToPPQ(&changed);
    DerivePpqLengths();
    ReportPendingLowMemory();
    DeleteEmptyTracks();
    SelectTrackRecord(currentIndex < gCurrentSection->trackCount ? currentIndex : 0);
    gCurrentTrackNumber = gCurrentTrack->number;
    // From here on the document counts as one of the current version. gReadVersion still tells
    // what the file was.
    gSongHeader.version = kProgramVersion;
    // The windows go where the document keeps them (pulled onto the screens there are now).
    // (Switches > Ignore Window Positions keeps them where they are.)
    if (gLayoutWasRead && !IgnoreWindowPositions() && gWindowLayout &&
        GetHandleSize(gWindowLayout) >= kLayoutRecordSize)
        PlaceWindowsFromRecord(reinterpret_cast<const UInt8*>(*gWindowLayout), gSongHeader.documentFlags, false);
    // The adjustments made above while loading do not count as changes to the document.
    gDocumentDirty = 0;
    return noErr;
}

// Reads a song from a block of memory and hands back the result code. Unlike ReadSongFile it
// neither looks for audio files nor reports an error, so both are left to the caller.
OSErr ReadSongFromMemory(const UInt8* bytes, Size size)
{
    OpenDocumentMemoryForRead(bytes, size);
    const OSErr err = ReadSongBody();
    CloseDocumentFile();
    return err;
}

// Opens and reads a song file, unpacks the files of a bundle, closes, and then finds the audio and
// movie files. Only opening, reading the song body or closing can make it fail; trouble with the
// files around the song is reported, and the song stays open.
OSErr ReadSongFile(const FSSpec* spec)
{
    OSErr err = OpenDocumentFile(spec, kFileReadPermission);
    gBundleTitle.clear();
    if (err == noErr) {
        // A bundle's files follow its song body; they are unpacked beside the bundle.
        gReadingBundle = IsBundleSpec(spec);
        err = ReadSongBody();
        if (err == noErr && gReadingBundle) {
            const std::string path(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]);
            // The name field holds a path. For "/songs/My.Tune.ext" the title becomes "My.Tune"
            // and the folder "/songs". A name whose only dot comes first keeps it, as the title
            // would otherwise be empty.
            std::string title = path.substr(path.find_last_of('/') + 1);
            if (const size_t dot = title.rfind('.'); dot != std::string::npos && dot > 0) title.resize(dot);
            FSSpec folder{};
            const std::string dir = path.substr(0, path.find_last_of('/'));
            if (!dir.empty() && NativePathNameToFSSpec(dir.c_str(), &folder, 0) == noErr) gDocAudioFolder = folder;
            // The song is read whatever becomes of its files: a bundle of a newer version, or
            // one whose files cannot all be unpacked, opens with the entries left unpacked
            // pointing where they pointed, and the user is told.
            if (const OSErr unpacked = ExtractBundle(&title); unpacked != noErr) SongReportError(unpacked);
            gBundleTitle = title.substr(0, 63);
        }
        gReadingBundle = false;
        const OSErr closeErr = CloseDocumentFile();
        // An error on closing counts only when the reading went well, so the first cause is the
        // one reported.
        if (err == noErr) err = closeErr;
    }
    // The audio files are found again near the document; a missing one leaves its entry
    // flagged and the document opens all the same.
    if (err == noErr) {
        // A file the user was told about (or chose to ignore) is not reported again.
        const OSErr located = LocateDocumentAudioFiles(spec);
        if (located != noErr && located != fnfErr) SongReportError(located);
        // The movies of movie tracks are opened again from their files.
        OpenMovieEntries(spec);
        SweepAudioFiles();
        // With the audio files open, the saved overviews that still fit them are read back.
        LoadAllOverviewFiles();
    }
    // Reported here once, with the file's name; the callers do not report it again.
    if (err != noErr) ReportDocumentIOErrorFor(spec);
    return err;
}
