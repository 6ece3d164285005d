// Byte order of the song file's records.

#include "songdb/ByteOrder.h"

#include <cmath>
#include <cstring>

#include "songdb/SongModel.h"

UInt16 Swap16(UInt16 v)
{
    return static_cast<UInt16>((v >> 8) | (v << 8));
}

UInt32 Swap32(UInt32 v)
{
    return __builtin_bswap32(v);
}

void Swap16At(void* record, Size offset)
{
    auto* p = static_cast<unsigned char*>(record) + offset;
    std::swap(p[0], p[1]);
}

void Swap32At(void* record, Size offset)
{
    auto* p = static_cast<unsigned char*>(record) + offset;
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}

UInt16 ReadBE16(const void* p)
{
    const auto* b = static_cast<const unsigned char*>(p);
    return static_cast<UInt16>((b[0] << 8) | b[1]);
}

UInt32 ReadBE32(const void* p)
{
    const auto* b = static_cast<const unsigned char*>(p);
    return (UInt32(b[0]) << 24) | (UInt32(b[1]) << 16) | (UInt32(b[2]) << 8) | b[3];
}

void WriteBE16(void* p, UInt16 v)
{
    auto* b = static_cast<unsigned char*>(p);
    b[0] = static_cast<unsigned char>(v >> 8);
    b[1] = static_cast<unsigned char>(v);
}

void WriteBE32(void* p, UInt32 v)
{
    auto* b = static_cast<unsigned char*>(p);
    b[0] = static_cast<unsigned char>(v >> 24);
    b[1] = static_cast<unsigned char>(v >> 16);
    b[2] = static_cast<unsigned char>(v >> 8);
    b[3] = static_cast<unsigned char>(v);
}

static UInt32 HostU32(const void* p)
{
    UInt32 v;
    std::memcpy(&v, p, 4);
    return v;
}

static UInt16 HostU16(const void* p)
{
    UInt16 v;
    std::memcpy(&v, p, 2);
    return v;
}

static void SwapFloatAt(void* record, Size offset)
{
    Swap32At(record, offset);
}

// The view value at +144 goes through an unsigned integer: float to integer, bytes reversed,
// back to a float, stored in host order. Values that no unsigned 32-bit integer holds count as 0.
static void ConvertFloatThroughInteger(void* record, Size offset)
{
    auto* p = static_cast<unsigned char*>(record) + offset;
    float f;
    std::memcpy(&f, p, 4);
    UInt32 u = 0;
    if (f >= 0.0f && f < 4294967296.0f) u = static_cast<UInt32>(f);
    f = static_cast<float>(Swap32(u));
    std::memcpy(p, &f, 4);
}

void ConvertSongHeader(SongHeader* h)
{
    Swap16At(h, 0);
    Swap16At(h, 2);
    Swap32At(h, 8);
    Swap16At(h, 12);
    Swap16At(h, 100);
    Swap16At(h, 102);
    Swap16At(h, 104);
    ConvertFloatThroughInteger(h, 144);
    Swap32At(h, 148);
    Swap32At(h, 156);
    Swap32At(h, 160);
}

void ConvertSectionHeader(SectionHeader* s)
{
    auto* p = reinterpret_cast<unsigned char*>(s);
    Swap16At(p, 0);
    // +2 is a u16 value written back as a 32-bit word.
    Swap16At(p, 2);
    p[4] = p[5] = 0;
    Swap32At(p, 8);
    Swap16At(p, 12);
    Swap16At(p, 14);
    Swap32At(p, 26);
    Swap16At(p, 30);
    Swap32At(p, 34);
    Swap16At(p, 38);
    Swap16At(p, 44);
    Swap32At(p, 50);
    Swap16At(p, 60);
    for (int o = 100; o <= 114; o += 2) Swap16At(p, o);
    Swap32At(p, 132);
    Swap16At(p, 136);
    Swap16At(p, 138);
    Swap16At(p, 140);
    Swap32At(p, 142);
    Swap32At(p, 146);
    Swap16At(p, 152);
    for (int o = 154; o <= 188; o += 2) Swap16At(p, o);
    SwapFloatAt(p, 190);
    SwapFloatAt(p, 198);
    Swap32At(p, 202);
    Swap32At(p, 206);
    for (int o = 220; o <= 312; o += 4) Swap32At(p, o);
    Swap32At(p, 324);
    Swap16At(p, 330);
    Swap16At(p, 334);
}

