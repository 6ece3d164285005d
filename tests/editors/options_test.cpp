// The Options menu's pitch and value operations: the transpose maps (in a scale, scale onto
// scale, folding), their application with poly pressure following its notes, Human Feel's
// ranges and tempo walk, Harmony's voices and destinations, Velocity, Limit and Thin Data, Reverse's pitch and time mirrors, and
// each command run through its dialog from the Options menu as one undoable edit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "compose/ChordTable.h"
#include "editors/drums/DrumSets.h"
#include "editors/markers/MarkerList.h"
#include "editors/options/Harmony.h"
#include "editors/options/HumanFeel.h"
#include "editors/options/Reverse.h"
#include "editors/options/Transpose.h"
#include "editors/options/Velocity.h"
#include "editors/sequence/EditTargets.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/WinDialogs.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/RandomNumbers.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/KeyByte.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/songdb/song_builder.h"
#include "tests/support/services.h"
#include "tests/compose/scale_lists_fixture.h"

namespace {

// One event of the current track: its tick, kind (status high nibble), first two data bytes
// and, for a note, release velocity and duration.
struct Ev {
    SInt32 tick;
    UInt8 kind;
    UInt8 a;  // key, controller number, pressure value ...
    UInt8 b;  // velocity, value ...
    UInt32 duration = 0;
    UInt8 release = 64;
    bool operator==(const Ev&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Ev& e)
{
    return os << "{" << e.tick << " " << std::hex << int(e.kind) << std::dec << " " << int(e.a) << " " << int(e.b) << " "
              << e.duration << " " << int(e.release) << "}";
}

Ev Note(SInt32 tick, UInt8 key, UInt8 velocity = 100, UInt32 duration = 10) { return Ev{tick, 0x90, key, velocity, duration}; }
Ev Short(SInt32 tick, UInt8 kind, UInt8 a, UInt8 b) { return Ev{tick, kind, a, b, 0, 0}; }

std::vector<Ev> Events(unsigned track = 0)
{
    std::vector<Ev> out;
    SelectTrackNumber(track);
    if (!gCurrentTrack || gCurrentTrack->number != track) return out;
    for (SeqEvent* e = GetTrackEvents(); e && UInt32(e->tick) != 0; e = NextEventPtr(e)) {
        const UInt8 kind = e->status & 0xF0;
        if (kind == 0x90)
            out.push_back(Ev{SInt32(e->tick), kind, e->data[0], e->data[1], NoteDuration(e), e->data[2]});
        else
            out.push_back(Ev{SInt32(e->tick), kind, e->data[0], e->data[1], 0, 0});
    }
    return out;
}

std::vector<UInt8> Bytes()
{
    Handle h = gCurrentTrack->events.get();
    return h ? std::vector<UInt8>(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h))
             : std::vector<UInt8>{};
}

bool IsSelected(const SeqEvent* e) { return (e->flags & kEventSelected) != 0; }

class Options : public testing::Test {
protected:
    ScaleListsForTest lists_;  // the named scales and chords
    void SetUp() override
    {
        ResetSongForTest();
        SetUndoLevels(16);
        ResetUndoTask();
        SelectTrackRecord(0);
        TrackSetClear(gTrackSelection);
        gTrackSelection.first = gTrackSelection.last = 0;
        TrackSetAdd(gTrackSelection, 0);
        gSelectionLowKey = 0;
        gSelectionHighKey = 127;
        gEditNoteFilter = gEditEventFilter = IsSelected;
        SetTimeSelection(1, 100000);
        gTransposeSettings = TransposeSettings{};
        gPitchOptions = kPitchChromatic;
    }
    void TearDown() override
    {
        velto::win32::SetModalDialogHook(nullptr, nullptr);
        if (fork_ != kResFileNotOpened) CloseResFile(fork_);
        gAppResFile = kResFileNotOpened;
        DisposeUndoRing();
    }

    // Puts events on track 0; those given in `selected` (all by default) carry the selected mark.
    static void Put(const std::vector<Ev>& events, std::vector<bool> selected = {})
    {
        SelectTrackNumber(0);
        for (const Ev& e : events) {
            if (e.kind == 0x90)
                ASSERT_EQ(InsertNote(e.tick, 0, e.a, e.b, e.duration), noErr);
            else
                ASSERT_EQ(InsertShortEvent(e.kind, e.tick, 0, e.a, e.b), noErr);
        }
        size_t i = 0;
        for (SeqEvent* e = GetTrackEvents(); e && UInt32(e->tick) != 0; e = NextEventPtr(e), ++i) {
            if (e->status >> 4 == 9) e->data[2] = 64;
            if (selected.empty() || (i < selected.size() && selected[i])) e->flags |= kEventSelected;
        }
    }

