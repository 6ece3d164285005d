#pragma once
// Integers of a stated byte order at any address: reading, writing, appending and swapping in
// place. Every reader and writer of a stored format goes through these (the metronome plug-in,
// which links nothing of the program, keeps a copy of its own).
//
// A record whose fields are converted in place lists them offset by offset in a table of
// SwappedField and converts them with SwapFields; the same table serves both directions.

#include <cstring>
#include <initializer_list>
#include <span>

#include "platform/toolbox/MacTypes.h"

constexpr UInt16 Swap16(UInt16 v) { return static_cast<UInt16>((v >> 8) | (v << 8)); }
constexpr UInt32 Swap32(UInt32 v) { return __builtin_bswap32(v); }
constexpr UInt64 Swap64(UInt64 v) { return __builtin_bswap64(v); }

// Big-endian.
inline UInt16 GetBE16(const void* at)
{
    const auto* p = static_cast<const UInt8*>(at);
    return static_cast<UInt16>((p[0] << 8) | p[1]);
}
inline UInt32 GetBE24(const void* at)
{
    const auto* p = static_cast<const UInt8*>(at);
    return (UInt32{p[0]} << 16) | (UInt32{p[1]} << 8) | p[2];
}
inline UInt32 GetBE32(const void* at)
{
    const auto* p = static_cast<const UInt8*>(at);
    return (UInt32{p[0]} << 24) | (UInt32{p[1]} << 16) | (UInt32{p[2]} << 8) | p[3];
}
inline UInt64 GetBE64(const void* at)
{
    return (UInt64{GetBE32(at)} << 32) | GetBE32(static_cast<const UInt8*>(at) + 4);
}
inline void PutBE16(void* at, UInt16 v)
{
    auto* p = static_cast<UInt8*>(at);
    p[0] = static_cast<UInt8>(v >> 8);
    p[1] = static_cast<UInt8>(v);
}
inline void PutBE24(void* at, UInt32 v)
{
    auto* p = static_cast<UInt8*>(at);
    p[0] = static_cast<UInt8>(v >> 16);
    p[1] = static_cast<UInt8>(v >> 8);
    p[2] = static_cast<UInt8>(v);
}
inline void PutBE32(void* at, UInt32 v)
{
    auto* p = static_cast<UInt8*>(at);
    p[0] = static_cast<UInt8>(v >> 24);
    p[1] = static_cast<UInt8>(v >> 16);
    p[2] = static_cast<UInt8>(v >> 8);
    p[3] = static_cast<UInt8>(v);
}
inline void PutBE64(void* at, UInt64 v)
{
    PutBE32(at, static_cast<UInt32>(v >> 32));
    PutBE32(static_cast<UInt8*>(at) + 4, static_cast<UInt32>(v));
}

// Little-endian.
inline UInt16 GetLE16(const void* at)
{
    const auto* p = static_cast<const UInt8*>(at);
    return static_cast<UInt16>(p[0] | (p[1] << 8));
}
inline UInt32 GetLE32(const void* at)
{
    const auto* p = static_cast<const UInt8*>(at);
    return p[0] | (UInt32{p[1]} << 8) | (UInt32{p[2]} << 16) | (UInt32{p[3]} << 24);
}
inline void PutLE16(void* at, UInt16 v)
{
    auto* p = static_cast<UInt8*>(at);
    p[0] = static_cast<UInt8>(v);
    p[1] = static_cast<UInt8>(v >> 8);
}
inline void PutLE32(void* at, UInt32 v)
{
    auto* p = static_cast<UInt8*>(at);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<UInt8>(v >> (8 * i));
}

// A field of 1 to 4 bytes, for records whose widths come from a table.
inline UInt32 GetBE(const void* at, Size width)
{
    const auto* p = static_cast<const UInt8*>(at);
    UInt32 v = 0;
    for (Size i = 0; i < width; ++i) v = (v << 8) | p[i];
    return v;
}
inline void PutBE(void* at, Size width, UInt32 v)
{
    auto* p = static_cast<UInt8*>(at);
    for (Size i = 0; i < width; ++i) p[i] = static_cast<UInt8>(v >> (8 * (width - 1 - i)));
}
inline UInt32 GetLE(const void* at, Size width)
{
    const auto* p = static_cast<const UInt8*>(at);
    UInt32 v = 0;
    for (Size i = 0; i < width; ++i) v |= static_cast<UInt32>(p[i]) << (8 * i);
    return v;
}
inline void PutLE(void* at, Size width, UInt32 v)
{
    auto* p = static_cast<UInt8*>(at);
    for (Size i = 0; i < width; ++i) p[i] = static_cast<UInt8>(v >> (8 * i));
}

// The host's own order, at any alignment.
template <typename T>
inline T GetHost(const void* at)
{
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
template <typename T>
inline void PutHost(void* at, T v)
{
    std::memcpy(at, &v, sizeof v);
}

// Appending to a byte container (std::vector<UInt8>, std::string ...).
template <typename Bytes>
inline void AppendBE16(Bytes* out, UInt16 v)
{
    using B = typename Bytes::value_type;
    out->push_back(static_cast<B>(v >> 8));
    out->push_back(static_cast<B>(v));
}
template <typename Bytes>
inline void AppendBE32(Bytes* out, UInt32 v)
{
    using B = typename Bytes::value_type;
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<B>(v >> shift));
}
template <typename Bytes>
inline void AppendBE24(Bytes* out, UInt32 v)
{
    using B = typename Bytes::value_type;
    for (int shift = 16; shift >= 0; shift -= 8) out->push_back(static_cast<B>(v >> shift));
}
template <typename Bytes>
inline void AppendBE64(Bytes* out, UInt64 v)
{
    using B = typename Bytes::value_type;
    for (int shift = 56; shift >= 0; shift -= 8) out->push_back(static_cast<B>(v >> shift));
}
template <typename Bytes>
inline void AppendBE(Bytes* out, Size width, UInt32 v)
{
    using B = typename Bytes::value_type;
    for (Size i = 0; i < width; ++i) out->push_back(static_cast<B>(v >> (8 * (width - 1 - i))));
}

// Reversing a field in place: the same call converts either way.
inline void SwapBytesAt(void* base, Size offset, Size width)
{
    auto* p = static_cast<UInt8*>(base) + offset;
    for (Size i = 0; i < width / 2; ++i) {
        const UInt8 t = p[i];
        p[i] = p[width - 1 - i];
        p[width - 1 - i] = t;
    }
}
inline void Swap16At(void* base, Size offset) { SwapBytesAt(base, offset, 2); }
inline void Swap32At(void* base, Size offset) { SwapBytesAt(base, offset, 4); }
inline void Swap64At(void* base, Size offset) { SwapBytesAt(base, offset, 8); }

// One field of a record that is converted in place: its offset and width (2, 4 or 8), or a run
// of `count` fields of that width one after the other.
struct SwappedField {
    UInt16 offset;
    UInt8 width;
    UInt16 count = 1;
};

inline void SwapFields(void* record, std::span<const SwappedField> fields)
{
    for (const SwappedField& f : fields)
        for (UInt16 i = 0; i < f.count; ++i) SwapBytesAt(record, f.offset + static_cast<Size>(i) * f.width, f.width);
}
inline void SwapFields(void* record, std::initializer_list<SwappedField> fields)
{
    SwapFields(record, std::span<const SwappedField>(fields.begin(), fields.size()));
}

// The bits of a byte in the other order (bit 0 becomes bit 7).
constexpr UInt8 ReverseBits(UInt8 b)
{
    UInt8 r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i)) r = static_cast<UInt8>(r | (0x80u >> i));
    return r;
}
