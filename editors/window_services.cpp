// Least forms of the editors' windows: each draws a tidy view of its kind on its port, in the
// colours of the scheme in use; the Tracks and Sequence windows show the notes.

#include "editors/window_services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editors/menu_services.h"
#include "editors/sequence/KeyCommands.h"
#include "shell/ColorSchemes.h"
#include "shell/DocumentWindow.h"
#include "shell/EditorPanes.h"
#include "shell/FieldEntry.h"
#include "shell/PlatformUtilities.h"
#include "shell/ScrollBars.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "shell/DrawingUtilities.h"
#include "shell/PStrings.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SectionsWindow.h"
#include "songdb/SongModel.h"

namespace {

// Scheme colour numbers of the least windows (see resources/schemes.vres).
constexpr int kHeaderBack = 4, kHeaderText = 24, kBackground = 27, kListBack = 34, kListAltRow = 35,
              kListText = 36, kGrid = 38, kBarLine = 39, kWhiteKey = 40, kBlackKey = 41, kBlackKeyRow = 42,
              kSelection = 46, kFrame = 73, kDimText = 77;

constexpr short kHeaderHeight = 24;
constexpr short kRowHeight = 22;

short gFont = -1;

void UseFont(short size, bool bold)
{
    if (gFont < 0) GetFNum(reinterpret_cast<ConstStr255Param>("\x0B" "DejaVu Sans"), &gFont);
    TextFont(gFont);
    TextSize(size);
    TextFace(bold ? ::bold : normal);
}

void Fill(const Rect& r, int colour)
{
    SetScratchRect(&r);
    RGBColor c{0xFFFF, 0xFFFF, 0xFFFF};
    SchemeColor(colour, &c);
    RGBForeColor(&c);
    PaintRect(&r);
}

void Line(short x1, short y1, short x2, short y2, int colour)
{
    RGBColor c{0, 0, 0};
    SchemeColor(colour, &c);
    RGBForeColor(&c);
    MoveTo(x1, y1);
    LineTo(x2, y2);
}

// Text in a rectangle, vertically centred: left-aligned with a margin, or right-aligned.
void Text(const Rect& r, const char* s, int colour, bool right, short size, bool bold = false)
{
    UseFont(size, bold);
    Str255 t;
    CToPString(s, t);
    RGBColor c{0, 0, 0};
    SchemeColor(colour, &c);
    RGBForeColor(&c);
    FontInfo fi;
    GetFontInfo(&fi);
    const short baseline = static_cast<short>(r.top + (r.bottom - r.top + fi.ascent - fi.descent) / 2);
    const short x = right ? static_cast<short>(r.right - StringWidth(t)) : r.left;
    TextMode(srcOr);
    MoveTo(x, baseline);
    DrawString(t);
}

Rect Client(GrafPtr port)
{
    Rect r;
    GetPortBounds(port, &r);
    return r;
}

void Header(const Rect& c)
{
    Fill(Rect{c.top, c.left, static_cast<SInt16>(c.top + kHeaderHeight), c.right}, kHeaderBack);
    Line(c.left, static_cast<short>(c.top + kHeaderHeight - 1), c.right, static_cast<short>(c.top + kHeaderHeight - 1),
         kFrame);
}

// A bar ruler with bar numbers across a header strip from x on.
void Ruler(const Rect& c, short x, short barWidth)
{
    for (int bar = 1, bx = x; bx < c.right; ++bar, bx += barWidth) {
        Line(static_cast<short>(bx), static_cast<short>(c.top + 12), static_cast<short>(bx),
             static_cast<short>(c.top + kHeaderHeight - 1), kBarLine);
        char n[16];
        std::snprintf(n, sizeof n, "%d", bar);
        Text(Rect{c.top, static_cast<SInt16>(bx + 4), static_cast<SInt16>(c.top + kHeaderHeight),
                  static_cast<SInt16>(bx + barWidth)},
             n, kHeaderText, false, 10);
    }
}

}  // namespace

