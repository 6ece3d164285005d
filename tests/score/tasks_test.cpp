// The notation edit commands' tasks and selection: a task's saved bars and item versions give
// back exactly what stood before and after it; the selection's range follows what is selected;
// and Delete takes the selected notes from their tracks and the score's own items from the
// score as one edit of the song, which the song's Undo gives back whole.

#include "notation/framework/NotationBridge.h"
#include "notation/framework/ScoreCommands.h"
#include "notation/framework/ScoreEntry.h"
#include "notation/score/Bar.h"
#include "notation/score/HeadItems.h"
#include "notation/score/Notator.h"
#include "notation/tasks/CSelect.h"
#include "notation/tasks/CTask.h"
#include "notation/tasks/DeleteTasks.h"
#include "songdb/EventList.h"
#include "songdb/MidiFile.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/score/score_test_util.h"

#include <algorithm>
#include <vector>

namespace {

// The result is a copy, so it stays valid as a snapshot when the bar's buffer is edited, packed or
// moved afterwards.
std::vector<UInt8> BarBytes(const CBar& bar) { return std::vector<UInt8>(bar.BufferBytes(), bar.BufferBytes() + bar.bufferSize); }

// The live items of a bar of a type.
SInt32 CountLive(const CBar& bar, UInt8 type)
{
    SInt32 n = 0;
    for (CBarItem* item = bar.Items(); item && item->type != kItemEnd; item = item->NextInBar())
        n += !item->IsDeleted() && item->type == type;
    return n;
}

// Unlike CountLive this also counts deleted records, which the version tests need: the hidden
// version of an item is a deleted record that still carries its mark.
SInt32 CountFlagged(const CBar& bar, UInt8 flag)
{
    SInt32 n = 0;
    for (CBarItem* item = bar.Items(); item && item->type != kItemEnd; item = item->NextInBar())
        n += (item->itemFlags & flag) != 0;
    return n;
}

// The pointer leads into the bar's buffer. Adding or packing items may move the records, so the
// tests look an item up again after such a change.
CBarItem* FirstOf(const CBar& bar, UInt8 type)
{
    for (CBarItem* item = bar.Items(); item && item->type != kItemEnd; item = item->NextInBar())
        if (!item->IsDeleted() && item->type == type)
            return item;
    return nullptr;
}

using Tasks = ScoreTest;

}  // namespace

// Undo swaps the saved bar with the one in the score and does not merely write it back, so the
// same task can go to and fro any number of times. The cursor's time follows the swap, but its
// page does not, so the view does not jump away from what is being looked at.
TEST_F(Tasks, UndoAndRedoExchangeTheCopiedBarsAndGiveBackTheCursorButNotItsPage)
{
    auto score = NewScore(3, 2);
    CBar* bar = score->GetBar(1);
    AddItem(bar, kDynamicType, 0, 0);
    AddItem(bar, kTextType, 240, 1);
    const std::vector<UInt8> before = BarBytes(*bar);
    doc.cursor.barIndex = 1;
    doc.cursor.time = 240;

    auto task = MakeObject<CScoreTask>();
    task->Init(doc, 3);
    // The bar must be copied before the first change, as the copy is what Undo puts back. A second
    // copy taken after an edit would otherwise replace the original state with the edited one.
    ASSERT_TRUE(task->DoBarRange(1, 1));
    ASSERT_TRUE(task->CopyBar(1)) << "a second copy of the same bar does nothing";
    // MarkDeleted only sets a flag on the record. PackItems takes the record out, so the bar's
    // bytes differ in content as well as in a flag.
    FirstOf(*bar, kDynamicType)->MarkDeleted();
    bar->PackItems();
    doc.cursor.time = 0;
    doc.cursor.pageIndex = 0;
    const std::vector<UInt8> after = BarBytes(*bar);
    ASSERT_NE(after, before);
    EXPECT_TRUE(task->ChangedScore());

    task->Undo();
    EXPECT_TRUE(task->IsUndone());
    EXPECT_EQ(BarBytes(*bar), before);
    EXPECT_EQ(doc.cursor.time, 240) << "the cursor as the task found it";
    EXPECT_EQ(doc.cursor.pageIndex, 0) << "the page looked at stays";
    task->Redo();
    EXPECT_FALSE(task->IsUndone());
    EXPECT_EQ(BarBytes(*bar), after);
    EXPECT_EQ(doc.cursor.time, 0);
    task->Undo();
    EXPECT_EQ(BarBytes(*bar), before) << "as often as asked";
}

