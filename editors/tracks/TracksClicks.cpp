// What the mouse does in the Tracks window: column dividers, the display-columns pop-up, the
// cells of a row (solo, mute, record, loop, outputs, typed transposition, velocity and length,
// the quantize pop-up), renaming, moving a block of tracks by its number cell, the context menu,
// and the time-and-track selection in the overview.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editors/edit_services.h"
#include "editors/tracks/TrackMeters.h"
#include "editors/tracks/TracksWindow.h"
#include "midi/OutputDialogs.h"
#include "midi/ThruRouting.h"
#include "midi/MidiMessages.h"
#include "midi/Transport.h"
#include "plugins/MixerOperations.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/ColorSchemes.h"
#include "shell/DialogHelpers.h"
#include "shell/DocumentWindow.h"
#include "shell/DrawingUtilities.h"
#include "shell/EditorPanes.h"
#include "shell/FieldEntry.h"
#include "shell/MenuState.h"
#include "shell/PStrings.h"
#include "shell/PlatformUtilities.h"
#include "shell/PopupMenu.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/MixerTable.h"
#include "songdb/ProgramNames.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

namespace {

WindowRecord* Window() { return gTracksWindow; }

Point MouseInWindow()
{
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(Window()->window, &p);
    return Point{static_cast<SInt16>(p.y), static_cast<SInt16>(p.x)};
}

POINT ToScreen(SInt16 x, SInt16 y)
{
    POINT p{x, y};
    ClientToScreen(Window()->window, &p);
    return p;
}

void Redraw()
{
    InvalidateTracksWindow();
    if (Window() && Window()->window) UpdateWindow(Window()->window);
}

void RedrawSongViews()
{
    InvalidateTracksWindow();
    if (gGraphicEditorWindow && gGraphicEditorWindow->window) InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
    if (gEventEditorWindow && gEventEditorWindow->window) InvalidateRect(gEventEditorWindow->window, nullptr, FALSE);
}

TrackRecord* RecordOfNumber(int number)
{
    if (!gCurrentSection || number < 0 || number >= kMaxTrackRecords) return nullptr;
    const UInt8 index = gTrackNumberMap[number];
    if (index >= gCurrentSection->trackCount) return nullptr;
    TrackRecord* t = GetNthTrackRecord(index);
    return t && t->number == number ? t : nullptr;
}

// Makes the track of a number current, creating its record when it has none.
bool MakeTrackCurrent(int number)
{
    if (!gCurrentSection || number < 0 || number >= kMaxTrackRecords) return false;
    SelectTrackNumber(static_cast<UInt32>(number));
    if (!EnsureTrackRecord()) return false;
    RebuildTrackNumberMap();
    SelectTrackNumber(static_cast<UInt32>(number));
    return RecordOfNumber(number) != nullptr;
}

void SelectOnlyTrack(int number)
{
    TrackSetClear(gTrackSelection);
    TrackSetAdd(gTrackSelection, static_cast<unsigned>(number));
    gTrackSelection.first = gTrackSelection.last = static_cast<UInt8>(number);
}

void RederiveAudible()
{
    RebuildTrackNumberMap();
    const UInt16 saved = GetCurrentRecordIndex();
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        SelectTrackRecord(i);
        const UInt8 before = gCurrentTrack->playFlags & kTrackAudible;
        DeriveTrackAudible();
        if ((gCurrentTrack->playFlags & kTrackAudible) != before) gCurrentTrack->playFlags |= kTrackAudibleChanged;
    }
    SelectTrackRecord(saved);
}

// The tracks a toggle applies to: with Command on a selected track every selected track,
// otherwise the track and the tracks grouped with it.
template <typename F>
void ForToggledTracks(int number, bool command, F f)
{
    TrackRecord* clicked = RecordOfNumber(number);
    if (!clicked) return;
    const UInt8 group = clicked->group;
    const bool selection = command && TrackSetContains(gTrackSelection, static_cast<unsigned>(number));
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        if (!t || t->number >= kMaxTrackRecords) continue;
        const bool take = t == clicked || (selection ? TrackSetContains(gTrackSelection, t->number)
                                                      : (group != 0 && t->group == group));
        if (take) f(t);
    }
}

