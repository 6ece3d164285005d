/*
 * Shows a score on screen and lets the user find a way around it. CMainPane is the scrolling desk:
 * it keeps one CPagePane for the current page or one for each page, sizes and places them, and
 * moves the play marker. Each page pane draws its page in page coordinates and then inverts the
 * caret, the selection band and the marker over it. CStatusBar shows the voice, track, bar and
 * page and turns clicks into document commands. The caret, band and marker live in globals, so a
 * change must invalidate both the old and the new place.
 */
#include "notation/framework/PageView.h"
#include "notation/tasks/DragTask.h"

#include "notation/framework/CArtist.h"
#include "notation/framework/CZelApp.h"
#include "notation/framework/CZelWindow.h"
#include "notation/framework/FrameworkFailure.h"
#include "notation/framework/FrameworkGlobals.h"
#include "notation/framework/NotationStrings.h"
#include "notation/framework/PaneBorder.h"
#include "notation/framework/ScrollPane.h"
#include "notation/framework/ToolBar.h"
#include "notation/framework/NotationGeometry.h"
#include "notation/framework/CZelDoc.h"
#include "notation/score/Line.h"
#include "notation/score/Page.h"
#include "notation/score/Score.h"

#include "platform/toolbox/MacEvents.h"
#include "shell/DialogHelpers.h"
#include "shell/PlatformUtilities.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

namespace {


// Draws with the artist at the document's scale and puts the previous scale back.
class ArtistAtScale {
public:
    explicit ArtistAtScale(SInt16 percent) : previous_(SetArtistScale(percent)) {}
    ~ArtistAtScale() { SetArtistScale(previous_); }
    ArtistAtScale(const ArtistAtScale&) = delete;
    ArtistAtScale& operator=(const ArtistAtScale&) = delete;

private:
    SInt16 previous_;
};


// Draws in the page's own view coordinates: the origin moves by the page's place in the pane
// for the duration, and the clip with it.
class PageOrigin {
public:
    PageOrigin(SInt16 dx, SInt16 dy) : dx_(dx), dy_(dy)
    {
        GetPort(&port_);
        if (!port_)
            return;
        // With dx 48 the origin's left becomes h_ - 48, so a point at page x 10 lands where local
        // x 58 was. The clip region is kept in local coordinates and does not follow SetOrigin, so
        // it is shifted by the same amount.
        h_ = port_->portRect.left;
        v_ = port_->portRect.top;
        SetOrigin(static_cast<short>(h_ - dx_), static_cast<short>(v_ - dy_));
        if (port_->clipRgn)
            OffsetRgn(port_->clipRgn, static_cast<short>(-dx_), static_cast<short>(-dy_));
    }
    ~PageOrigin()
    {
        // SetOrigin acts on the current port, so the port that was current at construction must be
        // current again here.
        if (!port_)
            return;
        if (port_->clipRgn)
            OffsetRgn(port_->clipRgn, dx_, dy_);
        SetOrigin(h_, v_);
    }
    PageOrigin(const PageOrigin&) = delete;
    PageOrigin& operator=(const PageOrigin&) = delete;

private:
    GrafPtr port_ = nullptr;
    SInt16 dx_, dy_;
    short h_ = 0, v_ = 0;
};

}  // namespace

// ---- CPagePane ------------------------------------------------------------------------------------------

CPagePane::CPagePane(ThinkCView* enclosure, CBureaucrat* supervisor, CZelDoc& doc)
    : CQDPane(enclosure, supervisor, 1, 1, kDeskMargin, kDeskMargin, kSizeFollowLeft, kSizeFollowTop), doc_(doc)
{
    // The sheet's edge.
    MakeBorder(kBorderFrame);
}

bool CPagePane::IsMemberOf(std::string_view className) const
{
    return className == "CPagePane" || CQDPane::IsMemberOf(className);
}

void DrawScorePage(CZelDoc& doc, SInt16 pageIndex, SInt16 dx, SInt16 dy, const Rect* area)
{
    CScore* score = doc.score;
    // Without an artist or a score, or with a page index out of range, nothing is drawn and the
    // port stays as it was.
    if (!gArtist || !score || pageIndex < 0 || pageIndex >= score->pages.GetCount())
        return;
    CPage* page = score->GetPage(pageIndex);
    page->MakeCurrent();
    {
        PageOrigin origin(dx, dy);
        Rect drawn = page->paper.Get();
        // `area` comes in the caller's coordinates and is moved back by dx and dy to match the
        // page, whose origin is already shifted. Without an area the whole paper is drawn.
        if (area) {
            drawn = *area;
            OffsetRect(&drawn, static_cast<short>(-dx), static_cast<short>(-dy));
        }
        page->SetDrawArea(drawn);
        page->Draw();
    }
    gArtist->PenNormal();
}

void CPagePane::DrawContent(const Rect& area)
{
    if (!gArtist)
        return;
    CArtist& artist = *gArtist;
    // The scale lasts until the function returns, so the page, the drag overlay and the inverted
    // marks are all drawn with the document's scale set.
    ArtistAtScale scale(doc_.scale);
    const Rect paper = FrameToLocalRect(frame_);
    // Order matters from here on. The paper is wiped, the page and any drag overlay are drawn, and
    // the inverted marks come last, because inverting works on the pixels already there and later
    // drawing would cover it.
    artist.EraseWhite(paper);
    artist.PenNormal();
    CScore* score = doc_.score;
    if (!score || ShownPage() < 0 || ShownPage() >= score->pages.GetCount())
        return;
    const CPage* page = score->GetPage(ShownPage());
    // The page's view coordinates start at its paper's top left.
    const SInt16 dx = static_cast<SInt16>(paper.left - page->paper.left), dy = static_cast<SInt16>(paper.top - page->paper.top);
    DrawScorePage(doc_, ShownPage(), dx, dy, &area);
    // What a tool being dragged shows over the page.
    if (ScoreDragActive()) {
        score->GetPage(ShownPage())->MakeCurrent();
        PageOrigin origin(dx, dy);
        DrawScoreDragOverlay(ShownPage());
        artist.PenNormal();
    }
    // The caret, while it is drawn, inverts the line it covers.
    if (gCaretEnabled && (doc_.cursor.flags & kCursorShown)) {
        Rect caret = CaretRect();
        if (!EmptyRect(&caret)) {
            OffsetRect(&caret, dx, dy);
            InvertRect(&caret);
        }
    }
    // The band being dragged: its edges invert what lies under them.
    if (gScoreBandPage == ShownPage() && gScoreBand.right > gScoreBand.left && gScoreBand.bottom > gScoreBand.top) {
        Rect band = gScoreBand;
        OffsetRect(&band, dx, dy);
        // The top and bottom strips take the full width and the side strips leave out those two
        // rows. Otherwise each corner of the band would be inverted twice and come out unchanged.
        const Rect edges[] = {{band.top, band.left, static_cast<SInt16>(band.top + 1), band.right},
                              {static_cast<SInt16>(band.bottom - 1), band.left, band.bottom, band.right},
                              {static_cast<SInt16>(band.top + 1), band.left, static_cast<SInt16>(band.bottom - 1),
                               static_cast<SInt16>(band.left + 1)},
                              {static_cast<SInt16>(band.top + 1), static_cast<SInt16>(band.right - 1),
                               static_cast<SInt16>(band.bottom - 1), band.right}};
        for (Rect edge : edges)
            InvertRect(&edge);
    }
    // The play marker inverts what lies under it.
    if (gPlayBar >= 0) {
        Rect marker = PlayMarkerRect(gPlayBar, gPlayBeat);
        if (!EmptyRect(&marker)) {
            OffsetRect(&marker, dx, dy);
            InvertRect(&marker);
        }
    }
}

