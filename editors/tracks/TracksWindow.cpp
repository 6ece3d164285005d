/*
 * Lays out, paints and animates a window that lists the song's tracks, with one row per track and
 * a timeline overview at the right. Column widths and edges are cached for the current section and
 * window width. EnsureLayout refreshes that cache, and nearly all of the geometry, hit testing and
 * tick-to-pixel conversion here reads it. DrawTracksWindow does the full repaint, in the order
 * measure font, lay out, set the scroll range, header, rows, rules, selection outline, play
 * cursors. Between repaints FollowTracksWindow moves the play cursors, and TracksWindowIdle
 * refreshes the readout, the outline and the meters, both drawing straight onto the finished
 * picture. The cursors are inverted pixels, so their recorded positions must match what is on
 * screen.
 */
#include "editors/tracks/TracksWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/AudioDriver.h"
#include "editors/edit_services.h"
#include "editors/sequence/AudioRegionLane.h"
#include "editors/conductor/ConductorList.h"
#include "editors/events/EventEditor.h"
#include "editors/import_services.h"
#include "editors/menu_services.h"
#include "editors/sequence/PlayCursorFollow.h"
#include "editors/sequence/SongRefresh.h"
#include "editors/tracks/TrackMeters.h"
#include "midi/Engine.h"
#include "midi/MidiDevices.h"
#include "midi/PortMenu.h"
#include "midi/MidiClock.h"
#include "midi/MidiMessages.h"
#include "midi/Transport.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/ColorSchemes.h"
#include "shell/DrawingUtilities.h"
#include "shell/PStrings.h"
#include "shell/ScrollBars.h"
#include "shell/StyleRecord.h"
#include "shell/SwitchesMenu.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/MixerTable.h"
#include "songdb/ProgramNames.h"
#include "songdb/SongModel.h"
#include "plugins/PluginChooser.h"

// Zoom of the overview as a power of two: one pixel spans 1 << shift ticks. At 5 that is 32 ticks,
// so 480 ticks take 15 pixels.
int gTracksZoomShift = 5;
// The mode TracksWindowIdle hands to SnapCursorTick for the readout; 0 leaves the tick under the
// mouse as it is.
int gTracksCursorQuantize = 0;

namespace {

// Scheme colours of the window.
constexpr int kHeaderBack = 9, kOverviewHeader = 43, kRowRule = 41, kColumnRule = 48, kSelectedRow = 98,
              kRecordInd = 54, kMuteInd = 55, kSoloInd = 56, kLoopBox = 45, kFrameColour = 73, kListText = 36,
              kDimText = 77, kRulerText = 24;

constexpr RGBColor kBlack{0, 0, 0};
constexpr RGBColor kWhite{0xFFFF, 0xFFFF, 0xFFFF};

// gEdges[i] is the right edge of column i and so the left edge of column i + 1. gEdges[9] is where
// the overview begins and gEdges[10] is the right side of the list.
SInt16 gEdges[kTrackColumnEdges] = {};
// The chosen widths, kept apart from the edges so that a window made narrow and then wide again
// gets its columns back.
SInt16 gWidths[kTrackColumnWidths] = {};
// The section whose widths are in gWidths. It serves only as a key to compare with gCurrentSection
// and is not dereferenced.
const SectionHeader* gLayoutSection = nullptr;
SInt16 gLayoutRight = -1;
// Font number, looked up on the first UseFont; negative until then.
short gFont = -1;
// Height of one header line. The header, and through TracksRowsTop the place of the rows, hang on
// it; 13 holds until MeasureLine has run.
SInt16 gLineHeight = 13;

// The play cursors drawn, by track number: their x (0 none).
SInt16 gCursorX[kMaxTrackRecords] = {};

WindowRecord* Window() { return gTracksWindow; }

// Gives an empty rectangle while there is no window or port, which makes ListRight and RowsBottom
// zero or less, so that no row fits.
Rect Client()
{
    Rect r{0, 0, 0, 0};
    if (Window() && Window()->port) GetPortBounds(Window()->port, &r);
    return r;
}

// The window's right side less the vertical scroll bar.
SInt16 ListRight() { return static_cast<SInt16>(Client().right - GetSystemMetrics(SM_CXVSCROLL)); }
SInt16 RowsBottom() { return static_cast<SInt16>(Client().bottom - GetSystemMetrics(SM_CYHSCROLL)); }

bool FlatLook() { return StyleFlag(style::kDrawingFlags, style::kNewerLook); }

// Sets font, size and face together, so a call without arguments also ends an earlier bold or
// italic. The text helpers below measure and draw in whatever this last set.
void UseFont(bool boldFace = false, bool italicFace = false)
{
    // The leading byte 0x0B is the length of a Pascal string, 11 characters. The literal is split
    // in two because D and e are hex digits and would otherwise be read as part of the escape.
    if (gFont < 0) GetFNum(reinterpret_cast<ConstStr255Param>("\x0B" "DejaVu Sans"), &gFont);
    TextFont(gFont);
    TextSize(10);
    StyleField face = normal;
    if (boldFace) face |= bold;
    if (italicFace) face |= italic;
    TextFace(face);
}

// Takes the height from the plain face and keeps it at 10 or more. It has to run before the header
// or the rows are placed, which is why a full repaint starts with it.
void MeasureLine()
{
    UseFont();
    FontInfo fi;
    GetFontInfo(&fi);
    gLineHeight = static_cast<SInt16>(std::max(10, fi.ascent + fi.descent + fi.leading));
}

// An empty or inverted rectangle is ignored before the pen colour is touched, so callers may pass
// cells that the layout has squeezed to nothing.
void Fill(const Rect& r, int colour, RGBColor fallback = kWhite)
{
    if (r.right <= r.left || r.bottom <= r.top) return;
    SchemeForeColor(colour, fallback);
    PaintRect(&r);
}

void Frame(const Rect& r, int colour)
{
    SchemeForeColor(colour);
    FrameRect(&r);
}

void VLine(short x, short top, short bottom, int colour)
{
    SchemeForeColor(colour);
    MoveTo(x, top);
    LineTo(x, bottom);
}

void HLine(short left, short right, short y, int colour)
{
    SchemeForeColor(colour);
    MoveTo(left, y);
    LineTo(right, y);
}

// Text cut to fit `width` pixels.
void FitText(const char* s, int width, Str255 out)
{
    // Works on the Pascal form, where byte 0 is the length: lowering it cuts one character off the
    // end. Widths are taken in the current font, so UseFont must come first. The result can be
    // empty.
    CToPString(s, out);
    while (out[0] > 0 && StringWidth(out) > width) --out[0];
}

enum Align { kLeft, kRight, kCentre };

// Draws one line of text in the current font, cut to the cell less `inset` on both sides. A cell
// no wider than the two insets gets nothing.
void CellText(const Rect& r, const char* s, int colour, Align align, int inset = 2)
{
    if (r.right - r.left <= inset * 2) return;
    Str255 t;
    FitText(s, r.right - r.left - 2 * inset, t);
    FontInfo fi;
    GetFontInfo(&fi);
    // Centres the text by its ascent. With a cell from 0 to 13 and an ascent of 10 the slack is
    // (13 - 10 - 2) / 2 = 0, and the baseline falls at 0 + 2 + 10 - 1 = 11.
    const short baseline = static_cast<short>(r.top + (r.bottom - r.top - fi.ascent - 2) / 2 + 2 + fi.ascent - 1);
    short x = static_cast<short>(r.left + inset);
    if (align == kRight) x = static_cast<short>(r.right - inset - StringWidth(t));
    if (align == kCentre) x = static_cast<short>((r.left + r.right - StringWidth(t)) / 2);
    // srcOr puts down only the pixels of the letters, so the row's fill, and the shadow drawn
    // first under the newer look, stay visible around them.
    TextMode(srcOr);
    // The newer look gives the text a shadow: the same string in the frame colour one pixel down
    // and right, drawn first so that the real text lies on top.
    if (FlatLook()) {
        SchemeForeColor(kFrameColour);
        MoveTo(static_cast<short>(x + 1), static_cast<short>(baseline + 1));
        DrawString(t);
    }
    SchemeForeColor(colour);
    MoveTo(x, baseline);
    DrawString(t);
}

SectionHeader* Section() { return gCurrentSection; }

// Finds a record by track number, which is not its place in the section: gTrackNumberMap turns one
// into the other. Null means that no track has the number, and a row for it is still drawn, with
// its number only.
TrackRecord* TrackOfNumber(int number)
{
    if (!gCurrentSection || number < 0 || number >= kMaxTrackRecords) return nullptr;
    const UInt8 index = gTrackNumberMap[number];
    if (index >= gCurrentSection->trackCount) return nullptr;
    TrackRecord* t = GetNthTrackRecord(index);
    // The record must carry the number asked for, so a map entry that points at another track's
    // record counts as no track.
    return t && t->number == number ? t : nullptr;
}

// The layout follows the current section and the window's width.
void EnsureLayout()
{
    const SInt16 right = ListRight();
    // Cheap when nothing changed, so any geometry function can call it. A change to the section's
    // stored columns alone is not noticed here; SetTracksColumnWidths therefore updates the cache
    // and the section together.
    if (gLayoutSection == gCurrentSection && gLayoutRight == right) return;
    if (gLayoutSection != gCurrentSection) {
        SInt16 stored[kTrackColumnEdges];
        bool any = false;
        for (int i = 0; i < kTrackColumnEdges; ++i) {
            // The section stores edges as 16-bit unsigned values; the cast brings a negative edge
            // back as negative.
            stored[i] = gCurrentSection ? static_cast<SInt16>(UInt16(gCurrentSection->columns[i])) : 0;
            any = any || stored[i] != 0;
        }
        // A section whose name column would not hold a name never had a layout of this window.
        if (any && stored[0] >= kNameLeft + 10) {
            // What is stored is edges, so they are turned into widths first; normalizing then
            // drops slivers and repairs a name or output column that is too narrow.
            ColumnWidthsFromEdges(stored, gWidths);
            NormalizeColumnWidths(gWidths);
        } else {
            DefaultColumnWidths(gWidths);
        }
        // Widths are read again only for another section. A mere change of window width skips this
        // branch and recomputes the edges from the widths in memory.
        gLayoutSection = gCurrentSection;
    }
    // Both keys are set before the meters and scroll bars are laid out, so a call back into
    // EnsureLayout from there returns at once and does not recurse.
    gLayoutRight = right;
    ComputeColumnEdges(gWidths, right, gEdges);
    LayoutTrackMeters();
    // The horizontal bar runs under the overview, with the zoom buttons at its end.
    LayoutWindowScrollBars(Window());
}

// The horizontal bar's range: the section's bars, a page of the bars that show.
void UpdateOverviewScrollRange()
{
    WindowRecord* w = Window();
    if (!w || !w->horizontalScrollBar || !gCurrentSection) return;
    // The bar count is kept as two 16-bit halves. Going through UInt16 stops a low half of 0x8000
    // or more from being sign-extended over the high one; high 1 and low 0 give 65536.
    const SInt32 bars = SInt32(UInt32(UInt16(gCurrentSection->barsHigh)) << 16 | UInt16(gCurrentSection->barsLow));
    SInt32 lastBar = 0, into = 0;
    TicksToBarAndRemainder(OverviewXToTick(ListRight()), &lastBar, &into);
    // Only bars that fit whole count towards the page. Scrolled to bar 4 with bar 12 at the right
    // side, the page is 12 - 4 - 1 = 7; at a close zoom it stays at least 1.
    const SInt32 page = std::max<SInt32>(1, lastBar - GetTracksHScroll() - 1);
    SetScrollBarPage(w, nullptr, true, page);
    // The last bar can be scrolled to the left side of the overview, hence bars - 1. A section
    // without bars gets the range 0.
    SetScrollBarMax(w, nullptr, true, std::max<SInt32>(0, bars - 1));
}

}  // namespace