// In place of a whole bar, this method keeps two records of each chosen item side by side: the old
// one marked and deleted, the new one marked and live. Undo and Redo exchange which of the two is
// hidden. That is why two items give four marked records.
TEST_F(Tasks, ItemVersionsAreTakenPerTrackDataItemsOnlyWhenAskedAndANewTaskDropsTheUndoneOnes)
{
    struct Case {
        SInt16 firstTrack, lastTrack;
        bool includeData;
        SInt32 versioned;  // items that get an old and a new version
    };
    const Case cases[] = {
        {0, 1, false, 2},  // the dynamic and the text, not the data item
        {0, 1, true, 3},
        {1, 1, false, 1},  // the text alone
        {5, 6, true, 0},   // no item on those tracks: nothing, and the undo toggles nothing
    };
    for (const Case& c : cases) {
        auto score = NewScore(2, 2);
        CBar* bar = score->GetBar(0);
        AddItem(bar, kDynamicType, 0, 0);
        AddItem(bar, kTextType, 120, 1);
        AddItem(bar, kFirstDataType, 240, 0);

        auto task = MakeObject<CScoreTask>();
        task->Init(doc, 3);
        // The call succeeds and counts as marked even for tracks 5 to 6, where there is no item to
        // copy. The number of marked records shows that nothing was doubled.
        ASSERT_TRUE(task->MarkItemVersions(c.firstTrack, c.lastTrack, c.includeData));
        EXPECT_TRUE(task->VersionsMarked());
        EXPECT_EQ(CountFlagged(*bar, kItemTouched), 2 * c.versioned) << c.firstTrack << " to " << c.lastTrack;
        SInt32 hidden = 0;
        for (CBarItem* item = bar->Items(); item && item->type != kItemEnd; item = item->NextInBar())
            hidden += (item->itemFlags & (kItemTouched | kItemDeleted)) == (kItemTouched | kItemDeleted);
        EXPECT_EQ(hidden, c.versioned) << "the first of each pair is the old version, hidden";

        // The task edits the new version of the dynamic; undo shows the old one again.
        if (c.versioned > 0 && c.firstTrack == 0) {
            // FirstOf passes over deleted records, so it finds the version now showing. It is the
            // new one here, the old one at position 0 after Undo, and the new one at 500 again
            // after Redo.
            FirstOf(*bar, kDynamicType)->position = 500;
            task->Undo();
            EXPECT_EQ(FirstOf(*bar, kDynamicType)->position, 0);
            task->Redo();
            EXPECT_EQ(FirstOf(*bar, kDynamicType)->position, 500);
            task->Undo();
            // A new task packs the bar first: the hidden new version goes, the old one stays
            // without its version mark.
            auto next = MakeObject<CScoreTask>();
            // Tracks 7 to 7 hold no items, so this task makes no versions of its own and what is
            // seen afterwards comes from the packing alone. As the earlier task was left undone,
            // the version at 500 goes and the one at 0 remains, now an ordinary item.
            next->Init(doc, 3);
            ASSERT_TRUE(next->MarkItemVersions(7, 7, false));
            EXPECT_EQ(CountFlagged(*bar, kItemTouched), 0);
            EXPECT_EQ(CountLive(*bar, kDynamicType), 1);
            EXPECT_EQ(FirstOf(*bar, kDynamicType)->position, 0);
        }
    }
}

