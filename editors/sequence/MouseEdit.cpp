/*
 * Finds the note under the pointer in a row and runs the drags that move, copy, lengthen or change
 * the velocity of notes. A drag reads the track's event list once, and each mouse step builds a
 * fresh body from that untouched original, so clamping and snapping do not add up from step to
 * step. Preview writes the trial body straight into the track. Commit then puts the original back
 * and applies the final body as one undoable edit. Notes are named by byte offsets into the
 * original, which hold only as long as a body has not been sorted.
 */
#include "editors/sequence/MouseEdit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/DragReadout.h"
#include "editors/sequence/DrumLane.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/NoteDuration.h"
#include "editors/sequence/RangeEngines.h"
#include "editors/sequence/SequenceWindow.h"
#include "midi/ArpPatterns.h"
#include "midi/keyboard/KeyboardWindow.h"
#include "platform/win32/Windows.h"
#include "shell/EditorPanes.h"
#include "shell/MenuCommands.h"
#include "shell/ModifierKeys.h"
#include "shell/PlatformUtilities.h"
#include "shell/SwitchesMenu.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/KeyByte.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

namespace {

// Pixels around the lane within which a note drag still counts as inside its row. The band also
// gives the pointer room to scroll the time axis just past the lane's left and right ends.
constexpr int kBoundsSlack = 8;

// The low four bits of the status are the MIDI channel, so a note on any channel matches.
bool IsNote(const SeqEvent* e) { return (e->status & 0xF0) == 0x90; }
// The offset must be the start of an event. The pointer goes stale as soon as the vector grows or
// is replaced.
const SeqEvent* At(const std::vector<UInt8>& b, size_t o) { return reinterpret_cast<const SeqEvent*>(b.data() + o); }
SeqEvent* At(std::vector<UInt8>& b, size_t o) { return reinterpret_cast<SeqEvent*>(b.data() + o); }

Rect Inflate(Rect r, int by)
{
    r.top = static_cast<SInt16>(r.top - by);
    r.left = static_cast<SInt16>(r.left - by);
    r.bottom = static_cast<SInt16>(r.bottom + by);
    r.right = static_cast<SInt16>(r.right + by);
    return r;
}

// Whether a gesture on this note means every selected note of the track.
bool MeansSelection(const SeqEvent& e)
{
    // Both tests are needed: a note that is flagged selected but lies outside the time selection
    // is edited on its own.
    return (e.flags & kEventSelected) && IsTimeInSelection(SInt32(e.tick));
}

// The notes a gesture changes: the clicked one, or the selected ones inside the time selection.
std::vector<size_t> GestureNotes(const std::vector<UInt8>& body, const NoteHit& hit)
{
    // Holds byte offsets into body, not indexes. They also fit a copy of body in which events are
    // changed in place or appended at the end, which is what the build lambdas rely on.
    std::vector<size_t> out;
    if (!MeansSelection(hit.event)) {
        if (hit.offset < body.size()) out.push_back(hit.offset);
        return out;
    }
    // Events differ in size, so the walk has to step by EventSize.
    for (size_t at = 0; at < body.size(); at += EventSize(At(body, at))) {
        const SeqEvent* e = At(body, at);
        if (IsNote(e) && IsEventSelectedEditable(e) && IsTimeInSelection(SInt32(e->tick))) out.push_back(at);
    }
    return out;
}

// Takes the body by value because sorting it moves events and would spoil the caller's offsets.
// The track's list is really overwritten here without an undo step, so a drag that previews must
// end in Commit.
void Preview(TrackRecord* track, std::vector<UInt8> body)
{
    SortEventBody(body);
    WriteEventBody(track, body);
    RepaintSequenceWindow();
}

// Ends a gesture: the list is put back as it was, and when the result differs it replaces it
// as one undoable edit of the track.
void Commit(TrackRecord* track, const std::vector<UInt8>& original, std::vector<UInt8> result, void (*begin)())
{
    // The original goes back before the undoable edit begins, so that the edit starts from the
    // list as it was before the previews. A result equal to the original ends here, with no undo
    // step; that is how NoteDrag cancels.
    WriteEventBody(track, original);
    if (result != original) {
        TrackSet set{};
        TrackSetAdd(set, track->number);
        set.first = set.last = track->number;
        SelectEditTrack(track->number);
        // When the edit is refused, the original written above simply stays in place.
        if (DoUndoableTrackEditWithSet(begin, set)) {
            SelectEditTrack(track->number);
            // Moved notes and appended copies may be out of tick order until now. Sorting waits
            // until after the comparison with the original, which goes byte by byte.
            SortEventBody(result);
            NotifyTrackChangedWhilePlaying();
            WriteEventBody(gCurrentTrack, result);
            NotifyTrackEventsEdited();
            // The latest note end, not the last note's end: a long early note can outlast later
            // ones. With notes at 100 for 900 ticks and at 500 for 100, it is 1000. The sum is
            // 64-bit and is cut back to the 32-bit tick range before it extends the track.
            SInt64 last = 0;
            for (size_t at = 0; at < result.size(); at += EventSize(At(result, at)))
                if (IsNote(At(result, at))) last = std::max<SInt64>(last, SInt64(At(result, at)->tick) + NoteDuration(At(result, at)));
            if (last > 0) ExtendTrackLength(static_cast<SInt32>(std::min<SInt64>(last, 0x7FFFFFFE)));
            MarkDocumentDirty();
        }
    }
    RepaintSequenceWindow();
}

// The notes of a drag let go over the Keyboard window make a pattern there: the time selection
// is their range when the selection was dragged, else the note's own span; a drum lane's notes
// make a fixed-note pattern.
void DropNotesOnKeyboardWindow(int row, const std::vector<UInt8>& body, const std::vector<size_t>& moving, const NoteHit& hit,
                               bool selection)
{
    std::vector<ArpSourceNote> notes;
    for (size_t at : moving) {
        const SeqEvent* e = At(body, at);
        notes.push_back(ArpSourceNote{SInt32(UInt32(e->tick)), e->data[0], e->data[1],
                                      static_cast<SInt32>(std::min<SInt64>(NoteDuration(e), 0x7FFFFFFF))});
    }
    if (notes.empty()) return;
    ArpNotesRange range;
    if (selection) {
        range.start = SInt32(gSelectionStart.tick);
        range.end = SInt32(gSelectionEnd.tick);
    } else {
        range.start = SInt32(hit.event.tick);
        // A note without length still gives a range of one tick, and the 64-bit sum keeps a late,
        // long note from overflowing.
        range.end = static_cast<SInt32>(std::min<SInt64>(SInt64(range.start) + std::max<SInt64>(1, NoteDuration(&hit.event)), 0x7FFFFFFF));
    }
    ConductorState state;
    // The bar length and the key are those in force where the range starts; later meter or key
    // changes inside it do not count.
    FindMeterAtTick(range.start, &state);
    range.ticksPerBar = static_cast<SInt32>(state.ticksPerBar);
    range.keyTonic = KeyByteTonic(KeyAtTick(range.start, &state));
    range.drums = IsDrumLaneKind(PaneKind(row));
    DropNotesOnKeyboard(std::move(notes), range);
}

// Commit takes a function without arguments, so these two wrap the task number.
void BeginDurationUndo() { BeginUndoTask(8); }
void BeginVelocityUndo() { BeginUndoTask(12); }

}  // namespace

