// Reading click files: the chunk walk, the format check and the conversion, on files built
// byte by byte, damaged ones among them.

#include "metronome/ClickFile.h"
#include "tests/metronome/aiff_builder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velto::test {
namespace {

using metronome::ClickFile;
using metronome::ClickFormat;

// Walks `bytes` and checks the format, as the plug-in does before it reads any sample.
OSErr Examine(const Bytes& bytes, ClickFormat* out = nullptr)
{
    ClickFile file;
    OSErr err = file.OpenMemory(bytes.data(), bytes.size());
    if (err != noErr)
        return err;
    ClickFormat format;
    err = metronome::ReadClickChunks(file, format);
    if (err == noErr)
        err = metronome::CheckClickFormat(format, file.Size());
    // The format is handed out even when a check refused it, but stays untouched if the opening
    // failed.
    if (out)
        *out = format;
    return err;
}

// Six samples, 12 bytes, with both ends of the 16-bit range. The sizes and frame counts in the
// cases below depend on this length, and one check looks for the 1000 in second place.
const std::vector<std::int16_t> kSamples = {0, 1000, -1000, 32767, -32768, 5};

TEST(ClickFile, ExtendedSampleRates)
{
    // Two bytes of sign and exponent, then the mantissa with its explicit top bit. In the first
    // row 0x400E means 2^15, which makes the leading 16 mantissa bits a whole number: 0xAC44 is
    // 44100. The 0.75 row has exponent -1 and mantissa 1.5.
    const std::pair<std::vector<unsigned char>, double> cases[] = {
        {{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 44100.0},
        {{0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}, 48000.0},
        {{0x40, 0x0B, 0xFA, 0x00, 0, 0, 0, 0, 0, 0}, 8000.0},
        {{0x40, 0x10, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}, 192000.0},
        {{0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 1.0},
        {{0x3F, 0xFE, 0xC0, 0, 0, 0, 0, 0, 0, 0}, 0.75},
        {{0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, -44100.0},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
    };
    // Exact comparison is right here, since a double holds these values without rounding.
    for (const auto& [bytes, value] : cases)
        EXPECT_EQ(metronome::x80tod(bytes.data()), value);
    // With the exponent at its maximum, the bits below the mantissa's top bit decide: zero means
    // infinity, anything else not a number.
    const unsigned char infinity[10] = {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::isinf(metronome::x80tod(infinity)));
    const unsigned char nan[10] = {0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::isnan(metronome::x80tod(nan)));
}

TEST(ClickFile, WalksTheChunksOfGoodFiles)
{
    struct Case {
        const char* what;
        Bytes file;
        std::uint64_t dataOffset;
    };
    // The sums add up what precedes the first sample: 12 bytes of FORM header and type, 26 for a
    // COMM chunk (8 + 18) or 32 for the AIFF-C one (8 + 24), and 16 for the SSND header with its
    // offset and block size fields. FVER takes 12, and so does ANNO: 8 + 3 and a pad byte.
    const Case cases[] = {
        {"plain AIFF", MonoAiff(kSamples), 12 + 26 + 16},
        {"AIFF-C, uncompressed",
         Form("AIFC", {Chunk("FVER", {0xA2, 0x80, 0x51, 0x40}),
                       Chunk("COMM", CommBodyC(1, 6, 16, 44100, "NONE")),
                       Chunk("SSND", SsndBody(kSamples))}),
         12 + 12 + 32 + 16},
        {"an odd-sized chunk before the sound is padded",
         Form("AIFF", {Chunk("COMM", CommBody(1, 6, 16, 44100)), Chunk("ANNO", {'h', 'e', 'y'}),
                       Chunk("SSND", SsndBody(kSamples))}),
         12 + 26 + 12 + 16},
        {"the sound before the common chunk, with a data offset",
         Form("AIFF", {Chunk("SSND", SsndBody(kSamples, 6)), Chunk("COMM", CommBody(1, 6, 16, 44100))}),
         12 + 16 + 6},
        {"no form around the chunks",
         [] {
             // Here the first chunk starts at byte 0, so a walk that skipped 12 bytes without
             // looking for FORM would miss COMM.
             Bytes b = Chunk("COMM", CommBody(1, 6, 16, 44100));
             Append(b, Chunk("SSND", SsndBody(kSamples)));
             return b;
         }(),
         26 + 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClickFormat format;
        ASSERT_EQ(Examine(c.file, &format), noErr);
        EXPECT_EQ(format.channels, 1);
        EXPECT_EQ(format.frames, 6u);
        EXPECT_EQ(format.sampleSize, 16);
        EXPECT_EQ(format.sampleRate, 44100.0);
        // Plain AIFF has no compression field, so this also requires that the type reads as "NONE"
        // when the file names none.
        EXPECT_EQ(format.compression, FourCharCode("NONE"));
        EXPECT_EQ(format.dataOffset, c.dataOffset);
        // The high byte of the second sample, 3, must lie two bytes on. The first sample is 0 and
        // would not tell a right offset from one that points at other zero bytes.
        ASSERT_EQ(c.file[format.dataOffset + 2], 1000 >> 8);
    }
}

// Files the original reading would have over-read, looped on or played as garbage.
TEST(ClickFile, RefusesFilesItCannotPlayAndEndsEveryWalk)
{
    const Bytes ssnd = Chunk("SSND", SsndBody(kSamples));
    // The sound chunk stays intact, so what a case breaks is in the common chunk. A given size
    // alters that chunk's header and not its bytes.
    auto withComm = [&](const Bytes& commBody, std::optional<std::uint32_t> size = {}) {
        return Form("AIFF", {Chunk("COMM", commBody, size), ssnd});
    };
    struct Case {
        const char* what;
        Bytes file;
    };
    // Frame counts are chosen so that the data would fit and the named defect is left as the
    // reason: 4 frames of 24 bits, 3 of 32 bits or 3 of two 16-bit channels take the 12 bytes
    // present. Seven mono frames need 14, and 6 frames at 0.5 Hz last 12 seconds. A JUNK size of
    // 0xFFFFFFF8 plus the 8-byte header is 2^32, which is zero in 32 bits, so a walk adding in
    // that width would never advance; 0xFFFFFFFF wraps to zero once its pad byte is added.
    const Case cases[] = {
        {"8-bit samples", withComm(CommBody(1, 6, 8, 44100))},
        {"24-bit samples", withComm(CommBody(1, 4, 24, 44100))},
        {"24-bit by compression type", withComm(CommBodyC(1, 4, 16, 44100, "in24"))},
        {"float samples", withComm(CommBodyC(1, 3, 32, 44100, "fl32"))},
        {"float samples, old tag", withComm(CommBodyC(1, 3, 16, 44100, "FL32"))},
        {"little-endian samples", withComm(CommBodyC(1, 6, 16, 44100, "sowt"))},
        {"two channels", withComm(CommBody(2, 3, 16, 44100))},
        {"no frames", withComm(CommBody(1, 0, 16, 44100))},
        {"a zero sample rate", withComm(CommBody(1, 6, 16, 0))},
        {"a sample rate beyond any audio rate", withComm(CommBody(1, 6, 16, 1e300))},
        {"an infinite sample rate",
         [&] {
             Bytes body = CommBody(1, 6, 16, 44100);
             // The rate starts at byte 8, after channels, frames and sample size. Byte 11 must be
             // cleared as well: the 0x44 left from 44100 would make this a NaN instead of
             // infinity.
             body[8] = 0x7F, body[9] = 0xFF, body[10] = 0x80, body[11] = 0;
             return withComm(body);
         }()},
        {"more frames than the file holds", withComm(CommBody(1, 7, 16, 44100))},
        {"more frames than the sound chunk holds",
         Form("AIFF", {Chunk("COMM", CommBody(1, 6, 16, 44100)),
                       Chunk("SSND", SsndBody(kSamples), 8 + 10), Chunk("ANNO", Bytes(8, 'x'))})},
        {"more frames than ten seconds", withComm(CommBody(1, 6, 16, 0.5))},
        {"a data offset past the end",
         Form("AIFF", {Chunk("COMM", CommBody(1, 6, 16, 44100)), [] {
                           Bytes body = SsndBody(kSamples);
                           body[2] = 0x10;  // offset 4096
                           return Chunk("SSND", body);
                       }()})},
        {"a common chunk too short for its fields", withComm(CommBody(1, 6, 16, 44100), 10)},
        {"a common chunk cut inside the compression type",
         withComm(CommBodyC(1, 6, 16, 44100, "NONE"), 20)},
        {"no sound chunk", Form("AIFF", {Chunk("COMM", CommBody(1, 6, 16, 44100))})},
        {"no common chunk", Form("AIFF", {ssnd})},
        {"a chunk size that lands back on the same chunk in 32 bits",
         Form("AIFF", {Chunk("JUNK", Bytes(4, 0), 0xFFFFFFF8u), Chunk("COMM", CommBody(1, 6, 16, 44100)), ssnd})},
        {"an odd chunk size of the largest kind",
         Form("AIFF", {Chunk("JUNK", Bytes(4, 0), 0xFFFFFFFFu), Chunk("COMM", CommBody(1, 6, 16, 44100)), ssnd})},
        {"a chunk past the end of the file",
         Form("AIFF", {Chunk("COMM", CommBody(1, 6, 16, 44100)), Chunk("JUNK", Bytes(4, 0), 4000), ssnd})},
        {"a truncated header", Bytes{'F', 'O', 'R', 'M', 0, 0}},
        {"nothing", Bytes{0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Any error passes, whichever check raised it, so a new row should have a single defect or
        // it may be refused for another reason.
        EXPECT_NE(Examine(c.file), noErr);
    }
    // Cut short anywhere, the good file is refused or, whole, read.
    const Bytes good = MonoAiff(kSamples);
    // The file is 66 bytes long. The longest cut, 65, loses just the low byte of the last sample
    // and must still be refused.
    for (std::size_t n = 1; n < good.size(); ++n)
        EXPECT_NE(Examine(Bytes(good.begin(), good.begin() + static_cast<long>(n))), noErr) << n;
    EXPECT_EQ(Examine(good), noErr);
}

TEST(ClickFile, ConvertsAtTheSameRateExactly)
{
    Bytes raw;
    for (std::int16_t s : kSamples)
        Put16(raw, static_cast<std::uint16_t>(s));
    UInt32 frames = 0;
    float* out = metronome::ConvertClick(raw.data(), 6, 44100.0f, 44100.0f, &frames);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(frames, 6u);
    // Dividing by 32768 is exact in a float, so equality holds at the extremes too: -32768 becomes
    // -1.0 and 32767 stays just below 1.0.
    for (std::size_t i = 0; i < kSamples.size(); ++i)
        EXPECT_EQ(out[i], kSamples[i] / 32768.0f);
    // The converted samples come as an array that the caller owns and must free with delete[].
    delete[] out;
}

TEST(ClickFile, ResamplesByLinearInterpolation)
{
    // A ramp resampled stays a ramp, at the new spacing, in both directions.
    constexpr UInt32 n = 4410;
    Bytes raw;
    // The last value is 4 x 4409 = 17636, inside the 16-bit range, so the ramp never wraps.
    for (UInt32 i = 0; i < n; ++i)
        Put16(raw, static_cast<std::uint16_t>(4 * i));
    const std::pair<float, float> rates[] = {{44100, 48000}, {44100, 96000}, {48000, 44100}, {96000, 44100}};
    for (auto [from, to] : rates) {
        SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
        UInt32 frames = 0;
        float* out = metronome::ConvertClick(raw.data(), n, from, to, &frames);
        ASSERT_NE(out, nullptr);
        // Source frames per output frame: below 1 when the rate goes up, above 1 when it goes
        // down.
        const float ratio = from / to;
        // The length is cut to whole frames: 96000 to 44100 gives 2025.8, so 2025. The ratio is
        // rounded to float before the division, as a result near a whole number could otherwise
        // come out one frame apart.
        EXPECT_EQ(frames, static_cast<UInt32>(n / static_cast<double>(ratio)));
        // Stops short of the last source frame, past which there is no next sample to interpolate
        // towards.
        for (UInt32 k = 0; k * ratio < n - 1 && k < frames; ++k)
            ASSERT_NEAR(out[k], 4.0f * k * ratio / 32768.0f, 2e-6f) << "frame " << k;
        delete[] out;
    }
}

TEST(ClickFile, RefusesRatesItCannotConvertTo)
{
    Bytes raw(2000, 0x10);
    // NaN compares false with everything, so a test for rates at or below zero would not catch it.
    // 1e9 is positive and finite, but would stretch 1000 frames to about 22.7 million.
    for (float host : {0.0f, -48000.0f, NAN, INFINITY, 1e9f}) {
        // Starts at 7 so that the zero expected below must have been written by the refused call.
        UInt32 frames = 7;
        EXPECT_EQ(metronome::ConvertClick(raw.data(), 1000, 44100.0f, host, &frames), nullptr) << host;
        EXPECT_EQ(frames, 0u);
    }
}

}  // namespace
}  // namespace velto::test