void ToggleSolo(int number, bool option, bool command)
{
    TrackRecord* clicked = RecordOfNumber(number);
    if (!clicked) return;
    const bool on = !(clicked->playFlags & kTrackSolo);
    if (option) {
        // This track alone.
        for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
            if (TrackRecord* t = GetNthTrackRecord(i)) t->playFlags &= static_cast<UInt8>(~kTrackSolo);
    }
    ForToggledTracks(number, command, [&](TrackRecord* t) {
        if (on) t->playFlags |= kTrackSolo;
        else t->playFlags &= static_cast<UInt8>(~kTrackSolo);
    });
    RederiveAudible();
    MirrorTrackSwitchesOnMixer();
    MarkDocumentDirty();
}

void TogglePlayState(int number, bool option, bool command)
{
    if (gCurrentSection->soloCount > 0) return ToggleSolo(number, option, command);
    TrackRecord* clicked = RecordOfNumber(number);
    if (!clicked) return;
    const bool mute = !(clicked->playFlags & kTrackMute);
    if (option) {
        // Every other track takes the opposite state.
        for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
            if (TrackRecord* t = GetNthTrackRecord(i); t && t != clicked) {
                if (mute) t->playFlags &= static_cast<UInt8>(~kTrackMute);
                else t->playFlags |= kTrackMute;
            }
    }
    ForToggledTracks(number, command, [&](TrackRecord* t) {
        if (mute) t->playFlags |= kTrackMute;
        else t->playFlags &= static_cast<UInt8>(~kTrackMute);
    });
    RederiveAudible();
    MirrorTrackSwitchesOnMixer();
    MarkDocumentDirty();
}

void ToggleRecordArm(int number, bool all)
{
    if (!MakeTrackCurrent(number)) return;
    if (!DoUndoableTrackEdit(BeginRecordUndo)) return;
    if (gCurrentTrack->flags & kTrackArmed) {
        gCurrentTrack->flags &= static_cast<UInt8>(~kTrackArmed);
        UInt8 armed = 0;
        for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
            if (TrackRecord* t = GetNthTrackRecord(i); t && (t->flags & kTrackArmed)) ++armed;
        gCurrentSection->recordArmed = armed;
        if (gCurrentSection->recordTrack == static_cast<SInt8>(number)) gCurrentSection->recordTrack = -1;
        RouteThruToArmedTracks();
    } else {
        ArmTrackForRecording(all, true);
        gCurrentSection->recordTrack = static_cast<SInt8>(number);
    }
    MarkDocumentDirty();
}

void ToggleLoop(int number)
{
    TrackRecord* clicked = RecordOfNumber(number);
    if (!clicked) return;
    const bool on = !(clicked->playFlags & kTrackLooped);
    ForToggledTracks(number, false, [&](TrackRecord* t) {
        if (on) t->playFlags |= kTrackLooped;
        else t->playFlags &= static_cast<UInt8>(~kTrackLooped);
    });
    RecalcSectionLength();
    MarkDocumentDirty();
}

// ---- Typed values --------------------------------------------------------------------------------

struct EntryState {
    int track = -1;
    TrackCell cell = kCellNumber;
};
EntryState gEntry;

void CommitCellEntry(FieldEntry* entry)
{
    const EntryState e = gEntry;
    gEntry = EntryState{};
    TrackRecord* t = RecordOfNumber(e.track);
    if (!t) return;
    const SInt32 value = entry->value;
    switch (e.cell) {
    case kCellTranspose:
        t->transpose = static_cast<SInt16>(std::clamp<SInt32>(value, -48, 48));
        // The port that follows the armed track plays thru with its new transposition.
        if (t->flags & kTrackArmed) RouteThruToArmedTracks();
        break;
    case kCellVelocity: t->velocityOffset = static_cast<SInt16>(std::clamp<SInt32>(value, -127, 127)); break;
    case kCellBars: {
        const UInt16 saved = GetCurrentRecordIndex();
        SelectTrackNumber(static_cast<UInt32>(e.track));
        gCurrentTrack->stateFlags |= kTrackLengthHeld;
        const SInt32 bars = std::clamp<SInt32>(value, 0, 9999);
        gCurrentTrack->lengthTicks = bars == 0 ? 0 : BarToTicks(bars);
        RecalcSectionLength();
        SelectTrackRecord(saved);
        RedrawSongViews();
        break;
    }
    default: break;
    }
    MarkDocumentDirty();
    InvalidateTracksWindow();
}