void DrawBlankWindow(GrafPtr port, int colour) { Fill(Client(port), colour); }

void DrawListWindow(GrafPtr port, const char* const* columns, const int* widths, int count)
{
    const Rect c = Client(port);
    Fill(c, kListBack);
    Header(c);
    short x = static_cast<short>(c.left + 8);
    for (int i = 0; i < count; ++i) {
        Text(Rect{c.top, x, static_cast<SInt16>(c.top + kHeaderHeight), static_cast<SInt16>(x + widths[i])}, columns[i],
             kHeaderText, false, 11, true);
        x = static_cast<short>(x + widths[i]);
        if (i + 1 < count)
            Line(static_cast<short>(x - 6), static_cast<short>(c.top + 5), static_cast<short>(x - 6),
                 static_cast<short>(c.top + kHeaderHeight - 6), kFrame);
    }
    int row = 0;
    for (short y = static_cast<short>(c.top + kHeaderHeight); y < c.bottom; y = static_cast<short>(y + kRowHeight), ++row) {
        if (row & 1) Fill(Rect{y, c.left, static_cast<SInt16>(y + kRowHeight), c.right}, kListAltRow);
        Line(c.left, static_cast<short>(y + kRowHeight - 1), c.right, static_cast<short>(y + kRowHeight - 1), kGrid);
    }
}

void DrawEventEditorWindow(GrafPtr port)
{
    static const char* const cols[] = {"Position", "Event", "Channel", "Value", "Length"};
    static const int widths[] = {110, 90, 70, 70, 80};
    DrawListWindow(port, cols, widths, 5);
}

void DrawSectionEventWindow(GrafPtr port)
{
    static const char* const cols[] = {"Position", "Tempo", "Meter", "Key"};
    static const int widths[] = {110, 80, 70, 70};
    DrawListWindow(port, cols, widths, 4);
}

void DrawMarkersWindow(GrafPtr port)
{
    static const char* const cols[] = {"Position", "Marker"};
    static const int widths[] = {110, 200};
    DrawListWindow(port, cols, widths, 2);
}

void DrawRemoteWindow(GrafPtr port)
{
    static const char* const cols[] = {"Trigger", "Action"};
    static const int widths[] = {140, 200};
    DrawListWindow(port, cols, widths, 2);
}

void DrawNotePadWindow(GrafPtr port) { Fill(Client(port), kListBack); }

// A track's row: its name, output channel and, in the song area, its notes over the bars (scheme
// colour 46, the selection's, marks them).
static void DrawTrackRow(const Rect& c, const Rect& song, short y, UInt16 record, short rowHeight)
{
    TrackRecord* t = GetNthTrackRecord(record);
    if (!t) return;
    char name[33];
    int n = 32;
    while (n > 0 && (t->name[n - 1] == ' ' || t->name[n - 1] == 0)) --n;
    std::memcpy(name, t->name, static_cast<size_t>(n));
    name[n] = 0;
    Text(Rect{y, static_cast<SInt16>(c.left + 40), static_cast<SInt16>(y + rowHeight), static_cast<SInt16>(c.left + 190)},
         n ? name : "Untitled", kListText, false, 11);
    char channel[8];
    std::snprintf(channel, sizeof channel, "%d", (t->midiChannel & 0x0F) + 1);
    Text(Rect{y, static_cast<SInt16>(c.left + 270), static_cast<SInt16>(y + rowHeight), static_cast<SInt16>(c.left + 300)},
         t->midiChannel < 16 ? channel : "-", kDimText, false, 10);
    Handle h = t->events.get();
    if (!h || !gCurrentSection) return;
    const UInt32 perBar = static_cast<UInt32>(gCurrentSection->ticksPerBeat) * gCurrentSection->beatsPerBar;
    if (perBar == 0) return;
    const double pixelsPerTick = 64.0 / perBar;
    const UInt32 bytes = ValidateEventList(reinterpret_cast<UInt8*>(*h), static_cast<UInt32>(GetHandleSize(h)));
    for (UInt32 at = 0; at + kEndMarkerSize < bytes;) {
        const SeqEvent* e = reinterpret_cast<const SeqEvent*>(*h + at);
        at += EventSize(e);
        if ((e->status & 0xF0) != 0x90) continue;
        const int x1 = song.left + static_cast<int>((UInt32(e->tick) - 1) * pixelsPerTick);
        if (x1 >= song.right) break;
        const int x2 =
            std::max(x1 + 1, song.left + static_cast<int>((UInt32(e->tick) - 1 + NoteDuration(e)) * pixelsPerTick));
        // The note's pitch places it in the row: low notes at the bottom.
        const int py = y + rowHeight - 3 - (e->data[0] * std::max(1, rowHeight - 6)) / 127;
        Fill(Rect{static_cast<SInt16>(py), static_cast<SInt16>(x1), static_cast<SInt16>(py + 2),
                  static_cast<SInt16>(std::min<int>(x2, song.right))},
             kSelection);
    }
}

