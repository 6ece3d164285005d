// Drags and the note tool on the page, driven as the window's mouse messages drive them: a
// note's head drag changes its pitch in the song's track (or, with Alt, adds the new pitch), the
// note tool enters a note into the track or a rest into the score, a group of selected items
// moves its notes in time, and a staff moves its line; each is one step of the song's Undo.

#include "notation/framework/NotationBridge.h"
#include "notation/framework/ScoreEntry.h"
#include "notation/framework/ScorePrefs.h"
#include "notation/framework/ToolBar.h"
#include "notation/score/Bar.h"
#include "notation/score/HeadItems.h"
#include "notation/score/Line.h"
#include "notation/score/Notator.h"
#include "notation/score/Page.h"
#include "notation/score/Score.h"
#include "notation/score/Staff.h"
#include "notation/tasks/CSelect.h"
#include "notation/tasks/DragTask.h"
#include "notation/tasks/EditTools.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/score/score_test_util.h"

#include <algorithm>
#include <vector>

namespace {

// Bar 5 of the fixture (3/4 in D): D at 0, F sharp at 480, A at 960.
constexpr SInt32 kBarFive = 4;
// Index into the preferences' notationSwitches. With 1 a head drag goes by semitones, with 0 by
// the staff positions of the key.
constexpr int kChromaticSwitch = 5;

// Ordered by start and then by key. The sorting and the set difference in the tests rely on this
// order, and equality lets whole tracks be compared before and after an edit.
struct TrackNote {
    SInt32 start;  // score time
    int key;
    bool operator==(const TrackNote&) const = default;
    bool operator<(const TrackNote& o) const { return start != o.start ? start < o.start : key < o.key; }
};

// Reads the note-ons of the first track straight from the song, so the tests see what was written
// there and not what the score shows. A missing track or one without events gives an empty list.
std::vector<TrackNote> NotesOfTrack()
{
    std::vector<TrackNote> notes;
    const TrackRecord* track = GetNthTrackRecord(0);
    if (!track || !track->events.get())
        return notes;
    // Events differ in size, so each step goes by EventSize of the current one. An event with tick
    // 0 ends the list.
    for (auto* e = reinterpret_cast<SeqEvent*>(*track->events.get()); e->tick != 0;
         e = reinterpret_cast<SeqEvent*>(reinterpret_cast<UInt8*>(e) + EventSize(e)))
        if ((e->status & 0xF0) == 0x90)
            notes.push_back({SongTickToScoreTime(static_cast<SInt32>(e->tick), gCurrentSection && gCurrentSection->ppq > 0 ? gCurrentSection->ppq : gPPQ), e->data[0]});
    // Sorted, so that notes sharing a tick compare equal in whatever order the track stores them.
    std::sort(notes.begin(), notes.end());
    return notes;
}

// Finds the first live note whose first head has the pitch, or null. Deleted items are still in
// the bar's chain and must be passed over. Just head 0 is looked at, so a pitch higher up in a
// chord is not found.
CBarItem* NoteOfPitch(SInt32 barIndex, int pitch)
{
    for (CBarItem* item = gScore->GetBar(barIndex)->Items(); item && item->type != kItemEnd; item = item->NextInBar())
        if (!item->IsDeleted() && item->IsNote() && static_cast<CRawNote*>(static_cast<CScoreItem*>(item))->Head(0).pitch == pitch)
            return item;
    return nullptr;
}

SInt32 CountLive(const CBar& bar, UInt8 type)
{
    SInt32 n = 0;
    // The chain ends at a kItemEnd item or at null, and deleted items on the way do not count.
    for (CBarItem* item = bar.Items(); item && item->type != kItemEnd; item = item->NextInBar())
        n += !item->IsDeleted() && item->type == type;
    return n;
}

const CStaff& StaffOf(SInt32 barIndex) { return *gScore->GetBar(barIndex)->GetStaff(0); }

// The page point of a staff position at a bar position.
Point At(SInt32 barIndex, SInt16 position, SInt16 step)
{
    const CBar* bar = gScore->GetBar(barIndex);
    // A Point takes the vertical value first. Half a staff space is added to the horizontal one,
    // so the point lies right of the item's position and not on its very edge.
    return Point{StaffOf(barIndex).PositionToY(step), static_cast<SInt16>(bar->PositionToX(position) + StaffOf(barIndex).staffSpace / 2)};
}

class Drags : public ScoreSongTest {
protected:
    void SetUp() override
    {
        ScoreSongTest::SetUp();
        SetUndoLevels(8);
        Import("notation/lilypond/change.mid");
        ASSERT_EQ(BuildScoreFromSection(), 0);
        // The switch is a global preference that one test changes for each of its cases, so it is
        // set anew for every test.
        gScorePrefs->notationSwitches[kChromaticSwitch] = 1;
        gTool = kArrowKind;
    }
    void TearDown() override
    {
        ClearUndoHistory(0);
        // The tool is a global as well, and the tests of the note and barline tools leave their
        // own kind in it.
        gTool = kArrowKind;
        ScoreSongTest::TearDown();
    }

