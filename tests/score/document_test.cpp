// The notation document without a window: the view commands and keys, its one kept task and
// the undo that flips it, the scale, and the pages the cursor moves through.

#include "notation/framework/CZelClipboard.h"
#include "notation/framework/CZelDoc.h"
#include "notation/framework/FrameworkFailure.h"
#include "notation/framework/FrameworkGlobals.h"
#include "notation/framework/ScoreCommands.h"
#include "notation/score/Line.h"
#include "notation/score/Page.h"
#include "notation/tasks/DragTask.h"
#include "tests/notation/notation_test_util.h"
#include "tests/score/score_test_util.h"

namespace {

// The counters and the flag belong to the test and are reached by pointer, because the document
// owns the task and may dispose it before the test looks. They must outlive the task, since its
// destructor still writes through gone_.
class CountingTask : public CTask {
public:
    explicit CountingTask(int* undos, int* redos, bool* gone) : undos_(undos), redos_(redos), gone_(gone) {}
    ~CountingTask() override { *gone_ = true; }
    void Undo() override { ++*undos_; }
    void Redo() override { ++*redos_; }

private:
    int* undos_;
    int* redos_;
    bool* gone_;
};

using Document = ScoreTest;

// What a command's task did, and how the test wants it to behave.
struct TaskScript {
    bool refuseOptions = false;
    bool changes = false;
    SInt16 failure = 0;  // raised by Do when not 0
    std::vector<std::string> steps;
    std::vector<SInt16> variants;
};
// A global, because a task maker receives just the document and the table row and has no other way
// to reach the test. The tasks read their orders here and log their calls here.
TaskScript gScript;

class ScriptedTask : public CTask {
public:
    // Logged on construction, so variants has one entry for each task made, even one that is
    // refused before its Do.
    explicit ScriptedTask(SInt16 variant) { gScript.variants.push_back(variant); }
    // Disposal goes into the same list as the calls, which shows its place in the order. A list
    // without "gone" at its end means that the task is still alive.
    ~ScriptedTask() override { gScript.steps.push_back("gone"); }
    bool AskOptions() override
    {
        gScript.steps.push_back("options");
        return !gScript.refuseOptions;
    }
    void Do() override
    {
        gScript.steps.push_back("do");
        // The step is logged before the throw, so a failing Do still shows up as "do" in the list.
        if (gScript.failure != 0)
            throw FrameworkFailure{gScript.failure};
    }
    void Finish() override { gScript.steps.push_back("finish"); }
    bool ChangedScore() const override { return gScript.changes; }
    void Undo() override { gScript.steps.push_back("undo"); }
};

// One maker serves all the registered class names, so the tests tell the tasks apart by the row's
// variant alone.
Owned<CTask> MakeScripted(CZelDoc&, const ScoreTaskCommand& row) { return MakeObject<ScriptedTask>(row.variant); }

class DocumentCommands : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        gScript = TaskScript{};
        score = NewScore(4, 1);
        for (const char* name : {"CModifyTask", "CAddTieTask", "CNudgeTask", "CAddDotTask", "CPasteTask"})
            RegisterScoreTaskMaker(name, MakeScripted);
    }
    void TearDown() override
    {
        // The kept task goes first, while the score, a member of this fixture, still exists. The
        // makers are registered outside the document, so they have to be taken out here or they
        // would reach into the next test.
        doc.DisposeUndoTask();
        UnregisterScoreTaskMakers();
        ScoreTest::TearDown();
    }
    void SelectSomething()
    {
        // Sets the flag on the item itself, without going through the document's selection. The
        // bar index 2 matters: the test of Show Selection expects the cursor to land there.
        AddItem(score->GetBar(2), kTextType, 0, 0)->itemFlags |= kItemSelected;
    }
    std::unique_ptr<CScore> score;
};

}  // namespace

