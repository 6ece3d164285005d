// Automation lanes headless: the point list's insert/replace, range delete and repair; the
// playing copy's rescale and its exchange under the channel's lock; lane curves from points
// (with the value in force at the left edge); strokes written back as points, undone; and the
// lanes' value texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "audio/EngineChannel.h"
#include "audio/MixerValues.h"
#include "audio/StreamAutomation.h"
#include "editors/events/AutomationView.h"
#include "editors/sequence/AutomationLanes.h"
#include "editors/sequence/DataDrawing.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/EventClipboard.h"
#include "editors/sequence/LaneRows.h"
#include "shell/EditorPanes.h"
#include "media/media_services.h"
#include "platform/toolbox/MacMemory.h"
#include "plugins/PluginChains.h"
#include "plugins/PluginChooser.h"
#include "plugins/PluginInstance.h"
#include "songdb/Conductor.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/editors/audio_track_fixture.h"
#include "tests/songdb/song_builder.h"

namespace {

constexpr float kRate = 48000.0f;

AutomationRecord Pt(UInt32 time, UInt8 type, UInt16 level, SInt16 pan = 0, SInt16 index = 0)
{
    AutomationRecord r{};
    r.time = time;
    r.type = type;
    r.level = level;
    r.pan = pan;
    r.index = index;
    return r;
}

// The points of a list before its end record, as (time, type, level or pan, index).
struct P {
    UInt32 time;
    int type, value, index;
    bool operator==(const P&) const = default;
};
std::vector<P> Points(Handle list)
{
    std::vector<P> out;
    if (!list) return out;
    const auto* r = reinterpret_cast<const AutomationRecord*>(*list);
    const size_t n = static_cast<size_t>(GetHandleSize(list)) / sizeof(AutomationRecord);
    for (size_t i = 0; i < n && r[i].time < kAutomationEnd; ++i) {
        const bool level = r[i].type == kAutomationVolume || r[i].type == kAutomationSendLevel;
        out.push_back({r[i].time, r[i].type, level ? r[i].level : r[i].pan, r[i].index});
    }
    return out;
}
bool EndsWithEndRecord(Handle list)
{
    const size_t n = static_cast<size_t>(GetHandleSize(list)) / sizeof(AutomationRecord);
    return n > 0 && reinterpret_cast<const AutomationRecord*>(*list)[n - 1].time >= kAutomationEnd;
}


Handle TrackList() { return GetBlockSlot(gCurrentTrack->audio.get(), kAudioStateAutomation); }

// A lane column is one beat: columns map to ticks 1 + column x PPQ.
SInt32 ColumnTick(int column) { return 1 + column * gPPQ; }
UInt32 Frame(int column) { return static_cast<UInt32>(TickToAutomationFrame(ColumnTick(column), kRate)); }
void ViewByBeats(SInt32 originTick)
{
    gEditorZoomLevel = 0;
    gEditorZoom = 1.0 / gPPQ;  // a pixel a beat
    gEditorOriginTick = originTick;
    gLaneAreaLeft = 0;
}

}  // namespace

TEST(AutomationLists, PointsGoInTimeOrderReplacingOnlyTheSameCurveAtTheSameTime)
{
    Handle list = nullptr;
    ASSERT_EQ(InsertAutomationRecord(&list, Pt(200, kAutomationVolume, 1000), false), noErr);
    ASSERT_EQ(InsertAutomationRecord(&list, Pt(100, kAutomationVolume, 500), false), noErr);
    // Same time: a pan is another curve; a volume replaces the volume.
    ASSERT_EQ(InsertAutomationRecord(&list, Pt(200, kAutomationPan, 0, 30), false), noErr);
    ASSERT_EQ(InsertAutomationRecord(&list, Pt(200, kAutomationVolume, 2000), false), noErr);
    // Sends: one curve per bus.
    ASSERT_EQ(InsertAutomationRecord(&list, Pt(300, kAutomationSendLevel, 7, 0, 0), false), noErr);
    ASSERT_EQ(InsertAutomationRecord(&list, Pt(300, kAutomationSendLevel, 8, 0, 1), false), noErr);
    ASSERT_EQ(InsertAutomationRecord(&list, Pt(300, kAutomationSendLevel, 9, 0, 1), false), noErr);
    // Keeping the existing point refuses.
    EXPECT_EQ(InsertAutomationRecord(&list, Pt(100, kAutomationVolume, 1), true), -128);
    const std::vector<P> expected{{100, 1, 500, 0}, {200, 2, 30, 0}, {200, 1, 2000, 0}, {300, 4, 9, 1}, {300, 4, 7, 0}};
    EXPECT_EQ(Points(list), expected);
    EXPECT_TRUE(EndsWithEndRecord(list));

    // A range delete takes only the masked types inside [start, end), and for sends one bus.
    DeleteAutomationRange(list, 1u << kAutomationVolume, 100, 200, -1);
    DeleteAutomationRange(list, 1u << kAutomationSendLevel, 0, 1000, 1);
    EXPECT_EQ(Points(list), (std::vector<P>{{200, 2, 30, 0}, {200, 1, 2000, 0}, {300, 4, 7, 0}}));
    EXPECT_TRUE(EndsWithEndRecord(list));

    // A list out of order is put in order, equal times keeping their order.
    auto* r = reinterpret_cast<AutomationRecord*>(*list);
    r[2].time = 50;
    EXPECT_TRUE(SortAutomationList(list));
    EXPECT_FALSE(SortAutomationList(list));
    EXPECT_EQ(Points(list), (std::vector<P>{{50, 4, 7, 0}, {200, 2, 30, 0}, {200, 1, 2000, 0}}));
    DisposeHandle(list);
}

