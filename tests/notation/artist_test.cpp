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
    // The base class is not called, so nothing is painted. The recorder relies on ledger and staff
    // lines being drawn through this virtual method.
    void Line(SInt16 fromH, SInt16 fromV, SInt16 toH, SInt16 toV) override
    {
        lines.emplace_back(fromH, fromV, toH, toV);
    }
    std::vector<Segment> lines;
};

class Artist : public ::testing::Test {
protected:
    // Made anew for each test. The bodies do not name it; they draw through gArtist or through a
    // recorder of their own.
    MeasuringArtist device;
};

Point PenSizeNow()
{
    // Reads the pen from the current port, so the tests see the size that reached QuickDraw and
    // not a figure kept by the artist.
    PenState pen{};
    GetPenState(&pen);
    return pen.pnSize;
}

}  // namespace

TEST_F(Artist, PenSizesInFractionsOfAPixelRoundDownButNeverBelowOne)
{
    // 287/288 rounds down to 0 and is raised to 1, while 575/288 is just under 2 and rounds down
    // to 1. Below, 576 and 864 are exactly 2 and 3 pixels.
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
    // Positions count half spaces from the middle line, so with a spacing of 6 position 6 lies at
    // 100 - 3 * 6 = 82 and position 8 at 76. Position 7 sits in the space beyond the first ledger
    // line and needs no second one. The heights are listed from the staff outwards, the order in
    // which they are drawn.
    const Case cases[] = {{5, {}},        {-5, {}},       {6, {82}},      {7, {82}},
                          {8, {82, 76}},  {-6, {118}},    {-7, {118}},    {-8, {118, 124}}};
    for (const Case& c : cases) {
        // A fresh recorder for each case keeps the lines of one position out of the next.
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
    // Bit 0 is the bottom line, at 100 + 8 * 6 = 148, and each higher bit lies 6 further up, so
    // bit 4 is at 124. The height passed in is therefore not that of the top line.
    const std::vector<Segment> expected{{10, 148, 200, 148}, {10, 142, 200, 142}, {10, 136, 200, 136},
                                        {10, 130, 200, 130}, {10, 124, 200, 124}};
    EXPECT_EQ(artist.lines, expected);

    artist.lines.clear();
    // 0x0005 sets bits 0 and 2. The line for bit 2 stays at 136, because a cleared bit leaves its
    // place empty and does not close the gap.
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
    // The setter returns the scale it replaces, so a caller can change it for a while and then put
    // it back.
    EXPECT_EQ(SetArtistScale(100), 50) << "the previous scale comes back";
    EXPECT_EQ(gArtistScale, 100);

    GrafPtr port = nullptr;
    GetPort(&port);
    // Taken literally, 0 percent of 12 would be a size of 0; it is treated as "no scaling"
    // instead. The next case is the plain sum, 12 * 50 / 100 = 6.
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
        // Each level gets a clip one pixel smaller than the last, so a pop that restored the wrong
        // level would show in the final comparison.
        const Rect smaller{0, 0, static_cast<SInt16>(60 - i), static_cast<SInt16>(60 - i)};
        gArtist->ClipRect(smaller);
    }
    // The four pushes past the depth store nothing and are counted as faults, though the clip
    // itself still changes after each.
    EXPECT_EQ(gArtist->StackFaults(), 4);
    for (int i = 0; i < kArtistStackDepth + 8; ++i)
        gArtist->PopClip();
    // Only as many pops succeed as there were stored levels. The other 8 find the stack empty, and
    // with the 4 earlier faults that makes 12.
    EXPECT_EQ(gArtist->StackFaults(), 12);
    Rect now{};
    gArtist->GetClipRect(&now);
    EXPECT_TRUE(EqualRect(&now, &original)) << "the first push's clip is what the last pop restores";

    for (int i = 0; i < kArtistStackDepth + 1; ++i)
        gArtist->PushTextState();
    for (int i = 0; i < kArtistStackDepth + 1; ++i)
        gArtist->PopTextState();
    // One push too many and one pop too many add 2 to the 12: the clip and text stacks share a
    // single fault count.
    EXPECT_EQ(gArtist->StackFaults(), 14);
}

