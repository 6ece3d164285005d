/*
 * Draws a track's audio regions and waveform in its lane, and turns clicks there into region
 * moves, trims, stretches and single-sample edits. Regions lie end to end: a region's start is the
 * sum of the lengths before it, hidden ones included, so every walk over the list adds up lengths.
 * Drawing and hit testing share the same box columns, which keeps the pointer on what is seen. A
 * drag runs its own loop until the button is released, shows its state through two globals that
 * the lane drawing reads, and edits the audio only once, afterwards.
 */
#include "editors/sequence/AudioRegionLane.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editors/sequence/CursorShape.h"
#include "editors/sequence/DragReadout.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/MouseEdit.h"
#include "platform/win32/Windows.h"
#include "shell/ErrorReporter.h"
#include "shell/PlatformUtilities.h"
#include "shell/SwitchesMenu.h"
#include "shell/WindowKinds.h"
#include "media/AudioEdits.h"
#include "media/AudioFiles.h"
#include "media/AudioRegions.h"
#include "media/AudioStretch.h"
#include "media/Overviews.h"
#include "media/media_services.h"
#include "media/SampleFormats.h"
#include "media/TrackRegions.h"
#include "shell/FileLayer.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"
#include "songdb/SongRecords.h"

namespace {

// Null means no audio, or a state block too small for the fields read here. `rate` is written only
// once the block has passed that test, and a rate of 0 or less becomes 44100 so the tick
// conversions have one to work with.
Handle RegionList(const TrackRecord* t, float* rate)
{
    Handle a = t ? t->audio.get() : nullptr;
    if (!a || GetHandleSize(a) < kChannelAudioStateSize) return nullptr;
    std::memcpy(rate, *a + kAudioStateRate, sizeof *rate);
    if (*rate <= 0) *rate = 44100.0f;
    return GetBlockSlot(a, kAudioStateRegions);
}

// The pixel columns of a region box from frame `from` to `end`: at least 2 pixels wide.
void RegionBoxX(SInt64 from, SInt64 end, float rate, int* left, int* right)
{
    // In sample frames the box lies on its frames (a tick can be many frames wide).
    auto x = [rate](SInt64 frame) {
        // Below zoom level 0 the view is measured in sample frames, and frame 0 of the audio lies
        // at the position of tick 1. Both columns are then held to -16385..16385, which fits
        // QuickDraw's 16-bit coordinates.
        return gEditorZoomLevel < 0 ? static_cast<int>(PositionToPixel(TicksToSamples(1, rate) + frame))
                                    : static_cast<int>(TickToViewX(RegionTickOfFrame(frame, rate)));
    };
    *left = std::clamp<int>(x(from), -16385, 16385);
    *right = std::clamp<int>(std::max(*left + 2, x(end)), -16385, 16385);
}

}  // namespace

// Filled while RegionDragClick follows the mouse and reset after it. The track in it tells
// DrawAudioLane which lane shows the outline.
RegionDragOutline gRegionDragOutline;
// The same arrangement for SampleEditClick: the track and the pixel at the centre of the mark.
SampleEditMark gSampleEditMark;

// The box takes in `left` but not `right`, so a pixel shared by two adjoining regions belongs to
// the later one.
int RegionPartAt(int left, int right, int x)
{
    if (x < left || x >= right) return kRegionPartNone;
    const bool nearLeft = x < left + kRegionHandleWidth, nearRight = x >= right - kRegionHandleWidth;
    // In a narrow box both handles can cover x, and the nearer edge wins, the right one on a tie.
    // In a box from 100 to 104, x = 101 gives the left edge (1 < 3) and x = 102 the right (2 < 2
    // fails).
    if (nearLeft && nearRight) return x - left < right - x ? kRegionPartLeftEdge : kRegionPartRightEdge;
    if (nearLeft) return kRegionPartLeftEdge;
    if (nearRight) return kRegionPartRightEdge;
    return kRegionPartBody;
}