// A bar of -1 means that no marker is shown. These globals are shared by all page panes, so one
// marker, one band and one caret state serve the whole program.
SInt16 gPlayBar = -1, gPlayBeat = -1;
Rect gScoreBand{};
SInt16 gScoreBandPage = -1;
bool gCaretEnabled = false;
UInt32 gCaretBlinkTime = 0;

Rect CPagePane::CaretRect() const
{
    // An empty rectangle is the answer whenever the caret has no place on this page: no score, a
    // bar or track out of range, a line on another page or a hidden staff. Callers test for it
    // with EmptyRect. The result is in page coordinates.
    Rect r{0, 0, 0, 0};
    const ScoreCursor& c = doc_.cursor;
    CScore* score = doc_.score;
    if (!score || c.barIndex < 0 || c.barIndex >= score->bars.GetCount())
        return r;
    const CBar* bar = score->GetBar(c.barIndex);
    const CLine* line = bar->GetLine();
    if (!line || !line->GetPage() || line->GetPage()->index != ShownPage() || c.trackIndex < 0 ||
        c.trackIndex >= line->StaffTotal())
        return r;
    const CStaff* staff = line->GetStaff(c.trackIndex);
    if (!staff || !staff->IsVisible())
        return r;
    const SInt16 x = bar->PositionToX(c.position);
    // From the top line to the bottom line of the five.
    const SInt16 half = static_cast<SInt16>(2 * std::max<SInt16>(staff->staffSpace, 1));
    return Rect{static_cast<SInt16>(staff->middleY - half), x, static_cast<SInt16>(staff->middleY + half + 1),
                static_cast<SInt16>(x + 1)};
}

void CPagePane::ShowCaret(bool on)
{
    // The earlier visible state is taken before anything changes, so a repaint is asked for only
    // when the caret really appears or goes. The blink time moves on by a full period, which keeps
    // a caret that has just been shown steady for that long.
    const bool drawn = gCaretEnabled && (doc_.cursor.flags & kCursorShown);
    gCaretEnabled = on;
    if (on)
        doc_.cursor.flags |= kCursorShown;
    else
        doc_.cursor.flags &= static_cast<UInt8>(~kCursorShown);
    gCaretBlinkTime = TickCount() + kCaretBlinkTicks;
    if (drawn != on)
        InvalidateCaret();
}

void CPagePane::BlinkCaret(UInt32 now)
{
    // `now` is on the same tick clock as gCaretBlinkTime. The next blink counts from `now` and not
    // from the missed time, so after a long pause the caret changes once and does not race to
    // catch up.
    if (!gCaretEnabled || now < gCaretBlinkTime)
        return;
    gCaretBlinkTime = now + kCaretBlinkTicks;
    doc_.cursor.flags ^= kCursorShown;
    InvalidateCaret();
}

void CPagePane::InvalidateCaret()
{
    // The rectangle comes from the cursor's present position. Code that moves the cursor while the
    // caret shows must call this before the move as well as after it, or the old caret stays on
    // screen.
    Rect r = CaretRect();
    if (EmptyRect(&r) || !doc_.score)
        return;
    const CPage* page = doc_.score->GetPage(ShownPage());
    OffsetRect(&r, static_cast<short>(-page->paper.left), static_cast<short>(-page->paper.top));
    InvalidatePageRect(r);
}

Rect CPagePane::PlayMarkerRect(SInt16 barIndex, SInt16 beat) const
{
    Rect r{0, 0, 0, 0};
    CScore* score = doc_.score;
    if (!score || barIndex < 0 || barIndex >= score->bars.GetCount() || beat < 0)
        return r;
    const CBar* bar = score->GetBar(barIndex);
    const CLine* line = bar->GetLine();
    if (!line || !line->GetPage() || line->GetPage()->index != ShownPage())
        return r;
    const CStaff* staff = line->GetStaff(std::clamp<SInt16>(doc_.cursor.trackIndex, 0, static_cast<SInt16>(line->StaffTotal() - 1)));
    if (!staff)
        return r;
    // A bar without a beat length counts 480 ticks to the beat. The time is held to the bar's
    // metre: with 480 ticks and a metre of 1440, beat 2 is at 960, while beats 3 and later all
    // stay at 1440.
    const SInt32 beatTicks = bar->beatLength > 0 ? bar->beatLength : 480;
    const SInt16 time = static_cast<SInt16>(std::min<SInt32>(static_cast<SInt32>(beat) * beatTicks, bar->metreLength));
    const SInt16 x = bar->PositionToX(bar->TimeToPosition(time));
    // A note head is a staff space and a quarter wide.
    const SInt16 head = static_cast<SInt16>(std::max<SInt16>(staff->staffSpace, 4) * 5 / 4);
    const SInt16 height = static_cast<SInt16>(4 * std::max<SInt16>(staff->staffSpace, 1));
    const SInt16 top = static_cast<SInt16>(staff->middleY - height / 2 - height);
    r = Rect{top, static_cast<SInt16>(x - head / 2), static_cast<SInt16>(top + 3 * height), static_cast<SInt16>(x + 2 * head)};
    return r;
}

void CPagePane::InvalidateMarker(SInt16 bar, SInt16 beat)
{
    // A negative bar is the "no marker" state, so callers may pass the globals without testing
    // them first.
    if (bar < 0 || !doc_.score || ShownPage() < 0 || ShownPage() >= doc_.score->pages.GetCount())
        return;
    Rect r = PlayMarkerRect(bar, beat);
    if (EmptyRect(&r))
        return;
    // From the page's coordinates to the pane's, which start at the paper's top left.
    const CPage* page = doc_.score->GetPage(ShownPage());
    OffsetRect(&r, static_cast<short>(-page->paper.left), static_cast<short>(-page->paper.top));
    InvalidatePageRect(r);
}

