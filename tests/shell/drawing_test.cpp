// The drawing utilities: colour arithmetic and palettes, the drawing state, 1-bit pictures drawn in
// the fore colour, offscreen pictures, text fields and mouse tracking.

#include "shell/DrawingUtilities.h"

#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "platform/win32/WinBackend.h"
#include "shell/ResourceAccess.h"
#include "shell/SkinPictures.h"
#include "tests/support/services.h"
#include "tests/toolbox/resource_test_util.h"
#include "tools/rescomp/ResourceSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads from the current port. The odd starting colour matches none expected in these tests, so a
// read that stores nothing fails the comparison.
RGBColor Pixel(short h, short v)
{
    RGBColor c{1, 2, 3};
    GetCPixel(h, v, &c);
    return c;
}

bool Same(const RGBColor& a, const RGBColor& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

constexpr RGBColor kRed{0xFFFF, 0, 0}, kBlue{0, 0, 0xFFFF}, kWhite{0xFFFF, 0xFFFF, 0xFFFF};

// A 'BYBM' as the program holds it: 4 unused bytes, row bytes, bounds, then the rows (1 = ink).
// Its byte-order filter stores it big-endian.
std::vector<UInt8> StoredBYBM(int width, int height, const std::vector<UInt8>& rows, int rowBytes)
{
    // Sized once: g++ 12 at -O2 takes a 14-byte vector grown by insert for a copy past its end.
    std::vector<UInt8> d(14 + rows.size(), 0);
    // The row bytes go in at offset 4 and the bounds at 6, both in host order, and the rows start
    // at 14. A Rect lists top, left, bottom, right, which is why the height comes before the
    // width.
    const UInt16 rb = static_cast<UInt16>(rowBytes);
    const Rect bounds{0, 0, static_cast<SInt16>(height), static_cast<SInt16>(width)};
    std::memcpy(&d[4], &rb, 2);
    std::memcpy(&d[6], &bounds, 8);
    std::copy(rows.begin(), rows.end(), d.begin() + 14);
    return d;
}

// A scratch resource file, the byte-order filters and a 60 x 40 offscreen world as the port.
class Drawing : public testing::Test {
protected:
    // The order matters: the headless display is chosen before QuickDraw starts, and the filters
    // are registered before a resource is read. The flag byte is global and some tests change it,
    // so it is set again for each test.
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        ASSERT_EQ(InitializeQTML(0x47), 0);
        ASSERT_EQ(RegisterResourceFlippers(), noErr);
        FSSpec spec = SpecOf(velto::test::TestHome() / "drawing");
        FSpCreateResFile(&spec, 0, 0, smSystemScript);
        ref = FSpOpenResFile(&spec, fsRdWrPerm);
        ASSERT_NE(ref, kResFileNotOpened);
        Rect bounds{0, 0, 40, 60};
        ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), 0);
        SetGWorld(world, nullptr);
        gDisplayFlagByte = kDisplayColour | kDisplayColourPort;
    }
    // Runs even when SetUp stopped early, hence the test for a null world. The port is switched
    // away first, so that it is not left on the disposed world.
    void TearDown() override
    {
        SetGWorld(nullptr, nullptr);
        if (world) DisposeGWorld(world);
        CloseResFile(ref);
    }
    // Adds a resource, writes it and reads it back through its byte-order filter.
    void AddStored(const char (&type)[5], SInt16 id, const std::vector<UInt8>& bytes)
    {
        UseResFile(ref);
        AddResource(HandleOf(bytes), FourCharCode(type), id, nullptr);
        UpdateResFile(ref);
        CloseResFile(ref);
        FSSpec spec = SpecOf(velto::test::TestHome() / "drawing");
        ref = FSpOpenResFile(&spec, fsRdWrPerm);
        ASSERT_NE(ref, kResFileNotOpened);
    }
    // Fills the whole 60 x 40 world and leaves the colour as the fore colour, so a test picks its
    // drawing colour after this call.
    void Paint(const RGBColor& c)
    {
        RGBForeColor(&c);
        Rect all{0, 0, 40, 60};
        PaintRect(&all);
    }
    ResFileRefNum ref = kResFileNotOpened;
    GWorldPtr world = nullptr;
};

}  // namespace

