#pragma once
// The recording's two dialogs: Punch In/Out (the punch range, stopping at its end, replace or
// overdub) and Record Criteria (the kinds of event a recording takes).

#include "platform/toolbox/MacTypes.h"

// Runs the Punch In/Out dialog; OK sets the punch range (and switches punch on), "Stop playing
// at punch out time" and the overdub option. True on OK. The Transport's punch field is redrawn.
bool RunPunchDialog();

// Runs the Record Criteria dialog; OK stores the criteria, "Record Audio" and "Record Video"
// into gRecordFlags and keeps its other bits. True on OK.
bool RunRecordCriteriaDialog();

// Runs Record Play Setup: the count-off mode and its bars before recording and playback, Record
// Loop's multiple take or song building mode and its take count, replace or overdub, input
// quantize (its settings from "Input Quantize...") and "Record Enables Automation Record". OK
// stores them in the preferences record; a change to the loop settings switches Record Loop on.
bool RunRecordPlaySetupDialog();

// The bits of gRecordFlags that the Record Criteria dialog shows.
constexpr UInt32 kRecordAudioBit = 0x400;
constexpr UInt32 kRecordVideoBit = 0x10000;
