#pragma once
// The drum lanes of the sequence window (Drum Strikes, Drum Bars, Drum Polyrhythms): the current
// track's drum map shown as a stack of rows under a title line with the set's name, one row per
// drum and a "New Drum" label below the last one. Each row's header holds its mute and solo
// boxes (an expand box on Drum Bars lanes, the seven rhythm fields on polyrhythm lanes) and the
// drum's name; the lane shows the notes of the row's key as strike glyphs or velocity bars.
// The header's clicks toggle the boxes, move a row (drag), give it another drum (Option), add
// rows ("New Drum") and choose the track's set (the title line).

#include "editors/sequence/MouseEdit.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "songdb/SongRecords.h"

// What the row layout of one lane depends on: the lane's top (window y), the row height H, the
// look and the lane kind.
struct DrumLaneGeometry {
    int top = 0;
    int rowHeight = 13;
    bool flat = false;
    UInt8 kind = 1;
};

// The row height H of the lane font (the ascent counts 3 pixels more in the flat look and on
// polyrhythm lanes): measured once, and again when the look changes.
extern int gDrumRowHeight;
void RecomputeDrumRowHeight();
int DrumRowHeightForKind(UInt8 kind);
// The pane row is a drum lane whose track has a map.
bool ShowsDrumRows(int paneRow);
// The geometry of a pane row showing a drum lane.
DrumLaneGeometry DrumGeometryOfRow(int paneRow);

// The title line's height, the top and height of a 0-based row (row count: the "New Drum"
// label), and the 1-based row at a window y: 0 on the title line, 0x7FFF below the last row of
// a Drum Bars lane (rows of the other kinds are H apart all the way down).
int DrumTitleHeight(const DrumLaneGeometry& g);
int DrumRowTop(Handle map, const DrumLaneGeometry& g, int row);
int DrumRowHeight(Handle map, const DrumLaneGeometry& g, int row);
int DrumRowAtY(Handle map, const DrumLaneGeometry& g, int y);
constexpr int kBelowDrumRows = 0x7FFF;

// The header's boxes: square, `DrumBoxSize` wide, from the left edge; polyrhythm lanes add seven
// fields after the solo box; the name follows.
int DrumBoxSize(const DrumLaneGeometry& g);
int DrumFieldWidth();
// The left edge of the drum name.
int DrumNameLeft(const DrumLaneGeometry& g);
// The header width a drum lane needs: the widest name of the map (at least 60) plus the boxes.
int DrumNameColumnWidth(Handle map, const DrumLaneGeometry& g);

// The parts of a row header.
enum : int {
    kDrumPartNone = -1,
    kDrumPartSolo = 0,
    kDrumPartMute = 1,
    kDrumPartExpand = 4,
    kDrumPartFirstField = 5,  // 5..11: 1st to 4th Accents Every, Tuplet Numerator, Denominator, Pulse
    kDrumPartName = 100,
};
// The part of row `row` (0-based) under x: the mute box is solo (0) while some row is soloed.
// With `press` the part's action runs on the map and the track's plays flags: the boxes toggle
// (Option on a solo box clears every solo; Option on an expand box sets every row alike).
int DrumRowHeaderClick(TrackRecord* track, Handle map, const DrumLaneGeometry& g, int row, int x, bool press,
                       bool option);
// Each key plays unless muted, or some key is soloed and it is not; the track's drum filter is
// on exactly when some key does not play.
void UpdateDrumPlayFlags(TrackRecord* track, Handle map);

// The colour segment of a velocity: how many of the map's first five thresholds exceed it.
int DrumStrikeSegment(Handle map, int velocity);
RGBColor DrumStrikeColour(int segment);
// The colour a strike glyph is drawn in on the lane: its segment's (red and blue exchanged when
// selected), lightened on a dark lane background.
RGBColor DrumStrikeDrawColour(Handle map, int velocity, bool selected);

