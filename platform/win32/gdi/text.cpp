// Fonts and text: fontconfig chooses the face, Cairo's FreeType backend draws it.

#include "platform/win32/Gdi.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a predefined macro, Clang through __has_feature. If
// neither reports it, VELTO_LEAK_CHECKED stays undefined, which counts as 0 in the #if tests
// below.
#define VELTO_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in an #if of its own because a compiler without __has_feature could not
// parse the call, even behind a defined() check on the same line.
#define VELTO_LEAK_CHECKED 1
#endif
#endif
#if VELTO_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace velto::win32 {

// Runs FcInit at most once per process: the first caller runs the initialiser of the static, and
// threads that arrive meanwhile wait for it. A failure is remembered and not retried.
void StartFontconfig()
{
    static const bool started = [] {
        // Its first configuration keeps a pattern that nothing refers to for the life of the
        // process. Under the leak checker that is no leak of ours, and left to the suppressions
        // it would cost every process that draws text the symbolising of its stack at exit.
#if VELTO_LEAK_CHECKED
        __lsan_disable();
#endif
        const bool ok = FcInit();
#if VELTO_LEAK_CHECKED
        // Must pair with the disable above on the same thread, or later allocations of this thread
        // would also go unreported.
        __lsan_enable();
#endif
        return ok;
    }();
    (void)started;
}

namespace {

std::string Lower(std::string s)
{
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which
    // bytes from 0x80 up have where char is signed.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Wingdings is matched as a prefix, so "Wingdings 2" counts too; the other two names must match in
// full, apart from case.
bool IsSymbolFace(const std::string& face)
{
    std::string f = Lower(face);
    return f.rfind("wingdings", 0) == 0 || f == "webdings" || f == "marlett";
}

// Guards the named faces and the two font caches below. FaceFor, ScaledFor, NamedFaceOf and
// FamilyFor do not take it themselves; MeasureFont, TextWidth, GlyphBox, DrawTextRun,
// IsGlyphNamedFace and InstallGlyphNamedFace do. The mutex is not recursive, so code that holds it
// must not call one of those six.
std::mutex gFontLock;

// A face installed by name whose character codes choose glyphs of a font file by glyph name.
struct NamedFace {
    // The indices in the glyph table belong to this font file and mean nothing in another one.
    FT_Face ft = nullptr;
    cairo_font_face_t* face = nullptr;
    std::array<unsigned long, 256> glyph{};  // 0: the code draws nothing
    // Factor from the requested pixel size to the em size that ScaledFor gives Cairo: 20 pixels at
    // a scale of 0.5 become an em of 10.
    double emScale = 1.0;
};

// Keys are lower-case face names. The map is allocated and not freed, so no destructor tears it
// down at exit while another thread may still be drawing.
std::map<std::string, NamedFace>& NamedFaces()
{
    static auto& faces = *new std::map<std::string, NamedFace>;
    return faces;
}

// One FreeType library serves the named faces. If its start fails, null is kept, and
// InstallGlyphNamedFace then returns false on every call.
FT_Library FreeType()
{
    static FT_Library library = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0)
            l = nullptr;
        return l;
    }();
    return library;
}

// While set, MeasureFont, TextWidth and GlyphBox compute from the pixel size alone and open no
// font, so layouts do not depend on the installed fonts. DrawTextRun does not look at it and draws
// with the real face.
bool gFixedMetrics = false;

// Call with gFontLock held. The pointer leads into a map node: adding other faces leaves it valid,
// while installing the same name again overwrites what it points to.
const NamedFace* NamedFaceOf(const FontSpec& spec)
{
    auto& faces = NamedFaces();
    // Spares the lower-case copy of the name in the usual case that no face was installed.
    if (faces.empty())
        return nullptr;
    auto it = faces.find(Lower(spec.face));
    return it == faces.end() ? nullptr : &it->second;
}

// Call with gFontLock held. The result belongs to the cache or to the named face, so callers must
// not destroy it. A named face is returned whatever the weight and slant.
cairo_font_face_t* FaceFor(const FontSpec& spec)
{
    if (const NamedFace* named = NamedFaceOf(spec))
        return named->face;
    {
    static auto& cache = *new std::map<std::tuple<std::string, int, bool>, cairo_font_face_t*>;
    std::string family = FamilyFor(spec.face);
    // Weight is reduced to two classes, split at FW_SEMIBOLD (600): 500 shares the regular face
    // and 700 the bold one. The pattern below makes the same split, so key and face agree.
    auto key = std::make_tuple(family, spec.weight >= FW_SEMIBOLD ? 1 : 0, spec.italic);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    StartFontconfig();
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(p, FC_WEIGHT, spec.weight >= FW_SEMIBOLD ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(p, FC_SLANT, spec.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Both substitutions must come before FcFontMatch: the first applies the configured aliases
    // and rules, the second fills in defaults that matching relies on.
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, p, &result);
    FcPatternDestroy(p);
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match ? match : FcPatternCreate());
    // The match can go at once; the Cairo face holds what it needs of it.
    if (match)
        FcPatternDestroy(match);
    cache[key] = face;
    return face;
    }
}

