// Fuzz target: a section's marker list over any bytes, as a song file hands it over. What is read
// and written back reads again to the same list (pad bytes come back as zeros); a list read as
// damaged leaves nothing behind; every marker read lies inside the song's ticks; the edits keep
// the list in tick order.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "editors/markers/MarkerList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MarkerList list;
    if (!ReadMarkerBytes(data, static_cast<Size>(size), &list)) {
        if (!list.markers.empty() || !list.tail.empty()) std::abort();
        return 0;
    }
    const std::vector<UInt8> once = WriteMarkerBytes(list);
    MarkerList again;
    if (!ReadMarkerBytes(once.data(), static_cast<Size>(once.size()), &again) || WriteMarkerBytes(again) != once)
        std::abort();
    for (const Marker& m : list.markers) {
        if (m.tick == 0 || m.tick >= marker::kEndTick || m.name.size() > 255) std::abort();
        (void)MarkerRowText(m);
    }
    SortMarkers(list.markers);
    const MarkerClip clip = CopySelectedMarkers(list.markers);
    PasteMarkers(list.markers, clip, 1000);
    ShiftMarkersForTimeEdit(list.markers, 500, -300);
    for (size_t i = 1; i < list.markers.size(); ++i)
        if (list.markers[i].tick < list.markers[i - 1].tick) std::abort();
    (void)MarkersChapterText(list.markers, [](const Marker& m) { return std::to_string(m.tick); });
    return 0;
}