// ---- Column layout -----------------------------------------------------------------------------

void DefaultColumnWidths(SInt16 w[kTrackColumnWidths])
{
    // Name to 178, the output group 120; Pgm, Q, T, V and Levels shown; Bank, InpSel and Plugs
    // hidden until chosen.
    const SInt16 d[kTrackColumnWidths] = {kDefaultNameRight, 120, 0, 34, 30, 26, 26, 0, 0, 60, 0};
    std::copy(d, d + kTrackColumnWidths, w);
}

// Edges are the running sum of the widths. The default widths 178, 120, 0, 34, 30, 26, 26, 0, 0,
// 60 give 178, 298, 298, 332, 362, 388, 414, 414, 414, 474, so the overview starts at 474. A
// hidden column has width 0 and repeats the edge before it.
void ComputeColumnEdges(const SInt16 widths[kTrackColumnWidths], SInt16 right, SInt16 edges[kTrackColumnEdges])
{
    SInt32 sum = 0;
    for (int i = 0; i < 10; ++i) {
        const SInt32 previous = sum;
        sum += std::max<SInt16>(0, widths[i]);
        // A column that would pass the right side gets 50 pixels instead: with `right` at 470 the
        // last one ends at 414 + 50 = 464, not 474. The edge may still lie beyond `right`;
        // TrackCellRect cuts the cells there.
        if (sum > right) sum = previous + 50;
        edges[i] = static_cast<SInt16>(std::clamp<SInt32>(sum, -32768, 32767));
    }
    // The overview takes whatever is left, so its entry in `widths` is not read.
    edges[10] = right;
}

// The inverse of the running sum. Edges that are out of order give negative widths, which
// NormalizeColumnWidths sets to 0.
void ColumnWidthsFromEdges(const SInt16 edges[kTrackColumnEdges], SInt16 widths[kTrackColumnWidths])
{
    widths[0] = edges[0];
    for (int i = 1; i < kTrackColumnWidths; ++i) widths[i] = static_cast<SInt16>(edges[i] - edges[i - 1]);
}

void NormalizeColumnWidths(SInt16 w[kTrackColumnWidths])
{
    // An optional column under 3 pixels counts as hidden, and hidden is width 0 throughout:
    // drawing, titles and cell rectangles all test for more than 0.
    for (int i = 2; i < kTrackColumnWidths; ++i)
        if (w[i] < 3) w[i] = 0;
    // The name and the output group cannot be hidden. Too narrow a width, such as from a bad or
    // missing layout, goes back to a usable size.
    if (w[0] < kNameLeft + 10) w[0] = kDefaultNameRight;
    if (w[1] < 60) w[1] = static_cast<SInt16>(kDefaultNameRight - kNameLeft);
}

// The pointer is to the cached array itself, so its contents change with the next layout; copy the
// edges to keep them.
const SInt16* TracksColumnEdges()
{
    EnsureLayout();
    return gEdges;
}

void GetTracksColumnWidths(SInt16 widths[kTrackColumnWidths])
{
    EnsureLayout();
    std::copy(gWidths, gWidths + kTrackColumnWidths, widths);
}

void SetTracksColumnWidths(const SInt16 widths[kTrackColumnWidths])
{
    // Brings the cache to the current section first. Otherwise the next EnsureLayout would still
    // see a change of section and replace the new widths with the ones it reads.
    EnsureLayout();
    // The widths are taken as given, without NormalizeColumnWidths, so the caller answers for
    // their sizes.
    std::copy(widths, widths + kTrackColumnWidths, gWidths);
    ComputeColumnEdges(gWidths, ListRight(), gEdges);
    if (gCurrentSection)
        for (int i = 0; i < kTrackColumnEdges; ++i) gCurrentSection->columns[i] = static_cast<UInt16>(gEdges[i]);
    LayoutTrackMeters();
    InvalidateTracksWindow();
}

// ---- Rows and cells ----------------------------------------------------------------------------

SInt16 TracksLineHeight() { return gLineHeight; }
// Two header lines less one pixel, where the header's bottom rule is drawn just above: 25 for a
// line height of 13.
SInt16 TracksRowsTop() { return static_cast<SInt16>(2 * gLineHeight - 1); }
// At least 8 pixels, which also keeps the divisions by the row height away from zero.
SInt16 TracksRowHeight() { return static_cast<SInt16>(std::max<int>(gTracksRowHeight, 8)); }
int FirstVisibleTrack() { return std::clamp<int>(GetTracksVScroll(), 0, kMaxTrackRecords - 1); }

// Counts whole rows only; a row cut by the bottom is not drawn. With rows from 25, the bottom at
// 226 and a height of 16, (226 - 25 - 1) / 16 gives 12. Scrolled near the end, the count stops at
// the last possible track number.
int VisibleTrackRows()
{
    const int fit = std::max(0, (RowsBottom() - TracksRowsTop() - 1) / TracksRowHeight());
    return std::min(fit, kMaxTrackRecords - FirstVisibleTrack());
}

// A y in the header gives the row before the first visible one, which is -1 when nothing is
// scrolled. There is no upper limit, so callers must check the result against the track range.
// With rows from 25, height 16 and first track 4, y = 60 gives 35 / 16 + 4 = 6.
int TrackRowAtY(int y)
{
    if (y < TracksRowsTop()) return FirstVisibleTrack() - 1;
    return (y - TracksRowsTop()) / TracksRowHeight() + FirstVisibleTrack();
}

// The extra pixel leaves room for the rule above the row. A track that is scrolled out gets a
// position outside the rows, not an error.
SInt16 TrackRowTop(int track)
{
    return static_cast<SInt16>(TracksRowsTop() + 1 + (track - FirstVisibleTrack()) * TracksRowHeight());
}

