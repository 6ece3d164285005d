// Staves, lines, pages and notation tracks of a built score: sizes and conversions of a staff,
// the line's header, brackets, staff placement and bar justification, the page's stacking and
// spreading, the track's names, strings and drum map, and the stored form of all of them.

#include "notation/score/ScoreStorage.h"
#include "notation/score/score_services.h"
#include "tests/notation/notation_test_util.h"
#include "tests/score/score_test_util.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Structure = ScoreTest;

// The assignments follow Init so that the tests' own space, mask and middle line stand whatever
// Init puts there. The staff lives on the stack with no score around it, so a test using it sees
// the staff's own arithmetic alone.
CStaff MakeStaff(UInt8 space, UInt16 mask, SInt16 middle)
{
    CStaff staff{};
    staff.binding = static_cast<UInt32>(ItemClassId::Staff);
    staff.Init();
    staff.staffSpace = space;
    staff.lineMask = mask;
    staff.middleY = middle;
    return staff;
}

// The expected space is 6 times both percentages: 250% at a view of 180% gives 6 * 2.5 * 1.8 = 27,
// and 25% gives 1.5, which becomes 2. The font scales gStaffSize the same way, 16 to 72 in that
// first row. At the small end it does not follow the plain product: 12 at 25% would be 3, and 4 is
// expected.
TEST_F(Structure, AStaffSizesItselfForTheViewAndItsSizePercent)
{
    struct Case {
        UInt8 sizePercent;
        SInt16 view, staffSize;
        int space, font, thickness;
    } cases[] = {
        {100, 100, 16, 6, 16, 1}, {200, 100, 16, 12, 32, 1}, {100, 200, 20, 12, 40, 1}, {100, 50, 16, 3, 8, 1},
        {100, 25, 12, 2, 4, 1},   {250, 180, 16, 27, 72, 2}, {250, 200, 32, 30, 160, 3}, {100, 400, 16, 24, 64, 1},
    };
    for (const Case& c : cases) {
        // UpdateSize takes its font base from this global, so it has to be set before the call,
        // and each row sets its own.
        gStaffSize = c.staffSize;
        CStaff staff = MakeStaff(6, kFiveLineStaff, 0);
        // A stored size of 0 means 100 percent, so the rows written as 100 test that form instead
        // of a literal 100.
        staff.sizePercent = c.sizePercent == 100 ? 0 : c.sizePercent;
        staff.UpdateSize(c.view);
        EXPECT_EQ(staff.staffSpace, c.space) << int(c.sizePercent) << "% at " << c.view << "%";
        EXPECT_EQ(staff.fontSize, c.font) << int(c.sizePercent) << "% at " << c.view << "%";
        EXPECT_EQ(staff.lineThickness, c.thickness) << int(c.sizePercent) << "% at " << c.view << "%";
    }
    // The global outlives the test, so it goes back to 16 for those that follow. The loop uses
    // EXPECT and not ASSERT, so a failed row still reaches this line.
    gStaffSize = 16;
}

TEST_F(Structure, AStaffFrameCoversItsLines)
{
    struct Case {
        UInt16 mask;
        SInt16 highest, lowest, top, bottom;
    } cases[] = {
        {kFiveLineStaff, 10, 6, 88, 112}, {kSixLineStaff, 10, 5, 88, 118}, {kFourLineStaff, 9, 6, 94, 112},
        {0, 7, 7, 88, 112},               {0x0100, 8, 8, 88, 112},
    };
    for (const Case& c : cases) {
        CStaff staff = MakeStaff(6, c.mask, 0);
        EXPECT_EQ(staff.HighestLine(), c.highest) << std::hex << c.mask;
        EXPECT_EQ(staff.LowestLine(), c.lowest) << std::hex << c.mask;
        // The arguments are left edge, middle line and width, so the right edge is 40 + 500 = 540.
        // The middle of 100 replaces the 0 given to MakeStaff.
        staff.SetPosition(40, 100, 500);
        EXPECT_EQ(staff.frame.top, c.top) << std::hex << c.mask;
        EXPECT_EQ(staff.frame.bottom, c.bottom) << std::hex << c.mask;
        EXPECT_EQ(staff.frame.left, 40);
        EXPECT_EQ(staff.frame.right, 540);
    }
}

