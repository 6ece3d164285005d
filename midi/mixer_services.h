#pragma once
// The least of the MIDI engine's mixer channel model that the song model calls: a channel
// record made for an output, a channel added after the main channels, and the removal of the
// marked main channels with the references to them kept valid. The engine's channel model
// proper replaces this file.

#include "platform/toolbox/MacTypes.h"

struct MixerChannel;

// Fills a record with the defaults of an output: layer 0 on the port kind, port and MIDI
// channel (masked to 0..15, or 0..63 on an audio driver's port), volume 127, pan 64, on, bend
// range 2, volume controller 7, no program, the sends centred on no bus. The name is the given
// one (the port kind's name without one, at most 12 characters) followed by "-" and the
// channel + 1.
void InitMixerChannel(MixerChannel* channel, UInt8 midiChannel, UInt8 portKind, UInt8 port, const char* name,
                      UInt16 portId);
// Appends a copy of the record as the last main channel; the memory error when the table could
// not grow.
OSErr AddMixerChannel(const MixerChannel* channel);
// Removes every main channel whose first flag byte has bit `bit` (one main channel always
// stays), renumbering the tracks' references to the channels after them, then rebuilds the
// mixer channel map.
void RefreshMixerRouting(UInt8 bit);

// Brings the Keyboard window in line with a replaced mixer (counted until the window exists).
void RefreshKeyboardWindow();
extern UInt32 gKeyboardWindowRefreshes;
