// The Tracks window's column layout, track renumbering, cursor snap and cell texts; the level
// meters' rise, fall and peak hold; the Event Editor's row texts and typed fields; and the
// writing of a drawn data-lane curve, on a fresh document without a display.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/AudioDriver.h"
#include "audio/EngineChannel.h"
#include "audio/RecordInput.h"
#include "editors/conductor/ConductorList.h"
#include "editors/events/EventEditor.h"
#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/DataDrawing.h"
#include "editors/sequence/DataLanes.h"
#include "editors/tracks/TrackMeters.h"
#include "editors/tracks/TracksWindow.h"
#include "media/SampleFormats.h"
#include "media/media_services.h"
#include "midi/Engine.h"
#include "midi/Arpeggiator.h"
#include "midi/InputPorts.h"
#include "midi/ThruRouting.h"
#include "midi/TrackLevels.h"
#include "plugins/MixerOperations.h"
#include "plugins/PluginChains.h"
#include "songdb/MixerTable.h"
#include "midi/MidiDevices.h"
#include "midi/MidiMessages.h"
#include "midi/OutputDialogs.h"
#include "shell/DrawingUtilities.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/ProgramNames.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "editors/edit_services.h"
#include "tests/songdb/song_builder.h"

namespace {

// A fresh document whose track 0 holds an event list.
void FreshTrack()
{
    // Ensuring the record and then rebuilding the number map is the order used for each track
    // these tests add; the track is selected again once the map is new. An ASSERT that fails in
    // this helper leaves the helper alone, not the test that called it, so the test goes on with
    // whatever state was reached.
    ResetSongForTest();
    SelectTrackNumber(0);
    ASSERT_TRUE(EnsureTrackRecord());
    RebuildTrackNumberMap();
    SelectTrackNumber(0);
    ASSERT_EQ(EnsureTrackEventList(), noErr);
}

// A fresh track on channel `channel` of MIDI port 0 whose program-name set (a new one, on the
// channels of `mask`) is named `name`.
ProgramNameSet* FreshTrackWithSet(UInt8 channel, UInt16 mask, ConstStr255Param name)
{
    // The checks here are EXPECT, since gtest's ASSERT can't be used in a function that returns a
    // value. A set that could not be made comes back as null, so callers assert the result before
    // they use its names. The set goes on the global list, and the callers dispose of that list at
    // their end.
    FreshTrack();
    gDialogSetPort = 0;
    gDialogSetKind = 22;
    gCurrentTrack->portKind = 22;
    SetTrackMidiChannel(channel);
    const SInt32 index = NewProgramNameSet(mask, name);
    EXPECT_GE(index, 0);
    ProgramNameSet* set = index >= 0 ? ProgramNameSetAt(static_cast<UInt32>(index)) : nullptr;
    if (set) gCurrentTrack->programSetKey = set->key;
    return set;
}

// The results point into the handle's block, not at copies. They hold until the list is next
// edited or replaced, so a test that edits the track has to call this again.
std::vector<const SeqEvent*> TrackEvents()
{
    std::vector<const SeqEvent*> out;
    Handle h = gCurrentTrack->events.get();
    // A tick of 0 is the end marker, which is why events in these tests start at tick 1. Events
    // differ in size, so each step goes by EventSize; a size of 0 also stops the walk, as `at`
    // would otherwise stay where it is and the loop would not end.
    for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
        const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
        if (UInt32(e->tick) == 0 || !EventSize(e)) break;
        out.push_back(e);
        at += EventSize(e);
    }
    return out;
}

// The column width is a global because the curve writers take ColumnTick as a plain function of
// the column, with no place for a second argument. A test sets it before it draws: at 10 ticks a
// column, column 3 starts at 1 + 3 * 10 = 31.
SInt32 gColumnTicks = 10;
SInt32 ColumnTick(int column) { return 1 + column * gColumnTicks; }

}  // namespace

TEST(TracksColumns, EdgesSkipHiddenColumnsAndKeepInsideTheWindow)
{
    // Each edge is the one before it plus the column's width, except the last, which is the right
    // side itself. In the second case the tenth column would end at 414 + 400 = 814, past 600, so
    // it ends at 414 + 50 = 464.
    struct Case {
        SInt16 widths[kTrackColumnWidths];
        SInt16 right;
        SInt16 edges[11];
    } cases[] = {
        // Hidden columns (0 or negative) take no room.
        {{178, 120, 0, 34, -5, 26, 26, 0, 0, 60, 0}, 900, {178, 298, 298, 332, 332, 358, 384, 384, 384, 444, 900}},
        // A column that would pass the right side is 50 wide after the previous edge.
        {{178, 120, 0, 34, 30, 26, 26, 0, 0, 400, 0}, 600, {178, 298, 298, 332, 362, 388, 414, 414, 414, 464, 600}},
    };
    for (const Case& c : cases) {
        SInt16 edges[kTrackColumnEdges] = {};
        ComputeColumnEdges(c.widths, c.right, edges);
        for (int i = 0; i < 11; ++i) EXPECT_EQ(edges[i], c.edges[i]) << "edge " << i;
        SInt16 back[kTrackColumnWidths];
        ColumnWidthsFromEdges(edges, back);
        // Just the first width is compared after the way back. The edges no longer tell a width of
        // -5 from 0, nor that 464 came from a stored 400, so the other widths need not match the
        // ones given.
        EXPECT_EQ(back[0], edges[0]);
    }
    // Stored widths made sound: optional columns under 3 pixels hidden, a useless name column
    // and a narrow output group given their defaults.
    SInt16 w[kTrackColumnWidths] = {40, 20, 2, 3, 1, 30, 0, -4, 2, 60, 0};
    // The values sit on both sides of the limit: 2 and 1 are hidden while 3 is kept, and -4
    // becomes a plain 0. The first two, 40 and 20, turn into 178 and 120.
    NormalizeColumnWidths(w);
    const SInt16 expected[kTrackColumnWidths] = {178, 120, 0, 3, 0, 30, 0, 0, 0, 60, 0};
    for (int i = 0; i < kTrackColumnWidths; ++i) EXPECT_EQ(w[i], expected[i]) << "width " << i;
}

TEST(TracksColumns, MovedBlocksRotateTheNumbersTheyPass)
{
    // Block 5..7 moved to 2: 5..7 become 2..4, 2..4 become 5..7, 8 and 1 stay.
    const int down[][2] = {{5, 2}, {6, 3}, {7, 4}, {2, 5}, {3, 6}, {4, 7}, {8, 8}, {1, 1}, {98, 98}};
    // The arguments after the number are the block's first number, the number that one gets, and
    // the block's size. A moved track shifts by the distance, 6 + (2 - 5) = 3; a track passed over
    // shifts by the size the other way, 3 + 3 = 6.
    for (const auto& c : down) EXPECT_EQ(RemapMovedNumber(c[0], 5, 2, 3), c[1]) << c[0];
    // Block 0..1 moved to 3: 0..1 become 3..4, 2..4 become 0..2, 5 stays.
    const int up[][2] = {{0, 3}, {1, 4}, {2, 0}, {3, 1}, {4, 2}, {5, 5}};
    // In this direction the target is still where the block's first track ends up, not the gap it
    // is dropped in: 1 becomes 1 + 3 = 4, and the passed 3 becomes 3 - 2 = 1.
    for (const auto& c : up) EXPECT_EQ(RemapMovedNumber(c[0], 0, 3, 2), c[1]) << c[0];
}

