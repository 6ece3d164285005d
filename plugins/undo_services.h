#pragma once
// The least of the plug-in host and the Effects window that the song's copies and the undo
// history need: the stashed form of a plug-in chain, the plug-in windows' MIDI-output routing,
// the table of live plug-ins and the Effects window's restored rectangle. The plug-in host
// proper replaces this file.

#include "platform/toolbox/MacTypes.h"

// A stash keeps a chain alive and out of the engine. Here a chain is an opaque block, and its
// stash is a block of its own holding the same bytes, so that the two are freed independently.
Handle MakePluginChainStash(Handle chain);   // null when the copy failed or there is no chain
Handle RebuildChainFromStash(Handle stash);  // the live chain back (a block of its own)
void ReleasePluginStash(Handle stash);
Handle DuplicatePluginChain(Handle chain);

// The plug-in windows' MIDI-output routing: taken into a block and applied from one.
Handle TakePluginOutputRouting();
void ApplyPluginOutputRouting(Handle routing);

// The table of live plug-ins is rebuilt after an undo exchanged plug-in chains.
void RebuildPluginTable();
void RefreshPluginOutputRouting();
extern UInt32 gPluginTableRebuilds;

// The Effects window's restored rectangle: top, left, height, width.
extern SInt16 gEffectsWindowBounds[4];
void PlaceEffectsWindow(const SInt16 bounds[4]);
// Asks for the Effects window's content to be drawn again; the mixer's plug-in menus rebuilt
// and every channel's plug-in instances refreshed after the current section changed; the
// Mixer window's content drawn again.
void InvalidateEffectsWindow();
void RefreshMixerPluginInstances();
void InvalidateMixerWindow();
// After the mixer table was exchanged: a channel's outputs registered again (its layers are
// bound again by midi/OutputRouting.h), and the Mixer window's height fitted to its rows.
void ReregisterChannelOutputs(UInt32 channel);
void FitMixerWindowHeight();
extern UInt32 gChannelReregistrations;
extern UInt32 gMixerHeightFits;
extern UInt32 gEffectsInvalidations;
extern UInt32 gMixerPluginRefreshes;
extern UInt32 gMixerInvalidations;
