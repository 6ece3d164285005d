// The region list primitives and the region of an imported file.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/AudioRegions.h"
#include "media/SampleFormats.h"
#include "media/TrackRegions.h"
#include "media/media_services.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/SongRecords.h"

namespace {

// A list of regions of the given lengths; a negative length is a hidden gap of that length.
Handle MakeList(std::vector<SInt64> lengths)
{
    Handle list = NewHandleClear(static_cast<Size>(lengths.size() * sizeof(AudioRegion)));
    for (size_t i = 0; i < lengths.size(); ++i) {
        AudioRegion* r = RegionAt(list, static_cast<SInt32>(i));
        r->bytesPerFrame = 4;
        r->length = lengths[i] < 0 ? -lengths[i] : lengths[i];
        r->byteLength = static_cast<UInt32>(r->length * 4);
        r->fileOffset = 44;
        r->nextLink = 1;
        if (lengths[i] < 0) r->flags = kRegionHidden;
    }
    return list;
}

TEST(AudioRegions, FindRegionAtTime)
{
    Handle list = MakeList({100, 0, -50, 25});
    struct Case {
        SInt64 t;
        SInt32 index;
        SInt64 start, end;
    };
    // The region of length 0 is never found; at and past the end: -1 with the last start.
    for (Case c : {Case{0, 0, 0, 100}, Case{99, 0, 0, 100}, Case{100, 2, 100, 150}, Case{149, 2, 100, 150},
                   Case{150, 3, 150, 175}, Case{175, -1, 150, 175}, Case{1000, -1, 150, 175}, Case{-1, -1, 150, 175}}) {
        SInt64 start = -7, end = -7;
        EXPECT_EQ(FindRegionAtTime(list, c.t, &start, &end), c.index) << c.t;
        EXPECT_EQ(start, c.start) << c.t;
        EXPECT_EQ(end, c.end) << c.t;
    }
    Handle empty = NewHandleClear(0);
    SInt64 start = -7, end = -7;
    EXPECT_EQ(FindRegionAtTime(empty, 5, &start, &end), -1);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 0);

    // A cumulative end at the largest position stops the walk there.
    Handle endless = MakeList({10, 0x7fffffffffffffff, 5});
    EXPECT_EQ(FindRegionAtTime(endless, 0x7ffffffffffffff0, &start, &end), 1);
    EXPECT_EQ(end, 0x7fffffffffffffff);
    DisposeHandle(list);
    DisposeHandle(empty);
    DisposeHandle(endless);
}

TEST(AudioRegions, InsertSplitAndMark)
{
    Handle list = MakeList({100, -50});
    ASSERT_EQ(InsertRegionRecords(list, 1, 1), noErr);
    ASSERT_EQ(CountRegionRecords(list), 3);
    EXPECT_EQ(RegionAt(list, 1)->length, 0);
    EXPECT_EQ(RegionAt(list, 2)->length, 50);
    EXPECT_EQ(InsertRegionRecords(list, 4, 1), paramErr);

    SplitRegionRecord(list, 0, 30, 1);
    const AudioRegion* a = RegionAt(list, 0);
    const AudioRegion* b = RegionAt(list, 1);
    EXPECT_EQ(a->length, 30);
    EXPECT_EQ(a->byteLength, 120u);
    EXPECT_EQ(a->fileOffset, 44u);
    EXPECT_EQ(b->length, 70);
    EXPECT_EQ(b->byteLength, 280u);
    EXPECT_EQ(b->fileOffset, 44u + 120);
    EXPECT_TRUE(b->flags & kRegionCopied);

    RegionAt(list, 0)->flags |= kRegionLast | kRegionStopsPass;
    MarkLastRegion(list);
    for (SInt32 i = 0; i < 3; ++i) {
        EXPECT_EQ((RegionAt(list, i)->flags & kRegionLast) != 0, i == 2) << i;
        EXPECT_FALSE(RegionAt(list, i)->flags & kRegionStopsPass) << i;
    }
    RegionAt(list, 1)->nextLink = -1;
    ResetRegionLinks(list);
    for (SInt32 i = 0; i < 3; ++i) {
        EXPECT_EQ(RegionAt(list, i)->nextLink, 1);
        EXPECT_FALSE(RegionAt(list, i)->flags & kRegionLast);
    }

    AudioRegion r{};
    SetRegionLength(&r, 6, 0, true);
    EXPECT_TRUE(r.flags & kRegionHidden);
    SetRegionLength(&r, 6, 1000, true);
    EXPECT_EQ(r.byteLength, 6000u);
    EXPECT_EQ(r.fullLength, 1000u);

    EXPECT_TRUE(AnyAudibleRegion(list, 0, 3));
    EXPECT_FALSE(AnyAudibleRegion(list, 2, 3));  // a hidden gap
    Handle gaps = MakeList({-10, 0});
    EXPECT_FALSE(RegionListHasAudio(gaps));
    DisposeHandle(list);
    DisposeHandle(gaps);
}

