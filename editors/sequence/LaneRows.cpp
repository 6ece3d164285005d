/*
 * Keeps the table of lane rows in the sequence window: which kind of lane each row may show, which
 * track it follows, which rows are selected or maximised, and how the table is stored with a
 * section. A row is a block of bytes reached through PaneRow, and gCurrentLaneRow,
 * gCurrentLaneKind and gSelectedLaneRows must agree with it. Choices from the popup go first to
 * the current row and then to its track, so a row is activated before its kind is set. Changes to
 * the table are followed by layout and redraw, and saving and applying copy it to and from the
 * section as one block.
 */
#include "editors/sequence/LaneRows.h"

#include <algorithm>
#include <cstring>

#include "editors/menu_services.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/DrumLane.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/EfxLanes.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/PlayCursorFollow.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/SongRefresh.h"
#include "editors/undo_services.h"
#include "platform/win32/Windows.h"
#include "plugins/PluginParameters.h"
#include "shell/EditorPanes.h"
#include "shell/PopupMenu.h"
#include "shell/ScrollBars.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"

// Turns a kind into one that the row's source can show. The controller is input and output: volume
// and pan lanes of an audio track correspond to controllers 7 and 10 on a MIDI track, so a caller
// that passes a pointer must store the number back with the kind.
UInt8 ValidateLaneKind(UInt8 kind, const LaneSource& s, SInt16* controller)
{
    SInt16 unused = 0;
    if (!controller) controller = &unused;
    // Sources from 6 up are mixer channels and have no notes. Volume and pan stay, and other kinds
    // fall back to the channel's parameters if it has some, else to its volume.
    if (s.source >= 6) {
        if (s.masterChannel) return kLaneMasterVolume;
        if (kind == kLaneAudioVolume || kind == kLaneAudioPan) return kind;
        return s.channelHasParameters ? kLaneEfx : kLaneAudioVolume;
    }
    if (s.source == 1) return kLaneTempo;
    if (s.source == 2) return kLaneMasterVolume;
    // A frozen audio track is not treated as audio here. It goes on to the switch below, where
    // volume and pan become controller lanes.
    const bool audioTrack = s.trackKind == 1 && !s.frozen;
    if (audioTrack) {
        if (kind < kLaneTempo || IsDrumLaneKind(kind)) {
            // Controller 7 becomes the volume lane and any other number the pan lane, so a row on
            // controller 10 keeps its meaning.
            if (kind == kLaneController) return *controller == 7 ? kLaneAudioVolume : kLaneAudioPan;
            if (kind == kLaneVelocity) return kLaneEfx;
            return kLaneAudio;
        }
        return kind;
    }
    const bool rendered = s.trackKind == 3;
    // A track of kind 3 shows MIDI kinds as well as the volume, pan and send lanes, so these must
    // not be turned into controllers by the switch.
    if (rendered && kind >= kLaneAudioVolume && kind <= kLaneSendPan) return kind;
    switch (kind) {
    case kLaneAudioVolume:
    case kLaneSendVolume: *controller = 7; return kLaneController;
    case kLaneAudioPan:
    case kLaneSendPan: *controller = 10; return kLaneController;
    case kLaneAudio:
    case kLaneMasterVolume: return kLaneNotes;
    default: return kind;
    }
}

// One width serves all rows, so the widest drum row decides. A drum name width below 6 counts as
// unmeasured and takes 96: a note row, a drum row of 4 and one of 120 give 28, then 96, then 120.
SInt16 ComputeRowHeaderWidth(const std::vector<RowNeed>& rows)
{
    int width = 28;
    for (const RowNeed& r : rows)
        if (IsDrumLaneKind(r.kind)) width = std::max(width, r.drumNameWidth < 6 ? 96 : r.drumNameWidth);
    return static_cast<SInt16>(width);
}

// --- The rows in the window ------------------------------------------------------------------

UInt16 gSelectedLaneRows = 0;

