// The Event Editor's rows and fields beyond the plain texts: SMPTE locations, controller and
// program names, the keys that move between fields, SysEx text and edits, and the controller
// bits of "Specify Controllers to View", on a fresh document without a display.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editors/conductor/ConductorList.h"
#include "editors/events/EventEditor.h"
#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/NoteDuration.h"
#include "shell/EditorPanes.h"
#include "shell/NoteNames.h"
#include "midi/Engine.h"
#include "midi/ExternalSync.h"
#include "midi/InputPorts.h"
#include "midi/MidiClock.h"
#include "platform/win32/WinBackend.h"
#include "shell/PStrings.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/ProgramNames.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "editors/edit_services.h"
#include "tests/songdb/song_builder.h"

namespace {

class EventEditorTest : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        ResetSongForTest();
        SelectTrackNumber(0);
        ASSERT_TRUE(EnsureTrackRecord());
        RebuildTrackNumberMap();
        SelectTrackNumber(0);
        ASSERT_EQ(EnsureTrackEventList(), noErr);
        gDialogSetPort = 0;
        gDialogSetKind = 22;
        gCurrentTrack->portKind = 22;
        gCurrentTrack->portChannel = 0;
        SetTrackMidiChannel(0);
    }
    void TearDown() override
    {
        gSmpteDisplay = false;
        gSmpteStart = 0;
        SetSmpteFrameRate(3);
        gEventNamesShown = true;
        gViewFilterClasses = 0xFFFF;
        std::fill(gViewFilterControllers, gViewFilterControllers + 16, UInt8(0xFF));
        if (gCurrentTrack) gCurrentTrack->programSetKey = 0;
        DisposeProgramNameSets(gProgramNameSets, true);
        gProgramNameSets = nullptr;
    }
    // Ticks at a number of seconds from the song's start under its opening tempo.
    static SInt32 TicksAtSeconds(int seconds)
    {
        ConductorState s;
        GetConductorStateAtIn(1, gCurrentSection, &s);
        return 1 + static_cast<SInt32>(SInt64(seconds) * s.tempo * gPPQ / 600);
    }
};

}  // namespace

TEST_F(EventEditorTest, SmpteLocationsShowAndTypeTheTimeWithTheDocumentsStart)
{
    SetSmpteFrameRate(1);  // 25 frames
    const SInt32 two = TicksAtSeconds(2);
    ASSERT_EQ(InsertNote(two, 0, 60, 100, 96), noErr);
    ASSERT_EQ(InsertNote(TicksAtSeconds(9), 0, 62, 100, 96), noErr);
    gSmpteDisplay = true;
    EXPECT_EQ(FormatEventRow(EventOfRow(0), 1).location, "0:00:02:00:00");
    gSmpteStart = 3600 * 25 * 80;  // one hour
    EXPECT_EQ(FormatEventRow(EventOfRow(0), 1).location, "1:00:02:00:00");
    SInt32 v, lo, hi;
    UInt8 chars;
    ASSERT_TRUE(EventFieldRange(EventOfRow(0), kEventFrame, &v, &lo, &hi, &chars));
    EXPECT_EQ(hi, 24) << "frames by the rate";
    ASSERT_TRUE(EventFieldRange(EventOfRow(0), kEventBits, &v, &lo, &hi, &chars));
    EXPECT_EQ(hi, 79);
    // The seconds typed: the note goes to 12 s, after the other one, and reads so.
    const int row = ApplyEventFieldEdit(0, kEventSeconds, 12);
    EXPECT_EQ(row, 1);
    ASSERT_NE(EventOfRow(1), nullptr);
    EXPECT_EQ(EventOfRow(1)->data[0], 60);
    EXPECT_EQ(FormatEventRow(EventOfRow(1), 1).location, "1:00:12:00:00");
    EXPECT_NEAR(SInt32(UInt32(EventOfRow(1)->tick)), TicksAtSeconds(12), 1);
    // The bar display has no frames or bits.
    gSmpteDisplay = false;
    EXPECT_FALSE(EventFieldRange(EventOfRow(0), kEventFrame, &v, &lo, &hi, &chars));
}

