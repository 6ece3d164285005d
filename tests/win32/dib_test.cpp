// Device-independent bitmaps at every depth the program hands the layer: decoded through
// StretchDIBits, SetDIBitsToDevice, CreateDIBitmap and DIB sections, checked pixel by pixel.

#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A BITMAPINFO with room for a full colour table.
struct Info {
    // The header must stay the first member with the colours right behind it, because get() passes
    // this struct off as a BITMAPINFO, which has that same layout.
    BITMAPINFOHEADER h{};
    RGBQUAD colours[256]{};
    const BITMAPINFO* get() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

// A 4 x 2 DIB whose pixels are red, green, blue, white on the top row and black, grey,
// yellow, cyan below, at a depth; bottom-up (rows stored bottom first).
struct Dib {
    Info info;
    // Two rows of equal length, each padded to a multiple of four bytes.
    std::vector<unsigned char> bits;
};

// Apart from the grey, each channel is 0 or 255, so only grey changes value when 16 bits hold it.
const COLORREF kTop[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255)};
const COLORREF kBottom[4] = {RGB(0, 0, 0), RGB(128, 128, 128), RGB(255, 255, 0), RGB(0, 255, 255)};

// Builds the header, colour table or masks, and pixel bytes by hand, so the expected layout does
// not depend on the layer under test. Unused bits and padding stay 0, which the byte comparison of
// the section test relies on.
Dib MakeDib(int bits, DWORD compression = BI_RGB)
{
    Dib d;
    d.info.h.biSize = sizeof(BITMAPINFOHEADER);
    d.info.h.biWidth = 4;
    d.info.h.biHeight = 2;
    d.info.h.biPlanes = 1;
    d.info.h.biBitCount = static_cast<WORD>(bits);
    d.info.h.biCompression = compression;
    // Rows are padded to whole 32-bit units: 4 pixels at 24 bits are 96 bits, so (96 + 31) / 32 =
    // 3 units, or 12 bytes; at 1 bit they still take 4 bytes.
    int stride = ((4 * bits + 31) / 32) * 4;
    d.bits.assign(static_cast<size_t>(stride) * 2, 0);
    const COLORREF* rows[2] = {kBottom, kTop};  // bottom-up
    std::vector<COLORREF> table;
    if (bits <= 8) {
        // Colours enter the table in storage order, so the pixel in stored row y, column x has
        // index y * 4 + x: black is 0, red is 4, white is 7.
        for (const COLORREF* r : rows)
            for (int x = 0; x < 4; ++x)
                table.push_back(r[x]);
        // One bit can only index two entries, so the eight colours give way to black and white.
        if (bits == 1)
            table = {RGB(0, 0, 0), RGB(255, 255, 255)};
        // An RGBQUAD starts with blue, the reverse of the order in a COLORREF.
        for (size_t i = 0; i < table.size(); ++i)
            d.info.colours[i] = {GetBValue(table[i]), GetGValue(table[i]), GetRValue(table[i]), 0};
        // A count of 0 would stand for a full table, 256 entries at 8 bits, so the short length
        // has to be given.
        d.info.h.biClrUsed = static_cast<DWORD>(table.size());
    }
    if (compression == BI_BITFIELDS) {
        // With BI_BITFIELDS the red, green and blue masks take the place where the colour table
        // would start; these describe 5-6-5 pixels.
        DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
        std::memcpy(d.info.colours, masks, sizeof masks);
    }
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            COLORREF c = rows[y][x];
            unsigned char* row = d.bits.data() + y * stride;
            unsigned r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
            switch (bits) {
            // The leftmost pixel is the highest bit. Grey counts as white here and Held() makes
            // the same choice, so the bottom row becomes 0x40.
            case 1: if (c == RGB(255, 255, 255) || c == RGB(128, 128, 128)) row[0] |= 0x80 >> x; break;
            // The left pixel of each pair goes in the high half of the byte; the top row, indices
            // 4 to 7, is stored as 0x45 0x67.
            case 4: row[x / 2] |= static_cast<unsigned char>((y * 4 + x) << (x % 2 ? 0 : 4)); break;
            case 8: row[x] = static_cast<unsigned char>(y * 4 + x); break;
            case 16: {
                // Plain 16-bit pixels are 5-5-5 with the top bit unused, so red moves down one
                // place compared with the 5-6-5 masks.
                unsigned v = compression == BI_BITFIELDS ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
                                                         : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
                row[x * 2] = static_cast<unsigned char>(v);
                row[x * 2 + 1] = static_cast<unsigned char>(v >> 8);
                break;
            }
            case 24: row[x * 3] = static_cast<unsigned char>(b), row[x * 3 + 1] = static_cast<unsigned char>(g),
                     row[x * 3 + 2] = static_cast<unsigned char>(r); break;
            // The fourth byte of each pixel stays 0.
            default: row[x * 4] = static_cast<unsigned char>(b), row[x * 4 + 1] = static_cast<unsigned char>(g),
                     row[x * 4 + 2] = static_cast<unsigned char>(r); break;
            }
        }
    return d;
}