TEST_F(Artist, GlyphMeasuresAreKeptPerFontSizeFaceAndGlyph)
{
    gArtist->SetTextState(gTextFont, 12, 0);
    GlyphInfo first{}, again{};
    ASSERT_TRUE(gArtist->GetGlyphInfo(&first, 'A'));
    ASSERT_TRUE(gArtist->GetGlyphInfo(&again, 'A'));
    // The second request for the same glyph is answered from the cache and adds no entry.
    EXPECT_EQ(gArtist->CachedGlyphCount(), 1u);
    EXPECT_EQ(first.ascent, again.ascent);
    gArtist->GetGlyphInfo(&again, 'B');
    gArtist->SetTextState(gTextFont, 24, 0);
    gArtist->GetGlyphInfo(&again, 'A');
    gArtist->SetTextState(gTextFont, 24, bold);
    gArtist->GetGlyphInfo(&again, 'A');
    // Four different keys: A at 12, B at 12, A at 24 and A at 24 in bold. Changing any one part of
    // the key makes a new entry.
    EXPECT_EQ(gArtist->CachedGlyphCount(), 4u);
}

TEST_F(Artist, RotatedTextMakesOneFontPerFaceSizeAndAngle)
{
    gArtist->SetTextState(gTextFont, 12, 0);
    // Fifty equal draws stand for repeated redrawing; if each draw made a font, the count below
    // would be 50.
    for (int i = 0; i < 50; ++i)
        gArtist->DrawRotatedText("Velto", Point{40, 20}, 90);
    EXPECT_EQ(gArtist->CachedRotatedFontCount(), 1u);
    gArtist->DrawRotatedText("Velto", Point{40, 20}, 270);
    gArtist->SetTextState(gTextFont, 14, 0);
    gArtist->DrawRotatedText("Velto", Point{40, 20}, 90);
    // The other angle and the other size each add one font to the first, which makes 3.
    EXPECT_EQ(gArtist->CachedRotatedFontCount(), 3u);
}

// The music font has no barline glyphs: the artist paints them and gives them widths that the
// bars place repeat dots by.
TEST_F(Artist, BarlineGlyphsArePaintedAsBarsAndDots)
{
    const Rect all{0, 0, 64, 64};
    gArtist->EraseRect(all);
    gArtist->MusicFont(16);  // a staff space of 6: thick bar 3, gap 2, thin 1, dot 2
    // The widths add up from the parts: 188 is the thick bar alone, 189 is 3 + 2 + 1 = 6, 190 has
    // the same parts in reverse, and 191 is as wide as a dot.
    EXPECT_EQ(gArtist->CharWidth(188), 3);
    EXPECT_EQ(gArtist->CharWidth(189), 6);
    EXPECT_EQ(gArtist->CharWidth(190), 6);
    EXPECT_EQ(gArtist->CharWidth(191), 2);
    // The red channel alone is enough to tell dark ink from a light ground; anything under half of
    // full intensity counts as ink.
    const auto inked = [](SInt16 h, SInt16 v) {
        RGBColor c{};
        GetCPixel(h, v, &c);
        return c.red < 0x8000;
    };
    gArtist->DrawGlyphColumn(10, 5, 40, 189, 0, false);
    std::vector<bool> row;
    // The row runs one pixel past the glyph on both sides, at 9 and 16, so paint spilling outside
    // its 6 pixels is caught too.
    for (SInt16 h = 9; h <= 16; ++h)
        row.push_back(inked(h, 20));
    EXPECT_EQ(row, (std::vector<bool>{false, true, true, true, false, false, true, false})) << "thick, gap, thin";
    EXPECT_TRUE(inked(11, 5));
    EXPECT_TRUE(inked(11, 40)) << "from the top to the bottom given";
    EXPECT_FALSE(inked(11, 41));
    gArtist->DrawGlyphColumn(40, 5, 40, 190, 0, false);
    // Mirrored, the thin bar is at 40, the gap at 41 and 42, and the thick bar from 43 to 45.
    EXPECT_TRUE(inked(40, 20));
    EXPECT_FALSE(inked(41, 20));
    EXPECT_TRUE(inked(45, 20)) << "thin, gap, thick";
    // The dots stand in the spaces beside the middle line of a staff whose bottom line is at v.
    gArtist->DrawCharAt(25, 60, 191);
    // With the bottom line at 60 and a space of 6, the middle line is at 60 - 2 * 6 = 48, and the
    // spaces on either side of it have their centres at 51 and 45.
    EXPECT_TRUE(inked(25, 51));
    EXPECT_TRUE(inked(25, 45));
    EXPECT_FALSE(inked(25, 48)) << "the middle line between them is left clear";
}

