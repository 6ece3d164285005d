// Beams: which notes the grouping joins by the metre, the lines and stubs of each beam, where the
// beam lies (its stem side and slope), and what it draws: its lines through the artist's beam
// call and one stem from every head to the line.

#include "notation/framework/CArtist.h"
#include "notation/score/Bar.h"
#include "notation/score/Beams.h"
#include "notation/score/HeadItems.h"
#include "notation/score/Line.h"
#include "notation/score/Notator.h"
#include "notation/score/Staff.h"
#include "notation/score/score_services.h"
#include "tests/score/notation_fixture.h"
#include "tests/score/score_test_util.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

class Beams : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        MakeScoreModelObjects();
    }
    void TearDown() override
    {
        DisposeScoreModelObjects();
        ScoreTest::TearDown();
    }

    // Notates the notes (start, duration and pitch) in one bar of the metre.
    std::unique_ptr<CScore> Notated(int numerator, int denominator, const std::vector<std::vector<int>>& notes, SInt16 bars = 1)
    {
        NotationPhrase phrase;
        phrase.numerator = numerator;
        phrase.denominator = denominator;
        phrase.gridCode = 6;  // 32nds
        for (const auto& n : notes) {
            SequencerNoteRecord r{};
            r.start = n[0];
            r.duration = n[1];
            r.pitch = static_cast<UInt8>(n[2]);
            r.velocity = 90;
            phrase.notes.push_back(r);
        }
        auto score = NewScore(bars, 1);
        SetUpPhraseScore(*score, phrase);
        EXPECT_EQ(NotateSequencerTrack(*score, 0, phrase.notes.data(), static_cast<SInt32>(phrase.notes.size()), 0),
                  kNotatorDone);
        return score;
    }

    static std::vector<CBeam*> BeamsOf(CBar& bar)
    {
        std::vector<CBeam*> beams;
        for (CBarItem* item = bar.Items(); item && item->type != kItemEnd; item = item->NextInBar())
            if (item->IsBeam() && !item->IsDeleted())
                beams.push_back(static_cast<CBeam*>(item));
        return beams;
    }
    static std::vector<CRawNote*> NotesOf(CBar& bar)
    {
        std::vector<CRawNote*> notes;
        for (CBarItem* item = bar.Items(); item && item->type != kItemEnd; item = item->NextInBar())
            if (item->IsNote() && !item->IsDeleted())
                notes.push_back(static_cast<CRawNote*>(item));
        return notes;
    }

    // Each beam as "members(segments)": a segment is "L<level>:<first>-<last>" by the index of
    // the bar's notes it runs from and to, a stub "L<level>:<note><" or ">" by where it points.
    static std::string Describe(CBar& bar)
    {
        std::vector<CRawNote*> notes = NotesOf(bar);
        const auto noteAt = [&](SInt16 position) {
            for (size_t i = 0; i < notes.size(); ++i)
                if (notes[i]->position == position)
                    return static_cast<int>(i);
            return -1;
        };
        MakeBarCurrent(&bar);
        std::string out;
        for (CBeam* beam : BeamsOf(bar)) {
            int members = 0;
            for (CRawNote* n : notes)
                members += beam->Contains(*n, bar.index, bar.index) ? 1 : 0;
            out += (out.empty() ? "" : " ") + std::to_string(members) + "(";
            for (SInt16 s = 0; s < beam->SegmentCount(); ++s) {
                const BeamSegment& seg = beam->Segment(s);
                out += (s ? " L" : "L") + std::to_string(seg.Level()) + ":";
                if (seg.flags & kSegmentStub)
                    out += std::to_string(noteAt(seg.startPosition)) + ((seg.flags & kSegmentStubLeft) ? "<" : ">");
                else
                    out += std::to_string(noteAt(seg.startPosition)) + "-" + std::to_string(noteAt(seg.endPosition));
            }
            out += ")";
        }
        return out;
    }
};

}  // namespace