void CPagePane::InvalidatePageRect(const Rect& pageRect)
{
    const LongRect frame = GetFrame();
    Rect r = pageRect;
    // The rectangle arrives relative to the paper's top left; adding the frame's corner makes it a
    // frame rectangle, which is what RefreshLongRect is given.
    OffsetRect(&r, static_cast<short>(frame.left), static_cast<short>(frame.top));
    RefreshLongRect({r.top, r.left, r.bottom, r.right});
}

bool CPagePane::Locate(Point windowPoint, ScoreCursor* where) const
{
    CScore* score = doc_.score;
    if (!score || ShownPage() < 0 || ShownPage() >= score->pages.GetCount())
        return false;
    const CPage* page = score->GetPage(ShownPage());
    // The window point goes to frame coordinates, then relative to the pane's corner, then to page
    // coordinates by adding the paper's corner. It stays in 32 bits until a line is known to
    // contain it.
    const LongPoint local = WindowToFrame(windowPoint);
    const LongRect frame = GetFrame();
    // Page coordinates from the pane's own.
    const SInt32 x = local.h - frame.left + page->paper.left, y = local.v - frame.top + page->paper.top;
    // The first staff that fits decides, from the top line down. A staff catches points up to
    // three staff spaces from its middle line, so 24 pixels with a staff space of 8. `where` is
    // written only on success, so after false it still has its old contents.
    for (SInt16 j = 0; j < page->lineCount; ++j) {
        if (page->firstLine + j >= score->lines.GetCount())
            break;
        const CLine* line = score->GetLine(page->firstLine + j);
        if (x < line->frame.left || x > line->frame.right)
            continue;
        for (SInt16 t = 0; t < line->StaffTotal(); ++t) {
            const CStaff* staff = line->GetStaff(t);
            if (!staff || !staff->IsVisible() || std::abs(y - staff->middleY) > 3 * staff->staffSpace)
                continue;
            ScoreCursor found;
            // Once the staff is found no other is tried, so a point that has no place in a bar of
            // this line ends the search.
            if (!line->PlaceInBar(static_cast<SInt16>(x), found))
                return false;
            found.trackIndex = t;
            found.pageIndex = ShownPage();
            found.lineIndex = line->index;
            *where = found;
            return true;
        }
    }
    return false;
}

// ---- CMainPane ------------------------------------------------------------------------------------------

CMainPane::CMainPane(ThinkCView* enclosure, CBureaucrat* supervisor, CZelDoc& doc)
    : CPanorama(enclosure, supervisor, 1, 1, 0, 0, kSizeElastic, kSizeElastic), doc_(doc), supervisor_(supervisor)
{
    // One page pane exists from the start and SyncPagePanes never removes the first, so panes_ is
    // never empty. ApplyPageRects relies on that when it takes the last index.
    panes_.push_back(MakeAttached<CPagePane>(this, supervisor, doc));
    ApplyPageRects();
}

bool CMainPane::IsMemberOf(std::string_view className) const
{
    return className == "CMainPane" || CPanorama::IsMemberOf(className);
}

void CMainPane::DrawContent(const Rect& area)
{
    const RGBColor desk{0xA000, 0xA000, 0xA000}, shadow{0x5000, 0x5000, 0x5000}, black{0, 0, 0};
    RGBForeColor(&desk);
    PaintRect(&area);
    RGBForeColor(&shadow);
    for (CPagePane* page : panes_) {
        // Each page's rectangle is painted 3 pixels down and to the right. The page later covers
        // most of it, and what is left along two edges reads as a shadow.
        Rect drop = FrameToLocalRect(page->FrameToEnclosureRect(page->GetFrame()));
        OffsetRect(&drop, 3, 3);
        PaintRect(&drop);
    }
    RGBForeColor(&black);
}

LongPoint CMainPane::PagePlace(SInt16 page) const
{
    const Rect paper = doc_.ScaledPaper();
    // LongPoint takes the vertical part first. In view mode 2 the pages go downwards, a paper
    // height and a gap apart; in the other modes they go to the right by the width and gap. When a
    // single page is shown, the step is dropped and the page sits at the margin.
    const SInt32 step = doc_.cursor.viewMode == 2 ? paper.bottom + kPageGap : paper.right + kPageGap;
    const SInt32 at = doc_.ShowsAllPages() ? static_cast<SInt32>(std::max<SInt16>(page, 0)) * step : 0;
    return doc_.cursor.viewMode == 2 ? LongPoint{kDeskMargin + at, kDeskMargin} : LongPoint{kDeskMargin, kDeskMargin + at};
}

bool CMainPane::SyncPagePanes()
{
    // A document with no score, or a score with no pages, still counts as one page, so one empty
    // sheet remains.
    const SInt16 pages = doc_.score ? static_cast<SInt16>(std::max<SInt32>(doc_.score->pages.GetCount(), 1)) : SInt16{1};
    const size_t wanted = doc_.ShowsAllPages() ? static_cast<size_t>(pages) : 1;
    // Surplus panes go from the last; the first one stays.
    while (panes_.size() > wanted) {
        panes_.back()->Dispose();
        panes_.pop_back();
    }
    bool made = true;
    while (panes_.size() < wanted) {
        CPagePane* pane = nullptr;
        // Running out of memory for a pane is not fatal: the loop stops, the panes already made
        // stay in use and false tells the caller that some pages have no pane.
        try {
            pane = MakeAttached<CPagePane>(this, supervisor_, doc_);
        } catch (const std::bad_alloc&) {
            pane = nullptr;
        } catch (const FrameworkFailure&) {
            pane = nullptr;
        }
        if (!pane) {
            made = false;
            break;
        }
        panes_.push_back(pane);
    }
    // The indexes are set again on every call because the same panes serve both kinds of view; the
    // first one changes between page 0 and -1 as the arrangement changes.
    for (size_t i = 0; i < panes_.size(); ++i)
        panes_[i]->SetPageIndex(doc_.ShowsAllPages() ? static_cast<SInt16>(i) : SInt16{-1});
    return made;
}

void CMainPane::ApplyPageRects()
{
    SyncPagePanes();
    const Rect paper = doc_.ScaledPaper();
    for (size_t i = 0; i < panes_.size(); ++i) {
        CPagePane* page = panes_[i];
        SInt16 width = 0, height = 0;
        page->GetSize(&width, &height);
        // ChangeSize takes differences and not a new size. A pane 1 pixel wide on a paper of 600
        // is given 599, and a pane that already fits gets 0.
        page->ChangeSize({0, 0, paper.bottom - height, paper.right - width}, false);
        const LongPoint at = PagePlace(static_cast<SInt16>(i));
        page->Place(at.h, at.v, false);
    }
    // The panes must be placed before the bounds are set. The last page's far corner plus the
    // margin ends the desk, so the bounds follow the panes that were really made, even when some
    // could not be.
    const LongPoint last = PagePlace(static_cast<SInt16>(panes_.size() - 1));
    SetBounds({0, 0, last.v + paper.bottom + kDeskMargin, last.h + paper.right + kDeskMargin});
}

