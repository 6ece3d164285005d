/*
 * Holds the program-name table and replaces it whole; the loading and reading calls only count
 * themselves.
 */
#include "songdb/programnames_services.h"

#include "platform/toolbox/MacMemory.h"
#include "shell/GuardedMemory.h"

Handle gProgramNameTable = nullptr;
UInt32 gProgramNameLoads = 0;
UInt32 gInitialProgramReads = 0;

void InstallProgramNameTable(Handle block)
{
    if (!block || GetHandleSize(block) % kProgramNameSetSize != 0) return;
    // Copying comes first, so a failed copy leaves the old table standing.
    Handle copy = nullptr;
    if (CopyHandleSafe(block, &copy) != noErr) return;
    DisposeHandle(gProgramNameTable);
    gProgramNameTable = copy;
}

OSErr LoadProgramNameSets()
{
    ++gProgramNameLoads;
    return noErr;
}

bool TrackInstrumentGivesPrograms() { return false; }

void ReadInitialBankAndProgram() { ++gInitialProgramReads; }
