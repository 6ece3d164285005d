// The notator: played phrases (the fixture files under tests/fixtures/notation) come out as the
// notes, rests, ties and accidentals that a musician would write for them, and so does a MIDI
// file that LilyPond wrote from a score.

#include "notation/score/HeadItems.h"
#include "notation/score/Notator.h"
#include "notation/score/score_services.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/MidiFile.h"
#include "songdb/SongModel.h"
#include "tests/score/notation_fixture.h"
#include "tests/score/score_test_util.h"
#include "tests/songdb/song_builder.h"
#include "tests/support/services.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

namespace {

std::vector<NotationPhrase> AllPhrases()
{
    std::vector<NotationPhrase> all;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(velto::test::Fixture("notation")))
        if (entry.path().extension() == ".txt")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::vector<NotationPhrase> phrases = ReadNotationPhrases(file.string());
        for (NotationPhrase& p : phrases)
            p.name = file.stem().string() + ":" + std::to_string(p.line) + " " + p.name;
        all.insert(all.end(), phrases.begin(), phrases.end());
    }
    return all;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

class NotatedPhrase : public ScoreTest, public testing::WithParamInterface<NotationPhrase> {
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
};

TEST_P(NotatedPhrase, ComesOutAsWritten)
{
    const NotationPhrase& phrase = GetParam();
    SCOPED_TRACE(phrase.name);
    ASSERT_EQ(phrase.name.find("error:"), std::string::npos);
    prefs.gridCode = phrase.gridCode;
    auto score = NewScore(BarsForPhrase(phrase), 1);
    SetUpPhraseScore(*score, phrase);
    std::vector<SequencerNoteRecord> notes = phrase.notes;
    std::stable_sort(notes.begin(), notes.end(),
                     [](const SequencerNoteRecord& a, const SequencerNoteRecord& b) { return a.start < b.start; });
    ASSERT_EQ(NotateSequencerTrack(*score, 0, notes.data(), static_cast<SInt32>(notes.size()), phrase.mode), kNotatorDone);
    std::vector<std::string> problems;
    EXPECT_EQ(Joined(DescribeNotatedTrack(*score, 0, &problems)), Joined(phrase.expected));
    EXPECT_EQ(Joined(problems), "");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NotatedPhrase, testing::ValuesIn(AllPhrases()),
                         [](const testing::TestParamInfo<NotationPhrase>& info) {
                             std::string name;
                             for (char c : info.param.name.substr(0, info.param.name.find(' ')))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

}  // namespace

// ---- A file that another program wrote ---------------------------------------------------------

// The notes of a song track, made notator input: ticks of the song's resolution from the song's
// start (tick 1) become ticks of 480 to a quarter from the score's start.
std::vector<SequencerNoteRecord> NotesOfTrack(UInt16 record)
{
    std::vector<SequencerNoteRecord> notes;
    TrackRecord* track = GetNthTrackRecord(record);
    if (!track || !track->events.get())
        return notes;
    Handle h = track->events.get();
    const UInt32 bytes = ValidateEventList(reinterpret_cast<UInt8*>(*h), static_cast<UInt32>(GetHandleSize(h)));
    for (UInt32 at = 0; at + kEndMarkerSize < bytes;) {
        const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
        if ((e->status & 0xF0) == 0x90) {
            SequencerNoteRecord n{};
            n.start = static_cast<SInt32>((static_cast<SInt64>(UInt32(e->tick)) - 1) * 480 / gPPQ);
            n.duration = static_cast<SInt32>(static_cast<SInt64>(NoteDuration(e)) * 480 / gPPQ);
            n.velocity = e->data[1];
            n.releaseVelocity = e->data[2];
            n.pitch = e->data[0];
            notes.push_back(n);
        }
        at += EventSize(e);
    }
    return notes;
}

// The metre and key a song starts with (the section's, or its conductor's at the start).
void StartingMetreAndKey(NotationPhrase* phrase)
{
    UInt32 ticksPerBeat = gCurrentSection->ticksPerBeat, beats = gCurrentSection->beatsPerBar;
    UInt8 key = gCurrentSection->key;
    for (ConductorEntry* e = GetConductorList(); e && e->type != kConductorEnd && e->tick <= 1; ++e) {
        if (e->type == kConductorMeter) {
            ticksPerBeat = UInt16(e->value);
            beats = e->flags & 0x7F;
        } else if (e->type == kConductorKey) {
            key = static_cast<UInt8>(UInt16(e->value));
        }
    }
    phrase->numerator = static_cast<int>(beats);
    phrase->denominator = static_cast<int>(4 * gPPQ / static_cast<SInt32>(ticksPerBeat));
    // The key byte: 0 to 7 sharps, or flats as 12 minus their count with bit 0x40.
    const int fifths = (key & 0x40) ? (key & 0x3F) - 12 : key;
    phrase->key = static_cast<SInt16>(fifths > 0 ? 7 + fifths : -fifths);
}

class NotatedFile : public NotatedPhrase {};

TEST_F(NotatedFile, ALilyPondScoreComesBackAsWritten)
{
    ResetSongForTest();
    const std::string path = velto::test::Fixture("notation/lilypond/song.mid").string();
    std::ifstream in(path, std::ios::binary);
    const std::vector<UInt8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(ImportMidiBytes(bytes.data(), bytes.size(), path.c_str(), false, 0), noErr);
    ASSERT_EQ(gCurrentSection->trackCount, 2);

    // The expected notation: "track N" lines, each followed by its bars.
    std::vector<std::vector<std::string>> expected;
    std::ifstream want(velto::test::Fixture("notation/lilypond/song.expected"));
    for (std::string line; std::getline(want, line);) {
        const size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos || line[first] == '#')
            continue;
        if (line.compare(first, 6, "track ") == 0)
            expected.emplace_back();
        else if (!expected.empty())
            expected.back().push_back(line.substr(first));
    }
    ASSERT_EQ(expected.size(), 2u);

    NotationPhrase phrase;
    StartingMetreAndKey(&phrase);
    EXPECT_EQ(phrase.numerator, 4);
    EXPECT_EQ(phrase.denominator, 4);
    EXPECT_EQ(phrase.key, KeyOfName("A"));
    std::vector<std::vector<SequencerNoteRecord>> tracks = {NotesOfTrack(0), NotesOfTrack(1)};
    for (const auto& notes : tracks)
        phrase.notes.insert(phrase.notes.end(), notes.begin(), notes.end());
    auto score = NewScore(BarsForPhrase(phrase), 2);
    SetUpPhraseScore(*score, phrase);
    // The second staff is the bass staff.
    for (SInt32 l = 0; l < score->lines.GetCount(); ++l)
        score->GetLine(l)->GetStaff(1)->clef = 1;
    score->GetTrack(1)->SetClef(1);
    for (SInt16 t = 0; t < 2; ++t) {
        SCOPED_TRACE("track " + std::to_string(t + 1));
        std::vector<SequencerNoteRecord>& notes = tracks[static_cast<size_t>(t)];
        std::stable_sort(notes.begin(), notes.end(),
                         [](const SequencerNoteRecord& a, const SequencerNoteRecord& b) { return a.start < b.start; });
        ASSERT_EQ(NotateSequencerTrack(*score, t, notes.data(), static_cast<SInt32>(notes.size()), 0), kNotatorDone);
        std::vector<std::string> problems;
        EXPECT_EQ(Joined(DescribeNotatedTrack(*score, t, &problems)), Joined(expected[static_cast<size_t>(t)]));
        EXPECT_EQ(Joined(problems), "");
    }
}

