/*
 * Builds a row of tool buttons, opens their palettes as floating windows, and publishes the chosen
 * tool through globals such as gTool and gToolItem. A click or key first selects a button in
 * CToolBar, which releases the one pressed before; the button then turns its cell into a
 * PublishedTool and writes the globals. A button with a palette owns a CTearOffMenu, whose window
 * is built on first show and holds a drag bar and a grid; a cell click goes back through the
 * button, so the button stays the one holder of the choice. Cells are numbered from 1, variants
 * and icon offsets from 0. Native messages enter at the end through ClickToolBarAt and
 * HandlePaletteWindowMessage, and a drag in progress lives in gPaletteDrag between messages.
 */
#include "notation/framework/ToolBar.h"

#include <algorithm>
#include <cctype>

#include "notation/framework/CSwitchboard.h"
#include "notation/framework/CZelApp.h"
#include "notation/framework/CZelDoc.h"
#include "notation/framework/CZelWindow.h"
#include "notation/framework/FrameworkFailure.h"
#include "notation/framework/FrameworkGlobals.h"
#include "notation/framework/NativeWindow.h"
#include "notation/framework/NotationGeometry.h"
#include "notation/framework/NotationBridge.h"
#include "notation/framework/NoteValueMenu.h"
#include "notation/framework/ScoreEntry.h"
#include "notation/framework/ScorePrefs.h"
#include "notation/framework/ToolIcons.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"

// ---- The tables ---------------------------------------------------------------------------------------------

const ToolBarEntry kToolBarTable[kToolBarButtons] = {
    {0, 0, 0, 2400, 0},     {1, 4, 1, 2400, 0},   {4, 4, 0, 1200, 100}, {7, 0, 0, 1300, 102}, {13, 0, 0, 1600, 106},
    {14, 0, 0, 2000, 107}, {21, 4, 0, 3100, 114}, {17, 6, 0, 1700, 110}, {18, 0, 3, 1200, 0},  {22, 0, 0, 2400, 0},
};

namespace {

// The cell count may be smaller than columns times rows: menu 108 has 9 cells on a 2 by 5 grid, so
// its last place stays empty. Loops therefore run to cells, not to the product.
constexpr PaletteGrid kGrids[] = {
    {100, 1200, 3, 11, 33, 1}, {101, 2200, 2, 8, 16, 0},  {102, 1300, 3, 5, 15, 0},  {103, 1400, 3, 11, 33, 1},
    {104, 1500, 2, 11, 22, 0}, {105, 1900, 2, 13, 26, 1}, {106, 1600, 2, 9, 18, 0},  {107, 2000, 2, 1, 2, 0},
    {108, 1800, 2, 5, 9, 1},   {109, 2300, 2, 6, 12, 1},  {110, 1700, 2, 5, 10, 0},  {114, 3100, 2, 16, 32, 0},
};

// Thickness of the drag bar, along the top or the left side of a palette; TearOffBounds and Build
// must use the same value or the grid is cut off.
constexpr SInt16 kDragBar = 10;
constexpr SInt16 kPaletteWindowTemplate = 1001;
constexpr SInt32 kTearOffCommand = 8888, kClosePaletteCommand = 4, kRedrawQuantizeCommand = 22910;
constexpr SInt32 kDynamicsDialogCommand = 6500;
constexpr SInt16 kButtonSize = 19;
constexpr SInt16 kNoteIconBase = 1200;

// Narrows the int that arithmetic on SInt16 yields, since braces refuse a silent narrowing. Values
// outside 16 bits are not caught.
SInt16 S16(int v) { return static_cast<SInt16>(v); }

}  // namespace

// Returns a pointer into the static table, so a grid pane can keep a reference to the entry. Null
// means that the menu has no palette, and CToolButton then makes no tear-off.
const PaletteGrid* FindPaletteGrid(SInt16 menu)
{
    for (const PaletteGrid& g : kGrids)
        if (g.menu == menu)
            return &g;
    return nullptr;
}

// The size comes from the shape before turning, so a cell keeps its width and height when the
// palette is turned. Menu 114 with its 16 rows gets cells 44 wide and 22 high.
SInt16 GridCellWidth(const PaletteGrid& grid) { return grid.rows >= 16 || grid.columns == 1 ? 44 : 22; }
SInt16 GridCellHeight(const PaletteGrid& grid) { return grid.columns == 1 ? 16 : 22; }

namespace {

// Columns and rows as drawn.
void GridShape(const PaletteGrid& grid, bool turned, int* columns, int* rows)
{
    *columns = turned ? grid.rows : grid.columns;
    *rows = turned ? grid.columns : grid.rows;
}

}  // namespace

// Place of cell n relative to the grid's own corner. In menu 100 (3 columns, 11 rows, counted down
// the columns) cell 14 is column 13 / 11 = 1, row 13 % 11 = 2, so left 22 and top 44. Turned, it
// is column 2, row 1.
Rect GridCellRect(const PaletteGrid& grid, SInt16 n, bool turned)
{
    // A number outside the grid gives an empty rectangle, which no point can hit.
    if (n < 1 || n > grid.cells)
        return Rect{0, 0, 0, 0};
    int columns = 0, rows = 0;
    GridShape(grid, turned, &columns, &rows);
    // Turning mirrors the grid along its diagonal: what ran down a column runs along a row.
    const bool downColumns = (grid.byColumns != 0) != turned;
    const int column = downColumns ? (n - 1) / rows : (n - 1) % columns;
    const int row = downColumns ? (n - 1) % rows : (n - 1) / columns;
    const int w = GridCellWidth(grid), h = GridCellHeight(grid);
    return Rect{S16(row * h), S16(column * w), S16(row * h + h), S16(column * w + w)};
}

// Searches the cells through GridCellRect, so hit testing and drawing cannot disagree, turned or
// not. Right and bottom edges are exclusive: a point on a shared edge belongs to the cell to the
// right or below. 0 means no cell, as over the empty place of menu 108.
SInt16 GridCellAt(const PaletteGrid& grid, Point where, bool turned)
{
    for (SInt16 n = 1; n <= grid.cells; ++n) {
        const Rect r = GridCellRect(grid, n, turned);
        if (where.h >= r.left && where.h < r.right && where.v >= r.top && where.v < r.bottom)
            return n;
    }
    return 0;
}

