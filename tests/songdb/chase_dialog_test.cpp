// The MIDI Data Chasing dialog, run headless from the program's own template.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/Preferences.h"
#include "songdb/Chase.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;

namespace {

using Answer = std::function<void(HWND)>;

// The modal dialog hook. Its data points to the fixture's answer_, which is read at the time of
// the call, so Run can change the answer without setting the hook again.
void Dispatch(HWND dialog, UINT id, void* data)
{
    EXPECT_EQ(id, 141u);
    (*static_cast<Answer*>(data))(dialog);
}

void Press(HWND dialog, int item) { SendDlgItemMessageA(dialog, item, BM_CLICK, 0, 0); }

// A step of the spin control as its arrow gives it, with the focus in `field`.
void Spin(HWND dialog, int field, int delta)
{
    // One spin control, item 14, serves more than one field and steps the one that last got the
    // focus. The focus notice therefore has to come before the step.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(field, EN_SETFOCUS), reinterpret_cast<LPARAM>(GetDlgItem(dialog, field)));
    NMUPDOWN nm{};
    nm.hdr.hwndFrom = GetDlgItem(dialog, 14);
    nm.hdr.idFrom = 14;
    nm.hdr.code = UDN_DELTAPOS;
    nm.iDelta = delta;
    SendMessageA(dialog, WM_NOTIFY, 14, reinterpret_cast<LPARAM>(&nm));
}

// Opens a copy of the program's resources and puts the chase settings at known values, so that the
// real dialog can be built and answered by a function.
class ChaseDialog : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        fs::path app = velto::test::TestHome() / "velto";
        { std::FILE* f = std::fopen(app.c_str(), "wb"); if (f) std::fclose(f); }
        // The resources are copied to a name ending in .#res beside an empty file that stands for
        // the program, and are opened through that file's name.
        fs::copy_file(velto::test::BinDir() / "velto.#res", app.string() + ".#res", fs::copy_options::overwrite_existing);
        FSSpec spec{};
        NativePathNameToFSSpec(app.c_str(), &spec, 0);
        fork_ = FSpOpenResFile(&spec, fsRdPerm);
        // A failure here skips the test body but not TearDown, which is why TearDown checks fork_
        // before closing it.
        ASSERT_NE(fork_, kResFileNotOpened);
        gAppResFile = fork_;
        ResetPreferenceValues();
        gChaseFlags = kChaseDefaultFlags;
        // The starting numbers that the expected results are counted from: a delay of 7 and a
        // range of 96 to 101.
        gChaseSysexDelay = 7;
        gChaseAllLow = 96;
        gChaseAllHigh = 101;
        velto::win32::SetModalDialogHook(Dispatch, &answer_);
    }
    void TearDown() override
    {
        // The hook holds the address of answer_, so it must be gone before the fixture is
        // destroyed.
        velto::win32::SetModalDialogHook(nullptr, nullptr);
        if (fork_ != kResFileNotOpened) CloseResFile(fork_);
    }
    void Run(Answer answer)
    {
        // The answer is stored before the dialog opens, because Dispatch calls it from inside
        // OpenChaseOptions. Each answer ends by pressing OK or Cancel.
        answer_ = std::move(answer);
        OpenChaseOptions();
    }
    Answer answer_;
    ResFileRefNum fork_ = kResFileNotOpened;
};

}  // namespace

