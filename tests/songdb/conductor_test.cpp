// The conductor map, musical time, real time and samples.

#include <gtest/gtest.h>

#include "midi/Engine.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"
#include "tests/songdb/song_builder.h"

namespace {

class Conductor : public ::testing::Test {
protected:
    void SetUp() override { ResetSongForTest(); }  // 384 PPQ, 30 frames per second, 4/4, 110 BPM

    static int CountEntries(UInt8 type)
    {
        int n = 0;
        ConductorEntry* end = GetConductorListEnd(gCurrentSection);
        for (ConductorEntry* p = GetConductorList(); p < end; ++p)
            if (p->type == type) ++n;
        return n;
    }

    static void Meter(UInt32 beats, UInt32 ticksPerBeat, SInt32 tick)
    {
        gConductorState.beatsPerBar = beats;
        gConductorState.ticksPerBar = beats * ticksPerBeat;
        ASSERT_EQ(SetMeterFromState(tick), noErr);
    }
};

}  // namespace

TEST_F(Conductor, TempoEntries)
{
    SetTempoAt(1200, 1);
    EXPECT_EQ(gCurrentSection->tempo, 1200);
    EXPECT_EQ(CountEntries(kConductorTempo), 0);
    SetTempoAt(1200, 500);
    SetTempoAt(1300, 500);
    EXPECT_EQ(CountEntries(kConductorTempo), 1);
    // A meter at the same tick is kept beside the tempo, in insertion order.
    Meter(3, 384, 500);
    ConductorEntry* list = GetConductorList();
    EXPECT_EQ(list[0].type, kConductorTempo);
    EXPECT_EQ(list[0].value, 1300);
    EXPECT_EQ(list[1].type, kConductorMeter);
    EXPECT_TRUE(HasTempoChanges());
}

TEST_F(Conductor, BarsAndBeats)
{
    EXPECT_EQ(BarToTicks(0), 1);
    EXPECT_EQ(BarToTicks(2), 3073);
    SInt32 bar = 0, beat = 0, tick = 0;
    TicksToBarBeatTick(3073 + 384 + 5, &bar, &beat, &tick);
    EXPECT_EQ(bar, 2);
    EXPECT_EQ(beat, 1);
    EXPECT_EQ(tick, 5);
    EXPECT_EQ(TicksToBarsRoundedUp(3073), 2);
    EXPECT_EQ(TicksToBarsRoundedUp(3074), 3);
    EXPECT_DOUBLE_EQ(TicksToBeatsIn(gCurrentSection, 1 + 384 * 5 + 192), 5.5);
    // 4/4 to 3/4 at bar 1.
    Meter(3, 384, 1537);
    EXPECT_EQ(BarToTicks(2), 1537 + 1152);
    TicksToBarBeatTick(2689, &bar, &beat, &tick);
    EXPECT_EQ(bar, 2);
    EXPECT_EQ(beat, 0);
}

TEST_F(Conductor, MetersSnapToBarLines)
{
    Meter(3, 384, 2000);
    SnapMetersToBars();
    ConductorEntry* list = GetConductorList();
    EXPECT_EQ(list[0].type, kConductorMeter);
    EXPECT_EQ(list[0].tick, 1537);
    ResetSongForTest();
    Meter(3, 384, 3073);
    SnapMetersToBars();
    EXPECT_EQ(GetConductorList()[0].tick, 3073);
}

TEST_F(Conductor, RealTime)
{
    SetTempoAt(1200, 1);
    // 30 frames per second, 384 PPQ, 120 BPM: a beat is half a second, 1200 subframes.
    EXPECT_EQ(GetTickPeriodForTempo(1200), 204800u);
    EXPECT_EQ(TicksToSubframes(1), 0);
    EXPECT_EQ(TicksToSubframes(385), 1200);
    EXPECT_EQ(SubframesToTicks(0), 1);
    EXPECT_EQ(SubframesToTicks(1200), 385);
    // A tempo change halfway: the second beat at 240 BPM lasts 600 subframes.
    SetTempoAt(2400, 385);
    EXPECT_EQ(TicksToSubframes(769), 1800);
    EXPECT_EQ(SubframesToTicks(1800), 769);
    EXPECT_NEAR(SectionTicksToSubframes(gCurrentSection, 769), 1800.0, 1e-9);
    // Tempos outside the table use its ends.
    EXPECT_EQ(GetTickPeriodForTempo(50), GetTickPeriodForTempo(120));
    EXPECT_EQ(GetTickPeriodForTempo(9000), GetTickPeriodForTempo(4500));
}

