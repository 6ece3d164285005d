// The input ports' byte-stream parser and record buffer (see the header).
//
// The buffer is one handle that grows by doubling, so feeding a long stream costs amortised
// constant time per byte. Events are written in the order their messages complete, which is
// tick order for a stream fed in time order. A note-on is written at once as a held note (kind
// 0x60) and chained, through bytes +8..+11 of the held event, to the other held notes of its
// channel and key; its note-off turns the first of them into a note in place. No allocation
// happens per note.

#include "midi/RecordBuffer.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/toolbox/MacMemory.h"
#include "songdb/EventList.h"
#include "songdb/SongRecords.h"

UInt32 gRecordFlags = kRecordAllClasses;

namespace {

constexpr int kPorts = 16;
constexpr int kKeys = 16 * 128;
constexpr UInt32 kHeldKind = 0x60;
constexpr UInt32 kMaxDuration = 0xFFFFFF;
constexpr UInt32 kSysExHeader = 30;

struct RecordPort {
    Handle buffer = nullptr;
    UInt32 used = 0;
    UInt32 capacity = 0;
    bool overflow = false;
    UInt8 running = 0;
    UInt8 need = 0;
    UInt8 have = 0;
    UInt8 data[2] = {0, 0};
    bool sysexOpen = false;
    UInt32 sysexStart = 0;
    UInt32 sysexLength = 0;
    // Offset + 1 of the first and last held note of each channel and key; 0 = none.
    UInt32 heldHead[kKeys];
    UInt32 heldTail[kKeys];
};

RecordPort gPorts[kPorts];

RecordPort* PortOf(UInt32 port) { return port < kPorts ? &gPorts[port] : nullptr; }

bool Reserve(RecordPort* p, UInt32 bytes)
{
    if (!p->buffer || p->overflow) return false;
    if (p->capacity - p->used >= bytes) return true;
    UInt64 want = static_cast<UInt64>(p->capacity) * 2;
    if (want < static_cast<UInt64>(p->used) + bytes) want = static_cast<UInt64>(p->used) + bytes;
    if (want < 4096) want = 4096;
    if (want > 0x7FFFFFF0u) {
        p->overflow = true;
        return false;
    }
    SetHandleSize(p->buffer, static_cast<Size>(want));
    if (MemError() != noErr) {
        p->overflow = true;
        return false;
    }
    p->capacity = static_cast<UInt32>(want);
    return true;
}

UInt8* At(RecordPort* p, UInt32 offset) { return reinterpret_cast<UInt8*>(*p->buffer) + offset; }

void PutU32(UInt8* at, UInt32 v) { std::memcpy(at, &v, 4); }
UInt32 GetU32(const UInt8* at)
{
    UInt32 v;
    std::memcpy(&v, at, 4);
    return v;
}

// Bit of the record criteria of a channel status (and its first data byte).
UInt32 ClassBit(UInt8 status, UInt8 data1)
{
    switch (status & 0xF0) {
    case 0x80:
    case 0x90: return 1u << 0;
    case 0xA0: return 1u << 1;
    case 0xB0: return data1 == 1 ? 1u << 7 : 1u << 2;
    case 0xC0: return 1u << 3;
    case 0xD0: return 1u << 4;
    default: return 1u << 5;
    }
}

void WriteShort(RecordPort* p, SInt32 tick, UInt8 status, UInt8 d1, UInt8 d2)
{
    if (!Reserve(p, 8)) return;
    UInt8* e = At(p, p->used);
    PutU32(e, static_cast<UInt32>(tick));
    e[4] = 0;
    e[5] = status;
    e[6] = d1;
    e[7] = d2;
    p->used += 8;
}

void HoldNote(RecordPort* p, SInt32 tick, UInt8 channel, UInt8 key, UInt8 velocity)
{
    if (!Reserve(p, 14)) return;
    const UInt32 offset = p->used;
    UInt8* e = At(p, offset);
    std::memset(e, 0, 14);
    PutU32(e, static_cast<UInt32>(tick));
    e[5] = static_cast<UInt8>(kHeldKind | channel);
    e[6] = key;
    e[7] = velocity;
    p->used += 14;
    const int k = channel * 128 + key;
    if (p->heldTail[k])
        PutU32(At(p, p->heldTail[k] - 1) + 8, offset + 1);
    else
        p->heldHead[k] = offset + 1;
    p->heldTail[k] = offset + 1;
}

// Turns a held note into a note that lasts until `tick`.
void ReleaseHeld(RecordPort* p, UInt32 offset, SInt32 tick, UInt8 release)
{
    UInt8* e = At(p, offset);
    const SInt64 d = static_cast<SInt64>(tick) - static_cast<SInt32>(GetU32(e));
    UInt32 duration = d < 1 ? 1 : (d > kMaxDuration ? kMaxDuration : static_cast<UInt32>(d));
    e[5] = static_cast<UInt8>(0x90 | (e[5] & 0x0F));
    e[8] = release;
    e[10] = 0;
    e[11] = 1;
    SetNoteDuration(reinterpret_cast<SeqEvent*>(e), duration);
}

void NoteOff(RecordPort* p, SInt32 tick, UInt8 channel, UInt8 key, UInt8 release)
{
    const int k = channel * 128 + key;
    const UInt32 head = p->heldHead[k];
    if (!head) return;  // a note-off without its note-on is dropped
    const UInt32 next = GetU32(At(p, head - 1) + 8);
    p->heldHead[k] = next;
    if (!next) p->heldTail[k] = 0;
    ReleaseHeld(p, head - 1, tick, release);
}

void RecordMessage(RecordPort* p, SInt32 tick)
{
    const UInt8 status = p->running;
    const UInt8 d1 = p->data[0];
    const UInt8 d2 = p->have > 1 ? p->data[1] : 0;
    if (!(gRecordFlags & ClassBit(status, d1))) return;
    const UInt8 channel = status & 0x0F;
    switch (status & 0xF0) {
    case 0x90:
        if (d2) {
            HoldNote(p, tick, channel, d1, d2);
            return;
        }
        NoteOff(p, tick, channel, d1, 64);
        return;
    case 0x80: NoteOff(p, tick, channel, d1, d2); return;
    default: WriteShort(p, tick, status, d1, d2); return;
    }
}

void OpenSysEx(RecordPort* p, SInt32 tick)
{
    p->sysexOpen = true;
    p->sysexLength = 0;
    p->sysexStart = p->used;
    if (!(gRecordFlags & (1u << 8)) || !Reserve(p, kSysExHeader)) {
        p->sysexStart = UINT32_MAX;  // collected nowhere
        return;
    }
    UInt8* e = At(p, p->used);
    std::memset(e, 0, kSysExHeader);
    PutU32(e, static_cast<UInt32>(tick));
    e[5] = 0x40;
    static const char kName[] = "SysEx";
    e[14] = sizeof kName - 1;
    std::memcpy(e + 15, kName, sizeof kName - 1);
    p->used += kSysExHeader;
}

void AppendSysExByte(RecordPort* p, UInt8 byte)
{
    if (p->sysexStart == UINT32_MAX) return;
    if (!Reserve(p, 1)) {
        // The message cannot be kept whole: drop it.
        p->used = p->sysexStart;
        p->sysexStart = UINT32_MAX;
        return;
    }
    *At(p, p->used++) = byte;
    ++p->sysexLength;
}

// Closes the open message; `last` is the byte that closed it (F7 is kept as its last byte; a
// message cut off by another status gets an F7 of its own).
void CloseSysEx(RecordPort* p)
{
    if (!p->sysexOpen) return;
    p->sysexOpen = false;
    if (p->sysexStart == UINT32_MAX) return;
    if (p->sysexLength == 0 || *At(p, p->used - 1) != 0xF7) AppendSysExByte(p, 0xF7);
    if (p->sysexStart == UINT32_MAX) return;
    const UInt32 n = p->sysexLength;
    const UInt32 padded = (n + 1) & ~1u;
    if (!Reserve(p, padded - n + 8)) {
        p->used = p->sysexStart;
        return;
    }
    if (padded != n) *At(p, p->used++) = 0xF7;
    const UInt32 size = SysExEventSize(n);
    PutU32(At(p, p->used), size);
    PutU32(At(p, p->used + 4), 512);
    p->used += 8;
    UInt8* e = At(p, p->sysexStart);
    PutU32(e + 6, size);
    PutU32(e + 10, n);
}

UInt8 DataBytesOf(UInt8 status)
{
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0: return 1;
    default: return 2;
    }
}

}  // namespace