Rect TrackCellRect(int track, TrackCell cell)
{
    EnsureLayout();
    const SInt16 top = TrackRowTop(track);
    const SInt16 bottom = static_cast<SInt16>(top + TracksRowHeight() - 1);
    const SInt16 limit = static_cast<SInt16>(ListRight() - 1);
    // Cuts a cell at the list's right side. A cell with nothing left becomes a rectangle of zero
    // width at its left edge, so callers can test for right <= left and CellText and Fill skip it.
    auto r = [&](int left, int right) {
        right = std::min<int>(right, limit);
        if (right <= left) return Rect{top, static_cast<SInt16>(left), bottom, static_cast<SInt16>(left)};
        return Rect{top, static_cast<SInt16>(left), bottom, static_cast<SInt16>(right)};
    };
    const SInt16* e = gEdges;
    switch (cell) {
    case kCellNumber: return r(0, kColourStripLeft);
    case kCellColour: return r(kColourStripLeft, kColourStripRight);
    case kCellRecord: return r(22, 34);
    case kCellMute: return r(34, 46);
    case kCellSolo: return r(46, 58);
    case kCellName: return r(kNameLeft, e[0] - 4);
    case kCellLoop: return r(e[0], e[0] + 11);
    case kCellBars: return r(e[0] + 15, e[0] + 37);
    case kCellOutputs: return r(e[0] + 38, e[1] - 4);
    case kCellLevels: {
        if (gWidths[kColumnLevels] <= 0) return r(e[8], e[8]);
        return r(e[8], std::min<int>(e[9] - 2, ListRight() - 1));
    }
    case kCellOverview: return r(e[9], ListRight());
    // The cell's distance from kCellBank picks the column, so the cells from Bank on must stay in
    // the same order as the columns. A hidden column gives an empty cell, and a shown one ends 4
    // pixels early to clear its rule.
    default: {
        // The optional columns Bank (edge 1 to 2) to Plugs (edge 7 to 8).
        const int column = cell - kCellBank + kColumnBank;
        if (gWidths[column] <= 0) return r(e[column - 1], e[column - 1]);
        return r(e[column - 1], e[column] - 4);
    }
    }
}

// ---- The overview ------------------------------------------------------------------------------

SInt32 OverviewFirstTick() { return BarToTicks(std::max<SInt32>(0, GetTracksHScroll())); }

// Ticks before the first visible one give an x left of the overview, and callers clip it. At shift
// 5 a tick 320 past the first lands 10 pixels in. The sum is done in 64 bits and clamped, since a
// far tick at a close zoom would not fit the 16-bit coordinate.
SInt16 OverviewTickToX(SInt32 t)
{
    EnsureLayout();
    const SInt64 x = gEdges[9] + ((SInt64(t) - OverviewFirstTick()) >> gTracksZoomShift);
    return static_cast<SInt16>(std::clamp<SInt64>(x, -32767, 32767));
}

// Gives the first tick of the pixel, so going to x and back loses up to one pixel's worth of
// ticks. Left of the overview the answer is 1, the lowest tick this returns.
SInt32 OverviewXToTick(SInt16 x)
{
    EnsureLayout();
    if (x < gEdges[9]) return 1;
    return std::max<SInt32>(1, (SInt32(x - gEdges[9]) << gTracksZoomShift) + OverviewFirstTick());
}

SInt32 OverviewLastTick() { return OverviewXToTick(ListRight()); }

SInt32 SnapCursorTick(SInt32 t, int mode)
{
    if (mode <= 0 || !gCurrentSection) return t;
    ConductorState state;
    SInt32 bar = 0, into = 0;
    TicksToBarAndRemainderIn(t, gCurrentSection, &state, &bar, &into);
    // The grid is counted from the start of the bar and not of the song, so it starts afresh at
    // the bar line after a bar of odd length.
    const SInt32 barStart = t - into;
    // Stands in for a resolution that is not set, which would otherwise mean dividing by zero
    // below.
    const SInt32 ppq = gPPQ > 0 ? gPPQ : 480;
    switch (mode) {
    // Modes 1 to 3 round down to a quarter, a half or the whole of the ppq. With 480 and a tick
    // 700 into the bar they give 600, 480 and 480.
    case 1: return barStart + into / std::max<SInt32>(1, ppq / 4) * (ppq / 4);
    case 2: return barStart + into / std::max<SInt32>(1, ppq / 2) * (ppq / 2);
    case 3: return barStart + into / ppq * ppq;
    // The other modes go to the nearest bar line, with a tie going back: in a bar of 1920 ticks
    // 960 returns to its start and 961 goes on to the next. A bar length of zero gives the bar
    // start.
    default:
        // More than half a bar in goes to the next bar.
        if (state.ticksPerBar && into * 2 > static_cast<SInt32>(state.ticksPerBar))
            return barStart + static_cast<SInt32>(state.ticksPerBar);
        return barStart;
    }
}

// Where a number ends up after a block of `count` numbers starting at `from` is moved so that it
// starts at `to`; `to` counts in the finished order. Moving two from 2 to 5 turns 2, 3 into 5, 6
// and closes the gap by turning 4, 5, 6 into 2, 3, 4; 7 stays.
SInt32 RemapMovedNumber(SInt32 value, SInt32 from, SInt32 to, SInt32 count)
{
    if (value >= from && value < from + count) return value + (to - from);
    if (to == from) return value;
    const bool inNewPlace = value >= to && value < to + count;
    // Numbers between the old and new starts shift by the block's size, as do those under the
    // block's new place. Both tests are needed: in the move of two from 2 to 5 this one finds 4,
    // the other 5 and 6.
    const bool passed = value >= std::min(from, to) && value <= std::max(from, to) - 1;
    if (inNewPlace || passed) return to < from ? value + count : value - count;
    return value;
}

// ---- Texts -------------------------------------------------------------------------------------

void TrackLengthText(const TrackRecord* t, char* out, size_t size)
{
    // A bar begun counts as a whole one, so a length of two bars and one tick shows 3. No track,
    // or a length of 1 or less, shows 0.
    SInt32 bars = 0;
    const SInt32 length = t ? SInt32(t->lengthTicks) : 0;
    if (length > 1) {
        SInt32 into = 0;
        TicksToBarAndRemainder(length, &bars, &into);
        if (into > 0) ++bars;
    }
    if (bars >= 10000) std::snprintf(out, size, "***");
    else std::snprintf(out, size, "%d", static_cast<int>(bars));
}

void SignedCellText(SInt32 value, char* out, size_t size)
{
    if (value == 0) std::snprintf(out, size, "--");
    else std::snprintf(out, size, "%d", static_cast<int>(value));
}

// A track bound to mixer channels lists their names; any other shows its own port. The names go
// through a string first, and the final snprintf cuts the list to the caller's buffer.
void TrackOutputText(const TrackRecord* t, char* out, size_t size)
{
    if (!t) {
        out[0] = 0;
        return;
    }
    if ((t->playFlags & kTrackBound) && t->layerCount > 0 && MixerRecordCount() > 0) {
        std::string text;
        for (int i = 0; i < std::min<int>(t->layerCount, 8); ++i) {
            // The channel's index is the high byte of the layer word, so 0x0301 means channel 3.
            // An index without a channel is passed over and leaves no stray comma.
            const MixerChannel* c = MixerChannelAt(UInt16(t->outputLayers[i]) >> 8);
            if (!c) continue;
            char name[20];
            // The name is a Pascal string: its length byte is capped at 15 to fit the buffer, and
            // the terminator is added by hand.
            const int n = std::min<int>(c->name[0], 15);
            std::memcpy(name, c->name + 1, static_cast<size_t>(n));
            name[n] = 0;
            if (!text.empty()) text += ", ";
            text += name;
        }
        std::snprintf(out, size, "%s", text.c_str());
        return;
    }
    TrackPortText(t, out, size);
}

// FindTrackProgramSet takes its track from gCurrentTrack, so the global is pointed at `t` for the
// call and put back straight after. Nothing that returns early may come between the two. Null
// means that the track has no set or that its key is not found.
const ProgramNameSet* TrackProgramSet(const TrackRecord* t)
{
    if (!t || t->programSetKey == 0) return nullptr;
    TrackRecord* saved = gCurrentTrack;
    gCurrentTrack = const_cast<TrackRecord*>(t);
    const SInt32 index = FindTrackProgramSet();
    gCurrentTrack = saved;
    return index >= 0 ? ProgramNameSetAt(static_cast<UInt32>(index)) : nullptr;
}

