// QuickDraw on the shared raster: offscreen worlds, the pen and its modes, regions and clipping,
// CopyBits, Mac Roman text, window ports and the native bridge.

#include "platform/toolbox/quickdraw/QTML.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Exercises drawing calls by painting into a port and reading single pixels back. The fixture
// makes a fresh 32-bit world the current port for each of its tests; drawing acts on whatever port
// is current, so a test that switches ports switches back. The two bridge tests use windows
// instead: a port is tied to a window, and pixels are checked through the window's device context
// too. Rect lists top, left, bottom, right and Point lists v before h, while GetCPixel and
// SetRectRgn take the horizontal value first.
constexpr RGBColor kRed{0xFFFF, 0, 0}, kBlue{0, 0, 0xFFFF}, kBlack{0, 0, 0}, kWhite{0xFFFF, 0xFFFF, 0xFFFF};

bool Same(const RGBColor& a, const RGBColor& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// h is the column and v the row, in local coordinates of the current port. The start value is none
// of the colours compared against, so an unwritten result does not pass for one.
RGBColor At(short h, short v)
{
    RGBColor c{1, 2, 3};
    GetCPixel(h, v, &c);
    return c;
}

// Local columns 10 to 109 and rows 20 to 79 belong to the world. The previous port is saved before
// the switch and restored before the world is disposed of, so the current port is not left on a
// disposed world.
class QuickDraw : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        ASSERT_EQ(InitializeQTML(0x47), 0);
        Rect bounds{20, 10, 80, 110};  // top, left, bottom, right: a world whose origin is not 0
        ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), 0);
        GetGWorld(&savedPort, &savedDevice);
        SetGWorld(world, nullptr);
    }
    void TearDown() override
    {
        SetGWorld(savedPort, savedDevice);
        DisposeGWorld(world);
    }
    GWorldPtr world = nullptr;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
};

TEST_F(QuickDraw, WorldStartsWhiteAndItsPixelsAreTheRaster)
{
    EXPECT_TRUE(Same(At(10, 20), kWhite));
    EXPECT_TRUE(Same(At(109, 79), kWhite));
    RGBForeColor(&kRed);
    Rect r{30, 20, 40, 30};
    PaintRect(&r);
    EXPECT_TRUE(Same(At(20, 30), kRed));
    EXPECT_TRUE(Same(At(29, 39), kRed));
    EXPECT_TRUE(Same(At(30, 40), kWhite));  // right and bottom edges are outside
    // The pixel map's memory holds the same pixels: local (20, 30) is row 10, column 10.
    PixMapHandle pm = GetGWorldPixMap(world);
    ASSERT_TRUE(LockPixels(pm));
    auto* base = reinterpret_cast<std::uint32_t*>(GetPixBaseAddr(pm));
    long rowBytes = GetPixRowBytes(pm);
    EXPECT_EQ(rowBytes, 100 * 4);
    // Taking the origin (10, 20) from (20, 30) gives column 10 and row 10; with 400 bytes or 100
    // pixels a row that is element 10 * 100 + 10 = 1010. The mask drops the top byte, which is not
    // part of the colour.
    EXPECT_EQ(base[10 * (rowBytes / 4) + 10] & 0xFFFFFF, 0xFF0000u);
    UnlockPixels(pm);
    Rect b;
    GetPortBounds(world, &b);
    EXPECT_EQ(b.left, 10);
    EXPECT_EQ(b.top, 20);
}

TEST_F(QuickDraw, PenDrawsBothEndsWithItsSizeAndFramesInside)
{
    RGBForeColor(&kBlue);
    MoveTo(20, 30);
    LineTo(30, 30);
    EXPECT_TRUE(Same(At(20, 30), kBlue));
    EXPECT_TRUE(Same(At(30, 30), kBlue));  // the last point is drawn too
    EXPECT_TRUE(Same(At(31, 30), kWhite));
    Point pen;
    GetPen(&pen);
    EXPECT_EQ(pen.h, 30);
    PenSize(3, 2);
    MoveTo(20, 50);
    // The pen's top-left corner follows the line, so a 3 x 2 pen ending at 25 covers columns 20 to
    // 27 and rows 50 and 51.
    LineTo(25, 50);
    EXPECT_TRUE(Same(At(27, 51), kBlue));  // the pen hangs right and below
    EXPECT_TRUE(Same(At(28, 50), kWhite));
    EXPECT_TRUE(Same(At(25, 52), kWhite));
    // Columns 60 to 79, rows 60 to 69. The frame stays inside: its left side takes columns 60 to
    // 62, its right 77 to 79, its top rows 60 and 61, its bottom 68 and 69.
    Rect f{60, 60, 70, 80};
    FrameRect(&f);  // 3 wide, 2 high
    EXPECT_TRUE(Same(At(60, 60), kBlue));
    EXPECT_TRUE(Same(At(62, 65), kBlue));
    EXPECT_TRUE(Same(At(63, 65), kWhite));
    EXPECT_TRUE(Same(At(70, 62), kWhite));
    EXPECT_TRUE(Same(At(77, 68), kBlue));
    PenState st;
    GetPenState(&st);
    PenNormal();
    SetPenState(&st);
    GetPen(&pen);
    EXPECT_EQ(pen.h, st.pnLoc.h);
}

