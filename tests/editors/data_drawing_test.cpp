// Strokes drawn in a data lane, from the mouse samples to the events they leave in the track:
// freehand both ways, Option's level stroke, the line tool and Command's line, the lane's top
// and the samples outside it, the Program Change step, the curve tool's quarter ellipses, the
// Average Velocity lane, a level tempo and the master volume. Headless, on a fresh document; a lane column is ten
// ticks and the lane's y runs from 127 at its top to 0 at y = 127.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "editors/sequence/DataDrawing.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/EditTargets.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "tests/songdb/song_builder.h"

namespace {

// Samples with x from 0 to 39 lie on the lane. The cases use kColumns + 5 and -3 for positions
// beyond either side.
constexpr int kColumns = 40;
constexpr int kTop = 0, kBottom = 131;  // the data rectangle: 127 pixels of values
constexpr int kController = 7;
// Stored events go in on channel 0, so a different channel here lets LaneEvents tell a drawn event
// from one that was already there.
constexpr UInt8 kDrawChannel = 2;

// Ticks start at 1 because TrackEvents takes a tick of 0 as the end of the list. Column 3 is tick
// 31, and TickColumn rounds down, so ticks 31 to 40 all give column 3.
SInt32 ColumnTick(int column) { return 1 + column * 10; }
int TickColumn(SInt32 tick) { return (tick - 1) / 10; }
// The y where a controller lane (factor 127) reads v.
int Y(int v) { return 127 - v; }

// Gives the status byte with a channel nibble of 0. Lanes 2 and 13 don't come through here: their
// tests read notes and conductor entries instead.
UInt8 KindOf(int index) { return index == 0 ? 0xE0 : index == 1 ? 0xB0 : index == 4 ? 0xC0 : 0xD0; }

// Track 0 is selected again after the number map is rebuilt, because its record may not have
// existed at the first selection. The return type has to be void, since ASSERT macros return from
// the function they stand in.
void FreshTrack()
{
    ResetSongForTest();
    SelectTrackNumber(0);
    ASSERT_TRUE(EnsureTrackRecord());
    RebuildTrackNumberMap();
    SelectTrackNumber(0);
    ASSERT_EQ(EnsureTrackEventList(), noErr);
}

// The pointers lead straight into the event handle's block, so read them before anything inserts
// or deletes events, and call this again afterwards.
std::vector<SeqEvent*> TrackEvents()
{
    std::vector<SeqEvent*> out;
    Handle h = gCurrentTrack->events.get();
    for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
        auto* e = reinterpret_cast<SeqEvent*>(*h + at);
        // An event of size zero has to end the walk as well, or `at` would stop advancing and the
        // loop would not finish.
        if (UInt32(e->tick) == 0 || !EventSize(e)) break;
        out.push_back(e);
        at += EventSize(e);
    }
    return out;
}

SInt16 EventValue(int index, const SeqEvent* e)
{
    // Pitch bend is two 7-bit halves, the low one first: 0x7F and 0x7F give 127 + 127 * 128 =
    // 16383, the value the bend case expects at the lane's top.
    if (index == 0) return static_cast<SInt16>((e->data[0] & 0x7F) + (e->data[1] & 0x7F) * 128);
    return index == 1 ? e->data[1] : e->data[0];
}

// The lane's events as (column, value), and whether those in columns first..last took the
// drawing's channel.
std::vector<std::pair<int, int>> LaneEvents(int index, int first = 1, int last = 0, bool* channelled = nullptr)
{
    std::vector<std::pair<int, int>> out;
    for (const SeqEvent* e : TrackEvents()) {
        // All controllers share one status, so lane 1 must compare the controller number too.
        if ((e->status & 0xF0) != KindOf(index) || (index == 1 && e->data[0] != kController)) continue;
        const int column = TickColumn(SInt32(UInt32(e->tick)));
        out.emplace_back(column, EventValue(index, e));
        // The flag is cleared here but not set, so the caller must start it at true. The default
        // range, 1 to 0, is empty and checks nothing.
        if (channelled && column >= first && column <= last && (e->status & 0x0F) != kDrawChannel) *channelled = false;
    }
    return out;
}

