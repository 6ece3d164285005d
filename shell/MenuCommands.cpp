// Command dispatch from WM_COMMAND to the menu handlers, and the handlers of the File, Windows,
// Special and Setup menus and of the small submenus.

#include "shell/MenuCommands.h"
#include "shell/WindowButtons.h"
#include "shell/remote/RemoteWindow.h"
#include "plugins/mixer/MixerWindow.h"
#include "shell/HelpTags.h"

#include "audio/AudioSetup.h"
#include "audio/RunControl.h"
#include "shell/ColorSchemes.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "audio/AudioDriver.h"
#include "audio/OfflineRender.h"
#include "audio/menu_services.h"
#include "compose/ChordProgressions.h"
#include "compose/ChordVoicing.h"
#include "compose/ScaleEditor.h"
#include "compose/menu_services.h"
#include "editors/conductor/ConductorDialogs.h"
#include "editors/drums/DrumSetEditor.h"
#include "editors/menu_services.h"
#include "editors/ports/ChangePorts.h"
#include "editors/options/NoteOpsCommands.h"
#include "editors/quantize/GrooveStore.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/KeyCommands.h"
#include "editors/sequence/PianoStrip.h"
#include "editors/tracks/TracksWindow.h"
#include "songdb/FavoriteControllers.h"
#include "songdb/SelectionFilter.h"
#include "shell/FrameWindow.h"
#include "media/AudioExport.h"
#include "media/AudioFiles.h"
#include "media/JukeboxWindow.h"
#include "media/AudioEdits.h"
#include "media/menu_services.h"
#include "midi/MachineControl.h"
#include "midi/MidiDevices.h"
#include "audio/engine_services.h"
#include "midi/Transport.h"
#include "midi/RecordDialogs.h"
#include "midi/RecordLoopWindow.h"
#include "midi/OutputDialogs.h"
#include "midi/OutputRouting.h"
#include "midi/Engine.h"
#include "notation/framework/NotationBridge.h"
#include "platform/toolbox/MacErrors.h"
#include "plugins/PluginEditors.h"
#include "plugins/PluginsWindow.h"
#include "plugins/menu_services.h"
#include "shell/AppGlobals.h"
#include "shell/CurrentDocument.h"
#include "shell/ErrorReporter.h"
#include "shell/ListFont.h"
#include "shell/Preferences.h"
#include "shell/RecentFiles.h"
#include "shell/MtcSetupDialog.h"
#include "shell/PreferencesDialog.h"
#include "shell/SwitchesMenu.h"
#include "platform/toolbox/MacResources.h"
#include "shell/DialogHelpers.h"
#include "shell/DocumentWindow.h"
#include "shell/MenuBar.h"
#include "shell/MenuState.h"
#include "shell/Startup.h"
#include "shell/PlatformUtilities.h"
#include "shell/UserInterfaceHooks.h"
#include "shell/WindowKinds.h"
#include "editors/sequence/PlayCursorFollow.h"
#include "shell/menu_services.h"
#include "shell/FieldEntry.h"
#include "shell/WindowGeometry.h"
#include "platform/toolbox/MacFiles.h"
#include "shell/PStrings.h"
#include "songdb/Chase.h"
#include "songdb/DocumentFile.h"
#include "songdb/KnownFiles.h"
#include "songdb/LoopingOptions.h"
#include "songdb/MidiFile.h"
#include "songdb/OpenSave.h"
#include "songdb/Outputs.h"
#include "songdb/SongFile.h"
#include "songdb/SectionFollow.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLoops.h"
#include "songdb/Undo.h"
#include "editors/edit_services.h"
#include "editors/undo_services.h"
#include "songdb/Bundles.h"
#include "songdb/LinksDialog.h"
#include "songdb/menu_services.h"
#include "songdb/ProgramNamesDialog.h"

// Turns WM_COMMAND ids into menu actions. RouteMenuCommand first takes the ids with fixed meanings
// (arrow keys, editor stepping, transport keys), then searches the route table, the plug-in list
// and the Help block. A match in a block becomes a menu id and a 1-based item, which DoMenuCommand
// hands to that menu's handler. HandleFrameChildCommand does the same for the frame's own buttons
// and edit fields, by control id. Handlers share small mode variables, the last choices kept for
// repeating a command, and the document's dirty flag, which several of them set after a change.
UInt16 gAcceleratorModifiers = 0;
UInt8 gZeroCrossingMode = 0;
UInt8 gQuantizeMode = 1;
// Zero means off. Any other value follows gQuantizeMode: choosing a new mode copies it here only
// while this is nonzero, so a mode change never switches the note editor's quantize on.
UInt8 gNoteEditorQuantize = 0;
UInt8 gSnapExternalDragsToMeasures = 0;
// Counts from 0, while the menu's items count from 1: the initial 4 is item 5 of the Chord Type
// menu. gChordEntryMethod below keeps the item number itself.
UInt8 gChordType = 4;  // "As Defined"
UInt8 gChordEntryMethod = 1;
UInt8 gFrontTextStyle = 0;
bool gCommandPeriodFlag = false;