namespace {

// The fields lie in a byte table, so they are copied out rather than read through a cast pointer,
// which could be misaligned.
SInt16 ReadS16(const UInt8* p)
{
    SInt16 v;
    std::memcpy(&v, p, 2);
    return v;
}

void WriteS16(UInt8* p, SInt16 v) { std::memcpy(p, &v, 2); }

// Gives null for conductor and mixer rows. Their track byte means nothing, so callers must test
// the result.
TrackRecord* TrackOfRow(int row)
{
    if (static_cast<SInt8>(PaneRow(row)[kPaneSource]) != 0) return nullptr;
    return GetTrackRecordByNumber(PaneRow(row)[kPaneTrack]);
}

bool IsTrackRow(int row) { return static_cast<SInt8>(PaneRow(row)[kPaneSource]) == 0; }

int CountRowsOfTrack(UInt8 track)
{
    int n = 0;
    for (int i = 0; i < gLaneRowCount; ++i) n += IsTrackRow(i) && PaneRow(i)[kPaneTrack] == track;
    return n;
}

bool IsAudioTrack(const TrackRecord* t) { return t && t->kind == 1 && !(t->kindFlags & kTrackFrozen); }

// The heights the rows had before one was maximised (their tops, from the pane area's top).
SInt16 gRestoreTops[kMaxEditorPanes];

}  // namespace

LaneSource RowSource(int row)
{
    LaneSource s;
    const UInt8* r = PaneRow(row);
    s.source = static_cast<SInt8>(r[kPaneSource]);
    // Source 6 is the first aux channel, and the master follows the last one. With two aux
    // channels, 6 and 7 are aux, while 8 gives 3 > 2 and is the master.
    if (s.source >= 6) s.masterChannel = UInt32(s.source - 5) > gAuxChannelCount;
    if (const TrackRecord* t = TrackOfRow(row)) {
        s.trackKind = t->kind;
        s.frozen = (t->kindFlags & kTrackFrozen) != 0;
    }
    return s;
}

// The order of the list matters, because LaneKindPopup uses the chosen item's index to look the
// kind up again.
std::vector<UInt8> LaneKindMenuKinds(const LaneSource& s, bool events)
{
    static const std::vector<UInt8> kMidi = {kLaneNotes,      kLaneDrumStrikes, kLaneDrumBars,    kLaneDrumPolyrhythms,
                                            kLanePitchBend,  kLaneController,  kLaneVelocity,    kLaneAfterTouch,
                                            kLaneProgram,    kLanePolyAfterTouch};
    static const std::vector<UInt8> kAudio = {kLaneAudio, kLaneAudioVolume, kLaneAudioPan, kLaneSendVolume, kLaneSendPan};
    if (s.source == 1) return {kLaneTempo};
    if (s.source == 2) return {kLaneMasterVolume};
    if (s.source >= 6) {
        if (s.masterChannel) return {kLaneMasterVolume};
        return {kLaneAudioVolume, kLaneAudioPan};
    }
    const bool audio = s.trackKind == 1;
    if (!audio && s.trackKind != 3) return kMidi;
    // A frozen audio track that has events offers both lists; without events there is nothing for
    // the MIDI kinds to show.
    if (audio && !(s.frozen && events)) return kAudio;
    std::vector<UInt8> all = kMidi;
    all.insert(all.end(), kAudio.begin(), kAudio.end());
    return all;
}