TEST_F(QuickDraw, XorAndHiliteModesCombineWithTheDestination)
{
    Rect r{30, 20, 40, 40};
    // With the black foreground, patXor inverts what it covers, so painting twice restores the
    // white.
    PenMode(patXor);
    PaintRect(&r);
    EXPECT_TRUE(Same(At(25, 35), kBlack));
    PaintRect(&r);
    EXPECT_TRUE(Same(At(25, 35), kWhite));
    // The program's hilite mode swaps the background colour and the highlight colour.
    HiliteColor(&kBlue);
    RGBForeColor(&kRed);
    Rect half{30, 20, 40, 30};
    PenMode(patCopy);
    PaintRect(&half);  // red on the left, white (the background) on the right
    PenMode(kProgramHiliteMode);
    PaintRect(&r);
    EXPECT_TRUE(Same(At(25, 35), kRed));   // neither colour: untouched
    EXPECT_TRUE(Same(At(35, 35), kBlue));  // background became the highlight
    PaintRect(&r);
    EXPECT_TRUE(Same(At(35, 35), kWhite));
    PenMode(patCopy);
    InvertRect(&r);
    EXPECT_TRUE(Same(At(35, 35), kBlack));
    // Erase uses the background pattern and colour.
    RGBBackColor(&kBlue);
    EraseRect(&r);
    EXPECT_TRUE(Same(At(35, 35), kBlue));
    Pattern gray;
    GetQDGlobalsGray(&gray);
    RGBBackColor(&kWhite);
    RGBForeColor(&kBlack);
    FillRect(&r, &gray);
    EXPECT_FALSE(Same(At(20, 30), At(21, 30)));  // a checkerboard
}

TEST_F(QuickDraw, EachPortHighlightsInItsOwnColour)
{
    // A second world sets no highlight colour of its own: it keeps the program's, whatever the
    // first one set.
    GWorldPtr other = nullptr;
    Rect bounds{0, 0, 20, 20};
    ASSERT_EQ(NewGWorld(&other, 32, &bounds, nullptr, nullptr, 0), 0);
    RGBColor program{};
    LMGetHiliteRGB(&program);
    // Red must differ from the program's colour, or the checks below could not tell the two apart.
    ASSERT_FALSE(Same(program, kRed));
    HiliteColor(&kRed);
    RGBColor c{};
    GetPortHiliteColor(world, &c);
    EXPECT_TRUE(Same(c, kRed));
    GetPortHiliteColor(other, &c);
    EXPECT_TRUE(Same(c, program));
    LMGetHiliteRGB(&c);
    EXPECT_TRUE(Same(c, program)) << "the program's colour stays";
    Rect r{2, 2, 8, 8};
    SetGWorld(other, nullptr);
    PenMode(kProgramHiliteMode);
    PaintRect(&r);
    PenMode(patCopy);
    RGBColor painted = At(4, 4);
    // The world keeps 8 bits a channel, so a program colour with other low bytes cannot come back
    // exactly; only the high bytes are compared.
    auto near = [](const RGBColor& a, const RGBColor& b) {
        return (a.red >> 8) == (b.red >> 8) && (a.green >> 8) == (b.green >> 8) && (a.blue >> 8) == (b.blue >> 8);
    };
    EXPECT_TRUE(near(painted, program));
    SetGWorld(world, nullptr);
    Rect inside{30, 20, 36, 26};
    PenMode(kProgramHiliteMode);
    PaintRect(&inside);
    PenMode(patCopy);
    EXPECT_TRUE(Same(At(22, 32), kRed));
    // Cleared, the port takes the program's colour again.
    ClearPortHiliteColor(world);
    GetPortHiliteColor(world, &c);
    EXPECT_TRUE(Same(c, program));
    DisposeGWorld(other);
}

