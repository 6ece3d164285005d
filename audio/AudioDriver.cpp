/*
 * Keeps the table of known device drivers and the linked list of those that initialised, and
 * passes engine-wide requests on to the listed ones. ProbeAudioDrivers fills the list from the
 * table, and the start, stop, speed and shutdown walks reach only what is listed. While
 * gOfflineDriver is set, it answers for the device drivers in both lookups.
 */
#include "audio/AudioDriver.h"

#include "audio/PortAudioDriver.h"

AudioDriver* gAudioDriverList = nullptr;
UInt32 gAudioDriverId = 0;
SInt16 gAudioOutputKind = 0;
SInt32 gAudioChannelPairIndex = 0;
char gAudioDriverErrorText[256] = {};

// The ASIO slot is empty until an ASIO driver exists; PortAudio is the second entry.
AudioDriver* gAudioDriverTable[kAudioDriverTableSize] = {nullptr, &gPortAudioDriver};

AudioDriver* gOfflineDriver = nullptr;

AudioDriver* FindAudioDriverById(UInt32 id)
{
    // While a render runs, every output of a device driver goes to the render.
    if (gOfflineDriver && (id == kAsioDriverId || id == kPortAudioDriverId)) return gOfflineDriver;
    for (AudioDriver* d : gAudioDriverTable)
        if (d && d->id == id) return d;
    return nullptr;
}

AudioDriver* CurrentAudioDriver()
{
    if (gOfflineDriver) return gOfflineDriver;
    for (AudioDriver* d = gAudioDriverList; d; d = d->next)
        if (d->id == gAudioDriverId) return d;
    return nullptr;
}

bool ProbeAudioDrivers()
{
    bool anyWorked = false;
    for (AudioDriver* driver : gAudioDriverTable) {
        if (!driver || !driver->Initialize) continue;
        const OSErr result = driver->Initialize(gAudioDriverErrorText);
        // A driver whose saved device did not open is still listed, so another device can be
        // chosen for it, but it does not count as having worked.
        if (result != 0 && result != kAudioDriverUsableOnly) continue;
        bool listed = false;
        for (AudioDriver* d = gAudioDriverList; d; d = d->next) listed |= d == driver;
        // Linking a record twice would make the list circular and its walks endless. New entries
        // go to the front, so the list runs against table order.
        if (!listed) {
            driver->next = gAudioDriverList;
            gAudioDriverList = driver;
        }
        anyWorked |= result == 0;
    }
    if (AudioDriver* current = FindAudioDriverById(gAudioDriverId)) {
        gAudioOutputKind = current->id;
        const SInt32 pairs = current->CountOutputPairs ? current->CountOutputPairs() : 0;
        // A saved pair 5 on a driver with 4 pairs becomes defaultPair if that is below 4,
        // otherwise 0.
        if (gAudioChannelPairIndex >= pairs) gAudioChannelPairIndex = current->defaultPair < pairs ? current->defaultPair : 0;
    }
    return anyWorked;
}

bool AnyAudioDevices()
{
    for (AudioDriver* d = gAudioDriverList; d; d = d->next)
        if (d->CountDevices && d->CountDevices() > 0) return true;
    return false;
}

OSErr StartAudioDrivers()
{
    for (AudioDriver* d = gAudioDriverList; d; d = d->next)
        if (d->masterChannel && (d->flags & kDriverHasOutputs) && d->StartStream) d->StartStream();
    return 0;
}

void StopAudioDrivers(SInt32 keepRunning)
{
    for (AudioDriver* d = gAudioDriverList; d; d = d->next)
        if (d->masterChannel && d->StopStream) d->StopStream(keepRunning);
}

// The speed is 16.16 fixed point: 163840 (2.5) gives 2 passes, and 32768 (0.5) gives 1 instead of
// 0.
SInt32 RenderPassesForSpeed(SInt32 speed1616) { return speed1616 < 65536 ? 1 : speed1616 >> 16; }

void SetAllDriversPlaybackSpeed(SInt32 speed1616)
{
    for (AudioDriver* d = gAudioDriverList; d; d = d->next)
        if (d->masterChannel && d->SetPlaybackSpeed) d->SetPlaybackSpeed(speed1616);
}

void ShutdownAudioDrivers()
{
    for (AudioDriver* d = gAudioDriverList; d; d = d->next)
        if (d->Shutdown) d->Shutdown();
}
