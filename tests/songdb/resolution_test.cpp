// Resolution change.

#include <gtest/gtest.h>

#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"
#include "tests/songdb/song_builder.h"

TEST(Resolution, LoadedSongIsRescaled)
{
    ResetSongForTest();
    SelectTrackRecord(0);
    InsertNote(481, 0, 60, 100, 480);
    SetTempoAt(1300, 961);
    gConductorState.beatsPerBar = 4;
    gConductorState.ticksPerBar = 1920;
    SetMeterFromState(1921);
    gCurrentSection->ppq = 480;
    gSongHeader.ppq = 480;
    bool changed = false;
    AdaptLoadedSongToPPQ(&changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(gSongHeader.ppq, 384);
    EXPECT_EQ(gCurrentSection->ppq, 384);
    SeqEvent* note = GetTrackEvents();
    EXPECT_EQ(note->tick, 385u);
    EXPECT_EQ(NoteDuration(note), 384u);
    ConductorEntry* list = GetConductorList();
    EXPECT_EQ(list[0].tick, 769);
    EXPECT_EQ(list[1].tick, 1537);
    EXPECT_EQ(list[1].value, 384);
    EXPECT_EQ(list[1].ticksPerBar, 1536);
    // A section already at the program's resolution is left alone.
    changed = false;
    AdaptLoadedSongToPPQ(&changed);
    EXPECT_FALSE(changed);
}

TEST(Resolution, RescaleRules)
{
    gPPQ = 96;
    gOldPPQ = 384;
    EXPECT_EQ(Rescale(1), 0);
    SInt32 tick = 2;
    RescaleTick(&tick);
    EXPECT_EQ(tick, 1);
}

TEST(Resolution, DerivedLengths)
{
    gPPQ = 96;
    gConductorState.tempo = 9000;
    DerivePpqLengths();
    EXPECT_EQ(gNoteLengthTable[0], 384);
    EXPECT_EQ(gNoteLengthTable[1], 288);
    EXPECT_EQ(gNoteLengthTable[2], 256);
    EXPECT_EQ(gNoteLengthTable[3], 192);
    EXPECT_EQ(gTicksPerSixteenth, 24);
    EXPECT_EQ(gConductorState.tempo, 1100u);
    EXPECT_EQ(ClockDivisorForPPQ(), 9);
}
