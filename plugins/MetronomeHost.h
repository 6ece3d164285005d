#pragma once
// The program's own metronome plug-in through the host: the library metronome.so in the
// program's folder (found in the database by that file, registered there when the search did
// not list it), made on a private track that no section holds, with the reserved instance id
// 254, so that the clicks the metronome sends to port (20, 254) sound through the engine.

#include "platform/toolbox/MacTypes.h"

struct PluginInstance;

// 254 once the metronome is live; 0 when the library could not be found, registered or made
// (the system warning "Metronome failed to load" is then set). `registered`: the library was
// registered by the caller, so a second miss does not register it again.
SInt32 LoadMetronomePlugin(bool registered);
// The metronome's database record (its file in the program's folder), or -1.
SInt32 FindMetronomeRecord();
// A live metronome gets its entry (id 254) in the document's table again (after a read or a
// rebuild of the table).
void RegisterMetronomeEntry();
// The mixer channel the metronome's plug-in plays through (the main channel on the current audio
// driver's first pair, where the engine plays it; -1 when none), and its instance (null while
// it is not loaded).
const PluginInstance* GetMetronomeChannel(SInt32* index);
// Closes the metronome's instance (at quit, and between tests).
void ReleaseMetronomePlugin();