CPagePane* CMainPane::FindPagePane(SInt16 page) const
{
    for (CPagePane* pane : panes_)
        if (pane->ShownPage() == page)
            return pane;
    return nullptr;
}

CPagePane* CMainPane::PagePaneAt(Point windowPoint) const
{
    for (CPagePane* pane : panes_) {
        const LongPoint local = pane->WindowToFrame(windowPoint);
        const LongRect frame = pane->GetFrame();
        // The right and bottom edges do not belong to the pane, and a point in the gap between two
        // pages or on the margin finds none.
        if (local.h >= frame.left && local.h < frame.right && local.v >= frame.top && local.v < frame.bottom)
            return pane;
    }
    return nullptr;
}

void CMainPane::ScrollToPage(SInt16 page)
{
    // With a single page on show there is nothing to scroll to, and a page without a pane has no
    // place on the desk.
    if (!doc_.ShowsAllPages() || !FindPagePane(page))
        return;
    // The page's top left comes to the view's top left, less the desk's margin, within the bounds.
    const LongPoint at = PagePlace(page);
    SInt32 hSpan = 0, vSpan = 0;
    GetFrameSpan(&hSpan, &vSpan);
    const LongRect bounds = GetBounds();
    // When the desk is smaller than the view, bottom less span falls below the top: 500 - 800 =
    // -300. The inner max raises that limit to the top, because std::clamp needs its lower limit
    // to be no greater than its upper one.
    const SInt32 v = std::clamp<SInt32>(at.v - kDeskMargin, bounds.top, std::max(bounds.top, bounds.bottom - vSpan));
    const SInt32 h = std::clamp<SInt32>(at.h - kDeskMargin, bounds.left, std::max(bounds.left, bounds.right - hSpan));
    ScrollTo({v, h}, true);
    if (ThinkCScrollPane* scroll = GetScrollPane())
        scroll->Calibrate();
}

LongPoint CMainPane::GrabbedPosition(SInt32 dh, SInt32 dv) const
{
    SInt32 v = 0, h = 0, hSpan = 0, vSpan = 0;
    GetPosition(&v, &h);
    GetFrameSpan(&hSpan, &vSpan);
    const LongRect bounds = GetBounds();
    // The page goes with the pointer: the view moves the other way.
    return {std::clamp<SInt32>(v - dv, bounds.top, std::max(bounds.top, bounds.bottom - vSpan)),
            std::clamp<SInt32>(h - dh, bounds.left, std::max(bounds.left, bounds.right - hSpan))};
}

void CMainPane::GrabScroll(Point start)
{
    HWND native = doc_.window ? doc_.window->GetNativeWindow() : nullptr;
    if (!native)
        return;
    // The pointer's moves come as the window's own mouse messages until the button is let go.
    SetCapture(native);
    Point last = start;
    for (;;) {
        MSG m;
        // The range also lets button-down messages through; they are taken from the queue and
        // dropped below.
        if (!PeekMessageA(&m, native, WM_MOUSEMOVE, WM_LBUTTONUP, PM_REMOVE)) {
            // With no message waiting, the button itself is asked, so the loop ends even if the
            // release message never reached this window.
            if (!Button())
                break;
            Sleep(5);
            continue;
        }
        if (m.message == WM_LBUTTONUP)
            break;
        if (m.message != WM_MOUSEMOVE)
            continue;
        // The halves are cast to signed 16 bits because a captured pointer left of or above the
        // client area has negative coordinates.
        const Point now{static_cast<SInt16>(HIWORD(m.lParam)), static_cast<SInt16>(LOWORD(m.lParam))};
        if (now.h == last.h && now.v == last.v)
            continue;
        ScrollTo(GrabbedPosition(now.h - last.h, now.v - last.v), true);
        last = now;
        // This loop dispatches no messages, so the window must be told to paint here or it would
        // not change until the button is released.
        UpdateWindow(native);
    }
    ReleaseCapture();
}

bool CMainPane::SetPlayMarker(SInt16 bar, SInt16 beat, bool scroll)
{
    CScore* score = doc_.score;
    if (!score || score->bars.GetCount() == 0)
        return false;
    bar = std::clamp<SInt16>(bar, 0, static_cast<SInt16>(score->bars.GetCount() - 1));
    // Returning false for an unchanged place lets a player call this often without repainting each
    // time. The bar is clamped first, so a bar past the end compares as the last one.
    if (bar == gPlayBar && beat == gPlayBeat)
        return false;
    const CLine* line = score->GetBar(bar)->GetLine();
    const SInt16 page = line && line->GetPage() ? static_cast<SInt16>(line->GetPage()->index) : doc_.currentPage;
    // The old place is invalidated while the globals still describe it, and the new one after they
    // change. Each pane's rectangle is empty unless the bar is on its page, so asking all panes is
    // harmless.
    for (CPagePane* pane : panes_)
        pane->InvalidateMarker(gPlayBar, gPlayBeat);
    gPlayBar = bar;
    gPlayBeat = beat;
    if (page != doc_.currentPage && scroll) {
        // The page that plays is shown (with the marker); what the pointer was over lies
        // elsewhere now, so the status bar shows the cursor.
        doc_.GoToPage(page);
        if (doc_.statusBar)
            doc_.statusBar->ShowPointer(nullptr);
    }
    for (CPagePane* pane : panes_)
        pane->InvalidateMarker(gPlayBar, gPlayBeat);
    return true;
}

void CMainPane::ClearPlayMarker()
{
    // This must come before the globals are reset, since InvalidateMarker does nothing for bar -1.
    for (CPagePane* pane : panes_)
        pane->InvalidateMarker(gPlayBar, gPlayBeat);
    gPlayBar = gPlayBeat = -1;
}

// ---- CStatusBar -----------------------------------------------------------------------------------------

void (*gScoreCursorMoved)(SInt16 bar, SInt32 time) = nullptr;

