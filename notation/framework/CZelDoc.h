#pragma once
// The one notation document: its score, the view state of its window (current page, cursor,
// scale, view mode), its page geometry, the one task kept for undo, and the command dispatcher
// behind the notation window: every command number of the sequencer, the status bar and the
// keyboard reaches DoCommand, which runs the view actions itself.

#include "notation/framework/CArtist.h"
#include "notation/framework/CObject.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacTypes.h"

#include <memory>
#include <string>

class CPrinter;
struct ScoreTaskCommand;
class CTask;
class CSelect;
struct CBar;
struct CLine;
struct CPage;
class CMainPane;
class CScore;
class CStatusBar;
class CZelWindow;
struct CStaff;
struct CTrack;

// ---- The insertion cursor -------------------------------------------------------------------------------
constexpr UInt8 kCursorLyricEntry = 0x80;
constexpr UInt8 kCursorChordEntry = 0x40;
constexpr UInt8 kCursorShowsHidden = 0x20;
constexpr UInt8 kCursorShown = 0x10;
constexpr UInt8 kCursorShowsHandles = 0x04;
constexpr UInt8 kCursorFitsWindow = 0x02;
constexpr UInt8 kCursorPositionEntry = 0x01;  // second flag byte
constexpr UInt8 kCursorAllVoices = 0x02;      // second flag byte

// The document's insertion cursor, also the location record that hit tests fill.
struct ScoreCursor {
    UInt8 flags = 0;
    UInt8 flags2 = 0;
    // The point of a location (a drag's start or end, in page coordinates).
    Point point{};
    SInt16 voice = 0;
    SInt16 pageIndex = 0, trackIndex = 0, lineIndex = 0, barIndex = 0;
    SInt16 position = 0;
    double time = 0;
    SInt16 pitch = 0;
    SInt16 staffPosition = 0;
    // The point's offset from the position's x, in the staff's quarter-units.
    SInt16 offsetX = 0;
    // The point's offset from the staff, in the staff's quarter-units.
    SInt16 layoutOffset = 0;
    SInt16 noteValue = 0, dots = 0, tupletCount = 0, tupletNormal = 0;
    SInt16 accidental = 0;
    SInt16 unused3 = 0;
    SInt16 duration = 0;
    SInt16 velocity = 0, releaseVelocity = 0;
    SInt16 stemMode = 0;
    SInt16 viewMode = 0;
    CBar* bar = nullptr;
    CLine* line = nullptr;
    CPage* page = nullptr;
    CStaff* staff = nullptr;
    CTrack* track = nullptr;
    void* item = nullptr;
};

// ---- The document ----------------------------------------------------------------------------------------
// View flags (the first flag byte of the view state).
constexpr UInt8 kViewFitsWindow = 0x02;
constexpr UInt8 kViewToggle2 = 0x04;
constexpr UInt8 kViewToggle5 = 0x20;
constexpr UInt8 kViewOption0 = 0x40, kViewOption1 = 0x80;
// The second flag byte.
constexpr UInt8 kViewOption2 = 0x01, kViewNoVoice = 0x02;

// Command numbers the document answers itself.
constexpr SInt32 kCommandClose = 4, kCommandSave = 5, kCommandRevert = 6, kCommandPageSetup = 8, kCommandPrint = 9,
                 kCommandUndo = 16, kCommandClear = 21;
constexpr SInt32 kCommandPaste = 20, kCommandPasteInto = 1600, kCommandPasteOver = 1610;
constexpr SInt32 kCommandNothing = 2110, kCommandWrapBar = 4330;
// The eraser's command on the item that the last click hit.
constexpr SInt32 kCommandErase = 10650;
constexpr SInt32 kCommandNotice10060 = 10060, kCommandNotice10140 = 10140, kCommandNotice10150 = 10150,
                 kCommandNotice10160 = 10160;
constexpr SInt32 kCommandShowSelection = 6101, kCommandTogglePageFrames = 6103, kCommandRenewLayout = 6113,
                 kCommandToggleSeparator = 6115;
