// The drum lane's rows without a window: their geometry, the header boxes (mute, solo, expand)
// and the play flags they steer, moving, adding, reassigning and deleting rows, the strike
// colour segments and the remapping of a track's notes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compose/GeneratorToolbox.h"
#include "editors/drums/DrumSets.h"
#include "editors/drums/PolyrhythmMenu.h"
#include "editors/drums/Polyrhythms.h"
#include "editors/menu_services.h"
#include "editors/sequence/DrumLane.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/EventClipboard.h"
#include "shell/EditorPanes.h"
#include "songdb/Conductor.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/AppGlobals.h"
#include "shell/Preferences.h"
#include "shell/RandomNumbers.h"
#include "shell/ResourceAccess.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "tests/shell/shell_test_util.h"
#include "tests/songdb/song_builder.h"

namespace {

constexpr ResType kDSET = FourCharCode("DSET");

// A map with the given row keys (in row order), on no set.
Handle MapWithRows(const std::vector<int>& keys)
{
    Handle map = NewHandleClear(kDrumMapBaseSize);
    UInt8* m = DrumBytes(map);
    const UInt8 thresholds[8] = {122, 100, 78, 56, 34, 0, 0, 0};
    std::memcpy(m + kDrumMapThresholds, thresholds, 8);
    m[kDrumMapRowCount] = static_cast<UInt8>(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        m[kDrumMapRowKeys + i + 1] = static_cast<UInt8>(keys[i]);
        m[kDrumMapKeyRows + keys[i]] = static_cast<UInt8>(i + 1);
    }
    return map;
}

std::vector<int> Rows(Handle map)
{
    std::vector<int> keys;
    for (int r = 1; r <= DrumMapRowCount(map); ++r) keys.push_back(DrumMapKeyOfRow(map, r));
    return keys;
}

// Every row's key maps back to the row, and no other key claims a row.
bool TablesAgree(Handle map)
{
    int claimed = 0;
    for (int k = 0; k < 128; ++k) claimed += DrumMapRowOfKey(map, k) != 0;
    if (claimed != DrumMapRowCount(map)) return false;
    for (int r = 1; r <= DrumMapRowCount(map); ++r)
        if (DrumMapRowOfKey(map, DrumMapKeyOfRow(map, r)) != r) return false;
    return true;
}

UInt8& Flags(Handle map, int key) { return DrumBytes(map)[kDrumMapKeyFlags + key]; }

DrumLaneGeometry Geometry(UInt8 kind, int top = 100, int h = 12)
{
    DrumLaneGeometry g;
    g.top = top;
    g.rowHeight = h;
    g.flat = false;
    g.kind = kind;
    return g;
}

// The x of the middle of a header box (0 the first from the left).
int BoxX(const DrumLaneGeometry& g, int index) { return 2 + index * (DrumBoxSize(g) + 2) + DrumBoxSize(g) / 2; }

}  // namespace

TEST(DrumLane, RowsStackUnderTheTitleLineAndExpandedBarRowsAreFourHigh)
{
    Handle map = MapWithRows({42, 38, 36});
    Flags(map, 38) |= kDrumKeyExpanded;
    const DrumLaneGeometry strikes = Geometry(kLaneDrumStrikes), bars = Geometry(kLaneDrumBars);
    // Title line at T + 1, H high; then the rows.
    EXPECT_EQ(DrumRowTop(map, strikes, 0), 113);
    EXPECT_EQ(DrumRowTop(map, strikes, 2), 137);
    // The expanded flag counts only on Drum Bars lanes: row 2 there is 4H high.
    EXPECT_EQ(DrumRowHeight(map, strikes, 1), 12);
    EXPECT_EQ(DrumRowHeight(map, bars, 1), 48);
    EXPECT_EQ(DrumRowTop(map, bars, 2), 113 + 12 + 48);
    EXPECT_EQ(DrumRowTop(map, bars, 3), 113 + 12 + 48 + 12);  // the New Drum label
    const struct {
        const DrumLaneGeometry* g;
        int y;
        int row;
    } cases[] = {
        {&strikes, 100, 0}, {&strikes, 112, 0}, {&strikes, 113, 1}, {&strikes, 124, 1}, {&strikes, 125, 2},
        {&strikes, 149, 4},  // rows of the other kinds go on every H below the last
        {&bars, 125, 2},     {&bars, 172, 2},   {&bars, 173, 3},    {&bars, 184, 3},
        {&bars, 185, kBelowDrumRows},
    };
    for (const auto& c : cases) EXPECT_EQ(DrumRowAtY(map, *c.g, c.y), c.row) << "y " << c.y << " kind " << int(c.g->kind);
    // The flat look adds 9 pixels to the title line.
    DrumLaneGeometry flat = strikes;
    flat.flat = true;
    EXPECT_EQ(DrumRowTop(map, flat, 0), 122);
    DisposeHandle(map);
}