// Channels at or below 0 share one grey. The colours repeat every 16, so 17 is red like 1, and the
// second eight halve the first: channel 16 turns the 0xC000 of channel 8 into 0x6000.
TEST(DrawingColours, ChannelAndPaletteColours)
{
    ResetChannelColors();
    EXPECT_TRUE(Same(ChannelColor(0), RGBColor{0xE000, 0xE000, 0xE000}));
    EXPECT_TRUE(Same(ChannelColor(-3), RGBColor{0xE000, 0xE000, 0xE000}));
    EXPECT_TRUE(Same(ChannelColor(1), kRed));
    EXPECT_TRUE(Same(ChannelColor(9), RGBColor{0x7FFF, 0, 0}));  // channels 9 to 16 darker
    EXPECT_TRUE(Same(ChannelColor(17), kRed));
    EXPECT_TRUE(Same(ChannelColor(8), RGBColor{0xFFFF, 0xFFFF, 0xC000}));
    EXPECT_TRUE(Same(ChannelColor(16), RGBColor{0x7FFF, 0x7FFF, 0x6000}));

    UInt8 c[4];
    // Hue 0 and 360 are both red, at the first row's saturation (0.55) and full value.
    PaletteColor(c, 0);
    EXPECT_EQ(c[0], 255);
    EXPECT_EQ(c[3], 0xAA);
    UInt8 d[4];
    // A row holds 22 colours, so 21 is the last one of the first row and 88 = 4 x 22 begins row 4.
    PaletteColor(d, 21);
    EXPECT_EQ(std::vector<UInt8>(c, c + 4), std::vector<UInt8>(d, d + 4));
    EXPECT_EQ(c[1], c[2]);
    // The two weaker channels are value x (1 - saturation): 255 x 0.45 = 114.75, cut to 114.
    EXPECT_EQ(c[1], static_cast<UInt8>(255 * 0.45));
    // Row 4: saturation above 1 becomes 1 with value (2 - 1.15) x 255 = 216.75, truncated.
    PaletteColor(c, 88);
    EXPECT_EQ(c[0], 216);
    EXPECT_EQ(c[1], 0);
    EXPECT_EQ(c[2], 0);
}

TEST(DrawingColours, HsvAndArithmetic)
{
    struct Case {
        double h, s, v;
        UInt8 r, g, b;
    } const cases[] = {
        {0, 1, 255, 255, 0, 0},   {60, 1, 255, 255, 255, 0}, {120, 1, 255, 0, 255, 0}, {180, 1, 255, 0, 255, 255},
        {240, 1, 255, 0, 0, 255}, {300, 1, 255, 255, 0, 255}, {400, 1, 200, 200, 0, 0}, {90, 0, 128, 128, 128, 128},
        {30, 0.5, 200, 200, 150, 100},
    };
    // The value is on the 0 to 255 scale and the other two are not. For hue 30, saturation 0.5 and
    // value 200, the lowest channel is 200 x 0.5 = 100 and the middle one lies halfway, 150. Hue
    // 400 is not wrapped to 40, which would give a green of about 133. With saturation 0 the hue
    // has no effect.
    for (const Case& k : cases) {
        HSVColor hsv{k.h, k.s, k.v};
        UInt8 out[3];
        HSVToRGBBytes(&hsv, out);
        EXPECT_EQ(std::vector<int>({out[0], out[1], out[2]}), std::vector<int>({k.r, k.g, k.b})) << k.h << " " << k.s;
    }
    RGBColor mixed;
    const RGBColor black{0, 0, 0};
    // The last argument is the percentage of the second colour: 65535 x 25 / 100 = 16383.75, cut
    // to 0x3FFF.
    BlendRGBColor(&mixed, &black, &kWhite, 25);
    EXPECT_TRUE(Same(mixed, RGBColor{0x3FFF, 0x3FFF, 0x3FFF}));
    RGBColor light{0xF000, 0x0100, 0x8000};
    LightenRGB(&light, 0x2000);
    EXPECT_TRUE(Same(light, RGBColor{0xFFFF, 0x2100, 0xA000}));
    // Works on the result of the call before, in which red had stopped at 0xFFFF. Channels are
    // limited one by one: 0x2100 - 0x3000 stops at 0 while 0xA000 becomes 0x7000.
    LightenRGB(&light, -0x3000);
    EXPECT_TRUE(Same(light, RGBColor{0xCFFF, 0, 0x7000}));
    UInt8 bytes[3] = {0x80, 0, 0x01};
    // Here 0x80 and 0x01 each lose one, and 0 stays 0 where a plain subtraction would wrap to
    // 0xFF.
    DarkenColorBytes(bytes);
    EXPECT_EQ(std::vector<int>({bytes[0], bytes[1], bytes[2]}), std::vector<int>({0x7F, 0, 0}));
    // A byte fills the high half of its channel and the low half is zero, so 0x7F becomes 0x7F00
    // and not 0x7F7F.
    EXPECT_TRUE(Same(RGBColorFromBytes(bytes), RGBColor{0x7F00, 0, 0}));
    // The sum of three full channels is 196605, more than 16 bits can hold.
    EXPECT_EQ(RGBSum(&kWhite), 3 * 0xFFFF);
    EXPECT_FALSE(IsDarkColor(&kWhite));
    EXPECT_FALSE(IsDarkColor(&kRed));  // a sum of 65535
    const RGBColor dim{0x3000, 0x3000, 0x3000};
    // The sum is 3 x 0x3000 = 36864, which counts as dark, while the 65535 of pure red does not.
    // The limit lies between the two.
    EXPECT_TRUE(IsDarkColor(&dim));
}

