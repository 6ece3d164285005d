#pragma once
// Editing drum sets: the Drum Set Editor (sets of the preferences file, their key tables and
// user drums, import and export of drum set files), saving a set under a name, the pop-ups of
// sets and drums, and Expand > Drums, which splits a drum track into one track per key.

#include <vector>

#include "editors/drums/DrumSets.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

// The set shown in the Drum Set Editor: a 0-based index among the preferences file's sets.
extern SInt16 gShownDrumSet;

// Setup > Drum Set Editor...
void OpenDrumSetEditor();
// The editor's dialog while it is open (null otherwise), and the screen point in the middle of
// a key's line of its list (false when the key's line is not shown).
extern HWND gDrumSetEditorWindow;
bool DrumSetEditorKeyPoint(int key, POINT* screen);

// The answers of the replace alert, kept across the saves of one operation.
constexpr UInt8 kSaveAsked = 0x01;     // the user answered once
constexpr UInt8 kSaveReplace = 0x02;   // ... to replace
constexpr UInt8 kSaveApplyAll = 0x04;  // ... for every later save
// Saves a copy of `set` (none: the set the editor shows) under `name` as a new set of the
// preferences file, remembered for `identity` (none: the current track's instrument). A set of
// that name is replaced after the user agrees (-128 when declined). noErr or the error.
OSErr SaveDrumSet(ConstStr255Param name, Handle set, UInt8* flags, const DrumIdentity* identity);
// The test hook for the replace alert: whether to replace, and whether for all later saves.
using DrumReplaceAnswerProc = bool (*)(ConstStr255Param name, bool* applyToAll);
void SetDrumReplaceAnswerProc(DrumReplaceAnswerProc proc);
// Removes a set from the preferences file with its index entry.
void DeleteDrumSet(Handle set);

// The sets of the preferences file by name (their 0-based indexes, sorted by name).
std::vector<DrumSetName> ListDrumSets();

// Asks for a name with item `prompt` of the "Misc" list; false when cancelled or empty.
bool PromptForDrumName(Str255 name, SInt16 prompt, ConstStr255Param initial);
// The test hook for the name prompt: answers instead of the dialog.
using DrumNamePromptProc = bool (*)(Str255 name, SInt16 prompt);
void SetDrumNamePromptProc(DrumNamePromptProc proc);

// The pop-up of the preferences file's sets by name at (h, v) (screen), the set with 0-based
// index `checkedIndex` checked and, with `offerNew`, "New Set..." after them: the chosen set's
// index, -2 for "New Set...", -1 for nothing.
int DrumSetPopup(SInt16 checkedIndex, short h, short v, bool offerNew);
// When the current track plays a plug-in instrument that names its keys: a set of the
// preferences file under the instrument's name, a user drum for each named key, in place of any
// set of that name. Whether a set was made.
bool BuildDrumSetFromPlugin();

// The pop-up of every master drum and the set's user drums at (h, v) (screen), sorted by name,
// the drum `current` checked: the chosen drum's value, or -1.
int MasterDrumPopup(Handle set, UInt8 current, short h, short v);

// Expand > Drums: one new track per key the current track's notes use, named after its drum.
OSErr SplitDrumsIntoTracks();
