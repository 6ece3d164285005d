#pragma once
// The Looping Options dialog: a new loop over the time selection on the selected tracks, or one
// loop of the current track changed, played a number of times or for many hours.

#include "platform/toolbox/MacTypes.h"

// Whether changing a loop's repeat count moves the track's time after it with the new end.
extern UInt8 gLoopInsertDeleteTime;

// The repetitions of start..end that fit before `sectionEnd` (at least 1).
SInt32 ProposedLoopCount(SInt32 start, SInt32 end, SInt32 sectionEnd);

// Runs the dialog for a new loop, or for record `index` of the current track's loop list.
// Gives IDOK or IDCANCEL; OK sets the loop as one undoable edit.
int LoopingOptionsDialog(bool newLoop, UInt32 index);

// Special > Looping...: a new loop over the time selection.
void RunLoopingOptionsDialog();
