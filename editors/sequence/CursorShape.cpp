#include "editors/sequence/CursorShape.h"
#include "notation/framework/NotationBridge.h"

#include "editors/sequence/AudioRegionLane.h"

#include <algorithm>
#include <vector>

#include "editors/sequence/BarMove.h"
#include "editors/sequence/ClickDispatch.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/DragReadout.h"
#include "editors/sequence/DrumLane.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/EditorDrawing.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/RangeEngines.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/SubSectionGestures.h"
#include "editors/sequence/Tools.h"
#include "editors/tracks/TracksWindow.h"
#include "midi/Transport.h"
#include "shell/EditorPanes.h"
#include "shell/FieldEntry.h"
#include "shell/PlatformUtilities.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"

int gHoverHeaderPart = -1;
int gHoverHeaderRow = -1;
SInt32 gHoverTick = 0;
int gHoverKey = -1;
bool gHoverFromNote = false;

namespace {

const SeqEvent* At(const std::vector<UInt8>& b, size_t o) { return reinterpret_cast<const SeqEvent*>(b.data() + o); }
bool IsNote(const SeqEvent* e) { return (e->status & 0xF0) == 0x90; }

// Each tool's cursor over a note lane: the pencil, Bar Move and the Spray Can have their own.
SInt16 ToolCursor(SInt16 tool)
{
    switch (tool) {
    case kPencilTool: return kPencilCursorId;
    case kBarMoveTool: return kBarMoveCursorId;
    case kSprayTool: return kSprayCursorId;
    default: return 0;
    }
}

int LaneAreaRight()
{
    Rect client{0, 0, 0, 0};
    if (gGraphicEditorWindow && gGraphicEditorWindow->port) GetPortBounds(gGraphicEditorWindow->port, &client);
    return client.right - EditorScrollBarMargin();
}

bool IsAudioTrackRow(int row)
{
    const TrackRecord* t = RowTrackRecord(row);
    return t && (t->kind == 1 || t->kind == 3);
}

// The title-bar buttons of the hovered row are drawn again plain or highlighted.
void InvalidateHoverButton(int row, int part)
{
    if (row < 0 || row >= gLaneRowCount || !gGraphicEditorWindow || !gGraphicEditorWindow->window) return;
    const Rect f = TitleFieldRect(row, part, LaneAreaRight());
    if (f.left >= f.right) return;
    RECT r{f.left - 1, f.top - 1, f.right + 1, f.bottom + 1};
    InvalidateRect(gGraphicEditorWindow->window, &r, FALSE);
}

void SetHoverButton(int row, int part)
{
    if (part != kHeaderClose && part != kHeaderZoom) row = part = -1;
    if (row == gHoverHeaderRow && part == gHoverHeaderPart) return;
    InvalidateHoverButton(gHoverHeaderRow, gHoverHeaderPart);
    gHoverHeaderRow = row;
    gHoverHeaderPart = part;
    InvalidateHoverButton(row, part);
}

// The last pointer and modifiers the cursor was chosen for.
struct MouseState {
    Point at{-32768, -32768};
    bool shift = false, option = false, command = false;
};
MouseState gLastMouse;

}  // namespace

