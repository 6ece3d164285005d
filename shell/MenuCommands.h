#pragma once
// Command dispatch: WM_COMMAND ids become (menu id, 1-based item) pairs and go to one
// dispatcher, DoMenuCommand, and from there to each menu's handler.

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

#include <cstdint>
#include <string>

// The silent result of a menu id that no handler knows.
constexpr SInt16 kUnknownMenuResult = -9874;

// The accelerator modifier word: cleared for each accelerator command; bit 0x800 marks an
// Alt+Left or Alt+Right step of the front editor.
extern UInt16 gAcceleratorModifiers;
// Set by Ctrl+period while the transport is stopped; the document window marks the next key
// event with it.
extern bool gCommandPeriodFlag;

// Mode values that menus choose (kept by the preferences): the zero-crossing mode (0 off, 1
// loose, 2 medium, 3 tight), the quantize mode (1 absolute, 2 relative, 3 absolute with
// selection, 4 to vertical grids), the note editor's quantize (0 off, else the mode it follows),
// snapping external drags to measures, the chord type (0 to 9) and the chord entry method (1 to 4).
extern UInt8 gZeroCrossingMode;
extern UInt8 gQuantizeMode;
extern UInt8 gNoteEditorQuantize;
extern UInt8 gSnapExternalDragsToMeasures;
extern UInt8 gChordType;
extern UInt8 gChordEntryMethod;
// The text style that the Style menu toggles (bit 0 bold ... bit 6 extended).
extern UInt8 gFrontTextStyle;

// True when the command id is one of the menu's items (first id <= id < first id + item count);
// it then commits any keyboard value entry and runs DoMenuCommand(menu id, id - first id + 1).
bool DispatchMenuRange(SInt16 menuId, UInt16 firstId, HMENU menu, UInt16 commandId);
// The menu and item a command id belongs to, by the blocks in routing order (the plug-in list
// and the Help menu last); false when no block holds it.
bool ResolveMenuCommand(UInt16 commandId, SInt16* menuId, SInt16* item);

// The frame window's WM_COMMAND after its own controls: the accelerator-only ids and the menu
// blocks. False when nothing took the command (the default window procedure gets it).
bool RouteMenuCommand(HWND hwnd, WPARAM wParam, LPARAM lParam);

SInt16 DoMenuCommand(SInt16 menuId, SInt16 item);

// The commands of the frame's own child controls and of the windows' pop-up buttons: the
// Plug-Ins options button (702) and search field (703), the Note Pad (705), the Jukebox search
// field (707), the Tracks zoom buttons (708 to 711), the section button (714), the Remote Control
// window's buttons (5050 to 5054), and the pop-up buttons 184 and 185 (Tracks) and 7012 to 7018
// (Mixer). False for any other id.
bool HandleFrameChildCommand(HWND hwnd, WORD id, WORD code, LPARAM lParam);
// The Tracks window's zoom buttons by index: 0 and 1 the row height -8 / +8 (-1 / +1 with Alt),
// 2 and 3 the time zoom level +1 / -1 within 1 to 10.
void TracksZoomButton(int index, bool alt);
// The row heights a song's window layout keeps (a height outside them would not come back).
constexpr SInt16 kTracksRowHeightMin = 11, kTracksRowHeightMax = 150;
// A pop-up button of a group: on a click (code 0 or 6) the button at id - firstId shows the
// menu kept in its user data below itself, then the handler runs with the button's index.
using PopupButtonHandler = void (*)(SInt16 index);
void TrackPopupButtonMenu(HWND owner, HWND* table, WORD id, WORD code, WORD firstId, PopupButtonHandler handler);
// The item last chosen from a pop-up button's menu (0 when dismissed).
SInt16 LastPopupButtonChoice();

void DoFileMenuCommand(SInt16 item);
void DoWindowsMenuCommand(SInt16 item);
void DoSpecialMenuCommand(SInt16 item);
SInt16 DoSetupMenuCommand(SInt16 item);
void DoVideoMenuCommand(SInt16 item);
void DoAudioMenuCommand(SInt16 item);
// menu: 0 for the Plugins submenu, -1 when the item already is a plug-in index, else the handle
// value of a menu whose item carries the plug-in index in its data word.
void ApplyAudioPlugInCommand(intptr_t menu, SInt16 item);
// Edit > Track Operation (1 Archive, 2 Unarchive, 4 Freeze..., 5 Thaw, 7 Group, 8 Ungroup) and
// Edit > Track Type (1 Normal, 2 Setup) on the selected tracks.
void DoTrackOperationCommand(SInt16 item);
void SetTrackTypeCommand(SInt16 item);
void SetJustificationCommand(SInt16 item);
void SelectColorSchemeCommand(SInt16 item);
void ToggleTextStyleCommand(SInt16 item);
void RevertDocumentCommand();
// File > Save Incrementing: the document saved under the next free numbered name beside it
// ("Song.bysq" -> "Song 2.bysq" -> "Song 3.bysq"), which becomes its file; an untitled
// document goes through Save As. File > Save a Copy As...: a copy under a chosen name, the
// document keeping its own file and its unsaved state.
std::string IncrementedDocumentPath(const std::string& path);
void SaveIncrementingCommand();
void SaveCopyAsCommand();

// For tests: the Windows menu item that last selected a window (0: none yet).
SInt16 LastSelectedWindowsMenuItem();