OSErr ConvertTrackRecordLengths(void* block, Size size, UInt16 count, Direction dir)
{
    auto* p = static_cast<unsigned char*>(block);
    Size offset = kSectionHeaderSize;
    for (UInt16 i = 0; i < count; ++i) {
        if (offset + 2 > size) return kBadSongFileErr;
        UInt16 length = HostU16(p + offset);
        if (dir == Direction::FromFile) length = Swap16(length);
        Swap16At(p, offset);
        if (length < 2) return kBadSongFileErr;
        offset += length;
    }
    return noErr;
}

void ConvertTrackRecord(TrackRecord* t)
{
    auto* p = reinterpret_cast<unsigned char*>(t);
    Swap16At(p, 14);
    Swap32At(p, 22);
    Swap32At(p, 60);
    Swap16At(p, 68);
    for (int o = 82; o <= 98; o += 2) Swap16At(p, o);
    Swap16At(p, 104);
    Swap16At(p, 108);
    Swap16At(p, 110);
    Swap16At(p, 122);
    Swap32At(p, 144);
    Swap16At(p, 148);
    Swap16At(p, 150);
}

static const UInt8 kEventSizes[16] = {0, 14, 14, 14, 255, 14, 14, 14, 14, 14, 8, 8, 8, 8, 8, 8};

OSErr ConvertEventList(void* events, Size size, Direction dir, UInt16 version)
{
    auto* p = static_cast<unsigned char*>(events);
    Size offset = 0;
    const bool oldFile = dir == Direction::FromFile && version >= 1 && version <= 1603;
    while (offset + 4 <= size) {
        if (HostU32(p + offset) == 0) return noErr;  // the end marker reads the same both ways
        if (offset + 8 > size) return kBadSongFileErr;
        Swap32At(p, offset);
        const UInt8 kind = p[offset + 5] & 0xF0;
        Size step;
        if (kind == 0x90 || kind == 0x50) {
            if (offset + 14 > size) return kBadSongFileErr;
            if (kind == 0x50) Swap16At(p, offset + 6);
            Swap16At(p, offset + 12);
            step = 14;
        } else if (kind == 0x40) {
            if (offset + kSysExOverhead > size) return kBadSongFileErr;
            UInt32 total = HostU32(p + offset + 6);
            UInt32 n = HostU32(p + offset + 10);
            if (dir == Direction::FromFile) {
                total = Swap32(total);
                n = Swap32(n);
            }
            const UInt64 padded = (static_cast<UInt64>(n) + 1) & ~UInt64(1);
            if (total < kSysExOverhead || total > static_cast<UInt64>(size - offset) ||
                30 + padded + 4 > total)
                return kBadSongFileErr;
            Swap32At(p, offset + 6);
            Swap32At(p, offset + 10);
            Swap32At(p, offset + 30 + static_cast<Size>(padded));
            step = total;
        } else if (kind == 0x00) {
            return kBadSongFileErr;
        } else {
            step = oldFile ? 8 : kEventSizes[kind >> 4];
        }
        offset += step;
    }
    return offset == size ? noErr : kBadSongFileErr;
}

void ConvertConductorList(void* entries, Size size)
{
    auto* p = static_cast<unsigned char*>(entries);
    for (Size o = 0; o + 10 <= size; o += 10) {
        Swap32At(p, o + 2);
        Swap16At(p, o + 8);
        if (p[o] != kConductorKey) Swap16At(p, o + 6);
    }
}

OSErr ConvertLoopBlock(void* loops, Size size, Direction dir)
{
    auto* p = static_cast<unsigned char*>(loops);
    if (size < 16) return kBadSongFileErr;
    UInt32 count = HostU32(p + 8);
    if (dir == Direction::FromFile) count = Swap32(count);
    Swap32At(p, 8);
    Swap32At(p, 12);
    if (count > static_cast<UInt64>(size - 16) / 48) return kBadSongFileErr;
    for (UInt32 i = 0; i < count; ++i) {
        const Size r = 16 + static_cast<Size>(i) * 48;
        for (int o : {0, 4, 8, 16, 20, 24}) Swap32At(p, r + o);
    }
    return noErr;
}

