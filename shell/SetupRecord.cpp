// The Setup record's stored form, field by field.

#include "shell/SetupRecord.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "platform/toolbox/Endian.h"
#include "songdb/Conductor.h"

SetupSettings gSetupSettings;

namespace {

// The fields that are stored as they are held, offset by offset: `count` values of `width`
// bytes each from `offset`, held in the member at `member`. Bytes are copied as one run and
// taken only whole; the words of a run of numbers are taken one by one.
enum class Order : UInt8 { Bytes, Big, Machine };
struct StoredField {
    UInt16 offset;
    UInt8 width;
    UInt8 count;
    Order order;
    size_t member;
};

constexpr StoredField kStoredFields[] = {
    {0, 3, 1, Order::Bytes, offsetof(SetupSettings, kept0)},
    {4, 1, 1, Order::Bytes, offsetof(SetupSettings, kept4)},
    {6, 5, 1, Order::Bytes, offsetof(SetupSettings, kept6)},
    {11, 10, 1, Order::Bytes, offsetof(SetupSettings, kept11)},
    {21, 1, 1, Order::Bytes, offsetof(SetupSettings, kept21)},
    {22, 2, 1, Order::Big, offsetof(SetupSettings, kept22)},
    {26, 3, 1, Order::Bytes, offsetof(SetupSettings, kept26)},
    {30, 1, 1, Order::Bytes, offsetof(SetupSettings, kept30)},
    {32, 4, 1, Order::Machine, offsetof(SetupSettings, kept32)},
    {38, 2, 4, Order::Big, offsetof(SetupSettings, kept38)},
    {46, 2, 1, Order::Bytes, offsetof(SetupSettings, kept46)},
    {48, 2, 1, Order::Big, offsetof(SetupSettings, kept48)},
    {86, 2, 1, Order::Big, offsetof(SetupSettings, listFontSize)},
    {120, 4, 1, Order::Big, offsetof(SetupSettings, kept120)},
    {388, 2, 2, Order::Big, offsetof(SetupSettings, timingValues)},
    {392, 4, 1, Order::Big, offsetof(SetupSettings, timingFactor)},
    {396, 2, 1, Order::Bytes, offsetof(SetupSettings, kept396)},
    {398, 2, 1, Order::Machine, offsetof(SetupSettings, tempoSetting)},
    {406, 2, 1, Order::Machine, offsetof(SetupSettings, kept406)},
    {413, 1, 1, Order::Bytes, offsetof(SetupSettings, kept413)},
    {414, 16, 1, Order::Bytes, offsetof(SetupSettings, pluginMenuChecks)},
    {430, 4, 1, Order::Machine, offsetof(SetupSettings, kept430)},
    {434, 4, 1, Order::Machine, offsetof(SetupSettings, kept434)},
};

// The value held in a member of `width` bytes (1, 2 or 4), as an unsigned number.
UInt32 HeldValue(const UInt8* member, Size width)
{
    switch (width) {
    case 1: return *member;
    case 2: return GetHost<UInt16>(member);
    default: return GetHost<UInt32>(member);
    }
}

void Hold(UInt8* member, Size width, UInt32 v)
{
    switch (width) {
    case 1: *member = static_cast<UInt8>(v); break;
    case 2: PutHost(member, static_cast<UInt16>(v)); break;
    default: PutHost(member, v); break;
    }
}

void EncodeStoredFields(const SetupSettings& v, UInt8* r)
{
    const auto* base = reinterpret_cast<const UInt8*>(&v);
    for (const StoredField& f : kStoredFields) {
        if (f.order == Order::Bytes) {
            std::memcpy(r + f.offset, base + f.member, f.width);
            continue;
        }
        for (Size i = 0; i < f.count; ++i) {
            const UInt32 held = HeldValue(base + f.member + i * f.width, f.width);
            UInt8* at = r + f.offset + i * f.width;
            if (f.order == Order::Big)
                PutBE(at, f.width, held);
            else
                PutLE(at, f.width, held);
        }
    }
}

void DecodeStoredFields(const UInt8* r, Size size, SetupSettings* v)
{
    auto* base = reinterpret_cast<UInt8*>(v);
    for (const StoredField& f : kStoredFields) {
        if (f.order == Order::Bytes) {
            if (f.offset + f.width <= size) std::memcpy(base + f.member, r + f.offset, f.width);
            continue;
        }
        for (Size i = 0; i < f.count; ++i) {
            const Size at = f.offset + i * f.width;
            if (at + f.width > size) break;
            const UInt32 stored = f.order == Order::Big ? GetBE(r + at, f.width) : GetLE(r + at, f.width);
            Hold(base + f.member + i * f.width, f.width, stored);
        }
    }
}

void PutPString(UInt8* p, Size capacity, const UInt8* text)
{
    const Size n = text[0] < capacity ? text[0] : capacity - 1;
    std::memset(p, 0, static_cast<size_t>(capacity));
    p[0] = static_cast<UInt8>(n);
    std::memcpy(p + 1, text + 1, static_cast<size_t>(n));
}

void GetPString(const UInt8* p, Size capacity, UInt8* out)
{
    const Size n = p[0] < capacity ? p[0] : capacity - 1;
    out[0] = static_cast<UInt8>(n);
    std::memcpy(out + 1, p + 1, static_cast<size_t>(n));
}

void SetBits(UInt8* byte, UInt8 mask, UInt8 value)
{
    *byte = static_cast<UInt8>((*byte & ~mask) | (value & mask));
}

// The bits of bytes 3 and 24 and of byte 25 that the record carries.
constexpr UInt8 kBits3Mask = 0x22;
constexpr UInt8 kBits25Mask = 0x1E;
// Bits 4, 5 and 6 of the setup flags, stored in byte 5 as bits 3, 2 and 1.
constexpr UInt8 kStoredSetupFlags = 0x70;
constexpr UInt8 kStoredSetupFlagBits = 0x0E;

UInt8 StoredSetupFlags(UInt8 flags)
{
    return static_cast<UInt8>(((flags >> 1) & 0x08) | ((flags >> 3) & 0x04) | ((flags >> 5) & 0x02));
}

UInt8 HeldSetupFlags(UInt8 held, UInt8 stored)
{
    return static_cast<UInt8>((held & ~kStoredSetupFlags) | ((stored & 0x08) << 1) | ((stored & 0x04) << 3) |
                              ((stored & 0x02) << 5));
}

}  // namespace

