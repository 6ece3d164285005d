#include "editors/sequence/Tools.h"

#include "audio/Scrub.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "compose/ChordVoicing.h"
#include "editors/dialog_services.h"
#include "editors/edit_services.h"
#include "editors/sequence/DataDrawing.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/ClickDispatch.h"
#include "editors/sequence/DragReadout.h"
#include "editors/sequence/DrumLane.h"
#include "editors/sequence/EditorRedraw.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/LoopMarkers.h"
#include "songdb/LoopingOptions.h"
#include "editors/sequence/AudioRegionLane.h"
#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/CursorShape.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/EventDialogs.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/NoteDuration.h"
#include "editors/sequence/PianoStrip.h"
#include "editors/sequence/RangeEngines.h"
#include "editors/sequence/SubSectionGestures.h"
#include "editors/sequence/TimeSelection.h"
#include "media/RegionEditDialog.h"
#include "media/TrackRegions.h"
#include "midi/Engine.h"
#include "midi/InputPorts.h"
#include "midi/Scheduler.h"
#include "midi/Transport.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/DocumentWindow.h"
#include "shell/EditorPanes.h"
#include "shell/MenuCommands.h"
#include "shell/PlatformUtilities.h"
#include "shell/Preferences.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/SelectionFilter.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

SInt16 gNoteLaneTool = kArrowTool;
SInt16 gDataLaneTool = kArrowTool;

namespace {

bool KeyDown(int vk) { return GetKeyState(vk) < 0; }

// The button of the press is still held (a right-button press stands for Control and drags too).
bool ToolButtonStillDown()
{
    if (gClickedButton != 2) return IsMouseStillDown();
    MSG m;
    while (PeekMessageA(&m, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE)) {
    }
    if (PeekMessageA(&m, nullptr, WM_RBUTTONUP, WM_RBUTTONUP, PM_REMOVE)) return false;
    return (GetAsyncKeyState(VK_RBUTTON) & 0x8000) != 0;
}

bool CurrentLaneShowsNotes()
{
    return gLaneRowCount == 0 || PaneShowsNotes(std::min<int>(gCurrentLaneRow, gLaneRowCount - 1));
}

bool IsObjectLane(UInt8 kind)
{
    return kind == kLaneNotes || kind == kLaneDrumStrikes || kind == kLaneAudio || kind == kLaneDrumBars ||
           kind == kLaneDrumPolyrhythms;
}

TrackSet SetOf(unsigned number)
{
    TrackSet set{};
    TrackSetAdd(set, number);
    set.first = set.last = static_cast<UInt8>(number);
    return set;
}

// One step of the arrow's auto-scroll: a line of the time axis's scroll bar.
void AutoScroll(bool left)
{
    ScrollLanesHorizontally(left ? SB_LINELEFT : SB_LINERIGHT);
}

void ShowReadoutAt(SInt32 tick, int key) { ShowDragReadout(tick, key, 0, -1); }

}  // namespace

// A note put down sounds for its length on the current track's output.
void SoundInsertedNote(UInt8 channel, int key, SInt32 length)
{
    if (gDefaultVelocity == 0) return;
    const SeqEvent saved = gScratchEvent;
    gScratchEvent = SeqEvent{};
    gScratchEvent.tick = 1;
    gScratchEvent.status = static_cast<UInt8>(0x90 | channel);
    gScratchEvent.data[0] = static_cast<UInt8>(key);
    gScratchEvent.data[1] = gDefaultVelocity;
    gScratchEvent.data[2] = 64;
    SetNoteDuration(&gScratchEvent, static_cast<UInt32>(length));
    SetNoteOnStatusForTrack();
    gScratchEvent = saved;
}

void SetCurrentTool(SInt16 tool)
{
    if (tool < kArrowTool || tool > kLineTool) return;
    if (CurrentLaneShowsNotes()) {
        // The velocity tool works on the notes' velocity stems: they show while it is chosen,
        // and the setting before it comes back with the next tool.
        static int stemsBefore = -1;
        if (tool == kVelocityTool && gNoteLaneTool != kVelocityTool) {
            stemsBefore = gVelocityStemsWorking;
            gVelocityStemsWorking = 1;
        } else if (tool != kVelocityTool && gNoteLaneTool == kVelocityTool && stemsBefore >= 0) {
            gVelocityStemsWorking = static_cast<UInt8>(stemsBefore);
            stemsBefore = -1;
        }
        // A step preview under way ends with the tool; the Step Entry tool starts one when
        // Play While Step Recording is on.
        if (gStepEntryOptions & kStepPreviewActive) {
            gStepEntryOptions &= static_cast<UInt8>(~kStepPreviewActive);
            StopPreviewNotes();
        }
        if (tool == kStepEntryTool && (gStepEntryOptions & kPlayWhileStepRecording)) gStepEntryOptions |= kStepPreviewActive;
        gNoteLaneTool = tool;
        // Only the forceps keep a key range of their own.
        if (tool != kForcepsTool) {
            gSelectionLowKey = 0;
            gSelectionHighKey = 127;
        }
    } else {
        gDataLaneTool = tool == kCurveTool ? kForcepsTool : tool == kToolSlot8 ? kVelocityTool : tool == kLineTool ? kSprayTool : tool;
    }
    ChooseEditEventFilter();
    RepaintSequenceWindow();
}

