// Byte order of the song file's records.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "songdb/ByteOrder.h"
#include "songdb/SongModel.h"

namespace {

// A fixed seed gives the same bytes on every run, so a failure can be repeated. Each byte is the
// low eight bits of one draw.
std::vector<UInt8> Random(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<UInt8> v(n);
    for (auto& b : v) b = static_cast<UInt8>(rng());
    return v;
}

}  // namespace

TEST(ByteOrder, ConvertingTwiceGivesTheRecordBack)
{
    // Records whose conversion is its own inverse, apart from the bytes the format drops.
    std::vector<UInt8> section = Random(404, 1);
    std::vector<UInt8> copy = section;
    ConvertSectionHeader(reinterpret_cast<SectionHeader*>(copy.data()));
    ConvertSectionHeader(reinterpret_cast<SectionHeader*>(copy.data()));
    // The dropped bytes are the upper half of the little-endian word at +2, which covers bytes 2
    // to 5. They are cleared in the expected data, since the random values there can't come back.
    section[4] = section[5] = 0;  // +2 is stored as a 16-bit value in a 32-bit word
    EXPECT_EQ(copy, section);

    std::vector<UInt8> track = Random(384, 2);
    copy = track;
    ConvertTrackRecord(reinterpret_cast<TrackRecord*>(copy.data()));
    // A conversion that did nothing would also pass the round trip, so one pass must be seen to
    // change the record.
    EXPECT_NE(copy, track);
    ConvertTrackRecord(reinterpret_cast<TrackRecord*>(copy.data()));
    EXPECT_EQ(copy, track);

    std::vector<UInt8> mixer = Random(256, 3);
    copy = mixer;
    ConvertMixerChannel(copy.data());
    ConvertMixerChannel(copy.data());
    // These two bytes don't survive the conversion either and are expected to come back as zero.
    mixer[164] = mixer[165] = 0;
    EXPECT_EQ(copy, mixer);

    // The unary plus turns each lambda into a plain function pointer. Without it every lambda has
    // a type of its own and the braced list could not be deduced.
    for (auto convert : {+[](std::vector<UInt8>& v) { ConvertAutomationPoints(v.data(), static_cast<Size>(v.size())); },
                         +[](std::vector<UInt8>& v) { ConvertAudioFileTable(v.data(), static_cast<Size>(v.size())); },
                         +[](std::vector<UInt8>& v) { ConvertLaneRows(v.data(), static_cast<Size>(v.size())); },
                         +[](std::vector<UInt8>& v) { ConvertWindowLayout(v.data(), static_cast<Size>(v.size())); },
                         +[](std::vector<UInt8>& v) { ConvertChannelAudioState(v.data(), 158, 1); },
                         +[](std::vector<UInt8>& v) { ConvertPortTable(v.data(), static_cast<Size>(v.size()), 12); }}) {
        // The seed is the same on each pass, so every converter starts from identical bytes.
        std::vector<UInt8> block = Random(768, 4);
        copy = block;
        convert(copy);
        EXPECT_NE(copy, block);
        convert(copy);
        EXPECT_EQ(copy, block);
    }

    // Regions: the float at +68 is rewritten from the integer at +64 by every conversion.
    std::vector<UInt8> regions = Random(512, 5);
    copy = regions;
    ConvertRegionList(copy.data(), 512);
    ConvertRegionList(copy.data(), 512);
    // The 512 bytes are two records of 256. Random bytes at +68 can't survive, so the recomputed
    // float is copied into the expected data at 68 and 324, and the comparison covers everything
    // else.
    for (size_t r = 0; r < 512; r += 256) std::memcpy(regions.data() + r + 68, copy.data() + r + 68, 4);
    EXPECT_EQ(copy, regions);
}