TEST_F(Beams, NotesAreGroupedByTheMetreIntoBeamsWithTheirLinesAndStubs)
{
    struct Case {
        const char* name;
        int numerator, denominator;
        std::vector<std::vector<int>> notes;  // start, duration, pitch
        const char* beams;
    };
    const std::vector<Case> cases = {
        {"four eighths from the start", 4, 4, {{0, 240, 67}, {240, 240, 69}, {480, 240, 71}, {720, 240, 72}}, "4(L1:0-3)"},
        {"eight sixteenths in two beats", 4, 4,
         {{0, 120, 67}, {120, 120, 69}, {240, 120, 71}, {360, 120, 72}, {480, 120, 67}, {600, 120, 69}, {720, 120, 71},
          {840, 120, 72}},
         "4(L1:0-3 L2:0-3) 4(L1:4-7 L2:4-7)"},
        {"six eighths in 6/8", 6, 8,
         {{0, 240, 67}, {240, 240, 69}, {480, 240, 71}, {720, 240, 72}, {960, 240, 71}, {1200, 240, 69}},
         "3(L1:0-2) 3(L1:3-5)"},
        {"a dotted quarter and three eighths in 6/8", 6, 8, {{0, 720, 67}, {720, 240, 69}, {960, 240, 71}, {1200, 240, 72}},
         "3(L1:1-3)"},
        {"a lone eighth in its beat", 4, 4, {{0, 240, 67}, {480, 480, 69}, {960, 960, 71}}, ""},
        {"an eighth, two sixteenths and an eighth", 4, 4, {{0, 240, 67}, {240, 120, 69}, {360, 120, 71}, {480, 240, 72},
                                                          {720, 240, 71}}, "3(L1:0-2 L2:1-2) 2(L1:3-4)"},
        {"a dotted eighth and a sixteenth", 4, 4, {{0, 360, 67}, {360, 120, 69}, {480, 480, 71}, {960, 960, 72}},
         "2(L1:0-1 L2:1<)"},
        {"a sixteenth and a dotted eighth", 4, 4, {{0, 120, 67}, {120, 360, 69}, {480, 480, 71}, {960, 960, 72}},
         "2(L1:0-1 L2:0>)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto score = Notated(c.numerator, c.denominator, c.notes);
        EXPECT_EQ(Describe(*score->GetBar(0)), c.beams);
        // Beamed notes have their mark; every other note keeps its own stem and flags.
        CBar& bar = *score->GetBar(0);
        MakeBarCurrent(&bar);
        for (CRawNote* note : NotesOf(bar)) {
            bool covered = false;
            for (CBeam* beam : BeamsOf(bar))
                covered = covered || (beam->GetVoice() == note->GetVoice() && note->position >= beam->StartPosition() &&
                                      note->position <= beam->EndPosition());
            EXPECT_EQ(note->IsBeamed(), covered) << "note at " << note->time;
        }
    }
}

TEST_F(Beams, TheBeamLiesOnTheSideAwayFromTheNotesWithASlopeOfAtMostTwoSteps)
{
    struct Case {
        const char* name;
        std::vector<int> pitches;  // eighths from the bar's start
        bool up;
        int slope;  // end height - start height
    };
    const std::vector<Case> cases = {
        // G4 and A4 lie below the middle line (B4): stems up, the beam rises with them one step.
        {"two eighths a step apart below the middle", {67, 69}, true, 1},
        {"two eighths a step apart above the middle", {74, 76}, false, 1},
        {"rising by a tenth", {60, 76}, true, 2},
        // The lower end lies farther from the middle: stems up, though the line falls.
        {"falling by a tenth", {76, 60}, true, -2},
        {"the first three on one step", {67, 67, 67, 72}, true, 0},
        {"the same note four times", {71, 71, 71, 71}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<int>> notes;
        for (size_t i = 0; i < c.pitches.size(); ++i)
            notes.push_back({static_cast<int>(i) * 240, 240, c.pitches[i]});
        auto score = Notated(4, 4, notes);
        CBar& bar = *score->GetBar(0);
        const std::vector<CBeam*> beams = BeamsOf(bar);
        ASSERT_EQ(beams.size(), 1u);
        EXPECT_EQ(beams[0]->endHeight - beams[0]->startHeight, c.slope);
        EXPECT_EQ((beams[0]->Segment(0).flags & kSegmentStartUp) != 0, c.up);
        for (CRawNote* note : NotesOf(bar))
            EXPECT_EQ(note->IsStemUp(), c.up) << "every stem on the beam's side";
    }
}

namespace {

// Keeps the beams and stems it is asked to draw.
class BeamRecorder : public CArtist {
public:
    struct Band {
        Point p1, p2, q1, q2;
        SInt16 thickness;
    };
    struct Stem {
        SInt16 h, top, bottom;
    };
    std::vector<Band> bands;
    std::vector<Stem> stems;
    void FillBeam(Point p1, Point p2, Point q1, Point q2, SInt16 thickness, bool, bool) override
    {
        bands.push_back({p1, p2, q1, q2, thickness});
    }
    void DrawStem(SInt16 h, SInt16 top, SInt16 bottom, bool) override { stems.push_back({h, top, bottom}); }
};

}  // namespace

TEST_F(Beams, ABeamDrawsItsLinesAndAStemFromEveryHeadToTheLine)
{
    // Two sixteenths and an eighth, then four eighths, rising from G4.
    auto score = Notated(4, 4, {{0, 120, 67}, {120, 120, 69}, {240, 240, 71}, {480, 240, 72}, {720, 240, 74}, {960, 960, 76}});
    ASSERT_TRUE(RespaceScore(*score));
    CBar& bar = *score->GetBar(0);
    CLine& line = *score->GetLine(0);
    ASSERT_EQ(Describe(bar), "3(L1:0-2 L2:0-1) 2(L1:3-4)");
    BeamRecorder recorder;
    CArtist* kept = gArtist;
    gArtist = &recorder;
    line.MakeCurrent();
    CStaff& staff = *line.GetStaff(0);
    gCurrentStaff = &staff;
    MakeBarCurrent(&bar);
    std::vector<CBeam*> beams = BeamsOf(bar);
    beams[0]->Draw();
    gArtist = kept;

    const SInt16 thickness = staff.QuarterToView(12);
    ASSERT_EQ(recorder.bands.size(), 2u) << "the primary line and the sixteenths' line";
    const auto& primary = recorder.bands[0];
    EXPECT_EQ(primary.thickness, thickness);
    EXPECT_EQ(primary.q1.h, primary.p1.h) << "the primary line is not clipped";
    EXPECT_LT(primary.p2.v, primary.p1.v) << "rising with the notes";
    const auto& second = recorder.bands[1];
    EXPECT_EQ(second.p1.h, primary.p1.h);
    EXPECT_EQ(second.q1.v - primary.p1.v, staff.QuarterToView(20)) << "one beam spacing toward the notes";
    EXPECT_LT(second.q2.h, primary.p2.h) << "the second line stops at the second note";
    ASSERT_EQ(recorder.stems.size(), 3u);
    std::vector<CRawNote*> notes = NotesOf(bar);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& stem = recorder.stems[i];
        EXPECT_TRUE(notes[i]->IsStemUp());
        // From the line (its top edge, stems up) down to the head.
        const SInt16 lineY = static_cast<SInt16>(primary.p1.v + (primary.p2.v - primary.p1.v) * (stem.h - primary.p1.h) /
                                                                     std::max(1, primary.p2.h - primary.p1.h));
        EXPECT_NEAR(stem.top, lineY, 2);
        EXPECT_NEAR(stem.bottom, staff.PositionToY(notes[i]->Head(0).Position()), staff.staffSpace / 2 + 1);
    }
    EXPECT_EQ(recorder.stems.front().h, primary.p1.h);
    EXPECT_EQ(recorder.stems.back().h, primary.p2.h);
}

TEST_F(Beams, DeletingABeamReleasesItsNotesAndARebuildKeepsOnlyTheMembersLeft)
{
    auto score = Notated(4, 4, {{0, 240, 67}, {240, 240, 69}, {480, 240, 71}, {720, 240, 72}, {960, 960, 74}});
    CBar& bar = *score->GetBar(0);
    MakeBarCurrent(&bar);
    ASSERT_EQ(Describe(bar), "4(L1:0-3)");
    std::vector<CRawNote*> notes = NotesOf(bar);
    // The last note leaves the beam: it shrinks to three.
    notes[3]->SetBeamed(false);
    ASSERT_NE(RebuildBeam(BeamsOf(bar)[0], 1), nullptr);
    EXPECT_EQ(Describe(bar), "3(L1:0-2)");
    // Two more leave: one member is no beam.
    notes[1]->SetBeamed(false);
    notes[2]->SetBeamed(false);
    MakeBarCurrent(&bar);
    RebuildBeam(BeamsOf(bar)[0], 1);
    EXPECT_EQ(Describe(bar), "");
    EXPECT_FALSE(notes[0]->IsBeamed());
    // Beamed again, then the beam deleted: every member is released.
    bar.RebeamVoice(0, 0, 0);
    ASSERT_EQ(Describe(bar), "4(L1:0-3)");
    MakeBarCurrent(&bar);
    BeamsOf(bar)[0]->MarkDeleted();
    EXPECT_EQ(Describe(bar), "");
    for (CRawNote* note : NotesOf(bar))
        EXPECT_FALSE(note->IsBeamed());
}

TEST_F(Beams, ReBeamingABarLeavesTheBeamsOfTheCurrentBarAlone)
{
    // The same four eighths in two bars, so that the two beams stand at the same places.
    auto score = Notated(4, 4, {{0, 240, 67}, {240, 240, 69}, {480, 240, 71}, {720, 240, 72}, {1920, 240, 67},
                                {2160, 240, 69}, {2400, 240, 71}, {2640, 240, 72}}, 2);
    CBar& first = *score->GetBar(0);
    CBar& second = *score->GetBar(1);
    ASSERT_EQ(Describe(first), "4(L1:0-3)");
    ASSERT_EQ(Describe(second), "4(L1:0-3)");
    MakeBarCurrent(&first);
    second.RebeamVoice(0, 0, 0);
    EXPECT_EQ(Describe(second), "4(L1:0-3)");
    EXPECT_EQ(Describe(first), "4(L1:0-3)");
    for (CRawNote* note : NotesOf(first))
        EXPECT_TRUE(note->IsBeamed()) << "the first bar's notes keep their beam";
}

TEST_F(Beams, BeatGroupWindowsFollowTheGroupingListAndTheUnitOfTheDenominator)
{
    auto score = NewScore(1, 1);
    CBar& bar = *score->GetBar(0);
    struct Case {
        UInt8 denominator;
        UInt8 grouping[4];
        SInt16 time;
        SInt16 unit, start, end;
    };
    const std::vector<Case> cases = {
        {4, {4, 4, 4, 4}, 0, 240, 0, 960},
        {4, {4, 4, 4, 4}, 960, 240, 960, 1920},
        {8, {3, 3, 0, 0}, 800, 240, 720, 1440},
        {8, {3, 2, 0, 0}, 1300, 240, 1200, 1920},  // 3+2 repeats: the third group is 3 again
        {16, {3, 3, 2, 0}, 730, 120, 720, 960},
        {32, {4, 0, 0, 0}, 250, 60, 240, 480},
        {8, {0, 0, 0, 0}, 100, 240, 0, 1920},  // no list: the bar is one group
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.denominator) << " at " << c.time);
        bar.denominator = c.denominator;
        bar.metreLength = 1920;
        std::copy(std::begin(c.grouping), std::end(c.grouping), bar.grouping);
        BeginBeamGrouping(&bar, 1, 0);
        SetGroupWindow(c.time);
        EXPECT_EQ(gBeamGroupWork->unitLength, c.unit);
        EXPECT_EQ(gBeamGroupWork->groupStart, c.start);
        EXPECT_EQ(gBeamGroupWork->groupEnd, c.end);
    }
}