// The colour a depth can hold of a wanted colour (16 bits keep 5 or 6 bits, scaled back up).
COLORREF Held(COLORREF c, int bits, DWORD compression)
{
    if (bits == 1)
        return (c == RGB(255, 255, 255) || c == RGB(128, 128, 128)) ? RGB(255, 255, 255) : RGB(0, 0, 0);
    if (bits != 16)
        return c;
    // Dropping the low bits and scaling back keeps 255 at 255, but grey 128 becomes 16 * 255 / 31
    // = 131 with 5 bits and 32 * 255 / 63 = 129 with 6.
    auto keep = [](unsigned v, int n) { return static_cast<BYTE>((v >> (8 - n)) * 255 / ((1u << n) - 1)); };
    int gbits = compression == BI_BITFIELDS ? 6 : 5;
    return RGB(keep(GetRValue(c), 5), keep(GetGValue(c), gbits), keep(GetBValue(c), 5));
}

class Dibs : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        dc = CreateCompatibleDC(nullptr);
        canvas = CreateBitmap(20, 20, 1, 32, nullptr);
        old = SelectObject(dc, canvas);
        Clear();
    }
    void TearDown() override
    {
        // The canvas has to leave the DC before it is deleted, since a bitmap still selected into
        // a DC cannot be deleted.
        SelectObject(dc, old);
        DeleteObject(canvas);
        DeleteDC(dc);
    }
    void Clear()
    {
        // No test pixel has this colour at any depth, so finding it means nothing was drawn there.
        RECT all{0, 0, 20, 20};
        HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
        FillRect(dc, &all, b);
        DeleteObject(b);
    }
    // Reads the top left pixel of each scaled block, with kTop expected first, so a picture left
    // upside down fails.
    void ExpectDib(int x, int y, int bits, DWORD compression, int scale, const char* path)
    {
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 4; ++col) {
                COLORREF want = Held((row == 0 ? kTop : kBottom)[col], bits, compression);
                EXPECT_EQ(GetPixel(dc, x + col * scale, y + row * scale), want)
                    << path << " at " << bits << " bits, pixel " << col << "," << row;
            }
        // The pixel just right of the picture must still be background, which catches drawing that
        // runs too wide.
        EXPECT_EQ(GetPixel(dc, x + 4 * scale, y), RGB(1, 2, 3)) << path << " " << bits;
    }
    HDC dc = nullptr;
    HBITMAP canvas = nullptr;
    HGDIOBJ old = nullptr;
};

struct Depth {
    int bits;
    DWORD compression;
};
const Depth kDepths[] = {{1, BI_RGB}, {4, BI_RGB}, {8, BI_RGB}, {16, BI_RGB}, {16, BI_BITFIELDS}, {24, BI_RGB}, {32, BI_RGB}};

TEST_F(Dibs, EveryDepthDrawsThroughEachPath)
{
    for (Depth d : kDepths) {
        Dib dib = MakeDib(d.bits, d.compression);
        Clear();
        EXPECT_NE(StretchDIBits(dc, 2, 3, 8, 4, 0, 0, 4, 2, dib.bits.data(), dib.info.get(), DIB_RGB_COLORS, SRCCOPY), 0);
        ExpectDib(2, 3, d.bits, d.compression, 2, "StretchDIBits");

        Clear();
        // The return value is the number of scan lines set, here both rows.
        EXPECT_EQ(SetDIBitsToDevice(dc, 1, 1, 4, 2, 0, 0, 0, 2, dib.bits.data(), dib.info.get(), DIB_RGB_COLORS), 2);
        ExpectDib(1, 1, d.bits, d.compression, 1, "SetDIBitsToDevice");

        Clear();
        // Without CBM_INIT the pixel data would be ignored and the bitmap left unfilled.
        HBITMAP bm = CreateDIBitmap(dc, &dib.info.h, CBM_INIT, dib.bits.data(), dib.info.get(), DIB_RGB_COLORS);
        ASSERT_NE(bm, nullptr) << d.bits;
        HDC m = CreateCompatibleDC(dc);
        HGDIOBJ o = SelectObject(m, bm);
        BitBlt(dc, 5, 5, 4, 2, m, 0, 0, SRCCOPY);
        SelectObject(m, o);
        DeleteDC(m);
        DeleteObject(bm);
        ExpectDib(5, 5, d.bits, d.compression, 1, "CreateDIBitmap");
    }
}

