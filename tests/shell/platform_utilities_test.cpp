// Platform utilities: the data folder, date texts, path names, the processor count, cursors and
// the window helpers.

#include "shell/PlatformUtilities.h"

#include "platform/toolbox/MacFiles.h"
#include "platform/win32/Raster.h"
#include "platform/win32/WinBackend.h"
#include "shell/AppGlobals.h"
#include "shell/Startup.h"
#include "tests/support/services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Joins the two halves of a FILETIME into one count of 100 ns units. Such counts exceed the 53
// bits a double holds exactly, but whole minutes are multiples of 600,000,000, which is divisible
// by 512, so these dates lose nothing.
double FileTimeOf(int year, int month, int day, int hour, int minute)
{
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    FILETIME ft;
    SystemTimeToFileTime(&st, &ft);
    return static_cast<double>((static_cast<UInt64>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

// Puts the whole path in the name field as a Pascal string, cut at 255 bytes because the length
// must fit in one byte; the other fields stay zero.
FSSpec SpecOfPath(const std::string& path)
{
    FSSpec spec{};
    spec.name[0] = static_cast<UInt8>(std::min<size_t>(path.size(), 255));
    std::memcpy(spec.name + 1, path.data(), spec.name[0]);
    return spec;
}

std::string Text(const unsigned char* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

class PlatformUtilities : public testing::Test {
protected:
    void SetUp() override
    {
        // Dates turned into local time would shift with the machine's zone, and a late or early
        // hour could change the day. tzset makes the C library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

}  // namespace

TEST_F(PlatformUtilities, DatesFollowTheColumnWidth)
{
    const double t = FileTimeOf(2024, 3, 5, 14, 7);  // a Tuesday
    // The switch to the long form lies between 128 and 129. The short form leaves the day
    // unpadded, the long one pads it to two digits.
    struct Case {
        int width;
        const char* text;
    } const cases[] = {
        {70, "3/5/2024"}, {76, "3/5/2024"}, {77, "3/5/2024"}, {128, "3/5/2024"},
        {129, "Tue, March 05 2024"}, {300, "Tue, March 05 2024"},
    };
    for (const Case& c : cases) EXPECT_STREQ(FormatDateForWidth(t, c.width), c.text) << c.width;
    // A zero time means no date, so even a column wide enough for the long form stays empty.
    EXPECT_STREQ(FormatDateForWidth(0, 200), "");
}

TEST_F(PlatformUtilities, FileTimesInEveryStyle)
{
    const double t = FileTimeOf(2023, 11, 20, 9, 5);  // a Monday
    // The low half comes first in a FILETIME: the narrowing cast keeps the lower 32 bits and the
    // shift brings down the upper ones.
    FILETIME ft{static_cast<DWORD>(static_cast<UInt64>(t)), static_cast<DWORD>(static_cast<UInt64>(t) >> 32)};
    char out[128];
    // The flag adds the weekday and the time to style 0; the hour is not padded, so five past nine
    // reads 9:05.
    FormatFileTime(&ft, out, sizeof out, true, 0);
    EXPECT_STREQ(out, "Monday 11/20/2023 9:05");
    FormatFileTime(&ft, out, sizeof out, false, 0);
    EXPECT_STREQ(out, "11/20/2023");
    FormatFileTime(&ft, out, sizeof out, false, 1);
    EXPECT_STREQ(out, "November 20, 2023");
    FormatFileTime(&ft, out, sizeof out, false, 2);
    EXPECT_STREQ(out, "Monday, November 20, 2023");
    FILETIME zero{0, 0};
    FormatFileTime(&zero, out, sizeof out, true, 0);
    EXPECT_STREQ(out, "");
    // Now, as a file time: after 2020 and not in the future.
    EXPECT_GT(GetNowAsFileTimeDouble(), FileTimeOf(2020, 1, 1, 0, 0));
}

TEST_F(PlatformUtilities, PathNames)
{
    // The folder's own name contains a dot and a space, so a search for the extension or the name
    // must not stop inside the folder part.
    const fs::path dir = velto::test::TestHome() / "My Songs.old";
    fs::create_directories(dir);
    std::ofstream(dir / "Demo Song.bysq") << "x";
    FSSpec spec = SpecOfPath((dir / "Demo Song.bysq").string());
    Str255 name;
    GetSpecFileName(&spec, name, 255, false);
    EXPECT_EQ(Text(name), "Demo Song.bysq");
    GetSpecFileName(&spec, name, 255, true);
    EXPECT_EQ(Text(name), "Demo Song");
    // The limit counts characters of the result: "Demo Song" is cut to its first four.
    GetSpecFileName(&spec, name, 4, true);
    EXPECT_EQ(Text(name), "Demo");
    // An extension longer than four characters stays.
    std::ofstream(dir / "notes.longer") << "x";
    spec = SpecOfPath((dir / "notes.longer").string());
    GetSpecFileName(&spec, name, 255, true);
    EXPECT_EQ(Text(name), "notes.longer");

    char path[32];
    std::strcpy(path, "/a/b/leaf/");
    // A trailing separator does not make an empty last component. A text with no separator gives
    // null instead of the text itself, so a caller has to test the result.
    EXPECT_STREQ(LastPathComponent(path), "leaf");
    std::strcpy(path, "noseparator");
    EXPECT_EQ(LastPathComponent(path), nullptr);

    // A path the system cannot lengthen keeps its stored form.
    FSSpec stored = SpecOfPath("/short/stored/name");
    char out[260];
    GetSpecLongPathName(&stored, out);
    EXPECT_STREQ(out, "/short/stored/name");
}

TEST_F(PlatformUtilities, TheDataFolderBelongsToTheUser)
{
    char path[260];
    ASSERT_EQ(MakeAppDataPath(path, 0x23, "MSTYLES"), noErr);
    const std::string folder = AppDataFolder();
    ASSERT_FALSE(folder.empty());
    // The name is joined on with nothing between, so the folder text must already end in its
    // separator.
    EXPECT_EQ(std::string(path), folder + "MSTYLES");
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits. Exact equality means the owner has full access and group
    // and others have none.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    // Every folder id gives the same per-user folder; a name that starts with a separator keeps it.
    char other[260];
    ASSERT_EQ(MakeAppDataPath(other, 0x2E, "/MSTYLES"), noErr);
    EXPECT_STREQ(other, path);
    FSSpec spec{};
    ASSERT_EQ(MakeAppDataSpec(&spec, "Prefs", 0x23), noErr);
    EXPECT_EQ(Text(spec.name), folder + "Prefs");
}

TEST_F(PlatformUtilities, ProcessorsAndBits)
{
    EXPECT_GE(CountLogicalProcessors(), 1);
    EXPECT_EQ(CountBits32(0), 0);
    EXPECT_EQ(CountBits32(0xFFFFFFFFu), 32);
    // Sets only the two end bits, so a count that missed the sign bit would give 1.
    EXPECT_EQ(CountBits32(0x80000001u), 2);
}

TEST_F(PlatformUtilities, CursorsAndBeeps)
{
    velto::win32::UseHeadlessDisplay();
    for (SInt16 id : {0, 4, 6, 7, 9, 10, 13, 1256, 1264}) EXPECT_EQ(SetCursorById(id), noErr) << id;
    // The program's cursors, whose pictures are not drawn, show as system cursors; a system
    // cursor number shows that cursor.
    const struct {
        SInt16 id;
        // The system cursor number expected on the display. Several program ids share one: 502, 5
        // and 1053 all show 32515.
        ULONG_PTR shown;
    } cursors[] = {{502, 32515}, {5, 32515}, {1053, 32515}, {503, 32644}, {506, 32644}, {17, 32644},
                   {507, 32644}, {505, 32645}, {509, 32646}, {510, 32649}, {32645, 32645}};
    for (const auto& c : cursors) {
        EXPECT_EQ(SetCursorById(c.id), noErr) << c.id;
        EXPECT_EQ(velto::win32::StandardCursorId(GetCursor()), c.shown) << c.id;
        // The id asked for is remembered, not its substitute: after 503 this is 503 although 32644
        // is showing.
        EXPECT_EQ(CurrentCursorId(), c.id);
    }
    // An unknown id reports an error and still changes the cursor: the loop left 32645 showing,
    // and now it is 32512.
    EXPECT_EQ(SetCursorById(777), 213);
    EXPECT_EQ(velto::win32::StandardCursorId(GetCursor()), 32512u);
    // Compared as a difference, because earlier beeps in the same process may already have been
    // counted.
    const int beeps = velto::win32::BeepCount();
    SoundBeep(3);
    EXPECT_EQ(velto::win32::BeepCount(), beeps + 1);
    // The argument is scaled by 16: 3 becomes 48.
    EXPECT_EQ(velto::win32::LastBeepDuration(), 48u);
    EXPECT_EQ(UnsupportedOperation(), -4);
    Str255 text = {5, 'a', 'b', 'C', '1', 'z'};
    UpperCasePString(text);
    EXPECT_EQ(Text(text), "ABC1Z");
}

TEST_F(PlatformUtilities, WindowsArePlacedAndSized)
{
    velto::win32::UseHeadlessDisplay();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "UTILFRAME";
    RegisterClassA(&wc);
    HWND frame = CreateWindowExA(0, "UTILFRAME", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 600, 400,
                                 nullptr, nullptr, nullptr, nullptr);
    HWND box = CreateWindowExA(0, "UTILFRAME", "Box", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 200, 100, frame,
                               nullptr, nullptr, nullptr);
    ASSERT_TRUE(frame && box);
    SetWindowClientSize(box, 240, 90);
    RECT c;
    // A client rectangle starts at 0,0, so right and bottom are its width and height. The window
    // itself is larger by its caption and borders.
    GetClientRect(box, &c);
    EXPECT_EQ(c.right, 240);
    EXPECT_EQ(c.bottom, 90);
    PositionWindowOver(box, frame, true);
    RECT f, b;
    GetWindowRect(frame, &f);
    GetWindowRect(box, &b);
    // Halving an odd sum drops half a pixel, so the centres may differ by one.
    EXPECT_NEAR((b.left + b.right) / 2, (f.left + f.right) / 2, 1);
    EXPECT_NEAR((b.top + b.bottom) / 2, (f.top + f.bottom) / 2, 1);
    // Without centring, the box's bottom edge lines up with the frame's.
    PositionWindowOver(box, frame, false);
    GetWindowRect(box, &b);
    EXPECT_EQ(b.bottom, f.bottom);
    // The frame owns the box and would destroy it along with itself, leaving this handle stale, so
    // the box goes first.
    DestroyWindow(box);
    DestroyWindow(frame);
}