TEST_F(QuickDraw, RegionsCombineAndClip)
{
    RgnHandle a = NewRgn(), b = NewRgn(), u = NewRgn();
    SetRectRgn(a, 20, 30, 40, 50);
    // A rectangular region is just its size word and bounding box, 2 + 8 = 10 bytes; a larger size
    // means that shape data follows, as for the union below.
    EXPECT_EQ((*a)->rgnSize, 10);
    SetRectRgn(b, 30, 40, 60, 70);
    UnionRgn(a, b, u);
    EXPECT_GT((*u)->rgnSize, 10);
    Rect box;
    GetRegionBounds(u, &box);
    EXPECT_EQ(box.left, 20);
    EXPECT_EQ(box.bottom, 70);
    // Row 45, column 35 lies in both rectangles. Row 65, column 25 is inside the bounding box but
    // in neither rectangle, so testing the box alone would give the wrong answer.
    EXPECT_TRUE(PtInRgn(Point{45, 35}, u));
    EXPECT_FALSE(PtInRgn(Point{65, 25}, u));
    RgnHandle saved = NewRgn();
    GetClip(saved);
    SetClip(u);
    RGBForeColor(&kRed);
    Rect all{20, 10, 80, 110};
    PaintRect(&all);
    EXPECT_TRUE(Same(At(25, 35), kRed));
    // Inside the clip's bounding box but above b and to the right of a: the clip has to follow the
    // shape.
    EXPECT_TRUE(Same(At(55, 35), kWhite));
    SetClip(saved);
    // The native form of a region has the same pixels.
    HRGN n = static_cast<HRGN>(MacRegionToNativeRegion(u));
    EXPECT_TRUE(PtInRegion(n, 35, 45));
    EXPECT_FALSE(PtInRegion(n, 65, 25));
    RgnHandle back = NativeRegionToMacRegion(n);
    EXPECT_TRUE(EqualRgn(back, u));
    DeleteObject(n);
    InsetRgn(a, 2, 2);
    GetRegionBounds(a, &box);
    EXPECT_EQ(box.left, 22);
    EXPECT_EQ(box.right, 38);
    for (RgnHandle r : {a, b, u, saved, back})
        DisposeRgn(r);
}

TEST_F(QuickDraw, CopyBitsScalesColorizesAndMasks)
{
    GWorldPtr src;
    Rect sb{0, 0, 10, 10};
    ASSERT_EQ(NewGWorld(&src, 32, &sb, nullptr, nullptr, 0), 0);
    SetGWorld(src, nullptr);
    Rect left{0, 0, 10, 5};
    RGBForeColor(&kBlack);
    PaintRect(&left);  // black left half, white right half
    SetGWorld(world, nullptr);
    // A pixel map is passed where a bit map is declared, hence the cast. The pointer leads into
    // src's own map, so src must outlive the last CopyBits.
    const BitMap* from = reinterpret_cast<const BitMap*>(*GetGWorldPixMap(src));
    const BitMap* to = GetPortBitMapForCopyBits(world);
    // 10 x 10 onto 20 x 20 doubles each pixel: source columns 0 to 4 fill 10 to 19 in black, the
    // rest 20 to 29 in white.
    Rect dst{20, 10, 40, 30};
    CopyBits(from, to, &sb, &dst, srcCopy, nullptr);
    EXPECT_TRUE(Same(At(10, 20), kBlack));
    EXPECT_TRUE(Same(At(19, 39), kBlack));
    EXPECT_TRUE(Same(At(20, 20), kWhite));
    // With other colours, black takes the foreground and white the background.
    RGBForeColor(&kRed);
    RGBBackColor(&kBlue);
    Rect dst2{50, 50, 60, 60};
    CopyBits(from, to, &sb, &dst2, srcCopy, nullptr);
    EXPECT_TRUE(Same(At(50, 50), kRed));
    EXPECT_TRUE(Same(At(59, 59), kBlue));
    // Back to black and white, or the next copy would be coloured as well.
    RGBForeColor(&kBlack);
    RGBBackColor(&kWhite);
    // srcXor inverts under black source pixels; a mask limits the copy.
    RgnHandle mask = NewRgn();
    SetRectRgn(mask, 70, 20, 75, 30);
    Rect dst3{20, 70, 30, 80};
    CopyBits(from, to, &sb, &dst3, srcXor, mask);
    EXPECT_TRUE(Same(At(72, 25), kBlack));
    EXPECT_TRUE(Same(At(77, 25), kWhite));  // outside the mask
    DisposeRgn(mask);
    DisposeGWorld(src);
}