TEST_F(Document, ZoomCommandsAndKeysStepTheScale)
{
    struct Case {
        SInt16 from;
        SInt32 command;
        SInt16 to;
    };
    // A scale between two steps goes to a step, not by a fixed amount: 95 goes up to 100, 180 up
    // to 200, and 260 down to 100. At 800 zooming in changes nothing, yet the command still counts
    // as handled.
    const Case cases[] = {{95, kCommandZoomIn, 100},   {180, kCommandZoomIn, 200},    {800, kCommandZoomIn, 800},
                          {260, kCommandZoomOut, 100}, {100, kCommandScale250, 250},  {100, kCommandScale50, 50},
                          {100, 10206, 100},           {300, 10205, 150}};
    for (const Case& c : cases) {
        // Written directly, so no case depends on the scale the one before it left.
        doc.scale = c.from;
        EXPECT_TRUE(doc.DoCommand(c.command));
        EXPECT_EQ(doc.scale, c.to) << c.from << " command " << c.command;
    }
    doc.scale = 100;
    EXPECT_TRUE(doc.DoKeyDown('[', 0));
    EXPECT_EQ(doc.scale, 150);
    EXPECT_TRUE(doc.DoKeyDown(']', 0));
    EXPECT_EQ(doc.scale, 100);
    // This fixture registers no makers. In DocumentCommands, where they are registered, the same
    // command returns true.
    EXPECT_FALSE(doc.DoCommand(2120)) << "a task command without its task goes on up";
}

TEST_F(Document, TheKeptTaskIsReplacedByTheNextAndUndoFlipsItBetweenUndoneAndRedone)
{
    int undos = 0, redos = 0, secondUndos = 0, secondRedos = 0;
    bool firstGone = false, secondGone = false;
    EXPECT_TRUE(doc.DoCommand(kCommandUndo)) << "undo without a kept task does nothing";

    doc.Notify(MakeObject<CountingTask>(&undos, &redos, &firstGone));
    EXPECT_TRUE(doc.changed);
    doc.DoCommand(kCommandUndo);
    EXPECT_TRUE(doc.IsUndoTaskUndone());
    doc.DoCommand(kCommandUndo);
    // Three commands in a row undo, redo and undo again, hence two undos and one redo. The task is
    // left undone on purpose for the check that follows its replacement.
    doc.DoCommand(kCommandUndo);
    EXPECT_EQ(undos, 2);
    EXPECT_EQ(redos, 1);

    // A new task disposes the old one, and starts out done.
    doc.KeepTask(MakeObject<CountingTask>(&secondUndos, &secondRedos, &secondGone));
    EXPECT_TRUE(firstGone);
    // The first task was left undone, so false here shows that the state was reset and not carried
    // over to the new task.
    EXPECT_FALSE(doc.IsUndoTaskUndone());
    doc.DoCommand(kCommandUndo);
    EXPECT_EQ(secondUndos, 1);
    // The count of the first task stays at 2: the command reached the new task alone.
    EXPECT_EQ(undos, 2);

    // A new scale disposes it too: it was made at the old one.
    doc.DoCommand(kCommandZoomIn);
    EXPECT_TRUE(secondGone);
    EXPECT_EQ(doc.GetUndoTask(), nullptr);
}

TEST_F(Document, PageKeysStayWithinThePagesAndHomeAndEndGoToTheFirstAndLastBar)
{
    auto score = NewScore(60, 4);
    // At least three pages are needed, so that page 1, reached by one Page Down, is not also the
    // last page.
    ASSERT_GT(score->pages.GetCount(), 2);
    const SInt16 lastPage = static_cast<SInt16>(score->pages.GetCount() - 1);

    EXPECT_TRUE(doc.DoKeyDown(0, kKeyPageUp));
    EXPECT_EQ(doc.currentPage, 0) << "Page Up on page 0 stays";
    EXPECT_TRUE(doc.DoKeyDown(0, kKeyPageDown));
    EXPECT_EQ(doc.currentPage, 1);
    // The expected bar is found by way of the page's first line, because a page knows its lines
    // and a line knows its bars.
    const CPage* page = score->GetPage(1);
    EXPECT_EQ(doc.cursor.barIndex, score->GetLine(page->firstLine)->firstBar) << "the cursor on the page's first bar";

    EXPECT_TRUE(doc.DoKeyDown(0, kKeyEnd));
    EXPECT_EQ(doc.cursor.barIndex, 59);
    EXPECT_EQ(doc.currentPage, lastPage);
    EXPECT_TRUE(doc.DoKeyDown(0, kKeyPageDown));
    EXPECT_EQ(doc.currentPage, lastPage) << "Page Down on the last page stays";
    EXPECT_TRUE(doc.DoKeyDown(0, kKeyHome));
    EXPECT_EQ(doc.cursor.barIndex, 0);
    EXPECT_EQ(doc.currentPage, 0);

    // Outside the page view the keys are the main pane's.
    doc.cursor.viewMode = 1;
    EXPECT_FALSE(doc.DoKeyDown(0, kKeyPageDown));
    // The page is 0, where Page Down would have moved in the page view, so an unchanged page means
    // that the key was really left alone.
    EXPECT_EQ(doc.currentPage, 0);
}

