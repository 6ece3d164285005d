#pragma once
// The least of the Sections window's advance settings that the transport's section chain reads:
// its play list's mode, option byte and gap, and the section that follows another in it. The
// window's advance buttons and Section Timing Options replace this file.

#include "platform/toolbox/MacTypes.h"

struct SectionPlayList {
    UInt8 mode = 0;          // 0 no chain, 1 on while later, 2 one more section, 3 round
    UInt8 options = 0;       // kPlayListGoesRound
    UInt16 gapSeconds = 0;   // seconds between two sections
};
constexpr UInt8 kPlayListGoesRound = 0x02;  // mode 1 goes round to the first section
extern SectionPlayList gSectionPlayList;

// The index of the first used section slot after `index`, going round to the first; -1 when
// the song has no other section.
SInt32 NextPlayListSection(SInt32 index);
