/*
 * Turns mouse positions into the time selection and paints that selection over a lane.
 * ClickSelection handles the press and returns an anchor; the caller hands it to
 * SetSelectionFromDrag at each mouse move, which works both ends out afresh. ClickSelectionSamples
 * and SetSelectionSamplesFromDrag do the same in sample frames, without the bar and beat grid.
 * Both paths set gSelectionStart and gSelectionEnd, which the drawing functions read. The two
 * press flags must keep their values for the whole drag, because snapping reads them at each step.
 */
#include "editors/sequence/TimeSelection.h"

#include <algorithm>
#include <cmath>

#include "editors/sequence/BarMove.h"
#include "editors/sequence/EditorCoords.h"
#include "media/TrackRegions.h"
#include "media/ZeroCrossing.h"
#include "platform/win32/Windows.h"
#include "shell/ColorSchemes.h"
#include "shell/MenuCommands.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"

bool gInTimeStrip = false;
bool gOnBarLabel = false;

namespace {

// Scheme colours: the lane background and the selection's, and the insertion line of a point
// selection.
constexpr int kLaneBack = 27, kSelectionColour = 46, kInsertionLine = 76;

// The band: a quarter of the selection colour over the lane background, so notes stay readable.
RGBColor BandColour()
{
    RGBColor back{0xFFFF, 0xFFFF, 0xFFFF}, sel{0x3000, 0x6000, 0xFFFF};
    SchemeColor(kLaneBack, &back);
    SchemeColor(kSelectionColour, &sel);
    // The weights are three to one per channel: 0xFFFF over 0x3000 gives (196605 + 12288) / 4 =
    // 0xCBFF. The sum outgrows 16 bits before the division.
    auto mix = [](UInt16 a, UInt16 b) { return static_cast<UInt16>((UInt32(a) * 3 + b) / 4); };
    return RGBColor{mix(back.red, sel.red), mix(back.green, sel.green), mix(back.blue, sel.blue)};
}

}  // namespace

SInt32 CeilToBar(SInt32 tick) { return BarToTicks(TicksToBarsRoundedUp(tick + 1)); }
SInt32 FloorToBar(SInt32 tick) { return BarToTicks(TicksToBarIndex(tick)); }

SInt32 FloorToBeat(SInt32 tick)
{
    SInt32 bar = 0, beat = 0, clock = 0;
    TicksToBarBeatTick(tick, &bar, &beat, &clock);
    return BarBeatTickToTicks(bar, beat, 0);
}

SInt32 CeilToBeat(SInt32 tick)
{
    SInt32 bar = 0, beat = 0, clock = 0;
    TicksToBarBeatTick(tick, &bar, &beat, &clock);
    // After the last beat of a bar, beat + 1 lies past that bar, so the conversion has to carry it
    // into the next one. A tick exactly on a beat stays.
    return BarBeatTickToTicks(bar, beat + (clock != 0 ? 1 : 0), 0);
}

int SelectionBarStep(int zoomLevel) { return zoomLevel < 7 ? 1 : 1 << (zoomLevel - 6); }

SInt32 SnapSelectionStart(SInt32 t)
{
    if (!gInTimeStrip) return t;
    const int s = SelectionBarStep(gEditorZoomLevel);
    // The integer division drops to the first bar of the group: index 6 with s = 4 gives 4.
    if (gOnBarLabel) return s > 1 ? BarToTicks(s * (TicksToBarIndex(t) / s)) : FloorToBar(t);
    return s > 1 ? FloorToBar(t) : FloorToBeat(t);
}

SInt32 SnapSelectionEnd(SInt32 t)
{
    if (!gInTimeStrip) return t;
    const int s = SelectionBarStep(gEditorZoomLevel);
    if (gOnBarLabel) {
        if (s == 1) return CeilToBar(t);
        // Adding s - 1 before dropping the remainder rounds up to a multiple of s: with s = 4, a
        // count of 5 makes n = 8 and gives 8, while a count of 8 makes n = 11 and still gives 8.
        const SInt32 n = TicksToBarsRoundedUp(t + 1) - 1 + s;
        return BarToTicks(n - n % s);
    }
    return s > 1 ? CeilToBar(t) : CeilToBeat(t);
}

namespace {

// With Switches > Zero Crossing on and audio on the current track, the ends of a dragged
// selection move to the nearest zero crossings of the audio (an end without one stays).
void SnapSelectionToZeroCrossings()
{
    Handle audio = gZeroCrossingMode ? GetActiveTrackAudioData() : nullptr;
    if (!audio || !AudioBlockRegions(audio)) return;
    const float audioRate = AudioBlockRate(audio);
    const float rate = gSelectionStart.rate > 0 ? float(gSelectionStart.rate) : audioRate;
    auto snap = [&](SInt64 samples) {
        const double scale = rate > 0 && audioRate > 0 ? double(audioRate) / rate : 1.0;
        const SInt64 frame = static_cast<SInt64>(std::llround(double(samples) * scale));
        SInt64 hit = frame;
        if (FindNearestZeroCrossing(frame, &hit, gZeroCrossingMode) != noErr) return samples;
        // When the frame is already the hit, the original value goes back, since a round trip
        // could shift it: at scale 0.5, sample 1001 rounds to frame 501, which would return as
        // 1002.
        return hit == frame ? samples : static_cast<SInt64>(std::llround(double(hit) / scale));
    };
    const SInt64 start = snap(SInt64(gSelectionStart.samples)), end = snap(SInt64(gSelectionEnd.samples));
    // The ends snap independently, so the max keeps the end from landing before the start.
    if (start != SInt64(gSelectionStart.samples) || end != SInt64(gSelectionEnd.samples))
        SetTimeSelectionFromSamples(start, std::max(start, end), rate);
}

}  // namespace

