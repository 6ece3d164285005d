/*
 * Holds the flag and counters behind a stub port check and dialog; nothing here examines ports.
 */
#include "editors/port_services.h"

bool gMissingOutputPorts = false;
UInt32 gPortReassignmentRuns = 0;
SInt16 gPortReassignmentArgument = 0;

bool HasMissingOutputPorts() { return gMissingOutputPorts; }

void RunPortReassignmentDialog(SInt16 argument)
{
    ++gPortReassignmentRuns;
    gPortReassignmentArgument = argument;
}
