/*
 * Shows a track's notes as rows of drums, one for each key in the track's drum map, and edits the
 * rows, their flags, rhythms and drum set. DrumGeometryOfRow describes a pane's layout; drawing,
 * hit testing and clicks take their coordinates from it through DrumRowTop, DrumRowAtY and
 * BoxLeft, so these must agree. Row edits write into the map's bytes, where a row-to-key table and
 * a key-to-row table mirror each other. The drum routines work on gCurrentTrack, which
 * WithCurrentTrack swaps in for the call. Edits that open an undo step read the map from the track
 * again before changing it.
 */
#include "editors/sequence/DrumLane.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "editors/drums/DrumSetEditor.h"
#include "editors/drums/PolyrhythmMenu.h"
#include "editors/drums/DrumSets.h"
#include "editors/drums/NewDrum.h"
#include "editors/drums/Polyrhythms.h"
#include "editors/menu_services.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/DragReadout.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/EditorDrawing.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/RangeEngines.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/SongRefresh.h"
#include "editors/sequence/ValueFieldDrag.h"
#include "notation/framework/NotationBridge.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/Windows.h"
#include "shell/ColorSchemes.h"
#include "shell/DrawingUtilities.h"
#include "shell/EditorPanes.h"
#include "shell/FieldEntry.h"
#include "shell/IntegerMath.h"
#include "shell/PStrings.h"
#include "shell/PlatformUtilities.h"
#include "shell/PopupMenu.h"
#include "shell/ScrollBars.h"
#include "shell/Preferences.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/TrackLoops.h"
#include "songdb/SelectionFilter.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"

// The starting value holds until DrumRowHeightForKind is first called, which measures the font and
// replaces it.
int gDrumRowHeight = 13;
// The selected rows count from 1, with 0 for no selection, while the highlighted row counts from
// 0, with -1 for none. Comparing the two needs the shift by one.
int gFirstSelectedDrumRow = 0, gLastSelectedDrumRow = 0, gHighlightedDrumRow = -1;

namespace {

// A row's header being dragged to another place: the row (0-based, -1 none) and how far the
// pointer has moved it.
int gDraggedDrumRow = -1;
int gDraggedDrumRowOffset = 0;

// Scheme colours of the lane.
constexpr int kHeaderBack = 4, kHeaderText = 24, kFieldFrame = 27, kSetName = 23, kLaneBack = 27, kRowLine = 25,
              kDrumName = 78, kHilitedName = 17, kNoteColour = 46,
              kMutedBox = 55, kSoloBox = 56, kLoopRepeat = 75;
constexpr UInt8 kUndoDrumSetSelect = 40;
constexpr SInt16 kNewSetPrompt = 47;  // "Enter Drum Set name for Save:"

// Looked up by name on first use and kept; -1 means not looked up yet.
short gLaneFont = -1;

// Sets the port's font, size and style, so it has to run before a StringWidth or GetFontInfo whose
// result is meant for the lane. The `::` picks the Toolbox style constants, which the parameters
// hide.
void UseLaneFont(bool bold = false, bool italic = false)
{
    if (gLaneFont < 0) GetFNum(reinterpret_cast<ConstStr255Param>("\x0B" "DejaVu Sans"), &gLaneFont);
    TextFont(gLaneFont);
    TextSize(9);
    TextFace(static_cast<Style>((bold ? ::bold : 0) | (italic ? ::italic : 0)));
}

// The scheme's colour, or a fixed fallback when the scheme has none; numbers without a case get
// mid grey. kFieldFrame has the same number as kLaneBack, so it shares that fallback and cannot
// have a case label of its own.
RGBColor Colour(int n)
{
    RGBColor c{0x8000, 0x8000, 0x8000};
    if (SchemeColor(n, &c)) return c;
    switch (n) {
    case kLaneBack: return RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
    case kHeaderBack: return RGBColor{0xD800, 0xD800, 0xD800};
    case kHeaderText: case kDrumName: case kSetName: return RGBColor{0x2000, 0x2000, 0x2000};
    case kRowLine: return RGBColor{0xD0D0, 0xD0D0, 0xD0D0};
    case kHilitedName: return RGBColor{0xFFFF, 0xF000, 0x9000};
    default: return c;
    }
}

void Fore(int n)
{
    const RGBColor c = Colour(n);
    RGBForeColor(&c);
}

// Takes left, top, right, bottom, while Rect stores top, left, bottom, right. The clamp matters
// for notes far outside the view: an x of 40000 becomes 32000 instead of wrapping to a negative
// 16-bit value.
Rect R(int left, int top, int right, int bottom)
{
    auto s = [](int v) { return static_cast<SInt16>(std::clamp(v, -32000, 32000)); };
    return Rect{s(top), s(left), s(bottom), s(right)};
}

// An empty or inverted rectangle paints nothing and leaves the port's colour as it was.
void Fill(const Rect& r, const RGBColor& c)
{
    if (r.left >= r.right || r.top >= r.bottom) return;
    RGBForeColor(&c);
    PaintRect(&r);
}

void HLine(int left, int right, int y)
{
    MoveTo(static_cast<short>(left), static_cast<short>(y));
    LineTo(static_cast<short>(right), static_cast<short>(y));
}

void DrawTextAt(int x, int y, ConstStr255Param s)
{
    TextMode(srcOr);
    MoveTo(static_cast<short>(x), static_cast<short>(y));
    DrawString(s);
}

// The string cut with an ellipsis to fit `width` pixels.
void Truncated(ConstStr255Param in, int width, Str255 out)
{
    std::memcpy(out, in, in[0] + 1u);
    if (StringWidth(out) <= width) return;
    // Drops one character per pass and measures the rest with two dots added, so "Kick Drum" may
    // become "Kick Dr..". When not even the dots fit, the loop ends with an empty string.
    while (out[0] > 0) {
        --out[0];
        Str255 probe;
        std::memcpy(probe, out, out[0] + 1u);
        probe[++probe[0]] = '.';
        probe[++probe[0]] = '.';
        if (StringWidth(probe) <= width) {
            std::memcpy(out, probe, probe[0] + 1u);
            return;
        }
    }
}

UInt8* Bytes(Handle map) { return DrumBytes(map); }
int RowCount(Handle map) { return DrumMapRowCount(map); }
UInt8& KeyFlags(Handle map, int key) { return Bytes(map)[kDrumMapKeyFlags + key]; }
// A null handle, a handle without a block and a block shorter than the base size all count as no
// map. The accessors above do no such check, so this test has to come first.
bool HasMap(Handle map) { return map && *map && GetHandleSize(map) >= kDrumMapBaseSize; }

// `row` counts from 0 while DrumMapKeyOfRow counts from 1. The expanded flag stays in the map when
// another lane kind shows it, but has an effect on Drum Bars only.
bool RowExpanded(Handle map, const DrumLaneGeometry& g, int row)
{
    if (g.kind != kLaneDrumBars) return false;
    const int key = DrumMapKeyOfRow(map, row + 1);
    return key >= 0 && (KeyFlags(map, key) & kDrumKeyExpanded);
}

// Looks only at keys that have a row, unlike UpdateDrumPlayFlags, which scans all 128 keys.
bool AnySolo(Handle map)
{
    for (int r = 1; r <= RowCount(map); ++r)
        if (KeyFlags(map, DrumMapKeyOfRow(map, r)) & kDrumKeySolo) return true;
    return false;
}

// The box or field a header x falls in, before the solo rule: 1 mute, 0 solo, 4 expand, 5..11
// the fields, kDrumPartName past them.
int RawPartAt(const DrumLaneGeometry& g, int x)
{
    const int box = DrumBoxSize(g);
    int left = 2;
    // Tests one box and then steps past it and the 2-pixel gap after it. The calls below must
    // therefore follow the boxes' order on screen, the same order that BoxLeft counts in.
    auto take = [&](int width) {
        const bool in = x >= left && x < left + width;
        left += width + 2;
        return in;
    };
    if (g.kind == kLaneDrumBars && take(box)) return kDrumPartExpand;
    if (take(box)) return kDrumPartMute;
    if (take(box)) return kDrumPartSolo;
    if (g.kind == kLaneDrumPolyrhythms)
        for (int f = 0; f < 7; ++f)
            if (take(DrumFieldWidth())) return kDrumPartFirstField + f;
    // A press in a gap between boxes, or left of the first one, is no part at all. With two
    // 9-pixel boxes mute covers x 2 to 10, solo 13 to 21, and the name begins at 22.
    return x >= left - 2 ? kDrumPartName : kDrumPartNone;
}

// The left edge of box or field number `index` from the left (0 the first box).
int BoxLeft(const DrumLaneGeometry& g, int index)
{
    const int box = DrumBoxSize(g);
    const int boxes = g.kind == kLaneDrumBars ? 3 : 2;
    // The index may be one past the last box or field, which gives the edge where the name column
    // starts. With three 9-pixel boxes index 2 is at 2 + 2 * 11 = 24 and index 3 at 35.
    if (index < boxes) return 2 + index * (box + 2);
    return 2 + boxes * (box + 2) + (index - boxes) * (DrumFieldWidth() + 2);
}

// The rhythm byte a field shows, and its range.
constexpr int kFieldBytes[6] = {kPolyEvery1, kPolyEvery2, kPolyEvery3, kPolyEvery4, kPolyNumerator, kPolyDenominator};

TrackRecord* PaneTrack(int paneRow) { return RowTrackRecord(paneRow); }
// Null for a row without a track as well as for a map that is missing or too short, so callers
// need to test only the pointer.
Handle PaneMap(int paneRow)
{
    TrackRecord* t = PaneTrack(paneRow);
    Handle map = t ? t->drumMap.get() : nullptr;
    return HasMap(map) ? map : nullptr;
}

// Runs fn with `track` as the current track (the drum routines work on the current track).
template <class F>
void WithCurrentTrack(TrackRecord* track, F&& fn)
{
    TrackRecord* saved = gCurrentTrack;
    gCurrentTrack = track;
    fn();
    // fn runs as a call of its own, so a return inside the caller's lambda still comes back here
    // and the saved track is restored.
    gCurrentTrack = saved;
}

// A set holding just this track, for undo steps that cover a single track. It reads t without a
// test, so callers check for null first.
TrackSet SetOfTrack(const TrackRecord* t)
{
    TrackSet set{};
    TrackSetAdd(set, t->number);
    set.first = set.last = t->number;
    return set;
}

// A plain function without arguments, the form in which DoUndoableTrackEditWithSet is given the
// start of its undo step.
void BeginDrumSetSelectUndo() { BeginUndoTask(kUndoDrumSetSelect); }

// Lays the panes out again after a change of the rows and repaints the window.
void Relayout()
{
    // The width comes first because it sets gLaneAreaLeft, so the layout and the repaint after it
    // find the new value.
    UpdateLaneHeaderWidth();
    LayoutEditorPanes();
    RedrawSequenceWindow();
}

// The strike glyph: a small filled diamond in the 9 x 7 box at (x, top).
void PaintStrike(int x, int top, const RGBColor& colour)
{
    RGBForeColor(&colour);
    // Half-widths of the seven pixel rows around the centre column x + 4: each row is 2 * half + 1
    // pixels wide, that is 3, 5, 7, 9, 7, 5 and 3.
    static const int kHalf[7] = {1, 2, 3, 4, 3, 2, 1};
    for (int i = 0; i < 7; ++i) {
        const Rect r = R(x + 4 - kHalf[i], top + i, x + 4 + kHalf[i] + 1, top + i + 1);
        PaintRect(&r);
    }
}

// A loop repetition's colour: the scheme's loop colour in the flat look, else the strike's own
// colour half-way to the lane's background.
RGBColor LoopRepeatColour(const DrumLaneGeometry& g, const RGBColor& own)
{
    RGBColor c{};
    if (g.flat && SchemeColor(kLoopRepeat, &c)) return c;
    const RGBColor back = Colour(kLaneBack);
    BlendRGBColor(&c, &back, &own, 50);
    return c;
}

// The repetition's strike glyph: the diamond's outline.
void FrameStrike(int x, int top, const RGBColor& colour)
{
    RGBForeColor(&colour);
    static const int kHalf[7] = {1, 2, 3, 4, 3, 2, 1};
    for (int i = 0; i < 7; ++i) {
        const Rect l = R(x + 4 - kHalf[i], top + i, x + 4 - kHalf[i] + 1, top + i + 1);
        const Rect r = R(x + 4 + kHalf[i], top + i, x + 4 + kHalf[i] + 1, top + i + 1);
        PaintRect(&l);
        PaintRect(&r);
    }
    // The top and bottom rows are 3 pixels wide and the loop paints only their two ends; these
    // strips fill the middle pixel and close the outline.
    const Rect cap = R(x + 3, top, x + 6, top + 1), foot = R(x + 3, top + 6, x + 6, top + 7);
    PaintRect(&cap);
    PaintRect(&foot);
}

RGBColor NoteColour(bool selected)
{
    // The block holds two colours of three big-endian 16-bit parts each: the plain note colour at
    // byte 0 and the selected one at byte 6.
    const UInt8* p = gPrefsColourBlock + (selected ? 6 : 0);
    bool empty = true;
    for (int i = 0; i < 12; ++i) empty = empty && gPrefsColourBlock[i] == 0;
    // Only twelve zero bytes count as "no colours set". A black for one of the two is therefore
    // kept as long as the other is not black too.
    if (empty) return selected ? RGBColor{0xFFFF, 0x3000, 0x3000} : Colour(kNoteColour);
    return RGBColor{static_cast<UInt16>(p[0] << 8 | p[1]), static_cast<UInt16>(p[2] << 8 | p[3]),
                    static_cast<UInt16>(p[4] << 8 | p[5])};
}

// Walks the notes of a track: fn(event, offset) for each note event.
template <class F>
void ForEachNote(TrackRecord* t, F&& fn)
{
    // fn returns false to stop the walk. The event pointer it gets points into the track's block,
    // so fn must not do anything that resizes or moves that block.
    Handle h = t ? t->events.get() : nullptr;
    if (!h || !*h) return;
    const Size size = GetHandleSize(h);
    for (Size at = 0; at + kEndMarkerSize <= size;) {
        const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
        // An event with tick 0 ends the list, so the walk stops there even if the block is longer.
        if (UInt32(e->tick) == 0) break;
        const UInt32 step = EventSize(e);
        // A step of 0 would loop forever, and an event running past the block's end would be read
        // from outside it; both end the walk.
        if (step == 0 || at + static_cast<Size>(step) > size) break;
        if ((e->status & 0xF0) == 0x90 && !fn(e, at)) return;
        at += step;
    }
}

}  // namespace

