// The menu-state pass: which items are enabled and marked, from the document and the windows.

#include "shell/MenuState.h"

#include "audio/OfflineRender.h"
#include "audio/menu_services.h"
#include "editors/edit_services.h"
#include "editors/menu_services.h"
#include "media/menu_services.h"
#include "notation/framework/NotationBridge.h"
#include "notation/framework/ScoreCommands.h"
#include "plugins/menu_services.h"
#include "plugins/mixer/MixerWindow.h"
#include "songdb/Conductor.h"
#include "songdb/MixerTable.h"
#include "songdb/LinksDialog.h"
#include "songdb/menu_services.h"
#include "media/TrackRegions.h"
#include "midi/Engine.h"
#include "midi/Recording.h"
#include "midi/ThruRouting.h"
#include "shell/AppGlobals.h"
#include "shell/CurrentDocument.h"
#include "shell/CommandsNotBuilt.h"
#include "songdb/SelectionFilter.h"
#include "shell/FloatingWindows.h"
#include "shell/MenuBar.h"
#include "shell/SwitchesMenu.h"
#include "shell/RecentFiles.h"
#include "shell/WindowKinds.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/PlayCursorFollow.h"
#include "editors/sequence/SequenceWindow.h"
#include "shell/menu_services.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"

#include <algorithm>
#include <cstring>
#include <string>

// While this is true UpdateMenuState returns before touching anything, so the menus keep the state
// of the last full pass. The smaller update functions do not look at it when called directly.
bool gModalBusyFlag = false;
// An empty name means there is no plug-in to repeat: SetRepeatLastText then greys the item.
char gLastAppliedPluginName[64] = "";

namespace {

// Edit items by number.
enum : int {
    // Values are 1-based positions in the Edit menu, so moving an item there means renumbering
    // here. kSetSelection and kEditItems are both 27 because the last item's number is also the
    // item count.
    kUndo = 1, kRedo = 2, kCut = 4, kCopy = 5, kDuplicate = 6, kPaste = 7, kClear = 8, kDeleteTracks = 9,
    kTrackType = 11, kAudio = 13, kExpand = 17, kGetSectionEvents = 18, kMergeData = 19, kMergeTracks = 20,
    kExtractData = 21, kDeleteDuplicates = 22, kDeleteTime = 23, kInsertTime = 24, kSelectAll = 26,
    kSetSelection = 27, kEditItems = 27,
};
// Item 1 is bit 0 and item 27 is bit 26. The item must lie within 1 to 32, or the shift is
// undefined.
constexpr UInt32 Bit(int item) { return 1u << (item - 1); }
constexpr UInt32 kAllEdit = (1u << kEditItems) - 1;

// The mask last worked out by UpdateEditMenuState, stored even when the Edit menu handle is null.
UInt32 gEditMask = 0;
// Filled by CountSelectedTrackTraits in UpdateMenuState and only read by the other functions here,
// which therefore see the selection as it was at the last count.
UInt8 gTraits[kTrackTraitCount] = {};
enum : int { kArchived = 0, kFrozen = 1, kSelected = 2, kGrouped = 3, kFrozenGrouped = 4, kHasEvents = 5,
             kEventsWithSubsections = 6, kHasLoops = 7, kDrumLane = 8 };

bool AnyTrackSelected()
{
    for (UInt8 b : gTrackSelection.bits)
        if (b) return true;
    return false;
}

// Writes every item from 1 to items, so a clear bit greys an item that an earlier call enabled.
// Because of Bit, items must not exceed 32.
void ApplyMask(HMENU menu, UInt32 mask, int items)
{
    for (int i = 1; i <= items; ++i) SetMenuItemEnable(menu, static_cast<SInt16>(i), (mask & Bit(i)) != 0);
}

// Items greyed whenever the transport runs.
void EnableItemsIfStopped(HMENU menu, SInt16 item, bool enable) { SetMenuItemEnable(menu, item, enable && !gTransportRunning); }

}  // namespace

// The menu itself can differ from this mask: UpdateAudioMenuState sets items 13 and 14 after the
// mask is applied, and the full pass greys commands that are not built.
UInt32 EditMenuMask() { return gEditMask; }

