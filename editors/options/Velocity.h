#pragma once
// Three operations on the values of the selected events of every selected track: Velocity sets,
// adds, scales or ramps note velocities and marks notes as fixed or random-velocity notes (dialog
// 511); Limit clamps velocities, aftertouch or controller values into a range (dialog 142); Thin
// Data removes continuous data that lies too close to the last event kept, in time or in value
// (dialog 527). Each is one undoable edit.

#include "platform/toolbox/MacTypes.h"

// Bit 7 of a note's attack velocity: the note plays with a random velocity.
constexpr UInt8 kRandomVelocityMark = 0x80;

struct VelocitySettings {
    UInt8 flags = 0;  // the mode in bits 0-2, kVelocityChangeMark ...
    UInt8 setTo = 64;
    SInt16 add = 0;
    float scalePercent = 100.0f;
    UInt8 rampFrom = 64, rampTo = 64;
    UInt16 rampFromPercent = 75, rampToPercent = 125;
};
enum : UInt8 { kVelocitySet = 0, kVelocityAdd = 1, kVelocityScale = 2, kVelocityRamp = 3, kVelocityRampPercent = 4 };
constexpr UInt8 kVelocityModeMask = 0x07, kVelocityChangeMark = 0x10, kVelocityMarkRandom = 0x20,
                kVelocityRelease = 0x40;

struct LimitSettings {
    UInt8 mode = 0;  // kLimitVelocities ...
    UInt8 low = 0, high = 127;
    bool onlyController = false;
    UInt8 controller = 7;
};
enum : UInt8 { kLimitVelocities = 0, kLimitReleaseVelocities = 1, kLimitAftertouch = 2, kLimitControllers = 3 };

struct ThinSettings {
    UInt8 kinds = 0x0F;  // kThinPitchBend ... and the ways kThinByValue, kThinByTime
    UInt8 valueThreshold = 10;
    UInt8 timeThreshold = 10;  // clocks
    bool onlyController = false;
    UInt8 controller = 7;
};
constexpr UInt8 kThinPitchBend = 0x01, kThinAftertouch = 0x02, kThinPolyAftertouch = 0x04, kThinControllers = 0x08,
                kThinByValue = 0x10, kThinByTime = 0x20;

extern VelocitySettings gVelocitySettings;
extern LimitSettings gLimitSettings;
extern ThinSettings gThinSettings;

// A value rounded to the nearest whole number, halves away from zero.
SInt64 RoundHalfAway(double value);

// The current track's events of the time selection.
void VelocityTrack(const VelocitySettings& settings);
void LimitTrack(const LimitSettings& settings);
void ThinTrack(const ThinSettings& settings);

// Every selected track, as one undoable edit each.
void ApplyVelocity(const VelocitySettings& settings);
void ApplyLimit(const LimitSettings& settings);
void ApplyThin(const ThinSettings& settings);

// A dialog's integer field held to 0..127.
#include "platform/win32/Windows.h"
UInt8 GetDlgItemMidiValue(HWND dialog, int item);

// The Options menu's commands and their dialogs (true on OK).
void VelocityCommand();
void LimitCommand();
void ThinCommand();
bool RunVelocityDialog(VelocitySettings* settings);
bool RunLimitDialog(LimitSettings* settings);
bool RunThinDialog(ThinSettings* settings);