// The notation switches of the preferences (the first three).
constexpr SInt32 kCommandSwitch0 = 6120, kCommandSwitch1 = 6130, kCommandSwitch2 = 6140;
// The two-bit setting of the score flags (bits 4 and 5) to 0, 1 or 2; its flag bit 3.
constexpr SInt32 kCommandSetting0 = 6211, kCommandSetting1 = 6212, kCommandSetting2 = 6213, kCommandToggleFlag3 = 6214;
constexpr UInt8 kScoreSettingMask = 0x30, kScoreSeparatorBit = 0x40;
// Before a save or another window's turn: the caret goes (and with the second the play marker).
constexpr SInt32 kCommandCommit = 10120, kCommandCommitHidingPlay = 10130;
constexpr SInt32 kCommandSizeWindowToPage = 10180;
constexpr SInt32 kCommandZoomIn = 10200, kCommandZoomOut = 10201, kCommandFitScale = 10202;
constexpr SInt32 kCommandScale250 = 10203, kCommandScale50 = 10208, kCommandAskScale = 10209;
constexpr SInt32 kCommandToggleDisplay2 = 6102, kCommandToggleDisplay5 = 6110;
constexpr SInt32 kCommandViewOption0 = 6116, kCommandViewOption2 = 6117, kCommandViewOption1 = 6118;
constexpr SInt32 kCommandFindAnyProblem = 6111, kCommandFindRangeProblem = 6112;
constexpr SInt32 kCommandSyncPagePanes = 10070;
// The page arrangements: the current page alone, the pages side by side, stacked.
constexpr SInt32 kCommandSinglePage = 3200, kCommandHorizontalPages = 3210, kCommandVerticalPages = 3220;

// Key codes of the keyboard commands.
constexpr UInt8 kKeyHome = 0x73, kKeyPageUp = 0x74, kKeyEnd = 0x77, kKeyPageDown = 0x79;
// Characters of the editing keys; the four nudges follow kCommandNudgeLeft (right, up, down).
constexpr UInt8 kBackspaceChar = 8, kLeftArrowChar = 28, kRightArrowChar = 29, kUpArrowChar = 30, kDownArrowChar = 31;
constexpr SInt32 kCommandNudgeLeft = 10700;

class CZelDoc {
public:
    CZelDoc();
    ~CZelDoc();
    CZelDoc(const CZelDoc&) = delete;
    CZelDoc& operator=(const CZelDoc&) = delete;

    // The score of the document (not owned here).
    CScore* score = nullptr;
    // View scale in percent.
    SInt16 scale = 100;
    Rect paperRect;
    Rect printableRect;
    // How many pages a printed score page takes across and down.
    SInt16 pagesAcross = 1, pagesDown = 1;
    SInt16 verseCount = 1;
    // Print drawing moves frames one unit down while this is set.
    bool printOffset = false;
    // Set when a task is kept; the bridge clears it when the document closes.
    bool changed = false;
    // The page index of the current page pane.
    SInt16 currentPage = 0;
    UInt8 viewFlags = 0;
    UInt8 viewFlags2 = kViewNoVoice;
    ScoreCursor cursor;
    // How often the status display was asked to refresh.
    SInt32 statusRefreshes = 0;
    // The document's window and the panes it keeps (none until MakeWindow).
    CZelWindow* window = nullptr;
    CMainPane* mainPane = nullptr;
    CStatusBar* statusBar = nullptr;

    // ---- Commands and keys
    // The view actions, the undo of the kept task, and the commands of the edit tasks (the
    // command table of ScoreCommands.h); true when the document answered the command (others,
    // and task commands whose task class does not exist yet, go on to the application).
    bool DoCommand(SInt32 command);
    // A table row's task: nothing without a selection when it needs one; false when its class
    // has no maker.
    bool DoTaskCommand(const ScoreTaskCommand& row);
    // A task's life: its options (a refusal ends it), the previous undo task goes, its change,
    // the cursor's bar shown again (the task finishes unless that moved the view), and it is
    // kept for undo when it changed the score. A failure takes its change back and is reported
    // (not the cancel code).
    void RunTask(Owned<CTask> task);
    // The bar becomes the cursor's; its page is shown. True when the view moved to another page.
    bool ShowCursorBar(SInt16 barIndex);
    // The first bar holding a selected item, -1 when nothing is selected.
    SInt16 FirstSelectedBar() const;
    // The keyboard commands: '[' and ']' zoom; with something selected Backspace deletes it, the
    // arrows nudge it and letters send their edit commands; Home and End go to the first and
    // last bar, Page Up and Page Down to the previous and next page (the page view only). True
    // when taken.
    bool DoKeyDown(UInt8 character, UInt8 keyCode);

    // Idle time: the caret of the cursor's page blinks.
    void DoIdle(UInt32 now);

    // ---- The kept task
    // Keeps the task for undo (disposing the one kept before) and marks the document changed.
    void Notify(Owned<CTask> task);
    void KeepTask(Owned<CTask> task);
    void DisposeUndoTask();
    CTask* GetUndoTask() const { return undoTask_.get(); }
    bool IsUndoTaskUndone() const { return undoTaskUndone_; }
    // The score's selection (made with the document).
    CSelect& Selection();

