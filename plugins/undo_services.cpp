/*
 * Routing is neither taken nor applied: taking yields a null handle and applying ignores its
 * argument, while the mixer requests only bump counters. The Effects window's rectangle is the one
 * value stored.
 */
#include "plugins/undo_services.h"

#include <cstring>

#include "platform/toolbox/MacMemory.h"

SInt16 gEffectsWindowBounds[4] = {60, 60, 400, 640};

Handle TakePluginOutputRouting()
{
    return nullptr;
}

void ApplyPluginOutputRouting(Handle routing)
{
    (void)routing;
}

void RefreshPluginOutputRouting() {}

void PlaceEffectsWindow(const SInt16 bounds[4])
{
    // The size is that of the global array, since bounds is only a pointer here; the caller must
    // supply all four values.
    std::memcpy(gEffectsWindowBounds, bounds, sizeof gEffectsWindowBounds);
}

UInt32 gMixerPluginRefreshes = 0;
UInt32 gMixerInvalidations = 0;

UInt32 gChannelReregistrations = 0;
UInt32 gMixerHeightFits = 0;
void ReregisterChannelOutputs(UInt32) { ++gChannelReregistrations; }
void FitMixerWindowHeight() { ++gMixerHeightFits; }
void RefreshMixerPluginInstances() { ++gMixerPluginRefreshes; }
void InvalidateMixerWindow() { ++gMixerInvalidations; }
