/*
 * Keeps the linked list of drivers and walks it to find, start or close them, testing each
 * optional callback for null before calling it.
 */
#include "audio/driver_services.h"

AudioDriver* gAudioDriverList = nullptr;
SInt16 gAudioDriverId = 0;
AudioDriver* gAudioDriverTable[kAudioDriverTableSize] = {nullptr, nullptr};
const void* gSavedAudioDriverSettings = nullptr;
SInt32 gAudioChannelPairIndex = 0;
SInt16 gAudioOutputKind = 0;
SInt16 gEngineDriverId = 0;
UInt32 gAudioSetupDialogRuns = 0;

AudioDriver* FindAudioDriverById(SInt16 id)
{
    for (AudioDriver* d = gAudioDriverList; d; d = d->next)
        if (d->id == id) return d;
    return nullptr;
}

SInt32 GetAudioDriverChannelPairs(AudioDriver* driver)
{
    return driver && driver->channelPairs ? driver->channelPairs(driver) : 0;
}

void ShutdownAudioDrivers()
{
    // The walk reads d->next after close returns, so a close callback must leave its own record
    // valid and linked.
    for (AudioDriver* d = gAudioDriverList; d; d = d->next)
        if (d->close) d->close(d);
}

OSErr StartAudioDrivers()
{
    // A closed driver (null argument) is passed over, and what start returns does not reach the
    // caller.
    for (AudioDriver* d = gAudioDriverList; d; d = d->next)
        if (d->argument && (d->flags & 1) && d->start) d->start(d);
    return 0;
}

void RunAudioSetupDialog(HWND)
{
    // No audio driver works on this system, so there is nothing to choose.
    ++gAudioSetupDialogRuns;
}
