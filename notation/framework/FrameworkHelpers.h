#pragma once
// Small helpers the notation framework's views share: the key map, the font number of a name,
// the framework's error alert, and handles and resources that are disposed or released and
// cleared in one step.

#include "notation/framework/CObject.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

// ---- Keyboard
// Whether the key of that Mac key code is down in the key map.
bool TestKeyMapBit(UInt8 keyCode);
// Whether the Command key (Ctrl) and '.' are down, and no other key of the words that hold them.
bool IsCommandPeriod();

// ---- Fonts
// The font number of a name: -1 when the lookup gives 0 for a name that is not the system
// font's (the text layer here gives every name a number, and draws a name it lacks in a face
// it has).
SInt16 FontNumberFromName(ConstStr255Param name);

// ---- Alerts
// "Couldn't complete the last command because ^0." with "Result Code = ^1": the code's message
// and the code.
void ShowScoreErrorAlert(SInt16 code);

// ---- Memory and resources
// Allocation in temporary memory on or off (this system has one heap, so it changes where
// nothing is taken from); gives the previous setting.
bool UseTempMemory(bool on);
Handle NewHandleTemp(Size size);
OSErr SetHandleSizeTemp(Handle handle, Size size);
Handle GetResourceTemp(ResType type, ResID id);
void DisposeAndClearHandle(Handle* handle);
template <typename T>
void DisposeAndClearObject(T** object)
{
    if (*object)
        (*object)->Dispose();
    *object = nullptr;
}
// A resource of a file other than the system's is released; the handle is cleared either way.
void ReleaseAndClearResource(Handle* resource);
// The pattern resource of that id, detached from its file (the caller owns it); none when missing.
Handle GetDetachedPattern(ResID id);
// The length byte and the characters.
void CopyLengthString(ConstStr255Param source, Str255 destination);
