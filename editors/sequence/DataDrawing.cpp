/*
 * Turns a mouse drag over a data lane into stored events, tempo entries or automation.
 * DataLaneClick finds the row under the press and loads what the lane holds as one value per pixel
 * column; a DataStroke or a quarter-ellipse arc then reshapes those columns while the button is
 * down, and ShowStroke paints each state. On release WriteDrawnData hands the touched column range
 * to the writer for that lane, which edits the stored data there. An undo snapshot has to succeed
 * before anything is written. Columns without data hold kNoValue, and the column-to-tick
 * conversions depend on gLaneLeft, set once per press.
 */
#include "editors/sequence/DataDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "editors/conductor/ConductorDialogs.h"
#include "editors/edit_services.h"
#include "editors/sequence/AutomationLanes.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/DragReadout.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/EfxLanes.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/Tools.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/ColorSchemes.h"
#include "shell/ErrorReporter.h"
#include "shell/EditorPanes.h"
#include "shell/PlatformUtilities.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

namespace {

// Window x of the pressed lane's left edge. The writers take plain function pointers, which cannot
// carry it, so DataLaneClick sets it before any column is converted.
SInt32 gLaneLeft = 0;

// Tick 0 ends the walks over a track's event list, so an event stored there would hide everything
// behind it; the result is therefore at least 1.
SInt32 ColumnTick(int column) { return std::max<SInt32>(1, PixelToTick(gLaneLeft + column)); }
int TickColumn(SInt32 tick) { return TickToViewX(tick) - gLaneLeft; }

// The controller number sits at a byte offset in the row's record; copying its two bytes makes no
// demand on alignment.
SInt16 RowControllerOf(int row)
{
    SInt16 v;
    std::memcpy(&v, PaneRow(row) + kPaneController, 2);
    return v;
}

// Gives the MIDI status nibble for a lane index. WriteDrawnData sends velocity (2) to its own
// writer, so of its calls the one that reaches the default is index 5, key pressure.
UInt8 KindOfIndex(int index)
{
    switch (index) {
    case 0: return 0xE0;
    case 1: return 0xB0;
    case 3: return 0xD0;
    case 4: return 0xC0;
    default: return 0xA0;
    }
}

// Orders the two ends and cuts them to the array. A range wholly outside, or an empty array, comes
// out with first above last, which is what the writers test before they touch anything: -3..-1
// becomes 0..-1.
void Clamp(int* first, int* last, size_t size)
{
    if (*first > *last) std::swap(*first, *last);
    *first = std::max(0, *first);
    *last = std::min<int>(*last, static_cast<int>(size) - 1);
}

}  // namespace

// Writes the straight line between two points into the columns, both ends included, in integer
// arithmetic. From column 10 at 100 to column 14 at 50, column 12 gets 100 + 2 * -50 / 4 = 75. The
// points may come in either order, and columns outside the array are skipped.
void InterpolateCurve(std::vector<SInt16>& values, int from, SInt16 a, int to, SInt16 b)
{
    if (from > to) {
        std::swap(from, to);
        std::swap(a, b);
    }
    const int n = static_cast<int>(values.size());
    // At least 1, so that a line within one column does not divide by zero.
    const int width = std::max(1, to - from);
    for (int i = std::max(0, from); i <= to && i < n; ++i)
        values[static_cast<size_t>(i)] = static_cast<SInt16>(a + (i - from) * (b - a) / width);
}

// Gives each column at or above the limit the value of its left neighbour. Going left to right
// lets one value cross a whole gap: with limit 128, the columns 60, 32767, 32767, 70 become 60,
// 60, 60, 70. The first column of the lane has no neighbour and becomes kNoValue.
void CloseCurveGaps(std::vector<SInt16>& values, int first, int last, SInt32 limit)
{
    const int n = static_cast<int>(values.size());
    for (int i = std::max(0, first); i <= last && i < n; ++i) {
        if (values[static_cast<size_t>(i)] < limit) continue;
        values[static_cast<size_t>(i)] = i > 0 ? values[static_cast<size_t>(i - 1)] : kNoValue;
    }
}

// ---- The stroke ---------------------------------------------------------------------------------

// Volume lanes reach 32769, beyond the 16-bit columns' "no value" (0x7FFF): their columns stop
// below it.
SInt32 DataStroke::Threshold() const
{
    // A threshold set on the stroke wins over the lane's own maximum. It is capped one below
    // kNoValue because NoValueLimit may add one, and the sum must still not pass kNoValue, or
    // empty columns would no longer count as gaps.
    return threshold > 0 ? std::min<SInt32>(threshold, kNoValue - 1) : std::min<SInt32>(DataLaneMaximum(index), kNoValue);
}

