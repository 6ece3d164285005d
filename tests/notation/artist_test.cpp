// The drawing device: pen sizes in 1/288 pixel, ledger and staff lines, scaling, text sizes,
// the state stacks at their depth, and the caches of glyph measures and rotated fonts.

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "notation/framework/CArtist.h"
#include "notation/framework/NotationEnvironment.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "tests/notation/measuring_artist.h"

namespace {

using Segment = std::tuple<int, int, int, int>;

// Keeps the lines it is asked to draw.
class LineRecorder : public CArtist {
public:
    void Line(SInt16 fromH, SInt16 fromV, SInt16 toH, SInt16 toV) override
    {
        lines.emplace_back(fromH, fromV, toH, toV);
    }
    std::vector<Segment> lines;
};

class Artist : public ::testing::Test {
protected:
    MeasuringArtist device;
};

Point PenSizeNow()
{
    PenState pen{};
    GetPenState(&pen);
    return pen.pnSize;
}

}  // namespace

TEST_F(Artist, PenSizesInFractionsOfAPixelRoundDownButNeverBelowOne)
{
    gArtist->PenSize(287, 575);
    EXPECT_EQ(PenSizeNow().h, 1);
    EXPECT_EQ(PenSizeNow().v, 1);
    gArtist->PenSize(576, 864);
    EXPECT_EQ(PenSizeNow().h, 2);
    EXPECT_EQ(PenSizeNow().v, 3);
    gArtist->PenSize(0, -288);
    EXPECT_EQ(PenSizeNow().h, 1) << "a zero or negative pen is still a pixel";
    EXPECT_EQ(PenSizeNow().v, 1);
}

TEST_F(Artist, LedgerLinesBeginThreeSpacesFromTheMiddleLine)
{
    struct Case {
        SInt16 position;
        std::vector<int> ys;  // the lines' heights, for a middle line at 100 and a spacing of 6
    };
    const Case cases[] = {{5, {}},        {-5, {}},       {6, {82}},      {7, {82}},
                          {8, {82, 76}},  {-6, {118}},    {-7, {118}},    {-8, {118, 124}}};
    for (const Case& c : cases) {
        LineRecorder artist;
        artist.DrawLedgerLines(40, 100, c.position, 6, 9);
        std::vector<int> ys;
        for (const auto& [h1, v1, h2, v2] : artist.lines) {
            EXPECT_EQ(v1, v2);
            EXPECT_LT(h1, 40) << "a ledger line reaches past the head on the left";
            EXPECT_GT(h2, 48) << "and on the right";
            ys.push_back(v1);
        }
        EXPECT_EQ(ys, c.ys) << "position " << c.position;
    }
}

TEST_F(Artist, StaffLinesFollowTheMaskFromTheBottomLineUp)
{
    LineRecorder artist;
    artist.DrawStaffLines(10, 100, 200, 0x001F, 6);
    const std::vector<Segment> expected{{10, 148, 200, 148}, {10, 142, 200, 142}, {10, 136, 200, 136},
                                        {10, 130, 200, 130}, {10, 124, 200, 124}};
    EXPECT_EQ(artist.lines, expected);

    artist.lines.clear();
    artist.DrawStaffLines(10, 100, 200, 0x0005, 6);
    const std::vector<Segment> twoLines{{10, 148, 200, 148}, {10, 136, 200, 136}};
    EXPECT_EQ(artist.lines, twoLines) << "a one-line gap in the mask leaves that line out";
}

TEST_F(Artist, ScaleAndTextSizePercent)
{
    gArtist->SetScalePercent(150);
    EXPECT_EQ(gArtist->Scale(2), 3);
    gArtist->SetScalePercent(50);
    EXPECT_EQ(gArtist->Scale(2), 1);
    EXPECT_EQ(SetArtistScale(100), 50) << "the previous scale comes back";
    EXPECT_EQ(gArtistScale, 100);

    GrafPtr port = nullptr;
    GetPort(&port);
    gArtist->TextSizePercent(0, 12);
    EXPECT_EQ(port->txSize, 12) << "0 percent means the size as it is";
    gArtist->TextSizePercent(50, 12);
    EXPECT_EQ(port->txSize, 6);
}

