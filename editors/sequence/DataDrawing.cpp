#include "editors/sequence/DataDrawing.h"

#include <algorithm>
#include <cstring>

#include "editors/conductor/ConductorDialogs.h"
#include "editors/edit_services.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/SequenceWindow.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/ColorSchemes.h"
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

SInt32 gLaneLeft = 0;

SInt32 ColumnTick(int column) { return std::max<SInt32>(1, PixelToTick(gLaneLeft + column)); }

SInt16 RowControllerOf(int row)
{
    SInt16 v;
    std::memcpy(&v, PaneRow(row) + kPaneController, 2);
    return v;
}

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

}  // namespace

void InterpolateCurve(std::vector<SInt16>& values, int from, SInt16 a, int to, SInt16 b)
{
    if (from > to) {
        std::swap(from, to);
        std::swap(a, b);
    }
    const int n = static_cast<int>(values.size());
    const int width = std::max(1, to - from);
    for (int i = std::max(0, from); i <= to && i < n; ++i)
        values[static_cast<size_t>(i)] = static_cast<SInt16>(a + (i - from) * (b - a) / width);
}

void CloseCurveGaps(std::vector<SInt16>& values, int first, int last, SInt32 threshold)
{
    const int n = static_cast<int>(values.size());
    for (int i = std::max(0, first); i <= last && i < n; ++i) {
        if (values[static_cast<size_t>(i)] < threshold) continue;
        values[static_cast<size_t>(i)] = i > 0 ? values[static_cast<size_t>(i - 1)] : kNoValue;
    }
}

void WriteDrawnEvents(int index, const std::vector<SInt16>& values, int first, int last, SInt32 (*columnTick)(int),
                      int selector, UInt8 channel)
{
    if (!gCurrentTrack || EnsureTrackEventList() != noErr) return;
    Handle h = gCurrentTrack->events.get();
    if (!h) return;
    if (first > last) std::swap(first, last);
    first = std::max(0, first);
    last = std::min<int>(last, static_cast<int>(values.size()) - 1);
    if (first > last) return;
    const UInt8 kind = KindOfIndex(index);
    const SInt32 threshold = DataLaneMaximum(index);
    const SInt32 from = columnTick(first), to = columnTick(last + 1);
    NotifyTrackChangedWhilePlaying();
    // The lane's own events in the range go (other controllers and keys stay).
    for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
        auto* e = reinterpret_cast<SeqEvent*>(*h + at);
        const SInt32 tick = SInt32(UInt32(e->tick));
        const UInt32 size = EventSize(e);
        if (tick == 0 || size == 0) break;
        const bool ours = (e->status & 0xF0) == kind && tick >= from && tick < to &&
                          (!(kind == 0xB0 || kind == 0xA0) || (e->data[0] & 0x7F) == selector);
        if (!ours) {
            at += size;
            continue;
        }
        DeleteEvent(e, h);
        SetHandleSize(h, GetHandleSize(h) - static_cast<Size>(size));
    }
    SInt16 previous = kNoValue;
    for (int i = first; i <= last; ++i) {
        const SInt16 v = values[static_cast<size_t>(i)];
        if (v == previous || v >= threshold) {
            previous = v;
            continue;
        }
        previous = v;
        UInt8 d1 = 0, d2 = 0;
        switch (index) {
        case 0: d1 = static_cast<UInt8>(v & 0x7F), d2 = static_cast<UInt8>((v >> 7) & 0x7F); break;
        case 1: d1 = static_cast<UInt8>(selector & 0x7F), d2 = static_cast<UInt8>(v); break;
        case 3:
        case 4: d1 = static_cast<UInt8>(v), d2 = 0x80; break;
        default: d1 = static_cast<UInt8>(selector & 0x7F), d2 = static_cast<UInt8>(v); break;
        }
        if (InsertShortEvent(kind, columnTick(i), channel, d1, d2) != noErr) break;
    }
    RecalcTrackLength(true);
    RecalcSectionLength();
    NotifyTrackEventsEdited();
    InvalidateLaneDrawCache();
    MarkDocumentDirty();
}

void WriteDrawnTempo(const std::vector<SInt16>& values, int first, int last, SInt32 (*columnTick)(int))
{
    if (!gCurrentSection || !gCurrentSection->conductor.get()) return;
    if (first > last) std::swap(first, last);
    first = std::max(0, first);
    last = std::min<int>(last, static_cast<int>(values.size()) - 1);
    if (first > last) return;
    const SInt32 from = columnTick(first), to = columnTick(last + 1);
    ConductorState before;
    GetConductorStateAtIn(from, gCurrentSection, &before);
    BeginConductorChange();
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
        if (tempo == previous) continue;
        previous = tempo;
        if (SetTempoAt(static_cast<UInt16>(tempo), std::max<SInt32>(2, columnTick(i))) != noErr) break;
    }
    EndConductorChange();
    RefreshAfterConductorChange(from);
    RecalcSectionLength();
    MarkDocumentDirty();
}

