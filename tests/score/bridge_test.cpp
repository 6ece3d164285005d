// The sequencer's side of the notation bridge: song ticks to score time, the clef a track's
// notes choose, which tracks become staves, and a whole song built into a score: a MIDI file
// that lilypond wrote from a known score comes back as that score's staves, clefs, key, metre
// and notes.

#include "notation/framework/NotationBridge.h"
#include "notation/framework/CPrinter.h"
#include "notation/framework/ScoreEntry.h"
#include "notation/framework/ScorePrefs.h"
#include "notation/score/HeadItems.h"
#include "notation/score/KeySignature.h"
#include "notation/score/clef_key_services.h"
#include "notation/score/Line.h"
#include "notation/score/Track.h"
#include "notation/score/Text.h"
#include "notation/score/score_services.h"
#include "notation/tasks/DeleteTasks.h"
#include "notation/tasks/DragTask.h"
#include "editors/drums/DrumSets.h"
#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/EditTargets.h"
#include "midi/Scheduler.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/MidiFile.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "shell/PStrings.h"
#include "tests/notation/notation_test_util.h"
#include "tests/score/notation_fixture.h"
#include "tests/score/score_test_util.h"
#include "tests/songdb/song_builder.h"
#include "tests/support/services.h"

#include <array>
#include <fstream>
#include <iterator>
#include <string>

namespace {

SequencerNoteRecord NoteOf(UInt8 pitch)
{
    SequencerNoteRecord n{};
    n.pitch = pitch;
    n.duration = 480;
    return n;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

using Bridge = ScoreSongTest;

}  // namespace

TEST(BridgeTimes, SongTicksBecomeScoreTicksAtTheSongsResolution)
{
    struct Case {
        SInt32 tick, ppq, score;
    };
    // Tick 1 is the start; halves round away from zero.
    const Case ticks[] = {{1, 96, 0}, {97, 96, 480}, {49, 96, 240}, {2, 960, 1}, {1, 480, 0}, {961, 960, 480}};
    for (const Case& c : ticks)
        EXPECT_EQ(SongTickToScoreTime(c.tick, c.ppq), c.score) << c.tick << " at " << c.ppq;
    EXPECT_EQ(SongDurationToScoreTime(96, 96), 480);
    EXPECT_EQ(SongDurationToScoreTime(1, 960), 1) << "half a score tick rounds up";
    EXPECT_EQ(SongDurationToScoreTime(3, 7), 206);
}

TEST(BridgeClefs, TheAverageKeyChoosesTheClefAndADrumLaneAlwaysPercussion)
{
    TrackRecord track{};
    EXPECT_EQ(ChooseTrackClef(track, {}), 0) << "no notes: treble";
    EXPECT_EQ(ChooseTrackClef(track, {NoteOf(57)}), 1) << "57: bass";
    EXPECT_EQ(ChooseTrackClef(track, {NoteOf(58)}), 0) << "58: treble";
    EXPECT_EQ(ChooseTrackClef(track, {NoteOf(40), NoteOf(75)}), 1) << "the mean, 57.5, is below 58";
    for (UInt8 lane : {1, 16, 17}) {
        track.laneKind = lane;
        EXPECT_EQ(ChooseTrackClef(track, {NoteOf(80)}), 11) << "lane kind " << int(lane);
    }
    EXPECT_EQ(SectionKeyAccidentals(0x49), -3) << "position 9 spelled with flats: three flats";
    EXPECT_EQ(SectionKeyAccidentals(0x03), 3);
    EXPECT_EQ(SectionKeyAccidentals(0x83), 3) << "the minor bit does not count";
    EXPECT_EQ(SectionKeyAccidentals(0), 0);
}

TEST(BridgeTracks, AudioNeverAndAnEmptyTrackOnlyUnnamedAmongOthers)
{
    TrackRecord empty{};
    std::memset(empty.name, ' ', sizeof empty.name);
    EXPECT_TRUE(IsTrackNotatable(empty, 2));
    EXPECT_FALSE(IsTrackNotatable(empty, 1)) << "the only record";
    TrackRecord named = empty;
    named.name[0] = 'A';
    EXPECT_FALSE(IsTrackNotatable(named, 2));
    TrackRecord audio = empty;
    audio.kind = 1;
    EXPECT_FALSE(IsTrackNotatable(audio, 2));
    TrackRecord rendered = empty;
    rendered.kind = 3;
    EXPECT_FALSE(IsTrackNotatable(rendered, 2));
}

TEST_F(Bridge, ALilyPondWaltzComesBackAsItsTwoStavesInTheirClefsKeyAndMetre)
{
    Import("smf/lilypond_waltz.mid");
    ASSERT_EQ(BuildScoreFromSection(), 0);
    ASSERT_NE(gScore, nullptr);
    ASSERT_EQ(gScore->tracks.GetCount(), 2);
    EXPECT_EQ(gScore->GetTrack(0)->GetClef(), 0);
    EXPECT_EQ(gScore->GetTrack(1)->GetClef(), 1);
    for (SInt32 l = 0; l < gScore->lines.GetCount(); ++l)
        for (SInt16 t = 0; t < 2; ++t) {
            EXPECT_EQ(gScore->GetLine(l)->GetStaff(t)->key, 3) << "E flat major: three flats on line " << l;
            EXPECT_EQ(gScore->GetLine(l)->GetStaff(t)->clef, t) << "line " << l;
        }
    ASSERT_GE(gScore->bars.GetCount(), 8);
    EXPECT_EQ(gScore->GetBar(0)->numerator, 3);
    EXPECT_EQ(gScore->GetBar(0)->denominator, 4);
    EXPECT_EQ(gScore->GetBar(7)->numerator, 3);

    std::vector<std::string> problems;
    const std::vector<std::string> treble = DescribeNotatedTrack(*gScore, 0, &problems);
    const std::vector<std::string> bass = DescribeNotatedTrack(*gScore, 1, &problems);
    EXPECT_EQ(Joined({treble.begin(), treble.begin() + 8}), Joined({
                                                                "bar 1: E4/4 G4/4 B4/4",
                                                                "bar 2: C5/2 B4/4",
                                                                "bar 3: A4/4 G4/4 F4/4",
                                                                "bar 4: E4/2.",
                                                                "bar 5: G4/4 F4/4 E4/4",
                                                                "bar 6: D4/2 E4/4",
                                                                "bar 7: F4/2 D4/4",
                                                                "bar 8: E4/2.",
                                                            }));
    EXPECT_EQ(Joined({bass.begin(), bass.begin() + 4}), Joined({
                                                            "bar 1: E3/4 <G3 B3>/4 <G3 B3>/4",
                                                            "bar 2: A2/4 <C3 E3>/4 <C3 E3>/4",
                                                            "bar 3: B2/4 <D3 F3>/4 <D3 F3>/4",
                                                            "bar 4: E3/2.",
                                                        }));
    EXPECT_EQ(Joined(problems), "");
    const CTrack* first = gScore->GetTrack(0);
    char name[40] = {};
    first->GetName(name, true);
    EXPECT_STREQ(name, "Untitled") << "a track without a name";
}

TEST_F(Bridge, TheConductorsMetreAndKeyChangesAtBarFiveReachTheScore)
{
    // Four bars of 4/4 in C major, then 3/4 in D major: what lilypond wrote of change.ly.
    Import("notation/lilypond/change.mid");
    ASSERT_EQ(BuildScoreFromSection(), 0);
    ASSERT_NE(gScore, nullptr);
    ASSERT_GE(gScore->bars.GetCount(), 8);
    for (SInt32 b = 0; b < 8; ++b) {
        EXPECT_EQ(gScore->GetBar(b)->numerator, b < 4 ? 4 : 3) << "bar " << b + 1;
        EXPECT_EQ(gScore->GetBar(b)->denominator, 4) << "bar " << b + 1;
        SInt16 clef = 0, key = 0;
        ClefAndKeyAt(gScore->GetBar(b), 0, 0, &clef, &key);
        EXPECT_EQ(key, b < 4 ? 0 : 9) << "two sharps from bar 5, bar " << b + 1;
    }
    // The notes are notated by the new metre and key (names are read in the key: F is F sharp in
    // D major, Fn its natural): the F sharps need no sign, the F natural shows one.
    std::vector<std::string> problems;
    const std::vector<std::string> notes = DescribeNotatedTrack(*gScore, 0, &problems);
    ASSERT_GE(notes.size(), 8u);
    EXPECT_EQ(Joined({notes.begin(), notes.begin() + 8}), Joined({
                                                              "bar 1: C4/4 D4/4 E4/4 F4/4",
                                                              "bar 2: G4/4 A4/4 B4/4 C5/4",
                                                              "bar 3: C5/2 G4/2",
                                                              "bar 4: E4/1",
                                                              "bar 5: D4/4 F4/4 A4/4",
                                                              "bar 6: B4/4 A4/4 F4/4",
                                                              "bar 7: E4/4 Fn4/4 C4/4",
                                                              "bar 8: D4/2.",
                                                          }));
    EXPECT_EQ(Joined(problems), "");
    std::vector<int> shown;
    for (CBarItem* item = gScore->GetBar(6)->Items(); item && item->type != kItemEnd; item = item->NextInBar())
        if (!item->IsDeleted() && item->IsNote())
            shown.push_back(static_cast<const CRawNote*>(static_cast<CScoreItem*>(item))->Head(0).AccidentalShown() ? 1 : 0);
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 0})) << "E, F natural, C sharp in D major";

    // Where the change begins a line its header shows the new key and time signature; inside a
    // line the bar carries the key signature and draws the metre itself.
    const CBar& fifth = *gScore->GetBar(4);
    const CLine& line = *fifth.GetLine();
    if (line.firstBar == 4) {
        EXPECT_EQ(line.GetStaff(0)->key, 9);
        EXPECT_TRUE(line.GetStaff(0)->displayFlags & kStaffShowsMeter);
    } else {
        EXPECT_TRUE(fifth.barFlags & kBarDrawsTimeSignature);
        EXPECT_GT(fifth.keyChangeWidth, 0) << "room for the two sharps";
    }
    for (SInt32 l = 0; l < gScore->lines.GetCount(); ++l) {
        const CLine& each = *gScore->GetLine(l);
        EXPECT_EQ(each.GetStaff(0)->key, each.firstBar >= 4 ? 9 : 0) << "line " << l;
        EXPECT_EQ((each.GetStaff(0)->displayFlags & kStaffShowsMeter) != 0, l == 0 || each.firstBar == 4) << "line " << l;
    }

    // A bar count the song stored before its metre changed does not cut the score short: the
    // section's length under its metres decides.
    const SInt32 before = gScore->bars.GetCount();
    gCurrentSection->barsLow = 4;
    gCurrentSection->barsHigh = 0;
    ASSERT_EQ(BuildScoreFromSection(), 0);
    EXPECT_EQ(gScore->bars.GetCount(), before);
}

