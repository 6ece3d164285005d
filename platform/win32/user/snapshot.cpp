// PNG snapshots of windows.

#include "platform/win32/Raster.h"
#include "platform/win32/WinBackend.h"

namespace velto::win32 {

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

bool SnapshotWindowPng(HWND hwnd, const std::string& path)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return false;
    Window* top = TopLevelOf(w);
    PaintNow(top->handle());
    cairo_surface_t* s = EnsureSurface(top);
    RECT r = WindowRectInTop(w);
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0)
        return false;
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(out);
    cairo_set_source_surface(cr, s, -r.left, -r.top);
    cairo_paint(cr);
    cairo_destroy(cr);
    bool ok = cairo_surface_write_to_png(out, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(out);
    return ok;
}

}  // namespace velto::win32
