#include "editors/sequence/ClickDispatch.h"

#include <algorithm>

#include "editors/conductor/ConductorList.h"
#include "editors/sequence/BarMove.h"
#include "editors/sequence/DataLanes.h"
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
#include "shell/DocumentWindow.h"
#include "shell/EditorPanes.h"
#include "shell/FieldEntry.h"
#include "shell/PlatformUtilities.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/SectionsWindow.h"
#include "songdb/SongModel.h"

namespace {

// System cursors the program shows in place of its own cursor pictures.
constexpr SInt16 kPencilCursor = 32515;     // cross
constexpr SInt16 kMoveNoteCursor = 32646;   // four arrows
constexpr SInt16 kNoteLengthCursor = 32644; // left and right
constexpr SInt16 kEraseCursor = 32649;      // hand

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
    switch (tool) {
    case kPencilTool:
        // Drawing continuous data belongs to the data lanes' drawing; here a data lane selects.
        if (noteLane && !gInTimeStrip)
            PencilToolClick(row, p, false);
        else
            ArrowToolClick(row, p);
        break;
    case kVelocityTool:
        if (noteLane && !gInTimeStrip) {
            const NoteHit hit = NoteAtPoint(row, p);
            if (hit.hit) {
                if (ShowsDrumRows(row))
                    DrumVelocityDrag(row, hit, p);
                else
                    VelocityDrag(row, hit, p);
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

SInt16 SequenceCursorAt(Point p)
{
    const int row = LaneRowAtY(p.v);
    if (row < 0 || IsInTimeStrip(p)) return 0;
    const Rect lane = RowLaneRect(row);
    if (!PtInRect(p, &lane)) return 0;
    const bool option = KeyDown(VK_MENU), command = KeyDown(VK_CONTROL), shift = KeyDown(VK_SHIFT);
    if (!PaneShowsNotes(row)) return gDataLaneTool == kArrowTool ? SInt16(0) : kPencilCursor;
    const SInt16 tool = (option && !command) ? SInt16(kArrowTool) : gNoteLaneTool;
    SInt16 cursor = (tool == kPencilTool || tool == kSprayTool) ? kPencilCursor : SInt16(0);
    if (tool == kBarMoveTool) {
        // Near a bar line the Bar Move tool shows that it can take it.
        BarLineMove move;
        return BarLineNearTick(PixelToTick(p.h), &move) ? kNoteLengthCursor : SInt16(0);
    }
    if (!command || tool == kPencilTool) {
        const NoteHit hit = NoteAtPoint(row, p);
        if (hit.hit) {
            if (shift)
                cursor = kNoteLengthCursor;
            else
                cursor = tool == kPencilTool ? kEraseCursor : kMoveNoteCursor;
        }
    }
    return cursor;
}

SInt16 EditorsAdjustCursor(EventRecord* event)
{
    WindowRecord* w = gGraphicEditorWindow;
    if (!event || !w || !w->window || !IsWindowVisible(w->window)) return 0;
    POINT at{event->where.h, event->where.v};
    if (WindowFromPoint(at) != w->window) return 0;
    ScreenToClient(w->window, &at);
    const SInt16 cursor = SequenceCursorAt(Point{static_cast<SInt16>(at.y), static_cast<SInt16>(at.x)});
    SetCursorById(cursor);
    return 1;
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
}

void EditorKeyboardHandler(EventRecord* event)
{
    if (!event) return;
    const UInt8 ch = static_cast<UInt8>(event->message & 0xFF);
    // A field being typed into takes the keys.
    if (IsFieldEntryActive() && !(event->modifiers & kCommandModifier)) {
        FieldEntryKeyIfActive(ch);
        return;
    }
    const WindowRecord* front = FrontWindowRecord();
    if (front && front->kind == kSectionsKind && !(event->modifiers & kCommandModifier) && SectionsKeyDown(ch)) return;
    if (front && front->kind == kEventEditorKind && !(event->modifiers & kCommandModifier) && EventEditorKey(ch)) return;
    // The sequence window lets Backspace clear; the Event Editor and the conductor list keep Tab.
    SInt8 flags = -1;
    if (front && (front->kind == kEventEditorKind || front->kind == kSectionEventKind)) flags = -3;
    KeyCommand(ch, static_cast<UInt16>((event->message >> 8) & 0x1FF), flags, event);
}
