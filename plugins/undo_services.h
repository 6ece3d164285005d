#pragma once
// The least of the plug-in host and the Effects window that the song's copies and the undo
// history need (a chain's stashed form is in PluginChains.h): the plug-in windows' MIDI-output routing,
// the table of live plug-ins and the Effects window's restored rectangle. The plug-in host
// proper replaces this file.

#include "platform/toolbox/MacTypes.h"
#include "plugins/EffectsWindow.h"
#include "plugins/PluginTable.h"

// The plug-in windows' MIDI-output routing: taken into a block and applied from one.
Handle TakePluginOutputRouting();
void ApplyPluginOutputRouting(Handle routing);

// The table of live plug-ins is rebuilt after an undo exchanged plug-in chains (PluginTable.h).
void RefreshPluginOutputRouting();

// The Effects window's restored rectangle: top, left, height, width.
extern SInt16 gEffectsWindowBounds[4];
void PlaceEffectsWindow(const SInt16 bounds[4]);
// The mixer's plug-in menus rebuilt and every channel's plug-in instances refreshed after the
// current section changed; the Mixer window's content drawn again. (InvalidateEffectsWindow is
// the Effects window's, EffectsWindow.h.)
void RefreshMixerPluginInstances();
void InvalidateMixerWindow();
// After the mixer table was exchanged: a channel's outputs registered again (its layers are
// bound again by midi/OutputRouting.h), and the Mixer window's height fitted to its rows.
void ReregisterChannelOutputs(UInt32 channel);
void FitMixerWindowHeight();
extern UInt32 gChannelReregistrations;
extern UInt32 gMixerHeightFits;
extern UInt32 gMixerPluginRefreshes;
extern UInt32 gMixerInvalidations;
