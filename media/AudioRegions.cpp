/*
 * Edits and prepares region lists held as one resizable block of records, where a position in time
 * is found by summing lengths from the first record. Every edit follows the same path: find the
 * region, insert zeroed records behind it, copy the source region into them, then trim lengths,
 * byte lengths and file offsets so that the pieces tile the old stretch. Playback preparation uses
 * these cuts and adds links and flags between the pieces. The rebuild joins them again, and it may
 * dispose the list, so callers must go on with the handle it returns.
 */
#include "media/AudioRegions.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "media/SampleFormats.h"
#include "media/media_services.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/Conductor.h"

SInt32 CountRegionRecords(Handle list)
{
    return list ? static_cast<SInt32>(GetHandleSize(list) / static_cast<Size>(sizeof(AudioRegion))) : 0;
}

// The index is not checked, and the pointer holds only until the next insert or delete, since
// resizing the handle can move the block.
AudioRegion* RegionAt(Handle list, SInt32 index)
{
    return reinterpret_cast<AudioRegion*>(*list + static_cast<Size>(index) * static_cast<Size>(sizeof(AudioRegion)));
}

// With lengths 100, 0 and 50, t = 100 passes over the empty record and gives index 2 with 100 and
// 150; t = 150 gives -1 with the same two values. A negative length counts as 0, and a negative t
// finds nothing.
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

// An index equal to the count appends. The handle grows before anything moves, so a failed resize
// returns with the records as they were.
OSErr InsertRegionRecords(Handle list, SInt32 index, SInt32 n)
{
    const SInt32 count = CountRegionRecords(list);
    if (!list || index < 0 || index > count || n < 0) return paramErr;
    const Size record = sizeof(AudioRegion);
    SetHandleSize(list, (count + n) * record);
    if (OSErr err = MemError()) return err;
    // The block may have moved, so *list is read afresh here; the ranges overlap when records
    // shift up, hence memmove.
    std::memmove(*list + (index + n) * record, *list + index * record, static_cast<size_t>((count - index) * record));
    std::memset(*list + index * record, 0, static_cast<size_t>(n * record));
    return noErr;
}

// A length of 0 also hides the region, and a later nonzero length does not show it again. The full
// length changes only on request, because a trimmed region's file still holds the frames behind
// the trim.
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

// A region of 100 frames at 4 bytes each and file offset 1000, split at 30, leaves 30 frames (120
// bytes) in the first record and 70 frames at offset 1120 in the second. The second keeps the
// source's next link, and without a record behind index nothing happens.
void SplitRegionRecord(Handle list, SInt32 index, SInt64 at, SInt32 link)
{
    if (index < 0 || index + 1 >= CountRegionRecords(list)) return;
    AudioRegion* first = RegionAt(list, index);
    AudioRegion* second = RegionAt(list, index + 1);
    // The copy comes before the trimming because the second piece subtracts from the undivided
    // length and byte length.
    CopyRegionRecord(first, second);
    const UInt32 bytes = static_cast<UInt32>(at) * first->bytesPerFrame;
    first->length = at;
    first->byteLength = bytes;
    first->nextLink = link;
    second->length -= at;
    second->byteLength -= bytes;
    second->fileOffset += bytes;
    // The file holds that many frames fewer from the second piece's first frame on.
    second->fullLength = first->fullLength > static_cast<UInt32>(at) ? first->fullLength - static_cast<UInt32>(at) : 0;
}