Rect RowLaneRect(int row)
{
    // Without an open window the client rectangle stays empty, and the row's lane is worked out
    // from that.
    Rect client{0, 0, 0, 0};
    if (gGraphicEditorWindow && gGraphicEditorWindow->port) GetPortBounds(gGraphicEditorWindow->port, &client);
    return LaneRectOfRow(row, client);
}

TrackRecord* RowTrackRecord(int row)
{
    // Null for a row out of range; the gestures and NoteAtPoint test for null before they read the
    // track.
    if (row < 0 || row >= gLaneRowCount) return nullptr;
    return GetTrackRecordByNumber(PaneRow(row)[kPaneTrack]);
}

int PitchAtEditorRow(int row, int y)
{
    if (ShowsDrumRows(row)) return DrumKeyAtY(row, y);
    const Rect lane = RowLaneRect(row);
    // The y at which key offset 0 would fall, chosen so that the row's top key starts exactly at
    // the lane's top. NoteRectInRow uses the same origin, so hit testing and drawing agree.
    const int origin = lane.top - KeyOffsetY(TopKeyOfRow(row));
    // Keys go down the lane from the top key: the key whose band holds y.
    int key = 127;
    // Stops at the first key whose top edge is below y and keeps the one before it. A y above key
    // 127 gives 127, and one below the lowest band gives 0.
    for (int k = 127; k >= 0; --k) {
        if (origin + KeyOffsetY(k) > y) break;
        key = k;
    }
    return std::clamp(key, 0, 127);
}

