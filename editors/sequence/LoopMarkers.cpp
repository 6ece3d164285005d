// The loop markers of the Sequence window (see the header).

#include "editors/sequence/LoopMarkers.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/MouseEdit.h"
#include "midi/transport/PlayCursor.h"
#include "shell/EditorPanes.h"
#include "shell/PlatformUtilities.h"
#include "shell/WindowKinds.h"
#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "shell/ColorSchemes.h"
#include "shell/PStrings.h"
#include "songdb/SongRecords.h"
#include "songdb/TrackLoops.h"

namespace {

// Places, draws and hit-tests the start and end markers of a track's loops, and repaints the start
// markers when the pass being played changes. Drawing, hit testing and invalidation all take their
// rectangles from the same two functions, so a marker is hit where it was drawn. Drawing and the
// play follower number the pass through one helper. The follower remembers the last pass for each
// row and triggers a repaint only on a change; the number itself is painted by the drawing code.
constexpr short kStartPicture = 456, kEndPicture = 457;
constexpr int kMarkerWidth = 18, kMarkerHeight = 14;
constexpr int kLoopText = 23, kLaneBackground = 27, kHalo = 73;

// Rect fields are 16 bits wide, so a tick scrolled far out of view is pinned at the edge here; a
// bare cast could wrap it back into the lane.
SInt16 ClampX(SInt32 x) { return static_cast<SInt16>(std::clamp<SInt32>(x, -32767, 32767)); }

bool Looped(const TrackRecord* track) { return track && (track->playFlags & kTrackLooped); }

// Null when the track has no list or the index is past its end. The count is stored even then, so
// asking for record 0 both tests for an empty list and fetches the loop bound.
const LoopRecord* Record(const TrackRecord* track, UInt32 index, UInt32* count)
{
    UInt32 n = 0;
    LoopList* list = TrackLoops(const_cast<TrackRecord*>(track), &n);
    if (count) *count = n;
    return list && index < n ? LoopAt(list, index) : nullptr;
}

// The stored repetition counts from zero. With a count of 4, repetition 0 shows 1 and repetition 4
// is held at 4; with a count of 0 (endless) nothing caps it, so repetition 6 shows 7.
SInt32 ShownPass(const LoopRecord& r)
{
    const SInt32 pass = SInt32(r.repetition) + 1;
    return SInt32(r.count) == 0 ? pass : std::min(SInt32(r.count), pass);
}

// A number with a halo in scheme colour 73 around it, so that it reads on any lane.
void DrawNumber(const char* text, short h, short v, const RGBColor& colour)
{
    Str255 s;
    CToPString(text, s);
    RGBColor halo{0xFFFF, 0xFFFF, 0xFFFF};
    SchemeColor(kHalo, &halo);
    // A scheme whose halo is as dark (or as light) as the text gets the markers' own pale face
    // (or black) instead, so that the number still stands out.
    const auto light = [](const RGBColor& c) { return (c.red * 3 + c.green * 6 + c.blue) / 10; };
    // Lightness runs from 0 to 0xFFFF, with green weighted most. Black text on a halo of grey
    // 0x4000 differs by 0x4000, below the 0x6000 limit, so the pale face replaces it.
    if (std::abs(light(halo) - light(colour)) < 0x6000)
        halo = light(colour) < 0x8000 ? RGBColor{0xDCDC, 0xE6E6, 0xF5F5} : RGBColor{0, 0, 0};
    RGBForeColor(&halo);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            MoveTo(static_cast<short>(h + dx), static_cast<short>(v + dy));
            DrawString(s);
        }
    RGBForeColor(&colour);
    MoveTo(h, v);
    DrawString(s);
}

}  // namespace

Rect LoopStartMarkerRect(const TrackRecord* track, const Rect& lane, UInt32 index)
{
    const LoopRecord* r = Record(track, index, nullptr);
    if (!r) return Rect{};
    const SInt16 x = ClampX(TickToViewX(SInt32(r->start)));
    const SInt16 top = static_cast<SInt16>(lane.top + 1);
    return Rect{top, x, static_cast<SInt16>(top + kMarkerHeight), ClampX(x + kMarkerWidth)};
}

// The end marker lies left of its tick and the start marker right of its own, so both stay inside
// the loop: at x = 100 an end marker spans 82 to 100, a start marker 100 to 118.
Rect LoopEndMarkerRect(const TrackRecord* track, const Rect& lane, UInt32 index)
{
    const LoopRecord* r = Record(track, index, nullptr);
    if (!r) return Rect{};
    const SInt16 x = ClampX(TickToViewX(SInt32(r->end)));
    const SInt16 top = static_cast<SInt16>(lane.top + 3);
    return Rect{top, ClampX(x - kMarkerWidth), static_cast<SInt16>(top + kMarkerHeight), x};
}

