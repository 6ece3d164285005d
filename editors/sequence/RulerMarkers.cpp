/*
 * Turns the current section's markers into a strip of clipped labels and makes the texts for the
 * ruler's bars. CurrentSectionMarkers collects the markers and their names in parallel vectors,
 * LayOutMarkerLabels picks those in view and gives each its horizontal span, and DrawLabels paints
 * them, finding the name through the label's index. DrawMarkerFlags paints the background first
 * and then runs one or two label passes. The layout needs the markers in tick order.
 */
#include "editors/sequence/RulerMarkers.h"

#include <algorithm>
#include <cmath>

#include "editors/import_services.h"
#include "editors/sequence/EditorCoords.h"
#include "midi/ExternalSync.h"
#include "midi/transport/TransportDisplays.h"
#include "shell/ColorSchemes.h"
#include "shell/PStrings.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"

UInt8 gMarkerStripFilter = 0;

bool MarkerPassesFilter(const RulerMarker& m, UInt8 filter)
{
    // An unknown filter value hides every marker.
    switch (filter) {
    case 0: return true;
    case 1: return m.type == 4 && m.trackExists;
    case 2: return m.type == 2;
    case 3: return m.type == 3;
    default: return false;
    }
}

std::vector<MarkerLabel> LayOutMarkerLabels(const std::vector<RulerMarker>& markers, SInt32 originTick,
                                            SInt32 rightTick, int bandRight, UInt8 filter, int which,
                                            int (*tickToX)(SInt32))
{
    std::vector<MarkerLabel> out;
    // The limit is one below the largest tick, so a marker at 2147483647 is not laid out.
    rightTick = std::min<SInt32>(rightTick, 2147483646);
    for (size_t i = 0; i < markers.size(); ++i) {
        const RulerMarker& m = markers[i];
        if (m.tick > rightTick) break;
        if (m.tick < originTick || !MarkerPassesFilter(m, filter)) continue;
        // A negative `which` takes all markers, 4 the selected ones, and other values the
        // unselected ones.
        if (which >= 0 && m.selected != (which == 4)) continue;
        MarkerLabel label{i, tickToX(m.tick), bandRight};
        for (size_t j = i + 1; j < markers.size(); ++j)
            if (MarkerPassesFilter(markers[j], filter)) {
                // The span ends at the next marker that passes the filter, selected or not, so
                // labels of the two drawing passes do not run into each other. With markers at x
                // 10 and 60 and a band ending at 200, the spans are 10..60 and 60..200.
                label.right = std::min(bandRight, tickToX(markers[j].tick));
                break;
            }
        out.push_back(label);
    }
    return out;
}

std::string RulerLabel(SInt32 barIndex, SInt32 startTick, bool smpte)
{
    if (!smpte || !gCurrentSection) return std::to_string(barIndex + 1);
    // Rounded to the nearest subframe: a bar exactly on a second must not read a frame early
    // through the conversion's rounding error.
    SmpteTime t;
    SplitSmpteTime(std::llround(SectionTicksToSubframes(gCurrentSection, startTick)), &t);
    Str255 code;
    code[0] = 0;
    FormatSmpteTime(t.hours & 0x1F, t.minutes, t.seconds, t.frames, 0, code);
    // Drops the last three characters of the Pascal string; the maximum turns a shorter text into
    // an empty label instead of a negative length.
    return std::string(reinterpret_cast<const char*>(code + 1), static_cast<size_t>(std::max(0, code[0] - 3)));
}

std::vector<RulerMarker> CurrentSectionMarkers(std::vector<std::string>* names)
{
    std::vector<RulerMarker> out;
    const UInt32 count = GetMarkerCount();
    for (UInt32 i = 0; i < count; ++i) {
        RulerMarker m;
        Str255 name;
        UInt8 flags = 0, track = 0;
        // Stops at the first marker that cannot be read. Both vectors are extended after this
        // test, so they stay the same length.
        if (!GetMarkerInfo(i, &m.tick, &m.type, name) || !GetMarkerFlags(i, &flags, &track)) break;
        m.selected = (flags & 0x80) != 0;
        m.trackExists = m.type == 4 && GetTrackRecordByNumber(track) != nullptr;
        out.push_back(m);
        if (names) names->emplace_back(reinterpret_cast<const char*>(name + 1), name[0]);
    }
    return out;
}