TEST(DrumLane, HeaderBoxesMuteSoloAndExpandAndSteerThePlayFlags)
{
    TrackRecord track{};
    Handle map = MapWithRows({42, 38, 36, 49});
    const DrumLaneGeometry g = Geometry(kLaneDrumStrikes);
    // Mute box first, then the solo box, then the name.
    EXPECT_EQ(DrumRowHeaderClick(&track, map, g, 0, BoxX(g, 0), false, false), kDrumPartMute);
    EXPECT_EQ(DrumRowHeaderClick(&track, map, g, 0, BoxX(g, 1), false, false), kDrumPartSolo);
    EXPECT_EQ(DrumRowHeaderClick(&track, map, g, 0, DrumNameLeft(g) + 5, false, false), kDrumPartName);
    EXPECT_EQ(DrumRowHeaderClick(&track, map, g, 4, BoxX(g, 0), true, false), kDrumPartNone);  // no such row

    // Muting row 2: the key stops playing, the track's drum filter goes on.
    EXPECT_EQ(DrumRowHeaderClick(&track, map, g, 1, BoxX(g, 0), true, false), kDrumPartMute);
    EXPECT_TRUE(Flags(map, 38) & kDrumKeyMute);
    EXPECT_FALSE(Flags(map, 38) & kDrumKeyPlays);
    EXPECT_TRUE(Flags(map, 42) & kDrumKeyPlays);
    EXPECT_TRUE(track.flags & kTrackDrumMap);

    // Soloing row 1: only it plays. A click on row 3's mute box now solos row 3 too.
    DrumRowHeaderClick(&track, map, g, 0, BoxX(g, 1), true, false);
    EXPECT_EQ(DrumRowHeaderClick(&track, map, g, 2, BoxX(g, 0), true, false), kDrumPartSolo);
    EXPECT_TRUE(Flags(map, 36) & kDrumKeySolo);
    EXPECT_FALSE(Flags(map, 36) & kDrumKeyMute);
    EXPECT_TRUE(Flags(map, 36) & kDrumKeyPlays);
    EXPECT_FALSE(Flags(map, 49) & kDrumKeyPlays);

    // Soloing the muted row 2 unmutes it.
    DrumRowHeaderClick(&track, map, g, 1, BoxX(g, 1), true, false);
    EXPECT_FALSE(Flags(map, 38) & kDrumKeyMute);
    EXPECT_TRUE(Flags(map, 38) & kDrumKeyPlays);

    // Option on a solo box clears every solo: every key plays, nothing is muted, the filter is off.
    DrumRowHeaderClick(&track, map, g, 3, BoxX(g, 1), true, true);
    for (int k = 0; k < 128; ++k) {
        EXPECT_FALSE(Flags(map, k) & kDrumKeySolo) << k;
        EXPECT_TRUE(Flags(map, k) & kDrumKeyPlays) << k;
    }
    EXPECT_FALSE(track.flags & kTrackDrumMap);

    // On Drum Bars lanes the expand box comes first; Option sets every row like the clicked one.
    const DrumLaneGeometry bars = Geometry(kLaneDrumBars);
    EXPECT_EQ(DrumRowHeaderClick(&track, map, bars, 0, BoxX(bars, 1), false, false), kDrumPartMute);
    EXPECT_EQ(DrumRowHeaderClick(&track, map, bars, 1, BoxX(bars, 0), true, false), kDrumPartExpand);
    EXPECT_TRUE(Flags(map, 38) & kDrumKeyExpanded);
    EXPECT_FALSE(Flags(map, 42) & kDrumKeyExpanded);
    DrumRowHeaderClick(&track, map, bars, 0, BoxX(bars, 0), true, true);
    for (int key : {42, 38, 36, 49}) EXPECT_TRUE(Flags(map, key) & kDrumKeyExpanded) << key;
    DrumRowHeaderClick(&track, map, bars, 2, BoxX(bars, 0), true, true);
    for (int key : {42, 38, 36, 49}) EXPECT_FALSE(Flags(map, key) & kDrumKeyExpanded) << key;
    DisposeHandle(map);
}