TEST_F(Bridge, AKeyChangeInsideALineAndAtALineStart)
{
    // Bars per line depend on the page; bar 1 of line 2 and a bar inside line 1 both take a key.
    ASSERT_TRUE(SetUpScore(2, 12, {}));
    ASSERT_TRUE(SetScoreKey(0, -2));
    const SInt16 secondLine = gScore->GetLine(1)->firstBar;
    ASSERT_GT(secondLine, 1);
    ASSERT_TRUE(SetScoreKey(1, 3)) << "inside the first line";
    ASSERT_TRUE(SetScoreKey(secondLine, 0)) << "at the second line's start";
    const auto keySigs = [](const CBar& bar) {
        std::vector<const CKeySig*> found;
        for (CBarItem* item = bar.Items(); item && item->type != kItemEnd; item = item->NextInBar())
            if (!item->IsDeleted() && item->IsKeySig())
                found.push_back(static_cast<const CKeySig*>(static_cast<CScoreItem*>(item)));
        return found;
    };
    const auto inside = keySigs(*gScore->GetBar(1));
    ASSERT_EQ(inside.size(), 2u) << "one for each track";
    EXPECT_EQ(inside[0]->previousKey, 2);
    EXPECT_EQ(inside[0]->newKey, 10);
    EXPECT_FALSE(inside[0]->displayFlags & kKeySigInHeader);
    // Two flats to three sharps cancelling only what goes: both flats and three sharps.
    EXPECT_EQ(KeySigShownSigns(*inside[0]), 5);
    EXPECT_EQ(gScore->GetBar(1)->keyChangeWidth, 5 * 24);
    const auto atStart = keySigs(*gScore->GetBar(secondLine));
    ASSERT_EQ(atStart.size(), 2u);
    EXPECT_TRUE(atStart[0]->displayFlags & kKeySigInHeader) << "the header draws it";
    EXPECT_EQ(atStart[0]->previousKey, 10);
    EXPECT_EQ(gScore->GetLine(0)->GetStaff(1)->key, 2) << "the first line starts in two flats";
    EXPECT_EQ(gScore->GetLine(1)->GetStaff(1)->key, 0);
    // A new key for the whole score takes every change away.
    ASSERT_TRUE(SetScoreKey(0, 1));
    EXPECT_TRUE(keySigs(*gScore->GetBar(1)).empty());
    for (SInt32 l = 0; l < gScore->lines.GetCount(); ++l)
        EXPECT_EQ(gScore->GetLine(l)->GetStaff(0)->key, 8) << "line " << l;
}

