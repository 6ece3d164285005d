/*
 * Starts the JACK back end, enters its two devices in the engine's sync slots by name, then joins
 * the ports to the test client's in JACK's graph. The order matters: device names can be read once
 * the back end is up, and the slots are filled before InitMidiDevices runs. A failure returns at
 * once without closing what was opened, which is left to CloseJackSyncDevices.
 */
#include "tests/midi/jack_sync_devices.h"

#include <jack/midiport.h>

#include "midi/MidiClock.h"
#include "midi/MidiDevices.h"
#include "midi/MidiMessages.h"
#include "platform/winmm/WinMMControl.h"
#include "tests/midi/engine_fixture.h"

namespace mm = velto::winmm;

std::string OpenJackSyncDevices(jack_client_t* client, const char* name)
{
    mm::MidiConfig config;
    config.backend = mm::MidiBackend::Jack;
    config.jackOutputs = 1;
    config.jackInputs = 1;
    if (mm::ConfigureMidi(config) != MMSYSERR_NOERROR) return "the JACK MIDI back end did not start";
    if (midiOutGetNumDevs() != 1) return "not one JACK output";
    ResetEngineForTest();
    if (!client) return "no test client";
    MIDIOUTCAPSA oc{};
    midiOutGetDevCapsA(0, &oc, sizeof oc);
    MIDIINCAPSA ic{};
    midiInGetDevCapsA(0, &ic, sizeof ic);
    SetSlot(gMidiSetup.syncOutputs[0], DeviceNameHash(oc.szPname, false), 0, 0, oc.szPname);
    SetSlot(gMidiSetup.syncInput, DeviceNameHash(ic.szPname, false), 0, 2, ic.szPname);
    InitMidiDevices();
    if (gValidMidiPorts != 1) return "not one port in the port table";
    // The client part is a pattern, so a suffix that JACK adds to a name already taken still
    // matches.
    const char** outs = jack_get_ports(client, "velto.*:out_1", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    const char** ins = jack_get_ports(client, "velto.*:in_1", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    std::string failed;
    if (!outs || !ins) failed = "the program's JACK ports are not there";
    else if (jack_connect(client, outs[0], (std::string(name) + ":in").c_str()) != 0 ||
             jack_connect(client, (std::string(name) + ":out").c_str(), ins[0]) != 0)
        failed = "the ports did not connect";
    if (outs) jack_free(outs);
    if (ins) jack_free(ins);
    return failed;
}

void CloseJackSyncDevices()
{
    // The clock stops before the outputs close, and the back end beneath both goes last.
    ShutDownClock();
    CloseMidiOutputs();
    mm::ShutdownMidi();
}