TEST(TracksColumns, CellTextsAndCursorSnap)
{
    ResetSongForTest();
    char t[16];
    SignedCellText(0, t, sizeof t);
    EXPECT_STREQ(t, "--");
    SignedCellText(-12, t, sizeof t);
    EXPECT_STREQ(t, "-12");
    TrackRecord r{};
    // BarToTicks counts bars from 0, so BarToTicks(3) is where the fourth bar begins and one tick
    // more already makes the length read 4.
    r.lengthTicks = BarToTicks(3) + 1;  // a partial fourth bar counts
    TrackLengthText(&r, t, sizeof t);
    EXPECT_STREQ(t, "4");
    r.lengthTicks = BarToTicks(10000);
    TrackLengthText(&r, t, sizeof t);
    EXPECT_STREQ(t, "***");
    // "1 Bar": exactly half a bar in goes back to the bar's start, a tick later to the next bar.
    const SInt32 bar = BarToTicks(1), next = BarToTicks(2), half = (next - bar) / 2;
    // The second argument chooses the snap. With 3 a tick 5 past a multiple of gPPQ from the bar's
    // start goes back those 5 ticks, and with 0 the tick is returned as it came.
    EXPECT_EQ(SnapCursorTick(bar + half, 4), bar);
    EXPECT_EQ(SnapCursorTick(bar + half + 1, 4), next);
    EXPECT_EQ(SnapCursorTick(bar + gPPQ + 5, 3), bar + gPPQ);
    EXPECT_EQ(SnapCursorTick(bar + 7, 0), bar + 7);
}

TEST(TracksColumns, InputTextsNameTheSourceAndItsChannel)
{
    ResetSongForTest();
    ResetMidiSetup();
    SetSlot(gMidiSetup.inputs[0], 1234, 1, 1, "Keystation");
    SetSlot(gMidiSetup.inputs[1], 5678, 0, 1, "Old Synth");  // stored, not present
    // Input codes count the setup's slots from 1, so 1 is inputs[0] and 2 is inputs[1]; the
    // brackets mark a device that is stored but not there. Channel 0 adds no number to the name.
    // Track sources are stored from 0 and shown from 1, so kInputFromTrack + 4 reads "Trk 5".
    struct Case {
        UInt8 kind, input, channel;
        const char* text;
    } cases[] = {
        {0, kInputAll, 0, "All"},
        {0, kInputAll, 3, "--"},  // every input with a sub-code
        {0, kInputNone, 0, "--"},
        {0, 1, 0, "Keystation"},
        {0, 1, 10, "Keystation 10"},
        {0, 2, 0, "[Old Synth]"},
        {0, kInputFromTrack + 4, 0, "Trk 5"},
        {0, 77, 0, "--"},  // a code that names nothing
    };
    for (const Case& c : cases) {
        TrackRecord r{};
        r.kind = c.kind;
        r.input = c.input;
        r.input2 = c.channel;
        char t[40];
        TrackInputText(&r, t, sizeof t);
        EXPECT_STREQ(t, c.text) << int(c.input) << "/" << int(c.channel);
    }
    // For an audio track the side is held in bits of `flags` from kTrackInputSideShift up, where 1
    // is the right input. The rest of the record is zero, and the text is then the side's letter
    // without a device pair.
    TrackRecord audio{};
    audio.kind = 1;
    audio.flags = static_cast<UInt8>(1 << kTrackInputSideShift);
    char t[40];
    TrackInputText(&audio, t, sizeof t);
    EXPECT_STREQ(t, "R");
}

TEST(TracksColumns, AnAudioTracksInputIsAPairOfTheDriverAndItsMonitoringTakesIt)
{
    FreshTrack();
    gCurrentTrack->kind = 1;
    constexpr UInt8 kMaster = 0xFE;  // the case chooses "Output Master Direct"
    // Pairs count from 0, and the side is 0 for left, 1 for right and 2 for both. Device inputs
    // count from 0 while the text counts from 1: pair 2, side 1 is input 2 * 2 + 1 = 5, shown as
    // "In 6". With side 2 the stream takes both, as pair 1 gives 2 and 3.
    struct Case {
        UInt8 driver, pair, side;
        const char* text;
        SInt32 left, right;  // the device inputs its record stream takes (outputs for the master); -1 none
    } cases[] = {
        {0, 0, 2, "L+R", 0, 1},                                 // the default input
        {kPortAudioDriverId, 1, 0, "In 3", 2, 2},               // the second pair's left input
        {kPortAudioDriverId, 1, 2, "In 3-4", 2, 3},
        {kPortAudioDriverId, 2, 1, "In 6", 5, 5},
        {kMaster, 0, 2, "Output Master Direct L+R", 0, 1},      // the pair the track plays to
        {kMaster, 0, 1, "Output Master Direct R", 1, 1},
        {kNoAudioInput, 0, 0, "--", -1, -1},                    // and a plain input clears the master's
    };
    // One track goes through all the cases in turn, so their order matters: the last one shows
    // that choosing a plain input also undoes the master choice left by the case before it. The
    // master call takes no pair; it gets just the side.
    for (const Case& c : cases) {
        if (c.driver == kMaster) SetTrackMasterDirectInput(gCurrentTrack, c.side);
        else SetTrackAudioInput(gCurrentTrack, c.driver, c.pair, c.side);
        char t[40];
        TrackInputText(gCurrentTrack, t, sizeof t);
        EXPECT_STREQ(t, c.text);
        gCurrentTrack->flags |= kTrackArmed;
        // The result is the number of streams opened. A track without an input opens none even
        // when armed, and the stream checks below are then passed over because there is no stream
        // to look at.
        EXPECT_EQ(OpenRecordStreams(kPortAudioDriverId), c.left < 0 ? 0 : 1) << c.text;
        if (gRecordStreams) {
            EXPECT_EQ(gRecordStreams->inputLeft, c.left) << c.text;
            EXPECT_EQ(gRecordStreams->inputRight, c.right) << c.text;
            EXPECT_EQ(gRecordStreams->masterDirect, c.driver == kMaster ? 1 : 0) << c.text;
            // The mix is never played back into itself.
            if (c.driver == kMaster) {
                EXPECT_EQ(gRecordStreams->monitoring, 0) << c.text;
            }
        }
        // Closing after each case makes the next one open its streams anew from the track's
        // changed input.
        CloseRecordStreams();
    }
}

// Two armed audio tracks reading a device input in common are what the duplicate-inputs warning
// is about; tracks on inputs of their own are not.
TEST(TracksColumns, ArmedAudioTracksSharingADeviceInputAreFound)
{
    struct Input {
        UInt8 pair, side;
        bool master = false;  // "Output Master Direct" of the pair
    };
    // Sharing is judged by single inputs, not by pairs: In 1 and In 1-2 both read input 0, while
    // In 1 and In 2 are of one pair and share nothing. A master pair has the same numbers 0 and 1
    // as the first device pair but is a different source, so the numbers alone don't decide.
    struct Case {
        Input a, b;
        bool shared;
    } cases[] = {
        {{0, 2}, {0, 2}, true},                // both on In 1-2
        {{0, 0}, {0, 2}, true},                // In 1 and In 1-2
        {{0, 0}, {0, 1}, false},               // In 1 and In 2
        {{0, 2}, {1, 2}, false},               // In 1-2 and In 3-4
        {{0, 2}, {0, 2, true}, false},         // In 1-2 and the master's first pair
        {{0, 2, true}, {0, 0, true}, true},    // the master's pair twice
    };
    for (const Case& c : cases) {
        FreshTrack();
        // The first track is set up completely before the second record is made and isn't touched
        // afterwards, so nothing here relies on this pointer staying good while the song gains a
        // track.
        TrackRecord* first = gCurrentTrack;
        first->kind = 1;
        first->flags |= kTrackArmed;
        SetTrackAudioInput(first, kPortAudioDriverId, c.a.pair, c.a.side);
        if (c.a.master) SetTrackMasterDirectInput(first, c.a.side);
        SelectTrackNumber(1);
        ASSERT_TRUE(EnsureTrackRecord());
        RebuildTrackNumberMap();
        // The second record is fetched by its number, which needs the map rebuilt just above.
        TrackRecord* second = GetTrackRecordByNumber(1);
        ASSERT_NE(second, nullptr);
        second->kind = 1;
        second->flags |= kTrackArmed;
        SetTrackAudioInput(second, kPortAudioDriverId, c.b.pair, c.b.side);
        if (c.b.master) SetTrackMasterDirectInput(second, c.b.side);
        ASSERT_EQ(OpenRecordStreams(kPortAudioDriverId), 2);
        // The question is put to the open streams, so it has to come after OpenRecordStreams and
        // before they are closed.
        EXPECT_EQ(RecordStreamsShareAnInput(), c.shared) << int(c.a.pair) << int(c.a.side) << " " << int(c.b.pair) << int(c.b.side);
        CloseRecordStreams();
    }
}

