/*
 * Draws the panes of the notation window: a desk with the page and its shadow, a status bar
 * showing the scale, and a tool strip. The main pane creates the page pane and sizes it from the
 * document's scaled paper; the page pane then draws a sample fragment of music on that paper, with
 * measurements derived from one staff spacing. The panes that depend on the document keep a
 * reference to it, so it has to outlive them. Music and text go through the shared artist, and
 * without one these parts are left out.
 */
#include "notation/framework/page_services.h"

#include "notation/framework/CArtist.h"
#include "notation/framework/CZelApp.h"
#include "notation/framework/CZelWindow.h"
#include "notation/framework/FrameworkGlobals.h"
#include "notation/framework/ScrollPane.h"
#include "notation/framework/CZelDoc.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr SInt16 kMusicSize = 24;  // the music font size of the page's staves at 100 percent
constexpr UInt8 kTrebleClef = 128, kBassClef = 129, kBlackHead = 116, kWholeHead = 65;

// Multiplies in 32 bits before dividing, and the division cuts toward zero: 36 at 75 percent is
// 27, 90 at 33 percent is 29.
SInt16 Scaled(const CZelDoc& doc, SInt32 value) { return static_cast<SInt16>(value * doc.scale / 100); }

// Draws with the artist at the document's scale and puts the previous scale back.
class ArtistAtScale {
public:
    // SetArtistScale hands back the scale it replaces, which the destructor needs, so the old
    // scale returns on every way out of the drawing code.
    explicit ArtistAtScale(SInt16 percent) : previous_(SetArtistScale(percent)) {}
    ~ArtistAtScale() { SetArtistScale(previous_); }
    // A copy would put the old scale back a second time, possibly over a newer one.
    ArtistAtScale(const ArtistAtScale&) = delete;
    ArtistAtScale& operator=(const ArtistAtScale&) = delete;

private:
    SInt16 previous_;
};

// One staff of the fragment: its top line and its spacing; steps count half spaces up from the
// bottom line.
struct StaffPlace {
    SInt16 top, spacing;
    // Step 0 is the bottom line and step 8 the top line. With top 100 and spacing 8, step 0 gives
    // 132, step 8 gives 100 and step -2 gives 140, one spacing below the staff.
    SInt16 StepY(SInt16 step) const { return static_cast<SInt16>(top + 4 * spacing - step * spacing / 2); }
    SInt16 Middle() const { return static_cast<SInt16>(top + 2 * spacing); }
};

// Draws the ledger lines, the head and then the stem, which ends at the height stemTo. Passing the
// head's own height as stemTo means no stem, as the whole note does.
void DrawNote(CArtist& artist, const StaffPlace& staff, SInt16 h, SInt16 step, UInt8 head, SInt16 stemTo)
{
    const SInt16 y = staff.StepY(step);
    const SInt16 width = artist.CharWidth(head);
    // Ledger lines are counted from the middle line, which is step 4, hence the subtraction.
    artist.DrawLedgerLines(h, staff.Middle(), static_cast<SInt16>(step - 4), staff.spacing, width);
    artist.DrawCharAt(h, y, head);
    if (stemTo == y)
        return;
    // A stem going up stands at the head's right edge, a stem going down at its left edge.
    const SInt16 x = stemTo < y ? static_cast<SInt16>(h + width - 1) : h;
    artist.DrawStem(x, std::min(y, stemTo), std::max(y, stemTo), false);
}

}  // namespace

// ---- CPagePane ------------------------------------------------------------------------------------------

CPagePane::CPagePane(ThinkCView* enclosure, CBureaucrat* supervisor, CZelDoc& doc)
    : CQDPane(enclosure, supervisor, 1, 1, kDeskMargin, kDeskMargin, kSizeFollowLeft, kSizeFollowTop), doc_(doc)
{
}

bool CPagePane::IsMemberOf(std::string_view className) const
{
    return className == "CPagePane" || CQDPane::IsMemberOf(className);
}

