// Duration, Channel, Delete Duplicates, Scale Time, Shift and the nudge, Shuffle Notes, Extract
// Data and Paste And on small event lists, each taken back by one Undo.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editors/options/NoteOps.h"
#include "editors/quantize/Quantize.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/EventClipboard.h"
#include "editors/sequence/RangeEngines.h"
#include "compose/ScaleLists.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/RandomNumbers.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/songdb/song_builder.h"
#include "tests/compose/scale_lists_fixture.h"

namespace {

// The short form in which the tests write both their input and the list they expect. Velocity and
// the selected mark are not held, so a change to either shows only in a comparison of Bytes().
struct Ev {
    SInt32 tick;
    UInt8 status;  // kind | channel
    UInt8 data1;
    UInt32 duration;  // notes
};

// Lists are compared as text so that a failure prints both in full. N(100, 10) becomes "(100 144
// 60 10)": the status is printed in decimal with its channel in the low four bits.
std::string Show(const std::vector<Ev>& v)
{
    std::string s;
    for (const Ev& e : v)
        s += "(" + std::to_string(e.tick) + " " + std::to_string(e.status) + " " + std::to_string(e.data1) + " " +
             std::to_string(e.duration) + ")";
    return s;
}

// A copy of track 0's stored list, with flags and velocities, that stays as it was while later
// edits change the track. A missing track or list gives an empty vector.
std::vector<UInt8> Bytes()
{
    TrackRecord* t = GetTrackRecordByNumber(0);
    if (!t || !t->events.get()) return {};
    const auto* p = reinterpret_cast<const UInt8*>(*t->events.get());
    return std::vector<UInt8>(p, p + GetHandleSize(t->events.get()));
}

// Decodes the copy made by Bytes(). Events differ in size, so each step goes by EventSize, and
// tick 0 ends the list. The loop also stops when fewer bytes than an end marker remain, so that no
// header is read past the copy.
std::vector<Ev> Events()
{
    std::vector<Ev> out;
    const std::vector<UInt8> b = Bytes();
    for (size_t at = 0; at + kEndMarkerSize <= b.size();) {
        const auto* e = reinterpret_cast<const SeqEvent*>(b.data() + at);
        if (e->tick == 0) break;
        const bool note = (e->status & 0xF0) == 0x90;
        // Other kinds get a duration of 0, the same value that C() puts into an expected event.
        out.push_back({SInt32(e->tick), e->status, e->data[0], note ? NoteDuration(e) : 0});
        at += EventSize(e);
    }
    return out;
}

// The events put into track 0, every one selected.
void Put(const std::vector<Ev>& events)
{
    // Insertion goes to the current track, so track 0 has to be selected first, as Fresh does. A
    // failed ASSERT_EQ in a helper returns from the helper alone: the test is marked as failed,
    // yet its caller runs on.
    for (const Ev& e : events) {
        if ((e.status & 0xF0) == 0x90)
            ASSERT_EQ(InsertNote(e.tick, e.status & 0x0F, e.data1, 100, e.duration), noErr);
        else
            ASSERT_EQ(InsertShortEvent(e.status & 0xF0, e.tick, e.status & 0x0F, e.data1, 64), noErr);
    }
    // The marks are set in a second pass, because the insert calls take no flags. The handle is
    // dereferenced after the last insertion, as a growing block may move.
    Handle h = gCurrentTrack->events.get();
    for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
        auto* e = reinterpret_cast<SeqEvent*>(*h + at);
        if (e->tick == 0) break;
        // Without this mark the fixture's note filter turns the note down and the operations would
        // leave it alone.
        e->flags |= kEventSelected;
        at += EventSize(e);
    }
}

// The duration comes before the key. The channel counts from 0 and is or-ed into the status:
// N(106, 5, 60, 3) has status 0x93.
Ev N(SInt32 tick, UInt32 duration, UInt8 key = 60, UInt8 channel = 0) { return Ev{tick, UInt8(0x90 | channel), key, duration}; }
Ev C(SInt32 tick, UInt8 number = 7) { return Ev{tick, 0xB0, number, 0}; }

