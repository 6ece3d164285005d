#pragma once
// The notation window's tool bar: ten buttons along its top, each choosing a kind of tool (the
// arrow, the eraser, notes, ornaments, dynamics, texts, expressions, barlines, the quantize box).
// Most own a palette of variants that pops up while the button is held and can be torn off into
// a small floating window that stays open. The tool chosen is published in gTool, gToolItem and
// gNoteMode, which the page view and the edit tools read when the score is clicked.

#include <memory>

#include "notation/framework/CDirector.h"
#include "notation/framework/CWindow.h"
#include "notation/framework/Views.h"
#include "platform/toolbox/MacEvents.h"

class CZelDoc;

// ---- The tables ---------------------------------------------------------------------------------------------

struct ToolBarEntry {
    UInt8 kind;
    UInt8 extraWidth;
    SInt16 iconOffset;
    SInt16 iconBase;
    SInt16 paletteMenu;  // 0: none
};
constexpr int kToolBarButtons = 10;
extern const ToolBarEntry kToolBarTable[kToolBarButtons];

constexpr SInt16 kArrowKind = 0, kEraserKind = 1, kNoteKind = 4, kOrnamentKind = 7, kDynamicKind = 13,
                 kTextKind = 14, kBarlineKind = 17, kQuantizeKind = 18, kExpressionKind = 21, kHiddenKind = 22;
constexpr SInt16 kNotePalette = 100, kExpressionPalette = 114;

// A palette's grid: its icons are iconBase + n - 1 for cell n (from 1). With `byColumns` the
// cells run down each column first (the note palette: notes, rests and note forms each in a
// column of their own), else along each row.
struct PaletteGrid {
    SInt16 menu;
    SInt16 iconBase;
    UInt8 columns;
    UInt8 rows;
    UInt8 cells;
    UInt8 byColumns;
};
// The grid of a palette menu, or null.
const PaletteGrid* FindPaletteGrid(SInt16 menu);

// Cells are 22 x 22, 44 wide in a palette of 16 or more rows, 44 x 16 in a one-column one.
SInt16 GridCellWidth(const PaletteGrid& grid);
SInt16 GridCellHeight(const PaletteGrid& grid);
// Cell n's rectangle from the grid's top left; `turned` swaps columns and rows. Empty outside
// 1 .. cells.
Rect GridCellRect(const PaletteGrid& grid, SInt16 n, bool turned);
// The cell under a point from the grid's top left, 0 on none.
SInt16 GridCellAt(const PaletteGrid& grid, Point where, bool turned);

// The floating window of a torn-off palette, global: the grid plus a 10-pixel drag bar on the
// left when the grid is wider than high, else along the top, its top left at `place` but kept
// on the screen (left at least 0, top at least 20). `barOnLeft` says where the bar went.
Rect TearOffBounds(const PaletteGrid& grid, bool turned, Point place, const Rect& screen, bool* barOnLeft);

// ---- The published tool ---------------------------------------------------------------------------------------

// The tool kind, its value and variant, and the note button's two entry values.
extern SInt16 gTool, gToolItem, gNoteMode;
extern SInt16 gToolDots;     // 0 to 3 dots on the notes entered
extern SInt16 gToolTuplet;   // non-zero: notes are entered in a tuplet
extern bool gToolGrace;      // the note form chosen is a grace note

struct PublishedTool {
    SInt16 kind = 0, value = 0, variant = 0;
    bool grace = false;
    bool operator==(const PublishedTool&) const = default;
};
// What a button of `kind` with its selected variant publishes.
PublishedTool ToolOfButton(SInt16 kind, SInt16 selectedVariant);
// What the note palette's cell (from 1) publishes as the note tool.
PublishedTool ToolOfNoteCell(SInt16 cell);

// The document command that a palette click with the command key held applies at once, 0 for
// none: 10800 for ornaments, 10810 for kinds 10 and 11, a command by value for kind 12.
SInt32 ImmediateToolCommand(SInt16 kind, SInt16 value, bool selectionEmpty);

// ---- The note palette's state ------------------------------------------------------------------------------------

// The note palette remembers the note value cell and one of three dot toggles (cells 11, 22
// and 33: one, two or three dots).
struct NotePaletteState {
    SInt16 valueCell = 4;  // the quarter note
    SInt16 dots = 0;
    SInt16 tuplet = 0;
};
// A click on cell n (from 1): false when the cell does nothing. A double click on the tuplet
// cell asks for the tuplet dialog through *tupletDialog.
bool ClickNotePalette(NotePaletteState& state, SInt16 cell, bool doubleClick, bool* tupletDialog);
// The cell of the note palette that a key chooses (upper-cased), 0 for none; *openPalette is set
// for "P".
SInt16 NoteKeyCell(char key, SInt16 valueCell, bool* openPalette);

// ---- The views ------------------------------------------------------------------------------------------------

class CToolBar;
class CToolButton;
class CToolGrid;
class CPaletteWindow;

// A palette's tear-off director: the floating window with the palette's grid and its drag bar.
// It lives as long as its button.
class CTearOffMenu : public CDirector {
public:
    CTearOffMenu(CDirectorOwner* owner, CToolButton& button, const PaletteGrid& grid);
    void Dispose() override;
    bool IsMemberOf(std::string_view className) const override;
    // 8888 tears the palette off (shown and left open), 4 closes it; a command of the palette's
    // own menu (its id in the high word) goes to the button's document; others pass up.
    void DoCommand(SInt32 command) override;
    void WindowHook(CWindow* window) override;
    void Suspend() override;
    void Resume() override;

