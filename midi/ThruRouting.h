#pragma once
// Automatic MIDI Thru: what is played into the MIDI inputs is heard on the record-armed tracks'
// outputs. The first input port follows the first armed track of the current section, the
// second port the next one, and so on; a port whose target was chosen for it keeps it. A track
// on its own port is played with the channels as they come in; a track bound to a mixer channel
// is played on every layer of that channel with the layer's channel.

#include <string>

#include "platform/toolbox/MacTypes.h"

struct MidiInputPort;
struct TrackRecord;

// The option (Switches > "Automatic MIDI Thru"), kept in the preferences' thru byte.
bool AutomaticMidiThruOn();
void SetAutomaticMidiThru(bool on);
// The menu item: toggles the option, lets go of the notes held thru, routes thru again and
// redraws the Transport window's thru field.
void ToggleAutomaticMidiThru();
// Switches > Software Audio Thru (bit 1 of the thru byte): an armed audio track plays what comes
// in. Turning it over starts or stops the monitoring while the transport is stopped.
bool SoftwareAudioThruOn();
OSErr ToggleSoftwareAudioThru();
// Puts the item's check mark where the option is.
void MarkAutomaticMidiThruItem();

// What the Transport window's thru field shows of the first input port's target: the mixer
// channel's name, or the port's short name, "-" and the channel ("All" when the channels pass
// as played); empty while the port sends no thru.
std::string ThruFieldText();
// The thru field's choices for the first input port, made by hand: the output port it plays on
// (kind kPortKindOff: no thru), or the channel it plays on (1..16; 17 passes the channels as they
// are played). The notes held thru are let go first, and the field is redrawn.
void ChooseThruPort(UInt8 kind, UInt8 port);
void ChooseThruChannel(int channel);
// The first input port's target as the port menu names it (kPortKindOff while it sends no thru)
// and its channel as ChooseThruChannel takes it.
void CurrentThruPort(UInt8* kind, UInt8* port);
// Where the channel begins in ThruFieldText (after the port's name and the dash); -1 when the
// text names no channel (no thru, or a mixer channel's name).
int ThruFieldChannelStart();
int CurrentThruChannel();

// Calls `routine` for each record-armed track of the current section, in track-list order.
void ForEachRecordArmedTrack(void (*routine)(TrackRecord* track, void* data), void* data);

// Gives every record-armed MIDI track of the current section an input port of its own that
// hears the track's input (BindInputPortsToTracks), in the order thru follows them; `also`
// (unless 255) is bound after them when it is not armed. Not while a recording runs: its ports
// stay as they were when it started.
void BindInputPortsToArmedTracks(UInt8 also = 255);
// Re-routes the input ports to the armed tracks (nothing while the option is off). With no
// armed track that can take a port, every held note is let go and no port sends thru.
void RouteThruToArmedTracks();
// Offers port `*counter` (or the first after it whose target is not fixed) to `track`; true,
// with the counter past that port, when it took the track.
bool AssignThruToArmedTrack(int* counter, TrackRecord* track);
// The port's stored target kind and port become its send routine (held notes let go first).
void SetThruTargetFromPort(MidiInputPort* port);
// The same, then the port plays on every layer of its mixer channel.
void SetThruTargetToTrackChannel(MidiInputPort* port);
void ClearThruChannelTarget(MidiInputPort* port);
// The idle routine's pass: a program change played thru on a mixer channel is kept in that
// channel's record; while the option is on, each port whose target follows the armed track lets
// input monitoring follow its port kind (a plug-in instrument's engine run while stopped).
void MonitorThruTargets();
