// Metre values, bar respacing, and the notator's grid and note pieces: the values a metre gives a
// bar, the widths respacing gives, and how a note of any onset and length is cut into the note
// values that show the metre's beats.

#include "notation/score/HeadItems.h"
#include "notation/score/Notator.h"
#include "notation/score/score_services.h"
#include "tests/score/notation_fixture.h"
#include "tests/score/score_test_util.h"

#include <string>
#include <vector>

namespace {

class NotePieces : public ScoreTest {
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
    // A score of a few bars of the metre, bar 1 current.
    void Bars(int numerator, int denominator)
    {
        NotationPhrase phrase;
        phrase.numerator = numerator;
        phrase.denominator = denominator;
        score = NewScore(4, 1);
        SetUpPhraseScore(*score, phrase);
        MakeBarCurrent(score->GetBar(0));
        gNotator->Init(score.get(), 120, true, false, true);
    }
    std::unique_ptr<CScore> score;
};

TEST_F(NotePieces, MetresGiveTheirBeatsUnitsAndBeamGroups)
{
    struct Row {
        int numerator, denominator;
        bool compound;
        int beats, unitTicks, barTicks, beatTicks;
        UInt8 groups[4];
        int unit;
    };
    for (const Row& r : {Row{4, 4, false, 4, 480, 1920, 480, {4, 4, 4, 4}, 4}, Row{6, 8, true, 2, 240, 1440, 720, {3, 3, 3, 3}, 6},
                         Row{7, 8, false, 7, 240, 1680, 240, {2, 2, 2, 2}, 4}, Row{9, 8, true, 3, 240, 2160, 720, {3, 6, 0, 0}, 6},
                         Row{3, 2, false, 3, 960, 2880, 960, {4, 4, 4, 4}, 4}}) {
        SCOPED_TRACE(testing::Message() << r.numerator << "/" << r.denominator);
        Bars(r.numerator, r.denominator);
        const CBar& bar = *score->GetBar(0);
        EXPECT_EQ(bar.IsCompoundMeter(), r.compound);
        EXPECT_EQ(bar.beatsPerBar, r.beats);
        EXPECT_EQ(bar.beatLength, r.unitTicks);
        EXPECT_EQ(bar.metreLength, r.barTicks);
        EXPECT_EQ(bar.secondBeatLength, r.beatTicks);
        for (int g = 0; g < 4; ++g)
            EXPECT_EQ(bar.grouping[g], r.groups[g]) << "group " << g;
        EXPECT_EQ(bar.halfGroupSize, r.unit);
    }
}

TEST_F(NotePieces, TheGridRoundsHalfUp)
{
    Bars(4, 4);
    for (auto [t, q] : {std::pair{0, 0}, {59, 0}, {60, 120}, {119, 120}, {179, 120}, {180, 240}, {1919, 1920}})
        EXPECT_EQ(gNotator->Quantize(t), q) << t;
}

TEST_F(NotePieces, NotesAreCutIntoTheValuesThatShowTheBeats)
{
    struct Row {
        int numerator, denominator;
        SInt32 start, end;
        std::vector<int> pieces;  // ticks; a minus sign marks a piece that starts the next bar
    };
    for (const Row& r : {
             // 4/4: a quarter on the off-beat eighth stays; one on the off-beat sixteenth is a
             // dotted eighth and a sixteenth; a half on the off-beat eighth is a dotted quarter
             // and an eighth; halves on the beats stay; a dotted quarter on beat 2 shows beat 3.
             Row{4, 4, 240, 720, {480}},
             Row{4, 4, 120, 600, {360, 120}},
             Row{4, 4, 240, 1200, {720, 240}},
             Row{4, 4, 480, 1440, {960}},
             Row{4, 4, 960, 1920, {960}},
             Row{4, 4, 480, 1200, {480, 240}},
             Row{4, 4, 1680, 2160, {240, -240}},
             Row{4, 4, 0, 4800, {1920, -1920, -960}},
             // 6/8: a quarter on the second eighth is two tied eighths; from the second eighth
             // to the middle, a quarter and an eighth; a whole bar, a dotted half.
             Row{6, 8, 480, 960, {240, 240}},
             Row{6, 8, 240, 960, {480, 240}},
             Row{6, 8, 0, 1440, {1440}},
             Row{5, 8, 0, 1200, {240, 240, 240, 480}},
             Row{6, 4, 0, 2880, {1920, 960}},
             Row{8, 4, 0, 3840, {2880, 960}},
         }) {
        SCOPED_TRACE(testing::Message() << r.numerator << "/" << r.denominator << " from " << r.start << " to " << r.end);
        Bars(r.numerator, r.denominator);
        std::vector<int> got;
        const std::vector<CNotator::NotePiece> pieces = gNotator->SplitIntoPieces(r.start, 1 << 20, r.end);
        const CBar* previous = score->GetBar(0);
        for (const CNotator::NotePiece& p : pieces) {
            got.push_back(p.bar != previous ? -p.duration : p.duration);
            previous = p.bar;
        }
        EXPECT_EQ(got, r.pieces);
        // Every piece but the last ties on to the next.
        for (size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].tieToNext, i + 1 < pieces.size()) << "piece " << i;
            EXPECT_EQ(pieces[i].tiedFromPrevious, i > 0) << "piece " << i;
        }
    }
}

