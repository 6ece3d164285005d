// The scale and chord lists over a preferences file (the program's entries copied once, a chord
// of the user's own saved and listed again after a restart, what may not be removed), the chord
// table's order and names, the chord-name parser, and chord detection writing chord markers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "compose/ChordProgressions.h"
#include "compose/ChordTable.h"
#include "compose/GeneratorToolbox.h"
#include "shell/RandomNumbers.h"
#include "compose/ScaleEditor.h"
#include "compose/ScaleLists.h"
#include "editors/markers/MarkerList.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/NoteDuration.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/AppGlobals.h"
#include "shell/MenuCommands.h"
#include "shell/PStrings.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/KeyByte.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/compose/scale_lists_fixture.h"
#include "tests/shell/shell_test_util.h"
#include "tests/songdb/song_builder.h"

namespace {

std::vector<std::string> MenuNames(const ScaleList& list)
{
    std::vector<std::string> names;
    for (SInt16 i = 1; i <= ScaleMenuItemCount(list); ++i) names.push_back(ScaleMenuItemName(list, i));
    return names;
}

SInt16 Count1(ResType type)
{
    const ResFileRefNum saved = CurResFile();
    UsePrefsResFile();
    const SInt16 n = Count1Resources(type);
    UseResFile(saved);
    return n;
}

UInt8 gList[17];
// A pitch list of the pitches given.
UInt8* Pitches(std::initializer_list<int> pitches)
{
    std::memset(gList, 0, sizeof gList);
    for (int p : pitches) gList[1 + gList[0]++] = static_cast<UInt8>(p);
    return gList;
}

std::string Named(std::initializer_list<int> pitches)
{
    UInt8* list = Pitches(pitches);
    const SInt32 lowest = PitchesToSteps(list);
    std::string name;
    return IdentifyChord(lowest, list, &name, false, nullptr, nullptr) ? name : "(none)";
}

}  // namespace

TEST(ScaleLists, TheProgramsEntriesAreCopiedOnceAndListedByName)
{
    ScaleListsForTest lists;
    ASSERT_TRUE(lists.ok);
    EXPECT_EQ(ScaleMenuItemCount(gScaleList), 24);
    EXPECT_EQ(ScaleMenuItemCount(gChordList), 27);
    const std::vector<std::string> scales = MenuNames(gScaleList);
    EXPECT_EQ(scales.front(), "7 Chord");
    EXPECT_EQ(scales.back(), "Whole Tone");
    EXPECT_TRUE(std::is_sorted(scales.begin(), scales.end(), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }));
    // The copies keep the program's ids; the by-id names and steps follow them.
    EXPECT_STREQ(ScaleNameOfId(22), "Lydian Flat 7");
    EXPECT_STREQ(ChordNameOfId(3), "Sus7");
    UInt8 table[kScaleTableSize];
    ASSERT_TRUE(ChordTableOfId(11, table));  // "13th"
    EXPECT_EQ(std::vector<UInt8>(table, table + 6), (std::vector<UInt8>{5, 4, 3, 2, 1, 2}));
    EXPECT_FALSE(ScaleTableOfId(40, table));
    EXPECT_EQ(table[0], 12);  // an id of no scale is chromatic
    // Fetched by name, a 32-byte entry grows its mask and keeps it.
    {
        CurrentScaleList current(&gScaleList);
        ASSERT_TRUE(UsePrefsResFile());
        CToPString("Major Pentatonic", gScratchString);
        Handle h = GetScaleEntryByName();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(GetHandleSize(h), Size(sizeof(ScaleDefinition)));
        EXPECT_EQ(reinterpret_cast<const ScaleDefinition*>(*h)->mask, 0x295);
        ReleaseResource(h);
        UseAppResFile();
    }
    // Built again (a second start-up), nothing is copied twice.
    const SInt16 chords = Count1(kChordListType), scaleCount = Count1(kScaleListType);
    InitScaleLists();
    EXPECT_EQ(Count1(kChordListType), chords);
    EXPECT_EQ(Count1(kScaleListType), scaleCount);
    EXPECT_EQ(ScaleMenuItemCount(gChordList), 27);
}

