// Chords as notes: the keys a definition builds, how many are written, the octave and range
// rules, voice leading from the previous chord by the entry methods, a named chord's bass, and
// the pencil's chord.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "compose/ChordTable.h"
#include "compose/ChordVoicing.h"
#include "shell/MenuCommands.h"
#include "tests/compose/scale_lists_fixture.h"

namespace {

ChordDefinition Definition(std::initializer_list<int> intervals, std::initializer_list<int> omitted = {})
{
    ChordDefinition d{};
    d[0] = static_cast<UInt8>(intervals.size());
    int i = 1;
    for (int step : intervals) d[static_cast<size_t>(i++)] = static_cast<UInt8>(step);
    for (int s : omitted) d[static_cast<size_t>(16 + s)] = 1;
    return d;
}

std::vector<int> Keys(const ChordNoteList& l, int count = -1)
{
    return std::vector<int>(l.keys, l.keys + (count < 0 ? l.count : count));
}

ChordNoteList List(std::initializer_list<int> keys)
{
    ChordNoteList l;
    for (int k : keys) l.keys[l.count++] = static_cast<UInt8>(k);
    return l;
}

std::vector<int> Sorted(std::vector<int> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

TEST(ChordVoicing, OctavesRangesAndTheKeysADefinitionBuilds)
{
    struct Near {
        int key, reference, expected;
    };
    for (Near n : {Near{65, 60, 65}, Near{67, 60, 55}, Near{66, 60, 54}, Near{60, 66, 72}, Near{48, 61, 60}})
        EXPECT_EQ(NearestOctave(n.key, n.reference), n.expected) << n.key << " near " << n.reference;

    struct Fit {
        std::initializer_list<int> voices;
        int low, high;
        std::vector<int> expected;
    };
    for (const Fit& f : {Fit{{40, 50, 60}, 48, 127, {52, 62, 72}}, Fit{{40, 127}, 48, 120, {40, 127}},
                         Fit{{70, 125}, 48, 120, {58, 113}}, Fit{{40, 50}, 48, 48, {40, 50}}}) {
        ChordNoteList l = List(f.voices);
        FitVoicesIntoRange(&l, f.low, f.high);
        EXPECT_EQ(Keys(l), f.expected);
    }

    const ChordDefinition major = Definition({4, 3, 5}), noFifth = Definition({4, 3, 5}, {7});
    ChordNoteList l;
    BuildChordNotes(major, &l, 60);
    EXPECT_EQ(Keys(l), (std::vector<int>{60, 64, 67, 72, 76, 79, 84, 88}));
    // The fifth is left out once; later fifths stay.
    BuildChordNotes(noFifth, &l, 60);
    EXPECT_EQ(Keys(l), (std::vector<int>{60, 64, 72, 76, 79, 84, 88, 91}));
    // Keys past the top fold back into the keyboard.
    BuildChordNotes(major, &l, 120);
    EXPECT_TRUE(std::all_of(l.keys, l.keys + l.count, [](UInt8 k) { return k <= 127; }));

    // Chord Type items: none to three notes, the definition's own count, four to eight.
    const ChordDefinition seventh = Definition({4, 3, 3, 2});
    const int expected[10] = {0, 1, 2, 3, 4, 4, 5, 6, 7, 8};
    for (int type = 0; type < 10; ++type) EXPECT_EQ(ChordNoteCount(seventh, type), expected[type]) << type;

    int up = -1, low = -1;
    const UInt8 candidates[] = {48, 52, 55, 60};
    FindNeighbourIndexes(candidates, 4, 53, &up, &low);
    EXPECT_EQ(up, 2);
    EXPECT_EQ(low, 1);
    FindNeighbourIndexes(candidates, 4, 70, &up, &low);  // none above
    EXPECT_EQ(up, 3);
    EXPECT_EQ(low, 0);
}

TEST(ChordVoicing, EachMethodVoicesTheNextChordFromThePreviousVoices)
{
    const ChordDefinition major = Definition({4, 3, 5});
    ChordNoteList f;
    BuildChordNotes(major, &f, 65);
    struct Case {
        int method;
        std::vector<int> expected;  // sorted
    };
    // After C E G: Normal writes F as built; Keep Same Chord Tones keeps the common C and moves
    // the others the least way; Preserve Bass Notes does so with the root under them.
    for (const Case& c : {Case{kChordEntryNormal, {65, 69, 72}}, Case{kChordEntryKeepTones, {60, 65, 69}},
                          Case{kChordEntryPreserveBass, {53, 60, 69}}}) {
        gPrevChordVoicing = ChordVoicing{3, {60, 64, 67}};
        UInt8 out[16];
        const int n = ChooseChordVoices(f, 3, c.method, 48, 127, out);
        EXPECT_EQ(Sorted(std::vector<int>(out, out + n)), c.expected) << c.method;
        EXPECT_EQ(gPrevChordVoicing.count, n);
    }
    // Led from C E G low in the range, F keeps the C where it is.
    ChordNoteList lowF;
    BuildChordNotes(major, &lowF, 53);
    gPrevChordVoicing = ChordVoicing{3, {48, 52, 55}};
    UInt8 voices[16];
    const int written = ChooseChordVoices(lowF, 3, kChordEntryKeepTones, 48, 127, voices);
    EXPECT_EQ(Sorted(std::vector<int>(voices, voices + written)), (std::vector<int>{48, 53, 57}));
    // The first chord of a run is written as built by every method but Random.
    for (int method : {kChordEntryKeepTones, kChordEntryPreserveBass}) {
        gPrevChordVoicing = ChordVoicing{};
        UInt8 out[16];
        const int n = ChooseChordVoices(f, 3, method, 48, 127, out);
        EXPECT_EQ(std::vector<int>(out, out + n), (std::vector<int>{65, 69, 72})) << method;
    }
    // Random spreads the chord's own tones over distinct keys, and previous voices of key 0
    // (all passed over as targets) still end the voicing.
    for (int run = 0; run < 50; ++run) {
        gPrevChordVoicing = run % 2 ? ChordVoicing{3, {0, 0, 0}} : ChordVoicing{3, {60, 64, 67}};
        UInt8 out[16];
        const int n = ChooseChordVoices(f, 4, kChordEntryRandom, 0, 127, out);
        ASSERT_EQ(n, 4);
        const std::set<int> distinct(out, out + n);
        EXPECT_EQ(distinct.size(), 4u);
        for (int i = 0; i < n; ++i) EXPECT_TRUE(out[i] % 12 == 5 || out[i] % 12 == 9 || out[i] % 12 == 0) << int(out[i]);
    }
    // Chord Type "No Notes" writes nothing and keeps the previous voices.
    gPrevChordVoicing = ChordVoicing{3, {60, 64, 67}};
    int calls = 0;
    EXPECT_EQ(VoiceChord(100, f, 0, 48, 127, [&](SInt32, int) { return ++calls, SInt32(1); }), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(gPrevChordVoicing.count, 3);
}

TEST(ChordVoicing, NamedChordsTakeTheirBassAndThePencilItsChord)
{
    ScaleListsForTest lists;
    ASSERT_TRUE(lists.ok);
    gChordType = kChordTypeAsDefined;
    gChordEntryMethod = kChordEntryNormal;
    struct Case {
        const char* name;
        std::vector<int> expected;  // the notes written, sorted
    };
    // A fifth in the bass inverts the chord onto it; a seventh goes an octave under the chord; a
    // bass the chord does not hold is added under it.
    for (const Case& c : {Case{"C", {48, 52, 55}}, Case{"Cm7/G", {55, 58, 60, 63}}, Case{"C7/Bb", {46, 48, 52, 55}},
                          Case{"Cm/D", {38, 48, 51, 55}}, Case{"Dm7", {50, 53, 57, 60}}}) {
        UInt16 code = 0;
        UInt32 bass = 0;
        ASSERT_EQ(ParseChordName(c.name, &code, &bass), 0) << c.name;
        ChordDefinition d{};
        ASSERT_TRUE(LoadChordDefinition(code & 0xFF, &d)) << c.name;
        ChordNoteList list;
        int count = 0, previousRoot = -1;
        const int rootPitchClass = ((code >> 8) & 0x3F) * 7 % 12;
        BuildNamedChord(d, rootPitchClass, bass, 48, &previousRoot, &list, &count);
        gPrevChordVoicing = ChordVoicing{};
        std::vector<int> written;
        VoiceChord(10, list, count, 48 - 12, 127, [&](SInt32, int key) { return written.push_back(key), SInt32(20); });
        EXPECT_EQ(Sorted(written), c.expected) << c.name;
    }
    // Successive roots stay within a tritone of the one before.
    ChordDefinition triad{};
    ASSERT_TRUE(LoadChordDefinition(1, &triad));
    int previousRoot = -1, count = 0;
    ChordNoteList list;
    std::vector<int> roots;
    for (int pc : {0, 5, 7, 9}) {
        BuildNamedChord(triad, pc, 0, 48, &previousRoot, &list, &count);
        roots.push_back(previousRoot);
    }
    EXPECT_EQ(roots, (std::vector<int>{48, 53, 55, 57}));

    // The pencil: the chosen chord at the key, every voice where it falls; none without a
    // definition or with "No Notes".
    UInt16 code = 0;
    ASSERT_EQ(ParseChordName("Cm7", &code, nullptr), 0);
    gPencilChordId = code & 0xFF;
    std::vector<int> written;
    auto collect = [&](SInt32 t, int key) { return written.push_back(key), t + 10; };
    EXPECT_EQ(InsertPencilChord(5, 120, collect), 15);
    EXPECT_EQ(Sorted(written).size(), 4u);
    written.clear();
    InsertPencilChord(5, 60, collect);
    EXPECT_EQ(Sorted(written), (std::vector<int>{60, 63, 67, 70}));
    written.clear();
    gChordType = 0;
    EXPECT_EQ(InsertPencilChord(5, 60, collect), 0);
    gChordType = kChordTypeAsDefined;
    gPencilChordId = 0;
    EXPECT_EQ(InsertPencilChord(5, 60, collect), 0);
    EXPECT_TRUE(written.empty());
}

#include "compose/ScaleLists.h"
#include "editors/markers/MarkerList.h"
#include "editors/sequence/ControlStrip.h"
#include "songdb/Conductor.h"
#include "tests/compose/compose_fixture.h"

namespace {

class ChordTrack : public ComposeTest {
protected:
    void Mark(std::initializer_list<std::pair<SInt32, const char*>> markers)
    {
        MarkerList list;
        ASSERT_TRUE(ReadCurrentMarkers(&list));
        list.markers.clear();
        for (auto [tick, name] : markers) InsertMarkerInOrder(list.markers, MakeMarker(name, UInt32(tick), marker::kMarker, 0));
        ASSERT_EQ(StoreCurrentMarkers(list), noErr);
    }
    // Each chord written: its tick, its notes' pitch classes (sorted) and their length.
    struct Written {
        SInt32 tick;
        std::vector<int> pitchClasses;
        SInt32 duration;
        bool operator==(const Written&) const = default;
    };
    static std::vector<Written> Chords()
    {
        std::vector<Written> out;
        for (const NoteOf& n : TrackNotes()) {
            if (out.empty() || out.back().tick != n.tick) out.push_back({n.tick, {}, n.duration});
            out.back().pitchClasses.push_back(n.key % 12);
        }
        for (Written& w : out) w.pitchClasses = Sorted(w.pitchClasses);
        return out;
    }
};

}  // namespace

// The chord markers of the selection become chords lasting to the next marker (the last one to
// the selection's end); a marker whose name is no chord writes nothing, one past the selection is
// left alone, and a chord whose marker lies before the selection but lasts over its start is
// written from the start.
TEST_F(ChordTrack, TheChordMarkersOfTheSelectionBecomeChordsThatLastToTheNextMarker)
{
    ScaleListsForTest lists;
    ASSERT_TRUE(lists.ok);
    gChordType = kChordTypeAsDefined;
    gChordEntryMethod = kChordEntryNormal;
    gLegatoPercent = 100;
    PutNotes({});
    Mark({{1, "C"}, {1 + kBar, "F"}, {1 + 2 * kBar, "Hm"}, {1 + 3 * kBar, "G7"}, {1 + 5 * kBar, "Am"}});
    SelectBars(0, 4);
    ASSERT_TRUE(ChordEntryFromMarkers(48, 127));
    const std::vector<Written> want = {
        {1, {0, 4, 7}, kBar},
        {1 + kBar, {0, 5, 9}, kBar},
        {1 + 3 * kBar, {2, 5, 7, 11}, kBar},
    };
    EXPECT_EQ(Chords(), want);
    for (const NoteOf& n : TrackNotes()) {
        EXPECT_GE(n.key, 48);
        EXPECT_LE(n.key, 127);
    }

    // From the middle of the first bar: the C that lasts over it, up to the F.
    PutNotes({});
    SelectBars(0, 2);
    gSelectionStart.tick = 1 + kBar / 2;
    ASSERT_TRUE(ChordEntryFromMarkers(48, 127));
    const std::vector<Written> half = {{1 + kBar / 2, {0, 4, 7}, kBar / 2}, {1 + kBar, {0, 5, 9}, kBar}};
    EXPECT_EQ(Chords(), half);

    // No chord marker in the selection: nothing.
    PutNotes({});
    Mark({{1 + 5 * kBar, "Am"}});
    SelectBars(0, 4);
    EXPECT_FALSE(ChordEntryFromMarkers(48, 127));
    EXPECT_TRUE(TrackNotes().empty());
}