void EncodeSetupRecord(const SetupSettings& v, UInt8* r)
{
    EncodeStoredFields(v, r);
    SetBits(r + 3, kBits3Mask, v.keptBits3);
    SetBits(r + 5, kStoredSetupFlagBits, StoredSetupFlags(v.setupFlags));
    SetBits(r + 24, kBits3Mask, v.keptBits24);
    SetBits(r + 25, kBits25Mask, v.keptBits25);
    r[31] = gDefaultOutputKind;
    r[36] = static_cast<UInt8>(v.midiChannel + 1);
    for (int i = 0; i < 8; ++i) PutBE32(r + 50 + 4 * i, static_cast<UInt32>(static_cast<SInt32>(v.widened50[i])));
    PutLE32(r + 82, v.transportOptions);
    r[82] = ReverseBits(r[82]);
    r[83] = ReverseBits(r[83]);
    PutPString(r + 88, 32, v.listFontName);
    PutPString(r + 124, 256, v.setupText);
    const double scaled = static_cast<double>(v.timingFactor) * kTickPeriodScale;
    const UInt32 period = scaled <= 0 ? 0 : scaled >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<UInt32>(scaled);
    PutBE32(r + 384, period);
    PutLE16(r + 400, GetScaledTempo());
    PutLE32(r + 402, v.tempoSetting);
    PutLE16(r + 408, static_cast<UInt16>(gConductorState.ticksPerBeat));
    r[410] = static_cast<UInt8>(gConductorState.beatsPerBar);
}

void DecodeSetupRecord(const UInt8* r, Size size, SetupSettings* v)
{
    // Each field is taken when the record holds all of its bytes.
    auto has = [size](Size offset, Size width) { return offset + width <= size; };
    DecodeStoredFields(r, size, v);
    if (has(3, 1)) v->keptBits3 = r[3] & kBits3Mask;
    if (has(5, 1)) v->setupFlags = HeldSetupFlags(v->setupFlags, r[5]);
    if (has(24, 1)) v->keptBits24 = r[24] & kBits3Mask;
    if (has(25, 1)) v->keptBits25 = r[25] & kBits25Mask;
    if (has(31, 1)) v->defaultOutputKind = r[31];
    if (has(36, 1)) v->midiChannel = static_cast<UInt8>(r[36] - 1);
    for (int i = 0; i < 8; ++i) {
        if (!has(50 + 4 * i, 4)) break;
        // Widened from 16-bit settings: a stored value outside their range is cut to it.
        SInt32 w = static_cast<SInt32>(GetBE32(r + 50 + 4 * i));
        if (w > 32767) w = 32767;
        if (w < -32768) w = -32768;
        v->widened50[i] = static_cast<SInt16>(w);
    }
    if (has(82, 4)) {
        const UInt8 b[4] = {ReverseBits(r[82]), ReverseBits(r[83]), r[84], r[85]};
        v->transportOptions = GetLE32(b);
    }
    if (has(88, 32)) GetPString(r + 88, 32, v->listFontName);
    if (has(124, 256)) GetPString(r + 124, 256, v->setupText);
    if (has(400, 2)) v->scaledTempo = GetLE16(r + 400);
    if (has(408, 2)) v->ticksPerBeat = GetLE16(r + 408);
    if (has(410, 1)) v->beatsPerBar = r[410];
}