bool DataLaneToolDraws()
{
    return gDataLaneTool == kPencilTool || gDataLaneTool == kForcepsTool || gDataLaneTool == kVelocityTool ||
           gDataLaneTool == kSprayTool;
}

SInt16 CurrentTool() { return CurrentLaneShowsNotes() ? gNoteLaneTool : gDataLaneTool; }

SInt16 MapToolForLane(SInt16 tool, UInt8 kind, bool audioTrack)
{
    if (audioTrack && kind == kLaneAudio &&
        (tool == kPencilTool || tool == kStepEntryTool || tool == kForcepsTool || tool == kVelocityTool || tool == kSprayTool))
        return kArrowTool;
    if (!IsObjectLane(kind) && tool == kSprayTool) return kPencilTool;
    return tool;
}

SInt16 ToolForClick(int row, bool inTimeStrip, bool option, bool, bool control)
{
    SInt16 tool = CurrentTool();
    const bool noteLane = row < gLaneRowCount && PaneShowsNotes(row);
    if (inTimeStrip || (option && noteLane))
        tool = kArrowTool;
    else if (control)
        tool = kForcepsTool;
    TrackRecord* t = RowTrackRecord(row);
    return MapToolForLane(tool, row < gLaneRowCount ? PaneKind(row) : UInt8(kLaneNotes), t && (t->kind == 1 || t->kind == 3));
}

const SeqEvent* ProgramChangeDotAt(int row, Point p)
{
    if (row < 0 || row >= gLaneRowCount || DataLaneIndexOf(PaneKind(row)) != 4) return nullptr;
    const TrackRecord* t = RowTrackRecord(row);
    Handle h = t ? t->events.get() : nullptr;
    if (!h) return nullptr;
    const Rect lane = RowLaneRect(row);
    if (!PtInRect(p, &lane)) return nullptr;
    // The dots stand where the lane draws them: values over the lane below its 4-pixel margin.
    return HitProgramChangeDot(p, reinterpret_cast<const UInt8*>(*h), static_cast<UInt32>(GetHandleSize(h)), lane.top + 4,
                               lane.bottom, gEditorOriginTick, RightEdgeTick(),
                               [](SInt32 tick) { return static_cast<int>(TickToViewX(tick)); });
}

namespace {

void ToggleNoteSelection(int row, const NoteHit& hit)
{
    TrackRecord* t = RowTrackRecord(row);
    if (!t) return;
    SelectEditTrack(t->number);
    Handle events = gCurrentTrack ? gCurrentTrack->events.get() : nullptr;
    if (!events || hit.offset + sizeof(SeqEvent) > static_cast<size_t>(GetHandleSize(events))) return;
    auto* e = reinterpret_cast<SeqEvent*>(*events + hit.offset);
    if (std::memcmp(e, &hit.event, sizeof(SeqEvent)) != 0) return;
    // A note taken into the selection widens the time selection and key range to cover it.
    ClickSelectEvent(e, 3, false);
    StoreSelectionInSection();
    if (gEventSelectionChanged) gEventSelectionChanged();
    RefreshSongViews(false);
    RepaintSequenceWindow();
}

}  // namespace

