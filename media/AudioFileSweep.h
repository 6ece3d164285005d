#pragma once
// The use-count sweep of the document's audio file table: who uses each entry is counted
// again, the regions take the entries' hidden and offline state, and entries that nothing uses
// are released (their file closed, the slot free for the next import). A released entry's file
// is deleted only when it is a temporary file this run of the program created itself (a file
// unpacked from a bundle) and it is found at the very path it was written to; a file a document
// or another program names is never deleted, whatever the document's flags say.
//
// Regions are counted in every section and sub-section of the song and in every snapshot the
// undo history keeps, so a file whose regions only Undo or Redo can bring back stays. When any
// of them cannot be walked nothing is released.

#include <string>

#include "platform/toolbox/MacTypes.h"

// A file this run wrote that may go once no region uses it.
void NoteSessionTemporaryFile(const std::string& path);
bool IsSessionTemporaryFile(const std::string& path);
void ForgetSessionTemporaryFiles();

// Runs when a document is opened, saved or closed and after Undo and Redo. Nothing happens
// with an empty table. Movie entries are left as they are.
void SweepAudioFiles();
// Counts the regions of one audio block (a track's audio or frozen block): each region that is
// not hidden (a gap) adds a use to its entry (and, with markUsed, the used flag), takes the
// hidden flag of an entry without alias and the offline flag of an entry whose file was not
// found; the block's overview file alias goes when a region's file was replaced (the entry's
// stale-overview flag).
void CountFileUsesOfTrack(Handle audio, bool markUsed);
