#pragma once
// The least of beaming and of tuplet detection that the bar's voice operations and the notator
// call: the beam grouping of a bar and the automatic beams of a voice make no beams, a marked
// beam is rebuilt as it is, and the notator finds no tuplets in a voice. Beaming and note
// grouping, beams and tuplet detection proper replace this file.

#include "platform/toolbox/MacTypes.h"

struct CBar;
struct CBarItem;

// The grouping of the bar's notes by its metre (which beam lines break where).
void BeginBeamGrouping(CBar* bar, SInt16 mode, SInt16 options);
// Beams the voice's notes from one time to another by the grouping.
void AutoBeamVoice(CBar* bar, SInt16 track, SInt16 voice, SInt16 fromTime, SInt16 toTime);
// Lays a marked beam out again; false when it cannot be.
bool RebuildBeam(CBarItem* beam, SInt16 options);
// Finds the tuplets of a voice's raw notes in the current bar (quantized onsets that a tuplet
// grid fits better than the plain one); false when memory is short.
bool FindTupletsInVoice(CBar* bar, SInt16 track, SInt16 voice, SInt16 grid);
