// Track loops, track and section lengths, and the expand operations. Every expansion is played
// by the scheduler before and after: the notes must come at the same ticks.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "editors/edit_services.h"
#include "editors/import_services.h"
#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "midi/MidiMessages.h"
#include "midi/Scheduler.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/EventRuns.h"
#include "songdb/Expand.h"
#include "editors/sequence/LoopMarkers.h"
#include "songdb/LoopingOptions.h"
#include "songdb/SongFile.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/TrackLoops.h"
#include "songdb/Undo.h"
#include "tests/midi/engine_fixture.h"
#include "tests/shell/shell_test_util.h"

namespace {

using Note = std::tuple<SInt32, UInt8, UInt8, UInt8>;  // tick, status, key, velocity

// What the section plays from tick 1 up to `end`: every note-on and note-off with its tick.
std::vector<Note> Play(SInt32 end)
{
    UseCurrentSectionForPlayback();
    ResetTrackPlayers(gEnginePlaySection, 1);
    gSent.clear();
    gCurrentTick.store(1);
    SequencerTick();
    while (gCurrentTick.load() < end) AdvanceClock();
    std::vector<Note> heard;
    for (const Sent& s : gSent) {
        const UInt8 kind = s.data[0] & 0xF0;
        if (kind != 0x90 && kind != 0x80) continue;
        // A note-on of velocity 0 is a note-off.
        const bool off = kind == 0x80 || s.data[2] == 0;
        heard.emplace_back(s.tick, static_cast<UInt8>((off ? 0x80 : 0x90) | (s.data[0] & 0x0F)), s.data[1],
                           off ? 0 : s.data[2]);
    }
    std::sort(heard.begin(), heard.end());
    return heard;
}

// Track `number` of the section, on port 0: the empty document's record for 0, a new one else.
TrackRecord* MidiTrack(UInt32 number)
{
    if (number != 0) return AddTrack(number, 0);
    SelectTrackRecord(0);
    gCurrentTrackNumber = 0;
    TrackRecord* t = gCurrentTrack;
    t->kind = 0;
    t->playFlags |= kTrackAudible;
    t->portKind = kPortKindMidiDevice;
    t->portChannel = 0;
    t->lengthTicks = 0x7FFFFFF0;
    return t;
}

std::vector<SInt32> EventTicks(TrackRecord* t)
{
    std::vector<EventRun> runs;
    EXPECT_TRUE(TakeEventRuns(t->events.get(), &runs));
    std::vector<SInt32> ticks;
    for (const EventRun& r : runs) ticks.push_back(r.tick());
    return ticks;
}

class Loops : public testing::Test {
protected:
    void SetUp() override
    {
        ResetEngineForTest();
        gCurrentSection->lengthTicks = 6145;
        SetUndoLevels(8);
        ResetUndoTask();
    }
    void TearDown() override
    {
        DisposeUndoRing();
        DisposeMixerTable();
    }

    // A track on port 0 with the notes given (tick, duration), every note a key of its own.
    TrackRecord* Track(UInt32 number, std::initializer_list<std::pair<SInt32, UInt32>> notes, SInt32 length)
    {
        TrackRecord* t = MidiTrack(number);
        UInt8 key = 40;
        for (auto [tick, duration] : notes) AddNote(tick, 0, key++, 100, duration);
        SetTrackSendRoutine(gCurrentTrack, RecordSend);
        gCurrentTrack->lengthTicks = length;
        (void)t;
        return gCurrentTrack;
    }
    void AddLoop(SInt32 start, SInt32 end, SInt32 count)
    {
        const LoopSpec spec{start, end, count};
        ASSERT_FALSE(AddLoopCallback(&spec, gCurrentTrack));
    }
};

}  // namespace

