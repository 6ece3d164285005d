#pragma once
// The Keyboard window (kind 23, template 23): an on-screen keyboard that plays notes with the
// mouse on the keyboard channel, its octave, velocity (with its random spread) and channel, the
// computer keyboard's switch (ComputerKeyboard.h), the pitch-bend and modulation wheels, the
// keys held on the MIDI inputs and the arpeggiator's notes drawn on it, and the pane of the
// arpeggiator it shows ("Real Time Arpeggiator On", method, octaves, sync, steps, swing, play
// mode, Latch, Retrigger, Diatonic). Everything it plays goes into the MIDI input path like a
// played message.

#include "midi/keyboard/ComputerKeyboard.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

#include <string>
#include <vector>

// Made at start-up, hidden until the Windows menu shows it.
void CreateKeyboardWindow();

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
// Notes dragged from the sequence window and let go over the Keyboard window: they make the
// edited pattern of the arpeggiator shown (false, and nothing changed, when none starts in the
// range). `screen` over the window (or one of its controls) is what makes it a drop.
struct ArpSourceNote;
struct ArpNotesRange;
bool IsOverKeyboardWindow(POINT screen);
bool DropNotesOnKeyboard(std::vector<ArpSourceNote> notes, const ArpNotesRange& range);
// Makes pattern 0..31 the edited and playing one of an arpeggiator (0..7), as its pad does;
// `linked`, of every arpeggiator there is.
void SetArpPattern(int slot, int pattern, bool linked = false);
// "Link": the pattern pads work every arpeggiator together (and a pad learnt meanwhile works
// them all); switching the arpeggiators off clears it.
extern bool gArpLinkOption;
// The remote control's turns of the shown arpeggiator's pane, as if the user had made them:
// method 0..6 and sync 0..12 in the order of their pop-ups, steps 0..32 (0 plays one step),
// and the edited pattern's steps put in random order ("Shuffle"). Nothing happens without the
// window or for a value out of range.
void SetArpMethod(int value);
void SetArpSync(int value);
void SetArpSteps(int value);
void ShuffleArpSteps();
// "Accompaniment": the arranger on or off; the pattern buttons become its section buttons.
void SetAccompanimentMode(bool on);
// Makes an arpeggiator (0..7) the shown one: the first input port feeds it, the pane and the
// title show it; with `restart` its step engine starts over.
void SelectArpSlot(HWND window, int slot, bool restart);
// At start-up, after the preferences are read: the keyboard's velocity, channel, random spread
// and velocity type, the computer keyboard's switch and the arranger's section buttons as the
// last run left them (midi/keyboard/KeyboardSettings.h); from then on a change is kept there.
void SyncKeyboardVelocity();

// "Computer Keyboard": while it is on and the window (outside its text fields) has the focus,
// the computer keyboard plays.
extern bool gComputerKeyboardOption;
// Turns the computer keyboard's polling on or off as the option, the focus and the window's
// visibility say (the window checks this itself at its redraws).
void UpdateComputerKeyboardPolling();
// The wheels as a drag leaves them: pitch bend -8192..8191 (0 when let go), modulation 0..127.
SInt32 KeyboardPitchBend();
SInt32 KeyboardModulation();

// The help tag of a control of the window (the step display names the step under the screen
// point); empty when the control has none.
constexpr SInt16 kKeyboardHelpTagList = 194;
std::string KeyboardHelpTag(SInt16 id, POINT screen);