// --- Geometry --------------------------------------------------------------------------------

void RecomputeDrumRowHeight()
{
    // The font must be selected before it is measured. An ascent of 9 and a descent of 3 give rows
    // of 12 pixels, or 15 in the newer look, and a tiny font still gets 8.
    UseLaneFont();
    FontInfo fi{};
    GetFontInfo(&fi);
    gDrumRowHeight = std::max(8, fi.ascent + fi.descent + (gSchemeNewerLook ? 3 : 0));
}

int DrumRowHeightForKind(UInt8 kind)
{
    // The static's initialiser runs once, on the first call. After a later change of font or look
    // the height stays as it was until RecomputeDrumRowHeight is called again.
    static const bool kMeasured = [] {
        RecomputeDrumRowHeight();
        return true;
    }();
    (void)kMeasured;
    if (kind != kLaneDrumPolyrhythms) return gDrumRowHeight;
    // Polyrhythm rows count the 3 pixels in either look and hold the 16-pixel fields.
    return std::max(gDrumRowHeight + (gSchemeNewerLook ? 0 : 3), 18);
}

bool ShowsDrumRows(int paneRow)
{
    // The index is checked before PaneKind and PaneMap use it, so any row number may be passed.
    return paneRow >= 0 && paneRow < gLaneRowCount && IsDrumLaneKind(PaneKind(paneRow)) && PaneMap(paneRow);
}

DrumLaneGeometry DrumGeometryOfRow(int paneRow)
{
    DrumLaneGeometry g;
    g.top = RowLaneRect(paneRow).top;
    g.kind = PaneKind(paneRow);
    g.flat = gSchemeNewerLook;
    g.rowHeight = DrumRowHeightForKind(g.kind);
    // The pane's scroll bar counts rows on a drum lane: the lane shows the rows from that one on.
    if (Handle map = PaneMap(paneRow); map && (PaneRow(paneRow)[kPaneFlags] & kPaneKeepsScroll)) {
        const SInt32 value = GetScrollBarValue(gGraphicEditorWindow, PaneScrollBar(paneRow), false);
        // At least the last row stays in view however far the bar is scrolled, and an empty map
        // gives row 0.
        const int first = std::clamp<int>(value, 0, std::max(0, RowCount(map) - 1));
        // Scrolling moves the lane's top up, so every position computed from this geometry, for
        // drawing and for clicks alike, shifts together with the title line. Taking the difference
        // of two row tops counts expanded rows at their full height: three plain rows of 13 pixels
        // move it by 39.
        g.top -= DrumRowTop(map, g, first) - DrumRowTop(map, g, 0);
    }
    return g;
}

int DrumTitleHeight(const DrumLaneGeometry& g) { return g.rowHeight + (g.flat ? 9 : 0); }

// `row` counts from 0, and the row count itself is allowed: it gives the place just below the last
// row. With top 0, height 13, the older look and row 0 expanded, row 2 starts at 1 + 13 + 26 + 39
// = 79.
int DrumRowTop(Handle map, const DrumLaneGeometry& g, int row)
{
    int y = g.top + 1 + DrumTitleHeight(g) + g.rowHeight * row;
    if (HasMap(map))
        for (int r = 0; r < row && r < RowCount(map); ++r)
            if (RowExpanded(map, g, r)) y += 3 * g.rowHeight;
    return y;
}

int DrumRowHeight(Handle map, const DrumLaneGeometry& g, int row)
{
    // Must match DrumRowTop, which adds three more row heights for an expanded row above;
    // otherwise rows would overlap or leave gaps.
    return HasMap(map) && RowExpanded(map, g, row) ? 4 * g.rowHeight : g.rowHeight;
}

// The result counts from 1, with 0 for the title line and anything above it.
int DrumRowAtY(Handle map, const DrumLaneGeometry& g, int y)
{
    const int first = g.top + 1 + DrumTitleHeight(g);
    if (y < first || g.rowHeight <= 0) return 0;
    // Rows of equal height need no walk, but the result can lie past the last row, so callers
    // compare it with the row count. With the first row at 14 and height 13, y = 40 is row 3.
    if (g.kind != kLaneDrumBars) return 1 + (y - first) / g.rowHeight;
    const int count = HasMap(map) ? RowCount(map) : 0;
    for (int r = 0, top = first; r < count; ++r) {
        top += DrumRowHeight(map, g, r);
        if (y < top) return r + 1;
    }
    return kBelowDrumRows;
}

int DrumBoxSize(const DrumLaneGeometry& g)
{
    // In the flat look the box follows the row height; otherwise Polyrhythms rows get bigger
    // boxes, as high as their number fields are at least wide.
    if (g.flat) return g.rowHeight - 2;
    return g.kind == kLaneDrumPolyrhythms ? 16 : 9;
}

int DrumFieldWidth()
{
    // Measuring leaves the plain lane font selected in the port. A caller that wants bold or
    // italic has to set it after this call, and after BoxLeft or DrumNameLeft, which can come
    // here.
    UseLaneFont();
    return std::max(16, StringWidth(reinterpret_cast<ConstStr255Param>("\x02" "88")) + 4);
}

int DrumNameLeft(const DrumLaneGeometry& g)
{
    // The number of boxes and fields is also the index one past the last of them, which BoxLeft
    // turns into the edge the name starts from.
    const int boxes = (g.kind == kLaneDrumBars ? 3 : 2) + (g.kind == kLaneDrumPolyrhythms ? 7 : 0);
    return BoxLeft(g, boxes) + 2;
}

int DrumNameColumnWidth(Handle map, const DrumLaneGeometry& g)
{
    // The name column is never narrower than 60 pixels, which is also what a pane without a map
    // gets.
    int widest = 60;
    if (HasMap(map)) {
        UseLaneFont();
        for (int r = 1; r <= RowCount(map); ++r) {
            Str255 name{};
            GetDrumRowName(map, DrumMapKeyOfRow(map, r), name);
            widest = std::max(widest, static_cast<int>(StringWidth(name)));
        }
    }
    return DrumNameLeft(g) + widest + 2;
}

