#pragma once
// The document's mixer table: one handle of MixerChannel records, the main channels first, then
// the aux busses, then the master. Tracks point into it from their output layers (the channel
// index in the high byte of each layer word). This is the table-level part the song model keeps:
// counting, locking, resizing and walking the table, renumbering the references into it when
// channels go, a track's send routine, and the messages sent to every channel.

#include "songdb/MixerChannel.h"
#include "songdb/SongRecords.h"

struct MidiMessage;
using PortSendRoutine = void (*)(MidiMessage* message, UInt8 port);

extern Handle gMixerTable;
extern MixerChannel* gMixerChannels;  // the table's locked records (LockMixerTable refreshes it)
extern UInt32 gMainChannelCount;
extern UInt32 gAuxChannelCount;
extern UInt32 gCurrentChannel;

// Records in the table (main channels, aux busses and the master); 0 without a table.
UInt32 MixerRecordCount();
// The record at `index`, or null beyond the table.
MixerChannel* MixerChannelAt(UInt32 index);
// The master is the last record.
UInt32 MasterChannelIndex();

// Derives the counts from the table: the last record is the master (its aux-bus bit cleared),
// the run of aux-bus records below it are the aux busses, the rest are main channels.
void CountMixerChannels();
// Locks the table high, refreshes gMixerChannels and lays out the Mixer window's controls.
void LockMixerTable();
void LayoutMixerWindowControls();
// The master's volume becomes the master volume; unless the master is already in use and
// `force` is false, it is marked in use and plays through the preferred audio driver.
void PrepareMasterChannel(bool force);
// Resizes the table to `main` main channels keeping the aux busses and the master after them
// (new channels are zeroed); memFullErr leaves the table as it was.
OSErr ResizeMixerTable(SInt16 main);
// Gives the table `aux` aux busses between the main channels and the master: the first ones
// kept, new ones zeroed with only their aux-bus bit; memFullErr leaves the table as it was.
OSErr ResizeMixerAuxBusses(SInt16 aux);
// Main channels whose first flag byte has bit `bit`.
SInt32 CountMixerChannelsWithFlag(SInt16 bit);
// Marks every main channel changed and asks the Mixer window to redraw.
void MarkAllChannelsChanged();

// The start-up table: the default track outputs (one main channel for each MIDI channel of the
// first MIDI output) and the master. A memory error is fatal.
void AllocateMixerTable();
// A table without its master (none read, or an older program's empty block) gets one.
OSErr EnsureMasterChannel();
// Disposes every channel's audio state (the plug-in chains and automation of a document).
void DisposeMixerAudioData();
// Disposes a channel's two SysEx templates and its audio state.
void DisposeChannelData(MixerChannel* channel);
// DisposeChannelData for every record.
void DisposeMixerChannelData();
// DisposeMixerChannelData, then the table itself.
void DisposeMixerTable();
// The same for a table that is not the document's (an undo snapshot).
void DisposeDetachedMixerTable(Handle table);

// Track bindings.
SInt32 GetTrackMixerChannelForLayer(const TrackRecord* track, int layer);
MixerChannel* SelectTrackMixerChannel(int layer);
MixerChannel* SelectTrackMainMixerChannel();
// Binds the current track's first layer to main channel `index`.
void BindTrackToMixerChannel(UInt32 index);
// A frozen track whose output is an instrument plug-in or a ReWire device plays its frozen audio
// through a strip of the instrument's output: the last layer entry names it (0xFFFF none).
constexpr int kFrozenOutputLayer = 7;
constexpr UInt16 kNoFrozenOutput = 0xFFFF;
// That strip of a frozen track, or -1 (not frozen, its output an audio port, or no strip).
SInt32 FrozenTrackMixerChannel(const TrackRecord* track);
// The layer-0 routine of the current main channel when its first layer is in use, else null.
PortSendRoutine GetCurrentChannelSendRoutine();
// A bound track plays through its main channel's routine, another through its own.
PortSendRoutine GetTrackSendRoutine();
// The status a channel event of a bound track goes out with on an output layer: on the layer's
// MIDI channel, or, for a track on a multichannel output, on its own channel counted from the
// layer's (the start channel), within the port's sixteen.
UInt8 LayerEventStatus(const TrackRecord* track, UInt8 status, UInt8 layerChannel);

// The send routine of a channel's output layer: the one bound beside the table (the record's
// four-byte routine words are too narrow for a pointer here), else the routine of the layer's
// port kind; null when the layer is not in use.
PortSendRoutine GetMixerLayerRoutine(UInt32 channel, int layer);
void SetMixerLayerRoutine(UInt32 channel, int layer, PortSendRoutine routine);
void ClearMixerLayerRoutines();
constexpr UInt32 kMaxMixerChannels = 256;

// Walkers. Each makes the channels current in turn (gCurrentChannel) and restores the current
// channel afterwards; nothing happens without a table. The plain walkers store the channel in
// the first field of the argument (a MixerChannel*) before calling fn.
using MixerWalkFn = void (*)(void* arg);
using MixerUntilFn = SInt32 (*)(void* arg, MixerChannel* channel);
void ForEachMixerChannel(MixerWalkFn fn, void* arg);              // main channels
SInt32 ForEachMixerChannelUntil(MixerUntilFn fn, void* arg);      // main channels
void ForEachMixerChannelAndBus(MixerWalkFn fn, void* arg);        // and the aux busses
SInt32 ForEachChannelAndBusUntil(MixerUntilFn fn, void* arg);     // and the master
// fn(arg, record) for each whole 256-byte record of any handle until one gives non-zero; the
// handle stays locked meanwhile and its state is restored.
SInt32 ForEachRecord256(Handle h, SInt32 (*fn)(void* arg, void* record), void* arg);

// Renumbering after the channels flagged with bit `bit` of their first flag byte are removed.
// The index a reference to main channel `index` takes; -1 when that channel itself goes and
// keepRemoved is 0 or more.
SInt32 RemapChannelIndexAfterRemoval(SInt32 index, UInt8 bit, SInt32 keepRemoved);
// The same for output layer `layer` of the current track: a layer on a removed channel becomes
// 0xFFFF when keepRemoved is 0 or more, else the track is unbound.
void RemapTrackLayerChannel(int layer, UInt8 bit, SInt32 keepRemoved);
// A plug-in instance's channel index (-1 none): after a removal, and after k channels were
// inserted at position p (an index of -1 takes newIndex).
void RemapPluginChannelIndex(SInt16* index, UInt8 bit, SInt32 keepRemoved);
void ShiftPluginChannelIndex(SInt16* index, SInt32 p, SInt32 k, SInt16 newIndex);

// Messages.
void SendPortControlMessage(MidiMessage* message, UInt8 dataBytes, PortSendRoutine routine, UInt8 port);
void SendChannelMessage(MidiMessage* message, MixerChannel* channel, UInt8 dataBytes);
void SendChannelController(MixerChannel* channel, UInt8 value, UInt8 controller);
void SendToAllOutputs(MidiMessage* message);
void SendControllerToAllChannels(UInt8 controller, UInt8 value);
// All Notes Off: audition and held input notes released, then controller 123 on all 16
// channels, or, with the slow method chosen in the preferences, a note-off for every key.
void MidiPanic();
