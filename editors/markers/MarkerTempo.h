#pragma once
// Markers follow the tempo: a marker locked to real time keeps its time when the tempo map or
// the tempo scale changes (its tick moves), every other marker keeps its tick (its stored time
// is brought up to date).

#include "platform/toolbox/MacTypes.h"

struct SectionHeader;

// Walks the current section's markers as above; when a locked marker moved, the list is put
// back in tick order (markers of one tick keep theirs) and, with `refresh`, the windows that
// show markers are redrawn. Gives whether any locked marker moved.
bool SyncMarkersToTempo(bool refresh);