Rect NoteRectInRow(int row, const SeqEvent* e)
{
    if (ShowsDrumRows(row)) return DrumStrikeRectInRow(row, e);
    const Rect lane = RowLaneRect(row);
    const int origin = lane.top - KeyOffsetY(TopKeyOfRow(row));
    const SInt32 tick = SInt32(e->tick);
    // The duration is cut so that the end cannot pass the largest 32-bit tick.
    const SInt32 end = tick + static_cast<SInt32>(std::min<UInt32>(NoteDuration(e), 0x7FFFFFFF - tick));
    const int left = TickToViewX(tick);
    int right = TickToViewX(end);
    // Very short notes, or notes at a far zoom, keep two pixels of width so they can still be seen
    // and hit.
    if (right - left < 2) right = left + 2;
    const int top = origin + KeyOffsetY(e->data[0] & 0x7F);
    return Rect{static_cast<SInt16>(top), static_cast<SInt16>(left), static_cast<SInt16>(top + gKeyLayout.keyHeight),
                static_cast<SInt16>(right)};
}

// Returns a copy of the event with its offset, so the caller keeps the note's values from the
// press even while previews rewrite the list. A row without a track or notes, an unreadable list
// or a point outside the lane gives hit = false.
NoteHit NoteAtPoint(int row, Point p)
{
    NoteHit hit;
    TrackRecord* t = RowTrackRecord(row);
    if (!t || !PaneShowsNotes(row)) return hit;
    std::vector<UInt8> body;
    if (!ReadEventBody(t->events.get(), &body)) return hit;
    const Rect lane = RowLaneRect(row);
    if (!PtInRect(p, &lane)) return hit;
    bool selectedHit = false;
    for (size_t at = 0; at < body.size(); at += EventSize(At(body, at))) {
        const SeqEvent* e = At(body, at);
        if (!IsNote(e)) continue;
        const Rect r = NoteRectInRow(row, e);
        // Relies on the list being in tick order: once a note starts right of the pointer, the
        // later ones do too.
        if (r.left > p.h) break;
        // Selected notes are drawn over the others.
        const bool selected = (e->flags & kEventSelected) != 0;
        // A later note replaces an earlier one, except that an unselected note never replaces a
        // selected one.
        if (PtInRect(p, &r) && (selected || !selectedHit)) {
            hit.hit = true;
            hit.offset = static_cast<UInt32>(at);
            std::memcpy(&hit.event, e, sizeof(SeqEvent));
            selectedHit = selectedHit || selected;
        }
    }
    return hit;
}

// Works on the tick's distance from the start of its bar, so the grid starts anew at each bar
// line. With a grid of 240, a place 370 ticks into the bar goes to 240 rounded down, or to 480
// rounded to the nearest.
SInt32 SnapTickToGrid(SInt32 tick, double grid, bool round, int swing)
{
    SInt32 bars = 0, into = 0;
    TicksToBarAndRemainder(tick, &bars, &into);
    if (grid <= 0) return tick;
    double n = into / grid;
    n = round ? std::floor(n + 0.5) : std::floor(n);
    float position = static_cast<float>(n * grid);
    // Moves the odd grid points only. With grid 240 and swing 60 the shift is 2 x 60 x 240 x 0.01
    // - 240 = 48, so the point at 240 lands on 288; swing 50 would give a shift of 0.
    if (static_cast<SInt64>(n) % 2 != 0 && swing != 50)
        position += static_cast<float>(2.0 * swing * grid * 0.01 - grid);
    return BarBeatTickToTicks(bars, 0, static_cast<SInt32>(position));
}