// With audio data at byte 100, 4 bytes per frame and a file offset of 4100, the region starts at
// frame 1000; if the entry holds 1500 frames, a full length of 800 becomes 500.
void ClampRegionFullLength(AudioRegion* region)
{
    // A region without a table entry, or with 0 bytes per frame, which could not be divided by,
    // keeps its full length.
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

// This also clears the pass stop on every record, so flags for the end of a pass must be set after
// the last call.
void MarkLastRegion(Handle list)
{
    const SInt32 n = CountRegionRecords(list);
    for (SInt32 i = 0; i < n; ++i) {
        AudioRegion* r = RegionAt(list, i);
        r->flags = static_cast<UInt16>((r->flags & ~(kRegionLast | kRegionStopsPass)) | (i == n - 1 ? kRegionLast : 0));
    }
}

// A link of 1 means the following record. The repeat fields and the pass stop stay as they are.
void ResetRegionLinks(Handle list)
{
    const SInt32 n = CountRegionRecords(list);
    for (SInt32 i = 0; i < n; ++i) {
        AudioRegion* r = RegionAt(list, i);
        r->flags = static_cast<UInt16>(r->flags & ~kRegionLast);
        r->nextLink = 1;
    }
}

// The range excludes to, and both bounds are held to the list, so an empty or null list gives
// false.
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

// Fields not assigned here, such as the name and the links, keep what the record held before.
void InitRegionFromFormat(Handle block, AudioRegion* region, SInt64 frames, UInt16 fileIndex, UInt16 flags)
{
    AudioFormatInfo format;
    std::memcpy(&format, *block + kAudioStateFormat, sizeof format);
    const float rate = GetHost<float>(*block + kAudioStateRate);
    region->bits = static_cast<UInt8>(format.bits);
    // Bits round up to whole bytes: two channels of 20 bits take 2 x 3 = 6 bytes.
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
        // At 44100 Hz, 705600 frames last 16 seconds and give 30, which doubles to 60. The
        // doubling happens once, so a very long file can stay below 24; its guess is stored
        // without the flag.
        if (guess < 60) guess *= 2;
        region->loopTempo = guess;
        if (guess >= 24 && guess <= 300) region->flags |= kRegionLoopTempo;
    }
}

namespace {

// The open file of a region's table entry (its 8-byte slot at +32), null without one.
const void* RegionOpenFile(const AudioRegion* r)
{
    if (!gAudioFiles || r->fileIndex >= gAudioFileCount ||
        GetHandleSize(gAudioFiles) < (r->fileIndex + 1) * kAudioFileEntrySize)
        return nullptr;
    return GetHost<const void*>(*gAudioFiles + r->fileIndex * kAudioFileEntrySize + 32);
}

bool SameName(const UInt8* a, const UInt8* b)
{
    // Both lengths are held to 31 so that the comparison stays inside the 32-byte name field.
    const UInt8 na = a[0] > 31 ? 31 : a[0], nb = b[0] > 31 ? 31 : b[0];
    return na == nb && std::memcmp(a + 1, b + 1, na) == 0;
}

void DeleteRegionRecord(Handle list, SInt32 index)
{
    const SInt32 count = CountRegionRecords(list);
    const Size record = sizeof(AudioRegion);
    std::memmove(*list + index * record, *list + (index + 1) * record, static_cast<size_t>((count - index - 1) * record));
    SetHandleSize(list, (count - 1) * record);
}

}  // namespace

// One forward pass joins each record to the last kept one where it can, then a backward pass trims
// hidden records from the end. Without disposeIfEmpty, a list made up only of zero-length records
// still comes back as a handle with no records.
Handle RebuildRegionList(Handle list, bool disposeIfEmpty)
{
    if (!list) return nullptr;
    SInt32 kept = -1;        // the last region kept
    UInt32 keptEnd = 0;      // its file offset + byte length
    // The count is read again each round because deletions shrink the list; i advances only past a
    // kept record, since after a deletion it already names the next one.
    for (SInt32 i = 0; i < CountRegionRecords(list);) {
        AudioRegion* r = RegionAt(list, i);
        r->repeatCounter = 0;
        r->nextLink = 1;
        // A region of length 0 never survives, whatever its neighbour's length.
        if (static_cast<UInt32>(r->length) == 0) {
            DeleteRegionRecord(list, i);
            continue;
        }
        // Hidden neighbours join whatever their file, offset or name, as they play nothing.
        // Audible ones must continue at the exact byte where the kept region ends.
        if (kept >= 0) {
            AudioRegion* k = RegionAt(list, kept);
            const bool hidden = (r->flags & kRegionHidden) != 0;
            const bool continues = hidden == ((k->flags & kRegionHidden) != 0) &&
                                   (hidden || (RegionOpenFile(r) == RegionOpenFile(k) && r->fileOffset == keptEnd &&
                                               SameName(r->name, k->name)));
            if (continues && k->length + r->length < kLongestRegionGap) {
                // Two pieces of one stretch of a file: the file holds what it held after the
                // second piece from the first one's start on (adding the second's length would
                // make every split and merge of a playback pass grow the full length).
                if (hidden) k->fullLength += static_cast<UInt32>(r->length);
                else k->fullLength = static_cast<UInt32>(k->length) + r->fullLength;
                // The length grows only after the full length was taken from its old value: 30
                // frames joined with a piece whose full length is 70 give 100.
                k->length += r->length;
                k->byteLength += r->byteLength;
                keptEnd += r->byteLength;
                DeleteRegionRecord(list, i);
                continue;
            }
        }
        kept = i;
        keptEnd = r->fileOffset + r->byteLength;
        ++i;
    }
    for (SInt32 i = CountRegionRecords(list) - 1; i >= 0 && (RegionAt(list, i)->flags & kRegionHidden); --i) {
        if (!disposeIfEmpty && CountRegionRecords(list) == 1) break;
        DeleteRegionRecord(list, i);
    }
    if (CountRegionRecords(list) == 0 && disposeIfEmpty) {
        DisposeHandle(list);
        return nullptr;
    }
    MarkLastRegion(list);
    return list;
}