void ArrowToolClick(int row, Point p)
{
    const Rect lane = RowLaneRect(row);
    // A press on the piano strip plays the key under it.
    if (!gInTimeStrip && p.h < lane.left - 2) {
        PianoStripClick(row, p);
        return;
    }
    const bool shift = KeyDown(VK_SHIFT), option = KeyDown(VK_MENU), command = KeyDown(VK_CONTROL);
    const bool noteLane = row < gLaneRowCount && PaneShowsNotes(row);
    if (!gInTimeStrip && row < gLaneRowCount && PaneKind(row) != kLaneAudio) {
        // A double click on a loop's marker changes that loop.
        static DWORD lastLoopMarkerClick = 0;
        TrackRecord* track = RowTrackRecord(row);
        if (const SInt32 loop = HitLoopMarker(track, lane, p); loop >= 0) {
            if (IsDoubleClick(&lastLoopMarkerClick) && SelectEditTrack(track->number)) {
                lastLoopMarkerClick = 0;
                LoopingOptionsDialog(false, static_cast<UInt32>(loop));
                RepaintSequenceWindow();
            }
            return;
        }
    }
    if (!gInTimeStrip && noteLane) {
        // A SysEx column lies over everything: the press makes that message the event edited
        // (the Event Editor goes to it), the one selected event.
        if (const LaneHit sysex = LaneEventHitTest(row, p, kHitSysEx); sysex.code == kLaneHitSysEx) {
            TrackRecord* t = RowTrackRecord(row);
            DeselectAllEventsInPanes();
            SelectEditTrack(t->number);
            Handle h = gCurrentTrack->events.get();
            if (h && sysex.offset + sizeof(SeqEvent) <= static_cast<UInt32>(GetHandleSize(h))) {
                reinterpret_cast<SeqEvent*>(*h + sysex.offset)->flags |= kEventSelected;
                SetEventCursorOffset(sysex.offset);
            }
            RefreshSongViews(false);
            RepaintSequenceWindow();
            return;
        }
        // Section-play bars lie over the notes.
        if (SubSectionClick(row, p, true) != kSubSectionNone) return;
        const NoteHit hit = NoteAtPoint(row, p);
        if (hit.hit && command && !shift && !option) {
            ToggleNoteSelection(row, hit);
            return;
        }
        // A second press on the same note within the double-click time edits it in the Note
        // Edit dialog.
        static struct {
            DWORD when = 0;
            UInt32 offset = 0;
            unsigned track = 0;
        } lastNotePress;
        if (hit.hit) {
            const TrackRecord* t = RowTrackRecord(row);
            const DWORD now = GetTickCount();
            const bool twice = t && lastNotePress.when && now - lastNotePress.when <= GetDoubleClickTime() &&
                               lastNotePress.offset == hit.offset && lastNotePress.track == t->number;
            lastNotePress = {twice ? 0u : now, hit.offset, t ? unsigned(t->number) : 0u};
            if (twice && !shift && !option && SelectEditTrack(t->number)) {
                SetEventCursorOffset(hit.offset);
                if (RunNoteEditDialog()) RepaintSequenceWindow();
                return;
            }
        }
        if (hit.hit) {
            if (shift && !option)
                ResizeNoteDrag(row, hit, p);
            else
                NoteDrag(row, hit, p, option && !shift);
            return;
        }
    }
    if (!gInTimeStrip && !noteLane) {
        if (const SeqEvent* change = ProgramChangeDotAt(row, p)) {
            const TrackRecord* t = RowTrackRecord(row);
            SelectEditTrack(t->number);
            SetEventCursorOffset(static_cast<UInt32>(reinterpret_cast<const UInt8*>(change) -
                                                     reinterpret_cast<const UInt8*>(*t->events.get())));
            if (RunProgramChangeDialog()) RepaintSequenceWindow();
            return;
        }
    }
    if (!gInTimeStrip && !noteLane && PaneKind(row) == kLaneAudio) {
        // A double click on the Audio lane opens the Region Edit dialog on the region there.
        static DWORD lastAudioLaneClick = 0;
        const TrackRecord* track = RowTrackRecord(row);
        if (IsDoubleClick(&lastAudioLaneClick) && track && SelectEditTrack(track->number) &&
            OpenRegionEditDialog(RegionFrameOfTick(PixelToTick(p.h), AudioBlockRate(GetActiveTrackAudioData())))) {
            lastAudioLaneClick = 0;
            RepaintSequenceWindow();
            return;
        }
        // At the closest zoom a press on a region edits the sample under it.
        if (track && (track->kind == 1 || track->kind == 3) && SampleEditClick(row, p)) {
            lastAudioLaneClick = 0;
            return;
        }
        // A region's edge is trimmed by its handle (stretched with Option on the right edge);
        // with the selection modifier the region moves.
        if (track && (track->kind == 1 || track->kind == 3) &&
            RegionDragClick(row, p, command && option, option && !command)) {
            lastAudioLaneClick = 0;
            return;
        }
    }
    const TimeRecord heldStart = gSelectionStart, heldEnd = gSelectionEnd;
    const UInt8 heldLow = gSelectionLowKey, heldHigh = gSelectionHighKey;
    const UInt16 heldRows = gSelectedLaneRows;
    const bool extend = shift && !option;
    // Option with Shift snaps the band to the grid, and so do the note editor's quantize modes
    // Absolute with Selection (3) and To Vertical Grids (4); the band also snaps once it has
    // been dragged above its pane.
    bool snap = (option && shift) || gNoteEditorQuantize == 3 || gNoteEditorQuantize == 4;
    auto tickAt = [&](int x) { return snap ? TickAtX(x) : PixelToTick(x); };
    const int anchorKey = noteLane ? PitchAtEditorRow(row, p.v) : 0;
    // On audio in sample frames the band is kept in frames.
    const bool samples = IsSampleSelection();
    const SInt64 anchorSamples = samples ? ClickSelectionSamples(PixelToPosition(p.h), extend) : 0;
    SInt32 anchor = samples ? SInt32(gSelectionStart.tick) : ClickSelection(tickAt(p.h), extend);
    if (gInTimeStrip || !noteLane) {
        gSelectionLowKey = 0;
        gSelectionHighKey = 127;
    } else if (!extend) {
        gSelectionLowKey = gSelectionHighKey = static_cast<UInt8>(anchorKey);
    } else if (gNoteLaneTool == kForcepsTool) {
        // Shift with the forceps moves the key range's nearer end: above it, the top; else the
        // bottom.
        if (anchorKey > heldHigh)
            gSelectionHighKey = static_cast<UInt8>(anchorKey);
        else
            gSelectionLowKey = static_cast<UInt8>(anchorKey);
    }
    // Unless Shift keeps them, the other rows leave the selection.
    if (!shift) gSelectedLaneRows = 0;
    SelectEventsInTimeSelection();
    RepaintSequenceWindow();
    SetCapture(gGraphicEditorWindow->window);
    Point last = p;
    // The wait before the next auto-scroll step, in ticks of 1/60 s: 20, then each half as long.
    DWORD outsideSince = 0, delayTicks = 20;
    bool moved = false;
    auto step = [&](Point now, bool scroll) {
        const bool outside = now.h < lane.left || now.h >= lane.right;
        if (outside && scroll) {
            // The first scroll step waits 20 ticks; each further one half as long.
            if (!outsideSince) outsideSince = GetTickCount();
            if (GetTickCount() - outsideSince >= delayTicks * 1000 / 60) {
                AutoScroll(now.h < lane.left);
                outsideSince = GetTickCount();
                delayTicks /= 2;
                last.h = -32768;
            }
        } else {
            outsideSince = 0;
            delayTicks = 20;
        }
        if (now.h != last.h || now.v != last.v) {
            moved = true;
            last = now;
            if (!snap && !gInTimeStrip && now.v < PaneTop(row)) {
                snap = true;
                anchor = TickAtX(TickToViewX(anchor));
            }
            const int x = std::clamp<int>(now.h, lane.left, lane.right - 1);
            if (samples)
                SetSelectionSamplesFromDrag(anchorSamples, PixelToPosition(x));
            else
                SetSelectionFromDrag(anchor, tickAt(x), shift);
            if (noteLane && !gInTimeStrip) {
                const int key = PitchAtEditorRow(row, std::clamp<int>(now.v, lane.top, lane.bottom - 1));
                gSelectionLowKey = static_cast<UInt8>(std::min(anchorKey, key));
                gSelectionHighKey = static_cast<UInt8>(std::max(anchorKey, key));
            } else if (!gInTimeStrip) {
                // Over a data lane the band takes in the rows it crosses, with their tracks.
                const int under = LaneRowAtY(now.v);
                if (under >= 0 && under != row && !(gSelectedLaneRows & (1u << under))) {
                    gSelectedLaneRows = static_cast<UInt16>(gSelectedLaneRows | (1u << row) | (1u << under));
                    if (static_cast<SInt8>(PaneRow(under)[kPaneSource]) == 0) TrackSetAdd(gTrackSelection, PaneRow(under)[kPaneTrack]);
                }
            }
            SelectEventsInTimeSelection();
            ShowReadoutAt(PixelToTick(x), noteLane && !gInTimeStrip ? PitchAtEditorRow(row, now.v) : 128);
            RepaintSequenceWindow();
        }
    };
    // With Switches > Scrubbing on, a drag over an audio lane plays the audio under the pointer
    // instead of drawing a band; the selection ends as a point where the scrub stopped.
    if (!gInTimeStrip && !noteLane && PaneKind(row) == kLaneAudio && CanScrubAudio()) {
        const float rate = AudioBlockRate(GetActiveTrackAudioData());
        auto frameAt = [&](Point at) {
            return RegionFrameOfTick(PixelToTick(std::clamp<int>(at.h, lane.left, lane.right - 1)), rate);
        };
        ScrubState scrub;
        BeginScrub(&scrub, frameAt(p), option);
        SInt32 shown = -1;
        while (ToolButtonStillDown()) {
            const Point now = SequenceMouse();
            if (now.h < lane.left || now.h >= lane.right) AutoScroll(now.h < lane.left);
            const SInt64 frame = frameAt(now);
            ScrubStep(&scrub, frame, TickCount(), KeyDown('S'));
            // The play cursor and the readout follow the pointer.
            const SInt32 tick = RegionTickOfFrame(frame, rate);
            if (tick != shown) {
                shown = tick;
                ShowReadoutAt(tick, 128);
                RepaintSequenceWindow();
                // A running transport moves its own cursor; stopped, the counter follows too.
                if (!gTransportRunning) LocatePlayPosition(tick);
            }
            Sleep(10);
        }
        ReleaseCapture();
        const SInt64 at = EndScrub(&scrub);
        SetTimeSelectionToPoint(RegionTickOfFrame(at, rate));
        LocatePlayPosition(SInt32(gSelectionStart.tick));
        StoreSelectionInSection();
        RefreshSongViews(false);
        RepaintSequenceWindow();
        return;
    }
    while (ToolButtonStillDown()) {
        step(SequenceMouse(), true);
        Sleep(10);
    }
    ReleaseCapture();
    step(SequenceMouse(), false);
    if (command && moved) {
        // Command merges the band with the selection held before the click, and the rows
        // selected before stay so.
        SetTimeSelection(std::min(SInt32(heldStart.tick), SInt32(gSelectionStart.tick)),
                         std::max(SInt32(heldEnd.tick), SInt32(gSelectionEnd.tick)));
        gSelectionLowKey = std::min(heldLow, gSelectionLowKey);
        gSelectionHighKey = std::max(heldHigh, gSelectionHighKey);
        gSelectedLaneRows = static_cast<UInt16>(gSelectedLaneRows | heldRows);
        SelectEventsInTimeSelection();
    } else if (!shift) {
        // The pane the band ended over becomes the current one.
        const int under = LaneRowAtY(SequenceMouse().v);
        if (under >= 0 && under != gCurrentLaneRow && under < gLaneRowCount) ActivateEditorPane(under);
    }
    if (!gTransportRunning) LocatePlayPosition(SInt32(gSelectionStart.tick));
    if (heldStart.tick != gSelectionStart.tick || heldEnd.tick != gSelectionEnd.tick) gLastManualLocate = TickCount();
    StoreSelectionInSection();
    RefreshSongViews(false);
    RepaintSequenceWindow();
}

