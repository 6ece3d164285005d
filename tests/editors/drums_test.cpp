// Drum sets and drum maps: the program's drum resources, maps built from a track's notes, set
// choice with remapping by weight, user drums, drum set files, the one-time copy of the factory
// sets into the preferences, and the polyrhythm generator.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "editors/drums/DrumSetEditor.h"
#include "editors/drums/DrumSets.h"
#include "editors/drums/InstrumentDrumSets.h"
#include "editors/drums/NewDrum.h"
#include "editors/drums/PolyrhythmMenu.h"
#include "editors/drums/Polyrhythms.h"
#include "editors/edit_services.h"
#include "editors/menu_services.h"
#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/SongRefresh.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/AppGlobals.h"
#include "shell/PStrings.h"
#include "shell/Preferences.h"
#include "shell/RandomNumbers.h"
#include "shell/ResourceAccess.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/InstrumentDefinitions.h"
#include "songdb/ProgramNames.h"
#include "songdb/SectionFollow.h"
#include "songdb/SongModel.h"
#include "tests/shell/shell_test_util.h"
#include "tests/songdb/song_builder.h"

namespace {

constexpr ResType kDSET = FourCharCode("DSET");

class Drums : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(RegisterResourceFlippers(), noErr);
        gAppResFile = OpenProgramForkCopy();
        ASSERT_NE(gAppResFile, kResFileNotOpened);
        ResetSongForTest();
        gCurrentLaneKind = 1;
        gPolyTripletFeel = false;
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

    static void Note(SInt32 tick, UInt8 key, UInt8 velocity = 100)
    {
        ASSERT_EQ(InsertNote(tick, 9, key, velocity, 60), noErr);
    }
    static std::string Name(const UInt8* s) { return Text(s); }
    static std::vector<int> Rows(Handle map)
    {
        std::vector<int> keys;
        for (int r = 1; r <= DrumMapRowCount(map); ++r)
            keys.push_back(DrumMapKeyOfRow(map, r));
        return keys;
    }
    // The notes of the current track: key -> ticks, and the velocities by (key, tick).
    static std::map<int, std::vector<SInt32>> Notes(std::map<std::pair<int, SInt32>, int>* velocities = nullptr,
                                                    std::map<std::pair<int, SInt32>, UInt32>* durations = nullptr)
    {
        std::map<int, std::vector<SInt32>> out;
        Handle list = gCurrentTrack->events.get();
        for (auto* e = reinterpret_cast<SeqEvent*>(*list); e->tick != 0u; e = NextEventPtr(e)) {
            if ((e->status >> 4) != 9)
                continue;
            out[e->data[0]].push_back(static_cast<SInt32>(e->tick));
            if (velocities)
                (*velocities)[{e->data[0], static_cast<SInt32>(e->tick)}] = e->data[1];
            if (durations)
                (*durations)[{e->data[0], static_cast<SInt32>(e->tick)}] = NoteDuration(e);
        }
        return out;
    }
    static Handle MakeSet(std::initializer_list<std::pair<int, int>> keys, std::vector<std::string> users = {})
    {
        Handle set = NewHandleClear(kDrumSetHeaderSize);
        for (auto [key, value] : keys)
            DrumBytes(set)[kDrumSetKeyValues + key] = static_cast<UInt8>(value);
        for (const std::string& u : users) {
            PStr name(u);
            AddUserDrum(set, false, name);
        }
        return set;
    }
};

}  // namespace

TEST_F(Drums, TheProgramCarriesTheMasterListWeightsAndFactorySets)
{
    EXPECT_EQ(MasterDrumCount(), 98);
    Str255 name{};
    MasterDrumName(0, name);
    EXPECT_EQ(Name(name), "  Unknown");
    MasterDrumName(3, name);
    EXPECT_EQ(Name(name), "Snare Drum-1");
    MasterDrumName(89, name);
    EXPECT_EQ(Name(name), "Cuica");
    MasterDrumName(97, name);
    EXPECT_EQ(Name(name), "{Reserved}");

    // Every factory set was copied into the preferences once, with its name.
    EXPECT_EQ(Count1Resources(kDSET), 8);
    Handle gm = Get1Resource(kDSET, 132);
    ASSERT_NE(gm, nullptr);
    ResID id = 0;
    ResType type = 0;
    Str255 setName{};
    GetResInfo(gm, &id, &type, setName);
    EXPECT_EQ(Name(setName), "GMIDI Kit");
    const struct {
        int key;
        const char* drum;
    } kits[] = {{36, "Bass Drum-2"}, {38, "Snare Drum-2"}, {42, "Closed HiHat-1"}, {49, "Crash Cymbal"}, {87, "Taiko"}};
    for (const auto& k : kits) {
        ASSERT_TRUE(DrumNameInSet(gm, k.key, name)) << k.key;
        EXPECT_EQ(Name(name), k.drum) << k.key;
    }
    EXPECT_FALSE(DrumNameInSet(gm, 20, name));  // a key with no drum
    // The GS kit's own drums sit on their keys.
    Handle gs = Get1Resource(kDSET, 134);
    ASSERT_NE(gs, nullptr);
    EXPECT_EQ(SetUserDrumCount(gs), 24);
    ASSERT_TRUE(DrumNameInSet(gs, 27, name));
    EXPECT_EQ(Name(name), "Hi Q");
    ASSERT_TRUE(DrumNameInSet(gs, 87, name));
    EXPECT_EQ(Name(name), "Open Surdo");
    // The instrument index came along.
    EXPECT_NE(Get1Resource(FourCharCode("DIDS"), 128), nullptr);
}