    // ---- Scale
    // 0 fits the page to the window (and keeps fitting it); any other percent is limited to 10
    // to 800. The panes follow, and with redraw the whole window is drawn again.
    void SetScale(SInt16 percent, bool redraw);
    void ZoomStep(bool in);
    // The scale typed over the status bar's view box.
    void AskScalePercent();
    // The scale at which the page fits the window.
    SInt16 FitScale() const;
    // The scale one zoom step in (or out) from a scale.
    static SInt16 ZoomStepPercent(SInt16 scale, bool in);
    // The rectangle at the document's scale.
    Rect ScaleRect(const Rect& r) const;
    // The paper at the document's scale, with its top left at (0, 0).
    Rect ScaledPaper() const;

    // ---- Pages and the cursor
    bool IsPageView() const { return cursor.viewMode == 0; }
    // Whether every page has a page pane of its own.
    bool ShowsAllPages() const { return cursor.viewMode != 0; }
    // The page becomes current (kept within the score's pages), the cursor on its first bar
    // unless it is on that page already.
    void GoToPage(SInt16 page);
    // The page arrangement: 0 the current page alone, 1 every page side by side, 2 stacked.
    SInt16 GetPageSetting() const { return cursor.viewMode; }
    void SetPageSetting(SInt16 mode);
    // The page panes follow the score's pages: one for each (or the one of the single page); the
    // current page stays within the pages, the play marker is forgotten. False when a pane could
    // not be made.
    bool SyncPagePanes();
    // From the cursor's bar on, the first bar where a note of the cursor's staff lies outside its
    // track's range (notesOnly), or a bar the score reports as faulty, becomes the cursor's bar
    // and is shown. False when there is none.
    bool FindRangeProblem(bool notesOnly);
    // Lays out every line of the page and counts the printed sheets it takes.
    void LayoutPage(SInt16 pageIndex);
    void LayoutAllPages();
    // The cursor's bar becomes that bar (at most the last), with its line, page and indexes, and
    // the staff record of the cursor's track on that line; the item pointer is cleared.
    void SetCursorBar(SInt16 barIndex, bool keepOnVisibleStaff);
    // The main pane and the page pane follow the paper at the scale.
    void ApplyPageRects();
    // The window's size for the page, at most the room its frame (or the screen) leaves.
    void SizeWindowToPage();
    // Draws the window again.
    void RefreshView();

    // ---- Page setup and printing
    // The printer object, made and initialised the first time it is needed.
    void MakePrinter();
    CPrinter* GetPrinter() const { return printer_.get(); }
    // The paper and the printable area follow the print record (nothing changes without one).
    void ReadPrintRecord();
    // The print record (none until page setup or printing, or one is handed in); a handed-in
    // record is copied, and an unreadable one refused (false).
    Handle GetPrintRecord() const;
    bool SetPrintRecord(Handle record);
    SInt16 CountScorePages() const;
    // The job's range and scale: the sheets of score pages first to last (9999: to the end) at
    // the resolution; gives the sheets the score takes, or -1 above 999 (nothing is laid out).
    SInt16 PreparePrint(SInt16 dotsPerInch, SInt16* first, SInt16* last);
    // Draws one sheet (from 1) through the current artist into the current port.
    void PrintPage(SInt16 sheet);
    // The scale in force before the job comes back.
    void EndPrint();
    // The song's name up to its last '.', for the print job.
    std::string DocumentName() const;
    void ReportPrintError(OSErr err);
    bool IsPrinting() const { return printing_; }
    void RefreshStatus();

private:
    void ToggleScoreFlags(UInt8 bits);

    std::unique_ptr<CPrinter> printer_;
    bool printing_ = false;
    SInt16 printSavedScale_ = 100;
    Owned<CTask> undoTask_;
    bool undoTaskUndone_ = false;
    std::unique_ptr<CSelect> selection_;
};

// Sets the current document's view percent alone; nothing is laid out again.
void SetDocumentViewPercent(SInt16 percent);

// ---- Invalidation ----------------------------------------------------------------------------------------
// Adds the rectangle (page coordinates) to the refresh area of the page pane when it shows that
// page; the requests are counted and the last one kept.
void InvalidateScoreRect(const Rect& rect, SInt16 pageIndex);
extern SInt32 gScoreRectInvalidations;
extern Rect gLastInvalidScoreRect;
extern SInt16 gLastInvalidScorePage;

// ---- Drawing -------------------------------------------------------------------------------------------
// True while selection handles are shown.
extern bool gShowHandles;
// The current tool number of the page view.
extern SInt16 gCurrentTool;