// The lane's curve as it shows the stored events: each value held to the next.
std::vector<SInt16> StoredCurve(int index, const std::vector<std::pair<int, int>>& stored)
{
    // Before the first event a controller lane has no value, while pitch bend rests at its centre,
    // 8192 of 0 to 16383.
    std::vector<SInt16> curve(kColumns, index == 0 ? SInt16(8192) : kNoValue);
    // Each event fills the lane to its right end and the next one overwrites the tail, so `stored`
    // must be in column order: {0, 5}, {4, 50} gives 5 in columns 0 to 3 and 50 from column 4 on.
    for (const auto& [column, value] : stored)
        for (int i = column; i < kColumns; ++i) curve[static_cast<size_t>(i)] = static_cast<SInt16>(value);
    return curve;
}

void Store(int index, const std::vector<std::pair<int, int>>& stored)
{
    for (const auto& [column, value] : stored) {
        // A controller event carries its number first and its value second. A program change has a
        // single data byte, so its value moves to d1 and d2 gets 0x80, which lies outside MIDI's
        // 7-bit data range.
        const UInt8 d1 = index == 1 ? UInt8(kController) : static_cast<UInt8>(value);
        const UInt8 d2 = index == 1 ? static_cast<UInt8>(value) : UInt8(0x80);
        ASSERT_EQ(InsertShortEvent(KindOf(index), ColumnTick(column), 0, d1, d2), noErr);
    }
}

// `stored` must match what the track holds, because the stroke starts from this curve and not from
// the events. The channels start at 0 in every column, so kDrawChannel in a written event comes
// from the stroke.
DataStroke StrokeOver(int index, const std::vector<std::pair<int, int>>& stored, bool lineTool = false)
{
    DataStroke s;
    s.index = index;
    s.dataTop = kTop;
    s.dataBottom = kBottom;
    s.lineTool = lineTool;
    s.channel = kDrawChannel;
    s.curve = StoredCurve(index, stored);
    s.channels.assign(s.curve.size(), 0);
    return s;
}

struct Sample {
    int x, y;
    // Both default to false, so {x, y} is a plain sample, a third value sets Option and a fourth
    // Command.
    bool option = false, command = false;
};

}  // namespace

