#pragma once
// What the notation editor knows of the system it runs on: the environment flags taken once at
// start-up, and the notation module's version.

#include "platform/toolbox/MacTypes.h"

// Environment flags: bits 0, 1, 2 and 7 always; bit 3 an event manager, bit 4 aliases, bit 5
// the edition manager, bit 6 help. This system has aliases (symbolic links) and none of the
// others.
constexpr UInt8 kEnvironmentEventManager = 0x08;
constexpr UInt8 kEnvironmentAliases = 0x10;
constexpr UInt8 kEnvironmentEditionManager = 0x20;
constexpr UInt8 kEnvironmentHelp = 0x40;
extern UInt8 gEnvironmentFlags;
extern UInt16 gSystemVersion;   // BCD, 0x0900 for 9.0
extern SInt16 gScriptCount;     // installed script systems (1)

// Sets the flags, the system version and the script count.
void CheckNotationEnvironment();

// The module version (major and minor byte; 2.0 when the 'vers' 1 resource is absent), its
// release stage byte, and whether it was made for a Japanese system (region code 14).
extern UInt16 gModuleVersion;
extern UInt8 gModuleStage;
extern bool gJapaneseSystem;
void ReadModuleVersion();

// The fonts that the notation module looks up by name when it starts (the items of 'STR#' 3300):
// the music font (3300:1), the grey music face for hidden items (3300:3, else the music font),
// the fingering font (3300:4), the default text font (3300:5) and the font that missing fonts
// fall back on (3300:6).
extern SInt16 gMusicFont;
extern SInt16 gGrayMusicFont;
extern SInt16 gFingeringFont;
extern SInt16 gTextFont;
extern SInt16 gFallbackFont;