void DrawTracksWindow(GrafPtr port)
{
    Rect c = Client(port);
    // The corner between the two scroll bars is painted too.
    Fill(c, kListBack);
    // The scroll bars stand at the right and bottom edges.
    c.right = static_cast<SInt16>(c.right - GetSystemMetrics(SM_CXVSCROLL));
    c.bottom = static_cast<SInt16>(c.bottom - GetSystemMetrics(SM_CYHSCROLL));
    const short listWidth = 300;
    const short rowHeight = static_cast<short>(std::max<int>(gTracksRowHeight, 8));
    const int firstRow = GetTracksVScroll();
    Fill(c, kListBack);
    Header(c);
    static const char* const cols[] = {"#", "Track", "Output", "Ch"};
    static const int widths[] = {32, 150, 80, 30};
    short x = static_cast<short>(c.left + 8);
    for (int i = 0; i < 4; ++i) {
        Text(Rect{c.top, x, static_cast<SInt16>(c.top + kHeaderHeight), static_cast<SInt16>(x + widths[i])}, cols[i],
             kHeaderText, false, 11, true);
        x = static_cast<short>(x + widths[i]);
    }
    const Rect song{c.top, static_cast<SInt16>(c.left + listWidth), c.bottom, c.right};
    Fill(Rect{static_cast<SInt16>(song.top + kHeaderHeight), song.left, song.bottom, song.right}, kBlackKeyRow);
    Line(song.left, c.top, song.left, c.bottom, kFrame);
    Ruler(song, song.left, 64);
    int row = firstRow;
    const UInt16 tracks = gCurrentSection ? static_cast<UInt16>(gCurrentSection->trackCount) : 0;
    for (short y = static_cast<short>(c.top + kHeaderHeight); y < c.bottom && row < 99;
         y = static_cast<short>(y + rowHeight), ++row) {
        if (row & 1) Fill(Rect{y, c.left, static_cast<SInt16>(y + rowHeight), static_cast<SInt16>(c.left + listWidth)}, kListAltRow);
        Line(c.left, static_cast<short>(y + rowHeight - 1), c.right, static_cast<short>(y + rowHeight - 1), kGrid);
        char n[16];
        std::snprintf(n, sizeof n, "%d", row + 1);
        Text(Rect{y, static_cast<SInt16>(c.left + 8), static_cast<SInt16>(y + rowHeight), static_cast<SInt16>(c.left + 36)}, n,
             kDimText, false, 10);
        if (row < tracks) DrawTrackRow(c, song, y, static_cast<UInt16>(row), rowHeight);
    }
    for (short bx = static_cast<short>(song.left + 64); bx < song.right; bx = static_cast<short>(bx + 64))
        Line(bx, static_cast<short>(song.top + kHeaderHeight), bx, song.bottom, kGrid);
}

