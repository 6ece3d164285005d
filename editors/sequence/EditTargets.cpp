/*
 * Routes Edit, Options and Expand menu commands to the data they act on. SetEditTarget turns the
 * front window into gEditTarget, which then decides the event filters (SetFiltersForEditTarget)
 * and the track set (CollectEditTracks), so it has to run before the command itself. The selection
 * lives in three shared places: the global tick and key range, the bits of gTrackSelection, and a
 * selected flag inside each event, which MarkEvents rewrites. Walks over several tracks move
 * gCurrentTrack, so the code here notes its number first and selects it again afterwards. The menu
 * handlers' normal path ends in FinishEditCommand, which refreshes the views.
 */
#include "editors/sequence/EditTargets.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "editors/conductor/ConductorDialogs.h"
#include "editors/drums/DrumSetEditor.h"
#include "editors/markers/MarkersWindow.h"
#include "media/JukeboxWindow.h"
#include "editors/sequence/DrumLane.h"
#include "editors/edit_services.h"
#include "editors/options/Harmony.h"
#include "editors/options/HumanFeel.h"
#include "editors/options/Reverse.h"
#include "editors/options/Transpose.h"
#include "editors/options/Velocity.h"
#include "editors/options/NoteOps.h"
#include "editors/options/NoteOpsCommands.h"
#include "editors/quantize/Quantize.h"
#include "shell/remote/RemoteWindow.h"
#include "songdb/ContinuousData.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/EventClipboard.h"
#include "editors/sequence/RangeEngines.h"
#include "editors/sequence/SetSelectionDialog.h"
#include "editors/sequence/SongRefresh.h"
#include "editors/sequence/SubSectionDialog.h"
#include "editors/sequence/Tools.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/EditorPanes.h"
#include "shell/ErrorReporter.h"
#include "shell/SearchFields.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/Expand.h"
#include "songdb/TrackLoops.h"
#include "midi/Engine.h"
#include "songdb/TrackLength.h"
#include "songdb/SongModel.h"
#include "songdb/SectionsWindow.h"
#include "songdb/SelectionFilter.h"
#include "songdb/Undo.h"

UInt32 gEditTarget = kTargetSequence;
// The high nibble of the status gives the event type and the low one the channel, so masking with
// 0xF0 accepts notes on any channel.
EventFilter gEditNoteFilter = [](const SeqEvent* e) { return (e->status & 0xF0) == 0x90; };
EventFilter gEditEventFilter = IsEventEditable;
EventFilter gSelectFilter = AcceptNoEvent;
UInt8 gEditOptionBits = 0;
// No bits are set at first, although the bounds span 0 to 98. CollectEditTracks goes by the bits
// and so falls back to the current track until something is selected.
TrackSet gTrackSelection = {0, 98, {0}};

void SelectAllTracks()
{
    TrackSetFill(gTrackSelection);
}

// Makes the current track ready to receive events. Without a valid record it appends one, numbered
// by the section's track count, and without an event list it installs an empty one. A track that
// already has a list returns at once with its name and data untouched; the default name goes only
// to a track without a name.
OSErr EnsureTrackEventList()
{
    if (!IsCurrentRecordValid()) {
        gCurrentTrackNumber = gCurrentSection ? gCurrentSection->trackCount : 0;
        if (AppendTrackRecord(kTrackRecordSize)) return memFullErr;
        RegisterTrackNumber();
    }
    if (gCurrentTrack->events.get()) return noErr;
    // An empty list is just the end marker. Its zeroed bytes read as tick 0, which is where the
    // walk in MarkEvents stops.
    Handle h = NewHandleClear(kEndMarkerSize);
    if (!h) return MemError();
    gCurrentTrack->events.set(h);
    gCurrentTrack->eventBytes = static_cast<SInt32>(kEndMarkerSize);
    if (GetTrackNameLength() == 0) SetTrackRecordName(gCurrentTrack, GetUntitledName());
    return noErr;
}

namespace {

// Two flag bits in one mask: either of them alone is enough to keep an event out of editing.
constexpr UInt8 kEventHiddenOrLocked = 0x0C;
constexpr SInt32 kNothingSelectedErr = 17;

bool IsSelectedNote(const SeqEvent* e)
{
    return (e->status & 0xF0) == 0x90 && (e->flags & kEventSelected) && !(e->flags & kEventHiddenOrLocked);
}

bool IsAnyNote(const SeqEvent* e) { return (e->status & 0xF0) == 0x90; }

// The current row is limited to the last one before the pane is asked, as it may lie past the rows
// now shown. With no rows at all the answer is false, which makes SetEditTarget choose the
// sequence.
bool CurrentLaneIsData()
{
    if (gLaneRowCount == 0) return false;
    return !PaneShowsNotes(std::min<int>(gCurrentLaneRow, gLaneRowCount - 1));
}

}  // namespace