namespace {

constexpr SInt16 kStatusStrings = 1400;   // "Voice:", "Track:", "Bar:", "Page:", "All"
constexpr SInt16 kViewMenuStrings = 13400;
constexpr SInt16 kViewMenuItems = 14;
constexpr SInt16 kViewSeparator = 10;
constexpr SInt16 kVoiceMenuStrings = 1900;
constexpr SInt16 kVoiceMenuItems = 9;
constexpr SInt32 kCommandOtherScale = 10209;
constexpr SInt16 kMostScale = 800, kLeastScale = 10;
// The page buttons repeat while held: 12 ticks, then 2 ticks less each step down to none.
constexpr int kFirstRepeatTicks = 12;

HWND NativeWindowOf(ThinkCView& view)
{
    CWindow* window = view.GetWindow();
    return window ? window->GetNativeWindow() : nullptr;
}

// A pop-up of item texts below a rectangle of the window; the chosen item (from 0) or -1.
SInt16 PopUpItems(HWND window, const Rect& below, SInt16 stringsId, SInt16 count,
                  const std::function<bool(SInt16)>& marked, const std::function<bool(SInt16)>& enabled)
{
    if (!window)
        return -1;
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return -1;
    for (SInt16 i = 0; i < count; ++i) {
        const char* text = GetScoreCString(static_cast<SInt16>(stringsId + i));
        // A text of "-" makes a separator. It still uses up an index, so later items keep the
        // numbers that their place in the string list gives them.
        if (std::strcmp(text, "-") == 0) {
            AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        UINT flags = MF_STRING;
        if (marked(i))
            flags |= MF_CHECKED;
        if (!enabled(i))
            flags |= MF_GRAYED;
        // Ids are one more than the index because TrackPopupMenu gives 0 for a dismissed menu; the
        // last line turns that 0 into -1.
        AppendMenuA(menu, flags, static_cast<UINT_PTR>(i + 1), text);
    }
    POINT at{below.left, below.bottom};
    ClientToScreen(window, &at);
    const int chosen = static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN | TPM_TOPALIGN,
                                                       at.x, at.y, 0, window, nullptr));
    DestroyMenu(menu);
    return static_cast<SInt16>(chosen > 0 ? chosen - 1 : -1);
}

// An in-place editor over a rectangle of the window for a number within a range; false when it
// was closed without a new value.
bool EditNumberInPlace(HWND window, Rect over, SInt16 value, SInt16 minimum, SInt16 maximum, SInt16* result)
{
    if (!window)
        return false;
    InsetRect(&over, -1, -1);
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    InlineEditRequest request{text, 5, 1, RECT{over.left, over.top, over.right, over.bottom}};
    // Any other answer from the editor than 2 leaves *result untouched, as does text without a
    // leading number.
    if (InlineTextEdit(nullptr, window, &request) != 2)
        return false;
    char* end = nullptr;
    const long typed = std::strtol(text, &end, 10);
    if (end == text)
        return false;
    // The editor keeps what is typed within the field's range.
    *result = static_cast<SInt16>(std::clamp<long>(typed, minimum, maximum));
    // A number equal to the old one counts as no change. The clamp comes first, so typing 99 in a
    // field that ends at 12 and already shows 12 also gives false.
    return *result != value;
}

}  // namespace

CStatusBar::CStatusBar(ThinkCView* window, CBureaucrat* supervisor, CZelDoc& doc)
    : CQDPane(window, supervisor, kStatusBarWidth, static_cast<SInt16>(GetSystemMetrics(SM_CYHSCROLL)), 0, 0,
              kSizeFollowLeft, kSizeFollowBottom),
      doc_(doc)
{
    const LongRect interior = window->GetInterior();
    // Level with the horizontal scroll bar, whose place the window's frame edge decides.
    PlaceFrame(0, interior.bottom - height_ + 1);
    CalcAperture();
}

bool CStatusBar::IsMemberOf(std::string_view className) const
{
    return className == "CStatusBar" || CQDPane::IsMemberOf(className);
}

Rect CStatusBar::FieldRect(Field field)
{
    // The rectangles are top, left, bottom, right, measured from the bar's own corner. Drawing,
    // hit testing and the pop-ups all take their places from here, so a field is moved in this one
    // table, though its label has a position of its own in DrawContent.
    switch (field) {
    case kViewBox: return {1, 0, 17, 34};
    case kVoiceBox: return {1, 70, 17, 94};
    case kTrackField: return {2, 130, 14, 190};
    case kBarField: return {2, 220, 14, 244};
    case kPageField: return {2, 278, 14, 302};
    case kPreviousPage: return {1, 306, 15, 320};
    case kNextPage: return {1, 322, 15, 336};
    default: return {0, 0, 0, 0};
    }
}

SInt16 CStatusBar::NumericValue(Numeric kind) const
{
    const CScore* score = doc_.score;
    if (!score)
        return 0;
    const ScoreCursor& at = Shown();
    switch (kind) {
    // Tracks are numbered from the far end: of four tracks, index 0 reads 3 and index 3 reads 0.
    // ChangeNumeric uses the same formula to go back, so the two must change together.
    case kTrackNumber: return static_cast<SInt16>(score->tracks.GetCount() - at.trackIndex - 1);
    case kBarNumber:
        // A bar index outside the score shows as 1.
        if (at.barIndex >= 0 && at.barIndex < score->bars.GetCount())
            return static_cast<SInt16>(score->GetBar(at.barIndex)->displayNumber + 1);
        return 1;
    default: return static_cast<SInt16>(at.pageIndex + 1);
    }
}

void CStatusBar::NumericRange(Numeric kind, SInt16* minimum, SInt16* maximum) const
{
    const CScore* score = doc_.score;
    *minimum = 0;
    *maximum = 0;
    if (!score)
        return;
    switch (kind) {
    case kTrackNumber: *maximum = static_cast<SInt16>(score->tracks.GetCount() - 1); break;
    case kBarNumber:
        // A score that opens with a pick-up numbers it 0.
        *minimum = score->bars.GetCount() > 0 && (score->GetBar(0)->barFlags & kBarPickup) ? 0 : 1;
        *maximum = static_cast<SInt16>(score->bars.GetCount());
        break;
    default:
        *minimum = 1;
        *maximum = static_cast<SInt16>(score->pages.GetCount());
        break;
    }
}

void CStatusBar::ChangeNumeric(Numeric kind, SInt16 value)
{
    CScore* score = doc_.score;
    if (!score)
        return;
    SInt16 least = 0, most = 0;
    NumericRange(kind, &least, &most);
    // Every value is brought into the field's range here, so callers need not check what they
    // pass.
    value = std::clamp(value, least, most);
    // The fields go back to the cursor's own place, which is about to change, and no longer follow
    // the pointer.
    pointerShown_ = false;
    switch (kind) {
    case kTrackNumber: {
        doc_.cursor.trackIndex = static_cast<SInt16>(score->tracks.GetCount() - value - 1);
        doc_.SetCursorBar(doc_.cursor.barIndex, false);
        doc_.GoToPage(doc_.cursor.pageIndex);
        break;
    }
    case kBarNumber: {
        // The number shown may differ from the bar's index, so the bars are searched for it. The
        // first match wins when a number occurs twice, and the last bar is taken when none carries
        // it.
        SInt16 bar = static_cast<SInt16>(score->bars.GetCount() - 1);
        for (SInt32 b = 0; b < score->bars.GetCount(); ++b)
            if (score->GetBar(b)->displayNumber + 1 == value) {
                bar = static_cast<SInt16>(b);
                break;
            }
        doc_.SetCursorBar(bar, false);
        doc_.cursor.time = 0;
        doc_.GoToPage(doc_.cursor.pageIndex);
        // The hook may be null. It is called after the cursor and page have changed, so whoever
        // listens sees the new position.
        if (gScoreCursorMoved)
            gScoreCursorMoved(bar, 0);
        break;
    }
    default: doc_.GoToPage(static_cast<SInt16>(value - 1)); break;
    }
    Refresh();
}

