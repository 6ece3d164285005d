// Sample format codes and the block converters of the disk streams.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/SampleFormats.h"
#include "platform/toolbox/Endian.h"

namespace {

// Checks how four-character format codes and bit depths map to sample classes, and how
// ConvertSamples turns source bytes into 16-bit integers or floats. Stream builds the SampleStream
// that a test hands to ConvertSamples together with the source bytes and an output buffer. The
// call reports back through that same stream (outputFrames, sourceFrame, leftoverCount,
// carryCount), so consecutive blocks of one source must go through one stream, in order.
// ConvertInBlocks drives such a sequence, and its results for different block and buffer sizes are
// compared with each other.
TEST(SampleFormats, ClassesAndByteOrder)
{
    struct Case {
        const char* code;
        SInt16 bits;
        SampleClass kind;
    };
    const Case cases[] = {
        {"sowt", 8, kSampleBigInteger},  // the tests run in order: 8 bits is big-endian integer first
        {"raw ", 8, kSampleUnsigned8},    {"in32", 32, kSampleUnsupported}, {"NONE", 16, kSampleBigInteger},
        {"twos", 16, kSampleBigInteger},  {"in24", 24, kSampleBigInteger},  {"fl32", 32, kSampleBigFloat},
        {"sowt", 16, kSampleLittleInteger}, {"42ni", 24, kSampleLittleInteger}, {"23ni", 32, kSampleLittleInteger},
        {"23lf", 32, kSampleLittleFloat}, {"fl64", 64, kSampleUnsupported}, {"MAC3", 8, kSampleUnsupported},
        {"lpcm", 8, kSampleUnsupported},  {"ulaw", 16, kSampleUnsupported},
    };
    // GetBE32 packs the four characters in reading order, which lets the table spell codes as
    // text. The class depends on code and depth together: "sowt" is big-endian integer at 8 bits
    // but little-endian at 16.
    for (const Case& c : cases) EXPECT_EQ(SampleFormatClass(GetBE32(c.code), c.bits), c.kind) << c.code << " " << c.bits;
    EXPECT_EQ(SampleFormatClass(0, 8), kSampleUnsigned8);
    for (OSType little : {kFormat23lf, kFormatSowt, kFormat23ni, kFormat42ni, kFormatFlac})
        EXPECT_TRUE(IsLittleEndianFormat(little));
    for (OSType big : {kFormatNone, kFormatTwos, kFormatIn24, kFormatIn32, kFormatFl32, kFormatRaw})
        EXPECT_FALSE(IsLittleEndianFormat(big));

    // One AudioFormatInfo serves all depths, so each call must replace the code left by the
    // previous one. Depths between the byte sizes take the code of the next larger one: 12 goes
    // with 16, 20 with 24.
    AudioFormatInfo f;
    for (auto [bits, code] : {std::pair{8, kFormatRaw}, {12, kFormatNone}, {16, kFormatNone}, {20, kFormatIn24},
                              {24, kFormatIn24}, {32, kFormatIn32}}) {
        f.bits = static_cast<SInt16>(bits);
        SetCompressionCodeForBits(&f);
        EXPECT_EQ(f.format, code) << bits;
    }
}

// The capacity counts frames, not bytes, so the output buffer needs capacity * channels * outBits
// / 8 bytes. The rate ratio, positions and carried data keep their defaults, which the equal-rate
// tests rely on.
SampleStream Stream(OSType in, SInt16 inBits, SInt16 channels, OSType out, SInt16 outBits, UInt32 capacity)
{
    SampleStream s;
    s.sourceFormat = in;
    s.sourceBits = inBits;
    s.channels = channels;
    s.outputFormat = out;
    s.outputBits = outBits;
    s.outputCapacity = capacity;
    return s;
}

TEST(SampleFormats, OneSourceSampleAtEqualRates)
{
    // Source bytes of one mono sample, and the 16-bit or float output expected.
    struct Case {
        const char* what;
        OSType code;
        SInt16 bits;
        std::vector<UInt8> bytes;
        bool floatOut;
        float expected;
    };
    auto f32be = [](float v) {
        UInt32 b;
        std::memcpy(&b, &v, 4);
        std::vector<UInt8> out(4);
        PutBE32(out.data(), b);
        return out;
    };
    // Integer sources drop their low bytes, which rounds down: 0x800001 gives 0x8000, or -32768.
    // Floats are scaled by 32768 and truncated toward zero instead, so -1.9 becomes -1, and +1.0
    // would be 32768 and has to clip. Float output keeps the low byte as a fraction: 0x123480 /
    // 256 is 4660.5.
    const Case cases[] = {
        {"unsigned 8-bit", kFormatRaw, 8, {0x00}, false, -32768},
        {"unsigned 8-bit silence", kFormatRaw, 8, {0x80}, false, 0},
        {"signed 8-bit", kFormatTwos, 8, {0x7f}, false, 127 * 256},
        {"16-bit big-endian", kFormatTwos, 16, {0x12, 0x34}, false, 0x1234},
        {"16-bit little-endian", kFormatSowt, 16, {0x34, 0x12}, false, 0x1234},
        {"24-bit keeps its upper two bytes", kFormatIn24, 24, {0x12, 0x34, 0xff}, false, 0x1234},
        {"24-bit negative, upper two bytes", kFormat42ni, 24, {0x01, 0x00, 0x80}, false, -32768},
        {"24-bit into float", kFormat42ni, 24, {0x80, 0x34, 0x12}, true, 0x123480 / 256.0f},
        {"32-bit integer", kFormat23ni, 32, {0x00, 0x00, 0x00, 0x40}, false, 16384},
        {"float +1.0 clips to 32767", kFormatFl32, 32, f32be(1.0f), false, 32767},
        {"float -1.0 gives -32768", kFormatFl32, 32, f32be(-1.0f), false, -32768},
        {"float into float at the 16-bit scale", kFormatFl32, 32, f32be(0.5f), true, 16384},
        {"float rounds toward zero", kFormatFl32, 32, f32be(-1.9f / 32768), false, -1},
    };
    for (const Case& c : cases) {
        // There is room for four frames but input for only one, so the frame count checked below
        // comes from the input and not from a full buffer.
        SampleStream s = Stream(c.code, c.bits, 1, c.floatOut ? kFormat23lf : kFormatSowt, c.floatOut ? 32 : 16, 4);
        UInt8 out[16] = {};
        ASSERT_EQ(ConvertSamples(&s, c.bytes.data(), static_cast<UInt32>(c.bytes.size()), out), noErr) << c.what;
        ASSERT_EQ(s.outputFrames, 1u) << c.what;
        if (c.floatOut) {
            float v;
            // The output is defined as little-endian, so it is read by byte order first and only
            // then reinterpreted as a float.
            UInt32 b = GetLE32(out);
            std::memcpy(&v, &b, 4);
            EXPECT_FLOAT_EQ(v, c.expected) << c.what;
        } else {
            EXPECT_EQ(static_cast<SInt16>(GetLE16(out)), static_cast<SInt16>(c.expected)) << c.what;
        }
        EXPECT_EQ(s.sourceFrame, 1) << c.what;
    }
}

TEST(SampleFormats, BigEndianStereoToLittleEndianSwapsOnly)
{
    std::vector<UInt8> in;
    // This makes 64 samples, or 32 stereo frames, which exactly fill the capacity. The two bytes
    // of a sample never match (i * 7 = 255 - i would need 8i = 255 modulo 256), so a missing swap
    // shows on every sample.
    for (int i = 0; i < 64; ++i) {
        in.push_back(static_cast<UInt8>(i * 7));
        in.push_back(static_cast<UInt8>(255 - i));
    }
    SampleStream s = Stream(kFormatTwos, 16, 2, kFormatSowt, 16, 32);
    std::vector<UInt8> out(in.size());
    ASSERT_EQ(ConvertSamples(&s, in.data(), static_cast<UInt32>(in.size()), out.data()), noErr);
    EXPECT_EQ(s.outputFrames, 32u);
    for (size_t i = 0; i < in.size(); i += 2) {
        EXPECT_EQ(out[i], in[i + 1]);
        EXPECT_EQ(out[i + 1], in[i]);
    }
    EXPECT_EQ(s.position, 0.0);
}

// Mono 16-bit ramps at a rate ratio, converted in one call and cut into small blocks that split
// frames; the interpolated values and the whole output must not depend on the cuts.
std::vector<float> ConvertInBlocks(float ratio, UInt32 blockBytes, UInt32 outFrames)
{
    std::vector<UInt8> in;
    // Frame i holds 100 * i, high byte first. The largest value, 19900, stays within signed 16
    // bits.
    for (int i = 0; i < 200; ++i) {
        in.push_back(static_cast<UInt8>((i * 100) >> 8));
        in.push_back(static_cast<UInt8>(i * 100));
    }
    SampleStream s = Stream(kFormatNone, 16, 1, kFormat23lf, 32, outFrames);
    s.ratio = ratio;
    std::vector<float> all;
    UInt32 at = 0;
    // Once the input is used up, the loop goes on with empty blocks (n is 0) until the
    // interpolated frames that did not fit the output have been delivered.
    while (at < in.size() || s.carryCount > 0) {
        const UInt32 n = std::min<UInt32>(blockBytes, static_cast<UInt32>(in.size()) - at);
        std::vector<float> out(outFrames);
        const SInt64 before = s.sourceFrame;
        const SInt16 cut = s.leftoverCount;
        EXPECT_EQ(ConvertSamples(&s, in.data() + at, n, out.data()), noErr);
        all.insert(all.end(), out.begin(), out.begin() + s.outputFrames);
        // The next block starts after what was consumed (a cut frame counts once it is whole).
        const UInt32 next = static_cast<UInt32>(s.sourceFrame * 2) + static_cast<UInt32>(s.leftoverCount);
        // The read position must never move back. With 3-byte blocks, a first call that takes
        // everything leaves one whole frame and one cut byte, so next is 1 * 2 + 1 = 3.
        EXPECT_GE(static_cast<SInt64>(next), before * 2 + cut);
        // A call that neither consumes nor delivers anything would repeat forever, so the loop
        // ends and the caller's comparison fails instead of hanging.
        if (next == at && s.outputFrames == 0) break;
        at = next;
    }
    return all;
}

TEST(SampleFormats, RateChangeInterpolatesAndIgnoresBlockCuts)
{
    struct Case {
        float ratio;
        size_t frames;
        float third;  // the value of output frame 3
    };
    // Source frame k is 100k: output frame j is at source position j * ratio.
    for (Case c : {Case{1.0f, 200, 300}, Case{0.5f, 399, 150}, Case{2.0f, 100, 600}, Case{0.75f, 266, 225}}) {
        const std::vector<float> whole = ConvertInBlocks(c.ratio, 4000, 1000);
        // Output stops at the last source frame, 199, without extrapolating: the count is
        // floor(199 / ratio) + 1, for example 265 + 1 = 266 at 0.75. The assertion also guards the
        // index 3 below.
        ASSERT_EQ(whole.size(), c.frames) << c.ratio;
        EXPECT_FLOAT_EQ(whole[3], c.third) << c.ratio;
        // Near 19900 adjacent floats lie about 0.002 apart, so the tolerance allows only a few
        // rounding steps.
        for (size_t j = 1; j < whole.size(); ++j) EXPECT_NEAR(whole[j], 100 * c.ratio * j, 1e-2) << c.ratio << " " << j;
        // Cuts of 3 and 5 bytes split the 2-byte frames, while 64 does not. The comparison is
        // exact, so interpolation across a cut must give bit-identical floats.
        for (UInt32 cut : {3u, 5u, 64u}) EXPECT_EQ(ConvertInBlocks(c.ratio, cut, 1000), whole) << c.ratio << " " << cut;
        // A small output buffer carries interpolated frames over to the next call.
        EXPECT_EQ(ConvertInBlocks(c.ratio, 4000, 7), whole) << c.ratio;
    }
}

// Runs of integer samples of every length into floats: each sample exactly, however many
// samples a run holds and wherever the block ends (the converters take them several at a time).
TEST(SampleFormats, RunsOfIntegerSamplesIntoFloatsOfAnyLength)
{
    struct Kind {
        OSType code;
        SInt16 bits;
        int bytes;
        bool big;
        float factor;  // to the 16-bit scale
    };
    for (const Kind& k : {Kind{kFormat42ni, 24, 3, false, 1.0f / 256}, Kind{kFormatIn24, 24, 3, true, 1.0f / 256},
                          Kind{kFormatSowt, 16, 2, false, 1.0f}, Kind{kFormatTwos, 16, 2, true, 1.0f},
                          Kind{kFormat23ni, 32, 4, false, 1.0f / 65536}, Kind{kFormatIn32, 32, 4, true, 1.0f / 65536}}) {
        // Lengths 1 to 23 give every remainder for groups of 4 or 8 samples, both with and without
        // a full group before it.
        for (UInt32 n = 1; n <= 23; ++n) {
            std::vector<UInt8> in;
            std::vector<float> want;
            for (UInt32 i = 0; i < n; ++i) {
                // Large and small, positive and negative values, the extremes among them.
                const SInt64 top = (SInt64{1} << (k.bits - 1)) - 1;
                // Later samples are spread over -top to top - 1. The product is formed in 64 bits
                // because it would overflow 32.
                const SInt64 v = i == 0 ? top : i == 1 ? -top - 1 : ((SInt64(i) * 2654435761LL) % (2 * top)) - top;
                for (int b = 0; b < k.bytes; ++b) {
                    // Big-endian puts the highest byte first: for 24 bits the shifts run 16, 8, 0,
                    // and for little-endian 0, 8, 16.
                    const int shift = 8 * (k.big ? k.bytes - 1 - b : b);
                    in.push_back(static_cast<UInt8>((static_cast<UInt64>(v) >> shift) & 0xFF));
                }
                // Each factor is a power of two, so scaling adds no error. Only 32-bit values
                // round, once, when they become floats, and the converter must round the same way
                // to pass the exact comparison.
                want.push_back(static_cast<float>(v) * k.factor);
            }
            SampleStream s = Stream(k.code, k.bits, 1, kFormat23lf, 32, n);
            // The capacity is n, but the buffer is longer and prefilled, so a group written whole
            // at the end of a run would overwrite the marker at out[n].
            std::vector<float> out(n + 4, -7.0f);
            ASSERT_EQ(ConvertSamples(&s, in.data(), static_cast<UInt32>(in.size()), reinterpret_cast<UInt8*>(out.data())), noErr);
            ASSERT_EQ(s.outputFrames, n);
            for (UInt32 i = 0; i < n; ++i) ASSERT_EQ(out[i], want[i]) << k.bits << "-bit, " << n << " samples, sample " << i;
            EXPECT_EQ(out[n], -7.0f) << "nothing written past the run";
        }
    }
}

TEST(SampleFormats, RefusesWhatItCannotConvert)
{
    UInt8 in[8] = {}, out[8];
    // SetCompressionCodeForBits does give 12 bits the code kFormatNone, but having a code does not
    // mean that the converter accepts the depth.
    SampleStream twelve = Stream(kFormatNone, 12, 1, kFormatSowt, 16, 2);
    EXPECT_EQ(ConvertSamples(&twelve, in, 8, out), unimpErr);
    SampleStream three = Stream(kFormatSowt, 16, 3, kFormatSowt, 16, 2);
    EXPECT_EQ(ConvertSamples(&three, in, 8, out), unimpErr);
    SampleStream held = Stream(kFormatSowt, 16, 1, kFormatSowt, 16, 4);
    // The input holds four mono frames, but only those before frame 2 may be used. The call
    // reports an error and has still advanced sourceFrame to 2, so a failing result does not mean
    // that nothing was consumed.
    held.loadedEnd = 2;
    EXPECT_EQ(ConvertSamples(&held, in, 8, out), -1024);
    EXPECT_EQ(held.sourceFrame, 2);
}

}  // namespace
