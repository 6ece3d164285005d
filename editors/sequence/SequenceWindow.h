#pragma once
// The sequence window: the graphic editor of the current section. A control strip at the top
// (with the zoom buttons), the time ruler with the bar numbers and beat ticks below it, then the
// lane rows stacked down the window: note lanes show the current track's notes at their pitches
// and times beside a piano strip, data lanes show a continuous value (velocity, a controller,
// pitch bend, tempo ...) as a curve beside its value scale.

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"

// Draws the whole window on its port (the current port).
void DrawSequenceWindow(GrafPtr port);
// Draws one lane row (its title bar, header column and lane) into the client rectangle.
void DrawLaneRow(int row, const Rect& client);
// Draws the ruler band (bar boxes with their numbers, beat ticks) across the window's width.
void DrawRulerBand(const Rect& client);
// A press in the window's content.
void SequenceWindowClick(EventRecord* event);
// The keys the window takes while it is in front: Page Up and Down scroll the current pane by an
// octave, with Shift by a key (with Command they zoom in and out), '<' and '>' scroll the lanes
// by a page, and the letters N, D, P, K, V, A, G and T choose the current row's lane kind. True
// when taken.
bool SequenceWindowKey(UInt8 character, bool command, bool shift = false);
// The current row's lane kind, with the controller made valid for controller lanes.
void SetCurrentLaneKind(UInt8 kind);

// Switches > Continuous Data Background: the track's notes drawn small behind its data lanes
// (kept inverted in the preferences: on while the bit is clear).
bool ContinuousDataBackground();
void ToggleContinuousDataBackground();

// Velocity stems on notes (Switches > Velocity Stems, on by default), kept in the preferences.
bool VelocityStemsShown();
void ToggleVelocityStems();
// SysEx messages shown in note lanes, a framed column with the message's name (Switches > Show
// Sysex in Graphic Editor, off by default), kept in the preferences.
bool SysExShownInEditor();
// The colour of unselected or selected notes coloured by selection (the preferences' own, else
// the scheme's and red).
RGBColor NoteColourInUse(bool selected);
// The preferences' colour mode: notes coloured by their MIDI channel (else by selection).
bool NotesColouredByChannel();
void ToggleSysExInEditor();
// Switches > Display Pitch Bend: the current row's track draws its notes bent by its pitch bend
// (never on a tempo row, where the command only redraws).
bool IsPitchBendDisplayed();
void ToggleBendDisplay();
// The zoom buttons of the control strip.
extern const Rect kZoomInButton;
extern const Rect kZoomOutButton;
// The add-row box.
extern const Rect kAddPaneBox;
// The rows' vertical origin: the key shown at the top of a note lane.
int TopKeyOfRow(int row);
// The mixer table's record a row shows (-1 for a track or conductor row): an aux bus by its
// number, and the master beyond the busses.
int RowMixerChannel(int row);
// The lane of a row (below its title bar, right of the header column).
Rect LaneRectOfRow(int row, const Rect& client);

// Where the pointer is, in a window's client coordinates.
Point LocalMouse(HWND window);