SInt32 SnapTick(SInt32 tick, int mode, double grid, bool round)
{
    // A grid of 0 asks for the editor's own grid. If that is not positive either, the tick passes
    // unsnapped, but still no lower than 1, the smallest tick this editor hands out.
    if (grid == 0) grid = EditGridLength();
    if (mode == 0 || grid <= 0) return std::max<SInt32>(1, tick);
    // Triplet grids and grids of a quarter note or more are never swung; this editor keeps
    // straight grids (no groove swing is chosen here).
    return std::max<SInt32>(1, SnapTickToGrid(std::max<SInt32>(1, tick), grid, round, 50));
}

SInt32 TickAtX(int x) { return SnapTick(PixelToTick(x), gNoteEditorQuantize, 0, true); }

SInt32 NoteLength() { return std::max<SInt32>(1, static_cast<SInt32>(std::lround(StepLengthTicks()))); }

// Multiplied in 64 bits before dividing, and the fraction is dropped: 240 ticks at 95 percent give
// 228.
SInt32 InsertedNoteLength() { return static_cast<SInt32>(SInt64(NoteLength()) * gLegatoPercent / 100); }

Point SequenceMouse()
{
    POINT p{0, 0};
    GetCursorPos(&p);
    if (gGraphicEditorWindow && gGraphicEditorWindow->window) ScreenToClient(gGraphicEditorWindow->window, &p);
    // Point takes the vertical coordinate first, so y comes before x.
    return Point{static_cast<SInt16>(p.y), static_cast<SInt16>(p.x)};
}

void RepaintSequenceWindow()
{
    if (!gGraphicEditorWindow || !gGraphicEditorWindow->window) return;
    // FALSE leaves the background unerased, which avoids a flash at each step; UpdateWindow then
    // paints at once instead of waiting for the message loop.
    InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
    UpdateWindow(gGraphicEditorWindow->window);
}

DragAxis ChooseDragAxis(int dx, int dy, int pixels)
{
    const int across = std::abs(dx), upDown = std::abs(dy);
    // The longer of the two distances decides. With pixels = 4, a move of (3, 3) is still
    // undecided, (4, 4) means time and (3, -5) means pitch.
    if (std::max(across, upDown) < pixels) return DragAxis::kNone;
    return across >= upDown ? DragAxis::kTime : DragAxis::kPitch;
}

