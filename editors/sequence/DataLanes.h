#pragma once
// Data lanes: a continuous quantity of the current track over time (pitch bend, a controller,
// the average velocity of notes, after touch, program changes, poly after touch, the tempo, the
// master volume)
// turned into one value per pixel column, with its value scale and the lane's y axis.

#include <string>
#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "songdb/SongRecords.h"

// Lane kinds of the lane rows.
enum : UInt8 {
    kLaneNotes = 0, kLaneDrumStrikes = 1, kLanePitchBend = 2, kLaneController = 3, kLaneVelocity = 4,
    kLaneAfterTouch = 5, kLaneProgram = 6, kLanePolyAfterTouch = 7, kLaneTempo = 8, kLaneAudio = 9,
    kLaneAudioVolume = 10, kLaneAudioPan = 11, kLaneEfx = 12, kLaneSendVolume = 13, kLaneSendPan = 14,
    kLaneMasterVolume = 15, kLaneDrumBars = 16, kLaneDrumPolyrhythms = 17
};
bool IsNoteLaneKind(UInt8 kind);   // 0, 1, 16, 17
bool IsNoteLikeKind(UInt8 kind);   // and 9
bool IsDrumLaneKind(UInt8 kind);   // 1, 16, 17
bool IsAudioLaneKind(UInt8 kind);  // 9, 10, 11, 13, 14
// The lane's data index: kind - 2 for data lanes (drum kinds count as kind 1), at least 0.
int DataLaneIndexOf(UInt8 kind);
// The lane kind's name ("Notes", "Controller:", ...).
const char* LaneKindName(UInt8 kind);

// The value range of a data index: values 0 <= v < maximum are drawn, maximum or more is none.
SInt32 DataLaneMaximum(int index);
constexpr SInt16 kNoValue = 0x7FFF;

struct DataScale {
    double minimum = 0;
    double maximum = 128;
    SInt32 threshold = 128;  // never below 1
    double gridStep = 32;
    double firstLabel = 0;
    double labelStep = 32;
    int style = 0;  // 0 numbers, 1 decibels, 2 Off/On, 3 the parameter's own text
};
// `bendRange` in semitones (the track's pitch-bend range; 1 when unset); `declaredMinimum` and
// `declaredMaximum` the range a plug-in parameter declares (equal when it declares none).
DataScale ComputeDataLaneScale(int index, int bendRange = 2, double declaredMinimum = 0, double declaredMaximum = 0);
// A track's pitch-bend range in semitones: its mixer channel's when it is bound to one (1 when
// the channel's is 0), else 2.
int LaneBendRange(const TrackRecord* track);

// The y of a value in a lane from top to bottom (rounded to the nearest pixel); values at or
// above the threshold lie at the top. A threshold below 1 counts as 1.
int ValueToY(SInt32 v, int top, int bottom, SInt32 threshold);
SInt32 YToValue(int y, int top, int bottom, SInt32 threshold, int index);

// The value readout of a data lane: pitch bend in cents ("%5d Cents", bendRange semitones
// either side), controllers, velocity, after touch, programs and pans as a 4-character number
// clamped to 0..127, the tempo (tenths of BPM) with its decimal point. "" for the automation
// lanes' levels and parameters, which show their own units.
std::string FormatDataReadoutValue(int index, SInt32 value, SInt32 threshold, int bendRange);

// One value per pixel column from column 0 at the lane's left x, each event holding its value up
// to the next; built from a track's event list (`bytes` of it) or the conductor list.
struct DataCurve {
    std::vector<SInt16> values;
    std::vector<UInt8> channels;
    SInt32 leftTick = 1;
    SInt64 key = -1;  // the view origin the cached curve was built at
};
// `selector` is the controller number (index 1) or the key (index 5).
void BuildDataCurve(int index, const UInt8* events, UInt32 bytes, int selector, int columns, DataCurve* out);
// The cached curve of the current data lane; dropped by every edit of the lane's data.
extern DataCurve gLaneCurveCache;
void InvalidateLaneDrawCache();
// While a stroke is being drawn, its row shows this curve in place of the stored data.
extern const DataCurve* gLiveDataCurve;
extern int gLiveDataCurveRow;
