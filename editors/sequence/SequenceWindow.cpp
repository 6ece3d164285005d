#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/EditorDrawing.h"
#include "editors/sequence/MovieThumbnails.h"
#include "media/DocumentMovie.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "editors/sequence/BarGrid.h"
#include "editors/sequence/ClickDispatch.h"
#include "editors/sequence/CursorShape.h"
#include "editors/sequence/MarkerStrip.h"
#include "shell/DocumentWindow.h"
#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/DataDrawing.h"
#include "editors/sequence/AutomationLanes.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/DataTypeField.h"
#include "editors/tracks/TracksWindow.h"
#include "editors/sequence/DragReadout.h"
#include "editors/sequence/DrumLane.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/EfxLanes.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/BentNotes.h"
#include "editors/sequence/NotePasses.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/LoopMarkers.h"
#include "editors/sequence/PianoStrip.h"
#include "editors/sequence/SubSectionGestures.h"
#include "editors/sequence/Tools.h"
#include "editors/sequence/PlayCursorFollow.h"
#include "editors/sequence/RulerMarkers.h"
#include "editors/sequence/TimeSelection.h"
#include "editors/sequence/ValueFieldDrag.h"
#include "midi/MixerChannels.h"
#include "midi/transport/PlayCursor.h"
#include "editors/menu_services.h"
#include "editors/undo_services.h"
#include "platform/win32/Windows.h"
#include "shell/ColorSchemes.h"
#include "editors/sequence/AudioRegionLane.h"
#include "shell/DrawingUtilities.h"
#include "shell/EditorPanes.h"
#include "shell/PStrings.h"
#include "shell/PopupMenu.h"
#include "shell/PlatformUtilities.h"
#include "shell/Preferences.h"
#include "shell/ScrollBars.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "plugins/MixerOperations.h"
#include "plugins/PluginChooser.h"
#include "plugins/mixer/MixerWindow.h"
#include "songdb/MixerTable.h"
#include "plugins/PluginInstance.h"
#include "shell/FieldEntry.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SectionFollow.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLoops.h"
#include "songdb/Undo.h"

// Switches > SMPTE Display (kept by the conductor list, whose header's names clash with the
// lane rows'): the ruler labels bars with their time codes.
extern bool gSmpteDisplay;
// Strip rows are 13 pixels high from the strip's top T = 1; the buttons lie at x0 = 0.
const Rect kZoomInButton{14, 105, 39, 130};
const Rect kZoomOutButton{14, 131, 39, 154};
// The add-row box: in the corner left of the time strip, below the control strip.
const Rect kAddPaneBox{44, 8, 56, 20};

namespace {

// Scheme colour numbers.
constexpr int kButtonHover = 93;
constexpr int kStripBack = 4, kStripText = 24, kWarningText = 23, kGridPen = 25, kLaneBack = 27, kBarPen = 28,
              kBeatPen = 29, kRulerBack = 39, kNoteColour = 46, kBlackKeyRow = 42, kStripTopLine = 73,
              kInsertionLine = 76, kSubdivisionPen = 38, kWhiteKey = 40, kBlackKey = 41, kRecordLit = 54,
              kLoopLit = 75;

RGBColor Colour(int n)
{
    // Without a scheme table the program's own greys serve.
    static const RGBColor kFallback{0x8000, 0x8000, 0x8000};
    RGBColor c = kFallback;
    if (!SchemeColor(n, &c)) {
        switch (n) {
        case kLaneBack: case kWhiteKey: c = RGBColor{0xFFFF, 0xFFFF, 0xFFFF}; break;
        case kStripBack: case kRulerBack: c = RGBColor{0xD800, 0xD800, 0xD800}; break;
        case kBlackKeyRow: c = RGBColor{0xEC00, 0xEC00, 0xEC00}; break;
        case kBlackKey: case kStripText: c = RGBColor{0x2000, 0x2000, 0x2000}; break;
        case kGridPen: case kSubdivisionPen: c = RGBColor{0xE0E0, 0xE0E0, 0xE0E0}; break;
        default: break;
        }
    }
    return c;
}

void Fore(int n)
{
    const RGBColor c = Colour(n);
    RGBForeColor(&c);
}

void Fill(const Rect& r, int colour)
{
    if (r.left >= r.right || r.top >= r.bottom) return;
    Fore(colour);
    PaintRect(&r);
}

void VLine(int x, int top, int bottom)
{
    MoveTo(static_cast<short>(x), static_cast<short>(top));
    LineTo(static_cast<short>(x), static_cast<short>(bottom));
}

void HLine(int left, int right, int y)
{
    MoveTo(static_cast<short>(left), static_cast<short>(y));
    LineTo(static_cast<short>(right), static_cast<short>(y));
}

Rect R(int left, int top, int right, int bottom)
{
    auto s = [](int v) { return static_cast<SInt16>(std::clamp(v, -32000, 32000)); };
    return Rect{s(top), s(left), s(bottom), s(right)};
}

void UseFont(short size, bool bold = false)
{
    TextFont(EditorFace());
    TextSize(size);
    TextFace(bold ? ::bold : normal);
}

void DrawText(int x, int y, const char* s)
{
    Str255 t;
    CToPString(s, t);
    TextMode(srcOr);
    MoveTo(static_cast<short>(x), static_cast<short>(y));
    DrawString(t);
}

int TextWidthOf(const char* s)
{
    Str255 t;
    CToPString(s, t);
    return StringWidth(t);
}

// The note colours: the preferences' table of 16 colours (16-bit components), by selection
// (entry 0 unselected, 1 selected); with an empty table notes take the scheme's selection
// colour and selected ones red.
RGBColor NoteColour(bool selected)
{
    const UInt8* p = gPrefsColourBlock + (selected ? 6 : 0);
    RGBColor c{static_cast<UInt16>(p[0] << 8 | p[1]), static_cast<UInt16>(p[2] << 8 | p[3]),
               static_cast<UInt16>(p[4] << 8 | p[5])};
    bool empty = true;
    for (int i = 0; i < 12; ++i) empty = empty && gPrefsColourBlock[i] == 0;
    if (empty) c = selected ? RGBColor{0xFFFF, 0x3000, 0x3000} : Colour(kNoteColour);
    return c;
}

// A channel's note colour: its entry of the preferences' table of 16, or, while that entry was
// never set, the program's default colour for the channel.
RGBColor ChannelNoteColour(int channel)
{
    const UInt8* p = gPrefsColourBlock + 6 * (channel & 15);
    bool empty = true;
    for (int i = 0; i < 6; ++i) empty = empty && p[i] == 0;
    if (empty) return ChannelColor((channel & 15) + 1);
    return RGBColor{static_cast<UInt16>(p[0] << 8 | p[1]), static_cast<UInt16>(p[2] << 8 | p[3]),
                    static_cast<UInt16>(p[4] << 8 | p[5])};
}

TrackRecord* RowTrack(int row)
{
    const UInt8 number = PaneRow(row)[kPaneTrack];
    if (!gCurrentSection) return nullptr;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
        if (TrackRecord* t = GetNthTrackRecord(i); t && t->number == number) return t;
    return nullptr;
}

SInt16 RowController(int row)
{
    SInt16 v;
    std::memcpy(&v, PaneRow(row) + kPaneController, 2);
    return v;
}

int ClientRight(const Rect& client) { return client.right - EditorScrollBarMargin(); }

SInt32 SectionBarCount()
{
    if (!gCurrentSection) return 0;
    return static_cast<SInt32>((UInt32(UInt16(gCurrentSection->barsHigh)) << 16) | UInt16(gCurrentSection->barsLow));
}

SInt32 MaxBarNumber() { return 2147483647 / (12 * std::max<SInt32>(1, gPPQ)); }

SInt32 LastBar()
{
    if (gCurrentSection && SInt32(gCurrentSection->lengthTicks) == kEndlessLength) return MaxBarNumber();
    return SectionBarCount();
}

int BarStepForZoom(int level) { return level < 7 ? 1 : 1 << (level - 6); }

// Walks the bars from the first one in view: start tick and meter of each.
template <class F>
void ForEachBar(SInt32 firstBar, SInt32 rightTick, F&& f)
{
    if (!gCurrentSection) return;
    const SInt32 last = LastBar();
    SInt32 start = BarToTicks(firstBar);
    for (SInt32 b = firstBar; b < last && start <= rightTick; ++b) {
        ConductorState state;
        GetConductorStateAtIn(start, gCurrentSection, &state);
        if (state.ticksPerBar == 0) return;
        if (!f(b, start, state)) return;
        start += static_cast<SInt32>(state.ticksPerBar);
    }
}

void DrawBarGrid(const Rect& lane);

}  // namespace

int TopKeyOfRow(int row)
{
    const SInt32 v = GetScrollBarValue(gGraphicEditorWindow, PaneScrollBar(row), false);
    return std::clamp<int>(131 - v, 0, 131);
}

Rect LaneRectOfRow(int row, const Rect& client)
{
    return R(gLaneAreaLeft, PaneTop(row) + kPaneTitleHeight, ClientRight(client),
             std::min<int>(PaneBottom(row), client.bottom - GetSystemMetrics(SM_CYHSCROLL)));
}

