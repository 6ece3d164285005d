// Least forms of the editors' windows: each draws a tidy view of its kind on its port, in the
// colours of the scheme in use.

#include "editors/window_services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editors/conductor/ConductorList.h"
#include "editors/events/EventEditor.h"
#include "editors/menu_services.h"
#include "editors/sequence/KeyCommands.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/tracks/TracksWindow.h"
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
#include "shell/remote/RemoteWindow.h"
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

// -1 marks the font as not looked up yet; UseFont fetches its number and keeps it for later calls.
short gFont = -1;

void UseFont(short size, bool bold)
{
    // A Pascal string starts with its length, here 0x0B for eleven characters. The literal is
    // split because a D straight after the escape would be read as one more hex digit.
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
    // The font has to be set before anything is measured, since GetFontInfo and StringWidth answer
    // for the port's current font, size and style.
    UseFont(size, bold);
    Str255 t;
    CToPString(s, t);
    SchemeForeColor(colour);
    FontInfo fi;
    GetFontInfo(&fi);
    // With top 0, bottom 24, ascent 11 and descent 3 the baseline is (24 + 11 - 3) / 2 = 16, so
    // the text covers 5 to 19 with five pixels free on both sides.
    const short baseline = static_cast<short>(r.top + (r.bottom - r.top + fi.ascent - fi.descent) / 2);
    const short x = right ? static_cast<short>(r.right - StringWidth(t)) : r.left;
    // srcOr draws the glyphs alone, so the fill beneath stays visible around them.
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
    // The frame line takes the strip's last pixel row, so list rows can start right at
    // kHeaderHeight.
    Line(c.left, static_cast<short>(c.top + kHeaderHeight - 1), c.right, static_cast<short>(c.top + kHeaderHeight - 1),
         kFrame);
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
        // The divider stands six pixels before the next title: with left 0 and a first width of
        // 60, the titles start at 8 and 68 and the line is at 62. The last column gets none.
        if (i + 1 < count)
            Line(static_cast<short>(x - 6), static_cast<short>(c.top + 5), static_cast<short>(x - 6),
                 static_cast<short>(c.top + kHeaderHeight - 6), kFrame);
    }
    int row = 0;
    // Rows start at 24, 46, 68 and so on below the top; the last one may reach past the bottom
    // edge, where the port clips it.
    for (short y = static_cast<short>(c.top + kHeaderHeight); y < c.bottom; y = static_cast<short>(y + kRowHeight), ++row) {
        if (row & 1) Fill(Rect{y, c.left, static_cast<SInt16>(y + kRowHeight), c.right}, kListAltRow);
        // The grid line comes after the stripe, which would otherwise paint over it.
        Line(c.left, static_cast<short>(y + kRowHeight - 1), c.right, static_cast<short>(y + kRowHeight - 1), kGrid);
    }
}

void DrawNotePadWindow(GrafPtr port) { Fill(Client(port), kListBack); }

void EditorWindowActivation(SInt16 kind, bool activate)
{
    // Kinds other than the three tested here are ignored.
    if (kind == kSectionEventKind) ActivateConductorList(activate);
    if (kind == kEventEditorKind) ActivateEventEditor(activate);
    if (kind == kRemoteKind) ActivateRemoteWindow(activate);
}
