/*
 * Turns a zoom step and the scheme's piano sizes into the pixel offset of each key, and sizes the
 * editors' text line. The scheme values are globals the layout computation reads, so they are set
 * before it runs; the last step is kept so a scheme change rebuilds the layout at the same zoom.
 * The strip, ruler and lane edges are worked out from the line height at each call, so they follow
 * a font change.
 */
#include "editors/sequence/KeyLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "shell/ColorSchemes.h"
#include "shell/StyleRecord.h"

int gSchemeOctaveHeight = 0;
int gSchemeKeyWidth = 28;
int gEditorLineHeight = 13;

namespace {

// Negative steps give the reciprocal: 4 is 2.0 and -4 is 0.5. Beyond 10 either way the ratio falls
// back to 1.0.
double StepRatio(int step)
{
    static const double kRatios[11] = {1.0, 5.0 / 4, 6.0 / 4, 7.0 / 4, 2.0, 9.0 / 4, 10.0 / 4, 11.0 / 4, 3.0, 7.0 / 2, 4.0};
    const int a = std::abs(step);
    if (a > 10) return 1.0;
    return step < 0 ? 1.0 / kRatios[a] : kRatios[a];
}

}  // namespace

void ComputeKeyLayout(SInt16 step, KeyLayout* out)
{
    const double r = StepRatio(step);
    KeyLayout k;
    int extra = 0;
    if (gSchemeOctaveHeight <= 0) {
        // Offsets run down from the octave's top key, B. The gap is 4 instead of 3 between F and E
        // (19 to 23), and again from C to the next B (35 to 38 + 1).
        static const int kTop[12] = {1, 4, 7, 10, 13, 16, 19, 23, 26, 29, 32, 35};
        k.octaveHeight = static_cast<int>(38 * r + 0.5);
        k.keyHeight = static_cast<int>(3 * r + 0.5);
        for (int i = 0; i < 12; ++i) k.offsets[i] = static_cast<int>(std::lround(kTop[i] * r));
        k.keyWidth = 28;
    } else {
        const int s = gSchemeOctaveHeight;
        // Zooming out takes a pixel off each key per step; zooming in rounds down to whole pixels
        // per key: 100 at step 1 gives 125, then 120.
        if (step < 0)
            k.octaveHeight = std::max(12, s + 12 * step);
        else
            k.octaveHeight = static_cast<int>(s * r) / 12 * 12;
        for (int i = 0; i < 12; ++i) k.offsets[i] = static_cast<int>(std::lround(k.octaveHeight * i / 12.0));
        k.keyHeight = k.octaveHeight / 12 - 1;
        k.keyWidth = gSchemeKeyWidth;
        extra = static_cast<int>(std::lround(r));
    }
    for (int key = 0; key < 132; ++key) {
        // Higher keys lie higher up, so rows count down from 131: unscaled, key 131 is at 1 and
        // key 0 at 10 * 38 + 35 = 415.
        const int d = 131 - key;
        k.y[key] = k.octaveHeight * (d / 12) + k.offsets[d % 12] + extra;
    }
    *out = k;
}

KeyLayout gKeyLayout = [] {
    KeyLayout k;
    ComputeKeyLayout(0, &k);
    return k;
}();

SInt16 gKeyLayoutStep = 0;

void ComputeKeyLayout(SInt16 step)
{
    gKeyLayoutStep = step;
    ComputeKeyLayout(step, &gKeyLayout);
}

void ApplySchemeKeyLayout()
{
    const int octave = StyleShort(style::kPianoOctaveHeight);
    const int width = StyleShort(style::kPianoKeyWidth);
    // An octave under 12 pixels leaves keys no height at all; a scheme's own value is kept to
    // what a lane can show.
    gSchemeOctaveHeight = octave >= 12 ? std::min(octave, 480) : 0;
    gSchemeKeyWidth = width > 0 ? std::clamp(width, 8, 200) : 28;
    ComputeKeyLayout(gKeyLayoutStep);
}

int KeyOffsetY(int key)
{
    if (key < 0) key = 0;
    if (key > 131) key = 131;
    return gKeyLayout.y[key];
}

int StripBottom() { return kStripHeight - 1; }
int RulerBottom() { return StripBottom() + gEditorLineHeight + 2; }
int LanesTop() { return kStripHeight + 2 * gEditorLineHeight + 8; }

short EditorFace()
{
    static short face = -1;
    // The literal is split because the hex escape would otherwise take in the "De" as further
    // digits; 0x0B is the name's length.
    if (face < 0) GetFNum(reinterpret_cast<ConstStr255Param>("\x0B" "DejaVu Sans"), &face);
    return face;
}

int SetupEditorFonts(short face, short points)
{
    // Measured in a port of its own, so that no window's text style changes.
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, 1, 1};
    // On failure the line height stays as it was.
    if (NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != noErr || !world) return points;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);
    TextFont(face);
    auto height = [&](short size) {
        TextSize(size);
        FontInfo fi{};
        GetFontInfo(&fi);
        return fi.ascent + fi.descent + fi.leading + 1;
    };
    short size = std::max<short>(points, 1);
    int h = height(size);
    // A point at a time until the lines are neither too small to read nor taller than the
    // bands allow.
    while (h < 5 && size < 127) h = height(++size);
    while (h > 23 && size > 1) h = height(--size);
    // Still needed when a loop stops at its size limit.
    gEditorLineHeight = std::clamp(h, 5, 23);
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(world);
    return size;
}
