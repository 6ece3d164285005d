/*
 * Drives the display from outside the program and checks what the X server shows. Mouse and key
 * input goes through xdotool processes, while pixels, properties, focus and the pointer are read
 * over a short-lived Xlib connection that each helper opens and closes itself. The waiting
 * functions poll such checks, comparing the window layer's own state with the server's, so that a
 * step starts only when its window is really there. Menu clicks and the dialog answerer are built
 * on these waits.
 */
#include "tests/support/screen.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "platform/win32/WinBackend.h"
#include "platform/win32/WinDialogs.h"
#include "tests/support/services.h"

// Xlib defines None and Bool as macros, so it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velto::test {

bool Xdotool(const std::vector<std::string>& args)
{
    // Bounded, so that a display that stopped answering fails the test instead of hanging it.
    std::vector<std::string> argv{"timeout", "30", "xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    // When the 30 seconds run out, timeout ends with a non-zero status, so a hang is reported like
    // a failed command.
    return RunCommand(argv) == 0;
}

// Whether the pointer already rests at (x, y): xdotool's synchronous move then waits for a
// motion that never comes.
static bool PointerAt(int x, int y)
{
    Display* display = XOpenDisplay(std::getenv("DISPLAY"));
    if (!display)
        return false;
    Window root = 0, child = 0;
    int rootX = -1, rootY = -1, winX = 0, winY = 0;
    unsigned mask = 0;
    // XQueryPointer gives False when the pointer is on another screen; the position then counts as
    // unknown and the caller makes its move.
    const bool known = XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX,
                                     &winY, &mask);
    XCloseDisplay(display);
    return known && rootX == x && rootY == y;
}

bool ClickAt(int x, int y)
{
    if (!PointerAt(x, y) && !Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)}))
        return false;
    // The pointer rests for a moment, so that the program can handle the motion before the press
    // arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return Xdotool({"click", "1"});
}

bool DragThrough(const std::vector<std::pair<int, int>>& points)
{
    if (points.empty())
        return false;
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
    const auto moveTo = [](const std::pair<int, int>& p) {
        // A point equal to the current position needs no motion, so a path may repeat a point to
        // hold the button there for another pause.
        return PointerAt(p.first, p.second) ||
               Xdotool({"mousemove", "--sync", std::to_string(p.first), std::to_string(p.second)});
    };
    if (!moveTo(points.front()))
        return false;
    pause();
    if (!Xdotool({"mousedown", "1"}))
        return false;
    // The first failed move ends the path, and its failure still reaches the result after the
    // button is released.
    bool moved = true;
    for (std::size_t i = 1; i < points.size() && moved; ++i) {
        pause();
        moved = moveTo(points[i]);
    }
    pause();
    // The button goes up even when a move failed, so that no later step runs with it held.
    return Xdotool({"mouseup", "1"}) && moved;
}

