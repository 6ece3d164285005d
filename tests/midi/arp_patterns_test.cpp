// The arpeggiator's pattern operations (the pane's "Options" menu) and the step editor's row
// pop-ups, on patterns made by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "midi/ArpPatterns.h"
#include "midi/keyboard/StepEditor.h"
#include "shell/RandomNumbers.h"
#include "tests/compose/scale_lists_fixture.h"

namespace {

// Four steps whose pitches are 0, 1, 2, 3 and whose velocities tell them apart.
ArpPattern Numbered(int steps = 4)
{
    ArpPattern p{};
    InitializeArpPattern(&p, 384);
    p.steps = static_cast<UInt8>(steps);
    for (int k = 0; k < 32; ++k) {
        p.step[k].pitch = static_cast<SInt16>(k);
        p.step[k].velocity = static_cast<SInt16>(100 + k);
    }
    return p;
}

std::vector<SInt16> Pitches(const ArpPattern& p, int n)
{
    std::vector<SInt16> out;
    for (int k = 0; k < n; ++k) out.push_back(p.step[k].pitch);
    return out;
}

}  // namespace

TEST(ArpPatterns, RotateTransposeAndExpandMoveTheSteps)
{
    ScaleListsForTest lists;
    ASSERT_TRUE(lists.ok);
    ArpPattern p = Numbered();
    RotateArpPattern(&p, -1);
    EXPECT_EQ(Pitches(p, 5), (std::vector<SInt16>{1, 2, 3, 0, 4}));  // within the step count only
    RotateArpPattern(&p, 1);
    RotateArpPattern(&p, 1);
    EXPECT_EQ(Pitches(p, 4), (std::vector<SInt16>{3, 0, 1, 2}));

    p = Numbered();
    p.step[1].flags = kArpStepAbsolute;
    p.step[1].pitch = 126;
    TransposeArpPattern(&p, 2);
    EXPECT_EQ(p.step[0].pitch, 2);
    EXPECT_EQ(p.step[1].pitch, 127);  // an absolute pitch stays a note
    EXPECT_EQ(ArpPatternDegrees(p), 12);
    p.scale = 5;  // pentatonic: Option transposes by five degrees
    EXPECT_EQ(ArpPatternDegrees(p), 5);

    // Three steps fill 32; a repeated step with revolutions plays its repetition's entry.
    p = Numbered(3);
    p.step[2].revCountA = 3;
    p.step[2].revStartPitch = 10;
    ExpandArpPattern(&p);
    EXPECT_EQ(p.steps, 32);
    EXPECT_EQ(Pitches(p, 9), (std::vector<SInt16>{0, 1, 2, 0, 1, 11, 0, 1, 12}));
    EXPECT_EQ(p.step[2].revCountA, 3);  // the first pass keeps its revolutions
    EXPECT_EQ(p.step[5].revCountA, 0);
    EXPECT_EQ(p.step[11].pitch, 10);    // the fourth pass round again
}

TEST(ArpPatterns, ShuffleRandomizeAndTheClipboard)
{
    SeedRandom(7);
    ArpPattern p = Numbered(8);
    ShuffleArpPattern(&p);
    std::vector<SInt16> shuffled = Pitches(p, 8);
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(shuffled, Pitches(Numbered(8), 8));  // the same steps in another order
    EXPECT_EQ(p.step[8].pitch, 8);                 // past the step count nothing moves

    for (int round = 0; round < 50; ++round) {
        p = Numbered(8);
        RandomizeArpPattern(&p, 384, false);
        ASSERT_NE(p.method, kArpFixedNote);
        ASSERT_GE(p.swing, 30);
        ASSERT_LE(p.swing, 70);
        ASSERT_GE(p.steps, 2);
        ASSERT_LE(p.steps, 31);
        ASSERT_EQ(p.stepLength, ArpStepLength(p.sync, 384));
        ASSERT_LE(p.octaves, 2);
        ASSERT_GE(p.flam, -40);
        ASSERT_LE(p.flam, 40);
        for (const ArpStep& s : p.step) {
            ASSERT_LE(std::abs(s.pitch), 12);
            // Diatonic pitches keep to the major scale.
            if (p.flags & kArpDiatonic) {
                ASSERT_TRUE(0xAB5 & (1u << ((s.pitch % 12 + 12) % 12))) << s.pitch;
            }
            ASSERT_TRUE(s.velocity == 0 || (s.velocity >= 40 && s.velocity <= 127));
            ASSERT_TRUE(s.duration <= 16 || s.duration == kArpRest);
            ASSERT_LE(s.toneChoice, kArpToneMask);
        }
        // The rhythm alone keeps the pitches.
        p = Numbered(8);
        RandomizeArpPattern(&p, 384, true);
        ASSERT_EQ(Pitches(p, 32), Pitches(Numbered(8), 32));
        ASSERT_EQ(p.steps, 8);
    }

    ClearArpClipboard();
    ArpPattern target = Numbered();
    EXPECT_FALSE(PasteArpPattern(&target));
    ArpPattern source = Numbered();
    source.method = kArpChords;
    CopyArpPattern(source);
    source.method = kArpUp;  // the clipboard holds its own copy
    ASSERT_TRUE(PasteArpPattern(&target));
    EXPECT_EQ(target.method, kArpChords);
}