// Call with gFontLock held. As in FaceFor, the cache owns the result and keeps it for the life of
// the process.
cairo_scaled_font_t* ScaledFor(const FontSpec& spec)
{
    static auto& cache = *new std::map<std::tuple<std::string, int, bool, int, int>, cairo_scaled_font_t*>;
    // The size is keyed in 64ths of a pixel, so that tiny floating-point differences do not create
    // new fonts: 12.5 gives 800, while 12.004 gives 768, the same entry as 12.
    int size64 = static_cast<int>(std::lround(spec.pixelSize * 64));
    // FamilyFor marks a named face with "@", so its entries cannot mix with those of a system
    // family. The escapement is reduced by full turns: 3690 shares the entry of 90. The remainder
    // keeps its sign, so -900 and 2700 are two entries for the same angle.
    auto key = std::make_tuple(FamilyFor(spec.face), spec.weight >= FW_SEMIBOLD ? 1 : 0, spec.italic, size64,
                               spec.escapement % 3600);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    cairo_matrix_t m, id;
    const NamedFace* named = NamedFaceOf(spec);
    const double em = spec.pixelSize * (named ? named->emScale : 1.0);
    cairo_matrix_init_scale(&m, em, em);
    // Escapement counts tenths of a degree counter-clockwise, while Cairo's y axis points down,
    // hence the minus sign: 900 becomes a rotation by -pi/2, text that runs upwards.
    if (spec.escapement % 3600 != 0)
        cairo_matrix_rotate(&m, -(spec.escapement % 3600) * M_PI / 1800.0);
    // DrawTextRun sets no transform on its context, so the font is made for the identity matrix to
    // match it.
    cairo_matrix_init_identity(&id);
    cairo_font_options_t* o = cairo_font_options_create();
    // With hinted metrics Cairo rounds advances to whole pixels, which keeps measured widths in
    // step with the drawn glyphs.
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_scaled_font_t* f = cairo_scaled_font_create(FaceFor(spec), &m, &id, o);
    cairo_font_options_destroy(o);
    cache[key] = f;
    return f;
}

std::string Utf8(const std::u32string& s) { return EncodeUtf8(s); }

// The glyphs of a text in a named face, placed from (x, y) along the baseline; gives the advance
// (in user space, along the baseline's direction).
std::vector<cairo_glyph_t> NamedGlyphs(const NamedFace& named, cairo_scaled_font_t* font, const std::u32string& text,
                                       double x, double y, double* advanceX, double* advanceY)
{
    // A code above 255 or without a glyph is skipped and takes no room: if the middle one of three
    // codes has none, the outer two stand side by side.
    std::vector<cairo_glyph_t> glyphs;
    for (char32_t c : text) {
        const unsigned long index = c < 256 ? named.glyph[c] : 0;
        if (index == 0)
            continue;
        cairo_glyph_t g{index, x, y};
        cairo_text_extents_t e;
        // Advances come from the scaled font, so with a rotated font they have a y part too and
        // the next glyph follows the slanted baseline.
        cairo_scaled_font_glyph_extents(font, &g, 1, &e);
        glyphs.push_back(g);
        x += e.x_advance;
        y += e.y_advance;
    }
    // These are end positions, not distances: they include the starting x and y. TextWidth starts
    // at (0, 0), which makes them the width.
    if (advanceX)
        *advanceX = x;
    if (advanceY)
        *advanceY = y;
    return glyphs;
}

// The fixed table of UseFixedFontMetrics.
double FixedAdvance(const FontSpec& spec) { return std::max(1.0, std::floor(spec.pixelSize / 2)); }
double FixedDescent(const FontSpec& spec) { return std::floor(spec.pixelSize / 4); }
// Taking the ascent as the remainder makes ascent plus descent equal the rounded pixel size: 13
// gives a descent of 3 and an ascent of 10, with an advance of 6.
double FixedAscent(const FontSpec& spec) { return std::round(spec.pixelSize) - FixedDescent(spec); }

}  // namespace