void SetSelectionFromDrag(SInt32 anchor, SInt32 pointer, bool shift)
{
    SInt32 start, end;
    // Equal ticks take this branch too: a point outside the time strip, a whole beat or more
    // inside it. With Shift the anchor is the old end from ClickSelection, and snapping could move
    // it.
    if (anchor >= pointer) {
        start = SnapSelectionStart(pointer);
        end = shift ? anchor : SnapSelectionEnd(anchor);
    } else {
        start = SnapSelectionStart(anchor);
        end = SnapSelectionEnd(pointer);
    }
    SetTimeSelection(std::max<SInt32>(1, start), std::max<SInt32>(1, end));
    // Comes after SetTimeSelection because it reads the samples of the stored selection.
    SnapSelectionToZeroCrossings();
}

SInt32 SelectionMidpoint()
{
    // Summed in 64 bits so that two large ticks cannot overflow.
    return static_cast<SInt32>((SInt64(SInt32(gSelectionStart.tick)) + SInt32(gSelectionEnd.tick)) / 2);
}

SInt32 ClickSelection(SInt32 a, bool extend)
{
    const SInt32 start = SInt32(gSelectionStart.tick), end = SInt32(gSelectionEnd.tick);
    if (extend) {
        // For a selection from 100 to 201 the midpoint is 150: a press at 150 moves the start, one
        // at 151 the end. The end left alone is returned as the anchor.
        if (a < start || (a <= SelectionMidpoint())) {
            SetTimeSelection(std::max<SInt32>(1, SnapSelectionStart(a)), end);
            return end;
        }
        SetTimeSelection(start, SnapSelectionEnd(a));
        return start;
    }
    SetTimeSelection(std::max<SInt32>(1, SnapSelectionStart(a)), std::max<SInt32>(1, SnapSelectionEnd(a)));
    // The anchor goes back unsnapped, so a drag can round it down or up depending on its
    // direction.
    return a;
}

bool IsSampleSelection()
{
    return gEditorScrollUnit == 2 && !gInTimeStrip && gCurrentTrack && (gCurrentTrack->kind == 1 || gCurrentTrack->kind == 3);
}

SInt64 ClickSelectionSamples(SInt64 a, bool extend)
{
    // Frames count from 0, whereas the tick functions clamp to 1.
    a = std::max<SInt64>(0, a);
    const float rate = EditorSampleRate();
    const SInt64 start = gSelectionStart.samples, end = gSelectionEnd.samples;
    if (extend) {
        if (a < start || a <= (start + end) / 2) {
            SetTimeSelectionFromSamples(a, end, rate);
            return end;
        }
        SetTimeSelectionFromSamples(start, a, rate);
        return start;
    }
    SetTimeSelectionFromSamples(a, a, rate);
    return a;
}

void SetSelectionSamplesFromDrag(SInt64 anchor, SInt64 pointer)
{
    pointer = std::max<SInt64>(0, pointer);
    SetTimeSelectionFromSamples(std::min(anchor, pointer), std::max(anchor, pointer), EditorSampleRate());
    SnapSelectionToZeroCrossings();
}

Rect SelectionRectInLane(const Rect& lane)
{
    const SInt32 start = SInt32(gSelectionStart.tick), end = SInt32(gSelectionEnd.tick);
    Rect r{lane.top, lane.left, lane.bottom, lane.left};
    if (start >= end) return r;
    // Clipping happens in int, before the casts below: a pixel position of 40000 would wrap to a
    // negative SInt16.
    const int left = std::max<int>(lane.left, TickToPixelFrom(start, gEditorOriginTick));
    const int right = std::min<int>(lane.right, TickToPixelFrom(end, gEditorOriginTick));
    if (left >= right) return r;
    r.left = static_cast<SInt16>(left);
    r.right = static_cast<SInt16>(right);
    return r;
}

namespace {

// The bar line the Bar Move tool drags, drawn across the lane while the button is held.
void DrawBarMoveFeedback(const Rect& lane)
{
    if (gBarMoveFeedbackTick <= 0) return;
    const int x = TickToPixelFrom(gBarMoveFeedbackTick, gEditorOriginTick);
    // With x strictly inside the lane, the two-pixel line from x - 1 stays within it.
    if (x <= lane.left || x >= lane.right) return;
    const RGBColor red{0xE000, 0x1000, 0x1000};
    RGBForeColor(&red);
    const Rect r{lane.top, static_cast<SInt16>(x - 1), lane.bottom, static_cast<SInt16>(x + 1)};
    PaintRect(&r);
}

}  // namespace

void DrawSelectionInLane(const Rect& lane)
{
    // Drawn before the early returns below, so the dragged bar line shows even when the selection
    // is out of view.
    DrawBarMoveFeedback(lane);
    const SInt32 start = SInt32(gSelectionStart.tick), end = SInt32(gSelectionEnd.tick);
    if (start >= end) {
        // A point selection is an insertion line.
        const int x = TickToPixelFrom(start, gEditorOriginTick);
        if (start < 1 || x <= lane.left || x >= lane.right) return;
        SchemeForeColor(kInsertionLine, RGBColor{0x0000, 0x6000, 0xFFFF});
        MoveTo(static_cast<short>(x), lane.top);
        LineTo(static_cast<short>(x), static_cast<short>(lane.bottom - 1));
        return;
    }
    const Rect r = SelectionRectInLane(lane);
    if (r.left >= r.right) return;
    const RGBColor c = BandColour();
    RGBForeColor(&c);
    PaintRect(&r);
}
