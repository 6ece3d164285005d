#pragma once
// The panes of the notation window that show the score: the page pane, which draws the current
// page of the score (its lines' staves with clef, key and time signature, bar lines, and the
// notes and rests of every bar with their ledger lines, stems, flags, dots and accidentals) and
// finds the staff and bar under a point; the main pane, which scrolls a gray desk with the sheet
// of paper on it at the view's scale; and the status bar with the scale and the track, bar and
// page under the pointer or at the cursor.

#include "notation/framework/CZelDoc.h"
#include "notation/framework/Views.h"

class CZelDoc;
class CZelWindow;
class ThinkCScrollPane;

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

private:
    CZelDoc& doc_;
};

class CMainPane : public CPanorama {
public:
    CMainPane(ThinkCView* enclosure, CBureaucrat* supervisor, CZelDoc& doc);
    bool IsMemberOf(std::string_view className) const override;
    void DrawContent(const Rect& area) override;
    // The bounds and the page pane follow the document's paper at its scale.
    void ApplyPageRects();
    CPagePane* GetPagePane() const { return page_; }

private:
    CZelDoc& doc_;
    CPagePane* page_ = nullptr;
};

class CStatusBar : public CQDPane {
public:
    CStatusBar(ThinkCView* window, CBureaucrat* supervisor, CZelDoc& doc);
    bool IsMemberOf(std::string_view className) const override;
    // The scale, then the track, the bar (with the beat) and the page: those under the pointer
    // while it is over a staff, else the cursor's.
    void DrawContent(const Rect& area) override;
    // The pointer's place on the page (none when it is over no staff); redraws when it changed.
    void ShowPointer(const ScoreCursor* where);

private:
    CZelDoc& doc_;
    bool pointerShown_ = false;
    ScoreCursor pointer_{};
};


// The margin of desk around the paper in the main pane.
constexpr SInt16 kDeskMargin = 12;