TEST(TracksColumns, ATrackShowsItsOwnColourOrItsNumbersPaletteColour)
{
    FreshTrack();
    gCurrentTrack->number = 3;
    UInt8 palette[4];
    PaletteColor(palette, 3);
    RGBColor c = TrackDisplayColour(gCurrentTrack);
    // An 8-bit part becomes a 16-bit one by 257, which puts the same byte in both halves: 255 *
    // 257 = 65535 is full, and 200 * 257 = 51400.
    EXPECT_EQ(c.red, palette[0] * 257);
    EXPECT_EQ(c.green, palette[1] * 257);
    EXPECT_EQ(c.blue, palette[2] * 257);
    SetTrackColour(gCurrentTrack, 10, 200, 30);
    c = TrackDisplayColour(gCurrentTrack);
    EXPECT_EQ(c.red, 10 * 257);
    EXPECT_EQ(c.green, 200 * 257);
    EXPECT_EQ(c.blue, 30 * 257);
    EXPECT_FALSE(IsDerivedTrackColour(gCurrentTrack->colour));
    SetTrackInput(gCurrentTrack, 1, 40);
    EXPECT_EQ(gCurrentTrack->input, 1);
    EXPECT_EQ(gCurrentTrack->input2, 0) << "a channel past 16 means every channel";
}

TEST(TracksColumns, DragAutoScrollComesAfter40TicksThenEverHalfTheDelay)
{
    // The state is carried from step to step, so the rows only make sense in this order. Each due
    // scroll counts the next delay from its own tick: 140 + 20 = 160, + 10 = 170, + 5 = 175, then
    // + 2 = 177 and + 1 = 178, where the delay stays at 1. Halving drops the remainder, hence 2
    // after 5.
    AutoScrollDelay s;
    struct Step {
        UInt32 now;
        bool outside, due;
    } steps[] = {
        {100, true, false},  // the mouse leaves
        {139, true, false}, {140, true, true},   // 40 ticks later
        {159, true, false}, {160, true, true},   // 20
        {170, true, true},  {175, true, true},   // 10, 5
        {177, true, true},  {178, true, true},   // 2, 1
        {179, true, true},                       // never under a tick
        {180, false, false},                     // back inside
        {200, true, false}, {229, true, false}, {230, true, true},  // again from 30
    };
    for (const Step& step : steps) EXPECT_EQ(AutoScrollDue(s, step.outside, step.now), step.due) << step.now;
}

TEST(TrackMeters, RiseAtOnceFallTwoAPassAndHoldThePeakASecond)
{
    constexpr int n = 20;
    MeterChannel m;
    std::vector<MeterPaint> paint;
    // The arguments after the meter are the level from 0 to 127, the number of segments, the time
    // in ticks and the list that receives the repaints. The state lives in `m`, so each call
    // builds on the ones before it.
    StepMeter(m, 0, n, 100, &paint);
    EXPECT_TRUE(paint.empty()) << "silence with nothing lit paints nothing";
    StepMeter(m, 127, n, 100, &paint);
    ASSERT_EQ(paint.size(), static_cast<size_t>(n));
    EXPECT_EQ(m.lit, n);
    EXPECT_EQ(m.peak, n);
    // Silence: the bar falls, sparing the held peak and the segment below it.
    paint.clear();
    StepMeter(m, 0, n, 110, &paint);
    // Segments are numbered from 1 in the paint list. With the peak held at 20, segments 20 and 19
    // are left alone and the two that go dark are 18 and 17. The bar then stands at 16, four lower
    // after this one pass.
    ASSERT_EQ(paint.size(), 2u);
    EXPECT_EQ(paint[0].segment, n - 2);
    EXPECT_EQ(paint[1].segment, n - 3);
    EXPECT_EQ(m.lit, n - 4);
    // With no paint list the meter still steps. These 49 passes are far more than the bar needs to
    // fall from 16 by two at a time, and they end at 159, one tick before the peak set at 100 has
    // been held for 60.
    for (UInt32 now = 111; now < 160; ++now) StepMeter(m, 0, n, now, nullptr);
    EXPECT_EQ(m.lit, 0);
    EXPECT_EQ(m.peak, n) << "held for 60 ticks";
    paint.clear();
    StepMeter(m, 0, n, 160, &paint);
    EXPECT_EQ(m.peak, 0);
    // The hold ends at 100 + 60 = 160. The peak's own segment comes first in the list and is
    // painted dark.
    ASSERT_EQ(paint.size(), 2u);
    EXPECT_EQ(paint[0].segment, n);
    EXPECT_FALSE(paint[0].lit);
    // Zones: green below two thirds, red for the top two.
    EXPECT_EQ(MeterSegmentZone(12, n), 0);
    EXPECT_EQ(MeterSegmentZone(13, n), 1);
    EXPECT_EQ(MeterSegmentZone(18, n), 2);
}

TEST(TrackMeters, AnArmedMidiTrackShowsWhatItsInputPlays)
{
    FreshTrack();
    EnsureMidiInputPorts();
    // The two notes are on different channels, and the louder one comes second. The peak is the
    // largest velocity queued since the last take, whatever the channel: 90 of 40 and 90.
    InputEvent soft, loud;
    soft.status = 0x91, soft.data1 = 60, soft.data2 = 40;
    loud.status = 0x90, loud.data1 = 62, loud.data2 = 90;
    ASSERT_TRUE(QueueInputEvent(FirstInputPort(), soft));
    ASSERT_TRUE(QueueInputEvent(FirstInputPort(), loud));
    // Taking the peak clears it, so it is read once and handed to TrackMeterLevel as an argument.
    // If each track took it for itself, the first one would leave silence for the others.
    const UInt8 peak = TakeMidiInputPeak();
    EXPECT_EQ(peak, 90);
    EXPECT_EQ(TakeMidiInputPeak(), 0) << "a pass takes the peak, the next one starts from silence";
    // Stopped: an armed track shows its input, others nothing; an armed track set to no input
    // shows nothing either.
    gCurrentTrack->flags |= kTrackArmed;
    EXPECT_EQ(TrackMeterLevel(gCurrentTrack, peak), 90);
    gCurrentTrack->input = kInputNone;
    EXPECT_EQ(TrackMeterLevel(gCurrentTrack, peak), 0);
    gCurrentTrack->input = kInputAll;
    gCurrentTrack->flags &= static_cast<UInt8>(~kTrackArmed);
    EXPECT_EQ(TrackMeterLevel(gCurrentTrack, peak), 0);
}