std::vector<SInt64> Lengths(Handle list)
{
    std::vector<SInt64> out;
    for (SInt32 i = 0; i < CountRegionRecords(list); ++i) {
        const AudioRegion* r = RegionAt(list, i);
        out.push_back((r->flags & kRegionHidden) ? -r->length : r->length);
    }
    return out;
}

TEST(AudioRegions, RemovingARangeAndOpeningAGap)
{
    for (SInt32 close : {0, 1}) {
        Handle list = MakeList({100});
        SInt32 closeUp = close;
        ASSERT_EQ(RemoveRegionRange(list, &closeUp, 10, 20, true), noErr);
        EXPECT_EQ(Lengths(list), close ? std::vector<SInt64>({10, 80}) : std::vector<SInt64>({10, -10, 80}));
        const AudioRegion* tail = RegionAt(list, CountRegionRecords(list) - 1);
        EXPECT_EQ(tail->fileOffset, 44u + 20 * 4);
        EXPECT_EQ(tail->byteLength, 80u * 4);
        DisposeHandle(list);
    }
    // Across regions: what lies between goes, and the range past the end closes up.
    Handle list = MakeList({100, 50, 30});
    SInt32 closeUp = 0;
    ASSERT_EQ(RemoveRegionRange(list, &closeUp, 90, 160, false), noErr);
    EXPECT_EQ(Lengths(list), std::vector<SInt64>({90, -70, 20}));
    EXPECT_EQ(RegionAt(list, 2)->fileOffset, 44u + 10 * 4);
    closeUp = 0;
    ASSERT_EQ(RemoveRegionRange(list, &closeUp, 500, 600, false), noErr);
    EXPECT_EQ(closeUp, 1);
    EXPECT_EQ(RemoveRegionRange(list, &closeUp, 20, 10, false), paramErr);
    DisposeHandle(list);

    // A gap of exactly two of the longest gaps: two hidden records, then the tail.
    list = MakeList({100});
    ASSERT_EQ(InsertRegionGap(list, 40, 40 + 2 * kLongestRegionGap), noErr);
    EXPECT_EQ(Lengths(list), std::vector<SInt64>({40, -kLongestRegionGap, -kLongestRegionGap, 60}));
    EXPECT_EQ(RegionAt(list, 3)->fileOffset, 44u + 40 * 4);
    ASSERT_EQ(InsertRegionGap(list, 1000 + 2 * kLongestRegionGap, 2000 + 2 * kLongestRegionGap), noErr);  // past the end
    EXPECT_EQ(CountRegionRecords(list), 4);
    DisposeHandle(list);
}

TEST(AudioRegions, Rebuild)
{
    // Two pieces of one file split at frame 1000 merge again, unless renamed or too long together.
    gAudioFiles = NewHandleClear(kAudioFileEntrySize);
    gAudioFileCount = 1;
    PutHost<const void*>(*gAudioFiles + 32, gAudioFiles);  // an open file
    struct Case {
        const char* secondName;
        SInt64 first, second;
        size_t regions;
    };
    for (Case c : {Case{"\x04Take", 1000, 500, 1}, Case{"\x05Other", 1000, 500, 2},
                   Case{"\x04Take", 0x3ffffff0, 0x0f, 2}, Case{"\x04Take", 0x3ffffff0, 0x0e, 1}}) {
        Handle list = MakeList({c.first + c.second});
        std::memcpy(RegionAt(list, 0)->name, "\x04Take", 5);
        InsertRegionRecords(list, 1, 1);
        SplitRegionRecord(list, 0, c.first, 1);
        std::memset(RegionAt(list, 1)->name, 0, 32);
        std::memcpy(RegionAt(list, 1)->name, c.secondName, std::strlen(c.secondName));
        list = RebuildRegionList(list, true);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(static_cast<size_t>(CountRegionRecords(list)), c.regions) << c.secondName << " " << c.second;
        if (c.regions == 1) {
            EXPECT_EQ(RegionAt(list, 0)->length, c.first + c.second);
            EXPECT_EQ(RegionAt(list, 0)->byteLength, static_cast<UInt32>((c.first + c.second) * 4));
        }
        EXPECT_TRUE(RegionAt(list, CountRegionRecords(list) - 1)->flags & kRegionLast);
        DisposeHandle(list);
    }
    ClearAudioFileTable();

    // Hidden regions at the end and regions of length 0 go; gaps next to each other merge.
    Handle list = RebuildRegionList(MakeList({0, 10, -5, -5, 0, 20, -30, -40}), true);
    EXPECT_EQ(Lengths(list), std::vector<SInt64>({10, -10, 20}));
    DisposeHandle(list);
    Handle single = RebuildRegionList(MakeList({-30}), false);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(CountRegionRecords(single), 1);
    EXPECT_EQ(RebuildRegionList(single, true), nullptr);
}

