// The rules of the Bar Move, Spray Can and section-play tools, without a window: which bar line a
// press takes, how a bar-line move rescales the music and the tempo (every event keeping its
// real time, and one undo taking it back), the sprayed notes' ranges, and the section-play bars'
// hit parts and bar-aligned starts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "editors/sequence/BarMove.h"
#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EventClipboard.h"
#include "editors/sequence/KeyCommands.h"
#include "editors/sequence/LaneClipboard.h"
#include "editors/sequence/MarkerStrip.h"
#include "editors/sequence/RangeEngines.h"
#include "editors/sequence/SprayTool.h"
#include "editors/sequence/SubSectionGestures.h"
#include "editors/sequence/Tools.h"
#include "editors/import_services.h"
#include "editors/tracks/TracksWindow.h"
#include "shell/EditorPanes.h"
#include "shell/WindowKinds.h"
#include "midi/InputPorts.h"
#include "midi/Transport.h"
#include "shell/MenuCommands.h"
#include "shell/RandomNumbers.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLoops.h"
#include "songdb/Undo.h"
#include "tests/songdb/song_builder.h"

namespace {

// 384 ticks a beat in 4/4: bar b (from 1) starts at this tick.
SInt32 Bar(int bar) { return 1 + (bar - 1) * 1536; }

std::vector<UInt8> ListBytes()
{
    Handle h = gCurrentTrack->events.get();
    const auto* p = reinterpret_cast<const UInt8*>(*h);
    return std::vector<UInt8>(p, p + GetHandleSize(h));
}

std::vector<SInt32> NoteTicks()
{
    std::vector<UInt8> body;
    std::vector<SInt32> out;
    if (!ReadEventBody(gCurrentTrack->events.get(), &body)) return out;
    for (size_t at = 0; at < body.size(); at += EventSize(reinterpret_cast<SeqEvent*>(body.data() + at)))
        out.push_back(SInt32(reinterpret_cast<SeqEvent*>(body.data() + at)->tick));
    return out;
}

std::vector<double> RealTimes(const std::vector<SInt32>& ticks)
{
    std::vector<double> out;
    for (SInt32 t : ticks) out.push_back(SectionTicksToSubframes(gCurrentSection, t));
    return out;
}

class Tools : public testing::Test {
protected:
    void SetUp() override
    {
        ResetSongForTest();
        gUndoLevels = 16;
        SetUndoLevels(16);
        ResetUndoTask();
        SelectSection(0);
        ReselectCurrentTrack();
        SelectTrackRecord(0);
        // What earlier tests of the process left of the editors' state.
        gLaneRowCount = 0;
        gSelectionLowKey = 0;
        gSelectionHighKey = 127;
        ClearTrackSelection();
    }
    void TearDown() override { DisposeUndoRing(); }
};

}  // namespace

TEST_F(Tools, BarMoveTakesTheBarLineWithinASixtyFourthOfIt)
{
    // PPQ 384: a press within 24 ticks of a bar line takes it; bar 1's line never moves.
    struct Case {
        SInt32 tick;
        bool takes;
        SInt32 line;
    } const cases[] = {
        {Bar(3), true, Bar(3)},       {Bar(3) + 23, true, Bar(3)},  {Bar(3) + 24, false, 0},
        {Bar(3) - 1, true, Bar(3)},   {Bar(3) - 24, false, 0},      {Bar(2) + 700, false, 0},
        {Bar(1) + 3, false, 0},       {Bar(2) - 5, true, Bar(2)},
    };
    for (const Case& c : cases) {
        BarLineMove m;
        ASSERT_EQ(BarLineNearTick(c.tick, &m), c.takes) << c.tick;
        if (!c.takes) continue;
        EXPECT_EQ(m.line, c.line) << c.tick;
        EXPECT_EQ(m.before, c.line - 1536);
        EXPECT_EQ(m.after, c.line + 1536);
        EXPECT_EQ(ClampBarMoveTarget(m, m.before), m.before + 24);
        EXPECT_EQ(ClampBarMoveTarget(m, m.after + 900), m.after - 24);
    }
}

