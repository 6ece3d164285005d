#pragma once
// The least of the plug-in host and mixer that the shell calls: the Mixer, Plug-Ins and
// Effects/Synths windows, the periodic work and the list's write at quit. The
// plug-in host proper replaces this file.

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"
#include "plugins/EffectsWindow.h"

// Each draws on the window's port (the current port), in the scheme's colours.
void DrawMixerWindow(GrafPtr port);
void DrawPluginsWindow(GrafPtr port);
SInt16 MixerClick(EventRecord* event);
SInt16 PluginsWindowClick(EventRecord* event);
// False when the window belongs to no plug-in editor.
bool PluginEditorActivation(HWND window, bool activate);
// The host's idle work: the plug-ins' MIDI output handed to the input layer (PluginMidiOutput.cpp).
void PluginHostIdle();
void MixerIdle();
void WritePluginDatabase();
void StopReWireHost(SInt16 how);

// The send routines of port kinds 20 (plug-in instrument) and 21 (ReWire device). With no live
// plug-in instance a plug-in port sends nothing; a ReWire message waits in the ReWire event
// ring (256 entries, a message that finds it full is dropped).
struct MidiMessage;
void SendToPluginPort(MidiMessage* message, UInt8 port);
void SendToReWirePort(MidiMessage* message, UInt8 port);
struct ReWireEvent {
    UInt8 data[3];
    UInt8 port;
};
// Takes the oldest waiting ReWire event; false when none waits.
bool TakeReWireEvent(ReWireEvent* out);
