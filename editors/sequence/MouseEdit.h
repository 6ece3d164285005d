#pragma once
// Editing notes with the mouse in a note row of the sequence window: finding the note under the
// pointer, moving notes in time and pitch (Option copies them), changing their length and their
// velocity. Each gesture shows its result while the button is held and becomes one undoable
// edit of the track when it is released inside the row; released outside, nothing changes.

#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "songdb/SongRecords.h"

// The lane rectangle of a row (window coordinates) and the track it shows.
Rect RowLaneRect(int row);
TrackRecord* RowTrackRecord(int row);
// The note a row shows at a window y (0..127): on a drum lane its drum row's note, else the key
// of the band that holds y, counted down the lane from key 131 at its (scrolled) top.
int PitchAtEditorRow(int row, int y);
// The rectangle a note is drawn in.
Rect NoteRectInRow(int row, const SeqEvent* e);

struct NoteHit {
    bool hit = false;
    UInt32 offset = 0;  // of the event in the track's list
    SeqEvent event{};
};
// The note under a window point in a row (the last drawn one, that is the one on top).
NoteHit NoteAtPoint(int row, Point p);

// Snap with swing: the tick's place in its bar rounded down (or to the nearest with `round`)
// to the grid; with swing other than 50 every second grid point moves by (2 x swing / 100 - 1)
// grids.
SInt32 SnapTickToGrid(SInt32 tick, double grid, bool round, int swingPercent);
// The editor's snap: mode 0 leaves the tick; otherwise to the grid (when 0 the quantize
// duration, or the note duration without one).
SInt32 SnapTick(SInt32 tick, int mode, double grid, bool round);
// The snapped tick at a window x.
SInt32 TickAtX(int x);

// The direction a constrained note drag keeps, from the pointer's distance to where it went
// down: none until it has gone `pixels` in one direction, then time for a horizontal move (or
// a diagonal one as far across as up or down) and pitch for a vertical one.
enum class DragAxis { kNone, kTime, kPitch };
DragAxis ChooseDragAxis(int dx, int dy, int pixels);

// The note duration of the control strip in whole ticks (at least 1), the grid the pencil paints
// on, and the length an inserted note takes: that duration times the legato percentage / 100.
SInt32 NoteLength();
SInt32 InsertedNoteLength();

// The gestures; each runs until the button is released.
void NoteDrag(int row, const NoteHit& hit, Point down, bool copy);
void ResizeNoteDrag(int row, const NoteHit& hit, Point down);
void VelocityDrag(int row, const NoteHit& hit, Point down);

// The pointer in the sequence window's coordinates.
Point SequenceMouse();
// Paints the window now (the gestures show each step at once).
void RepaintSequenceWindow();