// Row edits on a map (rows 1-based). Moving takes the row's key and rhythm to `to`, the rows
// between shift by one; false when nothing moved.
bool MoveDrumRow(Handle map, int from, int to);
// A row for a key that has none (its rhythm defaults by the set when the map's rhythms are in
// use); false when the key has a row or the map is full.
bool AddDrumRow(Handle map, int key, Handle set);
// The same on the current track's map, for notes put on a drum track (a generated take): its
// rhythm defaults by the track's set.
void AddDrumRow(UInt8 key);
// Gives row `row` to `newKey` (which must have no row); the old key keeps its drum value.
bool MoveDrumRowToKey(Handle map, int row, int newKey);
// Removes rows first..last (1-based, clamped), each key losing its selected flag; the keys keep
// their drum values. The map's selection-by-key flag is cleared.
void DeleteDrumRows(Handle map, int first, int last);
// Every note of the track on key k moves to remap[k]; true when a note changed.
bool RemapTrackNotes(TrackRecord* track, const UInt8 remap[128]);

// After Clear or Cut on a drum lane: when the selection held the whole current track (from its
// first tick to its end or later) and the Selection Filter is off, the selected drum rows go
// too (the rows of the window's selected range, or the keys marked selected).
void DeleteSelectedDrumRowsAfterClear();

// The note filter of drum lanes: while the current pane shows drum rows and some are selected,
// a note passes when its key's row is among them (the rows whose keys are marked selected, when
// the map selects by key, else the window's selected row range).
bool IsDrumRowSelectionActive();
bool IsNoteInSelectedDrumRows(const SeqEvent* note);
// After an arrow band over a drum lane from `down` to where the button came up: the rows it
// spans become the selected rows and the selection takes their notes only. A press in the time
// strip selects every row again.
void FinishDrumRowBand(int paneRow, Point down);
void ClearDrumRowSelection();

// The window's state of the drum rows: the selected row range (1-based, 0 none) and the row
// whose name is hilited during a drag (-1 none).
extern int gFirstSelectedDrumRow, gLastSelectedDrumRow, gHighlightedDrumRow;

// Makes sure the pane row's track has a map (building it from the instrument's set); false when
// none can be built, and the row then shows notes.
bool PrepareDrumLane(int paneRow);
// A pane row that stops showing drum rows: its scroll bar follows the track's key row again.
void LeaveDrumLane(int paneRow);
// The header column's width for the rows shown (wider for drum lanes).
void UpdateLaneHeaderWidth();
// The lane's grid and strikes; the header column's rows. False when the track has no map.
bool DrawDrumLane(int paneRow, const Rect& lane);
void DrawDrumRowHeaders(int paneRow, const Rect& header);

// What the note gestures ask of a drum row: the key of the row at y (the nearest row outside
// them), whether a point lies on a row of the lane, and a note's strike rectangle.
int DrumKeyAtY(int paneRow, int y);
bool IsPointOnDrumRow(int paneRow, Point p);
Rect DrumStrikeRectInRow(int paneRow, const SeqEvent* e);
// The tick length of the drum-bar grid at the current zoom.
SInt32 DrumBarGridLength();
// On a Drum Bars lane, the velocity a press at y sets in the expanded row under it: the height
// above the row's bottom over the row's height, 0..127 (negative below the row); false when
// the row under y shows no velocity bars.
bool DrumBarVelocityAtY(int paneRow, int y, int* velocity);

// During a note drag: the name of the row under y is hilited (none off the rows); true when the
// hilited row changed.
bool HighlightDrumRow(int paneRow, int y);
// For the window's title and help tags: the name of the drum row under y (false off the rows),
// and on a polyrhythm lane the name of the rhythm field under a point of the header ("" none).
bool GetDrumRowNameAt(int paneRow, int y, Str255 out);
const char* DrumFieldHelpTag(int paneRow, Point p);

// A press on a drum lane's header column (window point); true when taken.
bool DrumLaneHeaderClick(int paneRow, Point p, bool option, bool rightButton);
// The velocity drag on a drum strike: the value drag over the note's velocity, 0 to 127.
void DrumVelocityDrag(int paneRow, const NoteHit& hit, Point p);
// The title line's click: the set pop-up; with Option the notes follow to the new set's keys.
void ChooseTrackDrumSet(int paneRow, bool option);
// After a change that the generation reads (the swing): a current polyrhythm lane writes its
// track's notes again.
void RegenerateCurrentPolyrhythmLane();