    // The program's resource fork, so that the dialogs are made from their real templates.
    void OpenProgramFork()
    {
        velto::win32::UseHeadlessDisplay();
        const std::filesystem::path app = velto::test::TestHome() / "velto";
        if (std::FILE* f = std::fopen(app.c_str(), "wb")) std::fclose(f);
        std::filesystem::copy_file(velto::test::BinDir() / "velto.#res", app.string() + ".#res",
                                   std::filesystem::copy_options::overwrite_existing);
        FSSpec spec{};
        NativePathNameToFSSpec(app.c_str(), &spec, 0);
        fork_ = FSpOpenResFile(&spec, fsRdPerm);
        ASSERT_NE(fork_, kResFileNotOpened);
        gAppResFile = fork_;
    }

    SInt16 fork_ = kResFileNotOpened;
};

// Runs the steps on the dialog once it has opened, then presses OK.
struct DialogSteps {
    std::function<void(HWND)> fill;
};

void FillAndPressOk(HWND dialog, UINT, void* data)
{
    static_cast<DialogSteps*>(data)->fill(dialog);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
}

void Click(HWND dialog, int item)
{
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(item, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, item)));
}

std::vector<int> MapOf(const UInt8 map[128], const std::vector<int>& keys)
{
    std::vector<int> out;
    for (int k : keys) out.push_back(map[k]);
    return out;
}

}  // namespace

TEST(TransposeMaps, FoldAndScaleDegrees)
{
    ScaleListsForTest lists;
    ASSERT_TRUE(lists.ok);
    const std::pair<int, int> folds[] = {{-7, 5}, {-1, 11}, {-12, 0}, {0, 0}, {127, 127}, {128, 116}, {132, 120}, {140, 116}};
    for (auto [p, folded] : folds) EXPECT_EQ(FoldPitch(p), folded) << p;

    UInt8 major[kScaleTableSize];
    ASSERT_TRUE(ScaleTableOfId(kMajorScaleId, major));
    EXPECT_EQ(ScaleDegreeOf(60, major, 0), 35);
    EXPECT_EQ(ScaleDegreeOf(61, major, 0), 35);  // C sharp onto C: as near as D, the lower wins
    EXPECT_EQ(ScaleDegreeOf(59, major, 0), 34);
    EXPECT_EQ(ScaleDegreeOf(1, major, 2), -1);  // below D major's first tonic: its C sharp
    EXPECT_EQ(ScaleDegreeOf(0, major, 2), -2);  // C, between B and C sharp, onto B
    EXPECT_EQ(PitchOfScaleDegree(-1, major, 2), 1);
    EXPECT_EQ(PitchOfScaleDegree(37, major, 0), 64);
}

TEST(TransposeMaps, ModesBuildTheMapTheDialogShows)
{
    ScaleListsForTest lists;
    ASSERT_TRUE(lists.ok);
    UInt8 map[128];
    TransposeSettings s;
    s.mode = kTransposeInScale;
    s.inScale = {kMajorScaleId, 0};
    s.fromNote = 60;
    s.toNote = 64;
    BuildTransposeMap(s, map);
    // C D E B C# of C major, two steps up: E F G D' E.
    EXPECT_EQ(MapOf(map, {60, 62, 64, 71, 61}), (std::vector<int>{64, 65, 67, 74, 64}));

    // Chromatic by an octave: the top keys fold back into the top octave.
    s.inScale = {kChromaticScaleId, 0};
    s.toNote = 72;
    BuildTransposeMap(s, map);
    EXPECT_EQ(MapOf(map, {0, 115, 116, 120, 127}), (std::vector<int>{12, 127, 116, 120, 127}));

    // In G major (key byte of G), from G to B: two steps; F sharp goes to A.
    s.inScale = {kMajorScaleId, MakeKeyByte(7, false)};
    s.fromNote = 67;
    s.toNote = 71;
    BuildTransposeMap(s, map);
    EXPECT_EQ(MapOf(map, {67, 66, 72}), (std::vector<int>{71, 69, 76}));

    s.mode = kTransposeScaleToScale;
    s.source = {kMajorScaleId, 0};
    s.target = {2, 0};  // C minor
    BuildTransposeMap(s, map);
    EXPECT_EQ(MapOf(map, {60, 62, 64, 65, 67, 69, 71, 61, 66, 0, 127}),
              (std::vector<int>{60, 62, 63, 65, 67, 68, 70, 60, 65, 0, 127}));

    // Onto a scale of fewer tones: the target's next tone when it is as near as the one held,
    // else the one held (F stays on E, B reaches the next C).
    s.target = {6, 0};  // C major pentatonic: C D E G A
    BuildTransposeMap(s, map);
    EXPECT_EQ(MapOf(map, {60, 62, 64, 65, 67, 69, 71}), (std::vector<int>{60, 62, 64, 64, 67, 69, 72}));

    s.mode = kTransposeSetAll;
    s.setAllNote = 50;
    BuildTransposeMap(s, map);
    EXPECT_TRUE(std::all_of(map, map + 128, [](UInt8 k) { return k == 50; }));

    // The hand-edited map is kept.
    map[3] = 99;
    s.mode = kTransposeUsingMap;
    BuildTransposeMap(s, map);
    EXPECT_EQ(map[3], 99);
}