    // A press on a note's first head, as the page makes it, then the pointer through the points.
    void DragNote(CBarItem& note, const std::vector<Point>& through, UInt16 keys)
    {
        const auto& raw = static_cast<CRawNote&>(static_cast<CScoreItem&>(note));
        // Fills in by hand what a hit test of the press would leave in the globals. This has to
        // happen before MakeArrowDrag is called.
        gHitBar = gScore->GetBar(kBarFive);
        gHitItem = &note;
        gHitPart = 0;
        gHitKind = 4;
        MakeBarCurrent(gHitBar);
        // With more than one item selected the arrow would make a group drag, so the selection is
        // emptied first and then holds this note alone.
        SelectionOf(doc).Clear();
        SelectionOf(doc).SelectItem(note, kWholeItem, kBarFive);
        // The press is on the head's own staff position, so a point one step higher is exactly one
        // step of the drag.
        const Point press = At(kBarFive, note.position, raw.Head(0).Position());
        ASSERT_TRUE(BeginScoreDrag(doc, MakeArrowDrag(doc, note, keys), &note, press, keys));
        ASSERT_TRUE(ActiveScoreDrag()->IsMemberOf("CDragNote"));
        for (Point p : through)
            TrackScoreDrag(p, keys);
        // Without any points the button comes up where it went down, which makes the drag a plain
        // click.
        EndScoreDrag(through.empty() ? press : through.back(), keys);
    }
};

}  // namespace