// --- Header clicks and play flags --------------------------------------------------------------

void UpdateDrumPlayFlags(TrackRecord* track, Handle map)
{
    if (!HasMap(map)) return;
    bool solo = false;
    // A solo counts wherever it is set, on keys without a row too, and it has to be known before
    // the second loop can decide about any single key.
    for (int k = 0; k < 128; ++k) solo = solo || (KeyFlags(map, k) & kDrumKeySolo);
    bool silent = false;
    for (int k = 0; k < 128; ++k) {
        UInt8& f = KeyFlags(map, k);
        // A key plays unless it is muted, and once any key is soloed only soloed keys play. With a
        // solo on key 38, key 36 goes silent without being muted; a key with both flags stays
        // silent.
        const bool plays = !(f & kDrumKeyMute) && (!solo || (f & kDrumKeySolo));
        f = static_cast<UInt8>(plays ? f | kDrumKeyPlays : f & ~kDrumKeyPlays);
        silent = silent || !plays;
    }
    // The track's flag tells whether the map silences any key at all; it is cleared again when
    // every key plays. A null track updates the map only.
    if (track) track->flags = static_cast<UInt8>(silent ? track->flags | kTrackDrumMap : track->flags & ~kTrackDrumMap);
}

// `row` counts from 0. Without `press` it only reports the part under x and changes nothing, which
// lets a caller choose what to do first.
int DrumRowHeaderClick(TrackRecord* track, Handle map, const DrumLaneGeometry& g, int row, int x, bool press,
                       bool option)
{
    if (!HasMap(map) || row < 0 || row >= RowCount(map)) return kDrumPartNone;
    int part = RawPartAt(g, x);
    // While any row is soloed, the mute box works as a solo box, so a press there adds or removes
    // a solo.
    if (part == kDrumPartMute && AnySolo(map)) part = kDrumPartSolo;
    if (!press || (part != kDrumPartSolo && part != kDrumPartMute && part != kDrumPartExpand)) return part;
    const int key = DrumMapKeyOfRow(map, row + 1);
    UInt8& flags = KeyFlags(map, key);
    // A press on solo clears the row's mute whether the solo goes on or off, since a muted key
    // would stay silent even when soloed.
    if (part == kDrumPartSolo) flags &= static_cast<UInt8>(~kDrumKeyMute);
    if (!option || part != kDrumPartSolo) {
        // The part's number is also its bit number in the key's flags: solo 0, mute 1, expand 4. A
        // press on mute thus flips 1 << 1 = 2.
        flags ^= static_cast<UInt8>(1u << part);
        if (part == kDrumPartExpand) {
            // With Option all rows take the state the pressed row has just changed to, so a mixed
            // set of rows becomes uniform.
            if (option) {
                const bool expanded = flags & kDrumKeyExpanded;
                for (int r = 1; r <= RowCount(map); ++r) {
                    UInt8& f = KeyFlags(map, DrumMapKeyOfRow(map, r));
                    f = static_cast<UInt8>(expanded ? f | kDrumKeyExpanded : f & ~kDrumKeyExpanded);
                }
            }
            // Expanding changes only the look of rows, so the play flags need no update.
            return part;
        }
    } else {
        // Option on solo ends all solos, those on keys without a row included, instead of flipping
        // the one pressed.
        for (int k = 0; k < 128; ++k) KeyFlags(map, k) &= static_cast<UInt8>(~kDrumKeySolo);
    }
    UpdateDrumPlayFlags(track, map);
    return part;
}

// Counts the thresholds above the velocity, so 0 is the loudest segment and 5 the quietest. With
// the default thresholds a velocity of 90 lies below 122 and 100: segment 2.
int DrumStrikeSegment(Handle map, int velocity)
{
    static const UInt8 kDefault[5] = {122, 100, 78, 56, 34};
    const UInt8* t = HasMap(map) ? Bytes(map) + kDrumMapThresholds : kDefault;
    int segment = 0;
    for (int i = 0; i < 5; ++i)
        if (t[i] > velocity) ++segment;
    return std::min(segment, 5);
}

RGBColor DrumStrikeColour(int segment)
{
    static const RGBColor kColours[6] = {{0xFFFF, 0x4000, 0x4000}, {0xFFFF, 0, 0}, {0xBBBB, 0, 0},
                                         {0x7777, 0, 0},           {0x3333, 0, 0}, {0, 0, 0}};
    return kColours[std::clamp(segment, 0, 5)];
}

RGBColor DrumStrikeDrawColour(Handle map, int velocity, bool selected)
{
    RGBColor c = DrumStrikeColour(DrumStrikeSegment(map, velocity));
    // The strike colours run from red to black, so swapping red and blue gives a selected strike
    // the same shade in blue.
    if (selected) std::swap(c.red, c.blue);
    // The colours darken toward black as the velocity falls, made for a light lane; on a dark
    // one they are lightened so that quiet strikes stay visible.
    const RGBColor back = Colour(kLaneBack);
    if (IsDarkColor(&back)) {
        const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
        RGBColor lighter;
        BlendRGBColor(&lighter, &c, &white, 40);
        c = lighter;
    }
    return c;
}

// --- Row edits -------------------------------------------------------------------------------

namespace {

// Makes the key-to-row table again from the row-to-key table. It is cleared first because 0 stands
// for "no row", which is also why rows count from 1 here. The mask keeps the index within the 128
// entries.
void RebuildKeyRows(Handle map)
{
    UInt8* m = Bytes(map);
    std::memset(m + kDrumMapKeyRows, 0, 128);
    for (int r = 1; r <= m[kDrumMapRowCount]; ++r) m[kDrumMapKeyRows + (m[kDrumMapRowKeys + r] & 0x7F)] = static_cast<UInt8>(r);
}

void MarkEdited(Handle map) { Bytes(map)[kDrumMapFlags] |= kDrumMapEdited; }

}  // namespace

// Both rows count from 1, and a target past the end means the last row. Returns false, with the
// map unchanged, when there is nothing to move.
bool MoveDrumRow(Handle map, int from, int to)
{
    if (!HasMap(map)) return false;
    const int count = RowCount(map);
    to = std::min(to, count);
    if (from < 1 || from > count || to < 1 || to == from) return false;
    UInt8* m = Bytes(map);
    UInt8 settings[kPolyRecordSize];
    const UInt8 key = m[kDrumMapRowKeys + from];
    // The key and the rhythm are copied out first because the shifts below overwrite the row's old
    // place.
    std::memcpy(settings, PolyrhythmOf(map, from - 1), kPolyRecordSize);
    // Rows are 1-based in the key table and 0-based in the rhythm table.
    if (from < to) {
        // The rows between slide one place up the list to close the gap: moving 2 to 4 puts the
        // keys of rows 3 and 4 into rows 2 and 3 and frees row 4.
        std::memmove(m + kDrumMapRowKeys + from, m + kDrumMapRowKeys + from + 1, static_cast<size_t>(to - from));
        std::memmove(PolyrhythmOf(map, from - 1), PolyrhythmOf(map, from), static_cast<size_t>((to - from) * kPolyRecordSize));
    } else {
        // The other way round the rows from `to` to `from` - 1 slide one place down. The blocks
        // overlap in both cases, which needs memmove rather than memcpy.
        std::memmove(m + kDrumMapRowKeys + to + 1, m + kDrumMapRowKeys + to, static_cast<size_t>(from - to));
        std::memmove(PolyrhythmOf(map, to), PolyrhythmOf(map, to - 1), static_cast<size_t>((from - to) * kPolyRecordSize));
    }
    m[kDrumMapRowKeys + to] = key;
    std::memcpy(PolyrhythmOf(map, to - 1), settings, kPolyRecordSize);
    // Every row between the two places has a new number, so the whole key-to-row table is rebuilt
    // rather than two entries changed.
    RebuildKeyRows(map);
    MarkEdited(map);
    return true;
}

// Fails without a change when the key is out of range or already has a row, or when the map is
// full. The test for an existing row keeps each key to one row, which the key-to-row table depends
// on.
bool AddDrumRow(Handle map, int key, Handle set)
{
    if (!HasMap(map) || key < 0 || key > 127 || DrumMapRowOfKey(map, key) != 0 || RowCount(map) >= kMaxDrumRows)
        return false;
    UInt8* m = Bytes(map);
    MarkEdited(map);
    // The raised count is itself the new row's 1-based number, so the row goes to the end of the
    // list.
    const UInt8 row = ++m[kDrumMapRowCount];
    m[kDrumMapRowKeys + row] = static_cast<UInt8>(key);
    m[kDrumMapKeyRows + key] = row;
    // Once the rhythms are set up only the new row gets a default, which leaves the other rows'
    // settings alone. The rhythm table counts from 0, hence row - 1.
    if (PolyrhythmsInitialised(map))
        DefaultPolyrhythm(set, map, row - 1);
    else
        InitAllPolyrhythms(map);
    return true;
}

void AddDrumRow(UInt8 key)
{
    Handle map = gCurrentTrack ? gCurrentTrack->drumMap.get() : nullptr;
    // A key that already has a row is turned away here, before the drum set is looked up.
    if (!HasMap(map) || DrumMapRowOfKey(map, key & 0x7F) != 0) return;
    AddDrumRow(map, key & 0x7F, GetTrackDrumSet());
}

// The row keeps its place and its rhythm and changes only its key. Mute, solo and the other key
// flags are stored by key, so the row now shows those of newKey.
bool MoveDrumRowToKey(Handle map, int row, int newKey)
{
    if (!HasMap(map) || row < 1 || row > RowCount(map) || newKey < 0 || newKey > 127) return false;
    // Refuses a key that has a row, its own included; two rows on one key could not both be in the
    // key-to-row table.
    if (DrumMapRowOfKey(map, newKey) != 0) return false;
    UInt8* m = Bytes(map);
    const int oldKey = m[kDrumMapRowKeys + row];
    m[kDrumMapKeyRows + oldKey] = 0;
    m[kDrumMapKeyRows + newKey] = static_cast<UInt8>(row);
    m[kDrumMapRowKeys + row] = static_cast<UInt8>(newKey);
    MarkEdited(map);
    return true;
}