// On index 10 the threshold itself is a value that can be drawn, so gaps start one above it; on
// other lanes they start at the threshold.
SInt32 DataStroke::NoValueLimit() const { return index == 10 ? Threshold() + 1 : Threshold(); }

SInt32 DataStroke::ValueAtY(int y) const { return YToValue(y, dataTop, dataBottom, Threshold(), index); }

// Columns outside the given range keep the channel they were loaded with, so WriteDrawnEvents can
// write an event back on its former channel.
void DataStroke::SetColumns(int from, int to)
{
    if (from > to) std::swap(from, to);
    const int n = static_cast<int>(curve.size());
    if (channels.size() != curve.size()) channels.resize(curve.size(), 0);
    // MIDI lanes: the drawn columns take the channel of new events.
    if (index < 8)
        for (int i = std::max(0, from); i <= to && i < n; ++i) channels[static_cast<size_t>(i)] = channel;
}

// Starts a drag with empty ranges (high below low). The anchor stays at the press point for
// straight lines, while the previous point moves along with a freehand stroke. The closing Sample
// makes a click without movement draw its column.
void DataStroke::Begin(int x, int y, bool option, bool command)
{
    anchorX_ = previousX_ = x;
    anchorValue_ = previousValue_ = value_ = static_cast<SInt16>(ValueAtY(y));
    low = 0;
    high = -1;
    freeLow_ = 0;
    freeHigh_ = -1;
    lineLow_ = 0;
    lineHigh_ = -1;
    inLine_ = false;
    drawn = false;
    Sample(x, y, option, command);
}

// Adds one pointer position to the stroke. Outside the lane's columns, more than two pixels above
// dataTop, or at dataBottom and below, it returns false and changes nothing, so the caller can
// skip the redraw. The free range and the line range are kept apart because a line can still be
// taken back while the free part is final.
bool DataStroke::Sample(int x, int y, bool option, bool command)
{
    const int n = static_cast<int>(curve.size());
    if (x < 0 || x >= n || y < dataTop - 2 || y >= dataBottom) return false;
    if (channels.size() != curve.size()) channels.resize(curve.size(), 0);
    // With Option the value stays that of the last point: a level stroke.
    if (!option) value_ = static_cast<SInt16>(ValueAtY(y));
    if (lineTool || command) {
        // On entering line mode the whole curve is saved, so each later position of the line is
        // laid over the same starting state. The empty line range keeps the restore loop below
        // from running this first time.
        if (!inLine_) {
            beforeLine_ = curve;
            beforeLineChannels_ = channels;
            inLine_ = true;
            lineHigh_ = -1;
        }
        // Puts back what the last position of the line covered. Without this, a line from column
        // 10 dragged out to 50 and back to 30 would leave its old values in 31 to 50.
        for (int i = std::max(0, lineLow_); i <= lineHigh_ && i < n; ++i) {
            curve[static_cast<size_t>(i)] = beforeLine_[static_cast<size_t>(i)];
            channels[static_cast<size_t>(i)] = beforeLineChannels_[static_cast<size_t>(i)];
        }
        InterpolateCurve(curve, anchorX_, anchorValue_, x, value_);
        lineLow_ = std::min(anchorX_, x);
        lineHigh_ = std::max(anchorX_, x);
        SetColumns(lineLow_, lineHigh_);
    } else {
        // A line drawn earlier in the drag stays where the pointer left it.
        if (inLine_ && lineHigh_ >= lineLow_) {
            // An empty free range still holds low 0, and taking the minimum with it would stretch
            // the stroke to the lane's left edge; it is replaced instead.
            freeLow_ = freeHigh_ < freeLow_ ? lineLow_ : std::min(freeLow_, lineLow_);
            freeHigh_ = std::max(freeHigh_, lineHigh_);
        }
        inLine_ = false;
        lineHigh_ = -1;
        // Read before the interpolation overwrites it; the program change step below needs the
        // value that stood here.
        const SInt16 old = curve[static_cast<size_t>(x)];
        // The pointer can jump several columns between two polls; joining it to the previous point
        // leaves no holes in the stroke.
        InterpolateCurve(curve, previousX_, previousValue_, x, value_);
        const int from = std::min(previousX_, x), to = std::max(previousX_, x);
        freeLow_ = freeHigh_ < freeLow_ ? from : std::min(freeLow_, from);
        freeHigh_ = std::max(freeHigh_, to);
        SetColumns(from, to);
        previousX_ = x;
        previousValue_ = value_;
        // A program change holds until the next one: the whole step under the pointer changes.
        if (index == 4 && old != value_) {
            // If program 5 holds over columns 20 to 60 and 9 is drawn at 30, columns 31 to 60 turn
            // to 9 as well, up to the first column with another value. The range grows with them,
            // so that the writer covers the whole changed run.
            int i = x + 1;
            for (; i < n && curve[static_cast<size_t>(i)] == old; ++i) curve[static_cast<size_t>(i)] = value_;
            SetColumns(x + 1, i - 1);
            freeHigh_ = std::max(freeHigh_, i - 1);
        }
    }
    drawn = true;
    // The range to write is the union of the free part and the current line, either of which may
    // be empty.
    low = freeHigh_ >= freeLow_ ? freeLow_ : lineLow_;
    high = freeHigh_;
    if (lineHigh_ >= lineLow_) {
        low = freeHigh_ >= freeLow_ ? std::min(freeLow_, lineLow_) : lineLow_;
        high = std::max(freeHigh_, lineHigh_);
    }
    return true;
}