bool IsEventEditable(const SeqEvent* e) { return !(e->flags & kEventHiddenOrLocked); }
bool IsEventSelectedEditable(const SeqEvent* e) { return (e->flags & kEventSelected) && IsEventEditable(e); }
bool IsNoteInPitchRange(const SeqEvent* e)
{
    return IsAnyNote(e) && e->data[0] >= gSelectionLowKey && e->data[0] <= gSelectionHighKey;
}
bool AcceptNoEvent(const SeqEvent*) { return false; }
bool AcceptAnyEvent(const SeqEvent*) { return true; }

// Call this before reading gEditTarget or either edit filter: they are not updated when another
// window comes to the front, only when a command starts here.
void SetEditTarget(bool selectAll)
{
    (void)selectAll;
    const WindowRecord* front = FrontWindowRecord();
    const SInt16 kind = front ? front->kind : 0;
    switch (kind) {
    case kTracksKind: gEditTarget = kTargetTracks; break;
    case kSectionsKind: gEditTarget = kTargetSections; break;
    case kEventEditorKind: gEditTarget = kTargetEventList; break;
    case kNotePadKind: gEditTarget = kTargetNotePad; break;
    case kSectionEventKind: gEditTarget = kTargetConductor; break;
    case kRemoteKind: gEditTarget = kTargetRemote; break;
    case kMixerKind: gEditTarget = kTargetMixer; break;
    case kMarkersKind: gEditTarget = kTargetMarkers; break;
    case kEffectsKind: gEditTarget = kTargetEffects; break;
    case kNotationKind: gEditTarget = kTargetNotation; break;
    case kLyricsKind: gEditTarget = kTargetLyrics; break;
    case kMovieTextKind: gEditTarget = kTargetKind21; break;
    case kJukeboxKind: gEditTarget = kTargetJukebox; break;
    // No front window, or one of a kind not listed, means the sequence window's lanes, and the
    // current lane then decides between notes and continuous data.
    default: gEditTarget = CurrentLaneIsData() ? kTargetDataLane : kTargetSequence; break;
    }
    SetFiltersForEditTarget();
}

// Starts from filters that accept nothing, so the conductor, remote, mixer and marker targets
// cannot change track events by way of them. The lane, notation and event list targets go by each
// event's selected flag, while the remaining ones go by key range and window.
void SetFiltersForEditTarget()
{
    gEditNoteFilter = gEditEventFilter = AcceptNoEvent;
    switch (gEditTarget) {
    case kTargetSequence:
    case kTargetDataLane:
    case kTargetNotation:
    case kTargetEventList:
        gEditNoteFilter = IsSelectedNote;
        gEditEventFilter = IsEventSelectedEditable;
        break;
    case kTargetConductor:
    case kTargetRemote:
    case kTargetMixer:
    case kTargetMarkers: break;
    default: {
        // ChooseEditEventFilter also overwrites gSelectFilter. Its value is put back because a
        // change of edit target is not meant to change how events get selected.
        const EventFilter keep = gSelectFilter;
        ChooseEditEventFilter();
        gSelectFilter = keep;
        break;
    }
    }
}

// True when a selection on a note lane may take notes only, leaving controllers and other events
// alone. Keys 0 to 127 with an ordinary tool and no drum rows selected are unrestricted; lowering
// the top key to 126 is enough to restrict it.
bool IsRestrictedNoteSelection()
{
    const WindowRecord* front = FrontWindowRecord();
    if (!front || front->kind != kGraphicEditorKind || CurrentLaneIsData()) return false;
    const bool fullRange = gSelectionLowKey == 0 && gSelectionHighKey >= 127;
    return !fullRange || gNoteLaneTool == kForcepsTool || gNoteLaneTool == kVelocityTool || IsDrumRowSelectionActive();
}

// Picks filters by key range and front window, without looking at selected flags. A restricted
// selection narrows both filters to notes in the key range, and the Sections and Tracks windows
// take everything. Otherwise a partial key range narrows the note filter alone, and other editable
// events still pass the event filter.
void ChooseEditEventFilter()
{
    const bool fullRange = gSelectionLowKey == 0 && gSelectionHighKey >= 127;
    const WindowRecord* front = FrontWindowRecord();
    if (IsRestrictedNoteSelection()) {
        gEditNoteFilter = gEditEventFilter = IsNoteInPitchRange;
    } else if (front && (front->kind == kSectionsKind || front->kind == kTracksKind)) {
        gEditNoteFilter = IsAnyNote;
        gEditEventFilter = AcceptAnyEvent;
    } else {
        gEditNoteFilter = fullRange ? IsAnyNote : IsNoteInPitchRange;
        gEditEventFilter = IsEventEditable;
    }
    gSelectFilter = gEditEventFilter;
}

// Runs even when the command changed nothing or its item was unknown. The handlers' early returns,
// such as the one for a focused text field, bypass it.
void FinishEditCommand()
{
    InvalidateLaneRows();
    RebuildTrackNumberMap();
    RefreshSongViews(false);
    RedrawSequenceWindow();
}

