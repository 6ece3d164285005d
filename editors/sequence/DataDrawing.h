#pragma once
// Drawing continuous data with the mouse in a data lane of the sequence window: the stroke goes
// into the lane's per-pixel curve, shows as it is drawn, and on release becomes the song's data
// for the lane (pitch bend, controller, after touch, program and poly after touch events of the
// row's track, note velocities, or the tempo changes and master-volume entries of the conductor
// list), as one undoable edit.
// The pencil draws freehand, the line tool a straight line from the press to the pointer, the
// curve tool a quarter ellipse between the two (turned the other way round from palette slot 8).

#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "songdb/SongRecords.h"

// A press in the sequence window at a window point; true when it fell in a data lane and the
// data-lane tool took it. With Command the pencil draws a straight line from the press; with
// Option it keeps the value of the press.
bool DataLaneClick(Point p, bool command, bool option);

// The columns from..to of a curve (inclusive, either order) set along a straight line from
// value a (at `from`) to value b (at `to`): value at i from the left end = left + i x (right -
// left) / max(1, width).
void InterpolateCurve(std::vector<SInt16>& values, int from, SInt16 a, int to, SInt16 b);
// After a stroke: in first..last, every column without a value (at or above `limit`) takes the
// one before it (the first such column, with none before it, stays empty).
void CloseCurveGaps(std::vector<SInt16>& values, int first, int last, SInt32 limit);

// One freehand or line drag over a lane's curve, fed with the mouse samples in lane
// coordinates (x from the lane's left, y in the window). The curve starts as the lane's stored
// data, so a stroke changes only the columns it passes over (and, on the Program Change lane,
// the rest of the step it lands on).
struct DataStroke {
    int index = 1;             // the lane's data index (DataLaneIndexOf)
    SInt32 threshold = 0;      // the lane's own when not 0 (an EFX lane's parameter scale)
    int dataTop = 0;           // the lane's data rectangle: values from its top down to bottom - 4
    int dataBottom = 0;
    bool lineTool = false;     // every sample draws a line from the press
    UInt8 channel = 0;         // MIDI lanes: the channel of the changed columns
    std::vector<SInt16> curve;
    std::vector<UInt8> channels;
    int low = 0, high = -1;    // the changed columns (none while high < low)
    bool drawn = false;

    // The press: its column and value become the anchor, and the press draws its own column.
    void Begin(int x, int y, bool option, bool command);
    // A later sample; false when it lies outside the drawing area (it is ignored).
    bool Sample(int x, int y, bool option, bool command);
    // The release: the range reaches the lane's end when it ends near it, and its gaps close.
    void Finish();

    SInt32 Threshold() const;
    // Columns at or above this hold no value: the threshold, and on an EFX lane the threshold
    // itself is the parameter's full value.
    SInt32 NoValueLimit() const;
    SInt32 ValueAtY(int y) const;

private:
    void SetColumns(int from, int to);
    int anchorX_ = 0, previousX_ = 0;
    SInt16 anchorValue_ = 0, previousValue_ = 0, value_ = 0;
    // While the pointer draws a line: the curve before it and the columns it covers, so that a
    // line pulled back leaves the columns it no longer covers as they were.
    std::vector<SInt16> beforeLine_;
    std::vector<UInt8> beforeLineChannels_;
    int lineLow_ = 0, lineHigh_ = -1, freeLow_ = 0, freeHigh_ = -1;
    bool inLine_ = false;
};

// The curve tool's arc: a quarter of the ellipse whose bounding box has `from` and `to` as
// opposite corners, plotted in 91 points a degree apart from one point to the other. Unturned
// it leaves the lower of the two points level and meets the higher one steeply; turned it does
// the opposite.
std::vector<Point> QuarterEllipseArc(Point from, Point to, bool turned);
// Plots an arc into a stroke's curve, walking it from its level end: each point's column, and
// the columns between it and the previous point, take the value of its y. Gives the arc's
// columns as the stroke's range.
void PlotArc(DataStroke& stroke, const std::vector<Point>& arc);

// The program change whose 7 x 7 dot (as a Program Change lane draws it, centred on the change's
// x and its value's y) holds the point `p`: the events are searched backward from the last one
// at or before `rightTick` while they lie at or after `leftTick`, so the dot drawn last wins.
// Null when no dot is hit. `tickX` gives the x of a tick in the lane.
const SeqEvent* HitProgramChangeDot(Point p, const UInt8* events, UInt32 bytes, int dataTop, int dataBottom,
                                    SInt32 leftTick, SInt32 rightTick, int (*tickX)(SInt32));

// Writes columns first..last of a curve into the current track as events of a data lane index
// (0 pitch bend, 1 controller, 3 after touch, 4 program change, 5 poly after touch): the lane's
// events in the columns' tick range are replaced by one event per column whose value differs
// from the column before it. `columnTick` gives a column's tick; `selector` is the controller
// number or the key; `channel` the MIDI channel of new events, or each column's own channel
// when `channels` is given. Gives -108 (after the insufficient-memory notice) when the list
// cannot grow for the new events; the range is then left empty.
OSErr WriteDrawnEvents(int index, const std::vector<SInt16>& values, int first, int last, SInt32 (*columnTick)(int),
                       int selector, UInt8 channel, const std::vector<UInt8>* channels = nullptr);
// The Average Velocity lane: every note of the current track whose column (`tickColumn`) lies in
// first..last takes that column's value as its velocity.
void WriteDrawnVelocities(const std::vector<SInt16>& values, int first, int last, int (*tickColumn)(SInt32));
// The same for the tempo lane: the tempo changes in the range replaced, tempos kept in 12.0 to
// 450.0 BPM (tenths 120..4500).
void WriteDrawnTempo(const std::vector<SInt16>& values, int first, int last, SInt32 (*columnTick)(int));
// The Master Volume lane: the conductor list's master-volume entries in the range replaced by one
// per change. An entry that cannot be inserted stops the writing (what was written stays) and is
// reported; its code is given back.
OSErr WriteDrawnMasterVolume(const std::vector<SInt16>& values, int first, int last, SInt32 (*columnTick)(int));
