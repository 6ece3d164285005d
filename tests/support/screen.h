#pragma once
// Real input and pixels on the test's X display: xdotool for the mouse and the keys, the
// server's own picture of the screen for what the program drew there.

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/Windows.h"

namespace velto::test {

// Runs xdotool with these arguments; true when it succeeded.
bool Xdotool(const std::vector<std::string>& args);

// Moves the pointer there and clicks the first button.
bool ClickAt(int x, int y);

// Presses the first button at the first point, moves through the others and releases it at the
// last, pausing at each as a hand does: a tracking loop that polls the pointer sees every point
// with the button still down, however loaded the machine is.
bool DragThrough(const std::vector<std::pair<int, int>>& points);

// The colour of a pixel of the screen (0xRRGGBB), or -1 when the display cannot be read.
long ScreenPixel(int x, int y);
// The colours of a rectangle of the screen, row after row (empty when it cannot be read).
std::vector<long> ScreenPixels(int x, int y, int width, int height);

// The top-level X windows whose title matches a regular expression (xdotool's search).
std::vector<unsigned long> XWindowsNamed(const std::string& pattern);
// An X window's title as the desktop reads it (_NET_WM_NAME, else WM_NAME).
std::string XWindowTitle(unsigned long window);
// The 32-bit items of a property of an X window (such as _NET_WM_ICON); empty when absent.
std::vector<unsigned long> XWindowCardinals(unsigned long window, const std::string& property);

// Waits until the screen shows a window exactly as the window layer holds its picture: shown, in
// its place and with its latest painting, as a person sees it before clicking it (a window
// that another one covers never does). Waiting for this, rather than for a time, keeps clicks
// from landing on a window that the X server does not show yet.
bool WaitUntilOnScreen(HWND hwnd, int ms = 5000);

// Waits until the keys typed on the display go to a top-level window: its desktop window has
// the input focus (or the focus follows the pointer and the pointer rests in it).
bool WaitUntilKeyboardIn(HWND hwnd, int ms = 5000);

// Polls `done` every 10 ms for at most `ms`; gives its last answer.
bool WaitUntil(const std::function<bool()>& done, int ms = 5000);

// Waits for `done` for at most `ms`, pressing Escape on the display whenever a modal dialog is
// up (such as the one a first start opens), again each second while one stays: a key pressed
// before the dialog has the keyboard would be lost.
bool EscapeDialogsUntil(const std::function<bool()>& done, int ms = 30000);

// Clicks a title of a frame window's menu bar, then the item of that menu with the command id
// (items are 24 pixels high and separators 9, below a 4-pixel edge); false when the menu did
// not open or holds no such item.
bool ClickMenuCommand(HWND frame, int title, UINT command);

// Answers the Audio Setup dialog that a program in a new home shows at its first start (Cancel,
// or the command given), until Stop() (the test's own steps have begun) or a minute has passed.
// Joined by Join() or at the end of its scope.
class AudioSetupAnswer {
public:
    explicit AudioSetupAnswer(int command = IDCANCEL);
    ~AudioSetupAnswer() { Join(); }
    AudioSetupAnswer(const AudioSetupAnswer&) = delete;
    AudioSetupAnswer& operator=(const AudioSetupAnswer&) = delete;
    void Stop() { stopped_ = true; }
    void Join()
    {
        Stop();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<bool> stopped_{false};
    std::thread thread_;
};

}  // namespace velto::test
