#pragma once
// The progress window of long operations that run on the user-interface thread: they open it,
// report their position now and then, and stop when the user presses Stop. Each report pumps
// pending messages, so that the windows repaint and Stop can be pressed. The same pump, driven by
// a Mac-style event mask, serves other code that must let the interface breathe.

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"

struct WindowRecord;

// The result once Stop was pressed, and the dialog's other end code.
constexpr OSErr kProgressStopped = -2019;
constexpr OSErr kProgressOtherEnd = 8;
constexpr SInt16 kProgressTemplate = 150;
constexpr SInt16 kPluginLoadingTemplate = 1581;
constexpr SInt16 kProgressStrings = 506;
// Items of dialog 150.
enum : int {
    kProgressStopItem = 2,
    kProgressMessageItem = 3,
    kProgressBarItem = 4,
    kProgressRemainingLabelItem = 5,
    kProgressRemainingItem = 6,
    kProgressMarqueeItem = 7,
    kProgressIndeterminateItem = 8,
    kProgressElapsedLabelItem = 9,
    kProgressElapsedItem = 10,
};
// The bar's range.
constexpr int kProgressBarRange = 0x7FFF;

// Opens the progress window with message `message` (an item of 'STR#' 506, 1 to 39; 0 none) for
// the range start..total, at *position (-1 or null: centred over the owner or the front dialog),
// updating the bar at most every `step` ticks. Gives the result code.
OSErr OpenProgressWindow(SInt16 message, SInt64 start, SInt64 total, const Point* position, UInt8 step,
                         SInt16 templateId, HWND owner);
OSErr BeginProgress(SInt16 message, SInt64 start, SInt64 total, SInt16 templateId);
// 0 opens with the message (or, given a file, "Exporting Audio" with the file's name), 1 sets the
// position, 2 closes.
void ProgressCommand(int kind, SInt64 value, SInt16 message, const FSSpec* file = nullptr);
void SetProgressTitleFromSpec(const FSSpec* spec);
void SetProgressTotal(SInt64 total);
bool IsProgressIndeterminate();
// Item n of 'STR#' 506 into gScratchString.
StringPtr GetProgressString(SInt16 n);
// gScratchString into the message item (or the indeterminate text when main is false).
void SetProgressMessageItem(bool main);
OSErr TakeProgressResult();
void SetProgressResult(int code);
WindowRecord* GetProgressWindow();
bool IsProgressWindow(GrafPtr port);
// Reports the position; gives the result code (kProgressStopped once Stop was pressed).
OSErr SetProgressPosition(SInt64 done);
OSErr AdvanceProgress(SInt64 delta);
void CloseProgressWindow();
// The "Loading Plug-in..." window as the progress window; its bar in *bar.
HWND OpenPluginLoadingWindow(int range, HWND* bar);
// Disables (or, with restore, enables again) the program's modeless windows; gives their mask.
UInt32 DisableModelessWindows(HWND after, UInt32 mask, bool restore);

// The progress state, for the windows that look at it.
extern bool gProgressBusy;

// Message pumping by a Mac event mask: 0xFFFF everything, 0x40 paints, 0x100 activations,
// 0x1E input.
void PumpPendingMessages(UInt32 mask);
void PumpMessagesKeepEvent(UInt32 mask);
void PumpUpdateAndActivate();
