#pragma once
// The least of the notation document, its insertion cursor, the drawing device and the page
// invalidation that the score model calls: a document with its view percent, page setup, current
// page and cursor; a drawing device whose operations draw nothing (tests derive from it to see
// the calls); the invalidation of a page rectangle; and the drawing flags. The notation document,
// the page view and the drawing device proper replace this file.

#include "notation/framework/CArtist.h"
#include "platform/toolbox/MacTypes.h"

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
class CZelDoc {
public:
    CZelDoc();
    CZelDoc(const CZelDoc&) = delete;
    CZelDoc& operator=(const CZelDoc&) = delete;

    // The score of the document (not owned here).
    CScore* score = nullptr;
    SInt16 viewPercent = 100;
    Rect paperRect;
    Rect printableRect;
    SInt16 verseCount = 1;
    // Print drawing moves frames one unit down while this is set.
    bool printOffset = false;
    // The page index of the current page pane.
    SInt16 currentPage = 0;
    ScoreCursor cursor;
    // How often the status display was asked to refresh.
    SInt32 statusRefreshes = 0;
    // The document's window and the panes it keeps (none until MakeWindow).
    CZelWindow* window = nullptr;
    CMainPane* mainPane = nullptr;
    CStatusBar* statusBar = nullptr;

    // Lays out every line of the page (the least form: a page index outside the score beeps).
    void LayoutPage(SInt16 pageIndex);
    void LayoutAllPages();
    // The cursor's bar becomes that bar (at most the last), with its line, page and indexes, and
    // the staff record of the cursor's track on that line; the item pointer is cleared.
    void SetCursorBar(SInt16 barIndex, bool keepOnVisibleStaff);
    // Whether every page has a page pane of its own.
    bool ShowsAllPages() const { return cursor.viewMode != 0; }
    void RefreshStatus() { ++statusRefreshes; }
};

// Sets the current document's view percent alone; nothing is laid out again.
void SetDocumentViewPercent(SInt16 percent);

// ---- Invalidation ----------------------------------------------------------------------------------------
// Adds the rectangle to the page's refresh area. The least form counts the requests and keeps
// the last one.
void InvalidateScoreRect(const Rect& rect, SInt16 pageIndex);
extern SInt32 gScoreRectInvalidations;
extern Rect gLastInvalidScoreRect;
extern SInt16 gLastInvalidScorePage;

// ---- Drawing -------------------------------------------------------------------------------------------
// True while selection handles are shown.
extern bool gShowHandles;
// The current tool number of the page view.
extern SInt16 gCurrentTool;