TEST_F(Bridge, ANoteSelectedInTheScoreIsSelectedInTheSequencerAndARebuildShowsItAgain)
{
    Import("notation/lilypond/change.mid");
    ASSERT_EQ(BuildScoreFromSection(), 0);
    // The F sharp, second note of bar 5.
    const auto notesOf = [](SInt32 bar) {
        std::vector<CRawNote*> notes;
        for (CBarItem* item = gScore->GetBar(bar)->Items(); item && item->type != kItemEnd; item = item->NextInBar())
            if (!item->IsDeleted() && item->IsNote())
                notes.push_back(static_cast<CRawNote*>(static_cast<CScoreItem*>(item)));
        return notes;
    };
    ASSERT_EQ(notesOf(4).size(), 3u);
    const std::vector<SequencerNoteRecord> records = NoteRecordsOfItem(*gScore, 4, *notesOf(4)[1]);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].pitch, 66);
    EXPECT_EQ(records[0].start, 4 * 1920 + 480);
    EXPECT_EQ(SelectScoreNotes(0, false, records.data(), 1), 1);
    EXPECT_TRUE(notesOf(4)[1]->Head(0).IsSelected());
    EXPECT_FALSE(notesOf(4)[0]->Head(0).IsSelected());

    ASSERT_TRUE(SelectTrackNotesFromScore(0, 0, records.data(), 1, 4, 480, 4, 960));
    const TrackRecord* track = GetNthTrackRecord(0);
    ASSERT_NE(track, nullptr);
    std::vector<std::pair<SInt32, int>> selected;
    Handle list = track->events.get();
    for (auto* e = reinterpret_cast<SeqEvent*>(*list); e->tick != 0;
         e = reinterpret_cast<SeqEvent*>(reinterpret_cast<UInt8*>(e) + EventSize(e)))
        if (e->flags & kEventSelected)
            selected.emplace_back(static_cast<SInt32>(e->tick), e->data[0]);
    // Four bars of 4/4 and one beat at 384 to the quarter, from tick 1.
    const SInt32 tick = 4 * 4 * 384 + 384 + 1;
    EXPECT_EQ(selected, (std::vector<std::pair<SInt32, int>>{{tick, 66}})) << "that note alone";
    EXPECT_EQ(static_cast<SInt32>(gSelectionStart.tick), tick);
    EXPECT_EQ(static_cast<SInt32>(gSelectionEnd.tick), tick + 384);
    EXPECT_TRUE(IsTrackNumberInSelection(track->number));

    // The sequencer's selection comes back in a rebuilt score; nothing else is selected there.
    ASSERT_EQ(BuildScoreFromSection(), 0);
    SInt32 heads = 0;
    for (SInt32 b = 0; b < gScore->bars.GetCount(); ++b)
        for (CRawNote* note : notesOf(b))
            heads += note->Head(0).IsSelected() ? 1 : 0;
    EXPECT_EQ(heads, 1);
    EXPECT_TRUE(notesOf(4)[1]->Head(0).IsSelected());

    // A record that plays no note of the track selects nothing, and no staff has no track.
    SequencerNoteRecord stray = records[0];
    stray.pitch = 67;
    ASSERT_TRUE(SelectTrackNotesFromScore(0, 0, &stray, 1, -1, 0, -1, 0));
    selected.clear();
    for (auto* e = reinterpret_cast<SeqEvent*>(*list); e->tick != 0;
         e = reinterpret_cast<SeqEvent*>(reinterpret_cast<UInt8*>(e) + EventSize(e)))
        if (e->flags & kEventSelected)
            selected.emplace_back(static_cast<SInt32>(e->tick), e->data[0]);
    EXPECT_TRUE(selected.empty());
    EXPECT_FALSE(SelectTrackNotesFromScore(0, 5, records.data(), 1, -1, 0, -1, 0));
}

namespace {

struct TrackNote {
    SInt32 tick;
    int key;
    UInt32 duration;
    UInt8 flags;
    bool operator==(const TrackNote&) const = default;
};

std::vector<TrackNote> NotesOfTrack(const TrackRecord& track)
{
    std::vector<TrackNote> notes;
    Handle list = track.events.get();
    for (auto* e = reinterpret_cast<SeqEvent*>(*list); e->tick != 0;
         e = reinterpret_cast<SeqEvent*>(reinterpret_cast<UInt8*>(e) + EventSize(e)))
        if ((e->status & 0xF0) == 0x90)
            notes.push_back({static_cast<SInt32>(e->tick), e->data[0], NoteDuration(e), e->flags});
    return notes;
}

std::vector<int> PitchesOfBar(SInt32 bar, SInt16 staff = 0)
{
    std::vector<int> pitches;
    for (CBarItem* item = gScore->GetBar(bar)->Items(); item && item->type != kItemEnd; item = item->NextInBar())
        if (!item->IsDeleted() && item->IsNote() && item->GetTrack() == staff) {
            const auto& note = *static_cast<CRawNote*>(static_cast<CScoreItem*>(item));
            for (SInt16 h = 0; h < note.HeadCount(); ++h)
                pitches.push_back(note.Head(h).pitch);
        }
    return pitches;
}

}  // namespace

// Four bars of 4/4 at 384 to the quarter, then bar 5 (D, F sharp, A in 3/4): the F sharp is the
// second note of bar 5.
constexpr SInt32 kFSharpTick = 4 * 4 * 384 + 384 + 1;