// `t` must not be null here; TrackOutputText deals with that before it calls. A device without a
// table entry keeps the text "--".
void TrackPortText(const TrackRecord* t, char* out, size_t size)
{
    // The track's own port: its entry of the port table and the track's channel.
    char port[40] = "--";
    if (t->portKind == kPortKindMidiDevice) {
        if (const MidiOutPort* table = GetMidiPortTable(); table && t->portChannel < gValidMidiPorts) {
            const MidiOutPort& p = table[t->portChannel];
            const int n = std::min<int>(p.name[0], 31);
            std::memcpy(port, p.name + 1, static_cast<size_t>(n));
            port[n] = 0;
            // Keeps only what follows the last colon. The length from the colon on equals the rest
            // of the name plus its terminator, so the zero byte moves too; memmove is needed
            // because the two ranges overlap.
            if (const char* colon = std::strrchr(port, ':')) std::memmove(port, colon + 1, std::strlen(colon));
        }
    } else if (const std::string name = GetPortShortName(t->portKind, t->portChannel); !name.empty()) {
        // Any other port (a plug-in's, an audio driver's) by the short name the port menus give it.
        std::snprintf(port, sizeof port, "%s", name.c_str());
    }
    // The low four bits hold the channel counted from 0, shown as 1 to 16.
    std::snprintf(out, size, "Port:%s %d", port, (GetTrackMidiChannel(t) & 0x0F) + 1);
}

void TrackInputText(const TrackRecord* t, char* out, size_t size)
{
    if (!out || size == 0) return;
    out[0] = 0;
    if (!t) return;
    // Kind 1 records audio and names a driver input; the rest below is for MIDI, where `input` is
    // the source and `input2` the channel.
    if (t->kind == 1) {
        static const char* const kSides[] = {"L", "R", "L+R", "L+R"};
        // 0 is left, 1 right, and both higher values mean the pair, which is why the table has
        // "L+R" twice and the tests below ask for side >= 2.
        const int side = (t->flags & kTrackInputSideMask) >> kTrackInputSideShift;
        if (t->inputDriver == kNoAudioInput) {
            std::snprintf(out, size, "--");
        } else if (t->inputOptions & kTrackInputMasterDirect) {
            std::snprintf(out, size, "Output Master Direct %s", kSides[side]);
        } else if (const AudioDriver* d = t->inputDriver ? FindAudioDriverById(t->inputDriver) : nullptr;
                   d && d->GetInputName) {
            // The driver's name of the chosen input, or of the pair for both sides.
            Str255 name;
            // A single input is numbered across the pairs: for pair 3 the left is 6 and the right
            // 7. For both sides the pair's own number goes in, with a count of 2 to tell the
            // driver which is meant.
            d->GetInputName(side >= 2 ? t->inputPair : 2 * t->inputPair + side, side >= 2 ? 2 : 1, name);
            // The name is a Pascal string without a terminator, so its length byte limits the
            // print.
            std::snprintf(out, size, "%.*s", name[0], reinterpret_cast<const char*>(name + 1));
        } else {
            // Without a known driver, or one that cannot name its inputs, the side alone is shown.
            std::snprintf(out, size, "%s", kSides[side]);
        }
        return;
    }
    const UInt8 source = t->input, channel = t->input2;
    char name[40] = "";
    if (source == kInputAll) {
        std::snprintf(name, sizeof name, "%s", channel ? "--" : "All");
    } else if (source == kInputNone) {
        std::snprintf(name, sizeof name, "--");
    } else if (source >= 1 && source <= kRecordInputSlots) {
        // Sources count from 1, slots from 0.
        const MidiDeviceSlot& slot = gMidiSetup.inputs[source - 1];
        char device[33];
        // The stored name may fill all 32 bytes without a terminator, so it is copied and closed
        // before it is used as a C string.
        std::memcpy(device, slot.name, 32);
        device[32] = 0;
        if (!device[0]) std::snprintf(device, sizeof device, "In %d", source);
        // An input that is not present shows its stored name in brackets.
        if (SlotIdentity(slot) != 0 && SlotDeviceNumber(slot) != 0) std::snprintf(name, sizeof name, "%.15s", device);
        else std::snprintf(name, sizeof name, "[%.15s]", device);
    } else if (source >= kInputFromTrack && source < kInputFromTrack + kMaxTrackRecords) {
        std::snprintf(name, sizeof name, "Trk %d", source - kInputFromTrack + 1);
    } else {
        std::snprintf(name, sizeof name, "--");
    }
    // Channels 1 to 16 follow the name, as in "Trk 3 10"; 0 means no particular channel and adds
    // nothing. The all and none sources never show one.
    if (channel >= 1 && channel <= 16 && source != kInputAll && source != kInputNone)
        std::snprintf(out, size, "%s %d", name, channel);
    else
        std::snprintf(out, size, "%s", name);
}

// Names the first plug-in of the track's chain only; later ones do not show in the cell.
void TrackPluginText(const TrackRecord* t, char* out, size_t size)
{
    if (!out || size == 0) return;
    const PluginInstance* head = TrackChain(t);
    if (!head) {
        std::snprintf(out, size, "--");
        return;
    }
    std::snprintf(out, size, "%s", PluginInstanceName(head).c_str());
}

RGBColor TrackDisplayColour(const TrackRecord* t)
{
    if (!t) return RGBColor{0x8000, 0x8000, 0x8000};
    UInt8 c[4];
    std::memcpy(c, GetTrackColorPtr(const_cast<TrackRecord*>(t)), 4);
    // A track whose colour was never chosen (or is derived) takes the palette's by its number.
    if (UInt32(t->colour) == 0 || IsDerivedTrackColour(t->colour)) PaletteColor(c, t->number);
    // Multiplying by 257 spreads 8 bits over 16 with both ends exact: 0 stays 0 and 0xFF becomes
    // 0xFFFF.
    return RGBColor{static_cast<UInt16>(c[0] * 257), static_cast<UInt16>(c[1] * 257), static_cast<UInt16>(c[2] * 257)};
}

// ---- Drawing -----------------------------------------------------------------------------------

namespace {

// Mixes in plain int, where 65535 * 100 fits easily. `percentA` must be from 0 to 100; 25 takes a
// quarter of `a` and three quarters of `b`, so 0 and 0xE800 give 0xAE00.
RGBColor Blend(const RGBColor& a, const RGBColor& b, int percentA)
{
    auto mix = [&](UInt16 x, UInt16 y) { return static_cast<UInt16>((x * percentA + y * (100 - percentA)) / 100); };
    return RGBColor{mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue)};
}

void DrawIndicator(const Rect& cell, bool on, int colour)
{
    // Nothing is erased for a lamp that is off: the row's fill, painted before, is what shows.
    if (!on) return;
    Rect r{static_cast<SInt16>((cell.top + cell.bottom) / 2 - 4), static_cast<SInt16>(cell.left + 1),
           static_cast<SInt16>((cell.top + cell.bottom) / 2 + 4), static_cast<SInt16>(cell.left + 9)};
    const RGBColor fallback = colour == kRecordInd ? RGBColor{0xE000, 0, 0}
                              : colour == kMuteInd ? RGBColor{0x8000, 0x8000, 0x8000}
                                                   : RGBColor{0xF000, 0xC000, 0};
    SchemeForeColor(colour, fallback);
    PaintOval(&r);
    SchemeForeColor(kFrameColour);
    FrameOval(&r);
}

// The stored name is 32 bytes padded with blanks or zeros and need not be terminated, so the
// padding is trimmed from the end and `out` needs the 33rd byte for its zero.
void TrackName(const TrackRecord* t, char out[33])
{
    int n = 32;
    while (n > 0 && (t->name[n - 1] == ' ' || t->name[n - 1] == 0)) --n;
    std::memcpy(out, t->name, static_cast<size_t>(n));
    out[n] = 0;
}

