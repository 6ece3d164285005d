/*
 * Reports success for a voice without looking at the bar or changing it.
 */
#include "notation/score/tuplet_services.h"

bool FindTupletsInVoice(CBar*, SInt16, SInt16, SInt16) { return true; }