namespace {

// The offset of the note of `key` that starts at `tick` on a track, -1 when there is none.
SInt32 NoteStartingAt(unsigned number, SInt32 tick, int key)
{
    const TrackRecord* t = GetTrackRecordByNumber(number);
    Handle h = t ? t->events.get() : nullptr;
    if (!h || !*h) return -1;
    const Size size = GetHandleSize(h);
    for (Size at = 0; at + static_cast<Size>(sizeof(SeqEvent)) <= size;) {
        const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
        const Size n = static_cast<Size>(EventSize(e));
        if (n <= 0 || at + n > size) break;
        if (SInt32(e->tick) > tick) break;
        if (SInt32(e->tick) == tick && (e->status & 0xF0) == 0x90 && (e->data[0] & 0x7F) == key) return static_cast<SInt32>(at);
        at += n;
    }
    return -1;
}

}  // namespace

void PencilToolClick(int row, Point p, bool velocityMode)
{
    TrackRecord* track = RowTrackRecord(row);
    const Rect lane = RowLaneRect(row);
    if (!track || p.h < lane.left) return;
    if (KeyDown(VK_SHIFT) || (track->kindFlags & kTrackFrozen)) {
        ArrowToolClick(row, p);
        return;
    }
    // Drum Bars paint on the lane's own grid, and each press in an expanded row sets the
    // velocity by its height.
    const bool drumBars = row < gLaneRowCount && PaneKind(row) == kLaneDrumBars && ShowsDrumRows(row);
    const bool paint = gNoteEditorQuantize != 0 || drumBars;
    const unsigned number = track->number;
    bool undoOpen = false, erased = false, inserted = false;
    SInt32 lastTick = 0;
    int lastKey = -1;
    DWORD lastInsert = GetTickCount();
    auto eraseHit = [&](const NoteHit& hit) {
        if (!undoOpen && !DoUndoableTrackEditWithSet(BeginDeleteUndo, SetOf(number))) return false;
        undoOpen = true;
        SelectEditTrack(number);
        std::vector<UInt8> body;
        if (!ReadEventBody(gCurrentTrack->events.get(), &body)) return false;
        if (hit.offset + EventSize(&hit.event) > body.size()) return false;
        body.erase(body.begin() + hit.offset, body.begin() + hit.offset + EventSize(&hit.event));
        NotifyTrackChangedWhilePlaying();
        WriteEventBody(gCurrentTrack, body);
        NotifyTrackEventsEdited();
        return true;
    };
    auto pass = [&](Point at) {
        SInt32 tick = TickAtX(at.h);
        if (drumBars) {
            const SInt32 grid = DrumBarGridLength();
            SInt32 bars = 0, into = 0;
            TicksToBarAndRemainder(PixelToTick(at.h), &bars, &into);
            tick = std::max<SInt32>(1, BarBeatTickToTicks(bars, 0, into / grid * grid));
        }
        const int key = PitchAtEditorRow(row, at.v);
        NoteHit hit = NoteAtPoint(row, at);
        if (hit.hit && !velocityMode && !(inserted && hit.event.tick == UInt32(lastTick) && hit.event.data[0] == lastKey)) {
            // The pencil on a note takes it away; on Drum Bars every bar at the place goes.
            bool any = false;
            for (int guard = 0; hit.hit && guard < 64 && eraseHit(hit); ++guard) {
                any = true;
                if (!drumBars) break;
                hit = NoteAtPoint(row, at);
            }
            if (!any) return false;
            DeselectAllEventsInPanes();
            erased = true;
            return true;
        }
        if (erased || velocityMode) return false;  // an erase drag stays an erase drag
        // The run fills the grid positions a fast paint stroke skipped (at least a tick a step).
        const SInt32 step = std::max<SInt32>(
            1, drumBars ? DrumBarGridLength() : paint ? static_cast<SInt32>(std::lround(EditGridLength())) : 1);
        SInt32 from = tick, to = tick;
        if (paint && lastTick > 0 && std::abs(tick - lastTick) > step) {
            from = tick > lastTick ? lastTick + step : tick;
            to = tick > lastTick ? tick : lastTick - step;
        }
        bool changed = false;
        for (SInt32 q = from; q <= to; q += step) {
            int rowVelocity = -1;
            if (drumBars && DrumBarVelocityAtY(row, at.v, &rowVelocity) && rowVelocity < 0) break;
            rowVelocity = rowVelocity >= 0 ? std::min(rowVelocity, 127) : -1;
            if (paint && key == 0 && ShowsDrumRows(row)) {
                // The row of key 0 writes no note: it sets how loud the tick is, every note there
                // keeping its distance below the loudest.
                if (!undoOpen && !DoUndoableTrackEditWithSet(BeginInsertUndo, SetOf(number))) return false;
                undoOpen = true;
                SelectEditTrack(number);
                Handle h = gCurrentTrack->events.get();
                const Size size = h ? GetHandleSize(h) : 0;
                int loudest = -1;
                std::vector<Size> at;
                for (Size o = 0; h && o + static_cast<Size>(sizeof(SeqEvent)) <= size;) {
                    const auto* e = reinterpret_cast<const SeqEvent*>(*h + o);
                    const Size n = static_cast<Size>(EventSize(e));
                    if (n <= 0 || o + n > size || SInt32(e->tick) > q) break;
                    if (SInt32(e->tick) == q && (e->status & 0xF0) == 0x90) {
                        loudest = std::max(loudest, e->data[1] & 0x7F);
                        at.push_back(o);
                    }
                    o += n;
                }
                for (Size o : at) {
                    auto* e = reinterpret_cast<SeqEvent*>(*h + o);
                    const int v = std::clamp(gDefaultVelocity + ((e->data[1] & 0x7F) - loudest), 0, 127);
                    if (v != (e->data[1] & 0x7F)) {
                        e->data[1] = static_cast<UInt8>((e->data[1] & 0x80) | v);
                        changed = true;
                    }
                }
                lastTick = q;
                lastKey = key;
                continue;
            }
            if (const SInt32 found = NoteStartingAt(number, q, key); found >= 0) {
                // A note of this key already starts here: a velocity bar's height becomes its
                // velocity, and held on it the pencil makes it louder after a second.
                SelectEditTrack(number);
                SeqEvent* e = reinterpret_cast<SeqEvent*>(*gCurrentTrack->events.get() + found);
                const DWORD held = (GetTickCount() - lastInsert) * 60 / 1000;
                int v = e->data[1] & 0x7F;
                if (rowVelocity >= 0)
                    v = rowVelocity;
                else if (held > 60 && key == lastKey && q == lastTick)
                    v = std::min<int>(127, v + std::max<int>(1, static_cast<int>(held - 60) / 16));
                if (v != (e->data[1] & 0x7F)) {
                    e->data[1] = static_cast<UInt8>((e->data[1] & 0x80) | v);
                    changed = true;
                }
                continue;
            }
            if (key == lastKey && q == lastTick) continue;
            // The note lasts the note duration times the legato percentage; none at all when
            // that comes to nothing.
            const SInt32 length = InsertedNoteLength();
            if (length <= 0) continue;
            if (!undoOpen && !DoUndoableTrackEditWithSet(BeginInsertUndo, SetOf(number))) return false;
            undoOpen = true;
            SelectEditTrack(number);
            const UInt8 channel = gCurrentTrack->midiChannel < 16 ? gCurrentTrack->midiChannel : 0;
            NotifyTrackChangedWhilePlaying();
            if (KeyDown(VK_CONTROL)) {
                // Ctrl puts down the chord of the pencil's chord pop-up on the key.
                const bool heard = key != lastKey;
                const SInt32 end = InsertPencilChord(q, key, [&](SInt32 at, int voice) -> SInt32 {
                    if (InsertNote(at, channel, static_cast<UInt8>(voice), gDefaultVelocity, static_cast<UInt32>(length)) != noErr)
                        return 0;
                    if (heard) SoundInsertedNote(channel, voice, length);
                    return at + length;
                });
                NotifyTrackEventsEdited();
                if (end <= 0) continue;
            } else {
                const UInt8 velocity = rowVelocity >= 0 ? static_cast<UInt8>(rowVelocity) : gDefaultVelocity;
                if (InsertNote(q, channel, static_cast<UInt8>(key), velocity, static_cast<UInt32>(length)) != noErr) return false;
                NotifyTrackEventsEdited();
                // A new key is heard as it is put down (a painted run on one key only once).
                if (key != lastKey) SoundInsertedNote(channel, key, length);
            }
            ExtendTrackLength(q + length);
            lastTick = q;
            lastKey = key;
            lastInsert = GetTickCount();
            inserted = changed = true;
            ShowDragReadout(q, key, q + length, -1);
        }
        return changed;
    };
    if (pass(p)) RepaintSequenceWindow();
    SetCapture(gGraphicEditorWindow->window);
    Point last = p;
    while (IsMouseStillDown()) {
        const Point now = SequenceMouse();
        if (paint && (now.h != last.h || now.v != last.v || inserted)) {
            last = now;
            if (PtInRect(now, &lane) && pass(now)) RepaintSequenceWindow();
        }
        Sleep(10);
    }
    ReleaseCapture();
    if (erased || inserted) {
        MarkDocumentDirty();
        RecalcSectionLength();
        RefreshSongViews(false);
    }
    RepaintSequenceWindow();
}