OSErr AllocateRecordBuffer(UInt32 port, UInt32 expected)
{
    RecordPort* p = PortOf(port);
    if (!p) return paramErr;
    if (p->buffer) return kRecordBufferInUseErr;
    p->buffer = NewHandle(0);
    if (!p->buffer) return MemError() ? MemError() : memFullErr;
    p->capacity = 0;
    StartRecordBuffer(port);
    // The room asked for is only a hint: without it the buffer grows as it fills.
    if (expected > 0 && expected < (64u << 20)) {
        SetHandleSize(p->buffer, static_cast<Size>(expected));
        if (MemError() == noErr) p->capacity = expected;
    }
    return noErr;
}

void StartRecordBuffer(UInt32 port)
{
    RecordPort* p = PortOf(port);
    if (!p) return;
    p->used = 0;
    p->overflow = false;
    p->running = 0;
    p->need = 0;
    p->have = 0;
    p->sysexOpen = false;
    p->sysexLength = 0;
    std::memset(p->heldHead, 0, sizeof p->heldHead);
    std::memset(p->heldTail, 0, sizeof p->heldTail);
}

namespace {

// One byte into the parser; true when it completed a message.
inline bool Feed(RecordPort* p, UInt8 byte, SInt32 tick)
{
    if (byte >= 0xF8) return false;  // real-time bytes carry no data
    if (!(byte & 0x80)) {
        if (p->sysexOpen) {
            AppendSysExByte(p, byte);
            return false;
        }
        if (!p->running) return false;
        p->data[p->have++] = byte;
        if (p->have < p->need) return false;
        if (p->running < 0xF0)
            RecordMessage(p, tick);
        else
            p->running = 0;
        p->have = 0;
        return true;
    }
    if (byte == 0xF7) {
        if (!p->sysexOpen) return false;
        AppendSysExByte(p, 0xF7);
        CloseSysEx(p);
        return true;
    }
    CloseSysEx(p);
    p->have = 0;
    if (byte == 0xF0) {
        p->running = 0;
        OpenSysEx(p, tick);
        return false;
    }
    if (byte >= 0xF1) {
        // System common: kept by nothing here, and it ends running status.
        p->running = 0;
        p->need = byte == 0xF2 ? 2 : (byte == 0xF1 || byte == 0xF3) ? 1 : 0;
        if (p->need == 0) return true;
        p->running = byte;
        return false;
    }
    p->running = byte;
    p->need = DataBytesOf(byte);
    return false;
}

}  // namespace

