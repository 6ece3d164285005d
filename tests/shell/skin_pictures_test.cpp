// Skin pictures: JPEG files beside the program and in the add-on folder, PNG files under a ".jpg"
// name that become icons, the 'JPEG' records that stand for them, the resource folder, and the
// file and port helpers.

#include "shell/SkinPictures.h"

#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "platform/win32/WinBackend.h"
#include "shell/AppGlobals.h"
#include "shell/ColorSchemes.h"
#include "shell/DrawingUtilities.h"
#include "shell/PlatformUtilities.h"
#include "tests/support/services.h"
#include "tests/toolbox/resource_test_util.h"

#include <cairo.h>
#include <jpeglib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A JPEG of w x h: its left half red, its right half blue.
std::vector<unsigned char> MakeJpeg(int w, int h)
{
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(w);
    info.image_height = static_cast<JDIMENSION>(h);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
    for (int x = 0; x < w; ++x) {
        row[x * 3] = x < w / 2 ? 255 : 0;
        row[x * 3 + 1] = 0;
        row[x * 3 + 2] = x < w / 2 ? 0 : 255;
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<unsigned char> bytes(out, out + size);
    std::free(out);
    jpeg_destroy_compress(&info);
    return bytes;
}

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length)
{
    auto* v = static_cast<std::vector<unsigned char>*>(closure);
    v->insert(v->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// A PNG of w x h with alpha: an opaque green block from (0, 0) to (ow, oh), transparent elsewhere.
std::vector<unsigned char> MakePng(int w, int h, int ow, int oh)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_rectangle(cr, 0, 0, ow, oh);
    cairo_fill(cr);
    cairo_destroy(cr);
    std::vector<unsigned char> png;
    cairo_surface_write_to_png_stream(s, Append, &png);
    cairo_surface_destroy(s);
    return png;
}

void WriteFile(const fs::path& p, const std::vector<unsigned char>& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}

RGBColor Pixel(short h, short v)
{
    RGBColor c{1, 2, 3};
    GetCPixel(h, v, &c);
    return c;
}

// The program file in the test's home ("velto" with no extension), its resource folder, and a
// resource file that holds 'JPEG' records; an offscreen world as the port.
class SkinPictures : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        ASSERT_EQ(InitializeQTML(0x47), 0);
        const fs::path program = velto::test::TestHome() / "bin" / "velto";
        fs::create_directories(program.parent_path());
        std::ofstream(program) << "x";
        NativePathNameToFSSpec(program.c_str(), &gProgramFileSpec, 0);
        resources = velto::test::TestHome() / "bin" / "veltoResources";
        FSSpec spec = SpecOf(velto::test::TestHome() / "records");
        FSpCreateResFile(&spec, 0, 0, smSystemScript);
        ref = FSpOpenResFile(&spec, fsRdWrPerm);
        ASSERT_NE(ref, kResFileNotOpened);
        Rect bounds{0, 0, 60, 80};
        ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), 0);
        SetGWorld(world, nullptr);
    }
    void TearDown() override
    {
        SetGWorld(nullptr, nullptr);
        DisposeGWorld(world);
        CloseResFile(ref);
    }
    // A 'JPEG' record for id: the tag and 24 zero bytes.
    void AddRecord(short id)
    {
        std::vector<UInt8> bytes(kSkinPictureRecordSize, 0);
        const UInt32 tag = kSkinPictureTag;
        std::memcpy(bytes.data(), &tag, 4);
        AddResource(HandleOf(bytes), FourCharCode("JPEG"), id, nullptr);
    }
    fs::path AddOnPicture(short id)
    {
        char path[260];
        BuildJpegPath(path, id, true);
        return path;
    }
    fs::path resources;
    ResFileRefNum ref = kResFileNotOpened;
    GWorldPtr world = nullptr;
};

}  // namespace