TEST(ArpStepEditor, RowChoicesSetTheStepOrEveryStepWithShift)
{
    struct Case {
        const char* what;
        int row, column, item;
        bool shift;
        StepChoice result;
    };
    ArpPattern p = Numbered(8);
    p.step[3].revCountA = 2;
    p.step[3].revStartPitch = 3;
    // Pitch: +12 is the third interval; the step's revolutions move with it.
    EXPECT_EQ(ApplyStepChoice(&p, kStepPitchRow, 3, 2, false), StepChoice::kDone);
    EXPECT_EQ(p.step[3].pitch, 12);
    EXPECT_EQ(static_cast<SInt8>(p.step[3].revStartPitch), 12);
    EXPECT_EQ(p.step[2].pitch, 2);
    // With Shift, -1 on every step.
    ApplyStepChoice(&p, kStepPitchRow, 0, 15, true);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(p.step[k].pitch, -1);
    EXPECT_EQ(p.step[8].pitch, 8);
    EXPECT_EQ(StepCellText(p, kStepPitchRow, 0), "-1");

    const Case asks[] = {
        {"an absolute pitch", kStepPitchRow, 0, ArpIntervalCount(), false, StepChoice::kAbsolutePitch},
        {"revolutions", kStepPitchRow, 0, ArpIntervalCount() + 1, false, StepChoice::kRevolutions},
        {"a typed velocity", kStepVelocityRow, 0, 18, false, StepChoice::kVelocityValue},
        {"inversions", kStepTonesRow, 0, kArpToneInversions, false, StepChoice::kInversions},
        {"other tones", kStepTonesRow, 0, kArpToneMask + 10, false, StepChoice::kChordOptions},
    };
    for (const Case& c : asks) EXPECT_EQ(ApplyStepChoice(&p, c.row, c.column, c.item, c.shift), c.result) << c.what;
    StepSetAbsolutePitch(&p, 1, 200, false);
    EXPECT_EQ(p.step[1].pitch, 127);
    EXPECT_TRUE(p.step[1].flags & kArpStepAbsolute);
    EXPECT_EQ(StepCellText(p, kStepPitchRow, 1), "G8");  // shown as its note

    // Velocity: "Key" is 0 and shows as k; the modes; "Set Vel Steps" on the last column clears
    // the velocity steps.
    ApplyStepChoice(&p, kStepVelocityRow, 2, 0, false);
    EXPECT_EQ(StepCellText(p, kStepVelocityRow, 2), "k");
    ApplyStepChoice(&p, kStepVelocityRow, 2, 17, false);
    EXPECT_EQ(p.step[2].velocity, 127);
    ApplyStepChoice(&p, kStepVelocityRow, 4, 19, false);
    EXPECT_EQ(p.velocitySteps, 5);
    ApplyStepChoice(&p, kStepVelocityRow, 7, 19, false);
    EXPECT_EQ(p.velocitySteps, 0);
    ApplyStepChoice(&p, kStepVelocityRow, 0, 21, false);
    EXPECT_EQ(p.velocityMode, kArpAbsolute);

    // Duration and tones.
    ApplyStepChoice(&p, kStepDurationRow, 5, kArpRest, false);
    EXPECT_EQ(p.step[5].duration, kArpRest);
    EXPECT_EQ(StepCellText(p, kStepDurationRow, 5), "Rest");
    ApplyStepChoice(&p, kStepTonesRow, 6, kArpToneMask + 5, false);  // "1+3"
    EXPECT_EQ(p.step[6].toneChoice, kArpToneMask);
    EXPECT_EQ(p.step[6].toneMask, 5);
    EXPECT_EQ(StepCellText(p, kStepTonesRow, 6), "1+3");
    ApplyStepChoice(&p, kStepTonesRow, 6, kArpToneMask + 14, false);  // "Up + Down"
    EXPECT_EQ((p.fill >> 2) & 3, kArpFillUpDown);
    // "Fixed Note" offers its fixed notes where the others offer "Other...".
    p.method = kArpFixedNote;
    std::vector<int> checked;
    EXPECT_EQ(StepMenuItems(p, kStepTonesRow, 6, &checked)[kArpToneMask + 10], "Fixed Notes...");
    EXPECT_EQ(checked, (std::vector<int>{kArpToneMask + 5, kArpToneMask + 14}));  // "1+3" and "Up + Down"
    EXPECT_EQ(ApplyStepChoice(&p, kStepTonesRow, 0, kArpToneMask + 10, false), StepChoice::kFixedNotes);

    // The cells are 24 pixels wide from 2 in, four rows of 15.
    int row = -1, column = -1;
    EXPECT_TRUE(StepCellAt(2 + 24 * 5 + 3, 15 * 2 + 1, &row, &column));
    EXPECT_EQ(row, kStepDurationRow);
    EXPECT_EQ(column, 5);
    EXPECT_FALSE(StepCellAt(1, 1, &row, &column));
    EXPECT_FALSE(StepCellAt(30, 60, &row, &column));
    EXPECT_EQ(StepDisplayWidth(8), 2 + 24 * 16 + 1);
    EXPECT_EQ(StepDisplayWidth(20), 2 + 24 * 20 + 1);
}

