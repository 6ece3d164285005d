#pragma once
// The note durations the control strip sets for entering notes. Slot 0 is the note duration
// that the pencil and step entry give new notes (its length is the song's step length); slot 1
// the quantize duration (length 0: the same as the note duration). A slot's duration is the sum
// of the note values it holds (whole down to sixty-fourth; several make a tied value) with at
// most one modifier: triplet, dotted, quintuplet or septuplet.

#include "platform/toolbox/MacTypes.h"

// Bits 0..6 of a slot's flags: whole, half, quarter, eighth, sixteenth, 32nd, 64th note.
constexpr UInt32 kNoteValueBits = 0x7F;
// Bits 8..11: the modifier.
constexpr UInt32 kTripletFlag = 0x100, kDottedFlag = 0x200, kQuintupletFlag = 0x400, kSeptupletFlag = 0x800;
constexpr UInt32 kModifierBits = 0xF00;
// The modifier codes of ToggleDurationModifier: 1 triplet, 2 dotted, 4 quintuplet, 8 septuplet.
constexpr int kTripletCode = 1, kDottedCode = 2, kQuintupletCode = 4, kSeptupletCode = 8;

struct DurationSlot {
    UInt32 flags;
    UInt8 index;  // the last chosen note value, 0 whole .. 6 sixty-fourth
};
extern DurationSlot gDurationSlots[2];
// Slot 1's length in ticks; 0 while it equals slot 0's.
extern SInt32 gQuantizeDurationTicks;

// The length in ticks of a flag word at a resolution: the values' sum, times 3/2 dotted, 2/3
// triplet, 2/5 quintuplet, 2/7 septuplet.
double DurationOfFlags(UInt32 flags, SInt32 ppq);
// Recomputes a slot's length (slot 0 into the step length) and redraws the strip.
void ComputeSlotDuration(int slot);
// Chooses note value `value` (0..6) for a slot: with `add` (Shift) the value joins the slot's
// set, otherwise it replaces the values (the modifier stays).
void SetNoteValue(int value, int slot, bool add);
// Toggles a modifier on a slot and clears the others; slot 1 first takes a copy of slot 0
// while it has no duration of its own.
void ToggleDurationModifier(int code, int slot);
// The grid the tools snap to: the quantize duration when it has one of its own, else the step
// length.
double EditGridLength();
// Slot 0's length in ticks (the step length, at least 1).
double StepLengthTicks();
void SetStepLengthTicks(SInt32 ticks);
