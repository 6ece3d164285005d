/*
 * Records what callers ask of the editor windows without drawing anything: refresh requests add to
 * counters in the shared gEditorRequests, and a placement copies its rectangle into a global.
 * ResetEditorRequests clears the counters but leaves the placed rectangles as they were.
 */
#include "editors/undo_services.h"

#include <cstring>

#include "editors/edit_services.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/SongModel.h"

// Zero would read as section 0 selected, so the index starts at -1.
EditorRequests gEditorRequests = [] {
    EditorRequests r{};
    r.onlySelectedSection = -1;
    return r;
}();
UInt16 gTracksColumns[12] = {0};
bool gLaneRowsOutOfSections = false;
UInt8 gPlacedSequenceRect[8] = {0};
UInt8 gPlacedTracksRect[8] = {0};

void PlaceEditorWindow(SInt16 kind, const UInt8 rect[8])
{
    // Any kind but 4 lands in the sequence window's rectangle.
    std::memcpy(kind == 4 ? gPlacedTracksRect : gPlacedSequenceRect, rect, 8);
}

void ResetEditorRequests()
{
    gEditorRequests = EditorRequests{};
    gEditorRequests.onlySelectedSection = -1;
}

void ResetSectionLaneRows() { ++gEditorRequests.laneRowsReset; }

void RefreshPaneTracks() { ++gEditorRequests.paneTracksRefreshed; }
void RefreshLaneView() { ++gEditorRequests.laneViewRefreshed; }
void SetUpTracksWindow() { ++gEditorRequests.tracksSetUp; }
void UpdateTracksScrollRanges() { ++gEditorRequests.tracksScrollUpdated; }
void AfterTrackSelected() { ++gEditorRequests.trackFollowUps; }
void RecountArmedTracks() { ++gEditorRequests.armedRecounts; }