TEST_F(Bridge, ANoteDeletedInTheScoreLeavesItsTrackTheStaffAloneIsNotatedAgainAndUndoBringsItBack)
{
    SetUndoLevels(8);
    Import("notation/lilypond/change.mid");
    ASSERT_EQ(BuildScoreFromSection(), 0);
    const TrackRecord* track = GetNthTrackRecord(0);
    ASSERT_NE(track, nullptr);
    const std::vector<TrackNote> before = NotesOfTrack(*track);
    ASSERT_EQ(PitchesOfBar(4), (std::vector<int>{62, 66, 69}));
    std::vector<std::vector<int>> pitchesBefore;
    for (SInt32 b = 0; b < gScore->bars.GetCount(); ++b)
        pitchesBefore.push_back(PitchesOfBar(b));

    // Nothing selected in the score: nothing goes.
    ClearScoreSelection();
    EXPECT_FALSE(DeleteSelectedScoreNotes());
    EXPECT_EQ(NotesOfTrack(*GetNthTrackRecord(0)), before);

    // The score's own record of the head, as a click makes it.
    std::vector<SequencerNoteRecord> records;
    for (CBarItem* item = gScore->GetBar(4)->Items(); item && item->type != kItemEnd; item = item->NextInBar())
        if (!item->IsDeleted() && item->IsNote())
            for (const SequencerNoteRecord& r : NoteRecordsOfItem(*gScore, 4, *item))
                if (r.pitch == 66)
                    records.push_back(r);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(SelectScoreNotes(0, false, records.data(), 1), 1);

    const UInt32 rebuilds = gScoreRebuilds, renotations = gScoreTrackRenotations;
    ASSERT_TRUE(DeleteSelectedScoreNotes());
    std::vector<TrackNote> expected = before;
    std::erase_if(expected, [](const TrackNote& n) { return n.tick == kFSharpTick && n.key == 66; });
    ASSERT_EQ(expected.size() + 1, before.size());
    EXPECT_EQ(NotesOfTrack(*GetNthTrackRecord(0)), expected) << "that note alone left the track";

    // The staff is notated again from the song, without a rebuild of the whole score.
    SelectTrackNumber(GetNthTrackRecord(0)->number);
    ASSERT_EQ(NotateEditedTracks(), 0);
    EXPECT_EQ(gScoreRebuilds, rebuilds);
    EXPECT_EQ(gScoreTrackRenotations, renotations + 1);
    EXPECT_EQ(PitchesOfBar(4), (std::vector<int>{62, 69})) << "bar 5 keeps its D and A, a rest in the F sharp's place";
    for (SInt32 b = 0; b < gScore->bars.GetCount(); ++b)
        if (b != 4) {
            EXPECT_EQ(PitchesOfBar(b), pitchesBefore[static_cast<size_t>(b)]) << "bar " << b + 1;
        }

    // The deletion is the song's undoable edit.
    UndoCommand();
    EXPECT_EQ(NotesOfTrack(*GetNthTrackRecord(0)), before);
    ClearUndoHistory(0);
}

TEST_F(Bridge, AModifiedNoteTakesItsNewKeyDurationAndSpellingWhenItIsSelectedAndFoundAtItsTime)
{
    Import("notation/lilypond/change.mid");
    ASSERT_EQ(BuildScoreFromSection(), 0);
    const std::vector<TrackNote> before = NotesOfTrack(*GetNthTrackRecord(0));
    SequencerNoteRecord was{};
    was.start = 4 * 1920 + 480;
    was.pitch = 66;
    was.duration = 480;
    SequencerNoteRecord now = was;
    now.pitch = 65;
    now.duration = 960;
    now.SetFlags(0, 2);  // spelled with a flat

    struct Case {
        const char* what;
        SInt32 startShift;  // score ticks off the note's start
        bool selectFirst;
        bool changes;
    };
    const Case cases[] = {
        {"the selected note at its time", 0, true, true},
        {"a note the sequencer has not selected", 0, false, false},
        {"a record one score tick after the note", 1, true, false},
        {"a record one score tick before the note", -1, true, false},
    };
    for (const Case& c : cases) {
        ResetSongForTest();
        SetUndoLevels(8);
        Import("notation/lilypond/change.mid");
        ASSERT_EQ(BuildScoreFromSection(), 0);
        if (c.selectFirst) {
            ASSERT_TRUE(SelectTrackNotesFromScore(0, 0, &was, 1, -1, 0, -1, 0)) << c.what;
        }
        SequencerNoteRecord match = was;
        match.start += c.startShift;
        ASSERT_TRUE(ModifyTrackNotesFromScore(0, &match, &now, 1)) << c.what;
        std::vector<TrackNote> expected = before;
        for (TrackNote& n : expected)
            if (c.changes && n.tick == kFSharpTick && n.key == 66) {
                n.key = 65;
                n.duration = 768;   // 960 score ticks at 384 to the quarter
                n.flags = 0x20;     // the spelling in flag bits 4 to 6, no longer selected
            } else if (c.selectFirst && !c.changes && n.tick == kFSharpTick && n.key == 66) {
                n.flags |= kEventSelected;
            }
        EXPECT_EQ(NotesOfTrack(*GetNthTrackRecord(0)), expected) << c.what;
    }
    // No records, or no track with the staff: nothing is done.
    EXPECT_FALSE(ModifyTrackNotesFromScore(0, &was, &now, 0));
    EXPECT_FALSE(ModifyTrackNotesFromScore(7, &was, &now, 1));
    ClearUndoHistory(0);
}

