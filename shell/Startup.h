#pragma once
// The life of the process: the entry point, the single-instance test, the command-line and
// autosaved documents, the quit sequence and the session end.

#include "platform/toolbox/MacFiles.h"
#include "platform/win32/Windows.h"

#include <string>

int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

// What became of a command line offered to a running copy of the program.
enum class Handover { NoRunningCopy, Taken, Refused };
Handover CheckOtherInstance(LPCSTR commandLine);
// Hands the command line's path, made absolute, to the running copy; true when it took it.
bool ForwardCommandLine(LPCSTR commandLine);
// A path of the command line made absolute against the program's folder (empty when that fails).
std::string AbsoluteCommandLinePath(const std::string& path);
// The command line's document, its path made absolute, into spec; opened when asked. Gives the
// line's first character (0 for none).
char OpenCommandLineDocument(LPCSTR commandLine, FSSpec* spec, bool open);
// The path of a command line: between the first and the last double quote when it has one,
// else the whole line; false when it is empty or 256 characters or longer.
bool ParseCommandLinePath(LPCSTR commandLine, FSSpec* spec);
// The known files and the two records of the preferences fork that start-up hands to the
// Preferences dialog's values: 'BMID' 150 (exactly four bytes: the overview invoke mask, the
// image scaling quality and, in the high half, the live-update word as a little-endian word)
// and 'BMID' 153 (the alternate audio-file search path, kept as it is).
void ReadStartupPreferenceRecords();
FSSpec* GetAutosaveSpec(FSSpec* spec);
void SaveAutosaveForShutdown();
void ConfirmQuit();
// The frame's close request.
void RequestQuit();
void QuitApplication(int exitFlag);
OSErr ReadProgramVersion(LPCSTR path, UInt16* versionWord, UInt32* release, UInt8* minor);

// The program's per-user data folder (mode 0700), with a trailing separator; empty when none.
std::string AppDataFolder();

// The folder that holds the program's per-user files that must survive a restart of the
// computer (the autosave file): created with owner-only rights; empty when it cannot be had.
std::string PrivateStateFolder();

// The program file whose resource fork start-up opens (tests point it at the built program).
extern std::string gProgramPathOverride;
// The answer the autosave offer got at this start: 0 none offered, IDYES or IDNO.
extern int gAutosaveAnswer;

// Runs of the quit sequence in this process (tests read it).
extern UInt32 gQuitSequenceRuns;
// Where dialog 805 sends the user for the Toolbox layer.
extern const char* const kToolboxDownloadLink;
constexpr SInt16 kToolboxRequiredDialogId = 805;
// Dialog 805: the Toolbox layer is missing, and where to get it.
void ShowToolboxRequired();
// The fixed working-set size: a twentieth of the smaller of the available physical memory and
// address space, at least 4 MB.
SIZE_T WorkingSetSizeFor(unsigned long long availablePhysical, unsigned long long availableVirtual);
SIZE_T StartupWorkingSetSize();
