// The event dialogs' rules without a window: the position and duration fields with decimal
// fractions, the one-event edits behind OK, Delete and Duplicate (each undone byte for byte),
// the section-play event's paste in place and Get Section Events, the Set Selection duration,
// and the Spray Can's settings: their weighted note values, the scale constraint, auto advance
// and their place in the preferences.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EventDialogs.h"
#include "editors/sequence/RangeEngines.h"
#include "editors/sequence/SetSelectionDialog.h"
#include "editors/sequence/SprayTool.h"
#include "editors/sequence/SubSectionDialog.h"
#include "editors/sequence/SubSectionGestures.h"
#include "shell/EditorPanes.h"
#include "shell/Preferences.h"
#include "shell/RandomNumbers.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/songdb/song_builder.h"
#include "tests/compose/scale_lists_fixture.h"

namespace {

std::vector<UInt8> ListBytes()
{
    Handle h = gCurrentTrack->events.get();
    const auto* p = reinterpret_cast<const UInt8*>(*h);
    return std::vector<UInt8>(p, p + GetHandleSize(h));
}

struct Ev {
    UInt32 tick;
    UInt8 status, key;
    UInt32 length;
};
std::vector<Ev> Events()
{
    std::vector<UInt8> body;
    std::vector<Ev> out;
    if (!ReadEventBody(gCurrentTrack->events.get(), &body)) return out;
    for (size_t at = 0; at < body.size(); at += EventSize(reinterpret_cast<SeqEvent*>(body.data() + at))) {
        const auto* e = reinterpret_cast<const SeqEvent*>(body.data() + at);
        out.push_back({UInt32(e->tick), e->status, e->data[0], (e->status & 0xF0) == 0x90 || (e->status & 0xF0) == 0x50 ? NoteDuration(e) : 0});
    }
    return out;
}

std::vector<UInt8> Note(UInt32 tick, UInt8 key, UInt32 length = 96)
{
    SeqEvent e{};
    e.tick = tick;
    e.status = 0x90;
    e.data[0] = key;
    e.data[1] = 100;
    SetNoteDuration(&e, length);
    const auto* p = reinterpret_cast<const UInt8*>(&e);
    return {p, p + sizeof e};
}

std::vector<UInt8> Cat(std::initializer_list<std::vector<UInt8>> parts)
{
    std::vector<UInt8> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class EventDialogs : public testing::Test {
protected:
    ScaleListsForTest lists_;  // the named scales and chords
    void SetUp() override
    {
        ResetSongForTest();
        gUndoLevels = 16;
        SetUndoLevels(16);
        ResetUndoTask();
        SelectSection(0);
        ReselectCurrentTrack();
        SelectTrackRecord(0);
        gLaneRowCount = 0;
        ClearTrackSelection();
    }
    void TearDown() override { DisposeUndoRing(); }
};

}  // namespace

TEST(EventDialogFields, FractionsCountInTheNextFinerUnit)
{
    const FieldMeter m{4, 480, 1920};
    struct Case {
        const char *bar, *beat, *clock;
        BarBeatClock want;
    } const cases[] = {
        {"3.5", "7", "99", {3, 3, 0}},    // the middle of bar 3; the finer fields are not read
        {"1", "2.25", "7", {1, 2, 120}},  // a quarter into beat 2
        {"3.6", "", "", {3, 3, 192}},     // 0.6 of a bar is 2.4 beats
        {"12", "4", "479", {12, 4, 479}},
        {"", "", "", {0, 0, 0}},          // empty fields read as 0, for the range clamp to raise
    };
    for (const Case& c : cases) {
        const BarBeatClock got = ParsePositionTexts(c.bar, c.beat, c.clock, m);
        EXPECT_EQ(got.bar, c.want.bar) << c.bar << " " << c.beat;
        EXPECT_EQ(got.beat, c.want.beat) << c.bar << " " << c.beat;
        EXPECT_EQ(got.clock, c.want.clock) << c.bar << " " << c.beat;
    }
    struct Duration {
        const char *bars, *beats, *clocks;
        SInt64 want;
    } const durations[] = {
        {"1.5", "3", "3", 1920 + 2 * 480},  // half a bar more: two beats
        {"0", "2.25", "3", 2 * 480 + 120},
        {"1", "1", "10", 1920 + 480 + 10},
        {"40", "0", "0", 76800},            // kept whole: the length is 24 bits
    };
    for (const Duration& d : durations) EXPECT_EQ(ParseDurationTexts(d.bars, d.beats, d.clocks, m), d.want) << d.bars;
    const BarBeatClock split = SplitDuration(1920 + 480 + 10, m);
    EXPECT_EQ(split.bar, 1);
    EXPECT_EQ(split.beat, 1);
    EXPECT_EQ(split.clock, 10);
}

TEST(EventDialogFields, OneEventEditsOnABody)
{
    const std::vector<UInt8> body = Cat({Note(100, 60), Note(200, 62), Note(300, 64)});
    // OK with a new time: the event moves to its place in time order.
    std::vector<UInt8> b = body;
    ASSERT_TRUE(EditEventInBody(b, 14, Note(350, 70), EventEditMode::Replace));
    EXPECT_EQ(b, Cat({Note(100, 60), Note(300, 64), Note(350, 70)}));
    // Delete takes it out.
    b = body;
    ASSERT_TRUE(EditEventInBody(b, 0, {}, EventEditMode::Delete));
    EXPECT_EQ(b, Cat({Note(200, 62), Note(300, 64)}));
    // Duplicate at the same time gives a second identical note after the first.
    b = body;
    ASSERT_TRUE(EditEventInBody(b, 14, Note(200, 62), EventEditMode::Duplicate));
    EXPECT_EQ(b, Cat({Note(100, 60), Note(200, 62), Note(200, 62), Note(300, 64)}));
    // An offset inside an event, past the end, or a record that is no whole event change nothing.
    for (UInt32 offset : {7u, 42u, 500u}) {
        b = body;
        EXPECT_FALSE(EditEventInBody(b, offset, Note(1, 1), EventEditMode::Replace)) << offset;
        EXPECT_EQ(b, body);
    }
    b = body;
    std::vector<UInt8> cut = Note(5, 5);
    cut.resize(10);
    EXPECT_FALSE(EditEventInBody(b, 0, cut, EventEditMode::Replace));
    EXPECT_FALSE(EditEventInBody(b, 0, Note(0, 5), EventEditMode::Duplicate));  // tick 0 would end the list
    EXPECT_EQ(b, body);
}

TEST_F(EventDialogs, EachEditIsOneUndoOfTheTrack)
{
    InsertNote(100, 0, 60, 100, 96);
    InsertNote(500, 0, 64, 100, 96);
    const std::vector<UInt8> before = ListBytes();
    struct Case {
        EventEditMode mode;
        std::vector<UInt8> record;
        std::vector<UInt32> ticks;
    } const cases[] = {
        {EventEditMode::Replace, Note(900, 61, 200), {500, 900}},
        {EventEditMode::Delete, {}, {500}},
        {EventEditMode::Duplicate, Note(100, 60), {100, 100, 500}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ApplyEventEdit(gCurrentTrack, 0, c.record, c.mode));
        std::vector<UInt32> ticks;
        for (const Ev& e : Events()) ticks.push_back(e.tick);
        EXPECT_EQ(ticks, c.ticks);
        UndoCommand();
        EXPECT_EQ(ListBytes(), before);
    }
    // An edit that changes nothing opens no undo step.
    const std::vector<UInt8> list = ListBytes();
    const std::vector<UInt8> same(list.begin(), list.begin() + 14);
    EXPECT_FALSE(ApplyEventEdit(gCurrentTrack, 0, same, EventEditMode::Replace));
}

TEST(SectionPaste, EventsOfThePlayedRangeMoveToTheEvent)
{
    SeqEvent play{};
    play.tick = 50;
    play.status = 0x50;
    SetNoteDuration(&play, 100);
    const auto* p = reinterpret_cast<const UInt8*>(&play);
    const std::vector<UInt8> nested(p, p + sizeof play);
    // Two tracks of the played section; it is played from its tick 101 for 200 ticks.
    const std::vector<std::vector<UInt8>> tracks = {
        Cat({Note(50, 40), Note(101, 60, 50), Note(250, 62, 400), nested}),
        Cat({Note(150, 72), Note(301, 74)}),
    };
    const std::vector<UInt8> got = SectionEventsForPaste(tracks, 101, 200, 1001);
    // Before the range, at or past its end, and the nested section-play event stay out; a note
    // sounding past the end is cut there.
    EXPECT_EQ(got, Cat({Note(1001, 60, 50), Note(1050, 72), Note(1150, 62, 51)}));
    EXPECT_TRUE(SectionEventsForPaste(tracks, 101, 0, 1001).empty());
}

TEST_F(EventDialogs, GetSectionEventsReplacesThePlayByItsNotesAndUndoes)
{
    // Track 1 plays its sub-section (notes 60 and 62 at its ticks 1 and 193) at 1537.
    BuildRichSong();
    SelectSection(0);
    ReselectCurrentTrack();
    SelectTrackNumber(1);
    const std::vector<UInt8> before = ListBytes();
    SetTimeSelection(1, 1);
    GetSectionEvents();  // no selection: nothing happens
    EXPECT_EQ(ListBytes(), before);
    SetTimeSelection(1, 3073);
    GetSectionEvents();
    std::vector<std::pair<UInt32, UInt8>> notes;
    bool play = false;
    for (const Ev& e : Events()) {
        if ((e.status & 0xF0) == 0x90) notes.push_back({e.tick, e.key});
        play = play || (e.status & 0xF0) == 0x50;
    }
    EXPECT_FALSE(play);
    EXPECT_EQ(notes, (std::vector<std::pair<UInt32, UInt8>>{{1537, 60}, {1729, 62}}));
    UndoCommand();
    SelectSection(0);
    ReselectCurrentTrack();
    SelectTrackNumber(1);
    EXPECT_EQ(ListBytes(), before);
}

TEST_F(EventDialogs, SubSectionFieldsAndTheDurationOfASelection)
{
    SeqEvent e{};
    e.tick = 10;
    e.status = 0x50;
    e.data[1] = 0;
    SetNoteDuration(&e, 500);
    // A length of nothing is one tick; the offset keeps to its 16 bits.
    const SeqEvent r = WithSubSectionFields(e, {1537, 0, 70000});
    EXPECT_EQ(UInt32(r.tick), 1537u);
    EXPECT_EQ(SectionPlayLength(&r), 1u);
    EXPECT_EQ(SectionPlayOffsetBars(&r), 0xFFFFu);
    const SeqEvent longest = WithSubSectionFields(e, {1, 0x2000000, 3});
    EXPECT_EQ(SectionPlayLength(&longest), 0xFFFFFFu);

    // Set Selection: two bars typed from bar 5 beat 1 end at bar 7 beat 1 (4/4 at 384).
    const FieldMeter m = FieldMeterAt(1);
    ASSERT_EQ(m.ticksPerBar, 1536);
    const SInt32 end = EndFromDuration(BarBeatTickToTicks(4, 0, 0), {2, 0, 0}, m);
    SInt32 bar = 0, beat = 0, clock = 0;
    TicksToBarBeatTick(end, &bar, &beat, &clock);
    EXPECT_EQ(bar + 1, 7);
    EXPECT_EQ(beat + 1, 1);
    EXPECT_EQ(clock, 0);
    EXPECT_EQ(EndFromDuration(0, {0, 0, -5}, m), 1);  // never before the first tick
}

TEST(SpraySettingsRules, WeightedValuesScalesAndTheirPlaceInThePreferences)
{
    ScaleListsForTest lists;
    ASSERT_TRUE(lists.ok);
    SpraySettings s;
    s.choices[0] = {40, 6};
    s.choices[1] = {0, 9};  // no chance: never chosen
    s.choices[2] = {30, 20};
    s.choices[3] = {10, 24};
    struct Pick {
        int r, want;
    } const picks[] = {{0, 6}, {39, 6}, {40, 20}, {69, 20}, {70, 24}, {79, 24}, {80, -1}, {99, -1}};
    for (const Pick& p : picks) EXPECT_EQ(ChooseSprayNoteValue(s, p.r), p.want) << p.r;
    EXPECT_TRUE(IsSprayRest(20));
    EXPECT_FALSE(IsSprayRest(24));
    EXPECT_EQ(SprayNoteValueTicks(6, 480), 480);    // quarter
    EXPECT_EQ(SprayNoteValueTicks(7, 480), 720);    // dotted quarter
    EXPECT_EQ(SprayNoteValueTicks(11, 480), 160);   // eighth triplet
    EXPECT_EQ(SprayNoteValueTicks(20, 480), 480);   // quarter rest
    EXPECT_EQ(SprayNoteValueTicks(24, 480), 30);    // 64th

    // C major (id 1) from C, and from D; chromatic (id 3) keeps every key.
    struct Scale {
        int key, root;
        SInt32 id;
        int want;
    } const scales[] = {{61, 0, 1, 60}, {66, 0, 1, 65}, {64, 0, 1, 64}, {61, 2, 1, 61}, {60, 2, 1, 59}, {61, 0, 3, 61}, {127, 0, 1, 127}};
    for (const Scale& c : scales) EXPECT_EQ(ConstrainToScale(c.key, c.root, c.id), c.want) << c.key << " " << c.root;

    // The settings survive the preferences record; before anything is stored the defaults hold.
    std::memset(gPreferencesRecord, 0, sizeof gPreferencesRecord);
    gSpraySettings.pitchSpread = 99;
    LoadSpraySettings();
    EXPECT_EQ(gSpraySettings.pitchSpread, 6);
    SpraySettings typed;
    typed.mode = 3;
    typed.speed = 2;
    typed.autoAdvance = typed.noRepeats = typed.quantize = true;
    typed.quantizeToStepEntry = false;
    typed.errorClocks = 12;
    typed.timeSpread = 700;
    typed.pitchSpread = 9;
    typed.shortest = 30;
    typed.longest = 900;
    typed.lowVelocity = 5;
    typed.highVelocity = 127;
    typed.scaleRoot = 7;
    typed.scaleId = 11;
    typed.choices[2] = {55, 23};
    gSpraySettings = typed;
    StoreSpraySettings();
    gSpraySettings = SpraySettings{};
    LoadSpraySettings();
    const SpraySettings& got = gSpraySettings;
    EXPECT_EQ(got.mode, 3);
    EXPECT_EQ(got.speed, 2);
    EXPECT_TRUE(got.autoAdvance && got.noRepeats && got.quantize && !got.quantizeToStepEntry && !got.lengthFromEditor);
    EXPECT_EQ(got.errorClocks, 12);
    EXPECT_EQ(got.timeSpread, 700);
    EXPECT_EQ(got.pitchSpread, 9);
    EXPECT_EQ(got.shortest, 30);
    EXPECT_EQ(got.longest, 900);
    EXPECT_EQ(got.lowVelocity, 5);
    EXPECT_EQ(got.highVelocity, 127);
    EXPECT_EQ(got.scaleRoot, 7);
    EXPECT_EQ(got.scaleId, 11);
    EXPECT_EQ(got.choices[2].chance, 55);
    EXPECT_EQ(got.choices[2].value, 23);
    std::memset(gPreferencesRecord, 0, sizeof gPreferencesRecord);
    gSpraySettings = SpraySettings{};
}

TEST_F(EventDialogs, AutoAdvanceSpraysOneNoteAfterAnotherOnTheScale)
{
    SeedRandom(777);
    SpraySettings s;
    s.autoAdvance = true;
    s.noRepeats = true;
    s.pitchSpread = 4;
    s.scaleRoot = 0;
    s.scaleId = 1;  // C major
    s.quantizeToStepEntry = false;
    s.choices[0] = {50, 6};   // quarter
    s.choices[1] = {50, 21};  // eighth rest
    s.choices[2] = s.choices[3] = {0, 0};
    SprayRun run;
    SInt32 expected = 1000;
    int last = -1, rests = 0;
    const std::set<int> major = {0, 2, 4, 5, 7, 9, 11};
    for (int i = 0; i < 60; ++i) {
        // The pointer's tick is only where the run starts.
        const SprayedNote n = SprayNoteAt(s, 1000 + 37 * i, 64, &run);
        EXPECT_EQ(n.tick, expected);
        EXPECT_EQ(n.length, n.rest ? 192 : gPPQ);
        expected += n.length;
        rests += n.rest ? 1 : 0;
        if (n.rest) continue;
        EXPECT_TRUE(major.count(n.key % 12)) << n.key;
        EXPECT_NE(n.key, last);
        last = n.key;
    }
    EXPECT_GT(rests, 5);
}
