#pragma once
// The least of the MIDI setup, metronome and sync settings that the Setup record ('BMID' 128)
// carries. Their meanings belong to the MIDI setup, the metronome and the sync code; here each
// is kept under the place it has in the record. The MIDI setup proper replaces this file.

#include "platform/toolbox/MacTypes.h"

// The fixed point scale of the tick period (the factor at 392 is stored at 384 times this).
constexpr UInt32 kTickPeriodScale = 65536;

struct SetupSettings {
    UInt8 values0[3] = {0, 0, 0};      // 0..2
    UInt8 bits3 = 0;                   // 3: bits 1 and 5
    UInt8 value4 = 0;                  // 4
    UInt8 flagByte = 0;                // bits 4, 5, 6 travel in byte 5 as bits 3, 2, 1
    UInt8 values6[5] = {0, 0, 0, 0, 0};
    UInt8 values11[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    UInt8 value21 = 0;
    UInt16 value22 = 0;                // BE
    UInt8 bits24 = 0;                  // bits 1 and 5
    UInt8 bits25 = 0;                  // bits 1 to 4
    UInt8 values26[3] = {0, 0, 0};
    UInt8 value30 = 0;                 // (31 is the default output kind)
    UInt32 value32 = 0;                // machine order
    UInt8 midiChannel = 0;             // stored + 1 at 36
    UInt16 values38[4] = {0, 0, 0, 0}; // BE
    UInt8 values46[2] = {0, 0};
    UInt16 value48 = 0;                // BE
    SInt16 widened50[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // stored as eight s32 BE
    UInt32 transportFlags = 0;         // 82: bit 5 program changes not sent in MIDI thru
    UInt16 value86 = 0;                // BE
    UInt8 clickFontName[32] = {0};     // 88: length-prefixed, at most 31 characters
    UInt32 value120 = 0;               // BE
    UInt8 setupText[256] = {0};        // 124: length-prefixed
    UInt16 timing388 = 0;              // BE
    UInt16 timing390 = 0;              // BE
    float timingFactor = 1.0f;         // 392, BE; 384 holds it times kTickPeriodScale
    UInt8 values396[2] = {0, 0};
    UInt16 tempoSetting = 1200;        // 398 (and its 32-bit word at 402)
    UInt16 value406 = 0;
    UInt8 value413 = 0;
    UInt8 pluginMenuChecks[16] = {0};  // 414
    float value430 = 0.0f;
    float value434 = 0.0f;
    // Read from a stored record only; a record written takes them from the live settings (the
    // default output kind, the scaled tempo and the conductor's meter).
    UInt8 defaultOutputKind = 22;      // 31
    UInt16 scaledTempo = 0;            // 400
    UInt16 ticksPerBeat = 0;           // 408
    UInt8 beatsPerBar = 0;             // 410
};
extern SetupSettings gSetupSettings;

// Start-up's port reassignment for a MIDI device port that is missing: replaces the id in place
// with the id of the port chosen for it and gives true, or leaves it and gives false. No port is
// chosen for another yet.
bool ReassignMissingPortId(UInt16* id);