namespace {

// The steps entered while stopped, latest last, so that Backspace can take them back one by one:
// where each step stood, the notes it entered (none for a rest) and where the position went.
struct EnteredStep {
    unsigned track;
    SInt32 tick;
    std::vector<int> keys;
    SInt32 after;
};
std::vector<EnteredStep> gEnteredSteps;

void RememberStep(unsigned track, SInt32 tick, std::vector<int> keys, SInt32 after)
{
    // A position moved by anything else starts a new run of steps.
    if (!gEnteredSteps.empty() && gEnteredSteps.back().after != tick) gEnteredSteps.clear();
    if (gEnteredSteps.size() >= 256) gEnteredSteps.erase(gEnteredSteps.begin());
    gEnteredSteps.push_back({track, tick, std::move(keys), after});
}

// Step entry from the MIDI inputs: the keys held now (by note number), the chord being entered
// (its notes share one step, which advances when the last key is let go) and the fraction of a
// step that non-integer step lengths carry from step to step.
UInt8 gHeldKeys[128];
struct PendingChord {
    bool pending = false;
    unsigned track = 0;
    SInt32 tick = 0;
    std::vector<int> keys;
};
PendingChord gChord;
double gStepFraction = 0;
bool gStepEntryListening = false;

int HeldKeyCount()
{
    int n = 0;
    for (UInt8 k : gHeldKeys) n += k;
    return n;
}

}  // namespace

