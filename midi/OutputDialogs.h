#pragma once
// The dialogs that set where sound goes: "Edit Port" (a track's own port), "Define Output" (one
// mixer channel as an output) and "Modify Outputs and Aux Busses" (outputs made in bulk or from
// the MIDI setup), and the track-level assignment the Tracks window's output cell uses.

#include <string>

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

struct MixerChannel;
struct TrackRecord;

// "Edit Port" for the current track: a track that owns a movie gets the movie port without the
// dialog. True when the port changed.
bool RunEditPortDialog();
// The change "Edit Port" makes on OK: held sustain released on the old port while playing, the
// new port normalised and stored, the MIDI channel 0 unless the port is an audio driver's.
void SetTrackOwnPort(UInt8 kind, UInt8 port);

// "Define Output" on a channel record (`singleChannel` false: "Define Multichannel Output"), the
// item `focus` focused; true when it ended with OK. The record is changed only on OK.
bool RunDefineOutputDialog(MixerChannel* channel, int focus, bool singleChannel);
// The program field's text for a program (negative: none).
std::string FormatProgramField(SInt16 program, bool fromOne);
// The program a field's text stands for: -1 for a text beginning with "-", else the number less
// one when programs start at 1, clamped to 0..127.
SInt16 ParseProgramField(const std::string& text, bool fromOne);

// The vibrato and reset settings "Define Output" keeps in a channel record.
struct ChannelVibrato {
    UInt16 depth;      // cents, 0 .. bend range x 100
    UInt16 duration;   // ticks of one period, 0 .. ticks per quarter
    SInt16 delta;      // -960..960 ticks added after each period
    UInt8 controller;  // 1..128, 128 channel aftertouch
    UInt8 resetFlags;  // bits 0-3 the "Upon play reset:" items, bit 4 vibrato on, bit 7 set up
};
ChannelVibrato GetChannelVibrato(const MixerChannel* channel);
void SetChannelVibrato(MixerChannel* channel, const ChannelVibrato& vibrato);
constexpr UInt8 kChannelLockNotes = 0x01;  // in MixerChannel::options: not transposed

// "Modify Outputs and Aux Busses", opened with a port (kind 11: the kept settings). Gives 1 +
// the index of the first channel it added, or 0.
SInt32 RunModifyOutputsDialog(UInt8 kind, UInt8 port);
// What it keeps between uses besides the master's record: bit 7 "Make outputs reflect current
// MIDI setup" chosen, bits 6, 5 and 4 rows 1, 2 and 3 on; the first row's port.
extern UInt8 gModifyOutputsFlags;
extern UInt8 gModifyOutputsRow1Kind;
extern UInt8 gModifyOutputsRow1Port;

// "Group Outputs" (Special > Output Groupings...) over the channels selected in the mixer:
// they form one fader group ("Cross Fade": every second one moving against it), leave their
// groups, or take a fader polarity. One undoable edit; the choices are kept for the next time
// in gGroupOutputsFlags (bits 0-1 the action, bit 2 "Fade", bit 3 "Positive").
void RunGroupOutputsDialog();
extern UInt8 gGroupOutputsFlags;
constexpr UInt8 kGroupOutputsFade = 0x04;
constexpr UInt8 kGroupOutputsPositive = 0x08;

// The Layers dialog for the current mixer channel (gCurrentChannel): the port and MIDI channel
// of each of its eight output layers and its name. A port chosen or a channel typed takes effect
// at once; Cancel puts the channel back as it was. An audio or instrument channel has no layers:
// -9874 (nothing is shown).
OSErr RunLayersDialog();
// Its port combo boxes, items 3 up to `lastItem`, filled with the port menu under `options`,
// each showing its layer's port ("Off" for a layer not in use) of the channel the dialog edits.
void FillLayerPortCombos(HWND dialog, int lastItem, UInt8 options);
extern UInt32 gLayersChannel;

// A layer of main channel `index` takes a port (its identity from the port table); it stays in
// use unless the port is "Off".
void SetChannelLayerPort(UInt32 index, int layer, UInt8 kind, UInt8 port);

// The current track's output: main channel `channel`, or its own port with -1. Without `add`
// the track plays on that channel alone; with it the channel joins the track's layers (at most
// 8) or leaves them when it is there. One undoable edit; the windows are redrawn.
void AssignTrackOutput(SInt32 channel, bool add);
// The output pop-up of a track (the current track): "Port:" and its own port, every main
// channel by name (the track's layers checked), "Edit Port...", "New Output..." and
// "Multichannel Output...", shown at (h, v) on the screen; the choice is assigned. True when
// the output changed.
bool PopUpTrackOutputMenu(short h, short v, bool add);
// "Multichannel Output...": "Define Multichannel Output" on the current track's multichannel
// channel, or on a new one for its output; on OK the track plays on that channel alone, every
// event on its own channel counted from the start channel. One undoable edit.
bool RunMultichannelOutput();
// The text of a track's output cell: its channels' names, or "Port:" and its port's short name.
std::string TrackOutputText(const TrackRecord* track);