bool RequireTimeSelection()
{
    if (IsSelectionNonEmpty()) return true;
    ReportError(kNothingSelectedErr);
    return false;
}

// The duration comes in as 64 bits so that a scaled or summed value can be limited before it is
// narrowed. Zero and negative values become 1, and anything above 0xFFFFFF (16777215) becomes that
// value.
void WriteNoteDuration(SeqEvent* e, SInt64 duration)
{
    SetNoteDuration(e, static_cast<UInt32>(std::clamp<SInt64>(duration, 1, 0xFFFFFF)));
}

void ClearTrackSelection() { std::fill(std::begin(gTrackSelection.bits), std::end(gTrackSelection.bits), UInt8(0)); }

// Replaces the whole selection and stores it in the section. The last number is limited to 98, so
// a request for 90 to 120 selects tracks 90 to 98.
void SelectTrackRange(unsigned first, unsigned last)
{
    ClearTrackSelection();
    last = std::min(last, 98u);
    gTrackSelection.first = static_cast<UInt8>(first);
    gTrackSelection.last = static_cast<UInt8>(last);
    for (unsigned n = first; n <= last; ++n) TrackSetAdd(gTrackSelection, n);
    StoreSelectionInSection();
}

// Track n is bit n % 8 of byte n / 8: tracks 10 and 17 are bit 2 of byte 1 and bit 1 of byte 2,
// giving bounds 10 and 17. An empty set gets bounds 0 and 0, the same as a set holding just track
// 0, so emptiness must be tested on the bits.
void RecomputeTrackSetBounds(TrackSet& set)
{
    int low = -1, high = -1;
    for (int n = 0; n < 99; ++n)
        if (set.bits[n / 8] & (1u << (n % 8))) {
            if (low < 0) low = n;
            high = n;
        }
    set.first = static_cast<UInt8>(low < 0 ? 0 : low);
    set.last = static_cast<UInt8>(high < 0 ? 0 : high);
}

void ToggleTrackInSet(TrackSet& set, unsigned number)
{
    if (number > 98) return;
    set.bits[number / 8] ^= static_cast<UInt8>(1u << (number % 8));
    // Taking out the first or last track moves a bound inward, so the bounds are found anew from
    // the bits.
    RecomputeTrackSetBounds(set);
}

// The limit is tested before the bits are indexed, so the highest byte read is 111 / 8 = 13.
bool IsTrackNumberInSelection(unsigned number)
{
    return number < 112 && (gTrackSelection.bits[number / 8] & (1u << (number % 8)));
}

// On the sequence window's lanes the tracks are those of the rows shown, whatever gTrackSelection
// holds; a track shown in several rows is one bit and is edited once. Other targets, or a window
// without rows, use gTrackSelection.
TrackSet CollectEditTracks()
{
    TrackSet set{};
    if ((gEditTarget == kTargetSequence || gEditTarget == kTargetDataLane) && gLaneRowCount > 0) {
        ClampLaneRows();
        for (int i = 0; i < gLaneRowCount; ++i) TrackSetAdd(set, PaneRow(i)[kPaneTrack]);
    } else {
        set = gTrackSelection;
        // A selection without any track edits the current one.
        bool any = false;
        for (UInt8 b : set.bits) any = any || b;
        if (!any) TrackSetAdd(set, static_cast<unsigned>(gCurrentTrack ? gCurrentTrack->number : 0));
    }
    RecomputeTrackSetBounds(set);
    return set;
}

// The record is looked up first, so a number without a track returns false and leaves the current
// track as it was. The final comparison makes true mean that the wanted track really is current.
bool SelectEditTrack(unsigned number)
{
    if (!gCurrentSection) return false;
    if (!GetTrackRecordByNumber(static_cast<UInt16>(number))) return false;
    SelectTrackNumber(number);
    return gCurrentTrack && gCurrentTrack->number == number;
}

namespace {

// Sets or clears the selected flag on each event of the edit tracks, in place, so an event the
// predicate refuses loses an earlier selection. The predicate gets a pointer into the live list
// and must not resize it. The change hook runs once, after the former current track is back.
void MarkEvents(bool (*inSelection)(const SeqEvent*, const UInt8* list))
{
    const TrackSet set = CollectEditTracks();
    const UInt32 current = gCurrentTrack ? gCurrentTrack->number : 0;
    ForEachEditTrack(set, [&](unsigned) {
        Handle h = gCurrentTrack->events.get();
        if (!h) return;
        auto* bytes = reinterpret_cast<UInt8*>(*h);
        const UInt32 used = ValidateEventList(bytes, static_cast<UInt32>(GetHandleSize(h)));
        // The first condition amounts to at + kEndMarkerSize <= used: an event is read only while
        // at least a marker's worth of valid bytes remains.
        for (UInt32 at = 0; at + kEndMarkerSize < used + 1 && at < used;) {
            auto* e = reinterpret_cast<SeqEvent*>(bytes + at);
            // Song ticks start at 1, so tick 0 can only be the end marker.
            if (e->tick == 0) break;
            if (inSelection(e, bytes))
                e->flags |= kEventSelected;
            else
                e->flags &= static_cast<UInt8>(~kEventSelected);
            at += EventSize(e);
        }
    });
    SelectEditTrack(current);
    if (gEventSelectionChanged) gEventSelectionChanged();
}

}  // namespace