LaneHit LaneEventHitTest(int row, Point p, int flags)
{
    LaneHit hit;
    if (row < 0 || row >= gLaneRowCount || !PaneShowsNotes(row)) return hit;
    const bool drums = ShowsDrumRows(row);
    // Section-play bars are drawn on the note lanes only.
    if (drums) flags &= ~kHitSubSections;
    TrackRecord* t = RowTrackRecord(row);
    const Rect lane = RowLaneRect(row);
    if (!t || !PtInRect(p, &lane)) return hit;
    std::vector<UInt8> body;
    if (!ReadEventBody(t->events.get(), &body)) return hit;
    auto take = [&](int code, size_t at) {
        hit.code = code;
        hit.offset = static_cast<UInt32>(at);
        hit.event = *At(body, at);
    };
    // The SysEx columns lie over everything else of the lane.
    if ((flags & kHitSysEx) && SysExShownInEditor()) {
        for (size_t at = 0; at < body.size(); at += EventSize(At(body, at))) {
            const SeqEvent* e = At(body, at);
            if (e->status != 0x40) continue;
            const int x = TickToViewX(SInt32(e->tick));
            if (p.h >= x && p.h < x + 12 && p.v >= lane.top + 2 && p.v < lane.bottom - 7) take(kLaneHitSysEx, at);
        }
        if (hit.code) return hit;
    }
    if (flags & kHitSubSections) {
        const SubSectionHit bar = SubSectionAtPoint(row, p);
        if (bar.code != kSubSectionNone) {
            hit.code = kLaneHitSubSection;
            hit.offset = bar.offset;
            hit.event = bar.event;
            return hit;
        }
    }
    if (!(flags & (kHitNotes | kHitNoteEdges))) return hit;
    if (flags & kHitNotes) {
        const NoteHit note = NoteAtPoint(row, p);
        if (note.hit) {
            hit.code = drums && (flags & kHitNoteEdges) ? kLaneHitNoteEdge : kLaneHitNote;
            hit.offset = note.offset;
            hit.event = note.event;
            return hit;
        }
    }
    if (!(flags & kHitNoteEdges) || drums) return hit;
    // A velocity stem rises from a note's start: a zone 32 pixels wide and 4 high above it.
    for (size_t at = 0; at < body.size(); at += EventSize(At(body, at))) {
        const SeqEvent* e = At(body, at);
        if (!IsNote(e)) continue;
        const Rect r = NoteRectInRow(row, e);
        if (r.left > p.h) break;
        if (p.h >= r.left && p.h < r.left + 32 && p.v >= r.top - 4 && p.v < r.top) take(kLaneHitNoteEdge, at);
    }
    return hit;
}

SInt16 SequenceCursorAt(Point p, bool shift, bool option, bool command)
{
    gHoverFromNote = false;
    int row = -1;
    const int part = LaneHeaderHitTest(p, LaneAreaRight(), PaneAreaBottom(), &row);
    if (part == kHeaderNone || row < 0) return 0;
    // The border above a row is dragged by its title bar (not the first row's, nor while one row
    // fills the window); the drum names' edge is dragged sideways.
    if (part == kHeaderTitle) return row > 0 && !IsPaneMaximised() ? kRowBorderCursorId : SInt16(0);
    if (part == kHeaderDrumEdge) return kBarMoveCursorId;
    if (part != kHeaderLane) return 0;
    const Rect lane = RowLaneRect(row);
    const bool inLane = PtInRect(p, &lane);
    const UInt8 kind = PaneKind(row);
    if (kind == kLaneAudio) {
        // The Audio lane takes the data lanes' tool, and on an audio track every drawing tool
        // acts as the arrow there.
        if (!inLane || (option && !command)) return 0;
        // A region's handles and, with the selection modifier, its body come before the tool.
        if (IsAudioTrackRow(row))
            if (const SInt16 region = RegionCursorAt(RowTrackRecord(row), lane, p, command && option)) return region;
        const SInt16 tool = MapToolForLane(gDataLaneTool, kind, IsAudioTrackRow(row));
        if (tool == kBarMoveTool) {
            BarLineMove move;
            return BarLineNearTick(PixelToTick(p.h), &move) ? kBarMoveCursorId : SInt16(0);
        }
        return tool == kPencilTool ? kPencilCursorId : SInt16(0);
    }
    if (!PaneShowsNotes(row)) {
        if (!inLane) return 0;
        // Option alone leaves a data lane's cursor as it is.
        if (option && !command) return kKeepCursor;
        switch (gDataLaneTool) {
        case kPencilTool:
        case kForcepsTool:
        case kVelocityTool:
        case kSprayTool: return kPencilCursorId;
        default: return 0;
        }
    }
    const bool drums = ShowsDrumRows(row);
    const SInt16 tool = gNoteLaneTool;
    if (!inLane) {
        // The piano strip and a drum lane's names: the arrow, but the pencil and the spray can
        // over a drum row there (a press enters the drum).
        if (drums && (tool == kPencilTool || tool == kSprayTool) && IsPointOnDrumRow(row, p)) return ToolCursor(tool);
        return 0;
    }
    SInt16 cursor = (option && !command) ? SInt16(0) : ToolCursor(tool);
    if (drums && !IsPointOnDrumRow(row, p) && tool != kPencilTool && tool != kSprayTool) cursor = 0;
    if (tool == kBarMoveTool && cursor == kBarMoveCursorId) {
        // Bar Move shows that it can take a bar line only near one; elsewhere it is the arrow.
        BarLineMove move;
        if (!BarLineNearTick(PixelToTick(p.h), &move)) cursor = 0;
        return cursor;
    }
    if ((!command || tool == kPencilTool) && cursor != kSprayCursorId) {
        const LaneHit hit = LaneEventHitTest(row, p, tool == kVelocityTool ? kHitNotes | kHitSubSections | kHitNoteEdges
                                                                           : kHitNotes | kHitSubSections);
        switch (hit.code) {
        case kLaneHitNote:
            gHoverTick = SInt32(hit.event.tick);
            gHoverKey = hit.event.data[0] & 0x7F;
            gHoverFromNote = true;
            cursor = shift ? kNoteLengthCursorId : (tool == kPencilTool ? kEraseCursorId : kMoveCursorId);
            break;
        case kLaneHitSubSection:
            if (tool == kPencilTool) cursor = kMoveCursorId;
            if (tool == kForcepsTool || tool == kVelocityTool) cursor = kNoteLengthCursorId;
            break;
        case kLaneHitNoteEdge: cursor = kNoteEdgeCursorId; break;
        default: break;
        }
    }
    return cursor;
}

