/*
 * Turns the state of a mouse gesture into three short texts and paints them as boxes in the
 * sequence window's control strip. A gesture calls ShowDragReadout or ShowDragReadoutValue, which
 * replace the shared texts in gText and mark the boxes' areas for repainting. The painting comes
 * later, when the window's drawing calls DrawDragReadout. Box 0 is the position, box 1 the pitch
 * and box 2 the value or length in both the layout and the drawing.
 */
#include "editors/sequence/DragReadout.h"

#include <algorithm>
#include <cstdio>

#include "platform/win32/Windows.h"
#include "shell/ColorSchemes.h"
#include "shell/NoteNames.h"
#include "shell/PStrings.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"

namespace {

DragReadoutText gText;
// Scheme colours: the readout's boxes take the lanes' background and the text the data curves'
// colour, which every scheme keeps readable on it.
constexpr int kReadoutText = 24, kReadoutBack = 104;

}  // namespace

std::string FormatLength(SInt32 length)
{
    // A length below 1 counts as one tick. With 480 ticks per beat and 1920 per bar, 2500 ticks
    // leave 580 after the bar and 100 after the beat: "1.1.100".
    const SInt32 t = std::max<SInt32>(1, length);
    ConductorState s;
    if (gCurrentSection) GetConductorStateAtIn(1, gCurrentSection, &s);
    // The floor of 1 keeps the divisions below from dividing by zero.
    const SInt32 perBar = std::max<SInt32>(1, static_cast<SInt32>(s.ticksPerBar));
    const SInt32 perBeat = std::max<SInt32>(1, static_cast<SInt32>(s.ticksPerBeat));
    char text[48];
    std::snprintf(text, sizeof text, "%d.%d.%d", t / perBar, (t % perBar) / perBeat, (t % perBar) % perBeat);
    return text;
}

std::string FormatPosition(SInt32 tick)
{
    SInt32 bar = 0, beat = 0, clock = 0;
    TicksToBarBeatTick(std::max<SInt32>(1, tick), &bar, &beat, &clock);
    char text[48];
    std::snprintf(text, sizeof text, "%d:%02d:%03d", bar + 1, beat + 1, clock);
    return text;
}

void ShowDragReadout(SInt32 origin, int pitch, SInt32 tick, int value)
{
    DragReadoutText t;
    // A negative tick is a message code: only the position box gets a text, and the other two are
    // drawn empty.
    if (tick < 0) {
        t.position = tick == -2 ? "Long note!" : "Frozen!";
    } else {
        // The length runs from origin to tick, so 481 to 961 shows 480 ticks. A tick of 0 means no
        // length and lets `value` show instead.
        if (tick > 0) t.value = FormatLength(tick - origin);
        else if (value >= 0) {
            char v[16];
            std::snprintf(v, sizeof v, "%03d", value);
            t.value = v;
        }
        if (pitch >= 0 && pitch < 128) {
            Str255 name;
            FormatNoteName(name, pitch, 0);
            t.pitch.assign(reinterpret_cast<const char*>(name + 1), name[0]);
        }
        if (origin > 0) t.position = FormatPosition(origin);
    }
    gText = t;
    if (gGraphicEditorWindow && gGraphicEditorWindow->window) {
        for (int i = 0; i < 3; ++i) {
            const Rect b = DragReadoutBox(i);
            RECT r{b.left, b.top, b.right, b.bottom};
            InvalidateRect(gGraphicEditorWindow->window, &r, FALSE);
        }
    }
}

void ShowDragReadoutValue(SInt32 origin, const std::string& value)
{
    // Pitch 128, tick 0 and value -1 leave boxes 1 and 2 empty. The value can be stored after the
    // call because InvalidateRect only marks the area for a later paint.
    ShowDragReadout(origin, 128, 0, -1);
    gText.value = value;
}

DragReadoutText CurrentDragReadout() { return gText; }

Rect DragReadoutBox(int n)
{
    // Right of the strip's panel and its section button, across the lower two rows.
    static const SInt16 left[3] = {546, 650, 702};
    static const SInt16 right[3] = {646, 698, 776};
    return Rect{16, left[n], 36, right[n]};
}

void DrawDragReadout(const Rect&)
{
    const std::string* texts[3] = {&gText.position, &gText.pitch, &gText.value};
    static short font = -1;
    if (font < 0) GetFNum(reinterpret_cast<ConstStr255Param>("\x0B" "DejaVu Sans"), &font);
    TextFont(font);
    TextSize(10);
    TextFace(normal);
    for (int i = 0; i < 3; ++i) {
        const Rect box = DragReadoutBox(i);
        SchemeForeColor(kReadoutBack, RGBColor{0xF4F4, 0xF4F4, 0xE8E8});
        PaintRect(&box);
        SchemeForeColor(kReadoutText, RGBColor{0x2000, 0x2000, 0x2000});
        FrameRect(&box);
        if (texts[i]->empty()) continue;
        Str255 s;
        CToPString(texts[i]->c_str(), s);
        FontInfo fi{};
        GetFontInfo(&fi);
        const int h = fi.ascent + fi.descent;
        const int x = box.left + (box.right - box.left - StringWidth(s)) / 2;
        // Centres the text's height: in the 20-pixel box a font of ascent 9 and descent 3 gets its
        // baseline at 36 - 4 - 3 = 29.
        const int y = box.bottom - (box.bottom - box.top - h) / 2 - fi.descent;
        TextMode(srcOr);
        MoveTo(static_cast<short>(x), static_cast<short>(y));
        DrawString(s);
    }
}