void DrawRulerBand(const Rect& client)
{
    const int right = ClientRight(client);
    const int markerTop = kStripHeight, numbersTop = kStripHeight + gEditorLineHeight + 3, bottom = LanesTop() - 1;
    Fill(R(0, numbersTop, client.right, bottom + 1), kRulerBack);
    Fore(kStripText);
    HLine(0, client.right, bottom);
    // The markers' flags above the numbers, every marker in one pass.
    UseFont(9);
    DrawMarkerFlags(R(0, markerTop, client.right, numbersTop), -1);
    if (!gCurrentSection) return;
    Rect clip = R(gLaneAreaLeft, markerTop, right, bottom + 1);
    ClipRect(&clip);
    // Setup > Note Editor Grids > Vertical: the lanes' grid runs on up through the numbers.
    const bool grid = VerticalGridShown();
    if (grid) DrawBarGrid(R(gLaneAreaLeft, numbersTop, right, bottom));
    UseFont(9);
    FontInfo fi{};
    GetFontInfo(&fi);
    const int base = bottom;  // the beat ticks hang from the band's bottom line upwards
    const int level = gEditorZoomLevel;
    const int step = BarStepForZoom(level);
    const SInt32 rightTick = RightEdgeTick();
    ForEachBar(TicksToBarIndex(gEditorOriginTick), rightTick, [&](SInt32 b, SInt32 start, const ConductorState& m) {
        const int x = TickToViewX(start);
        if (b % step == 0) {
            const std::string label = RulerLabel(b, start, gSmpteDisplay);
            const char* n = label.c_str();
            int w = 0;
            if (gSmpteDisplay) {
                w = TextWidthOf(n) + 4;
            } else {
                char eights[16] = "88888888888";
                eights[std::min<int>(static_cast<int>(label.size()), 11)] = 0;
                w = TextWidthOf(eights) * 5 / 4 + 4;
            }
            const int next = TickToViewX(start + static_cast<SInt32>(m.ticksPerBar) * step) + 1;
            Fore(kStripText);
            const Rect box = R(x, numbersTop, std::min(next, x + w), base - 5);
            if (grid) Fill(box, kRulerBack);
            Fore(kStripText);
            FrameRect(&box);
            DrawText(x + 2, numbersTop + fi.ascent + 1, n);
            VLine(x, numbersTop, base);
        }
        // Beat ticks (at far zoom, the bars in their place).
        Fore(kStripText);
        if (level <= 6) {
            for (UInt32 beat = 1; beat < m.beatsPerBar; ++beat) {
                const int bx = TickToViewX(start + static_cast<SInt32>(beat * m.ticksPerBeat));
                VLine(bx, base - 4, base - 1);
            }
        } else if (b % step != 0) {
            VLine(x, base - 4, base - 1);
        }
        return true;
    });
    const SInt32 end = SInt32(gCurrentSection->lengthTicks);
    if (end != kEndlessLength) {
        const int ex = TickToPixelFrom(end, gEditorOriginTick) + 2;
        if (ex > gLaneAreaLeft && ex < right) VLine(ex, numbersTop, base);
    }
    Rect all = R(-32000, -32000, 32000, 32000);
    ClipRect(&all);
}

