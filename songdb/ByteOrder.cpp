// Byte order of the song file's records.

#include "songdb/ByteOrder.h"

#include <cmath>
#include <cstring>

#include "songdb/SongModel.h"

static void SwapFloatAt(void* record, Size offset)
{
    Swap32At(record, offset);
}

// The fields of each fixed record, offset by offset: {offset, width} or {offset, width, count}
// for a run of fields of one width.
namespace {
// Offset 144 is absent because ConvertSongHeader handles it on its own; listed here it would be
// reversed twice.
constexpr SwappedField kSongHeaderFields[] = {
    {0, 2}, {2, 2}, {8, 4}, {12, 2}, {100, 2}, {102, 2}, {104, 2}, {148, 4}, {156, 4}, {160, 4},
};
// A run counts fields, not bytes: {154, 2, 18} covers bytes 154 to 189, and the next entry starts
// at 190.
constexpr SwappedField kSectionHeaderFields[] = {
    {0, 2},   {2, 2},   {8, 4},    {12, 2},  {14, 2},  {26, 4},  {30, 2},  {34, 4},
    {38, 2},  {44, 2},  {50, 4},   {60, 2},  {100, 2, 8},        {132, 4}, {136, 2},
    {138, 2}, {140, 2}, {142, 4},  {146, 4}, {152, 2}, {154, 2, 18},       {190, 4},
    {198, 4}, {202, 4}, {206, 4},  {220, 4, 24},       {324, 4}, {330, 2}, {334, 2},
};
constexpr SwappedField kTrackRecordFields[] = {
    {14, 2},  {22, 4},  {60, 4},  {68, 2},  {82, 2, 9}, {104, 2}, {108, 2},
    {110, 2}, {122, 2}, {144, 4}, {148, 2}, {150, 2},
};
constexpr SwappedField kLaneRowFields[] = {{0, 2}, {8, 4}, {16, 2}, {20, 2}, {22, 2}};
constexpr SwappedField kPortEntryFields[] = {{0, 2}, {2, 2}, {38, 2}, {42, 4}, {50, 4}};
// The words from 128 to 156 in steps of 4 are swapped by ConvertMixerChannel, because a run can't
// skip the two bytes between them.
constexpr SwappedField kMixerChannelFields[] = {
    {82, 2}, {90, 2, 8}, {106, 2}, {116, 4}, {122, 2}, {124, 2}, {126, 2}, {176, 2}, {168, 4},
};
constexpr SwappedField kAudioRegionFields[] = {{0, 4, 7}, {32, 4}, {40, 4}, {44, 4}, {48, 4}, {60, 2}, {62, 2}, {64, 4}, {128, 8}};
constexpr SwappedField kAudioFileEntryFields[] = {{2, 2}, {8, 4}, {12, 4}, {24, 4}, {28, 4}};
constexpr SwappedField kBundleFormatFields[] = {{0, 4}, {4, 4}, {8, 2}, {10, 2}, {12, 4}, {16, 4}, {24, 4}};
constexpr SwappedField kLoopEntryFields[] = {{0, 4}, {4, 4}, {8, 4}, {16, 4}, {20, 4}, {24, 4}};
}  // namespace

// The view value at +144 goes through an unsigned integer: float to integer, bytes reversed,
// back to a float, stored in host order. Values that no unsigned 32-bit integer holds count as 0.
static void ConvertFloatThroughInteger(void* record, Size offset)
{
    auto* p = static_cast<unsigned char*>(record) + offset;
    float f;
    std::memcpy(&f, p, 4);
    UInt32 u = 0;
    // The test comes before the cast, which is undefined for values out of range; a NaN fails it
    // too. Fractions are dropped, and 1.0 becomes 1, reversed 0x01000000, stored as 16777216.0;
    // converting that again gives 1.0.
    if (f >= 0.0f && f < 4294967296.0f) u = static_cast<UInt32>(f);
    f = static_cast<float>(Swap32(u));
    std::memcpy(p, &f, 4);
}

void ConvertSongHeader(SongHeader* h)
{
    SwapFields(h, kSongHeaderFields);
    ConvertFloatThroughInteger(h, 144);
}