TEST(AudioRegions, LoopCut)
{
    struct Case {
        std::vector<SInt64> regions;
        SInt64 from, to;
        std::vector<SInt64> lengths;
        std::vector<SInt32> links;
    };
    const Case cases[] = {
        // Cut inside one region: the piece that ends at the loop's end jumps back to its start.
        {{100}, 10, 60, {10, 50, 40}, {1, 0, 1}},
        {{100, 50}, 0, 100, {100, 50}, {0, 1}},
        {{100, 50}, 20, 100, {20, 80, 50}, {1, 0, 1}},
        // The end past the list: a hidden region reaches one frame past it.
        {{100}, 0, 120, {100, -20, -1}, {1, -1, 1}},
    };
    for (const Case& c : cases) {
        Handle list = MakeList(c.regions);
        ASSERT_EQ(SetRegionLoop(list, c.from, c.to), noErr);
        EXPECT_EQ(Lengths(list), c.lengths) << c.from << " " << c.to;
        std::vector<SInt32> links;
        for (SInt32 i = 0; i < CountRegionRecords(list); ++i) links.push_back(RegionAt(list, i)->nextLink);
        EXPECT_EQ(links, c.links) << c.from << " " << c.to;
        EXPECT_TRUE(RegionAt(list, CountRegionRecords(list) - 1)->flags & kRegionLast);
        DisposeHandle(list);
    }
}

TEST(AudioRegions, TheRegionOfAnImportedFile)
{
    Handle block = NewHandleClear(kChannelAudioStateSize);
    AudioFormatInfo format;
    format.format = kFormat42ni;
    format.channels = 2;
    format.bits = 24;
    std::memcpy(*block + kAudioStateFormat, &format, sizeof format);
    PutHost<float>(*block + kAudioStateRate, 44100.0f);
    struct Case {
        SInt64 frames;
        float tempo;
        bool loop;
    };
    // Eight beats: 88200 frames at 44.1 kHz are 240 BPM; 441000 frames 48 BPM, doubled to 96;
    // 20 seconds are 24 BPM doubled to 48, which is still a tempo; a whole minute is not.
    for (Case c : {Case{88200, 240, true}, Case{441000, 96, true}, Case{882000, 48, true}, Case{44100 * 70, 480.0f / 70 * 2, false},
                   Case{44100, 480, false}}) {
        AudioRegion r{};
        InitRegionFromFormat(block, &r, c.frames, 3, kRegionLast);
        EXPECT_EQ(r.bytesPerFrame, 6);
        EXPECT_EQ(r.length, c.frames);
        EXPECT_EQ(r.byteLength, static_cast<UInt32>(c.frames * 6));
        EXPECT_EQ(r.fileIndex, 3);
        EXPECT_FLOAT_EQ(r.loopTempo, c.tempo) << c.frames;
        EXPECT_EQ((r.flags & kRegionLoopTempo) != 0, c.loop) << c.frames;
        EXPECT_TRUE(r.flags & kRegionLast);
    }
    DisposeHandle(block);

    // The full length is held to what the file holds after the region's first frame.
    gAudioFiles = NewHandleClear(2 * kAudioFileEntrySize);
    gAudioFileCount = 2;
    PutHost<UInt32>(*gAudioFiles + kAudioFileEntrySize + 12, 44);
    PutHost<UInt32>(*gAudioFiles + kAudioFileEntrySize + 24, 1000);
    AudioRegion r{};
    r.fileIndex = 1;
    r.bytesPerFrame = 4;
    r.fileOffset = 44 + 400 * 4;
    r.fullLength = 900;
    ClampRegionFullLength(&r);
    EXPECT_EQ(r.fullLength, 600u);
    r.fullLength = 500;
    ClampRegionFullLength(&r);
    EXPECT_EQ(r.fullLength, 500u);
    r.fileOffset = 44 + 1200 * 4;  // beyond the file
    ClampRegionFullLength(&r);
    EXPECT_EQ(r.fullLength, 0u);
    ClearAudioFileTable();
}

}  // namespace

