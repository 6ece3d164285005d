// PNG snapshots of windows.

#include "platform/win32/Raster.h"
#include "platform/win32/WinBackend.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace velto::win32 {

// Copies a window's pixels out of the cairo surface of its top-level window, into a PNG file or
// into a vector of 0xRRGGBB values. Both public entries look up the owning thread and do the copy
// there: directly when the caller is on that thread, otherwise through RunOnThread and a
// mutex-guarded answer they wait for. The PNG path paints first and then copies. The vector path
// paints nothing and returns false while a paint is outstanding, so its caller has to ask again.
static void PaintNow(HWND hwnd)
{
    UpdateWindow(hwnd);
    std::vector<HWND> kids;
    EnumChildWindows(hwnd, [](HWND h, LPARAM l) {
        reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&kids));
    for (HWND k : kids)
        UpdateWindow(k);
}

static bool SnapshotOnOwnThread(HWND hwnd, const std::string& path)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return false;
    Window* top = TopLevelOf(w);
    PaintNow(top->handle());
    // Fetched only after PaintNow: a paint handler may resize the window, and EnsureSurface then
    // replaces the surface.
    cairo_surface_t* s = EnsureSurface(top);
    RECT r = WindowRectInTop(w);
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0)
        return false;
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(out);
    // With r.left = 30 and r.top = 50, surface pixel (30, 50) lands on (0, 0) of the picture.
    cairo_set_source_surface(cr, s, -r.left, -r.top);
    cairo_paint(cr);
    cairo_destroy(cr);
    bool ok = cairo_surface_write_to_png(out, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(out);
    return ok;
}

bool SnapshotWindowPng(HWND hwnd, const std::string& path)
{
    const DWORD thread = GetWindowThreadProcessId(hwnd, nullptr);
    if (!thread)
        return false;
    if (thread == GetCurrentThreadId())
        return SnapshotOnOwnThread(hwnd, path);
    // The window's surfaces are its thread's: painting them from here would race its own
    // paints. Its thread takes the picture the next time it looks at its queue; the answer is
    // shared, so a caller that stops waiting leaves nothing dangling.
    struct Answer {
        std::mutex m;
        std::condition_variable cv;
        bool done = false, ok = false;
    };
    auto answer = std::make_shared<Answer>();
    RunOnThread(thread, [hwnd, path, answer] {
        const bool ok = SnapshotOnOwnThread(hwnd, path);
        std::lock_guard<std::mutex> g(answer->m);
        answer->ok = ok;
        answer->done = true;
        answer->cv.notify_all();
    });
    std::unique_lock<std::mutex> g(answer->m);
    // False stands for a failed snapshot as well as for ten seconds without an answer; after a
    // timeout the lambda may still run and write the file.
    return answer->cv.wait_for(g, std::chrono::seconds(10), [&] { return answer->done; }) && answer->ok;
}

namespace {

// Depth-first search that stops at the first window with something left to paint. A hidden or
// minimized window ends its branch, because nothing below it shows.
bool PaintPending(Window* w)
{
    if (!w->visible() || w->minimized)
        return false;
    if ((w->update && !cairo_region_is_empty(w->update)) || w->internalPaint || w->ncPaint)
        return true;
    for (Window* c : w->children)
        if (PaintPending(c))
            return true;
    return false;
}

// On the window's own thread: its picture once every paint is done and handed to the display.
bool TakePicture(HWND hwnd, RECT* screen, std::vector<std::uint32_t>* pixels)
{
    Window* w = WindowOf(hwnd);
    if (!w || !IsWindowVisible(hwnd))
        return false;
    Window* top = TopLevelOf(w);
    if (!top->surface || top->dirty || PaintPending(top))
        return false;
    const RECT r = WindowRectInTop(w);
    cairo_surface_t* s = top->surface;
    // cairo asks for a flush before its pixel memory is read directly.
    cairo_surface_flush(s);
    const int width = cairo_image_surface_get_width(s), height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    // The loop below indexes raw memory, so a rectangle that is empty or reaches past the surface
    // is refused, not clipped.
    if (r.left < 0 || r.top < 0 || r.right > width || r.bottom > height || r.right <= r.left || r.bottom <= r.top)
        return false;
    pixels->clear();
    pixels->reserve(static_cast<size_t>(r.right - r.left) * static_cast<size_t>(r.bottom - r.top));
    for (int y = r.top; y < r.bottom; ++y) {
        // Rows lie stride bytes apart, which may be more than width * 4, so the row is found in
        // bytes and then indexed in pixels.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride));
        // The upper byte of an RGB24 pixel is undefined, hence the mask: 0xFF102030 is stored as
        // 0x102030.
        for (int x = r.left; x < r.right; ++x)
            pixels->push_back(row[x] & 0xFFFFFFu);
    }
    GetWindowRect(hwnd, screen);
    return true;
}

}  // namespace

bool WindowPicture(HWND hwnd, RECT* screen, std::vector<std::uint32_t>* pixels, int timeoutMs)
{
    const DWORD thread = GetWindowThreadProcessId(hwnd, nullptr);
    if (!thread || !screen || !pixels)
        return false;
    if (thread == GetCurrentThreadId())
        return TakePicture(hwnd, screen, pixels);
    // The window's thread takes the picture the next time it looks at its queue; the answer is
    // shared, so a caller that stops waiting leaves nothing dangling.
    struct Answer {
        std::mutex m;
        std::condition_variable cv;
        bool done = false, ok = false;
        RECT screen{};
        std::vector<std::uint32_t> pixels;
    };
    auto answer = std::make_shared<Answer>();
    RunOnThread(thread, [hwnd, answer] {
        RECT r{};
        std::vector<std::uint32_t> p;
        // The copy goes into locals first, so the mutex is held just for the hand-over.
        const bool ok = TakePicture(hwnd, &r, &p);
        std::lock_guard<std::mutex> g(answer->m);
        answer->ok = ok;
        answer->screen = r;
        answer->pixels.swap(p);
        answer->done = true;
        answer->cv.notify_all();
    });
    std::unique_lock<std::mutex> g(answer->m);
    // The predicate guards against spurious wake-ups. On a timeout or a failed copy the caller's
    // outputs stay untouched.
    if (!answer->cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return answer->done; }) || !answer->ok)
        return false;
    *screen = answer->screen;
    pixels->swap(answer->pixels);
    return true;
}

}  // namespace velto::win32
