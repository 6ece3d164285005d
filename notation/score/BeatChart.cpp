/*
 * Fills beat charts and draws them as a strip of handles, and shows, places, hit-tests and drags
 * bar numbers and rehearsal letters. Chart positions and widths are in 1/1024 of the bar's note
 * area, so a chart stays valid when the bar is drawn at another width. A number's record says
 * nothing about which bar is being drawn: its bounds and drags work on gCurrentBar and measure the
 * text in gArtist's present font. Both therefore have to be set before the bounds are asked for,
 * as the draw and hit-test paths do.
 */
#include "notation/score/BeatChart.h"

#include "notation/framework/CArtist.h"
#include "notation/framework/CZelDoc.h"
#include "notation/score/Bar.h"
#include "notation/score/Line.h"
#include "notation/score/Page.h"
#include "notation/score/Score.h"
#include "notation/score/score_services.h"
#include "notation/tasks/DragTask.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Narrows without a range check, so callers keep their values within 16 bits.
SInt16 ToI16(SInt32 v) { return static_cast<SInt16>(v); }

}  // namespace

// ---- Beat charts -----------------------------------------------------------------------------------------

SInt16 CBeatChart::SetEvenBeats(SInt16 durationCode, SInt16 ticksPerBeat)
{
    if (count <= 0)
        return 0;
    const SInt16 width = ToI16(1024 / count);
    for (SInt16 i = 0; i < count; ++i) {
        BeatChartEntry& entry = entries[i];
        entry.position = ToI16(i * width);
        // The last entry takes the remainder of the division so that the widths add up to 1024:
        // with 3 entries the positions are 0, 341 and 682 and the widths 341, 341 and 342.
        entry.width = i == count - 1 ? ToI16(1024 - i * width) : width;
        entry.time = ToI16(i * ticksPerBeat);
        entry.spacing = NoteValueWidth(durationCode, false, false);
    }
    return width;
}

// Walks the points with a running sum of widths and extra spaces; points must hold at least count
// items. An entry starts after its own extra space, while the entry before it ends ahead of that
// space, so the gap belongs to neither. With totalWidth 256, a point of width 100 and then one of
// width 128 with extra 28 give positions 0 and 512 and widths 400 and 512; closing cuts the last
// width to 400.
void CBeatChart::SetBeatsFromEvents(const BeatSpacing* points, SInt16 totalWidth, bool closing)
{
    if (count <= 0 || totalWidth <= 0)
        return;
    SInt32 before = 0;
    for (SInt16 i = 0; i < count; ++i) {
        const BeatSpacing& point = points[i];
        BeatChartEntry& entry = entries[i];
        const SInt32 at = point.extra != 0 ? before + point.extra : before;
        entry.position = ToI16(at * 1024 / totalWidth);
        entry.spacing = point.width;
        entry.time = point.time;
        // The sum does not yet include this point's extra space, so it is the end of the previous
        // entry.
        if (i > 0)
            entries[i - 1].width = ToI16(before * 1024 / totalWidth - entries[i - 1].position);
        before += point.width + point.extra;
    }
    BeatChartEntry& last = entries[count - 1];
    last.width = ToI16(1024 - last.position);
    if (closing && count > 1)
        last.width = std::min<SInt16>(last.width, entries[count - 2].width);
}

// ---- Bar numbers -------------------------------------------------------------------------------------------

bool CBarNumber::ShowsIn(const CBar& bar, SInt16 n) const
{
    const CLine* line = bar.GetLine();
    const bool firstOfLine = line && bar.index == line->firstBar;
    switch (displayMode) {
    case kNumberFirstOfPage: return firstOfLine && (line->lineFlags & kFirstLineOfPage) != 0;
    case kNumberFirstOfLine: return firstOfLine;
    // The holder's own bar shows its number whatever the interval is; the test for a positive
    // interval also keeps the remainder from dividing by zero. Interval 5 shows at distances 0, 5
    // and 10.
    case kNumberEveryNth: return n == 0 || (interval > 0 && n % interval == 0);
    default: return false;
    }
}

void CBarNumber::FormatText(const CBar& bar, SInt16 n, char* out, SInt16 room) const
{
    std::string text;
    for (UInt8 c : prefix)
        if (c != 0)
            text.push_back(static_cast<char>(c));
    if (numberFlags & kBarNumberLetters) {
        const SInt32 d = firstLetter >= 'A' && firstLetter <= 'Z' ? 'A' : 'a';
        // Counts letters from A or a: firstLetter C at distance 1 gives 3, a D. A firstLetter that
        // lies before the letters, such as 0, can make this negative and is then held at the first
        // letter.
        SInt32 k = n + (firstLetter - d);
        if (k < 0)
            k = 0;
        if (numberFlags & kBarNumberRepeatedLetters) {
            // The letter repeats once more for each full alphabet: 27 gives BB here, where the
            // other branch gives AB.
            text.append(static_cast<size_t>(k / 26 + 1), static_cast<char>(d + k % 26));
        } else {
            if (k > 675) {
                text.push_back(static_cast<char>(d + k / 676 - 1));
                k %= 676;
            }
            if (k >= 26) {
                text.push_back(static_cast<char>(d + k / 26 - 1));
                k %= 26;
            }
            text.push_back(static_cast<char>(d + k));
        }
    } else {
        text += std::to_string(bar.displayNumber + numberOffset + 1);
    }
    // Text that does not fit is cut to room - 1 characters and still terminated; room counts the
    // terminator.
    std::snprintf(out, static_cast<size_t>(room), "%s", text.c_str());
}

