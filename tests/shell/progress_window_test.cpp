// The progress window: opening over the program's windows, reports, the times, work of unknown
// length, Stop, and closing.

#include "shell/ProgressWindow.h"

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "platform/win32/WinBackend.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/ErrorReporter.h"
#include "shell/ModifierKeys.h"
#include "shell/WindowKinds.h"
#include "tests/shell/shell_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Needs an open progress window, because GetProgressWindow() is dereferenced without a check. The
// buffer starts empty, so an item without text reads as "".
std::string ItemText(int item)
{
    char t[256] = "";
    GetDlgItemTextA(GetProgressWindow()->window, item, t, sizeof t);
    return t;
}

// IsWindowVisible also looks at the parent, so an item counts as shown only while the progress
// window itself is visible.
bool ItemShown(int item) { return IsWindowVisible(GetDlgItem(GetProgressWindow()->window, item)) != 0; }

// The position is in units of the bar, 0 to kProgressBarRange, not in the work units passed to
// BeginProgress.
int BarPosition() { return static_cast<int>(SendMessageA(GetDlgItem(GetProgressWindow()->window, kProgressBarItem), PBM_GETPOS, 0, 0)); }

// The program's fork (for dialog 150 and its messages) and a frame window.
class Progress : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        fork = OpenProgramForkCopy();
        ASSERT_NE(fork, kResFileNotOpened);
        // Dialog 150 and its messages are read from the fork, so it is made the current resource
        // file before a test opens the window.
        UseResFile(fork);
        InstallDialogTemplateLoader();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "PROGRESSFRAME";
        RegisterClassA(&wc);
        gMainWindow = CreateWindowExA(0, "PROGRESSFRAME", "Velto", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600,
                                      nullptr, nullptr, nullptr, nullptr);
        // BeginProgress disables the frame in state 0 and leaves it alone in state 1, so each test
        // starts from 0.
        gModalDialogState = 0;
    }
    void TearDown() override
    {
        // Comes before the frame is destroyed, since closing enables the frame again. It does
        // nothing when the test has already closed the window.
        CloseProgressWindow();
        DestroyWindow(gMainWindow);
        gMainWindow = nullptr;
        CloseResFile(fork);
    }
    ResFileRefNum fork = kResFileNotOpened;
};

}  // namespace

TEST_F(Progress, AReportBeforeAnyWindowDoesNothing)
{
    // Without a window a report gives 0, the same result as "carry on", so working code can report
    // without asking whether a window is up.
    EXPECT_EQ(SetProgressPosition(100), 0);
    EXPECT_EQ(AdvanceProgress(5), 0);
    EXPECT_EQ(GetProgressWindow(), nullptr);
    CloseProgressWindow();  // nothing to close
    EXPECT_TRUE(IsWindowEnabled(gMainWindow));
}

TEST_F(Progress, ItShowsItsMessageAndTheBarFollowsTheReports)
{
    // Message 38, with the work running from 0 to 1000. The two ends must differ for the bar to be
    // used.
    ASSERT_EQ(BeginProgress(38, 0, 1000, 0), 0);
    ASSERT_NE(GetProgressWindow(), nullptr);
    EXPECT_TRUE(gProgressWindowUp);
    EXPECT_EQ(ItemText(kProgressMessageItem), "Sending Sysex");
    EXPECT_TRUE(ItemShown(kProgressBarItem));
    EXPECT_FALSE(ItemShown(kProgressMarqueeItem));
    EXPECT_TRUE(ItemShown(kProgressElapsedLabelItem));
    // The frame is disabled while it is up.
    EXPECT_FALSE(IsWindowEnabled(gMainWindow));
    // Reports faster than the step move the bar only when the step has passed.
    EXPECT_EQ(BarPosition(), 0);
    // 500 of 1000 would be half the bar, but this report comes right after opening, inside the
    // step, so nothing moves. The result is still 0.
    EXPECT_EQ(SetProgressPosition(500), 0);
    EXPECT_EQ(BarPosition(), 0);
    // A done count past the total is the total.
    Sleep(300);
    // The wait of 300 ms takes this report past the step. 5000 is cut to the total of 1000, so the
    // bar stands at its full range, not at five times that.
    EXPECT_EQ(SetProgressPosition(5000), 0);
    EXPECT_EQ(BarPosition(), kProgressBarRange);
    CloseProgressWindow();
    EXPECT_EQ(GetProgressWindow(), nullptr);
    EXPECT_FALSE(gProgressWindowUp);
    EXPECT_TRUE(IsWindowEnabled(gMainWindow));
}