RegionHit HitTestRegion(const TrackRecord* track, const Rect& lane, Point p)
{
    RegionHit hit;
    float rate = 0;
    Handle list = RegionList(track, &rate);
    if (!list || p.v < lane.top || p.v >= lane.bottom || p.h < lane.left || p.h >= lane.right) return hit;
    SInt64 start = 0;
    const SInt32 count = CountRegionRecords(list);
    for (SInt32 i = 0; i < count; ++i) {
        const AudioRegion* region = RegionAt(list, i);
        const SInt64 from = start;
        // Advanced before the skip below, because a hidden region still takes up its time.
        start += region->length;
        if (region->length <= 0 || (region->flags & kRegionHidden)) continue;
        int left = 0, right = 0;
        RegionBoxX(from, start, rate, &left, &right);
        // Left edges never decrease along the list, so no later region can reach the pointer.
        if (left > p.h) break;
        // Boxes widened to 2 pixels can overlap the next one; the earlier region in the list is
        // then taken.
        if (const int part = RegionPartAt(left, right, p.h); part != kRegionPartNone) return {i, part};
    }
    return hit;
}

// Follows the conditions of RegionDragClick, so the cursor offers only what a click would start:
// edges at any time, the body only with the modifier, nothing on a frozen track. 0 means no
// special cursor.
SInt16 RegionCursorAt(const TrackRecord* track, const Rect& lane, Point p, bool selectionModifier)
{
    if (!track || IsTrackFrozen(track)) return 0;
    const RegionHit hit = HitTestRegion(track, lane, p);
    if (hit.part == kRegionPartLeftEdge || hit.part == kRegionPartRightEdge) return kRegionEdgeCursorId;
    if (hit.part == kRegionPartBody && selectionModifier) return kRegionMoveCursorId;
    return 0;
}

// On false the two results are left untouched.
bool AudioRegionTickSpan(const TrackRecord* track, SInt32 index, SInt32* startTick, SInt32* endTick)
{
    float rate = 0;
    Handle list = RegionList(track, &rate);
    if (!list || index < 0 || index >= CountRegionRecords(list)) return false;
    SInt64 start = 0;
    for (SInt32 i = 0; i < index; ++i) start += RegionAt(list, i)->length;
    *startTick = RegionTickOfFrame(start, rate);
    *endTick = RegionTickOfFrame(start + RegionAt(list, index)->length, rate);
    return true;
}


namespace {

// One sample of a frame as a 16-bit value, by the sample class of the audio.
SInt16 SampleAt(const UInt8* p, SampleClass cls, int bytes)
{
    auto clampFloat = [](float f) {
        // Only NaN differs from itself; it is drawn as silence, since converting it to an integer
        // is undefined.
        if (!(f == f)) return SInt16(0);
        // 1.0 becomes 32767 and -1.0 becomes -32767; louder values stop at the 16-bit limits.
        return static_cast<SInt16>(std::clamp(f * 32767.0f, -32768.0f, 32767.0f));
    };
    switch (cls) {
    // Unsigned 8-bit audio is centred on 128: 0 gives -32768, 128 gives 0 and 255 gives 32512.
    case kSampleUnsigned8: return static_cast<SInt16>((int(p[0]) - 128) * 256);
    case kSampleBigInteger:
        // The two most significant bytes come first and any lower ones are dropped: 12 34 56 (hex)
        // gives 0x1234.
        return bytes >= 2 ? static_cast<SInt16>(p[0] << 8 | p[1]) : static_cast<SInt16>(static_cast<SInt8>(p[0]) * 256);
    case kSampleLittleInteger:
        // Here the most significant bytes come last: 56 34 12 (hex) also gives 0x1234.
        return bytes >= 2 ? static_cast<SInt16>(p[bytes - 1] << 8 | p[bytes - 2])
                          : static_cast<SInt16>(static_cast<SInt8>(p[0]) * 256);
    case kSampleBigFloat:
    case kSampleLittleFloat: {
        // Floats of any size but 32 bits are drawn as silence.
        if (bytes != 4) return 0;
        UInt8 b[4];
        const bool big = cls == kSampleBigFloat;
        // Puts the bytes in little-endian order, the order of a float in memory on Windows.
        for (int i = 0; i < 4; ++i) b[i] = big ? p[3 - i] : p[i];
        float f;
        std::memcpy(&f, b, 4);
        return clampFloat(f);
    }
    default: return 0;
    }
}

// The first sample sets both limits to 0, so a column always takes in the zero line: 500 alone
// gives low 0 and high 500. DrawSamplesZoomed counts on this when it adds low and high to get a
// single sample back.
void Widen(WaveColumn& c, int channel, SInt16 v)
{
    if (!c.any) {
        for (int k = 0; k < 2; ++k) c.low[k] = c.high[k] = 0;
        c.any = true;
    }
    c.low[channel] = std::min(c.low[channel], v);
    c.high[channel] = std::max(c.high[channel], v);
}

}  // namespace

