// The markers in the sequence window's ruler band: which markers the band's filter shows, where
// each label starts and where the next shown marker cuts it, markers left of the view left out,
// and the selected-only and unselected-only passes; then the song's own marker list read back
// with its flags.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editors/import_services.h"
#include "editors/sequence/RulerMarkers.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"
#include "tests/songdb/song_builder.h"

namespace {

// One pixel per tick, from x 100 at tick 0.
int X(SInt32 tick) { return 100 + tick; }

std::vector<size_t> Indexes(const std::vector<MarkerLabel>& labels)
{
    std::vector<size_t> out;
    for (const MarkerLabel& l : labels) out.push_back(l.index);
    return out;
}

ConstStr255Param P(const char* s)
{
    static Str255 buffer;
    buffer[0] = static_cast<UInt8>(std::strlen(s));
    std::memcpy(buffer + 1, s, buffer[0]);
    return buffer;
}

}  // namespace

TEST(RulerMarkers, TheFilterChoosesTheMarkersAndTheNextShownOneCutsTheLabel)
{
    // 0 plain, 1 named, 2 lyric, 3 copyright, 4 a lead generator marker of a track that exists,
    // 5 one of a track that does not.
    const std::vector<RulerMarker> m = {{10, 0, false, false}, {50, 1, true, false}, {90, 2, false, false},
                                        {130, 3, false, false}, {170, 4, false, true}, {210, 4, false, false}};
    struct Case {
        UInt8 filter;
        std::vector<size_t> shown;
        std::vector<int> rights;
    } cases[] = {
        {0, {0, 1, 2, 3, 4, 5}, {150, 190, 230, 270, 310, 400}},
        {1, {4}, {400}},
        {2, {2}, {400}},
        {3, {3}, {400}},
        {4, {}, {}},
        {9, {}, {}},
    };
    for (const Case& c : cases) {
        const auto labels = LayOutMarkerLabels(m, 0, 1000, 400, c.filter, -1, X);
        EXPECT_EQ(Indexes(labels), c.shown) << "filter " << int(c.filter);
        for (size_t i = 0; i < labels.size() && i < c.rights.size(); ++i) {
            EXPECT_EQ(labels[i].x, X(m[labels[i].index].tick));
            EXPECT_EQ(labels[i].right, c.rights[i]) << "filter " << int(c.filter) << " label " << i;
        }
    }
}

TEST(RulerMarkers, MarkersLeftOfTheViewAndPastItsRightEdgeAreNotDrawn)
{
    const std::vector<RulerMarker> m = {{10, 1, false, false}, {60, 1, false, false}, {100, 1, false, false},
                                        {500, 1, false, false}};
    // The view starts at tick 40: the marker at 10 stays out although its label would reach
    // into view; the walk ends at the first marker past tick 200.
    const auto labels = LayOutMarkerLabels(m, 40, 200, 400, 0, -1, X);
    ASSERT_EQ(Indexes(labels), (std::vector<size_t>{1, 2}));
    EXPECT_EQ(labels[0].right, X(100));
    // The last one in view is cut where the one past the edge starts, or at the band's right.
    EXPECT_EQ(labels[1].right, 400);
}

TEST(RulerMarkers, TheSelectedAndUnselectedPassesKeepTheCutsOfAllShownMarkers)
{
    const std::vector<RulerMarker> m = {{10, 1, false, false}, {40, 1, true, false}, {70, 1, false, false}};
    const auto unselected = LayOutMarkerLabels(m, 0, 1000, 400, 0, 0, X);
    ASSERT_EQ(Indexes(unselected), (std::vector<size_t>{0, 2}));
    EXPECT_EQ(unselected[0].right, X(40));  // cut by the selected marker it does not draw
    const auto selected = LayOutMarkerLabels(m, 0, 1000, 400, 0, 4, X);
    ASSERT_EQ(Indexes(selected), (std::vector<size_t>{1}));
    EXPECT_EQ(selected[0].right, X(70));
}

TEST(RulerMarkers, TheSectionsMarkersAreReadWithTheirSelectionAndLeadTrack)
{
    ResetSongForTest();
    SelectTrackNumber(3);
    ASSERT_TRUE(EnsureTrackRecord());
    RebuildTrackNumberMap();
    ASSERT_EQ(AddMarker(P("Plain"), 100, 0, false, 0), noErr);
    ASSERT_EQ(AddMarker(P("Verse"), 200, 1, false, 0), noErr);
    ASSERT_EQ(AddMarker(P("Lead"), 300, 4, false, 0), noErr);
    // Records: the count, "Plain" (short: 4 + 1 + 6 bytes, padded to 12), "Verse" at 16, then
    // "Lead". The lead generator marker first names a track that has no record.
    UInt8* list = reinterpret_cast<UInt8*>(*gCurrentSection->markers.get());
    UInt8* verse = list + 4 + 12;
    ASSERT_EQ(verse[4], 1);
    UInt8* lead = verse + ((36 + 1 + 5 + 1) & ~1);
    ASSERT_EQ(lead[4], 4);
    lead[21] = 50;
    std::vector<std::string> names;
    std::vector<RulerMarker> m = CurrentSectionMarkers(&names);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_FALSE(m[2].trackExists);
    // Now it plays track 3, and the named one is selected (flag bit 7).
    verse[5] |= 0x80;
    lead[21] = 3;
    names.clear();
    m = CurrentSectionMarkers(&names);
    EXPECT_EQ(names, (std::vector<std::string>{"Plain", "Verse", "Lead"}));
    EXPECT_EQ(m[0].tick, 100);
    EXPECT_FALSE(m[0].selected);
    EXPECT_TRUE(m[1].selected);
    EXPECT_TRUE(m[2].trackExists);
    EXPECT_EQ(Indexes(LayOutMarkerLabels(m, 0, 1000, 400, 1, -1, X)), (std::vector<size_t>{2}));
}

TEST(RulerMarkers, BarsAreLabelledByNumberOrByTheTimeCodeOfTheirStart)
{
    ResetSongForTest();
    EXPECT_EQ(RulerLabel(0, BarToTicks(0), false), "1");
    EXPECT_EQ(RulerLabel(11, BarToTicks(11), false), "12");
    // 4/4 at 120: a bar every two seconds, every one of them on a whole second.
    gCurrentSection->tempo = 1200;
    ConductorState s;
    GetConductorStateAtIn(1, gCurrentSection, &s);
    ASSERT_EQ(s.tempo, 1200u);
    ASSERT_EQ(s.beatsPerBar, 4u);
    struct Case {
        SInt32 bar;
        const char* text;
    } cases[] = {{0, "0:00:00:00"}, {1, "0:00:02:00"}, {3, "0:00:06:00"}, {5, "0:00:10:00"}, {30, "0:01:00:00"}};
    for (const Case& c : cases) EXPECT_EQ(RulerLabel(c.bar, BarToTicks(c.bar), true), c.text) << "bar " << c.bar;
}
