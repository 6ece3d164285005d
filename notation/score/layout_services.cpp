/*
 * Answers zero for the bar passed in, without reading it.
 */
#include "notation/score/layout_services.h"

SInt16 CautionaryWidth(CBar&) { return 0; }