TEST_F(QuickDraw, MacRomanTextIsConvertedMeasuredAndDrawn)
{
    TextFont(systemFont);
    TextSize(12);
    FontInfo fi;
    GetFontInfo(&fi);
    EXPECT_GT(fi.ascent, 6);
    EXPECT_GT(fi.descent, 0);
    EXPECT_GE(fi.leading, 0);
    // 0x8E is e acute in Mac Roman: it measures as the drawing layer's "é".
    const unsigned char macRoman[] = {1, 0x8E};
    short w = StringWidth(macRoman);
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT f = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Tahoma");
    HGDIOBJ of = SelectObject(dc, f);
    SIZE s;
    GetTextExtentPoint32A(dc, "\xC3\xA9", 2, &s);
    SIZE z;
    GetTextExtentPoint32A(dc, "\xC5\xBD", 2, &z);  // what the byte would be in Windows-1252
    // The old font goes back first: a font should not be deleted while a context has it selected.
    SelectObject(dc, of);
    DeleteObject(f);
    DeleteDC(dc);
    EXPECT_EQ(w, s.cx);
    // 0x8E is Z caron in Windows-1252. The test relies on the two letters differing in width,
    // which catches a byte passed on without conversion.
    EXPECT_NE(w, z.cx);
    TextFace(bold);
    // A Pascal string with its length as an escape. A hex escape runs on through hex digits, so
    // this form works only when the text does not begin with 0 to 9 or A to F; V ends it.
    EXPECT_GT(StringWidth(reinterpret_cast<const unsigned char*>("\x05Velto")), 0);
    TextFace(normal);
    short plain = StringWidth(reinterpret_cast<const unsigned char*>("\x05Velto"));
    TextFace(bold);
    EXPECT_GT(StringWidth(reinterpret_cast<const unsigned char*>("\x05Velto")), plain);
    TextFace(normal);

    RGBForeColor(&kRed);
    MoveTo(15, 50);
    DrawString(reinterpret_cast<const unsigned char*>("\x05Velto"));
    Point pen;
    GetPen(&pen);
    EXPECT_EQ(pen.h, 15 + plain);
    int ink = 0;
    // Scans the text box from the ascent above the baseline to the descent below it. The limits on
    // red and green let in strongly red pixels, even slightly blended ones, but not the white
    // ground, whose green is 0xFFFF.
    for (short y = static_cast<short>(50 - fi.ascent); y < 50 + fi.descent; ++y)
        for (short x = 15; x < 15 + plain; ++x) {
            RGBColor c = At(x, y);
            ink += c.red > 0xC000 && c.green < 0x5000;
        }
    EXPECT_GT(ink, 15);
    // Copy mode fills the text box with the background first.
    RGBBackColor(&kBlue);
    TextMode(srcCopy);
    MoveTo(15, 75);
    // Two spaces leave no ink, so blue just above the baseline can only come from filling the box.
    DrawString(reinterpret_cast<const unsigned char*>("\x02  "));
    EXPECT_TRUE(Same(At(16, 74), kBlue));

    short n1, n2;
    GetFNum(reinterpret_cast<const unsigned char*>("\x06Tahoma"), &n1);
    GetFNum(reinterpret_cast<const unsigned char*>("\x06tahoma"), &n2);
    EXPECT_EQ(n1, n2);
    Str255 name;
    GetFontName(n1, name);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Tahoma");
    GetFNum(reinterpret_cast<const unsigned char*>("\x06Geneva"), &n1);
    EXPECT_EQ(n1, geneva);

    // A native font for the port's settings measures as the port does.
    TextFont(systemFont);
    TextSize(12);
    TextFace(bold);
    HFONT native = static_cast<HFONT>(CreateNativeFontForPort(world));
    ASSERT_NE(native, nullptr);
    HDC lent = static_cast<HDC>(GetPortHDC(world));
    HGDIOBJ before = SelectObject(lent, native);
    SIZE sz;
    GetTextExtentPoint32A(lent, "Velto", 5, &sz);
    EXPECT_EQ(sz.cx, StringWidth(reinterpret_cast<const unsigned char*>("\x05Velto")));
    SelectObject(lent, before);
    DeleteObject(native);
    TextFace(normal);
}