// The operations take their input from globals: the song, the track and time selections, the
// filters and the clipboard. The fixture sets these up anew, so one test's state does not reach
// the next.
class NoteOps : public testing::Test {
protected:
    ScaleListsForTest lists_;  // the named scales and chords
    void SetUp() override
    {
        Fresh();
        gUndoLevels = 16;
        SetUndoLevels(16);
        ResetUndoTask();
    }
    void TearDown() override { DisposeUndoRing(); }
    // Called by SetUp and again by tests that loop over cases, each of which needs an empty song.
    // It leaves the undo ring and the operations' own settings, such as gNudgeSetting, as they
    // are; tests set the latter themselves.
    static void Fresh()
    {
        ResetSongForTest();
        SelectTrackRecord(0);
        ClearTrackSelection();
        gTrackSelection.first = gTrackSelection.last = 0;
        TrackSetAdd(gTrackSelection, 0);
        gEditOptionBits = 0;
        // The full key range, so that no note is left out because of its pitch.
        gSelectionLowKey = 0;
        gSelectionHighKey = 127;
        gEditEventFilter = IsEventSelectedEditable;
        // The status is masked, so notes on any channel pass.
        gEditNoteFilter = [](const SeqEvent* e) { return (e->status & 0xF0) == 0x90 && (e->flags & kEventSelected); };
        gEventClipboard = EventClipboard{};
        // With this window the extend case's notes at 1, 21 and 41 count as one chord, while the
        // note at 481 starts the next group.
        gChordWindow = 48;
    }
    // Selects section 0 and track 0 again after a command or an undo, so that what is read next
    // does not depend on what the command left selected.
    static void Current()
    {
        SelectSection(0);
        ReselectCurrentTrack();
        SelectEditTrack(0);
    }
    // Undo gives the list back byte for byte.
    static void ExpectUndoGives(const std::vector<UInt8>& before, const char* what)
    {
        // Exactly one step is taken back, so a command that recorded its edit in two steps would
        // fail here. The comparison covers flags and velocities too.
        UndoCommand();
        Current();
        EXPECT_EQ(Bytes(), before) << what;
    }
};

}  // namespace

TEST_F(NoteOps, DurationModesRewriteTheSelectedNotes)
{
    struct Case {
        const char* name;
        DurationSettings s;
        std::vector<Ev> before, after;
    };
    // The percentage runs from 100 to 200 across the selection 1 to 961. A note at 481 lies
    // 480/960, or half, of the way along and gets 150 percent: 240 becomes 360.
    DurationSettings ramp;
    ramp.mode = kDurationScaleFromTo;
    ramp.fromPercent = 100;
    ramp.toPercent = 200;
    DurationSettings half;
    half.mode = kDurationScaleTo;
    half.scalePercent = 50;
    // 240 - 500 would be -260, which is held at 1.
    DurationSettings add;
    add.mode = kDurationAdd;
    add.addAmount = -500;
    DurationSettings none;
    none.setValue = 0;
    // The chord's notes at 1, 21 and 41 all run to the next group at 481, giving 480, 460 and 440.
    // The last group runs to the selection end: 961 - 481 = 480.
    DurationSettings extend;
    extend.mode = kDurationExtend;
    // The notes at 1 and 5 are one group and both start at 1. The next group follows one set value
    // later, at 1 + 120 = 121.
    DurationSettings pack;
    pack.setValue = 120;
    pack.flags = kDurationConcatenate;
    // The first note sounds from 1 to 481, across the second at 241. It is cut to end 10 ticks
    // before that, at 231, so its length is 230. The second then lasts to the old end: 481 - 241 =
    // 240.
    DurationSettings trim;
    trim.mode = kDurationAdd;
    trim.minimumGap = 10;
    trim.flags = kDurationTrimOverlaps;
    const std::vector<Case> cases = {
        {"the ramp scales by where the note starts", ramp, {N(1, 240), N(481, 240, 62)}, {N(1, 240), N(481, 360, 62)}},
        {"a scaled note keeps at least one tick", half, {N(100, 1)}, {N(100, 1)}},
        {"a negative add keeps at least one tick", add, {N(100, 240)}, {N(100, 1)}},
        {"a set value of 0 removes the notes", none, {N(100, 10), C(200), N(300, 10)}, {C(200)}},
        {"extend passes over chord notes; the last reaches the selection end", extend,
         {N(1, 10), N(21, 10, 62), N(41, 10, 64), N(481, 10)}, {N(1, 480), N(21, 460, 62), N(41, 440, 64), N(481, 480)}},
        {"extend never shortens a last note past the end", extend, {N(1, 10), N(481, 2000, 62)}, {N(1, 480), N(481, 2000, 62)}},
        {"concatenate packs the groups one set value apart", pack, {N(1, 10), N(5, 10, 62), N(500, 10, 64)},
         {N(1, 120), N(1, 120, 62), N(121, 120, 64)}},
        {"trim leaves the gap and keeps the old end", trim, {N(1, 480), N(241, 100)}, {N(1, 230), N(241, 240)}},
    };
    for (const Case& c : cases) {
        Fresh();
        Put(c.before);
        // The end tick is outside the selection, so this one is 960 ticks long.
        SetTimeSelection(1, 961);
        ApplyDurationToTrack(c.s);
        EXPECT_EQ(Show(Events()), Show(c.after)) << c.name;
    }
}