TEST_F(Drums, MapRowsFollowTheKeysTheTrackUses)
{
    // Notes first used in the order 36, 42, 38: a new map sorts its rows from the highest key down.
    Note(10, 36);
    Note(20, 42);
    Note(30, 38);
    Note(40, 36);
    AssignDrumSetToTrack(132);
    Handle map = GetTrackDrumMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(GetHandleSize(map), kDrumMapBaseSize);
    EXPECT_EQ(Rows(map), (std::vector<int>{42, 38, 36}));
    for (int r = 1; r <= 3; ++r)
        EXPECT_EQ(DrumMapRowOfKey(map, DrumMapKeyOfRow(map, r)), r);
    const UInt8* m = DrumBytes(map);
    EXPECT_EQ(Name(m + kDrumMapSetName), "GMIDI Kit");
    EXPECT_EQ(GetHost<UInt16>(m + kDrumMapSetId), 132);
    const UInt8 thresholds[8] = {122, 100, 78, 56, 34, 0, 0, 0};
    EXPECT_EQ(std::memcmp(m + kDrumMapThresholds, thresholds, 8), 0);
    Str255 name{};
    GetDrumRowName(map, 38, name);
    EXPECT_EQ(Name(name), "Snare Drum-2");
    GetDrumRowName(map, 20, name);  // no drum: the key's note name
    EXPECT_FALSE(Name(name).empty());

    // A key used later gets a row at the end, unsorted; not while the preferences switch drum
    // maps off.
    Note(50, 49);
    Note(60, 51);
    SetPrefU8(kPrefDrumOptions, kDrumMapsOff);
    UpdateTrackDrumMap();
    EXPECT_EQ(Rows(GetTrackDrumMap()), (std::vector<int>{42, 38, 36}));
    SetPrefU8(kPrefDrumOptions, 0);
    UpdateTrackDrumMap();
    EXPECT_EQ(Rows(GetTrackDrumMap()), (std::vector<int>{42, 38, 36, 49, 51}));
}

TEST_F(Drums, AMapNeverGrowsPastItsLastRow)
{
    for (int key = 0; key < 128; ++key)
        Note(10 + key, static_cast<UInt8>(key));
    AssignDrumSetToTrack(132);
    Handle map = GetTrackDrumMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(DrumMapRowCount(map), kMaxDrumRows);
    // The key flags that follow the row table are untouched.
    for (int key = 0; key < 128; ++key)
        EXPECT_EQ(DrumBytes(map)[kDrumMapKeyFlags + key], 0) << key;
}

TEST_F(Drums, TheInstrumentRemembersItsSet)
{
    Note(10, 38);
    gCurrentTrack->portKind = kPortKindMidiDevice;
    gCurrentTrack->portChannel = 0;
    AssignDrumSetToTrack(134);
    const DrumIdentity who = CurrentInstrumentIdentity();
    SInt32 offset = -1;
    SInt16 set = 0;
    ASSERT_NE(FindDrumSetIndexEntry(0, who, false, &offset, &set), nullptr);
    EXPECT_EQ(set, 134);

    // Another track on the same instrument gets that set on its next rebuild.
    DisposeHandle(gCurrentTrack->drumMap.get());
    gCurrentTrack->drumMap.clear();
    UpdateTrackDrumMap();
    ASSERT_NE(GetTrackDrumMap(), nullptr);
    EXPECT_EQ(GetHost<UInt16>(DrumBytes(GetTrackDrumMap()) + kDrumMapSetId), 134);

    RemoveDrumSetIndexEntry(134);
    EXPECT_EQ(FindDrumSetIndexEntry(134, DrumIdentity{}, false, &offset, &set), nullptr);
}

TEST_F(Drums, RemappingGoesToTheSameDrumElseTheNearestWeight)
{
    Note(10, 38);
    Note(20, 36);
    Note(30, 60);
    Note(40, 61);
    AssignDrumSetToTrack(132);
    Handle map = GetTrackDrumMap();
    // Key 60 plays a user drum, which has no weight of its own.
    DrumBytes(map)[kDrumMapKeyValues + 61] = 0;
    // Snare Drum-2 (0201) has no key in the new set: the nearest weight is Snare Drum-1 (0200),
    // not a bass drum (0300). Bass Drum-2 is there and keeps its drum.
    Handle target = MakeSet({{40, 3}, {35, 1}, {50, 2}});
    UInt8 remap[128];
    BuildDrumRemap(map, target, remap);
    EXPECT_EQ(remap[38], 40);
    EXPECT_EQ(remap[36], 50);
    EXPECT_EQ(remap[61], 61);  // no drum: stays
    // On equal distances the later key wins.
    Handle tie = MakeSet({{40, 3}, {45, 3}});
    BuildDrumRemap(map, tie, remap);
    EXPECT_EQ(remap[38], 45);
    // Keys without a drum are no candidates: a set with no drums leaves every note in place.
    Handle none = MakeSet({});
    BuildDrumRemap(map, none, remap);
    for (int key : {38, 36, 60})
        EXPECT_EQ(remap[key], key) << key;
    DisposeHandle(target);
    DisposeHandle(tie);
    DisposeHandle(none);
}