// Column i covers the frames from bounds[i] up to but not including bounds[i + 1], so the bounds
// must not decrease. `out` is sized before any early return and can be walked even on false, which
// means that nothing was read.
bool ReadWaveColumns(Handle audioState, const std::vector<SInt64>& bounds, std::vector<WaveColumn>* out)
{
    out->assign(bounds.size() > 1 ? bounds.size() - 1 : 0, WaveColumn{});
    if (!audioState || GetHandleSize(audioState) < kChannelAudioStateSize || bounds.size() < 2) return false;
    Handle list = GetBlockSlot(audioState, kAudioStateRegions);
    if (!list) return false;
    AudioFormatInfo format;
    std::memcpy(&format, *audioState + kAudioStateFormat, sizeof format);
    const SInt64 first = bounds.front(), last = bounds.back();
    // Direct reads stay within 64 KB at a time.
    constexpr SInt32 kChunk = 65536;
    std::vector<UInt8> buffer(kChunk);
    bool any = false;
    SInt64 start = 0;
    const SInt32 count = CountRegionRecords(list);
    for (SInt32 i = 0; i < count && start < last; ++i) {
        const AudioRegion r = *RegionAt(list, i);
        // A negative length counts as 0, so the running start never goes back.
        const SInt64 end = start + std::max<SInt64>(r.length, 0);
        const SInt64 regionStart = start;
        start = end;
        // Hidden and offline regions have already moved `start` on; their columns simply stay
        // empty.
        if (end <= first || (r.flags & (kRegionHidden | kRegionOffline))) continue;
        const AudioFileEntry* e = AudioFileEntryAt(r.fileIndex);
        if (!e || !e->openFile) continue;
        // A region's own format values come first; 0 means the track's. At most two channels are
        // read, even from wider frames.
        const int channels = std::clamp<int>(r.channels ? r.channels : format.channels, 1, 2);
        const int bits = r.bits ? r.bits : format.bits;
        // Rounded up to whole bytes: 20 bits take 3.
        const int sampleBytes = (bits + 7) / 8;
        const int frameBytes = r.bytesPerFrame ? r.bytesPerFrame : channels * sampleBytes;
        const SampleClass cls = SampleFormatClass(format.format, static_cast<SInt16>(bits));
        // A frame shorter than its samples would make the loop below read beyond the frame, and
        // beyond the buffer on the last one.
        if (cls == kSampleUnsupported || sampleBytes <= 0 || frameBytes < channels * sampleBytes) continue;
        SInt64 frame = std::max(first, regionStart);
        const SInt64 stop = std::min(last, end);
        // upper_bound gives the first bound after the frame, and the column before it holds the
        // frame. With bounds 0, 10, 20 and frame 10 it gives index 2, hence column 1.
        size_t column = static_cast<size_t>(std::upper_bound(bounds.begin(), bounds.end(), frame) - bounds.begin());
        column = column > 0 ? column - 1 : 0;
        // Only whole frames are read: at 6 bytes a frame, 10922 of them. A frame larger than the
        // buffer gives 0, which skips the loop.
        const SInt32 framesPerChunk = kChunk / frameBytes;
        while (frame < stop && framesPerChunk > 0) {
            const SInt64 n = std::min<SInt64>(framesPerChunk, stop - frame);
            SInt32 bytes = static_cast<SInt32>(n * frameBytes);
            const SInt64 at = SInt64(r.fileOffset) + (frame - regionStart) * frameBytes;
            ReadFileBytesAt(static_cast<FileHandle>(e->openFile), at, &bytes, buffer.data());
            // `bytes` now holds the count really read; an incomplete last frame is dropped.
            const SInt64 got = bytes > 0 ? bytes / frameBytes : 0;
            if (got <= 0) break;  // the file ends before the region does
            for (SInt64 k = 0; k < got; ++k, ++frame) {
                while (column + 1 < out->size() && frame >= bounds[column + 1]) ++column;
                WaveColumn& c = (*out)[column];
                const UInt8* p = buffer.data() + k * frameBytes;
                for (int ch = 0; ch < channels; ++ch) Widen(c, ch, SampleAt(p + ch * sampleBytes, cls, sampleBytes));
                // Mono audio fills the second channel too, so a mono region on a stereo track
                // shows in both bands.
                if (channels == 1) {
                    c.low[1] = c.low[0];
                    c.high[1] = c.high[0];
                }
            }
            any = true;
        }
    }
    return any;
}

