#pragma once
// The least of the output-port check and the port reassignment dialog that start-up and the
// rebuild after a load use. The editors proper replace this file.

#include "platform/toolbox/MacTypes.h"

// Whether some track or mixer channel uses an output port that does not exist. Nothing checks
// the ports yet: the answer is the flag below, which tests set.
bool HasMissingOutputPorts();
extern bool gMissingOutputPorts;

// The dialog that lets the user choose new ports for the missing ones (the argument says who
// asks). It only counts its runs and keeps the last argument until the dialog exists.
void RunPortReassignmentDialog(SInt16 argument);
extern UInt32 gPortReassignmentRuns;
extern SInt16 gPortReassignmentArgument;