// Positions count half spaces upwards from the middle line, while y grows downwards: position 6 at
// a space of 6 is 200 - 18 = 182. With a space of 5 a step is 2.5 pixels, so position 1 is really
// at 197.5. The result is 198 with halfPixel at -1, and position -1 gives 202 with halfPixel at 1.
// Each conversion sets halfPixel anew, so it must be read before the next one.
TEST_F(Structure, StaffPositionsAndYsConvertBothWays)
{
    CStaff staff = MakeStaff(6, kFiveLineStaff, 200);
    EXPECT_EQ(staff.PositionToY(6), 182);
    EXPECT_EQ(gArtist->halfPixel, 0);
    CStaff odd = MakeStaff(5, kFiveLineStaff, 200);
    EXPECT_EQ(odd.PositionToY(1), 198);
    EXPECT_EQ(gArtist->halfPixel, -1);
    EXPECT_EQ(odd.PositionToY(-1), 202);
    EXPECT_EQ(gArtist->halfPixel, 1);
    for (UInt8 space : {5, 6, 9})
        for (SInt16 p = -14; p <= 14; ++p) {
            CStaff s = MakeStaff(space, kFiveLineStaff, 300);
            EXPECT_EQ(s.PositionAt(s.PositionToY(p)), p) << "space " << int(space) << " position " << p;
            // 99 is no plausible remainder, so the sum checked below fails if PositionAndOffset
            // does not write the offset.
            SInt16 offset = 99;
            // One pixel below a position usually lies between two of them. The split may settle on
            // a neighbouring position, but position and offset together must give back exactly
            // this y, or an item dragged and dropped in place would creep.
            const SInt16 y = static_cast<SInt16>(s.PositionToY(p) + 1);
            const SInt16 under = s.PositionAndOffset(y, &offset);
            EXPECT_LE(std::abs(under - p), 1);
            EXPECT_EQ(s.PositionToY(under) + s.QuarterToView(offset), y) << "space " << int(space);
        }
    EXPECT_EQ(staff.LayoutToY(48), 212);
    EXPECT_EQ(staff.YToLayout(212), 48);
    // YToLayout rounds so that the unit it returns does not pass the y, and the unit after it
    // reaches at least that y. Together the two checks hold the result to the last unit before the
    // distance.
    for (SInt16 d = 0; d < 30; ++d) {
        const SInt16 n = odd.YToLayout(static_cast<SInt16>(200 + d));
        EXPECT_LE(odd.QuarterToView(n), d) << "a unit that does not pass the y";
        EXPECT_GT(odd.QuarterToView(static_cast<SInt16>(n + 1)), d - 1);
    }
    // One step here comes to 4 layout units because a layout unit is a quarter of a view unit, the
    // same ratio by which 48 units made 12 pixels above.
    EXPECT_EQ(staff.StepY(0, 1), 4);
    EXPECT_EQ(staff.HalfScale(100), 100);
    // HalfScale applies half of the staff's reduction: at 60 percent, 100 becomes 80, midway
    // between 60 and 100. Before this line the size was the default and 100 stayed 100.
    staff.sizePercent = 60;
    EXPECT_EQ(staff.HalfScale(100), 80);
}

// Ledger lines lie on even positions from 6 or -6 outwards. Position 8 needs those at 6 and 8,
// position 7 just the one at 6, and -12 needs four, at -6, -8, -10 and -12. Inside the staff the
// count is 0 and the first line is still written, as 0, which the starting value of 99 shows.
TEST_F(Structure, LedgerLinesStartOutsideTheStaff)
{
    struct Case {
        SInt16 position, count, first;
    } cases[] = {{8, 2, 6}, {6, 1, 6}, {7, 1, 6}, {5, 0, 0}, {-5, 0, 0}, {-6, 1, -6}, {-7, 1, -6}, {-8, 2, -6}, {-12, 4, -6}};
    for (const Case& c : cases) {
        SInt16 first = 99;
        EXPECT_EQ(CStaff::LedgerLineCount(c.position, &first), c.count) << c.position;
        EXPECT_EQ(first, c.first) << c.position;
    }
}

// Writes a plan as one letter for each sign, in plan order, so that a case reads as text. In the
// key numbers used here 0 is C, 1 to 3 are that many flats, and 9 to 12 are sharps counted from 7,
// so 10 means three sharps.
std::string Signs(UInt8 now, UInt8 before, SInt16 cancel, SInt16 draw, bool naturalsFirst = false)
{
    KeySignatureSign signs[16];
    const SInt16 n = PlanKeySignature(now, before, cancel, draw, naturalsFirst, signs, 16);
    std::string out;
    for (SInt16 i = 0; i < n; ++i)
        out += signs[i].glyph == kNaturalGlyph ? 'n' : signs[i].glyph == kSharpGlyph ? '#' : 'b';
    return out;
}

// The third argument chooses the naturals: 0 for none, 1 for each sign of the previous key, 2 for
// those the new key no longer has. The fourth chooses what is drawn: 0 the naturals alone, 1 the
// new signs alone, 2 both. From three flats to one, mode 2 gives two naturals and mode 1 gives
// three.
TEST_F(Structure, KeySignaturesCancelWhatTheNewKeyDrops)
{
    EXPECT_EQ(Signs(10, 2, 2, 2), "nn###") << "three sharps after two flats";
    EXPECT_EQ(Signs(10, 2, 0, 2), "###") << "no cancellation asked";
    EXPECT_EQ(Signs(10, 2, 2, 1), "###") << "the new signs only";
    EXPECT_EQ(Signs(10, 2, 2, 0), "nn") << "the naturals only";
    EXPECT_EQ(Signs(2, 11, 2, 2), "nnnnbb") << "two flats after four sharps";
    EXPECT_EQ(Signs(1, 3, 2, 2), "nnb") << "fewer flats: the dropped ones";
    EXPECT_EQ(Signs(1, 3, 1, 2), "nnnb") << "cancel mode 1: every previous flat";
    EXPECT_EQ(Signs(9, 11, 2, 2), "nn##");
    EXPECT_EQ(Signs(12, 9, 2, 2), "#####") << "more sharps cancel nothing";
    EXPECT_EQ(Signs(0, 12, 2, 2), "nnnnn") << "C after five sharps";
    EXPECT_EQ(Signs(0, 12, 2, 1), "");

    // Offsets are in staff spaces, one for each sign, with half a space between naturals and
    // signature. By default the first sharp is at 0 and the last natural at -1 - 0.5 = -1.5. With
    // naturals first the origin moves to them: naturals at 0 and 1, the first sharp at 2 + 0.5 =
    // 2.5. The order counts from 0 within the new signs, so the third sharp has 2.
    KeySignatureSign signs[8];
    ASSERT_EQ(PlanKeySignature(10, 2, 2, 2, false, signs, 8), 5);
    EXPECT_LT(signs[1].x, 0) << "naturals stand left of the signature";
    EXPECT_EQ(signs[1].x, -1.5) << "half a space before the sharps";
    EXPECT_EQ(signs[2].x, 0);
    EXPECT_EQ(signs[4].order, 2);
    ASSERT_EQ(PlanKeySignature(10, 2, 2, 2, true, signs, 8), 5);
    EXPECT_EQ(signs[0].x, 0) << "naturals first";
    EXPECT_EQ(signs[2].x, 2.5);
}

