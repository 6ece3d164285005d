/*
 * Assembles AIFF files in memory from the inside out and writes them to disk, and reads plain ones
 * back for comparison. The number writers append big-endian bytes to a growing vector, the body
 * functions use them to lay out a chunk's contents, and Chunk adds the header and padding. Form
 * treats finished chunks as the body of one outer chunk. ReadAiffSamples runs the other way with
 * its own decoding, so a mistake in the writers is not mirrored there.
 */
#include "tests/metronome/aiff_builder.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace velto::test {

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

void Put16(Bytes& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void Put32(Bytes& out, std::uint32_t v)
{
    Put16(out, static_cast<std::uint16_t>(v >> 16));
    Put16(out, static_cast<std::uint16_t>(v));
}

void PutId(Bytes& out, const char* id) { out.insert(out.end(), id, id + 4); }

// frexp returns a fraction in [0.5, 1), so scaling it by 2^64 sets the mantissa's top bit, which
// this format stores explicitly. 44100 is 0.6729 x 2^16 and gives the bytes 40 0E AC 44, then
// zeros.
Bytes Extended(double value)
{
    Bytes out;
    int exponent = 0;
    const double fraction = std::frexp(value, &exponent);
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
    // The format counts its mantissa from [1, 2), twice frexp's range, hence the exponent less
    // one: 16383 + 16 - 1 is 0x400E.
    Put16(out, static_cast<std::uint16_t>(16383 + exponent - 1));
    Put32(out, static_cast<std::uint32_t>(mantissa >> 32));
    Put32(out, static_cast<std::uint32_t>(mantissa));
    return out;
}

// A given size changes the header alone; the body and its padding still follow the real length.
Bytes Chunk(const char* id, const Bytes& body, std::optional<std::uint32_t> size)
{
    Bytes out;
    PutId(out, id);
    Put32(out, size ? *size : static_cast<std::uint32_t>(body.size()));
    Append(out, body);
    // The pad byte is not counted in the size: a three-byte body is stored with size 3 and takes
    // 12 bytes in all.
    if (body.size() & 1)
        out.push_back(0);
    return out;
}

Bytes CommBody(std::int16_t channels, std::uint32_t frames, std::int16_t bits, double rate)
{
    Bytes out;
    Put16(out, static_cast<std::uint16_t>(channels));
    Put32(out, frames);
    Put16(out, static_cast<std::uint16_t>(bits));
    Append(out, Extended(rate));
    return out;
}

Bytes CommBodyC(std::int16_t channels, std::uint32_t frames, std::int16_t bits, double rate,
                const char* compression)
{
    Bytes out = CommBody(channels, frames, bits, rate);
    PutId(out, compression);
    out.push_back(0);  // empty name, padded to an even length
    out.push_back(0);
    return out;
}

Bytes SsndBody(const std::vector<std::int16_t>& samples, std::uint32_t offset)
{
    Bytes out;
    Put32(out, offset);
    Put32(out, 0);
    // The filler is not zero, so a reader that ignores the offset gets wrong samples instead of
    // silence.
    out.insert(out.end(), offset, 0xEE);
    for (std::int16_t s : samples)
        Put16(out, static_cast<std::uint16_t>(s));
    return out;
}

Bytes Form(const char* type, const std::vector<Bytes>& chunks, std::optional<std::uint32_t> size)
{
    // The type belongs to the body, so the outer size counts its four bytes too.
    Bytes body;
    PutId(body, type);
    for (const Bytes& c : chunks)
        Append(body, c);
    return Chunk("FORM", body, size);
}

Bytes MonoAiff(const std::vector<std::int16_t>& samples, double rate)
{
    return Form("AIFF",
                {Chunk("COMM", CommBody(1, static_cast<std::uint32_t>(samples.size()), 16, rate)),
                 Chunk("SSND", SsndBody(samples))});
}

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {

std::uint32_t Get32(const Bytes& b, std::size_t at)
{
    // Widened before the shift, as a byte of 0x80 or more moved up 24 bits would not fit a signed
    // int.
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

}  // namespace

// COMM has to come before SSND, because the frame count is still zero until it is read. A file
// that can't be opened gives no samples.
std::vector<float> ReadAiffSamples(const std::filesystem::path& path, double* rate, int* bits,
                                   int* channels)
{
    std::ifstream f(path, std::ios::binary);
    const Bytes b{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    std::vector<float> samples;
    if (b.size() < 12 || std::memcmp(b.data(), "FORM", 4) != 0)
        return samples;
    std::uint32_t frames = 0;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::uint32_t size = Get32(b, at + 4);
        if (std::memcmp(&b[at], "COMM", 4) == 0 && at + 26 <= b.size()) {
            if (channels)
                *channels = (b[at + 8] << 8) | b[at + 9];
            frames = Get32(b, at + 10);
            if (bits)
                *bits = (b[at + 14] << 8) | b[at + 15];
            if (rate) {
                // The mask drops the sign bit. The mantissa has 63 bits below its top one, so
                // 0x400E scales it by 2^(16398 - 16383 - 63), or 2^-48.
                const int exponent = ((b[at + 16] & 0x7F) << 8) | b[at + 17];
                const std::uint64_t mantissa = (std::uint64_t{Get32(b, at + 18)} << 32) | Get32(b, at + 22);
                *rate = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
            }
        } else if (std::memcmp(&b[at], "SSND", 4) == 0) {
            const std::size_t data = at + 16 + Get32(b, at + 8);
            for (std::uint32_t i = 0; i < frames && data + 2 * i + 1 < b.size(); ++i) {
                const auto v = static_cast<std::int16_t>((b[data + 2 * i] << 8) | b[data + 2 * i + 1]);
                samples.push_back(static_cast<float>(v) / 32768.0f);
            }
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

}  // namespace velto::test