TEST_F(Drums, UserDrumsAreAddedRemovedAndNamed)
{
    Handle set = MakeSet({{40, 128}, {41, 129}, {42, 3}}, {"Zap", "Gong"});
    EXPECT_EQ(SetUserDrumCount(set), 2);
    EXPECT_EQ(GetHandleSize(set), kDrumSetHeaderSize + 12 + 14);  // odd and even names
    Str255 name{};
    ASSERT_TRUE(DrumNameInSet(set, 41, name));
    EXPECT_EQ(Name(name), "Gong");
    // Removing user drum 0: its key has no drum, the later one moves down.
    ASSERT_TRUE(RemoveUserDrum(set, 0));
    EXPECT_EQ(DrumBytes(set)[kDrumSetKeyValues + 40], 0);
    EXPECT_EQ(DrumBytes(set)[kDrumSetKeyValues + 41], 128);
    ASSERT_TRUE(DrumNameInSet(set, 41, name));
    EXPECT_EQ(Name(name), "Gong");
    // A value past the set's user drums shows as unknown.
    DrumBytes(set)[kDrumSetKeyValues + 50] = 140;
    ASSERT_TRUE(DrumNameInSet(set, 50, name));
    EXPECT_EQ(Name(name), "  Unknown");
    // At 128 user drums no more are taken.
    PStr extra("x");
    while (SetUserDrumCount(set) < kMaxUserDrums)
        ASSERT_NE(AddUserDrum(set, false, extra), 0);
    EXPECT_EQ(AddUserDrum(set, false, extra), 0);
    DisposeHandle(set);
}

