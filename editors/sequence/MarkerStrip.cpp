#include "editors/sequence/MarkerStrip.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "editors/edit_services.h"
#include "editors/import_services.h"
#include "editors/markers/MarkerDialogs.h"
#include "editors/sequence/DragReadout.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/RulerMarkers.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/PStrings.h"
#include "shell/PlatformUtilities.h"
#include "shell/PopupMenu.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"

namespace {

constexpr UInt32 kNameOffset = 36;

// A record's size in the list: the name at +5 for a plain marker (the short record), +36 for the
// others, padded to an even length.
UInt32 RecordSize(const UInt8* r)
{
    const UInt32 nameAt = r[4] == 0 ? 5 : kNameOffset;
    return (nameAt + 1 + r[nameAt] + 1) & ~1u;
}

// The records of the current section's list, each whole within it; empty when the list is
// damaged (nothing is moved then).
struct Record {
    Size at;
    UInt32 size;
};
std::vector<Record> ListRecords(Handle h)
{
    std::vector<Record> out;
    if (!h || GetHandleSize(h) < 4 || !MarkerListIsWhole(reinterpret_cast<const UInt8*>(*h), GetHandleSize(h)))
        return out;
    const UInt8* base = reinterpret_cast<const UInt8*>(*h);
    const UInt32 count = GetHost<UInt32>(base);
    Size at = 4;
    for (UInt32 i = 0; i < count; ++i) {
        const UInt32 size = RecordSize(base + at);
        // A marker stands at a tick of the song: the end record (0x7FFFFFFF) or zeros counted as
        // markers tell of a damaged count.
        const UInt32 tick = GetHost<UInt32>(base + at);
        if (at + size > GetHandleSize(h) || tick == 0 || tick >= 0x7FFFFFFF) return {};
        out.push_back({at, size});
        at += size;
    }
    return out;
}

UInt32 MicrosecondsAt(SInt32 tick)
{
    const double us = SectionTicksToSubframes(gCurrentSection, tick) * 1e6 / DocumentSubframesPerSecond();
    return us < 0 ? 0 : us > 4.0e9 ? 0xFFFFFFFFu : static_cast<UInt32>(us);
}

short gStripFont = -1;

// The strip's names are measured in the font the strip draws them in.
int NameWidth(const std::string& name)
{
    if (gStripFont < 0) GetFNum(reinterpret_cast<ConstStr255Param>("\x0B" "DejaVu Sans"), &gStripFont);
    GrafPtr saved = nullptr;
    GetPort(&saved);
    if (gGraphicEditorWindow && gGraphicEditorWindow->port) SetPort(gGraphicEditorWindow->port);
    TextFont(gStripFont);
    TextSize(9);
    TextFace(normal);
    Str255 text;
    CToPString(name.c_str(), text);
    const int width = StringWidth(text);
    if (saved) SetPort(saved);
    return width;
}

int ViewX(SInt32 tick) { return TickToViewX(tick); }

void RedrawStrip()
{
    if (gGraphicEditorWindow && gGraphicEditorWindow->window) {
        InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        UpdateWindow(gGraphicEditorWindow->window);
    }
}

void ChooseStripFilter(Point p)
{
    static const char* const kItems[] = {"Show All Markers", "Show Only Selected Track Markers",
                                         "Show Only Lyric Markers", "Show Only Copyright Markers"};
    BeginPopupMenu();
    for (const char* item : kItems) AppendPopupItemC(item);
    if (gMarkerStripFilter < 4) CheckPopupItem(gMarkerStripFilter);
    POINT at{p.h, p.v};
    ClientToScreen(gGraphicEditorWindow->window, &at);
    if (!PopUpChoice(static_cast<short>(at.x), static_cast<short>(at.y), gMarkerStripFilter < 4 ? gMarkerStripFilter : 0))
        return;
    if (gPopupChoice < 0 || gPopupChoice > 4 || gPopupChoice == gMarkerStripFilter) return;
    gMarkerStripFilter = static_cast<UInt8>(gPopupChoice);
    RedrawStrip();
}

}  // namespace

bool IsInMarkerStrip(Point p) { return p.v >= kStripHeight && p.v <= RulerBottom() && p.h >= gLaneAreaLeft; }

