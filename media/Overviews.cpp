// The overview blocks, their column edits, the sample readers and the computation. Nothing here
// touches the song: the computation reads only the copies in its OverviewSource, so it runs on
// the worker as well as on the user-interface thread.

#include "media/Overviews.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/AudioFiles.h"
#include "media/media_services.h"
#include "midi/Engine.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"
#include "songdb/SongRecords.h"

// ---- Blocks ---------------------------------------------------------------------------------

OverviewHeader* OverviewHeaderOf(Handle block)
{
    // The pointer given back points into a relocatable block, so it holds only until something
    // resizes or moves that block. Fetch it again after such a call. A null handle or one too
    // small for a header gives null.
    if (!block || GetHandleSize(block) < kOverviewHeaderSize) return nullptr;
    return reinterpret_cast<OverviewHeader*>(*block);
}

// Unlike OverviewHeaderOf this checks nothing: the block must be non-null and hold at least a
// header.
UInt8* OverviewPairs(Handle block) { return reinterpret_cast<UInt8*>(*block) + kOverviewHeaderSize; }

Handle NextOverviewBlock(Handle block)
{
    // The link is kept as raw bytes in the header, so it is copied out with memcpy rather than
    // read through a Handle pointer. A null or undersized block ends the chain.
    const OverviewHeader* h = OverviewHeaderOf(block);
    if (!h) return nullptr;
    Handle next;
    std::memcpy(&next, h->next, sizeof next);
    return next;
}

void SetNextOverviewBlock(Handle block, Handle next)
{
    if (OverviewHeader* h = OverviewHeaderOf(block)) {
        // The whole field is cleared first, so no old bytes remain if the field is wider than a
        // Handle.
        std::memset(h->next, 0, sizeof h->next);
        std::memcpy(h->next, &next, sizeof next);
    }
}

SInt32 CountOverviewBlocks(Handle chain)
{
    SInt32 n = 0;
    for (Handle b = chain; b; b = NextOverviewBlock(b)) ++n;
    return n;
}

namespace {

// The pairs a block holds, never more than its size allows.
SInt32 PairCount(Handle block)
{
    // Loops over pairs take their limit from here. The clamp turns a negative count into 0 and
    // keeps a count larger than the block from leading past its end.
    const OverviewHeader* h = OverviewHeaderOf(block);
    if (!h) return 0;
    const SInt32 room = static_cast<SInt32>((GetHandleSize(block) - kOverviewHeaderSize) / 2);
    return std::clamp<SInt32>(h->pairCount, 0, room);
}

// A peak is stored as its low value and its height above it, so its two bytes add up to the high
// value, at most 255. A larger sum therefore marks a gap, whose second byte is its width in
// columns. For example, low 100 and high 180 are stored as 100, 80.
inline bool IsGapPair(const UInt8* p) { return int(p[0]) + int(p[1]) > 255; }
inline SInt32 PairColumns(const UInt8* p) { return IsGapPair(p) ? p[1] : 1; }

// The header remembers a column and pair for lookups and another for drawing. Both are wrong once
// pairs are inserted or removed; a column of 0 means nothing is remembered, since columns count
// from 1.
void ResetCaches(Handle block)
{
    if (OverviewHeader* h = OverviewHeaderOf(block)) h->lookupColumn = h->lookupPair = h->drawColumn = h->drawPair = 0;
}

// Edits that change the pairs end here, because a new count without a cache reset would let the
// next lookup start at a pair that no longer begins at the remembered column. The block must have
// a valid header.
void SetPairCount(Handle block, SInt32 pairs)
{
    OverviewHeaderOf(block)->pairCount = pairs;
    ResetCaches(block);
}

// Writes gap pairs covering n columns at pairs[0..]; gives the pairs written.
SInt32 WriteGaps(UInt8* pairs, SInt32 n)
{
    SInt32 k = 0;
    while (n > 0) {
        // A width is one byte, so long gaps are split: 600 columns become pairs of 255, 255 and
        // 90.
        const SInt32 w = std::min<SInt32>(n, 255);
        pairs[2 * k] = kOverviewGap;
        pairs[2 * k + 1] = static_cast<UInt8>(w);
        n -= w;
        ++k;
    }
    return k;
}

// Must agree with the number of pairs WriteGaps writes, as callers make room from this figure. 255
// columns give 1 pair, 256 give (256 + 254) / 255 = 2.
inline SInt32 GapPairsFor(SInt32 n) { return n <= 0 ? 0 : (n + 254) / 255; }

}  // namespace

