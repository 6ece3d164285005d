// The Remote Control window's editing of the shown list: inserting from the templates,
// selecting, deleting, the ranges the Controller Ranges dialog stores, the SysEx text and the
// texts of the columns that need no resources.

#include <gtest/gtest.h>

#include <vector>

#include "platform/toolbox/MacMemory.h"
#include "shell/remote/RemoteEvents.h"
#include "shell/remote/RemoteWindow.h"

namespace {

// View 1 shows the persistent list, so the window functions edit gPersistentRemoteEvents and
// TearDown can find it there. Clearing the pointer makes the next test start without a list.
class RemoteWindowTest : public ::testing::Test {
protected:
    void SetUp() override { gRemoteView = 1; }
    void TearDown() override
    {
        DisposeHandle(gPersistentRemoteEvents);
        gPersistentRemoteEvents = nullptr;
    }
    // Returns copies, so what a test holds does not change or go stale when a later insertion or
    // deletion alters the list.
    static std::vector<RemoteEvent> Shown()
    {
        Handle list = CurrentRemoteEventList();
        return std::vector<RemoteEvent>(RemoteEvents(list), RemoteEvents(list) + RemoteEventCount(list));
    }
    static std::vector<bool> Selection()
    {
        std::vector<bool> out;
        for (const RemoteEvent& e : Shown()) out.push_back((e.flags & kRemoteSelected) != 0);
        return out;
    }
};

}  // namespace

// The list grows through the rows and is not emptied between them. The new event is therefore the
// last one, and a count of one selected row also shows that the selection of the earlier rows was
// cleared.
TEST_F(RemoteWindowTest, InsertTemplates)
{
    struct Case {
        int item;
        UInt8 status, data1, data2;
        UInt16 action;
    } cases[] = {
        {1, 0x90, 60, kRemoteAny, kRemotePlayStop},          {2, 0x80, 60, kRemoteAny, kRemotePlayStop},
        {3, 0xB0, 1, kRemoteAny, kRemotePlayStop},           {5, 0xE0, kRemoteAny, kRemoteAny, kRemotePlayStop},
        {9, 0x60, kRemoteAny, kRemoteAny, kRemotePlayStop},  {11, 0x51, 7, 0, kRemoteNote},
        {26, 0x51, 16, 0, kRemoteNote},                      {28, 0x51, 18, 0, kRemoteNote},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(InsertRemoteTemplate(c.item), noErr) << c.item;
        const RemoteEvent e = Shown().back();
        EXPECT_EQ(e.status, c.status) << c.item;
        EXPECT_EQ(e.data1, c.data1) << c.item;
        EXPECT_EQ(e.data2, c.data2) << c.item;
        EXPECT_EQ(e.action, c.action) << c.item;
        // The new event alone is selected.
        const std::vector<bool> s = Selection();
        EXPECT_EQ(std::count(s.begin(), s.end(), true), 1) << c.item;
        EXPECT_TRUE(s.back());
    }
    EXPECT_EQ(InsertRemoteTemplate(8), paramErr) << "a separator inserts nothing";
    // One event per row of the table: the refused separator must not have added a record before it
    // returned its error.
    EXPECT_EQ(Shown().size(), std::size(cases));
}

TEST_F(RemoteWindowTest, SelectionDisableAndDelete)
{
    for (int i = 0; i < 5; ++i) ASSERT_EQ(InsertRemoteTemplate(1), noErr);
    // With both switches false a click replaces the selection. The second argument toggles one row
    // and leaves the others; the third extends the selection.
    SelectRemoteRow(1, false, false);
    EXPECT_EQ(Selection(), (std::vector<bool>{false, true, false, false, false}));
    SelectRemoteRow(3, true, false);
    EXPECT_EQ(Selection(), (std::vector<bool>{false, true, false, true, false}));
    // Toggling row 3 again takes it out, which leaves row 1 alone. The extension to row 4 then
    // starts from row 1 and covers rows 1 to 4.
    SelectRemoteRow(3, true, false);
    SelectRemoteRow(4, false, true);
    EXPECT_EQ(Selection(), (std::vector<bool>{false, true, true, true, true})) << "Shift extends from the nearest";
    // The result tells whether a flag changed, not whether rows are selected: the same call
    // repeated on the same selection returns false.
    EXPECT_TRUE(SetSelectedRemoteDisabled(true));
    EXPECT_FALSE(SetSelectedRemoteDisabled(true)) << "nothing more changed";
    EXPECT_EQ(Shown()[0].flags & kRemoteDisabled, 0);
    EXPECT_NE(Shown()[2].flags & kRemoteDisabled, 0);
    DeleteSelectedRemoteEvents();
    ASSERT_EQ(Shown().size(), 1u);
    SelectAllRemoteEvents();
    DeleteSelectedRemoteEvents();
    EXPECT_EQ(gPersistentRemoteEvents, nullptr) << "a list left empty goes";
}

