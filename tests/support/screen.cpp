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

std::vector<long> ScreenPixels(int x, int y, int width, int height)
{
    std::vector<long> out;
    Display* display = XOpenDisplay(std::getenv("DISPLAY"));
    if (!display)
        return out;
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image) {
        out.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                out.push_back(static_cast<long>(XGetPixel(image, column, row) & 0xFFFFFF));
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return out;
}

long ScreenPixel(int x, int y)
{
    std::vector<long> one = ScreenPixels(x, y, 1, 1);
    return one.empty() ? -1 : one[0];
}

std::vector<unsigned long> XWindowsNamed(const std::string& pattern)
{
    std::string out;
    std::vector<unsigned long> ids;
    if (RunCommand({"xdotool", "search", "--name", pattern}, &out) != 0)
        return ids;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos)
            end = out.size();
        if (end > at)
            ids.push_back(std::strtoul(out.substr(at, end - at).c_str(), nullptr, 10));
        at = end + 1;
    }
    return ids;
}

namespace {

// The raw items of a property (8- or 32-bit as stored), or false.
bool ReadProperty(unsigned long window, const char* name, std::vector<unsigned char>* bytes,
                  std::vector<unsigned long>* items)
{
    Display* display = XOpenDisplay(std::getenv("DISPLAY"));
    if (!display)
        return false;
    Atom property = XInternAtom(display, name, True);
    bool ok = false;
    if (property != 0) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, AnyPropertyType, &type, &format, &count,
                               &after, &data) == Success &&
            data) {
            ok = count > 0;
            if (format == 8 && bytes)
                bytes->assign(data, data + count);
            if (format == 32 && items) {
                // Xlib hands 32-bit items over as longs, sign-extended.
                const auto* longs = reinterpret_cast<const unsigned long*>(data);
                for (unsigned long i = 0; i < count; ++i)
                    items->push_back(longs[i] & 0xFFFFFFFFul);
            }
            XFree(data);
        }
    }
    XCloseDisplay(display);
    return ok;
}

}  // namespace

std::string XWindowTitle(unsigned long window)
{
    std::vector<unsigned char> bytes;
    if (ReadProperty(window, "_NET_WM_NAME", &bytes, nullptr) || ReadProperty(window, "WM_NAME", &bytes, nullptr))
        return std::string(bytes.begin(), bytes.end());
    return {};
}

std::vector<unsigned long> XWindowCardinals(unsigned long window, const std::string& property)
{
    std::vector<unsigned long> items;
    ReadProperty(window, property.c_str(), nullptr, &items);
    return items;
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