TEST_F(Artist, StacksIgnorePushesBeyondTheirDepthAndPopsOfAnEmptyStack)
{
    const Rect original{0, 0, 64, 64};
    gArtist->ClipRect(original);
    for (int i = 0; i < kArtistStackDepth + 4; ++i) {
        gArtist->PushClip();
        const Rect smaller{0, 0, static_cast<SInt16>(60 - i), static_cast<SInt16>(60 - i)};
        gArtist->ClipRect(smaller);
    }
    EXPECT_EQ(gArtist->StackFaults(), 4);
    for (int i = 0; i < kArtistStackDepth + 8; ++i)
        gArtist->PopClip();
    EXPECT_EQ(gArtist->StackFaults(), 12);
    Rect now{};
    gArtist->GetClipRect(&now);
    EXPECT_TRUE(EqualRect(&now, &original)) << "the first push's clip is what the last pop restores";

    for (int i = 0; i < kArtistStackDepth + 1; ++i)
        gArtist->PushTextState();
    for (int i = 0; i < kArtistStackDepth + 1; ++i)
        gArtist->PopTextState();
    EXPECT_EQ(gArtist->StackFaults(), 14);
}

TEST_F(Artist, GlyphMeasuresAreKeptPerFontSizeFaceAndGlyph)
{
    gArtist->SetTextState(gTextFont, 12, 0);
    GlyphInfo first{}, again{};
    ASSERT_TRUE(gArtist->GetGlyphInfo(&first, 'A'));
    ASSERT_TRUE(gArtist->GetGlyphInfo(&again, 'A'));
    EXPECT_EQ(gArtist->CachedGlyphCount(), 1u);
    EXPECT_EQ(first.ascent, again.ascent);
    gArtist->GetGlyphInfo(&again, 'B');
    gArtist->SetTextState(gTextFont, 24, 0);
    gArtist->GetGlyphInfo(&again, 'A');
    gArtist->SetTextState(gTextFont, 24, bold);
    gArtist->GetGlyphInfo(&again, 'A');
    EXPECT_EQ(gArtist->CachedGlyphCount(), 4u);
}

TEST_F(Artist, RotatedTextMakesOneFontPerFaceSizeAndAngle)
{
    gArtist->SetTextState(gTextFont, 12, 0);
    for (int i = 0; i < 50; ++i)
        gArtist->DrawRotatedText("Velto", Point{40, 20}, 90);
    EXPECT_EQ(gArtist->CachedRotatedFontCount(), 1u);
    gArtist->DrawRotatedText("Velto", Point{40, 20}, 270);
    gArtist->SetTextState(gTextFont, 14, 0);
    gArtist->DrawRotatedText("Velto", Point{40, 20}, 90);
    EXPECT_EQ(gArtist->CachedRotatedFontCount(), 3u);
}

// The music font has no barline glyphs: the artist paints them and gives them widths that the
// bars place repeat dots by.
TEST_F(Artist, BarlineGlyphsArePaintedAsBarsAndDots)
{
    const Rect all{0, 0, 64, 64};
    gArtist->EraseRect(all);
    gArtist->MusicFont(16);  // a staff space of 6: thick bar 3, gap 2, thin 1, dot 2
    EXPECT_EQ(gArtist->CharWidth(188), 3);
    EXPECT_EQ(gArtist->CharWidth(189), 6);
    EXPECT_EQ(gArtist->CharWidth(190), 6);
    EXPECT_EQ(gArtist->CharWidth(191), 2);
    const auto inked = [](SInt16 h, SInt16 v) {
        RGBColor c{};
        GetCPixel(h, v, &c);
        return c.red < 0x8000;
    };
    gArtist->DrawGlyphColumn(10, 5, 40, 189, 0, false);
    std::vector<bool> row;
    for (SInt16 h = 9; h <= 16; ++h)
        row.push_back(inked(h, 20));
    EXPECT_EQ(row, (std::vector<bool>{false, true, true, true, false, false, true, false})) << "thick, gap, thin";
    EXPECT_TRUE(inked(11, 5));
    EXPECT_TRUE(inked(11, 40)) << "from the top to the bottom given";
    EXPECT_FALSE(inked(11, 41));
    gArtist->DrawGlyphColumn(40, 5, 40, 190, 0, false);
    EXPECT_TRUE(inked(40, 20));
    EXPECT_FALSE(inked(41, 20));
    EXPECT_TRUE(inked(45, 20)) << "thin, gap, thick";
    // The dots stand in the spaces beside the middle line of a staff whose bottom line is at v.
    gArtist->DrawCharAt(25, 60, 191);
    EXPECT_TRUE(inked(25, 51));
    EXPECT_TRUE(inked(25, 45));
    EXPECT_FALSE(inked(25, 48)) << "the middle line between them is left clear";
}