void UpdateFileMenuState()
{
    HMENU file = MenuHandleForId(kFileMenuId);
    if (!file) return;
    RebuildFileRecentMenus();
    SetMenuItemEnable(file, 4, FrontWindowRecord() != nullptr);
    // Needs both a document name and unsaved changes, so a changed but unnamed document leaves the
    // item grey.
    SetMenuItemEnable(file, 13, HasDocumentName() && gDocumentDirty);
    EnableItemsIfStopped(file, 19, (gMovieMenuFacts.optionByte & kMovieImportAvailable) != 0);
    EnableItemsIfStopped(file, 20, gMovieWindow != nullptr && gDocumentMovie != nullptr);
    SetMenuItemEnable(file, 16, SelectionHasAudio());
    // Tests only that the current track has an event container, not that the container holds
    // anything.
    SetMenuItemEnable(file, 25, gCurrentTrack && gCurrentTrack->events.get());
    SetMenuItemEnable(file, 27, CountLinkedAudioFiles() > 0);
    SetMenuItemEnable(file, 30, gNotationWindow != nullptr);
    SetMenuItemEnable(file, 31, gNotationWindow != nullptr);
}

// Picks one of three starting masks: text being edited, no front window, or a front window whose
// kind narrows the full set. The text case returns early, without refreshing the submenus.
void UpdateEditMenuState()
{
    HMENU edit = MenuHandleForId(kEditMenuId);
    WindowRecord* front = FrontWindowRecord();
    UInt32 mask;
    HWND text = FindFrontTextControl();
    // The branch is also entered with text null, when a track name is being edited in the Tracks
    // window. That is why the tests below check text before using it.
    if (text || (front && front->kind == kTracksKind && IsTrackNameBeingEdited())) {
        // A text control takes the plain editing commands itself: Undo while it has a step to
        // take back; only the Note Pad's and the Lyrics window's rich text does again.
        mask = Bit(kUndo) | Bit(kRedo) | Bit(kCut) | Bit(kCopy) | Bit(kDuplicate) | Bit(kPaste) | Bit(kClear) |
               Bit(kSelectAll);
        if (!front || (front->kind != kNotePadKind && front->kind != kLyricsKind)) {
            // A real text control is asked for its own undo state; a track name edit has no
            // control to ask and falls back on the song's undo.
            if (text ? !SendMessageA(text, EM_CANUNDO, 0, 0) : !CanUndo()) mask &= ~Bit(kUndo);
            if (text || !CanRedo()) mask &= ~Bit(kRedo);
        }
        // The field's own undo has no name of the song's steps.
        if (text) ResetUndoMenuTexts();
        gEditMask = mask;
        if (edit) ApplyMask(edit, mask, kEditItems);
        return;
    }
    // Without a front window the basic items are enabled with no look at CanUndo, and Undo and
    // Redo get their plain wording back.
    if (!front) {
        mask = Bit(kUndo) | Bit(kCut) | Bit(kCopy) | Bit(kPaste) | Bit(kClear);
        ResetUndoMenuTexts();
    } else {
        // Starts with everything enabled. From here on each rule only clears bits, so a later rule
        // cannot bring back an item that an earlier one removed.
        mask = kAllEdit;
        if (!CanUndo()) mask &= ~Bit(kUndo);
        if (!CanRedo()) mask &= ~Bit(kRedo);
        // Naming both bits in a window's keep-list does not enable them: the AND preserves
        // whatever CanUndo and CanRedo left.
        const UInt32 undoRedo = Bit(kUndo) | Bit(kRedo);
        switch (front->kind) {
        case kMarkersKind:
            mask &= undoRedo | Bit(kCut) | Bit(kCopy) | Bit(kPaste) | Bit(kClear) | Bit(kAudio) | Bit(kExpand) |
                    Bit(kSelectAll) | Bit(kSetSelection);
            break;
        // These four kinds share a list here, but the Plug-ins and Effects kinds are cut down
        // further below, to Undo and Redo alone.
        case kRemoteKind:
        case kPluginsKind:
        case kEffectsKind:
        case kJukeboxKind:
            mask &= undoRedo | Bit(kClear) | Bit(kAudio) | Bit(kExpand) | Bit(kSelectAll) | Bit(kSetSelection);
            break;
        case kMixerKind:
            mask &= undoRedo | Bit(kCut) | Bit(kCopy) | Bit(kPaste) | Bit(kClear) | Bit(kAudio) | Bit(kExpand) |
                    Bit(kSelectAll);
            break;
        default: {
            // An end at or before the start counts as empty: 480 to 480 is empty, 480 to 960 is
            // not. The casts make the comparison signed.
            const bool emptyTime = static_cast<SInt32>(gSelectionEnd.tick) <= static_cast<SInt32>(gSelectionStart.tick);
            // One frozen track in the selection is enough to remove these items. The Sections and
            // Tracks windows are exempt, so there they stay enabled even with an empty time range.
            if ((gTraits[kFrozen] || emptyTime) && front->kind != kSectionsKind && front->kind != kTracksKind)
                mask &= ~(Bit(kCut) | Bit(kClear) | Bit(kGetSectionEvents) | Bit(kExtractData) | Bit(kDeleteTime) |
                          Bit(kInsertTime));
            if (!(gCurrentTrack && gCurrentTrack->events.get()) || gTraits[kFrozen]) mask &= ~Bit(kDeleteDuplicates);
            break;
        }
        }
        // The Mixer and the track windows get section events only from sub-sections.
        if (front->kind != kMarkersKind && front->kind != kRemoteKind && front->kind != kPluginsKind &&
            front->kind != kEffectsKind && front->kind != kJukeboxKind && !gTraits[kEventsWithSubsections])
            mask &= ~Bit(kGetSectionEvents);
        if (front->kind == kPluginsKind) mask &= undoRedo;
        if (gTransportRunning) mask &= ~Bit(kGetSectionEvents);
        if (front->kind != kTracksKind) mask &= ~Bit(kMergeTracks);
        if (front->kind != kTracksKind && front->kind != kGraphicEditorKind && front->kind != kEventEditorKind)
            mask &= ~Bit(kDeleteTracks);
        // Runs for every window kind, so Delete Tracks needs both a suitable front window and a
        // selected track.
        if (!AnyTrackSelected()) mask &= ~(Bit(kDeleteTracks) | Bit(kTrackType));
        if (front->kind == kEffectsKind) mask &= undoRedo;
    }
    gEditMask = mask;
    if (edit) ApplyMask(edit, mask, kEditItems);
    // Must follow ApplyMask: the audio update inside it sets items 13 and 14 from the selection's
    // audio, whatever the mask said.
    UpdateEditSubmenuStates();
}

