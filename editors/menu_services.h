#pragma once
// The least of the editors that the menu commands call: the Edit and Options menus, cues,
// grooves, progressions, the transport keys and the front editor's steps. Each does
// nothing yet and reports success; the editors proper replace this file.

#include "platform/toolbox/MacTypes.h"
#include "editors/sequence/SongRefresh.h"
#include "platform/win32/Windows.h"

void CueMenuCommand(SInt16 index, bool set);
void ProgressionListCommand(SInt16 menuId, SInt16 item);
void StepFrontEditor(SInt16 step);

// The lane kind that the Graphic Editor shows (1, 16 and 17 are the drum lanes).
extern UInt8 gCurrentLaneKind;
// Set while a groove is being recorded.
extern bool gRecordGrooveFlag;
// Whether the Tracks window is editing a track name.
bool IsTrackNameBeingEdited();

// Whether any lane of the Graphic Editor shows data.
bool GraphicEditorShowsData();
// The section button: a pop-up list of the sections; the chosen one becomes current.
// With an index, makes that section current; with -1, lets the user choose one from a pop-up
// list of the sections.
void ChooseSectionFromPopUp(SInt32 index = -1, SInt16 flag = 0);
// The Tracks window: its row height, its data spans and the song's scroll range.
extern SInt16 gTracksRowHeight;
void RebuildTrackDataSpans();
void RecomputeSongScrollRange();