// Outer bounds of a palette with its drag bar, kept on the screen. The bar goes along the shorter
// side: the note palette is 66 by 242, so the bar lies on top and the bounds are 66 by 252. A
// square grid also gets it on top.
Rect TearOffBounds(const PaletteGrid& grid, bool turned, Point place, const Rect& screen, bool* barOnLeft)
{
    int columns = 0, rows = 0;
    GridShape(grid, turned, &columns, &rows);
    const int w = columns * GridCellWidth(grid), h = rows * GridCellHeight(grid);
    const bool left = w > h;
    if (barOnLeft)
        *barOnLeft = left;
    const int width = w + (left ? kDragBar : 0), height = h + (left ? 0 : kDragBar);
    // The right and bottom limits are applied first and the left and top ones last, so a palette
    // larger than the screen keeps its top left corner, and with it the drag bar, in view. The top
    // never goes above 20.
    int x = std::min<int>(place.h, screen.right - width), y = std::min<int>(place.v, screen.bottom - height);
    x = std::max(x, 0);
    y = std::max(y, 20);
    return Rect{S16(y), S16(x), S16(y + height), S16(x + width)};
}

// ---- The published tool ---------------------------------------------------------------------------------------

SInt16 gTool = kArrowKind, gToolItem = 0, gNoteMode = 0;
// Of the buttons here only CNoteButton writes the dots, the tuplet and the grace flag. They keep
// the last note's settings while another tool is published.
SInt16 gToolDots = 0, gToolTuplet = 0;
bool gToolGrace = false;
// The bar that keys and native clicks go to: the one built last, or null once that one is disposed
// of.
CToolBar* gToolBar = nullptr;

// The tool for a button kind and its variant v, counted from 0. Kinds without a case pass v
// through as the value. The note button does not come this way; it uses ToolOfNoteCell.
PublishedTool ToolOfButton(SInt16 kind, SInt16 v)
{
    PublishedTool t{kind, v, 0, false};
    if (kind == 8)
        t.value = S16(v + 15);
    else if (kind == 9)
        t.value = S16(v + 70);
    else if (kind == 20) {
        // Variants fall into groups of eight, and those from 24 up stay in the last group. So v =
        // 10 gives value 241 and variant 2, while v = 33 gives value 243 and variant 9.
        const SInt16 group = S16(std::clamp<int>(v < 24 ? v / 8 : 3, 0, 3));
        t.value = S16(240 + group);
        t.variant = S16(v - 8 * group);
    }
    return t;
}

// Variant 4 stands for cells 1 to 9, 5 for cells 12 to 20 and 6 for the note forms from 23 to 32.
// Other cells keep variant 0 and the value n - 1.
PublishedTool ToolOfNoteCell(SInt16 n)
{
    PublishedTool t{kNoteKind, S16(n - 1), 0, false};
    if (n <= 9)
        t.variant = 4;
    else if (n >= 12 && n <= 20)
        t.variant = 5;
    else if (n >= 23 && n <= 32) {
        // The ten form cells are two runs of the same five values, the second run with the grace
        // flag. Cell 29 gives (29 - 23) % 5 = 1, so value 2 with grace set; cell 24 gives the same
        // value without it.
        static constexpr SInt16 kForms[5] = {1, 2, 3, 4, 5};
        t.variant = 6;
        t.value = kForms[(n - 23) % 5];
        t.grace = n >= 28;
    }
    return t;
}

// The document command that applies a tool directly, or 0 when there is none; callers test for 0
// before sending it.
SInt32 ImmediateToolCommand(SInt16 kind, SInt16 value, bool selectionEmpty)
{
    if (kind == 7 || kind == 8)
        return 10800;
    if (kind == 10 || kind == 11)
        return 10810;
    // With an empty selection kind 12 has a command for value 7 alone, which is 2213 in the table
    // below.
    if (kind != 12 || (selectionEmpty && value != 7))
        return 0;
    // Indexed by the tool's value; entry 13 is 0 and so counts as no command.
    static constexpr SInt32 kByValue[16] = {22941, 2211, 22942, 2212, 2214, 2215, 2219, 2213,
                                            2131,  2132, 2133,  2134, 2135, 0,    2136, 2137};
    return value >= 0 && value < 16 ? kByValue[value] : 0;
}

// ---- The note palette ----------------------------------------------------------------------------------------

bool ClickNotePalette(NotePaletteState& state, SInt16 cell, bool doubleClick, bool* tupletDialog)
{
    // The result is cleared before the early returns, so the caller never reads an old answer. The
    // pointer may be null.
    if (tupletDialog)
        *tupletDialog = false;
    // False means that the click changed nothing, and ChooseCell then neither publishes nor
    // redraws.
    if (cell < 1 || cell > 33 || cell == 21)
        return false;
    // The last cell of each column of eleven is a dot toggle: cell 22 gives 22 / 11 = 2 dots. The
    // same cell again takes the dots off, and another dot cell replaces the count. The note value
    // stays.
    if (cell == 11 || cell == 22 || cell == 33) {
        const SInt16 dots = S16(cell / 11);
        state.dots = state.dots == dots ? 0 : dots;
        return true;
    }
    // The tuplet cell clears the dots but keeps the value cell, and asks for the dialog on a
    // double click only.
    if (cell == 10) {
        state.dots = 0;
        if (doubleClick && tupletDialog)
            *tupletDialog = true;
        return true;
    }
    // A new value drops the dots and the tuplet, so dots have to be chosen after the note they
    // belong to.
    state.valueCell = cell;
    state.dots = 0;
    state.tuplet = 0;
    return true;
}

// Maps a typed character to a palette cell, without changing any state; 0 means the key names no
// cell. The caller passes the current value cell because R depends on it.
SInt16 NoteKeyCell(char key, SInt16 valueCell, bool* openPalette)
{
    if (openPalette)
        *openPalette = false;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 can have.
    const char k = static_cast<char>(std::toupper(static_cast<unsigned char>(key)));
    if (k < '.' || k > 'T')
        return 0;
    switch (k) {
    case '.': return 11;
    // A digit is the note of that fraction of a whole: 1 the whole, 2 the half, 4 the
    // quarter, 8 the eighth; 5, 6 and 7 name none.
    case '1': return 2;
    case '2': return 3;
    case '4': return 4;
    case '8': return 5;
    case '3':
    case 'T': return 10;
    case 'F': return 24;
    case 'G': return 21;
    case 'N': return 25;
    case 'S': return 23;
    case 'R':
        // The rest of the current note value, or the note of the current rest.
        if (valueCell >= 1 && valueCell <= 9)
            return S16(valueCell + 11);
        // Notes and rests lie 11 cells apart, one column of the palette: R turns cell 4 into 15
        // and 15 back into 4.
        if (valueCell >= 12 && valueCell <= 20)
            return S16(valueCell - 11);
        return 0;
    case 'P':
        // P also returns 0, so a caller has to look at openPalette before it takes 0 for an unused
        // key.
        if (openPalette)
            *openPalette = true;
        return 0;
    default: return 0;
    }
}

