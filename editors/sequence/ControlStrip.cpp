#include "editors/sequence/ControlStrip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/RunControl.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/SongRefresh.h"
#include "editors/sequence/ValueFieldDrag.h"
#include "shell/ColorSchemes.h"
#include "shell/EditorPanes.h"
#include "shell/PStrings.h"
#include "shell/WindowKinds.h"
#include "songdb/SongModel.h"

UInt8 gDefaultVelocity = 75;
UInt8 gLegatoPercent = 100;
UInt8 gDefaultChannel = 0;
UInt8 gDrumStrikeBounds[7] = {127, 122, 100, 76, 52, 34, 0};

namespace {

constexpr int kStripBack = 4, kStripText = 24, kWarningText = 23, kFieldBack = 27, kFrame = 73;

Rect R(int left, int top, int right, int bottom)
{
    return Rect{static_cast<SInt16>(top), static_cast<SInt16>(left), static_cast<SInt16>(bottom), static_cast<SInt16>(right)};
}

// Row n (1..3) of the strip between two x values.
Rect Row(int n, int left, int right) { return R(left, kStripTop + (n - 1) * kStripRow, right, kStripTop + n * kStripRow - 1); }

RGBColor Colour(int n)
{
    RGBColor c{0x2000, 0x2000, 0x2000};
    if (SchemeColor(n, &c)) return c;
    switch (n) {
    case kStripBack: return RGBColor{0xD800, 0xD800, 0xD800};
    case kFieldBack: return RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
    case kWarningText: return RGBColor{0xC000, 0, 0};
    case kFrame: return RGBColor{0x8000, 0x8000, 0x8000};
    default: return c;
    }
}

void Fore(int n)
{
    const RGBColor c = Colour(n);
    RGBForeColor(&c);
}

void Text(int x, int y, const std::string& s)
{
    Str255 t;
    CToPString(s.c_str(), t);
    TextMode(srcOr);
    MoveTo(static_cast<short>(x), static_cast<short>(y));
    DrawString(t);
}

int Width(const std::string& s)
{
    Str255 t;
    CToPString(s.c_str(), t);
    return StringWidth(t);
}

void UseStripFont(bool bold = false)
{
    static short font = -1;
    if (font < 0) GetFNum(reinterpret_cast<ConstStr255Param>("\x0B" "DejaVu Sans"), &font);
    TextFont(font);
    TextSize(9);
    TextFace(bold ? ::bold : normal);
}

int Baseline(const Rect& r)
{
    FontInfo fi{};
    GetFontInfo(&fi);
    return r.top + (r.bottom - r.top + fi.ascent - fi.descent) / 2;
}

// A value field: a white box with the value right-aligned, the label left of it in the strip.
void ValueField(const Rect& box, const std::string& value, const char* label = nullptr, int labelLeft = 0)
{
    if (label) {
        Fore(kStripText);
        UseStripFont();
        Text(labelLeft + 2, Baseline(box), label);
    }
    const RGBColor back = Colour(kFieldBack);
    RGBForeColor(&back);
    PaintRect(&box);
    Fore(kFrame);
    FrameRect(&box);
    Fore(kStripText);
    UseStripFont(true);
    Text(box.right - 3 - Width(value), Baseline(box), value);
}

TrackRecord* StripTrack()
{
    // The current row's track.
    if (!gCurrentSection || gLaneRowCount == 0) return gCurrentTrack;
    const UInt8 number = PaneRow(gCurrentLaneRow)[kPaneTrack];
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
        if (TrackRecord* t = GetNthTrackRecord(i); t && t->number == number) return t;
    return gCurrentTrack;
}

void RedrawStrip()
{
    if (gGraphicEditorWindow && gGraphicEditorWindow->window) {
        RECT r{0, 0, 32000, kStripTop + 3 * kStripRow + 1};
        InvalidateRect(gGraphicEditorWindow->window, &r, FALSE);
    }
}

void SetLegato(SInt32 v)
{
    gLegatoPercent = static_cast<UInt8>(std::clamp<SInt32>(v, 1, 200));
    RedrawStrip();
}

}  // namespace

Rect StripChannelRect() { return Row(1, 183, 208); }
Rect StripLegatoRect() { return Row(1, 265, 291); }
Rect StripStepLengthRect() { return Row(2, 265, 291); }
Rect StripVelocityRect() { return Row(3, 265, 291); }
Rect StripVelocityBarRect() { return R(294, kStripTop + 28, 349, kStripTop + 37); }
Rect StripInstrumentRect() { return Row(1, 348, 428); }
Rect StripProgramRect() { return Row(2, 325, 431); }
Rect StripVelocityRangeRect() { return Row(3, 348, 428); }
Rect StripSwingRect() { return Row(1, 485, 508); }
Rect StripVolumeRect() { return Row(2, 485, 508); }
Rect StripPanRect() { return Row(3, 485, 508); }
Rect StripStatusRect() { return R(kStripPanelRight + 30, kStripTop + 10, kStripPanelRight + 260, kStripTop + 3 * kStripRow); }

int VelocitySegment(int v)
{
    for (int i = 0; i < 6; ++i)
        if (v >= gDrumStrikeBounds[i + 1]) return i;
    return 5;
}