TEST_F(Tools, BarMoveRescalesBothBarsAndKeepsEveryEventsRealTime)
{
    // A late downbeat: the note meant for bar 3 was played an eighth late, at 3265. Track 1
    // holds a note spanning the whole moved stretch, and a tempo change lies inside it.
    ASSERT_EQ(SetTempoAt(1200, 1), noErr);
    ASSERT_EQ(SetTempoAt(900, Bar(3) + 600), noErr);
    InsertNote(Bar(2), 0, 60, 100, 192);
    InsertNote(Bar(3) + 192, 0, 62, 100, 192);
    InsertNote(Bar(3) + 900, 0, 64, 100, 100);
    InsertNote(Bar(6), 0, 65, 100, 100);
    gCurrentTrackNumber = 1;
    CreateTrackRecord();
    RegisterTrackNumber();
    InsertNote(Bar(2) + 100, 0, 40, 100, 2800);
    const double spanningEnd = SectionTicksToSubframes(gCurrentSection, Bar(2) + 2900);
    SelectTrackRecord(0);
    const std::vector<UInt8> before = ListBytes();
    const std::vector<SInt32> ticks = NoteTicks();
    const std::vector<double> real = RealTimes(ticks);
    BarLineMove m;
    ASSERT_TRUE(BarLineNearTick(Bar(3) + 3, &m));
    m.target = Bar(3) + 192;
    ASSERT_EQ(ApplyBarLineMove(m), noErr);
    SelectTrackRecord(0);
    const std::vector<SInt32> moved = NoteTicks();
    ASSERT_EQ(moved.size(), ticks.size());
    EXPECT_EQ(moved[0], Bar(2));  // the bar line before stays
    EXPECT_EQ(moved[1], Bar(3));  // the late note now lies on the bar line
    EXPECT_EQ(moved[3], Bar(6));  // outside the two bars nothing moves
    const std::vector<double> after = RealTimes(moved);
    for (size_t i = 0; i < ticks.size(); ++i)
        EXPECT_NEAR(after[i], real[i], 80.0) << "note " << i;  // within a frame (80 subframes)
    // The spanning note on the other track ends at its old real time too.
    SelectTrackRecord(1);
    std::vector<UInt8> other;
    ASSERT_TRUE(ReadEventBody(gCurrentTrack->events.get(), &other));
    const auto* spanning = reinterpret_cast<const SeqEvent*>(other.data());
    const SInt32 end = SInt32(spanning->tick) + static_cast<SInt32>(NoteDuration(spanning));
    EXPECT_EQ(SInt32(spanning->tick), Bar(2) + 89);  // 100 ticks into the stretched bar: 100 x 1536 / 1728
    EXPECT_NEAR(SectionTicksToSubframes(gCurrentSection, end), spanningEnd, 80.0);
    ASSERT_TRUE(CanUndo());
    SelectTrackRecord(0);
    // One undo puts the notes and the conductor back.
    UndoCommand();
    SelectSection(0);
    ReselectCurrentTrack();
    SelectTrackRecord(0);
    EXPECT_EQ(ListBytes(), before);
    EXPECT_NEAR(RealTimes({Bar(3) + 192})[0], real[1], 0.5);
}

TEST_F(Tools, BarMoveTempoFollowsEachHalf)
{
    ASSERT_EQ(SetTempoAt(1200, 1), noErr);
    BarLineMove m;
    ASSERT_TRUE(BarLineNearTick(Bar(3), &m));
    m.target = Bar(3) + 192;  // bar 2 grows by an eighth, bar 3 shrinks by one
    ASSERT_EQ(RescaleConductorForBarMove(m), noErr);
    auto tempo = [](SInt32 t) {
        GetConductorStateAt(t);
        return gConductorState.tempo;
    };
    EXPECT_EQ(tempo(Bar(2)), 1067u);  // 1200 x 1536 / 1728
    EXPECT_EQ(tempo(Bar(3)), 1371u);  // 1200 x 1536 / 1344
    EXPECT_EQ(tempo(Bar(4)), 1200u);
    EXPECT_EQ(tempo(Bar(1)), 1200u);
}

TEST_F(Tools, SprayedNotesStayInsideTheirRanges)
{
    SeedRandom(12345);
    SpraySettings s;
    s.timeSpread = 100;
    s.pitchSpread = 3;
    s.shortest = 50;
    s.longest = 60;
    s.lowVelocity = 90;
    s.highVelocity = 20;  // the range is taken either way round
    bool lowSeen = false, highSeen = false;
    for (int i = 0; i < 400; ++i) {
        const SprayedNote n = SprayNoteAt(s, 1000, 126);
        ASSERT_GE(n.tick, 900);
        ASSERT_LE(n.tick, 1100);
        ASSERT_GE(n.key, 123);
        ASSERT_LE(n.key, 127);  // clamped at the top key
        ASSERT_GE(n.length, 50);
        ASSERT_LE(n.length, 60);
        ASSERT_GE(n.velocity, 20);
        ASSERT_LE(n.velocity, 90);
        lowSeen = lowSeen || n.key == 123;
        highSeen = highSeen || n.key == 127;
    }
    EXPECT_TRUE(lowSeen && highSeen);
    // Near the start the time never goes below the first tick; with quantize it lies on the grid.
    s.quantize = true;
    gNoteEditorQuantize = 1;
    for (int i = 0; i < 50; ++i) {
        const SprayedNote n = SprayNoteAt(s, 10, 60);
        ASSERT_GE(n.tick, 1);
        EXPECT_EQ((n.tick - 1) % 96, 0) << n.tick;  // a sixteenth grid
    }
    gNoteEditorQuantize = 0;
    EXPECT_EQ(SprayWaitTicks(SpraySettings{}), 16);
}