TEST(AutomationLists, ATrackPointGoesIntoTheTracksOwnListOnlyWhenItHasAnAudioState)
{
    ResetSongForTest();
    SelectTrackNumber(0);
    ASSERT_TRUE(EnsureTrackRecord());
    RebuildTrackNumberMap();
    SelectTrackNumber(0);
    ASSERT_EQ(gCurrentTrack->audio.get(), nullptr);
    EXPECT_EQ(InsertTrackAutomation(500, 0, 100, kAutomationVolume), -50);
    EXPECT_EQ(gCurrentTrack->audio.get(), nullptr) << "no state is made for it";

    FreshAudioTrack(kRate);
    ASSERT_EQ(InsertTrackAutomation(500, 0, 100, kAutomationVolume), noErr);
    ASSERT_EQ(InsertTrackAutomation(0, 20, 100, kAutomationPan), noErr);
    ASSERT_EQ(InsertTrackAutomation(700, 0, 100, kAutomationVolume), noErr);
    EXPECT_EQ(Points(TrackList()), (std::vector<P>{{100, 2, 20, 0}, {100, 1, 700, 0}}));
    EXPECT_TRUE(EndsWithEndRecord(TrackList()));
}

TEST(AutomationLists, ThePlayingCopyIsRescaledIn64BitsAndKeepsItsEndRecord)
{
    // Beyond 2^24 frames single precision would be whole frames off.
    EXPECT_EQ(RescaleAutomationTime(20000000, 44100, 48000), 21768707u);
    EXPECT_EQ(RescaleAutomationTime(20000000, 48000, 48000), 20000000u);
    // The end record is never moved; a time pushed past it stays below it.
    EXPECT_EQ(RescaleAutomationTime(kAutomationEnd, 96000, 44100), kAutomationEnd);
    EXPECT_EQ(RescaleAutomationTime(0xFFFFFFFF, 44100, 96000), 0xFFFFFFFFu);
    EXPECT_EQ(RescaleAutomationTime(kAutomationEnd - 10, 44100, 96000), kAutomationEnd - 1);

    // A stored list without its end record gets one in the copy.
    Handle raw = NewHandle(2 * sizeof(AutomationRecord));
    auto* r = reinterpret_cast<AutomationRecord*>(*raw);
    r[0] = Pt(44100, kAutomationVolume, 100);
    r[1] = Pt(88200, kAutomationVolume, 200);
    Handle copy = CopyAutomationForStream(raw, 44100, 48000);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Points(copy), (std::vector<P>{{48000, 1, 100, 0}, {96000, 1, 200, 0}}));
    EXPECT_TRUE(EndsWithEndRecord(copy));
    DisposeHandle(copy);
    DisposeHandle(raw);
}