namespace {

int OffsetPixels(SInt32 ticks) { return TickToViewX(gEditorOriginTick + ticks) - gLaneAreaLeft; }

// Fills rectangles (port coordinates, possibly overlapping) in one colour on the current port.
void PaintRects(const std::vector<Rect>& rects, const RGBColor& colour)
{
    RGBForeColor(&colour);
    PaintRectList(rects.data(), rects.size());
}

// The bar and beat grid inside a lane, beats subdivided as the zoom allows.
void DrawBarGrid(const Rect& lane)
{
    const int level = gEditorZoomLevel;
    const int step = BarStepForZoom(level);
    SInt32 first = TicksToBarIndex(gEditorOriginTick);
    // A one-pixel line down the lane, as the pen draws it.
    auto line = [&](int x) { return R(x, lane.top, x + 1, lane.bottom); };
    std::vector<Rect> subdivisions, beats, bars;
    ForEachBar(first, RightEdgeTick(), [&](SInt32 b, SInt32 start, const ConductorState& m) {
        const int x = TickToViewX(start);
        const int barWidth = TickToViewX(start + static_cast<SInt32>(m.ticksPerBar)) - x;
        if (barWidth < static_cast<int>(m.beatsPerBar) && (b + 1) % step != 0) return true;
        if (barWidth >= static_cast<int>(m.beatsPerBar)) {
            // Subdivisions as the zoom allows; lines closer than 4 pixels leave the bar alone.
            SInt32 c = ChooseGridSubdivision(level, static_cast<SInt32>(m.ticksPerBeat), GridIsTriplet(), OffsetPixels).ticks;
            if (TickToViewX(start + c) - x < 4) c = static_cast<SInt32>(m.ticksPerBar);
            for (SInt32 t = start + c; t < start + static_cast<SInt32>(m.ticksPerBar); t += std::max<SInt32>(1, c)) {
                const int sx = TickToViewX(t);
                if (sx >= lane.right) break;
                if (sx <= lane.left) continue;
                (((t - start) % static_cast<SInt32>(m.ticksPerBeat)) == 0 ? beats : subdivisions).push_back(line(sx));
            }
        }
        if (x > lane.left && x < lane.right) bars.push_back(line(x));
        return x < lane.right;
    });
    // The lines of each pen painted at once; none of them share a pixel column.
    PaintRects(subdivisions, Colour(kSubdivisionPen));
    PaintRects(beats, Colour(kBeatPen));
    PaintRects(bars, Colour(kBarPen));
}


// The selected keys narrow the selection on note rows: from the high key's row (one pixel above
// it) to the bottom of the low key's row. The full range 0..127 is no narrowing.
bool KeyRangeActive() { return !(gSelectionLowKey == 0 && gSelectionHighKey >= 127); }

Rect KeyRangeInRow(int row, const Rect& lane)
{
    if (!KeyRangeActive() || !IsNoteLikeKind(PaneKind(row)) || ShowsDrumRows(row)) return lane;
    const int origin = lane.top - KeyOffsetY(TopKeyOfRow(row));
    const int top = origin + KeyOffsetY(std::min<int>(gSelectionHighKey, 131)) - 1;
    const int bottom = origin + KeyOffsetY(gSelectionLowKey) + gKeyLayout.keyHeight;
    return R(lane.left, std::max<int>(top, lane.top), lane.right, std::min<int>(bottom, lane.bottom));
}

// The time selection's band in a drum row (the drum lanes shade with it), drawn only in the
// selected rows. Note and data rows are shaded over their drawn contents instead
// (DrawRowSelection): a band under them as well would be taken back out by that shading.
void DrawSelectionInRow(int row, const Rect& lane)
{
    if (!IsLaneRowSelected(row)) return;
    const bool point = gSelectionEnd.tick <= gSelectionStart.tick;
    const Rect in = point ? lane : KeyRangeInRow(row, lane);
    if (in.top < in.bottom) DrawSelectionInLane(in);
}

// A note's length: its duration, or for a note still held (duration 0) the distance to the
// next event of its key with velocity 0 (0 when there is none).
SInt32 NoteLengthIn(const UInt8* bytes, UInt32 size, UInt32 at, const SeqEvent* e)
{
    const UInt32 duration = NoteDuration(e);
    if (duration != 0) return static_cast<SInt32>(std::min<UInt32>(duration, 0x7FFFFFFF));
    for (UInt32 next = at; next + kEndMarkerSize <= size;) {
        const auto* n = reinterpret_cast<const SeqEvent*>(bytes + next);
        const UInt32 nsize = EventSize(n);
        if (UInt32(n->tick) == 0 || nsize == 0) break;
        next += nsize;
        if ((n->status & 0xF0) == 0x90 && n->data[0] == e->data[0] && (n->data[1] & 0x7F) == 0)
            return SInt32(n->tick) - SInt32(e->tick);
    }
    return 0;
}

// The loops of a track as the lane draws them.
std::vector<LaneLoop> LaneLoopsOf(TrackRecord* track)
{
    std::vector<LaneLoop> loops;
    UInt32 count = 0;
    if (LoopList* list = TrackLoops(track, &count))
        for (UInt32 i = 0; i < count; ++i)
            if (const LoopRecord* r = LoopAt(list, i))
                loops.push_back(LaneLoop{SInt32(r->start), SInt32(r->end), SInt32(r->count), SInt32(r->repetitionsEnd)});
    return loops;
}

// The ghost colour: the bar pen's colour made lighter by 56 in each byte (wrapping).
RGBColor GhostColour()
{
    const RGBColor bar = Colour(kBarPen);
    auto up = [](UInt16 c) { return static_cast<UInt16>(((((c >> 8) + 56) & 0xFF) << 8) | (((c >> 8) + 56) & 0xFF)); };
    return RGBColor{up(bar.red), up(bar.green), up(bar.blue)};
}

// A sub-section play event's bar: from its tick to the end of its play, 16 pixels down the lane
// per display row of the played section, in its colour (else `fallback`), framed, with the
// section's name 13 pixels in and again right-aligned at its end when there is room. The selected
// bar is framed in red, the one the mouse gestures then act on.
struct SectionBar {
    Rect box;
    RGBColor fill;
    std::string name;
    bool selected = false;
};

bool SubSectionBar(TrackRecord* track, const SeqEvent* e, SInt32 tick, const Rect& lane, const RGBColor& fallback,
                   SectionBar* out)
{
    const SectionHeader* section = PlayedSection(track, e);
    const SInt32 end = static_cast<SInt32>(std::min<SInt64>(SInt64(tick) + SectionPlayLength(e), 0x7FFFFFFE));
    const int left = std::max<int>(TickToViewX(tick), lane.left);
    const int right = std::max(left + 2, TickToViewX(end));
    if (right <= lane.left || left >= lane.right) return false;
    // The display row a drop or a drag gave the played section (its header's row byte).
    const int top = lane.top + (section ? section->kept47 : 0) * 16;
    out->box = R(left, top, std::min<int>(right, lane.right + 1), top + 2 + gEditorLineHeight);
    out->fill = fallback;
    out->selected = (e->flags & kEventSelected) != 0;
    if (section) {
        const UInt8* c = section->colour;
        if (c[0] | c[1] | c[2])  // red, green, blue and alpha
            out->fill = RGBColor{static_cast<UInt16>(c[0] * 257), static_cast<UInt16>(c[1] * 257), static_cast<UInt16>(c[2] * 257)};
        out->name.assign(reinterpret_cast<const char*>(section->name + 1), std::min<int>(section->name[0], 31));
    }
    return true;
}

void DrawSectionBars(const std::vector<SectionBar>& bars)
{
    UseFont(9);
    FontInfo fi{};
    GetFontInfo(&fi);
    // Each name is clipped to its own bar; the clip of the lane comes back before the next bar,
    // or every bar after the first would be painted inside the first one's box.
    RgnHandle held = NewRgn();
    if (held) GetClip(held);
    for (const SectionBar& b : bars) {
        if (held) SetClip(held);
        Fill(b.box, kLaneBack);
        RGBForeColor(&b.fill);
        PaintRect(&b.box);
        if (b.selected) {
            const RGBColor red{0xFFFF, 0x3000, 0x3000};
            RGBForeColor(&red);
        } else {
            Fore(kStripText);
        }
        FrameRect(&b.box);
        if (b.name.empty()) continue;
        const Rect saved = b.box;
        ClipRect(&saved);
        const int base = b.box.top + (b.box.bottom - b.box.top + fi.ascent - fi.descent) / 2;
        const int width = TextWidthOf(b.name.c_str());
        DrawText(b.box.left + 13, base, b.name.c_str());
        if (b.box.right - b.box.left > 2 * width + 40) DrawText(b.box.right - 4 - width, base, b.name.c_str());
    }
    if (held) {
        SetClip(held);
        DisposeRgn(held);
    }
}

// A SysEx message in a note lane: a framed column down the lane with a small box at its foot
// and the message's name written down it a character at a time.
struct SysExMarker {
    int x;
    RGBColor colour;
    std::string name;
};

void DrawSysExMarkers(const std::vector<SysExMarker>& markers, const Rect& lane)
{
    UseFont(9);
    for (const SysExMarker& m : markers) {
        const Rect column = R(m.x, lane.top + 2, m.x + 12, lane.bottom - 11);
        const Rect foot = R(m.x + 2, lane.bottom - 12, m.x + 9, lane.bottom - 7);
        if (column.top >= column.bottom) continue;
        Fill(column, kLaneBack);
        Fill(foot, kLaneBack);
        RGBForeColor(&m.colour);
        FrameRect(&column);
        FrameRect(&foot);
        if (m.x <= lane.left || m.x + 9 >= lane.right) continue;
        for (size_t i = 0; i < m.name.size() && i < 14; ++i) {
            const int baseline = column.top + 13 + int(i) * 9;
            if (baseline > column.bottom - 1) break;
            const char c[2] = {m.name[i], 0};
            DrawText(m.x + 3, baseline, c);
        }
    }
}

void DrawNoteLane(int row, const Rect& lane, TrackRecord* track)
{
    const int topKey = TopKeyOfRow(row);
    const int origin = lane.top - KeyOffsetY(topKey);
    Fill(lane, kLaneBack);
    // Black-key rows and the octave and E/F boundaries.
    for (int key = topKey; key >= 0; --key) {
        const int y = origin + KeyOffsetY(key);
        if (y >= lane.bottom) break;
        const int next = key > 0 ? origin + KeyOffsetY(key - 1) : y + gKeyLayout.keyHeight;
        if (IsBlackKey(key)) Fill(R(lane.left, y + 1, lane.right, next + 1), kBlackKeyRow);
    }
    DrawBarGrid(lane);
    DrawKeyGridLines(lane, topKey);
    if (!track || !track->events.get()) return;
    Handle h = track->events.get();
    const auto* bytes = reinterpret_cast<const UInt8*>(*h);
    const UInt32 size = static_cast<UInt32>(GetHandleSize(h));
    const SInt32 leftTick = gEditorOriginTick, rightTick = RightEdgeTick();
    const RGBColor colours[3] = {NoteColour(false), NoteColour(true), GhostColour()};
    const SInt32 length = SInt32(track->lengthTicks);
    const std::vector<LaneLoop> loops = (track->playFlags & kTrackLooped) ? LaneLoopsOf(track) : std::vector<LaneLoop>();
    const std::vector<NotePass> passes =
        PlanNotePasses(loops, (track->playFlags & kTrackLooped) != 0, length, leftTick, rightTick);
    // The bars and stems are gathered by colour and painted after the walk, ghosts first and
    // selected notes last. Coloured by channel, each channel has its colour and a selected
    // note is only framed in it.
    std::vector<Rect> painted[3];
    const bool byChannel = NotesColouredByChannel();
    std::vector<Rect> channelRects[16], hollow[16];
    std::vector<SectionBar> bars;
    std::vector<SysExMarker> sysex;
    const bool stems = VelocityStemsShown();
    // With the scheme's key layout every bar and stem has a black frame one pixel outside it,
    // painted under all the bars.
    const bool framed = SchemeKeyLayout();
    std::vector<Rect> frames;
    const auto frame = [&](const Rect& r) {
        if (framed) frames.push_back(R(r.left - 1, r.top - 1, r.right + 1, r.bottom + 1));
    };
    // Bent notes follow their channel's pitch bend, a full bend moving them by the track's bend
    // range in key rows.
    const bool bent = (track->kindFlags & kTrackBendDisplay) != 0;
    const int bendPixels = bent ? std::abs(KeyOffsetY(60) - KeyOffsetY(std::min(127, 60 + LaneBendRange(track)))) : 0;
    const int bendChannel = (track->playFlags & kTrackBound) && track->midiChannel < 16 ? track->midiChannel : -1;
    const BendCurves curves =
        bent ? BuildBendCurves(bytes, size, lane.right - lane.left,
                               [&](SInt32 t) { return TickToViewX(t) - lane.left; }, bendChannel)
             : BendCurves();
    static const RGBColor kLightSection{0xC800, 0xC800, 0xD800}, kDarkSection{0x6000, 0x6000, 0x7000};
    for (const NotePass& pass : passes) {
        bool drewAny = false, pastRight = false;
        for (UInt32 at = 0; at + kEndMarkerSize <= size;) {
            const auto* e = reinterpret_cast<const SeqEvent*>(bytes + at);
            const SInt32 source = SInt32(e->tick);
            if (source == 0) break;
            const UInt32 esize = EventSize(e);
            if (esize == 0) break;
            at += esize;
            if (source < pass.from) continue;
            if (source >= pass.to) break;
            drewAny = true;
            if ((e->status & 0xF0) == 0x50) {
                // Sub-section plays: the light default inside a repeat, the dark one outside.
                const bool ghost = pass.ghost || InsideLoopRepeat(loops, source);
                const SInt32 tick = static_cast<SInt32>(std::min<SInt64>(SInt64(source) + pass.offset, 0x7FFFFFFE));
                SectionBar bar;
                if (SubSectionBar(track, e, tick, lane, ghost ? kLightSection : kDarkSection, &bar)) {
                    bar.selected = bar.selected && !ghost;
                    bars.push_back(bar);
                }
                continue;
            }
            if (e->status == 0x40) {
                if (!SysExShownInEditor() || esize < sizeof(SysExEventHeader)) continue;
                const SInt32 tick = static_cast<SInt32>(std::min<SInt64>(SInt64(source) + pass.offset, 0x7FFFFFFE));
                if (tick < leftTick) continue;
                const int x = TickToViewX(tick);
                if (x >= lane.right) {
                    pastRight = true;
                    break;
                }
                const auto* h = reinterpret_cast<const SysExEventHeader*>(e);
                const bool ghost = pass.ghost || (length > 1 && source >= length) || InsideLoopRepeat(loops, source);
                const int n = std::min<int>(h->name[0], 14);
                sysex.push_back({x, ghost ? colours[2] : colours[(e->flags & kEventSelected) ? 1 : 0],
                                 std::string(reinterpret_cast<const char*>(h->name + 1), size_t(n))});
                continue;
            }
            if ((e->status & 0xF0) != 0x90) continue;
            const SInt32 tick = static_cast<SInt32>(std::min<SInt64>(SInt64(source) + pass.offset, 0x7FFFFFFE));
            const SInt32 duration = NoteLengthIn(bytes, size, at, e);
            const SInt32 endTick = tick + static_cast<SInt32>(std::min<SInt64>(duration, 0x7FFFFFFF - SInt64(tick)));
            if (tick < leftTick && endTick <= leftTick) continue;
            const int left = TickToViewX(tick);
            if (left >= lane.right) {
                pastRight = true;
                break;
            }
            int right = TickToViewX(endTick);
            if (right - left < 2) right = left + 2;
            const int key = e->data[0] & 0x7F;
            const int top = origin + KeyOffsetY(key);
            const int bottom = top + gKeyLayout.keyHeight;
            if (bottom + bendPixels <= lane.top || top - bendPixels >= lane.bottom) continue;
            // Ghosts: the repeats, what lies at or after the track's length, and what the loops'
            // repeats cover; a ghost is never shown selected.
            const bool ghost = pass.ghost || (length > 1 && source >= length) || InsideLoopRepeat(loops, source);
            const bool selected = !ghost && (e->flags & kEventSelected);
            const int colour = ghost ? 2 : selected ? 1 : 0;
            const int channel = e->status & 0x0F;
            std::vector<Rect>& rects = ghost || !byChannel ? painted[colour] : channelRects[channel];
            const std::vector<SInt16>& curve = curves[bendChannel >= 0 ? bendChannel : (e->status & 0x0F)];
            const auto addBar = [&](int x0, int x1, int offset) {
                const Rect r = R(x0, std::max<int>(top + offset, lane.top), x1, std::min<int>(bottom + offset, lane.bottom));
                if (r.top < r.bottom && r.left < r.right) {
                    rects.push_back(r);
                    frame(r);
                }
            };
            const int from = std::max<int>(left, lane.left), to = std::min<int>(right, lane.right);
            if (byChannel && selected && !bent) {
                // Hollow: a frame one pixel taller at the top and the bottom.
                const Rect r = R(from, std::max<int>(top - 1, lane.top), to, std::min<int>(bottom + 1, lane.bottom));
                if (r.top < r.bottom && r.left < r.right) hollow[channel].push_back(r);
            } else if (bent && !curve.empty())
                for (const BendRun& run : BentNoteRuns(curve, from - lane.left, to - lane.left, bendPixels))
                    addBar(run.from + lane.left, run.to + lane.left, run.offset);
            else
                addBar(from, to, 0);
            if (stems && tick >= leftTick && left >= lane.left && left < lane.right) {
                const int rise = (e->data[1] & 0x7F) / 4;
                const int offset = bent ? BendOffsetAtColumn(curve, left - lane.left, bendPixels) : 0;
                const Rect stem = R(left, std::max<int>(top + offset - rise, lane.top), left + 1,
                                    std::min<int>(bottom + offset, lane.bottom));
                rects.push_back(stem);
                frame(stem);
            }
        }
        // A pass reaching past the lane ends the passes, and so does a repeat of a track looped
        // as a whole that shows nothing.
        if (pastRight || (loops.empty() && pass.offset > 0 && !drewAny)) break;
    }
    if (!frames.empty()) {
        // Kept inside the lane, so that no frame runs into the title bar or the strip.
        RgnHandle held = NewRgn();
        if (held) GetClip(held);
        ClipRect(&lane);
        PaintRects(frames, RGBColor{0, 0, 0});
        if (held) {
            SetClip(held);
            DisposeRgn(held);
        }
    }
    PaintRects(painted[2], colours[2]);
    PaintRects(painted[0], colours[0]);
    PaintRects(painted[1], colours[1]);
    for (int c = 0; c < 16 && byChannel; ++c) {
        if (channelRects[c].empty() && hollow[c].empty()) continue;
        const RGBColor colour = ChannelNoteColour(c);
        PaintRects(channelRects[c], colour);
        RGBForeColor(&colour);
        for (const Rect& r : hollow[c]) FrameRect(&r);
    }
    DrawSectionBars(bars);
    DrawSysExMarkers(sysex, lane);
}

// The scale of a row's data lane: an EFX row's from its plug-in's parameter.
DataScale RowDataScale(int row, const TrackRecord* track)
{
    const UInt8 kind = PaneKind(row);
    if (kind == kLaneEfx) return EfxLaneScale(RowEfxPlugin(row), RowEfxParameter(row));
    return ComputeDataLaneScale(DataLaneIndexOf(kind), LaneBendRange(track));
}

void DrawDataScale(int row, const Rect& header, const Rect& lane, const DataScale& s)
{
    UseFont(8);
    Fore(kStripText);
    int lastY = 1 << 30;
    for (double v = s.minimum; v <= s.maximum + 1e-9 && s.gridStep > 0; v += s.gridStep) {
        const SInt32 value = static_cast<SInt32>(v - s.minimum);
        // The maximum label stands at the top, however few steps the range has.
        int y = ValueToY(value, lane.top + 4, lane.bottom, s.threshold);
        y += v == s.minimum ? -4 : (value >= s.threshold - 1 ? 6 : 3);
        if (lastY - y < 9) continue;
        char text[24];
        const double label = s.firstLabel + (v - s.minimum) / s.gridStep * s.labelStep;
        if (s.style == 1)
            std::snprintf(text, sizeof text, "%s", FormatLevelDecibels(label, 4).c_str());
        else if (PaneKind(row) == kLaneEfx)
            std::snprintf(text, sizeof text, "%s", EfxScaleLabel(s, label).c_str());
        else
            std::snprintf(text, sizeof text, "%g", label);
        DrawText(header.right - 2 - TextWidthOf(text), y, text);
        lastY = y;
    }
}

// The Program Change lane: each change a point, a 7 x 7 oval framed at it (where the arrow
// takes it), and a line from it to the next change. The change in force at the left edge
// draws only its line into view.
void DrawProgramChangePoints(const UInt8* bytes, UInt32 size, const Rect& data)
{
    const SInt32 leftTick = gEditorOriginTick, rightTick = RightEdgeTick();
    Fore(kStripText);
    bool havePrevious = false;
    int px = 0, py = 0;
    for (UInt32 at = 0; at + kEndMarkerSize <= size;) {
        const auto* e = reinterpret_cast<const SeqEvent*>(bytes + at);
        const UInt32 esize = EventSize(e);
        if (e->tick == 0 || esize == 0) break;
        at += esize;
        if ((e->status & 0xF0) != 0xC0) continue;
        const SInt32 tick = SInt32(e->tick);
        const int x = TickToViewX(tick);
        const int y = ValueToY(e->data[0] & 0x7F, data.top, data.bottom, 128);
        if (havePrevious) {
            MoveTo(static_cast<short>(px), static_cast<short>(py));
            LineTo(static_cast<short>(x), static_cast<short>(y));
        }
        if (tick > rightTick) break;
        if (x > data.left || leftTick < 2) {
            const Rect oval = R(x - 3, y - 3, x + 4, y + 4);
            FrameOval(&oval);
        }
        havePrevious = true;
        px = x;
        py = y;
    }
}

// The x of the section's end; an endless section has none.
int SectionEndX()
{
    if (!gCurrentSection || SInt32(gCurrentSection->lengthTicks) == kEndlessLength) return 32000;
    return TickToPixelFrom(SInt32(gCurrentSection->lengthTicks), gEditorOriginTick);
}

// A colour behind a lane's curve: a third of the way from the lane's background to it.
RGBColor Subdued(const RGBColor& c)
{
    const RGBColor back = Colour(kLaneBack);
    auto third = [](UInt16 a, UInt16 b) { return static_cast<UInt16>((2 * UInt32(a) + b) / 3); };
    return RGBColor{third(back.red, c.red), third(back.green, c.green), third(back.blue, c.blue)};
}

// Behind a data lane, the track's notes small, their keys spread over the lane's height (the
// whole track's range, at least four keys) and sub-section plays as thin bars at its foot.
void DrawNoteOverview(int row, const Rect& lane, TrackRecord* track)
{
    Handle h = track->events.get();
    if (!h) return;
    const auto* bytes = reinterpret_cast<const UInt8*>(*h);
    const UInt32 size = static_cast<UInt32>(GetHandleSize(h));
    auto each = [&](auto&& f) {
        for (UInt32 at = 0; at + kEndMarkerSize <= size;) {
            const auto* e = reinterpret_cast<const SeqEvent*>(bytes + at);
            const UInt32 n = EventSize(e);
            if (UInt32(e->tick) == 0 || n == 0) return;
            at += n;
            if (!f(e)) return;
        }
    };
    int lowest = 127, highest = -1;
    each([&](const SeqEvent* e) {
        if ((e->status & 0xF0) == 0x90) {
            lowest = std::min(lowest, e->data[0] & 0x7F);
            highest = std::max(highest, e->data[0] & 0x7F);
        }
        return true;
    });
    int span = highest - lowest + 1;
    if (span < 4) {
        lowest -= 2;
        span = highest - lowest + 3;
    }
    const Rect inner = R(lane.left, lane.top + 3, lane.right, lane.bottom - 3);
    const int height = inner.bottom - inner.top;
    if (height <= 3) return;
    const int bar = std::max(1, (height - 3) / std::max(1, span));
    // A row that showed drum rows before shows each strike as a square.
    const bool squares = IsDrumLaneKind(PaneRow(row)[kPanePreviousKind]);
    const SInt32 leftTick = gEditorOriginTick, rightTick = RightEdgeTick();
    std::vector<Rect> notes;
    std::vector<std::pair<Rect, RGBColor>> plays;
    static const RGBColor kPlay{0x6000, 0x6000, 0x7000};
    each([&](const SeqEvent* e) {
        const UInt8 kind = e->status & 0xF0;
        if (kind != 0x90 && kind != 0x50) return true;
        const SInt32 tick = SInt32(e->tick);
        if (tick > rightTick) return false;
        const SInt64 end = SInt64(tick) + (kind == 0x90 ? NoteDuration(e) : SectionPlayLength(e));
        if (end < leftTick) return true;
        const int x0 = TickToViewX(tick);
        int x1 = TickToViewX(static_cast<SInt32>(std::min<SInt64>(end, 0x7FFFFFFE)));
        if (x1 <= x0) x1 = x0 + 1;
        if (kind == 0x50) {
            RGBColor fill = kPlay;
            if (const SectionHeader* s = PlayedSection(track, e); s && (s->colour[0] | s->colour[1] | s->colour[2]))
                fill = RGBColor{static_cast<UInt16>(s->colour[0] * 257), static_cast<UInt16>(s->colour[1] * 257),
                                static_cast<UInt16>(s->colour[2] * 257)};
            plays.push_back({R(std::max<int>(x0, lane.left), inner.bottom - 3, std::min<int>(x1, lane.right), inner.bottom), fill});
            return true;
        }
        if (squares) x1 = x0 + bar;
        const int key = e->data[0] & 0x7F;
        const int top = (inner.bottom - bar) - static_cast<int>(std::lround(double(key - lowest) * height / span));
        const Rect r = R(std::max<int>(x0, lane.left), std::max<int>(top, inner.top), std::min<int>(x1, lane.right),
                         std::min<int>(top + bar, inner.bottom));
        if (r.left < r.right && r.top < r.bottom) notes.push_back(r);
        return true;
    });
    PaintRects(notes, Subdued(NoteColour(false)));
    for (const auto& [r, colour] : plays) {
        RGBForeColor(&colour);
        PaintRect(&r);
    }
}

// The lanes the notes are drawn behind: the MIDI data lanes and EFX, and an instrument track
// rendered to audio's volume and pan; never a movie's or an audio track's other lanes.
bool ShowsNoteOverview(int index, const TrackRecord* track)
{
    if (!track || !track->events.get() || !ContinuousDataBackground()) return false;
    if (track->kind == 2) return false;
    if (index <= 5 || index == 10) return track->kind != 1;
    return (index == 8 || index == 9) && track->kind == 3;
}

void DrawDataLane(int row, const Rect& header, const Rect& lane, TrackRecord* track)
{
    const UInt8 kind = PaneKind(row);
    const int index = DataLaneIndexOf(kind);
    Fill(lane, kLaneBack);
    DrawBarGrid(lane);
    if (ShowsNoteOverview(index, track)) DrawNoteOverview(row, lane, track);
    // Behind an audio track's automation, its waveform.
    if (ContinuousDataBackground() && track && track->kind == 1 && (IsAutomationLaneIndex(index) || index == 10)) {
        const RGBColor dim = Subdued(Colour(kBarPen));
        DrawAudioLane(track, lane, SectionEndX(), &dim);
    }
    const DataScale scale = RowDataScale(row, track);
    const Rect data = R(lane.left, lane.top + 4, lane.right, lane.bottom);
    std::vector<Rect> grid;
    for (double v = scale.minimum; v < scale.maximum && scale.gridStep > 0; v += scale.gridStep) {
        const int y = ValueToY(static_cast<SInt32>(v - scale.minimum), data.top, data.bottom, scale.threshold);
        grid.push_back(R(lane.left, y, lane.right, y + 1));
    }
    PaintRects(grid, Colour(kStripText));
    DrawDataScale(row, header, data, scale);
    DataCurve curve;
    const UInt8* bytes = nullptr;
    UInt32 size = 0;
    if (track && track->events.get()) {
        bytes = reinterpret_cast<const UInt8*>(*track->events.get());
        size = static_cast<UInt32>(GetHandleSize(track->events.get()));
    }
    if (index == 4 && bytes && !(gLiveDataCurve && row == gLiveDataCurveRow)) {
        DrawProgramChangePoints(bytes, size, data);
        return;
    }
    if (gLiveDataCurve && row == gLiveDataCurveRow)
        curve = *gLiveDataCurve;
    else if (IsAutomationLaneIndex(index) && RowMixerChannel(row) >= 0)
        BuildChannelAutomationCurve(index, RowMixerChannel(row), RowController(row), lane.right - lane.left, &curve);
    else if (IsAutomationLaneIndex(index))
        BuildTrackAutomationCurve(index, track, RowController(row), lane.right - lane.left, &curve);
    else if (kind == kLaneEfx)
        BuildRowEfxCurve(row, scale.threshold, lane.right - lane.left, &curve);
    else if (index != 6 && index != 13 && !bytes)
        return;
    else
        BuildDataCurve(index, bytes, size, RowController(row), lane.right - lane.left, &curve);
    // A staircase as a 2 x 2 pen draws it: a run at each value, a step at each change. The pen's
    // strokes are the rectangles it covers, painted in one call.
    std::vector<Rect> stairs;
    auto stroke = [&](int x0, int y0, int x1, int y1) {
        stairs.push_back(R(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 2, std::max(y0, y1) + 2));
    };
    int runStart = 0;
    const int n = static_cast<int>(curve.values.size());
    // An EFX lane's full value (1.0) lies at its threshold and is drawn, at the top.
    const SInt32 limit = kind == kLaneEfx ? scale.threshold + 1 : scale.threshold;
    for (int i = 1; i <= n; ++i) {
        if (i < n && curve.values[i] == curve.values[runStart]) continue;
        const SInt16 v = curve.values[runStart];
        // A volume lane's range reaches past the columns' "no value".
        if (v < limit && v != kNoValue) {
            const int y = ValueToY(v, data.top, data.bottom, scale.threshold) - 1;
            stroke(lane.left + runStart, y, lane.left + i - 1, y);
            if (i < n && curve.values[i] < limit && curve.values[i] != kNoValue) {
                const int y2 = ValueToY(curve.values[i], data.top, data.bottom, scale.threshold) - 1;
                stroke(lane.left + i - 1, y, lane.left + i - 1, y2);
            }
        }
        runStart = i;
    }
    PaintRects(stairs, Colour(kStripText));
}

// Text cut with "..." to fit a width.
std::string FitText(std::string text, int width)
{
    if (TextWidthOf(text.c_str()) <= width) return text;
    while (!text.empty() && TextWidthOf((text + "...").c_str()) > width) text.pop_back();
    return text + "...";
}

// The names of a track's insert plug-ins, joined until they pass `width`; without any, what the
// field offers: "Plug-ins" on an audio track, "Synths" on a MIDI track.
std::string RowPluginText(const TrackRecord* t, int width)
{
    std::string names;
    for (const PluginInstance* p = TrackChain(t); p; p = p->next) {
        names += (names.empty() ? "" : ", ") + PluginInstanceName(p);
        if (TextWidthOf(names.c_str()) > width) break;
    }
    if (!names.empty()) return names;
    return t->kind == 1 ? "Plug-ins" : t->kind == 0 ? "Synths" : "--";
}

}  // namespace

