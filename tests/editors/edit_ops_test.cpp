// The edit engines and commands on small event lists: clears with the note-edge rules, Insert
// and Delete Time, lane clears, Copy, Cut, Paste and Duplicate; every undoable edit's undo
// gives back the list byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "editors/edit_services.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EventClipboard.h"
#include "editors/sequence/RangeEngines.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/ToolboxTesting.h"
#include "midi/MixerChannels.h"
#include "plugins/PluginChains.h"
#include "songdb/Conductor.h"
#include "songdb/MixerTable.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"
#include "tests/songdb/song_builder.h"

namespace {

// The reduced form in which the tests compare events. The status has its channel bits masked off,
// and velocity and flags are left out, so two lists equal as Ev may still differ in those; tests
// that care compare Bytes or read the raw event.
struct Ev {
    SInt32 tick;
    UInt8 status;  // 0x90 note, 0xB0 controller ...
    UInt8 data1;
    UInt32 duration;  // notes
    bool operator==(const Ev& o) const
    {
        return tick == o.tick && status == o.status && data1 == o.data1 && duration == o.duration;
    }
};

// Lists are compared as text so that a failed check prints both of them in full. N(100, 400) shows
// as "(100 144 60 400)", the status being in decimal.
std::string Show(const std::vector<Ev>& v)
{
    std::string s;
    for (const Ev& e : v)
        s += "(" + std::to_string(e.tick) + " " + std::to_string(e.status) + " " + std::to_string(e.data1) + " " +
             std::to_string(e.duration) + ")";
    return s;
}

// Copies the whole handle, end marker and flags included, so a comparison catches differences that
// Ev hides. A track number with no record, or a record with no list, gives an empty vector.
std::vector<UInt8> Bytes(unsigned track = 0)
{
    TrackRecord* t = GetTrackRecordByNumber(static_cast<UInt16>(track));
    if (!t || !t->events.get()) return {};
    const auto* p = reinterpret_cast<const UInt8*>(*t->events.get());
    return std::vector<UInt8>(p, p + GetHandleSize(t->events.get()));
}

// Decodes a copy of the list by stepping from event to event with EventSize. The walk ends at the
// event with tick 0, which marks the end, or when fewer than kEndMarkerSize bytes remain.
std::vector<Ev> Events(unsigned track = 0)
{
    std::vector<Ev> out;
    const std::vector<UInt8> b = Bytes(track);
    for (size_t at = 0; at + kEndMarkerSize <= b.size();) {
        const auto* e = reinterpret_cast<const SeqEvent*>(b.data() + at);
        if (e->tick == 0) break;
        const bool note = (e->status & 0xF0) == 0x90;
        // The length is read from notes alone; other kinds get 0, which matches what C() builds.
        out.push_back({SInt32(e->tick), static_cast<UInt8>(e->status & 0xF0), e->data[0], note ? NoteDuration(e) : 0});
        at += EventSize(e);
    }
    return out;
}

// Inserts into the current track on channel 0, with velocity 100 for notes and 64 as the second
// data byte of the rest. The selecting pass then covers the whole list, so events put there by an
// earlier call become selected as well. A failed ASSERT leaves this helper but not the test that
// called it.
void Put(const std::vector<Ev>& events, bool selected = true)
{
    for (const Ev& e : events) {
        if (e.status == 0x90)
            ASSERT_EQ(InsertNote(e.tick, 0, e.data1, 100, e.duration), noErr);
        else
            ASSERT_EQ(InsertShortEvent(e.status, e.tick, 0, e.data1, 64), noErr);
    }
    if (!selected) return;
    Handle h = gCurrentTrack->events.get();
    for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
        auto* e = reinterpret_cast<SeqEvent*>(*h + at);
        if (e->tick == 0) break;
        // Setting a flag in place changes no sizes, so the walk can go on from the same handle.
        e->flags |= kEventSelected;
        at += EventSize(e);
    }
}

class EditOps : public testing::Test {
protected:
    // Some tests with a loop call this directly for a fresh song and undo ring in each round, so
    // it has to reset all the global state the edits depend on and not count on a new fixture.
    void SetUp() override
    {
        ResetSongForTest();
        gUndoLevels = 16;
        SetUndoLevels(16);
        ResetUndoTask();
        SelectTrackRecord(0);
        ClearTrackSelection();
        gTrackSelection.first = gTrackSelection.last = 0;
        // The bounds are set by hand to 0..0 first, then track 0 is added as a member; commands
        // that work on a track selection need both.
        TrackSetAdd(gTrackSelection, 0);
        gEditOptionBits = 0;
        gSelectionLowKey = 0;
        gSelectionHighKey = 127;
        // With this filter an edit takes events that carry the selected flag, which is why Put
        // sets it unless told otherwise.
        gEditEventFilter = IsEventSelectedEditable;
        gEventClipboard = EventClipboard{};
    }
    void TearDown() override { DisposeUndoRing(); }
    // Makes section 0, the current track's record and edit track 0 current again. The tests call
    // it after a menu command, before they look at gCurrentTrack or the lists.
    static void Current()
    {
        SelectSection(0);
        ReselectCurrentTrack();
        SelectEditTrack(0);
    }
};