// A track's notes on the note rows (32 pixels a beat, note 84 on the top row), and the
// time selection as a band along the top with a line at each end.
static void DrawTrackNotes(const Rect& grid, short rowH, TrackRecord* track)
{
    if (!gCurrentSection || !track || gCurrentSection->ticksPerBeat == 0) return;
    const double pixelsPerTick = 32.0 / gCurrentSection->ticksPerBeat;
    auto xOf = [&](UInt32 tick) {
        return static_cast<int>(grid.left + std::min(32767.0, (tick > 0 ? tick - 1 : 0) * pixelsPerTick));
    };
    const UInt32 from = static_cast<UInt32>(SInt32(gSelectionStart.tick)), to = static_cast<UInt32>(SInt32(gSelectionEnd.tick));
    if (to > from) {
        const int x1 = xOf(from), x2 = std::min<int>(xOf(to), grid.right);
        if (x1 < grid.right) {
            Fill(Rect{grid.top, static_cast<SInt16>(x1), static_cast<SInt16>(grid.top + 4), static_cast<SInt16>(x2)},
                 kSelection);
            Line(static_cast<short>(x1), grid.top, static_cast<short>(x1), grid.bottom, kSelection);
            if (x2 < grid.right) Line(static_cast<short>(x2), grid.top, static_cast<short>(x2), grid.bottom, kSelection);
        }
    }
    Handle h = track->events.get();
    if (!h) return;
    const UInt32 bytes = ValidateEventList(reinterpret_cast<UInt8*>(*h), static_cast<UInt32>(GetHandleSize(h)));
    for (UInt32 at = 0; at + kEndMarkerSize < bytes;) {
        const SeqEvent* e = reinterpret_cast<const SeqEvent*>(*h + at);
        at += EventSize(e);
        if ((e->status & 0xF0) != 0x90) continue;
        const int x1 = xOf(e->tick);
        if (x1 >= grid.right) break;
        const int x2 = std::max(x1 + 2, xOf(e->tick + NoteDuration(e)));
        const int y = grid.top + (84 - e->data[0]) * rowH;
        if (y < grid.top || y + rowH > grid.bottom) continue;
        const Rect note{static_cast<SInt16>(y + 1), static_cast<SInt16>(x1), static_cast<SInt16>(y + rowH - 1),
                        static_cast<SInt16>(std::min<int>(x2, grid.right))};
        Fill(note, kHeaderText);
        Line(note.left, note.top, note.left, static_cast<short>(note.bottom - 1), kFrame);
    }
}

