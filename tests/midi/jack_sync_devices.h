#pragma once
// The MIDI devices of the JACK engine tests: one JACK output and one input of the program, its
// only port and its sync devices, wired to the ports "NAME:in" and "NAME:out" of a test's own
// JACK client; the engine is reset for the test.

#include <jack/jack.h>

#include <string>

// An empty text when all is open and wired, else what failed.
std::string OpenJackSyncDevices(jack_client_t* client, const char* name);
void CloseJackSyncDevices();
