/*
 * Reads, checks and extends a section's marker list, and merges event lists into the current
 * track. The marker list is a four-byte count followed by packed records of varying length, so
 * reaching a record means walking all those before it. One size rule drives the check, the reads
 * and the insertion, and has to stay the same for all of them. The merge expects both event lists
 * in tick order and gives the track a new handle.
 */
#include "editors/import_services.h"

#include <cstring>
#include <vector>

#include "editors/edit_services.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"

namespace {

constexpr UInt32 kMarkerNameOffset = 36;

// The name is a Pascal string, a length byte and then its characters, and the record is padded to
// an even size. A kind 0 record with a 3-letter name takes 5 + 1 + 3 = 9 bytes, padded to 10; any
// other kind with that name takes 40, already even.
UInt32 RecordSize(const UInt8* r)
{
    const UInt32 nameAt = r[4] == 0 ? 5 : kMarkerNameOffset;
    return (nameAt + 1 + r[nameAt] + 1) & ~1u;
}

}  // namespace

bool MarkerListIsWhole(const UInt8* bytes, Size size)
{
    if (size < 4) return false;
    // The list's byte order is its owner's business: a count that fits in either order will do.
    auto fits = [&](UInt32 count) {
        Size at = 4;
        // A count read in the wrong order is usually huge, but the walk stops at the first record
        // that does not fit, so it costs no more than the list is long.
        for (UInt32 i = 0; i < count; ++i) {
            // A record's name lies at +5 or +36: the bytes up to its length byte must be there.
            if (at + 6 > size) return false;
            const UInt32 nameAt = bytes[at + 4] == 0 ? 5 : kMarkerNameOffset;
            if (at + static_cast<Size>(nameAt) + 1 > size) return false;
            at += RecordSize(bytes + at);
            if (at > size) return false;
        }
        return true;
    };
    const UInt32 count = GetHost<UInt32>(bytes);
    const UInt32 swapped = (count >> 24) | ((count >> 8) & 0xFF00) | ((count << 8) & 0xFF0000) | (count << 24);
    return fits(count) || fits(swapped);
}

UInt32 GetMarkerCount()
{
    if (!gCurrentSection) return 0;
    Handle h = gCurrentSection->markers.get();
    // A missing list, or one too short to hold its count, reads as having no markers.
    if (!h || GetHandleSize(h) < 4) return 0;
    return GetHost<UInt32>(reinterpret_cast<UInt8*>(*h));
}

bool GetMarkerInfo(UInt32 n, SInt32* tick, UInt8* kind, Str255 name)
{
    if (n >= GetMarkerCount()) return false;
    Handle h = gCurrentSection->markers.get();
    const Size size = GetHandleSize(h);
    const UInt8* base = reinterpret_cast<UInt8*>(*h);
    // A record is read only when it lies whole within the list.
    auto whole = [&](Size from) {
        if (from + 6 > size) return false;
        const UInt32 nameAt = base[from + 4] == 0 ? 5 : kMarkerNameOffset;
        return from + nameAt + 1 <= size && from + nameAt + 1 + base[from + nameAt] <= size;
    };
    Size at = 4;
    // The records passed over are checked too, since each one's size comes from its own length
    // byte.
    for (UInt32 i = 0; i < n; ++i) {
        if (!whole(at)) return false;
        at += RecordSize(base + at);
    }
    if (!whole(at)) return false;
    const UInt8* r = base + at;
    *tick = static_cast<SInt32>(GetHost<UInt32>(r));
    *kind = r[4];
    const UInt32 nameAt = r[4] == 0 ? 5 : kMarkerNameOffset;
    // The length byte is copied with the characters, 256 bytes at the most, which a Str255 holds.
    std::memcpy(name, r + nameAt, static_cast<size_t>(r[nameAt]) + 1);
    return true;
}

bool GetMarkerFlags(UInt32 n, UInt8* flags, UInt8* leadTrack)
{
    SInt32 tick = 0;
    UInt8 kind = 0;
    Str255 name;
    if (!GetMarkerInfo(n, &tick, &kind, name)) return false;
    *flags = 0;
    *leadTrack = 0;
    // The short record has no such fields: what follows its kind byte is the name, so both results
    // stay 0.
    if (kind == 0) return true;
    // GetMarkerInfo found the record whole, its name at +36: the bytes before it are there.
    Handle h = gCurrentSection->markers.get();
    const UInt8* base = reinterpret_cast<UInt8*>(*h);
    Size at = 4;
    for (UInt32 i = 0; i < n; ++i) at += RecordSize(base + at);
    *flags = base[at + 5];
    *leadTrack = base[at + 21];
    return true;
}

