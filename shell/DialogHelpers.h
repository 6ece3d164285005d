#pragma once
// Dialog helpers: the modal dialog runner and its global state, the first step of every dialog
// procedure, alerts with parameter texts and links, wrappers over dialog items, spin controls
// and the in-place text editor.
//
// Texts in dialog items are UTF-8 (the window layer's code page); the wrappers that take or
// give length-prefixed strings convert them from and to Mac Roman.

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"
#include "shell/DrawingUtilities.h"

#include <string>
#include <vector>

// ---- Modal state ------------------------------------------------------------------------------------
extern bool gModalOptionBit;    // set while RunModalDialog runs
extern SInt16 gDialogOpenWord;  // 1 once a modal dialog has started (never cleared here)
extern Str255 gParamText[4];    // ^0 to ^3

// The template id of the program's Error dialog and of the "Save?" alert.
constexpr SInt16 kErrorDialogId = 804;
constexpr SInt16 kSaveChangesAlertId = 510;
// The help button of a dialog.
constexpr int kDialogHelpItem = 100;

// Lets the window layer find the program's 'W32D' templates in the open resource files.
void InstallDialogTemplateLoader();

// At WM_INITDIALOG keeps lparam as the dialog's context; gives the context on every message.
// The help button (id 100) opens the help page of the dialog's template.
void* BeginDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// Runs a dialog template modally with the frame window as owner; gives the dialog's end code
// (-1 when the template is missing or damaged).
INT_PTR RunModalDialog(SInt16 templateId, DLGPROC proc, void* context);
// The OK and Cancel buttons of a dialog that edits a copy: OK runs `store` (the dialog read into
// the copy) and ends the dialog, Cancel ends it; TRUE when the command was one of them.
template <typename Store>
INT_PTR EndOnOkOrCancel(HWND dialog, WPARAM wparam, Store store)
{
    if (LOWORD(wparam) == IDOK) {
        store();
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

// Copies up to four length-prefixed strings into the parameter texts ^0 to ^3 (null: empty).
void SetParamText(ConstStr255Param a, ConstStr255Param b, ConstStr255Param c, ConstStr255Param d);
// Replaces each ^0 to ^3 in the item's text by its parameter text, in one pass; sets the text
// only when something was replaced. The result is cut at kParamTextLimit characters.
constexpr size_t kParamTextLimit = 1023;
void ApplyParamText(HWND dialog, int item);
// Runs an alert template; gives the id of the button (or link) that ended it. `place` (when
// given) moves the alert's window before it shows.
SInt16 RunAlert(SInt16 templateId, SInt16 kind, void (*place)(HWND alert) = nullptr);
INT_PTR AlertProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// The Error dialog (804) showing a length-prefixed message; start-up makes it the error
// reporter's dialog (SetErrorDialogProc).
void ShowErrorDialogWindow(ConstStr255Param message);
INT_PTR ErrorDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// ---- Nested Mac-style dialogs -------------------------------------------------------------------------
extern void* gCurrentMacDialog;
extern SInt16 gItemHit;
extern SInt16 gItemBase;
extern SInt16 gDialogStateWords[3];
constexpr int kMaxNestedDialogs = 4;
// Refused nesting (a fifth level) gives this instead of running the procedure.
constexpr SInt32 kNestingRefused = -1;
using NestedDialogProc = SInt32 (*)(void* arg);
SInt32 RunNestedDialogProc(NestedDialogProc proc, void* arg);
int NestedDialogDepth();
Boolean ItemHitInRange(SInt16 first, SInt16 last);

// ---- Dialog items ----------------------------------------------------------------------------------------
void SetDlgItemCheck(HWND dlg, int item, Boolean on);
Boolean IsDlgItemChecked(HWND dlg, int item);
void ToggleDlgItemCheck(HWND dlg, int item);
void SetFlagFromDlgCheck(HWND dlg, UInt8* flags, int bit, int item);
int GetCheckedRadioIndex(HWND dlg, int first, int n);
void CheckRadioIfClicked(HWND dlg, int first, int last);
void SetDlgItemSigned(HWND dlg, SInt32 value, int item);
SInt32 GetDlgItemSigned(HWND dlg, int item);
void SetDlgItemInt64(HWND dlg, int item, SInt64 value);
// The item's whole text (UTF-8), empty when there is no such item.
std::string GetDlgItemString(HWND dlg, int item);
SInt64 GetDlgItemInt64(HWND dlg, int item);
// The text (up to 255 characters) into gScratchString; -50 when empty, else 0.
OSErr GetDlgItemPString(HWND dlg, int item);
void SetDlgItemPString(HWND dlg, ConstStr255Param string, int item);
void FormatFieldFloat(char* buffer, double value);  // at least 32 bytes
void SetDlgItemFloat(HWND dlg, int item, double value);
double GetDlgItemFloat(HWND dlg, int item);
double GetComboFloat(HWND dlg, int item, double fallback);
long GetDlgItemTenths(HWND dlg, int item);
void SetDlgItemTenths(HWND dlg, long value, int item);
void SetDlgItemsInt3(HWND dlg, long a, long b, long c, int first);
void SetDlgItemsBarBeatClock(HWND dlg, SInt32 tick, int first);
SInt32 GetDlgItemsBarBeatClock(HWND dlg, int first);
void SetDlgItemNoteName(HWND dlg, int pitch, int item);
int GetDlgItemNoteNumber(HWND dlg, int item);
// Steps a note field by the part code's delta (see StepForPart), kept in 0..127; rewrites it
// and selects its text.
void StepDlgPitchField(HWND dlg, int item, int part, Boolean asKey);
// Key fields: the tonic name of a key byte (spelled with flats when the byte says so); the
// key byte of the typed tonic (minor when the scale mode in force is minor); the pitch letter
// spelled in the key of that tonic; the typed note reduced to its pitch class.
extern Boolean gKeyNameShown;  // set once a key name was written
void SetDlgItemKeyName(HWND dlg, UInt8 keyByte, int item);
Boolean GetDlgItemKeySignature(HWND dlg, UInt8* out, int item);
void SetDlgItemTonicName(HWND dlg, int pitch, int item);
int GetDlgItemPitchClass(HWND dlg, int item);
// The scale pop-up button: a split button holding the scale menu in its user data, the current
// scale checked; a click pops the menu up below it and stores the chosen scale.
void SetupScalePopupButton(HWND dlg, int item);
void RunScalePopupButton(HWND dlg, int item, UINT message);
// The output choices (the MIDI side installs their source): count, and for a 0-based index the
// display name, port kind and port number. FillOutputCombo lists every choice in that order and
// selects the one whose kind and number match.
struct OutputChoice {
    std::string name;
    UInt8 kind = 0;
    UInt16 number = 0;
};
using OutputChoiceCountProc = int (*)();
using OutputChoiceProc = bool (*)(int index, OutputChoice* out);
void SetOutputChoiceSource(OutputChoiceCountProc count, OutputChoiceProc entry);
void FillOutputCombo(HWND dlg, int item, UInt8 kind, UInt16 number);
// The name of a track (its untitled name when it has none; the current track is kept); an
// empty text for a negative track.
void SetDlgItemTrackName(HWND dlg, int item, int track);
void CenterOverParent(HWND window);
extern Boolean gFieldCheckFlag;
Boolean GetCheckedDlgItemInt(HWND dlg, long min, long max, long* out, int item);
void SetTrackbar(HWND dlg, int item, int position, int max);
void ShowHideDlgItems(HWND dlg, int show, int hide);
void EnableDlgItemList(HWND dlg, const int* ids, int n, Boolean on);
void ShowDlgItemList(HWND dlg, const int* ids, int n, Boolean on);
void SelectDlgItemText(HWND dlg, int item, int from, int to, Boolean focus);
void SelectAllDlgItemText(HWND dlg, int item);
void SetComboSelection(HWND dlg, int item, int index);
void TrimComboToThree(HWND combo);
// The combo filled with the string-table entries first..last; entry `selected` (0-based) chosen.
void FillComboFromStrings(HWND dlg, int item, int selected, UINT first, UINT last);
void FillTriggerKeyList(HWND dlg);
void InvalidateDlgItem(HWND dlg, int item);
// gScratchRect = the item's rectangle in the dialog's client coordinates.
void GetDlgItemRectToScratch(HWND dlg, int item);
// Moves a scroll-bar control (bar) by a line (part 0 up, 1 down), a page (2, 3), to its
// thumb-track position (5), its minimum (6) or maximum (7); invalidates the item when the
// position changed. Gives the new position.
int StepDlgScrollBar(HWND dlg, int item, int part, HWND bar);
// The names of the set bits of a 128-bit set (bit n named by item n + 1 of the current name
// list), joined by ", " and ending with the name that passes 80 characters.
extern SInt16 gBitNameListId;
std::string BitsAsNames(const UInt8 bits[16]);
void DrawBitsAsNames(const DRAWITEMSTRUCT* item, const UInt8 bits[16]);
void MakeSplitButtons(HWND dlg, const UInt8* ids);
// The range of a bar, beat or clock field's spin: 1..MaxBarNumber for barItem, 1..beats per
// bar for barItem+1, 0..ticks per beat - 1 for barItem+2 (from the conductor state in force).
void SetBarBeatClockSpinRange(HWND dlg, int item, int spin, int barItem);
// The first row a dialog's own scroll bar shows after a WM_VSCROLL (wparam) over rows 0..last,
// `page` rows at a time, from `position`; the caller clamps it.
int ScrolledRowPosition(WPARAM wparam, int position, int page, int last);
// The lines of a path text (up to 260 characters) in a width: at most 4, each broken before
// the last backslash or blank that fits (anywhere when none does); the last line takes the rest.
std::vector<std::string> WrapPathText(HDC dc, const std::string& text, int width);
// Draws an owner-drawn static's text that way, the last line with path ellipses.
void DrawWrappedPathText(const DRAWITEMSTRUCT* item);
Boolean IsDoubleClick(DWORD* lastTime);

// ---- Spin controls ----------------------------------------------------------------------------------------
// The step of a part code: 20 and 601 up (+1), 21 and 600 down (-1), 0 the sign of the delta
// given; any other code beeps and steps by 0.
int StepForPart(int part, int delta);
void StepDlgSpinValue(HWND dlg, int spin, int delta, int part, int edit);
int GetFocusedEditId();
void StepFocusedSpin(HWND dlg, int spin, int part);
void SetSpinRange(HWND dlg, int edit, int spin, int min, int max);
// A spin over a table of 16-bit values: the remembered position (1-based) and the table.
void SetListSpinTable(const SInt16* values, int count, int position);
int ListSpinPosition();
// Sets the spin to the remembered position minus the step (an up code lowers the position by
// one), reads it back, and when it changed remembers it, writes the table's entry position - 1
// into valueItem (selecting its text) and invalidates redrawItem.
void StepListSpin(HWND dlg, int spin, int part, int valueItem, int redrawItem);
int GetSpinOrWheelDelta(HWND dlg, UINT message, WPARAM wparam, LPARAM lparam, int* id);

// ---- In-place text editing ---------------------------------------------------------------------------
constexpr int kInlineEditId = 704;
struct InlineEditRequest {
    char* text;        // in: the text shown; out: the accepted text
    int maxLength;     // at most this many characters are kept
    UInt32 flags;      // bit 0: a click on the edit's frame accepts
    RECT rect;         // in the parent's client coordinates
};
extern HWND gInlineEdit;
extern UInt8 gInlineEditFlags;  // bit 3: ended by Tab; bit 2: Shift was held with that Tab
// Floats an edit field over the parent and runs its own loop; gives 0 (ended by a change of
// activation or capture), 1 (Esc) or 2 (accepted).
int InlineTextEdit(HFONT font, HWND parent, InlineEditRequest* request);
// The record of a length-prefixed string edited in place over gScratchRect (in the client
// coordinates of `window`, the frame window when null).
struct InlineEditRecord {
    Str255 text;               // in: the text shown; out: the accepted text
    UInt8 maxLength = 255;     // the accepted text is cut at this length
    bool inFrameWindow = false;  // float the edit in the frame window rather than in `window`
    bool accepted = false;     // set when the edit was accepted
    HWND window = nullptr;
};
// Gives InlineTextEdit's result; a null font takes the default GUI font.
int InlineEditPString(InlineEditRecord* record, HFONT font);
int InlineEditPStringDefault(InlineEditRecord* record);

// Lets the messages already waiting through, at most `rounds` of them, so that windows paint and
// queued requests are taken while a long step runs before the message loop. A quit message stops
// it and is posted again for the loop.
void LetPendingMessagesThrough(int rounds);
