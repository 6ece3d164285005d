#pragma once
// The least of the drawing utilities that the song's edits need: the display flag byte (bit 6:
// nothing redraws) and the display option byte (bit 6: linked copies take colours from a hue
// wheel). The drawing utilities proper replace this file.

#include "platform/toolbox/MacTypes.h"

extern UInt8 gDisplayFlagByte;
extern UInt8 gDisplayOptionByte;
constexpr UInt8 kDisplayNoRedraw = 0x40;
constexpr UInt8 kDisplayColour = 0x80;  // colour drawing on