TEST_F(NoteOps, DurationLeavesUnselectedNotesAndUndoes)
{
    Put({N(100, 10), N(200, 10, 62)});
    // The first event starts at offset 0 of the list, so this clears the mark of the note at 100.
    // It comes before the bytes are saved, or the comparison after Undo would differ in this flag.
    reinterpret_cast<SeqEvent*>(*gCurrentTrack->events.get())->flags &= UInt8(~kEventSelected);
    const std::vector<UInt8> before = Bytes();
    SetTimeSelection(1, 961);
    gDurationSettings = DurationSettings{};
    gDurationSettings.setValue = 300;
    ApplyDuration();
    Current();
    EXPECT_EQ(Show(Events()), Show({N(100, 10), N(200, 300, 62)}));
    ExpectUndoGives(before, "duration");
}

TEST_F(NoteOps, ChannelRewritesChannelMessagesOnly)
{
    Put({N(100, 10), C(150), {160, 0xE0, 0, 0}, N(2000, 10, 62)});
    const std::vector<UInt8> before = Bytes();
    SetTimeSelection(1, 961);
    // The setting counts from 0, so 15 turns 0x90 into 0x9F.
    gChannelSetting = 15;
    ApplyChannel();
    Current();
    const std::vector<Ev> after = Events();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[0].status, 0x9F);
    EXPECT_EQ(after[1].status, 0xBF);
    EXPECT_EQ(after[2].status, 0xEF);
    EXPECT_EQ(after[3].status, 0x90) << "outside the selection";
    ExpectUndoGives(before, "channel");
}

TEST_F(NoteOps, DuplicatesGoWithinTheToleranceOfTheLastKeptNote)
{
    // 105 is within 10 of 100; 112 is 12 after 100 and stays; 125 is 13 after 112. A note of
    // the key on another channel is a duplicate too; another key is not.
    Put({N(100, 5), N(105, 5), N(106, 5, 60, 3), N(107, 5, 61), N(112, 5), N(125, 5)});
    const std::vector<UInt8> before = Bytes();
    SetTimeSelection(1, 961);
    gDuplicateTolerance = 10;
    ApplyDeleteDuplicates();
    Current();
    // The distance is taken from the last note kept, not the last one seen. Measured from the
    // deleted note at 105, the one at 112 would be only 7 away and would go as well.
    EXPECT_EQ(Show(Events()), Show({N(100, 5), N(107, 5, 61), N(112, 5), N(125, 5)}));
    ExpectUndoGives(before, "delete duplicates");
}

TEST_F(NoteOps, ScaleTimeMovesTimesAndLengthsFromTheSelectionStart)
{
    struct Case {
        const char* name;
        UInt32 flags;
        std::vector<Ev> before, after;
        SInt32 newEnd;
    };
    // Times scale about the start: 481 expands to 1 + 480 * 2 = 961, and 960 compresses to 1 + 959
    // / 2 = 480, rounded down. With insert or delete, what follows moves by the change in length:
    // 1000 + 960 = 1960, or 1000 - 480 = 520.
    const std::vector<Case> cases = {
        {"expand doubles times and lengths", 0, {N(481, 120), C(1000)}, {N(961, 240), C(1000)}, 1921},
        {"compress halves; the end stays outside", kScaleCompress, {C(960, 1), C(961, 2)}, {C(480, 1), C(961, 2)}, 481},
        {"expand with insert moves what follows", kScaleInsertDelete, {N(481, 10), C(1000)}, {N(961, 20), C(1960)}, 1921},
        {"compress with delete closes up", kScaleCompress | kScaleInsertDelete, {C(481), C(1000, 1)}, {C(241), C(520, 1)}, 481},
        {"a long note's length holds at 24 bits", 0, {N(1, 0xF00000)}, {N(1, 0xFFFFFF)}, 1921},
    };
    for (const Case& c : cases) {
        Fresh();
        Put(c.before);
        SetTimeSelection(1, 961);
        ScaleTimeSettings s;
        s.flags = c.flags;
        ScaleTimeSelection(s);
        Current();
        EXPECT_EQ(Show(Events()), Show(c.after)) << c.name;
        // The selection follows the scaled range: 1 + 1920 = 1921 when expanded, 1 + 480 = 481
        // when compressed.
        EXPECT_EQ(SInt32(gSelectionEnd.tick), c.newEnd) << c.name;
    }
}