// False means that the track has no regions and nothing was drawn. A `behind` colour asks for the
// waveform alone, in that colour, as a backdrop to another lane.
bool DrawAudioLane(const TrackRecord* track, const Rect& lane, int endX, const RGBColor* behind)
{
    float rate = 0;
    Handle list = RegionList(track, &rate);
    if (!list || CountRegionRecords(list) == 0) return false;
    Handle audio = track->audio.get();
    const UInt8* colour = reinterpret_cast<const UInt8*>(*audio) + 64;
    // Each colour byte is repeated to widen it to QuickDraw's 16 bits: 0x80 becomes 0x8080, and
    // 0xFF reaches the full 0xFFFF.
    const RGBColor wave{static_cast<UInt16>(colour[0] << 8 | colour[0]), static_cast<UInt16>(colour[1] << 8 | colour[1]),
                        static_cast<UInt16>(colour[2] << 8 | colour[2])};
    // The box colour lies halfway between the wave colour and mid-grey: 0xFFFF gives 0xBFFF and 0
    // gives 0x4000, so it stands apart from the waveform even for very light or dark colours.
    const RGBColor frame{static_cast<UInt16>(wave.red / 2 + 0x4000), static_cast<UInt16>(wave.green / 2 + 0x4000),
                         static_cast<UInt16>(wave.blue / 2 + 0x4000)};
    // `endX` cuts off the waveform only; the region boxes may run on past it.
    const int right = std::min<int>(lane.right, endX);
    // The region boxes first, the waveform over them; behind another lane only the waveform.
    SInt64 start = 0;
    const SInt32 count = behind || !ShowAudioRegions() ? 0 : CountRegionRecords(list);
    for (SInt32 i = 0; i < count; ++i) {
        // The record is copied out, so nothing below depends on the handle's block staying in
        // place while QuickDraw is called.
        const AudioRegion region = *RegionAt(list, i);
        const SInt64 end = start + region.length;
        const SInt64 from = start;
        start = end;
        if (region.length <= 0 || (region.flags & kRegionHidden)) continue;
        int left = 0, rx = 0;
        RegionBoxX(from, end, rate, &left, &rx);
        if (rx <= lane.left) continue;
        if (left >= lane.right) break;
        const Rect box{static_cast<short>(lane.top + 1), static_cast<short>(left), static_cast<short>(lane.bottom - 1),
                       static_cast<short>(rx)};
        RGBForeColor(&frame);
        FrameRoundRect(&box, 6, 6);
        // The name's first byte is its length. The name needs more than 24 pixels from the visible
        // left edge of the box, and it starts there, so a region scrolled partly out on the left
        // keeps its name in view.
        if (region.name[0] && rx - std::max<int>(left, lane.left) > 24) {
            TextSize(10);
            MoveTo(static_cast<short>(std::max<int>(left, lane.left) + 4), static_cast<short>(lane.top + 12));
            DrawString(region.name);
        }
    }
    if (!behind && gRegionDragOutline.track == track) {
        const RGBColor ink{0, 0, 0};
        RGBForeColor(&ink);
        const Rect box{static_cast<short>(lane.top + 1), static_cast<short>(gRegionDragOutline.left),
                       static_cast<short>(lane.bottom - 1), static_cast<short>(gRegionDragOutline.right)};
        FrameRect(&box);
    }
    // Still true: the track has audio, even if none of its waveform falls in view.
    if (right <= lane.left) return true;
    AudioFormatInfo format;
    std::memcpy(&format, *audio + kAudioStateFormat, sizeof format);
    const int channels = std::clamp<int>(format.channels, 1, 2);
    const int height = (lane.bottom - lane.top) / channels;
    // At the closest zoom sample by sample; else from the overview once it is made, and until
    // then (or when it cannot be made) from the audio.
    if (gEditorZoomLevel < -5) {
        DrawSamplesZoomed(audio, lane, right, rate, behind ? *behind : wave);
        if (!behind && gSampleEditMark.track == track) {
            const RGBColor ink{0, 0, 0};
            RGBForeColor(&ink);
            // A Rect leaves out its right and bottom edges, so -3 and +4 give a 7 by 7 square
            // centred on the sample.
            const Rect mark{static_cast<short>(gSampleEditMark.y - 3), static_cast<short>(gSampleEditMark.x - 3),
                            static_cast<short>(gSampleEditMark.y + 4), static_cast<short>(gSampleEditMark.x + 4)};
            PaintRect(&mark);
        }
    } else if (!DrawWaveformFromOverview(track, lane, right, [](int x) { return std::max<SInt32>(1, PixelToTick(x)); },
                                  behind ? *behind : wave))
        DrawWaveformFromAudio(audio, lane, right, rate, behind ? *behind : wave);
    // The channel letters come last so that the waveform doesn't cover them.
    if (channels > 1 && !behind) {
        const RGBColor text{0xC000, 0xC000, 0xC000};
        RGBForeColor(&text);
        TextSize(10);
        for (int ch = 0; ch < 2; ++ch) {
            MoveTo(static_cast<short>(lane.left + 3), static_cast<short>(lane.top + ch * height + height / 2 + 4));
            DrawText(ch == 0 ? "L" : "R", 0, 1);
        }
    }
    return true;
}