void DataStroke::Finish()
{
    if (!drawn || high < low) return;
    const int n = static_cast<int>(curve.size());
    // A stroke that ends near the lane's right edge reaches it.
    if (high >= n - 3) high = n - 1;
    // Runs after the right end was widened: in a lane of 400 columns a stroke ending at 397 now
    // reaches 399. The added columns keep values they already had; empty ones take the value to
    // their left.
    CloseCurveGaps(curve, low, high, NoValueLimit());
}

// Returns 91 points, one per degree, on the quarter ellipse joining the two points. Their order
// does not follow the arguments: a plain arc runs from the right point to the left, a turned one
// from left to right. For a plain arc with left (h 0, v 100) and right (h 50, v 40) the centre is
// (0, 40), and the point at 45 degrees is (35, 82). Equal points give 91 copies of that point.
std::vector<Point> QuarterEllipseArc(Point from, Point to, bool turned)
{
    const Point left = from.h <= to.h ? from : to, right = from.h <= to.h ? to : from;
    const int rx = right.h - left.h, ry = std::abs(right.v - left.v);
    // The centre lies level with one point and plumb with the other; the quarter is the one whose
    // ends are the two points.
    const bool rightHigher = right.v < left.v;
    // The sine is added to v, which grows downwards, so the angles run clockwise on the screen.
    int start;
    Point centre;
    if (!rightHigher) {
        start = turned ? 270 : 90;
        centre = turned ? Point{right.v, left.h} : Point{left.v, right.h};
    } else {
        start = turned ? 180 : 0;
        centre = turned ? Point{left.v, right.h} : Point{right.v, left.h};
    }
    std::vector<Point> arc;
    arc.reserve(91);
    for (int k = 0; k <= 90; ++k) {
        const double a = (start + k) * M_PI / 180.0;
        arc.push_back(Point{static_cast<SInt16>(centre.v + std::lround(std::sin(a) * ry)),
                            static_cast<SInt16>(centre.h + std::lround(std::cos(a) * rx))});
    }
    return arc;
}

// Writes the arc into the stroke's curve and sets low, high and drawn itself, so no Begin or
// Finish is needed. Point h is a lane column, while v is a window coordinate as ValueAtY expects.
void PlotArc(DataStroke& stroke, const std::vector<Point>& points)
{
    const int n = static_cast<int>(stroke.curve.size());
    if (points.empty() || n == 0) return;
    // Where the arc runs steeply several of its points share a column, and the column keeps the
    // last of them: the arc is walked from its level end, so that the steep end's column holds
    // the end point's own value rather than one short of it.
    std::vector<Point> arc = points;
    // The size test below keeps both 30-point spans inside the array; shorter lists are walked in
    // the order given.
    const size_t k = arc.size();
    // Over its first 30 degrees the level end moves half the radius across, the steep end a seventh.
    if (k > 60 && std::abs(arc[30].h - arc[0].h) < std::abs(arc[k - 1].h - arc[k - 31].h))
        std::reverse(arc.begin(), arc.end());
    if (stroke.channels.size() != stroke.curve.size()) stroke.channels.resize(stroke.curve.size(), 0);
    // Indexes without a check, so its callers pass columns already clamped to the lane.
    auto set = [&](int x, SInt16 v) {
        stroke.curve[static_cast<size_t>(x)] = v;
        if (stroke.index < 8) stroke.channels[static_cast<size_t>(x)] = stroke.channel;
    };
    int previous = std::clamp<int>(arc.front().h, 0, n - 1);
    int low = previous, high = previous;
    set(previous, static_cast<SInt16>(stroke.ValueAtY(arc.front().v)));
    for (size_t k = 1; k < arc.size(); ++k) {
        const int x = std::clamp<int>(arc[k].h, 0, n - 1);
        const SInt16 v = static_cast<SInt16>(stroke.ValueAtY(arc[k].v));
        if (x == previous) {
            set(x, v);
        } else {
            const int step = x > previous ? 1 : -1;
            // Columns skipped between two arc points take the later point's value: going from 10
            // to 13 fills 11, 12 and 13. This works in either direction and leaves no gaps in the
            // range.
            for (int i = previous + step; i != x + step; i += step) set(i, v);
        }
        previous = x;
        low = std::min(low, x);
        high = std::max(high, x);
    }
    stroke.low = low;
    stroke.high = high;
    stroke.drawn = true;
}

