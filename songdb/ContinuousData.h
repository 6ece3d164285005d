#pragma once
// Options > Continuous Data... and Pitch Bend...: the controller, aftertouch or pitch-bend data
// inside the time selection of the edit tracks set to one value, moved by an amount, scaled by a
// percentage, or replaced by a ramp from one value to another (with Alt held, an oscillation whose
// depth follows the ramp). One undoable edit each.

#include <vector>

#include "platform/toolbox/MacTypes.h"

enum : UInt8 { kContinuousController = 0, kContinuousAftertouch = 1, kContinuousPitchBend = 2 };
enum : UInt8 { kContinuousSet = 0, kContinuousAdd = 1, kContinuousPercent = 2, kContinuousRamp = 3 };

struct ContinuousSettings {
    SInt32 bendRange = 200;  // cents either way (the track's pitch-bend range x 100)
    SInt32 add = 0;
    float from = 64, to = 64, set = 64;
    float percent = 100;
    bool oscillate = false;
};

// The change of one track's packed event body (without its end marker) over start..end: the
// events of the type (and controller) are changed in place (add, percent) or replaced (set, ramp)
// on `channel`, the value in force at the end put back there. True when the body changed.
bool ChangeContinuousBody(std::vector<UInt8>* body, UInt8 type, UInt8 controller, UInt8 mode, UInt8 channel,
                          SInt32 start, SInt32 end, const ContinuousSettings& settings);

// A value in cents as pitch-bend bytes for a range of `range` cents.
UInt16 CentsToBend(SInt32 cents, SInt32 range);

// The dialogs (from the Options menu); the change is applied on OK.
void RunContinuousDataDialog();
void RunPitchBendDialog(int focus);