namespace {

// The y of a 16-bit sample value in a band.
struct Band {
    int mid, half;
    Band(int top, int height) : mid(top + height / 2), half(std::max(1, (height - 2) / 2)) {}
    // Positive values go up. In a band from 0 of height 100, mid is 50 and half is 49: 32767 lands
    // on y = 2, -32768 on y = 99.
    short Y(SInt32 v) const { return static_cast<short>(mid - (v * half) / 32768); }
};

}  // namespace

// False only when no overview is available, which sends DrawAudioLane to the audio itself. An
// empty area counts as drawn.
bool DrawWaveformFromOverview(const TrackRecord* track, const Rect& area, int right,
                              const std::function<SInt32(int)>& tickOfX, const RGBColor& colour)
{
    Handle audio = track ? track->audio.get() : nullptr;
    Handle chain = OverviewForDrawing(track, audio);
    if (!chain) return false;
    right = std::min<int>(right, area.right);
    if (right <= area.left) return true;
    std::vector<SInt32> bounds;
    bounds.reserve(static_cast<size_t>(right - area.left + 1));
    // `right` is included, so there is one more bound than columns and the last column has an end.
    for (int x = area.left; x <= right; ++x) bounds.push_back(std::max<SInt32>(1, tickOfX(x)));
    // Keeps the bounds from decreasing where the pixel conversion steps back; such a column just
    // becomes empty.
    for (size_t i = 1; i < bounds.size(); ++i) bounds[i] = std::max(bounds[i], bounds[i - 1]);
    // The overview holds one block per channel, so the bands follow the chain rather than the
    // track's format.
    const int channels = std::clamp<int>(CountOverviewBlocks(chain), 1, 2);
    const int height = (area.bottom - area.top) / channels;
    RGBForeColor(&colour);
    std::vector<OverviewPeak> peaks;
    Handle block = chain;
    for (int ch = 0; ch < channels && block; ++ch, block = NextOverviewBlock(block)) {
        const Band band(area.top + ch * height, height);
        ReadOverviewPeaks(block, bounds, &peaks);
        for (size_t i = 0; i < peaks.size(); ++i) {
            if (!peaks[i].any) continue;
            const short x = static_cast<short>(area.left + static_cast<int>(i));
            // Overview peaks are bytes centred on 128: 128 lies on the zero line, and 255 becomes
            // 127 * 256 = 32512.
            MoveTo(x, band.Y((SInt32(peaks[i].hi) - 128) * 256));
            LineTo(x, band.Y((SInt32(peaks[i].lo) - 128) * 256));
        }
    }
    return true;
}