TEST_F(Drawing, TextContrastMovesTheForeColourAway)
{
    struct Case {
        RGBColor back, fore, expected;
    } const cases[] = {
        // Too close on a dark ground: lightened by 0x6000.
        {{0x1000, 0x1000, 0x1000}, {0x2000, 0x1000, 0x1000}, {0x8000, 0x7000, 0x7000}},
        // Too close on a light ground: darkened by 0x8000, not below 0.
        {{0xFFFF, 0xFFFF, 0xFFFF}, {0xF000, 0xF000, 0xC000}, {0x7000, 0x7000, 0x4000}},
        // Far enough apart: unchanged.
        {{0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0}, {0, 0, 0}},
    };
    // Both colours are taken from the port and the result goes back as its fore colour. In the
    // first case each channel rises by 0x6000, so 0x2000 becomes 0x8000. In the second each falls
    // by 0x8000, so 0xC000 becomes 0x4000.
    for (const Case& c : cases) {
        RGBBackColor(&c.back);
        RGBForeColor(&c.fore);
        EnsureTextContrast();
        RGBColor now;
        GetForeColor(&now);
        EXPECT_TRUE(Same(now, c.expected)) << now.red << " " << now.green << " " << now.blue;
    }
}

TEST_F(Drawing, TheDrawingStateComesBack)
{
    RGBForeColor(&kRed);
    RGBBackColor(&kBlue);
    PenSize(3, 2);
    TextMode(srcOr);
    DrawingState state;
    SaveDrawingState(&state);
    // Every setting is changed from its saved value, so one that the restore skips shows up below.
    RGBForeColor(&kWhite);
    RGBBackColor(&kWhite);
    PenSize(1, 1);
    TextMode(srcCopy);
    RestoreDrawingState(&state);
    RGBColor fore, back;
    GetForeColor(&fore);
    GetBackColor(&back);
    EXPECT_TRUE(Same(fore, kRed));
    EXPECT_TRUE(Same(back, kBlue));
    PenState pen;
    GetPenState(&pen);
    EXPECT_EQ(pen.pnSize.h, 3);
    EXPECT_EQ(pen.pnSize.v, 2);
    EXPECT_EQ(world->txMode, srcOr);
}