// Makes a font file usable under a face name, which then wins over the substitutes in FamilyFor. A
// null table or a null entry leaves those codes blank. Returns false, with nothing registered,
// when the name is empty or the file cannot be opened.
bool InstallGlyphNamedFace(const std::string& face, const std::string& fontFile, const char* const glyphNames[256],
                           double emScale)
{
    std::lock_guard<std::mutex> g(gFontLock);
    FT_Library library = FreeType();
    FT_Face ft = nullptr;
    if (!library || face.empty() || FT_New_Face(library, fontFile.c_str(), 0, &ft) != 0)
        return false;
    NamedFace named;
    named.ft = ft;
    named.emScale = emScale > 0 ? emScale : 1.0;
    // FT_Get_Name_Index gives 0 for a name the font lacks, the same value that marks a code that
    // draws nothing, so unknown names need no handling of their own.
    for (int c = 0; c < 256; ++c)
        if (glyphNames && glyphNames[c])
            named.glyph[static_cast<size_t>(c)] =
                FT_Get_Name_Index(ft, const_cast<FT_String*>(reinterpret_cast<const FT_String*>(glyphNames[c])));
    // Cairo does not take over the FT_Face, so it must not be closed while this face or a scaled
    // font made from it is in use.
    named.face = cairo_ft_font_face_create_for_ft_face(ft, 0);
    // A face replaced later keeps its FreeType face and Cairo face: scaled fonts made from them
    // may still be cached, so both live as long as the process.
    NamedFaces()[Lower(face)] = named;
    return true;
}

// Takes gFontLock, so it must not be called with the lock held.
bool IsGlyphNamedFace(const std::string& face)
{
    std::lock_guard<std::mutex> g(gFontLock);
    return NamedFaces().count(Lower(face)) != 0;
}

void UseFixedFontMetrics(bool on) { gFixedMetrics = on; }
bool FixedFontMetrics() { return gFixedMetrics; }


// Windows faces and the installed faces that stand in for them.
std::string FamilyFor(const std::string& face)
{
    // The result is both the family asked of fontconfig and part of the cache keys. Installed
    // named faces are tested first, so an installed "Wingdings" is used in place of the substitute
    // below.
    std::string f = Lower(face);
    if (NamedFaces().count(f))
        return "@" + f;
    // Symbol faces land here as well: MapSymbolText turns their codes into Unicode symbols, which
    // an ordinary text font can supply.
    if (f.empty() || f == "tahoma" || f == "ms sans serif" || f == "ms shell dlg" || f == "ms shell dlg 2" ||
        f == "segoe ui" || f == "verdana" || f == "system" || f == "geneva" || f == "chicago" || f == "charcoal" ||
        f == "lucida grande" || f == "microsoft sans serif" || IsSymbolFace(face))
        return "DejaVu Sans";
    if (f == "arial" || f == "helvetica" || f == "arial narrow")
        return "Liberation Sans";
    if (f.find("times") != std::string::npos || f == "georgia" || f == "new york" || f == "ms serif")
        return "Liberation Serif";
    if (f.find("courier") != std::string::npos || f == "monaco" || f == "consolas" || f == "lucida console" ||
        f == "fixedsys" || f == "terminal")
        return "Liberation Mono";
    // An unknown name passes through with its own spelling, and fontconfig picks the nearest
    // installed family.
    return face;
}

// Gives exactly one character for each one it takes, so the length stays the same; a code without
// an entry passes through unchanged. One table serves the symbol faces together.
std::u32string MapSymbolText(const std::u32string& text)
{
    std::u32string out;
    for (char32_t c : text) {
        switch (c) {
        case 0xFC: out.push_back(0x2713); break;  // check mark
        case 0xFB: out.push_back(0x2717); break;  // ballot x
        case 0xFD: out.push_back(0x2612); break;
        case 0xFE: out.push_back(0x2611); break;
        case 0x6C: out.push_back(0x25CF); break;  // black circle
        case 0x6E: out.push_back(0x25A0); break;  // black square
        case 0x6F: out.push_back(0x25A1); break;
        case 0x75: out.push_back(0x25C6); break;  // black diamond
        case 0xA8: out.push_back(0x25FB); break;
        case 0xE0: out.push_back(0x2190); break;
        case 0xDF: out.push_back(0x2190); break;  // arrows
        case 0xE8: out.push_back(0x2192); break;
        case 0xE9: out.push_back(0x2191); break;
        case 0xEA: out.push_back(0x2193); break;
        case 0xF0: out.push_back(0x21E8); break;
        case 0x33: out.push_back(0x25C0); break;  // left and right pointers (Webdings, Marlett)
        case 0x34: out.push_back(0x25B6); break;
        default: out.push_back(c); break;
        }
    }
    return out;
}

FontMetrics MeasureFont(const FontSpec& spec)
{
    // Returns before the lock and before a font is loaded. A size of 12 gives ascent 9, descent 3,
    // height 12 and advances of 6.
    if (gFixedMetrics) {
        const double a = FixedAdvance(spec);
        return {FixedAscent(spec), FixedDescent(spec), FixedAscent(spec) + FixedDescent(spec), a, a};
    }
    std::lock_guard<std::mutex> g(gFontLock);
    cairo_font_extents_t e;
    cairo_scaled_font_extents(ScaledFor(spec), &e);
    cairo_text_extents_t x;
    cairo_scaled_font_text_extents(ScaledFor(spec), "x", &x);
    // Ascent and descent are rounded up so that a cell made of whole pixels does not cut the
    // glyphs. The average width is taken from the letter x.
    return {std::ceil(e.ascent), std::ceil(e.descent), e.height, std::ceil(e.max_x_advance), std::round(x.x_advance)};
}

