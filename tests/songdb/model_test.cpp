// The song model's records and the current section and track context.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "editors/edit_services.h"
#include "media/media_services.h"
#include "midi/Engine.h"
#include "songdb/MixerTable.h"
#include "songdb/DocumentBlocks.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/ToolboxTesting.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "tests/songdb/song_builder.h"

namespace {

// Gives the current track a name, built as a length byte followed by the characters. The buffer
// has room for 32 characters after the length byte, so `text` must not be longer than that. A
// track must be selected first.
void Name(const char* text)
{
    unsigned char p[33];
    p[0] = static_cast<unsigned char>(std::strlen(text));
    std::memcpy(p + 1, text, p[0]);
    SetCurrentTrackName(p);
}

// Counts, or in the group test sums, what the walkers' callbacks see. It is a global because those
// callbacks capture nothing and are passed a null context. Each test sets it to 0 before a walk.
int gCalls = 0;

}  // namespace

TEST(SongModel, NewDocumentHasOneDefaultSectionAndTrack)
{
    ResetSongForTest();
    ASSERT_NE(gCurrentSection, nullptr);
    EXPECT_EQ(GetSectionSlotCount(), 32u);
    EXPECT_EQ(gSongHeader.slotCount, 32);
    for (UInt32 i = 1; i < 32; ++i) EXPECT_EQ(gSectionTable[i], nullptr);
    EXPECT_EQ(gCurrentSection->trackCount, 1);
    EXPECT_EQ(GetHandleSize(gCurrentSectionHandle), static_cast<Size>(SectionBlockSize(1)));
    // A section block is a 404-byte head followed by 384 bytes for each track: 788 bytes with one
    // track, 1556 with three.
    EXPECT_EQ(SectionBlockSize(3), 404u + 3 * 384u);
    EXPECT_EQ(gCurrentSection->barsLow, 1);
    EXPECT_EQ(gCurrentSection->lengthTicks, 1);
    SelectTrackRecord(0);
    EXPECT_EQ(gCurrentTrack->number, 0);
    EXPECT_EQ(gCurrentTrack->pitchBend, 0x2000);
    // The blank name is 32 spaces filling the field, so the string is built with an explicit
    // length rather than read up to a terminator.
    EXPECT_EQ(std::string(gCurrentTrack->name, 32), std::string(32, ' '));
    // Conductor list: two end entries, 10 bytes in use; markers: 42 bytes.
    EXPECT_EQ(gCurrentSection->conductorBytes, 10u);
    EXPECT_EQ(GetConductorList()[0].type, kConductorEnd);
    EXPECT_EQ(GetHandleSize(gCurrentSection->markers.get()), 42);
    EXPECT_EQ(gSongHeader.documentFlags & (kDocumentCurrentForm | kDocumentOlderForm), kDocumentCurrentForm);
    // The mask clears the low four bits. 1888 is 118 * 16, so here it leaves the number as it is.
    EXPECT_EQ(gSongHeader.version, 1888 & 0xFFF0);
}

TEST(SongModel, NewDocumentDisposesTheOldSong)
{
    ResetSongForTest();
    DisposeMixerTable();
    // The baseline is a new one-section song without its mixer table. The total at the end must
    // come back to exactly this, so one list left behind by the rich song would show.
    const Size fresh = ToolboxTestAllocatedBytes();
    BuildRichSong();
    NewEmptyDocument();
    // The rich song's sections, tracks and lists are gone; only the document blocks that a new
    // document keeps, the mixer and the audio files (owned elsewhere) are left.
    DisposeDocumentBlocks();
    DisposeMixerTable();
    ClearAudioFileTable();
    EXPECT_EQ(ToolboxTestAllocatedBytes(), fresh);
    EXPECT_EQ(gSectionTable[1], nullptr);
}

TEST(SongModel, ContextStackRefusesToOverflow)
{
    ResetSongForTest();
    for (int i = 0; i < kContextStackDepth; ++i) ASSERT_EQ(PushSongContext(), noErr);
    // The refused push must leave the depth alone, or the pops below would not come out even with
    // the pushes that succeeded.
    EXPECT_EQ(PushSongContext(), kContextStackFullErr);
    EXPECT_EQ(SongContextDepth(), kContextStackDepth);
    for (int i = 0; i < kContextStackDepth; ++i) ASSERT_EQ(PopSongContext(), noErr);
    EXPECT_EQ(PopSongContext(), kContextStackEmptyErr);
}

TEST(SongModel, PushAndPopRestoreTheContext)
{
    BuildRichSong();
    SelectSection(0);
    SelectTrackRecord(2);
    // Kept as a raw pointer to compare after the pop. That works because nothing in between
    // resizes section 0.
    TrackRecord* track = gCurrentTrack;
    ASSERT_EQ(PushSongContext(), noErr);
    SelectSection(1);
    // Moves the current track to a record of section 1, so that the pop has a track as well as a
    // section to bring back.
    ReselectCurrentTrack();
    EXPECT_NE(gCurrentTrack, track);
    ASSERT_EQ(PopSongContext(), noErr);
    EXPECT_EQ(gCurrentSectionIndex, 0);
    EXPECT_EQ(gCurrentTrack, track);
    EXPECT_EQ(GetCurrentRecordIndex(), 2);
}