TEST(TransposeMaps, KeysMoveBySemitonesOrByDrumRows)
{
    UInt8 map[128];
    BuildTransposeByMap(1, nullptr, map);
    EXPECT_EQ(MapOf(map, {60, 126, 127}), (std::vector<int>{61, 127, 116}));
    BuildTransposeByMap(-1, nullptr, map);
    EXPECT_EQ(MapOf(map, {60, 0}), (std::vector<int>{59, 11}));

    // Three rows, keys 36, 38 and 42: up goes a row up, the first row round to the last; keys
    // without a row move by semitones.
    Handle drums = NewHandleClear(kDrumMapBaseSize);
    ASSERT_NE(drums, nullptr);
    const int keys[] = {36, 38, 42};
    DrumBytes(drums)[kDrumMapRowCount] = 3;
    for (int row = 1; row <= 3; ++row) {
        DrumBytes(drums)[kDrumMapRowKeys + row] = static_cast<UInt8>(keys[row - 1]);
        DrumBytes(drums)[kDrumMapKeyRows + keys[row - 1]] = static_cast<UInt8>(row);
    }
    BuildTransposeByMap(1, drums, map);
    EXPECT_EQ(MapOf(map, {36, 38, 42, 60}), (std::vector<int>{42, 36, 38, 61}));
    BuildTransposeByMap(-4, drums, map);
    EXPECT_EQ(MapOf(map, {36, 38, 42, 60}), (std::vector<int>{38, 42, 36, 56}));
    DisposeHandle(drums);
}

TEST_F(Options, TransposeMovesTheSelectedNotesAndTheirPolyPressure)
{
    // Poly pressure on key 60 during the note follows it; one after the note ends stays; the
    // unselected note and the note after the selection stay. A selected note sounding into the
    // selection goes with it; one that ends before it stays.
    Put({Note(5, 65, 100, 10), Note(20, 64, 100, 40), Note(100, 60, 100, 50), Short(120, 0xA0, 60, 30),
         Short(200, 0xA0, 60, 31), Note(300, 62), Note(2000, 60)},
        {true, true, true, false, false, false, true});
    SetTimeSelection(50, 1000);
    const std::vector<UInt8> before = Bytes();
    UInt8 map[128];
    TransposeSettings s;
    s.mode = kTransposeSetAll;
    s.setAllNote = 50;
    BuildTransposeMap(s, map);
    TransposeSelectedTracks(map, 6);
    EXPECT_EQ(Events(), (std::vector<Ev>{Note(5, 65, 100, 10), Note(20, 50, 100, 40), Note(100, 50, 100, 50),
                                         Short(120, 0xA0, 50, 30), Short(200, 0xA0, 60, 31), Note(300, 62), Note(2000, 60)}));
    EXPECT_EQ(GetUndoKind(), 6);
    UndoCommand();
    SelectTrackNumber(0);
    EXPECT_EQ(Bytes(), before);
}

TEST_F(Options, TransposeConstrainsNotesToTheMarkerChordInForce)
{
    // C major (C E G) from tick 100, then D minor (D F A) from 500 with the major scale of D as
    // its lead scale. Each note goes to the nearest tone of the chord in force, up first on a tie;
    // a note before the first chord stays.
    ASSERT_EQ(MarkerChordsOfSection().size(), 0u);
    MarkerList list;
    ASSERT_TRUE(ReadCurrentMarkers(&list));
    auto chord = [](UInt32 tick, int rootIndex, UInt16 mask) {
        Marker m = MakeMarker("chord", tick, marker::kMarker, 0);
        m.flags = static_cast<UInt8>(m.flags | kChordMarkerFlag);
        m.chordRoot = static_cast<UInt8>(rootIndex);
        std::memcpy(m.raw.data() + kChordMarkerMaskAt, &mask, sizeof mask);
        return m;
    };
    list.markers.push_back(chord(100, 0, 0x091));  // C: 0 4 7
    Marker dm = chord(500, 2, 0x089);              // D (key index 2): 0 3 7
    dm.scale = 1;
    dm.scaleRoot = 2;
    list.markers.push_back(dm);
    list.markers.push_back(MakeMarker("plain", 300, marker::kMarker, 0));
    SortMarkers(list.markers);
    ASSERT_EQ(StoreCurrentMarkers(list), noErr);
    const std::vector<MarkerChordSpan> chords = MarkerChordsOfSection();
    ASSERT_EQ(chords.size(), 2u);
    EXPECT_EQ(chords[1].chordRoot, 2);
    Put({Note(50, 61, 100, 10), Note(150, 61, 100, 10), Note(200, 62, 100, 10), Note(250, 66, 100, 10),
         Note(600, 64, 100, 10), Note(700, 61, 100, 10)},
        {true, true, true, true, true, true});
    SetTimeSelection(1, 1000);
    const std::vector<UInt8> before = Bytes();
    ConstrainSelectedTracksToMarkerChords(false);
    // Under C: 61 to 60 (62 is no chord tone), 62 to 64 (two up before two down), 66 to 67.
    // Under D minor: 64 to 65 (F), 61 to 62 (D).
    EXPECT_EQ(Events(), (std::vector<Ev>{Note(50, 61, 100, 10), Note(150, 60, 100, 10), Note(200, 64, 100, 10),
                                         Note(250, 67, 100, 10), Note(600, 65, 100, 10), Note(700, 62, 100, 10)}));
    EXPECT_EQ(GetUndoKind(), 6);
    UndoCommand();
    SelectTrackNumber(0);
    EXPECT_EQ(Bytes(), before);
    // With the lead scale (D major: D E F# G A B C#) the notes after 500 keep their own keys when
    // they lie on it.
    ConstrainSelectedTracksToMarkerChords(true);
    const std::vector<Ev> scaled = Events();
    ASSERT_EQ(scaled.size(), 6u);
    EXPECT_EQ(scaled[4].a, 64);
    EXPECT_EQ(scaled[5].a, 61);
}

