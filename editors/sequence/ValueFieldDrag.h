#pragma once
// Changing a small number field by pressing on it and dragging up or down. The pointer is hidden
// and moved back to the field's centre after each measured movement, so the drag has no limit
// and the field keeps its place; afterwards typed digits go to the same field until the entry
// is committed (the field entry of shell/FieldEntry.h).

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"

// The caller's routine: receives each new value (after the field shows it).
using FieldValueRoutine = void (*)(SInt32 value);

// State bits beyond the field-kind bits (bit n for kind n).
constexpr UInt32 kDragPointerMode = 1u << 26;  // the pointer may move inside the field (up/down cursors)
constexpr UInt32 kDragNoWait = 1u << 27;
constexpr UInt32 kDragWarped = 1u << 28;       // the last step warped: no wait before the next
constexpr UInt32 kDragReturnPointer = 1u << 29;

struct ValueFieldDrag {
    Rect field{};          // the caller's rectangle inset by 1
    Point centre{};        // window coordinates
    SInt32 value = 0, minimum = 0, maximum = 0;
    double real = 0;
    UInt32 state = 0;
    FieldValueRoutine routine = nullptr;
    FieldValueRoutine setter = nullptr;  // null: the field entry shows the value, then routine
};
extern ValueFieldDrag gValueFieldDrag;

// The drag on the field `rect` (window coordinates of the current port) after a press at
// `press`: the value starts at the truncation of `value` and stays within [minimum, maximum].
// Returns the largest vertical distance in pixels the pointer moved from the field's centre
// (0 when the press did not drag).
int DragValueField(const Rect& rect, Point press, FieldValueRoutine routine, SInt32 minimum, SInt32 maximum,
                   UInt8 maxDigits, int kind, double value, UInt32 flags = 1, FieldValueRoutine ownSetter = nullptr);
int DragIntegerField(const Rect& rect, Point press, FieldValueRoutine routine, SInt32 minimum, SInt32 maximum,
                     SInt32 value, UInt8 maxDigits);

// value + step held to the limits; the setter runs only when the value changes.
void StepValueField(SInt32 step);
// The step of a vertical movement of dv pixels from the centre (up is negative dv and a positive
// step): 0 below 2 pixels, 1 for 2 to 4, 2 from 5 on.
SInt32 StepForMovement(int dv);

// Hides the pointer, moves it to a screen point and waits until the mouse leaves a 10-pixel box
// around it or 2 ticks pass; sets kDragWarped and kDragReturnPointer, clears kDragPointerMode.
void WarpPointerTo(POINT screen);
// Waits while the mouse stays within halfSize pixels of where it is and TickCount() is before
// the deadline; with `button`, a release ends the wait too. 0 on a release, else 1.
int WaitForMouseMove(UInt32 deadline, int halfSize, bool button);