TEST_F(SkinPictures, FoldersAndPaths)
{
    char path[260];
    ResourcesFolderPath(path);
    EXPECT_EQ(fs::path(path), resources / "");
    BuildJpegPath(path, 200, false);
    EXPECT_EQ(fs::path(path), resources / "jpegs" / "200.jpg");
    // The add-on form only for ids from 10005 up, in the user's own add-on folder.
    BuildJpegPath(path, 10004, true);
    EXPECT_EQ(fs::path(path), resources / "jpegs" / "10004.jpg");
    BuildJpegPath(path, 10005, true);
    char addOns[260];
    AddOnFolderPath(addOns, sizeof addOns);
    EXPECT_EQ(fs::path(path), fs::path(addOns) / "jpegs" / "addons" / "10005.jpg");
    // The extension is the program file's, never a dot of a folder name.
    const fs::path dotted = velto::test::TestHome() / "v1.2" / "Velto.exe";
    fs::create_directories(dotted.parent_path());
    std::ofstream(dotted) << "x";
    NativePathNameToFSSpec(dotted.c_str(), &gProgramFileSpec, 0);
    ResourcesFolderPath(path);
    EXPECT_EQ(fs::path(path), velto::test::TestHome() / "v1.2" / "VeltoResources" / "");
    const fs::path plain = velto::test::TestHome() / "v1.2" / "Velto";
    std::ofstream(plain) << "x";
    NativePathNameToFSSpec(plain.c_str(), &gProgramFileSpec, 0);
    ResourcesFolderPath(path);
    EXPECT_EQ(fs::path(path), velto::test::TestHome() / "v1.2" / "VeltoResources" / "");
}

TEST_F(SkinPictures, AJpegLoadsMeasuresAndDrawsStretched)
{
    WriteFile(AddOnPicture(10005), MakeJpeg(40, 20));
    AddRecord(10005);
    PicHandle picture = LoadPictureOrJpeg(10005);
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(IsSkinPicture(picture));
    auto* record = reinterpret_cast<SkinPictureRecord*>(*reinterpret_cast<Handle>(picture));
    // 96 pixels per inch: the HIMETRIC size converts back to the pixels.
    EXPECT_EQ(record->width, 40);
    EXPECT_EQ(record->height, 20);
    ASSERT_NE(SkinPictureObject(record), nullptr);
    Rect bounds;
    GetPictureBounds(picture, &bounds);
    EXPECT_EQ(bounds.right, 40);
    EXPECT_EQ(bounds.bottom, 20);
    // Stretched to twice its size: red on the left, blue on the right.
    Rect dest{10, 0, 50, 80};
    DrawPictureInRect(picture, &dest);
    const RGBColor left = Pixel(10, 30), right = Pixel(70, 30), middleLeft = Pixel(35, 10);
    EXPECT_GT(left.red, 0xE000);
    EXPECT_LT(left.blue, 0x2000);
    EXPECT_GT(right.blue, 0xE000);
    EXPECT_LT(right.red, 0x2000);
    EXPECT_GT(middleLeft.red, 0xC000);
    // The same record draws from the loaded picture; loading it again is not needed.
    PicHandle again = LoadPictureOrJpeg(10005);
    EXPECT_EQ(again, picture);
    // Disposing frees the picture and the loaded id.
    JpegPictureCommand(nullptr, nullptr, record, 10005, kJpegDispose, nullptr, nullptr);
    EXPECT_EQ(SkinPictureObject(record), nullptr);
    EXPECT_EQ(record->loadedId, 0);
}

TEST_F(SkinPictures, APngUnderAJpegNameBecomesAnIcon)
{
    // 32 x 32 with an opaque 24 x 12 block at the top left.
    WriteFile(AddOnPicture(10006), MakePng(32, 32, 24, 12));
    AddRecord(10006);
    PicHandle picture = LoadPictureOrJpeg(10006);
    ASSERT_NE(picture, nullptr);
    auto* record = reinterpret_cast<SkinPictureRecord*>(*reinterpret_cast<Handle>(picture));
    EXPECT_EQ(SkinPictureObject(record), nullptr);
    ASSERT_NE(SkinPictureIcon(record), nullptr);
    EXPECT_EQ(record->width, 24);
    EXPECT_EQ(record->height, 12);
    Rect extent;
    MeasureIconOpaqueExtent(SkinPictureIcon(record), &extent);
    EXPECT_EQ(extent.right, 24);
    EXPECT_EQ(extent.bottom, 12);
    // Drawn stretched to the rectangle: the icon's opaque part covers it.
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&white);
    Rect all{0, 0, 60, 80};
    PaintRect(&all);
    Rect dest{0, 0, 48, 48};
    DrawPictureInRect(picture, &dest);
    EXPECT_GT(Pixel(2, 2).green, 0xE000);
    EXPECT_LT(Pixel(2, 2).red, 0x2000);
    EXPECT_EQ(Pixel(60, 2).red, 0xFFFF);
}

