// The score container and its arrays: building, the structural edits, the renumbering of the
// hierarchy, bar numbers, multi-bar rests and the linking of repeats and jumps.

#include "notation/framework/ByteStream.h"
#include "notation/framework/FrameworkFailure.h"
#include "notation/score/ItemArray.h"
#include "platform/toolbox/ToolboxTesting.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "tests/score/score_test_util.h"

#include <cstring>

namespace {

using ScoreContainer = ScoreTest;
using ScoreArrays = ScoreTest;

// The hierarchy invariants: pages, lines and bars tile in order with their back links.
void ExpectWholeHierarchy(const CScore& score)
{
    // Both counters run through the whole score without being reset, so a gap or overlap between
    // neighbours shows as a wrong firstLine or firstBar at the next page or line.
    SInt32 line = 0, bar = 0;
    for (SInt32 k = 0; k < score.pages.GetCount(); ++k) {
        CPage* page = score.GetPage(k);
        EXPECT_EQ(page->index, k);
        EXPECT_EQ(page->IsLastElement(), k == score.pages.GetCount() - 1);
        EXPECT_EQ(page->GetScore(), &score);
        EXPECT_EQ(page->firstLine, line);
        for (SInt32 n = 0; n < page->lineCount; ++n, ++line) {
            CLine* l = score.GetLine(line);
            EXPECT_EQ(l->GetPage(), page) << "line " << line;
            EXPECT_EQ(l->firstBar, bar) << "line " << line;
            // Each line holds one staff per track, so inserting or deleting a track has to change
            // the staff arrays of the lines as well as the track array.
            EXPECT_EQ(l->GetStaffArray()->GetCount(), score.tracks.GetCount());
            for (SInt32 m = 0; m < l->barCount; ++m, ++bar)
                EXPECT_EQ(score.GetBar(bar)->GetLine(), l) << "bar " << bar;
        }
    }
    // The loops reach only what a page or line claims by its count; comparing the totals catches
    // records left over at the end that belong to none.
    EXPECT_EQ(line, score.lines.GetCount());
    EXPECT_EQ(bar, score.bars.GetCount());
    EXPECT_EQ(score.pageCount, score.pages.GetCount());
    EXPECT_EQ(score.lineCount, score.lines.GetCount());
    EXPECT_EQ(score.barCount, score.bars.GetCount());
    EXPECT_EQ(score.trackCount, score.tracks.GetCount());
}

TEST_F(ScoreContainer, LinesPerPageFollowThePreferenceAndTheTrackCount)
{
    prefs.barsPerLine = 4;
    prefs.linesPerPage = 8;
    struct Row {
        SInt16 tracks, bars, perPage;
    };
    // The expected counts go with 12 staves to a page: 2 tracks give 6 lines, 3 give 4 and 12 give
    // 1. With 13 tracks a page still gets one line, and with a single track the preference of 8 is
    // the limit.
    for (const Row& r : {Row{2, 48, 6}, Row{3, 48, 4}, Row{12, 16, 1}, Row{13, 16, 1}, Row{1, 48, 8}}) {
        auto score = NewScore(r.bars, r.tracks);
        EXPECT_EQ(score->lines.GetCount(), r.bars / 4) << r.tracks << " tracks";
        EXPECT_EQ(score->GetPage(0)->lineCount, r.perPage) << r.tracks << " tracks";
        // Rounded up so that a part-filled page counts: 48 bars make 12 lines, and at 8 to a page
        // (12 + 7) / 8 gives 2 pages.
        EXPECT_EQ(score->pages.GetCount(), (r.bars / 4 + r.perPage - 1) / r.perPage) << r.tracks << " tracks";
        ExpectWholeHierarchy(*score);
    }
    auto score = NewScore(10, 2);
    EXPECT_EQ(score->GetLine(2)->barCount, 2) << "the last line holds what is left";
    EXPECT_EQ(score->GetTrack(1)->clef, 1) << "the lower of two tracks reads the bass clef";
    EXPECT_EQ(score->scoreFlags, kScoreFramesPages | kScoreFlag08);
    EXPECT_EQ(score->barNumberStyle[1], prefs.textStyles[kBarNumberStyleIndex].size);
    EXPECT_FALSE(score->Build(0, 1));
}

TEST_F(ScoreContainer, DeletingTheOnlyBarLineOrTrackChangesNothing)
{
    auto score = NewScore(1, 1);
    // The ScoreRecord base is compared byte for byte, so a change to any of its fields shows
    // without naming it.
    const std::vector<UInt8> before = BytesOf(static_cast<ScoreRecord*>(score.get()), sizeof(ScoreRecord));
    score->DeleteBar(0);
    score->DeleteLine(0);
    EXPECT_FALSE(score->DeleteTrack(0));
    EXPECT_EQ(BytesOf(static_cast<ScoreRecord*>(score.get()), sizeof(ScoreRecord)), before);
    EXPECT_EQ(score->bars.GetCount(), 1);
    EXPECT_EQ(score->lines.GetCount(), 1);
    EXPECT_EQ(score->tracks.GetCount(), 1);
    ExpectWholeHierarchy(*score);
}

TEST_F(ScoreContainer, DeletingTheLastBarOfALineTakesTheLineAndItsPage)
{
    prefs.linesPerPage = 1;
    auto score = NewScore(4, 1);  // lines of 3 and 1 bars, one on each page
    ASSERT_EQ(score->pages.GetCount(), 2);
    // The current page is the one about to go. Once bar 3 is deleted only page 0 is left, so
    // currentPage has to move back or it would index a page that no longer exists.
    doc.currentPage = 1;
    score->DeleteBar(3);
    EXPECT_EQ(score->lines.GetCount(), 1);
    EXPECT_EQ(score->pages.GetCount(), 1);
    EXPECT_EQ(doc.currentPage, 0);
    ExpectWholeHierarchy(*score);
}

TEST_F(ScoreContainer, AddingABarOpensALineOnTheSamePageOrANewOne)
{
    prefs.barsPerLine = 2;
    prefs.linesPerPage = 3;
    auto score = NewScore(2, 1);
    ASSERT_EQ(score->lines.GetCount(), 1);
    ASSERT_NE(score->AddBar(2), nullptr);
    EXPECT_EQ(score->lines.GetCount(), 2);
    EXPECT_EQ(score->pages.GetCount(), 1) << "the new line fits under the first";
    ASSERT_NE(score->AddBar(3), nullptr);
    EXPECT_EQ(score->lines.GetCount(), 2) << "the last line had room";
    ExpectWholeHierarchy(*score);

    // A page too short for another line: the new line goes on a new page.
    CPage* page = score->GetPage(0);
    // One unit of height is left below the used part. The preference would still allow a third
    // line on this page, so it is the height alone that has to send the line to page 1.
    page->printable.bottom = static_cast<SInt16>(page->printable.top + page->UsedHeight() + 1);
    ASSERT_NE(score->AddBar(4), nullptr);
    EXPECT_EQ(score->lines.GetCount(), 3);
    EXPECT_EQ(score->pages.GetCount(), 2);
    EXPECT_EQ(score->GetLine(2)->GetPage(), score->GetPage(1));
    ExpectWholeHierarchy(*score);

    // A bar inserted before others copies its neighbour's metre.
    score->GetBar(0)->numerator = 3;
    score->GetBar(0)->metreLength = 1440;
    ASSERT_NE(score->AddBar(1), nullptr);
    EXPECT_EQ(score->GetBar(1)->numerator, 3);
    EXPECT_EQ(score->GetBar(1)->metreLength, 1440);
    EXPECT_EQ(score->GetBar(1)->barFlags & kBarPickup, 0);
}

TEST_F(ScoreContainer, AnAddedBarThatFindsNoMemoryLeavesTheScoreAsItWas)
{
    prefs.barsPerLine = 2;
    // Pages that hold one line each: every new line needs a new page too.
    doc.printableRect.bottom = 120;
    auto score = NewScore(2, 1);
    SInt32 failed = 0;
    // The free memory rises from 0 to 3900 in steps of 100, so that it runs out at different
    // stages of the same edit. The steps share one score, which grows by a bar at each success.
    for (SInt32 free = 0; free < 4000; free += 100) {
        const SInt32 bars = score->bars.GetCount(), lines = score->lines.GetCount(), pages = score->pages.GetCount();
        ToolboxTestSetFreeMemory(free);
        CBar* added = score->AddBar(static_cast<SInt16>(bars));
        // The limit is lifted straight after the call, before the checks run.
        ToolboxTestSetFreeMemory(-1);
        if (!added) {
            ++failed;
            EXPECT_EQ(score->bars.GetCount(), bars) << free;
            EXPECT_EQ(score->lines.GetCount(), lines) << free;
            EXPECT_EQ(score->pages.GetCount(), pages) << free;
        }
        ExpectWholeHierarchy(*score);
    }
    // These two guard the sweep itself: without at least one failure and one success it would say
    // nothing about one of the outcomes.
    EXPECT_GT(failed, 0);
    EXPECT_GT(score->bars.GetCount(), 2);
}

TEST_F(ScoreContainer, BarNumbersAndMultiRests)
{
    auto score = NewScore(16, 1);
    EXPECT_EQ(score->GetBar(0)->displayNumber, 0);
    EXPECT_EQ(score->GetBar(1)->displayNumber, 1);
    // Display numbers count from 0. A pickup in bar 0 takes -1 and shifts the bars after it down
    // by one, so bar 1 goes from 1 to 0.
    score->GetBar(0)->barFlags |= kBarPickup;
    score->GetBar(10)->multiRestCount = 4;
    score->RenumberHierarchy();
    EXPECT_EQ(score->GetBar(0)->displayNumber, -1);
    EXPECT_EQ(score->GetBar(1)->displayNumber, 0);
    // A rest of 4 at bar 10 spans bars 10 to 13. Bar 10 itself stays visible, 11 to 13 are hidden,
    // and 9, 14 and 15 check the edges.
    for (SInt16 b = 9; b <= 15; ++b)
        EXPECT_EQ((score->GetBar(b)->barFlags & kBarHiddenInRest) != 0, b >= 11 && b <= 13) << "bar " << b;

    // Bars take their number record from the last bar before them that has one.
    UInt8 number[42] = {};
    reinterpret_cast<CScoreItem*>(number)->length = 42;
    reinterpret_cast<CScoreItem*>(number)->type = kBarNumberType;
    score->GetBar(4)->SetBarNumberItem(reinterpret_cast<CScoreItem*>(number));
    score->RenumberHierarchy();
    // With true the bar also answers with a record taken over from an earlier bar, with false only
    // with its own. Bar 3 lies before bar 4 and so finds nothing.
    EXPECT_EQ(score->GetBar(3)->GetBarNumberItem(true), nullptr);
    EXPECT_EQ(score->GetBar(9)->GetBarNumberItem(true), score->GetBar(4)->GetBarNumberItem(false));
    EXPECT_EQ(score->GetBar(9)->GetBarNumberItem(false), nullptr);
}

// Builds a jumper in a zeroed local buffer and returns what AddJumper gives back. The 74 bytes are
// the length of a text jumper; a shorter kind, such as the 18-byte repeat end, uses just the
// front. The length is looked up by type and kind together, because jumpers of different kinds
// differ in size.
CJumper* AddJumperOfKind(CBar* bar, UInt8 kind)
{
    UInt8 record[74] = {};
    auto* jumper = reinterpret_cast<CJumper*>(record);
    jumper->type = kJumperType;
    jumper->kind = kind;
    jumper->length = NeededLengthOfType(kJumperType, kind);
    jumper->barCount = 1;
    return bar->AddJumper(jumper);
}

TEST_F(ScoreContainer, JumpsAndRepeatsFindTheirTargets)
{
    auto score = NewScore(12, 1);
    AddJumperOfKind(score->GetBar(1), 3);  // dal segno without a segno
    AddJumperOfKind(score->GetBar(2), kRepeatEndJumper);  // no repeat start before it
    AddJumperOfKind(score->GetBar(3), 0);  // segno
    score->GetBar(4)->barlines = 0x20;     // repeat start
    AddJumperOfKind(score->GetBar(6), kRepeatEndJumper);
    AddJumperOfKind(score->GetBar(7), 4);  // back to the segno
    AddJumperOfKind(score->GetBar(8), 2);  // to coda
    AddJumperOfKind(score->GetBar(10), 1); // the coda
    AddJumperOfKind(score->GetBar(11), 5); // da capo
    score->LinkJumpers();
    struct Row {
        SInt16 bar, target;
    };
    // Bar 1 keeps -1 although a segno follows in bar 3, so a dal segno looks only behind itself,
    // while the to-coda in bar 8 looks ahead to bar 10. A repeat end without a start goes to bar
    // 0. The segno and the coda are marks and have no target.
    for (const Row& r : {Row{1, -1}, Row{2, 0}, Row{3, -1}, Row{6, 4}, Row{7, 3}, Row{8, 10}, Row{10, -1}, Row{11, 0}})
        EXPECT_EQ(score->GetBar(r.bar)->GetJumper(0)->target, r.target) << "bar " << r.bar;

    // Far more repeat starts than the stack holds: the ends still find starts, none is invented.
    auto many = NewScore(200, 1);
    for (SInt16 b = 0; b < 100; ++b)
        many->GetBar(b)->barlines = 0x20;
    for (SInt16 b = 100; b < 200; ++b)
        AddJumperOfKind(many->GetBar(b), kRepeatEndJumper);
    many->LinkJumpers();
    // Bars 0 to 99 open repeats, and the starts in bars 0 to 63 are kept. The first end takes the
    // innermost of these, bar 63; the other ends are held to the range 0 to 99, not to exact bars.
    for (SInt16 b = 100; b < 200; ++b) {
        const SInt16 target = many->GetBar(b)->GetJumper(0)->target;
        EXPECT_TRUE(target >= 0 && target < 100) << b;
    }
    EXPECT_EQ(many->GetBar(100)->GetJumper(0)->target, 63) << "the 65th start and later were dropped";
}

TEST_F(ScoreContainer, EndingsMarkTheBarsTheyCover)
{
    auto score = NewScore(8, 1);
    CJumper* ending = AddJumperOfKind(score->GetBar(2), kFirstEndingKind);
    // The count is changed through the returned pointer, so this has to lead to the jumper stored
    // in the bar, not to the helper's buffer.
    ending->barCount = 3;
    score->RenumberHierarchy();
    // Three bars from bar 2 are 2, 3 and 4. The continuation bars 3 and 4 point back to bar 2; the
    // bar that holds the ending keeps -1 like the uncovered ones.
    for (SInt16 b = 0; b < 8; ++b)
        EXPECT_EQ(score->GetBar(b)->endingBar, b == 3 || b == 4 ? 2 : -1) << "bar " << b;
}

TEST_F(ScoreContainer, PagesAndLinesInsertedKeepTheHierarchy)
{
    prefs.barsPerLine = 2;
    prefs.linesPerPage = 2;
    auto score = NewScore(8, 2);
    ASSERT_EQ(score->pages.GetCount(), 2);
    UInt8 text[42] = {};
    reinterpret_cast<CScoreItem*>(text)->length = 42;
    reinterpret_cast<CScoreItem*>(text)->type = kPageTextType;
    const SInt16 fromPage = 1;
    std::memcpy(text + 36, &fromPage, 2);
    ASSERT_NE(score->AddPageText(reinterpret_cast<CScoreItem*>(text)), nullptr);
    ASSERT_TRUE(score->InsertPageLike(1, true));
    // The new page takes the shape of the one it is modelled on: two lines of two bars, which
    // brings 8 bars to 12. It lands at index 1, so the old page 1 becomes page 2 and the page
    // number in the text has to follow.
    EXPECT_EQ(score->pages.GetCount(), 3);
    EXPECT_EQ(score->bars.GetCount(), 12);
    EXPECT_EQ(score->GetPage(1)->lineCount, 2);
    SInt16 shownFrom;
    std::memcpy(&shownFrom, reinterpret_cast<UInt8*>(score->GetPageText(0)) + 36, 2);
    EXPECT_EQ(shownFrom, 2) << "the text stays with its page";
    ExpectWholeHierarchy(*score);

    ASSERT_TRUE(score->InsertTrack(1, 0));
    EXPECT_EQ(score->tracks.GetCount(), 3);
    ExpectWholeHierarchy(*score);
    ASSERT_TRUE(score->DeleteTrack(0));
    ExpectWholeHierarchy(*score);
    // A line is deleted once its bars went to another.
    score->GetLine(1)->barCount = static_cast<SInt16>(score->GetLine(1)->barCount + score->GetLine(0)->barCount);
    score->GetLine(0)->barCount = 0;
    score->DeleteLine(0);
    EXPECT_EQ(score->lines.GetCount(), 5);
    EXPECT_EQ(score->GetLine(0)->barCount, 4);
    ExpectWholeHierarchy(*score);
}

// ---- The arrays ----------------------------------------------------------------------------------------------

TEST_F(ScoreArrays, RecordsAreNumberedAndOnlyTheLastIsFlagged)
{
    CTrackArray tracks;
    ASSERT_TRUE(tracks.SetCount(2));
    std::strcpy(static_cast<CTrack*>(tracks.RecordAt(1))->name, "B");
    // Growing from 2 to 4 moves the end: record 1 was the last and has to lose its flag, while its
    // name has to survive.
    ASSERT_TRUE(tracks.SetCount(4));
    for (SInt32 i = 0; i < 4; ++i) {
        CArrayItem* record = tracks.RecordAt(i);
        EXPECT_EQ(record->index, i);
        EXPECT_EQ(record->IsLastElement(), i == 3);
        EXPECT_EQ(record->length, 308);
        EXPECT_EQ(record->type, kTrackType);
    }
    const std::vector<UInt8> fresh = BytesOf(tracks.RecordAt(2), 308);
    // The header ends after the array flags at offset 10, two bytes wide, so 308 - 12 leaves 296
    // bytes to be zero.
    EXPECT_EQ(std::vector<UInt8>(fresh.begin() + 12, fresh.end()), std::vector<UInt8>(296, 0)) << "zeroed past the header";
    EXPECT_STREQ(reinterpret_cast<CTrack*>(tracks.RecordAt(1))->name, "B");

    tracks.DeleteAt(3);
    EXPECT_TRUE(tracks.RecordAt(2)->IsLastElement());
    tracks.DeleteAt(7);
    EXPECT_EQ(tracks.GetCount(), 3);
    // An array by itself may shrink to nothing; the rule that one bar, line and track must remain
    // is kept by the score.
    CPageArray one;
    ASSERT_TRUE(one.SetCount(1));
    one.DeleteAt(0);
    EXPECT_EQ(one.GetCount(), 0);
}

TEST_F(ScoreArrays, ACopiedLineArrayHasStaffArraysOfItsOwn)
{
    auto score = NewScore(6, 3);
    CLineArray copy;
    ASSERT_TRUE(score->lines.CopyInto(copy));
    ASSERT_EQ(copy.GetCount(), 2);
    auto* copied = static_cast<CLine*>(copy.ElementAt(0));
    EXPECT_NE(copied->GetStaffArray(), score->GetLine(0)->GetStaffArray());
    // Deleting from the copy is the probe: with a shared staff array the score's line would lose a
    // staff too.
    ASSERT_TRUE(copied->DeleteStaff(1));
    EXPECT_EQ(copied->GetStaffArray()->GetCount(), 2);
    EXPECT_EQ(score->GetLine(0)->GetStaffArray()->GetCount(), 3);
    // Copying again over the copy disposes what the copy held.
    ASSERT_TRUE(score->lines.CopyInto(copy));
    EXPECT_EQ(static_cast<CLine*>(copy.ElementAt(0))->GetStaffArray()->GetCount(), 3);
}

TEST_F(ScoreArrays, AFontIsEnteredOnceAndMapsToItself)
{
    CFontArray fonts;
    const SInt16 font = DefaultScoreFont();
    const SInt16 first = fonts.MapFont(font);
    const SInt16 second = fonts.MapFont(font);
    EXPECT_EQ(fonts.GetCount(), 1);
    EXPECT_EQ(first, second);
    EXPECT_EQ(fonts.EntryAt(0)->number, font);
    // An entry stored under another number maps by its name to the font's number now.
    FontEntry stored{};
    stored.number = 99;
    // A Pascal string, whose first byte is the length 6. The hex escape ends at G, which is no hex
    // digit; a name beginning with A to F would be drawn into the escape.
    const char name[] = "\x06Geneva";
    std::memcpy(stored.name, name, sizeof name);
    ASSERT_NE(fonts.Append(&stored), nullptr);
    EXPECT_EQ(fonts.MapFont(99), geneva);
    EXPECT_EQ(fonts.GetCount(), 2);
    // Numbers that name no font share the default font's one entry.
    CFontArray fallbacks;
    EXPECT_EQ(fallbacks.MapFont(256), DefaultScoreFont());
    EXPECT_EQ(fallbacks.MapFont(-7), DefaultScoreFont());
    EXPECT_EQ(fallbacks.MapFont(DefaultScoreFont()), DefaultScoreFont());
    EXPECT_EQ(fallbacks.GetCount(), 1);
}

TEST_F(ScoreArrays, StreamFormOfALineArrayCarriesItsStaves)
{
    auto score = NewScore(6, 2);
    // The mark sits in the last staff of the last line, so it comes back only if the staves before
    // it were written and read in step.
    score->GetLine(1)->GetStaff(1)->key = 3;
    MemoryStream out;
    score->lines.Write(out, score->lines.GetTag());
    CLineArray back;
    MemoryStream in(out.Bytes().data(), out.Bytes().size());
    EXPECT_EQ(back.Read(in), FourCharCode("LINE"));
    ASSERT_EQ(back.GetCount(), 2);
    auto* line = static_cast<CLine*>(back.ElementAt(1));
    ASSERT_NE(line->GetStaffArray(), nullptr);
    EXPECT_EQ(line->GetStaffArray()->GetCount(), 2);
    EXPECT_EQ(line->GetStaff(1)->key, 3);
    EXPECT_EQ(line->ClassId(), ItemClassId::Line);
    EXPECT_EQ(line->index, 1);
    // Cut anywhere, the stream is refused and nothing is kept.
    for (size_t n = 0; n < out.Bytes().size(); n += 7) {
        CLineArray cut;
        MemoryStream part(out.Bytes().data(), n);
        EXPECT_THROW(cut.Read(part), FrameworkFailure) << n;
    }
}

}  // namespace
