#pragma once
// The Font command of the Setup menu and the program's list font, which the command sets for
// every window that has no text of its own.

#include <string>

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

// Setup > Font: chooses the font of the front window's text or, for the other windows, the
// program's list font.
void ChooseFontCommand();

// A text style as the font chooser takes and gives it: face, size in points, style bits (bit 0
// bold, bit 1 italic, bit 2 underline).
struct TextStyleRecord {
    char face[64] = "";
    SInt16 size = 0;
    UInt8 style = 0;
};
// Runs the font chooser owned by `owner`, initialised from `style` (sizes limited to 1 to
// `sizeLimit` points when it is not 0); true when the user confirmed, with `style` updated.
// `richEdit` and `scale` belong to the text targets that are not built yet.
bool ChooseTextFont(HWND owner, HWND richEdit, TextStyleRecord* style, SInt16 sizeLimit, SInt16 scale);

// The program's list font: made from the stored name, list size and style byte, and given to
// the list views, headers, buttons and edit fields of the program's windows.
extern UInt8 gListFontStyle;       // bit 0 bold, bit 1 italic
extern HFONT gListFont;
extern HFONT gListHeaderFont;      // one weight step heavier
extern HFONT gListCaptionFont;     // the small caption buttons
// The size the list font is made at from the stored list size (0 or less: 9; at most 16).
SInt16 ListFontPointSize();
std::string StoredListFontName();
void ApplyListFont();
// Stores the name (at most 63 characters; the stored field keeps 31) and rebuilds the font.
void ApplyListFontByName(const char* name);
