#pragma once
// The Tracks window: one row per track number 0 to 98 with the track's cells (number, record,
// mute and solo indicators, name, loop, length in bars, outputs, the optional bank, program,
// quantize, transpose, velocity, input, plug-in and level columns) and, right of them, an
// overview of each track's data over the bars of the section under a bar ruler, with the
// selection and the play cursors drawn over it.

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "songdb/SongRecords.h"

// ---- Column layout -----------------------------------------------------------------------------
constexpr int kTrackColumnWidths = 11;
constexpr int kTrackColumnEdges = 12;
constexpr SInt16 kNameLeft = 58;
constexpr SInt16 kDefaultNameRight = 178;

// Column widths 0..10: the name, the Loop/Bars/Outputs group, Bank, Pgm, Q, T, V, InpSel,
// Plugs, Levels, the overview.
enum TrackColumn : int {
    kColumnName = 0, kColumnOutputs = 1, kColumnBank = 2, kColumnProgram = 3, kColumnQuantize = 4,
    kColumnTranspose = 5, kColumnVelocity = 6, kColumnInput = 7, kColumnPlugins = 8, kColumnLevels = 9,
};

// Edge i is the sum of widths 0..i (a negative width counts as 0); a column that would pass
// `right` gets 50 pixels after the previous edge instead; edge 10 is `right`, edge 11 is kept.
void ComputeColumnEdges(const SInt16 widths[kTrackColumnWidths], SInt16 right, SInt16 edges[kTrackColumnEdges]);
void ColumnWidthsFromEdges(const SInt16 edges[kTrackColumnEdges], SInt16 widths[kTrackColumnWidths]);
// The stored widths of a section made sound: optional columns under 3 pixels hidden, a name
// column too narrow to use and an output group under 60 pixels given their defaults.
void NormalizeColumnWidths(SInt16 widths[kTrackColumnWidths]);
void DefaultColumnWidths(SInt16 widths[kTrackColumnWidths]);

// The window's current edges (loaded from the current section when it changes).
const SInt16* TracksColumnEdges();
// Sets the widths, recomputes the edges, stores them in the section and redraws.
void SetTracksColumnWidths(const SInt16 widths[kTrackColumnWidths]);
void GetTracksColumnWidths(SInt16 widths[kTrackColumnWidths]);

// ---- Rows and cells ----------------------------------------------------------------------------
SInt16 TracksLineHeight();
SInt16 TracksRowsTop();
SInt16 TracksRowHeight();
int FirstVisibleTrack();
int VisibleTrackRows();
// The track number of a row at y (FirstVisibleTrack() - 1 above the rows), unclamped.
int TrackRowAtY(int y);
SInt16 TrackRowTop(int track);

enum TrackCell : int {
    kCellNumber, kCellRecord, kCellMute, kCellSolo, kCellName, kCellLoop, kCellBars, kCellOutputs, kCellBank,
    kCellProgram, kCellQuantize, kCellTranspose, kCellVelocity, kCellInput, kCellPlugins, kCellLevels,
    kCellOverview, kCellColour, kTrackCellCount
};
// The colour strip between the track number's drag handle and the record cell.
constexpr SInt16 kColourStripLeft = 15, kColourStripRight = 21;
// A cell of a track's row in the window's coordinates (empty when the column is hidden; the
// row's top and bottom even when it is scrolled away).
Rect TrackCellRect(int track, TrackCell cell);

// ---- The overview ------------------------------------------------------------------------------
// One pixel is 2^shift ticks (3 to 8).
extern int gTracksZoomShift;
// The cursor quantize mode: 0 one pixel, 1 a sixteenth, 2 an eighth, 3 a quarter, 4 a bar.
extern int gTracksCursorQuantize;
SInt32 OverviewFirstTick();
SInt16 OverviewTickToX(SInt32 tick);
SInt32 OverviewXToTick(SInt16 x);
SInt32 OverviewLastTick();
// The tick snapped by a cursor quantize mode, in the current section's meter.
SInt32 SnapCursorTick(SInt32 tick, int mode);

// The texts of a row's cells.
void TrackLengthText(const TrackRecord* track, char* out, size_t size);  // whole bars rounded up, "***" from 10000
void TrackOutputText(const TrackRecord* track, char* out, size_t size);
// "Port:" with the short name of the track's own port and its channel.
void TrackPortText(const TrackRecord* track, char* out, size_t size);
// The program-name set a track names (by its key, for its output and channel), or null.
struct ProgramNameSet;
const ProgramNameSet* TrackProgramSet(const TrackRecord* track);
void SignedCellText(SInt32 value, char* out, size_t size);                // "--" for 0
// The record input a track shows: for a MIDI track (`input` its source: 0 every input, 1..8 a
// record input slot, 101..199 the MIDI output of track value - 101, 255 none; `input2` the
// channel, 0 every one), for an audio track the input side.
void TrackInputText(const TrackRecord* track, char* out, size_t size);
constexpr UInt8 kInputAll = 0, kInputNone = 255, kInputFromTrack = 101;
// The audio input choice's master-direct items (a choice, never stored as an input).
constexpr UInt8 kInputMasterDirect = 254;
// The plug-ins the track plays through ("--" none).
void TrackPluginText(const TrackRecord* track, char* out, size_t size);
// The colour the track shows: its own, or one of the palette by its number while it has none.
RGBColor TrackDisplayColour(const TrackRecord* track);

