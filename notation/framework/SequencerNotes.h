#pragma once
// The note record that the notation editor and the sequencer exchange: one note of a sequencer
// track, 480 ticks to a quarter from the start of the score.

#include "platform/toolbox/MacTypes.h"
#include "songdb/SongRecords.h"

struct SequencerNoteRecord {
    FS32 start;               // 0: ticks from the start of the score
    FS32 duration;            // 4: ticks
    UInt8 velocity;           // 8
    UInt8 releaseVelocity;    // 9
    UInt8 pitch;              // 10: MIDI pitch
    UInt8 flags;              // 11: bits 0-3 the voice (0 to 7), bits 4-6 the spelling code (0 by
                              //     the key, 1 sharp, 2 flat, 3 natural, 4 double sharp, 5 double flat)

    SInt16 Voice() const { return static_cast<SInt16>(flags & 0x07); }
    SInt16 Spelling() const { return static_cast<SInt16>((flags >> 4) & 0x07); }
    void SetFlags(SInt16 voice, SInt16 spelling)
    {
        flags = static_cast<UInt8>((voice & 0x07) | ((spelling & 0x07) << 4));
    }
};
static_assert(sizeof(SequencerNoteRecord) == 12);