TEST_F(Options, TransposeReachesTheSectionsATrackPlays)
{
    // Track 1 of the rich song plays its sub-section 0 (one track, two notes) from tick 1537.
    BuildRichSong();
    SelectSection(0);
    ReselectCurrentTrack();
    TrackSetClear(gTrackSelection);
    gTrackSelection.first = gTrackSelection.last = 1;
    TrackSetAdd(gTrackSelection, 1);
    SelectTrackNumber(1);
    gEditTarget = kTargetTracks;  // the selected tracks, as from the Tracks window
    gEditNoteFilter = gEditEventFilter = AcceptAnyEvent;
    SetTimeSelection(1, 100000);
    const auto playedKeys = [] {
        std::vector<int> keys;
        if (PushSongContext() != noErr) return keys;
        EnterSubSection(0);
        if (gCurrentSection)
            for (UInt32 n = 0; n < gCurrentSection->trackCount; ++n) {
                SelectTrackRecord(n);
                for (SeqEvent* e = GetTrackEvents(); e && UInt32(e->tick) != 0; e = NextEventPtr(e))
                    if ((e->status & 0xF0) == 0x90) keys.push_back(e->data[0]);
            }
        PopSongContext();
        return keys;
    };
    ASSERT_EQ(playedKeys().size(), 2u);
    UInt8 map[128];
    std::fill(std::begin(map), std::end(map), UInt8(50));
    TransposeSelectedTracks(map, 6);
    EXPECT_EQ(playedKeys(), (std::vector<int>{50, 50}));
    UndoCommand();
    EXPECT_NE(playedKeys(), (std::vector<int>{50, 50}));
}

TEST_F(Options, HumanFeelStaysInItsRanges)
{
    std::vector<Ev> notes;
    for (int i = 0; i < 200; ++i) notes.push_back(Note(1000 + 100 * i, 60, i % 2 ? 1 : 0, 100));
    notes.push_back(Note(1, 62, 127, 100));
    Put(notes);
    SeedRandom(20261219);
    struct Case {
        UInt16 rush;
        int low, high;  // the moves seen must lie in low..high
    };
    for (const Case c : {Case{100, -10, -1}, Case{50, -5, 4}, Case{0, 0, 9}}) {
        SCOPED_TRACE(c.rush);
        const std::vector<Ev> before = Events();
        HumanFeelSettings s;
        s.options = kHumanStartTimes | kHumanVelocities | kHumanDurations;
        s.timeRange = 10;
        s.rush = c.rush;
        s.velocityRange = 127;
        s.durationRange = 200;
        HumanizeTrack(s);
        const std::vector<Ev> after = Events();
        ASSERT_EQ(after.size(), before.size());
        int seenLow = 99, seenHigh = -99;
        for (size_t i = 0; i < after.size(); ++i) {
            const Ev& a = after[i];
            if (a.a == 62) {
                // Always earlier, the note on the song's first tick stays there.
                if (c.rush == 100) {
                    EXPECT_EQ(a.tick, 1);
                }
                continue;
            }
            // Notes stay in time order; each moved in the range from its own place.
            const Ev* was = nullptr;
            for (const Ev& b : before)
                if (b.a == 60 && std::abs(b.tick - a.tick) <= 10) was = &b;
            ASSERT_NE(was, nullptr);
            seenLow = std::min(seenLow, a.tick - was->tick);
            seenHigh = std::max(seenHigh, a.tick - was->tick);
            // A velocity of 0 stays 0, none becomes 0; durations never fall below 1.
            EXPECT_EQ(a.b == 0, was->b == 0);
            EXPECT_GE(a.duration, 1u);
        }
        EXPECT_GE(seenLow, c.low);
        EXPECT_LE(seenHigh, c.high);
        EXPECT_LT(seenLow, seenHigh);  // 200 draws do move
    }
}