double TextWidth(const FontSpec& spec, const std::u32string& text)
{
    // Counts characters, not glyphs: five characters at size 12 measure 30.
    if (gFixedMetrics)
        return FixedAdvance(spec) * static_cast<double>(text.size());
    std::lock_guard<std::mutex> g(gFontLock);
    if (const NamedFace* named = NamedFaceOf(spec)) {
        // Measured without rotation: at an escapement of 900 the advance would lie along y, and x
        // would stay near zero.
        FontSpec flat = spec;
        flat.escapement = 0;
        double x = 0;
        NamedGlyphs(*named, ScaledFor(flat), text, 0, 0, &x, nullptr);
        return std::round(x);
    }
    std::u32string t = spec.symbol ? MapSymbolText(text) : text;
    cairo_text_extents_t e;
    cairo_scaled_font_text_extents(ScaledFor(spec), Utf8(t).c_str(), &e);
    // The sum is rounded once, not letter by letter, so the widths of two parts may differ by a
    // pixel from the width of the whole.
    return std::round(e.x_advance);
}

// Gives the ink box relative to the glyph's origin on the baseline. Cairo's y grows downwards, so
// a glyph that stands on the line has a negative y. When the result is false, the outputs are left
// untouched.
bool GlyphBox(const FontSpec& spec, char32_t ch, double* x, double* y, double* width, double* height, double* advance)
{
    if (gFixedMetrics) {
        *x = 0;
        *y = -FixedAscent(spec);
        *width = *advance = FixedAdvance(spec);
        *height = FixedAscent(spec) + FixedDescent(spec);
        return true;
    }
    std::lock_guard<std::mutex> g(gFontLock);
    if (const NamedFace* named = NamedFaceOf(spec)) {
        FontSpec flat = spec;
        flat.escapement = 0;
        cairo_scaled_font_t* font = ScaledFor(flat);
        const unsigned long index = ch < 256 ? named->glyph[ch] : 0;
        if (index == 0)
            return false;
        cairo_glyph_t glyph{index, 0, 0};
        cairo_text_extents_t e;
        cairo_scaled_font_glyph_extents(font, &glyph, 1, &e);
        *x = e.x_bearing;
        *y = e.y_bearing;
        *width = e.width;
        *height = e.height;
        *advance = e.x_advance;
        return true;
    }
    std::u32string t(1, ch);
    if (spec.symbol)
        t = MapSymbolText(t);
    cairo_text_extents_t e;
    cairo_scaled_font_text_extents(ScaledFor(spec), Utf8(t).c_str(), &e);
    // Cairo reports errors through a status that stays set on the font, so one test after
    // measuring is enough.
    if (cairo_scaled_font_status(ScaledFor(spec)) != CAIRO_STATUS_SUCCESS)
        return false;
    *x = e.x_bearing;
    *y = e.y_bearing;
    *width = e.width;
    *height = e.height;
    *advance = e.x_advance;
    return true;
}

// Draws with (x, y) as the start of the baseline, not the top of the cell. Takes gFontLock, so
// measuring must be finished before or happen outside.
void DrawTextRun(cairo_surface_t* surface, const cairo_region_t* clip, const FontSpec& spec, double x, double y,
                 const std::u32string& text, COLORREF color)
{
    std::lock_guard<std::mutex> g(gFontLock);
    std::u32string t = spec.symbol ? MapSymbolText(text) : text;
    cairo_t* cr = cairo_create(surface);
    int n = cairo_region_num_rectangles(clip);
    // The rectangles gather into one path and become one clip. With an empty region the path is
    // empty too, and such a clip lets nothing through.
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(clip, i, &r);
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    }
    cairo_clip(cr);
    cairo_set_scaled_font(cr, ScaledFor(spec));
    cairo_set_source_rgb(cr, GetRValue(color) / 255.0, GetGValue(color) / 255.0, GetBValue(color) / 255.0);
    if (const NamedFace* named = NamedFaceOf(spec)) {
        // Takes the text as given, not the mapped copy, because its codes index the face's own
        // glyph table. The font keeps its escapement here, unlike in TextWidth, so the glyphs
        // follow the rotated baseline.
        std::vector<cairo_glyph_t> glyphs = NamedGlyphs(*named, ScaledFor(spec), text, x, y, nullptr, nullptr);
        cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
        cairo_destroy(cr);
        return;
    }
    cairo_move_to(cr, x, y);
    std::string u = Utf8(t);
    cairo_show_text(cr, u.c_str());
    cairo_text_extents_t e;
    cairo_scaled_font_text_extents(ScaledFor(spec), u.c_str(), &e);
    if (spec.underline || spec.strike) {
        // Without antialiasing the thin rules come out as solid pixel rows, not as grey smears
        // over two rows.
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        double thick = std::max(1.0, std::round(spec.pixelSize / 14));
        cairo_set_line_width(cr, thick);
        if (spec.underline) {
            // The half pixel centres a line of thickness 1 on a pixel row. At size 14 and baseline
            // 20, round(20 + 1.4) + 0.5 is 21.5, which covers row 21; the strike line below lands
            // at 16.5.
            double uy = std::round(y + std::max(1.0, spec.pixelSize / 10)) + 0.5;
            cairo_move_to(cr, x, uy);
            cairo_line_to(cr, x + e.x_advance, uy);
        }
        if (spec.strike) {
            double sy = std::round(y - spec.pixelSize * 0.3) + 0.5;
            cairo_move_to(cr, x, sy);
            cairo_line_to(cr, x + e.x_advance, sy);
        }
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
}