TEST_F(NoteOps, ScaleTimeWithTemposKeepsTheRangesDuration)
{
    SetTempoAt(1200, 1);
    Put({N(481, 120)});
    SetTimeSelection(1, 961);
    // Taken before scaling, as the time at which the range ends. Twice the ticks at twice the
    // tempo, 2400 for 1200, must bring the new end at 1921 to the same time, within a millisecond.
    const UInt32 before = TickToMicroseconds(gCurrentSection, 961);
    ScaleTimeSettings s;
    s.flags = kScaleTempos;
    ScaleTimeSelection(s);
    Current();
    GetConductorStateAt(100);
    EXPECT_EQ(gConductorState.tempo, 2400u);
    EXPECT_NEAR(double(TickToMicroseconds(gCurrentSection, 1921)), double(before), 1000.0);
    GetConductorStateAt(2000);
    EXPECT_EQ(gConductorState.tempo, 1200u) << "the tempo after the range is as it was";
}

TEST_F(NoteOps, ShiftClampsAtTheFirstTickAndNudgesShareOneUndo)
{
    Put({N(100, 10), N(300, 10, 62)});
    const std::vector<UInt8> before = Bytes();
    // Both notes are marked, but only the one at 100 lies in this range, so the one at 300 must
    // stay. The start of the selection is clamped to tick 1 just as the note is.
    SetTimeSelection(50, 200);
    ApplyShift(-480);
    Current();
    EXPECT_EQ(Show(Events()), Show({N(1, 10), N(300, 10, 62)}));
    EXPECT_EQ(SInt32(gSelectionStart.tick), 1);
    ExpectUndoGives(before, "shift");

    gNudgeSetting = 5;
    // Set again because the shift moved the selection along with the note.
    SetTimeSelection(50, 200);
    // Each nudge adds 5 to the note and to the selection: 100 to 110 and 50 to 60. Successive
    // nudges join into one undo step, which takes both back.
    NudgeSelection(1, false);
    NudgeSelection(1, false);
    Current();
    EXPECT_EQ(Show(Events()), Show({N(110, 10), N(300, 10, 62)}));
    EXPECT_EQ(SInt32(gSelectionStart.tick), 60);
    ExpectUndoGives(before, "two nudges in a row");
}

TEST_F(NoteOps, NudgeAmountsAndTheSelectionStep)
{
    // Fresh does not reset the zoom, so the test puts it back itself.
    const double zoom = gEditorZoom;
    gNudgeSetting = kNudgeByPixel | 1;
    gEditorZoom = 0.1;
    // One pixel at a zoom of 0.1 is 1 / 0.1 = 10 ticks.
    EXPECT_EQ(NudgeAmount(1), 10);
    // A direction of 0 counts as backward, like a negative one.
    EXPECT_EQ(NudgeAmount(0), -10);
    gNudgeSetting = 24;
    EXPECT_EQ(NudgeAmount(-1), -24);
    gEditorZoom = zoom;

    // Alt steps the selection by its length, never before the first tick.
    SetTimeSelection(1, 481);
    // A step back by 480 would start before tick 1. The selection stays whole at 1 to 481 and is
    // not shortened.
    NudgeSelection(-1, true);
    EXPECT_EQ(SInt32(gSelectionStart.tick), 1);
    EXPECT_EQ(SInt32(gSelectionEnd.tick), 481);
    NudgeSelection(1, true);
    EXPECT_EQ(SInt32(gSelectionStart.tick), 481);
    EXPECT_EQ(SInt32(gSelectionEnd.tick), 961);
    // An empty selection moves by the nudge.
    gNudgeSetting = 24;
    SetTimeSelectionToPoint(100);
    NudgeSelection(1, false);
    EXPECT_EQ(SInt32(gSelectionStart.tick), 124);
}

