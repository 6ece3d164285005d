// What staves, lines, pages and bar numbers draw, read from a drawing device that records its
// calls: the staff's lines, clef and key, ledger lines, the time signature, the system's opening
// bar line and brackets, separators, the page frame, and which bars draw a number.

#include "notation/framework/CArtist.h"
#include "notation/framework/NotationEnvironment.h"
#include "notation/framework/ScorePrefs.h"
#include "notation/score/BeatChart.h"
#include "notation/score/HeadItems.h"
#include "notation/score/KeySignature.h"
#include "notation/score/Line.h"
#include "notation/score/Page.h"
#include "notation/score/PitchSpelling.h"
#include "notation/tasks/DragTask.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/WinBackend.h"
#include "tests/notation/notation_test_util.h"
#include "tests/score/score_test_util.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The screen artist with the calls that place ink recorded.
class RecordingArtist : public CArtist {
public:
    struct Glyph {
        SInt16 h, v;
        UInt8 glyph;
    };
    struct Stroke {
        SInt16 h1, v1, h2, v2;
    };
    std::vector<Glyph> glyphs;
    std::vector<Stroke> strokes;
    std::vector<std::string> texts;
    std::vector<UInt16> staffMasks;
    std::vector<Rect> braces, frames;
    // Stretched glyphs: the glyph and the rectangle it fills.
    struct Column {
        UInt8 glyph;
        SInt16 h, top, bottom;
    };
    std::vector<Column> columns;

    void DrawCharAt(SInt16 h, SInt16 v, UInt8 ch) override { glyphs.push_back({h, v, ch}); }
    void Line(SInt16 h1, SInt16 v1, SInt16 h2, SInt16 v2) override { strokes.push_back({h1, v1, h2, v2}); }
    void DrawStaffLines(SInt16, SInt16, SInt16, UInt16 mask, SInt16) override { staffMasks.push_back(mask); }
    void DrawStringAt(SInt16, SInt16, const char* text) override { texts.emplace_back(text); }
    void DrawStringCentered(SInt16, SInt16, const char* text) override { texts.emplace_back(text); }
    void DrawBrace(const Rect& rect) override { braces.push_back(rect); }
    void FrameRect(const Rect& rect) override { frames.push_back(rect); }
    struct Head {
        SInt16 h, v;
        UInt8 glyph;
        SInt16 side;
    };
    std::vector<Head> heads;
    std::vector<Stroke> stems;
    void DrawHeadGlyph(SInt16 h, SInt16 v, UInt8 glyph, SInt16 side) override { heads.push_back({h, v, glyph, side}); }
    void DrawStem(SInt16 h, SInt16 top, SInt16 bottom, bool) override { stems.push_back({h, top, h, bottom}); }
    void DrawGlyphColumn(SInt16 h, SInt16 top, SInt16 bottom, UInt8 glyph, SInt16, bool) override
    {
        columns.push_back({glyph, h, top, bottom});
    }
    std::vector<Stroke> dashed;
    void StyledLine(SInt16 h1, SInt16 v1, SInt16 h2, SInt16 v2, SInt16) override { dashed.push_back({h1, v1, h2, v2}); }
    std::vector<SInt16> numbers;
    void DrawNumberCentered(SInt16, SInt16, SInt16 n) override { numbers.push_back(n); }
};

class Drawing : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        kept_ = gArtist;
        gArtist = &recorder;
    }
    void TearDown() override
    {
        gArtist = kept_;
        ScoreTest::TearDown();
    }
    void Forget()
    {
        recorder.glyphs.clear();
        recorder.strokes.clear();
        recorder.texts.clear();
        recorder.staffMasks.clear();
        recorder.braces.clear();
        recorder.frames.clear();
        recorder.columns.clear();
        recorder.heads.clear();
        recorder.stems.clear();
        recorder.dashed.clear();
        recorder.numbers.clear();
    }
    SInt32 Count(UInt8 glyph) const
    {
        SInt32 n = 0;
        for (const auto& g : recorder.glyphs)
            n += g.glyph == glyph;
        return n;
    }

    RecordingArtist recorder;

private:
    CArtist* kept_ = nullptr;
};

constexpr Rect kEverywhere{-32000, -32000, 32000, 32000};

TEST_F(Drawing, AStaffDrawsItsLinesClefAndKeyFromTheHeaderBase)
{
    auto score = NewScore(2, 1);
    CLine* line = score->GetLine(0);
    CStaff* staff = line->GetStaff(0);
    staff->key = 10;  // three sharps
    staff->Draw(*line);
    ASSERT_EQ(recorder.staffMasks.size(), 1u);
    EXPECT_EQ(recorder.staffMasks[0], kFiveLineStaff);
    ASSERT_EQ(recorder.glyphs.size(), 4u) << "the clef and three sharps";
    const ClefEntry& clef = ClefOf(staff->clef);
    EXPECT_EQ(recorder.glyphs[0].glyph, clef.glyph);
    EXPECT_EQ(recorder.glyphs[0].h, staff->frame.left + staff->QuarterToView(prefs.staffUnits[0]));
    EXPECT_EQ(recorder.glyphs[0].v, staff->PositionToY(clef.signLine));
    EXPECT_EQ(recorder.glyphs[1].h, recorder.glyphs[0].h + staff->QuarterToView(prefs.staffUnits[1]));
    for (SInt16 k = 0; k < 3; ++k) {
        EXPECT_EQ(recorder.glyphs[1 + k].glyph, kSharpGlyph);
        EXPECT_EQ(recorder.glyphs[1 + k].v, staff->PositionToY(ClefSharpPosition(staff->clef, k)));
        EXPECT_EQ(recorder.glyphs[1 + k].h, recorder.glyphs[1].h + k * staff->staffSpace);
    }
    EXPECT_EQ(staff->noteheadWidth, gArtist->CharWidth(116)) << "the head width is kept";

    // Without the display flags neither clef nor key; a staff space below 2 halves the lines.
    Forget();
    staff->displayFlags &= static_cast<UInt8>(~(kStaffShowsClef | kStaffShowsKey));
    staff->staffSpace = 1;
    staff->Draw(*line);
    EXPECT_TRUE(recorder.glyphs.empty());
    ASSERT_EQ(recorder.staffMasks.size(), 1u);
    EXPECT_EQ(recorder.staffMasks[0], kFiveLineStaff & 0xAAAA);
}