namespace {

SInt16 gLastWindowsItem = 0;
SInt16 gLastPluginItem = 0;
// Holds what ApplyAudioPlugInCommand was given as its menu: 0 for the Plugins submenu, -1 for a
// direct plug-in index, or an HMENU. That is why it is pointer-sized.
intptr_t gLastPluginMenu = 0;

// GetMenuItemCount gives -1 for a handle that is not a menu. That and a null handle both count as
// no items, so the block of a menu not yet built matches no id.
int ItemCount(HMENU menu)
{
    int n = menu ? GetMenuItemCount(menu) : 0;
    return n > 0 ? n : 0;
}

// A block holds exactly its menu's items: first id .. first id + count - 1. (An upper bound one
// past the last item would hand the first command of an adjoining block, such as Edit > Video
// item 1 right after the 15 Audio items, to the wrong menu.)
bool InBlock(UInt16 firstId, HMENU menu, UInt16 id) { return id >= firstId && id < firstId + ItemCount(menu); }

}  // namespace

// True means that the id lies in this menu's block, even if the handler then does nothing with the
// item. With a first id of 2101, command 2103 becomes item 3.
bool DispatchMenuRange(SInt16 menuId, UInt16 firstId, HMENU menu, UInt16 commandId)
{
    if (!InBlock(firstId, menu, commandId)) return false;
    // A value still being typed is committed before the command runs, so that the command works on
    // the new value and not on the old one.
    CommitFieldEntry();
    DoMenuCommand(menuId, static_cast<SInt16>(commandId - firstId + 1));
    return true;
}

// Does the block lookup of RouteMenuCommand without running anything. Only the route table and the
// Help block are searched: arrow, stepping, transport and plug-in list ids give false unless a
// block happens to hold them. The outputs are written only when the result is true.
bool ResolveMenuCommand(UInt16 id, SInt16* menuId, SInt16* item)
{
    for (const MenuRoute& r : gMenuHandleTable)
        if (InBlock(r.firstId, r.menu, id)) {
            *menuId = r.menuId;
            *item = static_cast<SInt16>(id - r.firstId + 1);
            return true;
        }
    // The Help menu has no row in the table and is looked up on each call. With its first id of
    // 1570, id 1572 gives item 3.
    if (HMENU help = HelpMenuHandle(); InBlock(kHelpFirstId, help, id)) {
        *menuId = kHelpMenuId;
        *item = static_cast<SInt16>(id - kHelpFirstId + 1);
        return true;
    }
    return false;
}

// The order of the tests matters: the fixed ids are taken before any menu block is tried, so a
// block that overlapped them would never see those commands. False tells the caller that nobody
// took the id.
bool RouteMenuCommand(HWND hwnd, WPARAM wParam, LPARAM)
{
    const UInt16 id = LOWORD(wParam);
    const UInt16 code = HIWORD(wParam);
    // Windows puts 1 in the high word for an accelerator and 0 for a menu choice. Modifiers left
    // from an earlier shortcut are cleared here, before the branches below add their own.
    if (code == 1) gAcceleratorModifiers = 0;
    if (id >= 87 && id <= 90) {
        // Alt (and Alt+Shift) with the up and down arrows reach the front window as arrow keys.
        WPARAM ch = (id & 1) ? 0x1F : 0x1E;
        // 0x1F and 0x1E are the Mac character codes of the down and up arrows: odd ids (87, 89) go
        // down, even ids (88, 90) up. Bit 29 of the last WM_CHAR parameter, 0x20000000, is the one
        // Windows sets while Alt is held.
        DocumentWindowProc(hwnd, WM_CHAR, ch, 0x20000000, true);
        return true;
    }
    if (id == 91 || id == 92) {
        // 0x800 is the Mac option-key bit. It is set before the step, so code that runs inside
        // StepFrontEditor can already see it.
        gAcceleratorModifiers |= 0x800;
        StepFrontEditor(id == 91 ? -1 : 1);
        return true;
    }
    if (const UInt8 key = TransportKeyOfCommand(id)) {
        // Has to be read before the key is carried out, since the key itself may start or stop the
        // transport. The flag ends up true only when command 100 arrives with the transport at
        // rest.
        if (id == 100) gCommandPeriodFlag = !gTransportRunning;
        TransportKeyCommand(key);
        return true;
    }
    for (const MenuRoute& r : gMenuHandleTable) {
        if (DispatchMenuRange(r.menuId, r.firstId, r.menu, id)) return true;
    }
    // The plug-in list follows the fixed items of the Plugins submenu.
    if (SInt32 entries = PluginMenuEntryCount(); entries > 0) {
        // The listed plug-ins take the ids right after the submenu's own items. With 3 such items
        // the list starts at 2104, so id 2106 is plug-in index 2. The -1 tells
        // ApplyAudioPlugInCommand that the number is already an index and needs no lookup in a
        // menu.
        SInt32 first = 2101 + ItemCount(MenuHandleForId(kPluginsMenuId));
        if (id >= first && id < first + entries) {
            ApplyAudioPlugInCommand(-1, static_cast<SInt16>(id - first));
            return true;
        }
    }
    return DispatchMenuRange(kHelpMenuId, kHelpFirstId, HelpMenuHandle(), id);
}