LRESULT CALLBACK Plain(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

TEST(QuickDrawBridge, WindowPortsDrawOnTheWindowAndLendItsContext)
{
    velto::win32::UseHeadlessDisplay();
    WNDCLASSA wc{};
    wc.lpfnWndProc = Plain;
    wc.lpszClassName = "QDWIN";
    RegisterClassA(&wc);
    HWND frame = CreateWindowExA(0, "QDWIN", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                 nullptr, nullptr, nullptr);
    // The caption takes part of the 150 x 120, so the port's bounds are compared with the client
    // area and not with these numbers.
    HWND doc = CreateWindowExA(0, "QDWIN", "Doc", WS_CHILD | WS_VISIBLE | WS_CAPTION, 20, 20, 150, 120, frame, nullptr,
                               nullptr, nullptr);
    UpdateWindow(frame);
    UpdateWindow(doc);
    GrafPtr port = CreatePortAssociation(doc, nullptr, 0);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(GetNativeWindowPort(doc), port);
    EXPECT_EQ(GetPortNativeWindow(port), doc);
    Rect b;
    GetPortBounds(port, &b);
    RECT c;
    GetClientRect(doc, &c);
    EXPECT_EQ(b.right, c.right);
    EXPECT_EQ(b.bottom, c.bottom);

    GrafPtr saved;
    GetPort(&saved);
    SetPort(port);
    SetOrigin(100, 50);  // local (100, 50) is the client area's top-left now
    RGBForeColor(&kRed);
    // With the origin at (100, 50) this is client (0, 0) to (9, 9); client (10, 10) is the first
    // pixel outside on the diagonal.
    Rect r{50, 100, 60, 110};
    PaintRect(&r);
    HDC dc = GetDC(doc);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 9, 9), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 10, 10) == RGB(255, 0, 0), false);
    ReleaseDC(doc, dc);
    // The lent context draws on the same pixels.
    HDC lent = static_cast<HDC>(GetPortHDC(port));
    ASSERT_NE(lent, nullptr);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    // The lent context still counts from the client corner, whatever the port's origin: client
    // (20, 20) is local (100 + 20, 50 + 20) = (120, 70).
    RECT g{20, 20, 30, 30};
    FillRect(lent, &g, blue);
    DeleteObject(blue);
    EXPECT_TRUE(Same(At(120, 70), kBlue));
    Point pt{50, 100};
    LocalToGlobal(&pt);
    POINT s{0, 0};
    ClientToScreen(doc, &s);
    EXPECT_EQ(pt.h, s.x);
    EXPECT_EQ(pt.v, s.y);
    GlobalToLocal(&pt);
    EXPECT_EQ(pt.h, 100);

    // Events from messages.
    MSG msg{doc, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6), 1000, {40, 50}};
    // Zeroed raw memory viewed as the record; it is allocated as a char array, so it has to be
    // deleted as one.
    EventRecord* e = reinterpret_cast<EventRecord*>(new char[64]());
    EXPECT_EQ(NativeEventToMacEvent(&msg, e), 1);
    delete[] reinterpret_cast<char*>(e);
    // The old port becomes current before this one is destroyed; after that the window has no
    // port. Destroying the frame takes its child window with it.
    SetPort(saved);
    DestroyPortAssociation(port);
    EXPECT_EQ(GetNativeWindowPort(doc), nullptr);
    DestroyWindow(frame);
}

// Counts WM_PAINT messages. The test expects exact totals, so no other window may use this
// procedure before it.
int gToolboxPaints = 0;