// The markers are a small icon from the program's resources, so they are read back as pixels
// of an offscreen world: the tip of each marker sits at the row's own height.
TEST_F(Drawing, EntryModesMarkTheirRowsLeftOfTheStaffAndNeverInPrint)
{
    velto::win32::UseHeadlessDisplay();
    ASSERT_EQ(InitializeQTML(0x47), 0);
    ProgramResources resources;
    ASSERT_TRUE(resources.Open());
    Rect bounds{-400, -100, 800, 900};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), 0);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);

    auto score = NewScore(2, 1);
    doc.verseCount = 2;
    CLine* line = score->GetLine(0);
    CStaff* staff = line->GetStaff(0);
    auto inked = [&](SInt16 row) {
        const Rect r = staff->RowRect(row);
        RGBColor c{};
        GetCPixel(static_cast<SInt16>(r.left + 1), static_cast<SInt16>((r.top + r.bottom) / 2), &c);
        return c.red < 0x8000;
    };
    struct Case {
        UInt8 flags, flags2;
        bool printing;
        std::vector<SInt16> marked;
    };
    const std::vector<SInt16> all{kChordRow, kPositionRow, kFirstLyricRow, kFirstLyricRow + 1, kFirstLyricRow + 2};
    for (const Case& c : {Case{kCursorLyricEntry, 0, false, {kFirstLyricRow, kFirstLyricRow + 1}},
                          Case{kCursorChordEntry, 0, false, {kChordRow}}, Case{0, kCursorPositionEntry, false, {kPositionRow}},
                          Case{0, 0, false, {}}, Case{kCursorLyricEntry, 0, true, {}}}) {
        SCOPED_TRACE(testing::Message() << int(c.flags) << "/" << int(c.flags2) << (c.printing ? " printing" : ""));
        EraseRect(&bounds);
        doc.cursor.flags = c.flags;
        doc.cursor.flags2 = c.flags2;
        gPrinting = c.printing;
        staff->Draw(*line);
        gPrinting = false;
        for (SInt16 row : all)
            EXPECT_EQ(inked(row), std::find(c.marked.begin(), c.marked.end(), row) != c.marked.end()) << "row " << row;
    }
    // The rows lie at the staff's own distances (the chord row above, the verses below), and a
    // click takes a row in its marker column within five pixels of its height.
    const auto rowY = [&](SInt16 row) {
        const Rect r = staff->RowRect(row);
        return static_cast<SInt16>((r.top + r.bottom) / 2);
    };
    EXPECT_EQ(rowY(kChordRow), staff->LayoutToY(-96));
    EXPECT_EQ(rowY(kFirstLyricRow), staff->LayoutToY(120));
    EXPECT_EQ(rowY(kFirstLyricRow + 1), staff->LayoutToY(168));
    EXPECT_EQ(rowY(kPositionRow), staff->PositionToY(static_cast<SInt8>(staff->positionRow)));
    for (SInt16 row : all) {
        SCOPED_TRACE(row);
        const Rect r = staff->RowRect(row);
        const SInt16 y = rowY(row);
        EXPECT_EQ(r.left, staff->frame.left - 8);
        EXPECT_EQ(r.right, staff->frame.left - 3);
        struct Hit {
            SInt16 dv, h;
            bool hits;
        };
        for (const Hit& hit : {Hit{0, r.left, true}, Hit{-5, r.left, true}, Hit{4, static_cast<SInt16>(r.right - 1), true},
                               Hit{5, r.left, false}, Hit{-6, r.left, false}, Hit{0, r.right, false},
                               Hit{0, static_cast<SInt16>(r.left - 1), false}})
            EXPECT_EQ(staff->HitTestRow(Point{static_cast<SInt16>(y + hit.dv), hit.h}, row), hit.hits)
                << hit.dv << " at " << hit.h;
    }
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(world);
}

TEST_F(Drawing, KeyChangesDrawTheirNaturalsBeforeTheNewSigns)
{
    auto score = NewScore(1, 1);
    CStaff* staff = score->GetLine(0)->GetStaff(0);
    staff->DrawKeySignature(100, 10, 2, 2, 2, false);  // two flats to three sharps
    EXPECT_EQ(Count(kNaturalGlyph), 2);
    EXPECT_EQ(Count(kSharpGlyph), 3);
    ASSERT_EQ(recorder.glyphs.size(), 5u);
    EXPECT_LT(recorder.glyphs[0].h, 100) << "the naturals stand left of the new key";
    Forget();
    staff->DrawKeySignature(100, 0, 2, 2, 0, false);  // to no key: the naturals only
    EXPECT_EQ(Count(kNaturalGlyph), 2);
    EXPECT_EQ(recorder.glyphs.size(), 2u);
}

TEST_F(Drawing, LedgerLinesLieOutsideTheStaffOneSpaceApart)
{
    auto score = NewScore(1, 1);
    CStaff* staff = score->GetLine(0)->GetStaff(0);
    struct Case {
        SInt16 position;
        std::vector<SInt16> lines;  // staff positions
    };
    const Case cases[] = {{5, {}}, {-5, {}}, {6, {6}}, {8, {6, 8}}, {9, {6, 8}}, {-6, {-6}}, {-9, {-6, -8}}};
    for (const Case& c : cases) {
        Forget();
        staff->DrawLedgerLines(200, c.position);
        ASSERT_EQ(recorder.strokes.size(), c.lines.size()) << "position " << c.position;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            const auto& s = recorder.strokes[i];
            EXPECT_EQ(s.v1, staff->PositionToY(c.lines[i])) << "position " << c.position;
            EXPECT_EQ(s.h1, 200 - (staff->staffSpace + 1) / 3);
            EXPECT_EQ(s.h2, 200 + (staff->staffSpace + 1) / 3 + staff->staffSpace);
        }
    }
}

TEST_F(Drawing, TheTimeSignatureStandsNumeratorOverDenominator)
{
    auto score = NewScore(1, 1);
    CStaff* staff = score->GetLine(0)->GetStaff(0);
    CBar* bar = score->GetBar(0);
    bar->numerator = 12;
    bar->denominator = 8;
    ASSERT_TRUE(bar->byte26 & kMeterCommonTime) << "a new bar's style asks for the symbol";
    staff->DrawTimeSignature(50, *bar);
    ASSERT_EQ(recorder.glyphs.size(), 3u);
    EXPECT_EQ(recorder.glyphs[0].glyph, '1');
    EXPECT_EQ(recorder.glyphs[1].glyph, '2');
    EXPECT_EQ(recorder.glyphs[2].glyph, '8');
    EXPECT_EQ(recorder.glyphs[0].v, staff->PositionToY(2) + staff->lineThickness);
    EXPECT_EQ(recorder.glyphs[2].v, staff->PositionToY(-2) + staff->lineThickness);
    EXPECT_GT(recorder.glyphs[2].h, 50) << "the narrower row is centred over the wider";

    // In the preference's style, figures of the music font twice the staff's size stand apart
    // by a quarter of the difference.
    Forget();
    bar->byte26 = kMeterTextStyle;
    prefs.textStyles[11] = {gMusicFont, static_cast<SInt16>(2 * gStaffSize), 0};
    staff->DrawTimeSignature(50, *bar);
    ASSERT_EQ(recorder.glyphs.size(), 3u);
    const SInt16 apart = static_cast<SInt16>((2 * gStaffSize * staff->fontSize / gStaffSize - staff->fontSize) / 4);
    EXPECT_EQ(recorder.glyphs[0].v, staff->PositionToY(2) + staff->lineThickness - apart);
    EXPECT_EQ(recorder.glyphs[2].v, staff->PositionToY(-2) + staff->lineThickness + apart);
}

// The style asks for common or cut time; the symbol stands only for the metre it names.
TEST_F(Drawing, CommonAndCutTimeAreDrawnAsTheirSymbolsForTheirOwnMetres)
{
    auto score = NewScore(1, 1);
    CStaff* staff = score->GetLine(0)->GetStaff(0);
    CBar* bar = score->GetBar(0);
    struct Case {
        UInt8 numerator, denominator, style, display;
        std::vector<UInt8> glyphs;
        UInt8 width;  // the signature's width in digit units
    };
    const Case cases[] = {
        {4, 4, kMeterCommonTime, kMeterFirstShown, {138}, 3},
        {2, 2, kMeterCutTime, kMeterFirstShown, {139}, 3},
        {2, 2, kMeterCommonTime, kMeterFirstShown, {'2', '2'}, 3},
        {3, 4, kMeterCommonTime, kMeterFirstShown, {'3', '4'}, 3},
        {12, 8, kMeterCommonTime, kMeterFirstShown, {'1', '2', '8'}, 5},
        {4, 4, 0, kMeterFirstShown, {'4', '4'}, 3},
        {4, 4, kMeterCommonTime, kMeterFirstShown | kMeterFirstInParentheses, {'(', 138, ')'}, 7},
        {4, 4, kMeterCommonTime, 0, {}, 0},
    };
    for (const Case& c : cases) {
        bar->numerator = c.numerator;
        bar->denominator = c.denominator;
        bar->byte26 = c.style;
        bar->beamFlags = c.display;
        bar->ComputeMeter();
        EXPECT_EQ(bar->signatureWidth, c.width) << int(c.numerator) << "/" << int(c.denominator);
        Forget();
        staff->DrawTimeSignature(50, *bar);
        std::vector<UInt8> drawn;
        for (const auto& g : recorder.glyphs)
            drawn.push_back(g.glyph);
        EXPECT_EQ(drawn, c.glyphs) << int(c.numerator) << "/" << int(c.denominator) << " style " << int(c.style);
        for (const auto& g : recorder.glyphs) {
            if (g.glyph == 138 || g.glyph == 139) {
                EXPECT_EQ(g.v, staff->middleY) << "a symbol stands on the middle line";
            }
        }
    }
}