// A beam is a band of its thickness between its two ends, sloped with them; given a narrower
// range it shows only within it, and the clip is as it was afterwards.
TEST_F(Artist, ABeamFillsItsSlopedBandAndOnlyTheRangeItIsGiven)
{
    const Rect all{0, 0, 64, 64};
    gArtist->EraseRect(all);
    const auto inked = [](SInt16 h, SInt16 v) {
        RGBColor c{};
        GetCPixel(h, v, &c);
        return c.red < 0x8000;
    };
    // Collects the inked rows of one column from the top down: the count is the beam's thickness
    // there, and the first entry is its upper edge.
    const auto inkedRows = [&](SInt16 h) {
        std::vector<SInt16> rows;
        for (SInt16 v = 0; v < 64; ++v)
            if (inked(h, v))
                rows.push_back(v);
        return rows;
    };
    // From (10, 20) to (50, 30), four pixels thick.
    gArtist->FillBeam(Point{20, 10}, Point{30, 50}, Point{20, 10}, Point{30, 50}, 4, true, true);
    // A Point is written with v first, so Point{20, 10} is h 10, v 20. The beam falls 10 over 40
    // pixels, which puts its upper edge at 25 for h 30 and at about 29.75 for h 49; hence the
    // tolerance of 1.
    EXPECT_EQ(inkedRows(10), (std::vector<SInt16>{20, 21, 22, 23}));
    const std::vector<SInt16> middle = inkedRows(30);
    ASSERT_EQ(middle.size(), 4u) << "as thick along the line";
    EXPECT_NEAR(middle.front(), 25, 1) << "halfway down the slope";
    const std::vector<SInt16> end = inkedRows(49);
    ASSERT_EQ(end.size(), 4u);
    EXPECT_NEAR(end.front(), 30, 1);
    EXPECT_TRUE(inkedRows(9).empty());
    EXPECT_TRUE(inkedRows(51).empty());

    // The same line, shown only from 20 to 30: the band there lies where the whole line's does.
    gArtist->EraseRect(all);
    Rect before{};
    gArtist->GetClipRect(&before);
    gArtist->FillBeam(Point{20, 10}, Point{30, 50}, Point{40, 20}, Point{50, 30}, 4, true, true);
    // Columns 15 and 35 lie inside the whole beam, from 10 to 50, but outside the range from 20 to
    // 30, so only the limit can keep them empty.
    EXPECT_TRUE(inkedRows(15).empty());
    EXPECT_TRUE(inkedRows(35).empty());
    const std::vector<SInt16> inside = inkedRows(25);
    ASSERT_EQ(inside.size(), 4u);
    EXPECT_NEAR(inside.front(), 43, 1) << "parallel to the line through the second pair's heights";
    Rect after{};
    gArtist->GetClipRect(&after);
    // A narrowed clip left behind would cut off whatever is drawn next.
    EXPECT_TRUE(EqualRect(&before, &after));
}

namespace {

// Keeps the characters drawn, each with the pen where it was drawn and the text size then.
class CharRecorder : public CArtist {
public:
    // The size is stored with each character because the text state changes during a chord name
    // and is put back before the test can look.
    struct Drawn {
        SInt16 h, v;
        UInt8 ch;
        SInt16 size;
    };
    std::vector<Drawn> drawn;
    void DrawChar(UInt8 ch) override
    {
        Point pen{};
        GetPen(&pen);
        ArtistTextState state{};
        GetTextState(&state);
        drawn.push_back({pen.h, pen.v, ch, state.size});
        // Nothing is painted, so the pen must be moved on by hand. Without this all the letters of
        // a name would be recorded at the same place.
        Move(CharWidth(ch), 0);
    }
    void DrawCharAt(SInt16 h, SInt16 v, UInt8 ch) override
    {
        // Going through DrawChar gives both ways of drawing one place of recording.
        MoveTo(h, v);
        DrawChar(ch);
    }
};

}  // namespace