TEST_F(Tasks, TheSelectionsRangeHoldsEverySelectedItemAndClearingEmptiesIt)
{
    auto score = NewScore(4, 2);
    AddItem(score->GetBar(2), kDynamicType, 360, 1);
    AddItem(score->GetBar(1), kTextType, 120, 0);
    AddItem(score->GetBar(1), kDynamicType, 480, 0);
    // Looked up once the buffers are filled (an insertion may move a bar's records).
    CBarItem* late = FirstOf(*score->GetBar(2), kDynamicType);
    CBarItem* early = FirstOf(*score->GetBar(1), kTextType);
    CBarItem* same = FirstOf(*score->GetBar(1), kDynamicType);
    CSelect& selection = SelectionOf(doc);
    selection.Reset();
    ASSERT_TRUE(selection.Summary().IsEmpty());

    // The later bar goes in first so that the range has to grow backwards. Bar 1 then brings time
    // 480, which must replace 360 although it is larger, because times compare only within the
    // same bar. After that 120 lowers it. The last time stays at 360, as it belongs to bar 2.
    selection.AddItem(*late, kWholeItem, 2);
    EXPECT_EQ(selection.Summary().firstBar, 2);
    EXPECT_EQ(selection.Summary().firstTime, 360);
    // An earlier bar starts the first time afresh.
    selection.AddItem(*same, kWholeItem, 1);
    selection.AddItem(*early, kWholeItem, 1);
    const SelectSummary& s = selection.Summary();
    EXPECT_EQ(s.firstBar, 1);
    EXPECT_EQ(s.firstTime, 120);
    EXPECT_EQ(s.lastBar, 2);
    EXPECT_EQ(s.lastTime, 360);
    EXPECT_EQ(s.firstTrack, 0);
    EXPECT_EQ(s.lastTrack, 1);
    EXPECT_EQ(s.selectedCount, 3);
    EXPECT_TRUE(late->itemFlags & kItemSelected);

    // A recount from the selected items has to agree with the count kept while adding.
    selection.Recount();
    EXPECT_EQ(selection.Summary().selectedCount, 3);
    selection.Clear();
    EXPECT_TRUE(selection.Summary().IsEmpty());
    for (CBarItem* item : {late, early, same})
        EXPECT_FALSE(item->itemFlags & kItemSelected);

    // A range takes its first time and leaves an item exactly at its last time.
    selection.SelectRange(ScoreLocation{0, 1, 120}, ScoreLocation{0, 1, 480});
    EXPECT_TRUE(early->itemFlags & kItemSelected);
    EXPECT_FALSE(same->itemFlags & kItemSelected);
    EXPECT_FALSE(late->itemFlags & kItemSelected) << "another track";
    // The summary comes back from the bits alone.
    selection.Reset();
    // Reset empties the summary but leaves the selected bits on the items, whereas Clear removes
    // both. Rebuild can therefore find the one item the range had taken.
    selection.Rebuild();
    EXPECT_EQ(selection.Summary().selectedCount, 1);
    EXPECT_EQ(selection.Summary().firstBar, 1);
}

namespace {

// A walk that notes the voices of the items it is handed.
class VoiceRecorder : public CCruise {
public:
    // Filled in the order of the walk, so comparing it with the expected list checks the order as
    // well as the choice of voices.
    std::vector<SInt16> voices;

protected:
    void DoItem() override { voices.push_back(currentItem_->GetVoice()); }
};

}  // namespace

TEST_F(Tasks, TheWalkTakesTheCursorsVoiceAndWithAllVoicesShownTheVoicesAboveItNeverBelow)
{
    auto score = NewScore(2, 1);
    CBar* bar = score->GetBar(0);
    for (SInt16 voice : {0, 1, 2, 3})
        AddItem(bar, kDynamicType, static_cast<SInt16>(120 * voice), 0);
    // The four dynamics lie at 0, 120, 240 and 360, so bar order is also voice order and the walk
    // should report rising voices.
    SInt16 v = 0;
    for (CBarItem* item = bar->Items(); item && item->type != kItemEnd; item = item->NextInBar())
        item->SetVoice(v++);
    struct Case {
        SInt16 cursorVoice;
        bool allVoices;
        std::vector<SInt16> walked;
    };
    const Case cases[] = {{1, false, {1}}, {1, true, {1, 2, 3}}, {0, true, {0, 1, 2, 3}}, {3, true, {3}}};
    for (const Case& c : cases) {
        CSelect& selection = SelectionOf(doc);
        selection.Reset();
        // Each row selects the four items again, because the walk of the row before it has taken
        // their selection away.
        for (CBarItem* item = bar->Items(); item && item->type != kItemEnd; item = item->NextInBar())
            selection.AddItem(*item, kWholeItem, 0);
        doc.cursor.voice = c.cursorVoice;
        doc.cursor.flags2 = c.allVoices ? kCursorAllVoices : UInt8{0};
        auto walk = MakeObject<VoiceRecorder>();
        walk->Setup(doc, 3, 0);
        walk->Do();
        EXPECT_EQ(walk->voices, c.walked) << "cursor voice " << c.cursorVoice << (c.allVoices ? " with" : " without")
                                          << " all voices";
        EXPECT_EQ(selection.Summary().selectedCount, 0) << "the walk deselects what it was handed";
    }
}