void CPagePane::DrawContent(const Rect&)
{
    if (!gArtist)
        return;
    CArtist& artist = *gArtist;
    // Stays in force until the function returns, since the sizes and drawing calls below rely on
    // the document's scale.
    ArtistAtScale scale(doc_.scale);
    const Rect paper = FrameToLocalRect(frame_);
    artist.EraseWhite(paper);
    artist.PenNormal();
    artist.FrameRect(paper);

    // The printable area, as the page's own coordinates at the scale.
    const Rect& printable = doc_.printableRect;
    // The margin is measured from the paper's own left edge, so the result holds wherever the
    // paper lies in the document's coordinates.
    const SInt16 left = static_cast<SInt16>(paper.left + Scaled(doc_, printable.left - doc_.paperRect.left + 36));
    const SInt16 right = static_cast<SInt16>(paper.left + Scaled(doc_, printable.right - doc_.paperRect.left - 36));
    const SInt16 size = std::max<SInt16>(4, artist.Scale(kMusicSize));
    // A music size of 24 gives a spacing of 9. The smallest size, 4, would give 1 and is raised to
    // 2, so the staff lines stay apart.
    const SInt16 spacing = std::max<SInt16>(2, static_cast<SInt16>(size * 3 / 8));
    const StaffPlace treble{static_cast<SInt16>(paper.top + Scaled(doc_, printable.top - doc_.paperRect.top + 90)),
                            spacing};
    // The treble staff is 4 spacings high, so 8 spacings stay free between the staves.
    const StaffPlace bass{static_cast<SInt16>(treble.top + 12 * spacing), spacing};

    for (const StaffPlace* staff : {&treble, &bass})
        artist.DrawStaffLines(left, static_cast<SInt16>(staff->top - 4 * spacing), right, 0x1F, spacing);
    // The system's bar lines: at its start and its end (a thin and a thick one).
    const SInt16 bottom = static_cast<SInt16>(bass.top + 4 * spacing);
    artist.PenSize(kOnePixel, kOnePixel);
    artist.Line(left, treble.top, left, bottom);
    artist.Line(static_cast<SInt16>(right - spacing), treble.top, static_cast<SInt16>(right - spacing), bottom);
    artist.ThickLine(right, treble.top, right, bottom, static_cast<SInt16>(kOnePixel * std::max(2, spacing / 3)));

    artist.MusicFont(size);
    // The treble clef sits on step 2, the second line from the bottom, and the bass clef on step
    // 6, the second line from the top.
    artist.DrawCharAt(static_cast<SInt16>(left + spacing), treble.StepY(2), kTrebleClef);
    artist.DrawCharAt(static_cast<SInt16>(left + spacing), bass.StepY(6), kBassClef);

    // Quarter notes, stems up below the middle line and down above it; a ledger line below
    // and one above.
    const SInt16 step = static_cast<SInt16>(spacing * 4);
    SInt16 h = static_cast<SInt16>(left + spacing * 7);
    for (SInt16 note : {-2, 0, 2}) {
        // A stem is three and a half spacings long: 31 at a spacing of 9.
        DrawNote(artist, treble, h, note, kBlackHead, static_cast<SInt16>(treble.StepY(note) - spacing * 7 / 2));
        h = static_cast<SInt16>(h + step);
    }
    // Four beamed eighths, stems up, the beam rising.
    const SInt16 beamedSteps[] = {2, 3, 4, 5};
    const SInt16 headWidth = artist.CharWidth(kBlackHead);
    // The beam's ends come from the first and last notes, at steps 2 and 5; the two stems between
    // them have to end on the line joining these points.
    const SInt16 firstTop = static_cast<SInt16>(treble.StepY(2) - spacing * 7 / 2);
    const SInt16 lastTop = static_cast<SInt16>(treble.StepY(5) - spacing * 7 / 2);
    const SInt16 firstX = static_cast<SInt16>(h + headWidth - 1);
    const SInt16 lastX = static_cast<SInt16>(h + 3 * step + headWidth - 1);
    for (int i = 0; i < 4; ++i) {
        const SInt16 x = static_cast<SInt16>(h + i * step);
        const SInt16 stemX = static_cast<SInt16>(x + headWidth - 1);
        // Interpolates along the beam. At spacing 8 the beam rises 12 over 96, so the second stem,
        // 32 along, ends 4 higher than the first. The divisor is 12 spacings, at least 24, so it
        // is not zero.
        const SInt16 top = static_cast<SInt16>(firstTop + (lastTop - firstTop) * (stemX - firstX) / (lastX - firstX));
        DrawNote(artist, treble, x, beamedSteps[i], kBlackHead, top);
    }
    // A Point lists its vertical coordinate first.
    const Point p1{firstTop, firstX}, p2{lastTop, static_cast<SInt16>(lastX + 1)};
    artist.FillBeam(p1, p2, p1, p2, std::max<SInt16>(2, static_cast<SInt16>(spacing / 2)), true, true);
    h = static_cast<SInt16>(h + 4 * step);
    // Step 10 is one spacing above the top line; the end of the stem lies below the head, which
    // makes it a down stem.
    DrawNote(artist, treble, h, 10, kBlackHead, static_cast<SInt16>(treble.StepY(10) + spacing * 7 / 2));
    // A whole note in the bass, below the staff.
    DrawNote(artist, bass, static_cast<SInt16>(left + spacing * 7 + step), -2, kWholeHead, bass.StepY(-2));
    // The pen size was changed for the bar lines, so the pen is put back for the next drawing.
    artist.PenNormal();
}

// Takes a rectangle measured from the page's top left corner, shifts it by the frame's origin and
// asks for that area to be refreshed.
void CPagePane::InvalidatePageRect(const Rect& pageRect)
{
    const LongRect frame = GetFrame();
    Rect r = pageRect;
    OffsetRect(&r, static_cast<short>(frame.left), static_cast<short>(frame.top));
    RefreshLongRect({r.top, r.left, r.bottom, r.right});
}

// ---- CMainPane ------------------------------------------------------------------------------------------

