#pragma once
// The fields the pitch operations' dialogs share: a scale button that shows its scale's name and
// pops up the scale list, the key a dialog starts from, and note fields stepped by an up-down.

#include "editors/options/Transpose.h"
#include "platform/win32/Windows.h"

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