// Optional hook, called after a pass over the edit tracks has changed their selected flags; null
// means nobody is told.
void (*gEventSelectionChanged)() = nullptr;
// Optional hook for the Lyrics and Notation targets. Returning true claims the command, and
// DoEditMenuCommand then does nothing further with it.
bool (*gScoreEditCommand)(SInt16 scoreCommand) = nullptr;

// Brings the selected flags in line with the tick range, key range, drum rows and Selection
// Filter. An empty or reversed range refuses every event, so it deselects everything on the edit
// tracks.
void SelectEventsInTimeSelection()
{
    ResetNoteIndexWalk();
    MarkEvents([](const SeqEvent* e, const UInt8* list) {
        const SInt32 start = SInt32(gSelectionStart.tick), end = SInt32(gSelectionEnd.tick);
        const SInt32 t = SInt32(e->tick);
        if (!IsEventEditable(e) || start >= end) return false;
        if (IsAnyNote(e)) {
            if (e->data[0] < gSelectionLowKey || e->data[0] > gSelectionHighKey) return false;
            if (IsDrumRowSelectionActive() && !IsNoteInSelectedDrumRows(e)) return false;
            // Normally a note counts when it sounds anywhere in the range; with
            // kEditInSelectionOnly it must start there. For a range of 120 to 200, a note at 100
            // lasting 50 ends at 150 and is taken in the first case but not in the second. The sum
            // is 64 bits wide so a late, long note cannot wrap.
            const bool inside = (gEditOptionBits & kEditInSelectionOnly) ? t >= start && t < end
                                                                         : t < end && SInt64(t) + NoteDuration(e) > start;
            return inside && (!IsSelectionFilterOn() || SelectionFilterAccepts(e, list));
        }
        // A restricted note selection (a key range, the forceps or the velocity tool on a note
        // lane) takes notes only.
        return !IsRestrictedNoteSelection() && t >= start && t < end;
    });
}

void DeselectAllEventsInPanes()
{
    MarkEvents([](const SeqEvent*, const UInt8*) { return false; });
}

void ReselectEventsInPanes() { SelectEventsInTimeSelection(); }

void ToggleEventsInPanes()
{
    const TrackSet set = CollectEditTracks();
    const UInt32 current = gCurrentTrack ? gCurrentTrack->number : 0;
    ChooseEditEventFilter();
    ForEachEditTrack(set, [](unsigned) { SelectEventsInSelection(true, SelectionSweepFilter); });
    SelectEditTrack(current);
    if (gEventSelectionChanged) gEventSelectionChanged();
}

// The part of the selection test that has nothing to do with time: it applies the editable flags,
// key range, drum rows and Selection Filter but never looks at the tick. Keep it in step with the
// predicate in SelectEventsInTimeSelection, or toggling and selecting would disagree about which
// events qualify.
bool SelectionSweepFilter(const SeqEvent* e)
{
    if (!IsEventEditable(e)) return false;
    if (!IsAnyNote(e)) return !IsRestrictedNoteSelection();
    if (e->data[0] < gSelectionLowKey || e->data[0] > gSelectionHighKey) return false;
    if (IsDrumRowSelectionActive() && !IsNoteInSelectedDrumRows(e)) return false;
    return !IsSelectionFilterOn() || SelectionFilterAccepts(e);
}

namespace {

// Item numbers as DoEditMenuCommand receives them. Numbers that are not listed, such as 3, reach
// the default case of its main switch.
enum EditItem : SInt16 {
    kUndoItem = 1, kRedoItem = 2, kCutItem = 4, kCopyItem = 5, kDuplicateItem = 6, kPasteItem = 7, kClearItem = 8,
    kDeleteTracksItem = 9, kPasteAndItem = 16, kGetSectionEventsItem = 18, kMergeDataItem = 19, kMergeToNewItem = 20,
    kExtractItem = 21, kDeleteDuplicatesItem = 22, kDeleteTimeItem = 23, kInsertTimeItem = 24, kSelectAllItem = 26,
    kSetSelectionItem = 27,
};

void SelectAllInFrontWindow()
{
    const SInt32 length = gCurrentSection ? SInt32(gCurrentSection->lengthTicks) : 1;
    // The end is exclusive, so it is kept at 2 or more: a section of length 0 or 1 still gives the
    // non-empty range 1 to 2.
    SetTimeSelection(1, std::max<SInt32>(2, length));
    // The key range must be opened before the events are marked, because the marking reads it; an
    // earlier partial range would otherwise leave notes out.
    gSelectionLowKey = 0;
    gSelectionHighKey = 127;
    SelectEventsInTimeSelection();
}

}  // namespace

