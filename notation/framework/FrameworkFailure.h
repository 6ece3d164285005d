#pragma once
// The failure of the notation editor's code: a signed 16-bit result code thrown from where an
// operation cannot go on up to the command layer, which undoes the running task and reports the
// code. Loops over collections and the closing of directors catch it as well, restore their
// guards and answer a refusal or a null result. Code 1 is the cancel code, never reported.

#include "platform/toolbox/MacTypes.h"

struct FrameworkFailure {
    SInt16 code;
};

constexpr SInt16 kCancelFailure = 1;