TEST_F(Progress, WorkOfUnknownLengthShowsTheMarqueeAndNoTimes)
{
    // Start and end are both 10, so the range is 10 - 10 = 0, which is what marks the length as
    // unknown.
    ASSERT_EQ(BeginProgress(39, 10, 10, 0), 0);
    EXPECT_TRUE(IsProgressIndeterminate());
    EXPECT_FALSE(ItemShown(kProgressBarItem));
    EXPECT_TRUE(ItemShown(kProgressMarqueeItem));
    EXPECT_TRUE(ItemShown(kProgressIndeterminateItem));
    for (int item : {kProgressElapsedLabelItem, kProgressElapsedItem, kProgressRemainingLabelItem, kProgressRemainingItem})
        EXPECT_FALSE(ItemShown(item)) << item;
    // Reports and closing never divide by the empty range.
    for (int i = 0; i < 3; ++i) {
        // Each report must fall past the step to reach the code that updates the window. Without
        // the wait the reports would be skipped and the empty range never put to the test.
        Sleep(300);
        EXPECT_EQ(SetProgressPosition(10), 0);
    }
    // Three waits of 300 ms make 900 ms, more than the half second after which times appear for
    // work of known length, yet none is written here.
    EXPECT_EQ(ItemText(kProgressElapsedItem), "");
    CloseProgressWindow();
}

TEST_F(Progress, TheTimesShowOnceHalfASecondHasPassed)
{
    ASSERT_EQ(BeginProgress(14, 0, 100, 0), 0);
    SetProgressPosition(1);
    Sleep(800);
    // 25 of 100 after 0.8 s leaves 75, three times as much, so about 2.4 s remain.
    EXPECT_EQ(SetProgressPosition(25), 0);
    // A quarter done after about 0.8 s: elapsed 0:01 (rounded), remaining about 0:02.
    EXPECT_EQ(ItemText(kProgressElapsedItem).substr(0, 2), "0:");
    // The exact figure depends on how fast the machine runs the test, so the text is only required
    // to be there.
    EXPECT_FALSE(ItemText(kProgressRemainingItem).empty());
    CloseProgressWindow();
}

TEST_F(Progress, StopEndsTheWorkAtTheNextReport)
{
    ASSERT_EQ(BeginProgress(36, 0, 100, 0), 0);
    HWND stop = GetDlgItem(GetProgressWindow()->window, kProgressStopItem);
    ASSERT_NE(stop, nullptr);
    char label[32] = "";
    GetWindowTextA(stop, label, sizeof label);
    EXPECT_STREQ(label, "Stop");
    // The user presses Stop while the work runs: the next report past the step gives -2019.
    SendMessageA(stop, BM_CLICK, 0, 0);
    // SendMessage returns after the click has been handled, so the stop is already noted here. The
    // wait is for the step: a report inside it would not give the stop yet.
    Sleep(300);
    EXPECT_EQ(SetProgressPosition(40), kProgressStopped);
    // Taking the result also clears it: the first call gives -2019, the second 0, so one stop is
    // not acted on twice.
    EXPECT_EQ(TakeProgressResult(), kProgressStopped);
    EXPECT_EQ(TakeProgressResult(), 0);
    CloseProgressWindow();
    EXPECT_TRUE(IsWindowEnabled(gMainWindow));
    // Stopping is not an error the user is told about.
    EXPECT_EQ(kProgressStopped, -2019);
}

