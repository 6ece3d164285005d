#pragma once
// A print job: pages drawn as pixel images at the printer's resolution go into a PDF document,
// one sheet each, at their size in points; the document can then be handed to the system
// printer. The layer calls nothing of the program.

#include <cstdint>
#include <string>

namespace velto::print {

// Where the sheets of a job go.
class PageSink {
public:
    virtual ~PageSink() = default;
    // One sheet from a 32-bit image (blue, green, red, alpha bytes; rows of stride bytes) of
    // width x height pixels at dotsPerInch, placed at the sheet's top left.
    virtual bool AddPage(const std::uint8_t* pixels, int width, int height, int stride, double dotsPerInch) = 0;
};

class PdfJob : public PageSink {
public:
    PdfJob() = default;
    ~PdfJob() override;
    PdfJob(const PdfJob&) = delete;
    PdfJob& operator=(const PdfJob&) = delete;

    // Starts the document at the path; sheets are widthPoints x heightPoints (1/72 inch).
    // False (with Error()) when the file cannot be made.
    bool Begin(const std::string& path, double widthPoints, double heightPoints);
    bool AddPage(const std::uint8_t* pixels, int width, int height, int stride, double dotsPerInch) override;
    // Finishes and closes the document; false when writing it failed.
    bool End();
    int PageCount() const { return pages_; }
    const std::string& Error() const { return error_; }

private:
    void* surface_ = nullptr;  // cairo_surface_t
    void* cairo_ = nullptr;    // cairo_t
    int pages_ = 0;
    std::string error_;
};

// Hands a file to the system printer (CUPS's lp, run with an argument vector and no shell);
// an empty printer name takes the default destination. Gives lp's exit status, or -1 when it
// could not be run.
int SendToPrinter(const std::string& path, const std::string& printer, const std::string& title);

}  // namespace velto::print
