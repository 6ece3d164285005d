#pragma once
// File > Preferences...: the program-wide options that are not on the Switches menu, on a tab
// control of pages (General, Timer, Buffers, Movie, Jukebox, VST/Paths, Woah/Mouse). OK and Save
// keep what was edited, Save also writes the preferences file and its records; Cancel puts back
// every value as it was before the dialog opened, whichever pages were seen.

#include <string>

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

void RunPreferencesDialog();

// The values of 'BMID' 150 and 153 that the dialog edits and Save writes: the window overview's
// invoke mask (bit n for list item n), the image scaling quality (0, 1, 3 or 4), the live-update
// word, and the alternate folder searched for missing audio files (a C string; null when none).
extern UInt8 gOverviewInvokeMask;
extern UInt8 gImageScalingQuality;
extern UInt16 gLiveUpdateWord;
extern Handle gAlternateAudioPath;

// Set by the jukebox: OK on a dialog whose Jukebox page was seen hands it the page's Sleep Timer
// (stored inverted, for the jukebox's toggle to set) and sleep time.
extern void (*gJukeboxPreferencesApplied)();

// The small colour chooser of the colour swatches: red, green and blue typed from 0 to 255 over
// a swatch of the colour. True when confirmed; `colour` (0x00BBGGRR) then holds the choice.
bool PickColor(HWND owner, UInt32* colour);

// A path as a static item shows it: a line break after the 40th character of a longer one.
std::string PathDisplayText(const std::string& path);

// The MIDI input buffer size a typed number stands for: rounded down to a power of two from 64
// to 32,768.
UInt32 MidiInputBufferFromTyped(SInt32 typed);

// The horizontal-scroll mouse button as the record keeps it: button - 2 (at least 0) while the
// simulation is on, and -(button - 2) - 1 while it is off, so that "off" never reads back as
// "on with button 2". The other way: the button shown and whether the box is checked.
SInt16 EncodeScrollButton(SInt32 button, bool on);
void DecodeScrollButton(SInt16 stored, SInt32* button, bool* on);

// Values of the display option byte that others read as program state: middle C's octave.
void ApplyDisplayOptions();
