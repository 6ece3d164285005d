// Fuzz target: a stored groove over any bytes. The first two bytes give the size of the 'GRVE'
// part, the rest is its 'TRKD' event list. Both are read as the Resource Manager hands them out
// (the byte-order filter first); what is read is a groove whose times and durations stay in
// range at any song resolution.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "editors/quantize/GrooveStore.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/ResourceAccess.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const size_t grveSize = std::min<size_t>(size - 2, (size_t(data[0]) << 8) | data[1]);
    const uint8_t* grve = data + 2;
    const uint8_t* trkd = grve + grveSize;
    const size_t trkdSize = size - 2 - grveSize;

    Handle h = NewHandle(static_cast<Size>(grveSize));
    if (!h) return 0;
    if (grveSize) std::memcpy(*h, grve, grveSize);
    GrooveSection section;
    OSErr err = FilterGRVE(h, false);
    if (err == noErr) err = ReadGrooveSection(reinterpret_cast<const UInt8*>(*h), GetHandleSize(h), &section);
    DisposeHandle(h);
    if (err == noErr && (section.block.size() != size_t(kGrooveBlockSize) || section.ppq < 1 || section.length < 2))
        std::abort();

    std::vector<UInt8> events;
    if (ReadGrooveEventList(trkd, static_cast<Size>(trkdSize), &events) != noErr) {
        if (!events.empty()) std::abort();
        return 0;
    }
    Groove g;
    g.notes = GrooveNotesOf(events);
    g.length = err == noErr ? section.length : 2;
    g.ppq = err == noErr ? section.ppq : 240;
    for (SInt32 songPpq : {1, 480, 65535}) {
        Groove scaled = g;
        RescaleGrooveToSongPPQ(&scaled, songPpq);
        if (scaled.length < 1) std::abort();
        for (size_t i = 0; i < scaled.notes.size(); ++i) {
            const QuantizeGrooveNote& n = scaled.notes[i];
            if (n.tick < 1 || n.duration < 1 || n.duration > 0xFFFFFF) std::abort();
            if (i && n.tick < scaled.notes[i - 1].tick) std::abort();
        }
    }
    return 0;
}