// A Point holds the vertical value first. The staff runs from 50 to 450 at y 100, so the hits lie
// 6 pixels off an end in both directions, and 7 below is already a miss. The middle of the line
// does not react, which leaves clicks there to the music. A hidden staff is not hit even exactly
// on its end.
TEST_F(Structure, AStaffIsHitNearEitherEndOfItsMiddleLine)
{
    CStaff staff = MakeStaff(8, kFiveLineStaff, 100);
    staff.SetPosition(50, 100, 400);
    EXPECT_TRUE(staff.HitTest(Point{106, 44}));
    EXPECT_TRUE(staff.HitTest(Point{94, 456}));
    EXPECT_FALSE(staff.HitTest(Point{100, 250}));
    EXPECT_FALSE(staff.HitTest(Point{107, 50}));
    staff.lineFlags &= static_cast<UInt8>(~kStaffVisible);
    EXPECT_FALSE(staff.HitTest(Point{100, 50}));
}

// ---- Lines --------------------------------------------------------------------------------------------

TEST_F(Structure, TheFirstVisibleStaffSkipsHiddenOnes)
{
    auto score = NewScore(3, 4);
    CLine* line = score->GetLine(0);
    line->GetStaff(0)->lineFlags &= static_cast<UInt8>(~kStaffVisible);
    line->GetStaff(1)->lineFlags &= static_cast<UInt8>(~kStaffVisible);
    EXPECT_EQ(line->GetStaff(kFirstVisibleStaff), line->GetStaff(2));
    EXPECT_EQ(line->FirstVisibleStaff(), 2);
    EXPECT_EQ(line->CountVisibleStaves(), 2);
    // Once no staff is visible, both the first and the last visible staff fall back on staff 0, so
    // a caller asking for either still gets a staff.
    for (SInt16 s = 2; s < 4; ++s)
        line->GetStaff(s)->lineFlags &= static_cast<UInt8>(~kStaffVisible);
    EXPECT_EQ(line->GetStaff(kFirstVisibleStaff), line->GetStaff(0));
    EXPECT_EQ(line->GetStaff(kLastVisibleStaff), line->GetStaff(0));
    // Other indexes are clamped to the nearest staff, -3 to the first and 9 to the last of four. A
    // caller that needs to notice a wrong index has to check it beforehand.
    EXPECT_EQ(line->GetStaff(-3), line->GetStaff(0));
    EXPECT_EQ(line->GetStaff(9), line->GetStaff(3));
}

// A bracket is stored on its first staff, with the number of staves it reaches down as its span.
// The staves between carry a continuation mark in a slot of their own, and the last staff carries
// nothing. Each new bracket goes outside the ones already there: -20, then 28 more for a brace,
// then 20 more for -68.
TEST_F(Structure, BracketsNestLeftwardsAndShortenWithTheirStaves)
{
    auto score = NewScore(3, 4);
    CLine* line = score->GetLine(0);
    ASSERT_TRUE(line->SetBracket(3, 0, 3));
    EXPECT_EQ(line->GetStaff(0)->brackets[0].offset, -20);
    EXPECT_EQ(line->GetStaff(0)->brackets[0].span, 3);
    EXPECT_EQ(line->GetStaff(1)->brackets[0].kind, kContinuedBracket);
    EXPECT_EQ(line->GetStaff(2)->brackets[0].kind, kContinuedBracket);
    EXPECT_EQ(line->GetStaff(3)->brackets[0].kind, kNoBracket);
    ASSERT_TRUE(line->SetBracket(kBraceBracket, 0, 1));
    EXPECT_EQ(line->GetStaff(0)->brackets[1].offset, -48) << "28 further left for a brace";
    ASSERT_TRUE(line->SetBracket(3, 0, 1));
    EXPECT_EQ(line->GetStaff(0)->brackets[2].offset, -68);
    // A staff without brackets of its own takes the offset of the brackets over it.
    ASSERT_TRUE(line->SetBracket(4, 2, 3));
    // Slot 0 of staff 2 holds the continuation of the first bracket, so its own goes to slot 1. It
    // starts from that bracket's -20 and lands at -40, clear of the one passing over it.
    EXPECT_EQ(line->GetStaff(2)->brackets[1].offset, -40);
    // This takes the fourth and last slot of staff 0, at -68 - 20 = -88, which is where the name
    // margin of 88 comes from. The refused call after it must leave the slot as it was, with a
    // span of 2.
    ASSERT_TRUE(line->SetBracket(4, 0, 2));
    EXPECT_FALSE(line->SetBracket(4, 0, 2)) << "a fifth bracket on a staff is refused";
    EXPECT_EQ(line->GetStaff(0)->brackets[3].span, 2);
    EXPECT_EQ(line->nameCentre, 88) << "the name margin follows the farthest bracket";

    // Joining bar lines takes no bracket slot. It sets a flag on each staff joined to the one
    // below, so a range of 1 to 3 marks staves 1 and 2.
    ASSERT_TRUE(line->SetBracket(kJoinBarlines, 1, 3));
    EXPECT_TRUE(line->GetStaff(1)->lineFlags & kStaffJoinsNext);
    EXPECT_TRUE(line->GetStaff(2)->lineFlags & kStaffJoinsNext);
    EXPECT_FALSE(line->GetStaff(0)->lineFlags & kStaffJoinsNext);

    auto three = NewScore(3, 3);
    CLine* other = three->GetLine(0);
    ASSERT_TRUE(other->SetBracket(3, 0, 2));
    other->DeleteStaff(2);
    EXPECT_EQ(other->GetStaff(0)->brackets[0].span, 1) << "the bracket ends at the last staff";
}

