// Packed event lists.

#include <gtest/gtest.h>

#include <cstring>

#include "editors/edit_services.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "tests/songdb/song_builder.h"

namespace {

// Fetch the pointer again after an insertion: the list lives in a handle, whose block can move
// when it grows.
SeqEvent* First()
{
    return GetTrackEvents();
}

std::vector<UInt32> Ticks()
{
    std::vector<UInt32> ticks;
    // Tick 0 marks the end of the list, so real events start at tick 1.
    for (SeqEvent* e = First(); e->tick != 0; e = NextEventPtr(e)) ticks.push_back(e->tick);
    return ticks;
}

class EventList : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSongForTest();
        SelectTrackRecord(0);
        ASSERT_EQ(EnsureTrackEventList(), noErr);
    }
};

}  // namespace

TEST_F(EventList, EmptyList)
{
    // An empty list is not zero bytes long: it holds the 14-byte end marker, which is also what a
    // search that finds nothing returns.
    EXPECT_EQ(GetEventListSize(), 14u);
    EXPECT_TRUE(IsEventListEmpty());
    EXPECT_EQ(FindEventAtOrAfter(First(), 100), First());
    // The second argument is the least value returned, so without events it comes back unchanged.
    EXPECT_EQ(GetEventListEnd(&gCurrentTrack->events, 7), 7);
}

TEST_F(EventList, InsertKeepsTickOrderAndInsertionOrder)
{
    ASSERT_EQ(InsertShortEvent(0xB0, 50, 0, 7, 1), noErr);
    ASSERT_EQ(InsertShortEvent(0xB0, 10, 0, 7, 2), noErr);
    ASSERT_EQ(InsertShortEvent(0xB0, 50, 0, 7, 3), noErr);
    // Inserted last at tick 50, the note must follow both controllers there. The values 1 and 3
    // show that those two also kept their order.
    ASSERT_EQ(InsertNote(50, 0, 60, 100, 10), noErr);
    EXPECT_EQ(Ticks(), (std::vector<UInt32>{10, 50, 50, 50}));
    SeqEvent* e = FindEventAtOrAfter(First(), 50);
    EXPECT_EQ(e->data[1], 1);
    e = NextEventPtr(e);
    EXPECT_EQ(e->data[1], 3);
    EXPECT_EQ(NextEventPtr(e)->status, 0x90);
    EXPECT_EQ(FindFirstEventAfter(First(), 0), First());
    // The end marker takes 14 bytes, each controller 8 and the note 14: 52 in all. The track's own
    // byte count must agree.
    EXPECT_EQ(GetEventListSize(), 14u + 3 * 8 + 14);
    EXPECT_EQ(gCurrentTrack->eventBytes, static_cast<SInt32>(GetEventListSize()));
}

TEST_F(EventList, SysExEventsHaveTheirSizeWordAndAreSteppedOverWhole)
{
    std::vector<UInt8> data(100, 0x11);
    ASSERT_EQ(InsertSysEx(5, data.data(), 100), noErr);
    std::vector<UInt8> odd(7, 0x22);
    ASSERT_EQ(InsertSysEx(6, odd.data(), 7), noErr);
    ASSERT_EQ(InsertShortEvent(0xC0, 7, 0, 3, 0), noErr);
    SeqEvent* e = First();
    EXPECT_EQ(EventSize(e), 38u + 100);
    const auto* x = reinterpret_cast<const SysExEventHeader*>(e);
    EXPECT_EQ(x->dataLength, 100u);
    UInt32 trailer[2];
    // The trailer is the last 8 bytes of the event, at 138 - 8 = 130, and its first word repeats
    // the size of the whole event.
    std::memcpy(trailer, reinterpret_cast<const char*>(e) + 130, 8);
    EXPECT_EQ(trailer[0], 138u);
    EXPECT_EQ(trailer[1], 512u);
    // An odd length is padded with F7 to an even one.
    SeqEvent* o = NextEventPtr(e);
    EXPECT_EQ(EventSize(o), 38u + 8);
    // Data starts at offset 30, so the byte after the seven given ones is the padding.
    EXPECT_EQ(reinterpret_cast<UInt8*>(o)[30 + 7], 0xF7);
    EXPECT_EQ(Ticks(), (std::vector<UInt32>{5, 6, 7}));
}

