// Least forms of the transport window, the idle-task stack and the clock's periodic work. The
// Transport window shows the colour scheme's picture and its displays in the scheme's layout.

#include "midi/clock_services.h"

#include <cstdio>

#include "midi/Engine.h"
#include "shell/ColorSchemes.h"
#include "shell/DrawingUtilities.h"
#include "shell/FieldEntry.h"
#include "shell/PStrings.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"


namespace {

// Scheme colours of the Transport window: 2 its background, 3 the counter boxes, 22 the
// counters, 52 the texts.
constexpr int kTransportBack = 2, kCounterBox = 3, kCounterText = 22, kLabelText = 52, kScaledTempoText = 44;

short gTransportFont = -1;

void CentredText(const Rect& r, const char* s, int colour, short size, bool bold, bool right = false)
{
    if (EmptyRect(&r)) return;
    if (gTransportFont < 0) GetFNum(reinterpret_cast<ConstStr255Param>("\x0B" "DejaVu Sans"), &gTransportFont);
    Str255 name;
    StyleString(style::kCounterFontName, name);
    short font = gTransportFont;
    if (size > 14 && name[0]) GetFNum(name, &font);
    TextFont(font);
    TextSize(size);
    TextFace(bold ? ::bold : normal);
    TextMode(srcOr);
    Str255 t;
    CToPString(s, t);
    RGBColor c{0xFFFF, 0xFFFF, 0xFFFF};
    SchemeColor(colour, &c);
    RGBForeColor(&c);
    FontInfo fi;
    GetFontInfo(&fi);
    const short w = StringWidth(t);
    const short inset = static_cast<short>(static_cast<SInt8>(StyleByte(style::kCounterInset)) + 3);
    const short x = right ? static_cast<short>(r.right - inset - w) : static_cast<short>(r.left + (r.right - r.left - w) / 2);
    const short y = static_cast<short>(r.top + (r.bottom - r.top + fi.ascent - fi.descent) / 2);
    MoveTo(x, y);
    DrawString(t);
}

}  // namespace

void DrawTransportWindow(GrafPtr port)
{
    Rect client;
    GetPortBounds(port, &client);
    // The scheme's picture, laid out once per scheme in an offscreen world, is the background.
    if (gTransportWorld) {
        Rect source;
        GetPortBounds(gTransportWorld, &source);
        Rect dest{0, 0, source.bottom, source.right};
        CopyOffscreenToPort(gTransportWorld, &source, &dest);
        if (client.right > dest.right) {
            Rect rest{client.top, dest.right, client.bottom, client.right};
            RGBColor c{0x2000, 0x2000, 0x2000};
            SchemeColor(kTransportBack, &c);
            RGBForeColor(&c);
            PaintRect(&rest);
        }
    } else {
        RGBColor c{0x2400, 0x2700, 0x2C00};
        SchemeColor(kTransportBack, &c);
        RGBForeColor(&c);
        PaintRect(&client);
    }
    if (!gCurrentStyle) return;
    // The displays in the rectangles the scheme gives them.
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d:%03d", 1, 1, 0);
    CentredText(StyleRect(style::kBarBeatClockCounter), text, kCounterText, 22, false, true);
    CentredText(StyleRect(style::kSmpteCounter), "00:00:00:00", kCounterText, 12, false, true);
    CentredText(StyleRect(style::kSignatureDisplay), "4/4", kCounterText, 15, true);
    // The tempo field, unless it is being typed into.
    const UInt16 tempo = gCurrentSection ? UInt16(gCurrentSection->tempo) : 1200;
    std::snprintf(text, sizeof text, "%.2f", tempo / 10.0);
    if (!(IsFieldEntryActive() && gFieldEntry.port == port))
        CentredText(StyleRect(style::kTempoField), text, kCounterText, 11, true);
    else
        DrawFieldEntry();
    CentredText(StyleRect(style::kScaledTempoText), "x 1.00", kScaledTempoText, 9, false);
    CentredText(StyleRect(style::kSyncField), "Internal Sync", kLabelText, 10, false);
    CentredText(StyleRect(style::kCountOffField), "No CountOff", kLabelText, 10, false);
    CentredText(StyleRect(style::kThruField), "Off", kLabelText, 10, false);
    (void)kCounterBox;
}

namespace {

// A typed tempo (tenths of a beat per minute) becomes the section's starting tempo.
void CommitTempo(FieldEntry* e)
{
    if (gCurrentSection && UInt16(gCurrentSection->tempo) != e->value) {
        gCurrentSection->tempo = static_cast<UInt16>(e->value);
        gConductorState.tempo = static_cast<UInt32>(e->value);
        MarkDocumentDirty();
    }
    if (HWND w = PortWindow(e->port)) InvalidateRect(w, nullptr, FALSE);
}

}  // namespace

SInt16 TransportClick(EventRecord* event)
{
    CommitFieldEntry();
    GrafPtr port = CurrentPort();
    HWND window = PortWindow(port);
    if (!event || !window || !gCurrentStyle) return 1;
    POINT at{event->where.h, event->where.v};
    ScreenToClient(window, &at);
    const Rect field = StyleRect(style::kTempoField);
    if (!PtInRect(Point{static_cast<SInt16>(at.y), static_cast<SInt16>(at.x)}, &field)) return 1;
    // A click on the tempo starts typing a new one: 12.0 to 450.0 beats per minute.
    const SInt32 tempo = gCurrentSection ? UInt16(gCurrentSection->tempo) : 1200;
    BeginNumberField(port, field, kFieldTenths | 1, tempo, 120, 4500, 5, kNumberCentred, CommitTempo);
    RGBColor fore{0xFFFF, 0xFFFF, 0xFFFF}, back{0, 0, 0};
    SchemeColor(kCounterText, &fore);
    SchemeColor(kCounterBox, &back);
    gFieldEntry.fore = fore;
    gFieldEntry.back = back;
    if (gTransportFont < 0) GetFNum(reinterpret_cast<ConstStr255Param>("\x0B" "DejaVu Sans"), &gTransportFont);
    gFieldEntry.font = gTransportFont;
    gFieldEntry.size = 11;
    DrawFieldEntry();
    SetFocus(window);
    return 1;
}

void MidiHousekeeping() {}
void RescanMidiDevices() {}
void InitMidiClock() {}
void StartMidiClockIdle() {}
void ShutdownMidiClock() { gTransportRunning = 0; }