TEST_F(Structure, TheHeaderMakesRoomForClefKeyAndMetre)
{
    auto score = NewScore(3, 2);
    CLine* line = score->GetLine(0);
    ASSERT_EQ(line->staffSpace, 6);
    // Header base 24 + space after a clef 84; metre 36 + 48, less 24 with no start bar line.
    line->ComputeHeaderWidths();
    // Header widths are summed in units of 24 to a staff space and then scaled by the line's
    // space. Clef and key take 108 units, 108 * 6 / 24 = 27 pixels, and the metre takes 15, so the
    // first bar starts 42 pixels from the left edge.
    EXPECT_EQ(line->clefKeyWidth, 108 * 6 / 24);
    EXPECT_EQ(line->timeSignatureWidth, 60 * 6 / 24);
    EXPECT_EQ(line->headerWidth, line->clefKeyWidth + line->timeSignatureWidth);
    EXPECT_EQ(line->firstBarX, line->frame.left + line->headerWidth);
    const SInt16 treble = line->clefKeyWidth;

    for (SInt16 s = 0; s < 2; ++s)
        line->GetStaff(s)->clef = 11;
    line->ComputeHeaderWidths();
    EXPECT_EQ(treble - line->clefKeyWidth, 36 * 6 / 24) << "percussion clefs take 36 units less";

    line->GetStaff(0)->key = 10;
    line->GetStaff(1)->key = 2;
    // The clefs go back to 0 first, so the percussion reduction does not mix with the key's width.
    // Staff 1 has two flats, but the header is shared and the widest key decides: 24 + 84 + 72 +
    // 36 = 216 units, or 54 pixels.
    line->GetStaff(0)->clef = line->GetStaff(1)->clef = 0;
    line->ComputeHeaderWidths();
    EXPECT_EQ(line->clefKeyWidth, (24 + 84 + 24 * 3 + 36) * 6 / 24) << "the widest key: three sharps";

    for (SInt16 s = 0; s < 2; ++s)
        line->GetStaff(s)->displayFlags = kStaffShowsClef;
    line->GetFirstBar()->barlines = 0x10;
    line->ComputeHeaderWidths();
    EXPECT_EQ(line->clefKeyWidth, (24 + 120) * 6 / 24) << "a lone clef";
    EXPECT_EQ(line->timeSignatureWidth, 0);
}

// Natural widths are shares of the line and not final sizes: bar 1 ends up twice as wide as bar 0,
// give or take a pixel of rounding. A hidden bar keeps a width of 1 and its place but takes no
// share, so four of the six bars count as shown.
TEST_F(Structure, BarsShareTheLineByTheirNaturalWidths)
{
    // The preferences are read while the score is built, so this has to come before NewScore for
    // the six bars to land on one line.
    prefs.barsPerLine = 6;
    auto score = NewScore(6, 1);
    CLine* line = score->GetLine(0);
    ASSERT_EQ(line->barCount, 6);
    // Bars 2 to 4 are one multi-bar rest: 2 holds it, 3 and 4 are hidden in it.
    score->GetBar(2)->multiRestCount = 3;
    score->GetBar(3)->barFlags |= kBarHiddenInRest;
    score->GetBar(4)->barFlags |= kBarHiddenInRest;
    score->GetBar(1)->naturalWidth = 1152;
    line->Layout();
    const SInt16 end = static_cast<SInt16>(line->frame.right);
    EXPECT_EQ(score->GetBar(0)->GetLeft(), line->firstBarX);
    EXPECT_NEAR(score->GetBar(1)->GetTotalWidth(), 2 * score->GetBar(0)->GetTotalWidth(), 1);
    EXPECT_EQ(score->GetBar(3)->GetTotalWidth(), 1);
    EXPECT_EQ(score->GetBar(4)->GetLeft(), score->GetBar(3)->GetLeft()) << "hidden bars do not advance";
    EXPECT_EQ(score->GetBar(5)->GetRight(), end) << "the last shown bar ends at the right edge";
    EXPECT_EQ(line->CountShownBars(), 4);

    // With bar 5 hidden as well, bar 2 becomes the last shown one and takes over the right edge.
    // Without that rule the line would end short of its margin.
    score->GetBar(5)->barFlags |= kBarHiddenInRest;
    line->JustifyBars();
    EXPECT_EQ(score->GetBar(2)->GetRight(), end);
    EXPECT_EQ(score->GetBar(5)->GetLeft(), end - 1) << "hidden bars at the end count back from the edge";

    // With no bar shown there is nothing to share the width among. JustifyBars then has to leave
    // the line alone, so the left edges are noted first and compared afterwards.
    std::vector<SInt16> lefts;
    for (SInt32 b = 0; b < 6; ++b) {
        score->GetBar(b)->barFlags |= kBarHiddenInRest;
        lefts.push_back(score->GetBar(b)->GetLeft());
    }
    line->JustifyBars();
    for (SInt32 b = 0; b < 6; ++b)
        EXPECT_EQ(score->GetBar(b)->GetLeft(), lefts[static_cast<size_t>(b)]) << "nothing is placed";
}