// A gap of 50 frames, 40 into a region of 100, gives 40 frames, 50 hidden and 60 of the rest,
// whose file offset lies 40 frames further on. A position at or past the end changes nothing and
// returns noErr.
OSErr InsertRegionGap(Handle list, SInt64 from, SInt64 to)
{
    if (!list || to < from) return paramErr;
    SInt64 start = 0, end = 0;
    const SInt32 i = FindRegionAtTime(list, from, &start, &end);
    if (i < 0) return noErr;
    const SInt64 n = to - from;
    // The division rounds up: 0x40000000 frames need two records, of 0x3fffffff frames and 1. An
    // empty gap still gets one record.
    const SInt64 chunks = n == 0 ? 1 : (n + kLongestRegionGap - 1) / kLongestRegionGap;
    if (chunks > 0x10000) return paramErr;
    if (OSErr err = InsertRegionRecords(list, i + 1, static_cast<SInt32>(chunks + 1))) return err;
    // Taken by value because record i is shortened below while the tail still needs its old length
    // and offset.
    const AudioRegion source = *RegionAt(list, i);
    const SInt64 head = from - start;
    SInt64 left = n;
    for (SInt32 c = 1; c <= chunks + 1; ++c) CopyRegionRecord(&source, RegionAt(list, i + c));
    SetRegionLength(RegionAt(list, i), source.bytesPerFrame, static_cast<UInt32>(head), false);
    // A gap at a region's first frame leaves a head of length 0, which SetRegionLength hides; this
    // puts the source's flags back.
    RegionAt(list, i)->flags = source.flags;
    for (SInt32 c = 1; c <= chunks; ++c) {
        AudioRegion* gap = RegionAt(list, i + c);
        const SInt64 chunk = left < kLongestRegionGap ? left : kLongestRegionGap;
        left -= chunk;
        gap->flags |= kRegionHidden;
        gap->length = chunk;
        gap->byteLength = static_cast<UInt32>(chunk) * source.bytesPerFrame;
    }
    AudioRegion* tail = RegionAt(list, i + static_cast<SInt32>(chunks) + 1);
    tail->length = source.length - head;
    tail->byteLength = source.byteLength - static_cast<UInt32>(head) * source.bytesPerFrame;
    tail->fileOffset = source.fileOffset + static_cast<UInt32>(head) * source.bytesPerFrame;
    return noErr;
}

// The region holding from keeps its head, the one holding to keeps its tail, and whatever lies
// between goes. When both are the same region, it is copied first so that each end has its own
// record.
OSErr RemoveRegionRange(Handle list, SInt32* closeUp, SInt64 from, SInt64 to, bool setFull)
{
    if (!list || to < from) return paramErr;
    SInt64 startI = 0, endI = 0, startJ = 0, endJ = 0;
    const SInt32 i = FindRegionAtTime(list, from, &startI, &endI);
    if (i < 0) {
        *closeUp = 1;
        return noErr;
    }
    SInt32 j = FindRegionAtTime(list, to, &startJ, &endJ);
    const bool tail = j >= 0;
    const AudioRegion source = *RegionAt(list, i);
    SInt32 tailIndex;
    if (j == i) {
        const SInt32 n = *closeUp == 0 ? 2 : 1;
        if (OSErr err = InsertRegionRecords(list, i + 1, n)) return err;
        for (SInt32 c = 1; c <= n; ++c) CopyRegionRecord(&source, RegionAt(list, i + c));
        startJ = startI;
        tailIndex = i + n;
    } else {
        if (j < 0) j = CountRegionRecords(list);
        // Deleting from the top down keeps the lower indexes valid; the region holding to then
        // sits at i + 1.
        for (SInt32 d = j - 1; d > i; --d) DeleteRegionRecord(list, d);
        tailIndex = i + 1;
        if (*closeUp == 0) {
            if (OSErr err = InsertRegionRecords(list, i + 1, 1)) return err;
            CopyRegionRecord(&source, RegionAt(list, i + 1));
            tailIndex = i + 2;
        }
    }
    SetRegionLength(RegionAt(list, i), source.bytesPerFrame, static_cast<UInt32>(from - startI), setFull);
    if (*closeUp == 0) {
        AudioRegion* gap = RegionAt(list, i + 1);
        gap->flags |= kRegionHidden;
        gap->length = to - from;
        gap->byteLength = static_cast<UInt32>(to - from) * gap->bytesPerFrame;
    }
    if (tail) {
        AudioRegion* t = RegionAt(list, tailIndex);
        // The cut counts from the start of the region holding to. For regions 0..100 and 100..200
        // with 70..130 removed, it is 30, so the tail keeps 70 frames.
        const SInt64 cut = to - startJ;
        const UInt32 bytes = static_cast<UInt32>(cut) * t->bytesPerFrame;
        SetRegionLength(t, t->bytesPerFrame, static_cast<UInt32>(t->length - cut), setFull);
        t->fileOffset += bytes;
    }
    return noErr;
}