SInt32 CountOverviewColumns(Handle block)
{
    const SInt32 n = PairCount(block);
    const UInt8* p = block ? OverviewPairs(block) : nullptr;
    SInt32 columns = 0;
    for (SInt32 i = 0; i < n; ++i) columns += PairColumns(p + 2 * i);
    return columns;
}

// Frees the chain and clears the caller's slot before the first block goes, so the slot never
// refers to a disposed block.
void DisposeOverviewChain(Handle* slot)
{
    if (!slot) return;
    Handle b = *slot;
    *slot = nullptr;
    while (b) {
        // The link lives inside the block, so it has to be read before the block is disposed.
        Handle next = NextOverviewBlock(b);
        DisposeHandle(b);
        b = next;
    }
}

// Gives a separate chain that the caller owns, or null when a block can't be copied, after
// disposing the copies made so far. An empty chain also gives null, so null alone doesn't tell a
// failure.
Handle CloneOverviewChain(Handle chain)
{
    Handle head = nullptr, last = nullptr;
    for (Handle b = chain; b; b = NextOverviewBlock(b)) {
        const Size size = GetHandleSize(b);
        Handle copy = size >= kOverviewHeaderSize ? NewHandle(size) : nullptr;
        if (!copy) {
            DisposeOverviewChain(&head);
            return nullptr;
        }
        std::memcpy(*copy, *b, static_cast<size_t>(size));
        // The byte copy brought along the link to the original's next block. Left in place, it
        // would tie the copy to the original chain, and disposing the one would free blocks of the
        // other.
        SetNextOverviewBlock(copy, nullptr);
        if (last) SetNextOverviewBlock(last, copy);
        else head = copy;
        last = copy;
    }
    return head;
}

// Gives the byte offset, counted from the first pair, of the pair that covers the column, and in
// reached the column where that pair begins. With a 10-column gap followed by peaks, column 4
// gives offset 0 and reached 1, column 11 gives offset 2 and reached 11. Past the end it gives the
// offset behind the last pair and the column count plus 1.
Size FindOverviewPair(Handle block, SInt32 column, SInt32* reached)
{
    const SInt32 n = PairCount(block);
    SInt32 col = 1;
    SInt32 i = 0;
    if (n > 0) {
        const UInt8* p = OverviewPairs(block);
        // The last lookup is where a nearby one starts.
        OverviewHeader* h = OverviewHeaderOf(block);
        // The remembered place is usable only if it lies at or before the wanted column, because
        // the walk goes forward only. Otherwise the search starts again from column 1.
        if (h->lookupColumn > 0 && h->lookupColumn <= column && h->lookupPair >= 0 && h->lookupPair < n) {
            col = h->lookupColumn;
            i = h->lookupPair;
        }
        for (; i < n; ++i) {
            const SInt32 w = PairColumns(p + 2 * i);
            if (col + w > column) break;
            col += w;
        }
        // A search that ran off the end isn't remembered, as there is no pair there to start from.
        if (i < n) {
            h->lookupColumn = col;
            h->lookupPair = i;
        }
    }
    if (reached) *reached = col;
    return static_cast<Size>(i) * 2;
}

// Opens count empty columns before the given column in each block of the chain, so the channels
// stay aligned.
OSErr InsertOverviewColumns(Handle chain, SInt32 column, SInt32 count)
{
    if (count <= 0 || column < 1) return noErr;
    for (Handle b = chain; b; b = NextOverviewBlock(b)) {
        SInt32 reached = 1;
        const Size at = FindOverviewPair(b, column, &reached);
        const SInt32 pairs = PairCount(b);
        SInt32 n = count;
        // Past the end of the block, the columns between its end and the insertion point must be
        // filled too. With 10 columns stored, inserting 5 at column 14 finds reached 11 and writes
        // a gap of 5 + 3 = 8. Inside an existing gap no split is needed: new gap pairs in front of
        // it cover the same columns.
        if (static_cast<SInt32>(at / 2) >= pairs && reached < column) n += column - reached;
        const SInt32 k = GapPairsFor(n);
        if (OSErr err = InsertHandleBytes(b, static_cast<SInt32>(kOverviewHeaderSize + at), 2 * k, true)) return err;
        // The pairs are addressed anew here because growing the handle may have moved the block.
        WriteGaps(OverviewPairs(b) + at, n);
        SetPairCount(b, pairs + k);
    }
    return noErr;
}