TEST_F(EventEditorTest, ControllerAndProgramNamesComeFromTheTracksSet)
{
    const SInt32 index = NewProgramNameSet(0xFFFF, reinterpret_cast<ConstStr255Param>("\x05" "Synth"));
    ASSERT_GE(index, 0);
    ProgramNameSet* set = ProgramNameSetAt(static_cast<UInt32>(index));
    ASSERT_EQ(SetNameListEntry(set->names.get(), 4, "Warm Pad"), noErr);
    ASSERT_EQ(InsertShortEvent(0xB0, 10, 0, 74, 30), noErr);
    ASSERT_EQ(InsertShortEvent(0xC0, 20, 0, 4, 0x80), noErr);
    ASSERT_EQ(InsertShortEvent(0xC0, 30, 0, 5, 0x80), noErr);
    struct Case {
        const char* what;
        bool bound, ownControllers, fromOne, shown;
        const char *controller, *program4, *program5;
    } cases[] = {
        {"no set: standard controller names, programs by number", false, false, false, true, "Brightness", "4", "5"},
        {"the set names the program", true, false, false, true, "Brightness", "4 Warm Pad", "5"},
        {"numbered from 1", true, false, true, true, "Brightness", "5 Warm Pad", "6"},
        {"the set's own controller names", true, true, false, true, "Cutoff", "4 Warm Pad", "5"},
        {"names not shown", true, true, false, false, "74", "4", "5"},
    };
    for (const Case& c : cases) {
        gCurrentTrack->programSetKey = c.bound ? set->key : 0;
        set->options = c.fromOne ? kSetNumbersFrom1 : 0;
        if (c.ownControllers && !set->controllers.get()) {
            Handle list = NewEmptyNameList();
            ASSERT_EQ(SetNameListEntry(list, 74, "Cutoff"), noErr);
            set->controllers.set(list);
        }
        gEventNamesShown = c.shown;
        EXPECT_EQ(FormatEventRow(EventOfRow(0), 1).data1, c.controller) << c.what;
        EXPECT_EQ(FormatEventRow(EventOfRow(0), 1).named, c.controller[0] > '9') << c.what;
        EXPECT_EQ(FormatEventRow(EventOfRow(1), 1).data1, c.program4) << c.what;
        EXPECT_EQ(FormatEventRow(EventOfRow(2), 1).data1, c.program5) << c.what;
    }
    // A program typed as shown from 1 is stored from 0; the field's range follows.
    gCurrentTrack->programSetKey = set->key;
    set->options = kSetNumbersFrom1;
    SInt32 v, lo, hi;
    UInt8 chars;
    ASSERT_TRUE(EventFieldRange(EventOfRow(1), kEventData1, &v, &lo, &hi, &chars));
    EXPECT_EQ(v, 5);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 128);
    ApplyEventFieldEdit(1, kEventData1, 1);
    EXPECT_EQ(EventOfRow(1)->data[0], 0);
}