// StoreRemoteRanges returns true in the cases where a limit had to be held back, and false for the
// untouched default choice although that also writes its ranges into the event.
TEST_F(RemoteWindowTest, ControllerRangesAreHeldToTheirLimits)
{
    RemoteEvent e{};
    e.status = 0xB0;
    e.action = kRemoteController;
    RemoteRangeChoice c;
    EXPECT_FALSE(StoreRemoteRanges(e, c));
    EXPECT_EQ(e.flags & kRemoteMapOutput, 0) << "Controller maps exactly when the ranges differ from 0..127";
    c.outMax = 200;
    // For a Controller event the choice's own map switch does not decide. It stays false below,
    // yet an output maximum of 100 sets the map flag because the range is no longer 0..127. The
    // 200 before it was held to 127.
    c.map = false;
    EXPECT_TRUE(StoreRemoteRanges(e, c));
    EXPECT_EQ(e.outMax, 127);
    c.outMax = 100;
    StoreRemoteRanges(e, c);
    EXPECT_NE(e.flags & kRemoteMapOutput, 0);
    RemoteEvent bend{};
    bend.status = 0xE0;
    bend.action = kRemotePitchBend;
    // A fresh choice for each event keeps the limits and switches of the previous one from
    // carrying over.
    c = RemoteRangeChoice{};
    c.inMin = -9000, c.inMax = 9000, c.outMin = -9000, c.outMax = 100;
    EXPECT_TRUE(StoreRemoteRanges(bend, c));
    EXPECT_EQ(bend.inMin, -8192);
    EXPECT_EQ(bend.inMax, 8191);
    EXPECT_EQ(bend.outMin, -8192);
    RemoteEvent step{};
    step.status = 0xB0;
    step.action = kRemoteSelectTrackStep;
    c = RemoteRangeChoice{};
    c.relative = true;
    // A track step reaches at most 98 either way, the distance between the first and the last of
    // 99 tracks, so -99 and 99 are each brought in by one. The input -64..63 fits a relative
    // controller and stays.
    c.inMin = -64, c.inMax = 63, c.outMin = -99, c.outMax = 99;
    EXPECT_TRUE(StoreRemoteRanges(step, c));
    EXPECT_EQ(step.outMin, -98);
    EXPECT_EQ(step.outMax, 98);
    EXPECT_NE(step.flags & kRemoteRelative, 0);
}

// The letters VV mark where the message carries its value: the byte is stored as 0 and its index
// returned, here 2. Upper and lower case are both read. The error position counts characters, not
// bytes: the G of "F0 4G F7" is at 4 and the second VV at 6. A single digit at the end is refused
// as well.
TEST_F(RemoteWindowTest, SysExText)
{
    std::vector<UInt8> bytes;
    int position = 0;
    size_t errorAt = 0;
    ASSERT_TRUE(ParseRemoteSysEx("F0 43 vv 10 f7", &bytes, &position, &errorAt));
    EXPECT_EQ(bytes, (std::vector<UInt8>{0xF0, 0x43, 0x00, 0x10, 0xF7}));
    EXPECT_EQ(position, 2);
    EXPECT_FALSE(ParseRemoteSysEx("F0 4G F7", &bytes, &position, &errorAt));
    EXPECT_EQ(errorAt, 4u);
    EXPECT_FALSE(ParseRemoteSysEx("F0 VV VV", &bytes, &position, &errorAt)) << "one data value";
    EXPECT_EQ(errorAt, 6u);
    EXPECT_FALSE(ParseRemoteSysEx("F0 4", &bytes, &position, &errorAt));
}

TEST_F(RemoteWindowTest, ColumnTexts)
{
    RemoteEvent e{};
    e.status = 0x90;
    // Bit 0 is Shift and bit n is option n, so bits 0, 2 and 5 read "Shift,2,5", with the mode
    // appended. Mode 17 has its own word instead of a number.
    e.conditions = 1 | (1u << 2) | (1u << 5);
    e.mode = 3;
    EXPECT_EQ(RemoteModifiersText(e), "Shift,2,5,Mode3");
    e.conditions = 0;
    e.mode = 17;
    EXPECT_EQ(RemoteModifiersText(e), "Play");
    e.action = kRemoteMute;
    e.inMin = 0, e.inMax = 127, e.outMin = 0, e.outMax = 127;
    EXPECT_EQ(RemoteRangeText(e), "0-127 Toggles");
    e.action = kRemoteSelectTrack;
    // Tracks are stored from 0 but shown from 1, so the output range 0..98 reads 1-99 while the
    // input range is shown as stored.
    e.outMin = 0, e.outMax = 98;
    EXPECT_EQ(RemoteRangeText(e), "0-127 1-99");
    e.action = kRemoteStop;
    EXPECT_EQ(RemoteRectangleText(e), "None");
    e.rectX = 1, e.rectY = 2, e.rectWidth = 30, e.rectHeight = 4;
    EXPECT_EQ(RemoteRectangleText(e), "R=1,2,30,4");
    // The rectangle set above is still in the record, so the empty text comes from the action and
    // not from missing numbers.
    e.action = kRemoteNote;
    EXPECT_EQ(RemoteRectangleText(e), "") << "Note events have no rectangle";
}
