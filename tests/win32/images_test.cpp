// The program's images: compiled from their designs by the resource compiler, installed into
// the Win32 layer and drawn through LoadIconA, LoadImageA, LoadBitmapA and DrawIconEx.

#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "tests/support/services.h"
#include "tools/rescomp/ImageKind.h"
#include "tools/rescomp/ResourceSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

// Keys each compiled resource by type and id together, so an icon and a bitmap may share an id. A
// parse failure is only recorded by EXPECT_TRUE, so the function still returns whatever was parsed
// and the caller's own checks fail next.
std::map<std::pair<OSType, int>, std::vector<UInt8>> CompileProgramImages()
{
    std::vector<rescomp::CompiledResource> parsed;
    std::string error;
    EXPECT_TRUE(rescomp::ParseResourceFile((velto::test::SourceDir() / "resources/images.vres").string(), &parsed,
                                           &error))
        << error;
    std::map<std::pair<OSType, int>, std::vector<UInt8>> out;
    for (auto& r : parsed)
        out[{r.type, r.id}] = r.data;
    return out;
}

// SetUp installs a kIcon entry as 'I' and an entry of another type as 'B', so a further resource
// type in images.vres would need its own branch there.
constexpr OSType kIcon = 0x57333249, kBitmap = 0x57333242;

class Images : public testing::Test {
protected:
    // A failed ASSERT_TRUE leaves SetUp at once. gtest then skips the test body but still runs
    // TearDown, with dc, canvas and old still null.
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        images = CompileProgramImages();
        for (auto& [key, data] : images)
            ASSERT_TRUE(velto::win32::InstallImageResource(key.first == kIcon ? 'I' : 'B', static_cast<UINT>(key.second),
                                                           data.data(), data.size()))
                << key.second;
        dc = CreateCompatibleDC(nullptr);
        // A new memory DC holds only a 1 by 1 monochrome bitmap, so a 32-bit canvas is selected
        // before drawing. Null bits leave its content undefined, and the white fill gives each
        // test a known start.
        canvas = CreateBitmap(64, 64, 1, 32, nullptr);
        old = SelectObject(dc, canvas);
        RECT all{0, 0, 64, 64};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    void TearDown() override
    {
        // GDI doesn't delete a bitmap that is selected into a DC, so the former one goes back
        // first.
        SelectObject(dc, old);
        DeleteObject(canvas);
        DeleteDC(dc);
    }
public:
    // Public and static because a test outside this fixture calls it too. GetIconInfo hands out
    // new copies of both bitmaps, so both are deleted here once the size is read. An icon that
    // can't be queried gives 0 by 0, which fails the caller's comparison.
    static SIZE IconSize(HICON icon)
    {
        ICONINFO info{};
        if (!GetIconInfo(icon, &info))
            return {0, 0};
        BITMAP bm{};
        GetObjectA(info.hbmColor, sizeof bm, &bm);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        return {bm.bmWidth, bm.bmHeight};
    }

protected:
    std::map<std::pair<OSType, int>, std::vector<UInt8>> images;
    HDC dc = nullptr;
    HBITMAP canvas = nullptr;
    HGDIOBJ old = nullptr;
};

TEST_F(Images, ProgramHasTheIconsAndBitmapsOfTheShell)
{
    // Looks only at the compiled map, while the loop below goes through the installed copies and
    // LoadBitmapA.
    for (int id : {108, 120, 5129})
        EXPECT_TRUE(images.count({kIcon, id})) << id;
    struct Want {
        int id, width, height;
    };
    // Bitmap 671 is a single row of 18 cells, each 13 pixels wide and 18 high, so 234 by 18 in
    // all.
    for (Want w : {Want{540, 16, 16}, Want{541, 16, 16}, Want{671, 13 * 18, 18}}) {
        HBITMAP bm = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(w.id));
        ASSERT_NE(bm, nullptr) << w.id;
        BITMAP info{};
        GetObjectA(bm, sizeof info, &info);
        EXPECT_EQ(info.bmWidth, w.width) << w.id;
        EXPECT_EQ(info.bmHeight, w.height) << w.id;
        DeleteObject(bm);
    }
}