SInt32 CStatusBar::ViewItemCommand(SInt16 item)
{
    // The order follows the items of string list 13400, one command each. The 0 stands at the
    // separator, and ChooseViewItem ignores it. A new menu item needs its entry at the same index
    // here and in the list.
    static constexpr SInt32 kCommands[kViewMenuItems] = {kCommandZoomIn,      kCommandZoomOut,         kCommandFitScale,
                                                         kCommandScale250,    kCommandScale250 + 1,    kCommandScale250 + 2,
                                                         kCommandScale250 + 3, kCommandScale250 + 4,   kCommandScale50,
                                                         kCommandOtherScale,  0,
                                                         kCommandSinglePage,  kCommandHorizontalPages, kCommandVerticalPages};
    return item >= 0 && item < kViewMenuItems ? kCommands[item] : 0;
}

SInt16 CStatusBar::MarkedScaleItem() const
{
    // The six fixed scales are items 3 to 8, so 100 percent, at index 3, marks item 6. Any other
    // scale marks item 9, the one that opens the percentage dialog.
    static constexpr SInt16 kScales[] = {250, 200, 150, 100, 70, 50};
    for (SInt16 i = 0; i < 6; ++i)
        if (doc_.scale == kScales[i])
            return static_cast<SInt16>(3 + i);
    return 9;
}

void CStatusBar::ChooseViewItem(SInt16 item)
{
    const SInt32 command = ViewItemCommand(item);
    if (command == kCommandOtherScale)
        EditScale();
    else if (command == kCommandSinglePage || command == kCommandHorizontalPages || command == kCommandVerticalPages) {
        // The pages side by side, stacked, or the current page alone.
        doc_.DoCommand(command);
    } else if (command != 0)
        doc_.DoCommand(command);
    Refresh();
}

SInt16 CStatusBar::MarkedVoiceItem() const
{
    // Item 0 stands for all voices, so voice 0 is item 1. ChooseVoiceItem undoes this, and leaves
    // the voice number alone when all voices are chosen.
    return doc_.cursor.flags2 & kCursorAllVoices ? SInt16{0} : static_cast<SInt16>(doc_.cursor.voice + 1);
}

void CStatusBar::ChooseVoiceItem(SInt16 item)
{
    if (item < 0 || item >= kVoiceMenuItems)
        return;
    if (item == 0) {
        doc_.cursor.flags2 |= kCursorAllVoices;
    } else {
        doc_.cursor.flags2 &= static_cast<UInt8>(~kCursorAllVoices);
        doc_.cursor.voice = static_cast<SInt16>(item - 1);
    }
    Refresh();
}

void CStatusBar::StepPage(bool next)
{
    const CScore* score = doc_.score;
    if (!score || score->pages.GetCount() == 0)
        return;
    const SInt16 page = static_cast<SInt16>(doc_.currentPage + (next ? 1 : -1));
    // Stepping stops at the first and last page and does not wrap round, so a button held at the
    // end does nothing more.
    if (page < 0 || page >= score->pages.GetCount())
        return;
    pointerShown_ = false;
    doc_.GoToPage(page);
    Refresh();
}

CStatusBar::Field CStatusBar::FieldAt(Point windowPoint) const
{
    const LongPoint local = WindowToFrame(windowPoint);
    const LongRect frame = GetFrame();
    if (local.h < frame.left || local.h >= frame.right || local.v < frame.top || local.v >= frame.bottom)
        return kNoField;
    const Point at{static_cast<SInt16>(local.v - frame.top), static_cast<SInt16>(local.h - frame.left)};
    // The loop needs the Field values to run without gaps from kViewBox up to kNoField, which must
    // stay the last.
    for (SInt16 f = kViewBox; f < kNoField; ++f) {
        Rect r = FieldRect(static_cast<Field>(f));
        // The boxes take clicks over the whole height of the bar.
        r.top = 0;
        r.bottom = static_cast<SInt16>(frame.bottom - frame.top);
        if (PtInRect(at, &r))
            return static_cast<Field>(f);
    }
    return kNoField;
}

bool CStatusBar::ClickAt(Point windowPoint)
{
    const LongPoint local = WindowToFrame(windowPoint);
    const LongRect frame = GetFrame();
    // A click on the bar is reported as taken even when it hits no field; only a click outside the
    // bar gives false.
    if (local.h < frame.left || local.h >= frame.right || local.v < frame.top || local.v >= frame.bottom)
        return false;
    switch (FieldAt(windowPoint)) {
    case kViewBox: PopUpView(); break;
    case kVoiceBox: PopUpVoice(); break;
    case kTrackField: PopUpTracks(); break;
    case kBarField: EditNumeric(kBarNumber); break;
    case kPageField: EditNumeric(kPageNumber); break;
    case kPreviousPage: HoldPageButton(false, windowPoint); break;
    case kNextPage: HoldPageButton(true, windowPoint); break;
    default: break;
    }
    return true;
}

void CStatusBar::EditNumeric(Numeric kind)
{
    SInt16 least = 0, most = 0, value = 0;
    NumericRange(kind, &least, &most);
    Rect r = FieldRect(kind == kBarNumber ? kBarField : kPageField);
    // FieldRect measures from the bar's corner while the editor wants window coordinates, so the
    // corner's place in the window is added. The pop-ups below do the same.
    const Point origin = FrameToWindow({GetFrame().top, GetFrame().left});
    OffsetRect(&r, origin.h, origin.v);
    if (EditNumberInPlace(NativeWindowOf(*this), r, NumericValue(kind), least, most, &value))
        ChangeNumeric(kind, value);
    // The bar is redrawn even after a cancelled edit, since the editor lay over the field.
    Refresh();
}

void CStatusBar::EditScale() { doc_.DoCommand(kCommandOtherScale); }

void CStatusBar::PopUpView()
{
    Rect r = FieldRect(kViewBox);
    const Point origin = FrameToWindow({GetFrame().top, GetFrame().left});
    OffsetRect(&r, origin.h, origin.v);
    const SInt16 scaleItem = MarkedScaleItem();
    // Two items are marked at once, the scale and the page arrangement. The sum counts on the
    // arrangement commands being 10 apart in the order of the view modes; with other spacing the
    // wrong item, or none, would be marked.
    const SInt32 arrangement = kCommandSinglePage + 10 * std::clamp<SInt16>(doc_.cursor.viewMode, 0, 2);
    const SInt16 chosen = PopUpItems(
        NativeWindowOf(*this), r, kViewMenuStrings, kViewMenuItems,
        [&](SInt16 i) { return i == scaleItem || ViewItemCommand(i) == arrangement; }, [](SInt16) { return true; });
    if (chosen >= 0)
        ChooseViewItem(chosen);
}

