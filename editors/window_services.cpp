// Least forms of the editors' windows: each draws a tidy view of its kind on its port, in the
// colours of the scheme in use; the Tracks window shows the notes.

#include "editors/window_services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editors/conductor/ConductorList.h"
#include "editors/menu_services.h"
#include "editors/sequence/KeyCommands.h"
#include "editors/sequence/SequenceWindow.h"
#include "midi/OutputDialogs.h"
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
#include "songdb/MixerTable.h"
#include "songdb/SectionsWindow.h"
#include "songdb/SongModel.h"

namespace {

// Scheme colour numbers of the least windows (see resources/schemes.vres).
constexpr int kHeaderBack = 4, kHeaderText = 24, kListBack = 34, kListAltRow = 35, kListText = 36, kGrid = 38,
              kBarLine = 39, kBlackKeyRow = 42, kSelection = 46, kFrame = 73, kDimText = 77;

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
    SchemeForeColor(colour, RGBColor{0xFFFF, 0xFFFF, 0xFFFF});
    PaintRect(&r);
}

void Line(short x1, short y1, short x2, short y2, int colour)
{
    SchemeForeColor(colour);
    MoveTo(x1, y1);
    LineTo(x2, y2);
}

// Text in a rectangle, vertically centred: left-aligned with a margin, or right-aligned.
void Text(const Rect& r, const char* s, int colour, bool right, short size, bool bold = false)
{
    UseFont(size, bold);
    Str255 t;
    CToPString(s, t);
    SchemeForeColor(colour);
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
    Text(Rect{y, static_cast<SInt16>(c.left + 190), static_cast<SInt16>(y + rowHeight), static_cast<SInt16>(c.left + 268)},
         TrackOutputText(t).c_str(), kListText, false, 10);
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

// A click on a track's output cell offers the track's outputs.
void TracksWindowClick(EventRecord* event)
{
    if (!gTracksWindow || !gTracksWindow->window || !gCurrentSection) return;
    POINT at{event->where.h, event->where.v};
    ScreenToClient(gTracksWindow->window, &at);
    const short rowHeight = static_cast<short>(std::max<int>(gTracksRowHeight, 8));
    if (at.y < kHeaderHeight || at.x < 190 || at.x >= 270) return;
    const int row = GetTracksVScroll() + (at.y - kHeaderHeight) / rowHeight;
    if (row >= gCurrentSection->trackCount) return;
    TrackRecord* t = GetNthTrackRecord(static_cast<UInt16>(row));
    if (!t) return;
    SelectTrackNumber(t->number);
    // Option on a track bound to mixer channels defines its main channel as an output.
    if ((event->modifiers & optionKey) && (t->playFlags & kTrackBound) && gMainChannelCount > 0) {
        if (RunDefineOutputDialog(MixerChannelAt(static_cast<UInt32>(GetTrackMixerChannelForLayer(t, 0))), 4, true))
            InvalidateRect(gTracksWindow->window, nullptr, FALSE);
        return;
    }
    if (PopUpTrackOutputMenu(event->where.h, event->where.v, (event->modifiers & shiftKey) != 0))
        InvalidateRect(gTracksWindow->window, nullptr, FALSE);
}

void EditorWindowActivation(SInt16 kind, bool activate)
{
    if (kind == kSectionEventKind) ActivateConductorList(activate);
}
