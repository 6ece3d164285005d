#pragma once
// The Record Loop window: a modeless window that, while Record Loop makes takes into take
// tracks, shows how many take tracks are left, plays or mutes the last take, rejects it (its
// track records again on the next pass) and pauses the recording. Windows > Record Loop shows
// it; a recording that makes takes brings it to the front and its end hides it.

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

// Made at start-up (hidden).
void CreateRecordLoopWindow();
HWND RecordLoopWindowHandle();
// Fills it from the recording's state and brings it to the front.
void ShowRecordLoopWindow();
void HideRecordLoopWindow();
// Fills it again (the remaining takes, what its buttons read and whether they can be used).
void UpdateRecordLoopWindow();
// Its commands: 1 "Mute Last Track" (or "Play Last Track"), 2 "Reject Last Track", 6 "Pause
// Recording" (or "Record").
void RecordLoopCommand(int item);
