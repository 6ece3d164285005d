// Remote event lists in preset files and song blocks: the stored byte layout, older record
// sizes, and what damaged or newer files do.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "midi/MidiDevices.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/remote/RemoteEvents.h"
#include "shell/remote/RemoteFiles.h"

namespace {

// Checks how remote event records go to and from stored bytes. Sample gives a record in which
// several fields have distinct bytes, and Bytes copies it out as it lies in memory; stored data is
// big-endian, so the tests compare fixed positions and then the round trip. Preset files carry a
// version and a length before the records, while song blocks are bare records whose layout follows
// from the song version passed in. The last test installs a block as the document's list and looks
// at the ports found by name.
RemoteEvent Sample()
{
    RemoteEvent e{};
    e.status = 0xB2;
    e.data1 = 7;
    e.data2 = kRemoteAny;
    e.flags = kRemoteMapOutput;
    e.action = 0x0102;
    e.argument = 0x11223344;
    e.inMin = -2;
    e.inMax = 100;
    e.outMin = 3;
    e.outMax = 0x01020304;
    e.portFilter = 0xA0B0C0D0;
    e.ownerKind = 9;
    e.mode = 17;
    e.rectHeight = 12;
    return e;
}

std::vector<UInt8> Bytes(const RemoteEvent& e)
{
    std::vector<UInt8> v(sizeof e);
    std::memcpy(v.data(), &e, sizeof e);
    return v;
}

}  // namespace

TEST(RemoteFiles, PresetFileIsBigEndianAndReadsBackByteForByte)
{
    const RemoteEvent e = Sample();
    const std::vector<UInt8> records = Bytes(e);
    const std::vector<UInt8> file = BuildRemoteEventFile(records.data(), records.size());
    // A 2-byte version, 0x0102 or 258, then a 4-byte length in bytes, then one record.
    ASSERT_EQ(file.size(), 2u + 4u + 128u);
    EXPECT_EQ(file[0], 0x01);
    EXPECT_EQ(file[1], 0x02);
    EXPECT_EQ((std::vector<UInt8>(file.begin() + 2, file.begin() + 6)), (std::vector<UInt8>{0, 0, 0, 128}));
    const UInt8* r = file.data() + 6;
    EXPECT_EQ(r[0], 0xB2);
    EXPECT_EQ(r[4], 0x01);  // action, high byte first
    EXPECT_EQ(r[5], 0x02);
    EXPECT_EQ((std::vector<UInt8>(r + 6, r + 10)), (std::vector<UInt8>{0x11, 0x22, 0x33, 0x44}));
    // inMin is -2, which is 0xFFFFFFFE in two's complement.
    EXPECT_EQ((std::vector<UInt8>(r + 24, r + 28)), (std::vector<UInt8>{0xFF, 0xFF, 0xFF, 0xFE}));
    EXPECT_EQ((std::vector<UInt8>(r + 44, r + 48)), (std::vector<UInt8>{0xA0, 0xB0, 0xC0, 0xD0}));
    EXPECT_EQ(r[99], 9);
    EXPECT_EQ(r[100], 17);
    std::vector<UInt8> back;
    // Starts true so that the parser has to clear it.
    bool ignored = true;
    ASSERT_EQ(ParseRemoteEventFile(file.data(), file.size(), &back, &ignored), noErr);
    EXPECT_FALSE(ignored);
    EXPECT_EQ(back, records);
}

TEST(RemoteFiles, OlderAndNewerVersions)
{
    // Version 256: 16-byte records, widened with zeros; its ranges come from the old bytes.
    std::vector<UInt8> file = {0x01, 0x00, 0, 0, 0, 16};
    const UInt8 old[16] = {0x90, 60, 0x80, 0, 0, 2, 0, 0, 0, 0, 5, 90, 10, 20, 0, 0};
    file.insert(file.end(), old, old + 16);
    std::vector<UInt8> records;
    bool ignored = false;
    ASSERT_EQ(ParseRemoteEventFile(file.data(), file.size(), &records, &ignored), noErr);
    ASSERT_EQ(records.size(), 128u);
    RemoteEvent e;
    std::memcpy(&e, records.data(), sizeof e);
    EXPECT_EQ(e.status, 0x90);
    EXPECT_EQ(e.action, kRemotePlayStop);
    // Bytes 10 to 13 of the old record, 5, 90, 10 and 20, become the input and output ranges.
    EXPECT_EQ(e.inMin, 5);
    EXPECT_EQ(e.inMax, 90);
    EXPECT_EQ(e.outMin, 10);
    EXPECT_EQ(e.outMax, 20);
    for (size_t i = 40; i < 128; ++i) ASSERT_EQ(records[i], 0) << i;
    // Version 259 is left alone: nothing read, no error.
    file[1] = 0x03;
    // records still holds the earlier result here, so an empty vector afterwards means the parser
    // cleared it.
    ASSERT_EQ(ParseRemoteEventFile(file.data(), file.size(), &records, &ignored), noErr);
    EXPECT_TRUE(ignored);
    EXPECT_TRUE(records.empty());
}

