/*
 * Classifies sample formats and converts blocks of mono or stereo samples between them, changing
 * the rate by linear interpolation. ConvertSamples turns the stream's format codes into an In and
 * an Out kind and goes through ByOutput and ByChannels to one instance of Convert, so the inner
 * loops have formats and channel count fixed at compile time. Samples pass between reader and
 * writer as floats in the scale of 16-bit integers. What a block leaves unfinished (a cut frame,
 * surplus output, the position between two frames) stays in the SampleStream, so blocks of one
 * stream must be converted in order with the same structure.
 */
#include "media/SampleFormats.h"

#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include "platform/toolbox/Endian.h"

// Gives 16.16 fixed point: 44100 becomes 0xAC440000. Rates from 65536 up do not fit and wrap, so
// 96000 is stored as 30464 in the upper half; fmod does this because casting a double that is too
// large to UInt32 is undefined. Zero, negative and NaN rates give 0.
UInt32 RateToFixed(double rate)
{
    if (!(rate > 0)) return 0;
    const double fixed = std::floor(rate * 65536.0);
    return fixed >= 4294967296.0 ? static_cast<UInt32>(std::fmod(fixed, 4294967296.0)) : static_cast<UInt32>(fixed);
}

bool IsLittleEndianFormat(OSType code)
{
    return code == kFormat23lf || code == kFormatSowt || code == kFormat23ni || code == kFormat42ni ||
           code == kFormatFlac;
}

// The order of the tests matters. Code 0 and raw are unsigned whatever their bits; after them,
// 8-bit samples count as signed under the big-endian class even for a little-endian code, since a
// single byte has no order.
SampleClass SampleFormatClass(OSType code, SInt16 bits)
{
    if (code == FourCharCode("ACE2") || code == FourCharCode("ACE8") || code == FourCharCode("MAC3") ||
        code == FourCharCode("MAC6") || bits > 32)
        return kSampleUnsupported;
    if (code == 0 || code == kFormatRaw) return kSampleUnsigned8;
    if ((bits == 8 && code != kFormatLpcm) || code == kFormatTwos || code == kFormatIn24 || code == kFormatNone)
        return kSampleBigInteger;
    if (code == kFormatFl32) return kSampleBigFloat;
    if (code == kFormatSowt || code == kFormat23ni || code == kFormat42ni) return kSampleLittleInteger;
    if (code == kFormat23lf) return kSampleLittleFloat;
    return kSampleUnsupported;
}

// Looks at the size only and overwrites the old code: 8 bits or fewer become raw, 12 or 16 become
// kFormatNone, 20 or 24 become kFormatIn24, and anything larger kFormatIn32.
void SetCompressionCodeForBits(AudioFormatInfo* format)
{
    const SInt16 bits = format->bits;
    format->format = bits <= 8 ? kFormatRaw : bits <= 16 ? kFormatNone : bits <= 24 ? kFormatIn24 : kFormatIn32;
}