void CStatusBar::PopUpVoice()
{
    Rect r = FieldRect(kVoiceBox);
    const Point origin = FrameToWindow({GetFrame().top, GetFrame().left});
    OffsetRect(&r, origin.h, origin.v);
    const SInt16 chosen =
        PopUpItems(
        NativeWindowOf(*this), r, kVoiceMenuStrings, kVoiceMenuItems, [&](SInt16 i) { return i == MarkedVoiceItem(); },
        [](SInt16) { return true; });
    if (chosen >= 0)
        ChooseVoiceItem(chosen);
}

void CStatusBar::PopUpTracks()
{
    CScore* score = doc_.score;
    HWND window = NativeWindowOf(*this);
    if (!score || !window)
        return;
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    const SInt32 tracks = score->tracks.GetCount();
    for (SInt32 t = 0; t < tracks; ++t) {
        char name[40] = {};
        score->GetTrack(t)->GetName(name, true);
        // The menu lists tracks by index, while ChangeNumeric expects the reversed number. With
        // four tracks, the first item has id 1, gives 4 - 1 = 3, and ChangeNumeric turns 3 back
        // into index 0.
        AppendMenuA(menu, MF_STRING | (t == doc_.cursor.trackIndex ? MF_CHECKED : 0), static_cast<UINT_PTR>(t + 1), name);
    }
    Rect r = FieldRect(kTrackField);
    const Point origin = FrameToWindow({GetFrame().top, GetFrame().left});
    OffsetRect(&r, origin.h, origin.v);
    POINT at{r.left, r.bottom};
    ClientToScreen(window, &at);
    const int chosen = static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN | TPM_TOPALIGN,
                                                       at.x, at.y, 0, window, nullptr));
    DestroyMenu(menu);
    if (chosen > 0)
        ChangeNumeric(kTrackNumber, static_cast<SInt16>(tracks - chosen));
}

void CStatusBar::HoldPageButton(bool next, Point clicked)
{
    HWND window = NativeWindowOf(*this);
    Rect r = FieldRect(next ? kNextPage : kPreviousPage);
    const Point origin = FrameToWindow({GetFrame().top, GetFrame().left});
    OffsetRect(&r, origin.h, origin.v);
    if (window)
        SetCapture(window);
    // The waits are 12, 10, 8, 6, 4, 2 and then 0 ticks at 60 to the second, so the first repeat
    // comes after 200 milliseconds and the pages turn faster the longer the button is held.
    int wait = kFirstRepeatTicks;
    // The click steps once; while the button is held, each wait steps again with the pointer
    // over it.
    Point at = clicked;
    for (;;) {
        // Moving off the button pauses the stepping without ending the hold; it goes on when the
        // pointer comes back.
        if (PtInRect(at, &r))
            StepPage(next);
        // The new page must be painted here, because normal painting waits until this loop is
        // over.
        if (window)
            UpdateWindow(window);
        // The button's state is read from the messages that come in while it is held.
        if (!window || !IsMouseStillDown())
            break;
        Sleep(static_cast<DWORD>(wait * 1000 / 60));
        wait = std::max(0, wait - 2);
        // The button is asked again after the wait, so letting go during it does not turn one more
        // page.
        if (!IsMouseStillDown())
            break;
        POINT p{};
        GetCursorPos(&p);
        ScreenToClient(window, &p);
        at = Point{static_cast<SInt16>(p.y), static_cast<SInt16>(p.x)};
    }
    if (window)
        ReleaseCapture();
}

void CStatusBar::DrawContent(const Rect&)
{
    const Rect r = FrameToLocalRect(frame_);
    const RGBColor face{0xE000, 0xE000, 0xE000}, black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&face);
    PaintRect(&r);
    RGBForeColor(&black);
    FrameRect(&r);
    MoveTo(static_cast<SInt16>(r.right - 3), r.top);
    LineTo(static_cast<SInt16>(r.right - 3), static_cast<SInt16>(r.bottom - 1));
    // Without the artist there is no text to draw, and the bar stays an empty face with its frame.
    if (!gArtist)
        return;
    const auto place = [&](Field f) {
        Rect box = FieldRect(f);
        OffsetRect(&box, r.left, r.top);
        return box;
    };
    char scale[16], voice[8], track[40] = "", bar[8] = "", page[8] = "";
    std::snprintf(scale, sizeof scale, "%d%%", doc_.scale);
    if (doc_.cursor.flags2 & kCursorAllVoices)
        std::snprintf(voice, sizeof voice, "%s", GetScoreCString(kStatusStrings + 4));
    else
        std::snprintf(voice, sizeof voice, "%d", doc_.cursor.voice + 1);
    const ScoreCursor& at = Shown();
    if (CScore* score = doc_.score) {
        // A track index out of range leaves the name empty, and without a score the bar and page
        // fields stay blank too.
        if (at.trackIndex >= 0 && at.trackIndex < score->tracks.GetCount())
            score->GetTrack(at.trackIndex)->GetName(track, true);
        std::snprintf(bar, sizeof bar, "%d", NumericValue(kBarNumber));
        std::snprintf(page, sizeof page, "%d", NumericValue(kPageNumber));
    }
    // The text state is pushed here and popped at the end; a return added between the two would
    // leave the bar's small font set for whatever is drawn next.
    gArtist->PushTextState();
    gArtist->SetTextState(gSmallTextFont, 9, 0);
    const SInt16 labelV = static_cast<SInt16>(r.top + 11);
    // The labels end at these positions, each 4 pixels left of its field: 66 for the box at 70,
    // 126 for 130, 216 for 220 and 274 for 278. They must move along with FieldRect.
    static constexpr SInt16 kLabelRight[] = {66, 126, 216, 274};
    for (SInt16 i = 0; i < 4; ++i) {
        const char* label = GetScoreCString(static_cast<SInt16>(kStatusStrings + i));
        gArtist->DrawStringAt(static_cast<SInt16>(r.left + kLabelRight[i] - gArtist->StringWidth(label)), labelV, label);
    }
    // The two pop-up boxes: framed, with a drop shadow, their text in the middle.
    for (const auto& [field, text] : {std::pair<Field, const char*>{kViewBox, scale}, {kVoiceBox, voice}}) {
        Rect box = place(field);
        // The box gives up one pixel to the right and one below, and the shadow lines are drawn
        // there, so box and shadow together stay within the field.
        box.right = static_cast<SInt16>(box.right - 1);
        box.bottom = static_cast<SInt16>(box.bottom - 1);
        RGBForeColor(&white);
        PaintRect(&box);
        RGBForeColor(&black);
        FrameRect(&box);
        MoveTo(static_cast<SInt16>(box.left + 1), box.bottom);
        LineTo(box.right, box.bottom);
        LineTo(box.right, static_cast<SInt16>(box.top + 1));
        const SInt16 w = gArtist->StringWidth(text);
        gArtist->DrawStringAt(static_cast<SInt16>((box.left + box.right - w) / 2), static_cast<SInt16>(box.bottom - 4), text);
    }
    // The numeric fields: sunken, their text centred at their bottom less 3; the track's name cut
    // to the field.
    for (const auto& [field, text] : {std::pair<Field, char*>{kTrackField, track}, {kBarField, bar}, {kPageField, page}}) {
        const Rect box = place(field);
        const SInt16 room = static_cast<SInt16>(box.right - box.left - 2);
        // The text is cut in its own array, one character at a time, until it fits. That is why
        // this list holds writable pointers and the one above does not.
        size_t n = std::strlen(text);
        while (n > 0 && gArtist->TextWidth(text, static_cast<SInt16>(n)) > room)
            --n;
        text[n] = 0;
        gArtist->DrawSunkenBox(box);
        const SInt16 w = gArtist->StringWidth(text);
        gArtist->DrawStringAt(static_cast<SInt16>((box.left + box.right - w) / 2), static_cast<SInt16>(box.bottom - 3), text);
    }
    // The page buttons: a triangle pointing back and one pointing on.
    for (const bool next : {false, true}) {
        const Rect box = place(next ? kNextPage : kPreviousPage);
        RGBForeColor(&black);
        FrameRect(&box);
        const SInt16 midV = static_cast<SInt16>((box.top + box.bottom) / 2);
        // Four upright strokes of 7, 5, 3 and 1 pixels make the triangle. For the next page they
        // go from left to right, for the previous one from right to left, so the point faces the
        // way the page turns.
        for (SInt16 k = 0; k < 4; ++k) {
            const SInt16 h = static_cast<SInt16>(next ? box.left + 5 + k : box.right - 6 - k);
            MoveTo(h, static_cast<SInt16>(midV - 3 + k));
            LineTo(h, static_cast<SInt16>(midV + 3 - k));
        }
    }
    gArtist->PopTextState();
}