TEST_F(Dibs, SectionsKeepTheCallersLayoutBothWays)
{
    for (Depth d : kDepths) {
        Dib dib = MakeDib(d.bits, d.compression);
        void* bits = nullptr;
        HBITMAP section = CreateDIBSection(dc, dib.info.get(), DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(section, nullptr) << d.bits;
        ASSERT_NE(bits, nullptr);
        BITMAP bm{};
        GetObjectA(section, sizeof bm, &bm);
        EXPECT_EQ(bm.bmBitsPixel, d.bits);
        // The buffer holds two rows, so half its size is the expected stride.
        EXPECT_EQ(bm.bmWidthBytes, static_cast<LONG>(dib.bits.size() / 2));
        // The caller writes the pixels; drawing from the section sees them.
        std::memcpy(bits, dib.bits.data(), dib.bits.size());
        HDC m = CreateCompatibleDC(dc);
        HGDIOBJ o = SelectObject(m, section);
        Clear();
        BitBlt(dc, 0, 0, 4, 2, m, 0, 0, SRCCOPY);
        ExpectDib(0, 0, d.bits, d.compression, 1, "DIB section read");
        // Drawing into the section writes the caller's pixels in their layout.
        std::memset(bits, 0, dib.bits.size());
        // The canvas still holds the picture just drawn from the section, so it must not be
        // cleared before this copy. Grey survives the round trip at 16 bits: 131 >> 3 is 16 again,
        // the value first stored.
        BitBlt(m, 0, 0, 4, 2, dc, 0, 0, SRCCOPY);
        EXPECT_EQ(std::memcmp(bits, dib.bits.data(), dib.bits.size()), 0) << d.bits << " bits written back";
        SelectObject(m, o);
        DeleteDC(m);
        DeleteObject(section);
    }
}

TEST_F(Dibs, IndexPastAShortColourTableIsBlackAndNothingBeyondIsRead)
{
    // An 8-bit DIB that brings two colours: its info block ends after them, so a pixel index 7
    // must not reach past the block.
    struct Short {
        BITMAPINFOHEADER h;
        RGBQUAD colours[2];
    };
    // On the heap, a read beyond the two colours leaves the allocation, where a memory checker can
    // notice it.
    auto* info = new Short{};
    // The height of -1 makes the single row top-down, and the 2 near the end is the colour count.
    info->h = {sizeof(BITMAPINFOHEADER), 2, -1, 1, 8, BI_RGB, 0, 0, 0, 2, 0};
    info->colours[0] = {0, 0, 255, 0};  // red
    info->colours[1] = {255, 0, 0, 0};  // blue
    unsigned char pixels[4] = {1, 7, 0, 0};
    EXPECT_NE(StretchDIBits(dc, 0, 0, 2, 1, 0, 0, 2, 1, pixels, reinterpret_cast<BITMAPINFO*>(info), DIB_RGB_COLORS,
                            SRCCOPY),
              0);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 0));
    delete info;
}

TEST_F(Dibs, UnreadableDibsAreRefusedAndDrawNothing)
{
    Dib dib = MakeDib(24);
    struct Case {
        WORD bits;
        DWORD compression;
        LONG width;
    };
    // Each case spoils one thing: a compression or depth the layer does not take, masks at 24
    // bits, then a zero and a negative width.
    for (Case c : {Case{24, 1 /* BI_RLE8 */, 4}, Case{2, BI_RGB, 4}, Case{24, BI_BITFIELDS, 4}, Case{24, BI_RGB, 0},
                   Case{24, BI_RGB, -4}}) {
        Info info = dib.info;
        info.h.biBitCount = c.bits;
        info.h.biCompression = c.compression;
        info.h.biWidth = c.width;
        EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 2, 0, 0, 4, 2, dib.bits.data(), info.get(), DIB_RGB_COLORS, SRCCOPY), 0);
        EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 2, 0, 0, 0, 2, dib.bits.data(), info.get(), DIB_RGB_COLORS), 0);
        EXPECT_EQ(CreateDIBSection(dc, info.get(), DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
        // The canvas is not cleared between cases, so a mark left here by any earlier call would
        // show too.
        EXPECT_EQ(GetPixel(dc, 0, 0), RGB(1, 2, 3));
    }
}

}  // namespace
