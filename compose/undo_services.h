#pragma once
// The least of the composer that the undo history asks before it exchanges a generated track.

// True when the generated tracks may change (the composer may ask the user).
bool ConfirmGeneratorTrackChange();
