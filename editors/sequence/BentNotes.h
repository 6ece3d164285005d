#pragma once
// Notes drawn bent by the track's pitch bend: each MIDI channel's bend held per pixel column of
// the lane, and the runs of columns over which a note keeps one vertical offset.

#include <array>
#include <functional>
#include <vector>

#include "platform/toolbox/MacTypes.h"

// One curve per channel, one value per column (0..16383, centre 8192); a channel without bend
// events has no curve.
using BendCurves = std::array<std::vector<SInt16>, 16>;

// Walks the packed events (bytes, size): each bend (0xE0) sets its channel's value from its
// column on; bends left of column 0 only set the value held at the left edge. columnOf maps a
// tick to a column (may be negative or past the end). fixedChannel (0..15) takes every bend as
// that channel's, as for a track bound to a mixer channel; -1 keeps each event's channel.
BendCurves BuildBendCurves(const UInt8* bytes, UInt32 size, int columns, const std::function<int(SInt32)>& columnOf,
                           int fixedChannel = -1);

// The vertical offset a curve gives at a column: pixelRange × (8192 - value) / 8192, truncated
// toward zero (a bend up moves the note up); 16383 counts as 16384; no curve, no offset.
int BendOffsetAtColumn(const std::vector<SInt16>& curve, int column, int pixelRange);

// One stretch of a bent note: columns from..to - 1 at offset pixels from the note's row.
struct BendRun {
    int from = 0, to = 0, offset = 0;
};
// The runs of a note from column `from` to column `to` (exclusive), a new run wherever the
// offset changes.
std::vector<BendRun> BentNoteRuns(const std::vector<SInt16>& curve, int from, int to, int pixelRange);