// Shorthand for a note, with key 60 unless given, and below it for a controller event, number 7
// unless given.
const Ev N(SInt32 tick, UInt32 duration, UInt8 key = 60) { return Ev{tick, 0x90, key, duration}; }
const Ev C(SInt32 tick, UInt8 number = 7) { return Ev{tick, 0xB0, number, 0}; }

}  // namespace

// Runs the three range engines directly, without the menu commands and therefore without undo,
// against the selection 200 to 400.
TEST_F(EditOps, RangeEnginesFollowTheNoteEdgeRules)
{
    enum Op { kClear, kDeleteTime, kInsertTime };
    struct Case {
        const char* name;
        Op op;
        bool onlyInSelection;
        std::vector<Ev> before;
        std::vector<Ev> after;
    };
    // N(100, 400) sounds from 100 to 500. Clearing 200 to 400 leaves 100 to 200 and 400 to 500,
    // two notes of 100. Deleting the time closes the gap, so the parts join to one note of 200.
    // Inserting 200 ticks at 200 leaves 100 ticks in front and moves the other 300 to tick 400. An
    // event exactly on the start moves with inserted time: C(200) goes to 400.
    const std::vector<Case> cases = {
        {"a note across the selection is split", kClear, false, {N(100, 400)}, {N(100, 100), N(400, 100)}},
        {"in selection only leaves a note from before", kClear, true, {N(100, 400)}, {N(100, 400)}},
        {"delete time joins the note's two parts", kDeleteTime, false, {N(100, 400)}, {N(100, 200)}},
        {"insert time splits the note at the start", kInsertTime, false, {N(100, 400)}, {N(100, 100), N(400, 300)}},
        {"a note inside goes, one reaching past the end keeps its tail", kClear, false,
         {N(250, 50), N(350, 100, 62), C(300), C(450)}, {N(400, 50, 62), C(450)}},
        {"a note ending inside the selection is trimmed to its start", kClear, false, {N(150, 100)}, {N(150, 50)}},
        {"later events close the gap", kDeleteTime, false, {N(250, 50), N(600, 10), C(450)},
         {C(250), N(400, 10)}},
        {"later events make room", kInsertTime, false, {N(150, 10), C(200), N(450, 10)},
         {N(150, 10), C(400), N(650, 10)}},
    };
    for (const Case& c : cases) {
        // The reset throws away the previous case's song, so the track record has to be selected
        // again before Put can insert into it.
        ResetSongForTest();
        SelectTrackRecord(0);
        gEditOptionBits = c.onlyInSelection ? kEditInSelectionOnly : 0;
        Put(c.before);
        SetTimeSelection(200, 400);
        switch (c.op) {
        case kClear: ASSERT_EQ(ClearSelectionInTrack(0), noErr) << c.name; break;
        case kDeleteTime: ASSERT_EQ(DeleteTimeInTrack(), noErr) << c.name; break;
        case kInsertTime: ASSERT_EQ(InsertTimeInTrack(200), noErr) << c.name; break;
        }
        EXPECT_EQ(Show(Events()), Show(c.after)) << c.name;
    }
}

TEST_F(EditOps, OnlyAcceptedEventsAreCleared)
{
    // The events go in without the selected flag, so the fixture's filter refuses them although
    // both lie inside the time range.
    Put({N(250, 10), C(300)}, false);
    SetTimeSelection(200, 400);
    ASSERT_EQ(ClearSelectionInTrack(0), noErr);
    EXPECT_EQ(Events().size(), 2u) << "unselected events stay";
    // Locked (bit 2) events never move with inserted time, and the list stays in time order.
    Handle h = gCurrentTrack->events.get();
    reinterpret_cast<SeqEvent*>(*h)->flags |= 0x04;
    // Time goes in at the selection's start, 200. The controller moves from 300 to 400 although it
    // is not selected and the filter still asks for selected events, while the locked note stays
    // at 250.
    ASSERT_EQ(InsertTimeInTrack(100), noErr);
    EXPECT_EQ(Show(Events()), Show({N(250, 10), C(400)}));
    gEditEventFilter = IsEventEditable;
    // Now the insertion point lies before both events: the locked note still keeps its tick, and
    // the controller goes from 400 to 1400.
    SetTimeSelection(1, 1000);
    ASSERT_EQ(InsertTimeInTrack(1000), noErr);
    EXPECT_EQ(Show(Events()), Show({N(250, 10), C(1400)}));
}

TEST_F(EditOps, LaneClearsTakeOnlyTheirLanesData)
{
    // One event for each lane concerned, plus a controller with another number; the last entry is
    // a pitch bend.
    Put({N(250, 10), C(260, 7), C(270, 10), {280, 0xE0, 0, 0}});
    SetTimeSelection(200, 400);
    // Lane kind 1 is a controller lane and the second argument its number, so controller 10 at 270
    // stays while controller 7 at 260 goes.
    ASSERT_EQ(ClearLaneRange(1, 7), noErr);
    EXPECT_EQ(Show(Events()), Show({N(250, 10), C(270, 10), {280, 0xE0, 0, 0}}));
    // Lane kind 0 takes the pitch bend and needs no number.
    ASSERT_EQ(ClearLaneRange(0, 0), noErr);
    EXPECT_EQ(Show(Events()), Show({N(250, 10), C(270, 10)}));
    // The Average Velocity lane sets velocities to 64 and removes nothing.
    ASSERT_EQ(ClearLaneRange(2, 0), noErr);
    ASSERT_EQ(Events().size(), 2u);
    // Velocity is not part of Ev, so it is read from the raw event. Put wrote 100, so 64 can only
    // come from the lane clear.
    EXPECT_EQ(reinterpret_cast<SeqEvent*>(*gCurrentTrack->events.get())->data[1], 64);
}