// The overview of one track: its notes as dashes by pitch, other events as small marks.
void DrawTrackOverview(int track, TrackRecord* t)
{
    Rect row = TrackCellRect(track, kCellOverview);
    row.top = static_cast<SInt16>(row.top + 2);
    row.bottom = static_cast<SInt16>(row.bottom - 2);
    if (row.bottom <= row.top || row.right <= row.left) return;
    // The row takes a pale wash of the track's colour up to the section end; its notes the
    // colour itself, darkened to stand out from the wash.
    const RGBColor colour = TrackDisplayColour(t);
    if (gCurrentSection) {
        const Rect wash{static_cast<SInt16>(row.top - 1), row.left, static_cast<SInt16>(row.bottom + 1),
                        std::min<SInt16>(row.right, OverviewTickToX(std::max<SInt32>(1, gCurrentSection->lengthTicks)))};
        if (wash.right > wash.left) {
            RGBColor back{0xE800, 0xE800, 0xE800};
            SchemeColor(27, &back);
            const RGBColor pale = Blend(colour, back, 25);
            RGBForeColor(&pale);
            PaintRect(&wash);
        }
    }
    // Notes stand out from the wash: the colour darkened on a light scheme, as it is on a dark one.
    RGBColor back{0xE800, 0xE800, 0xE800};
    SchemeColor(27, &back);
    // Each channel is divided by three before adding, so the sum of three 16-bit values stays
    // comparable with 0x8000, the middle grey.
    const bool light = back.red / 3 + back.green / 3 + back.blue / 3 > 0x8000;
    const RGBColor noteColour = light ? Blend(colour, kBlack, 60) : colour;
    if (t->playFlags & kTrackLooped) {
        const Rect box{static_cast<SInt16>(row.top - 1), row.left, static_cast<SInt16>(row.bottom + 1),
                       std::min<SInt16>(row.right, OverviewTickToX(std::max<SInt32>(1, t->lengthTicks)))};
        if (box.right > box.left) {
            SchemeForeColor(kLoopBox, RGBColor{0x4000, 0x8000, 0x4000});
            PenSize(2, 2);
            FrameRect(&box);
            // The pen goes back to one pixel, since the region frames and the rows drawn later use
            // the same port.
            PenSize(1, 1);
        }
    }
    // An audio track shows its waveform, from its overview, and with Show Audio Regions the
    // frames of its regions.
    if (t->kind != 2)
        DrawWaveformFromOverview(t, row, std::min<SInt16>(row.right, OverviewTickToX(std::max<SInt32>(1, t->lengthTicks))),
                                 [](int x) { return OverviewXToTick(static_cast<SInt16>(x)); }, noteColour);
    if (t->kind == 1 && ShowAudioRegions()) {
        RGBForeColor(&noteColour);
        SInt32 from = 0, to = 0;
        // The regions are walked by index until AudioRegionTickSpan reports that there are no
        // more.
        for (SInt32 i = 0; AudioRegionTickSpan(t, i, &from, &to); ++i) {
            if (to <= from) continue;
            const Rect box{static_cast<short>(row.top + 1), std::max<short>(row.left, OverviewTickToX(from)),
                           static_cast<short>(row.bottom - 1), std::min<short>(row.right, OverviewTickToX(to))};
            if (box.right > box.left + 1) FrameRect(&box);
        }
    }
    Handle h = t->events.get();
    if (!h || !*h) return;
    // The list is checked before it is walked, and the byte count returned bounds both loops
    // below.
    const UInt32 bytes = ValidateEventList(reinterpret_cast<UInt8*>(*h), static_cast<UInt32>(GetHandleSize(h)));
    if (bytes == 0) return;
    const SInt32 first = OverviewFirstTick(), last = OverviewLastTick();
    // The first pass finds the pitch range of the whole track and not just of the visible part, so
    // notes keep their height while the overview scrolls.
    int low = 127, high = 0;
    // The walk stops short of the end marker, which is not an event to draw.
    for (UInt32 at = 0; at + kEndMarkerSize < bytes;) {
        const SeqEvent* e = reinterpret_cast<const SeqEvent*>(*h + at);
        const UInt32 size = EventSize(e);
        // An event of size 0 would never advance `at` and would loop forever.
        if (!size) break;
        if ((e->status & 0xF0) == 0x90) {
            low = std::min<int>(low, e->data[0]);
            high = std::max<int>(high, e->data[0]);
        }
        at += size;
    }
    const int inner = row.bottom - row.top;
    // A dash is a sixteenth of the inner height, at least one pixel: a row with 32 pixels inside
    // draws dashes of 2.
    const int dash = std::max(1, inner / 16);
    const int base = row.bottom - dash;
    const bool drums = (t->flags & kTrackDrumMap) != 0;
    int currentClass = -1;
    for (UInt32 at = 0; at + kEndMarkerSize < bytes;) {
        const SeqEvent* e = reinterpret_cast<const SeqEvent*>(*h + at);
        const UInt32 size = EventSize(e);
        if (!size) break;
        // Moves on before the tests below, so that their `continue` cannot stay on the same event.
        at += size;
        const SInt32 tick = SInt32(UInt32(e->tick));
        // Events lie in order of tick, so the first one past the right side ends the walk.
        if (tick > last) break;
        const UInt8 kind = e->status & 0xF0;
        SInt32 end = tick;
        if (kind == 0x90) end = tick + static_cast<SInt32>(NoteDuration(e));
        else if (kind == 0x50) end = tick + static_cast<SInt32>(SectionPlayLength(e));
        // Judged by its end and not its start: a note that began before the visible part and
        // sounds into it is still drawn, from the overview's left edge.
        if (end < first) continue;
        const int x = std::max<int>(OverviewTickToX(tick), row.left);
        if (x >= row.right) break;
        const int cls = kind == 0x90 ? 0 : kind == 0x50 ? 1 : 2;
        // The pen colour is set only when the class of event changes, which saves a colour call
        // for each of the notes in a long run.
        if (cls != currentClass) {
            currentClass = cls;
            if (cls == 0) RGBForeColor(&noteColour);
            else if (cls == 1) SchemeForeColor(kLoopBox, RGBColor{0x4000, 0x8000, 0x4000});
            else SchemeForeColor(kDimText, RGBColor{0x6000, 0x6000, 0x6000});
        }
        Rect r;
        if (kind == 0x90) {
            // A track that plays a single pitch has a range of 0, which must not become the
            // divisor.
            const int span = std::max(1, high - low);
            // Height above the lowest pitch, rounded to the nearest pixel. With pitches 60 to 72
            // and 12 pixels inside, 66 gives (6 * 12 + 6) / 12 = 6.
            const int rise = ((e->data[0] - low) * inner + span / 2) / span;
            // The lowest pitch ends one pixel above the row's bottom. The highest would rise out
            // of the row and is held so that its dash still fits at the top.
            const int bottom = std::max<int>(row.top + dash, base - 1 - rise + dash);
            // Drum hits are one pixel wide whatever their length. Other notes run to their end but
            // get at least one pixel, so that short ones do not vanish at a wide zoom.
            int right = drums ? x + 1 : std::max<int>(x + 1, OverviewTickToX(end));
            right = std::min<int>(right, row.right);
            r = Rect{static_cast<SInt16>(std::max<int>(row.top, bottom - dash)), static_cast<SInt16>(x),
                     static_cast<SInt16>(bottom), static_cast<SInt16>(right)};
        } else if (kind == 0x50) {
            const int right = std::min<int>(row.right, std::max<int>(x + 1, OverviewTickToX(end)));
            r = Rect{static_cast<SInt16>(base - 2), static_cast<SInt16>(x), static_cast<SInt16>(base),
                     static_cast<SInt16>(right)};
        } else {
            r = Rect{static_cast<SInt16>(base - 2), static_cast<SInt16>(x), static_cast<SInt16>(base),
                     static_cast<SInt16>(x + 1)};
        }
        PaintRect(&r);
    }
}

// The selected time range of a selected track's row, under its data.
void DrawRowSelection(int track)
{
    // An end before the start stands for no time range at all, as in DrawSelectionOutline; equal
    // ticks are a point and are drawn.
    if (gSelectionEnd.tick < gSelectionStart.tick || !TrackSetContains(gTrackSelection, static_cast<unsigned>(track)))
        return;
    const SInt16 left = std::max<SInt16>(gEdges[9], OverviewTickToX(gSelectionStart.tick));
    SInt16 right = std::min<SInt16>(ListRight(), OverviewTickToX(gSelectionEnd.tick));
    // A point in time, or a range under one pixel, is widened to two pixels so that it can be
    // seen.
    if (right <= left) right = static_cast<SInt16>(left + 2);
    const SInt16 top = TrackRowTop(track);
    // Windows packs the colour as 0x00BBGGRR, so red is the low byte.
    const DWORD c = GetSysColor(COLOR_HIGHLIGHT);
    const RGBColor hilite{static_cast<UInt16>((c & 0xFF) * 257), static_cast<UInt16>(((c >> 8) & 0xFF) * 257),
                          static_cast<UInt16>(((c >> 16) & 0xFF) * 257)};
    RGBForeColor(&hilite);
    const Rect r{top, left, static_cast<SInt16>(top + TracksRowHeight() - 1), right};
    PaintRect(&r);
}

