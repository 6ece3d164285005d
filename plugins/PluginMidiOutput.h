#pragma once
// A plug-in's MIDI output: the events a plug-in hands the host (audioMasterProcessEvents) enter
// the MIDI input layer as the input source of the plug-in's instrument id, where they are
// recorded and sent thru like the messages of a record input. Plug-ins send them from their
// processing call on a render thread, which must never wait: the events are stamped with their
// tick there and queued, and the host's idle work hands them on.

#include "platform/toolbox/MacTypes.h"
#include "platform/vst/VstApi.h"

struct PluginInstance;

// One plug-in output message as queued: the source id, the MIDI bytes (data2 255 for a message
// with one data byte) and the tick it was sent at.
struct PluginOutputEvent {
    UInt8 id = 0;
    UInt8 status = 0;
    UInt8 data1 = 0;
    UInt8 data2 = 0;
    UInt32 tick = 0;
};

// The host callback's side: queues the MIDI events of `events` from `instance`; a note with a
// length also queues its note-off at its end. Events that find the queue full are dropped.
// The number queued.
SInt32 QueuePluginMidiOutput(PluginInstance* instance, const VstEvents* events);
// Takes the queued events (at most max), oldest first.
SInt32 TakePluginMidiOutput(PluginOutputEvent* out, SInt32 max);
// Hands every queued event to the MIDI input layer (DispatchInputEvent). User-interface thread.
void DispatchPluginMidiOutput();