TEST_F(Tools, SectionPlayBarsHaveTwoHandlesAndABody)
{
    struct Case {
        int x, code;
    } const cases[] = {
        {99, kSubSectionNone}, {100, kSubSectionLeft},  {111, kSubSectionLeft},  {112, kSubSectionBody},
        {188, kSubSectionBody}, {189, kSubSectionRight}, {202, kSubSectionRight}, {203, kSubSectionNone},
    };
    for (const Case& c : cases) EXPECT_EQ(SubSectionHitCode(100, 200, c.x), c.code) << c.x;
    // A bar too short for a body: the left handle wins where both overlap.
    EXPECT_EQ(SubSectionHitCode(100, 110, 105), kSubSectionLeft);
    EXPECT_EQ(SubSectionHitCode(100, 110, 112), kSubSectionRight);
}

TEST_F(Tools, SectionPlayStartsMoveOverWholeBarsOfThePlayedSection)
{
    const SInt32 origin = 1001, bar = 1152;  // a 3/4 section
    struct Case {
        SInt32 snapped, start;
    } const cases[] = {
        {origin + 2 * bar, origin + 2 * bar},
        {origin + bar + bar / 2, origin + 2 * bar},      // half a bar rounds away from zero
        {origin + bar + bar / 2 - 1, origin + bar},
        {origin - 500, origin},                          // never before the section's bar 1
        {origin, origin},
    };
    for (const Case& c : cases) EXPECT_EQ(SubSectionStartFor(c.snapped, origin, bar), c.start) << c.snapped;
    SeqEvent e{};
    e.status = 0x50;
    SetSectionPlayOffsetBars(&e, 0x1234);
    EXPECT_EQ(e.data[2], 0x34);
    EXPECT_EQ(e.data[4], 0x12);
    EXPECT_EQ(SectionPlayOffsetBars(&e), 0x1234u);
}

namespace {

struct SectionVisit {
    SInt32 start, end;
    UInt8 low, high;
    int notes;
};

void RecordVisit(void* arg)
{
    auto* visits = static_cast<std::vector<SectionVisit>*>(arg);
    std::vector<UInt8> body;
    int notes = 0;
    if (ReadEventBody(gCurrentTrack->events.get(), &body))
        for (size_t at = 0; at < body.size(); at += EventSize(reinterpret_cast<SeqEvent*>(body.data() + at)))
            notes += gEditNoteFilter(reinterpret_cast<SeqEvent*>(body.data() + at)) ? 1 : 0;
    visits->push_back({SInt32(gSelectionStart.tick), SInt32(gSelectionEnd.tick), gSelectionLowKey, gSelectionHighKey, notes});
}

// Track 1 of the rich song plays its sub-section 0 (one track, two notes) at 1537 for 1536
// ticks; a second play of the same section is added at `second`, and the first play skips
// `offsetBars` bars of the section (4/4 at 384).
void SectionPlays(SInt32 second, UInt32 offsetBars)
{
    BuildRichSong();
    SelectSection(0);
    ReselectCurrentTrack();
    SelectTrackNumber(1);
    std::vector<UInt8> body;
    ASSERT_TRUE(ReadEventBody(gCurrentTrack->events.get(), &body));
    for (size_t at = 0; at < body.size(); at += EventSize(reinterpret_cast<SeqEvent*>(body.data() + at))) {
        auto* e = reinterpret_cast<SeqEvent*>(body.data() + at);
        if ((e->status & 0xF0) == 0x50) SetSectionPlayOffsetBars(e, offsetBars);
    }
    if (second > 0) {
        SeqEvent e{};
        e.tick = static_cast<UInt32>(second);
        e.status = 0x50;
        SetNoteDuration(&e, 800);
        const auto* p = reinterpret_cast<const UInt8*>(&e);
        body.insert(body.end(), p, p + sizeof e);
    }
    SortEventBody(body);
    ASSERT_EQ(WriteEventBody(gCurrentTrack, body), noErr);
    auto* inner = reinterpret_cast<SectionHeader*>(*TrackSubSections(gCurrentTrack)[0].section.get());
    inner->ticksPerBeat = 384;
    inner->beatsPerBar = 4;
}

}  // namespace

