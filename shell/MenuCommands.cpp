// Command dispatch from WM_COMMAND to the menu handlers, and the handlers of the File, Windows,
// Special and Setup menus and of the small submenus.

#include "shell/MenuCommands.h"

#include "audio/driver_services.h"
#include "audio/menu_services.h"
#include "compose/menu_services.h"
#include "editors/menu_services.h"
#include "media/menu_services.h"
#include "midi/MidiDevices.h"
#include "midi/clock_services.h"
#include "midi/menu_services.h"
#include "midi/transport_services.h"
#include "notation/framework/menu_services.h"
#include "platform/toolbox/MacErrors.h"
#include "plugins/menu_services.h"
#include "shell/AppGlobals.h"
#include "shell/AppState.h"
#include "shell/ErrorReporter.h"
#include "shell/Preferences.h"
#include "shell/prefs_services.h"
#include "platform/toolbox/MacResources.h"
#include "shell/DialogHelpers.h"
#include "shell/DocumentWindow.h"
#include "shell/MenuBar.h"
#include "shell/MenuState.h"
#include "shell/Startup.h"
#include "shell/UserInterfaceHooks.h"
#include "shell/WindowKinds.h"
#include "shell/menu_services.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "songdb/menu_services.h"

UInt16 gAcceleratorModifiers = 0;
UInt8 gZeroCrossingMode = 0;
UInt8 gQuantizeMode = 1;
UInt8 gNoteEditorQuantize = 0;
UInt8 gSnapExternalDragsToMeasures = 0;
UInt8 gChordType = 0;
UInt8 gChordEntryMethod = 1;
UInt8 gFrontTextStyle = 0;
bool gCommandPeriodFlag = false;

