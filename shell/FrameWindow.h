#pragma once
// The frame window: the program's one top-level window with the menu bar, the desktop of the
// document windows, and the window that hears about the application as a whole.

#include "shell/WindowKinds.h"

ATOM RegisterFrameWindowClass(HINSTANCE instance);
HWND CreateFrameWindow(HINSTANCE instance);
LRESULT FrameWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Makes a program window from its 'WIND' template: a child of the frame or, `floating`, a
// pop-up that the frame owns and that stands above it (bounds then in screen coordinates).
GrafPtr CreateWindowFromTemplate(SInt16 templateId, SInt16 kind, const Rect* bounds, WindowRecord* record,
                                      SIZE* outerSize, bool floating = false);
void UpdateDesktopScrollRange();
void ScrollDesktop(HWND hwnd, int bar, int request, int amount);
void AdjustRectForWindow(HWND hwnd, RECT* rect);
// Shows the document title (the song's file, or the untitled name) as the Sections window's
// title and, followed by the program's name, as the frame's, which the desktop shows.
void ShowDocumentTitle();
// Windows' own moves of the frame, changes while a click was not taken and changes within 20
// seconds after a resume are held back (shared with the modeless windows).
void LimitFramePositionChange(HWND hwnd, WINDOWPOS* pos);

// Tag of a forwarded command line.
constexpr ULONG_PTR kForwardTag = 0x5A5A;
// The frame's WM_COPYDATA: a command line handed over by a second start. Its path is queued for
// opening, and 1 given back, only when it is absolute and names a file this copy can open.
LRESULT TakeForwardedCommandLine(const COPYDATASTRUCT* cds);
// Command ids handled by the frame itself.
constexpr WORD kAboutCommand = 104, kQuitCommand = 105, kOpenPendingCommand = 712, kNewCommand = 1000;

extern POINT gDesktopScroll;
extern UInt32 gResumeStamp;
extern UInt32 gRepositionStamp;
extern bool gMenuLoop;
extern UInt8 gClickNotTaken;
extern UINT gFrameShowState;
extern UInt16 gAppInBackground;
extern UInt8 gDeviceChangeCount;
extern bool gSystemSuspended;
extern bool gFrameScrollBarsEnabled;
// Set by the transport's play shortcut (command 100) while stopped: the next key the editors
// get came from that shortcut.
extern bool gTransportShortcutKey;
// The mouse-button pair that scrolls horizontally (a preference; negative is off).
extern SInt16 gHorizontalScrollButton;

// The commands of the frame's own child controls and keys (the Note Pad's text, the pending
// opens, the Alt arrows, the transport keys, the windows' buttons): true when taken. The frame
// offers every command here first.
bool HandleFrameControlCommand(HWND hwnd, WORD id, WORD code, LPARAM lParam);
// The transport key (a Mac Roman character) that accelerator command 93..100 stands for: Alt+G,
// Alt+Z, Alt+Space, Alt+C, Alt+S, Alt+M, Alt+R and Ctrl+'.'; 0 for any other id.
UInt8 TransportKeyOfCommand(WORD id);
// Files dropped on the frame or on a window that opens documents: each becomes a pending open
// (a path too long for a file spec is skipped, never cut), the frame comes to the front and
// the queue is opened by command 712. Finishes the drop; gives the number of files queued.
int QueueDroppedFiles(HDROP drop);
constexpr WORD kNotePadTextId = 705;
// The Graphic Editor's section button.
constexpr WORD kSectionButtonId = 714;
// Reads the frame's show state after a change: a change of the state forgets the click that
// was not taken; entering or leaving the background runs the activation handler once.
void FollowFrameShowState();
bool IsBackgroundShowCommand(UINT show);
