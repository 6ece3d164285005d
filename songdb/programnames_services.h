#pragma once
// The least of the program-name table that the undo history exchanges and the preferences
// load: the table itself, the table block of the preferences file, the program-name file read
// after it, and the initial bank and program of a track. The program names proper replace
// this file.

#include "platform/toolbox/MacTypes.h"

// The live program-name table (128-byte sets), or null.
extern Handle gProgramNameTable;
constexpr Size kProgramNameSetSize = 128;

// The table block read from the preferences file becomes the table (a copy; a block that is
// not a whole number of sets is refused and the table stays).
void InstallProgramNameTable(Handle block);
// Reads the program-name file, whose table replaces the one from the preferences.
OSErr LoadProgramNameSets();
extern UInt32 gProgramNameLoads;

// The current track's instrument definition gives its bank and program.
bool TrackInstrumentGivesPrograms();
// Re-reads the current track's initial bank and program from the program-name sets.
void ReadInitialBankAndProgram();
extern UInt32 gInitialProgramReads;