TEST_F(Bridge, ADrumLaneTrackIsAPercussionStaffWhoseNotesStandWhereItsDrumMapPutsThem)
{
    ProgramResources resources;
    ASSERT_TRUE(resources.Open());
    ASSERT_EQ(MasterDrumCount(), 98);
    ASSERT_EQ(EnsureTrackEventList(), noErr);
    const SInt32 beat = gPPQ;
    ASSERT_EQ(InsertNote(1, 9, 38, 100, beat), noErr);             // a snare on beat 1
    ASSERT_EQ(InsertNote(1 + beat, 9, 42, 100, beat), noErr);      // a closed hi-hat on beat 2
    ASSERT_EQ(InsertNote(1 + 2 * beat, 9, 50, 100, beat), noErr);  // a user drum
    // The track shows a drum lane with rows for its keys: master drums 3 (Snare Drum-1), 13
    // (Closed HiHat-1) and a user drum.
    gCurrentTrack->laneKind = 1;
    Handle map = NewHandleClear(kDrumMapBaseSize);
    UInt8* m = DrumBytes(map);
    m[kDrumMapRowCount] = 3;
    const UInt8 keys[] = {50, 42, 38};
    for (int r = 0; r < 3; ++r)
        m[kDrumMapRowKeys + 1 + r] = keys[r];
    m[kDrumMapKeyValues + 38] = 3;
    m[kDrumMapKeyValues + 42] = 13;
    m[kDrumMapKeyValues + 50] = 120;
    gCurrentTrack->drumMap.set(map);
    gCurrentSection->key = 0x49;  // three flats, which drums do not take

    ASSERT_EQ(BuildScoreFromSection(), 0);
    const CTrack* track = gScore->GetTrack(0);
    EXPECT_TRUE(track->IsPercussion());
    EXPECT_EQ(track->GetClef(), kPercussionClef);
    EXPECT_EQ(track->startKey, 0);
    EXPECT_EQ(gScore->GetLine(0)->GetStaff(0)->key, 0) << "the line shows no key signature";
    EXPECT_EQ(track->DrumNote(0), 50) << "the map's rows in order";
    EXPECT_EQ(track->DrumNote(2), 38);
    // Each note head stands where its drum puts it, with its drum's head.
    struct Expected {
        UInt8 pitch;
        SInt8 position;
        UInt8 shape;
    };
    const Expected expected[] = {{38, 1, 0}, {42, -5, 4}, {50, 0, 0}};
    std::vector<Expected> found;
    for (CBarItem* item = gScore->GetBar(0)->Items(); item && item->type != kItemEnd; item = item->NextInBar())
        if (!item->IsDeleted() && item->IsNote()) {
            const NoteHead& head = static_cast<CRawNote*>(static_cast<CScoreItem*>(item))->Head(0);
            found.push_back({head.pitch, head.position, head.Shape()});
        }
    ASSERT_EQ(found.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(found[i].pitch, expected[i].pitch);
        EXPECT_EQ(found[i].position, expected[i].position) << int(found[i].pitch);
        EXPECT_EQ(found[i].shape, expected[i].shape) << int(found[i].pitch);
    }
    // A drum kind past the tables sits on the middle line with a plain head.
    UInt8 head = 9;
    SInt8 position = 9;
    DrumStaffPlace(200, &head, &position);
    EXPECT_EQ(head, 0);
    EXPECT_EQ(position, 0);
}

TEST_F(Bridge, ASongWithoutATrackToNotateStillGetsOneEmptyStaff)
{
    ASSERT_EQ(BuildScoreFromSection(), 0);
    ASSERT_NE(gScore, nullptr);
    EXPECT_EQ(gScore->tracks.GetCount(), 1);
    EXPECT_GE(gScore->bars.GetCount(), 1);
}

TEST_F(Bridge, KeysAreStoredAsFlatsOrSharpsPlusSeven)
{
    ASSERT_TRUE(SetUpScore(1, 4, {}));
    const struct {
        SInt16 key;
        UInt8 code;
    } cases[] = {{-3, 3}, {3, 10}, {0, 0}, {-7, 7}, {7, 14}};
    for (const auto& c : cases) {
        ASSERT_TRUE(SetScoreKey(0, c.key));
        EXPECT_EQ(gScore->GetTrack(0)->startKey, c.code) << c.key;
        EXPECT_EQ(gScore->GetLine(0)->GetStaff(0)->key, c.code) << c.key;
    }
    EXPECT_FALSE(SetScoreKey(0, 8));
}

// The grid's duration codes, and the grid a song's section sets: a code the table does not hold
// (a damaged or foreign file) and 0 take the default, the sixteenth.
TEST_F(Bridge, TheSectionsGridCodeSetsTheNotationGridWithinTheTableOfDurations)
{
    const SInt16 ticks[] = {3840, 1920, 960, 480, 240, 120, 60, 30, 15};
    for (SInt16 code = 0; code <= 8; ++code)
        EXPECT_EQ(GridTicks(code), ticks[code]) << "code " << code;
    EXPECT_EQ(GridTicks(-1), 3840) << "below the table: its first duration";
    EXPECT_EQ(GridTicks(40), 15) << "beyond the table: its last duration";

    const struct {
        UInt16 stored;
        SInt16 grid;
    } cases[] = {{3, 3}, {8, 8}, {1, 1}, {0, 5}, {9, 5}, {0xFFFF, 5}, {700, 5}};
    for (const auto& c : cases) {
        gCurrentSection->notationView[2] = c.stored;
        ASSERT_EQ(BuildScoreFromSection(), 0) << c.stored;
        ASSERT_NE(gScorePrefs, nullptr);
        EXPECT_EQ(gScorePrefs->gridCode, c.grid) << "stored code " << c.stored;
    }
}

TEST_F(Bridge, ANoteStartingAtTheEndOfTheLastBarFailsTheNotation)
{
    ASSERT_TRUE(SetUpScore(1, 2, {}));
    SequencerNoteRecord late = NoteOf(60);
    late.start = 2 * 1920;
    EXPECT_FALSE(NotateScoreTrack(0, &late, 1, 0));
    late.start = 2 * 1920 - 480;
    EXPECT_TRUE(NotateScoreTrack(0, &late, 1, 0)) << "the last beat of the last bar";
}

TEST_F(Bridge, TheScoresLayoutIsSavedWithTheSongAndComesBackWithItsNotesNotatedAgain)
{
    Import("smf/lilypond_waltz.mid");
    ASSERT_EQ(BuildScoreFromSection(), 0);
    // What the notation editor keeps: a clef the user chose and the page arrangement (the pages
    // stacked), stored while the view is zoomed.
    ASSERT_TRUE(SetScoreClef(1, 0));
    doc.DoCommand(kCommandZoomIn);
    ASSERT_EQ(doc.scale, 150);
    doc.cursor.viewMode = 2;

    std::vector<UInt8> song;
    ASSERT_EQ(SaveSongToMemory(&song), noErr) << "saving stores the score first";
    ASSERT_NE(gCurrentSection->notation.get(), nullptr);
    EndScore();
    doc.scale = 100;
    doc.cursor.viewMode = 0;
    ResetSongForTest();
    ASSERT_EQ(ReadSongFromMemory(song.data(), static_cast<Size>(song.size())), noErr);

    ASSERT_EQ(BuildScoreFromSection(), 0);
    ASSERT_EQ(gScore->tracks.GetCount(), 2);
    EXPECT_EQ(gScore->GetTrack(1)->GetClef(), 0) << "the stored clef, not the one the notes choose";
    EXPECT_EQ(gScore->GetLine(0)->GetStaff(1)->clef, 0);
    EXPECT_EQ(doc.cursor.viewMode, 2);
    std::vector<std::string> problems;
    const std::vector<std::string> bass = DescribeNotatedTrack(*gScore, 1, &problems);
    ASSERT_FALSE(bass.empty());
    EXPECT_EQ(bass[0], "bar 1: E3/4 <G3 B3>/4 <G3 B3>/4") << "the notes notated again, read in the treble clef";
}

