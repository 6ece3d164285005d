#pragma once
// Artist presets in memory for the preset tests, and a chord context to fit them to.

#include <initializer_list>
#include <vector>

#include "compose/ArtistPresets.h"
#include "compose/GeneratorState.h"
#include "compose/PhraseFitting.h"

struct PresetSpec {
    UInt16 flags = 0;
    UInt16 chordMask = 0;
    UInt64 tied = 0;
    UInt64 maskA = 0;
    UInt64 maskB = 0;
    SInt16 barPosition = 0;
    std::vector<SInt16> durations;  // 768ths of a quarter, one per member
};

// Replaces the loaded presets: member i of preset k has pitch i - 1, values 10 k + i and
// 100 + i, and its duration from the spec.
inline void LoadPresets(std::initializer_list<PresetSpec> specs)
{
    ArtistPresets& p = gArtistPresets;
    p = ArtistPresets{};
    UInt32 k = 0;
    for (const PresetSpec& s : specs) {
        ArtistPresetRecord r{};
        r.memberCount = static_cast<UInt16>(s.durations.size());
        r.chordMask = s.chordMask;
        r.flags = s.flags;
        r.tiedMask = s.tied;
        r.maskA = s.maskA;
        r.maskB = s.maskB;
        r.presetNumber = k;
        r.barPosition = s.barPosition;
        p.records.push_back(r);
        p.index.push_back(static_cast<UInt32>(p.data.size()));
        for (size_t i = 0; i < s.durations.size(); ++i) {
            PatternMember m{static_cast<SInt8>(i - 1), 31, 90, 80, static_cast<UInt8>(10 * k + i),
                            static_cast<UInt8>(100 + i), s.durations[i]};
            const UInt8* b = reinterpret_cast<const UInt8*>(&m);
            p.data.insert(p.data.end(), b, b + sizeof m);
        }
        ++k;
    }
    p.header.presetCount = k;
    p.header.dataSize = static_cast<UInt32>(p.data.size());
}

inline ChordContext MajorContext()
{
    ChordContext c{};
    c.start = 1;
    c.end = 1 + 8 * 480;
    c.scaleMask = c.savedScaleMask = 0xAB5;
    c.chordMask = 0x091;
    c.flags = kContextReplaceable;
    CountChordNotes(&c);
    return c;
}