std::string VelocitySegmentRange(int i)
{
    i = std::clamp(i, 0, 5);
    char text[16];
    std::snprintf(text, sizeof text, "%d-%d", gDrumStrikeBounds[i + 1], gDrumStrikeBounds[i] - (i > 0 ? 1 : 0));
    return text;
}

void SetDefaultVelocity(SInt32 v)
{
    gDefaultVelocity = static_cast<UInt8>(std::clamp<SInt32>(v, 0, 127));
    RedrawStrip();
}

std::string SystemStatusText(UInt16 warnings)
{
    static const char* const kTexts[6] = {"8 bit audio", "Sample rate converting", "Track frozen", "Using sound converter",
                                          "Feedback protection activated", "Metronome failed to load"};
    if (!(warnings & 0x3F)) return "All Systems Go";
    std::string s = "Warnings:\n";
    for (int bit = 0; bit < 6; ++bit)
        if (warnings & (1u << bit)) s += std::string(kTexts[bit]) + "\n";
    return s;
}

std::string ProgramNumberText(int program)
{
    char text[16];
    if (program > 999) std::snprintf(text, sizeof text, ".%03d", program % 1000);
    else std::snprintf(text, sizeof text, "%d", program);
    return text;
}

void DrawControlStrip(int windowRight)
{
    (void)windowRight;
    TrackRecord* track = StripTrack();
    const UInt8 kind = PaneKind(gCurrentLaneRow);
    // Note-entry fields on note and audio lanes; a data lane's own field stands in their place.
    if (IsNoteLaneKind(kind) || kind == kLaneAudio) {
        ValueField(StripLegatoRect(), std::to_string(gLegatoPercent), "Legato", 209);
        char step[16];
        std::snprintf(step, sizeof step, "%d", static_cast<int>(std::max(1.0f, float(gSongHeader.stepLength) > 0 ? float(gSongHeader.stepLength) : float(gPPQ / 4))));
        ValueField(StripStepLengthRect(), step, "Step", 209);
        ValueField(StripVelocityRect(), std::to_string(gDefaultVelocity), "Velocity", 209);
        // The drum strike velocity bar: six level icons, the default velocity's segment lit.
        const Rect bar = StripVelocityBarRect();
        const int lit = VelocitySegment(gDefaultVelocity);
        for (int i = 0; i < 6; ++i) {
            const Rect icon = R(bar.left + i * 8, bar.top, bar.left + i * 8 + 7, bar.top + 9);
            const int level = 9 - i * 3 / 2;
            const Rect fill = R(icon.left + 1, icon.bottom - level, icon.right - 1, icon.bottom);
            Fore(i == lit ? kWarningText : kFrame);
            PaintRect(&fill);
        }
        Fore(kStripText);
        UseStripFont();
        const Rect range = StripVelocityRangeRect();
        Text(range.left + 2, Baseline(range), VelocitySegmentRange(lit));
    }
    // The MIDI channel (1..16) of the track, or "--" when its events use several.
    const UInt8 channel = track ? track->midiChannel : kTrackNoChannel;
    ValueField(StripChannelRect(), channel < 16 ? std::to_string(channel + 1) : std::string("--"));
    // The program: its number (no instrument definitions name programs yet: "#" marks it unnamed).
    const Rect program = StripProgramRect();
    Fore(kStripText);
    UseStripFont();
    Text(program.left + 2, Baseline(program), "Program");
    ValueField(R(program.right - 31, program.top, program.right, program.bottom),
               track ? ProgramNumberText(track->program) : std::string("#   "));
    // The status display.
    const UInt16 warnings = gSystemWarnings;
    const Rect status = StripStatusRect();
    UseStripFont();
    FontInfo fi{};
    GetFontInfo(&fi);
    int y = status.top + fi.ascent;
    int shown = 0;
    for (int bit = 0; bit < 6 && shown < 3; ++bit) {
        if (!(warnings & (1u << bit))) continue;
        const std::string line = SystemStatusText(static_cast<UInt16>(1u << bit));
        UseStripFont(true);
        Fore(kWarningText);
        Text(status.left, y, "Warning:");
        const int w = Width("Warning: ");
        UseStripFont();
        Fore(kWarningText);
        Text(status.left + w, y, line.substr(10, line.size() - 11));
        y += fi.ascent + fi.descent + fi.leading;
        ++shown;
    }
}

bool ControlStripFieldClick(Point local)
{
    const Rect velocity = StripVelocityRect(), legato = StripLegatoRect(), bar = StripVelocityBarRect();
    if (!(IsNoteLaneKind(PaneKind(gCurrentLaneRow)) || PaneKind(gCurrentLaneRow) == kLaneAudio)) return false;
    if (PtInRect(local, &velocity)) {
        DragIntegerField(velocity, local, SetDefaultVelocity, 0, 127, gDefaultVelocity, 3);
        return true;
    }
    if (PtInRect(local, &legato)) {
        DragIntegerField(legato, local, SetLegato, 1, 200, gLegatoPercent, 3);
        return true;
    }
    if (PtInRect(local, &bar)) {
        // The segment under the pointer: the default velocity goes to its middle.
        const int i = std::clamp((local.h - bar.left) / 8, 0, 5);
        const int upper = gDrumStrikeBounds[i] - (i > 0 ? 1 : 0), lower = gDrumStrikeBounds[i + 1];
        SetDefaultVelocity((upper + lower) / 2);
        return true;
    }
    return false;
}