TEST_F(Artist, AChordNameLeavesAGapForItsSharpAndDrawsItThereInTheMusicFont)
{
    CharRecorder recorder;
    recorder.SetTextState(0, 12, 0);
    recorder.DrawChordName(20, 40, "F#m");
    ASSERT_EQ(recorder.drawn.size(), 3u);
    const auto& f = recorder.drawn[0];
    const auto& m = recorder.drawn[1];
    // The sharp comes last in the record though it stands second in the name: the letters are
    // drawn first, and the gap is filled afterwards.
    const auto& sharp = recorder.drawn[2];
    EXPECT_EQ(f.ch, 'F');
    EXPECT_EQ(f.h, 20);
    EXPECT_EQ(m.ch, 'm');
    EXPECT_EQ(m.h, 20 + recorder.CharWidth('F') + recorder.CharWidth(' ') + 1) << "a space and a pixel for the sharp";
    EXPECT_EQ(sharp.ch, 33);
    EXPECT_EQ(sharp.h, 20 + recorder.CharWidth('F')) << "in the gap";
    EXPECT_EQ(sharp.v, 40 - 16 / 4) << "the music font at 16 for text of 12, a quarter of it up";
    EXPECT_EQ(sharp.size, 16);
    ArtistTextState state{};
    recorder.GetTextState(&state);
    EXPECT_EQ(state.size, 12) << "the text state is back";

    // A flat in smaller text: the music font at 12, a fifth of it up.
    recorder.drawn.clear();
    recorder.SetTextState(0, 9, 0);
    recorder.DrawChordName(20, 40, "Bb");
    // The flat sign takes the place of the letter b, so only two characters are drawn and not
    // three.
    ASSERT_EQ(recorder.drawn.size(), 2u);
    EXPECT_EQ(recorder.drawn[1].ch, 34);
    // Integer division makes 12 / 5 equal 2, so the flat stands at 38.
    EXPECT_EQ(recorder.drawn[1].v, 40 - 12 / 5);
}

TEST_F(Artist, ABraceBelowFullScaleOnScreenIsThePictureAndOtherwiseTwoGlyphs)
{
    CharRecorder recorder;
    const Rect brace{10, 4, 50, 12};  // 40 high: glyphs of size 10, around y 30
    struct Case {
        SInt16 scale;
        bool printing;
        bool glyphs;
    };
    // Only a scale below 100 on screen takes the picture. The second case has the same 75 percent
    // but is printing, which is enough to get the glyphs.
    for (const Case& c : {Case{75, false, false}, Case{75, true, true}, Case{100, false, true}, Case{150, false, true}}) {
        SCOPED_TRACE(::testing::Message() << c.scale << (c.printing ? " printing" : ""));
        recorder.drawn.clear();
        recorder.scalePercent = c.scale;
        gPrinting = c.printing;
        recorder.DrawBrace(brace);
        // Put back before any check, because a fatal one leaves the test at once and would let the
        // global flag leak into later tests.
        gPrinting = false;
        if (!c.glyphs) {
            // The picture does not pass through DrawChar, so an empty record is the sign of it.
            EXPECT_TRUE(recorder.drawn.empty());
            continue;
        }
        ASSERT_EQ(recorder.drawn.size(), 2u);
        EXPECT_EQ(recorder.drawn[0].ch, 62);
        // The size is a quarter of the height, 40 / 4 = 10, and the two glyphs are placed that far
        // above and below the middle at 30: at 20 and 40.
        EXPECT_EQ(recorder.drawn[0].v, 20);
        EXPECT_EQ(recorder.drawn[1].ch, 63);
        EXPECT_EQ(recorder.drawn[1].v, 40);
        EXPECT_EQ(recorder.drawn[0].size, 10);
    }
}
