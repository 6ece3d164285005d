/*
 * Names what a lane row shows (controller, key, plug-in parameter or send bus) and lets a press on
 * that name choose another from a popup. DataTypeFieldClick picks the chooser by the row's kind,
 * stores the choice, then drops the cached curve and redraws the window. For kinds other than EFX
 * the choice lives in the row's own bytes as a 16-bit number, which the text, the popup's check
 * mark and the test for a change all read through RowValue.
 */
#include "editors/sequence/DataTypeField.h"

#include <algorithm>
#include <cstring>

#include "editors/sequence/DataLanes.h"
#include "editors/sequence/EfxLanes.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/SongRefresh.h"
#include "midi/MixerChannels.h"
#include "plugins/PluginInstance.h"
#include "shell/EditorPanes.h"
#include "shell/NoteNames.h"
#include "shell/PopupMenu.h"
#include "shell/WindowGeometry.h"
#include "songdb/FavoriteControllers.h"
#include "songdb/EventList.h"
#include "songdb/MixerTable.h"
#include "songdb/ProgramNames.h"
#include "songdb/SongModel.h"
#include "songdb/menu_services.h"

namespace {

// The row is a run of bytes, so the number is copied out instead of read through a cast pointer,
// which could be misaligned. It may be negative or too large, and callers clamp or test it.
SInt16 RowValue(int row)
{
    SInt16 v;
    std::memcpy(&v, PaneRow(row) + kPaneController, 2);
    return v;
}

TrackRecord* TrackOfRow(int row)
{
    // Only rows with source 0 are looked up as a track. For the others the null result makes
    // UsedControllers report no controller as used.
    if (static_cast<SInt8>(PaneRow(row)[kPaneSource]) != 0) return nullptr;
    return GetTrackRecordByNumber(PaneRow(row)[kPaneTrack]);
}

// The controllers a track's events use (controller events not marked dropped).
void UsedControllers(const TrackRecord* t, bool used[128])
{
    // Cleared before the early return, so the caller's uninitialised array is valid even without a
    // track or events.
    std::fill(used, used + 128, false);
    if (!t || !t->events.get()) return;
    Handle h = t->events.get();
    const auto* bytes = reinterpret_cast<const UInt8*>(*h);
    const UInt32 size = static_cast<UInt32>(GetHandleSize(h));
    for (UInt32 at = 0; at + kEndMarkerSize <= size;) {
        const auto* e = reinterpret_cast<const SeqEvent*>(bytes + at);
        const UInt32 n = EventSize(e);
        // Tick 0 marks the end of the list, and a size of 0 would never advance the loop.
        if (UInt32(e->tick) == 0 || n == 0) break;
        at += n;
        if ((e->status & 0xF0) == 0xB0) used[e->data[0] & 0x7F] = true;
    }
}

std::string KeyName(int key)
{
    Str255 name;
    FormatNoteName(name, key, 0);
    return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

POINT ScreenOf(short h, short v) { return POINT{h, v}; }

}  // namespace

// Items come out in rising controller order, and their position in the vector is also their
// position in the popup. Either array may be null. The current controller is kept even when it is
// neither a favourite nor used, so that the popup can check it.
std::vector<ControllerItem> ControllerMenuItems(const UInt8 favourites[16], const bool used[128], int current,
                                                bool showAll)
{
    std::vector<ControllerItem> items;
    for (int n = 0; n < 128; ++n) {
        // One bit per controller, lowest bit first: controller 74 is bit 2 of byte 9.
        const bool favourite = favourites && (favourites[n / 8] & (1u << (n % 8)));
        const bool isUsed = used && used[n];
        // The used flag is dropped when all controllers are shown, so the full list carries no
        // stars.
        if (showAll || favourite || isUsed || n == current) items.push_back(ControllerItem{n, isUsed && !showAll});
    }
    return items;
}

std::string ControllerName(int number)
{
    if (number < 0 || number > 127) return {};
    // Called before the default list is read below, which stands in when gControllerNames is null.
    MakeDefaultControllerNames();
    Handle names = gControllerNames ? gControllerNames : gDefaultControllerNames;
    return names ? NameListEntry(names, static_cast<UInt32>(number)) : std::string();
}

std::string ControllerItemText(const ControllerItem& item, bool showAll)
{
    std::string text = ControllerName(item.number);
    // A controller without a name shows its number, so no item is blank.
    if (text.empty()) text = std::to_string(item.number);
    if (item.used && !showAll) text += "*";
    return text;
}

std::string DataTypeText(int row)
{
    const UInt8 kind = PaneKind(row);
    // The clamp serves controllers and keys only. The send lanes read the number again unclamped,
    // so that a bus outside the existing ones shows as "--" and not as some other bus.
    const int value = std::clamp<int>(RowValue(row), 0, 127);
    if (kind == kLaneController) {
        const std::string name = ControllerName(value);
        return std::to_string(value) + "." + name;
    }
    if (kind == kLanePolyAfterTouch) return KeyName(value);
    if (kind == kLaneEfx) return ParameterLaneName(RowEfxPlugin(row), RowEfxParameter(row), "");
    if (kind == kLaneSendVolume || kind == kLaneSendPan) {
        const int bus = RowValue(row);
        return bus >= 0 && UInt32(bus) < gAuxChannelCount ? GetAuxBusName(static_cast<UInt32>(bus)) : std::string("--");
    }
    return {};
}

namespace {

// The kinds whose title names what the lane shows, a press there choosing another.
bool HasDataType(UInt8 kind)
{
    // DataTypeFieldClick treats every kind accepted here that is not a controller, poly after
    // touch or EFX lane as a send lane, so a kind added here needs its own branch there.
    return kind == kLaneController || kind == kLanePolyAfterTouch || kind == kLaneEfx || kind == kLaneSendVolume ||
           kind == kLaneSendPan;
}

}  // namespace

Rect DataTypeFieldRect(int row, const Rect& laneTitle, int nameWidth)
{
    const UInt8 kind = PaneKind(row);
    // Starts with no width, which is what a lane without a data type returns.
    Rect r{laneTitle.top, laneTitle.left, laneTitle.bottom, laneTitle.left};
    if (!HasDataType(kind)) return r;
    const int width = kind == kLanePolyAfterTouch ? 40 : 20;
    // The field begins 4 pixels after the kind's name, but a long name cannot squeeze it below its
    // minimum width. In a title from 0 to 100 with a name 90 wide, a controller field starts at
    // 80, not 94.
    r.left = static_cast<SInt16>(std::min<int>(laneTitle.left + 4 + nameWidth, laneTitle.right - width));
    r.right = laneTitle.right;
    return r;
}

int ChooseControllerNumber(int row, short h, short v, bool showAll)
{
    return ChooseTrackController(TrackOfRow(row), std::clamp<int>(RowValue(row), 0, 127), h, v, showAll);
}

// Returns a controller number, or kNoDataTypeChoice when the popup is dismissed or the choice is
// not a controller.
int ChooseTrackController(const TrackRecord* track, int current, short h, short v, bool showAll)
{
    bool used[128];
    UsedControllers(track, used);
    const std::vector<ControllerItem> items = ControllerMenuItems(gFavoriteControllers, used, current, showAll);
    BeginPopupMenu();
    SetPopupItemsPerColumn(25);
    // Item 0 is the starting item if the current number is not in the list, which can only happen
    // when it lies outside 0..127.
    int checked = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        AppendPopupItemC(ControllerItemText(items[i], showAll).c_str());
        if (items[i].number == current) {
            CheckPopupItem(static_cast<int>(i));
            checked = static_cast<int>(i);
        }
    }
    // The extra item comes right after the controllers, so its position equals their count.
    // Anything appended between them would break the test below.
    const int favouritesItem = static_cast<int>(items.size());
    if (!showAll) AppendPopupItemC("Favorite Controllers...");
    const POINT at = ScreenOf(h, v);
    if (!PopUpChoice(static_cast<short>(at.x), static_cast<short>(at.y), checked)) return kNoDataTypeChoice;
    const int chosen = PopupChoice();
    if (!showAll && chosen == favouritesItem) {
        // Opens the favourites and leaves the lane's controller as it was.
        OpenFavoriteControllers();
        return kNoDataTypeChoice;
    }
    if (chosen < 0 || chosen >= static_cast<int>(items.size())) return kNoDataTypeChoice;
    return items[static_cast<size_t>(chosen)].number;
}

