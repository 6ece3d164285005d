// Resource wrappers and the byte-swap helpers.

#include "shell/ResourceAccess.h"

#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/PStrings.h"

#include <bit>
#include <cstring>
#include <utility>

// Wraps resource calls so that the requested id is on record before the call, because byte-order
// filters look at it while a resource loads. A load that goes round the wrappers leaves the id of
// an earlier request here.
SInt16 gLastResourceId = 0;

Handle GetResourceNoted(ResType type, ResID id)
{
    gLastResourceId = id;
    return GetResource(type, id);
}

Handle Get1ResourceNoted(ResType type, ResID id)
{
    gLastResourceId = id;
    return Get1Resource(type, id);
}

void AddResourceNoted(Handle handle, ResType type, ResID id, ConstStr255Param name)
{
    gLastResourceId = id;
    AddResource(handle, type, id, name);
}

StringPtr GetResourceName(Handle handle)
{
    ResID id = 0;
    ResType type = 0;
    // Emptied first, so a lookup that fills in nothing yields an empty name. The next user of the
    // scratch string overwrites the result.
    gScratchString[0] = 0;
    GetResInfo(handle, &id, &type, gScratchString);
    return gScratchString;
}

Handle ReadBMIDResource(Handle* out, ResID id)
{
    Handle h = GetResourceNoted(FourCharCode("BMID"), id);
    if (h) {
        // Once detached, the data cannot be read in again from the file, so it must not be purged.
        HNoPurge(h);
        DetachResource(h);
    }
    if (out)
        *out = h;
    return h;
}

void ReverseBitOrder(UInt8* byte) { *byte = ReverseBits(*byte); }

float SwapFloatBytes(float value) { return std::bit_cast<float>(Swap32(std::bit_cast<UInt32>(value))); }

UInt16 SwapWordInPlace(void* address)
{
    // Read before the swap, which changes the bytes in place.
    const UInt16 old = GetHost<UInt16>(address);
    Swap16At(address, 0);
    return old;
}

UInt32 SwapLongInPlace(void* address)
{
    const UInt32 old = GetHost<UInt32>(address);
    Swap32At(address, 0);
    return old;
}
