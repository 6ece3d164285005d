#pragma once
// The pattern family of the algorithm table: the notes of the selection are replaced by a
// freshly generated rhythm over a pair of step lengths. On a melodic track the rhythm is steered
// toward a density and applied as a groove; on a drum track it is a whole groove from lanes
// found by name, a repeating cell pattern over the lanes that take part, or the melodic
// pattern run lane by lane.

#include "compose/ArticulationVelocity.h"
#include "editors/generator_services.h"
#include "platform/toolbox/MacTypes.h"
#include "songdb/SongRecords.h"

// The pattern velocity list the workers read cyclically.
extern VelocityPattern gPatternVelocities;

bool PatternAction(SInt32 first, SInt32 second, SInt32 length, bool velocityOnly);
bool MelodicPattern(SInt32 first, SInt32 second, SInt32 length, bool velocityOnly, SInt32 from, SInt32 to, SInt32 jitter);
bool DrumPattern(SInt32 first, SInt32 second, SInt32 length, SInt32 from, SInt32 to, SInt32 jitter);
bool DrumLanePattern(SInt32 first, SInt32 second, SInt32 length, const DrumMapState* map, UInt8 mode,
                     const UInt8* flags, SInt32 from, SInt32 to, SInt32 jitter);
void AddRepeats(const SeqEvent* event, SInt32 span, SInt32 start, SInt32 count);
void ThinPatternChords(SInt32 length, bool guitar, bool bass);

bool HasNoteInRange(SInt32 start, SInt32 end);
bool HasNoteInSelection();
SInt32 FilteredEventCount();
SInt32 LaneTakesPart(const DrumMapState* map, int lane, UInt8 mode, const UInt8* flags);
SInt32 ScaledRandomRange(SInt32 a, SInt32 b, SInt32 percent);
SInt32 SelectionBars();
int VaryCellPattern(UInt8* cells, int length, const UInt8* keys, int m, SInt32 stepsPerBar);
// The number of ticks in 7 ms at the current tempo and PPQ.
SInt32 JitterTicks();