// ---- Delete, through the song -------------------------------------------------------------------------

namespace {

// The base class makes the song first, and the undo levels and edit tasks are set on top of it.
// Teardown runs the other way: the history is emptied while the task makers are still registered
// and the song still exists, and only then do those go.
class DeleteTasks : public ScoreSongTest {
protected:
    void SetUp() override
    {
        ScoreSongTest::SetUp();
        SetUndoLevels(8);
        RegisterEditTasks();
    }
    void TearDown() override
    {
        ClearUndoHistory(0);
        UnregisterScoreTaskMakers();
        ScoreSongTest::TearDown();
    }
};

// Two notes count as equal when tick and key agree, so lists compare directly. Velocity, length
// and the selected flag are left out, and a selection does not make a track look changed.
struct TrackNoteAt {
    SInt32 tick;
    int key;
    bool operator==(const TrackNoteAt&) const = default;
};

// Every note-on of a track record.
template <class Visit>
void ForEachNoteOn(UInt16 record, Visit&& visit)
{
    // A missing track or one without events counts as having no notes, so the visitor is simply
    // not called.
    const TrackRecord* track = GetNthTrackRecord(record);
    if (!track || !track->events.get())
        return;
    // A tick of 0 ends the list, and events vary in size, so each step goes by the size of the
    // event it leaves. The mask drops the channel, which lets note-ons of any channel through. The
    // visitor gets a reference into the track's own block and should not edit the track meanwhile.
    for (auto* e = reinterpret_cast<SeqEvent*>(*track->events.get()); e->tick != 0;
         e = reinterpret_cast<SeqEvent*>(reinterpret_cast<UInt8*>(e) + EventSize(e)))
        if ((e->status & 0xF0) == 0x90)
            visit(*e);
}

std::vector<TrackNoteAt> NotesOf(UInt16 record)
{
    std::vector<TrackNoteAt> notes;
    ForEachNoteOn(record, [&](const SeqEvent& e) { notes.push_back({static_cast<SInt32>(e.tick), e.data[0]}); });
    return notes;
}

// Selects the first note of a staff in a bar (all its heads), as a click does.
std::vector<SequencerNoteRecord> SelectFirstNote(CZelDoc& doc, SInt32 barIndex, SInt16 staff)
{
    // The returned records stand for the note's heads, so a test can tell how many notes must
    // leave the track. They are empty if the staff has no note in that bar.
    for (CBarItem* item = gScore->GetBar(barIndex)->Items(); item && item->type != kItemEnd; item = item->NextInBar())
        if (!item->IsDeleted() && item->IsNote() && item->GetTrack() == staff) {
            SelectionOf(doc).SelectItem(*item, kWholeItem, static_cast<SInt16>(barIndex));
            return NoteRecordsOfItem(*gScore, barIndex, *item);
        }
    return {};
}

}  // namespace

