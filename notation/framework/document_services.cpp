/*
 * Derives the document cursor from a bar index and records requests to redraw score areas. The bar
 * gives the line, and the line gives the page and staff, so the lookups run in that order.
 * Invalidation only updates globals.
 */
#include "notation/framework/document_services.h"

#include "notation/framework/NotationAlerts.h"
#include "notation/score/Bar.h"
#include "notation/score/Score.h"

bool gShowHandles = false;
SInt16 gCurrentTool = 0;
SInt32 gScoreRectInvalidations = 0;
Rect gLastInvalidScoreRect{};
SInt16 gLastInvalidScorePage = -1;

// Rect order is top, left, bottom, right: 792 high, 612 wide, printable area 18 in from each edge
// (792 - 18 = 774).
CZelDoc::CZelDoc() : paperRect{0, 0, 792, 612}, printableRect{18, 18, 774, 594} {}

void CZelDoc::LayoutPage(SInt16 pageIndex)
{
    if (!score || pageIndex < 0 || pageIndex >= score->pages.GetCount())
        ScoreBeep();
}

void CZelDoc::LayoutAllPages()
{
    if (!score)
        return;
    for (SInt16 i = 0; i < score->pages.GetCount(); ++i)
        LayoutPage(i);
}

void CZelDoc::SetCursorBar(SInt16 barIndex, bool keepOnVisibleStaff)
{
    // Cleared before the early return, so without bars the other cursor fields keep their old
    // values.
    cursor.item = nullptr;
    if (!score || score->bars.GetCount() == 0)
        return;
    // With 5 bars, 9 becomes 4 and -2 becomes 0.
    if (barIndex >= score->bars.GetCount())
        barIndex = static_cast<SInt16>(score->bars.GetCount() - 1);
    if (barIndex < 0)
        barIndex = 0;
    CBar* bar = score->GetBar(barIndex);
    cursor.barIndex = barIndex;
    cursor.bar = bar;
    cursor.line = bar->GetLine();
    cursor.page = cursor.line ? cursor.line->GetPage() : nullptr;
    cursor.lineIndex = cursor.line ? static_cast<SInt16>(cursor.line->index) : 0;
    cursor.pageIndex = cursor.page ? static_cast<SInt16>(cursor.page->index) : 0;
    const SInt32 tracks = score->tracks.GetCount();
    // Limited before the staff and track lookups below, which use this index.
    if (cursor.trackIndex >= tracks)
        cursor.trackIndex = static_cast<SInt16>(tracks > 0 ? tracks - 1 : 0);
    cursor.staff = cursor.line ? cursor.line->GetStaff(cursor.trackIndex) : nullptr;
    cursor.track = tracks > 0 ? score->GetTrack(cursor.trackIndex) : nullptr;
    (void)keepOnVisibleStaff;
}

void SetDocumentViewPercent(SInt16 percent)
{
    if (gCurrentDocument)
        gCurrentDocument->viewPercent = percent;
}

void InvalidateScoreRect(const Rect& rect, SInt16 pageIndex)
{
    // Counts each call, while the rectangle and page keep only the latest.
    ++gScoreRectInvalidations;
    gLastInvalidScoreRect = rect;
    gLastInvalidScorePage = pageIndex;
}