double StepLengthWithSwing(SInt32 tick, int swing)
{
    const double step = StepLengthTicks();
    if (swing == 0 || swing == 50 || step < 1) return step;
    // The distance to the next swung grid point.
    return SnapTickToGrid(static_cast<SInt32>(tick + step - 1), step, true, swing) - tick;
}

SInt32 StepEntryStripClick(int row, Point p, bool advance)
{
    TrackRecord* track = RowTrackRecord(row);
    if (!track || !PaneShowsNotes(row)) return 0;
    if (track->kindFlags & kTrackFrozen) {
        ShowDragReadout(-1, -1, -1, -1);
        return 0;
    }
    const int key = std::clamp(PitchAtEditorRow(row, p.v), 0, 127);
    const SInt32 playing = gTransportRunning ? SInt32(gPlayPosition.tick) : 0;
    const SInt32 tick = playing > 0 ? playing : SInt32(gSelectionStart.tick);
    const SInt32 length = InsertedNoteLength();
    if (tick <= 0 || length <= 0) return 0;
    const unsigned number = track->number;
    if (!DoUndoableTrackEditWithSet(BeginInsertUndo, SetOf(number))) return 0;
    SelectEditTrack(number);
    const UInt8 channel = gCurrentTrack->midiChannel < 16 ? gCurrentTrack->midiChannel : 0;
    NotifyTrackChangedWhilePlaying();
    if (InsertNote(tick, channel, static_cast<UInt8>(key), gDefaultVelocity, static_cast<UInt32>(length)) != noErr) return 0;
    NotifyTrackEventsEdited();
    ExtendTrackLength(tick + length);
    // The entered note sounds for its length.
    SoundInsertedNote(channel, key, length);
    // The next step follows this one (stopped: the selection start moves on).
    if (advance && playing <= 0) {
        SetTimeSelectionToPoint(tick + NoteLength());
        RememberStep(number, tick, {key}, SInt32(gSelectionStart.tick));
    }
    ShowDragReadout(tick, key, tick + length, -1);
    MarkDocumentDirty();
    RecalcSectionLength();
    StoreSelectionInSection();
    RefreshSongViews(false);
    RepaintSequenceWindow();
    return tick;
}