TEST(DrumLane, MovingARowTakesItsRhythmAlong)
{
    const struct {
        int from, to;
        std::vector<int> order;
    } cases[] = {
        {1, 3, {2, 3, 1, 4}},
        {4, 1, {4, 1, 2, 3}},
        {2, 9, {1, 3, 4, 2}},  // below the last row: to the end
    };
    const int keys[4] = {50, 40, 30, 20};  // row r's key is keys[r - 1], its rhythm numerator r
    for (const auto& c : cases) {
        Handle map = MapWithRows({50, 40, 30, 20});
        for (int r = 0; r < 4; ++r) PolyrhythmOf(map, r)[kPolyNumerator] = static_cast<UInt8>(r + 1);
        ASSERT_TRUE(MoveDrumRow(map, c.from, c.to));
        std::vector<int> order, rhythms;
        for (int r = 1; r <= 4; ++r) {
            const int key = DrumMapKeyOfRow(map, r);
            order.push_back(int(std::find(keys, keys + 4, key) - keys) + 1);
            rhythms.push_back(PolyrhythmOf(map, r - 1)[kPolyNumerator]);
        }
        EXPECT_EQ(order, c.order) << c.from << " to " << c.to;
        EXPECT_EQ(rhythms, c.order) << c.from << " to " << c.to;
        EXPECT_TRUE(TablesAgree(map));
        EXPECT_TRUE(DrumBytes(map)[kDrumMapFlags] & kDrumMapEdited);
        DisposeHandle(map);
    }
    Handle map = MapWithRows({50, 40});
    EXPECT_FALSE(MoveDrumRow(map, 2, 2));
    EXPECT_FALSE(MoveDrumRow(map, 3, 1));
    EXPECT_FALSE(DrumBytes(map)[kDrumMapFlags] & kDrumMapEdited);
    DisposeHandle(map);
}

TEST(DrumLane, ReassigningDeletingAndColourSegments)
{
    Handle map = MapWithRows({42, 38, 36});
    Flags(map, 38) |= kDrumKeySelected;
    // A row goes to a key without a row; a key that has one is refused.
    EXPECT_FALSE(MoveDrumRowToKey(map, 2, 36));
    ASSERT_TRUE(MoveDrumRowToKey(map, 2, 40));
    EXPECT_EQ(Rows(map), (std::vector<int>{42, 40, 36}));
    EXPECT_EQ(DrumMapRowOfKey(map, 38), 0);
    EXPECT_TRUE(TablesAgree(map));

    // Deleting rows 1 to 2 leaves the last; their rhythms go with them.
    PolyrhythmOf(map, 2)[kPolyPulse] = 9;
    DeleteDrumRows(map, 1, 2);
    EXPECT_EQ(Rows(map), (std::vector<int>{36}));
    EXPECT_EQ(PolyrhythmOf(map, 0)[kPolyPulse], 9);
    EXPECT_EQ(PolyrhythmOf(map, 1)[kPolyPulse], 0);
    EXPECT_TRUE(TablesAgree(map));
    DisposeHandle(map);

    // The only selected row of a one-row map: an empty map that keeps its set and drum values.
    Handle one = MapWithRows({38});
    DrumBytes(one)[kDrumMapSetName] = 9;
    std::memcpy(DrumBytes(one) + kDrumMapSetName + 1, "GMIDI Kit", 9);
    DrumBytes(one)[kDrumMapKeyValues + 38] = 4;
    DrumBytes(one)[kDrumMapFlags] = kDrumMapSelectByKey;
    Flags(one, 38) = kDrumKeySelected;
    DeleteDrumRows(one, 1, 1);
    EXPECT_EQ(DrumMapRowCount(one), 0);
    EXPECT_EQ(DrumMapRowOfKey(one, 38), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(DrumBytes(one) + 1), 9), "GMIDI Kit");
    EXPECT_EQ(DrumMapKeyValue(one, 38), 4);
    EXPECT_FALSE(Flags(one, 38) & kDrumKeySelected);
    EXPECT_EQ(DrumBytes(one)[kDrumMapFlags], kDrumMapEdited);

    // Colour segments: how many of the thresholds 122, 100, 78, 56, 34 exceed the velocity.
    const int segments[][2] = {{127, 0}, {122, 0}, {121, 1}, {100, 1}, {99, 2}, {56, 3}, {34, 4}, {33, 5}, {0, 5}};
    for (const auto& s : segments) EXPECT_EQ(DrumStrikeSegment(one, s[0]), s[1]) << s[0];
    DisposeHandle(one);
}