int RowMixerChannel(int row)
{
    const SInt8 source = static_cast<SInt8>(PaneRow(row)[kPaneSource]);
    if (source < 6 || MixerRecordCount() == 0) return -1;
    const UInt32 bus = static_cast<UInt32>(source - 6);
    return static_cast<int>(bus < gAuxChannelCount ? gMainChannelCount + bus : MasterChannelIndex());
}

namespace {

// Runs f with a row's mixer channel current on the main controls; the cursor comes back.
template <typename F>
void WithRowChannel(int channel, F f)
{
    const UInt32 savedChannel = gCurrentChannel;
    const UInt8 savedPage = gMixerPage;
    gCurrentChannel = static_cast<UInt32>(channel);
    gMixerPage = 0;
    f();
    gCurrentChannel = savedChannel;
    gMixerPage = savedPage;
}

// A title field drawn as a pop-up: framed, its text cut to fit, a small arrow at its right.
void DrawPopupField(const Rect& f, const std::string& text, int baseline)
{
    Fill(R(f.left, f.top + 2, f.right, f.bottom - 3), kLaneBack);
    Fore(kStripText);
    const Rect frame = R(f.left, f.top + 2, f.right, f.bottom - 3);
    FrameRect(&frame);
    const int ax = f.right - 10, ay = (f.top + f.bottom) / 2 - 2;
    for (int i = 0; i < 3; ++i) HLine(ax + i, ax + 6 - i, ay + i);
    DrawText(f.left + 4, baseline, FitText(text, f.right - f.left - 18).c_str());
}

void DrawTitleBar(int row, const Rect& client)
{
    const int right = ClientRight(client);
    const Rect title = R(0, PaneTop(row), right, PaneTop(row) + kPaneTitleHeight);
    Fill(title, kStripBack);
    if (row == gCurrentLaneRow) Fill(R(title.left, title.top, title.left + 3, title.bottom), kInsertionLine);
    Fore(kStripTopLine);
    HLine(0, title.right, title.bottom - 1);
    Fore(kStripText);
    // The close box and the zoom-pane button, empty while the window has a single row.
    const Rect close = TitleFieldRect(row, kHeaderClose, right), zoom = TitleFieldRect(row, kHeaderZoom, right);
    if (close.left < close.right) {
        const int w = close.right - close.left, y = (title.top + title.bottom - w) / 2;
        const Rect c = R(close.left, y, close.right, y + w), z = R(zoom.left, y, zoom.right, y + w);
        // The button under the pointer is lit.
        if (gHoverHeaderRow == row && gHoverHeaderPart == kHeaderClose) Fill(c, kButtonHover);
        if (gHoverHeaderRow == row && gHoverHeaderPart == kHeaderZoom) Fill(z, kButtonHover);
        Fore(kStripText);
        FrameRect(&c);
        MoveTo(static_cast<short>(c.left + 1), static_cast<short>(c.top + 1));
        LineTo(static_cast<short>(c.right - 2), static_cast<short>(c.bottom - 2));
        MoveTo(static_cast<short>(c.left + 1), static_cast<short>(c.bottom - 2));
        LineTo(static_cast<short>(c.right - 2), static_cast<short>(c.top + 1));
        FrameRect(&z);
        // Maximised: the box shows a smaller one inside, to give the heights back.
        if (IsPaneMaximised()) {
            const Rect in = R(z.left + 2, z.top + 2, z.right - 2, z.bottom - 2);
            FrameRect(&in);
        } else {
            HLine(z.left + 1, z.right - 2, z.top + 1);
        }
    }
    UseFont(10, true);
    FontInfo fi{};
    GetFontInfo(&fi);
    const int baseline = title.top + (kPaneTitleHeight + fi.ascent - fi.descent) / 2;
    const SInt8 source = static_cast<SInt8>(PaneRow(row)[kPaneSource]);
    TrackRecord* t = source == 0 ? RowTrack(row) : nullptr;
    const UInt8 kind = PaneKind(row);
    // The track selector: "number. name".
    std::string name;
    if (source == 1) {
        name = "Tempo";
    } else if (source == 0) {
        int n = 0;
        if (t) {
            n = 32;
            while (n > 0 && (t->name[n - 1] == ' ' || t->name[n - 1] == 0)) --n;
        }
        name = std::to_string(PaneRow(row)[kPaneTrack] + 1) + ". " +
               (n ? std::string(reinterpret_cast<const char*>(t->name), static_cast<size_t>(n)) : std::string("Untitled"));
    } else if (source >= 6) {
        name = GetAuxBusName(static_cast<UInt32>(source - 6));
    } else {
        name = LaneKindName(kind);
    }
    const Rect trackField = TitleFieldRect(row, kHeaderTrack, right);
    Rect clip = R(trackField.left, title.top, trackField.right, title.bottom);
    ClipRect(&clip);
    DrawPopupField(trackField, name, baseline);
    // The lane title: the kind, with the controller or key it shows.
    if (source != 1) {
        const std::string lane = LaneKindName(kind);
        const Rect laneField = TitleFieldRect(row, kHeaderLaneTitle, right);
        clip = R(laneField.left, title.top, std::min<int>(laneField.right, right), title.bottom);
        ClipRect(&clip);
        UseFont(10, false);
        DrawPopupField(laneField, lane, baseline);
        // The controller ("7.Volume") or key after the kind's name, in bold: a press there
        // chooses another.
        if (const std::string type = DataTypeText(row); !type.empty()) {
            const int x = laneField.left + 4 + TextWidthOf(lane.c_str()) + 4;
            UseFont(10, true);
            DrawText(x, baseline, FitText(type, laneField.right - 18 - x).c_str());
        }
    }
    UseFont(10, false);
    char text[64];
    // The output: where a track row's track plays.
    if (t) {
        const Rect f = TitleFieldRect(row, kHeaderOutput, right);
        clip = R(f.left, title.top, std::min<int>(f.right, right), title.bottom);
        ClipRect(&clip);
        TrackOutputText(t, text, sizeof text);
        DrawPopupField(f, text, baseline);
    }
    // The length in whole bars: the track's, the section's on the conductor's and mixer rows.
    {
        const Rect f = TitleFieldRect(row, kHeaderMeasures, right);
        clip = R(f.left, title.top, f.right, title.bottom);
        ClipRect(&clip);
        if (t) {
            TrackLengthText(t, text, sizeof text);
        } else {
            SInt32 bars = 0, into = 0;
            if (gCurrentSection && gCurrentSection->lengthTicks > 1) TicksToBarAndRemainder(gCurrentSection->lengthTicks, &bars, &into);
            std::snprintf(text, sizeof text, "%d", static_cast<int>(bars + (into > 0 ? 1 : 0)));
        }
        const Rect box = R(f.left, f.top + 2, f.right, f.bottom - 3);
        Fill(box, kLaneBack);
        Fore(kStripText);
        FrameRect(&box);
        const std::string shown = FitText(text, f.right - f.left - 6);
        DrawText(f.right - 3 - TextWidthOf(shown.c_str()), baseline, shown.c_str());
    }
    // The record, mute, solo and loop buttons, lit as the Tracks window's indicators are.
    bool lit[4] = {t && (t->flags & kTrackArmed), t && !(t->playFlags & kTrackAudible),
                   t && (t->playFlags & kTrackSolo), t && (t->playFlags & kTrackLooped)};
    // A mixer row shows its channel's mute and solo.
    if (const int channel = RowMixerChannel(row); channel >= 0)
        WithRowChannel(channel, [&] {
            lit[1] = IsChannelMuted();
            lit[2] = IsChannelSoloed();
        });
    for (int i = 0; i < 4; ++i) {
        const Rect f = TitleFieldRect(row, kHeaderRecord + i, right);
        const Rect box = R(f.left, f.top + 2, f.right - 1, f.bottom - 3);
        clip = R(f.left, title.top, f.right, title.bottom);
        ClipRect(&clip);
        Fill(box, kLaneBack);
        if (lit[i]) Fill(R(box.left + 1, box.top + 1, box.right - 1, box.bottom - 1), i < 3 ? kRecordLit + i : kLoopLit);
        Fore(kStripText);
        FrameRect(&box);
        const char letter[2] = {"RMSL"[i], 0};
        if (i < 3) DrawText((box.left + box.right - TextWidthOf(letter)) / 2, baseline, letter);
    }
    // The insert plug-ins by name, or what the track could take.
    if (t) {
        const Rect f = TitleFieldRect(row, kHeaderPlugins, right);
        clip = R(f.left, title.top, std::min<int>(f.right, right), title.bottom);
        ClipRect(&clip);
        DrawPopupField(f, RowPluginText(t, f.right - f.left - 18), baseline);
    }
    Rect all = R(-32000, -32000, 32000, 32000);
    ClipRect(&all);
}

void DrawZoomButton(const Rect& r, bool in)
{
    Fill(r, kLaneBack);
    Fore(kStripText);
    FrameRect(&r);
    // A magnifier: a ring with a handle, a plus or a minus inside.
    const int cx = (r.left + r.right) / 2 - 2, cy = (r.top + r.bottom) / 2 - 2;
    const Rect ring = R(cx - 6, cy - 6, cx + 7, cy + 7);
    FrameOval(&ring);
    PenSize(2, 2);
    MoveTo(static_cast<short>(cx + 4), static_cast<short>(cy + 4));
    LineTo(static_cast<short>(cx + 8), static_cast<short>(cy + 8));
    PenSize(1, 1);
    HLine(cx - 3, cx + 3, cy);
    if (in) VLine(cx, cy - 3, cy + 3);
}

void DrawStrip(const Rect& client)
{
    Fill(R(0, 0, client.right, kStripHeight), kStripBack);
    Fore(kStripTopLine);
    HLine(0, client.right, 0);
    HLine(0, client.right, kStripHeight - 1);
    DrawZoomButton(kZoomInButton, true);
    DrawZoomButton(kZoomOutButton, false);
    DrawControlStrip(client.right);
}

// The add-row box, over the ruler band's corner left of the time area.
void DrawAddPaneBox()
{
    Fill(kAddPaneBox, kLaneBack);
    Fore(kStripText);
    FrameRect(&kAddPaneBox);
    const int cx = (kAddPaneBox.left + kAddPaneBox.right) / 2, cy = (kAddPaneBox.top + kAddPaneBox.bottom) / 2;
    HLine(cx - 3, cx + 3, cy);
    VLine(cx, cy - 3, cy + 3);
}

// The time selection within a lane: from the x of its start to the x of its end (the frame
// positions in time mode); an empty selection is the one-pixel insertion line at its start.
Rect SelectionRectInRow(int row, const Rect& lane, bool* empty)
{
    const bool timeMode = gEditorZoomLevel < 0;
    const SInt32 startTick = gSelectionStart.tick, endTick = gSelectionEnd.tick;
    *empty = endTick <= startTick;
    const int left = timeMode ? PositionToPixel(SInt64(gSelectionStart.samples)) : TickToViewX(startTick);
    int right = timeMode ? PositionToPixel(SInt64(gSelectionEnd.samples)) : TickToViewX(endTick);
    if (*empty) right = left + 1;
    // A selection with a key range covers its keys only on note rows.
    const Rect rows = *empty ? lane : KeyRangeInRow(row, lane);
    return R(std::max<int>(left, lane.left), rows.top, std::min<int>(right, lane.right), rows.bottom);
}

// A selected row's selection: shaded over the lane's background (on note lanes over the black
// keys' rows), the notes and curves untouched; an empty one is the insertion line.
void DrawRowSelection(int row, const Rect& lane)
{
    if (!IsLaneRowSelected(row) || !gCurrentSection) return;
    bool empty = false;
    const Rect sel = SelectionRectInRow(row, lane, &empty);
    if (sel.left >= sel.right) return;
    if (empty) {
        Fill(sel, kInsertionLine);
        return;
    }
    const RGBColor selection = Colour(kNoteColour);
    const UInt8 kind = PaneKind(row);
    const bool keys = IsNoteLikeKind(kind) && kind != kLaneAudio && !ShowsDrumRows(row);
    const RGBColor back = Colour(keys ? kBlackKeyRow : kLaneBack);
    auto mix = [](UInt16 a, UInt16 b) { return static_cast<UInt16>((3 * UInt32(a) + b) / 4); };
    const RGBColor hilite{mix(back.red, selection.red), mix(back.green, selection.green), mix(back.blue, selection.blue)};
    RGBBackColor(&back);
    HiliteColor(&hilite);
    PenMode(kProgramHiliteMode);
    if (keys) {
        const int topKey = TopKeyOfRow(row);
        const int origin = lane.top - KeyOffsetY(topKey);
        for (int key = topKey; key >= 0; --key) {
            const int y = origin + KeyOffsetY(key);
            if (y >= sel.bottom) break;
            if (!IsBlackKey(key)) continue;
            const int next = key > 0 ? origin + KeyOffsetY(key - 1) : y + gKeyLayout.keyHeight;
            const Rect r = R(sel.left, std::max<int>(y + 1, sel.top), sel.right, std::min<int>(next + 1, sel.bottom));
            if (r.top < r.bottom) PaintRect(&r);
        }
    } else {
        PaintRect(&sel);
    }
    PenMode(patCopy);
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBBackColor(&white);
}

}  // namespace