void BeginCellEntry(int track, TrackCell cell, SInt32 value, SInt32 minimum, SInt32 maximum, UInt8 chars)
{
    const Rect r = TrackCellRect(track, cell);
    BeginNumberField(Window()->port, r, 1, value, minimum, maximum, chars, kNumberRight, CommitCellEntry, &gEntry);
    gEntry = EntryState{track, cell};
    RGBColor fore{0, 0, 0}, back{0xFFFF, 0xFFFF, 0xFFFF};
    SchemeColor(36, &fore);
    gFieldEntry.fore = fore;
    gFieldEntry.back = back;
    DrawFieldEntry();
    SetFocus(Window()->window);
}

// ---- Pop-ups -------------------------------------------------------------------------------------

void ChooseDisplayColumns(Point at)
{
    static const char* const kItems[] = {"Bank", "Pgm", "Quantize", "Transpose", "Velocity", "Record Input Select",
                                         "Plug-ins", "Levels"};
    SInt16 widths[kTrackColumnWidths];
    GetTracksColumnWidths(widths);
    BeginPopupMenu();
    for (int i = 0; i < 8; ++i) {
        AppendPopupItemC(kItems[i]);
        if (widths[kColumnBank + i] > 0) CheckPopupItem(i);
    }
    const POINT p = ToScreen(at.h, at.v);
    if (!RunPopupMenu(static_cast<short>(p.x), static_cast<short>(p.y), 0, true)) return;
    const int column = kColumnBank + std::clamp(gPopupChoice, 0, 7);
    widths[column] = widths[column] > 0 ? 0 : (column == kColumnLevels ? 60 : 30);
    SetTracksColumnWidths(widths);
}

void ChooseQuantize(int track, const Rect& cell)
{
    TrackRecord* t = RecordOfNumber(track);
    if (!t) return;
    const SInt32 q = gPPQ > 0 ? gPPQ : 480;
    const struct {
        const char* name;
        SInt32 ticks;
    } kValues[] = {{"1/1", 4 * q},     {"1/2", 2 * q},      {"1/4", q},          {"1/4 T", 2 * q / 3}, {"1/8", q / 2},
                   {"1/8 T", q / 3},   {"1/16", q / 4},     {"1/16 T", q / 6},   {"1/32", q / 8},      {"1/32 T", q / 12},
                   {"1/64", q / 16},   {"Off", 0}};
    constexpr int n = sizeof kValues / sizeof kValues[0];
    BeginPopupMenu();
    int current = n - 1;
    for (int i = 0; i < n; ++i) {
        AppendPopupItemC(kValues[i].name);
        if (kValues[i].ticks == SInt16(t->playQuantize)) current = i;
    }
    CheckPopupItem(current);
    const POINT p = ToScreen(cell.left, cell.top);
    if (!PopUpChoice(static_cast<short>(p.x), static_cast<short>(p.y), current)) return;
    t->playQuantize = static_cast<SInt16>(kValues[std::clamp(gPopupChoice, 0, n - 1)].ticks);
    MarkDocumentDirty();
}

// The Outputs cell: the track's own port, the main mixer channels (Shift adds or removes one as
// a layer), "Edit Port..." and "New Output...".
void ChooseTrackOutput(int track, const Rect& cell, bool shift, bool option)
{
    TrackRecord* t = RecordOfNumber(track);
    if (!t || !MakeTrackCurrent(track)) return;
    // Option on a track bound to the mixer's channels defines its first channel as an output.
    if (option && (t->playFlags & kTrackBound) && gMainChannelCount > 0) {
        if (RunDefineOutputDialog(MixerChannelAt(static_cast<UInt32>(GetTrackMixerChannelForLayer(t, 0))), 4, true))
            RedrawSongViews();
        return;
    }
    const POINT p = ToScreen(cell.left, cell.bottom);
    if (!PopUpTrackOutputMenu(static_cast<short>(p.x), static_cast<short>(p.y), shift)) return;
    NotifyTrackChangedWhilePlaying();
    NotifyTrackPlayerResumes();
    RedrawSongViews();
}

