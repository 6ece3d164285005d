/*
 * Turns the zoom and the triplet flag of the first duration slot into the spacing, code and tick
 * step of the lanes' grid lines.
 */
#include "editors/sequence/BarGrid.h"

#include <algorithm>

#include "editors/sequence/NoteDuration.h"

GridSubdivision ChooseGridSubdivision(int level, SInt32 ticksPerBeat, bool triplet, int (*pixelsOf)(SInt32 ticks))
{
    GridSubdivision g;
    const SInt32 tpb = std::max<SInt32>(1, ticksPerBeat);
    SInt32 c = triplet ? tpb / 3 : tpb / 4;
    const SInt32 start = c;
    int d = pixelsOf(c);
    int f = triplet ? 3 : 4, code = triplet ? 2 : 3;
    // At most two halvings happen: 480 ticks per beat at 100 pixels per sixteenth end at 25
    // pixels, 30 ticks, code 15.
    while (d > 40 && start / 4 < c && c > 1) {
        d /= 2;
        c /= 2;
        code += f;
        f *= 2;
    }
    if (level >= 0 && d <= 8) {
        if (!triplet) {
            c = tpb / 2;
            code = 1;
        }
        if ((c >> level) < 8) {
            c = tpb;
            code = 0;
        }
    }
    g.spacing = d;
    g.code = code;
    g.ticks = std::max<SInt32>(1, c);
    return g;
}

bool GridIsTriplet() { return (gDurationSlots[0].flags & kTripletFlag) != 0; }