void StepEntryRest()
{
    const SInt32 from = std::max<SInt32>(1, SInt32(gSelectionStart.tick));
    SetTimeSelectionToPoint(from + NoteLength());
    RememberStep(gCurrentTrack ? gCurrentTrack->number : 0, from, {}, SInt32(gSelectionStart.tick));
    StoreSelectionInSection();
    RefreshSongViews(false);
    RepaintSequenceWindow();
}

UInt8 gStepEntryOptions = 0;

void PreviewStepNotes(SInt32 tick, SInt32 length)
{
    if (!gCurrentSection || length <= 0) return;
    const SeqEvent saved = gScratchEvent;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        Handle h = t && (t->playFlags & kTrackAudible) ? t->events.get() : nullptr;
        for (UInt32 at = 0; h && at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
            const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
            const UInt32 size = EventSize(e);
            if (e->tick == 0 || size == 0 || SInt32(e->tick) >= tick + length) break;
            if (SInt32(e->tick) >= tick && (e->status & 0xF0) == 0x90 && e->data[1] > 0) {
                gScratchEvent = *e;
                PlayAuditionNoteOnTrack(t, 0);
            }
            at += size;
        }
    }
    gScratchEvent = saved;
    // The note-off queue moves on by the step, so the notes that end within it stop.
    const SInt32 token = LockEngine(&gEngineLock, 1, 100000);
    if (token < 0) return;
    for (SInt32 n = 0; n < length; ++n) ServiceNoteOffQueue();
    UnlockEngine(&gEngineLock, token);
}

bool StepEntryBackspace()
{
    if (gEnteredSteps.empty() || gTransportRunning) return false;
    if (gStepEntryOptions & kStepPreviewActive) StopPreviewNotes();
    const EnteredStep step = gEnteredSteps.back();
    if (step.after != SInt32(gSelectionStart.tick) || SInt32(gSelectionEnd.tick) != step.after) {
        gEnteredSteps.clear();
        return false;
    }
    gEnteredSteps.pop_back();
    if (!step.keys.empty()) {
        TrackRecord* track = GetTrackRecordByNumber(step.track);
        if (!track || (track->kindFlags & kTrackFrozen)) return true;
        if (!DoUndoableTrackEditWithSet(BeginClearUndo, SetOf(step.track))) return true;
        SelectEditTrack(step.track);
        Handle h = gCurrentTrack->events.get();
        NotifyTrackChangedWhilePlaying();
        // Each of the step's notes: one entered at its tick with its key (the first such, should
        // the same key have been entered there twice).
        for (const int key : step.keys) {
            for (UInt32 at = 0; h && at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
                auto* e = reinterpret_cast<SeqEvent*>(*h + at);
                const UInt32 size = EventSize(e);
                if (e->tick == 0 || size == 0 || SInt32(e->tick) > step.tick) break;
                if (SInt32(e->tick) == step.tick && (e->status & 0xF0) == 0x90 && e->data[0] == key) {
                    DeleteEvent(e, h);
                    SetHandleSize(h, GetHandleSize(h) - static_cast<Size>(size));
                    break;
                }
                at += size;
            }
        }
        NotifyTrackEventsEdited();
        RecalcTrackLength(true);
        RecalcSectionLength();
        MarkDocumentDirty();
    }
    // The position goes back to where the step stood, for the next entry to take its place.
    SetTimeSelectionToPoint(step.tick);
    StoreSelectionInSection();
    RefreshSongViews(false);
    RepaintSequenceWindow();
    return true;
}

