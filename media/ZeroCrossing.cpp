// Zero crossings of the current track's audio (see ZeroCrossing.h).

#include "media/ZeroCrossing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/AudioFiles.h"
#include "media/AudioRegions.h"
#include "media/SampleFormats.h"
#include "media/TrackRegions.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/FileLayer.h"
#include "songdb/SongRecords.h"

namespace {

// Bytes read around the frame.
constexpr SInt32 kWindowBytes = 16384;

// One sample of the first channel as a value centred on zero (unsigned 8-bit less 128).
double SampleValue(const UInt8* p, int bytes, SampleClass kind, bool isFloat)
{
    const bool little = kind == kSampleLittleInteger || kind == kSampleLittleFloat;
    UInt64 raw = 0;
    // Byte i of the value is taken from the front for little-endian samples and from the back for
    // big-endian ones, so raw ends up the same for either order.
    for (int i = 0; i < bytes; ++i) raw |= static_cast<UInt64>(p[little ? i : bytes - 1 - i]) << (8 * i);
    if (kind == kSampleUnsigned8) return static_cast<double>(raw & 0xFF) - 128.0;
    if (isFloat && bytes == 4) {
        float f;
        const UInt32 w = static_cast<UInt32>(raw);
        std::memcpy(&f, &w, sizeof f);
        return f;
    }
    // Sign-extended integer of `bytes` bytes.
    const int shift = 64 - 8 * bytes;
    // The shift up puts the sample's sign bit at bit 63, and the signed shift down spreads it. For
    // 16 bits the shift is 48, and 0xFFFE becomes -2.
    return static_cast<double>(static_cast<SInt64>(raw << shift) >> shift);
}

}  // namespace

double ZeroCrossingTolerance(int level, int bits, bool isFloat)
{
    // Level 0 (off) is treated as 1 here, so a caller that wants no search must test for it
    // beforehand.
    level = std::clamp(level, 1, 3);
    if (bits <= 8) return level == 1 ? 127 : level == 2 ? 5 : 1;
    const double t = level == 1 ? 32767 : level == 2 ? 64 : 1;
    if (isFloat) return t / 32767.0;
    // Medium at 24 bits gives 64 * 256 = 16384.
    return bits > 16 ? t * 256 : t;
}

// `step` must not be 0, or the walk could stay on one sample for good. A sign change with neither
// side within the tolerance is passed over and the walk goes on. With tolerance 5 and samples 40,
// 3, -20 from index 0, the change lies between 3 and -20; only 3 is near enough, so the result is
// 1.
SInt64 ScanZeroCrossing(const std::vector<double>& s, SInt64 from, int step, double tolerance)
{
    const SInt64 n = static_cast<SInt64>(s.size());
    if (from < 0 || from >= n) return -1;
    for (SInt64 i = from; i >= 0 && i < n; i += step) {
        if (s[static_cast<size_t>(i)] == 0) return i;
        const SInt64 older = i, newer = i + step;
        if (newer < 0 || newer >= n) return -1;
        const double a = s[static_cast<size_t>(older)], b = s[static_cast<size_t>(newer)];
        // Zero counts as positive in the sign test, so a step from -3 to 0 looks like a change. `b
        // != 0` leaves it to the next round, which returns the exact zero.
        if ((a < 0) != (b < 0) && b != 0) {
            if (std::fabs(b) <= tolerance) return newer;
            if (std::fabs(a) <= tolerance) return older;
        }
    }
    return -1;
}

OSErr FindNearestZeroCrossing(SInt64 frame, SInt64* out, int level)
{
    Handle audio = GetActiveTrackAudioData();
    Handle list = audio ? AudioBlockRegions(audio) : nullptr;
    if (!audio || !list) {
        *out = 0;
        return paramErr;
    }
    *out = frame;
    if (frame <= 0) {
        *out = 0;
        return noErr;
    }
    SInt64 start = 0, end = 0;
    const SInt32 index = FindRegionAtTime(list, frame, &start, &end);
    const AudioRegion* r = index >= 0 ? RegionAt(list, index) : nullptr;
    if (!r) return fnfErr;
    const AudioFileEntry* e = AudioFileEntryAt(r->fileIndex);
    // A gap is silence: the frame is a crossing of its own.
    if (r->flags & kRegionHidden) return noErr;
    if (!e || !e->openFile || r->bytesPerFrame == 0) return fnfErr;
    if (GetHandleSize(audio) < static_cast<Size>(kAudioStateFormat + sizeof(AudioFormatInfo))) return fnfErr;
    AudioFormatInfo format;
    std::memcpy(&format, *audio + kAudioStateFormat, sizeof format);
    // The region's own bit depth wins; the track's format fills in when it is 0.
    const int bits = r->bits ? r->bits : format.bits;
    const int channels = std::max<SInt32>(1, r->channels);
    const int sampleBytes = (bits + 7) / 8;
    const SampleClass kind = SampleFormatClass(format.format, static_cast<SInt16>(bits));
    // The samples of all channels must fit in one frame, which keeps SampleValue's reads inside
    // the buffer.
    if (kind == kSampleUnsupported || sampleBytes < 1 || sampleBytes * channels > r->bytesPerFrame) return fnfErr;
    const bool isFloat = kind == kSampleBigFloat || kind == kSampleLittleFloat;
    // The window centred on the frame, within the region.
    const SInt64 frames = std::max<SInt64>(2, kWindowBytes / r->bytesPerFrame);
    // For 4-byte frames the window is 4096 frames: frame 10000 gives 7952 to 12048. If the region
    // starts at 9000, the window moves to 9000 to 13096, and the region's end cuts it short.
    const SInt64 first = std::max(start, frame - frames / 2), last = std::min(end, first + frames);
    if (last <= first) return fnfErr;
    std::vector<UInt8> bytes(static_cast<size_t>((last - first) * r->bytesPerFrame));
    SInt32 count = static_cast<SInt32>(bytes.size());
    // The region's first frame lies at fileOffset, so the window's distance from `start` is added
    // in bytes.
    ReadFileBytesAt(static_cast<FileHandle>(e->openFile), static_cast<SInt64>(r->fileOffset) + (first - start) * r->bytesPerFrame,
                    &count, bytes.data());
    const SInt64 got = std::max<SInt32>(0, count) / r->bytesPerFrame;
    if (got <= 0) return fnfErr;
    std::vector<double> samples(static_cast<size_t>(got));
    for (SInt64 i = 0; i < got; ++i)
        samples[static_cast<size_t>(i)] = SampleValue(bytes.data() + i * r->bytesPerFrame, sampleBytes, kind, isFloat);
    const double tolerance = ZeroCrossingTolerance(level, bits, isFloat);
    // After a short read the frame may lie past the samples obtained; the scans then begin at the
    // last one.
    const SInt64 at = std::clamp<SInt64>(frame - first, 0, got - 1);
    const SInt64 back = ScanZeroCrossing(samples, at, -1, tolerance), ahead = ScanZeroCrossing(samples, at, 1, tolerance);
    if (back < 0 && ahead < 0) return fnfErr;
    // The nearer hit wins, the one ahead on a tie.
    SInt64 hit = ahead;
    // With at = 2048, back = 2040 and ahead = 2060, the distances are 8 and 12, so back wins.
    if (ahead < 0 || (back >= 0 && at - back < ahead - at)) hit = back;
    *out = first + hit;
    return noErr;
}