TEST_F(Tools, SelectionBySectionVisitsEachPlayedSectionOnceInItsOwnTicks)
{
    struct Case {
        const char* what;
        SInt32 second;
        UInt32 offsetBars;
        SInt32 start, end;
        SInt32 processed;
        SInt32 wantStart, wantEnd;
    } const cases[] = {
        {"inside one play", 0, 0, 1637, 1837, 1, 101, 301},
        {"from before the play to past its end", 0, 0, 1000, 4000, 1, 1, 1537},
        {"the same section played twice: its first range", 3300, 0, 1637, 3600, 1, 101, 1537},
        {"a play ending at the selection start is skipped", 0, 0, 3073, 3500, 0, 0, 0},
        {"the bars a play skips count in the section", 0, 2, 1637, 1837, 1, 3173, 3373},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SectionPlays(c.second, c.offsetBars);
        SetTimeSelection(c.start, c.end);
        gSelectionLowKey = 60;
        gSelectionHighKey = 61;
        std::vector<SectionVisit> visits;
        EXPECT_EQ(ApplyToSelectionBySection(RecordVisit, &visits), c.processed);
        ASSERT_EQ(visits.size(), static_cast<size_t>(c.processed));
        if (c.processed) {
            EXPECT_EQ(visits[0].start, c.wantStart);
            EXPECT_EQ(visits[0].end, c.wantEnd);
            EXPECT_EQ(visits[0].low, 0);
            EXPECT_EQ(visits[0].high, 127);
            EXPECT_EQ(visits[0].notes, 2);  // every note of the section counts, selected or not
        }
        // The selection, the key range and the track come back.
        EXPECT_EQ(SInt32(gSelectionStart.tick), c.start);
        EXPECT_EQ(SInt32(gSelectionEnd.tick), c.end);
        EXPECT_EQ(gSelectionLowKey, 60);
        EXPECT_EQ(gCurrentTrack->number, 1);
    }
}

TEST_F(Tools, ExpandingLoopsClearsTheRepeatsByTheNoteEdgeRules)
{
    // A loop of bar 1 played twice: bar 2 is its repeat. A note sounding from bar 1 into bar 2 is
    // trimmed at the loop's end; one starting in bar 2 and sounding past it keeps its tail.
    gTrackSelection = TrackSet{};
    TrackSetAdd(gTrackSelection, 0);
    gTrackSelection.first = gTrackSelection.last = 0;
    SelectTrackRecord(0);
    InsertNote(1, 0, 60, 100, 100);
    InsertNote(1400, 0, 62, 100, 400);
    InsertNote(2000, 0, 64, 100, 1500);
    InsertNote(3200, 0, 65, 100, 10);
    const LoopSpec spec{1, Bar(2), 2};
    ASSERT_FALSE(AddLoopCallback(&spec, gCurrentTrack));
    gCurrentTrack->lengthTicks = Bar(4);
    const std::vector<UInt8> before = ListBytes();
    ExpandLoopsOfSelectedTracks();
    SelectTrackRecord(0);
    std::vector<UInt8> body;
    ASSERT_TRUE(ReadEventBody(gCurrentTrack->events.get(), &body));
    std::vector<std::pair<SInt32, UInt32>> notes;
    for (size_t at = 0; at < body.size(); at += EventSize(reinterpret_cast<SeqEvent*>(body.data() + at))) {
        const auto* e = reinterpret_cast<const SeqEvent*>(body.data() + at);
        notes.emplace_back(SInt32(e->tick), NoteDuration(e));
    }
    const std::vector<std::pair<SInt32, UInt32>> want = {
        {1, 100}, {1400, 137},                // bar 1, the held note trimmed at the loop's end
        {Bar(2), 100}, {Bar(2) + 1399, 137},  // the repeat
        {Bar(3), 427},                        // the tail of the note that sounded out of bar 2
        {3200, 10},
    };
    EXPECT_EQ(notes, want);
    EXPECT_EQ(gCurrentTrack->loops.get(), nullptr);
    UndoCommand();
    SelectSection(0);
    ReselectCurrentTrack();
    SelectTrackRecord(0);
    EXPECT_EQ(ListBytes(), before);
}