TEST_F(SkinPictures, AMissingFileStaysUnmeasuredAndDrawsNothing)
{
    AddRecord(10007);
    PicHandle picture = LoadPictureOrJpeg(10007);
    ASSERT_NE(picture, nullptr);
    auto* record = reinterpret_cast<SkinPictureRecord*>(*reinterpret_cast<Handle>(picture));
    EXPECT_EQ(record->width, 0);
    EXPECT_EQ(record->height, 0);
    Rect dest{0, 0, 20, 20};
    EXPECT_EQ(DrawJpegPicture(nullptr, record, 10007, &dest, nullptr, nullptr, false), 0);
    // The file appears: the next load finds it.
    WriteFile(AddOnPicture(10007), MakeJpeg(8, 6));
    LoadPictureOrJpeg(10007);
    EXPECT_EQ(record->width, 8);
    EXPECT_EQ(record->height, 6);
    EXPECT_EQ(DrawJpegPicture(nullptr, record, 10007, &dest, nullptr, nullptr, false), 1);
    // Damaged image files are refused: cut short, or not an image at all.
    std::vector<unsigned char> cut = MakeJpeg(16, 16);
    cut.resize(cut.size() / 3);
    WriteFile(AddOnPicture(10008), cut);
    AddRecord(10008);
    PicHandle damaged = LoadPictureOrJpeg(10008);
    ASSERT_NE(damaged, nullptr);
    auto* d = reinterpret_cast<SkinPictureRecord*>(*reinterpret_cast<Handle>(damaged));
    EXPECT_EQ(SkinPictureObject(d), nullptr);
    EXPECT_EQ(d->width, 0);
    WriteFile(AddOnPicture(10009), std::vector<unsigned char>{'n', 'o', 't'});
    EXPECT_EQ(LoadOlePictureFile(AddOnPicture(10009).c_str(), nullptr), nullptr);
}

TEST_F(SkinPictures, OnlyIdsFrom10005LookForRecords)
{
    // A 'JPEG' record of id 10004 is not a skin picture: the id is a plain picture's.
    WriteFile(resources / "jpegs" / "10004.jpg", MakeJpeg(8, 8));
    AddRecord(10004);
    EXPECT_EQ(LoadPictureOrJpeg(10004), nullptr);
    // Id 10005 takes the plain form when the add-on form is missing.
    WriteFile(resources / "jpegs" / "10010.jpg", MakeJpeg(12, 10));
    AddRecord(10010);
    PicHandle picture = LoadPictureOrJpeg(10010);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(reinterpret_cast<SkinPictureRecord*>(*reinterpret_cast<Handle>(picture))->width, 12);
    // A record whose tag is wrong is no skin picture either.
    std::vector<UInt8> bytes(kSkinPictureRecordSize, 0);
    AddResource(HandleOf(bytes), FourCharCode("JPEG"), 10011, nullptr);
    EXPECT_EQ(LoadPictureOrJpeg(10011), nullptr);
}

TEST_F(SkinPictures, AJpegFileDrawnStraightFromDisk)
{
    WriteFile(resources / "jpegs" / "300.jpg", MakeJpeg(20, 10));
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&white);
    Rect all{0, 0, 60, 80};
    PaintRect(&all);
    DrawJpegFile(nullptr, static_cast<HDC>(GetPortHDC(world)), 300, 5, 5);
    EXPECT_GT(Pixel(6, 6).red, 0xE000);
    EXPECT_GT(Pixel(23, 13).blue, 0xE000);
    EXPECT_EQ(Pixel(26, 6).green, 0xFFFF);
    // A missing file draws nothing.
    DrawJpegFile(nullptr, static_cast<HDC>(GetPortHDC(world)), 301, 40, 40);
    EXPECT_EQ(Pixel(41, 41).red, 0xFFFF);
}

TEST(SkinFiles, DeletingTakesTheSidecarAlong)
{
    const fs::path dir = velto::test::TestHome();
    std::ofstream(dir / "song.bysq") << "x";
    std::ofstream(dir / "song.bysq.#res") << "r";
    std::ofstream(dir / "alone.bysq") << "x";
    FSSpec spec = SpecOf(dir / "song.bysq");
    EXPECT_EQ(DeleteFileWithSidecar(&spec), noErr);
    EXPECT_FALSE(fs::exists(dir / "song.bysq"));
    EXPECT_FALSE(fs::exists(dir / "song.bysq.#res"));
    spec = SpecOf(dir / "alone.bysq");
    EXPECT_EQ(DeleteFileWithSidecar(&spec), noErr);
    // When the file cannot be deleted, the sidecar is left alone.
    std::ofstream(dir / "gone.bysq.#res") << "r";
    spec = SpecOf(dir / "gone.bysq");
    EXPECT_NE(DeleteFileWithSidecar(&spec), noErr);
    EXPECT_TRUE(fs::exists(dir / "gone.bysq.#res"));
}