// A composite metre shows its parts after the plain signature: fractions joined by plus signs
// in a compound metre or with a single part, else the sums of its numerators over its
// denominators.
TEST_F(Drawing, ACompositeMetreShowsItsPartsJoinedByPlusSigns)
{
    auto score = NewScore(1, 1);
    CStaff* staff = score->GetLine(0)->GetStaff(0);
    CBar* bar = score->GetBar(0);
    constexpr UInt8 kPlus = 203;
    struct Case {
        UInt8 numerator, denominator, display;
        UInt8 parts[6];  // numerators, then denominators
        std::vector<UInt8> glyphs;
    };
    const Case cases[] = {
        {7, 8, kMeterFirstShown | kMeterSecondShown | kMeterSecondInParentheses, {3, 2, 2, 8, 0, 0},
         {'7', '8', '(', '3', kPlus, '2', kPlus, '2', '8', ')'}},
        {6, 8, kMeterSecondShown, {3, 3, 0, 8, 8, 0}, {'3', '8', kPlus, '3', '8'}},
        {5, 8, kMeterSecondShown, {3, 2, 0, 8, 4, 0}, {'3', kPlus, '2', '8', kPlus, '4'}},
        {5, 4, kMeterSecondShown, {5, 0, 0, 4, 0, 0}, {'5', '4'}},
    };
    for (const Case& c : cases) {
        bar->numerator = c.numerator;
        bar->denominator = c.denominator;
        bar->byte26 = 0;
        bar->beamFlags = c.display;
        std::memcpy(bar->metreBytes28, c.parts, 6);
        Forget();
        staff->DrawTimeSignature(50, *bar);
        std::vector<UInt8> drawn;
        for (const auto& g : recorder.glyphs)
            drawn.push_back(g.glyph);
        EXPECT_EQ(drawn, c.glyphs) << int(c.numerator) << "/" << int(c.denominator);
    }

    // Half a staff space follows the plain signature; a plus between fractions stands on the
    // middle line, one inside a row on the row's line.
    bar->numerator = 7;
    bar->denominator = 8;
    bar->beamFlags = kMeterFirstShown | kMeterSecondShown;
    const UInt8 rows[6] = {3, 2, 2, 8, 0, 0};
    std::memcpy(bar->metreBytes28, rows, 6);
    Forget();
    staff->DrawTimeSignature(50, *bar);
    ASSERT_EQ(recorder.glyphs.size(), 8u);
    EXPECT_GE(recorder.glyphs[2].h, 50 + std::max(recorder.CharWidth('7'), recorder.CharWidth('8')) + staff->staffSpace / 2);
    EXPECT_EQ(recorder.glyphs[3].v, recorder.glyphs[2].v);
    const UInt8 fractions[6] = {3, 3, 0, 8, 8, 0};
    std::memcpy(bar->metreBytes28, fractions, 6);
    bar->numerator = 6;
    bar->beamFlags = kMeterSecondShown;
    Forget();
    staff->DrawTimeSignature(50, *bar);
    ASSERT_EQ(recorder.glyphs.size(), 5u);
    EXPECT_EQ(recorder.glyphs[2].v, staff->middleY);
    EXPECT_GT(recorder.glyphs[3].h, recorder.glyphs[2].h);
}

TEST_F(Drawing, ALineDrawsItsOpeningBarLineBracketsStavesAndNames)
{
    auto score = NewScore(3, 3);
    score->GetTrack(1)->SetName("Viola");
    score->GetTrack(1)->nameFlags |= kTrackShowsName;
    CLine* line = score->GetLine(0);
    ASSERT_TRUE(line->SetBracket(kBraceBracket, 0, 1));
    ASSERT_TRUE(line->SetBracket(kHookedBracket, 1, 2));
    line->Draw(kEverywhere);
    EXPECT_EQ(recorder.staffMasks.size(), 3u);
    // The opening bar line is the bar line glyph stretched from the first staff's top to the
    // line's bottom, then the hooked bracket's column.
    ASSERT_EQ(recorder.columns.size(), 2u);
    const auto& opening = recorder.columns[0];
    EXPECT_EQ(opening.glyph, 187);
    EXPECT_EQ(opening.h, line->frame.left);
    EXPECT_EQ(opening.top, line->GetStaff(0)->frame.top);
    EXPECT_EQ(opening.bottom, line->frame.bottom);
    ASSERT_EQ(recorder.braces.size(), 1u);
    EXPECT_EQ(recorder.columns[1].glyph, 188) << "the hooked bracket's column";
    EXPECT_EQ(Count(59), 1);
    EXPECT_EQ(Count(60), 1);
    EXPECT_EQ(recorder.texts, std::vector<std::string>{"Viola"});
    for (SInt16 s = 0; s < 3; ++s)
        EXPECT_TRUE(line->GetStaff(s)->lineFlags & kStaffDrawnNow);

    // A staff far from the area is not drawn; a score left with one track has no opening bar
    // line.
    Forget();
    const CStaff* last = line->GetStaff(2);
    line->Draw(Rect{static_cast<SInt16>(last->frame.bottom + 2000), -32000, 32000, 32000});
    EXPECT_TRUE(recorder.staffMasks.empty());
    auto single = NewScore(1, 2);
    ASSERT_TRUE(single->DeleteTrack(1));
    Forget();
    single->GetLine(0)->Draw(kEverywhere);
    EXPECT_TRUE(recorder.columns.empty());
    EXPECT_EQ(recorder.staffMasks.size(), 1u);
}

TEST_F(Drawing, PagesFrameTheirPrintableAreaAndSeparateTheirLinesWhenAsked)
{
    prefs.linesPerPage = 3;
    prefs.barsPerLine = 1;
    auto score = NewScore(3, 1);
    CPage* page = score->GetPage(0);
    ASSERT_EQ(page->lineCount, 3);
    page->DrawFrame();
    ASSERT_EQ(recorder.frames.size(), 1u);
    EXPECT_EQ(recorder.frames[0].top, page->printable.top);
    EXPECT_EQ(recorder.frames[0].right, page->printable.right);
    Forget();
    score->scoreFlags &= static_cast<UInt8>(~kScoreFramesPages);
    page->DrawFrame();
    EXPECT_TRUE(recorder.frames.empty());

    page->DrawSeparator(1);
    EXPECT_TRUE(recorder.strokes.empty()) << "no separators unless the score asks";
    score->scoreFlags |= 0x40;
    page->DrawSeparator(0);
    EXPECT_TRUE(recorder.strokes.empty()) << "none above the first line";
    page->DrawSeparator(1);
    EXPECT_EQ(recorder.strokes.size(), 2u) << "one pair at the left";
    Forget();
    score->scoreFlags = static_cast<UInt8>((score->scoreFlags & ~0x40) | 0x80);
    page->DrawSeparator(2);
    EXPECT_EQ(recorder.strokes.size(), 4u) << "and one at the right";

    // A page that prints on 2 by 3 sheets shows where they meet, frame or not, but not in print.
    doc.pagesAcross = 2;
    doc.pagesDown = 3;
    const SInt16 sheetW = doc.printableRect.right - doc.printableRect.left;
    const SInt16 sheetH = doc.printableRect.bottom - doc.printableRect.top;
    Forget();
    page->DrawFrame();
    EXPECT_TRUE(recorder.frames.empty());
    ASSERT_EQ(recorder.strokes.size(), 3u);
    for (SInt16 r = 0; r < 2; ++r) {
        const auto& row = recorder.strokes[static_cast<size_t>(r)];
        EXPECT_EQ(row.v1, page->printable.top + (r + 1) * sheetH);
        EXPECT_EQ(row.v2, row.v1);
        EXPECT_EQ(row.h1, page->printable.left);
        EXPECT_EQ(row.h2, page->printable.right);
    }
    EXPECT_EQ(recorder.strokes[2].h1, page->printable.left + sheetW);
    EXPECT_EQ(recorder.strokes[2].v1, page->printable.top);
    EXPECT_EQ(recorder.strokes[2].v2, page->printable.bottom);
    Forget();
    gPrinting = true;
    page->DrawFrame();
    gPrinting = false;
    EXPECT_TRUE(recorder.strokes.empty());
}