// Runs one item of one menu. Only the Edit and Setup handlers supply a result of their own; other
// known menus give 0, and an id without a case gives kUnknownMenuResult.
SInt16 DoMenuCommand(SInt16 menuId, SInt16 item)
{
    // The old value is put back at the end rather than 0, so a command started from inside another
    // does not clear the busy state of the outer one. A new case must therefore leave by break,
    // not by return.
    UInt8 wasBusy = gBusyFlag;
    gBusyFlag = 1;
    SInt16 result = 0;
    switch (menuId) {
    // These two ids are known but do nothing here: they give 0 instead of the unknown-menu result.
    case kFontMenuId:
    case 84: break;
    case kStyleMenuId: ToggleTextStyleCommand(item); break;
    case kQuantizeModeMenuId:
        // Item 6 is an independent switch, while items 1 to 4 are alternatives that replace one
        // another. Any other item changes nothing.
        if (item == 6) {
            gSnapExternalDragsToMeasures = !gSnapExternalDragsToMeasures;
        } else if (item >= 1 && item <= 4) {
            gQuantizeMode = static_cast<UInt8>(item);
            if (gNoteEditorQuantize) gNoteEditorQuantize = gQuantizeMode;
        }
        break;
    case kZeroCrossingMenuId:
        // Stored from 0, so item 1 is mode 0. An item outside 1 to 4 is dropped before the
        // subtraction could wrap in the unsigned byte.
        if (item >= 1 && item <= 4) gZeroCrossingMode = static_cast<UInt8>(item - 1);
        break;
    case kChordTypeMenuId:
        if (item >= 1 && item <= 10) gChordType = static_cast<UInt8>(item - 1);
        break;
    case kChordEntryMenuId:
        if (item >= 1 && item <= 4) gChordEntryMethod = static_cast<UInt8>(item);
        break;
    case kColorSchemesMenuId: SelectColorSchemeCommand(item); break;
    case kTrackOperationMenuId: DoTrackOperationCommand(item); break;
    case kTrackTypeMenuId: SetTrackTypeCommand(item); break;
    case kSelectionFilterMenuId: SelectionFilterMenuCommand(item == 1); break;
    // Setting and restoring a cue share one handler, told apart by the flag. Cues count from 0
    // there, so item 1 is cue 0.
    case kSetCueMenuId: CueMenuCommand(static_cast<SInt16>(item - 1), true); break;
    case kRestoreCueMenuId: CueMenuCommand(static_cast<SInt16>(item - 1), false); break;
    case kMidiMessagesMenuId: DoMidiMessagesCommand(item); break;
    case kExpandMenuId: DoExpandMenuCommand(item); break;
    case kNoteEditorGridsMenuId: SetNoteEditorGrid(item); break;
    case kGrooveQuantizeMenuId: GrooveMenuCommand(item); break;
    case kPasteGrooveMenuId: PasteGrooveCommand(item); break;
    case kRemoveGrooveMenuId: RemoveGrooveCommand(item); break;
    case kRewireMenuId: ReWireMenuCommand(item); break;
    case kAudioMenuId: DoAudioMenuCommand(item); break;
    case kPlaybackScrollingMenuId: DoPlaybackScrollingCommand(item); break;
    case kVideoMenuId: DoVideoMenuCommand(item); break;
    // The third argument of these four calls equals the File menu item that opens or imports the
    // same kind of file: 2, 15, 19 and 22 in DoFileMenuCommand. Renumbering one side means
    // renumbering the other.
    case kRecentDocumentsMenuId: RecentMenuCommand(&gRecentDocuments, item, 2, true); break;
    case kRecentAudioMenuId: RecentMenuCommand(&gRecentAudio, item, 15, false); break;
    case kRecentMoviesMenuId: RecentMenuCommand(&gRecentMovies, item, 19, true); break;
    case kRecentMidiMenuId: RecentMenuCommand(&gRecentMidiFiles, item, 22, true); break;
    case kPluginsMenuId: ApplyAudioPlugInCommand(0, item); break;
    case kChordProgressionsMenuId: ChordProgressionCommand(item); break;
    case kInsertProgressionMenuId:
    case kRemoveProgressionMenuId: ProgressionListCommand(menuId, item); break;
    case kJustificationMenuId: SetJustificationCommand(item); break;
    case kFileMenuId: DoFileMenuCommand(item); break;
    case kEditMenuId: result = DoEditMenuCommand(item); break;
    case kOptionsMenuId: DoOptionsMenuCommand(item, 0); break;
    case kSwitchesMenuId: DoSwitchesMenuCommand(item); break;
    case kWindowsMenuId: DoWindowsMenuCommand(item); break;
    case kSpecialMenuId: DoSpecialMenuCommand(item); break;
    case kSetupMenuId: result = DoSetupMenuCommand(item); break;
    case kHelpMenuId: DoHelpMenuCommand(item); break;
    default: result = kUnknownMenuResult; break;
    }
    ShowArrowCursor();
    gBusyFlag = wasBusy;
    return result;
}

// ---- The frame's child controls and the pop-up buttons -----------------------------------------------

namespace {

// Item chosen in the latest button pop-up, 0 when it was dismissed. Handlers receive only the
// button's index and read the choice through LastPopupButtonChoice.
SInt16 gLastPopupChoice = 0;

void TracksRedrawHandler(SInt16) { RedrawTracksWindow(); }

// Gives at most 255 characters, as the buffer also holds the closing zero. A null control gives an
// empty string.
std::string ControlText(HWND control)
{
    char text[256] = "";
    if (control) GetWindowTextA(control, text, sizeof text);
    return text;
}

}  // namespace

SInt16 LastPopupButtonChoice() { return gLastPopupChoice; }