// ---- Dense input -------------------------------------------------------------------------------

namespace {

// The played notes that the track's notes hold: every head of a live note, less the heads that
// only carry a tie on from an earlier piece.
SInt32 PlayedHeadsOf(const CScore& score, SInt16 track)
{
    SInt32 heads = 0;
    for (SInt32 b = 0; b < score.bars.GetCount(); ++b) {
        const CBar* bar = score.GetBar(b);
        for (CBarItem* item = const_cast<CBar*>(bar)->Items(); item && item->type != kItemEnd;
             item = static_cast<CBarItem*>(item->Next())) {
            if (item->IsDeleted() || item->GetTrack() != track || !item->IsNote())
                continue;
            const auto& note = static_cast<const CRawNote&>(*item);
            for (SInt16 h = 0; h < note.HeadCount(); ++h)
                heads += note.Head(h).TiedFrom() ? 0 : 1;
        }
    }
    return heads;
}

SequencerNoteRecord Played(SInt32 start, SInt32 duration, int pitch)
{
    SequencerNoteRecord n{};
    n.start = start;
    n.duration = duration;
    n.velocity = 80;
    n.pitch = static_cast<UInt8>(pitch);
    return n;
}

class NotatedDenseInput : public NotatedPhrase {
protected:
    // Notates the notes (in onset order) on one 4/4 treble track; the score's description, with
    // its problems checked.
    std::vector<std::string> Notate(std::vector<SequencerNoteRecord> notes, SInt16 gridCode)
    {
        prefs.gridCode = gridCode;
        NotationPhrase phrase;
        phrase.notes = notes;
        score = NewScore(BarsForPhrase(phrase), 1);
        SetUpPhraseScore(*score, phrase);
        std::stable_sort(notes.begin(), notes.end(),
                         [](const SequencerNoteRecord& a, const SequencerNoteRecord& b) { return a.start < b.start; });
        EXPECT_EQ(NotateSequencerTrack(*score, 0, notes.data(), static_cast<SInt32>(notes.size()), 0), kNotatorDone);
        std::vector<std::string> problems;
        std::vector<std::string> lines = DescribeNotatedTrack(*score, 0, &problems);
        EXPECT_EQ(Joined(problems), "");
        return lines;
    }
    std::unique_ptr<CScore> score;
};

TEST_F(NotatedDenseInput, ChordsOfMoreHeadsThanANoteHoldsLoseNoNote)
{
    // Notes struck together up to and beyond the 255 heads one chord record holds (each pitch of
    // the keyboard's middle struck several times): the rest of the chord is notated beside it.
    for (int count : {255, 256, 300}) {
        SCOPED_TRACE(count);
        std::vector<SequencerNoteRecord> notes;
        for (int i = 0; i < count; ++i)
            notes.push_back(Played(0, 1900, 36 + i % 60));
        const std::vector<std::string> lines = Notate(notes, 5);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].find("r/"), std::string::npos);
        EXPECT_EQ(PlayedHeadsOf(*score, 0), count);
    }
}

