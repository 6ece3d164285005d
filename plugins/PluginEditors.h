#pragma once
// The plug-ins' own editors, each in a program window of its own: the list of those windows,
// opening a plug-in's editor into one (under X the plug-in makes its window inside ours), its
// size and place, the idle time editors need, their Windows menu items, reopening them in their
// stacking order after a song was read, and forgetting them when they close.

#include <string>
#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "platform/vst/VstApi.h"
#include "platform/win32/Windows.h"

struct PluginInstance;

struct PluginEditorWindow {
    PluginInstance* instance = nullptr;
    HWND window = nullptr;
    SInt16 rect[4] = {};       // top, left, bottom, right of the editor's content
    UInt8 opened = 0;          // the plug-in's editor was opened into the window
    UInt8 resizePending = 0;   // the window must take a new size
    SInt16 stacking = 0;       // 1 front, n behind n - 1 windows; 0 or less none pending, -1 opened
    SInt16 position[2] = {};   // stored window position (vertical, horizontal); 0, 0 none
    SInt16 size[2] = {};       // stored window size (height, width)
};

// The editor window records, in the order they were made.
extern std::vector<PluginEditorWindow> gPluginEditors;

// The database record's option "Open Edit Window In Floating Window": the editor's window stays
// over the program's windows and is centred over the screen.
constexpr UInt32 kFloatingEditorOption = 1u << 10;

// The size an editor that reports no rectangle is given.
constexpr SInt16 kDefaultEditorWidth = 800, kDefaultEditorHeight = 600;

// The record of an editor window (the instance it shows in *instance), null for another window.
PluginEditorWindow* FindPluginEditorWindow(HWND window, PluginInstance** instance);
PluginEditorWindow* EditorRecordOfInstance(const PluginInstance* instance);

// Makes the record and window of an instance's editor (nothing, and 0, for a plug-in without an
// editor). A stored position outside the screen becomes the screen's vertical centre, 25 from
// its left; without one the window is centred over the main window.
OSErr CreateEditorWindow(PluginInstance* instance, const SInt16* position, const SInt16* size);
// Opens the plug-in's editor into its record's window (shown and brought forward with show).
// An error when there is no desktop window to open it in or the plug-in refuses.
OSErr ShowEditorWindow(PluginEditorWindow* record, bool show);
// Makes the window when missing and opens or shows the editor; stacking above 0 only notes the
// place for OpenPendingEditors. Errors are reported when report is set.
OSErr OpenPluginEditor(PluginInstance* instance, const SInt16* position, const SInt16* size, SInt16 stacking, bool show,
                       bool report = true);
// Opens the editors waiting with a stacking position, the front one (1) first and each later one
// behind those before it; the front editor's window, or null.
HWND OpenPendingEditors();
// The editor of an instance that goes: its editor closed (under the instance's lock) and its
// window destroyed.
void ClosePluginEditor(PluginInstance* instance);
// Where an instance's editor window is, for the stored chain: position (vertical, horizontal),
// size (height, width), and the window's place among the shown windows (1 front, 255 hidden).
// False when it has no editor window.
bool GetEditorPlacement(const PluginInstance* instance, SInt16 position[2], SInt16 size[2], UInt16* stacking);
// The editors' idle time (from the program's idle routine).
void IdlePluginEditors();
extern UInt32 gEditorIdleCalls;
// A plug-in asked for another editor size (audioMasterSizeWindow); false without a window.
bool ResizePluginEditor(PluginInstance* instance, SInt32 width, SInt32 height);

// Whether a window is an editor's (its activation is the desktop's own).
bool PluginEditorActivation(HWND window, bool activate);

// The Windows menu's items after its own (24 on), one per editor window, titled as the window.
void RebuildEditorWindowsMenu();
// Windows menu item 24 + n: the n-th editor's window brought forward; -50 out of range.
OSErr EditorWindowsMenuCommand(SInt16 item);
// The title of an editor's window: the plug-in's name, or the name of the instrument port a track
// plays it through, after that track's name.
std::string EditorWindowTitle(const PluginEditorWindow& record);

// Whether there is room to open an editor: memFullErr (-108) when less than 64 KB can be had.
OSErr ReserveEditorMemory();

// A key typed into an editor's window handed to the plug-in: its character (letters in lower
// case) and its virtual key (the program's key code: the keys without a character, Return, Tab,
// Escape, Space and Backspace have VST virtual keys; 0 none); modifiers 1 Shift, 8 Ctrl, 2 Alt.
// noErr when the plug-in took it, kEditorKeyNotTaken when it did not (or its editor is closed).
constexpr OSErr kEditorKeyNotTaken = -9874;
unsigned char VstVirtualKeyOf(SInt32 virtualKey);
VstKeyCode MakeVstKeyCode(SInt32 character, SInt32 virtualKey, UInt8 modifiers);
OSErr PluginEditKey(PluginInstance* instance, SInt32 character, SInt32 virtualKey, UInt8 modifiers);

// Which editor windows are shown, for the undo history: with null, a new snapshot of them; with
// a snapshot, each window it names that is still there is shown (its editor opened) or closed
// as it was then, and null is given back.
Handle SnapshotEditorWindows(Handle snapshot);