TEST_F(Options, HumanFeelTempoWalkReplacesTheSelectionsTempos)
{
    Put({Note(100, 60)});
    SeedRandom(7);
    SetTempoAt(130, 500);
    SetTempoAt(1500, 2000);
    SetTempoAt(1300, 9000);
    SetTimeSelection(1000, 5000);
    const auto tempos = [] {
        std::vector<std::pair<SInt32, int>> out;
        ConductorEntry* end = GetConductorListEnd(gCurrentSection);
        for (ConductorEntry* p = GetConductorList(); p && p < end && !IsEndEntry(p); ++p)
            if (p->type == kConductorTempo) out.emplace_back(SInt32(p->tick), int(UInt16(p->value)));
        return out;
    };
    const auto before = tempos();
    auto outside = before;
    std::erase_if(outside, [](const auto& p) { return p.first >= 1000 && p.first < 5000; });
    ASSERT_EQ(outside.size() + 1, before.size());
    HumanFeelSettings s;
    s.options = kHumanTempo;
    s.tempoRange = 0;
    ApplyHumanFeel(s);
    EXPECT_EQ(tempos(), outside);
    UndoCommand();
    EXPECT_EQ(tempos(), before);

    // A walk of up to 50 BPM steps from 13.0 BPM: inside the selection, and never slower than
    // the clock plays.
    s.tempoRange = 500;
    ApplyHumanFeel(s);
    int walked = 0;
    for (auto [tick, tempo] : tempos()) {
        EXPECT_GE(tempo, 120);
        EXPECT_LE(tempo, 4500);
        if (tick >= 1000 && tick < 5000) ++walked;
    }
    EXPECT_GT(walked, 0);
    EXPECT_EQ(GetUndoKind(), 19);
}