TEST(AutomationLists, APlayingChannelTakesTheNewListOnceTheAudioSideLetsTheLockGo)
{
    Handle list = nullptr;
    for (UInt32 t : {1000u, 2000u, 3000u}) ASSERT_EQ(InsertAutomationRecord(&list, Pt(t, kAutomationVolume, 100), false), noErr);
    auto* c = new EngineChannel();
    c->sampleRate = 48000;
    // The run started 500 frames into the song: its position counts from there.
    c->automationOrigin = 500;
    c->position = 1000;
    // The audio side holds the lock for a while: the exchange waits for it.
    c->automationLock.store(1);
    std::atomic<bool> released{false};
    std::thread audio([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        released = true;
        c->automationLock.store(0);
    });
    EXPECT_TRUE(SwapStreamAutomation(c, list, 48000));
    EXPECT_TRUE(released.load());
    audio.join();
    ASSERT_NE(c->automation, nullptr);
    EXPECT_NE(c->automation, list) << "the channel plays a copy";
    EXPECT_EQ(c->automationLock.load(), 0);
    // The copy counts from the run's start; the cursor stands at the first point at or after
    // the channel's position.
    EXPECT_EQ(Points(c->automation), (std::vector<P>{{500, 1, 100, 0}, {1500, 1, 100, 0}, {2500, 1, 100, 0}}));
    EXPECT_EQ(reinterpret_cast<const AutomationRecord*>(c->automationCursor)->time, 1500u);
    EXPECT_EQ(reinterpret_cast<const AutomationRecord*>(c->automationCycleCursor)->time, 500u);
    // Points before the run's start come to its start, in their order.
    ShiftAutomationCopy(c->automation, 2000);
    EXPECT_EQ(Points(c->automation), (std::vector<P>{{0, 1, 100, 0}, {0, 1, 100, 0}, {500, 1, 100, 0}}));
    // An empty owner takes the channel's copy away.
    EXPECT_TRUE(SwapStreamAutomation(c, nullptr, 48000));
    EXPECT_EQ(c->automation, nullptr);
    EXPECT_EQ(c->automationCursor, nullptr);
    delete c;
    DisposeHandle(list);
}

TEST(AutomationLanes, TheCurveStartsWithTheValueInForceAndHoldsEachPoint)
{
    FreshAudioTrack(kRate);
    Handle list = nullptr;
    ASSERT_EQ(InsertAutomationRecord(&list, Pt(Frame(1), kAutomationVolume, 30000), false), noErr);
    ASSERT_EQ(InsertAutomationRecord(&list, Pt(Frame(4), kAutomationPan, 0, 100), false), noErr);
    ASSERT_EQ(InsertAutomationRecord(&list, Pt(Frame(6), kAutomationVolume, 32768), false), noErr);
    ASSERT_EQ(InsertAutomationRecord(&list, Pt(Frame(8), kAutomationSendLevel, 5000, 0, 2), false), noErr);
    SetBlockSlot(gCurrentTrack->audio.get(), kAudioStateAutomation, list);
    DataCurve c;
    ViewByBeats(1);
    BuildTrackAutomationCurve(8, gCurrentTrack, 0, 10, &c);
    const std::vector<SInt16> volume{kNoValue, 30000, 30000, 30000, 30000, 30000, 32766, 32766, 32766, 32766};
    EXPECT_EQ(c.values, volume) << "no value before the first point; the full level in the top column";
    BuildTrackAutomationCurve(9, gCurrentTrack, 0, 10, &c);
    EXPECT_EQ(c.values[3], kNoValue);
    EXPECT_EQ(c.values[4], 100);
    BuildTrackAutomationCurve(11, gCurrentTrack, 2, 10, &c);
    EXPECT_EQ(c.values[8], 5000);
    BuildTrackAutomationCurve(11, gCurrentTrack, 1, 10, &c);
    EXPECT_EQ(c.values[9], kNoValue) << "another bus's send";
    // Scrolled past the first point, the lane starts at its value.
    ViewByBeats(ColumnTick(2));
    BuildTrackAutomationCurve(8, gCurrentTrack, 0, 6, &c);
    EXPECT_EQ(c.values, (std::vector<SInt16>{30000, 30000, 30000, 30000, 32766, 32766}));
    // A list out of order is repaired when it is drawn.
    reinterpret_cast<AutomationRecord*>(*list)[0].time = Frame(7);
    ViewByBeats(1);
    BuildTrackAutomationCurve(8, gCurrentTrack, 0, 10, &c);
    EXPECT_EQ(c.values[6], 32766);
    EXPECT_EQ(c.values[7], 30000);
    EXPECT_FALSE(SortAutomationList(list));
}

