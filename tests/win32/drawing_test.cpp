// Drawing on the shared raster: lines, rectangles, text, an XOR outline and blits, checked
// pixel by pixel, and a PNG snapshot of a window.

#include "platform/win32/Gdi.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "tests/support/services.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// A COLORREF keeps red in its lowest byte, the reverse of the 32-bit pixels in the DIB test below.
constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0), kRed = RGB(255, 0, 0),
                   kBlue = RGB(0, 0, 255);

// Gives each test a memory context with a white bitmap of 100 x 80 selected, so pixels can be
// checked without a window.
class Drawing : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        dc = CreateCompatibleDC(nullptr);
        // Made to match the screen and not `dc`: a new memory context holds a 1 x 1 monochrome
        // bitmap, and a bitmap compatible with it would be monochrome too.
        bitmap = CreateCompatibleBitmap(screen(), 100, 80);
        old = SelectObject(dc, bitmap);
        RECT all{0, 0, 100, 80};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    void TearDown() override
    {
        // The bitmap must be out of the context before it is deleted, because DeleteObject refuses
        // one that is still selected.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    HDC screen()
    {
        // Fetched once, on the first call, and shared by the tests that follow. SetUp picks the
        // headless display before it gets here.
        static HDC s = GetDC(nullptr);
        return s;
    }
    // Counts exact matches in a half-open box: the right and bottom edges are left out, as in a
    // RECT.
    int CountColour(int l, int t, int r, int b, COLORREF c)
    {
        int n = 0;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                n += GetPixel(dc, x, y) == c;
        return n;
    }
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
};

TEST_F(Drawing, LinesLeaveOutTheirLastPointAndFollowTheCurrentPosition)
{
    HPEN red = CreatePen(PS_SOLID, 1, kRed);
    HGDIOBJ o = SelectObject(dc, red);
    MoveToEx(dc, 10, 10, nullptr);
    LineTo(dc, 20, 10);
    EXPECT_EQ(GetPixel(dc, 10, 10), kRed);
    EXPECT_EQ(GetPixel(dc, 19, 10), kRed);
    EXPECT_EQ(GetPixel(dc, 20, 10), kWhite);
    // LineTo moved the position to (20, 10) without painting it, so this line starts there and
    // fills the corner.
    LineTo(dc, 20, 15);  // from the current position
    EXPECT_EQ(GetPixel(dc, 20, 10), kRed);
    EXPECT_EQ(GetPixel(dc, 20, 14), kRed);
    EXPECT_EQ(GetPixel(dc, 20, 15), kWhite);
    MoveToEx(dc, 30, 30, nullptr);
    LineTo(dc, 40, 40);  // a diagonal
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(GetPixel(dc, 30 + i, 30 + i), kRed) << i;
    // The old pen goes back first, so that the red one is free to be deleted.
    SelectObject(dc, o);
    DeleteObject(red);
}

// The raster helpers GDI and QuickDraw share: the pixels of a line, and a path's pixels as a region.
TEST(RasterShapes, LinePixelsAndPathRegions)
{
    std::vector<std::pair<int, int>> pixels;
    auto collect = [&](int x, int y) { pixels.emplace_back(x, y); };
    // With the end included the line has 5 pixels. Its y is half of x with halves going up: x = 1
    // gives 0.5 and so 1, x = 3 gives 1.5 and so 2.
    velto::win32::ForEachLinePixel(0, 0, 4, 2, true, collect);
    EXPECT_EQ(pixels, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}));
    pixels.clear();
    // Starts at (4, 2) and leaves out (0, 0), which makes 4 pixels.
    velto::win32::ForEachLinePixel(4, 2, 0, 0, false, collect);  // backwards, without its end
    EXPECT_EQ(pixels.size(), 4u);
    EXPECT_EQ(pixels.front(), std::make_pair(4, 2));
    pixels.clear();
    // A line that ends where it starts has nothing left once its end is left out.
    velto::win32::ForEachLinePixel(3, 3, 3, 3, false, collect);
    EXPECT_TRUE(pixels.empty());

    // The path is drawn in the same coordinates as the bounds, so the region comes back at (12,
    // 14) and not relative to the corner of the bounds.
    cairo_region_t* box = velto::win32::RegionOfPath({10, 10, 20, 20}, [](cairo_t* cr) {
        cairo_rectangle(cr, 12, 14, 5, 3);
        cairo_fill(cr);
    });
    cairo_rectangle_int_t expected{12, 14, 5, 3};
    cairo_region_t* want = cairo_region_create_rectangle(&expected);
    EXPECT_TRUE(cairo_region_equal(box, want));
    cairo_region_destroy(want);
    cairo_region_destroy(box);
    // Only pixels at least half covered count, and nothing outside the bounds.
    cairo_region_t* clipped = velto::win32::RegionOfPath({0, 0, 4, 4}, [](cairo_t* cr) {
        // Pixel 2 is covered from 2.6 on, which is 0.4 and too little, while pixel 3 is covered
        // fully. The bounds cut the rest, leaving x 3 with width 1 and y 0 with height 4.
        cairo_rectangle(cr, 2.6, -5, 10, 10);
        cairo_fill(cr);
    });
    cairo_rectangle_int_t extents;
    cairo_region_get_extents(clipped, &extents);
    EXPECT_EQ(extents.x, 3);
    EXPECT_EQ(extents.width, 1);
    EXPECT_EQ(extents.y, 0);
    EXPECT_EQ(extents.height, 4);
    cairo_region_destroy(clipped);
}