TEST_F(Options, VelocityModes)
{
    struct Case {
        const char* name;
        UInt8 flags;
        std::vector<Ev> notes;
        std::vector<UInt8> velocities;  // attack velocities after, with their marks
        SInt32 start = 1, end = 10000;
    };
    VelocitySettings base;
    base.add = -20;
    base.scalePercent = 50.0f;
    base.rampFrom = 0;
    base.rampTo = 127;
    base.rampFromPercent = 50;
    base.rampToPercent = 150;
    const Case cases[] = {
        {"scale", kVelocityScale, {Note(10, 60, 101), Note(20, 60, 0x80 | 101)}, {51, 0x80 | 51}},
        {"add down", kVelocityAdd, {Note(10, 60, 10), Note(20, 60, 0x80 | 10)}, {0, 0x80}},
        {"ramp", kVelocityRamp, {Note(1, 60, 99), Note(65, 60, 99), Note(128, 60, 99)}, {0, 64, 127}, 1, 129},
        // A one-tick selection has no room for a ramp.
        {"ramp in one tick", kVelocityRamp, {Note(5, 60, 99)}, {0}, 5, 6},
        {"percent ramp", kVelocityRampPercent, {Note(1, 60, 100), Note(51, 60, 100)}, {50, 100}, 1, 101},
        {"set and mark random", kVelocitySet | kVelocityChangeMark | kVelocityMarkRandom, {Note(10, 60, 5)}, {0x80 | 64}},
        {"mark fixed", kVelocityAdd | kVelocityChangeMark, {Note(10, 60, 0x80 | 50)}, {30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSongForTest();
        SelectTrackRecord(0);
        Put(c.notes);
        SetTimeSelection(c.start, c.end);
        VelocitySettings s = base;
        s.flags = c.flags;
        VelocityTrack(s);
        std::vector<UInt8> got;
        for (const Ev& e : Events()) got.push_back(e.b);
        EXPECT_EQ(got, c.velocities);
    }
    // Adding up to the top, on release velocities: the attack velocities stay.
    ResetSongForTest();
    SelectTrackRecord(0);
    Put({Note(10, 60, 100)});
    VelocitySettings s = base;
    s.flags = kVelocityAdd | kVelocityRelease;
    s.add = 100;
    VelocityTrack(s);
    EXPECT_EQ(Events()[0].b, 100);
    EXPECT_EQ(Events()[0].release, 127);
}

TEST_F(Options, LimitClampsTheChosenValues)
{
    Put({Short(10, 0xB0, 7, 5), Short(20, 0xB0, 7, 60), Short(30, 0xB0, 7, 120), Short(40, 0xB0, 10, 120),
         Note(50, 60, 0x80 | 110), Short(60, 0xD0, 3, 0)});
    LimitSettings s;
    s.mode = kLimitControllers;
    s.low = 20;
    s.high = 100;
    s.onlyController = true;
    s.controller = 7;
    LimitTrack(s);
    std::vector<int> values;
    for (const Ev& e : Events()) values.push_back(e.kind == 0xD0 ? e.a : e.b);
    EXPECT_EQ(values, (std::vector<int>{20, 60, 100, 120, 0x80 | 110, 3}));
    // Velocities are clamped as whole bytes: the random mark goes; aftertouch rises to the floor.
    s.mode = kLimitVelocities;
    LimitTrack(s);
    s.mode = kLimitAftertouch;
    LimitTrack(s);
    EXPECT_EQ(Events()[4].b, 100);
    EXPECT_EQ(Events()[5].a, 20);
}

TEST_F(Options, ThinByValueAndByTime)
{
    struct Case {
        const char* name;
        UInt8 kinds;
        std::vector<Ev> events;
        std::vector<SInt32> kept;  // ticks
    };
    const Case cases[] = {
        {"values", kThinPitchBend | kThinByValue,
         {Short(100, 0xE0, 0, 64), Short(200, 0xE0, 0, 66), Short(300, 0xE0, 0, 70), Short(400, 0xE0, 0, 80)},
         {100, 400}},
        {"times", kThinControllers | kThinByTime,
         {Short(100, 0xB0, 7, 1), Short(105, 0xB0, 7, 90), Short(112, 0xB0, 7, 3), Short(115, 0xB0, 7, 100)},
         {100, 112}},
        // Each controller number is thinned on its own; kinds not chosen stay.
        {"per controller", kThinControllers | kThinByValue,
         {Short(100, 0xB0, 7, 64), Short(101, 0xB0, 10, 65), Short(102, 0xB0, 7, 66), Short(103, 0xD0, 64, 0),
          Short(104, 0xD0, 65, 0)},
         {100, 101, 103, 104}},
        // Close in time, yet far in value: kept.
        {"both", kThinAftertouch | kThinByValue | kThinByTime,
         {Short(100, 0xD0, 10, 0), Short(103, 0xD0, 12, 0), Short(106, 0xD0, 60, 0), Short(300, 0xD0, 61, 0)},
         {100, 106, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSongForTest();
        SelectTrackRecord(0);
        Put(c.events);
        ThinSettings s;
        s.kinds = c.kinds;
        ThinTrack(s);
        std::vector<SInt32> kept;
        for (const Ev& e : Events()) kept.push_back(e.tick);
        EXPECT_EQ(kept, c.kept);
    }
}

TEST_F(Options, ReverseMirrorsPitchesAndTimes)
{
    UInt8 map[128];
    BuildReverseMap(60, true, ScaleChoice{kMajorScaleId, 0}, map);
    EXPECT_EQ(MapOf(map, {64, 60, 127, 0}), (std::vector<int>{56, 60, 5, 120}));
    BuildReverseMap(64, false, ScaleChoice{kMajorScaleId, 0}, map);
    EXPECT_EQ(MapOf(map, {60, 62, 64, 67}), (std::vector<int>{67, 65, 64, 60}));

    // A note keeps its length and ends where its mirror image ends; one running past the
    // selection comes to its start; what lies outside stays.
    Put({Note(1, 60, 100, 240), Short(480, 0xB0, 7, 1), Note(900, 62, 100, 200), Note(961, 64, 100, 10)});
    ReverseTimes(1, 961);
    EXPECT_EQ(Events(), (std::vector<Ev>{Note(1, 62, 100, 200), Short(482, 0xB0, 7, 1), Note(721, 60, 100, 240),
                                         Note(961, 64, 100, 10)}));
}

TEST_F(Options, EachCommandRunsThroughItsDialogAsOneUndoableEdit)
{
    OpenProgramFork();
    struct Case {
        const char* name;
        SInt16 entry;
        std::function<void(HWND)> fill;
        std::vector<Ev> after;
        SInt32 undoKind;
    };
    const std::vector<Ev> song = {Note(100, 60, 100, 100), Short(150, 0xB0, 7, 120), Note(300, 64, 90, 100)};
    const Case cases[] = {
        {"transpose", kOptionsTransposeItem,
         [](HWND d) {
             SetDlgItemTextA(d, 9, "62");  // from the chromatic scale's C4 up to D4
             SendMessageA(d, WM_COMMAND, MAKEWPARAM(9, EN_CHANGE), 0);
         },
         {Note(100, 62, 100, 100), Short(150, 0xB0, 7, 120), Note(300, 66, 90, 100)}, 6},
        {"set all notes", kOptionsTransposeItem,
         [](HWND d) {
             Click(d, 27);
             SetDlgItemTextA(d, 12, "50");
         },
         {Note(100, 50, 100, 100), Short(150, 0xB0, 7, 120), Note(300, 50, 90, 100)}, 6},
        {"velocity", kOptionsVelocityItem,
         [](HWND d) {
             Click(d, 6);
             SetDlgItemTextA(d, 11, "-30");
         },
         {Note(100, 60, 70, 100), Short(150, 0xB0, 7, 120), Note(300, 64, 60, 100)}, 12},
        {"limit", kOptionsLimitItem,
         [](HWND d) {
             Click(d, 6);
             SetDlgItemTextA(d, 10, "10");
             SetDlgItemTextA(d, 11, "95");
         },
         {Note(100, 60, 100, 100), Short(150, 0xB0, 7, 95), Note(300, 64, 90, 100)}, 28},
        {"thin", kOptionsThinItem, [](HWND d) { CheckDlgButton(d, 7, BST_CHECKED); },
         {Note(100, 60, 100, 100), Short(150, 0xB0, 7, 120), Note(300, 64, 90, 100)}, 29},
        {"reverse", kOptionsReverseItem,
         [](HWND d) {
             Click(d, 6);
             SetDlgItemTextA(d, 8, "62");
             CheckDlgButton(d, 4, BST_CHECKED);
         },
         // Mirrored around D4 and in time over [1, 1001): each note's end goes to its start's mirror.
         {Short(852, 0xB0, 7, 120), Note(602, 60, 90, 100), Note(802, 64, 100, 100)}, 16},
        {"human feel", kOptionsHumanFeelItem,
         [](HWND d) {
             SetDlgItemTextA(d, 7, "0");
             SetDlgItemTextA(d, 10, "0");
             SetDlgItemTextA(d, 11, "0");
         },
         song, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSongForTest();
        SelectTrackRecord(0);
        ResetUndoTask();
        Put(song);
        SetTimeSelection(1, 1001);
        gTransposeSettings = TransposeSettings{};
        gReverseSettings = ReverseSettings{};
        const std::vector<UInt8> before = Bytes();
        DialogSteps steps{c.fill};
        velto::win32::SetModalDialogHook(FillAndPressOk, &steps);
        DoOptionsMenuCommand(c.entry, 0);
        velto::win32::SetModalDialogHook(nullptr, nullptr);
        std::vector<Ev> after = Events();
        std::sort(after.begin(), after.end(), [](const Ev& a, const Ev& b) { return a.tick < b.tick; });
        std::vector<Ev> want = c.after;
        std::sort(want.begin(), want.end(), [](const Ev& a, const Ev& b) { return a.tick < b.tick; });
        EXPECT_EQ(after, want);
        EXPECT_EQ(GetUndoKind(), c.undoKind);
        DoEditMenuCommand(1);
        SelectTrackNumber(0);
        EXPECT_EQ(Bytes(), before);
    }
}

TEST_F(Options, ARefusedFieldKeepsHumanFeelOpenAndAnEmptySelectionOpensNoDialog)
{
    OpenProgramFork();
    Put({Note(100, 60)});
    const std::vector<UInt8> before = Bytes();
    struct Run {
        int opened = 0;
    } run;
    velto::win32::SetModalDialogHook(
        [](HWND d, UINT, void* data) {
            auto* r = static_cast<Run*>(data);
            char title[64] = "";
            GetWindowTextA(d, title, sizeof title);
            if (std::string(title) != "Human Feel") {
                Click(d, IDOK);  // the error's alert, where one is shown
                return;
            }
            ++r->opened;
            SetDlgItemTextA(d, 9, "101");  // rush above 100
            Click(d, IDOK);
            // Still open: Cancel ends it.
            Click(d, IDCANCEL);
        },
        &run);
    DoOptionsMenuCommand(kOptionsHumanFeelItem, 0);
    EXPECT_EQ(run.opened, 1);
    EXPECT_FALSE(CanUndo());
    SetTimeSelection(50, 50);
    for (SInt16 entry : {kOptionsTransposeItem, kOptionsHumanFeelItem, kOptionsVelocityItem, kOptionsReverseItem,
                         kOptionsLimitItem, kOptionsThinItem})
        DoOptionsMenuCommand(entry, 0);
    EXPECT_EQ(run.opened, 1);
    EXPECT_EQ(Bytes(), before);
}

TEST(HarmonyKeys, ChromaticInTheKeyAndFolded)
{
    ScaleListsForTest lists;
    ASSERT_TRUE(lists.ok);
    gTransposeSettings = TransposeSettings{};  // root C4
    HarmonySettings s;
    s.voices[0] = 64;
    s.voices[1] = 67;
    s.voices[2] = 84;  // two octaves
    s.scale = ScaleChoice{kMajorScaleId, 0};
    struct Case {
        bool chromatic;
        int key, voice, want;
    };
    const Case cases[] = {
        {true, 62, 0, 66}, {true, 62, 1, 69},
        // Two and four steps of C major up from D.
        {false, 62, 0, 65}, {false, 62, 1, 69},
        // A key off the scale is first put onto it (C# to C).
        {false, 61, 0, 64},
        // Past 127 a key folds into the top octave's 116..127.
        {true, 110, 2, 122}, {false, 110, 2, 122},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chromatic << " " << c.key << " voice " << c.voice);
        gPitchOptions = c.chromatic ? kPitchChromatic : 0;
        EXPECT_EQ(HarmonyKey(s, c.key, c.voice), c.want);
    }
}

TEST_F(Options, HarmonyOntoTheSourceLeavesTheAddedNotesAlone)
{
    // The unselected note is not harmonised; the copies keep time, velocity and length.
    Put({Note(100, 62, 90, 50), Note(300, 70, 80, 20)}, {true, false});
    HarmonySettings s;
    s.flags = 0x06;  // voices 64 and 67 over C4
    ASSERT_TRUE(HarmonizeSelection(s));
    std::vector<Ev> after = Events();
    EXPECT_EQ(after, (std::vector<Ev>{Note(100, 66, 90, 50), Note(100, 69, 90, 50), Note(100, 62, 90, 50),
                                      Note(300, 70, 80, 20)}));
    EXPECT_EQ(GetUndoKind(), kUndoKindHarmony);
    UndoCommand();
    EXPECT_EQ(Events(), (std::vector<Ev>{Note(100, 62, 90, 50), Note(300, 70, 80, 20)}));
}

TEST_F(Options, HarmonyVoicesGoToConsecutiveTracksThatAreMadeWhenMissing)
{
    Put({Note(100, 62), Note(200, 64)});
    const std::vector<UInt8> source = Bytes();
    HarmonySettings s;
    s.flags = 0x05 | kHarmonyIndependentTracks;  // voices 1 and 3
    s.voices[0] = 72;
    s.startTrack = 5;
    ASSERT_TRUE(HarmonizeSelection(s));
    EXPECT_EQ(Events(5), (std::vector<Ev>{Note(100, 74), Note(200, 76)}));
    EXPECT_EQ(Events(6), (std::vector<Ev>{Note(100, 69), Note(200, 71)}));
    EXPECT_TRUE(Events(7).empty());
    SelectTrackNumber(0);
    EXPECT_EQ(Bytes(), source);
    UndoCommand();
    EXPECT_TRUE(Events(5).empty());
    EXPECT_TRUE(Events(6).empty());

    // Near the last track the voices stay on it.
    s.flags = 0x03 | kHarmonyIndependentTracks;
    s.startTrack = 98;
    SelectTrackNumber(0);
    ASSERT_TRUE(HarmonizeSelection(s));
    EXPECT_EQ(Events(98), (std::vector<Ev>{Note(100, 74), Note(100, 66), Note(200, 76), Note(200, 68)}));

    // No voice on: nothing is done, no undo step made.
    ResetUndoTask();
    s.flags = kHarmonyIndependentTracks;
    EXPECT_FALSE(HarmonizeSelection(s));
    EXPECT_FALSE(CanUndo());
}

TEST_F(Options, HarmonyDialogWantsAVoiceAndAddsThemAsOneUndoableEdit)
{
    OpenProgramFork();
    Put({Note(100, 62, 100, 100)});
    SetTimeSelection(1, 1001);
    gHarmonySettings = HarmonySettings{};
    const std::vector<UInt8> before = Bytes();
    struct Run {
        int opened = 0;
        bool twice = false;  // the first OK with no voice on
    } run;
    const auto hook = [](HWND d, UINT, void* data) {
        auto* r = static_cast<Run*>(data);
        char title[64] = "";
        GetWindowTextA(d, title, sizeof title);
        if (std::string(title) != "Harmony") {
            Click(d, IDOK);
            return;
        }
        ++r->opened;
        for (int item = 9; item <= 12; ++item) CheckDlgButton(d, item, BST_UNCHECKED);
        Click(d, IDOK);  // refused: the dialog stays open
        if (!r->twice) {
            Click(d, IDCANCEL);
            return;
        }
        Click(d, 4);  // chromatically
        CheckDlgButton(d, 10, BST_CHECKED);
        SetDlgItemTextA(d, 14, "65");
        SetDlgItemTextA(d, 18, "3");
        Click(d, IDOK);
    };
    velto::win32::SetModalDialogHook(hook, &run);
    DoOptionsMenuCommand(kOptionsHarmonyItem, 0);
    EXPECT_EQ(run.opened, 1);
    EXPECT_FALSE(CanUndo());
    EXPECT_EQ(Bytes(), before);

    run.twice = true;
    DoOptionsMenuCommand(kOptionsHarmonyItem, 0);
    EXPECT_EQ(Events(2), (std::vector<Ev>{Note(100, 67, 100, 100)}));
    EXPECT_EQ(gHarmonySettings.flags, 0x02);
    EXPECT_EQ(gHarmonySettings.startTrack, 2);
    DoEditMenuCommand(1);
    EXPECT_TRUE(Events(2).empty());
    SelectTrackNumber(0);
    EXPECT_EQ(Bytes(), before);
    velto::win32::SetModalDialogHook(nullptr, nullptr);
}