TEST_F(Drawing, OneBitPicturesInkInTheForeColourOnce)
{
    // 10 x 2: the first row ink at pixels 0 and 9, the second row all ink. Row bytes 3 (odd, as
    // stored pictures may have them).
    const std::vector<UInt8> rows = {0x80, 0x40, 0x00, 0xFF, 0xC0, 0x00};
    AddStored("BYBM", 500, StoredBYBM(10, 2, rows, 3));
    Paint(kRed);
    RGBForeColor(&kBlue);
    // The second pass draws from the same picture in memory. If its bits were inverted again, the
    // gap at pixels 6 to 13 would be inked instead of the two ends.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(DrawBYBMResource(world, 5, 7, 500), 10);
        EXPECT_TRUE(Same(Pixel(5, 7), kBlue)) << pass;
        EXPECT_TRUE(Same(Pixel(14, 7), kBlue)) << pass;
        // Pixels without ink keep the red ground: the picture is laid over what is there and not
        // copied with a background.
        for (short x = 6; x < 14; ++x) EXPECT_TRUE(Same(Pixel(x, 7), kRed)) << x << " pass " << pass;
        for (short x = 5; x < 15; ++x) EXPECT_TRUE(Same(Pixel(x, 8), kBlue)) << x;
        EXPECT_TRUE(Same(Pixel(15, 8), kRed));
        EXPECT_TRUE(Same(Pixel(5, 9), kRed));
    }
    // The bits were inverted in memory once, and marked.
    Handle h = GetResourceNoted(FourCharCode("BYBM"), 500);
    ASSERT_NE(h, nullptr);
    UInt16 rb;
    std::memcpy(&rb, *h + 4, 2);
    // The top bit of the row bytes is the mark for inverted bits. Code reading the row length must
    // mask it off to get the 3 back.
    EXPECT_EQ(rb, 0x8000 | 3);
    EXPECT_EQ(static_cast<UInt8>((*h)[14]), 0x7F);
    Rect bounds;
    GetBYBMBounds(500, &bounds);
    EXPECT_EQ(bounds.right, 10);
    EXPECT_EQ(bounds.bottom, 2);
    // A missing or damaged picture draws nothing and has no width.
    EXPECT_EQ(DrawBYBMResource(world, 0, 0, 501), 0);
    // Six bytes end before the 14-byte header does, so there are no bounds to trust. Adding this
    // resource reopens the file, so h is not used from here on.
    AddStored("BYBM", 502, std::vector<UInt8>{0, 0, 0, 0, 0, 1});
    EXPECT_EQ(DrawBYBMResource(world, 0, 0, 502), 0);
    GetBYBMBounds(502, &bounds);
    EXPECT_TRUE(EmptyRect(&bounds));
}

TEST_F(Drawing, DigitsFromBitmaps)
{
    // '0' is 3 wide, '1' is 4 wide: each a solid block 5 high.
    AddStored("BYBM", 900, StoredBYBM(3, 5, {0xE0, 0xE0, 0xE0, 0xE0, 0xE0}, 1));
    AddStored("BYBM", 901, StoredBYBM(4, 5, {0xF0, 0xF0, 0xF0, 0xF0, 0xF0}, 1));
    Paint(kWhite);
    RGBForeColor(&kRed);
    RGBBackColor(&kWhite);
    MoveTo(2, 20);
    Str255 text = {3, '1', '0', 0xCA};
    // The picture for a digit is the base number plus its value, so '1' comes from 901. The
    // character 0xCA has no picture and erases a box as wide as the digit before it.
    const Point end = DrawBYBMDigits(text, 900, 5);
    EXPECT_EQ(end.h, 2 + 4 + 3 + 3);  // the erased box takes the last width
    EXPECT_EQ(end.v, 20);
    // The pictures stand on the pen's line and fill rows 15 to 19. The '1' covers columns 2 to 5,
    // the '0' 6 to 8, and the erased box starts at 9.
    EXPECT_TRUE(Same(Pixel(2, 15), kRed));
    EXPECT_TRUE(Same(Pixel(5, 19), kRed));
    EXPECT_TRUE(Same(Pixel(6, 15), kRed));
    EXPECT_TRUE(Same(Pixel(8, 15), kRed));
    EXPECT_TRUE(Same(Pixel(9, 15), kWhite));
    EXPECT_TRUE(Same(Pixel(2, 14), kWhite));
}