namespace {

// The text field that had the focus when the frame was activated, or null. The window may be
// destroyed in the meantime, which is why IsEditControl tests it again before it is used.
HWND gTextFocusBeforeFrame = nullptr;

// True for a live, visible, enabled text field. Rich edit classes carry version suffixes, so they
// are matched by a part of the name, while the plain class must match exactly.
bool IsEditControl(HWND w)
{
    if (!w || !IsWindow(w) || !IsWindowVisible(w) || !IsWindowEnabled(w)) return false;
    char cls[64] = "";
    GetClassNameA(w, cls, sizeof cls);
    // A combo box's text is its edit child's, which then has the focus itself.
    if (std::strcmp(cls, "Edit") != 0 && !std::strstr(cls, "RichEdit")) return false;
    // A modal dialog disables its owner window but not the controls inside it, so the top-level
    // window is tested too; a field behind such a dialog does not count.
    HWND top = GetAncestor(w, GA_ROOT);
    return top && IsWindowEnabled(top);
}

}  // namespace

void RememberFocusOnFrameActivation(HWND previousFocus)
{
    // Any other previous focus clears the memory, so a field from an earlier activation cannot
    // catch a later command.
    gTextFocusBeforeFrame = IsEditControl(previousFocus) ? previousFocus : nullptr;
}

HWND FindFrontTextControl()
{
    HWND focus = GetFocus();
    if (IsEditControl(focus)) return focus;
    // A press on the menu bar activates the frame, taking the focus from a floating window's
    // field: while the frame keeps the focus, the field is still the one being edited.
    if (focus && focus == gMainWindow && IsEditControl(gTextFocusBeforeFrame)) return gTextFocusBeforeFrame;
    return nullptr;
}

// Translates an edit item into the control's own message. Items without a text counterpart, such
// as Duplicate, return false and send nothing.
bool SendEditItemToTextControl(HWND control, SInt16 item)
{
    UINT message = 0;
    WPARAM wp = 0;
    LPARAM lp = 0;
    switch (item) {
    case kUndoItem: message = EM_UNDO; break;
    case kRedoItem: message = EM_REDO; break;
    case kCutItem: message = WM_CUT; break;
    case kCopyItem: message = WM_COPY; break;
    case kPasteItem: message = WM_PASTE; break;
    case kClearItem: message = WM_CLEAR; break;
    case kSelectAllItem: SelectAllText(control); return true;
    default: return false;
    }
    SendMessageA(control, message, wp, lp);
    if (item == kCutItem || item == kPasteItem || item == kClearItem) MarkDocumentDirty();
    return true;
}

// Offers the item to one possible owner after another: the focused text field, the score hook,
// then the Jukebox, Remote and Markers windows. The first to take it ends the command, and only
// what is left reaches the song. The order matters, as a Clear typed into a text field must not
// delete events.
SInt16 DoEditMenuCommand(SInt16 item)
{
    SetEditTarget(true);
    // A focused text field edits its own text; the song is left as it is.
    if (HWND text = FindFrontTextControl()) {
        SendEditItemToTextControl(text, item);
        // The field the menu took the focus from is typed into again.
        if (GetFocus() != text) SetFocus(text);
        return 0;
    }
    // Undo and Redo skip the hook so that they always run on the song's own undo records. Items
    // without a score command are offered as 0, which still lets the hook claim them.
    if (item != kUndoItem && item != kRedoItem && gScoreEditCommand &&
        (gEditTarget == kTargetLyrics || gEditTarget == kTargetNotation)) {
        const SInt16 command = item == kCutItem     ? 105
                               : item == kCopyItem  ? 106
                               : item == kPasteItem ? 107
                               : item == kClearItem ? 103
                                                    : 0;
        if (gScoreEditCommand(command)) return 0;
    }
    // The Jukebox's Clear takes its marked songs off the list (the files stay) and Select All
    // marks every song shown.
    if (gEditTarget == kTargetJukebox && (item == kClearItem || item == kSelectAllItem)) {
        JukeboxCommand(item == kClearItem ? 1000 : 1003, 0);
        return 0;
    }
    // The Remote Control window's Clear deletes its selected events; Select All selects them all.
    if (gEditTarget == kTargetRemote && (item == kClearItem || item == kSelectAllItem)) {
        if (item == kClearItem) DeleteSelectedRemoteEvents();
        else SelectAllRemoteEvents();
        return 0;
    }
    // The Markers window's selection is its markers.
    if (gEditTarget == kTargetMarkers && MarkersEditCommand(item)) {
        FinishEditCommand();
        return 0;
    }
    switch (item) {
    case kUndoItem: UndoCommand(); break;
    case kRedoItem: RedoCommand(); break;
    case kCutItem: CutSelection(); break;
    case kCopyItem: CopySelection(); break;
    case kDuplicateItem: DuplicateSelection(); break;
    case kPasteItem: PasteClipboard(false); break;
    case kClearItem:
        // With the Sections window in front, Clear deletes the selected sections.
        if (gEditTarget == kTargetSections)
            DeleteSelectedSections(true);
        else
            ClearSelection();
        break;
    case kDeleteTracksItem: DeleteSelectedTracks(); break;
    case kMergeDataItem: PasteClipboard(true); break;
    case kMergeToNewItem: MergeTracksToNew(); break;
    case kPasteAndItem: PasteAndCommand(); break;
    case kExtractItem: ExtractCommand(); break;
    case kDeleteDuplicatesItem: DeleteDuplicatesCommand(); break;
    // GetKeyState is negative while the key is down, so this passes whether Alt, the Option key
    // here, is held.
    case kDeleteTimeItem: DeleteTime(GetKeyState(VK_MENU) < 0); break;
    case kInsertTimeItem: InsertTime(); break;
    case kSelectAllItem: SelectAllInFrontWindow(); break;
    case kGetSectionEventsItem: GetSectionEvents(); break;
    case kSetSelectionItem: RunSetSelectionDialog(); break;
    default: break;
    }
    FinishEditCommand();
    return 0;
}