TEST_F(Drawing, RectanglesFrameWithThePenAndFillWithTheBrushInsideTheirEdges)
{
    HBRUSH blue = CreateSolidBrush(kBlue);
    HGDIOBJ ob = SelectObject(dc, blue);
    HGDIOBJ op = SelectObject(dc, GetStockObject(BLACK_PEN));
    // The right and bottom coordinates lie outside, so the frame runs from (10, 10) to (29, 19).
    Rectangle(dc, 10, 10, 30, 20);
    EXPECT_EQ(GetPixel(dc, 10, 10), kBlack);
    EXPECT_EQ(GetPixel(dc, 29, 19), kBlack);  // right and bottom edges are the last inside pixels
    EXPECT_EQ(GetPixel(dc, 30, 20), kWhite);
    EXPECT_EQ(GetPixel(dc, 15, 15), kBlue);
    // Inside the 1-pixel frame remain x 11 to 28 and y 11 to 18, 18 x 8 pixels of brush.
    EXPECT_EQ(CountColour(11, 11, 29, 19, kBlue), 18 * 8);
    RECT r{40, 40, 50, 45};
    FillRect(dc, &r, blue);
    EXPECT_EQ(CountColour(40, 40, 50, 45, kBlue), 50);
    EXPECT_EQ(GetPixel(dc, 50, 45), kWhite);
    RECT f{60, 10, 70, 20};
    FrameRect(dc, &f, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // The border of a 10 x 10 box: 100 pixels less the 8 x 8 inside.
    EXPECT_EQ(CountColour(60, 10, 70, 20, kBlack), 36);
    SelectObject(dc, op);
    SelectObject(dc, ob);
    // The call must fail and leave the bitmap whole, as the fixture goes on using it until
    // TearDown.
    EXPECT_FALSE(DeleteObject(bitmap));  // still selected
    DeleteObject(blue);
}

TEST_F(Drawing, AnXorOutlineDrawnTwiceLeavesNoTrace)
{
    // The left half turns black so that the outline, from x 30 to 70, crosses both colours.
    RECT half{0, 0, 50, 80};
    FillRect(dc, &half, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // Inverts what is already there and ignores the pen's colour, which is why a second pass
    // restores it.
    SetROP2(dc, R2_NOT);
    // Without the hollow brush the inside would be inverted along with the outline.
    HGDIOBJ ob = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, 30, 20, 70, 60);
    EXPECT_EQ(GetPixel(dc, 30, 30), kWhite);  // black under the outline turns white
    EXPECT_EQ(GetPixel(dc, 69, 30), kBlack);  // white turns black
    EXPECT_EQ(GetPixel(dc, 40, 40), kBlack);  // the inside is left alone
    EXPECT_EQ(GetPixel(dc, 60, 40), kWhite);
    Rectangle(dc, 30, 20, 70, 60);
    EXPECT_EQ(GetPixel(dc, 30, 30), kBlack);
    EXPECT_EQ(GetPixel(dc, 69, 30), kWhite);
    // The same with an XOR pen and a colour.
    SetROP2(dc, R2_XORPEN);
    HPEN red = CreatePen(PS_SOLID, 1, kRed);
    HGDIOBJ op = SelectObject(dc, red);
    MoveToEx(dc, 60, 5, nullptr);
    LineTo(dc, 90, 5);
    // White XOR red, channel by channel: 255 with 255 gives 0, and 255 with 0 stays 255.
    EXPECT_EQ(GetPixel(dc, 70, 5), RGB(0, 255, 255));
    MoveToEx(dc, 60, 5, nullptr);
    LineTo(dc, 90, 5);
    EXPECT_EQ(GetPixel(dc, 70, 5), kWhite);
    SelectObject(dc, op);
    SelectObject(dc, ob);
    DeleteObject(red);
}

TEST_F(Drawing, TextIsDrawnInTheTextColourAndMeasured)
{
    // A negative height sets the size of the characters without internal leading, so the full line
    // height measured below is at least 14.
    HFONT font = CreateFontA(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Tahoma");
    HGDIOBJ of = SelectObject(dc, font);
    SetTextColor(dc, kRed);
    SetBkMode(dc, TRANSPARENT);
    SIZE size;
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "Velto", 5, &size));
    // A loose range, so that small differences in the font's widths do not matter.
    EXPECT_GT(size.cx, 25);
    EXPECT_LT(size.cx, 60);
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_EQ(size.cy, tm.tmHeight);
    EXPECT_GE(tm.tmHeight, 14);
    TextOutA(dc, 5, 5, "Velto", 5);
    // Ink in the text colour (antialiased edges aside) inside the text box, none outside it.
    int strong = 0;
    for (int y = 5; y < 5 + size.cy; ++y)
        for (int x = 5; x < 5 + size.cx; ++x) {
            COLORREF c = GetPixel(dc, x, y);
            // Counts nearly pure red, so the blended pixels at the edges of the glyphs are left
            // out.
            strong += GetRValue(c) > 200 && GetGValue(c) < 80 && GetBValue(c) < 80;
        }
    EXPECT_GT(strong, 20);
    // Starts 2 pixels right of the text box, to allow for antialiasing that spills over. That
    // leaves 100 - 7 - width columns, white over all 80 rows.
    EXPECT_EQ(CountColour(5 + size.cx + 2, 0, 100, 80, kWhite), (100 - 7 - size.cx) * 80);
    // An opaque background fills the text box.
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, kBlue);
    // Spaces leave no ink, so each pixel of the box must show the background colour.
    TextOutA(dc, 5, 40, "  ", 2);
    SIZE blanks;
    GetTextExtentPoint32A(dc, "  ", 2, &blanks);
    EXPECT_EQ(CountColour(5, 40, 5 + blanks.cx, 40 + blanks.cy, kBlue), blanks.cx * blanks.cy);
    // Wider text of a bold face.
    HFONT bold = CreateFontA(-14, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Tahoma");
    SelectObject(dc, bold);
    SIZE boldSize;
    GetTextExtentPoint32A(dc, "Velto", 5, &boldSize);
    EXPECT_GT(boldSize.cx, size.cx);
    // Puts the original font back, which frees both created fonts for deletion.
    SelectObject(dc, of);
    DeleteObject(font);
    DeleteObject(bold);
}