TEST_F(Drawing, PicturesOffscreenAndBack)
{
    fs::path dir = velto::test::TestHome();
    // The left half is red and the right half shows the blue background, so a shifted or mirrored
    // copy would change the colours checked below.
    std::ofstream(dir / "halves.design") << "size 20 10\nbackground #0000FF\nfill #FF0000\nrect 0 0 10 10\n";
    std::vector<rescomp::CompiledResource> parsed;
    std::string error;
    ASSERT_TRUE(rescomp::ParseResourceSource("resource 'PICT' 1 picture { design \"halves.design\" }\n",
                                             (dir / "x.vres").string(), &parsed, &error))
        << error;
    // The picture stays in memory in the current resource file. It is found there by number
    // without being written to disk.
    AddResource(HandleOf(parsed[0].data), FourCharCode("PICT"), 1, nullptr);
    GWorldPtr picture = nullptr;
    Rect rect;
    ASSERT_EQ(DrawPictureOffscreen(&picture, &rect, 1), noErr);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(rect.right, 20);
    EXPECT_EQ(rect.bottom, 10);
    // Drawing it again keeps the world of the same size.
    GWorldPtr again = picture;
    ASSERT_EQ(DrawPictureOffscreen(&again, &rect, 1), noErr);
    EXPECT_EQ(again, picture);
    SetGWorld(world, nullptr);
    Paint(kWhite);
    RGBForeColor(&kWhite);  // the copy uses black and white itself and restores these
    // The rectangle is 20 wide and 10 high like the source, so nothing is scaled: source column
    // 10, the first blue one, lands at 15.
    Rect dest{5, 5, 15, 25};
    CopyOffscreenToPort(picture, &rect, &dest);
    EXPECT_TRUE(Same(Pixel(5, 5), kRed));
    EXPECT_TRUE(Same(Pixel(14, 14), kRed));
    EXPECT_TRUE(Same(Pixel(15, 5), kBlue));
    EXPECT_TRUE(Same(Pixel(24, 14), kBlue));
    EXPECT_TRUE(Same(Pixel(25, 5), kWhite));
    RGBColor fore;
    GetForeColor(&fore);
    EXPECT_TRUE(Same(fore, kWhite));
    DisposeGWorld(picture);
    GWorldPtr none = nullptr;
    // No picture 2 was added. The call returns the Resource Manager's not-found error and leaves
    // the world pointer null, so there is nothing to dispose.
    EXPECT_EQ(DrawPictureOffscreen(&none, &rect, 2), -192);
    EXPECT_EQ(none, nullptr);
}

TEST_F(Drawing, PictureBoundsOfBothKinds)
{
    Rect r;
    GetPictureBounds(nullptr, &r);
    EXPECT_TRUE(EmptyRect(&r));
    // A skin picture record: the tag, then its width at 12 and height at 16.
    Handle skin = NewHandleClear(kSkinPictureRecordSize);
    const UInt32 tag = kSkinPictureTag;
    // The tag is what tells a skin record from a standard picture behind the same handle type. It
    // and the sizes are in host order, unlike the standard header. A skin record holds no origin,
    // so top and left come out as 0.
    std::memcpy(*skin, &tag, 4);
    const SInt32 w = 320, h = 80;
    std::memcpy(*skin + 12, &w, 4);
    std::memcpy(*skin + 16, &h, 4);
    EXPECT_TRUE(IsSkinPicture(reinterpret_cast<PicHandle>(skin)));
    GetPictureBounds(reinterpret_cast<PicHandle>(skin), &r);
    EXPECT_EQ(r.right, 320);
    EXPECT_EQ(r.bottom, 80);
    EXPECT_EQ(r.top, 0);
    DisposeHandle(skin);
    // A standard picture: its frame, from the big-endian header.
    Handle pict = HandleOf(std::vector<UInt8>{0, 10, 0, 2, 0, 3, 0, 12, 0, 23});
    // After the 2-byte size come top 2, left 3, bottom 12 and right 23. The frame is returned as
    // stored, not moved to the origin.
    GetPictureBounds(reinterpret_cast<PicHandle>(pict), &r);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.left, 3);
    EXPECT_EQ(r.bottom, 12);
    EXPECT_EQ(r.right, 23);
    DisposeHandle(pict);
}

TEST_F(Drawing, TextOutsideTheClipOnlyMovesThePen)
{
    Paint(kWhite);
    RGBForeColor(&kRed);
    RGBBackColor(&kWhite);
    TextMode(srcOr);
    // Leaves columns 0 to 9 open. The text starts at 20, wholly outside, but the pen must still
    // advance by its full width so that text drawn after it lands in the right place.
    Rect clip{0, 0, 40, 10};
    ClipRect(&clip);
    MoveTo(20, 30);
    Str255 text = {3, 'M', 'M', 'M'};
    const short width = StringWidth(text);
    DrawPStringIfVisible(text);
    Point pen;
    GetPen(&pen);
    EXPECT_EQ(pen.h, 20 + width);
    for (short x = 20; x < 20 + width; ++x)
        for (short y = 20; y < 32; ++y) ASSERT_TRUE(Same(Pixel(x, y), kWhite)) << x << "," << y;
    // Padded to a field: the string's end sits at the field's right edge.
    Rect all{0, 0, 40, 60};
    ClipRect(&all);
    MoveTo(2, 30);
    // Moves the pen by the field width less the text width, plus 1, and draws nothing needed by
    // the check. With a text 30 wide the pen would go from 2 to 13, and the text would then end at
    // 43.
    PadToWidth(text, 40);
    GetPen(&pen);
    EXPECT_EQ(pen.h, 2 + 40 + 1 - width);
}