int ChoosePolyAfterTouchKey(int row, short h, short v)
{
    // One octave a column, from C of the lowest octave up to G of the highest.
    const int current = std::clamp<int>(RowValue(row), 0, 127);
    BeginPopupMenu();
    SetPopupItemsPerColumn(12);
    for (int key = 0; key < 128; ++key) AppendPopupItemC(KeyName(key).c_str());
    CheckPopupItem(current);
    if (!PopUpChoice(h, v, current)) return kNoDataTypeChoice;
    const int chosen = PopupChoice();
    // Items were appended from key 0 upward, so the chosen position is the key itself.
    return chosen >= 0 && chosen < 128 ? chosen : kNoDataTypeChoice;
}

// Gives -9874 when the lane has no data type to choose, and 0 when the press was handled, whether
// or not anything changed.
int DataTypeFieldClick(int row, short h, short v, bool showAll)
{
    const UInt8 kind = PaneKind(row);
    if (!HasDataType(kind)) return -9874;
    if (kind == kLaneEfx) {
        const int chosen = ChooseEfxParameter(row, h, v);
        // Choosing the parameter already shown skips the redraw.
        if (chosen == kNoDataTypeChoice || chosen == RowEfxParameter(row)) return 0;
        SetRowEfxParameter(row, chosen);
        // The insert remembers the parameter its lane shows.
        if (PluginInstance* plugin = RowEfxPlugin(row)) plugin->chainValue = chosen;
        // Must come before the redraw: the cache key holds only the view origin, so the old
        // parameter's curve would still seem to match.
        InvalidateLaneDrawCache();
        RedrawSequenceWindow();
        return 0;
    }
    const int chosen = kind == kLaneController        ? ChooseControllerNumber(row, h, v, showAll)
                       : kind == kLanePolyAfterTouch ? ChoosePolyAfterTouchKey(row, h, v)
                                                     : ChooseSendBus(row, h, v);
    // Compared with the stored number, not the clamped one the popup checked: a row holding -1
    // opens with 0 checked, and choosing 0 still writes it.
    if (chosen == kNoDataTypeChoice || chosen == RowValue(row)) return 0;
    const SInt16 value = static_cast<SInt16>(chosen);
    // Two bytes in the layout RowValue reads. gLaneController below holds one more than this
    // number, so controller 7 is kept there as 8.
    std::memcpy(PaneRow(row) + kPaneController, &value, 2);
    // The current row's number is also the lane's, kept as the panes keep it.
    if (row == gCurrentLaneRow) gLaneController = static_cast<SInt16>(value + 1);
    InvalidateLaneDrawCache();
    RedrawSequenceWindow();
    return 0;
}