std::vector<long> ScreenPixels(int x, int y, int width, int height)
{
    std::vector<long> out;
    Display* display = XOpenDisplay(std::getenv("DISPLAY"));
    if (!display)
        return out;
    // The rectangle must lie wholly on the screen: XGetImage answers any part outside with a
    // BadMatch error, and Xlib's default handler ends the process on an error.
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
    // Colours run from 0 to 0xFFFFFF, so -1 cannot be mistaken for one.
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
        // Empty lines are skipped. For "123\n456\n" the loop takes 123, goes on at offset 4, takes
        // 456 and stops at offset 8, the end of the text.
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
    // With True the atom is looked up but not created: a name that no client has used yet gives 0,
    // and no window can have such a property.
    Atom property = XInternAtom(display, name, True);
    bool ok = false;
    if (property != 0) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length is counted in 32-bit units, so at most 4 MiB of the property are read.
        if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, AnyPropertyType, &type, &format, &count,
                               &after, &data) == Success &&
            data) {
            // An empty property counts as absent, which lets XWindowTitle go on from an empty
            // _NET_WM_NAME to WM_NAME.
            ok = count > 0;
            if (format == 8 && bytes)
                bytes->assign(data, data + count);
            if (format == 32 && items) {
                // Xlib hands 32-bit items over as longs, sign-extended.
                const auto* longs = reinterpret_cast<const unsigned long*>(data);
                // Where long has 64 bits, an item 0x80000000 arrives as 0xFFFFFFFF80000000; the
                // mask restores the stored value.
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
    // Only the sleeps are counted, so a slow check makes the whole wait longer than ms. The check
    // after the loop sees a change made during the last sleep, and with ms at 0 it is the one call
    // made.
    for (int waited = 0; waited < ms; waited += 10) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

bool EscapeDialogsUntil(const std::function<bool()>& done, int ms)
{
    // Measured on the clock and not by counting sleeps, because an xdotool call in the loop can
    // itself take long.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    auto nextKey = std::chrono::steady_clock::now();
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now > until) return false;
        if (velto::win32::ModalDialogDepth() > 0 && now >= nextKey) {
            // The result is ignored: a key that failed or went astray is sent again a second later
            // if a dialog is still up.
            Xdotool({"key", "Escape"});
            nextKey = now + std::chrono::seconds(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

namespace {

// Whether the part of the window that lies on the screen shows there exactly as the window layer
// holds its picture.
bool ShowsAsDrawn(HWND hwnd)
{
    RECT r{};
    std::vector<std::uint32_t> picture;
    if (!velto::win32::WindowPicture(hwnd, &r, &picture))
        return false;
    Display* display = XOpenDisplay(std::getenv("DISPLAY"));
    if (!display)
        return false;
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    // A window may hang over the edge of the screen, so only the visible part is requested;
    // XGetImage does not accept a rectangle that leaves the screen.
    const int left = std::max<int>(0, r.left), top = std::max<int>(0, r.top);
    const int right = std::min<int>(screenWidth, r.right), bottom = std::min<int>(screenHeight, r.bottom);
    const int width = r.right - r.left;
    // Stays false for a window that lies wholly off the screen, as there is nothing to compare.
    bool same = false;
    if (right > left && bottom > top) {
        XImage* image = XGetImage(display, DefaultRootWindow(display), left, top, static_cast<unsigned>(right - left),
                                  static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
        if (image) {
            same = true;
            // The image starts at the clipped corner, the picture at the window's own. For a
            // window 100 wide at (-10, 20), screen pixel (0, 21) is image pixel (0, 1) and picture
            // index 1 * 100 + 10 = 110. The picture's value is not masked, so its top byte must be
            // zero to match.
            for (int y = top; same && y < bottom; ++y)
                for (int x = left; same && x < right; ++x)
                    same = (XGetPixel(image, x - left, y - top) & 0xFFFFFF) ==
                           picture[static_cast<size_t>(y - r.top) * static_cast<size_t>(width) +
                                   static_cast<size_t>(x - r.left)];
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return same;
}

// The viewable top-level X window at exactly the window's place, the topmost of them; 0 when none.
::Window XWindowAt(Display* display, const RECT& r)
{
    ::Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    // XQueryTree lists the children from the bottom of the stack to the top, so going backwards
    // finds the topmost match first.
    for (unsigned i = count; i-- > 0 && !found;) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable)
            continue;
        int x = 0, y = 0;
        ::Window child = 0;
        // Gives the corner of the window's inside, without its border, in root coordinates, to be
        // compared with the rectangle.
        XTranslateCoordinates(display, children[i], root, 0, 0, &x, &y, &child);
        if (x == r.left && y == r.top && a.width == r.right - r.left && a.height == r.bottom - r.top)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

// Whether the keys typed on the display now go to the window's desktop window: it has the
// input focus, or the focus follows the pointer and the pointer is in it.
bool TakesTheKeys(HWND hwnd)
{
    RECT r{};
    if (!IsWindowVisible(hwnd) || !GetWindowRect(hwnd, &r))
        return false;
    Display* display = XOpenDisplay(std::getenv("DISPLAY"));
    if (!display)
        return false;
    bool keys = false;
    if (::Window shown = XWindowAt(display, r)) {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (focus == shown) {
            keys = true;
        } else if (focus == PointerRoot) {
            ::Window root = 0, child = 0;
            int rootX = 0, rootY = 0, x = 0, y = 0;
            unsigned mask = 0;
            // XQueryPointer reports the root's direct child under the pointer, the same level at
            // which XWindowAt searches, so the two ids can be compared.
            keys = XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask) &&
                   child == shown;
        }
    }
    XCloseDisplay(display);
    return keys;
}

}  // namespace

bool WaitUntilKeyboardIn(HWND hwnd, int ms) { return WaitUntil([hwnd] { return TakesTheKeys(hwnd); }, ms); }

bool WaitUntilOnScreen(HWND hwnd, int ms) { return WaitUntil([hwnd] { return ShowsAsDrawn(hwnd); }, ms); }

bool ClickMenuCommand(HWND frame, int title, UINT command)
{
    RECT outer{};
    GetWindowRect(frame, &outer);
    const RECT t = MenuBarTitleRect(frame, title);
    // The title's rectangle is relative to the frame's outer corner: with the frame at 100 and a
    // title from 40 to 90, the click lands at x = 165.
    if (!ClickAt(outer.left + (t.left + t.right) / 2, outer.top + (t.top + t.bottom) / 2)) return false;
    HWND panel = nullptr;
    // The menu opens on the program's side some time after the click; the check itself stores the
    // window, so panel is set once the wait succeeds.
    if (!WaitUntil([&] { return (panel = TrackedMenuWindow(0)) && IsWindowVisible(panel); }, 20000)) return false;
    HMENU menu = GetSubMenu(GetMenu(frame), title);
    // Follows the top edge of each item down the panel. After one item and one separator it is 4 +
    // 24 + 9 = 37, and the click goes 12 further, to the middle of the next item.
    int y = 4;
    for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
        if (GetMenuItemID(menu, i) == command) {
            RECT r{};
            GetWindowRect(panel, &r);
            return ClickAt(r.left + 40, r.top + y + 12);
        }
        y += (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) ? 9 : 24;
    }
    return false;
}

AudioSetupAnswer::AudioSetupAnswer(int command)
    : thread_([this, command] {
          // The wait serves as a timed loop: the check gives true only after Stop(), so answering
          // does not end it, and a dialog that stays or comes back is answered again at the next
          // poll. Since Join() sets the flag first, it does not wait out the minute.
          WaitUntil([this, command] {
              if (stopped_) return true;
              HWND d = FindWindowA(nullptr, "Audio Setup");
              if (d && IsWindowVisible(d)) PostMessageA(d, WM_COMMAND, static_cast<WPARAM>(command), 0);
              return false;
          }, 60000);
      })
{
}

}  // namespace velto::test
