#include "editors/sequence/SongRefresh.h"

#include <cstring>

#include "editors/sequence/DataLanes.h"
#include "editors/undo_services.h"
#include "platform/win32/Windows.h"
#include "shell/EditorPanes.h"
#include "shell/WindowKinds.h"

void InvalidateWindowContent(WindowRecord* record)
{
    if (!record || !record->window || !IsWindowVisible(record->window)) return;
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