// Finds the program change whose dot holds the point, or null. Events vary in size and can be
// walked only forwards, so the changes are gathered first and then tested from the end, which
// makes the latest of overlapping dots win. Both early stops rely on the list being in tick order.
// The result points into the caller's buffer and is good only while that stays in place.
const SeqEvent* HitProgramChangeDot(Point p, const UInt8* events, UInt32 bytes, int dataTop, int dataBottom,
                                    SInt32 leftTick, SInt32 rightTick, int (*tickX)(SInt32))
{
    if (!events || !tickX) return nullptr;
    std::vector<const SeqEvent*> changes;
    for (UInt32 at = 0; at + kEndMarkerSize <= bytes;) {
        const auto* e = reinterpret_cast<const SeqEvent*>(events + at);
        const UInt32 size = EventSize(e);
        if (UInt32(e->tick) == 0 || size == 0 || SInt32(UInt32(e->tick)) > rightTick) break;
        at += size;
        if ((e->status & 0xF0) == 0xC0) changes.push_back(e);
    }
    for (auto it = changes.rbegin(); it != changes.rend() && SInt32(UInt32((*it)->tick)) >= leftTick; ++it) {
        const int x = tickX(SInt32(UInt32((*it)->tick)));
        const int y = ValueToY((*it)->data[0] & 0x7F, dataTop, dataBottom, 128);
        // Right and bottom edges are exclusive, so the dot takes 7 by 7 pixels: at x 100 it covers
        // 97 to 103.
        const Rect dot{static_cast<SInt16>(y - 3), static_cast<SInt16>(x - 3), static_cast<SInt16>(y + 4), static_cast<SInt16>(x + 4)};
        if (PtInRect(p, &dot)) return *it;
    }
    return nullptr;
}

// ---- Writing ------------------------------------------------------------------------------------

OSErr WriteDrawnEvents(int index, const std::vector<SInt16>& values, int first, int last, SInt32 (*columnTick)(int),
                       int selector, UInt8 channel, const std::vector<UInt8>* channels)
{
    // No track or no list means nothing to draw into, which is not an error to the caller.
    if (!gCurrentTrack || EnsureTrackEventList() != noErr) return noErr;
    Handle h = gCurrentTrack->events.get();
    if (!h) return noErr;
    Clamp(&first, &last, values.size());
    if (first > last) return noErr;
    const UInt8 kind = KindOfIndex(index);
    const SInt32 threshold = DataLaneMaximum(index);
    // The end is the tick of the column after the last one and is exclusive, so all ticks within
    // the last column belong to the range even when a column spans many.
    const SInt32 from = columnTick(first), to = columnTick(last + 1);
    NotifyTrackChangedWhilePlaying();
    // The lane's own events in the range go (other controllers and keys stay).
    for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
        // Taken from the handle anew on each pass, because resizing the handle below may move its
        // block.
        auto* e = reinterpret_cast<SeqEvent*>(*h + at);
        const SInt32 tick = SInt32(UInt32(e->tick));
        const UInt32 size = EventSize(e);
        if (tick == 0 || size == 0) break;
        // Controller and key pressure events must also match the selector, since their first data
        // byte names the controller or key. The channel is not compared: matching events of every
        // channel in the range go.
        const bool ours = (e->status & 0xF0) == kind && tick >= from && tick < to &&
                          (!(kind == 0xB0 || kind == 0xA0) || (e->data[0] & 0x7F) == selector);
        if (!ours) {
            at += size;
            continue;
        }
        // The position stays put after a removal, as the next event now begins there. The size was
        // read beforehand because the event's own bytes are gone by then.
        DeleteEvent(e, h);
        SetHandleSize(h, GetHandleSize(h) - static_cast<Size>(size));
    }
    // One event where the value changes; the list grows once for all of them.
    std::vector<SeqEvent> added;
    // Starting from no value makes the first drawn column write an event. A gap has the same
    // effect: 60, 60, 64, gap, 64 gives three events, 60, 64 and 64 again.
    SInt16 previous = kNoValue;
    for (int i = first; i <= last; ++i) {
        const SInt16 v = values[static_cast<size_t>(i)];
        if (v == previous || v >= threshold) {
            previous = v;
            continue;
        }
        previous = v;
        SeqEvent e{};
        e.tick = static_cast<UInt32>(columnTick(i));
        const size_t at = static_cast<size_t>(i);
        const UInt8 c = channels && at < channels->size() ? (*channels)[at] : channel;
        e.status = static_cast<UInt8>(kind | (c & 0x0F));
        switch (index) {
        // Pitch bend is 14 bits, low seven first: 10000 becomes 16 and 78.
        case 0: e.data[0] = static_cast<UInt8>(v & 0x7F), e.data[1] = static_cast<UInt8>((v >> 7) & 0x7F); break;
        case 1: e.data[0] = static_cast<UInt8>(selector & 0x7F), e.data[1] = static_cast<UInt8>(v); break;
        case 3:
        case 4: e.data[0] = static_cast<UInt8>(v), e.data[1] = 0x80; break;
        default: e.data[0] = static_cast<UInt8>(selector & 0x7F), e.data[1] = static_cast<UInt8>(v); break;
        }
        // Zoomed in past a tick a column, neighbouring columns share a tick: only the last of
        // them would be heard, so it alone is kept.
        if (!added.empty() && added.back().tick == e.tick)
            added.back() = e;
        else
            added.push_back(e);
    }
    OSErr err = noErr;
    if (!added.empty()) {
        // Room is made for all events at 8 bytes each, the size passed to each insertion. The
        // updates further down run even if this fails, since the old events have already been
        // removed.
        err = GrowEventList(static_cast<UInt32>(added.size() * 8));
        if (err != noErr) {
            err = memFullErr;
        } else {
            for (const SeqEvent& e : added) InsertEventInPlace(SInt32(UInt32(e.tick)), &e, 8);
        }
    }
    RecalcTrackLength(true);
    RecalcSectionLength();
    NotifyTrackEventsEdited();
    InvalidateLaneDrawCache();
    MarkDocumentDirty();
    return err;
}

