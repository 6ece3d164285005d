#pragma once
// The New Drum dialog: gives a key of the current track a drum, either a new user drum named in
// the dialog or one of the drums of the program's list and the track's set. The set in the
// preferences file and the track's map both take the key's new drum.

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

// What the dialog was left with on OK.
struct NewDrumAnswer {
    int key = 60;
    bool addNew = false;  // "Add new drum to set and name it:" rather than "Assign to standard drum"
    Str255 name{};        // the new drum's name
};

// The test hook: answers instead of the dialog. `set` is the dialog's copy of the track's set
// (none without one), whose key values the hook may change as the drum button does; false is
// Cancel.
using NewDrumDialogHook = bool (*)(Handle set, NewDrumAnswer* answer);
void SetNewDrumDialogHook(NewDrumDialogHook hook);

// The dialog while it is open (null otherwise).
extern HWND gNewDrumDialog;

// Runs the dialog for the current track with `key` proposed: the key the dialog ended on, or -1
// when it was cancelled, no name was given for a new drum, or the track has no map.
int NewDrumForKey(int key);

// A set made from a map: its key table and user drums (none when the map is damaged).
Handle DrumSetFromMap(Handle map);
