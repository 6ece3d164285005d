// The rhythm actions of the algorithm table: splits, flams, the delete-or-shift entries, the
// velocity-only pattern, the arpeggiators and the articulation and velocity passes.

#include <algorithm>
#include <map>
#include <set>

#include "compose/Arpeggiator.h"
#include "compose/ArticulationVelocity.h"
#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/RhythmActions.h"
#include "shell/RandomNumbers.h"
#include "songdb/Conductor.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"
#include "tests/compose/compose_fixture.h"

namespace {

// A byte comparison also covers any padding in the struct, so both sides should come from the same
// SaveRandomState call path, as they do in the split test.
bool SameState(const RandomState& a, const RandomState& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Indexes the table directly without a range check, so a test must pass an existing slot. The
// result is the action's own report of whether it did anything.
bool RunSlot(int slot) { return kRhythmActionTable[slot].run(); }

}  // namespace

// The second half gets a length from a whole range, yet the generator's state must compare equal
// before and after. Other draws that follow a split therefore do not depend on whether it ran.
TEST_F(ComposeTest, SplitHalvesNotesAndLeavesTheGeneratorWhereItWas)
{
    PutNotes({{1, 60, 100, 480}});
    RandomState before, after;
    SaveRandomState(&before);
    ASSERT_TRUE(RunSlot(4));
    SaveRandomState(&after);
    EXPECT_TRUE(SameState(before, after));
    const std::vector<NoteOf> notes = TrackNotes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].tick, 1);
    // 480 / 2 = 240, so the second note starts at 1 + 240 = 241.
    EXPECT_EQ(notes[0].duration, 240);
    EXPECT_EQ(notes[1].tick, 241);
    EXPECT_GE(notes[1].duration, 24);   // 240 x 10..109 %
    // 240 x 109 / 100 is 261.6 and counts as 261, because the product is cut to whole ticks.
    EXPECT_LE(notes[1].duration, 261);
    EXPECT_GE(notes[1].velocity, 3);

    // Two thirds, and again the generator is left as it was.
    PutNotes({{1, 60, 100, 300}});
    SaveRandomState(&before);
    ASSERT_TRUE(RunSlot(5));
    SaveRandomState(&after);
    EXPECT_TRUE(SameState(before, after));
    const std::vector<NoteOf> third = TrackNotes();
    ASSERT_EQ(third.size(), 2u);
    // 300 x 2 / 3 = 200, which puts the second note at 1 + 200 = 201.
    EXPECT_EQ(third[0].duration, 200);
    EXPECT_EQ(third[1].tick, 201);
}

// The smallest lengths: 3 / 2 gives one tick, and a percentage below 100 of one tick would cut to
// zero. The second note must still sound for one tick.
TEST_F(ComposeTest, SplitOfAThreeTickNoteGivesTwoOneTickNotes)
{
    // The reset comes first so that the notes and the selection land in the song with 96 ticks to
    // the quarter. Four quarters of 96 make the one selected bar.
    ResetSongForTestAt(96);
    PutNotes({{1, 60, 100, 3}});
    SetTimeSelection(1, 1 + 4 * 96);
    ASSERT_TRUE(RunSlot(4));
    const std::vector<NoteOf> expected_ticks = TrackNotes();
    ASSERT_EQ(expected_ticks.size(), 2u);
    EXPECT_EQ(expected_ticks[0].duration, 1);
    EXPECT_EQ(expected_ticks[1].tick, 2);
    EXPECT_EQ(expected_ticks[1].duration, 1);
}

// An action that finds nothing to do must return false and leave the track as it was, here a
// single note that ends long before the selected third bar.
TEST_F(ComposeTest, EmptySelectionsAndTheReservedSlot)
{
    EXPECT_FALSE(RunSlot(kReservedAction));
    EXPECT_FALSE(RunSlot(kLeadGeneratorAction)) << "no lead generator in this build";
    PutNotes({{1, 60, 100, 480}});
    SelectBars(2, 1);  // no note there
    for (int slot : {4, 5, 8, 9, 10, 12}) {
        SCOPED_TRACE(slot);
        EXPECT_FALSE(RunSlot(slot));
        EXPECT_EQ(TrackNotes(), (std::vector<NoteOf>{{1, 60, 100, 480}}));
    }
}