TEST_F(EditOps, LaneValuesBecomeTemposInRange)
{
    // The 14-bit lane range maps onto tempos up to 2400, with 8192 landing in the middle at 1200.
    // Small values are held at the floor: 0 and 100 both give 120. The value 16384, one past the
    // lane's top, still gives 2400.
    const std::pair<SInt32, SInt32> cases[] = {{16383, 2400}, {0, 120}, {8192, 1200}, {16384, 2400}, {100, 120}};
    for (auto [value, tempo] : cases) EXPECT_EQ(LaneValueToTempo(value), tempo) << value;
}

TEST_F(EditOps, NoteLengthsStayWithinTwentyFourBits)
{
    SeqEvent e{};
    e.status = 0x90;
    // Zero and negative lengths become 1, so no note ends up without a length. 70000 needs more
    // than 16 bits and shows that the third byte is stored; 1 << 25 is held at 0xFFFFFF instead of
    // wrapping round to 0.
    const std::pair<SInt64, UInt32> cases[] = {{0, 1}, {-5, 1}, {96, 96}, {70000, 70000}, {1 << 25, 0xFFFFFF}};
    for (auto [asked, kept] : cases) {
        WriteNoteDuration(&e, asked);
        EXPECT_EQ(NoteDuration(&e), kept) << asked;
    }
}

TEST_F(EditOps, CopyTakesTheSelectionsPartOfSoundingNotes)
{
    struct Case {
        bool onlyInSelection;
        std::vector<Ev> before;
        std::vector<Ev> copied;
    };
    // The selection is 200 to 400 and its end is exclusive, so C(400) is not copied. A note from
    // 100 to 500 is cut to N(200, 200), and N(250, 500) is cut at 400 to a length of 150. With the
    // in-selection option a note that starts before the range is left out, and one that starts
    // inside keeps its full 500.
    const Case cases[] = {
        {false, {N(100, 400)}, {N(200, 200)}},
        {true, {N(100, 400)}, {}},
        {false, {N(250, 500), C(300), C(400)}, {N(250, 150), C(300)}},
        {true, {N(250, 500), C(300)}, {N(250, 500), C(300)}},
    };
    for (const Case& c : cases) {
        ResetSongForTest();
        SelectTrackRecord(0);
        gEditOptionBits = c.onlyInSelection ? kEditInSelectionOnly : 0;
        Put(c.before);
        SetTimeSelection(200, 400);
        EventClipboard clip;
        const bool copied = CopySelectionInto(&clip);
        // The copy succeeds even in the second case, where the single track's content holds no
        // events.
        ASSERT_TRUE(copied);
        ASSERT_EQ(clip.content.size(), 1u);
        std::vector<Ev> got;
        // Clipboard events are packed without an end marker, so the walk runs to the end of the
        // vector. Their ticks are still those of the song; clip.start is what a paste needs to
        // rebase them.
        for (size_t at = 0; at < clip.content[0].events.size();) {
            const auto* e = reinterpret_cast<const SeqEvent*>(clip.content[0].events.data() + at);
            const bool note = (e->status & 0xF0) == 0x90;
            got.push_back({SInt32(e->tick), static_cast<UInt8>(e->status & 0xF0), e->data[0], note ? NoteDuration(e) : 0});
            at += EventSize(e);
        }
        EXPECT_EQ(Show(got), Show(c.copied)) << c.onlyInSelection;
        EXPECT_EQ(clip.start, 200);
        EXPECT_EQ(clip.end, 400);
    }
}

TEST_F(EditOps, PasteRebasesAtTheSelectionAndReplacesTheRange)
{
    Put({N(100, 50), N(1000, 50, 70)});
    // The copied range is 150 long and begins 50 ticks before the note; that leading gap is part
    // of the copy.
    SetTimeSelection(50, 200);
    DoEditMenuCommand(5);  // Copy
    ASSERT_TRUE(gEventClipboard.valid);
    Current();
    SetTimeSelectionToPoint(960);
    DoEditMenuCommand(7);  // Paste: the note 1000 lies in the pasted range and goes
    Current();
    // The shift is 960 - 50 = 910, so the note from 100 lands on 1010. The selection becomes a
    // point at 1110, the end of the pasted range, so another paste would continue from there.
    EXPECT_EQ(Show(Events()), Show({N(100, 50), N(1010, 50)}));
    EXPECT_EQ(SInt32(gSelectionStart.tick), 960 + 150);
    EXPECT_EQ(SInt32(gSelectionEnd.tick), 960 + 150);
    // Merge Data keeps what is there.
    Put({N(2010, 5, 40)}, false);
    SetTimeSelectionToPoint(1960);
    DoEditMenuCommand(19);
    Current();
    // 1960 + 50 puts the merged note on 2010, the tick of a note already there. Both stay, with
    // the existing one first.
    EXPECT_EQ(Show(Events()), Show({N(100, 50), N(1010, 50), N(2010, 5, 40), N(2010, 50)}));
}

