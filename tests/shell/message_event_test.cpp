// The event record the editors read is made from the window message: a press is where the
// button went down, whatever the pointer has done since; a key takes the pointer's place.

#include "shell/MessageLoop.h"
#include "platform/win32/Windows.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageEvent, APressIsWhereTheButtonWentDownAndAKeyWhereThePointerIs)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "MEVENT";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND w = CreateWindowExA(0, "MEVENT", "Events", WS_POPUP | WS_VISIBLE, 100, 80, 400, 300, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(w, nullptr);
    // The pointer has moved on to another place by the time the messages are handled.
    ASSERT_TRUE(SetCursorPos(600, 500));
    struct Case {
        UINT message;
        SInt16 h, v;
    };
    for (const Case& c : {Case{WM_LBUTTONDOWN, 110, 100}, Case{WM_RBUTTONDOWN, 110, 100}, Case{WM_LBUTTONDBLCLK, 110, 100},
                          Case{WM_LBUTTONUP, 110, 100}, Case{WM_CHAR, 600, 500}, Case{WM_KEYDOWN, 600, 500}}) {
        EventRecord e{};
        MakeEventFromMessage(w, c.message, 0, MAKELPARAM(10, 20), &e);
        EXPECT_EQ(e.where.h, c.h) << c.message;
        EXPECT_EQ(e.where.v, c.v) << c.message;
    }
    DestroyWindow(w);
}

}  // namespace