TEST(TrackMeters, AudioTracksShowTheirChannelsPeaksAndBoundTracksTheMasterVolume)
{
    FreshTrack();
    // A playing audio track: the peaks its engine channel mixed, taken once. (A new song's first
    // track is armed.)
    gCurrentTrack->flags &= static_cast<UInt8>(~kTrackArmed);
    gCurrentTrack->kind = 1;
    gCurrentTrack->playFlags |= kTrackAudible;
    // The engine channel is found by its section and track number, so both have to match the
    // current track. It lives on this test's stack, so the global table and its count are saved
    // here and put back before the test is over.
    EngineChannel channel;
    channel.section = gCurrentSectionHandle;
    channel.trackNumber = gCurrentTrack->number;
    channel.peakLeft.store(32767);
    channel.peakRight.store(8192);
    EngineChannel* const saved = gEngineChannels[0];
    const SInt32 savedCount = gEngineChannelCount;
    gEngineChannels[0] = &channel;
    gEngineChannelCount = 1;
    gTransportRunning = 1;
    MeterLevels levels = TrackMeterLevels(gCurrentTrack);
    // Peaks are 16-bit sample values scaled to the meter's 127 steps with the fraction dropped:
    // 32767 * 127 / 32768 gives 126, and 8192 * 127 / 32768 = 31.75 gives 31.
    EXPECT_EQ(levels.left, 126);
    EXPECT_EQ(levels.right, 31);
    levels = TrackMeterLevels(gCurrentTrack);
    EXPECT_EQ(levels.left, 0) << "each pass takes what was mixed since the last";
    // Stopped or muted, nothing shows, and the peaks are taken all the same.
    channel.peakLeft.store(20000);
    gTransportRunning = 0;
    EXPECT_EQ(TrackMeterLevels(gCurrentTrack).left, 0);
    // The peak is emptied although nothing is shown. Otherwise a level mixed before the stop would
    // still be there and appear on the meter at the next start.
    EXPECT_EQ(channel.peakLeft.load(), 0);
    gEngineChannels[0] = saved;
    gEngineChannelCount = savedCount;
    // Armed, it shows its inputs as the monitoring stream meters them, whether or not it plays.
    RecordStream stream;
    stream.section = gCurrentSectionHandle;
    stream.trackNumber = gCurrentTrack->number;
    stream.channels = 1;
    stream.peakLeft.store(16384);
    RecordStream* const streams = gRecordStreams;
    gRecordStreams = &stream;
    gCurrentTrack->flags |= kTrackArmed;
    levels = TrackMeterLevels(gCurrentTrack);
    // The scale is the same as for playback: 16384 * 127 / 32768 = 63.5, shown as 63. With one
    // channel just the left peak is filled, and both bars show it.
    EXPECT_EQ(levels.left, 63);
    EXPECT_EQ(levels.right, 63) << "a mono input on both bars";
    EXPECT_FALSE(TrackMeterIsStereo(gCurrentTrack));
    gCurrentTrack->flags &= static_cast<UInt8>(~kTrackArmed);
    gRecordStreams = streams;
    // Two bars for audio of two channels; MIDI tracks keep one.
    AudioFormatInfo format;
    format.channels = 2;
    Handle state = EnsureTrackAudioState(gCurrentTrack);
    ASSERT_NE(state, nullptr);
    // The track's state is a block of bytes holding its own copy of the format, so every change to
    // `format` has to be copied in again before the next check sees it.
    std::memcpy(*state + kAudioStateFormat, &format, sizeof format);
    EXPECT_TRUE(TrackMeterIsStereo(gCurrentTrack));
    format.channels = 1;
    std::memcpy(*state + kAudioStateFormat, &format, sizeof format);
    EXPECT_FALSE(TrackMeterIsStereo(gCurrentTrack));
    // The two-channel format is kept in the state while the kind goes back to MIDI, so the single
    // bar comes from the kind and not from the format. The track also has to be MIDI for the note
    // level tested next.
    gCurrentTrack->kind = 0;
    format.channels = 2;
    std::memcpy(*state + kAudioStateFormat, &format, sizeof format);
    EXPECT_FALSE(TrackMeterIsStereo(gCurrentTrack));
    // A MIDI track bound to a mixer channel: its notes by the channel's volume and the master's.
    BindTrackToMixerChannel(0);
    MixerChannelAt(0)->volume = 127;
    const SInt32 master = gMasterGain;
    gMasterGain = 2048;
    gTransportRunning = 1;
    NoteTrackLevel(gCurrentTrack, 100);
    // The note's velocity is scaled by both volumes. The channel's 127 leaves the 100 as it is,
    // and a master gain of 2048 halves it to 50.
    EXPECT_EQ(TrackMeterLevels(gCurrentTrack).right, 50);
    gTransportRunning = 0;
    gMasterGain = master;
}

TEST(TracksOutputs, AnArmedTracksArpeggiatorIsFedByThePortThatFollowsIt)
{
    FreshTrack();
    EnsureMidiInputPorts();
    SetAutomaticMidiThru(true);
    gCurrentTrack->flags |= kTrackArmed;
    ASSERT_EQ(gCurrentTrack->arpSlot, 255) << "a new track feeds none";
    // Routing makes the port follow the armed track, and SetTrackArpeggiator below relies on that:
    // it changes the port that follows the track at once, without another routing call.
    RouteThruToArmedTracks();
    MidiInputPort* port = FirstInputPort();
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(port->thru.followedTrack, gCurrentTrack->number);
    const int before = port->arpeggiator.load();
    SetTrackArpeggiator(gCurrentTrack, 2);
    EXPECT_EQ(gCurrentTrack->arpSlot, 2);
    EXPECT_EQ(port->arpeggiator.load(), 2);
    EXPECT_NE(ArpeggiatorRecord(2), nullptr) << "the arpeggiator is made when a port feeds it";
    SetTrackArpeggiator(gCurrentTrack, 255);
    // A value of kArpCount or more in the port means that it feeds no arpeggiator, so the test
    // asks for the range rather than one value.
    EXPECT_GE(port->arpeggiator.load(), kArpCount);
    // A track without one leaves the port's own choice (the Keyboard window's) as it is.
    port->arpeggiator.store(5);
    RouteThruToArmedTracks();
    EXPECT_EQ(port->arpeggiator.load(), 5);
    port->arpeggiator.store(before);
}

TEST(TracksOutputs, AnOutputThatCannotPlayTheTracksDataIsComplainedAbout)
{
    // An audio track with one region of a second.
    FreshTrack();
    TrackRecord* audio = gCurrentTrack;
    audio->kind = 1;
    Handle state = EnsureTrackAudioState(audio);
    ASSERT_NE(state, nullptr);
    // The region is cleared, and its length is the one field filled in. The handle is then stored
    // in the state's regions slot, which is where the track's audio data is looked for.
    Handle regions = NewHandleClear(kAudioRegionSize);
    const SInt64 length = 48000;
    std::memcpy(*regions + kAudioRegionLength, &length, sizeof length);
    SetBlockSlot(state, kAudioStateRegions, regions);
    // The mixer binding is taken off so that the output is judged by portKind alone. A null result
    // means that the output suits the data; otherwise the text to show is returned.
    audio->playFlags &= static_cast<UInt8>(~kTrackBound);
    audio->portKind = kPortKindMidiDevice;
    EXPECT_STREQ(TrackOutputMismatch(audio), "This track contains audio data. Assign an audio output to access it.");
    audio->portKind = kPortAudioDriverId;
    EXPECT_EQ(TrackOutputMismatch(audio), nullptr);
    // A MIDI track.
    FreshTrack();
    ASSERT_EQ(InsertNote(10, 0, 60, 100, 96), noErr);
    gCurrentTrack->playFlags &= static_cast<UInt8>(~kTrackBound);
    gCurrentTrack->portKind = kPortKindMidiDevice;
    EXPECT_EQ(TrackOutputMismatch(gCurrentTrack), nullptr);
    gCurrentTrack->portKind = kPortAudioDriverId;
    EXPECT_STREQ(TrackOutputMismatch(gCurrentTrack), "This track contains MIDI data. Assign a MIDI output to access it.");
}