// ---- Renaming ------------------------------------------------------------------------------------

void RenameLoop(int track)
{
    for (;;) {
        if (!MakeTrackCurrent(track)) return;
        Rect cell = TrackCellRect(track, kCellName);
        if (cell.right - cell.left < 150) cell.right = static_cast<SInt16>(cell.left + 150);
        gScratchRect = cell;
        InlineEditRecord record;
        char name[33];
        int n = 32;
        while (n > 0 && (gCurrentTrack->name[n - 1] == ' ' || gCurrentTrack->name[n - 1] == 0)) --n;
        std::memcpy(name, gCurrentTrack->name, static_cast<size_t>(n));
        name[n] = 0;
        CToPString(name, record.text);
        record.maxLength = 32;
        record.window = Window()->window;
        InlineEditPStringDefault(&record);
        if (!record.accepted) return;
        char typed[256];
        PToCString(record.text, typed);
        SelectTrackNumber(static_cast<UInt32>(track));
        RenameCurrentTrack(typed);
        if (!(gInlineEditFlags & 0x08)) return;
        const bool back = (gInlineEditFlags & 0x04) != 0;
        track = back ? (track + kMaxTrackRecords - 1) % kMaxTrackRecords : (track + 1) % kMaxTrackRecords;
        SelectOnlyTrack(track);
        Redraw();
    }
}

// ---- Dragging ------------------------------------------------------------------------------------

void DragDivider(int edge, Point start)
{
    const SInt16* e = TracksColumnEdges();
    SInt16 widths[kTrackColumnWidths];
    GetTracksColumnWidths(widths);
    const SInt16 minimum = edge == 1 ? 60 : 20;
    const SInt16 leftLimit = edge == 0 ? static_cast<SInt16>(kNameLeft + 30) : static_cast<SInt16>(e[edge - 1] + minimum);
    SInt16 x = start.h;
    while (IsMouseStillDown()) {
        x = MouseInWindow().h;
        Sleep(10);
    }
    x = std::clamp<SInt16>(x, leftLimit, static_cast<SInt16>(std::max<int>(leftLimit + 8, e[10] - 1)));
    const SInt16 distance = static_cast<SInt16>(x - e[edge]);
    if (distance == 0) return;
    int column = edge;
    // Shrinking over a hidden column takes from the nearest shown one on its left.
    if (distance < 0)
        while (column > 0 && widths[column] <= 0) --column;
    widths[column] = static_cast<SInt16>(std::max(0, widths[column] + distance));
    SetTracksColumnWidths(widths);
}

void DragTrackNumber(int track)
{
    const bool selected = TrackSetContains(gTrackSelection, static_cast<unsigned>(track));
    int from = track, count = 1;
    if (selected && gTrackSelection.first < kMaxTrackRecords && gTrackSelection.last < kMaxTrackRecords) {
        from = gTrackSelection.first;
        count = gTrackSelection.last - gTrackSelection.first + 1;
    }
    int drop = track;
    while (IsMouseStillDown()) {
        drop = TrackRowAtY(MouseInWindow().v);
        Sleep(10);
    }
    drop = TrackRowAtY(MouseInWindow().v);
    // The row under the drop point becomes the block's first number, keeping its offset from
    // the grabbed track.
    const int to = std::clamp(from + (drop - track), 0, kMaxTrackRecords - count);
    if (to == from) return;
    MoveTrackBlock(from, count, to);
}