// Changes the velocity of existing notes in place. No event is added or removed, so the list keeps
// its size and order, and the byte count can be read once before the walk.
void WriteDrawnVelocities(const std::vector<SInt16>& values, int first, int last, int (*tickColumn)(SInt32))
{
    if (!gCurrentTrack) return;
    Handle h = gCurrentTrack->events.get();
    if (!h || !*h) return;
    Clamp(&first, &last, values.size());
    if (first > last) return;
    const SInt32 threshold = DataLaneMaximum(2);
    NotifyTrackChangedWhilePlaying();
    const UInt32 bytes = static_cast<UInt32>(GetHandleSize(h));
    for (UInt32 at = 0; at + kEndMarkerSize <= bytes;) {
        auto* e = reinterpret_cast<SeqEvent*>(*h + at);
        const UInt32 size = EventSize(e);
        if (UInt32(e->tick) == 0 || !size) break;
        at += size;
        if ((e->status & 0xF0) != 0x90) continue;
        // A note belongs to the column its start falls in; its length plays no part.
        const int x = tickColumn(SInt32(UInt32(e->tick)));
        if (x < first || x > last) continue;
        const SInt16 v = values[static_cast<size_t>(x)];
        if (v > threshold) continue;
        // The top bit of the byte is kept as it was. A column equal to the threshold is stored as
        // one less, the highest value the lane allows.
        e->data[1] = static_cast<UInt8>((e->data[1] & 0x80) | std::min<int>(v, threshold - 1));
    }
    NotifyTrackEventsEdited();
    InvalidateLaneDrawCache();
    MarkDocumentDirty();
}

void WriteDrawnTempo(const std::vector<SInt16>& values, int first, int last, SInt32 (*columnTick)(int))
{
    if (!gCurrentSection || !gCurrentSection->conductor.get()) return;
    Clamp(&first, &last, values.size());
    if (first > last) return;
    const SInt32 from = columnTick(first), to = columnTick(last + 1);
    ConductorState before;
    GetConductorStateAtIn(from, gCurrentSection, &before);
    BeginConductorChange();
    // After a deletion the pointer is not advanced, as the following entry takes the freed place.
    // Tempo entries at tick 1 or earlier stay, and new ones are placed at tick 2 or later, so
    // drawing leaves the opening tempo alone.
    for (ConductorEntry* e = GetConductorList(); e && !IsEndEntry(e);) {
        if (e->type == kConductorTempo && SInt32(e->tick) >= from && SInt32(e->tick) < to && SInt32(e->tick) > 1)
            DeleteConductorEntry(e);
        else
            ++e;
    }
    SInt32 previous = before.tempo;
    for (int i = first; i <= last; ++i) {
        const SInt16 v = values[static_cast<size_t>(i)];
        if (v >= DataLaneMaximum(6)) continue;
        // A tempo outside 12.0..450.0 BPM would be read back as 110 BPM: it is kept inside.
        const SInt32 tempo = std::clamp<SInt32>(v, 120, 4500);
        // Compared after the clamp, so a stretch drawn at 4600 and 4700 gives a single entry of
        // 4500, that is 450.0 BPM.
        if (tempo == previous) continue;
        previous = tempo;
        // A failed insertion ends the loop but not the function: the conductor change opened above
        // must still be closed.
        if (SetTempoAt(static_cast<UInt16>(tempo), std::max<SInt32>(2, columnTick(i))) != noErr) break;
    }
    EndConductorChange();
    RefreshAfterConductorChange(from);
    RecalcSectionLength();
    MarkDocumentDirty();
}