TEST_F(EditOps, DuplicateFollowsTheSelectionAndKeepsTheClipboard)
{
    Put({N(480, 100)});
    // This range holds no note, so the clipboard content differs from what Duplicate copies, and a
    // Duplicate that left its own copy behind would be noticed.
    SetTimeSelection(1, 40);
    DoEditMenuCommand(5);
    const std::vector<UInt8> clip = gEventClipboard.content.at(0).events;
    Current();
    SetTimeSelection(480, 960);
    DoEditMenuCommand(6);
    Current();
    // The copy starts where the selection ended, 960, and the selection moves on by its own length
    // of 480 to 960..1440, ready for a further Duplicate.
    EXPECT_EQ(Show(Events()), Show({N(480, 100), N(960, 100)}));
    EXPECT_EQ(SInt32(gSelectionStart.tick), 960);
    EXPECT_EQ(SInt32(gSelectionEnd.tick), 1440);
    EXPECT_EQ(gEventClipboard.content.at(0).events, clip);
}

TEST_F(EditOps, EveryEditUndoesByteForByte)
{
    struct Case {
        const char* name;
        SInt16 item;  // Edit menu item
        SInt32 start, end;
    };
    // The paste commands get a point at 900 and the others the range 200 to 400. The numbers are
    // items of the Edit menu, and item 1 is Undo.
    const Case cases[] = {
        {"Cut", 4, 200, 400}, {"Clear", 8, 200, 400}, {"Paste", 7, 900, 900}, {"Merge Data", 19, 900, 900},
        {"Duplicate", 6, 200, 400}, {"Delete Time", 23, 200, 400}, {"Insert Time", 24, 200, 400},
    };
    for (const Case& c : cases) {
        SetUp();
        Put({N(100, 400), N(250, 20, 64), C(300), N(700, 10)});
        SetTimeSelection(200, 400);
        // Copied in each round, so that Paste and Merge Data have something to insert; the bytes
        // to return to are taken after it.
        DoEditMenuCommand(5);
        Current();
        const std::vector<UInt8> before = Bytes();
        SetTimeSelection(c.start, c.end);
        DoEditMenuCommand(c.item);
        Current();
        // Without this check an edit that did nothing would pass the undo comparison below.
        ASSERT_NE(Bytes(), before) << c.name;
        ASSERT_TRUE(CanUndo()) << c.name;
        DoEditMenuCommand(1);
        Current();
        EXPECT_EQ(Bytes(), before) << c.name;
        DisposeUndoRing();
    }
}

TEST_F(EditOps, ClearWithoutItsUndoRecordChangesNothing)
{
    Put({N(250, 10)});
    // A list too large to snapshot in the memory left.
    SetHandleSize(gCurrentTrack->events.get(), 300000);
    // The note fills the first 14 bytes. Zeroing the next 14 puts a tick of 0 right behind it, so
    // walks of the list stop there and the rest of the 300000 bytes is just bulk.
    std::memset(*gCurrentTrack->events.get() + 14, 0, 14);
    const std::vector<UInt8> before = Bytes();
    SetTimeSelection(200, 400);
    // 150000 bytes cannot hold a snapshot of a 300000-byte list, so Clear and then Cut must give
    // up before they touch the track.
    ToolboxTestSetFreeMemory(150000);
    DoEditMenuCommand(8);
    DoEditMenuCommand(4);
    // The memory limit is global state, so it is taken off again before the check and before other
    // tests run.
    ToolboxTestSetFreeMemory(-1);
    Current();
    EXPECT_EQ(Bytes(), before);
}

TEST_F(EditOps, CutEmptiesTheNameOfATrackItEmptiesClearKeepsIt)
{
    for (SInt16 item : {SInt16(4), SInt16(8)}) {
        SetUp();
        Put({N(250, 10)});
        // The name is a Pascal string with its length in front. The literal is in two pieces
        // because in "\x04Bass" the letters B and a would be read as further hex digits of the
        // escape.
        SetTrackRecordName(gCurrentTrack, reinterpret_cast<const unsigned char*>("\x04" "Bass"));
        SetTimeSelection(200, 400);
        DoEditMenuCommand(item);
        Current();
        EXPECT_TRUE(Events().empty());
        // Both commands empty the list; the name must survive item 8, Clear, and be gone after
        // item 4, Cut.
        EXPECT_EQ(GetTrackNameLength() != 0, item == 8) << item;
        DisposeUndoRing();
    }
}

