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

struct MixerChannel;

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

// A mixer channel's vibrato ("Pitchbend vibrato" in Define Output): a triangle LFO of the
// channel's duration (ticks of one period, growing by the duration delta after each period) on
// its first output layer, whose depth the channel's vibrato controller steers: a value v swings
// the pitch by v / 127 of the channel's depth (cents, within the pitch-bend range), and 0 stops
// it, back at the centre. Channel pressure steers it when the controller is 128. A pitch bend
// played on the channel moves the centre it swings around. It is stepped with the MIDI clock's
// ticks on the timer thread, so its bends leave at their ticks' times: on a MIDI output at the
// tick's own time, into a plug-in instrument stamped with the tick the transport plays.
constexpr UInt8 kVibratoPressure = 128;
// Sets the vibrato of every main channel from its record again (after the table changed). A
// channel whose vibrato went returns to its centre.
void SetUpChannelVibratos();
void SetUpChannelVibrato(UInt32 index, const MixerChannel* channel);
// What a channel message played on channel `index` does to its vibrato.
enum VibratoAnswer : UInt8 {
    kVibratoPass,    // sent as it is
    kVibratoTaken,   // it steered the depth: not sent
    kVibratoCentre,  // it stopped the vibrato: a pitch bend to the centre goes in its place
};
// `onTimerThread`: the caller holds the engine lock on the timer thread (the track players),
// which stops the vibrato at once and gives the centre in *centre; from another thread (MIDI
// thru) the stop is made by the vibrato's next step.
VibratoAnswer ChannelVibratoInput(UInt32 index, UInt8 status, UInt8 data1, UInt8 data2, bool onTimerThread,
                                  UInt16* centre);
bool ChannelVibratoOn(UInt32 index);
// The depth the controller has set, in pitch-bend steps (0 while it is stopped).
UInt16 ChannelVibratoDepth(UInt32 index);