// The slower way, reading the files on each drawing. The result of ReadWaveColumns can be ignored
// because columns without audio are skipped below.
void DrawWaveformFromAudio(Handle audio, const Rect& lane, int right, float rate, const RGBColor& colour)
{
    // One column per pixel: the frames of its ticks.
    std::vector<SInt64> bounds;
    bounds.reserve(static_cast<size_t>(right - lane.left + 1));
    for (int x = lane.left; x <= right; ++x)
        bounds.push_back(std::max<SInt64>(0, RegionFrameOfTick(std::max<SInt32>(1, PixelToTick(x)), rate)));
    for (size_t i = 1; i < bounds.size(); ++i) bounds[i] = std::max(bounds[i], bounds[i - 1]);
    std::vector<WaveColumn> columns;
    ReadWaveColumns(audio, bounds, &columns);
    AudioFormatInfo format;
    std::memcpy(&format, *audio + kAudioStateFormat, sizeof format);
    const int channels = std::clamp<int>(format.channels, 1, 2);
    const int height = (lane.bottom - lane.top) / channels;
    RGBForeColor(&colour);
    for (int ch = 0; ch < channels; ++ch) {
        const Band band(lane.top + ch * height, height);
        for (size_t i = 0; i < columns.size(); ++i) {
            const WaveColumn& c = columns[i];
            if (!c.any) continue;
            const short x = static_cast<short>(lane.left + static_cast<int>(i));
            MoveTo(x, band.Y(c.high[ch]));
            LineTo(x, band.Y(c.low[ch]));
        }
    }
}

// True means the click was used, even if it changed nothing; false leaves it to the caller. The
// drag only moves an outline, and a single trim, stretch or move follows the release.
bool RegionDragClick(int row, Point down, bool selectionModifier, bool stretch)
{
    TrackRecord* track = RowTrackRecord(row);
    if (!track || IsTrackFrozen(track)) return false;
    const Rect lane = RowLaneRect(row);
    const RegionHit hit = HitTestRegion(track, lane, down);
    const bool edge = hit.part == kRegionPartLeftEdge || hit.part == kRegionPartRightEdge;
    if (!edge && !(hit.part == kRegionPartBody && selectionModifier)) return false;
    // The audio block is fetched for the active track, so the clicked track has to become that
    // first.
    if (!SelectEditTrack(track->number)) return false;
    Handle audio = GetActiveTrackAudioData();
    Handle list = AudioBlockRegions(audio);
    // The hit was found in the list as it was before the track was selected, so the index is
    // checked against the list that will be edited.
    if (!list || hit.index >= CountRegionRecords(list)) return false;
    const float rate = AudioBlockRate(audio);
    SInt64 start = 0;
    for (SInt32 i = 0; i < hit.index; ++i) start += RegionAt(list, i)->length;
    const SInt64 end = start + RegionAt(list, hit.index)->length;
    int left = 0, right = 0;
    RegionBoxX(start, end, rate, &left, &right);
    // The pointer keeps its distance from the edge (or the region's start) it took hold of.
    const int grab = down.h - (hit.part == kRegionPartRightEdge ? right : left);
    auto frameAt = [&](int x) { return RegionFrameOfTick(std::max<SInt32>(1, PixelToTick(x)), rate); };
    const int edgeIndex = hit.part == kRegionPartRightEdge ? 1 : 0;
    // Only a right edge stretches; the stretched audio may run past the file's end.
    stretch = stretch && edge && edgeIndex == 1;
    RegionPlacement place{start, end, 0};
    bool moved = false;
    auto step = [&](Point p) {
        // A click without sideways movement changes nothing. Once the drag has begun, coming back
        // to the starting column counts too, so the region can be returned to its place.
        if (p.h == down.h && !moved) return;
        moved = true;
        const SInt64 frame = frameAt(p.h - grab);
        if (stretch) {
            // A stretched region keeps at least one frame.
            place.end = std::max(start + 1, frame);
        } else if (edge) {
            // When the trim is refused, the outline stays at the last placement that was possible.
            if (!TrimmedRegionPlacement(list, hit.index, edgeIndex, frame, &place)) return;
        } else {
            // A move stops at frame 0 and keeps the region's length.
            place.start = std::max<SInt64>(0, frame);
            place.end = place.start + (end - start);
        }
        RegionBoxX(place.start, place.end, rate, &gRegionDragOutline.left, &gRegionDragOutline.right);
        gRegionDragOutline.track = track;
        // The readout follows the edge being dragged, or the region's start when the whole region
        // moves.
        const SInt32 shown = RegionTickOfFrame(edgeIndex == 1 && edge ? place.end : place.start, rate);
        ShowDragReadout(shown, 128, 0, -1);
        RepaintSequenceWindow();
    };
    // Captures the mouse so the drag goes on outside the window.
    if (gGraphicEditorWindow && gGraphicEditorWindow->window) SetCapture(gGraphicEditorWindow->window);
    while (IsMouseStillDown()) {
        step(SequenceMouse());
        Sleep(10);
    }
    ReleaseCapture();
    // One last step takes up the position at which the button was released.
    step(SequenceMouse());
    // Cleared before the edit, so a later repaint doesn't draw the outline over the finished
    // region.
    gRegionDragOutline = {};
    OSErr err = noErr;
    // Dragging back to the original place makes no edit.
    if (moved && (place.start != start || place.end != end)) {
        if (stretch)
            err = StretchRegionEdge(hit.index, place.end);
        else if (edge)
            err = TrimRegionEdge(hit.index, edgeIndex, edgeIndex == 1 ? place.end : place.start);
        else
            err = MoveRegionAlongTrack(hit.index, place.start);
    }
    if (err != noErr) ReportError(err);
    RepaintSequenceWindow();
    return true;
}