// Turns a LOGFONT into the spec used for measuring and drawing. A positive height calls
// MeasureFont, which may load the font and takes gFontLock, so do not call this with the lock
// held.
static FontSpec SpecOf(const LOGFONTA& lf)
{
    FontSpec s;
    s.face = lf.lfFaceName;
    s.weight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
    s.italic = lf.lfItalic != 0;
    s.underline = lf.lfUnderline != 0;
    s.strike = lf.lfStrikeOut != 0;
    s.symbol = IsSymbolFace(s.face) || lf.lfCharSet == SYMBOL_CHARSET;
    s.escapement = lf.lfEscapement;
    // A negative height is the em size itself: -12 gives 12 pixels.
    if (lf.lfHeight < 0) {
        s.pixelSize = -lf.lfHeight;
    } else if (lf.lfHeight > 0) {
        // A positive height is the cell height: ascent plus descent.
        FontSpec unit = s;
        // Measures the face at 100 pixels and scales: if the cell there is 125 high, a requested
        // height of 20 gives 20 * 100 / 125 = 16 pixels. With fixed metrics the cell is exactly
        // 100, so the height comes back unchanged.
        unit.pixelSize = 100;
        FontMetrics m = MeasureFont(unit);
        double cell = m.ascent + m.descent;
        s.pixelSize = cell > 0 ? lf.lfHeight * 100.0 / cell : lf.lfHeight;
    } else {
        s.pixelSize = 12;
    }
    return s;
}

// Returns the bare object without a handle; CreateFontIndirectA registers its own. The spec is
// derived from lf, so the fields must be filled in before SpecOf runs.
FontObj* MakeFontObj(int height, int weight, bool italic, const char* face)
{
    auto* f = new FontObj;
    f->lf.lfHeight = height;
    f->lf.lfWeight = weight;
    f->lf.lfItalic = italic ? 1 : 0;
    std::strncpy(f->lf.lfFaceName, face, LF_FACESIZE - 1);
    f->spec = SpecOf(f->lf);
    return f;
}

// A handle that is no DC, or a DC without a font, yields a default spec, so callers need no check
// for failure.
FontSpec SpecOfDC(HDC hdc)
{
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    if (!dc || !dc->font)
        return FontSpec{};
    return dc->font->spec;
}

}  // namespace velto::win32

using namespace velto::win32;

HFONT CreateFontIndirectA(const LOGFONTA* lf)
{
    if (!lf)
        return nullptr;
    auto* f = new FontObj;
    f->lf = *lf;
    // The caller's name may fill the whole array. It is terminated here, before SpecOf reads it as
    // a C string.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    f->spec = SpecOf(f->lf);
    return static_cast<HFONT>(static_cast<void*>(Register(f)));
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR face)
{
    // Zeroed first, so the copied name stays terminated: strncpy writes at most LF_FACESIZE - 1
    // bytes and leaves the last one alone. With a null face the name stays empty, which FamilyFor
    // answers with its default family.
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    if (face)
        std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectA(&lf);
}

BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* tm)
{
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    if (!dc || !tm)
        return FALSE;
    const FontSpec& s = dc->font->spec;
    FontMetrics m = MeasureFont(s);
    std::memset(tm, 0, sizeof *tm);
    tm->tmAscent = static_cast<LONG>(m.ascent);
    tm->tmDescent = static_cast<LONG>(m.descent);
    // Added up from the stored integers, so that height equals ascent plus descent exactly, as
    // Windows programs expect.
    tm->tmHeight = tm->tmAscent + tm->tmDescent;
    // The part of the cell beyond the em size: a height of 15 at 12 pixels gives 3. Both leadings
    // are held at zero or above, since rounding or an unusual font could make the difference
    // negative.
    tm->tmInternalLeading = std::max<LONG>(0, tm->tmHeight - static_cast<LONG>(std::lround(s.pixelSize)));
    tm->tmExternalLeading = std::max<LONG>(0, static_cast<LONG>(std::lround(m.height)) - tm->tmHeight);
    tm->tmAveCharWidth = static_cast<LONG>(m.averageWidth);
    tm->tmMaxCharWidth = static_cast<LONG>(m.maxAdvance);
    tm->tmWeight = s.weight;
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFF;
    tm->tmDefaultChar = 0x1F;
    tm->tmBreakChar = 0x20;
    tm->tmItalic = s.italic;
    tm->tmUnderlined = s.underline;
    tm->tmStruckOut = s.strike;
    tm->tmPitchAndFamily = 0x06 | FF_SWISS;  // variable pitch, TrueType
    tm->tmCharSet = s.symbol ? SYMBOL_CHARSET : ANSI_CHARSET;
    return TRUE;
}

// Reports the name the font was created with, not the family that stands in for it. A null buffer
// asks for the size needed, with the terminator; otherwise the count leaves it out. "Arial" with a
// size of 5 copies "Aria" and returns 4.
int GetTextFaceA(HDC hdc, int size, LPSTR face)
{
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    if (!dc)
        return 0;
    int n = static_cast<int>(std::strlen(dc->font->lf.lfFaceName));
    if (!face)
        return n + 1;
    n = std::min(n, size - 1);
    std::memcpy(face, dc->font->lf.lfFaceName, static_cast<size_t>(n));
    face[n] = 0;
    return n;
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int length, LPSIZE size)
{
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    if (!dc || !size)
        return FALSE;
    FontSpec s = dc->font->spec;
    std::u32string u = DecodeText(s.symbol ? CP_1252 : CP_ACP, text, length);
    if (s.symbol)
        u = DecodeText(CP_1252, text, length);
    FontMetrics m = MeasureFont(s);
    size->cx = static_cast<LONG>(TextWidth(s, u));
    // The height comes from the font alone, so an empty text still has the height of a line.
    size->cy = static_cast<LONG>(m.ascent + m.descent);
    return TRUE;
}

BOOL GetCharWidth32A(HDC hdc, UINT first, UINT last, LPINT widths)
{
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    if (!dc || !widths || last < first)
        return FALSE;
    // The array starts at first, not at code 0: a range of 65 to 67 fills widths[0] to widths[2],
    // so the caller must provide last - first + 1 entries.
    for (UINT c = first; c <= last; ++c) {
        char ch = static_cast<char>(c);
        std::u32string u = DecodeText(CP_1252, &ch, 1);
        widths[c - first] = static_cast<INT>(TextWidth(dc->font->spec, u));
    }
    return TRUE;
}

namespace velto::win32 {
// Draws text at a logical point with the DC's alignment, colours and background mode.
static BOOL DrawTextAt(HDC hdc, int x, int y, const std::u32string& text, const RECT* opaque, const RECT* clipTo)
{
    Target t(hdc);
    if (!t.dc)
        return FALSE;
    DCObj* dc = t.dc;
    const FontSpec& s = dc->font->spec;
    FontMetrics m = MeasureFont(s);
    double width = TextWidth(s, text);
    // With TA_UPDATECP the DC's current position replaces the x and y passed in.
    if (dc->align & TA_UPDATECP) {
        x = dc->pos.x;
        y = dc->pos.y;
    }
    double px = x + t.offset.x, py = y + t.offset.y;
    // TA_CENTER contains the TA_RIGHT bit, and TA_BASELINE contains the TA_BOTTOM bit. So the
    // masked value is compared as a whole; testing one bit would take centred text for
    // right-aligned.
    UINT h = dc->align & (TA_CENTER | TA_RIGHT);
    if (h == TA_CENTER)
        px -= std::round(width / 2);
    else if (h == TA_RIGHT)
        px -= width;
    UINT v = dc->align & (TA_BOTTOM | TA_BASELINE);
    // Turns the reference point into the baseline that DrawTextRun needs. With ascent 12, descent
    // 3 and y 50, top alignment gives 62 and bottom alignment 47.
    double baseline = v == TA_BASELINE ? py : v == TA_BOTTOM ? py - m.descent : py + m.ascent;
    // A copy, because narrowing it to clipTo must not change the target's own region.
    cairo_region_t* clip = cairo_region_copy(t.clip);
    if (clipTo) {
        cairo_rectangle_int_t c{clipTo->left + t.offset.x, clipTo->top + t.offset.y, clipTo->right - clipTo->left,
                                clipTo->bottom - clipTo->top};
        cairo_region_intersect_rectangle(clip, &c);
    }
    if (opaque) {
        BrushObj bk(BS_SOLID, dc->bk);
        RECT r = *opaque;
        OffsetRect(&r, t.offset.x, t.offset.y);
        FillRectDevice(t, r, &bk, PATCOPY);
    }
    if (dc->bkMode == OPAQUE && !opaque) {
        BrushObj bk(BS_SOLID, dc->bk);
        RECT r{static_cast<LONG>(px), static_cast<LONG>(baseline - m.ascent), static_cast<LONG>(px + width),
               static_cast<LONG>(baseline + m.descent)};
        // FillRectDevice receives the target, so the narrowed region is lent to it for this one
        // call. The old one must be put back, since the copy is destroyed below.
        cairo_region_t* saved = t.clip;
        t.clip = clip;
        FillRectDevice(t, r, &bk, PATCOPY);
        t.clip = saved;
    }
    COLORREF color = t.mono ? FromPixel(t.Color(dc->text)) : dc->text;
    // Tells Cairo that pixels may have changed outside its own drawing. The flush after the text
    // completes Cairo's work before the pixels are touched directly again.
    cairo_surface_mark_dirty(t.surface);
    DrawTextRun(t.surface, clip, s, px, baseline, text, color);
    cairo_surface_flush(t.surface);
    cairo_region_destroy(clip);
    // Uses the logical x, without the target's offset. From x 100 a width of 30 moves the position
    // to 130, or to 70 for right-aligned text, so the next run continues there.
    if (dc->align & TA_UPDATECP)
        dc->pos.x = x + static_cast<LONG>(h == TA_RIGHT ? -width : width);
    return TRUE;
}
}  // namespace velto::win32