bool MarkerAtPoint(Point p, UInt32* index)
{
    std::vector<std::string> names;
    const std::vector<RulerMarker> markers = CurrentSectionMarkers(&names);
    const auto labels = LayOutMarkerLabels(markers, gEditorOriginTick, RightEdgeTick(), 32000, gMarkerStripFilter, -1, ViewX);
    for (auto l = labels.rbegin(); l != labels.rend(); ++l) {
        const RulerMarker& m = markers[l->index];
        const int right = l->x + NameWidth(names[l->index]) + (m.type <= 1 ? 8 : 0);
        if (p.h >= l->x && p.h <= right) {
            if (index) *index = static_cast<UInt32>(l->index);
            return true;
        }
    }
    return false;
}

bool MoveMarkerToTick(UInt32 n, SInt32 tick)
{
    if (!gCurrentSection) return false;
    Handle h = gCurrentSection->markers.get();
    const std::vector<Record> records = ListRecords(h);
    if (n >= records.size()) return false;
    tick = std::max<SInt32>(1, tick);
    std::vector<std::vector<UInt8>> list;
    const UInt8* base = reinterpret_cast<const UInt8*>(*h);
    for (const Record& r : records) list.emplace_back(base + r.at, base + r.at + r.size);
    std::vector<UInt8> moved = list[n];
    list.erase(list.begin() + n);
    const UInt32 t = static_cast<UInt32>(tick);
    std::memcpy(moved.data(), &t, 4);
    // The stored time follows the tick (a locked marker is placed at the time it now stands at).
    if (moved[4] != 0) {
        const UInt32 us = MicrosecondsAt(tick);
        std::memcpy(moved.data() + 6, &us, 4);
    }
    // After the markers at or before its tick, as a new marker is placed.
    size_t place = 0;
    while (place < list.size() && SInt32(GetHost<UInt32>(list[place].data())) <= tick) ++place;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(place), moved);
    Size at = 4;
    for (const std::vector<UInt8>& r : list) {
        std::memcpy(*h + at, r.data(), r.size());
        at += static_cast<Size>(r.size());
    }
    return true;
}

void MarkerStripClick(Point p, bool rightButton)
{
    if (!gCurrentSection || !gGraphicEditorWindow || !gGraphicEditorWindow->window) return;
    if (rightButton) {
        ChooseStripFilter(p);
        return;
    }
    UInt32 index = 0;
    // A press beside the markers opens the Marker dialog for a new marker at the snapped tick;
    // a second press on one, the dialog for it.
    static DWORD lastPress = 0;
    static UInt32 lastMarker = 0xFFFFFFFF;
    const bool twice = IsDoubleClick(&lastPress);
    if (!MarkerAtPoint(p, &index)) {
        lastMarker = 0xFFFFFFFF;
        RunNewMarkerDialog(std::max<SInt32>(1, TickAtX(p.h)));
        RedrawStrip();
        return;
    }
    if (twice && lastMarker == index) {
        lastPress = 0;
        lastMarker = 0xFFFFFFFF;
        RunMarkerDialog(index);
        RedrawStrip();
        return;
    }
    lastMarker = index;
    SInt32 startTick = 0;
    UInt8 kind = 0;
    Str255 name;
    if (!GetMarkerInfo(index, &startTick, &kind, name)) return;
    // Each pass moves the marker in the list as it was at the press.
    Handle h = gCurrentSection->markers.get();
    const std::vector<UInt8> original(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
    const int grab = p.h - TickToViewX(startTick);
    SInt32 shown = startTick;
    auto place = [&](Point at) {
        // Within the strip, with 5 pixels to spare above and below.
        if (at.v < kStripHeight - 5 || at.v > RulerBottom() + 5) return;
        const SInt32 tick = std::max<SInt32>(1, TickAtX(at.h - grab));
        if (tick == shown) return;
        std::memcpy(*h, original.data(), original.size());
        MoveMarkerToTick(index, tick);
        shown = tick;
        RedrawStrip();
        ShowDragReadout(tick, 128, 0, -1);
    };
    SetCapture(gGraphicEditorWindow->window);
    while (IsMouseStillDown()) {
        place(SequenceMouse());
        Sleep(10);
    }
    ReleaseCapture();
    place(SequenceMouse());
    // The list goes back as it was; a move that took the marker elsewhere is one undoable edit.
    std::memcpy(*h, original.data(), original.size());
    if (shown != startTick && DoUndoableEditNoTracks(BeginDragUndo)) {
        MoveMarkerToTick(index, shown);
        MarkDocumentDirty();
        // The Tracks window's strip shows the markers too.
        RefreshSongViews(true);
    }
    RedrawStrip();
}