// Runs the pop-up menu of a button, then the group's handler. The table is indexed from firstId:
// with 184 as the first id, button 185 is entry 1. The handler also runs when the button has no
// menu or the menu was dismissed, so it must cope with a choice of 0.
void TrackPopupButtonMenu(HWND owner, HWND* table, WORD id, WORD code, WORD firstId, PopupButtonHandler handler)
{
    // 0 is BN_CLICKED and 6 is BN_SETFOCUS; other notifications, such as losing the focus, must
    // not open the menu.
    if (code != 0 && code != 6) return;
    const SInt16 index = static_cast<SInt16>(id - firstId);
    HWND button = table ? table[index] : nullptr;
    // Each pop-up button carries its menu handle in its user data. IsMenu guards against a value
    // there that is not, or no longer, a menu.
    HMENU menu = button ? reinterpret_cast<HMENU>(GetWindowLongPtrA(button, GWLP_USERDATA)) : nullptr;
    if (menu && IsMenu(menu)) {
        RECT r{};
        GetWindowRect(button, &r);
        // The point is the button's lower left corner in screen coordinates, vertical first, so
        // the menu drops down beneath it.
        SInt32 chosen = TrackMenuPopup(menu, static_cast<SInt16>(r.bottom), static_cast<SInt16>(r.left), 0);
        // The low word is the item. For menu id 93 and item 3 the result is 6094851, and masking
        // it gives 3. A dismissed menu (0) and a missing one (-1) both become 0.
        gLastPopupChoice = static_cast<SInt16>(chosen > 0 ? (chosen & 0xFFFF) : 0);
        if (!gLastPopupChoice && owner) SetFocus(owner);
        // The choice is the button's value: its menu's current item.
        if (gLastPopupChoice) SetControlValue(button, gLastPopupChoice);
    }
    // Called only after the choice and the button's value are stored, since the handler may read
    // either. The focus goes back to the owner afterwards, so that keys do not stay with the
    // button.
    if (handler) handler(index);
    if (owner) SetFocus(owner);
}

// Buttons 0 and 1 make the track rows lower and higher, by 8 or by 1 with Alt; buttons 2 and 3
// raise and lower the horizontal zoom level by one.
void TracksZoomButton(int index, bool alt)
{
    if (index < 0 || index > 3) return;
    if (index <= 1) {
        int step = alt ? 1 : 8;
        int height = gTracksRowHeight + (index == 0 ? -step : step);
        // The height stops at its limits: a step that would pass one lands on it exactly.
        gTracksRowHeight = static_cast<SInt16>(std::clamp<int>(height, kTracksRowHeightMin, kTracksRowHeightMax));
        RebuildTrackDataSpans();
        RelayoutWindowScrollBars(gTracksWindow);
        InvalidateTracksWindow();
    } else {
        const SInt32 zoom = static_cast<SInt32>(PrefU32(kPrefTracksZoom)) + (index == 2 ? 1 : -1);
        // Unlike the row height, a level out of range is refused: at level 10, button 2 gives 11
        // and returns with nothing stored, redrawn or marked as changed.
        if (zoom < 1 || zoom > 10) return;
        // The level is kept in the preferences over its full range of 1 to 10, but the shift set
        // next covers only 3 to 8: level 2 gives 3, level 6 gives 5 and level 10 gives 8. The
        // shift must be set before the spans and the scroll range are rebuilt.
        SetPrefU32(kPrefTracksZoom, static_cast<UInt32>(zoom));
        // The overview's scale follows the level, within the steps its zoom pop-up offers (the
        // level 6 of a new preferences file is the overview's first scale).
        gTracksZoomShift = std::clamp<int>(zoom - 1, 3, 8);
        RebuildTrackDataSpans();
        RecomputeSongScrollRange();
        RedrawTracksWindow();
        InvalidateTracksWindow();
    }
    MarkDocumentDirty();
}

// True means that the control is one of the frame's, even when the notification itself is of no
// interest, so that the caller does not go on to treat the id as a menu command.
bool HandleFrameChildCommand(HWND hwnd, WORD id, WORD code, LPARAM lParam)
{
    HWND control = reinterpret_cast<HWND>(lParam);
    switch (id) {
    case 702:
        // The menu opens when the button gains the focus; a plain click notification is taken and
        // ignored.
        if (code == BN_SETFOCUS) RunPluginMenuButton(control);
        return true;
    case 703:
        if (code == EN_KILLFOCUS) {
            EndPluginSearchEdit();
        } else if (code == EN_CHANGE) {
            std::string text = ControlText(control);
            PluginSearchTextChanged(text.c_str());
            // An emptied field also repaints the first child of the Plugins window, with its
            // background erased.
            if (text.empty() && gPluginsWindow && gPluginsWindow->window)
                if (HWND child = GetWindow(gPluginsWindow->window, GW_CHILD)) InvalidateRect(child, nullptr, TRUE);
        }
        return true;
    case 705:
        // Typing in the Note Pad changes the document.
        if (code == EN_CHANGE) MarkDocumentDirty();
        return true;
    case 707:
        if (code == EN_CHANGE) {
            JukeboxCommand(42, 0);
            if (gJukeboxWindow && gJukeboxWindow->window) InvalidateRect(gJukeboxWindow->window, nullptr, FALSE);
        }
        return true;
    case 714:
        if (code == 0) ChooseSectionFromPopUp();
        return true;
    default: break;
    }
    if (id >= 708 && id <= 711) {
        if (code != 0) return true;
        // Ids 708 to 711 become button indexes 0 to 3. GetKeyState is negative while the key is
        // down, as its high bit is then set.
        TracksZoomButton(id - 708, GetKeyState(VK_MENU) < 0);
        LayoutEditorPanes();
        if (gTracksWindow && gTracksWindow->window) SetFocus(gTracksWindow->window);
        return true;
    }
    // Both buttons share the table registered under 184, so 184 is passed as the first id for 185
    // as well.
    if (id == 184 || id == 185) {
        TrackPopupButtonMenu(gTracksWindow ? gTracksWindow->window : hwnd, PopupButtonTable(184), id, code, 184,
                             TracksRedrawHandler);
        return true;
    }
    // The Mixer's and the Remote Control window's buttons: each group's handler, by its table.
    const bool mixer = id >= kMixerFirstButtonId && id < kMixerFirstButtonId + kMixerButtonCount;
    const bool remote = id >= kRemoteFirstButtonId && id < kRemoteFirstButtonId + kRemoteButtonCount;
    // Last test of the function: an id of neither button group goes back to the caller as not
    // handled.
    if (!mixer && !remote) return false;
    ButtonHandler found;
    if (!FindButtonHandler(control, &found)) {
        // A command that comes without its button window: the group still answers it.
        found.firstId = mixer ? kMixerFirstButtonId : kRemoteFirstButtonId;
        found.table = PopupButtonTable(found.firstId);
        found.handler = mixer ? MixerPopupButtonChosen : RemoteButtonClicked;
        // The group's window takes the focus afterwards; while it does not exist, the frame stands
        // in for it.
        WindowRecord* owner = mixer ? gMixerWindow : gRemoteWindow;
        found.owner = owner ? owner->window : hwnd;
    }
    TrackPopupButtonMenu(found.owner, found.table, id, code, found.firstId, found.handler);
    return true;
}