TEST(AutomationLanes, AStrokeBecomesOnePointPerChangeAndUndoTakesItBack)
{
    FreshAudioTrack(kRate);
    ViewByBeats(1);
    // An old volume point inside the range and one after it; a pan point inside it.
    Handle list = nullptr;
    ASSERT_EQ(InsertAutomationRecord(&list, Pt(Frame(0), kAutomationVolume, 16000), false), noErr);
    ASSERT_EQ(InsertAutomationRecord(&list, Pt(Frame(4), kAutomationVolume, 100), false), noErr);
    ASSERT_EQ(InsertAutomationRecord(&list, Pt(Frame(4), kAutomationPan, 0, 10), false), noErr);
    ASSERT_EQ(InsertAutomationRecord(&list, Pt(Frame(12), kAutomationVolume, 200), false), noErr);
    SetBlockSlot(gCurrentTrack->audio.get(), kAudioStateAutomation, list);

    ASSERT_TRUE(DoUndoableEditCurrentTrack(BeginContinuousUndo));
    // A line from the level in force (16000) at column 2 up to the lane's top at column 6.
    DataStroke s;
    s.index = 8;
    s.dataTop = 0;
    s.dataBottom = 104;  // a 100-pixel value range
    s.lineTool = true;
    DataCurve stored;
    BuildTrackAutomationCurve(8, gCurrentTrack, 0, 16, &stored);
    s.curve = stored.values;
    s.channels = stored.channels;
    s.Begin(2, 51, false, false);
    s.Sample(6, -2, false, false);
    s.Finish();
    ASSERT_EQ(s.curve[6], 32766);
    EXPECT_EQ(WriteDrawnAutomation(8, s.curve, s.low, s.high, ColumnTick, 0), noErr);
    std::vector<P> volume;
    for (const P& p : Points(TrackList()))
        if (p.type == kAutomationVolume) volume.push_back(p);
    ASSERT_EQ(volume.size(), 7u) << "the first point, columns 3 to 6, and the one after the range";
    EXPECT_EQ(volume[0], (P{Frame(0), 1, 16000, 0}));
    EXPECT_EQ(volume[1].time, Frame(2)) << "the press's column reads a little under the level in force";
    EXPECT_EQ(volume[5], (P{Frame(6), 1, 32768, 0})) << "the lane's top is the full level";
    EXPECT_EQ(volume[6], (P{Frame(12), 1, 200, 0}));
    for (size_t i = 2; i < 6; ++i) EXPECT_GT(volume[i].value, volume[i - 1].value);
    bool pan = false;
    for (const P& p : Points(TrackList())) pan = pan || (p.type == kAutomationPan && p.time == Frame(4));
    EXPECT_TRUE(pan) << "the pan curve is not touched";

    // A send lane without a valid bus writes nothing.
    const size_t before = Points(TrackList()).size();
    EXPECT_EQ(WriteDrawnAutomation(11, s.curve, 0, 10, ColumnTick, -1), noErr);
    EXPECT_EQ(Points(TrackList()).size(), before);

    UndoCommand();
    SelectTrackNumber(0);
    std::vector<P> back;
    for (const P& p : Points(TrackList()))
        if (p.type == kAutomationVolume) back.push_back(p);
    EXPECT_EQ(back, (std::vector<P>{{Frame(0), 1, 16000, 0}, {Frame(4), 1, 100, 0}, {Frame(12), 1, 200, 0}}));
}