namespace {

// How a source sample is read.
enum class In { U8, S8, S16BE, S16LE, S24BE, S24LE, S32BE, S32LE, F32BE, F32LE, F64BE };
// How an output sample is written.
enum class Out { S16LE, S16BE, F32LE, F32BE, U8, S8 };

constexpr int InBytes(In k)
{
    switch (k) {
    case In::U8: case In::S8: return 1;
    case In::S16BE: case In::S16LE: return 2;
    case In::S24BE: case In::S24LE: return 3;
    case In::S32BE: case In::S32LE: case In::F32BE: case In::F32LE: return 4;
    case In::F64BE: return 8;
    }
    return 0;
}

// Chooses the reader mainly by size; the code settles byte order, sign and float or integer. Sizes
// of 17 to 24 bits are read as three packed bytes, and 64 bits as big-endian doubles whatever the
// code. Other sizes return false and leave *kind unset.
bool SourceKind(const SampleStream& s, In* kind)
{
    const OSType c = s.sourceFormat;
    const bool little = IsLittleEndianFormat(c);
    const SInt16 bits = s.sourceBits;
    if (bits == 8) {
        *kind = SampleFormatClass(c, bits) == kSampleUnsigned8 ? In::U8 : In::S8;
    } else if (bits == 16) {
        *kind = little ? In::S16LE : In::S16BE;
    } else if (bits > 16 && bits <= 24) {
        *kind = little ? In::S24LE : In::S24BE;
    } else if (bits == 32) {
        const bool isFloat = c == kFormatFl32 || c == kFormatFL32 || c == kFormat23lf;
        *kind = isFloat ? (little ? In::F32LE : In::F32BE) : (little ? In::S32LE : In::S32BE);
    } else if (bits == 64) {
        *kind = In::F64BE;
    } else {
        return false;
    }
    return true;
}

// A float code decides before the size is looked at. An output of 32 bits is written as float
// under other codes too, as Out has no 32-bit integer kind; 24-bit output is refused.
bool OutputKind(const SampleStream& s, Out* kind)
{
    const OSType c = s.outputFormat;
    const bool little = IsLittleEndianFormat(c);
    if (c == kFormatFl32 || c == kFormatFL32 || c == kFormat23lf) {
        *kind = little ? Out::F32LE : Out::F32BE;
    } else if (s.outputBits == 8) {
        *kind = SampleFormatClass(c, 8) == kSampleUnsigned8 ? Out::U8 : Out::S8;
    } else if (s.outputBits == 16) {
        *kind = little ? Out::S16LE : Out::S16BE;
    } else if (s.outputBits == 32) {
        *kind = little ? Out::F32LE : Out::F32BE;
    } else {
        return false;
    }
    return true;
}

// Moves bit 23 into the sign bit and shifts back arithmetically: 0xFFFFFF becomes -1 and 0x800000
// becomes -8388608.
inline SInt32 Signed24(UInt32 v) { return static_cast<SInt32>(v << 8) >> 8; }

// One source sample in the scale of 16-bit integers.
template <In K, bool FloatOut>
inline float ReadSample(const UInt8* p, float scale)
{
    // Silence is 128 in unsigned bytes: 128 gives 0, 0 gives -32768 and 255 gives 32512.
    if constexpr (K == In::U8) return static_cast<float>((static_cast<int>(p[0]) - 128) * 256);
    if constexpr (K == In::S8) return static_cast<float>(static_cast<SInt8>(p[0]) * 256);
    if constexpr (K == In::S16BE) return static_cast<float>(static_cast<SInt16>(GetBE16(p)));
    if constexpr (K == In::S16LE) return static_cast<float>(static_cast<SInt16>(GetLE16(p)));
    if constexpr (K == In::S24BE || K == In::S24LE) {
        const SInt32 v = Signed24(K == In::S24BE ? GetBE24(p) : (p[0] | (UInt32{p[1]} << 8) | (UInt32{p[2]} << 16)));
        // Float outputs keep the low 8 bits as a fraction, integer outputs drop them: a 24-bit
        // value of 384 reads as 1.5 here and as 1 below.
        if constexpr (FloatOut) return static_cast<float>(v) * (1.0f / 256.0f);
        return static_cast<float>(v >> 8);  // the top 16 bits
    }
    if constexpr (K == In::S32BE) return static_cast<float>(static_cast<SInt32>(GetBE32(p))) * (1.0f / 65536.0f);
    if constexpr (K == In::S32LE) return static_cast<float>(static_cast<SInt32>(GetLE32(p))) * (1.0f / 65536.0f);
    if constexpr (K == In::F32BE || K == In::F32LE) {
        // The bytes are put in order as an integer and then copied into the float, which avoids
        // alignment and aliasing trouble. Only float sources are multiplied by scale; integers
        // already have a known range.
        const UInt32 bitsOf = K == In::F32BE ? GetBE32(p) : GetLE32(p);
        float f;
        std::memcpy(&f, &bitsOf, sizeof f);
        return f * scale;
    }
    if constexpr (K == In::F64BE) {
        const UInt64 bitsOf = GetBE64(p);
        double d;
        std::memcpy(&d, &bitsOf, sizeof d);
        return static_cast<float>(d * scale);
    }
    return 0;
}

// The limits are tested before the cast because converting a float outside the SInt16 range is
// undefined. Fractions are cut, so -1.7 becomes -1.
inline SInt16 Clip16(float v)
{
    if (!(v > -32768.0f)) return -32768;  // NaN lands here too
    if (v >= 32767.0f) return 32767;
    return static_cast<SInt16>(v);  // toward zero
}

// index counts samples, not frames, so the right channel of frame 3 is index 7. Float outputs are
// stored unclipped and remain in the scale of 16-bit integers.
template <Out K>
inline void WriteSample(UInt8* base, UInt32 index, float v)
{
    if constexpr (K == Out::S16LE) PutLE16(base + 2 * index, static_cast<UInt16>(Clip16(v)));
    if constexpr (K == Out::S16BE) PutBE16(base + 2 * index, static_cast<UInt16>(Clip16(v)));
    if constexpr (K == Out::F32LE || K == Out::F32BE) {
        UInt32 bitsOf;
        std::memcpy(&bitsOf, &v, sizeof v);
        if constexpr (K == Out::F32LE) PutLE32(base + 4 * index, bitsOf);
        else PutBE32(base + 4 * index, bitsOf);
    }
    if constexpr (K == Out::U8 || K == Out::S8) {
        // Back to 8 bits with the fraction cut toward zero: 300 becomes 1 and -255 becomes 0.
        // Unsigned output then adds 128.
        int b = static_cast<int>(v / 256.0f);
        if (b < -128) b = -128;
        if (b > 127) b = 127;
        base[index] = static_cast<UInt8>(K == Out::U8 ? b + 128 : b);
    }
}

template <In K>
constexpr bool kIntegerIn = K == In::S16BE || K == In::S16LE || K == In::S24BE || K == In::S24LE || K == In::S32BE ||
                            K == In::S32LE;

// An integer source sample as it stands, and the factor that brings it to the scale of 16-bit
// integers (as ReadSample gives it to float outputs).
template <In K>
inline SInt32 ReadInteger(const UInt8* p)
{
    // Unlike ReadSample this applies no factor; the caller multiplies by kIntegerFactor, which
    // lets the conversion to float run on several samples at once.
    if constexpr (K == In::S16BE) return static_cast<SInt16>(GetBE16(p));
    if constexpr (K == In::S16LE) return static_cast<SInt16>(GetLE16(p));
    if constexpr (K == In::S24BE) return Signed24(GetBE24(p));
    if constexpr (K == In::S24LE) return Signed24(p[0] | (UInt32{p[1]} << 8) | (UInt32{p[2]} << 16));
    if constexpr (K == In::S32BE) return static_cast<SInt32>(GetBE32(p));
    if constexpr (K == In::S32LE) return static_cast<SInt32>(GetLE32(p));
    return 0;
}

template <In K>
constexpr float kIntegerFactor = K == In::S24BE || K == In::S24LE ? 1.0f / 256.0f
                                 : K == In::S32BE || K == In::S32LE ? 1.0f / 65536.0f
                                                                    : 1.0f;

// Integer samples into native floats, in stretches: the integers are gathered first, and a
// stretch of them is converted four at a time (one conversion does not wait on the one before,
// as a conversion into the same register does).
#if defined(__x86_64__) || defined(__i386__)
// 24-bit samples into floats four at a time on processors with byte shuffles: the three bytes
// of each sample go to the top of a 32-bit lane and are shifted down with their sign. Returns
// the samples done: it stops while 16 bytes can still be read.
__attribute__((target("ssse3"))) UInt32 Convert24ToFloatsShuffled(const UInt8* from, UInt32 count, UInt8* to,
                                                                   bool bigEndian, float factor)
{
    // An index of -1 puts a zero into the lowest byte of each lane, and the sample's three bytes
    // go above it with the most significant on top. The arithmetic shift by 8 below then extends
    // the sign.
    const __m128i order = bigEndian ? _mm_setr_epi8(-1, 2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9)
                                    : _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    const __m128 scale = _mm_set1_ps(factor);
    UInt32 i = 0;
    // A step uses 12 bytes but loads 16, which reaches into the sixth sample, so six must remain.
    // With 10 samples it runs at 0 and 4 and returns 8; the caller converts the rest.
    for (; i + 6 <= count; i += 4) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 3 * static_cast<size_t>(i)));
        const __m128i ints = _mm_srai_epi32(_mm_shuffle_epi8(bytes, order), 8);
        _mm_storeu_ps(reinterpret_cast<float*>(to + 4 * static_cast<size_t>(i)), _mm_mul_ps(_mm_cvtepi32_ps(ints), scale));
    }
    return i;
}

