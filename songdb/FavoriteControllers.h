#pragma once
// Favourite controllers and Find Program: the Favorite Controllers dialog marks the controllers
// the editors' controller menus list and renames them, for the current track's program-name set
// or for the program's defaults; Find Program searches the program names that serve the current
// track's output for a text and gives the track the program chosen.

#include <string>
#include <vector>

#include "platform/toolbox/MacTypes.h"

// Setup > Favorite Controllers... (also from the event lanes' controller menu).
void OpenFavoriteControllers();
// Special > Find Program....
void OpenFindProgram();

// The defaults kept in the preferences fork ('BMID' 200 "FAVC", 'BMID' 500 "CNAM"), taken once
// the start-up records are read.
void LoadFavoriteControllerDefaults();

struct FindResult {
    SInt32 set;      // program-name set index (-1: a preset of the track's plug-in)
    UInt32 program;  // the program or preset number
};
extern std::vector<FindResult> gFindResults;
extern std::string gLastFindText;  // at most 63 characters, kept while the program runs

// The programs whose names hold `text` (case ignored): those of the plug-in instrument behind the
// current track first (every one for an empty text), then those of the sets that serve the
// port, in table order (none for an empty text). Gives the number of results.
UInt32 SearchProgramNames(const std::string& text, UInt8 port, UInt8 kind);
// Gives the current track the program of result `row` (its set, bank selection and program).
void ApplyFindResult(UInt32 row, UInt32 count);