    // Shows the palette at a global place: torn off, or as a pop-up that closes after a choice.
    void ShowAtPlace(Point place, bool popUp);
    bool IsShown() const;
    // The window closes itself 8 ticks after a choice while it is a pop-up.
    bool IsPopUp() const { return popUp_; }
    void SetPopUp(bool popUp) { popUp_ = popUp; }
    CToolGrid* Grid() const { return grid_; }
    CToolButton& Button() const { return button_; }
    CPaletteWindow* Window() const;
    // The palette window's native window, none until it was first shown.
    HWND NativeWindow() const;

protected:
    ~CTearOffMenu() override = default;

private:
    void Build();
    CToolButton& button_;
    const PaletteGrid& descriptor_;
    CToolGrid* grid_ = nullptr;
    bool popUp_ = false;
    bool shownBeforeSuspend_ = false;
};

// A tool-bar button. Its id is its kind.
class CToolButton : public CQDPane {
public:
    CToolButton(CToolBar& bar, SInt16 index, const ToolBarEntry& entry, SInt16 h, SInt16 width);
    void Dispose() override;
    bool IsMemberOf(std::string_view className) const override;
    void DrawContent(const Rect& area) override;
    void ClickContent(LongPoint where) override;

    SInt16 Kind() const { return kind_; }
    SInt16 Index() const { return index_; }
    SInt16 Variant() const { return variant_; }
    SInt16 PaletteMenu() const { return paletteMenu_; }
    bool IsPressed() const { return pressed_; }
    void SetPressed(bool pressed);
    // Makes cell n (from 1) the button's variant and its icon.
    virtual void TakeCell(SInt16 n);
    // Publishes the button's tool (gTool, gToolItem, gNoteMode).
    virtual void PublishTool();
    CTearOffMenu* TearOff() const { return tearOff_; }
    // The director went first (its owner closed it): the button forgets it.
    void ForgetTearOff() { tearOff_ = nullptr; }
    CToolBar& Bar() const { return bar_; }

protected:
    ~CToolButton() override = default;
    // The click proper: chooses the button and publishes its tool.
    virtual void Pressed();
    // Draws the icon in the button's face.
    virtual void DrawIcon(const Rect& face);
    // Pops the palette up while the mouse is still held on the button after 6 ticks.
    void PopUpPaletteIfHeld();

    CToolBar& bar_;
    SInt16 kind_, index_, iconBase_, iconOffset_, paletteMenu_;
    SInt16 variant_ = 0;
    bool pressed_ = false;
    CTearOffMenu* tearOff_ = nullptr;
};

// A button with a palette: held for 6 ticks, it pops its palette up at the mouse.
class CThinkMenuButton : public CToolButton {
public:
    using CToolButton::CToolButton;
    bool IsMemberOf(std::string_view className) const override;

protected:
    ~CThinkMenuButton() override = default;
    void Pressed() override;
};

// The note button: as a palette button, with the dots and the tuplet of the notes entered.
class CNoteButton : public CThinkMenuButton {
public:
    using CThinkMenuButton::CThinkMenuButton;
    bool IsMemberOf(std::string_view className) const override;
    void TakeCell(SInt16 n) override;
    void PublishTool() override;
    // A click of the note palette's cell (from 1), from the palette or a key.
    void ChooseCell(SInt16 n, bool doubleClick);
    const NotePaletteState& State() const { return state_; }

protected:
    ~CNoteButton() override = default;
    void DrawIcon(const Rect& face) override;

private:
    NotePaletteState state_;
};

// The quantize box: its pop-up chooses the note value the score is notated to.
class CQuantizeBox : public CToolButton {
public:
    using CToolButton::CToolButton;
    bool IsMemberOf(std::string_view className) const override;

protected:
    ~CQuantizeBox() override = default;
    void Pressed() override;
    void DrawIcon(const Rect& face) override;
};

class CToolBar : public CQDPane {
public:
    // The bar along the top of the window, 30 pixels high, with its ten buttons.
    CToolBar(ThinkCView* window, CDirector* director);
    void Dispose() override;
    bool IsMemberOf(std::string_view className) const override;
    void DrawContent(const Rect& area) override;
    // 22910 redraws the quantize box; everything else goes to the bar's document, or up the
    // chain when there is none.
    void DoCommand(SInt32 command) override;

    CToolButton* ButtonOfKind(SInt16 kind) const;
    CToolButton* ButtonAt(SInt16 index) const;
    CToolButton* PressedButton() const { return pressed_; }
    // Chooses the button as a click does.
    void PressButton(SInt16 kind);
    // Makes the button at index the pressed one (the document first hears command 0).
    void SelectButton(SInt16 index);
    void SetToolBarDocument(CZelDoc* document) { document_ = document; }
    CZelDoc* Document() const { return document_; }
    CDirector* Director() const { return director_; }
    // The keyboard's tool shortcuts; false when the key is not one.
    bool ToolBarKey(char key);
    // The left edge after the last button, plus 3.
    SInt16 ButtonsEnd() const { return end_; }

protected:
    ~CToolBar() override = default;

private:
    void BuildToolBar();
    CDirector* director_;
    CZelDoc* document_ = nullptr;
    CToolButton* buttons_[kToolBarButtons]{};
    CToolButton* pressed_ = nullptr;
    CToolButton* previous_ = nullptr;
    SInt16 end_ = 0;
};

// The tool bar of the notation window, while there is one.
extern CToolBar* gToolBar;

// The notation window's keys reach the tool bar.
void ToolBarKeyDown(UInt8 character, UInt8 keyCode, const EventRecord& event);