// A staff stays visible for a real item on it, here the clef change on staff 1. Staff 0 has none,
// but it is braced to staff 1 and stays with it, since half a piano system would be misleading.
// The line's frame then ends at the last staff still visible.
TEST_F(Structure, EmptyStavesHideButAGrandStaffStaysWhole)
{
    auto score = NewScore(6, 4);
    CLine* line = score->GetLine(0);
    line->GetStaff(0)->clef = 0;
    line->GetStaff(1)->clef = 1;
    ASSERT_TRUE(line->SetBracket(kBraceBracket, 0, 1));
    AddItem(score->GetBar(1), kClefType, 0, 1);
    AddItem(score->GetBar(0), kFirstDataType, 0, 3);
    line->HideEmptyStaves();
    EXPECT_TRUE(line->GetStaff(0)->IsVisible()) << "the upper staff of the grand staff";
    EXPECT_TRUE(line->GetStaff(1)->IsVisible());
    EXPECT_FALSE(line->GetStaff(2)->IsVisible());
    EXPECT_FALSE(line->GetStaff(3)->IsVisible()) << "data items do not count";
    EXPECT_EQ(line->frame.bottom, line->GetStaff(1)->frame.bottom);

    // The second line has no items at all. One staff is kept all the same, the first, so the line
    // still has something to draw and to click on.
    CLine* empty = score->GetLine(1);
    empty->HideEmptyStaves();
    EXPECT_EQ(empty->CountVisibleStaves(), 1);
    EXPECT_TRUE(empty->GetStaff(0)->IsVisible());
}

// Each staff's distance is measured from the visible staff above it. The first middle line is 12
// pixels below the top, two spaces of 6, and 216 units lower comes the next. Hiding staff 1
// removes its distance: staff 2 moves up to 216 below staff 0, and the height falls from 168 + 432
// + 96 = 696 to 480.
TEST_F(Structure, StavesStackByTheirDistancesAndTheNearestOneIsFound)
{
    auto score = NewScore(3, 3);
    CLine* line = score->GetLine(0);
    const CPage* page = line->GetPage();
    line->LayoutStaves();
    const SInt16 top = page->LayoutToViewY(line->topOffset);
    EXPECT_EQ(line->GetStaff(0)->middleY, top + 12);
    EXPECT_EQ(line->GetStaff(1)->middleY, top + 12 + page->QuarterToView(216));
    EXPECT_EQ(line->frame.top, top);
    EXPECT_EQ(line->frame.bottom, line->GetStaff(2)->frame.bottom);
    EXPECT_EQ(line->GetHeight(), 168 + 216 * 2 + 96);

    line->GetStaff(1)->lineFlags &= static_cast<UInt8>(~kStaffVisible);
    line->LayoutStaves();
    EXPECT_EQ(line->GetStaff(2)->middleY, top + 12 + page->QuarterToView(216));
    EXPECT_EQ(line->GetHeight(), 168 + 216 + 96);

    const CStaff* upper = line->GetStaff(0);
    const CStaff* lower = line->GetStaff(2);
    EXPECT_EQ(line->NearestStaff(Point{static_cast<SInt16>(upper->middleY + 1), 100}), upper);
    EXPECT_EQ(line->NearestStaff(Point{static_cast<SInt16>(upper->frame.top - 30), 100}), upper) << "above the line";
    EXPECT_EQ(line->NearestStaff(Point{static_cast<SInt16>(lower->frame.bottom + 5), 100}), lower);
}

// ---- Pages -------------------------------------------------------------------------------------------

TEST_F(Structure, PageTextsAlignAndAnchorOnThePrintableArea)
{
    // The printable area runs from 30 to 530 across and from 20 to 720 down. The box is the text
    // with 5 units of margin on each side, 90 by 30. Centred it starts at 30 + (500 - 90) / 2 =
    // 235, and on the right at 530 - 90 = 440. The top is 20 + 10 - 5 = 25, or 720 + 10 - 5 = 725
    // when anchor 2 measures from the bottom.
    auto score = NewScore(2, 1);
    CPage* page = score->GetPage(0);
    page->printable.Set(Rect{20, 30, 720, 530});
    struct Case {
        UInt8 alignment, anchor;
        SInt16 left, top;
    } cases[] = {{0x00, 0, 30, 25}, {0x3F, 0, 30, 25}, {0x40, 0, 235, 25}, {0x80, 0, 440, 25},
                 {0xC0, 1, 235, 25}, {0x80, 2, 440, 725}};
    for (const Case& c : cases) {
        // The record is put together byte by byte at its stored offsets, so the numbers below must
        // follow any change to the record's layout. Its length, 42, is written into it too.
        // Alignment sits in the top two bits, which is why 0x3F behaves like 0.
        std::vector<UInt8> record(42, 0);
        record[4] = 42;
        record[6] = kPageTextType;
        record[14] = c.anchor;
        record[15] = c.alignment;
        const SInt16 width = 320, height = 80, y = 40;  // layout units: 80, 20 and 10 view units
        std::memcpy(&record[16], &width, 2);
        std::memcpy(&record[18], &height, 2);
        std::memcpy(&record[34], &y, 2);
        Rect r;
        page->PageTextRect(*reinterpret_cast<const CScoreItem*>(record.data()), &r);
        EXPECT_EQ(r.left, c.left) << std::hex << int(c.alignment) << " anchor " << int(c.anchor);
        EXPECT_EQ(r.right - r.left, 90);
        EXPECT_EQ(r.top, c.top) << std::hex << int(c.alignment) << " anchor " << int(c.anchor);
        EXPECT_EQ(r.bottom - r.top, 30);
    }
}