bool LaneKindPopup(int row, short h, short v)
{
    if (row < 0 || row >= gLaneRowCount) return false;
    const LaneSource source = RowSource(row);
    const TrackRecord* t = TrackOfRow(row);
    const std::vector<UInt8> kinds = LaneKindMenuKinds(source, t && t->events.get());
    const UInt8 current = PaneKind(row);
    // After the kinds, the parameters of the plug-in the track plays, each an EFX lane.
    PluginInstance* plugin = source.source == 0 ? TrackFirstPlugin(t) : nullptr;
    const int parameters = PluginParameterCount(plugin);
    // Items run through the kinds first and the parameters after them. With 10 kinds, item 12 is
    // parameter 2.
    const int items = static_cast<int>(kinds.size()) + parameters;
    BeginPopupMenu();
    SetPopupItemsPerColumn(PopupItemsPerColumn(items, GetSystemMetrics(SM_CYSCREEN), gEditorLineHeight));
    int checked = 0;
    for (size_t i = 0; i < kinds.size(); ++i) {
        AppendPopupItemC(LaneKindName(kinds[i]));
        // Sends need an aux bus to send to.
        if ((kinds[i] == kLaneSendVolume || kinds[i] == kLaneSendPan) && gAuxChannelCount == 0)
            DisablePopupItem(static_cast<int>(i));
        if (kinds[i] == current) {
            CheckPopupItem(static_cast<int>(i));
            checked = static_cast<int>(i);
        }
    }
    for (int p = 0; p < parameters; ++p) {
        const int item = static_cast<int>(kinds.size()) + p;
        AppendPopupItemC(ParameterLaneName(plugin, p).c_str());
        // The listed parameters belong to the plug-in in slot 0, so an EFX lane on another slot
        // checks none of them.
        if (current == kLaneEfx && RowEfxSlot(row) == 0 && RowEfxParameter(row) == p) {
            CheckPopupItem(item);
            checked = item;
        }
    }
    if (!PopUpChoice(h, v, checked)) return false;
    const int chosen = PopupChoice();
    if (chosen < 0 || chosen >= items) return false;
    // SetCurrentLaneKind works on the current row, so the clicked row has to become that row
    // first.
    ActivateEditorPane(row);
    if (chosen >= static_cast<int>(kinds.size())) {
        // The first plug-in's parameter.
        WriteS16(PaneRow(row) + kPaneController, 0);
        SetRowEfxParameter(row, chosen - static_cast<int>(kinds.size()));
        SetCurrentLaneKind(kLaneEfx);
        if (IsTrackRow(row)) SetTrackLaneKind(gCurrentLaneKind, -1);
        InvalidateLaneDrawCache();
        RedrawSequenceWindow();
        return true;
    }
    const UInt8 kind = kinds[static_cast<size_t>(chosen)];
    if (kind == kLaneSendVolume || kind == kLaneSendPan) {
        // A send lane names its aux bus by the row's controller field.
        UInt8* r = PaneRow(row);
        // The field may still hold a controller number from the kind shown before. With two buses,
        // a left-over 10 is out of range and becomes bus 0.
        if (ReadS16(r + kPaneController) < 0 || UInt32(ReadS16(r + kPaneController)) >= gAuxChannelCount)
            WriteS16(r + kPaneController, 0);
    }
    SetCurrentLaneKind(kind);
    // The track gets gCurrentLaneKind, not the kind asked for, since SetCurrentLaneKind may have
    // settled on another, such as notes for a drum kind without drum rows.
    if (IsTrackRow(row)) SetTrackLaneKind(gCurrentLaneKind, -1);
    return true;
}

// --- The title bar ---------------------------------------------------------------------------

Rect TitleFieldRect(int row, int code, int right)
{
    // Fields right of the track name shift with the line height. At 13 the first button starts at
    // 127, the measures field at 179 and the lane title at 218.
    const int L = gEditorLineHeight;
    const int top = PaneTop(row), bottom = top + kPaneTitleHeight;
    // A single row can be neither closed nor maximised. Its boxes get no width, and the hit test
    // passes over fields without width.
    const int box = gLaneRowCount > 1 ? std::min(L - 6, 13) : 0;
    int left = 0, width = 0;
    switch (code) {
    case kHeaderClose: left = 2; width = box; break;
    case kHeaderZoom: left = right - box - 3; width = box; break;
    case kHeaderTrack: left = 34; width = 91; break;
    case kHeaderRecord:
    case kHeaderMute:
    case kHeaderSolo:
    // Each button is one pixel wider than the step, so neighbours share a column: at line height
    // 13 the first covers 127 to 140 and the next starts at 140.
    case kHeaderLoop: left = 127 + (code - kHeaderRecord) * L; width = L + 1; break;
    case kHeaderMeasures: left = 127 + 4 * L; width = 28; break;
    case kHeaderLaneTitle: left = 166 + 4 * L; width = 182; break;
    case kHeaderOutput: left = 350 + 4 * L; width = 192; break;
    case kHeaderPlugins: left = 545 + 4 * L; width = 150; break;
    default: break;
    }
    Rect r{static_cast<SInt16>(top), static_cast<SInt16>(left), static_cast<SInt16>(bottom),
           static_cast<SInt16>(left + width)};
    return r;
}