// A page draws its lines and their bars within the draw area. A line outside it draws only its
// first and last staves, where the gap above or below it reaches into the area, and its bars
// draw their music only on the staves drawn. The items the bars leave for later are drawn in
// the order they were left.
TEST_F(Drawing, APageDrawsTheLinesInItsAreaAndTheEdgeStavesOfTheOthers)
{
    prefs.linesPerPage = 3;
    prefs.barsPerLine = 1;
    auto score = NewScore(3, 3);
    score->scoreFlags &= static_cast<UInt8>(~kScoreFramesPages);
    CPage* page = score->GetPage(0);
    ASSERT_EQ(page->lineCount, 3);
    CBar* bar = score->GetBar(0);
    AddItem(bar, kRestType, 0, 0);
    AddItem(bar, kRestType, 960, 2);
    CBarItem* top = nullptr;
    CBarItem* bottom = nullptr;
    for (CBarItem* item = bar->Items(); item->type != kItemEnd; item = item->NextInBar())
        if (item->IsRest())
            (item->GetTrack() == 0 ? top : bottom) = item;
    ASSERT_TRUE(top && bottom);
    const UInt8 restGlyph = static_cast<UInt8>(96 + static_cast<CRest*>(static_cast<CScoreItem*>(top))->ValueCode());
    const auto restsDrawn = [&] { return Count(restGlyph); };

    page->SetDrawArea(page->paper.Get());
    page->DrawPage();
    EXPECT_EQ(recorder.staffMasks.size(), 9u);
    EXPECT_EQ(restsDrawn(), 2);
    EXPECT_FALSE(gPageDrawing.underWay);
    const Rect paper = page->paper.Get();
    EXPECT_TRUE(EqualRect(&gCurrentDrawArea, &paper)) << "the area is given back unwidened";

    // The gap between the first two lines: the first line's last staff and the second line's
    // first staff; of the bar's two rests only the one on the drawn staff.
    const CLine* first = score->GetLine(0);
    const CLine* second = score->GetLine(1);
    ASSERT_GT(second->frame.top - first->frame.bottom, 20);
    Forget();
    page->SetDrawArea(Rect{static_cast<SInt16>(first->frame.bottom + 8), page->paper.left,
                           static_cast<SInt16>(second->frame.top - 8), page->paper.right});
    page->DrawPage();
    EXPECT_EQ(recorder.staffMasks.size(), 2u);
    EXPECT_FALSE(first->GetStaff(0)->lineFlags & kStaffDrawnNow);
    EXPECT_TRUE(first->GetStaff(2)->lineFlags & kStaffDrawnNow);
    EXPECT_TRUE(second->GetStaff(0)->lineFlags & kStaffDrawnNow);
    EXPECT_FALSE(second->GetStaff(2)->lineFlags & kStaffDrawnNow);
    EXPECT_FALSE(score->GetLine(2)->GetStaff(0)->lineFlags & kStaffDrawnNow);
    EXPECT_EQ(restsDrawn(), 1);
    const auto restAt = [&](size_t k) {
        std::vector<SInt16> ys;
        for (const auto& g : recorder.glyphs)
            if (g.glyph == restGlyph)
                ys.push_back(g.v);
        return k < ys.size() ? ys[k] : SInt16{-1};
    };
    const auto onStaff = [](const CStaff* staff, SInt16 y) { return y >= staff->frame.top && y <= staff->frame.bottom; };
    EXPECT_TRUE(onStaff(first->GetStaff(2), restAt(0))) << "the rest of the bottom staff";

    // What a drawing before this one left undrawn is dropped when the page starts; what the bars
    // leave is drawn in its order, and the list is empty afterwards.
    Forget();
    gPageDrawing.deferred.push_back({bar, top});
    page->SetDrawArea(Rect{-2000, -2000, -1000, -1000});
    page->DrawPage();
    EXPECT_TRUE(recorder.glyphs.empty());
    gPageDrawing.deferred.push_back({bar, bottom});
    gPageDrawing.deferred.push_back({bar, top});
    page->DrawContinuedItems();
    ASSERT_EQ(restsDrawn(), 2);
    EXPECT_TRUE(onStaff(first->GetStaff(2), restAt(0)));
    EXPECT_TRUE(onStaff(first->GetStaff(0), restAt(1)));
    EXPECT_TRUE(gPageDrawing.deferred.empty());

    // A refresh makes the paper the draw area and asks the page's pane to draw it again.
    const SInt32 before = gScoreRectInvalidations;
    page->Refresh();
    EXPECT_TRUE(EqualRect(&gCurrentDrawArea, &paper));
    EXPECT_EQ(gScoreRectInvalidations, before + 1);
    EXPECT_TRUE(EqualRect(&gLastInvalidScoreRect, &paper));
    EXPECT_EQ(gLastInvalidScorePage, 0);
}

TEST_F(Drawing, BarNumbersDrawWhereTheirRecordShowsThemAndNeverInAPickUp)
{
    prefs.barsPerLine = 4;
    auto score = NewScore(12, 2);
    CBarNumber number{};
    number.binding = static_cast<UInt32>(ItemClassId::BarNumber);
    number.length = 42;
    number.type = kBarNumberType;
    number.displayMode = kNumberEveryNth;
    number.interval = 5;
    score->GetBar(0)->SetBarNumberItem(&number);
    for (SInt32 b = 1; b < score->bars.GetCount(); ++b)
        score->GetBar(b)->barNumberSource = 0;
    for (SInt32 b = 0; b < score->bars.GetCount(); ++b)
        DrawBarNumber(score->GetBar(b));
    std::vector<std::string> expected;
    for (SInt32 b : {0, 5, 10})
        expected.push_back(std::to_string(score->GetBar(b)->displayNumber + 1));
    EXPECT_EQ(recorder.texts, expected);
    EXPECT_EQ(static_cast<CBarNumber*>(score->GetBar(0)->GetBarNumberItem(false))->font[1], 12);

    Point on{};
    {
        MakeBarCurrent(score->GetBar(0));
        Rect bounds;
        score->GetBar(0)->GetBarNumberItem(false)->GetBounds(&bounds);
        on = Point{static_cast<short>(bounds.top + 1), static_cast<short>(bounds.left + 1)};
    }
    EXPECT_TRUE(HitTestBarNumber(score->GetBar(0), on));
    EXPECT_FALSE(HitTestBarNumber(score->GetBar(0), Point{static_cast<short>(on.v - 500), on.h}));
    EXPECT_FALSE(HitTestBarNumber(score->GetBar(5), on)) << "only a bar's own record is hit";

    // A drag moves the bar's own offsets and leaves the record's.
    CBar* first = score->GetBar(0);
    CScoreItem* own = first->GetBarNumberItem(false);
    MakeBarCurrent(first);
    DragState drag;
    drag.deltaH = 12;
    drag.deltaV = -6;
    own->DragTrack(drag);
    EXPECT_EQ(first->barNumberX, first->GetPage()->ViewToQuarter(12));
    EXPECT_EQ(first->barNumberY, static_cast<CBarNumber*>(own)->ChooseStaff(*first)->ViewToQuarter(-6));
    EXPECT_EQ(static_cast<CBarNumber*>(own)->xOffset, 0);
    EXPECT_EQ(static_cast<CBarNumber*>(own)->yOffset, 0);

    Forget();
    score->GetBar(0)->barFlags |= kBarPickup;
    DrawBarNumber(score->GetBar(0));
    EXPECT_TRUE(recorder.texts.empty());
}

}  // namespace

