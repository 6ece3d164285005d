#pragma once
// What the pointer shows over the sequence window and the Tracks window: the cursor for what a
// press there would do (resize a row, draw with the pencil, move or lengthen a note, grab a
// velocity stem ...), the hover feedback of a row's close and zoom-pane buttons, and the
// position readout while the pointer rests over the lanes. Also the hit test of the events of
// a lane that the cursor and the presses share.

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"
#include "songdb/SongRecords.h"

// Program cursor ids (SetCursorById shows each as the system cursor nearest to it).
constexpr SInt16 kPencilCursorId = 502, kNoteEdgeCursorId = 503, kRowBorderCursorId = 505, kBarMoveCursorId = 506,
                 kNoteLengthCursorId = 507, kMoveCursorId = 509, kEraseCursorId = 510, kSprayCursorId = 1053,
                 kTextCursorId = 4, kDividerCursorId = 17, kRegionEdgeCursorId = 17, kRegionMoveCursorId = 9;
// SequenceCursorAt's answer where the cursor stays as it is.
constexpr SInt16 kKeepCursor = -1;

// What lies under a point of a lane: LaneEventHitTest's codes and its flags (bit 0 notes, bit 1
// section-play bars, bit 2 SysEx columns, bit 3 velocity-stem zones and drum strikes).
enum : int { kLaneHitNone = 0, kLaneHitNote = 1, kLaneHitSubSection = 2, kLaneHitSysEx = 4, kLaneHitNoteEdge = 8 };
constexpr int kHitNotes = 1, kHitSubSections = 2, kHitSysEx = 4, kHitNoteEdges = 8;
struct LaneHit {
    int code = kLaneHitNone;
    UInt32 offset = 0;  // of the event in the track's list
    SeqEvent event{};
};
// The event under a window point in a row, the last drawn first (the one on top): a SysEx
// column (when SysEx is shown), a section-play bar (not on drum lanes), a note's rectangle, or,
// with bit 3, the zone of a note's velocity stem (32 pixels wide and 4 high above the note's
// start) and on drum lanes a strike, which answer kLaneHitNoteEdge.
LaneHit LaneEventHitTest(int row, Point p, int flags);

// The cursor for a point of the sequence window (window coordinates) with these modifiers, or
// kKeepCursor; 0 is the arrow. A note or the pointer's tick and key become the hover readout.
SInt16 SequenceCursorAt(Point p, bool shift, bool option, bool command);
// The cursor over a point of the Tracks window: a column divider, a track's name (or a track row
// with Option) give the divider and text cursors; 0 elsewhere.
SInt16 TracksCursorAt(Point p, bool option);

// The hovered button of a row's title bar (kHeaderClose or kHeaderZoom, and its row; -1 none),
// which the title bar draws highlighted.
extern int gHoverHeaderPart;
extern int gHoverHeaderRow;
// The hover readout: the tick and key under the pointer (key -1 for none), and whether a note
// gave them.
extern SInt32 gHoverTick;
extern int gHoverKey;
extern bool gHoverFromNote;

// Sets the cursor for the pointer at a screen point over the editors' windows, with the hover
// feedback and readout; 0 when the editors left the cursor to the caller.
SInt16 UpdateCursorShape(Point screen, bool shift, bool option, bool command);
// Shift or Control went down or up (not a repeat): the cursor follows without the pointer moving.
void EditorModifierKeyChanged(WPARAM virtualKey, bool down);