TEST_F(EditOps, DamagedListsAreLeftAlone)
{
    Put({N(250, 10), N(260, 10)});
    // The second event claims a kind without a size.
    (*gCurrentTrack->events.get())[14 + 5] = 0x00;
    // The first note takes 14 bytes and the status byte sits 5 bytes into an event, so the byte
    // changed is the second event's status.
    const std::vector<UInt8> before = Bytes();
    SetTimeSelection(200, 400);
    // The first note is sound and in range, yet it must stay too: damage further on in the list
    // makes the engines refuse the whole edit, leaving no half-done change.
    EXPECT_EQ(ClearSelectionInTrack(0), paramErr);
    EXPECT_EQ(InsertTimeInTrack(50), paramErr);
    EXPECT_EQ(DeleteEventsInRange(1, 1000, AcceptAnyEvent), paramErr);
    EventClipboard clip;
    EXPECT_FALSE(CopySelectionInto(&clip));
    EXPECT_EQ(Bytes(), before);
}

TEST_F(EditOps, EmptySelectionEditsNothing)
{
    Put({N(250, 10)});
    const std::vector<UInt8> before = Bytes();
    SetTimeSelectionToPoint(250);
    // Cut, Clear, Duplicate, Delete Time and Insert Time all take their extent from the selection,
    // which has length 0 here. They must not leave an undo record that would undo nothing.
    for (SInt16 item : {SInt16(4), SInt16(8), SInt16(6), SInt16(23), SInt16(24)}) DoEditMenuCommand(item);
    Current();
    EXPECT_EQ(Bytes(), before);
    EXPECT_FALSE(CanUndo());
}

TEST_F(EditOps, TrackSetsKeepTheirBounds)
{
    // Track numbers end at 98, so the asked-for 120 is cut down to it.
    SelectTrackRange(5, 120);
    EXPECT_EQ(gTrackSelection.first, 5);
    EXPECT_EQ(gTrackSelection.last, 98);
    EXPECT_TRUE(IsTrackNumberInSelection(98));
    EXPECT_FALSE(IsTrackNumberInSelection(99));
    TrackSet empty{};
    empty.first = 7;
    empty.last = 9;
    // The set has bounds but no members; recomputing drops the stale 7 and 9 to 0.
    RecomputeTrackSetBounds(empty);
    EXPECT_EQ(empty.first, 0);
    EXPECT_EQ(empty.last, 0);
    // The larger number goes in first. The 0..0 of an empty set must not count as a member, or
    // first would stay 0 instead of ending at 3.
    ToggleTrackInSet(empty, 12);
    ToggleTrackInSet(empty, 3);
    EXPECT_EQ(empty.first, 3);
    EXPECT_EQ(empty.last, 12);
}

TEST_F(EditOps, ShiftAndTransposeMoveTheSelectionAndUndo)
{
    Put({N(250, 10), N(300, 10, 64), N(900, 10, 70)});
    const std::vector<UInt8> before = Bytes();
    SetTimeSelection(200, 400);
    // Notes 250 and 300 move by 25; 900 lies outside the range and stays. The selection moves
    // along to 225..425, so the Transpose that follows works on the same two notes.
    DoOptionsMenuCommand(kOptionsShiftEntry, 25);
    Current();
    EXPECT_EQ(Show(Events()), Show({N(275, 10), N(325, 10, 64), N(900, 10, 70)}));
    EXPECT_EQ(SInt32(gSelectionStart.tick), 225);
    EXPECT_EQ(SInt32(gSelectionEnd.tick), 425);
    DoOptionsMenuCommand(kOptionsTransposeEntry, -2);
    Current();
    EXPECT_EQ(Show(Events()), Show({N(275, 10, 58), N(325, 10, 62), N(900, 10, 70)}));
    // Shift and Transpose each made an undo record of their own, so two undos are needed to get
    // back to the first bytes.
    DoEditMenuCommand(1);
    DoEditMenuCommand(1);
    Current();
    EXPECT_EQ(Bytes(), before);
}

TEST_F(EditOps, StepsToTheAdjacentNoteRoundTheList)
{
    Put({N(100, 10), C(150), N(200, 10, 62), N(300, 10, 64)}, false);
    // Collects the ticks of the flagged events. The notes were put in unselected, so the flags
    // found are those the steps have set.
    auto selectedTicks = [] {
        std::vector<SInt32> out;
        Handle h = gCurrentTrack->events.get();
        for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
            const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
            if (e->tick == 0) break;
            if (e->flags & kEventSelected) out.push_back(SInt32(e->tick));
            at += EventSize(e);
        }
        return out;
    };
    SetTimeSelectionToPoint(1);
    ASSERT_TRUE(StepToAdjacentNote(1, false));
    EXPECT_EQ(selectedTicks(), std::vector<SInt32>{100});
    EXPECT_EQ(SInt32(gSelectionStart.tick), 100);
    ASSERT_TRUE(StepToAdjacentNote(1, false));  // the controller between is passed over
    EXPECT_EQ(selectedTicks(), std::vector<SInt32>{200});
    ASSERT_TRUE(StepToAdjacentNote(1, true));  // extending keeps the first
    EXPECT_EQ(selectedTicks(), (std::vector<SInt32>{200, 300}));
    SetTimeSelectionToPoint(300);
    ASSERT_TRUE(StepToAdjacentNote(1, false));  // from the last note round to the first
    EXPECT_EQ(selectedTicks(), std::vector<SInt32>{100});
    // Backwards from the first note, at 100, the step goes round to the last one, at 300.
    ASSERT_TRUE(StepToAdjacentNote(-1, false));
    EXPECT_EQ(selectedTicks(), std::vector<SInt32>{300});
}

