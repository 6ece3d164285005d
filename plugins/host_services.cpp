// Least forms of the plug-in windows that are not built yet (see host_services.h).

#include "plugins/host_services.h"

#include <atomic>
#include <cstring>

#include "editors/window_services.h"
#include "midi/MidiMessages.h"
#include "songdb/SongModel.h"

void WritePluginDatabase() {}
void StopReWireHost(SInt16) {}

namespace {
constexpr UInt32 kReWireRing = 256;
ReWireEvent gReWireRing[kReWireRing];
// Both counters run on and wrap at 2^32 instead of at the ring's size, so write minus read is the
// number of waiting events even after a wrap.
std::atomic<UInt32> gReWireWrite{0};
std::atomic<UInt32> gReWireRead{0};
}  // namespace

void SendToReWirePort(MidiMessage* message, UInt8 port)
{
    if (!message) return;
    const UInt32 w = gReWireWrite.load(std::memory_order_relaxed);
    // A difference of 256 means full: writing on would overwrite the oldest event that has not
    // been taken.
    if (w - gReWireRead.load(std::memory_order_acquire) >= kReWireRing) return;
    ReWireEvent& e = gReWireRing[w % kReWireRing];
    e.data[0] = message->data[0];
    // Bytes the message does not have go out as 0: length 7 gives data[0] alone, 8 adds data[1]
    // and 9 data[2].
    e.data[1] = message->length >= 8 ? message->data[1] : 0;
    e.data[2] = message->length >= 9 ? message->data[2] : 0;
    e.port = port;
    // The release store comes after the entry is filled, so a reader that sees the new count also
    // sees its bytes.
    gReWireWrite.store(w + 1, std::memory_order_release);
}

bool TakeReWireEvent(ReWireEvent* out)
{
    const UInt32 r = gReWireRead.load(std::memory_order_relaxed);
    if (r == gReWireWrite.load(std::memory_order_acquire)) return false;
    *out = gReWireRing[r % kReWireRing];
    // The slot is given back after the copy; earlier, the writer could refill it mid-copy.
    gReWireRead.store(r + 1, std::memory_order_release);
    return true;
}

UInt32 gEffectsWindowSizings = 0;
void SizeEffectsWindowToRows()
{
    ++gEffectsWindowSizings;
    gSongHeader.documentFlags |= kDocumentEffectsSized;
}

SInt16 gEffectsWindowBounds[4] = {60, 60, 400, 640};
void PlaceEffectsWindow(const SInt16 bounds[4]) { std::memcpy(gEffectsWindowBounds, bounds, sizeof gEffectsWindowBounds); }

UInt32 gChannelReregistrations = 0;
void ReregisterChannelOutputs(UInt32) { ++gChannelReregistrations; }