void DrawLaneRow(int row, const Rect& client)
{
    // A maximised row's neighbours are folded away.
    if (PaneRow(row)[kPaneFlags] & kPaneCollapsed) return;
    const int bottom = std::min<int>(PaneBottom(row), client.bottom - GetSystemMetrics(SM_CYHSCROLL));
    if (PaneTop(row) >= bottom) return;
    DrawTitleBar(row, client);
    // Rows without a scroll bar (data lanes) clear the bar's column, where a bar stood before.
    if (HWND bar = PaneScrollBar(row); !bar || !IsWindowVisible(bar))
        Fill(R(ClientRight(client), PaneTop(row), client.right, bottom + 1), kStripBack);
    // The line between this row and the next belongs to neither's lane nor title: without it a
    // row that shows another track keeps the old notes' pixels there.
    if (row + 1 < gLaneRowCount) Fill(R(0, bottom, ClientRight(client), bottom + 1), kStripBack);
    const Rect lane = LaneRectOfRow(row, client);
    if (lane.top >= lane.bottom) return;
    const Rect header = R(0, lane.top, gLaneAreaLeft, lane.bottom);
    TrackRecord* track = RowTrack(row);
    const UInt8 kind = PaneKind(row);
    const bool drums = IsDrumLaneKind(kind) && PrepareDrumLane(row);
    const bool movie = track && track->kind == 2 && TrackMovie(track) && IsNoteLikeKind(kind);
    ClipRect(&lane);
    if (drums) {
        Fill(lane, kLaneBack);
        DrawSelectionInRow(row, lane);
        DrawBarGrid(lane);
        DrawDrumLane(row, lane);
    } else if (kind == kLaneAudio) {
        // An audio track's waveform on the bar grid, up to the section's end.
        Fill(lane, kLaneBack);
        DrawBarGrid(lane);
        DrawAudioLane(track, lane, SectionEndX());
    } else if (movie) {
        // A movie track's frames at their times.
        Fill(lane, kLaneBack);
        DrawBarGrid(lane);
        DrawMovieLane(track, lane);
    } else if (IsNoteLikeKind(kind)) {
        DrawNoteLane(row, lane, track);
    } else
        DrawDataLane(row, header, lane, track);
    // A looped track's loops show their markers over its notes and data.
    if (track && kind != kLaneAudio) DrawLoopMarkers(track, lane, RightEdgeTick());
    // A drum lane's band is the selection's own: the hilite over it would take it back out.
    if (!drums) DrawRowSelection(row, lane);
    // The end of the section.
    if (gCurrentSection && SInt32(gCurrentSection->lengthTicks) != kEndlessLength) {
        const int ex = TickToPixelFrom(SInt32(gCurrentSection->lengthTicks), gEditorOriginTick) + 2;
        Fore(kStripTopLine);
        if (ex > lane.left && ex < lane.right) VLine(ex, lane.top + 1, lane.bottom - 1);
    }
    ClipRect(&header);
    if (drums) {
        DrawDrumRowHeaders(row, header);
    } else if (kind == kLaneAudio || movie) {
        Fill(header, kStripBack);
    } else if (IsNoteLikeKind(kind)) {
        DrawPianoStrip(header, TopKeyOfRow(row));
    } else {
        Fill(header, kStripBack);
        DrawDataScale(row, header, R(lane.left, lane.top + 4, lane.right, lane.bottom), RowDataScale(row, track));
    }
    Rect all = R(-32000, -32000, 32000, 32000);
    ClipRect(&all);
    // The background was drawn over the row's play cursor.
    if (row < kLaneCursorRows) ForgetPlayCursor(row);
}