void DragOverviewSelection(Point start, bool shift, bool option)
{
    const int track = std::clamp(TrackRowAtY(start.v), 0, kMaxTrackRecords - 1);
    const SInt32 anchorTick = SnapCursorTick(OverviewXToTick(start.h), gTracksCursorQuantize);
    int anchorTrack = track;
    SInt32 anchor = anchorTick;
    if (shift && gTrackSelection.first < kMaxTrackRecords) {
        anchorTrack = std::abs(track - gTrackSelection.first) > std::abs(track - gTrackSelection.last) ? gTrackSelection.first
                                                                                                       : gTrackSelection.last;
        anchor = std::abs(anchorTick - SInt32(gSelectionStart.tick)) > std::abs(anchorTick - SInt32(gSelectionEnd.tick))
                     ? SInt32(gSelectionStart.tick)
                     : SInt32(gSelectionEnd.tick);
    }
    auto apply = [&](int row, SInt32 tick) {
        const int a = std::min(anchorTrack, row), b = std::max(anchorTrack, row);
        TrackSetClear(gTrackSelection);
        for (int n = a; n <= b; ++n) TrackSetAdd(gTrackSelection, static_cast<unsigned>(n));
        gTrackSelection.first = static_cast<UInt8>(a);
        gTrackSelection.last = static_cast<UInt8>(b);
        if (!option) SetTimeSelection(std::min(anchor, tick), std::max(anchor, tick));
        Redraw();
    };
    apply(track, anchorTick);
    int lastRow = track;
    SInt32 lastTick = anchorTick;
    while (IsMouseStillDown()) {
        const Point m = MouseInWindow();
        const int row = std::clamp(TrackRowAtY(m.v), 0, kMaxTrackRecords - 1);
        const SInt32 tick = SnapCursorTick(std::min(OverviewXToTick(m.h), OverviewLastTick()), gTracksCursorQuantize);
        if (row != lastRow || tick != lastTick) {
            lastRow = row;
            lastTick = tick;
            apply(row, tick);
        }
        Sleep(10);
    }
    SelectTrackNumber(gTrackSelection.first);
    LocatePlayPosition(std::max<SInt32>(1, gSelectionStart.tick));
}

// The track's context menu: Rename, then the Edit menu's track commands, each enabled as it is
// in the Edit menu and sent to the menu dispatcher.
void ShowTrackContextMenu(int track)
{
    static const struct {
        const char* text;
        UINT command;  // 0: Rename
    } kItems[] = {{"Rename", 0},          {"Archive", 1130},       {"Unarchive", 1131},   {"Group Tracks", 1136},
                  {"Ungroup Tracks", 1137}, {"Track Type: Normal", 1140}, {"Track Type: Setup", 1141}, {"Clear", 1107},
                  {"Delete Tracks", 1108},  {"Cut", 1103},          {"Copy", 1104},        {"Paste", 1106}};
    // The whole pass, so the selected-track counts behind Archive and Group are fresh.
    UpdateMenuState();
    UpdateEditSubmenuStates();
    HMENU bar = gMainWindow ? GetMenu(gMainWindow) : nullptr;
    BeginPopupMenu();
    int n = 0;
    for (const auto& item : kItems) {
        AppendPopupItemC(item.text);
        if (item.command) {
            const UINT state = bar ? GetMenuState(bar, item.command, MF_BYCOMMAND) : static_cast<UINT>(-1);
            if (state == static_cast<UINT>(-1) || (state & (MF_GRAYED | MF_DISABLED))) DisablePopupItem(n);
        }
        ++n;
    }
    const Point m = MouseInWindow();
    const POINT p = ToScreen(m.h, m.v);
    if (!RunPopupMenu(static_cast<short>(p.x), static_cast<short>(p.y), 0, true)) return;
    const int choice = std::clamp(gPopupChoice, 0, n - 1);
    if (kItems[choice].command == 0) return RenameLoop(track);
    SendMessageA(gMainWindow, WM_COMMAND, kItems[choice].command, 0);
}

}  // namespace

// ---- Track-level operations --------------------------------------------------------------------

void RenameCurrentTrack(const char* name)
{
    if (!IsCurrentRecordValid()) return;
    const UInt32 number = gCurrentTrackNumber;
    if (!DoUndoableTrackEdit(BeginNameEditUndo)) return;
    SelectTrackNumber(number);
    Str255 p;
    CToPString(name, p);
    if (p[0] > 32) p[0] = 32;
    SetCurrentTrackName(p);
    MarkDocumentDirty();
    RedrawSongViews();
}

