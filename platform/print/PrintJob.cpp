/*
 * Builds a PDF document through Cairo, one scaled image per sheet, and can run lp on a file. Begin
 * opens a PDF surface and a drawing context, which the later calls share through two untyped
 * pointers; AddPage copies pixels into a temporary image, paints it and emits the page; End
 * completes the file and releases both. End has to come before the file is printed, because Cairo
 * may hold back parts of the document until the surface is finished.
 */
#include "platform/print/PrintJob.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <spawn.h>
#include <sys/wait.h>

#include <vector>

extern char** environ;

namespace velto::print {

namespace {

cairo_surface_t* Surface(void* p) { return static_cast<cairo_surface_t*>(p); }
cairo_t* Context(void* p) { return static_cast<cairo_t*>(p); }

}  // namespace

PdfJob::~PdfJob()
{
    // The context goes first, as it holds a reference to the surface; after End both pointers are
    // null and nothing is left to release.
    if (cairo_)
        cairo_destroy(Context(cairo_));
    if (surface_)
        cairo_surface_destroy(Surface(surface_));
}

bool PdfJob::Begin(const std::string& path, double widthPoints, double heightPoints)
{
    error_.clear();
    pages_ = 0;
    if (surface_ || widthPoints <= 0 || heightPoints <= 0) {
        error_ = "bad sheet size";
        return false;
    }
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), widthPoints, heightPoints);
    // Cairo reports a failed creation through the status of the returned surface, not a null
    // pointer, and that surface still has to be destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        error_ = cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return false;
    }
    surface_ = surface;
    cairo_ = cairo_create(surface);
    return true;
}

bool PdfJob::AddPage(const std::uint8_t* pixels, int width, int height, int stride, double dotsPerInch)
{
    // Each pixel takes four bytes, so an image 3 pixels wide needs a stride of at least 12.
    if (!cairo_ || !pixels || width <= 0 || height <= 0 || dotsPerInch <= 0 ||
        stride < cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width)) {
        error_ = "bad page image";
        return false;
    }
    // The image is copied: Cairo keeps the surface's data until the document is finished.
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        error_ = cairo_status_to_string(cairo_surface_status(image));
        cairo_surface_destroy(image);
        return false;
    }
    cairo_surface_flush(image);
    std::uint8_t* to = cairo_image_surface_get_data(image);
    const int toStride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* from = pixels + static_cast<std::size_t>(y) * stride;
        std::uint8_t* row = to + static_cast<std::size_t>(y) * toStride;
        for (int x = 0; x < width; ++x) {
            // Cairo's RGB24 is a native 32-bit word 0x00RRGGBB: blue first in memory here.
            row[4 * x + 0] = from[4 * x + 0];
            row[4 * x + 1] = from[4 * x + 1];
            row[4 * x + 2] = from[4 * x + 2];
            row[4 * x + 3] = 0xFF;
        }
    }
    cairo_surface_mark_dirty(image);
    cairo_t* cr = Context(cairo_);
    cairo_save(cr);
    // Cairo's PDF unit is the point, so pixels shrink by 72 / dotsPerInch: 2550 pixels at 300 dots
    // per inch cover 612 points, or 8.5 inches. The save and restore keep this scale from reaching
    // the next page.
    cairo_scale(cr, 72.0 / dotsPerInch, 72.0 / dotsPerInch);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(image);
    cairo_show_page(cr);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        error_ = cairo_status_to_string(cairo_status(cr));
        return false;
    }
    ++pages_;
    return true;
}

bool PdfJob::End()
{
    if (!surface_)
        return false;
    cairo_destroy(Context(cairo_));
    cairo_ = nullptr;
    cairo_surface_finish(Surface(surface_));
    // Finishing writes the remaining output, so the status is read after it and before the surface
    // is released.
    const cairo_status_t status = cairo_surface_status(Surface(surface_));
    cairo_surface_destroy(Surface(surface_));
    surface_ = nullptr;
    if (status != CAIRO_STATUS_SUCCESS) {
        error_ = cairo_status_to_string(status);
        return false;
    }
    return true;
}

int SendToPrinter(const std::string& path, const std::string& printer, const std::string& title)
{
    std::vector<std::string> args{"lp"};
    if (!printer.empty()) {
        args.push_back("-d");
        args.push_back(printer);
    }
    if (!title.empty()) {
        args.push_back("-t");
        args.push_back(title);
    }
    // The file after "--", so a name starting with '-' is never read as an option.
    args.push_back("--");
    args.push_back(path);
    // The pointers are taken once args is complete, since a later push_back could move the
    // strings.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "lp", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // The caller blocks here until lp exits; an lp ended by a signal gives -1.
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace velto::print
