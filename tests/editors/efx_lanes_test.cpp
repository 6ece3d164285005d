// EFX lanes headless: a plug-in parameter's name and range as the plug-in gives them, the
// lane's curve from the track's plug-in points, its scale and labels, the parameters the
// pop-ups list, and the row title's text on EFX and send rows.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/MixerValues.h"
#include "editors/sequence/AutomationLanes.h"
#include "editors/sequence/DataDrawing.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/DataTypeField.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/EfxLanes.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/SequenceWindow.h"
#include "media/media_services.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/vst/VstApi.h"
#include "platform/win32/WinBackend.h"
#include "plugins/PluginChains.h"
#include "plugins/PluginInstance.h"
#include "plugins/PluginParameters.h"
#include "shell/EditorPanes.h"
#include "shell/Preferences.h"
#include "songdb/EventList.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"
#include "tests/editors/audio_track_fixture.h"

namespace {

constexpr float kRate = 48000.0f;

// A plug-in of the test's making with four parameters: "Cutoff" (a name longer than any buffer
// should take), "Steps" (whole values 0..100), "On" (a switch) and one without a name.
struct FakePlugin {
    AEffect effect{};
    FakePlugin()
    {
        effect.magic = kEffectMagic;
        effect.numParams = 4;
        effect.numInputs = effect.numOutputs = 2;
        effect.object = this;
        effect.dispatcher = [](AEffect* e, VstInt32 op, VstInt32 index, VstIntPtr, void* ptr, float) -> VstIntPtr {
            char* text = static_cast<char*>(ptr);
            switch (op) {
            case effGetParamName:
                if (index == 0) {
                    std::memset(text, 'x', 100);
                    std::memcpy(text, "Cutoff", 6);
                    text[100] = 0;
                } else {
                    std::strcpy(text, index == 1 ? "Steps" : index == 2 ? "On" : "");
                }
                return 0;
            case effGetParameterProperties: {
                auto* p = static_cast<VstParameterProperties*>(ptr);
                if (index == 1) {
                    p->flags = kVstParameterUsesIntegerMinMax;
                    p->minInteger = 0;
                    p->maxInteger = 100;
                    return 1;
                }
                if (index == 2) {
                    p->flags = kVstParameterIsSwitch;
                    return 1;
                }
                return 0;
            }
            default: return 0;
            }
        };
    }
};

AutomationRecord EfxPoint(UInt32 frame, float value, SInt16 parameter, UInt32 slot)
{
    AutomationRecord r{};
    r.time = frame;
    r.type = kAutomationPlugin;
    r.parameter = value;
    SetAutomationPluginSlot(&r, slot);
    r.index = parameter;
    return r;
}

// A track 0 whose chain holds the fake plug-in alone, shown in row 0 as an EFX lane; the view
// a pixel a beat from the section's start.
class EfxLanes : public ::testing::Test {
protected:
    void SetUp() override
    {
        FreshAudioTrack(kRate);
        Handle state = gCurrentTrack->audio.get();
        instance_ = NewPluginInstance(&plugin_.effect, -1, 256, kRate);
        ASSERT_NE(instance_, nullptr);
        SetLiveChain(state, instance_);
        std::memset(gLaneRows, 0, kLaneRowTableSize);
        gLaneRowCount = 1;
        PaneRow(0)[kPaneKind] = kLaneEfx;
        SetRowEfxParameter(0, 0);
        gEditorZoomLevel = 0;
        gEditorZoom = 1.0 / gPPQ;
        gEditorOriginTick = 1;
        gLaneAreaLeft = 0;
    }
    void TearDown() override
    {
        SetLiveChain(gCurrentTrack->audio.get(), nullptr);
        delete instance_;
        gLaneRowCount = 0;
        gAuxChannelCount = 0;
        if (world_) {
            SetGWorld(nullptr, nullptr);
            DisposeGWorld(world_);
        }
    }
    static UInt32 Frame(int beat) { return static_cast<UInt32>(TickToAutomationFrame(1 + beat * gPPQ, kRate)); }
    void Points(const std::vector<AutomationRecord>& points)
    {
        Handle list = nullptr;
        for (const AutomationRecord& p : points) ASSERT_EQ(InsertAutomationRecord(&list, p, false), noErr);
        SetBlockSlot(gCurrentTrack->audio.get(), kAudioStateAutomation, list);
    }
    // Row 0 (from y 40 to 299) drawn into an offscreen port 400 pixels wide, 20 pixels a beat;
    // `at` reads the red of a pixel.
    void DrawRow()
    {
        velto::win32::UseHeadlessDisplay();
        PaneRow(0)[kPaneTrack] = 0;
        std::memset(PaneRow(1), 0, kPaneRowSize);
        const SInt16 tops[2] = {40, 300};
        std::memcpy(PaneRow(0) + kPaneTop, &tops[0], 2);
        std::memcpy(PaneRow(1) + kPaneTop, &tops[1], 2);
        gLaneRowCount = 2;
        gLaneAreaLeft = 28;
        gEditorZoom = 20.0 / gPPQ;
        if (!world_) {
            ASSERT_EQ(NewGWorld(&world_, 32, &client_, nullptr, nullptr, 0), noErr);
        }
        SetGWorld(world_, nullptr);
        DrawLaneRow(0, client_);
        lane_ = LaneRectOfRow(0, client_);
    }
    static int At(int x, int y)
    {
        RGBColor c{};
        GetCPixel(static_cast<short>(x), static_cast<short>(y), &c);
        return c.red >> 8;
    }
    FakePlugin plugin_;
    PluginInstance* instance_ = nullptr;
    GWorldPtr world_ = nullptr;
    const Rect client_{0, 0, 400, 600};
    Rect lane_{};
};

}  // namespace

