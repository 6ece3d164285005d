#pragma once
// The message loop, the pre-translation of every message and the idle routine.

#include <atomic>

#include "platform/toolbox/MacEvents.h"
#include "platform/win32/Windows.h"

constexpr UINT_PTR kMainTimerId = 14327;
constexpr UINT_PTR kAutoScrollTimerBase = 14328;

extern UInt8 gIdleRateOption;     // idle timer ticks per second; 0 means 30
extern UInt8 gLastIdleRate;       // the rate the timer runs at (255 before the first start)
extern UInt8 gAutoRepeatMask;
extern UInt32 gWatchdogTick;
extern UInt32 gIdleHoldStamp;
extern bool gGdiWarningGiven;
extern bool gMemoryWarningGiven;
extern bool gDragOverProgram;
extern UInt32 gIdleRoutineRuns;

void RunMessageLoop();
// Counts the runs of the message loop that have begun: once it moves, start-up is over, up to
// its last step.
extern std::atomic<UInt32> gMessageLoopRuns;
void DispatchAppMessage(MSG* msg);
DWORD SetMainTimer(int stop, UINT_PTR id, UInt8 rate);
UINT MainTimerPeriod(UInt8 rate);
void StartAutoRepeat(HWND hwnd, int n);
void StopAutoRepeat(int n);
// Whether a modal dialog, alert or file dialog runs its own loop: the idle work then only keeps
// playback going, and nothing opens, redraws or rebuilds under the dialog.
bool ModalLoopRunning();
void IdleWork();
void RunIdleTasks();
int CheckMemoryLow();
void SetIdleRateForZoom(SInt16 zoom);
void MakeEventFromMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, EventRecord* event);
// The Mac character a modeless window receives for a virtual key; 0 when the key has none.
UInt8 KeyToCharacter(UINT virtualKey);
// Whether a window is a text control (an edit field, a combo box or a rich edit control).
bool IsTextControl(HWND hwnd);
// Whether the keyboard focus is in a text control (its keys are typing, not commands).
bool FocusIsTextControl();