namespace {

class DrumLaneSets : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(RegisterResourceFlippers(), noErr);
        gAppResFile = OpenProgramForkCopy();
        ASSERT_NE(gAppResFile, kResFileNotOpened);
        ResetSongForTest();
        gCurrentLaneKind = kLaneDrumStrikes;
        SeedRandom(3);
        MigrateDrumSets();
        ASSERT_NE(gPrefsResFile, kResFileNotOpened);
        UseResFile(gPrefsResFile);
        ASSERT_EQ(EnsureTrackEventList(), noErr);
    }
    void TearDown() override
    {
        ClosePrefsFiles();
        CloseResFile(gAppResFile);
    }
    static std::vector<std::pair<SInt32, int>> Notes()
    {
        std::vector<std::pair<SInt32, int>> out;
        Handle list = gCurrentTrack->events.get();
        for (auto* e = reinterpret_cast<SeqEvent*>(*list); e->tick != 0u; e = NextEventPtr(e))
            if ((e->status >> 4) == 9) out.emplace_back(SInt32(e->tick), e->data[0]);
        return out;
    }
};

}  // namespace

TEST_F(DrumLaneSets, AddAllDrumsGivesEveryMappedKeyOfTheKitARow)
{
    ASSERT_EQ(InsertNote(10, 9, 36, 100, 60), noErr);
    ASSERT_EQ(InsertNote(20, 9, 38, 100, 60), noErr);
    AssignDrumSetToTrack(132);
    Handle map = GetTrackDrumMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(Rows(map), (std::vector<int>{38, 36}));
    Handle set = Get1Resource(kDSET, 132);
    int mapped = 0;
    for (int k = 0; k < 128; ++k)
        if (DrumMapKeyValue(map, k) != 0) {
            ++mapped;
            AddDrumRow(map, k, set);
        }
    EXPECT_EQ(mapped, 60);
    EXPECT_EQ(DrumMapRowCount(map), 60);
    // The rows the notes had stay first; the others follow in key order.
    EXPECT_EQ(DrumMapKeyOfRow(map, 1), 38);
    EXPECT_EQ(DrumMapKeyOfRow(map, 2), 36);
    EXPECT_EQ(DrumMapKeyOfRow(map, 3), 28);
    EXPECT_TRUE(TablesAgree(map));
    EXPECT_TRUE(PolyrhythmsInitialised(map));
    EXPECT_FALSE(AddDrumRow(map, 36, set));  // a key that has a row is left alone
    EXPECT_EQ(DrumMapRowCount(map), 60);
}

TEST_F(DrumLaneSets, RemappingMovesOnlyTheMappedKeys)
{
    ASSERT_EQ(InsertNote(10, 9, 36, 100, 60), noErr);
    ASSERT_EQ(InsertNote(10, 9, 38, 100, 60), noErr);
    ASSERT_EQ(InsertNote(20, 9, 42, 100, 60), noErr);
    UInt8 remap[128];
    for (int k = 0; k < 128; ++k) remap[k] = static_cast<UInt8>(k);
    remap[38] = 30;
    remap[42] = 44;
    remap[60] = 61;  // no note there
    EXPECT_TRUE(RemapTrackNotes(gCurrentTrack, remap));
    std::vector<std::pair<SInt32, int>> notes = Notes();
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, (std::vector<std::pair<SInt32, int>>{{10, 30}, {10, 36}, {20, 44}}));
    for (int k = 0; k < 128; ++k) remap[k] = static_cast<UInt8>(k);
    EXPECT_FALSE(RemapTrackNotes(gCurrentTrack, remap));
}