TEST_F(Drums, KeysAreChosenByTheirDrumsNames)
{
    Note(10, 38);
    Note(20, 40);
    Note(30, 36);
    AssignDrumSetToTrack(132);
    Handle gm = GetTrackDrumSet();
    ASSERT_NE(gm, nullptr);
    EXPECT_TRUE(DrumNameMatches(gm, 38, "SNARE", "SD", nullptr, nullptr));
    EXPECT_TRUE(DrumNameMatches(gm, 36, "KICK", "BASS DRUM", nullptr, nullptr));
    EXPECT_FALSE(DrumNameMatches(gm, 36, "SNARE", nullptr, nullptr, nullptr));
    EXPECT_TRUE(DrumNameMatches(gm, 38, "SNARE", nullptr, "-2", nullptr));
    EXPECT_FALSE(DrumNameMatches(gm, 40, "SNARE", nullptr, "-2", nullptr));  // Snare Drum-4

    // Two snares on the track: both come back for n = 2, in some order.
    const UInt8 defaults[2] = {1, 2};
    UInt8 keys[2] = {};
    ASSERT_EQ(ChooseDrumKeys(defaults, keys, 2, "SNARE", nullptr, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(std::set<int>({keys[0], keys[1]}), (std::set<int>{38, 40}));
    // An excluded key is not a candidate.
    UInt8 excluded[16] = {};
    excluded[38 >> 3] |= 1 << (38 & 7);
    ASSERT_EQ(ChooseDrumKeys(defaults, keys, 1, "SNARE", nullptr, nullptr, nullptr, excluded), 1);
    EXPECT_EQ(keys[0], 40);
    // No row matches: the set's keys are searched.
    ASSERT_EQ(ChooseDrumKeys(defaults, keys, 1, "CRASH", nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(keys[0], 49);
}

TEST_F(Drums, DrumSetFilesRoundTripAndDamagedOnesAreRefused)
{
    Handle set = MakeSet({{36, 1}, {37, 128}}, {"Snap"});
    const std::vector<UInt8> file = DrumSetFileBytes(set);
    EXPECT_EQ(GetBE32(file.data()), static_cast<UInt32>(GetHandleSize(set)));
    EXPECT_EQ(GetBE16(file.data() + 4), 1);
    Handle back = nullptr;
    ASSERT_EQ(ParseDrumSetFile(file.data(), static_cast<Size>(file.size()), &back), noErr);
    ASSERT_EQ(GetHandleSize(back), GetHandleSize(set));
    EXPECT_EQ(std::memcmp(*back, *set, static_cast<size_t>(GetHandleSize(set))), 0);
    DisposeHandle(back);

    struct Case {
        const char* what;
        std::vector<UInt8> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"count past the file", file});
    PutBE32(cases.back().bytes.data(), static_cast<UInt32>(file.size()));
    cases.push_back({"shorter than a set", file});
    PutBE32(cases.back().bytes.data(), 100);
    cases.push_back({"more user drums than the set holds", file});
    PutBE16(cases.back().bytes.data() + 4, 2);
    cases.push_back({"more than 128 user drums", file});
    PutBE16(cases.back().bytes.data() + 4, 129);
    cases.push_back({"a name past the end", file});
    cases.back().bytes[4 + kDrumSetHeaderSize + 8] = 200;
    for (const Case& c : cases) {
        Handle h = reinterpret_cast<Handle>(1);
        EXPECT_EQ(ParseDrumSetFile(c.bytes.data(), static_cast<Size>(c.bytes.size()), &h), paramErr) << c.what;
        EXPECT_EQ(h, nullptr) << c.what;
    }
    DisposeHandle(set);
}

TEST_F(Drums, APreferencesFileWithSetsGetsOnlyTheGeneralMidiKitRefreshedOnce)
{
    // A user's own sets, and a stale General MIDI kit, without the marker.
    ClosePrefsFiles();
    Handle mine = MakeSet({{36, 1}});
    ASSERT_TRUE(UsePrefsResFile());
    for (SInt16 i = 1; i <= Count1Resources(kDSET);) {
        Handle h = Get1IndResource(kDSET, i);
        RemoveResource(h);
        DisposeHandle(h);
    }
    if (Handle marker = Get1Resource(FourCharCode("PUPD"), 17491)) {
        RemoveResource(marker);
        DisposeHandle(marker);
    }
    PStr mineName("Mine"), gmName("GMIDI Kit");
    AddResource(mine, kDSET, 200, mineName);
    WriteResource(mine);
    Handle stale = MakeSet({});
    AddResource(stale, kDSET, 132, gmName);
    WriteResource(stale);
    UpdateResFile(gPrefsResFile);

    MigrateDrumSets();
    UseResFile(gPrefsResFile);
    EXPECT_EQ(Count1Resources(kDSET), 2);
    Handle gm = Get1Resource(kDSET, 132);
    Str255 name{};
    ASSERT_TRUE(DrumNameInSet(gm, 38, name));
    EXPECT_EQ(Name(name), "Snare Drum-2");
    EXPECT_NE(Get1Resource(kDSET, 200), nullptr);
    // The second time nothing changes: a user's edit of the kit stays.
    DrumBytes(gm)[kDrumSetKeyValues + 38] = 0;
    ChangedResource(gm);
    WriteResource(gm);
    MigrateDrumSets();
    UseResFile(gPrefsResFile);
    EXPECT_FALSE(DrumNameInSet(Get1Resource(kDSET, 132), 38, name));
}

TEST_F(Drums, PolyrhythmDefaultsPlayKickSnareAndHatAsTheirNamesSay)
{
    const SInt32 q = gPPQ, bar = 4 * q;  // the new song is in 4/4
    Note(1, 36);
    Note(1, 38);
    Note(1, 42);
    gCurrentLaneKind = 17;
    SeedRandom(7);
    AssignDrumSetToTrack(132);
    Handle map = GetTrackDrumMap();
    ASSERT_EQ(Rows(map), (std::vector<int>{42, 38, 36}));
    ASSERT_TRUE(PolyrhythmsInitialised(map));
    const UInt8* hat = PolyrhythmOf(map, 0);
    EXPECT_TRUE(hat[kPolyPulse] == 9 || hat[kPolyPulse] == 12);
    EXPECT_EQ(hat[kPolyPlainVelocity], 64);
    EXPECT_EQ(hat[kPolyExclusion], 3);
    EXPECT_GE(hat[kPolyEvery1], 2);
    EXPECT_LE(hat[kPolyEvery1], 4);

    ASSERT_EQ(GeneratePolyrhythms(map), noErr);
    std::map<std::pair<int, SInt32>, int> velocity;
    const auto notes = Notes(&velocity);
    // The snare on beats 2 and 4 of every bar.
    ASSERT_FALSE(notes.at(38).empty());
    for (SInt32 t : notes.at(38))
        EXPECT_TRUE((t - 1) % bar == q || (t - 1) % bar == 3 * q) << t;
    // The kick in eighths: one accent in the first four steps, two in the next four, the rest
    // silent: three notes a bar.
    const SInt32 bars = PolyrhythmLength(map, static_cast<UInt32>(bar)) / bar;
    ASSERT_GE(bars, 1);
    ASSERT_EQ(notes.at(36).size(), static_cast<size_t>(3 * bars));
    EXPECT_EQ(std::vector<SInt32>(notes.at(36).begin(), notes.at(36).begin() + 3),
              (std::vector<SInt32>{1, 1 + 2 * q, 1 + 5 * q / 2}));
    // The hat sounds its accents at 100 and the rest at 64.
    std::set<int> hatVelocities;
    for (SInt32 t : notes.at(42))
        hatVelocities.insert(velocity.at({42, t}));
    EXPECT_EQ(hatVelocities, (std::set<int>{64, 100}));
    // Whole bars where every row's cycle ends.
    const SInt32 length = PolyrhythmLength(map, static_cast<UInt32>(bar));
    EXPECT_EQ(length % bar, 0);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(length % PolyCycle(PolyrhythmOf(map, r)), 0) << r;
    EXPECT_LT(notes.at(38).back(), length + 1);
}

TEST_F(Drums, GenerationLengthExclusionEndAndSwing)
{
    const SInt32 q = gPPQ, bar = 4 * q;
    Note(1, 36);
    Note(1, 38);
    AssignDrumSetToTrack(132);
    Handle map = GetTrackDrumMap();  // rows: 38, then 36
    const auto quarterRow = [&](int row, int every) {
        UInt8* s = PolyrhythmOf(map, row);
        std::memset(s, 0, kPolyRecordSize);
        s[kPolyNumerator] = 1;
        s[kPolyDenominator] = 1;
        s[kPolyPulse] = 6;
        s[kPolyAccentVelocity] = 100;
        s[kPolyPlainVelocity] = 40;
        s[kPolyEvery1] = static_cast<UInt8>(every);
        s[kPolyCounts12] = 0x11;
    };
    // Cycles of 3 and 4 quarters meet after 12 quarters, three bars of 4/4.
    quarterRow(0, 3);
    quarterRow(1, 4);
    EXPECT_EQ(PolyrhythmLength(map, static_cast<UInt32>(bar)), 3 * bar);
    // A cycle that meets a bar line only after far more than 36 bars (13 steps in the time of
    // 11 quarters): the search stops at the first multiple of it at or past 36 bars.
    quarterRow(1, 1);
    PolyrhythmOf(map, 1)[kPolyNumerator] = 13;
    PolyrhythmOf(map, 1)[kPolyDenominator] = 11;
    quarterRow(0, 1);
    const SInt32 odd = PolyCycle(PolyrhythmOf(map, 1));
    ASSERT_GT(std::lcm(odd, bar), 36 * bar);
    EXPECT_EQ(PolyrhythmLength(map, static_cast<UInt32>(bar)), (36 * bar + odd - 1) / odd * odd);

    // Exclusion group "All": the second row never sounds where the first does.
    quarterRow(0, 2);
    PolyrhythmOf(map, 0)[kPolyPlainVelocity] = 0;  // the first row sounds every other quarter
    quarterRow(1, 1);
    PolyrhythmOf(map, 1)[kPolyExclusion] = kPolyExcludeAll;
    ASSERT_EQ(GeneratePolyrhythms(map), noErr);
    auto notes = Notes();
    std::set<SInt32> first(notes[38].begin(), notes[38].end());
    for (SInt32 t : notes[36])
        EXPECT_EQ(first.count(t), 0u) << t;
    EXPECT_FALSE(notes[36].empty());

    // A generation end: nothing lasts past it.
    PolyrhythmOf(map, 1)[kPolyExclusion] = 0;
    std::map<std::pair<int, SInt32>, UInt32> durations;
    const SInt32 end = 2 * q + q / 8;  // inside the last note
    gCurrentTrack->generationEnd = end;
    ASSERT_EQ(GeneratePolyrhythms(map), noErr);
    gCurrentTrack->generationEnd = 0;
    notes = Notes(nullptr, &durations);
    for (const auto& [key, d] : durations)
        EXPECT_LE(key.second + static_cast<SInt32>(d), end) << key.first << " at " << key.second;
    EXPECT_EQ(notes[38].back(), 1 + 2 * q);
    EXPECT_EQ(durations.at({38, 1 + 2 * q}), static_cast<UInt32>(q / 8 - 1));

    // Swing 60 on an eighth-note pulse, set as the strip's swing field sets it: steps alternate
    // 1.2 and 0.8 eighths.
    SetStripSwing(60);
    ASSERT_EQ(StripSwing(), 60);
    quarterRow(0, 1);
    PolyrhythmOf(map, 0)[kPolyPulse] = 9;
    PolyrhythmOf(map, 1)[kPolyNumerator] = 0;  // the second row is off
    ASSERT_EQ(GeneratePolyrhythms(map), noErr);
    notes = Notes();
    ASSERT_GE(notes[38].size(), 4u);
    EXPECT_EQ(std::vector<SInt32>(notes[38].begin(), notes[38].begin() + 4),
              (std::vector<SInt32>{1, 1 + static_cast<SInt32>(0.6 * q), 1 + q, 1 + static_cast<SInt32>(1.6 * q)}));
    // A row switched off removes its old notes.
    EXPECT_TRUE(notes[36].empty());
}

TEST_F(Drums, LockedRowsKeepTheirNotes)
{
    const SInt32 q = gPPQ;
    Note(1, 36);
    Note(5, 38);
    AssignDrumSetToTrack(132);
    Handle map = GetTrackDrumMap();
    for (int r = 0; r < 2; ++r) {
        UInt8* s = PolyrhythmOf(map, r);
        s[kPolyNumerator] = s[kPolyDenominator] = 1;
        s[kPolyPulse] = 6;
        s[kPolyAccentVelocity] = 90;
        s[kPolyEvery1] = 1;
        s[kPolyCounts12] = 0x11;
    }
    PolyrhythmOf(map, 1)[kPolyAlternate] |= kPolyLockBit;  // row 2 is key 36
    ASSERT_EQ(GeneratePolyrhythms(map), noErr);
    const auto notes = Notes();
    EXPECT_EQ(notes.at(36), (std::vector<SInt32>{1}));
    EXPECT_EQ(notes.at(38), (std::vector<SInt32>{1, 1 + q, 1 + 2 * q, 1 + 3 * q}));  // one bar of quarters
    // Locking needs no regeneration; a locked row's change regenerates nothing.
    EXPECT_EQ(RegenerateIfUnlocked(map, 1), noErr);
    EXPECT_EQ(Notes().at(36), (std::vector<SInt32>{1}));
}

namespace {

bool gReplace = false;
bool gApplyToAll = false;
int gReplaceAsked = 0;

bool AnswerReplace(ConstStr255Param, bool* applyToAll)
{
    ++gReplaceAsked;
    *applyToAll = gApplyToAll;
    return gReplace;
}

std::string TrackName(const TrackRecord* t)
{
    std::string name(t->name, 32);
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

}  // namespace

TEST_F(Drums, SavingUnderAnExistingNameAsksAndCancelKeepsTheOldSet)
{
    SetDrumReplaceAnswerProc(AnswerReplace);
    Handle kit = MakeSet({{36, 1}});
    PStr name("Studio");
    UInt8 flags = 0;
    ASSERT_EQ(SaveDrumSet(name, kit, &flags, nullptr), noErr);
    UseResFile(gPrefsResFile);
    EXPECT_EQ(Count1Resources(kDSET), 9);
    Handle saved = Get1NamedResource(kDSET, name);
    ASSERT_NE(saved, nullptr);
    ResID id = 0;
    ResType type = 0;
    Str255 n{};
    GetResInfo(saved, &id, &type, n);
    SInt32 offset = -1;
    SInt16 set = 0;
    EXPECT_NE(FindDrumSetIndexEntry(id, DrumIdentity{}, false, &offset, &set), nullptr);

    // The same name again: Cancel keeps the old set and answers -128.
    Handle other = MakeSet({{36, 2}});
    gReplace = false;
    flags = 0;
    EXPECT_EQ(SaveDrumSet(name, other, &flags, nullptr), userCanceledErr);
    UseResFile(gPrefsResFile);
    EXPECT_EQ(gReplaceAsked, 1);
    EXPECT_EQ(DrumBytes(Get1NamedResource(kDSET, name))[kDrumSetKeyValues + 36], 1);
    // Replace, for all: one set of the name, with the new table, and the old index entry gone.
    gReplace = true;
    gApplyToAll = true;
    flags = 0;
    ASSERT_EQ(SaveDrumSet(name, other, &flags, nullptr), noErr);
    UseResFile(gPrefsResFile);
    EXPECT_EQ(Count1Resources(kDSET), 9);
    EXPECT_EQ(DrumBytes(Get1NamedResource(kDSET, name))[kDrumSetKeyValues + 36], 2);
    EXPECT_EQ(FindDrumSetIndexEntry(id, DrumIdentity{}, false, &offset, &set), nullptr);
    // Applied to all: the rest of the operation asks no more.
    EXPECT_EQ(SaveDrumSet(name, kit, &flags, nullptr), noErr);
    EXPECT_EQ(gReplaceAsked, 2);
    gApplyToAll = false;
    SetDrumReplaceAnswerProc(nullptr);
    DisposeHandle(kit);
    DisposeHandle(other);
}

TEST_F(Drums, ExpandDrumsMakesATrackPerKeyNamedAfterItsDrum)
{
    Note(10, 36);
    Note(20, 42);
    Note(30, 38);
    Note(40, 36);
    ASSERT_EQ(InsertShortEvent(0xB0, 15, 9, 7, 100), noErr);  // a controller stays on the source
    AssignDrumSetToTrack(132);
    const UInt8 source = gCurrentTrack->number;
    const UInt16 before = gCurrentSection->trackCount;
    ASSERT_EQ(SplitDrumsIntoTracks(), noErr);
    ASSERT_EQ(gCurrentSection->trackCount, before + 3);
    std::map<std::string, std::vector<SInt32>> made;
    for (UInt16 i = before; i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        SelectTrackRecord(i);
        std::vector<SInt32> ticks;
        for (const auto& [key, list] : Notes())
            ticks.insert(ticks.end(), list.begin(), list.end());
        made[TrackName(t)] = ticks;
    }
    EXPECT_EQ(made, (std::map<std::string, std::vector<SInt32>>{
                        {"Bass Drum-2", {10, 40}}, {"Snare Drum-2", {30}}, {"Closed HiHat-1", {20}}}));
    SelectTrackNumber(source);
    EXPECT_TRUE(Notes().empty());
    int others = 0;
    for (auto* e = reinterpret_cast<SeqEvent*>(*gCurrentTrack->events.get()); e->tick != 0u; e = NextEventPtr(e))
        ++others;
    EXPECT_EQ(others, 1);
}

namespace {

// What the New Drum dialog is answered with, and the drum its button picks for a key.
struct NewDrumScript {
    bool ok = true;
    NewDrumAnswer answer;
    int pickKey = -1;
    UInt8 pickValue = 0;
    bool sawSet = false;
} gNewDrum;

bool AnswerNewDrum(Handle set, NewDrumAnswer* answer)
{
    gNewDrum.sawSet = set != nullptr;
    if (set && gNewDrum.pickKey >= 0)
        DrumBytes(set)[kDrumSetKeyValues + gNewDrum.pickKey] = gNewDrum.pickValue;
    *answer = gNewDrum.answer;
    return gNewDrum.ok;
}

void ScriptNewDrum(bool ok, int key, bool addNew, const char* name, int pickKey = -1, UInt8 pickValue = 0)
{
    gNewDrum = NewDrumScript{};
    gNewDrum.ok = ok;
    gNewDrum.answer.key = key;
    gNewDrum.answer.addNew = addNew;
    CToPString(name, gNewDrum.answer.name);
    gNewDrum.pickKey = pickKey;
    gNewDrum.pickValue = pickValue;
}

UInt8 SetValue(const char* setName, int key)
{
    UseResFile(gPrefsResFile);
    PStr name(setName);
    Handle set = Get1NamedResource(kDSET, name);
    return set ? DrumBytes(set)[kDrumSetKeyValues + key] : 0xFF;
}

std::string RowName(Handle map, int key)
{
    Str255 name{};
    GetDrumRowName(map, key, name);
    return Text(name);
}

}  // namespace

TEST_F(Drums, TheNewDrumDialogGivesTheKeyANewOrAStandardDrumInSetAndMap)
{
    SetNewDrumDialogHook(AnswerNewDrum);
    Note(1, 36);
    AssignDrumSetToTrack(132);
    Handle map = GetTrackDrumMap();
    ASSERT_NE(map, nullptr);
    const UInt8 gmKey60 = SetValue("GMIDI Kit", 60);

    // Cancel, after the drum button picked a drum: the set and the map stay as they were.
    ScriptNewDrum(false, 60, false, "", 60, 23);
    EXPECT_EQ(NewDrumForKey(60), -1);
    EXPECT_TRUE(gNewDrum.sawSet);
    EXPECT_EQ(SetValue("GMIDI Kit", 60), gmKey60);
    // A new drum without a name gives nothing.
    ScriptNewDrum(true, 60, true, "");
    EXPECT_EQ(NewDrumForKey(60), -1);
    EXPECT_EQ(SetValue("GMIDI Kit", 60), gmKey60);

    // A named new drum becomes a user drum of the set and of the map, on the key the dialog
    // ended on.
    ScriptNewDrum(true, 61, true, "Tin Can");
    EXPECT_EQ(NewDrumForKey(60), 61);
    const UInt8 value = SetValue("GMIDI Kit", 61);
    EXPECT_GE(value, kFirstUserDrumValue);
    EXPECT_EQ(RowName(map, 61), "Tin Can");
    // A standard drum picked with the button: the set's key takes it, and the map's.
    ScriptNewDrum(true, 62, false, "", 62, 23);
    EXPECT_EQ(NewDrumForKey(62), 62);
    EXPECT_EQ(SetValue("GMIDI Kit", 62), 23);
    EXPECT_EQ(RowName(map, 62), "Cowbell");

    // The set's user drum given to a map that lacks it (the set gained it since the map was
    // built): the map takes the drum by its name, not the set's number for it.
    Handle set = GetTrackDrumSet();
    ASSERT_NE(set, nullptr);
    PStr spare("Spare"), gong("Gong");
    ASSERT_NE(AddUserDrum(set, false, spare), 0);
    const UInt8 gongInSet = AddUserDrum(set, false, gong);
    ASSERT_NE(gongInSet, 0);
    ChangedResource(set);
    WriteResource(set);
    ScriptNewDrum(true, 63, false, "", 63, gongInSet);
    EXPECT_EQ(NewDrumForKey(63), 63);
    EXPECT_EQ(SetValue("GMIDI Kit", 63), gongInSet);
    EXPECT_EQ(RowName(map, 63), "Gong");

    // A map whose set is gone from the preferences gets it back from its own table first.
    UseResFile(gPrefsResFile);
    std::memcpy(DrumBytes(map) + kDrumMapSetName, "\x08" "Lost Kit", 9);
    ScriptNewDrum(true, 64, true, "Bucket");
    EXPECT_EQ(NewDrumForKey(64), 64);
    EXPECT_EQ(SetValue("Lost Kit", 36), DrumMapKeyValue(map, 36));
    EXPECT_EQ(SetValue("Lost Kit", 62), 23);
    EXPECT_GE(SetValue("Lost Kit", 64), kFirstUserDrumValue);
    EXPECT_EQ(RowName(map, 64), "Bucket");
    SetNewDrumDialogHook(nullptr);
}

TEST_F(Drums, TheGenerationRangeComesFromTheTimeSelection)
{
    const SInt32 q = gPPQ, bar = 4 * q;
    Note(1, 38);
    AssignDrumSetToTrack(132);
    Handle map = GetTrackDrumMap();
    UInt8* s = PolyrhythmOf(map, 0);
    s[kPolyNumerator] = s[kPolyDenominator] = 1;
    s[kPolyPulse] = 6;
    s[kPolyAccentVelocity] = 90;
    s[kPolyEvery1] = 1;
    s[kPolyCounts12] = 0x11;
    TrackRecord* t = gCurrentTrack;
    EXPECT_EQ(GenerationMenuItem(t, false), "Set Generation From Selection (now@1:1:0)");
    EXPECT_EQ(GenerationMenuItem(t, true), "Set Generation End From Selection");

    // From the second bar's second beat to the third bar: the quarters start on the selection's
    // first tick and stop at its end.
    gSelectionStart.tick = 1 + bar + q;
    gSelectionEnd.tick = 1 + 2 * bar;
    SetGenerationStartFromSelection(t);
    SetGenerationEndFromSelection(t);
    EXPECT_EQ(SInt32(t->generationStart), bar + q);
    EXPECT_EQ(SInt32(t->generationEnd), 1 + 2 * bar);
    EXPECT_EQ(GenerationMenuItem(t, false), "Set Generation From Selection (now@2:2:0)");
    EXPECT_EQ(GenerationMenuItem(t, true), "Set Generation End From Selection (now@3:1:0)");
    const UInt32 refreshes = gSongViewRefreshes;
    SetSectionLength(bar);
    ASSERT_EQ(GeneratePolyrhythms(map), noErr);
    EXPECT_EQ(Notes().at(38), (std::vector<SInt32>{1 + bar + q, 1 + bar + 2 * q, 1 + bar + 3 * q}));
    // The track's length follows the notes, which play only up to it; the section's follows the
    // track's, and the views (the Tracks window's length and overview) are painted again.
    EXPECT_GT(SInt32(t->lengthTicks), 1 + bar + 3 * q);
    EXPECT_GE(SInt32(gCurrentSection->lengthTicks), SInt32(t->lengthTicks));
    EXPECT_GT(gSongViewRefreshes, refreshes);

    // An empty selection clears the end: the row runs its whole length from the start again.
    gSelectionEnd.tick = gSelectionStart.tick;
    SetGenerationEndFromSelection(t);
    EXPECT_EQ(SInt32(t->generationEnd), 0);
    ASSERT_EQ(GeneratePolyrhythms(map), noErr);
    const auto notes = Notes().at(38);
    EXPECT_EQ(notes.front(), 1 + bar + q);
    EXPECT_EQ(static_cast<SInt32>(notes.size()), PolyrhythmLength(map, static_cast<UInt32>(bar)) / q);
}

namespace {

void SetName(Str255 out, const std::string& text)
{
    out[0] = static_cast<UInt8>(text.size());
    std::memcpy(out + 1, text.data(), text.size());
}

// The names of the sets ForEachDrumSetOfInstrument hands out, in order.
std::vector<std::string> SetsOfInstrument(UInt32 identity, UInt32 plugin)
{
    std::vector<std::string> names;
    EXPECT_EQ(ForEachDrumSetOfInstrument(identity, plugin,
                                         [&](ConstStr255Param name, Handle) {
                                             names.push_back(Text(name));
                                             return noErr;
                                         }),
              noErr);
    return names;
}

}  // namespace

// An instrument definition's drum key names: a name of the program's list takes that drum (the
// exact name only), any other becomes a drum of the set's own; the set is remembered for the
// definition's device. Writing a device's definition takes its sets, the sets of no particular
// device and no other device's; a plug-in's sets go only with that plug-in.
TEST_F(Drums, InstrumentDefinitionsImportKeyNamesAsASetAndExportAnInstrumentsSets)
{
    auto definition = std::make_unique<InstrumentDrumNames>();
    SetName(definition->name, "Studio Kit");
    SetName(definition->keys[36], "Bass Drum-2");
    SetName(definition->keys[38], "bass drum-2");  // not the list's spelling
    SetName(definition->keys[60], "Tambourine Stack");
    SetName(definition->keys[61], "Tambourine Stack");
    definition->portKind = kPortKindMidiDevice;
    definition->devicePortId = 0x1234;
    UInt8 flags = 0;
    ASSERT_EQ(BuildDrumSetFromNames(*definition, &flags), noErr);
    UseResFile(gPrefsResFile);
    PStr kitName("Studio Kit");
    Handle kit = Get1NamedResource(kDSET, kitName);
    ASSERT_NE(kit, nullptr);
    const UInt8* table = DrumBytes(kit) + kDrumSetKeyValues;
    Str255 name{};
    ASSERT_TRUE(DrumNameInSet(kit, 36, name));
    EXPECT_EQ(Text(name), "Bass Drum-2");
    EXPECT_LT(table[36], kFirstUserDrumValue);
    // Each unlisted name is a user drum of its own, in key order.
    EXPECT_EQ(table[38], kFirstUserDrumValue);
    EXPECT_EQ(table[60], kFirstUserDrumValue + 1);
    EXPECT_EQ(table[61], kFirstUserDrumValue + 2);
    EXPECT_EQ(SetUserDrumCount(kit), 3);
    ASSERT_TRUE(DrumNameInSet(kit, 38, name));
    EXPECT_EQ(Text(name), "bass drum-2");
    EXPECT_EQ(table[37], 0);
    ResID kitId = 0;
    ResType type = 0;
    GetResInfo(kit, &kitId, &type, name);
    SInt32 offset = -1;
    SInt16 entrySet = 0;
    const DrumIdentity device{kPortKindMidiDevice | 0x1234u << 16, 0};
    ASSERT_NE(FindDrumSetIndexEntry(0, device, false, &offset, &entrySet), nullptr);
    EXPECT_EQ(entrySet, kitId);

    // A definition of 128 unlisted names fills the set's user drums to the last.
    auto full = std::make_unique<InstrumentDrumNames>();
    SetName(full->name, "Every Key");
    full->portKind = kPortKindMidiDevice;
    full->devicePortId = 0x1234;
    for (int k = 0; k < 128; ++k) SetName(full->keys[k], "Pad " + std::to_string(k));
    ASSERT_EQ(BuildDrumSetFromNames(*full, &flags), noErr);
    UseResFile(gPrefsResFile);
    PStr everyName("Every Key");
    Handle every = Get1NamedResource(kDSET, everyName);
    ASSERT_NE(every, nullptr);
    EXPECT_EQ(SetUserDrumCount(every), 128);
    EXPECT_EQ(DrumBytes(every)[kDrumSetKeyValues + 127], 255);
    EXPECT_TRUE(IsDrumSetWhole(DrumBytes(every), GetHandleSize(every)));

    // Another device's set and a plug-in's set.
    Handle other = MakeSet({{36, 1}});
    PStr otherName("Other Device"), pluginName("Synth Drums");
    const DrumIdentity otherDevice{kPortKindMidiDevice | 0x9999u << 16, 0};
    const DrumIdentity plugin{kPortKindPlugin, 0x41424344};
    ASSERT_EQ(SaveDrumSet(otherName, other, &flags, &otherDevice), noErr);
    ASSERT_EQ(SaveDrumSet(pluginName, other, &flags, &plugin), noErr);
    DisposeHandle(other);

    // The factory kits belong to no device: they go with every device's definition.
    const std::vector<std::string> factory = {"Default Drums", "D110 Drums", "TG55 Drums", "Korg M1 Drums",
                                              "GMIDI Kit",     "XG Kit",     "GS Kit",     "TrickyKit"};
    std::vector<std::string> all = SetsOfInstrument(0, 0);

    ASSERT_EQ(all.size(), 12u);
    const std::vector<std::string> mine = SetsOfInstrument(device.port, 0);
    std::vector<std::string> want = factory;
    want.push_back("Studio Kit");
    want.push_back("Every Key");
    EXPECT_EQ(std::set<std::string>(mine.begin(), mine.end()), std::set<std::string>(want.begin(), want.end()));
    EXPECT_EQ(mine.size(), want.size());
    const std::vector<std::string> synth = SetsOfInstrument(kPortKindPlugin, 0x41424344);
    EXPECT_EQ(std::count(synth.begin(), synth.end(), "Synth Drums"), 1);
    EXPECT_EQ(std::count(mine.begin(), mine.end(), "Synth Drums"), 0);
    EXPECT_EQ(std::count(mine.begin(), mine.end(), "Other Device"), 0);

    // The walk stops at the writer's first error.
    int written = 0;
    EXPECT_EQ(ForEachDrumSetOfInstrument(0, 0, [&](ConstStr255Param, Handle) -> OSErr {
                  ++written;
                  return ioErr;
              }),
              ioErr);
    EXPECT_EQ(written, 1);
}

// A definition file's note-name list becomes a drum set of the port, and the port's
// definition written again lists it under its note names.
TEST_F(Drums, AnInstrumentDefinitionFilesNoteNamesBecomeADrumSetAndAreWrittenBack)
{
    gDialogSetPort = 0;
    gDialogSetKind = kPortKindMidiDevice;
    const std::string text = ".Note Names\n[House Kit]\n36=Bass Drum-2\n40=Snare Stack\n.Patch Names\n[Kits]\n0=House\n";
    ASSERT_EQ(ImportInstrumentDefinitions(reinterpret_cast<const UInt8*>(text.data()), text.size(), 0xFFFF, false), noErr);
    UseResFile(gPrefsResFile);
    PStr kitName("House Kit");
    Handle kit = Get1NamedResource(kDSET, kitName);
    ASSERT_NE(kit, nullptr);
    Str255 name{};
    ASSERT_TRUE(DrumNameInSet(kit, 40, name));
    EXPECT_EQ(Text(name), "Snare Stack");
    // The note list is no program-name set; the patch list is.
    EXPECT_EQ(CountNamedSets(), 1u);
    const std::string written = InstrumentDefinitionsText(0, kPortKindMidiDevice);
    EXPECT_NE(written.find(".Note Names\n\n"), std::string::npos);
    EXPECT_NE(written.find("[House Kit]\n36=Bass Drum-2\n40=Snare Stack\n\n"), std::string::npos) << written;
    DisposeProgramNameSets(gProgramNameSets, true);
    gProgramNameSets = nullptr;
}