// For one region of 100 frames, from 30 and to 80 give pieces of 30, 50 and 20; the middle one
// gets a next link of 0, so it follows itself.
OSErr SetRegionLoop(Handle list, SInt64 from, SInt64 to)
{
    if (!list) return paramErr;
    SInt64 start = 0, end = 0;
    const SInt32 i = FindRegionAtTime(list, from, &start, &end);
    if (i < 0) return noErr;
    SInt32 loopStart = i;
    if (from != start) {
        if (OSErr err = InsertRegionRecords(list, i + 1, 1)) return err;
        SplitRegionRecord(list, i, from - start, 1);
        loopStart = i + 1;
    }
    // Searched only after the first cut, which may have shifted the indexes.
    SInt32 j = FindRegionAtTime(list, to, &start, &end);
    if (j < 0) {
        const SInt32 n = CountRegionRecords(list);
        if (OSErr err = InsertRegionRecords(list, n, 1)) return err;
        AudioRegion* added = RegionAt(list, n);
        CopyRegionRecord(RegionAt(list, n - 1), added);
        added->flags |= kRegionHidden;
        // The extra frame keeps a region behind the loop's end. With a total of 100 and an end at
        // 120, 21 hidden frames are added and split into 20 and 1; with an end at 100, the single
        // hidden frame leaves the last region to carry the link.
        added->length = to - end + 1;
        added->fileOffset = 0;
        added->byteLength = static_cast<UInt32>(added->length) * added->bytesPerFrame;
        j = n;
        start = end;
    }
    // An end on an existing boundary needs no cut, so the region before it gets the link.
    if (j > 0 && to == start) {
        RegionAt(list, j - 1)->nextLink = loopStart - (j - 1);
    } else {
        if (OSErr err = InsertRegionRecords(list, j + 1, 1)) return err;
        SplitRegionRecord(list, j, to - start, loopStart - j);
    }
    MarkLastRegion(list);
    return noErr;
}

SInt64 RegionFrameOfTick(SInt32 tick, float rate)
{
    return TicksToSamples(tick, rate) - TicksToSamples(1, rate);
}

OSErr SetRegionLoopTicks(Handle list, SInt32 endTick, float rate)
{
    return SetRegionLoop(list, 0, RegionFrameOfTick(endTick, rate));
}

// Looking up the frame before the tick's frame finds the region that ends there, provided the list
// was already cut at that point. A frame of 0 or less selects the last region too.
SInt32 FlagRegionEndingAtTick(Handle list, SInt32 tick, UInt16 flags, float rate)
{
    const SInt32 n = CountRegionRecords(list);
    if (n == 0) return 0;
    const SInt64 frame = RegionFrameOfTick(tick, rate);
    SInt64 start = 0, end = 0;
    SInt32 i = frame > 0 ? FindRegionAtTime(list, frame - 1, &start, &end) : -1;
    if (i < 0) i = n - 1;
    RegionAt(list, i)->flags |= flags;
    return i + 1;
}

