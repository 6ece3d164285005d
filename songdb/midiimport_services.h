#pragma once
// Least form of the Standard MIDI File importer, until it is written: every import fails with
// unimpErr, so a MIDI file is reported instead of being read as something else.

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"

// Imports a Standard MIDI File into the current section. 43: not a MIDI file; 71: not valid
// or complete.
OSErr ImportMidiFile(const FSSpec* spec);