TEST_F(EfxLanes, ParametersAreNamedAndRangedAsThePluginSays)
{
    EXPECT_EQ(PluginParameterCount(instance_), 4);
    EXPECT_EQ(GetPluginParameterName(instance_, 0).size(), 63u) << "a name is held to 63 characters";
    EXPECT_EQ(GetPluginParameterName(instance_, 0).substr(0, 6), "Cutoff");
    EXPECT_EQ(GetPluginParameterName(instance_, kParameterWet), "Wet");
    EXPECT_EQ(GetPluginParameterName(instance_, 4), "") << "past the plug-in's parameters";
    EXPECT_EQ(ParameterLaneName(instance_, 3), "Parm 4");
    EXPECT_EQ(ParameterLaneName(nullptr, 3, "EFX"), "EFX");

    PluginParameterInfo info;
    ASSERT_TRUE(GetPluginParameterInfo(instance_, 1, &info));
    EXPECT_EQ(info.kind, 1);
    EXPECT_EQ(info.maximum, 100);
    ASSERT_TRUE(GetPluginParameterInfo(instance_, 2, &info));
    EXPECT_EQ(info.kind, 2);
    EXPECT_FALSE(GetPluginParameterInfo(instance_, 0, &info));

}

TEST_F(EfxLanes, TheScaleFollowsWhatTheParameterDeclares)
{
    struct Case {
        int parameter;
        int style;
        SInt32 threshold;
        double grid, labelStep, first;
    };
    const Case cases[] = {
        {kParameterWet, 0, 16384, 2048, 0.125, 0},  // the chain's own in eighths from 0 to 1
        {kParameterBypass, 2, 16384, 8192, 0.5, 0},  // Off and On
        {0, 3, 16384, 2048, 0.125, 0},               // nothing declared: the plug-in's texts in eighths
        {1, 3, 100, 16, 16, 0},                      // 0..100 in steps doubled until ten lines at most
        {2, 2, 16384, 2048, 0.125, 0},               // a switch
    };
    for (const Case& c : cases) {
        const DataScale s = EfxLaneScale(instance_, c.parameter);
        EXPECT_EQ(s.style, c.style) << c.parameter;
        EXPECT_EQ(s.threshold, c.threshold) << c.parameter;
        EXPECT_DOUBLE_EQ(s.gridStep, c.grid) << c.parameter;
        EXPECT_DOUBLE_EQ(s.labelStep, c.labelStep) << c.parameter;
        EXPECT_DOUBLE_EQ(s.firstLabel, c.first) << c.parameter;
    }
    const DataScale bypass = EfxLaneScale(instance_, kParameterBypass);
    EXPECT_EQ(EfxScaleLabel(bypass, 0), "Off");
    EXPECT_EQ(EfxScaleLabel(bypass, 0.5), "");
    EXPECT_EQ(EfxScaleLabel(bypass, 1), "On");
    // Numbers held to five characters.
    const DataScale cutoff = EfxLaneScale(instance_, 0);
    EXPECT_EQ(EfxScaleLabel(cutoff, 0.125), "0.125");
    EXPECT_EQ(EfxScaleLabel(cutoff, 0.3333333), "0.333");
    EXPECT_EQ(EfxScaleLabel(cutoff, 1500), "1.5K");
    EXPECT_EQ(EfxScaleLabel(cutoff, 2500000), "2.5M");
}