namespace {

using StaffDrag = ScoreTest;

// Drags the staff of the line by (dh, dv) view units from a press at the point, with the
// modifiers at the release.
void DragStaff(CLine& line, CStaff& staff, Point press, SInt16 dh, SInt16 dv, UInt16 modifiers = 0)
{
    line.MakeCurrent();
    DragState drag;
    drag.start = press;
    staff.DragBegin(drag);
    drag.deltaH = dh;
    drag.deltaV = dv;
    staff.DragTrack(drag);
    drag.modifiers = modifiers;
    staff.DragEnd(drag);
}

TEST_F(StaffDrag, AnEndMovesTheIndentsOfItsLineOrOfEveryLineAfterIt)
{
    prefs.barsPerLine = 1;
    prefs.linesPerPage = 3;
    auto score = NewScore(6, 2);
    CLine* line = score->GetLine(0);
    CStaff* staff = line->GetStaff(0);
    const CPage* page = line->GetPage();
    const Point leftEnd{staff->middleY, staff->frame.left};
    const Point rightEnd{staff->middleY, staff->frame.right};
    DragStaff(*line, *staff, leftEnd, 12, 0);
    EXPECT_EQ(line->leftIndent, page->ViewToQuarter(12));
    EXPECT_EQ(line->frame.left, page->printable.left + page->QuarterToView(line->leftIndent));
    EXPECT_EQ(score->GetLine(1)->leftIndent, 0) << "without a modifier only this line";
    DragStaff(*line, *staff, Point{staff->middleY, staff->frame.left}, -500, 0);
    EXPECT_EQ(line->leftIndent, 0) << "the left indent never goes below 0";
    DragStaff(*line, *staff, rightEnd, 30, 0);
    EXPECT_EQ(line->rightIndent, 0) << "the right indent never goes above 0";
    DragStaff(*line, *staff, Point{staff->middleY, staff->frame.right}, -18, 0, kDragCommandKey);
    EXPECT_EQ(line->rightIndent, page->ViewToQuarter(-18));
    for (SInt32 j = 1; j < score->lines.GetCount(); ++j)
        EXPECT_EQ(score->GetLine(j)->rightIndent, line->rightIndent) << "Ctrl: every line after it, line " << j;
}

TEST_F(StaffDrag, TheBodyMovesTheStaffDistanceOrTheLinesTopOffset)
{
    prefs.barsPerLine = 1;
    prefs.linesPerPage = 3;
    auto score = NewScore(3, 2);
    CLine* line = score->GetLine(0);
    CStaff* lower = line->GetStaff(1);
    const CStaff* upper = line->GetStaff(0);
    const SInt16 distance = lower->distance;
    const Point body{lower->middleY, static_cast<SInt16>((lower->frame.left + lower->frame.right) / 2)};
    DragStaff(*line, *lower, body, 0, 12);
    EXPECT_EQ(lower->distance, distance + 48) << "12 view units are 48 layout units at a staff space of 6";
    EXPECT_EQ(lower->middleY, upper->middleY + upper->QuarterToView(lower->distance));
    EXPECT_EQ(score->GetLine(1)->GetStaff(1)->distance, lower->distance) << "the page's later lines follow";
    DragStaff(*line, *lower, Point{lower->middleY, body.h}, 0, -1000);
    EXPECT_EQ(lower->distance, distance + 48) << "a drag into the staff above is held back";
    DragStaff(*line, *lower, Point{lower->middleY, body.h}, 0, -30);
    EXPECT_EQ(lower->distance, 192) << "a distance stays at 192 or more";

    // The first staff moves its line's top offset and the later lines of the page with it, but
    // a line does not come within 96 units of the line above.
    CLine* second = score->GetLine(1);
    const SInt16 top = line->topOffset, secondTop = second->topOffset;
    CStaff* first = line->GetStaff(0);
    DragStaff(*line, *first, Point{first->middleY, body.h}, 0, 6);
    EXPECT_EQ(line->topOffset, top + line->GetPage()->ViewToQuarter(6));
    EXPECT_EQ(second->topOffset, secondTop + line->GetPage()->ViewToQuarter(6));
    const SInt16 kept = second->topOffset;
    CStaff* secondFirst = second->GetStaff(0);
    DragStaff(*second, *secondFirst, Point{secondFirst->middleY, body.h}, 0, static_cast<SInt16>(-(secondFirst->middleY - first->middleY)));
    EXPECT_EQ(second->topOffset, kept);
}

}  // namespace

// A rest draws its glyph at its step, a ledger line when a whole or half rest stands outside
// the staff, and its dots at the value's dot step; its bounds reach a staff space around it.
TEST_F(Drawing, RestsDrawTheirGlyphLedgerLineAndDotsAndAreHitInsideTheirBounds)
{
    auto score = NewScore(1, 1);
    CBar* bar = score->GetBar(0);
    CLine* line = score->GetLine(0);
    CStaff* staff = line->GetStaff(0);
    MakeBarCurrent(bar);
    auto* rest = static_cast<CRest*>(static_cast<CScoreItem*>(AddItem(bar, kRestType, 0, 0)));
    rest->position = 512;
    const SInt16 x = bar->PositionToX(512);
    struct Case {
        SInt16 code, step, dots;
        bool ledgerLines;        // the staff shows them
        std::vector<SInt16> lines;  // steps of the ledger lines drawn
        SInt16 dotStep;
    };
    const Case cases[] = {
        {1, 6, 0, true, {8}, 0},    // a whole rest hangs from the line above it
        {2, -6, 0, true, {-6}, 0},  // a half rest sits on its own
        {1, 4, 0, true, {}, 0},     // inside the staff
        {3, 10, 0, true, {}, 0},    // only whole and half rests get one
        {1, 6, 0, false, {}, 0},    // the staff shows no ledger lines
        {5, -1, 1, true, {}, 2},    // a dotted sixteenth: the dot two steps up
        {4, 1, 2, true, {}, 0},     // a double-dotted eighth: both dots on its own step
    };
    for (const Case& c : cases) {
        rest->SetValueCode(c.code);
        rest->step = static_cast<SInt8>(c.step);
        rest->SetDots(c.dots);
        staff->displayFlags = static_cast<UInt8>(c.ledgerLines ? staff->displayFlags | kStaffLedgerLines
                                                               : staff->displayFlags & ~kStaffLedgerLines);
        Forget();
        rest->Draw();
        ASSERT_GE(recorder.glyphs.size(), 1u + c.dots) << "code " << c.code;
        EXPECT_EQ(recorder.glyphs[0].glyph, 96 + c.code);
        EXPECT_EQ(recorder.glyphs[0].h, x);
        EXPECT_EQ(recorder.glyphs[0].v, staff->PositionToY(c.step));
        ASSERT_EQ(recorder.strokes.size(), c.lines.size()) << "code " << c.code << " at " << c.step;
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(recorder.strokes[i].v1, staff->PositionToY(c.lines[i]));
        for (SInt16 d = 0; d < c.dots; ++d) {
            EXPECT_EQ(recorder.glyphs[1 + d].glyph, 199);
            EXPECT_EQ(recorder.glyphs[1 + d].v, staff->PositionToY(static_cast<SInt16>(c.step + c.dotStep)));
        }
        if (c.dots == 2) {
            EXPECT_GT(recorder.glyphs[2].h, recorder.glyphs[1].h);
        }
    }

    // The bounds: from the rest's x a staff space on, one more per dot, a space above and below.
    Rect bounds;
    rest->GetBounds(&bounds);
    const SInt16 y = staff->PositionToY(1), space = staff->staffSpace;
    EXPECT_EQ(bounds.left, x);
    EXPECT_EQ(bounds.right, x + 3 * space);
    EXPECT_EQ(bounds.top, y - space);
    EXPECT_EQ(bounds.bottom, y + space);
    const Point inside{y, static_cast<SInt16>(x + 1)}, outside{static_cast<SInt16>(y + space + 1), x};
    EXPECT_TRUE(rest->HitTest(inside));
    EXPECT_FALSE(rest->HitTest(outside));
    // Hidden, a rest is hit only while it is selected.
    rest->itemFlags |= kItemHidden;
    EXPECT_FALSE(rest->HitTest(inside));
    rest->itemFlags |= kItemSelected;
    EXPECT_TRUE(rest->HitTest(inside));
}