// Spreading adds the same extra distance above each staff, provided the free room allows it. With
// 500 units left, the extra is (212 + 24 - 48) / 8 = 23, fraction dropped, so 216 becomes 239.
// With 300 left, 12 + 24 - 48 is negative and nothing moves. The first staff of a line keeps
// distance 0, and the line's top moves instead.
TEST_F(Structure, APageSpreadsItsStavesOnlyWhenThereIsRoom)
{
    prefs.linesPerPage = 2;
    auto score = NewScore(6, 4);
    CPage* page = score->GetPage(0);
    ASSERT_EQ(page->lineCount, 2);
    ASSERT_EQ(page->CountVisibleStaves(), 8);
    page->StackLines(false);
    auto distances = [&] {
        std::vector<SInt16> out;
        for (SInt16 j = 0; j < 2; ++j)
            for (SInt16 s = 0; s < 4; ++s)
                out.push_back(score->GetLine(j)->GetStaff(s)->distance);
        return out;
    };
    // Places the printable bottom so that the content ends `room` layout units above it.
    auto leave = [&](SInt16 room) {
        CLine* last = score->GetLine(1);
        const SInt16 bottom = page->ViewYToLayout(last->GetItemExtent(kLastVisibleStaff, nullptr));
        page->printable.bottom = page->LayoutToViewY(static_cast<SInt16>(bottom + room));
    };
    const std::vector<SInt16> stacked = distances();
    EXPECT_EQ(stacked, (std::vector<SInt16>{0, 216, 216, 216, 0, 216, 216, 216}));

    leave(300);
    page->SpreadStaves();
    EXPECT_EQ(distances(), stacked) << "F = 12";

    // Noted before the spreading moves it. The second line drops by the three widened gaps of the
    // first line, 69, plus its own 23 and the 24 between lines: 116 units.
    const SInt16 secondTop = score->GetLine(1)->topOffset;
    leave(500);
    page->SpreadStaves();
    EXPECT_EQ(distances(), (std::vector<SInt16>{0, 239, 239, 239, 0, 239, 239, 239})) << "d = (212 + 24 - 48) / 8";
    EXPECT_EQ(score->GetLine(1)->topOffset, secondTop + 3 * 23 + 23 + 24);

    // Bracket groups take the group gap above them and after their end.
    page->groupGap = 200;
    // Staff 1 begins a bracket group and gets the larger distance, while staff 2 lies inside it.
    // The 216 there also shows that StackLines starts afresh and drops the 23 units added by the
    // spreading.
    ASSERT_TRUE(score->GetLine(0)->SetBracket(3, 1, 2));
    page->StackLines(false);
    EXPECT_EQ(score->GetLine(0)->GetStaff(1)->distance, 296);
    EXPECT_EQ(score->GetLine(0)->GetStaff(2)->distance, 216);
    EXPECT_EQ(score->GetLine(0)->GetStaff(3)->distance, 216) << "the line's last staff";
}

TEST_F(Structure, PageCoordinatesSnapToLayoutUnits)
{
    auto score = NewScore(2, 1);
    CPage* page = score->GetPage(0);
    doc.scale = 150;
    // SnapToLayout gives the smallest layout unit whose pixel is at or past v: the unit itself
    // reaches v and the one before it does not. At 150 percent a unit is less than half a pixel,
    // so several units share one.
    for (SInt16 v = 0; v < 40; ++v) {
        const SInt16 b = page->SnapToLayout(v);
        EXPECT_GE(page->QuarterToView(b), v);
        EXPECT_LT(page->QuarterToView(static_cast<SInt16>(b - 1)), v);
    }
    // For the same reason adding one unit might not change the picture. A step has to go far
    // enough to land on another pixel.
    EXPECT_NE(page->QuarterToView(page->StepView(10, 1)), page->QuarterToView(10));
    doc.scale = 100;
    EXPECT_EQ(page->UsedHeight(), page->QuarterToView(static_cast<SInt16>(score->GetLine(page->lineCount - 1)->topOffset +
                                                                        score->GetLine(page->lineCount - 1)->GetHeight())));
    EXPECT_EQ(page->ContentBottom(), score->GetLine(page->lineCount - 1)->GetStaff(0)->frame.bottom + 24);
}

// ---- Notation tracks ---------------------------------------------------------------------------------------

