#include "editors/markers/MarkerTempo.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "editors/sequence/SongRefresh.h"
#include "editors/undo_services.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"

namespace {

// Offsets in a marker record; a plain marker (type 0) is the short record: its name follows the
// type and it has neither flags nor a stored time.
constexpr Size kType = 4, kFlags = 5, kTime = 6, kNameOffset = 36;
constexpr UInt8 kLockedToTime = 0x01;

Size RecordSize(const UInt8* r)
{
    const Size nameAt = r[kType] == 0 ? 5 : kNameOffset;
    return (nameAt + 1 + r[nameAt] + 1) & ~Size(1);
}

}  // namespace

bool SyncMarkersToTempo(bool refresh)
{
    SectionHeader* section = gCurrentSection;
    Handle h = section ? section->markers.get() : nullptr;
    if (!h || !*h || GetHandleSize(h) < 4) return false;
    const Size size = GetHandleSize(h);
    UInt8* base = reinterpret_cast<UInt8*>(*h);
    UInt32 count = 0;
    std::memcpy(&count, base, 4);
    struct Record {
        UInt32 tick;
        Size at, bytes;
    };
    std::vector<Record> records;
    bool moved = false;
    Size at = 4;
    for (UInt32 i = 0; i < count; ++i) {
        // A record cut short ends the walk: what lies beyond it is not a marker.
        if (at + kNameOffset + 1 > size && (at + 6 > size || base[at + kType] != 0)) break;
        const Size bytes = RecordSize(base + at);
        if (at + bytes > size) break;
        UInt8* r = base + at;
        UInt32 tick = 0;
        std::memcpy(&tick, r, 4);
        if (r[kType] != 0) {
            UInt32 time = 0;
            std::memcpy(&time, r + kTime, 4);
            if (r[kFlags] & kLockedToTime) {
                const UInt32 now = static_cast<UInt32>(std::max<SInt32>(1, MicrosecondsToTick(section, time)));
                if (now != tick) {
                    tick = now;
                    std::memcpy(r, &tick, 4);
                    moved = true;
                }
            } else {
                time = TickToMicroseconds(section, static_cast<SInt32>(tick));
                std::memcpy(r + kTime, &time, 4);
            }
        }
        records.push_back(Record{tick, at, bytes});
        at += bytes;
    }
    if (!moved) return false;
    std::vector<Record> sorted = records;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Record& a, const Record& b) { return a.tick < b.tick; });
    // The records move as whole byte runs; whatever follows the last one stays where it was.
    std::vector<UInt8> bytes;
    for (const Record& r : sorted) bytes.insert(bytes.end(), base + r.at, base + r.at + r.bytes);
    std::memcpy(base + 4, bytes.data(), bytes.size());
    if (refresh) {
        RefreshMarkersWindow();
        RedrawSequenceWindow();
        RedrawTracksWindow();
    }
    return true;
}
