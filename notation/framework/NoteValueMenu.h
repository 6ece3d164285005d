#pragma once
// The pop-up menu of note values: the double whole down to the 128th, each drawn as its note in
// the music font beside its name. The quantize box chooses the notation grid with it.

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/WinTypes.h"

constexpr SInt16 kNoteValueItems = 9;

// Pops the menu up below `rect` (client coordinates of `window`) with the 0-based `*item`
// checked; true with the chosen 0-based item in *item, false when the menu was dismissed.
bool PopUpNoteValueMenuAt(HWND window, SInt16* item, const Rect& rect);

// The quantize box's form: the box's rectangle with its top moved down 25 pixels, the value
// 1-based.
bool PopUpNoteValueMenu(HWND window, const Rect& box, SInt16* value);
