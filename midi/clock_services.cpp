// Least forms of the transport window, the idle-task stack and the clock's periodic work.

#include "midi/clock_services.h"

#include <cstdio>

#include "midi/Engine.h"


namespace {


void Fill(HDC dc, const RECT& r, COLORREF c)
{
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void Text(HDC dc, RECT r, const char* s, COLORREF c, UINT format, int height, int weight = 400,
          const char* face = "DejaVu Sans")
{
    HFONT f = CreateFontA(-height, 0, 0, 0, weight, 0, 0, 0, 0, 0, 0, 0, 0, face);
    HGDIOBJ old = SelectObject(dc, f);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, c);
    DrawTextA(dc, s, -1, &r, format | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteObject(f);
}

void Button(HDC dc, RECT r, const char* label, COLORREF face, COLORREF ink)
{
    HBRUSH b = CreateSolidBrush(face);
    HPEN p = CreatePen(PS_SOLID, 1, RGB(70, 74, 82));
    HGDIOBJ ob = SelectObject(dc, b), op = SelectObject(dc, p);
    RoundRect(dc, r.left, r.top, r.right, r.bottom, 6, 6);
    SelectObject(dc, ob);
    SelectObject(dc, op);
    DeleteObject(b);
    DeleteObject(p);
    Text(dc, r, label, ink, DT_CENTER | DT_VCENTER, 12, 600);
}

}  // namespace

void DrawTransportWindow(HDC dc, const RECT* c)
{
    Fill(dc, *c, RGB(36, 39, 44));
    int h = c->bottom - c->top;
    int y = c->top + (h - 34) / 2;
    RECT counter{c->left + 10, y, c->left + 190, y + 34};
    Fill(dc, counter, RGB(18, 20, 23));
    Text(dc, counter, "1 | 1 | 000", RGB(120, 220, 160), DT_CENTER | DT_VCENTER, 20, 600, "DejaVu Sans Mono");
    RECT time{counter.right + 8, y, counter.right + 150, y + 34};
    Fill(dc, time, RGB(18, 20, 23));
    Text(dc, time, "00:00:00:00", RGB(205, 210, 218), DT_CENTER | DT_VCENTER, 15, 400, "DejaVu Sans Mono");
    int x = time.right + 14;
    static const char* const labels[] = {"<<", ">>", "Stop", "Play", "Rec"};
    for (int i = 0; i < 5; ++i) {
        COLORREF face = i == 3 ? RGB(46, 125, 80) : i == 4 ? RGB(150, 48, 48) : RGB(58, 62, 70);
        Button(dc, RECT{x, y + 3, x + 52, y + 31}, labels[i], face, RGB(235, 237, 240));
        x += 58;
    }
    char tempo[32];
    std::snprintf(tempo, sizeof tempo, "%.2f BPM", 120.0);
    RECT t{x + 8, y, x + 120, y + 34};
    Fill(dc, t, RGB(18, 20, 23));
    Text(dc, t, tempo, RGB(205, 210, 218), DT_CENTER | DT_VCENTER, 14, 400, "DejaVu Sans Mono");
    RECT m{t.right + 8, y, t.right + 70, y + 34};
    Fill(dc, m, RGB(18, 20, 23));
    Text(dc, m, "4/4", RGB(205, 210, 218), DT_CENTER | DT_VCENTER, 14, 400, "DejaVu Sans Mono");
}

SInt16 TransportClick(EventRecord*) { return 1; }

void MidiHousekeeping() {}
void RescanMidiDevices() {}
void StopAudioEngine() {}
void InitMidiClock() {}
void StartMidiClockIdle() {}
void ShutdownMidiClock() { gTransportRunning = 0; }
