// The notation document without a window: the view commands and keys, its one kept task and
// the undo that flips it, the scale, and the pages the cursor moves through.

#include "notation/framework/CZelDoc.h"
#include "notation/score/Line.h"
#include "notation/score/Page.h"
#include "notation/tasks/task_services.h"
#include "tests/score/score_test_util.h"

namespace {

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

}  // namespace

TEST_F(Document, ZoomCommandsAndKeysStepTheScale)
{
    struct Case {
        SInt16 from;
        SInt32 command;
        SInt16 to;
    };
    const Case cases[] = {{95, kCommandZoomIn, 100},   {180, kCommandZoomIn, 200},    {800, kCommandZoomIn, 800},
                          {260, kCommandZoomOut, 100}, {100, kCommandScale250, 250},  {100, kCommandScale50, 50},
                          {100, 10206, 100},           {300, 10205, 150}};
    for (const Case& c : cases) {
        doc.scale = c.from;
        EXPECT_TRUE(doc.DoCommand(c.command));
        EXPECT_EQ(doc.scale, c.to) << c.from << " command " << c.command;
    }
    doc.scale = 100;
    EXPECT_TRUE(doc.DoKeyDown('[', 0));
    EXPECT_EQ(doc.scale, 150);
    EXPECT_TRUE(doc.DoKeyDown(']', 0));
    EXPECT_EQ(doc.scale, 100);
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
    doc.DoCommand(kCommandUndo);
    EXPECT_EQ(undos, 2);
    EXPECT_EQ(redos, 1);

    // A new task disposes the old one, and starts out done.
    doc.KeepTask(MakeObject<CountingTask>(&secondUndos, &secondRedos, &secondGone));
    EXPECT_TRUE(firstGone);
    EXPECT_FALSE(doc.IsUndoTaskUndone());
    doc.DoCommand(kCommandUndo);
    EXPECT_EQ(secondUndos, 1);
    EXPECT_EQ(undos, 2);

    // A new scale disposes it too: it was made at the old one.
    doc.DoCommand(kCommandZoomIn);
    EXPECT_TRUE(secondGone);
    EXPECT_EQ(doc.GetUndoTask(), nullptr);
}

TEST_F(Document, PageKeysStayWithinThePagesAndHomeAndEndGoToTheFirstAndLastBar)
{
    auto score = NewScore(60, 4);
    ASSERT_GT(score->pages.GetCount(), 2);
    const SInt16 lastPage = static_cast<SInt16>(score->pages.GetCount() - 1);

    EXPECT_TRUE(doc.DoKeyDown(0, kKeyPageUp));
    EXPECT_EQ(doc.currentPage, 0) << "Page Up on page 0 stays";
    EXPECT_TRUE(doc.DoKeyDown(0, kKeyPageDown));
    EXPECT_EQ(doc.currentPage, 1);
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
    EXPECT_EQ(doc.currentPage, 0);
}

TEST_F(Document, TheExclusiveViewOptionsTurnEachOtherOff)
{
    doc.DoCommand(kCommandViewOption0);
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