void NoteDrag(int row, const NoteHit& hit, Point down, bool copy)
{
    TrackRecord* track = RowTrackRecord(row);
    std::vector<UInt8> original;
    if (!track || !ReadEventBody(track->events.get(), &original)) return;
    const std::vector<size_t> moving = GestureNotes(original, hit);
    const bool selection = MeansSelection(hit.event);
    const Rect bounds = Inflate(RowLaneRect(row), kBoundsSlack);
    const SInt32 tick0 = SInt32(hit.event.tick);
    const int key0 = hit.event.data[0];
    // How far right of the note's start it was grabbed. Taking this off the pointer's x keeps the
    // note from jumping to the pointer.
    const int grabX = down.h - TickToViewX(tick0);
    const int downKey = PitchAtEditorRow(row, down.v);
    SInt32 dt = 0;
    int dk = 0;
    bool inside = true;
    // Switches > Constrain Note Dragging: the drag keeps the first direction it takes; Shift
    // at the press frees it.
    const bool constrained = ConstrainNoteDragging() && !IsShiftKeyDown();
    DragAxis axis = DragAxis::kNone;
    // Builds the body for a shift of t ticks and k keys, always from the original. When copying,
    // the notes at the known offsets are the ones that move, while unselected duplicates stay at
    // the old place. The duplicates are collected apart and appended last, so the offsets in
    // moving stay valid throughout the loop.
    auto build = [&](SInt32 t, int k) {
        std::vector<UInt8> body = original;
        std::vector<UInt8> copies;
        for (size_t at : moving) {
            SeqEvent* e = At(body, at);
            if (copy) {
                const auto* p = reinterpret_cast<const UInt8*>(e);
                const size_t c = copies.size();
                copies.insert(copies.end(), p, p + EventSize(e));
                At(copies, c)->flags &= static_cast<UInt8>(~kEventSelected);
            }
            e->tick = static_cast<UInt32>(std::max<SInt64>(1, SInt64(e->tick) + t));
            e->data[0] = static_cast<UInt8>(std::clamp(e->data[0] + k, 0, 127));
        }
        body.insert(body.end(), copies.begin(), copies.end());
        return body;
    };
    ShowDragReadout(tick0, key0, 0, -1);
    SetCapture(gGraphicEditorWindow->window);
    DWORD nextScroll = 0;
    // One poll of the pointer. Outside the bounds the last shift is remembered but the original
    // list is shown; coming back inside shows the moved notes again.
    auto step = [&](Point p) {
        const bool nowInside = PtInRect(p, &bounds);
        SInt32 t = dt;
        int k = dk;
        if (nowInside) {
            // The pointer at the row's ends scrolls the time axis.
            const Rect lane = RowLaneRect(row);
            if ((p.h < lane.left || p.h >= lane.right) && GetTickCount() >= nextScroll) {
                ScrollLanesHorizontally(p.h < lane.left ? SB_LINELEFT : SB_LINERIGHT);
                // At most one scroll every 150 ms. The pointer's tick is worked out after the
                // scroll, so a pointer held still at the edge keeps carrying the notes along.
                nextScroll = GetTickCount() + 150;
            }
            // The clicked note's new start is what snaps, and the other notes shift by the same
            // amount. A selection therefore keeps its inner timing even when its notes are off the
            // grid.
            t = SnapTick(PixelToTick(p.h - grabX), gNoteEditorQuantize, 0, true) - tick0;
            // The shift is the number of keys between the bands at the press and now: key 60
            // pressed and the pointer now on 64 gives 4. The clamp keeps the clicked note within
            // 0..127.
            k = std::clamp(key0 + PitchAtEditorRow(row, p.v) - downKey, 0, 127) - key0;
            if (constrained) {
                if (axis == DragAxis::kNone) axis = ChooseDragAxis(p.h - down.h, p.v - down.v, kConstrainPixels);
                // Until a direction is chosen both tests hold, so t and k are both 0 and the note
                // stays put.
                if (axis != DragAxis::kTime) t = 0;
                if (axis != DragAxis::kPitch) k = 0;
            }
        }
        const bool rowHilite = ShowsDrumRows(row) && HighlightDrumRow(row, p.v);
        // The loop polls about every 10 ms, so the list is rebuilt and repainted only when
        // something changed.
        if (nowInside != inside || t != dt || k != dk || rowHilite) {
            inside = nowInside;
            dt = t;
            dk = k;
            Preview(track, inside ? build(dt, dk) : original);
            ShowDragReadout(tick0 + dt, key0 + dk, 0, -1);
        }
    };
    while (IsMouseStillDown()) {
        step(SequenceMouse());
        Sleep(10);
    }
    ReleaseCapture();
    // Where the button came up counts, also when the loop saw no movement before it.
    const Point end = SequenceMouse();
    step(end);
    gHighlightedDrumRow = -1;
    // Let go over the Keyboard window (which may lie over the lane), the notes stay and make a
    // pattern there.
    POINT screen{0, 0};
    GetCursorPos(&screen);
    const bool ontoKeyboard = IsOverKeyboardWindow(screen);
    if (ontoKeyboard || !PtInRect(end, &bounds)) {
        // Passing the original as the result puts the list back without making an undo step.
        Commit(track, original, original, BeginDragUndo);
        if (ontoKeyboard) DropNotesOnKeyboardWindow(row, original, moving, hit, selection);
        return;
    }
    // Built again from the final shift, since the previewed body was sorted in a copy and not
    // kept.
    Commit(track, original, build(dt, dk), BeginDragUndo);
    // The time selection follows the moved notes. Otherwise they could fall outside it, and the
    // next press on one of them would no longer mean the whole selection.
    if (selection && !copy && dt != 0)
        SetTimeSelection(std::max<SInt32>(1, SInt32(gSelectionStart.tick) + dt), std::max<SInt32>(1, SInt32(gSelectionEnd.tick) + dt));
    // A key range of 0..127 means all keys and stays as it is; a narrower one moves along, so
    // 60..72 raised by 3 becomes 63..75.
    if (selection && dk != 0 && !(gSelectionLowKey == 0 && gSelectionHighKey == 127)) {
        gSelectionLowKey = static_cast<UInt8>(std::clamp(gSelectionLowKey + dk, 0, 127));
        gSelectionHighKey = static_cast<UInt8>(std::clamp(gSelectionHighKey + dk, 0, 127));
    }
    RepaintSequenceWindow();
}