TEST(ScaleLists, ASavedChordIsListedAfterARestartAndTheProgramsOwnStay)
{
    {
        ScaleListsForTest lists;
        ASSERT_TRUE(lists.ok);
        CurrentScaleList chords(&gChordList);
        // C, E, G, B and D an octave up: a major ninth of the user's own.
        ScaleDefinition& d = gChordList.definition;
        d = ScaleDefinition{};
        d.toneCount = 0;
        for (UInt8 step : {2, 2, 3, 4, 1}) AppendScaleStep(step);
        d.octaveUp[2] = 1;
        EXPECT_EQ(SaveScaleEntry(reinterpret_cast<const UInt8*>("\x04-maj")), 119);  // a leading minus
        EXPECT_EQ(SaveScaleEntry(reinterpret_cast<const UInt8*>("\x04maj9")), noErr);
        EXPECT_EQ(gChordList.currentId, 28u);  // the lowest id from 3 the menu does not list
        ASSERT_NE(ChordNameOfId(28), nullptr);
        EXPECT_STREQ(ChordNameOfId(28), "maj9");
        EXPECT_EQ(ChordListCount(), 28);
    }
    // The next start reads the same file: the chord is there, in its menu and in the table.
    ScaleListsForTest lists;
    ASSERT_TRUE(lists.ok);
    const std::vector<std::string> names = MenuNames(gChordList);
    EXPECT_NE(std::find(names.begin(), names.end(), "maj9"), names.end());
    EXPECT_EQ(Named({60, 64, 67, 71, 74}), "Cmaj9");
    // What may not be removed: a scale that follows the key, id 3 of either list, scales up to 8.
    struct Refusal {
        ScaleList* list;
        UInt32 id;
    };
    for (Refusal r : {Refusal{&gScaleList, 1}, Refusal{&gScaleList, 3}, Refusal{&gScaleList, 8}, Refusal{&gChordList, 3}}) {
        CurrentScaleList current(r.list);
        r.list->currentId = r.id;
        EXPECT_FALSE(RemoveCurrentScaleEntry()) << r.id;
    }
    CurrentScaleList chords(&gChordList);
    gChordList.currentId = 28;
    EXPECT_TRUE(RemoveCurrentScaleEntry());
    EXPECT_EQ(ChordNameOfId(28), nullptr);
    EXPECT_EQ(gChordList.currentId, 1u);
}

TEST(ScaleLists, TheCurrentItemAndTheKeysTonic)
{
    ScaleListsForTest lists;
    ASSERT_TRUE(lists.ok);
    // A chord list without a current chord selects no item: one past the last.
    gChordList.currentId = kNoChordId;
    EXPECT_EQ(CurrentScaleItem(&gChordList), 28);
    gScaleList.currentId = 40;  // no such scale: the item of id 1
    EXPECT_EQ(ScaleMenuItemName(gScaleList, CurrentScaleItem(&gScaleList)), "Major");
    // The scale is anchored on the circle-of-fifths tonic, the relative major's in a minor key.
    const UInt8 saved = gConductorState.key;
    gConductorState.key = MakeKeyByte(9, true);  // A minor
    EXPECT_EQ(KeyTonicMajor(), 0);
    EXPECT_EQ(GetKeyTonic(), 9);
    ResetScaleToMajor();
    int distance = -1;
    EXPECT_EQ(FindScaleStep(69, &distance), 5);  // A: the sixth degree from C
    EXPECT_EQ(distance, 0);
    EXPECT_EQ(TransposeInScale(69, 0), 69);
    // A damaged key byte (position past 11) still names a tonic on the circle.
    gConductorState.key = 13;
    EXPECT_EQ(KeyTonicMajor(), 7);
    gConductorState.key = saved;
}

