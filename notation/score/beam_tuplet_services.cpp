/*
 * Does nothing to the music and reports success wherever a result is asked for.
 */
#include "notation/score/beam_tuplet_services.h"

void BeginBeamGrouping(CBar*, SInt16, SInt16) {}
void AutoBeamVoice(CBar*, SInt16, SInt16, SInt16, SInt16) {}
bool RebuildBeam(CBarItem*, SInt16) { return true; }
bool FindTupletsInVoice(CBar*, SInt16, SInt16, SInt16) { return true; }