// A raw note shows each head as a bar over its performed span, an accidental before it when it
// shows one, and is hit on a head's bar or its accidental.
TEST_F(Drawing, ARawNoteDrawsABarPerHeadOverItsPlayedSpanAndIsHitOnHeadOrAccidental)
{
    auto score = NewScore(1, 1);
    CBar* bar = score->GetBar(0);
    CLine* line = score->GetLine(0);
    CStaff* staff = line->GetStaff(0);
    MakeBarCurrent(bar);
    CBar::RawNoteRequest c4, fSharp;
    c4.time = 480, c4.pitch = 60, c4.duration = 240, c4.velocity = 80;
    fSharp.time = 960, fSharp.pitch = 78, fSharp.duration = 0, fSharp.velocity = 80;  // no length
    ASSERT_TRUE(bar->InsertRawNote(c4));
    ASSERT_TRUE(bar->InsertRawNote(fSharp));
    std::vector<CRawNote*> raw;
    for (CBarItem* item = bar->Items(); item && item->type != kItemEnd; item = item->NextInBar())
        if (item->IsRawNote())
            raw.push_back(static_cast<CRawNote*>(static_cast<CScoreItem*>(item)));
    ASSERT_EQ(raw.size(), 2u);
    staff->displayFlags |= kStaffLedgerLines;

    // Middle C: a bar from 480 to 720 ticks on its ledger line, no accidental.
    const NoteHead& c = raw[0]->Head(0);
    const SInt16 y = staff->PositionToY(c.Position());
    const SInt16 x0 = bar->PositionToX(bar->TimeToPosition(480)), x1 = bar->PositionToX(bar->TimeToPosition(720));
    const SInt16 thickness = std::max<SInt16>(1, staff->QuarterToView(3));
    raw[0]->Draw();
    EXPECT_TRUE(recorder.glyphs.empty());
    ASSERT_EQ(recorder.strokes.size(), 1u + thickness) << "one ledger line, then a line per pixel row";
    EXPECT_EQ(recorder.strokes[0].v1, staff->PositionToY(-6)) << "middle C's ledger line";
    for (SInt16 k = 0; k < thickness; ++k) {
        const auto& row = recorder.strokes[1 + k];
        EXPECT_EQ(row.h1, x0);
        EXPECT_EQ(row.h2, x1);
        EXPECT_EQ(row.v1, y - thickness / 2 + k);
    }
    // Selected, the bar is drawn hollow.
    Forget();
    raw[0]->SelectPart(0);
    raw[0]->Draw();
    EXPECT_EQ(recorder.frames.size(), 1u);
    EXPECT_EQ(recorder.strokes.size(), 1u) << "only the ledger line";

    // F sharp: its sharp before the head, and a head of no length still two pixels wide.
    Forget();
    const NoteHead& f = raw[1]->Head(0);
    ASSERT_TRUE(f.AccidentalShown());
    ASSERT_EQ(f.Accidental(), 1);
    raw[1]->Draw();
    ASSERT_EQ(recorder.glyphs.size(), 1u);
    EXPECT_EQ(recorder.glyphs[0].glyph, 33);
    const SInt16 fx = bar->PositionToX(bar->TimeToPosition(960));
    EXPECT_LT(recorder.glyphs[0].h, fx);
    Rect bounds;
    raw[1]->GetPartBounds(&bounds, 0);
    EXPECT_EQ(bounds.right - bounds.left, 2);
    EXPECT_EQ(bounds.bottom - bounds.top, 2 * (staff->staffSpace / 2));

    // Hits: the head's bar (kind 4), its accidental (kind 6), nothing beside them; a head that
    // is not hit-testable is passed over.
    const SInt16 fy = staff->PositionToY(f.Position());
    struct Hit {
        Point at;
        bool hit;
        SInt16 kind;
    };
    const Hit hits[] = {
        {{fy, fx}, true, 4},
        {{fy, static_cast<SInt16>(fx - 1)}, true, 6},  // within the accidental distance left of it
        {{static_cast<SInt16>(fy + staff->staffSpace), fx}, false, 0},
        {{fy, static_cast<SInt16>(fx + 3)}, false, 0},
    };
    for (const Hit& h : hits) {
        gHitKind = 0;
        EXPECT_EQ(raw[1]->HitTest(h.at), h.hit) << h.at.h << "," << h.at.v;
        if (h.hit) {
            EXPECT_EQ(gHitKind, h.kind);
            EXPECT_EQ(gHitPart, 0);
        }
    }
    raw[1]->Head(0).shapeByte |= 0x01;
    EXPECT_FALSE(raw[1]->HitTest(Point{fy, fx}));
}

namespace {

// A note of the pitches at the time in the bar (its heads as the bar spells them), laid out.
CNote* MakeNote(CBar* bar, SInt16 time, const std::vector<SInt16>& pitches, SInt16 code, bool up)
{
    std::vector<NoteHead> heads;
    for (SInt16 pitch : pitches) {
        CBar::RawNoteRequest r;
        r.time = time, r.pitch = pitch, r.duration = 480, r.velocity = 80;
        EXPECT_TRUE(bar->InsertRawNote(r));
        for (CBarItem* item = bar->Items(); item && item->type != kItemEnd; item = item->NextInBar())
            if (item->IsRawNote() && !item->IsDeleted() && item->time == time) {
                heads.push_back(static_cast<CRawNote*>(static_cast<CScoreItem*>(item))->Head(0));
                item->itemFlags |= kItemDeleted;
            }
    }
    CBarItem* item = AddItem(bar, kNoteType, time, 0);
    auto* note = static_cast<CNote*>(static_cast<CScoreItem*>(item));
    note->headCount = 1;
    note->Head(0) = heads[0];
    if (heads.size() > 1)
        note = static_cast<CNote*>(static_cast<CScoreItem*>(
            bar->InsertHeads(note, heads.data() + 1, static_cast<SInt16>(heads.size() - 1))));
    note->SetValueCode(code);
    note->SetStemUp(up);
    note->flags16 |= kHeadStemFixed;  // the stem as asked, not as the heads would choose
    note->UpdateLayout();
    note->flags16 &= static_cast<UInt8>(~kHeadStemFixed);
    return note;
}

}  // namespace