TEST(DrumLane, TheRowMenuWritesVelocitiesCountsAndModesKeepingTheFlags)
{
    const struct {
        int which, item;
        UInt8 before, after;
    } velocities[] = {
        {0, 12, 0x80 | 40, 0x80 | 96},  // the accent keeps Random
        {0, 16, 100, 127},              // the last item is 127
        {0, 0, 0x80 | 100, 0x80},       // "None"
        {1, 4, kPolyLeadIn, 32},        // a number replaces Lead In
        {1, 4, 0x80 | 64, 0x80 | 32},   // ... but keeps Crescendo
        {2, 2, 0x80 | 5, 0x80 | 16},    // the alternate keeps Lock
    };
    const int bytes[3] = {kPolyAccentVelocity, kPolyPlainVelocity, kPolyAlternate};
    for (const auto& v : velocities) {
        UInt8 s[kPolyRecordSize] = {};
        s[bytes[v.which]] = v.before;
        SetPolyVelocityItem(s, v.which, v.item);
        EXPECT_EQ(s[bytes[v.which]], v.after) << v.which << " item " << v.item;
    }
    UInt8 s[kPolyRecordSize] = {};
    s[kPolyCounts12] = 0x21;
    s[kPolyCounts34] = 0x11;
    SetPolyAccentCount(s, 1, 16);  // a count field holds 15 at most
    SetPolyAccentCount(s, 2, 3);
    EXPECT_EQ(s[kPolyCounts12], 0xF1);
    EXPECT_EQ(s[kPolyCounts34], 0x13);
    SetPolyGradualMode(s, 3, 2);
    SetPolyGradualMode(s, 0, 3);
    SetPolyGradualMode(s, 3, 1);
    EXPECT_EQ(s[kPolyGradual], 0x43);
}

TEST_F(DrumLaneSets, EveryPulseCodeNamesTheLengthItPlays)
{
    // The label ("8t" an eighth triplet), the glyph's parts and the length in ticks all read the
    // same note value for each of the 18 codes.
    const SInt32 whole = NoteValueTicks(0);
    for (int code = 0; code < 18; ++code) {
        const std::string label = PulseLabel(code);
        const int n = std::stoi(label);
        const char form = label.back();
        SInt32 expected = whole / n;
        if (form == '.') expected = expected * 3 / 2;
        if (form == 't') expected = expected * 2 / 3;
        EXPECT_EQ(NoteValueTicks(code), expected) << label;
        EXPECT_EQ(IsTripletPulse(code), form == 't') << label;
        EXPECT_EQ(IsDottedPulse(code), form == '.') << label;
        EXPECT_EQ(1 << PulseBaseValue(code), n) << label;
    }
    EXPECT_EQ(PulseBaseValue(18), -1);
}

TEST_F(DrumLaneSets, ClearingTheWholeTrackOnADrumLaneTakesTheSelectedRowsAlong)
{
    ASSERT_EQ(InsertNote(10, 9, 36, 100, 2), noErr);
    ASSERT_EQ(InsertNote(20, 9, 38, 100, 2), noErr);
    ASSERT_EQ(InsertNote(30, 9, 42, 100, 2), noErr);
    RecalcTrackLength(true);
    AssignDrumSetToTrack(132);
    ASSERT_EQ(Rows(GetTrackDrumMap()), (std::vector<int>{42, 38, 36}));
    gLaneRowCount = 1;
    gCurrentLaneRow = 0;
    PaneRow(0)[kPaneTrack] = static_cast<UInt8>(gCurrentTrack->number);
    PaneRow(0)[kPaneKind] = kLaneDrumStrikes;
    gFirstSelectedDrumRow = 2;
    gLastSelectedDrumRow = 3;

    // Part of the track: the notes go, the rows stay.
    SetTimeSelection(15, 25);
    ClearSelection();
    EXPECT_EQ(Notes().size(), 2u);
    EXPECT_EQ(Rows(GetTrackDrumMap()), (std::vector<int>{42, 38, 36}));

    // The whole track: rows 2 and 3 go with the notes; Undo brings both back.
    SetTimeSelection(1, SInt32(gCurrentTrack->lengthTicks));
    ClearSelection();
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(Rows(GetTrackDrumMap()), (std::vector<int>{42}));
    UndoCommand();
    EXPECT_EQ(Notes().size(), 2u);
    EXPECT_EQ(Rows(GetTrackDrumMap()), (std::vector<int>{42, 38, 36}));
    gLaneRowCount = 0;
}

