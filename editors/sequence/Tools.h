#pragma once
// The sequence window's mouse tools. Note lanes and data lanes each keep their own current
// tool; modifier keys override it for one click (Option makes every tool the arrow over a note
// lane, and the time strip always takes the arrow).

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

constexpr SInt16 kArrowTool = 0, kPencilTool = 1, kStepEntryTool = 2, kForcepsTool = 3, kVelocityTool = 4,
                 kBarMoveTool = 5, kSprayTool = 6, kCurveTool = 7, kToolSlot8 = 8, kLineTool = 9;

struct SeqEvent;

extern SInt16 gNoteLaneTool;
extern SInt16 gDataLaneTool;

// Stores a tool for the current lane's class (on a data lane slots 7, 8, 9 are kept as 3, 4, 6).
void SetCurrentTool(SInt16 tool);
SInt16 CurrentTool();
// Whether the data-lane tool draws continuous data (the pencil, and the curve, slot 8 and line
// tools kept as 3, 4 and 6); the arrow, step entry and bar move select on a data lane.
bool DataLaneToolDraws();
// The tool a lane takes for a chosen one.
SInt16 MapToolForLane(SInt16 tool, UInt8 laneKind, bool audioTrack);

// The tool routines, for a press at p (window coordinates) in a lane row.
// On a Program Change lane the arrow's press on a change's dot edits that change in the Program
// dialog (the event cursor set to it) and selects nothing. With Ctrl alone a press on a note
// toggles its selection (a note taken in widens the time selection and key range to cover it).
void ArrowToolClick(int row, Point p);
// The program change whose dot lies under p in a row showing the Program Change lane (the
// later one where dots overlap); nullptr elsewhere.
const SeqEvent* ProgramChangeDotAt(int row, Point p);
// With Ctrl held the pencil puts down the chord chosen in its chord pop-up at the key.
void PencilToolClick(int row, Point p, bool velocityMode);
// A note put down sounds for its length on the current track's output.
void SoundInsertedNote(UInt8 channel, int key, SInt32 length);
// A press on the piano strip with the Step Entry tool (advance) or the pencil: the key under it
// becomes a note of the strip's duration at the play position (while playing) or the selection
// start; with advance the selection then moves on by the note duration. Gives the tick the note
// went to (0 when none was entered).
SInt32 StepEntryStripClick(int row, Point p, bool advance = true);
// A step-entry rest: the step-entry position (the selection start) moves on by the note
// duration, entering nothing.
void StepEntryRest();
// Step entry from the MIDI inputs, run by the idle work: while the Step Entry tool is chosen, the
// sequence window is in front and the transport stands, each key played becomes a note at the
// selection start (the played velocity, the step length less the legato); the keys of a chord
// share one step, and the position moves on one step when the last of them is let go.
void StepEntryIdle();
// The reading of the inputs itself (the conditions aside).
void StepEntryTakeInput();
// The step from a tick: the step length, or with swing (not 0 or 50) the distance to the next
// swung grid point.
double StepLengthWithSwing(SInt32 tick, int swing);
// Backspace after step entry: the last step entered (notes or rest) is taken back, its notes
// removed as one undoable edit and the position returned to it; repeated, the steps before it.
// False when the position has moved since that step (nothing is done then).
bool StepEntryBackspace();

// Switches > Play While Step Recording (bit 0): the Step Entry tool, when chosen, plays the notes
// of each step it leaves behind (bit 1 while it does).
constexpr UInt8 kPlayWhileStepRecording = 0x01, kStepPreviewActive = 0x02;
extern UInt8 gStepEntryOptions;
// The notes of every audible track that start within [tick, tick + length) are played, and the
// notes that end within it are ended.
void PreviewStepNotes(SInt32 tick, SInt32 length);

// The tool the dispatch runs for a press (the overrides applied: the time strip and Option over
// a note lane take the arrow, else Control the forceps).
SInt16 ToolForClick(int row, bool inTimeStrip, bool option, bool shift, bool control = false);