void UpdateEditSubmenuStates()
{
    if (HMENU video = MenuHandleForId(kVideoMenuId)) {
        // Video items 1 and 3 need a selected movie track as well as a recent enough toolbox; item
        // 2 depends only on the movie window.
        const bool effects = gMovieMenuFacts.movieTrackSelected && gMovieMenuFacts.toolboxVersion >= 0x04000000u;
        SetMenuItemEnable(video, 1, effects);
        SetMenuItemEnable(video, 2, gMovieWindow != nullptr);
        SetMenuItemEnable(video, 3, effects);
    }
    UpdateAudioMenuState();
    if (HMENU expand = MenuHandleForId(kExpandMenuId)) {
        SetMenuItemEnable(expand, 1, gTraits[kEventsWithSubsections] != 0);
        SetMenuItemEnable(expand, 2, gTraits[kHasEvents] != 0);
        SetMenuItemEnable(expand, 3, gTraits[kHasLoops] != 0);
        SetMenuItemEnable(expand, 4, gTraits[kDrumLane] != 0);
    }
}

// Also sets two items of the Edit menu and the repeat item of the Plugins menu, so a caller
// refreshes all three menus at once.
void UpdateAudioMenuState()
{
    const bool audio = SelectionHasAudio();
    if (HMENU edit = MenuHandleForId(kEditMenuId)) {
        SetMenuItemEnable(edit, kAudio, audio);
        SetMenuItemEnable(edit, kAudio + 1, audio);
    }
    SetRepeatLastText();
    if (HMENU menu = MenuHandleForId(kAudioMenuId)) {
        // At most 15 items are handled. GetMenuItemCount returns -1 on failure, in which case the
        // loop does not run.
        int items = std::min(GetMenuItemCount(menu), 15);
        // Item 12 is enabled regardless of gAudioMenuMask.
        for (int i = 1; i <= items; ++i)
            SetMenuItemEnable(menu, static_cast<SInt16>(i), i == 12 || (gAudioMenuMask & Bit(i)) != 0);
    }
}