// ---- Patterns made of notes ------------------------------------------------------------------

#include <cstring>
#include <memory>

namespace {

struct NotesRecord {
    std::unique_ptr<ArpRecord> rec = std::make_unique<ArpRecord>();
    NotesRecord() { InitializeArpRecord(rec.get(), 384); }
    const ArpPattern& P() const { return rec->pattern[0]; }
    std::vector<UInt8> Durations(int n) const
    {
        std::vector<UInt8> out;
        for (int k = 0; k < n; ++k) out.push_back(P().step[k].duration);
        return out;
    }
};

// The range of a bar of 4/4 at 384 a quarter from tick 1, in C.
ArpNotesRange Bar(SInt32 end, int tonic = 0, bool drums = false)
{
    ArpNotesRange r;
    r.start = 1;
    r.end = end;
    r.ticksPerBar = 4 * 384;
    r.keyTonic = tonic;
    r.drums = drums;
    return r;
}

}  // namespace

TEST(ArpPatternFromNotes, AMelodyStepsByItsShortestGapWithPitchesFromTheKeysRoot)
{
    // Eighths (192 ticks) C E G C': a half step, a sixteenth-long one, a long one and a click.
    const std::vector<ArpSourceNote> melody = {
        {1, 60, 80, 96}, {193, 64, 90, 192}, {385, 67, 100, 400}, {577, 72, 70, 1}};
    struct Case {
        int tonic;
        std::vector<SInt16> pitches;
    } const cases[] = {
        {0, {0, 4, 7, 12}},    // in C the root is the lowest note's C
        {2, {-2, 2, 5, 10}},   // in D it is the D of that octave
    };
    for (const Case& c : cases) {
        NotesRecord n;
        ASSERT_TRUE(ArpPatternFromNotes(n.rec.get(), melody, Bar(578, c.tonic)));
        EXPECT_EQ(n.P().sync, 9) << "eighths";
        EXPECT_EQ(n.P().stepLength, 192);
        EXPECT_EQ(n.P().steps, 8) << "a bar's worth of steps, though the notes cover four";
        EXPECT_EQ(Pitches(n.P(), 4), c.pitches) << "in the key of " << c.tonic;
        EXPECT_EQ(n.P().step[1].velocity, 90);
        // Sixteenths of the step: 8, 16, 33 (more than 20: legato), and a note of a tick keeps 1
        // (0 would be the whole step); the steps without notes rest.
        EXPECT_EQ(n.Durations(8), (std::vector<UInt8>{8, 16, kArpLegato, 1, kArpRest, kArpRest, kArpRest, kArpRest}));
        EXPECT_EQ(n.P().swing, 50);
        EXPECT_EQ(n.P().method, kArpUpDown) << "the pattern was initialised";
    }
}

TEST(ArpPatternFromNotes, AChordAndItsFlamShareAStepAndLateOddStepsMakeTheSwing)
{
    NotesRecord n;
    // Step 1: E and C at once and G nine ticks later (a strum, not a step: under an eighth of a
    // quarter); the odd steps come 24 ticks late.
    const std::vector<ArpSourceNote> notes = {{1, 64, 90, 150},  {1, 60, 70, 100},   {10, 67, 100, 150},
                                              {217, 62, 80, 100}, {385, 65, 60, 100}, {601, 62, 60, 100}};
    ASSERT_TRUE(ArpPatternFromNotes(n.rec.get(), notes, Bar(701)));
    EXPECT_EQ(n.P().stepLength, 192) << "the shortest gap, 168, is nearest an eighth";
    EXPECT_EQ(n.P().step[0].pitch, 0) << "the step's lowest note";
    EXPECT_EQ(n.P().step[0].velocity, 100) << "the step's loudest note";
    EXPECT_EQ(n.P().step[0].duration, 8) << "the lowest note's length";
    EXPECT_EQ(Pitches(n.P(), 4), (std::vector<SInt16>{0, 2, 5, 2}));
    EXPECT_EQ(n.P().swing, 56) << "50 + 24 x 50 / 192";

    // Sixteenths past the pattern's 32 steps are left out.
    NotesRecord many;
    std::vector<ArpSourceNote> run;
    for (int k = 0; k < 40; ++k) run.push_back({1 + 96 * k, static_cast<UInt8>(48 + k), 100, 48});
    ASSERT_TRUE(ArpPatternFromNotes(many.rec.get(), run, Bar(1 + 96 * 40)));
    EXPECT_EQ(many.P().sync, 12) << "sixteenths";
    EXPECT_EQ(many.P().steps, 32);
    EXPECT_EQ(many.P().step[31].pitch, 31);
}