// A drum lane shows any MIDI track's notes, one that plays a plug-in instrument as well; an
// audio track has no notes to show and the lane falls back.
TEST_F(DrumLaneSets, AnyMidiTrackCanShowDrumRows)
{
    ASSERT_EQ(InsertNote(10, 9, 36, 100, 60), noErr);
    gLaneRowCount = 1;
    gCurrentLaneRow = 0;
    PaneRow(0)[kPaneTrack] = static_cast<UInt8>(gCurrentTrack->number);
    const struct {
        UInt8 kind;
        bool drums;
    } cases[] = {{0, true}, {3, true}, {1, false}};
    for (const auto& c : cases) {
        if (Handle old = gCurrentTrack->drumMap.get()) {
            DisposeHandle(old);
            gCurrentTrack->drumMap.clear();
        }
        gCurrentTrack->kind = c.kind;
        PaneRow(0)[kPaneKind] = kLaneDrumStrikes;
        EXPECT_EQ(PrepareDrumLane(0), c.drums) << "track kind " << int(c.kind);
        EXPECT_EQ(GetTrackDrumMap() != nullptr, c.drums) << "track kind " << int(c.kind);
    }
    gCurrentTrack->kind = 0;
    gLaneRowCount = 0;
}

// What the pointer is over, for the window's title and help tags: the drum row's name, and on a
// polyrhythm lane the rhythm field's name. A take written onto the drum track gives its new keys
// rows, with the rhythms of their drums.
TEST_F(DrumLaneSets, TheRowAndFieldUnderThePointerAndRowsForANewTakesKeys)
{
    ASSERT_EQ(InsertNote(10, 9, 36, 100, 2), noErr);
    ASSERT_EQ(InsertNote(20, 9, 38, 100, 2), noErr);
    ASSERT_EQ(InsertNote(30, 9, 42, 100, 2), noErr);
    AssignDrumSetToTrack(132);
    gLaneRowCount = 1;
    gCurrentLaneRow = 0;
    PaneRow(0)[kPaneTrack] = static_cast<UInt8>(gCurrentTrack->number);
    PaneRow(0)[kPaneKind] = kLaneDrumPolyrhythms;
    Handle map = GetTrackDrumMap();
    DrumLaneGeometry g = DrumGeometryOfRow(0);
    gLaneAreaLeft = static_cast<SInt16>(DrumNameColumnWidth(map, g));
    Str255 name{};
    ASSERT_TRUE(GetDrumRowNameAt(0, DrumRowTop(map, g, 1) + 1, name));
    EXPECT_EQ(Text(name), "Snare Drum-2");
    EXPECT_FALSE(GetDrumRowNameAt(0, DrumRowTop(map, g, 0) - 2, name));  // the title line
    EXPECT_FALSE(GetDrumRowNameAt(0, DrumRowTop(map, g, 3) + 1, name));  // "New Drum"

    const int y = DrumRowTop(map, g, 0) + g.rowHeight / 2;
    const int field = 2 + 2 * (DrumBoxSize(g) + 2), step = DrumFieldWidth() + 2;
    const struct {
        int x;
        std::string tag;
    } cases[] = {
        {field + 2, "1st Accents Every"}, {field + 3 * step + 2, "4th Accent Every"},
        {field + 5 * step + 2, "Tuplet Denominator"}, {field + 6 * step + 2, "Pulse"},
        {DrumNameLeft(g) + 4, ""}, {4, ""},  // the name, the mute box
    };
    for (const auto& c : cases) EXPECT_EQ(DrumFieldHelpTag(0, Point{static_cast<SInt16>(y), static_cast<SInt16>(c.x)}), c.tag) << c.x;
    PaneRow(0)[kPaneKind] = kLaneDrumStrikes;
    EXPECT_STREQ(DrumFieldHelpTag(0, Point{static_cast<SInt16>(y), static_cast<SInt16>(field + 2)}), "");

    // Keys 49 (a crash) and 36 (which has its row): only the crash gets one, at the end, with
    // its drum's rhythm once the rhythms are in use.
    InitAllPolyrhythms(map);
    AddDrumRow(UInt8(49));
    AddDrumRow(UInt8(36));
    EXPECT_EQ(Rows(map), (std::vector<int>{42, 38, 36, 49}));
    EXPECT_TRUE(TablesAgree(map));
    EXPECT_EQ(PolyrhythmOf(map, 3)[kPolyEvery1], 4);
    EXPECT_EQ(PolyrhythmOf(map, 3)[kPolyPulse], 6);
    gLaneRowCount = 0;
}
