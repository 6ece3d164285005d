// Packed event lists.

#include "songdb/EventList.h"

#include <algorithm>
#include <cstring>

#include "editors/edit_services.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/SongModel.h"

// A raw pointer into the current track's list. It goes stale when the handle is resized or moved,
// so code that does either saves the offset and sets the cursor again.
SeqEvent* gEventCursor = nullptr;
UInt8 gEventKind = 0;
UInt8 gEventChannel = 0;
// The shared staging record: inserts build their event here and deletions leave a copy, so its
// content lasts only until the next such call.
SeqEvent gScratchEvent;
// A byte offset and not a pointer, so it stays meaningful when the list's block moves.
UInt32 gLastInsertOffset = 0;
UInt16 gViewFilterClasses = 0xFFFF;
// One bit per controller: the number shifted right by 3 picks the byte, its low three bits the
// bit.
UInt8 gViewFilterControllers[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Indexed by status >> 4. A 0 means the kind has no valid size, and 255 means the event carries
// its size itself.
static const UInt8 kSizeTable[16] = {0, 14, 14, 14, 255, 14, 14, 14, 14, 14, 8, 8, 8, 8, 8, 8};
// Event classes by kind: 0 Note ... 7 SubSection; 255 no class.
static const UInt8 kClassTable[16] = {255, 255, 255, 255, 6, 7, 255, 255, 255, 0, 1, 2, 3, 4, 5, 255};

UInt8 EventKindSize(UInt8 status)
{
    return kSizeTable[status >> 4];
}

// A status of 0x93 gives 14 and 0xB0 gives 8. Kind 0 gives 0, so a walk has to stop at the end
// marker or on a zero size, or it would stay in place.
UInt32 EventSize(const SeqEvent* e)
{
    const UInt8 s = kSizeTable[e->status >> 4];
    if (s != 255) return s;
    return reinterpret_cast<const SysExEventHeader*>(e)->size;
}

SeqEvent* NextEventPtr(SeqEvent* e)
{
    return reinterpret_cast<SeqEvent*>(reinterpret_cast<char*>(e) + EventSize(e));
}

// Leaves kind and channel in the globals; IsEventClassShown depends on the kind set here.
UInt32 DecodeEvent(const SeqEvent* e)
{
    gEventKind = e->status & 0xF0;
    gEventChannel = e->status & 0x0F;
    return e->tick;
}

void DecodeCurrentEvent()
{
    DecodeEvent(gEventCursor);
}

void NextEvent()
{
    gEventCursor = NextEventPtr(gEventCursor);
}

// The middle byte is data[7] and the low byte data[6]. With data[3] = 0x01, data[7] = 0x86 and
// data[6] = 0xA0 the duration is 0x0186A0, or 100,000 ticks.
UInt32 NoteDuration(const SeqEvent* e)
{
    return (static_cast<UInt32>(e->data[3]) << 16) | (static_cast<UInt32>(e->data[7]) << 8) | e->data[6];
}

// Bits above the 24th are dropped, so the largest duration that survives is 0xFFFFFF.
void SetNoteDuration(SeqEvent* e, UInt32 duration)
{
    e->data[3] = static_cast<UInt8>(duration >> 16);
    e->data[6] = static_cast<UInt8>(duration);
    e->data[7] = static_cast<UInt8>(duration >> 8);
}

UInt32 SectionPlayLength(const SeqEvent* e)
{
    return NoteDuration(e);
}

void LockTrackEvents()
{
    if (Handle h = gCurrentTrack->events.get()) HLock(h);
}

void UnlockTrackEvents()
{
    if (Handle h = gCurrentTrack->events.get()) HUnlock(h);
}

SeqEvent* GetTrackEvents()
{
    Handle h = gCurrentTrack->events.get();
    return h ? reinterpret_cast<SeqEvent*>(*h) : nullptr;
}

// Gives 0 for the first event and also when there is no list or no cursor; callers that care must
// tell these apart themselves.
UInt32 GetEventCursorOffset()
{
    SeqEvent* start = GetTrackEvents();
    if (!start || !gEventCursor) return 0;
    return static_cast<UInt32>(reinterpret_cast<char*>(gEventCursor) - reinterpret_cast<char*>(start));
}

// The offset is not checked against the list's size.
void SetEventCursorOffset(UInt32 offset)
{
    SeqEvent* start = GetTrackEvents();
    gEventCursor = start ? reinterpret_cast<SeqEvent*>(reinterpret_cast<char*>(start) + offset) : nullptr;
}

// This search sizes events itself: exactly 0x40 takes the SysEx size, statuses above 0x9F
// take 8 bytes and all others 14.
static UInt32 SearchSize(const SeqEvent* e)
{
    if (e->status == 0x40) return reinterpret_cast<const SysExEventHeader*>(e)->size;
    return e->status > 0x9F ? 8 : 14;
}

// A linear walk that relies on the end marker: when every event is earlier, the marker itself is
// returned, which is the right place to append.
SeqEvent* FindEventAtOrAfter(SeqEvent* from, SInt32 tick)
{
    SeqEvent* e = from;
    while (e->tick != 0 && static_cast<SInt32>(UInt32(e->tick)) < tick)
        e = reinterpret_cast<SeqEvent*>(reinterpret_cast<char*>(e) + SearchSize(e));
    return e;
}

// Passes over events of the same tick, so a new event lands behind those already there. Among
// events at 1, 480, 480 and 960, tick 480 gives the one at 960. For a tick below 1 nothing is
// skipped.
SeqEvent* FindFirstEventAfter(SeqEvent* from, SInt32 tick)
{
    SeqEvent* e = FindEventAtOrAfter(from, tick);
    if (tick >= 1)
        while (e->tick != 0 && static_cast<SInt32>(UInt32(e->tick)) == tick)
            e = reinterpret_cast<SeqEvent*>(reinterpret_cast<char*>(e) + SearchSize(e));
    return e;
}

// The place is kept as an offset because growing the handle may move the block, and *h is read
// again for the copy. On failure gLastInsertOffset and the byte count stay as they were.
static OSErr InsertBytesAt(SInt32 tick, const void* src, UInt32 size, bool quiet)
{
    Handle h = gCurrentTrack->events.get();
    if (!h) return nilHandleErr;
    SeqEvent* at = FindFirstEventAfter(reinterpret_cast<SeqEvent*>(*h), tick);
    const SInt32 offset = static_cast<SInt32>(reinterpret_cast<char*>(at) - *h);
    const OSErr err = InsertHandleBytes(h, offset, static_cast<SInt32>(size), quiet);
    if (err != noErr) return err;
    gLastInsertOffset = static_cast<UInt32>(offset);
    std::memcpy(*h + offset, src, size);
    UpdateEventBytes();
    return noErr;
}

// `tick` only chooses the place; the tick stored is the one already in gScratchEvent, so the two
// should agree.
OSErr InsertNewEventAt(SInt32 tick)
{
    gScratchEvent.data[5] = 1;
    return InsertBytesAt(tick, &gScratchEvent, 14, false);
}

// The low nibble of `kind` is ignored: kind 0xB0 on channel 2 is stored as status 0xB2. The result
// is 1 when the track can be given no list.
OSErr InsertShortEvent(UInt8 kind, SInt32 tick, UInt8 channel, UInt8 data1, UInt8 data2)
{
    std::memset(&gScratchEvent, 0, sizeof gScratchEvent);
    gScratchEvent.tick = static_cast<UInt32>(tick);
    gScratchEvent.flags = 0;
    gScratchEvent.status = static_cast<UInt8>((kind & 0xF0) | (channel & 0x0F));
    gScratchEvent.data[0] = data1;
    gScratchEvent.data[1] = data2;
    if (EnsureTrackEventList() != noErr) return 1;
    return InsertBytesAt(tick, &gScratchEvent, 8, false);
}

// The new bytes lie behind the end marker with undefined content. InsertEventInPlace calls then
// take them up.
OSErr GrowEventList(UInt32 bytes)
{
    Handle h = gCurrentTrack->events.get();
    if (!h) return nilHandleErr;
    SetHandleSize(h, GetHandleSize(h) + static_cast<Size>(bytes));
    const OSErr err = MemError();
    if (err != noErr) SongAlert(" Insufficient Memory");
    return err;
}

// Needs a list already grown by at least `size`, and leaves eventBytes to the caller. For a
// 30-byte list grown by 8, an insert at offset 8 moves 38 - 8 - 8 = 22 bytes, end marker included.
void InsertEventInPlace(SInt32 tick, const SeqEvent* src, UInt32 size)
{
    Handle h = gCurrentTrack->events.get();
    const Size total = GetHandleSize(h);
    SeqEvent* at = FindFirstEventAfter(reinterpret_cast<SeqEvent*>(*h), tick);
    const Size offset = reinterpret_cast<char*>(at) - *h;
    // The list was grown by `size`: the tail up to the old end moves up.
    std::memmove(*h + offset + size, *h + offset, static_cast<size_t>(total - size - offset));
    std::memcpy(*h + offset, src, size);
    gLastInsertOffset = static_cast<UInt32>(offset);
}

// The flags are cleared after the copy: the inserted event keeps them, the next one built in the
// scratch record starts without.
void InsertShortEventInPlace(SInt32 tick)
{
    InsertEventInPlace(tick, &gScratchEvent, 8);
    gScratchEvent.flags = 0;
}

void InsertNoteInPlace(SInt32 tick)
{
    gScratchEvent.flags &= static_cast<UInt8>(~kEventNoteMarks);
    gScratchEvent.data[5] = 1;
    InsertEventInPlace(tick, &gScratchEvent, 14);
}

// A duration of 0 is stored as 1, so a note covers at least its own tick.
OSErr InsertNote(SInt32 tick, UInt8 channel, UInt8 key, UInt8 velocity, UInt32 duration)
{
    if (EnsureTrackEventList() != noErr) return 1;
    std::memset(&gScratchEvent, 0, sizeof gScratchEvent);
    gScratchEvent.tick = static_cast<UInt32>(tick);
    gScratchEvent.status = static_cast<UInt8>(0x90 | (channel & 0x0F));
    gScratchEvent.data[0] = key;
    gScratchEvent.data[1] = velocity;
    gScratchEvent.data[2] = 64;
    SetNoteDuration(&gScratchEvent, duration ? duration : 1);
    return InsertNewEventAt(tick);
}

// The event is built whole in a handle of its own and then copied in. Behind the 30-byte header
// come the data, a pad byte for odd lengths and an 8-byte trailer that starts with the size again.
// Five data bytes are padded to 6, so the trailer begins at 36.
OSErr InsertSysEx(SInt32 tick, const UInt8* data, UInt32 length, std::string_view name)
{
    if (EnsureTrackEventList() != noErr) return 1;
    const UInt32 size = SysExEventSize(length);
    Handle h = NewHandleClear(size);
    if (!h) return MemError();
    auto* x = reinterpret_cast<SysExEventHeader*>(*h);
    x->tick = static_cast<UInt32>(tick);
    x->status = 0x40;
    x->size = size;
    x->dataLength = length;
    const size_t chars = std::min<size_t>(name.size(), 14);
    x->name[0] = static_cast<UInt8>(chars);
    if (chars) std::memcpy(x->name + 1, name.data(), chars);
    std::memcpy(*h + 30, data, length);
    if (length & 1) (*h)[30 + length] = static_cast<char>(0xF7);
    const UInt32 padded = (length + 1) & ~1u;
    const UInt32 trailer[2] = {size, 512};
    std::memcpy(*h + 30 + padded, trailer, 8);
    const OSErr err = InsertBytesAt(tick, *h, size, false);
    DisposeHandle(h);
    return err;
}

// The list must have been grown by `size` first. The gap still holds old bytes until the caller
// fills it.
void OpenGapAt(SeqEvent* p, UInt32 size)
{
    Handle h = gCurrentTrack->events.get();
    const Size total = GetHandleSize(h);
    const Size offset = reinterpret_cast<char*>(p) - *h;
    std::memmove(*h + offset + size, *h + offset, static_cast<size_t>(total - size - offset));
}

// Moves everything from `to` on, end marker included, down to `from`. The handle is not shrunk.
void CloseGap(SeqEvent* from, SeqEvent* to)
{
    Handle h = gCurrentTrack->events.get();
    const Size total = GetHandleSize(h);
    const Size src = reinterpret_cast<char*>(to) - *h;
    std::memmove(from, to, static_cast<size_t>(total - src));
}

// Afterwards `e` points at the event that followed. The size is read before the move, which
// overwrites the event it comes from.
void DeleteEvent(SeqEvent* e, Handle list)
{
    const Size total = GetHandleSize(list);
    const Size offset = reinterpret_cast<char*>(e) - *list;
    const UInt32 size = EventSize(e);
    std::memmove(*list + offset, *list + offset + size, static_cast<size_t>(total - offset - size));
}

UInt32 GetEventListSize()
{
    Handle h = gCurrentTrack->events.get();
    return h ? static_cast<UInt32>(GetHandleSize(h)) : 0;
}

void UpdateEventBytes()
{
    if (gCurrentTrack != &gBlankTrackRecord) gCurrentTrack->eventBytes = static_cast<SInt32>(GetEventListSize());
}

// True without a list and for a list that holds nothing but its end marker.
bool IsEventListEmpty()
{
    return GetEventListSize() <= kEndMarkerSize;
}

// Gives the last tick that any event covers, but at least `start`. A note at 481 lasting 480
// covers up to 960; one of duration 0 covers its own tick. The walk stops at a zero tick, a zero
// size or the end of the handle, whichever comes first.
SInt32 GetEventListEnd(HandleSlot* list, SInt32 start)
{
    SInt32 result = start;
    Handle h = list->get();
    if (!h) return result;
    const Size size = GetHandleSize(h);
    Size offset = 0;
    bool reported = false;
    while (offset + 8 <= size) {
        auto* e = reinterpret_cast<SeqEvent*>(*h + offset);
        const UInt32 tick = e->tick;
        if (tick == 0) break;
        const UInt8 kind = e->status & 0xF0;
        SInt64 covers = tick;
        if (kind == 0x00) {
            if (!reported) SongAlert("Internal Database BUG!");
            reported = true;
            // Writing a zero tick ends the list here for every later walk too, so the bad event is
            // met only once.
            e->tick = 0;
            break;
        }
        if (kind == 0x90 && offset + 14 <= size) {
            const UInt32 d = NoteDuration(e);
            covers = d > 0 ? static_cast<SInt64>(tick) + d - 1 : tick;
        } else if (kind == 0x50 && offset + 14 <= size) {
            covers = static_cast<SInt64>(tick) + SectionPlayLength(e) - 1;
        }
        // Sums are kept in 64 bits and capped at the largest SInt32.
        if (covers > result) result = covers > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<SInt32>(covers);
        const UInt32 step = EventSize(e);
        if (step == 0) break;
        offset += step;
    }
    return result;
}

// The class comes from gEventKind and not from `e`, so DecodeEvent must have run on the same event
// before.
bool IsEventClassShown(const SeqEvent* e)
{
    const UInt8 cls = kClassTable[gEventKind >> 4];
    if (cls == 255) return false;
    if (!(gViewFilterClasses & (1u << cls))) return false;
    if (cls == 2) {
        // Controller 74 is bit 2 of byte 9.
        const UInt8 c = e->data[0] & 0x7F;
        return (gViewFilterControllers[c >> 3] >> (c & 7)) & 1;
    }
    return true;
}

bool IsCurrentEventClassShown()
{
    return IsEventClassShown(gEventCursor);
}

bool IsCurrentEventMarked()
{
    return gEventCursor->flags & kEventMarked;
}

// Returns the stop flag, 0 for success. Each sub-section takes 8 bytes behind the fixed record, so
// a count of 3 asks for 24 more. The flag is cleared first because it is how the resize reports
// failure; added entries are zeroed, and the count changes only once the room is there.
UInt8 SetSubSectionCount(UInt8 n)
{
    gStopFlag = 0;
    const SInt32 oldLength = gCurrentTrack->length;
    const SInt32 newLength = static_cast<SInt32>(kTrackRecordSize + 8u * n);
    ResizeCurrentTrackRecord(newLength);
    if (!gStopFlag) {
        if (newLength > oldLength)
            std::memset(reinterpret_cast<char*>(gCurrentTrack) + oldLength, 0,
                        static_cast<size_t>(newLength - oldLength));
        gCurrentTrack->subCount = n;
    }
    return gStopFlag;
}

// Reads nothing before checking that it lies inside `size`. Bytes behind the end marker are
// allowed and not counted in the result.
UInt32 ValidateEventList(const UInt8* bytes, UInt32 size)
{
    UInt32 offset = 0;
    while (offset + 8 <= size) {
        const auto* e = reinterpret_cast<const SeqEvent*>(bytes + offset);
        if (e->tick == 0) {
            if (offset + kEndMarkerSize > size) return 0;
            return offset + kEndMarkerSize;
        }
        const UInt8 table = kSizeTable[e->status >> 4];
        UInt32 step = table;
        if (table == 255) {
            if (offset + 30 > size) return 0;
            const auto* x = reinterpret_cast<const SysExEventHeader*>(e);
            step = x->size;
            // The data length is bounded by the list size before it enters SysExEventSize, which
            // keeps that sum from wrapping; the stored size must then agree with it exactly.
            if (x->dataLength > size || step != SysExEventSize(x->dataLength)) return 0;
        }
        // Comparing with what remains, instead of adding to the offset, cannot overflow. A step of
        // 0 would loop for ever.
        if (step == 0 || step > size - offset) return 0;
        offset += step;
    }
    return 0;
}