TEST(EventEditorRows, TextsOfEveryKind)
{
    FreshTrack();
    // The bytes after the status go into the event's data in order. A note with the high bit set
    // in its velocity is an "RNote", and the bit isn't shown: 0x80 | 90 reads 90. Pitch bend joins
    // two 7-bit halves around a centre of 8192: 127 * 128 + 127 - 8192 = 8191, and 0 - 8192 =
    // -8192.
    struct Case {
        std::vector<UInt8> bytes;  // status, data...
        const char *type, *data1, *data2, *offVelocity, *duration;
    } cases[] = {
        {{0x92, 60, 100, 64, 0, 0, 0, 0, 0}, "Note", "", "100", "64", "..."},
        {{0x90, 60, 0x80 | 90, 10}, "RNote", "", "90", "10", "256"},
        {{0xB0, 7, 99}, "Ctrl", "Volume", "99", "", ""},  // by its standard name
        {{0xB0, 3, 99}, "Ctrl", "3", "99", "", ""},       // the standard names leave 3 unnamed
        {{0xC0, 4, 0x80}, "Pgm ", "4", "", "", ""},
        {{0xE0, 0, 64}, "PitB", "0", "", "", ""},
        {{0xE0, 127, 127}, "PitB", "8191", "", "", ""},
        {{0xE0, 0, 0}, "PitB", "-8192", "", "", ""},
        {{0xD0, 33, 0x80}, "AftT", "33", "", "", ""},
    };
    for (const Case& c : cases) {
        SeqEvent e{};
        e.tick = static_cast<UInt32>(BarBeatTickToTicks(11, 0, 0));
        e.status = c.bytes[0];
        for (size_t i = 1; i < c.bytes.size(); ++i) e.data[i - 1] = c.bytes[i];
        // The RNote's duration is written through SetNoteDuration, after the bytes are in place,
        // so the table doesn't have to know how it is stored. The plain note's duration stays zero
        // and is shown as "...".
        if (std::string(c.type) == "RNote") SetNoteDuration(&e, 256);
        const EventRowText r = FormatEventRow(&e, 1);
        EXPECT_EQ(r.location, "12:01:000");
        EXPECT_EQ(r.type, c.type);
        // An empty data 1 in the table means "not compared"; it is left so for the two notes. The
        // other columns are compared even when they are expected to be empty.
        if (*c.data1) {
            EXPECT_EQ(r.data1, c.data1) << c.type;
        }
        EXPECT_EQ(r.data2, c.data2) << c.type;
        EXPECT_EQ(r.offVelocity, c.offVelocity) << c.type;
        EXPECT_EQ(r.duration, c.duration) << c.type;
        // The channel is the status byte's low four bits, shown from 1: 0x92 gives 3.
        EXPECT_EQ(r.channel, std::to_string((c.bytes[0] & 0x0F) + 1));
    }
    // An empty track shows only the end row, at tick 1.
    EXPECT_EQ(CountEventListRows(), 1);
    const EventRowText end = FormatEventRow(nullptr, 1);
    EXPECT_EQ(end.location, "1:01:000");
    EXPECT_EQ(end.type, "End");
}

TEST(EventEditorRows, TheViewFilterHidesClassesAndControllers)
{
    const UInt16 classes = gViewFilterClasses;
    SeqEvent ctrl{};
    ctrl.status = 0xB0;
    ctrl.data[0] = 7;
    SeqEvent note{};
    note.status = 0x90;
    EXPECT_TRUE(EventPassesViewFilter(&ctrl));
    // Bit 2 of the class mask stands for controllers. The note passes with that bit cleared, so a
    // class hides none but its own events.
    gViewFilterClasses = static_cast<UInt16>(classes & ~(1u << 2));
    EXPECT_FALSE(EventPassesViewFilter(&ctrl)) << "the class hides every controller";
    EXPECT_TRUE(EventPassesViewFilter(&note));
    gViewFilterClasses = classes;
    // Controllers have a bit each, eight to a byte, so controller 7 is bit 7 of byte 0. The class
    // is shown again by now, which proves that this bit alone is enough to hide the event. The
    // byte is set back to all ones for later tests.
    gViewFilterControllers[0] = static_cast<UInt8>(~(1u << 7));
    EXPECT_FALSE(EventPassesViewFilter(&ctrl));
    gViewFilterControllers[0] = 0xFF;
}

TEST(EventEditorEdits, TypedFieldsAreClampedStoredAndMoveTheEventInTime)
{
    FreshTrack();
    const SInt32 bar1 = BarBeatTickToTicks(0, 1, 0), bar3 = BarBeatTickToTicks(2, 0, 0);
    ASSERT_EQ(InsertNote(bar1, 0, 60, 100, 96), noErr);
    ASSERT_EQ(InsertShortEvent(0xE0, bar1 + 10, 0, 0, 64), noErr);
    ASSERT_EQ(InsertNote(bar3, 0, 64, 100, 96), noErr);
    // Three events and the end row make four. Rows count from 0 in time order: the note, the pitch
    // bend 10 ticks later, and the note at bar 3.
    ASSERT_EQ(CountEventListRows(), 4);
    // Pitch bend extremes.
    ApplyEventFieldEdit(1, kEventData1, 8191);
    EXPECT_EQ(EventOfRow(1)->data[0], 127);
    EXPECT_EQ(EventOfRow(1)->data[1], 127);
    ApplyEventFieldEdit(1, kEventData1, -9000);  // clamped to -8192
    EXPECT_EQ(EventOfRow(1)->data[0], 0);
    EXPECT_EQ(EventOfRow(1)->data[1], 0);
    // Out of range values are clamped: channel 17 is 16, beat 0 is 1.
    ApplyEventFieldEdit(0, kEventChannel, 17);
    EXPECT_EQ(EventOfRow(0)->status, 0x9F);
    ApplyEventFieldEdit(0, kEventBeat, 0);
    EXPECT_EQ(SInt32(UInt32(EventOfRow(0)->tick)), BarBeatTickToTicks(0, 0, 0));
    // The pitch, then the bar: the note goes after the one at bar 3, keeping its pitch.
    ApplyEventFieldEdit(0, kEventData1, 72);
    ApplyEventFieldEdit(0, kEventBar, 4);
    // The list is read again after the last edit, because moving an event in time also changes its
    // place in the list. The order is now the pitch bend, the note at bar 3 and the moved note at
    // bar 4.
    const std::vector<const SeqEvent*> events = TrackEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]->status & 0xF0, 0xE0);
    EXPECT_EQ(events[1]->data[0], 64);
    EXPECT_EQ(events[2]->data[0], 72);
    EXPECT_EQ(SInt32(UInt32(events[2]->tick)), BarBeatTickToTicks(3, 0, 0));
    EXPECT_EQ(NoteDuration(events[2]), 96u);
    EXPECT_GE(SInt32(gCurrentTrack->lengthTicks), BarBeatTickToTicks(3, 0, 0));
}

TEST(DataDrawing, StrokesInterpolateBothWaysAndCloseTheirGaps)
{
    std::vector<SInt16> a(12, kNoValue), b(12, kNoValue);
    // The values in between lie on a straight line: column 5 is halfway from 2 to 8, so it gets 10
    // + 60 * 3 / 6 = 40.
    InterpolateCurve(a, 2, 10, 8, 70);
    InterpolateCurve(b, 8, 70, 2, 10);
    EXPECT_EQ(a, b) << "a stroke right to left writes the same columns";
    EXPECT_EQ(a[2], 10);
    EXPECT_EQ(a[5], 40);
    EXPECT_EQ(a[8], 70);
    std::vector<SInt16> gaps = {kNoValue, 5, kNoValue, kNoValue, 9, kNoValue};
    // A gap takes the value on its left, so columns 2 and 3 become 5 and the tail becomes 9.
    // Column 0 has nothing to its left and stays without a value.
    CloseCurveGaps(gaps, 0, 5, 128);
    EXPECT_EQ(gaps, (std::vector<SInt16>{kNoValue, 5, 5, 5, 9, 9}));
}