SInt16 TracksCursorAt(Point p, bool option)
{
    if (!gCurrentSection) return 0;
    const SInt16* e = TracksColumnEdges();
    // The column dividers, below the first header line, as a press finds them.
    if (p.v >= TracksLineHeight())
        for (int i = 0; i <= 9; ++i)
            if (p.h >= e[i] - 4 && p.h <= e[i] && (i == 0 || e[i] > e[i - 1])) return kDividerCursorId;
    if (p.v < TracksRowsTop()) return 0;
    const int track = TrackRowAtY(p.v);
    if (track < FirstVisibleTrack() || track >= FirstVisibleTrack() + VisibleTrackRows() || track >= 99) return 0;
    const Rect name = TrackCellRect(track, kCellName);
    const Rect overview = TrackCellRect(track, kCellOverview);
    const bool inList = overview.left >= overview.right || p.h < overview.left;
    if ((option && inList) || (name.left < name.right && PtInRect(p, &name))) return kTextCursorId;
    return 0;
}

namespace {

// Over the lanes and the ruler the readout shows the position and key under the pointer (those
// of the note under it when there is one); hidden while the transport runs.
void ShowHoverReadout(Point p, int row)
{
    if (gTransportRunning || p.v <= StripBottom() || p.h < gLaneAreaLeft) return;
    if (!gHoverFromNote) {
        gHoverTick = std::max<SInt32>(1, PixelToTick(p.h));
        gHoverKey = row >= 0 && PaneShowsNotes(row) && !ShowsDrumRows(row) && p.v >= LanesTop() ? PitchAtEditorRow(row, p.v) : -1;
    }
    ShowDragReadout(gHoverTick, gHoverKey >= 0 ? gHoverKey : 128, 0, -1);
}

// Over a drum lane the name of the drum row under the pointer is lit; elsewhere none is.
int gHoverDrumPane = -1;

void InvalidateDrumNames(int row)
{
    if (row < 0 || row >= gLaneRowCount || !gGraphicEditorWindow || !gGraphicEditorWindow->window) return;
    const Rect lane = RowLaneRect(row);
    RECT names{0, lane.top, lane.left, lane.bottom};
    InvalidateRect(gGraphicEditorWindow->window, &names, FALSE);
}

void HoverDrumRow(int row, int part, Point p)
{
    const bool drums = row >= 0 && part == kHeaderLane && ShowsDrumRows(row);
    if (gHoverDrumPane >= 0 && gHoverDrumPane != row && gHighlightedDrumRow >= 0) {
        gHighlightedDrumRow = -1;
        InvalidateDrumNames(gHoverDrumPane);
    }
    gHoverDrumPane = drums ? row : -1;
    if (drums && HighlightDrumRow(row, p.v)) InvalidateDrumNames(row);
}

SInt16 SequenceWindowCursor(Point local, bool shift, bool option, bool command, bool moved)
{
    int row = -1;
    const int part = LaneHeaderHitTest(local, LaneAreaRight(), PaneAreaBottom(), &row);
    SetHoverButton(row, part);
    HoverDrumRow(row, part, local);
    const SInt16 cursor = SequenceCursorAt(local, shift, option, command);
    if (moved) ShowHoverReadout(local, row);
    return cursor;
}

}  // namespace

