// The transport keys that record and cue: keypad '*' and Alt+R (the Mac Roman character 0xA8)
// start recording onto the armed record track; '*' from the main keyboard does nothing; Alt+C
// (0x8D) plays the cue range; Return and Editing Mode.

#include <gtest/gtest.h>

#include <algorithm>

#include "editors/sequence/EditorRedraw.h"
#include "editors/sequence/KeyCommands.h"
#include "editors/sequence/PlayCursorFollow.h"
#include "midi/MidiClock.h"
#include "midi/MidiDevices.h"
#include "midi/PlayProcedures.h"
#include "midi/RecordBuffer.h"
#include "midi/Recording.h"
#include "midi/Scheduler.h"
#include "midi/Transport.h"
#include "midi/transport/TransportWindow.h"
#include "platform/winmm/WinMMControl.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/midi/engine_fixture.h"

namespace mm = velto::winmm;

namespace {

class TransportKeys : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mm::SetTimerManualMode(true));
        ASSERT_TRUE(OpenLoopbackMidi(1));
        ResetPlayProcedureStack();
        gLastClockFlags = 0;
        gTransportRunning = 0;
        gClockOutRoutine = SendNothing;
        gCountOffMode = 0;
        gPunchFlags = 0;
        gRecordOptions = 0;
        ASSERT_EQ(SetUndoLevels(4), noErr);
        TrackRecord* t = AddTrack(1, 0);
        t->flags |= kTrackArmed;
        gCurrentSection->recordTrack = 1;
        UseCurrentSectionForPlayback();
    }
    void TearDown() override
    {
        ShutDownClock();
        CloseLoopbackMidi();
        mm::SetTimerManualMode(false);
    }
    static UInt8 Key(UInt8 character, UInt16 keyCode)
    {
        EventRecord e{};
        e.message = character | (static_cast<UInt32>(keyCode) << 8);
        const UInt8 handled = KeyCommand(character, keyCode, 0, &e);
        TransportIdle();
        return handled;
    }
    static void Stop()
    {
        IssueTransportCommand(1);
        TransportIdle();
        EXPECT_FALSE(IsSequencerRunning());
    }
};

TEST_F(TransportKeys, KeypadStarAndAltRRecordTheMainKeyboardsStarDoesNot)
{
    EXPECT_EQ(Key('*', 0x09), 0);  // Shift+8
    EXPECT_FALSE(IsRecording());
    EXPECT_FALSE(IsSequencerRunning());

    EXPECT_NE(Key('*', kKeypadMultiplyCode), 0);
    EXPECT_TRUE(IsRecording());
    EXPECT_TRUE(IsSequencerRunning());
    Stop();

    EXPECT_NE(Key(0xA8, 0x13), 0);  // Alt+R
    EXPECT_TRUE(IsRecording());
    Stop();
}

TEST_F(TransportKeys, AltCCuesTheCueRange)
{
    // Without a cue range the key says so and nothing runs.
    InitTimeRecord(&gCueStart, 1);
    InitTimeRecord(&gCueEnd, 1);
    gLastTransportError = 0;
    EXPECT_NE(Key(0x8D, 0x2E), 0);  // Alt+C
    EXPECT_EQ(gLastTransportError, kNoCueError);
    EXPECT_FALSE(IsSequencerRunning());
    InitTimeRecord(&gCueEnd, 1537);
    EXPECT_NE(Key(0x8D, 0x2E), 0);
    EXPECT_NE(gClockFlags.load() & kClockCueBit, 0);
    EXPECT_TRUE(IsSequencerRunning());
    EXPECT_FALSE(IsRecording());
    Stop();
}

// Return goes back to the start; with Switches > Playback Scrolling > Editing Mode on it only
// locates there, and the editors stay where they are.
TEST_F(TransportKeys, ReturnBringsTheEditorsToTheStartUnlessInEditingMode)
{
    for (bool editing : {false, true}) {
        if (gEditingMode != editing) DoPlaybackScrollingCommand(5);
        ASSERT_EQ(gEditingMode, editing);
        LocatePlayPosition(5000);
        // Bringing the editors to a position is a manual locate, which holds the follow display.
        gLastManualLocate = 0;
        EXPECT_NE(Key(13, kReturnKeyCode), 0);
        EXPECT_EQ(SInt32(gPlayPosition.tick), 1) << editing;
        EXPECT_EQ(gLastManualLocate != 0, !editing) << editing;
    }
    DoPlaybackScrollingCommand(5);
    EXPECT_FALSE(gEditingMode);
}

// Keypad '*' starts a recording that waits for its first event: the Record light goes off and
// on every half beat of the running clock; once an event is recorded it stays on, and a paused
// recording blinks again.
TEST_F(TransportKeys, TheRecordLightBlinksUntilTheRecordingTakesItsFirstEvent)
{
    ASSERT_NE(Key('*', kKeypadMultiplyCode), 0);
    ASSERT_TRUE(IsRecording());
    auto run = [](int quarterBeats) {
        int changes = 0;
        UInt8 last = gTransportLightsOff & kRecordLight;
        const DWORD step = 60000 / std::max<UInt16>(gCurrentTempo / 10, 1) / 4;
        for (int i = 0; i < quarterBeats; ++i) {
            mm::AdvanceTimerClock(step);
            IdleUpdateDisplays(false);
            const UInt8 now = gTransportLightsOff & kRecordLight;
            changes += now != last;
            last = now;
        }
        return changes;
    };
    // Four beats: about eight changes, one each half beat.
    const int waiting = run(16);
    EXPECT_GE(waiting, 7);
    EXPECT_LE(waiting, 9);

    gRecordFlags |= kRecordStartedBit;  // what the first recorded event does
    run(1);
    EXPECT_EQ(gTransportLightsOff & kRecordLight, 0);
    EXPECT_NE(gPunchFlags & kPunchLightSteady, 0);
    EXPECT_EQ(run(8), 0);

    gRecordFlags |= kRecordPausedBit;
    EXPECT_GE(run(8), 3);
    EXPECT_EQ(gPunchFlags & kPunchLightSteady, 0);
    gRecordFlags &= ~kRecordPausedBit;
    Stop();
}

}  // namespace