TEST_F(DeleteTasks, DeleteTakesTheNoteFromItsTrackAndTheDynamicFromTheScoreAndOneUndoGivesBothBack)
{
    Import("notation/lilypond/change.mid");
    ASSERT_EQ(BuildScoreFromSection(), 0);
    const std::vector<TrackNoteAt> before = NotesOf(0);
    CBarItem* dynamic = AddItem(gScore->GetBar(1), kDynamicType, 0, 0);
    // The dynamic exists in the score alone until it is stored in the song. Without this step, the
    // score built again after Undo would have no dynamic to bring back.
    ASSERT_EQ(StoreScoreInSong(), noErr);

    CSelect& selection = SelectionOf(doc);
    selection.Clear();
    selection.SelectItem(*dynamic, kWholeItem, 1);
    const std::vector<SequencerNoteRecord> chosen = SelectFirstNote(doc, 2, 0);
    ASSERT_FALSE(chosen.empty());

    ASSERT_TRUE(doc.DoCommand(kCommandClear));
    EXPECT_EQ(CountLive(*gScore->GetBar(1), kDynamicType), 0) << "the dynamic left the score";
    // The selected note may be a chord, so the track must lose as many notes as there were heads,
    // not just one.
    EXPECT_EQ(NotesOf(0).size() + chosen.size(), before.size()) << "the note's heads left the track";
    EXPECT_EQ(doc.GetUndoTask(), nullptr) << "the song keeps the undo, not the document";
    EXPECT_TRUE(selection.Summary().IsEmpty());

    // The song's one Undo: the notes come back, and the score built again has its dynamic.
    UndoCommand();
    EXPECT_EQ(NotesOf(0), before);
    // Undo restores the song. The score is built again from it before the bar is examined, which
    // shows that the dynamic came back with the song's data.
    ASSERT_EQ(BuildScoreFromSection(), 0);
    EXPECT_EQ(CountLive(*gScore->GetBar(1), kDynamicType), 1);
    // And Redo takes both again.
    RedoCommand();
    EXPECT_EQ(NotesOf(0).size() + chosen.size(), before.size());
    ASSERT_EQ(BuildScoreFromSection(), 0);
    EXPECT_EQ(CountLive(*gScore->GetBar(1), kDynamicType), 0);
}

TEST_F(DeleteTasks, NotesOfTwoStavesGoInOneStepOfTheSongsHistory)
{
    Import("smf/lilypond_waltz.mid");
    ASSERT_EQ(BuildScoreFromSection(), 0);
    ASSERT_EQ(gScore->tracks.GetCount(), 2);
    const std::vector<TrackNoteAt> upper = NotesOf(0), lower = NotesOf(1);
    SelectionOf(doc).Clear();
    // The second selection adds to the first and does not replace it, so a single command finds
    // notes on both staves.
    ASSERT_FALSE(SelectFirstNote(doc, 1, 0).empty());
    ASSERT_FALSE(SelectFirstNote(doc, 1, 1).empty());

    ASSERT_TRUE(doc.DoCommand(kCommandClear));
    EXPECT_LT(NotesOf(0).size(), upper.size());
    EXPECT_LT(NotesOf(1).size(), lower.size());
    UndoCommand();
    EXPECT_EQ(NotesOf(0), upper);
    EXPECT_EQ(NotesOf(1), lower) << "one Undo gives back both staves' notes";
}

TEST_F(DeleteTasks, NothingSelectedDeletesNothingAndLeavesTheHistoryAlone)
{
    Import("notation/lilypond/change.mid");
    ASSERT_EQ(BuildScoreFromSection(), 0);
    const std::vector<TrackNoteAt> before = NotesOf(0);
    SelectionOf(doc).Clear();
    // The current undo record is kept by address. If the command had added an empty step, the
    // comparison below would fail, and the user would meet an Undo that does nothing.
    const UndoRecord* top = CurrentUndoRecord();
    EXPECT_TRUE(doc.DoCommand(kCommandClear));
    EXPECT_EQ(NotesOf(0), before);
    EXPECT_EQ(CurrentUndoRecord(), top);
    EXPECT_FALSE(DeleteSelectedScoreNotes());
}

namespace {

// Bar 5 of the fixture (3/4 in D): D at 0, F sharp at 480, A at 960.
constexpr SInt32 kBarFive = 4;

// Only the first head is compared, so a pitch found higher up in a chord would be missed. Deleted
// notes are passed over, and a null result means that the bar has no such note.
CBarItem* NoteOfPitch(SInt32 barIndex, int pitch)
{
    for (CBarItem* item = gScore->GetBar(barIndex)->Items(); item && item->type != kItemEnd; item = item->NextInBar())
        if (!item->IsDeleted() && item->IsNote() && static_cast<CRawNote*>(static_cast<CScoreItem*>(item))->Head(0).pitch == pitch)
            return item;
    return nullptr;
}

// This looks through the whole track and not one bar, so a false result means that no note of that
// key is selected anywhere in it.
bool IsSelectedInTrack(int key)
{
    bool selected = false;
    ForEachNoteOn(0, [&](const SeqEvent& e) { selected = selected || (e.data[0] == key && (e.flags & kEventSelected)); });
    return selected;
}

}  // namespace