// The rows count from 1 and both ends are included. The edited flag is set and selection by key is
// switched off even if the range holds no existing row.
void DeleteDrumRows(Handle map, int first, int last)
{
    if (!HasMap(map)) return;
    UInt8* m = Bytes(map);
    m[kDrumMapFlags] = static_cast<UInt8>((m[kDrumMapFlags] & ~kDrumMapSelectByKey) | kDrumMapEdited);
    first = std::max(first, 1);
    // Goes from the last row up, so a deletion never changes the number of a row still to be
    // deleted.
    for (int r = last; r >= first && m[kDrumMapRowCount] > 0; --r) {
        const int count = m[kDrumMapRowCount];
        if (r > count) continue;
        KeyFlags(map, m[kDrumMapRowKeys + r]) &= static_cast<UInt8>(~kDrumKeySelected);
        std::memmove(m + kDrumMapRowKeys + r, m + kDrumMapRowKeys + r + 1, static_cast<size_t>(count - r));
        std::memmove(PolyrhythmOf(map, r - 1), PolyrhythmOf(map, r), static_cast<size_t>((count - r) * kPolyRecordSize));
        // After the shift the last entry exists twice; clearing the old copy leaves no stale
        // rhythm behind the new end.
        std::memset(PolyrhythmOf(map, count - 1), 0, kPolyRecordSize);
        m[kDrumMapRowKeys + count] = 0;
        --m[kDrumMapRowCount];
    }
    // One rebuild after the loop is enough, because the loop reads only the row-to-key table.
    RebuildKeyRows(map);
}

// Changes the key bytes in place; ticks, sizes and the order of the events stay the same. Returns
// true if at least one note got another key, so an identity table gives false.
bool RemapTrackNotes(TrackRecord* track, const UInt8 remap[128])
{
    Handle h = track ? track->events.get() : nullptr;
    if (!h || !*h) return false;
    bool changed = false;
    const Size size = GetHandleSize(h);
    for (Size at = 0; at + kEndMarkerSize <= size;) {
        auto* e = reinterpret_cast<SeqEvent*>(*h + at);
        if (UInt32(e->tick) == 0) break;
        const UInt32 step = EventSize(e);
        if (step == 0 || at + static_cast<Size>(step) > size) break;
        if ((e->status & 0xF0) == 0x90) {
            const UInt8 key = e->data[0] & 0x7F;
            const UInt8 to = remap[key] & 0x7F;
            if (to != key) {
                // Only the lower seven bits hold the key; the top bit is carried over unchanged.
                e->data[0] = static_cast<UInt8>((e->data[0] & 0x80) | to);
                changed = true;
            }
        }
        at += step;
    }
    return changed;
}

void DeleteSelectedDrumRowsAfterClear()
{
    const int paneRow = gCurrentLaneRow;
    if (!ShowsDrumRows(paneRow) || IsSelectionFilterOn()) return;
    TrackRecord* t = PaneTrack(paneRow);
    Handle map = PaneMap(paneRow);
    if (!t || !map) return;
    const SInt32 length = SInt32(t->lengthTicks);
    // Rows go only when the time selection covers the whole track. For a length of 1921 a
    // selection from 1 to 1921 passes, while one starting at 481 leaves all rows in place.
    if (SInt32(gSelectionStart.tick) > 1 || SInt32(gSelectionEnd.tick) < length) return;
    int first = gFirstSelectedDrumRow, last = gLastSelectedDrumRow;
    if (DrumBytes(map)[kDrumMapFlags] & kDrumMapSelectByKey) {
        // Rows marked by their keys: each goes, from the last up.
        for (int r = RowCount(map); r >= 1; --r)
            if (KeyFlags(map, DrumMapKeyOfRow(map, r)) & kDrumKeySelected) DeleteDrumRows(map, r, r);
    } else if (first > 0 && last >= first) {
        DeleteDrumRows(map, first, last);
    } else {
        return;
    }
    // The rows with these numbers are gone or others have moved into their places, so the
    // selection is dropped before the lanes are laid out.
    gFirstSelectedDrumRow = gLastSelectedDrumRow = 0;
    Relayout();
}

// --- The lane in the window ------------------------------------------------------------------

bool PrepareDrumLane(int paneRow)
{
    TrackRecord* t = PaneTrack(paneRow);
    // Notes shown as drums: a MIDI track, whether it plays a device or a plug-in instrument.
    if (!t || (t->kind != 0 && t->kind != 3)) return false;
    if (!HasMap(t->drumMap.get())) {
        const UInt8 kind = PaneKind(paneRow);
        const UInt8 savedKind = gCurrentLaneKind;
        // UpdateTrackDrumMap runs with the pane's own kind as the current lane kind; a pane that
        // does not show drums yet stands in as a strikes lane. The old kind is put back right
        // after.
        gCurrentLaneKind = IsDrumLaneKind(kind) ? kind : UInt8(kLaneDrumStrikes);
        WithCurrentTrack(t, [] { UpdateTrackDrumMap(); });
        gCurrentLaneKind = savedKind;
    }
    // Building the map can leave the track without one, so it is tested again before the pane is
    // changed.
    if (!HasMap(t->drumMap.get())) return false;
    // The scroll bar stops following the track's key row and starts at the first drum row.
    UInt8* pane = PaneRow(paneRow);
    // Only the first call switches the bar over to counting rows; preparing a lane that already
    // shows drums keeps its scroll position. DrumGeometryOfRow reads the bar's value as a row only
    // while this flag is set.
    if (!(pane[kPaneFlags] & kPaneKeepsScroll)) {
        pane[kPaneFlags] |= kPaneKeepsScroll;
        if (HWND bar = PaneScrollBar(paneRow); bar && gGraphicEditorWindow) SetScrollBarValue(gGraphicEditorWindow, bar, false, 0);
    }
    return true;
}

void LeaveDrumLane(int paneRow)
{
    if (paneRow < 0 || paneRow >= gLaneRowCount) return;
    UInt8* pane = PaneRow(paneRow);
    // Without the flag the pane's scroll bar was never taken over, so there is nothing to give
    // back.
    if (!(pane[kPaneFlags] & kPaneKeepsScroll)) return;
    pane[kPaneFlags] &= static_cast<UInt8>(~kPaneKeepsScroll);
    if (paneRow == gCurrentLaneRow) SyncPaneScrollToTrack();
}

void UpdateLaneHeaderWidth()
{
    std::vector<RowNeed> needs;
    for (int i = 0; i < gLaneRowCount; ++i) {
        RowNeed need;
        need.kind = PaneKind(i);
        if (IsDrumLaneKind(need.kind)) {
            // Only the kind, the look and the row height are filled in: the width of the name
            // column does not depend on where the lane lies.
            DrumLaneGeometry g;
            g.kind = need.kind;
            g.flat = gSchemeNewerLook;
            g.rowHeight = DrumRowHeightForKind(g.kind);
            need.drumNameWidth = DrumNameColumnWidth(PaneMap(i), g);
        }
        needs.push_back(need);
    }
    // All rows share one header width, so a long drum name in one pane moves the left edge of
    // every lane.
    gLaneAreaLeft = ComputeRowHeaderWidth(needs);
}

SInt32 DrumBarGridLength()
{
    ConductorState m{};
    // The metre at the window's left edge sets the grid for the whole view. Without a section the
    // beat falls back to gPPQ.
    if (gCurrentSection) GetConductorStateAtIn(std::max<SInt32>(1, gEditorOriginTick), gCurrentSection, &m);
    const SInt32 beat = m.ticksPerBeat ? static_cast<SInt32>(m.ticksPerBeat) : std::max<SInt32>(1, gPPQ);
    // The lane grid's subdivision: sixteenths, halved while a step is wider than 40 pixels, an
    // eighth below 8 pixels, the beat when zoomed far out.
    SInt32 c = std::max<SInt32>(1, beat / 4);
    // The width of one step in pixels, measured at the left edge. With 480 ticks per beat and a
    // step of 120 ticks drawn 100 pixels wide, the loop goes to 50 and 60 ticks, then 25 and 30,
    // and stops at a sixteenth of the beat.
    int d = TickToViewX(gEditorOriginTick + c) - gLaneAreaLeft;
    while (d > 40 && c > beat / 16 && c > 1) {
        d /= 2;
        c /= 2;
    }
    if (d <= 8) c = std::max<SInt32>(1, beat / 2);
    // A last test by zoom level can override the steps above: at level 4 a step of 60 gives 60 >>
    // 4 = 3, below 8, and the grid becomes the whole beat.
    if (gEditorZoomLevel >= 0 && (c >> gEditorZoomLevel) < 8) c = beat;
    return std::max<SInt32>(1, c);
}

namespace {

// A note's strike rectangle as if it lay at `tick` (a loop repetition lies later than the note).
Rect StrikeRectAt(int paneRow, const SeqEvent* e, SInt32 tick)
{
    Handle map = PaneMap(paneRow);
    const DrumLaneGeometry g = DrumGeometryOfRow(paneRow);
    const int row = DrumMapRowOfKey(map, e->data[0] & 0x7F) - 1;
    // The row lookup gives 0 for a key without a row, so -1 here; the empty rectangle makes
    // callers treat the note as not shown.
    if (!map || row < 0) return Rect{0, 0, 0, 0};
    const int top = DrumRowTop(map, g, row);
    const int x = TickToViewX(tick);
    if (g.kind != kLaneDrumBars) {
        // The diamond's centre column falls on x + 1. A plain row of 13 pixels puts the glyph 3
        // pixels below the row's top.
        const int glyphTop = top + (g.rowHeight - 6) / 2;
        return R(x - 3, glyphTop, x + 6, glyphTop + 8);
    }
    const SInt32 grid = DrumBarGridLength();
    SInt32 bars = 0, into = 0;
    TicksToBarAndRemainder(tick, &bars, &into);
    // Drum Bars fill a whole grid cell: the position within the bar is rounded down to the grid,
    // so a note 250 ticks into the bar on a 120-tick grid starts its box at 240. Counting from the
    // bar keeps the cells aligned after a change of metre.
    const SInt32 start = BarBeatTickToTicks(bars, 0, into / grid * grid);
    const int height = DrumRowHeight(map, g, row);
    int barTop = top;
    // In an expanded row the bar's height shows the velocity: in 52 pixels velocity 127 reaches
    // the row's top and 0 leaves one pixel at the bottom. DrumBarVelocityAtY reverses this, so the
    // two must change together.
    if (RowExpanded(map, g, row)) barTop = top + height - 1 - MulDivRound(height - 1, e->data[1] & 0x7F, 127);
    // The pixel left free at the start separates neighbouring cells, and the minimum keeps a cell
    // 2 pixels wide when zoomed far out.
    return R(TickToViewX(start) + 1, barTop, std::max(TickToViewX(start + grid), TickToViewX(start) + 3), top + height);
}

}  // namespace