// Gives the code of the field under the point, and the row through rowOut, which stays -1 when no
// row is hit. Drawing and hit testing must use the same rectangles, so the fields come from
// TitleFieldRect.
int LaneHeaderHitTest(Point p, int right, int areaBottom, int* rowOut)
{
    if (rowOut) *rowOut = -1;
    for (int row = 0; row < gLaneRowCount; ++row) {
        const UInt8* r = PaneRow(row);
        const int top = PaneTop(row);
        if ((r[kPaneFlags] & kPaneCollapsed) || top >= areaBottom) continue;
        // The last row takes everything down to the area's bottom. A point exactly on the border
        // between two rows goes to the upper one, because it is tried first.
        const int bottom = row + 1 < gLaneRowCount ? PaneBottom(row) : areaBottom;
        if (p.v < top || p.v > bottom) continue;
        if (rowOut) *rowOut = row;
        const bool inTitle = p.v < top + kPaneTitleHeight && p.h >= 2 && p.h < right;
        if (!inTitle) {
            // The last four pixels before the lane area form the edge of the drum names and answer
            // with a code of their own.
            if (IsDrumLaneKind(PaneKind(row)) && p.h >= gLaneAreaLeft - 4 && p.h < gLaneAreaLeft) return kHeaderDrumEdge;
            return kHeaderLane;
        }
        auto in = [&](int code) {
            const Rect f = TitleFieldRect(row, code, right);
            return f.left < f.right && PtInRect(p, &f);
        };
        const SInt8 source = static_cast<SInt8>(r[kPaneSource]);
        int code = kHeaderTitle;
        // The first match wins, which settles the columns that neighbouring buttons share and puts
        // the two boxes ahead of the other fields.
        for (int c : {kHeaderZoom, kHeaderClose, kHeaderTrack, kHeaderLaneTitle, kHeaderOutput, kHeaderRecord, kHeaderMute,
                      kHeaderSolo, kHeaderLoop})
            if (in(c)) {
                code = c;
                break;
            }
        if (source == 0 && in(kHeaderMeasures)) code = kHeaderMeasures;
        // This compares the order of the header codes: the plug-in field gives way to a field
        // already found whose code is kHeaderRecord or higher.
        if (code < kHeaderRecord && in(kHeaderPlugins)) code = kHeaderPlugins;
        return code;
    }
    return kHeaderNone;
}

// --- The track a row shows -------------------------------------------------------------------

int FindRowOfTrack(UInt8 track)
{
    for (int i = 0; i < gLaneRowCount; ++i)
        if (IsTrackRow(i) && PaneRow(i)[kPaneTrack] == track) return i;
    return -1;
}

// Gives the other row of the track when there is exactly one. With two or more the answer is -1,
// as none of them stands for the track alone.
int FindOtherRowOfCurrentTrack(int exceptRow)
{
    const UInt8 track = CurrentPaneTrack();
    int found = -1;
    for (int i = 0; i < gLaneRowCount; ++i) {
        if (i == exceptRow || !IsTrackRow(i) || PaneRow(i)[kPaneTrack] != track) continue;
        if (found >= 0) return -1;
        found = i;
    }
    return found;
}

// Works in two directions. A negative mode stores the kind in the track of the current row;
// otherwise the kind argument is ignored and the track's own kind is put on the current row,
// unless one of the track's rows already shows notes.
void SetTrackLaneKind(UInt8 kind, int mode)
{
    TrackRecord* t = TrackOfRow(gCurrentLaneRow);
    if (!t) return;
    if (mode >= 0) {
        bool noteRow = false;
        for (int i = 0; i < gLaneRowCount; ++i)
            noteRow = noteRow || (IsTrackRow(i) && PaneRow(i)[kPaneTrack] == t->number && IsNoteLikeKind(PaneKind(i)));
        if (!noteRow) ApplyTrackLaneKind(t->laneKind);
        return;
    }
    // The conductor's lanes belong to no track.
    if (kind == kLaneTempo || kind == kLaneMasterVolume) return;
    // A track shown in several rows has no single kind to remember, so its stored one stays.
    if (CountRowsOfTrack(t->number) != 1) return;
    // The kind it showed before is kept with it.
    const UInt8 before = t->laneKind;
    t->laneKind = kind;
    // Choosing the same kind again must not overwrite the earlier one, or there would be nothing
    // different to return to.
    if (before != kind) t->previousLaneKind = before;
}

void ApplyTrackLaneKind(UInt8 kind)
{
    const TrackRecord* t = TrackOfRow(gCurrentLaneRow);
    if (t && CountRowsOfTrack(t->number) > 1) {
        // With several rows for the track, a kind that matches the row but not the track is not
        // applied. For example, a MIDI kind asked for on a MIDI row is dropped if the track is
        // audio.
        const bool askedAudio = IsAudioLaneKind(kind), rowAudio = IsAudioLaneKind(PaneKind(gCurrentLaneRow));
        if (askedAudio == rowAudio && askedAudio != IsAudioTrack(t)) return;
    }
    // A drum kind needs the track's drum rows; SetCurrentLaneKind falls back to notes without.
    SetCurrentLaneKind(kind);
}

