#pragma once
// A page of the score: a run of consecutive lines, the paper and printable rectangles, and the
// three gaps its lines are stacked with. The page stacks its lines and their staves, spreads them
// to fill the page, keeps items of neighbouring staves from colliding and places page texts.

#include "notation/score/Staff.h"

#include <vector>

class CScore;
struct CBar;
struct CBarItem;

// Array flags of a page beside the last-element bit.
constexpr UInt8 kPageNeedsLayout = 0x40;

struct CPage : CArrayItem {
    FS16 firstLine;          // 12
    FS16 lineCount;          // 14
    UInt8 reserved16[4];     // 16
    RectField paper;         // 20: the whole page, view coordinates
    RectField printable;     // 28: the printable area
    FS16 groupGap;           // 36: layout units added to 96 around a bracket group
    FS16 systemGap;          // 38: layout units added to 96 below a line
    FS16 staffGap;           // 40: layout units added to 96 between staves
    UInt8 reserved42[6];     // 42
    UInt8 scoreLink[4];      // 48: the score that holds the page

    // Type and length; no lines; the score link; the page setup of the score's document and
    // the gaps of the notation preferences.
    void Init(CScore* score);
    CScore* GetScore() const;
    // The page, its score and the score's document become current; the artist takes the view
    // percent.
    void MakeCurrent();

    // ---- Coordinates (layout units from the printable top)
    SInt16 LayoutToViewY(SInt16 n) const;
    SInt16 ViewYToLayout(SInt16 y) const;
    // n moved by step until QuarterToView changes.
    SInt16 StepView(SInt16 n, SInt16 step) const;
    // The least layout value whose view value reaches v.
    SInt16 SnapToLayout(SInt16 v) const;

    SInt16 CountVisibleStaves() const;
    void SetStaffSizes(SInt16 viewPercent);
    // View units from the printable top to the last line's bottom; 0 without lines.
    SInt16 UsedHeight() const;
    // The bottom of the last line's last visible staff + 96 layout units; 0 without lines.
    SInt16 ContentBottom() const;
    // The bounds of the page texts shown on this page that begin above its first line go to the
    // collector; gives the largest bottom among them (0 when none).
    SInt16 CollectPageTextRects(std::vector<Rect>* collector) const;
    // Where a page text stands on this page.
    void PageTextRect(const CScoreItem& text, Rect* rect) const;

    // ---- Vertical layout
    // Stacks the lines from the first line's top offset, each with its space above; unless kept,
    // the staff distances come again from the page's gaps.
    void StackLines(bool keepDistances);
    // Spreads the staves to fill the printable height.
    void SpreadStaves();
    // Moves staves down by what their items overlap the staff above.
    void AvoidCollisions();

    // ---- Drawing (through gArtist, in the page's view coordinates)
    // The page's paper becomes the draw area and the page pane that shows the page draws it again.
    void Refresh();
    // The whole page within gCurrentDrawArea (the page's Draw): its frame on screen, then line by
    // line the separator, the line and its bars (a line outside the area only its first and last
    // staves where the area reaches them), the items the bars deferred, and the page texts.
    void DrawPage();
    // The system separator between line j of the page and the line before it, when the score
    // asks for separators (score flags 0x40 or 0x80).
    void DrawSeparator(SInt16 j);
    // The items the bars deferred (gPageDrawing), in the order they were deferred; the list is
    // empty afterwards.
    void DrawContinuedItems();
    // The page texts of the score that this page shows.
    void DrawPageTexts();
    // On screen: with score flag 0x02 the frame of the printable area, and the boundaries of the
    // printer sheets when a page takes more than one.
    void DrawFrame();
};
static_assert(sizeof(CPage) == 52);
constexpr SInt16 kPageLength = 52;

// Whether a page text (type 12) is shown on the page of that index: byte 15 bits 0-2 are its page
// rule (0 the first-page field's page, 1 every page, 2 odd indexes, 3 even indexes, 4 every page
// from the first-page field on).
bool PageTextShownOn(const CScoreItem& text, SInt16 pageIndex);

// The page drawing under way (one page draws at a time). Bars leave their texts, pictures and
// graphics in the list so that the page draws them over everything its bars drew.
struct DeferredDraw {
    CBar* bar;
    CBarItem* item;
};
struct PageDrawing {
    bool underWay = false;
    std::vector<DeferredDraw> deferred;
};
extern PageDrawing gPageDrawing;

const CScoreItemClass& PageClassObject();
