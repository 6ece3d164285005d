// Image bodies of the resource compiler and ImageGen, the build-time drawing of design files.

#include "tools/rescomp/ImageKind.h"

#include "platform/toolbox/Endian.h"

#include <cairo.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace rescomp {
namespace {

// Reads in binary mode so that no bytes are translated. An empty file counts as read and gives an
// empty vector; PngSize then refuses it as too short.
bool ReadFile(const fs::path& p, std::vector<unsigned char>* out)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Cairo calls this repeatedly with successive pieces of the PNG. It only appends, so the vector
// behind closure must be empty before the writing starts.
cairo_status_t WritePng(void* closure, const unsigned char* data, unsigned int length)
{
    auto* v = static_cast<std::vector<unsigned char>*>(closure);
    v->insert(v->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Channels run from 0 to 1. A fresh Colour is none, so a shape drawn before any fill, gradient or
// stroke command leaves no mark.
struct Colour {
    double r = 0, g = 0, b = 0, a = 1;
    bool none = true;
};

// Takes none, #RRGGBB or #RRGGBBAA, with digits in either case. On failure c is left unchanged,
// which lets ReadDesign use this as a plain test.
bool ParseColour(const std::string& s, Colour* c)
{
    if (s == "none") {
        *c = Colour{};
        return true;
    }
    if (s.size() != 7 && s.size() != 9)
        return false;
    if (s[0] != '#')
        return false;
    unsigned long v = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        char ch = s[i];
        int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
        if (d < 0)
            return false;
        v = v * 16 + static_cast<unsigned long>(d);
    }
    // Six digits get a full alpha byte so both forms unpack alike: #FF8000 becomes 0xFF8000FF,
    // giving r 1, g 128/255, b 0 and a 1.
    if (s.size() == 7)
        v = (v << 8) | 0xFF;
    c->r = ((v >> 24) & 0xFF) / 255.0;
    c->g = ((v >> 16) & 0xFF) / 255.0;
    c->b = ((v >> 8) & 0xFF) / 255.0;
    c->a = (v & 0xFF) / 255.0;
    c->none = false;
    return true;
}

// The drawing state of a design while it renders.
struct Painter {
    // Created and destroyed by RenderDesign; the Painter only borrows it.
    cairo_t* cr = nullptr;
    Colour fill, stroke, gradTop, gradBottom;
    bool gradient = false;
    bool horizontal = false;  // the gradient runs from left to right
    double strokeWidth = 1;
    std::string fontFace = "DejaVu Sans";
    double fontSize = 11;
    bool fontBold = false;

    // Paints the current path and then drops it. The interior comes first and the stroke second,
    // so the inner half of the line lies over the fill. The preserve calls keep the path alive
    // between the two steps, and a gradient takes precedence over the plain fill.
    void Finish()
    {
        if (gradient) {
            double x0, y0, x1, y1;
            // The gradient spans the box of this one path, so every shape runs through the full
            // range from gradTop to gradBottom wherever it stands.
            cairo_path_extents(cr, &x0, &y0, &x1, &y1);
            cairo_pattern_t* p = horizontal ? cairo_pattern_create_linear(x0, 0, x1, 0)
                                            : cairo_pattern_create_linear(0, y0, 0, y1);
            cairo_pattern_add_color_stop_rgba(p, 0, gradTop.r, gradTop.g, gradTop.b, gradTop.a);
            cairo_pattern_add_color_stop_rgba(p, 1, gradBottom.r, gradBottom.g, gradBottom.b, gradBottom.a);
            cairo_set_source(cr, p);
            cairo_fill_preserve(cr);
            // The context holds its own reference to the pattern, so this gives up only the one
            // made here.
            cairo_pattern_destroy(p);
        } else if (!fill.none) {
            cairo_set_source_rgba(cr, fill.r, fill.g, fill.b, fill.a);
            cairo_fill_preserve(cr);
        }
        if (!stroke.none) {
            cairo_set_source_rgba(cr, stroke.r, stroke.g, stroke.b, stroke.a);
            cairo_set_line_width(cr, strokeWidth);
            cairo_stroke_preserve(cr);
        }
        // Without this the next shape would be added to the same path and this one would be
        // painted again with it.
        cairo_new_path(cr);
    }
};

void RoundRectPath(cairo_t* cr, double x, double y, double w, double h, double r)
{
    // Limits the radius to half the shorter side so that opposite corners cannot overlap: a 20 by
    // 10 box with radius 8 gets 5, and its short ends become half circles.
    r = std::min(r, std::min(w, h) / 2);
    // Begins without a current point, so no line leads into the first arc. The arcs then go round
    // from the top right corner, and cairo joins each to the next with a straight side.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// One command of a design file. number counts every line of the file from 1, blank and comment
// lines included, so that error messages point to the right place.
struct DesignLine {
    int number = 0;
    std::string command;
    std::vector<std::string> args;
};

// Splits the file into commands and words without judging them; RenderDesign checks their meaning.
// Blank lines and lines whose first word starts with # are left out.
bool ReadDesign(const std::string& path, std::vector<DesignLine>* lines, std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::string text;
    int n = 0;
    while (std::getline(in, text)) {
        ++n;
        std::istringstream words(text);
        DesignLine l;
        l.number = n;
        if (!(words >> l.command) || l.command[0] == '#')
            continue;
        for (std::string w; words >> w;) {
            Colour unused;
            // A word starting with # is kept only when it reads as a colour. In 'fill #FF0000 #
            // red' the first stays as an argument and the lone # ends the line. The same holds for
            // the words of a text command.
            if (w[0] == '#' && !ParseColour(w, &unused))
                break;  // a comment after the command
            l.args.push_back(w);
        }
        lines->push_back(std::move(l));
    }
    return true;
}

// A read position over bytes owned elsewhere; the vector must outlive the reading.
struct PngBytes {
    const std::vector<unsigned char>* data;
    size_t at = 0;
};

cairo_status_t ReadPngBytes(void* closure, unsigned char* out, unsigned int length)
{
    auto* r = static_cast<PngBytes*>(closure);
    // Cairo expects exactly the length it asks for, so a PNG that ends early is reported as a read
    // error and not filled up.
    if (r->at + length > r->data->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data->data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// The pixels of a rendered PNG whose luminance is below one half.
bool Threshold(const std::vector<unsigned char>& png, std::vector<unsigned char>* ink, int w, int h)
{
    PngBytes r{&png};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadPngBytes, &r);
    // Cairo gives a surface object even on failure, so its status is tested and it is destroyed on
    // this path as well. The size must match because the loops below index by w and h.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_width(s) != w ||
        cairo_image_surface_get_height(s) != h) {
        cairo_surface_destroy(s);
        return false;
    }
    cairo_surface_flush(s);
    const unsigned char* d = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    ink->assign(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t p;
            // Cairo keeps a pixel as one 32-bit value in the machine's byte order, with red in
            // bits 16 to 23. Reading it whole makes the shifts independent of that order. Rows are
            // stride bytes apart, which may be more than w * 4.
            std::memcpy(&p, d + y * stride + x * 4, 4);
            // The weights add up to 100, so white gives 255. Pure red gives 255 * 30 / 100 = 76
            // and becomes ink; pure green gives 150 and does not.
            const unsigned lum = (((p >> 16) & 0xFF) * 30 + ((p >> 8) & 0xFF) * 59 + (p & 0xFF) * 11) / 100;
            (*ink)[static_cast<size_t>(y * w + x)] = lum < 128 ? 1 : 0;
        }
    cairo_surface_destroy(s);
    return true;
}

}  // namespace

// Looks only at the signature and the IHDR chunk, which comes first in a PNG: after the 8
// signature bytes stand the chunk's length and type, then the width at 16 and the height at 20.
// The image data itself is not decoded.
bool PngSize(const std::vector<unsigned char>& png, int* width, int* height)
{
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 24 || std::memcmp(png.data(), sig, 8) != 0 || std::memcmp(png.data() + 12, "IHDR", 4) != 0)
        return false;
    auto be32 = [&](size_t o) {
        return (static_cast<long>(png[o]) << 24) | (png[o + 1] << 16) | (png[o + 2] << 8) | png[o + 3];
    };
    *width = static_cast<int>(be32(16));
    *height = static_cast<int>(be32(20));
    // A value with its top bit set turns negative as an int and is refused here. The outputs have
    // been written by then, so they count only when the result is true.
    return *width > 0 && *height > 0 && *width <= 4096 && *height <= 4096;
}

// Runs the commands in file order; the Painter carries colours, font and line width from one to
// the next. A width or height of 0 or less asks for the design's own size. The outputs are set
// only on success, and once the surface exists all paths run to the clean-up at the end.
bool RenderDesign(const std::string& designPath, int width, int height, bool opaque, std::vector<unsigned char>* png,
                  int* outWidth, int* outHeight, std::string* error)
{
    std::vector<DesignLine> lines;
    if (!ReadDesign(designPath, &lines, error))
        return false;
    // Gives false every time, so it serves both as a return value here and as the new value of ok
    // inside the loop.
    auto fail = [&](const DesignLine& l, const std::string& why) {
        *error = designPath + ":" + std::to_string(l.number) + ": " + why;
        return false;
    };
    if (lines.empty() || lines[0].command != "size" || lines[0].args.size() != 2)
        return fail(lines.empty() ? DesignLine{} : lines[0], "a design starts with 'size WIDTH HEIGHT'");
    // atof gives 0 for a word that is no number, and the range check then refuses it.
    double dw = std::atof(lines[0].args[0].c_str()), dh = std::atof(lines[0].args[1].c_str());
    if (dw < 1 || dh < 1 || dw > 4096 || dh > 4096)
        return fail(lines[0], "bad design size");
    // One missing measure discards the other too. A fractional design size is cut to whole pixels,
    // 15.5 to 15, and the scale below makes up the difference.
    if (width <= 0 || height <= 0) {
        width = static_cast<int>(dw);
        height = static_cast<int>(dh);
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    Painter p;
    p.cr = cairo_create(s);
    // Commands keep using design units: a 32 by 32 design rendered at 16 by 16 is scaled by 0.5,
    // so x = 8 lands on pixel 4. The two axes scale separately, so another aspect ratio stretches
    // the drawing.
    cairo_scale(p.cr, width / dw, height / dh);
    cairo_set_line_cap(p.cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(p.cr, CAIRO_LINE_JOIN_ROUND);
    if (opaque) {
        cairo_set_source_rgb(p.cr, 1, 1, 1);
        cairo_paint(p.cr);
    }
    bool ok = true;
    for (size_t i = 1; i < lines.size() && ok; ++i) {
        const DesignLine& l = lines[i];
        std::vector<double> v;
        bool numeric = true;
        for (const auto& a : l.args) {
            char* end = nullptr;
            v.push_back(std::strtod(a.c_str(), &end));
            // Every argument is tried as a number in advance, and the whole word must be used up,
            // so 12px does not count. Commands with colours or words simply never ask for numeric.
            numeric = numeric && end && *end == 0;
        }
        // Reports the error and clears ok itself, so a caller has only to skip its drawing. With
        // exact false, n is the least number of values.
        auto need = [&](size_t n, bool exact = true) {
            if (!numeric || (exact ? v.size() != n : v.size() < n)) {
                ok = fail(l, "'" + l.command + "' takes " + std::to_string(n) + " numbers");
                return false;
            }
            return true;
        };
        const std::string& c = l.command;
        if (c == "background") {
            Colour col;
            if (l.args.size() != 1 || !ParseColour(l.args[0], &col))
                ok = fail(l, "bad colour");
            else if (!col.none) {
                cairo_save(p.cr);
                cairo_set_source_rgba(p.cr, col.r, col.g, col.b, col.a);
                cairo_paint(p.cr);
                cairo_restore(p.cr);
            }
        } else if (c == "fill") {
            // Ends a gradient as well; otherwise Finish would go on preferring it to the new fill.
            p.gradient = false;
            if (l.args.size() != 1 || !ParseColour(l.args[0], &p.fill))
                ok = fail(l, "bad colour");
        } else if (c == "gradient" || c == "hgradient") {
            if (l.args.size() != 2 || !ParseColour(l.args[0], &p.gradTop) || !ParseColour(l.args[1], &p.gradBottom))
                ok = fail(l, "'" + c + "' takes two colours");
            else
                p.gradient = true, p.horizontal = c == "hgradient";
        } else if (c == "font") {
            // font FACE SIZE [bold]: underscores in FACE stand for blanks.
            if (l.args.size() < 2 || l.args.size() > 3 || (l.args.size() == 3 && l.args[2] != "bold")) {
                ok = fail(l, "'font' takes a face, a size and optionally bold");
            } else {
                p.fontFace = l.args[0];
                for (char& ch : p.fontFace)
                    if (ch == '_') ch = ' ';
                p.fontSize = std::atof(l.args[1].c_str());
                // Set anew by each font command, so bold does not carry over to the next one.
                p.fontBold = l.args.size() == 3;
                if (p.fontSize <= 0) ok = fail(l, "bad font size");
            }
        } else if (c == "text" || c == "ctext" || c == "rtext") {
            // text X BASELINE WORDS...: left-aligned at X; ctext centres on X, rtext ends there.
            if (l.args.size() < 3) {
                ok = fail(l, "'" + c + "' takes a position and a text");
            } else {
                std::string words;
                // The words were split at white space, so a run of blanks in the file is drawn as
                // one.
                for (size_t k = 2; k < l.args.size(); ++k) words += (k > 2 ? " " : "") + l.args[k];
                cairo_select_font_face(p.cr, p.fontFace.c_str(), CAIRO_FONT_SLANT_NORMAL,
                                       p.fontBold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
                cairo_set_font_size(p.cr, p.fontSize);
                cairo_text_extents_t e;
                cairo_text_extents(p.cr, words.c_str(), &e);
                double x = std::atof(l.args[0].c_str());
                // The advance is measured in design units with the font just chosen. With X 100
                // and an advance of 40, ctext starts at 80 and rtext at 60.
                if (c == "ctext") x -= e.x_advance / 2;
                if (c == "rtext") x -= e.x_advance;
                cairo_move_to(p.cr, x, std::atof(l.args[1].c_str()));
                // Text takes the plain fill, or the stroke colour when there is no fill; a
                // gradient does not apply to it.
                const Colour& ink = p.fill.none ? p.stroke : p.fill;
                cairo_set_source_rgba(p.cr, ink.r, ink.g, ink.b, ink.a);
                cairo_show_text(p.cr, words.c_str());
                // Showing text leaves a current point behind it, which is cleared so that the next
                // path starts afresh.
                cairo_new_path(p.cr);
            }
        } else if (c == "stroke") {
            if (l.args.empty() || !ParseColour(l.args[0], &p.stroke) || l.args.size() > 2)
                ok = fail(l, "'stroke' takes a colour and a width");
            else if (l.args.size() == 2)
                p.strokeWidth = std::atof(l.args[1].c_str());
        } else if (c == "translate") {
            // Translations add up until a reset.
            if (need(2))
                cairo_translate(p.cr, v[0], v[1]);
        } else if (c == "reset") {
            cairo_identity_matrix(p.cr);
            // The identity matrix removes the design scale along with the translations, so the
            // scale has to be set again.
            cairo_scale(p.cr, width / dw, height / dh);
        } else if (c == "rect") {
            if (need(4)) {
                cairo_rectangle(p.cr, v[0], v[1], v[2], v[3]);
                p.Finish();
            }
        } else if (c == "roundrect") {
            if (need(5)) {
                RoundRectPath(p.cr, v[0], v[1], v[2], v[3], v[4]);
                p.Finish();
            }
        } else if (c == "circle") {
            if (need(3)) {
                cairo_new_sub_path(p.cr);
                cairo_arc(p.cr, v[0], v[1], v[2], 0, 2 * M_PI);
                p.Finish();
            }
        } else if (c == "line") {
            if (need(4)) {
                cairo_move_to(p.cr, v[0], v[1]);
                cairo_line_to(p.cr, v[2], v[3]);
                // A line has no interior, so only the stroke is wanted. Fill and gradient are
                // switched off for this one Finish and put back for the shapes that follow.
                Colour keep = p.fill;
                bool grad = p.gradient;
                p.fill.none = true;
                p.gradient = false;
                p.Finish();
                p.fill = keep;
                p.gradient = grad;
            }
        } else if (c == "polygon" || c == "polyline") {
            if (need(4, false)) {
                if (v.size() % 2) {
                    ok = fail(l, "points come in pairs");
                    // Leaves the command loop with ok already false, so the context and surface
                    // are still released below.
                    break;
                }
                cairo_move_to(p.cr, v[0], v[1]);
                for (size_t k = 2; k < v.size(); k += 2)
                    cairo_line_to(p.cr, v[k], v[k + 1]);
                Colour keep = p.fill;
                bool grad = p.gradient;
                // A polygon is closed and keeps its fill; a polyline stays open and is only
                // stroked. Both share the restore after Finish.
                if (c == "polygon")
                    cairo_close_path(p.cr);
                else
                    p.fill.none = true, p.gradient = false;
                p.Finish();
                p.fill = keep;
                p.gradient = grad;
            }
        } else {
            ok = fail(l, "unknown command '" + c + "'");
        }
    }
    cairo_destroy(p.cr);
    if (ok) {
        // WritePng appends, so bytes left from an earlier use have to go first.
        png->clear();
        cairo_surface_flush(s);
        if (opaque) {
            // A bitmap has no alpha: write it as RGB24.
            cairo_surface_t* rgb = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
            cairo_t* cr = cairo_create(rgb);
            cairo_set_source_surface(cr, s, 0, 0);
            cairo_paint(cr);
            cairo_destroy(cr);
            cairo_surface_write_to_png_stream(rgb, WritePng, png);
            cairo_surface_destroy(rgb);
        } else {
            cairo_surface_write_to_png_stream(s, WritePng, png);
        }
        *outWidth = width;
        *outHeight = height;
    }
    cairo_surface_destroy(s);
    return ok;
}

// Renders at the design's own size on white, goes through the PNG bytes and reads them back as
// pixels for libjpeg. The alpha of a design therefore never reaches the JPEG.
bool RenderDesignJpeg(const std::string& designPath, int quality, std::vector<unsigned char>* jpeg,
                      std::string* error)
{
    std::vector<unsigned char> png;
    int w = 0, h = 0;
    if (!RenderDesign(designPath, 0, 0, true, &png, &w, &h, error)) return false;
    PngBytes r{&png};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadPngBytes, &r);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        *error = designPath + ": cannot read back the rendered picture";
        return false;
    }
    cairo_surface_flush(s);
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    // The error manager must be in place before the compressor is created. The standard one ends
    // the process on a fatal error, so the calls below have no results to test.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With out null and size 0, libjpeg allocates the buffer itself and enlarges it as needed; it
    // is released with free after the copy.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(w);
    info.image_height = static_cast<JDIMENSION>(h);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Works out its settings from in_color_space, so that field must be set before, and the
    // quality after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
    const unsigned char* d = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own.
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < w; ++x) {
            std::uint32_t p;
            std::memcpy(&p, d + y * stride + x * 4, 4);
            row[static_cast<size_t>(x) * 3] = static_cast<unsigned char>(p >> 16);
            row[static_cast<size_t>(x) * 3 + 1] = static_cast<unsigned char>(p >> 8);
            row[static_cast<size_t>(x) * 3 + 2] = static_cast<unsigned char>(p);
        }
        JSAMPROW rp = row.data();
        jpeg_write_scanlines(&info, &rp, 1);
    }
    jpeg_finish_compress(&info);
    // out and size are final only after jpeg_finish_compress, so the copy cannot come earlier.
    jpeg->assign(out, out + size);
    std::free(out);
    jpeg_destroy_compress(&info);
    cairo_surface_destroy(s);
    return true;
}

