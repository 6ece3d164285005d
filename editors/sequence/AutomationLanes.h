#pragma once
// The automation lanes of a track: audio volume, audio pan, send volume and send pan (data
// indexes 8, 9, 11 and 12) drawn from the mix automation points of the track's audio state
// and written back from a drawn curve. The points' times are sample frames of the track's
// timeline (frame 0 at the section's start, tick 1) at the audio state's sample rate.
//
// A curve column is 16 bits and keeps 0x7FFF for "no value", so the volume lanes keep levels
// 0..32766 in their columns: the top column stands for the full level 32768 when written.

#include <string>
#include <vector>

#include "audio/MixerValues.h"
#include "platform/toolbox/MacTypes.h"

struct DataCurve;
struct TrackRecord;

bool IsAutomationLaneIndex(int index);  // 8, 9, 11, 12
// The point type a lane index shows (1 volume, 2 pan, 4 send level, 5 send pan; 0 none).
UInt8 AutomationTypeOfIndex(int index);
// The highest value a lane's column holds, plus one (columns at or above it hold no value).
SInt32 AutomationColumnLimit(int index);

// The frame of a tick and the tick of a frame on a timeline at `rate`.
SInt64 TickToAutomationFrame(SInt32 tick, float rate);
SInt32 AutomationFrameToTick(SInt64 frame, float rate);
// The audio state's rate (44100 when it gives none).
float AutomationRate(Handle audioState);

// Two points describe the same curve: equal types, and for plug-in parameters the same
// parameter and plug-in, for sends the same bus.
bool SameAutomationCurve(const AutomationRecord& a, const AutomationRecord& b);
// Puts a point into a time-ordered list (made when missing): a point of the same curve at the
// same time is replaced, or with `keepExisting` left and -128 given back.
OSErr InsertAutomationRecord(Handle* list, const AutomationRecord& record, bool keepExisting);
// One point of the given type into the current track's list (a point of the same curve at that
// time is replaced); paramErr (-50) when the track has no audio state to hold it.
OSErr InsertTrackAutomation(UInt16 level, SInt16 pan, UInt32 time, UInt8 type);
// Removes the points whose type's bit (1 << type) is in `typeMask` and whose time lies in
// [start, end); with `index` 0 or more only the points of that send or parameter.
void DeleteAutomationRange(Handle list, UInt32 typeMask, SInt64 start, SInt64 end, int index);
// A list whose times are out of order is put in order (a stable sort; the end record stays
// last). True when it was out of order.
bool SortAutomationList(Handle list);

// The points of a lane (its type; for sends only bus `selector`) whose time lies in
// [start, end), their times made relative to start.
std::vector<AutomationRecord> CopyAutomationRange(Handle list, int index, int selector, SInt64 start, SInt64 end);
// Removes a lane's points in the ticks [startTick, endTick) of the current track (a playing
// channel of the track takes the new list at once). False when nothing was removed.
bool ClearTrackAutomationRange(int index, int selector, SInt32 startTick, SInt32 endTick);
// Puts copied points (times relative to their range's start, frames at `rate`) into the
// current track from `tick` on; with replace the points of their lanes in the pasted range
// (`length` frames at `rate`) go first. paramErr (-50) when the track is not an audio track.
OSErr PasteTrackAutomation(const std::vector<AutomationRecord>& points, float rate, SInt64 length, SInt32 tick,
                           bool replace);

// The current track's points of every lane in the frames [start, end) moved by `frames`
// (held at frame 0); a point landing on one of the same curve replaces it. True when any moved.
bool ShiftTrackAutomation(SInt64 start, SInt64 end, SInt64 frames);

// The curve of an automation lane from `list` (times at `rate`): the value in force at the left
// edge first, then each point of the lane's type (and, for sends, bus `selector`). An
// out-of-order list is sorted first, with a beep.
void BuildAutomationCurve(int index, Handle list, int selector, float rate, int columns, DataCurve* out);
// A track's own automation list (null when its audio state has none).
Handle TrackAutomationList(const TrackRecord* track);
// The same from a track's own audio state (no curve when it has none).
void BuildTrackAutomationCurve(int index, const TrackRecord* track, int selector, int columns, DataCurve* out);

// The audio state that holds a mixer channel's own automation (an aux bus's or the master's);
// with `make` one is made when the channel has none. Null without the channel (or memory).
Handle ChannelAutomationState(int mixerIndex, bool make);
// The curve of a lane from a mixer channel's own automation.
void BuildChannelAutomationCurve(int index, int mixerIndex, int selector, int columns, DataCurve* out);
// Writes a drawn curve, as WriteDrawnAutomation does, into a mixer channel's own automation; a
// playing aux bus or master takes the new list at once.
OSErr WriteDrawnChannelAutomation(int mixerIndex, int index, const std::vector<SInt16>& values, int first, int last,
                                  SInt32 (*columnTick)(int), int selector);

// Writes columns first..last of a drawn curve into the current track's automation: the lane's
// points in the columns' frame range are replaced by one per column whose value differs from
// the one before it (the first compared with the value in force before the range). A send lane
// with no valid bus writes nothing. A playing channel of the track takes the new list at once.
// An insert error stops the writing (what was written stays) and is given back.
OSErr WriteDrawnAutomation(int index, const std::vector<SInt16>& values, int first, int last, SInt32 (*columnTick)(int),
                           int selector);

// An EFX lane's target: a plug-in of an insert chain (by its place in the chain) and one of its
// parameters (-4..-1 the pseudo-parameters Send, Dry, Wet and Bypass), and the lane's value
// scale: a column of value v stands for (v, + 0.5 for a stepped parameter) / threshold, a
// stepped parameter's top step for 1.
struct EfxLaneTarget {
    UInt32 slot = 0;
    SInt16 parameter = 0;
    bool stepped = false;
    SInt32 threshold = 16384;
};
// Writes columns first..last of a drawn EFX curve into an automation list (times at `rate`):
// the target's points in the columns' time range go, and one point comes for each column whose
// value (0..1; a column at the threshold is 1, above it none) differs from the one before (the
// first compared with the target's last point before the range). A failed insert stops the
// writing; what was written stays and the error is given back.
OSErr WriteDrawnEfxAutomation(Handle* list, float rate, const EfxLaneTarget& target, const std::vector<SInt16>& values,
                              int first, int last, SInt32 (*columnTick)(int));
// The same into the current track's automation, which a playing channel of the track takes at
// once; without the lane's plug-in (`hasPlugin`) nothing is written.
OSErr WriteDrawnTrackEfx(const EfxLaneTarget& target, bool hasPlugin, const std::vector<SInt16>& values, int first,
                         int last, SInt32 (*columnTick)(int));

// Texts of the lanes' values: the scale's level labels ("-oo" for 0, else decibels cut to four
// characters) and the readout of a value at the mouse by lane index (pitch bend in cents,
// the tempo with its decimal point, volumes in decibels, the others as numbers).
// Opens the sequence window on the current track at a point's time, its current row showing the
// point's lane (a send point's on the point's bus).
void OpenAutomationPointLane(AutomationRecord point);

std::string FormatLevelDecibels(double level, size_t width);
std::string FormatDataReadout(int index, SInt32 value, SInt32 threshold, int bendRange);
