#pragma once
// Operations on the document's mixer channels: the value laws of levels, pans and the master,
// the on, mute and solo switches, fader groups, strip selection, visibility and order, the
// fader and knob messages of MIDI channels, the push into the audio engine, and the search for
// the channel an output plays through. Most operations work on the current channel
// (gCurrentChannel); walks over channels put the cursor back when they end. All of it runs on
// the user-interface thread.

#include <string>
#include <vector>

#include "platform/toolbox/MacTypes.h"

struct MixerChannel;
struct AudioDriver;

// What the level, pan and switch operations address: 0 the main controls, n (1..8) send n-1.
extern UInt8 gMixerPage;
// Bit 0 automation playback, bit 1 automation recording armed, bit 2 the master is muted.
extern UInt8 gMixerAutomationSwitches;
// The master's volume (0..127), the level MIDI volume values are scaled by (volume x 4096 / 127
// rounded; 4096 unity) and the level the engine's gains are scaled by (the gain of the volume
// x 4096 / 32768, truncated).
extern SInt16 gMasterVolume;
extern SInt32 gMasterGain;
extern SInt32 gMasterLevel;

bool IsMasterChannelCurrent();
bool IsBusOrMasterCurrent();

// The levels. A channel of -1 means the master. A volume is stored as given (a group move may
// take it outside 0..127); the gain is always the fader law's gain of the clamped volume.
SInt16 GetChannelVolume(SInt32 channel);
SInt32 GetChannelGain(SInt32 channel);
SInt16 SetChannelVolume(SInt32 channel, SInt32 volume);
void SetChannelGain(SInt32 channel, SInt32 gain);
// Sets the master's volume and derives both master levels; true when the volume changed.
bool SetMasterVolume(SInt16 volume);

// The current channel's level and pan on the main controls or on the current page's send.
SInt32 GetCurrentLevel(bool main);
void SetCurrentLevel(SInt32 value, bool main);
UInt8* GetCurrentPanPtr(bool main);
// The value the current channel's fader sends: on the main page a controller-7 fader (busses
// and the master count as one) sends 0 while the channel is off, else its clamped volume; with
// `sends` the current page's send level, 0 while the send is off.
SInt16 GetCurrentChannelVolume(bool sends);

// The switches of the current channel on the current page.
bool IsChannelSoloed();
bool IsChannelMuted();
bool IsChannelOn();
void ToggleChannelSolo();
void ToggleChannelMute();
void SetChannelOn(bool on);
// Channels (and, on the main page, busses) soloed on the current page.
SInt32 CountSoloedChannels();
// A click on the current channel's solo (with Alt: every solo goes off) or mute (while any
// channel is soloed, a mute click on a channel other than the master acts as a solo click).
void ClickSolo(bool alt);
void ClickMute(bool alt);
// Every channel's on switch from the mutes and solos, pushed to the engine and resent.
void ApplyMuteSolo();

// The current channel's values into the engine channels that play through it (nothing for a
// channel without an audio driver).
void PushChannelToEngine();
// A fader or pan knob move of a MIDI channel: the control's SysEx template, filled for the value,
// through the first layer when the control sends one, else its controller on every output layer
// in use. While a recording runs, a controller (and a program change) is also recorded into the
// record-armed track that plays on the channel's first output, as if it had been played in.
void SendFaderMove();
void SendKnobMove();
// A fader move to `value`: the master re-levels every channel; a main channel moves its group
// along (linked channels take the value, the others keep their distance, inverted members
// move the other way).
void SetChannelLevel(SInt32 value);
// A pan move (never shared with the group); the knob's controller is sent when `send` is set.
void SetChannelPan(SInt32 value, bool send);
// The same on the main controls of channel `index` (for controls outside the Mixer window);
// the cursor and the page stay as they were.
void SetMainChannelLevel(UInt32 index, SInt32 value);
void SetMainChannelPan(UInt32 index, SInt32 value);
// A mute click on channel `index`'s main controls.
void ClickChannelMute(UInt32 index);
// After the tracks' own mutes or solos changed: the main channel that tracks of the current
// section are bound to is muted while all of those tracks are muted, and soloed while one of
// them is soloed; true when a channel's switch changed (the mutes and solos are then applied).
bool MirrorTrackSwitchesOnMixer();

// After the mixer table was exchanged (an undo): the master levels follow the master's record
// and every channel and bus gives the engine its values again.
void ApplyRestoredMixerValues();