TEST_F(Tools, LaneValuesBecomeEachLanesOwnData)
{
    struct Case {
        int lane;
        SInt32 value;
        UInt8 status, data0, data1;
    } const cases[] = {
        {0, 0x2345, 0xE0, 0x45, 0x46},  // pitch bend: low seven bits, then high
        {1, 100 << 7, 0xB0, 7, 100},    // the lane's controller
        {3, 64 << 7, 0xD0, 64, 0},
        {4, 5 << 7, 0xC0, 5, 0},
        {5, 99 << 7, 0xA0, 7, 99},      // the lane's key
    };
    for (const Case& c : cases) {
        SetUp();
        ASSERT_EQ(WriteLaneValue(c.lane, 7, 500, c.value), noErr) << c.lane;
        std::vector<UInt8> body;
        ASSERT_TRUE(ReadEventBody(gCurrentTrack->events.get(), &body));
        ASSERT_EQ(body.size(), 8u) << c.lane;
        const auto* e = reinterpret_cast<const SeqEvent*>(body.data());
        EXPECT_EQ(SInt32(e->tick), 500);
        EXPECT_EQ(e->status & 0xF0, c.status) << c.lane;
        EXPECT_EQ(e->data[0], c.data0) << c.lane;
        EXPECT_EQ(e->data[1], c.data1) << c.lane;
    }
    // Tempo: v x 2400 / 16384; master volume: v >> 7; lanes without data write nothing.
    ASSERT_EQ(WriteLaneValue(6, 0, 800, 8192), noErr);
    ASSERT_EQ(WriteLaneValue(13, 0, 900, 90 << 7), noErr);
    ASSERT_EQ(WriteLaneValue(7, 0, 900, 5), noErr);
    GetConductorStateAt(800);
    EXPECT_EQ(gConductorState.tempo, 1200u);
    GetConductorStateAt(900);
    EXPECT_EQ(gConductorState.masterVolume, 90);
}

TEST_F(Tools, LaneDataOfTheClipboardGivesOneValuePerTime)
{
    EventClipboard tempo;
    tempo.kind = 2;
    tempo.laneCode = 2;
    ConductorEntry a{};
    a.type = kConductorTempo;
    a.tick = 10;
    a.value = 1200;
    ConductorEntry b = a;
    b.tick = 20;
    b.value = 2400;
    ConductorEntry volume = a;
    volume.type = kConductorVolume;
    tempo.conductor = {a, b, volume};
    using Values = std::vector<std::pair<SInt32, SInt32>>;
    // A round trip through the lane value gives the tempo back.
    EXPECT_EQ(ClipboardLaneValues(tempo), (Values{{10, 8192}, {20, 16383}}));
    EXPECT_EQ(LaneValueToTempo(8192), 1200);
    tempo.laneCode = 4;
    EXPECT_EQ(ClipboardLaneValues(tempo), (Values{{10, 1200 << 7}}));

    EventClipboard events;
    ClipboardTrack t;
    InsertNote(100, 0, 60, 90, 10);
    InsertShortEvent(0xB0, 100, 0, 7, 20);  // the same tick: the later event's value counts
    InsertShortEvent(0xE0, 200, 0, 0x01, 0x40);
    ASSERT_TRUE(ReadEventBody(gCurrentTrack->events.get(), &t.events));
    events.content.push_back(t);
    EXPECT_EQ(ClipboardLaneValues(events), (Values{{100, 20 << 7}, {200, 0x2001}}));
}

TEST_F(Tools, TheConductorListsSelectedEntriesAreCopiedAndCutAsOneUndo)
{
    ASSERT_EQ(SetTempoAt(1300, 400), noErr);
    ASSERT_EQ(SetTempoAt(1400, 800), noErr);
    ASSERT_EQ(InsertMasterVolumeEntry(100, 600), noErr);
    ConductorEntry* end = GetConductorListEnd(gCurrentSection);
    for (ConductorEntry* p = GetConductorList(); p < end && !IsEndEntry(p); ++p)
        if (SInt32(p->tick) == 800 || SInt32(p->tick) == 600) p->flags |= kConductorSelected;
    const std::vector<ConductorEntry> before(GetConductorList(), end + 1);
    gEditTarget = kTargetConductor;
    EventClipboard clip;
    ASSERT_TRUE(CopyConductorInto(&clip));
    EXPECT_EQ(clip.kind, 2);
    ASSERT_EQ(clip.conductor.size(), 2u);
    EXPECT_EQ(clip.start, 600);
    EXPECT_EQ(clip.end, 801);
    ASSERT_TRUE(ClearConductorSelection(BeginClearUndo));
    GetConductorStateAt(900);
    EXPECT_EQ(gConductorState.tempo, 1300u);  // the unselected change stays
    UndoCommand();
    SelectSection(0);
    end = GetConductorListEnd(gCurrentSection);
    const std::vector<ConductorEntry> after(GetConductorList(), end + 1);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(std::memcmp(after.data(), before.data(), before.size() * sizeof(ConductorEntry)), 0);
    gEditTarget = kTargetSequence;
}