// ---- File ---------------------------------------------------------------------------------------------

constexpr SInt16 kRevertButton = 3;

void RevertDocumentCommand()
{
    // A document that has never been named has no file to be read back.
    if (!HasDocumentName()) return;
    // The alert asks before the document's unsaved changes are thrown away; only "Revert" goes
    // on. It is item 3, not 2: Escape and the close box give 2, and they must never throw the
    // changes away.
    SetParamText(gDocumentTitle, nullptr, nullptr, nullptr);
    if (RunAlert(535, 0) != kRevertButton) return;
    StopAudioEngine();
    // The alert has already asked about the unsaved changes: the read does not ask again. A
    // read that fails keeps the document, changes and all.
    const UInt8 dirty = gDocumentDirty;
    gDocumentDirty = 0;
    // A copy, so the name handed to the open stays the same even if gDocumentFile is rewritten
    // along the way.
    FSSpec spec = gDocumentFile.spec;
    if (OpenRequestedDocument(&spec, kOpenNow)) {
        if (gMainWindow) RedrawWindow(gMainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    } else {
        gDocumentDirty = dirty;
    }
}

// Gives the first free name that counts on from this one: "Song 3.x" tries "Song 4.x", then "Song
// 5.x", while plain "Song.x" counts as number 1 and starts at "Song 2.x". The result is empty when
// no free name is found.
std::string IncrementedDocumentPath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string extension;
    // The extension is set aside and put back after the number. A dot at the very start of the
    // name does not begin an extension, so ".song" is all name.
    if (size_t dot = leaf.rfind('.'); dot != std::string::npos && dot > 0) {
        extension = leaf.substr(dot);
        leaf.resize(dot);
    }
    // A name that already ends in " <number>" counts on from that number.
    long number = 1;
    // Three things must hold: something follows the last blank, it is digits only, and there are
    // at most 6 of them. That keeps std::stol within range. "Take 1234567" therefore counts as a
    // name without a number and becomes "Take 1234567 2".
    if (size_t blank = leaf.rfind(' '); blank != std::string::npos && blank + 1 < leaf.size() &&
                                        leaf.find_first_not_of("0123456789", blank + 1) == std::string::npos &&
                                        leaf.size() - blank - 1 <= 6) {
        number = std::stol(leaf.substr(blank + 1));
        leaf.resize(blank);
    }
    // Tries the next 9999 numbers at most, so the search ends even in a folder where each of them
    // is taken. Leading zeros are not kept: "Song 007" goes on to "Song 8".
    for (long n = number + 1; n < number + 10000; ++n) {
        std::string candidate = folder + leaf + " " + std::to_string(n) + extension;
        std::error_code ec;
        if (!std::filesystem::exists(candidate, ec)) return candidate;
    }
    return {};
}

void SaveIncrementingCommand()
{
    if (!HasDocumentName()) {
        ChooseSaveName();
        return;
    }
    char path[kMaxNativePath + 1] = "";
    FSSpecToNativePathName(&gDocumentFile.spec, path, sizeof path, kFullNativePath);
    const std::string next = IncrementedDocumentPath(path);
    DocumentFileRecord record;
    // An empty result from the search and a path longer than 255 characters are turned into a
    // bad-name error here, before any conversion is tried.
    const OSErr specErr = next.empty() || next.size() > 255 ? bdNamErr
                                                             : NativePathNameToFSSpec(next.c_str(), &record.spec, 0);
    // fnfErr is the expected answer, because the file is not there yet; the record is still filled
    // in for it. Other errors end the command before anything is written.
    if (specErr != noErr && specErr != fnfErr) {
        ReportError(bdNamErr);
        return;
    }
    // A new file: nothing to keep a backup of.
    SaveDocumentTo(&record, true);
    // The document moves to the new file only after a write without error. After a failed one it
    // still belongs to its old file, and a later Save goes there.
    if (gDocumentIOError == noErr) SetDocumentFile(&record.spec);
}

