#pragma once
// After an edit, editors ask for the windows that show the song to be painted again rather than
// drawing at once: each routine marks a window's content for repainting (when the window is
// visible), and the window framework paints it with the window's own draw routine.

#include <string>

#include "platform/toolbox/MacTypes.h"

struct WindowRecord;

// Marks a visible window's content (its client area) for repainting.
void InvalidateWindowContent(WindowRecord* record);
void RedrawSequenceWindow();
void RedrawTracksWindow();
void RedrawMixerWindow();
// The sequence window, and the cached lane drawing state dropped.
void RedrawSequenceWindowAndLanes();
// Every lane row's cached extent cleared and its redraw flag set.
void InvalidateLaneRows();
// The sequence window; on controller lanes the cached curve is dropped too.
void RefreshDataLanes();

// A visible list window brought up to date: its scroll range and page follow its item count
// (updateScroll) and the whole window is painted again. A hidden one is left as it is.
void RefreshListWindow(WindowRecord* record, void (*updateScroll)());
// The Event Editor (its listed events; the lane rows go stale when its page size changed), the
// Section Event Editor (the conductor entries), the Markers and the Remote Control lists.
void RefreshEventEditor();
void RefreshSectionEventEditor();
void RefreshMarkersWindow();
void RefreshRemoteList();
// The Event Editor, then the data lanes.
void RefreshEventViews();

// After an edit of the song: the lane rows, the sequence window, the event lists, the score and
// the Tracks window's overview; the whole Tracks window with includeTracks, and the Sections
// window while it shows the sections' times, which follow their lengths.
void RefreshSongViews(bool includeTracks);
extern UInt32 gSongViewRefreshes;

// After a play, mute, solo or record state change: the state buttons of every row's title bar
// in the sequence window, and the Tracks window's state columns and current row.
void InvalidateTrackStateViews();

// The section caption at the top of the Tracks window: inside a sub-section the section's name
// in a rounded box; else, while the current track plays sub-sections, their count ("1
// SubSection", "3 SubSections"); else the section's name as it stands.
struct SectionCaption {
    std::string text;
    bool boxed = false;
};
SectionCaption CurrentSectionCaption();
std::string SubSectionCountText(int count);