namespace {

// What the play cursor needs of the rows: where a row's cursor may stand, the x of a tick in
// a row's view, and paging the view to a tick.
bool RowCursorSpan(int row, PlayCursorSpan* out)
{
    WindowRecord* w = gGraphicEditorWindow;
    if (!w || !w->window || !w->port || row >= gLaneRowCount) return false;
    if (PaneRow(row)[kPaneFlags] & kPaneCollapsed) return false;
    Rect client;
    GetPortBounds(w->port, &client);
    const Rect lane = LaneRectOfRow(row, client);
    if (lane.top >= lane.bottom) return false;
    *out = PlayCursorSpan{w->window, lane.top, lane.bottom, lane.left, lane.right};
    return true;
}

SInt16 RowTickToX(int, SInt32 tick)
{
    if (!IsTickInView(tick)) return 0;
    return static_cast<SInt16>(TickToViewX(tick));
}

void RowScrollToTick(int, SInt32 tick) { ScrollToTick(tick); }

const bool kHooksInstalled = [] {
    for (int i = 0; i < kLaneCursorRows; ++i) gPlayCursorSpan[i] = RowCursorSpan;
    gLaneTickToX = RowTickToX;
    gLaneScrollToTick = RowScrollToTick;
    return true;
}();

}  // namespace