Rect DrumStrikeRectInRow(int paneRow, const SeqEvent* e) { return StrikeRectAt(paneRow, e, SInt32(e->tick)); }

// Returns false when the pane has no track or no drum map, so nothing is drawn as drums. The row
// lines go down first, then the track's own notes and last the loop repetitions.
bool DrawDrumLane(int paneRow, const Rect& lane)
{
    TrackRecord* t = PaneTrack(paneRow);
    Handle map = PaneMap(paneRow);
    if (!t || !map) return false;
    const DrumLaneGeometry g = DrumGeometryOfRow(paneRow);
    const int count = RowCount(map);
    // Row lines: under the title line and each row (every H down the lane but on Drum Bars).
    Fore(kRowLine);
    const int first = DrumRowTop(map, g, 0);
    HLine(lane.left, lane.right - 1, first - 1);
    if (g.kind == kLaneDrumBars) {
        for (int r = 0; r < count; ++r) {
            const int bottom = DrumRowTop(map, g, r) + DrumRowHeight(map, g, r) - 1;
            if (bottom >= lane.bottom) break;
            HLine(lane.left, lane.right - 1, bottom);
        }
    } else {
        for (int y = first + g.rowHeight - 1; y < lane.bottom; y += g.rowHeight) HLine(lane.left, lane.right - 1, y);
    }
    // The strikes; a note whose key has no row yet gets one first.
    bool missing = false;
    // Stops at the first note whose key has no row; one is enough to need an update of the map.
    ForEachNote(t, [&](const SeqEvent* e, Size) {
        missing = DrumMapRowOfKey(map, e->data[0] & 0x7F) == 0;
        return !missing;
    });
    if (missing) {
        WithCurrentTrack(t, [] { UpdateTrackDrumMap(); });
        // The map is read from the track again because the update may have put another handle in
        // its place.
        map = PaneMap(paneRow);
        if (!map) return false;
    }
    const SInt32 leftTick = gEditorOriginTick;
    const SInt32 length = SInt32(t->lengthTicks);
    const RGBColor back = Colour(kLaneBack);
    const bool byVelocity = DrumStrikesColouredByVelocity();
    // The strike at `tick` (the note's own, or a loop repetition's, drawn paler and never as
    // selected); false once the lane's right edge is passed.
    const auto drawAt = [&](const SeqEvent* e, SInt32 tick, bool repeat) {
        const int x = TickToViewX(tick);
        // Returning false ends the walk, which relies on the notes being in order of time: once
        // one lies past the right edge, the later ones do too.
        if (x >= lane.right) return false;
        const Rect r = StrikeRectAt(paneRow, e, tick);
        // A strike outside the view is skipped, but true keeps the walk going, since later notes
        // may still be visible.
        if (r.right <= lane.left || tick < leftTick - DrumBarGridLength() || r.top >= lane.bottom || r.bottom <= lane.top)
            return true;
        // A note at or past the track's end is not shown as selected even if its flag is set.
        const bool selected = !repeat && (e->flags & kEventSelected) && !(length > 1 && tick >= length);
        const int velocity = e->data[1] & 0x7F;
        if (g.kind == kLaneDrumBars) {
            RGBColor c = repeat ? LoopRepeatColour(g, NoteColour(false)) : NoteColour(selected);
            const int row = DrumMapRowOfKey(map, e->data[0] & 0x7F) - 1;
            // In a row of normal height the velocity shows as strength of colour: velocity 64
            // takes 10 + 45 = 55 percent of the note's colour over the lane's background. An
            // expanded row shows it by height and keeps the full colour.
            if (!RowExpanded(map, g, row) && velocity < 127) {
                RGBColor blended;
                BlendRGBColor(&blended, &back, &c, 10 + MulDivRound(velocity, 90, 127));
                c = blended;
            }
            Fill(r, c);
        } else {
            // By velocity, or (the preferences' choice) in the note colour.
            const RGBColor own = byVelocity ? DrumStrikeDrawColour(map, velocity, selected) : NoteColour(selected);
            if (repeat)
                FrameStrike(r.left, r.top, LoopRepeatColour(g, own));
            else
                PaintStrike(r.left, r.top, own);
        }
        return true;
    };
    // A looped track with loop records plays each region again from its end to its end of
    // repetitions, and its own notes there are not heard: they are not shown. An endless loop
    // shows no repetition and nothing after its end.
    UInt32 loopCount = 0;
    LoopList* loops = (t->playFlags & kTrackLooped) ? TrackLoops(t, &loopCount) : nullptr;
    if (!loops) loopCount = 0;
    const auto hidden = [&](SInt32 tick) {
        for (UInt32 i = 0; i < loopCount; ++i) {
            const LoopRecord* r = LoopAt(loops, i);
            // The end tick of the region is already covered and the end of the repetitions is not,
            // so a note exactly there is drawn again.
            if (SInt32(r->count) != 1 && tick >= SInt32(r->end) && tick < SInt32(r->repetitionsEnd)) return true;
        }
        return false;
    };
    ForEachNote(t, [&](const SeqEvent* e, Size) {
        const SInt32 tick = SInt32(e->tick);
        // A hidden note gives true and the walk goes on, because notes after the repetitions are
        // visible again.
        return (loopCount && hidden(tick)) || drawAt(e, tick, false);
    });
    for (UInt32 i = 0; i < loopCount; ++i) {
        const LoopRecord* r = LoopAt(loops, i);
        const SInt32 start = r->start, end = r->end, span = LoopLength(*r);
        // A region without length would never move forward, and a count below 2 has no repetition
        // to draw.
        if (span <= 0 || SInt32(r->count) < 2) continue;
        // The count includes the first pass, so k starts at 1: a count of 3 with a span of 1920
        // draws a note at tick 481 again at 2401 and 4321.
        for (SInt32 k = 1; k < SInt32(r->count) && TickToViewX(start + k * span) < lane.right; ++k) {
            ForEachNote(t, [&](const SeqEvent* e, Size) {
                const SInt32 tick = SInt32(e->tick);
                if (tick >= end) return false;
                // Notes before the region are passed over with true, as the region's own notes are
                // still to come.
                return tick < start || drawAt(e, tick + k * span, true);
            });
        }
    }
    // A looped track without loop records plays itself again after its end, every length - 1
    // ticks, up to the section's end; a track the section ends with loops on past the lane's
    // right edge.
    if ((t->playFlags & kTrackLooped) && !loopCount && length > 1) {
        // Ticks count from 1, so a track with 1920 ticks of music has length 1921 and repeats
        // every 1920.
        const SInt32 period = length - 1;
        const SInt32 sectionEnd = gCurrentSection ? SInt32(gCurrentSection->lengthTicks) : 0;
        const SInt32 limit = sectionEnd > length ? sectionEnd : 0x7FFFFFFF;
        // Begins with the repetition at the left edge instead of drawing all earlier ones: for
        // leftTick 5000 and period 1920 that is 4999 / 1920 * 1920 = 3840. It is at least one
        // period, so the track's own notes are not drawn over.
        SInt32 offset = std::max(period, (std::max<SInt32>(leftTick, 1) - 1) / period * period);
        for (; offset < limit - 1 && TickToViewX(offset + 1) < lane.right; offset += period) {
            ForEachNote(t, [&](const SeqEvent* e, Size) {
                const SInt32 tick = SInt32(e->tick);
                // The section's end can cut a repetition short, so each note is tested and not
                // just the repetition's start.
                if (tick >= length || tick + offset >= limit) return false;
                return drawAt(e, tick + offset, true);
            });
        }
    }
    return true;
}

