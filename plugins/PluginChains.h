#pragma once
// The plug-in chains of a song: the chain slot of a channel audio state (a track's or a mixer
// channel's) holds either a live chain (a small block naming its first instance) or, after a
// song was read and before its plug-ins were made, the chain's stored data (the audio state's
// flag kAudioChainDuplicated set). The stored data are what the song file keeps of a chain: per
// plug-in its unique id, name, bypass and state (the plug-in's chunk when it keeps its state in
// chunks, else its parameter values), big-endian.
//
// Stored chain data: u32 count, then per plug-in
//   u32 unique id, u32 flags (bit 0 bypassed, bit 1 the state is a chunk, bit 2 the program and
//   values follow the state), 64 bytes of name (length-prefixed), u32 state byte count, the
//   state bytes (a chunk as the plug-in gave it, or one big-endian f32 per parameter); with bit
//   2, s32 program (-1 none), u32 count and that many big-endian f32 parameter values (those of
//   a plug-in whose state is a chunk; none otherwise).
// A plug-in is made again with its program first, then its chunk, then its values.

#include "platform/toolbox/MacTypes.h"

struct PluginInstance;
struct TrackRecord;

constexpr UInt32 kMaxStoredChainPlugins = 64;
constexpr UInt32 kMaxStoredPluginState = 16u << 20;

// The first live instance of an audio state's chain (null without one, or while it is stored).
PluginInstance* GetLiveChain(Handle audioState);
// Makes the chain slot hold this live chain (null empties it); the previous live block goes.
void SetLiveChain(Handle audioState, PluginInstance* head);
bool IsLiveChainBlock(Handle block);
bool HasStoredChain(Handle audioState);

// An empty audio state (at 44100 Hz until audio is put in it); null when memory ran out.
Handle NewChannelAudioState();
// The audio state of a track, made (a MIDI track has none) when missing; null when memory ran out.
Handle EnsureTrackAudioState(TrackRecord* track);

// A live chain's stored data (null for an empty chain or when memory ran out).
Handle SerializeChain(PluginInstance* head);
// The plug-ins named by stored data made again, in order, with their states; the plug-ins that
// cannot be found or loaded are left out. *count gets the stored count. With restoreEditors (a
// song being read) the editors that were open get their windows at their places again, waiting
// for OpenPendingEditors; copies of a chain open none.
PluginInstance* InstantiateStoredChain(Handle stored, double sampleRate, SInt32 blockSize, UInt32* count,
                                       bool restoreEditors = false);
// Closes every instance of a chain.
void CloseChain(PluginInstance* head);

// The song's stored chains made live after it was read: the number of plug-ins the stored chains
// name (0 when none; nothing else happens then). The plug-in table is rebuilt afterwards.
SInt32 DocumentHasPlugins();

// Closes every live chain of the song's tracks and mixer channels (the document is going).
void CloseDocumentPlugins();

// The copies of a chain that song copies and the undo history hold (the chain slot of a copied
// audio state; a stash's state carries kAudioChainStashed):
// - a stash (MakePluginChainStash, SnapshotChain) names the live chain's instances in order
//   with their bypass, raising each one's references, so that they stay alive and out of the
//   engine; a stash of a stash names the same instances; stored data are copied as they are;
// - RebuildChainFromStash gives a live chain block back: the same instances relinked in the
//   stash's order (stored data: their plug-ins made anew);
// - ReleasePluginStash lets go of a stash or a live block (the instances whose last reference
//   goes are closed) or disposes stored data;
// - DuplicatePluginChain gives the chain's stored data, for new instances of their own.
Handle SnapshotChain(PluginInstance* head);
Handle MakePluginChainStash(Handle chain);
Handle RebuildChainFromStash(Handle stash);
void ReleasePluginStash(Handle block);
Handle DuplicatePluginChain(Handle chain);
bool IsChainSnapshot(Handle block);
// A copied section's chain of its own: the stash the copy took of a live chain becomes new
// instances with the same settings (or their stored data, made live with the song's plug-ins,
// when none could be made). A chain shared by two sections would lose its links when either
// one's chain is closed.
void GiveCopyItsOwnChain(Handle audioState);

// The chain block in a song file's form: a live block is turned into stored data (the caller
// disposes the result unless it is `block` itself).
Handle ChainBlockForFile(Handle audioState);
