#include "editors/sequence/ClickDispatch.h"

#include <algorithm>

#include "editors/conductor/ConductorList.h"
#include "editors/markers/MarkersWindow.h"
#include "editors/sequence/BarMove.h"
#include "editors/sequence/CursorShape.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/DragReadout.h"
#include "editors/sequence/DrumLane.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/KeyCommands.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/SprayTool.h"
#include "editors/sequence/TimeSelection.h"
#include "editors/sequence/Tools.h"
#include "editors/events/EventEditor.h"
#include "editors/tracks/TracksWindow.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/DocumentWindow.h"
#include "shell/EditorPanes.h"
#include "shell/FieldEntry.h"
#include "shell/PlatformUtilities.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "shell/remote/RemoteWindow.h"
#include "songdb/Conductor.h"
#include "songdb/SectionsWindow.h"
#include "songdb/SongModel.h"

namespace {

bool KeyDown(int vk) { return GetKeyState(vk) < 0; }

// The bar label of the ruler under x: bars numbered every `step` bars carry a label box.
bool IsOnBarLabel(int x)
{
    const SInt32 tick = PixelToTick(x);
    const SInt32 bar = TicksToBarIndex(tick);
    const int step = SelectionBarStep(gEditorZoomLevel);
    if (bar % step != 0) return false;
    const int left = TickToViewX(BarToTicks(bar));
    return x >= left && x < left + 26;
}

}  // namespace

int LaneRowAtY(int y)
{
    for (int i = 0; i < gLaneRowCount; ++i)
        if (y >= PaneTop(i) + kPaneTitleHeight && y <= PaneBottom(i)) return i;
    return -1;
}

bool IsInTimeStrip(Point p) { return p.v > RulerBottom() && p.v < LanesTop() && p.h >= gLaneAreaLeft; }

bool SequenceLaneClick(Point p)
{
    ClampLaneRows();
    gInTimeStrip = IsInTimeStrip(p);
    gOnBarLabel = gInTimeStrip && IsOnBarLabel(p.h);
    int row = gInTimeStrip ? gCurrentLaneRow : LaneRowAtY(p.v);
    if (row < 0 || row >= gLaneRowCount) {
        gInTimeStrip = false;
        return false;
    }
    if (row != gCurrentLaneRow) ActivateEditorPane(row);
    SelectEditTrack(PaneRow(row)[kPaneTrack]);
    SetEditTarget(false);
    const bool option = KeyDown(VK_MENU), shift = KeyDown(VK_SHIFT);
    // The right button stands for the Control key: that click takes the forceps.
    const bool control = gClickedButton == 2 || (gCurrentEvent.modifiers & kControlModifier) != 0;
    SInt16 tool = ToolForClick(row, gInTimeStrip, option, shift, control);
    // A drum lane's header column takes its own clicks; off its rows the tools select. A band
    // drawn with the arrow selects rows; the time strip selects them all.
    bool drumBand = false;
    if (ShowsDrumRows(row)) {
        if (gInTimeStrip) ClearDrumRowSelection();
        if (!gInTimeStrip && p.h < gLaneAreaLeft && DrumLaneHeaderClick(row, p, option, gClickedButton == 2)) return true;
        if (!gInTimeStrip && !IsPointOnDrumRow(row, p)) tool = kArrowTool;
        drumBand = !gInTimeStrip && tool != kPencilTool && !NoteAtPoint(row, p).hit;
    }
    const bool noteLane = PaneShowsNotes(row);
    const TrackRecord* track = RowTrackRecord(row);
    // A frozen track takes no drawn notes, velocities or sprays: the readout says so.
    const bool frozen = track && (track->kindFlags & kTrackFrozen) && !gInTimeStrip;
    if (frozen && (tool == kPencilTool || tool == kVelocityTool || tool == kSprayTool)) {
        ShowDragReadout(-1, -1, -1, -1);
        gInTimeStrip = gOnBarLabel = false;
        return true;
    }
    switch (tool) {
    case kPencilTool:
        // Drawing continuous data belongs to the data lanes' drawing; here a data lane selects.
        // On the piano strip the pencil enters the key at the play position or the selection
        // start.
        if (noteLane && !gInTimeStrip && p.h < RowLaneRect(row).left - 2 && !ShowsDrumRows(row))
            StepEntryStripClick(row, p, false);
        else if (noteLane && !gInTimeStrip)
            PencilToolClick(row, p, false);
        else
            ArrowToolClick(row, p);
        break;
    case kVelocityTool:
        if (noteLane && !gInTimeStrip) {
            // A note, or while the stems show the grip of its velocity stem.
            const LaneHit hit = LaneEventHitTest(row, p, VelocityStemsShown() ? kHitNotes | kHitNoteEdges : kHitNotes);
            if (hit.code == kLaneHitNote || hit.code == kLaneHitNoteEdge) {
                NoteHit note;
                note.hit = true;
                note.offset = hit.offset;
                note.event = hit.event;
                if (ShowsDrumRows(row))
                    DrumVelocityDrag(row, note, p);
                else
                    VelocityDrag(row, note, p);
                break;
            }
        }
        ArrowToolClick(row, p);
        if (drumBand) FinishDrumRowBand(row, p);
        break;
    case kStepEntryTool:
        // Step entry is on while its tool is chosen: the piano strip enters notes.
        if (noteLane && !gInTimeStrip && p.h < RowLaneRect(row).left - 2)
            StepEntryStripClick(row, p);
        else
            ArrowToolClick(row, p);
        if (drumBand) FinishDrumRowBand(row, p);
        break;
    case kForcepsTool: {
        // The arrow, selecting by the forceps' rules for this click: notes only, in the key range.
        const SInt16 kept = gNoteLaneTool;
        if (noteLane) gNoteLaneTool = kForcepsTool;
        ChooseEditEventFilter();
        ArrowToolClick(row, p);
        if (drumBand) FinishDrumRowBand(row, p);
        gNoteLaneTool = kept;
        ChooseEditEventFilter();
        break;
    }
    case kBarMoveTool:
        BarMoveToolClick(row, p);
        break;
    case kSprayTool:
        // A plain audio track takes no sprayed notes.
        if (track && track->kind == 1 && !gInTimeStrip) break;
        if (noteLane && !gInTimeStrip)
            SprayToolClick(row, p);
        else
            ArrowToolClick(row, p);
        break;
    default:
        ArrowToolClick(row, p);
        if (drumBand) FinishDrumRowBand(row, p);
        break;
    }
    gInTimeStrip = gOnBarLabel = false;
    return true;
}