TEST_F(Conductor, Samples)
{
    SetTempoAt(1200, 1);
    EXPECT_EQ(TicksToSamples(1, 44100.0f), 0);
    EXPECT_EQ(TicksToSamples(-5, 44100.0f), 0);
    EXPECT_EQ(TicksToSamples(385, 44100.0f), 22050);
    ConductorState state;
    EXPECT_EQ(SamplesToTicks(&state, 22050, 44100.0f), 385);
    Millisecond32 ms{};
    SamplesToMillisecond32(&ms, 44100.0f, 44100);
    EXPECT_EQ(ms.whole, 1000);
    EXPECT_EQ(ms.fraction, 0u);
    EXPECT_DOUBLE_EQ(MillisecondsToSamples(&ms, 44100.0f), 44100.5);
    // At 29.97 frames per second both directions use 2397.6 subframes per second.
    gSmpteRateIndex = 2;
    BuildTickPeriodTable();
    const SInt64 samples = TicksToSamples(385, 48000.0f);
    EXPECT_EQ(samples, 24000);
    EXPECT_EQ(SamplesToTicks(&state, samples, 48000.0f), 385);
}

TEST_F(Conductor, Selection)
{
    SetTimeSelection(0, 100);
    EXPECT_FALSE(IsTimeInSelection(0));
    EXPECT_TRUE(IsTimeInSelection(1));
    EXPECT_FALSE(IsTimeInSelection(100));
    EXPECT_EQ(gSelectionStart.rate, 44100.0f);
    EXPECT_TRUE(IsSelectionNonEmpty());
}

TEST_F(Conductor, MasterVolumeRamp)
{
    gEditRangeStart = 1;
    gEditRangeEnd = 1271;
    const double params[5] = {0, 0, 127, 0, 100};
    EditMasterVolume(params, 3);
    ASSERT_EQ(CountEntries(kConductorVolume), 128);
    ConductorEntry* list = GetConductorList();
    EXPECT_EQ(list[1].tick - list[0].tick, 10);
    EXPECT_EQ(list[127].tick, 1271);
    EXPECT_EQ(list[127].value, 127);
    EXPECT_GE(gCurrentSection->minLength, 1271);
}

TEST_F(Conductor, FreshListAndStateAtTick)
{
    EXPECT_EQ(gCurrentSection->conductorBytes, 10u);
    SetTempoAt(1000, 100);
    gConductorState.key = 5;
    SetKeySignatureAt(100);
    ConductorState s;
    GetConductorStateAtIn(100, gCurrentSection, &s);
    // Tempo changes at the tick are in force there; key changes are not yet.
    EXPECT_EQ(s.tempo, 1000u);
    EXPECT_EQ(s.key, 0);
    GetConductorStateAtIn(101, gCurrentSection, &s);
    EXPECT_EQ(s.key, 5);
}

TEST_F(Conductor, ShiftTempoChangesInTheSelection)
{
    SetTempoAt(1300, 100);
    SetTempoAt(1400, 200);
    InsertMasterVolumeEntry(90, 150);
    SetTimeSelection(100, 150);
    ShiftConductorInSelection(-500, 0);
    ConductorEntry* list = GetConductorList();
    // The tempo at 100 moves to tick 1 at the earliest and the list is sorted again; the volume
    // entry and the tempo outside the selection stay.
    EXPECT_EQ(list[0].tick, 1);
    EXPECT_EQ(list[0].value, 1300);
    EXPECT_EQ(list[1].type, kConductorVolume);
    EXPECT_EQ(list[2].tick, 200);
}

// Bar starts with meters on and off bar lines, near and very far: each meter takes effect from
// the first bar line at or after it, as walking bar by bar gives.
TEST_F(Conductor, BarStartsFollowMetersNearAndFar)
{
    Meter(3, 384, 1537);      // on the line of bar 1
    Meter(5, 192, 2000);      // inside bar 1 (3/4): from bar 2 on
    Meter(7, 96, 500000001);  // far away, inside a bar
    auto walk = [](SInt32 bar) {
        // 4/4 for bar 0, 3/4 for bar 1, then 5/8 until the bar line at or past 500000001.
        SInt64 t = 1 + 1536;
        if (bar <= 1) return static_cast<SInt32>(bar == 0 ? 1 : t);
        t += 1152;
        SInt32 i = 2;
        while (i < bar && t < 500000001) {
            t += 960;
            ++i;
        }
        return static_cast<SInt32>(std::min<SInt64>(t + SInt64(bar - i) * 672, 0x7FFFFFFF));
    };
    for (SInt32 bar : {0, 1, 2, 3, 520000, 520832, 520833, 520834, 600000})
        EXPECT_EQ(BarToTicks(bar), walk(bar)) << bar;
}