TEST_F(Progress, UnderAModalDialogTheWindowsStayAsTheyAre)
{
    // Must be set before BeginProgress, which decides there whether to disable the frame.
    gModalDialogState = 1;
    ASSERT_EQ(BeginProgress(39, 0, 10, 0), 0);
    EXPECT_TRUE(IsWindowEnabled(gMainWindow));
    CloseProgressWindow();
    EXPECT_TRUE(IsWindowEnabled(gMainWindow));
    // The state is global and would otherwise outlive this test.
    gModalDialogState = 0;
}

TEST_F(Progress, AFileNameFollowsTheMessage)
{
    FSSpec spec{};
    const std::string path = "/music/Mixdown.wav";
    // The name is a Pascal string: the length, here 18, goes in byte 0 and the characters follow
    // from byte 1 with no terminator.
    spec.name[0] = static_cast<UInt8>(path.size());
    std::memcpy(spec.name + 1, path.data(), path.size());
    // Command 0 opens the window, 1 reports and 2 closes it. The message takes just the last part
    // of the path, "Mixdown.wav".
    ProgressCommand(0, 0, 0, &spec);
    EXPECT_TRUE(gProgressBusy);
    EXPECT_EQ(ItemText(kProgressMessageItem), "Exporting Audio: Mixdown.wav");
    ProgressCommand(1, 32768, 0);
    ProgressCommand(2, 0, 0);
    EXPECT_FALSE(gProgressBusy);
    EXPECT_EQ(GetProgressWindow(), nullptr);
    // Null drops the file name, so the message of the next window stands alone.
    SetProgressTitleFromSpec(nullptr);
    ASSERT_EQ(BeginProgress(24, 0, 5, 0), 0);
    EXPECT_EQ(ItemText(kProgressMessageItem), "Importing Audio");
}

TEST_F(Progress, ThePluginLoadingWindow)
{
    HWND bar = nullptr;
    HWND w = OpenPluginLoadingWindow(7, &bar);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(bar, nullptr);
    // With FALSE, PBM_GETRANGE returns the upper limit, which is the count of 7 passed in.
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 7);
    // The loading window is also the current progress window, which is why CloseProgressWindow can
    // close it.
    EXPECT_EQ(GetProgressWindow()->window, w);
    CloseProgressWindow();
}

TEST_F(Progress, PumpingDispatchesWaitingMessages)
{
    // The window procedure is a lambda without captures, as a plain function pointer requires, so
    // it can reach the counter only if that is static. It is set to 0 separately because a static
    // keeps its value when the test is repeated.
    static int seen = 0;
    seen = 0;
    WNDCLASSA wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_USER + 7) ++seen;
        return DefWindowProcA(h, m, w, l);
    };
    wc.lpszClassName = "PUMPED";
    RegisterClassA(&wc);
    HWND target = CreateWindowExA(0, "PUMPED", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    for (int i = 0; i < 3; ++i) PostMessageA(target, WM_USER + 7, 0, 0);
    PumpPendingMessages(0xFFFF);
    EXPECT_EQ(seen, 3);
    // Only paints and activations: the posted message waits.
    PostMessageA(target, WM_USER + 7, 0, 0);
    PumpUpdateAndActivate();
    EXPECT_EQ(seen, 3);
    // The current event survives a pump that keeps it.
    gCurrentEvent.what = 3;
    gCurrentEvent.message = 'k';
    PumpMessagesKeepEvent(0xFFFF);
    // The message left waiting by PumpUpdateAndActivate is delivered now, 3 + 1 = 4, which proves
    // that this pump did dispatch while leaving gCurrentEvent as it was.
    EXPECT_EQ(seen, 4);
    EXPECT_EQ(gCurrentEvent.message, static_cast<UInt32>('k'));
    DestroyWindow(target);
}
