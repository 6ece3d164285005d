// Fuzz target: the edit engines over any event list, as a song file may bring one. The first
// bytes choose the selection, the options and an engine; the rest is the track's list. Nothing
// may crash or read outside the list, and whatever an engine writes back must be a checked list
// in time order (a damaged list is left as it is).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "editors/edit_services.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EventClipboard.h"
#include "editors/sequence/RangeEngines.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/MixerTable.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"

namespace {

UInt32 Word(const uint8_t* p) { return UInt32(p[0]) | UInt32(p[1]) << 8 | UInt32(p[2]) << 16; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        DerivePpqLengths();
        AllocateMixerTable();
        NewEmptyDocument();
        SetUndoLevels(4);
        std::atexit([] {
            DisposeUndoRing();
            DisposeDocumentData();
            DisposeMixerTable();
        });
        ready = true;
    }
    if (size < 8) return 0;
    SelectTrackRecord(0);
    const std::vector<UInt8> list(data + 8, data + size);
    Handle h = NewHandle(static_cast<Size>(list.size()));
    if (!h) return 0;
    if (!list.empty()) std::memcpy(*h, list.data(), list.size());
    Handle old = gCurrentTrack->events.get();
    gCurrentTrack->events.set(h);
    DisposeHandle(old);
    ClearTrackSelection();
    gTrackSelection.first = gTrackSelection.last = 0;
    TrackSetAdd(gTrackSelection, 0);
    gEditTarget = kTargetTracks;
    gEditEventFilter = (data[6] & 1) ? IsEventSelectedEditable : IsEventEditable;
    gEditOptionBits = (data[6] & 2) ? kEditInSelectionOnly : 0;
    const SInt32 start = static_cast<SInt32>(1 + Word(data)), end = static_cast<SInt32>(start + Word(data + 3) % 50000);
    SetTimeSelection(start, end);
    switch (data[7] % 8) {
    case 0: ClearSelectionInTrack(0); break;
    case 1: DeleteTimeInTrack(); break;
    case 2: InsertTimeInTrack(end - start); break;
    case 3: ClearLaneRange(data[7] / 8 % 6, 7); break;
    case 4: {
        EventClipboard clip;
        if (CopySelectionInto(&clip)) {
            SetTimeSelectionToPoint(end);
            PasteTracks(clip, data[7] & 0x80);
        }
        break;
    }
    case 5: CutSelection(); break;
    case 6: DuplicateSelection(); break;
    default: DeleteEventsInRange(start, end, AcceptAnyEvent); break;
    }
    SelectTrackRecord(0);
    // What the engines wrote is a list that checks, in time order.
    if (Handle now = gCurrentTrack->events.get(); now && now != h) {
        std::vector<UInt8> body;
        if (!ReadEventBody(now, &body)) std::abort();
        UInt32 last = 0;
        for (size_t at = 0; at < body.size(); at += EventSize(reinterpret_cast<const SeqEvent*>(body.data() + at))) {
            const UInt32 t = reinterpret_cast<const SeqEvent*>(body.data() + at)->tick;
            if (t < last) std::abort();
            last = t;
        }
    }
    return 0;
}
