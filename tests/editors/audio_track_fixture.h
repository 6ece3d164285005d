#pragma once
// A fresh song whose track 0 is current and has an audio state at the given rate, for the tests
// of the lanes drawn from a track's automation.

#include <gtest/gtest.h>

#include <cstring>

#include "plugins/PluginChains.h"
#include "songdb/SongModel.h"
#include "songdb/SongRecords.h"
#include "tests/songdb/song_builder.h"

inline void FreshAudioTrack(float rate)
{
    ResetSongForTest();
    SelectTrackNumber(0);
    ASSERT_TRUE(EnsureTrackRecord());
    RebuildTrackNumberMap();
    SelectTrackNumber(0);
    Handle state = EnsureTrackAudioState(gCurrentTrack);
    ASSERT_NE(state, nullptr);
    std::memcpy(*state + kAudioStateRate, &rate, sizeof rate);
}