TEST(ChordTable, SortedForMatchingAndParsedBack)
{
    ScaleListsForTest lists;
    ASSERT_TRUE(lists.ok);
    ASSERT_EQ(ChordTableCount(), 27);
    const ChordTableEntry* t = ChordTable();
    // The major triad, the dominant seventh and the ninth first; then by tone count.
    EXPECT_EQ(t[0].mask, 0x091);
    EXPECT_EQ(t[1].mask, 0x491);
    EXPECT_EQ(t[2].mask, 0x495);
    for (int i = 4; i < ChordTableCount(); ++i) EXPECT_LE(t[i - 1].definition[0], t[i].definition[0]) << i;
    EXPECT_EQ(FormatChordName(62, false, 0), "D");  // "Triad" adds nothing
    EXPECT_EQ(FormatChordName(62, false, 1), "D7");
    EXPECT_EQ(Named({58, 60, 64, 67, 71, 74, 77, 81, 84, 86, 88, 91, 93, 95, 96, 98}), Named({58, 60, 64, 67, 71, 74, 77, 81, 84, 86, 88, 91, 93, 95, 96}));
    // Names back into chord codes: the root's key byte over the chord's id.
    struct Parse {
        const char* name;
        int result;
        UInt16 code;
        UInt32 bass;
    };
    const UInt16 m7 = 5, sus7 = 3;
    for (Parse p : {Parse{"Dm7", 0, UInt16(MakeKeyByte(2, false) << 8 | m7), 0},
                    Parse{"C", 0, UInt16(MakeKeyByte(0, false) << 8 | 1), 0},
                    Parse{"Bb7/F", 0, UInt16(MakeKeyByte(10, false) << 8 | 2), 0x80000005u},
                    Parse{"F#Sus7", 0, UInt16(MakeKeyByte(6, false) << 8 | sus7), 0},
                    Parse{"Cxyz", 2, UInt16(MakeKeyByte(0, false) << 8), 0}, Parse{"xyz", 1, 0, 0}}) {
        UInt16 code = 0xFFFF;
        UInt32 bass = 1;
        EXPECT_EQ(ParseChordName(p.name, &code, &bass), p.result) << p.name;
        EXPECT_EQ(code, p.code) << p.name;
        EXPECT_EQ(bass, p.bass) << p.name;
    }
}

namespace {

class ChordDetection : public testing::Test {
protected:
    ScaleListsForTest lists_;
    void SetUp() override
    {
        ASSERT_TRUE(lists_.ok);
        ResetSongForTest();
        gUndoLevels = 8;
        SetUndoLevels(8);
        ResetUndoTask();
        SelectTrackRecord(0);
        gEditNoteFilter = [](const SeqEvent* e) { return (e->status & 0xF0) == 0x90; };
        gNoteEditorQuantize = 0;
        gConductorState.key = 0;
        gCurrentSection->tempo = 1200;
    }
    void TearDown() override { DisposeUndoRing(); }
    // Notes (tick, length, key) on track 0, the selection over them, and detection run.
    static std::vector<Marker> Detect(const std::vector<std::vector<SInt32>>& notes, SInt32 end)
    {
        for (const auto& n : notes) EXPECT_EQ(InsertNote(n[0], 0, UInt8(n[2]), 100, UInt32(n[1])), noErr);
        SetTimeSelection(1, end);
        ChordProgressionCommand(kDetectChordsItem);
        MarkerList list;
        EXPECT_TRUE(ReadCurrentMarkers(&list));
        return list.markers;
    }
    static std::string Show(const std::vector<Marker>& ms)
    {
        std::string s;
        for (const Marker& m : ms)
            s += "(" + std::to_string(m.tick) + " " + m.name + " " + std::to_string(m.chordLength) + ")";
        return s;
    }
};

}  // namespace

