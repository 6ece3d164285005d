// Remote control feedback: LED messages on state changes, Shift re-sending them, note events,
// and the jog's curve.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/remote/RemoteFeedback.h"

namespace {

// Drives the remote feedback code with hand-built events and checks the messages and display text
// that come out. The tests put their events into a global list, change globals such as the
// transport and Shift state, and call RemoteFeedbackIdle or build the display text; Capture takes
// the sender's place and collects what is sent. Idling reacts to changes, so the order of the
// calls matters, and gSent grows through a test.
struct Sent {
    UInt8 status, d1, d2;
    bool operator==(const Sent&) const = default;
};
std::vector<Sent> gSent;
void Capture(UInt8, UInt8, UInt8 status, UInt8 d1, UInt8 d2) { gSent.push_back({status, d1, d2}); }

// The low part of status holds the state to fire on: for kind 22, nibble 0 fires with the
// transport stopped and 1 with it running. Output goes to channel 0, which gives the note-on
// status 0x90.
RemoteEvent Led(UInt8 kind, UInt8 nibble, UInt8 note, UInt8 value)
{
    RemoteEvent e{};
    e.status = static_cast<UInt8>(kRemoteOutputKind | nibble);
    e.data1 = kind;
    e.action = kRemoteNote;
    SetRemoteParameter(e, note);
    e.byte12 = value;
    e.outPort = 1;
    e.outPortChannel = 0;
    return e;
}

class RemoteFeedbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetRemoteFeedbackSender(Capture);
        gRemoteView = 1;
        gRemoteShift = 0;
        gTransportRunning = 0;
        gSent.clear();
    }
    void TearDown() override
    {
        SetRemoteFeedbackSender(nullptr);
        // The fixture owns the list that Use has set. The global is cleared after disposal so that
        // the next test does not meet a freed handle.
        DisposeHandle(gPersistentRemoteEvents);
        gPersistentRemoteEvents = nullptr;
        gTransportRunning = 0;
    }
    static void Use(const std::vector<RemoteEvent>& events)
    {
        Handle h = NewHandle(static_cast<Size>(events.size() * sizeof(RemoteEvent)));
        std::memcpy(*h, events.data(), events.size() * sizeof(RemoteEvent));
        // An earlier list is not disposed of here, so call this once a test.
        gPersistentRemoteEvents = h;
    }
};

}  // namespace

TEST_F(RemoteFeedbackTest, TwoPlayLedsAlternateOnePerChange)
{
    Use({Led(22, 0, 10, 0), Led(22, 1, 10, 127)});
    RemoteFeedbackIdle();
    EXPECT_EQ(gSent, (std::vector<Sent>{{0x90, 10, 0}})) << "stopped: the off event";
    RemoteFeedbackIdle();
    EXPECT_EQ(gSent.size(), 1u) << "nothing while the state stays";
    gTransportRunning = 1;
    RemoteFeedbackIdle();
    gTransportRunning = 0;
    RemoteFeedbackIdle();
    EXPECT_EQ(gSent, (std::vector<Sent>{{0x90, 10, 0}, {0x90, 10, 127}, {0x90, 10, 0}}));
    // Shift changes what the LEDs mean: they are sent again.
    gRemoteShift = 1;
    RemoteFeedbackIdle();
    EXPECT_EQ(gSent.size(), 3u) << "events without Shift do not fire while it is on";
    gRemoteShift = 0;
    RemoteFeedbackIdle();
    EXPECT_EQ(gSent.size(), 4u);
}

TEST_F(RemoteFeedbackTest, OptionLedsAndOutputsThatSendNothing)
{
    RemoteEvent option = Led(14, 1, 20, 1);
    // Counted from 0, so it answers to bit 2 of gRemoteOptions, set below.
    option.byte11 = 2;  // Option 3
    // This event and the next would fire while the transport is stopped, as in the test above; the
    // channel 255 and the disabled flag are what keep them silent.
    RemoteEvent noOutput = Led(22, 0, 30, 0);
    noOutput.outPortChannel = 255;
    RemoteEvent disabled = Led(22, 0, 31, 0);
    disabled.flags = kRemoteDisabled;
    Use({option, noOutput, disabled});
    gRemoteOptions = 0;
    RemoteFeedbackIdle();
    EXPECT_TRUE(gSent.empty());
    gRemoteOptions = 1u << 2;
    RemoteFeedbackIdle();
    EXPECT_EQ(gSent, (std::vector<Sent>{{0x90, 20, 1}}));
    // TearDown does not reset this global.
    gRemoteOptions = 0;
}

TEST(RemoteJog, CurveIsFineNearTheCentre)
{
    gMidiClock.ticksPerBeat = 384;
    gMidiClock.beatsPerBar = 4;
    // A bar is 4 * 384 = 1536 ticks: an input of 62 gives one bar and 63 two, while up to 3 either
    // way gives nothing.
    struct Case {
        SInt32 d, want;
    } cases[] = {{0, 0}, {3, 0}, {-3, 0}, {4, 3}, {-4, -3}, {32, 192}, {61, 698}, {62, 1536}, {-62, -1536}, {63, 3072}, {-64, -3072}};
    for (const Case& c : cases) EXPECT_EQ(RemoteJogCurve(c.d), c.want) << c.d;
}

TEST_F(RemoteFeedbackTest, DisplayShowsRectanglesOfTheModeElseTheTrack)
{
    RemoteEvent shift{};
    shift.status = 0xB0;
    shift.action = kRemoteShiftOn;
    shift.conditions = 1;
    shift.rectX = 2, shift.rectY = 1, shift.rectWidth = 5, shift.rectHeight = 2;
    Use({shift});
    gRemoteMode = gRemoteDisplayMode = 0;
    const std::string plain = BuildRemoteDisplayText(24, 12);
    ASSERT_EQ(plain.size(), 24u);
    EXPECT_EQ(plain.substr(12, 5), "TRK 1") << plain;
    gRemoteShift = 1;
    std::string shifted(14, ' ');
    shifted.append("Shift").append(5, ' ');
    EXPECT_EQ(BuildRemoteDisplayText(24, 12), shifted);
    gRemoteShift = 0;
    // A timed mode without display events goes back at once.
    StartTimedRemoteMode(4, 120);
    EXPECT_EQ(BuildRemoteDisplayText(24, 12), plain);
    EXPECT_EQ(gRemoteDisplayMode, 0);
}
