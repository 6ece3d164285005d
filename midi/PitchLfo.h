#pragma once
// Pitch LFOs: a pitch bend that swings around a centre, stepped once per clock tick on the MIDI
// timer's thread (idle or playing, never while an offline render runs). A sine LFO swings by
// sin(phase x 2 pi / period) x depth; a triangle one with half-width h rises and falls linearly
// between -depth and +depth. A new value goes out as a pitch bend of the LFO's channel through
// its send routine; the Keyboard window's LFO ("Vib") plays into the MIDI input path instead,
// like the keyboard's own wheels, so that it is heard through the thru and recorded.

#include <atomic>

#include "midi/MidiMessages.h"
#include "platform/toolbox/MacTypes.h"

struct PitchLfoRecord {
    PortSendRoutine send = nullptr;
    float phase = 0.0f;
    float period = 96.0f;      // ticks
    float halfWidth = 0.0f;    // triangle's; 0 holds it at +depth
    SInt16 periodChange = 0;   // added to the period at the end of each one (while it stays positive)
    UInt16 depth = 0;          // 0..8192
    UInt16 centre = 8192;      // 0..16383
    UInt16 lastValue = 8192;
    UInt8 port = 0;
    UInt8 channel = 0;
    bool sine = true;
};

// One step of `step` ticks: true, with the pitch-bend message in `message`, when the value
// differs from the last one sent.
bool StepPitchLfo(PitchLfoRecord* lfo, float step, UInt8 message[3]);

// The timer thread's pass over the LFOs that are on.
void RunPitchLfos();

// The Keyboard window's vibrato on the keyboard channel, swinging around `centre` (the pitch
// wheel's value, 0..16383). Switched off, the pitch returns to the centre.
void SetKeyboardVibrato(bool on, UInt8 channel, UInt16 centre);
// The pitch wheel moved while the vibrato swings: it swings around the new value.
void SetKeyboardVibratoCentre(UInt16 centre);
// The keyboard channel changed: the vibrato follows it.
void SetKeyboardVibratoChannel(UInt8 channel);
bool KeyboardVibratoOn();
// The keyboard vibrato's shape: a period of a third of a quarter note (6 Hz at 120 BPM) and a
// depth of a sixteenth of the bend range.
constexpr UInt16 kKeyboardVibratoDepth = 512;