// Must be asked before Convert24ToFloatsShuffled is called, since that function is compiled for
// SSSE3 and would fault on a processor without it. The answer is kept after the first call.
bool HasByteShuffles()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

template <In K>
void ConvertIntegersToFloats(const UInt8* from, UInt32 count, UInt8* to)
{
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (K == In::S24LE || K == In::S24BE) {
        if (HasByteShuffles()) {
            const UInt32 done = Convert24ToFloatsShuffled(from, count, to, K == In::S24BE, kIntegerFactor<K>);
            // Whatever the shuffled loop has done is skipped, and the general code below finishes
            // the few samples left, or does the whole block when the loop could not run.
            from += 3 * static_cast<size_t>(done);
            to += 4 * static_cast<size_t>(done);
            count -= done;
        }
    }
#endif
    constexpr UInt32 kStretch = 256;
    alignas(16) SInt32 ints[kStretch];
    for (UInt32 done = 0; done < count;) {
        const UInt32 k = count - done < kStretch ? count - done : kStretch;
        const UInt8* at = from + static_cast<size_t>(done) * InBytes(K);
        UInt32 i = 0;
        if constexpr (K == In::S24LE || K == In::S24BE) {
            // Three-byte samples read as four-byte words (one load, not three), all but the very
            // last sample, whose fourth byte may lie past the block.
            const UInt32 words = done + k == count ? k - 1 : k;
            for (; i < words; ++i) {
                UInt32 w;
                std::memcpy(&w, at + 3 * static_cast<size_t>(i), 4);
                // The fourth byte belongs to the next sample and is shifted out: on the left for
                // little-endian data, and at the bottom after the byte swap for big-endian data.
                ints[i] = K == In::S24LE ? static_cast<SInt32>(w << 8) >> 8 : static_cast<SInt32>(__builtin_bswap32(w)) >> 8;
            }
        }
        // Takes the last 24-bit sample of the block, and whole stretches of 16-bit and 32-bit
        // samples.
        for (; i < k; ++i) ints[i] = ReadInteger<K>(at + static_cast<size_t>(i) * InBytes(K));
        i = 0;
        UInt8* out = to + 4 * static_cast<size_t>(done);
#if defined(__SSE2__)
        const __m128 factor = _mm_set1_ps(kIntegerFactor<K>);
        // ints is aligned to 16 bytes and i moves by four, so the aligned load is valid; the
        // output may lie at any address and needs the unaligned store.
        for (; i + 4 <= k; i += 4)
            _mm_storeu_ps(reinterpret_cast<float*>(out + 4 * static_cast<size_t>(i)),
                          _mm_mul_ps(_mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(ints + i))), factor));