void ConvertSectionHeader(SectionHeader* s)
{
    SwapFields(s, kSectionHeaderFields);
    // +2 is a u16 value written back as a 32-bit word.
    auto* p = reinterpret_cast<unsigned char*>(s);
    p[4] = p[5] = 0;
}

OSErr ConvertTrackRecordLengths(void* block, Size size, UInt16 count, Direction dir)
{
    auto* p = static_cast<unsigned char*>(block);
    Size offset = kSectionHeaderSize;
    for (UInt16 i = 0; i < count; ++i) {
        if (offset + 2 > size) return kBadSongFileErr;
        // The length is needed in host order to find the next record: on loading that is the
        // swapped value, on saving the one read before the swap.
        UInt16 length = GetHost<UInt16>(p + offset);
        if (dir == Direction::FromFile) length = Swap16(length);
        Swap16At(p, offset);
        // A length below 2 would not get past its own word, and 0 would swap the same word again
        // and again. Words before the bad one are already converted when the error returns.
        if (length < 2) return kBadSongFileErr;
        offset += length;
    }
    return noErr;
}

void ConvertTrackRecord(TrackRecord* t)
{
    SwapFields(t, kTrackRecordFields);
}

// Indexed by the high four bits of the kind: 0x90 gives 14, 0xC0 gives 8. The places for 0x00 and
// 0x40 are never used as steps, since ConvertEventList handles those kinds itself.
static const UInt8 kEventSizes[16] = {0, 14, 14, 14, 255, 14, 14, 14, 14, 14, 8, 8, 8, 8, 8, 8};