bool ParseMidiInputBytes(UInt8 byte, UInt32 port, SInt32 tick)
{
    RecordPort* p = PortOf(port);
    if (!p || !p->buffer) return false;
    return Feed(p, byte, tick);
}

size_t ParseMidiInputRun(const UInt8* bytes, size_t count, UInt32 port, SInt32 tick)
{
    RecordPort* p = PortOf(port);
    if (!p || !p->buffer) return count;
    for (size_t i = 0; i < count; ++i)
        if (Feed(p, bytes[i], tick)) return i + 1;
    return count;
}

UInt8 ParserRunningStatus(UInt32 port)
{
    RecordPort* p = PortOf(port);
    return p ? p->running : 0;
}

bool IsSysExOpen(UInt32 port)
{
    RecordPort* p = PortOf(port);
    return p && p->sysexOpen;
}

bool RecordBufferOverflowed(UInt32 port)
{
    RecordPort* p = PortOf(port);
    return p && p->overflow;
}

OSErr FinishRecordBuffer(UInt32 port, SInt32 endTick, Handle* list)
{
    *list = nullptr;
    RecordPort* p = PortOf(port);
    if (!p || !p->buffer) return paramErr;
    CloseSysEx(p);
    for (int k = 0; k < kKeys; ++k) {
        for (UInt32 held = p->heldHead[k]; held;) {
            const UInt32 next = GetU32(At(p, held - 1) + 8);
            ReleaseHeld(p, held - 1, endTick, 64);
            held = next;
        }
        p->heldHead[k] = p->heldTail[k] = 0;
    }
    OSErr err = p->overflow ? memFullErr : noErr;
    if (err == noErr && Reserve(p, kEndMarkerSize)) {
        std::memset(At(p, p->used), 0, kEndMarkerSize);
        p->used += kEndMarkerSize;
        SetHandleSize(p->buffer, static_cast<Size>(p->used));
        *list = p->buffer;
        p->buffer = nullptr;
    } else {
        err = memFullErr;
    }
    ReleaseRecordBuffer(port);
    return err;
}

