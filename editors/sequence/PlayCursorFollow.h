#pragma once
// While the song plays, the play cursor moves through the windows that show time: one front-most
// window follows, or all of them. For each lane row of the sequence window the cursor stands
// where that row is heard (a looped track has its own position).

#include "editors/sequence/EditorCoords.h"
#include "platform/toolbox/MacTypes.h"
#include "songdb/SongRecords.h"

// The playback-scroll option: 2 follows in every window, anything else in the front-most one
// that can follow.
extern UInt8 gPlaybackScrollOption;
// Switches > Playback Scrolling > Editing Mode: while on, the editors stay where the user put
// them (the conductor list does not scroll to the entry in force, Return only locates).
extern bool gEditingMode;
// The Playback Scrolling submenu: items 1 to 3 choose Off, Front or All; item 5 toggles Editing
// Mode. And its marks.
void DoPlaybackScrollingCommand(SInt16 item);
void UpdateSwitchesMenuMarks();

// The follow hold: set by a manual scroll or locate, while the view does not page.
extern bool gFollowHold;
// Off: the views never page while following.
extern bool gFollowDisabled;

// What the sequence window's drawing gives the follower: the x of a tick in a lane row's view
// (0 when the tick lies outside it), and paging the row's view to a tick (null: the view does not
// scroll).
extern SInt16 (*gLaneTickToX)(int row, SInt32 tick);
extern void (*gLaneScrollToTick)(int row, SInt32 tick);

// The follow and reset routines of another window that shows time (the Tracks window, the
// Event Editor, the Markers window, the conductor list ...), by window kind.
using FollowRoutine = bool (*)();
using ResetRoutine = void (*)();
void SetWindowFollower(SInt16 kind, FollowRoutine follow, ResetRoutine reset);

void SelectPlayCursorWindow();
// The routine chosen (null when no window follows), and whether the sequence window follows.
FollowRoutine ChosenFollowRoutine();
bool SequenceWindowFollows();
void UpdatePlayCursors(bool flush);
bool FollowSequenceWindow();
bool FollowLaneRow(int row);
// The position at which a track is heard (its own tick, which a loop keeps inside the loop).
SInt32 TrackPlayPosition(const TrackRecord* track, SInt64* frames);
bool FollowAllWindows();
void RefreshPlayCursorWindow();
// Runs the chosen follow routine (the display pass calls it at most every 20 ms).
bool RunPlayCursorFollow();
