#pragma once
// The Keyboard window's settings that last from one run of the program to the next: the
// keyboard's MIDI channel, velocity, random spread and velocity type, the computer keyboard's
// switch and the sections the arranger offers buttons for. They are 'BMID' 23 "Keyboard" of the
// preferences fork, written whenever one of them changes (so that a program that is killed
// keeps them). The octave is not among them: each arpeggiator keeps its own, with the song.

#include <vector>

#include "platform/toolbox/MacTypes.h"

constexpr ResID kKeyboardSettingsResource = 23;

struct KeyboardSettings {
    UInt8 channel = 0;             // 0..15
    UInt8 velocity = 100;          // 1..127
    UInt8 randomness = 0;          // 0..64
    UInt8 velocityType = 0;        // 0 "Range Velocity", 1 "Fixed Velocity"
    bool computerKeyboard = false;
    UInt16 sections = 0x00FF;      // bit k: section k + 1 has a button (at most eight)
    bool operator==(const KeyboardSettings&) const = default;
};

// The record's bytes (big-endian), and back. A record of an unknown version or too short is not
// taken (false, `out` unchanged); every field of one that is taken is brought into its range.
std::vector<UInt8> EncodeKeyboardSettings(const KeyboardSettings& settings);
bool DecodeKeyboardSettings(const UInt8* bytes, size_t size, KeyboardSettings* out);
// The sections mask kept to the twelve sections and to the first eight of those chosen.
UInt16 LimitAccompanimentSections(UInt16 sections);

// The record of the preferences fork (false when there is none that can be taken), and writing
// it there.
bool ReadKeyboardSettings(KeyboardSettings* out);
OSErr WriteKeyboardSettings(const KeyboardSettings& settings);
