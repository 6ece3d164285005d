#pragma once
// Trim Outputs to Tracks and Restore Outputs: the main mixer channels rebuilt while every track
// stays on the same physical output. Both rest on an output snapshot, the physical output of
// every track layer and plug-in output taken before the mixer changes and applied after.

#include <vector>

#include "songdb/MixerChannel.h"
#include "platform/toolbox/MacTypes.h"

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
// The mixer block of the default-outputs file is read as a song of this version would carry it.
constexpr UInt16 kDefaultOutputsMixerVersion = 1617;

constexpr SInt32 kUndoKindModifyOutputs = 38;
// The removal mark (kChannelRemovalMark) as the bit number the routing refresh takes.
constexpr UInt8 kChannelRemovalBit = 4;
static_assert(kChannelRemovalMark == 1u << kChannelRemovalBit);

// The output snapshot: the output of every bound track layer and every plug-in output, in the
// order of the sections (deep), the track numbers and the layers. With markBit non-zero every
// main channel an entry names loses that bit of its first flag byte. A memory failure is
// reported and gives no snapshot.
OSErr TakeOutputSnapshot(Handle* out, UInt8 markBit);
UInt32 OutputSnapshotCount(Handle snapshot);
ChannelOutput OutputSnapshotEntry(Handle snapshot, UInt32 n);
// Binds each layer again to the first main channel on its output. Trimming, the channels also
// move into the order of their first use. An output the mixer lacks gets a new channel when a
// driver plays that kind of port (or it is a plug-in's); otherwise the layer keeps its channel.
// The snapshot is disposed, the windows redrawn and the document marked changed.
void ApplyOutputSnapshot(Handle snapshot, bool trimming);

// Special > Trim Outputs to Tracks: the main channels nothing plays through go (not those with
// a plug-in, nor the metronome's), and the rest take the order the tracks use them in.
void TrimOutputsToTracks();
// Special > Restore Outputs (withUndo) and the reset to a new document: the mixer becomes the
// saved default outputs, every track staying on its output. The master volume ends at 127
// whatever happens.
void RestoreOutputs(bool withUndo);
