#include "notation/framework/PageView.h"

#include "notation/framework/CArtist.h"
#include "notation/framework/CZelApp.h"
#include "notation/framework/CZelWindow.h"
#include "notation/framework/FrameworkGlobals.h"
#include "notation/framework/ScrollPane.h"
#include "notation/framework/CZelDoc.h"
#include "notation/score/BeatChart.h"
#include "notation/score/HeadItems.h"
#include "notation/score/KeySignature.h"
#include "notation/score/Line.h"
#include "notation/score/Page.h"
#include "notation/score/PitchSpelling.h"
#include "notation/score/Score.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr UInt8 kDotGlyphCode = 199;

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

UInt8 HeadGlyph(SInt16 valueCode) { return valueCode <= 1 ? 65 : valueCode == 2 ? 124 : 116; }

UInt8 RestGlyph(SInt16 valueCode) { return static_cast<UInt8>(valueCode <= 1 ? 97 : std::min<SInt16>(104, 96 + valueCode)); }

// One staff of a line as the page draws it: its place in the pane's coordinates.
struct StaffView {
    const CStaff* staff;
    SInt16 dx, dy;
    SInt16 Y(SInt16 position) const { return static_cast<SInt16>(staff->PositionToY(position) + dy); }
    SInt16 Space() const { return std::max<SInt16>(2, staff->staffSpace); }
};

void DrawDots(CArtist& artist, const StaffView& view, SInt16 x, SInt16 position, SInt16 dots)
{
    // A dot stands in a space: a head on a line moves its dot up.
    const SInt16 space = static_cast<SInt16>(position % 2 == 0 ? position + 1 : position);
    for (SInt16 d = 0; d < dots; ++d)
        artist.DrawCharAt(static_cast<SInt16>(x + d * view.Space() / 2), view.Y(space), kDotGlyphCode);
}

void DrawNoteItem(CArtist& artist, const StaffView& view, const CRawNote& note, SInt16 x)
{
    const SInt16 heads = note.HeadCount();
    if (heads <= 0)
        return;
    const SInt16 code = note.ValueCode();
    const UInt8 glyph = HeadGlyph(code);
    const SInt16 width = artist.CharWidth(glyph);
    SInt16 top = -32767, bottom = 32767;
    for (SInt16 h = 0; h < heads; ++h) {
        const NoteHead& head = note.Head(h);
        top = std::max<SInt16>(top, head.Position());
        bottom = std::min<SInt16>(bottom, head.Position());
    }
    const bool up = top + bottom < 0;
    for (SInt16 h = 0; h < heads; ++h) {
        const NoteHead& head = note.Head(h);
        const SInt16 p = head.Position();
        // A head a second away from its neighbour sits on the stem's other side.
        SInt16 hx = x;
        if (head.Column() > 0)
            hx = static_cast<SInt16>(x + width - 1);
        else if (head.Column() < 0)
            hx = static_cast<SInt16>(x - width + 1);
        if (view.staff->displayFlags & kStaffLedgerLines)
            const_cast<CStaff*>(view.staff)->DrawLedgerLines(hx, p);
        artist.DrawCharAt(hx, view.Y(p), glyph);
        if (head.AccidentalShown() && head.Accidental() >= 1 && head.Accidental() <= 5) {
            const UInt8 sign = static_cast<UInt8>(32 + head.Accidental());
            artist.DrawCharAt(static_cast<SInt16>(hx - artist.CharWidth(sign) - view.Space() / 4), view.Y(p), sign);
        }
        if (note.Dots() > 0)
            DrawDots(artist, view, static_cast<SInt16>(hx + width + view.Space() / 3), p, note.Dots());
    }
    if (code <= 1)
        return;
    // The stem reaches an octave from the far head; flags for eighths and shorter.
    const SInt16 far = up ? static_cast<SInt16>(top + 7) : static_cast<SInt16>(bottom - 7);
    const SInt16 stemX = up ? static_cast<SInt16>(x + width - 1) : x;
    const SInt16 near = up ? bottom : top;
    artist.DrawStem(stemX, std::min(view.Y(far), view.Y(near)), std::max(view.Y(far), view.Y(near)), false);
    if (code >= 4 && code <= 8) {
        const UInt8 flag = static_cast<UInt8>((up ? 73 : 89) + code - 4);
        artist.DrawCharAt(stemX, view.Y(far), flag);
    }
}

