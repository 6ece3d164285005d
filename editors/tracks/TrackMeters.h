#pragma once
// The level meters of the Tracks window's Levels column: one LED bar per track row (two half-height
// bars, left above right, for a stereo source) whose segments light at once on a rising level,
// go out two at a time on a falling one, and whose peak segment stays lit for a second.

#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

struct TrackRecord;

// One bar's state.
struct MeterChannel {
    UInt32 holdUntil = 0;  // tick count (60 a second) until which the peak stays lit
    UInt16 peak = 0;       // segment of the held peak, 0 none
    UInt16 lit = 0;        // segments drawn lit
    UInt16 last = 0;       // the last target, in segments
    UInt8 stereo = 0;
};

// A segment to paint: lit in its zone colour, or dark in the meter's background.
struct MeterPaint {
    int segment;  // 1-based
    bool lit;
};

// The rise, peak-hold and fall of one bar of `segments` segments for a level 0..127 at tick
// count `now`; the segments that change are appended to `paint` in the order they are painted.
void StepMeter(MeterChannel& meter, int level, int segments, UInt32 now, std::vector<MeterPaint>* paint);
// The zone of a segment: 0 green (below two thirds), 2 red (the top two), 1 yellow between.
int MeterSegmentZone(int segment, int segments);

// The geometry from the current Levels cell; clears every meter. Run after a column change.
void LayoutTrackMeters();
bool MetersEnabled();
int MeterSegmentCount();
// Draws the Levels cell of a visible track (with its lit segments when asked).
void DrawTrackMeterCell(int track, bool redrawLit);
// Steps the track's bars to these levels and paints the segments that change.
void UpdateTrackMeters(int track, int left, int right);
// The highest note-on velocity the MIDI inputs received since it was last taken (0..127).
UInt8 TakeMidiInputPeak();
// The level the meter of a track shows now (0..127): for a record-armed MIDI track the input's
// peak of this pass (`inputPeak`, from TakeMidiInputPeak); otherwise what its player sent since
// the last pass while the song plays and the track is heard, scaled by its mixer channel's volume
// (and the master volume).
UInt8 TrackMeterLevel(const TrackRecord* track, UInt8 inputPeak = 0);
// Both sides: a record-armed audio track shows its inputs' peaks since the last pass; an audio
// track (or an instrument rendered to audio) that plays the peaks its engine channels mixed
// since the last pass, after their volume and pan; other tracks TrackMeterLevel on both.
struct MeterLevels {
    UInt8 left = 0, right = 0;
};
MeterLevels TrackMeterLevels(const TrackRecord* track, UInt8 inputPeak = 0);
// A peak of the audio engine (0..32767) as a meter level.
UInt8 AudioPeakLevel(SInt32 peak);
// Whether a track's meter shows two bars: an audio or rendered track whose audio (or, armed,
// whose record stream) has two channels or more. SetTrackMeterStereo stores it for the track and redraws its cell when it
// changed (run when the track's input, arming or output changes, and when the window draws it).
bool TrackMeterIsStereo(const TrackRecord* track);
void SetTrackMeterStereo(int track);
// The state of a track's left bar (or its right one), for the tests.
const MeterChannel& TrackMeterState(int track, int side = 0);
// The scheme colour of the meter zone under a point of a track's Levels cell: 101 green, 102
// yellow, 103 red (0 while the meters are off).
int MeterColourAt(int track, Point where);
