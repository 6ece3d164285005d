#pragma once
// The section's markers in the ruler band of the sequence window: a flag at each marker's tick
// with its name beside it, the name cut where the next shown marker begins. A filter chooses
// which markers the band shows.

#include <string>
#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

// The markers the band shows: 0 all, 1 the lead generator markers of tracks that exist, 2 lyric
// markers, 3 copyright markers; any other value shows none.
extern UInt8 gMarkerStripFilter;

struct RulerMarker {
    SInt32 tick = 0;
    UInt8 type = 0;         // 0 plain, 1 marker, 2 lyric, 3 copyright, 4 lead generator track
    bool selected = false;  // flag bit 7
    bool trackExists = false;  // a lead generator marker's track has a record
};
bool MarkerPassesFilter(const RulerMarker& m, UInt8 filter);

// Where a marker's label lies: from x to right (the next shown marker's x, or the band's right).
struct MarkerLabel {
    size_t index = 0;
    int x = 0;
    int right = 0;
};
// The labels of the markers in view, in list order. Markers before originTick are left out even
// when their label would reach into view; the walk ends at the first marker past rightTick.
// which < 0: every marker the filter takes; 0 only unselected ones, 4 only selected ones (the
// label still ends at the next marker the filter takes, selected or not).
std::vector<MarkerLabel> LayOutMarkerLabels(const std::vector<RulerMarker>& markers, SInt32 originTick,
                                            SInt32 rightTick, int bandRight, UInt8 filter, int which,
                                            int (*tickToX)(SInt32));

// A bar's label in the ruler: its number (barIndex + 1), or with smpte the time code of its start
// tick without the subframes ("0:00:06:00").
std::string RulerLabel(SInt32 barIndex, SInt32 startTick, bool smpte);

// The current section's markers, as the band reads them.
std::vector<RulerMarker> CurrentSectionMarkers(std::vector<std::string>* names);

// Draws the flag band of the ruler (from the strip's bottom, one editor line plus 3 high) across
// `band` and the markers in it; which as above, and with which >= 0 the selected markers are
// drawn again in bold on top.
void DrawMarkerFlags(const Rect& band, int which);