TEST_F(ComposeTest, FlamTakesAtMostEightNotesOfAChord)
{
    std::vector<NoteOf> chord;
    for (UInt8 k = 60; k <= 68; ++k) chord.push_back({961, k, 100, 480});
    PutNotes(chord);
    // Half of the spacing 160 goes before the chord: 961 - 80 = 881. Eight notes share the spacing
    // in steps of 160 / 8 = 20, so the eighth lands on 881 + 140 = 1021.
    ASSERT_TRUE(FlamChords(1, 160, false));
    // Looked up by key because the moved notes no longer share a tick. The nine keys differ, so no
    // entry overwrites another.
    std::map<int, SInt32> tickOfKey;
    for (const NoteOf& n : TrackNotes()) tickOfKey[n.key] = n.tick;
    // The first eight, lowest key first, spread upwards from half the spacing before; the
    // ninth is a group of its own and stays.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(tickOfKey[60 + i], 881 + i * 20) << i;
    EXPECT_EQ(tickOfKey[68], 961);
    // The end stays at 1441, so the note moved to 881 grows to 560 ticks and the one moved to 1021
    // shrinks to 420.
    for (const NoteOf& n : TrackNotes()) EXPECT_EQ(n.tick + n.duration, 961 + 480) << "each note keeps its end";
}

TEST_F(ComposeTest, ShiftKeepsTheEndsOfMovedNotes)
{
    std::vector<NoteOf> notes;
    // Sixty-four sixteenths of 120 ticks fill four bars of 1920. Neighbours differ in key, so a
    // note shifted onto the next sixteenth is not taken for the one that stood there.
    for (int i = 0; i < 64; ++i) notes.push_back({1 + i * 120, static_cast<UInt8>(60 + i % 12), 90, 100});
    PutNotes(notes);
    SelectBars(0, 4);
    bool moved = false;
    // A run may leave every note in place, so up to eight are tried. The notes are put back each
    // time, or the shifts would add up and the comparison with the originals would fail.
    for (int attempt = 0; attempt < 8 && !moved; ++attempt) {
        PutNotes(notes);
        ASSERT_TRUE(ThinOrShiftNotes(2));
        const std::vector<NoteOf> now = TrackNotes();
        ASSERT_EQ(now.size(), notes.size());
        for (const NoteOf& n : now) {
            const auto same = std::find_if(notes.begin(), notes.end(), [&](const NoteOf& o) { return o.tick == n.tick && o.key == n.key; });
            if (same != notes.end()) continue;
            moved = true;
            // Moved by the shift d; a later start shortens the note so that its end stays, an
            // earlier one keeps its length when the end would not fit.
            const bool kept = std::any_of(notes.begin(), notes.end(), [&](const NoteOf& o) {
                // The shift distance is not known here, so each original of the same key is tried
                // as the possible source.
                return o.key == n.key && (o.tick + o.duration == n.tick + n.duration || o.duration == n.duration);
            });
            EXPECT_TRUE(kept) << n.tick;
        }
    }
    // Without this check, eight runs that move nothing would pass with no note examined.
    EXPECT_TRUE(moved);
}

TEST_F(ComposeTest, DeleteSixteenthsClearsTheSamePositionsInEveryBar)
{
    std::vector<NoteOf> notes;
    for (int i = 0; i < 64; ++i) notes.push_back({1 + i * 120, 60, 90, 100});
    PutNotes(notes);
    ASSERT_TRUE(ThinOrShiftNotes(1));
    std::set<SInt32> kept;
    // Folds each start into its bar. Ticks count from 1, so tick 2041 gives 2040 % 1920 = 120, the
    // second sixteenth.
    for (const NoteOf& n : TrackNotes()) kept.insert((n.tick - 1) % kBar);
    std::set<SInt32> removed;
    for (SInt32 p = 0; p < kBar; p += 120)
        if (!kept.count(p)) removed.insert(p);
    EXPECT_FALSE(removed.empty());
    // A position counts as removed only when it is gone from all four bars. With two such
    // positions 64 - 8 = 56 notes must remain; one missing from a single bar would make the count
    // smaller.
    EXPECT_EQ(TrackNotes().size(), notes.size() - 4 * removed.size()) << "the same positions go in all four bars";
}