TEST_F(Loops, MappingSongTimeThroughALoop)
{
    Track(0, {{1, 5}}, 3073);
    AddLoop(1, 97, 4);
    UInt32 n = 0;
    LoopList* list = TrackLoops(gCurrentTrack, &n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(SInt32(LoopAt(list, 0)->repetitionsEnd), 385);
    // Tick 200 is in the third play of 1..96: its tick 8.
    EXPECT_EQ(MapTickThroughLoops(gCurrentTrack, 200), 8);
    EXPECT_EQ(SInt32(LoopAt(list, 0)->repetition), 2);
    EXPECT_EQ(SInt32(LoopAt(list, 0)->repetitionStart), 193);
    // Past the repetitions the track plays its own time again.
    EXPECT_EQ(MapTickThroughLoops(gCurrentTrack, 385), 385);
    // An endless loop never ends its repetitions.
    SetLoopRecord(1, 97, 0, 0, false);
    EXPECT_EQ(SInt32(LoopAt(TrackLoops(gCurrentTrack, &n), 0)->repetitionsEnd), kLoopForever);
}

TEST_F(Loops, LoopEditsKeepTheListSortedAndEndIt)
{
    Track(0, {{1, 5}}, 3073);
    AddLoop(500, 600, 2);
    AddLoop(100, 200, 3);
    AddLoop(300, 350, 0);
    UInt32 n = 0;
    LoopList* list = TrackLoops(gCurrentTrack, &n);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(SInt32(LoopAt(list, 0)->start), 100);
    EXPECT_EQ(SInt32(LoopAt(list, 1)->start), 300);
    EXPECT_EQ(SInt32(LoopAt(list, 2)->start), 500);
    EXPECT_EQ(SInt32(LoopAt(list, 3)->start), 0);  // the terminating record
    EXPECT_TRUE(gCurrentTrack->playFlags & kTrackLooped);
    // The length follows the last loop's repetitions: 500 + 2 x 100, to the next bar line.
    EXPECT_EQ(SInt32(gCurrentTrack->lengthTicks), 1537);

    LoopRange range{250, 550, true};
    RemoveLoopsInRange(&range);
    list = TrackLoops(gCurrentTrack, &n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(SInt32(LoopAt(list, 0)->start), 100);
    // Removing the only loop disposes the list and the track no longer loops.
    LoopRange all{1, 1000, true};
    RemoveLoopsInRange(&all);
    EXPECT_EQ(gCurrentTrack->loops.get(), nullptr);
    EXPECT_FALSE(gCurrentTrack->playFlags & kTrackLooped);
}

TEST_F(Loops, TimeInsertedOrDeletedMovesAndResizesLoops)
{
    struct Case {
        const char* what;
        SInt32 start, end, count;   // the loop
        SInt32 from, to, delta;     // the selection and the time inserted (> 0) or deleted
        SInt32 wantStart, wantEnd, wantCount;
    };
    const Case cases[] = {
        {"insert before", 100, 200, 2, 50, 50, 10, 110, 210, 2},
        {"insert inside the region", 100, 200, 2, 150, 150, 10, 100, 210, 2},
        {"insert among the repetitions", 100, 200, 3, 250, 250, 100, 100, 200, 4},
        {"insert among endless repetitions", 100, 200, 0, 250, 250, 100, 100, 200, 0},
        {"delete before", 100, 200, 2, 10, 30, -20, 80, 180, 2},
        {"delete into the region", 100, 200, 2, 150, 170, -20, 100, 180, 2},
        {"delete across the start", 100, 200, 2, 50, 120, -70, 50, 130, 2},
        {"delete among the repetitions", 100, 200, 4, 250, 350, -100, 100, 200, 3},
    };
    for (const Case& c : cases) {
        ResetEngineForTest();
        Track(0, {{1, 5}}, 3073);
        AddLoop(c.start, c.end, c.count);
        SetTimeSelection(c.from, c.to);
        ShiftLoopsForEdit(c.delta);
        UInt32 n = 0;
        LoopList* list = TrackLoops(gCurrentTrack, &n);
        ASSERT_EQ(n, 1u) << c.what;
        const LoopRecord* r = LoopAt(list, 0);
        EXPECT_EQ(SInt32(r->start), c.wantStart) << c.what;
        EXPECT_EQ(SInt32(r->end), c.wantEnd) << c.what;
        EXPECT_EQ(SInt32(r->count), c.wantCount) << c.what;
    }
    // A loop lying wholly inside deleted time goes.
    ResetEngineForTest();
    Track(0, {{1, 5}}, 3073);
    AddLoop(100, 200, 2);
    SetTimeSelection(50, 250);
    ShiftLoopsForEdit(-200);
    EXPECT_EQ(gCurrentTrack->loops.get(), nullptr);
}

TEST_F(Loops, ANewRepeatCountMovesWhatFollowsTheRepetitions)
{
    // Events at and after the end of repetitions (1 + 96 x 2 = 193) keep their place after it.
    Track(0, {{1, 5}, {193, 5}, {300, 5}}, 3073);
    AddLoop(1, 97, 2);
    gLoopBeingEdited = 0;
    SetLoop(1, 97, 3, false, true);
    EXPECT_EQ(EventTicks(gCurrentTrack), (std::vector<SInt32>{1, 289, 396}));
    SetLoop(1, 97, 1, false, true);
    EXPECT_EQ(EventTicks(gCurrentTrack), (std::vector<SInt32>{1, 97, 204}));
}

TEST_F(Loops, PastedAndScaledLoops)
{
    Track(0, {{1, 5}}, 3073);
    // A copied list: a loop of 1..49 played 8 times, pasted at 1001 for 200 ticks: it repeats
    // as often as it fits, but no more than its own count.
    Handle copied = NewHandleClear(kNewLoopListSize);
    auto* list = reinterpret_cast<LoopList*>(*copied);
    list->count = 1;
    LoopAt(list, 0)->start = 1;
    LoopAt(list, 0)->end = 49;
    LoopAt(list, 0)->count = 8;
    PasteLoops(copied, 1001, 200);
    PasteLoops(copied, 2001, 1000);
    DisposeHandle(copied);
    UInt32 n = 0;
    LoopList* own = TrackLoops(gCurrentTrack, &n);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(SInt32(LoopAt(own, 0)->start), 1001);
    EXPECT_EQ(SInt32(LoopAt(own, 0)->end), 1049);
    EXPECT_EQ(SInt32(LoopAt(own, 0)->count), 4);
    EXPECT_EQ(SInt32(LoopAt(own, 1)->count), 8);
    // Scaling the selection's time by 2 scales the loops starting in it about its start.
    SetTimeSelection(1001, 1500);
    ScaleLoopsInSelection(2.0);
    EXPECT_EQ(SInt32(LoopAt(own, 0)->start), 1001);
    EXPECT_EQ(SInt32(LoopAt(own, 0)->end), 1097);
    EXPECT_EQ(SInt32(LoopAt(own, 0)->repetitionsEnd), 1001 + 96 * 4);
    EXPECT_EQ(SInt32(LoopAt(own, 1)->end), 2049);
}

TEST_F(Loops, ExpandingPlaysTheSameNotesAtTheSameTicks)
{
    struct Case {
        const char* what;
        std::vector<std::pair<SInt32, UInt32>> notes;
        std::vector<std::array<SInt32, 3>> loops;  // start, end, count
        SInt32 length;
        std::vector<SInt32> wantTicks;            // the expanded track's events
    };
    const std::vector<Case> cases = {
        // The region's events plus two copies at +96 and +192; what the repetitions covered
        // (100 and 200) was never heard and goes; 300 stays after the end of repetitions.
        {"three plays", {{1, 5}, {50, 5}, {100, 5}, {200, 5}, {300, 5}}, {{1, 97, 3}}, 1537,
         {1, 50, 97, 146, 193, 242, 300}},
        {"a later loop", {{1, 5}, {60, 5}, {120, 5}, {260, 5}}, {{50, 150, 2}}, 1537, {1, 60, 120, 160, 220, 260}},
        {"two loops", {{1, 5}, {30, 5}, {200, 5}, {230, 5}, {600, 5}}, {{1, 49, 2}, {200, 260, 3}}, 1537,
         {1, 30, 49, 78, 200, 230, 260, 290, 320, 350, 600}},
        // An endless loop plays up to the track's length, the last pass cut there.
        {"endless", {{1, 5}, {50, 5}}, {{1, 97, 0}}, 300, {1, 50, 97, 146, 193, 242, 289}},
        // A note that crosses the loop's end sounds out in every pass.
        {"a note across the end", {{1, 5}, {90, 20}}, {{1, 97, 2}}, 1537, {1, 90, 97, 186}},
    };
    for (const Case& c : cases) {
        ResetEngineForTest();
        gCurrentSection->lengthTicks = 6145;
        TrackRecord* t = MidiTrack(0);
        UInt8 key = 40;
        for (auto [tick, duration] : c.notes) AddNote(tick, 0, key++, 100, duration);
        SetTrackSendRoutine(gCurrentTrack, RecordSend);
        (void)t;
        for (const auto& l : c.loops) {
            const LoopSpec spec{l[0], l[1], l[2]};
            ASSERT_FALSE(AddLoopCallback(&spec, gCurrentTrack));
        }
        gCurrentTrack->lengthTicks = c.length;
        const std::vector<Note> looped = Play(800);
        ASSERT_FALSE(looped.empty()) << c.what;
        ExpandLoops();
        EXPECT_EQ(gCurrentTrack->loops.get(), nullptr) << c.what;
        EXPECT_FALSE(gCurrentTrack->playFlags & kTrackLooped) << c.what;
        EXPECT_EQ(EventTicks(gCurrentTrack), c.wantTicks) << c.what;
        EXPECT_EQ(Play(800), looped) << c.what;
    }
}

TEST_F(Loops, ATrackLoopedAsAWholeIsCopiedOverTheSection)
{
    // 1537 ticks looped as a whole in a section of 6145: four copies, every 1536 ticks.
    Track(0, {{1, 100}, {700, 100}, {1537, 10}}, 1537);
    gCurrentTrack->playFlags |= kTrackLooped;
    const std::vector<Note> looped = Play(6140);
    ExpandLoops();
    EXPECT_EQ(EventTicks(gCurrentTrack), (std::vector<SInt32>{1, 700, 1537, 2236, 3073, 3772, 4609, 5308}));
    EXPECT_FALSE(gCurrentTrack->playFlags & kTrackLooped);
    EXPECT_EQ(Play(6140), looped);
}

TEST_F(Loops, LengthsFollowEventsAndRoundToBars)
{
    Track(0, {{1, 5}}, 0);
    SetTrackLengthRounded(1, false);
    EXPECT_EQ(GetTrackLength(), 1537);
    // A note that ends in the third bar gives three bars.
    AddNote(3000, 0, 60, 100, 200);
    RecalcTrackLength(true);
    EXPECT_EQ(GetTrackLength(), 4609);
    // A held length does not follow; releasing it lets it.
    gCurrentTrack->stateFlags |= kTrackLengthHeld;
    SetTrackLength(99);
    EXPECT_EQ(GetTrackLength(), 4609);
    ExtendTrackLength(5000);
    EXPECT_EQ(GetTrackLength(), 6145);
    // The section takes its longest track, in whole bars.
    Track(1, {{1, 5}}, 1537);
    RecalcSectionLength();
    EXPECT_EQ(SInt32(gCurrentSection->lengthTicks), 6145);
    EXPECT_EQ(UInt16(gCurrentSection->barsLow), 4);
    // While a track plays its loops, its length waits in the list and still counts. (A new
    // loop lets the length follow the events again: three bars.)
    SelectTrackRecord(0);
    AddLoop(1, 97, 2);
    EXPECT_EQ(GetTrackLength(), 4609);
    MapTickThroughLoops(gCurrentTrack, 1);
    EXPECT_EQ(SInt32(gCurrentTrack->lengthTicks), 97);
    EXPECT_EQ(GetTrackLength(), 4609);
    EndLoopPlay(gCurrentTrack);
    EXPECT_EQ(SInt32(gCurrentTrack->lengthTicks), 4609);
}

// ---------------------------------------------------------------------------------------------

namespace {

// A mixer whose main channel `n` plays MIDI channel n on port 0 through RecordSend.
void MakeChannelMixer(UInt32 mains)
{
    DisposeMixerTable();
    gMixerTable = NewHandleClear(static_cast<Size>(mains + 1) * kMixerChannelSize);
    CountMixerChannels();
    for (UInt32 i = 0; i < mains; ++i) {
        MixerChannel* c = MixerChannelAt(i);
        c->layerMask = 1;
        c->layerPortKind[0] = kPortKindMidiDevice;
        c->layerChannel[0] = static_cast<UInt8>(i);
        SetMixerLayerRoutine(i, 0, RecordSend);
    }
}

}  // namespace

TEST_F(Loops, ExpandByChannelSplitsTheTrackAndKeepsSysExOnIt)
{
    MakeChannelMixer(4);  // channels 0..3: only MIDI channels 1 and 3 have one
    MidiTrack(0);
    SetTrackSendRoutine(gCurrentTrack, RecordSend);
    AddNote(1, 0, 60, 100, 10);
    AddNote(20, 2, 62, 90, 10);
    AddNote(40, 9, 36, 80, 10);
    AddNote(60, 0, 64, 70, 10);
    const UInt8 sysex[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
    ASSERT_EQ(InsertSysEx(30, sysex, sizeof sysex), noErr);
    gCurrentTrack->lengthTicks = 1537;
    const std::vector<Note> before = Play(200);
    SelectTrackRecord(0);
    TrackSetClear(gTrackSelection);
    TrackSetAdd(gTrackSelection, 0);
    ExpandByChannelForSelected();
    ASSERT_EQ(gCurrentSection->trackCount, 4);
    // The source keeps its SysEx event only.
    SelectTrackRecord(0);
    std::vector<EventRun> left;
    ASSERT_TRUE(TakeEventRuns(gCurrentTrack->events.get(), &left));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].event()->status, 0x40);
    // One track per channel, in ascending order, bound to the channel's mixer channel when one
    // plays it.
    const UInt8 wantChannel[] = {0, 2, 9};
    for (UInt16 i = 1; i <= 3; ++i) {
        SelectTrackRecord(i);
        EXPECT_EQ(gCurrentTrack->midiChannel, wantChannel[i - 1]);
        const bool bound = wantChannel[i - 1] < 4;
        EXPECT_EQ((gCurrentTrack->playFlags & kTrackBound) != 0, bound) << i;
        if (bound) {
            EXPECT_EQ(UInt16(gCurrentTrack->outputLayers[0]) >> 8, wantChannel[i - 1]);
        }
        SetTrackSendRoutine(gCurrentTrack, RecordSend);
    }
    EXPECT_EQ(EventTicks(GetNthTrackRecord(1)), (std::vector<SInt32>{1, 60}));
    EXPECT_EQ(Play(200), before);
    EXPECT_EQ(GetUndoKind(), kUndoKindExpand);
}

TEST_F(Loops, ExpandByChannelStopsWhenTrackNumbersRunOut)
{
    // 97 tracks leave two free numbers for a track with notes on three channels.
    for (UInt32 n = 0; n < 97; ++n) {
        MidiTrack(n);
        gCurrentTrack->stateFlags |= kTrackOwnData;
    }
    SelectTrackRecord(0);
    AddNote(1, 0, 60, 100, 10);
    AddNote(2, 1, 61, 100, 10);
    AddNote(3, 2, 62, 100, 10);
    EXPECT_FALSE(ExpandByChannel(nullptr, GetNthTrackRecord(0)));
    EXPECT_EQ(gCurrentSection->trackCount, 99);
}

TEST_F(Loops, ExpandingSubSectionsWritesTheirMaterialWhereItPlayed)
{
    MidiTrack(0);
    SetTrackSendRoutine(gCurrentTrack, RecordSend);
    AddNote(10, 0, 50, 100, 5);
    const UInt32 verse = MakeSubSection(gCurrentTrack, "Verse", RecordSend);
    // The sub-section twice: at 1 for a bar from its start, at 3073 for a bar from its second
    // bar on (its tick 1537 plays at 3073).
    AddSectionPlay(1, verse, 1536, 0);
    AddSectionPlay(3073, verse, 1536, 1);
    gCurrentTrack->lengthTicks = 6145;
    const std::vector<Note> before = Play(6145);
    ASSERT_FALSE(before.empty());

    ExpandSubSections();
    SelectTrackRecord(0);
    EXPECT_EQ(gCurrentTrack->subCount, 0);
    EXPECT_EQ(EventTicks(gCurrentTrack), (std::vector<SInt32>{10}));
    // One target for the sub-section's track, with the material of both plays.
    ASSERT_EQ(gCurrentSection->trackCount, 2);
    TrackRecord* target = GetNthTrackRecord(1);
    EXPECT_EQ(EventTicks(target), (std::vector<SInt32>{1, 400, 3136}));
    SelectTrackRecord(1);
    SetTrackSendRoutine(gCurrentTrack, RecordSend);
    EXPECT_EQ(Play(6145), before);
    // A marker with the sub-section's name where each play began.
    ASSERT_EQ(GetMarkerCount(), 2u);
    SInt32 tick = 0;
    UInt8 kind = 0;
    Str255 name;
    ASSERT_TRUE(GetMarkerInfo(1, &tick, &kind, name));
    EXPECT_EQ(tick, 3073);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Verse");
}

TEST_F(Loops, TheFileMarksALoopedTrackAndNotASilencedOne)
{
    // The track record's plays-with-loops bit in the file follows the looped state; a silenced
    // track is not looped.
    const std::pair<UInt8, UInt8> cases[] = {{kTrackLooped, kTrackPlaysLoops}, {kTrackSilenced, 0}};
    for (const auto& [state, want] : cases) {
        ResetEngineForTest();
        Track(0, {{1, 5}}, 1537);
        const char name[] = "Loop probe";
        unsigned char p[33] = {static_cast<unsigned char>(sizeof name - 1)};
        std::memcpy(p + 1, name, sizeof name - 1);
        SetCurrentTrackName(p);
        gCurrentTrack->playFlags |= state;
        std::vector<UInt8> bytes;
        ASSERT_EQ(SaveSongToMemory(&bytes), noErr);
        std::string field(name);
        field.resize(sizeof TrackRecord::name, ' ');
        const auto at = std::search(bytes.begin(), bytes.end(), field.begin(), field.end());
        ASSERT_NE(at, bytes.end());
        const size_t record = static_cast<size_t>(at - bytes.begin()) - offsetof(TrackRecord, name);
        EXPECT_EQ(bytes[record + offsetof(TrackRecord, flags)] & kTrackPlaysLoops, want) << int(state);
    }
}

namespace {

using LoopAnswer = std::function<void(HWND)>;
void AnswerLoopDialog(HWND dialog, UINT, void* data) { (*static_cast<LoopAnswer*>(data))(dialog); }

// The Looping Options dialog on the real template, answered by `answer` before it ends.
int RunLoopDialog(bool newLoop, UInt32 index, LoopAnswer answer)
{
    velto::win32::UseHeadlessDisplay();
    const ResFileRefNum fork = OpenProgramForkCopy();
    EXPECT_NE(fork, kResFileNotOpened);
    gAppResFile = fork;
    velto::win32::SetModalDialogHook(AnswerLoopDialog, &answer);
    const int result = LoopingOptionsDialog(newLoop, index);
    velto::win32::SetModalDialogHook(nullptr, nullptr);
    CloseResFile(fork);
    return result;
}

void Click(HWND dialog, int item) { SendDlgItemMessageA(dialog, item, BM_CLICK, 0, 0); }

}  // namespace

// A new loop proposes the selection and the repetitions that fit before the section's end,
// and goes onto every selected track as one undoable edit.
TEST_F(Loops, TheLoopingDialogProposesTheSelectionAndLoopsTheSelectedTracks)
{
    gCurrentSection->lengthTicks = 10000;
    Track(0, {{1, 5}}, 10000);
    Track(1, {{1, 5}}, 10000);
    TrackSet both{};
    TrackSetAdd(both, 0);
    TrackSetAdd(both, 1);
    both.first = 0;
    both.last = 1;
    gTrackSelection = both;
    gSelectionStart.tick = 1;
    gSelectionEnd.tick = 1001;
    bool checkBoxEnabled = true;
    EXPECT_EQ(RunLoopDialog(true, 0, [&](HWND dialog) {
                  EXPECT_EQ(GetDlgItemSigned(dialog, 5), 9);
                  EXPECT_EQ(IsDlgButtonChecked(dialog, 3), BST_CHECKED);
                  EXPECT_EQ(GetDlgItemsBarBeatClock(dialog, 6), 1);
                  EXPECT_EQ(GetDlgItemsBarBeatClock(dialog, 9), 1001);
                  checkBoxEnabled = IsWindowEnabled(GetDlgItem(dialog, 13));
                  SetDlgItemSigned(dialog, 3, 5);
                  Click(dialog, IDOK);
              }),
              IDOK);
    EXPECT_FALSE(checkBoxEnabled) << "Insert / Delete Time is for changing a loop";
    for (UInt32 n : {0u, 1u}) {
        UInt32 records = 0;
        LoopList* list = TrackLoops(GetNthTrackRecord(n), &records);
        ASSERT_EQ(records, 1u) << n;
        EXPECT_EQ(SInt32(LoopAt(list, 0)->start), 1);
        EXPECT_EQ(SInt32(LoopAt(list, 0)->end), 1001);
        EXPECT_EQ(SInt32(LoopAt(list, 0)->count), 3);
    }
    UndoCommand();
    UInt32 records = 0;
    EXPECT_EQ(TrackLoops(GetNthTrackRecord(0), &records), nullptr);
    EXPECT_EQ(TrackLoops(GetNthTrackRecord(1), &records), nullptr);
    EXPECT_EQ(ProposedLoopCount(1, 1, 100), 1) << "an empty region";
}

// An endless loop opens as "For many hours" and stays endless; a From of 0 is bar 1; Cancel
// changes nothing.
TEST_F(Loops, TheLoopingDialogChangesOneLoopOfTheCurrentTrack)
{
    Track(0, {{1, 5}}, 6145);
    AddLoop(97, 193, 0);
    AddLoop(1000, 1096, 2);
    EXPECT_EQ(RunLoopDialog(false, 0, [&](HWND dialog) {
                  EXPECT_EQ(IsDlgButtonChecked(dialog, 4), BST_CHECKED);
                  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, 13)));
                  SetDlgItemsBarBeatClock(dialog, 145, 9);
                  Click(dialog, IDOK);
              }),
              IDOK);
    UInt32 records = 0;
    LoopList* list = TrackLoops(gCurrentTrack, &records);
    ASSERT_EQ(records, 2u);
    EXPECT_EQ(SInt32(LoopAt(list, 0)->end), 145);
    EXPECT_EQ(SInt32(LoopAt(list, 0)->count), 0);
    EXPECT_EQ(RunLoopDialog(false, 1, [&](HWND dialog) {
                  for (int item : {6, 7, 8}) SetDlgItemSigned(dialog, 0, item);
                  Click(dialog, IDOK);
              }),
              IDOK);
    list = TrackLoops(gCurrentTrack, &records);
    EXPECT_EQ(SInt32(LoopAt(list, 1)->start), 1);
    EXPECT_EQ(RunLoopDialog(false, 1, [&](HWND dialog) {
                  SetDlgItemSigned(dialog, 7, 5);
                  Click(dialog, IDCANCEL);
              }),
              IDCANCEL);
    EXPECT_EQ(SInt32(TrackLoops(gCurrentTrack, &records) ? LoopAt(TrackLoops(gCurrentTrack, &records), 1)->count : -1), 2);
}