TEST_F(ChordDetection, EveryChangeOfChordBecomesAChordMarker)
{
    const SInt32 bar = 4 * SInt32(gPPQ);
    // C major for a bar, F major for a bar and G7 for a bar.
    const std::vector<Marker> ms = Detect({{1, bar, 60}, {1, bar, 64}, {1, bar, 67},
                                           {1 + bar, bar, 65}, {1 + bar, bar, 69}, {1 + bar, bar, 72},
                                           {1 + 2 * bar, bar, 55}, {1 + 2 * bar, bar, 59}, {1 + 2 * bar, bar, 62}, {1 + 2 * bar, bar, 65}},
                                          1 + 3 * bar);
    ASSERT_EQ(ms.size(), 3u) << Show(ms);
    EXPECT_EQ(Show(ms), "(1 C " + std::to_string(bar) + ")(" + std::to_string(1 + bar) + " F " + std::to_string(bar) +
                            ")(" + std::to_string(1 + 2 * bar) + " G7 " + std::to_string(bar) + ")");
    for (const Marker& m : ms) EXPECT_TRUE(m.flags & kChordMarkerFlag) << m.name;
    EXPECT_EQ(ms[2].chordType, 2);  // "7"
    EXPECT_EQ(ms[2].chordRoot, MakeKeyByte(7, false));
    EXPECT_EQ(ChordMarkerMask(ms[2]), 0x491);
    // One undoable edit.
    UndoCommand();
    MarkerList after;
    ASSERT_TRUE(ReadCurrentMarkers(&after));
    EXPECT_TRUE(after.markers.empty());
}

TEST_F(ChordDetection, AChordWithinThePreviousOneAndALoneNoteGoOn)
{
    const SInt32 beat = SInt32(gPPQ);
    // C E G, then E G alone: contained in C, no marker; then a lone A (not last): none; the
    // final lone D names itself.
    const std::vector<Marker> ms = Detect({{1, beat, 60}, {1, beat, 64}, {1, beat, 67},
                                           {1 + beat, beat, 64}, {1 + beat, beat, 67},
                                           {1 + 2 * beat, beat, 57}, {1 + 3 * beat, beat, 62}},
                                          1 + 4 * beat);
    EXPECT_EQ(Show(ms), "(1 C " + std::to_string(beat) + ")(" + std::to_string(1 + 3 * beat) + " D " + std::to_string(beat) + ")");
}

TEST_F(ChordDetection, NothingSelectedWritesNothing)
{
    EXPECT_EQ(InsertNote(1, 0, 60, 100, 480), noErr);
    SetTimeSelection(1, 1);
    EXPECT_FALSE(DetectChordsInSelection());
    MarkerList list;
    ASSERT_TRUE(ReadCurrentMarkers(&list));
    EXPECT_TRUE(list.markers.empty());
}