void AssignTrackToCurrentRow(bool selectExisting)
{
    ClampLaneRows();
    if (!gCurrentTrack) return;
    const UInt8 track = gCurrentTrack->number;
    if (selectExisting) {
        const int existing = FindRowOfTrack(track);
        if (existing >= 0 && existing != gCurrentLaneRow) {
            // The existing row may be one that maximising collapsed, so the normal layout returns
            // before it is activated.
            if (IsPaneMaximised()) ToggleMaximisedPane(gCurrentLaneRow);
            ActivateEditorPane(existing);
            return;
        }
    }
    UInt8* row = PaneRow(gCurrentLaneRow);
    // Conductor and mixer rows keep their source; a track is put on track rows alone.
    if (!IsTrackRow(gCurrentLaneRow)) return;
    const UInt8 old = row[kPaneTrack];
    if (old == track) {
        // The track may have changed its kind meanwhile (a new track became an audio track).
        SetCurrentLaneKind(row[kPaneKind]);
        return;
    }
    const bool wasAudio = IsAudioTrack(GetTrackRecordByNumber(old)), isAudio = IsAudioTrack(gCurrentTrack);
    row[kPaneTrack] = track;
    // The kind is read before SetCurrentLaneKind, which may change it. The test after the call
    // asks what the row showed for the old track.
    const UInt8 kind = row[kPaneKind];
    SetCurrentLaneKind(kind);
    if (!IsNoteLikeKind(kind)) return;
    // The old track's data rows go with the note row to the new track.
    for (int i = 0; i < gLaneRowCount; ++i) {
        UInt8* other = PaneRow(i);
        if (i == gCurrentLaneRow || !IsTrackRow(i) || other[kPaneTrack] != old || IsNoteLikeKind(other[kPaneKind])) continue;
        other[kPaneTrack] = track;
        // Between two audio or two MIDI tracks the kinds mean the same, so the translation below
        // is for a change from one to the other.
        if (wasAudio == isAudio) continue;
        SInt16 controller = ReadS16(other + kPaneController);
        UInt8& k = other[kPaneKind];
        if (k == kLaneController && controller == 7) k = kLaneAudioVolume;
        else if (k == kLaneController && controller == 10) k = kLaneAudioPan;
        else if (k == kLaneAudioVolume) controller = 7, k = kLaneController;
        else if (k == kLaneAudioPan) controller = 10, k = kLaneController;
        WriteS16(other + kPaneController, controller);
    }
}

// Makes the track selection follow the current row: the edited track alone on a track row, nothing
// on a conductor or mixer row. Then the rows are brought in line, preferring a row that already
// shows the track.
void SyncLaneRowsToTrack()
{
    ClampLaneRows();
    if (IsTrackRow(gCurrentLaneRow) && gCurrentTrack) {
        // The current row's track is the edited one.
        const UInt8 track = gCurrentTrack->number;
        TrackSetClear(gTrackSelection);
        TrackSetAdd(gTrackSelection, track);
        gTrackSelection.first = gTrackSelection.last = track;
        // Rows selected together only mean something while the track shows in several.
        if (CountRowsOfTrack(track) <= 1) gSelectedLaneRows = 0;
    } else {
        TrackSetClear(gTrackSelection);
    }
    InvalidateLaneRows();
    AssignTrackToCurrentRow(true);
}

// The redraw flag also decides which row shows the track. When set, the current row takes it over;
// when clear, an existing row of the track is activated if there is one.
void SelectTrackForEditing(UInt8 track, bool redraw)
{
    if (!gCurrentSection || !GetTrackRecordByNumber(track)) return;
    // The play cursor follows in the window that shows the new track; the event list lists it.
    SelectPlayCursorWindow();
    RefreshEventEditor();
    // The section's number and the selected track change together and before the rows are matched,
    // since AssignTrackToCurrentRow reads gCurrentTrack.
    gCurrentSection->currentTrackNumber = track;
    SelectTrackNumber(track);
    InvalidateLaneRows();
    if (redraw)
        AssignTrackToCurrentRow(false);
    else
        SyncLaneRowsToTrack();
    UpdateLaneHeaderWidth();
    RedrawTracksWindow();
    RedrawSequenceWindowAndLanes();
}

// --- The selected rows ---------------------------------------------------------------------

bool IsLaneRowSelected(int row)
{
    if (row < 0 || row >= kMaxEditorPanes) return false;
    // The current row counts as selected even when its bit is clear.
    return row == gCurrentLaneRow || (gSelectedLaneRows & (1u << row)) != 0;
}

void SelectLaneRow(int row, bool shift)
{
    ClampLaneRows();
    if (row < 0 || row >= gLaneRowCount) return;
    // Kept before the activation below moves the current row. A shift-click on row 3 from row 1
    // adds bits 1 and 3 (0x0A), and shift never takes a row out.
    const int before = gCurrentLaneRow;
    if (shift)
        gSelectedLaneRows = static_cast<UInt16>(gSelectedLaneRows | (1u << before) | (1u << row));
    else
        gSelectedLaneRows = static_cast<UInt16>(1u << row);
    ActivateEditorPane(row);
    gCurrentLaneKind = PaneKind(row);
    RedrawSequenceWindow();
}