// Drags the note's right end. The change in the clicked note's length is added to each note of the
// gesture, so different lengths stay different instead of becoming equal.
void ResizeNoteDrag(int row, const NoteHit& hit, Point down)
{
    TrackRecord* track = RowTrackRecord(row);
    std::vector<UInt8> original;
    if (!track || !ReadEventBody(track->events.get(), &original)) return;
    const std::vector<size_t> notes = GestureNotes(original, hit);
    const SInt32 tick0 = SInt32(hit.event.tick);
    const SInt64 length0 = NoteDuration(&hit.event);
    const int grabX = down.h - NoteRectInRow(row, &hit.event).right;
    SInt64 delta = 0;
    auto build = [&](SInt64 d) {
        std::vector<UInt8> body = original;
        for (size_t at : notes) {
            SeqEvent* e = At(body, at);
            // Lengths are 24-bit: the whole length changes, kept within 1..0xFFFFFF.
            WriteNoteDuration(e, SInt64(NoteDuration(e)) + d);
        }
        return body;
    };
    ShowDragReadout(tick0, hit.event.data[0], tick0 + static_cast<SInt32>(length0), -1);
    SetCapture(gGraphicEditorWindow->window);
    auto step = [&](Point p) {
        const SInt32 end = SnapTick(PixelToTick(p.h - grabX), gNoteEditorQuantize, 0, true);
        // The change against the length at the press, with the clicked note kept at least one tick
        // long. For a start of 480, a length of 240 and an end dragged to 960, it is 480 - 240 =
        // 240.
        const SInt64 d = std::max<SInt64>(1, SInt64(end) - tick0) - length0;
        if (d != delta) {
            delta = d;
            Preview(track, build(delta));
            ShowDragReadout(tick0, hit.event.data[0], static_cast<SInt32>(tick0 + std::max<SInt64>(1, length0 + delta)), -1);
        }
    };
    while (IsMouseStillDown()) {
        step(SequenceMouse());
        Sleep(10);
    }
    ReleaseCapture();
    step(SequenceMouse());
    Commit(track, original, build(delta), BeginDurationUndo);
}

// Four velocity steps for each pixel, up being louder. The lane's bottom cancels out of the
// difference, so 10 pixels up adds 40 wherever the press was.
void VelocityDrag(int row, const NoteHit& hit, Point down)
{
    TrackRecord* track = RowTrackRecord(row);
    std::vector<UInt8> original;
    if (!track || !ReadEventBody(track->events.get(), &original)) return;
    const std::vector<size_t> notes = GestureNotes(original, hit);
    const int reference = RowLaneRect(row).bottom;
    const int atDown = 4 * (reference - down.v);
    int delta = 0;
    // Each note is clamped from its original velocity, so notes that hit 0 or 127 get their
    // differences back when the pointer returns.
    auto build = [&](int d) {
        std::vector<UInt8> body = original;
        for (size_t at : notes) {
            SeqEvent* e = At(body, at);
            // The velocity byte keeps its top bit.
            e->data[1] = static_cast<UInt8>((e->data[1] & 0x80) | std::clamp((e->data[1] & 0x7F) + d, 0, 127));
        }
        return body;
    };
    SetCapture(gGraphicEditorWindow->window);
    auto step = [&](Point p) {
        const int d = 4 * (reference - p.v) - atDown;
        if (d != delta) {
            delta = d;
            Preview(track, build(delta));
            ShowDragReadout(SInt32(hit.event.tick), hit.event.data[0], 0,
                            std::clamp((hit.event.data[1] & 0x7F) + delta, 0, 127));
        }
    };
    while (IsMouseStillDown()) {
        step(SequenceMouse());
        Sleep(10);
    }
    ReleaseCapture();
    step(SequenceMouse());
    Commit(track, original, build(delta), BeginVelocityUndo);
}