TEST_F(EfxLanes, TheCurveHoldsEachPointOfTheLanesPluginAndParameter)
{
    Points({EfxPoint(Frame(2), 0.5f, 0, 0), EfxPoint(Frame(4), 1.0f, 0, 0), EfxPoint(Frame(3), 0.9f, 1, 0),
            EfxPoint(Frame(5), 0.1f, 0, 1), EfxPoint(Frame(7), 0.0f, 0, 0)});
    DataCurve c;
    BuildRowEfxCurve(0, 16384, 9, &c);
    EXPECT_EQ(c.values, (std::vector<SInt16>{kNoValue, kNoValue, 8192, 8192, 16384, 16384, 16384, 0, 0}))
        << "another parameter's and another plug-in's points are passed over";
    // Scrolled past the first point, the lane starts with the value in force.
    gEditorOriginTick = 1 + 3 * gPPQ;
    BuildRowEfxCurve(0, 16384, 3, &c);
    EXPECT_EQ(c.values, (std::vector<SInt16>{8192, 16384, 16384}));
    // A declared range: values in its steps.
    gEditorOriginTick = 1;
    SetRowEfxParameter(0, 1);
    BuildRowEfxCurve(0, 100, 5, &c);
    EXPECT_EQ(c.values[4], 90);
    // A slot of the chain with no plug-in shows nothing.
    const SInt16 slot = 1;
    std::memcpy(PaneRow(0) + kPaneController, &slot, 2);
    EXPECT_EQ(RowEfxPlugin(0), nullptr);
    BuildRowEfxCurve(0, 16384, 5, &c);
    EXPECT_EQ(c.values, (std::vector<SInt16>(5, kNoValue)));
}

TEST_F(EfxLanes, ThePopUpListsTheChainsAndThePluginsParametersOrOnlyThoseWithPoints)
{
    Points({EfxPoint(Frame(1), 0.5f, 2, 0), EfxPoint(Frame(2), 0.5f, kParameterDry, 0), EfxPoint(Frame(3), 0.5f, 1, 1)});
    Handle list = TrackAutomationList(gCurrentTrack);
    std::vector<EfxMenuItem> all = EfxParameterItems(instance_, 0, list, false);
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(all.front().parameter, kParameterSend);
    EXPECT_EQ(all.back().parameter, 3);
    EXPECT_TRUE(all[1].used);   // Dry
    EXPECT_FALSE(all[5].used);  // parameter 1 has points of another plug-in only
    EXPECT_TRUE(all[6].used);
    const std::vector<EfxMenuItem> used = EfxParameterItems(instance_, 0, list, true);
    ASSERT_EQ(used.size(), 2u);
    EXPECT_EQ(used[0].parameter, kParameterDry);
    EXPECT_EQ(used[1].parameter, 2);
    // Long lists fill the screen's height a column.
    EXPECT_EQ(PopupItemsPerColumn(40, 1000, 13), 25);
    EXPECT_EQ(PopupItemsPerColumn(200, 1000, 13), 58);
    EXPECT_EQ(PopupItemsPerColumn(200, 300, 13), 25);
}

TEST_F(EfxLanes, TheTitleNamesTheParameterOrTheSendsBus)
{
    SetRowEfxParameter(0, 1);
    EXPECT_EQ(DataTypeText(0), "Steps");
    SetRowEfxParameter(0, kParameterBypass);
    EXPECT_EQ(DataTypeText(0), "Bypass");
    PaneRow(0)[kPaneKind] = kLaneSendVolume;
    const SInt16 bus = 1;
    std::memcpy(PaneRow(0) + kPaneController, &bus, 2);
    EXPECT_EQ(DataTypeText(0), "--") << "without the bus";
    gAuxChannelCount = 2;
    EXPECT_EQ(DataTypeText(0), "Aux 2");
}

TEST_F(EfxLanes, TheRowDrawsItsParametersStaircaseOverTheScale)
{
    // 0.3 from beat 2 and the full value from beat 5.
    Points({EfxPoint(Frame(2), 0.3f, 0, 0), EfxPoint(Frame(5), 1.0f, 0, 0)});
    DrawRow();
    const int step = ValueToY(std::lround(0.3 * 16384), lane_.top + 4, lane_.bottom, 16384) - 1;
    const int full = ValueToY(16384, lane_.top + 4, lane_.bottom, 16384) - 1;
    auto beat = [&](int b) { return TickToViewX(1 + b * gPPQ) + 10; };
    const int ink = At(beat(3), step);
    EXPECT_NE(ink, At(beat(1), step)) << "nothing before the first point";
    EXPECT_EQ(At(beat(4), step), ink);
    EXPECT_NE(At(beat(6), step), ink) << "the value has moved to the top";
    EXPECT_EQ(At(beat(6), full), ink) << "the full value is drawn, at the top";
    // The scale in the row's header names its eighths: dark text on the light header.
    bool labelled = false;
    for (int y = lane_.top; y < lane_.bottom && !labelled; ++y)
        for (int x = 2; x < gLaneAreaLeft - 2 && !labelled; ++x) labelled = At(x, y) < 0x80;
    EXPECT_TRUE(labelled);
}