// Visits the selected rows from the top, making each one current so that proc can work on the
// current pane and track. Without allTracks, track rows outside the track selection are passed
// over. When proc returns false the walk ends, but the row, kind and track from before are still
// put back.
void ForEachSelectedLaneRow(bool (*proc)(int row, void* context), void* context, bool allTracks)
{
    ClampLaneRows();
    if (!proc) return;
    const int savedRow = gCurrentLaneRow;
    const UInt8 savedKind = gCurrentLaneKind;
    const UInt32 savedTrack = gCurrentTrackNumber;
    // The set is taken before the walk: each visit changes the current row.
    UInt32 rows = 0;
    for (int row = 0; row < gLaneRowCount; ++row)
        if (IsLaneRowSelected(row)) rows |= 1u << row;
    for (int row = 0; row < gLaneRowCount; ++row) {
        if (!(rows & (1u << row))) continue;
        SelectEditorPane(row);
        SelectPaneTrackPosition();
        gCurrentLaneKind = PaneKind(row);
        const bool trackRow = IsTrackRow(row);
        if (!allTracks && trackRow && !IsTrackNumberInSelection(PaneRow(row)[kPaneTrack])) continue;
        if (!proc(row, context)) break;
    }
    SelectEditorPane(savedRow);
    SelectPaneTrackPosition();
    gCurrentLaneKind = savedKind;
    // Selecting the pane brings back the row, but the track selected before may not have been that
    // row's track, so it is restored by number.
    if (gCurrentSection && gCurrentTrackNumber != savedTrack) SelectTrackNumber(savedTrack);
}

// --- Closing and maximising ------------------------------------------------------------------

bool IsPaneMaximised()
{
    // There is no separate flag for the state: one collapsed row means that another is maximised.
    for (int i = 0; i < gLaneRowCount; ++i)
        if (PaneRow(i)[kPaneFlags] & kPaneCollapsed) return true;
    return false;
}

void RemoveCurrentLaneRow()
{
    ClampLaneRows();
    if (gLaneRowCount <= 1) return;
    // The saved tops are stored by row index, so the layout has to be restored while the indices
    // still match, before a row is removed.
    if (IsPaneMaximised()) ToggleMaximisedPane(gCurrentLaneRow);
    const int row = gCurrentLaneRow;
    // If the track keeps exactly one row, the track's stored kind becomes that row's kind. This is
    // worked out while the leaving row is still in the table.
    const int other = IsTrackRow(row) ? FindOtherRowOfCurrentTrack(row) : -1;
    if (other >= 0)
        if (TrackRecord* t = TrackOfRow(row)) {
            const UInt8 kind = PaneKind(other);
            if (kind != kLaneTempo && kind != kLaneMasterVolume) t->laneKind = kind;
        }
    const bool leavingDrums = IsDrumLaneKind(PaneKind(row));
    // LeaveDrumLane takes the row's index, so it is called while that index still names the drum
    // row.
    if (leavingDrums) LeaveDrumLane(row);
    // The bits stand for row positions, which shift when a row goes, so the old selection would
    // name the wrong rows.
    gSelectedLaneRows = 0;
    RemoveEditorPane(row);
    // gLaneController holds the row's field plus one, so a row on controller 7 sets it to 8. The
    // current row is read anew because the removal changed it.
    gLaneController = static_cast<SInt16>(ReadS16(PaneRow(gCurrentLaneRow) + kPaneController) + 1);
    gCurrentLaneKind = PaneKind(gCurrentLaneRow);
    UpdateLaneHeaderWidth();
    LayoutEditorPanes();
    RedrawSequenceWindowAndLanes();
}