TEST_F(NoteOps, ShuffleKeepsAChordsNotesTogether)
{
    // The groups are packed from the selection start; the controller between them stays put.
    const std::string chordFirst = Show({N(1, 100), N(1, 100, 64), N(1, 100, 67), N(101, 50, 72), C(150)});
    // The single note lasts 50 ticks, so the chord follows at 51. In the other order the chord's
    // 100 ticks put the note at 101.
    const std::string noteFirst = Show({N(1, 50, 72), N(51, 100), N(51, 100, 64), N(51, 100, 67), C(150)});
    // A fixed seed makes the series of shuffles the same on each run.
    SeedRandom(12345);
    bool exchanged = false, kept = false;
    // Ends as soon as both orders have been seen, after at most 40 shuffles. Each run starts from
    // a fresh song, since a shuffle changes the list.
    for (int run = 0; run < 40 && !(exchanged && kept); ++run) {
        Fresh();
        Put({N(1, 100), N(1, 100, 64), N(1, 100, 67), C(150), N(201, 50, 72)});
        SetTimeSelection(1, 961);
        ASSERT_EQ(NoteGroupsInSelection().size(), 2u);
        ShuffleNotes();
        Current();
        const std::string s = Show(Events());
        if (s != chordFirst && s != noteFirst) {
            ADD_FAILURE() << s;
            break;
        }
        (s == chordFirst ? kept : exchanged) = true;
    }
    EXPECT_TRUE(exchanged && kept) << "both orders come up";
}

TEST_F(NoteOps, ExtractTakesTheChosenKinds)
{
    ExtractSettings s;
    s.mask = kExtractNotes;
    s.flags = 0;  // "Not in the scale of" C major
    s.tonic = 0;
    s.scaleId = 1;
    const SeqEvent note = [] {
        SeqEvent e{};
        e.status = 0x90;
        return e;
    }();
    for (int key = 60; key < 72; ++key) {
        SeqEvent e = note;
        e.data[0] = UInt8(key);
        const bool inScale = key == 60 || key == 62 || key == 64 || key == 65 || key == 67 || key == 69 || key == 71;
        EXPECT_EQ(ExtractTakes(s, &e), !inScale) << key;
    }
    SeqEvent modulation{};
    modulation.status = 0xB0;
    modulation.data[0] = 1;
    // The same settings are carried on from check to check, so each one adds to or replaces what
    // the last left in them.
    s.mask = kExtractControllers;
    EXPECT_TRUE(ExtractTakes(s, &modulation)) << "Controllers All takes controller 1";
    s.flags = kExtractOnlyControllers;
    s.controllers[0] = s.controllers[1] = 7;
    EXPECT_FALSE(ExtractTakes(s, &modulation));
    // Modulation has its own bit, which takes controller 1 although the range 7 to 7 leaves it
    // out.
    s.mask |= kExtractModulation;
    EXPECT_TRUE(ExtractTakes(s, &modulation));
    s.flags |= kExtractOneChannel;
    // Channels count from 0 here, while the event's status 0xB0 has channel 0. The channel test
    // overrules the kinds chosen in the mask.
    s.channel = 2;
    EXPECT_FALSE(ExtractTakes(s, &modulation)) << "on channel 1, not 3";
}

TEST_F(NoteOps, ExtractCutMovesTheEventsToTheClipboard)
{
    Put({N(100, 10), N(150, 10, 61), C(200), C(250, 1), N(2000, 10, 61)});
    const std::vector<UInt8> before = Bytes();
    SetTimeSelection(1, 961);
    ExtractSettings s;
    s.mask = kExtractNotes | kExtractModulation | kExtractCut;
    s.flags = 0;
    s.scaleId = 1;
    RunExtract(s);
    Current();
    // The note at 100 is in the scale, controller 7 is not among the chosen kinds, and the note at
    // 2000 lies outside the selection.
    EXPECT_EQ(Show(Events()), Show({N(100, 10), C(200), N(2000, 10, 61)}));
    ASSERT_TRUE(gEventClipboard.valid);
    ASSERT_EQ(gEventClipboard.content.size(), 1u);
    std::vector<UInt8> taken = gEventClipboard.content[0].events;
    std::vector<SInt32> ticks;
    // The clipboard's list has no end marker, so the walk runs to the size of the data. Its ticks
    // are those of the song, not counted from the selection start.
    for (size_t at = 0; at < taken.size(); at += EventSize(reinterpret_cast<SeqEvent*>(taken.data() + at)))
        ticks.push_back(SInt32(reinterpret_cast<SeqEvent*>(taken.data() + at)->tick));
    EXPECT_EQ(ticks, (std::vector<SInt32>{150, 250})) << "C# is outside C major, and the modulation";
    ExpectUndoGives(before, "extract");
    // A copy leaves the track as it is.
    s.mask &= ~kExtractCut;
    // The undo has put the cut events back, so the copy finds the same ones again.
    RunExtract(s);
    Current();
    EXPECT_EQ(Bytes(), before);
}

