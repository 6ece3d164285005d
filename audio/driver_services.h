#pragma once
// The least of the audio drivers that start-up, the MIDI send routines and the transport use:
// the driver record, the list of working drivers and the calls made on it. No audio driver
// works on this system yet, so the list stays empty unless a test links one in.

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/WinTypes.h"

struct MidiMessage;
struct AudioDriver;

using AudioDriverProbe = OSErr (*)(AudioDriver* driver, const void* savedSettings);
using AudioDriverClose = void (*)(AudioDriver* driver);
using AudioDriverChannelPairs = SInt32 (*)(AudioDriver* driver);
using AudioDriverStart = OSErr (*)(AudioDriver* driver);
using AudioDriverMidiSend = void (*)(MidiMessage* message, UInt8 port);
using AudioDriverSetSpeed = void (*)(AudioDriver* driver, SInt32 speed);  // 16.16, 0x10000 normal

struct AudioDriver {
    SInt16 id = 0;                  // equal to the port kind of its ports
    const char* name = nullptr;
    AudioDriverProbe probe = nullptr;
    AudioDriverClose close = nullptr;
    AudioDriverChannelPairs channelPairs = nullptr;
    SInt32 defaultPair = 0;
    UInt8 flags = 0;                // bit 0: started with the others
    void* argument = nullptr;       // null while the driver is closed
    AudioDriverMidiSend midiSend = nullptr;
    AudioDriverStart start = nullptr;
    AudioDriverSetSpeed setSpeed = nullptr;
    AudioDriver* next = nullptr;
};

extern AudioDriver* gAudioDriverList;
extern SInt16 gAudioDriverId;

AudioDriver* FindAudioDriverById(SInt16 id);
SInt32 GetAudioDriverChannelPairs(AudioDriver* driver);
void ShutdownAudioDrivers();
OSErr StartAudioDrivers();

// The Audio Setup dialog: chooses the audio driver and its channel pair. Until it exists it
// only counts its runs.
void RunAudioSetupDialog(HWND owner);
extern UInt32 gAudioSetupDialogRuns;

// The table of the drivers the program knows (ASIO, then PortAudio); start-up probes each and
// links those that answer into gAudioDriverList. Empty entries are skipped.
constexpr int kAudioDriverTableSize = 2;
extern AudioDriver* gAudioDriverTable[kAudioDriverTableSize];
// A probe's answer for a driver that is usable but not working as set up.
constexpr OSErr kAudioDriverUsableOnly = -23456;
// The saved driver settings handed to each probe (null when none were saved).
extern const void* gSavedAudioDriverSettings;
// The saved channel-pair index, the current output kind and the engine's driver id.
extern SInt32 gAudioChannelPairIndex;
extern SInt16 gAudioOutputKind;
extern SInt16 gEngineDriverId;