// Paints the background even without a map, so the header never keeps old pixels. Boxes and fields
// are placed with BoxLeft, in the order RawPartAt tests for presses.
void DrawDrumRowHeaders(int paneRow, const Rect& header)
{
    TrackRecord* t = PaneTrack(paneRow);
    Handle map = PaneMap(paneRow);
    Fill(header, Colour(kHeaderBack));
    if (!t || !map) return;
    const DrumLaneGeometry g = DrumGeometryOfRow(paneRow);
    const int box = DrumBoxSize(g);
    const int count = RowCount(map);
    // The plays flag of a key is consulted only while the track says that some key is silent.
    const bool silentKeys = (t->flags & kTrackDrumMap) != 0;
    const bool selectByKey = Bytes(map)[kDrumMapFlags] & kDrumMapSelectByKey;
    const bool trackSelected = t == gCurrentTrack;
    const int nameLeft = DrumNameLeft(g);
    // The fields below show the rhythm bytes, so rows whose rhythms were never set up get their
    // defaults while being drawn.
    if (g.kind == kLaneDrumPolyrhythms && !PolyrhythmsInitialised(map)) {
        Handle set = GetTrackDrumSet();
        for (int r = 0; r < count; ++r) DefaultPolyrhythm(set, map, r);
    }
    UseLaneFont();
    FontInfo fi{};
    GetFontInfo(&fi);
    for (int r = 0; r < count; ++r) {
        const int top = DrumRowTop(map, g, r);
        if (top >= header.bottom) break;
        const int key = DrumMapKeyOfRow(map, r + 1);
        const UInt8 flags = KeyFlags(map, key);
        const int boxTop = top + (g.rowHeight - box) / 2;
        auto drawBox = [&](int index, bool on, bool silent, char mark) {
            const int left = BoxLeft(g, index);
            const Rect b = R(left, boxTop, left + box, boxTop + box);
            // The box's own state wins over the silent grey, and the grey wins over the plain
            // background.
            Fill(b, on ? Colour(mark == 'S' ? kSoloBox : kMutedBox)
                       : silent ? RGBColor{0x8000, 0x8000, 0x8000}
                                : Colour(kLaneBack));
            Fore(kHeaderText);
            FrameRect(&b);
            if (on || silent) {
                const UInt8 text[2] = {1, static_cast<UInt8>(mark)};
                // The letter is left out in boxes under 9 pixels, where the colour alone shows the
                // state.
                if (box >= 9) DrawTextAt(left + (box - CharWidth(mark)) / 2, boxTop + box - 1, text);
            }
        };
        int index = 0;
        if (g.kind == kLaneDrumBars) drawBox(index++, flags & kDrumKeyExpanded, false, '+');
        // The mute box turns grey, with its letter, when the key is silent without being muted,
        // that is while another key is soloed.
        drawBox(index++, flags & kDrumKeyMute, silentKeys && !(flags & kDrumKeyPlays), 'M');
        drawBox(index++, flags & kDrumKeySolo, false, 'S');
        if (g.kind == kLaneDrumPolyrhythms) {
            const UInt8* s = PolyrhythmOf(map, r);
            for (int f = 0; f < 7; ++f, ++index) {
                const int left = BoxLeft(g, index);
                const Rect b = R(left, boxTop, left + DrumFieldWidth(), boxTop + box);
                Fill(b, Colour(kLaneBack));
                Fore(kFieldFrame);
                FrameRect(&b);
                // The seventh field is the pulse, drawn as a glyph. It has to be handled before
                // the lines below, because kFieldBytes has entries for the first six fields only.
                if (f == 6) {
                    Fore(kHeaderText);
                    DrawPulseGlyph(b, s ? s[kPolyPulse] : -1);
                    continue;
                }
                char text[8];
                std::snprintf(text, sizeof text, "%d", s ? s[kFieldBytes[f]] : 0);
                Str255 p;
                CToPString(text, p);
                Fore(kHeaderText);
                DrawTextAt(left + (DrumFieldWidth() - StringWidth(p)) / 2, boxTop + (box + fi.ascent) / 2 - 1, p);
            }
        }
        Str255 name{}, shown{};
        GetDrumRowName(map, key, name);
        Truncated(name, header.right - nameLeft - 2, shown);
        // Three things highlight a row: the key's own mark when selecting by key, the row under a
        // drag, and the range of selected rows. The first and last apply only on the current
        // track; r counts from 0 and the range from 1, hence r + 1.
        const bool hilite = (trackSelected && selectByKey && (flags & kDrumKeySelected)) || r == gHighlightedDrumRow ||
                            (!selectByKey && r + 1 >= gFirstSelectedDrumRow && r + 1 <= gLastSelectedDrumRow &&
                             gFirstSelectedDrumRow > 0 && trackSelected);
        // Only the first row height is filled, so an expanded row is highlighted behind its name
        // and not down its whole height.
        if (hilite) Fill(R(nameLeft - 1, top, header.right, top + g.rowHeight), Colour(kHilitedName));
        Fore(kDrumName);
        DrawTextAt(nameLeft, top + (g.rowHeight + fi.ascent - fi.descent) / 2, shown);
        Fore(kRowLine);
        HLine(header.left, header.right - 1, top + DrumRowHeight(map, g, r) - 1);
    }
    // The title line with the set's name, the "New Drum" label below the last row.
    const int titleTop = g.top + 1;
    Str255 setName{}, shown{};
    std::memcpy(setName, Bytes(map) + kDrumMapSetName, std::min<UInt8>(Bytes(map)[kDrumMapSetName], 31) + 1u);
    UseLaneFont(true);
    Truncated(setName, header.right - 6, shown);
    Fore(g.flat ? kSetName : kHeaderText);
    DrawTextAt(4, titleTop + (DrumTitleHeight(g) + fi.ascent - fi.descent) / 2, shown);
    Fore(kHeaderText);
    HLine(header.left, header.right - 1, DrumRowTop(map, g, 0) - 1);
    // The row count used as a row number gives the line just below the last row.
    // DrumLaneHeaderClick looks for the "New Drum" press at the same place.
    const int labelTop = DrumRowTop(map, g, count);
    if (labelTop < header.bottom) {
        UseLaneFont(false, true);
        Fore(kHeaderText);
        DrawTextAt(nameLeft, labelTop + (g.rowHeight + fi.ascent - fi.descent) / 2,
                   reinterpret_cast<ConstStr255Param>("\x08" "New Drum"));
    }
    UseLaneFont();
    // The dragged row's header follows the pointer as an outline, kept within the rows.
    if (gDraggedDrumRow >= 0 && gDraggedDrumRow < count) {
        const int height = DrumRowHeight(map, g, gDraggedDrumRow);
        const int first = DrumRowTop(map, g, 0), last = DrumRowTop(map, g, count) - height;
        // With the lower limit raised to at least `first`, the clamp always has a valid range.
        const int top = std::clamp(DrumRowTop(map, g, gDraggedDrumRow) + gDraggedDrumRowOffset, first, std::max(first, last));
        const Rect outline = R(header.left, top, header.right - 1, top + height);
        Fore(kHeaderText);
        FrameRect(&outline);
    }
}

int DrumKeyAtY(int paneRow, int y)
{
    Handle map = PaneMap(paneRow);
    const int count = RowCount(map);
    if (!map || count == 0) return 60;
    // Points above the first row give the first row's key and points below the last give the last
    // one's, so a drag past the rows still has a key.
    const int row = std::clamp(DrumRowAtY(map, DrumGeometryOfRow(paneRow), y), 1, count);
    return DrumMapKeyOfRow(map, row);
}

// Only an expanded row of a Drum Bars lane has a velocity scale; anywhere else the result is false
// and *velocity is left untouched.
bool DrumBarVelocityAtY(int paneRow, int y, int* velocity)
{
    Handle map = PaneMap(paneRow);
    if (!HasMap(map)) return false;
    const DrumLaneGeometry g = DrumGeometryOfRow(paneRow);
    const int row = DrumRowAtY(map, g, y) - 1;
    if (row < 0 || row >= RowCount(map) || !RowExpanded(map, g, row)) return false;
    // The last pixel of the row is velocity 0 and the first is 127. With top 100 and a height of
    // 52, bottom is 151 and y = 125 gives 26 * 127 / 51, rounded to 65.
    const int top = DrumRowTop(map, g, row), bottom = top + DrumRowHeight(map, g, row) - 1;
    if (bottom <= top) return false;
    *velocity = static_cast<int>(std::lround((bottom - y) * 127.0 / (bottom - top)));
    return true;
}

bool IsPointOnDrumRow(int paneRow, Point p)
{
    Handle map = PaneMap(paneRow);
    if (!map) return false;
    const int row = DrumRowAtY(map, DrumGeometryOfRow(paneRow), p.v);
    return row >= 1 && row <= RowCount(map);
}

// Returns true only when the highlighted row changes, so a caller can repaint just then. A point
// outside the rows takes the highlight away.
bool HighlightDrumRow(int paneRow, int y)
{
    Handle map = PaneMap(paneRow);
    int row = map ? DrumRowAtY(map, DrumGeometryOfRow(paneRow), y) - 1 : -1;
    if (row < 0 || row >= RowCount(map)) row = -1;
    if (row == gHighlightedDrumRow) return false;
    gHighlightedDrumRow = row;
    return true;
}

bool GetDrumRowNameAt(int paneRow, int y, Str255 out)
{
    // Cleared first, so the name is empty whenever the result is false.
    out[0] = 0;
    Handle map = PaneMap(paneRow);
    if (!map) return false;
    const int row = DrumRowAtY(map, DrumGeometryOfRow(paneRow), y);
    if (row < 1 || row > RowCount(map)) return false;
    GetDrumRowName(map, DrumMapKeyOfRow(map, row), out);
    return true;
}

const char* DrumFieldHelpTag(int paneRow, Point p)
{
    // In the order of the fields from left to right: the first six match kFieldBytes and the pulse
    // comes last.
    static const char* const kNames[7] = {"1st Accents Every", "2nd Accent Every",  "3rd Accent Every", "4th Accent Every",
                                          "Tuplet Numerator",  "Tuplet Denominator", "Pulse"};
    Handle map = PaneMap(paneRow);
    const DrumLaneGeometry g = DrumGeometryOfRow(paneRow);
    if (!map || g.kind != kLaneDrumPolyrhythms || p.h >= gLaneAreaLeft) return "";
    const int row = DrumRowAtY(map, g, p.v);
    if (row < 1 || row > RowCount(map)) return "";
    const int part = RawPartAt(g, p.h);
    return part >= kDrumPartFirstField && part < kDrumPartFirstField + 7 ? kNames[part - kDrumPartFirstField] : "";
}

bool IsDrumRowSelectionActive()
{
    if (!ShowsDrumRows(gCurrentLaneRow)) return false;
    Handle map = PaneMap(gCurrentLaneRow);
    // While selection by key is on it counts as active by itself, whether or not a key is marked.
    if (DrumBytes(map)[kDrumMapFlags] & kDrumMapSelectByKey) return true;
    return gFirstSelectedDrumRow > 0 && gLastSelectedDrumRow >= gFirstSelectedDrumRow;
}

bool IsNoteInSelectedDrumRows(const SeqEvent* note)
{
    Handle map = PaneMap(gCurrentLaneRow);
    if (!map || (note->status & 0xF0) != 0x90) return false;
    const int key = note->data[0] & 0x7F;
    if (DrumBytes(map)[kDrumMapFlags] & kDrumMapSelectByKey) return (KeyFlags(map, key) & kDrumKeySelected) != 0;
    const int row = DrumMapRowOfKey(map, key);
    // The test for row > 0 keeps out notes whose key has no row; with no selection both limits are
    // 0 and such a note would otherwise match.
    return row >= gFirstSelectedDrumRow && row <= gLastSelectedDrumRow && row > 0;
}

// Ends only the range of rows; keys marked while selecting by key keep their marks.
void ClearDrumRowSelection() { gFirstSelectedDrumRow = gLastSelectedDrumRow = 0; }