bool DataLaneClick(Point p, bool command, bool option)
{
    WindowRecord* w = gGraphicEditorWindow;
    if (!w || !w->window || !w->port || !gCurrentSection) return false;
    Rect client;
    GetPortBounds(w->port, &client);
    int row = -1;
    Rect lane{};
    for (int i = 0; i < gLaneRowCount; ++i) {
        const Rect r = LaneRectOfRow(i, client);
        if (PtInRect(p, &r)) {
            row = i;
            lane = r;
            break;
        }
    }
    if (row < 0) return false;
    const UInt8 kind = PaneKind(row);
    const int index = DataLaneIndexOf(kind);
    if (IsNoteLikeKind(kind) || kind < kLanePitchBend || kind > kLaneTempo) return false;
    const int track = PaneRow(row)[kPaneTrack];
    SelectTrackNumber(static_cast<UInt32>(track));
    if (index != 6 && !EnsureTrackRecord()) return true;
    SelectTrackNumber(static_cast<UInt32>(track));
    const SInt32 threshold = DataLaneMaximum(index);
    const int top = lane.top + 4 - 2, bottom = lane.bottom;
    const int columns = lane.right - lane.left;
    gLaneLeft = lane.left;
    std::vector<SInt16> curve(static_cast<size_t>(std::max(0, columns)), kNoValue);
    // The undo snapshot first: when it cannot be taken nothing is drawn.
    const bool undo = index == 6 ? DoUndoableEditNoTracks(BeginTempoUndo)
                                 : DoUndoableTrackEdit(index == 0 ? BeginPitchBendUndo : BeginContinuousUndo);
    if (!undo) return true;
    SelectTrackNumber(static_cast<UInt32>(track));
    const int anchorX = p.h - lane.left;
    const SInt16 anchorValue = static_cast<SInt16>(YToValue(p.v, lane.top + 4, bottom, threshold, index));
    int previousX = anchorX, low = anchorX, high = anchorX;
    SInt16 previousValue = anchorValue, value = anchorValue;
    InterpolateCurve(curve, anchorX, anchorValue, anchorX, anchorValue);
    SetPort(w->port);
    SchemeForeColor(24, RGBColor{0xF000, 0xB000, 0x2000});
    auto mark = [&](int from, int to) {
        for (int i = std::max(0, std::min(from, to)); i <= std::max(from, to) && i < columns; ++i) {
            const SInt16 v = curve[static_cast<size_t>(i)];
            if (v >= threshold) continue;
            const int y = ValueToY(v, lane.top + 4, bottom, threshold);
            const Rect dot{static_cast<SInt16>(y - 1), static_cast<SInt16>(lane.left + i), static_cast<SInt16>(y + 1),
                           static_cast<SInt16>(lane.left + i + 1)};
            PaintRect(&dot);
        }
        GdiFlush();
    };
    mark(anchorX, anchorX);
    while (IsMouseStillDown()) {
        const Point m = LocalMouse(w->window);
        if (m.h >= lane.left && m.h < lane.right && m.v >= top && m.v < bottom) {
            const int x = m.h - lane.left;
            if (!option) value = static_cast<SInt16>(YToValue(m.v, lane.top + 4, bottom, threshold, index));
            if (command) {
                InterpolateCurve(curve, anchorX, anchorValue, x, value);
                mark(anchorX, x);
            } else if (x != previousX || value != previousValue) {
                InterpolateCurve(curve, previousX, previousValue, x, value);
                mark(previousX, x);
                previousX = x;
                previousValue = value;
            }
            low = std::min(low, x);
            high = std::max(high, x);
        }
        Sleep(5);
    }
    if (high >= columns - 3) high = columns - 1;
    CloseCurveGaps(curve, low, high, threshold);
    if (index == 6) {
        WriteDrawnTempo(curve, low, high, ColumnTick);
    } else if (index == 2) {
        // Average velocity: every note starting in the range takes its column's velocity.
        if (Handle h = gCurrentTrack->events.get(); h && *h) {
            NotifyTrackChangedWhilePlaying();
            const UInt32 bytes = static_cast<UInt32>(GetHandleSize(h));
            for (UInt32 at = 0; at + kEndMarkerSize <= bytes;) {
                auto* e = reinterpret_cast<SeqEvent*>(*h + at);
                const UInt32 size = EventSize(e);
                if (UInt32(e->tick) == 0 || !size) break;
                at += size;
                if ((e->status & 0xF0) != 0x90) continue;
                const int x = TickToViewX(SInt32(UInt32(e->tick))) - lane.left;
                if (x < low || x > high) continue;
                const SInt16 v = curve[static_cast<size_t>(x)];
                if (v > threshold) continue;
                e->data[1] = static_cast<UInt8>((e->data[1] & 0x80) | std::min<int>(v, threshold - 1));
            }
            NotifyTrackEventsEdited();
            InvalidateLaneDrawCache();
            MarkDocumentDirty();
        }
    } else {
        const int selector = index == 1 ? RowControllerOf(row) : index == 5 ? RowControllerOf(row) : 0;
        WriteDrawnEvents(index, curve, low, high, ColumnTick, selector, static_cast<UInt8>(GetTrackMidiChannel(gCurrentTrack)));
    }
    InvalidateRect(w->window, nullptr, FALSE);
    if (gEventEditorWindow && gEventEditorWindow->window) InvalidateRect(gEventEditorWindow->window, nullptr, FALSE);
    if (gTracksWindow && gTracksWindow->window) InvalidateRect(gTracksWindow->window, nullptr, FALSE);
    return true;
}
