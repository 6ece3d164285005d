#pragma once
// The least of the editors that the menu commands call: the Edit and Options menus, Expand,
// cues, grooves, progressions, the transport keys and the front editor's steps and zoom. Each
// does nothing yet and reports success; the editors proper replace this file.

#include "platform/toolbox/MacTypes.h"

SInt16 DoEditMenuCommand(SInt16 item);
void DoOptionsMenuCommand(SInt16 entry, SInt32 amount);
void ExpandMenuCommand(SInt16 item);
void CueMenuCommand(SInt16 index, bool set);
void GrooveMenuCommand(SInt16 item);
void PasteGrooveByIndex(SInt16 item);
void RemoveGrooveByIndex(SInt16 item);
void ProgressionListCommand(SInt16 menuId, SInt16 item);
void TransportKeyCommand(UInt8 character, SInt16 flag);
void StepFrontEditor(SInt16 step);
void ZoomFrontWindow(SInt16 out);
void EnterChordMode(SInt16 lowNote, SInt16 highNote);
void ReassignPorts(SInt16 mode);
// The time selection is not empty; otherwise "Nothing Selected!" is reported and false given.
bool RequireTimeSelection();
void ProgramNamesToTracks();
void RunTapTempoDialog();
void RunDrumSetEditor();
void RunNudgingDialog();
// Edit > Track Operation (Archive, Unarchive, Freeze..., Thaw, Group, Ungroup) and Edit > Track
// Type (Normal, Setup) on the selected tracks.
void DoTrackOperationCommand(SInt16 item);
void SetTrackTypeCommand(SInt16 item);
