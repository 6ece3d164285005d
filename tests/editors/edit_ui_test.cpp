// The rules the sequence window's mouse tools follow, without a window: time-selection snapping
// in the time strip, the grid snap with swing, the readout's texts and the tool choice.

#include <gtest/gtest.h>

#include "editors/sequence/DataLanes.h"
#include "editors/sequence/DragReadout.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/NoteDuration.h"
#include "editors/sequence/TimeSelection.h"
#include "editors/sequence/Tools.h"
#include "shell/EditorPanes.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"
#include "tests/songdb/song_builder.h"

namespace {

// At 384 ticks a beat in 4/4: beat n of bar b (both from 1) starts at this tick.
SInt32 Beat(int bar, int beat) { return 1 + (bar - 1) * 1536 + (beat - 1) * 384; }

class ToolRules : public testing::Test {
protected:
    void SetUp() override
    {
        ResetSongForTest();
        SelectTrackRecord(0);
        gInTimeStrip = gOnBarLabel = false;
        gEditorZoomLevel = 4;
    }
    void TearDown() override
    {
        gInTimeStrip = gOnBarLabel = false;
        gLaneRowCount = 0;
    }
};

}  // namespace

TEST_F(ToolRules, BeatAndBarLinesRoundOutward)
{
    EXPECT_EQ(FloorToBeat(Beat(1, 2)), Beat(1, 2));
    EXPECT_EQ(CeilToBeat(Beat(1, 2)), Beat(1, 2));
    EXPECT_EQ(FloorToBeat(Beat(1, 2) + 5), Beat(1, 2));
    EXPECT_EQ(CeilToBeat(Beat(1, 2) + 5), Beat(1, 3));
    // CeilToBar looks at the tick after: a bar line's own ceiling is the next bar line.
    EXPECT_EQ(CeilToBar(Beat(2, 1)), Beat(3, 1));
    EXPECT_EQ(FloorToBar(Beat(2, 3)), Beat(2, 1));
}

TEST_F(ToolRules, TimeStripDragsSnapToBeatsBarsAndGroupsOfBars)
{
    struct Case {
        const char* name;
        SInt16 zoom;
        bool strip, label;
        SInt32 anchor, pointer;
        SInt32 start, end;
    };
    const Case cases[] = {
        {"beats at zoom 6", 6, true, false, Beat(1, 2) + 192, Beat(1, 3) + 192, Beat(1, 2), Beat(1, 4)},
        {"backwards the same beats", 6, true, false, Beat(1, 3) + 192, Beat(1, 2) + 192, Beat(1, 2), Beat(1, 4)},
        {"bars from zoom 7 on", 7, true, false, Beat(2, 2), Beat(3, 2), Beat(2, 1), Beat(4, 1)},
        {"a bar label at step 1 takes bars", 4, true, true, Beat(2, 2), Beat(2, 3), Beat(2, 1), Beat(3, 1)},
        {"labels at step 4 take groups of four", 8, true, true, Beat(6, 2), Beat(9, 2), Beat(5, 1), Beat(13, 1)},
        {"outside the strip nothing snaps", 6, false, false, Beat(1, 2) + 7, Beat(1, 3) + 9, Beat(1, 2) + 7,
         Beat(1, 3) + 9},
    };
    for (const Case& c : cases) {
        gEditorZoomLevel = c.zoom;
        gInTimeStrip = c.strip;
        gOnBarLabel = c.label;
        SetSelectionFromDrag(c.anchor, c.pointer, false);
        EXPECT_EQ(SInt32(gSelectionStart.tick), c.start) << c.name;
        EXPECT_EQ(SInt32(gSelectionEnd.tick), c.end) << c.name;
    }
}

TEST_F(ToolRules, ClicksSetPointsBeatsOrTheNearerEnd)
{
    // Outside the strip a click is a point; in it, the beat that holds the click.
    ClickSelection(Beat(1, 2) + 50, false);
    EXPECT_EQ(SInt32(gSelectionStart.tick), Beat(1, 2) + 50);
    EXPECT_EQ(SInt32(gSelectionEnd.tick), Beat(1, 2) + 50);
    gInTimeStrip = true;
    ClickSelection(Beat(1, 2) + 50, false);
    EXPECT_EQ(SInt32(gSelectionStart.tick), Beat(1, 2));
    EXPECT_EQ(SInt32(gSelectionEnd.tick), Beat(1, 3));
    // Shift moves the nearer end; exactly at the midpoint it is the start.
    gInTimeStrip = false;
    SetTimeSelection(1000, 2000);
    EXPECT_EQ(ClickSelection(1500, true), 2000);
    EXPECT_EQ(SInt32(gSelectionStart.tick), 1500);
    EXPECT_EQ(ClickSelection(1900, true), 1500);
    EXPECT_EQ(SInt32(gSelectionEnd.tick), 1900);
}