namespace {

constexpr int kMarkerBack = 66, kMarkerText = 67;

void UseColour(int n, const RGBColor& fallback, bool fore)
{
    // Preloaded with the fallback, which stays in force if the scheme supplies no colour.
    RGBColor c = fallback;
    SchemeColor(n, &c);
    if (fore) RGBForeColor(&c); else RGBBackColor(&c);
}

int ViewX(SInt32 tick) { return TickToViewX(tick); }

void DrawLabels(const Rect& band, int which, bool bold)
{
    std::vector<std::string> names;
    const std::vector<RulerMarker> markers = CurrentSectionMarkers(&names);
    const auto labels = LayOutMarkerLabels(markers, gEditorOriginTick, RightEdgeTick(), band.right, gMarkerStripFilter,
                                           which, ViewX);
    UseColour(kMarkerText, RGBColor{0x0000, 0x0000, 0x0000}, true);
    TextFace(bold ? ::bold : normal);
    // Draws the letters' pixels alone, leaving the strip's background visible around them.
    TextMode(srcOr);
    FontInfo fi{};
    GetFontInfo(&fi);
    for (const MarkerLabel& l : labels) {
        // Of two markers at the same x, the first has an empty span and is skipped.
        if (l.x >= band.right || l.right <= l.x) continue;
        const RulerMarker& m = markers[l.index];
        Rect clip{band.top, static_cast<SInt16>(std::max<int>(l.x, band.left)), band.bottom,
                  static_cast<SInt16>(std::min<int>(l.right, band.right))};
        ClipRect(&clip);
        // Plain and named markers carry a flag on their staff; lyric, copyright and lead
        // generator texts only the staff.
        MoveTo(static_cast<short>(l.x), static_cast<short>(band.top + 1));
        LineTo(static_cast<short>(l.x), static_cast<short>(band.bottom - 2));
        int textLeft = l.x + 3;
        if (m.type <= 1) {
            const Rect flag{static_cast<SInt16>(band.top + 2), static_cast<SInt16>(l.x + 1),
                            static_cast<SInt16>(band.top + 7), static_cast<SInt16>(l.x + 7)};
            PaintRect(&flag);
            textLeft = l.x + 9;
        }
        const std::string& name = names[l.index];
        Str255 text;
        CToPString(name.c_str(), text);
        // Text is drawn from its baseline: a band from 0 to 16 with ascent 9 and descent 2 puts it
        // at (16 + 7) / 2 = 11.
        MoveTo(static_cast<short>(textLeft), static_cast<short>((band.top + band.bottom + fi.ascent - fi.descent) / 2));
        DrawString(text);
    }
    TextFace(normal);
    // Opens the clip again; later drawing would otherwise be cut to the last label.
    Rect all{-32000, -32000, 32000, 32000};
    ClipRect(&all);
}

}  // namespace

void DrawMarkerFlags(const Rect& band, int which)
{
    if (band.right <= band.left || band.bottom <= band.top) return;
    // One pixel wider on each side, so the frame's sides lie outside the window.
    const Rect box{band.top, static_cast<SInt16>(band.left - 1), band.bottom, static_cast<SInt16>(band.right + 1)};
    UseColour(kMarkerBack, RGBColor{0xE000, 0xE000, 0xD000}, true);
    PaintRect(&box);
    UseColour(kMarkerText, RGBColor{0x0000, 0x0000, 0x0000}, true);
    FrameRect(&box);
    // Tested after the background is painted, so a section without markers still shows an empty
    // strip.
    if (!gCurrentSection || GetMarkerCount() == 0) return;
    DrawLabels(band, which, false);
    // The selected markers come second and in bold, on top of the others.
    if (which >= 0) DrawLabels(band, 4, true);
}
