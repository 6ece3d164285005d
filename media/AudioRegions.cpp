#include "media/AudioRegions.h"

#include <cstring>

#include "media/SampleFormats.h"
#include "media/media_services.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacMemory.h"

SInt32 CountRegionRecords(Handle list)
{
    return list ? static_cast<SInt32>(GetHandleSize(list) / static_cast<Size>(sizeof(AudioRegion))) : 0;
}

AudioRegion* RegionAt(Handle list, SInt32 index)
{
    return reinterpret_cast<AudioRegion*>(*list + static_cast<Size>(index) * static_cast<Size>(sizeof(AudioRegion)));
}

SInt32 FindRegionAtTime(Handle list, SInt64 t, SInt64* start, SInt64* end)
{
    const SInt32 n = CountRegionRecords(list);
    SInt64 at = 0, lastStart = 0;
    for (SInt32 i = 0; i < n; ++i) {
        const SInt64 length = RegionAt(list, i)->length;
        lastStart = at;
        // A cumulative end at the largest position stops the walk there.
        const SInt64 next = length > 0x7fffffffffffffff - at ? 0x7fffffffffffffff : at + (length > 0 ? length : 0);
        if (length > 0 && t >= at && t < next) {
            *start = at;
            *end = next;
            return i;
        }
        at = next;
        if (at == 0x7fffffffffffffff) break;
    }
    *start = lastStart;
    *end = at;
    return -1;
}

OSErr InsertRegionRecords(Handle list, SInt32 index, SInt32 n)
{
    const SInt32 count = CountRegionRecords(list);
    if (!list || index < 0 || index > count || n < 0) return paramErr;
    const Size record = sizeof(AudioRegion);
    SetHandleSize(list, (count + n) * record);
    if (OSErr err = MemError()) return err;
    std::memmove(*list + (index + n) * record, *list + index * record, static_cast<size_t>((count - index) * record));
    std::memset(*list + index * record, 0, static_cast<size_t>(n * record));
    return noErr;
}

void SetRegionLength(AudioRegion* region, UInt32 bytesPerFrame, UInt32 length32, bool setFull)
{
    region->length = length32;
    region->byteLength = bytesPerFrame * length32;
    if (length32 == 0) region->flags |= kRegionHidden;
    if (setFull) region->fullLength = length32;
}

void CopyRegionRecord(const AudioRegion* source, AudioRegion* destination)
{
    std::memmove(destination, source, sizeof(AudioRegion));
    destination->flags |= kRegionCopied;
}

void SplitRegionRecord(Handle list, SInt32 index, SInt64 at, SInt32 link)
{
    if (index < 0 || index + 1 >= CountRegionRecords(list)) return;
    AudioRegion* first = RegionAt(list, index);
    AudioRegion* second = RegionAt(list, index + 1);
    CopyRegionRecord(first, second);
    const UInt32 bytes = static_cast<UInt32>(at) * first->bytesPerFrame;
    first->length = at;
    first->byteLength = bytes;
    first->nextLink = link;
    second->length -= at;
    second->byteLength -= bytes;
    second->fileOffset += bytes;
}

void ClampRegionFullLength(AudioRegion* region)
{
    if (!gAudioFiles || region->bytesPerFrame == 0 ||
        static_cast<UInt32>(region->fileIndex) >= gAudioFileCount ||
        GetHandleSize(gAudioFiles) < (region->fileIndex + 1) * kAudioFileEntrySize)
        return;
    const char* entry = *gAudioFiles + region->fileIndex * kAudioFileEntrySize;
    const UInt32 dataOffset = GetHost<UInt32>(entry + 12);
    const UInt32 frames = GetHost<UInt32>(entry + 24);
    const UInt32 startFrame = (region->fileOffset - dataOffset) / region->bytesPerFrame;
    if (startFrame >= frames) region->fullLength = 0;
    else if (UInt64{startFrame} + region->fullLength > frames) region->fullLength = frames - startFrame;
}

void MarkLastRegion(Handle list)
{
    const SInt32 n = CountRegionRecords(list);
    for (SInt32 i = 0; i < n; ++i) {
        AudioRegion* r = RegionAt(list, i);
        r->flags = static_cast<UInt16>((r->flags & ~(kRegionLast | kRegionStopsPass)) | (i == n - 1 ? kRegionLast : 0));
    }
}

void ResetRegionLinks(Handle list)
{
    const SInt32 n = CountRegionRecords(list);
    for (SInt32 i = 0; i < n; ++i) {
        AudioRegion* r = RegionAt(list, i);
        r->flags = static_cast<UInt16>(r->flags & ~kRegionLast);
        r->nextLink = 1;
    }
}

bool AnyAudibleRegion(Handle list, SInt32 from, SInt32 to)
{
    const SInt32 n = CountRegionRecords(list);
    for (SInt32 i = from < 0 ? 0 : from; i < to && i < n; ++i) {
        const AudioRegion* r = RegionAt(list, i);
        if (!(r->flags & kRegionHidden) && r->length != 0) return true;
    }
    return false;
}

bool RegionListHasAudio(Handle list) { return AnyAudibleRegion(list, 0, CountRegionRecords(list)); }

void InitRegionFromFormat(Handle block, AudioRegion* region, SInt64 frames, UInt16 fileIndex, UInt16 flags)
{
    AudioFormatInfo format;
    std::memcpy(&format, *block + kAudioStateFormat, sizeof format);
    const float rate = GetHost<float>(*block + kAudioStateRate);
    region->bits = static_cast<UInt8>(format.bits);
    region->bytesPerFrame = static_cast<UInt8>(format.channels * ((format.bits + 7) / 8));
    region->rate = rate;
    region->channels = format.channels;
    region->length = frames;
    const auto frames32 = static_cast<UInt32>(frames);
    region->fullLength = frames32;
    region->byteLength = frames32 * region->bytesPerFrame;
    region->repeatCount = 1;
    region->fileIndex = fileIndex;
    region->flags = flags;
    if (frames > 0) {
        // The tempo of a file that is eight beats long.
        float guess = static_cast<float>(480.0 * rate / static_cast<double>(frames));
        if (guess < 60) guess *= 2;
        region->loopTempo = guess;
        if (guess >= 24 && guess <= 300) region->flags |= kRegionLoopTempo;
    }
}
