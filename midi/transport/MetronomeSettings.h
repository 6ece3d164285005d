#pragma once
// The metronome's click settings, the Metronome dialog (582) and the choice of the click
// routine at each start. A click is a MIDI note sent through an output port by the scheduler's
// metronome routine, or the metronome plug-in, switched on and off by the transport.

#include <atomic>

#include "platform/toolbox/MacTypes.h"

struct MetronomeClick {
    UInt8 status;    // 0x90 | channel
    UInt8 note;      // 0..127
    UInt8 duration;  // ticks
    UInt8 velocity;  // 0..127
};
struct MetronomeAccent {
    UInt8 beat;      // beat number - 1 (0..63), bit 7 set while the accent is off
    UInt8 velocity;  // 0..127
};
constexpr UInt8 kAccentOff = 0x80;
constexpr UInt8 kMetronomePluginKind = 20, kMetronomePluginPort = 254;

struct MetronomeSettings {
    UInt8 portKind = kMetronomePluginKind;
    UInt8 port = kMetronomePluginPort;
    MetronomeClick bar{0x90, 75, 40, 127};
    MetronomeClick beat{0x90, 85, 40, 40};
    MetronomeAccent accents[3] = {{kAccentOff | 0, 100}, {kAccentOff | 1, 100}, {kAccentOff | 2, 100}};
    UInt8 audioDriver = 0, audioChannel = 0;  // the metronome plug-in's audio output
};
extern MetronomeSettings gMetronome;
// The factory bar and beat clicks and click port (the accents are not a factory setting).
void ApplyMetronomeFactorySettings(MetronomeSettings* settings);

// Bit 7 on; bit 6 "Record only metronome"; bit 5 the click goes to output kind 5. The timer
// thread reads it while the user switches the metronome.
extern std::atomic<UInt8> gMetronomeFlags;
constexpr UInt8 kMetronomeOn = 0x80, kMetronomeRecordOnly = 0x40, kMetronomeInternalClick = 0x20;
bool IsMetronomeOn();
void SetMetronomeOn(bool on);

// The velocity of beat `beatInBar` (0-based): the bar or beat click's, replaced by the last
// accent that names the beat.
UInt8 MetronomeVelocity(const MetronomeSettings& settings, int beatInBar);

bool IsMetronomePluginClick();
void UpdateMetronomeOutput();
// At every start: installs the metronome routine and the click port's send routine in the clock.
void ChooseClickRoutine();

// Dialog 582; true when it ended with OK.
bool RunMetronomeDialog();
extern bool gMetronomeDialogOpen;