TEST(ByteOrder, HeaderFloatGoesThroughAnInteger)
{
    // Starts from zeros, so the fields that aren't set have known values.
    SongHeader h{};
    h.stepLength = 384.0f;
    h.ppq = 384;
    h.version = 1872;
    ConvertSongHeader(&h);
    const auto* p = reinterpret_cast<const UInt8*>(&h);
    EXPECT_EQ(GetBE32(p + 8), 384u);
    EXPECT_EQ(GetBE16(p + 2), 1872);
    // 384 is 0x00000180. Its bytes reversed make 0x80010000, or 2147549184, and that number is
    // then stored as a float, 0x4F000100, whose little-endian bytes are these four. Swapping the
    // float's own bytes would give a different result.
    const UInt8 expected[4] = {0x00, 0x01, 0x00, 0x4F};  // 2147549184.0 in host order
    EXPECT_EQ(std::memcmp(p + 144, expected, 4), 0);
    ConvertSongHeader(&h);
    EXPECT_EQ(float(h.stepLength), 384.0f);
}

TEST(ByteOrder, EventLists)
{
    // The end marker alone converts to itself.
    std::vector<UInt8> end(14, 0);
    EXPECT_EQ(ConvertEventList(end.data(), 14, Direction::ToFile, 0), noErr);
    EXPECT_EQ(end, std::vector<UInt8>(14, 0));

    // A note, a SysEx of odd length (7 bytes: the trailing size word sits at 30 + 8) and the end.
    std::vector<UInt8> list(14 + 46 + 14, 0);
    // The SysEx event takes 46 bytes: 30 before the rounded data, 7 data bytes rounded up to 8,
    // and 8 more that begin with a second copy of the size. That copy is at 30 + 8 = 38 from the
    // event's start.
    const UInt32 tick = 0x01020304, size = 46, n = 7;
    std::memcpy(list.data(), &tick, 4);
    list[5] = 0x91;
    // The bytes 0x34, 0x12 are 0x1234 in little-endian order, at +12 of the first 14-byte event.
    list[12] = 0x34;
    list[13] = 0x12;
    std::memcpy(list.data() + 14, &tick, 4);
    // The second event starts at 14, so this is its byte at +5, the same place that holds 0x91 in
    // the note.
    list[19] = 0x40;
    std::memcpy(list.data() + 20, &size, 4);
    std::memcpy(list.data() + 24, &n, 4);
    std::memcpy(list.data() + 14 + 38, &size, 4);
    const std::vector<UInt8> host = list;
    // The size that leads to the next event can be read only in host order: before the swap on the
    // way to the file, after it on the way back. The direction therefore has to be passed in.
    ASSERT_EQ(ConvertEventList(list.data(), static_cast<Size>(list.size()), Direction::ToFile, 0), noErr);
    EXPECT_EQ(GetBE32(list.data()), tick);
    EXPECT_EQ(GetBE16(list.data() + 12), 0x1234);
    EXPECT_EQ(GetBE32(list.data() + 20), size);
    EXPECT_EQ(GetBE32(list.data() + 24), n);
    EXPECT_EQ(GetBE32(list.data() + 14 + 38), size);
    ASSERT_EQ(ConvertEventList(list.data(), static_cast<Size>(list.size()), Direction::FromFile, 0), noErr);
    EXPECT_EQ(list, host);

    // A SysEx whose size runs past the list is refused.
    std::vector<UInt8> bad = host;
    // The whole list is 74 bytes, so an event of 4000 must be refused rather than followed past
    // the end.
    const UInt32 huge = 4000;
    std::memcpy(bad.data() + 20, &huge, 4);
    EXPECT_NE(ConvertEventList(bad.data(), static_cast<Size>(bad.size()), Direction::ToFile, 0), noErr);
}

TEST(ByteOrder, CountWordListsNeedTwoBytes)
{
    UInt8 one[1] = {7};
    // One byte can't hold the count word. The call reports an error and must leave the byte as it
    // was.
    EXPECT_EQ(ConvertCountWord(one, 1), -4940);
    EXPECT_EQ(one[0], 7);
    UInt8 two[2] = {1, 2};
    EXPECT_EQ(ConvertCountWord(two, 2), noErr);
    EXPECT_EQ(two[0], 2);
}