TEST_F(DeleteTasks, ABandSelectsTheNotesItMeetsHereAndInTheSequencerAndShiftClickStopsBeforeTheCursor)
{
    Import("notation/lilypond/change.mid");
    ASSERT_EQ(BuildScoreFromSection(), 0);
    CSelect& selection = SelectionOf(doc);
    selection.Clear();
    CBar* bar = gScore->GetBar(kBarFive);
    CBarItem* fSharp = NoteOfPitch(kBarFive, 66);
    ASSERT_NE(fSharp, nullptr);
    // Bounds depend on the current bar and on what PrepareDraw works out, so both steps come
    // before GetBounds. An empty rectangle would make the band meaningless, hence the check that
    // it has a width.
    MakeBarCurrent(bar);
    fSharp->PrepareDraw();
    Rect band{};
    fSharp->GetBounds(&band);
    ASSERT_LT(band.left, band.right);
    // A band a little inside the head's bounds.
    band = Rect{static_cast<SInt16>(band.top + 1), static_cast<SInt16>(band.left + 1), static_cast<SInt16>(band.bottom - 1),
                static_cast<SInt16>(band.right - 1)};
    // The band lies inside the head and does not enclose it, so meeting an item is enough to
    // select it. The D and the A of the same bar stay out.
    selection.SelectInMarquee(band, bar->GetPageIndex());
    EXPECT_TRUE(NoteOfPitch(kBarFive, 66)->itemFlags & kItemSelected);
    EXPECT_FALSE(NoteOfPitch(kBarFive, 62)->itemFlags & kItemSelected);
    EXPECT_FALSE(NoteOfPitch(kBarFive, 69)->itemFlags & kItemSelected);
    EXPECT_EQ(selection.Summary().firstBar, kBarFive);
    EXPECT_TRUE(IsSelectedInTrack(66)) << "mirrored into the sequencer";
    EXPECT_FALSE(IsSelectedInTrack(62));

    // Shift-click with the cursor on the A: from the anchor at the bar's start up to the A, not
    // taking it.
    selection.Clear();
    doc.cursor.trackIndex = 0;
    doc.cursor.barIndex = kBarFive;
    doc.cursor.time = 960;
    // The cursor's time is the end of the range and is not part of it: D at 0 and F sharp at 480
    // are taken, and A at 960 is left.
    selection.ExtendToClick(ScoreLocation{0, kBarFive, 0}, 1);
    EXPECT_TRUE(NoteOfPitch(kBarFive, 62)->itemFlags & kItemSelected);
    EXPECT_TRUE(NoteOfPitch(kBarFive, 66)->itemFlags & kItemSelected);
    EXPECT_FALSE(NoteOfPitch(kBarFive, 69)->itemFlags & kItemSelected);
    // A double click takes the cursor's bar.
    selection.Clear();
    // With a click count of 2 the default location passed here does not matter. The cursor still
    // stands in bar 5, and its three notes are selected.
    selection.ExtendToClick(ScoreLocation{}, 2);
    EXPECT_EQ(selection.Summary().selectedCount, 3);
}