void MoveTrackBlock(int from, int count, int to)
{
    if (!gCurrentSection || count <= 0 || from < 0 || to < 0 || from + count > kMaxTrackRecords ||
        to + count > kMaxTrackRecords || to == from)
        return;
    if (DoUndoableEditAllTracks(BeginDragUndo) != noErr) return;
    TrackSet moved = gTrackSelection;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
        if (TrackRecord* t = GetNthTrackRecord(i); t && t->number < kMaxTrackRecords)
            t->number = static_cast<UInt8>(RemapMovedNumber(t->number, from, to, count));
    if (gCurrentSection->recordTrack >= 0 && gCurrentSection->recordTrack < kMaxTrackRecords)
        gCurrentSection->recordTrack = static_cast<SInt8>(RemapMovedNumber(gCurrentSection->recordTrack, from, to, count));
    if (gCurrentSection->currentTrackNumber < kMaxTrackRecords)
        gCurrentSection->currentTrackNumber =
            static_cast<UInt8>(RemapMovedNumber(gCurrentSection->currentTrackNumber, from, to, count));
    for (int row = 0; row < 16; ++row) {
        UInt8& number = gLaneRows[row * 44 + kPaneTrack];
        if (number < kMaxTrackRecords) number = static_cast<UInt8>(RemapMovedNumber(number, from, to, count));
    }
    RebuildTrackNumberMap();
    // The selection follows the tracks it held.
    TrackSetClear(gTrackSelection);
    int first = kMaxTrackRecords, last = -1;
    for (int n = 0; n < kMaxTrackRecords; ++n)
        if (TrackSetContains(moved, static_cast<unsigned>(n))) {
            const int m = static_cast<int>(RemapMovedNumber(n, from, to, count));
            TrackSetAdd(gTrackSelection, static_cast<unsigned>(m));
            first = std::min(first, m);
            last = std::max(last, m);
        }
    if (last >= 0) {
        gTrackSelection.first = static_cast<UInt8>(first);
        gTrackSelection.last = static_cast<UInt8>(last);
    }
    SelectTrackNumber(static_cast<UInt32>(to));
    MarkDocumentDirty();
    RedrawSongViews();
}

