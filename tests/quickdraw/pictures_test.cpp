// Pictures and colour icons from a resource fork: their frames, drawing scaled into a port
// through its clip, transparent pixels, and damaged resources that draw nothing.

#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/WinBackend.h"
#include "tests/support/services.h"
#include "tests/toolbox/resource_test_util.h"
#include "tools/rescomp/ResourceSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Checks that pictures and colour icons come back from a resource fork and land on the right
// pixels. The fixture compiles two small designs into resource data, adds them and some cut-off
// data to a resource file, and makes a grey 60 x 40 world the current port. The tests load by id,
// draw into that world and read single pixels back, so grey left in place shows that nothing was
// drawn there. The resource file has to stay open and the world current for the whole test body.
bool Is(short h, short v, unsigned short r, unsigned short g, unsigned short b)
{
    // The start value matches no colour the tests expect, so a GetCPixel that wrote nothing would
    // fail the check.
    RGBColor c{1, 2, 3};
    GetCPixel(h, v, &c);
    return c.red == r && c.green == g && c.blue == b;
}

class Pictures : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        ASSERT_EQ(InitializeQTML(0x47), 0);
        fs::path dir = velto::test::TestHome();
        // A picture of 20 x 10: red left half, blue right half. An icon of 8 x 8: a green
        // square inset by 2 on a transparent ground.
        std::ofstream(dir / "halves.design") << "size 20 10\nbackground #0000FF\nfill #FF0000\nrect 0 0 10 10\n";
        std::ofstream(dir / "dot.design") << "size 8 8\nfill #00FF00\nrect 2 2 4 4\n";
        std::vector<rescomp::CompiledResource> parsed;
        std::string error;
        ASSERT_TRUE(rescomp::ParseResourceSource("resource 'PICT' 1 picture { design \"halves.design\" }\n"
                                                 "resource 'cicn' 2 cicn { design \"dot.design\" }\n",
                                                 (dir / "x.vres").string(), &parsed, &error))
            << error;
        FSSpec spec = SpecOf(dir / "pictures");
        FSpCreateResFile(&spec, 0, 0, smSystemScript);
        ref = FSpOpenResFile(&spec, fsRdWrPerm);
        ASSERT_NE(ref, kResFileNotOpened);
        for (auto& r : parsed)
            AddResource(HandleOf(r.data), r.type, r.id, nullptr);
        // Damaged: a header and no PNG behind it, and a header with half a PNG.
        std::vector<UInt8> cut(parsed[0].data.begin(), parsed[0].data.begin() + 40);
        AddResource(HandleOf(cut), FourCharCode("PICT"), 3, nullptr);
        AddResource(HandleOf(std::vector<UInt8>{0, 10, 0, 0, 0, 0, 0, 5, 0, 5}), FourCharCode("PICT"), 4, nullptr);
        // Icon 3 gets the same cut picture bytes, so GetCIcon meets data that is no icon and has
        // to return null.
        AddResource(HandleOf(cut), FourCharCode("cicn"), 3, nullptr);
        UpdateResFile(ref);

        Rect bounds{0, 0, 40, 60};
        ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), 0);
        // Saved before the switch, so TearDown can put the old port back before the world goes;
        // the current port must not be a disposed world.
        GetGWorld(&savedPort, &savedDevice);
        SetGWorld(world, nullptr);
        Rect all = bounds;
        // Each channel is kept in 8 bits and widened again on reading: 0x8000 is stored as 0x80
        // and comes back as 0x8080, the value the tests look for.
        RGBColor grey{0x8000, 0x8000, 0x8000};
        RGBBackColor(&grey);
        EraseRect(&all);
    }
    void TearDown() override
    {
        SetGWorld(savedPort, savedDevice);
        DisposeGWorld(world);
        CloseResFile(ref);
    }
    ResFileRefNum ref = kResFileNotOpened;
    GWorldPtr world = nullptr;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
};

TEST_F(Pictures, PictureFrameAndScaledDrawingThroughTheClip)
{
    PicHandle pic = GetPicture(1);
    ASSERT_NE(pic, nullptr);
    Rect frame = PictureFrame(pic);
    EXPECT_EQ(frame.top, 0);
    EXPECT_EQ(frame.left, 0);
    EXPECT_EQ(frame.bottom, 10);
    EXPECT_EQ(frame.right, 20);
    // Drawn at twice its size at (5, 4); the clip keeps the bottom row band out.
    Rect clip{0, 0, 20, 60};
    ClipRect(&clip);
    // Top 4, left 5, bottom 24, right 45: 40 x 20 pixels for a 20 x 10 picture. Red fills columns
    // 5 to 24 and blue 25 to 44, and the clip ends the drawing after row 19.
    Rect dst{4, 5, 24, 45};
    DrawPicture(pic, &dst);
    EXPECT_TRUE(Is(5, 4, 0xFFFF, 0, 0));
    EXPECT_TRUE(Is(24, 19, 0xFFFF, 0, 0));
    EXPECT_TRUE(Is(25, 4, 0, 0, 0xFFFF));
    EXPECT_TRUE(Is(44, 19, 0, 0, 0xFFFF));
    EXPECT_TRUE(Is(44, 20, 0x8080, 0x8080, 0x8080));  // clipped
    EXPECT_TRUE(Is(4, 4, 0x8080, 0x8080, 0x8080));
    EXPECT_TRUE(Is(45, 10, 0x8080, 0x8080, 0x8080));
    KillPicture(pic);
}

TEST_F(Pictures, ColourIconKeepsItsTransparentGround)
{
    CIconHandle icon = GetCIcon(2);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ((**icon).iconPMap.bounds.bottom, 8);
    EXPECT_EQ((**icon).iconPMap.bounds.right, 8);
    // Same size as the icon, so the square at 2 to 5 in it lands on 12 to 15; the corners at 10
    // and 17 lie on the transparent ground.
    Rect dst{10, 10, 18, 18};
    PlotCIcon(&dst, icon);
    EXPECT_TRUE(Is(13, 13, 0, 0xFFFF, 0));
    EXPECT_TRUE(Is(10, 10, 0x8080, 0x8080, 0x8080));
    EXPECT_TRUE(Is(17, 17, 0x8080, 0x8080, 0x8080));
    DisposeCIcon(icon);
}

TEST_F(Pictures, DamagedOrMissingResourcesDrawNothing)
{
    Rect dst{0, 0, 40, 60};
    for (short id : {3, 4}) {
        PicHandle pic = GetPicture(id);
        // The damage does not show at loading: a handle comes back, and DrawPicture is what has to
        // refuse the data.
        ASSERT_NE(pic, nullptr) << id;
        DrawPicture(pic, &dst);
        EXPECT_TRUE(Is(30, 20, 0x8080, 0x8080, 0x8080)) << id;
        KillPicture(pic);
    }
    EXPECT_EQ(GetPicture(99), nullptr);
    DrawPicture(nullptr, &dst);
    Rect empty = PictureFrame(nullptr);
    EXPECT_EQ(empty.bottom - empty.top, 0);
    EXPECT_EQ(GetCIcon(3), nullptr);
    EXPECT_EQ(GetCIcon(99), nullptr);
    PlotCIcon(&dst, nullptr);
    EXPECT_TRUE(Is(30, 20, 0x8080, 0x8080, 0x8080));
}

}  // namespace
