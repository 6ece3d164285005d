// Least forms of the editors' windows: each draws a tidy view of its kind on its port, in the
// colours of the scheme in use; the Tracks and Sequence windows show the notes.

#include "editors/window_services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>

#include "shell/ColorSchemes.h"
#include "shell/DrawingUtilities.h"
#include "shell/PStrings.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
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

std::deque<PendingOpen> gPendingOpens;
PendingOpenProc gPendingOpenProc = nullptr;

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

void DrawSectionsWindow(GrafPtr port)
{
    static const char* const cols[] = {"#", "Section", "Length"};
    static const int widths[] = {30, 150, 80};
    DrawListWindow(port, cols, widths, 3);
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
static void DrawTrackRow(const Rect& c, const Rect& song, short y, UInt16 record)
{
    TrackRecord* t = GetNthTrackRecord(record);
    if (!t) return;
    char name[33];
    int n = 32;
    while (n > 0 && (t->name[n - 1] == ' ' || t->name[n - 1] == 0)) --n;
    std::memcpy(name, t->name, static_cast<size_t>(n));
    name[n] = 0;
    Text(Rect{y, static_cast<SInt16>(c.left + 40), static_cast<SInt16>(y + kRowHeight), static_cast<SInt16>(c.left + 190)},
         n ? name : "Untitled", kListText, false, 11);
    char channel[8];
    std::snprintf(channel, sizeof channel, "%d", (t->midiChannel & 0x0F) + 1);
    Text(Rect{y, static_cast<SInt16>(c.left + 270), static_cast<SInt16>(y + kRowHeight), static_cast<SInt16>(c.left + 300)},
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
        const int py = y + kRowHeight - 3 - (e->data[0] * (kRowHeight - 6)) / 127;
        Fill(Rect{static_cast<SInt16>(py), static_cast<SInt16>(x1), static_cast<SInt16>(py + 2),
                  static_cast<SInt16>(std::min<int>(x2, song.right))},
             kSelection);
    }
}

void DrawTracksWindow(GrafPtr port)
{
    const Rect c = Client(port);
    const short listWidth = 300;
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
    int row = 0;
    const UInt16 tracks = gCurrentSection ? static_cast<UInt16>(gCurrentSection->trackCount) : 0;
    for (short y = static_cast<short>(c.top + kHeaderHeight); y < c.bottom; y = static_cast<short>(y + kRowHeight), ++row) {
        if (row & 1) Fill(Rect{y, c.left, static_cast<SInt16>(y + kRowHeight), static_cast<SInt16>(c.left + listWidth)}, kListAltRow);
        Line(c.left, static_cast<short>(y + kRowHeight - 1), c.right, static_cast<short>(y + kRowHeight - 1), kGrid);
        char n[16];
        std::snprintf(n, sizeof n, "%d", row + 1);
        Text(Rect{y, static_cast<SInt16>(c.left + 8), static_cast<SInt16>(y + kRowHeight), static_cast<SInt16>(c.left + 36)}, n,
             kDimText, false, 10);
        if (row < tracks) DrawTrackRow(c, song, y, static_cast<UInt16>(row));
    }
    for (short bx = static_cast<short>(song.left + 64); bx < song.right; bx = static_cast<short>(bx + 64))
        Line(bx, static_cast<short>(song.top + kHeaderHeight), bx, song.bottom, kGrid);
}

// The current track's notes on the note rows (32 pixels a beat, note 84 on the top row), and the
// time selection as a band along the top with a line at each end.
static void DrawCurrentTrackNotes(const Rect& grid, short rowH)
{
    if (!gCurrentSection || !gCurrentTrack || gCurrentSection->ticksPerBeat == 0) return;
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
    Handle h = gCurrentTrack->events.get();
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

void DrawGraphicEditorWindow(GrafPtr port)
{
    const Rect c = Client(port);
    const short keys = 44;
    Fill(c, kBackground);
    Header(c);
    const Rect grid{static_cast<SInt16>(c.top + kHeaderHeight), static_cast<SInt16>(c.left + keys), c.bottom, c.right};
    Ruler(c, grid.left, 128);
    // The keyboard strip and the note rows: one row per semitone, black keys darker.
    const short rowH = 10;
    static const bool black[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
    int note = 84;
    for (short y = grid.top; y < grid.bottom; y = static_cast<short>(y + rowH), --note) {
        const int pc = ((note % 12) + 12) % 12;
        Fill(Rect{y, grid.left, static_cast<SInt16>(y + rowH), grid.right}, black[pc] ? kBlackKeyRow : kListBack);
        Fill(Rect{y, c.left, static_cast<SInt16>(y + rowH), grid.left}, black[pc] ? kBlackKey : kWhiteKey);
        Line(c.left, static_cast<short>(y + rowH - 1), grid.left, static_cast<short>(y + rowH - 1), kGrid);
        if (pc == 0) {
            Line(grid.left, static_cast<short>(y + rowH - 1), grid.right, static_cast<short>(y + rowH - 1), kBarLine);
            char n[16];
            std::snprintf(n, sizeof n, "C%d", note / 12 - 1);
            Text(Rect{y, static_cast<SInt16>(c.left + 2), static_cast<SInt16>(y + rowH), static_cast<SInt16>(grid.left - 3)},
                 n, kDimText, true, 9);
        }
    }
    Line(grid.left, c.top, grid.left, c.bottom, kFrame);
    int i = 0;
    for (short x = grid.left; x < grid.right; x = static_cast<short>(x + 32), ++i)
        Line(x, grid.top, x, grid.bottom, i % 4 == 0 ? kBarLine : kGrid);
    DrawCurrentTrackNotes(grid, rowH);
}

void EditorWindowClick(SInt16, EventRecord*) {}
void EditorWindowActivation(SInt16, bool) {}
void EditorKeyboardHandler(EventRecord*) {}
UInt8 gLastTransportKey = 0;
UInt32 gTransportKeyCount = 0;
void TransportKeyHandler(UInt8 character)
{
    gLastTransportKey = character;
    ++gTransportKeyCount;
}
SInt16 EditorsAdjustCursor(EventRecord*) { return 0; }

void QueuePendingOpen(SInt16 kind, const FSSpec* spec)
{
    if (!spec) return;
    gPendingOpens.push_back(PendingOpen{kind, *spec});
}

int CountPendingOpens() { return static_cast<int>(gPendingOpens.size()); }
void SetPendingOpenProc(PendingOpenProc proc) { gPendingOpenProc = proc; }

void OpenPendingDocuments()
{
    while (!gPendingOpens.empty()) {
        PendingOpen p = gPendingOpens.front();
        gPendingOpens.pop_front();
        if (gPendingOpenProc) gPendingOpenProc(&p.spec);
    }
}