// Has to agree with the branches of CompileImage, where a kind that is not icon, bitmap or bybm
// gets the 10-byte header.
bool IsImageKind(const std::string& kind)
{
    return kind == "bitmap" || kind == "icon" || kind == "picture" || kind == "cicn" || kind == "bybm";
}

// Reads the words first, then renders or loads the one source, then packs it as the kind asks. out
// is cleared only once the words are accepted, and an icon that fails at a later size leaves the
// earlier ones in it.
bool CompileImage(const std::string& kind, const std::vector<ImageWord>& words, const std::string& baseDir,
                  std::vector<unsigned char>* out, std::string* error)
{
    std::string design, pngFile;
    std::vector<int> sizes;
    int width = 0, height = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        const ImageWord& w = words[i];
        // Takes the operand after the keyword and moves i on to it, so the loop's own step then
        // passes it. w still refers to the keyword, for the message.
        auto text = [&](std::string* into) {
            if (i + 1 >= words.size() || words[i + 1].kind != ImageWord::Text) {
                *error = "'" + w.text + "' takes a file name in double quotes";
                return false;
            }
            *into = words[++i].text;
            return true;
        };
        auto number = [&](int* into) {
            if (i + 1 >= words.size() || words[i + 1].kind != ImageWord::Number || words[i + 1].number < 1 ||
                words[i + 1].number > 4096) {
                *error = "'" + w.text + "' takes sizes from 1 to 4096";
                return false;
            }
            *into = static_cast<int>(words[++i].number);
            return true;
        };
        if (w.kind == ImageWord::Ident && w.text == "design") {
            if (!text(&design))
                return false;
        } else if (w.kind == ImageWord::Ident && w.text == "png") {
            if (!text(&pngFile))
                return false;
        } else if (w.kind == ImageWord::Ident && w.text == "size") {
            if (!number(&width) || !number(&height))
                return false;
        } else if (w.kind == ImageWord::Ident && w.text == "sizes" && kind == "icon") {
            // Takes numbers up to the next word that is none. An empty list is no error; the icon
            // then gets its one size further down.
            while (i + 1 < words.size() && words[i + 1].kind == ImageWord::Number) {
                int s = 0;
                if (!number(&s))
                    return false;
                sizes.push_back(s);
            }
        } else {
            *error = "unknown word '" + w.text + "' in an image body";
            return false;
        }
    }
    // Equal means both names are missing or both are given, and each of these is refused.
    if (design.empty() == pngFile.empty()) {
        *error = "an image body takes one source: design \"FILE\" or png \"FILE\"";
        return false;
    }
    // These kinds are drawn on white; icon and cicn keep their transparency.
    bool opaque = kind == "bitmap" || kind == "picture" || kind == "bybm";
    // Gives both sources the same shape: PNG bytes and their real size. w and h steer only a
    // design; a PNG file is passed on unchanged with the size from its header.
    auto render = [&](int w, int h, std::vector<unsigned char>* png, int* ow, int* oh) {
        if (!design.empty())
            return RenderDesign((fs::path(baseDir) / design).string(), w, h, opaque, png, ow, oh, error);
        if (!ReadFile(fs::path(baseDir) / pngFile, png)) {
            *error = "cannot read " + (fs::path(baseDir) / pngFile).string();
            return false;
        }
        if (!PngSize(*png, ow, oh)) {
            *error = pngFile + " is not a PNG image";
            return false;
        }
        return true;
    };
    out->clear();
    if (kind == "icon") {
        // Without sizes an icon has one image, as wide and high as the size word's width, or in
        // the design's own size when that is 0.
        if (sizes.empty())
            sizes.push_back(width > 0 ? width : 0);
        if (!pngFile.empty() && sizes.size() > 1) {
            *error = "an icon from one PNG file has one size";
            return false;
        }
        // The count comes first, then for each image u16 width, u16 height, u32 length and the PNG
        // bytes, in the order the sizes were given.
        AppendBE16(out, static_cast<unsigned>(sizes.size()));
        for (int s : sizes) {
            std::vector<unsigned char> png;
            int ow = 0, oh = 0;
            if (!render(s, s, &png, &ow, &oh))
                return false;
            AppendBE16(out, static_cast<unsigned>(ow));
            AppendBE16(out, static_cast<unsigned>(oh));
            AppendBE32(out, png.size());
            out->insert(out->end(), png.begin(), png.end());
        }
        return true;
    }
    std::vector<unsigned char> png;
    int ow = 0, oh = 0;
    if (!render(width, height, &png, &ow, &oh))
        return false;
    if (kind == "bitmap") {
        *out = std::move(png);
        return true;
    }
    if (kind == "bybm") {
        // A 1-bit picture: dark pixels are ink. 4 unused bytes, u16 row bytes, the bounds, then
        // the rows (bit 7 of a byte is its leftmost pixel).
        std::vector<unsigned char> ink;
        if (!Threshold(png, &ink, ow, oh)) {
            *error = "cannot read back the rendered picture";
            return false;
        }
        // Rounds up to whole bytes: 16 pixels take 2, 17 take 3.
        const int rowBytes = (ow + 7) / 8;
        AppendBE32(out, 0);
        AppendBE16(out, static_cast<unsigned>(rowBytes));
        AppendBE16(out, 0);
        AppendBE16(out, 0);
        AppendBE16(out, static_cast<unsigned>(oh));
        AppendBE16(out, static_cast<unsigned>(ow));
        for (int y = 0; y < oh; ++y)
            for (int b = 0; b < rowBytes; ++b) {
                unsigned char byte = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    const int x = b * 8 + bit;
                    // The pixel at x = 10 is bit 2 of byte 1 and sets 0x20. Places beyond the
                    // width are skipped, so the padding of the last byte stays 0.
                    if (x < ow && ink[static_cast<size_t>(y * ow + x)]) byte |= static_cast<unsigned char>(0x80 >> bit);
                }
                out->push_back(byte);
            }
        return true;
    }
    // 'PICT' and 'cicn': a 10-byte header with the frame, then the PNG.
    size_t total = 10 + png.size();
    // A picture's size field has 16 bits and holds the low part of the total: with a PNG of 70000
    // bytes, 70010 is written as 0x117A. The length of the resource, not this field, tells where
    // the PNG ends. A cicn has 0 here.
    AppendBE16(out, kind == "picture" ? static_cast<unsigned>(total & 0xFFFF) : 0);
    AppendBE16(out, 0);
    AppendBE16(out, 0);
    AppendBE16(out, static_cast<unsigned>(oh));
    AppendBE16(out, static_cast<unsigned>(ow));
    out->insert(out->end(), png.begin(), png.end());
    return true;
}

}  // namespace rescomp