// The sequence window: its header strip with the section button and the add-pane box, then its
// panes, each with a title strip (close box, track) over the keyboard and its note rows.
namespace {

constexpr short kKeysWidth = 44;
constexpr Rect kAddPaneBox{4, 30, 20, 42};

Rect PaneTitle(const Rect& c, int i)
{
    return Rect{PaneTop(i), c.left, static_cast<SInt16>(PaneTop(i) + kPaneTitleHeight), c.right};
}

Rect CloseBox(const Rect& title)
{
    return Rect{static_cast<SInt16>(title.top + 3), static_cast<SInt16>(title.left + 4),
                static_cast<SInt16>(title.bottom - 3), static_cast<SInt16>(title.left + 16)};
}

void DrawPane(const Rect& c, int i)
{
    const Rect title = PaneTitle(c, i);
    const short bottom = std::min<short>(PaneBottom(i), c.bottom);
    if (title.top >= bottom) return;
    const bool current = i == gCurrentLaneRow;
    Fill(title, kHeaderBack);
    // The current pane is marked along its title's left edge.
    if (current) Fill(Rect{title.top, title.left, title.bottom, static_cast<SInt16>(title.left + 3)}, kSelection);
    Line(c.left, static_cast<short>(title.bottom - 1), c.right, static_cast<short>(title.bottom - 1), kFrame);
    if (gLaneRowCount > 1) {
        const Rect box = CloseBox(title);
        Line(box.left, box.top, box.right, box.bottom, kHeaderText);
        Line(box.left, box.bottom, box.right, box.top, kHeaderText);
    }
    char label[64];
    const UInt8 track = PaneRow(i)[kPaneTrack];
    TrackRecord* t = nullptr;
    for (UInt16 r = 0; gCurrentSection && r < gCurrentSection->trackCount; ++r)
        if (TrackRecord* x = GetNthTrackRecord(r); x && x->number == track) t = x;
    int n = 0;
    if (t) {
        n = 32;
        while (n > 0 && (t->name[n - 1] == ' ' || t->name[n - 1] == 0)) --n;
    }
    if (n)
        std::snprintf(label, sizeof label, "%d  %.*s", track + 1, n, reinterpret_cast<const char*>(t->name));
    else
        std::snprintf(label, sizeof label, "%d  Untitled", track + 1);
    Text(Rect{title.top, static_cast<SInt16>(title.left + 22), title.bottom, title.right}, label, kHeaderText, false, 10,
         true);
    const Rect grid{title.bottom, static_cast<SInt16>(c.left + kKeysWidth), bottom, c.right};
    if (grid.top >= grid.bottom) return;
    ClipRect(&grid);
    const short rowH = 10;
    static const bool black[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
    int note = 84;
    Rect keysAndGrid{grid.top, c.left, grid.bottom, grid.right};
    ClipRect(&keysAndGrid);
    for (short y = grid.top; y < grid.bottom; y = static_cast<short>(y + rowH), --note) {
        const int pc = ((note % 12) + 12) % 12;
        Fill(Rect{y, grid.left, static_cast<SInt16>(y + rowH), grid.right}, black[pc] ? kBlackKeyRow : kListBack);
        Fill(Rect{y, c.left, static_cast<SInt16>(y + rowH), grid.left}, black[pc] ? kBlackKey : kWhiteKey);
        Line(c.left, static_cast<short>(y + rowH - 1), grid.left, static_cast<short>(y + rowH - 1), kGrid);
        if (pc == 0) {
            Line(grid.left, static_cast<short>(y + rowH - 1), grid.right, static_cast<short>(y + rowH - 1), kBarLine);
            char nn[16];
            std::snprintf(nn, sizeof nn, "C%d", note / 12 - 1);
            Text(Rect{y, static_cast<SInt16>(c.left + 2), static_cast<SInt16>(y + rowH), static_cast<SInt16>(grid.left - 3)},
                 nn, kDimText, true, 9);
        }
    }
    Line(grid.left, grid.top, grid.left, grid.bottom, kFrame);
    int k = 0;
    for (short x = grid.left; x < grid.right; x = static_cast<short>(x + 32), ++k)
        Line(x, grid.top, x, grid.bottom, k % 4 == 0 ? kBarLine : kGrid);
    DrawTrackNotes(grid, rowH, t);
    Rect all{-32000, -32000, 32000, 32000};
    ClipRect(&all);
}

// The lowest track number above the highest one a pane shows that no pane shows (below 99).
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
    CreateEditorPane(static_cast<SInt16>(PaneBottom(gLaneRowCount - 1) - 1), false, FindFreePaneTrackNumber());
    if (GetKeyState(VK_MENU) >= 0) DistributePaneHeights();
    LayoutEditorPanes();
    ActivateEditorPane(gLaneRowCount - 1);
}

Point LocalMouse(HWND window)
{
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(window, &p);
    return Point{static_cast<SInt16>(p.y), static_cast<SInt16>(p.x)};
}

void GraphicEditorClick(EventRecord* event)
{
    WindowRecord* w = gGraphicEditorWindow;
    if (!w || !w->window) return;
    ClampLaneRows();
    POINT at{event->where.h, event->where.v};
    ScreenToClient(w->window, &at);
    const Point p{static_cast<SInt16>(at.y), static_cast<SInt16>(at.x)};
    if (PtInRect(p, &kAddPaneBox)) {
        AddTrackPane();
        InvalidateRect(w->window, nullptr, FALSE);
        return;
    }
    Rect c = Client(w->port);
    c.right = static_cast<SInt16>(c.right - GetSystemMetrics(SM_CXVSCROLL));
    for (int i = 0; i < gLaneRowCount; ++i) {
        const Rect title = PaneTitle(c, i);
        if (!PtInRect(p, &title)) continue;
        const Rect box = CloseBox(title);
        if (gLaneRowCount > 1 && PtInRect(p, &box)) {
            RemoveEditorPane(i);
        } else {
            ActivateEditorPane(i);
            // Dragging a title strip moves the border above its pane.
            const SInt16 startTop = PaneTop(i), startY = p.v;
            while (i > 0 && IsMouseStillDown()) {
                const Point now = LocalMouse(w->window);
                if (PaneTop(i) != startTop + (now.v - startY)) {
                    MovePaneBorder(i, startTop + (now.v - startY));
                    UpdateWindow(w->window);
                }
                Sleep(10);
            }
        }
        InvalidateRect(w->window, nullptr, FALSE);
        return;
    }
    // A press in a pane's notes makes it the current pane.
    for (int i = 0; i < gLaneRowCount; ++i)
        if (p.v >= PaneTop(i) && p.v <= PaneBottom(i) && i != gCurrentLaneRow) {
            ActivateEditorPane(i);
            InvalidateRect(w->window, nullptr, FALSE);
        }
}

}  // namespace