// Writes the limited staff index back into the record, so even a call made only for measuring can
// change it. The staves from that index on are tried first and the earlier ones only afterwards:
// with 2 and 3 hidden, staff 4 is taken before staff 1.
CStaff* CBarNumber::ChooseStaff(const CBar& bar)
{
    const CLine* line = bar.GetLine();
    const CPage* page = line ? line->GetPage() : nullptr;
    const CScore* score = page ? page->GetScore() : nullptr;
    if (!line || !score || score->tracks.GetCount() == 0)
        return nullptr;
    staff = static_cast<UInt8>(std::min<SInt32>(staff, score->tracks.GetCount() - 1));
    for (SInt16 s = staff; s < line->StaffTotal(); ++s)
        if (CStaff* shown = line->GetStaff(s); shown->IsVisible())
            return shown;
    for (SInt16 s = ToI16(staff - 1); s >= 0; --s)
        if (CStaff* shown = line->GetStaff(s); shown->IsVisible())
            return shown;
    return nullptr;
}

// Stores the default in the record, which is why it cannot be const.
SInt16 CBarNumber::PointSize()
{
    if (font[1] == 0)
        font[1] = 12;
    return font[1];
}

namespace {

class CBeatChartClass final : public CScoreItemClass {};

// The bounds of a bar's number as drawn, for the current bar.
class CBarNumberClass final : public CScoreItemClass {
public:
    void GetPartBounds(CScoreItem& item, Rect* rect, SInt16) const override
    {
        auto& number = static_cast<CBarNumber&>(item);
        *rect = Rect{0, 0, 0, 0};
        CBar* bar = gCurrentBar;
        const CLine* line = bar ? bar->GetLine() : nullptr;
        const CPage* page = line ? line->GetPage() : nullptr;
        CStaff* staff = bar ? number.ChooseStaff(*bar) : nullptr;
        if (!staff || !page)
            return;
        const SInt16 size = number.ScaleToView(number.PointSize());
        char text[64];
        const bool own = bar->GetBarNumberItem(false) == &item;
        number.FormatText(*bar, ToI16(own ? 0 : bar->index - bar->barNumberSource), text, sizeof text);
        // Without an artist the width is 0, which leaves a box that no point can hit.
        const SInt16 width = gArtist ? gArtist->TextWidth(text, ToI16(std::strlen(text))) : SInt16{0};
        number.textWidth = width;
        const SInt32 dx = page->QuarterToView(ToI16(bar->barNumberX + number.xOffset));
        SInt32 x = 0;
        switch (number.Anchor()) {
        case 0: x = bar->left + dx; break;
        case 1: x = bar->left + bar->noteAreaOffset + dx; break;
        // At the right edge the offset counts inwards, so a positive one moves the number left.
        default: x = bar->GetRight() - dx; break;
        }
        if (number.Alignment() == 1)
            x -= width / 2;
        else if (number.Alignment() == 2)
            x -= width;
        // The first bar of a line may have its number pushed left of the page's printable area; it
        // is held inside, with more room when a box is drawn around it.
        if (line && bar->index == line->firstBar)
            x = std::max<SInt32>(x, page->printable.left + number.ScaleToView((number.numberFlags & kBarNumberBoxed) ? 3 : 1));
        // The rectangle ends at the baseline, so DrawNumberRecord can use its bottom as the height
        // at which to draw the text.
        const SInt32 baseline = staff->LayoutToY(ToI16(bar->barNumberY + number.yOffset));
        *rect = Rect{ToI16(baseline - size), ToI16(x), ToI16(baseline), ToI16(x + width)};
    }
    // A drag moves the current bar's own offsets of its number, not the record's.
    void DragTrack(CScoreItem& item, DragState& drag) const override
    {
        CBar* bar = gCurrentBar;
        const CLine* line = bar ? bar->GetLine() : nullptr;
        const CPage* page = line ? line->GetPage() : nullptr;
        CStaff* staff = bar ? static_cast<CBarNumber&>(item).ChooseStaff(*bar) : nullptr;
        if (!page || !staff)
            return;
        // The view distances go back to layout units through the same page and staff that
        // GetPartBounds uses for the opposite conversion.
        bar->barNumberX = ToI16(bar->barNumberX + page->ViewToQuarter(drag.deltaH));
        bar->barNumberY = ToI16(bar->barNumberY + staff->ViewToQuarter(drag.deltaV));
    }
    void DragDraw(CScoreItem&) const override { DrawBarNumber(gCurrentBar); }
};

const CBeatChartClass kBeatChartClass;
const CBarNumberClass kBarNumberClass;

// The distance of the bar from the bar whose record applies to it (0 in that bar).
SInt16 DistanceFromHolder(const CBar& bar, const CScoreItem* record)
{
    auto& self = const_cast<CBar&>(bar);
    return self.GetBarNumberItem(false) == record ? SInt16{0} : ToI16(bar.index - bar.barNumberSource);
}

// Draws the record's text for the current bar: font at the record's size, text, and its box.
void DrawNumberRecord(CBar& bar, CBarNumber& number)
{
    CArtist* artist = gArtist;
    if (!artist)
        return;
    const SInt16 n = DistanceFromHolder(bar, &number);
    if (!number.ShowsIn(bar, n))
        return;
    artist->PushTextState();
    // The font has to be set before GetBounds, which measures the text with it.
    artist->SetTextState(number.font[0], number.ScaleToView(number.PointSize()), number.font[2]);
    Rect bounds;
    number.GetBounds(&bounds);
    // The bounds stay empty when no staff on the line is visible, and then nothing is drawn.
    if (bounds.right > bounds.left || bounds.bottom > bounds.top) {
        char text[64];
        number.FormatText(bar, n, text, sizeof text);
        artist->DrawStringAt(bounds.left, bounds.bottom, text);
        if (number.numberFlags & kBarNumberBoxed) {
            FontInfo info{};
            artist->GetFontInfo(&info);
            // The box reaches below the baseline only when there is a prefix.
            const SInt16 below = number.prefix[0] != 0 ? SInt16(info.descent) : SInt16{0};
            artist->FrameBox(Rect{ToI16(bounds.bottom - info.ascent), ToI16(bounds.left - 1), ToI16(bounds.bottom + below), bounds.right});
        }
    }
    artist->PopTextState();
}

}  // namespace

