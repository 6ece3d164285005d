#pragma once
// The edit operations of the Options and Edit menus that rework the selected events of the edit
// tracks over the time selection: Duration, Channel, Delete Duplicates, Scale Time, Shift and
// the keyboard nudge, Shuffle Notes, Extract Data and Paste And. Each command is one undoable
// edit; the engines work on the current track with the edit filters of EditTargets.h, so that
// they can be run (and tested) without their dialogs.

#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "songdb/SongRecords.h"

// ---- Duration ----
enum : UInt8 { kDurationSet = 0, kDurationScaleFromTo = 1, kDurationExtend = 2, kDurationAdd = 3, kDurationScaleTo = 4 };
constexpr UInt8 kDurationConcatenate = 0x01, kDurationTrimOverlaps = 0x02;
struct DurationSettings {
    UInt8 mode = kDurationSet;
    SInt32 setValue = 96;  // ticks
    SInt32 fromPercent = 100, toPercent = 100, scalePercent = 100;
    SInt32 addAmount = 0;
    SInt32 minimumGap = 0;
    UInt8 flags = 0;
};
extern DurationSettings gDurationSettings;
// The current track's notes of the selection; the chord window is Quantize's (gChordWindow).
void ApplyDurationToTrack(const DurationSettings& settings);
// Every edit track, as one undoable edit ("Duration").
void ApplyDuration();

// ---- Channel ----
extern UInt8 gChannelSetting;  // 0..15
void ApplyChannel();

// ---- Delete Duplicates ----
extern UInt8 gDuplicateTolerance;  // ticks, 1..255 once set
void DeleteDuplicatesInTrack();
void ApplyDeleteDuplicates();

// ---- Scale Time ----
constexpr UInt32 kScaleCompress = 0x01, kScaleInsertDelete = 0x08, kScaleTempos = 0x20;
struct ScaleTimeSettings {
    UInt32 flags = 0x10;
    SInt32 factorA = 2, factorB = 1;
};
extern ScaleTimeSettings gScaleTimeSettings;
// The ratio the settings scale by (Compress B / A, Expand A / B).
double ScaleTimeRatio(const ScaleTimeSettings& s);
// The current track's accepted events of [start, end): times from start and lengths by ratio.
void ScaleEventTimes(double ratio, SInt32 start, SInt32 end);
// Every edit track, then the time selection (and the tempo map when asked), as one undoable
// edit ("Scale Time").
void ScaleTimeSelection(const ScaleTimeSettings& s);

// ---- Shift and nudging ----
extern SInt32 gLastShiftAmount;  // ticks, negative earlier
// Bit 31: one pixel of the current zoom, else the low 31 bits are clocks.
extern UInt32 gNudgeSetting;
extern UInt8 gNudgeVelocity;
constexpr UInt32 kNudgeByPixel = 0x80000000u;
// The nudge's ticks for a direction (negative for 0 or less).
SInt32 NudgeAmount(int direction);
// The selected events of the edit tracks and the selection moved by `ticks`; repeated shifts of
// the same tracks share one undo step.
void ApplyShift(SInt32 ticks);
// The keyboard's nudge: with the whole-selection flag the selection window moves by its own
// length; otherwise the selection's events (or, when it is empty, the selection) by the nudge.
void NudgeSelection(int direction, bool wholeSelection);

// ---- Shuffle ----
// The groups of notes of the current track's selection, as [start, end) pairs in time order.
std::vector<std::pair<SInt32, SInt32>> NoteGroupsInSelection();
void ShuffleNotes();

// ---- Extract Data ----
constexpr UInt32 kExtractNotes = 0x01, kExtractPolyTouch = 0x02, kExtractControllers = 0x04, kExtractProgram = 0x08,
                 kExtractAftertouch = 0x10, kExtractPitchBend = 0x20, kExtractSysEx = 0x40,
                 kExtractModulation = 0x100, kExtractCut = 0x8000;
constexpr UInt8 kExtractOneChannel = 0x01, kExtractOnlyControllers = 0x02, kExtractFromRange = 0x04;
struct ExtractSettings {
    UInt32 mask = kExtractNotes;
    UInt8 flags = kExtractFromRange;
    UInt8 channel = 0;
    UInt8 controllers[2] = {128, 128};  // 128 or more: the current lane's controller
    UInt8 low = 0, high = 127;
    UInt8 tonic = 0;        // "Not in the scale of": the pitch class of the key
    SInt32 scaleId = 1;     // and the scale (a built-in id: 1 major)
};
extern ExtractSettings gExtractSettings;
// Whether an event is one the extraction takes (the edit filter aside).
bool ExtractTakes(const ExtractSettings& s, const SeqEvent* e);
// The taken events of the selection onto the clipboard; in Cut mode they leave the tracks in
// one undoable edit ("Extract").
void RunExtract(const ExtractSettings& s);

// ---- Paste And ----
enum : UInt8 { kPasteTimes = 0, kPasteForSelection = 1, kPasteUntilSectionEnd = 2 };
struct PasteAndSettings {
    UInt8 mode = kPasteTimes;
    SInt32 count = 1;  // 1..5000
    bool transpose = false;
    bool chromatic = true;
    UInt8 tonic = 0;
    SInt32 scaleId = 1;
    UInt8 fromNote = 60, toNote = 60;
};
extern PasteAndSettings gPasteAndSettings;
// A key outside 0..127 folded back to its pitch class in the lowest or highest octave.
int FoldPitch(int pitch);
// The number of steps of a scale (tonic, table) from one key to another, octaves included.
int ScaleStepsBetween(int from, int to, int tonic, const UInt8 table[16]);
// A key moved by steps of the scale after snapping to it (folded into 0..127).
int MoveByScaleSteps(int key, int steps, int tonic, const UInt8 table[16]);
// The clipboard pasted again and again from the selection start, as one undoable edit ("Paste").
void PasteRepeated(const PasteAndSettings& s);
