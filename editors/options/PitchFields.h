#pragma once
// What the Options operations' dialogs share: a scale button that shows its scale's name and pops
// up the scale list, the key a dialog starts from, note fields stepped by an up-down, the up-downs
// that keep no value of their own, and radio groups.

#include "editors/options/Transpose.h"
#include "platform/win32/Windows.h"

#include <initializer_list>

// The button's text becomes the scale's name.
void ShowScaleButton(HWND dialog, int item, SInt32 scale);
// Pops up the scale list below the button; true when a scale was chosen (into *scale).
bool PopUpScaleList(HWND dialog, int item, SInt32* scale);
// The key signature in force at the time selection's start.
UInt8 KeyAtSelectionStart();
// A note field stepped by one (an up-down's delta), held to low..high.
void StepNoteField(HWND dialog, int item, int delta, int low, int high);
// A note field's note (a name or a number), or `fallback` when it holds neither.
int ReadNoteField(HWND dialog, int item, int fallback);

// The delta of a press on the up-down `spin` (0 for any other message); the press is taken, so
// that the up-down writes no value of its own into its field.
int TakeSpinDelta(HWND dialog, UINT message, LPARAM lparam, int spin);
// A click on a radio of one of the groups (first and last item of each) checks it alone in its
// group; false when the item is in none.
struct RadioGroup {
    int first, last;
};
bool CheckClickedRadio(HWND dialog, int item, std::initializer_list<RadioGroup> groups);