TEST(ByteOrder, ConductorKeysKeepTheirTwoBytes)
{
    ConductorEntry e[2]{};
    e[0].type = kConductorKey;
    e[0].tick = 100;
    e[0].value = 0x0203;
    e[1].type = kConductorTempo;
    e[1].value = 1200;
    ConvertConductorList(e, sizeof e);
    // An entry takes 10 bytes, with the tick at +2 and the value at +6. The second entry's value
    // is therefore at 16.
    const auto* p = reinterpret_cast<const UInt8*>(e);
    EXPECT_EQ(GetBE32(p + 2), 100u);
    // The key's value is two separate bytes, not a number, so 0x0203 keeps its low byte 0x03
    // first. The tempo's value is a number and is swapped.
    EXPECT_EQ(p[6], 0x03);  // unchanged
    EXPECT_EQ(GetBE16(p + 16), 1200);
}

TEST(ByteOrder, LoopBlockCountIsCheckedAgainstTheBlock)
{
    // A 16-byte header with the count at +8, then room for one loop of 48 bytes.
    std::vector<UInt8> loops(16 + 48, 0);
    const UInt32 count = 1;
    std::memcpy(loops.data() + 8, &count, 4);
    EXPECT_EQ(ConvertLoopBlock(loops.data(), 64, Direction::ToFile), noErr);
    EXPECT_EQ(ConvertLoopBlock(loops.data(), 64, Direction::FromFile), noErr);
    // Two loops would need 16 + 2 * 48 = 112 bytes, but the block has 64. The round trip above
    // left it in host order, so the new count can be written directly.
    const UInt32 many = 2;
    std::memcpy(loops.data() + 8, &many, 4);
    EXPECT_NE(ConvertLoopBlock(loops.data(), 64, Direction::ToFile), noErr);
}

TEST(ByteOrder, ArpeggiatorRecordsByVersion)
{
    // Version 12, two items: the record word, each item's word and step fields swap.
    std::vector<UInt8> record = Random(2 * 1088 + 200, 6);
    const UInt16 version = 12;
    const UInt32 count = 2;
    // The count sits at offset 2, which is not aligned for a 32-bit value, so it is copied in
    // bytewise.
    std::memcpy(record.data(), &version, 2);
    std::memcpy(record.data() + 2, &count, 4);
    const std::vector<UInt8> host = record;
    ASSERT_EQ(ConvertArpeggiatorRecord(record.data(), static_cast<Size>(record.size()), Direction::ToFile), noErr);
    EXPECT_EQ(GetBE16(record.data()), 12);
    EXPECT_EQ(GetBE32(record.data() + 2), 2u);
    // Looks into the second item, 1088 bytes after the first, so a converter that stopped after
    // one item would fail.
    EXPECT_EQ(record[1088 + 84], host[1088 + 85]);
    // Steps are 32 bytes apart, and index 31 is the furthest one checked: 1088 + 148 + 992 + 8 =
    // 2236.
    EXPECT_EQ(record[1088 + 148 + 31 * 32 + 8], host[1088 + 148 + 31 * 32 + 9]);
    ASSERT_EQ(ConvertArpeggiatorRecord(record.data(), static_cast<Size>(record.size()), Direction::FromFile), noErr);
    EXPECT_EQ(record, host);
    // A count past the record is refused and changes nothing.
    const UInt32 many = 3;
    // Three items of 1088 bytes need 3264, more than the 2376 in the record.
    std::memcpy(record.data() + 2, &many, 4);
    const std::vector<UInt8> before = record;
    EXPECT_NE(ConvertArpeggiatorRecord(record.data(), static_cast<Size>(record.size()), Direction::ToFile), noErr);
    // The count must be checked before anything is swapped, or a refused record would be left half
    // converted.
    EXPECT_EQ(record, before);
}
