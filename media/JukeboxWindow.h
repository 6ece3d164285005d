#pragma once
// The Jukebox window: the song list, the transport buttons, the time display and progress, the
// Preset Menu (presets, folders) and the Options menu. Every control, menu item and key acts
// through JukeboxCommand.

#include <string>
#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/WinTypes.h"

constexpr SInt16 kJukeboxTemplate = 567;

// Made hidden at start-up; Windows > JukeBox shows it.
void CreateJukeboxWindow();
// Once the preferences are read: the list the last run left (the state file), or with Remember
// Last Folder the last folder chosen, scanned again when the window first shows.
void LoadJukeboxState();
void JukeboxCommand(SInt16 command, SInt32 data);
// Puts the search field at its place in the window's top strip (hidden while the window is
// hidden or too narrow); after the window is shown, sized or activated.
void PlaceJukeboxSearchField();
// At quit: the players stop and the list is kept in the state file (unless the last folder is
// scanned again at start).
void SaveJukeboxState();
// The state file, and the folder of presets.
std::string JukeboxStatePath();
std::string JukeboxPresetsFolder();
// The help tag of one of the window's controls (empty for a control without one).
std::string JukeboxHelpTag(SInt16 controlId);
// The text of a list cell (`position` a row of the play order), as the list view shows it.
std::string JukeboxCellText(SInt32 position, SInt32 column);

// While a drag is over the window (`point` in the window's client area): shows the insertion
// mark nearest the point and gives the play-order position a drop there inserts at (-1: the
// end).
SInt32 JukeboxDropPosition(HWND window, POINT point);
void EndJukeboxDropFeedback();
// A drop at `position`: the list's own marked rows move there; files and folders from anywhere
// else are added there, folders walked as a folder load.
void JukeboxDrop(const std::vector<std::string>& paths, bool ownRows, SInt32 position);

// The output strip kept with the preferences, attached when it still plays through an audio
// driver (after the preferences are read).
void RestoreJukeboxOutput();
// The Sleep Timer's end: the jukebox stops, the computer is asked to sleep (the frame window
// hears of the suspend and of the resume), and the Sleep Timer is switched off.
void JukeboxGoesToSleep();
// The request to sleep (the power layer's); the tests put their own in its place.
extern BOOL (*gJukeboxSuspend)(BOOL hibernate, BOOL force, BOOL disableWakeEvent);