TEST_F(Tools, TabStepsThroughThePlainAndTextMarkers)
{
    // A plain marker at bar 3, a lyric at bar 4 (never a stop) and a text marker at bar 6.
    ASSERT_EQ(AddMarker(reinterpret_cast<ConstStr255Param>("\x05" "Verse"), Bar(3), 0, false, 0), noErr);
    ASSERT_EQ(AddMarker(reinterpret_cast<ConstStr255Param>("\x03" "la!"), Bar(4), 2, false, 0), noErr);
    ASSERT_EQ(AddMarker(reinterpret_cast<ConstStr255Param>("\x06" "Chorus"), Bar(6), 1, false, 0), noErr);
    struct Case {
        SInt32 from;
        bool shift;
        SInt32 to;
    } const cases[] = {
        {Bar(2), false, Bar(3)}, {Bar(3), false, Bar(6)},  {Bar(4) + 7, false, Bar(6)},
        {Bar(6), false, 1},      {Bar(5), true, Bar(3)},   {Bar(6), true, Bar(3)},
        {Bar(3), true, 1},       {Bar(9), true, Bar(6)},
    };
    for (const Case& c : cases) {
        LocatePlayPosition(c.from);
        EventRecord e{};
        e.modifiers = c.shift ? shiftKey : 0;
        EXPECT_EQ(KeyCommand(9, 0, -1, &e), 9);
        EXPECT_EQ(SInt32(gPlayPosition.tick), c.to) << "from " << c.from << (c.shift ? " with Shift" : "");
    }
    // A window that keeps Tab for itself gets it back untouched.
    LocatePlayPosition(Bar(2));
    EventRecord e{};
    EXPECT_EQ(KeyCommand(9, 0, -3, &e), 0);
    EXPECT_EQ(SInt32(gPlayPosition.tick), Bar(2));
}

TEST_F(Tools, BackspaceTakesBackStepsOnlyWhileThePositionIsWhereTheyLeftIt)
{
    SetTimeSelectionToPoint(Bar(2));
    StepEntryRest();
    StepEntryRest();
    const SInt32 step = SInt32(gSelectionStart.tick) - Bar(2);
    ASSERT_GT(step, 0);
    EXPECT_TRUE(StepEntryBackspace());
    EXPECT_EQ(SInt32(gSelectionStart.tick), Bar(2) + step / 2);
    // Moved elsewhere, the position keeps no steps to take back, then starts a new run.
    SetTimeSelectionToPoint(Bar(5));
    EXPECT_FALSE(StepEntryBackspace());
    EXPECT_EQ(SInt32(gSelectionStart.tick), Bar(5));
    StepEntryRest();
    EXPECT_TRUE(StepEntryBackspace());
    EXPECT_EQ(SInt32(gSelectionStart.tick), Bar(5));
    EXPECT_FALSE(StepEntryBackspace());
}

namespace {

void MakeTracks(unsigned count)
{
    for (unsigned n = 0; n < count; ++n) {
        SelectTrackNumber(n);
        ASSERT_TRUE(EnsureTrackRecord());
        RebuildTrackNumberMap();
    }
    SelectTrackNumber(0);
}

std::vector<unsigned> TracksWith(UInt8 flag)
{
    std::vector<unsigned> out;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
        if (const TrackRecord* t = GetNthTrackRecord(i); t && (t->playFlags & flag)) out.push_back(t->number);
    return out;
}

}  // namespace

TEST_F(Tools, SoloAndMuteKeysSwitchTheCurrentTrackAndItsGroup)
{
    MakeTracks(3);
    GetTrackRecordByNumber(0)->group = 2;
    GetTrackRecordByNumber(1)->group = 2;
    SelectTrackNumber(0);
    using V = std::vector<unsigned>;
    // Alt+S solos the track with its group; again, it takes the solo back.
    EXPECT_EQ(TransportKeyCommand(0xA7), 1);
    EXPECT_EQ(TracksWith(kTrackSolo), (V{0, 1}));
    TransportKeyCommand(0xA7);
    EXPECT_EQ(TracksWith(kTrackSolo), V{});
    // Alt+M mutes them; while another track is soloed it toggles their solo instead.
    EXPECT_EQ(TransportKeyCommand(0xB5), 1);
    EXPECT_EQ(TracksWith(kTrackMute), (V{0, 1}));
    ToggleTrackSolo(2, false, false);
    SelectTrackNumber(0);
    TransportKeyCommand(0xB5);
    EXPECT_EQ(TracksWith(kTrackSolo), (V{0, 1, 2}));
    EXPECT_EQ(TracksWith(kTrackMute), (V{0, 1}));
}

