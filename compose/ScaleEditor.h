#pragma once
// Setup > Scales/Chords...: the "Musical Scale/Chord Editor" (dialog 452), where the user picks
// the notes of a scale or chord from C, names it and saves it into the preferences file, removes
// one of the user's own, and hears it played.

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

// Runs the dialog modally with the scale list current, and leaves the scale list current.
void OpenScaleEditor();

// The dialog's items.
enum : int {
    kScaleEditorDone = 1,
    kScaleEditorSave = 3,
    kScaleEditorPlay = 4,
    kScaleEditorFirstNote = 5,  // 5..16: C to B
    kScaleEditorName = 17,
    kScaleEditorList = 18,
    kScaleEditorRemove = 19,
    kScaleEditorScales = 26,
    kScaleEditorChords = 27,
    kScaleEditorFirstOctave = 28,  // 28..39: the octave-up flags, C to B
};

// The dialog's work without the dialog, for the command handler and for tests: the checked
// boxes read into the current list's definition; a definition saved under a name (0, or the
// reason it was not: 119 for a leading '-', -1 when ids 3 to 63 are all taken, or a resource
// error); the current entry removed (false when it may not be).
void ReadScaleEditor(HWND dialog);
void FillScaleEditor(HWND dialog);
OSErr SaveScaleEntry(const UInt8* pascalName);
bool RemoveCurrentScaleEntry();