void DrawBarNumber(CBar* bar)
{
    if (!bar || (bar->barFlags & kBarPickup))
        return;
    // The bounds depend on the current bar, so the caller's is put back afterwards; if there was
    // none, this bar stays current.
    CBar* kept = gCurrentBar;
    MakeBarCurrent(bar);
    if (auto* number = static_cast<CBarNumber*>(bar->GetBarNumberItem(true)))
        DrawNumberRecord(*bar, *number);
    if (kept)
        MakeBarCurrent(kept);
}

// Looks only at the record the bar itself holds, hence distance 0; a number shown through an
// earlier bar's record is not hit. The bar is left current.
bool HitTestBarNumber(CBar* bar, Point point)
{
    if (!bar)
        return false;
    MakeBarCurrent(bar);
    auto* number = static_cast<CBarNumber*>(bar->GetBarNumberItem(false));
    if (!number || !number->ShowsIn(*bar, 0))
        return false;
    if (gArtist)
        gArtist->PushTextState();
    if (gArtist)
        gArtist->SetTextState(number->font[0], number->ScaleToView(number->PointSize()), number->font[2]);
    Rect bounds;
    number->GetBounds(&bounds);
    if (gArtist)
        gArtist->PopTextState();
    // The right and bottom edges are outside the box.
    return point.h >= bounds.left && point.h < bounds.right && point.v >= bounds.top && point.v < bounds.bottom;
}

void DrawBeatChart(CBar* bar)
{
    CArtist* artist = gArtist;
    const CBeatChart* chart = bar ? bar->GetBeatChart() : nullptr;
    if (!artist || !chart)
        return;
    MakeBarCurrent(bar);
    const SInt16 y = bar->BeatChartY();
    const SInt16 s = bar->ScaleToView(6);
    const Rect strip{ToI16(y - s), bar->left, ToI16(y + 2 * s), ToI16(bar->GetRight() - 2)};
    artist->EraseRect(strip);
    artist->FrameRect(strip);
    // The fallback also keeps the remainder below from dividing by zero.
    const SInt16 beat = bar->beatLength > 0 ? SInt16(bar->beatLength) : SInt16{480};
    for (SInt16 i = 0; i < chart->count; ++i) {
        const BeatChartEntry& entry = chart->entries[i];
        const SInt16 x = bar->PositionToX(entry.position);
        // With a beat of 480, an entry at 960 gets its handle on the upper row and one at 720 a
        // step lower.
        artist->DrawSelectionHandle(x, entry.time % beat == 0 ? y : ToI16(y + s), true);
    }
}

const CScoreItemClass& BeatChartClassObject() { return kBeatChartClass; }
const CScoreItemClass& BarNumberClassObject() { return kBarNumberClass; }