TEST_F(ChordDetection, TheSelectionsChordMarkersAreSavedAsAProgressionFromTheKeysTonic)
{
    const SInt32 bar = 4 * SInt32(gPPQ);
    Detect({{1, bar, 60}, {1, bar, 64}, {1, bar, 67}, {1 + bar, bar / 2, 65}, {1 + bar, bar / 2, 69}, {1 + bar, bar / 2, 72},
            {1 + 2 * bar, bar, 55}, {1 + 2 * bar, bar, 59}, {1 + 2 * bar, bar, 62}, {1 + 2 * bar, bar, 65}},
           1 + 3 * bar);
    struct Want {
        SInt32 root;
        std::string name;
        float length;
        UInt8 id;
    };
    const auto entriesOf = [](Handle h) {
        std::vector<Want> got;
        const auto* e = reinterpret_cast<const ProgressionEntry*>(*h);
        for (Size i = 0; i < GetHandleSize(h) / Size(sizeof(ProgressionEntry)); ++i)
            got.push_back({e[i].root, std::string(reinterpret_cast<const char*>(e[i].name + 1), e[i].name[0]), e[i].length, e[i].chordId});
        return got;
    };
    Str255 name{};
    gConductorState.key = MakeKeyByte(0, false);
    Handle h = BuildProgressionFromSelection(name);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Text(name), "C");
    // Each chord lasts until the next marker; the last its own length (the F's half bar does not
    // shorten it: the G7 comes a bar later).
    const std::vector<Want> want = {{0, "", 1.0f, 1}, {5, "", 1.0f, 1}, {7, "7", 1.0f, 2}};
    const std::vector<Want> got = entriesOf(h);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].root, want[i].root) << i;
        EXPECT_EQ(got[i].name, want[i].name) << i;
        EXPECT_FLOAT_EQ(got[i].length, want[i].length) << i;
        EXPECT_EQ(got[i].id, want[i].id) << i;
    }
    // Saved, it reads back the same through the file's byte order.
    ASSERT_EQ(SaveProgression(h, PStr("Mine")), noErr);
    DisposeHandle(h);
    ASSERT_TRUE(UsePrefsResFile());
    Handle stored = Get1NamedResource(kProgressionType, PStr("Mine"));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(entriesOf(stored).size(), 3u);
    EXPECT_EQ(entriesOf(stored)[2].root, 7);
    ReleaseResource(stored);
    UseAppResFile();
    // In a minor key the roots are stored as computed and may reach 12 or more: C in A minor
    // (the tonic taken 3 below C, plus 9) is 12.
    gConductorState.key = MakeKeyByte(9, true);
    h = BuildProgressionFromSelection(name);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(entriesOf(h)[0].root, 12);
    DisposeHandle(h);
    // Outside the selection nothing is taken.
    SetTimeSelection(5 * bar, 6 * bar);
    EXPECT_EQ(BuildProgressionFromSelection(name), nullptr);
}

TEST_F(ChordDetection, ARandomProgressionFillsTheBarsAskedForWithChordsOfTheList)
{
    gCurrentSection->beatsPerBar = 4;
    gCurrentSection->ticksPerBeat = static_cast<UInt16>(gPPQ);
    for (UInt32 seed : {1u, 2u, 3u, 77u, 1234u}) {
        SeedRandom(seed);
        ResetRandomBits();
        for (SInt32 bars : {0, 1, 4, 9}) {
            const std::vector<ProgressionEntry> entries = GenerateRandomProgression(bars);
            ASSERT_FALSE(entries.empty()) << seed;  // even 0 bars get a first chord
            double total = 0;
            for (const ProgressionEntry& e : entries) {
                EXPECT_GT(e.length, 0.0f);
                total += e.length;  // whole notes: bars in 4/4
                UInt16 code = 0;
                const std::string name = "C" + std::string(reinterpret_cast<const char*>(e.name + 1), e.name[0]);
                EXPECT_EQ(ParseChordName(name, &code, nullptr), 0) << name;
                EXPECT_GE(e.root, 0);
                EXPECT_LT(e.root, 12);
            }
            EXPECT_GE(total + 1e-6, double(bars)) << seed << " " << bars;
        }
    }
    EXPECT_EQ(DegreeOfPitchClass(7), 4);
    EXPECT_EQ(DegreeOfPitchClass(6), -1);
    // Through the menu over four bars: chord markers from the selection start.
    const SInt32 bar = 4 * SInt32(gPPQ);
    SetTimeSelection(1, 1 + 4 * bar);
    // A stored one is drawn half the time; there is none yet, so nothing is written then.
    MarkerList list;
    for (UInt32 seed = 1; seed < 20 && list.markers.empty(); ++seed) {
        SeedRandom(seed);
        ResetRandomBits();
        ChordProgressionCommand(kRandomProgressionItem);
        ASSERT_TRUE(ReadCurrentMarkers(&list));
    }
    ASSERT_FALSE(list.markers.empty());
    for (const Marker& m : list.markers) {
        EXPECT_TRUE(m.flags & kChordMarkerFlag) << m.name;
    }
    if (!list.markers.empty()) {
        EXPECT_EQ(list.markers.front().tick, 1u);
    }
}