// The bytes of a text as they are (a face whose codes are its own glyph numbers).
static std::u32string RawBytes(const char* text, int length)
{
    // The cast keeps bytes from 0x80 up as codes 128 to 255 instead of letting them turn negative.
    // A null text or a negative length gives an empty result.
    std::u32string out;
    for (int i = 0; text && i < length; ++i)
        out.push_back(static_cast<unsigned char>(text[i]));
    return out;
}

static std::u32string DecodeFor(HDC hdc, LPCSTR text, int length)
{
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    // A negative length means the text ends at its terminator.
    if (length < 0 && text)
        length = static_cast<int>(std::strlen(text));
    // Must come before the code page step: CP_1252 turns byte 0x80 into U+20AC, which lies beyond
    // the 256 entries of a named face and would be skipped.
    if (dc && dc->font && IsGlyphNamedFace(dc->font->spec.face))
        return RawBytes(text, length);
    bool symbol = dc && dc->font && dc->font->spec.symbol;
    return DecodeText(symbol ? CP_1252 : CP_ACP, text, length);
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int length)
{
    if (!text)
        return FALSE;
    return DrawTextAt(hdc, x, y, DecodeFor(hdc, text, length), nullptr, nullptr);
}

BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT length, const INT*)
{
    // A null text still goes on as an empty one, so a call that just wants its rectangle filled
    // works.
    std::u32string u = text ? DecodeFor(hdc, text, static_cast<int>(length)) : std::u32string();
    const RECT* opaque = (options & ETO_OPAQUE) ? rect : nullptr;
    const RECT* clip = (options & ETO_CLIPPED) ? rect : nullptr;
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    if (!dc)
        return FALSE;
    // The DC's mode is changed for this call alone and is put back whether or not drawing
    // succeeds.
    int mode = dc->bkMode;
    if (opaque)
        dc->bkMode = TRANSPARENT;
    BOOL ok = DrawTextAt(hdc, x, y, u, opaque, clip);
    dc->bkMode = mode;
    return ok;
}