// Paints back to front: the fills, then the selection, then the cells and the overview. It reads
// gEdges and gWidths directly, though TrackCellRect brings the layout up to date as well.
void DrawTrackRow(int track)
{
    const Rect c = Client();
    TrackRecord* t = TrackOfNumber(track);
    const bool selected = TrackSetContains(gTrackSelection, static_cast<unsigned>(track));
    const SInt16 top = TrackRowTop(track), bottom = static_cast<SInt16>(top + TracksRowHeight() - 1);
    const SInt16* e = gEdges;
    Fill(Rect{top, c.left, bottom, e[9]}, selected ? kSelectedRow : 34, selected ? RGBColor{0xC000, 0xD000, 0xF000} : kWhite);
    Fill(Rect{top, e[9], bottom, ListRight()}, 27, RGBColor{0xE800, 0xE800, 0xE800});
    DrawRowSelection(track);
    UseFont();
    char text[128];
    std::snprintf(text, sizeof text, "%d", track + 1);
    CellText(TrackCellRect(track, kCellNumber), text, kDimText, FlatLook() ? kCentre : kRight, 1);
    // A number without a track keeps its empty, numbered row.
    if (!t) return;
    {
        const Rect strip = TrackCellRect(track, kCellColour);
        const RGBColor colour = TrackDisplayColour(t);
        RGBForeColor(&colour);
        PaintRect(&strip);
        Frame(strip, kFrameColour);
    }
    DrawIndicator(TrackCellRect(track, kCellRecord), (t->flags & kTrackArmed) != 0, kRecordInd);
    // The mute lamp has the opposite sense to its flag: it lights when kTrackAudible is clear.
    DrawIndicator(TrackCellRect(track, kCellMute), !(t->playFlags & kTrackAudible), kMuteInd);
    DrawIndicator(TrackCellRect(track, kCellSolo), (t->playFlags & kTrackSolo) != 0, kSoloInd);
    char name[33];
    TrackName(t, name);
    const bool emphasis = false;
    const bool hidden = (t->playFlags & kTrackSilenced) != 0;
    UseFont(emphasis, IsTrackFrozen(t) || hidden);
    CellText(TrackCellRect(track, kCellName), name, hidden ? kDimText : kListText, kLeft);
    // Back to the plain face, or the cells after the name would inherit its italic.
    UseFont();
    if (t->playFlags & kTrackLooped) {
        const Rect loop = TrackCellRect(track, kCellLoop);
        const Rect mark{static_cast<SInt16>((loop.top + loop.bottom) / 2 - 3), static_cast<SInt16>(loop.left + 1),
                        static_cast<SInt16>((loop.top + loop.bottom) / 2 + 3), static_cast<SInt16>(loop.left + 10)};
        SchemeForeColor(kLoopBox, RGBColor{0x4000, 0x8000, 0x4000});
        FrameOval(&mark);
    }
    TrackLengthText(t, text, sizeof text);
    CellText(TrackCellRect(track, kCellBars), text, kListText, kRight);
    TrackOutputText(t, text, sizeof text);
    CellText(TrackCellRect(track, kCellOutputs), text, kListText, kLeft);
    const Align number = FlatLook() ? kCentre : kRight;
    // Looked up once for the row, because both the Bank and the Pgm cell need it.
    const ProgramNameSet* set = TrackProgramSet(t);
    if (gWidths[kColumnBank] > 0) {
        // The track's program-name set: its abbreviation, else its name.
        if (!set) std::snprintf(text, sizeof text, "--");
        else if (set->abbreviation[0]) std::snprintf(text, sizeof text, "%.*s", set->abbreviation[0], set->abbreviation + 1);
        else std::snprintf(text, sizeof text, "%.*s", set->name[0], set->name + 1);
        CellText(TrackCellRect(track, kCellBank), text, kListText, set ? kLeft : number);
    }
    if (gWidths[kColumnProgram] > 0) {
        // The track's program when it has one of its own (none is kept as 255), by its name in
        // the track's set when the set names it.
        const std::string name = set && t->program < 128 ? ProgramNameOf(set, t->program) : std::string();
        // Programs are stored from 0. They show from 1 unless the track has a set that does not
        // number from 1: program 0 reads "1" without a set and "0" with such a set.
        const int shown = t->program + (set && !(set->options & kSetNumbersFrom1) ? 0 : 1);
        if (t->program >= 128) std::snprintf(text, sizeof text, "--");
        else if (!name.empty()) std::snprintf(text, sizeof text, "%d %s", shown, name.c_str());
        else std::snprintf(text, sizeof text, "%d", shown);
        CellText(TrackCellRect(track, kCellProgram), text, kListText, name.empty() ? number : kLeft);
    }
    if (gWidths[kColumnQuantize] > 0) {
        SignedCellText(SInt16(t->playQuantize), text, sizeof text);
        CellText(TrackCellRect(track, kCellQuantize), text, kListText, number);
    }
    if (gWidths[kColumnTranspose] > 0) {
        SignedCellText(SInt16(t->transpose), text, sizeof text);
        CellText(TrackCellRect(track, kCellTranspose), text, kListText, number);
    }
    if (gWidths[kColumnVelocity] > 0) {
        SignedCellText(SInt16(t->velocityOffset), text, sizeof text);
        CellText(TrackCellRect(track, kCellVelocity), text, kListText, number);
    }
    if (gWidths[kColumnInput] > 0) {
        TrackInputText(t, text, sizeof text);
        CellText(TrackCellRect(track, kCellInput), text, kListText, kLeft, 3);
    }
    if (gWidths[kColumnPlugins] > 0) {
        TrackPluginText(t, text, sizeof text);
        CellText(TrackCellRect(track, kCellPlugins), text, kListText, kLeft);
    }
    if (gWidths[kColumnLevels] > 0) {
        // The cell is drawn as one bar or two, so this has to be settled first.
        SetTrackMeterStereo(track);
        DrawTrackMeterCell(track, true);
    }
    DrawTrackOverview(track, t);
}

void DrawRuler(const Rect& area)
{
    const SectionHeader* s = Section();
    if (!s) return;
    const SInt32 bars = SInt32(UInt32(UInt16(s->barsHigh)) << 16 | UInt16(s->barsLow));
    const SInt32 last = OverviewLastTick();
    Str255 wide;
    CToPString("8888", wide);
    const int labelWidth = StringWidth(wide);
    // Starts full so that the first bar gets its number; after a label it counts the pixels passed
    // since.
    int space = labelWidth;
    const SInt32 firstBar = std::max<SInt32>(0, GetTracksHScroll());
    const SInt32 lastBar = std::max<SInt32>(bars, firstBar + 1);
    // The ruler goes on for up to 64 bars past the section's end, with numbers but without shading
    // or bar lines, and stops earlier at the right side.
    for (SInt32 bar = firstBar; bar < lastBar + 64; ++bar) {
        const SInt32 start = BarToTicks(bar);
        if (start > last) break;
        const SInt16 x = OverviewTickToX(start), x2 = OverviewTickToX(BarToTicks(bar + 1));
        if (bar < lastBar) {
            if (FlatLook() && (bar & 1)) Fill(Rect{area.top, x, area.bottom, x2}, kOverviewHeader, RGBColor{0xD000, 0xD000, 0xD000});
            SchemeForeColor(kColumnRule);
            MoveTo(x, area.top + 2);
            LineTo(x, area.bottom - 1);
        }
        // Labels are thinned out by pixels. With a label width of 30 and bars 12 wide, the space
        // after a label grows 12, 24, 36, so the bars numbered 1, 4, 7 get one.
        if (space >= labelWidth || bar == firstBar) {
            char n[16];
            std::snprintf(n, sizeof n, "%d", static_cast<int>(bar + 1));
            // The box may reach past the bar's own end, since a narrow bar would otherwise have
            // its number cut by CellText.
            CellText(Rect{area.top, x, area.bottom, static_cast<SInt16>(std::max<int>(x2, x + labelWidth))}, n, kRulerText,
                     kLeft, 2);
            space = 0;
        }
        space += x2 - x;
    }
    HLine(area.left, area.right, static_cast<short>(area.bottom - 1), kFrameColour);
}

// The section's markers over the overview, each a flag at its tick with its name up to the next.
void DrawMarkerStrip(const Rect& area)
{
    const UInt32 count = GetMarkerCount();
    if (count == 0 || area.right <= area.left) return;
    Fill(area, 19, RGBColor{0xB000, 0xB000, 0xC000});
    if (FlatLook()) Frame(area, kFrameColour);
    UseFont();
    const SInt32 first = OverviewFirstTick(), last = OverviewLastTick();
    for (UInt32 i = 0; i < count; ++i) {
        SInt32 tick = 0, next = 0;
        UInt8 kind = 0;
        Str255 name;
        if (!GetMarkerInfo(i, &tick, &kind, name)) break;
        // Relies on the markers coming in order of tick: the first past the right side ends the
        // strip.
        if (tick > last) break;
        Str255 unused;
        UInt8 k2 = 0;
        const bool more = i + 1 < count && GetMarkerInfo(i + 1, &next, &k2, unused);
        // Skips a marker whose successor already stands before the visible part. One that began
        // earlier but still applies keeps its name at the left edge, without the flag line.
        if (more && next < first) continue;
        const SInt16 x = std::max<SInt16>(area.left, OverviewTickToX(std::max<SInt32>(1, tick)));
        const SInt16 right = more ? std::min<SInt16>(area.right, OverviewTickToX(next)) : area.right;
        if (tick >= first) VLine(x, static_cast<short>(area.top + 1), static_cast<short>(area.bottom - 1), kFrameColour);
        char text[256];
        PToCString(name, text);
        CellText(Rect{area.top, static_cast<SInt16>(x + 1), area.bottom, right}, text, kRulerText, kLeft, 2);
    }
}

// The outline's pen: diagonal stripes, turned one row every 6 ticks so that the outline moves.
UInt8 gAntsPattern[8] = {0xF0, 0x78, 0x3C, 0x1E, 0x0F, 0x87, 0xC3, 0xE1};
// TickCount value from which the outline may take its next step.
UInt32 gAntsDue = 0;

