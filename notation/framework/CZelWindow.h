#pragma once
// The notation window: a framework window over the native window the sequencer made for the
// notation editor (its port handed over by the bridge), which hides instead of closing, keeps
// itself on the screen and sizes itself to the score page; and the building of the window with
// its scroll pane, status bar, main pane and tool bar for the document.

#include "notation/framework/CWindow.h"

class CDirector;
class CZelDoc;
class ThinkCScrollPane;

constexpr SInt16 kNotationWindowTemplate = 1500;
constexpr SInt16 kNotationScrollPaneTemplate = 100;
// The strip of the bottom edge left to the status bar, and the room above for the tool bar.
constexpr SInt16 kStatusBarWidth = 340;
constexpr SInt16 kToolBarHeight = 30;

// The ports of the sequencer's Notation window (and of the Lyrics window while the lyric window
// is being built); when one is missing a window of our own is made.
extern GrafPtr gNotationWindowPort;
extern bool gLyricWindBuilding;

class CZelWindow : public CWindow {
public:
    explicit CZelWindow(CDirector* director);
    bool IsMemberOf(std::string_view className) const override;
    // Adopts the sequencer's window when its port exists, else makes one.
    void MakeNativeWindow(SInt16 templateId) override;
    // Closing hides the window; window and document stay.
    void TellDirector() override;
    // Asked to come to the front by the framework: only a beep.
    void Select() override;
    // Keeps the zoomed states clear of the menu bar, sizes the window to the page (command
    // 10180 to the document), then zooms.
    void Zoom(SInt16 part) override;
    // The native frame inset by one pixel, while visible (else `current`).
    Rect GetStructureRect() const override;
    // Moves the rectangle onto the screen (left, right, up, then down below the menu bar),
    // then the window to it.
    void PlaceOnScreen(const Rect& rect);

protected:
    ~CZelWindow() override = default;
    // The part the zoom really takes, after the user state was kept clear of the menu bar.
    SInt16 AdjustZoomStates(SInt16 part);
};

// What the notation window is built of, for the document to keep.
struct NotationWindowParts {
    CZelWindow* window = nullptr;
    ThinkCScrollPane* scrollPane = nullptr;
    class CStatusBar* statusBar = nullptr;
    class CMainPane* mainPane = nullptr;
    class CToolBar* toolBar = nullptr;
};

// Builds the document's window (owned by the director): the window, the scroll pane fitted to
// it with the horizontal bar moved right of the status bar, the status bar, the main pane as
// the scroll pane's panorama below the tool bar, the tool bar; then the window is sized to the
// page and shown, and the director remembers the document as its command target.
NotationWindowParts MakeWindow(CDirector* director, CZelDoc& doc);
