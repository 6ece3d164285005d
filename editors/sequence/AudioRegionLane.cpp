#include "editors/sequence/AudioRegionLane.h"

#include <algorithm>
#include <cstring>

#include "editors/sequence/EditorCoords.h"
#include "media/AudioFiles.h"
#include "media/AudioRegions.h"
#include "media/media_services.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "songdb/Conductor.h"
#include "songdb/SongRecords.h"

namespace {

Handle RegionList(const TrackRecord* t, float* rate)
{
    Handle a = t ? t->audio.get() : nullptr;
    if (!a || GetHandleSize(a) < kChannelAudioStateSize) return nullptr;
    std::memcpy(rate, *a + kAudioStateRate, sizeof *rate);
    if (*rate <= 0) *rate = 44100.0f;
    return GetBlockSlot(a, kAudioStateRegions);
}

// The tick of a frame of the track (frame 0 is the section's start, tick 1).
SInt32 FrameTick(SInt64 frame, float rate)
{
    ConductorState state;
    const SInt64 base = TicksToSamples(1, rate);
    return static_cast<SInt32>(std::clamp<SInt64>(SamplesToTicks(&state, base + frame, rate), 1, 0x7FFFFFFE));
}

}  // namespace

bool AudioRegionTickSpan(const TrackRecord* track, SInt32 index, SInt32* startTick, SInt32* endTick)
{
    float rate = 0;
    Handle list = RegionList(track, &rate);
    if (!list || index < 0 || index >= CountRegionRecords(list)) return false;
    SInt64 start = 0;
    for (SInt32 i = 0; i < index; ++i) start += RegionAt(list, i)->length;
    *startTick = FrameTick(start, rate);
    *endTick = FrameTick(start + RegionAt(list, index)->length, rate);
    return true;
}

bool DrawAudioRegionLane(const TrackRecord* track, const Rect& lane)
{
    float rate = 0;
    Handle list = RegionList(track, &rate);
    if (!list || CountRegionRecords(list) == 0) return false;
    const UInt8* colour = reinterpret_cast<const UInt8*>(*track->audio.get()) + 64;
    const RGBColor fill{static_cast<UInt16>(colour[0] << 8 | colour[0]), static_cast<UInt16>(colour[1] << 8 | colour[1]),
                        static_cast<UInt16>(colour[2] << 8 | colour[2])};
    const RGBColor frame{static_cast<UInt16>(fill.red / 2), static_cast<UInt16>(fill.green / 2), static_cast<UInt16>(fill.blue / 2)};
    const RGBColor text{0xFFFF, 0xFFFF, 0xFFFF};
    const SInt32 count = CountRegionRecords(list);
    SInt64 start = 0;
    for (SInt32 i = 0; i < count; ++i) {
        const AudioRegion region = *RegionAt(list, i);
        const SInt64 end = start + region.length;
        if (region.length <= 0 || (region.flags & kRegionHidden)) {
            start = end;
            continue;
        }
        const int left = TickToViewX(FrameTick(start, rate));
        const int right = std::max(left + 2, static_cast<int>(TickToViewX(FrameTick(end, rate))));
        start = end;
        if (right <= lane.left) continue;
        if (left >= lane.right) break;
        Rect r{static_cast<short>(lane.top + 2), static_cast<short>(std::max<int>(left, lane.left)),
               static_cast<short>(lane.bottom - 2), static_cast<short>(std::min<int>(right, lane.right))};
        const AudioFileEntry* e = AudioFileEntryAt(region.fileIndex);
        const bool offline = (region.flags & kRegionOffline) || !e || !e->openFile;
        if (!offline) {
            RGBForeColor(&fill);
            PaintRect(&r);
        }
        RGBForeColor(&frame);
        FrameRect(&r);
        if (region.name[0] && r.right - r.left > 20) {
            RGBForeColor(offline ? &frame : &text);
            TextSize(10);
            MoveTo(static_cast<short>(r.left + 4), static_cast<short>(r.top + 12));
            DrawString(region.name);
        }
    }
    return true;
}
