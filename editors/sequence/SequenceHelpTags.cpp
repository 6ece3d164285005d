// The Sequence window's help tags (see SequenceHelpTags.h).

#include "editors/sequence/EditorDrawing.h"
#include "editors/sequence/SequenceHelpTags.h"

#include "audio/RunControl.h"
#include "editors/markers/MarkerList.h"
#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/DragReadout.h"
#include "editors/sequence/DrumLane.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/MarkerStrip.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/Tools.h"
#include "platform/win32/Windows.h"
#include "shell/EditorPanes.h"
#include "shell/HelpTags.h"
#include "shell/MenuCommands.h"
#include "shell/NoteNames.h"
#include "shell/WindowKinds.h"

namespace {

// A Pascal string keeps its length in byte 0 and its characters from byte 1, so the count comes
// from s[0] and no terminator is needed.
std::string Text(ConstStr255Param s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

std::string Pair(SInt16 pair) { return HelpTagPairText(kSequenceHelpTagList, pair); }

bool CurrentLaneIsData()
{
    // The current row can lie past the last one after rows are removed, so it is held to the last
    // row; with no rows the answer is false.
    return gLaneRowCount > 0 && !PaneShowsNotes(std::min<int>(gCurrentLaneRow, gLaneRowCount - 1));
}

}  // namespace

// Joins up to three parts without spaces: drum text, key name, position. The position is there
// even when the other two are empty.
std::string LanePositionHelpText(int row, Point p)
{
    std::string text;
    const UInt8 kind = PaneKind(row);
    if (ShowsDrumRows(row)) {
        text = DrumFieldHelpTag(row, p);
        if (text.empty()) {
            Str255 name{};
            if (GetDrumRowNameAt(row, p.v, name)) text = Text(name) + ";";
        }
    }
    // Outside a Notes lane the key is named only after a drum text was found.
    if (PaneShowsNotes(row) && (!text.empty() || kind == kLaneNotes)) {
        const int key = PitchAtEditorRow(row, p.v);
        // A row can scroll up to key 131, so keys above 127 can lie under the pointer; they add no
        // name.
        if (key >= 0 && key <= 127) text += Text(FormatNoteName(nullptr, key, 0)) + ",";
    }
    // The position snaps with the quantize modes that snap a band.
    const SInt32 tick = gNoteEditorQuantize == 3 || gNoteEditorQuantize == 4 ? TickAtX(p.h) : PixelToTick(p.h);
    // Ticks start at 1, as 0 ends an event list; a point that maps to 0 or -5 reads as tick 1.
    text += FormatPosition(std::max<SInt32>(1, tick));
    return text;
}

// The first item hit wins, so the order of the tests matters. An empty result can still leave *hot
// changed: go by the text.
std::string SequenceWindowHelpTag(Point p, Rect* hot)
{
    auto in = [&](const Rect& r) {
        if (!PtInRect(p, &r)) return false;
        *hot = r;
        return true;
    };
    // The palette: a tool's own pair; on a data lane the curve slots share the Curve tool's, and
    // the spray can's slot is the Line tool there.
    if (const int tool = ToolButtonAt(p); tool >= 0) {
        *hot = GetStripRect(tool);
        if (CurrentLaneIsData() && (tool == kForcepsTool || tool == kVelocityTool)) return Pair(7);
        if (CurrentLaneIsData() && tool == kSprayTool) return Pair(31);
        // Elsewhere the tool's index is itself the pair number.
        return Pair(static_cast<SInt16>(tool));
    }
    if (in(kZoomInButton)) return Pair(8);
    if (in(kZoomOutButton)) return Pair(9);
    if (in(StripBendButtonRect())) return Pair(10);
    if (in(StripDurationPopupRect())) return Pair(11);
    if (in(StripChannelRect())) return Pair(12);
    if (in(StripStatusRect())) return SystemStatusText(gSystemWarnings);
    if (IsInMarkerStrip(p)) {
        UInt32 index = 0;
        MarkerList list;
        // The hit test and the list are separate calls, so the index is checked against the list
        // just read.
        if (!MarkerAtPoint(p, &index) || !ReadCurrentMarkers(&list) || index >= list.markers.size()) return {};
        *hot = Rect{static_cast<SInt16>(p.v - 6), static_cast<SInt16>(p.h - 6), static_cast<SInt16>(p.v + 6),
                    static_cast<SInt16>(p.h + 6)};
        return list.markers[index].name;
    }
    if (!CurrentLaneIsData())
        if (const int modifier = ModifierButtonAt(p); modifier >= 0) {
            *hot = StripModifierRect(modifier);
            return Pair(13);
        }
    if (in(StripVelocityBarRect())) return Pair(14);
    if (in(StripLegatoRect())) return Pair(15);
    if (in(kAddPaneBox)) return Pair(16);
    if (!gGraphicEditorWindow || !gGraphicEditorWindow->window) return {};
    RECT client;
    GetClientRect(gGraphicEditorWindow->window, &client);
    int row = -1;
    // The right edge is worked out as for drawing the title bars, so the fields hit are those
    // seen.
    const int part = LaneHeaderHitTest(p, client.right - EditorScrollBarMargin(), PaneAreaBottom(), &row);
    if (part == kHeaderNone || row < 0) return {};
    *hot = Rect{static_cast<SInt16>(p.v - 6), static_cast<SInt16>(p.h - 6), static_cast<SInt16>(p.v + 10),
                static_cast<SInt16>(p.h + 6)};
    if (part == kHeaderDrumEdge) return Pair(30);
    // The first pane's title bar moves no border: it only selects.
    if (part == kHeaderTitle && row == 0) return Pair(17);
    // The header part numbers follow the string list's order: part 3 gives pair 20. Renumbering
    // the parts would shift the tags.
    if (part != kHeaderLane) return Pair(static_cast<SInt16>(17 + part));
    if (p.h < gLaneAreaLeft && !ShowsDrumRows(row)) return {};
    return LanePositionHelpText(row, p);
}
