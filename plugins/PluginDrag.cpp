/*
 * Carries a plug-in by drag and drop from one place in a track's chain to another, or to another
 * track. The drag start packs section id, track number and row into a payload of plain numbers.
 * The drop turns these back into a track and a chain item, then chooses by window kind between
 * reordering and moving. Both depend on the current section and track, which may have changed
 * between the two calls.
 */
#include "plugins/PluginDrag.h"

#include <algorithm>
#include <cstring>

#include "editors/sequence/ClickDispatch.h"
#include "editors/tracks/TracksWindow.h"
#include "plugins/EffectsWindow.h"
#include "plugins/PluginChooser.h"
#include "plugins/PluginInstance.h"
#include "shell/DragSource.h"
#include "shell/EditorPanes.h"
#include "shell/ErrorReporter.h"
#include "shell/WindowKinds.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"

namespace {

// The track of the current section that the payload names, or null.
TrackRecord* SourceTrack(const PluginDragPayload& p)
{
    if (!gCurrentSection || gCurrentSection->sectionId != p.sectionId) return nullptr;
    TrackRecord* t = GetTrackRecordByNumber(p.track);
    // The number is compared again because a lookup can yield the shared blank record, which
    // counts as no track here.
    return t && t != &gBlankTrackRecord && t->number == p.track ? t : nullptr;
}

// The track whose row in the Tracks window, or whose pane in the Sequence window, lies under
// the point; null for none (an empty row among them).
TrackRecord* TrackUnder(SInt16 kind, Point point)
{
    int number = -1;
    if (kind == kTracksKind && gTracksWindow) {
        const int row = TrackRowAtY(point.v);
        // The row must lie below the header and within the visible rows, otherwise number stays
        // -1.
        if (point.v >= TracksRowsTop() && row >= FirstVisibleTrack() && row < FirstVisibleTrack() + VisibleTrackRows())
            number = row;
    } else if (kind == kGraphicEditorKind && gGraphicEditorWindow) {
        const int row = LaneRowAtY(point.v);
        if (row >= 0 && row < gLaneRowCount) number = PaneRow(row)[kPaneTrack];
    }
    // Rejects -1 before the cast below, which would turn it into 65535.
    if (number < 0 || number > 98) return nullptr;
    TrackRecord* t = GetTrackRecordByNumber(static_cast<UInt16>(number));
    return t && t != &gBlankTrackRecord && t->number == number ? t : nullptr;
}

}  // namespace

OSErr BeginPluginDrag(HWND window, const Rect& area, Point mouse, SInt32 index)
{
    if (!gCurrentSection || !gCurrentTrack || gCurrentTrack == &gBlankTrackRecord) return noErr;
    // The braces zero the reserved byte too, as all eight bytes are handed to the drag.
    PluginDragPayload payload{};
    payload.sectionId = gCurrentSection->sectionId;
    payload.track = static_cast<UInt8>(gCurrentTrack->number);
    payload.index = index;
    POINT inside{mouse.h, mouse.v};
    ScreenToClient(window, &inside);
    // Point takes v before h, so y comes first; Rect below likewise runs top, left, bottom, right.
    CreateDragImage(window, area, Point{static_cast<SInt16>(inside.y), static_cast<SInt16>(inside.x)});
    POINT topLeft{area.left, area.top}, bottomRight{area.right, area.bottom};
    ClientToScreen(window, &topLeft);
    ClientToScreen(window, &bottomRight);
    const Rect screen{static_cast<SInt16>(topLeft.y), static_cast<SInt16>(topLeft.x), static_cast<SInt16>(bottomRight.y),
                      static_cast<SInt16>(bottomRight.x)};
    const OSErr e = StartDrag(nullptr, kPluginFlavour, &payload, sizeof payload, kEffectsKind, screen, mouse);
    if (e != noErr) ReportError(e);
    return e;
}

OSErr DropPluginOnWindow(SInt16 kind, const std::vector<UInt8>& bytes, Point point)
{
    // The size must match exactly before the copy, which would otherwise read past the end of a
    // shorter payload.
    if (bytes.size() != sizeof(PluginDragPayload)) return kPluginDropRefused;
    PluginDragPayload p;
    std::memcpy(&p, bytes.data(), sizeof p);
    TrackRecord* source = SourceTrack(p);
    PluginInstance* moving = GetPluginChainItem(TrackChain(source), p.index);
    if (!moving) return kPluginDropRefused;
    OSErr e = kPluginDropRefused;
    if (kind == kEffectsKind) {
        // The window shows the current track's chain: the row under the drop is the new place.
        const SInt32 count = CountPluginChain(TrackChain(source));
        // With three plug-ins, a drop on row 7 gives place 2 and one on row -1 gives 0.
        const SInt32 to = std::clamp<SInt32>(EffectsRowAt(point.v), 0, count - 1);
        // The undo step is begun last, so a drop refused by the earlier tests leaves none behind.
        if (source != gCurrentTrack || to == p.index || !DoUndoableTimeEdit(BeginDragUndo)) return kPluginDropRefused;
        e = MovePluginInChain(source, p.index, to);
    } else if (kind == kTracksKind || kind == kGraphicEditorKind) {
        TrackRecord* destination = TrackUnder(kind, point);
        if (!destination || destination == source || !TrackTakesPlugin(destination, moving) ||
            !DoUndoableTimeEdit(BeginDragUndo))
            return kPluginDropRefused;
        e = MovePluginToTrack(source, p.index, destination);
    }
    InvalidateEffectsWindow();
    if (gEffectsWindow && gEffectsWindow->window) InvalidateRect(gEffectsWindow->window, nullptr, FALSE);
    // These two refusals go back to the caller without an error report.
    if (e != noErr && e != kPluginDropRefused && e != kPluginNoInputsInChain) ReportError(e);
    return e;
}
