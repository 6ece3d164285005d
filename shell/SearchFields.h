#pragma once
// The search fields of the list windows: a one-line field in the window's top strip, right of
// its buttons, that shows a grey placeholder while it is empty and without the focus.

#include "platform/win32/Windows.h"

// Where a field sits in its owner's client area: its left edge, top, the right edge it keeps
// left of, its width and height (the height grows by 4 for the field's frame).
struct SearchFieldPlacement {
    int x, y, right, width, height;
};
constexpr SearchFieldPlacement kPluginsSearchPlacement{300, 6, 320, 195, 18};
constexpr SearchFieldPlacement kJukeboxSearchPlacement{300, 8, 415, 195, 16};

// The placeholder is drawn grey; what the user types is black.
constexpr COLORREF kPlaceholderColour = 0x888888, kTypedTextColour = 0x000000;

// The field's rectangle in an owner of the client size: at x, moved left to stay 10 pixels
// inside the right edge, no wider or taller than the owner. False when it is not shown: the
// owner is hidden or too narrow for x.
bool SearchFieldRect(const SearchFieldPlacement& placement, int ownerWidth, int ownerHeight, bool ownerVisible,
                     RECT* out);
// Makes a field (control id) in the owner; the placeholder colour is the field's cue colour,
// its typed text black.
HWND CreateSearchField(HWND owner, int id, const char* placeholder);
// Places the field in its owner (after the owner moved, was sized or activated).
void PlaceSearchField(HWND field, const SearchFieldPlacement& placement);

// The placeholder shown while the field is empty.
void SetSearchPlaceholder(HWND field, const char* text);
const char* PlaceholderText(HWND field);
bool IsShowingPlaceholder(HWND field);
// Empties the field so that the placeholder shows; its change is not to be taken as the user's
// while SearchFieldsQuiet() holds.
void RestorePlaceholder(HWND field);
// The colour the field's text is drawn in.
void SetTextColour(HWND field, COLORREF colour);
// Selects the field's whole text.
void SelectAllText(HWND field);
// Switches off (and on again) the field's change events: while off, what changes its text is the
// program, and the owner does not take it as the user's (SearchFieldsQuiet holds while any
// field's are off).
void EnableFieldEvents(HWND field, bool on);
bool FieldEventsEnabled(HWND field);
bool SearchFieldsQuiet();