void DrawRestItem(CArtist& artist, const StaffView& view, const CRest& rest, SInt16 x)
{
    const SInt16 code = rest.ValueCode();
    // The whole rest hangs from the line above the middle, the others sit on the middle.
    const SInt16 position = static_cast<SInt16>((code <= 1 ? 2 : 0) + rest.step);
    artist.DrawCharAt(x, view.Y(position), RestGlyph(code));
    if (rest.Dots() > 0)
        DrawDots(artist, view, static_cast<SInt16>(x + artist.CharWidth(RestGlyph(code)) + view.Space() / 3), 1, rest.Dots());
}

// The key signatures of a track that change the key inside a line, at the start of their bar
// (those at a line's start are drawn by its header).
void DrawKeyChanges(CStaff& staff, const CBar& bar, SInt16 track)
{
    if (!(staff.displayFlags & kStaffShowsKey))
        return;
    for (CBarItem* item = bar.Items(); item && item->type != kItemEnd; item = item->NextInBar()) {
        if (item->IsDeleted() || !item->IsKeySig() || item->GetTrack() != track)
            continue;
        const auto& key = *static_cast<const CKeySig*>(item);
        if (key.displayFlags & kKeySigInHeader)
            continue;
        const SInt16 x = static_cast<SInt16>(bar.left + staff.QuarterToView(static_cast<SInt16>(LeftBarlineWidth(bar.barlines >> 4) + 24)) +
                                             staff.QuarterToView(key.dx));
        const bool naturalsFirst = (key.displayFlags & kKeySigNaturalsFirst) != 0;
        staff.DrawKeySignature(x, key.newKey, key.previousKey, key.CancelMode(), naturalsFirst ? 1 : 2, naturalsFirst);
    }
}

// The bars of a line: their bar lines, time signatures after the first bar, the notes and
// rests of every staff, and their bar numbers. The line draws its staves.
void DrawBars(CArtist& artist, const CScore& score, const CLine& line)
{
    const SInt16 staves = line.StaffTotal();
    for (SInt16 t = 0; t < staves; ++t) {
        const CStaff* staff = line.GetStaff(t);
        if (!staff || !staff->IsVisible())
            continue;
        const StaffView view{staff, 0, 0};
        const SInt16 left = line.frame.left;
        artist.MusicFont(std::max<SInt16>(4, staff->fontSize));
        const SInt16 topY = view.Y(4), bottomY = view.Y(-4);
        artist.PenSize(kOnePixel, kOnePixel);
        artist.Line(left, topY, left, bottomY);
        for (SInt16 b = 0; b < line.barCount; ++b) {
            const SInt32 index = line.firstBar + b;
            if (index >= score.bars.GetCount())
                break;
            const CBar& bar = *score.GetBar(index);
            DrawKeyChanges(*const_cast<CStaff*>(staff), bar, t);
            if (b > 0 && (bar.barFlags & kBarDrawsTimeSignature))
                const_cast<CStaff*>(staff)->DrawTimeSignature(bar.TimeSignatureX(), bar);
            const SInt16 end = static_cast<SInt16>(bar.left + bar.totalWidth);
            artist.PenSize(kOnePixel, kOnePixel);
            if (index == score.bars.GetCount() - 1) {
                artist.Line(static_cast<SInt16>(end - view.Space()), topY, static_cast<SInt16>(end - view.Space()), bottomY);
                artist.ThickLine(end, topY, end, bottomY, static_cast<SInt16>(kOnePixel * std::max(2, view.Space() / 3)));
            } else {
                artist.Line(end, topY, end, bottomY);
            }
            artist.MusicFont(std::max<SInt16>(4, staff->fontSize));
            for (CBarItem* item = bar.Items(); item && item->type != kItemEnd; item = item->NextInBar()) {
                if (item->IsDeleted() || item->GetTrack() != t || !item->IsNoteOrRest())
                    continue;
                const SInt16 x = bar.PositionToX(item->position);
                if (item->IsNote())
                    DrawNoteItem(artist, view, *static_cast<const CRawNote*>(static_cast<CScoreItem*>(item)), x);
                else
                    DrawRestItem(artist, view, *static_cast<const CRest*>(static_cast<CScoreItem*>(item)), x);
            }
        }
    }
    for (SInt16 b = 0; b < line.barCount; ++b) {
        const SInt32 index = line.firstBar + b;
        if (index >= score.bars.GetCount())
            break;
        CBar* bar = score.GetBar(index);
        DrawBarNumber(bar);
        if (bar->barFlags & kBarShowsBeatChart)
            DrawBeatChart(bar);
    }
}

