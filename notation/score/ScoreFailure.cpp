/*
 * Turns error results into a thrown FrameworkFailure: the Fail helpers test an error source and
 * pass its code to Failure, which records the code before throwing it.
 */
#include "notation/score/ScoreFailure.h"

#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"

SInt16 gLastFailureCode = 0;

void Failure(SInt32 code)
{
    // A 32-bit -108 is 0xFFFFFF94; its low half 0xFF94 reads as -108 again.
    const auto low = static_cast<SInt16>(static_cast<UInt16>(code & 0xFFFF));
    if (low == 0)
        return;
    gLastFailureCode = low;
    throw FrameworkFailure{low};
}

void FailOSErr(SInt32 code)
{
    if (code != 0)
        Failure(code);
}

void FailMemError()
{
    if (MemError() != noErr)
        Failure(memFullErr);
}

void FailResError()
{
    if (OSErr err = ResError(); err != noErr)
        Failure(err);
}

void FailNIL(const void* pointer)
{
    if (!pointer)
        FailOSErr(nilHandleErr);
}

void FailNILRes(const void* handle)
{
    if (handle)
        return;
    OSErr err = ResError();
    Failure(err != noErr ? err : resNotFound);
}