// The markers of a looped track's loops: a point on either marker names its loop, the later
// loop first where they overlap; the pass shown follows the first loop's repeats only.
TEST_F(Loops, LoopMarkersAreHitAndShowThePassBeingPlayed)
{
    Track(0, {{1, 5}}, 6145);
    AddLoop(97, 193, 3);
    AddLoop(1000, 1096, 0);
    TrackRecord* t = gCurrentTrack;
    t->playFlags |= kTrackLooped;
    const Rect lane{100, 0, 180, 4000};
    const Rect start0 = LoopStartMarkerRect(t, lane, 0), end1 = LoopEndMarkerRect(t, lane, 1);
    EXPECT_EQ(start0.bottom - start0.top, 14);
    EXPECT_EQ(start0.right - start0.left, 18);
    EXPECT_EQ(start0.top, lane.top + 1);
    EXPECT_EQ(end1.top, lane.top + 3);
    EXPECT_EQ(HitLoopMarker(t, lane, Point{static_cast<SInt16>(start0.top + 2), static_cast<SInt16>(start0.left + 2)}), 0);
    EXPECT_EQ(HitLoopMarker(t, lane, Point{static_cast<SInt16>(end1.top + 2), static_cast<SInt16>(end1.right - 2)}), 1);
    EXPECT_EQ(HitLoopMarker(t, lane, Point{static_cast<SInt16>(lane.top + 60), static_cast<SInt16>(start0.left + 2)}), -1);

    UInt32 n = 0;
    LoopRecord* first = LoopAt(TrackLoops(t, &n), 0);
    first->repetition = 1;
    const struct {
        SInt32 tick, pass;
    } passes[] = {{50, 0}, {97, 2}, {SInt32(first->repetitionsEnd), 2}, {SInt32(first->repetitionsEnd) + 1, 0}, {1050, 0}};
    for (auto c : passes) EXPECT_EQ(CurrentLoopPass(t, c.tick), c.pass) << c.tick;
    first->repetition = 7;  // past the count: the count is shown
    EXPECT_EQ(CurrentLoopPass(t, 100), 3);
    // The markers are repainted only when the pass a row shows changes.
    const struct {
        SInt32 repetition;
        SInt32 tick;
        bool repaint;
    } follow[] = {{0, 50, false}, {0, 100, true}, {0, 150, false}, {1, 150, true}, {1, 1050, true}, {1, 1060, false}};
    for (auto c : follow) {
        first->repetition = c.repetition;
        EXPECT_EQ(FollowLoopPass(3, t, c.tick), c.repaint) << c.repetition << " " << c.tick;
    }
    // Without the loop flag there are no markers and no pass.
    t->playFlags &= static_cast<UInt8>(~kTrackLooped);
    EXPECT_EQ(HitLoopMarker(t, lane, Point{static_cast<SInt16>(start0.top + 2), static_cast<SInt16>(start0.left + 2)}), -1);
    EXPECT_EQ(CurrentLoopPass(t, 100), 0);
}