SInt16 UpdateCursorShape(Point screen, bool shift, bool option, bool command)
{
    const bool moved = screen.h != gLastMouse.at.h || screen.v != gLastMouse.at.v;
    gLastMouse = MouseState{screen, shift, option, command};
    POINT at{screen.h, screen.v};
    HWND under = WindowFromPoint(at);
    WindowRecord* sequence = gGraphicEditorWindow;
    if (sequence && sequence->window && IsWindowVisible(sequence->window) && under == sequence->window) {
        ScreenToClient(sequence->window, &at);
        const SInt16 cursor = SequenceWindowCursor(Point{static_cast<SInt16>(at.y), static_cast<SInt16>(at.x)}, shift,
                                                   option, command, moved);
        if (cursor != kKeepCursor) SetCursorById(cursor);
        return 1;
    }
    // Away from the lanes the title bar's buttons are plain again.
    SetHoverButton(-1, -1);
    HoverDrumRow(-1, kHeaderNone, Point{0, 0});
    // Over the score's pages the notation editor chooses by its tool and what lies there.
    if (WindowRecord* notation = gNotationWindow; notation && notation->window && under == notation->window) {
        POINT local = at;
        ScreenToClient(notation->window, &local);
        if (SetScoreWindowCursor(notation->window, Point{static_cast<SInt16>(local.y), static_cast<SInt16>(local.x)},
                                 shift, option))
            return 1;
    }
    WindowRecord* tracks = gTracksWindow;
    if (tracks && tracks->window && IsWindowVisible(tracks->window) && under == tracks->window) {
        ScreenToClient(tracks->window, &at);
        SetCursorById(TracksCursorAt(Point{static_cast<SInt16>(at.y), static_cast<SInt16>(at.x)}, option));
        return 1;
    }
    return 0;
}

void EditorModifierKeyChanged(WPARAM virtualKey, bool down)
{
    if (virtualKey != VK_SHIFT && virtualKey != VK_CONTROL) return;
    if (!gGraphicEditorWindow || !gGraphicEditorWindow->window || !IsWindowVisible(gGraphicEditorWindow->window)) return;
    if (IsFieldEntryActive() || GetCapture()) return;
    POINT p;
    GetCursorPos(&p);
    MouseState now = gLastMouse;
    if (virtualKey == VK_SHIFT) now.shift = down;
    if (virtualKey == VK_CONTROL) now.command = down;
    UpdateCursorShape(Point{static_cast<SInt16>(p.y), static_cast<SInt16>(p.x)}, now.shift, GetKeyState(VK_MENU) < 0,
                      now.command);
}
