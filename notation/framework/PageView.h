#pragma once
// The panes of the notation window that show the score: the page pane, which draws the current
// page of the score (its lines' staves with clef, key and time signature, bar lines, and the
// notes and rests of every bar with their ledger lines, stems, flags, dots and accidentals) and
// finds the staff and bar under a point; the main pane, which scrolls a gray desk with the sheet
// of paper on it at the view's scale; and the status bar with the scale and the track, bar and
// page under the pointer or at the cursor.

#include "notation/framework/CZelDoc.h"
#include "notation/framework/Views.h"

#include <vector>

class CZelDoc;
class CZelWindow;
class ThinkCScrollPane;

// Draws a page of the score through the current artist into the current port, the page's own
// coordinates moved by (dx, dy); the page pane and the printer both draw through it. Only what
// reaches the area (in the port's coordinates) needs drawing; without one the whole page.
void DrawScorePage(CZelDoc& doc, SInt16 pageIndex, SInt16 dx, SInt16 dy, const Rect* area = nullptr);

class CPagePane : public CQDPane {
public:
    CPagePane(ThinkCView* enclosure, CBureaucrat* supervisor, CZelDoc& doc);
    bool IsMemberOf(std::string_view className) const override;
    void DrawContent(const Rect& area) override;
    // Adds a rectangle of the page (page coordinates at the scale) to the window's refresh area.
    void InvalidatePageRect(const Rect& pageRect);
    // The staff, bar and time under a point of the window; false when no staff of the page is
    // there.
    bool Locate(Point windowPoint, ScoreCursor* where) const;

    // The page the pane shows: its own while every page has a pane, else the document's current
    // page.
    SInt16 ShownPage() const { return pageIndex_ >= 0 ? pageIndex_ : doc_.currentPage; }
    void SetPageIndex(SInt16 index) { pageIndex_ = index; }

    // The play position's marker: the rectangle (page coordinates at the scale) around a beat of
    // a bar on the cursor's staff, from half a note head before the beat to two heads after it
    // and from a staff's height above the staff to one below; empty when the bar is not on the
    // page shown.
    Rect PlayMarkerRect(SInt16 bar, SInt16 beat) const;
    // The marker's rectangle at that beat is drawn again (when it is on this pane's page).
    void InvalidateMarker(SInt16 bar, SInt16 beat);

    // The insertion caret: a line at the cursor's position in its bar, over the cursor's staff
    // (page coordinates at the scale); empty when the cursor is not on the page shown.
    Rect CaretRect() const;
    // Switches the caret on (it blinks from now) or off (it is taken away).
    void ShowCaret(bool on);
    // At idle: once the blink time has come, the caret is drawn or taken away in turn.
    void BlinkCaret(UInt32 now);

private:
    void InvalidateCaret();

    CZelDoc& doc_;
    SInt16 pageIndex_ = -1;
};

// Where the play marker stands: its bar and beat (-1 for none).
extern SInt16 gPlayBar, gPlayBeat;
// The band that a drag on the page draws (page coordinates of the page gScoreBandPage), empty
// when none.
extern Rect gScoreBand;
extern SInt16 gScoreBandPage;
// Whether the caret blinks, and when it is next drawn or taken away (ticks).
extern bool gCaretEnabled;
extern UInt32 gCaretBlinkTime;
// The blink's half period, in ticks.
constexpr UInt32 kCaretBlinkTicks = 32;

class CMainPane : public CPanorama {
public:
    CMainPane(ThinkCView* enclosure, CBureaucrat* supervisor, CZelDoc& doc);
    bool IsMemberOf(std::string_view className) const override;
    void DrawContent(const Rect& area) override;
    // The page panes follow the page arrangement (one pane for the single page; one for each
    // page side by side, or stacked) and the score's page count; they and the bounds take the
    // document's paper at its scale.
    void ApplyPageRects();
    // The first page pane (the only one in the single-page view).
    CPagePane* GetPagePane() const { return panes_.empty() ? nullptr : panes_.front(); }
    SInt16 PagePaneCount() const { return static_cast<SInt16>(panes_.size()); }
    // The pane that shows a page, or none.
    CPagePane* FindPagePane(SInt16 page) const;
    // The pane under a point of the window, or none.
    CPagePane* PagePaneAt(Point windowPoint) const;
    // The view scrolls so that the page's pane shows (nothing in the single-page view).
    void ScrollToPage(SInt16 page);
    // Grab and scroll from a point of the window: while the button stays down the desk follows
    // the pointer, the view kept within the bounds.
    void GrabScroll(Point start);
    // The scroll position after the pointer moved by (dh, dv) pixels with the desk grabbed.
    LongPoint GrabbedPosition(SInt32 dh, SInt32 dv) const;
    // The page pane's place (its top left in the main pane) of a page in the arrangement.
    LongPoint PagePlace(SInt16 page) const;