void ConvertLaneRows(void* rows, Size size)
{
    auto* p = static_cast<unsigned char*>(rows);
    for (Size r = 0; r + 44 <= size; r += 44) {
        Swap16At(p, r + 0);
        Swap32At(p, r + 8);
        Swap16At(p, r + 16);
        Swap16At(p, r + 20);
        Swap16At(p, r + 22);
    }
}

void ConvertDrumMap(void* map, Size size, Direction dir, UInt16 version)
{
    auto* p = static_cast<unsigned char*>(map);
    if (size >= 34) Swap16At(p, 32);
    if (size < 48) return;
    const bool old = version >= 1 && version <= 1603;
    if (old && (dir == Direction::ToFile || Swap16(HostU16(p + 46)) <= 256)) return;
    Swap16At(p, 46);
}

void ConvertWindowLayout(void* layout, Size size)
{
    auto* p = static_cast<unsigned char*>(layout);
    for (Size o = 0; o + 2 <= 512 && o + 2 <= size; o += 2) Swap16At(p, o);
    if (size >= 584) {
        Swap32At(p, 576);
        Swap32At(p, 580);
    }
    if (size >= 596) {
        Swap16At(p, 592);
        Swap16At(p, 594);
    }
}

void ConvertPortTable(void* table, Size size, UInt32 count)
{
    auto* p = static_cast<unsigned char*>(table);
    for (UInt32 i = 0; i < count && (static_cast<Size>(i) + 1) * 64 <= size; ++i) {
        const Size e = static_cast<Size>(i) * 64;
        Swap16At(p, e + 0);
        Swap16At(p, e + 2);
        Swap16At(p, e + 38);
        Swap32At(p, e + 42);
        Swap32At(p, e + 50);
    }
}

OSErr ConvertCountWord(void* list, Size size)
{
    if (size < 2) return -4940;
    Swap16At(list, 0);
    return noErr;
}

void ConvertMixerChannel(void* channel)
{
    auto* p = static_cast<unsigned char*>(channel);
    Swap16At(p, 82);
    for (int o = 90; o <= 104; o += 2) Swap16At(p, o);
    Swap16At(p, 106);
    Swap32At(p, 116);
    Swap16At(p, 122);
    Swap16At(p, 124);
    Swap16At(p, 126);
    Swap16At(p, 176);
    p[164] = p[165] = 0;
    Swap32At(p, 168);
    for (int n = 0; n < 8; ++n) Swap16At(p, 128 + 4 * n);
}

OSErr ConvertSysExRecord(void* record, Size size, Direction dir)
{
    auto* p = static_cast<unsigned char*>(record);
    if (size < static_cast<Size>(kSysExOverhead)) return kBadSongFileErr;
    Swap32At(p, 16);
    Swap32At(p, 20);
    Swap32At(p, 24);
    UInt32 total = HostU32(p + 6);
    UInt32 n = HostU32(p + 10);
    if (dir == Direction::FromFile) {
        total = Swap32(total);
        n = Swap32(n);
    }
    const UInt64 padded = (static_cast<UInt64>(n) + 1) & ~UInt64(1);
    if (total < kSysExOverhead || total > static_cast<UInt64>(size) || 30 + padded + 4 > total) {
        Swap32At(p, 16);
        Swap32At(p, 20);
        Swap32At(p, 24);
        return kBadSongFileErr;
    }
    Swap32At(p, 6);
    Swap32At(p, 10);
    Swap32At(p, 30 + static_cast<Size>(padded));
    return noErr;
}

void ConvertChannelAudioState(void* state, Size size, UInt8 kind)
{
    if (size < 158) return;
    auto* p = static_cast<unsigned char*>(state);
    Swap32At(p, 0);
    Swap32At(p, 70);
    Swap32At(p, 74);
    Swap16At(p, 78);
    Swap16At(p, 80);
    if (kind == 2) {
        Swap16At(p, 82);
        Swap16At(p, 84);
    } else {
        Swap32At(p, 82);
        Swap32At(p, 86);
    }
    SwapFloatAt(p, 32);
}