TEST_F(Images, IconSizeIsChosenExactOrNextLargerAndScaled)
{
    HINSTANCE self = GetModuleHandleA(nullptr);
    // The want value is the expected edge for both width and height. A request for 20 must give 20
    // though no such image exists, and 64 must give 64 though the largest is 48. A size of 0 gives
    // the system's 32 with LR_DEFAULTSIZE, and the 48 pixel image without it.
    struct Case {
        int cx, cy;
        UINT flags;
        LONG want;
    };
    // Icon 108 has images of 48, 32 and 16 pixels.
    for (Case c : {Case{16, 16, 0, 16}, Case{48, 48, 0, 48}, Case{20, 20, 0, 20}, Case{0, 0, LR_DEFAULTSIZE, 32},
                   Case{0, 0, 0, 48}, Case{64, 64, 0, 64}}) {
        HICON icon = static_cast<HICON>(LoadImageA(self, MAKEINTRESOURCEA(108), IMAGE_ICON, c.cx, c.cy, c.flags));
        ASSERT_NE(icon, nullptr) << c.cx;
        SIZE s = IconSize(icon);
        EXPECT_EQ(s.cx, c.want) << c.cx;
        EXPECT_EQ(s.cy, c.want) << c.cx;
        // An icon loaded without LR_SHARED belongs to the caller. The LoadIconA and LR_SHARED
        // handles below are shared and must not be destroyed.
        DestroyIcon(icon);
    }
    EXPECT_EQ(IconSize(LoadIconA(self, MAKEINTRESOURCEA(108))).cx, GetSystemMetrics(SM_CXICON));
    // Shared icons are one handle per id and size.
    EXPECT_EQ(LoadImageA(self, MAKEINTRESOURCEA(120), IMAGE_ICON, 16, 16, LR_SHARED),
              LoadImageA(self, MAKEINTRESOURCEA(120), IMAGE_ICON, 16, 16, LR_SHARED));
    // Clears any earlier error, so the code checked below must come from the failed LoadImageA.
    SetLastError(0);
    EXPECT_EQ(LoadImageA(self, MAKEINTRESOURCEA(4321), IMAGE_ICON, 16, 16, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(LoadBitmapA(self, MAKEINTRESOURCEA(4321)), nullptr);
}

TEST_F(Images, IconDrawsOverTheScreenAndLeavesItsCornersAlone)
{
    HICON icon = static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(108), IMAGE_ICON, 32, 32, 0));
    ASSERT_NE(icon, nullptr);
    // Red differs from the white that SetUp painted and from the icon's blue, so a pixel that was
    // left alone can be told from one that was drawn.
    RECT red{0, 0, 64, 64};
    HBRUSH brush = CreateSolidBrush(RGB(200, 0, 0));
    FillRect(dc, &red, brush);
    DeleteObject(brush);
    // The icon covers 10 to 41 on both axes. Pixel (10, 10) is its own corner, and (9, 26) lies
    // just outside its left edge, halfway down.
    ASSERT_TRUE(DrawIconEx(dc, 10, 10, icon, 32, 32, 0, nullptr, DI_NORMAL));
    // The tile's rounded corner lets the screen through; its middle is the design's blue or
    // white, never the screen's red.
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(200, 0, 0));
    EXPECT_EQ(GetPixel(dc, 9, 26), RGB(200, 0, 0));
    COLORREF mid = GetPixel(dc, 10 + 4, 10 + 16);
    // Red below 120 rules out the screen's 200, and blue above 150 rules out the screen's 0.
    EXPECT_LT(GetRValue(mid), 120) << std::hex << mid;
    EXPECT_GT(GetBValue(mid), 150) << std::hex << mid;
    // The mask alone: transparent pixels are 1 (keep the screen).
    RECT all{0, 0, 64, 64};
    // The mask is drawn over black and then over white, because one backdrop can't prove that it
    // is combined with the screen by AND. The corner's 1 keeps black as black and white as white,
    // where a plain copy would turn the black one white. The middle's 0 turns white to black.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    DrawIconEx(dc, 0, 0, icon, 32, 32, 0, nullptr, DI_MASK);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawIconEx(dc, 0, 0, icon, 32, 32, 0, nullptr, DI_MASK);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 16, 16), RGB(0, 0, 0));
    DestroyIcon(icon);
}

TEST_F(Images, ToolStripIsWhiteAroundItsGlyphs)
{
    HBITMAP strip = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(671));
    ASSERT_NE(strip, nullptr);
    // The strip gets a DC of its own, which leaves the fixture's canvas selected in dc.
    HDC m = CreateCompatibleDC(nullptr);
    HGDIOBJ o = SelectObject(m, strip);
    // Every one of the 18 cells has ink and a white border column (the image list's
    // transparent colour).
    for (int cell = 0; cell < 18; ++cell) {
        // Counts the pixels that aren't white among the 234 of the cell, and at least 9 are
        // required. Cell 2, for example, covers x from 26 to 38.
        int ink = 0;
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 13; ++x)
                ink += GetPixel(m, cell * 13 + x, y) != RGB(255, 255, 255);
        EXPECT_GT(ink, 8) << cell;
        EXPECT_EQ(GetPixel(m, cell * 13, 0), RGB(255, 255, 255)) << cell;
    }
    SelectObject(m, o);
    DeleteDC(m);
    DeleteObject(strip);
}