TEST_F(Drawing, BlitsCopyCombineAndStretch)
{
    HDC src = CreateCompatibleDC(dc);
    // Taken from the screen for the same reason as in SetUp: the new context alone would give a
    // monochrome bitmap.
    HBITMAP sb = CreateCompatibleBitmap(screen(), 10, 10);
    HGDIOBJ os = SelectObject(src, sb);
    RECT all{0, 0, 10, 10}, left{0, 0, 5, 10};
    FillRect(src, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HBRUSH red = CreateSolidBrush(kRed);
    FillRect(src, &left, red);
    ASSERT_TRUE(BitBlt(dc, 20, 20, 10, 10, src, 0, 0, SRCCOPY));
    // The source is red in columns 0 to 4 and white from 5, so after the copy the change falls
    // between x 24 and 25.
    EXPECT_EQ(GetPixel(dc, 20, 25), kRed);
    EXPECT_EQ(GetPixel(dc, 24, 25), kRed);
    EXPECT_EQ(GetPixel(dc, 25, 25), kWhite);
    // SRCINVERT twice restores the destination.
    RECT blue{40, 20, 50, 30};
    HBRUSH b = CreateSolidBrush(kBlue);
    FillRect(dc, &blue, b);
    BitBlt(dc, 40, 20, 10, 10, src, 0, 0, SRCINVERT);
    // Blue XOR red gives magenta on the left half, and blue XOR white gives yellow on the right.
    EXPECT_EQ(GetPixel(dc, 41, 21), RGB(255, 0, 255));
    EXPECT_EQ(GetPixel(dc, 46, 21), RGB(255, 255, 0));
    BitBlt(dc, 40, 20, 10, 10, src, 0, 0, SRCINVERT);
    EXPECT_EQ(CountColour(40, 20, 50, 30, kBlue), 100);
    // Stretch doubles each pixel.
    StretchBlt(dc, 60, 0, 20, 20, src, 0, 0, 10, 10, SRCCOPY);
    // The 5 red columns become 10, over 20 rows: 200 pixels.
    EXPECT_EQ(CountColour(60, 0, 70, 20, kRed), 200);
    EXPECT_EQ(CountColour(70, 0, 80, 20, kWhite), 200);
    // A blit within one bitmap that overlaps itself copies the original pixels.
    BitBlt(dc, 22, 20, 10, 10, dc, 20, 20, SRCCOPY);
    EXPECT_EQ(GetPixel(dc, 26, 25), kRed);
    // The pixel that shows an overlap handled wrongly: it comes from x 25, which was white. A copy
    // made in place from left to right would already have painted x 25 red.
    EXPECT_EQ(GetPixel(dc, 27, 25), kWhite);
    SelectObject(src, os);
    DeleteObject(sb);
    DeleteDC(src);
    DeleteObject(red);
    DeleteObject(b);
}

TEST_F(Drawing, MonochromeBitmapsTakeTheTextAndBackgroundColours)
{
    // 1 = white (background colour), 0 = black (text colour): the two-pass ink drawing of the
    // 1-bit pictures (AND in black on white, then OR in the ink colour on black).
    const unsigned char bits[] = {0x0F, 0x00, 0x0F, 0x00};  // 8 x 2: four ink (0) pixels, then four background
    // Rows of a CreateBitmap bitmap are padded to 16 bits, so the second byte of each pair is
    // padding. The highest bit is the leftmost pixel.
    HBITMAP mono = CreateBitmap(8, 2, 1, 1, bits);
    HDC m = CreateCompatibleDC(dc);
    HGDIOBJ om = SelectObject(m, mono);
    RECT r{0, 0, 8, 2};
    HBRUSH blue = CreateSolidBrush(kBlue);
    FillRect(dc, &r, blue);
    // The colours are set on the destination: when a 1-bit source is copied to a colour context,
    // that context's text and background colours stand for 0 and 1.
    SetTextColor(dc, kBlack);
    SetBkColor(dc, kWhite);
    // AND with black clears the ink pixels, and AND with white keeps the blue of the others.
    BitBlt(dc, 0, 0, 8, 2, m, 0, 0, SRCAND);
    SetTextColor(dc, kRed);
    SetBkColor(dc, kBlack);
    // OR puts red into the cleared pixels, and OR with black changes nothing elsewhere. Without
    // the first pass the red would mix with the blue.
    BitBlt(dc, 0, 0, 8, 2, m, 0, 0, SRCPAINT);
    EXPECT_EQ(GetPixel(dc, 0, 0), kRed);
    EXPECT_EQ(GetPixel(dc, 3, 1), kRed);
    EXPECT_EQ(GetPixel(dc, 4, 0), kBlue);  // untouched
    EXPECT_EQ(GetPixel(dc, 7, 1), kBlue);
    SelectObject(m, om);
    DeleteDC(m);
    DeleteObject(mono);
    DeleteObject(blue);
}

TEST_F(Drawing, ClipRegionsLimitDrawing)
{
    HRGN a = CreateRectRgn(10, 10, 20, 20), b = CreateRectRgn(15, 15, 30, 30);
    // The result replaces `a`, which is also one of the two inputs.
    CombineRgn(a, a, b, RGN_OR);
    RECT box;
    // Two offset squares joined do not make a rectangle. The box around them runs from (10, 10) to
    // (30, 30).
    EXPECT_EQ(GetRgnBox(a, &box), COMPLEXREGION);
    EXPECT_EQ(box.right, 30);
    SelectClipRgn(dc, a);
    RECT all{0, 0, 100, 80};
    HBRUSH red = CreateSolidBrush(kRed);
    FillRect(dc, &all, red);
    EXPECT_EQ(GetPixel(dc, 12, 25), CLR_INVALID);  // outside the clip
    // The clip must go before counting, as GetPixel answers CLR_INVALID outside it.
    SelectClipRgn(dc, nullptr);
    // 10 x 10 plus 15 x 15, less the 5 x 5 they share: 300 pixels.
    EXPECT_EQ(CountColour(0, 0, 100, 80, kRed), 100 + 225 - 25);
    EXPECT_EQ(GetPixel(dc, 12, 25), kWhite);
    HRGN e = CreateEllipticRgn(50, 10, 70, 30);
    EXPECT_TRUE(PtInRegion(e, 60, 20));
    // Inside the ellipse's box but about 12.7 from its centre (60, 20), beyond the radius of 10.
    EXPECT_FALSE(PtInRegion(e, 51, 11));
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(e);
    DeleteObject(red);
}

TEST_F(Drawing, DibSectionPixelsAreTheBitmapsOwn)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 4;
    bi.bmiHeader.biHeight = 3;  // bottom-up
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    // Each pixel reads as 0x00RRGGBB here, unlike a COLORREF, so red is 0x00FF0000 and blue
    // 0x000000FF.
    auto* px = static_cast<std::uint32_t*>(bits);
    px[0] = 0x00FF0000;  // the first row in memory is the bottom row: red at (0, 2)
    HDC m = CreateCompatibleDC(dc);
    HGDIOBJ om = SelectObject(m, dib);
    EXPECT_EQ(GetPixel(m, 0, 2), kRed);
    SetPixel(m, 3, 0, kBlue);
    // (3, 0) is on the top row, the last in memory: row 2 of 4 pixels, column 3, so index 11.
    EXPECT_EQ(px[2 * 4 + 3], 0x000000FFu);
    // Read back top-down through GetDIBits.
    BITMAPINFO q = bi;
    // A negative height asks for the top row first. The blue pixel then comes out at index 3 and
    // the red one, on row 2, at index 8.
    q.bmiHeader.biHeight = -3;
    std::uint32_t out[12] = {};
    EXPECT_EQ(GetDIBits(m, dib, 0, 3, out, &q, DIB_RGB_COLORS), 3);
    EXPECT_EQ(out[3], 0x000000FFu);
    EXPECT_EQ(out[8], 0x00FF0000u);
    SelectObject(m, om);
    DeleteDC(m);
    // The pixel memory belongs to the bitmap, so `px` is no longer valid after this.
    DeleteObject(dib);
}

