/*
 * Finds the next used section, wrapping round the table.
 */
#include "songdb/sections_services.h"

#include "songdb/SongModel.h"

SectionPlayList gSectionPlayList;

SInt32 NextPlayListSection(SInt32 index)
{
    const SInt32 n = static_cast<SInt32>(gSectionTable.size());
    // With 4 slots, index 3 tries 0, 1 and 2, never itself.
    for (SInt32 step = 1; step < n; ++step) {
        const SInt32 i = (index + step) % n;
        if (gSectionTable[static_cast<size_t>(i)]) return i;
    }
    return -1;
}
