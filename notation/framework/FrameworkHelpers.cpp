/*
 * Reads the keyboard, looks up fonts and wraps Toolbox memory and resource calls. The three Temp
 * functions share one flag through UseTempMemory: each turns it on, makes its call and puts the
 * earlier setting back, so they can run inside a caller that has already set it.
 */
#include "notation/framework/FrameworkHelpers.h"

#include "notation/framework/NotationAlerts.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacResources.h"

#include <cctype>
#include <cstring>

namespace {

constexpr UInt8 kCommandKeyCode = 0x37, kPeriodKeyCode = 0x2F;
bool gTempMemory = false;

bool SameNameIgnoringCase(ConstStr255Param a, ConstStr255Param b)
{
    if (a[0] != b[0])
        return false;
    for (int i = 1; i <= a[0]; ++i)
        if (std::tolower(a[i]) != std::tolower(b[i]))
            return false;
    return true;
}

}  // namespace

bool TestKeyMapBit(UInt8 keyCode)
{
    KeyMap keys;
    GetKeys(keys);
    // Code 0x37 (55) is byte 6, bit 7; the mask keeps codes above 127 inside the 16-byte map.
    return (keys[(keyCode / 8) & 15] >> (keyCode % 8)) & 1;
}

bool IsCommandPeriod()
{
    KeyMap keys;
    GetKeys(keys);
    // The two keys lie in bytes 5 and 6: those two bytes hold nothing else, and neither do the
    // bytes beside them in the same word.
    UInt8 wanted[16] = {};
    // Command sets bit 7 of byte 6 and the period key bit 7 of byte 5; the comparison below covers
    // bytes 4 to 7.
    wanted[kCommandKeyCode / 8] |= static_cast<UInt8>(1 << (kCommandKeyCode % 8));
    wanted[kPeriodKeyCode / 8] |= static_cast<UInt8>(1 << (kPeriodKeyCode % 8));
    return GetBE32(&keys[4]) == GetBE32(&wanted[4]);
}

SInt16 FontNumberFromName(ConstStr255Param name)
{
    short number = 0;
    GetFNum(name, &number);
    // Zero is ambiguous, so the name is compared with that of font 0 before it is accepted.
    if (number != 0)
        return number;
    Str255 system;
    GetFontName(0, system);
    return SameNameIgnoringCase(name, system) ? SInt16{0} : SInt16{-1};
}

void ShowScoreErrorAlert(SInt16 code) { ShowErrorCode(code, kScoreErrorAlert, 2); }

bool UseTempMemory(bool on)
{
    const bool before = gTempMemory;
    gTempMemory = on;
    return before;
}

Handle NewHandleTemp(Size size)
{
    const bool before = UseTempMemory(true);
    Handle h = NewHandle(size);
    UseTempMemory(before);
    return h;
}

OSErr SetHandleSizeTemp(Handle handle, Size size)
{
    const bool before = UseTempMemory(true);
    SetHandleSize(handle, size);
    // Read before anything else can replace the result of the resize.
    const OSErr err = MemError();
    UseTempMemory(before);
    return err;
}

Handle GetResourceTemp(ResType type, ResID id)
{
    const bool before = UseTempMemory(true);
    Handle h = GetResource(type, id);
    UseTempMemory(before);
    return h;
}

void DisposeAndClearHandle(Handle* handle)
{
    DisposeHandle(*handle);
    *handle = nullptr;
}

void ReleaseAndClearResource(Handle* resource)
{
    // The system's file is number 0 (and the program's own fork the first above it).
    if (*resource && HomeResFile(*resource) > 1)
        ReleaseResource(*resource);
    *resource = nullptr;
}

Handle GetDetachedPattern(ResID id)
{
    Handle pattern = GetResource(FourCharCode("PAT "), id);
    if (pattern)
        DetachResource(pattern);
    return pattern;
}

void CopyLengthString(ConstStr255Param source, Str255 destination)
{
    // The length byte excludes itself, hence the extra one: at most 256 bytes, which a Str255
    // holds. The two strings may overlap.
    std::memmove(destination, source, static_cast<size_t>(source[0]) + 1);
}
