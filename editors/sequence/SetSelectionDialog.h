#pragma once
// The Set Selection dialog (Edit > Set Selection...): the time selection typed in bars, beats and
// clocks or in sample positions, each side kept in step with the other while it is typed. It
// opens on the selection it last set (the current one the first time).

#include "platform/toolbox/MacTypes.h"
#include "editors/sequence/EventDialogs.h"

struct SetSelectionMemory {
    SInt32 startTick = -1;  // -1 until the dialog first runs
    SInt32 endTick = 0;
    SInt64 startSample = 0, endSample = 0;
};
extern SetSelectionMemory gSetSelectionMemory;

// The end a typed duration gives: start (at least 1) + bars, beats and clocks of the meter.
SInt32 EndFromDuration(SInt32 startTick, const BarBeatClock& duration, const FieldMeter& m);

// Runs the dialog; OK makes the typed selection the selection and the play range.
void RunSetSelectionDialog();
