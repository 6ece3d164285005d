// Texts of the program's fork drawn through QuickDraw, and the mouse button as the Toolbox sees
// it.

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/PStrings.h"
#include "tests/shell/shell_test_util.h"

#include <gtest/gtest.h>


namespace {

// Draws into an offscreen world and checks both effects of the call: the pen moves by the width of
// the text, and dark pixels appear along its path.
TEST(DrawMiscString, DrawsTheItemAtThePenAndAdvancesIt)
{
    ResFileRefNum ref = OpenProgramForkCopy();
    ASSERT_NE(ref, kResFileNotOpened);

    velto::win32::UseHeadlessDisplay();
    ASSERT_EQ(InitializeQTML(0), 0);
    Rect bounds{0, 0, 40, 200};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), 0);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);

    // A Pascal string: the first byte, 0x0d, is the length of the 13 characters after it. It must
    // match item 71, as the expected pen position is measured from it.
    unsigned char expected[] = "\x0dOut of memory";
    MoveTo(5, 25);
    DrawMiscString(71);
    Point pen{};
    GetPen(&pen);
    EXPECT_EQ(pen.h, 5 + StringWidth(expected));
    EXPECT_EQ(pen.v, 25);

    // Ink landed between the start and the end of the text, on its baseline's row band.
    int inked = 0;
    // Scans rows 10 to 25, ending on the baseline, and counts a pixel as ink when its red is below
    // half.
    for (short h = 5; h < pen.h; ++h)
        for (short v = 10; v < 26; ++v) {
            RGBColor c{};
            GetCPixel(h, v, &c);
            inked += (c.red < 0x8000);
        }
    EXPECT_GT(inked, 20);

    // The saved port goes back before the world is disposed, so the current port does not point at
    // freed memory.
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(world);
    CloseResFile(ref);
}

LRESULT CALLBACK PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

// No message loop runs between the injected events and the checks, so Button must report the state
// of the mouse itself and not wait for a window to handle the message.
TEST(Button, FollowsThePrimaryMouseButton)
{
    velto::win32::UseHeadlessDisplay();
    WNDCLASSA wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "ButtonProbe";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND w = CreateWindowExA(0, "ButtonProbe", "probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                             100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(Button());
    velto::win32::InjectMouse(w, 10, 10, WM_LBUTTONDOWN);
    EXPECT_TRUE(Button());
    velto::win32::InjectMouse(w, 10, 10, WM_LBUTTONUP);
    EXPECT_FALSE(Button());
    DestroyWindow(w);
}

}  // namespace