// Removes the columns from each block and closes up what follows. Gaps are narrowed in place and
// whole pairs are cut out in one piece at the end. A block that ends before the column is left as
// it is.
void DeleteOverviewColumns(Handle chain, SInt32 column, SInt32 count)
{
    if (count <= 0 || column < 1) return;
    for (Handle b = chain; b; b = NextOverviewBlock(b)) {
        SInt32 reached = 1;
        Size at = FindOverviewPair(b, column, &reached);
        SInt32 pairs = PairCount(b);
        SInt32 i = static_cast<SInt32>(at / 2);
        if (i >= pairs) continue;
        SInt32 left = count;
        UInt8* p = OverviewPairs(b);
        // A pair that begins before the column and still covers it is more than one column wide,
        // so it can only be a gap. For a gap over columns 5 to 14 and a deletion of 9 columns at
        // 8, overlap is min(15, 17) - 8 = 7: the gap shrinks to 3, and 2 columns are left to take
        // from the pairs after it.
        if (reached < column) {
            // A gap that begins before the range keeps its columns before it.
            const SInt32 w = p[2 * i + 1];
            const SInt32 overlap = std::min(reached + w, column + count) - column;
            p[2 * i + 1] = static_cast<UInt8>(w - overlap);
            left -= overlap;
            ++i;
        }
        SInt32 j = i;
        while (left > 0 && j < pairs) {
            const SInt32 w = PairColumns(p + 2 * j);
            // Peaks are one column wide and left is at least 1 here, so a peak always takes this
            // branch; only a gap can be cut in part.
            if (w <= left) {
                left -= w;
                ++j;
            } else {
                // A gap that reaches past the range keeps its rest.
                p[2 * j + 1] = static_cast<UInt8>(w - left);
                left = 0;
            }
        }
        if (j > i) DeleteHandleBytes(b, static_cast<SInt32>(kOverviewHeaderSize + 2 * i), 2 * (j - i));
        pairs -= j - i;
        SetPairCount(b, pairs);
    }
}

// InsertOverviewColumns on one block of a chain.
OSErr InsertOverviewColumnsOne(Handle block, SInt32 column, SInt32 count);

// Inserts the pairs of each fresh block at the column of its counterpart in the chain, moving
// later columns back; nothing is overwritten. Blocks are matched by position, and the walk stops
// at the end of the shorter chain. The fresh chain stays with the caller.
OSErr MergeOverviewColumns(Handle chain, Handle fresh, SInt32 column)
{
    for (Handle b = chain, f = fresh; b && f; b = NextOverviewBlock(b), f = NextOverviewBlock(f)) {
        SInt32 columns = CountOverviewColumns(b);
        // A block that ends early is padded with a gap first, so the new pairs land on their
        // column. This works on one block only, since the others may have different lengths.
        if (columns < column - 1) {
            if (OSErr err = InsertOverviewColumnsOne(b, columns + 1, column - 1 - columns)) return err;
            columns = column - 1;
        }
        SInt32 reached = 1;
        Size at = FindOverviewPair(b, column, &reached);
        SInt32 pairs = PairCount(b);
        const SInt32 added = PairCount(f);
        SInt32 rest = 0;
        if (reached < column && static_cast<SInt32>(at / 2) < pairs) {
            // The position splits a gap: its columns from the position on go after the new pairs.
            UInt8* p = OverviewPairs(b) + at;
            // For a gap of 10 columns from column 5 and a merge at column 8, rest is 5 + 10 - 8 =
            // 7. The old pair keeps columns 5 to 7 and the 7 others return behind the new pairs. A
            // rest is below 255, so one extra pair holds it.
            rest = reached + p[1] - column;
            p[1] = static_cast<UInt8>(p[1] - rest);
            at += 2;
        }
        const SInt32 room = added + (rest > 0 ? 1 : 0);
        if (room == 0) continue;
        if (OSErr err = InsertHandleBytes(b, static_cast<SInt32>(kOverviewHeaderSize + at), 2 * room, true)) {
            // The gap was already shortened, so its width is restored before the error is passed
            // on. The offset has moved past that pair, which puts its width byte at offset - 1.
            if (rest > 0) OverviewPairs(b)[at - 1] = static_cast<UInt8>(OverviewPairs(b)[at - 1] + rest);
            return err;
        }
        UInt8* p = OverviewPairs(b) + at;
        if (added > 0) std::memcpy(p, OverviewPairs(f), static_cast<size_t>(2 * added));
        if (rest > 0) WriteGaps(p + 2 * added, rest);
        SetPairCount(b, pairs + room);
    }
    return noErr;
}

OSErr InsertOverviewColumnsOne(Handle block, SInt32 column, SInt32 count)
{
    // The block is unlinked for the call so that the insertion, which walks a chain, stops after
    // it. The link is put back whether or not the insertion worked.
    const Handle next = NextOverviewBlock(block);
    SetNextOverviewBlock(block, nullptr);
    const OSErr err = InsertOverviewColumns(block, column, count);
    SetNextOverviewBlock(block, next);
    return err;
}

