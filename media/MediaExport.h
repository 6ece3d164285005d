#pragma once
// Finished audio made into files for other programs: a rendered mixdown exported as MP3.

#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacFiles.h"

// The rendered file as an MP3 beside it: the same name with everything after its last '.'
// replaced by "MP3" (SongMix.caf gives SongMix.MP3), tagged with the export tags; the rendered
// file is deleted once the export was tried. `result` (may be null) gets the MP3's spec.
OSErr ExportRenderedAudio(const FSSpec* rendered, FSSpec* result);
// Encodes the source into the output with the MP3 export settings, then tags it.
OSErr ExportToMp3(const FSSpec* source, const FSSpec* output);
