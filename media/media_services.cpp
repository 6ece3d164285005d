/*
 * Reads and writes handles kept in eight-byte slots inside larger blocks, and uses that access to
 * take a channel's audio state apart. Disposal first detaches the overview work, then frees what
 * each slot holds and clears the slot, and frees the block last. The remaining functions work on
 * shared song state: the header's saved audio-file table and the current track's rate.
 */
#include "media/media_services.h"

#include <cstring>

#include "media/Overviews.h"
#include "platform/toolbox/MacMemory.h"
#include "plugins/PluginChains.h"
#include "songdb/SongModel.h"

Handle gAudioFiles = nullptr;
UInt32 gAudioFileCount = 0;

Handle GetBlockSlot(Handle block, Size offset)
{
    if (!block || GetHandleSize(block) < offset + 8) return nullptr;
    Handle h;
    std::memcpy(&h, *block + offset, sizeof h);
    return h;
}

void SetBlockSlot(Handle block, Size offset, Handle value)
{
    if (!block || GetHandleSize(block) < offset + 8) return;
    // All eight bytes are cleared first, so no old bytes remain where a handle is only four bytes
    // wide.
    std::memset(*block + offset, 0, 8);
    std::memcpy(*block + offset, &value, sizeof value);
}

void DisposeChannelAudioState(Handle state)
{
    if (!state) return;
    // A smaller block lacks the full set of slots, so it is freed without looking into them.
    if (GetHandleSize(state) >= kChannelAudioStateSize) {
        // The overview is a chain of blocks, and no computation may store into this block later.
        ForgetOverviewJobs(state);
        Handle overview = GetBlockSlot(state, kAudioStateOverview);
        DisposeOverviewChain(&overview);
        SetBlockSlot(state, kAudioStateOverview, nullptr);
        for (int slot : {kAudioStateOverviewAlias, kAudioStateRegions, kAudioStatePluginChain,
                         kAudioStateAutomation}) {
            // A stashed chain lets go of the plug-ins it kept alive.
            if (Handle h = GetBlockSlot(state, slot); slot == kAudioStatePluginChain && IsChainSnapshot(h))
                ReleasePluginStash(h);
            else
                DisposeHandle(h);
            SetBlockSlot(state, slot, nullptr);
        }
    }
    DisposeHandle(state);
}

void DisposeAudioFileSlot()
{
    gSongHeader.audioFiles.clear();
}

float CurrentTrackAudioRate()
{
    Handle a = gCurrentTrack ? gCurrentTrack->audio.get() : nullptr;
    if (!a || GetHandleSize(a) < kChannelAudioStateSize) return 0;
    float rate;
    std::memcpy(&rate, *a + kAudioStateRate, sizeof rate);
    return rate;
}
