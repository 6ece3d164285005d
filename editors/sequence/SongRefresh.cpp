/*
 * Marks the windows that show the song for repainting after an edit, and works out the section
 * caption's text. The window routines skip a null, closed or hidden window and only invalidate;
 * the drawing happens later, when the window gets its paint message. RefreshSongViews chains them
 * for an edit of events, so one call after the edit is complete is enough. Lane rows and the lane
 * draw cache are reset besides, because repainting alone would reuse what they hold. The counters
 * in gEditorRequests rise before the visibility test, so they count requests and not paints.
 */
#include "editors/sequence/SongRefresh.h"

#include <algorithm>
#include <cstring>

#include "editors/events/EventEditor.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/LaneRows.h"
#include "editors/tracks/TracksWindow.h"
#include "editors/undo_services.h"
#include "notation/framework/NotationBridge.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/Windows.h"
#include "shell/EditorPanes.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "songdb/SectionsWindow.h"
#include "songdb/SongModel.h"

void InvalidateWindowContent(WindowRecord* record)
{
    if (!record || !record->window || !IsWindowVisible(record->window)) return;
    // The null rectangle takes in the whole client area, and FALSE leaves the old picture standing
    // until the paint covers it, which avoids a flash of background.
    InvalidateRect(record->window, nullptr, FALSE);
}

void RedrawSequenceWindow()
{
    ++gEditorRequests.sequenceRedrawn;
    InvalidateWindowContent(gGraphicEditorWindow);
}

void RedrawTracksWindow()
{
    ++gEditorRequests.tracksRedrawn;
    InvalidateWindowContent(gTracksWindow);
}

void RedrawMixerWindow() { InvalidateWindowContent(gMixerWindow); }

void RedrawSequenceWindowAndLanes()
{
    RedrawSequenceWindow();
    InvalidateLaneDrawCache();
}

void InvalidateLaneRows()
{
    ++gEditorRequests.laneRowsInvalidated;
    for (int i = 0; i < kMaxEditorPanes; ++i) {
        UInt8* row = PaneRow(i);
        // Byte 7 is the row's redraw flag and bytes 8 to 11 are its cached extent. All
        // kMaxEditorPanes records are reset, in use or not, so a pane opened later doesn't start
        // from an old extent.
        row[7] = 1;
        std::memset(row + 8, 0, 4);
    }
    InvalidateLaneDrawCache();
}

void RefreshDataLanes()
{
    RedrawSequenceWindow();
    if (DataLaneIndexOf(PaneKind(gCurrentLaneRow)) == 1) InvalidateLaneDrawCache();
}

void RefreshListWindow(WindowRecord* record, void (*updateScroll)())
{
    if (!record || !record->window || !IsWindowVisible(record->window)) return;
    // The scroll range is settled before the window is invalidated, so the paint sees the new
    // position. With a null updateScroll the window is just painted again.
    if (updateScroll) updateScroll();
    InvalidateRect(record->window, nullptr, FALSE);
}

namespace {

// The Event Editor's rows per page when it was last refreshed.
int gEventEditorPage = -1;

int EventEditorPage() { return static_cast<int>(EventEditorVisibleRows()); }

}  // namespace

void RefreshEventEditor()
{
    // The lambda captures nothing, which lets it pass as a plain function pointer; that is why the
    // remembered page size is a namespace variable. It runs only while the window is visible.
    RefreshListWindow(gEventEditorWindow, [] {
        // The lane rows show the events the list pages through: a new page size makes them stale.
        if (const int page = EventEditorPage(); page != gEventEditorPage) {
            // The first refresh finds -1 and just records the size. Later a change from 20 rows to
            // 25 resets the lane rows once, and further refreshes at 25 leave them alone.
            if (gEventEditorPage >= 0) InvalidateLaneRows();
            gEventEditorPage = page;
        }
        UpdateEventEditorScrollForView();
    });
}

void RefreshSectionEventEditor()
{
    ++gEditorRequests.sectionEventsRefreshed;
    RefreshListWindow(gSectionEventWindow, UpdateSectionEventEditorScroll);
}

void RefreshMarkersWindow()
{
    ++gEditorRequests.markersRefreshed;
    RefreshListWindow(gMarkersWindow, UpdateMarkersScroll);
}

void RefreshRemoteList() { RefreshListWindow(gRemoteWindow, UpdateRemoteScroll); }