TEST(DataDrawing, AControllerStrokeReplacesThatControllerOnly)
{
    FreshTrack();
    gColumnTicks = 10;
    // At 10 ticks a column these events stand at ticks 31, 41 and 401, all on channel 0. The
    // stroke covers columns 0 to 12, so the first two lie inside it and the third lies beyond.
    ASSERT_EQ(InsertShortEvent(0xB0, ColumnTick(3), 0, 7, 1), noErr);
    ASSERT_EQ(InsertShortEvent(0xB0, ColumnTick(4), 0, 10, 2), noErr);   // another controller
    ASSERT_EQ(InsertShortEvent(0xB0, ColumnTick(40), 0, 7, 3), noErr);   // past the stroke
    std::vector<SInt16> curve(20, kNoValue);
    InterpolateCurve(curve, 0, 20, 9, 20);   // a constant 20 over columns 0..9
    InterpolateCurve(curve, 10, 127, 12, 127);
    // The stroke is written for controller 7 on channel 2, counted from 0. The old controller 7
    // event at tick 31 goes although it was on channel 0, so the channel doesn't shield an event
    // from being replaced.
    WriteDrawnEvents(1, curve, 0, 12, ColumnTick, 7, 2);
    std::vector<std::pair<SInt32, int>> seven;
    int ten = 0;
    for (const SeqEvent* e : TrackEvents()) {
        if ((e->status & 0xF0) != 0xB0) continue;
        if (e->data[0] == 10) ++ten;
        if (e->data[0] == 7) seven.emplace_back(SInt32(UInt32(e->tick)), e->data[1]);
        // The later event at tick 401 is outside the stroke and still has channel 0, so the new
        // channel is asked for only before column 13.
        if (e->data[0] == 7 && SInt32(UInt32(e->tick)) < ColumnTick(13)) {
            EXPECT_EQ(e->status, 0xB2);
        }
    }
    EXPECT_EQ(ten, 1);
    // One event where the value changes; the old one in the range gone, the later one kept.
    ASSERT_EQ(seven.size(), 3u);
    EXPECT_EQ(seven[0], std::make_pair(ColumnTick(0), 20));
    EXPECT_EQ(seven[1], std::make_pair(ColumnTick(10), 127));
    EXPECT_EQ(seven[2], std::make_pair(ColumnTick(40), 3));
}

TEST(DataDrawing, ADrawnTempoStaysInsideTheTempoRange)
{
    ResetSongForTest();
    gColumnTicks = 100;
    std::vector<SInt16> curve(10, kNoValue);
    InterpolateCurve(curve, 0, 20, 4, 20);      // 2.0 BPM: too slow
    InterpolateCurve(curve, 5, 2000, 9, 2000);  // 200.0 BPM
    // Tempos are in tenths of a BPM. The drawn 20 is raised to the lowest allowed, 120 or 12.0
    // BPM, while 2000 is within the range and is stored as drawn. The two queries fall inside the
    // two halves, at ticks 201 and 701.
    WriteDrawnTempo(curve, 0, 9, ColumnTick);
    ConductorState s;
    GetConductorStateAtIn(ColumnTick(2), gCurrentSection, &s);
    EXPECT_EQ(s.tempo, 120u);
    GetConductorStateAtIn(ColumnTick(7), gCurrentSection, &s);
    EXPECT_EQ(s.tempo, 2000u);
}

TEST(EventEditorEdits, InsertedEventsComeAtTheTickSelectedAlone)
{
    FreshTrack();
    const SInt32 tick = BarBeatTickToTicks(1, 0, 0);
    ASSERT_EQ(InsertNote(1, 0, 60, 100, 96), noErr);
    // The first argument is the kind: 3 inserts a controller and 6 a pitch bend. An unknown kind
    // gives -50 and adds nothing, which the count of three events below confirms.
    EXPECT_EQ(InsertEventOfKind(3, tick), 0);
    EXPECT_EQ(InsertEventOfKind(6, tick + 5), 0);
    EXPECT_EQ(InsertEventOfKind(9, tick), -50);
    const std::vector<const SeqEvent*> events = TrackEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1]->status & 0xF0, 0xB0);
    EXPECT_EQ(SInt32(UInt32(events[1]->tick)), tick);
    EXPECT_EQ(events[2]->status & 0xF0, 0xE0);
    EXPECT_EQ(FormatEventRow(events[2], 1).data1, "0") << "pitch bend at its centre";
    // Each insertion clears the selection before it selects its own event, so the controller lost
    // its mark when the pitch bend came in.
    EXPECT_FALSE(events[1]->flags & kEventSelected);
    EXPECT_TRUE(events[2]->flags & kEventSelected);
}

TEST(TracksOutputs, ShiftChoicesAddAndRemoveLayers)
{
    FreshTrack();
    // Without Shift the choice replaces the layers by one; with Shift it adds the channel, or
    // removes it if it is already there. A layer keeps its channel in the high byte.
    AssignTrackOutput(3, false);
    EXPECT_TRUE(gCurrentTrack->playFlags & kTrackBound);
    EXPECT_EQ(gCurrentTrack->layerCount, 1);
    // Shift on the only layer leaves none; its channel stays recorded in the first slot.
    AssignTrackOutput(3, true);
    EXPECT_EQ(gCurrentTrack->layerCount, 0);
    EXPECT_EQ(UInt16(gCurrentTrack->outputLayers[0]) >> 8, 3);
    AssignTrackOutput(3, false);
    // Channel 3 and the eight tried here would make nine, so 11 is the one refused and the slots
    // hold 3 to 10. Taking out 5, in slot 2, then brings 6 into that slot.
    for (int c = 4; c < 12; ++c) AssignTrackOutput(c, true);
    EXPECT_EQ(gCurrentTrack->layerCount, 8) << "a ninth layer is not added";
    AssignTrackOutput(5, true);
    EXPECT_EQ(gCurrentTrack->layerCount, 7);
    EXPECT_EQ(UInt16(gCurrentTrack->outputLayers[2]) >> 8, 6) << "the later layers close up";
    // A choice of -1 takes the binding to the mixer away altogether.
    AssignTrackOutput(-1, false);
    EXPECT_FALSE(gCurrentTrack->playFlags & kTrackBound);
}