    // Moves the play marker to the beat of the bar; when the bar lies on another page and scroll
    // is set, that page is shown. True when the marker (or the page) moved.
    bool SetPlayMarker(SInt16 bar, SInt16 beat, bool scroll);
    // Takes the marker away.
    void ClearPlayMarker();

    // The panes follow the arrangement and the score's page count (surplus panes go from the
    // last, the first one stays); false when a pane could not be made.
    bool SyncPagePanes();

private:
    CZelDoc& doc_;
    CBureaucrat* supervisor_;
    std::vector<CPagePane*> panes_;
};

// What lies under the pointer on a page, for its cursor: an item, whether the current tool
// cannot take it, whether it is a text, and where the pointer is beside the staff it is over.
struct PointerUnder {
    enum Side : SInt16 { kNoStaff, kWithinStaff, kLeftOfStaff, kRightOfStaff };
    bool item = false;
    bool refused = false;
    bool text = false;
    Side side = kNoStaff;
};
// Whether a tool (and its palette item and note mode) takes an item under the pointer: the
// arrow, the eraser and the item scale take every item; a text goes only to the text tool; the
// ornament and span tools take any other item, the graphics tool's symbol cell too, and the
// note tool when its mode differs from its palette item.
bool ToolTakesItem(SInt16 tool, SInt16 item, SInt16 noteMode, bool text);
// The pointer's cursor over a page for a tool (notation cursor ids): the eraser's and the item
// scale's own, the refused cursor over an item the tool cannot take, the text cursor for the
// text tool over a text, for any other tool but the arrow the cross over the staff (and the
// side cursors beside its ends), and for the arrow the Alt (Alt and Shift) cursors or the arrow.
SInt16 PagePointerCursor(SInt16 tool, const PointerUnder& under, bool option, bool shift);

// The gap between two pages side by side or stacked.
constexpr SInt16 kPageGap = 7;

// The strip at the bottom of the notation window that shows and changes where the insertion
// cursor is: the view scale (a pop-up of scales and page arrangements), the voice being edited
// (a pop-up), the track, the bar and the page (typed in place; the track is chosen by name), and
// two buttons that step through the pages. While the pointer is over a staff the fields show
// what lies under it.
class CStatusBar : public CQDPane {
public:
    // The fields, in the bar's own coordinates.
    enum Field : SInt16 { kViewBox, kVoiceBox, kTrackField, kBarField, kPageField, kPreviousPage, kNextPage, kNoField };
    // The kinds of the numeric fields.
    enum Numeric : SInt16 { kTrackNumber = 0, kBarNumber = 1, kPageNumber = 2 };

    CStatusBar(ThinkCView* window, CBureaucrat* supervisor, CZelDoc& doc);
    bool IsMemberOf(std::string_view className) const override;
    void DrawContent(const Rect& area) override;
    // The pointer's place on the page (none when it is over no staff); redraws when it changed.
    void ShowPointer(const ScoreCursor* where);

    // The field at a point of the window, and a click there (true when the point is in the bar).
    Field FieldAt(Point windowPoint) const;
    bool ClickAt(Point windowPoint);
    // The rectangle of a field in the bar's coordinates.
    static Rect FieldRect(Field field);

    // A numeric field's value as shown, its range, and a new value typed into it (kept within
    // the range): the cursor moves to that track, bar or page.
    SInt16 NumericValue(Numeric kind) const;
    void NumericRange(Numeric kind, SInt16* minimum, SInt16* maximum) const;
    void ChangeNumeric(Numeric kind, SInt16 value);
    // The view pop-up's command of item n (from 0, the separator none), the item the current
    // scale and the page arrangement mark, and a chosen item.
    static SInt32 ViewItemCommand(SInt16 item);
    SInt16 MarkedScaleItem() const;
    void ChooseViewItem(SInt16 item);
    // The voice pop-up: item 0 all voices, item n voice n - 1.
    SInt16 MarkedVoiceItem() const;
    void ChooseVoiceItem(SInt16 item);
    // One step of a page button: the page before (or after), kept within the score's pages.
    void StepPage(bool next);

private:
    const ScoreCursor& Shown() const { return pointerShown_ ? pointer_ : doc_.cursor; }
    void EditNumeric(Numeric kind);
    void EditScale();
    void PopUpView();
    void PopUpVoice();
    void PopUpTracks();
    void HoldPageButton(bool next, Point clicked);

    CZelDoc& doc_;
    bool pointerShown_ = false;
    ScoreCursor pointer_{};
};


// The "View Percentage" dialog: its field shows the percent; OK takes the number typed, held to
// 10 ... 800 percent (text that is no number reads as 0, which becomes 10). True when OK was
// pressed; Cancel leaves the percent as it was.
bool RunViewPercentDialog(SInt16* percent);
SInt16 ClampViewPercent(long typed);

// Told when the status bar moves the cursor to a bar (time in score ticks), so that the
// sequencer follows; none until the bridge sets it.
extern void (*gScoreCursorMoved)(SInt16 bar, SInt32 time);

// The margin of desk around the paper in the main pane.
constexpr SInt16 kDeskMargin = 12;
