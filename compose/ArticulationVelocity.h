#pragma once
// The feel of a generated rhythm: the articulation pass gives every slot of an alternating
// rhythm its sounding length (from "Duration Variability:" and "Articulation:"), and the
// velocity patterns give the velocities a pattern cycles through (a random walk or a jitter
// around one value, sometimes sorted).
//
// The passes also serve the master generator's phrases, whose record that generator brings;
// here they work on a fresh rhythm (no phrase).

#include "platform/toolbox/MacTypes.h"

constexpr int kMaxSlots = 128;

struct SoundingLengths {
    SInt32 count = 0;
    SInt32 reserved = 0;  // set to 0 by the pass
    UInt16 lengths[kMaxSlots]{};
};

struct VelocityPattern {
    UInt8 values[kMaxSlots]{};
    SInt32 index = 0;
    SInt32 count = 0;
};

// Slots 0, 2, 4, ... last lengthB and 1, 3, ... lengthA; a non-zero legato keeps each note
// within a sixty-fourth of its slot.
void ArticulationPass(SInt32 lengthA, SInt32 lengthB, SInt32 articulation, SoundingLengths* lengths, SInt32 legato);
void VelocityWalk(UInt8* list, int n, SInt32 low, SInt32 high);
VelocityPattern* BuildVelocityPattern(VelocityPattern* pattern, SInt32 low, SInt32 high, int n, int minimum);
bool IsCrescendoAmount(SInt32 v);