namespace {

// Three tracks, 0 "Bass", 1 "Lead" and 2 "Pads", each with its own notes; the selection covers
// the whole section.
void MakeThreeTracks()
{
    const char* const names[] = {"\x04" "Bass", "\x04" "Lead", "\x04" "Pads"};
    // The number is selected twice: first so that EnsureTrackRecord makes a record for it, then,
    // once the number map is rebuilt, so that gCurrentTrack is that record. The ASSERT on the
    // number guards this order, since the name, channel and notes below all go to gCurrentTrack.
    for (unsigned n = 0; n < 3; ++n) {
        SelectTrackNumber(n);
        ASSERT_TRUE(EnsureTrackRecord());
        RebuildTrackNumberMap();
        SelectTrackNumber(n);
        ASSERT_EQ(gCurrentTrack->number, n);
        SetTrackRecordName(gCurrentTrack, reinterpret_cast<const unsigned char*>(names[n]));
        gCurrentTrack->midiChannel = static_cast<UInt8>(n + 1);
        // Ticks and keys differ by track, so a merged or pasted event shows where it came from:
        // track 2 has N(120, 50, 62) and N(1002, 20, 72).
        Put({N(100 + 10 * SInt32(n), 50, UInt8(60 + n)), N(1000 + SInt32(n), 20, UInt8(70 + n))});
    }
    SetTimeSelection(1, 2000);
}

// Replaces the track selection; an empty list selects nothing. The bounds are recomputed after the
// members are in.
void SelectTracks(std::initializer_list<unsigned> numbers)
{
    ClearTrackSelection();
    for (unsigned n : numbers) TrackSetAdd(gTrackSelection, n);
    RecomputeTrackSetBounds(gTrackSelection);
}

// Names are 32 characters padded with blanks and have no terminator. A blank name gives an empty
// string, because npos + 1 is 0; "(none)" stands for a missing record.
std::string TrackName(unsigned number)
{
    const TrackRecord* t = GetTrackRecordByNumber(static_cast<UInt16>(number));
    if (!t) return "(none)";
    std::string s(t->name, 32);
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

}  // namespace

TEST_F(EditOps, DeleteTracksRemovesTheSelectedOnesAndUndoBringsThemBack)
{
    MakeThreeTracks();
    const std::vector<UInt8> bytes[] = {Bytes(0), Bytes(1), Bytes(2)};
    const UInt16 count = gCurrentSection->trackCount;
    SelectTracks({0, 2});
    DoEditMenuCommand(9);
    Current();
    // The section has two records fewer, but numbers do not close up: looking up 0 and 2 finds
    // nothing, and "Lead" is still number 1.
    EXPECT_EQ(gCurrentSection->trackCount, count - 2);
    EXPECT_EQ(TrackName(0), "(none)");
    EXPECT_EQ(TrackName(2), "(none)");
    EXPECT_EQ(TrackName(1), "Lead") << "the track between keeps its number";
    EXPECT_EQ(Bytes(1), bytes[1]);
    ASSERT_TRUE(CanUndo());
    DoEditMenuCommand(1);
    Current();
    EXPECT_EQ(gCurrentSection->trackCount, count);
    for (unsigned n = 0; n < 3; ++n) EXPECT_EQ(Bytes(n), bytes[n]) << n;
    EXPECT_EQ(TrackName(0), "Bass");
    EXPECT_EQ(TrackName(2), "Pads");
    // With no track selected nothing is deleted and no undo record is made.
    DisposeUndoRing();
    ClearTrackSelection();
    DoEditMenuCommand(9);
    Current();
    EXPECT_EQ(gCurrentSection->trackCount, count);
    EXPECT_FALSE(CanUndo());
}

TEST_F(EditOps, MergeTracksToNewGathersTheSelectedTracksIntoTheFirstFreeOne)
{
    MakeThreeTracks();
    // Track 1 removed, so its number is the first free one.
    SelectTracks({1});
    DoEditMenuCommand(9);
    DisposeUndoRing();
    Current();
    const std::vector<UInt8> sources[] = {Bytes(0), Bytes(2)};
    SetTimeSelection(1, 1500);
    DoEditMenuCommand(5);  // the user's clipboard: the selected track 1 is gone, so nothing
    SelectTracks({0});
    DoEditMenuCommand(5);
    const std::vector<UInt8> userClip = gEventClipboard.content.at(0).events;
    Current();
    SelectTracks({0, 2});
    SetTimeSelection(1, 1005);  // the note at 1002 of track 2 ends after the selection: cut there
    DoEditMenuCommand(20);
    EXPECT_EQ(gCurrentTrackNumber, 1u) << "the new track is the current one";
    Current();
    // The sources' notes are interleaved by tick. The range ends at 1005, so the note at 1000 is
    // cut from 20 to 5 and the one at 1002 from 20 to 3.
    EXPECT_EQ(Show(Events(1)), Show({N(100, 50, 60), N(120, 50, 62), N(1000, 5, 70), N(1002, 3, 72)}));
    EXPECT_EQ(TrackName(1), "Bass") << "the new track takes the first source track's settings";
    EXPECT_EQ(GetTrackRecordByNumber(1)->midiChannel, 1);
    EXPECT_EQ(Bytes(0), sources[0]) << "the sources are left as they were";
    EXPECT_EQ(Bytes(2), sources[1]);
    EXPECT_EQ(gTrackSelection.first, 1);
    EXPECT_EQ(gTrackSelection.last, 1);
    EXPECT_TRUE(IsTrackNumberInSelection(1));
    EXPECT_FALSE(IsTrackNumberInSelection(0));
    EXPECT_EQ(gEventClipboard.content.at(0).events, userClip) << "the user's clipboard survives";
    ASSERT_TRUE(CanUndo());
    DoEditMenuCommand(1);
    Current();
    EXPECT_EQ(TrackName(1), "(none)") << "undo takes the new track away";
    EXPECT_EQ(Bytes(0), sources[0]);
    EXPECT_EQ(Bytes(2), sources[1]);
}

TEST_F(EditOps, WholeTracksPastedInTheTracksWindowReplaceTheirDestinations)
{
    MakeThreeTracks();
    RecalcSectionLength();
    // At least 2000, and longer if the section is, because the clipboard has to span the whole
    // section to count as whole tracks.
    const SInt32 whole = std::max<SInt32>(SInt32(gCurrentSection->lengthTicks), 2000);
    const std::vector<Ev> bass = Events(0);
    const std::vector<UInt8> pads = Bytes(2);
    SelectTracks({0});
    SetTimeSelection(1, whole);
    DoEditMenuCommand(5);
    ASSERT_TRUE(ClipboardCoversWholeTracks(gEventClipboard));
    struct Case {
        UInt32 target;
        std::string name;
        UInt8 channel;
        std::vector<Ev> events;
    };
    // In the sequence window the paste replaces the range only and the track keeps its own
    // settings; in the Tracks window the track becomes the copied one.
    const Case cases[] = {{kTargetSequence, "Pads", 3, bass}, {kTargetTracks, "Bass", 1, bass}};
    for (const Case& c : cases) {
        Current();
        SelectTracks({2});
        SetTimeSelection(1, whole);
        gEditTarget = c.target;
        PasteClipboard(false);
        Current();
        EXPECT_EQ(TrackName(2), c.name) << c.target;
        EXPECT_EQ(GetTrackRecordByNumber(2)->midiChannel, c.channel) << c.target;
        EXPECT_EQ(Show(Events(2)), Show(c.events)) << c.target;
        // Undo puts "Pads" back with its notes and name, so the second case starts from the same
        // destination as the first.
        UndoCommand();
        Current();
        EXPECT_EQ(Bytes(2), pads) << c.target;
        EXPECT_EQ(TrackName(2), "Pads") << c.target;
    }
    // A clipboard of part of the section pastes into the track as usual.
    SelectTracks({0});
    SetTimeSelection(50, 500);
    DoEditMenuCommand(5);
    EXPECT_FALSE(ClipboardCoversWholeTracks(gEventClipboard));
}

TEST_F(EditOps, PastedSubSectionPlaysMustNameASubSectionOfTheirTrack)
{
    // Track 0 plays its sub-section 0 at 300; the copy goes to track 1, which has none.
    MakeThreeTracks();
    SelectEditTrack(0);
    Put({N(300, 100, 61)});
    Handle h = gCurrentTrack->events.get();
    for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
        auto* e = reinterpret_cast<SeqEvent*>(*h + at);
        if (e->tick == 0) break;
        if (e->tick == 300) {
            e->status = 0x50;
            const UInt16 reference = 0;  // sub-section 0
            std::memcpy(&e->data[0], &reference, 2);
        }
        // The step uses the size of the event as it now stands, so the walk relies on a 0x50 event
        // taking as many bytes as the note it was made from.
        at += EventSize(e);
    }
    SelectTracks({0});
    SetTimeSelection(1, 2000);
    DoEditMenuCommand(5);
    Current();
    SelectTracks({1});
    SetTimeSelection(1, 2000);
    gEditTarget = kTargetSequence;
    PasteClipboard(false);
    Current();
    // The notes arrive; the play of a sub-section track 1 does not have is left out.
    std::vector<Ev> got = Events(1);
    // The pasted range 1 to 2000 also covers track 1's own notes at 110 and 1001, which are
    // therefore replaced.
    EXPECT_EQ(Show(got), Show({N(100, 50, 60), N(1000, 20, 70)}));
    for (const Ev& e : got) EXPECT_NE(e.status, 0x50);
}