TEST_F(NoteOps, PitchesFoldAndMoveAlongTheScale)
{
    // A pitch outside 0 to 127 moves by whole octaves until it is inside: -13 + 24 = 11 and 140 -
    // 24 = 116.
    const std::pair<int, int> folds[] = {{-1, 11}, {-12, 0}, {-13, 11}, {128, 116}, {139, 127}, {140, 116}, {64, 64}};
    for (auto [p, folded] : folds) EXPECT_EQ(FoldPitch(p), folded) << p;
    UInt8 major[16];
    ScaleTableOfId(1, major);
    EXPECT_EQ(ScaleStepsBetween(60, 62, 0, major), 1);
    EXPECT_EQ(ScaleStepsBetween(60, 72, 0, major), 7);
    EXPECT_EQ(ScaleStepsBetween(62, 60, 0, major), -1);
    EXPECT_EQ(MoveByScaleSteps(64, 1, 0, major), 65);
    EXPECT_EQ(MoveByScaleSteps(61, 1, 0, major), 62) << "C# snaps down to C first";
    EXPECT_EQ(MoveByScaleSteps(71, 7, 0, major), 83);
    EXPECT_EQ(MoveByScaleSteps(60, 2, 7, major), 64) << "in G: C, D, E";
}

TEST_F(NoteOps, PasteAndTransposesEachCopyFurther)
{
    Put({N(1, 100)});
    // The copied range sets the spacing of the copies: 240 ticks, so they land at 481, 721 and
    // 961, although the note itself lasts only 100.
    SetTimeSelection(1, 241);
    CopySelection();
    ASSERT_TRUE(gEventClipboard.valid);
    const std::vector<UInt8> before = Bytes();
    SetTimeSelectionToPoint(481);
    PasteAndSettings s;
    s.count = 3;
    s.transpose = true;
    s.chromatic = true;
    // From 60 to 62 is two semitones, added once more for each copy: 62, 64, 66.
    s.fromNote = 60;
    s.toNote = 62;
    PasteRepeated(s);
    Current();
    EXPECT_EQ(Show(Events()), Show({N(1, 100), N(481, 100, 62), N(721, 100, 64), N(961, 100, 66)}));
    ExpectUndoGives(before, "paste and");

    // For the length of the selection the last copy is cut at its end.
    SetTimeSelection(481, 781);
    // The 300 ticks hold one copy of 240 and 60 ticks of a second, so the note at 721 is cut to
    // 60. The count of 3 left in the settings plays no part. The key is 60 again, as the
    // transposed pastes left the clipboard unchanged.
    s.mode = kPasteForSelection;
    s.transpose = false;
    PasteRepeated(s);
    Current();
    EXPECT_EQ(Show(Events()), Show({N(1, 100), N(481, 100), N(721, 60)}));
}

TEST_F(NoteOps, PasteAndOfManyCopiesRunsToTheEnd)
{
    // More than 100 copies show the progress window; every copy is pasted.
    Put({N(10, 1)});
    // A range of one tick makes the copies follow tick by tick, from 1000 to 1000 + 149 = 1149.
    // With the first note that makes 151 events.
    SetTimeSelection(10, 11);
    CopySelection();
    SetTimeSelectionToPoint(1000);
    PasteAndSettings s;
    s.count = 150;
    PasteRepeated(s);
    Current();
    const std::vector<Ev> after = Events();
    ASSERT_EQ(after.size(), 151u);
    EXPECT_EQ(after.back().tick, 1149);
}