TEST_F(Tools, ArrowKeysStepTracksOrTransposeByTheirModifiers)
{
    MakeTracks(3);
    SelectTrackNumber(1);
    ASSERT_EQ(WriteEventBody(gCurrentTrack, {}), noErr);
    InsertNote(Bar(1), 0, 60, 90, 100);
    SetTimeSelection(1, Bar(2));
    SelectEventsInTimeSelection();
    auto key = [](UInt8 c, UInt16 modifiers) {
        EventRecord e{};
        e.modifiers = modifiers;
        return KeyCommand(c, 0, -1, &e);
    };
    auto firstKey = [] {
        std::vector<UInt8> body;
        if (!ReadEventBody(GetTrackRecordByNumber(1)->events.get(), &body) || body.empty()) return -1;
        return int(reinterpret_cast<const SeqEvent*>(body.data())->data[0]);
    };
    // Command and up transposes the selected note a semitone up, with down back again.
    EXPECT_EQ(key(30, kCommandModifier), 30);
    EXPECT_EQ(firstKey(), 61);
    key(31, kCommandModifier);
    EXPECT_EQ(firstKey(), 60);
    // Without the sequence window in front up and down step the current track, wrapping round;
    // Command with left and right does the same.
    SelectTrackNumber(1);
    key(31, 0);
    EXPECT_EQ(gCurrentTrackNumber, 2u);
    key(29, kCommandModifier);
    EXPECT_EQ(gCurrentTrackNumber, 3u);
    key(28, kCommandModifier);
    key(28, kCommandModifier);
    key(30, 0);
    EXPECT_EQ(gCurrentTrackNumber, 0u);
    key(30, 0);
    EXPECT_EQ(gCurrentTrackNumber, 98u);
    EXPECT_EQ(firstKey(), 60);  // the notes stay where they are
}

namespace {

struct MarkerRow {
    SInt32 tick;
    UInt8 kind;
    std::string name;
    bool operator==(const MarkerRow& o) const { return tick == o.tick && kind == o.kind && name == o.name; }
};

std::vector<MarkerRow> MarkerRows()
{
    std::vector<MarkerRow> out;
    for (UInt32 i = 0, n = GetMarkerCount(); i < n; ++i) {
        MarkerRow r{};
        Str255 name;
        if (!GetMarkerInfo(i, &r.tick, &r.kind, name)) break;
        r.name.assign(reinterpret_cast<const char*>(name + 1), name[0]);
        out.push_back(r);
    }
    return out;
}

UInt32 StoredTime(UInt32 n)
{
    // The record's stored time at +6 (full records only).
    const UInt8* p = reinterpret_cast<const UInt8*>(*gCurrentSection->markers.get()) + 4;
    for (UInt32 i = 0; i < n; ++i) {
        const UInt32 nameAt = p[4] == 0 ? 5 : 36;
        p += (nameAt + 1 + p[nameAt] + 1) & ~1u;
    }
    UInt32 us = 0;
    std::memcpy(&us, p + 6, 4);
    return us;
}

}  // namespace

TEST_F(Tools, AMovedMarkerTakesItsPlaceInTickOrderWithItsStoredTime)
{
    ASSERT_EQ(AddMarker(reinterpret_cast<ConstStr255Param>("\x05" "Intro"), Bar(2), 0, false, 0), noErr);
    ASSERT_EQ(AddMarker(reinterpret_cast<ConstStr255Param>("\x05" "Verse"), Bar(3), 1, false, 0), noErr);
    ASSERT_EQ(AddMarker(reinterpret_cast<ConstStr255Param>("\x03" "la!"), Bar(3), 2, false, 0), noErr);
    ASSERT_EQ(AddMarker(reinterpret_cast<ConstStr255Param>("\x06" "Chorus"), Bar(5), 1, false, 0), noErr);
    using V = std::vector<MarkerRow>;
    // Later than the others: last, its stored time that of its new tick.
    ASSERT_TRUE(MoveMarkerToTick(1, Bar(6)));
    EXPECT_EQ(MarkerRows(), (V{{Bar(2), 0, "Intro"}, {Bar(3), 2, "la!"}, {Bar(5), 1, "Chorus"}, {Bar(6), 1, "Verse"}}));
    EXPECT_GT(StoredTime(3), StoredTime(2));
    // Onto a tick that holds a marker already: after it.
    ASSERT_TRUE(MoveMarkerToTick(2, Bar(3)));
    EXPECT_EQ(MarkerRows(), (V{{Bar(2), 0, "Intro"}, {Bar(3), 2, "la!"}, {Bar(3), 1, "Chorus"}, {Bar(6), 1, "Verse"}}));
    // A plain marker's short record moves whole, its name intact, before the markers it passes.
    ASSERT_TRUE(MoveMarkerToTick(0, Bar(4)));
    EXPECT_EQ(MarkerRows(), (V{{Bar(3), 2, "la!"}, {Bar(3), 1, "Chorus"}, {Bar(4), 0, "Intro"}, {Bar(6), 1, "Verse"}}));
    // No such marker, or a list whose count names more records than it holds: nothing moves.
    Handle h = gCurrentSection->markers.get();
    const std::vector<UInt8> before(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
    EXPECT_FALSE(MoveMarkerToTick(4, Bar(1)));
    const UInt32 wrongCount = 9;
    std::memcpy(*h, &wrongCount, 4);
    EXPECT_FALSE(MoveMarkerToTick(0, Bar(1)));
    std::memcpy(*h, before.data(), 4);
    EXPECT_EQ(std::vector<UInt8>(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h)), before);
}

