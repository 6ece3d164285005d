#pragma once
// Small steps of loading a song or the default outputs: a mixer channel's stored output-port ids
// turned back into port numbers, the Effects window sized once per document, and a 16-bit read
// from the open document.

#include "platform/toolbox/MacTypes.h"

struct MixerChannel;

struct ChannelPortContext {
    MixerChannel* channel;
    UInt16 reassign;  // non-zero: a missing MIDI device port may be replaced by another first
};

// A channel routed to an audio driver keeps its port numbers. Otherwise every output layer with
// a stored port id takes the number of the output port with that id; a layer whose port is
// missing keeps its number, unless it is a MIDI device layer and reassignment is asked for and
// finds it another port.
void ResolveChannelPortIds(ChannelPortContext* context);
// ResolveChannelPortIds for every record of the mixer table.
void ResolveMixerPortIds(bool reassign);

// Sizes the Effects window to its plug-in rows, once: the document's flags remember it.
void SizeEffectsWindowOnce();

OSErr ReadDocumentWord(void* buffer);