TEST_F(ComposeTest, VelocityOnlyPatternKeepsTimesAndLengths)
{
    const std::vector<NoteOf> before = TrackNotes();
    ASSERT_TRUE(RunSlot(17));
    const std::vector<NoteOf> after = TrackNotes();
    ASSERT_EQ(after.size(), before.size());
    // A multiset ignores the order of the notes and still counts chord notes that share both start
    // and length.
    std::multiset<std::pair<SInt32, SInt32>> a, b;
    for (const NoteOf& n : before) a.insert({n.tick, n.duration});
    for (const NoteOf& n : after) b.insert({n.tick, n.duration});
    EXPECT_EQ(a, b);
    // NoteOf compares velocity too, so with starts and lengths equal this needs a real change
    // elsewhere in the notes.
    EXPECT_NE(after, before);
}

TEST_F(ComposeTest, ArpeggiosStayInTheSelectionAndUseTheChordsKeys)
{
    gGeneratorSettings->velocityLow = 40;
    gGeneratorSettings->velocityHigh = 110;
    for (int mode = 0; mode <= 9; ++mode) {
        SCOPED_TRACE(mode);
        // Put back for every mode because the arpeggio rewrites the track: C, E and G in the first
        // bar, D and F in the second.
        PutNotes({{1, 60, 100, 1900}, {1, 64, 100, 1900}, {1, 67, 100, 1900}, {1 + kBar, 62, 100, 900}, {1 + kBar, 65, 100, 900}});
        SelectBars(0, 2);
        const bool wrote = ArpeggiateSelection(mode);
        const std::vector<NoteOf> notes = TrackNotes();
        // A mode may write nothing; the checks below apply only to a result.
        if (!wrote) continue;
        EXPECT_GE(notes.size(), 1u);
        for (const NoteOf& n : notes) {
            // Tones of the chord sounding at the time, in any octave of the part range.
            const int pc = n.key % 12;
            if (n.tick < 1 + kBar) {
                EXPECT_TRUE(pc == 0 || pc == 4 || pc == 7) << DumpNotes(notes);
            } else {
                EXPECT_TRUE(pc == 2 || pc == 5) << DumpNotes(notes);
            }
            EXPECT_GE(n.key, 48);
            EXPECT_GE(n.tick, 1);
            // The end must lie below 1 + 3840 = 3841, so the last note stops at least one tick
            // before the selection does.
            EXPECT_LT(n.tick + n.duration, 1 + 2 * kBar);
            EXPECT_GE(n.velocity, 1);
        }
    }
}

TEST_F(ComposeTest, CellCountsStayWithinTheCellList)
{
    ArpeggioState state;
    state.step = 120;
    // Counts from zero to 200 are held between one cell and the list's size, so a loop over the
    // cells neither divides by nothing nor leaves the array.
    for (int count : {0, 1, 5, 34, 48, 68, 200}) {
        SetCellCount(&state, count);
        EXPECT_GE(state.cellCount, 1) << count;
        EXPECT_LE(state.cellCount, kArpeggioCells) << count;
    }
}

TEST_F(ComposeTest, ArticulationAndVelocityPatterns)
{
    for (SInt32 articulation : {1, 50, 100}) {
        for (UInt8 variability : {0, 1, 2}) {
            gGeneratorSettings->durationVariability = variability;
            SoundingLengths lengths;
            lengths.count = 16;
            ArticulationPass(60, 120, articulation, &lengths, 0);
            for (int i = 0; i < lengths.count; ++i) EXPECT_GE(lengths.lengths[i], 1) << articulation << " " << int(variability);
        }
    }
    for (int run = 0; run < 200; ++run) {
        VelocityPattern p;
        BuildVelocityPattern(&p, 30, 90, 0, 0);
        // The count is asserted before the loop because it bounds the index into the values. The
        // pattern is built 200 times since one run shows only one possible outcome.
        ASSERT_GE(p.count, 2);
        ASSERT_LE(p.count, kMaxSlots);
        for (int i = 0; i < p.count; ++i) {
            EXPECT_GE(p.values[i], 30);
            EXPECT_LE(p.values[i], 90);
        }
    }
}