SInt16 EditorsAdjustCursor(EventRecord* event)
{
    if (!event) return 0;
    return UpdateCursorShape(event->where, KeyDown(VK_SHIFT), KeyDown(VK_MENU), KeyDown(VK_CONTROL));
}

void EditorWindowClick(SInt16 kind, EventRecord* event)
{
    if (kind == kSectionsKind && event) {
        // The window ends a running entry itself: a click may start the renaming of a row.
        SectionsWindowClick(event);
        return;
    }
    CommitFieldEntry();
    if (kind == kGraphicEditorKind && event) SequenceWindowClick(event);
    if (kind == kTracksKind && event) TracksContentClick(event);
    if (kind == kEventEditorKind && event) EventEditorClick(event);
    if (kind == kSectionEventKind) ConductorListClick(event);
    if (kind == kMarkersKind) MarkersWindowClick(event);
    if (kind == kRemoteKind) RemoteWindowClick(event);
}

SInt16 DocumentKeyDown(UInt8 ch, const EventRecord* event)
{
    // While a press is being handled (a tool's drag, a pop-up) keys wait for nothing.
    if (gBusyFlag) return kKeyNotHandled;
    const bool command = event && (event->modifiers & kCommandModifier);
    // A field being typed into takes the keys.
    if (IsFieldEntryActive() && !command) {
        FieldEntryKeyIfActive(ch);
        return 0;
    }
    const WindowRecord* front = FrontWindowRecord();
    const SInt16 kind = front ? front->kind : 0;
    // Flags: bit 0 lets Backspace clear, bit 1 lets Tab step through the markers.
    SInt8 flags = -1;
    switch (kind) {
    case kSectionsKind:
        if (!command && SectionsKeyDown(ch)) return 0;
        flags = -2;
        break;
    // The Transport and the Movie window have no selection of their own to clear.
    case kTransportKind:
    case kMovieKind: flags = -2; break;
    // The Event Editor takes its own keys first; it and the conductor list keep Tab for their
    // columns.
    case kEventEditorKind:
        if (!command && EventEditorKey(ch)) return 0;
        flags = -3;
        break;
    case kSectionEventKind: flags = -3; break;
    // Delete and Backspace delete the selected markers.
    case kMarkersKind:
        if (!command && MarkersWindowKey(ch)) return 0;
        break;
    // The Note Pad's text takes its own keys.
    case kNotePadKind: return 0;
    default: break;
    }
    const UInt16 keyCode = static_cast<UInt16>(((event ? event->message : 0) >> 8) & 0x1FF);
    return KeyCommand(ch, keyCode, flags, event) ? SInt16(0) : kKeyNotHandled;
}

void EditorKeyboardHandler(EventRecord* event)
{
    if (!event) return;
    DocumentKeyDown(static_cast<UInt8>(event->message & 0xFF), event);
}