int DrawTextA(HDC hdc, LPCSTR text, int length, LPRECT rect, UINT format)
{
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    if (!dc || !text || !rect)
        return 0;
    const FontSpec& s = dc->font->spec;
    FontMetrics m = MeasureFont(s);
    int lineHeight = static_cast<int>(m.ascent + m.descent);
    std::u32string all = DecodeFor(hdc, text, length);
    // Ampersands mark mnemonics unless DT_NOPREFIX: "&&" is one ampersand; the marked letter is
    // underlined on Windows only when keyboard cues show, which they never do here.
    if (!(format & DT_NOPREFIX)) {
        // "A&&B &File" becomes "A&B File"; a single ampersand at the very end is dropped as well.
        std::u32string out;
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == U'&') {
                if (i + 1 < all.size() && all[i + 1] == U'&')
                    out.push_back(U'&'), ++i;
                continue;
            }
            out.push_back(all[i]);
        }
        all = out;
    }
    std::vector<std::u32string> lines;
    int maxWidth = rect->right - rect->left;
    auto widthOf = [&](const std::u32string& l) { return static_cast<int>(TextWidth(s, l)); };
    if (format & DT_SINGLELINE) {
        std::u32string l;
        for (char32_t c : all)
            if (c != U'\r' && c != U'\n')
                l.push_back(c);
        lines.push_back(l);
    } else {
        std::u32string cur;
        // Runs one step past the end so that the last line is closed by the same code. Thus an
        // empty text gives one empty line, and "a\n" gives two.
        for (size_t i = 0; i <= all.size(); ++i) {
            if (i == all.size() || all[i] == U'\n') {
                if (!cur.empty() && cur.back() == U'\r')
                    cur.pop_back();
                if (format & DT_WORDBREAK) {
                    // Break at blanks so that each line fits.
                    std::u32string line;
                    size_t p = 0;
                    while (p < cur.size()) {
                        size_t q = cur.find(U' ', p);
                        std::u32string word = cur.substr(p, q == std::u32string::npos ? std::u32string::npos : q - p);
                        std::u32string trial = line.empty() ? word : line + U' ' + word;
                        // A line is closed only if it already holds something, so a word wider
                        // than the rectangle gets a line of its own and is not split. With 6-pixel
                        // characters and a width of 30, "one two" needs 42 and becomes two lines.
                        if (!line.empty() && widthOf(trial) > maxWidth) {
                            lines.push_back(line);
                            line = word;
                        } else {
                            line = trial;
                        }
                        if (q == std::u32string::npos)
                            break;
                        p = q + 1;
                    }
                    lines.push_back(line);
                } else {
                    lines.push_back(cur);
                }
                cur.clear();
            } else {
                cur.push_back(all[i]);
            }
        }
    }
    if (format & DT_END_ELLIPSIS) {
        for (auto& l : lines) {
            if (widthOf(l) <= maxWidth)
                continue;
            std::u32string e = U"...";
            // Drops characters until the rest fits together with the dots: with 6-pixel characters
            // and a width of 30, "abcdefgh" becomes "ab...". If even the dots are too wide, they
            // stand alone.
            while (!l.empty() && widthOf(l + e) > maxWidth)
                l.pop_back();
            l += e;
        }
    }
    int total = lineHeight * static_cast<int>(lines.size());
    // Measures without drawing. It comes after breaking and shortening, so the rectangle fits the
    // lines as they would be drawn; its left and top stay fixed.
    if (format & DT_CALCRECT) {
        int w = 0;
        for (auto& l : lines)
            w = std::max(w, widthOf(l));
        rect->right = rect->left + w;
        rect->bottom = rect->top + total;
        return total;
    }
    int y = rect->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - lineHeight;
    }
    UINT oldAlign = dc->align;
    // The positions below are top-left corners worked out here. The DC's own alignment would shift
    // them a second time, and TA_UPDATECP would replace them, so it is set aside until the lines
    // are drawn.
    dc->align = TA_LEFT | TA_TOP;
    for (auto& l : lines) {
        int w = widthOf(l);
        int x = rect->left;
        if (format & DT_CENTER)
            x = rect->left + (rect->right - rect->left - w) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - w;
        DrawTextAt(hdc, x, y, l, nullptr, (format & DT_NOCLIP) ? nullptr : rect);
        y += lineHeight;
    }
    dc->align = oldAlign;
    return total;
}

DWORD GetGlyphOutlineA(HDC hdc, UINT ch, UINT format, GLYPHMETRICS* gm, DWORD, LPVOID, const MAT2*)
{
    auto* dc = Get<DCObj>(hdc, GdiObject::DC);
    if (!dc || !gm || format != GGO_METRICS)
        return GDI_ERROR;
    char c = static_cast<char>(ch & 0xFF);
    // Decoded the same way as in DecodeFor, so that the box belongs to the glyph that TextOutA
    // would draw.
    std::u32string u = IsGlyphNamedFace(dc->font->spec.face) ? RawBytes(&c, 1) : DecodeText(CP_1252, &c, 1);
    double x, y, w, h, adv;
    if (!GlyphBox(dc->font->spec, u[0], &x, &y, &w, &h, &adv))
        return GDI_ERROR;
    // The black box is at least 1 by 1, even for a blank such as the space, whose ink box is
    // empty.
    gm->gmBlackBoxX = static_cast<UINT>(std::max(1.0, std::ceil(w)));
    gm->gmBlackBoxY = static_cast<UINT>(std::max(1.0, std::ceil(h)));
    // GDI measures the origin upwards from the baseline, Cairo downwards, so y changes sign.
    // Rounding goes outwards: x -0.4 becomes -1, and y -8.3 becomes 9.
    gm->gmptGlyphOrigin = {static_cast<LONG>(std::floor(x)), static_cast<LONG>(std::ceil(-y))};
    gm->gmCellIncX = static_cast<SHORT>(std::lround(adv));
    gm->gmCellIncY = 0;
    return 0;
}
