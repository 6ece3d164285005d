/*
 * Works out which MIDI channel the current track's events use and ties that track to a mixer
 * channel. The binding search compares port kind, port and MIDI channel with layer 0 of each mixer
 * channel and takes the first match. The functions share gCurrentTrack, which the binding ones
 * need to be set.
 */
#include "songdb/expand_services.h"

#include "plugins/plugin_services.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"

SInt16 SingleChannelOfTrack()
{
    if (!gCurrentTrack) return kTrackNoChannel;
    Handle h = gCurrentTrack->events.get();
    if (!h) return kTrackNoChannel;
    const UInt8* p = reinterpret_cast<const UInt8*>(*h);
    const UInt32 size = static_cast<UInt32>(GetHandleSize(h));
    SInt16 channel = kTrackNoChannel;
    // At least 8 bytes must remain before an event is looked at; a zero tick ends the list.
    for (UInt32 at = 0; at + 8 <= size;) {
        const SeqEvent* e = reinterpret_cast<const SeqEvent*>(p + at);
        if (UInt32(e->tick) == 0) break;
        const UInt32 n = EventSize(e);
        if (n < 8 || n > size - at) break;  // a damaged list ends the walk
        // Statuses 0x90 to 0xEF count, with the channel in the low four bits: 0x93 gives channel
        // 3. A second, different channel settles the answer at once.
        if ((e->status & 0xF0) >= 0x90 && (e->status & 0xF0) < 0xF0) {
            const SInt16 c = e->status & 0x0F;
            if (channel == kTrackNoChannel)
                channel = c;
            else if (channel != c)
                return -1;
        }
        at += n;
    }
    return channel;
}

bool IsMixerChannelOnOutput(UInt32 index, UInt8 portChannel, UInt8 midiChannel, UInt8 portKind)
{
    const unsigned char* r = MixerChannelRecord(index);
    return r && r[kMixerLayerKind] == portKind && r[kMixerLayerPort] == portChannel &&
           r[kMixerLayerChannel] == midiChannel;
}

void BindTrackToMixerChannel(UInt32 index)
{
    // The mixer index goes in the high byte and layer 0 in the low one: index 3 is stored as
    // 0x0300.
    gCurrentTrack->outputLayers[0] = static_cast<UInt16>(index << 8);
    gCurrentTrack->layerCount = 1;
    gCurrentTrack->playFlags |= kTrackBound;
}

bool BindToMatchingMixerChannel()
{
    // Comparing i + 1 with the count keeps an unsigned count of 0 from wrapping, as count - 1
    // would.
    const UInt32 count = CountMixerChannels();
    // The last channel is the master.
    for (UInt32 i = 0; i + 1 < count; ++i) {
        if (IsMixerChannelOnOutput(i, gCurrentTrack->portChannel, gCurrentTrack->midiChannel, gCurrentTrack->portKind)) {
            BindTrackToMixerChannel(i);
            return true;
        }
    }
    return false;
}