namespace {

// Called back with the file that was chosen in SaveCopyAsCommand. It never calls SetDocumentFile,
// so the open document keeps its own name and file.
OSErr WriteDocumentCopy(FSSpec* chosen, SaveChoiceContext*)
{
    DocumentFileRecord record;
    record.spec = *chosen;
    const UInt8 dirty = gDocumentDirty;
    SaveDocumentTo(&record, true);
    // The document itself is no more saved than before.
    gDocumentDirty = dirty;
    return gDocumentIOError;
}

}  // namespace

void SaveCopyAsCommand()
{
    static const OSType kTypes[] = {kSongFileType};
    Str255 name;
    FSSpec folder{};
    if (HasDocumentName()) {
        char path[kMaxNativePath + 1] = "";
        FSSpecToNativePathName(&gDocumentFile.spec, path, sizeof path, kFullNativePath);
        std::string leaf = path;
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole string
        // as the name.
        leaf = leaf.substr(leaf.rfind('/') + 1);
        CToPString(leaf.c_str(), name);
        // The copy is proposed beside the song.
        const std::string where = std::string(path).substr(0, std::string(path).rfind('/'));
        // For a song directly in the root, the part before the last slash is empty, so "/" is
        // passed in its place.
        NativePathNameToFSSpec(where.empty() ? "/" : where.c_str(), &folder, 0);
    } else {
        CToPString(kDefaultDocumentName, name);
    }
    FSSpec result{};
    SaveChoiceContext context;
    // The folder record starts out zeroed, so an empty name in it means that no folder was found
    // or that the document is unnamed. Null is passed then, and no folder is proposed.
    ChooseFileToSaveThen(kTypes, 1, 9, name, &result, folder.name[0] ? &folder : nullptr, kKnownSaveDocument,
                         WriteDocumentCopy, &context);
}

void DoFileMenuCommand(SInt16 item)
{
    switch (item) {
    case 1:
        // A nonzero answer means that the user did not let the document go, so the current one
        // stays and the audio keeps running. Otherwise the audio is stopped before the new
        // document replaces the old.
        if (!ConfirmSaveChanges(kSaveReasonNewDocument)) {
            RequestImmediateAudioStop();
            NewDocument(true);
        }
        break;
    case 2: OpenCommand(); break;
    case 4: {
        WindowRecord* front = FrontWindowRecord();
        // The floating transport in front does not count: the window behind it closes.
        if (front && front == gTransportWindow && (gFloatingWindowsMask & 1)) {
            front = nullptr;
            // Takes the first visible window in the list other than the transport. If there is
            // none, front stays null and the item closes nothing.
            for (WindowRecord* r = gWindowListHead; r; r = r->nextWindow)
                if (r != gTransportWindow && r->window && IsWindowVisible(r->window)) {
                    front = r;
                    break;
                }
        }
        if (front && front->window) {
            // Windows that paint themselves get a posted WM_CLOSE, which is handled only after
            // this command has returned; the others are hidden by their kind.
            if (front->port && IsNativelyPaintedKind(front->kind)) PostMessageA(front->window, WM_CLOSE, 0, 0);
            else HideWindowByKind(front->port, false);
        }
        break;
    }
    case 6: SaveCommand(); break;
    case 8: SaveIncrementingCommand(); break;
    case 10: SaveAsCommand(); break;
    case 11: SaveCopyAsCommand(); break;
    case 12: SaveAsBundleCommand(); break;
    case 13: RevertDocumentCommand(); break;
    case 15: ImportAudioCommand(); break;
    case 16: RunMixOrRenderDialog(); break;
    case 17: ExportTrackCommand(); break;
    case 19: ImportMovieCommand(); break;
    case 20: ExportAsMovieCommand(); break;
    case 22:
        ImportMidiFileCommand();
        if (gMainWindow) InvalidateRect(gMainWindow, nullptr, FALSE);
        break;
    case 23: ExportMidiFileCommand(); break;
    case 24: InsertSysExFileCommand(); break;
    case 25: InsertLyricsTextFileCommand(); break;
    case 27: RunLinksDialog(); break;
    case 28: RunPreferencesDialog(); break;
    case 30: DoScoreCommand(100); break;
    case 31: DoScoreCommand(101); break;
    case 33: ConfirmQuit(); break;
    default: break;
    }
}

// ---- Windows -------------------------------------------------------------------------------------------

void DoWindowsMenuCommand(SInt16 item)
{
    // Items from 24 on belong to the editors' handler. They are passed on before gLastWindowsItem
    // is set, so they never show up in LastSelectedWindowsMenuItem.
    if (item >= 24) {
        EditorWindowsMenuCommand(item);
        return;
    }
    if (item == 4 || item == 12 || item == 15 || item < 1) return;
    if (item == 17) {
        if (HMENU windows = MenuHandleForId(kWindowsMenuId)) SetMenuItemEnable(windows, 17, true);
        UpdateRecordLoopWindow();
    }
    // A window that does not exist is not made: its item does nothing.
    gLastWindowsItem = item;
    // The item is recorded before the window is shown, so code that runs during the showing
    // already reads the new number.
    ShowWindowOfMenuItem(item);
}

SInt16 LastSelectedWindowsMenuItem() { return gLastWindowsItem; }

// ---- Special -------------------------------------------------------------------------------------------