TEST_F(EfxLanes, TheTracksNotesShowSmallBehindTheLaneWhileTheBackgroundIsOn)
{
    // Keys 60 and 72 a beat each at beats 1 and 3: the lowest at the lane's foot, the highest at
    // its head.
    ASSERT_EQ(InsertNote(1 + gPPQ, 0, 60, 100, gPPQ), noErr);
    ASSERT_EQ(InsertNote(1 + 3 * gPPQ, 0, 72, 100, gPPQ), noErr);
    SetPrefU8(kPrefDisplayOptions, 0);
    DrawRow();
    const int x60 = TickToViewX(1 + gPPQ) + 10, x72 = TickToViewX(1 + 3 * gPPQ) + 10;
    const int back = At(TickToViewX(1 + 2 * gPPQ) + 10, lane_.bottom - 5);
    EXPECT_NE(At(x60, lane_.bottom - 5), back) << "the low key's bar at the foot";
    EXPECT_EQ(At(x72, lane_.bottom - 5), back);
    // Key 72 lies 12 keys up a 13-key span: near the head of the inner lane.
    const int inner = (lane_.bottom - 3) - (lane_.top + 3), bar = (inner - 3) / 13;
    const int y72 = (lane_.bottom - 3 - bar) - static_cast<int>(std::lround(12.0 * inner / 13)) + bar / 2;
    EXPECT_NE(At(x72, y72), back) << "the high key's bar near the head";
    // Off: the lane's background only.
    ToggleContinuousDataBackground();
    DrawRow();
    EXPECT_EQ(At(x60, lane_.bottom - 5), back);
    EXPECT_EQ(At(x72, y72), back);
    SetPrefU8(kPrefDisplayOptions, 0);
}

namespace {

// Column c of the test's strokes stands at beat c.
SInt32 BeatColumnTick(int column) { return 1 + column * gPPQ; }

// A stroke over row 0's lane as the pencil draws it: 10 columns, the data rectangle from y 100
// down to 200, the press at column `from` and a drag along y to column `to`.
DataStroke EfxStroke(int from, int to, int y)
{
    DataStroke s;
    s.index = 10;
    s.threshold = RowEfxTarget(0).threshold;
    s.dataTop = 100;
    s.dataBottom = 200;
    DataCurve stored;
    BuildRowEfxCurve(0, s.Threshold(), 10, &stored);
    s.curve = stored.values;
    s.channels = stored.channels;
    s.Begin(from, y, false, false);
    for (int x = from + (to > from ? 1 : -1); x != to + (to > from ? 1 : -1); x += to > from ? 1 : -1)
        s.Sample(x, y, false, false);
    s.Finish();
    return s;
}

std::vector<std::pair<UInt32, float>> TrackEfxPoints(UInt32 slot, SInt16 parameter)
{
    std::vector<std::pair<UInt32, float>> out;
    Handle list = TrackAutomationList(gCurrentTrack);
    if (!list) return out;
    for (const auto* r = reinterpret_cast<const AutomationRecord*>(*list); r->time < kAutomationEnd; ++r)
        if (r->type == kAutomationPlugin && AutomationPluginSlot(*r) == slot && r->index == parameter)
            out.emplace_back(r->time, r->parameter);
    return out;
}

}  // namespace