TEST_F(Document, TheExclusiveViewOptionsTurnEachOtherOff)
{
    doc.DoCommand(kCommandViewOption0);
    // Options 0 and 1 are bits of viewFlags while option 2 is a bit of viewFlags2, so turning the
    // others off has to work across both fields. Masking with both bits also shows that the other
    // one is clear.
    EXPECT_EQ(doc.viewFlags & (kViewOption0 | kViewOption1), kViewOption0);
    doc.DoCommand(kCommandViewOption2);
    EXPECT_EQ(doc.viewFlags & (kViewOption0 | kViewOption1), 0);
    EXPECT_TRUE(doc.viewFlags2 & kViewOption2);
    doc.DoCommand(kCommandViewOption1);
    EXPECT_EQ(doc.viewFlags & (kViewOption0 | kViewOption1), kViewOption1);
    EXPECT_FALSE(doc.viewFlags2 & kViewOption2);
    doc.DoCommand(kCommandViewOption1);
    EXPECT_EQ(doc.viewFlags & (kViewOption0 | kViewOption1), 0) << "the chosen one toggles off again";
}

TEST_F(DocumentCommands, ATaskRunsItsOptionsItsChangeAndItsFinishAndIsKeptOnlyWhenItChangedTheScore)
{
    ProgramResources resources;
    ASSERT_TRUE(resources.Open());
    AlertRecorder alerts;
    // What the document keeps for undo afterwards.
    enum Kept { kNone, kTheTask, kTheOneBefore };
    struct Case {
        const char* what;
        bool refuse, changes;
        SInt16 failure;
        std::vector<std::string> steps;
        Kept kept;
        size_t reported;
    };
    // In the failure case Do logs "do" and throws -108; Undo then takes back what was done, Finish
    // is skipped, the task is disposed and one alert appears. The cancel code takes the same path
    // without an alert. Refused options end before Do, so the task kept earlier survives.
    const Case cases[] = {
        {"a change", false, true, 0, {"options", "do", "finish"}, kTheTask, 0},
        {"no change", false, false, 0, {"options", "do", "finish", "gone"}, kNone, 0},
        {"options refused", true, true, 0, {"options", "gone"}, kTheOneBefore, 0},
        {"a failure", false, true, -108, {"options", "do", "undo", "gone"}, kNone, 1},
        {"the cancel code", false, true, kCancelFailure, {"options", "do", "undo", "gone"}, kNone, 0},
    };
    for (const Case& c : cases) {
        doc.KeepTask(MakeObject<CTask>());
        // Used for comparison only, since in four of the five cases the document disposes this
        // task.
        CTask* before = doc.GetUndoTask();
        doc.changed = false;
        // The reset has to come after KeepTask: that call disposes the scripted task kept by the
        // first case, whose destructor logs "gone" into the script.
        gScript = TaskScript{};
        gScript.refuseOptions = c.refuse;
        gScript.changes = c.changes;
        gScript.failure = c.failure;
        const size_t alertsBefore = alerts.Alerts().size();
        EXPECT_TRUE(doc.DoCommand(2120)) << c.what;
        EXPECT_EQ(gScript.steps, c.steps) << c.what;
        // A kept task that is neither null nor the earlier one can only be the one the command
        // made.
        const Kept kept = doc.GetUndoTask() == nullptr ? kNone : doc.GetUndoTask() == before ? kTheOneBefore : kTheTask;
        EXPECT_EQ(kept, c.kept) << c.what;
        // Two cases set changes and still expect false here, because their Do failed and was
        // undone.
        EXPECT_EQ(doc.changed, c.kept == kTheTask) << c.what;
        EXPECT_EQ(alerts.Alerts().size() - alertsBefore, c.reported) << c.what;
    }
}

