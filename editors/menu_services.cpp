// Least forms of the editors' menu commands (see menu_services.h).

#include "editors/menu_services.h"

#include "songdb/Undo.h"

// Undo and Redo are the undo ring's; the other Edit items wait for the editors.
SInt16 DoEditMenuCommand(SInt16 item)
{
    if (item == 1) UndoCommand();
    else if (item == 2) RedoCommand();
    return 0;
}
void DoOptionsMenuCommand(SInt16, SInt32) {}
void ExpandMenuCommand(SInt16) {}
void CueMenuCommand(SInt16, bool) {}
void GrooveMenuCommand(SInt16) {}
void PasteGrooveByIndex(SInt16) {}
void RemoveGrooveByIndex(SInt16) {}
void ProgressionListCommand(SInt16, SInt16) {}
void TransportKeyCommand(UInt8, SInt16) {}
void StepFrontEditor(SInt16) {}
void ZoomFrontWindow(SInt16) {}
void EnterChordMode(SInt16, SInt16) {}
void ReassignPorts(SInt16) {}
bool RequireTimeSelection() { return true; }
void ProgramNamesToTracks() {}
void RunTapTempoDialog() {}
void RunDrumSetEditor() {}
void RunNudgingDialog() {}

UInt8 gCurrentLaneKind = 0;
bool gRecordGrooveFlag = false;
HWND FindFrontTextControl() { return nullptr; }
bool IsTrackNameBeingEdited() { return false; }
void InvalidateTrackStateViews() {}
bool GraphicEditorShowsData() { return true; }
void ChooseSectionFromPopUp() {}
SInt16 gTracksRowHeight = 18;
void RebuildTrackDataSpans() {}
void RecomputeSongScrollRange() {}