TEST(AutomationLanes, AnEfxStrokeReplacesItsParametersPointsOnly)
{
    FreshAudioTrack(kRate);
    auto frameOf = [](int column) { return static_cast<UInt32>(TickToAutomationFrame(ColumnTick(column), kRate)); };
    auto effect = [&](int column, UInt32 id, SInt16 parameter, float value) {
        AutomationRecord r = Pt(frameOf(column), kAutomationPlugin, static_cast<UInt16>(id & 0xFFFF),
                                static_cast<SInt16>(id >> 16), parameter);
        r.parameter = value;
        return r;
    };
    Handle list = nullptr;
    ASSERT_EQ(InsertAutomationRecord(&list, effect(0, 3, 2, 0.5f), false), noErr);  // in force before the stroke
    ASSERT_EQ(InsertAutomationRecord(&list, effect(5, 3, 2, 0.9f), false), noErr);  // inside: replaced
    ASSERT_EQ(InsertAutomationRecord(&list, effect(5, 4, 2, 0.1f), false), noErr);  // another plug-in's
    ASSERT_EQ(InsertAutomationRecord(&list, effect(6, 3, 1, 0.2f), false), noErr);  // another parameter
    ASSERT_EQ(InsertAutomationRecord(&list, effect(20, 3, 2, 0.7f), false), noErr); // past the stroke
    EfxLaneTarget target;
    target.slot = 3;
    target.parameter = 2;
    target.threshold = 100;
    // Columns 4..9: 50 (the value in force: nothing), 50, 75 twice, the threshold (1.0), above it.
    const std::vector<SInt16> curve = {0, 0, 0, 0, 50, 50, 75, 75, 100, 101};
    ASSERT_EQ(WriteDrawnEfxAutomation(&list, kRate, target, curve, 4, 9, ColumnTick), noErr);
    std::vector<std::tuple<UInt32, UInt32, int, float>> points;  // time, plug-in, parameter, value
    for (const AutomationRecord* r = reinterpret_cast<const AutomationRecord*>(*list); r->time < kAutomationEnd; ++r)
        points.emplace_back(r->time, UInt32(r->level) | (UInt32(UInt16(r->pan)) << 16), r->index, r->parameter);
    const std::vector<std::tuple<UInt32, UInt32, int, float>> expected = {
        {frameOf(0), 3, 2, 0.5f}, {frameOf(5), 4, 2, 0.1f}, {frameOf(6), 3, 2, 0.75f}, {frameOf(6), 3, 1, 0.2f},
        {frameOf(8), 3, 2, 1.0f}, {frameOf(20), 3, 2, 0.7f}};
    EXPECT_EQ(points, expected);
    EXPECT_TRUE(EndsWithEndRecord(list));
    // A stepped parameter reads a column as its middle.
    target.stepped = true;
    target.parameter = 7;
    target.threshold = 4;
    ASSERT_EQ(WriteDrawnEfxAutomation(&list, kRate, target, {1}, 0, 0, ColumnTick), noErr);
    bool found = false;
    for (const AutomationRecord* r = reinterpret_cast<const AutomationRecord*>(*list); r->time < kAutomationEnd; ++r)
        if (r->index == 7) found = r->parameter == 0.375f;
    EXPECT_TRUE(found);
    DisposeHandle(list);
}

TEST(AutomationLanes, ValuesReadInTheirLanesOwnFormats)
{
    struct Case {
        int index;
        SInt32 value;
        const char* text;
    } cases[] = {
        {0, 8192, "    0 Cents"}, {0, 0, " -200 Cents"}, {0, 16383, "  199 Cents"},
        {1, 64, "  64"},          {13, 200, " 127"},        {6, 1205, "120.5"},
        {8, 0, "-oo"},            {8, 16384, "-6.02"},      {8, 32766, "0.000"},
        {11, 32766 / 10, "-20.0"}, {10, 8192, "0.5000"},
    };
    for (const Case& c : cases) {
        const SInt32 threshold = std::min<SInt32>(DataLaneMaximum(c.index), kNoValue);
        EXPECT_EQ(FormatDataReadout(c.index, c.value, threshold, 2), c.text) << c.index << " " << c.value;
    }
    EXPECT_EQ(FormatLevelDecibels(4096.125, 4), "-18");
    EXPECT_EQ(FormatLevelDecibels(0, 4), "-oo");
}