namespace {

std::string ChannelName(UInt32 index)
{
    const MixerChannel* c = MixerChannelAt(index);
    return std::string(reinterpret_cast<const char*>(c->name + 1), c->name[0]);
}

std::vector<std::string> ChannelNames()
{
    std::vector<std::string> names;
    for (UInt32 i = 0; i < gMainChannelCount; ++i) names.push_back(ChannelName(i));
    return names;
}

// Takes zero-based indexes and leaves exactly these main channels selected; an empty list clears
// the selection.
void SelectChannels(std::initializer_list<UInt32> which)
{
    for (UInt32 i = 0; i < gMainChannelCount; ++i) MixerChannelAt(i)->switches &= static_cast<UInt8>(~kChannelSelected);
    for (UInt32 i : which) MixerChannelAt(i)->switches |= kChannelSelected;
}

}  // namespace

TEST_F(EditOps, MixerChannelsPasteInPlaceOfTheSelectionAndUndo)
{
    ASSERT_EQ(gMainChannelCount, 16u);
    // A track bound to a channel behind the paste position shows whether bindings follow their
    // channel when indexes shift.
    BindTrackToMixerChannel(10);
    const std::string bound = ChannelName(10);
    gEditTarget = kTargetMixer;
    SelectChannels({2, 3});
    CopySelection();
    ASSERT_TRUE(gEventClipboard.valid);
    EXPECT_EQ(gEventClipboard.kind, 3);
    const std::vector<std::string> before = ChannelNames();

    // Pasted over channel 6: the copies of 3 and 4 take its place, the channels after it move up.
    SelectChannels({5});
    PasteClipboard(false);
    std::vector<std::string> expected = before;
    expected.erase(expected.begin() + 5);
    expected.insert(expected.begin() + 5, {before[2], before[3]});
    EXPECT_EQ(ChannelNames(), expected);
    // One channel in front of it went and two came in: 10 - 1 + 2 = 11.
    EXPECT_EQ(GetTrackMixerChannelForLayer(GetNthTrackRecord(0), 0), 11);
    EXPECT_EQ(ChannelName(11), bound);

    ASSERT_TRUE(CanUndo());
    UndoCommand();
    EXPECT_EQ(ChannelNames(), before);
    EXPECT_EQ(GetTrackMixerChannelForLayer(GetNthTrackRecord(0), 0), 10);

    // With nothing selected the copies go where the latest removal began.
    SelectChannels({});
    PasteClipboard(false);
    expected = before;
    // Index 5 is where the first paste took a channel out. The place is remembered although that
    // paste has been undone, and this time no channel is removed.
    expected.insert(expected.begin() + 5, {before[2], before[3]});
    EXPECT_EQ(ChannelNames(), expected);
    EXPECT_EQ(ChannelName(GetTrackMixerChannelForLayer(GetNthTrackRecord(0), 0)), bound);

    // The main channels stop at 254: only the first copy finds room.
    ASSERT_EQ(ResizeMixerTable(253), noErr);
    LockMixerTable();
    SelectChannels({});
    PasteClipboard(false);
    EXPECT_EQ(gMainChannelCount, 254u);
    // The new copy of before[2] takes index 5 and fills the table. The pair from the previous
    // paste moves up to 6 and 7, so before[2] appears twice in a row.
    EXPECT_EQ(ChannelName(5), before[2]);
    EXPECT_EQ(ChannelName(6), before[2]);
    EXPECT_EQ(ChannelName(7), before[3]);
}

