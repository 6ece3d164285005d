/*
 * Fills the notation module's global settings. One routine stores fixed environment values; the
 * other resets the version globals and then overwrites them from a resource if it can be read.
 */
#include "notation/framework/NotationEnvironment.h"

#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"

UInt8 gEnvironmentFlags = 0;
UInt16 gSystemVersion = 0;
SInt16 gScriptCount = 1;

UInt16 gModuleVersion = 0x0200;
UInt8 gModuleStage = 0;
bool gJapaneseSystem = false;

void CheckNotationEnvironment()
{
    gEnvironmentFlags = 0x01 | 0x02 | 0x04 | 0x80 | kEnvironmentAliases;
    gSystemVersion = 0x0900;
    gScriptCount = 1;
}

void ReadModuleVersion()
{
    gModuleVersion = 0x0200;
    gModuleStage = 0;
    gJapaneseSystem = false;
    // 'vers': major (BCD), minor, stage, non-release, s16 region code, then the texts.
    Handle vers = GetResource(FourCharCode("vers"), 1);
    // Six bytes are the least that holds the region code, read at offsets 4 and 5. A shorter or
    // absent resource leaves the defaults set above.
    if (!vers || GetHandleSize(vers) < 6)
        return;
    const auto* bytes = reinterpret_cast<const UInt8*>(*vers);
    gModuleVersion = GetBE16(bytes);
    gModuleStage = bytes[2];
    gJapaneseSystem = GetBE16(bytes + 4) == 14;
}

SInt16 gMusicFont = 0;
SInt16 gGrayMusicFont = 0;
SInt16 gFingeringFont = 0;
SInt16 gTextFont = 0;
SInt16 gFallbackFont = 0;
