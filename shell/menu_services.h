#pragma once
// The least of the shell's menus that are built apart from the menu bar: the Switches and MIDI
// Messages menus, the Help menu, the recent files, the Preferences dialog, the selection
// filter and keyboard value entry. Each does nothing yet; their own files replace these.

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

#include <string>

void DoSwitchesMenuCommand(SInt16 item);
void DoPlaybackScrollingCommand(SInt16 item);
void SetNoteEditorGrid(SInt16 item);
void DoMidiMessagesCommand(SInt16 item);
SInt16 DoHelpMenuCommand(SInt16 item);
void RecentFilesMenuCommand(SInt16 list, SInt16 item, SInt16 knownFileKind, SInt16 flag);
void RunPreferencesDialog();
void SelectionFilterMenuCommand(bool assign);
void UpdateSwitchesMenuMarks();
void ResetWindowLayout();
// The setup dialogs by template: 507 Record Play Setup, 151 MIDI Machine Control, 522 MIDI Time
// Code.
void RunSetupDialog(SInt16 templateId);
// Setup > Font: chooses the font of the front window's text or, for the other windows, the
// program's list font.
void ChooseFontCommand();

// A text style as the font chooser takes and gives it: face, size in points, style bits (bit 0
// bold, bit 1 italic, bit 2 underline).
struct TextStyleRecord {
    char face[64] = "";
    SInt16 size = 0;
    UInt8 style = 0;
};
// Runs the font chooser owned by `owner`, initialised from `style` (sizes limited to 1 to
// `sizeLimit` points when it is not 0); true when the user confirmed, with `style` updated.
// `richEdit` and `scale` belong to the text targets that are not built yet.
bool ChooseTextFont(HWND owner, HWND richEdit, TextStyleRecord* style, SInt16 sizeLimit, SInt16 scale);

// The program's list font: made from the stored name, list size and style byte, and given to
// the list views, headers, buttons and edit fields of the program's windows.
extern UInt8 gListFontStyle;       // bit 0 bold, bit 1 italic
extern HFONT gListFont;
extern HFONT gListHeaderFont;      // one weight step heavier
extern HFONT gListCaptionFont;     // the small caption buttons
// The size the list font is made at from the stored list size (0 or less: 9; at most 16).
SInt16 ListFontPointSize();
std::string StoredListFontName();
void ApplyListFont();
// Stores the name (at most 63 characters; the stored field keeps 31) and rebuilds the font.
void ApplyListFontByName(const char* name);
// The program's own pop-up menu over the strings 2 to n of a string list, at a screen point:
// the chosen 0-based index, -1 when nothing was chosen.
SInt16 RunStringListPopUp(SInt16 listId, Point screen);

// Pop-up buttons: the button windows of a group (by its first id; null when the group's window
// has none), and the Remote Control window's handler (ids 5050 to 5054) by button index.
HWND* PopupButtonTable(UInt16 firstId);
void RemotePopupButtonChosen(SInt16 index);