OSErr AddMarker(ConstStr255Param name, SInt32 tick, UInt8 kind, bool locked, UInt32 microseconds)
{
    if (!gCurrentSection) return paramErr;
    if (!gCurrentSection->markers.get()) {
        const OSErr err = InitMarkerList();
        if (err != noErr) return err;
    }
    Handle h = gCurrentSection->markers.get();
    const UInt32 count = GetMarkerCount();
    // The place: after every marker at or before the tick.
    Size at = 4;
    const UInt8* base = reinterpret_cast<UInt8*>(*h);
    const Size size = GetHandleSize(h);
    for (UInt32 i = 0; i < count && at + 6 <= size; ++i) {
        // Only a later marker stops the walk, so a new marker goes after those already at its
        // tick.
        if (static_cast<SInt32>(GetHost<UInt32>(base + at)) > tick) break;
        at += RecordSize(base + at);
    }
    // Room for the longest case, 36 + 1 + 255 rounded to 292 bytes. Zeroing it settles the pad
    // byte and the fields not set below.
    UInt8 record[kMarkerNameOffset + 256 + 1] = {};
    const UInt32 t = static_cast<UInt32>(tick);
    std::memcpy(record, &t, 4);
    record[4] = kind;
    // A plain marker is the short record: its name follows the kind byte, with no flags, time
    // or chord; every reader of the list walks it by that rule.
    const UInt32 nameAt = kind == 0 ? 5 : kMarkerNameOffset;
    if (kind != 0) {
        record[5] = locked ? 0x01 : 0x00;
        std::memcpy(record + 6, &microseconds, 4);
        record[10] = 1;  // no chord
    }
    std::memcpy(record + nameAt, name, static_cast<size_t>(name[0]) + 1);
    const UInt32 bytes = (nameAt + 1 + name[0] + 1) & ~1u;
    const OSErr err = InsertHandleBytes(h, static_cast<SInt32>(at), static_cast<SInt32>(bytes), true);
    if (err != noErr) return err;
    // The block may have moved when it grew, so the handle is dereferenced again and the earlier
    // base pointer is not used. The count is raised only after the insertion succeeded; a failure
    // leaves the list as it was.
    std::memcpy(*h + at, record, bytes);
    const UInt32 newCount = count + 1;
    std::memcpy(*h, &newCount, 4);
    return noErr;
}

OSErr MergeEventsIntoTrack(Handle events, SInt32 offset)
{
    if (!events || !gCurrentTrack) return noErr;
    const UInt32 incoming = ValidateEventList(reinterpret_cast<UInt8*>(*events), static_cast<UInt32>(GetHandleSize(events)));
    // A list with nothing before its end marker, or one that fails validation, changes nothing and
    // is not an error.
    if (incoming <= kEndMarkerSize) return noErr;
    OSErr err = EnsureTrackEventList();
    if (err != noErr) return err;
    Handle list = gCurrentTrack->events.get();
    const UInt32 own = ValidateEventList(reinterpret_cast<UInt8*>(*list), static_cast<UInt32>(GetHandleSize(list)));
    if (own == 0) return paramErr;
    // Both lists are in tick order: one pass writes the merge into a new block.
    const UInt32 total = own + incoming - kEndMarkerSize;
    Handle merged = NewHandle(static_cast<Size>(total));
    if (!merged) return MemError() ? MemError() : memFullErr;
    const UInt8* a = reinterpret_cast<UInt8*>(*list);
    const UInt8* b = reinterpret_cast<UInt8*>(*events);
    UInt8* out = reinterpret_cast<UInt8*>(*merged);
    UInt32 ia = 0, ib = 0, o = 0;
    const UInt32 aEnd = own - kEndMarkerSize, bEnd = incoming - kEndMarkerSize;
    while (ia < aEnd || ib < bEnd) {
        const SeqEvent* ea = reinterpret_cast<const SeqEvent*>(a + ia);
        const SeqEvent* eb = reinterpret_cast<const SeqEvent*>(b + ib);
        // The sum is made in 64 bits so that a negative offset can't wrap round to a huge tick.
        const SInt64 tb = ib < bEnd ? static_cast<SInt64>(UInt32(eb->tick)) + offset : 0;
        // On equal ticks the track's own event goes first: an incoming event at 1 with an offset
        // of 480 follows the track's event at 481.
        const bool takeA = ib >= bEnd || (ia < aEnd && static_cast<SInt64>(UInt32(ea->tick)) <= tb);
        if (takeA) {
            const UInt32 n = EventSize(ea);
            std::memcpy(out + o, ea, n);
            o += n;
            ia += n;
        } else {
            const UInt32 n = EventSize(eb);
            std::memcpy(out + o, eb, n);
            SeqEvent* placed = reinterpret_cast<SeqEvent*>(out + o);
            placed->tick = static_cast<UInt32>(tb < 1 ? 1 : tb);
            o += n;
            ib += n;
        }
    }
    std::memset(out + o, 0, kEndMarkerSize);
    // The old handle is gone from here on, so code that kept it must fetch the track's list again.
    // The incoming handle is not disposed of and stays with the caller.
    DisposeHandle(list);
    gCurrentTrack->events.set(merged);
    UpdateEventBytes();
    MarkDocumentDirty();
    return noErr;
}
