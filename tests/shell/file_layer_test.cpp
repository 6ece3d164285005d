/*
 * Runs the file layer against real files in the test home and checks the classic Mac error codes
 * it returns for platform failures. A test writes a file, turns its path into a file spec, opens
 * that for a handle and works through the handle until it is closed. Reads, writes and seeks share
 * the handle's position, while positioned reads bring their own offset. Byte counts go both ways:
 * the caller sets the wanted number and gets back the number moved, so the count must be set again
 * before each call.
 */
#include "shell/FileLayer.h"
#include "tests/shell/shell_test_util.h"
#include "tests/support/services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Also used for paths where nothing exists, so a spec from here says nothing about whether its
// file is there.
FSSpec SpecFor(const fs::path& p)
{
    FSSpec spec{};
    NativePathNameToFSSpec(p.c_str(), &spec, 0);
    return spec;
}

// The stream is a temporary that closes at the end of its statement, so the content is written out
// before the path is returned. Binary mode keeps the bytes and the size exact.
fs::path MakeFile(const std::string& name, const std::string& content)
{
    fs::path p = velto::test::TestHome() / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
}

// Some platform errors share a classic code, as 2 and 3 both give -43. The last three cases come
// out as the platform number plus 500: 183 gives 683, 1392 gives 1892 and 87 gives 587.
TEST(FileLayer, ErrorMapping)
{
    struct {
        UInt32 platform;
        OSErr code;
    } cases[] = {{0, noErr}, {2, -43}, {3, -43}, {5, -61}, {32, -61}, {39, -34}, {112, -34},
                 {183, 683}, {1392, 1892}, {87, 587}};
    for (auto c : cases)
        EXPECT_EQ(MapPlatformErrorToOSErr(c.platform), c.code) << c.platform;
    // The second function takes its input from the stored last error instead of an argument.
    SetLastPlatformError(1392);
    EXPECT_EQ(MapLastErrorToOSErr(), 1892);
}

TEST(FileLayer, OpenMissingFile)
{
    FSSpec spec = SpecFor(velto::test::TestHome() / "nothing");
    FileHandle h = nullptr;  // anything but the invalid handle
    EXPECT_EQ(OpenFileSpec(&spec, kFileReadPermission, &h), fnfErr);
    EXPECT_EQ(h, kInvalidFileHandle);
    EXPECT_FALSE(fs::exists(velto::test::TestHome() / "nothing"));  // never created
    // Here the parent folder is missing too, and the answer is the same as for a missing file.
    FSSpec nowhere = SpecFor(velto::test::TestHome() / "no" / "where");
    EXPECT_EQ(OpenFileSpec(&nowhere, kFileReadWritePermission, &h), fnfErr);
}

// Of 140 bytes the first read gets 100 and the second the remaining 40, still without an error.
// Only a read that wants bytes and gets none returns eofErr, so a caller must look at the count to
// notice a short read. Asking for 0 bytes at the end is no error.
TEST(FileLayer, ReadsToTheEndThenEof)
{
    FSSpec spec = SpecFor(MakeFile("data", std::string(140, 'd')));
    FileHandle h = kInvalidFileHandle;
    ASSERT_EQ(OpenFileSpec(&spec, kFileReadPermission, &h), noErr);
    std::vector<char> buf(200);
    SInt32 count = 100;
    EXPECT_EQ(ReadFileBytes(h, &count, buf.data()), noErr);
    EXPECT_EQ(count, 100);
    count = 100;
    EXPECT_EQ(ReadFileBytes(h, &count, buf.data()), noErr);
    EXPECT_EQ(count, 40);
    count = 100;
    EXPECT_EQ(ReadFileBytes(h, &count, buf.data()), eofErr);
    EXPECT_EQ(count, 0);
    count = 0;
    EXPECT_EQ(ReadFileBytes(h, &count, buf.data()), noErr);
    EXPECT_EQ(CloseFileHandle(h), noErr);
}