TEST_F(DeleteTasks, TheEraserTakesANoteFromItsTrackAndAnItemFromTheScoreEachAnUndoableStep)
{
    Import("notation/lilypond/change.mid");
    ASSERT_EQ(BuildScoreFromSection(), 0);
    const std::vector<TrackNoteAt> before = NotesOf(0);
    AddItem(gScore->GetBar(1), kDynamicType, 0, 0);
    ASSERT_EQ(StoreScoreInSong(), noErr);

    // These globals are what a mouse click would have left behind, and the erase command works
    // from them and not from the selection. A note is given as kind 4 with the part that was hit,
    // the dynamic below as kind 0.
    gHitItem = NoteOfPitch(kBarFive, 66);
    gHitBar = gScore->GetBar(kBarFive);
    gHitKind = 4;
    gHitPart = 0;
    ASSERT_TRUE(doc.DoCommand(kCommandErase));
    std::vector<TrackNoteAt> expected = before;
    // The F sharp of bar 5 (four bars of 4/4 at 384 to the quarter, then one beat).
    std::erase_if(expected, [](const TrackNoteAt& n) { return n.key == 66 && n.tick == 4 * 4 * 384 + 384 + 1; });
    // Makes sure that exactly one note was taken from the expected list. The tick is 16 * 384 +
    // 384 = 6528, plus 1 because tick 0 is kept for the end of the list.
    ASSERT_EQ(expected.size() + 1, before.size());
    EXPECT_EQ(NotesOf(0), expected);

    // Looked up afresh after the first erasure, since pointers from before it may no longer lead
    // to a record.
    gHitItem = FirstOf(*gScore->GetBar(1), kDynamicType);
    gHitBar = gScore->GetBar(1);
    gHitKind = 0;
    ASSERT_TRUE(doc.DoCommand(kCommandErase));
    EXPECT_EQ(CountLive(*gScore->GetBar(1), kDynamicType), 0);
    // The erased record is gone, so the hit must not keep pointing at it for the next command.
    EXPECT_EQ(gHitItem, nullptr);

    UndoCommand();
    ASSERT_EQ(BuildScoreFromSection(), 0);
    EXPECT_EQ(CountLive(*gScore->GetBar(1), kDynamicType), 1) << "the dynamic's step is undone first";
    EXPECT_EQ(NotesOf(0), expected);
    UndoCommand();
    EXPECT_EQ(NotesOf(0), before);
}