TEST_F(Drawing, GlyphMetricsAndFormattedText)
{
    HFONT font = CreateFontA(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Tahoma");
    HGDIOBJ of = SelectObject(dc, font);
    GLYPHMETRICS gm;
    // Each entry is a fixed-point number with its fraction first, so {0, 1} is 1.0 and the matrix
    // changes nothing.
    MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    ASSERT_NE(GetGlyphOutlineA(dc, 'H', GGO_METRICS, &gm, 0, nullptr, &identity), GDI_ERROR);
    EXPECT_GE(gm.gmBlackBoxY, 12u);  // a capital stands on the baseline
    EXPECT_LE(gm.gmBlackBoxY, 17u);
    // The origin's y is the top of the glyph above the baseline. Equal to the height, it puts the
    // glyph's bottom exactly on the baseline.
    EXPECT_EQ(gm.gmptGlyphOrigin.y, static_cast<LONG>(gm.gmBlackBoxY));
    GLYPHMETRICS dot;
    GetGlyphOutlineA(dc, '.', GGO_METRICS, &dot, 0, nullptr, &identity);
    EXPECT_LT(dot.gmBlackBoxX, gm.gmBlackBoxX);
    // DT_CALCRECT measures; a centred single line sits in the middle of its box.
    RECT calc{0, 0, 0, 0};
    DrawTextA(dc, "&File", -1, &calc, DT_CALCRECT | DT_SINGLELINE);
    SIZE plain;
    GetTextExtentPoint32A(dc, "File", 4, &plain);
    // The ampersand is not drawn, so the measured width is that of "File".
    EXPECT_EQ(calc.right, plain.cx);  // the ampersand marks a mnemonic
    RECT box{0, 0, 100, 40};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    DrawTextA(dc, "File", -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // Start at the opposite edges, so the first dark pixel sets both and later ones widen the
    // span.
    int left = 100, right = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            if (GetRValue(GetPixel(dc, x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // The tolerance allows for the blank space at the sides of the glyphs, which is centred along
    // with the ink.
    EXPECT_NEAR((left + right) / 2.0, 50.0, 3.0);
    SelectObject(dc, of);
    DeleteObject(font);
}

TEST_F(Drawing, ProgramBitmapsLoadAsCopies)
{
    const unsigned char bits[] = {0xF0, 0x00};
    HBITMAP master = CreateBitmap(8, 1, 1, 1, bits);
    // Makes the bitmap available under the number 671. Each load hands out a bitmap of its own, so
    // deleting `a` leaves the master as it was.
    velto::win32::SetBitmapResource(671, master);
    HBITMAP a = LoadBitmapA(nullptr, MAKEINTRESOURCEA(671));
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, master);
    BITMAP bm;
    // On success GetObjectA returns the number of bytes it filled in.
    ASSERT_EQ(GetObjectA(a, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 8);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    HDC m = CreateCompatibleDC(dc);
    HGDIOBJ om = SelectObject(m, a);
    // In a 1-bit bitmap a set bit reads as white, and the left four bits are set here.
    EXPECT_EQ(GetPixel(m, 0, 0), kWhite);
    EXPECT_EQ(GetPixel(m, 7, 0), kBlack);
    SelectObject(m, om);
    DeleteDC(m);
    DeleteObject(a);
    // A number that was never set loads as null.
    EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCEA(672)), nullptr);
}

// Paints a red 20 x 20 square at the client corner and leaves the rest to the class background.
// Frame and child share it.
LRESULT CALLBACK PaintingProc(HWND hwnd, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        RECT r{0, 0, 20, 20};
        FillRect(dc, &r, red);
        DeleteObject(red);
        // BeginPaint and EndPaint must both run, as they mark the window as painted; without them
        // WM_PAINT would keep coming.
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, m, w, l);
}

TEST(Snapshot, AnyWindowWritesItsPixelsAsPng)
{
    velto::win32::UseHeadlessDisplay();
    WNDCLASSA wc{};
    wc.lpfnWndProc = PaintingProc;
    wc.lpszClassName = "SNAP";
    // A class background can be a system colour's index plus one in place of a real brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_WINDOW + 1));
    RegisterClassA(&wc);
    HWND frame = CreateWindowExA(0, "SNAP", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 200, 150,
                                 nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindowExA(0, "SNAP", "Child", WS_CHILD | WS_VISIBLE | WS_BORDER, 50, 40, 60, 50, frame, nullptr,
                                 nullptr, nullptr);
    std::string path = (velto::test::TestHome() / "child.png").string();
    ASSERT_TRUE(velto::win32::SnapshotWindowPng(child, path));
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    // The picture covers the whole window, border included, which is why it has the full size
    // given at creation.
    EXPECT_EQ(cairo_image_surface_get_width(png), 60);
    EXPECT_EQ(cairo_image_surface_get_height(png), 50);
    auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(png));
    // The stride is in bytes and may be longer than a row of pixels. Divided by 4 it steps through
    // the 32-bit data.
    int stride = cairo_image_surface_get_stride(png) / 4;
    // The mask drops the top byte, which holds no colour. With a border of 1 pixel, (5, 5) is (4,
    // 4) in the client area, inside the red square, while (30, 30) below is past it.
    EXPECT_EQ(data[5 * stride + 5] & 0xFFFFFF, 0xFF0000u);    // painted by the child, inside its border
    EXPECT_EQ(data[30 * stride + 30] & 0xFFFFFF, 0xFFFFFFu);  // the class background
    cairo_surface_destroy(png);
    ASSERT_TRUE(velto::win32::SnapshotWindowPng(frame, (velto::test::TestHome() / "frame.png").string()));
    // PrintWindow draws the same pixels into a memory context.
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bm = CreateCompatibleBitmap(screen, 60, 50);
    HGDIOBJ old = SelectObject(mem, bm);
    // With flags of 0 the whole window is drawn, border included, so the same coordinates apply as
    // in the PNG.
    ASSERT_TRUE(PrintWindow(child, mem, 0));
    EXPECT_EQ(GetPixel(mem, 5, 5), RGB(255, 0, 0));
    SelectObject(mem, old);
    DeleteObject(bm);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    // Destroys the child along with the frame.
    DestroyWindow(frame);
}

}  // namespace