// Bounds must ascend; entry k of the result covers the columns from bounds[k] up to but not
// including bounds[k + 1]. Bounds 1, 5, 9 give two peaks, over columns 1 to 4 and 5 to 8. An entry
// that meets only gaps keeps any unset.
void ReadOverviewPeaks(Handle block, const std::vector<SInt32>& bounds, std::vector<OverviewPeak>* out)
{
    out->assign(bounds.size() > 1 ? bounds.size() - 1 : 0, OverviewPeak{});
    const SInt32 n = PairCount(block);
    if (n == 0 || out->empty()) return;
    const UInt8* p = OverviewPairs(block);
    OverviewHeader* h = OverviewHeaderOf(block);
    SInt32 col = 1, i = 0;
    // A pass that begins where the last one did (scrolling on) starts from its cache.
    if (h->drawColumn > 0 && h->drawColumn <= bounds.front() && h->drawPair >= 0 && h->drawPair < n) {
        col = h->drawColumn;
        i = h->drawPair;
    }
    bool cached = false;
    size_t k = 0;
    for (; i < n && k < out->size(); ++i) {
        const UInt8* pair = p + 2 * i;
        const SInt32 w = PairColumns(pair);
        const SInt32 end = col + w;
        // The first pair that reaches into the range is remembered, even when it is a gap that
        // began earlier, because both its start column and its index are needed to resume.
        if (!cached && end > bounds.front()) {
            h->drawColumn = col;
            h->drawPair = i;
            cached = true;
        }
        // A gap adds nothing and only moves the column on. For a peak, k first skips the ranges
        // that end at or before its column, so one forward pass serves them all.
        if (!IsGapPair(pair)) {
            while (k < out->size() && bounds[k + 1] <= col) ++k;
            if (k < out->size() && bounds[k] <= col) {
                OverviewPeak& o = (*out)[k];
                const UInt8 lo = pair[0], hi = static_cast<UInt8>(pair[0] + pair[1]);
                if (!o.any) {
                    o.lo = lo;
                    o.hi = hi;
                    o.any = true;
                } else {
                    o.lo = std::min(o.lo, lo);
                    o.hi = std::max(o.hi, hi);
                }
            }
        }
        col = end;
        if (col >= bounds.back()) break;
    }
}

// ---- Samples --------------------------------------------------------------------------------

bool IsSupportedSampleFormat(OSType format, SInt16 bits) { return SampleClassOf(format, bits) != kSampleUnsupported; }

bool IsNativeOrderFormat(OSType format)
{
    return format == kFormat23lf || format == kFormatSowt || format == kFormat23ni || format == kFormat42ni ||
           format == kFormatFlac;
}

// The index counts samples, not bytes. Samples of 16 bits are read high byte first, and the cast
// through SInt16 gives them their sign.
SInt32 ReadSampleWord(const UInt8* buffer, SInt32 index, bool unsigned8)
{
    if (unsigned8) return buffer[index];
    const UInt8* p = buffer + 2 * static_cast<ptrdiff_t>(index);
    return static_cast<SInt16>(static_cast<UInt16>(p[0] << 8 | p[1]));
}

// Takes 1 to 4 bytes. Shifting the value to the top of 32 bits and back spreads its sign: the
// bytes FF FE give 0xFFFE, then 0xFFFE0000, then -2.
SInt32 ReadSampleBE(const UInt8* buffer, SInt32 index, SInt32 bytes)
{
    const UInt8* p = buffer + static_cast<ptrdiff_t>(index) * bytes;
    UInt32 v = 0;
    for (SInt32 i = 0; i < bytes; ++i) v = v << 8 | p[i];
    const int shift = 32 - 8 * bytes;
    return static_cast<SInt32>(v << shift) >> shift;
}

