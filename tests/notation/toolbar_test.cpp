// The tool bar's tables and rules: palette grids and their cells, the torn-off window's size and
// place, the tool each button and note cell publishes, the commands a command-key click applies,
// the note palette's toggles and the keyboard's note cells.

#include <gtest/gtest.h>

#include <vector>

#include "notation/framework/ToolBar.h"
#include "notation/framework/NotationGeometry.h"
#include "notation/framework/PageView.h"

namespace {

bool SameRect(const Rect& a, const Rect& b)
{
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

}  // namespace

TEST(ToolBarTables, EveryPaletteOfTheBarHasItsGridAndTheCellsFitIt)
{
    for (const ToolBarEntry& e : kToolBarTable) {
        if (e.paletteMenu == 0)
            continue;
        const PaletteGrid* grid = FindPaletteGrid(e.paletteMenu);
        ASSERT_NE(grid, nullptr) << e.paletteMenu;
        EXPECT_EQ(grid->iconBase, e.iconBase) << "the button shows the icons of its own palette";
        EXPECT_LE(grid->cells, grid->columns * grid->rows) << e.paletteMenu;
    }
    EXPECT_EQ(FindPaletteGrid(99), nullptr);
    EXPECT_EQ(FindPaletteGrid(0), nullptr);
}

TEST(ToolBarTables, CellSizesFollowTheGridsShape)
{
    struct Case {
        SInt16 menu;
        SInt16 width, height;
    };
    const std::vector<Case> cases = {
        {100, 22, 22},  // 3 x 11
        {114, 44, 22},  // 16 rows: names need the width
        {101, 22, 22},  // 8 rows
    };
    for (const Case& c : cases) {
        const PaletteGrid* grid = FindPaletteGrid(c.menu);
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(GridCellWidth(*grid), c.width) << c.menu;
        EXPECT_EQ(GridCellHeight(*grid), c.height) << c.menu;
    }
    const PaletteGrid oneColumn{0, 1200, 1, 4, 4, 0};
    EXPECT_EQ(GridCellWidth(oneColumn), 44);
    EXPECT_EQ(GridCellHeight(oneColumn), 16);
}

TEST(ToolBarTables, CellsRunDownColumnsOrAlongRowsAndTurnWithTheGrid)
{
    const PaletteGrid& notes = *FindPaletteGrid(100);      // down the columns, 3 x 11
    const PaletteGrid& ornaments = *FindPaletteGrid(102);  // along the rows, 3 x 5
    struct Case {
        const PaletteGrid* grid;
        SInt16 cell;
        bool turned;
        Rect expected;
    };
    const std::vector<Case> cases = {
        {&notes, 1, false, {0, 0, 22, 22}},
        {&notes, 11, false, {220, 0, 242, 22}},   // the last of the first column
        {&notes, 12, false, {0, 22, 22, 44}},     // the rests start the second
        {&notes, 33, false, {220, 44, 242, 66}},
        {&notes, 12, true, {22, 0, 44, 22}},      // turned, 11 x 3: the second row
        {&ornaments, 2, false, {0, 22, 22, 44}},  // along the first row
        {&ornaments, 4, false, {22, 0, 44, 22}},
        {&ornaments, 4, true, {0, 22, 22, 44}},   // turned, 5 x 3: mirrored on the diagonal
        {&notes, 0, false, {0, 0, 0, 0}},
        {&notes, 34, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(SameRect(GridCellRect(*c.grid, c.cell, c.turned), c.expected))
            << "menu " << c.grid->menu << " cell " << c.cell << (c.turned ? " turned" : "");
        if (c.expected.right > 0) {
            const Point inside{static_cast<SInt16>(c.expected.top + 5), static_cast<SInt16>(c.expected.left + 5)};
            EXPECT_EQ(GridCellAt(*c.grid, inside, c.turned), c.cell);
        }
    }
    // Below the last row, and beyond the cells of a part-filled grid: no cell.
    EXPECT_EQ(GridCellAt(notes, Point{245, 5}, false), 0);
    const PaletteGrid& barlines = *FindPaletteGrid(110);
    EXPECT_EQ(GridCellAt(barlines, Point{5, 50}, false), 0);
}

TEST(ToolBarTables, ATornOffPaletteIsItsGridAndABarKeptOnTheScreen)
{
    const Rect screen{0, 0, 768, 1024};
    bool left = true;
    // The note palette is taller than wide: the bar runs along its top.
    Rect r = TearOffBounds(*FindPaletteGrid(100), false, Point{100, 200}, screen, &left);
    EXPECT_FALSE(left);
    EXPECT_TRUE(SameRect(r, Rect{100, 200, 100 + 242 + 10, 200 + 66}));
    // Turned it is wider than high: the bar goes to the left.
    r = TearOffBounds(*FindPaletteGrid(100), true, Point{100, 200}, screen, &left);
    EXPECT_TRUE(left);
    EXPECT_TRUE(SameRect(r, Rect{100, 200, 100 + 66, 200 + 242 + 10}));
    // Off the top left it comes back to (0, 20); off the bottom right it comes back inside.
    r = TearOffBounds(*FindPaletteGrid(102), false, Point{-50, -50}, screen, nullptr);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 20);
    r = TearOffBounds(*FindPaletteGrid(102), false, Point{760, 1020}, screen, nullptr);
    EXPECT_EQ(r.right, 1024);
    EXPECT_EQ(r.bottom, 768);
}

TEST(ToolBarTools, EachButtonPublishesItsKindValueAndVariant)
{
    struct Case {
        SInt16 kind, variant;
        PublishedTool expected;
    };
    const std::vector<Case> cases = {
        {7, 3, {7, 3, 0, false}},       // ornaments: the variant itself
        {8, 2, {8, 17, 0, false}},      // plus 15
        {9, 1, {9, 71, 0, false}},      // plus 70
        {20, 0, {20, 240, 0, false}},   // four groups of eight
        {20, 7, {20, 240, 7, false}},
        {20, 8, {20, 241, 0, false}},
        {20, 23, {20, 242, 7, false}},
        {20, 25, {20, 243, 1, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolOfButton(c.kind, c.variant), c.expected) << "kind " << c.kind << " variant " << c.variant;
}

TEST(ToolBarTools, TheNoteCellsPublishNotesRestsAndNoteForms)
{
    struct Case {
        SInt16 cell;
        PublishedTool expected;
    };
    const std::vector<Case> cases = {
        {1, {4, 0, 4, false}},   {4, {4, 3, 4, false}},   {9, {4, 8, 4, false}},   // notes
        {12, {4, 11, 5, false}}, {20, {4, 19, 5, false}},                          // rests
        {23, {4, 1, 6, false}},  {27, {4, 5, 6, false}},                           // note forms
        {28, {4, 1, 6, true}},   {32, {4, 5, 6, true}},                            // as grace notes
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolOfNoteCell(c.cell), c.expected) << "cell " << c.cell;
}

TEST(ToolBarTools, ACommandKeyClickAppliesOnlyTheToolsThatHaveACommand)
{
    EXPECT_EQ(ImmediateToolCommand(7, 3, true), 10800);
    EXPECT_EQ(ImmediateToolCommand(8, 0, true), 10800);
    EXPECT_EQ(ImmediateToolCommand(10, 0, true), 10810);
    EXPECT_EQ(ImmediateToolCommand(11, 0, true), 10810);
    EXPECT_EQ(ImmediateToolCommand(12, 0, false), 22941);
    EXPECT_EQ(ImmediateToolCommand(12, 12, false), 2135);
    EXPECT_EQ(ImmediateToolCommand(12, 14, false), 2136);
    EXPECT_EQ(ImmediateToolCommand(12, 13, false), 0) << "no command for 13";
    EXPECT_EQ(ImmediateToolCommand(12, 16, false), 0);
    EXPECT_EQ(ImmediateToolCommand(12, 3, true), 0) << "nothing selected";
    EXPECT_EQ(ImmediateToolCommand(12, 7, true), 2213) << "its value works without a selection";
    EXPECT_EQ(ImmediateToolCommand(4, 3, false), 0);
}

TEST(ToolBarNotePalette, TheDotTogglesExcludeEachOtherAndANoteValueClearsThem)
{
    NotePaletteState s;
    bool tuplet = true;
    EXPECT_TRUE(ClickNotePalette(s, 11, false, &tuplet));
    EXPECT_EQ(s.dots, 1);
    EXPECT_FALSE(tuplet);
    EXPECT_TRUE(ClickNotePalette(s, 22, false, &tuplet));
    EXPECT_EQ(s.dots, 2) << "the second toggle replaces the first";
    EXPECT_TRUE(ClickNotePalette(s, 22, false, &tuplet));
    EXPECT_EQ(s.dots, 0) << "the active toggle chosen again clears";
    EXPECT_TRUE(ClickNotePalette(s, 33, false, &tuplet));
    EXPECT_EQ(s.valueCell, 4) << "a toggle keeps the note value";
    s.tuplet = 3;
    EXPECT_TRUE(ClickNotePalette(s, 5, false, &tuplet));
    EXPECT_EQ(s.valueCell, 5);
    EXPECT_EQ(s.dots, 0);
    EXPECT_EQ(s.tuplet, 0);

    EXPECT_FALSE(ClickNotePalette(s, 21, false, &tuplet)) << "cell 21 does nothing";
    EXPECT_FALSE(ClickNotePalette(s, 0, false, &tuplet));
    EXPECT_FALSE(ClickNotePalette(s, 34, false, &tuplet));
    EXPECT_EQ(s.valueCell, 5);

    s.dots = 1;
    EXPECT_TRUE(ClickNotePalette(s, 10, false, &tuplet));
    EXPECT_EQ(s.dots, 0);
    EXPECT_FALSE(tuplet);
    EXPECT_TRUE(ClickNotePalette(s, 10, true, &tuplet));
    EXPECT_TRUE(tuplet) << "a double click on the tuplet cell asks for the tuplet dialog";
    EXPECT_EQ(s.valueCell, 5);
}

TEST(ToolBarNotePalette, KeysChooseNoteCells)
{
    struct Case {
        char key;
        SInt16 valueCell;
        SInt16 cell;
    };
    const std::vector<Case> cases = {
        {'.', 4, 11}, {'1', 4, 2},  {'2', 4, 3},  {'4', 4, 4},  {'8', 4, 5},  {'5', 4, 0},  {'6', 4, 0},
        {'7', 4, 0},  {'3', 4, 10}, {'t', 4, 10}, {'T', 4, 10}, {'f', 4, 24}, {'G', 4, 21}, {'n', 4, 25},
        {'S', 4, 23}, {'r', 4, 15}, {'R', 15, 4}, {'r', 24, 0}, {'Z', 4, 0},  {'-', 4, 0},  {' ', 4, 0},
    };
    for (const Case& c : cases) {
        bool open = true;
        EXPECT_EQ(NoteKeyCell(c.key, c.valueCell, &open), c.cell) << "'" << c.key << "' from cell " << c.valueCell;
        EXPECT_FALSE(open);
    }
    bool open = false;
    EXPECT_EQ(NoteKeyCell('p', 4, &open), 0);
    EXPECT_TRUE(open) << "P opens the note palette";
}

// The pointer's cursor over a page: the tool and what lies under the pointer choose it.
TEST(PointerCursor, TheToolAndWhatLiesUnderThePointerChooseTheCursor)
{
    using U = PointerUnder;
    const U nothing{}, staff{false, false, false, U::kWithinStaff}, left{false, false, false, U::kLeftOfStaff},
        right{false, false, false, U::kRightOfStaff}, takenItem{true, false, false, U::kWithinStaff},
        refusedItem{true, true, false, U::kWithinStaff}, text{true, false, true, U::kWithinStaff};
    const struct {
        SInt16 tool;
        U under;
        bool option, shift;
        SInt16 cursor;
    } cases[] = {
        {kEraserKind, staff, false, false, kEraseCursor},
        {kEraserKind, refusedItem, true, false, kEraseCursor},
        {2, nothing, false, false, kPercentCursor},
        {kNoteKind, refusedItem, false, false, kRefusedCursor},
        {kNoteKind, staff, false, false, kScoreCrossCursor},
        {kNoteKind, left, false, false, kLeftOfStaffCursor},
        {kNoteKind, right, false, false, kRightOfStaffCursor},
        {kNoteKind, nothing, false, false, kScoreArrowCursor},
        {kOrnamentKind, takenItem, false, false, kScoreCrossCursor},
        {kTextKind, text, false, false, kScoreTextCursor},
        {kArrowKind, staff, true, false, kOptionCursor},
        {kArrowKind, staff, true, true, kOptionShiftCursor},
        {kArrowKind, takenItem, false, true, kScoreArrowCursor},
        {kArrowKind, nothing, false, false, kScoreArrowCursor},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PagePointerCursor(c.tool, c.under, c.option, c.shift), c.cursor)
            << "tool " << c.tool << " side " << c.under.side << " item " << c.under.item << " option " << c.option
            << " shift " << c.shift;

    // Which tools take an item: texts only the text tool, the marks and spans any other item, the
    // graphics tool with its symbol cell, the note tool in a mode other than its cell's.
    EXPECT_TRUE(ToolTakesItem(kArrowKind, 0, 0, true));
    EXPECT_TRUE(ToolTakesItem(kTextKind, 0, 0, true));
    EXPECT_FALSE(ToolTakesItem(kOrnamentKind, 0, 0, true));
    EXPECT_TRUE(ToolTakesItem(kOrnamentKind, 0, 0, false));
    EXPECT_TRUE(ToolTakesItem(12, 3, 0, false));
    EXPECT_FALSE(ToolTakesItem(kDynamicKind, 0, 0, false));
    EXPECT_TRUE(ToolTakesItem(19, 5, 0, false));
    EXPECT_FALSE(ToolTakesItem(19, 4, 0, false));
    EXPECT_FALSE(ToolTakesItem(kNoteKind, 3, 3, false));
    EXPECT_TRUE(ToolTakesItem(kNoteKind, 3, 6, false));

    // The program's own cursors show as the system's nearest; the arrow, text and cross are the
    // shell's.
    EXPECT_EQ(ShellCursorOf(kScoreArrowCursor), 0);
    EXPECT_EQ(ShellCursorOf(kScoreTextCursor), 4) << "the shell's I-beam";
    EXPECT_EQ(ShellCursorOf(kScoreWatchCursor), 7) << "the shell's wait cursor";
    EXPECT_EQ(ShellCursorOf(kRefusedCursor), 32648) << "the system's no-entry cursor";
    EXPECT_EQ(ShellCursorOf(kLeftOfStaffCursor), ShellCursorOf(kRightOfStaffCursor));
}