TEST(SongModel, WalkersStopWhenAsked)
{
    BuildRichSong();
    SelectSection(0);
    SelectTrackRecord(1);
    gCalls = 0;
    // The callback raises the stop flag during its first call, so the walk ends there, and the
    // track selected before the walk is current again afterwards.
    ForEachTrack([](void*) { ++gCalls, gStopFlag = 1; }, nullptr);
    EXPECT_EQ(gCalls, 1);
    EXPECT_EQ(GetCurrentRecordIndex(), 1);
    // With the flag already set, the continuing walker calls once.
    gCalls = 0;
    // This walker does not clear the flag on entry, and it tests it only after a call, which gives
    // one call rather than none or three.
    gStopFlag = 1;
    ForEachTrackContinue([](void*) { ++gCalls; }, nullptr);
    EXPECT_EQ(gCalls, 1);
    gCalls = 0;
    ForEachTrack([](void*) { ++gCalls; }, nullptr);
    EXPECT_EQ(gCalls, 3);
    gCalls = 0;
    ForEachSection([](void*) { ++gCalls; }, nullptr);
    EXPECT_EQ(gCalls, 3);
    // The deep walk also visits the sub-section of track 1.
    gCalls = 0;
    ForEachSectionDeep([](void*) { ++gCalls; }, nullptr);
    EXPECT_EQ(gCalls, 4);
}

TEST(SongModel, TrackNumbers)
{
    ResetSongForTest();
    const UInt32 before = gCurrentTrackNumber;
    // A number out of range is ignored and the current number stays, whereas 5 is a valid number
    // without a record and selects the shared blank record.
    SelectTrackNumber(300);
    EXPECT_EQ(gCurrentTrackNumber, before);
    SelectTrackNumber(5);
    EXPECT_EQ(gCurrentTrack, &gBlankTrackRecord);
    // Two records numbered 0: the second is renumbered to the lowest free number.
    gCurrentTrackNumber = 0;
    // A new record takes its number from gCurrentTrackNumber, which is how a second record
    // numbered 0 comes about.
    ASSERT_TRUE(CreateTrackRecord());
    gCurrentTrackNumber = 4;
    ASSERT_TRUE(CreateTrackRecord());
    RebuildTrackNumberMap();
    EXPECT_EQ(GetNthTrackRecord(0)->number, 0);
    EXPECT_EQ(GetNthTrackRecord(1)->number, 1);
    EXPECT_EQ(GetNthTrackRecord(2)->number, 4);
    // The map goes from track number to record index: number 4 belongs to the third record, index
    // 2.
    EXPECT_EQ(gTrackNumberMap[4], 2);
}

TEST(SongModel, FindFreeTrackNumberWithAllNumbersUsed)
{
    ResetSongForTest();
    // Record 0 exists already, so 98 more bring the section to its limit of 99.
    for (UInt32 n = 1; n < 99; ++n) {
        gCurrentTrackNumber = n;
        ASSERT_TRUE(CreateTrackRecord());
    }
    EXPECT_EQ(AppendTrackRecord(kTrackRecordSize), 1);  // at most 99 records
    RebuildTrackNumberMap();
    for (UInt16 i = 0; i < 99; ++i) {
        SelectTrackRecord(i);
        // Record 40 alone stays without a note. With no number free, the search below returns
        // false but leaves that empty record selected.
        if (i != 40) InsertNote(1, 0, 60, 100, 10);
    }
    EXPECT_FALSE(FindFreeTrackNumber());
    EXPECT_EQ(GetCurrentRecordIndex(), 40);
}

TEST(SongModel, DeleteEmptyTracksKeepsNamedArmedAndLastRecords)
{
    ResetSongForTest();
    for (UInt32 n = 1; n < 5; ++n) {
        gCurrentTrackNumber = n;
        ASSERT_TRUE(CreateTrackRecord());
    }
    RebuildTrackNumberMap();
    SelectTrackRecord(1);
    Name("Vocals");
    SelectTrackRecord(2);
    gCurrentTrack->flags |= kTrackArmed;
    SelectTrackRecord(3);
    InsertNote(1, 0, 60, 100, 10);
    // Record 1 is kept for its name, record 2 because it is armed and record 3 for its note.
    DeleteEmptyTracks();
    // Record 0 is the section's record track, armed from the start; record 4 goes.
    ASSERT_EQ(gCurrentSection->trackCount, 4);
    for (UInt16 i = 0; i < 4; ++i) EXPECT_EQ(GetNthTrackRecord(i)->number, i);
    // The last record is never deleted.
    ResetSongForTest();
    DeleteEmptyTracks();
    EXPECT_EQ(gCurrentSection->trackCount, 1);
}

