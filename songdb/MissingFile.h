#pragma once
// The missing-file dialog: a file a document refers to (an audio file, a movie's data file)
// could not be found. The user ignores it, unlinks it (the document forgets the file) or has it
// searched for beside the document and in the alternate audio search folder, which the dialog
// also sets; each answer can be given for every further file of the same load.

#include "platform/toolbox/MacAliases.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"

constexpr SInt16 kMissingFileDialogId = 149;
constexpr SInt16 kMissingFileAlertId = 543;

// Items of 'STR#' 129 that name what is missing and why.
constexpr SInt16 kMissingKindMovieData = 58;
constexpr SInt16 kMissingKindAudio = 62;
constexpr SInt16 kMissingReasonNoQuickTime = 60;
constexpr SInt16 kMissingReasonNotFound = 61;

// The answer a load remembers for all its further missing files (0: ask each time).
enum : SInt32 { kMissingAsk = 0, kMissingIgnore = 1, kMissingUnlink = 2, kMissingSearch = 3 };

// Asks what to do about the file of *alias (kind and reason are items of 'STR#' 129) unless
// *remembered already holds an answer. 0 when the search found the file (its spec in *found);
// fnfErr when it is ignored or unlinked (the alias disposed and *alias cleared), or the search's
// error.
OSErr ReportMissingFile(AliasHandle* alias, const FSSpec* document, FSSpec* found, SInt16 kindItem, SInt16 reasonItem,
                        SInt32* remembered);
