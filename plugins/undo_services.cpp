#include "plugins/undo_services.h"

#include <cstring>

#include "platform/toolbox/MacMemory.h"

SInt16 gEffectsWindowBounds[4] = {60, 60, 400, 640};
UInt32 gPluginTableRebuilds = 0;

static Handle CopyOf(Handle h)
{
    if (!h) return nullptr;
    Handle copy = h;
    return HandToHand(&copy) == noErr ? copy : nullptr;
}

Handle MakePluginChainStash(Handle chain)
{
    return CopyOf(chain);
}

Handle RebuildChainFromStash(Handle stash)
{
    return CopyOf(stash);
}

void ReleasePluginStash(Handle stash)
{
    DisposeHandle(stash);
}

Handle DuplicatePluginChain(Handle chain)
{
    return CopyOf(chain);
}

Handle TakePluginOutputRouting()
{
    return nullptr;
}

void ApplyPluginOutputRouting(Handle routing)
{
    (void)routing;
}

void RebuildPluginTable()
{
    ++gPluginTableRebuilds;
}

void RefreshPluginOutputRouting() {}

void PlaceEffectsWindow(const SInt16 bounds[4])
{
    std::memcpy(gEffectsWindowBounds, bounds, sizeof gEffectsWindowBounds);
}

UInt32 gEffectsInvalidations = 0;
UInt32 gMixerPluginRefreshes = 0;
UInt32 gMixerInvalidations = 0;
void InvalidateEffectsWindow() { ++gEffectsInvalidations; }

UInt32 gChannelReregistrations = 0;
UInt32 gMixerHeightFits = 0;
void ReregisterChannelOutputs(UInt32) { ++gChannelReregistrations; }
void FitMixerWindowHeight() { ++gMixerHeightFits; }
void RefreshMixerPluginInstances() { ++gMixerPluginRefreshes; }
void InvalidateMixerWindow() { ++gMixerInvalidations; }
