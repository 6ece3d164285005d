// Markers follow the tempo: a marker locked to its time keeps it when the tempo map or the
// tempo scale changes, an unlocked one keeps its tick, and the list stays in tick order.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editors/import_services.h"
#include "editors/markers/MarkerTempo.h"
#include "midi/Engine.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"
#include "tests/songdb/song_builder.h"

namespace {

ConstStr255Param P(const char* s)
{
    static Str255 buffer;
    buffer[0] = static_cast<UInt8>(std::strlen(s));
    std::memcpy(buffer + 1, s, buffer[0]);
    return buffer;
}

struct Seen {
    std::string name;
    SInt32 tick;
    UInt32 time;
};

// The markers as the list holds them: name, tick and, for full records, the stored time.
std::vector<Seen> Markers()
{
    std::vector<Seen> out;
    const UInt8* p = reinterpret_cast<const UInt8*>(*gCurrentSection->markers.get()) + 4;
    for (UInt32 i = 0; i < GetMarkerCount(); ++i) {
        SInt32 tick = 0;
        UInt8 kind = 0;
        Str255 name;
        GetMarkerInfo(i, &tick, &kind, name);
        UInt32 time = 0;
        if (kind) std::memcpy(&time, p + 6, 4);
        out.push_back(Seen{std::string(reinterpret_cast<const char*>(name + 1), name[0]), tick, time});
        const UInt32 nameAt = kind ? 36 : 5;
        p += (nameAt + 1 + p[nameAt] + 1) & ~1u;
    }
    return out;
}

}  // namespace

TEST(MarkerTempo, ALockedMarkerKeepsItsTimeAndAnUnlockedOneItsTick)
{
    ResetSongForTest();
    gCurrentSection->tempo = 1200;  // 120 BPM: a quarter every half second
    const SInt32 ppq = gPPQ;
    // Two seconds in: tick 1 + 4 quarters.
    ASSERT_EQ(AddMarker(P("Hit"), 1 + 4 * ppq, 1, true, 2000000), noErr);
    ASSERT_EQ(AddMarker(P("Verse"), 1 + 5 * ppq, 1, false, 0), noErr);
    ASSERT_EQ(AddMarker(P("Plain"), 1 + 6 * ppq, 0, false, 0), noErr);
    // At the tempo they were made under nothing moves; the unlocked one learns its time.
    EXPECT_FALSE(SyncMarkersToTempo(false));
    EXPECT_EQ(Markers()[1].time, 2500000u);

    // The tempo doubles: the locked marker is two seconds in at eight quarters, past the
    // unlocked one, which keeps its tick at half the time; the list is in tick order again.
    gCurrentSection->tempo = 2400;
    EXPECT_TRUE(SyncMarkersToTempo(false));
    std::vector<Seen> m = Markers();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].name, "Verse");
    EXPECT_EQ(m[0].tick, 1 + 5 * ppq);
    EXPECT_EQ(m[0].time, 1250000u);
    EXPECT_EQ(m[1].name, "Plain");
    EXPECT_EQ(m[2].name, "Hit");
    EXPECT_EQ(m[2].tick, 1 + 8 * ppq);
    EXPECT_EQ(m[2].time, 2000000u);

    // The Transport's tempo scale counts as well: half speed brings the locked marker back to
    // four quarters.
    gTempoScale = 1024;
    EXPECT_TRUE(SyncMarkersToTempo(false));
    m = Markers();
    EXPECT_EQ(m[0].name, "Hit");
    EXPECT_EQ(m[0].tick, 1 + 4 * ppq);
    gTempoScale = 2048;
}

TEST(MarkerTempo, MarkersOfOneTickKeepTheirOrderAndAListCutShortIsLeftAsItIs)
{
    ResetSongForTest();
    gCurrentSection->tempo = 1200;
    const SInt32 ppq = gPPQ;
    ASSERT_EQ(AddMarker(P("A"), 1 + 2 * ppq, 1, false, 0), noErr);
    ASSERT_EQ(AddMarker(P("B"), 1 + 2 * ppq, 1, false, 0), noErr);
    ASSERT_EQ(AddMarker(P("Locked"), 1, 1, true, 2000000), noErr);  // will land after A and B
    SyncMarkersToTempo(false);
    std::vector<Seen> m = Markers();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].name, "A");
    EXPECT_EQ(m[1].name, "B");
    EXPECT_EQ(m[2].name, "Locked");

    // A count beyond the records: the walk stops at the end of what is there.
    Handle h = gCurrentSection->markers.get();
    UInt32 count = 9;
    std::memcpy(*h, &count, 4);
    const std::vector<UInt8> before(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
    EXPECT_FALSE(SyncMarkersToTempo(false));
    EXPECT_EQ(std::vector<UInt8>(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h)), before);
}