void ToggleMaximisedPane(int row)
{
    ClampLaneRows();
    if (row < 0 || row >= gLaneRowCount) return;
    // The height before the change, compared after the layout to see how far the lane grew or
    // shrank.
    const int before = PaneBottom(row) - PaneTop(row);
    const int areaTop = PaneAreaTop(), areaBottom = PaneAreaBottom();
    if (IsPaneMaximised()) {
        for (int i = 0; i < gLaneRowCount; ++i) {
            PaneRow(i)[kPaneFlags] &= static_cast<UInt8>(~kPaneCollapsed);
            // The tops were saved relative to the pane area, so they still fit if the area's own
            // top has moved since.
            WriteS16(PaneRow(i) + kPaneTop, static_cast<SInt16>(areaTop + gRestoreTops[i]));
        }
        // Tops that no longer fit the window share it evenly.
        if (areaBottom > areaTop && PaneTop(gLaneRowCount - 1) >= areaBottom) DistributePaneHeights();
    } else {
        // A single row already fills the area, and with no other row to collapse the state could
        // not be recognised later.
        if (gLaneRowCount < 2) return;
        for (int i = 0; i < gLaneRowCount; ++i) {
            gRestoreTops[i] = static_cast<SInt16>(PaneTop(i) - areaTop);
            if (i != row) PaneRow(i)[kPaneFlags] |= kPaneCollapsed;
            // The rows above take no height; the rows below start at the pane area's bottom.
            WriteS16(PaneRow(i) + kPaneTop, static_cast<SInt16>(i <= row ? areaTop : areaBottom + 1));
        }
    }
    UpdateLaneHeaderWidth();
    LayoutEditorPanes();
    // The middle of the lane stays in view: its top key moves by half the height's change.
    const int change = (PaneBottom(row) - PaneTop(row)) - before;
    if (IsNoteLikeKind(PaneKind(row)) && !IsDrumLaneKind(PaneKind(row)) && gKeyLayout.keyHeight > 0)
        if (HWND bar = PaneScrollBar(row); bar && gGraphicEditorWindow) {
            const SInt32 value = GetScrollBarValue(gGraphicEditorWindow, bar, false);
            const SInt32 next = std::max<SInt32>(0, value - change / 2 / gKeyLayout.keyHeight);
            SetScrollBarValue(gGraphicEditorWindow, bar, false, next);
            // The track remembers the position read back from the bar, held to 255 because the
            // field is a byte.
            if (TrackRecord* t = TrackOfRow(row)) t->noteRow = static_cast<UInt8>(std::min<SInt32>(255, GetScrollBarValue(gGraphicEditorWindow, bar, false)));
        }
    // A drum lane's bar counts drum rows: the first row shown moves by half the change.
    if (IsDrumLaneKind(PaneKind(row)) && ShowsDrumRows(row))
        if (HWND bar = PaneScrollBar(row); bar && gGraphicEditorWindow) {
            // At least 1, since the height is a divisor below.
            const int rowHeight = std::max(1, DrumRowHeightForKind(PaneKind(row)));
            // Without the flag the bar's value is not a kept position, and the move starts from
            // the first drum row.
            const bool kept = (PaneRow(row)[kPaneFlags] & kPaneKeepsScroll) != 0;
            const SInt32 value = kept ? GetScrollBarValue(gGraphicEditorWindow, bar, false) : 0;
            const SInt32 next = std::max<SInt32>(0, value - change / 2 / rowHeight);
            SetScrollBarValue(gGraphicEditorWindow, bar, false, next);
            if (next > 0) PaneRow(row)[kPaneFlags] |= kPaneKeepsScroll;
        }
    ActivateEditorPane(row);
    RedrawSequenceWindowAndLanes();
}

// --- Keeping the rows with the section -------------------------------------------------------

namespace {
// Set while a section's rows are being made the window's: a save then would write the rows
// half taken over into the section they came from.
bool gApplyingLaneRows = false;
}  // namespace

void SaveLaneRowsToSection()
{
    ++gEditorRequests.laneRowsSaved;
    // Rows being applied are not saved, and without a section there is nowhere to put them.
    if (!gCurrentSection || gApplyingLaneRows) return;
    ClampLaneRows();
    // Rows 9 to 16 are kept in row 3's byte, or their selection would be lost at the next open.
    gLaneRows[2 * kPaneRowSize + kPaneSavedState] = static_cast<UInt8>(gSelectedLaneRows & 0xFF);
    gLaneRows[3 * kPaneRowSize + kPaneSavedState] = static_cast<UInt8>(gSelectedLaneRows >> 8);
    Handle rows = gCurrentSection->laneRows.get();
    if (!rows || GetHandleSize(rows) != kLaneRowTableSize) {
        Handle fresh = NewHandleClear(kLaneRowTableSize);
        // Without memory the section keeps what it had.
        if (!fresh) return;
        DisposeHandle(rows);
        gCurrentSection->laneRows.set(fresh);
        rows = fresh;
    }
    std::memcpy(*rows, gLaneRows, kLaneRowTableSize);
}