void DrawGraphicEditorWindow(GrafPtr port)
{
    Rect c = Client(port);
    Fill(c, kBackground);
    c.right = static_cast<SInt16>(c.right - GetSystemMetrics(SM_CXVSCROLL));
    Header(Rect{c.top, c.left, c.bottom, static_cast<SInt16>(c.right + GetSystemMetrics(SM_CXVSCROLL))});
    Ruler(c, kKeysWidth, 128);
    // The add-pane box.
    Fill(kAddPaneBox, kListBack);
    RGBColor frame{0, 0, 0};
    SchemeColor(kFrame, &frame);
    RGBForeColor(&frame);
    SetScratchRect(&kAddPaneBox);
    FrameScratchRect();
    Text(Rect{kAddPaneBox.top, static_cast<SInt16>(kAddPaneBox.left + 2), kAddPaneBox.bottom, kAddPaneBox.right}, "+",
         kHeaderText, false, 11, true);
    ClampLaneRows();
    for (int i = 0; i < gLaneRowCount; ++i) DrawPane(c, i);
}

void EditorWindowClick(SInt16 kind, EventRecord* event)
{
    if (kind == kSectionsKind && event) {
        // The window ends a running entry itself: a click may start the renaming of a row.
        SectionsWindowClick(event);
        return;
    }
    CommitFieldEntry();
    if (kind == kGraphicEditorKind && event) GraphicEditorClick(event);
}

void EditorWindowActivation(SInt16, bool) {}
void EditorKeyboardHandler(EventRecord* event)
{
    if (!event) return;
    const UInt8 ch = static_cast<UInt8>(event->message & 0xFF);
    // A field being typed into takes the keys.
    if (IsFieldEntryActive() && !(event->modifiers & kCommandModifier)) {
        FieldEntryKeyIfActive(ch);
        return;
    }
    const WindowRecord* front = FrontWindowRecord();
    if (front && front->kind == kSectionsKind && !(event->modifiers & kCommandModifier) && SectionsKeyDown(ch)) return;
    KeyCommand(ch, static_cast<UInt16>((event->message >> 8) & 0x1FF), -1, event);
}
SInt16 EditorsAdjustCursor(EventRecord*) { return 0; }