// Captures the mixer into the song: every channel resends its fader and knob, and, unless
// recording has started, every selected MIDI track gets its channels' volume and pan at the
// selection start as one undoable edit (a bound track its own channel's, another track those
// of every channel on its output port); false when the edit could not be made.
bool SnapshotMixerChannels();

// The current main channel's output layer `layer` plays on port (kind, port) (kind 11 takes the
// layer out); while the transport runs the old port's sustain is released first.
void StoreLayerEdit(int layer, UInt8 kind, UInt8 port);
// The current channel's output layer `layer` moves to MIDI channel `channel` (held to the
// port's channels); while the transport runs the old channel's sustain is released first.
void SetLayerChannel(int layer, UInt8 channel);
// The program typed into the current channel's program field (counted from 1 when the channel
// shows programs from 1) is kept and, unless negative, sent through the first layer.
void SendProgramChange(SInt32 entered);

// Groups: chains through groupPrev/groupNext (1-based) with a common group number 1..31.
UInt8 FindFreeGroupNumber();  // 32 when every number is taken
void UnlinkChannelFromGroup();
void LinkChannelIntoGroup(UInt32 target);
// The selected main channels form one group with the first of them; `alternate` makes every
// second one an inverted member.
void GroupSelectedChannels(bool alternate);
// The chains again from the group numbers (after a load or a strip move).
void RebuildGroupLinks();
// A click on the current channel's fader: with `toggle` (Ctrl) the channel joins the group of
// the channel clicked before it (or leaves it); then every other main channel on the very same
// first output (port kind, port and MIDI channel) with the same fader controller, and no SysEx
// fader, joins the current channel's group as a member linked by its output.
void LinkSameOutputChannels(bool toggle);

// Strip selection (bit 7 of the switches).
void SelectCurrentChannel(bool ctrl, bool shift);
void ExtendChannelSelection();
bool DeselectAllChannels(bool ctrl, bool shift);
bool IsChannelSelected(UInt32 index);
// 1 shows every strip; 3 and 4 hide (`hide`) or show the strips with and without an audio
// driver; 5 hides the selected strips.
void SetStripVisibility(int what, bool hide);
// A hidden current channel is shown again.
void ShowChannelStrip();
// Moves the record at `from` to `to` (the records between shift by one) under the engine lock;
// with `renumber` the tracks' references follow the moved records.
void MoveChannelStrip(UInt32 from, UInt32 to, bool renumber);

// The channel's first plug-in (the chain block of its audio state), null when it has none; the
// master's.
const void* GetChannelPlugin(const MixerChannel* channel);
const void* GetMasterPlugin();
// An aux bus's name; "Master" for the index of the aux count, empty below 0.
std::string BusDisplayName(SInt32 bus);
// The audio driver the channel's first output layer plays through; null for a MIDI channel.
AudioDriver* GetChannelAudioDriver(const MixerChannel* channel);

// The main channel that plays the output best (same kind 8, else a related kind 4, same port
// +2, same MIDI channel +1; the earlier channel wins a tie), -1 when none. Channels with switch
// bit `bit` set are passed over when `bit` is not 0, or when the plug-in test is on and the
// channel has a plug-in. With `exact` only a channel on the very same output is taken.
SInt32 MatchMixerChannel(UInt8 kind, UInt8 port, UInt8 channel, UInt8 bit, bool exact, bool pluginTest);
SInt32 FindMixerChannelForOutput(UInt8 kind, UInt8 port, UInt8 channel, SInt32 pluginTest);
SInt32 FindMixerChannelExcluding(UInt8 kind, UInt8 port, UInt8 channel, UInt8 bit);

// A SysEx template filled for a value: `message` holds the bytes after F0; `valueAt`,
// `channelAt` and `checksumAt` count the F0 as byte 0 (0: none). The checksum makes bytes
// 4..length-2 of `message` sum to a multiple of 128.
void FillSysExTemplate(UInt8* message, SInt32 length, SInt32 low, SInt32 high, SInt32 value, UInt8 valueAt,
                       UInt8 channelAt, UInt8 checksumAt, UInt8 midiChannel);
// A channel's SysEx template (a SysEx event of the song's form whose data is the message after
// F0, with the low and high scale values and the value's, the channel's and the checksum's
// places where an event keeps its name, as a song file holds it) filled for a value: the event
// to send. False for a record too short for its header or for the data it claims.
bool FillSysExTemplateRecord(const UInt8* record, size_t size, SInt16 value, UInt8 midiChannel, std::vector<UInt8>* event);