TEST_F(Beams, ABeamReachingIntoTheNextLineIsDrawnThereByThatLinesFirstBar)
{
    prefs.barsPerLine = 1;
    // Two eighths at the end of the first bar and two at the start of the second, each bar on a
    // line of its own; the first bar's beam is then made to reach the second bar's first note.
    auto score = Notated(4, 4, {{1440, 240, 67}, {1680, 240, 69}, {1920, 240, 71}, {2160, 240, 72}}, 2);
    ASSERT_EQ(score->lines.GetCount(), 2);
    CBar& first = *score->GetBar(0);
    CBar& second = *score->GetBar(1);
    ASSERT_EQ(first.GetLine()->index, 0);
    ASSERT_EQ(second.GetLine()->index, 1);
    ASSERT_EQ(BeamsOf(first).size(), 1u);
    ASSERT_EQ(BeamsOf(second).size(), 1u);
    CBeam& beam = *BeamsOf(first)[0];
    CRawNote& carried = *NotesOf(second)[0];
    BeamsOf(second)[0]->itemFlags |= kItemDeleted;
    beam.SetEnd(1, carried.position);
    carried.SetFlag16(kHeadBeamFromEarlierBar, true);
    NoteScoreItemsChanged();
    MakeBarCurrent(&second);
    EXPECT_EQ(second.FindBeamOf(&carried), &beam);
    const SInt16 firstLeft = first.left;

    BeamRecorder recorder;
    CArtist* kept = gArtist;
    gArtist = &recorder;
    CPage* page = score->GetPage(0);
    ASSERT_EQ(second.GetPage(), page);
    page->SetDrawArea(page->paper.Get());
    page->DrawPage();
    gArtist = kept;

    // Once on the first line (running on past its end) and once on the second, where it ends at
    // the carried note's stem and starts left of the line.
    ASSERT_EQ(recorder.bands.size(), 2u);
    const CLine& secondLine = *second.GetLine();
    const auto& there = recorder.bands[1];
    EXPECT_LT(there.p1.h, secondLine.frame.left) << "the beam comes in from the left";
    MakeBarCurrent(&second);
    const SInt16 noteX = second.PositionToX(carried.position);
    EXPECT_GE(there.p2.h, noteX);
    EXPECT_LE(there.p2.h, noteX + secondLine.staffSpace * 2);
    bool stemThere = false;
    for (const auto& stem : recorder.stems)
        stemThere = stemThere || stem.h == there.p2.h;
    EXPECT_TRUE(stemThere) << "the carried note's stem reaches the beam";
    EXPECT_EQ(first.left, firstLeft) << "the first bar is put back where it was";
    EXPECT_EQ(first.GetLine()->index, 0);
}