SInt32 ReadSampleLE(const UInt8* buffer, SInt32 index, SInt32 bytes)
{
    const UInt8* p = buffer + static_cast<ptrdiff_t>(index) * bytes;
    UInt32 v = 0;
    for (SInt32 i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    const int shift = 32 - 8 * bytes;
    return static_cast<SInt32>(v << shift) >> shift;
}

float ReadSampleFloat(const UInt8* buffer, SInt32 index, bool bigEndian)
{
    const UInt8* p = buffer + 4 * static_cast<ptrdiff_t>(index);
    UInt8 b[4];
    // Puts the low byte first in b, the order a little-endian machine expects when the bytes are
    // copied into a float.
    for (int i = 0; i < 4; ++i) b[i] = bigEndian ? p[3 - i] : p[i];
    float f;
    std::memcpy(&f, b, 4);
    return f;
}

// Maps a sample to 0 to 255 with silence at 128. Only the float classes use fvalue; the others use
// value.
UInt8 ReduceSample(SampleClass cls, SInt16 bits, SInt32 value, float fvalue)
{
    SInt32 v;
    switch (cls) {
    case kSampleUnsigned8: v = (value * 256 + 128) >> bits; break;
    case kSampleBigFloat:
    case kSampleLittleFloat: {
        // A NaN differs from itself and is taken as silence, since converting it to an integer
        // would be undefined. Full scale 1.0 gives 256, which the final clamp brings to 255.
        const float f = fvalue == fvalue ? std::clamp(fvalue, -1.0f, 1.0f) : 0.0f;
        v = static_cast<SInt32>(f * 128.0f) + 128;
        break;
    }
    default:
        // With 16 bits, 16384 gives 64 + 128 = 192 and -32768 gives 0. The product is formed in 64
        // bits because a large sample times 256 would overflow 32. The 32-bit division rounds
        // toward zero, while the shift below rounds down.
        if (bits >= 32)
            v = static_cast<SInt32>(static_cast<SInt64>(value) * 256 / 4294967296LL) + 128;
        else
            v = static_cast<SInt32>((static_cast<SInt64>(value) << 8) >> bits) + 128;
        break;
    }
    return static_cast<UInt8>(std::clamp<SInt32>(v, 0, 255));
}

// ---- Tempo ----------------------------------------------------------------------------------

OverviewTempoMap CopyTempoMap(SectionHeader* section)
{
    OverviewTempoMap map;
    // The globals replace the defaults only when positive, so the divisions in the clock don't
    // meet a zero taken from them.
    map.ppq = gTimingPPQ > 0 ? gTimingPPQ : 480;
    if (gSecondsPerSubframe > 0) map.secondsPerSubframe = gSecondsPerSubframe;
    if (DocumentSubframesPerSecond() > 0) map.subframesPerSecond = DocumentSubframesPerSecond();
    if (!section) return map;
    map.firstTempo = ScaleTempo(static_cast<SInt16>(UInt16(section->tempo)), 0);
    ConductorEntry* end = GetConductorListEnd(section);
    for (ConductorEntry* p = GetConductorListOf(section); p < end && !IsEndEntry(p); ++p) {
        if (p->type != kConductorTempo) continue;
        const UInt32 tempo = ScaleTempo(static_cast<SInt16>(UInt16(p->value)), 0);
        // A tempo entry at the very start replaces the section's own tempo instead of becoming a
        // change; the last such entry in the list wins.
        if (SInt32(p->tick) <= 1) map.firstTempo = tempo;
        else map.changes.emplace_back(SInt32(p->tick), tempo);
    }
    // The clock walks the changes in tick order. A stable sort keeps entries on the same tick in
    // list order, so the later one takes effect.
    std::stable_sort(map.changes.begin(), map.changes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return map;
}

OverviewTickClock::OverviewTickClock(const OverviewTempoMap& map, float rate)
    : map_(map), rate_(rate > 0 ? rate : 44100.0), tempo_(std::max<UInt32>(map.firstTempo, 1))
{
}

// Calls must come with ticks that never go down: the clock moves past tempo changes and keeps only
// the subframes summed so far, so it can't return to an earlier segment.
SInt64 OverviewTickClock::FrameOf(SInt32 tick)
{
    // The arithmetic of the song's own tick-to-frame conversion, step for step, so that a
    // column holds exactly the frames the lane and the edits take for its tick.
    const double ppq = std::max(map_.ppq, 1);
    auto subframes = [&](double ticks) {
        if (ticks == 0) return 0.0;
        // At 480 ticks per quarter and tempo 1200, a tick lasts 600 / (480 * 1200) seconds, so 480
        // ticks last half a second. If the two subframe figures are reciprocal, that is 22050
        // frames at 44100.
        return ticks * (600.0 / (ppq * static_cast<double>(tempo_))) / map_.secondsPerSubframe;
    };
    // A change on the asked tick itself can wait, since no time has passed at the new tempo yet.
    while (next_ < map_.changes.size() && map_.changes[next_].first < tick) {
        const SInt32 t = map_.changes[next_].first;
        segmentSubframes_ += subframes(static_cast<double>(t - segmentTick_));
        segmentTick_ = t;
        tempo_ = std::max<UInt32>(map_.changes[next_].second, 1);
        ++next_;
    }
    const double total = segmentSubframes_ + subframes(static_cast<double>(tick - segmentTick_));
    // Adding 0.5 before the cast rounds a non-negative result to the nearest frame.
    return static_cast<SInt64>(total / map_.subframesPerSecond * rate_ + 0.5);
}

// ---- Computation ----------------------------------------------------------------------------

OverviewSource CopyOverviewSource(Handle audio)
{
    OverviewSource s;
    s.tempo = CopyTempoMap(gCurrentSection);
    if (!audio || GetHandleSize(audio) < kChannelAudioStateSize) return s;
    AudioFormatInfo format;
    std::memcpy(&format, *audio + kAudioStateFormat, sizeof format);
    std::memcpy(&s.rate, *audio + kAudioStateRate, sizeof s.rate);
    // Written as a negation so that a NaN rate is replaced as well as zero or a negative one.
    if (!(s.rate > 0)) s.rate = 44100;
    s.format = format.format;
    s.bits = format.bits;
    s.channels = static_cast<SInt16>(std::clamp<int>(format.channels, 1, 8));
    Handle list = GetBlockSlot(audio, kAudioStateRegions);
    const SInt32 n = CountRegionRecords(list);
    s.regions.resize(static_cast<size_t>(n));
    // Files run parallel to regions. An entry left at 0 is read as silence, but its region stays
    // in the list so that its length keeps later regions in place.
    s.files.assign(static_cast<size_t>(n), 0);
    for (SInt32 i = 0; i < n; ++i) {
        const AudioRegion* r = RegionAt(list, i);
        s.regions[static_cast<size_t>(i)] = *r;
        if (r->flags & (kRegionHidden | kRegionOffline)) continue;
        if (const AudioFileEntry* e = AudioFileEntryAt(r->fileIndex); e && e->kind == 0 && e->openFile)
            s.files[static_cast<size_t>(i)] = static_cast<FileHandle>(e->openFile);
    }
    return s;
}

namespace {

// Reads the frames of a region list in order, a buffer at a time.
class FrameCursor {
public:
    FrameCursor(const OverviewSource& s, std::vector<UInt8>& buffer, SInt32 sampleBytes)
        : s_(s), buffer_(buffer), sampleBytes_(sampleBytes)
    {
    }

    // The frames [frame, *end) available at once (within one region and the buffer): data null
    // for silence. False on a read error.
    bool At(SInt64 frame, SInt64 limit, const UInt8** data, SInt64* end, SInt32* frameBytes)
    {
        // The loop also steps over regions of length zero. Frames count from the start of the
        // list, each region beginning where the last one ended; past the last region there is only
        // silence up to the limit.
        while (frame >= regionEnd_) {
            if (region_ + 1 >= static_cast<SInt32>(s_.regions.size())) {
                *data = nullptr;
                *end = limit;
                return true;
            }
            ++region_;
            regionStart_ = regionEnd_;
            regionEnd_ = regionStart_ + std::max<SInt64>(s_.regions[static_cast<size_t>(region_)].length, 0);
            // The buffered bytes belong to the previous region's file, so a new region must read
            // its own.
            bufferCount_ = 0;
        }
        if (frame < regionStart_) {
            // Only forward: a region before the range is walked past.
            *data = nullptr;
            *end = std::min(limit, regionStart_);
            return true;
        }
        const AudioRegion& r = s_.regions[static_cast<size_t>(region_)];
        const FileHandle file = s_.files[static_cast<size_t>(region_)];
        // Where a region gives no frame size, samples are taken as packed. A frame too small for
        // all the channels is treated as silence below, so the sample readers stay within the
        // frame.
        const SInt32 bpf = r.bytesPerFrame ? r.bytesPerFrame : s_.channels * sampleBytes_;
        *frameBytes = bpf;
        if (!file || bpf < s_.channels * sampleBytes_) {
            *data = nullptr;
            *end = std::min(limit, regionEnd_);
            return true;
        }
        if (frame < bufferFirst_ || frame >= bufferFirst_ + bufferCount_) {
            const SInt64 perRead = std::max<SInt64>(1, static_cast<SInt64>(buffer_.size()) / bpf);
            const SInt64 n = std::min(perRead, regionEnd_ - frame);
            // Passes the wanted byte count in and the count actually read out. Reaching the end of
            // the file is not an error here.
            SInt32 bytes = static_cast<SInt32>(n * bpf);
            const SInt64 at = static_cast<SInt64>(r.fileOffset) + (frame - regionStart_) * bpf;
            const OSErr err = ReadFileBytesAt(file, at, &bytes, buffer_.data());
            if (err != noErr && err != eofErr) return false;
            const SInt64 got = std::max<SInt32>(bytes, 0) / bpf;
            // What the file lacks at its end plays as silence.
            if (got < n) std::memset(buffer_.data() + got * bpf, 0, static_cast<size_t>((n - got) * bpf));
            // The buffer's position is kept in frames of the whole list, not of the file, so it
            // can be compared with frame directly.
            bufferFirst_ = frame;
            bufferCount_ = n;
        }
        *data = buffer_.data() + (frame - bufferFirst_) * bpf;
        *end = std::min(limit, bufferFirst_ + bufferCount_);
        return true;
    }

private:
    const OverviewSource& s_;
    std::vector<UInt8>& buffer_;
    SInt32 sampleBytes_;
    SInt32 region_ = -1;
    SInt64 regionStart_ = 0, regionEnd_ = 0;
    SInt64 bufferFirst_ = 0, bufferCount_ = 0;
};

// A channel's block while it is computed.
struct Builder {
    // The header's pair count stays 0 until Close, so during the build only pairs tells how much
    // is written.
    Handle block = nullptr;
    SInt32 pairs = 0;
    SInt32 lastWritten = 0;  // the column of the last peak written (0 before the first)

    bool Room(SInt32 more)
    {
        const Size need = kOverviewHeaderSize + 2 * static_cast<Size>(pairs + more);
        Size size = GetHandleSize(block);
        // The block grows in steps, not per pair, and Close trims the excess. Growing may move it,
        // which is why the writers fetch the pair address after calling this.
        if (need <= size) return true;
        while (size < need) size += kOverviewGrowStep;
        SetHandleSize(block, size);
        return MemError() == noErr && GetHandleSize(block) == size;
    }
    bool Gaps(SInt32 n)
    {
        if (!Room(GapPairsFor(n))) return false;
        pairs += WriteGaps(OverviewPairs(block) + 2 * pairs, n);
        return true;
    }
    // Columns must arrive in rising order; those skipped since the last peak are filled in first.
    bool Peak(SInt32 column, UInt8 lo, UInt8 hi)
    {
        const SInt32 n = column - lastWritten;
        // A single skipped column takes a copy of this peak instead of a gap. After a peak at
        // column 10, one at 12 is written twice, for 11 and 12, while one at 15 gets a gap of 4
        // columns before it.
        if (n >= 3 && !Gaps(n - 1)) return false;
        const SInt32 copies = n == 2 ? 2 : 1;
        if (!Room(copies)) return false;
        for (SInt32 k = 0; k < copies; ++k) {
            OverviewPairs(block)[2 * pairs] = lo;
            OverviewPairs(block)[2 * pairs + 1] = static_cast<UInt8>(hi - lo);
            ++pairs;
        }
        lastWritten = column;
        return true;
    }
    // Fills the end with a gap, so the block spans the full number of columns even if nothing was
    // heard.
    bool Close(SInt32 columns)
    {
        if (columns > lastWritten && !Gaps(columns - lastWritten)) return false;
        lastWritten = columns;
        OverviewHeaderOf(block)->pairCount = pairs;
        SetHandleSize(block, kOverviewHeaderSize + 2 * static_cast<Size>(pairs));
        return true;
    }
};

}  // namespace

// Column 1 stands for fromTick and toTick is excluded: 481 to 961 gives 480 columns. The result is
// a chain with one block per channel, owned by the caller. On null, state tells an unsupported
// format from a failure.
Handle ComputeOverview(const OverviewSource& source, SInt32 fromTick, SInt32 toTick, const std::atomic<UInt8>* cancel,
                       SInt8* state)
{
    if (state) *state = kOverviewIdle;
    const SampleClass cls = SampleClassOf(source.format, source.bits);
    if (cls == kSampleUnsupported) {
        if (state) *state = kOverviewUnsupported;
        return nullptr;
    }
    fromTick = std::max<SInt32>(fromTick, 1);
    const SInt32 columns = std::max<SInt32>(toTick - fromTick, 0);
    const SInt32 channels = std::clamp<SInt32>(source.channels, 1, 8);
    const SInt32 sampleBytes = std::clamp<SInt32>((source.bits + 7) / 8, 1, 4);
    const SInt32 zero = cls == kSampleUnsigned8 ? 128 : 0;
    const bool isFloat = cls == kSampleBigFloat || cls == kSampleLittleFloat;
    std::vector<UInt8> buffer(65536);
    std::vector<Builder> builders(static_cast<size_t>(channels));
    auto fail = [&]() -> Handle {
        // The blocks are linked only after the last step that can fail, so each one is disposed by
        // itself here.
        for (Builder& b : builders) DisposeHandle(b.block);
        if (state) *state = kOverviewFailed;
        return nullptr;
    };
    for (Builder& b : builders) {
        b.block = NewHandleClear(kOverviewHeaderSize + kOverviewGrowStep);
        if (!b.block) return fail();
        OverviewHeaderOf(b.block)->channels = static_cast<SInt16>(channels);
    }
    SInt64 total = 0;
    for (const AudioRegion& r : source.regions) total += std::max<SInt64>(r.length, 0);
    OverviewTickClock clock(source.tempo, source.rate);
    FrameCursor cursor(source, buffer, sampleBytes);
    std::vector<UInt8> lo(static_cast<size_t>(channels)), hi(static_cast<size_t>(channels));
    std::vector<UInt8> heard(static_cast<size_t>(channels));
    SInt64 frame = clock.FrameOf(fromTick);
    for (SInt32 column = 1; column <= columns; ++column) {
        // Stops the loop but not the function: columns not reached become a closing gap, and state
        // stays kOverviewIdle as after a full run. The caller has to look at its own flag to tell
        // the two apart.
        if (cancel && cancel->load(std::memory_order_relaxed)) break;
        // Stopping at total leaves columns beyond the audio without frames, so they end up as
        // gaps. The start frame carries over from the previous column, so no frame is skipped or
        // counted twice between columns.
        const SInt64 tickEnd = std::min(clock.FrameOf(fromTick + column), total);
        std::fill(heard.begin(), heard.end(), 0);
        // Start values from which the first sample sets both ends of the range.
        std::fill(lo.begin(), lo.end(), 255);
        std::fill(hi.begin(), hi.end(), 0);
        bool any = false;
        while (frame < tickEnd) {
            const UInt8* data = nullptr;
            SInt64 end = tickEnd;
            SInt32 bpf = 0;
            if (!cursor.At(frame, tickEnd, &data, &end, &bpf)) return fail();
            // Makes each round advance by at least one frame, so the loop ends even if a read
            // yields no range.
            if (end <= frame) end = frame + 1;
            if (!data) {
                // Silence counts as zero in every channel.
                for (SInt32 c = 0; c < channels; ++c) {
                    lo[static_cast<size_t>(c)] = std::min<UInt8>(lo[static_cast<size_t>(c)], 128);
                    hi[static_cast<size_t>(c)] = std::max<UInt8>(hi[static_cast<size_t>(c)], 128);
                }
                frame = end;
                continue;
            }
            const SInt32 perFrame = bpf / sampleBytes;  // samples a frame's bytes hold
            for (SInt64 f = 0; f < end - frame; ++f) {
                const UInt8* fp = data + f * bpf;
                for (SInt32 c = 0; c < channels; ++c) {
                    SInt32 v = 0;
                    float fv = 0;
                    const SInt32 index = c < perFrame ? c : 0;
                    switch (cls) {
                    case kSampleUnsigned8: v = ReadSampleWord(fp, index, true); break;
                    case kSampleBigInteger: v = ReadSampleBE(fp, index, sampleBytes); break;
                    case kSampleLittleInteger: v = ReadSampleLE(fp, index, sampleBytes); break;
                    case kSampleBigFloat: fv = sampleBytes == 4 ? ReadSampleFloat(fp, index, true) : 0; break;
                    case kSampleLittleFloat: fv = sampleBytes == 4 ? ReadSampleFloat(fp, index, false) : 0; break;
                    default: break;
                    }
                    // The test uses the full sample, not the reduced one: a very quiet 16-bit
                    // sample of 5 reduces to 128 like silence but still counts as heard.
                    const bool nonZero = isFloat ? fv != 0.0f : v != zero;
                    // The width given is that of the stored bytes, not the nominal bits, to match
                    // how the readers extend the sign. A 20-bit format is thus scaled as 24.
                    const UInt8 r = ReduceSample(cls, static_cast<SInt16>(8 * sampleBytes), v, fv);
                    const size_t k = static_cast<size_t>(c);
                    if (nonZero) heard[k] = 1;
                    lo[k] = std::min(lo[k], r);
                    hi[k] = std::max(hi[k], r);
                }
            }
            any = true;
            frame = end;
        }
        (void)any;
        for (SInt32 c = 0; c < channels; ++c) {
            const size_t k = static_cast<size_t>(c);
            // A channel with nothing but zero samples in this column writes no peak, even if other
            // channels do; its Builder fills the column in later.
            if (!heard[k]) continue;
            if (!builders[k].Peak(column, lo[k], hi[k])) return fail();
        }
    }
    for (Builder& b : builders)
        if (!b.Close(columns)) return fail();
    for (size_t c = 1; c < builders.size(); ++c) SetNextOverviewBlock(builders[c - 1].block, builders[c].block);
    return builders.front().block;
}