TEST_F(ChaseDialog, ShowsTheOptionsAndOkStoresThem)
{
    const std::string png = (velto::test::TestHome() / "chase.png").string();
    Run([&](HWND d) {
        EXPECT_EQ(IsDlgButtonChecked(d, 16), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(d, 17), BST_CHECKED);
        for (int item = 3; item <= 8; ++item) EXPECT_EQ(IsDlgButtonChecked(d, item), BST_CHECKED) << item;
        EXPECT_EQ(IsDlgButtonChecked(d, 9), BST_UNCHECKED);
        EXPECT_EQ(GetDlgItemInt(d, 11, nullptr, FALSE), 7u);
        EXPECT_EQ(GetDlgItemInt(d, 13, nullptr, FALSE), 101u);
        EXPECT_TRUE(velto::win32::SnapshotWindowPng(d, png));
        // No SysEx, every program change, the delay one up, the range's end stepped past 127.
        Press(d, 8);
        Press(d, 9);
        Spin(d, 11, 1);
        // And through the control's own up arrow.
        HWND spin = GetDlgItem(d, 14);
        // Field 11 still has the focus from the Spin call above, so this click near the top of the
        // control takes the delay from 8 to 9.
        SendMessageA(spin, WM_LBUTTONDOWN, 0, MAKELPARAM(2, 2));
        SendMessageA(spin, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
        EXPECT_EQ(GetDlgItemInt(d, 11, nullptr, FALSE), 9u);
        // Thirty steps from 101 would reach 131. The field must stop at 127, the highest MIDI
        // controller number.
        for (int i = 0; i < 30; ++i) Spin(d, 13, 1);
        Press(d, IDOK);
    });
    EXPECT_EQ(gChaseFlags, (kChaseDefaultFlags & ~kChaseSysEx) | kChaseAllPrograms);
    EXPECT_EQ(gChaseSysexDelay, 9);
    EXPECT_EQ(gChaseAllHigh, 127);
    // OK has to store the result in two places, the running values and the preferences.
    EXPECT_EQ(PrefU16(kPrefChaseFlags), gChaseFlags);
    EXPECT_EQ(PrefU16(kPrefChaseSysexDelay), 9);
    EXPECT_TRUE(fs::exists(png));
}

TEST_F(ChaseDialog, NeitherPlayNorRecordTurnsChasingOffAndGreysTheKinds)
{
    Run([](HWND d) {
        Press(d, 16);
        Press(d, 17);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 4)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 9)));
        Press(d, IDOK);
    });
    // No item for kChaseOn is pressed here: the dialog must clear it by itself once both the play
    // and the record box are off.
    EXPECT_EQ(gChaseFlags & (kChaseOn | kChaseOnPlay | kChaseOnRecord), 0);
    EXPECT_EQ(gChaseFlags & kChaseSet, kChaseSet);
    // Cancel changes nothing.
    const UInt16 before = gChaseFlags;
    // Both boxes are still off from the first run, so this press would turn one on again if Cancel
    // stored it.
    Run([](HWND d) {
        Press(d, 16);
        Press(d, IDCANCEL);
    });
    EXPECT_EQ(gChaseFlags, before);
}

// Clicks as the mouse gives them: the boxes and the spin control inside the group boxes take
// them, not the group boxes.
TEST_F(ChaseDialog, ClicksReachTheControlsInsideTheGroupBoxes)
{
    // A negative dy means the middle of the control. Injected clicks have to find their target by
    // position, while Press addresses a control by its number and would work even under a group
    // box.
    auto click = [](HWND d, int item, int dy) {
        HWND c = GetDlgItem(d, item);
        RECT r;
        GetClientRect(c, &r);
        velto::win32::InjectMouse(c, 4, dy < 0 ? r.bottom / 2 : dy, WM_LBUTTONDOWN);
        velto::win32::InjectMouse(c, 4, dy < 0 ? r.bottom / 2 : dy, WM_LBUTTONUP);
    };
    Run([&](HWND d) {
        click(d, 4, -1);    // Controllers off
        // Without this click the spin control would not know to step the delay. The next click
        // then takes it from 7 to 8.
        click(d, 11, -1);   // the focus in the delay field
        click(d, 14, 2);    // the spin's up arrow
        click(d, IDOK, -1);
    });
    // Bit 11 belongs to item 4, the box that the first click turned off.
    EXPECT_EQ(gChaseFlags & (1u << 11), 0);
    EXPECT_EQ(gChaseSysexDelay, 8);
}