// Draws in the page's own view coordinates: the origin moves by the page's place in the pane
// for the duration, and the clip with it.
class PageOrigin {
public:
    PageOrigin(SInt16 dx, SInt16 dy) : dx_(dx), dy_(dy)
    {
        GetPort(&port_);
        if (!port_)
            return;
        h_ = port_->portRect.left;
        v_ = port_->portRect.top;
        SetOrigin(static_cast<short>(h_ - dx_), static_cast<short>(v_ - dy_));
        if (port_->clipRgn)
            OffsetRgn(port_->clipRgn, static_cast<short>(-dx_), static_cast<short>(-dy_));
    }
    ~PageOrigin()
    {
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
    ArtistAtScale scale(doc_.scale);
    const Rect paper = FrameToLocalRect(frame_);
    artist.EraseWhite(paper);
    artist.PenNormal();
    artist.FrameRect(paper);
    CScore* score = doc_.score;
    if (!score || doc_.currentPage < 0 || doc_.currentPage >= score->pages.GetCount())
        return;
    CPage* page = score->GetPage(doc_.currentPage);
    page->MakeCurrent();
    // The page's view coordinates start at its paper's top left.
    const SInt16 dx = static_cast<SInt16>(paper.left - page->paper.left);
    const SInt16 dy = static_cast<SInt16>(paper.top - page->paper.top);
    {
        PageOrigin origin(dx, dy);
        const Rect area = page->paper.Get();
        // Its grey is or-ed into the page, so drawn first it leaves whatever the lines draw over it.
        page->DrawFrame();
        for (SInt16 j = 0; j < page->lineCount; ++j) {
            const SInt32 index = page->firstLine + j;
            if (index >= score->lines.GetCount())
                continue;
            CLine* line = score->GetLine(index);
            page->DrawSeparator(j);
            line->Draw(area);
            DrawBars(artist, *score, *line);
        }
    }
    artist.PenNormal();
}

void CPagePane::InvalidatePageRect(const Rect& pageRect)
{
    const LongRect frame = GetFrame();
    Rect r = pageRect;
    OffsetRect(&r, static_cast<short>(frame.left), static_cast<short>(frame.top));
    RefreshLongRect({r.top, r.left, r.bottom, r.right});
}

bool CPagePane::Locate(Point windowPoint, ScoreCursor* where) const
{
    CScore* score = doc_.score;
    if (!score || doc_.currentPage < 0 || doc_.currentPage >= score->pages.GetCount())
        return false;
    const CPage* page = score->GetPage(doc_.currentPage);
    const LongPoint local = WindowToFrame(windowPoint);
    const LongRect frame = GetFrame();
    // Page coordinates from the pane's own.
    const SInt32 x = local.h - frame.left + page->paper.left, y = local.v - frame.top + page->paper.top;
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
            if (!line->PlaceInBar(static_cast<SInt16>(x), found))
                return false;
            found.trackIndex = t;
            found.pageIndex = doc_.currentPage;
            found.lineIndex = line->index;
            *where = found;
            return true;
        }
    }
    return false;
}