TEST_F(EfxLanes, AStrokeWritesTheRowsPluginAndParameterFromNothingUpToTheFullValue)
{
    gEditorZoom = 1.0 / gPPQ;
    // Another parameter's point stays where the stroke passes.
    Points({EfxPoint(Frame(3), 0.4f, 2, 0)});
    // At the lane's very top: the full value, which an EFX lane keeps as a value of its own.
    DataStroke top = EfxStroke(2, 4, 100);
    EXPECT_EQ(top.curve[3], top.Threshold());
    ASSERT_EQ(WriteDrawnTrackEfx(RowEfxTarget(0), true, top.curve, top.low, top.high, BeatColumnTick), noErr);
    EXPECT_EQ(TrackEfxPoints(0, 0), (std::vector<std::pair<UInt32, float>>{{Frame(2), 1.0f}}));
    EXPECT_EQ(TrackEfxPoints(0, 2).size(), 1u);
    DataCurve shown;
    BuildRowEfxCurve(0, 16384, 6, &shown);
    EXPECT_EQ(shown.values[5], 16384) << "the lane holds what was written";

    // A parameter of whole values is written at the middle of its steps, its top step as the
    // maximum; the stroke right to left writes the same.
    SetRowEfxParameter(0, 1);
    const EfxLaneTarget steps = RowEfxTarget(0);
    EXPECT_EQ(steps.threshold, 100);
    EXPECT_TRUE(steps.stepped);
    DataStroke down = EfxStroke(8, 6, 100);
    ASSERT_EQ(WriteDrawnTrackEfx(steps, true, down.curve, down.low, down.high, BeatColumnTick), noErr);
    EXPECT_EQ(TrackEfxPoints(0, 1), (std::vector<std::pair<UInt32, float>>{{Frame(6), 1.0f}}));
    DataStroke middle = EfxStroke(3, 5, 150);
    ASSERT_EQ(WriteDrawnTrackEfx(steps, true, middle.curve, middle.low, middle.high, BeatColumnTick), noErr);
    const auto written = TrackEfxPoints(0, 1);
    ASSERT_EQ(written.size(), 2u);
    const SInt32 v = middle.curve[3];
    EXPECT_EQ(written[0].first, Frame(3));
    EXPECT_FLOAT_EQ(written[0].second, static_cast<float>((v + 0.5) / 100));
    EXPECT_EQ(written[1], (std::pair<UInt32, float>{Frame(6), 1.0f})) << "past the stroke the points stay";

    // A row whose place in the chain holds no plug-in writes nothing.
    const SInt16 slot = 1;
    std::memcpy(PaneRow(0) + kPaneController, &slot, 2);
    const size_t before = TrackEfxPoints(1, 1).size() + TrackEfxPoints(0, 1).size();
    DataStroke none = EfxStroke(0, 9, 120);
    EXPECT_EQ(WriteDrawnTrackEfx(RowEfxTarget(0), RowEfxPlugin(0) != nullptr, none.curve, none.low, none.high, BeatColumnTick),
              noErr);
    EXPECT_EQ(TrackEfxPoints(1, 1).size() + TrackEfxPoints(0, 1).size(), before);
}

TEST_F(EfxLanes, TheReadoutSpeaksTheParametersUnits)
{
    struct Case {
        int parameter;
        SInt32 value, threshold;
        const char* text;
    } cases[] = {
        {kParameterBypass, 8191, 16384, "Off"}, {kParameterBypass, 8192, 16384, "On"},
        {1, 37, 100, "37"},                      // whole values read as themselves
        {0, 4096, 16384, "0.2500"},             // others as the fraction of the full value
        {kParameterWet, 20000, 16384, "1.0000"},
    };
    for (const Case& c : cases) {
        SetRowEfxParameter(0, c.parameter);
        EXPECT_EQ(EfxReadoutText(0, c.value, c.threshold), c.text) << c.parameter << " " << c.value;
    }
}

// A parameter the user gave a range of whole values: the lane reads and writes in it, and a
// value drawn shows as drawn whether the range's integers are rounded or cut.
TEST_F(EfxLanes, AParameterInTheUsersRangeShowsTheValueDrawn)
{
    ASSERT_TRUE(EnsureRangeTables(instance_));
    instance_->paramMin[0] = 0;
    instance_->paramMax[0] = 10;
    instance_->paramKind[0] = kRangeInteger;
    for (bool truncate : {false, true}) {
        instance_->flags2 = truncate ? kTruncateIntegers : 0;
        const EfxLaneTarget t = RowEfxTarget(0);
        ASSERT_EQ(t.threshold, 10);
        EXPECT_EQ(EfxReadoutText(0, 3, t.threshold), "3");
        std::vector<SInt16> columns(10, 3);
        Handle list = nullptr;
        ASSERT_EQ(WriteDrawnEfxAutomation(&list, kRate, t, columns, 0, 9, BeatColumnTick), noErr);
        const auto* r = reinterpret_cast<const AutomationRecord*>(*list);
        std::string shown;
        ASSERT_EQ(GetParameterDisplay(instance_, 0, &r->parameter, &shown), noErr);
        EXPECT_EQ(shown, "      3") << (truncate ? "cut" : "rounded");
        DisposeHandle(list);
    }
    // A range of fractions reads in its own values.
    instance_->paramKind[0] = kRangeFloat;
    instance_->paramMax[0] = 100;
    EXPECT_EQ(EfxReadoutText(0, 4096, 16384), "25.000000");
    const DataScale s = EfxLaneScale(instance_, 0);
    EXPECT_DOUBLE_EQ(s.labelStep, 12.5);
}