TEST(EventEditorAutomationView, PointsAreListedTypedAndInsertedInTimeOrder)
{
    FreshAudioTrack(kRate);
    EXPECT_FALSE(IsAutomationView());
    SetAutomationView(true);
    ASSERT_TRUE(IsAutomationView());
    const SInt32 bar = BarToTicks(1) - BarToTicks(0);
    auto frameOf = [](SInt32 tick) { return static_cast<UInt32>(TickToAutomationFrame(tick, kRate)); };
    Handle list = nullptr;
    ASSERT_EQ(InsertAutomationRecord(&list, Pt(frameOf(1), kAutomationVolume, 20000), false), noErr);
    ASSERT_EQ(InsertAutomationRecord(&list, Pt(frameOf(1 + bar), kAutomationPan, 0, 100), false), noErr);
    ASSERT_EQ(InsertAutomationRecord(&list, Pt(frameOf(1 + 2 * bar), kAutomationSendLevel, 9000, 0, 1), false), noErr);
    SetBlockSlot(gCurrentTrack->audio.get(), kAudioStateAutomation, list);

    struct Row {
        const char* location;
        const char* type;
        const char* value;
    };
    const Row rows[] = {{"1:01:000", "Audio Volume", "20000"}, {"2:01:000", "Audio Pan", "100"},
                        {"3:01:000", "Aux 2 Send Volume", "9000"}};
    ASSERT_EQ(CountAutomationRows(), 4) << "three points and the END row";
    for (int i = 0; i < 3; ++i) {
        const AutomationRowText t = FormatAutomationRow(AutomationPointOfRow(i));
        EXPECT_EQ(t.location, rows[i].location);
        EXPECT_EQ(t.type, rows[i].type);
        EXPECT_EQ(t.value, rows[i].value);
    }
    EXPECT_EQ(FormatAutomationRow(nullptr).type, "END");
    // The filter lists the kinds it names.
    gAutomationViewFilter = 0x02;
    EXPECT_EQ(CountAutomationRows(), 2);
    EXPECT_EQ(FormatAutomationRow(AutomationPointOfRow(0)).type, "Audio Pan");
    gAutomationViewFilter = 0x1F;

    // A typed level beyond the range is clamped; a typed bar moves the point in time order.
    EXPECT_EQ(ApplyAutomationFieldEdit(0, kEventOffVelocity, 40000), 0);
    EXPECT_EQ(AutomationPointOfRow(0)->level, 32768);
    EXPECT_EQ(ApplyAutomationFieldEdit(0, kEventBar, 4), 2) << "the volume point follows to its new row";
    EXPECT_EQ(FormatAutomationRow(AutomationPointOfRow(2)).location, "4:01:000");
    EXPECT_EQ(FormatAutomationRow(AutomationPointOfRow(0)).type, "Audio Pan");
    UndoCommand();
    SelectTrackNumber(0);
    EXPECT_EQ(FormatAutomationRow(AutomationPointOfRow(0)).type, "Audio Volume") << "the move is undone";

    // An inserted point stands at the start, selected; a second of the same kind replaces it.
    ASSERT_EQ(InsertAutomationPointOfKind(kAutomationPan), noErr);
    ASSERT_EQ(InsertAutomationPointOfKind(kAutomationPan), noErr);
    EXPECT_EQ(CountAutomationRows(), 5);
    const AutomationRecord* p = AutomationPointOfRow(0);
    EXPECT_EQ(p->time, 0u);
    EXPECT_EQ(p->type, kAutomationPan);
    EXPECT_EQ(p->pan, 64);
    EXPECT_EQ(p->flags, 0x80);
    SetAutomationView(false);
    EXPECT_FALSE(IsAutomationView());
}

namespace {

// A plug-in that names its two parameters.
VstIntPtr NamingDispatcher(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void* ptr, float)
{
    if (opcode == effGetParamName && ptr) std::strcpy(static_cast<char*>(ptr), index == 0 ? "Cutoff" : "");
    return 0;
}

}  // namespace

TEST(EventEditorAutomationView, EffectPointsNameTheirPluginsParameterAndTakeAValueFromZeroToOne)
{
    FreshAudioTrack(kRate);
    SetAutomationView(true);
    AEffect effect{};
    effect.dispatcher = NamingDispatcher;
    PluginInstance plugin;
    plugin.effect = &effect;
    plugin.numParams = 2;
    SetLiveChain(gCurrentTrack->audio.get(), &plugin);
    Handle list = nullptr;
    auto effectPoint = [](UInt32 time, UInt32 slot, SInt16 parameter) {
        AutomationRecord r = Pt(time, kAutomationPlugin, static_cast<UInt16>(slot & 0xFFFF), static_cast<SInt16>(slot >> 16),
                                parameter);
        r.parameter = 0.25f;
        return r;
    };
    ASSERT_EQ(InsertAutomationRecord(&list, effectPoint(10, 0, 0), false), noErr);
    ASSERT_EQ(InsertAutomationRecord(&list, effectPoint(20, 0, 1), false), noErr);
    ASSERT_EQ(InsertAutomationRecord(&list, effectPoint(30, 0, -3), false), noErr);
    ASSERT_EQ(InsertAutomationRecord(&list, effectPoint(40, 1, 0), false), noErr);  // no plug-in there
    SetBlockSlot(gCurrentTrack->audio.get(), kAudioStateAutomation, list);
    const std::string name = PluginInstanceName(&plugin);
    struct Row {
        int row;
        std::string type;
    } rows[] = {{0, name + ":Cutoff "}, {1, name + ":Parm 2 "}, {2, name + ":Dry "}, {3, "EFX:Parm 1 "}};
    for (const Row& r : rows) EXPECT_EQ(FormatAutomationRow(AutomationPointOfRow(r.row)).type, r.type) << r.row;
    EXPECT_EQ(FormatAutomationRow(AutomationPointOfRow(0)).value, "0.250000");
    // The value is a fraction, held to 0..1.
    EXPECT_EQ(ApplyAutomationParameterValue(0, 0.5), 0);
    EXPECT_FLOAT_EQ(AutomationPointOfRow(0)->parameter, 0.5f);
    EXPECT_EQ(ApplyAutomationParameterValue(0, 3.0), 0);
    EXPECT_FLOAT_EQ(AutomationPointOfRow(0)->parameter, 1.0f);
    UndoCommand();
    SelectTrackNumber(0);
    EXPECT_FLOAT_EQ(AutomationPointOfRow(0)->parameter, 0.5f) << "each change undoes";
    // Another parameter chosen for a point keeps its place when nothing else of its curve is there.
    AutomationRecord changed = *AutomationPointOfRow(3);
    SetAutomationPluginSlot(&changed, 0);
    EXPECT_EQ(ReplaceAutomationPoint(3, changed), 3);
    EXPECT_EQ(FormatAutomationRow(AutomationPointOfRow(3)).type, name + ":Cutoff ");
    SetLiveChain(gCurrentTrack->audio.get(), nullptr);
    SetAutomationView(false);
}