TEST(RemoteFiles, DamagedFilesAreRefused)
{
    // The last length would wrap in a 32-bit sum with the 6-byte header, 0xFFFFFFFF + 6 = 5, and
    // seem to fit, so the two must not be added that way.
    const std::vector<std::vector<UInt8>> damaged = {
        {},
        {0x01},
        {0x01, 0x02, 0, 0},
        {0x01, 0x02, 0, 0, 0, 129, 1, 2, 3},         // a blob past the end
        {0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0},  // a count no file holds
    };
    for (const auto& file : damaged) {
        // One byte to begin with, so the check below shows that a refused file empties the result.
        std::vector<UInt8> records{1};
        bool ignored = false;
        EXPECT_EQ(ParseRemoteEventFile(file.data(), file.size(), &records, &ignored), kRemoteFileDamagedErr) << file.size();
        EXPECT_TRUE(records.empty());
    }
}

TEST(RemoteFiles, SongBlocksOfOlderVersions)
{
    // Songs before 1392 kept 10-byte records, before 1409 16-byte ones; before 1600 the ranges
    // were bytes.
    const UInt8 ten[10] = {0xB0, 1, 0x80, 0x10, 0, 20, 0, 0, 0, 0};
    // 1391 is the last version with 10-byte records, and one of them widens to a full 128.
    std::vector<UInt8> r = ConvertRemoteBlock(ten, sizeof ten, 1391);
    ASSERT_EQ(r.size(), 128u);
    RemoteEvent e;
    std::memcpy(&e, r.data(), sizeof e);
    EXPECT_EQ(e.action, kRemoteController);
    EXPECT_EQ(e.flags, kRemoteRelative);
    // Relative with no old ranges: the defaults for a relative input, and a -1..1 step.
    EXPECT_EQ(e.inMin, -64);
    EXPECT_EQ(e.inMax, 63);
    const std::vector<UInt8> current = Bytes(Sample());
    std::vector<UInt8> stored = current;
    SwapRemoteEventBytes(stored.data(), stored.size());
    // At 1700 the layout is the current one, and the conversion only has to undo the byte order.
    EXPECT_EQ(ConvertRemoteBlock(stored.data(), stored.size(), 1700), current);
    // A partial record at the end is dropped.
    stored.resize(stored.size() + 5, 0xEE);
    // 133 bytes hold one whole record; the 5 left over are not padded out to a second.
    EXPECT_EQ(ConvertRemoteBlock(stored.data(), stored.size(), 1700), current);
}

TEST(RemoteFiles, LoadedInputEventsFindTheirInputByName)
{
    ResetMidiSetup();
    SetSlot(gMidiSetup.inputs[2], 0x1234, 1, 1, "Surface Port 1");
    RemoteEvent stale{};
    stale.status = 0x90;
    stale.portFilter = 0x9999;  // an identity from another machine
    stale.portName[0] = 14;
    std::memcpy(stale.portName + 1, "Surface Port 1", 14);
    RemoteEvent unknown = stale;
    // The tail of the longer name stays behind these 5 letters, so the name must be compared by
    // its length byte.
    unknown.portName[0] = 5;
    std::memcpy(unknown.portName + 1, "Other", 5);
    std::vector<UInt8> block = Bytes(stale);
    const std::vector<UInt8> second = Bytes(unknown);
    block.insert(block.end(), second.begin(), second.end());
    SwapRemoteEventBytes(block.data(), block.size());
    Handle h = NewHandle(static_cast<Size>(block.size()));
    std::memcpy(*h, block.data(), block.size());
    InstallDocumentRemoteBlock(h, 1700);
    ASSERT_EQ(RemoteEventCount(GetRemoteEventList(2)), 2u);
    // The name matches input 2, whose identity 0x1234 replaces the stale 0x9999.
    EXPECT_EQ(RemoteEvents(GetRemoteEventList(2))[0].portFilter, 0x1234u);
    EXPECT_EQ(RemoteEvents(GetRemoteEventList(2))[1].portFilter, 0x9999u) << "no input of that name: kept";
    // A null block removes the document's list, which also leaves none behind for other tests.
    InstallDocumentRemoteBlock(nullptr, 1700);
    EXPECT_EQ(GetRemoteEventList(2), nullptr);
}
