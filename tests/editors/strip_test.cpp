// The sequence window's control strip values and status text, the value-field drag's steps and
// limits, and the shared redraw that brings the editors to a locate.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/EditorRedraw.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/PlayCursorFollow.h"
#include "editors/sequence/ValueFieldDrag.h"
#include "midi/ExternalSync.h"
#include "midi/Transport.h"
#include "platform/toolbox/ToolboxTesting.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"
#include "tests/songdb/song_builder.h"

// Segments are numbered from the loudest down. The cases take both sides of the edges at 122, 100
// and 34, so an edge that slips by one shows: 122 is still segment 0 and 121 already segment 1.
TEST(ControlStrip, VelocitySegmentsAndTheirRanges)
{
    struct Case {
        int velocity, segment;
        const char* range;
    };
    for (const Case& c : std::vector<Case>{{127, 0, "122-127"}, {122, 0, "122-127"}, {121, 1, "100-121"}, {100, 1, "100-121"},
                                           {99, 2, "76-99"}, {52, 3, "52-75"}, {34, 4, "34-51"}, {33, 5, "0-33"}, {0, 5, "0-33"}}) {
        EXPECT_EQ(VelocitySegment(c.velocity), c.segment) << c.velocity;
        EXPECT_EQ(VelocitySegmentRange(VelocitySegment(c.velocity)), c.range) << c.velocity;
    }
}

TEST(ControlStrip, StatusTextListsTheWarningsInBitOrder)
{
    EXPECT_EQ(SystemStatusText(0), "All Systems Go");
    // 0x21 sets bits 0 and 5, 0x06 bits 1 and 2. The heading comes once, and each warning ends its
    // own line, the last one included.
    EXPECT_EQ(SystemStatusText(0x21), "Warnings:\n8 bit audio\nMetronome failed to load\n");
    EXPECT_EQ(SystemStatusText(0x06), "Warnings:\nSample rate converting\nTrack frozen\n");
    // Bits beyond the six warnings say nothing.
    EXPECT_EQ(SystemStatusText(0x40), "All Systems Go");
    // From 1000 on, a point stands in for the thousands digit and the other three keep their
    // zeros, so 1000 reads .000 and can't be taken for program 0.
    EXPECT_EQ(ProgramNumberText(1234), ".234");
    EXPECT_EQ(ProgramNumberText(1000), ".000");
    EXPECT_EQ(ProgramNumberText(999), "999");
}

namespace {
// This list outlives a single test, so a test that hands out Record has to clear it first.
std::vector<SInt32> gSet;
void Record(SInt32 v) { gSet.push_back(v); }
}  // namespace

TEST(ControlStrip, APartialRedrawCoversTheAskedFieldsOnly)
{
    const Rect volume = StripVolumeRect(), pan = StripPanRect();
    const Rect one = StripFieldsRect(kStripVolumeField), other = StripFieldsRect(kStripPanField);
    EXPECT_TRUE(EqualRect(&one, &volume));
    EXPECT_TRUE(EqualRect(&other, &pan));
    // Two fields give one rectangle that encloses both. Volume lies above pan, so the top comes
    // from one and the bottom from the other, while left and right take whichever reaches further.
    const Rect both = StripFieldsRect(kStripVolumeField | kStripPanField);
    EXPECT_EQ(both.top, volume.top);
    EXPECT_EQ(both.bottom, pan.bottom);
    EXPECT_EQ(both.left, std::min(volume.left, pan.left));
    EXPECT_EQ(both.right, std::max(volume.right, pan.right));
    // With no field asked for, the rectangle has no width, so nothing would be redrawn.
    const Rect none = StripFieldsRect(0);
    EXPECT_LE(none.right, none.left);
}

TEST(ValueFieldDrag, MovementsStepByTheirSizeAndUpIncreases)
{
    struct Case {
        int dv;
        SInt32 step;
    };
    // Screen coordinates grow downwards, hence the opposite signs. One pixel either way is
    // ignored, two to four make one step, and five or more make two, however fast the movement:
    // -40 gives no more than -5.
    for (const Case& c : std::vector<Case>{{0, 0}, {-1, 0}, {1, 0}, {-2, 1}, {-4, 1}, {-5, 2}, {-40, 2}, {3, -1}, {4, -1}, {5, -2}})
        EXPECT_EQ(StepForMovement(c.dv), c.step) << c.dv;
}