// Works like the tempo writer, but its deletion has no lower tick bound, and its first drawn value
// is written without comparing it with the volume in force before.
OSErr WriteDrawnMasterVolume(const std::vector<SInt16>& values, int first, int last, SInt32 (*columnTick)(int))
{
    if (!gCurrentSection || !gCurrentSection->conductor.get()) return noErr;
    Clamp(&first, &last, values.size());
    if (first > last) return noErr;
    const SInt32 from = columnTick(first), to = columnTick(last + 1);
    const SInt32 threshold = DataLaneMaximum(13);
    BeginConductorChange();
    for (ConductorEntry* e = GetConductorList(); e && !IsEndEntry(e);) {
        if (e->type == kConductorVolume && SInt32(e->tick) >= from && SInt32(e->tick) < to)
            DeleteConductorEntry(e);
        else
            ++e;
    }
    OSErr err = noErr;
    SInt16 previous = kNoValue;
    for (int i = first; i <= last && err == noErr; ++i) {
        const SInt16 v = values[static_cast<size_t>(i)];
        if (v == previous || v >= threshold) {
            previous = v;
            continue;
        }
        previous = v;
        err = InsertMasterVolumeEntry(static_cast<UInt16>(v), columnTick(i));
    }
    EndConductorChange();
    RefreshAfterConductorChange(from);
    RecalcSectionLength();
    MarkDocumentDirty();
    // Reported here, once the conductor change is closed, because WriteDrawnData does not look at
    // the result.
    if (err != noErr) ReportError(err);
    return err;
}

// ---- The click ----------------------------------------------------------------------------------

namespace {

// The drawing's view of its lane: the row, its rectangle and the window's client area.
struct LaneView {
    WindowRecord* w = nullptr;
    Rect client{};
    Rect lane{};
    // Stays -1 until a row is found under the press.
    int row = -1;
};

// The lane redrawn from the stroke's curve (it is shown while it is drawn, before any of it is
// written), with the readout of the tick and value at the pointer.
void ShowStroke(const LaneView& v, const DataStroke& s, int x, SInt32 value, const std::vector<Point>* arc = nullptr)
{
    DataCurve live;
    live.values = s.curve;
    live.channels = s.channels;
    // Lends a local curve to the lane drawing through a global, which must be cleared again before
    // this function returns or it would point at a dead object.
    gLiveDataCurve = &live;
    gLiveDataCurveRow = v.row;
    SetPort(v.w->port);
    DrawLaneRow(v.row, v.client);
    if (arc && !arc->empty()) {
        // Keeps the thick pen inside the lane. The arc's h values count from the lane's left edge,
        // so that edge is added; its v values are window coordinates already.
        ClipRect(&v.lane);
        SchemeForeColor(24, RGBColor{0xF000, 0xB000, 0x2000});
        PenSize(2, 2);
        MoveTo(static_cast<short>(v.lane.left + arc->front().h), arc->front().v);
        for (const Point& p : *arc) LineTo(static_cast<short>(v.lane.left + p.h), p.v);
        PenSize(1, 1);
        Rect all{-32000, -32000, 32000, 32000};
        ClipRect(&all);
    }
    gLiveDataCurve = nullptr;
    const std::string text = s.index == 10 ? EfxReadoutText(v.row, value, s.Threshold())
                                           : FormatDataReadout(s.index, value, s.Threshold(), LaneBendRange(gCurrentTrack));
    ShowDragReadoutText(ColumnTick(std::max(0, x)), text);
    DrawDragReadout(v.client);
    // GDI may batch drawing calls; flushing shows this state before the drag loop sleeps.
    GdiFlush();
}

// Takes the undo snapshot and answers false when that fails, upon which the caller writes nothing.
// The lane's track is selected both before and after, since the writers work on the current track.
bool BeginDataDrawUndo(int index, int track)
{
    SelectTrackNumber(static_cast<UInt32>(track));
    // The tempo and the master volume live in the conductor list, which every snapshot keeps:
    // they need no track of their own. The other lanes keep the lane's track, selected or not.
    const bool ok = index == 6    ? DoUndoableEditNoTracks(BeginTempoUndo)
                    : index == 13 ? DoUndoableEditNoTracks(BeginContinuousUndo)
                                  : DoUndoableEditCurrentTrack(index == 0 ? BeginPitchBendUndo : BeginContinuousUndo);
    SelectTrackNumber(static_cast<UInt32>(track));
    return ok;
}

// Picks the writer by lane index. Velocity (2) must be tested before the general case up to 5,
// because it edits notes instead of replacing events.
void WriteDrawnData(const LaneView& v, const DataStroke& s)
{
    if (!s.drawn || s.high < s.low) return;
    SetCursorById(7);
    if (s.index == 6) {
        WriteDrawnTempo(s.curve, s.low, s.high, ColumnTick);
    } else if (s.index == 13) {
        WriteDrawnMasterVolume(s.curve, s.low, s.high, ColumnTick);
    } else if (s.index == 2) {
        // The one writer that goes from an event to its column, hence the opposite conversion.
        WriteDrawnVelocities(s.curve, s.low, s.high, TickColumn);
    } else if (s.index <= 5) {
        // Only controller and key pressure lanes carry a number to match; the other messages get
        // 0, which the event writer does not compare.
        const int selector = s.index == 1 || s.index == 5 ? RowControllerOf(v.row) : 0;
        WriteDrawnEvents(s.index, s.curve, s.low, s.high, ColumnTick, selector, s.channel, &s.channels);
    } else if (IsAutomationLaneIndex(s.index) && RowMixerChannel(v.row) >= 0) {
        // Rows of a mixer channel are caught before the plain automation case, which would
        // otherwise take them as a track's lane.
        if (const OSErr e = WriteDrawnChannelAutomation(RowMixerChannel(v.row), s.index, s.curve, s.low, s.high, ColumnTick,
                                                        RowControllerOf(v.row));
            e != noErr)
            ReportError(e);
    } else if (IsAutomationLaneIndex(s.index)) {
        if (const OSErr e = WriteDrawnAutomation(s.index, s.curve, s.low, s.high, ColumnTick, RowControllerOf(v.row)); e != noErr)
            ReportError(e);
    } else if (s.index == 10) {
        if (const OSErr e = WriteDrawnTrackEfx(RowEfxTarget(v.row), RowEfxPlugin(v.row) != nullptr, s.curve, s.low, s.high,
                                               ColumnTick);
            e != noErr)
            ReportError(e);
    }
    SetCursorById(0);
}

}  // namespace