TEST(EventEditorAutomationView, AnAuxBussPointsAreListedInsertedAndUndoneWithTheMixer)
{
    FreshAudioTrack(kRate);
    // The channel below the master made the song's one aux bus.
    ASSERT_GE(MixerRecordCount(), 2u);
    MixerChannel* bus = MixerChannelAt(MixerRecordCount() - 2);
    bus->switches |= kChannelAuxBus;
    std::memcpy(bus->name, "\x06" "Reverb", 7);
    CountMixerChannels();
    ASSERT_EQ(gAuxChannelCount, 1u);
    EXPECT_FALSE(ShowAuxBusAutomation(2));
    ASSERT_TRUE(ShowAuxBusAutomation(1));
    EXPECT_TRUE(IsAutomationView()) << "a bus shows its automation whatever the track's lane";
    EXPECT_EQ(ShownAuxBusName(), "Reverb");
    ASSERT_EQ(InsertAutomationPointOfKind(kAutomationPan), noErr);
    EXPECT_EQ(CountAutomationRows(), 2);
    EXPECT_EQ(FormatAutomationRow(AutomationPointOfRow(0)).type, "Audio Pan");
    EXPECT_EQ(TrackList(), nullptr) << "the track's own list is left alone";
    ASSERT_NE(bus->audioState.get(), nullptr);
    EXPECT_EQ(Points(GetBlockSlot(bus->audioState.get(), kAudioStateAutomation)).size(), 1u);
    UndoCommand();
    SelectTrackNumber(0);
    bus = MixerChannelAt(MixerRecordCount() - 2);
    Handle state = bus->audioState.get();
    EXPECT_TRUE(!state || Points(GetBlockSlot(state, kAudioStateAutomation)).empty()) << "undone with the mixer";
    // Leaving the automation view leaves the bus too.
    SetAutomationView(false);
    EXPECT_EQ(gShownAuxBus, 0);
    EXPECT_FALSE(IsAutomationView());
}

