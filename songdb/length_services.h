#pragma once
// The least of the track-length routines that the undo history and the linked-section
// follow-up call: the current section's length recomputed from its tracks after they changed.
// The track-length code proper replaces this file.

#include "platform/toolbox/MacTypes.h"

void RecomputeSectionLength();
extern UInt32 gSectionLengthRecomputes;