void DrawLoopMarkers(TrackRecord* track, const Rect& lane, SInt32 rightTick)
{
    UInt32 count = 0;
    if (!Looped(track) || !Record(track, 0, &count)) return;
    PicHandle start = GetPicture(kStartPicture), end = GetPicture(kEndPicture);
    RGBColor text{0, 0, 0}, back{0xFFFF, 0xFFFF, 0xFFFF};
    SchemeColor(kLoopText, &text);
    SchemeColor(kLaneBackground, &back);
    RGBForeColor(&text);
    RGBBackColor(&back);
    TextMode(srcOr);
    TextFont(applFont);
    TextSize(9);
    // While stopped, -1 lies before any start of zero or later, so no pass number is drawn.
    const SInt32 playing = gTransportRunning ? gCurrentTick.load() : -1;
    for (UInt32 i = 0; i < count; ++i) {
        const LoopRecord* r = Record(track, i, nullptr);
        // This ends the whole loop instead of skipping one record, so it relies on the records
        // being in ascending order of start.
        if (!r || SInt32(r->start) == 0 || SInt32(r->start) >= rightTick) break;
        const Rect s = LoopStartMarkerRect(track, lane, i), e = LoopEndMarkerRect(track, lane, i);
        if (start) DrawPicture(start, &s);
        if (playing >= SInt32(r->start) && playing <= SInt32(r->repetitionsEnd)) {
            char pass[16];
            std::snprintf(pass, sizeof pass, "%d", static_cast<int>(ShownPass(*r)));
            DrawNumber(pass, static_cast<short>(s.left + 16), static_cast<short>(s.top + 17), text);
        }
        if (end) DrawPicture(end, &e);
        char repeats[16];
        if (SInt32(r->count) == 0) std::snprintf(repeats, sizeof repeats, "\xB0\xB0");  // Mac Roman infinity
        else std::snprintf(repeats, sizeof repeats, "%d", static_cast<int>(SInt32(r->count)));
        Str255 label;
        CToPString(repeats, label);
        // Measured after the 9-point font is set, as the number is right-aligned to end 6 pixels
        // before the marker.
        const short width = StringWidth(label);
        DrawNumber(repeats, static_cast<short>(e.left - 6 - width), static_cast<short>(lane.top + 10), text);
    }
    TextFont(systemFont);
    TextSize(0);
}

SInt32 HitLoopMarker(const TrackRecord* track, const Rect& lane, Point p)
{
    UInt32 count = 0;
    if (!Looped(track) || !Record(track, 0, &count)) return -1;
    // Runs backwards because later markers are drawn over earlier ones, so the topmost one under
    // the point wins.
    for (UInt32 i = count; i-- > 0;) {
        const Rect s = LoopStartMarkerRect(track, lane, i), e = LoopEndMarkerRect(track, lane, i);
        if (PtInRect(p, &s) || PtInRect(p, &e)) return static_cast<SInt32>(i);
    }
    return -1;
}

SInt32 CurrentLoopPass(const TrackRecord* track, SInt32 playTick)
{
    if (!Looped(track) || (track->playFlags & kTrackSilenced)) return 0;
    const LoopRecord* r = Record(track, 0, nullptr);
    if (!r || playTick < SInt32(r->start) || playTick > SInt32(r->repetitionsEnd)) return 0;
    return ShownPass(*r);
}

void InvalidateLoopMarkers(int row)
{
    if (!gGraphicEditorWindow || row < 0 || row >= gLaneRowCount) return;
    const TrackRecord* track = RowTrackRecord(row);
    UInt32 count = 0;
    if (!Looped(track) || !Record(track, 0, &count)) return;
    const Rect lane = RowLaneRect(row);
    for (UInt32 i = 0; i < count; ++i) {
        Rect r = LoopStartMarkerRect(track, lane, i);
        // The pass number stands right of the marker, a little below it.
        r.right = ClampX(SInt32(r.left) + 16 + 40);
        r.bottom = static_cast<SInt16>(r.top + 20);
        if (r.right > lane.left && r.left < lane.right) InvalidateRectOfPort(gGraphicEditorWindow->port, &r);
    }
}

bool FollowLoopPass(int row, const TrackRecord* track, SInt32 playTick)
{
    static SInt32 shown[kLaneCursorRows] = {};
    if (row < 0 || row >= kLaneCursorRows) return false;
    const SInt32 pass = CurrentLoopPass(track, playTick);
    // Zero stands for no pass, so leaving the repeats also counts as a change and clears the
    // number.
    if (pass == shown[row]) return false;
    shown[row] = pass;
    // The cursor keeps the pixels it covers: it comes off first, so that it does not put the
    // old number back when it moves on; the follower draws it again.
    ErasePlayCursor(row);
    InvalidateLoopMarkers(row);
    if (gGraphicEditorWindow && gGraphicEditorWindow->window) UpdateWindow(gGraphicEditorWindow->window);
    return true;
}