// The chord symbols of a song's chords: a text of the chord kind for each at its bar and time,
// standing over the staves; removing them leaves every other text; saved with the song, they come
// back with its score.
namespace {
struct ShownText {
    SInt32 bar;
    SInt16 time;
    std::string text;
    UInt8 kind;
};
std::vector<ShownText> TextsOf(const CScore& score)
{
    std::vector<ShownText> out;
    for (SInt32 b = 0; b < score.bars.GetCount(); ++b)
        for (CBarItem* item = score.GetBar(b)->Items(); item && item->type != kItemEnd; item = item->NextInBar())
            if (item->type == kTextType && !item->IsDeleted())
                out.push_back({b, item->time, std::string(TextCharacters(*item)), TextKind(*item)});
    return out;
}
}  // namespace

TEST_F(Bridge, ChordNamesBecomeChordSymbolTextsAtTheirBarsAndComeBackWithTheSong)
{
    Import("smf/lilypond_waltz.mid");
    ASSERT_EQ(BuildScoreFromSection(), 0);
    const SInt32 ppq = gCurrentSection->ppq > 0 ? gCurrentSection->ppq : gPPQ;
    // The waltz is in 3/4: bar 2 starts three beats after the start.
    const struct {
        const char* name;
        SInt32 tick;
        bool placed;
        SInt32 bar;
        SInt16 time;
    } chords[] = {{"Eb", 1, true, 0, 0},
                  {"Cm7", 1 + 3 * ppq + ppq, true, 1, 480},
                  {"Ab/C", 1 + 6 * ppq + ppq / 2, true, 2, 240},
                  {"G7", 1 + 3000 * ppq, false, 0, 0}};
    std::vector<ShownText> expected;
    for (const auto& c : chords) {
        EXPECT_EQ(AddScoreChordText(c.name, c.tick), c.placed) << c.name;
        if (c.placed)
            expected.push_back({c.bar, c.time, c.name, kTextChordKind});
    }
    // A text of another kind, which the chords leave alone.
    CBar* bar3 = gScore->GetBar(3);
    ASSERT_NE(AddBarText(*bar3, 0, 0, "dolce", 0, 0, 0, 10, 0), nullptr);
    std::vector<ShownText> texts = TextsOf(*gScore);
    ASSERT_EQ(texts.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(texts[i].bar, expected[i].bar) << expected[i].text;
        EXPECT_EQ(texts[i].time, expected[i].time) << expected[i].text;
        EXPECT_EQ(texts[i].text, expected[i].text);
        EXPECT_EQ(texts[i].kind, kTextChordKind);
    }
    for (SInt32 b = 0; b < 3; ++b)
        for (CBarItem* item = gScore->GetBar(b)->Items(); item && item->type != kItemEnd; item = item->NextInBar())
            if (item->type == kTextType) {
                EXPECT_EQ(item->GetTrack(), 0) << "a chord symbol belongs to the system";
                EXPECT_LT(item->GetStartDY(), -48) << "its box stands above the top staff line";
            }

    // Saved and read again, the score shows them where they were.
    std::vector<UInt8> song;
    ASSERT_EQ(SaveSongToMemory(&song), noErr);
    EndScore();
    ResetSongForTest();
    ASSERT_EQ(ReadSongFromMemory(song.data(), static_cast<Size>(song.size())), noErr);
    ASSERT_EQ(BuildScoreFromSection(), 0);
    texts = TextsOf(*gScore);
    ASSERT_EQ(texts.size(), expected.size() + 1);
    EXPECT_EQ(texts[1].text, "Cm7");
    EXPECT_EQ(texts[1].bar, 1);

    EXPECT_EQ(RemoveScoreChordTexts(), static_cast<SInt32>(expected.size()));
    texts = TextsOf(*gScore);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "dolce") << "only the chord symbols go";
    EXPECT_EQ(RemoveScoreChordTexts(), 0);
}

// Notices 7 (and 3, which also marks the song changed) give the section the score's own part;
// a score that waits to be built again leaves the section's block as it was.
TEST_F(Bridge, TheSectionsPartOfTheScoreGoesIntoTheSongOnlyFromABuiltScore)
{
    Import("smf/lilypond_waltz.mid");
    ASSERT_EQ(BuildScoreFromSection(), 0);
    for (SInt16 code : {7, 3}) {
        DisposeHandle(gCurrentSection->notation.get());
        gCurrentSection->notation.set(nullptr);
        ScoreNotify(code);
        ASSERT_NE(gCurrentSection->notation.get(), nullptr) << "notice " << code;
        EXPECT_GT(GetHandleSize(gCurrentSection->notation.get()), 0) << "the lines' records at least";

        Handle kept = NewHandle(6);
        DisposeHandle(gCurrentSection->notation.get());
        gCurrentSection->notation.set(kept);
        gScoreBuilt = false;
        ScoreNotify(code);
        EXPECT_EQ(gCurrentSection->notation.get(), kept) << "notice " << code << " from a stale score";
        gScoreBuilt = true;
    }
}

TEST_F(Bridge, AStaleScoreNeverOverwritesWhatTheSongStored)
{
    Import("smf/lilypond_waltz.mid");
    ASSERT_EQ(BuildScoreFromSection(), 0);
    std::vector<UInt8> song;
    ASSERT_EQ(SaveSongToMemory(&song), noErr);
    Handle stored = gCurrentSection->notation.get();
    ASSERT_NE(stored, nullptr);
    const std::vector<UInt8> before(*stored, *stored + GetHandleSize(stored));

    ASSERT_TRUE(SetScoreClef(0, 1));
    gScoreBuilt = false;  // as after an invalidation, before the next rebuild
    ASSERT_EQ(SaveSongToMemory(&song), noErr);
    stored = gCurrentSection->notation.get();
    EXPECT_EQ(std::vector<UInt8>(*stored, *stored + GetHandleSize(stored)), before);
}