TEST(TracksOutputs, MovingABlockRenumbersTracksAndTheSelection)
{
    FreshTrack();
    // Tracks 1, 2 and 5 join track 0, leaving 3 and 4 without records. The move therefore passes
    // over empty numbers as well as a real track. Each gets its name while it is current, as
    // RenameCurrentTrack works on that track.
    for (int n : {1, 2, 5}) {
        SelectTrackNumber(static_cast<UInt32>(n));
        ASSERT_TRUE(EnsureTrackRecord());
        RebuildTrackNumberMap();
        SelectTrackNumber(static_cast<UInt32>(n));
        char name[8];
        std::snprintf(name, sizeof name, "T%d", n);
        RenameCurrentTrack(name);
    }
    gCurrentSection->recordTrack = 1;
    TrackSetClear(gTrackSelection);
    TrackSetAdd(gTrackSelection, 1);
    TrackSetAdd(gTrackSelection, 2);
    gTrackSelection.first = 1;
    gTrackSelection.last = 2;
    // The block 1 to 2 lands at 4 to 5, a distance of 3, and track 5 is passed over and goes to 5
    // - 2 = 3. The record track and the selection's ends are track numbers too, so they have to
    // follow from 1 to 4 and from 1..2 to 4..5.
    MoveTrackBlock(1, 2, 4);
    auto name = [](int n) {
        // The map turns a track number into a record index; an index at or past trackCount means
        // that the number has no record. Names fill 32 bytes padded with spaces and have no end
        // mark, so the length is given and the padding cut.
        const UInt8 index = gTrackNumberMap[n];
        if (index >= gCurrentSection->trackCount) return std::string();
        const TrackRecord* t = GetNthTrackRecord(index);
        std::string s(t->name, 32);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    EXPECT_EQ(name(4), "T1");
    EXPECT_EQ(name(5), "T2");
    EXPECT_EQ(name(3), "T5") << "the track passed over moves up by the block's size";
    EXPECT_EQ(gCurrentSection->recordTrack, 4);
    EXPECT_EQ(gTrackSelection.first, 4);
    EXPECT_EQ(gTrackSelection.last, 5);
}

TEST(TracksOutputs, ADraggedSelectionBlockMovesItsNotesToTheDropTrackAndTime)
{
    FreshTrack();
    const SInt32 bar1 = BarToTicks(0) + 1, bar2 = BarToTicks(1) + 1, bar3 = BarToTicks(2) + 1, bar4 = BarToTicks(3) + 1;
    ASSERT_EQ(InsertNote(bar1, 0, 60, 100, 96), noErr);
    ASSERT_EQ(InsertNote(bar2, 0, 62, 100, 96), noErr);
    SelectTrackNumber(3);
    ASSERT_TRUE(EnsureTrackRecord());
    RebuildTrackNumberMap();
    SelectTrackNumber(3);
    ASSERT_EQ(EnsureTrackEventList(), noErr);
    ASSERT_EQ(InsertNote(bar3 + 10, 0, 70, 100, 96), noErr);  // in the landing place: replaced
    ASSERT_EQ(InsertNote(bar1, 0, 72, 100, 96), noErr);       // outside it: kept
    SelectTrackNumber(0);
    TrackSetClear(gTrackSelection);
    TrackSetAdd(gTrackSelection, 0);
    gTrackSelection.first = gTrackSelection.last = 0;
    // The selection runs from bar 2 up to but not including bar 3, so the note at bar 1 stays
    // behind. Moved by one bar, the landing place is bar 3 up to bar 4 on track 3, and it is
    // cleared before the block goes in.
    SetTimeSelection(bar2, bar3);
    ASSERT_TRUE(MoveTracksSelectionBlock(3, bar3 - bar2));
    // Reading a track's notes makes it the current track, because TrackEvents works on
    // gCurrentTrack. The checks after these calls must not count on the earlier current track.
    auto keys = [](int number) {
        std::vector<std::pair<SInt32, int>> out;
        SelectTrackNumber(static_cast<UInt32>(number));
        for (const SeqEvent* e : TrackEvents())
            if ((e->status & 0xF0) == 0x90) out.push_back({SInt32(UInt32(e->tick)), e->data[0]});
        return out;
    };
    EXPECT_EQ(keys(0), (std::vector<std::pair<SInt32, int>>{{bar1, 60}}));
    EXPECT_EQ(keys(3), (std::vector<std::pair<SInt32, int>>{{bar1, 72}, {bar3, 62}}));
    EXPECT_TRUE(TrackSetContains(gTrackSelection, 3));
    EXPECT_FALSE(TrackSetContains(gTrackSelection, 0));
    EXPECT_EQ(SInt32(gSelectionStart.tick), bar3);
    EXPECT_EQ(SInt32(gSelectionEnd.tick), bar4);
    // A block never leaves the track range: pushed past 98 it stops at the last track.
    SetTimeSelection(bar3, bar4);
    // The first argument is a number of tracks to move by, not a target. From track 3 a step of
    // 500 is cut to 95, which ends at 98. With no step in tracks or time there is nothing to do,
    // and the call returns false.
    ASSERT_TRUE(MoveTracksSelectionBlock(500, 0));
    EXPECT_EQ(keys(98), (std::vector<std::pair<SInt32, int>>{{bar3, 62}}));
    EXPECT_FALSE(MoveTracksSelectionBlock(0, 0));
}

TEST(TracksOutputs, ProgramNamesBecomeTheNamesOfTheSelectedTracks)
{
    // The name is a Pascal string, whose first byte is its length, here 2. The bytes are written
    // as two literals so that no letter can be read as part of the hex number.
    ProgramNameSet* set = FreshTrackWithSet(0, 1, reinterpret_cast<ConstStr255Param>("\x02" "GM"));
    ASSERT_TRUE(set);
    ASSERT_EQ(SetNameListEntry(set->names.get(), 5, "Bright Piano"), noErr);
    gCurrentTrack->program = 5;
    RenameCurrentTrack("Keys");
    TrackSetClear(gTrackSelection);
    TrackSetAdd(gTrackSelection, 0);
    gTrackSelection.first = gTrackSelection.last = 0;
    ProgramNamesToTracks();
    // The track is selected again so that gCurrentTrack is surely track 0 when its name is read.
    // The name isn't ended by a zero, so as many characters are compared as the text has.
    SelectTrackNumber(0);
    EXPECT_EQ(std::string(gCurrentTrack->name, 12), "Bright Piano");
    // A program the set leaves unnamed, or a track outside the selection, keeps its name.
    RenameCurrentTrack("Keys");
    gCurrentTrack->program = 6;
    ProgramNamesToTracks();
    SelectTrackNumber(0);
    EXPECT_EQ(std::string(gCurrentTrack->name, 4), "Keys");
    // The list of sets is global, so it is disposed of and its pointer cleared; a later test would
    // otherwise reach sets that are gone.
    DisposeProgramNameSets(gProgramNameSets, true);
    gProgramNameSets = nullptr;
}

TEST(TracksKeys, UpAndDownStepTheCurrentTrackWrappingAndShiftGrowsTheRange)
{
    ResetSongForTest();
    struct Case {
        int from, delta;
        int current, first, last;
    } cases[] = {{5, 1, 6, 6, 6}, {5, -1, 4, 4, 4}, {0, -1, 98, 98, 98}, {98, 1, 0, 0, 0}};
    for (const Case& c : cases) {
        // The selection is put on track 2, away from the current track, to show that a plain step
        // starts from the current track and replaces the whole selection. Numbers run from 0 to
        // 98, so 98 + 1 wraps to 0.
        SelectTrackNumber(static_cast<UInt32>(c.from));
        TrackSetClear(gTrackSelection);
        TrackSetAdd(gTrackSelection, 2);
        gTrackSelection.first = gTrackSelection.last = 2;
        StepCurrentTrack(c.delta, false);
        EXPECT_EQ(static_cast<int>(gCurrentTrackNumber), c.current) << c.from << " " << c.delta;
        EXPECT_EQ(gTrackSelection.first, c.first);
        EXPECT_EQ(gTrackSelection.last, c.last);
        EXPECT_FALSE(TrackSetContains(gTrackSelection, 2)) << "the only selected track";
    }
    // With Shift the range grows at the end the step goes to, and stops at 0 and 98.
    SelectTrackNumber(3);
    TrackSetClear(gTrackSelection);
    for (unsigned n = 3; n <= 4; ++n) TrackSetAdd(gTrackSelection, n);
    gTrackSelection.first = 3, gTrackSelection.last = 4;
    // The current track is 3, yet the step down the list grows the range to 5: Shift works from
    // the range's end, 4 + 1, not from the current track. Going the other way, three steps bring
    // the first from 3 to 0, and the last two change nothing.
    StepCurrentTrack(1, true);
    EXPECT_EQ(gTrackSelection.first, 3);
    EXPECT_EQ(gTrackSelection.last, 5);
    EXPECT_TRUE(TrackSetContains(gTrackSelection, 5));
    for (int i = 0; i < 5; ++i) StepCurrentTrack(-1, true);
    EXPECT_EQ(gTrackSelection.first, 0);
    EXPECT_EQ(gTrackSelection.last, 5);
    EXPECT_EQ(static_cast<int>(gCurrentTrackNumber), 0);
}

TEST(EventEditorHelpTags, EachColumnNamesItsFieldByTheEventsKind)
{
    FreshTrack();
    const auto event = [](UInt8 status) {
        SeqEvent e{};
        e.tick = 1;
        e.status = status;
        return e;
    };
    const SeqEvent note = event(0x90), controller = event(0xB0), program = event(0xC0), section = event(0x50);
    const struct {
        const SeqEvent* e;
        EventColumn column;
        bool smpte;
        SInt16 tag;
    } cases[] = {
        {&note, kEventSelect, false, 0},         {&note, kEventBar, false, 1},
        {&note, kEventBar, true, 4},             {&note, kEventClock, true, 6},
        {&note, kEventFrame, true, 7},           {&note, kEventType, false, 9},
        {&note, kEventChannel, false, 10},       {&note, kEventData1, false, 11},
        {&note, kEventData2, false, 14},         {&note, kEventOffVelocity, false, 15},
        {&note, kEventDuration, false, 16},      {&controller, kEventData1, false, 12},
        {&controller, kEventData2, false, 13},   {&program, kEventData1, false, 13},
        {&section, kEventData1, false, 17},      {&section, kEventDuration, false, 17},
        {&section, kEventType, false, 9},
    };
    for (const auto& c : cases) {
        // The time columns depend on the global display mode as well as on the event: the same bar
        // column gives tag 1 normally and 4 with SMPTE. Each case sets the mode, and it is
        // switched off again at the end.
        gSmpteDisplay = c.smpte;
        EXPECT_EQ(EventFieldHelpTag(c.e, c.column), c.tag) << int(c.e->status) << " " << c.column;
    }
    gSmpteDisplay = false;
    // A null event is the list's end row, which has no field to explain.
    EXPECT_EQ(EventFieldHelpTag(nullptr, kEventType), -1);
}

// ---- The program and bank pop-ups the control strip and the Bank and Pgm cells share -------

namespace {

// An 8-byte event as the track's list holds it.
std::vector<UInt8> Short(UInt32 tick, UInt8 flags, UInt8 status, UInt8 d1, UInt8 d2 = 0)
{
    // The layout is the tick in bytes 0 to 3, then the flags, the status and two data bytes. The
    // tests join such blocks into a list, so the size must agree with what EventSize gives for the
    // status.
    std::vector<UInt8> e(8, 0);
    std::memcpy(e.data(), &tick, 4);
    e[4] = flags;
    e[5] = status;
    e[6] = d1;
    e[7] = d2;
    return e;
}

std::vector<std::vector<UInt8>> gProgramSent;
// The message's length counts 6 bytes besides its data, so a program change with a length of 8
// leaves two bytes. They are copied out, so that the record doesn't depend on the message
// afterwards.
void RecordProgramMessage(MidiMessage* m, UInt8) { gProgramSent.emplace_back(m->data, m->data + (m->length - 6)); }

// The track's events as (tick, flags, status, data 1) rows.
std::vector<std::vector<int>> EventRows()
{
    std::vector<std::vector<int>> rows;
    for (const SeqEvent* e : TrackEvents()) rows.push_back({int(UInt32(e->tick)), e->flags, e->status, e->data[0]});
    return rows;
}

}  // namespace

TEST(TrackProgram, TheProgramEventReplacesTheMarkedOneAfterTheBankSelection)
{
    std::vector<UInt8> note(14, 0);
    const UInt32 noteTick = 97;
    std::memcpy(note.data(), &noteTick, 4);
    note[4] = 0x08;  // an editor's mark on a note: not a program event
    note[5] = 0x92;
    note[6] = 60;
    note[11] = 1;
    // Flag 4 marks the bank selection's events and flag 8 the track's program event. The new event
    // takes the tick of what it follows or precedes: 5 after the bank selection, 40 before the
    // first event. Program 0 is a real program, and kNoProgram is what means none.
    struct Case {
        const char* what;
        std::vector<std::vector<UInt8>> events;
        int program;
        std::vector<std::vector<int>> rows;
    } cases[] = {
        {"after the marked bank selection, the old program gone",
         {Short(5, 4, 0xB2, 0, 1), Short(5, 4, 0xB2, 32, 3), Short(5, 8, 0xC2, 9), note},
         12,
         {{5, 4, 0xB2, 0}, {5, 4, 0xB2, 32}, {5, 8, 0xC2, 12}, {97, 8, 0x92, 60}}},
        {"first, at the first event's tick, an unmarked program change kept",
         {Short(40, 0, 0xC2, 3), note},
         0,
         {{40, 8, 0xC2, 0}, {40, 0, 0xC2, 3}, {97, 8, 0x92, 60}}},
        {"none: the marked program goes and nothing comes",
         {Short(1, 8, 0xC2, 9), note},
         kNoProgram,
         {{97, 8, 0x92, 60}}},
        {"an empty list starts at tick 1", {}, 127, {{1, 8, 0xC2, 127}}},
    };
    for (const Case& c : cases) {
        FreshTrack();
        SetTrackMidiChannel(2);
        std::vector<UInt8> bytes;
        for (const auto& e : c.events) bytes.insert(bytes.end(), e.begin(), e.end());
        // The list has to end in a marker of zeros, whose tick of 0 stops the readers. The old
        // handle is disposed of before the track is given the new one.
        bytes.resize(bytes.size() + kEndMarkerSize, 0);
        DisposeHandle(gCurrentTrack->events.get());
        gCurrentTrack->events.set(HandleOf(bytes));
        ReplaceProgramEvent(gCurrentTrack, c.program);
        EXPECT_EQ(EventRows(), c.rows) << c.what;
        // The list was swapped in without touching eventBytes, so this holds only if
        // ReplaceProgramEvent brings the count up to date itself, the end marker included.
        EXPECT_EQ(gCurrentTrack->eventBytes, SInt32(GetHandleSize(gCurrentTrack->events.get()))) << c.what;
        // The program field carries data 2 0x80: no velocity of its own.
        for (const SeqEvent* e : TrackEvents()) {
            if (e->flags == 8 && (e->status & 0xF0) == 0xC0) {
                EXPECT_EQ(e->data[1], 0x80) << c.what;
            }
        }
    }
}

TEST(TrackProgram, AChosenProgramIsSentKeptAndListedByTheSetsNames)
{
    ProgramNameSet* set = FreshTrackWithSet(4, 0xFFFF, reinterpret_cast<ConstStr255Param>("\x04" "Synt"));
    ASSERT_TRUE(set);
    // Messages of the track now go to the recorder above, so the test can see what is sent. The
    // pointer is set back to null at the end.
    gCurrentTrack->sendRoutine.setPtr(reinterpret_cast<const void*>(&RecordProgramMessage));
    for (auto [program, name] : {std::pair{7, "Strings"}, {2, "Organ"}, {40, "Bass"}})
        ASSERT_EQ(SetNameListEntry(set->names.get(), static_cast<UInt32>(program), name), noErr);

    // Only the named programs, by number from 1 and name; sorted by name when the set asks.
    set->options = kSetNumbersFrom1;
    auto texts = [&] {
        std::vector<std::string> out;
        for (const ProgramItem& i : ProgramPopupItems(TrackProgramSet(gCurrentTrack))) out.push_back(std::to_string(i.program) + ":" + i.text);
        return out;
    };
    EXPECT_EQ(texts(), (std::vector<std::string>{"2:3 Organ", "7:8 Strings", "40:41 Bass"}));
    set->options = kSetSortNames;
    EXPECT_EQ(texts(), (std::vector<std::string>{"40:40 Bass", "2:2 Organ", "7:7 Strings"}));
    // Without a set every program by number, counted from 1.
    const std::vector<ProgramItem> all = ProgramPopupItems(nullptr);
    ASSERT_EQ(all.size(), 128u);
    EXPECT_EQ(all.front().text, "1");
    EXPECT_EQ(all.back().text, "128");
    // Below 20 items one column is enough. From 20 to 50 the items are split over two, with the
    // odd one in the first: 35 gives 18. Above that a column holds 25.
    for (auto [count, perColumn] : {std::pair{3, 25}, {19, 25}, {20, 10}, {35, 18}, {50, 25}, {51, 25}, {128, 25}})
        EXPECT_EQ(ProgramPopupPerColumn(count), perColumn) << count;

    // The chosen program goes out at once on the track's channel, and the track keeps it.
    gProgramSent.clear();
    SetTrackProgram(gCurrentTrack, 40);
    EXPECT_EQ(gProgramSent, (std::vector<std::vector<UInt8>>{{0xC4, 40}}));
    EXPECT_EQ(gCurrentTrack->program, 40);
    // The list was empty, so the program event stands at tick 1, carrying the mark 8 and the
    // track's channel 4 in its status.
    EXPECT_EQ(EventRows(), (std::vector<std::vector<int>>{{1, 8, 0xC4, 40}}));
    // None sends nothing and takes the program event away.
    gProgramSent.clear();
    SetTrackProgram(gCurrentTrack, kNoProgram);
    EXPECT_TRUE(gProgramSent.empty());
    EXPECT_EQ(gCurrentTrack->program, kNoProgram);
    EXPECT_TRUE(EventRows().empty());
    gCurrentTrack->sendRoutine.setPtr(nullptr);
    DisposeProgramNameSets(gProgramNameSets, true);
    gProgramNameSets = nullptr;
}
