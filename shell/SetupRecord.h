#pragma once
// The Setup record ('BMID' 128 "Setup" in the preferences fork, kSetupRecordSize bytes): the
// settings of the MIDI setup, the metronome, sync and the transport that are kept from one run
// to the next, and the list font.
//
// A field the program gives a meaning takes the name of what it holds. The others carry values
// of settings that are not built yet; they are named `kept` with their offset, as in the song's
// records, and travel unchanged from the stored record to the one written back. Offsets are in
// the comments; BE marks a big-endian field, the others are in the machine's order.

#include "platform/toolbox/MacTypes.h"

constexpr Size kSetupRecordSize = 438;

// The fixed point scale of the tick period (the factor at 392 is stored at 384 times this).
constexpr UInt32 kTickPeriodScale = 65536;

struct SetupSettings {
    UInt8 kept0[3] = {0, 0, 0};           // 0..2: MIDI setup values
    UInt8 keptBits3 = 0;                  // 3: bits 1 and 5, copies of two MIDI setup bits
    UInt8 kept4 = 0;                      // 4: a MIDI setup value
    UInt8 setupFlags = 0;                 // bits 4, 5, 6 travel in byte 5 as bits 3, 2, 1
    UInt8 kept6[5] = {0, 0, 0, 0, 0};     // 6..10: MIDI setup values
    UInt8 kept11[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // 11..20: MIDI setup values
    UInt8 kept21 = 0;                     // 21
    UInt16 kept22 = 0;                    // 22, BE
    UInt8 keptBits24 = 0;                 // 24: bits 1 and 5
    UInt8 keptBits25 = 0;                 // 25: bits 1 to 4
    UInt8 kept26[3] = {0, 0, 0};          // 26..28
    UInt8 kept30 = 0;                     // 30 (31 is the default output kind)
    UInt32 kept32 = 0;                    // 32
    UInt8 midiChannel = 0;                // 36: stored + 1
    UInt16 kept38[4] = {0, 0, 0, 0};      // 38..45, BE
    UInt8 kept46[2] = {0, 0};             // 46, 47
    UInt16 kept48 = 0;                    // 48, BE
    SInt16 widened50[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // 50: 16-bit settings stored as eight s32 BE
    UInt32 transportOptions = 0;          // 82: the transport option word (kTransportNoThruPrograms);
                                          // its first two bytes are stored bit-reversed
    UInt16 listFontSize = 0;              // 86, BE: the list font's size in points + 2
    UInt8 listFontName[32] = {0};         // 88: the list font's name, length-prefixed, at most 31
    UInt32 kept120 = 0;                   // 120, BE
    UInt8 setupText[256] = {0};           // 124: length-prefixed
    UInt16 timingValues[2] = {0, 0};      // 388, 390, BE
    float timingFactor = 1.0f;            // 392, BE; 384 holds it times kTickPeriodScale
    UInt8 kept396[2] = {0, 0};            // 396, 397
    UInt16 tempoSetting = 1200;           // 398 (and its 32-bit word at 402)
    UInt16 kept406 = 0;                   // 406
    UInt8 kept413 = 0;                    // 413
    UInt8 pluginMenuChecks[16] = {0};     // 414: the plug-in button menu's check bits
    float kept430 = 0.0f;                 // 430
    float kept434 = 0.0f;                 // 434
    // Read from a stored record only; a record written takes them from the live settings (the
    // default output kind, the scaled tempo and the conductor's meter).
    UInt8 defaultOutputKind = 22;         // 31
    UInt16 scaledTempo = 0;               // 400
    UInt16 ticksPerBeat = 0;              // 408
    UInt8 beatsPerBar = 0;                // 410
};
extern SetupSettings gSetupSettings;

// Bits of SetupSettings::transportOptions.
constexpr UInt32 kTransportNoThruPrograms = 0x20;  // program changes are not sent in MIDI thru

// The record in its stored form. Encoding fills every field from the settings (and the live
// default output kind, scaled tempo and meter) and leaves the bytes that are kept from the
// stored record (29, 37, 380, 411, 412) as they were; byte 23 is the low byte of the big-endian
// word at 22. Decoding reads only the fields that lie within `size`; the others keep their
// values in `out`. The record is converted here and by no resource filter.
void EncodeSetupRecord(const SetupSettings& settings, UInt8* record);
void DecodeSetupRecord(const UInt8* record, Size size, SetupSettings* out);