// A window painted through its port, as the program's document windows are: the update region
// becomes the visible region between BeginUpdate and EndUpdate.
LRESULT CALLBACK ToolboxPainted(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_PAINT) {
        ++gToolboxPaints;
        GrafPtr port = GetNativeWindowPort(h);
        // GetUpdateRgn fills an existing region, so an empty one is made first. It is read before
        // BeginUpdate, since the update clears the pending region.
        HRGN update = CreateRectRgn(0, 0, 0, 0);
        GetUpdateRgn(h, update, FALSE);
        GrafPtr saved;
        GetPort(&saved);
        SetPort(port);
        BeginUpdate(port);
        RgnHandle vis = NativeRegionToMacRegion(update);
        SetPortVisibleRegion(port, vis);
        DisposeRgn(vis);
        DeleteObject(update);
        RGBColor green{0, 0xFFFF, 0};
        RGBForeColor(&green);
        Rect all;
        GetPortBounds(port, &all);
        // Asks for the whole port; the visible region set above cuts it down to the updated part.
        PaintRect(&all);
        // Windows keeps producing WM_PAINT while an update region is left, so without a finished
        // update the test's message loops would not end.
        EndUpdate(port);
        SetPort(saved);
        return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

TEST(QuickDrawBridge, UpdatesThroughThePortPaintOnlyTheUpdateRegionAndEnd)
{
    velto::win32::UseHeadlessDisplay();
    WNDCLASSA wc{};
    wc.lpfnWndProc = ToolboxPainted;
    wc.lpszClassName = "QDUPD";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_WINDOW + 1));
    RegisterClassA(&wc);
    HWND w = CreateWindowExA(0, "QDUPD", "Doc", WS_POPUP, 0, 0, 100, 80, nullptr, nullptr, nullptr, nullptr);
    // The port exists before the window is shown, so the first WM_PAINT finds one.
    GrafPtr port = CreatePortAssociation(w, nullptr, 0);
    ShowWindow(w, SW_SHOW);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    int first = gToolboxPaints;
    EXPECT_EQ(first, 1);
    // Paint only a corner: the rest keeps the first paint's pixels; no paint is left waiting.
    HDC dc = GetDC(w);
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    RECT all{0, 0, 100, 80};
    FillRect(dc, &all, white);
    DeleteObject(white);
    RECT corner{0, 0, 10, 10};
    InvalidateRect(w, &corner, FALSE);
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    EXPECT_EQ(gToolboxPaints, 2);
    EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dc, 50, 50), RGB(255, 255, 255));
    ReleaseDC(w, dc);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    DestroyPortAssociation(port);
    DestroyWindow(w);
}

}  // namespace

TEST_F(QuickDraw, ARectangleListPaintsAsEachRectangleWouldWithinTheClip)
{
    // Overlapping, empty, reversed and partly clipped rectangles; a clip of one rectangle, then
    // one of two (the general way); and a patterned pen, which the list also honours.
    const std::vector<Rect> rects = {{10, 10, 20, 30}, {15, 25, 40, 35}, {50, 50, 50, 60}, {60, 60, 55, 70},
                                     {70, 90, 95, 130}, {-5, -5, 5, 5}};
    // Each run first whitens the clipped area, so the result does not depend on which run comes
    // first. This also holds with the grey pen, since the pattern's off pixels take the
    // background, which is white too.
    auto paint = [&](bool list) {
        Rect all{0, 0, 80, 110};
        RGBForeColor(&kWhite);
        PaintRect(&all);
        RGBForeColor(&kRed);
        if (list) PaintRectList(rects.data(), rects.size());
        else for (const Rect& r : rects) PaintRect(&r);
        std::vector<bool> red;
        // Places outside the world, such as rows 0 to 19, are read as well; only agreement between
        // the two runs counts.
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 110; ++x) red.push_back(Same(At(x, y), kRed));
        return red;
    };
    Rect clip{12, 0, 75, 100};
    // Leaves rows 12 to 74 and columns 0 to 99, so {70, 90, 95, 130} shrinks to rows 70 to 74 and
    // columns 90 to 99.
    ClipRect(&clip);
    EXPECT_EQ(paint(true), paint(false));
    RgnHandle two = NewRgn(), second = NewRgn();
    SetRectRgn(two, 0, 0, 28, 28);
    SetRectRgn(second, 30, 30, 110, 80);
    UnionRgn(two, second, two);
    // The gap at 28 and 29 splits {15, 25, 40, 35}: it shows in columns 25 to 27 up to row 27 and
    // again in columns 30 to 34 from row 30.
    SetClip(two);
    EXPECT_EQ(paint(true), paint(false));
    Pattern grey;
    GetQDGlobalsGray(&grey);
    PenPat(&grey);
    EXPECT_EQ(paint(true), paint(false));
    PenNormal();
    DisposeRgn(two);
    DisposeRgn(second);
    Rect wide{-32000, -32000, 32000, 32000};
    ClipRect(&wide);
}