std::vector<HeldRecordNote> HeldRecordNotes(UInt32 port)
{
    std::vector<HeldRecordNote> out;
    RecordPort* p = PortOf(port);
    if (!p || !p->buffer) return out;
    for (int k = 0; k < kKeys; ++k)
        for (UInt32 held = p->heldHead[k]; held; held = GetU32(At(p, held - 1) + 8))
            out.push_back({static_cast<SInt32>(GetU32(At(p, held - 1))), static_cast<UInt8>(k / 128), static_cast<UInt8>(k % 128)});
    return out;
}

bool IsRecordNoteHeld(UInt32 port, UInt8 channel, UInt8 key)
{
    RecordPort* p = PortOf(port);
    return p && p->buffer && p->heldHead[(channel & 0x0F) * 128 + (key & 0x7F)] != 0;
}

void ReleaseRecordBuffer(UInt32 port)
{
    RecordPort* p = PortOf(port);
    if (!p) return;
    DisposeHandle(p->buffer);
    p->buffer = nullptr;
    p->capacity = 0;
    p->used = 0;
}


// ---- SysEx of a record input ------------------------------------------------------------------

namespace {

constexpr UInt32 kSysExSlots = 8;

struct PortSysEx {
    UInt32 capacity = 0;
    UInt32 used = 0;
    bool overflow = false;
    std::vector<RecordedSysEx> recorded;
};

// Written by the MIDI input thread, read by the user-interface thread.
std::mutex gSysExMutex;
PortSysEx gSysExPorts[kSysExSlots];

}  // namespace

void SetSysExRecordCapacity(UInt32 slot, UInt32 capacity)
{
    if (slot >= kSysExSlots) return;
    std::lock_guard lock(gSysExMutex);
    PortSysEx& p = gSysExPorts[slot];
    p.capacity = capacity;
    p.used = 0;
    if (capacity) p.overflow = false;
    else std::vector<RecordedSysEx>().swap(p.recorded);
}

UInt32 SysExRecordCapacity(UInt32 slot)
{
    if (slot >= kSysExSlots) return 0;
    std::lock_guard lock(gSysExMutex);
    const PortSysEx& p = gSysExPorts[slot];
    return p.capacity > p.used ? p.capacity - p.used : 0;
}

void FlagSysExOverflow(UInt32 slot)
{
    if (slot >= kSysExSlots) return;
    std::lock_guard lock(gSysExMutex);
    gSysExPorts[slot].overflow = true;
}

bool SysExOverflowed(UInt32 slot)
{
    if (slot >= kSysExSlots) return false;
    std::lock_guard lock(gSysExMutex);
    return gSysExPorts[slot].overflow;
}

void RecordSysExMessage(UInt32 slot, SInt32 tick, const UInt8* data, UInt32 length)
{
    if (slot >= kSysExSlots) return;
    std::lock_guard lock(gSysExMutex);
    PortSysEx& p = gSysExPorts[slot];
    if (p.capacity == 0) return;
    if (length > p.capacity - std::min(p.used, p.capacity)) {
        p.overflow = true;
        return;
    }
    p.used += length;
    p.recorded.push_back(RecordedSysEx{tick, std::vector<UInt8>(data, data + length)});
}

std::vector<RecordedSysEx> TakeRecordedSysEx(UInt32 slot)
{
    if (slot >= kSysExSlots) return {};
    std::lock_guard lock(gSysExMutex);
    std::vector<RecordedSysEx> out;
    out.swap(gSysExPorts[slot].recorded);
    return out;
}
