#pragma once
// Small services over the window layer that the shell and the editors share: the per-user data
// folder, date texts, path names, the processor count, cursors, window placement helpers, mouse
// tracking, the XOR drag outline and a few mechanical helpers.

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"

#include <cstddef>

struct WindowRecord;

// ---- The data folder -----------------------------------------------------------------------------
// The program's folder for the user's data files: the per-user data folder (created for this user
// only, mode 0700), or the program's own folder when that cannot be had; then `name` after a
// separator. The folder id of the caller (which shared folder it asked for on other systems) is
// kept for the callers' sake; every id gives the same per-user folder. `out` holds 260 bytes.
OSErr MakeAppDataPath(char* out, int folderId, const char* name);
OSErr MakeAppDataSpec(FSSpec* out, const char* name, int folderId);
// The folder of the program file (with a trailing separator), from the program's file spec.
void ProgramFolderPath(char* out, size_t size);

// ---- Dates and times ------------------------------------------------------------------------------
// A file time as local time: empty for 0; with the weekday form "Weekday M/D/YYYY H:MM", else in
// date style 0 "MM/dd/yyyy", 1 "MMMM dd, yyyy" or 2 "dddd, MMMM dd, yyyy".
void FormatFileTime(const FILETIME* time, char* out, size_t size, bool weekdayForm, int style);
// Now (UTC) as a file time in 100-ns units, in a double.
double GetNowAsFileTimeDouble();
// A date for a column of the given width in pixels, in a shared buffer: "M/D/YYYY" below 77,
// the short date below 129, else "ddd, MMMM dd yyyy"; empty for 0.
const char* FormatDateForWidth(double fileTime, int width);

// ---- Paths -----------------------------------------------------------------------------------------
// The long form of the spec's path (its stored path when the long one reaches 256 characters or
// holds a "?"); `out` holds 260 bytes.
void GetSpecLongPathName(const FSSpec* spec, char* out);
// The last component of the spec's long path, cut to `maxLength`, without an extension of up to
// four characters when asked.
void GetSpecFileName(const FSSpec* spec, StringPtr out, int maxLength, bool stripExtension);
// The text after the last separator (a trailing one is removed from the text first); null when
// there is none.
char* LastPathComponent(char* text);

// ---- Processors --------------------------------------------------------------------------------------
// The logical processors of all cores, from the system's processor information; 0 when the system
// does not offer it (callers treat 0 as 1).
int CountLogicalProcessors();
int CountBits32(UInt32 value);

// ---- Cursors -----------------------------------------------------------------------------------------
// 0 the arrow, 4 the I-beam, 5 and 17 program cursors 502 and 506, 6 the no-entry cursor, 9 and 10
// the hand, 13 the diagonal size cursor, 7 and 1256 to 1264 the wait cursor, 32512 and up the
// system cursor of that number; the program cursors (502, 503, 505, 506, 507, 509, 510, 1053)
// show as the system cursors nearest to them; any other id gives the arrow and 213.
OSErr SetCursorById(SInt16 id);
// The id last given to SetCursorById.
SInt16 CurrentCursorId();
constexpr SInt16 kShellArrowCursor = 0;
constexpr SInt16 kShellIBeamCursor = 4;
constexpr SInt16 kShellWaitCursor = 7;
constexpr SInt16 kShellBusyCursor = 1256;
constexpr SInt16 kShellCrossCursor = 32515;  // a system cursor, by its Win32 number
// Shows the cursor (until its display count is not negative) and sets the arrow.
void ShowArrowCursor();

// ---- Windows ------------------------------------------------------------------------------------------
// Centres a window horizontally over another (the frame when null), vertically centred or with
// the bottoms aligned; the top stays below the menu bar's height, the bottom above the screen's.
void PositionWindowOver(HWND window, HWND over, bool centreVertically = true);
// Centres a window on its monitor's work area (a child within the frame's client area), or over
// the frame; its top stays at least a caption height from the top.
void CenterWindow(HWND window, bool overMainWindow);
// Sizes a window so that its client area is exactly width x height.
void SetWindowClientSize(HWND window, int width, int height);
// Marks the rectangle of a visible window's port dirty and shows it now; the sequence window is
// left alone during live playback unless forced.
void FlushWindowDrawing(WindowRecord* record, const Rect* rect, bool force);
// Whether the primary mouse button is still held: waiting moves are dropped, a release ends it.
bool IsMouseStillDown();
// Where the mouse was at the last message, in the window's client coordinates.
void GetMessageMousePos(HWND window, Point* out);

// ---- XOR outline --------------------------------------------------------------------------------------
// Inverts a one-pixel outline of a rectangle in the current port and keeps it for erasing.
void DrawDragOutline(const Rect* rect);
void EraseDragOutline();

// ---- Mechanical helpers ---------------------------------------------------------------------------------
void ClearBytes(void* block, long length);
void InvalidateRectOfPort(GrafPtr port, const Rect* rect);
void InvalidateRgnOfPort(GrafPtr port, RgnHandle region);
// Draws an icon into the current port within its clip and visible regions; -50 on failure.
OSErr DrawIconClipped(const Rect* rect, HICON icon);
void GetSystemHiliteRGB(RGBColor* out);
void UpperCasePString(StringPtr text);
PixMapHandle GetPortPixMapPtr(GrafPtr port);
void SetWindowUserData(HWND window, LONG_PTR value);
LONG_PTR GetWindowUserData(HWND window);
void EnableControl(HWND control);
void DisableControl(HWND control);
// A 1000 Hz tone of count x 16 ms.
void SoundBeep(int count);
OSErr UnsupportedOperation();