// Copies a section's rows into the window's table, then repairs what the rows could not show
// before anything uses it. A missing or short block leaves the current rows as they are; of a
// longer one, the table's size is taken.
void ApplyLaneRows(Handle rows, bool relayout)
{
    ++gEditorRequests.laneRowsApplied;
    if (!rows || GetHandleSize(rows) < kLaneRowTableSize) return;
    // The destructor clears the flag on every way out, so saving cannot stay switched off.
    struct Guard {
        Guard() { gApplyingLaneRows = true; }
        ~Guard() { gApplyingLaneRows = false; }
    } guard;
    std::memcpy(gLaneRows, *rows, kLaneRowTableSize);
    ClampLaneRows();
    for (int i = 0; i < kMaxEditorPanes; ++i) {
        // The block brings along the window field of an earlier session or section, which refers
        // to no pane of this window.
        std::memset(PaneRow(i) + kPaneWindow, 0, 4);
        // The scroll bars are new: a drum row starts again at its first drum row.
        PaneRow(i)[kPaneFlags] &= static_cast<UInt8>(~kPaneKeepsScroll);
    }
    if (gLaneRowCount < 1) gLaneRowCount = 1;
    // A block from a file is taken for what the rows can show: a kind, a source or a
    // controller no row has becomes the plain one, and only rows in use are selected.
    for (int i = 0; i < kMaxEditorPanes; ++i) {
        UInt8* row = PaneRow(i);
        if (row[kPaneKind] > kLaneDrumPolyrhythms) row[kPaneKind] = kLaneNotes;
        if (row[kPaneKind] == kLaneController || row[kPaneKind] == kLanePolyAfterTouch) {
            SInt16 controller;
            std::memcpy(&controller, row + kPaneController, 2);
            // A MIDI controller or key number lies in 0..127; 200, for example, becomes 1.
            if (controller < 0 || controller > 127) {
                controller = 1;
                std::memcpy(row + kPaneController, &controller, 2);
            }
        }
        const SInt8 source = static_cast<SInt8>(row[kPaneSource]);
        // Sources 0 to 2 and 6 upwards have a meaning here. The rest become track rows.
        if (source < 0 || (source > 2 && source < 6)) row[kPaneSource] = 0;
    }
    const UInt16 selected = static_cast<UInt16>(gLaneRows[2 * kPaneRowSize + kPaneSavedState] |
                                                gLaneRows[3 * kPaneRowSize + kPaneSavedState] << 8);
    // The mask keeps one bit per row in use: with 3 rows it is 7. With 16 rows the shift still
    // fits, because it is done in 32 bits.
    gSelectedLaneRows = static_cast<UInt16>(selected & ((1u << gLaneRowCount) - 1));
    UpdateLaneHeaderWidth();
    if (relayout) LayoutEditorPanes();
    ActivateEditorPane(gCurrentLaneRow);
    gCurrentLaneKind = PaneKind(gCurrentLaneRow);
}

// Brings the three stored forms to 16 rows of 44 bytes, told apart by size alone: 704 is the
// current form, 256 to 703 holds 32-byte rows, 16 to 255 holds 16-byte rows. The output is cleared
// first, so it is all zero on failure and in rows the source lacks.
bool WidenLaneRowBlock(const UInt8* data, Size size, UInt8 out[704])
{
    std::memset(out, 0, 704);
    if (!data || size < 16 || size > 704) return false;
    if (size == 704) {
        std::memcpy(out, data, 704);
        return true;
    }
    // The oldest form: 8 rows of 16 bytes, each the first half of a 32-byte row.
    UInt8 mid[256] = {};
    Size count32 = 0;
    if (size < 256) {
        // Incomplete rows at the end are dropped: 130 bytes give 8 rows and 40 give 2.
        const Size n = std::min<Size>(size / 16, 8);
        for (Size r = 0; r < n; ++r) std::memcpy(mid + 32 * r, data + 16 * r, 16);
        // All 8 rows are carried on even if fewer were stored; the missing ones are zero in the
        // intermediate block.
        count32 = 8;
    } else {
        count32 = std::min<Size>(size / 32, 16);
    }
    const UInt8* src = size < 256 ? mid : data;
    for (Size r = 0; r < count32; ++r) {
        UInt8* row = out + 44 * r;
        // Row 2 goes from source offset 64 to output offset 88, and the last 12 bytes of the
        // longer row stay zero.
        std::memcpy(row, src + 32 * r, 32);
        // The 32-byte rows used the bytes after the top for what the 44-byte row keeps elsewhere.
        std::memset(row + 2, 0, 4);
    }
    return true;
}
