#pragma once
// Performance data of a generated part: controller shapes per controller slot, channel
// pressure and pitch bends, written into the generated-event buffer as ramps of messages.
//
// Slots 0..7 are controller 1, channel pressure, controllers 2, 7, 10 and 11 and the two user
// controllers of the settings; slot 8 stands for pitch bend.

#include "compose/GeneratorState.h"
#include "platform/toolbox/MacTypes.h"

constexpr int kPressureSlot = 1;
constexpr int kBendSlot = 8;

// The controller number of a slot (0..7); -1 for channel pressure.
int SlotController(int slot);
// from and to (0..127) scaled into the slot's low..high: a value at start, then every
// sixteenth / 16 ticks while the value changes, and the final value at end when it differs.
// status is 0xB0 or 0xD0 with the channel; controller is ignored for pressure. Returns the
// number of messages written.
int ControllerRamp(SInt32 start, SInt32 end, SInt32 from, SInt32 to, int slot, UInt8 status, UInt8 controller);
int ControllerRampForSlot(SInt32 start, SInt32 end, SInt32 from, SInt32 to, int slot);
int PressureRamp(SInt32 start, SInt32 end);
// Bends in cents within rangeCents (the track's bend range x 100 when 0), every sixteenth / 32
// ticks while the value changes, and the final value at end (at most the section's last tick).
int PitchBendRamp(SInt32 start, SInt32 end, SInt32 fromCents, SInt32 toCents, SInt32 rangeCents, UInt8 channel);
// The start value of an enabled slot (mode 1 draws one); -1 for a slot that is off.
SInt32 InitialControllerValue(int slot);
// The first slot whose chance is set, -1 when none.
int AnyControllerEnabled();
// A draw of 0..99 that decides a shape (see the .cpp).
SInt32 ShapeChance(SInt32 length, SInt32 pitch, bool forBend);
// A draw between a and b; one within 2 of *last gives b and makes a the last value.
SInt32 RandomAwayFrom(SInt32 a, SInt32 b, SInt32* last);
// Three quarters (longer) or half of a thirty-second-triplet.
SInt32 ShortSpan(bool longer);

// What the shapes of a pass remember per slot (0..8).
struct ExpressionSlots {
    SInt32 lastValue[9]{};
    SInt32 shapeEnd[9]{};
    SInt32 level[9]{};  // the pitch-following level of the smart filter
};
// Event flags of a note that the shapes test.
constexpr UInt8 kGestureContinues = 0x10;  // belongs to the previous note's gesture
constexpr UInt8 kGestureLegato = 0x20;
// A controller shape over one note (start, length ticks, key) in slot (0..7) by the slot's
// mode; partner: a legato partner note is given. True when a shape was written.
bool NoteGesture(int slot, SInt32 start, SInt32 length, SInt32 key, UInt8 eventFlags, bool partner, ExpressionSlots& slots);

// Event flags of a note with the bend attributes the part generators leave (the signed bend
// amount in 25-cent units is the off-velocity byte).
constexpr UInt8 kGesturePair = 0x03;     // part of a bend pair
constexpr UInt8 kGestureHammer = 0x08;   // a hammer-on
// A silent note with this flag is a controller pulse of the slot its key names.
constexpr UInt8 kGesturePulse = 0x02;

// Renders the bends and controller pulses of the current track's notes in the selection into
// the generated-event buffer and merges them into the track. The contexts (first..end, may be
// null) give the avoid degrees and the masks bends are measured in. Returns the number of
// gestures written.
int RenderBends(const ChordContext* first, const ChordContext* end);

// Sends a message (status with or without a channel, then one or two data bytes) at once to
// the current track's output: the channel of its first output layer, a plug-in's port when the
// output is a plug-in. Nothing for a track that is not bound to the mixer.
void SendControllerReset(UInt8 status, UInt8 data1, UInt8 data2, int dataBytes);
// Puts a slot's expression back at once: the bend to the middle for slot 8 (when bends are
// generated at all), channel pressure or the slot's controller to 0 for an enabled slot whose
// mode is not "Filter".
void ResetExpression(int slot);
