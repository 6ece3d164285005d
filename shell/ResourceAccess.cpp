// Resource wrappers and the byte-swap helpers.

#include "shell/ResourceAccess.h"

#include "platform/toolbox/MacMemory.h"
#include "shell/PStrings.h"

#include <cstring>
#include <utility>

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
    gScratchString[0] = 0;
    GetResInfo(handle, &id, &type, gScratchString);
    return gScratchString;
}

Handle ReadBMIDResource(Handle* out, ResID id)
{
    Handle h = GetResourceNoted(FourCharCode("BMID"), id);
    if (h) {
        HNoPurge(h);
        DetachResource(h);
    }
    if (out)
        *out = h;
    return h;
}

void ReverseBitOrder(UInt8* byte)
{
    UInt8 v = *byte;
    UInt8 r = 0;
    for (int i = 0; i < 8; ++i)
        if (v & (1u << i))
            r = static_cast<UInt8>(r | (0x80u >> i));
    *byte = r;
}

float SwapFloatBytes(float value)
{
    UInt8 b[4];
    std::memcpy(b, &value, 4);
    std::swap(b[0], b[3]);
    std::swap(b[1], b[2]);
    float out;
    std::memcpy(&out, b, 4);
    return out;
}

UInt16 SwapWordInPlace(void* address)
{
    UInt8* p = static_cast<UInt8*>(address);
    UInt16 old;
    std::memcpy(&old, p, 2);
    std::swap(p[0], p[1]);
    return old;
}

UInt32 SwapLongInPlace(void* address)
{
    UInt8* p = static_cast<UInt8*>(address);
    UInt32 old;
    std::memcpy(&old, p, 4);
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
    return old;
}