namespace {

// Rewrites the accepted events of every edit track in place, as one undoable edit of `kind`.
template <class F>
void EditSelectedEvents(SInt32 kind, F&& change)
{
    static SInt32 undoKind;
    undoKind = kind;
    const TrackSet set = CollectEditTracks();
    if (!gCurrentTrack || !DoUndoableTrackEditWithSet([] { BeginUndoTask(undoKind); }, set)) return;
    const UInt32 current = gCurrentTrack->number;
    ForEachEditTrack(set, [&](unsigned) {
        std::vector<UInt8> body;
        if (!ReadEventBody(gCurrentTrack->events.get(), &body)) return;
        bool changed = false;
        for (size_t at = 0; at < body.size(); at += EventSize(reinterpret_cast<SeqEvent*>(body.data() + at))) {
            auto* e = reinterpret_cast<SeqEvent*>(body.data() + at);
            if (gEditEventFilter(e)) changed = change(e) || changed;
        }
        if (!changed) return;
        SortEventBody(body);
        NotifyTrackChangedWhilePlaying();
        WriteEventBody(gCurrentTrack, body);
        NotifyTrackEventsEdited();
        ClearTrackLengthFlag();
        RecalcTrackLength(true);
    });
    SelectEditTrack(current);
    MarkDocumentDirty();
}

}  // namespace

// A shift of 0 returns before the selection is checked, so it reports no error even when nothing
// is selected.
void ShiftSelectionBy(SInt32 ticks)
{
    if (ticks == 0 || !RequireTimeSelection()) return;
    ApplyShift(ticks);
}

// Moves from the first selected note inside the time range to its neighbour, counting every note
// of the current track and wrapping at both ends. With extend, the notes already selected and the
// time range stay as they are. False means the track has no note to go to.
bool StepToAdjacentNote(int direction, bool extend)
{
    if (!gCurrentTrack) return false;
    Handle h = gCurrentTrack->events.get();
    std::vector<UInt8> body;
    if (!h || !ReadEventBody(h, &body) || body.empty()) return false;
    std::vector<size_t> notes;
    size_t from = SIZE_MAX;
    // A point selection has equal start and end. Widening it to one tick lets the note chosen by
    // the previous step be found again as the starting point.
    const SInt32 start = SInt32(gSelectionStart.tick), end = std::max(SInt32(gSelectionEnd.tick), start + 1);
    for (size_t at = 0; at < body.size(); at += EventSize(reinterpret_cast<SeqEvent*>(body.data() + at))) {
        const auto* e = reinterpret_cast<const SeqEvent*>(body.data() + at);
        if ((e->status & 0xF0) != 0x90) continue;
        const SInt32 t = SInt32(e->tick);
        if (from == SIZE_MAX && (e->flags & kEventSelected) && t >= start && t < end) from = notes.size();
        notes.push_back(at);
    }
    if (notes.empty()) return false;
    const size_t n = notes.size();
    // Adding n - 1 modulo n steps back without going negative. With 5 notes, forward from index 4
    // gives (4 + 5 + 1) % 5 = 0, and back from 0 gives (0 + 5 + 4) % 5 = 4. With no starting note,
    // forward takes the first and back the last.
    const size_t to = from == SIZE_MAX ? (direction > 0 ? 0 : n - 1) : (from + n + (direction > 0 ? 1 : n - 1)) % n;
    if (!extend) DeselectAllEventsInPanes();
    // The offsets were measured in a copy but fit the live list, since deselecting changes flags
    // and not sizes. The handle is dereferenced again here instead of keeping a pointer across
    // that call.
    auto* e = reinterpret_cast<SeqEvent*>(*gCurrentTrack->events.get() + notes[to]);
    e->flags |= kEventSelected;
    if (!extend) SetTimeSelectionToPoint(SInt32(e->tick));
    RefreshSongViews(false);
    RedrawSequenceWindow();
    return true;
}