void RefreshEventViews()
{
    // The edits that ask for it (quantizing, transposing) change notes, which the Tracks
    // window's overview and the score show as well as the lanes and the list.
    RefreshSongViews(false);
}

UInt32 gSongViewRefreshes = 0;

namespace {

// The Tracks window draws each track's overview from its events when it paints, so the column
// is painted again after every edit of events.
void InvalidateTracksOverview()
{
    WindowRecord* w = gTracksWindow;
    if (!w || !w->window || !IsWindowVisible(w->window) || !w->port) return;
    const Rect cell = TrackCellRect(0, kCellOverview);
    if (cell.left >= cell.right) return;
    Rect port;
    GetPortBounds(w->port, &port);
    // The strip runs from the overview's left edge to the window's right edge and starts below the
    // headings, so the columns to its left are not painted again.
    RECT column{cell.left, TracksRowsTop(), port.right, port.bottom};
    InvalidateRect(w->window, &column, FALSE);
}

}  // namespace

void RefreshSongViews(bool includeTracks)
{
    ++gSongViewRefreshes;
    InvalidateLaneRows();
    RedrawSequenceWindow();
    RefreshEventEditor();
    RefreshSectionEventEditor();
    NotifyScoreTrackEdited();
    InvalidateLaneDrawCache();
    if (includeTracks)
        RedrawTracksWindow();
    else
        InvalidateTracksOverview();
    // The Sections window's times follow the sections' lengths.
    if (GetSectionTiming().timeColumn != 0 && gSectionsWindow && gSectionsWindow->window &&
        IsWindowVisible(gSectionsWindow->window))
        RedrawSectionsWindow();
}

void InvalidateTrackStateViews()
{
    if (WindowRecord* w = gGraphicEditorWindow; w && w->window && IsWindowVisible(w->window) && w->port) {
        Rect port;
        GetPortBounds(w->port, &port);
        // Both limits are needed: gLaneRowCount is the rows in use, kMaxEditorPanes the bound on
        // pane records.
        for (int row = 0; row < gLaneRowCount && row < kMaxEditorPanes; ++row) {
            const Rect first = TitleFieldRect(row, kHeaderRecord, port.right);
            const Rect last = TitleFieldRect(row, kHeaderLoop, port.right);
            // One rectangle from the record button's left to the loop button's right covers the
            // buttons between them too.
            RECT state{first.left, first.top, last.right, last.bottom};
            InvalidateRect(w->window, &state, FALSE);
        }
    }
    if (WindowRecord* w = gTracksWindow; w && w->window && IsWindowVisible(w->window) && w->port) {
        Rect port;
        GetPortBounds(w->port, &port);
        RECT columns{19, 0, 55, port.bottom};
        InvalidateRect(w->window, &columns, FALSE);
        // With no current track there is no row to mark. Otherwise the row is marked over its full
        // width, not just the state columns.
        if (gCurrentTrack) {
            const Rect row = TrackCellRect(gCurrentTrack->number, kCellNumber);
            RECT current{0, row.top, port.right, row.bottom};
            InvalidateRect(w->window, &current, FALSE);
        }
    }
}

std::string SubSectionCountText(int count)
{
    Str255 item;
    // Item 10 is the singular and 11 serves every other count, 0 included. The string is a Pascal
    // one, its length in item[0], and no space is added here, so any gap after the number has to
    // come from the string itself.
    GetIndString(item, 129, count == 1 ? 10 : 11);
    return std::to_string(count) + std::string(reinterpret_cast<const char*>(item + 1), item[0]);
}

SectionCaption CurrentSectionCaption()
{
    SectionCaption caption;
    if (!gCurrentSection) return caption;
    // The name is a Pascal string; the cap of 31 keeps a bad length byte from reading far past it.
    const int n = std::min<int>(gCurrentSection->name[0], 31);
    const std::string name(reinterpret_cast<const char*>(gCurrentSection->name + 1), static_cast<size_t>(n));
    if (HasCurrentSubSection()) {
        caption.text = name.empty() ? "Untitled" : name;
        caption.boxed = true;
    } else if (gCurrentTrack && gCurrentTrack->subCount > 0) {
        caption.text = SubSectionCountText(gCurrentTrack->subCount);
    } else {
        caption.text = name;
    }
    return caption;
}