namespace {

// A format-0 MIDI file of sixteenth notes on one channel, 96 to the quarter, walking up and down
// an octave.
std::vector<UInt8> SixteenthsFile(int count)
{
    // Each note is eight bytes: an on at once and an off 0x18 = 24 ticks later, a quarter of the
    // 96 ticks to the beat. The key runs from 60 to 71 and then starts again at 60.
    std::vector<UInt8> track;
    for (int i = 0; i < count; ++i) {
        const UInt8 key = static_cast<UInt8>(60 + (i % 12));
        track.insert(track.end(), {0x00, 0x90, key, 0x50, 0x18, 0x80, key, 0x40});
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<UInt8> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
    const auto size = static_cast<UInt32>(track.size());
    // MIDI stores the track length with its highest byte first, whatever the machine's own order.
    // For 140 notes it is 140 * 8 + 4 = 1124, written as 0, 0, 4, 100.
    file.insert(file.end(), {static_cast<UInt8>(size >> 24), static_cast<UInt8>(size >> 16), static_cast<UInt8>(size >> 8),
                             static_cast<UInt8>(size)});
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

}  // namespace

TEST_F(DeleteTasks, MoreHeadsThanOneBatchReachTheSequencerAllSelected)
{
    const std::vector<UInt8> file = SixteenthsFile(140);
    ASSERT_EQ(ImportMidiBytes(file.data(), file.size(), "sixteenths.mid", false, 0), noErr);
    ASSERT_EQ(BuildScoreFromSection(), 0);
    CSelect& selection = SelectionOf(doc);
    selection.Clear();
    // Selecting the whole track sends its heads to the sequencer in several batches. If each batch
    // replaced the selection instead of adding to it, only the notes of the last would stay
    // selected.
    selection.SelectTracks(0, 0, false);
    SInt32 selected = 0, notes = 0;
    ForEachNoteOn(0, [&](const SeqEvent& e) {
        ++notes;
        selected += (e.flags & kEventSelected) != 0;
    });
    // Checked first, so that a faulty import shows up as a wrong note count and not as a selection
    // error.
    ASSERT_EQ(notes, 140);
    EXPECT_EQ(selected, 140) << "the later batches add to the first";
}

TEST_F(DeleteTasks, SelectingAHeadSelectsTheHeadsTiedToItForwardAndBackward)
{
    // At 96 to the quarter in 4/4: a quarter, then a G from the last beat of bar 1 over the bar
    // line for two beats.
    const std::vector<UInt8> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 22,
                                     0x00, 0x90, 60, 0x50, 0x60, 0x80, 60, 0x40,
                                     0x81, 0x40, 0x90, 67, 0x50, 0x81, 0x40, 0x80, 67, 0x40,
                                     0x00, 0xFF, 0x2F, 0x00};
    // The delta 0x81 0x40 is 128 + 64 = 192 ticks, two beats. The G therefore starts at 96 + 192 =
    // 288, the last beat of bar 1, and ends at 480, one beat past the bar line at 384. One
    // sequencer note thus becomes two tied heads in the score.
    ASSERT_EQ(ImportMidiBytes(file.data(), file.size(), "tied.mid", false, 0), noErr);
    ASSERT_EQ(BuildScoreFromSection(), 0);
    CBarItem* before = NoteOfPitch(0, 67);
    CBarItem* after = NoteOfPitch(1, 67);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    ASSERT_TRUE(static_cast<CRawNote*>(static_cast<CScoreItem*>(before))->Head(0).TiesOn()) << "the G is tied over";

    CSelect& selection = SelectionOf(doc);
    // Clicking the first head tests the way forward, clicking the second the way back. Both heads
    // stand for the same sequencer note, so selecting one alone would misstate what an edit
    // affects. The C must stay out of it.
    for (const auto& [clicked, bar] : {std::pair{before, 0}, std::pair{after, 1}}) {
        selection.Clear();
        selection.SelectItem(*clicked, kWholeItem, static_cast<SInt16>(bar));
        EXPECT_TRUE(static_cast<CRawNote*>(static_cast<CScoreItem*>(before))->Head(0).IsSelected()) << "clicked in bar " << bar + 1;
        EXPECT_TRUE(static_cast<CRawNote*>(static_cast<CScoreItem*>(after))->Head(0).IsSelected()) << "clicked in bar " << bar + 1;
        EXPECT_FALSE(NoteOfPitch(0, 60)->itemFlags & kItemSelected);
    }
}

TEST_F(DeleteTasks, FillInRestsIsTheDocumentsUndoableTaskAndANotationStepOfTheSong)
{
    Import("notation/lilypond/change.mid");
    ASSERT_EQ(BuildScoreFromSection(), 0);
    // The F sharp of bar 5 leaves a beat's gap in the score alone.
    NoteOfPitch(kBarFive, 66)->MarkDeleted();
    // Packing removes the marked note, so the gap is real before the command runs. The song's
    // track still has its F sharp.
    gScore->GetBar(kBarFive)->PackItems();
    ASSERT_EQ(CountLive(*gScore->GetBar(kBarFive), kRestType), 0);
    // The command is given no location, so the cursor's track and bar tell it where to work.
    doc.cursor.trackIndex = 0;
    doc.SetCursorBar(kBarFive, false);

    ASSERT_TRUE(doc.DoCommand(5320));
    CBar* bar = gScore->GetBar(kBarFive);
    ASSERT_EQ(CountLive(*bar, kRestType), 1) << "a rest in the gap";
    EXPECT_EQ(FirstOf(*bar, kRestType)->time, 480);
    // This differs from Delete, after which the document holds no task. Here the document keeps
    // the task that can undo the change, and the song's history has a notation step that leads to
    // it.
    ASSERT_NE(doc.GetUndoTask(), nullptr) << "the document keeps the task";
    ASSERT_NE(CurrentUndoRecord(), nullptr);
    EXPECT_EQ(CurrentUndoRecord()->kind, kUndoKindNotation) << "the song's Undo reaches it";

    // The document's undo command is a toggle: the first call takes the rest away, and the second
    // puts it back. The bar keeps its place in the score throughout, so the same pointer serves
    // for both checks.
    ASSERT_TRUE(doc.DoCommand(kCommandUndo));
    EXPECT_EQ(CountLive(*bar, kRestType), 0);
    ASSERT_TRUE(doc.DoCommand(kCommandUndo));
    EXPECT_EQ(CountLive(*bar, kRestType), 1) << "and its Redo";
}