// ---- Drawing -----------------------------------------------------------------------------------
void DrawTracksWindow(GrafPtr port);
// The header band above the rows (names and overview parts) with the line along its bottom.
void DrawTracksHeaderBox();
// The header's zoom (0), cursor quantize (1) and select-all (2) buttons, and the readout of the
// snapped tick under the mouse.
Rect TracksHeaderButton(int which);
Rect TracksCursorReadout();
void DrawTracksCursorReadout();
SInt32 TracksReadoutTick();
void InvalidateTracksWindow();
// The play cursors: one XOR line per visible track at its play position.
bool FollowTracksWindow();
void ResetTracksPlayCursors();
// The x of a track's play cursor as drawn (0 none), for the tests.
SInt16 TracksPlayCursorX(int track);
// The idle pass of the window: the level meters.
void TracksWindowIdle();

// Block moves renumber every reference to a track: a value inside [from, from + count) moves by
// to - from; a value that the block passes over moves by count the other way; others stay.
SInt32 RemapMovedNumber(SInt32 value, SInt32 from, SInt32 to, SInt32 count);

// The auto-scroll of a drag past the overview or the rows: the first step comes 40 ticks after
// the mouse leaves, each later one after half the previous delay; back inside, the delay starts
// again from 30.
struct AutoScrollDelay {
    UInt32 delay = 40;
    UInt32 due = 0;
    bool active = false;
};
// True when a step is due at tick count `now` while the mouse is `outside`.
bool AutoScrollDue(AutoScrollDelay& state, bool outside, UInt32 now);

// ---- Clicks (TracksClicks.cpp) -------------------------------------------------------------------
void TracksContentClick(EventRecord* event);
// The help tag under a point of the window: its pair in the string list, -1 for none, with the
// item's rectangle in `hot`.
constexpr SInt16 kTracksHelpTagList = 189;
SInt16 TracksHelpTag(Point where, Rect* hot);
// Moves the tracks from..from+count-1 so that the first becomes `to`, renumbering every reference.
void MoveTrackBlock(int from, int count, int to);
// Renames the current track (undoable).
void RenameCurrentTrack(const char* name);
// Moves the selection's data (the selected tracks over the selected time) by whole tracks and by
// ticks, as one undoable edit; the selection follows. False when nothing moved.
bool MoveTracksSelectionBlock(int trackOffset, SInt32 tickOffset);
// Each selected track whose program-name set names its program takes that name (one undoable
// edit).
void ProgramNamesToTracks();
// The up and down keys over the Tracks window: the current track steps by `delta`, wrapping
// from 0 to 98 and back, and becomes the only selected track; with Shift the selected range
// grows by one at the end the step goes to (kept in 0..98). The window scrolls it into view.
void StepCurrentTrack(int delta, bool shift);
// The solo and mute switches of a track as its cells toggle them: the track and its group, or
// with `selected` (on a selected track) every selected track; `exclusive` leaves the solo to
// these tracks alone, or gives every other track the opposite mute. While any track is soloed
// the mute switch toggles the solo instead.
void ToggleTrackSolo(int number, bool exclusive, bool selected);
void ToggleTrackMute(int number, bool exclusive, bool selected);
// The other switches and fields of a track's row, for the sequence window's row titles too:
// record arm (with `all` the other armed tracks stay armed), loop, the length in whole bars
// (0 follows the track's data), the output pop-up and the plug-in chooser at a screen point
// (Shift adds a layer or a plug-in; Option on a track bound to the mixer defines its
// first channel as an output). Each redraws the views that show the track.
void ToggleTrackRecordArm(int number, bool all);
void ToggleTrackLoop(int number);
void SetTrackLengthInBars(int number, SInt32 bars);
void ChooseTrackOutputAt(int number, short h, short v, bool shift, bool option);
void ChooseTrackPluginsAt(int number, short h, short v, bool shift);
// Stores a track's record input (see TrackInputText) and channel; the thru follows an armed track.
void SetTrackInput(TrackRecord* track, UInt8 source, UInt8 channel);
// The complaint about a track's output that cannot play what the track holds (audio on a MIDI
// output, MIDI events on an audio output), or null.
const char* TrackOutputMismatch(const TrackRecord* track);
// An audio track's record input: driver 0 the default input, a driver's id and its input pair, or
// kNoAudioInput; side 0 left, 1 right, 2 both.
void SetTrackAudioInput(TrackRecord* track, UInt8 driver, UInt8 pair, UInt8 side);
// An audio track records the mix of the output pair it plays to ("Output Master Direct"): side 0
// left, 1 right, 2 both.
void SetTrackMasterDirectInput(TrackRecord* track, UInt8 side);
// The arpeggiator a track's thru feeds (0..7, 255 none): the ports following the track take it and
// the thru is routed again.
void SetTrackArpeggiator(TrackRecord* track, UInt8 slot);
// Stores a track's own colour (r, g, b).
void SetTrackColour(TrackRecord* track, UInt8 r, UInt8 g, UInt8 b);
// Makes a track current and opens it where its data is edited: the Event Editor for a MIDI
// track under the open-in-list option, else the sequence window at `tick`.
void OpenTrackAtTick(int track, SInt32 tick);