TEST(ValueFieldDrag, TheValueStaysInItsRangeAndTheSetterRunsOnlyOnChange)
{
    gSet.clear();
    // The drag's state is global, so it is reset whole before the fields this test needs are
    // filled in.
    gValueFieldDrag = ValueFieldDrag{};
    gValueFieldDrag.minimum = 0;
    gValueFieldDrag.maximum = 127;
    gValueFieldDrag.value = 125;
    gValueFieldDrag.setter = Record;
    // From 125 the first call reaches 127 and sets it; the second is held at 127 and the third
    // moves nothing. -200 stops at 0 and sets that, and -1 then leaves it there: five calls, two
    // values set.
    StepValueField(2);
    StepValueField(2);  // at the limit: no setter
    StepValueField(0);
    StepValueField(-200);
    StepValueField(-1);
    EXPECT_EQ(gSet, (std::vector<SInt32>{127, 0}));
    EXPECT_EQ(gValueFieldDrag.value, 0);
}

TEST(ValueFieldDrag, APressOnTheFieldsBorderChangesNothing)
{
    // Record is passed in both callback places, so the single entry checked below counts the calls
    // of the two together.
    gSet.clear();
    const Rect field{10, 100, 23, 130};  // top, left, bottom, right
    // The border pixel lies outside the inner rectangle; the button is up, so the wait ends.
    const int moved = DragValueField(field, Point{10, 115}, Record, 0, 127, 3, 4, 64.7, 1, Record);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(gSet, (std::vector<SInt32>{64}));  // shown once, truncated
    // The field is shrunk by a pixel on each side, to 11, 101, 22, 129. The press at v 10 is
    // therefore just above it. Its middle is 115 across and 16.5 down, which is kept as 17.
    EXPECT_EQ(gValueFieldDrag.field.top, 11);
    EXPECT_EQ(gValueFieldDrag.field.right, 129);
    EXPECT_EQ(gValueFieldDrag.centre.h, 115);
    EXPECT_EQ(gValueFieldDrag.centre.v, 17);
    EXPECT_FALSE(gValueFieldDrag.state & kDragReturnPointer);
}

namespace {
std::vector<std::pair<SInt16, SInt32>> gShown;
void ShowTracks(SInt32 tick) { gShown.push_back({kTracksKind, tick}); }
}  // namespace

TEST(EditorRedraw, ALocateReachesOnlyVisibleWindowsAndTickZeroIsTheSelectionStart)
{
    ResetSongForTest();
    ToolboxTestSetTicks(5000);
    gShown.clear();
    SetShowPositionRoutine(kTracksKind, ShowTracks);
    SetTimeSelection(1 + 4 * gPPQ, 1 + 8 * gPPQ);
    // Cleared so that the 5000 found below can only come from the locate itself.
    gLastManualLocate = 0;
    // No window is open: the Tracks window's kind is asked for, but only the locate happens.
    RefreshEditorWindows(kAllEditorKindsMask, 0);
    // The tick passed was 0, so the position comes from the start of the time selection set above.
    EXPECT_EQ(SInt32(gPlayPosition.tick), 1 + 4 * gPPQ);
    EXPECT_EQ(gLastManualLocate, 5000u);
    // Mask 0 with no document window in front: the kind is 0, nothing is asked.
    RefreshEditorWindows(0, 1 + gPPQ);
    EXPECT_EQ(SInt32(gPlayPosition.tick), 1 + gPPQ);
    EXPECT_TRUE(gShown.empty());
    // The registration is global and would otherwise carry over into later tests.
    SetShowPositionRoutine(kTracksKind, nullptr);
}

TEST(EditorRedraw, TheFollowHoldEndsFourSecondsAfterTheLastLocateWithTheButtonUp)
{
    // The Toolbox clock runs at 60 ticks a second, so four seconds are 240 ticks: a hold begun at
    // 1000 still stands at 1239 and is due at 1240.
    ToolboxTestSetTicks(1000);
    gFollowHold = false;
    // The argument is not the hold's new state: passing false still turns the hold on and stamps
    // it with the present tick.
    SetFollowHold(false);
    EXPECT_TRUE(gFollowHold);
    EXPECT_EQ(gLastManualLocate, 1000u);
    ToolboxTestSetTicks(1239);
    ReleaseFollowHoldWhenDue(false);
    EXPECT_TRUE(gFollowHold);
    ToolboxTestSetTicks(1240);
    ReleaseFollowHoldWhenDue(true);  // the button is down: the hold stays
    EXPECT_TRUE(gFollowHold);
    ReleaseFollowHoldWhenDue(false);
    EXPECT_FALSE(gFollowHold);
    // Ending the hold also clears the time of the last locate.
    EXPECT_EQ(gLastManualLocate, 0u);
}