// Compares counts, so a mixed selection offers both directions: with 3 tracks selected and 1
// archived, items 1 and 2 are both enabled; with 3 of 3 archived, only item 2 is.
void UpdateTrackOperationMenuState()
{
    HMENU menu = MenuHandleForId(kTrackOperationMenuId);
    if (!menu) return;
    const int selected = gTraits[kSelected];
    SetMenuItemEnable(menu, 1, selected > gTraits[kArchived]);
    SetMenuItemEnable(menu, 2, gTraits[kArchived] > 0);
    SetMenuItemEnable(menu, 4, selected > gTraits[kFrozen]);
    SetMenuItemEnable(menu, 5, gTraits[kFrozen] > 0);
    // Any frozen grouped track in the selection blocks both Group and Ungroup, however many tracks
    // are selected.
    if (gTraits[kFrozenGrouped]) {
        SetMenuItemEnable(menu, 7, false);
        SetMenuItemEnable(menu, 8, false);
    } else {
        SetMenuItemEnable(menu, 7, selected >= 2);
        SetMenuItemEnable(menu, 8, gTraits[kGrouped] > 0);
    }
}

// The two menus are handled independently, so a missing Special menu does not stop the ReWire menu
// from being updated.
void UpdateSpecialMenuState()
{
    if (HMENU special = MenuHandleForId(kSpecialMenuId)) {
        EnableItemsIfStopped(special, 10, true);
        // Setting up the current track's staff is the score's track set-up task.
        SetMenuItemEnable(special, 27, IsScoreReady() && HasScoreTaskMaker("CSetupTrackTask"));
        SetMenuItemEnable(special, 7, CountMixerChannelsWithFlag(7) != 0);
    }
    HMENU rewire = MenuHandleForId(kRewireMenuId);
    if (!rewire) return;
    const ReWireMenuFacts& f = gReWireMenuFacts;
    SetMenuItemChecked(rewire, 1, f.on);
    SetMenuItemChecked(rewire, 2, f.transportsConnected);
    SetMenuItemEnable(rewire, 2, f.on);
    SetMenuItemChecked(rewire, 3, f.allChannelsShown);
    SetMenuItemEnable(rewire, 4, f.panelOpen);
    // The devices are listed from item 6 on.
    const int items = GetMenuItemCount(rewire);
    // Device 0 is item 6 and device 2 is item 8. Every device item is rewritten, which clears the
    // previous mark; a negative currentDevice leaves them all unmarked.
    for (int i = 6; i <= items; ++i)
        SetMenuItemChecked(rewire, static_cast<SInt16>(i), f.currentDevice >= 0 && i - 6 == f.currentDevice);
}

// Returns the live array, not a copy: its contents change with the next full pass.
const UInt8* SelectedTrackTraits() { return gTraits; }

void UpdateOptionsMenuState()
{
    HMENU options = MenuHandleForId(kOptionsMenuId);
    if (!options) return;
    // The last item is left out of the count, so ApplyMask never changes its state.
    int items = GetMenuItemCount(options) - 1;  // all but MIDI Messages
    // Transpose 3, Shift 9, Tempo 17, Time && Key Signatures 18.
    constexpr UInt32 kMarkersOnly = Bit(3) | Bit(9) | Bit(17) | Bit(18);
    WindowRecord* front = FrontWindowRecord();
    UInt32 mask;
    // Duration 2, Continuous Data 10, Pitch Bend 11, Scale Time 12.
    if (front && front->kind == kMarkersKind) {
        mask = kMarkersOnly;
    } else {
        // This changes the shared track selection, not just the menu. It has to come before the
        // AnyTrackSelected test, which then takes the branch for no selection.
        if (front && front->kind == kGraphicEditorKind && !GraphicEditorShowsData()) TrackSetClear(gTrackSelection);
        if (AnyTrackSelected() && !gTraits[kFrozen]) {
            mask = ~0u;
        } else {
            // With no track selected, or a frozen one among them, only these items remain. Audio
            // in the selection adds 3 and 12, a selected movie track adds 2 and 12.
            mask = Bit(17) | Bit(18) | Bit(10) | Bit(11);
            if (SelectionHasAudio()) mask |= Bit(3) | Bit(10) | Bit(12);
            if (gMovieMenuFacts.movieTrackSelected) mask |= Bit(2) | Bit(12);
        }
    }
    ApplyMask(options, mask, items);
}

