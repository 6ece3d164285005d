// Least forms of the editors' windows: each draws an empty, tidy view of its kind.

#include "editors/window_services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>

#include "songdb/EventList.h"
#include "songdb/SongModel.h"

namespace {

void Fill(HDC dc, const RECT& r, COLORREF c)
{
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void Line(HDC dc, int x1, int y1, int x2, int y2, COLORREF c)
{
    HPEN p = CreatePen(PS_SOLID, 1, c);
    HGDIOBJ old = SelectObject(dc, p);
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
    SelectObject(dc, old);
    DeleteObject(p);
}

void Text(HDC dc, RECT r, const char* s, COLORREF c, UINT format, int height = 13, int weight = 400)
{
    HFONT f = CreateFontA(-height, 0, 0, 0, weight, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
    HGDIOBJ old = SelectObject(dc, f);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, c);
    DrawTextA(dc, s, -1, &r, format | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteObject(f);
}

constexpr COLORREF kHeader = RGB(244, 245, 247);
constexpr COLORREF kBorder = RGB(222, 224, 229);
constexpr COLORREF kGrid = RGB(236, 238, 241);
constexpr COLORREF kLabel = RGB(95, 99, 106);
constexpr int kHeaderHeight = 24;
constexpr int kRowHeight = 22;

void Header(HDC dc, const RECT* c)
{
    RECT h{c->left, c->top, c->right, c->top + kHeaderHeight};
    Fill(dc, h, kHeader);
    Line(dc, c->left, h.bottom - 1, c->right, h.bottom - 1, kBorder);
}

// A bar ruler with bar numbers across a header strip from x on.
void Ruler(HDC dc, const RECT* c, int x, int barWidth)
{
    for (int bar = 1, bx = x; bx < c->right; ++bar, bx += barWidth) {
        Line(dc, bx, c->top + 12, bx, c->top + kHeaderHeight - 1, RGB(180, 184, 190));
        char n[16];
        std::snprintf(n, sizeof n, "%d", bar);
        Text(dc, RECT{bx + 4, c->top, bx + barWidth, c->top + kHeaderHeight}, n, kLabel, DT_LEFT | DT_VCENTER, 11);
    }
}

std::deque<PendingOpen> gPendingOpens;
PendingOpenProc gPendingOpenProc = nullptr;

}  // namespace

void DrawBlankWindow(HDC dc, const RECT* client, COLORREF colour) { Fill(dc, *client, colour); }

void DrawListWindow(HDC dc, const RECT* client, const char* const* columns, const int* widths, int count)
{
    Fill(dc, *client, RGB(255, 255, 255));
    Header(dc, client);
    int x = client->left + 8;
    for (int i = 0; i < count; ++i) {
        Text(dc, RECT{x, client->top, x + widths[i], client->top + kHeaderHeight}, columns[i], kLabel,
             DT_LEFT | DT_VCENTER, 12, 600);
        x += widths[i];
        if (i + 1 < count) Line(dc, x - 6, client->top + 5, x - 6, client->top + kHeaderHeight - 5, kBorder);
    }
    for (int y = client->top + kHeaderHeight + kRowHeight; y < client->bottom; y += kRowHeight)
        Line(dc, client->left, y, client->right, y, kGrid);
}

void DrawSectionsWindow(HDC dc, const RECT* client)
{
    static const char* const cols[] = {"#", "Section", "Length"};
    static const int widths[] = {30, 150, 80};
    DrawListWindow(dc, client, cols, widths, 3);
}

void DrawEventEditorWindow(HDC dc, const RECT* client)
{
    static const char* const cols[] = {"Position", "Event", "Channel", "Value", "Length"};
    static const int widths[] = {110, 90, 70, 70, 80};
    DrawListWindow(dc, client, cols, widths, 5);
}

void DrawSectionEventWindow(HDC dc, const RECT* client)
{
    static const char* const cols[] = {"Position", "Tempo", "Meter", "Key"};
    static const int widths[] = {110, 80, 70, 70};
    DrawListWindow(dc, client, cols, widths, 4);
}

void DrawMarkersWindow(HDC dc, const RECT* client)
{
    static const char* const cols[] = {"Position", "Marker"};
    static const int widths[] = {110, 200};
    DrawListWindow(dc, client, cols, widths, 2);
}

void DrawRemoteWindow(HDC dc, const RECT* client)
{
    static const char* const cols[] = {"Trigger", "Action"};
    static const int widths[] = {140, 200};
    DrawListWindow(dc, client, cols, widths, 2);
}

void DrawNotePadWindow(HDC dc, const RECT* client) { Fill(dc, *client, RGB(255, 255, 255)); }

// A track's row: its name, output channel and, in the song area, its events over the bars.
static void DrawTrackRow(HDC dc, const RECT* client, const RECT* song, int y, UInt16 record)
{
    TrackRecord* t = GetNthTrackRecord(record);
    if (!t) return;
    char name[33];
    int n = 32;
    while (n > 0 && (t->name[n - 1] == ' ' || t->name[n - 1] == 0)) --n;
    std::memcpy(name, t->name, static_cast<size_t>(n));
    name[n] = 0;
    Text(dc, RECT{client->left + 40, y, client->left + 190, y + kRowHeight}, n ? name : "Untitled", RGB(40, 42, 46),
         DT_LEFT | DT_VCENTER | DT_END_ELLIPSIS, 12);
    char channel[8];
    std::snprintf(channel, sizeof channel, "%d", (t->midiChannel & 0x0F) + 1);
    Text(dc, RECT{client->left + 270, y, client->left + 300, y + kRowHeight}, t->midiChannel < 16 ? channel : "-",
         kLabel, DT_LEFT | DT_VCENTER, 11);
    Handle h = t->events.get();
    if (!h || !gCurrentSection) return;
    const UInt32 perBar = static_cast<UInt32>(gCurrentSection->ticksPerBeat) * gCurrentSection->beatsPerBar;
    if (perBar == 0) return;
    const double pixelsPerTick = 64.0 / perBar;
    const UInt32 bytes = ValidateEventList(reinterpret_cast<UInt8*>(*h), static_cast<UInt32>(GetHandleSize(h)));
    const COLORREF ink = RGB(70, 120, 200);
    for (UInt32 at = 0; at + kEndMarkerSize < bytes;) {
        const SeqEvent* e = reinterpret_cast<const SeqEvent*>(*h + at);
        at += EventSize(e);
        if ((e->status & 0xF0) != 0x90) continue;
        const int x1 = song->left + static_cast<int>((UInt32(e->tick) - 1) * pixelsPerTick);
        if (x1 >= song->right) break;
        const int x2 = std::max(x1 + 1, song->left + static_cast<int>((UInt32(e->tick) - 1 + NoteDuration(e)) * pixelsPerTick));
        // The note's pitch places it in the row: low notes at the bottom.
        const int py = y + kRowHeight - 3 - (e->data[0] * (kRowHeight - 6)) / 127;
        Fill(dc, RECT{x1, py, std::min<int>(x2, song->right), py + 2}, ink);
    }
}

void DrawTracksWindow(HDC dc, const RECT* client)
{
    const int listWidth = 300;
    Fill(dc, *client, RGB(255, 255, 255));
    Header(dc, client);
    static const char* const cols[] = {"#", "Track", "Output", "Ch"};
    static const int widths[] = {32, 150, 80, 30};
    int x = client->left + 8;
    for (int i = 0; i < 4; ++i) {
        Text(dc, RECT{x, client->top, x + widths[i], client->top + kHeaderHeight}, cols[i], kLabel,
             DT_LEFT | DT_VCENTER, 12, 600);
        x += widths[i];
    }
    RECT song{client->left + listWidth, client->top, client->right, client->bottom};
    Fill(dc, RECT{song.left, song.top + kHeaderHeight, song.right, song.bottom}, RGB(250, 251, 252));
    Line(dc, song.left, client->top, song.left, client->bottom, kBorder);
    Ruler(dc, &song, song.left, 64);
    int row = 0;
    UInt16 tracks = gCurrentSection ? static_cast<UInt16>(gCurrentSection->trackCount) : 0;
    for (int y = client->top + kHeaderHeight; y < client->bottom; y += kRowHeight, ++row) {
        if (row & 1) Fill(dc, RECT{client->left, y, client->left + listWidth, y + kRowHeight}, RGB(249, 250, 251));
        Line(dc, client->left, y + kRowHeight - 1, client->right, y + kRowHeight - 1, kGrid);
        char n[16];
        std::snprintf(n, sizeof n, "%d", row + 1);
        Text(dc, RECT{client->left + 8, y, client->left + 36, y + kRowHeight}, n, RGB(150, 154, 160),
             DT_LEFT | DT_VCENTER, 11);
        if (row < tracks) DrawTrackRow(dc, client, &song, y, static_cast<UInt16>(row));
    }
    for (int bx = song.left + 64; bx < song.right; bx += 64)
        Line(dc, bx, song.top + kHeaderHeight, bx, song.bottom, RGB(232, 234, 238));
}

void DrawGraphicEditorWindow(HDC dc, const RECT* client)
{
    const int keys = 44;
    Fill(dc, *client, RGB(255, 255, 255));
    Header(dc, client);
    RECT grid{client->left + keys, client->top + kHeaderHeight, client->right, client->bottom};
    Ruler(dc, client, grid.left, 128);
    // The keyboard strip and the note rows: one row per semitone, black keys darker.
    const int rowH = 10;
    static const bool black[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
    int note = 84;
    for (int y = grid.top; y < grid.bottom; y += rowH, --note) {
        int pc = ((note % 12) + 12) % 12;
        Fill(dc, RECT{grid.left, y, grid.right, y + rowH}, black[pc] ? RGB(246, 247, 249) : RGB(255, 255, 255));
        Fill(dc, RECT{client->left, y, grid.left, y + rowH}, black[pc] ? RGB(52, 55, 61) : RGB(255, 255, 255));
        Line(dc, client->left, y + rowH - 1, grid.left, y + rowH - 1, RGB(210, 212, 216));
        if (pc == 0) {
            Line(dc, grid.left, y + rowH - 1, grid.right, y + rowH - 1, RGB(214, 217, 222));
            char n[16];
            std::snprintf(n, sizeof n, "C%d", note / 12 - 1);
            Text(dc, RECT{client->left + 2, y, grid.left - 3, y + rowH}, n, kLabel, DT_RIGHT | DT_VCENTER, 9);
        }
    }
    Line(dc, grid.left, client->top, grid.left, client->bottom, kBorder);
    for (int i = 0, x = grid.left; x < grid.right; ++i, x += 32)
        Line(dc, x, grid.top, x, grid.bottom, (i % 4 == 0) ? RGB(210, 213, 219) : RGB(234, 236, 240));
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