TEST(SongModel, TrackEmptiness)
{
    ResetSongForTest();
    SelectTrackRecord(0);
    EXPECT_TRUE(IsTrackEmpty(false, true));
    Name("Untitled");
    EXPECT_TRUE(IsTrackEmpty(false, true));
    EXPECT_TRUE(IsTrackEmpty(true, true));
    // With nameBlank the name must be blank (or "Untitled") for the track to be empty.
    Name("Guitar");
    EXPECT_TRUE(IsTrackEmpty(false, true));
    EXPECT_FALSE(IsTrackEmpty(true, true));
    InsertNote(1, 0, 60, 100, 10);
    EXPECT_FALSE(IsTrackEmpty(true, true));
}

TEST(SongModel, SectionIdsReuseTheSmallestFree)
{
    ResetSongForTest();
    EXPECT_EQ(gCurrentSection->sectionId, 1);
    SelectSection(1);
    // The section is created in the selected slot, but its id does not follow the slot: at the end
    // slot 4 gets id 2, which deleting slot 1 had freed.
    ASSERT_EQ(CreateSection(SectionBlockSize(0)), noErr);
    EXPECT_EQ(gCurrentSection->sectionId, 2);
    SelectSection(0);
    DeleteSection();  // section 0 is reset, so its id goes and comes back as 1
    SelectSection(2);
    ASSERT_EQ(CreateSection(SectionBlockSize(0)), noErr);
    EXPECT_EQ(gCurrentSection->sectionId, 3);
    SelectSection(1);
    DeleteSection();
    EXPECT_EQ(gSectionTable[1], nullptr);
    SelectSection(4);
    ASSERT_EQ(CreateSection(SectionBlockSize(0)), noErr);
    EXPECT_EQ(gCurrentSection->sectionId, 2);
}

TEST(SongModel, ResizeToOwnSizeRelocks)
{
    ResetSongForTest();
    const Size size = GetHandleSize(gCurrentSectionHandle);
    gLastReportedSongError = noErr;
    EXPECT_EQ(ResizeCurrentSection(static_cast<UInt32>(size), 0), noErr);
    EXPECT_EQ(gLastReportedSongError, noErr);
    // gCurrentSection points straight into the block, so the handle has to end up locked even when
    // the size does not change.
    EXPECT_TRUE(HGetState(gCurrentSectionHandle) & kHandleLockedMask);
}

TEST(SongModel, SubSectionsGrowTheRecordAndClearContentsDisposesThem)
{
    BuildRichSong();
    SelectSection(0);
    SelectTrackRecord(1);
    // The 8 bytes beyond the bare 384 hold the track's sub-section entry, and clearing the
    // contents takes them away again.
    EXPECT_EQ(gCurrentTrack->length, 384 + 8);
    const Size before = ToolboxTestAllocatedBytes();
    ClearTrackContents();
    EXPECT_EQ(gCurrentTrack->length, 384);
    EXPECT_EQ(gCurrentTrack->subCount, 0);
    EXPECT_EQ(gCurrentTrack->events.get(), nullptr);
    EXPECT_LT(ToolboxTestAllocatedBytes(), before);
}

TEST(SongModel, ResizingThePlayingSectionKeepsTheEnginePointerAndTheLock)
{
    ResetSongForTest();
    gTransportRunning = 1;
    SetPlaySection(gCurrentSectionHandle);
    ASSERT_EQ(gEnginePlaySection, gCurrentSection);
    // The engine holds its lock for a while: the resize waits for it rather than move the
    // block under the engine.
    ASSERT_EQ(LockEngine(&gEngineLock, 7, 1), 0);
    // The lock has to be released from another thread, because this one is blocked inside
    // CreateTrackRecord until that happens.
    std::thread engine([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        UnlockEngine(&gEngineLock, 0);
    });
    gCurrentTrackNumber = 1;
    // EXPECT rather than ASSERT: returning here would destroy a thread not yet joined, which ends
    // the whole program.
    EXPECT_TRUE(CreateTrackRecord());
    engine.join();
    // Growing from one track to two takes the block from 788 to 1172 bytes and may move it, so
    // both pointers must name the new place.
    EXPECT_EQ(gEnginePlaySection, gCurrentSection);
    EXPECT_EQ(gEngineLock.load(), 0);
    EXPECT_EQ(gCurrentSection->trackCount, 2);
}

TEST(SongModel, GroupWalksVisitTheCurrentTracksGroup)
{
    ResetSongForTest();
    for (UInt32 n = 1; n < 4; ++n) {
        gCurrentTrackNumber = n;
        ASSERT_TRUE(CreateTrackRecord());
    }
    GetNthTrackRecord(1)->group = 2;
    GetNthTrackRecord(3)->group = 2;
    SelectTrackRecord(1);
    gCalls = 0;
    // Summing the numbers shows which tracks were visited: 1 + 3 makes 4, while a visit to
    // ungrouped track 2 would make it 6.
    ForEachGroupedTrack([](void*) { gCalls += gCurrentTrack->number; }, nullptr);
    EXPECT_EQ(gCalls, 1 + 3);
    EXPECT_EQ(GetCurrentRecordIndex(), 1);
    // A track without a group is walked alone.
    SelectTrackRecord(0);
    gCalls = 0;
    ForEachGroupedTrack([](void*) { ++gCalls; }, nullptr);
    EXPECT_EQ(gCalls, 1);
}
