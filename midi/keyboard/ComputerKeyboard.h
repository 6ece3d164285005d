#pragma once
// The computer keyboard as an instrument: while the Keyboard window has the focus and its
// "Computer Keyboard" option is on, the MIDI timer polls the keys after every tick, and the
// letter and digit rows play notes into the MIDI input path like a played keyboard (thru,
// recording and the arpeggiators see them); "]" and "[" move the octave.
//
// The key map is 128 bits by key code (platform/toolbox GetKeys): besides the note keys it
// carries Ctrl (55), Shift (56), Alt (58) and the left and right arrows (123, 124), which the
// rest of the program tests with IsKeyDown.

#include <atomic>
#include <cstddef>

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/win32/WinTypes.h"

constexpr int kKeyCodeControl = 55, kKeyCodeShift = 56, kKeyCodeAlt = 58, kKeyCodeRightControl = 59;
constexpr int kKeyCodeLeftArrow = 123, kKeyCodeRightArrow = 124;
constexpr int kKeyCodeOctaveUp = 30, kKeyCodeOctaveDown = 33;  // "]" and "["

// The semitone a key code plays above the octave's C, counted from 1 (1..30), or 0.
int ComputerKeyValue(int keyCode);

void KeyMapFromAsyncKeys(KeyMap keys);
bool IsKeyDown(const KeyMap keys, int keyCode);
// From a map built now from the asynchronous key state.
bool IsKeyDown(int keyCode);

// The settings the notes are played with.
extern std::atomic<SInt32> gKeyboardOctave;   // 0..7: the leftmost key shown is note 12 x octave
extern std::atomic<UInt8> gKeyboardVelocity;  // 1..127
extern std::atomic<UInt8> gKeyboardRandomness;  // 0..64: velocity spread
extern std::atomic<UInt8> gKeyboardVelocityType;  // 0 "Range Velocity" (spread by the randomness), 1 fixed

// The velocity of one keyboard note: with type 0 and randomness r > 0, the velocity plus a
// random -r..r-1, clamped to 1..127; else the velocity. `seed` is the caller's generator state.
UInt8 KeyboardNoteVelocity(UInt8 velocity, int randomness, int type, UInt32* seed);

// What one poll remembers between ticks: the last key map and, per note key (by key code, all
// below 48), the channel and octave its note-on used, so that its note-off ends that note
// whatever changed since.
struct ComputerKeyboardState {
    KeyMap previous{};
    UInt8 channel[48]{};
    SInt8 octave[48]{};
    UInt32 seed = 0x2545F491u;
};

struct KeyboardMessage {
    UInt8 status, data1, data2;
    bool operator==(const KeyboardMessage&) const = default;
};

// The settings a poll plays with; the octave is changed by "]" and "[".
struct ComputerKeyboardSettings {
    SInt32 octave = 4;
    UInt8 channel = 0;
    UInt8 velocity = 100;
    int randomness = 0;
    int velocityType = 0;
    bool arpeggiatorOn = false;
};

// One poll over the key map `now`: the notes to send (at most 48) into `out`, their count.
// `*rotate` is set to -1 or 1 when a new arrow press asks the arpeggiator's pattern to turn
// (only while it is on), else 0.
size_t ComputerKeyboardStep(ComputerKeyboardState* state, const KeyMap now, ComputerKeyboardSettings* settings,
                            KeyboardMessage* out, int* rotate);

// Turns the polling from the MIDI timer on or off. Off releases the notes the keys hold. On
// starts the idle clock when it is stopped.
void SetComputerKeyboardPolling(bool on);
bool IsComputerKeyboardPolling();
// The MIDI timer's hook (after every tick while polling is on).
void PollComputerKeyboardNotes();
// Set by a poll that moved the octave: the window shows the new one at its next redraw.
bool TakeKeyboardOctaveChange();
// Whether a key message belongs to the computer keyboard while it plays (the key commands must
// not see it): note and octave keys without Ctrl or Alt, and the left and right arrows while
// the arpeggiator is on (they turn its pattern).
bool ComputerKeyboardTakesKey(UINT message, WPARAM wparam);