// The outline of the selection: the selected tracks over the selected time, framed with the
// moving pen (a single point is painted).
void DrawSelectionOutline()
{
    if (gSelectionEnd.tick < gSelectionStart.tick) return;
    // The outline is clipped to the rows that show, so with a longer selection its top or bottom
    // edge lies at the first or last visible row.
    const int first = std::max<int>(FirstVisibleTrack(), gTrackSelection.first);
    const int last = std::min<int>(FirstVisibleTrack() + VisibleTrackRows() - 1, gTrackSelection.last);
    if (last < first || gTrackSelection.last >= kMaxTrackRecords) return;
    const SInt16 left = std::max<SInt16>(gEdges[9], OverviewTickToX(gSelectionStart.tick));
    SInt16 right = std::min<SInt16>(ListRight(), OverviewTickToX(gSelectionEnd.tick));
    if (right <= left) right = static_cast<SInt16>(left + 2);
    const Rect r{static_cast<SInt16>(TrackRowTop(first) - 1), left,
                 static_cast<SInt16>(TrackRowTop(last) + TracksRowHeight() - 1), right};
    SchemeForeColor(25, RGBColor{0x2000, 0x2000, 0x8000});
    if (gSelectionEnd.tick == gSelectionStart.tick) {
        PaintRect(&r);
        return;
    }
    Pattern pen;
    // The striped pen paints both its colours, so each step covers the one before and nothing has
    // to be erased in between.
    std::memcpy(&pen, gAntsPattern, sizeof pen);
    RGBColor back = kWhite, saved;
    GetBackColor(&saved);
    // The stripes between the outline colour and the list's text colour, which every scheme keeps
    // readable on the rows.
    SchemeColor(kListText, &back);
    RGBBackColor(&back);
    PenPat(&pen);
    FrameRect(&r);
    // Resets the pattern; any later frame or line in this port would otherwise come out striped.
    PenNormal();
    RGBBackColor(&saved);
}

// Inverts the pixels, so a second call at the same place removes the line. Calls must therefore
// pair up with gCursorX. A full repaint wipes the lines, and DrawTracksWindow then inverts them
// afresh from that array.
void DrawPlayCursorLine(int track, SInt16 x)
{
    const SInt16 top = TrackRowTop(track);
    const Rect r{top, x, static_cast<SInt16>(top + TracksRowHeight() - 1), static_cast<SInt16>(x + 2)};
    InvertRect(&r);
}

}  // namespace

// Three buttons, 14 wide and 16 apart, end just before the name column's edge: with the edge at
// 178 their left sides are 126, 142 and 158. `which` runs from 0 to 2.
Rect TracksHeaderButton(int which)
{
    EnsureLayout();
    const SInt16 left = static_cast<SInt16>(gEdges[0] - 4 - 3 * 16 + which * 16);
    return Rect{1, left, static_cast<SInt16>(gLineHeight - 1), static_cast<SInt16>(left + 14)};
}

// Up to 90 pixels wide and kept clear of the overview; with narrow columns it can come out empty,
// and then nothing is drawn.
Rect TracksCursorReadout()
{
    EnsureLayout();
    return Rect{1, static_cast<SInt16>(gEdges[0] + 4), static_cast<SInt16>(gLineHeight - 1),
                static_cast<SInt16>(std::min<int>(gEdges[0] + 94, gEdges[9] - 4))};
}

namespace {
// The tick last shown. Below 1 means that the mouse has not been over the overview yet, and the
// box stays blank.
SInt32 gReadoutTick = -1;
}

void DrawTracksCursorReadout()
{
    const Rect r = TracksCursorReadout();
    if (r.right <= r.left) return;
    // Filling first erases the previous text, which matters when TracksWindowIdle redraws only
    // this box.
    Fill(r, kHeaderBack, RGBColor{0xD800, 0xD800, 0xD800});
    if (gReadoutTick < 1) return;
    // Bars, beats and clocks, or the SMPTE time under the SMPTE display, as the Event Editor
    // writes locations.
    UseFont();
    CellText(r, EventLocationText(gReadoutTick).c_str(), kRulerText, kLeft);
}

SInt32 TracksReadoutTick() { return gReadoutTick; }

void InvalidateTracksWindow()
{
    // The background is not erased first, because the repaint fills the whole window itself and
    // erasing would only add flicker.
    if (Window() && Window()->window) InvalidateRect(Window()->window, nullptr, FALSE);
}

// Takes gEdges as they are, without EnsureLayout, so the layout must already be current.
void DrawTracksHeaderBox()
{
    if (!Window() || !Window()->port) return;
    const SInt16 rowsTop = TracksRowsTop(), right = ListRight();
    Fill(Rect{0, 0, rowsTop, gEdges[9]}, kHeaderBack, RGBColor{0xD800, 0xD800, 0xD800});
    Fill(Rect{0, gEdges[9], rowsTop, right}, kOverviewHeader, RGBColor{0xC800, 0xC800, 0xC800});
    // A line along its bottom parts the header from the rows.
    HLine(0, right, static_cast<short>(rowsTop - 1), kFrameColour);
}

void DrawTracksWindow(GrafPtr port)
{
    SetWindowFollower(kTracksKind, FollowTracksWindow, ResetTracksPlayCursors);
    // The order matters: the line height comes first, then the edges, and the scroll range last
    // because it converts the overview's right side to a tick.
    MeasureLine();
    EnsureLayout();
    UpdateOverviewScrollRange();
    Rect all;
    GetPortBounds(port, &all);
    Fill(all, 34);
    const SInt16 rowsTop = TracksRowsTop(), right = ListRight(), bottom = RowsBottom();
    const SInt16* e = gEdges;
    // Header: the first line holds the section's name and, over the overview, the marker strip;
    // the second the column titles and the bar ruler.
    DrawTracksHeaderBox();
    UseFont(true);
    if (gCurrentSection) {
        const SectionCaption caption = CurrentSectionCaption();
        // The caption gets the room between x = 22 and the first header button, and is cut to fit.
        const Rect box{0, 22, gLineHeight, static_cast<SInt16>(TracksHeaderButton(0).left - 2)};
        if (caption.boxed) {
            UseFont(false);
            Str255 t;
            FitText(caption.text.c_str(), box.right - box.left - 8, t);
            const Rect round{static_cast<SInt16>(box.top + 1), box.left,
                             static_cast<SInt16>(box.bottom - 1), static_cast<SInt16>(box.left + StringWidth(t) + 8)};
            SchemeForeColor(kRulerText);
            FrameRoundRect(&round, 5, 5);
            CellText(Rect{box.top, static_cast<SInt16>(box.left + 2), box.bottom, round.right}, caption.text.c_str(),
                     kRulerText, kLeft);
            UseFont(true);
        } else {
            CellText(box, caption.text.c_str(), kRulerText, kLeft);
        }
    }
    // The zoom, cursor quantize and select-all buttons, and the cursor readout.
    for (int b = 0; b < 3; ++b) {
        const Rect r = TracksHeaderButton(b);
        Fill(r, kHeaderBack, RGBColor{0xD800, 0xD800, 0xD800});
        Frame(r, kFrameColour);
        static const char* const kLetters[] = {"Z", "Q", "A"};
        CellText(r, kLetters[b], kRulerText, kCentre, 0);
    }
    DrawTracksCursorReadout();
    // The "Set display columns" button.
    const Rect columnsButton{static_cast<SInt16>(rowsTop - 9), 5, static_cast<SInt16>(rowsTop - 4), 14};
    Frame(columnsButton, kFrameColour);
    const Rect line2{gLineHeight, 0, rowsTop, e[9]};
    static const char* const kTitles[] = {"Name", "Loop", "Outputs", "Bars", "Levels", "Bank", "Pgm", "Q", "T", "V", "InpSel", "Plugs"};
    UseFont(true);
    CellText(Rect{line2.top, 22, line2.bottom, 34}, "R", kRulerText, kLeft, 1);
    CellText(Rect{line2.top, 34, line2.bottom, 46}, "M", kRulerText, kLeft, 1);
    CellText(Rect{line2.top, 46, line2.bottom, 58}, "S", kRulerText, kLeft, 1);
    CellText(Rect{line2.top, kNameLeft, line2.bottom, static_cast<SInt16>(e[0] - 4)}, kTitles[0], kRulerText, kLeft);
    {
        Str255 loop;
        CToPString(kTitles[1], loop);
        // "Loop" is written out only if it fits the narrow column in the current font; otherwise
        // the title is "L".
        CellText(Rect{line2.top, e[0], line2.bottom, static_cast<SInt16>(e[0] + 15)}, StringWidth(loop) <= 13 ? kTitles[1] : "L",
                 kRulerText, kLeft, 0);
    }
    CellText(Rect{line2.top, static_cast<SInt16>(e[0] + 15), line2.bottom, static_cast<SInt16>(e[0] + 38)}, kTitles[3],
             kRulerText, kLeft, 0);
    CellText(Rect{line2.top, static_cast<SInt16>(e[0] + 38), line2.bottom, e[1]}, kTitles[2], kRulerText, kLeft);
    for (int column = kColumnBank; column <= kColumnLevels; ++column) {
        if (gWidths[column] <= 0) continue;
        // Levels is the last of these columns but sits earlier in the title table, so it is picked
        // by itself. The others rely on the titles from "Bank" on following the column order.
        const char* title = column == kColumnLevels ? kTitles[4] : kTitles[5 + column - kColumnBank];
        CellText(Rect{line2.top, e[column - 1], line2.bottom, e[column]}, title, kRulerText, kLeft);
    }
    UseFont();
    DrawRuler(Rect{gLineHeight, e[9], rowsTop, right});
    DrawMarkerStrip(Rect{1, static_cast<SInt16>(e[9] + 1), static_cast<SInt16>(gLineHeight - 1), right});
    // Rows.
    const int first = FirstVisibleTrack(), rows = VisibleTrackRows();
    for (int track = first; track < first + rows; ++track) {
        DrawTrackRow(track);
        // The rule falls in the pixel that the row's height leaves free, so it covers no cell.
        if (track > first) HLine(0, right, static_cast<short>(TrackRowTop(track) - 1), kRowRule);
    }
    const SInt16 rowsBottom = static_cast<SInt16>(TrackRowTop(first + rows) - 1);
    // Column rules.
    const SInt16 rules[] = {22, 34, 46, kNameLeft, static_cast<SInt16>(e[0] + 15), static_cast<SInt16>(e[0] + 38)};
    // Rules up to the name column sit 1 pixel before their x, later ones 4 pixels before it, in
    // the gap after a cell: 22 draws at 21, and with e[0] = 178 the rule for 193 draws at 189.
    for (SInt16 x : rules) VLine(static_cast<short>(x - 4 + (x <= kNameLeft ? 3 : 0)), gLineHeight, rowsBottom, kColumnRule);
    for (int i = 0; i <= 8; ++i)
        if (i == 0 || gWidths[i] > 0 || i == 8) VLine(static_cast<short>(e[i] - 2), gLineHeight, rowsBottom, kColumnRule);
    VLine(e[9], 0, bottom, kFrameColour);
    // Section end marker.
    if (gCurrentSection) {
        const SInt16 x = OverviewTickToX(std::max<SInt32>(1, gCurrentSection->lengthTicks));
        if (x > e[9] && x < right)
            for (int k = 0; k < 8; k += 2) VLine(static_cast<short>(x + k), rowsTop, rowsBottom, kFrameColour);
    }
    // Comes after the rows, whose fills would cover it.
    DrawSelectionOutline();
    // The play cursors come back where they stood.
    for (int track = 0; track < kMaxTrackRecords; ++track)
        if (gCursorX[track] && track >= first && track < first + rows) DrawPlayCursorLine(track, gCursorX[track]);
        else gCursorX[track] = 0;
}