// The amount is read by the Shift and Transpose entries alone. The commands that return early also
// skip SetEditTarget and FinishEditCommand.
void DoOptionsMenuCommand(SInt16 entry, SInt32 amount)
{
    // Quantize takes its own tracks and undo record.
    if (entry == kOptionsQuantizeItem) {
        QuantizeCommand();
        return;
    }
    // The continuous-data dialogs take their own tracks and undo record.
    if (entry == kOptionsContinuousItem || entry == kOptionsPitchBendItem) {
        if (entry == kOptionsContinuousItem) RunContinuousDataDialog();
        else RunPitchBendDialog(0);
        return;
    }
    SetEditTarget(true);
    switch (entry) {
    case kOptionsShiftEntry: ShiftSelectionBy(amount); break;
    case kOptionsTransposeEntry: TransposeBy(static_cast<int>(amount)); break;
    case kOptionsTransposeItem: TransposeCommand(); break;
    case kOptionsHumanFeelItem: HumanFeelCommand(); break;
    case kOptionsHarmonyItem: HarmonyCommand(); break;
    case kOptionsVelocityItem: VelocityCommand(); break;
    case kOptionsReverseItem: ReverseCommand(); break;
    case kOptionsLimitItem: LimitCommand(); break;
    case kOptionsThinItem: ThinCommand(); break;
    case kOptionsDurationItem: DurationCommand(); break;
    case kOptionsChannelItem: ChannelCommand(); break;
    case kOptionsShiftItem: ShiftCommand(); break;
    case kOptionsScaleTimeItem: ScaleTimeCommand(); break;
    case kOptionsShuffleItem: ShuffleNotes(); break;
    case kOptionsTempoItem: RunTempoDialog(); break;
    case kOptionsSignatureItem: RunSignatureDialog(); break;
    default: break;  // the dialogs of the other operations come with them
    }
    FinishEditCommand();
}

namespace {

bool IsNoteEvent(const SeqEvent* e) { return (e->status & 0xF0) == 0x90; }
bool SelectionFilterNote(const SeqEvent* e) { return IsNoteEvent(e) && SelectionFilterAccepts(e); }
// The Selection Filter judges notes only; other events pass as long as they are editable.
bool PassesSelectionFilter(const SeqEvent* e) { return IsEventEditable(e) && (!IsNoteEvent(e) || SelectionFilterAccepts(e)); }

}  // namespace

// Ignores selected flags and the key range, since flags set in the visible song say nothing about
// events inside a played section. Callers must save both filters first and put them back, as
// ApplyToSelectionBySection does.
void UseWholeSectionFilters()
{
    if (IsSelectionFilterOn()) {
        gEditNoteFilter = SelectionFilterNote;
        gEditEventFilter = PassesSelectionFilter;
    } else {
        gEditNoteFilter = IsNoteEvent;
        gEditEventFilter = AcceptAnyEvent;
    }
}

// Runs fn on the tracks of the sections that the current track plays within the time selection,
// with the selection translated into each section's own ticks. Returns how many sections were
// processed, 0 when there is no track, function or readable list. Selection, key range and filters
// are restored after each one.
SInt32 ApplyToSelectionBySection(void (*fn)(void* arg), void* arg)
{
    TrackRecord* track = gCurrentTrack;
    std::vector<UInt8> body;
    // The walk uses a copy of the events, so it stays valid while other sections are current and
    // fn edits their lists.
    if (!track || !fn || !ReadEventBody(track->events.get(), &body)) return 0;
    // Each played section once, with the range of its first occurrence.
    std::vector<Handle> visited;
    visited.reserve(track->subCount);
    const TimeRecord heldStart = gSelectionStart, heldEnd = gSelectionEnd;
    const UInt8 heldLow = gSelectionLowKey, heldHigh = gSelectionHighKey;
    const SInt32 start = SInt32(heldStart.tick), end = SInt32(heldEnd.tick);
    SInt32 processed = 0;
    for (size_t at = 0; at < body.size();) {
        const auto* e = reinterpret_cast<const SeqEvent*>(body.data() + at);
        const UInt32 size = EventSize(e);
        // A zero size would loop forever and an overlong one would read past the copy, so either
        // ends the walk.
        if (size == 0 || at + size > body.size()) break;
        at += size;
        const SInt32 t = SInt32(e->tick);
        // Events are in tick order, so nothing after this one can reach the selection.
        if (t >= end) break;
        if ((e->status & 0xF0) != 0x50) continue;
        // The length of the overlap between the event and the selection. An event at 300 lasting
        // 400 ends at 700; with a selection of 500 to 900 the overlap is 700 - 500 = 200 ticks.
        const SInt64 len = std::min<SInt64>(SInt64(t) + NoteDuration(e), end) - std::max(start, t);
        if (len <= 0) continue;
        UInt16 reference;
        // Copied bytewise because the field need not be aligned for a 16-bit read. The section
        // index is in the upper 14 bits, so a reference of 22 gives index 5. The bar offset is
        // split over two bytes: 4 in data[2] and 1 in data[4] make 260.
        std::memcpy(&reference, &e->data[0], sizeof reference);
        const UInt32 index = reference >> 2;
        const UInt32 offsetBars = e->data[2] | (static_cast<UInt32>(e->data[4]) << 8);
        // A failed push leaves the loop before the matching pop. Once it succeeds, every path
        // below must reach PopSongContext, so do not add a continue in between.
        if (PushSongContext() != noErr) break;
        EnterSubSection(index);
        Handle played = gCurrentSectionHandle;
        if (gCurrentSection && played && std::find(visited.begin(), visited.end(), played) == visited.end()) {
            visited.push_back(played);
            // The played section starts at its tick 1, after the bars the event skips.
            const SInt64 skipped = SInt64(offsetBars) * std::max<SInt32>(1, SInt32(UInt16(gCurrentSection->ticksPerBeat))) *
                                   std::max<SInt32>(1, gCurrentSection->beatsPerBar);
            // Skipping 2 bars of 4 beats at 480 ticks gives 3840. If the selection starts 200
            // ticks into the event, the range begins at 3840 + 200 + 1 = 4041, and an overlap of
            // 200 ends it at 4241. The math is 64-bit and limited before narrowing.
            const SInt64 from = skipped + std::max<SInt32>(start - t, 0) + 1;
            SetTimeSelection(static_cast<SInt32>(std::min<SInt64>(from, 0x7FFFFFFE)),
                             static_cast<SInt32>(std::min<SInt64>(from + len, 0x7FFFFFFE)));
            gSelectionLowKey = 0;
            gSelectionHighKey = 127;
            const EventFilter note = gEditNoteFilter, event = gEditEventFilter;
            UseWholeSectionFilters();
            ForEachTrackWithEvents(fn, arg);
            gEditNoteFilter = note;
            gEditEventFilter = event;
            ++processed;
        }
        PopSongContext();
        // Put back even when the section had been visited already, because the next event's
        // overlap is applied against the same outer selection.
        gSelectionStart = heldStart;
        gSelectionEnd = heldEnd;
        gSelectionLowKey = heldLow;
        gSelectionHighKey = heldHigh;
    }
    return processed;
}