TEST(SkinFiles, LongPathsAndFileKindNames)
{
    FSSpec spec{};
    const std::string p255 = "/" + std::string(254, 'a');
    ASSERT_EQ(PathToSpec(p255.c_str(), &spec), noErr);
    EXPECT_EQ(spec.name[0], 255);
    EXPECT_EQ(spec.parID, 0);
    // 256 characters go through the Toolbox conversion, which refuses a name that long.
    const std::string p256 = "/" + std::string(255, 'a');
    EXPECT_NE(PathToSpec(p256.c_str(), &spec), noErr);

    char out[64] = "untouched";
    struct Case {
        const char* type;
        const char* name;
    } const cases[] = {
        {"AIFF", "Audio Interchange File Format"}, {"BYSQ", "Velto File"}, {"BSEQ", "Velto File"},
        {"caff", "Core Audio File Format"},        {"WAVE", "Wave Audio File"}, {"UNKN", "Ogg Vorbis Audio File"},
        {"mPiP", "Velto EFX Preset"},              {"MRT ", "Arpeggiator File"},
    };
    for (const Case& c : cases) {
        const OSType t = static_cast<OSType>(c.type[0]) << 24 | static_cast<OSType>(c.type[1]) << 16 |
                         static_cast<OSType>(c.type[2]) << 8 | static_cast<UInt8>(c.type[3]);
        ASSERT_NE(FileKindDisplayName(t, out), nullptr) << c.type;
        EXPECT_STREQ(out, c.name);
    }
    std::strcpy(out, "untouched");
    EXPECT_EQ(FileKindDisplayName(FourCharCode("TEXT"), out), nullptr);
    EXPECT_STREQ(out, "untouched");
}

TEST(SkinPorts, TheOverviewShowsEveryWindowAndKeepsPoints)
{
    velto::win32::UseHeadlessDisplay();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "SKINHOST";
    RegisterClassA(&wc);
    HWND host = CreateWindowExA(0, "SKINHOST", "Host", WS_POPUP, 30, 40, 200, 100, nullptr, nullptr, nullptr, nullptr);
    GrafPtr port = CreatePortAssociation(host, nullptr, 0);
    SetPort(port);
    EXPECT_FALSE(IsPortWindowVisible(port));
    ShowWindow(host, SW_SHOW);
    EXPECT_TRUE(IsPortWindowVisible(port));
    Point p{5, 7};
    LocalToGlobalPoint(&p);
    EXPECT_EQ(p.h, 37);
    EXPECT_EQ(p.v, 45);
    GlobalToLocalPoint(&p);
    EXPECT_EQ(p.h, 7);
    EXPECT_EQ(p.v, 5);
    ShowWindow(host, SW_HIDE);
    gWindowOverviewState = 1;
    EXPECT_TRUE(IsPortWindowVisible(port));
    LocalToGlobalPoint(&p);
    EXPECT_EQ(p.h, 7);
    gWindowOverviewState = 0;
    EXPECT_FALSE(IsPortWindowVisible(nullptr));
    Rect clip{3, 4, 20, 30};
    ClipRect(&clip);
    Rect got;
    GetClipBounds(&got);
    EXPECT_TRUE(EqualRect(&got, &clip));
    Rect glyph;
    EXPECT_EQ(GetCharGlyphBounds('M', &glyph), noErr);
    EXPECT_GT(glyph.right, 0);
    EXPECT_GT(glyph.bottom, glyph.top);  // from the baseline up: top = origin - black-box height
    SetPort(nullptr);
    EXPECT_EQ(GetCharGlyphBounds('M', &glyph), -4);
    DestroyPortAssociation(port);
    DestroyWindow(host);
}

TEST(SkinPorts, AnImmediateAudioStopIsTakenOnce)
{
    EXPECT_FALSE(TakeImmediateAudioStop());
    RequestImmediateAudioStop();
    EXPECT_TRUE(TakeImmediateAudioStop());
    EXPECT_FALSE(TakeImmediateAudioStop());
}