// ---- The palette window and its grid ---------------------------------------------------------------------------

// The floating window of a palette: a tool window of its own over the notation window.
class CPaletteWindow : public CWindow {
public:
    explicit CPaletteWindow(CDirector* director) : CWindow(director, true) {}
    bool IsMemberOf(std::string_view className) const override
    {
        return className == "CPaletteWindow" || CWindow::IsMemberOf(className);
    }
    // Creates the native window into record_, which is a member because it has to last as long as
    // the window object. A failure throws before port_ is set, so the object never holds a port
    // without a window.
    void MakeNativeWindow(SInt16 templateId) override
    {
        GrafPtr port = MakeNotationNativeWindow(templateId, kNotationObjectWindowKind, &record_, true);
        if (!port || !record_.window)
            throw FrameworkFailure{-109};
        port_ = port;
        SetNativeWindow(record_.window, true);
    }
    // Closing hides the palette; its director stays with the button.
    void TellDirector() override
    {
        // director_ is null until Build calls SetDirectorLink; a close request before that does
        // nothing.
        if (CDirector* d = director_)
            d->WindowHook(this);
    }
    void SetDirectorLink(CDirector* director) { director_ = director; }

protected:
    ~CPaletteWindow() override = default;

private:
    WindowRecord record_{};
    CDirector* director_ = nullptr;
};

// The grid of a palette window.
class CToolGrid : public CQDPane {
public:
    // The pane starts as 1 by 1 and Resize gives it the real size from the grid. The owner and the
    // grid are held by reference and must outlive the pane.
    CToolGrid(ThinkCView* window, CTearOffMenu& owner, const PaletteGrid& grid, SInt16 h, SInt16 v)
        : CQDPane(window, &owner, 1, 1, h, v, kSizeFollowLeft, kSizeFollowTop), owner_(owner), grid_(grid)
    {
        wantsClicks_ = true;
        Resize();
    }
    bool IsMemberOf(std::string_view className) const override
    {
        return className == "CToolGrid" || CQDPane::IsMemberOf(className);
    }
    const PaletteGrid& Descriptor() const { return grid_; }
    bool IsTurned() const { return turned_; }
    SInt16 Selected() const { return selected_; }
    // Only the layout changes: cells keep their numbers, so the selection stays valid. The window
    // itself is not resized here.
    void Turn()
    {
        turned_ = !turned_;
        Resize();
        Refresh();
    }
    // Cell n becomes the selected one and the owning button's variant; the tool is published.
    virtual void SelectCell(SInt16 n)
    {
        if (n < 1 || n > grid_.cells)
            return;
        selected_ = n;
        CToolButton& button = owner_.Button();
        // The order matters. The button is selected first so that the old one is released, then it
        // takes the cell, and only then publishes, because PublishTool reads the variant that
        // TakeCell sets.
        button.Bar().SelectButton(button.Index());
        button.TakeCell(n);
        button.PublishTool();
        button.Refresh();
        Refresh();
    }
    // The selection as the button holds it, without publishing (the button chose by itself).
    void ShowSelection(SInt16 n)
    {
        selected_ = n;
        Refresh();
    }

    void DrawContent(const Rect&) override
    {
        const Rect frame = FrameToLocalRect(frame_);
        const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF}, black{0, 0, 0};
        RGBForeColor(&white);
        PaintRect(&frame);
        for (SInt16 n = 1; n <= grid_.cells; ++n) {
            Rect cell = Cell(n);
            // A palette shows its choice while its button is the pressed one.
            const bool lit = owner_.Button().IsPressed() && IsLit(n);
            RGBForeColor(lit ? &kLit : &white);
            PaintRect(&cell);
            RGBForeColor(&black);
            FrameRect(&cell);
            DrawCell(n, cell);
        }
        // Leaves the port's colour black for whatever draws next.
        RGBForeColor(&black);
    }

    void ClickContent(LongPoint where) override
    {
        const Rect frame = FrameToLocalRect(frame_);
        const LongRect local = frame_;
        // GridCellAt counts from the grid's corner, so the frame's origin is taken off. Point
        // holds v before h.
        const Point at{S16(where.v - local.top), S16(where.h - local.left)};
        (void)frame;
        const SInt16 n = GridCellAt(grid_, at, turned_);
        if (n == 0)
            return;
        // The command comes from the clicked cell, not from the button's present variant, because
        // the cell is chosen only further down. Without a command or a document this step is
        // skipped and the cell is still chosen.
        if (gCommandKey) {
            // With the command key the tool is applied to the selection at once.
            const PublishedTool t = ToolOfButton(owner_.Button().Kind(), S16(n - 1));
            if (const SInt32 command = ImmediateToolCommand(t.kind, t.value, true))
                if (CZelDoc* doc = owner_.Button().Bar().Document())
                    doc->DoCommand(command);
        }
        Choose(n);
        // A popped-up palette closes after one choice, 8 ticks later; a torn-off one stays.
        // Closing goes through DoCommand so that the pop-up flag is cleared with the hiding.
        if (owner_.IsPopUp()) {
            Delay(8, nullptr);
            owner_.DoCommand(kClosePaletteCommand);
        }
    }

protected:
    ~CToolGrid() override = default;
    // The step a subclass replaces when a cell is more than a plain choice, as CNoteGrid does for
    // its toggles.
    virtual void Choose(SInt16 n) { SelectCell(n); }
    virtual bool IsLit(SInt16 n) const { return n == selected_; }
    virtual void DrawCell(SInt16 n, const Rect& cell)
    {
        // The expression palette names the library's expressions; the library holds none yet, so
        // its cells stay empty.
        if (grid_.menu == kExpressionPalette)
            return;
        // Centres a 16 unit icon: 3 in from the left of a 22 wide cell, 14 in a 44 wide one. The
        // vertical inset is held at 0 or more, so a low cell starts its icon at the top.
        const SInt16 h = S16(cell.left + (cell.right - cell.left - 16) / 2);
        DrawToolIcon(S16(grid_.iconBase + n - 1), h, S16(cell.top + std::max(0, (cell.bottom - cell.top - 16) / 2)));
    }
    // The cell in the pane's drawing coordinates, with the grid's corner moved to the frame's.
    Rect Cell(SInt16 n) const
    {
        const Rect frame = FrameToLocalRect(frame_);
        Rect r = GridCellRect(grid_, n, turned_);
        OffsetRect(&r, frame.left, frame.top);
        return r;
    }
    // The pane is one unit larger than its cells both ways, which matches the extra 1 that Build
    // adds to the window. ChangeSize takes differences, ordered top, left, bottom, right: from 1
    // by 1 to the note grid's 67 by 243 they are 0, 0, 242, 66.
    void Resize()
    {
        int columns = 0, rows = 0;
        GridShape(grid_, turned_, &columns, &rows);
        const SInt32 w = columns * GridCellWidth(grid_) + 1, h = rows * GridCellHeight(grid_) + 1;
        ChangeSize({0, 0, h - (frame_.bottom - frame_.top), w - (frame_.right - frame_.left)}, false);
    }

    static constexpr RGBColor kLit{0xB000, 0xC800, 0xFFFF};
    CTearOffMenu& owner_;
    const PaletteGrid& grid_;
    // Counted from 1, while the button's variant counts from 0.
    SInt16 selected_ = 1;
    bool turned_ = false;
};

