#pragma once
// The least of the editors and their windows that the undo history and the current-section
// follow-up call after they changed the song: lane rows, pane layout, the Tracks window, and the
// redraw requests. Each request is counted in gEditorRequests, so that the
// callers' order of requests can be checked. The editors proper replace this file.

#include "editors/sequence/SongRefresh.h"
#include "platform/toolbox/MacTypes.h"

struct EditorRequests {
    UInt32 laneRowsInvalidated;     // InvalidateLaneRows
    UInt32 laneRowsReset;           // ResetSectionLaneRows
    UInt32 laneRowsSaved;           // SaveLaneRowsToSection
    UInt32 laneRowsApplied;         // ApplyLaneRows
    UInt32 paneTracksRefreshed;     // RefreshPaneTracks
    UInt32 laneViewRefreshed;       // RefreshLaneView
    UInt32 sequenceRedrawn;         // RedrawSequenceWindow
    UInt32 tracksRedrawn;           // RedrawTracksWindow
    UInt32 tracksSetUp;             // SetUpTracksWindow
    UInt32 tracksScrollUpdated;     // UpdateTracksScrollRanges
    UInt32 trackFollowUps;          // AfterTrackSelected
    UInt32 sectionsRedrawn;         // RedrawSectionsWindow
    UInt32 sectionsScrollUpdated;   // UpdateSectionsScrollRange
    UInt32 sectionRowsRedrawn;      // RedrawSectionRow
    UInt32 sectionEventsRefreshed;  // RefreshSectionEventEditor
    UInt32 markersRefreshed;        // RefreshMarkersWindow
    UInt32 armedRecounts;           // RecountArmedTracks
    SInt32 onlySelectedSection;     // SelectOnlySection's index, -1 before
};
extern EditorRequests gEditorRequests;
void ResetEditorRequests();

// A section's stored lane rows reset after they were exchanged (their cached row state no
// longer fits).
void ResetSectionLaneRows();
// The Tracks window's column positions (the 24 bytes a section keeps at +154).
extern UInt16 gTracksColumns[12];
// The sequence window keeps its lane rows out of the sections (window switch bit 7).
extern bool gLaneRowsOutOfSections;
// Places the sequence window (kind 3) or the Tracks window (kind 4) at a section's stored
// rectangle (8 bytes: top, left, height, width) and redraws it.
void PlaceEditorWindow(SInt16 kind, const UInt8 rect[8]);
extern UInt8 gPlacedSequenceRect[8];
extern UInt8 gPlacedTracksRect[8];

void RefreshPaneTracks();
void RefreshLaneView();
void SetUpTracksWindow();
void UpdateTracksScrollRanges();
void AfterTrackSelected();
// The Sections window's own (songdb/SectionsWindow.h) and the list refreshes of
// editors/sequence/SongRefresh.h count their calls here too.
void RecountArmedTracks();