void FinishDrumRowBand(int paneRow, Point down)
{
    Handle map = PaneMap(paneRow);
    if (!map || RowCount(map) == 0) return;
    const DrumLaneGeometry g = DrumGeometryOfRow(paneRow);
    const int count = RowCount(map);
    // Both ends are clamped into the rows, so a band begun in the title line or ended below the
    // last row still selects from the first or up to the last row. Sorting them lets the band be
    // drawn in either direction.
    const int a = std::clamp(DrumRowAtY(map, g, down.v), 1, count);
    const int b = std::clamp(DrumRowAtY(map, g, SequenceMouse().v), 1, count);
    gFirstSelectedDrumRow = std::min(a, b);
    gLastSelectedDrumRow = std::max(a, b);
    // The rows stand for the keys: the band's key range gives way to them.
    gSelectionLowKey = 0;
    gSelectionHighKey = 127;
    SelectEventsInTimeSelection();
    RepaintSequenceWindow();
}

// --- Clicks ----------------------------------------------------------------------------------

namespace {

// The value field's callback gets nothing but the new value, so the map, the row (from 0), the
// byte and the track it belongs to are left here before the drag begins.
Handle gFieldMap = nullptr;
int gFieldRow = 0, gFieldByte = 0;

TrackRecord* gFieldTrack = nullptr;

// The row's notes follow its new settings (a locked row keeps them).
void Regenerate(TrackRecord* t, Handle map, int row)
{
    WithCurrentTrack(t, [&] { RegenerateIfUnlocked(map, row); });
    MarkDocumentDirty();
    RedrawSequenceWindow();
}

void StoreFieldValue(SInt32 value)
{
    // Runs for each value the field reports, so the map is tested each time before its bytes are
    // written.
    if (!HasMap(gFieldMap)) return;
    if (UInt8* s = PolyrhythmOf(gFieldMap, gFieldRow)) s[gFieldByte] = static_cast<UInt8>(value);
    Regenerate(gFieldTrack, gFieldMap, gFieldRow);
}

// Drags the row's header to another place; the drop row takes it as an undoable "Drag".
void DragDrumRow(int paneRow, TrackRecord* t, Handle map, int row)
{
    const DrumLaneGeometry g = DrumGeometryOfRow(paneRow);
    const Rect lane = RowLaneRect(paneRow);
    int target = row;
    bool inside = true;
    const Point down = SequenceMouse();
    gDraggedDrumRow = row - 1;
    gDraggedDrumRowOffset = 0;
    // Capturing the mouse keeps the drag alive when the pointer leaves the window.
    SetCapture(gGraphicEditorWindow->window);
    auto step = [&](Point now) {
        // Four pixels above the first row and below the last still count as inside. Anywhere else
        // the target falls back to the row itself, which cancels the move.
        inside = now.h >= 0 && now.h < gLaneAreaLeft && now.v >= DrumRowTop(map, g, 0) - 4 &&
                 now.v < std::min<int>(lane.bottom, DrumRowTop(map, g, RowCount(map)) + 4);
        const int under = inside ? std::clamp(DrumRowAtY(map, g, now.v), 1, RowCount(map)) : row;
        const int offset = now.v - down.v;
        // Repaints only when the row under the pointer or the offset has changed, as the loop
        // comes by about every 10 ms with the pointer at rest too.
        if (under - 1 != gHighlightedDrumRow || offset != gDraggedDrumRowOffset) {
            gHighlightedDrumRow = under - 1;
            gDraggedDrumRowOffset = offset;
            RepaintSequenceWindow();
        }
        target = under;
    };
    while (IsMouseStillDown()) {
        step(SequenceMouse());
        Sleep(10);
    }
    ReleaseCapture();
    // One more step after the release takes the pointer's final position, which the loop may not
    // have seen.
    step(SequenceMouse());
    gHighlightedDrumRow = -1;
    gDraggedDrumRow = -1;
    // A press without a move ends here too, so a simple click on a name only selects the row and
    // leaves no undo step.
    if (!inside || target == row) {
        RepaintSequenceWindow();
        return;
    }
    if (!DoUndoableTrackEditWithSet(BeginDragUndo, SetOfTrack(t))) return;
    // The map is read from the track again after the undo step has begun, rather than using the
    // handle from before it.
    Handle live = t->drumMap.get();
    if (!MoveDrumRow(live, row, target)) return;
    // The map's current row counts from 0 and the selection from 1, so the same row is stored as
    // two different numbers.
    DrumBytes(live)[kDrumMapCurrentRow] = static_cast<UInt8>(std::min(target, RowCount(live)) - 1);
    gFirstSelectedDrumRow = gLastSelectedDrumRow = std::min(target, RowCount(live));
    if (PaneKind(paneRow) == kLaneDrumPolyrhythms) WithCurrentTrack(t, [&] { GeneratePolyrhythms(live); });
    MarkDocumentDirty();
    RedrawSequenceWindow();
}

POINT ScreenPointOf(Point p)
{
    POINT s{p.h, p.v};
    if (gGraphicEditorWindow && gGraphicEditorWindow->window) ClientToScreen(gGraphicEditorWindow->window, &s);
    return s;
}

// The drums of the map whose keys have no row, sorted by name: (name, key).
std::vector<std::pair<std::string, int>> DrumsWithoutRows(Handle map)
{
    std::vector<std::pair<std::string, int>> items;
    const int master = MasterDrumCount();
    for (int k = 0; k < 128; ++k) {
        const UInt8 v = DrumMapKeyValue(map, k);
        // Keeps drum values below the master count and those from kFirstUserDrumValue up; 0 means
        // the key has no drum, and values in between name none. Keys that already have a row are
        // left out.
        if (v == 0 || (v >= master && v < kFirstUserDrumValue) || DrumMapRowOfKey(map, k) != 0) continue;
        Str255 name{};
        GetDrumRowName(map, k, name);
        items.emplace_back(std::string(reinterpret_cast<const char*>(name + 1), name[0]), k);
    }
    // The stable sort leaves drums of the same name in the order of their keys.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return items;
}

// The drum pop-up: a chosen key, -1 for "Add All Drums", -2 for "Add New Drum... ", -3 none.
int DrumChoicePopup(Handle map, Point at, bool offerAll)
{
    const auto items = DrumsWithoutRows(map);
    BeginPopupMenu();
    for (const auto& item : items) {
        Str255 p{};
        CToPString(item.first.c_str(), p);
        AppendPopupItem(p);
    }
    AppendPopupItemC("Add New Drum... ");
    if (offerAll) AppendPopupItemC("Add All Drums");
    SetPopupItemsPerColumn(33);
    const POINT s = ScreenPointOf(at);
    if (!PopUpChoice(static_cast<short>(s.x), static_cast<short>(s.y), 0)) return -3;
    const int chosen = PopupChoice();
    // The drums come first in the menu, so a choice is an index into `items`. With five drums, 0
    // to 4 are drums, 5 is "Add New Drum... " and 6 "Add All Drums", if offered.
    if (chosen >= 0 && chosen < static_cast<int>(items.size())) return items[static_cast<size_t>(chosen)].second;
    if (chosen == static_cast<int>(items.size())) return -2;
    return offerAll && chosen == static_cast<int>(items.size()) + 1 ? -1 : -3;
}

// Option-click on a row's name: the row moves to the chosen drum's key with its notes.
void ReassignDrumRow(int paneRow, TrackRecord* t, Handle map, int row, Point at)
{
    const int key = DrumChoicePopup(map, at, false);
    if (key == -2) {
        // A drum of its own for the row's key.
        const int oldKey = DrumMapKeyOfRow(map, row);
        WithCurrentTrack(t, [&] { NewDrumForKey(oldKey); });
        Relayout();
        return;
    }
    // A dismissed menu ends here, before an undo step is opened.
    if (key < 0) return;
    const int oldKey = DrumMapKeyOfRow(map, row);
    if (!DoUndoableTrackEditWithSet(BeginTransposeUndo, SetOfTrack(t))) return;
    Handle live = t->drumMap.get();
    // The row moves before the notes do: if the move is refused, the notes stay on their old key.
    if (!MoveDrumRowToKey(live, row, key)) return;
    UInt8 remap[128];
    // Every key maps to itself except the row's old one, so only that row's notes change.
    for (int k = 0; k < 128; ++k) remap[k] = static_cast<UInt8>(k);
    remap[oldKey] = static_cast<UInt8>(key);
    NotifyTrackChangedWhilePlaying();
    RemapTrackNotes(t, remap);
    NotifyTrackEventsEdited();
    // The score shows the notes on their new keys.
    WithCurrentTrack(t, [] { NotifyScoreTrackEdited(); });
    MarkDocumentDirty();
    (void)paneRow;
    Relayout();
}

// A click on "New Drum": a row for the chosen drum, or for every drum of the set.
void AddDrumRowPopup(int paneRow, TrackRecord* t, Handle map, Point at)
{
    const int key = DrumChoicePopup(map, at, true);
    if (key == -3) return;
    WithCurrentTrack(t, [&] {
        // "Add New Drum... ": the row of the key the dialog ends on.
        const int newKey = key == -2 ? NewDrumForKey(60) : key;
        // Without this return a cancelled dialog would reach the branch for negative keys below
        // and add a row for every drum.
        if (key == -2 && newKey < 0) return;
        Handle set = GetTrackDrumSet();
        if (newKey >= 0) {
            AddDrumRow(map, newKey, set);
        } else {
            // AddDrumRow turns down keys that already have a row, so existing rows keep their
            // place and rhythm. It also stops adding when the map is full.
            for (int k = 0; k < 128; ++k)
                if (DrumMapKeyValue(map, k) != 0) AddDrumRow(map, k, set);
        }
        if (PaneKind(paneRow) == kLaneDrumPolyrhythms) GeneratePolyrhythms(map);
    });
    MarkDocumentDirty();
    Relayout();
}

}  // namespace

