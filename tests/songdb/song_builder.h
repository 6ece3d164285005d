#pragma once
// Builds songs for the tests: a fresh document, and a rich one that holds every kind of data a
// song file carries.

#include <vector>

#include "platform/toolbox/MacTypes.h"

// Resets the program's resolution and tables and makes a new empty document.
void ResetSongForTest();

// A song with three sections, tracks with notes, controllers, programs, pitch bend, aftertouch,
// SysEx, a section-play event with its sub-section, loops, a drum map, audio data with regions
// and automation, a conductor map, markers, a mixer with SysEx records, an audio-file table and
// the document blocks.
void BuildRichSong();

// The rich song with one short arpeggiator record of an older version instead of two current
// ones: a file of about 24 KB, for tests that read it many times.
void BuildCompactRichSong();

// Handle from the bytes given.
Handle HandleOf(const std::vector<UInt8>& bytes);