TEST(AutomationLanes, CutAndPasteTakeTheShownLanesPointsOfTheRangeAndEachUndoes)
{
    FreshAudioTrack(kRate);
    gCurrentTrack->kind = 1;
    ViewByBeats(1);
    // Volume points at beats 1, 3 and 5, a pan point and a send point at beat 3.
    Handle list = nullptr;
    for (const AutomationRecord& p : {Pt(Frame(1), kAutomationVolume, 1000), Pt(Frame(3), kAutomationVolume, 2000),
                                      Pt(Frame(5), kAutomationVolume, 3000), Pt(Frame(3), kAutomationPan, 0, 20),
                                      Pt(Frame(3), kAutomationSendLevel, 500, 0, 0)})
        ASSERT_EQ(InsertAutomationRecord(&list, p, false), noErr);
    SetBlockSlot(gCurrentTrack->audio.get(), kAudioStateAutomation, list);
    const std::vector<P> original = Points(TrackList());
    // The sequence window shows the track's volume and pan lanes, not its send lane.
    std::memset(gLaneRows, 0, kLaneRowTableSize);
    PaneRow(0)[kPaneKind] = kLaneAudioVolume;
    PaneRow(1)[kPaneKind] = kLaneAudioPan;
    gLaneRowCount = 2;
    gCurrentLaneRow = 0;
    gEditTarget = kTargetSequence;
    TrackSetClear(gTrackSelection);
    TrackSetAdd(gTrackSelection, 0);
    gTrackSelection.first = gTrackSelection.last = 0;

    SetTimeSelection(ColumnTick(2), ColumnTick(4));
    CutSelection();
    SelectTrackNumber(0);
    EXPECT_EQ(Points(TrackList()), (std::vector<P>{{Frame(1), 1, 1000, 0}, {Frame(3), 4, 500, 0}, {Frame(5), 1, 3000, 0}}))
        << "the shown lanes' points of the range go; the send lane's stays";
    ASSERT_EQ(gEventClipboard.content.size(), 1u);
    EXPECT_EQ(gEventClipboard.content[0].automation.size(), 2u);
    UndoCommand();
    SelectTrackNumber(0);
    EXPECT_EQ(Points(TrackList()), original);

    // Pasted at beat 6 the two points land as far into the range as they were copied.
    SetTimeSelection(ColumnTick(6), ColumnTick(6));
    PasteClipboard(false);
    SelectTrackNumber(0);
    std::vector<P> pasted = original;
    const UInt32 at = Frame(6) + (Frame(3) - Frame(2));  // the same offset into the range, to the frame
    pasted.push_back({at, 1, 2000, 0});
    pasted.push_back({at, 2, 20, 0});
    std::vector<P> got = Points(TrackList());
    std::sort(got.begin(), got.end(), [](const P& a, const P& b) { return std::tie(a.time, a.type) < std::tie(b.time, b.type); });
    std::sort(pasted.begin(), pasted.end(), [](const P& a, const P& b) { return std::tie(a.time, a.type) < std::tie(b.time, b.type); });
    EXPECT_EQ(got, pasted);
    UndoCommand();
    SelectTrackNumber(0);
    EXPECT_EQ(Points(TrackList()), original);
}

// An aux bus's row writes its drawn volume into the bus's own automation (the bus gets an
// audio state for it), and its curve is read back from there; the current track's list is not
// touched. The master, past the busses, keeps its own list the same way.
TEST(AutomationLanes, ABussRowDrawsIntoTheBussOwnAutomation)
{
    FreshAudioTrack(kRate);
    ViewByBeats(1);
    AllocateMixerTable();
    ASSERT_EQ(ResizeMixerAuxBusses(1), noErr);
    const int bus = static_cast<int>(gMainChannelCount), master = static_cast<int>(MixerRecordCount()) - 1;
    ASSERT_LT(bus, master);
    for (const int channel : {bus, master}) {
        SCOPED_TRACE(channel);
        MixerChannel* mc = MixerChannelAt(static_cast<UInt32>(channel));
        if (Handle old = mc->audioState.get()) {
            DisposeHandle(old);
            mc->audioState.set(nullptr);
        }
        EXPECT_EQ(ChannelAutomationState(channel, false), nullptr);
        std::vector<SInt16> drawn(8, kNoValue);
        drawn[1] = drawn[2] = 8000;
        drawn[3] = 20000;
        drawn[4] = 32766;  // the lane's top: the full level
        ASSERT_EQ(WriteDrawnChannelAutomation(channel, 8, drawn, 1, 4, ColumnTick, 0), noErr);
        Handle state = ChannelAutomationState(channel, false);
        ASSERT_NE(state, nullptr);
        const float rate = AutomationRate(state);
        auto frame = [&](int column) { return static_cast<UInt32>(TickToAutomationFrame(ColumnTick(column), rate)); };
        const std::vector<P> expected{{frame(1), 1, 8000, 0}, {frame(3), 1, 20000, 0}, {frame(4), 1, 32768, 0}};
        EXPECT_EQ(Points(GetBlockSlot(state, kAudioStateAutomation)), expected);
        DataCurve curve;
        BuildChannelAutomationCurve(8, channel, 0, 8, &curve);
        ASSERT_EQ(curve.values.size(), 8u);
        EXPECT_EQ(curve.values[2], 8000);
        EXPECT_EQ(curve.values[3], 20000);
        EXPECT_EQ(curve.values[6], 32766) << "the full level holds on, shown at the lane's top";
    }
    EXPECT_TRUE(Points(TrackList()).empty()) << "the track's own automation is not touched";
}