TEST(ArpPatternFromNotes, DrumNotesBecomeFixedTonesPlayedByEachStepsMask)
{
    NotesRecord n;
    // Kick and hat, then hat and snare, then kick: three distinct notes in the order they come.
    const std::vector<ArpSourceNote> beat = {{1, 36, 100, 20},   {1, 42, 60, 20},   {193, 42, 70, 20},
                                             {193, 38, 90, 20},  {385, 36, 110, 20}};
    ASSERT_TRUE(ArpPatternFromNotes(n.rec.get(), beat, Bar(577, 0, true)));
    const ArpPattern& p = n.P();
    EXPECT_EQ(p.method, kArpFixedNote);
    EXPECT_TRUE(p.fill & kArpAllTones);
    EXPECT_EQ(p.velocityMode, kArpAbsolute);
    EXPECT_EQ(std::vector<UInt8>(p.fixedTones, p.fixedTones + 4), (std::vector<UInt8>{36, 42, 38, 0}));
    struct Step {
        UInt16 mask;
        SInt16 velocity;
        UInt8 second;  // the velocity of the step's second tone
    } const steps[] = {{0x3, 100, 60}, {0x6, 70, 90}, {0x1, 110, 0}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(p.step[k].toneChoice, kArpToneMask) << k;
        EXPECT_EQ(p.step[k].toneMask, steps[k].mask) << k;
        EXPECT_EQ(p.step[k].velocity, steps[k].velocity) << k;
        EXPECT_EQ(p.step[k].noteVelocity[0], steps[k].second) << k;
    }
    EXPECT_EQ(p.step[3].duration, kArpRest);

    // The table holds twelve: a thirteenth drum has no tone, and its step rests.
    NotesRecord kit;
    std::vector<ArpSourceNote> thirteen;
    for (int k = 0; k < 13; ++k) thirteen.push_back({1 + 192 * k, static_cast<UInt8>(35 + k), 100, 20});
    ASSERT_TRUE(ArpPatternFromNotes(kit.rec.get(), thirteen, Bar(1 + 192 * 13, 0, true)));
    EXPECT_EQ(kit.P().fixedTones[11], 46);
    EXPECT_EQ(kit.P().step[11].toneMask, 1u << 11);
    EXPECT_EQ(kit.P().step[12].duration, kArpRest);
}

TEST(ArpPatternFromNotes, NotesOutsideTheRangeLeaveTheRecordAsItWas)
{
    NotesRecord n;
    std::snprintf(n.rec->name, sizeof n.rec->name, "Kept");
    n.rec->pattern[0].steps = 5;
    const auto before = std::make_unique<ArpRecord>(*n.rec);
    ArpNotesRange r = Bar(500);
    r.start = 200;
    EXPECT_FALSE(ArpPatternFromNotes(n.rec.get(), {{100, 60, 90, 10}, {500, 62, 90, 10}}, r));
    EXPECT_FALSE(ArpPatternFromNotes(n.rec.get(), {}, r));
    EXPECT_EQ(std::memcmp(n.rec.get(), before.get(), sizeof(ArpRecord)), 0);
}

TEST(ArpPatterns, InitializeForgetsTheNameAndGivesTheArrangerItsKeys)
{
    for (bool arranger : {false, true}) {
        NotesRecord n;
        std::snprintf(n.rec->name, sizeof n.rec->name, "Preset");
        n.rec->inputLow = 70;
        n.rec->inputHigh = 80;
        gAccompanimentMode.store(arranger);
        InitializeEditedPattern(n.rec.get());
        gAccompanimentMode.store(false);
        EXPECT_STREQ(n.rec->name, "");
        EXPECT_EQ(n.rec->inputLow, arranger ? kAccompanimentKeyLow : 70) << arranger;
        EXPECT_EQ(n.rec->inputHigh, arranger ? kAccompanimentKeyHigh : 80) << arranger;
    }
}