TEST_F(Beams, TheRecordsLengthFollowsItsSegmentsAndItsMembersLieWithinItsSpan)
{
    auto score = Notated(4, 4, {{0, 240, 67}, {240, 240, 69}, {480, 240, 71}, {720, 240, 72}, {960, 960, 74}});
    CBar& bar = *score->GetBar(0);
    MakeBarCurrent(&bar);
    CBarItem* fresh = bar.NewItem(kBeamType, 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->length, 36) << "a new beam holds one segment";
    EXPECT_EQ(fresh->GetNeededLength(), 36);
    // The needed length counts the segments the record holds, and no more than it holds.
    struct Case {
        SInt16 length;
        UInt8 count;
        SInt16 needed;
    };
    for (const Case& c : {Case{68, 3, 68}, Case{68, 1, 36}, Case{36, 200, 36}, Case{36, 0, 36}}) {
        SCOPED_TRACE(::testing::Message() << c.length << " bytes, " << int(c.count) << " segments");
        std::vector<UInt8> bytes(static_cast<size_t>(c.length), 0);
        auto* beam = reinterpret_cast<CBeam*>(bytes.data());
        beam->type = kBeamType;
        RebindScoreItem(kBeamType, beam);
        beam->length = c.length;
        beam->segmentCount = c.count;
        EXPECT_EQ(beam->GetNeededLength(), c.needed);
    }
    fresh->itemFlags |= kItemDeleted;

    // A beamed note before the beam's start is no member of it.
    CBeam& beam = *BeamsOf(bar)[0];
    std::vector<CRawNote*> notes = NotesOf(bar);
    beam.SetPosition(notes[1]->position);
    EXPECT_FALSE(beam.Contains(*notes[0], bar.index, bar.index));
    EXPECT_TRUE(beam.Contains(*notes[1], bar.index, bar.index));
    EXPECT_FALSE(beam.Contains(*notes[1], bar.index, bar.index + 1)) << "nor in a bar it does not reach";
    beam.SetPosition(notes[0]->position);

    // Dragged up a step with its notes, both ends rise by the same fine offset.
    score->GetLine(0)->MakeCurrent();
    MakeBarCurrent(&bar);
    const SInt16 startFine = beam.Segment(0).startFine, endFine = beam.Segment(0).endFine;
    beam.Offset(0, 1);
    const SInt16 rise = static_cast<SInt16>(startFine - beam.Segment(0).startFine);
    EXPECT_GT(rise, 0) << "up is a smaller fine offset";
    EXPECT_EQ(endFine - beam.Segment(0).endFine, rise);
    beam.Offset(0, -1);
    const CStaff& onStaff = *score->GetLine(0)->GetStaff(0);
    EXPECT_EQ(onStaff.LayoutToY(beam.Segment(0).startFine), onStaff.LayoutToY(startFine)) << "and down again to the same pixel";

    // A span past the score's last bar ends at the end of the beam's own bar once it is drawn.
    beam.SetEnd(3, 100);
    BeamRecorder recorder;
    CArtist* kept = gArtist;
    gArtist = &recorder;
    score->GetLine(0)->MakeCurrent();
    MakeBarCurrent(&bar);
    beam.Draw();
    // At 75 percent the lines are three quarters as thick.
    beam.sizePercent = 75;
    beam.Draw();
    gArtist = kept;
    EXPECT_EQ(beam.BarSpan(), 0);
    EXPECT_EQ(beam.EndPosition(), 1023);
    ASSERT_EQ(recorder.bands.size(), 2u);
    CStaff& staff = *score->GetLine(0)->GetStaff(0);
    EXPECT_EQ(recorder.bands[0].thickness, staff.QuarterToView(12));
    EXPECT_EQ(recorder.bands[1].thickness, std::max(1, staff.QuarterToView(12) * 75 / 100));
}
