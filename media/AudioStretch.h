#pragma once
// Time stretching and pitch shifting of the current track's selected audio. The samples of the
// selection go through the stretcher into a new file of the audio folder (never into a file the
// song uses); the selection's regions are replaced by one region over the new file.

#include "platform/toolbox/MacTypes.h"
#include "songdb/Undo.h"

// What a caller asks of a stretch.
struct StretchRequest {
    double factor = 1.0;          // the new length over the old one
    double semitones = 0.0;       // the pitch shift
    SInt32 semitoneOverride = 0;  // not 0: a pure pitch shift by this many semitones
};

// The stretch itself, on the current track's time selection: the new audio lies from the
// selection's start for (end - start) x factor frames (over what follows when it is longer;
// silence is left behind when it is shorter), and the selection's end follows it. With an
// override the length stays and factor comes back as 1. progressKind is an item of the
// "Progress" list. What the stretcher refuses leaves the track as it was (its message goes to
// the error stream).
OSErr StretchSelectedAudio(double* factor, double* semitones, const StretchRequest& request, SInt16 progressKind);

// The same as one undoable step of the current track (`undo` begins its task); a failed or empty
// run takes the step back.
OSErr StretchAudioSelection(double factor, double semitones, SInt16 progressKind, UndoEditFn undo);

// Region `index` of the current track's active audio stretched from its start to `newEnd` (its
// audio time-stretched to the new length, the pitch kept), one Undo step; the time selection and
// the play range become the new range. paramErr for a gap or an index past the list.
OSErr StretchRegionEdge(SInt32 index, SInt64 newEnd);

// Sample editing: channel `channel` of frame `frame` (of the current track's active audio) takes
// `value` (centred on zero, in the format's own units: -1..1 for floats, +-2^(bits-1) for
// integers; clamped to the format), written into a new file as one Undo step. -9874 (silent)
// when the sample lies in a gap or past the audio, or already holds that value.
OSErr EditSampleValue(SInt64 frame, SInt32 channel, double value);
// The sample there, centred on zero, and the format's full scale; false where there is none.
bool ReadSampleValue(SInt64 frame, SInt32 channel, double* value, double* fullScale);