TEST_F(EventEditorTest, KeysMoveBetweenTheEditableFieldsOfTheRows)
{
    ASSERT_EQ(InsertNote(10, 0, 60, 100, 96), noErr);            // row 0
    ASSERT_EQ(InsertShortEvent(0xD0, 20, 0, 5, 0x80), noErr);    // row 1: channel and pressure only
    ASSERT_EQ(InsertShortEvent(0xB0, 30, 0, 7, 1), noErr);       // row 2
    ASSERT_EQ(InsertNote(40, 0, 64, 100, 96), noErr);            // row 3, the last event
    struct Case {
        int row;
        EventColumn column;
        UInt8 key;
        bool shift;
        int toRow;
        EventColumn toColumn;
    } cases[] = {
        {0, kEventClock, 9, false, 0, kEventChannel},           // Tab passes over the type
        {0, kEventDuration, 9, false, 1, kEventBar},            // after the last field, the next event
        {0, kEventDuration, 29, false, 1, kEventBar},           // the right arrow too
        {1, kEventBar, 9, true, 0, kEventDuration},             // Shift-Tab: the previous event's last
        {1, kEventBar, 28, false, 0, kEventDuration},           // the left arrow too
        {0, kEventOffVelocity, 31, false, 1, kEventData1},      // down: the nearest field before
        {1, kEventData1, 30, false, 0, kEventData1},            // up
        {0, kEventBeat, 30, false, 0, kEventBeat},              // up on the first event stays
        {3, kEventDuration, 31, false, 3, kEventDuration},      // down on the last event stays
        {3, kEventDuration, 9, false, 3, kEventDuration},       // Tab past the end stays
        {0, kEventData2, ']', false, 3, kEventData2},           // the next note
        {3, kEventChannel, '[', false, 0, kEventChannel},       // the previous note
    };
    for (const Case& c : cases) {
        int row = -1;
        EventColumn column = kEventSelect;
        ASSERT_TRUE(NextEventField(c.row, c.column, c.key, c.shift, &row, &column)) << int(c.key);
        EXPECT_EQ(row, c.toRow) << "row " << c.row << " column " << c.column << " key " << int(c.key);
        EXPECT_EQ(column, c.toColumn) << "row " << c.row << " column " << c.column << " key " << int(c.key);
    }
    int row;
    EventColumn column;
    EXPECT_FALSE(NextEventField(0, kEventBar, 13, false, &row, &column)) << "Return closes the field";
}

