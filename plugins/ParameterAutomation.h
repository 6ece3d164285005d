#pragma once
// Recording plug-in parameter changes into the mix automation. While automation recording is
// armed and the transport plays (and no recording proper runs), every change a plug-in reports
// (its automate, begin-edit and end-edit calls) and every change made through the user interface
// becomes a plug-in point (type 3) in the automation list of the audio state whose chain holds
// the plug-in: its time the play position, its value the normalised value, the plug-in named by
// its place in the chain.
//
// Plug-ins call from any thread, render threads among them, while the editors own the lists on
// the user-interface thread. So a change is put into a small queue first (a render thread tries
// its lock once and drops the change when another thread holds it, never waiting), and the
// user-interface thread's idle work writes the queued changes into the lists.

#include "platform/toolbox/MacTypes.h"

struct PluginInstance;

// Armed (the mixer's automation switch bit 1), the transport runs and no recording runs.
bool IsMixAutomationRecording();

// A change of parameter `index` of `instance` to `value` at the play position now; `touch` (a
// begin-edit) starts a touch of the parameter. False when it was dropped (the queue full or,
// on a render thread, busy).
bool RecordPluginAutomation(PluginInstance* instance, int index, float value, bool touch);
// The touch of a plug-in's parameters ends: each touched parameter gets a closing point of its
// value then.
bool EndParameterTouch(PluginInstance* instance);

// Writes the queued changes into the automation lists (the user-interface thread's idle work).
// The number of points written.
SInt32 FlushPluginAutomation();

// The audio state whose live chain holds the instance (the tracks of every section, then the
// mixer channels), with the instance's place in that chain; null when none does.
Handle FindSlotOfInstance(const PluginInstance* instance, SInt32* chainPosition);