// The note palette: note values, rests and note forms, with the dot toggles and the tuplet.
class CNoteGrid : public CToolGrid {
public:
    using CToolGrid::CToolGrid;
    bool IsMemberOf(std::string_view className) const override
    {
        return className == "CNoteGrid" || CToolGrid::IsMemberOf(className);
    }

protected:
    ~CNoteGrid() override = default;
    void Choose(SInt16 n) override
    {
        // Leaves the decision to the note button, since a dot or tuplet cell must not become the
        // selected cell. ChooseCell reports the resulting value cell back through ShowSelection.
        CToolButton& button = owner_.Button();
        button.Bar().SelectButton(button.Index());
        if (auto* note = dynamic_cast<CNoteButton*>(&button))
            note->ChooseCell(n, gClickCount > 1);
        Refresh();
    }
    // Two cells can be lit together: value cell 4 with two dots lights cells 4 and 22. The
    // button's state is asked and not selected_, which knows nothing of dots.
    bool IsLit(SInt16 n) const override
    {
        const auto* note = dynamic_cast<const CNoteButton*>(&owner_.Button());
        if (!note)
            return false;
        const NotePaletteState& s = note->State();
        return n == s.valueCell || (s.dots > 0 && n == 11 * s.dots);
    }
};

// A palette window being dragged by its bar.
struct PaletteDrag {
    HWND window = nullptr;
    CTearOffMenu* owner = nullptr;
    POINT start{};
    RECT from{};
    // Set by the first move away from the start; a press and release on the spot leaves a pop-up
    // palette a pop-up.
    bool moved = false;
};
// One drag at a time. CDragPane fills it at the press, HandlePaletteWindowMessage moves by it and
// clears it at the release, and a null window means no drag.
PaletteDrag gPaletteDrag;

// The drag bar of a palette window: dragging it moves the window, and a pop-up palette so
// dragged is torn off and stays open.
class CDragPane : public CQDPane {
public:
    CDragPane(ThinkCView* window, CTearOffMenu& owner, SInt16 width, SInt16 height)
        : CQDPane(window, &owner, width, height, 0, 0, kSizeFollowLeft, kSizeFollowTop), owner_(owner)
    {
        wantsClicks_ = true;
    }
    bool IsMemberOf(std::string_view className) const override
    {
        return className == "CDragPane" || CQDPane::IsMemberOf(className);
    }
    void DrawContent(const Rect&) override
    {
        const Rect r = FrameToLocalRect(frame_);
        const RGBColor bar{0x9000, 0x9800, 0xA800}, grip{0xD800, 0xDC00, 0xE400};
        RGBForeColor(&bar);
        PaintRect(&r);
        RGBForeColor(&grip);
        // The grip lines run across the bar's short side, one every 3 units, with 3 left free at
        // the ends.
        const bool across = r.right - r.left > r.bottom - r.top;
        for (int i = 3; i < (across ? r.right - r.left : r.bottom - r.top) - 3; i += 3) {
            if (across) {
                MoveTo(S16(r.left + i), S16(r.top + 3));
                LineTo(S16(r.left + i), S16(r.bottom - 4));
            } else {
                MoveTo(S16(r.left + 3), S16(r.top + i));
                LineTo(S16(r.right - 4), S16(r.top + i));
            }
        }
        const RGBColor black{0, 0, 0};
        RGBForeColor(&black);
    }
    // The press starts a drag that the window's mouse moves carry on (HandlePaletteWindowMessage).
    void ClickContent(LongPoint) override
    {
        CPaletteWindow* window = owner_.Window();
        if (!window || !window->GetNativeWindow())
            return;
        gPaletteDrag.window = window->GetNativeWindow();
        gPaletteDrag.owner = &owner_;
        // Mouse and window are both taken in screen coordinates. Client coordinates would shift as
        // the window moves under the mouse.
        GetCursorPos(&gPaletteDrag.start);
        GetWindowRect(gPaletteDrag.window, &gPaletteDrag.from);
        gPaletteDrag.moved = false;
        // With the capture, moves and the release reach this window even when the cursor has left
        // it.
        SetCapture(gPaletteDrag.window);
    }

protected:
    ~CDragPane() override = default;

private:
    CTearOffMenu& owner_;
};

// ---- CTearOffMenu ----------------------------------------------------------------------------------------------

CTearOffMenu::CTearOffMenu(CDirectorOwner* owner, CToolButton& button, const PaletteGrid& grid)
    : CDirector(owner), button_(button), descriptor_(grid)
{
}

// Makes the window on the first show, so an unopened palette costs only its director. The native
// window must exist before the panes are attached and before ChangeSize can act on it.
void CTearOffMenu::Build()
{
    Owned<CPaletteWindow> made = MakeObject<CPaletteWindow>(this);
    made->CreateFromTemplate(kPaletteWindowTemplate);
    made->SetUserFlag(true);
    made->SetDirectorLink(this);
    // The plain pointer is taken before the move, because made is empty once SetWindow has the
    // ownership.
    CPaletteWindow* window = made.get();
    SetWindow(std::move(made));
    bool barOnLeft = false;
    const Rect screen{0, 0, S16(GetSystemMetrics(SM_CYSCREEN)), S16(GetSystemMetrics(SM_CXSCREEN))};
    // Used for the size and the side of the bar only; ShowAtPlace positions the window. A new grid
    // is never turned, hence false.
    const Rect bounds = TearOffBounds(descriptor_, false, Point{20, 0}, screen, &barOnLeft);
    const SInt16 width = S16(bounds.right - bounds.left), height = S16(bounds.bottom - bounds.top);
    window->ChangeSize(S16(width + 1), S16(height + 1), 1);
    if (barOnLeft)
        MakeAttached<CDragPane>(window, *this, kDragBar, S16(height + 1));
    else
        MakeAttached<CDragPane>(window, *this, S16(width + 1), kDragBar);
    // The grid starts just past the bar, to its right or below it.
    const SInt16 h = barOnLeft ? kDragBar : SInt16{0}, v = barOnLeft ? SInt16{0} : kDragBar;
    if (descriptor_.menu == kNotePalette)
        grid_ = MakeAttached<CNoteGrid>(window, *this, descriptor_, h, v);
    else
        grid_ = MakeAttached<CToolGrid>(window, *this, descriptor_, h, v);
    // Takes over the choice the button already has, turning its variant from 0 into a cell from 1.
    grid_->ShowSelection(S16(button_.Variant() + 1));
}

