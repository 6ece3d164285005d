// Resolution change.

#include <gtest/gtest.h>

#include <vector>

#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/MixerTable.h"
#include "songdb/Resolution.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLoops.h"
#include "tests/songdb/song_builder.h"

// Checks that a song written at 480 ticks a quarter is converted to 384, first in place and then
// through a save and a load. Positions count from tick 1, so only the distance from tick 1 is
// scaled, while lengths scale directly. The tests share the song globals and gPPQ; the two that
// need a song begin with ResetSongForTest.
TEST(Resolution, LoadedSongIsRescaled)
{
    ResetSongForTest();
    SelectTrackRecord(0);
    InsertNote(481, 0, 60, 100, 480);
    SetTempoAt(1300, 961);
    // SetMeterFromState is handed only a tick, so the meter must be in gConductorState before the
    // call.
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
    // (481 - 1) * 384 / 480 + 1 = 385; the duration has no offset, so 480 becomes 384.
    EXPECT_EQ(note->tick, 385u);
    EXPECT_EQ(NoteDuration(note), 384u);
    ConductorEntry* list = GetConductorList();
    EXPECT_EQ(list[0].tick, 769);
    EXPECT_EQ(list[1].tick, 1537);
    EXPECT_EQ(list[1].value, 384);
    EXPECT_EQ(list[1].ticksPerBar, 1536);
    // A section already at the program's resolution is left alone.
    changed = false;
    // The flag was cleared first, so it reports this call alone.
    AdaptLoadedSongToPPQ(&changed);
    EXPECT_FALSE(changed);
}

TEST(Resolution, RescaleRules)
{
    gPPQ = 96;
    gOldPPQ = 384;
    // 1 * 96 / 384 is a quarter tick and comes out as 0.
    EXPECT_EQ(Rescale(1), 0);
    SInt32 tick = 2;
    // Tick 2 lies 1 past the start; that distance shrinks to 0, and adding 1 back gives tick 1,
    // not 0.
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
    // DerivePpqLengths also rewrites the tempo: 9000 comes back as 1100.
    EXPECT_EQ(gConductorState.tempo, 1100u);
    EXPECT_EQ(ClockDivisorForPPQ(), 9);
}

TEST(Resolution, ASongOfAnotherResolutionOpensWithEveryTickConverted)
{
    // Written at 480 ticks a quarter: two bars of 4/4 end at 3841.
    ResetSongForTest();
    gPPQ = 480;
    gConductorState.ticksPerBeat = 0;
    DerivePpqLengths();
    gSongHeader.ppq = 480;
    gCurrentSection->ppq = 480;
    gCurrentSection->selectionStart = 481;
    gCurrentSection->selectionEnd = 961;
    SelectTrackRecord(0);
    InsertNote(481, 0, 60, 100, 480);
    gCurrentTrack->playQuantize = 120;
    const LoopSpec loop{481, 961, 3};
    ASSERT_FALSE(AddLoopCallback(&loop, gCurrentTrack));
    gCurrentSection->lengthTicks = 3841;
    gCurrentTrack->lengthTicks = 3841;
    std::vector<UInt8> bytes;
    ASSERT_EQ(SaveSongToMemory(&bytes), noErr);

    // Opened by the program at 384.
    ResetSongForTest();
    ASSERT_EQ(ReadSongFromMemory(bytes.data(), static_cast<Size>(bytes.size())), noErr);
    EXPECT_EQ(gSongHeader.ppq, 384);
    SelectSection(0);
    ReselectCurrentTrack();
    EXPECT_EQ(gCurrentSection->lengthTicks, 3073);
    EXPECT_EQ(gCurrentSection->selectionStart, 385);
    EXPECT_EQ(gCurrentSection->selectionEnd, 769);
    SelectTrackRecord(0);
    EXPECT_EQ(GetTrackEvents()->tick, 385u);
    EXPECT_EQ(NoteDuration(GetTrackEvents()), 384u);
    EXPECT_EQ(gCurrentTrack->lengthTicks, 3073);
    // The quantize value is a length: 120 * 384 / 480 = 96.
    EXPECT_EQ(gCurrentTrack->playQuantize, 96);
    UInt32 n = 0;
    LoopList* list = TrackLoops(gCurrentTrack, &n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(SInt32(LoopAt(list, 0)->start), 385);
    EXPECT_EQ(SInt32(LoopAt(list, 0)->end), 769);
    EXPECT_EQ(SInt32(LoopAt(list, 0)->repetitionsEnd), 385 + 3 * 384);
    // Saved again, the song is as long as before.
    ASSERT_EQ(SaveSongToMemory(&bytes), noErr);
    // The bytes now hold a song at 384, so this load must not scale; a second conversion would
    // shrink 3073 to about 2458.
    ASSERT_EQ(ReadSongFromMemory(bytes.data(), static_cast<Size>(bytes.size())), noErr);
    SelectSection(0);
    ReselectCurrentTrack();
    EXPECT_EQ(gCurrentSection->lengthTicks, 3073);
    DisposeMixerTable();
}