// Regions laid over a list (a paste at the cursor, a moved region): the range they cover goes,
// what follows keeps its place, a place past the end is reached by a gap. Lengths after, the
// laid region as 'P', gaps negative.
TEST(AudioRegions, RegionsLaidOverAListReplaceWhatLayUnderThem)
{
    Handle block = NewHandleClear(kChannelAudioStateSize);
    AudioFormatInfo format;
    format.format = FourCharCode("sowt");
    format.channels = 2;
    format.bits = 16;
    std::memcpy(*block + kAudioStateFormat, &format, sizeof format);
    PutHost<float>(*block + kAudioStateRate, 48000.0f);
    struct Case {
        std::vector<SInt64> list;
        SInt64 at, length;
        std::vector<SInt64> after;
        SInt32 pasted;
    };
    for (const Case& c : {Case{{100, 100}, 50, 100, {50, 100, 50}, 1}, Case{{100, 100}, 0, 100, {100, 100}, 0},
                          Case{{100, 100}, 150, 100, {100, 50, 100}, 2}, Case{{100, 100}, 300, 10, {100, 100, -100, 10}, 3},
                          Case{{100, -100, 100}, 120, 20, {100, -20, 20, -60, 100}, 2}, Case{{}, 0, 30, {30}, 0},
                          Case{{}, 20, 30, {-20, 30}, 1},
                          // Silence longer than the longest gap is a run of gaps.
                          Case{{100}, 100 + kLongestRegionGap + 5, 10, {100, -kLongestRegionGap, -5, 10}, 3}}) {
        SCOPED_TRACE(testing::Message() << "at " << c.at << " over " << c.list.size() << " regions");
        Handle list = MakeList(c.list);
        DisposeHandle(GetBlockSlot(block, kAudioStateRegions));
        SetBlockSlot(block, kAudioStateRegions, list);
        Handle source = MakeList({c.length});
        RegionAt(source, 0)->fileOffset = 9000;
        RegionAt(source, 0)->fileIndex = 3;
        ASSERT_EQ(OverlayRegionsOnTrack(block, source, 0, 1, false, c.at, c.at + c.length, false), noErr);
        list = GetBlockSlot(block, kAudioStateRegions);
        ASSERT_EQ(CountRegionRecords(list), static_cast<SInt32>(c.after.size()));
        for (SInt32 i = 0; i < CountRegionRecords(list); ++i) {
            const AudioRegion* r = RegionAt(list, i);
            const SInt64 want = c.after[static_cast<size_t>(i)];
            EXPECT_EQ(r->length, want < 0 ? -want : want) << i;
            EXPECT_EQ((r->flags & kRegionHidden) != 0, want < 0) << i;
            EXPECT_EQ(r->byteLength, static_cast<UInt32>((want < 0 ? -want : want) * 4)) << i;
            EXPECT_EQ(!(r->flags & kRegionHidden) && r->fileOffset == 9000 && r->fileIndex == 3, i == c.pasted) << i;
            EXPECT_EQ((r->flags & kRegionLast) != 0, i + 1 == CountRegionRecords(list)) << i;
            EXPECT_EQ(r->nextLink, 1) << i;
        }
        // What followed the laid region plays on from where it was in its file (the second
        // region lost its first 50 frames under it).
        if (c.list.size() == 2 && c.at == 50) {
            EXPECT_EQ(RegionAt(list, 2)->fileOffset, 44u + 50 * 4);
        }
        DisposeHandle(source);
    }

    // A take mixed into what it covers needs the take mixer: refused, the list as it was; a take
    // with nothing audible changes nothing; over silence it is laid as it is.
    Handle list = MakeList({100, -50});
    DisposeHandle(GetBlockSlot(block, kAudioStateRegions));
    SetBlockSlot(block, kAudioStateRegions, list);
    Handle take = MakeList({20});
    EXPECT_EQ(OverlayRegionsOnTrack(block, take, 0, 1, true, 90, 110, false), unimpErr);
    EXPECT_EQ(CountRegionRecords(GetBlockSlot(block, kAudioStateRegions)), 2);
    EXPECT_EQ(OverlayRegionsOnTrack(block, take, 0, 1, true, 110, 130, false), noErr);
    EXPECT_EQ(CountRegionRecords(GetBlockSlot(block, kAudioStateRegions)), 3);
    Handle silent = MakeList({-20});
    EXPECT_EQ(OverlayRegionsOnTrack(block, silent, 0, 1, true, 10, 30, false), noErr);
    EXPECT_EQ(OverlayRegionsOnTrack(block, take, -1, 1, false, 10, 30, false), noErr);  // nothing to lay
    DisposeHandle(take);
    DisposeHandle(silent);
    DisposeChannelAudioState(block);
}