void ConvertRegionList(void* regions, Size size)
{
    auto* p = static_cast<unsigned char*>(regions);
    for (Size r = 0; r + 256 <= size; r += 256) {
        for (int o = 0; o <= 24; o += 4) Swap32At(p, r + o);
        for (int o : {32, 40, 44, 48}) Swap32At(p, r + o);
        Swap16At(p, r + 60);
        Swap16At(p, r + 62);
        Swap32At(p, r + 64);
        // The 64-bit length: both words reversed and exchanged.
        unsigned char tmp[8];
        std::memcpy(tmp, p + r + 128, 8);
        for (int i = 0; i < 8; ++i) p[r + 128 + i] = tmp[7 - i];
        // The float at +68 is rewritten from the integer at +64 and holds nothing usable.
        const float f = static_cast<float>(HostU32(p + r + 64));
        std::memcpy(p + r + 68, &f, 4);
        Swap32At(p, r + 68);
    }
}

void ConvertAutomationPoints(void* points, Size size)
{
    auto* p = static_cast<unsigned char*>(points);
    for (Size o = 0; o + 16 <= size; o += 16) {
        Swap32At(p, o);
        SwapFloatAt(p, o + 4);
        if (p[o + 12] == 3) {
            Swap32At(p, o + 8);
        } else {
            Swap16At(p, o + 8);
            Swap16At(p, o + 10);
        }
        Swap16At(p, o + 14);
    }
}

void ConvertAudioFileTable(void* entries, Size size)
{
    auto* p = static_cast<unsigned char*>(entries);
    for (Size e = 0; e + 64 <= size; e += 64) {
        Swap16At(p, e + 2);
        Swap32At(p, e + 8);
        Swap32At(p, e + 12);
        Swap32At(p, e + 24);
        SwapFloatAt(p, e + 28);
    }
}

void ConvertBundleFormat(void* record, Size size)
{
    if (size < 28) return;
    auto* p = static_cast<unsigned char*>(record);
    Swap32At(p, 0);
    Swap32At(p, 4);
    Swap16At(p, 8);
    Swap16At(p, 10);
    Swap32At(p, 12);
    Swap32At(p, 16);
    Swap32At(p, 24);
}

namespace {
struct ArpeggiatorLayout {
    Size stride;
    bool recordWord;   // u32 at +20 of the record
    Size itemWord;     // u16 per item
    Size steps;        // 32 steps of 32 bytes from here, 0 for none
};

ArpeggiatorLayout ArpeggiatorLayoutFor(UInt16 version)
{
    if (version <= 5) return {76, false, 30, 0};
    if (version == 6) return {156, false, 30, 0};
    if (version == 7) return {1052, false, 30, 58};
    if (version == 8) return {1056, false, 30, 62};
    if (version == 9) return {1088, true, 34, 98};
    if (version <= 11) return {1088, true, 52, 116};
    return {1088, true, 84, 148};
}
}  // namespace

OSErr ConvertArpeggiatorRecord(void* record, Size size, Direction dir)
{
    auto* p = static_cast<unsigned char*>(record);
    if (size < 14) return kBadSongFileErr;
    UInt16 version = HostU16(p);
    UInt32 count = HostU32(p + 2);
    if (dir == Direction::FromFile) {
        version = Swap16(version);
        count = Swap32(count);
    }
    const ArpeggiatorLayout layout = ArpeggiatorLayoutFor(version);
    if (version >= 1) {
        const Size last = layout.steps ? layout.steps + 32 * 32 : layout.itemWord + 2;
        if (count > static_cast<UInt64>(size) / layout.stride ||
            (count && static_cast<Size>(count - 1) * layout.stride + last > size) ||
            (layout.recordWord && size < 24))
            return kBadSongFileErr;
    }
    Swap16At(p, 0);
    Swap32At(p, 2);
    Swap32At(p, 10);
    if (version < 1) return noErr;
    if (layout.recordWord) Swap32At(p, 20);
    for (UInt32 i = 0; i < count; ++i) {
        const Size item = static_cast<Size>(i) * layout.stride;
        Swap16At(p, item + layout.itemWord);
        if (!layout.steps) continue;
        for (Size step = 0; step < 32; ++step)
            for (Size o = 0; o <= 8; o += 2) Swap16At(p, item + layout.steps + step * 32 + o);
    }
    return noErr;
}