namespace {

// The position moves on from the chord just entered by one step (the swung step, with the
// fraction carried from the steps before).
void StepEntryAdvance()
{
    const double swung = StepLengthWithSwing(gChord.tick, StripSwing());
    if (gStepEntryOptions & kStepPreviewActive) PreviewStepNotes(gChord.tick, static_cast<SInt32>(swung));
    const double step = gStepFraction + swung;
    const SInt32 after = gChord.tick + static_cast<SInt32>(step);
    gStepFraction = step - std::floor(step);
    SetTimeSelectionToPoint(after);
    RememberStep(gChord.track, gChord.tick, gChord.keys, after);
    if (gGraphicEditorWindow && !IsTickInView(after)) ScrollToTick(after);
    if (SelectEditTrack(gChord.track)) DeselectAllEvents();
    StoreSelectionInSection();
    RefreshSongViews(false);
    RepaintSequenceWindow();
}

void FlushStepChord()
{
    if (!gChord.pending || HeldKeyCount() > 0) return;
    gChord.pending = false;
    StepEntryAdvance();
    gChord.keys.clear();
}

// A key played: its note goes to the selection start on the current row's track, with the
// played velocity; the notes of one chord make one undoable edit.
void EnterStepNote(int key, int velocity)
{
    const int row = std::min<int>(gCurrentLaneRow, std::max(0, gLaneRowCount - 1));
    TrackRecord* track = gLaneRowCount ? RowTrackRecord(row) : gCurrentTrack;
    if (!track || (gLaneRowCount && !PaneShowsNotes(row))) return;
    if (track->kindFlags & kTrackFrozen) {
        ShowDragReadout(-1, -1, -1, -1);
        return;
    }
    const unsigned number = track->number;
    const SInt32 tick = gChord.pending ? gChord.tick : std::max<SInt32>(1, SInt32(gSelectionStart.tick));
    const SInt32 length = static_cast<SInt32>(StepLengthWithSwing(tick, StripSwing()) * gLegatoPercent / 100);
    if (length <= 0) return;
    if (!gChord.pending) {
        if (!DoUndoableTrackEditWithSet(BeginInsertUndo, SetOf(number))) return;
        gChord = PendingChord{true, number, tick, {}};
    }
    SelectEditTrack(number);
    if (EnsureTrackEventList() != noErr) return;
    const UInt8 channel = gCurrentTrack->midiChannel < 16 ? gCurrentTrack->midiChannel : 0;
    NotifyTrackChangedWhilePlaying();
    if (InsertNote(tick, channel, static_cast<UInt8>(key), static_cast<UInt8>(std::clamp(velocity, 1, 127)),
                   static_cast<UInt32>(length)) != noErr)
        return;
    NotifyTrackEventsEdited();
    ExtendTrackLength(tick + length);
    gChord.keys.push_back(key);
    ShowDragReadout(tick, key, tick + length, -1);
    MarkDocumentDirty();
    RecalcSectionLength();
    RefreshSongViews(false);
    RepaintSequenceWindow();
}

}  // namespace

void StepEntryTakeInput()
{
    FlushStepChord();
    for (MidiInputPort* port = FirstInputPort(); port; port = port->next) {
        InputEvent e;
        while (port->ring.Read(&e)) {
            const UInt8 kind = e.status & 0xF0;
            const int key = e.data1 & 0x7F;
            if (kind == 0x90 && e.data2 > 0) {
                if (gHeldKeys[key] < 255) ++gHeldKeys[key];
                EnterStepNote(key, e.data2);
            } else if (kind == 0x80 || kind == 0x90) {
                if (gHeldKeys[key] > 0) --gHeldKeys[key];
                FlushStepChord();
            } else {
                FlushStepChord();
            }
        }
    }
}

void StepEntryIdle()
{
    const WindowRecord* front = FrontWindowRecord();
    const bool on = gNoteLaneTool == kStepEntryTool && !gTransportRunning && front && front->kind == kGraphicEditorKind;
    if (on != gStepEntryListening) {
        // Keys played before step entry began are not entered; a chord left open is done.
        gStepEntryListening = on;
        for (MidiInputPort* port = FirstInputPort(); port; port = port->next) {
            InputEvent e;
            while (port->ring.Read(&e)) {
            }
        }
        std::fill(std::begin(gHeldKeys), std::end(gHeldKeys), 0);
        if (!on && gChord.pending) {
            gChord.pending = false;
            gChord.keys.clear();
        }
    }
    if (on) StepEntryTakeInput();
}