namespace {

void Play(UInt8 status, UInt8 key, UInt8 velocity)
{
    InputEvent e{};
    e.status = status;
    e.data1 = key;
    e.data2 = velocity;
    ASSERT_TRUE(QueueInputEvent(FirstInputPort(), e));
}

std::vector<std::pair<SInt32, int>> NotesAt()
{
    std::vector<std::pair<SInt32, int>> out;
    std::vector<UInt8> body;
    if (!ReadEventBody(gCurrentTrack->events.get(), &body)) return out;
    for (size_t at = 0; at < body.size(); at += EventSize(reinterpret_cast<SeqEvent*>(body.data() + at))) {
        const auto* e = reinterpret_cast<const SeqEvent*>(body.data() + at);
        if ((e->status & 0xF0) == 0x90) out.push_back({SInt32(e->tick), e->data[0]});
    }
    return out;
}

}  // namespace

TEST_F(Tools, KeysPlayedForStepEntryShareAStepPerChordAndBackspaceTakesItBack)
{
    EnsureMidiInputPorts();
    gLaneRowCount = 0;
    gSongHeader.stepLength = 96;
    gLegatoPercent = 100;
    SetTimeSelectionToPoint(Bar(2));
    using V = std::vector<std::pair<SInt32, int>>;
    // A chord: three keys down, then up one by one; the position moves on once, after the last.
    Play(0x90, 60, 100);
    Play(0x90, 64, 90);
    Play(0x90, 67, 80);
    Play(0x80, 60, 0);
    StepEntryTakeInput();
    EXPECT_EQ(NotesAt(), (V{{Bar(2), 60}, {Bar(2), 64}, {Bar(2), 67}}));
    EXPECT_EQ(SInt32(gSelectionStart.tick), Bar(2));
    Play(0x90, 64, 0);  // a note-on of velocity 0 lets the key go
    Play(0x80, 67, 0);
    StepEntryTakeInput();
    EXPECT_EQ(SInt32(gSelectionStart.tick), Bar(2) + 96);
    // The next key is the next step.
    Play(0x90, 72, 100);
    Play(0x80, 72, 0);
    StepEntryTakeInput();
    EXPECT_EQ(SInt32(gSelectionStart.tick), Bar(2) + 192);
    // Backspace takes back the last step, then the chord, as one undoable edit each.
    EXPECT_TRUE(StepEntryBackspace());
    EXPECT_EQ(NotesAt().size(), 3u);
    EXPECT_TRUE(StepEntryBackspace());
    EXPECT_EQ(NotesAt(), V{});
    EXPECT_EQ(SInt32(gSelectionStart.tick), Bar(2));
    UndoCommand();
    SelectTrackRecord(0);
    EXPECT_EQ(NotesAt().size(), 3u);
}

TEST_F(Tools, StepsOfAFractionalOrSwungLengthAddUp)
{
    EnsureMidiInputPorts();
    gLaneRowCount = 0;
    gLegatoPercent = 100;
    // 80 and a half ticks: steps of 80 and 81 in turn, no drift.
    gSongHeader.stepLength = 80.5f;
    SetTimeSelectionToPoint(Bar(2));
    std::vector<SInt32> starts;
    for (int i = 0; i < 4; ++i) {
        starts.push_back(SInt32(gSelectionStart.tick));
        Play(0x90, 60, 100);
        Play(0x80, 60, 0);
        StepEntryTakeInput();
    }
    starts.push_back(SInt32(gSelectionStart.tick));
    EXPECT_EQ(starts, (std::vector<SInt32>{Bar(2), Bar(2) + 80, Bar(2) + 161, Bar(2) + 241, Bar(2) + 322}));
    // Swing 66 on a 96-tick grid: every second grid point 32 ticks late; straight at 50.
    gSongHeader.stepLength = 96;
    EXPECT_EQ(StepLengthWithSwing(Bar(2), 50), 96);
    EXPECT_EQ(StepLengthWithSwing(Bar(2), 66), 126);
    EXPECT_EQ(StepLengthWithSwing(Bar(2) + 126, 66), 66);
}