// Returns false only for a pane without drum rows or a press right of the header; a press inside
// the header counts as handled even if it changes nothing.
bool DrumLaneHeaderClick(int paneRow, Point p, bool option, bool rightButton)
{
    TrackRecord* t = PaneTrack(paneRow);
    Handle map = PaneMap(paneRow);
    if (!t || !map || p.h >= gLaneAreaLeft) return false;
    const DrumLaneGeometry g = DrumGeometryOfRow(paneRow);
    const int row = DrumRowAtY(map, g, p.v);
    if (row == 0) {
        ChooseTrackDrumSet(paneRow, option);
        return true;
    }
    const int count = RowCount(map);
    // On Drum Bars, DrumRowAtY gives one fixed value for everything below the rows, so the label's
    // height is tested in pixels. On the other kinds the row number goes on counting and the label
    // is row count + 1.
    if (row > count) {
        // The "New Drum" label lies in the row after the last.
        const bool onLabel = g.kind == kLaneDrumBars ? p.v < DrumRowTop(map, g, count) + g.rowHeight
                                                     : row == count + 1;
        if (onLabel) AddDrumRowPopup(paneRow, t, map, p);
        return true;
    }
    DrumBytes(map)[kDrumMapCurrentRow] = static_cast<UInt8>(row - 1);
    // Only asks for the part, with `press` false; the boxes get their real press further down,
    // after the right button and the fields have had their turn.
    const int part = DrumRowHeaderClick(t, map, g, row - 1, p.h, false, option);
    if (rightButton) {
        const POINT at = ScreenPointOf(p);
        switch (PolyrhythmRowMenu(t, map, row - 1, static_cast<short>(at.x), static_cast<short>(at.y))) {
        case kPolyMenuChanged: Regenerate(t, map, row - 1); break;
        case kPolyMenuRegenerate:
            // The generation range moved: every unlocked row follows at once.
            WithCurrentTrack(t, [&] { GeneratePolyrhythms(map); });
            MarkDocumentDirty();
            RedrawSequenceWindow();
            break;
        default: break;
        }
        return true;
    }
    if (part == kDrumPartFirstField + 6) {
        const int left = BoxLeft(g, (g.kind == kLaneDrumBars ? 3 : 2) + 6);
        const POINT at = ScreenPointOf(Point{static_cast<SInt16>(DrumRowTop(map, g, row - 1)), static_cast<SInt16>(left)});
        if (PolyrhythmPulsePopup(map, row - 1, static_cast<short>(at.x), static_cast<short>(at.y)))
            Regenerate(t, map, row - 1);
        return true;
    }
    if (part >= kDrumPartFirstField && part < kDrumPartFirstField + 6) {
        gFieldTrack = t;
        gFieldMap = map;
        gFieldRow = row - 1;
        gFieldByte = kFieldBytes[part - kDrumPartFirstField];
        // The 2 stands for the mute and solo boxes: the fields exist only on Polyrhythms rows,
        // which have no expand box.
        const int left = BoxLeft(g, 2 + (part - kDrumPartFirstField));
        const int top = DrumRowTop(map, g, row - 1);
        const Rect field = R(left, top, left + DrumFieldWidth(), top + g.rowHeight);
        const UInt8* s = PolyrhythmOf(map, row - 1);
        // The first accent field starts at 1 and the others at 0; all end at 99. StoreFieldValue
        // writes to the target set just above, so that has to be complete before this call.
        DragIntegerField(field, p, StoreFieldValue, part == kDrumPartFirstField ? 1 : 0, 99, s[gFieldByte], 2);
        return true;
    }
    if (part == kDrumPartSolo || part == kDrumPartMute || part == kDrumPartExpand) {
        DrumRowHeaderClick(t, map, g, row - 1, p.h, true, option);
        MarkDocumentDirty();
        // Expanding changes the heights of rows and so needs a new layout; solo and mute change
        // only colours.
        if (part == kDrumPartExpand) Relayout();
        else RedrawSequenceWindow();
        return true;
    }
    if (part == kDrumPartName) {
        if (option) {
            ReassignDrumRow(paneRow, t, map, row, p);
            return true;
        }
        // The row is selected before the drag starts, so a plain click, which DragDrumRow drops
        // without a move, leaves it selected.
        gFirstSelectedDrumRow = gLastSelectedDrumRow = row;
        RepaintSequenceWindow();
        DragDrumRow(paneRow, t, map, row);
        return true;
    }
    return true;
}

void DrumVelocityDrag(int paneRow, const NoteHit& hit, Point p)
{
    CommitFieldEntry();
    TrackRecord* t = PaneTrack(paneRow);
    if (!t || !PaneMap(paneRow)) return;
    // The callback below captures nothing, so what it needs is kept in statics. The note is
    // remembered by its offset, since the events block may move during the drag while the offset
    // stays valid.
    static TrackRecord* sTrack = nullptr;
    static UInt32 sOffset = 0;
    static int sRow = 0;
    sTrack = t;
    sOffset = hit.offset;
    sRow = paneRow;
    // One undo step is opened before the drag, so all the values passed through are undone
    // together.
    if (!DoUndoableTrackEditWithSet([] { BeginUndoTask(12); }, SetOfTrack(t))) return;
    const Rect field = DrumStrikeRectInRow(paneRow, &hit.event);
    DragIntegerField(field, p, [](SInt32 value) {
        Handle h = sTrack ? sTrack->events.get() : nullptr;
        // The block is looked up and its size checked for every value, so an offset that no longer
        // fits writes nothing.
        if (!h || !*h || sOffset + sizeof(SeqEvent) > static_cast<UInt32>(GetHandleSize(h))) return;
        auto* e = reinterpret_cast<SeqEvent*>(*h + sOffset);
        // The velocity is in the lower seven bits; the top bit stays as it was.
        e->data[1] = static_cast<UInt8>((e->data[1] & 0x80) | std::clamp<SInt32>(value, 0, 127));
        ShowDragReadout(SInt32(e->tick), e->data[0], 0, e->data[1] & 0x7F);
        MarkDocumentDirty();
        (void)sRow;
        RepaintSequenceWindow();
    }, 0, 127, hit.event.data[1] & 0x7F, 3);
    NotifyTrackEventsEdited();
}

// Replaces the track's drum map by one built from the chosen set. With Option the notes are also
// moved to the keys their drums have in the new set; without it they keep their keys.
void ChooseTrackDrumSet(int paneRow, bool option)
{
    TrackRecord* t = PaneTrack(paneRow);
    Handle oldMap = PaneMap(paneRow);
    if (!t || !oldMap) return;
    // The sets are read from the preferences' resource file, which is current from here until the
    // caller's file is put back below.
    const SInt16 saved = CurResFile();
    UsePrefsResFile();
    const std::vector<DrumSetName> sets = ListDrumSets();
    SInt16 current = -1;
    const UInt16 mapSet = GetHost<UInt16>(DrumBytes(oldMap) + kDrumMapSetId);
    for (const DrumSetName& s : sets)
        if (static_cast<UInt16>(s.id) == mapSet) current = s.index;
    const Rect lane = RowLaneRect(paneRow);
    const POINT at = ScreenPointOf(Point{static_cast<SInt16>(lane.top + 1), 4});
    int chosen = DrumSetPopup(current, static_cast<short>(at.x), static_cast<short>(at.y), !option);
    if (chosen == -2) {
        // "New Set...": an empty set saved under the name asked for becomes the track's.
        Str255 name{};
        // If the name is not given or saving fails, -1 remains, no set matches it and the track
        // stays unchanged.
        chosen = -1;
        if (PromptForDrumName(name, kNewSetPrompt, reinterpret_cast<ConstStr255Param>("\x08" "Untitled"))) {
            Handle empty = NewHandleClear(kDrumSetHeaderSize);
            UInt8 flags = 0;
            UsePrefsResFile();
            if (empty && SaveDrumSet(name, empty, &flags, nullptr) == noErr) chosen = gShownDrumSet;
            if (empty) DisposeHandle(empty);
            // Makes the preferences file current again after the save, because Get1Resource below
            // searches only the current file.
            UsePrefsResFile();
        }
    }
    SInt16 setId = 0;
    Handle newSet = nullptr;
    // The list is read again, as a set just saved is not in the first one.
    for (const DrumSetName& s : ListDrumSets())
        if (s.index == chosen) setId = s.id;
    if (setId != 0) newSet = Get1Resource(FourCharCode("DSET"), setId);
    UseResFile(saved);
    if (!newSet) return;
    if (!DoUndoableTrackEditWithSet(option ? BeginTransposeUndo : BeginDrumSetSelectUndo, SetOfTrack(t))) return;
    oldMap = t->drumMap.get();
    if (option) {
        UInt8 remap[128];
        // The remap is worked out while the old map is still the track's, and the notes are moved
        // before the new map is built from them.
        BuildDrumRemap(oldMap, newSet, remap);
        NotifyTrackChangedWhilePlaying();
        RemapTrackNotes(t, remap);
        NotifyTrackEventsEdited();
        WithCurrentTrack(t, [] { DeselectAllEventsInPanes(); });
    }
    // The new map is built from the chosen set and the notes; each row keeps the rhythm its key
    // had.
    t->drumMap.clear();
    t->flags &= static_cast<UInt8>(~kTrackDrumMap);
    const UInt8 savedKind = gCurrentLaneKind;
    gCurrentLaneKind = PaneKind(paneRow);
    WithCurrentTrack(t, [&] { AssignDrumSetToTrack(setId); });
    gCurrentLaneKind = savedKind;
    Handle map = t->drumMap.get();
    if (!HasMap(map)) {
        // When no usable map came out, the old one goes back, so the track is never left without
        // its rows.
        t->drumMap.set(oldMap);
        return;
    }
    for (int r = 1; r <= RowCount(map); ++r) {
        // Rhythms are matched by key and not by row number, as the new map may order its rows
        // differently. A key without an old row gets a cleared rhythm.
        const int oldRow = DrumMapRowOfKey(oldMap, DrumMapKeyOfRow(map, r));
        UInt8* to = PolyrhythmOf(map, r - 1);
        if (oldRow > 0)
            std::memcpy(to, PolyrhythmOf(oldMap, oldRow - 1), kPolyRecordSize);
        else
            std::memset(to, 0, kPolyRecordSize);
    }
    DisposeHandle(oldMap);
    // The score follows the track's new set (and, with Option, its notes on their new keys).
    WithCurrentTrack(t, [] { NotifyScoreTrackEdited(); });
    MarkDocumentDirty();
    Relayout();
}

void RegenerateCurrentPolyrhythmLane()
{
    const int paneRow = gCurrentLaneRow;
    // Does nothing unless the current lane is a Polyrhythms lane with a map, so it can be called
    // whatever lane is current.
    if (!ShowsDrumRows(paneRow) || PaneKind(paneRow) != kLaneDrumPolyrhythms) return;
    TrackRecord* t = PaneTrack(paneRow);
    Handle map = PaneMap(paneRow);
    WithCurrentTrack(t, [&] { GeneratePolyrhythms(map); });
    MarkDocumentDirty();
    RedrawSequenceWindow();
}