#endif
        for (; i < k; ++i) {
            const float f = static_cast<float>(ints[i]) * kIntegerFactor<K>;
            std::memcpy(out + 4 * static_cast<size_t>(i), &f, 4);
        }
        done += k;
    }
}

template <In I, Out O, int Ch>
OSErr Convert(SampleStream* s, const UInt8* src, UInt32 bytes, UInt8* out)
{
    constexpr bool kFloatOut = O == Out::F32LE || O == Out::F32BE;
    constexpr UInt32 kFrameBytes = static_cast<UInt32>(InBytes(I) * Ch);
    // The capacity counts frames while n counts samples, hence the comparisons with cap * Ch.
    const UInt32 cap = s->outputCapacity;
    UInt32 n = 0;  // output samples written

    // Samples carried over from the last call first.
    SInt16 carried = 0;
    while (carried < s->carryCount && n < cap * Ch) WriteSample<O>(out, n++, s->carry[carried++]);
    // The output filled up before the carry was empty. The remaining samples move to the front,
    // and the call ends without reading the source or advancing sourceFrame.
    if (carried < s->carryCount) {
        std::memmove(s->carry, s->carry + carried, sizeof(float) * static_cast<size_t>(s->carryCount - carried));
        s->carryCount = static_cast<SInt16>(s->carryCount - carried);
        s->outputFrames = n / Ch;
        return noErr;
    }
    s->carryCount = 0;

    // p is the place of the next output frame measured from the current source frame, in source
    // frames: 0 is the current frame and -1 the one before it.
    double p = s->position;
    const double ratio = s->ratio;
    float lastL = s->lastLeft, lastR = s->lastRight;
    SInt64 consumed = 0;

    // Takes in one source frame and writes each output frame that falls between the previous one
    // and it. At ratio 0.5 from p = 0, the first frame gives one output and leaves p at -0.5; the
    // second gives the midpoint and itself. At ratio 2, every other frame gives one.
    auto frame = [&](const UInt8* f) {
        const float l = ReadSample<I, kFloatOut>(f, s->scale);
        const float r = Ch == 2 ? ReadSample<I, kFloatOut>(f + InBytes(I), s->scale) : l;
        while (p <= 0) {
            const float ol = l + static_cast<float>(p) * (l - lastL);
            const float orr = r + static_cast<float>(p) * (r - lastR);
            if (n < cap * Ch) {
                WriteSample<O>(out, n++, ol);
                if (Ch == 2) WriteSample<O>(out, n++, orr);
            } else if (s->carryCount + Ch <= 20) {
                // The output can fill in the middle of a source frame that yields several outputs.
                // That frame is already consumed, so its surplus goes into the carry, up to 20
                // samples, and opens the next call's output.
                s->carry[s->carryCount++] = ol;
                if (Ch == 2) s->carry[s->carryCount++] = orr;
            }
            p += ratio;
        }
        // The next source frame becomes the origin, so the distance to it is one less.
        p -= 1;
        lastL = l;
        lastR = r;
        ++consumed;
    };

    // A frame cut by the last block.
    UInt32 at = 0;
    if (s->leftoverCount > 0 && n < cap * Ch) {
        // Stereo 24-bit frames have 6 bytes: with 4 left over, 2 come from this block and whole
        // frames start at offset 2. If the block cannot complete the frame, its bytes are appended
        // and bytes becomes 0, so nothing below runs on it.
        const UInt32 need = kFrameBytes - static_cast<UInt32>(s->leftoverCount);
        if (bytes < need) {
            std::memcpy(s->leftover + s->leftoverCount, src, bytes);
            s->leftoverCount = static_cast<SInt16>(s->leftoverCount + bytes);
            bytes = 0;
        } else {
            // Large enough for the biggest frame, two channels of 8 bytes.
            UInt8 whole[16];
            std::memcpy(whole, s->leftover, static_cast<size_t>(s->leftoverCount));
            std::memcpy(whole + s->leftoverCount, src, need);
            s->leftoverCount = 0;
            frame(whole);
            at = need;
        }
    }

    // All three conditions are needed: at ratio 1 but with p off a frame, the outputs still lie
    // between two frames, and carried samples have to be written first. p remains 0 here, just as
    // it would going through frame().
    if (ratio == 1.0 && p == 0.0 && s->carryCount == 0) {
        // Equal rates: every source frame gives one output frame as it stands.
        UInt32 frames = (bytes - at) / kFrameBytes;
        if (frames > cap - n / Ch) frames = cap - n / Ch;
        const UInt32 count = frames * Ch;
        const UInt8* from = src + at;
        if constexpr (kIntegerIn<I> && O == Out::F32LE && std::endian::native == std::endian::little) {
            // The engine's own float samples from integers: the integers of a stretch first, then
            // all of them converted at once.
            ConvertIntegersToFloats<I>(from, count, out + 4 * static_cast<size_t>(n));
        } else {
            const float scale = s->scale;
            for (UInt32 i = 0; i < count; ++i)
                WriteSample<O>(out, n + i, ReadSample<I, kFloatOut>(from + static_cast<size_t>(i) * InBytes(I), scale));
        }
        n += count;
        at += count * static_cast<UInt32>(InBytes(I));
        // The last source frame is remembered as frame() would do it, because a later call may
        // interpolate from it.
        if (frames > 0) {
            const UInt8* last = src + at - kFrameBytes;
            lastL = ReadSample<I, kFloatOut>(last, s->scale);
            lastR = Ch == 2 ? ReadSample<I, kFloatOut>(last + InBytes(I), s->scale) : lastL;
        }
        consumed += frames;
    }
    // Also stops when the output is full. Source frames not reached are not counted in consumed,
    // so sourceFrame tells how far the stream really got.
    while (at + kFrameBytes <= bytes && n < cap * Ch) {
        frame(src + at);
        at += kFrameBytes;
    }
    // Keeps the start of a frame that the block cuts off. When a short block was appended to the
    // leftover above, bytes is 0, so this does not overwrite it.
    if (at < bytes && bytes - at < kFrameBytes && n < cap * Ch) {
        std::memcpy(s->leftover, src + at, bytes - at);
        s->leftoverCount = static_cast<SInt16>(bytes - at);
    }

    s->position = p;
    s->lastLeft = lastL;
    s->lastRight = lastR;
    s->outputFrames = n / Ch;
    s->sourceFrame += consumed;
    // A negative loadedEnd means no limit. Otherwise the position is held at the end: from 990, 20
    // frames with an end at 1000 give 1000 and the error. The output written so far still stands
    // in outputFrames.
    if (s->loadedEnd >= 0 && s->sourceFrame > s->loadedEnd) {
        s->sourceFrame = s->loadedEnd;
        return -1024;
    }
    return noErr;
}