namespace {

// The channel band of a lane that row y lies in, and its geometry.
struct SampleBand {
    int channel = 0, top = 0, height = 0;
};
SampleBand BandAt(const Rect& lane, int channels, int y)
{
    SampleBand b;
    b.height = std::max(1, (lane.bottom - lane.top) / std::max(1, channels));
    // Height left over from the division falls to the last band: 101 pixels in two channels make
    // bands of 50, and offset 100 gives 2, held at 1.
    b.channel = std::clamp((y - lane.top) / b.height, 0, std::max(1, channels) - 1);
    b.top = lane.top + b.channel * b.height;
    return b;
}

// Not limited to two channels; the callers do that, since a lane shows at most two bands.
int AudioChannels(Handle audio)
{
    AudioFormatInfo format;
    std::memcpy(&format, *audio + kAudioStateFormat, sizeof format);
    return std::max<int>(1, format.channels);
}

}  // namespace

void DrawSamplesZoomed(Handle audio, const Rect& lane, int right, float rate, const RGBColor& colour)
{
    Handle list = GetBlockSlot(audio, kAudioStateRegions);
    if (!list) return;
    SInt64 total = 0, ignored = 0;
    // Asked for the latest possible time just to get the list's total length; the other result
    // isn't used.
    FindRegionAtTime(list, 0x7fffffffffffffff, &ignored, &total);
    const SInt64 base = TicksToSamples(1, rate);
    const SInt64 first = std::max<SInt64>(0, PixelToPosition(lane.left) - base);
    // Two frames more than the right edge, so the line runs on to the edge instead of stopping at
    // the last sample before it.
    const SInt64 last = std::min<SInt64>(total, PixelToPosition(right) - base + 2);
    const int channels = std::clamp(AudioChannels(audio), 1, 2);
    const int height = (lane.bottom - lane.top) / channels;
    // The zero line of each band, then the line through the samples.
    const RGBColor zero{0xD000, 0xD000, 0xD000};
    RGBForeColor(&zero);
    for (int ch = 0; ch < channels; ++ch) {
        const Band band(lane.top + ch * height, height);
        MoveTo(static_cast<short>(lane.left), band.Y(0));
        LineTo(static_cast<short>(right), band.Y(0));
    }
    if (last <= first) return;
    std::vector<SInt64> bounds;
    bounds.reserve(static_cast<size_t>(last - first + 1));
    // One bound for each frame makes every column exactly one sample wide, which the sum of low
    // and high below depends on.
    for (SInt64 f = first; f <= last; ++f) bounds.push_back(f);
    std::vector<WaveColumn> samples;
    ReadWaveColumns(audio, bounds, &samples);
    RGBForeColor(&colour);
    for (int ch = 0; ch < channels; ++ch) {
        const Band band(lane.top + ch * height, height);
        bool pen = false;
        for (size_t i = 0; i < samples.size(); ++i) {
            const WaveColumn& c = samples[i];
            // Lifting the pen at a gap keeps the line from joining the samples on either side of
            // it.
            if (!c.any) {
                pen = false;
                continue;
            }
            const short x = static_cast<short>(std::clamp<SInt32>(PositionToPixel(base + first + SInt64(i)), -16385, 16385));
            // A column of one frame: one of its low and high is that sample, the other 0.
            const short y = band.Y(SInt32(c.low[ch]) + SInt32(c.high[ch]));
            if (pen) LineTo(x, y);
            else MoveTo(x, y);
            pen = true;
        }
    }
}

