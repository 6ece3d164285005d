#pragma once
// How finely the lanes' beats are subdivided by grid lines at a zoom: sixteenths (thirds of a
// beat while the note-entry duration is a triplet), halved while their lines lie more than 40
// pixels apart, and at far zoom only half beats or whole beats.

#include "platform/toolbox/MacTypes.h"

struct GridSubdivision {
    int spacing = 0;    // pixels between two lines at the last step
    int code = 0;       // 0 beats, 1 half beats, 2 thirds, 3 sixteenths, higher: finer
    SInt32 ticks = 1;   // ticks between two lines
};
// `pixelsOf` gives the width in pixels of a tick distance from the view's origin; level < 0 is
// the time mode, where the far-zoom steps do not apply.
GridSubdivision ChooseGridSubdivision(int level, SInt32 ticksPerBeat, bool triplet, int (*pixelsOf)(SInt32 ticks));
// Whether the note-entry duration is a triplet (the grid then divides beats in thirds).
bool GridIsTriplet();