// Clears the pointers others hold to this object, the drag's owner and the button's tear-off,
// before the base class disposes of it. A release of the mouse after that would otherwise reach a
// dead owner.
void CTearOffMenu::Dispose()
{
    if (gPaletteDrag.owner == this)
        gPaletteDrag = PaletteDrag{};
    if (button_.TearOff() == this)
        button_.ForgetTearOff();
    grid_ = nullptr;
    CDirector::Dispose();
}

bool CTearOffMenu::IsMemberOf(std::string_view className) const
{
    return className == "CTearOffMenu" || className == "CThinkMenuDir" || CDirector::IsMemberOf(className);
}

// The cast relies on Build being where the window is set, with a CPaletteWindow.
CPaletteWindow* CTearOffMenu::Window() const { return static_cast<CPaletteWindow*>(GetWindow()); }

HWND CTearOffMenu::NativeWindow() const { return GetWindow() ? GetWindow()->GetNativeWindow() : nullptr; }

bool CTearOffMenu::IsShown() const { return GetWindow() && GetWindow()->IsVisible(); }

// popUp decides what a choice does afterwards: true closes the palette, false leaves it open.
// Showing again a palette that is already open just moves it and replaces that flag.
void CTearOffMenu::ShowAtPlace(Point place, bool popUp)
{
    if (!GetWindow())
        Build();
    CPaletteWindow* window = Window();
    popUp_ = popUp;
    const Rect screen{0, 0, S16(GetSystemMetrics(SM_CYSCREEN)), S16(GetSystemMetrics(SM_CXSCREEN))};
    const Rect bounds = TearOffBounds(descriptor_, grid_ && grid_->IsTurned(), place, screen, nullptr);
    // Placed once shown: a hidden window does not know its frame's inset yet.
    window->ShowNow();
    window->Move(bounds.left, bounds.top);
    grid_->Refresh();
}

void CTearOffMenu::DoCommand(SInt32 command)
{
    if (command == kTearOffCommand) {
        POINT mouse{};
        GetCursorPos(&mouse);
        ShowAtPlace(Point{S16(mouse.y), S16(mouse.x)}, false);
        return;
    }
    if (command == kClosePaletteCommand) {
        if (CWindow* window = GetWindow())
            window->HideRememberingLocation();
        popUp_ = false;
        return;
    }
    // Commands carry the menu in the high word: 106 * 65536 + 3 = 6946819 is item 3 of menu 106.
    // They go to the document and stop here even when there is none.
    if (((command >> 16) & 0xFFFF) == descriptor_.menu) {
        if (CZelDoc* doc = button_.Bar().Document())
            doc->DoCommand(command);
        return;
    }
    CDirector::DoCommand(command);
}

void CTearOffMenu::WindowHook(CWindow* window)
{
    // Closing the palette window hides it; the button keeps its director.
    if (window)
        window->HideRememberingLocation();
    popUp_ = false;
}

// Remembers whether the palette was visible, so that Resume brings back only what Suspend took
// away. The pop-up flag is left as it is.
void CTearOffMenu::Suspend()
{
    shownBeforeSuspend_ = IsShown();
    if (shownBeforeSuspend_)
        GetWindow()->HideRememberingLocation();
}

void CTearOffMenu::Resume()
{
    if (shownBeforeSuspend_ && GetWindow())
        GetWindow()->ShowAtRememberedLocation();
    // Cleared so that a second Resume does not reopen a palette closed in between.
    shownBeforeSuspend_ = false;
}

// ---- The buttons --------------------------------------------------------------------------------------------

CToolButton::CToolButton(CToolBar& bar, SInt16 index, const ToolBarEntry& entry, SInt16 h, SInt16 width)
    : CQDPane(&bar, &bar, width, kButtonSize, h, 4, kSizeFollowLeft, kSizeFollowTop), bar_(bar), kind_(entry.kind),
      index_(index), iconBase_(entry.iconBase), iconOffset_(entry.iconOffset), paletteMenu_(entry.paletteMenu)
{
    wantsClicks_ = true;
    SetId(kind_);
    // Menu 0 finds no grid and leaves tearOff_ null, which the other methods test for. The
    // tear-off is a director attached to the bar's director, not a pane of the bar.
    if (const PaletteGrid* grid = FindPaletteGrid(paletteMenu_))
        tearOff_ = MakeAttached<CTearOffMenu>(bar.Director(), *this, *grid);
}

void CToolButton::Dispose()
{
    // The palette goes with its button.
    if (CTearOffMenu* t = tearOff_) {
        // Cleared before the call, so that CTearOffMenu::Dispose no longer finds itself here and
        // does not call back into a button that is going away.
        tearOff_ = nullptr;
        t->Dispose();
    }
    CQDPane::Dispose();
}

bool CToolButton::IsMemberOf(std::string_view className) const
{
    return className == "CToolButton" || CQDPane::IsMemberOf(className);
}

void CToolButton::SetPressed(bool pressed)
{
    if (pressed_ == pressed)
        return;
    pressed_ = pressed;
    Refresh();
    // The open palette lights its choice only while this button is pressed, so it has to be
    // redrawn too. Grid() is null until the palette is first built.
    if (tearOff_ && tearOff_->Grid())
        tearOff_->Grid()->Refresh();
}

// Stores the choice only; nothing is published or redrawn. The face then shows the icon of the
// chosen cell.
void CToolButton::TakeCell(SInt16 n)
{
    variant_ = S16(n - 1);
    iconOffset_ = S16(n - 1);
}

// Writes the globals without selecting the button; callers that mean to change tools call
// SelectButton first.
void CToolButton::PublishTool()
{
    const PublishedTool t = ToolOfButton(kind_, variant_);
    gTool = t.kind;
    gToolItem = t.value;
    gNoteMode = t.variant;
    gCurrentTool = gTool;
}

void CToolButton::Pressed()
{
    bar_.SelectButton(index_);
    PublishTool();
}