TEST_F(ToolRules, GridSnapKeepsStraightGridsAndSwingsEveryOtherPoint)
{
    const struct {
        SInt32 tick;
        double grid;
        bool round;
        int swing;
        SInt32 snapped;
    } cases[] = {
        {Beat(1, 1) + 95, 192, true, 50, Beat(1, 1)},
        {Beat(1, 1) + 96, 192, true, 50, Beat(1, 1) + 192},
        {Beat(1, 1) + 191, 192, false, 50, Beat(1, 1)},
        {Beat(1, 1) + 192, 192, false, 66, Beat(1, 1) + 253},
        {Beat(1, 1) + 384, 192, false, 66, Beat(1, 2)},
        {Beat(2, 3) + 10, 384, true, 50, Beat(2, 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(SnapTickToGrid(c.tick, c.grid, c.round, c.swing), c.snapped) << c.tick;
    // Snap off, or no grid, leaves the tick; never below 1.
    EXPECT_EQ(SnapTick(777, 0, 192, true), 777);
    EXPECT_EQ(SnapTick(-5, 0, 192, true), 1);
    // Without a grid given, the quantize duration chosen in the strip, else the note duration.
    gSongHeader.stepLength = 0.0f;
    gDurationSlots[0] = {1u << 2, 2};
    gQuantizeDurationTicks = 0;
    EXPECT_EQ(SnapTick(Beat(1, 2) + 200, 1, 0, false), Beat(1, 2));
    SetNoteValue(3, 1, false);
    EXPECT_EQ(SnapTick(Beat(1, 2) + 200, 1, 0, false), Beat(1, 2) + 192);
    EXPECT_EQ(NoteLength(), 384);
    gQuantizeDurationTicks = 0;
}

TEST_F(ToolRules, ReadoutShowsLengthsInBarsBeatsAndTicks)
{
    EXPECT_EQ(FormatLength(1536), "1.0.0");
    EXPECT_EQ(FormatLength(385), "0.1.1");
    EXPECT_EQ(FormatLength(0), "0.0.1");
    EXPECT_EQ(FormatPosition(Beat(3, 2) + 7), "3:02:007");
    ShowDragReadout(Beat(1, 1), 200, 0, 64);
    EXPECT_EQ(CurrentDragReadout().pitch, "") << "no name above key 127";
    EXPECT_EQ(CurrentDragReadout().value, "064");
    ShowDragReadout(Beat(1, 1), 60, -2, -1);
    EXPECT_EQ(CurrentDragReadout().position, "Long note!");
}

TEST_F(ToolRules, ToolsAreKeptPerLaneClassAndMappedPerLane)
{
    ClampLaneRows();
    gLaneRowCount = 1;
    gCurrentLaneRow = 0;
    PaneRow(0)[kPaneKind] = kLaneNotes;
    SetCurrentTool(kPencilTool);
    PaneRow(0)[kPaneKind] = kLaneController;
    for (auto [chosen, kept] : {std::pair{kCurveTool, kForcepsTool}, {kToolSlot8, kVelocityTool}, {kLineTool, kSprayTool},
                                {kArrowTool, kArrowTool}}) {
        SetCurrentTool(chosen);
        EXPECT_EQ(gDataLaneTool, kept) << chosen;
    }
    EXPECT_EQ(gNoteLaneTool, kPencilTool);
    EXPECT_EQ(MapToolForLane(kSprayTool, kLaneController, false), kPencilTool);
    EXPECT_EQ(MapToolForLane(kPencilTool, kLaneAudio, true), kArrowTool);
    EXPECT_EQ(MapToolForLane(kSprayTool, kLaneNotes, false), kSprayTool);
    // The time strip, and Option over a note lane, take the arrow.
    PaneRow(0)[kPaneKind] = kLaneNotes;
    EXPECT_EQ(ToolForClick(0, true, false, false), kArrowTool);
    EXPECT_EQ(ToolForClick(0, false, true, false), kArrowTool);
    EXPECT_EQ(ToolForClick(0, false, false, false), kPencilTool);
}

TEST_F(ToolRules, OnAudioInSampleFramesTheSelectionKeepsItsFrames)
{
    const SInt16 unit = gEditorScrollUnit;
    gEditorScrollUnit = 2;
    gCurrentTrack->kind = 1;
    EXPECT_TRUE(IsSampleSelection());
    gInTimeStrip = true;
    EXPECT_FALSE(IsSampleSelection());  // the time strip snaps in ticks
    gInTimeStrip = false;
    gCurrentTrack->kind = 0;
    EXPECT_FALSE(IsSampleSelection());  // a MIDI track's selection is in ticks
    gCurrentTrack->kind = 1;

    auto frames = [] { return std::pair<SInt64, SInt64>(gSelectionStart.samples, gSelectionEnd.samples); };
    using P = std::pair<SInt64, SInt64>;
    EXPECT_EQ(ClickSelectionSamples(48000, false), 48000);
    EXPECT_EQ(frames(), (P{48000, 48000}));
    // Dragged backwards: ordered, the ticks following the frames.
    SetSelectionSamplesFromDrag(48000, 24000);
    EXPECT_EQ(frames(), (P{24000, 48000}));
    EXPECT_LT(SInt32(gSelectionStart.tick), SInt32(gSelectionEnd.tick));
    // Shift moves the nearer end: past the middle the end, at or before it the start; the anchor
    // is the end that stays.
    EXPECT_EQ(ClickSelectionSamples(47000, true), 24000);
    EXPECT_EQ(frames(), (P{24000, 47000}));
    EXPECT_EQ(ClickSelectionSamples(35500, true), 47000);
    EXPECT_EQ(frames(), (P{35500, 47000}));
    gCurrentTrack->kind = 0;
    gEditorScrollUnit = unit;
}