TEST_F(Structure, TracksOfEachKindStartWithTheirDisplayFlags)
{
    MakeScoreModelObjects();
    CTrack track{};
    track.binding = static_cast<UInt32>(ItemClassId::Track);
    track.Init(kPercussionTrack, 11, kFiveLineStaff);
    EXPECT_EQ(track.clef, 11);
    EXPECT_EQ(track.displayFlags, 0x6E);
    EXPECT_TRUE(track.IsPercussion());
    EXPECT_EQ(track.GetVoiceLimit(), 8);
    EXPECT_EQ(track.DrumNote(0), 35) << "the built-in drum library lists no pitch";
    EXPECT_EQ(track.DrumNote(16), 0);
    track.Init(kTablatureTrack, kTablatureClef, kSixLineStaff);
    EXPECT_EQ(track.displayFlags & (kTrackLedgerLines | kTrackKeySignatures | kTrackFilledRests), 0);
    track.Init(kNormalTrack, 0, kFiveLineStaff);
    EXPECT_EQ(track.displayFlags, 0xFC);
    EXPECT_EQ(track.GetVoiceWord(-1), 0);
    EXPECT_EQ(track.voiceRecords[5], 255);
    // A limit of 0 stands for no limit of its own and reads back as all eight voices. A limit of 2
    // admits voices 0 and 1, since voices count from 0.
    track.SetVoiceLimit(0);
    EXPECT_EQ(track.GetVoiceLimit(), 8);
    track.SetVoiceLimit(2);
    // Both objects must exist before CheckVoice is called, as the refusal raises an alert whose
    // text is then compared with the recorded one.
    ProgramResources resources;
    AlertRecorder alerts;
    EXPECT_TRUE(track.CheckVoice(1));
    EXPECT_FALSE(track.CheckVoice(2));
    ASSERT_EQ(alerts.Alerts().size(), 1U);
    EXPECT_EQ(alerts.Alerts()[0].text4, "The current voice is beyond this Track's limit.");
    // Direction 0 means automatic. What is set under voice -1 shows when asking for voice -4, and
    // voice 3 gets its automatic stems back on its own.
    track.SetStemDirection(-1, 2);
    track.SetStemDirection(3, 0);
    EXPECT_FALSE(track.IsStemAutomatic(-4));
    EXPECT_TRUE(track.IsStemAutomatic(3));
    DisposeScoreModelObjects();
}

TEST_F(Structure, TrackNamesFallBackOnTheirNumberAndSplitIntoRows)
{
    ProgramResources resources;
    ASSERT_TRUE(resources.Open());
    auto score = NewScore(2, 3);
    char name[40];
    // The fallback name counts from 1, so track index 2 is "Track 3". Passing true asks for the
    // name as given, which is empty here.
    score->GetTrack(2)->GetName(name, false);
    EXPECT_STREQ(name, "Track 3");
    score->GetTrack(2)->GetName(name, true);
    EXPECT_STREQ(name, "");
    score->GetTrack(0)->SetName("A name of more than thirty-one characters");
    EXPECT_EQ(std::strlen(score->GetTrack(0)->name), 31U);

    const char* rows[8];
    SInt16 lengths[8];
    // A comma starts a new row. Each row comes back as a pointer and a length, so the strings are
    // made from both and not from the pointer alone.
    ASSERT_EQ(SplitNameRows("Violin,I", rows, lengths, 8), 2);
    EXPECT_EQ(std::string(rows[0], lengths[0]), "Violin");
    EXPECT_EQ(std::string(rows[1], lengths[1]), "I");

    // The name's rectangle is centred on the name margin and the staff's middle line.
    CTrack* track = score->GetTrack(0);
    track->SetName("Flute");
    track->nameFlags |= kTrackShowsName;
    CLine* line = score->GetLine(0);
    line->ComputeNameMargin();
    // The measuring artist makes each letter 6 pixels wide, so five letters take 30 pixels or 120
    // layout units. With the 18 added, half of 138 is 69, and the line is indented by twice that.
    EXPECT_EQ(line->nameCentre, (5 * 6 * 4 + 12 + 6) / 2);
    EXPECT_EQ(line->leftIndent, 2 * line->nameCentre);
    // NameBounds works from the current line, so the line has to be made current before the track
    // is asked for its rectangle.
    line->MakeCurrent();
    Rect box;
    track->NameBounds(&box, true);
    EXPECT_EQ(box.right - box.left, 32);
    EXPECT_EQ((box.top + box.bottom) / 2, line->GetStaff(0)->middleY + 4);
    SInt16 hit = -1;
    EXPECT_TRUE(line->HitTestTrackNames(Point{static_cast<SInt16>((box.top + box.bottom) / 2), static_cast<SInt16>(box.left + 1)}, &hit));
    EXPECT_EQ(hit, 0);
}

// A tablature track numbers its strings from the top, on positions 4, 2, 0 and so on down to -6.
// Its string byte holds the capo in the high four bits and the string count in the low four. With
// string 1 open at 40 and a capo of 2, fret 3 gives 40 + 3 + 2 * 2 = 47, and HeadForNote leads 47
// back to the head of that fret.
TEST_F(Structure, TablatureStringsFretsAndCapos)
{
    CTrack track{};
    track.binding = static_cast<UInt32>(ItemClassId::Track);
    track.Init(kTablatureTrack, kTablatureClef, kSixLineStaff);
    SInt16 positions[8];
    ASSERT_EQ(track.ListStrings(positions), 6);
    EXPECT_EQ(std::vector<SInt16>(positions, positions + 6), (std::vector<SInt16>{4, 2, 0, -2, -4, -6}));
    EXPECT_EQ(track.StringCount(), 6);
    track.strings = static_cast<UInt8>((2 << 4) | 6);
    track.openStrings[1] = 40;
    EXPECT_EQ(track.NoteForPosition(2, 3, 0), 47) << "the capo counts twice";
    EXPECT_EQ(track.HeadForNote(47, 1), 35);
    EXPECT_EQ(track.HeadForNote(40, 1), 0) << "below the capo";
    EXPECT_EQ(track.StringPitch(1), 42) << "the capo once";
    EXPECT_EQ(track.PositionForNote(1, 0, 0), 2);
    EXPECT_EQ(track.StringOfPosition(-6), 5);

    track.Init(kNormalTrack, 0, kFiveLineStaff);
    // The second argument is the clef: middle C lies one ledger line below the staff with clef 0
    // and one above it with clef 1, so 60 gives -6 and then 6.
    EXPECT_EQ(track.PositionForNote(60, 0, 0), -6);
    EXPECT_EQ(track.PositionForNote(71, 0, 0), 0);
    EXPECT_EQ(track.PositionForNote(60, 1, 0), 6);
    EXPECT_EQ(track.NoteForPosition(-6, 0, 0), 60);
}