// Pressed is virtual, so each kind of button gives its own answer to the click.
void CToolButton::ClickContent(LongPoint) { Pressed(); }

void CToolButton::PopUpPaletteIfHeld()
{
    if (!tearOff_)
        return;
    // Waits up to 6 ticks, a tenth of a second, for the release. A short click ends the wait early
    // and opens nothing; a held one opens the palette.
    const UInt32 until = TickCount() + 6;
    while (TickCount() < until && Button())
        Delay(1, nullptr);
    if (!Button())
        return;
    POINT mouse{};
    GetCursorPos(&mouse);
    // The corner goes 8 units above and left of the mouse, so the cursor starts inside the
    // palette's bounds, unless the screen edge shifts them.
    tearOff_->ShowAtPlace(Point{S16(mouse.y - 8), S16(mouse.x - 8)}, true);
}

void CToolButton::DrawContent(const Rect&)
{
    const Rect r = FrameToLocalRect(frame_);
    const RGBColor face{0xE000, 0xE000, 0xE000}, down{0xB400, 0xC400, 0xE400}, dark{0x6000, 0x6000, 0x6000},
        light{0xFFFF, 0xFFFF, 0xFFFF}, black{0, 0, 0};
    RGBForeColor(pressed_ ? &down : &face);
    PaintRect(&r);
    // Dark lines at the left and top and light ones at the right and bottom make the button look
    // sunk.
    if (pressed_) {
        // Pressed: sunk into the bar.
        RGBForeColor(&dark);
        MoveTo(r.left, S16(r.bottom - 1));
        LineTo(r.left, r.top);
        LineTo(S16(r.right - 1), r.top);
        RGBForeColor(&light);
        LineTo(S16(r.right - 1), S16(r.bottom - 1));
        LineTo(r.left, S16(r.bottom - 1));
    }
    RGBForeColor(&black);
    DrawIcon(r);
    if (paletteMenu_) {
        // The corner mark of a button that holds a palette.
        for (SInt16 i = 0; i < 3; ++i) {
            // Three rows growing downwards make a triangle: 1 unit wide at 4 above the bottom
            // edge, then 2, then 3 at 2 above it.
            MoveTo(S16(r.right - 2 - i), S16(r.bottom - 2 - (2 - i)));
            LineTo(S16(r.right - 2), S16(r.bottom - 2 - (2 - i)));
        }
    }
}

// Centres a 16 wide icon across the face; on the standard 19 wide button it starts 1 in.
// Subclasses replace this to place it otherwise or add to it.
void CToolButton::DrawIcon(const Rect& face)
{
    DrawToolIcon(S16(iconBase_ + iconOffset_), S16(face.left + (face.right - face.left - 16) / 2), S16(face.top + 2));
}

// A button whose palette pops up while it is held.
bool CThinkMenuButton::IsMemberOf(std::string_view className) const
{
    return className == "CThinkMenuButton" || CToolButton::IsMemberOf(className);
}

void CThinkMenuButton::Pressed()
{
    // The tool is published before the wait, so a quick click is complete without the palette, and
    // a palette that opens finds its button pressed and lights the choice.
    CToolButton::Pressed();
    PopUpPaletteIfHeld();
}

namespace {

// The arrow: its palette holds the arrow and the hand.
class CArrowButton : public CToolButton {
public:
    using CToolButton::CToolButton;
    bool IsMemberOf(std::string_view className) const override
    {
        return className == "CArrowButton" || CToolButton::IsMemberOf(className);
    }

protected:
    ~CArrowButton() override = default;
    void Pressed() override
    {
        CToolButton::Pressed();
        Delay(6, nullptr);
        // The face goes back to the first icon after a short pause. variant_ and the published
        // tool are not touched.
        iconOffset_ = 0;
        Refresh();
    }
};

// The dynamics: a double click opens the dynamics dialog of the application.
class CDynamicButton : public CThinkMenuButton {
public:
    using CThinkMenuButton::CThinkMenuButton;
    bool IsMemberOf(std::string_view className) const override
    {
        return className == "CDynamicButton" || CThinkMenuButton::IsMemberOf(className);
    }

protected:
    ~CDynamicButton() override = default;
    void Pressed() override
    {
        // Double clicks are caught before the base class acts, so the palette is not popped up and
        // the tool not published again.
        if (gClickCount > 1 && gScoreApplication) {
            gScoreApplication->DoCommand(kDynamicsDialogCommand);
            return;
        }
        CThinkMenuButton::Pressed();
    }
};

// The expressions: the icon sits at (3, 3).
class CExprButton : public CThinkMenuButton {
public:
    using CThinkMenuButton::CThinkMenuButton;
    bool IsMemberOf(std::string_view className) const override
    {
        return className == "CExprButton" || CThinkMenuButton::IsMemberOf(className);
    }

protected:
    ~CExprButton() override = default;
    void DrawIcon(const Rect& face) override
    {
        DrawToolIcon(S16(iconBase_ + iconOffset_), S16(face.left + 3), S16(face.top + 3));
    }
};

}  // namespace

bool CNoteButton::IsMemberOf(std::string_view className) const
{
    return className == "CNoteButton" || CThinkMenuButton::IsMemberOf(className);
}

// Goes through ChooseCell to keep state_ in step; a bare variant would lose the dots and the
// tuplet. Unlike the base version this one publishes.
void CNoteButton::TakeCell(SInt16 n) { ChooseCell(n, false); }

// Changes the note state and everything that shows it, but does not select the button; callers do
// that first.
void CNoteButton::ChooseCell(SInt16 n, bool doubleClick)
{
    bool tupletDialog = false;
    if (!ClickNotePalette(state_, n, doubleClick, &tupletDialog))
        return;
    // Taken from the state and not from n, because a dot click changes no value: cell 22 while
    // cell 4 is chosen leaves the variant at 3 and sets two dots.
    variant_ = S16(state_.valueCell - 1);
    iconOffset_ = variant_;
    PublishTool();
    Refresh();
    // ShowSelection and not SelectCell, which would come back here through TakeCell without end.
    if (tearOff_ && tearOff_->Grid())
        tearOff_->Grid()->ShowSelection(state_.valueCell);
}

void CNoteButton::PublishTool()
{
    // Read from the value cell, so a click on a dot or tuplet cell publishes the same note again
    // with its new dots.
    const PublishedTool t = ToolOfNoteCell(state_.valueCell);
    gTool = t.kind;
    gToolItem = t.value;
    gNoteMode = t.variant;
    gToolGrace = t.grace;
    gToolDots = state_.dots;
    gToolTuplet = state_.tuplet;
    gCurrentTool = gTool;
}