// Walks the window list and gives each window's item one of three looks: no mark when hidden, a
// check mark when floating or in front, a radio mark when visible behind the front window.
void UpdateWindowsMenuMarks()
{
    HMENU windows = MenuHandleForId(kWindowsMenuId);
    if (!windows || !gMainWindow) return;
    WindowRecord* front = FrontWindowRecord();
    for (WindowRecord* r = gWindowListHead; r; r = r->nextWindow) {
        // A window without a port or without a menu item yields 0 or less and is skipped.
        SInt16 item = r->port ? GetWindowMenuItem(r->port) : 0;
        if (item <= 0) continue;
        HWND w = r->window;
        bool visible = w && IsWindowVisible(w);
        bool floating = w && (GetWindowLongA(w, GWL_STYLE) & WS_POPUP) != 0;
        if (!visible) SetMenuItemChecked(windows, item, false);
        else if (floating || r == front) SetMenuItemChecked(windows, item, true);
        else SetMenuItemRadioChecked(windows, item, true);
    }
    // The same rule as in UpdateFileMenuState, repeated so that a call for the window marks alone
    // also keeps this File item current.
    if (HMENU file = MenuHandleForId(kFileMenuId)) SetMenuItemEnable(file, 4, front != nullptr);
}

void SetRepeatLastText()
{
    HMENU plugins = MenuHandleForId(kPluginsMenuId);
    if (!plugins) return;
    // The item's own wording is kept from the first time, so that only the name part changes.
    static std::string wording;
    // Read once, before any name is appended. Reading the item again later would pick up the
    // previous name and the text would grow with each call.
    if (wording.empty()) {
        Str255 t;
        GetMenuItemString(plugins, 1, t);
        wording.assign(reinterpret_cast<const char*>(t + 1), t[0]);
    }
    // When the name is empty the item is only greyed; its text stays as it was.
    bool applied = gLastAppliedPluginName[0] != 0;
    if (applied) {
        std::string text = wording + " " + gLastAppliedPluginName;
        Str255 p;
        // The length goes into the single byte p[0] with the characters after it, so longer text
        // is cut at 255.
        size_t n = std::min<size_t>(text.size(), 255);
        p[0] = static_cast<UInt8>(n);
        std::memcpy(p + 1, text.data(), n);
        SetMenuItemString(plugins, 1, p);
    }
    SetMenuItemEnable(plugins, 1, applied);
}

// The full pass. Later steps override earlier ones, so the order matters: the selection is counted
// before the menus that depend on it, and the greying of unbuilt commands comes after all the
// state rules.
void UpdateMenuState()
{
    if (gModalBusyFlag) return;
    HMENU setup = MenuHandleForId(kSetupMenuId);
    if (setup) {
        SetMenuItemEnable(setup, 23, true);
        SetMenuItemEnable(setup, 25, true);
        // Greyed only while the transport runs and gRecordGrooveFlag is set; either one alone
        // leaves it enabled.
        SetMenuItemEnable(setup, 10, !(gTransportRunning && gRecordGrooveFlag));
    }
    UpdateSpecialMenuState();
    // Must precede the Edit, Track Operation and Options updates, which read gTraits and would
    // otherwise show the previous selection's state.
    CountSelectedTrackTraits(gTraits, gCurrentLaneKind);
    UpdateFileMenuState();
    UpdateEditMenuState();
    // Undo and Redo name the step they would take back or do again.
    if (HMENU edit = MenuHandleForId(kEditMenuId)) {
        // Comes after UpdateEditMenuState because that may reset the texts. An empty text leaves
        // the item's wording untouched.
        if (gUndoMenuText[0]) SetMenuItemString(edit, 1, gUndoMenuText);
        if (gRedoMenuText[0]) SetMenuItemString(edit, 2, gRedoMenuText);
    }
    UpdateTrackOperationMenuState();
    UpdateOptionsMenuState();
    UpdateWindowsMenuMarks();
    if (setup) SetMenuItemEnable(setup, 21, gMovieMenuFacts.captureOpen);
    UpdateSwitchesMenuMarks();
    MarkSwitchesMenu();
    // Last: what is not built yet stays grey whatever the state says.
    if (gMainWindow) GreyCommandsNotBuilt(GetMenu(gMainWindow));
    // The notation editor has its own zoom steps, which Zoom In and Zoom Out run there.
    if (gMainWindow && NotationWindowIsFront())
        for (UINT id : {1319u, 1320u}) EnableMenuItem(GetMenu(gMainWindow), id, MF_BYCOMMAND | MF_ENABLED);
}