TEST(ImageKinds, BadBodiesAndDesignsAreRefusedWithWhere)
{
    // The process id in the folder name keeps test runs at the same time apart.
    fs::path dir = fs::temp_directory_path() / ("velto-images-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir);
    std::ofstream(dir / "bad.design") << "size 8 8\nfill #112233\ncircle 4 4\n";
    std::ofstream(dir / "odd.design") << "size 8 8\nwobble 1 2\n";
    std::ofstream(dir / "nosize.design") << "rect 0 0 4 4\n";
    std::ofstream(dir / "fake.png") << "not a png at all, not at all";
    struct Case {
        const char* body;
        const char* message;
    };
    // Messages are matched as substrings, so the path before them doesn't matter. Two cases name
    // broken inputs as well, yet expect the complaint about the number of sources or about the
    // sizes, not the one about the file's content.
    for (Case c : {Case{"bitmap { design \"bad.design\" }", "bad.design:3: 'circle' takes 3 numbers"},
                   Case{"bitmap { design \"odd.design\" }", "odd.design:2: unknown command 'wobble'"},
                   Case{"bitmap { design \"nosize.design\" }", "a design starts with 'size"},
                   Case{"picture { png \"fake.png\" }", "fake.png is not a PNG image"},
                   Case{"icon { png \"missing.png\" }", "cannot read"},
                   Case{"bitmap { }", "one source"},
                   Case{"bitmap { design \"odd.design\" png \"fake.png\" }", "one source"},
                   Case{"icon { design \"bad.design\" sizes 0 }", "sizes from 1 to 4096"}}) {
        std::vector<rescomp::CompiledResource> out;
        std::string error;
        // The resource header is the same for each body. The file x.vres is never written; its
        // path only tells the parser which folder the design and PNG names are relative to.
        std::string source = std::string("resource 'W32B' 1 ") + c.body;
        EXPECT_FALSE(rescomp::ParseResourceSource(source, (dir / "x.vres").string(), &out, &error)) << c.body;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    fs::remove_all(dir);
}

TEST(ImageKinds, PicturesCarryTheirFrameBeforeThePng)
{
    fs::path dir = fs::temp_directory_path() / ("velto-pict-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir);
    // The design is 40 by 30 but the resource asks for 20 by 10, so the checks below tell the
    // requested size from the design's own.
    std::ofstream(dir / "p.design") << "size 40 30\nbackground #00FF00\n";
    std::vector<rescomp::CompiledResource> out;
    std::string error;
    ASSERT_TRUE(rescomp::ParseResourceSource("resource 'PICT' 5 picture { design \"p.design\" size 20 10 }",
                                             (dir / "x.vres").string(), &out, &error))
        << error;
    const auto& d = out.at(0).data;
    // Stops the test before the fixed offsets below could read past the end.
    ASSERT_GT(d.size(), 10u);
    // The first two bytes hold the low 16 bits of the whole length, high byte first. A resource of
    // 70000 bytes would store 4464.
    EXPECT_EQ(((d[0] << 8) | d[1]), static_cast<int>(d.size() & 0xFFFF));
    // Frame: top 0, left 0, bottom 10, right 20.
    EXPECT_EQ(std::vector<UInt8>(d.begin() + 2, d.begin() + 10), (std::vector<UInt8>{0, 0, 0, 0, 0, 10, 0, 20}));
    // The PNG starts at offset 10, after the 2 length bytes and the 8 frame bytes.
    int w = 0, h = 0;
    EXPECT_TRUE(rescomp::PngSize(std::vector<unsigned char>(d.begin() + 10, d.end()), &w, &h));
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 10);
    fs::remove_all(dir);
}

TEST(ImageResources, DamagedDataIsRefusedAndKeepsTheInstalledImage)
{
    velto::win32::UseHeadlessDisplay();
    auto images = CompileProgramImages();
    const auto& good = images.at({kIcon, 120});
    // Installs the data of icon 120 under id 77, which is the image that must survive the refusals
    // below.
    ASSERT_TRUE(velto::win32::InstallImageResource('I', 77, good.data(), good.size()));
    std::vector<UInt8> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    std::vector<UInt8> huge = good;
    // Four equal bytes make the same huge value in either byte order.
    huge[4] = huge[5] = huge[6] = huge[7] = 0xFF;  // a length past the end
    // The bad inputs are half an icon, an oversized length, two stray bytes and no data at all.
    for (const auto& bad : {cut, huge, std::vector<UInt8>{0, 1}, std::vector<UInt8>{}})
        EXPECT_FALSE(velto::win32::InstallImageResource('I', 77, bad.data(), bad.size()));
    EXPECT_FALSE(velto::win32::InstallImageResource('B', 78, cut.data(), cut.size()));
    // Id 77 still loads at the default 32 pixels, so the four refused installs didn't replace or
    // remove the good image.
    HICON icon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(77));
    EXPECT_EQ(Images::IconSize(icon).cx, 32);
}

}  // namespace
