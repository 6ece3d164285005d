/*
 * Moves a bar line by warping the music around it. A press is matched to a bar line, the drag
 * changes only a feedback tick and the readout, and the release applies the move to all tracks and
 * then the conductor. Events and conductor entries go through the same piecewise linear tick map,
 * so they stay aligned with each other. A BarLineMove carries the four ticks through all steps,
 * and the map needs its target strictly between the outer lines.
 */
#include "editors/sequence/BarMove.h"

#include <algorithm>
#include <cmath>

#include "editors/conductor/ConductorDialogs.h"
#include "editors/sequence/DragReadout.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/NoteDuration.h"
#include "editors/sequence/RangeEngines.h"
#include "editors/sequence/SongRefresh.h"
#include "editors/sequence/Tools.h"
#include "midi/Engine.h"
#include "midi/Transport.h"
#include "platform/win32/Windows.h"
#include "shell/EditorPanes.h"
#include "shell/MenuCommands.h"
#include "shell/PlatformUtilities.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

SInt32 gBarMoveFeedbackTick = 0;

namespace {

// Never below 1, so a target kept this far inside the outer bar lines leaves both halves a nonzero
// width to divide by.
SInt32 Margin() { return std::max<SInt32>(1, gPPQ / 16); }

bool HasLength(const SeqEvent* e)
{
    const UInt8 kind = e->status & 0xF0;
    return kind == 0x90 || kind == 0x50;
}

UInt16 ClampTempo(double tempo)
{
    return static_cast<UInt16>(std::clamp<double>(std::floor(tempo + 0.5), kMinTempo, kMaxTempo));
}

// The lookup leaves its answer in the shared gConductorState, so the tempo is copied out before
// another lookup replaces it.
UInt32 TempoAt(SInt32 tick)
{
    GetConductorStateAt(tick);
    return gConductorState.tempo;
}

void BeginScaleTimeUndo() { BeginUndoTask(10); }

}  // namespace

// With a PPQ of 480 the margin is 30: in a bar of 1920 ticks, 29 ticks in takes this bar's line,
// 1891 ticks in takes the next one, and 30 to 1890 take none. The move is filled in before the
// last check, so it is only meaningful when the result is true.
bool BarLineNearTick(SInt32 tick, BarLineMove* move)
{
    SInt32 bars = 0, into = 0;
    TicksToBarAndRemainder(std::max<SInt32>(1, tick), &bars, &into);
    const SInt32 start = BarToTicks(bars), next = BarToTicks(bars + 1);
    const SInt32 t = Margin();
    SInt32 bar;
    if (into < t)
        bar = bars;
    else if (into > next - start - t)
        bar = bars + 1;
    else
        return false;
    // Bar 0 has no bar before it to stretch.
    if (bar < 1) return false;
    move->before = BarToTicks(bar - 1);
    move->line = BarToTicks(bar);
    move->after = BarToTicks(bar + 1);
    move->target = move->line;
    return move->before < move->line && move->line < move->after;
}

SInt32 ClampBarMoveTarget(const BarLineMove& move, SInt32 target)
{
    const SInt32 t = Margin();
    // Two bars this narrow leave no room between the margins, and std::clamp needs its lower bound
    // not above its upper one.
    if (move.after - move.before <= 2 * t) return move.line;
    return std::clamp(target, move.before + t, move.after - t);
}

SInt32 BarMoveMapTick(const BarLineMove& m, SInt32 tick)
{
    if (tick <= m.before || tick >= m.after || m.target <= m.before || m.target >= m.after) return tick;
    if (tick < m.target)
        return m.before + static_cast<SInt32>(std::llround(double(tick - m.before) * (m.line - m.before) / (m.target - m.before)));
    return m.line + static_cast<SInt32>(std::llround(double(tick - m.target) * (m.after - m.line) / (m.after - m.target)));
}

void RescaleEventsForBarMove(std::vector<UInt8>& body, const BarLineMove& m)
{
    for (size_t at = 0; at < body.size();) {
        auto* e = reinterpret_cast<SeqEvent*>(body.data() + at);
        const UInt32 size = EventSize(e);
        // An event without a size or running past the body ends the walk; the bytes from there on
        // keep their values.
        if (size == 0 || at + size > body.size()) break;
        const SInt32 tick = SInt32(e->tick);
        const SInt32 moved = BarMoveMapTick(m, tick);
        if (HasLength(e)) {
            // Start and end are mapped separately because a note across the target has a part in
            // each half. In the example above, a note at 2161 lasting 480 runs from 1729 to 2241
            // and so lasts 512.
            const SInt64 end = SInt64(tick) + NoteDuration(e);
            // An end too large for a 32-bit tick lies past the bars and is kept instead of being
            // narrowed.
            const SInt64 movedEnd = end > 0x7FFFFFFE ? end : BarMoveMapTick(m, static_cast<SInt32>(end));
            WriteNoteDuration(e, movedEnd - moved);
        }
        // Tick 0 marks the end of an event list, so no event may land on it.
        e->tick = static_cast<UInt32>(std::max<SInt32>(1, moved));
        at += size;
    }
    SortEventBody(body);
}