// The list is cut at endTick and at the cycle bounds first; links and flags follow, as each cut
// can shift indexes and clears the stop flag.
OSErr PrepareRegionsForPlayback(Handle list, float rate, SInt32 cycleStart, SInt32* cycleEnd, SInt32 endTick,
                                bool cycle, bool repeat)
{
    // An endTick below 2 would make the track length, endTick - 1, less than one tick; it divides
    // below.
    if (!list || CountRegionRecords(list) == 0 || rate <= 0 || endTick < 2) return noErr;
    SInt64 start = 0, total = 0;
    // No region can contain the largest position, so this lookup always fails and hands back the
    // total length.
    FindRegionAtTime(list, 0x7fffffffffffffff, &start, &total);
    if (!cycle && !repeat) {
        // A pass that ends behind the audio needs no cut: the stream ends with the material.
        if (RegionFrameOfTick(endTick, rate) >= total) {
            MarkLastRegion(list);
            RegionAt(list, CountRegionRecords(list) - 1)->flags |= kRegionLast | kRegionStopsPass;
            return noErr;
        }
        if (OSErr err = SetRegionLoopTicks(list, endTick, rate)) return err;
        FlagRegionEndingAtTick(list, endTick, kRegionLast | kRegionStopsPass, rate);
        return noErr;
    }
    if (OSErr err = SetRegionLoopTicks(list, endTick, rate)) return err;
    const SInt32 passedStart = cycleStart, passedEnd = *cycleEnd;
    SInt32 from = cycleStart, to = *cycleEnd;
    bool exchanged = false;
    if (cycle && repeat) {
        // The track repeats every L ticks: the cycle is found inside its length.
        const SInt32 length = endTick - 1;
        if (to != endTick) {
            // With endTick 1921 the length is 1920, and a range from 2881 to 4321 folds to 961 and
            // 481. The end now lies before the start, so the two are exchanged for cutting.
            from = (from - 1) % length + 1;
            to = (to - 1) % length + 1;
            if (to < from) {
                std::swap(from, to);
                exchanged = true;
            }
        }
    } else if (cycle) {
        from = 1;
        to = endTick;
    } else {
        // Drops the link back from endTick before the next cut sets the only one wanted, from the
        // cycle's end to its start.
        ResetRegionLinks(list);
    }
    if (OSErr err = SetRegionLoop(list, RegionFrameOfTick(from, rate), RegionFrameOfTick(to, rate))) return err;
    const SInt32 k = FlagRegionEndingAtTick(list, endTick, kRegionStopsPass, rate);
    if (!cycle) return noErr;
    ResetRegionLinks(list);
    // The region ending at endTick goes back to record 0: with k = 3, record 2 gets -2.
    if (k >= 1) RegionAt(list, k - 1)->nextLink = -(k - 1);
    if (repeat) {
        // In the folded example, one region covering the track is cut into records 0 to 2 at 481
        // and 961. Exchanging back makes record 0 the cycle's end and record 2 its start, so the
        // repeat link is 2 and skips the middle.
        if (exchanged) std::swap(from, to);
        SInt64 s = 0, e = 0;
        const SInt32 atEnd = FindRegionAtTime(list, RegionFrameOfTick(to, rate), &s, &e);
        // If no region precedes the one at the cycle's end, or none is found there, the track's
        // last piece ends the cycle.
        const SInt32 j = atEnd > 0 ? atEnd - 1 : k - 1;
        const SInt32 atStart = FindRegionAtTime(list, RegionFrameOfTick(from, rate), &s, &e);
        if (j >= 0 && atStart >= 0) {
            AudioRegion* r = RegionAt(list, j);
            r->flags |= kRegionLast;
            // Counts the track lengths the unfolded range spans beyond its first. With a length of
            // 1920, a range of 1920 ticks gives 0 and one of 1921 gives 1.
            r->repeatCount = r->repeatCounter = (passedEnd - passedStart - 1) / (endTick - 1);
            r->repeatLink = atStart - j;
            // With no repeats to count, the region goes straight to the cycle's start; otherwise
            // it runs on, back to record 0 if it is the track's last piece.
            r->nextLink = r->repeatCount == 0 ? r->repeatLink : j == k - 1 ? -j : 1;
        }
    }
    *cycleEnd = to;
    return noErr;
}

void TidyTrackRegions(Handle audioState)
{
    if (!audioState || GetHandleSize(audioState) < kChannelAudioStateSize) return;
    Handle list = GetBlockSlot(audioState, kAudioStateRegions);
    if (!list) return;
    Handle rebuilt = RebuildRegionList(list, true);
    // The rebuild may have disposed the list, so the slot must take the null instead of the old
    // handle.
    if (rebuilt != list) SetBlockSlot(audioState, kAudioStateRegions, rebuilt);
}
