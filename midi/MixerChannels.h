#pragma once
// The mixer channel table as the outputs tracks are bound to: a channel record made for an
// output and named after it, channels added after the main channels and removed with the
// references to them kept valid, the first free MIDI channel of a port, one channel per channel
// of every MIDI port, and the aux busses' names.

#include <string>

#include "platform/toolbox/MacTypes.h"

struct MixerChannel;

// Fills a record with the defaults of an output: layer 0 on the port kind, port and MIDI
// channel (masked to 0..15, or 0..63 on an audio driver's port) and in use unless the kind is
// "Off", volume 127, pan 64, on, bend range 2, volume controller 7, assigned controller 10, no
// program, the sends centred on no bus; named by SetMixerChannelName.
void InitMixerChannel(MixerChannel* channel, UInt8 midiChannel, UInt8 portKind, UInt8 port, const char* name,
                      UInt16 portId);
// The name (the short name of the channel's first port without one), at most 12 characters,
// trailing blanks and then "-" characters trimmed, followed by "-" and the MIDI channel + 1.
void SetMixerChannelName(MixerChannel* channel, const char* name);
// Appends a copy of the record as the last main channel; the memory error when the table could
// not grow.
OSErr AddMixerChannel(const MixerChannel* channel);
// Removes every main channel whose first flag byte has bit `bit` (one main channel always
// stays), renumbering the tracks' references to the channels after them, then rebuilds the
// mixer channel map. A track bound to a removed channel loses its binding; with
// `keepBindings` it stays bound and that layer names no channel (0xFFFF) instead, for a caller
// that binds it again.
void RefreshMixerRouting(UInt8 bit, bool keepBindings = false);
// The index of the first main channel the latest removal took (0 before any removal).
extern UInt32 gLastChannelRemovalStart;
// After `shift` layer units (a channel is 256) were inserted at `position` (in the same units):
// every track layer at or after the position (and a frozen track's last layer) grows by the
// shift, a layer that names no channel (0xFFFF) takes `none`; the audio engine's channels and
// the MIDI inputs follow in channel units. Nothing happens when the shift is 0.
void RemapReferencesForInsert(UInt32 position, SInt32 shift, UInt16 none);
// The mixer's Paste: the selected main channels go, and the selected main channels of
// `clipboard` (a detached table whose first `clipboardMain` records are main channels) take
// their place (where the latest removal began when none was selected), each with a plug-in chain
// and audio state of its own; the main channels never pass 254. The tracks bound to the
// channels after the insertion point follow them. The caller makes it undoable.
OSErr PasteMixerChannels(Handle clipboard, UInt32 clipboardMain);
constexpr UInt32 kMaxMainChannels = 254;
// Removes the main channels that play into the plug-in instrument `id` (every instrument's
// with 0).
void RemovePluginChannels(SInt32 id);
// The aux busses' output: a kind that is no listed audio driver's becomes the default audio
// output's, a pair beyond the driver's pairs the default pair.
void ValidateAuxOutputPort(UInt8* kind, UInt8* port);
// Gives the mixer `count` aux busses (at most 8). Busses that go release their plug-ins and
// audio (the audio engine is stopped first); new ones are named "Aux n", on, at volume
// `volume`, centred. With a kind other than 0 every bus plays to (kind, port). With
// `updatePluginRouting` the tracks and channels of instruments that are gone are tidied.
void SetAuxBusCount(UInt32 count, UInt8 kind, UInt8 port, bool updatePluginRouting, SInt16 volume);
constexpr UInt32 kMaxAuxBusCount = 8;

// The fader groups of the channels selected in the mixer: every selected main channel leaves
// its group; or every selected one moves with (positive) or against (negative) its group.
void UngroupSelectedChannels();
void SetSelectedFaderPolarity(bool negative);
// The lowest MIDI channel (0..63) that no layer in use of any main channel sends to on the port;
// 64 when all are used.
UInt8 FirstFreeChannelOnPort(UInt8 kind, UInt8 port);
// One main channel for each channel of every MIDI port of the port table (after the main
// channels with `append`, else in their place), named after the port; -2079 when no port has
// channels, and nothing changes then.
OSErr MakeMixerChannelsForMidiPorts(bool append);
constexpr OSErr kNoMidiPortChannels = -2079;
// "Aux " and the bus number, or "Master" for the index after the last bus.
std::string GetAuxBusName(UInt32 index);

// Brings the Keyboard window in line with a replaced mixer (counted until the window exists).
void RefreshKeyboardWindow();
extern UInt32 gKeyboardWindowRefreshes;