TEST_F(NotePieces, BarsAreRespacedByWhatTheyHold)
{
    Bars(4, 4);
    // An empty bar takes the width of four quarters.
    ASSERT_TRUE(score->GetBar(0)->Respace(0, 0));
    EXPECT_EQ(score->GetBar(0)->naturalWidth, 576);
    // One short note and its rests come to less than the least width of a bar...
    SequencerNoteRecord note{};
    note.duration = 120;
    note.pitch = 72;
    ASSERT_EQ(NotateSequencerTrack(*score, 0, &note, 1, 0), kNotatorDone);
    ASSERT_TRUE(RespaceScore(*score));
    EXPECT_EQ(score->GetBar(0)->naturalWidth, 288);
    // ...which a pick-up bar need not keep.
    CBar* bar = score->GetBar(0);
    bar->barFlags |= kBarPickup;
    ASSERT_TRUE(bar->Respace(0, 0));
    EXPECT_LT(bar->naturalWidth, 288);
    EXPECT_GT(bar->naturalWidth, 0);
    // A bar spaced by hand keeps its width.
    bar->barFlags = static_cast<UInt8>((bar->barFlags & ~kBarPickup) | kBarMarkerDrawn);
    bar->naturalWidth = 400;
    ASSERT_TRUE(bar->Respace(0, 0));
    EXPECT_EQ(bar->naturalWidth, 400);
}

// The first live note of track 0 in bar 1.
CRawNote* FirstNote(CScore& score)
{
    for (CBarItem* item = score.GetBar(0)->Items(); item && item->type != kItemEnd; item = static_cast<CBarItem*>(item->Next()))
        if (!item->IsDeleted() && item->IsNote())
            return static_cast<CRawNote*>(item);
    return nullptr;
}

TEST_F(NotePieces, StemsFollowTheHeadsAndRespellingNamesTheEnharmonicNeighbour)
{
    struct Row {
        int pitch;
        bool stemUp;
        SInt16 accidentalBefore, stepBy, accidentalAfter;
    };
    // On the middle line and above, stems go down; below, up. C sharp respells as D flat, E as
    // F flat, B as C flat, F as E sharp; D, with no neighbour a semitone away, stays D.
    for (const Row& r : {Row{71, false, kNoAccidental, 1, kFlat}, Row{77, false, kNoAccidental, -1, kSharp},
                         Row{65, true, kNoAccidental, -1, kSharp}, Row{64, true, kNoAccidental, 1, kFlat},
                         Row{61, true, kSharp, 1, kFlat}, Row{62, true, kNoAccidental, 0, kNoAccidental}}) {
        SCOPED_TRACE(r.pitch);
        Bars(4, 4);
        SequencerNoteRecord played{};
        played.duration = 1900;
        played.pitch = static_cast<UInt8>(r.pitch);
        ASSERT_EQ(NotateSequencerTrack(*score, 0, &played, 1, 0), kNotatorDone);
        CRawNote* note = FirstNote(*score);
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->IsStemUp(), r.stemUp);
        EXPECT_EQ(note->Head(0).Accidental(), r.accidentalBefore);
        const SInt16 before = note->Head(0).Position();
        MakeBarCurrent(score->GetBar(0));
        note->Head(0).SetSelected(true);
        note->Respell();
        EXPECT_EQ(note->Head(0).Position() - before, r.stepBy);
        EXPECT_EQ(note->Head(0).Accidental(), r.accidentalAfter);
        EXPECT_EQ(note->Head(0).pitch, r.pitch);
    }
}

}  // namespace

namespace {

// A nudge moves only the selected heads, a semitone per step whatever the amount; a size given
// to some heads leaves the note's own size alone.
TEST_F(NotePieces, NudgingAChordMovesItsSelectedHeadsBySemitonesAndSizesThemAlone)
{
    Bars(4, 4);
    SequencerNoteRecord played[2]{};
    played[0].duration = played[1].duration = 1900;
    played[0].pitch = 60;
    played[1].pitch = 67;
    ASSERT_EQ(NotateSequencerTrack(*score, 0, played, 2, 0), kNotatorDone);
    CRawNote* note = FirstNote(*score);
    ASSERT_NE(note, nullptr);
    ASSERT_EQ(note->HeadCount(), 2);
    MakeBarCurrent(score->GetBar(0));
    const SInt16 top = note->Head(0).pitch == 67 ? 0 : 1;
    note->Head(top).SetSelected(true);
    const SInt16 position = note->position;

    note->Offset(0, 3);
    EXPECT_EQ(note->Head(top).pitch, 70);
    EXPECT_EQ(note->Head(1 - top).pitch, 60);
    note->Offset(0, -1);
    EXPECT_EQ(note->Head(top).pitch, 69);
    EXPECT_EQ(note->position, position);

    note->SetSizePercent(60);
    EXPECT_EQ(note->Head(top).accidentalSize, 60);
    EXPECT_EQ(note->Head(1 - top).accidentalSize, 0);
    EXPECT_EQ(note->sizePercent, 0);
    note->Head(1 - top).SetSelected(true);
    note->SetSizePercent(100);
    EXPECT_EQ(note->Head(top).accidentalSize, 0);
    EXPECT_EQ(note->sizePercent, 0);
    note->SetSizePercent(75);
    EXPECT_EQ(note->sizePercent, 75);
    EXPECT_FALSE(note->HasTieOnStaff(true, 0));
}

}  // namespace