TEST(EditorRedraw, IncomingTimeCodeTellsItsFrameRate)
{
    // A quarter-frame's piece 7 carries the rate in bits 1 and 2 (here 1: 25 frames).
    ReceiveMTC(0xF1);
    // The byte is 0x72: piece number 7 in the high half, rate code 1 shifted past bit 0, which
    // belongs to the hours. It must follow the 0xF1 status byte to be read as a quarter-frame.
    ReceiveMTC(0x70 | (1 << 1));
    EXPECT_EQ(IncomingTimeCodeRate(), 1);
    EXPECT_STREQ(FrameRateName(IncomingTimeCodeRate()), "25");
    EXPECT_STREQ(FrameRateName(2), "30 Drop-Frame");
}

TEST(LaneRows, KindsFollowWhatTheRowsSourceCanShow)
{
    struct Case {
        const char* what;
        UInt8 kind;
        LaneSource source;
        SInt16 controller;
        UInt8 kindAfter;
        SInt16 controllerAfter;
    };
    LaneSource midi, audio, rendered, frozen, aux, master, auxWithPlugin;
    // The midi source keeps its defaults. The frozen one has the audio track's kind, so only its
    // frozen flag makes it show notes.
    audio.trackKind = 1;
    rendered.trackKind = 3;
    frozen.trackKind = 1;
    frozen.frozen = true;
    aux.source = 6;
    master.source = 9;
    master.masterChannel = true;
    auxWithPlugin.source = 7;
    auxWithPlugin.channelHasParameters = true;
    const std::vector<Case> cases = {
        {"Audio Pan on a MIDI track", kLaneAudioPan, midi, 1, kLaneController, 10},
        {"Send Vol on a MIDI track", kLaneSendVolume, midi, 1, kLaneController, 7},
        {"Audio on a MIDI track", kLaneAudio, midi, 1, kLaneNotes, 1},
        {"EFX stays on a MIDI track", kLaneEfx, midi, 1, kLaneEfx, 1},
        {"volume stays on a rendered track", kLaneAudioVolume, rendered, 1, kLaneAudioVolume, 1},
        {"Average Velocity on an audio track", kLaneVelocity, audio, 1, kLaneEfx, 1},
        {"controller 7 on an audio track", kLaneController, audio, 7, kLaneAudioVolume, 7},
        {"another controller on an audio track", kLaneController, audio, 1, kLaneAudioPan, 1},
        {"notes on an audio track", kLaneNotes, audio, 1, kLaneAudio, 1},
        {"drums on an audio track", kLaneDrumBars, audio, 1, kLaneAudio, 1},
        {"a frozen track shows its notes", kLaneNotes, frozen, 1, kLaneNotes, 1},
        {"pan on an aux row", kLaneAudioPan, aux, 1, kLaneAudioPan, 1},
        {"notes on an aux row", kLaneNotes, aux, 1, kLaneAudioVolume, 1},
        {"notes on an aux row with a plug-in", kLaneNotes, auxWithPlugin, 1, kLaneEfx, 1},
        {"anything on the master row", kLaneAudioPan, master, 1, kLaneMasterVolume, 1},
    };
    for (const Case& c : cases) {
        // The controller is passed by pointer and may be rewritten, so each case works on a copy.
        // On a MIDI track a pan lane turns into controller 10 and a send volume lane into
        // controller 7, the standard MIDI numbers.
        SInt16 controller = c.controller;
        EXPECT_EQ(ValidateLaneKind(c.kind, c.source, &controller), c.kindAfter) << c.what;
        EXPECT_EQ(controller, c.controllerAfter) << c.what;
    }
    // Plain rows need 28 pixels. A drum row brings its own width but no less than 96, so 5 becomes
    // 96 and 140 stays, and the widest row decides for all.
    EXPECT_EQ(ComputeRowHeaderWidth({{kLaneNotes, 0}, {kLaneController, 0}}), 28);
    EXPECT_EQ(ComputeRowHeaderWidth({{kLaneNotes, 0}, {kLaneDrumStrikes, 5}}), 96);
    EXPECT_EQ(ComputeRowHeaderWidth({{kLaneDrumBars, 140}}), 140);
}
