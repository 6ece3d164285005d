#include "editors/sequence/SprayTool.h"

#include <algorithm>

#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/DragReadout.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/NoteDuration.h"
#include "editors/sequence/SongRefresh.h"
#include "editors/sequence/Tools.h"
#include "platform/win32/Windows.h"
#include "shell/EditorPanes.h"
#include "shell/MenuCommands.h"
#include "shell/PlatformUtilities.h"
#include "shell/RandomNumbers.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

SpraySettings gSpraySettings;

namespace {

// A uniform whole number in [low, high].
SInt32 Uniform(SInt32 low, SInt32 high)
{
    if (high <= low) return low;
    return low + static_cast<SInt32>(NextRandom() % static_cast<UInt32>(high - low + 1));
}

SInt32 Symmetric(SInt32 spread) { return spread <= 0 ? 0 : Uniform(-spread, spread); }

}  // namespace

SprayedNote SprayNoteAt(const SpraySettings& s, SInt32 tick, int key)
{
    SprayedNote n;
    const SInt32 spread = s.timeSpread > 0 ? s.timeSpread : std::max<SInt32>(1, gPPQ / 2);
    SInt32 t = std::max<SInt32>(1, tick + Symmetric(spread));
    if (s.quantize) t = SnapTick(t, std::max(1, int(gNoteEditorQuantize)), 0, true);
    n.tick = t;
    n.key = std::clamp(key + static_cast<int>(Symmetric(s.pitchSpread)), 0, 127);
    const int low = std::clamp(std::min(s.lowVelocity, s.highVelocity), 0, 127);
    const int high = std::clamp(std::max(s.lowVelocity, s.highVelocity), 0, 127);
    n.velocity = static_cast<int>(Uniform(low, high));
    if (s.lengthFromEditor) {
        n.length = NoteLength();
    } else {
        const SInt32 shortest = s.shortest > 0 ? s.shortest : std::max<SInt32>(1, gPPQ / 4);
        const SInt32 longest = s.longest > 0 ? s.longest : std::max<SInt32>(1, gPPQ);
        n.length = std::max<SInt32>(1, Uniform(std::min(shortest, longest), std::max(shortest, longest)));
    }
    return n;
}

int SprayWaitTicks(const SpraySettings& s) { return 16 * std::clamp(s.speed, 0, 3); }

void SprayToolClick(int row, Point p)
{
    TrackRecord* track = RowTrackRecord(row);
    const Rect lane = RowLaneRect(row);
    if (!track || !PaneShowsNotes(row)) return;
    // The piano strip keeps its own clicks.
    if (p.h < lane.left - 2) {
        ArrowToolClick(row, p);
        return;
    }
    if (track->kindFlags & kTrackFrozen) {
        ShowDragReadout(-1, -1, -1, -1);
        return;
    }
    const unsigned number = track->number;
    TrackSet set{};
    TrackSetAdd(set, number);
    set.first = set.last = static_cast<UInt8>(number);
    bool undoOpen = false, inserted = false, failed = false;
    SInt32 lastEnd = 0;
    DWORD lastNote = 0;
    auto spray = [&](Point at) {
        if (!PtInRect(at, &lane) || failed) return;
        // The speed: at most one note every 0, 16 or 32 Toolbox ticks.
        const DWORD now = GetTickCount();
        if (inserted && (now - lastNote) * 60 / 1000 < static_cast<DWORD>(SprayWaitTicks(gSpraySettings))) return;
        const SprayedNote n = SprayNoteAt(gSpraySettings, PixelToTick(at.h), PitchAtEditorRow(row, at.v));
        const SInt32 length = static_cast<SInt32>(SInt64(n.length) * gLegatoPercent / 100);
        if (length <= 0) return;
        if (!undoOpen) {
            if (!DoUndoableTrackEditWithSet(BeginInsertUndo, set)) {
                failed = true;
                return;
            }
            undoOpen = true;
        }
        SelectEditTrack(number);
        const UInt8 channel = gCurrentTrack->midiChannel < 16 ? gCurrentTrack->midiChannel : 0;
        NotifyTrackChangedWhilePlaying();
        if (InsertNote(n.tick, channel, static_cast<UInt8>(n.key), static_cast<UInt8>(n.velocity), static_cast<UInt32>(length)) !=
            noErr) {
            failed = true;
            return;
        }
        NotifyTrackEventsEdited();
        lastEnd = std::max(lastEnd, n.tick + length);
        ExtendTrackLength(n.tick + length);
        inserted = true;
        lastNote = now;
        ShowDragReadout(n.tick, n.key, n.tick + length, -1);
        RepaintSequenceWindow();
    };
    SetCapture(gGraphicEditorWindow->window);
    spray(p);
    while (IsMouseStillDown()) {
        spray(SequenceMouse());
        Sleep(10);
    }
    ReleaseCapture();
    if (inserted) {
        SetTimeSelectionToPoint(std::max<SInt32>(1, SInt32(gSelectionEnd.tick)));
        DeselectAllEventsInPanes();
        MarkDocumentDirty();
        RecalcSectionLength();
        StoreSelectionInSection();
        RefreshSongViews(false);
    }
    RepaintSequenceWindow();
}