// A note draws the head glyph of its value on the side of its stem, its stem from the head, a
// flag for eighths and shorter, dots and accidentals; a chord a second apart puts one head on
// the other side of the stem.
TEST_F(Drawing, NotesDrawHeadsStemsFlagsDotsAndAccidentals)
{
    auto score = NewScore(1, 1);
    CBar* bar = score->GetBar(0);
    CStaff* staff = score->GetLine(0)->GetStaff(0);
    MakeBarCurrent(bar);
    staff->displayFlags |= kStaffLedgerLines;

    struct Case {
        const char* what;
        std::vector<SInt16> pitches;
        SInt16 code, dots;
        bool up, grace;
        std::vector<UInt8> heads;     // glyphs drawn as heads
        std::vector<SInt16> sides;    // their sides of the stem
        size_t stems;
        std::vector<UInt8> glyphs;    // other glyphs: accidentals, flags, dots, the grace slash
    };
    const Case cases[] = {
        {"whole-bar note", {72}, 0, 0, false, false, {64}, {1}, 0, {}},
        {"whole note", {72}, 1, 0, false, false, {65}, {1}, 0, {}},
        {"half note, stem up", {67}, 2, 0, true, false, {124}, {2}, 1, {}},
        {"quarter, stem down", {72}, 3, 0, false, false, {116}, {1}, 1, {}},
        {"eighth, stem up: a flag", {67}, 4, 0, true, false, {116}, {2}, 1, {73}},
        {"sixteenth, stem down", {72}, 5, 0, false, false, {116}, {1}, 1, {90}},
        {"dotted quarter", {72}, 3, 1, false, false, {116}, {1}, 1, {199}},
        {"F sharp: its sharp first", {66}, 3, 0, true, false, {116}, {2}, 1, {33}},
        {"grace eighth: slash and flag", {67}, 4, 0, true, true, {116}, {2}, 1, {111, 73}},
        // A second with the stem up: the upper head right of the stem; stem down: the lower left.
        {"second, stem up", {67, 69}, 3, 0, true, false, {116, 116}, {2, 3}, 1, {}},
        {"second, stem down", {67, 69}, 3, 0, false, false, {116, 116}, {1, 0}, 1, {}},
    };
    SInt16 time = 0;
    for (const Case& c : cases) {
        CNote* note = MakeNote(bar, time, c.pitches, c.code, c.up);
        time = static_cast<SInt16>(time + 10);
        note->SetDots(c.dots);
        note->SetFlag16(kHeadGrace, c.grace);
        Forget();
        note->Draw();
        std::vector<UInt8> heads, glyphs;
        std::vector<SInt16> sides;
        for (const auto& h : recorder.heads) {
            heads.push_back(h.glyph);
            sides.push_back(h.side);
        }
        for (const auto& g : recorder.glyphs)
            glyphs.push_back(g.glyph);
        EXPECT_EQ(heads, c.heads) << c.what;
        EXPECT_EQ(sides, c.sides) << c.what;
        EXPECT_EQ(recorder.stems.size(), c.stems) << c.what;
        EXPECT_EQ(glyphs, c.glyphs) << c.what;
        if (recorder.heads.empty())
            continue;
        // The heads stand at their staff positions; the stem runs from the head away from it.
        EXPECT_EQ(recorder.heads[0].v, staff->PositionToY(note->Head(0).Position())) << c.what;
        if (!recorder.stems.empty()) {
            const auto& stem = recorder.stems[0];
            const SInt16 head = staff->PositionToY(note->Head(0).Position());
            if (c.up)
                EXPECT_LT(stem.v1, head - staff->staffSpace) << c.what;
            else
                EXPECT_GT(stem.v2, head + staff->staffSpace) << c.what;
        }
    }
}

// A note is hit on a head (its part), on a shown accidental, and on its stem's end; its box
// takes in the stem and grows by a staff space per dot.
TEST_F(Drawing, NotesAreHitOnHeadAccidentalAndStemEnd)
{
    auto score = NewScore(1, 1);
    CBar* bar = score->GetBar(0);
    CStaff* staff = score->GetLine(0)->GetStaff(0);
    MakeBarCurrent(bar);
    CNote* note = MakeNote(bar, 480, {66, 69}, 3, true);
    ASSERT_EQ(note->HeadCount(), 2);
    const Rect lower = note->PartBounds(0), upper = note->PartBounds(1);
    EXPECT_LT(upper.top, lower.top) << "heads sorted from the stem's root: the lower first with the stem up";
    const auto centre = [](const Rect& r) {
        return Point{static_cast<SInt16>((r.top + r.bottom) / 2), static_cast<SInt16>((r.left + r.right) / 2)};
    };
    ASSERT_TRUE(note->HitTest(centre(upper)));
    EXPECT_EQ(gHitPart, 1);
    EXPECT_EQ(gHitKind, 4);
    ASSERT_TRUE(note->HitTest(centre(lower)));
    EXPECT_EQ(gHitPart, 0);
    // The F sharp's accidental, just left of its head.
    ASSERT_TRUE(note->Head(0).AccidentalShown());
    ASSERT_TRUE(note->HitTest(Point{centre(lower).v, static_cast<SInt16>(lower.left - 1)}));
    EXPECT_EQ(gHitKind, 6);
    EXPECT_EQ(gHitPart, 0);
    // The stem's end.
    const Rect handle = note->PartBounds(-2);
    ASSERT_TRUE(note->HitTest(centre(handle)));
    EXPECT_EQ(gHitPart, -2);
    EXPECT_FALSE(note->HitTest(Point{static_cast<SInt16>(lower.bottom + 3 * staff->staffSpace), lower.left}));

    Rect whole;
    note->GetBounds(&whole);
    EXPECT_LE(whole.top, handle.top) << "the stem is in the box";
    EXPECT_LT(whole.left, lower.left) << "so is the accidental";
    note->SetDots(1);
    Rect dotted;
    note->GetBounds(&dotted);
    EXPECT_EQ(dotted.right, whole.right + staff->staffSpace);
}

// Two staves whose barlines join, the line drawn so that both count as drawn in this update.
class BarDrawing : public Drawing {
protected:
    void SetUp() override
    {
        Drawing::SetUp();
        score = NewScore(3, 2);
        line = score->GetLine(0);
        ASSERT_EQ(line->StaffTotal(), 2);
        line->GetStaff(0)->lineFlags |= kStaffVisible | kStaffJoinsNext | kStaffOpeningBarline;
        line->GetStaff(1)->lineFlags |= kStaffVisible | kStaffOpeningBarline;
        line->Draw(kEverywhere);
        gCurrentDrawArea = kEverywhere;
        Forget();
    }
    void TearDown() override
    {
        score.reset();
        Drawing::TearDown();
    }
    SInt32 Columns(UInt8 glyph) const
    {
        return static_cast<SInt32>(std::count_if(recorder.columns.begin(), recorder.columns.end(),
                                                 [&](const auto& c) { return c.glyph == glyph; }));
    }

    std::unique_ptr<CScore> score;
    CLine* line = nullptr;
};