TEST(FileLayer, ReadErrorsKeepTheirOwnCode)
{
    // A handle opened for writing only cannot be read: that is not an end of file.
    FSSpec spec = SpecFor(MakeFile("wo", "abc"));
    FileHandle h = kInvalidFileHandle;
    ASSERT_EQ(OpenFileSpec(&spec, kFileWritePermission, &h), noErr);
    char buf[8];
    SInt32 count = 8;
    OSErr err = ReadFileBytes(h, &count, buf);
    EXPECT_NE(err, eofErr);
    EXPECT_EQ(err, MapPlatformErrorToOSErr(kPlatformInvalidHandle));
    // A failed read sets the count to 0, so the 8 asked for cannot be mistaken for bytes received.
    EXPECT_EQ(count, 0);
    CloseFileHandle(h);
    count = 8;
    // 506 is 500 plus the Win32 invalid handle error, 6.
    EXPECT_EQ(ReadFileBytes(h, &count, buf), 506);  // a closed handle
    // A folder cannot be read either.
    fs::create_directories(velto::test::TestHome() / "folder");
    FSSpec folder = SpecFor(velto::test::TestHome() / "folder");
    EXPECT_EQ(OpenFileSpec(&folder, kFileReadPermission, &h), wrPermErr);
}

// The file has 20 bytes. Ten back from the end is 10, four back from there is 6, and the 32-bit
// and 64-bit calls move the same position.
TEST(FileLayer, PositionsSizesAndTruncation)
{
    FSSpec spec = SpecFor(MakeFile("pos", "0123456789abcdefghij"));
    FileHandle h = kInvalidFileHandle;
    ASSERT_EQ(OpenFileSpec(&spec, kFileReadWritePermission, &h), noErr);
    EXPECT_EQ(SetFilePos64(h, kFromEnd, -10), noErr);
    SInt64 pos = 0;
    EXPECT_EQ(GetFilePos64(h, &pos), noErr);
    EXPECT_EQ(pos, 10);
    EXPECT_EQ(SetFilePos64(h, kFromCurrent, 0), noErr);
    EXPECT_EQ(SetFilePos(h, kFromCurrent, -4), noErr);
    SInt32 pos32 = 0;
    EXPECT_EQ(GetFilePos(h, &pos32), noErr);
    EXPECT_EQ(pos32, 6);
    EXPECT_EQ(SetFilePos(h, 7, 2), noErr);  // an unknown mode counts from the start
    char c = 0;
    SInt32 count = 1;
    EXPECT_EQ(ReadFileBytes(h, &count, &c), noErr);
    EXPECT_EQ(c, '2');
    // 631 is 500 plus the Win32 negative seek error, 131.
    EXPECT_EQ(SetFilePos64(h, kFromStart, -1), 631);  // a negative seek

    SInt32 written = 3;
    // Moves to the end at 20, so the three bytes written extend the file to 23 and overwrite
    // nothing.
    EXPECT_EQ(SetFilePos64(h, kFromEnd, 0), noErr);
    EXPECT_EQ(WriteFileBytes(h, &written, "XYZ"), noErr);
    EXPECT_EQ(written, 3);
    SInt64 size = 0;
    EXPECT_EQ(GetFileEOF64(h, &size), noErr);
    EXPECT_EQ(size, 23);
    EXPECT_EQ(SetFileEOF64(h, 5), noErr);
    SInt32 size32 = 0;
    EXPECT_EQ(GetFileEOF(h, &size32), noErr);
    EXPECT_EQ(size32, 5);
    // The position stood at 23 after the write. Cutting the file to 5 brings it to the new end, so
    // it does not stay beyond the data.
    EXPECT_EQ(GetFilePos64(h, &pos), noErr);
    EXPECT_EQ(pos, 5);
    EXPECT_EQ(SetFileEOF64(h, 8), noErr);  // grows with zeros
    EXPECT_EQ(GetFileEOF64(h, &size), noErr);
    EXPECT_EQ(size, 8);
    CloseFileHandle(h);
}