TEST_F(EditOps, MixerCutTakesTheSelectedChannelsOut)
{
    const std::vector<std::string> before = ChannelNames();
    gEditTarget = kTargetMixer;
    SelectChannels({1});
    CutSelection();
    EXPECT_EQ(gMainChannelCount, 15u);
    EXPECT_EQ(ChannelName(1), before[2]);
    SelectChannels({});
    PasteClipboard(false);
    // The cut channel returns to index 1, where the removal began, so Cut and Paste together
    // restore the order.
    EXPECT_EQ(ChannelNames(), before);
    // A copy with nothing selected pastes nothing.
    SelectChannels({});
    // An empty copy also drops the channel copied earlier; otherwise the paste below would add it
    // a second time.
    CopySelection();
    PasteClipboard(false);
    EXPECT_EQ(ChannelNames(), before);
}

TEST_F(EditOps, PastedMixerChannelsHaveAudioStatesOfTheirOwn)
{
    gEditTarget = kTargetMixer;
    Handle source = NewChannelAudioState();
    ASSERT_TRUE(source);
    MixerChannelAt(2)->audioState.set(source);
    SelectChannels({2});
    CopySelection();
    ASSERT_TRUE(gEventClipboard.valid);
    // The clipboard's mixer block is indexed like the table itself, so the copy of channel 2 lies
    // at slot 2 and not at the front.
    const auto* copied = reinterpret_cast<const MixerChannel*>(*gEventClipboard.mixer + 2 * kMixerChannelSize);
    const Handle kept = copied->audioState.get();
    EXPECT_TRUE(kept);
    EXPECT_NE(kept, source);
    SelectChannels({7});
    PasteClipboard(false);
    PasteClipboard(false);
    // Two pastes, each a state of its own; neither the source's nor the clipboard's.
    const Handle pasted = MixerChannelAt(7)->audioState.get();
    ASSERT_TRUE(pasted);
    EXPECT_NE(pasted, source);
    EXPECT_NE(pasted, kept);
    EXPECT_EQ(MixerChannelAt(2)->audioState.get(), source);
    // The second paste replaced the first (the pasted channel came in selected).
    EXPECT_EQ(gMainChannelCount, 16u);
    // The pasted state outlives the clipboard.
    gEventClipboard = EventClipboard{};
    // Reads the state after the clipboard has been reset, which would fail if the channel still
    // shared the clipboard's handle.
    EXPECT_GE(GetHandleSize(MixerChannelAt(7)->audioState.get()), kChannelAudioStateSize);
}