TEST_F(NotatedDenseInput, ABarOfMoreThanAThousandNotesNotatesWhole)
{
    // 1,152 notes of a 128th in one bar on a 128th grid: nine-note chords on every 128th.
    std::vector<SequencerNoteRecord> notes;
    for (int slot = 0; slot < 128; ++slot)
        for (int h = 0; h < 9; ++h)
            notes.push_back(Played(slot * 15, 15, 48 + 3 * h + slot % 3));
    const std::vector<std::string> lines = Notate(notes, 8);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(PlayedHeadsOf(*score, 0), 1152);
    // Every piece a 128th: the bar holds 128 chords and nothing else.
    size_t chords = 0;
    for (size_t at = lines[0].find(">/128"); at != std::string::npos; at = lines[0].find(">/128", at + 1))
        ++chords;
    EXPECT_EQ(chords, 128u);
}

TEST_F(NotatedDenseInput, ANoteHeldOverTwoHundredBarsIsTiedThroughEveryBar)
{
    const std::vector<std::string> lines = Notate({Played(0, 200 * 1920, 67)}, 5);
    ASSERT_EQ(lines.size(), 200u);
    for (size_t b = 0; b < lines.size(); ++b)
        EXPECT_EQ(lines[b], "bar " + std::to_string(b + 1) + ": G4/1" + (b + 1 < lines.size() ? "~" : ""));
    EXPECT_EQ(PlayedHeadsOf(*score, 0), 1);
}

// Staves notated one after the other share their bars' spacing: once every staff is notated and
// the bars are spaced again, what sounds together stands at one place on every staff.
TEST_F(NotatedFile, NotesStruckTogetherOnTwoStavesStandAtOnePlace)
{
    auto score = NewScore(2, 2);
    // The upper staff plays a half note and two quarters, the lower sharpened eighths, whose
    // accidentals widen the spacing that the lower staff alone would ask for.
    const std::vector<std::vector<SequencerNoteRecord>> tracks = {
        {Played(0, 960, 72), Played(960, 480, 74), Played(1440, 480, 76)},
        {Played(0, 240, 49), Played(240, 240, 51), Played(480, 240, 54), Played(720, 240, 56), Played(960, 240, 58),
         Played(1200, 240, 49), Played(1440, 240, 51), Played(1680, 240, 54)}};
    for (SInt16 t = 0; t < 2; ++t)
        ASSERT_EQ(NotateSequencerTrack(*score, t, tracks[static_cast<size_t>(t)].data(),
                                       static_cast<SInt32>(tracks[static_cast<size_t>(t)].size()), 0),
                  kNotatorDone);
    ASSERT_TRUE(RespaceScore(*score));
    CBar* bar = score->GetBar(0);
    std::map<SInt16, std::vector<SInt16>> placesAt;
    for (CBarItem* item = bar->Items(); item->type != kItemEnd; item = item->NextInBar())
        if (!item->IsDeleted() && item->IsNoteOrRest())
            placesAt[item->time].push_back(item->position);
    ASSERT_EQ(placesAt.size(), 8u);
    for (const auto& [time, places] : placesAt)
        EXPECT_TRUE(std::all_of(places.begin(), places.end(), [&](SInt16 p) { return p == places[0]; }))
            << "at " << time;
    EXPECT_EQ(placesAt[960].size(), 2u);
}

}  // namespace