OSErr ConvertEventList(void* events, Size size, Direction dir, UInt16 version)
{
    auto* p = static_cast<unsigned char*>(events);
    Size offset = 0;
    // On loading versions 1 to 1603, the kinds without a branch of their own are 8 bytes long; on
    // saving, the table's sizes hold whatever the version.
    const bool oldFile = dir == Direction::FromFile && version >= 1 && version <= 1603;
    while (offset + 4 <= size) {
        if (GetHost<UInt32>(p + offset) == 0) return noErr;  // the end marker reads the same both ways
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
            UInt32 total = GetHost<UInt32>(p + offset + 6);
            UInt32 n = GetHost<UInt32>(p + offset + 10);
            if (dir == Direction::FromFile) {
                total = Swap32(total);
                n = Swap32(n);
            }
            // The data is padded to an even length and a 32-bit word follows it: 5 bytes become 6,
            // the word is at 30 + 6 = 36, and total has to be at least 40. The 64-bit sum can't
            // wrap for the largest n.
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
    // Without an end marker the events have to end exactly at size; a step beyond it or up to
    // three bytes left over makes the list bad.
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
    UInt32 count = GetHost<UInt32>(p + 8);
    if (dir == Direction::FromFile) count = Swap32(count);
    Swap32At(p, 8);
    Swap32At(p, 12);
    // Dividing the space avoids an overflowing product: 112 bytes leave 96 after the header,
    // enough for 2 entries of 48, so a count of 3 is refused.
    if (count > static_cast<UInt64>(size - 16) / 48) return kBadSongFileErr;
    for (UInt32 i = 0; i < count; ++i) {
        SwapFields(p + 16 + static_cast<Size>(i) * 48, kLoopEntryFields);
    }
    return noErr;
}

void ConvertLaneRows(void* rows, Size size)
{
    auto* p = static_cast<unsigned char*>(rows);
    for (Size r = 0; r + 44 <= size; r += 44) SwapFields(p + r, kLaneRowFields);
}

void ConvertDrumMap(void* map, Size size, Direction dir, UInt16 version)
{
    auto* p = static_cast<unsigned char*>(map);
    if (size >= 34) Swap16At(p, 32);
    if (size < 48) return;
    const bool old = version >= 1 && version <= 1603;
    if (old && (dir == Direction::ToFile || Swap16(GetHost<UInt16>(p + 46)) <= 256)) return;
    Swap16At(p, 46);
}

void ConvertWindowLayout(void* layout, Size size)
{
    auto* p = static_cast<unsigned char*>(layout);
    // The 256 words at the front, or as many as fit; the later fields need their full extent in
    // size, so a shorter layout is converted as far as it goes.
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
    // Stops at the count or at the last entry that fits whole: with a count of 10 and 320 bytes, 5
    // entries are converted.
    for (UInt32 i = 0; i < count && (static_cast<Size>(i) + 1) * 64 <= size; ++i)
        SwapFields(p + static_cast<Size>(i) * 64, kPortEntryFields);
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
    SwapFields(p, kMixerChannelFields);
    p[164] = p[165] = 0;
    // The first word of each of the eight send entries.
    for (int n = 0; n < 8; ++n) Swap16At(p, 128 + 4 * n);
}

OSErr ConvertSysExRecord(void* record, Size size, Direction dir)
{
    auto* p = static_cast<unsigned char*>(record);
    if (size < static_cast<Size>(kSysExOverhead)) return kBadSongFileErr;
    Swap32At(p, 16);
    Swap32At(p, 20);
    Swap32At(p, 24);
    UInt32 total = GetHost<UInt32>(p + 6);
    UInt32 n = GetHost<UInt32>(p + 10);
    if (dir == Direction::FromFile) {
        total = Swap32(total);
        n = Swap32(n);
    }
    const UInt64 padded = (static_cast<UInt64>(n) + 1) & ~UInt64(1);
    if (total < kSysExOverhead || total > static_cast<UInt64>(size) || 30 + padded + 4 > total) {
        // A second swap restores the three words, so a refused record comes back unchanged; the
        // lengths at +6 and +10 are not swapped until they pass.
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
    // Kind 2 has two 16-bit fields where the others have two 32-bit ones, so a wrong kind would
    // scramble the bytes from 82 on.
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
        // The 64-bit length at +128 is reversed as a whole: both words reversed and exchanged.
        SwapFields(p + r, kAudioRegionFields);
        // The loop tempo is a float of its own, kept across a save and a load.
        Swap32At(p, r + 68);
    }
}

void ConvertAutomationPoints(void* points, Size size)
{
    auto* p = static_cast<unsigned char*>(points);
    for (Size o = 0; o + 16 <= size; o += 16) {
        Swap32At(p, o);
        SwapFloatAt(p, o + 4);
        // Byte 12 picks the layout of the four bytes at +8, one 32-bit value or two 16-bit ones;
        // being a byte, it can be tested in both directions.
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
    for (Size e = 0; e + 64 <= size; e += 64) SwapFields(p + e, kAudioFileEntryFields);
}

void ConvertBundleFormat(void* record, Size size)
{
    if (size < 28) return;
    // The swap undoes itself, so the same call serves WriteEntryGroup before writing and
    // UnpackEntry after reading.
    SwapFields(record, kBundleFormatFields);
}

namespace {
// Offsets count from the start of the record for the first item and move by stride for each next
// one.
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
    UInt16 version = GetHost<UInt16>(p);
    UInt32 count = GetHost<UInt32>(p + 2);
    if (dir == Direction::FromFile) {
        version = Swap16(version);
        count = Swap32(count);
    }
    const ArpeggiatorLayout layout = ArpeggiatorLayoutFor(version);
    if (version >= 1) {
        const Size last = layout.steps ? layout.steps + 32 * 32 : layout.itemWord + 2;
        // last is the end of the first item's final field, and each further item adds one stride:
        // version 12 needs 148 + 1024 = 1172 bytes for one item and 1088 + 1172 = 2260 for two.
        // The count is limited by division first, which keeps the product in range.
        if (count > static_cast<UInt64>(size) / layout.stride ||
            (count && static_cast<Size>(count - 1) * layout.stride + last > size) ||
            (layout.recordWord && size < 24))
            return kBadSongFileErr;
    }
    // Swapping begins after the checks, so a refused record is unchanged.
    Swap16At(p, 0);
    Swap32At(p, 2);
    Swap32At(p, 10);
    if (version < 1) return noErr;
    if (layout.recordWord) Swap32At(p, 20);
    for (UInt32 i = 0; i < count; ++i) {
        const Size item = static_cast<Size>(i) * layout.stride;
        Swap16At(p, item + layout.itemWord);
        if (!layout.steps) continue;
        // Each step has five 16-bit words at its start; its other 22 bytes stay as they are.
        for (Size step = 0; step < 32; ++step)
            for (Size o = 0; o <= 8; o += 2) Swap16At(p, item + layout.steps + step * 32 + o);
    }
    return noErr;
}
