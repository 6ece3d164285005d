/*
 * Refuses every import with unimpErr without looking at the file.
 */
#include "songdb/midiimport_services.h"

OSErr ImportMidiFile(const FSSpec*) { return unimpErr; }