void DrawSequenceWindow(GrafPtr port)
{
    Rect client;
    GetPortBounds(port, &client);
    ClampLaneRows();
    UpdateLaneHeaderWidth();
    SyncOriginToScroll();
    DrawStrip(client);
    DrawRulerBand(client);
    DrawAddPaneBox();
    for (int i = 0; i < gLaneRowCount; ++i) DrawLaneRow(i, client);
    // Below the last row, down to the horizontal scroll bar.
    const int last = gLaneRowCount ? PaneBottom(gLaneRowCount - 1) + 1 : LanesTop();
    Fill(R(0, last, client.right, client.bottom), kStripBack);
    // The window's bottom line above the horizontal scroll bar.
    Fore(kStripTopLine);
    HLine(0, client.right, client.bottom - GetSystemMetrics(SM_CYHSCROLL) - 1);
    DrawDragReadout(client);
    // A length being typed into a row title stays shown over the title's own drawing.
    if (IsFieldEntryActive() && gFieldEntry.port == port) DrawFieldEntry();
}

bool IsPitchBendDisplayed()
{
    if (gCurrentLaneKind == kLaneTempo) return false;
    const TrackRecord* track = RowTrack(gCurrentLaneRow);
    return track && (track->kindFlags & kTrackBendDisplay);
}

void ToggleBendDisplay()
{
    TrackRecord* track = RowTrack(gCurrentLaneRow);
    if (track && gCurrentLaneKind != kLaneTempo) track->kindFlags ^= kTrackBendDisplay;
    RedrawSequenceWindow();
}

bool SysExShownInEditor() { return (PrefU8(kPrefShowSysEx) & 0x01) != 0; }

RGBColor NoteColourInUse(bool selected) { return NoteColour(selected); }
bool NotesColouredByChannel() { return (PrefU8(kPrefWindowOptionByte) & kWindowColourBySelection) == 0; }

void ToggleSysExInEditor()
{
    SetPrefU8(kPrefShowSysEx, static_cast<UInt8>(PrefU8(kPrefShowSysEx) ^ 0x01));
    RedrawSequenceWindow();
}

bool ContinuousDataBackground() { return !(PrefU8(kPrefDisplayOptions) & kDisplayNoDataBackground); }

void ToggleContinuousDataBackground()
{
    SetPrefU8(kPrefDisplayOptions, static_cast<UInt8>(PrefU8(kPrefDisplayOptions) ^ kDisplayNoDataBackground));
    RedrawSequenceWindow();
}

bool VelocityStemsShown() { return gVelocityStemsWorking != 0; }

void ToggleVelocityStems()
{
    gVelocityStemsWorking = VelocityStemsShown() ? 0 : 1;
    SetPrefU8(kPrefVelocityStems, gVelocityStemsWorking);
    RedrawSequenceWindow();
}

void SetCurrentLaneKind(UInt8 kind)
{
    ClampLaneRows();
    UInt8* row = PaneRow(gCurrentLaneRow);
    // The kind the row's source can show: a volume or pan lane keeps its meaning across MIDI
    // and audio tracks.
    const LaneSource source = RowSource(gCurrentLaneRow);
    SInt16 controller = RowController(gCurrentLaneRow);
    const UInt8 asked = kind;
    kind = ValidateLaneKind(kind, source, &controller);
    // A volume or pan lane that became a controller lane shows controller 7 or 10.
    const bool fromAudio = kind == kLaneController && asked != kLaneController;
    // Drum lanes need the track's drum map; without one the row shows notes.
    if (IsDrumLaneKind(kind)) {
        const UInt8 before = row[kPaneKind];
        row[kPaneKind] = kind;
        if (!PrepareDrumLane(gCurrentLaneRow)) kind = kLaneNotes;
        row[kPaneKind] = before;
    }
    gCurrentLaneKind = kind;
    if (row[kPaneKind] == kind && !(fromAudio && RowController(gCurrentLaneRow) != controller)) return;
    row[kPanePreviousKind] = row[kPaneKind];
    row[kPaneKind] = kind;
    if (!IsDrumLaneKind(kind)) LeaveDrumLane(gCurrentLaneRow);
    if (fromAudio) {
        std::memcpy(row + kPaneController, &controller, 2);
    } else if (kind == kLaneController || kind == kLanePitchBend) {
        // The first controller the track uses, else 1.
        SInt16 controller = RowController(gCurrentLaneRow);
        if (controller < 0 || controller > 127 || kind == kLaneController) {
            controller = 1;
            bool found = false;
            if (TrackRecord* t = RowTrack(gCurrentLaneRow); t && t->events.get()) {
                Handle h = t->events.get();
                const auto* bytes = reinterpret_cast<const UInt8*>(*h);
                const UInt32 size = static_cast<UInt32>(GetHandleSize(h));
                for (UInt32 at = 0; at + kEndMarkerSize <= size && !found;) {
                    const auto* e = reinterpret_cast<const SeqEvent*>(bytes + at);
                    if (UInt32(e->tick) == 0 || EventSize(e) == 0) break;
                    at += EventSize(e);
                    if ((e->status & 0xF0) == 0xB0) {
                        controller = e->data[0] & 0x7F;
                        found = true;
                    }
                }
            }
            std::memcpy(row + kPaneController, &controller, 2);
        }
    }
    InvalidateLaneDrawCache();
    UpdateLaneHeaderWidth();
    LayoutEditorPanes();
    RedrawSequenceWindow();
}

namespace {

UInt8 FindFreePaneTrackNumber()
{
    int highest = -1;
    for (int i = 0; i < gLaneRowCount; ++i) highest = std::max<int>(highest, PaneRow(i)[kPaneTrack]);
    for (int n = highest + 1; n < 99; ++n) {
        bool shown = false;
        for (int i = 0; i < gLaneRowCount; ++i) shown = shown || PaneRow(i)[kPaneTrack] == n;
        if (!shown) return static_cast<UInt8>(n);
    }
    return 0;
}

void AddTrackPane()
{
    if (gLaneRowCount >= kMaxEditorPanes) {
        SoundBeep(5);
        return;
    }
    if (IsPaneMaximised()) ToggleMaximisedPane(gCurrentLaneRow);
    // A new row shows the current pane's track; Option makes it show the next free track.
    const UInt8 track = GetKeyState(VK_MENU) < 0 ? FindFreePaneTrackNumber() : CurrentPaneTrack();
    CreateEditorPane(static_cast<SInt16>(PaneBottom(gLaneRowCount - 1) - 1), false, track);
    DistributePaneHeights();
    LayoutEditorPanes();
    ActivateEditorPane(gLaneRowCount - 1);
    // The new row's kind is one its track can show (an audio track's note lane is its Audio lane).
    SetCurrentLaneKind(PaneKind(gLaneRowCount - 1));
}

// A press on a title box counts when the button comes up inside it.
bool TrackTitleBox(const Rect& box)
{
    WindowRecord* w = gGraphicEditorWindow;
    Point now = LocalMouse(w->window);
    while (IsMouseStillDown()) {
        now = LocalMouse(w->window);
        Sleep(10);
    }
    return PtInRect(now, &box);
}

// The pop-up of the tracks a row may show: the track chosen becomes the one edited. After the
// tracks come the section's tempo and the master, whose rows show the Tempo and Master Volume
// lanes of the conductor list.
void ChooseRowTrack(int row, const Rect& field)
{
    if (!gCurrentSection) return;
    std::vector<UInt8> numbers;
    BeginPopupMenu();
    int checked = 0;
    const SInt8 source = static_cast<SInt8>(PaneRow(row)[kPaneSource]);
    for (UInt8 n = 0; n < 99; ++n) {
        const TrackRecord* t = GetTrackRecordByNumber(n);
        if (!t) continue;
        int len = 32;
        while (len > 0 && (t->name[len - 1] == ' ' || t->name[len - 1] == 0)) --len;
        const std::string item = std::to_string(n + 1) + " " +
                                 (len ? std::string(t->name, static_cast<size_t>(len)) : std::string("Untitled"));
        AppendPopupItemC(item.c_str());
        if (source == 0 && n == PaneRow(row)[kPaneTrack]) {
            CheckPopupItem(static_cast<int>(numbers.size()));
            checked = static_cast<int>(numbers.size());
        }
        numbers.push_back(n);
    }
    const int tracks = static_cast<int>(numbers.size());
    // The aux busses follow the tempo, each row of one showing that bus's automation.
    const int busses = static_cast<int>(gAuxChannelCount);
    const int tempoItem = tracks + 1, firstBusItem = tracks + 3, masterItem = firstBusItem + busses + (busses ? 1 : 0);
    AppendPopupItemC("-");
    AppendPopupItemC("Tempo");
    AppendPopupItemC("-");
    for (int i = 0; i < busses; ++i) AppendPopupItemC(GetAuxBusName(static_cast<UInt32>(i)).c_str());
    if (busses) AppendPopupItemC("-");
    AppendPopupItemC("Master");
    if (source == 1) checked = tempoItem;
    if (source == 2) checked = masterItem;
    if (source >= 6 && source - 6 < busses) checked = firstBusItem + source - 6;
    if (source == 1 || source == 2 || (source >= 6 && source - 6 < busses)) CheckPopupItem(checked);
    POINT at{field.left, field.bottom};
    ClientToScreen(gGraphicEditorWindow->window, &at);
    if (!PopUpChoice(static_cast<short>(at.x), static_cast<short>(at.y), checked)) return;
    const int chosen = PopupChoice();
    ActivateEditorPane(row);
    if (chosen >= firstBusItem && chosen < firstBusItem + busses) {
        PaneRow(row)[kPaneSource] = static_cast<UInt8>(6 + chosen - firstBusItem);
        SetCurrentLaneKind(kLaneAudioVolume);
        RedrawSequenceWindow();
        return;
    }
    if (chosen == tempoItem || chosen == masterItem) {
        PaneRow(row)[kPaneSource] = static_cast<UInt8>(chosen == tempoItem ? 1 : 2);
        SetCurrentLaneKind(chosen == tempoItem ? kLaneTempo : kLaneMasterVolume);
        RedrawSequenceWindow();
        return;
    }
    if (chosen < 0 || chosen >= tracks) return;
    // A row of the conductor's lanes becomes a track's row again, starting with its notes.
    if (source != 0) {
        PaneRow(row)[kPaneSource] = 0;
        SetCurrentLaneKind(kLaneNotes);
    }
    SelectTrackForEditing(numbers[static_cast<size_t>(chosen)], true);
    // A track that no note row shows comes with the kind it remembers.
    SetTrackLaneKind(gCurrentLaneKind, 0);
}

// The track whose length the row title's length field drags or takes typed.
int gLengthFieldTrack = -1;

void SetRowTrackLength(SInt32 bars)
{
    SetTrackLengthInBars(gLengthFieldTrack, bars);
}

// A press on a track row's output, record, mute, solo, loop, length or plug-ins field: the same
// operations as the Tracks window's cells, on the row's track. A mixer row's mute and solo
// switch its channel; the conductor's rows have nothing to switch.
void RowTrackFieldClick(int row, int part, Point p, EventModifiers modifiers)
{
    const bool shift = (modifiers & shiftKey) != 0, option = (modifiers & optionKey) != 0,
               command = (modifiers & cmdKey) != 0;
    // A mixer row's mute and solo are its channel's (Option passed on to the mixer).
    if (const int channel = RowMixerChannel(row); channel >= 0) {
        if (part != kHeaderMute && part != kHeaderSolo) return;
        WithRowChannel(channel, [&] { part == kHeaderMute ? ClickMute(option) : ClickSolo(option); });
        InvalidateMixerWindow();
        InvalidateTracksWindow();
        return;
    }
    if (static_cast<SInt8>(PaneRow(row)[kPaneSource]) != 0 || PaneKind(row) == kLaneTempo) return;
    ActivateEditorPane(row);
    const int track = PaneRow(row)[kPaneTrack];
    if (!RowTrack(row)) return;
    Rect client;
    GetPortBounds(gGraphicEditorWindow->port, &client);
    const Rect f = TitleFieldRect(row, part, ClientRight(client));
    POINT below{f.left, f.bottom};
    ClientToScreen(gGraphicEditorWindow->window, &below);
    const short h = static_cast<short>(below.x), v = static_cast<short>(below.y);
    switch (part) {
    case kHeaderOutput: ChooseTrackOutputAt(track, h, v, shift, option); break;
    case kHeaderRecord: ToggleTrackRecordArm(track, shift); break;
    case kHeaderMute: ToggleTrackMute(track, option, command); break;
    case kHeaderSolo: ToggleTrackSolo(track, option, command); break;
    case kHeaderLoop: ToggleTrackLoop(track); break;
    case kHeaderPlugins: ChooseTrackPluginsAt(track, h, v, shift); break;
    case kHeaderMeasures: {
        // Dragged up or down while held; afterwards typed digits go to the field.
        char text[16];
        TrackLengthText(RowTrack(row), text, sizeof text);
        gLengthFieldTrack = track;
        GrafPtr saved = nullptr;
        GetPort(&saved);
        SetPort(gGraphicEditorWindow->port);
        UseFont(10, false);
        DragIntegerField(R(f.left, f.top + 2, f.right, f.bottom - 3), p, SetRowTrackLength, 0, 9999, std::atoi(text), 4);
        SetPort(saved);
        SetFocus(gGraphicEditorWindow->window);
        break;
    }
    default: break;
    }
    // The switch or the chooser may have made another track current; the row's comes back.
    ActivateEditorPane(row);
}

}  // namespace