// Works only at the zoom levels where DrawSamplesZoomed shows single samples. False leaves the
// click to the caller.
bool SampleEditClick(int row, Point down)
{
    if (gEditorZoomLevel >= -5) return false;
    TrackRecord* track = RowTrackRecord(row);
    if (!track || IsTrackFrozen(track) || !SelectEditTrack(track->number)) return false;
    Handle audio = GetActiveTrackAudioData();
    if (!AudioBlockRegions(audio)) return false;
    const float rate = AudioBlockRate(audio);
    const Rect lane = RowLaneRect(row);
    // Frames count from the position of tick 1. Adding 2 pixels, half the spacing, picks the
    // nearer sample: between samples at 40 and 44, x = 41 goes to the first and x = 42 to the
    // second.
    const SInt64 base = TicksToSamples(1, rate);
    // The sample nearest the pointer: samples lie 4 pixels apart.
    const SInt64 frame = std::max<SInt64>(0, PixelToPosition(down.h + 2) - base);
    const int channels = AudioChannels(audio);
    // With more than two channels, only the two that have a band can be reached.
    const SampleBand band = BandAt(lane, std::min(channels, 2), down.v);
    double value = 0, fullScale = 1;
    // Where no sample can be read the click is not taken, and nothing has been captured or drawn
    // yet.
    if (!ReadSampleValue(frame, band.channel, &value, &fullScale)) return false;
    // The pointer's height over the band less 2 pixels maps onto the format's whole range.
    const int half = std::max(1, (band.height - 2) / 2), mid = band.top + band.height / 2;
    // In a band from 0 of height 100, half is 49 and mid is 50: y = 1 gives 49 / 49, the full
    // scale, and anything higher is held there.
    auto valueAt = [&](int y) { return std::clamp(static_cast<double>(mid - y) / half, -1.0, 1.0) * fullScale; };
    const int x = PositionToPixel(base + frame);
    const double original = value;
    bool dragged = false;
    auto follow = [&](Point p) {
        // Only vertical movement counts: it sets the value, while the sample stays the one first
        // clicked.
        if (!dragged && p.v == down.v) return;
        dragged = true;
        value = valueAt(p.v);
        gSampleEditMark = {track, x, std::clamp<int>(p.v, mid - half, mid + half)};
        // A full scale of 1.0 marks a fractional format, shown on the 16-bit scale: 0.5 reads as
        // 16384. Other formats show their own number.
        const double shown = fullScale == 1.0 ? value * 32767 : value;
        ShowDragReadout(RegionTickOfFrame(frame, rate), 128, 0, static_cast<int>(std::lround(shown)));
        RepaintSequenceWindow();
    };
    // The mark first sits at the sample's present value, before any movement: half of full scale
    // with `half` at 49 rounds 24.5 to 25 pixels above the middle.
    gSampleEditMark = {track, x, mid - static_cast<int>(std::lround(original / fullScale * half))};
    RepaintSequenceWindow();
    if (gGraphicEditorWindow && gGraphicEditorWindow->window) SetCapture(gGraphicEditorWindow->window);
    while (IsMouseStillDown()) {
        follow(SequenceMouse());
        Sleep(10);
    }
    ReleaseCapture();
    follow(SequenceMouse());
    gSampleEditMark = {};
    // kEmptyRangeErr stands for a click without a drag. It is filtered out below, so nothing is
    // written and no error appears.
    const OSErr err = dragged ? EditSampleValue(frame, band.channel, value) : kEmptyRangeErr;
    if (err != noErr && err != kEmptyRangeErr) ReportError(err);
    RepaintSequenceWindow();
    return true;
}