// The map takes one slot for each distinct pitch, highest first, so the repeated 60 leaves three
// slots: 64, 60 and 38. ApplyDrumMap then looks up each head's pitch in the map to set its
// position, so the notes must be collected first.
TEST_F(Structure, ADrumMapComesFromTheNotesOfTheTrack)
{
    MakeScoreModelObjects();
    auto score = NewScore(2, 1);
    CTrack* track = score->GetTrack(0);
    track->SetKind(kPercussionTrack);
    for (SInt16 pitch : {60, 38, 64, 60}) {
        CBarItem* note = AddItem(score->GetBar(1), kNoteType, 0, 0);
        // The bytes are those of a note with one head: the head count at 21 and the head itself
        // from 22, with its pitch at 7 and its accidental in the upper six bits of byte 3. They
        // are written before the next AddItem, which may move the bar's records.
        auto* bytes = reinterpret_cast<UInt8*>(note);
        bytes[21] = 1;
        bytes[22 + 7] = static_cast<UInt8>(pitch);
        bytes[22 + 3] = 0xE4;
    }
    track->CollectDrumNotes(*score);
    EXPECT_EQ(track->DrumNote(0), 64) << "highest first";
    EXPECT_EQ(track->DrumNote(1), 60);
    EXPECT_EQ(track->DrumNote(2), 38);
    EXPECT_EQ(track->DrumPosition(0), -4) << "the library's step";
    EXPECT_EQ(track->DrumPosition(1), -6);
    EXPECT_EQ(track->FindDrumNote(38), 2);
    EXPECT_EQ(track->FindDrumPosition(-6), 1);
    track->ApplyDrumMap(*score);
    for (CBarItem* item = score->GetBar(1)->Items(); item->type != kItemEnd; item = static_cast<CBarItem*>(item->Next())) {
        const auto* bytes = reinterpret_cast<const UInt8*>(item);
        EXPECT_EQ(static_cast<SInt8>(bytes[22 + 5]), track->DrumPosition(track->FindDrumNote(bytes[22 + 7])));
        EXPECT_EQ(bytes[22 + 3] & 0xFC, 0) << "the accidental goes";
    }
    DisposeScoreModelObjects();
}

// ---- Stored and read back ---------------------------------------------------------------------------------

TEST_F(Structure, StavesLinesAndPagesOfALaidOutScoreStoreAndReadBackEqual)
{
    // The score is first given states that differ from a fresh one: a reduced staff, brackets,
    // joined bar lines, hidden staves and spread distances. A field that storage left out would
    // otherwise read back as its default and go unnoticed.
    prefs.linesPerPage = 2;
    auto score = NewScore(9, 3);
    score->GetTrack(0)->SetName("Oboe,II");
    score->GetTrack(0)->nameFlags |= kTrackShowsName;
    for (SInt32 j = 0; j < score->lines.GetCount(); ++j) {
        CLine* line = score->GetLine(j);
        ASSERT_TRUE(line->SetBracket(kBraceBracket, 0, 1));
        ASSERT_TRUE(line->SetBracket(kJoinBarlines, 0, 2));
        line->GetStaff(2)->sizePercent = 75;
        line->SetStaffSizes(100);
    }
    // This clef belongs to the second line and keeps staff 2 visible there. Without it the line
    // would be empty, its first staff would be the one kept, and the check below that staff 0 came
    // back hidden would fail.
    AddItem(score->GetBar(4), kClefType, 0, 2);
    score->GetLine(1)->HideEmptyStaves();
    for (SInt32 k = 0; k < score->pages.GetCount(); ++k) {
        score->GetPage(k)->StackLines(false);
        score->GetPage(k)->SpreadStaves();
    }
    StoredScore stored;
    ASSERT_EQ(WriteStoredScore(*score, &stored), noErr);
    std::unique_ptr<CScore> back;
    ASSERT_EQ(ReadStoredScore(&doc, stored, &back), noErr);
    ASSERT_NE(back, nullptr);
    ExpectSameScore(*score, *back);
    EXPECT_FALSE(back->GetLine(1)->GetStaff(0)->IsVisible());
    EXPECT_EQ(back->GetLine(0)->GetStaff(0)->brackets[1].kind, kNoBracket);
    EXPECT_EQ(back->GetLine(0)->GetStaff(0)->brackets[0].kind, kBraceBracket);
    // Writing the score that was read back must give the same bytes. This also covers differences
    // that a comparison of records could overlook.
    StoredScore again;
    ASSERT_EQ(WriteStoredScore(*back, &again), noErr);
    EXPECT_EQ(again.score, stored.score);
    EXPECT_EQ(again.tracks, stored.tracks);
}

}  // namespace