TEST_F(Bridge, ThePrintRecordTravelsInTheSongsNotationSlot)
{
    Import("smf/lilypond_waltz.mid");
    ASSERT_EQ(BuildScoreFromSection(), 0);
    // Page Setup chose A4 landscape with one-inch side margins.
    PageSetupValues a4;
    a4.margins[0] = a4.margins[2] = 1000;
    a4.paperWidth = 11693;
    a4.paperHeight = 8268;
    a4.device.paper = 3;
    a4.device.landscape = 1;
    doc.MakePrinter();
    doc.GetPrinter()->WriteRecord(a4);
    doc.ReadPrintRecord();
    const Rect paper = doc.paperRect, printable = doc.printableRect;
    ASSERT_EQ(paper.right, 841) << "11.693 inches at 72 to the inch";

    std::vector<UInt8> song;
    ASSERT_EQ(SaveSongToMemory(&song), noErr);
    EndScore();

    // A document that never had a print record takes the song's when the song is read.
    {
        CZelDoc reopened;
        SetCurrentScoreDocument(&reopened);
        ResetSongForTest();
        ASSERT_EQ(ReadSongFromMemory(song.data(), static_cast<Size>(song.size())), noErr);
        ASSERT_NE(reopened.GetPrintRecord(), nullptr);
        EXPECT_EQ(reopened.paperRect.right, paper.right);
        EXPECT_EQ(reopened.paperRect.bottom, paper.bottom);
        EXPECT_EQ(reopened.printableRect.left, printable.left);
        EXPECT_NE(reopened.GetPrintRecord(), gNotationDocumentData) << "the document keeps its own copy";

        // Saved again before the score is built: the song keeps the record it brought.
        reopened.MakePrinter();
        reopened.GetPrinter()->WriteRecord(PageSetupValues{});
        gScoreBuilt = false;
        std::vector<UInt8> again;
        ASSERT_EQ(SaveSongToMemory(&again), noErr);
        CZelDoc third;
        SetCurrentScoreDocument(&third);
        ResetSongForTest();
        ASSERT_EQ(ReadSongFromMemory(again.data(), static_cast<Size>(again.size())), noErr);
        EXPECT_EQ(third.paperRect.right, paper.right) << "still A4 landscape, not the unbuilt score's Letter";
        SetCurrentScoreDocument(&doc);
    }

    // A slot that holds no print record is refused: the document keeps its paper.
    Handle junk = NewHandleClear(60);
    const Rect before = doc.paperRect;
    EXPECT_EQ(ScoreSongSlot(junk, false), nullptr);
    EXPECT_EQ(doc.paperRect.right, before.right);
    DisposeHandle(junk);
    gScoreBuilt = false;
    EXPECT_EQ(ScoreSongSlot(nullptr, true), nullptr) << "nothing is saved from a score that is not built";
}

TEST_F(Bridge, TheRangeSearchFindsTheFirstBarFromTheCursorWithANoteOutsideTheStaffsRange)
{
    Import("smf/lilypond_waltz.mid");
    ASSERT_EQ(BuildScoreFromSection(), 0);
    // In E flat: the melody's C5 (72) stands in bar 2, its D4 (62) in bars 6 and 7; the bass
    // starts on E flat 3 (51) with G3 and B flat 3 (58) above it.
    struct Case {
        SInt16 staff, low, high, fromBar;
        bool found;
        SInt16 bar;
    };
    const Case cases[] = {
        {0, 0, 71, 0, true, 1},     {0, 63, 127, 0, true, 5}, {0, 63, 127, 5, true, 5},
        {0, 63, 127, 6, true, 6},   {1, 0, 57, 0, true, 0},   {1, 52, 127, 1, true, 1},
        {0, 0, 127, 3, false, 3},
    };
    for (const Case& c : cases) {
        CTrack* track = gScore->GetTrack(c.staff);
        track->SetLowNote(c.low);
        track->SetHighNote(c.high);
        doc.cursor.trackIndex = c.staff;
        doc.SetCursorBar(c.fromBar, false);
        EXPECT_TRUE(doc.DoCommand(kCommandFindRangeProblem));
        EXPECT_EQ(doc.cursor.barIndex, c.bar) << "staff " << c.staff << " range " << c.low << ".." << c.high << " from bar "
                                              << c.fromBar;
        EXPECT_EQ(doc.FindRangeProblem(true), c.found) << "a second search from the bar found stays on it";
        track->SetLowNote(0);
        track->SetHighNote(127);
    }
    // The score keeps no faulty bars: the other search finds nothing and leaves the cursor.
    doc.SetCursorBar(2, false);
    EXPECT_FALSE(doc.FindRangeProblem(false));
    EXPECT_EQ(doc.cursor.barIndex, 2);
}

TEST_F(Bridge, ARenamedTrackGivesItsStaffTheNewName)
{
    Import("smf/lilypond_waltz.mid");
    ASSERT_EQ(BuildScoreFromSection(), 0);
    const TrackRecord* second = GetNthTrackRecord(1);
    ASSERT_NE(second, nullptr);
    const SInt16 staff = static_cast<SInt16>(second->kept107);
    ASSERT_LT(staff, gScore->tracks.GetCount());
    auto staffName = [&] {
        char name[64] = {};
        gScore->GetTrack(staff)->GetName(name, true);
        return std::string(name);
    };
    auto rename = [](const char* name) {
        Str255 p;
        CToPString(name, p);
        SetCurrentTrackName(p);
    };
    SelectTrackNumber(second->number);
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {{"Bass", "Bass"}, {"Left hand   ", "Left hand"}, {"", "Untitled"}};
    for (const auto& c : cases) {
        rename(c.typed);
        EXPECT_EQ(staffName(), c.shown) << "renamed \"" << c.typed << "\"";
    }
    // The other staff keeps its name.
    char first[64] = {};
    gScore->GetTrack(static_cast<SInt16>(GetNthTrackRecord(0)->kept107))->GetName(first, true);
    EXPECT_STREQ(first, "Untitled");

    // A score waiting to be built again is left alone: the rebuild brings the name.
    gScoreBuilt = false;
    rename("Cello");
    EXPECT_EQ(staffName(), "Untitled");
    ASSERT_EQ(BuildScoreFromSection(), 0);
    EXPECT_EQ(staffName(), "Cello");
}

namespace {

// What the song track's output receives: status, key, velocity.
std::vector<std::array<int, 3>> gHeard;
void Hear(MidiMessage* m, UInt8) { gHeard.push_back({m->data[0], m->data[1], m->data[2]}); }

}  // namespace