void CNoteButton::DrawIcon(const Rect& face)
{
    // The icon sits one unit lower for a dotted or a grace note. The grace flag is the published
    // one, so PublishTool has to run before the redraw, as it does in ChooseCell.
    const SInt16 lower = state_.dots > 0 || gToolGrace ? 1 : 0;
    const SInt16 h = S16(face.left + 1), v = S16(face.top + 1 + lower);
    DrawToolIcon(S16(iconBase_ + iconOffset_), h, v);
    for (SInt16 i = 0; i < state_.dots; ++i) {
        // Dots are 2 by 2 squares, 3 units apart, right of the icon.
        const Rect dot{S16(face.top + 12), S16(h + 15 + 3 * i), S16(face.top + 14), S16(h + 17 + 3 * i)};
        PaintRect(&dot);
    }
}

bool CQuantizeBox::IsMemberOf(std::string_view className) const
{
    return className == "CQuantizeBox" || CToolButton::IsMemberOf(className);
}

// Works as a menu and not as a tool: it neither selects itself nor publishes, so the pressed tool
// stays in force.
void CQuantizeBox::Pressed()
{
    if (!gScorePrefs)
        return;
    CWindow* window = GetWindow();
    const Rect box = FrameToWindowRect(frame_);
    // The menu counts from 1, the stored grid code from 0: code 5 opens on item 6, and a choice of
    // 4 is stored as 3.
    SInt16 value = S16(gScorePrefs->gridCode + 1);
    const SInt16 before = value;
    // A cancelled menu or the same value again leaves the preferences alone and notifies nobody.
    if (!PopUpNoteValueMenu(window ? window->GetNativeWindow() : nullptr, box, &value) || value == before)
        return;
    gScorePrefs->gridCode = S16(value - 1);
    Refresh();
    ScoreNotify(4);
}

void CQuantizeBox::DrawIcon(const Rect& face)
{
    const SInt16 code = gScorePrefs ? gScorePrefs->gridCode : SInt16{5};
    DrawToolIcon(S16(kNoteIconBase + code), S16(face.left + 1), S16(face.top + 2));
    // The marker stands 16 right of the value icon; BuildToolBar widens this button by 16 to make
    // room.
    DrawToolIcon(S16(kNoteIconBase + 33), S16(face.left + 17), S16(face.top + 2));
}

// ---- CToolBar ---------------------------------------------------------------------------------------------------

CToolBar::CToolBar(ThinkCView* window, CDirector* director)
    : CQDPane(window, director, 1, kToolBarHeight, 0, 0, kSizeElastic, kSizeFollowTop), director_(director)
{
    // The width of 1 given above is a placeholder that this stretches to the enclosure; the height
    // stays.
    FitToEnclosureFrame(true, false);
    wantsClicks_ = true;
    SetPrintClipping(0);
    BuildToolBar();
    // Set once the buttons exist, so a key never reaches a half-built bar through it.
    gToolBar = this;
}

void CToolBar::Dispose()
{
    // A newer bar may have taken the place already, and disposing of the older one must not clear
    // it.
    if (gToolBar == this)
        gToolBar = nullptr;
    CQDPane::Dispose();
}

bool CToolBar::IsMemberOf(std::string_view className) const
{
    return className == "CToolBar" || CQDPane::IsMemberOf(className);
}

void CToolBar::BuildToolBar()
{
    // A running position: a standard button is 19 wide and the next begins 23 further on, which
    // leaves a gap of 4. Extra width and the quantize marker widen both alike.
    SInt16 h = 4;
    for (int i = 0; i < kToolBarButtons; ++i) {
        const ToolBarEntry& e = kToolBarTable[i];
        const SInt16 index = S16(i);
        // The quantize box shows its marker beside the value.
        const SInt16 width = S16(kButtonSize + e.extraWidth + (e.kind == kQuantizeKind ? 16 : 0));
        CToolButton* b = nullptr;
        switch (e.kind) {
        case kArrowKind: b = MakeAttached<CArrowButton>(*this, index, e, h, width); break;
        case 1:
        case 2:
        case kHiddenKind: b = MakeAttached<CToolButton>(*this, index, e, h, width); break;
        case kNoteKind: b = MakeAttached<CNoteButton>(*this, index, e, h, width); break;
        case kDynamicKind: b = MakeAttached<CDynamicButton>(*this, index, e, h, width); break;
        case kQuantizeKind: b = MakeAttached<CQuantizeBox>(*this, index, e, h, width); break;
        case kExpressionKind: b = MakeAttached<CExprButton>(*this, index, e, h, width); break;
        default: b = MakeAttached<CThinkMenuButton>(*this, index, e, h, width); break;
        }
        buttons_[i] = b;
        // A hidden button takes no room: the next one gets the same position, and end_ does not
        // move.
        if (e.kind != kHiddenKind) {
            h = S16(h + 23 + e.extraWidth + (e.kind == kQuantizeKind ? 16 : 0));
            // Undoing the advance gives this button's start, so end_ is its right edge plus 3: for
            // a standard first button 27 - 23 + 19 + 3 = 26.
            end_ = S16(h - 23 + width + 3 - e.extraWidth - (e.kind == kQuantizeKind ? 16 : 0));
        }
    }
    // Gives the note button its starting value. This also publishes the note tool, so the arrow
    // has to be published after it for the bar to start with the arrow.
    if (auto* note = dynamic_cast<CNoteButton*>(ButtonOfKind(kNoteKind)))
        note->ChooseCell(4, false);
    if (CToolButton* hidden = ButtonOfKind(kHiddenKind))
        hidden->Hide();
    // The table has to contain an arrow entry, as the result is used without a test. No earlier
    // button is pressed yet, so SelectButton is not needed.
    pressed_ = ButtonOfKind(kArrowKind);
    pressed_->SetPressed(true);
    pressed_->PublishTool();
}

void CToolBar::DrawContent(const Rect&)
{
    const Rect r = FrameToLocalRect(frame_);
    const RGBColor face{0xE000, 0xE000, 0xE000}, black{0, 0, 0};
    RGBForeColor(&face);
    PaintRect(&r);
    RGBForeColor(&black);
    MoveTo(r.left, S16(r.bottom - 1));
    LineTo(S16(r.right - 1), S16(r.bottom - 1));
}

void CToolBar::DoCommand(SInt32 command)
{
    // Handled here because the quantize box shows a preference that can change elsewhere;
    // redrawing reads it afresh.
    if (command == kRedrawQuantizeCommand) {
        if (CToolButton* q = ButtonOfKind(kQuantizeKind))
            q->Refresh();
        return;
    }
    // The document is asked first, and what it does not handle goes up the usual chain.
    if (document_ && document_->DoCommand(command))
        return;
    CQDPane::DoCommand(command);
}

