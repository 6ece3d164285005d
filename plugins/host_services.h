#pragma once
// The least forms of the plug-in windows that are not built yet: the plug-in database's write at
// quit, the Effects window's sizing and restored place, and the ReWire host. Those
// windows replace this file.

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"
#include "plugins/EffectsWindow.h"
#include "plugins/PluginsWindow.h"
#include "plugins/mixer/MixerWindow.h"

// The host's idle work: the plug-ins' MIDI output handed to the input layer (PluginMidiOutput.cpp).
void PluginHostIdle();
void WritePluginDatabase();
void StopReWireHost(SInt16 how);

// The send routine of port kind 21 (ReWire device): a message waits in the ReWire event ring
// (256 entries, a message that finds it full is dropped).
struct MidiMessage;
void SendToReWirePort(MidiMessage* message, UInt8 port);
struct ReWireEvent {
    UInt8 data[3];
    UInt8 port;
};
// Takes the oldest waiting ReWire event; false when none waits.
bool TakeReWireEvent(ReWireEvent* out);

// Sizes the Effects window to its plug-in rows, noting it in the document's flags.
void SizeEffectsWindowToRows();
extern UInt32 gEffectsWindowSizings;
// The Effects window's restored rectangle: top, left, height, width.
extern SInt16 gEffectsWindowBounds[4];
void PlaceEffectsWindow(const SInt16 bounds[4]);

// After the mixer table was exchanged: a channel's outputs registered again (its layers are
// bound again by midi/OutputRouting.h).
void ReregisterChannelOutputs(UInt32 channel);
extern UInt32 gChannelReregistrations;
