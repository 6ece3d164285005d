#include "editors/sequence/LaneRows.h"

#include <algorithm>

#include "editors/sequence/DataLanes.h"

UInt8 ValidateLaneKind(UInt8 kind, const LaneSource& s, SInt16* controller)
{
    SInt16 unused = 0;
    if (!controller) controller = &unused;
    if (s.source >= 6) {
        if (s.masterChannel) return kLaneMasterVolume;
        if (kind == kLaneAudioVolume || kind == kLaneAudioPan) return kind;
        return s.channelHasParameters ? kLaneEfx : kLaneAudioVolume;
    }
    if (s.source == 1) return kLaneTempo;
    if (s.source == 2) return kLaneMasterVolume;
    const bool audioTrack = s.trackKind == 1 && !s.frozen;
    if (audioTrack) {
        if (kind < kLaneTempo || IsDrumLaneKind(kind)) {
            if (kind == kLaneController) return *controller == 7 ? kLaneAudioVolume : kLaneAudioPan;
            if (kind == kLaneVelocity) return kLaneEfx;
            return kLaneAudio;
        }
        return kind;
    }
    const bool rendered = s.trackKind == 3;
    if (rendered && kind >= kLaneAudioVolume && kind <= kLaneSendPan) return kind;
    switch (kind) {
    case kLaneAudioVolume:
    case kLaneSendVolume: *controller = 7; return kLaneController;
    case kLaneAudioPan:
    case kLaneSendPan: *controller = 10; return kLaneController;
    case kLaneAudio:
    case kLaneMasterVolume: return kLaneNotes;
    default: return kind;
    }
}

SInt16 ComputeRowHeaderWidth(const std::vector<RowNeed>& rows)
{
    int width = 28;
    for (const RowNeed& r : rows)
        if (IsDrumLaneKind(r.kind)) width = std::max(width, r.drumNameWidth < 6 ? 96 : r.drumNameWidth);
    return static_cast<SInt16>(width);
}
