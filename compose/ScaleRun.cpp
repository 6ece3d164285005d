// Scale-run painting (see ScaleRun.h).

#include "compose/ScaleRun.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "compose/GeneratorToolbox.h"
#include "editors/options/Transpose.h"

// Turns a pointer drag into a finished list of notes and keeps no state between calls.
// PlanScaleRun converts both keys to scale degrees, takes one base step length from the fit or
// from the request, splits it into a swung pair and walks degree by degree towards the pointer's
// key. The pair adds up to two base steps, so swing moves the notes in between and leaves the
// overall pace alone.
void ScaleRunStepLengths(double g, int swing, bool left, double* first, double* second)
{
    *first = g * std::clamp(swing, 1, 99) / 50.0;
    *second = 2 * g - *first;
    if (left) {
        *first = -*first;
        *second = -*second;
    }
}

SInt32 FitScaleRunStep(SInt32 distance, int steps, bool exact)
{
    distance = std::abs(distance);
    const double raw = static_cast<double>(distance) / std::max(1, steps);
    SInt32 step = static_cast<SInt32>(std::lround(raw));
    if (!exact) {
        SInt32 best = 0;
        for (int k = 0; k < kNoteValueCount; ++k) {
            const SInt32 v = NoteValueTicks(k);
            if (v > 0 && (best == 0 || std::abs(v - raw) < std::abs(best - raw))) best = v;
        }
        if (best > 0) step = best;
    }
    while (step > 1 && step > distance / 2) step /= 2;
    // An exact drag of 100 ticks over one step starts at 100 and is halved once to 50; a drag of
    // zero ticks ends at 1.
    return std::max<SInt32>(1, step);
}

std::vector<ScaleRunNote> PlanScaleRun(const ScaleRunRequest& r, SInt32 (*random)(SInt32 n))
{
    std::vector<ScaleRunNote> out;
    const int start = ScaleDegreeOf(std::clamp(r.startKey, 0, 127), r.scale, r.tonic);
    const int target = ScaleDegreeOf(std::clamp(r.mouseKey, 0, 127), r.scale, r.tonic);
    const int direction = target >= start ? 1 : -1;
    const int steps = std::max(1, std::abs(target - start));
    const bool left = r.mouseTick < r.startTick;
    const SInt32 g = r.fitToDrag ? FitScaleRunStep(r.mouseTick - r.startTick, steps, r.exact) : std::max<SInt32>(1, r.noteLength);
    double first = 0, second = 0;
    // A length of 96 with swing 75 gives 144 and 48, and to the left -144 and -48.
    ScaleRunStepLengths(g, r.swing, left, &first, &second);
    const int low = std::clamp(std::min(r.lowVelocity, r.highVelocity), 0, 127);
    const int high = std::clamp(std::max(r.lowVelocity, r.highVelocity), 0, 127);
    double t = r.startTick;
    for (int i = 0; i <= 128; ++i) {
        const int key = PitchOfScaleDegree(start + direction * i, r.scale, r.tonic);
        // The run ends once it has passed the pointer's key.
        if (key < 0 || key > 127 || (direction > 0 ? key > r.mouseKey : key < r.mouseKey)) break;
        const double step = i % 2 ? second : first;
        // Only the copy is rounded; t keeps its fraction, so rounding errors don't add up along
        // the run.
        const SInt32 tick = static_cast<SInt32>(std::lround(t));
        if (tick < 1) break;
        out.push_back({tick, key, static_cast<SInt32>(std::max(1.0, std::fabs(step))),
                       low + static_cast<int>(random ? random(high - low) : 0)});
        t += step;
    }
    return out;
}