OSErr RescaleConductorForBarMove(const BarLineMove& m)
{
    if (!gCurrentSection || m.target <= m.before || m.target >= m.after || m.target == m.line) return noErr;
    // Each half plays in its old real time: its ticks scale by s, its tempo by s as well.
    const double first = double(m.line - m.before) / (m.target - m.before);
    const double second = double(m.after - m.line) / (m.after - m.target);
    // All three tempos are read before the loop, which changes the entries they come from.
    const UInt32 atBefore = TempoAt(m.before), atTarget = TempoAt(m.target), atAfter = TempoAt(m.after);
    if (gCurrentSection->conductor.get()) {
        ConductorEntry* end = GetConductorListEnd(gCurrentSection);
        for (ConductorEntry* p = GetConductorList(); p && p < end && !IsEndEntry(p); ++p) {
            const SInt32 tick = SInt32(p->tick);
            if (p->type == kConductorMeter || tick < m.before || tick >= m.after) continue;
            // The half is chosen by the entry's old tick, so this comes before the tick is
            // rewritten. With the example's factors 0.8 and 1.333, a tempo value of 1200 becomes
            // 960 before the target and 1600 after it.
            if (p->type == kConductorTempo) p->value = ClampTempo(UInt16(p->value) * (tick < m.target ? first : second));
            if (tick > m.before) p->tick = BarMoveMapTick(m, tick);
        }
        // Meters stayed while their neighbours moved, so the order by tick may have changed.
        SortConductorList();
    }
    OSErr err = SetTempoAt(ClampTempo(atBefore * first), m.before);
    if (err == noErr) err = SetTempoAt(ClampTempo(atTarget * second), m.line);
    // The old tempo is set again at the outer line; otherwise the second half's scaled tempo would
    // carry on into the following bars.
    if (err == noErr) err = SetTempoAt(static_cast<UInt16>(atAfter), m.after);
    return err;
}

OSErr ApplyBarLineMove(const BarLineMove& m)
{
    if (m.target == m.line || m.target <= m.before || m.target >= m.after) return noErr;
    // The number is kept because the loop below works through gCurrentTrack; the selection is put
    // back from it afterwards.
    const UInt32 current = gCurrentTrack ? gCurrentTrack->number : 0;
    // Every track and the tempo map change at once: the engine must not be playing them.
    if (gTransportRunning) StopTransport();
    const OSErr undo = DoUndoableEditAllTracks(BeginScaleTimeUndo);
    // Without an undo state nothing is changed.
    if (undo != noErr) return undo;
    TrackSet all{};
    TrackSetFill(all);
    OSErr result = noErr;
    ForEachEditTrack(all, [&](unsigned) {
        std::vector<UInt8> body;
        if (!gCurrentTrack->events.get() || !ReadEventBody(gCurrentTrack->events.get(), &body) || body.empty()) return;
        const std::vector<UInt8> before = body;
        RescaleEventsForBarMove(body, m);
        // Tracks with nothing between the two outer lines come out identical and are neither
        // written nor notified.
        if (body == before) return;
        NotifyTrackChangedWhilePlaying();
        // A failed write doesn't stop the other tracks; the first error is the one given back.
        if (const OSErr err = WriteEventBody(gCurrentTrack, body); err != noErr && result == noErr) result = err;
        NotifyTrackEventsEdited();
    });
    SelectEditTrack(current);
    if (const OSErr err = RescaleConductorForBarMove(m); err != noErr && result == noErr) result = err;
    RecalcSectionLength();
    RefreshAfterConductorChange(m.before);
    return result;
}

void BarMoveToolClick(int row, Point p)
{
    const Rect lane = RowLaneRect(row);
    BarLineMove move;
    // The bar line is only looked up for presses in the lane or up to 2 pixels left of it, and
    // everything else becomes an arrow click.
    if (p.h < lane.left - 2 || !BarLineNearTick(PixelToTick(p.h), &move)) {
        ArrowToolClick(row, p);
        return;
    }
    Rect client{0, 0, 0, 0};
    GetPortBounds(gGraphicEditorWindow->port, &client);
    // With the mouse captured, the drag goes on when the pointer leaves the window.
    SetCapture(gGraphicEditorWindow->window);
    gBarMoveFeedbackTick = move.line;
    ShowDragReadout(move.line, 128, 0, -1);
    RepaintSequenceWindow();
    SInt32 shown = move.line;
    auto step = [&](Point now) {
        // Clamping follows snapping, so a grid position too close to an outer line cannot be
        // taken; the target may then lie off the grid.
        const SInt32 target = ClampBarMoveTarget(move, SnapTick(PixelToTick(now.h), gNoteEditorQuantize, 0, true));
        if (target != shown) {
            shown = target;
            gBarMoveFeedbackTick = target;
            RepaintSequenceWindow();
            ShowDragReadout(target, 128, 0, -1);
        }
    };
    while (IsMouseStillDown()) {
        step(SequenceMouse());
        // The rest of the program keeps its timers while the line is held.
        MSG m;
        if (PeekMessageA(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) DispatchMessageA(&m);
        Sleep(10);
    }
    ReleaseCapture();
    const Point end = SequenceMouse();
    // The pointer may have moved since the last poll, so the release point gets its own step and
    // decides the target.
    step(end);
    // Cleared before the final repaint so that the dragged line disappears even when no move is
    // made.
    gBarMoveFeedbackTick = 0;
    // Released outside the window's lanes: no move.
    const bool inside = end.h >= lane.left && end.h < client.right && end.v >= 0 && end.v < client.bottom;
    if (inside && shown != move.line) {
        move.target = shown;
        ApplyBarLineMove(move);
        FinishEditCommand();
    }
    RepaintSequenceWindow();
}
