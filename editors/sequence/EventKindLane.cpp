#include "editors/sequence/EventKindLane.h"

#include <cstring>

#include "editors/menu_services.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/SongRefresh.h"
#include "shell/EditorPanes.h"

int LaneKindOfEvent(const SeqEvent* e)
{
    if (!e) return -1;
    switch (e->status & 0xF0) {
    case 0xE0: return kLanePitchBend;
    case 0xB0: return kLaneController;
    case 0xD0: return kLaneAfterTouch;
    case 0xC0: return kLaneProgram;
    case 0xA0: return kLanePolyAfterTouch;
    default: return -1;
    }
}

void ShowEventKindInLane(const SeqEvent* e, int kind)
{
    ClampLaneRows();
    RedrawSequenceWindow();
    if (gLaneRowCount == 0) return;
    const int row = gCurrentLaneRow;
    if (kind >= kLaneAudioVolume && kind <= kLaneSendPan) {
        SetCurrentLaneKind(static_cast<UInt8>(kind));
        return;
    }
    // An EFX row's parameter is let go.
    std::memset(PaneRow(row) + kPaneParameter, 0, 2);
    const UInt8 status = e ? (e->status & 0xF0) : 0;
    if (kind < 0 || status == 0x90 || kind == kLaneAudio) {
        // A note keeps a note row as it is and brings a data row back to the notes.
        if (!IsNoteLikeKind(PaneKind(row))) SetCurrentLaneKind(kLaneNotes);
    } else {
        SetCurrentLaneKind(static_cast<UInt8>(kind));
        // The event's controller or key is what the row shows.
        if (PaneKind(row) == kind && (status == 0xB0 || status == 0xA0)) {
            const SInt16 value = static_cast<SInt16>(e->data[0] & 0x7F);
            std::memcpy(PaneRow(row) + kPaneController, &value, 2);
            gLaneController = static_cast<SInt16>(value + 1);
        }
        InvalidateLaneDrawCache();
    }
    if (kind >= 0 && static_cast<SInt8>(PaneRow(row)[kPaneSource]) == 0) SetTrackLaneKind(gCurrentLaneKind, -1);
}