// Treats anything but 1 as stereo, which relies on ConvertSamples having refused other channel
// counts.
template <In I, Out O>
OSErr ByChannels(SampleStream* s, const UInt8* src, UInt32 bytes, UInt8* out)
{
    return s->channels == 1 ? Convert<I, O, 1>(s, src, bytes, out) : Convert<I, O, 2>(s, src, bytes, out);
}

template <In I>
OSErr ByOutput(SampleStream* s, Out o, const UInt8* src, UInt32 bytes, UInt8* out)
{
    switch (o) {
    case Out::S16LE: return ByChannels<I, Out::S16LE>(s, src, bytes, out);
    case Out::S16BE: return ByChannels<I, Out::S16BE>(s, src, bytes, out);
    case Out::F32LE: return ByChannels<I, Out::F32LE>(s, src, bytes, out);
    case Out::F32BE: return ByChannels<I, Out::F32BE>(s, src, bytes, out);
    case Out::U8: return ByChannels<I, Out::U8>(s, src, bytes, out);
    case Out::S8: return ByChannels<I, Out::S8>(s, src, bytes, out);
    }
    return unimpErr;
}

}  // namespace

// Bytes of one interleaved source frame, for example 4 for 16-bit stereo; 0 when the format cannot
// be read, so test it before dividing by it.
UInt32 SourceFrameBytes(const SampleStream& s)
{
    In kind;
    if (!SourceKind(s, &kind)) return 0;
    return static_cast<UInt32>(InBytes(kind) * (s.channels == 1 ? 1 : 2));
}