// ---- CMainPane ------------------------------------------------------------------------------------------

CMainPane::CMainPane(ThinkCView* enclosure, CBureaucrat* supervisor, CZelDoc& doc)
    : CPanorama(enclosure, supervisor, 1, 1, 0, 0, kSizeElastic, kSizeElastic), doc_(doc)
{
    page_ = MakeAttached<CPagePane>(this, supervisor, doc);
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
    if (page_) {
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
        page_->ChangeSize({0, 0, paper.bottom - height, paper.right - width}, false);
    }
    SetBounds({0, 0, paper.bottom + 2 * kDeskMargin, paper.right + 2 * kDeskMargin});
}

// ---- CStatusBar -----------------------------------------------------------------------------------------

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

void CStatusBar::DrawContent(const Rect&)
{
    const Rect r = FrameToLocalRect(frame_);
    const RGBColor face{0xE000, 0xE000, 0xE000}, black{0, 0, 0};
    RGBForeColor(&face);
    PaintRect(&r);
    RGBForeColor(&black);
    MoveTo(r.left, r.top);
    LineTo(static_cast<SInt16>(r.right - 1), r.top);
    MoveTo(static_cast<SInt16>(r.right - 3), r.top);
    LineTo(static_cast<SInt16>(r.right - 3), static_cast<SInt16>(r.bottom - 1));
    if (!gArtist)
        return;
    const ScoreCursor& at = pointerShown_ ? pointer_ : doc_.cursor;
    char scale[16], track[48] = "", bar[32] = "", page[16] = "";
    std::snprintf(scale, sizeof scale, "%d%%", doc_.scale);
    if (CScore* score = doc_.score) {
        if (at.trackIndex >= 0 && at.trackIndex < score->tracks.GetCount()) {
            char name[40] = {};
            score->GetTrack(at.trackIndex)->GetName(name, true);
            std::snprintf(track, sizeof track, "%.20s", name);
        }
        if (at.barIndex >= 0 && at.barIndex < score->bars.GetCount()) {
            const CBar* b = score->GetBar(at.barIndex);
            const int beat = b->beatLength > 0 ? static_cast<int>(at.time) / b->beatLength + 1 : 1;
            std::snprintf(bar, sizeof bar, "%d:%d", at.barIndex + 1, beat);
        }
        std::snprintf(page, sizeof page, "%d", at.pageIndex + 1);
    }
    gArtist->PushTextState();
    gArtist->SetTextState(gSmallTextFont, 10, 0);
    const SInt16 base = static_cast<SInt16>(r.bottom - 4);
    struct Field {
        const char* label;
        SInt16 labelRight, valueLeft;
        const char* value;
    };
    const Field fields[] = {{"Track:", 126, 130, track}, {"Bar:", 216, 220, bar}, {"Page:", 274, 278, page}};
    gArtist->DrawStringAt(static_cast<SInt16>(r.left + 6), base, scale);
    for (const Field& f : fields) {
        const SInt16 width = gArtist->StringWidth(f.label);
        gArtist->DrawStringAt(static_cast<SInt16>(r.left + f.labelRight - width), base, f.label);
        gArtist->DrawStringAt(static_cast<SInt16>(r.left + f.valueLeft), base, f.value);
    }
    gArtist->PopTextState();
}

void CStatusBar::ShowPointer(const ScoreCursor* where)
{
    const bool shown = where != nullptr;
    if (shown == pointerShown_ &&
        (!shown || (where->trackIndex == pointer_.trackIndex && where->barIndex == pointer_.barIndex &&
                    where->pageIndex == pointer_.pageIndex &&
                    static_cast<SInt32>(where->time) / 120 == static_cast<SInt32>(pointer_.time) / 120)))
        return;
    pointerShown_ = shown;
    if (where)
        pointer_ = *where;
    Refresh();
}
