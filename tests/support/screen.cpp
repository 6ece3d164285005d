#include "tests/support/screen.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/services.h"

// Xlib defines None and Bool as macros, so it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velto::test {

bool Xdotool(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv) == 0;
}

bool ClickAt(int x, int y)
{
    if (!Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)}))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return Xdotool({"click", "1"});
}

long ScreenPixel(int x, int y)
{
    const char* name = std::getenv("DISPLAY");
    Display* display = XOpenDisplay(name);
    if (!display)
        return -1;
    long value = -1;
    if (XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap)) {
        value = static_cast<long>(XGetPixel(image, 0, 0) & 0xFFFFFF);
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return value;
}

bool WaitUntil(const std::function<bool()>& done, int ms)
{
    for (int waited = 0; waited < ms; waited += 10) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

}  // namespace velto::test