TEST(EventEditorSysEx, TheTextIsAMessageOrRefused)
{
    struct Case {
        const char* text;
        bool ok;
        std::vector<UInt8> bytes;
    } cases[] = {
        {"F0 7E 7F 09 01 F7 ", true, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
        {"f0 7e 7f 09 01 f7", true, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},   // lower case, no last blank
        {"F0 43 NN SS VV F7", true, {0xF0, 0x43, 0x00, 0x00, 0x00, 0xF7}},   // placeholders read as 00
        {"F0 7E 80 F7", false, {}},                                         // a data byte of 0x80
        {"F0 7E 7F", false, {}},                                            // no F7
        {"7E 7F F7", false, {}},                                            // no F0
        {"F0 7G F7", false, {}},
        {"F0 7E7F F7", false, {}},
        {"F0 NS F7", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<UInt8> bytes;
        EXPECT_EQ(ParseSysExText(c.text, &bytes), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
    const UInt8 message[] = {0xF0, 0x0A, 0x7F, 0xF7};
    EXPECT_EQ(FormatSysExText(message, 4), "F0 0A 7F F7 ");
}

TEST_F(EventEditorTest, ASysExTakesItsNewNameTimeAndMessageWhole)
{
    const UInt8 data[] = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};  // after F0
    ASSERT_EQ(InsertSysEx(10, data, sizeof data), noErr);
    ASSERT_EQ(InsertNote(BarBeatTickToTicks(1, 0, 0), 0, 60, 100, 96), noErr);
    ASSERT_EQ(InsertNote(BarBeatTickToTicks(4, 0, 0), 0, 62, 100, 96), noErr);
    struct Case {
        const char* what;
        std::vector<UInt8> message;
        SInt32 bar;
        int row;
    } cases[] = {
        {"moved past the first note, the same bytes", {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}, 3, 1},
        {"grown, an odd number of bytes after F0", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, 3, 1},
        {"shrunk to the least message, at the end", {0xF0, 0x00, 0xF7}, 6, 2},
    };
    int row = 0;
    for (const Case& c : cases) {
        row = ReplaceSysExEvent(row, "Reset", BarBeatTickToTicks(c.bar - 1, 0, 0), c.message);
        ASSERT_EQ(row, c.row) << c.what;
        const auto* x = reinterpret_cast<const SysExEventHeader*>(EventOfRow(row));
        EXPECT_EQ(SInt32(UInt32(x->tick)), BarBeatTickToTicks(c.bar - 1, 0, 0)) << c.what;
        EXPECT_EQ(UInt32(x->dataLength), c.message.size() - 1) << c.what;
        EXPECT_EQ(EventSize(EventOfRow(row)), SysExEventSize(UInt32(c.message.size() - 1))) << c.what;
        const auto* bytes = reinterpret_cast<const UInt8*>(x) + sizeof(SysExEventHeader);
        EXPECT_EQ(std::vector<UInt8>(bytes, bytes + c.message.size() - 1),
                  std::vector<UInt8>(c.message.begin() + 1, c.message.end())) << c.what;
        EXPECT_EQ(FormatEventRow(EventOfRow(row), 1).data1, "Reset (" + std::to_string(c.message.size()) + ")") << c.what;
        Handle h = gCurrentTrack->events.get();
        EXPECT_NE(ValidateEventList(reinterpret_cast<UInt8*>(*h), static_cast<UInt32>(GetHandleSize(h))), 0u) << c.what;
        EXPECT_EQ(CountEventListRows(), 4) << c.what;
    }
    // The Insert pop-up's SysEx: the least message under its name.
    ASSERT_EQ(InsertEventOfKind(7, 5), 0);
    EXPECT_EQ(FormatEventRow(EventOfRow(0), 1).data1, "SysEx (3)");
    EXPECT_EQ(EventSize(EventOfRow(0)), 40u);
    row += 1;
    // Not a message: nothing changes.
    EXPECT_EQ(ReplaceSysExEvent(row, "X", 5, {0xF0, 0x01}), -1);
    SInt32 v, lo, hi;
    UInt8 chars;
    EXPECT_FALSE(EventFieldRange(EventOfRow(row), kEventBar, &v, &lo, &hi, &chars)) << "a SysEx is edited in its dialog";
}

TEST_F(EventEditorTest, TheControllerClassFollowsTheControllerBits)
{
    std::fill(gViewFilterControllers, gViewFilterControllers + 16, UInt8(0));
    SettleControllerClass();
    EXPECT_FALSE(gViewFilterClasses & 4) << "None: the class hidden";
    gViewFilterControllers[15] = 0x80;  // controller 127 alone
    SettleControllerClass();
    EXPECT_TRUE(gViewFilterClasses & 4);
    SeqEvent e{};
    e.status = 0xB0;
    e.data[0] = 127;
    EXPECT_TRUE(EventPassesViewFilter(&e));
    e.data[0] = 7;
    EXPECT_FALSE(EventPassesViewFilter(&e));
}

TEST_F(EventEditorTest, PitchesAreTypedAsNamesOrNumbers)
{
    // Every key reads back from the name the list shows for it.
    for (int key = 0; key < 128; ++key) {
        char name[32];
        PToCString(FormatNoteName(nullptr, key, 0), name);
        EXPECT_EQ(ParseTypedPitch(name), key) << name;
    }
    struct Case {
        const char* text;
        int pitch;
    } cases[] = {
        {"64", 64}, {" 7", 7}, {"300", 300},  // a number past 127 is clamped by the field with a beep
        {"", -1}, {"H3", -1}, {"x", -1}, {"6a", -1}, {"-3", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseTypedPitch(c.text), c.pitch) << '"' << c.text << '"';
    ASSERT_EQ(InsertNote(10, 0, 60, 100, 96), noErr);
    ApplyEventFieldEdit(0, kEventData1, ParseTypedPitch("300"));
    EXPECT_EQ(EventOfRow(0)->data[0], 127);
}

TEST_F(EventEditorTest, TheNoteTypeAndTheSectionPlayLengthAreFieldsOfTheirRows)
{
    ASSERT_EQ(InsertNote(10, 0, 60, 90, 96), noErr);
    SeqEvent play{};
    play.tick = 20;
    play.status = 0x50;
    SetNoteDuration(&play, 0x20000);
    gScratchEvent = play;
    ASSERT_EQ(InsertNewEventAt(20), noErr);
    ASSERT_EQ(InsertShortEvent(0xB0, 30, 0, 7, 1), noErr);   // Volume: named
    ASSERT_EQ(InsertShortEvent(0xB0, 40, 0, 3, 1), noErr);   // no standard name
    ASSERT_EQ(InsertShortEvent(0xC0, 50, 0, 4, 0x80), noErr);
    // Chosen from pop-ups: a note's type, a named controller, a program its set names.
    EXPECT_TRUE(IsEventPopupField(EventOfRow(0), kEventType));
    EXPECT_FALSE(IsEventPopupField(EventOfRow(0), kEventData1)) << "a pitch is typed";
    EXPECT_TRUE(IsEventPopupField(EventOfRow(2), kEventData1));
    EXPECT_FALSE(IsEventPopupField(EventOfRow(3), kEventData1));
    EXPECT_FALSE(IsEventPopupField(EventOfRow(4), kEventData1)) << "the track names no set";
    const SInt32 index = NewProgramNameSet(0xFFFF, reinterpret_cast<ConstStr255Param>("\x05" "Synth"));
    ASSERT_GE(index, 0);
    gCurrentTrack->programSetKey = ProgramNameSetAt(static_cast<UInt32>(index))->key;
    EXPECT_TRUE(IsEventPopupField(EventOfRow(4), kEventData1));
    gEventNamesShown = false;
    EXPECT_FALSE(IsEventPopupField(EventOfRow(2), kEventData1));
    EXPECT_FALSE(IsEventPopupField(EventOfRow(4), kEventData1));
    // "RNote" sets the velocity byte's top bit and keeps the velocity.
    ApplyEventFieldEdit(0, kEventType, 1);
    EXPECT_EQ(EventOfRow(0)->data[1], 0x80 | 90);
    EXPECT_EQ(FormatEventRow(EventOfRow(0), 1).type, "RNote");
    ApplyEventFieldEdit(0, kEventType, 0);
    EXPECT_EQ(EventOfRow(0)->data[1], 90);
    // The play length is typed over all 24 bits, clamped at the top.
    SInt32 v, lo, hi;
    UInt8 chars;
    ASSERT_TRUE(EventFieldRange(EventOfRow(1), kEventDuration, &v, &lo, &hi, &chars));
    EXPECT_EQ(v, 0x20000);
    EXPECT_EQ(hi, 0xFFFFFF);
    ApplyEventFieldEdit(1, kEventDuration, 0x1000000);
    EXPECT_EQ(SectionPlayLength(EventOfRow(1)), 0xFFFFFFu);
    EXPECT_EQ(FormatEventRow(EventOfRow(1), 1).duration, "16777215");
}

TEST_F(EventEditorTest, InsertedNotesFollowTheNoteToolAndBankSelectsTheirSet)
{
    const UInt8 velocity = gDefaultVelocity, legato = gLegatoPercent;
    const double step = StepLengthTicks();
    gDefaultVelocity = 77;
    gLegatoPercent = 50;
    SetStepLengthTicks(240);
    // A track longer than its events (as a song file may give it) keeps its length.
    SetTrackLengthRounded(BarToTicks(20), false);
    const SInt32 length = gCurrentTrack->lengthTicks;
    ASSERT_EQ(InsertEventOfKind(1, 100), 0);
    ASSERT_NE(EventOfRow(0), nullptr);
    EXPECT_EQ(EventOfRow(0)->data[1], 77);
    EXPECT_EQ(NoteDuration(EventOfRow(0)), 120u);
    EXPECT_EQ(SInt32(gCurrentTrack->lengthTicks), length) << "an insertion only lengthens a track";
    // A note that would last no tick is not made.
    gLegatoPercent = 1;
    SetStepLengthTicks(60);
    EXPECT_NE(InsertEventOfKind(1, 200), 0);
    EXPECT_EQ(CountEventListRows(), 2);
    gDefaultVelocity = velocity;
    gLegatoPercent = legato;
    SetStepLengthTicks(static_cast<SInt32>(step));
    // The controller the current Controller lane shows; on another lane Volume.
    const UInt8 kind = PaneRow(gCurrentLaneRow)[kPaneKind];
    SInt16 shown = 74;
    std::memcpy(PaneRow(gCurrentLaneRow) + kPaneController, &shown, 2);
    PaneRow(gCurrentLaneRow)[kPaneKind] = 3;
    ASSERT_EQ(InsertEventOfKind(3, 300), 0);
    EXPECT_EQ(EventOfRow(1)->data[0], 74);
    PaneRow(gCurrentLaneRow)[kPaneKind] = 0;
    ASSERT_EQ(InsertEventOfKind(3, 400), 0);
    EXPECT_EQ(EventOfRow(2)->data[0], 7);
    PaneRow(gCurrentLaneRow)[kPaneKind] = kind;
    // Bank Select: the set's selection events at the tick on the track's channel, the selection
    // left alone; a set without a selection inserts nothing.
    SetTrackMidiChannel(5);
    const SInt32 index = NewProgramNameSet(0xFFFF, reinterpret_cast<ConstStr255Param>("\x05" "Synth"));
    ASSERT_GE(index, 0);
    ProgramNameSet* set = ProgramNameSetAt(static_cast<UInt32>(index));
    EXPECT_NE(InsertEventOfKind(8, 500, index), 0);
    set->bankSelect.set(MakeStandardBankSelect(set, 2 * 128 + 3));
    ASSERT_NE(set->bankSelect.get(), nullptr);
    (*set->bankSelect.get())[4] |= 0x04;  // a flag the inserted copy does not keep
    EventOfRow(2)->flags |= kEventSelected;
    const int before = CountEventListRows();
    ASSERT_EQ(InsertEventOfKind(8, 500, index), 0);
    EXPECT_GT(CountEventListRows(), before);
    for (int row = 3; row < CountEventListRows() - 1; ++row) {
        const SeqEvent* e = EventOfRow(row);
        EXPECT_EQ(SInt32(UInt32(e->tick)), 500);
        EXPECT_EQ(e->status & 0x0F, 5);
        EXPECT_FALSE(e->flags & 0x04);
    }
    EXPECT_TRUE(EventOfRow(2)->flags & kEventSelected);
}

TEST_F(EventEditorTest, NoteEntryTakesTheLastNoteOnPlayedWhileStopped)
{
    EnsureMidiInputPorts();
    UInt8 key = 0, velocity = 0;
    EXPECT_FALSE(PollInputNote(&key, &velocity));
    auto queue = [](UInt8 status, UInt8 data1, UInt8 data2) {
        InputEvent e;
        e.status = status, e.data1 = data1, e.data2 = data2;
        ASSERT_TRUE(QueueInputEvent(FirstInputPort(), e));
    };
    queue(0x90, 60, 80);
    queue(0xB0, 7, 100);
    queue(0x92, 67, 50);
    queue(0x90, 72, 0);  // a note-off written as a note-on
    ASSERT_TRUE(PollInputNote(&key, &velocity));
    EXPECT_EQ(key, 67);
    EXPECT_EQ(velocity, 50);
    EXPECT_FALSE(PollInputNote(&key, &velocity)) << "the ring was emptied";
    // While the song plays what comes in is the recording's.
    queue(0x90, 64, 90);
    gTransportRunning = 1;
    EXPECT_FALSE(PollInputNote(&key, &velocity));
    gTransportRunning = 0;
    EXPECT_TRUE(PollInputNote(&key, &velocity));
}
