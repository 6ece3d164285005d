#pragma once
// The enable and check pass that brings the menu bar up to date before it opens.

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

// Set while a modal operation runs: the menu bar is then left as it is.
extern bool gModalBusyFlag;

// The whole pass (WM_INITMENU of the menu bar); nothing while the modal-busy flag is set.
void UpdateMenuState();
void UpdateFileMenuState();
void UpdateEditMenuState();
void UpdateOptionsMenuState();
// Edit > Video, Audio, Plugins and Expand; Edit > Track Operation; Special and its Rewire marks.
void UpdateEditSubmenuStates();
void UpdateAudioMenuState();
void UpdateTrackOperationMenuState();
void UpdateSpecialMenuState();
// The selected-track counts of the last pass (see CountSelectedTrackTraits).
const UInt8* SelectedTrackTraits();
// Marks each window's Windows-menu item: none when hidden, a check for a floating window and
// for the front window, a bullet for any other visible window.
void UpdateWindowsMenuMarks();

// The Edit items as a mask (bit n - 1 for item n).
UInt32 EditMenuMask();

// The name of the plug-in applied last (empty before the first one).
extern char gLastAppliedPluginName[64];
// Item 1 of the Plugins submenu: its own first text, a blank and the last plug-in's name, enabled
// only once a plug-in was applied.
void SetRepeatLastText();