TEST_F(EventList, ListEnd)
{
    // A duration of 70000 doesn't fit in 16 bits. The note at tick 1 also outlasts the later
    // controller at 500, so the list end can't be taken from the last event.
    ASSERT_EQ(InsertNote(1, 0, 60, 100, 70000), noErr);
    ASSERT_EQ(InsertShortEvent(0xB0, 500, 0, 1, 1), noErr);
    EXPECT_EQ(GetEventListEnd(&gCurrentTrack->events, 1), 70000);
    EXPECT_EQ(NoteDuration(First()), 70000u);
}

TEST_F(EventList, CorruptEventEndsTheList)
{
    ASSERT_EQ(InsertShortEvent(0xB0, 100, 0, 1, 1), noErr);
    ASSERT_EQ(InsertShortEvent(0xB0, 500, 0, 1, 1), noErr);
    ASSERT_EQ(InsertShortEvent(0xB0, 900, 0, 1, 1), noErr);
    SeqEvent* bad = NextEventPtr(First());
    // Status 0 gives no event size, so nothing behind this event can be reached.
    bad->status = 0x00;
    gSongAlertCount = 0;
    EXPECT_EQ(GetEventListEnd(&gCurrentTrack->events, 1), 100);
    EXPECT_EQ(gSongAlertCount, 1u);
    EXPECT_STREQ(gLastSongAlert, "Internal Database BUG!");
    // Asking for the end has cut the list at the damaged event, which loses the sound event at 900
    // as well.
    EXPECT_EQ(Ticks(), (std::vector<UInt32>{100}));
}

TEST_F(EventList, ClassFilter)
{
    ASSERT_EQ(InsertShortEvent(0xB0, 10, 0, 7, 1), noErr);
    ASSERT_EQ(InsertShortEvent(0xB0, 20, 0, 10, 1), noErr);
    gViewFilterControllers[0] &= static_cast<UInt8>(~(1 << 7));
    SeqEvent* c7 = First();
    SeqEvent* c10 = NextEventPtr(c7);
    DecodeEvent(c7);
    EXPECT_FALSE(IsEventClassShown(c7));
    DecodeEvent(c10);
    EXPECT_TRUE(IsEventClassShown(c10));
    // Bit 2 governs controllers as a class: controller 10 is now hidden although its own number is
    // still shown.
    gViewFilterClasses &= static_cast<UInt16>(~(1u << 2));
    EXPECT_FALSE(IsEventClassShown(c10));
}

TEST_F(EventList, DeleteEventKeepsTheHandleSize)
{
    ASSERT_EQ(InsertShortEvent(0xB0, 10, 0, 7, 1), noErr);
    ASSERT_EQ(InsertShortEvent(0xB0, 20, 0, 8, 1), noErr);
    const UInt32 size = GetEventListSize();
    DeleteEvent(First(), gCurrentTrack->events.get());
    // Deleting moves the later events down and leaves 8 spare bytes at the end. The caller gives
    // them back with ShrinkHandle.
    EXPECT_EQ(GetEventListSize(), size);
    ShrinkHandle(gCurrentTrack->events.get(), 8);
    EXPECT_EQ(Ticks(), (std::vector<UInt32>{20}));
}

TEST(EventListCheck, ValidateRejectsDamage)
{
    // A note, a controller and the end marker.
    std::vector<UInt8> list(14 + 8 + 14, 0);
    const UInt32 t1 = 1, t2 = 2;
    std::memcpy(list.data(), &t1, 4);
    // The status byte is at offset 5 of an event. The controller starts at 14, after the note, so
    // its status is at 19.
    list[5] = 0x90;
    std::memcpy(list.data() + 14, &t2, 4);
    list[19] = 0xB0;
    EXPECT_EQ(ValidateEventList(list.data(), 36), 36u);
    // Note and controller take 22 bytes, which leaves 8 of the 30 for a marker that needs 14. A
    // rejected list gives 0, an accepted one its size.
    EXPECT_EQ(ValidateEventList(list.data(), 30), 0u);  // no room for the end marker
    std::vector<UInt8> bad = list;
    bad[19] = 0x00;  // kind 0 with a tick: no size
    EXPECT_EQ(ValidateEventList(bad.data(), 36), 0u);
    bad = list;
    bad[19] = 0x40;  // a SysEx whose size does not match
    EXPECT_EQ(ValidateEventList(bad.data(), 36), 0u);
}