// Runs the whole drag before returning. True means the press is used up, including when it was
// refused or the undo snapshot failed; false leaves it to the caller, as for points outside the
// lanes, note lanes and the forceps on a frozen track.
bool DataLaneClick(Point p, bool command, bool option)
{
    LaneView v;
    v.w = gGraphicEditorWindow;
    if (!v.w || !v.w->window || !v.w->port || !gCurrentSection) return false;
    GetPortBounds(v.w->port, &v.client);
    for (int i = 0; i < gLaneRowCount; ++i) {
        const Rect r = LaneRectOfRow(i, v.client);
        if (PtInRect(p, &r)) {
            v.row = i;
            v.lane = r;
            break;
        }
    }
    if (v.row < 0) return false;
    const UInt8 kind = PaneKind(v.row);
    const int index = DataLaneIndexOf(kind);
    const bool automation = IsAutomationLaneIndex(index), efx = kind == kLaneEfx;
    // Relies on the numeric order of the lane kinds: those from pitch bend to tempo are accepted
    // as a block, the others by name.
    if (IsNoteLikeKind(kind) || kind < kLanePitchBend ||
        (kind > kLaneTempo && kind != kLaneMasterVolume && !automation && !efx))
        return false;
    const SInt16 tool = gDataLaneTool;
    const int track = PaneRow(v.row)[kPaneTrack];
    SelectTrackNumber(static_cast<UInt32>(track));
    // The conductor's lanes belong to no track, nor do an aux bus's or the master's.
    const bool conductor = index == 6 || index == 13 || RowMixerChannel(v.row) >= 0;
    const bool frozen = gCurrentTrack && (gCurrentTrack->kindFlags & kTrackFrozen);
    if (frozen && !conductor) {
        // The curve tool on a frozen track selects as the forceps; the others refuse.
        if (tool == kForcepsTool) return false;
        ShowDragReadout(0, 128, -1, -1);
        return true;
    }
    if (!conductor && !EnsureTrackRecord()) return true;
    SelectTrackNumber(static_cast<UInt32>(track));
    gLaneLeft = v.lane.left;
    const int columns = v.lane.right - v.lane.left;

    DataStroke s;
    s.index = index;
    s.dataTop = v.lane.top + 4;
    s.dataBottom = v.lane.bottom;
    // With the spray tool each drag is a straight line; with other freehand tools the command key
    // does the same.
    s.lineTool = tool == kSprayTool;
    // An EFX lane holds its parameter's values in the parameter's own scale.
    if (efx) s.threshold = RowEfxTarget(v.row).threshold;
    s.channel = gCurrentTrack ? static_cast<UInt8>(GetTrackMidiChannel(gCurrentTrack) & 0x0F) : UInt8(0);
    // The stroke starts from what the lane shows.
    {
        // The byte pointer leads straight into the handle's block, so it is used within this scope
        // only.
        DataCurve stored;
        const UInt8* bytes = nullptr;
        UInt32 size = 0;
        if (!conductor && gCurrentTrack && gCurrentTrack->events.get()) {
            bytes = reinterpret_cast<const UInt8*>(*gCurrentTrack->events.get());
            size = static_cast<UInt32>(GetHandleSize(gCurrentTrack->events.get()));
        }
        if (automation && RowMixerChannel(v.row) >= 0)
            BuildChannelAutomationCurve(index, RowMixerChannel(v.row), RowControllerOf(v.row), columns, &stored);
        else if (automation)
            BuildTrackAutomationCurve(index, gCurrentTrack, RowControllerOf(v.row), columns, &stored);
        else if (efx)
            BuildRowEfxCurve(v.row, s.Threshold(), columns, &stored);
        else
            BuildDataCurve(index, bytes, size, RowControllerOf(v.row), columns, &stored);
        s.curve = std::move(stored.values);
        s.channels = std::move(stored.channels);
        // The curve gets exactly one entry per lane column, with missing ones empty; Sample checks
        // the pointer against this length.
        s.curve.resize(static_cast<size_t>(std::max(0, columns)), kNoValue);
        s.channels.resize(s.curve.size(), 0);
    }
    const bool curveTool = tool == kForcepsTool || tool == kVelocityTool;
    const int x0 = p.h - v.lane.left;
    if (curveTool) {
        // The arc follows the pointer; it becomes data only once the button is up.
        const bool turned = tool == kVelocityTool;
        const Point from{p.v, static_cast<SInt16>(x0)};
        std::vector<Point> arc = QuarterEllipseArc(from, from, turned);
        Point last = from;
        ShowStroke(v, s, x0, s.ValueAtY(p.v), &arc);
        while (IsMouseStillDown()) {
            const Point m = LocalMouse(v.w->window);
            // Holding the pointer within the lane keeps both ends of the arc inside the drawable
            // area, even when the mouse leaves the window.
            const Point at{static_cast<SInt16>(std::clamp<int>(m.v, s.dataTop, s.dataBottom - 4)),
                           static_cast<SInt16>(std::clamp<int>(m.h - v.lane.left, 0, std::max(0, columns - 1)))};
            if (at.h != last.h || at.v != last.v) {
                last = at;
                arc = QuarterEllipseArc(from, at, turned);
                ShowStroke(v, s, at.h, s.ValueAtY(at.v), &arc);
            }
            Sleep(5);
        }
        // Until here the curve is untouched, so a press without sideways movement ends with no
        // snapshot and no change.
        if (last.h != from.h && BeginDataDrawUndo(index, track)) {
            PlotArc(s, arc);
            WriteDrawnData(v, s);
        }
    } else {
        // The undo snapshot first: when it cannot be taken nothing is drawn.
        if (!BeginDataDrawUndo(index, track)) return true;
        SetCursorById(5);
        s.Begin(x0, p.v, option, command);
        ShowStroke(v, s, x0, s.ValueAtY(p.v));
        Point last = p;
        while (IsMouseStillDown()) {
            const Point m = LocalMouse(v.w->window);
            // A modifier held at the press counts for the whole drag, even if released; one
            // pressed later counts only while it is down.
            const bool cmd = command || GetKeyState(VK_CONTROL) < 0, opt = option || GetKeyState(VK_MENU) < 0;
            // The last position moves on only when Sample accepts the point, so nothing is redrawn
            // while the pointer is outside the lane.
            if ((m.h != last.h || m.v != last.v) && s.Sample(m.h - v.lane.left, m.v, opt, cmd)) {
                last = m;
                ShowStroke(v, s, m.h - v.lane.left, s.ValueAtY(m.v));
            }
            Sleep(5);
        }
        // Must come before the writing, as it settles the final range and fills the gaps within
        // it.
        s.Finish();
        WriteDrawnData(v, s);
    }
    Rect all{-32000, -32000, 32000, 32000};
    ClipRect(&all);
    // The live curve is gone from the screen's source by now, so the lanes are drawn afresh from
    // the stored data, as are the event list and Tracks windows when open.
    InvalidateLaneDrawCache();
    InvalidateRect(v.w->window, nullptr, FALSE);
    if (gEventEditorWindow && gEventEditorWindow->window) InvalidateRect(gEventEditorWindow->window, nullptr, FALSE);
    if (gTracksWindow && gTracksWindow->window) InvalidateRect(gTracksWindow->window, nullptr, FALSE);
    return true;
}