OSErr ConvertSamples(SampleStream* s, const void* source, UInt32 sourceBytes, void* output)
{
    In in;
    Out out;
    if (!s || !output || (s->channels != 1 && s->channels != 2) || !SourceKind(*s, &in) || !OutputKind(*s, &out))
        return unimpErr;
    // A ratio of zero or below would never bring p above 0, and the loop in frame() would not end.
    // Writing the test as a negation catches NaN as well.
    if (!(s->ratio > 0.0f) || !std::isfinite(s->ratio)) return paramErr;
    // Without a source the call can still write out samples carried over from the call before.
    if (!source) sourceBytes = 0;
    const auto* src = static_cast<const UInt8*>(source);
    auto* dst = static_cast<UInt8*>(output);
    switch (in) {
    case In::U8: return ByOutput<In::U8>(s, out, src, sourceBytes, dst);
    case In::S8: return ByOutput<In::S8>(s, out, src, sourceBytes, dst);
    case In::S16BE: return ByOutput<In::S16BE>(s, out, src, sourceBytes, dst);
    case In::S16LE: return ByOutput<In::S16LE>(s, out, src, sourceBytes, dst);
    case In::S24BE: return ByOutput<In::S24BE>(s, out, src, sourceBytes, dst);
    case In::S24LE: return ByOutput<In::S24LE>(s, out, src, sourceBytes, dst);
    case In::S32BE: return ByOutput<In::S32BE>(s, out, src, sourceBytes, dst);
    case In::S32LE: return ByOutput<In::S32LE>(s, out, src, sourceBytes, dst);
    case In::F32BE: return ByOutput<In::F32BE>(s, out, src, sourceBytes, dst);
    case In::F32LE: return ByOutput<In::F32LE>(s, out, src, sourceBytes, dst);
    case In::F64BE: return ByOutput<In::F64BE>(s, out, src, sourceBytes, dst);
    }
    return unimpErr;
}
