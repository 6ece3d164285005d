#pragma once
// The failure signal of the notation code. A routine that meets a memory, resource or file error
// does not hand a code back through its callers: it raises the failure, a signed 16-bit result
// code thrown as FrameworkFailure, and the command runner that started the work catches it,
// undoes the command and reports the code (code 1 is silent, code 100 the notation code's own
// memory failure). The code is also kept in gLastFailureCode, which runners clear before a
// command and read afterwards.

#include "notation/framework/FrameworkFailure.h"
#include "platform/toolbox/MacTypes.h"

// The notation code's own memory failure.
constexpr SInt16 kScoreMemoryFailure = 100;

// The code of the last failure raised (0 when none since a runner cleared it).
extern SInt16 gLastFailureCode;

// Returns when the low 16 bits of the code are 0; otherwise keeps them in gLastFailureCode and
// throws them. Does not return then.
void Failure(SInt32 code);
// Failure(code) for a non-zero code.
void FailOSErr(SInt32 code);
// Failure(-108) when the Memory Manager reports an error.
void FailMemError();
// Failure(ResError()) when the Resource Manager reports an error.
void FailResError();
// FailOSErr(-109) for a null pointer or handle.
void FailNIL(const void* pointer);
// For a resource handle that did not load: Failure(ResError()), or -192 when that is 0.
void FailNILRes(const void* handle);
