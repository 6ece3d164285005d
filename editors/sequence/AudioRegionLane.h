#pragma once
// The regions of an audio track in its Sequence window lane: each region framed with its
// name and its waveform; gaps stay empty and a region whose file is missing shows its frame only.

#include <functional>
#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

struct TrackRecord;

// An audio track's Audio lane: each region framed with its name, the waveform of its audio in
// one band per channel (the low and high sample of every pixel column, read from the files),
// and "L" and "R" at the left of the bands of stereo audio. Nothing right of `endX` (the
// section's end). False when the track has no regions. With `behind`, only the waveform, in
// that colour (behind an automation lane).
bool DrawAudioLane(const TrackRecord* track, const Rect& lane, int endX, const RGBColor* behind = nullptr);

// The waveform of a track's audio from its overview, in one band per channel of `area` up to
// `right`: pixel column x shows the ticks [tickOfX(x), tickOfX(x + 1)). False while the overview
// is not ready (its computation is under way then) or cannot be made.
bool DrawWaveformFromOverview(const TrackRecord* track, const Rect& area, int right,
                              const std::function<SInt32(int)>& tickOfX, const RGBColor& colour);
// The waveform read straight from the audio files, one pixel column at a time.
void DrawWaveformFromAudio(Handle audio, const Rect& lane, int right, float rate, const RGBColor& colour);

// The low and high sample (16-bit scale) of each channel over frames [from, to) of a region
// list, the gaps and missing files counting as silence; false when nothing was read.
struct WaveColumn {
    SInt16 low[2]{0, 0}, high[2]{0, 0};
    bool any = false;
};
// Fills one column per entry of `bounds` minus one: column i covers frames [bounds[i], bounds[i+1]).
bool ReadWaveColumns(Handle audioState, const std::vector<SInt64>& bounds, std::vector<WaveColumn>* out);

// The tick span of region `index` of an audio track (its start and its end); false past the list.
bool AudioRegionTickSpan(const TrackRecord* track, SInt32 index, SInt32* startTick, SInt32* endTick);

// The parts of a region under a point: its body, or the handle of its left or right edge (the
// 8 pixels inside each end; in a region narrower than both, the nearer one).
enum : int { kRegionPartNone = 0, kRegionPartBody = 1, kRegionPartLeftEdge = 2, kRegionPartRightEdge = 3 };
constexpr int kRegionHandleWidth = 8;
// The part of a region box [left, right) that pixel column x lies in.
int RegionPartAt(int left, int right, int x);
struct RegionHit {
    SInt32 index = -1;
    int part = kRegionPartNone;
};
// The region of the track's lane under a window point (gaps are never hit).
RegionHit HitTestRegion(const TrackRecord* track, const Rect& lane, Point p);
// The cursor over an audio track's Audio lane: the edge cursor on a region's handle, the hand
// with the selection modifier (Command with Option) inside a region, else 0. Never on a frozen
// track or one without regions.
SInt16 RegionCursorAt(const TrackRecord* track, const Rect& lane, Point p, bool selectionModifier);

// While an edge or a region is dragged, the outline of where it will lie (pixel columns of the
// lane of that track), which the lane draws.
struct RegionDragOutline {
    const TrackRecord* track = nullptr;
    int left = 0, right = 0;
};
extern RegionDragOutline gRegionDragOutline;

// A press on an audio track's Audio lane (row `row`, window point `down`): on a region's handle
// its edge follows the pointer and the region is trimmed there when the button comes up; with
// the selection modifier inside a region the region follows the pointer and is moved. Each is
// one Undo step. With `stretch` (Option) a right edge may go past the file's end, and the
// region's audio is time-stretched to the new length instead of trimmed. False when the press
// is not one of these (the caller goes on with it).
bool RegionDragClick(int row, Point down, bool selectionModifier, bool stretch = false);

// At the closest zoom (one frame every 4 pixels) the Audio lane shows each channel as a line
// through its samples, over a zero line, and a press on a region edits a sample: the sample of
// the channel band under the pointer follows the pointer's height while the button is held and
// takes the value it shows when the button comes up, as one Undo step. False when the press is
// not one of these (another zoom, a gap, a frozen track).
bool SampleEditClick(int row, Point down);
// The sample being dragged, which the lane marks.
struct SampleEditMark {
    const TrackRecord* track = nullptr;
    int x = 0, y = 0;
};
extern SampleEditMark gSampleEditMark;
// Draws the samples of a track's audio between two window columns as DrawAudioLane does at the
// closest zoom.
void DrawSamplesZoomed(Handle audio, const Rect& lane, int right, float rate, const RGBColor& colour);
