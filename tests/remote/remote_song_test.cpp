// The document's remote events in a song file: stored big-endian, read back into the same
// fields, and the arpeggiator's list alongside them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "midi/Arpeggiator.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/remote/RemoteEvents.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "tests/songdb/song_builder.h"

namespace {

bool Contains(const std::vector<UInt8>& haystack, const std::vector<UInt8>& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

}  // namespace

TEST(RemoteSong, DocumentAndArpeggiatorListsRoundTrip)
{
    BuildRichSong();
    DisposeHandle(gSongHeader.remoteControl.get());
    gSongHeader.remoteControl.clear();
    DisposeHandle(gArpeggiatorTriggerTable);
    gArpeggiatorTriggerTable = nullptr;
    ASSERT_EQ(AddRemoteEvent(0xB3u << 24 | 7u << 16 | 0x80u << 8, kRemoteTempo, 0x01230000u, 2), noErr);
    ASSERT_EQ(AddRemoteEvent(0x90u << 24 | 60u << 16 | 0x80u << 8, kRemoteArpPattern, 0x00050000u, 3), noErr);
    RemoteEvent& doc = RemoteEvents(gSongHeader.remoteControl.get())[0];
    doc.inMin = -5;
    doc.portFilter = 0xCAFE0001;
    std::vector<UInt8> bytes;
    ASSERT_EQ(SaveSongToMemory(&bytes), noErr);
    // The record's first bytes as the file holds them: status, data, flags, the action and the
    // argument high byte first.
    EXPECT_TRUE(Contains(bytes, {0xB3, 0x07, 0x80, 0x80, 0x00, 19, 0x01, 0x23, 0x00, 0x00}));
    EXPECT_TRUE(Contains(bytes, {0xCA, 0xFE, 0x00, 0x01}));
    ResetSongForTest();
    ASSERT_EQ(ReadSongFromMemory(bytes.data(), static_cast<Size>(bytes.size())), noErr);
    ASSERT_EQ(RemoteEventCount(GetRemoteEventList(2)), 1u);
    const RemoteEvent& back = RemoteEvents(GetRemoteEventList(2))[0];
    EXPECT_EQ(back.status, 0xB3);
    EXPECT_EQ(back.action, kRemoteTempo);
    EXPECT_EQ(RemoteParameter(back), 0x0123);
    EXPECT_EQ(back.inMin, -5);
    EXPECT_EQ(back.inMax, 127);
    EXPECT_EQ(back.portFilter, 0xCAFE0001u);
    ASSERT_EQ(RemoteEventCount(GetRemoteEventList(3)), 1u);
    EXPECT_EQ(RemoteEvents(GetRemoteEventList(3))[0].action, kRemoteArpPattern);
    EXPECT_EQ(RemoteParameter(RemoteEvents(GetRemoteEventList(3))[0]), 5);
}