TEST_F(Drawing, ScreenBoundsAndTheDisplayChange)
{
    UpdateScreenBounds();
    EXPECT_GT(gScreenBounds.right - gScreenBounds.left, 0);
    EXPECT_GT(gScreenBounds.bottom - gScreenBounds.top, 0);
    ASSERT_TRUE(MakeColumnBuffer());
    // Four bytes for each screen column and one more, so a screen 1024 wide needs 4097. The bounds
    // must be updated before the buffer is made.
    EXPECT_EQ(GetPtrSize(gColumnBuffer), 4 * (gScreenBounds.right - gScreenBounds.left) + 1);
    gDisplayFlagByte = kDisplayColour;
    gDisplayChanged = false;
    EXPECT_EQ(OnDisplayChange(), noErr);
    EXPECT_TRUE(gDisplayChanged);
    EXPECT_TRUE(gDisplayFlagByte & kDisplayColourPort);
    EXPECT_EQ(gScreenDepth, DisplayBitDepth());
    // The display change writes the screen bounds into the shared scratch rectangle, so a caller
    // cannot keep its own rectangle there across this call.
    EXPECT_TRUE(EqualRect(&gScratchRect, &gScreenBounds));
    EXPECT_GT(ColorDepthForDrawing(), 3);
    // With the colour flags cleared the depth for drawing is 0, whatever the screen's real depth
    // is.
    gDisplayFlagByte = 0;
    EXPECT_EQ(ColorDepthForDrawing(), 0);
}

namespace {
// Global because the callback is a plain function and the test passes it no context pointer. It is
// cleared before each round.
std::vector<bool> gHilites;
void RecordHilite(void*, bool on) { gHilites.push_back(on); }
}  // namespace

TEST(DrawingMouse, TrackingAReleaseOutsideGivesFalseWithTheHiliteOff)
{
    velto::win32::UseHeadlessDisplay();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "TRACKHOST";
    RegisterClassA(&wc);
    HWND host = CreateWindowExA(0, "TRACKHOST", "Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    GrafPtr port = CreatePortAssociation(host, nullptr, 0);
    SetPort(port);
    // Tracking takes its target from this shared rectangle, so it has to be set before the mouse
    // is sampled and left alone until the tracking ends.
    SetRectLTRB(&gScratchRect, 10, 10, 60, 40);
    for (bool releaseInside : {false, true}) {
        gHilites.clear();
        velto::win32::InjectMouse(host, 20, 20, WM_LBUTTONDOWN);
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
        // The press has been dispatched by now. Sampling takes the mouse position that
        // MouseInScratchRect then tests, here 20, 20, which is inside.
        SampleMouse();
        ASSERT_TRUE(MouseInScratchRect());
        // The moves and the release are queued before tracking starts, since the call does not
        // return to the test until it has finished. Both rounds first leave the rectangle, and the
        // second comes back to 30, 30 before letting go.
        velto::win32::InjectMouse(host, 100, 100, WM_MOUSEMOVE);
        velto::win32::InjectMouse(host, releaseInside ? 30 : 100, releaseInside ? 30 : 100, WM_MOUSEMOVE);
        velto::win32::InjectMouse(host, releaseInside ? 30 : 100, releaseInside ? 30 : 100, WM_LBUTTONUP);
        const bool inside = TrackMouseInScratchRect(nullptr, RecordHilite, nullptr);
        EXPECT_EQ(inside, releaseInside);
        ASSERT_FALSE(gHilites.empty());
        EXPECT_TRUE(gHilites.front());
        // The last hilite agrees with the result. After a release inside it is still on, so
        // turning it off is left to the caller.
        EXPECT_EQ(gHilites.back(), releaseInside);
    }
    // Taken down in reverse order: the port is deselected, then detached from the window, and the
    // window goes last.
    SetPort(nullptr);
    DestroyPortAssociation(port);
    DestroyWindow(host);
}