void SequenceWindowClick(EventRecord* event)
{
    WindowRecord* w = gGraphicEditorWindow;
    if (!w || !w->window || !event) return;
    ClampLaneRows();
    POINT at{event->where.h, event->where.v};
    ScreenToClient(w->window, &at);
    const Point p{static_cast<SInt16>(at.y), static_cast<SInt16>(at.x)};
    if (ControlStripFieldClick(p)) return;
    if (PtInRect(p, &kZoomInButton) || PtInRect(p, &kZoomOutButton)) {
        StepEditorZoom(PtInRect(p, &kZoomInButton) ? -1 : 1);
        return;
    }
    if (PtInRect(p, &kAddPaneBox)) {
        // A press let go outside the box changes its mind.
        if (!TrackTitleBox(kAddPaneBox)) return;
        AddTrackPane();
        InvalidateRect(w->window, nullptr, FALSE);
        return;
    }
    if (IsInMarkerStrip(p)) {
        MarkerStripClick(p, gClickedButton == 2);
        return;
    }
    Rect client;
    GetPortBounds(w->port, &client);
    const int right = ClientRight(client);
    int i = -1;
    const int part = LaneHeaderHitTest(p, right, PaneAreaBottom(), &i);
    if (part != kHeaderNone && part != kHeaderLane && part != kHeaderDrumEdge) {
        switch (part) {
        case kHeaderClose:
            if (TrackTitleBox(TitleFieldRect(i, kHeaderClose, right))) {
                ActivateEditorPane(i);
                RemoveCurrentLaneRow();
            }
            break;
        case kHeaderZoom:
            if (TrackTitleBox(TitleFieldRect(i, kHeaderZoom, right))) ToggleMaximisedPane(i);
            break;
        case kHeaderTrack:
            // Track rows and the conductor's rows choose what they show here; mixer rows do not.
            if (const SInt8 s = static_cast<SInt8>(PaneRow(i)[kPaneSource]); s >= 0 && s <= 2)
                ChooseRowTrack(i, TitleFieldRect(i, kHeaderTrack, right));
            break;
        case kHeaderLaneTitle: {
            const Rect f = TitleFieldRect(i, kHeaderLaneTitle, right);
            // Right of the kind's name lies the controller or key, which has its own pop-up.
            GrafPtr saved = nullptr;
            GetPort(&saved);
            SetPort(w->port);
            UseFont(10, false);
            const int nameWidth = TextWidthOf(LaneKindName(PaneKind(i)));
            SetPort(saved);
            const Rect type = DataTypeFieldRect(i, f, nameWidth);
            if (type.left < type.right && PtInRect(p, &type)) {
                POINT at{type.left, f.bottom};
                ClientToScreen(w->window, &at);
                DataTypeFieldClick(i, static_cast<short>(at.x), static_cast<short>(at.y), (event->modifiers & optionKey) != 0);
                break;
            }
            POINT at{f.left, f.bottom};
            ClientToScreen(w->window, &at);
            LaneKindPopup(i, static_cast<short>(at.x), static_cast<short>(at.y));
            break;
        }
        case kHeaderOutput:
        case kHeaderRecord:
        case kHeaderMute:
        case kHeaderSolo:
        case kHeaderLoop:
        case kHeaderMeasures:
        case kHeaderPlugins:
            RowTrackFieldClick(i, part, p, event->modifiers);
            break;
        default: {
            // A press on the title selects the row, Shift adding it to the selected rows.
            SelectLaneRow(i, (event->modifiers & shiftKey) != 0);
            // Dragging a title bar moves the border above its pane.
            const SInt16 startTop = PaneTop(i), startY = p.v;
            while (i > 0 && !IsPaneMaximised() && IsMouseStillDown()) {
                const Point now = LocalMouse(w->window);
                if (PaneTop(i) != startTop + (now.v - startY)) {
                    MovePaneBorder(i, startTop + (now.v - startY));
                    UpdateWindow(w->window);
                }
                Sleep(10);
            }
            break;
        }
        }
        InvalidateRect(w->window, nullptr, FALSE);
        return;
    }
    // A press in a data lane draws into it with the drawing tools; the lanes and the time strip
    // otherwise take the current tool.
    if (DataLaneToolDraws() && DataLaneClick(p, (event->modifiers & cmdKey) != 0, (event->modifiers & optionKey) != 0)) return;
    if (SequenceLaneClick(p)) InvalidateRect(w->window, nullptr, FALSE);
}

bool SequenceWindowKey(UInt8 c, bool command, bool shift)
{
    WindowRecord* front = GetFrontWindowRecord();
    if (!front || front->kind != kGraphicEditorKind || !gGraphicEditorWindow) return false;
    switch (c) {
    case 11:
    case 12:
        if (command) {
            StepEditorZoom(c == 11 ? -1 : 1);
        } else if (HWND bar = PaneScrollBar(gCurrentLaneRow); bar && PaneShowsNotes(gCurrentLaneRow)) {
            const SInt32 v = GetScrollBarValue(gGraphicEditorWindow, bar, false);
            const int step = shift ? 1 : 12;
            SetScrollBarValue(gGraphicEditorWindow, bar, false, v + (c == 11 ? -step : step));
            if (gCurrentTrack) gCurrentTrack->noteRow = static_cast<UInt8>(GetScrollBarValue(gGraphicEditorWindow, bar, false));
            RedrawSequenceWindow();
        }
        return true;
    case '<':
    case '>': ScrollLanesHorizontally(c == '<' ? SB_PAGELEFT : SB_PAGERIGHT); return true;
    default: break;
    }
    static const char kKeys[] = "NDPKVAGT";
    static const UInt8 kKinds[] = {0, 1, 2, 3, 4, 5, 6, 8};
    const UInt8 upper = c < 0x80 ? static_cast<UInt8>(std::toupper(c)) : c;
    for (int i = 0; i < 8; ++i)
        if (upper == static_cast<UInt8>(kKeys[i]) && !command) {
            SetCurrentLaneKind(kKinds[i]);
            SetTrackLaneKind(gCurrentLaneKind, -1);
            return true;
        }
    return false;
}

Point LocalMouse(HWND window)
{
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(window, &p);
    return Point{static_cast<SInt16>(p.y), static_cast<SInt16>(p.x)};
}