// A press on a head sounds the head's pitch with its velocity on the channel and output of the
// staff's song track, and the end of the press stops it. The audition switch, a press beside the
// heads and transposed display decide what sounds.
TEST_F(Bridge, APressedHeadSoundsOnItsSongTrackUntilThePressEnds)
{
    Import("notation/lilypond/change.mid");
    ASSERT_EQ(BuildScoreFromSection(), 0);
    TrackRecord* track = GetNthTrackRecord(0);
    ASSERT_NE(track, nullptr);
    SetTrackSendRoutine(track, Hear);
    track->midiChannel = 3;
    CRawNote* fSharp = nullptr;
    for (CBarItem* item = gScore->GetBar(4)->Items(); item && item->type != kItemEnd; item = item->NextInBar())
        if (!item->IsDeleted() && item->IsNote() && static_cast<CRawNote*>(static_cast<CScoreItem*>(item))->Head(0).pitch == 66)
            fSharp = static_cast<CRawNote*>(static_cast<CScoreItem*>(item));
    ASSERT_NE(fSharp, nullptr);
    const int velocity = fSharp->Head(0).velocity;
    ASSERT_GT(velocity, 0);

    struct Case {
        const char* what;
        bool audition;
        SInt16 hitKind;
        SInt8 transposition;  // in transposed display
        std::vector<std::array<int, 3>> heard;
    };
    const Case cases[] = {
        {"a head pressed", true, 4, 0, {{0x93, 66, velocity}, {0x93, 66, 0}}},
        {"audition off", false, 4, 0, {}},
        {"no head hit", true, 0, 0, {}},
        // Written a tone above what sounds (a B flat instrument): the sounding pitch plays.
        {"transposed display", true, 4, 2, {{0x93, 64, velocity}, {0x93, 64, 0}}},
    };
    CTrack* staffTrack = gScore->GetTrack(0);
    for (const Case& c : cases) {
        gScorePrefs->notationSwitches[9] = c.audition ? 1 : 0;
        staffTrack->SetTransposition(c.transposition);
        staffTrack->nameFlags = static_cast<UInt8>(c.transposition ? staffTrack->nameFlags | kTrackTransposedDisplay
                                                                   : staffTrack->nameFlags & ~kTrackTransposedDisplay);
        gHeard.clear();
        gHitKind = c.hitKind;
        gHitPart = 0;
        DragState drag;
        fSharp->DragBegin(drag);
        // Held while the note-off queue runs on.
        for (int i = 0; i < 500; ++i)
            ServiceNoteOffQueue();
        EXPECT_EQ(gHeard.size(), c.heard.empty() ? 0u : 1u) << c.what;
        drag.moved = 1;
        fSharp->DragEnd(drag);
        EXPECT_EQ(gHeard, c.heard) << c.what;
        EXPECT_EQ(fSharp->GetTrack(), 0) << "the press moves nothing";
    }

    // The bridge call itself: velocity 0 stops only its own pitch, 128 takes the sequencer's
    // default velocity, and a staff that no song track has sounds nothing.
    gHeard.clear();
    AuditionSequencerNote(0, 60, 128);
    AuditionSequencerNote(0, 67, 90);
    AuditionSequencerNote(0, 60, 0);
    AuditionSequencerNote(5, 62, 90);
    EXPECT_EQ(gHeard, (std::vector<std::array<int, 3>>{{0x93, 60, gDefaultVelocity}, {0x93, 67, 90}, {0x93, 60, 0}}));
    ASSERT_EQ(StopPreviewNotes(), noErr);
    EXPECT_EQ(gHeard.size(), 3u) << "the previews' stop leaves the score's audition alone";
    AuditionSequencerNote(0, 67, 0);
    EXPECT_EQ(gHeard.back(), (std::array<int, 3>{0x93, 67, 0}));
}

// Dragging the pressed head moves the selected heads one step at a time towards the pointer's
// staff position, by staff positions or, with the chromatic preference, by semitones, and each
// new pitch sounds in place of the last.
TEST_F(Bridge, DraggingAPressedHeadMovesItAStepAtATimeAndSoundsEachNewPitch)
{
    Import("notation/lilypond/change.mid");
    ASSERT_EQ(BuildScoreFromSection(), 0);
    TrackRecord* track = GetNthTrackRecord(0);
    SetTrackSendRoutine(track, Hear);
    track->midiChannel = 0;
    CBar* bar = gScore->GetBar(4);  // 3/4 in D major
    MakeBarCurrent(bar);
    CRawNote* note = nullptr;
    for (CBarItem* item = bar->Items(); item && item->type != kItemEnd; item = item->NextInBar())
        if (!item->IsDeleted() && item->IsNote() && static_cast<CRawNote*>(static_cast<CScoreItem*>(item))->Head(0).pitch == 66)
            note = static_cast<CRawNote*>(static_cast<CScoreItem*>(item));
    ASSERT_NE(note, nullptr);
    const int v = note->Head(0).velocity;
    const SInt16 start = note->Head(0).Position();
    note->SelectPart(0);
    gScorePrefs->notationSwitches[9] = 1;
    gScorePrefs->notationSwitches[5] = 0;
    gHitKind = 4;
    gHitPart = 0;
    gHeard.clear();
    DragState drag;
    note->DragBegin(drag);

    struct Step {
        SInt16 target;  // the pointer's staff position, from the head's first
        bool chromatic;
        int pitch;
        SInt16 position;
    };
    const Step steps[] = {
        {2, false, 67, 1},   // F sharp to G, the key's pitch one place up
        {2, false, 69, 2},   // and to A: one step each time, however far the pointer is
        {2, false, 69, 2},   // there: nothing moves
        {1, true, 68, 1},    // a semitone down: G sharp, spelled by the key
    };
    for (const Step& s : steps) {
        gScorePrefs->notationSwitches[5] = s.chromatic ? 1 : 0;
        drag.step = static_cast<SInt16>(start + s.target);
        note->DragTrack(drag);
        EXPECT_EQ(note->Head(0).pitch, s.pitch) << "towards " << s.target;
        EXPECT_EQ(note->Head(0).Position(), start + s.position) << "towards " << s.target;
    }
    note->DragEnd(drag);
    EXPECT_EQ(gHeard, (std::vector<std::array<int, 3>>{{0x90, 66, v}, {0x90, 66, 0}, {0x90, 67, v}, {0x90, 67, 0},
                                                        {0x90, 69, v}, {0x90, 69, 0}, {0x90, 68, v}, {0x90, 68, 0}}));
}