TEST_F(BarDrawing, EachBarlineKindDrawsItsGlyphsOnceOverAGroupOfJoinedStaves)
{
    struct Case {
        UInt8 kind;
        UInt8 glyph;
        SInt32 columns, dots, hooks;
    };
    const Case cases[] = {
        {0, 187, 1, 0, 0}, {1, 187, 2, 0, 0}, {2, 189, 1, 2, 0}, {3, 190, 1, 2, 0}, {4, 190, 1, 0, 0},
        {7, 189, 1, 0, 0}, {8, 188, 1, 0, 0}, {255, 188, 1, 0, 1},
    };
    CBar* bar = score->GetBar(1);
    const SInt16 top = line->GetStaff(0)->frame.top, bottom = line->GetStaff(1)->frame.bottom;
    for (const Case& c : cases) {
        Forget();
        bar->DrawBarline(bar->GetRight(), c.kind);
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind));
        EXPECT_EQ(Columns(c.glyph), c.columns);
        EXPECT_EQ(recorder.columns.size(), static_cast<size_t>(c.columns)) << "nothing else is stretched";
        for (const auto& column : recorder.columns) {
            EXPECT_EQ(column.top, top);
            EXPECT_EQ(column.bottom, bottom);
        }
        EXPECT_EQ(Count(191), c.dots) << "repeat dots on each staff of the group";
        EXPECT_EQ(Count(59), c.hooks);
        EXPECT_EQ(Count(60), c.hooks);
    }
    // The dots of an end repeat stand left of its glyph, those of a start repeat right of it;
    // the inner line of a double barline left of the outer.
    Forget();
    bar->DrawBarline(bar->GetRight(), 3);
    ASSERT_EQ(recorder.columns.size(), 1u);
    ASSERT_EQ(Count(191), 2);
    EXPECT_LT(recorder.glyphs[0].h, recorder.columns[0].h);
    EXPECT_NE(recorder.glyphs[0].v, recorder.glyphs[1].v) << "one pair a staff";
    Forget();
    bar->DrawBarline(bar->GetLeft(), 2);
    ASSERT_EQ(Count(191), 2);
    EXPECT_GT(recorder.glyphs[0].h, recorder.columns[0].h);
    Forget();
    bar->DrawBarline(bar->GetRight(), 1);
    ASSERT_EQ(recorder.columns.size(), 2u);
    EXPECT_LT(recorder.columns[1].h, recorder.columns[0].h);

    // Unjoined staves take a barline each; a staff that draws no barlines takes none.
    line->GetStaff(0)->lineFlags &= static_cast<UInt8>(~kStaffJoinsNext);
    Forget();
    bar->DrawBarline(bar->GetRight(), 0);
    ASSERT_EQ(recorder.columns.size(), 2u);
    EXPECT_EQ(recorder.columns[0].bottom, line->GetStaff(0)->frame.bottom);
    EXPECT_EQ(recorder.columns[1].top, line->GetStaff(1)->frame.top);
    line->GetStaff(0)->lineFlags &= static_cast<UInt8>(~kStaffOpeningBarline);
    Forget();
    bar->DrawBarline(bar->GetRight(), 0);
    ASSERT_EQ(recorder.columns.size(), 1u);
    EXPECT_EQ(recorder.columns[0].top, line->GetStaff(1)->frame.top);

    // Outside the area nothing is drawn.
    gCurrentDrawArea = Rect{static_cast<SInt16>(bottom + 500), -32000, 32000, 32000};
    Forget();
    bar->DrawBarline(bar->GetRight(), 0);
    EXPECT_TRUE(recorder.columns.empty());
}

TEST_F(BarDrawing, DashedAndInvisibleBarlines)
{
    CBar* bar = score->GetBar(0);
    bar->DrawBarline(bar->GetRight(), 5);
    EXPECT_EQ(recorder.dashed.size(), 1u);
    // The invisible kind shows as a grey line only on screen with hidden items shown.
    Forget();
    bar->DrawBarline(bar->GetRight(), 6);
    EXPECT_TRUE(recorder.strokes.empty());
    doc.cursor.flags |= kCursorShowsHidden;
    bar->DrawBarline(bar->GetRight(), 6);
    EXPECT_EQ(recorder.strokes.size(), 1u);
    Forget();
    gPrinting = true;
    bar->DrawBarline(bar->GetRight(), 6);
    gPrinting = false;
    EXPECT_TRUE(recorder.strokes.empty());
    EXPECT_TRUE(recorder.columns.empty());
}

TEST_F(BarDrawing, EmptyBarsShowAWholeRestAndSmallItemsAreMendedTo40Percent)
{
    score->GetTrack(0)->displayFlags |= kTrackFilledRests;
    score->GetTrack(1)->displayFlags &= static_cast<UInt8>(~kTrackFilledRests);
    CBar* bar = score->GetBar(0);
    bar->Draw();
    ASSERT_EQ(Count(97), 1) << "only the track that asks for it";
    const auto& rest = *std::find_if(recorder.glyphs.begin(), recorder.glyphs.end(), [](const auto& g) { return g.glyph == 97; });
    EXPECT_EQ(rest.v, line->GetStaff(0)->PositionToY(0));
    EXPECT_LE(rest.h, bar->NoteAreaCentre());
    EXPECT_GT(rest.h, bar->GetLeft());

    // A rest of its own is content: no whole rest is added. Its size below 40 percent is raised.
    CBarItem* own = AddItem(bar, kRestType, 0, 0);
    own->sizePercent = 30;
    CBarItem* plain = AddItem(score->GetBar(1), kRestType, 0, 0);
    const UInt8 restGlyph = static_cast<UInt8>(96 + static_cast<CRest*>(static_cast<CScoreItem*>(own))->ValueCode());
    Forget();
    bar->Draw();
    EXPECT_EQ(Count(97), restGlyph == 97 ? 1 : 0);
    EXPECT_EQ(own->sizePercent, 40);
    score->GetBar(1)->Draw();
    EXPECT_EQ(plain->sizePercent, 0) << "0 stands for 100 percent and stays";
}

TEST_F(BarDrawing, AMultiBarRestDrawsItsSignCountAndTheGroupsLastBarline)
{
    CBar* first = score->GetBar(0);
    CBar* hidden = score->GetBar(1);
    first->multiRestCount = 2;
    hidden->barFlags |= kBarHiddenInRest;
    hidden->barlines = 3;
    AddItem(first, kRestType, 0, 0);
    AddItem(hidden, kRestType, 0, 0);
    first = score->GetBar(0);
    hidden = score->GetBar(1);

    hidden->Draw();
    EXPECT_TRUE(recorder.columns.empty()) << "no barline";
    EXPECT_TRUE(recorder.glyphs.empty()) << "no items";
    first->Draw();
    EXPECT_EQ(Columns(190), 1) << "the end repeat of the group's last bar";
    EXPECT_EQ(Count(191), 2);
    EXPECT_EQ(recorder.numbers, (std::vector<SInt16>{2, 2})) << "the count on each staff";
    EXPECT_EQ(Count(97) + Count(96) + Count(98) + Count(99) + Count(100), 0) << "its rest is not drawn";
    EXPECT_GE(recorder.strokes.size(), 4u) << "the sign's ends and bar";
}

TEST_F(Drawing, ALinesLastBarAnnouncesTheNextLinesKeyAndMetreAfterItsBarline)
{
    prefs.barsPerLine = 1;
    auto score = NewScore(2, 1);
    ASSERT_EQ(score->GetBar(1)->GetLine()->firstBar, 1);
    score->GetTrack(0)->displayFlags |= kTrackKeySignatures;
    CBar* next = score->GetBar(1);
    auto* key = static_cast<CKeySig*>(static_cast<CScoreItem*>(AddItem(next, kKeySigType, 0, 0)));
    key->newKey = 10;  // three sharps
    key->previousKey = 0;
    key->signWidth = 3;  // as the layout counts it
    key->displayFlags = kKeySigCourtesy | kKeySigInHeader;
    CBar* bar = score->GetBar(0);
    bar->barFlags |= kBarCourtesySignatures;
    CLine* line = bar->GetLine();
    line->GetStaff(0)->lineFlags |= kStaffVisible;
    line->GetStaff(0)->displayFlags &= static_cast<UInt8>(~kStaffNoMeterHere);
    gCurrentDrawArea = kEverywhere;

    bar->DrawCourtesyKeys();
    ASSERT_EQ(Count(kSharpGlyph), 3);
    for (const auto& g : recorder.glyphs)
        EXPECT_GT(g.h, bar->GetRight()) << "past the line's last barline";
    EXPECT_EQ(gCurrentBar, bar) << "the bar current before is current again";

    // With the next bar's metre announced, the time signature follows the signs.
    const size_t keyOnly = recorder.glyphs.size();
    next->beamFlags |= kBarAnnouncedMetre | kMeterFirstShown;
    Forget();
    bar->DrawCourtesyKeys();
    EXPECT_GT(recorder.glyphs.size(), keyOnly);
    SInt16 lastSharp = 0;
    for (const auto& g : recorder.glyphs)
        if (g.glyph == kSharpGlyph)
            lastSharp = std::max(lastSharp, g.h);
    EXPECT_GT(recorder.glyphs.back().h, lastSharp);

    // Without the courtesy mark nothing is announced.
    key->displayFlags = kKeySigInHeader;
    next->beamFlags &= static_cast<UInt8>(~kBarAnnouncedMetre);
    Forget();
    bar->DrawCourtesyKeys();
    EXPECT_TRUE(recorder.glyphs.empty());
}