// Any number of readers may hold a file together, but a writer is refused while they do, and a
// reader is refused while a writer holds it. A refused open also sets the handle to the invalid
// value.
TEST(FileLayer, SharingFollowsThePermissions)
{
    FSSpec spec = SpecFor(MakeFile("shared", "x"));
    FileHandle r1, r2, w;
    ASSERT_EQ(OpenFileSpec(&spec, kFileReadPermission, &r1), noErr);
    ASSERT_EQ(OpenFileSpec(&spec, kFileReadPermission, &r2), noErr);  // readers share
    EXPECT_EQ(OpenFileSpec(&spec, kFileWritePermission, &w), wrPermErr);
    EXPECT_EQ(w, kInvalidFileHandle);
    // Both readers must be closed first, or the child's open for writing would be refused as well.
    CloseFileHandle(r1);
    CloseFileHandle(r2);

    // A writer in another process keeps everyone out.
    velto::test::HeldInChild child([&] {
        // Left open on purpose: the child has to keep holding the file until End, or the two opens
        // below would succeed.
        FileHandle held;
        return OpenFileSpec(&spec, kFileReadWritePermission, &held) == noErr;
    });
    ASSERT_TRUE(child.succeeded());
    EXPECT_EQ(OpenFileSpec(&spec, kFileWritePermission, &w), wrPermErr);
    EXPECT_EQ(OpenFileSpec(&spec, kFileReadPermission, &w), wrPermErr);
    child.End();
    EXPECT_EQ(OpenFileSpec(&spec, kFileWritePermission, &w), noErr);
    CloseFileHandle(w);
}

// Renaming onto an existing file fails with 683, which is 500 plus the Win32 "already exists"
// error, 183, and leaves both files in place. The spec still names the old file, so it can be used
// again for the second try.
TEST(FileLayer, RenameNeverReplaces)
{
    fs::path a = MakeFile("a", "A");
    fs::path b = MakeFile("b", "B");
    // The resource fork lives in a companion file with ".#res" added to the name. It is made by
    // hand here to see that it moves too.
    std::ofstream(a.string() + ".#res") << "fork";
    FSSpec spec = SpecFor(a);
    EXPECT_EQ(RenameFileSpec(&spec, PStr(b.string())), 683);
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
    fs::path c = velto::test::TestHome() / "c";
    EXPECT_EQ(RenameFileSpec(&spec, PStr(c.string())), noErr);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(c));
    EXPECT_TRUE(fs::exists(c.string() + ".#res"));  // the fork goes along
    EXPECT_FALSE(fs::exists(a.string() + ".#res"));
    FSSpec gone = SpecFor(a);
    EXPECT_EQ(RenameFileSpec(&gone, PStr(c.string() + "2")), fnfErr);
}

// Four threads read through one handle at once. Each read brings its own offset, so none depends
// on a shared position that another thread could move between a seek and a read.
TEST(FileLayer, PositionedReadsFromManyThreads)
{
    std::string content;
    for (int i = 0; i < 4096; ++i)
        content += static_cast<char>(i % 251);
    FSSpec spec = SpecFor(MakeFile("big", content));
    FileHandle h;
    ASSERT_EQ(OpenFileSpec(&spec, kFileReadPermission, &h), noErr);
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // Offsets stay below 4000, so the last byte wanted is at most 4014 of 4096 and a
                // full 16 bytes can be expected.
                SInt64 offset = (t * 997 + i * 13) % 4000;
                char buf[16];
                SInt32 count = 16;
                if (ReadFileBytesAt(h, offset, &count, buf) != noErr || count != 16 ||
                    std::string(buf, 16) != content.substr(static_cast<size_t>(offset), 16))
                    ++bad;
            }
        });
    // The threads use the handle, the content and the counter by reference, so all must finish
    // before the result is read and the handle closed.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    SInt32 count = 16;
    char buf[16];
    EXPECT_EQ(ReadFileBytesAt(h, -5, &count, buf), 631);
    EXPECT_EQ(count, 0);
    CloseFileHandle(h);
}

}  // namespace