TEST_F(DocumentCommands, TheCommandTableGivesEachTaskItsVariantAndNeedsASelectionWhereItSays)
{
    // A tie needs a selection: without one nothing is made.
    EXPECT_TRUE(doc.DoCommand(2211));
    EXPECT_TRUE(gScript.variants.empty());
    SelectSomething();
    EXPECT_TRUE(doc.DoCommand(2211));
    EXPECT_TRUE(doc.DoCommand(22941));
    // The first 2211, sent without a selection, left no entry. The second gave variant 0 and 22941
    // gave variant 1.
    EXPECT_EQ(gScript.variants, (std::vector<SInt16>{0, 1}));
    // A task class without a maker is not the document's: the command goes on up.
    EXPECT_FALSE(doc.DoCommand(5330));
    // The row for 5330 is in the table, so the command was refused for want of a maker and not as
    // an unknown number. 4999 has no row at all.
    EXPECT_EQ(FindScoreTaskCommand(5330)->undoName, std::string("Justify"));
    EXPECT_EQ(FindScoreTaskCommand(4999), nullptr);
}

TEST_F(DocumentCommands, KeysEditOnlyWhatIsSelected)
{
    // Nudging and the letters do nothing without a selection.
    for (UInt8 key : {kLeftArrowChar, kDownArrowChar, UInt8{'.'}})
        EXPECT_FALSE(doc.DoKeyDown(key, 0)) << int(key);
    EXPECT_TRUE(gScript.variants.empty());
    SelectSomething();
    EXPECT_TRUE(doc.DoKeyDown(kLeftArrowChar, 0));
    EXPECT_TRUE(doc.DoKeyDown(kDownArrowChar, 0));
    EXPECT_TRUE(doc.DoKeyDown('.', 0));
    EXPECT_EQ(gScript.variants, (std::vector<SInt16>{0, 3, 0})) << "nudge left, nudge down, a dot";
    // Something is selected by now, so the missing selection is not the reason for the false.
    EXPECT_FALSE(doc.DoKeyDown('g', 0)) << "a grace note's task does not exist yet";
}

TEST_F(DocumentCommands, PasteFindsNothingToPasteAndMakesNoTask)
{
    auto clipboard = MakeObject<CZelClipboard>(nullptr);
    gClipboard = clipboard.get();
    Handle text = NewHandle(5);
    std::memcpy(*text, "notes", 5);
    clipboard->CopyData(kTextScrapType, text);
    DisposeHandle(text);
    for (SInt32 command : {kCommandPaste, kCommandPasteInto, kCommandPasteOver})
        EXPECT_TRUE(doc.DoCommand(command));
    EXPECT_TRUE(gScript.variants.empty()) << "the clipboard reads no data, so the paste task is never made";
    // Only text was put on the clipboard, so there is no score data to measure.
    EXPECT_EQ(clipboard->DataSize(kScoreScrapType), 0);
    // The global is a plain pointer to a local object. It is cleared before the local goes at the
    // end of the test, because TearDown still runs after that.
    gClipboard = nullptr;
}

TEST_F(DocumentCommands, TheViewAndScoreSwitchesToggleTheirBits)
{
    // Starting from zero allows the whole field to be compared, which also shows that no other bit
    // was touched.
    score->scoreFlags = 0;
    doc.DoCommand(kCommandTogglePageFrames);
    doc.DoCommand(kCommandToggleSeparator);
    EXPECT_EQ(score->scoreFlags, kScoreFramesPages | kScoreSeparatorBit);
    doc.DoCommand(kCommandSetting2);
    // The settings share one masked field: choosing 1 after 2 replaces 0x20 by 0x10 and does not
    // add to it.
    EXPECT_EQ(score->scoreFlags & kScoreSettingMask, 0x20);
    doc.DoCommand(kCommandSetting1);
    EXPECT_EQ(score->scoreFlags & kScoreSettingMask, 0x10);
    doc.DoCommand(kCommandTogglePageFrames);
    EXPECT_EQ(score->scoreFlags, kScoreSeparatorBit | 0x10);
    const UInt8 before = prefs.notationSwitches[1];
    doc.DoCommand(kCommandSwitch1);
    // Only a difference is asked for, so the test does not depend on the switch's default.
    EXPECT_NE(prefs.notationSwitches[1], before);
    // Showing the selection takes the cursor to its first bar.
    SelectSomething();
    doc.DoCommand(kCommandShowSelection);
    EXPECT_EQ(doc.cursor.barIndex, 2);
}
