#pragma once
// Trim Outputs to Tracks and Restore Outputs: the main mixer channels rebuilt while every track
// stays on the same physical output. Both rest on an output snapshot, the physical output of
// every track layer and plug-in output taken before the mixer changes and applied after.

#include <vector>

#include "songdb/MixerChannel.h"

// The physical output of a channel: the kind, port and MIDI channel of its first layer. Two
// channels with the same triple are the same output.
struct ChannelOutput {
    UInt8 kind, port, channel;
    bool operator==(const ChannelOutput&) const = default;
};
inline ChannelOutput OutputOfChannel(const MixerChannel& c)
{
    return {c.layerPortKind[0], c.layerPort[0], c.layerChannel[0]};
}

// The default-outputs file: the code 'VLTx' and the version 1 as host-order words, then the
// mixer block as the song writer writes it without byte-order conversion.
constexpr UInt32 kDefaultOutputsTag = FourCharCode("VLTx");
constexpr UInt32 kDefaultOutputsVersion = 1;
OSErr BuildDefaultOutputsBytes(std::vector<UInt8>* out);