TEST_F(Drags, AHeadDragStepsThePitchInTheTrackAndOneUndoGivesItBack)
{
    // The F sharp is pitch 66. Two steps by semitones give 68. Two steps by staff positions in D
    // major pass G, 67, and end on A, 69. With Alt one step leaves 66 in place and adds 67.
    struct Case {
        const char* what;
        bool chromatic;
        SInt16 steps;     // staff positions up the pointer goes, one tracking step each
        SInt16 sideways;  // then this far right
        UInt16 keys;
        std::vector<int> pitchesAt480;  // in the track afterwards
    };
    const Case cases[] = {
        {"two semitones", true, 2, 0, 0, {68}},
        {"two staff positions in D major: G, A", false, 2, 0, 0, {69}},
        {"down one semitone", true, -1, 0, 0, {65}},
        {"Alt keeps the note and adds the new pitch", true, 1, 0, kDragOptionKey, {66, 67}},
        {"sideways changes nothing", true, 0, 60, 0, {66}},
        {"up and back changes nothing", true, 0, 0, 0, {66}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Builds the score afresh from the song, which the Undo of the case before has put back.
        // Items of the old score must not be used after this, so the F sharp is looked up again
        // below.
        ASSERT_EQ(BuildScoreFromSection(), 0);
        gScorePrefs->notationSwitches[kChromaticSwitch] = c.chromatic ? 1 : 0;
        const std::vector<TrackNote> before = NotesOfTrack();
        // Kept for comparison: a new record on top means that the drag entered a step in the
        // song's history.
        const UndoRecord* top = CurrentUndoRecord();
        CBarItem* fSharp = NoteOfPitch(kBarFive, 66);
        ASSERT_NE(fSharp, nullptr);
        const SInt16 position = fSharp->position;
        const SInt16 step = static_cast<CRawNote*>(static_cast<CScoreItem*>(fSharp))->Head(0).Position();
        std::vector<Point> through;
        // One point for each staff step, upwards or downwards by the sign. For -1 the loop runs
        // once and gives step - 1.
        for (SInt16 k = 1; k <= std::abs(c.steps); ++k)
            through.push_back(At(kBarFive, position, static_cast<SInt16>(step + (c.steps > 0 ? k : -k))));
        // With neither steps nor a sideways move, the pointer goes one step up and then back to
        // the start. The drag has thus really changed the pitch on the way, and must still end as
        // no change.
        if (c.steps == 0 && c.sideways == 0) {
            through.push_back(At(kBarFive, position, static_cast<SInt16>(step + 1)));
            through.push_back(At(kBarFive, position, step));
        }
        if (c.sideways != 0) {
            // The height stays that of the head, so the move is purely horizontal.
            Point p = At(kBarFive, position, step);
            p.h = static_cast<SInt16>(p.h + c.sideways);
            through.push_back(p);
        }
        DragNote(*fSharp, through, c.keys);

        // The F sharp stands 480 units after the start of its bar, in the same score time that
        // NotesOfTrack uses.
        const SInt32 beat = BarStartTick(*gScore, kBarFive) + 480;
        std::vector<int> at;
        for (const TrackNote& n : NotesOfTrack())
            if (n.start == beat)
                at.push_back(n.key);
        EXPECT_EQ(at, c.pitchesAt480);
        // Derived from the expected pitches: a list other than the single 66 means the track was
        // edited.
        const bool changed = c.pitchesAt480 != std::vector<int>{66};
        EXPECT_EQ(CurrentUndoRecord() != top, changed) << "a step of the song's history only for a change";
        EXPECT_EQ(doc.GetUndoTask(), nullptr) << "the song keeps the undo, not the document";
        if (changed) {
            // Only for a change, since an unchanged case has no step of its own to take back.
            UndoCommand();
            EXPECT_EQ(NotesOfTrack(), before);
        }
    }
}

TEST_F(Drags, TheNoteToolEntersANoteInTheTrackOrARestInTheScore)
{
    struct Case {
        const char* what;
        SInt16 toolItem, noteMode;
        SInt16 pressStep, releaseStep;
        // The press at step 0 is B, 71. Released two steps higher the note is still 71. Released
        // four steps higher it has gone past C, D and E to F, which is sharp in D major: 78.
        int pitch;           // of the note entered, 0 for none
        SInt32 restsAdded;
    };
    // The press on the middle line (B in the treble clef) at the F sharp's place, beat 2.
    const Case cases[] = {
        {"a quarter note where the button comes up, at the pressed pitch", 3, 4, 0, 2, 71, 0},
        {"past two staff steps the pitch follows the pointer (F sharp in D)", 3, 4, 0, 4, 78, 0},
        {"a quarter rest in the score", 14, 5, 0, 0, 0, 1},
        {"a note form enters nothing", 1, 6, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(BuildScoreFromSection(), 0);
        const std::vector<TrackNote> before = NotesOfTrack();
        const SInt32 rests = CountLive(*gScore->GetBar(kBarFive), kRestType);
        // The tool's choice is held in globals, so they are set before the tool is made and the
        // drag begun.
        gTool = kNoteKind;
        gToolItem = c.toolItem;
        gNoteMode = c.noteMode;
        gToolDots = 0;
        const SInt16 position = NoteOfPitch(kBarFive, 66)->position;
        // The tool starts without a pressed item, so the place is given by the cursor's track, bar
        // and position together with the press point.
        doc.cursor.trackIndex = 0;
        doc.SetCursorBar(kBarFive, false);
        doc.cursor.position = position;
        const Point press = At(kBarFive, position, c.pressStep);
        ASSERT_TRUE(BeginScoreDrag(doc, MakeObject<CNoteTool>(), nullptr, press, 0));
        // Moves one staff step at a time towards the release, up or down. When press and release
        // are the same step the loop does not run, and the drag is a click.
        for (SInt16 s = c.pressStep; s != c.releaseStep;) {
            s = static_cast<SInt16>(s + (c.releaseStep > s ? 1 : -1));
            TrackScoreDrag(At(kBarFive, position, s), 0);
        }
        EndScoreDrag(At(kBarFive, position, c.releaseStep), 0);

        std::vector<TrackNote> added;
        const std::vector<TrackNote> after = NotesOfTrack();
        // Both lists must be sorted for this, which NotesOfTrack sees to. The result holds just
        // the notes that are in the track now and were not before.
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
        if (c.pitch != 0) {
            ASSERT_EQ(added.size(), 1u);
            EXPECT_EQ(added[0].key, c.pitch);
            EXPECT_EQ(added[0].start, BarStartTick(*gScore, kBarFive) + 480) << "on the beat the bar shows there";
            UndoCommand();
            EXPECT_EQ(NotesOfTrack(), before) << "one Undo takes it again";
        } else {
            EXPECT_TRUE(added.empty());
        }
        // Checked for the note cases too: entering a note and undoing it must leave the number of
        // rests as it was.
        EXPECT_EQ(CountLive(*gScore->GetBar(kBarFive), kRestType), rests + c.restsAdded);
        if (c.restsAdded > 0) {
            ASSERT_NE(doc.GetUndoTask(), nullptr) << "the score's own change is the document's task";
            ASSERT_NE(CurrentUndoRecord(), nullptr);
            // A rest is not an event of the track, so the change belongs to the score. The
            // document keeps the task that can undo it, and the song's history holds a notation
            // record for the same step.
            EXPECT_EQ(CurrentUndoRecord()->kind, kUndoKindNotation) << "which the song's Undo reaches";
            // (The song's Undo of a notation step runs the document's Undo of the window's
            // document, which the tests do not open.)
            ASSERT_TRUE(doc.DoCommand(kCommandUndo));
            EXPECT_EQ(CountLive(*gScore->GetBar(kBarFive), kRestType), rests);
        }
    }
}

TEST_F(Drags, ASelectedGroupDraggedSidewaysMovesItsNotesInTimeByTheGrid)
{
    const std::vector<TrackNote> before = NotesOfTrack();
    CBar* bar = gScore->GetBar(kBarFive);
    CBarItem* dynamic = AddItem(bar, kDynamicType, 480, 0);
    // Placed by hand under the second beat, so that the way to the A is exactly one beat.
    dynamic->position = NoteOfPitch(kBarFive, 66)->position;
    ASSERT_EQ(StoreScoreInSong(), noErr);
    CSelect& selection = SelectionOf(doc);
    selection.Clear();
    selection.SelectItem(*NoteOfPitch(kBarFive, 62), kWholeItem, kBarFive);
    selection.SelectItem(*dynamic, kWholeItem, kBarFive);
    // More than one selected item is what makes the arrow start a group drag.
    ASSERT_GT(selection.Summary().selectedCount, 1);

    // The press on the dynamic's place, the release a beat later (where the A stands).
    gHitBar = bar;
    gHitItem = dynamic;
    MakeBarCurrent(bar);
    const SInt16 from = dynamic->position, to = NoteOfPitch(kBarFive, 69)->position;
    Owned<CDragTask> task = MakeArrowDrag(doc, *dynamic, 0);
    // Asked before the task is handed to BeginScoreDrag, because the local pointer is empty
    // afterwards.
    ASSERT_TRUE(task->IsMemberOf("CDragGroup"));
    ASSERT_TRUE(BeginScoreDrag(doc, std::move(task), dynamic, At(kBarFive, from, 8), 0));
    for (SInt16 x = from; x <= to; x = static_cast<SInt16>(x + 32))
        TrackScoreDrag(At(kBarFive, x, 8), 0);
    // Steps of 32 need not land on the target, so the exact end point is tracked once more before
    // the release.
    TrackScoreDrag(At(kBarFive, to, 8), 0);
    EndScoreDrag(At(kBarFive, to, 8), 0);

    const SInt32 bar5 = BarStartTick(*gScore, kBarFive);
    std::vector<TrackNote> expected = before;
    // Only the selected D, pitch 62 on the bar's first beat, is expected to move, from the start
    // of the bar to 480 after it. The other notes keep their times.
    for (TrackNote& n : expected)
        if (n.start == bar5 && n.key == 62)
            n.start = bar5 + 480;
    // A changed start can alter the order, and NotesOfTrack returns its list sorted.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(NotesOfTrack(), expected) << "the D goes a beat later; the F sharp was not selected";
    UndoCommand();
    EXPECT_EQ(NotesOfTrack(), before);
}

TEST_F(Drags, AStaffDraggedDownMovesItsLineAndTheNotationStepPutsItBack)
{
    // The second line is used, and its values are kept as numbers because the drag changes the
    // line itself.
    CLine* second = gScore->GetLine(1);
    CStaff* staff = second->GetStaff(0);
    const SInt16 top = second->topOffset, middle = staff->middleY;
    CBar* bar = gScore->GetBar(second->firstBar);
    // A press on the clef at the line's start.
    const Point press{staff->middleY, static_cast<SInt16>(staff->frame.left + 3 * staff->staffSpace)};
    // The press has to lie left of the first bar. Further right it would be in the music and not
    // on the line's clef.
    ASSERT_LT(press.h, second->GetFirstBar()->GetLeft());
    gHitBar = bar;
    gHitItem = staff;
    gHitPart = 0;
    MakeBarCurrent(bar);
    auto* item = static_cast<CBarItem*>(static_cast<CScoreItem*>(staff));
    // Here the staff makes its own drag task, without MakeArrowDrag. The raw pointer it returns is
    // taken into an Owned at once.
    ASSERT_TRUE(BeginScoreDrag(doc, Owned<CDragTask>(staff->NewDragTask(0)), item, press, 0));
    // Goes down by 4 up to 24 with the horizontal value unchanged. Vertical values grow downwards,
    // so the line's offset must grow as well.
    for (SInt16 d = 4; d <= 24; d = static_cast<SInt16>(d + 4))
        TrackScoreDrag(Point{static_cast<SInt16>(press.v + d), press.h}, 0);
    EndScoreDrag(Point{static_cast<SInt16>(press.v + 24), press.h}, 0);
    EXPECT_GT(second->topOffset, top);
    EXPECT_GT(second->GetStaff(0)->middleY, middle);
    ASSERT_NE(doc.GetUndoTask(), nullptr);
    ASSERT_NE(CurrentUndoRecord(), nullptr);
    EXPECT_EQ(CurrentUndoRecord()->kind, kUndoKindNotation);

    ASSERT_TRUE(doc.DoCommand(kCommandUndo));
    EXPECT_EQ(second->topOffset, top);
    EXPECT_EQ(second->GetStaff(0)->middleY, middle);
    ASSERT_TRUE(doc.DoCommand(kCommandUndo));
    // The second Undo command on the same kept task redoes it. Only the direction is checked, not
    // the exact offset.
    EXPECT_GT(second->topOffset, top) << "and Redo moves it again";
}

TEST_F(Drags, TheBarlineToolSetsTheBarsStartOrEndBarlineAndUndoGivesItBack)
{
    struct Case {
        SInt16 item;
        SInt16 position;  // of the press in the bar
        UInt8 barlines;   // the bar's afterwards: high nibble the start, low the end
        bool repeatEnd;
    };
    // The two nibbles are independent: item 1 at position 100 gives 0x10 and at 800 gives 0x01.
    // Items 2 to 4 ignore the half that was pressed. Item 3 pressed at 100 still sets the end,
    // 0x03.
    const Case cases[] = {
        {1, 100, 0x10, false},  // the first half of the bar: its start
        {1, 800, 0x01, false},  // the second half: its end
        {2, 800, 0x20, false},  // a start repeat is always at the start
        {3, 100, 0x03, true},   // a repeat end with its marker
        {4, 100, 0x04, false},  // always at the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // Each case ends with its barline redone, so the next one needs a fresh score. The
        // assertion that the byte is 0 makes sure of it, and lets the whole byte be compared
        // later.
        ASSERT_EQ(BuildScoreFromSection(), 0);
        CBar* bar = gScore->GetBar(1);
        const UInt8 before = bar->barlines;
        ASSERT_EQ(before, 0);
        gTool = kBarlineKind;
        gToolItem = c.item;
        doc.cursor.trackIndex = 0;
        doc.SetCursorBar(1, false);
        const Point press = At(1, c.position, 0);
        ASSERT_TRUE(BeginScoreDrag(doc, MakeObject<CBarlineTool>(), nullptr, press, 0));
        // Released where it was pressed, with no tracking in between: the barline tool needs just
        // a click.
        EndScoreDrag(press, 0);
        EXPECT_EQ(bar->barlines, c.barlines);
        // The repeat end also adds a jumper to the bar. The Undo must remove that along with the
        // barline byte, so both are checked again below.
        EXPECT_EQ(bar->GetJumperCount() > 0, c.repeatEnd);
        ASSERT_NE(doc.GetUndoTask(), nullptr);
        EXPECT_EQ(CurrentUndoRecord()->kind, kUndoKindNotation);
        ASSERT_TRUE(doc.DoCommand(kCommandUndo));
        EXPECT_EQ(bar->barlines, before);
        EXPECT_EQ(bar->GetJumperCount(), 0);
        ASSERT_TRUE(doc.DoCommand(kCommandUndo));
        EXPECT_EQ(bar->barlines, c.barlines) << "Redo";
    }
}

// Needs no fixture, since DraggedStemByte works on plain numbers without a song or a score.
TEST(StemDrag, TheStemGrowsWithThePointerStopsAt63AndTurnsWhenDraggedPastItsHead)
{
    struct Case {
        // The lowest bit is the direction, 1 for up. The other seven bits are a signed correction
        // in quarter spaces to the plain length of 14, so 0x0D is 6 * 2 + 1: up, and 6 longer.
        UInt8 stemByte;
        SInt32 quarterSpaces;  // pointer from the last head, positive downwards
        UInt8 expected;
        bool flipped;
    };
    // At -100 the correction would be 86 and is held at 63, giving 0x7F. A pointer at the head
    // gives -14, or 0xE4. An up stem dragged to 8 below its head turns down with length 8, a
    // correction of -6, or 0xF4. A down stem dragged to 2 above turns up with -12, or 0xE9.
    const Case cases[] = {
        {0x01, -14, 0x01, false},  // an up stem of the plain length: no correction
        {0x01, -20, 0x0D, false},  // six quarter spaces longer
        {0x01, -100, 0x7F, false}, // never above 63
        {0x00, 14, 0x00, false},   // a down stem of the plain length
        {0x00, 0, 0xE4, false},    // drawn back to the head: the shortest, -14
        {0x01, 8, 0xF4, true},     // below the head of an up stem: it turns down, 6 short of plain
        {0x00, -2, 0xE9, true},    // above the head of a down stem: it turns up
    };
    for (const Case& c : cases) {
        bool flipped = false;
        EXPECT_EQ(DraggedStemByte(c.stemByte, c.quarterSpaces, &flipped), c.expected) << c.quarterSpaces;
        EXPECT_EQ(flipped, c.flipped) << c.quarterSpaces;
    }
}

TEST_F(Drags, AClefDraggedAlongItsBarMovesAndUndoGivesBackItsBarAndEveryBarAfterIt)
{
    CBar* first = gScore->GetBar(1);
    CBarItem* clef = AddItem(first, kClefType, 960, 0);
    // The position is set to match the time, so the clef starts from a consistent place.
    clef->position = first->TimeToPosition(960);
    ASSERT_EQ(StoreScoreInSong(), noErr);
    // Laid out before the copies are taken, so that the layout is part of the state that the Undo
    // is measured against.
    doc.LayoutAllPages();
    const SInt32 bars = gScore->bars.GetCount();
    std::vector<std::vector<UInt8>> before;
    // Copies the raw bytes of each bar's buffer. Comparing bytes catches any change in a bar,
    // including fields that no other check here looks at.
    for (SInt32 b = 0; b < bars; ++b)
        before.emplace_back(gScore->GetBar(b)->BufferBytes(), gScore->GetBar(b)->BufferBytes() + gScore->GetBar(b)->bufferSize);

    gHitBar = first;
    gHitItem = clef;
    gHitPart = 0;
    MakeBarCurrent(first);
    // Nothing is selected, so the press drags the clef alone and not a group.
    SelectionOf(doc).Clear();
    const SInt16 from = clef->position, to = first->TimeToPosition(480);
    const Point press{StaffOf(1).middleY, first->PositionToX(from)};
    ASSERT_TRUE(BeginScoreDrag(doc, MakeArrowDrag(doc, *clef, 0), clef, press, 0));
    const SInt16 target = first->PositionToX(to);
    // Goes left in steps of 8 while still right of the target. The target itself is tracked after
    // the loop, since the steps may not meet it.
    for (SInt16 x = press.h; x > target; x = static_cast<SInt16>(x - 8))
        TrackScoreDrag(Point{press.v, x}, 0);
    TrackScoreDrag(Point{press.v, target}, 0);
    EndScoreDrag(Point{press.v, target}, 0);
    // The clef is looked up again among the live items and not read through the old pointer. If
    // there were several, the last one would be taken.
    CBarItem* moved = nullptr;
    for (CBarItem* item = first->Items(); item && item->type != kItemEnd; item = item->NextInBar())
        if (!item->IsDeleted() && item->type == kClefType)
            moved = item;
    ASSERT_NE(moved, nullptr);
    EXPECT_LT(moved->position, from) << "the clef stands further left";
    ASSERT_NE(doc.GetUndoTask(), nullptr) << "a notation step";

    ASSERT_TRUE(doc.DoCommand(kCommandUndo));
    // Starts with the clef's own bar. The copies begin with bar 0, so the same index fits both.
    for (SInt32 b = 1; b < bars; ++b) {
        const CBar* bar = gScore->GetBar(b);
        EXPECT_EQ(std::vector<UInt8>(bar->BufferBytes(), bar->BufferBytes() + bar->bufferSize), before[static_cast<size_t>(b)])
            << "bar " << b << " as it was";
    }
}

TEST_F(Drags, ABracketDraggedLeftMovesOnItsLineOrWithCtrlOnEveryLaterLineAndAClickIsNotKept)
{
    struct Case {
        SInt16 dh;  // view units the pointer goes
        UInt16 keys;
        bool laterLinesFollow;
    };
    const Case cases[] = {{-12, 0, false}, {-12, kDragCommandKey, true}, {0, 0, false}};
    for (const Case& c : cases) {
        ASSERT_EQ(BuildScoreFromSection(), 0);
        // The check on the later lines reads the line with index 2, so there must be three.
        ASSERT_GE(gScore->lines.GetCount(), 3);
        // Every line gets the same bracket, so the offset read from the first line can also serve
        // as the starting value of the third.
        for (SInt32 j = 0; j < gScore->lines.GetCount(); ++j)
            ASSERT_TRUE(gScore->GetLine(j)->SetBracket(3, 0, 0));
        CLine* line = gScore->GetLine(0);
        CStaff* staff = line->GetStaff(0);
        const SInt16 offset = staff->brackets[0].offset;
        const Rect r = line->BracketRect(0, 0);
        ASSERT_LT(r.left, r.right);
        // The middle of the bracket's rectangle. The assertion before it makes sure that the
        // rectangle has some width.
        const Point press{static_cast<SInt16>((r.top + r.bottom) / 2), static_cast<SInt16>((r.left + r.right) / 2)};
        CBar* bar = gScore->GetBar(line->firstBar);
        gHitBar = bar;
        gHitItem = staff;
        gHitPart = 0;
        doc.cursor.trackIndex = 0;
        doc.SetCursorBar(bar->index, false);
        MakeBarCurrent(bar);
        auto* record = static_cast<CBarItem*>(static_cast<CScoreItem*>(staff));
        ASSERT_TRUE(BeginScoreDrag(doc, MakeObject<CDragBracket>(), record, press, c.keys));
        // For -12 this tracks -3, -6, -9 and -12. For 0 the loop does not run, which leaves a
        // click.
        for (SInt16 d = -3; d >= c.dh; d = static_cast<SInt16>(d - 3))
            TrackScoreDrag(Point{press.v, static_cast<SInt16>(press.h + d)}, c.keys);
        EndScoreDrag(Point{press.v, static_cast<SInt16>(press.h + c.dh)}, c.keys);
        const SInt16 moved = line->GetStaff(0)->brackets[0].offset;
        if (c.dh == 0) {
            EXPECT_EQ(moved, offset);
            EXPECT_EQ(doc.GetUndoTask(), nullptr) << "a click is not kept";
            // A click left no task, so there is nothing to undo and the remaining checks do not
            // apply.
            continue;
        }
        EXPECT_LT(moved, offset);
        // With Ctrl the third line must show the same new offset as the dragged one; without it,
        // the old offset.
        EXPECT_EQ(gScore->GetLine(2)->GetStaff(0)->brackets[0].offset, c.laterLinesFollow ? moved : offset);
        ASSERT_NE(doc.GetUndoTask(), nullptr);
        ASSERT_TRUE(doc.DoCommand(kCommandUndo));
        EXPECT_EQ(line->GetStaff(0)->brackets[0].offset, offset);
        EXPECT_EQ(gScore->GetLine(2)->GetStaff(0)->brackets[0].offset, offset);
    }
}

namespace {

// A fixture of its own, because the group drag over two staves needs a song whose score has two
// tracks.
class TwoStaffDrags : public ScoreSongTest {
protected:
    void SetUp() override
    {
        ScoreSongTest::SetUp();
        SetUndoLevels(8);
        Import("smf/lilypond_waltz.mid");
        ASSERT_EQ(BuildScoreFromSection(), 0);
        gTool = kArrowKind;
    }
    void TearDown() override
    {
        ClearUndoHistory(0);
        ScoreSongTest::TearDown();
    }
};

// The same walk as NotesOfTrack, but for a track of the caller's choice.
std::vector<TrackNote> NotesOfRecord(UInt16 record)
{
    std::vector<TrackNote> notes;
    const TrackRecord* track = GetNthTrackRecord(record);
    // Uses the section's resolution when there is one above 0, and otherwise the global one. Ticks
    // are converted with it to score time.
    const SInt32 ppq = gCurrentSection && gCurrentSection->ppq > 0 ? gCurrentSection->ppq : gPPQ;
    if (!track || !track->events.get())
        return notes;
    for (auto* e = reinterpret_cast<SeqEvent*>(*track->events.get()); e->tick != 0;
         e = reinterpret_cast<SeqEvent*>(reinterpret_cast<UInt8*>(e) + EventSize(e)))
        if ((e->status & 0xF0) == 0x90)
            notes.push_back({SongTickToScoreTime(static_cast<SInt32>(e->tick), ppq), e->data[0]});
    std::sort(notes.begin(), notes.end());
    return notes;
}

// The first live note on the given staff in the bar's chain, or null when the staff has none
// there.
CBarItem* FirstNoteOf(SInt32 barIndex, SInt16 staff)
{
    for (CBarItem* item = gScore->GetBar(barIndex)->Items(); item && item->type != kItemEnd; item = item->NextInBar())
        if (!item->IsDeleted() && item->IsNote() && item->GetTrack() == staff)
            return item;
    return nullptr;
}

}  // namespace

TEST_F(TwoStaffDrags, AGroupOverTwoStavesMovesTheNotesOfBothInOneStepOfTheSong)
{
    ASSERT_EQ(gScore->tracks.GetCount(), 2);
    CBar* bar = gScore->GetBar(1);
    CBarItem* upper = FirstNoteOf(1, 0);
    CBarItem* lower = FirstNoteOf(1, 1);
    ASSERT_TRUE(upper && lower);
    // Both notes must start with the bar, so that one drag of a beat takes each of them from 0 to
    // 480.
    ASSERT_EQ(upper->time, 0);
    ASSERT_EQ(lower->time, 0);
    // What moves: the heads of the two first notes, a beat later.
    std::vector<TrackNote> expected[2] = {NotesOfRecord(0), NotesOfRecord(1)};
    const std::vector<TrackNote> before[2] = {expected[0], expected[1]};
    for (int s = 0; s < 2; ++s) {
        // A note item may have several heads, and each is an event of its own in the track. Each
        // head is therefore matched by start and pitch, and every match is expected 480 later.
        for (const SequencerNoteRecord& r : NoteRecordsOfItem(*gScore, 1, s == 0 ? *upper : *lower))
            for (TrackNote& n : expected[s])
                if (n.start == r.start && n.key == r.pitch)
                    n.start += 480;
        std::sort(expected[s].begin(), expected[s].end());
    }
    CBarItem* dynamic = AddItem(bar, kDynamicType, 0, 0);
    dynamic->position = upper->position;
    ASSERT_EQ(StoreScoreInSong(), noErr);
    CSelect& selection = SelectionOf(doc);
    selection.Clear();
    // Looked up again instead of using upper and lower, which were found before the dynamic was
    // added to the bar. The loop below finds the dynamic itself anew for the same reason.
    selection.SelectItem(*FirstNoteOf(1, 0), kWholeItem, 1);
    selection.SelectItem(*FirstNoteOf(1, 1), kWholeItem, 1);
    for (CBarItem* item = bar->Items(); item && item->type != kItemEnd; item = item->NextInBar())
        if (!item->IsDeleted() && item->type == kDynamicType)
            dynamic = item;
    selection.SelectItem(*dynamic, kWholeItem, 1);

    gHitBar = bar;
    gHitItem = dynamic;
    MakeBarCurrent(bar);
    const SInt16 from = dynamic->position, to = bar->TimeToPosition(480);
    const Point press = At(1, from, 8);
    ASSERT_TRUE(BeginScoreDrag(doc, MakeArrowDrag(doc, *dynamic, 0), dynamic, press, 0));
    ASSERT_TRUE(ActiveScoreDrag()->IsMemberOf("CDragGroup"));
    for (SInt16 x = from; x <= to; x = static_cast<SInt16>(x + 32))
        TrackScoreDrag(At(1, x, 8), 0);
    TrackScoreDrag(At(1, to, 8), 0);
    // Taken after the tracking and just before the release, so the new record has to come from the
    // release itself.
    const UndoRecord* top = CurrentUndoRecord();
    EndScoreDrag(At(1, to, 8), 0);
    EXPECT_NE(CurrentUndoRecord(), top);
    EXPECT_EQ(NotesOfRecord(0), expected[0]);
    EXPECT_EQ(NotesOfRecord(1), expected[1]) << "the lower staff's note went along";
    // A single command. If each staff had its own step, one of the two tracks would still be
    // changed afterwards.
    UndoCommand();
    EXPECT_EQ(NotesOfRecord(0), before[0]);
    EXPECT_EQ(NotesOfRecord(1), before[1]) << "one Undo gives back both staves";
}

TEST_F(Drags, AShiftClickOnASelectedNoteTakesItsHeadOutOfTheSelectionAPlainClickKeepsTheSelection)
{
    struct Case {
        UInt16 keys;
        bool fSharpStays;
    };
    // Both Shift and the command key take the pressed note out. Without a key the selection stays
    // as it was.
    const Case cases[] = {{kDragShiftKey, false}, {kDragCommandKey, false}, {0, true}};
    for (const Case& c : cases) {
        CSelect& selection = SelectionOf(doc);
        selection.Clear();
        CBarItem* fSharp = NoteOfPitch(kBarFive, 66);
        selection.SelectItem(*fSharp, kWholeItem, kBarFive);
        selection.SelectItem(*NoteOfPitch(kBarFive, 62), kWholeItem, kBarFive);
        gHitBar = gScore->GetBar(kBarFive);
        gHitItem = fSharp;
        gHitPart = 0;
        gHitKind = 4;
        MakeBarCurrent(gHitBar);
        const Point press = At(kBarFive, fSharp->position, static_cast<CRawNote*>(static_cast<CScoreItem*>(fSharp))->Head(0).Position());
        Owned<CDragTask> task = MakeArrowDrag(doc, *fSharp, c.keys);
        // Tells the task that the note was selected before the press, which a click with Shift
        // needs in order to deselect it. It must be set before the task is handed over.
        task->SetPressedSelected(true);
        ASSERT_TRUE(BeginScoreDrag(doc, std::move(task), fSharp, press, c.keys));
        // No tracking at all: released at the press point, the drag counts as a click.
        EndScoreDrag(press, c.keys);
        EXPECT_EQ((NoteOfPitch(kBarFive, 66)->itemFlags & kItemSelected) != 0, c.fSharpStays) << c.keys;
        EXPECT_TRUE(NoteOfPitch(kBarFive, 62)->itemFlags & kItemSelected) << "the other note stays selected";
    }
}

TEST_F(Drags, ABarlineDraggedRightWidensItsBarAndUndoGivesTheLineItsWidthsBack)
{
    CBar* bar = gScore->GetBar(0);
    CLine* line = bar->GetLine();
    const CBar* next = gScore->GetBar(1);
    const SInt16 right = bar->GetRight(), nextRight = next->GetRight();
    // Just above the staff's top edge, at the horizontal place of the barline.
    const Point press{static_cast<SInt16>(StaffOf(0).frame.top - 1), right};
    MakeBarCurrent(bar);
    // The hit test is run for real here, and it must come first because the next line reads the
    // gHitKind it sets.
    ASSERT_TRUE(bar->HitTest(press));
    Owned<CDragTask> task(bar->NewDragTask(gHitKind));
    ASSERT_TRUE(task);
    doc.SetCursorBar(0, false);
    ASSERT_TRUE(BeginScoreDrag(doc, std::move(task), static_cast<CBarItem*>(static_cast<CScoreItem*>(bar)), press, 0));
    for (SInt16 d = 4; d <= 20; d = static_cast<SInt16>(d + 4))
        TrackScoreDrag(Point{press.v, static_cast<SInt16>(press.h + d)}, 0);
    EndScoreDrag(Point{press.v, static_cast<SInt16>(press.h + 20)}, 0);
    EXPECT_GT(bar->GetRight(), right) << "the barline stands further right";
    // The right edge of the next bar stays put while its left edge moves, so the room is shared
    // out between these two bars and the line keeps its width.
    EXPECT_EQ(next->GetRight(), nextRight) << "the next bar gives up the room";
    ASSERT_NE(doc.GetUndoTask(), nullptr);
    ASSERT_TRUE(doc.DoCommand(kCommandUndo));
    // The exact old edge is expected, not just one further left.
    EXPECT_EQ(bar->GetRight(), right);
    EXPECT_EQ(line->firstBar, 0);
}
