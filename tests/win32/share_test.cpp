// Share modes of CreateFileA within the process and between processes, and a refused open that
// leaves the file alone.

#include "platform/win32/Windows.h"
#include "tests/support/services.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Opens one file twice with differing access and share modes and checks which second opens
// CreateFileA refuses, and with what error. The first test runs a table of pairs inside this
// process, the second has a child process hold the file, and the third checks that a refused open
// which would empty the file changes nothing. The tests write their own file under TestHome
// beforehand, because OPEN_EXISTING needs one to be there. Contents reads through the standard
// library, so what it returns does not depend on the CreateFileA under test.
std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FileShare, SecondOpenMustFitTheFirstsShareModeBothWays)
{
    std::string path = (velto::test::TestHome() / "shared.bin").string();
    std::ofstream(path) << "keep";
    constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = R | W, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool allowed;
    };
    // Two opens fit when the access of each lies within the share mode of the other. {W, SR, R,
    // SR} is refused because the second open does not share the writing the first already has, and
    // adding SW to it makes the pair fit. A first open with access 0 blocks nothing, even with
    // share mode 0.
    for (Case c : {Case{R, SR, R, SR, true}, Case{R, SR, W, SR | SW, false}, Case{R, SR | SW, W, SR, true},
                   Case{R, SR | SW, RW, SR | SW, true}, Case{W, SR, R, SR, false}, Case{W, SR, R, SR | SW, true},
                   Case{R, 0, R, SR, false}, Case{RW, SR | SW, R, SR, false}, Case{0, 0, R, 0, true}}) {
        HANDLE a = CreateFileA(path.c_str(), c.firstAccess, c.firstShare, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        // Cleared so that the sharing violation checked below must come from the second open.
        SetLastError(0);
        HANDLE b = CreateFileA(path.c_str(), c.secondAccess, c.secondShare, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.allowed)
            << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess << "/" << c.secondShare;
        if (b != INVALID_HANDLE_VALUE)
            CloseHandle(b);
        else
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        // Has to be closed before the next round, or its share mode would also be held against the
        // next case's first open.
        CloseHandle(a);
    }
    // Once the first handle is closed the file opens again.
    HANDLE a = CreateFileA(path.c_str(), R, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    CloseHandle(a);
    // Asks for both accesses and shares nothing, so a reading or writing handle still open would
    // make it fail.
    HANDLE b = CreateFileA(path.c_str(), RW, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(b, INVALID_HANDLE_VALUE);
    CloseHandle(b);
}

TEST(FileShare, AWriterInAnotherProcessKeepsOutThoseThatDoNotShareWriting)
{
    std::string path = (velto::test::TestHome() / "held.bin").string();
    std::ofstream(path) << "held";
    // The handle is left open in the callback on purpose: the file has to stay held while the
    // parent tries its own opens.
    velto::test::HeldInChild child([&] {
        return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr) != INVALID_HANDLE_VALUE;
    });
    ASSERT_TRUE(child.succeeded());
    // The child shares reading, so the refusal comes from the other direction: this reader does
    // not share the writing the child has.
    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    // A reader that shares writing is not refused.
    HANDLE tolerant =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(tolerant, INVALID_HANDLE_VALUE);
    CloseHandle(tolerant);
    child.End();
    // Shares nothing, so it succeeds only if the child's hold on the file ended with End.
    HANDLE after = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(after, INVALID_HANDLE_VALUE);
    CloseHandle(after);
}

TEST(FileShare, RefusedTruncatingOpenLeavesTheContents)
{
    std::string path = (velto::test::TestHome() / "song.bin").string();
    std::ofstream(path) << "precious data";
    HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // Both dispositions empty an existing file, so the share check has to come before the
    // truncation. The reader shares just reading, which rules out GENERIC_WRITE.
    for (DWORD disposition : {CREATE_ALWAYS, TRUNCATE_EXISTING}) {
        EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(Contents(path), "precious data");
    }
    CloseHandle(reader);
    // The same request with the reader gone does empty the file, which shows that it was the
    // refusal that kept the contents above.
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    CloseHandle(writer);
    EXPECT_EQ(Contents(path), "");
}

}  // namespace
