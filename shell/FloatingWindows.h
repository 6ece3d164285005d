#pragma once
// Windows that move between the frame and the desktop: a child window of the frame becomes a
// pop-up of its own that floats above the frame, and back (Switches > Float Transport Window).

#include "shell/WindowKinds.h"

// Whether the Transport and the Mixer float now (Switches > Float Transport Window and Float
// Mixer Window), and whether the preferences read at start-up keep them floating.
extern bool gTransportFloating;
extern bool gMixerFloating;
extern bool gTransportSavedFloating;
extern bool gMixerSavedFloating;

// Makes the window again from its template, as a floating pop-up when it is a child of the
// frame now and as a child when it floats, with its outer corner where it stood on the screen
// and its client size; it is shown again when it was shown. Gives whether it floats now.
bool ToggleWindowFloating(WindowRecord* record, SInt16 templateId, SInt16 kind);

// The Transport's switch: while it floats a click in it works without taking the activation
// from the document window in front. Before the Transport exists only the choice is kept, and
// the window is made as it says.
void ToggleTransportFloating();
bool IsTransportFloating();