// Moves the play cursors, or pages the overview if the play position has left it. Returns true
// when something on screen changed.
bool FollowTracksWindow()
{
    WindowRecord* w = Window();
    if (!w || !w->window || !w->port || !IsWindowRecordVisible(w) || !gCurrentSection) return false;
    // The engine may be playing another section than the one shown; its position would mean
    // nothing here.
    if (gEnginePlaySection && gEnginePlaySection != gCurrentSection) return false;
    EnsureLayout();
    GrafPtr saved = CurrentPort();
    SetPort(w->port);
    bool moved = false;
    const int first = FirstVisibleTrack(), rows = VisibleTrackRows();
    const SInt16 left = gEdges[9], right = ListRight();
    // A play position outside the overview pages it: its bar comes to the middle.
    if (const SInt32 tick = std::max<SInt32>(1, gCurrentTick.load());
        gTransportRunning && !gFollowDisabled && !gFollowHold && (tick < OverviewFirstTick() || tick > OverviewLastTick())) {
        SInt32 bar = 0, into = 0, lastBar = 0;
        TicksToBarAndRemainder(tick, &bar, &into);
        TicksToBarAndRemainder(std::max<SInt32>(1, OverviewLastTick()), &lastBar, &into);
        const SInt32 shown = std::max<SInt32>(1, lastBar - GetTracksHScroll());
        // With bar 40 playing and 16 bars shown, the overview scrolls to bar 32. Near the start
        // the value stops at 0.
        SetScrollBarValue(w, nullptr, true, std::max<SInt32>(0, bar - shown / 2));
        InvalidateRect(w->window, nullptr, FALSE);
        // The old lines belong to the scroll position just left. Taking them away and clearing the
        // array keeps the coming repaint from inverting them at stale places.
        ResetTracksPlayCursors();
        SetPort(saved);
        return true;
    }
    for (int track = first; track < first + rows; ++track) {
        const TrackRecord* t = TrackOfNumber(track);
        SInt16 x = 0;
        if (t) {
            // A looped track goes round in its own length, so its cursor can stand elsewhere than
            // those of the other rows.
            const SInt32 position = (t->playFlags & kTrackLooped) ? TrackPlayPosition(t, nullptr)
                                                                  : std::max<SInt32>(1, gCurrentTick.load());
            x = OverviewTickToX(position);
            // The line is 2 pixels wide and must fit whole in the overview; otherwise the row has
            // none, which is written as 0.
            if (x < left || x + 2 > right) x = 0;
        }
        if (x == gCursorX[track]) continue;
        // Old line off, new x noted, new line on. An unchanged x was skipped above, since
        // inverting it once more would erase it.
        if (gCursorX[track]) DrawPlayCursorLine(track, gCursorX[track]);
        gCursorX[track] = x;
        if (x) DrawPlayCursorLine(track, x);
        moved = true;
    }
    SetPort(saved);
    return moved;
}

// Removes the lines at the rows' present places, so it belongs before a vertical scroll or a
// change of row height, not after. The array is cleared even without a port.
void ResetTracksPlayCursors()
{
    WindowRecord* w = Window();
    if (w && w->port) {
        GrafPtr saved = CurrentPort();
        SetPort(w->port);
        for (int track = 0; track < kMaxTrackRecords; ++track)
            if (gCursorX[track]) DrawPlayCursorLine(track, gCursorX[track]);
        SetPort(saved);
    }
    std::fill(gCursorX, gCursorX + kMaxTrackRecords, SInt16(0));
}

SInt16 TracksPlayCursorX(int track) { return track >= 0 && track < kMaxTrackRecords ? gCursorX[track] : 0; }

void TracksWindowIdle()
{
    WindowRecord* w = Window();
    if (!w || !w->window || !w->port || !IsWindowRecordVisible(w) || !gCurrentSection) return;
    EnsureLayout();
    GrafPtr saved = CurrentPort();
    // The drawing below goes to the window's port, so the caller's is put back on both ways out,
    // the early one without meters included.
    SetPort(w->port);
    // The cursor readout follows the mouse over the overview.
    POINT m;
    GetCursorPos(&m);
    ScreenToClient(w->window, &m);
    const Rect c = Client();
    if (m.x >= gEdges[9] && m.x < ListRight() && m.y >= 0 && m.y < c.bottom) {
        const SInt32 tick = SnapCursorTick(OverviewXToTick(static_cast<SInt16>(m.x)), gTracksCursorQuantize);
        static bool smpte = false;
        // The display format is compared too, so the readout changes between bars and SMPTE even
        // with the mouse at rest. Once the mouse leaves the overview, the last value stays.
        if (tick != gReadoutTick || smpte != gSmpteDisplay) {
            gReadoutTick = tick;
            smpte = gSmpteDisplay;
            DrawTracksCursorReadout();
            // GDI collects drawing calls in a batch; flushing shows the small change at once.
            GdiFlush();
        }
    }
    // The outline moves.
    if (const UInt32 now = TickCount(); now >= gAntsDue && gSelectionEnd.tick > gSelectionStart.tick) {
        gAntsDue = now + 6;
        // Puts the last row first: F0, 78, ... C3, E1 becomes E1, F0, 78, ... C3, which moves the
        // stripes down by one row. After eight steps the pattern is back where it began.
        std::rotate(gAntsPattern, gAntsPattern + 7, gAntsPattern + 8);
        DrawSelectionOutline();
        GdiFlush();
    }
    if (!MetersEnabled()) {
        SetPort(saved);
        return;
    }
    const int first = FirstVisibleTrack(), rows = VisibleTrackRows();
    // The inputs' peak is taken once a pass, so that every armed track shows it.
    const UInt8 inputPeak = TakeMidiInputPeak();
    for (int track = first; track < first + rows; ++track) {
        // The bars follow the track's audio: two for a stereo one (a change redraws the cell).
        SetTrackMeterStereo(track);
        const MeterLevels levels = TrackMeterLevels(TrackOfNumber(track), inputPeak);
        UpdateTrackMeters(track, levels.left, levels.right);
    }
    SetPort(saved);
    GdiFlush();
}
