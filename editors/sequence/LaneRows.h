#pragma once
// What a lane row may show for its source: a MIDI track's rows show notes, drums and MIDI data;
// an audio track's rows its waveform and volume, pan, send and effect automation; a mixer
// channel's rows its automation only. A kind asked for that the source cannot show becomes the
// nearest one it can (a volume lane stays a volume lane). And the width of the row-header
// column the rows need.

#include <vector>

#include "platform/toolbox/MacTypes.h"

// Where a row's data comes from.
struct LaneSource {
    SInt8 source = 0;            // 0 track, 1 tempo, 2 master volume, 6 and above a mixer channel
    bool masterChannel = false;  // the mixer channel row is the master's
    bool channelHasParameters = false;
    UInt8 trackKind = 0;         // 0 MIDI, 1 audio, 2 movie, 3 an instrument rendered to audio
    bool frozen = false;
};

// The kind the source shows for `kind`; *controller is set where the kind becomes a controller
// lane (7 volume, 10 pan) and read where a controller lane becomes an audio one.
UInt8 ValidateLaneKind(UInt8 kind, const LaneSource& source, SInt16* controller);

// The header column's width: 28 pixels, or what the widest row needs (a drum row the stored
// drum-name width, 96 when that is below 6).
struct RowNeed {
    UInt8 kind = 0;
    int drumNameWidth = 0;
};
SInt16 ComputeRowHeaderWidth(const std::vector<RowNeed>& rows);
