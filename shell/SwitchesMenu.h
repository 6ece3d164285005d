#pragma once
// The Switches menu (its on/off options and their check marks) and Options > MIDI Messages,
// which sends fixed system-exclusive and channel-mode messages to every output.

#include "platform/toolbox/MacTypes.h"

void DoSwitchesMenuCommand(SInt16 item);
// The check marks of the Switches menu and of its Zero Crossing and Quantize Mode submenus, and
// of Special > Chord Type and Chord Entry Method, from the values they show.
void MarkSwitchesMenu();
// Options > MIDI Messages by the item's position in the submenu (separators counted).
void DoMidiMessagesCommand(SInt16 item);

// Switches > Note Editor Quantize: off when on; else on with the current quantize mode.
void ToggleNoteEditorQuantize();
// Switches > Edit Notes in Selection Only.
bool EditNotesInSelectionOnly();
// Switches > Constrain Note Dragging: a note drag without Shift moves either in time or in
// pitch, by the first direction the pointer goes at least kConstrainPixels.
bool ConstrainNoteDragging();
constexpr int kConstrainPixels = 5;
// Switches > Ignore Window Positions: an opened song leaves the windows where they are.
bool IgnoreWindowPositions();
// Switches > Double Click to Event Editor: a double click on a MIDI track's row of the Tracks
// window opens it in the Event Editor (else in the Sequence window).
bool DoubleClickToEventEditor();
// Switches > Show Audio Regions: the region boxes of audio lanes.
bool ShowAudioRegions();

// The switch values kept as plain program state, from and into the preferences record.
void LoadSwitchOptions();
void StoreSwitchOptions();