TEST(DataStrokes, MouseSamplesBecomeOneEventPerChangeInTheStrokesRange)
{
    using Events = std::vector<std::pair<int, int>>;
    // In the pulled-back line, columns 2 to 7 rise by 10 each, and the 77 at column 10 survives
    // although the line had passed over it. In the program change case the curve holds 5 up to
    // column 29, since the event at 15 repeats the value; the click at 10 therefore fills columns
    // 10 to 29 with 20, and the event at 15 goes.
    struct Case {
        const char* what;
        int index;
        bool lineTool;
        Events stored;
        std::vector<Sample> samples;  // the first is the press
        Events expected;
    } cases[] = {
        {"freehand left to right", 1, false, {}, {{2, Y(10)}, {8, Y(70)}},
         {{2, 10}, {3, 20}, {4, 30}, {5, 40}, {6, 50}, {7, 60}, {8, 70}}},
        {"the same stroke right to left", 1, false, {}, {{8, Y(70)}, {2, Y(10)}},
         {{2, 10}, {3, 20}, {4, 30}, {5, 40}, {6, 50}, {7, 60}, {8, 70}}},
        {"Option keeps the press's value", 1, false, {}, {{2, Y(30)}, {5, Y(90), true}, {9, Y(0), true}}, {{2, 30}}},
        {"stored values in the range go, those outside stay", 1, false, {{0, 5}, {4, 50}, {20, 99}},
         {{2, Y(30)}, {10, Y(30)}}, {{0, 5}, {2, 30}, {20, 99}}},
        {"a line pulled out and back ends at the pointer", 1, true, {{10, 77}},
         {{2, Y(0)}, {12, Y(100)}, {7, Y(50)}}, {{2, 0}, {3, 10}, {4, 20}, {5, 30}, {6, 40}, {7, 50}, {10, 77}}},
        {"Command makes the pencil draw a line from the press", 1, false, {},
         {{0, Y(0)}, {8, Y(80), false, true}, {4, Y(100), false, true}}, {{0, 0}, {1, 25}, {2, 50}, {3, 75}, {4, 100}}},
        {"the lane's top is the maximum less one; samples outside are ignored", 1, false, {},
         {{3, kTop - 2}, {5, kBottom + 40}, {kColumns + 5, Y(0)}, {-3, Y(0)}}, {{3, 127}}},
        {"pitch bend at the top", 0, false, {}, {{3, kTop - 2}}, {{3, 16383}}},
        {"a program change click takes the step to the next change", 4, false, {{0, 5}, {15, 5}, {30, 9}},
         {{10, Y(20)}}, {{0, 5}, {10, 20}, {30, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty track, so events written by the case before can't show up
        // in its result.
        FreshTrack();
        Store(c.index, c.stored);
        DataStroke s = StrokeOver(c.index, c.stored, c.lineTool);
        s.Begin(c.samples[0].x, c.samples[0].y, c.samples[0].option, c.samples[0].command);
        for (size_t i = 1; i < c.samples.size(); ++i)
            s.Sample(c.samples[i].x, c.samples[i].y, c.samples[i].option, c.samples[i].command);
        s.Finish();
        // A press with no further sample has to count as drawn too, as in the program change case.
        ASSERT_TRUE(s.drawn);
        EXPECT_EQ(WriteDrawnEvents(c.index, s.curve, s.low, s.high, ColumnTick, kController, 0, &s.channels), noErr);
        bool channelled = true;
        // This call must come before the check of `channelled`, which it fills in. Events outside
        // low to high are compared by value but keep their own channel.
        EXPECT_EQ(LaneEvents(c.index, s.low, s.high, &channelled), c.expected);
        EXPECT_TRUE(channelled) << "the drawn events take the drawing's channel";
    }
}

TEST(DataStrokes, TheCurveToolsQuarterEllipseRunsBetweenThePointsLevelAtOneEnd)
{
    // Unturned, the lower point's end is level and the curve climbs steeply into the higher one;
    // turned, the other way round. Halfway across the curve is near the level end's value.
    struct Case {
        const char* what;
        int fromValue, toValue;
        bool turned;
        bool middleNearLow;
    } cases[] = {
        {"rising, unturned", 0, 120, false, true},
        {"rising, turned", 0, 120, true, false},
        {"falling, unturned", 120, 0, false, true},
        {"falling, turned", 120, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Point takes the vertical coordinate first, so the y of the value precedes the column.
        const Point from{static_cast<SInt16>(Y(c.fromValue)), 0}, to{static_cast<SInt16>(Y(c.toValue)), 36};
        const std::vector<Point> arc = QuarterEllipseArc(from, to, c.turned);
        ASSERT_EQ(arc.size(), 91u);
        auto same = [](Point a, Point b) { return a.h == b.h && a.v == b.v; };
        // The arc may be listed from either end; the checks on the plotted columns below settle
        // which value lies where.
        const bool ends = (same(arc.front(), from) && same(arc.back(), to)) ||
                          (same(arc.front(), to) && same(arc.back(), from));
        EXPECT_TRUE(ends) << "the arc runs from one point to the other";
        FreshTrack();
        DataStroke s = StrokeOver(1, {});
        PlotArc(s, arc);
        EXPECT_EQ(s.low, 0);
        EXPECT_EQ(s.high, 36);
        EXPECT_EQ(s.curve[0], c.fromValue);
        EXPECT_EQ(s.curve[36], c.toValue) << "the steep end's column holds the end point's value";
        // Plotting must stop at the end point's column and leave the next one untouched.
        EXPECT_EQ(s.curve[37], kNoValue);
        for (int i = 1; i <= 36; ++i) {
            const bool rising = c.toValue > c.fromValue;
            const bool monotonic = rising ? s.curve[i] >= s.curve[i - 1] : s.curve[i] <= s.curve[i - 1];
            EXPECT_TRUE(monotonic) << "column " << i;
        }
        // At column 18 of 36 an ellipse 120 high has moved 120 * (1 - sqrt(0.75)), about 16, from
        // its level end. That gives 16 or 104, while a straight line would give 60 and fail both
        // limits.
        if (c.middleNearLow)
            EXPECT_LT(s.curve[18], 30);
        else
            EXPECT_GT(s.curve[18], 90);
        WriteDrawnEvents(1, s.curve, s.low, s.high, ColumnTick, kController, 0, &s.channels);
        const auto events = LaneEvents(1);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), std::make_pair(0, c.fromValue));
        EXPECT_EQ(events.back().second, c.toValue);
        // A value equal to the one before it must not be written again, even where the arc is
        // nearly level.
        for (size_t i = 1; i < events.size(); ++i) EXPECT_NE(events[i].second, events[i - 1].second);
    }
}

TEST(DataStrokes, TheVelocityLaneSetsTheNotesInTheStrokeAndATempoLikeTheOneInForceWritesNone)
{
    FreshTrack();
    // The stroke runs from column 3 to 9, so the note at 2 keeps its velocity of 40, and the one
    // at 9 shows that the last column counts.
    for (int column : {2, 5, 9}) ASSERT_EQ(InsertNote(ColumnTick(column), 0, 60, 40, 5), noErr);
    DataStroke s = StrokeOver(2, {});
    s.Begin(3, Y(90), false, false);
    s.Sample(9, Y(90), false, false);
    s.Finish();
    // This takes TickColumn where the other writers take ColumnTick: existing notes are looked up
    // in the curve, and no events are added.
    WriteDrawnVelocities(s.curve, s.low, s.high, TickColumn);
    std::vector<int> velocities;
    for (const SeqEvent* e : TrackEvents())
        if ((e->status & 0xF0) == 0x90) velocities.push_back(e->data[1] & 0x7F);
    EXPECT_EQ(velocities, (std::vector<int>{40, 90, 90}));

    // A level stroke at the tempo in force before the range takes the range's changes away.
    ResetSongForTest();
    // Read before the change at column 5 goes in, so that the level stroke matches the tempo ahead
    // of its range.
    ConductorState before;
    GetConductorStateAtIn(1, gCurrentSection, &before);
    ASSERT_EQ(SetTempoAt(1500, ColumnTick(5)), noErr);
    std::vector<SInt16> tempo(kColumns, kNoValue);
    InterpolateCurve(tempo, 2, static_cast<SInt16>(before.tempo), 8, static_cast<SInt16>(before.tempo));
    WriteDrawnTempo(tempo, 2, 8, ColumnTick);
    int changes = 0;
    for (ConductorEntry* e = GetConductorList(); e && !IsEndEntry(e); ++e)
        if (e->type == kConductorTempo && SInt32(e->tick) > 1) ++changes;
    EXPECT_EQ(changes, 0);
}

TEST(DataStrokes, AStrokeOnTheMasterVolumeLaneReplacesTheConductorsVolumeEntriesInItsRange)
{
    ResetSongForTest();
    for (const auto& [column, value] : std::vector<std::pair<int, int>>{{0, 100}, {5, 50}, {20, 90}})
        ASSERT_EQ(InsertMasterVolumeEntry(static_cast<UInt16>(value), ColumnTick(column)), noErr);
    // The curve repeats the entries just inserted. The stroke climbs 10 a column from column 2 to
    // 8, so the 50 at column 5 becomes 40, and columns 0 and 20 stay.
    DataStroke s = StrokeOver(13, {{0, 100}, {5, 50}, {20, 90}});
    s.Begin(2, Y(10), false, false);
    s.Sample(8, Y(70), false, false);
    s.Finish();
    EXPECT_EQ(WriteDrawnMasterVolume(s.curve, s.low, s.high, ColumnTick), noErr);
    std::vector<std::pair<int, int>> entries;
    for (ConductorEntry* e = GetConductorList(); e && !IsEndEntry(e); ++e)
        if (e->type == kConductorVolume) entries.emplace_back(TickColumn(SInt32(e->tick)), UInt16(e->value));
    EXPECT_EQ(entries, (std::vector<std::pair<int, int>>{
                           {0, 100}, {2, 10}, {3, 20}, {4, 30}, {5, 40}, {6, 50}, {7, 60}, {8, 70}, {20, 90}}));
}

TEST(DataStrokes, ColumnsSharingATickGiveOneEventTheLastOnes)
{
    // Zoomed in past a tick a column: two columns a tick.
    FreshTrack();
    std::vector<SInt16> curve(kColumns, kNoValue);
    // Columns 0 to 5 get 10, 20, 30, 40, 50 and 60. Columns 0 and 1 share tick 1, 2 and 3 tick 2,
    // 4 and 5 tick 3, which leaves 20, 40 and 60.
    InterpolateCurve(curve, 0, 10, 5, 60);
    auto halfTick = [](int column) { return SInt32(1 + column / 2); };
    ASSERT_EQ(WriteDrawnEvents(1, curve, 0, 5, halfTick, kController, 0), noErr);
    std::vector<std::pair<SInt32, int>> events;
    for (const SeqEvent* e : TrackEvents()) events.emplace_back(SInt32(UInt32(e->tick)), e->data[1]);
    EXPECT_EQ(events, (std::vector<std::pair<SInt32, int>>{{1, 20}, {2, 40}, {3, 60}}));
}

TEST(DataStrokes, AProgramChangesDotIsHitWithinItsSevenPixelsTheLastDrawnWinning)
{
    FreshTrack();
    // Two changes two columns apart, so that their dots overlap; a third right of the window.
    ASSERT_EQ(InsertShortEvent(0xC0, ColumnTick(10), 0, 40, 0x80), noErr);
    ASSERT_EQ(InsertShortEvent(0xC0, ColumnTick(12), 0, 40, 0x80), noErr);
    ASSERT_EQ(InsertShortEvent(0xC0, ColumnTick(30), 0, 90, 0x80), noErr);
    // Taken after the last insert, because an insert can resize the block and leave an earlier
    // pointer stale.
    const UInt8* events = reinterpret_cast<const UInt8*>(*gCurrentTrack->events.get());
    const UInt32 bytes = static_cast<UInt32>(GetHandleSize(gCurrentTrack->events.get()));
    const int y = ValueToY(40, kTop, kBottom, 128);
    // `v` is a y pixel, not a value. TickColumn serves as the tick-to-pixel mapping, so one column
    // is one pixel; the result is the column of the change hit, or -1.
    auto hit = [&](int x, int v, SInt32 right = ColumnTick(20)) {
        const SeqEvent* e = HitProgramChangeDot(Point{static_cast<SInt16>(v), static_cast<SInt16>(x)}, events, bytes, kTop,
                                                kBottom, ColumnTick(0), right, TickColumn);
        return e ? TickColumn(SInt32(UInt32(e->tick))) : -1;
    };
    // A dot reaches three pixels each way from its centre: the one at column 10 covers x 7 to 13,
    // the one at 12 covers 9 to 15. Both cover x = 9 and 10, where the change at 12 wins.
    struct Case {
        int x, y;
        int expected;
    } cases[] = {{8, y, 10},     {7, y, 10},      {6, y, -1},
                 {8, y - 3, 10}, {8, y + 4, -1},  {8, y - 4, -1},
                 {9, y, 12},     {10, y, 12},     {15, y, 12},  {16, y, -1}};  // the later dot lies over the earlier
    for (const Case& c : cases) EXPECT_EQ(hit(c.x, c.y), c.expected) << c.x << "," << c.y;
    // A change right of the window's right edge is not searched.
    EXPECT_EQ(hit(30, ValueToY(90, kTop, kBottom, 128)), -1);
    // The same point hits once the right edge lies beyond the change, so the miss above came from
    // the edge and not from the position.
    EXPECT_EQ(hit(30, ValueToY(90, kTop, kBottom, 128), ColumnTick(40)), 30);
}