namespace {

// Before a track's loops are written out, each loop's repeat range is cleared by the Clear
// engine's note-edge rules: a note sounding into the repeats is trimmed at the loop's end and
// one sounding out of them keeps its tail, where a plain removal would drop both whole.
void ClearLoopRepeatRanges()
{
    TrackRecord* t = gCurrentTrack;
    UInt32 n = 0;
    LoopList* list = t ? TrackLoops(t, &n) : nullptr;
    if (!list || n == 0 || !t->events.get()) return;
    const SInt32 total = SInt32(list->savedLength) > 0 ? SInt32(list->savedLength) : SInt32(t->lengthTicks);
    // The ranges are collected before any clearing, because the clears edit the track and the loop
    // list pointer should not be relied on across them.
    std::vector<std::pair<SInt32, SInt32>> ranges;
    for (UInt32 i = 0; i < n; ++i) {
        const LoopRecord* r = LoopAt(list, i);
        const SInt32 loopEnd = r->end;
        // Repeats count no further than the track's length. A loop ending at 1920 with repeats to
        // 9600 on a track of 7680 gives the range 1920 to 7680; a loop whose repeats end at or
        // before its own end adds none.
        const SInt32 reps = std::min<SInt32>(r->repetitionsEnd, std::max(total, loopEnd));
        if (reps > loopEnd) ranges.emplace_back(loopEnd, reps);
    }
    const UInt8 heldBits = gEditOptionBits;
    // Trimming concerns notes that start before the range and sound into it, so the option
    // limiting edits to events starting inside is switched off for the clears and restored
    // afterwards.
    gEditOptionBits = static_cast<UInt8>(gEditOptionBits & ~kEditInSelectionOnly);
    for (const auto& [from, to] : ranges) WithTemporarySelection([] { ClearSelectionInTrack(0); }, true, from, to);
    gEditOptionBits = heldBits;
}

}  // namespace

void ExpandLoopsOfSelectedTracks()
{
    StopTransport();
    // The undo record is taken before the first clear. When it cannot be made, the command ends
    // here with the tracks unchanged.
    if (!DoUndoableTrackEdit(BeginExpandUndo)) return;
    ForEachSelectedTrack(
        [](void*) {
            ClearLoopRepeatRanges();
            ExpandLoops();
        },
        nullptr);
    RedrawTracksWindow();
}

// The transport stops before anything is rewritten, so playback does not run over lists being
// replaced. An unknown item still stops it and refreshes the views.
void DoExpandMenuCommand(SInt16 item)
{
    StopTransport();
    SetEditTarget(true);
    switch (item) {
    case 1: ExpandSubSections(); break;
    case 2: ExpandByChannelForSelected(); break;
    case 3: ExpandLoopsOfSelectedTracks(); break;
    case 4: SplitDrumsIntoTracks(); break;
    default: break;
    }
    FinishEditCommand();
}