CMainPane::CMainPane(ThinkCView* enclosure, CBureaucrat* supervisor, CZelDoc& doc)
    : CPanorama(enclosure, supervisor, 1, 1, 0, 0, kSizeElastic, kSizeElastic), doc_(doc)
{
    // The page pane starts at 1 by 1; ApplyPageRects gives it its real size, so it has to exist
    // first.
    page_ = MakeAttached<CPagePane>(this, supervisor, doc);
    ApplyPageRects();
}

bool CMainPane::IsMemberOf(std::string_view className) const
{
    return className == "CMainPane" || CPanorama::IsMemberOf(className);
}

// Paints from back to front: the desk, then the shadow. The page pane whitens its own paper,
// leaving the shadow visible along the right and bottom edges.
void CMainPane::DrawContent(const Rect& area)
{
    const RGBColor desk{0xA000, 0xA000, 0xA000}, shadow{0x5000, 0x5000, 0x5000}, black{0, 0, 0};
    RGBForeColor(&desk);
    PaintRect(&area);
    if (page_) {
        // The page's frame is in the page's own coordinates, so it is converted to this pane's and
        // then to those used for drawing.
        Rect drop = FrameToLocalRect(page_->FrameToEnclosureRect(page_->GetFrame()));
        OffsetRect(&drop, 3, 3);
        RGBForeColor(&shadow);
        PaintRect(&drop);
    }
    RGBForeColor(&black);
}

void CMainPane::ApplyPageRects()
{
    const Rect paper = doc_.ScaledPaper();
    if (page_) {
        SInt16 width = 0, height = 0;
        page_->GetSize(&width, &height);
        // ChangeSize takes differences for the edges, not a new size: a page 1 wide on paper 612
        // wide grows by 611 at its right edge.
        page_->ChangeSize({0, 0, paper.bottom - height, paper.right - width}, false);
    }
    // The bounds leave a desk margin on both sides of the paper. Call this again after a change of
    // scale, or the page and its scrolling range keep the old size.
    SetBounds({0, 0, paper.bottom + 2 * kDeskMargin, paper.right + 2 * kDeskMargin});
}

// ---- CStatusBar -----------------------------------------------------------------------------------------

CStatusBar::CStatusBar(ThinkCView* window, CBureaucrat* supervisor, CZelDoc& doc)
    : CQDPane(window, supervisor, kStatusBarWidth, static_cast<SInt16>(GetSystemMetrics(SM_CYHSCROLL)), 0, 0,
              kSizeFollowLeft, kSizeFollowBottom),
      doc_(doc)
{
    // The pane is built at 0, 0 and moved to the bottom here: an interior ending at 300 and a
    // height of 17 put its top at 284.
    const LongRect interior = window->GetInterior();
    // Level with the horizontal scroll bar, whose place the window's frame edge decides.
    PlaceFrame(0, interior.bottom - height_ + 1);
    // The frame has just moved, so the aperture is worked out again.
    CalcAperture();
}

bool CStatusBar::IsMemberOf(std::string_view className) const
{
    return className == "CStatusBar" || CQDPane::IsMemberOf(className);
}

void CStatusBar::DrawContent(const Rect&)
{
    const Rect r = FrameToLocalRect(frame_);
    const RGBColor face{0xE000, 0xE000, 0xE000}, black{0, 0, 0};
    RGBForeColor(&face);
    PaintRect(&r);
    RGBForeColor(&black);
    MoveTo(r.left, r.top);
    // The QuickDraw pen hangs right of and below its point, so the line ends one pixel before the
    // edge.
    LineTo(static_cast<SInt16>(r.right - 1), r.top);
    if (!gArtist)
        return;
    // Even the longest 32-bit number needs just 13 bytes here, with its sign, the percent sign and
    // the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", doc_.scale);
    // The text state is saved around the label, so the small font does not carry over into the
    // music drawing.
    gArtist->PushTextState();
    gArtist->SetTextState(gSmallTextFont, 10, 0);
    gArtist->DrawStringAt(static_cast<SInt16>(r.left + 6), static_cast<SInt16>(r.bottom - 4), text);
    gArtist->PopTextState();
}

// ---- CToolBar -------------------------------------------------------------------------------------------

CToolBar::CToolBar(ThinkCView* window, CBureaucrat* supervisor)
    : CQDPane(window, supervisor, 1, kToolBarHeight, 0, 0, kSizeElastic, kSizeFollowTop)
{
    // The width of 1 is a placeholder that the enclosure's width replaces; the height stays as
    // given.
    FitToEnclosureFrame(true, false);
}

bool CToolBar::IsMemberOf(std::string_view className) const
{
    return className == "CToolBar" || CQDPane::IsMemberOf(className);
}

void CToolBar::DrawContent(const Rect&)
{
    const Rect r = FrameToLocalRect(frame_);
    const RGBColor face{0xE000, 0xE000, 0xE000}, black{0, 0, 0};
    RGBForeColor(&face);
    PaintRect(&r);
    RGBForeColor(&black);
    MoveTo(r.left, static_cast<SInt16>(r.bottom - 1));
    LineTo(static_cast<SInt16>(r.right - 1), static_cast<SInt16>(r.bottom - 1));
}
