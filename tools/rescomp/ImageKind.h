#pragma once
// Image bodies of the resource source format: bitmaps, icons, pictures and colour icons,
// taken from PNG files or drawn at build time from design files (ImageGen).
//
//   resource 'W32B' 540 bitmap  { design "images/search-clear.design" }
//   resource 'W32I' 108 icon    { design "images/app.design" sizes 32 16 }
//   resource 'PICT' 132 picture { png "images/splash.png" }
//   resource 'cicn' 300 cicn    { design "images/badge.design" size 16 16 }
//
// Stored forms (all numbers big-endian):
//   bitmap  ('W32B'): the PNG file of the image (opaque).
//   icon    ('W32I'): u16 count, then per image u16 width, u16 height, u32 length, the PNG
//                     (with alpha: transparent pixels are the icon's mask).
//   picture ('PICT'): u16 size (low 16 bits of the whole length), the frame (s16 top, left,
//                     bottom, right; 0, 0, height, width), then the PNG.
//   cicn    ('cicn'): u16 0, the bounds as for a picture, then the PNG with alpha.

#include <string>
#include <vector>

namespace rescomp {

// One word of an image body: an identifier, a number or a quoted text.
struct ImageWord {
    enum Kind { Ident, Number, Text } kind = Ident;
    std::string text;
    long long number = 0;
};

bool IsImageKind(const std::string& kind);

// Compiles an image body of the given kind; paths are relative to baseDir. Returns false with
// a message on any error (unknown word, unreadable or bad PNG, a design that does not draw).
bool CompileImage(const std::string& kind, const std::vector<ImageWord>& words, const std::string& baseDir,
                  std::vector<unsigned char>* out, std::string* error);

// ImageGen: draws a design file at a size (0, 0: the design's own) into PNG bytes. Design
// files are lines of drawing commands; see docs/resources.md.
bool RenderDesign(const std::string& designPath, int width, int height, bool opaque,
                  std::vector<unsigned char>* png, int* outWidth, int* outHeight, std::string* error);

// Draws a design at its own size into a JPEG file's bytes (a skin picture shipped beside the
// program).
bool RenderDesignJpeg(const std::string& designPath, int quality, std::vector<unsigned char>* jpeg,
                      std::string* error);

// Reads the size of PNG data (false when it is not PNG).
bool PngSize(const std::vector<unsigned char>& png, int* width, int* height);

}  // namespace rescomp