// The first button of that kind, or null; callers test the result because the table decides which
// kinds exist.
CToolButton* CToolBar::ButtonOfKind(SInt16 kind) const
{
    for (CToolButton* b : buttons_)
        if (b && b->Kind() == kind)
            return b;
    return nullptr;
}

CToolButton* CToolBar::ButtonAt(SInt16 index) const
{
    return index >= 0 && index < kToolBarButtons ? buttons_[index] : nullptr;
}

// Chooses a tool without a click, so it bypasses Pressed and with it the wait and the pop-up
// palette.
void CToolBar::PressButton(SInt16 kind)
{
    if (CToolButton* b = ButtonOfKind(kind)) {
        SelectButton(b->Index());
        b->PublishTool();
    }
}

// Moves the pressed state to another button but publishes nothing; that is the caller's next step.
// The document gets its command 0 even when the same button is chosen again.
void CToolBar::SelectButton(SInt16 index)
{
    if (document_)
        document_->DoCommand(0);
    CToolButton* b = ButtonAt(index);
    if (!b || b == pressed_)
        return;
    if (pressed_) {
        // Kept for the C key, which goes back to this tool from the arrow.
        previous_ = pressed_;
        pressed_->SetPressed(false);
    }
    pressed_ = b;
    b->SetPressed(true);
}

// True when the key was used. B, C and E are tested before the note keys, so they work even
// without a note button.
bool CToolBar::ToolBarKey(char key)
{
    const char k = static_cast<char>(std::toupper(static_cast<unsigned char>(key)));
    if (k == 'B') {
        PressButton(kBarlineKind);
        return true;
    }
    if (k == 'C') {
        // Between the arrow and the tool before it.
        if (pressed_ && pressed_->Kind() == kArrowKind && previous_)
            PressButton(previous_->Kind());
        else
            PressButton(kArrowKind);
        return true;
    }
    if (k == 'E') {
        PressButton(kEraserKind);
        return true;
    }
    auto* note = dynamic_cast<CNoteButton*>(ButtonOfKind(kNoteKind));
    if (!note)
        return false;
    bool openPalette = false;
    const SInt16 cell = NoteKeyCell(k, note->State().valueCell, &openPalette);
    // Tested before the cell, since P comes back with cell 0 and would otherwise count as unused.
    // The palette opens as torn off, so it stays after a choice.
    if (openPalette) {
        if (CTearOffMenu* t = note->TearOff()) {
            POINT mouse{};
            GetCursorPos(&mouse);
            t->ShowAtPlace(Point{S16(mouse.y - 20), S16(mouse.x - 100)}, false);
        }
        return true;
    }
    if (cell == 0)
        return false;
    // Selecting first releases the old button; ChooseCell then publishes. The dot key toggles here
    // as a click on cell 11 does.
    SelectButton(note->Index());
    note->ChooseCell(cell, false);
    return true;
}

// A key without a bar is dropped, and whether the bar used it is not passed on.
void ToolBarKeyDown(UInt8 character, UInt8, const EventRecord&)
{
    if (gToolBar)
        gToolBar->ToolBarKey(static_cast<char>(character));
}

// ---- The native side -------------------------------------------------------------------------------------------

namespace {

// Turns a native click into the event record that the window's own dispatch expects: what 1 is a
// mouse press, and the place is in screen coordinates, v before h.
void ClickWindowAt(CWindow& window, HWND native, Point at, UInt16 modifiers)
{
    POINT global{at.h, at.v};
    ClientToScreen(native, &global);
    EventRecord event{};
    event.what = 1;
    event.where = Point{S16(global.y), S16(global.x)};
    event.when = TickCount();
    event.modifiers = modifiers;
    window.DispatchClick(event);
}

}  // namespace

// False leaves the click to the caller. The bar has to belong to the very window that was clicked,
// since another notation window may have the focus of gToolBar.
bool ClickToolBarAt(HWND window, Point at, UInt16 modifiers)
{
    CWindow* object = FindWindowObject(window);
    if (!gToolBar || !object || gToolBar->GetWindow() != object || !gToolBar->Contains(at))
        return false;
    ClickWindowAt(*object, window, at, modifiers);
    return true;
}

// True means that the message is dealt with and needs no default handling. Windows other than
// palettes are turned away at once.
bool HandlePaletteWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWindow* object = FindWindowObject(window);
    if (!object || !object->IsMemberOf("CPaletteWindow"))
        return false;
    switch (message) {
    case WM_PAINT: object->Update(); return true;
    case WM_LBUTTONDOWN: {
        // The halves are read as signed, because client coordinates can be negative, for instance
        // while the mouse is captured. The high word is v, the low word h.
        const Point at{S16(static_cast<SInt16>(HIWORD(lParam))), S16(static_cast<SInt16>(LOWORD(lParam)))};
        // The control key stands in for the command key, the one that applies a tool to the
        // selection.
        ClickWindowAt(*object, window, at,
                      static_cast<UInt16>(((wParam & MK_CONTROL) ? cmdKey : 0) | ((wParam & MK_SHIFT) ? shiftKey : 0)));
        return true;
    }
    case WM_MOUSEMOVE:
        if (gPaletteDrag.window == window) {
            POINT now{};
            GetCursorPos(&now);
            if (now.x != gPaletteDrag.start.x || now.y != gPaletteDrag.start.y) {
                gPaletteDrag.moved = true;
                // Counted from the window's place at the press and not from the last move, so
                // errors cannot add up: left edge 300, press at 310, mouse now at 350 gives 340.
                SetWindowPos(window, nullptr, gPaletteDrag.from.left + now.x - gPaletteDrag.start.x,
                             gPaletteDrag.from.top + now.y - gPaletteDrag.start.y, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            return true;
        }
        return false;
    case WM_LBUTTONUP:
        if (gPaletteDrag.window == window) {
            // A pop-up palette dragged away is torn off: it stays open.
            if (gPaletteDrag.moved && gPaletteDrag.owner)
                gPaletteDrag.owner->SetPopUp(false);
            // The drag is ended before the capture is released, so messages that follow from the
            // release find no drag.
            gPaletteDrag = PaletteDrag{};
            if (GetCapture() == window)
                ReleaseCapture();
            return true;
        }
        return false;
    // Answered with true so that the default handling does not destroy the window; it is only
    // hidden and can be shown again.
    case WM_CLOSE: object->TellDirector(); return true;
    default: return false;
    }
}