void CStatusBar::ShowPointer(const ScoreCursor* where)
{
    const bool shown = where != nullptr;
    // Track, bar and page are all that the fields show of the place, so a pointer moving within
    // one bar and track causes no repaint. When nothing was shown before and `where` is null,
    // there is nothing to do either.
    if (shown == pointerShown_ &&
        (!shown || (where->trackIndex == pointer_.trackIndex && where->barIndex == pointer_.barIndex &&
                    where->pageIndex == pointer_.pageIndex)))
        return;
    pointerShown_ = shown;
    if (where)
        pointer_ = *where;
    Refresh();
}

// ---- The view percentage dialog ---------------------------------------------------------------------------

namespace {

constexpr SInt16 kViewPercentDialog = 2300;
constexpr int kViewPercentField = 3;

INT_PTR CALLBACK ViewPercentProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The pointer given to RunModalDialog comes back through here. Messages for which there is
    // none are left to the default handling.
    auto* percent = static_cast<SInt16*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!percent)
        return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        char text[16];
        std::snprintf(text, sizeof text, "%d", *percent);
        SetDlgItemTextA(dialog, kViewPercentField, text);
        // All the text is selected so that typing replaces the old percentage.
        SendDlgItemMessageA(dialog, kViewPercentField, EM_SETSEL, 0, -1);
        return TRUE;
    }
    case WM_COMMAND:
        // Text without a number reads as 0 and is then raised to the least scale, 10; 1000 comes
        // down to 800.
        return EndOnOkOrCancel(dialog, wparam, [&] {
            char text[32] = {};
            GetDlgItemTextA(dialog, kViewPercentField, text, sizeof text);
            *percent = ClampViewPercent(std::strtol(text, nullptr, 10));
        });
    default: break;
    }
    return FALSE;
}

}  // namespace

SInt16 ClampViewPercent(long typed) { return static_cast<SInt16>(std::clamp<long>(typed, kLeastScale, kMostScale)); }

bool RunViewPercentDialog(SInt16* percent)
{
    if (!percent)
        return false;
    // The dialog works on a copy, so anything but OK leaves the caller's percentage as it was.
    SInt16 chosen = *percent;
    if (RunModalDialog(kViewPercentDialog, ViewPercentProc, &chosen) != IDOK)
        return false;
    *percent = chosen;
    return true;
}

// ---- The pointer's cursor ---------------------------------------------------------------------------------

bool ToolTakesItem(SInt16 tool, SInt16 item, SInt16 noteMode, bool text)
{
    constexpr SInt16 kItemScaleKind = 2, kGraphicsKind = 19, kSymbolCell = 5, kBendKind = 20;
    // The order of these tests matters. The arrow, the eraser and kind 2 take anything, texts
    // included; after that a text goes only to the text tool, so the ornament range below never
    // sees one.
    if (tool == kArrowKind || tool == kEraserKind || tool == kItemScaleKind)
        return true;
    if (text)
        return tool == kTextKind;
    if ((tool >= kOrnamentKind && tool <= 12) || tool == kBendKind)
        return true;
    if (tool == kGraphicsKind)
        return item == kSymbolCell;
    // The note tool takes an item only when the item differs from the note mode now set.
    if (tool == kNoteKind)
        return noteMode != item;
    return false;
}

SInt16 PagePointerCursor(SInt16 tool, const PointerUnder& under, bool option, bool shift)
{
    constexpr SInt16 kItemScaleKind = 2;
    // The tests run by priority. The eraser and kind 2 keep their cursors wherever they are, even
    // over an item marked as refused, and for every other tool a refused item comes before the
    // side of the staff.
    if (tool == kEraserKind)
        return kEraseCursor;
    if (tool == kItemScaleKind)
        return kPercentCursor;
    if (under.item && under.refused)
        return kRefusedCursor;
    if (tool != kArrowKind) {
        // The text tool over a text edits it, which the text cursor says before the cross.
        if (tool == kTextKind && under.item && under.text)
            return kScoreTextCursor;
        switch (under.side) {
        case PointerUnder::kWithinStaff: return kScoreCrossCursor;
        case PointerUnder::kLeftOfStaff: return kLeftOfStaffCursor;
        case PointerUnder::kRightOfStaff: return kRightOfStaffCursor;
        default: return kScoreArrowCursor;
        }
    }
    // Only the arrow tool gets this far. Shift counts only together with option; alone it leaves
    // the plain arrow.
    if (option)
        return shift ? kOptionShiftCursor : kOptionCursor;
    return kScoreArrowCursor;
}