namespace {

SInt16 gLastWindowsItem = 0;
SInt16 gLastPluginItem = 0;
intptr_t gLastPluginMenu = 0;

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

bool DispatchMenuRange(SInt16 menuId, UInt16 firstId, HMENU menu, UInt16 commandId)
{
    if (!InBlock(firstId, menu, commandId)) return false;
    CommitFieldEntry();
    DoMenuCommand(menuId, static_cast<SInt16>(commandId - firstId + 1));
    return true;
}

bool ResolveMenuCommand(UInt16 id, SInt16* menuId, SInt16* item)
{
    for (const MenuRoute& r : gMenuHandleTable)
        if (InBlock(r.firstId, r.menu, id)) {
            *menuId = r.menuId;
            *item = static_cast<SInt16>(id - r.firstId + 1);
            return true;
        }
    if (HMENU help = HelpMenuHandle(); InBlock(kHelpFirstId, help, id)) {
        *menuId = kHelpMenuId;
        *item = static_cast<SInt16>(id - kHelpFirstId + 1);
        return true;
    }
    return false;
}

bool RouteMenuCommand(HWND hwnd, WPARAM wParam, LPARAM)
{
    const UInt16 id = LOWORD(wParam);
    const UInt16 code = HIWORD(wParam);
    if (code == 1) gAcceleratorModifiers = 0;
    if (id >= 87 && id <= 90) {
        // Alt (and Alt+Shift) with the up and down arrows reach the front window as arrow keys.
        WPARAM ch = (id & 1) ? 0x1F : 0x1E;
        DocumentWindowProc(hwnd, WM_CHAR, ch, 0x20000000, true);
        return true;
    }
    if (id == 91 || id == 92) {
        gAcceleratorModifiers |= 0x800;
        StepFrontEditor(id == 91 ? -1 : 1);
        return true;
    }
    if (id >= 93 && id <= 100) {
        static const UInt8 kOptionKeys[8] = {0xA9, 0xBD, 0xCA, 0x8D, 0xA7, 0xB5, 0xA8, 0xA9};
        if (id == 100) gCommandPeriodFlag = !gTransportRunning;
        TransportKeyCommand(kOptionKeys[id - 93], 1);
        return true;
    }
    for (const MenuRoute& r : gMenuHandleTable) {
        if (DispatchMenuRange(r.menuId, r.firstId, r.menu, id)) return true;
    }
    // The plug-in list follows the fixed items of the Plugins submenu.
    if (SInt32 entries = PluginMenuEntryCount(); entries > 0) {
        SInt32 first = 2101 + ItemCount(MenuHandleForId(kPluginsMenuId));
        if (id >= first && id < first + entries) {
            ApplyAudioPlugInCommand(-1, static_cast<SInt16>(id - first));
            return true;
        }
    }
    return DispatchMenuRange(kHelpMenuId, kHelpFirstId, HelpMenuHandle(), id);
}

SInt16 DoMenuCommand(SInt16 menuId, SInt16 item)
{
    UInt8 wasBusy = gBusyFlag;
    gBusyFlag = 1;
    SInt16 result = 0;
    switch (menuId) {
    case kFontMenuId:
    case 84: break;
    case kStyleMenuId: ToggleTextStyleCommand(item); break;
    case kQuantizeModeMenuId:
        if (item == 6) {
            gSnapExternalDragsToMeasures = !gSnapExternalDragsToMeasures;
        } else if (item >= 1 && item <= 4) {
            gQuantizeMode = static_cast<UInt8>(item);
            if (gNoteEditorQuantize) gNoteEditorQuantize = gQuantizeMode;
        }
        break;
    case kZeroCrossingMenuId:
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
    case kSetCueMenuId: CueMenuCommand(static_cast<SInt16>(item - 1), true); break;
    case kRestoreCueMenuId: CueMenuCommand(static_cast<SInt16>(item - 1), false); break;
    case kMidiMessagesMenuId: DoMidiMessagesCommand(item); break;
    case kExpandMenuId: ExpandMenuCommand(item); break;
    case kNoteEditorGridsMenuId: SetNoteEditorGrid(item); break;
    case kGrooveQuantizeMenuId: GrooveMenuCommand(item); break;
    case kPasteGrooveMenuId: PasteGrooveByIndex(item); break;
    case kRemoveGrooveMenuId: RemoveGrooveByIndex(item); break;
    case kRewireMenuId: ReWireMenuCommand(item); break;
    case kAudioMenuId: DoAudioMenuCommand(item); break;
    case kPlaybackScrollingMenuId: DoPlaybackScrollingCommand(item); break;
    case kVideoMenuId: DoVideoMenuCommand(item); break;
    case kRecentDocumentsMenuId: RecentFilesMenuCommand(0, item, 2, 1); break;
    case kRecentAudioMenuId: RecentFilesMenuCommand(1, item, 15, 0); break;
    case kRecentMoviesMenuId: RecentFilesMenuCommand(2, item, 19, 1); break;
    case kRecentMidiMenuId: RecentFilesMenuCommand(4, item, 22, 1); break;
    case kPluginsMenuId: ApplyAudioPlugInCommand(0, item); break;
    case kChordProgressionsMenuId: ChordProgressionMenuCommand(item); break;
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

// ---- File ---------------------------------------------------------------------------------------------

void RevertDocumentCommand()
{
    if (!HasDocumentName()) return;
    // The alert asks before the document's unsaved changes are thrown away; only "Revert"
    // (button 2) goes on.
    if (RunAlert(535, 0) != 2) return;
    StopAudioEngine();
    // The alert has already asked about the unsaved changes: the read does not ask again. A
    // read that fails keeps the document, changes and all.
    const UInt8 dirty = gDocumentDirty;
    gDocumentDirty = 0;
    FSSpec spec = gDocumentFile.spec;
    if (OpenRequestedDocument(&spec, kOpenNow)) {
        if (gMainWindow) RedrawWindow(gMainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    } else {
        gDocumentDirty = dirty;
    }
}

void DoFileMenuCommand(SInt16 item)
{
    switch (item) {
    case 1:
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
            for (WindowRecord* r = gWindowListHead; r; r = r->nextWindow)
                if (r != gTransportWindow && r->window && IsWindowVisible(r->window)) {
                    front = r;
                    break;
                }
        }
        if (front && front->window) {
            if (front->port && front->port->native) PostMessageA(front->window, WM_CLOSE, 0, 0);
            else HideWindowByKind(front->port, false);
        }
        break;
    }
    case 6: SaveCommand(); break;
    case 10: SaveAsCommand(); break;
    case 13: RevertDocumentCommand(); break;
    case 15: ImportAudioCommand(); break;
    case 16: RunMixOrRenderDialog(); break;
    case 19: ImportMovieCommand(); break;
    case 22:
        ImportMidiFileCommand();
        if (gMainWindow) InvalidateRect(gMainWindow, nullptr, FALSE);
        break;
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
    if (item >= 24) {
        SelectPlugInEditorWindow(static_cast<SInt16>(item - 25));
        return;
    }
    if (item == 4 || item == 12 || item == 15 || item < 1) return;
    if (item == 17)
        if (HMENU windows = MenuHandleForId(kWindowsMenuId)) SetMenuItemEnable(windows, 17, true);
    // A window that does not exist is not made: its item does nothing.
    gLastWindowsItem = item;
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
    case 7: RunOutputGroupingsDialog(); break;
    case 8: TrimOutputsToTracks(); break;
    case 9: NormalizeMixerFaders(); break;
    case 10:
        RestoreOutputs(true);
        RebuildOutputRouting();
        break;
    case 15: EnterChordMode(48, 127); break;
    case 17: ManageLeadGeneratorPresets(); break;
    case 22: ZoomFrontWindow(0); break;
    case 23: ZoomFrontWindow(1); break;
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
    case 2: RunSetupDialog(507); break;
    case 6: ChooseFontCommand(); break;
    case 11: RunChaseDialog(); break;
    case 12: OpenScalesChordsDialog(); break;
    case 13: RunTapTempoDialog(); break;
    case 14: ReassignPorts(1); break;
    case 15: OpenProgramNamesDialog(); break;
    case 16: RunDrumSetEditor(); break;
    case 17: OpenFavoriteControllers(); break;
    case 18: RunNudgingDialog(); break;
    case 20: RunAudioSetupDialog(gMainWindow); break;
    case 22: RunSetupDialog(151); break;
    case 23: RunSetupDialog(522); break;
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
    case 2: ShowWindowOfMenuItem(21); break;
    case 3: RenderMovieCommand(); break;
    default: break;
    }
}

void DoAudioMenuCommand(SInt16 item)
{
    if (item < 1 || item > 15) return;
    if (item == 10 || item == 13) StopTransport();
    if (item != 10 && item != 12 && !RequireTimeSelection()) return;
    AudioMenuOperation(item);
}

void ApplyAudioPlugInCommand(intptr_t menu, SInt16 item)
{
    StopTransport();
    if (menu == 0 && item == 1) {
        if (!gLastPluginItem) return;
        menu = gLastPluginMenu;
        item = gLastPluginItem;
    }
    if (!RequireTimeSelection()) return;
    SInt32 index = item;
    if (menu == 0) index = GetMenuItemData(MenuHandleForId(kPluginsMenuId), item);
    else if (menu != -1) index = GetMenuItemData(reinterpret_cast<HMENU>(menu), item);
    if (index < 0) return;
    if (ApplyPluginOffline(index) >= 0) {
        gLastPluginMenu = menu;
        gLastPluginItem = item;
        PluginMenuName(index, gLastAppliedPluginName, sizeof gLastAppliedPluginName);
    }
}

void SetJustificationCommand(SInt16 item)
{
    if (item < 1 || item > 3) return;
    if (WindowRecord* front = FrontWindowRecord(); front && front->kind == kNotationKind) {
        DoScoreCommand(static_cast<SInt16>(item + 107));
        return;
    }
}

void SelectColorSchemeCommand(SInt16 item)
{
    Str255 name;
    GetMenuItemString(MenuHandleForId(kColorSchemesMenuId), item, name);
    if (!name[0]) return;
    bool prefs = UsePrefsResFile();
    Handle h = GetNamedResource(FourCharCode("MSTL"), name);
    if (h) {
        ResID id = 0;
        ResType type = 0;
        Str255 ignored;
        GetResInfo(h, &id, &type, ignored);
        if (id != gCurrentSchemeId) {
            gCurrentSchemeId = id;
            ApplyColourScheme(id, gColourSchemeOption);
            MarkDocumentDirty();
        }
    } else {
        ReportError(memFullErr);
    }
    if (prefs) UseAppResFile();
}

void ToggleTextStyleCommand(SInt16 item)
{
    if (item == 1) gFrontTextStyle = 0;
    else if (item >= 2 && item <= 8) gFrontTextStyle ^= static_cast<UInt8>(1u << (item - 2));
    else return;
    if (WindowRecord* front = FrontWindowRecord(); front && front->kind == kNotationKind) MarkDocumentDirty();
}
