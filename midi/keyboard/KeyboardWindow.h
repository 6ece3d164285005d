#pragma once
// The Keyboard window (kind 23, template 23): an on-screen keyboard that plays notes with the
// mouse on the keyboard channel, its octave, velocity and channel, the keys held on the MIDI
// inputs and the arpeggiator's notes drawn on it, and the pane of the arpeggiator it shows
// ("Real Time Arpeggiator On", method, octaves, sync, steps, swing, play mode, Latch, Retrigger,
// Diatonic). Every note it plays goes into the MIDI input path like a played one.

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

// Made at start-up, hidden until the Windows menu shows it.
void CreateKeyboardWindow();

// The keyboard's settings.
extern SInt32 gKeyboardOctave;    // 0..7: the leftmost key is note 12 x octave
extern UInt8 gKeyboardVelocity;   // 1..127
constexpr int kKeyboardOctavesShown = 4;
constexpr int kKeyboardOctaveWidth = 84;  // pixels
constexpr int kKeyboardHeight = 60;
constexpr int kKeyboardBlackKeyHeight = 38;

// The note under a point of the keys (client pixels), or -1.
int KeyboardNoteAt(int x, int y);
// The keys' window and the rectangle of a note in it (for the tests and the drawing).
HWND KeyboardKeysWindow();
RECT KeyboardKeyRect(int note);
// The arpeggiator the window shows and edits (0..7).
extern int gShownArpeggiator;
// "Real Time Arpeggiator On": the first input port feeds the shown arpeggiator.
void SetRealTimeArpeggiatorOn(bool on);