void DoSpecialMenuCommand(SInt16 item)
{
    switch (item) {
    case 3: RunLoopingOptionsDialog(); break;
    case 4: ClearLoopsInSelection(); break;
    case 6: RunModifyOutputsDialog(11, 0); break;
    case 7: RunGroupOutputsDialog(); break;
    case 8: TrimOutputsToTracks(); break;
    case 9: NormalizeMixerFaders(); break;
    case 10:
        // The routing is rebuilt after the outputs are restored, as it has to reflect the restored
        // ones.
        RestoreOutputs(true);
        RebuildOutputRouting();
        break;
    case 15: EnterChordMode(48, 127); break;
    case 17: ManageLeadGeneratorPresets(); break;
    case 22:
    case 23:
        // The notation view has its own zoom, which takes a flag that is true for item 22. Other
        // windows take a direction instead: 0 for item 22 and 1 for item 23.
        if (NotationWindowIsFront()) ScoreZoom(item == 22);
        else ZoomFrontWindow(item == 22 ? 0 : 1);
        break;
    case 25: ProgramNamesToTracks(); break;
    case 26: OpenFindProgram(); break;
    case 27: DoScoreCommand(104); break;
    case 29: ResetWindowLayout(); break;
    default: break;
    }
}

// ---- Setup ---------------------------------------------------------------------------------------------

SInt16 DoSetupMenuCommand(SInt16 item)
{
    switch (item) {
    case 1: RunRecordCriteriaDialog(); break;
    case 2: RunRecordPlaySetupDialog(); break;
    case 6: ChooseFontCommand(); break;
    case 11: OpenChaseOptions(); break;
    case 12: OpenScaleEditor(); break;
    case 13: RunTapTempoDialog(); break;
    case 14: ChangePorts(kChangePortsFromMenu); break;
    case 15: OpenProgramNamesDialog(); break;
    case 16: OpenDrumSetEditor(); break;
    case 17: OpenFavoriteControllers(); break;
    case 18: NudgingDialogCommand(); break;
    case 20:
        // With movie capture running, the sound settings are the capture component's.
        if (gMovieMenuFacts.captureOpen && gMovieMenuFacts.captureOptionOn) ShowCaptureSoundSettings();
        else RunAudioSetupDialog(gMainWindow);
        break;
    case 21: ShowCaptureVideoSettings(); break;
    case 22: RunMachineControlSetupDialog(); break;
    case 23: RunMtcSetupDialog(); break;
    case 25: RunMidiSetupDialog(gMainWindow); break;
    default: break;
    }
    return 0;
}

// ---- Small submenus ------------------------------------------------------------------------------------

void DoVideoMenuCommand(SInt16 item)
{
    switch (item) {
    case 1: MovieEffectsCommand(); break;
    // The same window as item 21 of the Windows menu, but shown directly, so the last chosen
    // Windows item does not change.
    case 2: ShowWindowOfMenuItem(21); break;
    case 3: RenderMovieCommand(); break;
    default: break;
    }
}

// Items 10 and 13 need the transport stopped first. Each item except 10 and 12 also needs a time
// selection, and without one nothing is passed on. For item 13 the stop comes before that check.
void DoAudioMenuCommand(SInt16 item)
{
    if (item < 1 || item > 15) return;
    if (item == 10 || item == 13) StopTransport();
    if (item != 10 && item != 12 && !RequireTimeSelection()) return;
    AudioMenuCommand(item);
}

// The menu argument says how to read the item: 0 looks it up in the Plugins submenu, -1 means it
// already is the plug-in index, and any other value is a menu handle to look it up in.
void ApplyAudioPlugInCommand(intptr_t menu, SInt16 item)
{
    StopTransport();
    // Item 1 of the Plugins submenu repeats the last plug-in. The remembered pair replaces both
    // arguments and is then resolved like a fresh choice: a pair of -1 and 2 is plug-in index 2
    // again.
    if (menu == 0 && item == 1) {
        if (!gLastPluginItem) return;
        menu = gLastPluginMenu;
        item = gLastPluginItem;
    }
    if (!RequireTimeSelection()) return;
    SInt32 index = item;
    if (menu == 0) index = GetMenuItemData(MenuHandleForId(kPluginsMenuId), item);
    else if (menu != -1) index = GetMenuItemData(reinterpret_cast<HMENU>(menu), item);
    // An item that does not exist gives -50 as its data, so the negative test covers missing items
    // too.
    if (index < 0) return;
    // Only a run that did not fail is remembered. After an error, the repeat item and the
    // displayed name still stand for the previous plug-in.
    if (ApplyPluginOffline(index) >= 0) {
        gLastPluginMenu = menu;
        gLastPluginItem = item;
        PluginMenuName(index, gLastAppliedPluginName, sizeof gLastAppliedPluginName);
    }
}

// ---- Edit > Track Operation and Track Type ---------------------------------------------------------