namespace {

// The notes of a track in a bar, in order.
std::vector<CNote*> NotesOf(CBar* bar)
{
    std::vector<CNote*> notes;
    for (CBarItem* item = bar->Items(); item && item->type != kItemEnd; item = static_cast<CBarItem*>(item->Next()))
        if (!item->IsDeleted() && item->IsNote())
            notes.push_back(static_cast<CNote*>(item));
    return notes;
}

SInt16 TrillSpeed(const CNote& note) { return note.spanMarks >> 4; }
SInt16 TrillInterval(const CNote& note) { return note.Head(0).staffByte & 0x1F; }

// A trill runs on along the tie of its first head, and with interval 0 climbs to the key's
// next step (E to F a semitone, A to B two); a bar hidden inside a multi-bar rest stops it.
TEST_F(NotePieces, ATrillIsCarriedAlongTheTieAndClimbsToTheKeysNextStep)
{
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden second bar" : "plain");
        Bars(4, 4);
        SequencerNoteRecord played[2]{};
        played[0].start = 1440;
        played[0].duration = 960;
        played[0].pitch = 64;
        played[1].start = 2880;
        played[1].duration = 400;
        played[1].pitch = 69;
        ASSERT_EQ(NotateSequencerTrack(*score, 0, played, 2, 0), kNotatorDone);
        std::vector<CNote*> first = NotesOf(score->GetBar(0)), second = NotesOf(score->GetBar(1));
        ASSERT_EQ(first.size(), 1u);
        ASSERT_EQ(second.size(), 2u);
        ASSERT_TRUE(first[0]->Head(0).TiesOn());
        if (hidden)
            score->GetBar(1)->barFlags |= kBarHiddenInRest;
        MakeBarCurrent(score->GetBar(0));
        first[0]->SetTrill(0, 3);
        EXPECT_EQ(TrillSpeed(*first[0]), 3);
        EXPECT_EQ(TrillInterval(*first[0]), 1);
        EXPECT_EQ(TrillSpeed(*second[0]), hidden ? 0 : 3);
        EXPECT_EQ(TrillInterval(*second[0]), hidden ? 0 : 1);
        EXPECT_EQ(TrillSpeed(*second[1]), 0) << "not tied";
        MakeBarCurrent(score->GetBar(1));
        second[1]->SetTrill(0, 4);
        EXPECT_EQ(TrillInterval(*second[1]), 2);
        second[1]->SetTrill(-1, 4);
        EXPECT_EQ(TrillInterval(*second[1]), 0x1F) << "signed, five bits";
    }
}

}  // namespace

namespace {

// A head moved to the bass staff below is placed by its pitch in the bass clef, and back again;
// a move past the score's last staff changes nothing.
TEST_F(NotePieces, AHeadMovedToTheStaffBelowIsPlacedByItsPitchInThatClef)
{
    score = NewScore(4, 2);
    SetUpPhraseScore(*score, NotationPhrase{});
    for (SInt32 l = 0; l < score->lines.GetCount(); ++l)
        score->GetLine(l)->GetStaff(1)->clef = 1;
    score->GetTrack(1)->SetClef(1);
    MakeBarCurrent(score->GetBar(0));
    gNotator->Init(score.get(), 120, true, false, true);
    SequencerNoteRecord played{};
    played.duration = 1900;
    played.pitch = 60;
    ASSERT_EQ(NotateSequencerTrack(*score, 0, &played, 1, 0), kNotatorDone);
    CRawNote* note = FirstNote(*score);
    ASSERT_NE(note, nullptr);
    ASSERT_EQ(note->Head(0).Position(), -6);
    MakeBarCurrent(score->GetBar(0));
    note->trackByte = 0;

    note->MoveHeadToStaff(0, 1, false);
    EXPECT_EQ(note->Head(0).StaffOffset(), 1);
    EXPECT_EQ(note->Head(0).Position(), 6) << "middle C above the bass staff";
    EXPECT_EQ(note->Head(0).pitch, 60);
    EXPECT_TRUE(note->trackByte & kItemRelayout);
    note->MoveHeadToStaff(0, 1, false);
    EXPECT_EQ(note->Head(0).StaffOffset(), 1) << "no staff below the bass";
    note->MoveHeadToStaff(0, -1, false);
    EXPECT_EQ(note->Head(0).StaffOffset(), 0);
    EXPECT_EQ(note->Head(0).Position(), -6);
}

}  // namespace