void TracksContentClick(EventRecord* event)
{
    WindowRecord* w = Window();
    if (!w || !w->window || !event || !gCurrentSection) return;
    POINT at{event->where.h, event->where.v};
    ScreenToClient(w->window, &at);
    const Point p{static_cast<SInt16>(at.y), static_cast<SInt16>(at.x)};
    const bool right = gClickedButton == 2;
    const bool shift = (event->modifiers & shiftKey) != 0, option = (event->modifiers & optionKey) != 0,
               command = (event->modifiers & cmdKey) != 0;
    const SInt16* e = TracksColumnEdges();
    const SInt16 rowsTop = TracksRowsTop();
    // Column dividers, below the first header line.
    if (!right && p.v >= TracksLineHeight())
        for (int i = 0; i <= 9; ++i)
            if (p.h >= e[i] - 4 && p.h <= e[i] && (i == 0 || e[i] > e[i - 1])) return DragDivider(i, p);
    for (int b = 0; b < 3 && !right; ++b) {
        const Rect r = TracksHeaderButton(b);
        if (!PtInRect(p, &r)) continue;
        if (b == 2) {
            SelectAllTracks();
            gTrackSelection.first = 0;
            gTrackSelection.last = kMaxTrackRecords - 1;
            RedrawSongViews();
            return;
        }
        BeginPopupMenu();
        static const char* const kZoom[] = {"Zoom", "Zoom Out", "Level -2-", "Level -3-", "Level -4-", "Level -5-", "Zoom In"};
        static const char* const kQuantize[] = {"Cursor", "1 Pixel", "1/16 Note", "1/8 Note", "1/4 Note", "1 Bar"};
        const int count = b == 0 ? 7 : 6;
        for (int i = 0; i < count; ++i) AppendPopupItemC(b == 0 ? kZoom[i] : kQuantize[i]);
        DisablePopupItem(0);
        const int current = b == 0 ? 1 + (8 - gTracksZoomShift) : 1 + gTracksCursorQuantize;
        CheckPopupItem(current);
        const POINT at = ToScreen(r.left, r.bottom);
        if (!PopUpChoice(static_cast<short>(at.x), static_cast<short>(at.y), current) || gPopupChoice < 1) return;
        if (b == 0) gTracksZoomShift = 8 - (gPopupChoice - 1);
        else gTracksCursorQuantize = gPopupChoice - 1;
        InvalidateTracksWindow();
        return;
    }
    if (p.v < rowsTop) {
        if (p.h < e[9] && (right || (p.h >= 3 && p.h <= 16))) return ChooseDisplayColumns(p);
        if (p.h >= e[9] && !right) return DragOverviewSelection(p, shift, option);
        return;
    }
    const int track = TrackRowAtY(p.v);
    if (track < FirstVisibleTrack() || track >= FirstVisibleTrack() + VisibleTrackRows()) return;
    auto in = [&](TrackCell cell) {
        const Rect r = TrackCellRect(track, cell);
        return PtInRect(p, &r) != 0;
    };
    if (right) {
        if (p.h >= e[9]) return;
        if (!TrackSetContains(gTrackSelection, static_cast<unsigned>(track))) SelectOnlyTrack(track);
        SelectTrackNumber(static_cast<UInt32>(track));
        Redraw();
        return ShowTrackContextMenu(track);
    }
    if (p.h >= e[9]) return DragOverviewSelection(p, shift, option);
    if (!MakeTrackCurrent(track)) return;
    TrackRecord* t = gCurrentTrack;
    if (in(kCellSolo)) ToggleSolo(track, option, command);
    else if (in(kCellMute)) TogglePlayState(track, option, command);
    else if (in(kCellRecord)) ToggleRecordArm(track, shift);
    else if (in(kCellLoop)) ToggleLoop(track);
    else if (in(kCellOutputs)) ChooseTrackOutput(track, TrackCellRect(track, kCellOutputs), shift, option);
    else if (in(kCellBars)) {
        char text[16];
        TrackLengthText(t, text, sizeof text);
        BeginCellEntry(track, kCellBars, std::atoi(text), 0, 9999, 4);
        return;
    } else if (in(kCellTranspose)) {
        BeginCellEntry(track, kCellTranspose, SInt16(t->transpose), -48, 48, 3);
        return;
    } else if (in(kCellVelocity)) {
        BeginCellEntry(track, kCellVelocity, SInt16(t->velocityOffset), -127, 127, 4);
        return;
    } else if (in(kCellQuantize)) ChooseQuantize(track, TrackCellRect(track, kCellQuantize));
    else if (in(kCellBank)) {
        // The track's program-name set; with Option every set, not only its output's.
        const Rect cell = TrackCellRect(track, kCellBank);
        const POINT at = ToScreen(cell.left, cell.top);
        if (ChooseSetForTrack(static_cast<short>(at.x), static_cast<short>(at.y), option)) {
            MarkDocumentDirty();
            InvalidateTracksWindow();
        }
    }
    else if (in(kCellNumber)) DragTrackNumber(track);
    else if (in(kCellName) && option) RenameLoop(track);
    else {
        // A plain click on the list part selects the track over the whole section; with Shift
        // the track range grows to it at its nearer end.
        if (shift && gTrackSelection.first < kMaxTrackRecords && gTrackSelection.last < kMaxTrackRecords) {
            const int a = std::min<int>(gTrackSelection.first, track), b = std::max<int>(gTrackSelection.last, track);
            for (int n = a; n <= b; ++n) TrackSetAdd(gTrackSelection, static_cast<unsigned>(n));
            gTrackSelection.first = static_cast<UInt8>(a);
            gTrackSelection.last = static_cast<UInt8>(b);
        } else {
            SelectOnlyTrack(track);
        }
        SetTimeSelection(1, std::max<SInt32>(1, gCurrentSection->lengthTicks));
    }
    RebuildTrackNumberMap();
    InvalidateTracksWindow();
}