namespace {

// Calls fn for each record of the current section whose track number is in the selection, in
// record order. Without a current section it does nothing.
template <class Fn>
void ForSelectedRecords(Fn fn)
{
    if (!gCurrentSection) return;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
        if (TrackRecord* t = GetNthTrackRecord(i); t && TrackSetContains(gTrackSelection, t->number)) fn(t);
}

// The undo calls take a plain function without arguments, so each undo task number is wrapped in
// one of its own.
void BeginArchiveUndo() { BeginUndoTask(53); }
void BeginThawUndo() { BeginUndoTask(56); }
void ThawStep(void*) { ThawCurrentTrack(); }
// Group 0 means that the track is in no group, which is why FreshGroupNumber starts its search at
// 1.
void UngroupEdit() { ForSelectedRecords([](TrackRecord* t) { t->group = 0; }); }

// The smallest group number that no track of the section uses.
UInt8 FreshGroupNumber()
{
    // One entry for each value a byte can hold. With groups 1, 2 and 4 in use the answer is 3;
    // when 1 to 255 are all taken it is 0, which leaves the tracks ungrouped.
    bool used[256] = {};
    for (UInt16 i = 0; gCurrentSection && i < gCurrentSection->trackCount; ++i)
        if (TrackRecord* t = GetNthTrackRecord(i)) used[t->group] = true;
    for (int g = 1; g < 256; ++g)
        if (!used[g]) return static_cast<UInt8>(g);
    return 0;
}

void GroupSelection()
{
    // Clearing the old groups first frees their numbers: if the selected tracks were the whole of
    // group 1, the new group can be 1 again. Tracks that join only through the range filled in
    // next still hold their old numbers while the new one is chosen.
    UngroupEdit();
    // The whole range of the selection joins, up to the last track number.
    for (unsigned n = gTrackSelection.first; n <= gTrackSelection.last && n < 99; ++n) TrackSetAdd(gTrackSelection, n);
    UInt8 group = FreshGroupNumber();
    TrackRecord* first = nullptr;
    ForSelectedRecords([&](TrackRecord* t) {
        if (!GetTrackRecordByNumber(t->number)) return;
        t->group = group;
        // The first track that joins sets the pattern: the later ones take their solo and mute
        // bits from it, so the group starts out in one common state.
        if (!first) first = t;
        else CopyBits(t->playFlags, first->playFlags, kTrackSolo | kTrackMute);
    });
}

void AfterTrackStateChange()
{
    RedrawTracksWindow();
    MarkDocumentDirty();
    InvalidateTrackStateViews();
}

}  // namespace

void DoTrackOperationCommand(SInt16 item)
{
    switch (item) {
    case 1:
    case 2:
        // The tracks are changed only when the undoable edit could begin; otherwise the flags stay
        // as they are.
        if (!DoUndoableTrackEdit(BeginArchiveUndo)) break;
        StopTransport();
        ForSelectedRecords([item](TrackRecord* t) {
            // Item 1 sets the silenced bit and item 2 clears it. The other play flags, such as
            // solo and mute, are left alone.
            if (item == 1) t->playFlags |= kTrackSilenced;
            else t->playFlags &= static_cast<UInt8>(~kTrackSilenced);
        });
        break;
    case 4: FreezeSelectedTracks(); break;
    case 5:
        StopTransport();
        if (DoUndoableTimeEdit(BeginThawUndo)) ForEachSelectedTrack(ThawStep, nullptr);
        break;
    case 7: GroupSelection(); break;
    case 8: UngroupEdit(); break;
    default: break;
    }
    // All cases leave the switch by break and meet here, so a new operation only has to change the
    // tracks; the sync mode, the views and the dirty flag follow.
    AdjustSyncModeForAudio();
    AfterTrackStateChange();
}

void SetTrackTypeCommand(SInt16 item)
{
    // Item 2 marks the selected tracks as setup tracks and item 1 takes the mark away.
    if (item != 1 && item != 2) return;
    ForSelectedRecords([&](TrackRecord* t) {
        if (item == 2) t->kindFlags |= kTrackSetup;
        else t->kindFlags &= static_cast<UInt8>(~kTrackSetup);
    });
    RefreshEverySection();
    AfterTrackStateChange();
}

void SetJustificationCommand(SInt16 item)
{
    if (item < 1 || item > 3) return;
    // Only a notation window in front answers. Items 1 to 3 become score commands 108 to 110.
    if (WindowRecord* front = FrontWindowRecord(); front && front->kind == kNotationKind) {
        DoScoreCommand(static_cast<SInt16>(item + 107));
        return;
    }
}

// The scheme is found by the text of its menu item, not by its position, so the sorted order of
// the menu does not matter.
void SelectColorSchemeCommand(SInt16 item)
{
    Str255 name;
    GetMenuItemString(MenuHandleForId(kColorSchemesMenuId), item, name);
    // Left before the resource files are switched below, so there is nothing to put back on this
    // path.
    if (!name[0]) return;
    // The search covers the imported schemes, the preferences and the program's own.
    const ResFileRefNum saved = UseSchemeResFiles();
    Handle h = GetNamedResource(FourCharCode("MSTL"), name);
    if (h) {
        ResID id = 0;
        ResType type = 0;
        Str255 ignored;
        GetResInfo(h, &id, &type, ignored);
        // Choosing the scheme already in use neither applies it again nor marks the document as
        // changed.
        if (id != gCurrentSchemeId) {
            gCurrentSchemeId = id;
            gColourScheme = static_cast<UInt16>(id);
            ApplyColorScheme(id, true, false);
            MarkCurrentColorScheme();
            MarkDocumentDirty();
        }
    } else {
        ReportError(memFullErr);
    }
    // Both outcomes of the search come through here. A return placed between the switch to the
    // scheme files and this line would leave them current for later resource calls.
    UseResFile(saved);
    UseAppResFile();
}

void ToggleTextStyleCommand(SInt16 item)
{
    // Item 1 clears all styles. Items 2 to 8 each flip one bit, 0 to 6: item 4 flips bit 2, value
    // 4, and choosing it again takes it away. Styles can thus be combined.
    if (item == 1) gFrontTextStyle = 0;
    else if (item >= 2 && item <= 8) gFrontTextStyle ^= static_cast<UInt8>(1u << (item - 2));
    else return;
    // The style is stored whichever window is in front, but it counts as a change to the document
    // only when that window shows notation.
    if (WindowRecord* front = FrontWindowRecord(); front && front->kind == kNotationKind) MarkDocumentDirty();
}
